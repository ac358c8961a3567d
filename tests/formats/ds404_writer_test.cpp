// A preset written as a DS-404 patch: the claimed key/velocity rectangles,
// the bytes of the header, entries and sample headers checked against the
// format's layout tables, per-sample values with their conflict warnings,
// the patch record, free names, failures, and patches read back.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>

#include "app/form_state.h"
#include "formats/ds404/ds404.h"
#include "formats/wiring.h"
#include "model/bank_document.h"
#include "model/bank_model.h"
#include "tests/formats/own_bank.h"
#include "tests/formats/ds404_fixture.h"
#include "tests/support/fakes.h"
#include "tests/support/sf2_fixture.h"

namespace {
using namespace vrlp::test;

// One written sample as its bytes say.
struct WrittenSample {
  size_t at;  // position of its header
  std::string name;
  int32_t number, stereo, partner, root, fine, tracking, play_start, play_end, loop_on, loop_type, loop_start,
      loop_end;
  uint32_t words;
  double rate, level, pan;
};

// The parts of a written patch, located by the layout table.
struct WrittenPatch {
  std::vector<uint8_t> b;
  uint32_t layers = 0, samples = 0;
  std::vector<Ds404Entry> entries;
  std::vector<WrittenSample> sample;
  explicit WrittenPatch(std::vector<uint8_t> bytes) : b(std::move(bytes)) {
    if (b.size() < 432) return;
    layers = get32(b, 424);
    samples = get32(b, 428);
    size_t pos = 432;
    for (uint32_t e = 0; e < layers && pos + 20 <= b.size(); ++e, pos += 20)
      entries.push_back({geti32(b, pos), geti32(b, pos + 4), geti32(b, pos + 8), geti32(b, pos + 12), geti32(b, pos + 16)});
    for (uint32_t s = 0; s < samples && pos + 353 <= b.size(); ++s) {
      WrittenSample w{pos, std::string(reinterpret_cast<const char*>(&b[pos])),
                      geti32(b, pos + 256), geti32(b, pos + 264), geti32(b, pos + 268), geti32(b, pos + 280),
                      geti32(b, pos + 284), geti32(b, pos + 288), geti32(b, pos + 292), geti32(b, pos + 296),
                      geti32(b, pos + 300), geti32(b, pos + 304), geti32(b, pos + 308), geti32(b, pos + 312),
                      get32(b, pos + 260), getd(b, pos + 272), getd(b, pos + 316), getd(b, pos + 324)};
      sample.push_back(w);
      pos += 353 + 2 * size_t(w.words);
    }
  }
  float record(int offset) const { return getf(b, 268 + size_t(offset)); }
};

// Reads a source patch into the program's bank and writes preset 1 again.
class Ds404Writing : public ::testing::Test {
 protected:
  HostFixture host;
  vrlp::BankDocument doc;
  SF2& model = doc.bank();
  TempDir dir;
  TForm1State form;

