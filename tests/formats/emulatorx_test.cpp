// Emulator X banks: the value curves, envelope shapes and names of the
// format, and the reader on banks and sample files built from the layout.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "formats/emulatorx/emulatorx.h"
#include "model/bank_model.h"
#include "tests/formats/emulatorx_fixture.h"
#include "tests/support/fakes.h"

namespace vrlp::test {
namespace {

namespace EMX = formats::EMULATORX;
using namespace emx;

TEST(EmulatorXFormat, CurvesFollowTheTablesAndHoldAtTheirEnds) {
  struct Case {
    bool cutoff, inverse;
    float value, expected, tolerance;
  } cases[] = {
      {false, true, 0.1853595f, 1.0f, 1e-5f},     // a point of the time curve, both ways
      {false, false, 1.0f, 0.1853595f, 1e-7f},
      {false, false, 200000.0f, 0.9611161f, 0},  // beyond the last point
      {false, true, 0.99f, 150000.0f, 0},
      {false, false, 0.05f, 0.02265795f, 1e-7f},  // halfway between 0 and 0.1 s
      {true, false, 10.0f, 0.0f, 0},              // below 57 Hz
      {true, false, 25000.0f, 1.0f, 0},           // above 20000 Hz
      {true, true, 0.5f, 1071.9f, 0.1f},          // between the points at 1000 and 1200 Hz
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.value));
    const float got = c.cutoff ? EMX::cutoff_curve(c.value, c.inverse) : EMX::time_curve(c.value, c.inverse);
    EXPECT_NEAR(got, c.expected, c.tolerance);
  }
}

TEST(EmulatorXFormat, ControlSourcesMapBothWays) {
  EXPECT_EQ(EMX::control_of_source(17), 1);
  EXPECT_EQ(EMX::control_of_source(18), 131);
  EXPECT_EQ(EMX::control_of_source(47), 83);
  EXPECT_EQ(EMX::control_of_source(26), 0);
  EXPECT_EQ(EMX::source_of_control(65), 25);
  EXPECT_EQ(EMX::source_of_control(93), 45);
  EXPECT_EQ(EMX::source_of_control(7), 0);
  EXPECT_EQ(EMX::initial_controller_of_source(20), 0);
  EXPECT_EQ(EMX::initial_controller_of_source(37), 7);
  EXPECT_EQ(EMX::initial_controller_of_source(47), 15);
  EXPECT_EQ(EMX::initial_controller_of_source(38), -1);
}

TEST(EmulatorXFormat, SampleFileNamesTakeAtLeastThreeDigits) {
  EXPECT_EQ(EMX::sample_file_name("Strings", 3), "StringsSL003.ebl");
  EXPECT_EQ(EMX::sample_file_name("Piano", 1001), "PianoSL1001.ebl");
}

TEST(EmulatorXFormat, NamesAreUtf16) {
  io::ByteWriter w;
  EMX::put_name(w, "Łódź Strings");
  ASSERT_EQ(w.size(), 64u);
  EXPECT_EQ(io::get_u16le(w.bytes().data()), 0x0141);  // Ł
  EXPECT_EQ(io::get_u16le(w.bytes().data() + 2), 0x00F3);  // ó
  const io::MemorySource src(w.bytes().data(), w.size());
  EXPECT_EQ(EMX::read_name(src, 0), "Łódź Strings");

  // A name keeps 32 units when written and gives 31 when read; the field ends with the file.
  io::ByteWriter longer;
  EMX::put_name(longer, std::string(40, 'x'));
  EXPECT_EQ(io::get_u16le(longer.bytes().data() + 62), 'x');
  const io::MemorySource cut(longer.bytes().data(), 10);
  EXPECT_EQ(EMX::read_name(cut, 0), "xxxxx");
  const io::MemorySource whole(longer.bytes().data(), longer.size());
  EXPECT_EQ(EMX::read_name(whole, 0), std::string(31, 'x'));
}

// Seconds on points of the time curve, as the normalized times an envelope stores.
constexpr float N1 = 0.1853595f, N2 = 0.2330925f, N4 = 0.2815757f, N8 = 0.3303181f;

