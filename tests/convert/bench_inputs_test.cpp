// The benchmark opens what the window opens: an AKAI S1000/S3000 disc image
// (every volume of every partition read and written with a bank key) and a
// loose audio file (listed as the audio filter lists it, its one sample
// exported with a sample-file key). Run on small inputs it says it wrote
// them; sf2dump reads the bank it made of the disc, and sox and flac find
// the audio of the files it exported from a WAV and a FLAC file unchanged. The
// benchmark is not built in the instrumented builds, where this test is not
// either.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "formats/open_bank.h"
#include "formats/wiring.h"
#include "tests/support/sf2_fixture.h"
#include "tests/support/fakes.h"
#include <set>
#include "tests/convert/convert_fixture.h"
#include "tests/disks/akai_fixture.h"
#include "tests/support/sf2dump_samples.h"

namespace vrlp::test {
namespace {

#ifdef VRLP_BENCH

// An AKAI disc of one volume, "PIANOS", whose program "GRAND" plays its one
// sample "PIANO C3" of 3000 frames.
std::vector<uint8_t> one_program_disc() {
  using namespace akai;
  DiscBuilder d;
  const int a = d.add_partition();
  const int v = d.add_volume(a, "PIANOS", 1);
  SampleSpec piano;
  piano.name = "PIANO C3";
  piano.words = ramp(3000, -1500, 1);
  d.add_file(a, v, piano.name, TYPE_S1000_SAMPLE, sample_file(piano));
  ProgramSpec prog;
  prog.name = "GRAND";
  KeygroupSpec k;
  k.zones = {{piano.name}};
  prog.keygroups = {k};
  d.add_file(a, v, prog.name, TYPE_S1000_PROGRAM, program_file(prog));
  return d.build();
}

// The 16-bit little-endian words of an audio file as flac (a FLAC file) or
// sox (any other) decodes them.
std::vector<uint8_t> peer_words(const TempDir& dir, const std::string& file) {
  const std::string raw = dir.file("words.raw");
  int status = 0;
  const std::string said =
      std::filesystem::path(file).extension() == ".flac"
          ? run_tool("flac -d -s -f --force-raw-format --endian=little --sign=signed -o '" + raw + "' '" + file + "'",
                     &status)
          : run_tool("sox '" + file + "' -t raw -e signed -b 16 -L '" + raw + "'", &status);
  EXPECT_EQ(status, 0) << said;
  std::vector<uint8_t> words = read_file(raw);
  std::filesystem::remove(raw);
  return words;
}

std::string bench(const std::string& input, const std::string& job, const std::string& out, int& status) {
  return run_tool("'" + std::string(VRLP_BENCH) + "' '" + input + "' " + job + " '" + out + "'", &status);
}

TEST(Bench, OpensAkaiDiscImagesAndLooseAudioFiles) {
  ASSERT_TRUE(tool_installed("sox"));
  ASSERT_TRUE(tool_installed("flac"));
  TempDir dir;

  // A WAV and the FLAC file flac makes of it, each exported as the key's file.
  const std::string wav = dir.file("tone.wav"), flac = dir.file("tone.flac");
  int status = -1;
  std::string said = run_tool("sox -n -r 22050 -b 16 -c 1 '" + wav + "' synth 0.2 sine 440", &status);
  ASSERT_EQ(status, 0) << said;
  said = run_tool("flac -s -o '" + flac + "' '" + wav + "'", &status);
  ASSERT_EQ(status, 0) << said;
  const std::vector<uint8_t> words = peer_words(dir, wav);
  ASSERT_EQ(words.size(), 2u * 4410);
  const struct {
    std::string input;
    const char* job;
    std::vector<std::string> written;
  } loose[] = {{wav, "wav", {"wav/tone.wav"}}, {flac, "all", {"wav/tone.wav", "aif/tone.aif", "flac/tone.flac"}}};
  for (const auto& c : loose) {
    SCOPED_TRACE(c.input);
    const std::string out = dir.file("out" + std::filesystem::path(c.input).extension().string());
    said = bench(c.input, c.job, out, status);
    ASSERT_EQ(status, 0) << said;
    for (const std::string& w : c.written) {
      SCOPED_TRACE(w);
      ASSERT_TRUE(std::filesystem::exists(out + "/" + w)) << said;
      EXPECT_EQ(peer_words(dir, out + "/" + w), words);
    }
  }

  // An AKAI disc: its volume, written as a SoundFont, holds the sample.
  const std::string image = dir.file("akai.iso");
  ASSERT_TRUE(write_file(image, one_program_disc()));
  said = bench(image, "sf2Bank", dir.file("disc"), status);
  ASSERT_EQ(status, 0) << said;
  EXPECT_EQ(said.find("Saving sample"), std::string::npos) << "status lines said without -v:\n" << said;
  const std::vector<std::string> banks = files_in(dir.file("disc/sf2Bank"), ".sf2");
  ASSERT_EQ(banks.size(), 1u) << said;
  std::map<std::string, DumpedSample> dumped;
  ASSERT_NO_FATAL_FAILURE(sf2dump_samples(banks[0], dumped));
  ASSERT_EQ(dumped.size(), 1u);
  EXPECT_EQ(dumped.begin()->second.frames, 3000);

  // A second program whose sample is not on the disc is not written,
  // whatever the key: a bank key leaves it out of its file, a key of one
  // file a program writes no file of it; the volume fails either way.
  akai::DiscBuilder lost;
  const int a = lost.add_partition();
  const int v = lost.add_volume(a, "PIANOS", 1);
  for (const char* name : {"GRAND", "UPRIGHT"}) {
    akai::ProgramSpec prog;
    prog.name = name;
    akai::KeygroupSpec k;
    k.zones = {{name == std::string("GRAND") ? "PIANO C3" : "PIANO C4"}};
    prog.keygroups = {k};
    lost.add_file(a, v, name, akai::TYPE_S1000_PROGRAM, akai::program_file(prog));
  }
  akai::SampleSpec piano;
  piano.name = "PIANO C3";
  piano.words = akai::ramp(3000, -1500, 1);
  lost.add_file(a, v, piano.name, akai::TYPE_S1000_SAMPLE, akai::sample_file(piano));
  ASSERT_TRUE(write_file(image, lost.build()));
  for (const char* key : {"sf2Bank", "sfzet_wave"}) {
    SCOPED_TRACE(key);
    said = bench(image, key, dir.file(std::string("lost-") + key), status);
    EXPECT_EQ(status, 1) << said;
    EXPECT_NE(said.find("0 banks written, 1 failed, 0 empty"), std::string::npos) << said;
  }
}

// What the bench writes it opens again: the Solton MS sounds of its solton
// job (into OUT/solton, as every job writes into its own folder) are banks,
// though ".snd" is also the MPC samples' extension. A disc volume written
// with a key of one file a preset gets a file a preset, each playing its
// samples (the project's own corpus volume: 2 programs, 3 samples).
TEST(Bench, ReadsItsOwnSoltonSoundsAndWritesEachProgramOfADisc) {
  ASSERT_TRUE(tool_installed("sf2dump"));
  TempDir dir;
  const std::string image = dir.file("akai.iso");
  ASSERT_TRUE(write_file(image, one_program_disc()));
  int status = -1;
  std::string said = bench(image, "sf2Bank", dir.file("disc"), status);
  ASSERT_EQ(status, 0) << said;
  const std::vector<std::string> banks = files_in(dir.file("disc/sf2Bank"), ".sf2");
  ASSERT_EQ(banks.size(), 1u) << said;

  said = bench(banks[0], "solton", dir.file("snd"), status);
  ASSERT_EQ(status, 0) << said;
  const std::vector<std::string> sounds = files_in(dir.file("snd/solton"), ".snd");
  ASSERT_EQ(sounds.size(), 1u) << said;
  said = bench(sounds[0], "sf2Bank", dir.file("back"), status);
  ASSERT_EQ(status, 0) << said;
  const std::vector<std::string> back = files_in(dir.file("back/sf2Bank"), ".sf2");
  ASSERT_EQ(back.size(), 1u) << said;
  std::map<std::string, DumpedSample> dumped;
  ASSERT_NO_FATAL_FAILURE(sf2dump_samples(back[0], dumped));
  ASSERT_EQ(dumped.size(), 1u);
  // (The sound holds its sample in whole blocks of its own.)
  EXPECT_GE(dumped.begin()->second.frames, 3000);
  EXPECT_LT(dumped.begin()->second.frames, 3000 + 1024);

  const std::string corpus = std::string(VRLP_SOURCE_DIR) + "/fuzz/corpus/akai_disc/s1000_volume.iso";
  for (const char* key : {"sfzet_wave", "kontaktMode3"}) {
    SCOPED_TRACE(key);
    const std::string out = dir.file(std::string("corpus_") + key);
    said = bench(corpus, key, out, status);
    ASSERT_EQ(status, 0) << said;
    const std::string ext = std::string(key) == "sfzet_wave" ? ".sfz" : ".nki";
    const std::vector<std::string> programs = files_in(out + "/" + key, ext);
    ASSERT_EQ(programs.size(), 2u) << said;
    for (const std::string& p : programs) EXPECT_GT(std::filesystem::file_size(p), 100u) << p;
    // Each program's samples: LOOP and HITL, or HITR.
    EXPECT_GE(files_in(out + "/" + key, ".wav").size(), 3u) << said;
  }
}

// With -v the bench prints the status lines each job said, as the progress
// list shows them, before the job's figures (without it, the figures alone:
// Bench.OpensAkaiDiscImagesAndLooseAudioFiles).
TEST(Bench, SaysTheStatusLinesOfAJobBeforeItsFiguresWhenAsked) {
  TempDir dir;
  SfBank b;
  b.samples = {{"Tone", std::vector<int16_t>(100, 1000)}};
  b.instruments = {{"Inst", {{{GEN_SAMPLE_ID, 0}}}, {}}};
  b.presets = {{"P", 0, 0, {{{GEN_INSTRUMENT, 0}}}, {}}};
  const std::string bank = dir.file("bank.sf2");
  ASSERT_TRUE(write_file(bank, b.build()));
  int status = -1;
  const std::string said =
      "\n" + run_tool("'" + std::string(VRLP_BENCH) + "' -v '" + bank + "' sf2Bank '" + dir.file("out") + "'", &status);
  ASSERT_EQ(status, 0) << said;
  const size_t line = said.find("\nSaving sample #1 'Tone'\n"), figures = said.find("\nsf2Bank ");
  EXPECT_NE(line, std::string::npos) << said;
  EXPECT_NE(figures, std::string::npos) << said;
  EXPECT_LT(line, figures) << said;
}

// A disc volume of two programs written as one Wusikstation bank: one bank
// file, told at its size, naming only sound sets that are in its folder
// under the names it gives them; read back by our own reader, both programs
// play every zone, and no set is left that the bank does not name.
TEST(Bench, ADiscVolumeBecomesOneWusikBankNamingItsSets) {
  TempDir dir;
  const std::string corpus = std::string(VRLP_SOURCE_DIR) + "/fuzz/corpus/akai_disc/s1000_volume.iso";
  int status = -1;
  const std::string said = bench(corpus, "wusikbank", dir.file("out"), status);
  ASSERT_EQ(status, 0) << said;
  const std::string folder = dir.file("out/wusikbank");
  const std::vector<std::string> banks = files_in(folder, ".bnk");
  ASSERT_EQ(banks.size(), 1u) << said;
  EXPECT_NE(said.find(banks[0] + " (" + std::to_string(std::filesystem::file_size(banks[0])) + " bytes)"),
            std::string::npos)
      << said;
  HostFixture host;
  TForm1State form;
  form.FPathList = {{false, banks[0]}};
  form.all_formats = 1;
  std::string error;
  ASSERT_TRUE(open_bank(host.document, form, 0, &error)) << error;
  form.FBankIndex = 0;
  SF2& bank = host.bank();
  EXPECT_EQ(bank.preset_count, 2u);
  formats::ModelSamples samples(bank, form);
  std::set<std::string> named = {banks[0]};
  for (uint16_t s = 0; s < bank.sample_count; ++s) {
    const std::string file = samples.source_file(s);
    if (!file.empty()) named.insert(file);
  }
  size_t zones = 0;
  for_each_playing_zone(bank, [&](const ZONEDATA& zone) {
    SAMPLEBUFFERS b;
    EXPECT_TRUE(samples.fetch(zone.sample, 1, 16, b) && b.left_bytes > 0) << "zone " << (&zone - bank.zones.data());
    ++zones;
  });
  EXPECT_GE(zones, 2u);
  for (const std::string& f : all_files_under(folder)) EXPECT_TRUE(named.count(f)) << "named by nothing: " << f;
}

#endif

}  // namespace
}  // namespace vrlp::test