  void load_patch(const Ds404Patch& p) {
    const std::string src = dir.file("src.404");
    ASSERT_TRUE(write_file(src, p.build()));
    std::string error;
    ASSERT_TRUE(load_into(doc, form, src, &error)) << error;
  }
  vrlp::formats::WriteResult write(const std::string& name) {
    vrlp::formats::WriterCall call;
    call.key = "ds404";
    call.preset = 1;
    call.path = dir.file(name);
    return vrlp::formats::run_writer(model, form, call);
  }
  const std::vector<std::string>& lines() const { return host.progress.status; }
  bool logged(const std::string& text) const {
    for (const std::string& l : lines())
      if (l == text) return true;
    return false;
  }
  // The zone at position i of layer 0.
  ZONEDATA& zone(int i) { return model.zones[size_t(reflist::zone_at(model.layers[0].zone_list, i))]; }
  static void set(ZONEDATA& z, int slot, float v) {
    z.gens[slot] = v;
    z.gen_set[slot] = 1;
  }
};

// A stereo pair on the low keys and a looped mono flute on the high ones.
Ds404Patch pair_and_flute() {
  Ds404Patch p = ds404_pair_and_flute();
  p.samples[2].root = 72;
  p.samples[2].fine = -12;
  p.entries = {{0, 0, 63, 0, 127}, {2, 64, 127, 0, 127}};
  return p;
}

// One mono sample used by two entries side by side.
Ds404Patch one_sample_two_zones() {
  Ds404Patch p;
  p.name = "Split";
  Ds404Sample s;
  s.name = "Tone";
  s.frames = ds404_wave(32, 7);
  p.samples = {s};
  p.entries = {{0, 0, 59, 0, 127}, {0, 60, 127, 0, 127}};
  return p;
}

TEST(Ds404Claim, FreeRectanglesAfterEarlierZones) {
  struct Rect {
    int kl, kh, vl, vh;
  };
  const struct {
    const char* what;
    std::vector<Rect> earlier;
    Rect asked;
    int result;
    Rect claimed;
  } cases[] = {
      {"all free", {}, {10, 20, 30, 40}, 0, {10, 20, 30, 40}},
      {"everything taken", {{0, 127, 0, 127}}, {0, 127, 0, 127}, 1, {127, 0, 127, 0}},
      {"lower velocities taken", {{0, 127, 0, 63}}, {0, 127, 0, 127}, 0, {0, 127, 64, 127}},
      {"lower keys taken", {{0, 63, 0, 127}}, {0, 127, 0, 127}, 0, {64, 127, 0, 127}},
      {"a hole inside does not stop the diagonal", {{60, 71, 0, 127}}, {0, 127, 0, 127}, 0, {0, 127, 0, 127}},
      {"a claim takes its whole rectangle", {{60, 71, 0, 127}, {0, 127, 0, 127}}, {0, 10, 0, 10}, 1, {127, 0, 127, 0}},
      {"first free cell starts the rectangle", {{0, 127, 0, 9}, {0, 4, 10, 127}}, {0, 127, 0, 127}, 0, {5, 127, 10, 127}},
  };
  for (const auto& c : cases) {
    DS404::Grid grid{};
    for (Rect r : c.earlier) DS404::claim_free_rectangle(grid, r.kl, r.kh, r.vl, r.vh);
    Rect r = c.asked;
    EXPECT_EQ(DS404::claim_free_rectangle(grid, r.kl, r.kh, r.vl, r.vh), c.result) << c.what;
    EXPECT_EQ(r.kl, c.claimed.kl) << c.what;
    EXPECT_EQ(r.kh, c.claimed.kh) << c.what;
    EXPECT_EQ(r.vl, c.claimed.vl) << c.what;
    EXPECT_EQ(r.vh, c.claimed.vh) << c.what;
    for (const auto& row : grid)
      for (uint8_t cell : row) ASSERT_LE(cell, 1) << c.what << ": the grid holds only free and taken cells";
  }
}

TEST_F(Ds404Writing, BytesFollowTheLayoutTables) {
  load_patch(pair_and_flute());
  const Ds404Patch src = pair_and_flute();
  const vrlp::formats::WriteResult r = write("out.404");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.path, dir.file("out.404"));
  const WrittenPatch w(read_file(r.path));
  const std::vector<uint8_t>& b = w.b;

  // Header: marks, N = 35, the preset's name, the unused record fields at their defaults.
  ASSERT_EQ(b.size(), 416u + 16 + 2 * 20 + (353 + 80) * 2 + (353 + 128) + 8);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 8), "Ms10100M");
  EXPECT_EQ(get32(b, 8), 35u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[12])), "Choir Patch");
  EXPECT_EQ(std::string(b.begin() + 408, b.begin() + 416), "Ms10100M");
  EXPECT_EQ(std::string(b.begin() + 416, b.begin() + 424), "Ms10100R");
  for (int off : {12, 16, 20, 36, 40, 44, 48, 52}) EXPECT_EQ(w.record(off), 0.5f) << off;
  for (int off : {0, 72, 76, 96, 128}) EXPECT_EQ(w.record(off), 0.0f) << off;
  EXPECT_EQ(w.record(132), 1.0f);
  EXPECT_EQ(w.record(136), 0.12f);
  EXPECT_EQ(std::string(b.end() - 8, b.end()), "Ms10100R");

  // One entry for the pair (its left half), one for the flute.
  ASSERT_EQ(w.layers, 2u);
  ASSERT_EQ(w.samples, 3u);
  EXPECT_EQ(w.entries[0].sample, 0);
  EXPECT_EQ(w.entries[0].key_high, 63);
  EXPECT_EQ(w.entries[0].vel_high, 127);
  EXPECT_EQ(w.entries[1].sample, 2);
  EXPECT_EQ(w.entries[1].key_low, 64);
  EXPECT_EQ(w.entries[1].key_high, 127);

  ASSERT_EQ(w.sample.size(), 3u);
  const WrittenSample& L = w.sample[0];
  const WrittenSample& R = w.sample[1];
  const WrittenSample& F = w.sample[2];
  EXPECT_EQ(L.name, "Choir_L");
  EXPECT_EQ(R.name, "Choir_R");
  EXPECT_EQ(F.name, "Flute");
  EXPECT_EQ(L.number, 0);
  EXPECT_EQ(R.number, 1);
  EXPECT_EQ(F.number, 2);
  EXPECT_EQ(L.stereo, 1);
  EXPECT_EQ(L.partner, 1);
  EXPECT_EQ(R.stereo, 1);
  EXPECT_EQ(R.partner, 0);
  EXPECT_EQ(F.stereo, 0);
  EXPECT_EQ(L.words, 40u);
  EXPECT_EQ(F.words, 64u);
  EXPECT_EQ(L.rate, 44100.0);
  EXPECT_EQ(L.root, 57);
  EXPECT_EQ(F.root, 72);
  EXPECT_EQ(F.fine, -12);
  EXPECT_EQ(L.tracking, 1);
  EXPECT_EQ(F.tracking, 0);
  EXPECT_NEAR(L.pan, 0.25, 1e-6);
  EXPECT_NEAR(R.pan, 0.5, 1e-6);
  EXPECT_NEAR(L.level, 0.5, 1e-5);
  EXPECT_NEAR(R.level, 1.0, 1e-6);
  EXPECT_EQ(L.play_start, 0);
  EXPECT_EQ(L.play_end, 40);
  EXPECT_EQ(F.play_start, 5);
  EXPECT_EQ(F.play_end, 64);
  EXPECT_EQ(L.loop_on, 0);
  EXPECT_EQ(F.loop_on, 1);
  EXPECT_EQ(F.loop_type, 4);
  EXPECT_EQ(F.loop_start, 10);
  EXPECT_EQ(F.loop_end, 49);  // the last frame of the loop

  // The fields only the writer fills, after byte 332.
  const size_t f = F.at;
  EXPECT_EQ(uint16_t(b[f + 332] | b[f + 333] << 8), 44100 & 0xFFFF) << "the low 16 bits of the rate";
  EXPECT_EQ(b[f + 334], 16);
  EXPECT_EQ(b[f + 335], 1);
  EXPECT_EQ(get32(b, f + 336), 64u);
  EXPECT_EQ(b[f + 340], 72);
  EXPECT_EQ(geti32(b, f + 341), 10);
  EXPECT_EQ(geti32(b, f + 345), 49);
  EXPECT_EQ(geti32(b, f + 349), 1);
  EXPECT_EQ(geti32(b, L.at + 349), 0);

  // The audio follows each header as it was.
  EXPECT_EQ(std::memcmp(&b[L.at + 353], src.samples[0].frames.data(), 80), 0);
  EXPECT_EQ(std::memcmp(&b[R.at + 353], src.samples[1].frames.data(), 80), 0);
  EXPECT_EQ(std::memcmp(&b[F.at + 353], src.samples[2].frames.data(), 128), 0);

  EXPECT_TRUE(logged("Saving sample #1  'Choir_L'"));
  EXPECT_TRUE(logged("Saving sample #3  'Flute'"));
  EXPECT_EQ(lines().back(), "Saved file  [" + r.path + "]  " + std::to_string(b.size()) + " bytes");
}

