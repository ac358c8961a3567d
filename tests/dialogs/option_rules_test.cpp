// The option dialogs' rules without a window: layouts and the fixed folder,
// the export options' clamps and names, the preferences' defaults and device
// lists, the playback-buffer sizes.
#include <gtest/gtest.h>

#include <cstring>

#include "app/main_window/state.h"
#include "dialogs/option_rules.h"
#include "tests/support/fakes.h"

namespace dl = vrlp::dialogs;

// The six layouts are 1, 2, 3, 5, 6 and 7. The gap at 4 means a plain range test from 1 to 7 is
// not enough: a stored 4 must also show as 1, just as 0, 8 and -3 do.
TEST(FolderLayoutRules, StoredLayoutsOutsideTheSixShowAsTheFirst) {
  const struct {
    int32_t stored, shown;
  } cases[] = {{1, 1}, {2, 2}, {3, 3}, {4, 1}, {5, 5}, {6, 6}, {7, 7}, {0, 1}, {8, 1}, {-3, 1}};
  for (const auto& c : cases) EXPECT_EQ(dl::shown_folder_layout(c.stored), c.shown) << c.stored;
}

TEST(FolderLayoutRules, FixedFolderKeepsOneTrailingSeparatorAndMustExistWhenOn) {
  // The separator follows the style of the path: a drive-letter path gains a backslash, a path
  // starting with a slash gains a slash. One that already ends in its own separator is left alone.
  EXPECT_EQ(dl::absolute_path_setting("D:\\"), "D:\\");
  EXPECT_EQ(dl::absolute_path_setting("D:\\Samples"), "D:\\Samples\\");
  EXPECT_EQ(dl::absolute_path_setting("/"), "/");
  // A folder of this system: one separator throughout.
  EXPECT_EQ(dl::absolute_path_setting("/mnt/Samples"), "/mnt/Samples/");
  EXPECT_EQ(dl::absolute_path_setting("/mnt/Samples/"), "/mnt/Samples/");
  // A trailing backslash on a slash path is exchanged for a slash; adding the slash after it would
  // name a different folder.
  EXPECT_EQ(dl::absolute_path_setting("/mnt/abs_samples\\"), "/mnt/abs_samples/");
  // Empty must stay empty. With a separator added it would become the root folder, which exists,
  // and the check for an existing folder further down would accept it.
  EXPECT_EQ(dl::absolute_path_setting(""), "");
  // No folder stored, or the Windows default of older files: the home folder.
  EXPECT_EQ(dl::default_absolute_path("/home/ann"), "/home/ann/");
  EXPECT_EQ(dl::default_absolute_path(nullptr), "/");
  EXPECT_EQ(dl::loaded_absolute_path("C:\\", "/home/ann"), "/home/ann/");
  EXPECT_EQ(dl::loaded_absolute_path("", "/home/ann"), "/home/ann/");
  EXPECT_EQ(dl::loaded_absolute_path("/data/abs_samples\\", "/home/ann"), "/data/abs_samples/");
  // Only "C:\" is replaced by the home folder. Another drive path is a choice the user stored, so
  // it comes back unchanged.
  EXPECT_EQ(dl::loaded_absolute_path("E:\\Samples\\", "/home/ann"), "E:\\Samples\\");

  vrlp::test::TempDir dir;
  const std::string there = dl::absolute_path_setting(dir.path());
  const std::string missing = dl::absolute_path_setting(dir.path() + "/missing");
  // The first argument is the setting that turns the fixed folder on. With 0, as in the last
  // check, a missing folder does not hold the dialog open.
  EXPECT_TRUE(dl::folder_dialog_may_close(1, there));
  EXPECT_FALSE(dl::folder_dialog_may_close(1, missing));
  EXPECT_FALSE(dl::folder_dialog_may_close(1, ""));
  EXPECT_TRUE(dl::folder_dialog_may_close(0, missing));
}

TEST(ExportOptionRules, CategoryIsCutTo23CharactersAndMadeSafe) {
  EXPECT_EQ(dl::category_name("Converted"), "Converted");
  // The input has 26 letters and 4 digits; the cut falls after "w", the 23rd letter.
  EXPECT_EQ(dl::category_name("abcdefghijklmnopqrstuvwxyz1234"), "abcdefghijklmnopqrstuvw");
  EXPECT_EQ(dl::category_name("Pads: soft?"), "Pads# soft#");
  // Together with the colon and question mark above, these are the nine characters Windows forbids
  // in file names. Each becomes one "#", so the length does not change, and spaces stay.
  EXPECT_EQ(dl::category_name("a/b\\c*d|e<f>g\"h"), "a#b#c#d#e#f#g#h");
  EXPECT_EQ(dl::category_name(""), "");
}