TEST(EmulatorXFormat, EnvelopeShapes) {
  struct Case {
    float times[6];
    float levels[6];
    double attack, hold, decay, sustain, release;
    double delay = 0;  // a first stage at silence before the rise
  } cases[] = {
      // The Part's example: 0.01 s to full, 0.5 s down to half.
      {{0.00453159f, 0, 0, 0.139085f, 0, 0}, {100, 100, 100, 50, 0, 0}, 0.01, 0, 0.25, 50, 0},
      // a < b = c > d: attack T1 + T2, hold T3, decay T4 (half a full fall).
      // A first stage at 0 before the rise is a delay of its own time.
      {{N1, N2, N4, N8, 0, 0}, {0, 100, 100, 50, 0, 0}, 2, 4, 4, 50, 0, 1},
      // a < b < c < d: everything is attack.
      {{N1, N2, N4, N8, 0, 0}, {10, 20, 30, 40, 0, 0}, 0.1 + 0.2 + 0.4 + 0.8, 0, 0, 40, 0},
      // a = b > c = d: attack T1, hold T2, decay T3.
      {{N1, N2, N4, N8, 0, 0}, {80, 80, 40, 40, 0, 0}, 0.8, 2, 1.6, 40, 0},
      // a > b < c > d: attack T1 + T2 + T3, decay T4.
      {{N1, N2, N4, N8, 0, 0}, {100, 50, 100, 50, 0, 0}, 1 + 1 + 2, 0, 4, 50, 0},
      // a > b = c < d with a above 50: attack T1, hold T2 + T3, decay T4.
      {{N1, N2, N4, N8, 0, 0}, {60, 20, 20, 40, 0, 0}, 0.6, 0.8 + 4, 1.6, 40, 0},
      // ... and with a at most 50 all of it is attack.
      {{N1, N2, N4, N8, 0, 0}, {50, 20, 20, 40, 0, 0}, 0.5 + 0.6 + 4 + 1.6, 0, 0, 40, 0},
      // a > b > c < d with d below a: decay T2 + T3 + T4.
      {{N1, N2, N4, N8, 0, 0}, {100, 60, 20, 40, 0, 0}, 1, 0, 0.8 + 1.6 + 1.6, 40, 0},
      // Release: T5 unscaled plus T6 by its share; an envelope left empty holds full.
      {{N1, 0, 0, 0, N2, N4}, {100, 100, 100, 100, 50, 0}, 1, 0, 0, 100, 2 + 2},
      {{0, 0, 0, 0, N2, N4}, {0, 0, 0, 0, 0, 0}, 0, 0, 0, 100, 2},
      // One that rises and falls to silence at once stays silent.
      {{0, 0, 0, 0, N2, 0}, {100, 100, 100, 0, 0, 0}, 0, 0, 0, 0, 2},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const Case& c = cases[i];
    EMX::Envelope e;
    for (int j = 0; j < 6; ++j) e.time[j] = c.times[j], e.level[j] = c.levels[j];
    const EMX::EnvelopeShape s = EMX::convert_envelope(e);
    EXPECT_NEAR(s.attack, c.attack, 1e-4);
    EXPECT_NEAR(s.hold, c.hold, 1e-4);
    EXPECT_NEAR(s.decay, c.decay, 1e-4);
    EXPECT_DOUBLE_EQ(s.sustain, c.sustain);
    EXPECT_NEAR(s.release, c.release, 1e-4);
    EXPECT_NEAR(s.delay, c.delay, 1e-4);
  }
}

// ---- The reader

