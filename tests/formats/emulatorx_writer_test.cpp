// An Emulator X bank written from the bank model: the bank file's and sample
// files' bytes where the format puts them, names and folders, failures that
// are reported, and a bank that reads back with what it was written from.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <filesystem>

#include "formats/emulatorx/emulatorx.h"
#include "formats/kontakt/kontakt.h"
#include "tests/formats/akai_fixture.h"

namespace vrlp::test {
namespace {

namespace EMX = formats::EMULATORX;
namespace fs = std::filesystem;

uint32_t be32_at(const std::vector<uint8_t>& b, size_t at) { return io::get_u32be(b.data() + at); }
float bef_at(const std::vector<uint8_t>& b, size_t at) { return std::bit_cast<float>(be32_at(b, at)); }
std::string id_at(const std::vector<uint8_t>& b, size_t at) { return std::string(b.begin() + long(at), b.begin() + long(at) + 4); }

// Offsets inside a written voice: the data of its "E5Oc" and of its first "E5Ev".
constexpr size_t OC = 236 + 8, AMP = 374 + 12 + 8;

struct EmxWrite : ::testing::Test {
  TempDir dir;
  ProgramBank b{"Piano"};
  FormOptions options;
  RecordingReporter report;
  PatternSamples samples;
  formats::WriteResult result;

  EmxWrite() {
    options.FCreateEXBFolder = 0;
    b.bank.presets[1].export_mark = 1;
  }
  // Marks every sample and writes the bank as path (default Piano.exb).
  std::vector<uint8_t> write(std::string path = "") {
    if (path.empty()) path = dir.file("Piano.exb");
    for (uint32_t i = 0; i < b.bank.sample_count; ++i) b.bank.samples[i].export_mark = 1;
    const formats::WriteInputs in{b.bank, options, "emulatorx", path, 0, 0, -1, false, 0, 0, "", "", false,
                                  samples, report, nullptr, {}};
    result = EMX::write(in);
    return result.ok ? read_file(result.path) : std::vector<uint8_t>();
  }
  // The first preset chunk's offset, from the table of contents.
  static size_t first_preset(const std::vector<uint8_t>& f) { return be32_at(f, 20 + 8); }
  static size_t first_voice(const std::vector<uint8_t>& f) { return first_preset(f) + EMX::PRESET_HEAD; }
};

TEST_F(EmxWrite, TableOfContentsAndChunksFollowTheLayout) {
  const uint16_t s0 = b.sample("A"), s1 = b.sample("B");
  b.sample("C");  // marked, played by no zone: a sample list all the same
  b.zone(s0, 0, 63);
  b.zone(s1, 64, 127);
  b.bank.ensure_preset(2);
  b.bank.preset_count = 2;
  set_text(b.bank.presets[2].name, "Empty");
  b.bank.presets[2].program = 9;
  b.bank.presets[2].drum = 1;
  b.bank.presets[2].export_mark = 1;
  const std::vector<uint8_t> f = write();
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.path, dir.file("Piano.exb"));

