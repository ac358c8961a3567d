// Wusikstation and DASH files read into the bank model: the blank bank and
// the value maps against the format's tables, sample sets (names, loops,
// stereo blocks, damaged heads), and banks and presets with their sounds
// (lookup, "Init" programs, slot values, paths that try to leave their folders).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "app/form_state.h"
#include "formats/wiring.h"
#include "formats/wusik/wusik.h"
#include "model/bank_document.h"
#include "model/bank_model.h"
#include "model/io/byte_source.h"
#include "tests/formats/own_bank.h"
#include "tests/formats/wusik_fixture.h"
#include "tests/support/sf2_fixture.h"

namespace {
using namespace vrlp::test;

TEST(WusikTables, BlankBankFollowsTheParameterTable) {
  const std::vector<uint8_t>& b = WUSIK::blank_bank();
  ASSERT_EQ(b.size(), 969216u);
  const struct {
    int k;
    const char* name;
    int32_t kind;
    float value;
  } descriptors[] = {
      {0, "O1Fine  ", 1, 0.5f},     {3, "O1Pan   ", 1, 0.5f},     {4, "O1Volume", 1, 1.0f},
      {14, "O1EnvRel", 1, 0.1f},    {19, "O1VelZnH", 1, 1.0f},    {25, "O1F1On  ", 1, 0.0f},
      {62, "        ", 1, 0.0f},    {91, "O2F1Freq", 1, 0.0f},    {310, "W1Speed ", 1, 0.5f},
      {373, "W2Speed ", 1, 0.4f},   {311, "W1Lenght", 257, 0.0f}, {375, "W2Loop  ", 257, 10.0f},
      {313, "W1Sync  ", 1, 1.0f},   {377, "        ", 1, 0.0f},   {378, "M Pan   ", 1, 0.5f},
      {379, "M Volume", 1, 1.0f},   {382, "O1On_Off", 1, 1.0f},   {387, "W2On_Off", 1, 0.0f},
      {388, "M F Mode", 1, 0.0f},   {423, "M EQ4Bst", 1, 0.0f},   {427, "M O1Pan ", 1, 0.0f},
      {428, "M O1Volm", 1, 0.0f},   {465, "M W2FX 2", 1, 0.0f},   {468, "ModEnv1S", 1, 1.0f},
      {470, "ModEnv1V", 1, 0.5f},   {471, "ModEv1KV", 1, 0.5f},   {521, "ModEv8KS", 1, 0.5f},
      {537, "ModLFO8S", 1, 0.0f},   {574, "ModMax01", 1, 1.0f},   {610, "ModAmt01", 1, 0.5f},
      {646, "ModSrc01", 257, 0.0f}, {717, "ModDst36", 257, 0.0f}, {718, "VolType ", 65792, 1.0f},
      {720, "MainOnOf", 1, 0.0f},   {724, "Mix Out ", 65792, 0.0f}, {725, "W1SqEdA1", 257, 0.0f},
      {748, "W2SqEdC4", 257, 0.0f}, {749, "FX1     ", 257, 0.0f}, {750, "FX1 Prst", 257, 0.0f},
      {765, "FX1Par15", 257, 0.0f}, {782, "FX2Par15", 257, 0.0f}, {783, "X Pad   ", 1, 0.5f},
      {785, "XY Mixer", 1, 1.0f},   {786, "Resrv 04", 257, 0.0f}, {798, "Resrv 16", 257, 0.0f},
      {799, "Bank Ver", 257, 0.0f},
  };
  for (const auto& d : descriptors) {
    SCOPED_TRACE(d.k);
    const size_t at = 48 * size_t(d.k);
    EXPECT_EQ(geti32(b, at), d.kind);
    EXPECT_EQ(getf(b, at + 4), d.value);
    EXPECT_EQ(getf(b, at + 8), 0.0f);
    EXPECT_EQ(geti32(b, at + 12), 127);
    EXPECT_EQ(get32(b, at + 16) | get32(b, at + 20), 0u);
    EXPECT_EQ(std::string(b.begin() + ptrdiff_t(at + 24), b.begin() + ptrdiff_t(at + 32)), d.name);
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + ptrdiff_t(at + 32), b.begin() + ptrdiff_t(at + 48)), std::vector<uint8_t>(16, 0));
  }
  // Every program is the same "Init" program, which differs from the defaults in places.
  const struct {
    int k;
    float value;
  } values[] = {{0, 0.5f},   {382, 1.0f}, {383, 0.0f}, {424, 0.5f}, {426, 0.0f},  {427, 0.5f}, {428, 1.0f},
                {465, 0.0f}, {720, 1.0f}, {721, 0.0f}, {751, 0.31f}, {752, 0.545f}, {753, 0.815f}, {757, 0.5f},
                {760, 1.0f}, {785, 0.0f}, {784, 0.5f}};
  for (size_t p : {size_t(0), size_t(95)}) {
    const size_t block = 38400 + 9696 * p;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[block])), "Init");
    for (const auto& v : values) EXPECT_EQ(getf(b, block + 24 + 4 * size_t(v.k)), v.value) << p << " " << v.k;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[block + 3224])), "Pure Sine");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[block + 3224 + 25 * 67])), "Silence");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[block + 4924 + 25 * 67])), "Waveforms");
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + ptrdiff_t(block + 6624), b.begin() + ptrdiff_t(block + 9696)),
              std::vector<uint8_t>(3072, 0));
  }
}

