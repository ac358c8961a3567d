// The HALION reader on programs and banks the tests build: parts and layers,
// samples shared by name, both parameter layouts, envelopes, crossfades,
// dimensions and alternates, where sample files are found, and damaged files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>

#include "formats/halion/halion.h"
#include "formats/halion/params.h"
#include "model/bank_model.h"
#include "tests/formats/halion_fixture.h"
#include "tests/support/audio_test_support.h"
#include "tests/support/fakes.h"

namespace vrlp::test {
namespace {

using namespace vrlp::formats;

// A folder dialog that answers with a folder given by the test and counts how often it was asked.
class FakeSearchUi : public SampleSearchUi {
 public:
  std::string answer;
  int asked = 0, shown = 0;
  std::string title;
  std::string choose_folder(const std::string& t) override {
    ++asked;
    title = t;
    return answer;
  }
  void show_progress(bool) override { ++shown; }
};

class HalionTest : public ::testing::Test {
 protected:
  TempDir dir;
  HostFixture host;
  FakeSearchUi ui;
  SampleSearchUi* before = nullptr;
  HALION halion;
  SF2 bank;
  FormOptions options;
  void SetUp() override { before = set_sample_search_ui(&ui); }
  void TearDown() override { set_sample_search_ui(before); }

  ReadResult read(const std::string& path, Reporter* report = nullptr) {
    auto f = io::FileSource::open(path);
    EXPECT_TRUE(f) << path;
    if (!f) return {};
    ReadInputs in{bank, f.get(), path, 0, options, report ? *report : host_reporter()};
    return halion.read(in);
  }
  ReadResult read_bytes(const std::vector<uint8_t>& bytes, const std::string& name = "prog.fxp",
                        Reporter* report = nullptr) {
    const std::string path = dir.file(name);
    write_file(path, bytes);
    return read(path, report);
  }
  std::string wav(const std::string& relative, uint16_t channels = 1, uint16_t bits = 16, size_t frames = 100) {
    const std::string path = dir.file(relative);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::vector<uint8_t> data(frames * channels * (bits / 8), 0);
    write_file(path, riff_wave({{"fmt ", fmt_body(1, channels, 22050, bits)}, {"data", data}}));
    return path;
  }
  const ZONEDATA& zone(size_t i) const { return bank.zones[i]; }
  float gen(size_t i, int g) const { return bank.zones[i].gens[g]; }
  bool has(size_t i, int g) const { return bank.zones[i].gen_set[g] != 0; }
};

std::vector<uint8_t> block(const HalionZone& z, uint32_t version) {
  return version < 4111 ? halion_fixed_block(z) : halion_list_block(z, version);
}

TEST_F(HalionTest, OnePartTwoSamplesInEachLayout) {
  for (uint32_t version : {4106u, 4111u, 4112u}) {
    SCOPED_TRACE(version);
    wav("a.wav");
    wav("b.wav", 2, 24, 50);
    HalionZone low, high;
    low.key_low = 0, low.key_high = 59, low.root = 48, low.loop_mode = 1, low.loop_start = 10, low.loop_end = 90;
    high.key_low = 60, high.key_high = 127, high.root = 72, high.loop_mode = 3, high.loop_start = 5, high.loop_end = 9;
    HalionFile f;
    f.part("Piano", version)
        .sample("C:\\Lib\\a.wav", "Low.WAV", version, block(low, version))
        .sample("C:\\Lib\\b.wav", "High.aiff", version, block(high, version))
        .harp("C:\\Lib\\prog.fxp");
    ReadResult r = read_bytes(f.bytes());
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(halion.version_code, int32_t(version));
    EXPECT_EQ(halion.saved_path, "C:\\Lib\\prog.fxp");
    ASSERT_EQ(bank.preset_count, 1u);
    ASSERT_EQ(bank.layer_count, 1u);
    ASSERT_EQ(bank.zone_count, 2u);
    ASSERT_EQ(bank.sample_count, 2u);
    EXPECT_EQ(get_text(bank.presets[1].name), "Piano");
    EXPECT_EQ(bank.presets[1].layer_list, "0000 ");
    EXPECT_EQ(get_text(bank.layers[0].name), "Piano");
    EXPECT_EQ(bank.layers[0].zone_list, "00000000 00000001 ");
    EXPECT_EQ(get_text(bank.samples[0].name), "Low");
    EXPECT_EQ(get_text(bank.samples[1].name), "High");
    EXPECT_EQ(bank.samples[1].channels, 2);
    EXPECT_EQ(bank.samples[1].bits, 24);
    EXPECT_EQ(bank.samples[1].interleaved, 1);
    EXPECT_EQ(bank.samples[1].data_bytes, 300);
    EXPECT_EQ(gen(0, GEN_KEY_RANGE), 59 * 256);
    EXPECT_EQ(gen(1, GEN_KEY_RANGE), 127 * 256 + 60);
    EXPECT_EQ(gen(1, GEN_ROOT_KEY), 72);
    EXPECT_EQ(bank.samples[0].root_key, 48);
    // Mode 1 loops; mode 3 has no loop even with points stored.
    EXPECT_EQ(gen(0, GEN_SAMPLE_MODES), 1);
    EXPECT_EQ(zone(0).loop_start, 10);
    EXPECT_EQ(zone(0).loop_end, 90);
    EXPECT_EQ(bank.samples[0].loop_mode, 1);
    EXPECT_FALSE(has(1, GEN_SAMPLE_MODES));
    EXPECT_EQ(zone(1).loop_end, 0);
    EXPECT_EQ(zone(1).play_mode, 2);
    EXPECT_EQ(bank.samples[1].loop_mode, 0);
    EXPECT_EQ(zone(0).bypass_flags[0], 1);
    EXPECT_EQ(zone(0).halion_version, int32_t(version));
    // The default filter is open: 20000 Hz.
    EXPECT_NEAR(gen(0, GEN_FILTER_CUTOFF), 1200 * std::log2(20000.0) - 3638, 0.01);
  }
}

TEST_F(HalionTest, ParametersConvert) {
  HalionZone z;
  z.fine = 0.75;                  // +50 cents
  z.pan = 0.25;                   // -250
  z.level = 0.5;                  // -6 dB
  z.octave = 4, z.semitone = 2;   // -10 semitones
  z.keytrack_off = 1;
  z.cutoff = 0.6436;              // 1000 Hz
  z.resonance = 0.5;              // 6
  z.start = 12.4, z.end = 50.6;
  z.channel = 3;
  HalionFile f;
  f.part("P", 4111, {}, {64, 1, 1, 5}).sample("x.wav", "x", 4111, halion_list_block(z, 4111));
  wav("x.wav", 1, 16, 100);
  ASSERT_TRUE(read_bytes(f.bytes()).ok);
  EXPECT_NEAR(gen(0, GEN_FINE_TUNE), 50, 1e-3);
  EXPECT_NEAR(gen(0, GEN_PAN), -250, 1e-3);
  EXPECT_NEAR(gen(0, GEN_ATTENUATION), 6 * -25.974026 * -1, 1e-2);
  EXPECT_EQ(gen(0, GEN_COARSE_TUNE), -10);
  EXPECT_EQ(gen(0, GEN_SCALE_TUNING), 0);
  EXPECT_TRUE(has(0, GEN_SCALE_TUNING));
  EXPECT_NEAR(gen(0, GEN_FILTER_CUTOFF), 1200 * std::log2(1000.0) - 3638, 0.1);
  EXPECT_NEAR(gen(0, GEN_FILTER_Q), 60, 1e-3);
  EXPECT_EQ(zone(0).start_override, 12);
  EXPECT_EQ(zone(0).end_override, 51);
  EXPECT_EQ(zone(0).end_override_set, 1);
  // Channel 3's part value 5 is above 1: no exclusive class.
  EXPECT_FALSE(has(0, GEN_EXCLUSIVE_CLASS));
}

TEST_F(HalionTest, NestedPartsBecomeLayersNamedAfterTheirAncestors) {
  HalionZone z;
  const std::vector<uint8_t> b = halion_list_block(z, 4111);
  const auto deep = halion_part_chunk("Deep", 4111, halion_sample_chunk("d.wav", "d", 4111, b));
  auto inner_children = halion_sample_chunk("i.wav", "i", 4111, b);
  inner_children.insert(inner_children.end(), deep.begin(), deep.end());
  const auto inner = halion_part_chunk("Inner", 4111, inner_children);
  auto outer_children = halion_sample_chunk("o.wav", "o", 4111, b);
  outer_children.insert(outer_children.end(), inner.begin(), inner.end());
  HalionFile f;
  f.part("Outer", 4111, outer_children);
  ReadResult r = read_bytes(f.bytes());
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(bank.layer_count, 3u);
  EXPECT_EQ(get_text(bank.layers[0].name), "Outer");
  EXPECT_EQ(get_text(bank.layers[1].name), "Inner");
  EXPECT_EQ(get_text(bank.layers[2].name), "Inner, Deep");
  EXPECT_EQ(bank.layers[0].zone_list, "00000000 ");
  EXPECT_EQ(bank.layers[1].zone_list, "00000001 ");
  EXPECT_EQ(bank.layers[2].zone_list, "00000002 ");
}

TEST_F(HalionTest, SamplesSharedByPathAndExtendedHeaderNames) {
  HalionZone z;
  const auto b = halion_list_block(z, 4111);
  HalionFile f;
  f.part("P", 4111).sample("same.wav", "one", 4111, b).sample("same.wav", "two", 4111, b)
      .sample("ext.wav", "three", 4111, b, true).harp("", true);
  ASSERT_TRUE(read_bytes(f.bytes()).ok);
  EXPECT_EQ(bank.sample_count, 2u);
  EXPECT_EQ(zone(0).sample, 0);
  EXPECT_EQ(zone(1).sample, 0);
  EXPECT_EQ(zone(2).sample, 1);
  EXPECT_EQ(get_text(bank.samples[1].name), "NOT FOUND [ext.wav]");
  EXPECT_EQ(halion.saved_path, "");
}

TEST_F(HalionTest, BankRegroupsTopLevelPartsIntoPrograms) {
  HalionZone z;
  const auto b = halion_list_block(z, 4111);
  std::vector<uint8_t> chunks;
  for (const char* name : {"First", "Second"}) {
    auto part = halion_part_chunk(name, 4111, halion_sample_chunk(std::string(name) + ".wav", name, 4111, b));
    chunks.insert(chunks.end(), part.begin(), part.end());
  }
  ReadResult r = read_bytes(halion_bank(chunks), "bank.fxb");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(halion.file_type, "FBCh");
  ASSERT_EQ(bank.preset_count, 2u);
  EXPECT_EQ(get_text(bank.presets[1].name), "First");
  EXPECT_EQ(get_text(bank.presets[2].name), "Second");
  EXPECT_EQ(bank.presets[1].program, 0);
  EXPECT_EQ(bank.presets[2].program, 1);
  EXPECT_EQ(bank.presets[2].layer_list, "0001 ");
  // A bank too short to reach its programs says so and keeps the bank.
  bank.preset_count = 7;
  const std::vector<uint8_t> empty_bank = halion_bank({});
  EXPECT_NE(read_bytes(std::vector<uint8_t>(empty_bank.begin(), empty_bank.begin() + 200), "short.fxb")
                .error.find("before its programs"),
            std::string::npos);
  EXPECT_EQ(bank.preset_count, 7u);
}

// Envelopes: the two examples of the format's description.
TEST(HalionEnvelope, FourPointExamples) {
  struct Case {
    std::vector<double> levels;
    double attack, hold, decay, sustain, release;
    bool has_hold;
  } cases[] = {
      {{0, 1.0, 0.5, 0}, 1200 * std::log2(0.1), 0, 1200 * std::log2(0.2), -200 * std::log10(0.5), -1200, false},
      {{0, 1.0, 1.0, 0}, 1200 * std::log2(0.1), 0, 1200 * std::log2(0.2), 0, -1200, false},
  };
  for (const Case& c : cases) {
    HalionEnvelope e;
    e.steps = {0.01, 0.02, 0.05, 0};
    e.levels = c.levels;
    e.sustain = 2;
    ZONEDATA z;
    z.reset();
    convert_halion_envelope(e, true, GEN_VOL_ENV_DELAY, z);
    EXPECT_NEAR(z.gens[GEN_VOL_ENV_ATTACK], c.attack, 0.1);
    EXPECT_EQ(z.gen_set[GEN_VOL_ENV_HOLD], c.has_hold);
    EXPECT_NEAR(z.gens[GEN_VOL_ENV_DECAY], c.decay, 0.1);
    EXPECT_NEAR(z.gens[GEN_VOL_ENV_SUSTAIN], c.sustain, 0.1);
    EXPECT_NEAR(z.gens[GEN_VOL_ENV_RELEASE], c.release, 0.1);
    EXPECT_FALSE(z.gen_set[GEN_VOL_ENV_DELAY]);
  }
  // Two silent points first: the time between them is a delay; the rise to
  // the sustain point right after it counts as decay, as the peak search
  // looks only at the points before the sustain point.
  HalionEnvelope e;
  e.steps = {0.05, 0.01, 0};
  e.levels = {0, 0, 1};
  e.sustain = 2;
  ZONEDATA z;
  z.reset();
  convert_halion_envelope(e, false, GEN_MOD_ENV_DELAY, z);
  EXPECT_NEAR(z.gens[GEN_MOD_ENV_DELAY], 1200 * std::log2(0.5), 0.1);
  EXPECT_FALSE(z.gen_set[GEN_MOD_ENV_ATTACK]);
  EXPECT_NEAR(z.gens[GEN_MOD_ENV_DECAY], 1200 * std::log2(0.1), 0.1);
  EXPECT_EQ(z.gens[GEN_MOD_ENV_SUSTAIN], 0);
}

TEST_F(HalionTest, EnvelopesReachTheZoneUnlessSwitchedOff) {
  HalionZone z;
  z.amp_env = {{0.01, 0.02, 0.05, 0}, {0, 1.0, 0.5, 0}, 2, 0};
  z.mod_env = {{0.01, 0.02, 0.05, 0}, {0, 1.0, 0.5, 0}, 2, 1};
  HalionFile f;
  f.part("P", 4106).sample("x.wav", "x", 4106, halion_fixed_block(z));
  ASSERT_TRUE(read_bytes(f.bytes()).ok);
  EXPECT_NEAR(gen(0, GEN_VOL_ENV_SUSTAIN), -200 * std::log10(0.5), 0.1);
  EXPECT_FALSE(has(0, GEN_MOD_ENV_SUSTAIN));
  EXPECT_EQ(zone(0).bypass_flags[2], 1);
}

TEST_F(HalionTest, CrossfadePairs) {
  HalionZone a, b, c;
  a.key_low = 0, a.key_high = 64, a.crossfade[0] = 0, a.crossfade[1] = 1;
  b.key_low = 60, b.key_high = 127, b.crossfade[0] = 0, b.crossfade[1] = 1;
  c.key_low = 0, c.key_high = 127, c.vel_low = 0, c.vel_high = 80, c.crossfade[2] = 0, c.crossfade[3] = 1;
  HalionFile f;
  f.part("P", 4111)
      .sample("a.wav", "a", 4111, halion_list_block(a, 4111))
      .sample("b.wav", "b", 4111, halion_list_block(b, 4111));
  ASSERT_TRUE(read_bytes(f.bytes()).ok);
  const uint8_t* fa = zone(0).fades;
  const uint8_t* fb = zone(1).fades;
  EXPECT_EQ(std::vector<int>(fa, fa + 8), (std::vector<int>{0, 0, 60, 64, 0, 0, 127, 127}));
  EXPECT_EQ(std::vector<int>(fb, fb + 8), (std::vector<int>{60, 64, 127, 127, 0, 0, 127, 127}));
  // Velocity crossfading between a zone of 0..80 and one of 0..127 on the same keys.
  HalionZone d;
  d.key_low = 0, d.key_high = 127, d.vel_low = 40, d.vel_high = 127;
  HalionFile g;
  g.part("P", 4111)
      .sample("c.wav", "c", 4111, halion_list_block(c, 4111))
      .sample("d.wav", "d", 4111, halion_list_block(d, 4111));
  ASSERT_TRUE(read_bytes(g.bytes()).ok);
  EXPECT_EQ(zone(0).fades[6], 40);
  EXPECT_EQ(zone(0).fades[7], 80);
  EXPECT_EQ(zone(1).fades[4], 40);
  EXPECT_EQ(zone(1).fades[5], 80);
}

// Builds the parameter-list block that follows the chunks of a HALION 3 program.
std::vector<uint8_t> alternates_block(uint16_t mode, const std::vector<uint16_t>& values) {
  std::vector<uint8_t> b(96, 0);
  b[67] = 1;
  io::put_u16be(&b[76], 1);
  io::put_u16be(&b[82], mode);
  io::put_u16be(&b[94], uint16_t(values.size()));
  for (size_t i = 0; i < values.size(); ++i) {
    const std::string name = "alt" + std::to_string(i);
    b.insert(b.end(), {0, 0, 0, uint8_t(name.size())});
    b.insert(b.end(), name.begin(), name.end());
    b.insert(b.end(), {uint8_t(values[i] >> 8), uint8_t(values[i])});
  }
  b.resize(b.size() + 8, 0);
  return b;
}

TEST_F(HalionTest, TriggersKeySwitchesAndAlternates) {
  struct Case {
    uint16_t mode;
    int id, low, high, flag;
  } cases[] = {{0, DIM_ROUND_ROBIN, 64, 95, 2}, {1, DIM_ROUND_ROBIN, 32, 63, 1}, {2, DIM_RANDOM, 64, 95, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    HalionZone z;
    z.trigger_mode = 2;
    z.cond_kind[0] = 7;  // controller condition 3
    z.controller[2] = 122;
    z.cond_low[2] = 24 / 127.f, z.cond_high[2] = 26 / 127.f;
    z.cond_kind[1] = 4;
    z.cond_value[1] = 9;
    HalionFile f;
    f.part("P", 4114).sample("x.wav", "x", 4114, halion_list_block(z, 4114)).raw(alternates_block(c.mode, {10, 20, 25, 30}));
    ReadResult r = read_bytes(f.bytes());
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(halion.alternates.count, 4);
    ASSERT_EQ(zone(0).dim_count, 3);
    const uint8_t* d = zone(0).dims[0];
    EXPECT_EQ(std::vector<int>(d, d + 4), (std::vector<int>{DIM_RELEASE_TRIGGER, 64, 127, 1}));
    d = zone(0).dims[1];
    EXPECT_EQ(std::vector<int>(d, d + 4), (std::vector<int>{c.id, c.low, c.high, c.flag}));
    d = zone(0).dims[2];
    EXPECT_EQ(std::vector<int>(d, d + 5), (std::vector<int>{64, 0, 0, 0, 9}));
    EXPECT_EQ(bank.presets[1].has_keyswitch, 1);
    EXPECT_EQ(bank.presets[1].keyswitch_low, 24);
    EXPECT_EQ(bank.presets[1].keyswitch_high, 26);
  }
}

// Where the samples are looked for, in the order of the candidates.
TEST_F(HalionTest, SampleCandidates) {
  struct Case {
    const char* stored;     // as the program names it
    const char* saved;      // where the program was saved ("" none)
    const char* program;    // where the program lies now, under the test folder
    const char* sample;     // where the sample lies now
  } cases[] = {
      {"E:\\Lib\\Sub\\Kick.WAV", "", "p1/prog.fxp", "p1/Lib/sub/kick.wav"},           // own path, drive dropped, case ignored
      {"E:\\Gone\\snare.wav", "", "p2/prog.fxp", "p2/snare.wav"},                     // A: beside the program
      {"X:\\Old\\Samples\\hat.wav", "X:\\Old\\prog.fxp", "p3/prog.fxp", "p3/Samples/hat.wav"},  // B
      {"X:\\Deep\\Old\\tom.wav", "", "p4/prog.fxp", "p4/Old/tom.wav"},                // C
      {"X:\\Deep\\Old\\ride.wav", "", "p5/progs/prog.fxp", "p5/Old/ride.wav"},         // D
  };
  HalionZone z;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    const std::string sample = wav(c.sample);
    HalionFile f;
    f.part("P", 4111).sample(c.stored, "s", 4111, halion_list_block(z, 4111));
    if (*c.saved) f.harp(c.saved);
    std::filesystem::create_directories(std::filesystem::path(dir.file(c.program)).parent_path());
    ASSERT_TRUE(read_bytes(f.bytes(), c.program).ok);
    EXPECT_EQ(std::filesystem::weakly_canonical(bank.samples[0].source_path),
              std::filesystem::weakly_canonical(sample));
    EXPECT_EQ(bank.samples[0].rate, 22050);
  }
  EXPECT_EQ(ui.asked, 0);
}

TEST_F(HalionTest, FolderSearchDialogAndMemory) {
  // The sample lies two folders down in a tree the user picks; a hidden
  // folder holding a file of the same name is never searched.
  wav("lib/.hidden/lost.wav");
  const std::string real = wav("lib/a/b/lost.wav");
  HalionZone z;
  HalionFile f;
  f.part("P", 4111).sample("Z:\\nowhere\\lost.wav", "lost", 4111, halion_list_block(z, 4111));
  std::filesystem::create_directories(dir.file("prog"));
  ui.answer = dir.file("lib");
  ASSERT_TRUE(read_bytes(f.bytes(), "prog/p.fxp").ok);
  EXPECT_EQ(ui.asked, 1);
  EXPECT_EQ(ui.title, "Please select folder with Halion samples for\r\np.fxp");
  EXPECT_EQ(bank.samples[0].source_path, real);
  // The picked folder is remembered with its slash, and so is the one where the sample was.
  ASSERT_EQ(halion.sample_folders.count(), 2u);
  EXPECT_EQ(halion.sample_folders.entries()[0].folder, dir.file("lib") + "/");
  EXPECT_EQ(halion.sample_folders.entries()[1].folder, dir.file("lib/a/b") + "/");
  // The next read of the same program finds it quietly.
  ASSERT_TRUE(read(dir.file("prog/p.fxp")).ok);
  EXPECT_EQ(ui.asked, 1);
  EXPECT_EQ(bank.samples[0].source_path, real);
  // Cancelling leaves the sample missing.
  halion.sample_folders.clear();
  ui.answer.clear();
  ASSERT_TRUE(read(dir.file("prog/p.fxp")).ok);
  EXPECT_EQ(ui.asked, 2);
  EXPECT_EQ(get_text(bank.samples[0].name), "NOT FOUND [Z:\\nowhere\\lost.wav]");
  EXPECT_EQ(halion.folder_dialog_open, 0);
}

TEST(SampleFolderSearch, BreadthFirstSkippingHiddenLoopsAndSpecialFiles) {
  TempDir dir;
  const auto touch = [&](const std::string& rel) {
    std::filesystem::create_directories(std::filesystem::path(dir.file(rel)).parent_path());
    write_file(dir.file(rel), {0});
  };
  touch("root/deep/er/x.wav");
  touch("root/near/X.WAV");
  touch("root/.h/y.wav");
  touch("root/near/.y.wav");
  ASSERT_EQ(::mkfifo(dir.file("root/z.wav").c_str(), 0600), 0);
  ASSERT_EQ(::symlink(dir.file("root").c_str(), dir.file("root/deep/loop").c_str()), 0);
  SampleLookup x{false, "", "x.wav"}, x2{false, "", "x.wav"}, y{false, "", "y.wav"}, fifo{false, "", "z.wav"};
  std::vector<SampleLookup*> entries{&x, &x2, &y, &fifo};
  SampleFolderTable table(4);
  EXPECT_EQ(search_sample_folder(dir.file("root"), entries, table, "p", {}), 2);
  // Breadth first: the file one level down wins; one file resolves both entries.
  EXPECT_EQ(x.path, dir.file("root/near/X.WAV"));
  EXPECT_EQ(x2.path, x.path);
  EXPECT_FALSE(y.found);
  EXPECT_FALSE(fifo.found);
  ASSERT_EQ(table.count(), 1u);
  // The same pair twice is one entry; a full table takes no more.
  table.remember("p", dir.file("root/near"));
  EXPECT_EQ(table.count(), 1u);
  for (int i = 0; i < 10; ++i) table.remember("p", "/f" + std::to_string(i));
  EXPECT_EQ(table.count(), 4u);
}

TEST_F(HalionTest, SampleHeadersWithoutChannelsOrBitsDivideByNothing) {
  for (uint16_t bits : {0, 16}) {
    const std::string path = dir.file("odd.wav");
    write_file(path, riff_wave({{"fmt ", fmt_body(1, bits ? 0 : 1, 22050, bits)}, {"data", std::vector<uint8_t>(64)}}));
    HalionZone z;
    z.end = 3;
    HalionFile f;
    f.part("P", 4111).sample("odd.wav", "odd", 4111, halion_list_block(z, 4111));
    ASSERT_TRUE(read_bytes(f.bytes()).ok);
    EXPECT_EQ(zone(0).end_override_set, 1);
  }
}

// Damaged files: a message naming what is broken, and the bank as it was.
TEST_F(HalionTest, HostileFilesAreRefusedWithAReason) {
  HalionZone many;
  many.amp_env.steps.assign(40, 0.01);
  many.amp_env.levels.assign(40, 0.5);
  HalionZone past;
  past.amp_env = {{0.01, 0.01}, {1, 0}, 5, 0};
  HalionZone lists;
  lists.l3_count = 0x10000000;
  struct Case {
    std::vector<uint8_t> bytes;
    const char* reason;
  } cases[] = {
      {HalionFile().part("P", 4111).sample("x.wav", "x", 4111, halion_list_block(many, 4111)).bytes(), "40 points"},
      {HalionFile().part("P", 4106).sample("x.wav", "x", 4106, halion_fixed_block(past)).bytes(), "sustain point"},
      {HalionFile().part("P", 4111).sample("x.wav", "x", 4111, halion_list_block(lists, 4111)).bytes(), "past the end"},
      {HalionFile().part("P", 4114).sample("x.wav", "x", 4114, halion_list_block({}, 4114))
           .raw(alternates_block(0, std::vector<uint16_t>(300, 1))).bytes(), "300 entries"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    bank.preset_count = 9;
    ReadResult r = read_bytes(c.bytes);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find(c.reason), std::string::npos) << r.error;
    EXPECT_EQ(bank.preset_count, 9u);
  }
  // Parts nested thousands deep: a thousand parts one after the other, the
  // size of each covering the parts after it (built so, not by copying the
  // whole nest once a level).
  const std::vector<uint8_t> level = halion_part_chunk("p", 4111);
  std::vector<uint8_t> nested;
  nested.reserve(level.size() * 1000);
  for (size_t i = 0; i < 1000; ++i) {
    const size_t at = nested.size();
    nested.insert(nested.end(), level.begin(), level.end());
    io::put_u32be(&nested[at + 4], uint32_t(2040 + (999 - i) * level.size()));
  }
  ReadResult r = read_bytes(HalionFile().raw(nested).bytes());
  EXPECT_NE(r.error.find("nested deeper"), std::string::npos);
  // Not a HALION chunk at byte 8: refused without a reason.
  std::vector<uint8_t> other = HalionFile().bytes();
  std::memcpy(&other[8], "XXXX", 4);
  r = read_bytes(other);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "");
  // Every cut of a valid program: refused with a reason, or read with one
  // line telling what the end of the file took; never a silent part of it.
  // (Its sample file is there: a missing one is told too.)
  wav("x.wav");
  HalionZone z;
  z.amp_env = {{0.01, 0.02, 0}, {0, 1, 0}, 1, 0};
  const auto full = HalionFile().part("P", 4112).sample("x.wav", "x", 4112, halion_list_block(z, 4112)).harp("h").bytes();
  std::vector<size_t> cuts;
  for (size_t n = 12; n < full.size(); n += 13) cuts.push_back(n);
  cuts.push_back(full.size());
  for (size_t n : cuts) {
    SCOPED_TRACE(n);
    bank.preset_count = 9;
    RecordingReporter said;
    r = read_bytes(std::vector<uint8_t>(full.begin(), full.begin() + long(n)), "prog.fxp", &said);
    if (!r.ok) {
      EXPECT_NE(r.error, "");
      EXPECT_EQ(bank.preset_count, 9u);
    } else if (n == full.size()) {
      EXPECT_EQ(bank.zone_count, 1u);
      EXPECT_FALSE(said.said("could not be read"));
    } else {
      EXPECT_EQ(bank.zone_count, 1u);
      ASSERT_EQ(said.lines.size(), 1u);
      EXPECT_NE(said.lines[0].find("1 part of the bank could not be read (the first: the file ends inside"),
                std::string::npos) << said.lines[0];
    }
  }
  // Cut to its header only: nothing in it, and that is a failure, not an empty program.
  r = read_bytes(std::vector<uint8_t>(full.begin(), full.begin() + 60));
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("holds no sample: the file is"), std::string::npos) << r.error;
  // Cut inside a sample's path: the path never ends, and the file says so
  // instead of reading what follows as envelope points.
  const std::string path = "Samples\\long enough to cut.wav";
  const auto named = HalionFile().part("P", 4112).sample(path, "x", 4112, halion_list_block(z, 4112)).bytes();
  const auto at = std::search(named.begin(), named.end(), path.begin(), path.end());
  ASSERT_NE(at, named.end());
  r = read_bytes(std::vector<uint8_t>(named.begin(), at + 10));
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("has a path or name without an end: the file is damaged."), std::string::npos) << r.error;
}

}  // namespace
}  // namespace vrlp::test
