// The DLS writer on small banks built in memory: what it writes read back by
// our reader and by the gigtools (dlsdump, rifftree, gigdump), free names,
// write failures, whole-wave loops, the audition's abort and the ids.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sys/stat.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "formats/dls_giga/dls.h"
#include "model/bank_model.h"
#include "model/io/byte_source.h"
#include "tests/formats/bank_builder.h"
#include "tests/formats/dls_fixture.h"
#include "tests/support/fakes.h"
#include "tests/support/pattern.h"

namespace {

using namespace vrlp::test;
using namespace vrlp::test::bank;
using vrlp::formats::WriteInputs;
using vrlp::formats::WriteResult;

WriteResult dls_write(const SF2& bank, const std::string& path, RecordingReporter& report, GIGA& ids,
                  FormOptions options = {}, bool temporary = false, DLS* module = nullptr,
                  FakeSamples* samples = nullptr) {
  FakeSamples own(bank);
  DLS local;
  const WriteInputs in{bank, options, "dlsBank", path, 0, 0, -1, false, 0, 0, "", "", temporary,
                       samples ? *samples : own, report};
  return (module ? *module : local).write(in, ids);
}

std::unique_ptr<SF2> dls_read_back(const std::string& path, int32_t* level = nullptr) {
  const std::vector<uint8_t> bytes = read_file(path);
  auto bank = std::make_unique<SF2>();
  DLS reader;
  vrlp::io::MemorySource src(bytes.data(), bytes.size());
  FormOptions options;
  QuietReporter report;
  const vrlp::formats::ReadInputs in{*bank, &src, path, 0, options, report};
  const auto r = reader.read(in);
  EXPECT_TRUE(r.ok) << r.error;
  if (level) *level = reader.level_read;
  return bank;
}

// The bank the round-trip and peer tests write: a layered lead with global
// values, and a drum kit of a stereo pair whose right half comes first.
Model lead_and_kit() {
  Model m;
  const uint32_t mono = m.sample("Mono", 1000, 22050, 62, 100, 900, 1);
  m.bank->samples[mono].fine_tune = 7;
  m.sample("Pad", 500, 44100, 60, 10, 400, 1);   // right half, partner "Pad" below
  m.sample("Pad", 500, 44100, 60, 10, 400, 1);   // left half
  m.bank->samples[1].stereo_role = SAMPLE_RIGHT;
  m.bank->samples[1].partner = 3;
  m.bank->samples[2].stereo_role = SAMPLE_LEFT;
  m.bank->samples[2].partner = 2;
  m.bank->samples[1].channels = m.bank->samples[2].channels = 2;
  const uint32_t hit = m.sample("Hit", 300, 32000, 48);
  m.sample("Unused", 50, 8000, 60);
  m.bank->samples[4].export_mark = 0;

  const uint32_t lead = m.preset("Lead  ", 2, 10);
  const uint32_t global_layer = m.layer(lead, true);
  m.layer_gen(global_layer, GEN_PAN, 100);
  const uint32_t layer = m.layer(lead);
  m.layer_gen(layer, GEN_KEY_RANGE, int16_t(36 | (60 << 8)));
  const uint32_t global_zone = m.zone(layer, -1, true);
  Model::gen(m.z(global_zone), GEN_VOL_ENV_ATTACK, -1200);  // half a second, for every zone of the layer
  const uint32_t a = m.zone(layer, int(mono));
  Model::gen(m.z(a), GEN_KEY_RANGE, 48 | (72 << 8));
  Model::gen(m.z(a), GEN_SAMPLE_MODES, 1);
  Model::gen(m.z(a), GEN_ROOT_KEY, 62);
  Model::gen(m.z(a), GEN_FILTER_CUTOFF, float(1200 * std::log2(5912.0) - 3638));
  m.z(a).loop_start = 100;
  m.z(a).loop_end = 900;
  const uint32_t b = m.zone(layer, int(mono));
  Model::gen(m.z(b), GEN_KEY_RANGE, 61 | (72 << 8));  // outside the layer's keys: no region
  const uint32_t c = m.zone(layer, int(hit));
  Model::gen(m.z(c), GEN_VEL_RANGE, 20 | (90 << 8));
  Model::gen(m.z(c), GEN_COARSE_TUNE, -30);
  Model::gen(m.z(c), GEN_FINE_TUNE, -20);
  Model::gen(m.z(c), GEN_SAMPLE_MODES, 2);
  Model::gen(m.z(c), GEN_EXCLUSIVE_CLASS, 4);

  const uint32_t kit = m.preset("Kit", 0, 25, true);
  const uint32_t kit_layer = m.layer(kit);
  for (int s : {1, 2}) {
    const uint32_t zone = m.zone(kit_layer, s);
    Model::gen(m.z(zone), GEN_SAMPLE_MODES, 1);
    Model::gen(m.z(zone), GEN_ROOT_KEY, 60);
    m.z(zone).loop_start = 10;
    m.z(zone).loop_end = 400;
  }
  m.bank->info_texts[10] = "Fixture collection";
  m.bank->info_texts[3] = "   ";  // only blanks: left out
  m.bank->info_texts[1] = "Someone";
  return m;
}

// The regions of the instrument in a bank read back: the zones of its layer.
// A number out of range fails the test instead of indexing past the bank.
std::vector<const ZONEDATA*> regions_of(const SF2& b, uint32_t preset) {
  std::vector<const ZONEDATA*> out;
  if (preset >= b.presets.size()) {
    ADD_FAILURE() << "no preset " << preset;
    return out;
  }
  for (int l : reflist::layers(b.presets[preset].layer_list)) {
    if (l < 0 || size_t(l) >= b.layers.size()) {
      ADD_FAILURE() << "preset " << preset << " names layer " << l;
      continue;
    }
    for (int z : reflist::zones(b.layers[l].zone_list)) {
      if (z < 0 || size_t(z) >= b.zones.size())
        ADD_FAILURE() << "preset " << preset << " names zone " << z;
      else
        out.push_back(&b.zones[z]);
    }
  }
  return out;
}
int low(float range) { return int(range) & 0x7F; }
int high(float range) { return int(range) >> 8; }

TEST(DlsWriter, RoundTripKeepsRegionsTuningLoopsAndPairs) {
  TempDir dir;
  GIGA ids;
  Model m = lead_and_kit();
  m.bank->source_format = SOURCE_SF2;  // the sample's own tuning joins the region's
  RecordingReporter report;
  const std::string path = dir.file("bank.dls");
  const WriteResult r = dls_write(*m.bank, path, report, ids);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.path, path);
  EXPECT_EQ(r.written_size, int64_t(read_file(path).size()));
  ASSERT_FALSE(report.lines.empty());
  EXPECT_EQ(report.lines.back(), "Saved file  [" + path + "]  " + std::to_string(r.written_size) + " bytes");
  EXPECT_EQ(report.lines[0], "Saving instrument 1  'Lead  '");
  EXPECT_EQ(report.lines[2], "Saving sample #1  'Mono'");

