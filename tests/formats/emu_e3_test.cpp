// Emulator III and E3X banks on E-mu discs: key maps made into key ranges
// and merged, voices into zones, duplicate names numbered, untitled presets
// dropped; and the value curves of both families.
#include <gtest/gtest.h>

#include <cmath>

#include "formats/emu/emu.h"
#include "model/bank_model.h"
#include "tests/formats/emu_fixture_reader.h"

namespace {
using namespace vrlp::test;

double tc(double seconds) { return 1200.0 * std::log2(seconds); }

E3Sample sample(int slot, const std::string& name, int first_word, uint8_t flags = 0) {
  E3Sample s;
  s.slot = slot;
  s.name = name;
  s.flags = flags;
  s.left = ramp16(32, first_word);
  if ((flags & 0x60) == 0x60) s.right = ramp16(32, first_word + 1000);
  return s;
}

// Keys from..to (0 = A0) of a key map pointing at entry e.
void map_keys(E3Preset& p, int from, int to, uint8_t e) {
  for (int k = from; k <= to; ++k) p.key_map[size_t(k)] = e;
}

std::vector<uint8_t> e3_test_bank() {
  // Two entries both naming primary voice 3: one range over the whole keyboard.
  E3Preset piano;
  piano.name = "Piano";
  map_keys(piano, 0, 39, 0);
  map_keys(piano, 40, 87, 1);
  piano.entries = {{3, 255}, {3, 255}};
  piano.voices.resize(4);
  piano.voices[3].sample = 0;
  piano.voices[3].root = 57;
  piano.voices[3].fine = 80;
  piano.voices[3].pan = 0;
  piano.voices[3].attack = 4;
  piano.voices[3].decay = 255;
  piano.voices[3].sustain = 1;
  piano.voices[3].release = 8;

  // Entries 0 and 1 name primary voice 0 with unmapped keys between them,
  // and secondary voices 1 and 2.
  E3Preset gaps;
  gaps.name = "Gaps";
  map_keys(gaps, 0, 9, 0);
  map_keys(gaps, 20, 29, 1);
  gaps.entries = {{0, 1}, {0, 2}};
  gaps.voices.resize(3);
  gaps.voices[0].sample = 1;
  gaps.voices[0].pan = 128;
  gaps.voices[0].cutoff = 100;
  gaps.voices[1].sample = 2;
  gaps.voices[1].pan = 200;
  gaps.voices[1].fixed_pitch = true;
  gaps.voices[2].sample = 4;

  E3Preset untitled;
  untitled.name = "Untitled Preset";

  // A voice naming a slot that holds no sample gets no zone.
  E3Preset last;
  last.name = "Last";
  map_keys(last, 0, 87, 0);
  last.entries = {{0, 255}};
  last.voices.resize(1);
  last.voices[0].sample = 9;

  E3Sample strings = sample(0, "Strings", 100, 1);
  strings.loop_start = 8;
  strings.loop_end = 40;
  return e3_bank("EMULATOR THREE", {piano, gaps, untitled, untitled, untitled, last},
                 {strings, sample(1, "Strings", 200), sample(2, "Strings", 300), sample(4, "Brass", 400, 0x60)});
}

TEST(EmuE3, KeyMapRangesMergeAcrossEntriesAndGaps) {
  SF2 model;
  EmuReader r(model, {{"E3", 0x8000, {{"E3 BANK", e3_test_bank()}}}});
  const vrlp::formats::ReadResult res = r.read(0);
  ASSERT_TRUE(res.ok) << res.error;
  EXPECT_EQ(res.label, "EMULATOR THREE");
  EXPECT_TRUE(EMU::of_main_disc().emulator_three);

  // The three untitled presets without layers are gone; numbers were given before.
  ASSERT_EQ(model.preset_count, 3u);
  EXPECT_EQ(get_text(model.presets[1].name), "Piano");
  EXPECT_EQ(get_text(model.presets[2].name), "Gaps");
  EXPECT_EQ(get_text(model.presets[3].name), "Last");
  EXPECT_EQ(model.presets[3].program, 5);

  // One layer a preset, named in lower case.
  const uint32_t piano = uint32_t(reflist::layer_at(model.presets[1].layer_list, 0));
  EXPECT_EQ(get_text(model.layers[piano].name), "piano");
  ASSERT_EQ(reflist::zone_count(model.layers[piano].zone_list), 1);
  const ZONEDATA& z = zone_of(model, piano, 0);
  EXPECT_EQ(gen(z, GEN_KEY_RANGE), 21 + 256 * 108);
  EXPECT_EQ(gen(z, GEN_VEL_RANGE), 0x7F00);
  EXPECT_EQ(gen(z, GEN_ROOT_KEY), 57);
  EXPECT_EQ(z.sample, 0);

  // Primary voice 0 over 21..30 and 41..50 merges into 21..50; the secondary
  // voices keep their own ranges (the second is stereo: two zones).
  const uint32_t gaps = uint32_t(reflist::layer_at(model.presets[2].layer_list, 0));
  ASSERT_EQ(reflist::zone_count(model.layers[gaps].zone_list), 4);
  const ZONEDATA& primary = zone_of(model, gaps, 0);
  const ZONEDATA& secondary = zone_of(model, gaps, 1);
  EXPECT_EQ(gen(primary, GEN_KEY_RANGE), 21 + 256 * 50);
  EXPECT_EQ(primary.sample, 1);
  EXPECT_EQ(secondary.sample, 2);
  EXPECT_EQ(gen(zone_of(model, gaps, 2), GEN_KEY_RANGE), 41 + 256 * 50);
  // Fixed pitch: no key tracking, rooted at the range's low key.
  EXPECT_EQ(gen(secondary, GEN_SCALE_TUNING), 0);
  EXPECT_EQ(gen(secondary, GEN_ROOT_KEY), 21);
  EXPECT_EQ(gen(secondary, GEN_KEY_RANGE), 21 + 256 * 30);

  // "Last" names slot 9: no such sample, so its layer has no zone.
  const uint32_t last = uint32_t(reflist::layer_at(model.presets[3].layer_list, 0));
  EXPECT_EQ(reflist::zone_count(model.layers[last].zone_list), 0);
}

TEST(EmuE3, VoiceValuesBecomeZoneValues) {
  SF2 model;
  EmuReader r(model, {{"E3", 0x8000, {{"E3 BANK", e3_test_bank()}}}});
  ASSERT_TRUE(r.read(0).ok);
  const ZONEDATA& z = zone_of(model, uint32_t(reflist::layer_at(model.presets[1].layer_list, 0)), 0);
  // Fine byte 80: 125 cents, one semitone and 25 cents.
  EXPECT_EQ(gen(z, GEN_COARSE_TUNE), 1);
  EXPECT_EQ(gen(z, GEN_FINE_TUNE), 25);
  // Pan byte 0: hard left.
  EXPECT_EQ(gen(z, GEN_PAN), -500);
  EXPECT_NEAR(gen(z, GEN_VOL_ENV_ATTACK), tc(0.008), 0.01);
  // Decay byte 255 is read as 254.
  EXPECT_NEAR(gen(z, GEN_VOL_ENV_DECAY), tc(41.427 + (100 - 41.427) * 127 / 128), 0.01);
  EXPECT_NEAR(gen(z, GEN_VOL_ENV_SUSTAIN), 1000 - 10 * 5.95, 0.001);
  EXPECT_NEAR(gen(z, GEN_VOL_ENV_RELEASE), tc(0.038), 0.01);
  EXPECT_FALSE(z.gen_set[GEN_FILTER_CUTOFF]);  // byte 255: no filter
  // The looped sample's loop reaches its zone.
  EXPECT_EQ(z.loop_start, 4);
  EXPECT_EQ(z.loop_end, 21);
  EXPECT_EQ(gen(z, GEN_SAMPLE_MODES), 1);

  const uint32_t gaps = uint32_t(reflist::layer_at(model.presets[2].layer_list, 0));
  // Pan 128: hard right; 200 is ignored. Cutoff byte 100: 880.5 Hz.
  EXPECT_EQ(gen(zone_of(model, gaps, 0), GEN_PAN), 500);
  EXPECT_FALSE(zone_of(model, gaps, 1).gen_set[GEN_PAN]);
  EXPECT_NEAR(gen(zone_of(model, gaps, 0), GEN_FILTER_CUTOFF), 1200 * std::log2(880.5) - 3638, 0.01);
  // Without a fine byte there is no tuning; without an attack byte no attack.
  EXPECT_FALSE(zone_of(model, gaps, 0).gen_set[GEN_FINE_TUNE]);
  EXPECT_FALSE(zone_of(model, gaps, 0).gen_set[GEN_VOL_ENV_ATTACK]);
}

TEST(EmuE3, SamplesGetTheirNamesNumberedAndStereoHalvesLinked) {
  SF2 model;
  EmuReader r(model, {{"E3", 0x8000, {{"E3 BANK", e3_test_bank()}}}});
  ASSERT_TRUE(r.read(0).ok);
  ASSERT_EQ(model.sample_count, 5u);
  EXPECT_EQ(name_of(model.samples[0]), "Strings");
  EXPECT_EQ(name_of(model.samples[1]), "Strings(1)");
  EXPECT_EQ(name_of(model.samples[2]), "Strings(2)");
  EXPECT_EQ(model.samples[0].output_number, 0);
  EXPECT_EQ(model.samples[3].output_number, 4);
  EXPECT_EQ(model.samples[0].rate, 44100.0f);
  EXPECT_EQ(model.samples[0].data_bytes, 64);
  // Loop bytes 8..40 from the start: frames 4 and 21.
  EXPECT_EQ(model.samples[0].loop_start, 4);
  EXPECT_EQ(model.samples[0].loop_end, 21);
  EXPECT_EQ(model.samples[1].loop_mode, 0);

  // Brass is stereo: its right half is appended and linked by index + 1.
  const SAMPLEDATA& left = model.samples[3];
  const SAMPLEDATA& right = model.samples[4];
  EXPECT_EQ(left.stereo_role, SAMPLE_LEFT);
  EXPECT_EQ(right.stereo_role, SAMPLE_RIGHT);
  EXPECT_EQ(left.partner, 5);
  EXPECT_EQ(right.partner, 4);
  EXPECT_EQ(get_text(left.output_name), "Brass-L");
  EXPECT_EQ(get_text(right.output_name), "Brass-R");
  EXPECT_EQ(right.data_offset, left.data_offset + 64);
  // The second secondary zone of "Gaps" plays Brass: its right half follows, panned apart.
  const uint32_t gaps = uint32_t(reflist::layer_at(model.presets[2].layer_list, 0));
  ASSERT_EQ(reflist::zone_count(model.layers[gaps].zone_list), 4);
  EXPECT_EQ(zone_of(model, gaps, 2).sample, 3);
  EXPECT_EQ(zone_of(model, gaps, 3).sample, 4);
  EXPECT_EQ(gen(zone_of(model, gaps, 2), GEN_PAN), -500);
  EXPECT_EQ(gen(zone_of(model, gaps, 3), GEN_PAN), 500);
}

TEST(EmuE3, ARightHalfIsNeverTakenForAMissingSlot) {
  // Slot 0 is empty and slot 1 stereo: a voice naming slot 0 finds nothing,
  // not the right half appended at the end.
  E3Preset p;
  p.name = "Solo";
  map_keys(p, 0, 87, 0);
  p.entries = {{0, 255}};
  p.voices.resize(1);
  p.voices[0].sample = 0;
  SF2 model;
  EmuReader r(model, {{"E3", 0x8000, {{"E3 BANK", e3_bank("EMULATOR THREE", {p}, {sample(1, "Pad", 0, 0x60)})}}}});
  ASSERT_TRUE(r.read(0).ok);
  ASSERT_EQ(model.sample_count, 2u);
  const uint32_t layer = uint32_t(reflist::layer_at(model.presets[1].layer_list, 0));
  EXPECT_EQ(reflist::zone_count(model.layers[layer].zone_list), 0);
  // The zone left out is told, naming the bank.
  EXPECT_EQ(r.report.lines, std::vector<std::string>{"E-mu bank 'E3 BANK': 1 part of the bank could not be read (the "
                                                     "first: preset 'Solo': a voice names sample slot 0, which the "
                                                     "bank lacks)."});
}

TEST(EmuE3, E3xSampleNumbersAboveTwoHundredFiftyFive) {
  // 300 sample slots: the voice's bank byte (or, in "EMULATOR 3X", bit 6 of
  // byte 45) adds 256 to its sample number.
  std::vector<E3Sample> samples;
  for (int j = 0; j < 300; ++j) samples.push_back(sample(j, "S" + std::to_string(j), j));
  E3Preset p;
  p.name = "High";
  map_keys(p, 0, 87, 0);
  p.entries = {{0, 255}};
  p.voices.resize(1);
  p.voices[0].sample = 4;
  p.voices[0].bank_byte = 0x40;
  E3Preset q = p;
  q.voices[0].bank_byte = 0;
  q.voices[0].high_bits = 0x40;
  SF2 model;
  EmuReader r(model, {{"E3X", 0x8000,
                {{"SI32", e3_bank("EMU SI-32 V3", {p}, samples)}, {"3X", e3_bank("EMULATOR 3X", {q}, samples)}}}});
  for (int bank = 0; bank < 2; ++bank) {
    const vrlp::formats::ReadResult res = r.read(bank);
    ASSERT_TRUE(res.ok) << res.error;
    EXPECT_TRUE(EMU::of_main_disc().emulator_3x);
    EXPECT_EQ(res.label, bank == 0 ? "EMU SI-32 V3" : "EMULATOR 3X");
    ASSERT_EQ(model.sample_count, 300u);
    const ZONEDATA& z = zone_of(model, uint32_t(reflist::layer_at(model.presets[1].layer_list, 0)), 0);
    EXPECT_EQ(z.sample, 260) << bank;
    EXPECT_EQ(name_of(model.samples[z.sample]), "S260");
  }
}

TEST(EmuE3, AHeadThatIsNoNameIsAnUnknownBank) {
  Image odd;
  odd.text(0, "BANK", 4);
  odd.u8(5, 1);  // a control byte among the 16 name bytes
  SF2 model;
  EmuReader r(model, {{"X", 0x8000, {{"ODD", odd.b}}}});
  const vrlp::formats::ReadResult res = r.read(0);
  ASSERT_TRUE(res.ok);
  EXPECT_EQ(res.label, "EMU ***");
  EXPECT_EQ(model.preset_count, 0u);
  EXPECT_EQ(model.sample_count, 0u);
}

TEST(EmuCurves, PointsAndValuesBetweenThem) {
  const struct {
    double got, want;
    const char* what;
  } cases[] = {
      {EMU::attack_time(64, 48), 0.06, "attack 64/48"},
      {EMU::attack_time(0, 90), 0, "attack 0/x"},
      {EMU::attack_time(127, 127), 10, "attack 127/127"},
      {EMU::attack_time(300, -5), 0, "attack limited to 127/0"},
      {EMU::attack_time(112, 127), 2.5 + 7.5 * 16 / 31, "attack between rows"},
      {EMU::release_time(16, 8), 0.024, "release 16/8"},
      {EMU::release_time(24, 0), (0.094 + 0.235) / 2, "release between rows"},
      {EMU::release_time(127, 127), 0.001, "release 127/127"},
      {EMU::e4_time(4), 0.0055, "e4 time 4"},
      {EMU::e4_time(88), (4.212 + 10) / 2, "e4 time 88"},
      {EMU::e4_time(200), 10, "e4 time limited"},
      {EMU::e4_sustain(84), 96.75, "e4 sustain 84"},
      {EMU::e3_attack(4), 0.008, "e3 attack 4"},
      {EMU::e3_attack(255), 8.99 + (10 - 8.99) * 127 / 128, "e3 attack limited to 254"},
      {EMU::e3_decay(12), (0.038 + 0.095) / 2, "e3 decay 12"},
      {EMU::e3_sustain(1), 5.95, "e3 sustain 1"},
      {EMU::e3_sustain(500), 100, "e3 sustain limited"},
      {EMU::e3_cutoff(100), 880.5, "e3 cutoff 100"},
      {EMU::e3_cutoff(0), 97, "e3 cutoff 0"},
      {EMU::e3_cutoff(255), 20009, "e3 cutoff 255"},
      {EMU::e3_cutoff(-20), 97, "e3 cutoff limited"},
  };
  for (const auto& c : cases) EXPECT_NEAR(c.got, c.want, 1e-9) << c.what;
}

}  // namespace
