#include "model/pipeline.h"

#include <algorithm>

#include "model/audio_writer.h"
#include "model/dither.h"
#include "model/edit_script.h"
#include "model/sample_loader.h"
#include "model/bank_model.h"

void free_sample_buffer(TForm1State&, SAMPLEBUFFERS& b, int channel) {
  if (channel == 0) {
    b.left.clear();
    b.left.shrink_to_fit();
    b.left_low.clear();
    b.left_bytes = 0;
  } else {
    b.right.clear();
    b.right.shrink_to_fit();
    b.right_low.clear();
    b.right_bytes = 0;
  }
}

namespace {

bool valid_sample(int64_t index) {
  return index >= 0 && uint64_t(index) < sf2.sample_count && uint64_t(index) < sf2.samples.size();
}

// Bytes per sample for the length rules: the bits code / 8, floats 4, doubles 8.
uint32_t length_unit(int bits) {
  const int w = sample_width(bits);
  return w ? uint32_t(w) : uint32_t(std::max(1, bits / 8));
}

void pad_to_even_samples(std::vector<uint8_t>& data, uint32_t& bytes, uint32_t unit) {
  if (data.empty() || !(bytes & 1)) return;
  uint64_t k = bytes / unit + 1;
  if (k & 1) ++k;
  const uint64_t padded = k * unit;
  ensure_room(data, size_t(padded));
  std::fill(data.begin() + bytes, data.begin() + ptrdiff_t(padded), 0);
  bytes = uint32_t(padded);
}

}  // namespace

void build_sample_buffers(TForm1State& form, uint16_t index, int channel_mode, uint8_t show_errors,
                          SAMPLEBUFFERS& target, int depth) {
  free_sample_buffer(form, target, 0);
  free_sample_buffer(form, target, 1);
  target.bits = 16;
  if (!valid_sample(index)) return;
  load_sample_audio(form, index, show_errors, target, depth);

  const SAMPLEDATA& s = sf2.samples[index];
  const int role = s.stereo_role;
  const int partner = s.partner - 1;
  const bool partner_valid = s.partner != 0 && valid_sample(partner);
  const bool interleaved = s.interleaved != 0;
  int mode = channel_mode > 2 ? 2 : channel_mode;
  if (s.channels == 1) mode = 1;

  if (mode == 1) {
    if (interleaved && role == SAMPLE_RIGHT) swap_sample_channels(form, target);
    free_sample_buffer(form, target, 1);
  } else if (role == SAMPLE_MONO) {
    free_sample_buffer(form, target, 1);
  } else if (role == SAMPLE_RIGHT) {
    swap_sample_channels(form, target);
    if (!interleaved) {
      free_sample_buffer(form, target, 0);
      if (partner_valid) {
        SAMPLEBUFFERS other;
        load_sample_audio(form, uint16_t(partner), show_errors, other, depth);
        free_sample_buffer(form, other, 1);
        target.left = std::move(other.left);
        target.left_bytes = other.left_bytes;
      }
    }
  } else if (role == SAMPLE_LEFT && !interleaved) {
    free_sample_buffer(form, target, 1);
    if (partner_valid) {
      SAMPLEBUFFERS other;
      load_sample_audio(form, uint16_t(partner), show_errors, other, depth);
      if (!sf2.samples[size_t(partner)].interleaved) swap_sample_channels(form, other);
      free_sample_buffer(form, other, 0);
      target.right = std::move(other.right);
      target.right_bytes = other.right_bytes;
    }
  }

  // Whole samples, an even number of them, in every channel.
  const uint32_t unit = length_unit(target.bits);
  if (!target.left.empty() && !target.right.empty() && target.left_bytes == target.right_bytes &&
      target.bits == 24) {
    target.left_bytes = target.right_bytes = target.left_bytes / 3 * 3;
  } else {
    pad_to_even_samples(target.left, target.left_bytes, unit);
    pad_to_even_samples(target.right, target.right_bytes, unit);
  }

  // Listening test of the dither: cross-mixed channels requantised to 10 bits.
  if (g_dither_switch && sample_width(target.bits)) {
    form.FDither = 1;
    cross_mix_channels(form, target.left.empty() ? nullptr : target.left.data(),
                       target.right.empty() ? nullptr : target.right.data(),
                       std::min(target.left_bytes, target.right_bytes) / unit, target.bits, 0.1f);
    if (!target.left.empty()) requantize_with_dither(form, target.left.data(), target.left_bytes / unit, target.bits, 10);
    if (!target.right.empty())
      requantize_with_dither(form, target.right.data(), target.right_bytes / unit, target.bits, 10);
  }

  if (!s.edit_script.empty()) nowe.apply_edit_script(index, target);
}

void crossfade_writer_loops(TForm1State& form, uint16_t index) {
  if (!valid_sample(index)) return;
  SAMPLEBUFFERS& b = sf2.writer_buffers;
  if (!b.left.empty()) audio.crossfade_loop(form, b.left.data(), b.left.data(), b.left_bytes, index, b.bits);
  const SAMPLEDATA& s = sf2.samples[index];
  const int partner = s.partner - 1;
  const int loop_owner = s.partner != 0 && valid_sample(partner) ? partner : index;
  if (!b.right.empty()) audio.crossfade_loop(form, b.right.data(), b.right.data(), b.right_bytes, loop_owner, b.bits);
}

void fetch_sample_for_writer(TForm1State& form, uint16_t index, int channel_mode, int depth) {
  if (form.FSampleBits == 16) depth = 16;
  else if (form.FSampleBits == 24) depth = 24;
  SAMPLEBUFFERS& b = sf2.writer_buffers;
  build_sample_buffers(form, index, channel_mode, 0, b, depth);
  crossfade_writer_loops(form, index);
  if (!form.FDebug || !valid_sample(index)) return;
  const SAMPLEDATA& s = sf2.samples[index];
  if (s.loop_mode == 0 || s.silence_flags == 0) return;
  const uint64_t w = length_unit(b.bits);
  auto silence = [&](std::vector<uint8_t>& data, uint32_t bytes) {
    if (data.empty()) return;
    bytes = uint32_t(std::min<size_t>(bytes, data.size()));
    if (s.silence_flags & 1) {
      const uint64_t stop = std::min<uint64_t>(uint64_t(std::max(0, s.loop_start)) * w, bytes);
      std::fill(data.begin(), data.begin() + ptrdiff_t(stop), 0);
    }
    if (s.silence_flags & 2) {
      const uint64_t from = std::min<uint64_t>(uint64_t(std::max(0, s.loop_end)) * w, bytes);
      std::fill(data.begin() + ptrdiff_t(from), data.begin() + bytes, 0);
    }
  };
  silence(b.left, b.left_bytes);
  silence(b.right, b.right_bytes);
}
