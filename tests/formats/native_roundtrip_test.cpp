// A bank model written as a native bank and read back keeps its presets,
// layers, zone ranges, roots, loops, play modes, generator values (within
// the rounding of the physical units in between), dimensions, crossfades,
// sample formats and audio; stereo halves that play alike come back as one
// two-channel sample, halves that do not as a linked pair.
#include <gtest/gtest.h>

#include <cmath>

#include "app/form_state.h"
#include "formats/format.h"
#include "formats/wiring.h"
#include "model/bank_document.h"
#include "model/bank_model.h"
#include "model/edit_script.h"
#include "model/io/endian.h"
#include "tests/formats/own_bank.h"
#include "tests/formats/native_fixture.h"
#include "tests/support/sf2_fixture.h"

namespace vrlp::test {
namespace {

// The values every zone of the fixture's first preset sets, and what they must read back as.
struct Gen {
  int slot;
  float value;
};
const Gen kLeadGens[] = {
    {GEN_FINE_TUNE, 7},           {GEN_COARSE_TUNE, -3},        {GEN_SCALE_TUNING, 50},
    {GEN_ATTENUATION, 60},        {GEN_PAN, -250},              {GEN_FILTER_CUTOFF, 9000},
    {GEN_FILTER_Q, 50},           {GEN_VOL_ENV_DELAY, -2400},   {GEN_VOL_ENV_ATTACK, -1200},
    {GEN_VOL_ENV_HOLD, 0},        {GEN_VOL_ENV_DECAY, 1200},    {GEN_VOL_ENV_SUSTAIN, 300},
    {GEN_VOL_ENV_RELEASE, 600},   {GEN_MOD_ENV_ATTACK, -3600},  {GEN_MOD_ENV_SUSTAIN, 400},
    {GEN_MOD_ENV_RELEASE, 1200},  {GEN_MOD_ENV_TO_PITCH, 100},  {GEN_MOD_ENV_TO_FILTER, -2400},
    {GEN_MOD_LFO_DELAY, -4800},   {GEN_MOD_LFO_FREQ, 600},      {GEN_MOD_LFO_TO_PITCH, 50},
    {GEN_MOD_LFO_TO_FILTER, 300}, {GEN_MOD_LFO_TO_VOLUME, 30},  {GEN_VIB_LFO_DELAY, -1200},
    {GEN_VIB_LFO_FREQ, -851.31f}, {GEN_VIB_LFO_TO_PITCH, 20},   {GEN_REVERB_SEND, 200},
    {GEN_CHORUS_SEND, 150},       {GEN_EXCLUSIVE_CLASS, 3},
};

struct Fixture {
  HostFixture host;
  TempDir dir;
  SF2 m;
  SF2 model;  // m as read back
  MemorySamples audio;
  uint32_t lead = 0, wide = 0, flt = 0, pad_l = 0, pad_r = 0, bits8 = 0, orphan = 0;

  Fixture() {
    formats::find_format(SOURCE_NEWFORMAT);  // the format table registers the sample loader
    ModelBuilder b(m);
    lead = b.sample("Lead", 16, 2000);
    m.samples[lead].rate = 32000;
    m.samples[lead].loop_mode = 1;
    m.samples[lead].loop_start = 100;
    m.samples[lead].loop_end = 900;
    m.samples[lead].fine_tune = -12.5f;
    wide = b.sample("Wide", 24, 3000);
    flt = b.sample("Float", 32, 800);
    m.samples[flt].encoding = 3;
    // A pair long enough that its frames are interleaved in several blocks.
    pad_l = b.sample("PadL", 16, 600002);
    pad_r = b.sample("PadR", 16, 400000);
    b.pair(pad_l, pad_r);
    bits8 = b.sample("Bits8", 8, 500);
    orphan = b.sample("Orphan", 16, 64);
    m.samples[orphan].export_mark = 1;  // selected in the sample list, played by no zone
    audio.bank = &m;
    for (uint32_t s = 0; s < m.sample_count; ++s) {
      std::vector<uint8_t> bytes(size_t(m.samples[s].data_bytes));
      // No period that a block of whole bytes could hide.
      for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + (i >> 12) * 3 + s * 31 + 1);
      audio.audio[uint16_t(s)] = {bytes, m.samples[s].bits == 32 ? int(BITS_FLOAT32) : m.samples[s].bits};
    }