TEST(WusikTables, ValueMaps) {
  EXPECT_DOUBLE_EQ(WUSIK::fader_to_db(0.5039), -11.74);
  EXPECT_DOUBLE_EQ(WUSIK::fader_to_db(1.5), 0.0);
  EXPECT_DOUBLE_EQ(WUSIK::fader_to_db(-1.0), -96.0);
  EXPECT_NEAR(WUSIK::fader_to_db((0.8818 + 1.0) / 2), -1.08, 1e-9);
  EXPECT_DOUBLE_EQ(WUSIK::db_to_fader(-11.74), 0.5039);
  EXPECT_DOUBLE_EQ(WUSIK::db_to_fader(-200.0), 0.0);
  EXPECT_DOUBLE_EQ(WUSIK::db_to_fader(6.0), 1.0);

  // Envelope times interpolate in 2^seconds; values back in seconds.
  EXPECT_EQ(WUSIK::seconds_to_env_value(0.001), 0.0);
  EXPECT_NEAR(WUSIK::seconds_to_env_value(0.4637), 48.0 / 127.0, 1e-9);
  EXPECT_EQ(WUSIK::seconds_to_env_value(30.0), 1.0);
  const double a = std::exp2(0.822), b = std::exp2(1.2903);
  EXPECT_NEAR(WUSIK::seconds_to_env_value(1.0), (56.0 + (2.0 - a) / (b - a) * 8.0) / 127.0, 1e-9);
  EXPECT_NEAR(WUSIK::env_value_to_seconds(48.0 / 127.0), 0.4637, 1e-9);
  EXPECT_NEAR(WUSIK::env_value_to_seconds(60.0 / 127.0), (0.822 + 1.2903) / 2, 1e-9);
  EXPECT_EQ(WUSIK::env_value_to_seconds(0.0), 0.0);
  EXPECT_EQ(WUSIK::env_value_to_seconds(1.0), 20.0);

  EXPECT_NEAR(WUSIK::cutoff_to_value(1200.0), 40.0 / 127.0, 1e-9);
  EXPECT_NEAR(WUSIK::cutoff_to_value(1351.0), 42.5 / 127.0, 1e-9);
  EXPECT_EQ(WUSIK::cutoff_to_value(50.0), 0.0);
  EXPECT_EQ(WUSIK::cutoff_to_value(20000.0), 1.0);
  EXPECT_NEAR(WUSIK::value_to_cutoff(40.0 / 127.0), 1200.0, 1e-9);
  EXPECT_EQ(WUSIK::value_to_cutoff(0.0), 60.0);
  EXPECT_EQ(WUSIK::value_to_cutoff(1.0), 11051.0);

  EXPECT_EQ(WUSIK::round_rate(44100.5), 44101);
  EXPECT_EQ(WUSIK::round_rate(-2.5), -3);
  EXPECT_EQ(WUSIK::round_rate(0.00005), 0);
  EXPECT_EQ(WUSIK::round_rate(2e9), 999999999);
  EXPECT_EQ(WUSIK::notice(false).size(), 158u);
  EXPECT_EQ(WUSIK::notice(true).size(), 166u);
}

std::vector<float> floats(std::initializer_list<float> v) { return std::vector<float>(v); }

