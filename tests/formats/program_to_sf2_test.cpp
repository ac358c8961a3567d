// HALION and Kontakt programs opened as the browser opens them and written
// as SoundFont banks, which sf2dump then reads: key ranges, root keys,
// loops and envelopes as an independent reader sees them.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/form_state.h"
#include "formats/halion/halion.h"
#include "model/bank_document.h"
#include "model/bank_model.h"
#include "tests/formats/own_bank.h"
#include "tests/formats/akai_fixture.h"
#include "formats/kontakt/kontakt.h"
#include "formats/soundfont/writer.h"
#include "tests/formats/halion_fixture.h"
#include "tests/support/audio_test_support.h"
#include "tests/support/sf2_fixture.h"

namespace vrlp::test {
namespace {

// The program's HALION and Kontakt modules go back to their start state.
struct ModuleGuard {
  ~ModuleGuard() {
    halion_module().reset();
    kontakt_module().reset();
  }
};

std::string write_and_dump(SF2& model, TForm1State& form, const TempDir& dir) {
  mark_all(model);
  std::string out = dir.file("out.sf2");
  std::string error;
  EXPECT_TRUE(write_soundfont(model, form, 0, out, 0, 0, &error)) << error;
  return run_command("sf2dump '" + out + "' 2>&1");
}

void expect_in(const std::string& dump, const std::vector<std::string>& lines) {
  for (const std::string& l : lines) EXPECT_NE(dump.find(l), std::string::npos) << l << "\n" << dump.substr(0, 3000);
}

TEST(ProgramToSf2, HalionProgramAsSf2dumpReadsIt) {
  ASSERT_TRUE(have_tool("sf2dump")) << "sf2dump is needed (gigtools; scripts/deps.sh installs it)";
  HostFixture host;
  vrlp::BankDocument doc;
  SF2& model = doc.bank();
  ModuleGuard guard;
  TempDir dir;
  std::filesystem::create_directories(dir.file("Samples"));
  write_file(dir.file("Samples/low.wav"), riff_wave({{"fmt ", fmt_body(1, 1, 22050, 16)}, {"data", std::vector<uint8_t>(400)}}));
  HalionZone z;
  z.key_low = 0, z.key_high = 59, z.root = 48;
  z.loop_mode = 1, z.loop_start = 10, z.loop_end = 90;
  z.amp_env = {{0.01, 0.02, 0.05, 0}, {0, 1.0, 0.5, 0}, 2, 0};
  z.end = 199;
  HalionFile f;
  f.part("Piano", 4111).sample("D:\\Old\\Samples\\low.wav", "low", 4111, halion_list_block(z, 4111)).harp("D:\\Old\\p.fxp");
  write_file(dir.file("p.fxp"), f.bytes());
  TForm1State form;
  std::string error;
  ASSERT_TRUE(load_into(doc, form, dir.file("p.fxp"), &error)) << error;
  ASSERT_EQ(model.source_format, SOURCE_HALION);
  expect_in(write_and_dump(model, form, dir),
            {"SampleRate: 22050, Pitch: 48", "Overriding Root Key: 48, Loop Start: 10, Loop End: 90",
             "Key range=0-59", "EG1Attack=0.1", "EG1Decay=0.2", "EG1Sustain=6dB", "EG1Release=0.5s"});
}

TEST(ProgramToSf2, KontaktInstrumentAsSf2dumpReadsIt) {
  ASSERT_TRUE(have_tool("sf2dump")) << "sf2dump is needed (gigtools; scripts/deps.sh installs it)";
  HostFixture host;
  vrlp::BankDocument doc;
  SF2& model = doc.bank();
  ModuleGuard guard;
  TempDir dir;
  write_file(dir.file("a.wav"), riff_wave({{"fmt ", fmt_body(1, 1, 32000, 16)}, {"data", std::vector<uint8_t>(400)}}));
  const std::string xml =
      "<?xml version=\"1.0\"?>\n<NiSS_Program name=\"P\"><Groups><NiSS_Group index=\"0\" name=\"G\">"
      "<NiSS_IntMod><V name=\"target\" value=\"volume\"/><Envelope type=\"ahdsr\"><V name=\"attack\" value=\"250\"/>"
      "<V name=\"sustain\" value=\"0.5\"/></Envelope></NiSS_IntMod></NiSS_Group></Groups><Zones>"
      "<NiSS_Zone groupIdx=\"0\"><V name=\"lowKey\" value=\"36\"/><V name=\"highKey\" value=\"71\"/>"
      "<V name=\"lowVelocity\" value=\"10\"/><V name=\"highVelocity\" value=\"100\"/><V name=\"rootKey\" value=\"60\"/>"
      "<V name=\"loopStart\" value=\"20\"/><V name=\"loopLength\" value=\"100\"/><V name=\"file\" value=\"a.wav\"/>"
      "</NiSS_Zone></Zones></NiSS_Program>\n";
  write_file(dir.file("k.nki"), std::vector<uint8_t>(xml.begin(), xml.end()));
  TForm1State form;
  std::string error;
  ASSERT_TRUE(load_into(doc, form, dir.file("k.nki"), &error)) << error;
  ASSERT_EQ(model.source_format, SOURCE_KONTAKT);
  expect_in(write_and_dump(model, form, dir),
            {"SampleRate: 32000, Pitch: 60", "Loop Start: 20, Loop End: 120", "Key range=36-71, Velocity range=10-100",
             "EG1Attack=0.25", "EG1Sustain=6dB"});
}

// An Akai program's zones already hold their sample's own tuning, so the
// SoundFont gets it once: in the zone, with no pitch correction on top.
TEST(ProgramToSf2, AkaiSampleTuningCountedOnce) {
  ASSERT_TRUE(have_tool("sf2dump")) << "sf2dump is needed (gigtools; scripts/deps.sh installs it)";
  HostFixture host;
  vrlp::BankDocument doc;
  SF2& model = doc.bank();
  TempDir dir;
  // 25 cents above the root (the sample's fine tune counts cents).
  ASSERT_TRUE(write_file(dir.file("HORN.s"), akai_sample_file({.root = 60, .fraction = 25})));
  StsKeygroup k{.low = 0, .high = 127, .zones = {}};
  k.zones = {{.name = "HORN"}};
  ASSERT_TRUE(write_file(dir.file("horn.p"), join({sts_header("HORN"), sts_keygroup(k)})));
  TForm1State form;
  std::string error;
  ASSERT_TRUE(load_into(doc, form, dir.file("horn.p"), &error)) << error;
  ASSERT_EQ(model.source_format, SOURCE_STS);
  const std::string dump = write_and_dump(model, form, dir);
  expect_in(dump, {"Pitch: 60, Pitch Correction: 0", "Sample: HORN, Fine Tune: 25"});
}

}  // namespace
}  // namespace vrlp::test
