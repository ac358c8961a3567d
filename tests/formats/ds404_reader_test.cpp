// DS-404 patches and multis read into the bank model: the cutoff curve, the
// header sizes, hand-built patch and multi files, and damaged or hostile
// headers, which fail with a message and leave the loaded bank alone.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "app/form_state.h"
#include "formats/ds404/ds404.h"
#include "formats/wiring.h"
#include "model/bank_document.h"
#include "model/bank_model.h"
#include "model/io/byte_source.h"
#include "tests/formats/own_bank.h"
#include "tests/formats/ds404_fixture.h"
#include "tests/support/fakes.h"
#include "tests/support/sf2_fixture.h"

namespace {
using namespace vrlp::test;

class StatusLines : public vrlp::Reporter {
 public:
  std::vector<std::string> lines;
  void status(const std::string& line) override { lines.push_back(line); }
};

// Reads bytes with the DS-404 reader into bank.
vrlp::formats::ReadResult read_bytes(SF2& bank, const std::vector<uint8_t>& bytes, StatusLines& report) {
  static const FormOptions options;
  vrlp::io::MemorySource src(bytes.data(), bytes.size());
  return DS404::read({bank, &src, "mem.404", 0, options, report});
}
vrlp::formats::ReadResult read_bytes(SF2& bank, const std::vector<uint8_t>& bytes) {
  StatusLines report;
  return read_bytes(bank, bytes, report);
}

// Time in timecents as the layout table converts a normalised time.
double ds404_tc(double v, double span) { return 1200.0 * std::log2((v * v * span + 1.0) / 1000.0); }

const ZONEDATA& zone_at(const SF2& bank, int layer, int position) {
  return bank.zones[size_t(reflist::zone_at(bank.layers[size_t(layer)].zone_list, position))];
}

TEST(Ds404Cutoff, CurveBothWaysAtBreakpointsAndBetweenThem) {
  // Value to hertz: the table's own points, and interpolations worked out by hand.
  const struct {
    float v;
    float hz;
  } to_hz[] = {{1.0f, 20000},   {1.5f, 20000},  {0.995f, 20050}, {0.0f, 20},   {-1.0f, 20},
               {0.5f, 588},     {0.52f, 689.6f}, {0.99f, 19300}, {0.157f, 50}, {0.1f, 16.315f + 33.685f * 0.1f / 0.157f}};
  for (const auto& c : to_hz) EXPECT_NEAR(DS404::cutoff_to_hertz(c.v), c.hz, c.hz * 1e-4) << c.v;

  const struct {
    float hz;
    float v;
  } to_v[] = {{20800, 1.0f}, {25000, 1.0f}, {16, 0.0f}, {16.315f, 0.0f}, {588, 0.5f}, {20050, 0.995f},
              {2000, 0.68f + (0.659f - 0.68f) * (2000 - 2100) / (1840.0f - 2100)}, {100, 0.254f}};
  for (const auto& c : to_v) EXPECT_NEAR(DS404::hertz_to_cutoff(c.hz), c.v, 1e-5) << c.hz;

  // Inside the curve the two directions undo each other.
  for (float v = 0.01f; v < 1.0f; v += 0.0137f)
    EXPECT_NEAR(DS404::hertz_to_cutoff(DS404::cutoff_to_hertz(v)), v, 2e-4) << v;
  EXPECT_EQ(DS404::cutoff_to_hertz(std::nanf("")), 20000.0f);  // not a number: the filter stays open
}

TEST(Ds404Reader, HeaderSizeDecidesWhereTheSampleBlockStarts) {
  HostFixture host;
  SF2 model;
  for (uint32_t n : {35u, 100u}) {
    Ds404Patch p;
    p.n = n;
    Ds404Sample s;
    s.name = "Tone";
    s.frames = ds404_wave(10, 7);
    p.samples = {s};
    p.entries = {{0, 0, 127, 0, 127}};
    const std::vector<uint8_t> bytes = p.build();
    ASSERT_TRUE(read_bytes(model, bytes).ok) << n;
    const uint64_t block = n == 35 ? 416 : 676;  // from the layout table's examples
    EXPECT_EQ(uint64_t(model.samples[0].data_offset), block + 16 + 20 + 353) << n;
    EXPECT_EQ(model.samples[0].data_bytes, 20);
  }
}

// A patch of a stereo pair, a looped mono sample and an entry naming no sample.
Ds404Patch fixture_patch() {
  Ds404Patch p = ds404_pair_and_flute();
  p.record.at(DS404::REC_COARSE, 0.75f)        // +6 semitones
      .at(DS404::REC_FINE, 0.55f)               // +10 cents
      .at(DS404::REC_FILTER_TYPE, 0.1f)         // low-pass on
      .at(DS404::REC_CUTOFF, 0.5f)              // 588 Hz
      .at(DS404::REC_RESONANCE, 0.5f)
      .at(DS404::REC_AMP_ATTACK, 0.5f)
      .at(DS404::REC_AMP_DECAY, 0.25f)
      .at(DS404::REC_AMP_SUSTAIN, 0.1f)         // 200 cB
      .at(DS404::REC_AMP_RELEASE, 1.0f)
      .at(DS404::REC_MOD_SUSTAIN, 0.3f);        // 700 per mille
  p.samples[0].root = 0x80 + 57;  // only the low 7 bits count
  p.samples[1].fine = -7;
  p.samples[2].rate = 1.5e6;
  p.entries = {{0, 36, 59, 0, 127}, {2, 60, 72, 0, 100}, {7, 0, 10, 5, 6}};
  return p;
}

TEST(Ds404Reader, PatchBecomesOnePresetWithZonesPerEntry) {
  HostFixture host;
  vrlp::BankDocument doc;
  SF2& model = doc.bank();
  TempDir dir;
  const std::string file = dir.file("choir.404");
  const std::vector<uint8_t> bytes = fixture_patch().build();
  ASSERT_TRUE(write_file(file, bytes));
  TForm1State form;
  std::string error;
  ASSERT_TRUE(load_into(doc, form, file, &error)) << error;
  EXPECT_EQ(model.source_format, SOURCE_DS404);

  ASSERT_EQ(model.preset_count, 1u);
  EXPECT_STREQ(model.presets[1].name, "Choir Patch");
  EXPECT_EQ(model.presets[1].layer_list, "0000 ");
  ASSERT_EQ(model.layer_count, 1u);
  EXPECT_STREQ(model.layers[0].name, "Layer 1");
  EXPECT_EQ(model.layers[0].gens[GEN_KEY_RANGE], 0x7F00);
  EXPECT_EQ(model.layers[0].gens[GEN_VEL_RANGE], 0x7F00);
  // Entry e is zone 2e; a stereo half adds zone 2e + 1.
  EXPECT_EQ(model.layers[0].zone_list, "00000000 00000001 00000002 00000004 ");
  EXPECT_EQ(model.zone_count, 6u);

  // Samples: the pair loses its suffixes (output names keep them), the data stays in the file.
  ASSERT_EQ(model.sample_count, 3u);
  EXPECT_STREQ(model.samples[0].name, "Choir");
  EXPECT_STREQ(model.samples[1].name, "Choir");
  EXPECT_STREQ(model.samples[0].output_name, "Choir L");
  EXPECT_EQ(model.samples[0].stereo_role, SAMPLE_LEFT);
  EXPECT_EQ(model.samples[0].partner, 2);
  EXPECT_EQ(model.samples[1].stereo_role, SAMPLE_RIGHT);
  EXPECT_EQ(model.samples[1].partner, 1);
  EXPECT_EQ(model.samples[0].channels, 2);
  EXPECT_EQ(model.samples[2].channels, 1);
  EXPECT_EQ(model.samples[0].root_key, 57);
  EXPECT_EQ(model.samples[2].rate, 999999.0f);
  EXPECT_EQ(model.samples[2].loop_mode, 1);
  EXPECT_EQ(model.samples[2].loop_start, 10);
  EXPECT_EQ(model.samples[2].loop_end, 50);
  const size_t flute_data = 416 + 16 + 3 * 20 + 353 + 80 + 353 + 80 + 353;
  EXPECT_EQ(uint64_t(model.samples[2].data_offset), flute_data);
  EXPECT_EQ(model.samples[2].data_bytes, 128);
  EXPECT_EQ(std::memcmp(bytes.data() + flute_data, fixture_patch().samples[2].frames.data(), 128), 0);

  // The pair's zones: one entry, two zones on the same rectangle.
  const ZONEDATA& l = zone_at(model, 0, 0);
  const ZONEDATA& r = zone_at(model, 0, 1);
  EXPECT_EQ(l.sample, 0);
  EXPECT_EQ(r.sample, 1);
  for (const ZONEDATA* z : {&l, &r}) {
    EXPECT_EQ(z->gens[GEN_KEY_RANGE], 36 + 256 * 59);
    EXPECT_EQ(z->gens[GEN_VEL_RANGE], 0 + 256 * 127);
    EXPECT_EQ(z->gens[GEN_COARSE_TUNE], 6.0f);
    EXPECT_NEAR(z->gens[GEN_FILTER_CUTOFF], 1200 * std::log2(588.0) - 3638, 0.01);
    const double q = 0.70710677 + 0.125 * (200 - 0.70710677);
    EXPECT_NEAR(z->gens[GEN_FILTER_Q], 200 * std::log10(q), 0.01);
    EXPECT_NEAR(z->gens[GEN_VOL_ENV_ATTACK], ds404_tc(0.5, 4999), 0.01);
    EXPECT_NEAR(z->gens[GEN_VOL_ENV_DECAY], ds404_tc(0.25, 7999), 0.01);
    EXPECT_NEAR(z->gens[GEN_VOL_ENV_RELEASE], ds404_tc(1.0, 7999), 0.01);
    EXPECT_NEAR(z->gens[GEN_VOL_ENV_SUSTAIN], 200.0, 0.01);
    EXPECT_NEAR(z->gens[GEN_MOD_ENV_SUSTAIN], 700.0, 0.01);
    EXPECT_NEAR(z->gens[GEN_MOD_ENV_ATTACK], ds404_tc(0, 4999), 0.01);
  }
  EXPECT_EQ(l.gens[GEN_PAN], -250.0f);
  EXPECT_TRUE(r.gen_set[GEN_PAN]) << "the partner's pan is set even at the centre";
  EXPECT_EQ(r.gens[GEN_PAN], 0.0f);
  EXPECT_NEAR(l.gens[GEN_ATTENUATION], -10 * -25.974026, 1e-3);  // level 0.5: 10 x log2 = -10
  EXPECT_FALSE(r.gen_set[GEN_ATTENUATION]);
  EXPECT_NEAR(l.gens[GEN_FINE_TUNE], 10.0, 1e-4);  // the patch's fine tune only
  EXPECT_NEAR(r.gens[GEN_FINE_TUNE], 3.0, 1e-4);   // the sample's -7 plus the patch's +10

  // The flute: loop, no key tracking, play start as a start override.
  const ZONEDATA& f = zone_at(model, 0, 2);
  EXPECT_EQ(f.sample, 2);
  EXPECT_EQ(f.gens[GEN_VEL_RANGE], 0 + 256 * 100);
  EXPECT_EQ(f.loop_start, 10);
  EXPECT_EQ(f.loop_end, 50);
  EXPECT_EQ(f.gens[GEN_SAMPLE_MODES], 1.0f);
  EXPECT_TRUE(f.gen_set[GEN_SCALE_TUNING]);
  EXPECT_EQ(f.gens[GEN_SCALE_TUNING], 0.0f);
  EXPECT_EQ(f.start_override_set, 1);
  EXPECT_EQ(f.start_override, 5);
  EXPECT_EQ(f.end_override_set, 0) << "a play end at the sample's end is no override";
  EXPECT_EQ(model.samples[2].start_marker, 0);

  // An entry whose sample number matches no sample is still a listed zone.
  const ZONEDATA& none = zone_at(model, 0, 3);
  EXPECT_EQ(none.sample, 0xFFFF);
  EXPECT_EQ(none.gens[GEN_KEY_RANGE], 0 + 256 * 10);

  // The audio comes from the .404 file itself.
  vrlp::formats::ModelSamples samples(model, form);
  SAMPLEBUFFERS audio;
  ASSERT_TRUE(samples.fetch(2, 1, 16, audio));
  ASSERT_GE(audio.left_bytes, 128u);
  EXPECT_EQ(std::memcmp(audio.left.data(), fixture_patch().samples[2].frames.data(), 128), 0);
}

TEST(Ds404Reader, SampleFieldsAreBoundedAndFiltersFollowTheirType) {
  HostFixture host;
  SF2 model;
  const struct {
    const char* what;
    double rate;
    int32_t loop_start, loop_end;
    double expect_rate;
    int32_t expect_start, expect_end;
  } cases[] = {
      {"plain", 22050, 10, 49, 22050, 10, 50},
      {"rate above the limit", 1.5e6, 0, 0, 999999, 0, 0},
      {"negative rate", -5, 0, 0, 0, 0, 0},
      {"rate not a number", std::nan(""), 0, 0, 0, 0, 0},
      {"loop end beyond the data", 44100, 100, 5000, 44100, 100, 4000},
      {"loop start beyond the data", 44100, 4500, 10, 44100, 0, 11},
      {"negative loop start", 44100, -20, 10, 44100, 0, 11},
      {"loop end field 0 stays 0", 44100, 0, 0, 44100, 0, 0},
  };
  for (const auto& c : cases) {
    Ds404Patch p;
    Ds404Sample s;
    s.name = "S";
    s.frames.assign(4000, 0);
    s.rate = c.rate;
    s.loop_on = 1;
    s.loop_type = 4;
    s.loop_start = c.loop_start;
    s.loop_end = c.loop_end;
    p.samples = {s};
    p.entries = {{0, 0, 127, 0, 127}};
    ASSERT_TRUE(read_bytes(model, p.build()).ok) << c.what;
    EXPECT_EQ(model.samples[0].rate, float(c.expect_rate)) << c.what;
    EXPECT_EQ(model.samples[0].loop_start, c.expect_start) << c.what;
    EXPECT_EQ(model.samples[0].loop_end, c.expect_end) << c.what;
  }

  // The filter: low-pass types 1 and 5 below full cutoff, else zone z alone at 20 kHz.
  const struct {
    float type, cutoff;
    bool filtered;
  } filters[] = {{0.1f, 0.5f, true}, {0.5f, 0.5f, true}, {0.0f, 0.5f, false}, {0.1f, 1.0f, false}, {0.3f, 0.5f, false}};
  for (const auto& c : filters) {
    Ds404Patch p;
    Ds404Sample s;
    s.name = "Mono";
    s.frames = ds404_wave(8, 1);
    p.samples = {s};
    p.entries = {{0, 0, 127, 0, 127}};
    p.record.at(DS404::REC_FILTER_TYPE, c.type).at(DS404::REC_CUTOFF, c.cutoff);
    ASSERT_TRUE(read_bytes(model, p.build()).ok);
    const double hz = c.filtered ? 588.0 : 20000.0;
    EXPECT_NEAR(model.zones[0].gens[GEN_FILTER_CUTOFF], 1200 * std::log2(hz) - 3638, 0.01) << c.type;
    EXPECT_EQ(model.zones[0].gen_set[GEN_FILTER_Q], c.filtered ? 1 : 0) << c.type;
    EXPECT_EQ(model.zones[1].gen_set[GEN_FILTER_CUTOFF], c.filtered ? 1 : 0) << c.type;
  }
}

TEST(Ds404Reader, StereoSuffixesAndPairing) {
  HostFixture host;
  SF2 model;
  const struct {
    const char* left;
    const char* right;
    const char* stripped;
  } names[] = {{"Choir L", "Choir R", "Choir"}, {"Flute (L)", "Flute (R)", "Flute "},
               {"Pad-L", "Pad-R", "Pad"},    {"Bass_L", "Bass_R", "Bass"},
               {"Harp.L", "Harp.R", "Harp"}, {"BL", "BR", "BL"}};
  for (const auto& n : names) {
    Ds404Patch p;
    Ds404Sample a, b;
    a.name = n.left;
    a.frames = ds404_wave(4, 1);
    a.stereo = 1;
    a.partner = 9;
    a.number = 4;
    b = a;
    b.name = n.right;
    b.number = 9;
    b.partner = 4;
    p.samples = {a, b};
    ASSERT_TRUE(read_bytes(model, p.build()).ok);
    EXPECT_STREQ(model.samples[0].name, n.stripped) << n.left;
    EXPECT_STREQ(model.samples[0].output_name, n.left);
  }

  // Three halves naming the same number: the last match is the first half's
  // partner, and every match became a right half.
  Ds404Patch p;
  Ds404Sample a;
  a.frames = ds404_wave(4, 1);
  a.stereo = 1;
  a.name = "A";
  a.number = 1;
  a.partner = 2;
  Ds404Sample b = a, c = a, d = a;
  b.name = "B", b.number = 2, b.partner = 1;
  c.name = "C", c.number = 2, c.partner = 1;
  d.name = "D", d.number = 3, d.partner = 3;  // names itself: nobody else carries number 3
  p.samples = {a, b, c, d};
  ASSERT_TRUE(read_bytes(model, p.build()).ok);
  EXPECT_EQ(model.samples[0].stereo_role, SAMPLE_LEFT);
  EXPECT_EQ(model.samples[0].partner, 3);
  EXPECT_EQ(model.samples[1].stereo_role, SAMPLE_RIGHT);
  EXPECT_EQ(model.samples[2].stereo_role, SAMPLE_RIGHT);
  EXPECT_EQ(model.samples[2].partner, 1);
  EXPECT_EQ(model.samples[3].stereo_role, SAMPLE_MONO);
  EXPECT_EQ(model.samples[3].channels, 1);
}

TEST(Ds404Reader, MultiBecomesOnePresetPerPartWhosePatchIsFound) {
  HostFixture host;
  SF2 model;
  Ds404Multi m;
  Ds404Sample lo, hi;
  lo.name = "Low";
  lo.number = 0;
  lo.frames = ds404_wave(16, 3);
  hi.name = "High";
  hi.number = 1;
  hi.frames = ds404_wave(16, 9);
  m.samples = {lo, hi};
  // Patch 2: one entry on sample 0; patch 5: two entries on samples 1 and 0.
  m.table = {{2, 1}, {5, 2}};
  m.entries = {{0, 0, 63, 0, 127}, {1, 64, 127, 0, 127}, {0, 0, 63, 0, 127}};
  for (int i = 0; i < 16; ++i) m.part_values[i] = 15.0f / 15.0f;  // every part on slot 15 by default
  m.part_values[0] = 3.0f / 15.0f;       // slot 3
  m.part_values[1] = 7.0f / 15.0f;       // slot 7
  m.part_values[2] = 40.0f;              // rounds far outside the 16 slots: slot 15
  m.slot_names[3] = "Bass";
  m.slot_names[7] = "Keys";
  m.slot_names[15] = "Nowhere";
  m.slot_records[3].at(DS404::REC_PATCH_NUMBER, 2.0f / 15.0f);
  m.slot_records[7].at(DS404::REC_PATCH_NUMBER, 5.0f / 15.0f).at(DS404::REC_COARSE, 1.0f);  // +12
  m.slot_records[15].at(DS404::REC_PATCH_NUMBER, 9.0f / 15.0f);                              // no such patch
  StatusLines report;
  ASSERT_TRUE(read_bytes(model, m.build(), report).ok);
  // The 14 parts on slot 15 play nothing: one line tells them.
  ASSERT_EQ(report.lines.size(), 1u);
  EXPECT_NE(report.lines[0].find("14 parts of the bank could not be read (the first: part 3 plays patch 9, which "
                                 "the patch table lacks)."),
            std::string::npos) << report.lines[0];

  ASSERT_EQ(model.preset_count, 2u);
  EXPECT_STREQ(model.presets[1].name, "Bass");
  EXPECT_STREQ(model.presets[2].name, "Keys");
  ASSERT_EQ(model.layer_count, 2u);
  EXPECT_EQ(model.presets[2].layer_list, "0001 ");
  EXPECT_EQ(model.layers[0].zone_list, "00000000 ");
  EXPECT_EQ(model.layers[1].zone_list, "00000002 00000004 ");
  EXPECT_EQ(model.zones[0].sample, 0);
  EXPECT_EQ(model.zones[2].sample, 1);  // patch 5's entries come after patch 2's
  EXPECT_EQ(model.zones[4].sample, 0);
  EXPECT_FALSE(model.zones[0].gen_set[GEN_COARSE_TUNE]);
  EXPECT_EQ(model.zones[2].gens[GEN_COARSE_TUNE], 12.0f);  // the slot's own record
  EXPECT_EQ(model.samples[1].data_offset, int32_t(19780 + 2 * 8 + 3 * 20 + 353 + 32 + 353));

  // Every part on the same patch: 16 presets with identical zones.
  for (int i = 0; i < 16; ++i) m.part_values[i] = 3.0f / 15.0f;
  report.lines.clear();
  ASSERT_TRUE(read_bytes(model, m.build(), report).ok);
  EXPECT_TRUE(report.lines.empty());
  ASSERT_EQ(model.preset_count, 16u);
  for (uint32_t p = 2; p <= 16; ++p) {
    const ZONEDATA& first = model.zones[size_t(reflist::zone_at(model.layers[0].zone_list, 0))];
    const ZONEDATA& other =
        model.zones[size_t(reflist::zone_at(model.layers[size_t(reflist::layer_at(model.presets[p].layer_list, 0))].zone_list, 0))];
    EXPECT_TRUE(first.same_bytes(other)) << p;
  }
}

// Damaged and hostile files fail with a message naming what is broken; the bank loaded before stays.
TEST(Ds404Reader, HostileHeadersFailWithAMessageAndKeepTheBank) {
  HostFixture host;
  SF2 model;
  auto patch = [] {
    Ds404Patch p;
    Ds404Sample a, b;
    a.name = "A";
    a.frames = ds404_wave(8, 1);
    b = a;
    b.number = 1;
    p.samples = {a, b};
    p.entries = {{0, 0, 127, 0, 127}};
    return p.build();
  };
  const size_t block = 416;
  auto set32 = [](std::vector<uint8_t> b, size_t at, uint32_t v) {
    put32(b, at, v);
    return b;
  };
  auto cut = [](std::vector<uint8_t> b, size_t n) {
    b.resize(n);
    return b;
  };
  Ds404Multi multi;
  multi.table = {{0, 1}};
  multi.entries = {{0, 0, 127, 0, 127}};
  const std::vector<uint8_t> m = multi.build();
  const size_t first_sample_words = block + 16 + 20 + 260;

  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* message;
  } cases[] = {
      {"N at its largest", set32(patch(), 8, 0xFFFFFFFFu), "more than the file holds"},
      {"header past the end", set32(patch(), 8, 1000), "more than the file holds"},
      {"sample block mark missing", set32(patch(), block, 0), "\"Ms10100R\""},
      {"layer count huge", set32(patch(), block + 8, 0x7FFFFFFF), "layer entries"},
      {"layer count past the file", set32(patch(), block + 8, 5000), "run past the end"},
      {"sample count huge", set32(patch(), block + 12, 0xFFFFFFFFu), "samples"},
      {"sample count past the file", set32(patch(), block + 12, 40), "run past the end"},
      {"word count of a middle sample", set32(patch(), first_sample_words, 0x80000000u), "runs past the end"},
      {"file ends inside a sample header", cut(patch(), block + 16 + 20 + 2 * 353 + 12), "inside the header"},
      {"file ends inside the patch header", cut(patch(), 10), "inside the patch header"},
      {"multi cut short", cut(m, 19000), "inside the multi header"},
      {"multi second mark", set32(m, 19756, 0), "19756"},
      {"multi sample block mark", set32(m, 19764, 0), "\"Ms10100A\""},
      {"multi patch table huge", set32(m, 19772, 0xFFFFFFFFu), "patch table"},
      {"multi negative layer count", set32(m, 19784, 0xFFFFFFFFu), "-1 layer entries"},
      {"multi layer count past the file", set32(m, 19784, 9000), "run past the end"},
  };
  for (const auto& c : cases) {
    model.reset();
    model.allocate(4, 4, 4, 4);
    model.preset_count = 3;
    model.sample_count = 2;
    set_text(model.presets[1].name, "Kept");
    const vrlp::formats::ReadResult r = read_bytes(model, c.bytes);
    EXPECT_FALSE(r.ok) << c.what;
    EXPECT_NE(r.error.find(c.message), std::string::npos) << c.what << ": " << r.error;
    EXPECT_EQ(r.error.rfind("DS-404 ", 0), 0u) << c.what;
    EXPECT_EQ(model.preset_count, 3u) << c.what;
    EXPECT_STREQ(model.presets[1].name, "Kept") << c.what;
  }