// Three chunks: a looped mono one, one whose loop start is negative, and a stereo one.
std::vector<WsChunk> three_chunks() {
  WsChunk a;
  a.values = floats({0.25f, -0.5f, 0.75f, 0.0f});
  a.key_low = 0, a.key_high = 59, a.vel_low = 10, a.vel_high = 100;
  a.loop_start = 1, a.loop_end = 999, a.root = 48, a.rate = 22050;
  WsChunk b;
  b.values = floats({0.1f, 0.2f});
  b.key_low = 60, b.loop_start = -5, b.loop_end = 7;
  WsChunk c;
  c.values = floats({0.1f, 0.2f, 0.3f, 0.4f, -0.1f, -0.2f, -0.3f, -0.4f});
  c.channels = 2, c.key_low = 61, c.root = 72;
  return {a, b, c};
}

std::vector<float> fetched_floats(SF2& model, TForm1State& form, uint16_t index, bool right = false) {
  vrlp::formats::ModelSamples samples(model, form);
  SAMPLEBUFFERS b;
  samples.fetch(index, 2, 0, b);
  EXPECT_EQ(b.bits, BITS_FLOAT32);
  const std::vector<uint8_t>& d = right ? b.right : b.left;
  std::vector<float> out;
  for (uint32_t i = 0; i + 3 < (right ? b.right_bytes : b.left_bytes); i += 4) out.push_back(getf(d, i));
  return out;
}

TEST(WusikReader, SampleSetBecomesOnePreset) {
  HostFixture host;
  vrlp::BankDocument doc;
  SF2& model = doc.bank();
  TempDir dir;
  TForm1State form;
  ASSERT_TRUE(write_file(dir.file("Strings.WusikSND"), ws_build(three_chunks())));
  std::string error;
  ASSERT_TRUE(load_into(doc, form, dir.file("Strings.WusikSND"), &error)) << error;
  EXPECT_EQ(model.source_format, SOURCE_WUSIK);
  ASSERT_EQ(model.preset_count, 1u);
  EXPECT_STREQ(model.presets[1].name, "Strings");
  ASSERT_EQ(model.layer_count, 1u);
  EXPECT_STREQ(model.layers[0].name, "Strings");
  EXPECT_EQ(model.layers[0].gens[GEN_KEY_RANGE], 0x7F00);
  ASSERT_EQ(model.zone_count, 3u);
  ASSERT_EQ(model.sample_count, 3u);
  EXPECT_STREQ(model.samples[0].name, "Strings.1");
  EXPECT_STREQ(model.samples[2].name, "Strings.3");

  const ZONEDATA& z0 = model.zones[0];
  EXPECT_EQ(z0.gens[GEN_KEY_RANGE], 0 + 256 * 59);
  EXPECT_EQ(z0.gens[GEN_VEL_RANGE], 10 + 256 * 100);
  EXPECT_EQ(z0.gens[GEN_ROOT_KEY], 48);
  EXPECT_EQ(z0.gens[GEN_SAMPLE_MODES], 1);
  // The stored loop end (999) is the last frame inside the loop; it lies
  // past the chunk's four frames, which end it.
  EXPECT_EQ(z0.loop_start, 1);
  EXPECT_EQ(z0.loop_end, 4);
  EXPECT_EQ(model.samples[0].loop_end, 4);
  EXPECT_EQ(doc.extras().loops_moved, std::vector<std::string>{"Strings.1"});
  EXPECT_EQ(model.samples[0].rate, 22050.0f);
  EXPECT_EQ(model.samples[0].encoding, 3);
  EXPECT_EQ(model.samples[0].bits, 32);
  // A negative loop start: no loop, from frame 0.
  EXPECT_EQ(model.samples[1].loop_mode, 0);
  EXPECT_EQ(model.samples[1].loop_start, 0);
  EXPECT_EQ(model.zones[1].loop_start, 0);
  EXPECT_FALSE(model.zones[1].gen_set[GEN_SAMPLE_MODES]);
  // The stereo chunk's two blocks come back as two channels.
  EXPECT_EQ(model.samples[2].channels, 2);
  EXPECT_EQ(model.samples[2].interleaved, 1);
  EXPECT_EQ(fetched_floats(model, form, 0), floats({0.25f, -0.5f, 0.75f, 0.0f}));
  EXPECT_EQ(fetched_floats(model, form, 2), floats({0.1f, 0.2f, 0.3f, 0.4f}));
  EXPECT_EQ(fetched_floats(model, form, 2, true), floats({-0.1f, -0.2f, -0.3f, -0.4f}));

  // The label says V4 when a stereo chunk was met; a single chunk takes the file's name.
  vrlp::io::MemorySource mem(ws_build(three_chunks()));
  FormOptions options;
  vrlp::Reporter report;
  SF2 bank;
  EXPECT_EQ(WUSIK::read({bank, &mem, "/x/Strings.WusikSND", 0, options, report}).label, "WusikSND V4");
  vrlp::io::MemorySource one(ws_build({three_chunks()[0]}));
  ASSERT_TRUE(WUSIK::read({bank, &one, "/x/Solo.WusikSND", 0, options, report}).ok);
  EXPECT_STREQ(bank.samples[0].name, "Solo");

  // A DASH set is read the same way under its own source code.
  ASSERT_TRUE(write_file(dir.file("Pad.DASHsnd"), ws_build(three_chunks(), -1, "DASH Signature")));
  ASSERT_TRUE(load_into(doc, form, dir.file("Pad.DASHsnd"), &error)) << error;
  EXPECT_EQ(model.source_format, SOURCE_DASHSND);
  EXPECT_EQ(fetched_floats(model, form, 2, true), floats({-0.1f, -0.2f, -0.3f, -0.4f}));
}