  int32_t level = 0;
  const auto back = dls_read_back(path, &level);
  const SF2& b = *back;
  EXPECT_EQ(level, 2);
  ASSERT_EQ(b.preset_count, 2u);
  ASSERT_EQ(b.sample_count, 4u);  // the unmarked sample is not written
  EXPECT_STREQ(b.presets[1].name, "Lead");
  EXPECT_EQ(b.presets[1].bank, 2);
  EXPECT_EQ(b.presets[1].program, 10);
  EXPECT_EQ(b.presets[2].drum, 1);
  EXPECT_EQ(b.presets[2].program, 25);

  const auto lead = regions_of(b, 1);
  ASSERT_EQ(lead.size(), 2u);
  // Zone a: its keys 48..72 cut to the layer's 36..60; its own loop; the global
  // zone's attack and the global layer's pan reach it.
  const ZONEDATA& a = *lead[0];
  // A zone's sample number is checked before it indexes the samples: a
  // reader fault fails here, it does not crash the test program.
  ASSERT_LT(a.sample, b.sample_count);
  EXPECT_EQ(low(a.gens[GEN_KEY_RANGE]), 48);
  EXPECT_EQ(high(a.gens[GEN_KEY_RANGE]), 60);
  EXPECT_EQ(b.samples[a.sample].name, std::string("Mono"));
  EXPECT_FLOAT_EQ(a.gens[GEN_ROOT_KEY], 62);
  // The sample's own +7 cents come back as the sample's, not the zone's.
  EXPECT_FLOAT_EQ(b.samples[a.sample].fine_tune, 7);
  EXPECT_FALSE(a.gen_set[GEN_FINE_TUNE]);
  EXPECT_FLOAT_EQ(a.gens[GEN_SAMPLE_MODES], 1);
  EXPECT_EQ(a.loop_start, 100);
  EXPECT_EQ(a.loop_end, 900);
  EXPECT_NEAR(a.gens[GEN_VOL_ENV_ATTACK], -1200, 0.01);
  EXPECT_FLOAT_EQ(a.gens[GEN_PAN], 100);
  EXPECT_NEAR(a.gens[GEN_FILTER_CUTOFF], 1200 * std::log2(5912.0) - 3638, 1.0);
  // Zone c: coarse -30 and fine -20 fold to -620 cents two octaves above the
  // sample's root key 48 (the zone names none); no loop.
  const ZONEDATA& c = *lead[1];
  EXPECT_EQ(low(c.gens[GEN_KEY_RANGE]), 36);
  EXPECT_EQ(high(c.gens[GEN_KEY_RANGE]), 60);
  EXPECT_EQ(low(c.gens[GEN_VEL_RANGE]), 20);
  EXPECT_EQ(high(c.gens[GEN_VEL_RANGE]), 90);
  EXPECT_FLOAT_EQ(c.gens[GEN_ROOT_KEY], 72);
  EXPECT_FLOAT_EQ(c.gens[GEN_COARSE_TUNE], -6);
  EXPECT_FLOAT_EQ(c.gens[GEN_FINE_TUNE], -20);
  EXPECT_FALSE(c.gen_set[GEN_SAMPLE_MODES]);
  EXPECT_FLOAT_EQ(c.gens[GEN_EXCLUSIVE_CLASS], 4);