struct EmxRead : ::testing::Test {
  TempDir dir;
  SF2 bank;
  FormOptions options;
  RecordingReporter report;
  std::string bank_path() const { return dir.file("Bank.exb"); }
  void sample(int number, const SampleFile& s) {
    std::filesystem::create_directories(dir.file("SamplePool"));
    ASSERT_TRUE(write_file(dir.file("SamplePool/" + EMX::sample_file_name("Bank", number)), emx::sample_file(s)));
  }
  formats::ReadResult read(const Bytes& file) {
    const io::MemorySource src(file.data(), file.size());
    return EMX::read({bank, &src, bank_path(), 0, options, report});
  }
  const ZONEDATA& zone(uint32_t layer, int k) const { return bank.zones[reflist::zone_at(bank.layers[layer].zone_list, k)]; }
  static int low(const ZONEDATA& z, int g) { return int(z.gens[g]) & 0xFF; }
  static int high(const ZONEDATA& z, int g) { return int(z.gens[g]) >> 8; }
};

SampleFile mono100() {
  SampleFile s;
  s.name = "Flute C4 ";
  s.rate = 32000;
  s.left = emx::ramp16(100);
  s.loop = true;
  s.loop_start = 10;
  s.loop_end = 90;
  return s;
}

TEST_F(EmxRead, OneVoiceBecomesAZoneWithItsParameters) {
  sample(1, mono100());
  Voice v;
  v.key_low = 36, v.key_high = 84, v.key_fade_in = 10;
  v.vel_low = 10, v.vel_high = 120;
  v.coarse = 2, v.coarse2 = -1, v.fine = 12.7f;
  v.pan = 63;  // read as 64: fully right
  v.volume = -6;
  v.filter_type = 1, v.cutoff = 0.4888209f, v.resonance = 0.5f;  // 1000 Hz, 12 dB
  v.mode = 1;
  v.tracking_off = 1;
  v.lfo_delay[0] = 0.5f, v.lfo_rate[0] = 8.176f;
  v.start_percent = 10;
  v.controls = {{25, 0, 10, 0, 127}, {99, 1, 0, 0, 64}};
  Zone z;
  z.root = 64, z.fine = 3.5f, z.volume = 1.5f;
  z.key_low = 40, z.key_high = 100, z.vel_low = 0, z.vel_high = 100;
  v.zones = {z};
  Preset p = preset("Flute  ", 3 * 128 + 5);
  p.voices = {v};
  ASSERT_TRUE(read(bank_file({p}, {1})).ok) << (report.lines.empty() ? "" : report.lines[0]);

  ASSERT_EQ(bank.preset_count, 1u);
  EXPECT_STREQ(bank.presets[1].name, "Flute");
  EXPECT_EQ(bank.presets[1].bank, 3);
  EXPECT_EQ(bank.presets[1].program, 5);
  ASSERT_EQ(bank.layer_count, 1u);
  EXPECT_STREQ(bank.layers[0].name, "Voice 1");
  ASSERT_EQ(bank.sample_count, 1u);
  const SAMPLEDATA& s = bank.samples[0];
  EXPECT_STREQ(s.name, "Flute C4");
  EXPECT_EQ(s.rate, 32000);
  EXPECT_EQ(s.data_offset, 292);
  EXPECT_EQ(s.data_bytes, 200);
  EXPECT_EQ(s.loop_mode, 1);
  EXPECT_EQ(s.loop_start, 10);
  EXPECT_EQ(s.loop_end, 90);
  EXPECT_EQ(s.source_path, dir.file("SamplePool/BankSL001.ebl"));
  EXPECT_TRUE(s.own_file);

  ASSERT_EQ(bank.zone_count, 1u);
  const ZONEDATA& Z = zone(0, 0);
  EXPECT_EQ(Z.sample, 0);
  // The zone's windows inside the voice's.
  EXPECT_EQ(low(Z, GEN_KEY_RANGE), 40);
  EXPECT_EQ(high(Z, GEN_KEY_RANGE), 84);
  EXPECT_EQ(low(Z, GEN_VEL_RANGE), 10);
  EXPECT_EQ(high(Z, GEN_VEL_RANGE), 100);
  EXPECT_EQ(Z.fades[0], 40);  // the voice fades in up to 46, past the zone's low end
  EXPECT_EQ(Z.fades[1], 46);
  EXPECT_EQ(Z.fades[2], 0);
  EXPECT_EQ(Z.gens[GEN_ROOT_KEY], 64);
  EXPECT_EQ(Z.gens[GEN_SAMPLE_MODES], 1);
  EXPECT_EQ(Z.loop_start, 10);
  EXPECT_EQ(Z.loop_end, 90);
  EXPECT_EQ(Z.gens[GEN_COARSE_TUNE], 1);
  EXPECT_EQ(Z.gens[GEN_FINE_TUNE], 16);  // 12.7 + 3.5 truncated
  EXPECT_EQ(Z.gens[GEN_PAN], 500);
  EXPECT_NEAR(Z.gens[GEN_ATTENUATION], -4.5 * -25.974025974025974, 1e-3);
  EXPECT_EQ(Z.gens[GEN_SCALE_TUNING], 0);
  EXPECT_EQ(Z.gens[GEN_EXCLUSIVE_CLASS], 1);
  EXPECT_NEAR(Z.gens[GEN_FILTER_CUTOFF], 1200 * std::log2(1000.0) - 3638, 0.05);
  EXPECT_NEAR(Z.gens[GEN_FILTER_Q], 120, 1e-3);
  EXPECT_NEAR(Z.gens[GEN_MOD_LFO_DELAY], -1200, 1e-3);
  EXPECT_NEAR(Z.gens[GEN_MOD_LFO_FREQ], 0, 0.01);
  EXPECT_TRUE(Z.gen_set[GEN_VIB_LFO_FREQ]);
  EXPECT_EQ(Z.start_override, 10);
  EXPECT_TRUE(Z.start_override_set);
  // Controller windows: a source in the table and one that is not.
  ASSERT_EQ(Z.dim_count, 2);
  EXPECT_EQ(std::vector<int>(Z.dims[0], Z.dims[0] + 9), (std::vector<int>{65, 0, 127, 0, 0, 0, 10, 127, 127}));
  EXPECT_EQ(Z.dims[1][0], 0);
}

