// The audition's window-free rules: MIDI input routing and the keys it
// presses, the card's opening messages, the velocity meter, the on-screen
// keyboard's hit and velocity tables, the keys a preset covers, the
// temporary collection's name and the layer marks of the card audition.
#include <gtest/gtest.h>

#include "app/audition/audition_bank.h"
#include "app/audition/keyboard.h"
#include "app/audition/midi_routing.h"
#include "model/bank_model.h"

namespace {
using namespace vrlp::audition;

ShortMessage msg(int s, int d1, int d2) { return ShortMessage{uint8_t(s), uint8_t(d1), uint8_t(d2)}; }

TEST(MidiInput, UnpacksMasksAndLightsTheLampForNotesOnly) {
  const ShortMessage m = unpack_input(0xFFFF93u);
  EXPECT_EQ(m.status, 0x93);
  EXPECT_EQ(m.data1, 0x7F);
  EXPECT_EQ(m.data2, 0x7F);
  const struct {
    uint32_t in;
    bool lamp;
  } cases[] = {
      {0x403C90, true},   // note-on
      {0x003C90, true},   // note-on with velocity 0 is still >= 0x90
      {0x003C80, false},  // note-off
      {0x4007B0, true},   // a controller lights it too (status >= 0x90)
      {0x00403C, true},   // running-status note with a velocity
      {0x00003C, false},  // running-status release
      {0x0000F8, false},  // clock: system messages never
      {0x0040F0, false},
  };
  for (const auto& c : cases) EXPECT_EQ(lights_lamp(unpack_input(c.in)), c.lamp) << std::hex << c.in;
}

TEST(MidiInput, RoutesToTheSamplerFirstThenByTheSetting) {
  EXPECT_EQ(route_input(true, 1), Route::Sampler);
  EXPECT_EQ(route_input(true, 0), Route::Sampler);
  EXPECT_EQ(route_input(false, 1), Route::DirectMusic);
  EXPECT_EQ(route_input(false, 2), Route::DirectMusic);  // any value but 0
  EXPECT_EQ(route_input(false, 0), Route::Card);
}

TEST(MidiInput, DirectMusicPlaysNotesOnChannelOneAndKeepsTheKeysPressed) {
  const struct {
    ShortMessage in;
    std::optional<uint32_t> sent;
    int key;   // the key whose state is checked afterwards
    int down;  // its state
  } cases[] = {
      {msg(0x95, 60, 100), 0x643C90u, 60, 1},  // channel 6 sounds on channel 1
      {msg(0x95, 60, 0), 0x3C90u, 60, 0},      // velocity 0 releases the key
      {msg(0x82, 62, 64), 0x3E80u, 62, 0},     // note-off goes out with velocity 0
      {msg(64, 90, 0), 0x5A4090u, 64, 1},      // running status: note 64, velocity 90
      {msg(64, 0, 0), 0x4080u, 64, 0},         // running status with velocity 0: release
      {msg(0xE3, 0, 0x40), 0x4000E0u, -1, 0},  // pitch bend passes on channel 1
      {msg(0xB0, 7, 100), std::nullopt, -1, 0},
      {msg(0xC0, 5, 0), std::nullopt, -1, 0},
      {msg(0xA0, 60, 5), std::nullopt, 60, 0},
      {msg(0xD0, 5, 0), std::nullopt, -1, 0},
      {msg(0xF8, 0, 0), std::nullopt, -1, 0},
  };
  KeyFlags keys{};
  keys[62] = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.in.packed());
    const auto out = direct_music_input(c.in, keys);
    ASSERT_EQ(out.has_value(), c.sent.has_value());
    if (out) { EXPECT_EQ(out->packed(), *c.sent); }
    if (c.key >= 0) { EXPECT_EQ(keys[size_t(c.key)], c.down); }
  }
}

TEST(MidiInput, TheKeyboardOnlyChangesTheKeys) {
  KeyFlags keys{};
  keyboard_input(msg(0x9F, 70, 10), keys);
  EXPECT_EQ(keys[70], 1);
  keyboard_input(msg(0xB0, 70, 0), keys);
  EXPECT_EQ(keys[70], 1);
  keyboard_input(msg(0x8F, 70, 10), keys);
  EXPECT_EQ(keys[70], 0);
  keyboard_input(msg(0xF0, 70, 10), keys);
  EXPECT_EQ(keys[70], 0);
}

TEST(MidiOutput, OpensTheCardOnBank120Program0WithTheVolumeAndNoEffects) {
  const std::array<uint32_t, 6> expected = {0x7800B0u, 0x20B0u, 0xC0u, 100u * 65536u + 0x7B0u, 0x5BB0u, 0x5DB0u};
  EXPECT_EQ(card_opening_messages(100), expected);
  EXPECT_EQ(card_opening_messages(127)[3], 0x7F07B0u);
}