  // A file of another format is not refused with a message: it simply is not ours.
  EXPECT_TRUE(read_bytes(model, {'R', 'I', 'F', 'F', 0, 0, 0, 0, 's', 'f', 'b', 'k'}).error.empty());

  // The last sample running past the end is cut to the data present, with a status line.
  StatusLines report;
  std::vector<uint8_t> bytes = patch();
  bytes.resize(bytes.size() - 8 - 6);  // the trailer and 3 of the last sample's 8 words
  ASSERT_TRUE(read_bytes(model, bytes, report).ok);
  EXPECT_EQ(model.samples[1].data_bytes, 10);
  ASSERT_EQ(report.lines.size(), 1u);
  EXPECT_NE(report.lines[0].find("1 part of the bank could not be read (the first: sample #2 'A': its data runs past "
                                 "the end of the file; it is cut to the data present)."),
            std::string::npos) << report.lines[0];

  // Layer entries naming sample numbers the file lacks play nothing, and are told.
  Ds404Patch lost;
  Ds404Sample a;
  a.name = "A";
  a.frames = ds404_wave(8, 1);
  lost.samples = {a};
  lost.entries = {{0, 0, 63, 0, 127}, {7, 64, 127, 0, 127}, {9, 64, 127, 0, 127}};
  report.lines.clear();
  ASSERT_TRUE(read_bytes(model, lost.build(), report).ok);
  ASSERT_EQ(report.lines.size(), 1u);
  EXPECT_NE(report.lines[0].find("2 parts of the bank could not be read (the first: a layer entry names sample number "
                                 "7, which the file lacks)."),
            std::string::npos) << report.lines[0];
}