TEST_F(EmxRead, EnvelopesAndFilterOffBecomeGenerators) {
  sample(1, mono100());
  Voice v;
  // Amplifier: 1 s attack, 2 s hold, 4 s down to 50 %, release 2 s.
  const float amp_t[6] = {N1, 0, N2, N8, N2, 0}, amp_l[6] = {100, 100, 100, 50, 0, 0};
  // Filter: no decay, full sustain.
  const float flt_t[6] = {N1, 0, 0, 0, N1, 0}, flt_l[6] = {100, 100, 100, 100, 0, 0};
  for (int j = 0; j < 6; ++j) {
    v.times[0][j] = amp_t[j], v.levels[0][j] = amp_l[j];
    v.times[1][j] = flt_t[j], v.levels[1][j] = flt_l[j];
  }
  v.zones = {Zone{}};
  Preset p = preset("Env");
  p.voices = {v};
  ASSERT_TRUE(read(bank_file({p}, {1})).ok);
  const ZONEDATA& Z = zone(0, 0);
  EXPECT_NEAR(Z.gens[GEN_VOL_ENV_ATTACK], 0, 0.1);
  EXPECT_NEAR(Z.gens[GEN_VOL_ENV_HOLD], 1200, 0.1);
  EXPECT_NEAR(Z.gens[GEN_VOL_ENV_DECAY], 2400, 0.1);  // 8 s for a full fall, half of it
  EXPECT_NEAR(Z.gens[GEN_VOL_ENV_SUSTAIN], -200 * std::log10(0.5), 1e-3);
  EXPECT_NEAR(Z.gens[GEN_VOL_ENV_RELEASE], 1200, 0.1);
  EXPECT_FALSE(Z.gen_set[GEN_VOL_ENV_DELAY]);
  EXPECT_NEAR(Z.gens[GEN_MOD_ENV_ATTACK], 0, 0.1);
  EXPECT_TRUE(Z.gen_set[GEN_MOD_ENV_SUSTAIN]);
  EXPECT_EQ(Z.gens[GEN_MOD_ENV_SUSTAIN], 0);
  EXPECT_FALSE(Z.gen_set[GEN_MOD_ENV_DECAY]);
  // Filter type 127: no filter.
  EXPECT_NEAR(Z.gens[GEN_FILTER_CUTOFF], 1200 * std::log2(20000.0) - 3638, 1e-3);
  EXPECT_FALSE(Z.gen_set[GEN_FILTER_Q]);
}

