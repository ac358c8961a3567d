// Zone layout files (.zon): the written form, the round trip, and the lenient
// reading of files written by hand or damaged.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "plugins/vst_converter.h"
#include "tests/plugins/engine_fixture.h"
#include "tests/support/fakes.h"

namespace vrlp::test {
namespace {

// Layout text goes both ways here: zones_text and save_zones write what the converter holds,
// read_zones_text and load_zones put text back into it, and the tests compare the text, the
// setting fields, the regions and key_map. The converter is held by reference and outlives a test,
// so it is reset before and after each one; a test that reads several texts in a loop resets it
// between them as well. Only tests that need a real file use the temporary folder, the others work
// on strings in memory.
class ZoneFileTest : public ::testing::Test {
 protected:
  TempDir dir;
  VSTCONVERTER& vc = vst_converter();
  void SetUp() override { reset_converter(vc); }
  void TearDown() override { reset_converter(vc); }
};

TEST_F(ZoneFileTest, WrittenForm) {
  vc.add_region(48, 71, 60);
  auto& r = vc.regions[0];
  r.layer_count = 2;
  r.layers[0].vel_high = r.layers[0].play_velocity = 63;
  // Copying layer 0 brings along the hold and release times of 1.0 that add_region gave it, so
  // only the velocities and the selection need setting afterwards.
  r.layers[1] = r.layers[0];
  r.layers[1].vel_low = 64;
  r.layers[1].vel_high = r.layers[1].play_velocity = 127;
  r.layers[1].selected = 1;
  vc.program_name = "Piano";
  vc.sample_name = "Pno";
  // Six decimals could show 0.250400, but the expected text has 0.250000: the trim time is reduced
  // to fewer places than are printed.
  vc.TrimTime.store(0.2504f);
  // The file counts programs from 1 and the field from 0, so 0 is written as #ProgramChange=1.
  vc.program_number = 0.0f;
  // Settings not assigned above show the values a reset leaves, such as 44100, 32 and a pause of
  // 0.5. The whole text is compared, so the order of the settings, the zero-padded keys and
  // velocities, the CR LF ends and the blank lines are all part of the form.
  const std::string expected =
      "#VST_samplerate=44100\r\n#Bitrate=32\r\n#ProgramName=Piano\r\n#SampleName=Pno\r\n"
      "#NormalizeMode=1\r\n#RecoverVelocity=1\r\n#AutoTrim=1\r\n#TrimTime=0.250000\r\n"
      "#BankSelectMSB=0\r\n#BankSelectLSB=0\r\n#ProgramChange=1\r\n#MonoExport=0\r\n"
      "#MonoExportRight=0\r\n#Pause=0.500000\r\n#Gain=0.000000\r\n#ManualStart=0\r\n#ManualStop=0\r\n"
      "\r\n\r\n"
      "#KEY=048 071 060\r\n"
      "\t\t\t#VEL=000 063 063 1.000000 1.000000 0\r\n"
      "\t\t\t#VEL=064 127 127 1.000000 1.000000 1\r\n"
      "\r\n";
  EXPECT_EQ(vc.zones_text(), expected);
}

// Comparing the two texts covers everything that is written, but a setting the writer left out
// would go unnoticed, so a few fields are checked directly as well.
TEST_F(ZoneFileTest, SavingAndOpeningGivesTheSameLayoutAndSettings) {
  vc.toggle_root_key(40);
  vc.toggle_root_key(80);
  // Both regions need three layers, since the next lines write to layer 2 of one and layer 1 of
  // the other. Layers cut from selected ones stay selected, which the check on
  // regions[1].layers[1] relies on.
  vc.select_all_layers(true);
  vc.divide_layers(3);
  vc.regions[1].layers[2].selected = 0;
  // Six decimals are what the file prints, so this value survives the trip to within float
  // rounding. The other fractions used here, such as 0.125 and -6.5, are exact in binary and can
  // be compared with EXPECT_EQ.
  vc.regions[0].layers[1].hold_time = 2.123456f;
  vc.regions[1].layers[0].release_time = 0.5f;
  vc.VST_samplerate.store(96000.0f);
  vc.Bitrate = 24;
  vc.program_name = "My Bank";
  vc.sample_name = "Take";
  vc.NormalizeMode = 3;
  vc.RecoverVelocity = 0;
  vc.AutoTrim.store(0);
  vc.TrimTime.store(0.125f);
  vc.bank_msb = 5;
  vc.bank_lsb = 7;
  vc.program_number = 12;
  vc.MonoExport = 1;
  vc.MonoExportRight = 1;
  vc.fPause = 1.5f;
  vc.HardwareGainLevel.store(-6.5f);
  vc.UseManualStart = 1;
  vc.UseManualStop = 1;
  const std::string path = dir.file("layout.zon");
  ASSERT_TRUE(vc.save_zones(path));
  const std::string saved = vc.zones_text();

  // With the converter back at its reset values, whatever matches below must have come from the
  // file.
  reset_converter(vc);
  double told = 0;
  // The callback receives the sample rate read from the file. Starting at 0, told would show a
  // callback that never ran.
  ASSERT_TRUE(vc.load_zones(path, [&](double rate) { told = rate; }));
  EXPECT_EQ(vc.zones_text(), saved);
  EXPECT_EQ(told, 96000.0);
  EXPECT_EQ(vc.program_name, "My Bank");
  EXPECT_EQ(vc.program_number, 12.0f);
  EXPECT_EQ(vc.HardwareGainLevel.load(), -6.5f);
  EXPECT_FLOAT_EQ(vc.regions[0].layers[1].hold_time, 2.123456f);
  EXPECT_EQ(vc.regions[1].layers[2].selected, 0);
  EXPECT_EQ(vc.regions[1].layers[1].selected, 1);
  // Roots 40 and 80 meet halfway at key 60, which stays with the lower root, so key 40 answers to
  // 40 and key 100 to 80.
  EXPECT_EQ(vc.key_map[40], 40);
  EXPECT_EQ(vc.key_map[100], 80);
}

TEST_F(ZoneFileTest, LenientReading) {
  struct Case {
    const char* text;
    std::function<void(const VSTCONVERTER&)> check;
  };
  // The first cases show the shift by one: 1 becomes program 0 and 128 becomes 127, while 0 would
  // give -1 and is held at 0. On/off settings come out as 0 or 1, so 7 is stored as 1.
  const Case cases[] = {
      {"#ProgramChange=1", [](auto& v) { EXPECT_EQ(v.program_number, 0.0f); }},
      {"#ProgramChange=128", [](auto& v) { EXPECT_EQ(v.program_number, 127.0f); }},
      {"#ProgramChange=0", [](auto& v) { EXPECT_EQ(v.program_number, 0.0f); }},
      {"#BankSelectMSB=130\r\n#BankSelectLSB=-1", [](auto& v) {
         // Bank numbers wrap modulo 128 instead of being clamped: 130 - 128 = 2, and -1 + 128 =
         // 127.
         EXPECT_EQ(v.bank_msb, 2.0f);
         EXPECT_EQ(v.bank_lsb, 127.0f);
       }},
      {"#ManualStart=7", [](auto& v) { EXPECT_EQ(v.UseManualStart, 1); }},
      // Missing values and settings keep what the sampler held.
      {"#Bitrate=\r\n#Pause=abc\r\n#Gain=nan", [](auto& v) {
         // These are the values a reset leaves. "nan" needs its own case because the standard
         // number parsers accept it as a number.
         EXPECT_EQ(v.Bitrate, 32);
         EXPECT_EQ(v.fPause, 0.5f);
         EXPECT_EQ(v.HardwareGainLevel.load(), 0.0f);
       }},
      // The sample rate is taken only within what a device can run at.
      {"#VST_samplerate=22050", [](auto& v) { EXPECT_EQ(v.VST_samplerate.load(), 22050.0f); }},
      {"#VST_samplerate=0", [](auto& v) { EXPECT_EQ(v.VST_samplerate.load(), 44100.0f); }},
      {"#VST_samplerate=-44100", [](auto& v) { EXPECT_EQ(v.VST_samplerate.load(), 44100.0f); }},
      {"#VST_samplerate=99999999999", [](auto& v) { EXPECT_EQ(v.VST_samplerate.load(), 44100.0f); }},
      // A region line short of its root takes it from the next line, which still makes its own region.
      {"#KEY=36 47\r\n#KEY=48 59 50\r\n", [](auto& v) {
         ASSERT_EQ(v.region_count, 2);
         EXPECT_EQ(v.regions[0].key_low, 36);
         EXPECT_EQ(v.regions[0].key_high, 47);
         // Root 48 lies above the region's highest key, 47: reading stores what it finds and
         // leaves such a region in place.
         EXPECT_EQ(v.regions[0].root_key, 48);
         EXPECT_EQ(v.regions[1].key_low, 48);
         EXPECT_EQ(v.regions[1].key_high, 59);
         EXPECT_EQ(v.regions[1].root_key, 50);
       }},
      // A short layer line keeps the cleared slot's values.
      {"#KEY=0 127 60\r\n#VEL=0 127\r\n", [](auto& v) {
         ASSERT_EQ(v.regions[0].layer_count, 1);
         const auto& l = v.regions[0].layers[0];
         EXPECT_EQ(l.vel_low, 0);
         EXPECT_EQ(l.vel_high, 127);
         // A layer made by add_region has play velocity 127 and times of 1.0; one read from a file
         // starts from zeros instead.
         EXPECT_EQ(l.play_velocity, 0);
         EXPECT_EQ(l.hold_time, 0.0f);
         EXPECT_EQ(l.release_time, 0.0f);
         EXPECT_EQ(l.selected, 0);
       }},
      // Keys are found anywhere, even inside a name.
      {"#ProgramName=a#KEY=1 2 3\r\n", [](auto& v) {
         // The name runs to the end of its line, while the search for #KEY= goes over the whole
         // text, so the same characters serve both.
         EXPECT_EQ(v.program_name, "a#KEY=1 2 3");
         ASSERT_EQ(v.region_count, 1);
         EXPECT_EQ(v.regions[0].root_key, 3);
       }},
      // Numbers are reduced to 0..127; layers before any region are ignored.
      {"#VEL=1 2 3\r\n#KEY=128 -1 200", [](auto& v) {
         ASSERT_EQ(v.region_count, 1);
         EXPECT_EQ(v.regions[0].layer_count, 0);
         EXPECT_EQ(v.regions[0].key_low, 0);
         EXPECT_EQ(v.regions[0].key_high, 127);
         // 128 becomes 0, -1 becomes 127 and 200 becomes 200 - 128 = 72.
         EXPECT_EQ(v.regions[0].root_key, 72);
       }},
      // The data ends inside a line: the values it lacks stay cleared.
      {"#KEY=10", [](auto& v) {
         ASSERT_EQ(v.region_count, 1);
         EXPECT_EQ(v.regions[0].key_low, 10);
         EXPECT_EQ(v.regions[0].key_high, 0);
         // Low key 10 with high key 0 covers no key at all, so the map stays at -1 even for key
         // 10.
         EXPECT_EQ(v.key_map[10], -1);
       }},
      {"#SampleName=", [](auto& v) { EXPECT_EQ(v.sample_name, ""); }},
      {"#VEL=", [](auto& v) { EXPECT_EQ(v.region_count, 0); }},
  };
  for (const Case& c : cases) {
    // Several cases expect a setting to keep its reset value, so nothing may carry over from the
    // case before.
    reset_converter(vc);
    vc.read_zones_text(c.text);
    SCOPED_TRACE(c.text);
    // An ASSERT that fails inside a check leaves only that lambda, so the remaining cases still
    // run.
    c.check(vc);
  }
}

// A line ends at CR or LF, whichever the file uses, and the data may end
// without one: the names stop there and a short layer line takes no number
// from the next line.
TEST_F(ZoneFileTest, LineEndsOfEveryKind) {
  // Two orders of the same lines, so that a name and a layer line each get to be the last text in
  // the data, where no line end may follow.
  const std::vector<std::string> names_last = {"#ProgramName=Pads", "#KEY=036 047 040", "\t\t\t#VEL=000 063",
                                               "\t\t\t#VEL=064 127 127 2.5 0.5 1", "#SampleName=Pad"};
  const std::vector<std::string> layer_last = {"#SampleName=Pad", "#ProgramName=Pads", "#KEY=036 047 040",
                                               "\t\t\t#VEL=000 063", "\t\t\t#VEL=064 127 127 2.5 0.5 1"};
  for (const std::string eol : {"\r\n", "\n", "\r"})
    for (const bool ended : {true, false})
      for (const auto* lines : {&names_last, &layer_last}) {
        std::string text;
        // The line end goes before every line but the first, which leaves the one after the last
        // line to the flag.
        for (size_t i = 0; i < lines->size(); ++i) text += (i ? eol : "") + (*lines)[i];
        if (ended) text += eol;
        SCOPED_TRACE(testing::Message() << "line end " << (eol == "\n" ? "LF" : eol == "\r" ? "CR" : "CRLF")
                                        << (ended ? ", ended" : ", not ended") << ", "
                                        << (lines == &names_last ? "a name" : "a layer") << " last");
        // Every combination expects the same result, so values left by the previous one would hide
        // a failure.
        reset_converter(vc);
        vc.read_zones_text(text);
        EXPECT_EQ(vc.program_name, "Pads");
        EXPECT_EQ(vc.sample_name, "Pad");
        ASSERT_EQ(vc.region_count, 1);
        const auto& r = vc.regions[0];
        EXPECT_EQ(r.key_low, 36);
        EXPECT_EQ(r.key_high, 47);
        EXPECT_EQ(r.root_key, 40);
        ASSERT_EQ(r.layer_count, 2);
        const auto& a = r.layers[0];
        EXPECT_EQ(a.vel_low, 0);
        EXPECT_EQ(a.vel_high, 63);
        EXPECT_EQ(a.play_velocity, 0) << "the short line keeps the cleared slot's value";
        EXPECT_EQ(a.hold_time, 0.0f);
        EXPECT_EQ(a.selected, 0);
        const auto& b = r.layers[1];
        EXPECT_EQ(b.vel_low, 64);
        EXPECT_EQ(b.vel_high, 127);
        EXPECT_EQ(b.play_velocity, 127);
        EXPECT_EQ(b.hold_time, 2.5f);
        EXPECT_EQ(b.release_time, 0.5f);
        EXPECT_EQ(b.selected, 1);
      }
}

// Saved before any run, the names are those the "Sampling..." dialog offers.
TEST_F(ZoneFileTest, UnnamedLayoutSavesTheDialogsNames) {
  const std::string text = vc.zones_text();
  // The leading CR LF and the closing one pin both names as whole lines, next to each other.
  EXPECT_NE(text.find("\r\n#ProgramName=Program\r\n#SampleName=Sample\r\n"), std::string::npos) << text;
  vc.read_zones_text(text);
  EXPECT_EQ(vc.program_name, "Program");
  EXPECT_EQ(vc.sample_name, "Sample");
}

TEST_F(ZoneFileTest, NamesAreBoundedAndLayoutsCapped) {
  std::string text = "#ProgramName=" + std::string(5000, 'x') + "\r\n";
  // Two regions more than the 128 that are kept. The remainder keeps the keys in range, so the
  // last two lines repeat keys 0 and 1.
  for (int i = 0; i < 130; ++i) {
    text += "#KEY=" + std::to_string(i % 128) + " " + std::to_string(i % 128) + " " + std::to_string(i % 128) + "\r\n";
    if (i == 0)
      for (int j = 0; j < 130; ++j) text += "\t\t\t#VEL=0 127 127 1 1 0\r\n";
  }
  text += "\t\t\t#VEL=0 127 127 1 1 0\r\n";  // under a surplus region: ignored
  vc.read_zones_text(text);
  EXPECT_EQ(vc.program_name.size(), 255u);
  EXPECT_EQ(vc.region_count, 128);
  EXPECT_EQ(vc.regions[0].layer_count, 128);
  // If the layer line after the surplus regions went to the last region kept, this count would be
  // 1.
  EXPECT_EQ(vc.regions[127].layer_count, 0);
}

TEST_F(ZoneFileTest, AnUnreadableFileLeavesAnEmptyLayout) {
  vc.toggle_root_key(60);
  vc.Bitrate = 24;
  // A failed load still clears the regions and the key map, but leaves settings such as Bitrate
  // alone.
  EXPECT_FALSE(vc.load_zones(dir.file("missing.zon")));
  EXPECT_EQ(vc.region_count, 0);
  EXPECT_EQ(vc.key_map[60], -1);
  EXPECT_EQ(vc.Bitrate, 24);
  // The parent folder does not exist, and saving reports that instead of creating it.
  EXPECT_FALSE(vc.save_zones(dir.file("no/such/folder.zon")));
}

}  // namespace
}  // namespace vrlp::test