  // Two presets and three sample lists: 390 bytes of entries, the first preset at 410.
  EXPECT_EQ(id_at(f, 0), "FORM");
  EXPECT_EQ(be32_at(f, 4), f.size() - 8);
  EXPECT_EQ(id_at(f, 8), "E5B0");
  EXPECT_EQ(id_at(f, 12), "TOC2");
  EXPECT_EQ(be32_at(f, 16), 390u);
  EXPECT_EQ(first_preset(f), 410u);
  const size_t p1 = 410, p2 = p1 + 1100 + 2 * 1414;
  EXPECT_EQ(id_at(f, p1), "E5P1");
  EXPECT_EQ(be32_at(f, 20 + 4), 1100 + 2 * 1414 - 10u);
  EXPECT_EQ(be32_at(f, p1 + 4), 1100 + 2 * 1414 - 8u);
  EXPECT_EQ(be32_at(f, p1 + 150), 2u);  // "Phdr" voice count
  // A preset with no zone: a bare 1100-byte chunk, numbered as percussion.
  EXPECT_EQ(be32_at(f, 20 + 78 + 8), p2);
  EXPECT_EQ(be32_at(f, p2 + 4), 1092u);
  EXPECT_EQ(io::get_u16be(&f[p2 + 8]), 0x4009);
  EXPECT_EQ(be32_at(f, p2 + 150), 0u);
  EXPECT_EQ(id_at(f, p2 + 1088), "LIST");
  EXPECT_EQ(be32_at(f, p2 + 1092), 4u);
  EXPECT_EQ(id_at(f, p2 + 1096), "E5VL");
  // The sample lists: 14-byte chunks, index and number from 1.
  for (uint32_t c = 0; c < 3; ++c) {
    const size_t entry = 20 + 78 * (2 + c), at = p2 + 1100 + 14 * c;
    EXPECT_EQ(id_at(f, entry), "E5SL");
    EXPECT_EQ(be32_at(f, entry + 4), 4u);
    EXPECT_EQ(be32_at(f, entry + 8), at);
    EXPECT_EQ(io::get_u16be(&f[entry + 12]), c + 1);
    EXPECT_EQ(id_at(f, at), "E5SL");
    EXPECT_EQ(io::get_u16be(&f[at + 8]), c + 1);
    EXPECT_EQ(be32_at(f, at + 10), c + 1);
  }
  EXPECT_EQ(p2 + 1100 + 42, f.size());
  EXPECT_TRUE(fs::is_regular_file(dir.file("SamplePool/PianoSL003.ebl")));
  EXPECT_TRUE(report.said("Created EXB file '" + dir.file("Piano.exb") + "' " + std::to_string(f.size()) + " bytes"));
}

TEST_F(EmxWrite, SampleFileOfAHundredMonoFrames) {
  samples.frames = 100;
  ProgramBank::set(b.zone(b.sample("Tone"), 0, 127), GEN_SAMPLE_MODES, 1);
  write();
  ASSERT_TRUE(result.ok) << result.error;
  const std::vector<uint8_t> e = read_file(dir.file("SamplePool/PianoSL001.ebl"));
  ASSERT_EQ(e.size(), 492u);
  EXPECT_EQ(id_at(e, 0), "FORM");
  EXPECT_EQ(be32_at(e, 4), 484u);
  EXPECT_EQ(be32_at(e, 16), 78u);
  EXPECT_EQ(id_at(e, 20), "E5S1");
  EXPECT_EQ(be32_at(e, 24), 384u);
  EXPECT_EQ(be32_at(e, 28), 98u);
  EXPECT_EQ(id_at(e, 98), "E5S1");
  EXPECT_EQ(be32_at(e, 102), 386u);
  EXPECT_EQ(io::get_u16le(&e[178]), 11521);
  const uint32_t expected[8] = {184, 384, 382, 382, 184 + 2 * 4, 384, 184 + 2 * 30 - 2, 384};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(io::get_u32le(&e[180 + 4 * i]), expected[i]) << i;
  EXPECT_EQ(io::get_u32le(&e[212]), 44100u);
  EXPECT_EQ(e[218], 1);  // loops
  EXPECT_EQ(e[220], 1);
  EXPECT_EQ(e[221], 0);
  EXPECT_EQ(e[222], 1);
  EXPECT_EQ(e[223], 2);
  EXPECT_EQ(io::get_u16le(&e[34]), 'T');
  EXPECT_EQ(io::get_u16le(&e[112]), 'T');
  for (uint32_t f = 0; f < 100; f += 33) EXPECT_EQ(io::get_i16le(&e[292 + 2 * f]), PatternSamples::word(0, f, 0));
}

TEST_F(EmxWrite, CoarseTuneBeyondThreeOctavesMovesToTheSecondByte) {
  struct Case {
    float coarse, fine;
    int semitones, second;
    float cents;
  } cases[] = {{40, 0, 16, 24, 0}, {-40, 0, -4, -36, 0}, {-100, 0, -28, -72, 0}, {5, 130, 6, 0, 30}, {0, -250, -2, 0, -50}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.coarse);
    ProgramBank::set(b.zone(b.sample("S"), 0, 127), GEN_COARSE_TUNE, c.coarse);
    ProgramBank::set(b.bank.zones.back(), GEN_FINE_TUNE, c.fine);
    const std::vector<uint8_t> f = write();
    ASSERT_TRUE(result.ok) << result.error;
    const size_t v = first_voice(f) + 1414 * (b.bank.zone_count - 1);
    EXPECT_EQ(int8_t(f[v + OC + 14]), c.semitones);
    EXPECT_EQ(int8_t(f[v + OC + 15]), c.second);
    EXPECT_NEAR(bef_at(f, v + OC + 16), c.cents, 1e-4);
  }
}