TEST_F(EmxRead, CordsFromInitialControllersMoveCutoffAndTimes) {
  sample(1, mono100());
  Voice v;
  v.filter_type = 1, v.cutoff = 0.4888209f;  // 1000 Hz
  const float t[6] = {N1, 0, 0, 0, N1, 0}, l[6] = {100, 100, 100, 100, 0, 0};
  for (int j = 0; j < 6; ++j) v.times[0][j] = t[j], v.levels[0][j] = l[j];
  // Source 20 reads value 0 (127: full scale), source 21 value 1 (64: half), source 32 is not set.
  v.cords = {{20, 56, 50}, {21, 73, -100}, {32, 75, 100}, {22, 56, 100}};
  v.zones = {Zone{}};
  Preset p = preset("Cords");
  p.controllers[0] = 127;
  p.controllers[1] = 64;
  p.voices = {v};
  ASSERT_TRUE(read(bank_file({p}, {1})).ok);
  const ZONEDATA& Z = zone(0, 0);
  // 1000 + 50 % of the way to 20000 Hz.
  EXPECT_NEAR(Z.gens[GEN_FILTER_CUTOFF], 1200 * std::log2(10500.0) - 3638, 0.1);
  // Attack 1 s + 100 % x (100 - 1) x 0.5.
  EXPECT_NEAR(Z.gens[GEN_VOL_ENV_ATTACK], 1200 * std::log2(50.5), 0.1);
  EXPECT_NEAR(Z.gens[GEN_VOL_ENV_RELEASE], 0, 0.1);
}

TEST_F(EmxRead, SingleZoneVoicesShareALayer) {
  sample(1, mono100());
  Preset p = preset("Group");
  for (int k = 0; k < 3; ++k) {
    Voice v;
    Zone z;
    z.key_low = 20 * k, z.key_high = 20 * k + 19;
    v.zones = {z};
    p.voices.push_back(v);
  }
  Voice two;
  two.key_low = 60, two.key_high = 90, two.vel_low = 30, two.vel_high = 100;
  two.zones = {Zone{}, Zone{}};
  p.voices.push_back(two);
  ASSERT_TRUE(read(bank_file({p}, {1})).ok);
  ASSERT_EQ(bank.layer_count, 2u);
  EXPECT_STREQ(bank.layers[0].name, "Voice 1");
  EXPECT_STREQ(bank.layers[1].name, "Voice 2");
  EXPECT_EQ(reflist::zone_count(bank.layers[0].zone_list), 3);
  EXPECT_EQ(reflist::zone_count(bank.layers[1].zone_list), 2);
  EXPECT_EQ(bank.layers[0].gens[GEN_KEY_RANGE], FULL_RANGE);
  EXPECT_EQ(bank.layers[1].gens[GEN_KEY_RANGE], 60 + 256 * 90);
  EXPECT_EQ(bank.layers[1].gens[GEN_VEL_RANGE], 30 + 256 * 100);
  EXPECT_EQ(high(zone(0, 2), GEN_KEY_RANGE), 59);
  EXPECT_EQ(reflist::layers(bank.presets[1].layer_list), (std::vector<int>{0, 1}));

  // Named after the preset when the setting says so.
  options.settings.EmuXCreateVoiceNames = 1;
  ASSERT_TRUE(read(bank_file({p}, {1})).ok);
  EXPECT_STREQ(bank.layers[1].name, "Group 2");
}