    const uint32_t p1 = b.preset("Lead", 1, 5);
    const uint32_t main = b.layer(p1, "Main");
    {
      ZONEDATA& z = b.zone(main, uint16_t(lead));
      set_gen(z, GEN_KEY_RANGE, 36 + 256 * 72);
      set_gen(z, GEN_VEL_RANGE, 10 + 256 * 100);
      set_gen(z, GEN_ROOT_KEY, 62);
      set_gen(z, GEN_SAMPLE_MODES, 1);
      for (const Gen& g : kLeadGens) set_gen(z, g.slot, g.value);
      z.loop_start = 120;
      z.loop_end = 880;
      z.start_override = 10;
      z.start_override_set = 1;
      z.end_override = 990;
      z.end_override_set = 1;
      z.dim_count = 2;
      const uint8_t dims[2][10] = {{DIM_KEYSWITCH, 24, 25, 1, 0, 0, 0, 0, 0, 0}, {1, 0, 63, 2, 1, 5, 6, 7, 8, 1}};
      std::memcpy(z.dims, dims, sizeof dims);
      const uint8_t fades[8] = {36, 40, 68, 72, 10, 20, 0, 0};
      std::memcpy(z.fades, fades, 8);
      z.key_invert = z.vel_invert = 1;
      z.round_robin_length = 4;
    }
    {
      ZONEDATA& z = b.zone(main, uint16_t(wide));  // no root key of its own: the sample's root applies
      set_gen(z, GEN_KEY_RANGE, 73 + 256 * 127);
      set_gen(z, GEN_SAMPLE_MODES, 3);
    }
    m.samples[wide].root_key = 50;
    b.zone(main, uint16_t(flt)).play_mode = 6;
    b.zone(main, uint16_t(bits8));

    const uint32_t p2 = b.preset("Pad", 7, 2);
    m.presets[p2].drum = 1;
    const uint32_t pads = b.layer(p2, "Stereo");
    set_gen(b.zone(pads, uint16_t(pad_l)), GEN_PAN, -500);
    set_gen(b.zone(pads, uint16_t(pad_r)), GEN_PAN, 500);
  }