  // The pair keeps its halves, the right one first; neither half gains a key
  // group (players would read it as an exclusive class cutting the right channel).
  const auto kit = regions_of(b, 2);
  ASSERT_EQ(kit.size(), 2u);
  ASSERT_LT(kit[0]->sample, b.sample_count);
  ASSERT_LT(kit[1]->sample, b.sample_count);
  const SAMPLEDATA& right = b.samples[kit[0]->sample];
  const SAMPLEDATA& left = b.samples[kit[1]->sample];
  EXPECT_EQ(right.stereo_role, SAMPLE_RIGHT);
  EXPECT_EQ(left.stereo_role, SAMPLE_LEFT);
  EXPECT_EQ(right.partner, kit[1]->sample + 1);
  // The halves' waves tell their channel in their names.
  EXPECT_STREQ(right.output_name, "Pad(R)");
  EXPECT_STREQ(left.output_name, "Pad(L)");
  EXPECT_FALSE(kit[0]->gen_set[GEN_EXCLUSIVE_CLASS] && kit[0]->gens[GEN_EXCLUSIVE_CLASS] != 0);
  EXPECT_FALSE(kit[1]->gen_set[GEN_EXCLUSIVE_CLASS] && kit[1]->gens[GEN_EXCLUSIVE_CLASS] != 0);
  EXPECT_EQ(kit[0]->loop_start, 10);
  EXPECT_EQ(kit[0]->loop_end, 400);

  // Waves: rate, root key, loop, data.
  EXPECT_FLOAT_EQ(b.samples[0].rate, 22050);
  EXPECT_EQ(b.samples[0].root_key, 62);
  EXPECT_EQ(b.samples[0].loop_start, 100);
  EXPECT_EQ(b.samples[0].loop_end, 900);
  EXPECT_EQ(b.samples[0].data_bytes, 2000);
  EXPECT_EQ(b.samples[3].loop_mode, 0);
  EXPECT_FLOAT_EQ(b.samples[3].rate, 32000);

  // Texts: INAM and IART, not the blank comment; the INFO list comes last.
  EXPECT_EQ(b.info_texts[10], "Fixture collection");
  const std::vector<uint8_t> file = read_file(path);
  const auto chunks = dls::chunks_of(file);
  size_t last_top = 0;
  for (size_t i = 0; i < chunks.size(); ++i)
    if (chunks[i].type == "INFO") last_top = i;
  EXPECT_EQ(chunks[last_top].pos + 8 + chunks[last_top].size, file.size());
  for (const auto& ck : chunks) EXPECT_NE(ck.id, "ICMT");
}

// A zone that loops until the key is released, then plays on, has DLS's
// loop of that kind (ulType 1) in its region's "wsmp"; a plain loop keeps
// ulType 0; our reader gives each zone its loop back. Our own walk of the
// chunks reads the field: dlsdump and gigdump print no loop type, and the
// FluidSynth installed reads no DLS.
TEST(DlsWriter, LoopsUntilReleaseKeepTheirKind) {
  TempDir dir;
  GIGA ids;
  Model m;
  const uint32_t s = m.sample("Tone", 1000, 22050, 60, 100, 900, 1);
  const uint32_t l = m.layer(m.preset("Loops", 0, 0));
  const int modes[] = {1, 3, 0};
  for (int k = 0; k < 3; ++k) {
    const uint32_t z = m.zone(l, int(s));
    Model::gen(m.z(z), GEN_KEY_RANGE, float(10 * k + 256 * (10 * k + 9)));
    if (modes[k]) Model::gen(m.z(z), GEN_SAMPLE_MODES, float(modes[k]));
    m.z(z).loop_start = 100;
    m.z(z).loop_end = 900;
  }
  RecordingReporter report;
  const std::string path = dir.file("loops.dls");
  ASSERT_TRUE(dls_write(*m.bank, path, report, ids).ok);
  const std::vector<uint8_t> file = read_file(path);
  std::vector<uint32_t> region_loops;  // per region: loop count, and the loop's type when looped
  bool in_region = false;
  for (const dls::Found& c : dls::chunks_of(file)) {
    if (c.id == "LIST") in_region = c.type == "rgn2";
    if (c.id != "wsmp" || !in_region) continue;
    const uint32_t loops = vrlp::io::get_u32le(c.body + 16);
    region_loops.push_back(loops);
    if (loops) region_loops.push_back(vrlp::io::get_u32le(c.body + 20 + 4));
  }
  EXPECT_EQ(region_loops, (std::vector<uint32_t>{1, 0, 1, 1, 0}));
  const auto back = dls_read_back(path);
  const auto zones = regions_of(*back, 1);
  ASSERT_EQ(zones.size(), 3u);
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(zones[size_t(k)]->gen_set[GEN_SAMPLE_MODES] != 0, modes[k] != 0);
    if (modes[k]) {
      EXPECT_FLOAT_EQ(zones[size_t(k)]->gens[GEN_SAMPLE_MODES], float(modes[k]));
      EXPECT_EQ(zones[size_t(k)]->loop_start, 100);
      EXPECT_EQ(zones[size_t(k)]->loop_end, 900);
    }
  }
}