TEST_F(EmxRead, StereoSampleFileGivesTwoHalvesAndTwoZones) {
  SampleFile s = mono100();
  s.right = emx::ramp16(100, 1000);
  sample(1, s);
  Voice v;
  v.pan = -32;
  v.zones = {Zone{}};
  Preset p = preset("Stereo");
  p.voices = {v};
  ASSERT_TRUE(read(bank_file({p}, {1})).ok);
  ASSERT_EQ(bank.sample_count, 2u);
  const SAMPLEDATA &L = bank.samples[0], &R = bank.samples[1];
  EXPECT_STREQ(L.output_name, "Flute C4-L");
  EXPECT_STREQ(R.output_name, "Flute C4-R");
  EXPECT_EQ(L.stereo_role, SAMPLE_LEFT);
  EXPECT_EQ(R.stereo_role, SAMPLE_RIGHT);
  EXPECT_EQ(L.partner, 2);
  EXPECT_EQ(R.partner, 1);
  EXPECT_EQ(L.channels, 2);
  EXPECT_EQ(R.data_offset, 492);
  EXPECT_EQ(R.data_bytes, 200);
  EXPECT_EQ(R.loop_start, 10);
  EXPECT_EQ(R.loop_end, 90);
  ASSERT_EQ(bank.zone_count, 2u);
  EXPECT_EQ(zone(0, 0).sample, 0);
  EXPECT_EQ(zone(0, 1).sample, 1);
  EXPECT_EQ(zone(0, 1).gens[GEN_SAMPLE_ID], 1);
  EXPECT_EQ(zone(0, 0).gens[GEN_PAN], -500);  // -250 - 500, held at the left end
  EXPECT_EQ(zone(0, 1).gens[GEN_PAN], 250);
}

TEST_F(EmxRead, SampleFileVariants) {
  // 24-bit data, and a longer table of contents that moves the header back.
  SampleFile s24 = mono100();
  s24.b = 3;
  s24.left.assign(300, 0);
  s24.loop_end = 100;
  s24.shift = 8;
  sample(1, s24);
  // A header shift beyond the data: the file is passed over.
  SampleFile far = mono100();
  far.shift = 8;
  Bytes bytes = emx::sample_file(far);
  io::put_u32be(&bytes[16], 0x7FFFFFF0);
  ASSERT_TRUE(write_file(dir.file("SamplePool/BankSL002.ebl"), bytes));
  // Float data.
  SampleFile f = mono100();
  f.b = 4;
  f.left.assign(400, 0);
  sample(3, f);
  // Double data: read as doubles, not as 16-bit frames.
  SampleFile d = mono100();
  d.b = 8;
  d.left.assign(800, 0);
  sample(4, d);
  Preset p = preset("Variants");
  ASSERT_TRUE(read(bank_file({p}, {1, 2, 3, 4})).ok);
  ASSERT_EQ(bank.sample_count, 4u);
  EXPECT_EQ(bank.samples[0].bits, 24);
  EXPECT_EQ(bank.samples[0].data_bytes, 300);
  EXPECT_EQ(bank.samples[0].loop_end, 100);
  EXPECT_EQ(bank.samples[0].data_offset, 292);
  EXPECT_EQ(bank.samples[1].data_bytes, 0);
  EXPECT_STREQ(bank.samples[1].name, "#BankSL002.ebl");
  EXPECT_TRUE(report.said("BankSL002.ebl: its header is incomplete"));
  EXPECT_EQ(bank.samples[2].bits, 32);
  EXPECT_EQ(bank.samples[2].encoding, 3);
  EXPECT_EQ(bank.samples[2].loop_end, 90);
  EXPECT_EQ(bank.samples[3].bits, 64);
  EXPECT_EQ(bank.samples[3].encoding, 3);
  EXPECT_EQ(bank.samples[3].data_bytes, 800);
}

TEST_F(EmxRead, MissingSampleFileLeavesAPlaceholder) {
  Voice v;
  v.zones = {Zone{}};
  Preset p = preset("Lost");
  p.voices = {v};
  ASSERT_TRUE(read(bank_file({p}, {1})).ok);
  ASSERT_EQ(bank.sample_count, 1u);
  EXPECT_STREQ(bank.samples[0].name, "#BankSL001.ebl");
  EXPECT_EQ(bank.samples[0].data_bytes, 0);
  EXPECT_EQ(bank.samples[0].rate, 44100);
  EXPECT_TRUE(report.said("BankSL001.ebl: missing"));
  ASSERT_EQ(bank.zone_count, 1u);
  EXPECT_EQ(bank.zones[0].sample, 0);
}