TEST(VelocityMeter, FollowsTheLastNoteOnAndFallsToZeroWhenAllAreReleased) {
  VelocityMeter m;
  EXPECT_TRUE(m.sent(0x90, 60, 100));
  EXPECT_EQ(m.last_velocity, 100);
  EXPECT_TRUE(m.sent(0x90, 64, 50));
  EXPECT_EQ(m.last_velocity, 50);
  EXPECT_FALSE(m.sent(0x80, 64, 0));  // 60 still sounds: no repaint
  EXPECT_EQ(m.last_velocity, 50);
  EXPECT_FALSE(m.sent(0xB0, 7, 100));
  EXPECT_TRUE(m.sent(0x80, 60, 0));
  EXPECT_EQ(m.last_velocity, 0);
  EXPECT_TRUE(m.sent(0x90, 61, 0));  // a note-on with velocity 0 leaves nothing sounding
  EXPECT_EQ(m.last_velocity, 0);
  EXPECT_TRUE(m.sent(61, 77, 0));    // running-status note
  EXPECT_EQ(m.last_velocity, 77);
  EXPECT_EQ(m.velocities[61], 77);
}

TEST(VelocityMeter, LightsStepsUpToTheVelocity) {
  // A box 168 pixels wide with the key map from 40: 16 pixels a step.
  auto lit = [](int velocity) {
    int n = 0;
    for (const MeterStep& s : meter_steps(168, 40, velocity)) n += s.lit_right >= s.lit_left && s.unlit_right < s.unlit_left;
    return n;
  };
  EXPECT_EQ(lit(127), 8);
  EXPECT_EQ(lit(16), 1);
  EXPECT_EQ(lit(0), 0);
  const std::vector<MeterStep> steps = meter_steps(168, 40, 24);  // half of the second step
  EXPECT_EQ(steps[0].lit_left, 40);
  EXPECT_EQ(steps[0].lit_right, 56);
  EXPECT_EQ(steps[1].lit_right, 62);   // xv = 40 + 128 * 24 / 128 - 1 = 63
  EXPECT_EQ(steps[1].unlit_left, 64);
  EXPECT_EQ(steps[1].label, 16);
  EXPECT_EQ(steps[0].label, 0);
  EXPECT_EQ(steps[3].unlit_rgb, 0xFFE6CCu);  // blue 240 - 12 * 3
}

TEST(Keyboard, KeyAtFollowsTheHitTable) {
  const struct {
    int x, y, scroll, note;
  } cases[] = {
      {10, 20, 84 * 5, 61},      // upper part above middle C: the black key
      {10, 60, 84 * 5, 60},      // the white part below it
      {14, 60, 84 * 5, 62},
      {7, 20, 84 * 5, 61},       // 7 lies in C sharp's hit range only (C's ends at 7)
      {5, 20, 0, 0},
      {5, -30, 0, 0},            // above the picture counts as row 2
      {5, 500, 0, 0},            // below it as the bottom rows
      {0, 60, 0, -1},            // the keyboard's left edge
      {12, 60, 0, 0},            // C's lower part reaches under D's
      {5, 0, 0, -1},             // the top row belongs to no key
      {3, 20, 84 * 5, 60},
      {-1, 20, 0, -1},
      {301, 20, 0, 42},          // x = W is still inside: F sharp of octave 3
      {302, 20, 0, -1},          // beyond the box
  };
  for (const auto& c : cases)
    EXPECT_EQ(key_at(c.x, c.y, 301, c.scroll), c.note) << c.x << "," << c.y << " scroll " << c.scroll;
}

TEST(Keyboard, VelocityGrowsTowardsTheFrontOfTheKey) {
  const struct {
    int note, y, velocity;
  } cases[] = {
      {60, 5, 5 * 127 / 61}, {60, 61, 127}, {60, 70, 127}, {60, -1, 0},   {60, 72, 127},
      {61, 18, 63},          {61, 36, 127}, {61, 42, 127}, {61, 43, 127}, {128, 10, 127}, {-1, 10, 127},
  };
  for (const auto& c : cases) EXPECT_EQ(velocity_at(c.note, c.y), c.velocity) << c.note << " at " << c.y;
}

TEST(Keyboard, ScrollStopsAtTheRightEnd) {
  EXPECT_EQ(clamp_keyboard_scroll(800, 300), 601);
  EXPECT_EQ(clamp_keyboard_scroll(100, 300), 100);
  EXPECT_EQ(clamp_keyboard_scroll(100, 1000), 0);
}