TEST(Ds404Reader, LevelsAndPansThatHaveNoLogarithmOrNumber) {
  HostFixture host;
  SF2 model;
  const struct {
    double level, pan;
    bool attenuated;
    double attenuation;
    bool panned;
  } cases[] = {
      {1.0, 0.5, false, 0, false},
      {0.25, 1.0, true, -20 * -25.974026, true},
      {0.0, 0.5, true, -96 * -25.974026, false},   // no logarithm: the writer's floor of -96
      {-1.0, 0.5, true, -96 * -25.974026, false},
      {std::nan(""), std::nan(""), false, 0, false},
  };
  for (const auto& c : cases) {
    Ds404Patch p;
    Ds404Sample s;
    s.name = "S";
    s.frames = ds404_wave(4, 1);
    s.level = c.level;
    s.pan = c.pan;
    p.samples = {s};
    p.entries = {{0, 0, 127, 0, 127}};
    ASSERT_TRUE(read_bytes(model, p.build()).ok);
    EXPECT_EQ(model.zones[0].gen_set[GEN_ATTENUATION], c.attenuated ? 1 : 0) << c.level;
    if (c.attenuated) {
      EXPECT_NEAR(model.zones[0].gens[GEN_ATTENUATION], c.attenuation, 1e-3) << c.level;
    }
    EXPECT_EQ(model.zones[0].gen_set[GEN_PAN], c.panned ? 1 : 0) << c.pan;
    EXPECT_TRUE(std::isfinite(model.zones[0].gens[GEN_PAN]));
  }
}

// The fuzz target's seeds are valid files: each reads.
TEST(Ds404Reader, FuzzSeedsRead) {
  HostFixture host;
  SF2 model;
  const std::filesystem::path corpus = std::filesystem::path(VRLP_SOURCE_DIR) / "fuzz/corpus/ds404";
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(corpus)) {
    const vrlp::formats::ReadResult r = read_bytes(model, read_file(e.path().string()));
    EXPECT_TRUE(r.ok) << e.path() << ": " << r.error;
    EXPECT_GE(model.preset_count, 1u) << e.path();
    ++files;
  }
  EXPECT_GE(files, 3);
}

}  // namespace