TEST_F(Ds404Writing, PatchReadBackKeepsZonesSamplesAndAudio) {
  load_patch(pair_and_flute());
  auto zone_line = [](const ZONEDATA& z) {
    // The cutoff as heard: an unset one is open at 20 kHz; hundreds of hertz are what the curve keeps.
    const double cutoff =
        z.gen_set[GEN_FILTER_CUTOFF] ? std::round(std::pow(2.0, (z.gens[GEN_FILTER_CUTOFF] + 3638) / 1200) / 100) * 100
                                     : 20000.0;
    char t[600];
    std::snprintf(t, sizeof t,
                  "sample=%d keys=%g vels=%g root=%g tune=%g/%g pan=%g att=%.2f track=%d:%g loop=%d..%d modes=%g "
                  "cut=%.0f A=%.0f D=%.0f S=%.0f R=%.0f start=%d:%d",
                  z.sample, z.gens[GEN_KEY_RANGE], z.gens[GEN_VEL_RANGE], z.gens[GEN_ROOT_KEY], z.gens[GEN_FINE_TUNE],
                  z.gens[GEN_COARSE_TUNE], z.gens[GEN_PAN], z.gens[GEN_ATTENUATION], z.gen_set[GEN_SCALE_TUNING],
                  z.gens[GEN_SCALE_TUNING], z.loop_start, z.loop_end, z.gens[GEN_SAMPLE_MODES],
                  cutoff, z.gens[GEN_VOL_ENV_ATTACK], z.gens[GEN_VOL_ENV_DECAY],
                  z.gens[GEN_VOL_ENV_SUSTAIN], z.gens[GEN_VOL_ENV_RELEASE], z.start_override_set, z.start_override);
    return std::string(t);
  };
  auto describe = [&] {
    std::vector<std::string> out;
    for (int z : reflist::zones(model.layers[0].zone_list)) out.push_back(zone_line(model.zones[size_t(z)]));
    for (uint32_t i = 0; i < model.sample_count; ++i) {
      const SAMPLEDATA& s = model.samples[i];
      out.push_back(std::string(s.name) + " rate=" + std::to_string(s.rate) + " root=" + std::to_string(s.root_key) +
                    " loop=" + std::to_string(s.loop_start) + ".." + std::to_string(s.loop_end) + " role=" +
                    std::to_string(s.stereo_role) + " partner=" + std::to_string(s.partner) +
                    " bytes=" + std::to_string(s.data_bytes));
    }
    return out;
  };
  auto audio = [&] {
    std::vector<std::vector<uint8_t>> out;
    vrlp::formats::ModelSamples samples(model, form);
    for (uint32_t i = 0; i < model.sample_count; ++i) {
      SAMPLEBUFFERS b;
      samples.fetch(uint16_t(i), 1, 16, b);
      out.emplace_back(b.left.begin(), b.left.begin() + b.left_bytes);
    }
    return out;
  };
  const std::vector<std::string> before = describe();
  const auto audio_before = audio();
  const vrlp::formats::WriteResult r = write("again.404");
  ASSERT_TRUE(r.ok) << r.error;
  std::string error;
  ASSERT_TRUE(load_into(doc, form, r.path, &error)) << error;
  EXPECT_EQ(describe(), before);
  EXPECT_EQ(audio(), audio_before);
  // The single "STER" entry became both zones of the pair.
  ASSERT_EQ(reflist::zone_count(model.layers[0].zone_list), 3);
  EXPECT_EQ(zone(0).sample, 0);
  EXPECT_EQ(zone(1).sample, 1);
}

