// E4 banks on E-mu discs: a bank with a table of contents, a bank holding one
// preset, the voices and zones turned into layers and zones, the stereo and
// named pairs, and banks that cannot be read or are too large.
#include <gtest/gtest.h>

#include <cmath>

#include "formats/emu/emu.h"
#include "model/bank_model.h"
#include "tests/formats/emu_fixture_reader.h"

namespace {
using namespace vrlp::test;

double e4_tc(double seconds) { return 1200.0 * std::log2(seconds); }

E4Zone zone(uint16_t sample, int8_t fine = 0, int root = 60) {
  E4Zone z;
  z.sample = sample;
  z.fine = fine;
  z.root = root;
  return z;
}

E4Sample mono(uint16_t number, const std::string& name, int first_word) {
  E4Sample s;
  s.number = number;
  s.name = name;
  s.left = ramp16(40, first_word);
  return s;
}

// Three presets and ten samples: the bank most of these tests read.
std::vector<uint8_t> toc_bank() {
  E4Preset piano{"Grand Piano", 0, {}};
  E4Voice v1;
  v1.group = 0;
  v1.fine = -2;
  v1.zones = {zone(1, 40, 48)};
  E4Voice v2;
  v2.group = 5;
  v2.fine = 60;
  v2.zones = {zone(2, 60, 72)};
  piano.voices = {v1, v2};

  E4Preset strings{"Strings", 1, {}};
  E4Voice s1;
  s1.key_low = 36;
  s1.key_high = 96;
  s1.vel_low = 10;
  s1.coarse = 2;
  s1.coarse2 = -1;
  E4Zone stereo = zone(3, -70);
  stereo.key_high = 60;
  stereo.vel_high = 100;
  s1.zones = {stereo, zone(99), zone(4)};
  strings.voices = {s1};

  E4Preset pad{"Pad", 2, {}};
  E4Voice p1;
  p1.no_tracking = true;
  p1.attack[0] = 64;
  p1.attack[1] = 48;
  p1.release[0] = 16;
  p1.release[1] = 8;
  p1.hold = 88;
  p1.decay = 4;
  p1.sustain = 84;
  E4Zone panned = zone(10);
  panned.pan = 32;
  p1.zones = {panned};
  pad.voices = {p1};

  E4Sample looped = mono(1, "Piano C3", 1000);
  looped.flags = 1;
  looped.loop_start = 20;
  looped.loop_end = 60;
  E4Sample st = mono(3, "Strings", 3000);
  st.flags = 0x60;
  st.right = ramp16(40, 5000);
  E4Sample right_only = mono(4, "Right Only", 0);
  right_only.flags = 0x40;
  right_only.left = ramp16(10, 7000);
  right_only.right = ramp16(30, 8000);
  E4Sample blanks = mono(5, "        ABCDEFGH", 0);
  blanks.raw_name = true;
  E4Sample nameless = mono(6, "", 0);
  nameless.raw_name = true;  // zero bytes: no name at all
  return e4_toc_bank({piano, strings, pad},
                     {looped, mono(2, "Piano C4", 2000), st, right_only, blanks, nameless,
                      mono(7, "PianoL", 0), mono(8, "PianoR", 0), mono(9, "Pad-L", 0), mono(10, "Pad-R", 0)});
}

TEST(EmuE4, TableOfContentsBankGivesPresetsSamplesAndLayers) {
  SF2 model;
  EmuReader r(model, {{"E4", 0x8000, {{"E4 BANK", toc_bank()}}}});
  const vrlp::formats::ReadResult res = r.read(0);
  ASSERT_TRUE(res.ok) << res.error;
  EXPECT_EQ(res.label, "EMU E-IV");
  EXPECT_EQ(EMU::of_main_disc().bank_type, "EMU E-IV");

  // Presets named after their chunks, numbered in bank 0.
  ASSERT_EQ(model.preset_count, 3u);
  const char* names[] = {"Grand Piano", "Strings", "Pad"};
  for (uint32_t p = 1; p <= 3; ++p) {
    EXPECT_EQ(get_text(model.presets[p].name), names[p - 1]);
    EXPECT_EQ(model.presets[p].program, p - 1);
    EXPECT_EQ(model.presets[p].bank, 0);
  }
  // Ten samples and the right half of the stereo one.
  ASSERT_EQ(model.sample_count, 11u);
  EXPECT_EQ(name_of(model.samples[0]), "Piano C3");
  EXPECT_EQ(name_of(model.samples[4]), "unnamed(5)");
  EXPECT_EQ(name_of(model.samples[5]), "untitled.6");
  EXPECT_EQ(model.samples[0].rate, 44100.0f);
  EXPECT_EQ(model.samples[0].root_key, 60);

  // Groups 0 and 5: two layers, "Layer 1" and "Layer 6", both over all keys.
  const std::vector<int> layers = reflist::layers(model.presets[1].layer_list);
  ASSERT_EQ(layers.size(), 2u);
  EXPECT_EQ(get_text(model.layers[size_t(layers[0])].name), "Layer 1");
  EXPECT_EQ(get_text(model.layers[size_t(layers[1])].name), "Layer 6");
  for (int l : layers) {
    EXPECT_EQ(model.layers[size_t(l)].gens[GEN_KEY_RANGE], 0x7F00);
    EXPECT_EQ(model.layers[size_t(l)].gens[GEN_VEL_RANGE], 0x7F00);
    EXPECT_EQ(model.layers[size_t(l)].gens[GEN_INSTRUMENT], l);
  }
  const ZONEDATA& a = zone_of(model, uint32_t(layers[0]), 0);
  EXPECT_EQ(a.sample, 0);
  EXPECT_EQ(gen(a, GEN_SAMPLE_ID), 0);
  EXPECT_EQ(gen(a, GEN_ROOT_KEY), 48);
  EXPECT_EQ(gen(a, GEN_KEY_RANGE), 0 + 256 * 127);
  // The looped sample: loop in 16-bit frames, the loop end 2 bytes on.
  EXPECT_EQ(model.samples[0].loop_start, 10);
  EXPECT_EQ(model.samples[0].loop_end, 31);
  EXPECT_EQ(model.samples[0].loop_mode, 1);
  EXPECT_EQ(a.loop_start, 10);
  EXPECT_EQ(a.loop_end, 31);
  EXPECT_EQ(gen(a, GEN_SAMPLE_MODES), 1);
  const ZONEDATA& b = zone_of(model, uint32_t(layers[1]), 0);
  EXPECT_EQ(b.sample, 1);
  EXPECT_FALSE(b.gen_set[GEN_SAMPLE_MODES]);
}

TEST(EmuE4, TuningFoldsIntoSemitonesAndCents) {
  SF2 model;
  EmuReader r(model, {{"E4", 0x8000, {{"E4 BANK", toc_bank()}}}});
  ASSERT_TRUE(r.read(0).ok);
  const std::vector<int> piano = reflist::layers(model.presets[1].layer_list);
  // Voice fine -2, zone fine 40: -3 + 62 = 59 cents, no coarse tune.
  const ZONEDATA& a = zone_of(model, uint32_t(piano[0]), 0);
  EXPECT_EQ(gen(a, GEN_FINE_TUNE), 59);
  EXPECT_FALSE(a.gen_set[GEN_COARSE_TUNE]);
  // Voice fine 60, zone fine 60: 93 + 93 = 186 cents, one semitone and 86 cents.
  const ZONEDATA& b = zone_of(model, uint32_t(piano[1]), 0);
  EXPECT_EQ(gen(b, GEN_COARSE_TUNE), 1);
  EXPECT_EQ(gen(b, GEN_FINE_TUNE), 86);
  // Coarse 2 - 1, zone fine -70 (-109 cents): no semitone left and -9 cents.
  const ZONEDATA& s = zone_of(model, uint32_t(reflist::layer_at(model.presets[2].layer_list, 0)), 0);
  EXPECT_FALSE(s.gen_set[GEN_COARSE_TUNE]);
  EXPECT_EQ(gen(s, GEN_FINE_TUNE), -9);
}

TEST(EmuE4, StereoSamplesMakeZonePairsAndNamedHalvesPair) {
  SF2 model;
  EmuReader r(model, {{"E4", 0x8000, {{"E4 BANK", toc_bank()}}}});
  ASSERT_TRUE(r.read(0).ok);
  // The stereo sample: its right half appended, partners as index + 1.
  const SAMPLEDATA& left = model.samples[2];
  const SAMPLEDATA& right = model.samples[10];
  EXPECT_EQ(left.stereo_role, SAMPLE_LEFT);
  EXPECT_EQ(right.stereo_role, SAMPLE_RIGHT);
  EXPECT_EQ(left.partner, 11);
  EXPECT_EQ(right.partner, 3);
  EXPECT_EQ(left.channels, 2);
  EXPECT_EQ(right.channels, 2);
  EXPECT_EQ(name_of(right), "Strings");
  EXPECT_EQ(get_text(left.output_name), "Strings-L");
  EXPECT_EQ(get_text(right.output_name), "Strings-R");
  EXPECT_EQ(right.data_bytes, 80);
  EXPECT_EQ(right.data_offset, left.data_offset + 80);
  // Right only: the right channel's data.
  EXPECT_EQ(model.samples[3].data_bytes, 60);
  EXPECT_EQ(model.samples[3].stereo_role, 0);

  // The stereo zone: its copy follows with the right half, panned apart; the
  // zone naming sample 99 is skipped; the new token goes after the token that
  // follows the left one.
  const uint32_t layer = uint32_t(reflist::layer_at(model.presets[2].layer_list, 0));
  const std::vector<int> zones = reflist::zones(model.layers[layer].zone_list);
  ASSERT_EQ(zones.size(), 3u);
  EXPECT_EQ(zones[1], zones[0] + 4);
  EXPECT_EQ(zones[2], zones[0] + 1);
  const ZONEDATA& zl = model.zones[size_t(zones[0])];
  const ZONEDATA& zr = model.zones[size_t(zones[2])];
  EXPECT_EQ(zl.sample, 2);
  EXPECT_EQ(zr.sample, 10);
  EXPECT_EQ(gen(zr, GEN_SAMPLE_ID), 10);
  EXPECT_EQ(gen(zl, GEN_PAN), -500);
  EXPECT_EQ(gen(zr, GEN_PAN), 500);
  // Key and velocity windows of voice and zone meet.
  EXPECT_EQ(gen(zl, GEN_KEY_RANGE), 36 + 256 * 60);
  EXPECT_EQ(gen(zr, GEN_VEL_RANGE), 10 + 256 * 100);
  EXPECT_EQ(model.zones[size_t(zones[0] + 2)].sample, 0xFFFF);  // the skipped zone's slot stays empty

  // PianoL and PianoR, Pad-L and Pad-R: pairs with the letters (and the "-") blanked.
  EXPECT_EQ(name_of(model.samples[6]), "Piano ");
  EXPECT_EQ(name_of(model.samples[7]), "Piano ");
  EXPECT_EQ(name_of(model.samples[8]), "Pad  ");
  EXPECT_EQ(model.samples[6].stereo_role, SAMPLE_LEFT);
  EXPECT_EQ(model.samples[7].stereo_role, SAMPLE_RIGHT);
  EXPECT_EQ(model.samples[6].partner, 8);
  EXPECT_EQ(model.samples[7].partner, 7);
  EXPECT_EQ(model.samples[9].partner, 9);
  EXPECT_EQ(model.samples[6].channels, 2);
}

TEST(EmuE4, EnvelopeAndPanFromTheVoice) {
  SF2 model;
  EmuReader r(model, {{"E4", 0x8000, {{"E4 BANK", toc_bank()}}}});
  ASSERT_TRUE(r.read(0).ok);
  const ZONEDATA& z = zone_of(model, uint32_t(reflist::layer_at(model.presets[3].layer_list, 0)), 0);
  // Attack bytes 64 and 48: halfway between 0.04 and 0.08 s.
  EXPECT_NEAR(gen(z, GEN_VOL_ENV_ATTACK), e4_tc(0.06), 0.01);
  EXPECT_NEAR(gen(z, GEN_VOL_ENV_RELEASE), e4_tc(0.024), 0.01);
  EXPECT_NEAR(gen(z, GEN_VOL_ENV_HOLD), e4_tc((4.212 + 10) / 2), 0.01);
  EXPECT_NEAR(gen(z, GEN_VOL_ENV_DECAY), e4_tc(0.0055), 0.01);
  EXPECT_NEAR(gen(z, GEN_VOL_ENV_SUSTAIN), 1000 - 10 * (93.5 + 100) / 2, 0.01);
  EXPECT_EQ(gen(z, GEN_SCALE_TUNING), 0);
  EXPECT_EQ(gen(z, GEN_PAN), 250);  // 32 * 500 / 64
  // Full sustain is no attenuation; a zero attack sets nothing.
  const ZONEDATA& a = zone_of(model, uint32_t(reflist::layer_at(model.presets[1].layer_list, 0)), 0);
  EXPECT_EQ(gen(a, GEN_VOL_ENV_SUSTAIN), 0);
  EXPECT_FALSE(a.gen_set[GEN_VOL_ENV_ATTACK]);
  EXPECT_FALSE(a.gen_set[GEN_PAN]);
}

TEST(EmuE4, SinglePresetBankWalksItsSampleChunks) {
  E4Preset p{"Solo Flute", 7, {}};
  E4Voice v;
  E4Zone low = zone(20);
  low.key_high = 59;
  E4Zone high = zone(21);
  high.key_low = 60;
  v.zones = {low, high};
  p.voices = {v};
  E4Sample a = mono(20, "Flute Lo", 100);
  E4Sample b = mono(21, "Flute Hi", 200);
  b.flags = 0x60;
  b.right = ramp16(40, 300);
  SF2 model;
  EmuReader r(model, {{"E4", 0x8000, {{"SOLO", e4_single_bank(p, {a, b})}}}});
  const vrlp::formats::ReadResult res = r.read(0);
  ASSERT_TRUE(res.ok) << res.error;
  ASSERT_EQ(model.preset_count, 1u);
  EXPECT_EQ(get_text(model.presets[1].name), "Solo Flute");
  ASSERT_EQ(model.sample_count, 3u);
  EXPECT_EQ(name_of(model.samples[0]), "Flute Lo");
  EXPECT_EQ(name_of(model.samples[1]), "Flute Hi");
  EXPECT_EQ(model.samples[1].partner, 3);
  const uint32_t layer = uint32_t(reflist::layer_at(model.presets[1].layer_list, 0));
  EXPECT_EQ(reflist::zone_count(model.layers[layer].zone_list), 3);  // the stereo zone counts twice
  EXPECT_EQ(gen(zone_of(model, layer, 0), GEN_KEY_RANGE), 0 + 256 * 59);
  EXPECT_EQ(gen(zone_of(model, layer, 1), GEN_KEY_RANGE), 60 + 256 * 127);
}

TEST(EmuE4, BanksThatCannotBeReadLeaveTheLoadedBank) {
  E4Preset p{"Big", 0, {}};
  // Eleven voices of 255 zones fill the preset chunk (2646 zones are read);
  // a table of contents naming it 60 times needs more zones than a bank may
  // hold (lowered here so the test stays small).
  for (int i = 0; i < 11; ++i) {
    E4Voice v;
    v.zones.assign(255, zone(1));
    p.voices.push_back(v);
  }
  std::vector<E4Preset> many(60, p);
  SF2 model;
  EmuReader r(model, {{"E4", 0x8000, {{"HUGE", e4_toc_bank(many, {mono(1, "One", 0)})}, {"GONE", {}}}}});
  EMU::of_main_disc().zone_slot_limit = 60000;
  model.allocate(4, 4, 4, 4);
  model.preset_count = 1;
  set_text(model.presets[1].name, "Loaded");

  vrlp::formats::ReadResult res = r.read(0);
  EXPECT_FALSE(res.ok);
  EXPECT_NE(res.error.find("zones"), std::string::npos) << res.error;
  EXPECT_EQ(get_text(model.presets[1].name), "Loaded");

  // A bank whose head lies past the end of the disc.
  EMU::of_main_disc().directory[1].first_cluster = 500;
  res = r.read(1);
  EXPECT_FALSE(res.ok);
  EXPECT_EQ(res.error, "DATA READ ERROR !");
  EXPECT_EQ(model.preset_count, 1u);
  EXPECT_EQ(get_text(model.presets[1].name), "Loaded");
  // No such entry.
  EXPECT_FALSE(r.read(7).ok);
  EXPECT_EQ(get_text(model.presets[1].name), "Loaded");
}

// What a bank names and the disc does not give is told in one line naming
// the bank: a zone of a sample the bank lacks; chunks and audio cut off by
// the end of the disc.
TEST(EmuE4, LossesAreToldInOneLine) {
  {
    SF2 model;
    EmuReader r(model, {{"E4", 0x8000, {{"FULL", toc_bank()}}}});
    ASSERT_TRUE(r.read(0).ok);
    EXPECT_EQ(r.report.lines, std::vector<std::string>{"E-mu bank 'FULL': 1 part of the bank could not be read (the "
                                                       "first: preset 'Strings': a zone names sample 99, which the "
                                                       "bank lacks)."});
  }
  // A bank whose one sample of 10,000 frames ends the disc image, the image's
  // last 4,000 bytes missing: the sample is cut.
  E4Preset one{"One", 0, {}};
  E4Voice v;
  v.zones = {zone(1)};
  one.voices = {v};
  E4Sample long_sample = mono(1, "Long", 0);
  long_sample.left = ramp16(10000, 0);
  SF2 model;
  EmuReader r(model, {{"E4", 0x8000, {{"CUT", e4_toc_bank({one}, {long_sample})}}}}, 4000);
  const vrlp::formats::ReadResult res = r.read(0);
  ASSERT_TRUE(res.ok) << res.error;
  ASSERT_EQ(r.report.lines.size(), 1u);
  EXPECT_EQ(r.report.lines[0].rfind("E-mu bank 'CUT': ", 0), 0u) << r.report.lines[0];
  EXPECT_NE(r.report.lines[0].find("1 part of the bank could not be read (the first: sample 'Long': its data runs "
                                    "past the end of the disc; it is cut to the data present)."),
            std::string::npos)
      << r.report.lines[0];
}

TEST(EmuE4, AFormOfAnotherKindReadsAsAnEmptyBank) {
  Image other;
  other.text(0, "FORM", 4);
  other.text(8, "E4B0", 4);
  other.text(12, "ABCD", 4);
  SF2 model;
  EmuReader r(model, {{"E4", 0x8000, {{"ODD", other.b}}}});
  const vrlp::formats::ReadResult res = r.read(0);
  ASSERT_TRUE(res.ok);
  EXPECT_EQ(res.label, "EMU E-IV");
  EXPECT_EQ(model.preset_count, 0u);
  EXPECT_EQ(model.sample_count, 0u);
}

}  // namespace