  // Writes m and reads it back into model.
  void round_trip() {
    const formats::WriteResult w = write_native(m, dir.file("Fixture.bank"), audio);
    ASSERT_TRUE(w.ok) << w.error;
    const formats::ReadResult r = read_native(dir.file("Fixture.bank"), model);
    ASSERT_TRUE(r.ok) << r.error;
  }
};

float gen_or(const ZONEDATA& z, int g, float fallback) { return z.gen_set[g] ? z.gens[g] : fallback; }

const ZONEDATA& roundtrip_zone_of(const SF2& bank, uint32_t layer, int k) {
  return bank.zones[reflist::zone_at(bank.layers[layer].zone_list, k)];
}

SAMPLEBUFFERS fetch(SF2& bank, uint16_t index, int mode) {
  TForm1State form;
  form.FBankPath = "";
  SAMPLEBUFFERS b;
  formats::ModelSamples(bank, form).fetch(index, mode, 0, b);
  return b;
}

std::vector<uint8_t> roundtrip_bytes_of(const std::vector<uint8_t>& v, uint32_t n) {
  return std::vector<uint8_t>(v.begin(), v.begin() + std::min<size_t>(n, v.size()));
}

TEST(NativeRoundTrip, PresetsLayersZonesAndGeneratorsReadBack) {
  Fixture f;
  f.round_trip();
  ASSERT_EQ(f.model.preset_count, 2u);
  EXPECT_STREQ(f.model.presets[1].name, "Lead");
  EXPECT_EQ(f.model.presets[1].bank, 1);
  EXPECT_EQ(f.model.presets[1].program, 5);
  EXPECT_EQ(f.model.presets[1].drum, 0);
  EXPECT_STREQ(f.model.presets[2].name, "Pad");
  EXPECT_EQ(f.model.presets[2].bank, 128);  // drum presets are written with bank 128
  EXPECT_EQ(f.model.presets[2].drum, 1);
  ASSERT_EQ(reflist::layers(f.model.presets[1].layer_list).size(), 1u);
  const uint32_t main = uint32_t(reflist::layer_at(f.model.presets[1].layer_list, 0));
  EXPECT_STREQ(f.model.layers[main].name, "Main");
  ASSERT_EQ(reflist::zone_count(f.model.layers[main].zone_list), 4);

  const ZONEDATA& z = roundtrip_zone_of(f.model, main, 0);
  EXPECT_EQ(z.gens[GEN_KEY_RANGE], 36 + 256 * 72);
  EXPECT_EQ(z.gens[GEN_VEL_RANGE], 10 + 256 * 100);
  EXPECT_EQ(z.gens[GEN_ROOT_KEY], 62);
  EXPECT_EQ(z.gens[GEN_SAMPLE_MODES], 1);
  EXPECT_EQ(z.play_mode, 3);
  EXPECT_EQ(z.loop_start, 120);
  EXPECT_EQ(z.loop_end, 880);
  EXPECT_TRUE(z.start_override_set && z.start_override == 10);
  EXPECT_TRUE(z.end_override_set && z.end_override == 990);
  for (const Gen& g : kLeadGens) {
    EXPECT_TRUE(z.gen_set[g.slot]) << g.slot;
    EXPECT_NEAR(z.gens[g.slot], g.value, 0.6) << "slot " << g.slot;
  }
  EXPECT_EQ(z.dim_count, 2);
  EXPECT_EQ(std::memcmp(z.dims, f.m.zones[0].dims, sizeof z.dims), 0);
  const uint8_t fades[8] = {36, 40, 68, 72, 10, 20, 0, 0};
  EXPECT_EQ(std::memcmp(z.fades, fades, 8), 0);
  EXPECT_EQ(z.key_invert, 1);
  EXPECT_EQ(z.vel_invert, 1);
  EXPECT_EQ(z.round_robin_length, 4);
  EXPECT_STREQ(f.model.samples[z.sample].name, "Lead");

  const ZONEDATA& until_release = roundtrip_zone_of(f.model, main, 1);
  EXPECT_EQ(until_release.gens[GEN_SAMPLE_MODES], 3);
  EXPECT_EQ(until_release.play_mode, 4);
  EXPECT_EQ(until_release.gens[GEN_ROOT_KEY], 50) << "a zone without a root key keeps its sample's";
  // Values nobody set come back as their defaults.
  EXPECT_NEAR(gen_or(until_release, GEN_FILTER_CUTOFF, 13500), 1200 * std::log2(20000.0) - 3638, 0.5);
  EXPECT_NEAR(gen_or(until_release, GEN_VOL_ENV_SUSTAIN, 0), 0, 0.01);
  EXPECT_NEAR(gen_or(until_release, GEN_MOD_ENV_SUSTAIN, 0), 0, 0.01);
  for (int g : {GEN_PAN, GEN_ATTENUATION, GEN_VIB_LFO_FREQ, GEN_MOD_LFO_FREQ, GEN_SCALE_TUNING, GEN_VOL_ENV_ATTACK})
    EXPECT_FALSE(until_release.gen_set[g]) << g;

  const ZONEDATA& reversed = roundtrip_zone_of(f.model, main, 2);
  EXPECT_EQ(reversed.play_mode, 6);
  EXPECT_FALSE(reversed.gen_set[GEN_SAMPLE_MODES]);
}

TEST(NativeRoundTrip, SampleFormatsAndAudio) {
  Fixture f;
  f.round_trip();
  // Lead, Wide, Float, the joined pad, Bits8 and the selected Orphan.
  ASSERT_EQ(f.model.sample_count, 6u);
  auto find = [&f](const char* name) {
    for (uint32_t i = 0; i < f.model.sample_count; ++i)
      if (std::strcmp(f.model.samples[i].name, name) == 0) return i;
    ADD_FAILURE() << name;
    return 0u;
  };
  const SAMPLEDATA& lead = f.model.samples[find("Lead")];
  EXPECT_EQ(lead.rate, 32000);
  EXPECT_EQ(lead.loop_mode, 1);
  EXPECT_EQ(lead.loop_start, 100);
  EXPECT_EQ(lead.loop_end, 900);
  EXPECT_EQ(lead.fine_tune, -12.5f);
  EXPECT_EQ(lead.root_key, 62);
  EXPECT_EQ(lead.own_file, 1);
  EXPECT_EQ(lead.source_path, f.dir.file("Fixture.smpl"));
  const SAMPLEDATA& wide = f.model.samples[find("Wide")];
  EXPECT_EQ(wide.bits, 24);
  EXPECT_EQ(wide.data_bytes, 3000);
  const SAMPLEDATA& flt = f.model.samples[find("Float")];
  EXPECT_EQ(flt.bits, 32);
  EXPECT_EQ(flt.encoding, 3);
  EXPECT_EQ(f.model.samples[find("Bits8")].bits, 16);
  EXPECT_EQ(f.audio.depths_asked.at(4), 16) << "8-bit audio is asked for as 16-bit";

  for (const char* name : {"Lead", "Wide", "Bits8", "Orphan"}) {
    SCOPED_TRACE(name);
    const uint32_t i = find(name);
    uint32_t source = 0;
    for (uint32_t s = 0; s < f.m.sample_count; ++s)
      if (std::strcmp(f.m.samples[s].name, name) == 0) source = s;
    const SAMPLEBUFFERS b = fetch(f.model, uint16_t(i), 1);
    EXPECT_EQ(roundtrip_bytes_of(b.left, b.left_bytes), f.audio.audio[uint16_t(source)].bytes);
  }
}

TEST(NativeRoundTrip, StereoHalvesOfUnequalLengthsBecomeOneTwoChannelSample) {
  Fixture f;
  f.round_trip();
  const uint32_t pads = uint32_t(reflist::layer_at(f.model.presets[2].layer_list, 0));
  ASSERT_EQ(reflist::zone_count(f.model.layers[pads].zone_list), 1) << "the two pad zones are one";
  const ZONEDATA& z = roundtrip_zone_of(f.model, pads, 0);
  EXPECT_FALSE(z.gen_set[GEN_PAN]) << "hard left plus hard right";
  const SAMPLEDATA& s = f.model.samples[z.sample];
  EXPECT_STREQ(s.name, "PadL");
  EXPECT_EQ(s.channels, 2);
  EXPECT_EQ(s.interleaved, 1);
  EXPECT_EQ(s.data_bytes, 1200004);  // 300,001 frames of two 16-bit words
  const SAMPLEBUFFERS b = fetch(f.model, uint16_t(z.sample), 2);
  EXPECT_EQ(roundtrip_bytes_of(b.left, b.left_bytes), f.audio.audio[uint16_t(f.pad_l)].bytes);
  std::vector<uint8_t> right = f.audio.audio[uint16_t(f.pad_r)].bytes;
  right.resize(600002, 0);  // silent for the last 100,001 frames
  EXPECT_EQ(roundtrip_bytes_of(b.right, b.right_bytes), right);
}

TEST(NativeRoundTrip, HalvesStayLinkedMonoSamplesWhenAZonePlaysOnlyOne) {
  Fixture f;
  ModelBuilder more(f.m);  // a fresh model: the left half also sounds alone in another preset
  ModelBuilder& b = more;
  const uint32_t l = b.sample("PadL", 16, 1000), r = b.sample("PadR", 16, 800);
  b.pair(l, r);
  f.audio.audio = {{uint16_t(l), {ramp16(500)}}, {uint16_t(r), {ramp16(400, 900)}}};
  const uint32_t p = b.preset("Pad");
  const uint32_t layer = b.layer(p, "Stereo");
  set_gen(b.zone(layer, uint16_t(l)), GEN_PAN, -500);
  set_gen(b.zone(layer, uint16_t(r)), GEN_PAN, 500);
  b.zone(b.layer(b.preset("Solo"), "Left only"), uint16_t(l));
  f.round_trip();

  ASSERT_EQ(f.model.sample_count, 2u);
  EXPECT_TRUE(linked_pair(f.model, 0, 1));
  EXPECT_EQ(f.model.samples[1].data_bytes, 800);
  const uint32_t stereo = uint32_t(reflist::layer_at(f.model.presets[1].layer_list, 0));
  EXPECT_EQ(reflist::zone_count(f.model.layers[stereo].zone_list), 2);
  EXPECT_EQ(roundtrip_zone_of(f.model, stereo, 0).gens[GEN_PAN], -500);
  EXPECT_EQ(roundtrip_zone_of(f.model, stereo, 1).gens[GEN_PAN], 500);
  const SAMPLEBUFFERS both = fetch(f.model, 0, 2);
  EXPECT_EQ(roundtrip_bytes_of(both.right, both.right_bytes), ramp16(400, 900));
}

// The format keeps no edit script: a sample's edits are in the audio it holds.
TEST(NativeRoundTrip, EditedAudioIsWrittenAsItSounds) {
  HostFixture host;
  vrlp::BankDocument doc;
  SF2& model = doc.bank();
  TempDir dir;
  TForm1State form;
  SfBank bank;
  std::vector<int16_t> frames(100);
  for (size_t i = 0; i < frames.size(); ++i) frames[i] = int16_t(i * 300 - 15000);
  bank.samples = {{"Saw", frames, 44100, 60, 0, 20, 90, 0, 1}};
  bank.instruments = {{"Saw", {{{GEN_SAMPLE_ID, 0}}}, {}}};
  bank.presets = {{"Saw", 0, 0, {{{GEN_INSTRUMENT, 0}}}, {}}};
  ASSERT_TRUE(write_file(dir.file("Saw.sf2"), bank.build()));
  ASSERT_TRUE(load_into(doc, form, dir.file("Saw.sf2")));
  model.samples[0].edit_script = edit_command("DEL", 0, 10);
  mark_all(model);
  formats::WriterCall call;
  call.key = "newformat";
  call.path = dir.file("Cut.bank");
  ASSERT_TRUE(formats::run_writer(model, form, call).ok);

  ASSERT_TRUE(read_native(dir.file("Cut.bank"), model).ok);
  ASSERT_EQ(model.sample_count, 1u);
  EXPECT_EQ(model.samples[0].data_bytes, 180);
  const SAMPLEBUFFERS b = fetch(model, 0, 1);
  std::vector<uint8_t> expected;
  for (size_t i = 10; i < frames.size(); ++i) expected.push_back(uint8_t(frames[i])), expected.push_back(uint8_t(frames[i] >> 8));
  EXPECT_EQ(roundtrip_bytes_of(b.left, b.left_bytes), expected);
}

}  // namespace
}  // namespace vrlp::test