TEST_F(EmxWrite, SoundFontDecayIsShortenedAndStretchedToItsSustain) {
  ZONEDATA& z = b.zone(b.sample("S"), 0, 127);
  ProgramBank::set(z, GEN_VOL_ENV_DECAY, float(1200 * std::log2(3.0)));
  ProgramBank::set(z, GEN_VOL_ENV_SUSTAIN, float(-200 * std::log10(0.5)));  // half the level
  std::vector<uint8_t> f = write();
  ASSERT_TRUE(result.ok) << result.error;
  size_t v = first_voice(f);
  EXPECT_EQ(id_at(f, v + AMP - 8), "E5Ev");
  // 3 s x 2/3 x 100 / 50 = 4 s, a point of the time curve.
  EXPECT_NEAR(bef_at(f, v + AMP + 37), 0.2815757f, 1e-6);
  EXPECT_NEAR(bef_at(f, v + AMP + 41), 50.0f, 1e-3);
  // Attack, hold and release of zero; full level until the decay, silence after.
  EXPECT_EQ(bef_at(f, v + AMP + 10), 0.0f);
  EXPECT_EQ(bef_at(f, v + AMP + 14), 100.0f);
  EXPECT_EQ(bef_at(f, v + AMP + 50), 0.0f);
  // From a source that is not a SoundFont the decay is not shortened: 6 s.
  b.bank.source_format = SOURCE_AKP;
  f = write();
  v = first_voice(f);
  EXPECT_NEAR(bef_at(f, v + AMP + 37), 0.310142f, 1e-6);
}

TEST_F(EmxWrite, StereoPairIsOneFileStartingFromItsLeftHalf) {
  // The right half comes first in the bank.
  const uint16_t right = b.sample("Pad", SAMPLE_RIGHT, 2), left = b.sample("Pad", SAMPLE_LEFT, 1);
  ProgramBank::set(b.zone(right, 0, 127), GEN_PAN, 500);
  ProgramBank::set(b.zone(left, 0, 127), GEN_PAN, -500);
  const std::vector<uint8_t> f = write();
  ASSERT_TRUE(result.ok) << result.error;
  ASSERT_EQ(samples.asked.size(), 1u);
  EXPECT_EQ(samples.asked[0], (std::pair<uint16_t, int>{left, 2}));
  const std::vector<uint8_t> e = read_file(dir.file("SamplePool/PianoSL001.ebl"));
  ASSERT_EQ(e.size(), 292u + 2 * 80);
  EXPECT_EQ(e[222], 3);
  EXPECT_EQ(io::get_i16le(&e[292]), PatternSamples::word(left, 0, 0));
  EXPECT_EQ(io::get_i16le(&e[292 + 80]), PatternSamples::word(left, 0, 1));
  // Only the left half's zone is a voice, with the pair's pans summed.
  EXPECT_EQ(be32_at(f, first_preset(f) + 150), 1u);
  EXPECT_EQ(int8_t(f[first_voice(f) + 284 + 8 + 8]), 0);
  EXPECT_FALSE(fs::exists(dir.file("SamplePool/PianoSL002.ebl")));
}

