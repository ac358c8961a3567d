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

// The loops sf2dump reads in the instrument zones that play sample name, in
// zone order: "Loop Start: a, Loop End: b" for a zone that loops, "" for
// one that does not.
std::vector<std::string> dumped_loops(const std::string& dump, const std::string& sample) {
  std::vector<std::string> out;
  for (size_t at = 0; (at = dump.find("Sample: " + sample + ",", at)) != std::string::npos;) {
    const std::string line = dump.substr(at, dump.find('\n', at) - at);
    const size_t l = line.find("Loop Start: ");
    out.push_back(l == std::string::npos ? std::string() : line.substr(l));
    at += line.size();
  }
  return out;
}

// The first loop of a WAV sample's "smpl" chunk, read by an STS program and
// by an SFZ instrument alike: by the chunk's records, not its count, and by
// the one rule on the loop as the file states it (its last frame looped,
// in frames of the audio), as sf2dump reads the SoundFonts written.
TEST(ProgramToSf2, StsAndSfzReadAWavesLoopAlike) {
  ASSERT_TRUE(have_tool("sf2dump")) << "sf2dump is needed (gigtools; scripts/deps.sh installs it)";
  // A "smpl" that counts one loop and holds only its 36-byte head.
  std::vector<uint8_t> head_only = smpl_body(60, 0, false);
  head_only[28] = 1;
  struct Wave {
    const char* name;
    std::vector<uint8_t> smpl;
    const char* loop;  // as sf2dump shows it, "" for none
  };
  const Wave waves[] = {
      {"HEAD", head_only, ""},
      {"BACK", smpl_body(60, 0, true, 800, 200), "Loop Start: 200, Loop End: 801"},
      {"FAR", smpl_body(60, 0, true, 0xFFFFFFFFu, 0xFFFFFFFFu), "Loop Start: 0, Loop End: 1000"},
      // 1000 frames of 2000 bytes: the loop ends with the frames.
      {"PAST", smpl_body(60, 0, true, 100, 1499), "Loop Start: 100, Loop End: 1000"},
  };
  TempDir dir;
  std::vector<std::string> paths;
  std::string sfz;
  for (const Wave& w : waves) {
    ASSERT_TRUE(write_file(dir.file(std::string(w.name) + ".wav"), wav_file(1, 22050, 16, 1000, w.smpl)));
    paths.push_back(std::string(w.name) + ".wav");
    sfz += "<region> sample=" + std::string(w.name) + ".wav\n";
  }
  StsKeygroup k;
  k.zones = {{}, {}, {}, {}};
  ASSERT_TRUE(write_file(dir.file("p.sts"), join({sts_header("P"), sts_keygroup(k), cw_record(paths)})));
  ASSERT_TRUE(write_file(dir.file("p.sfz"), std::vector<uint8_t>(sfz.begin(), sfz.end())));
  for (const char* file : {"p.sts", "p.sfz"}) {
    SCOPED_TRACE(file);
    HostFixture host;
    vrlp::BankDocument doc;
    SF2& model = doc.bank();
    TForm1State form;
    std::string error;
    ASSERT_TRUE(load_into(doc, form, dir.file(file), &error)) << error;
    // The samples whose loop was moved inside them or put in order are named, each once.
    const BankExtras& extras = doc.extras();
    EXPECT_EQ(extras.loops_moved, (std::vector<std::string>{"FAR", "PAST"}));
    EXPECT_EQ(extras.loops_reversed, std::vector<std::string>{"BACK"});
    EXPECT_TRUE(extras.loops_empty.empty());
    const std::string dump = write_and_dump(model, form, dir);
    for (const Wave& w : waves) {
      SCOPED_TRACE(w.name);
      EXPECT_EQ(dumped_loops(dump, w.name), std::vector<std::string>{w.loop}) << dump;
    }
  }
}

}  // namespace
}  // namespace vrlp::test