// The two halves of a linked pair never share a wave name: each keeps the
// channel its name or its output name tells ("(L)" as a SoundFont's halves
// have it), or gets "(L)" / "(R)"; a mono wave keeps its name. dlsdump lists
// the waves; our reader pairs the halves again under the same names. The
// regions of right halves link the right channel.
TEST(DlsWriter, StereoHalvesTellTheirChannelInTheWaveNames) {
  ASSERT_TRUE(have_tool("dlsdump")) << "dlsdump (gigtools) is needed";
  TempDir dir;
  GIGA ids;
  Model m;
  const uint32_t l = m.layer(m.preset("Pairs", 0, 0));
  auto pair = [&](const std::string& name, const std::string& left_output, const std::string& right_output, int key) {
    const uint32_t left = m.sample(name, 100, 44100, 60), right = m.sample(name, 100, 44100, 60);
    set_text(m.bank->samples[left].output_name, left_output);
    set_text(m.bank->samples[right].output_name, right_output);
    m.bank->samples[left].stereo_role = SAMPLE_LEFT, m.bank->samples[left].partner = int16_t(right + 1);
    m.bank->samples[right].stereo_role = SAMPLE_RIGHT, m.bank->samples[right].partner = int16_t(left + 1);
    m.bank->samples[left].channels = m.bank->samples[right].channels = 2;
    for (uint32_t s : {left, right})
      Model::gen(m.z(m.zone(l, int(s))), GEN_KEY_RANGE, float(key + 256 * key));
  };
  pair("Piano MF Bv1", "Piano MF Bv1(L)", "Piano MF Bv1(R)", 60);  // as the SoundFont reader leaves its halves
  pair("Pad", "Pad", "Pad", 61);                                   // no channel in any name
  pair("Str_L", "Str_L", "Str_R", 62);                             // the name itself tells it
  m.bank->samples[5].name[4] = 'R';
  Model::gen(m.z(m.zone(l, int(m.sample("Mono", 100, 44100, 60)))), GEN_KEY_RANGE, float(63 + 256 * 63));
  RecordingReporter report;
  const std::string path = dir.file("pairs.dls");
  ASSERT_TRUE(dls_write(*m.bank, path, report, ids).ok);
  int status = 0;
  const std::string dump = run_tool("dlsdump '" + path + "'", &status);
  ASSERT_EQ(status, 0) << dump;
  const std::vector<std::string> names = {"Piano MF Bv1(L)", "Piano MF Bv1(R)", "Pad(L)", "Pad(R)",
                                          "Str_L",           "Str_R",           "Mono"};
  for (size_t k = 0; k < names.size(); ++k) {
    const std::string line = "Sample " + std::to_string(k + 1) + ") \"" + names[k] + "\"";
    EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << dump;
  }
  // Each region's wave link places its wave: the right halves on the right (2).
  std::vector<uint32_t> placed;
  const std::vector<uint8_t> written = read_file(path);
  for (const auto& c : dls::chunks_of(written))
    if (c.id == "wlnk") placed.push_back(vrlp::io::get_u32le(c.body + 4));
  EXPECT_EQ(placed, (std::vector<uint32_t>{1, 2, 1, 2, 1, 2, 1}));
  const auto back = dls_read_back(path);
  ASSERT_EQ(back->sample_count, 7u);
  for (uint32_t k = 0; k < 7; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(get_text(back->samples[k].output_name), names[k]);
    const int16_t role = back->samples[k].stereo_role;
    if (k == 6) {
      EXPECT_TRUE(role != SAMPLE_LEFT && role != SAMPLE_RIGHT) << role;
    } else {
      EXPECT_EQ(role, k % 2 == 0 ? SAMPLE_LEFT : SAMPLE_RIGHT);
    }
  }
}

TEST(DlsWriter, ConnectionBlocksOfTheRegion) {
  TempDir dir;
  GIGA ids;
  Model m;
  m.sample("S", 100, 44100, 60);
  const uint32_t p = m.preset("P", 0, 0);
  const uint32_t l = m.layer(p);
  const uint32_t plain = m.zone(l, 0);
  const uint32_t bright = m.zone(l, 0);
  Model::gen(m.z(bright), GEN_FILTER_CUTOFF, 8024);  // a SoundFont's cents: DLS's absolute pitch
  Model::gen(m.z(bright), GEN_VOL_ENV_SUSTAIN, 300);
  Model::gen(m.z(bright), GEN_FILTER_Q, 500);
  Model::gen(m.z(bright), GEN_MOD_LFO_FREQ, 0);  // 8.176 Hz: absolute pitch 0
  Model::gen(m.z(plain), GEN_FILTER_CUTOFF, 13600);  // 20000 Hz and more: no cutoff block
  RecordingReporter report;
  ASSERT_TRUE(dls_write(*m.bank, dir.file("c.dls"), report, ids).ok);
  const std::vector<uint8_t> file = read_file(dir.file("c.dls"));
  std::vector<std::map<uint16_t, int32_t>> arts;  // destination -> lScale
  for (const auto& ck : dls::chunks_of(file)) {
    if (ck.id != "art2") continue;
    std::map<uint16_t, int32_t> blocks;
    const uint32_t n = vrlp::io::get_u32le(ck.body + 4);
    for (uint32_t i = 0; i < n; ++i)
      blocks[vrlp::io::get_u16le(ck.body + 8 + 12 * i + 4)] = vrlp::io::get_i32le(ck.body + 8 + 12 * i + 8);
    arts.push_back(blocks);
  }
  ASSERT_EQ(arts.size(), 2u);
  EXPECT_TRUE(arts[0].empty());
  EXPECT_EQ(arts[1].at(0x0500), 8024 * 65536);
  EXPECT_EQ(arts[1].at(0x020A) >> 16, 700);
  EXPECT_EQ(arts[1].at(0x0501) >> 16, 230);
  EXPECT_EQ(arts[1].at(0x0104) >> 16, 0);
}