// A zone that sets no sample modes plays its sample once, though another
// zone loops it (a drum kit's open and closed triangle): each gets a sample
// file of its own, and the bank reads back with the one zone looping.
TEST_F(EmxWrite, AZoneThatSetsNoLoopPlaysItsSampleOnce) {
  const uint16_t s = b.sample("Triangle");
  b.zone(s, 0, 63);
  ProgramBank::set(b.zone(s, 64, 127), GEN_SAMPLE_MODES, 1);
  const std::vector<uint8_t> f = write();
  ASSERT_TRUE(result.ok) << result.error;
  const std::vector<uint8_t> once = read_file(dir.file("SamplePool/PianoSL001.ebl"));
  const std::vector<uint8_t> looped = read_file(dir.file("SamplePool/PianoSL002.ebl"));
  ASSERT_EQ(once.size(), 292u + 80);
  ASSERT_EQ(looped.size(), 292u + 80);
  EXPECT_EQ(once[218], 0);
  EXPECT_EQ(io::get_u32le(&once[196]), 184u) << "loop start at the channel's start";
  EXPECT_EQ(io::get_u32le(&once[204]), 184u);
  EXPECT_EQ(looped[218], 1);
  EXPECT_EQ(io::get_u32le(&looped[196]), 184u + 2 * 4);
  EXPECT_EQ(io::get_u32le(&looped[204]), 184u + 2 * 30 - 2);

  SF2 back;
  auto file = io::FileSource::open(result.path);
  ASSERT_TRUE(file);
  RecordingReporter quiet;
  ASSERT_TRUE(EMX::read({back, file.get(), result.path, 0, options, quiet}).ok);
  ASSERT_EQ(back.zone_count, 2u);
  for (uint32_t i = 0; i < 2; ++i) {
    const ZONEDATA& z = back.zones[i];
    const bool loops = z.gen_set[GEN_SAMPLE_MODES] && z.gens[GEN_SAMPLE_MODES] == 1;
    EXPECT_EQ(loops, (int(z.gens[GEN_KEY_RANGE]) & 0x7F) == 64) << "zone " << i;
  }
}

// A left half whose right half names another sample is no pair: each half
// is a mono sample list of its own and keeps its voice.
TEST_F(EmxWrite, HalvesThatDoNotNameEachOtherAreMonoLists) {
  const uint16_t left = b.sample("PadL", SAMPLE_LEFT, 2), right = b.sample("PadR", SAMPLE_RIGHT, 3);
  b.sample("Other");
  b.zone(left, 0, 63);
  b.zone(right, 64, 127);
  const std::vector<uint8_t> f = write();
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(be32_at(f, first_preset(f) + 150), 2u) << "a voice for each half";
  for (const char* file : {"SamplePool/PianoSL001.ebl", "SamplePool/PianoSL002.ebl", "SamplePool/PianoSL003.ebl"}) {
    const std::vector<uint8_t> e = read_file(dir.file(file));
    ASSERT_EQ(e.size(), 292u + 80) << file;
    EXPECT_EQ(e[222], 1) << file << ": left channel only";
  }
  const std::vector<uint8_t> r = read_file(dir.file("SamplePool/PianoSL002.ebl"));
  EXPECT_EQ(io::get_i16le(&r[292]), PatternSamples::word(right, 0, 0)) << "the right half's own audio";
}

TEST_F(EmxWrite, TakenNamesGiveNumberedBanks) {
  b.zone(b.sample("S"), 0, 127);
  ASSERT_TRUE(write_file(dir.file("Piano.exb"), {1}));
  write();
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.path, dir.file("Piano(1).exb"));
  EXPECT_TRUE(fs::is_regular_file(dir.file("SamplePool/Piano(1)SL001.ebl")));
  write();
  EXPECT_EQ(result.path, dir.file("Piano(2).exb"));
  EXPECT_TRUE(fs::is_regular_file(dir.file("SamplePool/Piano(2)SL001.ebl")));
  EXPECT_EQ(read_file(dir.file("Piano.exb")), std::vector<uint8_t>{1});

  // In a folder of its own: the folder takes the number, the bank file keeps its name.
  options.FCreateEXBFolder = 1;
  const std::string other = dir.file("Organ.exb");
  write(other);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.path, dir.file("Organ.exb/Organ.exb"));
  EXPECT_TRUE(fs::is_regular_file(dir.file("Organ.exb/SamplePool/OrganSL001.ebl")));
  write(other);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.path, dir.file("Organ(1).exb/Organ.exb"));
}