// A single-preset bank whose last sample chunk lies past the end of the disc:
// the walk over its chunks stops there and tells where.
TEST(EmuE4, SinglePresetBankCutByTheDiscEndKeepsTheSamplesBeforeTheCut) {
  E4Preset p{"Cut", 0, {}};
  E4Voice v;
  v.zones = {zone(1), zone(2), zone(3)};
  p.voices = {v};
  const E4Sample a = mono(1, "First", 0);
  E4Sample b = mono(2, "Second", 0);
  b.left = ramp16(10000, 0);
  const E4Sample c = mono(3, "Third", 0);
  SF2 model;
  EmuReader r(model, {{"E4", 0x8000, {{"CUT", e4_single_bank(p, {a, b, c})}}}}, 4000);
  const vrlp::formats::ReadResult res = r.read(0);
  ASSERT_TRUE(res.ok) << res.error;
  EXPECT_EQ(model.sample_count, 2u);
  const size_t third = 12 + e4_preset_chunk(p).size() + e4_sample_chunk(a).size() + e4_sample_chunk(b).size();
  ASSERT_EQ(r.report.lines.size(), 1u);
  EXPECT_NE(r.report.lines[0].find("(the first: the chunk at byte " + std::to_string(third) +
                                   " of the bank can't be read from the disc: the samples from it on are missing)"),
            std::string::npos)
      << r.report.lines[0];
}
