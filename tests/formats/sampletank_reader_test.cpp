// SampleTank instruments read into the bank model: the cutoff map and the
// compressed-wave decoder against the format's tables, a hand-built
// instrument (key runs, velocity splits, both elements, articulations,
// compressed and stereo samples), the naming options, and damaged files that
// leave the loaded bank alone.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "app/form_state.h"
#include "formats/sampletank/sampletank.h"
#include "formats/wiring.h"
#include "model/bank_document.h"
#include "model/bank_model.h"
#include "tests/formats/own_bank.h"
#include "tests/formats/sampletank_fixture.h"
#include "tests/support/sf2_fixture.h"

namespace {
using namespace vrlp::test;

// Both directions are checked against literal numbers and not against each other, since a mistake
// shared by the two functions would cancel out in a round trip.
TEST(SampleTankTables, CutoffMapBothWays) {
  // Stored value -> hertz, read off the 15-point table by hand.
  const struct {
    // The first segment rises 0.96 Hz per stored unit, so 75 gives 72 and 25 gives 24. The last
    // one rises 106 Hz per 10000, so 55000 gives 17340. The stored value 60000 stands apart from
    // that line, which would give 17393 there instead of 20000.
    double stored, hz;
  } forward[] = {
      {60000.0, 20000.0},                      // the open filter
      {100.0, 96.0},         {250.0, 244.0},   // on the points
      {75.0, 72.0},                            // inside the first segment
      {12500.0, 9903.5},                       // halfway from 10000 to 15000
      {45000.0, 17234.0},    {55000.0, 17340.0},  // the last segment, and extended
      {25.0, 24.0},                            // below 50, along the first segment
      {0.0, 0.001},                            // never below 0.001
  };
  for (const auto& c : forward) EXPECT_NEAR(SAMPLETANK::cutoff_to_hz(c.stored), c.hz, 1e-6) << c.stored;
  const struct {
    // The 17500 Hz row runs the last segment backwards: 17500 lies 319 Hz above the 17181 Hz at
    // 40000, and 319 / 106 * 10000 more stored units make about 70094. Zero hertz comes back as
    // exactly 0.001, the same floor as in the other direction.
    double hz, stored;
  } back[] = {{20000.0, 60000.0}, {96.0, 100.0}, {72.0, 75.0}, {9903.5, 12500.0}, {17234.0, 45000.0},
              {17500.0, 40000.0 + 319.0 / 106.0 * 10000.0}, {0.0, 0.001}};
  for (const auto& c : back) EXPECT_NEAR(SAMPLETANK::hz_to_cutoff(c.hz), c.stored, 1e-6) << c.hz;
  // The arguments are point, value, point, value and then the position: 15 is halfway from 10 to
  // 20, so the result is halfway from 1 to 3.
  EXPECT_DOUBLE_EQ(SAMPLETANK::interpolate(10, 1, 20, 3, 15), 2.0);
}

// The bytes after the head are deltas that add up from a start value held in the head. The last
// argument is the frame from which the output is silent, whatever bytes are still left in the
// stream.
TEST(SampleTankTables, DecoderOnHandBuiltStreams) {
  // Deltas from the tables: byte 130 = 100 - 68 = 32; 88 = -1000 - 243 = -1243;
  // 0 = -25000 - 899 = -25899; 255 = 20000 + 5098 = 25098.
  {
    const auto b = coded_block(1000, 0, {130, 130, 88, 0});
    // From 1000 the running value goes to 1032, 1064 and 1064 - 1243 = -179. The fourth byte would
    // take it to -26078, but frame 3 is the end frame, so a zero stands there and in the rest of
    // the 520 words.
    const auto out = SAMPLETANK::decode_compressed(b.data(), b.size(), 520, 1, 3);
    ASSERT_EQ(out.size(), 520u);
    EXPECT_EQ(out[0], 1032);
    EXPECT_EQ(out[1], 1064);
    EXPECT_EQ(out[2], -179);
    EXPECT_EQ(out[3], 0) << "at the end frame the output is silent";
    for (size_t i = 4; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << i;
  }
  {
    // Stereo: left and right bytes alternate, each channel with its own start
    // value; 20000 + 25098 wraps around 16 bits.
    const auto b = coded_block(10000, -100, {130, 0, 255, 88});
    // The left channel takes bytes 130 and 255: 10000 + 32 = 10032, then 35130, which wraps to
    // -30406. The right takes 0 and 88: -100 - 25899 = -25999, then -27242. A decoder that clamped
    // the sum would give 32767 for the third word.
    const auto out = SAMPLETANK::decode_compressed(b.data(), b.size(), 520, 2, 100);
    EXPECT_EQ(out[0], 10032);
    EXPECT_EQ(out[1], -25999);
    EXPECT_EQ(out[2], int16_t(10032 + 25098 - 65536));
    EXPECT_EQ(out[3], -27242);
  }
  {
    // Fewer bytes than the head: all silent; a stream cut short decodes to what is there.
    const std::vector<uint8_t> short_head(300, 7);
    const auto none = SAMPLETANK::decode_compressed(short_head.data(), short_head.size(), 300, 1, 300);
    EXPECT_EQ(none, std::vector<int16_t>(300, 0));
    const auto b = coded_block(0, 0, {130, 130});
    // 600 frames are asked for, but the result shrinks to the 518 the stream can fill. Its two
    // delta bytes give 32 and 64, and nothing is made up after them.
    const auto cut = SAMPLETANK::decode_compressed(b.data(), b.size(), 600, 1, 600);
    ASSERT_EQ(cut.size(), 518u);
    EXPECT_EQ(cut[1], 64);
    EXPECT_EQ(cut[2], 0);
  }
}

// Fetches one sample through the model's sample source and joins its bytes into 16-bit words, low
// byte first. The length comes from the byte count of the chosen side; writing the test as i + 1 <
// n copes with a count of zero and drops an odd last byte.
std::vector<int16_t> left_words(SF2& model, TForm1State& form, uint16_t index, bool right = false) {
  vrlp::formats::ModelSamples samples(model, form);
  SAMPLEBUFFERS b;
  samples.fetch(index, 2, 16, b);
  const std::vector<uint8_t>& d = right ? b.right : b.left;
  const uint32_t n = right ? b.right_bytes : b.left_bytes;
  std::vector<int16_t> out;
  for (uint32_t i = 0; i + 1 < n; i += 2) out.push_back(int16_t(d[i] | (d[i + 1] << 8)));
  return out;
}

// Finds a zone by its place in a layer's list. The list gives an index into the model's zones, or
// a negative number when the position does not exist, which becomes a null pointer so that callers
// can assert on it.
const ZONEDATA* zone_in(const SF2& model, int layer, int position) {
  const int z = reflist::zone_at(model.layers[size_t(layer)].zone_list, position);
  return z < 0 ? nullptr : &model.zones[size_t(z)];
}
// Turns hertz into the cents of the cutoff generator: 20000 Hz gives about 13507. The offset 3638
// is 1200 * log2(8.176) rounded up from about 3637.67, so this helper does not suit the LFO checks
// below, whose tolerance of 0.001 is finer than that difference.
double cents_of(double hz) { return 1200.0 * std::log2(hz) - 3638.0; }

TEST(SampleTankReader, InstrumentBecomesPresetLayersZonesAndSamples) {
  HostFixture host;
  vrlp::BankDocument doc;
  SF2& model = doc.bank();
  TempDir dir;
  TForm1State form;
  const std::string path = dir.file("piano.sth");
  ASSERT_TRUE(two_groups().write(path));
  std::string error;
  ASSERT_TRUE(load_into(doc, form, path, &error)) << error;
  EXPECT_EQ(model.source_format, SOURCE_SAMPLETANK);

  // Information texts.
  EXPECT_EQ(model.info_texts[4], "(c) Test");
  EXPECT_EQ(model.info_texts[3], "Line one\r\nLine two\r\nAlpha, Beta");
  EXPECT_EQ(model.info_texts[6], "SampleTank 1.1");
  EXPECT_EQ(model.info_texts[10], "piano");

  // The first preset sits at index 1, while layers, zones and samples are counted from 0.
  ASSERT_EQ(model.preset_count, 1u);
  EXPECT_STREQ(model.presets[1].name, "Grand Piano");
  ASSERT_EQ(model.layer_count, 2u);
  EXPECT_STREQ(model.layers[0].name, "layer 1");
  EXPECT_STREQ(model.layers[1].name, "layer 2");
  // Layer 1 holds element A: group 0's three splits in both its ranges, then group 1's two.
  ASSERT_EQ(reflist::zone_count(model.layers[0].zone_list), 8);
  // Three splits in two key ranges plus the two splits of group 1 make the 8 zones of layer 1.
  // Element B sounds in the lowest split only, once per key range, which adds 2 and brings the
  // total to 10.
  ASSERT_EQ(reflist::zone_count(model.layers[1].zone_list), 2);
  EXPECT_EQ(model.zone_count, 10u);

  // The position is the place in the layer's zone list and the sample counts from 0. The table
  // gives nine of the ten zones; the middle split of keys 110-115 is covered by the zone counts
  // alone.
  struct Expect {
    int layer, position;
    int key_low, key_high, vel_low, vel_high;
    int sample;
  };
  const Expect zones[] = {
      {0, 0, 0, 59, 0, 40, 0},       {0, 1, 0, 59, 41, 90, 0},     {0, 2, 0, 59, 91, 127, 2},
      {0, 3, 110, 115, 0, 40, 0},    {0, 5, 110, 115, 91, 127, 2}, {0, 6, 60, 71, 0, 60, 0},
      {0, 7, 60, 71, 61, 127, 1},  // top 20 lies below 61: the split ends at 127
      {1, 0, 0, 59, 0, 40, 1},       {1, 1, 110, 115, 0, 40, 1},
  };
  for (const Expect& e : zones) {
    const ZONEDATA* z = zone_in(model, e.layer, e.position);
    ASSERT_NE(z, nullptr);
    SCOPED_TRACE(testing::Message() << "layer " << e.layer << " zone " << e.position);
    // A range packs its low end into the low byte and its high end into the next one: keys 110-115
    // are 110 + 256 * 115 = 29550.
    EXPECT_EQ(z->gens[GEN_KEY_RANGE], e.key_low + 256 * e.key_high);
    EXPECT_EQ(z->gens[GEN_VEL_RANGE], e.vel_low + 256 * e.vel_high);
    EXPECT_EQ(z->sample, e.sample);
    // The sample number is held twice, in the zone and in its generator, and the two must agree.
    EXPECT_EQ(z->gens[GEN_SAMPLE_ID], e.sample);
  }

  // Group 0, element A, split 0: group values and articulation 0.
  const ZONEDATA& a = *zone_in(model, 0, 0);
  EXPECT_EQ(a.gens[GEN_ROOT_KEY], 48);
  // The generator counts in tenths of the value kept for editing: 250 stands for 25.0. The sustain
  // below follows the same scale, 500 for 50.0.
  EXPECT_EQ(a.gens[GEN_PAN], 250);
  EXPECT_FLOAT_EQ(a.edit_values[GEN_PAN], 25.0f);
  EXPECT_EQ(a.gens[GEN_EXCLUSIVE_CLASS], 3);
  // -3.85 dB of the split, then 2 dB more from the (8, 3) entry.
  EXPECT_NEAR(a.gens[GEN_ATTENUATION], 100.0 + 2.0 * 25.974026, 1e-3);
  // A sixth of an octave is two semitones. Once it is taken back nothing remains, and the
  // generator has to stay unset, not be set to zero.
  EXPECT_FALSE(a.gen_set[GEN_COARSE_TUNE]) << "the coarse-tune controller takes the 1/6 octave back";
  EXPECT_FALSE(a.gen_set[GEN_FINE_TUNE]);
  EXPECT_EQ(a.gens[GEN_SCALE_TUNING], 50);
  EXPECT_NEAR(a.gens[GEN_FILTER_CUTOFF], cents_of(20000), 1e-3);
  EXPECT_EQ(a.gens[GEN_FILTER_Q], 30);
  // Envelope times are 1200 * log2(seconds): half a second is -1200, one second 0 and two seconds
  // 1200. A delay of a quarter second gives the -2400 further down.
  EXPECT_NEAR(a.gens[GEN_VOL_ENV_ATTACK], -1200, 1e-3);
  EXPECT_FALSE(a.gen_set[GEN_VOL_ENV_HOLD]);
  EXPECT_NEAR(a.gens[GEN_VOL_ENV_DECAY], 0, 1e-3);
  EXPECT_NEAR(a.gens[GEN_VOL_ENV_RELEASE], 1200, 1e-3);
  EXPECT_EQ(a.gens[GEN_VOL_ENV_SUSTAIN], 500);
  EXPECT_FLOAT_EQ(a.edit_values[GEN_VOL_ENV_SUSTAIN], 50.0f);
  EXPECT_EQ(a.gens[GEN_MOD_ENV_SUSTAIN], 0);
  // The value alone cannot tell a zero that was written from a default, so the flag is checked as
  // well.
  EXPECT_TRUE(a.gen_set[GEN_MOD_ENV_SUSTAIN]);
  // LFO speeds are cents above 8.176 Hz, which makes 4 Hz about -1238.
  EXPECT_NEAR(a.gens[GEN_MOD_LFO_FREQ], 1200 * std::log2(4.0 / 8.176), 1e-3);
  EXPECT_NEAR(a.gens[GEN_MOD_LFO_DELAY], -2400, 1e-3);
  EXPECT_NEAR(a.gens[GEN_MOD_LFO_TO_PITCH], 300, 1e-3);
  EXPECT_NEAR(a.gens[GEN_MOD_LFO_TO_VOLUME], 6, 1e-4);
  EXPECT_NEAR(a.gens[GEN_VIB_LFO_FREQ], 1200 * std::log2(5.0 / 8.176), 1e-3);
  EXPECT_EQ(a.gens[GEN_SAMPLE_MODES], 1) << "the tone loops";
  EXPECT_EQ(a.loop_start, 2);
  EXPECT_EQ(a.loop_end, 10);

  // Element B of group 0: its own pitch, no key tracking of its own.
  const ZONEDATA& b = *zone_in(model, 1, 0);
  EXPECT_EQ(b.gens[GEN_COARSE_TUNE], 8);
  EXPECT_FALSE(b.gen_set[GEN_SCALE_TUNING]);
  EXPECT_NEAR(b.gens[GEN_ATTENUATION], 2.0 * 25.974026, 1e-3) << "no split volume, only the record's";

  // Group 1 (articulation 1): stored 25000 is an open filter, halved by the filter envelope.
  const ZONEDATA& g1 = *zone_in(model, 0, 6);
  EXPECT_EQ(g1.gens[GEN_ROOT_KEY], 72);
  EXPECT_FALSE(g1.gen_set[GEN_PAN]);
  // Half of the stored 25000 is 12500, which the cutoff map turns into 9903.5 Hz. The envelope
  // amount on the next line covers the way back up to 14696 Hz, about 683 cents.
  EXPECT_NEAR(g1.gens[GEN_FILTER_CUTOFF], cents_of(9903.5), 1e-2);
  EXPECT_NEAR(g1.gens[GEN_MOD_ENV_TO_FILTER], 1200 * std::log2(14696.0 / 9903.5), 1e-2);
  EXPECT_EQ(g1.gens[GEN_VOL_ENV_SUSTAIN], 0);
  EXPECT_NEAR(g1.gens[GEN_MOD_LFO_FREQ], 1200 * std::log2(5.0 / 8.176), 1e-3) << "no LFO: 5 Hz";

  // Samples: the root of the last zone that plays each, names, loops and audio.
  ASSERT_EQ(model.sample_count, 3u);
  EXPECT_STREQ(model.samples[0].name, "sample1");
  EXPECT_STREQ(model.samples[1].name, "sample2");
  EXPECT_STREQ(model.samples[2].name, "comp3");
  // Sample 0 plays in group 0 with root 48 and again in group 1 with root 72, and the later one
  // wins. Sample 2 plays in group 0 only and keeps 48.
  EXPECT_EQ(model.samples[0].root_key, 72);
  EXPECT_EQ(model.samples[1].root_key, 72);
  EXPECT_EQ(model.samples[2].root_key, 48);
  EXPECT_EQ(model.samples[1].rate, 22050.0f);
  EXPECT_EQ(model.samples[1].channels, 2);
  EXPECT_EQ(model.samples[2].data_bytes, 2 * 520) << "a compressed byte count stands for as many words";
  EXPECT_EQ(model.samples[2].loop_mode, 0);

  EXPECT_EQ(left_words(model, form, 0), (std::vector<int16_t>{0, 100, 200, 300, 400, 500, 600, 700, 800, 900}));
  EXPECT_EQ(left_words(model, form, 1), (std::vector<int16_t>{1, 2, 3, 4}));
  EXPECT_EQ(left_words(model, form, 1, true), (std::vector<int16_t>{-1, -2, -3, -4}));
  const std::vector<int16_t> packed = left_words(model, form, 2);
  ASSERT_EQ(packed.size(), 520u);
  // The stream decodes to the same words as in the decoder test, ending in silence from frame 3,
  // so the end frame has to reach the decoder from the instrument file.
  EXPECT_EQ((std::vector<int16_t>(packed.begin(), packed.begin() + 4)), (std::vector<int16_t>{1032, 1064, -179, 0}));
}

// Calls the naming step directly on a small model filled by hand, so each combination of options
// can be tried without writing files.
TEST(SampleTankReader, NamingOptions) {
  HostFixture host;
  SF2 model;
  FormOptions options;
  // Key 60 with middle C at 60 is looked up at index 72. This is the one name the test fills in,
  // so key 62 has an empty name and the last case expects "comp." with nothing after the dot.
  std::strcpy(options.FNoteNames[60 + 60 - 48], "C4");
  // With a root key in the name the old trailing number is dropped, and a repeated name gets a
  // counter before the dot: samples 1 and 3 share root 60, so the third becomes "sample2.60".
  const struct {
    uint8_t from_instr, number, name;
    std::vector<std::string> expected;
  } cases[] = {
      {0, 0, 0, {"sample1", "comp2", "sample3"}},
      {1, 0, 0, {"Piano.1", "Piano.2", "Piano.3"}},
      {1, 1, 0, {"Piano.60", "Piano.62", "Piano2.60"}},
      {0, 1, 0, {"sample.60", "comp.62", "sample2.60"}},
      {0, 0, 1, {"sample.C4", "comp.", "sample2.C4"}},
  };
  for (const auto& c : cases) {
    // Naming overwrites the sample names, so the model is set up afresh for each case; otherwise a
    // case would start from the names the one before it made.
    model.allocate(4, 2, 0, 0);
    model.sample_count = 3;
    model.preset_count = 1;
    set_text(model.presets[1].name, "Piano");
    const int roots[3] = {60, 62, 60};
    for (int i = 0; i < 3; ++i) {
      set_text(model.samples[size_t(i)].name, i == 1 ? "comp2" : "sample" + std::to_string(i + 1));
      model.samples[size_t(i)].root_key = int16_t(roots[i]);
      model.samples[size_t(i)].sampletank_compressed = i == 1;
    }
    options.settings.MiddleC = 60;
    options.settings.STankNameFromInstr = c.from_instr;
    options.settings.STankAddRootKeyNumber = c.number;
    options.settings.STankAddRootKeyName = c.name;
    SAMPLETANK::name_samples(model, options);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(get_text(model.samples[size_t(i)].name), c.expected[size_t(i)]) << i;
  }
}

// One bank is loaded first and stays open through all the failing loads. A reader that cleared or
// filled the bank before it had checked the file would be caught by the preset name and zone count
// after each case.
TEST(SampleTankReader, DamagedFilesLeaveTheBankAlone) {
  HostFixture host;
  vrlp::BankDocument doc;
  SF2& model = doc.bank();
  TempDir dir;
  TForm1State form;
  // The bank the user had open.
  const std::string good = dir.file("good.sth");
  ASSERT_TRUE(two_groups().write(good));
  std::string error;
  ASSERT_TRUE(load_into(doc, form, good, &error)) << error;

  // The bytes are taken by value, so each case damages its own copy and the good instrument stays
  // whole for the next.
  auto patch = [](std::vector<uint8_t> b, size_t at, uint32_t v) {
    put32(b, at, v);
    return b;
  };
  const std::vector<uint8_t> sti = two_groups().instrument();
  // An empty instrument stands for a file that is not there. The articulation case patches offset
  // 304 + 512 + 124 = 940, which is word 31 of the first record after the 304-byte header and two
  // groups of 256 bytes.
  const struct {
    const char* what;
    std::vector<uint8_t> instrument;
    const char* message;
  } cases[] = {
      {"signature", patch(sti, 0, 0x58585858), "UNKNOWN SAMPLETANK FILE (*.sti) !"},
      {"SampleTank 2", patch(sti, 4, 0x200), "SampleTank 2.0"},
      {"version", patch(sti, 4, 0x102), "UNKNOWN SAMPLETANK FILE (*.sti) !"},
      {"header cut", std::vector<uint8_t>(sti.begin(), sti.begin() + 200), "ends inside its 304-byte header"},
      {"groups", patch(sti, 144, 0x01000000), "groups run past its end"},
      {"samples", patch(sti, 136, 0x7FFFFFFF), "sample entries do not fit"},
      {"articulation", patch(sti, 304 + 2 * 256 + 4 * 31, 1000), "articulation record 1 runs into its sample entries"},
      {"missing", {}, "Missing files (*.sti and *.stw required) !!!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.file(std::string("bad_") + c.what + ".sth");
    // Writes a complete good set first, so the damaged or removed .sti is the only reason for the
    // load to fail.
    ASSERT_TRUE(two_groups().write(path));
    std::string sti_path = path;
    sti_path.back() = 'i';
    if (c.instrument.empty()) std::remove(sti_path.c_str());
    else ASSERT_TRUE(write_file(sti_path, c.instrument));
    EXPECT_FALSE(load_into(doc, form, path, &error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_STREQ(model.presets[1].name, "Grand Piano");
    EXPECT_EQ(model.zone_count, 10u);
  }

  // A group naming an articulation record past the two the file holds plays
  // its zones without one, and says so; a negative index likewise.
  for (const auto& [index, told] : {std::pair{5u, "record 6"}, std::pair{0xFFFFFFFFu, "record 0"}}) {
    const std::string odd = dir.file("odd.sth");
    ASSERT_TRUE(two_groups().write(odd));
    std::string odd_sti = odd;
    odd_sti.back() = 'i';
    // Offset 304 + 256 + 252 = 812 is word 63 of the second group, its articulation index.
    // Messages count from one, so index 5 is told as record 6, and 0xFFFFFFFF, read as -1, as
    // record 0.
    ASSERT_TRUE(write_file(odd_sti, patch(sti, 304 + 256 + 4 * 63, index)));
    host.progress.status.clear();
    ASSERT_TRUE(load_into(doc, form, odd, &error)) << error;
    EXPECT_EQ(model.zone_count, 10u);
    ASSERT_EQ(host.progress.status.size(), 1u);
    EXPECT_EQ(host.progress.status[0], odd + ": 1 part of the bank could not be read (the first: group 2 names "
                                           "articulation " + told + ", which the instrument lacks (it holds 2)).");
  }

  // Wave data cut after the first sample (20 bytes; the stereo one takes 16
  // and the packed one 520 more): the two it cuts are told in one line.
  std::string stw = good;
  stw.back() = 'w';
  std::vector<uint8_t> wave = read_file(stw);
  ASSERT_EQ(wave.size(), 20u + 16u + 520u);
  // Thirty bytes keep the first sample whole (0-19), cut the stereo one (20-35) after ten bytes
  // and leave nothing of the packed one, which starts at 36. All three samples stay in the bank
  // all the same.
  ASSERT_TRUE(write_file(stw, std::vector<uint8_t>(wave.begin(), wave.begin() + 30)));
  host.progress.status.clear();
  ASSERT_TRUE(load_into(doc, form, good, &error)) << error;
  EXPECT_EQ(model.sample_count, 3u);
  ASSERT_EQ(host.progress.status.size(), 1u);
  EXPECT_EQ(host.progress.status[0], good + ": 2 parts of the bank could not be read (the first: the audio of sample 2 "
                                            "runs past the end of the wave file).");

  // Without the wave data the instrument is read with no samples behind it, and says so.
  std::remove(stw.c_str());
  host.progress.status.clear();
  ASSERT_TRUE(load_into(doc, form, good, &error)) << error;
  // Without the wave file no sample is kept, while the zones stay. Each of the three samples
  // counts as one unread part.
  EXPECT_EQ(model.sample_count, 0u);
  EXPECT_EQ(model.zone_count, 10u);
  ASSERT_EQ(host.progress.status.size(), 1u);
  EXPECT_EQ(host.progress.status[0], good + ": 3 parts of the bank could not be read (the first: the wave file "
                                            "\"good.stw\" is not there).");
}

}  // namespace

namespace {

// The instrument as an independent reader sees it, once written as a SoundFont.
TEST(SampleTankReader, InstrumentWrittenAsSoundFontReadsInSf2dump) {
  // A machine without the tool fails this test instead of skipping it, so the check cannot drop
  // out unnoticed.
  ASSERT_TRUE(have_tool("sf2dump")) << "sf2dump is needed (gigtools; scripts/deps.sh installs it)";
  HostFixture host;
  vrlp::BankDocument doc;
  SF2& model = doc.bank();
  TempDir dir;
  TForm1State form;
  ASSERT_TRUE(two_groups().write(dir.file("piano.sth")));
  std::string error;
  ASSERT_TRUE(load_into(doc, form, dir.file("piano.sth"), &error)) << error;
  mark_all(model);
  vrlp::formats::WriterCall call;
  call.key = "sf2Bank";
  call.path = dir.file("out.sf2");
  ASSERT_TRUE(vrlp::formats::run_writer(model, form, call).ok);
  // Error output is folded into the dump, so whatever the tool complains about shows up in the
  // failure text below.
  const std::string dump = run_command("sf2dump '" + call.path + "' 2>&1");
  // The third sample starts at 106 because the first takes 10 + 46 frames and the second 4 + 46;
  // its own 520 frames end at 626. The first sample has root 72 of its own, so the zone has to
  // carry an overriding key of 48.
  for (const char* line :
       {"Engineers: SampleTank 1.1", "Copyright: (c) Test", "sample2 (Depth: 16, SampleRate: 22050, Pitch: 72",
        "comp3 (Depth: 16, SampleRate: 44100, Pitch: 48",
        // 10 frames and 4 frames before it, each followed by 46 zero frames.
        "Start: 106, End: 626",
        "Sample: sample1, Fine Tune: 0, Overriding Root Key: 48, Loop Start: 2, Loop End: 10\n"
        "\t\t    Key range=0-59, Velocity range=0-40",
        "Key range=110-115, Velocity range=91-127", "Key range=60-71, Velocity range=0-60",
        "Key range=60-71, Velocity range=61-127", "EG1Attack=0.5s", "EG1Decay=1s", "EG1Release=2s",
        "Exclusive group=3", "Delay=0.25s", "LFO to Pitch=300"})
    EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << dump.substr(0, 4000);
}

}  // namespace

namespace {

// The fuzz target's seeds are valid instrument files: each reads.
TEST(SampleTankReader, FuzzSeedsRead) {
  HostFixture host;
  SF2 model;
  const std::filesystem::path corpus = std::filesystem::path(VRLP_SOURCE_DIR) / "fuzz/corpus/sampletank";
  const uint8_t header[3] = {'S', 'T', 'H'};
  vrlp::io::MemorySource head(header, sizeof header);
  FormOptions options;
  vrlp::Reporter report;
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(corpus)) {
    // The reader gets the instrument bytes directly and a header source of just three letters, so
    // no files need to lie side by side. The same model is used for each seed, and a preset count
    // of 1 shows that one read does not add to the last.
    const vrlp::formats::ReadResult r =
        SAMPLETANK().read_instrument({model, &head, "seed.sth", 0, options, report}, read_file(e.path().string()), true);
    EXPECT_TRUE(r.ok) << e.path() << ": " << r.error;
    EXPECT_EQ(model.preset_count, 1u) << e.path();
    ++files;
  }
  // The loop passes without checking anything when the folder is empty, so a minimum number of
  // seeds is required.
  EXPECT_GE(files, 3);
}

}  // namespace