TEST_F(EmxWrite, FolderAndFileFailuresAreReported) {
  b.zone(b.sample("S"), 0, 127);
  // "SamplePool" is a file: no folder, no bank, no success line.
  ASSERT_TRUE(write_file(dir.file("SamplePool"), {1}));
  write();
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.error.find("Can't create folder " + dir.file("SamplePool")), std::string::npos) << result.error;
  EXPECT_FALSE(fs::exists(dir.file("Piano.exb")));
  EXPECT_FALSE(report.said("Created EXB file"));
  options.FLanguage = 1;
  write();
  EXPECT_NE(result.error.find("Nie mogę utworzyć katalogu"), std::string::npos) << result.error;
  options.FLanguage = 0;

  // A target folder that is not there.
  write(dir.file("missing/Piano.exb"));
  EXPECT_FALSE(result.ok);
  EXPECT_FALSE(result.error.empty());

  // A sample file that can't take its name: the failure is said, and the
  // bank, which would name it, is not written.
  fs::remove(dir.file("SamplePool"));
  fs::create_directories(dir.file("SamplePool/PianoSL001.ebl"));
  write();
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error,
            "Can't write to file " + dir.file("Piano.exb") + " (not all of its sample files could be written)");
  EXPECT_EQ(result.system_error, EEXIST);
  EXPECT_TRUE(fs::is_directory(dir.file("SamplePool/PianoSL001.ebl")));
  EXPECT_TRUE(report.said("Can't write to file " + dir.file("SamplePool/PianoSL001.ebl")));
  EXPECT_FALSE(fs::exists(dir.file("Piano.exb")));
  EXPECT_FALSE(report.said("Created EXB file"));
}

// 24-bit audio of known values.
class Deep : public formats::SampleSource {
 public:
  bool fetch(uint16_t, int, int, SAMPLEBUFFERS& out) override {
    out.clear();
    out.bits = 24;
    const int32_t values[4] = {0x400000, -0x400000, 0x7FFFFF, -0x800000};
    out.left.assign(12 + 256, 0);
    for (int i = 0; i < 4; ++i) {
      const uint32_t u = uint32_t(values[i]);
      for (int k = 0; k < 3; ++k) out.left[size_t(3 * i + k)] = uint8_t(u >> (8 * k));
    }
    out.left_bytes = 12;
    return true;
  }
};

TEST_F(EmxWrite, DeepAudioBecomesFloat) {
  // A loop over the last three of the four frames (one past them is left out).
  const uint16_t sample = b.sample("S");
  ZONEDATA& zone = b.zone(sample, 0, 127);
  ProgramBank::set(zone, GEN_SAMPLE_MODES, 1);
  b.bank.samples[sample].loop_start = zone.loop_start = 1;
  b.bank.samples[sample].loop_end = zone.loop_end = 4;
  for (uint32_t i = 0; i < b.bank.sample_count; ++i) b.bank.samples[i].export_mark = 1;
  Deep deep;
  const formats::WriteInputs in{b.bank, options, "emulatorx", dir.file("Piano.exb"), 0, 0, -1, false, 0, 0, "", "",
                                false, deep, report, nullptr, {}};
  ASSERT_TRUE(EMX::write(in).ok);
  const std::vector<uint8_t> e = read_file(dir.file("SamplePool/PianoSL001.ebl"));
  ASSERT_EQ(e.size(), 292u + 16);
  EXPECT_EQ(e[223], 4);
  const float expected[4] = {0.5f, -0.5f, float(0x7FFFFF) / float(0x800000), -1.0f};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(std::bit_cast<float>(io::get_u32le(&e[292 + 4 * i])), expected[i]);
  // The loop: 4 bytes a frame, its last frame inclusive.
  EXPECT_EQ(io::get_u32le(&e[196]), 184u + 4 * 1);
  EXPECT_EQ(io::get_u32le(&e[204]), 184u + 4 * 4 - 4);
}

