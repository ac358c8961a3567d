#include "app/audition/midi_routing.h"

#include <algorithm>

namespace vrlp::audition {

ShortMessage unpack_input(uint32_t message) {
  return ShortMessage{uint8_t(message & 0xFF), uint8_t((message >> 8) & 0x7F), uint8_t((message >> 16) & 0x7F)};
}

bool lights_lamp(const ShortMessage& m) {
  if (m.status >= 0xF0) return false;
  return m.status >= 0x90 || (m.status < 0x80 && m.data1 > 0);
}

Route route_input(bool sampler_listening, int32_t real_time_sampler) {
  if (sampler_listening) return Route::Sampler;
  // Any value but 0 chooses the DirectMusic port, as the preferences store it.
  return real_time_sampler != 0 ? Route::DirectMusic : Route::Card;
}

namespace {

// What a message does to a key: 1 pressed, 0 released, -1 nothing.
struct KeyEffect {
  int note = -1;
  int pressed = -1;
};

KeyEffect key_effect(const ShortMessage& m) {
  if (m.status < 0x80) return {m.status & 0x7F, m.data1 != 0 ? 1 : 0};
  switch (m.status & 0xF0) {
    case 0x80: return {m.data1, 0};
    case 0x90: return {m.data1, m.data2 != 0 ? 1 : 0};
    default: return {};
  }
}

void apply_key_effect(const KeyEffect& e, KeyFlags& keys) {
  if (e.note >= 0 && e.pressed >= 0) keys[size_t(e.note)] = uint8_t(e.pressed);
}

}  // namespace

std::optional<ShortMessage> direct_music_input(const ShortMessage& m, KeyFlags& keys_down) {
  if (m.status >= 0xF0) return std::nullopt;
  const KeyEffect e = key_effect(m);
  apply_key_effect(e, keys_down);
  if (m.status < 0x80) {
    const uint8_t note = m.status & 0x7F;
    if (m.data1 == 0) return ShortMessage{0x80, note, 0};
    return ShortMessage{0x90, note, m.data1};
  }
  switch (m.status & 0xF0) {
    case 0x80: return ShortMessage{0x80, m.data1, 0};
    case 0x90: return ShortMessage{0x90, m.data1, m.data2};
    case 0xE0: return ShortMessage{0xE0, m.data1, m.data2};
    default: return std::nullopt;
  }
}

void keyboard_input(const ShortMessage& m, KeyFlags& keys_down) {
  if (m.status >= 0xF0) return;
  apply_key_effect(key_effect(m), keys_down);
}

std::array<uint32_t, 6> card_opening_messages(int32_t midi_volume) {
  const uint32_t volume = uint32_t(std::clamp(midi_volume, 0, 127));
  return {0x7800B0u, 0x20B0u, 0xC0u, volume * 65536u + 0x7B0u, 0x5BB0u, 0x5DB0u};
}

bool VelocityMeter::any() const {
  return std::any_of(velocities.begin(), velocities.end(), [](int32_t v) { return v != 0; });
}

void VelocityMeter::clear() {
  velocities.fill(0);
  last_velocity = 0;
}

bool VelocityMeter::sent(uint8_t status, uint8_t data1, uint8_t data2) {
  data1 &= 0x7F;
  data2 &= 0x7F;
  if (status < 0x80) {
    velocities[status] = data1;
    if (data1 != 0) last_velocity = data1;
    if (!any()) last_velocity = 0;
    return true;
  }
  switch (status & 0xF0) {
    case 0x80:
      velocities[data1] = 0;
      if (any()) return false;
      last_velocity = 0;
      return true;
    case 0x90:
      velocities[data1] = data2;
      last_velocity = data2;
      if (!any()) last_velocity = 0;
      return true;
    default: return false;
  }
}

std::vector<MeterStep> meter_steps(int width, int left, int32_t velocity) {
  const int v = velocity == 127 ? 128 : velocity;
  const int span = width - left;
  std::vector<MeterStep> steps;
  for (int b = 0; b < 128; b += 16) {
    MeterStep s;
    const int x0 = left + span * b / 128 - 1;
    const int x1 = std::min(left + span * (b + 16) / 128, width - 1);
    const int k = b / 16;
    s.unlit_rgb = 0xFFE600u | uint32_t(240 - 12 * k);
    if (b + 16 <= v) {
      s.lit_left = x0 + 1;
      s.lit_right = x1;
    } else if (v <= b) {
      s.unlit_left = x0 + 1;
      s.unlit_right = x1;
    } else {
      const int xv = left + span * v / 128 - 1;
      s.lit_left = x0 + 1;
      s.lit_right = xv - 1;
      s.unlit_left = xv + 1;
      s.unlit_right = x1;
    }
    if (b > 0) {
      s.label = b;
      s.label_x = x0 - 3;
    }
    steps.push_back(s);
  }
  return steps;
}

}  // namespace vrlp::audition