// Tuning past an octave moves the unity note by octaves while it stays a MIDI key.
TEST(DlsWriter, TuningFoldsIntoTheUnityNoteByOctaves) {
  struct Row {
    float coarse, fine;
    int key_low, key_high;
    float scale;  // 0: not set
    int unity;
    int tuning;
  };
  const Row rows[] = {
      {-30, -20, 0, 127, 0, 84, -620},  {-3, -20, 0, 127, 0, 60, -320}, {30, 0, 0, 127, 0, 36, 600},
      {0, 1250, 0, 127, 0, 48, 50},     {-120, 0, 0, 127, 0, 120, -6000}, {0, 0, 40, 50, 50, 60, 0},
      {0, 0, 40, 50, 100, 60, 0},
  };
  // The zone of 50 cents a key keeps its root key; the key number's
  // connection to pitch says 6,400 cents over the 128 keys.
  TempDir dir;
  GIGA ids;
  Model m;
  m.sample("S", 100, 44100, 60);
  const uint32_t l = m.layer(m.preset("P", 0, 0));
  for (const Row& r : rows) {
    ZONEDATA& z = m.z(m.zone(l, 0));
    Model::gen(z, GEN_COARSE_TUNE, r.coarse);
    Model::gen(z, GEN_FINE_TUNE, r.fine);
    Model::gen(z, GEN_KEY_RANGE, float(r.key_low | (r.key_high << 8)));
    if (r.scale != 0) Model::gen(z, GEN_SCALE_TUNING, r.scale);
  }
  RecordingReporter report;
  ASSERT_TRUE(dls_write(*m.bank, dir.file("t.dls"), report, ids).ok);
  const std::vector<uint8_t> file = read_file(dir.file("t.dls"));
  std::vector<std::pair<int, int>> got;
  bool in_wave_pool = false;
  for (const auto& ck : dls::chunks_of(file)) {
    in_wave_pool |= ck.type == "wvpl";
    if (ck.id == "wsmp" && !in_wave_pool)
      got.push_back({vrlp::io::get_u16le(ck.body + 4), vrlp::io::get_i16le(ck.body + 6)});
  }
  ASSERT_EQ(got.size(), std::size(rows));
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].first, rows[i].unity) << "row " << i;
    EXPECT_EQ(got[i].second, rows[i].tuning) << "row " << i;
  }
  const uint8_t key_to_pitch[12] = {3, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0x00, 0x19};
  int blocks = 0;
  for (size_t i = 0; i + 12 <= file.size(); ++i) blocks += std::memcmp(file.data() + i, key_to_pitch, 12) == 0;
  EXPECT_EQ(blocks, 1);
}

// A check of our file by the gigtools' DLS reader, RIFF walker and GigaStudio reader.
TEST(DlsWriter, PeersReadWhatWeWrite) {
  ASSERT_TRUE(have_tool("dlsdump")) << "dlsdump (gigtools) is needed";
  ASSERT_TRUE(have_tool("rifftree")) << "rifftree (gigtools) is needed";
  ASSERT_TRUE(have_tool("gigdump")) << "gigdump (gigtools) is needed";
  TempDir dir;
  GIGA ids;
  Model m = lead_and_kit();
  RecordingReporter report;
  const std::string path = dir.file("peer.dls");
  ASSERT_TRUE(dls_write(*m.bank, path, report, ids).ok);

  int status = 0;
  const std::string dump = run_tool("dlsdump '" + path + "'", &status);
  EXPECT_EQ(status, 0) << dump;
  for (const char* line : {"Instrument 1) \"Lead\",  MIDIBank=256, MIDIProgram=10",
                           "Instrument 2) \"Kit\",  MIDIBank=0, MIDIProgram=25",
                           "Region 1) Sample: \"Mono\", 22050Hz, KeyRange=48-60, VelocityRange=0-127",
                           "Region 2) Sample: \"Hit\", 32000Hz, KeyRange=36-60, VelocityRange=20-90",
                           "Region 1) Sample: \"Pad(R)\", 44100Hz, KeyRange=0-127, VelocityRange=0-127",
                           "Sample 4) \"Hit\", 32000Hz, 1 Channels"})
    EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << dump;
  // Loops per region, in order: Mono looped, Hit not, both Pad halves looped.
  std::vector<std::string> loops;
  std::istringstream in(dump);
  for (std::string l; std::getline(in, l);)
    if (l.find("Loops=") != std::string::npos) loops.push_back(l.substr(l.find("Loops=")));
  EXPECT_EQ(loops, (std::vector<std::string>{"Loops=1", "Loops=0", "Loops=1", "Loops=1"}));

  // rifftree -s: every size it prints is the size our own walk finds.
  const std::string tree = run_tool("rifftree -s '" + path + "'", &status);
  EXPECT_EQ(status, 0) << tree;
  std::vector<std::string> ours;
  const std::vector<uint8_t> file = read_file(path);
  for (const auto& ck : dls::chunks_of(file))
    // rifftree counts a list's size without its type.
    ours.push_back(ck.id == "LIST" || ck.id == "RIFF" ? ck.type + " " + std::to_string(ck.size - 4)
                                                      : ck.id + " " + std::to_string(ck.size));
  std::vector<std::string> theirs;
  const Pattern row(R"(^\s*(?:LIST|RIFF)?\(?([ -~]{4})\)?(?:->|;) \((\d+) Bytes\))");
  std::istringstream tin(tree);
  for (std::string l; std::getline(tin, l);) {
    Match mt;
    if (row.search(l, &mt)) theirs.push_back(mt[1] + " " + mt[2]);
  }
  EXPECT_EQ(theirs, ours) << tree;

  const std::string gig = run_tool("gigdump '" + path + "'", &status);
  EXPECT_EQ(status, 0) << gig;
  EXPECT_NE(gig.find("Total instruments: 2"), std::string::npos) << gig;
}

