// The sample player's window-free part: the state the main window keeps
// while a sample plays, the routines that fill one output buffer from the
// current sample (following its loop, with the loop crossfade, the start
// fade-in, the lead-in silence and the playback level), and where a start
// begins. The wave player's ring and the looping buffer's two halves are
// filled by the same routines.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "model/bank_model.h"
#include "model/window_state.h"

namespace vrlp::play {

constexpr int kRingBuffers = 6;
// Every ring buffer holds this many bytes of interleaved stereo output and
// position entries: 50,000 frames at 16 bits, 25,000 at 32 bits.
constexpr size_t kRingBytes = 200000;
constexpr size_t kRingEntries = 100000;

// Frames one ring buffer (or one half of the looping buffer) holds at the
// given output word size.
uint32_t ring_capacity(int bits);
// A frame count from the settings, kept inside what a buffer holds.
uint32_t ring_frames(int32_t requested, int bits);

// A loop window saved while the loop is dragged during playback.
struct SavedLoop {
  uint8_t flag = 0;
  uint32_t start = 0, end = 0;
};

// The player's state; the main window derives from it.
struct PlaybackState {
  PlaybackState();

  std::array<std::vector<uint8_t>, kRingBuffers> FPlayData;
  // Per output frame the sample frame it plays: one entry (mono output) or
  // two (left, right). Read by the play cursor while the audio thread may
  // fill another buffer: written and read through store_entry / load_entry.
  std::array<std::vector<uint32_t>, kRingBuffers> FPlayPositions;
  uint32_t FPlayPos[2] = {0, 0};  // next frame of the left and right channel
  int32_t FPlayFrom[2] = {0, 0};
  uint8_t FPlayFromPending = 0;
  uint8_t FLoopActive[2] = {0, 0};
  SavedLoop FPlayLoopSaved[2];
  int32_t FFadeInCount = 0;
  int32_t FFadeInLength = 20;
  int32_t FLeadInCount = 0;
  int32_t FLeadInLength = 1000;
  uint8_t FPlaying = 0;
  int32_t FPlayButtonState = 1;  // 1 the play picture is shown, 2 the stop picture
  uint8_t FEraseCursorOnStop = 0;
  int32_t FCursorMode = 1;  // 1 one line over the whole height, 2 one per channel
};

inline void store_entry(uint32_t& slot, uint32_t v) {
  std::atomic_ref<uint32_t>(slot).store(v, std::memory_order_relaxed);
}
inline uint32_t load_entry(const uint32_t& slot) {
  return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(slot)).load(std::memory_order_relaxed);
}

// One channel of the current sample as the fill reads it.
struct FillChannel {
  const uint8_t* words = nullptr;  // 16-bit words, the upper 16 bits of every frame
  const uint16_t* low = nullptr;   // the lower 16 bits, or none
  uint32_t frames = 0;             // N
  uint32_t end = 0;                // E: the end marker or N, at most N
  uint32_t loop_start = 0, loop_end = 0;
  int16_t loop_mode = 0;
};

struct FillInput {
  FillChannel ch[2];
  int32_t xfade = 0;                   // loop crossfade of the current sample, in frames
  int32_t audio_vol = 0;               // playback level in dB (its magnitude counts)
  const FormOptions* curve = nullptr;  // the crossfade curve (fade_curve_value); none: flat
  uint32_t loop_restart = 0;           // where both channels go when a stereo loop-window move ends
};

enum class FillKind : uint8_t { Mono16, Stereo16, Mono32, Stereo32 };
enum class FillTarget : uint8_t { WaveOut, DirectSound };

inline bool is_stereo(FillKind k) { return k == FillKind::Stereo16 || k == FillKind::Stereo32; }
inline int output_bits(FillKind k) { return k == FillKind::Mono32 || k == FillKind::Stereo32 ? 32 : 16; }
// Stereo when both view buffers hold data, at the output word size.
FillKind fill_kind(const SAMPLEBUFFERS& view, int bits);

// The current sample (and its partner) of the bank as the fill reads them
// from view, the current sample's audio; use_low takes the lower 16 bits of
// each frame where the view buffers have them.
FillInput fill_input(const SF2& bank, const SAMPLEBUFFERS& view, uint16_t current, const FormOptions& form,
                     bool use_low);

// The frame both channels restart from: the smaller loop start of the
// current sample and its partner, each 0 when it lies past that sample's data.
uint32_t loop_start_position(const SF2& bank, uint16_t current);

// Level of the 16-bit output in thousandths: 1000 / 10^(|dB| / 20), truncated.
int32_t level_16(int32_t audio_vol);
double level_32(int32_t audio_vol);
// A 32-bit output word for a value in 16-bit units: round(v × 65536), saturated.
int32_t pack_32(double v);

// Fills `frames` output frames into out and positions from the state's play
// positions, advancing them. Returns false when the sample had already
// finished: for the wave player nothing is written, for the looping buffer
// the whole buffer is silence with every entry at the channel's last frame.
bool fill_buffer(PlaybackState& st, const FillInput& in, FillKind kind, FillTarget target, uint32_t frames,
                 uint8_t* out, uint32_t* positions);

// Where playback of the current sample begins: the start markers (the
// partner's for the right channel), each at most its channel's frame count
// in view.
void start_positions(const SF2& bank, const SAMPLEBUFFERS& view, uint16_t current, uint32_t pos[2]);
// Whether a start at pos is at or past both ends (the end markers, else the
// channel lengths), so that nothing is left to play.
bool nothing_to_play(const SF2& bank, const SAMPLEBUFFERS& view, uint16_t current, const uint32_t pos[2]);
// Which channels follow their loop in this playback: not those starting at
// or after their loop end.
void set_loop_flags(PlaybackState& st, const SF2& bank, uint16_t current);

}  // namespace vrlp::play
