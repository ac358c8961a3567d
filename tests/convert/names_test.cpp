/*
 * Checks the texts and names a conversion produces and the menu and dialog rules that choose them.
 * Small banks from build_bank are altered field by field, then passed to the naming, path, export,
 * listing and report functions, and the results are compared with exact strings. The export tests
 * go through DriverRig, whose fake writers record their calls and can leave real files, so that
 * numbering against the disk is tested too. Several tests reuse one model or menu object from step
 * to step, so the order of their statements matters.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "app/convert/dest_keys.h"
#include "app/convert/driver.h"
#include "app/convert/listing.h"
#include "app/convert/model_report.h"
#include "app/form_state.h"
#include "formats/tyros/tyros.h"
#include "tests/convert/convert_fixture.h"

namespace vrlp::test {
namespace {

using namespace convert;

// Fills the table that turns key numbers into names, with sharps for layout 0 and flats otherwise.
// The octave is n / 12 - 2, so key 60 is "C3", key 58 is "A#2" and key 0 is "C-2". The last slot,
// 152, holds plain text and no note.
void fill_note_names(TForm1State& f, int layout) {
  static const char* const l0[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
  static const char* const l1[12] = {"C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"};
  for (int n = 0; n < 152; ++n)
    set_text(f.FNoteNames[n], std::string(layout ? l1[n % 12] : l0[n % 12]) + std::to_string(n / 12 - 2));
  set_text(f.FNoteNames[152], "128");
}

TEST(OutputNames, NamingStyles) {
  HostFixture host;
  SF2& sf2 = host.bank();
  build_bank(sf2, 2);
  set_text(sf2.presets[1].name, "Bass");
  set_text(sf2.samples[0].name, "Piano  ");
  // The range packs the low key in the low byte and the high key in the next one: 58 to 62.
  // gen_set marks the generator as present.
  sf2.zones[0].gens[GEN_KEY_RANGE] = 58 + 256 * 62;
  sf2.zones[0].gen_set[GEN_KEY_RANGE] = 1;
  struct Case {
    int style, add, layout, octaves, root;
    char fill;
    uint32_t sample;
    const char* name;
  };
  // Style 6 shows three settings at once: root 61 is Db3 in the flat table, octaves = 1 lifts it
  // to Db4, and the fill character replaces the space. A root of 200 is expected as 72, which is
  // 200 - 128. Sample 1 has no zone to give a range, so style 10 repeats its root as "60-60".
  // Style 14 yields an empty name.
  const Case cases[] = {
      {0, 0, 0, 0, 60, ' ', 0, "Piano"},       {1, 0, 0, 0, 60, ' ', 0, "60"},
      {2, 0, 0, 0, 60, ' ', 0, "060"},         {3, 0, 0, 0, 60, ' ', 0, "C3"},
      {4, 0, 0, 0, 60, ' ', 0, "Bass 60"},     {5, 0, 0, 0, 60, ' ', 0, "Bass 060"},
      {6, 0, 1, 1, 61, '_', 0, "Bass_Db4"},    {7, 0, 0, 0, 60, ' ', 0, "Bass60"},
      {8, 0, 0, 0, 60, ' ', 0, "Bass060"},     {9, 0, 0, 0, 60, ' ', 0, "BassC3"},
      {10, 0, 0, 0, 60, ' ', 0, "58-62"},      {11, 0, 0, 0, 60, ' ', 0, "A#2-D3"},
      {12, 0, 0, 0, 60, ' ', 0, "60 58-62"},   {13, 0, 0, 0, 60, ' ', 0, "C3 A#2-D3"},
      {3, 1, 0, 0, 60, ' ', 0, "Piano; C3"},   {10, 0, 0, 0, 60, ' ', 1, "60-60"},
      {1, 0, 0, 0, 200, ' ', 0, "72"},         {14, 0, 0, 0, 60, ' ', 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TForm1State f;
    fill_note_names(f, c.layout);
    f.FWaveNameStyle = c.style;
    f.FWaveNameStyleAdd = c.add;
    f.FOctaveNumbers = c.octaves;
    f.FNameFillChar = c.fill;
    // The model is shared by all cases, so the root is written anew for each one.
    sf2.samples[c.sample].root_key = int16_t(c.root);
    sf2.zones[1].sample = 0xFFFF;  // sample 1 is used by no zone
    EXPECT_EQ(output_stem(f, sf2, c.sample, 1), c.name);
  }
}

TEST(OutputNames, UnsafeNamesAndNumbering) {
  EXPECT_EQ(safe_component("a/b:c"), "a#b#c");
  EXPECT_EQ(safe_component(".."), "##");
  EXPECT_EQ(safe_component("."), "#");
  EXPECT_EQ(safe_component("Caf\xe9"), "Caf\xc3\xa9");  // Windows-1252 names become UTF-8
  // No hidden files from nameless samples or presets (".wav", "(1).sf2").
  EXPECT_EQ(safe_component(""), "Untitled");
  // A name of spaces alone counts as empty, while spaces around other text are kept, as the next
  // line shows.
  EXPECT_EQ(safe_component("   "), "Untitled");
  EXPECT_EQ(safe_component(" x "), " x ");
  EXPECT_EQ(safe_component("Del\x7fte"), "Del#te");
  // Low partition numbers become letters counted from A, and 30 is past the letters, so the number
  // itself is used.
  EXPECT_EQ(partition_folder(0), "PARTITION A");
  EXPECT_EQ(partition_folder(30), "PARTITION 30");

  HostFixture host;
  TempDir tmp;
  const std::string folder = tmp.path() + "/";
  EXPECT_EQ(free_numbered_path(folder, "Piano", ".wav"), folder + "Piano.wav");
  // The function looks at what is on the disk, so each file written here pushes the next answer
  // one number further.
  write_file(folder + "Piano.wav", {1});
  EXPECT_EQ(free_numbered_path(folder, "Piano", ".wav"), folder + "Piano(1).wav");
  write_file(folder + "Piano(1).wav", {1});
  EXPECT_EQ(free_numbered_path(folder, "Piano", ".wav"), folder + "Piano(2).wav");
}

TEST(DestinationPath, FoldersEndInOneSlash) {
  // A one-letter folder is a folder too, not the start of a file name.
  const std::pair<const char*, const char*> cases[] = {
      {"a", "a/"}, {"/tmp/out", "/tmp/out/"}, {"/tmp/out/", "/tmp/out/"}, {"/", "/"}, {"", ""}};
  // The empty path stays empty: a slash added to it would name the root folder.
  for (const auto& [in, want] : cases) EXPECT_EQ(with_slash(in), want) << in;
}

TEST(DestinationPath, SubFoldersAndNumberedProgramFolders) {
  HostFixture host;
  SF2& sf2 = host.bank();
  TempDir tmp;
  build_bank(sf2, 1);
  set_text(sf2.presets[1].name, "Strings ");
  FakeBankList banks{{"DRUMS.SF2"}};
  TForm1State f;
  f.FCreateProgram = 1;
  f.FDestFormat = "sf2Instr";
  std::string p = tmp.file("Strings.sf2");
  // p goes in as the plain file path and comes back with the program's folder put before the file
  // name, so it must be set again before each call. The folder is "Strings" although the preset's
  // name ends in a space.
  make_destination_path(f, sf2, &banks, 0, 0, 0, p);
  EXPECT_EQ(p, tmp.path() + "/Strings/Strings.sf2");
  p = tmp.file("Strings.sf2");
  // The same request again finds "Strings" taken by the first call, so this program gets a folder
  // of its own.
  make_destination_path(f, sf2, &banks, 0, 0, 0, p);
  EXPECT_EQ(p, tmp.path() + "/Strings(1)/Strings.sf2");
  f.FDestFormat = "wav";  // samples of one program share its folder
  p = tmp.file("a.wav");
  make_destination_path(f, sf2, &banks, 0, 0, 0, p);
  EXPECT_EQ(p, tmp.path() + "/Strings/a.wav");

  TForm1State v;
  v.FCreateVolume = v.FCreatePartition = 1;
  p = tmp.file("x.sf2");
  // The volume folder is the bank list's text without its extension: "DRUMS.SF2" gives DRUMS.
  make_destination_path(v, sf2, &banks, 2, 0, -1, p);  // SoundFont source: no partition folder
  EXPECT_EQ(p, tmp.path() + "/DRUMS/x.sf2");
  sf2.source_format = SOURCE_AKAI_CD;
  banks.texts[0] = "..";  // a disc volume name never leaves the chosen folder
  p = tmp.file("x.p");
  // Index 2 gives PARTITION C, counting from A at 0, and the volume's ".." becomes "##", so the
  // path cannot climb upwards.
  make_destination_path(v, sf2, &banks, 2, 0, -1, p);
  EXPECT_EQ(p, tmp.path() + "/PARTITION C/##/x.p");
}

TEST(SaveDialogHook, ValueRules) {
  TForm1State f;
  f.FGigaMaxFileSize = 2040;
  formats::DialogChoices choices;
  // This refers to the options inside choices, the same object the rules write to, so later
  // commands show through it.
  const formats::TyrosOptions& tyros = choices.of<formats::TyrosOptions>();
  SaveDialogRules rules(f, choices);
  f.FDestFormat = "mpcsample";
  f.FMpcType = 3;
  auto panel = rules.begin_init();
  // Type 3 belongs to neither of these two buttons, so both start unchecked.
  EXPECT_FALSE(panel.checked[1201] || panel.checked[1202]);
  rules.command(1202, 0, {}, {});  // ignored while the panel is being filled
  EXPECT_EQ(f.FMpcType, 3);
  rules.end_init();
  rules.command(1202, 0, {}, {});
  EXPECT_EQ(f.FMpcType, 4);

  f.FDestFormat = "tyros";
  rules.begin_init();
  rules.end_init();
  // The low velocity 100 lies above the high one, 20, and is pulled down to it, so both end as 20.
  // A split count of 0 is raised to 1.
  rules.command(1206, 0x300, {{1206, "100"}, {1207, "20"}, {1210, "0"}}, {{1208, true}});
  EXPECT_EQ(tyros.velocity_low, 20);
  EXPECT_EQ(tyros.velocity_high, 20);
  EXPECT_EQ(tyros.split_count, 1);
  EXPECT_EQ(tyros.fixed_pitch, 1);
  // The split count is also held from above: 99 becomes 32.
  rules.command(1210, 0x300, {{1206, "0"}, {1207, "127"}, {1210, "99"}}, {});
  EXPECT_EQ(tyros.split_count, 32);

  f.FDestFormat = "gig3Bank";
  f.FLanguage = 1;
  panel = rules.begin_init();
  EXPECT_EQ(panel.text[1204], "2040");
  EXPECT_EQ(panel.edit_1204_left_offset, 165);
  rules.end_init();
  // The number at the start is read with its sign and the letters after it are dropped.
  rules.command(1204, 0x300, {{1204, "-12abc"}}, {});
  EXPECT_EQ(f.FGigaMaxFileSize, -12);
}

TEST(DestinationMenu, ClicksTicksAndEnabledKeys) {
  EXPECT_EQ(dest_keys().size(), 42u);
  TForm1State f;
  DestMenus m;
  m.dest_click(f, "Menu_Dest_AKP24");
  EXPECT_EQ(f.FDestFormat, "akp24");
  // Choosing an entry inside a group ticks the group's own item as well, and the group item
  // becomes the default.
  EXPECT_TRUE(m.item("Menu_Dest_AKP24").checked && m.item("Menu_Dest_AKP").checked);
  EXPECT_TRUE(m.item("Menu_Dest_AKP").is_default);
  m.dest_click(f, "Menu_Dest_DashSND");
  EXPECT_EQ(f.FDestFormat, "dashsnd");
  EXPECT_FALSE(m.item("Menu_Dest_WusikGroup").checked || m.item("Menu_Dest_AKP24").checked);
  // With no writers passed, an unknown key falls back to sfzet_wave without asking whether it can
  // be written.
  m.restore_key(f, "nonsense");
  EXPECT_EQ(f.FDestFormat, "sfzet_wave");

  HostFixture host;
  SF2& sf2 = host.bank();
  FakeWriters writers;
  // A stored or default key without a writer gives way to "sf2Bank", and says so.
  writers.missing = {"akp24", "sfzet_wave"};
  // akp24 is a known key that has no writer; nonsense would give way to sfzet_wave, which has none
  // either. Both therefore end at sf2Bank.
  for (const char* stored : {"akp24", "nonsense"}) {
    const std::string note = m.restore_key(f, stored, &writers);
    EXPECT_EQ(f.FDestFormat, "sf2Bank") << stored;
    EXPECT_NE(note.find("cannot be written yet"), std::string::npos) << stored;
  }
  EXPECT_TRUE(m.restore_key(f, "dashsnd", &writers).empty());
  EXPECT_EQ(f.FDestFormat, "dashsnd");
  writers.missing.clear();
  writers.missing = {"gigBank", "gigInstr"};
  // The value 5 matches none of the three grouping items, so none of them may be ticked
  // afterwards.
  f.settings.SfzGroupBy = 5;
  m.dest_menu_open(f, sf2, &writers);
  EXPECT_FALSE(m.item("Menu_Dest_GIG_Bank").enabled);
  EXPECT_FALSE(m.item("Menu_Dest_GIG").enabled);
  EXPECT_TRUE(m.item("Menu_Dest_SF2_Bank").enabled);
  EXPECT_FALSE(m.item("Menu_Dest_AKAIP").visible);
  EXPECT_FALSE(m.item("Menu_GroupByLayers").checked || m.item("Menu_GroupByKey").checked ||
               m.item("Menu_GroupByVelocity").checked);

  // Two clicks cancel out and leave 0. After the third, choosing 24 bit replaces the 16 bit choice
  // instead of adding to it.
  m.toggle_16bit(f);
  m.toggle_16bit(f);
  EXPECT_EQ(f.FSampleBits, 0);
  m.toggle_16bit(f);
  m.toggle_24bit(f);
  EXPECT_EQ(f.FSampleBits, 24);
  EXPECT_FALSE(m.item("Menu_Opcje_16bit").checked);
  f.settings.WusikRealMonoExport = 1;
  // The setting starts at 1, a value this item does not stand for: the first click moves it to 2,
  // and the second clears it to 0 rather than bringing back the 1.
  m.extra_click(f.settings, "Menu_WusikRealMonoExport2");
  EXPECT_EQ(f.settings.WusikRealMonoExport, 2);
  m.extra_click(f.settings, "Menu_WusikRealMonoExport2");
  EXPECT_EQ(f.settings.WusikRealMonoExport, 0);
  EXPECT_FALSE(m.item("Menu_WusikRealMonoExport2").checked);
}

TEST(SampleExport, SameNamedSamplesNeverOverwriteEachOther) {
  DriverRig r;
  SF2& sf2 = r.bank;
  build_bank(sf2, 1);
  // build_bank made one sample, so the count and the vector have to be raised together.
  sf2.sample_count = 3;
  sf2.samples.resize(3);
  for (int i = 0; i < 3; ++i) {
    set_text(sf2.samples[size_t(i)].name, "Kick");
    sf2.samples[size_t(i)].export_mark = 1;
  }
  // The fake writer must leave real files, since the numbers in Kick(1) and Kick(2) come from
  // names already present in the folder.
  r.writers.touch_files = true;
  r.form.FDestFormat = "wav";
  ExportJob job{3, ".wav", r.tmp.path() + "/", ""};
  // The window's caption counts the samples; in Polish the noun agrees with the count.
  struct Window : IExportWindow {
    std::string caption, summary;
    void set_caption(const std::string& t) override { caption = t; }
    void set_sample_text(const std::string&) override {}
    void set_progress(int) override {}
    void set_file_text(const std::string&) override {}
    bool cancelled() const override { return false; }
    void show_summary(const std::string& t) override { summary = t; }
    void finish() override {}
  } window;
  // Language 1 is Polish, where three samples take the form "próbki".
  r.form.FLanguage = 1;
  EXPECT_EQ(run_export_job(r.env, sf2, job, &window), 3);
  EXPECT_EQ(window.caption, "Eksport do (3 próbki)");
  EXPECT_EQ(window.summary, "Zapisano plików: 3");
  for (const char* n : {"Kick.wav", "Kick(1).wav", "Kick(2).wav"}) EXPECT_TRUE(std::filesystem::exists(r.tmp.file(n))) << n;
}

TEST(SampleExport, LooseSamplesAreNamedAfterTheirFiles) {
  DriverRig r;
  SF2& sf2 = r.bank;
  build_bank(sf2, 4);
  SF2& m = sf2;
  m.source_format = SOURCE_WAVE;
  // A Voyetra file loses its own extension; any other keeps the name it was listed with.
  const struct {
    const char* listed;
    int16_t file_kind;
    const char* written;
  } cases[] = {{"Take.rpas", 4, "Take.wav"}, {"Pad.SCL", 4, "Pad.wav"}, {"Kick.rpas", 0, "Kick.rpas.wav"}, {"Snare ", 4, "Snare .wav"}};
  // The names go into output_name, the field these loose files are exported under. The extension
  // is dropped only when file_kind is 4, whatever its letter case, and the space after "Snare"
  // survives.
  for (uint32_t i = 0; i < 4; ++i) {
    set_text(m.samples[i].output_name, cases[i].listed);
    m.samples[i].file_kind = cases[i].file_kind;
    m.samples[i].export_mark = 1;
  }
  r.writers.touch_files = true;
  r.form.FDestFormat = "wav";
  ExportJob job{4, ".wav", r.tmp.path() + "/", ""};
  EXPECT_EQ(run_export_job(r.env, m, job, nullptr), 4);
  for (const auto& c : cases) EXPECT_TRUE(std::filesystem::exists(r.tmp.file(c.written))) << c.written;

  // The double click's save dialog adds the SoundFont extension whatever the key; Convert's adds none.
  EXPECT_EQ(convert_dialog_request(r.form, "akp16", true).default_ext, "sf2");
  EXPECT_EQ(convert_dialog_request(r.form, "akp16", false).default_ext, "");
}

TEST(SampleExport, RootKeyOverridesNameTheFiles) {
  DriverRig r;
  SF2& sf2 = r.bank;
  build_bank(sf2, 2);
  // The zone's root generator wins over the sample's own root key, so sample 0 is named 64, while
  // sample 1 has no override and stays 60. Style 1 is the bare number.
  sf2.zones[0].gens[GEN_ROOT_KEY] = 64;
  sf2.zones[0].gen_set[GEN_ROOT_KEY] = 1;
  r.form.FWaveNameStyle = 1;
  r.form.FDestFormat = "wav";
  r.writers.touch_files = true;
  export_all_samples(r.env, sf2, r.tmp.path() + "/", ".wav");
  ASSERT_EQ(r.writers.calls.size(), 2u);
  EXPECT_EQ(file_part(r.writers.calls[0].call.path), "64.wav");
  EXPECT_EQ(file_part(r.writers.calls[1].call.path), "60.wav");
  // The progress line shows the same overridden name as the file.
  EXPECT_EQ(r.host.progress.status[0], "Saving sample #1  '64'");
}

TEST(SampleListing, GoldenTextOfASmallModel) {
  HostFixture host;
  SF2& sf2 = host.bank();
  build_bank(sf2, 2);
  set_text(sf2.samples[0].output_name, "Piano C4");
  sf2.zones[0].gens[GEN_KEY_RANGE] = 48 + 256 * 72;
  sf2.zones[0].gen_set[GEN_KEY_RANGE] = 1;
  sf2.samples[1].bits = 32;
  sf2.samples[1].encoding = 3;
  sf2.samples[1].root_key = 58;
  // 400000 bytes / 4 bytes per value / 2 interleaved channels = 50000 frames, as the Frames column
  // must show.
  sf2.samples[1].data_bytes = 400000;
  sf2.samples[1].interleaved = 1;
  TForm1State f;
  // With MiddleC at 60 the listing calls key 60 C4 and key 58 A#3, one octave above the names in
  // the table filled next.
  f.settings.MiddleC = 60;
  fill_note_names(f, 0);
  f.FBankPath = "/banks/small.sf2";
  ListingOptions o;
  // The kinds 2, 4, 5, 7, 18 and 16 give Name, Root, LoKey, HiKey, Bits and Frames, in the order
  // of the slots and not of their numbers.
  o.Column[0] = 2;
  o.Column[1] = 4;
  o.Column[2] = 5;
  o.Column[3] = 7;
  o.Column[4] = 18;
  o.Column[5] = 16;
  o.Column[6] = 99;  // a kind the settings file may hold: left out
  o.ThreeDigits = 1;
  // "A#3" sorts before "C4", so the second sample is listed first.
  o.SortColumn = 4;  // by root name: text order
  FakeBankList banks{{"small.sf2"}};
  FakeWriters writers;
  FakeOps ops;
  ConvertEnv env{f, sf2, writers, ops, &banks, nullptr, nullptr, nullptr, {}, nullptr, {}};
  // Names are padded to 32 characters: "Name" is 4 + 28 and "Piano C4" is 8 + 24.
  const std::string pad24(24, ' '), pad28(28, ' ');
  const std::string expected = "/banks/small.sf2\r\n\r\n"
                               "Name" + pad28 + "\tRoot\tLoKey\tHiKey\tBits\tFrames\r\n"
                               "Smp1" + pad28 + "\tA#3\t058\t058\t32F\t50000\r\n"
                               "Piano C4" + pad24 + "\tC4\t048\t072\t16\t100\r\n"
                               "\r\n";
  o.ZoneListing = 0;
  const SF2 before = sf2;
  // Smp1 shows its root key, 058, at both ends here, whereas the zone listing below shows its
  // zone's full range, 000 to 127.
  EXPECT_EQ(build_sample_listing(env, o), expected);
  EXPECT_TRUE(sf2.samples == before.samples);  // the listing leaves the model as it was

  // The zone listing: one block per preset, one row per key region.
  o.ZoneListing = 1;
  const std::string heading = "Name" + pad28 + "\tRoot\tLoKey\tHiKey\tBits\tFrames\r\n";
  EXPECT_EQ(build_sample_listing(env, o), "/banks/small.sf2\r\n\r\n" + heading +
                                              "Piano C4" + pad24 + "\tC4\t048\t072\t16\t100\r\n\r\n" + heading +
                                              "Smp1" + pad28 + "\tA#3\t000\t127\t32F\t50000\r\n\r\n");
}

// Listing several banks opens each of them; afterwards the bank list picks
// the banks it had picked before, so CONVERT still has its banks.
TEST(SampleListing, TheBankListKeepsItsPickedBanks) {
  DriverRig r;
  SF2& sf2 = r.bank;
  // One loader for each entry of the bank list; only the picked ones, 0 and 2, may be opened.
  for (int i = 0; i < 3; ++i) r.ops.banks.push_back([](SF2& b) { build_bank(b, 1); });
  build_bank(sf2, 1);
  r.banks.sel = {true, false, true};
  ListingOptions o;
  o.Column[0] = 2;
  build_sample_listing(r.env, o);
  EXPECT_EQ(r.ops.opened, (std::vector<int>{0, 2}));
  EXPECT_EQ(r.banks.sel, (std::vector<bool>{true, false, true}));
}

TEST(ModelReport, SectionsAndPlaceholders) {
  HostFixture host;
  SF2& sf2 = host.bank();
  build_bank(sf2, 1);
  // The value 0xFFFF means a zone without a sample, which the report prints as a global zone with
  // dashes for its values.
  sf2.zones[0].sample = 0xFFFF;
  sf2.layer_count = 0;
  int lines = 0;
  const std::string r = model_report(sf2, [&] { ++lines; });
  EXPECT_EQ(r.find("LAYERS"), std::string::npos);  // no layers: no header
  EXPECT_NE(r.find("===================== PRESETS ====================\r\n1:\tPreset1\t  0    0    0  \t\tkeyswitch = 0 (0-0) \t0000 \r\n"),
            std::string::npos);
  EXPECT_NE(r.find("00000000:\t[global zone]\t---\t---\t---\t---\t---\r\n"), std::string::npos);
  EXPECT_NE(r.find("00000000:\t       [global zone]\t ON=0"), std::string::npos);
  // The mod-wheel line carries its own line end; nothing is added to it.
  EXPECT_NE(r.find("\t 0-0-0-0 mode 0\r\n====================== SAMPLES ="), std::string::npos);
  EXPECT_GT(lines, 0);
}

}  // namespace
}  // namespace vrlp::test