// The pool table: one cue per wave written, each the position of its wave's
// list from the first byte after the list type "wvpl" (found by a walk of the
// file of our own, not by our reader).
TEST(DlsWriter, PoolTableCuesPointAtTheirWaves) {
  TempDir dir;
  GIGA ids;
  Model m = lead_and_kit();
  RecordingReporter report;
  const std::string path = dir.file("cues.dls");
  ASSERT_TRUE(dls_write(*m.bank, path, report, ids).ok);
  const std::vector<uint8_t> file = read_file(path);
  const std::vector<dls::Found> chunks = dls::chunks_of(file);
  const dls::Found* ptbl = nullptr;
  uint64_t pool = 0;
  std::vector<uint64_t> waves;
  for (const dls::Found& c : chunks) {
    if (c.id == "ptbl") ptbl = &c;
    if (c.id == "LIST" && c.type == "wvpl") pool = c.pos;
    if (c.id == "LIST" && c.type == "wave") waves.push_back(c.pos);
  }
  ASSERT_NE(ptbl, nullptr);
  ASSERT_NE(pool, 0u);
  ASSERT_EQ(waves.size(), 4u);  // one per marked sample: Mono, both Pad halves, Hit
  ASSERT_GE(ptbl->size, 8 + 4 * waves.size());
  EXPECT_EQ(vrlp::io::get_u32le(ptbl->body), 8u);
  ASSERT_EQ(vrlp::io::get_u32le(ptbl->body + 4), waves.size());
  for (size_t k = 0; k < waves.size(); ++k)
    EXPECT_EQ(vrlp::io::get_u32le(ptbl->body + 8 + 4 * k), waves[k] - (pool + 12)) << k;
}

// A collection of some of the bank's presets holds only their samples: each
// region links to its own sample's place in the written pool, not in the
// bank (the gigtools' reader and ours see the same waves).
TEST(DlsWriter, SomePresetsLinkTheirOwnWaves) {
  ASSERT_TRUE(tool_installed("dlsdump"));
  Model m;
  const char* const names[] = {"Alpha", "Bravo", "Charlie", "Delta"};
  const float rates[] = {11025, 22050, 32000, 44100};
  for (int k = 0; k < 4; ++k) {
    const uint32_t s = m.sample(names[k], 200 + 100 * uint32_t(k), rates[k], 60);
    const uint32_t p = m.preset(names[k], 0, uint16_t(k));
    Model::gen(m.z(m.zone(m.layer(p), int(s))), GEN_KEY_RANGE, float(10 * k + 256 * (10 * k + 9)));
  }
  // The second and the fourth preset, as the window marks a selection of them.
  for (uint32_t k : {0u, 2u}) {
    m.bank->presets[k + 1].export_mark = 0;
    m.bank->samples[k].export_mark = 0;
  }
  TempDir dir;
  GIGA ids;
  RecordingReporter report;
  const std::string path = dir.file("some.dls");
  ASSERT_TRUE(dls_write(*m.bank, path, report, ids).ok);

  int status = 0;
  const std::string dump = run_tool("dlsdump '" + path + "'", &status);
  EXPECT_EQ(status, 0) << dump;
  for (const char* line : {"Instrument 1) \"Bravo\"", "Region 1) Sample: \"Bravo\", 22050Hz, KeyRange=10-19",
                           "Instrument 2) \"Delta\"", "Region 1) Sample: \"Delta\", 44100Hz, KeyRange=30-39"})
    EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << dump;

  const std::unique_ptr<SF2> back = dls_read_back(path);
  ASSERT_EQ(back->sample_count, 2u);
  ASSERT_EQ(back->preset_count, 2u);
  for (uint32_t p = 1; p <= 2; ++p) {
    const std::vector<const ZONEDATA*> regions = regions_of(*back, p);
    ASSERT_EQ(regions.size(), 1u) << p;
    ASSERT_LT(regions[0]->sample, back->sample_count) << p;
    EXPECT_STREQ(back->samples[regions[0]->sample].name, back->presets[p].name) << p;
  }
}