// A damaged set keeps what it holds and says in one line what it lost; with
// nothing left it is refused.
TEST(WusikReader, DamagedSampleSets) {
  FormOptions options;
  RecordingReporter report;
  SF2 bank;
  auto read = [&](std::vector<uint8_t> bytes) {
    report.lines.clear();
    vrlp::io::MemorySource mem(std::move(bytes));
    return WUSIK::read({bank, &mem, "/x/Bad.WusikSND", 0, options, report});
  };
  auto said = [&](const std::string& what) {
    return report.lines.size() == 1 && report.lines[0].find(what) != std::string::npos;
  };
  // A count far beyond what the file holds: only the chunks there are read.
  auto r = read(ws_build({three_chunks()[0]}, 1000000000));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(bank.sample_count, 1u);
  EXPECT_TRUE(said("/x/Bad.WusikSND: 999999999 parts of the bank could not be read (the first: the head announces "
                   "1000000000 samples, the file holds 1)."));
  // A chunk cut short keeps what its file holds; the next header is never reached.
  std::vector<uint8_t> cut = ws_build(three_chunks());
  cut.resize(204 + 44 + 8);
  ASSERT_TRUE(read(cut).ok);
  EXPECT_EQ(bank.sample_count, 1u);
  EXPECT_EQ(bank.samples[0].data_bytes, 8);
  EXPECT_TRUE(said("3 parts of the bank could not be read (the first: the file ends inside the audio of sample 1)."));
  // A wrong id stops the reading there.
  std::vector<uint8_t> wrong = ws_build(three_chunks());
  std::memcpy(&wrong[204 + 44 + 16], "xxxx", 4);
  ASSERT_TRUE(read(wrong).ok);
  EXPECT_EQ(bank.sample_count, 1u);
  EXPECT_TRUE(said("2 parts of the bank could not be read (the first: the chunk header of sample 2 is damaged)."));
  // The whole set says nothing.
  ASSERT_TRUE(read(ws_build(three_chunks())).ok);
  EXPECT_EQ(bank.sample_count, 3u);
  EXPECT_TRUE(report.lines.empty());
  // Cut inside its first chunk header: nothing to read, and the bank is kept.
  std::vector<uint8_t> headless = ws_build(three_chunks());
  headless.resize(204 + 20);
  r = read(headless);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "The sample set holds no sample that can be read: the head announces 3 samples, the file holds 0.");
  EXPECT_EQ(bank.sample_count, 3u);
  // A head cut short is no sample set.
  r = read(std::vector<uint8_t>(100, 0));
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("204-byte head"), std::string::npos);
}

}  // namespace

namespace {

// The fuzz target's seeds (a tag byte for the kind, then the file) are valid files: each reads.
TEST(WusikReader, FuzzSeedsRead) {
  HostFixture host;
  const std::filesystem::path corpus = std::filesystem::path(VRLP_SOURCE_DIR) / "fuzz/corpus/wusik";
  const char* names[3] = {"/x/in.WusikSND", "/x/in.bnk", "/x/in.wusikprst"};
  FormOptions options;
  vrlp::Reporter report;
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(corpus)) {
    const std::vector<uint8_t> bytes = read_file(e.path().string());
    ASSERT_FALSE(bytes.empty());
    vrlp::io::MemorySource src(bytes.data() + 1, bytes.size() - 1);
    SF2 bank;
    const vrlp::formats::ReadResult r = WUSIK::read({bank, &src, names[bytes[0] % 3], 0, options, report});
    EXPECT_TRUE(r.ok) << e.path() << ": " << r.error;
    EXPECT_GE(bank.preset_count, 1u) << e.path();
    ++files;
  }
  EXPECT_GE(files, 3);
}

}  // namespace