// A bank that cannot be completed, stopped by the user or its bank file
// unwritable, leaves none of its new sample files, nor the folders it made.
TEST_F(EmxWrite, ABankThatCannotBeCompletedLeavesNoSampleFiles) {
  for (const char* name : {"A", "B", "C"}) b.zone(b.sample(name), 0, 127);
  for (uint32_t i = 0; i < b.bank.sample_count; ++i) b.bank.samples[i].export_mark = 1;
  struct Stopping : RecordingReporter {
    int written = 0;
    void sample_progress(int) override { ++written; }
    bool cancelled() const override { return written >= 2; }
  };
  options.FCreateEXBFolder = 1;
  {
    Stopping stopping;
    const formats::WriteInputs in{b.bank, options, "emulatorx", dir.file("Piano.exb"), 0, 0, -1, false, 0, 0, "", "",
                                  false, samples, stopping, nullptr, {}};
    const formats::WriteResult r = EMX::write(in);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(stopping.written, 2);
    EXPECT_TRUE(fs::is_empty(dir.path())) << "neither the two sample files nor the folders stay";
  }
  // The bank file's name is taken by a folder: the samples go again.
  options.FCreateEXBFolder = 0;
  fs::create_directories(dir.file("SamplePool"));
  fs::create_directories(dir.file("Piano.exb"));
  write_file(dir.file("SamplePool/Other.ebl"), {1, 2, 3});
  formats::WriteInputs in{b.bank, options, "emulatorx", dir.file("Piano.exb"), 0, 0, -1, false, 0, 0, "", "",
                          false, samples, report, nullptr, {}};
  in.replace_existing = true;
  const formats::WriteResult r = EMX::write(in);
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.error.empty());
  std::vector<std::string> pool;
  for (const auto& e : fs::directory_iterator(dir.file("SamplePool"))) pool.push_back(e.path().filename().string());
  EXPECT_EQ(pool, std::vector<std::string>{"Other.ebl"}) << "a file that was there stays, with its folder";
}