TEST(DlsWriter, ExistingFilesGetTheNextFreeNumber) {
  TempDir dir;
  GIGA ids;
  Model m = lead_and_kit();
  const std::string path = dir.file("song.dls");
  ASSERT_TRUE(write_file(path, {1, 2, 3}));
  RecordingReporter report;
  WriteResult r = dls_write(*m.bank, path, report, ids);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.path, dir.file("song(1).dls"));
  EXPECT_EQ(read_file(path), (std::vector<uint8_t>{1, 2, 3}));
  r = dls_write(*m.bank, path, report, ids);
  EXPECT_EQ(r.path, dir.file("song(2).dls"));

  // The numbers go on past 999; nothing is replaced.
  for (int i = 3; i <= 999; ++i) ASSERT_TRUE(write_file(dir.file("song(" + std::to_string(i) + ").dls"), {7}));
  r = dls_write(*m.bank, path, report, ids);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.path, dir.file("song(1000).dls"));
  EXPECT_EQ(read_file(dir.file("song(999).dls")), (std::vector<uint8_t>{7}));
}

TEST(DlsWriter, WriteFailuresAreReportedAndLeaveNoFile) {
  TempDir dir;
  GIGA ids;
  Model m = lead_and_kit();
  {
    RecordingReporter report;
    const WriteResult r = dls_write(*m.bank, dir.file("missing/x.dls"), report, ids);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error.rfind("Can't write to file " + dir.file("missing/x.dls"), 0), 0u) << r.error;
    EXPECT_FALSE(saved(report));
  }
  {
    // The disk fills up: writes past a file-size limit fail.
    RecordingReporter report;
    WriteResult r;
    {
      FileSizeLimit limit(1500);
      r = dls_write(*m.bank, dir.file("full.dls"), report, ids);
    }
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("Can't write to file"), std::string::npos) << r.error;
    EXPECT_NE(r.error.find("too large for this file system"), std::string::npos) << r.error;
    EXPECT_FALSE(saved(report));
    struct stat st;
    EXPECT_NE(::stat(dir.file("full.dls").c_str(), &st), 0);
  }
  {
    RecordingReporter report;
    FormOptions polish;
    polish.FLanguage = 1;
    const WriteResult r = dls_write(*m.bank, dir.file("missing/y.dls"), report, ids, polish);
    EXPECT_EQ(r.error.rfind("Nie mogę zapisać pliku", 0), 0u) << r.error;
  }
}

TEST(DlsWriter, LoopsHeldAtEveryDepth) {
  TempDir dir;
  for (int bits : {16, 24}) {
    SCOPED_TRACE(bits);
    GIGA ids;
    Model m;
    m.sample("Equal", 600, 44100, 60, 0, 0, 1);      // looped, no loop points
    m.sample("Backward", 400, 44100, 60, 300, 100, 1);  // end before start: held in order
    const uint32_t p = m.preset("P", 0, 0);
    const uint32_t l = m.layer(p);
    for (int s : {0, 1}) Model::gen(m.z(m.zone(l, s)), GEN_SAMPLE_MODES, 1);
    FormOptions options;
    options.FSampleBits = bits;
    RecordingReporter report;
    const std::string path = dir.file("w" + std::to_string(bits) + ".dls");
    ASSERT_TRUE(dls_write(*m.bank, path, report, ids, options).ok);
    const std::vector<uint8_t> file = read_file(path);
    std::vector<std::pair<uint32_t, uint32_t>> wsmp_loops;
    std::vector<uint16_t> depths;
    for (const auto& ck : dls::chunks_of(file)) {
      if (ck.id == "fmt ") depths.push_back(vrlp::io::get_u16le(ck.body + 14));
      if (ck.id == "wsmp" && vrlp::io::get_u32le(ck.body + 16) == 1)
        wsmp_loops.push_back({vrlp::io::get_u32le(ck.body + 28), vrlp::io::get_u32le(ck.body + 32)});
    }
    EXPECT_EQ(depths, (std::vector<uint16_t>{uint16_t(bits), uint16_t(bits)}));
    // Two regions, then two waves: the loop without length is left out, and
    // named; the backward one runs forwards from 100 to 300.
    const std::vector<std::pair<uint32_t, uint32_t>> expected{{100, 200}, {100, 200}};
    EXPECT_EQ(wsmp_loops, expected);
    EXPECT_EQ(std::count_if(report.lines.begin(), report.lines.end(),
                            [](const std::string& l) {
                              return l.find("'Equal'") != std::string::npos && l.find("has no length") != std::string::npos;
                            }),
              1);
  }
}

