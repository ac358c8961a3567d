// MIDI input as the main window receives it, and what it does with it: the
// lamp, the choice between the instrument sampler, the DirectMusic port and
// the SoundFont card, the keys drawn pressed, the messages that open the
// card's MIDI output and the velocity meter under the key map.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace vrlp::audition {

struct ShortMessage {
  uint8_t status = 0, data1 = 0, data2 = 0;
  uint32_t packed() const { return uint32_t(status) | uint32_t(data1) << 8 | uint32_t(data2) << 16; }
};

// A received message: status in bits 0-7, the data bytes cut to 7 bits.
ShortMessage unpack_input(uint32_t message);

// A note-on (or a running-status note with a velocity) lights the lamp;
// system messages never do.
bool lights_lamp(const ShortMessage& m);

enum class Route { Sampler, DirectMusic, Card };
// sampler_listening: the instrument sampler's window and the MIDI input are open.
Route route_input(bool sampler_listening, int32_t real_time_sampler);

using KeyFlags = std::array<uint8_t, 128>;

// Input for the DirectMusic port: the keys drawn pressed change and the
// message it plays on channel 1 comes back; nothing for system messages,
// controllers, programs and pressure.
std::optional<ShortMessage> direct_music_input(const ShortMessage& m, KeyFlags& keys_down);
// The same classification, but only the keys drawn pressed change.
void keyboard_input(const ShortMessage& m, KeyFlags& keys_down);

// The six messages sent on channel 1 when the card's MIDI output opens:
// bank 120, program 0, the volume, no reverb and no chorus.
std::array<uint32_t, 6> card_opening_messages(int32_t midi_volume);

// The velocity meter's state: the velocity of every sounding note and the
// value shown.
struct VelocityMeter {
  std::array<int32_t, 128> velocities{};
  int32_t last_velocity = 0;

  bool any() const;
  void clear();
  // A message played on the DirectMusic port or sent to the card's MIDI
  // output (a status below 0x80 is a running-status note: the status byte is
  // the note, data1 its velocity); true when the meter is to be repainted.
  bool sent(uint8_t status, uint8_t data1, uint8_t data2);
};

// One of the meter's eight steps at the panel's foot: lit part and unlit
// part as column ranges (empty when right < left), and the number written
// at its left (0: none).
struct MeterStep {
  int lit_left = 0, lit_right = -1;
  int unlit_left = 0, unlit_right = -1;
  int label = 0, label_x = 0;
  uint32_t unlit_rgb = 0;  // 0xRRGGBB
};
constexpr uint32_t kMeterLitRgb = 0x7F7FFF;
// The steps for a box W pixels wide whose key map starts at column left.
std::vector<MeterStep> meter_steps(int width, int left, int32_t velocity);

}  // namespace vrlp::audition