TEST_F(EmxWrite, ReadsBackWithWhatItWasWrittenFrom) {
  b.bank.source_format = SOURCE_AKP;  // no SoundFont time scaling
  const uint16_t s = b.sample("Keys");
  ZONEDATA& z = b.zone(s, 36, 84, 10, 100);
  ProgramBank::set(z, GEN_ROOT_KEY, 62);
  ProgramBank::set(z, GEN_SAMPLE_MODES, 1);
  ProgramBank::set(z, GEN_COARSE_TUNE, 3);
  ProgramBank::set(z, GEN_FINE_TUNE, 25);
  ProgramBank::set(z, GEN_PAN, 250);
  ProgramBank::set(z, GEN_ATTENUATION, 60);
  ProgramBank::set(z, GEN_VOL_ENV_DELAY, -2400);
  ProgramBank::set(z, GEN_VOL_ENV_ATTACK, -1200);
  ProgramBank::set(z, GEN_VOL_ENV_HOLD, -2400);
  ProgramBank::set(z, GEN_MOD_ENV_DELAY, 0);
  ProgramBank::set(z, GEN_MOD_ENV_ATTACK, -1200);
  ProgramBank::set(z, GEN_VOL_ENV_DECAY, 0);
  ProgramBank::set(z, GEN_VOL_ENV_SUSTAIN, float(-200 * std::log10(0.5)));
  ProgramBank::set(z, GEN_VOL_ENV_RELEASE, 1200);
  ProgramBank::set(z, GEN_FILTER_CUTOFF, float(1200 * std::log2(2000.0) - 3638));
  ProgramBank::set(z, GEN_FILTER_Q, 60);
  ProgramBank::set(z, GEN_MOD_LFO_DELAY, -1200);
  ProgramBank::set(z, GEN_SCALE_TUNING, 0);
  z.start_override = 10;
  z.start_override_set = 1;
  z.fades[0] = 36, z.fades[1] = 40;
  z.dim_count = 1;
  const uint8_t dim[10] = {65, 0, 127, 0, 0, 0, 10, 120, 127, 0};
  std::memcpy(z.dims[0], dim, 10);
  ZONEDATA& plain = b.zone(b.sample("Bass"), 0, 35);
  ProgramBank::set(plain, GEN_ROOT_KEY, 40);
  const SF2 before = b.bank;
  write();
  ASSERT_TRUE(result.ok) << result.error;

  // The writer changed nothing of the bank.
  for (uint32_t i = 0; i < b.bank.zone_count; ++i) EXPECT_TRUE(before.zones[i].same_bytes(b.bank.zones[i]));
  EXPECT_EQ(before.samples[0].loop_start, b.bank.samples[0].loop_start);

  SF2 back;
  auto file = io::FileSource::open(result.path);
  ASSERT_TRUE(file);
  RecordingReporter quiet;
  ASSERT_TRUE(EMX::read({back, file.get(), result.path, 0, options, quiet}).ok);
  ASSERT_EQ(back.preset_count, 1u);
  EXPECT_STREQ(back.presets[1].name, "Piano");
  ASSERT_EQ(back.sample_count, 2u);
  EXPECT_STREQ(back.samples[0].name, "Keys");
  EXPECT_EQ(back.samples[0].rate, 44100);
  EXPECT_EQ(back.samples[0].data_bytes, 80);
  EXPECT_EQ(back.samples[0].loop_start, 4);
  EXPECT_EQ(back.samples[0].loop_end, 30);
  EXPECT_EQ(back.samples[0].loop_mode, 1);
  ASSERT_EQ(back.zone_count, 2u);
  const ZONEDATA& r = back.zones[0];
  EXPECT_EQ(r.gens[GEN_KEY_RANGE], 36 + 256 * 84);
  EXPECT_EQ(r.gens[GEN_VEL_RANGE], 10 + 256 * 100);
  EXPECT_EQ(r.fades[0], 36);
  EXPECT_EQ(r.fades[1], 40);
  EXPECT_EQ(r.gens[GEN_ROOT_KEY], 62);
  EXPECT_EQ(r.gens[GEN_SAMPLE_MODES], 1);
  EXPECT_EQ(r.loop_start, 4);
  EXPECT_EQ(r.loop_end, 30);
  EXPECT_EQ(r.gens[GEN_COARSE_TUNE], 3);
  EXPECT_EQ(r.gens[GEN_FINE_TUNE], 25);
  EXPECT_EQ(r.gens[GEN_PAN], 250);
  EXPECT_NEAR(r.gens[GEN_ATTENUATION], 60, 0.01);
  EXPECT_EQ(r.gens[GEN_SCALE_TUNING], 0);
  EXPECT_NEAR(r.gens[GEN_VOL_ENV_DELAY], -2400, 0.5) << "the stage at silence before the attack";
  EXPECT_NEAR(r.gens[GEN_MOD_ENV_DELAY], 0, 0.5);
  EXPECT_NEAR(r.gens[GEN_MOD_ENV_ATTACK], -1200, 0.5);
  EXPECT_NEAR(r.gens[GEN_VOL_ENV_ATTACK], -1200, 0.5);
  EXPECT_NEAR(r.gens[GEN_VOL_ENV_HOLD], -2400, 0.5);
  EXPECT_NEAR(r.gens[GEN_VOL_ENV_DECAY], 0, 0.5);
  EXPECT_NEAR(r.gens[GEN_VOL_ENV_SUSTAIN], -200 * std::log10(0.5), 0.01);
  EXPECT_NEAR(r.gens[GEN_VOL_ENV_RELEASE], 1200, 0.5);
  EXPECT_NEAR(r.gens[GEN_FILTER_CUTOFF], 1200 * std::log2(2000.0) - 3638, 0.5);
  EXPECT_NEAR(r.gens[GEN_FILTER_Q], 60, 0.01);
  EXPECT_NEAR(r.gens[GEN_MOD_LFO_DELAY], -1200, 0.5);
  EXPECT_EQ(r.start_override, 10);
  ASSERT_EQ(r.dim_count, 1);
  EXPECT_EQ(std::vector<int>(r.dims[0], r.dims[0] + 9), (std::vector<int>{65, 0, 127, 0, 0, 0, 10, 120, 127}));
  EXPECT_EQ(back.zones[1].sample, 1);
  EXPECT_EQ(back.zones[1].gens[GEN_ROOT_KEY], 40);
  EXPECT_EQ(back.zones[1].gens[GEN_KEY_RANGE], 0 + 256 * 35);
  EXPECT_FALSE(back.zones[1].gen_set[GEN_PAN]);
  EXPECT_FALSE(back.zones[1].gen_set[GEN_COARSE_TUNE]);

  // The audio is what the sample source gave.
  const std::vector<uint8_t> e = read_file(back.samples[1].source_path);
  ASSERT_EQ(e.size(), 292u + 80);
  for (uint32_t f = 0; f < 40; f += 13) EXPECT_EQ(io::get_i16le(&e[292 + 2 * f]), PatternSamples::word(1, f, 0));
}

