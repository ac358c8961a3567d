// A small bank and a main-window state that counts the window hooks, shared
// by the sample-edit, loop and audio-editor tests. The helpers fill the bank
// they are handed.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "app/form_state.h"
#include "model/bank_model.h"
#include "tests/support/fakes.h"

namespace vrlp::test {

class EditForm : public TForm1State {
 public:
  int stops = 0, reloads = 0, list_paints = 0, wave_paints = 0;
  bool reloading_during_reload = true;
  void StopPlayback() override { ++stops; }
  void ReloadCurrentSample() override {
    ++reloads;
    reloading_during_reload = reloading_during_reload && FReloadingView != 0;
  }
  void RepaintSampleList() override { ++list_paints; }
  void RepaintWaveform() override { ++wave_paints; }

  void select(std::initializer_list<uint32_t> samples) {
    FSelection.clear();
    char tok[16];
    for (uint32_t s : samples) {
      std::snprintf(tok, sizeof tok, "%08x ", s);
      FSelection += tok;
    }
  }
  void wave_selection(int32_t start, int32_t end) { FWaveSelection = {1, start, end}; }
};

// A bank of 16-bit mono samples of `frames` frames, with one zone per sample.
inline void make_bank(SF2& bank, uint32_t samples, int32_t frames, uint32_t zones_per_sample = 1) {
  bank.allocate(samples, 2, 1, samples * zones_per_sample);
  bank.sample_count = samples;
  bank.preset_count = 1;
  bank.layer_count = 1;
  bank.zone_count = samples * zones_per_sample;
  for (uint32_t i = 0; i < samples; ++i) {
    SAMPLEDATA& s = bank.samples[i];
    s.data_bytes = frames * 2;
    s.bits = 16;
    s.bytes_per_sample = 2;
    s.channels = 1;
    s.rate = 44100;
    s.stereo_role = SAMPLE_MONO;
    std::snprintf(s.name, sizeof s.name, "Sample %u", i);
    std::snprintf(s.output_name, sizeof s.output_name, "Out %u", i);
    for (uint32_t z = 0; z < zones_per_sample; ++z) bank.zones[i * zones_per_sample + z].sample = uint16_t(i);
  }
}

// Links samples l and r as a stereo pair.
inline void link_pair(SF2& bank, uint32_t l, uint32_t r) {
  bank.samples[l].stereo_role = SAMPLE_LEFT;
  bank.samples[l].partner = int16_t(r + 1);
  bank.samples[l].channels = 2;
  bank.samples[r].stereo_role = SAMPLE_RIGHT;
  bank.samples[r].partner = int16_t(l + 1);
  bank.samples[r].channels = 2;
}

inline void set_loop(SF2& bank, uint32_t i, int32_t start, int32_t end, int16_t mode = 1) {
  bank.samples[i].loop_start = start;
  bank.samples[i].loop_end = end;
  bank.samples[i].loop_mode = mode;
}

// 16-bit frames as little-endian bytes with the spare room the buffers carry.
inline void put_view_channel(SAMPLEBUFFERS& v, int channel, const std::vector<int16_t>& frames) {
  std::vector<uint8_t> bytes(frames.size() * 2 + 256, 0);
  for (size_t k = 0; k < frames.size(); ++k) {
    bytes[2 * k] = uint8_t(uint16_t(frames[k]));
    bytes[2 * k + 1] = uint8_t(uint16_t(frames[k]) >> 8);
  }
  v.bits = 16;
  (channel == 0 ? v.left : v.right) = std::move(bytes);
  (channel == 0 ? v.left_bytes : v.right_bytes) = uint32_t(frames.size() * 2);
}

inline std::vector<int16_t> view_channel(const SAMPLEBUFFERS& v, int channel) {
  const std::vector<uint8_t>& b = channel == 0 ? v.left : v.right;
  const uint32_t n = (channel == 0 ? v.left_bytes : v.right_bytes) / 2;
  std::vector<int16_t> out(n);
  for (uint32_t k = 0; k < n; ++k) out[k] = int16_t(uint16_t(b[2 * k] | (b[2 * k + 1] << 8)));
  return out;
}

}  // namespace vrlp::test