// A zone playing a sample number that no sample list of the table of
// contents gives: its zones are left out, and one line names the sample and
// the first preset that plays it (told once, whichever presets play it).
TEST_F(EmxRead, ZonesOfASampleTheBankLacksAreLeftOutAndTold) {
  sample(1, mono100());
  Zone kept, lost;
  lost.sample = 5;
  Voice v;
  v.zones = {kept, lost};
  Preset first = preset("Strings"), second = preset("Pad");
  first.voices = {v};
  second.voices = {v};
  ASSERT_TRUE(read(bank_file({first, second}, {1})).ok);
  EXPECT_EQ(report.lines, std::vector<std::string>{bank_path() + ": 1 part of the bank could not be read (the first: "
                                                                 "sample 5: the table of contents lists no such sample; "
                                                                 "the zones of preset \"Strings\" that play it are left "
                                                                 "out)."});
  ASSERT_EQ(bank.zone_count, 2u);
  for (uint32_t z = 0; z < bank.zone_count; ++z) EXPECT_EQ(bank.zones[z].sample, 0);
}

TEST_F(EmxRead, LinkedVoices) {
  sample(1, mono100());
  std::vector<Preset> presets(5);
  for (int i = 0; i < 5; ++i) presets[i].name = "P" + std::to_string(i);
  Voice inner;
  inner.pan = 10;
  Zone z;
  z.key_low = 30, z.key_high = 90;
  inner.zones = {z};
  presets[1].voices = {inner};
  Voice to_one, to_seven;
  to_one.linked = 1, to_one.link = 1, to_one.key_low = 50, to_one.key_high = 70, to_one.pan = 6;
  to_seven.linked = 1, to_seven.link = 7;
  presets[0].voices = {to_one, to_seven};
  ASSERT_TRUE(read(bank_file(presets, {1})).ok);
  ASSERT_EQ(bank.preset_count, 5u);
  // Preset 0: an empty layer per linked voice from the grouping, then the linked layers.
  const std::vector<int> layers = reflist::layers(bank.presets[1].layer_list);
  ASSERT_EQ(layers.size(), 4u);
  EXPECT_STREQ(bank.layers[layers[2]].name, "Linked P1");
  EXPECT_STREQ(bank.layers[layers[3]].name, "Linked preset #7");
  EXPECT_EQ(reflist::zone_count(bank.layers[layers[3]].zone_list), 0);
  ASSERT_EQ(reflist::zone_count(bank.layers[layers[2]].zone_list), 1);
  const ZONEDATA& linked = zone(uint32_t(layers[2]), 0);
  EXPECT_EQ(low(linked, GEN_KEY_RANGE), 50);
  EXPECT_EQ(high(linked, GEN_KEY_RANGE), 70);
  EXPECT_NEAR(linked.gens[GEN_PAN], 16 * 500.0 / 64, 1e-4);
  EXPECT_EQ(reflist::zone_count(bank.layers[layers[0]].zone_list), 0);
  EXPECT_EQ(reflist::zone_count(bank.layers[layers[1]].zone_list), 0);
}