// A wave that comes out shorter than the bank foretold may leave nothing of
// a region's loop inside it: the region's "wsmp" then counts no loop and its
// record becomes a "JUNK" chunk, so that every "wsmp" is as long as its loop
// count says, as dlsdump and FluidSynth read it; the status list names the
// loop left out.
TEST(DlsWriter, ALoopTheWaveCameOutTooShortForIsLeftOut) {
  ASSERT_TRUE(have_tool("dlsdump")) << "dlsdump (gigtools) is needed";
  TempDir dir;
  GIGA ids;
  Model m;
  const uint32_t sample = m.sample("Short", 1000, 44100, 60, 600, 900, 1);
  const uint32_t zone = m.zone(m.layer(m.preset("P", 0, 0)), int(sample));
  Model::gen(m.z(zone), GEN_SAMPLE_MODES, 1);
  m.z(zone).loop_start = 600;
  m.z(zone).loop_end = 900;
  FakeSamples samples(*m.bank);
  samples.frames_brought[uint16_t(sample)] = 500;
  RecordingReporter report;
  const std::string path = dir.file("short.dls");
  ASSERT_TRUE(dls_write(*m.bank, path, report, ids, {}, false, nullptr, &samples).ok);
  int junk = 0, wsmp = 0;
  const std::vector<uint8_t> file = read_file(path);
  for (const auto& ck : dls::chunks_of(file)) {
    if (ck.id == "JUNK") {
      // The dropped record: eight bytes of nothing.
      ++junk;
      ASSERT_EQ(ck.size, 8u);
      EXPECT_EQ(vrlp::io::get_u32le(ck.body), 0u);
      EXPECT_EQ(vrlp::io::get_u32le(ck.body + 4), 0u);
    }
    if (ck.id != "wsmp") continue;
    ++wsmp;
    EXPECT_EQ(ck.size, vrlp::io::get_u32le(ck.body) + 16 * vrlp::io::get_u32le(ck.body + 16));
    EXPECT_EQ(vrlp::io::get_u32le(ck.body + 16), 0u);
  }
  EXPECT_EQ(wsmp, 2);  // the region's and the wave's
  EXPECT_EQ(junk, 1);
  int status = 0;
  const std::string dump = run_tool("dlsdump '" + path + "'", &status);
  EXPECT_EQ(status, 0) << dump;
  EXPECT_NE(dump.find("Loops=0"), std::string::npos) << dump;
  EXPECT_EQ(std::count_if(report.lines.begin(), report.lines.end(),
                          [](const std::string& l) {
                            return l.find("'Short'") != std::string::npos &&
                                   l.find("the sample is written without it") != std::string::npos;
                          }),
            1);
}

TEST(DlsWriter, AuditionReplacesItsFileAndAnAbortLeavesTheLastOne) {
  TempDir dir;
  GIGA ids;
  Model m = lead_and_kit();
  const std::string path = dir.file("vrlp_0001.dls");
  ASSERT_TRUE(write_file(path, {9, 9}));
  DLS module;
  RecordingReporter report;
  WriteResult r = dls_write(*m.bank, path, report, ids, {}, true, &module);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.path, path);  // the audition's own file is replaced
  EXPECT_TRUE(report.lines.empty());
  EXPECT_EQ(module.busy, 0);

  FakeSamples samples(*m.bank);
  samples.on_fetch = [&](uint16_t) {
    EXPECT_EQ(module.busy, 1);
    module.abort_audition = 1;
  };
  const std::vector<uint8_t> complete = read_file(path);
  r = dls_write(*m.bank, path, report, ids, {}, true, &module, &samples);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(samples.fetches, 1);  // stopped after the wave being written
  EXPECT_EQ(read_file(path), complete);  // the unfinished file never took the name
  EXPECT_EQ(module.busy, 0);
}

TEST(DlsWriter, FailedFetchIsReportedAndTheWaveKeptWithoutData) {
  TempDir dir;
  GIGA ids;
  Model m = lead_and_kit();
  FakeSamples samples(*m.bank);
  samples.failing = {3};
  RecordingReporter report;
  ASSERT_TRUE(dls_write(*m.bank, dir.file("f.dls"), report, ids, {}, false, nullptr, &samples).ok);
  EXPECT_NE(std::find(report.lines.begin(), report.lines.end(), "===> ERROR: Reading sample 4  'Hit'"),
            report.lines.end());
  const auto back = dls_read_back(dir.file("f.dls"));
  ASSERT_EQ(back->sample_count, 4u);
  EXPECT_EQ(back->samples[3].data_bytes, 0);
  EXPECT_STREQ(back->samples[3].name, "Hit");
}

// Ids count up from the stamp: one for the collection, one per wave and one
// per stereo pair.
TEST(DlsWriter, CollectionIdsCountUpAcrossFiles) {
  TempDir dir;
  GIGA ids;
  for (int i = 0; i < 16; ++i) ids.instrument_id[i] = uint8_t(i * 7 + 1);
  ids.make_dls_id();
  const std::vector<uint8_t> stamp(ids.collection_id, ids.collection_id + 16);
  Model m = lead_and_kit();
  RecordingReporter report;
  ASSERT_TRUE(dls_write(*m.bank, dir.file("one.dls"), report, ids).ok);
  ASSERT_TRUE(dls_write(*m.bank, dir.file("two.dls"), report, ids).ok);
  auto dlid = [&](const std::string& name) {
    const std::vector<uint8_t> file = read_file(dir.file(name));
    for (const auto& ck : dls::chunks_of(file))
      if (ck.id == "dlid") return std::vector<uint8_t>(ck.body, ck.body + 16);
    return std::vector<uint8_t>();
  };
  const std::vector<uint8_t> one = dlid("one.dls"), two = dlid("two.dls");
  ASSERT_EQ(one.size(), 16u);
  EXPECT_EQ(vrlp::io::get_u32le(one.data()), vrlp::io::get_u32le(stamp.data()) + 1);
  // One dlid, four waves and one pair between the two.
  EXPECT_EQ(vrlp::io::get_u32le(two.data()) - vrlp::io::get_u32le(one.data()), 1u + 4u + 1u);
  EXPECT_TRUE(std::equal(one.begin() + 4, one.end(), stamp.begin() + 4));
  EXPECT_TRUE(std::equal(two.begin() + 4, two.end(), stamp.begin() + 4));
}

}  // namespace