TEST(ExportOptionRules, CrossfadeLengthIsLimitedAndNonNumbersChangeNothing) {
  // Values are held between 0 and 1000000. The twenty-digit texts do not fit in 64 bits, yet must
  // still land on the limit their sign points to instead of wrapping or being refused. Blanks
  // around a number are accepted, but "12x" is refused whole, not read as 12.
  const struct {
    const char* text;
    bool number;
    int32_t value;
  } cases[] = {{"2000000", true, 1000000}, {"-5", true, 0},       {"20", true, 20},
               {" 300 ", true, 300},       {"1000000", true, 1000000}, {"99999999999999999999", true, 1000000},
               {"-99999999999999999999", true, 0}, {"abc", false, 77}, {"", false, 77},
               {"12x", false, 77}};
  for (const auto& c : cases) {
    // Set afresh for each case, so that a refused text shows by leaving 77 in place.
    int32_t v = 77;
    EXPECT_EQ(dl::parse_xfade_length(c.text, v), c.number) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
  EXPECT_EQ(dl::step_xfade_length(20, 100), 120);
  EXPECT_EQ(dl::step_xfade_length(0, -1), 0);
  EXPECT_EQ(dl::step_xfade_length(50, -100), 0);
  EXPECT_EQ(dl::step_xfade_length(1000000, 1), 1000000);
}

TEST(ExportOptionRules, FillCharacterTogglesAndStyleAddNeedsAStyle) {
  char fill = ' ';
  fill = dl::toggle_fill_char(fill, '.');
  EXPECT_EQ(fill, '.');
  fill = dl::toggle_fill_char(fill, '.');
  EXPECT_EQ(fill, ' ');
  // Choosing a different character replaces the current one, blank to '-' to '~'; only choosing
  // the same one again goes back to blank.
  fill = dl::toggle_fill_char(dl::toggle_fill_char(fill, '-'), '~');
  EXPECT_EQ(fill, '~');
  // Style 0 leaves names unchanged, so the addition is dropped even when its box is ticked.
  EXPECT_EQ(dl::wave_name_style_add(0, true), 0);
  EXPECT_EQ(dl::wave_name_style_add(3, true), 1);
  EXPECT_EQ(dl::wave_name_style_add(3, false), 0);
}

TEST(ExportOptionRules, StyleListFollowsMiddleCAndLanguage) {
  // The first argument picks the language, 0 English and 1 Polish; the second is the Middle C
  // setting. The octave in the examples moves with it: 48 gives C3, 60 gives C4 and 72 gives C5.
  const auto en72 = dl::wave_name_styles(0, 72);
  ASSERT_EQ(en72.size(), 14u);
  EXPECT_EQ(en72[0], "<no change>");
  EXPECT_EQ(en72[3], "Root  ...  C5  C#5  D5");
  EXPECT_EQ(en72[13], "Root + Zone  ...  C#5 C5-D5");
  const auto en48 = dl::wave_name_styles(0, 48);
  EXPECT_EQ(en48[3], "Root  ...  C3  C#3  D3");
  EXPECT_EQ(en48[9], "ProgName + Root  ...  BassC3   BassC#3   BassD3");
  EXPECT_EQ(en48[11], "Zone  ...  C3-D3");
  const auto pl = dl::wave_name_styles(1, 60);
  // The list index is what gets stored as the style, so both languages need the same number of
  // entries in the same order.
  ASSERT_EQ(pl.size(), 14u);
  EXPECT_EQ(pl[0], "<oryginalny>");
  EXPECT_EQ(pl[3], "Root  ...  C4  C#4  D4");
  EXPECT_EQ(pl[4], "Nazwa prog + Root  ...  Bass 60   Bass 61   Bass 62");
  EXPECT_EQ(pl[10], "Strefa  ...  060-062");
}

TEST(ExportOptionRules, ResetPutsTheExportOptionsAtTheirDefaults) {
  FormOptions o;
  o.FWaveNameStyle = 5;
  o.FWaveNameStyleAdd = 1;
  o.FAntiPop = o.FCreatePartition = o.FCreateVolume = o.FCreateProgram = o.FCopyIntoWusik = 1;
  std::snprintf(o.FWusikCategory, sizeof o.FWusikCategory, "%s", "A much longer category name than this");
  o.FNameFillChar = '_';
  o.FKeyLayout = 1;
  // Layout 1 spells note 1 as a flat. The last check therefore fails if the reset sets the layout
  // back to 0 without filling the names again.
  fill_note_names(o.FNoteNames, 1);
  o.FOctaveNumbers = 2;
  dl::reset_export_options(o);
  EXPECT_EQ(o.FWaveNameStyle + o.FWaveNameStyleAdd + o.FAntiPop + o.FCreatePartition + o.FCreateVolume +
                o.FCreateProgram + o.FCopyIntoWusik + o.FKeyLayout + o.FOctaveNumbers,
            0);
  EXPECT_STREQ(o.FWusikCategory, "Converted");
  EXPECT_EQ(o.FNameFillChar, ' ');
  EXPECT_EQ(o.FDither, 1);
  EXPECT_STREQ(o.FNoteNames[1], "C#-2") << "the names follow the layout";
}

TEST(PreferenceRules, DefaultsButtonValues) {
  // The fields start away from their defaults so that a reset which skips one is noticed. Three of
  // them, checked last, must instead survive it.
  SETTINGS s;
  s.TreeOneClick = 0;
  s.AkaiAllVolumes = 1;
  s.KeepSampleReferences = 1;
  s.MiddleC = 72;
  s.AudioVol = -30;
  s.SortPresets = 1;
  s.Wave3D = 1;
  s.MME24bitPlayback = 1;
  s.PrefWaveOutDevice = 3;
  s.PrefMidiInDevice = 2;
  set_text(s.AudioEditorPath, "/usr/bin/editor");
  set_text(s.AbsolutePath, "/mnt/x\\");
  // The flag tells whether a synthesizer port exists: without one the synthesizer choice becomes
  // -1, with one it becomes 0, the first port.
  dl::default_preferences(s, false);
  // The values the defaults button gives, and the start defaults of the
  // options the window does not show.
  EXPECT_EQ(s.MiddleC, 60);
  EXPECT_EQ(s.MidiVolume, 127);
  EXPECT_EQ(s.AudioVol, 0);
  EXPECT_EQ(s.AutoPlayOnClick, 1);
  EXPECT_EQ(s.AkaiLinkMono, 1);
  EXPECT_EQ(s.AkaiShowEmptyPart, 1);
  EXPECT_EQ(s.GigaScanOnImport, 0);
  EXPECT_EQ(s.GigaShowDimensionRange, 1);
  EXPECT_EQ(s.PrefWaveOutDevice, 0);
  EXPECT_EQ(s.PrefMidiInDevice, -1);
  EXPECT_EQ(s.PrefSynthDevice, -1);
  EXPECT_EQ(s.TreeOneClick, 1);
  EXPECT_EQ(s.Wave3D, 0);
  EXPECT_EQ(s.RealTimeSampler, 1);
  EXPECT_EQ(get_text(s.AudioEditorPath), "");
  EXPECT_EQ(s.AudioEditorUpdateLoop, 1);
  EXPECT_EQ(s.BankFileAudition, 0);
  EXPECT_EQ(s.EmuXCreateVoiceNames, 1);
  EXPECT_EQ(s.FolderSetupMode, 3);
  EXPECT_EQ(s.SortPresets + s.MME24bitPlayback, 0);
  EXPECT_EQ(s.STankNameFromInstr, 1);
  EXPECT_EQ(s.SfzGroupBy, 2);
  EXPECT_EQ(s.KeepZoomSettings, 1);
  // Kept.
  EXPECT_EQ(s.AkaiAllVolumes, 1);
  EXPECT_EQ(s.KeepSampleReferences, 1);
  EXPECT_EQ(get_text(s.AbsolutePath), "/mnt/x\\");

  dl::default_preferences(s, true);
  EXPECT_EQ(s.PrefSynthDevice, 0);
}

TEST(PreferenceRules, VolumeTextAndMiddleC) {
  EXPECT_EQ(dl::volume_text(-12), "-12.0 dB");
  EXPECT_EQ(dl::volume_text(-60), "-60.0 dB");
  EXPECT_EQ(dl::volume_text(0), "0 dB");
  for (int b = 0; b < 3; ++b) EXPECT_EQ(dl::middle_c_button(dl::middle_c_of_button(b)), b);
  // The round trip above would also pass with wrong but matching tables, so one real value is
  // pinned here.
  EXPECT_EQ(dl::middle_c_of_button(2), 72);
  EXPECT_EQ(dl::middle_c_button(61), 1);
}

TEST(PreferenceRules, AudioDeviceListAndChoices) {
  const std::vector<std::string> outs = {"Card", "Silent"};
  const std::vector<std::string> ds = {"Card", "Silent"};
  // The entries are the default output, the plain outputs, a separator line and the looping-buffer
  // outputs: 1 + 2 + 1 + 2 = 6.
  const auto e = dl::audio_device_entries("Default output (Card)", outs, ds);
  ASSERT_EQ(e.size(), 6u);
  EXPECT_EQ(e[0], "Default output (Card)");
  EXPECT_EQ(e[1], "Card");
  EXPECT_EQ(e[3], std::string(68, '-'));
  EXPECT_EQ(e[5], "Silent (looping buffer)");
  for (const std::string& entry : e) EXPECT_EQ(entry.find("DirectSound"), std::string::npos) << entry;
  // Without looping-buffer devices the separator goes too, leaving 1 + 2 = 3.
  EXPECT_EQ(dl::audio_device_entries("Default", outs, {}).size(), 3u);

  EXPECT_EQ(dl::audio_device_entry(-1, false, 0, 2), 0);
  EXPECT_EQ(dl::audio_device_entry(1, false, 0, 2), 2);
  // Looping device 1 comes after the default entry, two outputs and the separator: 1 + 2 + 1 + 1 =
  // 5. A plain output sits at its index plus one, which puts -1 on the default entry.
  EXPECT_EQ(dl::audio_device_entry(1, true, 1, 2), 5);

  const struct {
    int entry;
    bool separator, dsound;
    int32_t device, driver;
  } cases[] = {{0, false, false, 0, -1}, {2, false, false, 0, 1}, {3, true, false, 0, 0},
               {4, false, true, 0, 0},   {5, false, true, 1, 0}};
  // The way back from entry to device must undo the mapping above, or a reopened dialog would
  // select another device: entry 2 gives driver 2 - 1 = 1, entry 5 gives looping device 5 - 4 = 1.
  for (const auto& c : cases) {
    const dl::AudioChoice a = dl::audio_device_choice(e, c.entry, outs.size(), ds.size());
    EXPECT_EQ(a.separator, c.separator) << c.entry;
    EXPECT_EQ(a.dsound, c.dsound) << c.entry;
    EXPECT_EQ(a.dsound_device, c.device) << c.entry;
    if (!c.dsound && !c.separator) { EXPECT_EQ(a.driver_audio, c.driver) << c.entry; }
  }
}

TEST(PreferenceRules, SynthesizerHintNamesItsMidiOutput) {
  // Each synthesizer's MIDI output index: the first has output 0, the second none, and the third
  // points past the two outputs listed. The last two give an empty hint, and so does no
  // synthesizer selected (-1). The hint counts outputs from 1.
  const std::vector<int32_t> ports = {0, -1, 5};
  const std::vector<std::string> outs = {"FluidSynth card", "Other"};
  EXPECT_EQ(dl::synth_hint(0, ports, outs), "Midi Out 1: \"FluidSynth card\"");
  EXPECT_EQ(dl::synth_hint(1, ports, outs), "");
  EXPECT_EQ(dl::synth_hint(2, ports, outs), "");
  EXPECT_EQ(dl::synth_hint(-1, ports, outs), "");
}

TEST(BufferRules, SizesOutsideTheListShowAs16384AndHintsGiveTheLength) {
  EXPECT_EQ(dl::buffer_button(8192), 2);
  EXPECT_EQ(dl::buffer_button(32768), 7);
  // Sizes not offered, whether too small or too large, select button 4, the one for 16384.
  EXPECT_EQ(dl::buffer_button(1000), 4);
  EXPECT_EQ(dl::buffer_button(65536), 4);
  // The length is frames divided by rate: 8192 / 48000 is 170.7 ms. The "44kHz" text stands for
  // 44100, since 8192 / 44100 gives 185.8 ms where 44000 would give 186.2.
  EXPECT_EQ(dl::buffer_hint(8192, true), "170.7 ms (48kHz)");
  EXPECT_EQ(dl::buffer_hint(8192, false), "185.8 ms (44kHz)");
  EXPECT_EQ(dl::buffer_hint(2048, false), "46.4 ms (44kHz)");
}