// A sample header holds one loop: a sample its zones play with loops of
// their own, or loop in one zone and play once in another, is held once for
// each, a stereo pair's halves together, each half with the loop its own
// zone plays, each copy naming its other half's, and each layer entry naming
// its own. A loop-and-release zone (sample mode 3) keeps its loop.
TEST_F(Ds404Writing, ZonesSharingASampleKeepTheirOwnLoops) {
  SfBank b;
  b.samples = {{"PadL", saw_tone(200, 89), 32000, 60, 0, 20, 180, 1, SAMPLE_LEFT},
               {"PadR", saw_tone(200, 71), 32000, 60, 0, 20, 180, 0, SAMPLE_RIGHT},
               {"Hit", saw_tone(100, 53), 44100, 60, 0, 10, 90, 0, 1}};
  const uint16_t low = range(0, 59), high = range(60, 127), soft = range(0, 63), hard = range(64, 127);
  // Low keys loop the pad's left half 30-170 and its right half 40-160
  // (their offsets), high keys the left half 20-180 and the right 25-175;
  // the hit loops until released on the low keys and plays once on the
  // high ones.
  b.instruments = {{"Mixed",
                    {{{GEN_KEY_RANGE, low}, {GEN_VEL_RANGE, soft}, {GEN_LOOP_START_OFFSET, 10},
                      {GEN_LOOP_END_OFFSET, uint16_t(-10)}, {GEN_SAMPLE_MODES, 1}, {GEN_SAMPLE_ID, 0}},
                     {{GEN_KEY_RANGE, low}, {GEN_VEL_RANGE, soft}, {GEN_LOOP_START_OFFSET, 20},
                      {GEN_LOOP_END_OFFSET, uint16_t(-20)}, {GEN_SAMPLE_MODES, 1}, {GEN_SAMPLE_ID, 1}},
                     {{GEN_KEY_RANGE, high}, {GEN_VEL_RANGE, soft}, {GEN_SAMPLE_MODES, 1}, {GEN_SAMPLE_ID, 0}},
                     {{GEN_KEY_RANGE, high}, {GEN_VEL_RANGE, soft}, {GEN_LOOP_START_OFFSET, 5},
                      {GEN_LOOP_END_OFFSET, uint16_t(-5)}, {GEN_SAMPLE_MODES, 1}, {GEN_SAMPLE_ID, 1}},
                     {{GEN_KEY_RANGE, low}, {GEN_VEL_RANGE, hard}, {GEN_SAMPLE_MODES, 3}, {GEN_SAMPLE_ID, 2}},
                     {{GEN_KEY_RANGE, high}, {GEN_VEL_RANGE, hard}, {GEN_SAMPLE_ID, 2}}},
                    {}}};
  b.presets = {{"Mixed", 0, 0, {{{GEN_INSTRUMENT, 0}}}, {}}};
  ASSERT_TRUE(write_file(dir.file("src.sf2"), b.build()));
  std::string error;
  ASSERT_TRUE(load_into(doc, form, dir.file("src.sf2"), &error)) << error;
  const vrlp::formats::WriteResult r = write("Mixed.404");
  ASSERT_TRUE(r.ok) << r.error;
  const WrittenPatch w(read_file(r.path));
  // The pad's left half with each loop, then its right half with each, then
  // the hit looped and plain; the entries name them in turn.
  ASSERT_EQ(w.layers, 4u);
  EXPECT_EQ(std::vector<int>({w.entries[0].sample, w.entries[1].sample, w.entries[2].sample, w.entries[3].sample}),
            std::vector<int>({0, 1, 4, 5}));
  ASSERT_EQ(w.sample.size(), 6u);
  const struct {
    const char* name;
    int stereo, partner, loop_on, loop_start, loop_end;  // the loop's last frame
  } expected[] = {{"Pad_L", 1, 2, 1, 30, 169}, {"Pad_L", 1, 3, 1, 20, 179}, {"Pad_R", 1, 0, 1, 40, 159},
                  {"Pad_R", 1, 1, 1, 25, 174}, {"Hit", 0, 0, 1, 10, 89},   {"Hit", 0, 0, 0, 0, 0}};
  for (size_t k = 0; k < 6; ++k) {
    SCOPED_TRACE(k);
    const WrittenSample& s = w.sample[k];
    EXPECT_EQ(s.name, expected[k].name);
    EXPECT_EQ(s.number, int32_t(k));
    EXPECT_EQ(s.stereo, expected[k].stereo);
    EXPECT_EQ(s.partner, expected[k].partner);
    EXPECT_EQ(s.loop_on, expected[k].loop_on);
    EXPECT_EQ(s.loop_type, expected[k].loop_on ? 4 : 0);
    EXPECT_EQ(s.loop_start, expected[k].loop_start);
    EXPECT_EQ(s.loop_end, expected[k].loop_end);
    EXPECT_EQ(s.words, k < 4 ? 200u : 100u);
  }
  // Each copy holds the same audio as the first.
  auto words_of = [&](size_t k) {
    return std::vector<uint8_t>(w.b.begin() + ptrdiff_t(w.sample[k].at + 353),
                                w.b.begin() + ptrdiff_t(w.sample[k].at + 353 + 2 * w.sample[k].words));
  };
  EXPECT_EQ(words_of(0), words_of(1));
  EXPECT_EQ(words_of(2), words_of(3));
  EXPECT_EQ(words_of(4), words_of(5));
  EXPECT_NE(words_of(0), words_of(2));

  // Read back, each zone plays its own half with its own loop, or none: the
  // loop-and-release zone loops, the one mode the format has.
  ASSERT_TRUE(load_into(doc, form, r.path, &error)) << error;
  using Heard = std::tuple<std::string, int, int, int, int>;  // sample, stereo role, first key, loop
  std::multiset<Heard> zones;
  for (int z : reflist::zones(model.layers[0].zone_list)) {
    const ZONEDATA& Z = model.zones[size_t(z)];
    const SAMPLEDATA& S = model.samples[Z.sample];
    const bool looped = Z.gen_set[GEN_SAMPLE_MODES] && Z.gens[GEN_SAMPLE_MODES] == 1;
    zones.insert({S.name, S.stereo_role, int(Z.gens[GEN_KEY_RANGE]) & 0x7F, looped ? Z.loop_start : -1,
                  looped ? Z.loop_end : -1});
  }
  const std::multiset<Heard> heard{{"Pad", SAMPLE_LEFT, 0, 30, 170},  {"Pad", SAMPLE_RIGHT, 0, 40, 160},
                                   {"Pad", SAMPLE_LEFT, 60, 20, 180}, {"Pad", SAMPLE_RIGHT, 60, 25, 175},
                                   {"Hit", 1, 0, 10, 90},             {"Hit", 1, 60, -1, -1}};
  EXPECT_EQ(zones, heard);
  // Each half of a pair the reader rebuilt names the other.
  for (uint32_t i = 0; i < model.sample_count; ++i) {
    const SAMPLEDATA& S = model.samples[i];
    if (S.stereo_role != SAMPLE_LEFT && S.stereo_role != SAMPLE_RIGHT) continue;
    ASSERT_GT(S.partner, 0) << i;
    const SAMPLEDATA& P = model.samples[size_t(S.partner - 1)];
    EXPECT_EQ(P.partner, int32_t(i + 1)) << i;
    EXPECT_EQ(P.stereo_role, S.stereo_role == SAMPLE_LEFT ? SAMPLE_RIGHT : SAMPLE_LEFT) << i;
  }
}