// A bank in a local model: layers and zones with key and velocity ranges.
struct SmallBank {
  SF2 bank;
  SmallBank() {
    bank.presets.resize(3);
    bank.layers.resize(4);
    bank.zones.resize(8);
    bank.samples.resize(4);
    bank.preset_count = 2;
    bank.layer_count = 4;
    bank.zone_count = 8;
    bank.sample_count = 4;
  }
  static int16_t range(int lo, int hi) { return int16_t(lo + 256 * hi); }
  void layer_keys(int l, int lo, int hi) {
    bank.layers[size_t(l)].gens[GEN_KEY_RANGE] = range(lo, hi);
    bank.layers[size_t(l)].gen_set[GEN_KEY_RANGE] = 1;
  }
  void zone(int z, int sample, int klo, int khi, int vlo = 0, int vhi = 127) {
    ZONEDATA& zd = bank.zones[size_t(z)];
    zd.sample = uint16_t(sample);
    zd.gens[GEN_KEY_RANGE] = float(klo + 256 * khi);
    zd.gens[GEN_VEL_RANGE] = float(vlo + 256 * vhi);
    zd.gen_set[GEN_KEY_RANGE] = zd.gen_set[GEN_VEL_RANGE] = 1;
  }
};

std::vector<int> marked(const KeyFlags& keys) {
  std::vector<int> out;
  for (int k = 0; k < 128; ++k)
    if (keys[size_t(k)]) out.push_back(k);
  return out;
}

TEST(Keyboard, MarksTheKeysWhereZoneAndLayerMeet) {
  SmallBank b;
  reflist::append_layer(b.bank.presets[1].layer_list, 0);
  b.layer_keys(0, 40, 127);
  b.zone(0, 0, 36, 48);
  reflist::append_zone(b.bank.layers[0].zone_list, 0);
  KeyFlags keys{};
  keys[100] = 1;
  mark_preset_keys(b.bank, 1, keys);
  std::vector<int> expected;
  for (int k = 40; k <= 48; ++k) expected.push_back(k);
  EXPECT_EQ(marked(keys), expected);

  // Skipped: a zone without a sample, a global zone, a zone whose velocities
  // miss the layer's, a global layer.
  b.zone(1, 0xFFFF, 60, 70);
  b.zone(2, 1, 80, 90);
  b.bank.zones[2].global = 1;
  b.zone(3, 1, 100, 110, 10, 20);
  b.bank.layers[0].gens[GEN_VEL_RANGE] = SmallBank::range(30, 127);
  b.bank.layers[0].gen_set[GEN_VEL_RANGE] = 1;
  for (int z : {1, 2, 3}) reflist::append_zone(b.bank.layers[0].zone_list, uint32_t(z));
  reflist::append_layer(b.bank.presets[1].layer_list, 1);
  b.bank.layers[1].global = 1;
  b.zone(4, 2, 0, 127);
  reflist::append_zone(b.bank.layers[1].zone_list, 4);
  mark_preset_keys(b.bank, 1, keys);
  EXPECT_EQ(marked(keys), expected);

  for (int p : {0, 3, -1}) {
    mark_preset_keys(b.bank, p, keys);
    EXPECT_TRUE(marked(keys).empty()) << p;
  }
}

TEST(AuditionBank, NamesTheCollectionFromTheRunId) {
  const uint8_t id[16] = {0x01, 0xAB, 0x2C, 0xFF, 0x00, 0x10, 0x9A, 0x7E, 1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(dls_file_name(id), "vrlp_01AB2CFF-0010-9A7E.dls");
}

TEST(AuditionBank, MarksOneLayerWithItsZonesSamplesAndPartners) {
  SmallBank b;
  reflist::append_layer(b.bank.presets[1].layer_list, 0);
  reflist::append_layer(b.bank.presets[1].layer_list, 2);
  b.zone(0, 0, 0, 127);
  b.zone(1, 1, 0, 127);
  reflist::append_zone(b.bank.layers[2].zone_list, 0);
  reflist::append_zone(b.bank.layers[2].zone_list, 1);
  b.bank.samples[1].stereo_role = SAMPLE_LEFT;
  b.bank.samples[1].partner = 3 + 1;

  mark_layer_for_export(b.bank, 1, 2, 1);  // past the two tokens: the preset only
  EXPECT_EQ(b.bank.presets[1].export_mark, 1);
  EXPECT_EQ(b.bank.layers[2].export_mark, 0);
  EXPECT_FALSE(any_sample_marked(b.bank));

  mark_layer_for_export(b.bank, 1, 1, 1);
  EXPECT_EQ(b.bank.layers[2].export_mark, 1);
  EXPECT_EQ(b.bank.layers[0].export_mark, 0);
  EXPECT_EQ(b.bank.zones[0].written, 1);
  EXPECT_EQ(b.bank.zones[1].written, 1);
  EXPECT_EQ(b.bank.samples[0].export_mark, 1);
  EXPECT_EQ(b.bank.samples[1].export_mark, 1);
  EXPECT_EQ(b.bank.samples[3].export_mark, 1);  // the left half's partner
  EXPECT_EQ(b.bank.samples[2].export_mark, 0);
  EXPECT_FALSE(marked_interleaved_stereo(b.bank));
  b.bank.samples[0].channels = 2;
  b.bank.samples[0].interleaved = 1;
  EXPECT_TRUE(marked_interleaved_stereo(b.bank));

  keep_only_layer(b.bank, 1, 1);
  EXPECT_EQ(b.bank.presets[1].layer_list, reflist::layer_token(2));
}

}  // namespace