TEST_F(EmxRead, DamagedTablesAreBoundedByTheFile) {
  sample(1, mono100());
  Voice v;
  v.zones = {Zone{}};
  Preset a = preset("Kept"), b = preset("Away");
  a.voices = {v};
  Bytes file = bank_file({a, b}, {1, 2});
  // The second preset's chunk and the second list's chunk point past the end.
  io::put_u32be(&file[20 + 78 + 8], 0xFFFFFF00);
  io::put_u32be(&file[20 + 3 * 78 + 8], uint32_t(file.size() - 4));
  ASSERT_TRUE(read(file).ok);
  ASSERT_EQ(bank.preset_count, 2u);
  EXPECT_STREQ(bank.presets[2].name, "Away");
  // One line tells both losses; the list outside the file names no sample file to miss.
  EXPECT_EQ(report.lines, std::vector<std::string>{bank_path() + ": 2 parts of the bank could not be read (the first: "
                                                                 "preset 1 \"Away\": its chunk lies outside the file)."});
  EXPECT_EQ(bank.zone_count, 1u);

  // Every cut of a whole bank whose sample files are there: a failure with a
  // message, or a bank with a line of what was lost, and no sample file
  // called missing.
  sample(2, mono100());
  const Bytes whole = bank_file({a, b}, {1, 2});
  report.lines.clear();
  ASSERT_TRUE(read(whole).ok);
  EXPECT_TRUE(report.lines.empty()) << report.lines.front();
  for (size_t keep = 16; keep < whole.size(); keep += 7) {
    report.lines.clear();
    const formats::ReadResult cut = read(Bytes(whole.begin(), whole.begin() + long(keep)));
    if (!cut.ok) {
      EXPECT_FALSE(cut.error.empty()) << keep;
      continue;
    }
    // At most the line of a cut table of contents and the line of the losses.
    ASSERT_GE(report.lines.size(), 1u) << keep;
    ASSERT_LE(report.lines.size(), 2u) << keep;
    for (const std::string& line : report.lines)
      EXPECT_TRUE(line.find("could not be read") != std::string::npos ||
                  line.rfind("The table of contents runs", 0) == 0)
          << keep << ": " << line;
  }

  // A table of contents longer than the file is cut at its end.
  Bytes toc = bank_file({a}, {1});
  io::put_u32be(&toc[16], 0x7FFFFFFF);
  ASSERT_TRUE(read(toc).ok);
  EXPECT_TRUE(report.said("The table of contents runs"));
}

TEST_F(EmxRead, RefusedFilesLeaveTheBankAsItWas) {
  sample(1, mono100());
  Voice v;
  v.zones = {Zone{}};
  Preset p = preset("First");
  p.voices = {v};
  ASSERT_TRUE(read(bank_file({p}, {1})).ok);
  Bytes no_toc = bank_file({p}, {1});
  std::memcpy(&no_toc[12], "TOCX", 4);
  const formats::ReadResult r = read(no_toc);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("no table of contents"), std::string::npos);
  Bytes other = bank_file({p}, {1});
  std::memcpy(&other[8], "E4B0", 4);
  const formats::ReadResult n = read(other);
  EXPECT_FALSE(n.ok);
  EXPECT_TRUE(n.error.empty());
  EXPECT_EQ(bank.preset_count, 1u);
  EXPECT_STREQ(bank.presets[1].name, "First");
}

// The fuzz seeds are read again as tests: each is a bank or a sample file,
// read from memory the way the fuzz target feeds it.
TEST(EmulatorXCorpus, SeedsReadFromMemory) {
  const std::filesystem::path corpus = std::filesystem::path(VRLP_SOURCE_DIR) / "fuzz/corpus/emulatorx_bank";
  ASSERT_TRUE(std::filesystem::is_directory(corpus));
  int banks = 0, sample_files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    const std::vector<uint8_t> bytes = read_file(entry.path().string());
    const io::MemorySource src(bytes.data(), bytes.size());
    SAMPLEDATA left, right;
    bool stereo = false;
    std::string problem;
    const bool sample = EMX::read_sample_file(src, left, right, stereo, problem);
    SF2 bank;
    FormOptions options;
    RecordingReporter report;
    const bool read = EMX::read({bank, &src, "/nonexistent/in.exb", 0, options, report}).ok;
    if (entry.path().extension() == ".exb") {
      EXPECT_TRUE(read) << entry.path();
      EXPECT_GE(bank.zone_count, 2u) << entry.path();
      banks += read;
    } else {
      EXPECT_TRUE(sample) << entry.path() << ": " << problem;
      EXPECT_GT(left.data_bytes, 0) << entry.path();
      sample_files += sample;
    }
  }
  EXPECT_GE(banks, 2);
  EXPECT_GE(sample_files, 2);
}

}  // namespace
}  // namespace vrlp::test