// Only halves that name each other are a pair: a left half naming the mono
// flute, and the right half it no longer names back, each play as the mono
// sample they are, with a zone of their own.
TEST_F(Ds404Writing, HalvesWhoseLinksAreOneSidedPlayAsMono) {
  load_patch(pair_and_flute());
  ASSERT_GE(model.sample_count, 3u);
  model.samples[0].partner = 3;  // the left half names the flute, which names nobody
  // The halves on velocities of their own: the format holds no overlapping zones.
  ASSERT_EQ(zone(0).sample, 0);
  set(zone(0), GEN_VEL_RANGE, float(0 + 256 * 63));
  set(zone(1), GEN_VEL_RANGE, float(64 + 256 * 127));
  const vrlp::formats::WriteResult r = write("lone.404");
  ASSERT_TRUE(r.ok) << r.error;
  const WrittenPatch w(read_file(r.path));
  ASSERT_EQ(w.layers, 3u) << "a zone of each half and the flute's";
  EXPECT_EQ(std::vector<int>({w.entries[0].sample, w.entries[1].sample, w.entries[2].sample}),
            std::vector<int>({0, 1, 2}));
  ASSERT_EQ(w.sample.size(), 3u);
  for (const WrittenSample& s : w.sample) {
    EXPECT_EQ(s.stereo, 0) << s.name;
    EXPECT_EQ(s.name.find("_L"), std::string::npos);
    EXPECT_EQ(s.name.find("_R"), std::string::npos);
  }
  std::string error;
  ASSERT_TRUE(load_into(doc, form, r.path, &error)) << error;
  ASSERT_EQ(reflist::zone_count(model.layers[0].zone_list), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(zone(i).sample, i);
}

TEST_F(Ds404Writing, OverlappingZonesAreCutOrLeftOutWithAWarning) {
  load_patch(one_sample_two_zones());
  set(zone(0), GEN_KEY_RANGE, float(FULL_RANGE));
  set(zone(1), GEN_KEY_RANGE, float(FULL_RANGE));
  const vrlp::formats::WriteResult r = write("overlap.404");
  ASSERT_TRUE(r.ok) << r.error;
  const WrittenPatch w(read_file(r.path));
  ASSERT_EQ(w.layers, 1u);
  EXPECT_EQ(w.entries[0].key_low, 0);
  EXPECT_EQ(w.entries[0].key_high, 127);
  EXPECT_TRUE(logged("==> WARNING: Overlapping is not supported in this format."));

  // The later zone keeps what is free of the earlier one.
  set(zone(0), GEN_VEL_RANGE, float(0 + 256 * 63));
  host.progress.status.clear();
  const WrittenPatch cut(read_file(write("cut.404").path));
  ASSERT_EQ(cut.layers, 2u);
  EXPECT_EQ(cut.entries[1].vel_low, 64);
  EXPECT_EQ(cut.entries[1].vel_high, 127);
  EXPECT_FALSE(logged("==> WARNING: Overlapping is not supported in this format."));
}

// A sample header holds one root key, fine tune, pan, key tracking and
// level: two zones of one sample that differ in one of them play two copies
// of it, each with its own value, and the sample is said once with its count.
TEST_F(Ds404Writing, ZonesDifferingInAPerSampleValuePlayCopiesOfTheirOwn) {
  const struct {
    const char* what;
    int slot;
    float first, second;
    int field;  // header offset of the value
    bool is_double;
    double expected_first, expected_second;
  } cases[] = {
      {"root key", GEN_ROOT_KEY, 60, 62, 280, false, 60, 62},
      {"fine tune", GEN_FINE_TUNE, 5, -7.6f, 284, false, 5, -7},
      {"pan", GEN_PAN, -100, 200, 324, true, 0.4, 0.7},
      {"key tracking", GEN_SCALE_TUNING, 0, 100, 288, false, 0, 1},
      {"volume", GEN_ATTENUATION, 0, 100, 316, true, 1.0, std::pow(2.0, 100 * -0.0385 / 10)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    load_patch(one_sample_two_zones());
    host.progress.status.clear();
    set(zone(0), c.slot, c.first);
    set(zone(1), c.slot, c.second);
    const vrlp::formats::WriteResult r = write(std::string(c.what) + ".404");
    ASSERT_TRUE(r.ok) << r.error;
    const WrittenPatch w(read_file(r.path));
    ASSERT_EQ(w.samples, 2u) << "a copy for each zone";
    EXPECT_EQ(w.entries[0].sample, 0);
    EXPECT_EQ(w.entries[1].sample, 1);
    for (size_t k = 0; k < 2; ++k) {
      const size_t at = w.sample[k].at + size_t(c.field);
      const double expected = k == 0 ? c.expected_first : c.expected_second;
      if (c.is_double) EXPECT_NEAR(getd(w.b, at), expected, 1e-6) << k;
      else EXPECT_EQ(geti32(w.b, at), int32_t(expected)) << k;
      EXPECT_EQ(w.sample[k].name, "Tone");
      EXPECT_EQ(w.sample[k].words, 32u);
    }
    for (const std::string& l : lines()) EXPECT_NE(l.rfind("==> WARNING", 0), 0u) << l;
    EXPECT_TRUE(logged("Sample 'Tone' is stored 2 times (1 KB), once for each loop, pitch, pan and level its zones "
                       "play it with."));
  }
  // In Polish.
  form.FLanguage = 1;
  load_patch(one_sample_two_zones());
  set(zone(0), GEN_ROOT_KEY, 60);
  set(zone(1), GEN_ROOT_KEY, 62);
  ASSERT_TRUE(write("polski.404").ok);
  EXPECT_TRUE(logged("Sampel 'Tone' zapisano 2 razy (1 KB), raz dla każdej pętli, wysokości, panoramy i głośności, "
                     "z którymi grają go jego strefy."));
  form.FLanguage = 0;

  // Zones that agree share one copy, and nothing is said of it.
  load_patch(one_sample_two_zones());
  host.progress.status.clear();
  for (int i : {0, 1}) set(zone(i), GEN_PAN, 200);
  const WrittenPatch one(read_file(write("alike.404").path));
  EXPECT_EQ(one.samples, 1u);
  for (const std::string& l : lines()) EXPECT_EQ(l.find("is stored"), std::string::npos) << l;
}

TEST_F(Ds404Writing, CoarseTuneGoesIntoTheRootKeyOnce) {
  load_patch(one_sample_two_zones());
  for (int i : {0, 1}) {
    set(zone(i), GEN_ROOT_KEY, 60);
    set(zone(i), GEN_COARSE_TUNE, 12);
  }
  const WrittenPatch w(read_file(write("coarse.404").path));
  ASSERT_EQ(w.samples, 1u);
  EXPECT_EQ(w.sample[0].root, 48);
  // The octave lives in the root key; the patch's coarse tune stays at 0 semitones.
  EXPECT_EQ(w.record(DS404::REC_COARSE), 0.5f);

  // Without a root key on the zones the patch carries the coarse tune.
  load_patch(one_sample_two_zones());
  for (int i : {0, 1}) {
    zone(i).gen_set[GEN_ROOT_KEY] = 0;
    set(zone(i), GEN_COARSE_TUNE, -6);
  }
  const WrittenPatch v(read_file(write("coarse2.404").path));
  EXPECT_EQ(v.sample[0].root, 60);
  EXPECT_FLOAT_EQ(v.record(DS404::REC_COARSE), 0.25f);

  // A coarse tune far beyond any key leaves the root key at the end of the keyboard.
  load_patch(one_sample_two_zones());
  for (int i : {0, 1}) set(zone(i), GEN_COARSE_TUNE, -1e10f);
  const WrittenPatch far(read_file(write("coarse3.404").path));
  EXPECT_EQ(far.sample[0].root, 127);
}

TEST_F(Ds404Writing, PatchRecordFromTheZones) {
  load_patch(one_sample_two_zones());
  set(zone(0), GEN_FILTER_CUTOFF, float(1200 * std::log2(1000.0) - 3638));
  set(zone(1), GEN_FILTER_CUTOFF, float(1200 * std::log2(3000.0) - 3638));
  set(zone(0), GEN_VOL_ENV_ATTACK, float(1200 * std::log2(0.5)));   // 500 ms
  set(zone(1), GEN_VOL_ENV_ATTACK, float(1200 * std::log2(1.5)));   // 1500 ms
  set(zone(0), GEN_VOL_ENV_RELEASE, float(1200 * std::log2(60.0)));  // longer than the format holds
  set(zone(0), GEN_VOL_ENV_SUSTAIN, 60);                              // 94 %
  set(zone(1), GEN_VOL_ENV_SUSTAIN, 200);                             // 80 %
  set(zone(0), GEN_MOD_ENV_SUSTAIN, 500);                             // 50 %
  set(zone(1), GEN_MOD_ENV_SUSTAIN, 300);                             // 70 %
  set(zone(0), GEN_FILTER_Q, 60);                                     // 6 dB
  set(zone(1), GEN_FILTER_Q, 60);
  const WrittenPatch w(read_file(write("record.404").path));
  // 2000 Hz lies between the breakpoints (0.68, 2100) and (0.659, 1840).
  EXPECT_NEAR(w.record(DS404::REC_CUTOFF), 0.68 + (0.659 - 0.68) * (2000.0 - 2100) / (1840 - 2100), 1e-5);
  EXPECT_FLOAT_EQ(w.record(DS404::REC_FILTER_TYPE), 0.1f);
  EXPECT_NEAR(w.record(DS404::REC_AMP_ATTACK), std::sqrt((1000.0 - 1) / 4999), 1e-5);
  EXPECT_FLOAT_EQ(w.record(DS404::REC_AMP_RELEASE), 1.0f);
  EXPECT_NEAR(w.record(DS404::REC_AMP_SUSTAIN), std::pow(10.0, (94.0 - 100) / 20), 1e-5);  // the largest
  EXPECT_NEAR(w.record(DS404::REC_MOD_SUSTAIN), 0.6, 1e-5);                              // the mean
  EXPECT_NEAR(w.record(DS404::REC_RESONANCE),
              std::cbrt((std::pow(10.0, 6.0 / 20) - 0.70710677) / (200 - 0.70710677)), 1e-5);
}

TEST_F(Ds404Writing, FreeNamesFailuresAndSilentSamples) {
  load_patch(one_sample_two_zones());
  ASSERT_TRUE(write_file(dir.file("taken.404"), {1}));
  ASSERT_TRUE(write_file(dir.file("taken(1).404"), {1}));
  const vrlp::formats::WriteResult named = write("taken.404");
  ASSERT_TRUE(named.ok);
  EXPECT_EQ(named.path, dir.file("taken(2).404"));
  EXPECT_EQ(read_file(dir.file("taken.404")).size(), 1u) << "an existing file is never overwritten";

  // A folder that can't be written: a failure with its reason, no success line.
  host.progress.status.clear();
  form.FLanguage = 1;
  const vrlp::formats::WriteResult failed = write("missing/out.404");
  EXPECT_FALSE(failed.ok);
  EXPECT_NE(failed.error.find("Nie mogę zapisać pliku " + dir.file("missing/out.404") + " ("), std::string::npos)
      << failed.error;
  for (const std::string& l : lines()) EXPECT_EQ(l.find("Zapisano plik"), std::string::npos) << l;
  form.FLanguage = 0;

  // A sample without audio, or one whose data lies past the end of its
  // file, plays nothing: no patch is written, the sample is named, and the
  // failure is one of what the source lacks.
  for (const bool empty : {true, false}) {
    SCOPED_TRACE(empty ? "no audio" : "data past the end");
    load_patch(one_sample_two_zones());
    if (empty) {
      model.samples[0].data_bytes = 0;
    } else {
      model.samples[0].data_bytes = 64;
      model.samples[0].data_offset = 0x7FFFFF00;
    }
    host.progress.status.clear();
    const std::string name = empty ? "silent.404" : "unreadable.404";
    const vrlp::formats::WriteResult r = write(name);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.system_error, vrlp::formats::SOURCE_LACKS);
    EXPECT_FALSE(std::filesystem::exists(dir.file(name)));
    EXPECT_TRUE(logged("Sample #1 'Tone' is left out of \"" + dir.file(name) + "\": its audio could not be read."));
  }
}

// A sample that plainly holds nothing, beside samples that play: the patch
// is written, that sample as 128 silent words, and the sample after it
// starts where its header says (its audio reads back whole).
TEST_F(Ds404Writing, ASampleWithoutAudioBesideOthersIsSilentWords) {
  const Ds404Patch src = pair_and_flute();
  load_patch(src);
  ASSERT_EQ(model.sample_count, 3u);
  model.samples[1].data_bytes = 0;  // the pair's right half, between the left half and the flute
  const vrlp::formats::WriteResult r = write("silent.404");
  ASSERT_TRUE(r.ok) << r.error;
  for (const std::string& l : lines()) EXPECT_EQ(l.find("ERROR"), std::string::npos) << l;
  const WrittenPatch w(read_file(r.path));
  ASSERT_EQ(w.sample.size(), 3u);
  EXPECT_EQ(w.b.size(), 416u + 16 + 2 * 20 + (353 + 80) + (353 + 256) + (353 + 128) + 8);
  const WrittenSample& R = w.sample[1];
  const WrittenSample& F = w.sample[2];
  EXPECT_EQ(R.name, "Choir_R");
  EXPECT_EQ(R.words, 128u);
  EXPECT_EQ(get32(w.b, R.at + 336), 128u);
  EXPECT_EQ(std::count(w.b.begin() + long(R.at) + 353, w.b.begin() + long(R.at) + 353 + 256, 0), 256);
  EXPECT_EQ(F.at, R.at + 353 + 256);
  EXPECT_EQ(F.name, "Flute");
  ASSERT_EQ(F.words, 64u);
  EXPECT_EQ(std::memcmp(&w.b[F.at + 353], src.samples[2].frames.data(), 128), 0);

  // Our reader finds the same: silence for the half, the flute as it was.
  std::string error;
  ASSERT_TRUE(load_into(doc, form, r.path, &error)) << error;
  ASSERT_EQ(model.sample_count, 3u);
  vrlp::formats::ModelSamples samples(model, form);
  SAMPLEBUFFERS half, flute;
  ASSERT_TRUE(samples.fetch(1, 1, 16, half));
  EXPECT_EQ(half.left_bytes, 256u);
  EXPECT_EQ(std::count(half.left.begin(), half.left.begin() + 256, 0), 256);
  ASSERT_TRUE(samples.fetch(2, 1, 16, flute));
  ASSERT_EQ(flute.left_bytes, 128u);
  EXPECT_EQ(std::memcmp(flute.left.data(), src.samples[2].frames.data(), 128), 0);
}

// A hostile fine tune from a file, added to the sample's own as for a
// SoundFont source, is kept at the largest value the field holds.
TEST_F(Ds404Writing, FineTunesBeyondTheFieldAreClamped) {
  Ds404Patch p = one_sample_two_zones();
  p.samples[0].fine = 1088784512;
  load_patch(p);
  model.source_format = SOURCE_SF2;
  const WrittenPatch w(read_file(write("fine.404").path));
  ASSERT_EQ(w.samples, 1u);
  EXPECT_EQ(w.sample[0].fine, 2147483647);
}

}  // namespace