// The voice's filter envelope and LFOs reach cutoff and pitch through its
// cords, whose amounts hold one octave at most; the LFO's volume depth has
// no cord and stays behind.
TEST_F(EmxWrite, ModulationDepthsComeBackThroughTheCords) {
  b.bank.source_format = SOURCE_AKP;
  struct Row {
    int slot;
    float written, back;  // back 0: not set
  } rows[] = {{GEN_MOD_ENV_TO_FILTER, 600, 600},  {GEN_MOD_ENV_TO_FILTER, 3000, 1200},
              {GEN_MOD_ENV_TO_PITCH, -150, -150}, {GEN_MOD_LFO_TO_PITCH, 20, 20},
              {GEN_MOD_LFO_TO_FILTER, -2400, -1200}, {GEN_VIB_LFO_TO_PITCH, 50, 50},
              {GEN_MOD_LFO_TO_VOLUME, 30, 0}};
  const int n = int(std::size(rows));
  for (int i = 0; i < n; ++i) {
    ZONEDATA& z = b.zone(b.sample("S" + std::to_string(i)), 10 * i, 10 * i + 9);
    ProgramBank::set(z, rows[i].slot, rows[i].written);
  }
  write();
  ASSERT_TRUE(result.ok) << result.error;
  SF2 back;
  auto file = io::FileSource::open(result.path);
  ASSERT_TRUE(file);
  RecordingReporter quiet;
  ASSERT_TRUE(EMX::read({back, file.get(), result.path, 0, options, quiet}).ok);
  ASSERT_EQ(back.zone_count, uint32_t(n));
  const int depths[] = {GEN_MOD_ENV_TO_FILTER, GEN_MOD_ENV_TO_PITCH, GEN_MOD_LFO_TO_PITCH, GEN_MOD_LFO_TO_FILTER,
                        GEN_VIB_LFO_TO_PITCH, GEN_MOD_LFO_TO_VOLUME};
  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE(i);
    const ZONEDATA& z = back.zones[i];
    for (int slot : depths) {
      const float expected = slot == rows[i].slot ? rows[i].back : 0;
      EXPECT_EQ(z.gen_set[slot] ? z.gens[slot] : 0, expected) << "slot " << slot;
    }
  }
}

}  // namespace
}  // namespace vrlp::test
