/*
 * Produces one sample's audio in channel buffers. fetch_sample runs the steps in order:
 * build_sample_buffers loads, arranges the channels, evens out the lengths and applies the edit
 * script; then the loops are crossfaded, and in debug mode audio outside the loop may be silenced.
 * fetch_sample_for_writer only settles the depth before the same path. The byte counts beside the
 * vectors, not the vector sizes, tell how much of a buffer is audio.
 */
#include "model/pipeline.h"

#include <algorithm>
#include <cstring>

#include "model/bank_model.h"
#include "model/dither.h"
#include "model/edit_script.h"
#include "model/io/endian.h"
#include "model/sample_loader.h"
#include "model/stereo.h"

using namespace vrlp::io;

namespace {

// The index is signed and wide so that partner - 1 for a sample without a partner arrives as -1
// and is refused instead of wrapping to a large number.
bool valid_sample(const SF2& bank, int64_t index) {
  return index >= 0 && uint64_t(index) < bank.sample_count && uint64_t(index) < bank.samples.size();
}

// Bytes per sample for the length rules: the bits code / 8, floats 4, doubles 8.
uint32_t length_unit(int bits) {
  // Where sample_width gives 0, the fallback is at least one byte, so divisions by the unit do not
  // meet zero.
  const int w = sample_width(bits);
  return w ? uint32_t(w) : uint32_t(std::max(1, bits / 8));
}

// A part of a sample at the end becomes a whole one, its missing bytes zero;
// no sample is added (24-bit mono audio of an odd length is whole as it is).
void pad_to_whole_samples(std::vector<uint8_t>& data, uint32_t& bytes, uint32_t unit) {
  if (data.empty() || unit == 0 || bytes % unit == 0) return;
  // Seven bytes at unit 2 become (7 / 2 + 1) * 2 = 8, with one zero byte at offset 7. The sum is
  // done in 64 bits so that it cannot wrap before the buffer is enlarged.
  const uint64_t padded = (uint64_t(bytes) / unit + 1) * unit;
  ensure_room(data, size_t(padded));
  std::fill(data.begin() + bytes, data.begin() + ptrdiff_t(padded), 0);
  bytes = uint32_t(padded);
}

}  // namespace

void build_sample_buffers(SF2& bank, FetchContext ctx, uint16_t index, int channel_mode, uint8_t show_errors,
                          SAMPLEBUFFERS& target, int depth) {
  // Emptied before the index is tested, so an invalid index yields 16 bits and no audio instead of
  // what an earlier sample left in the buffers.
  free_sample_buffer(target, 0);
  free_sample_buffer(target, 1);
  target.read_note.clear();
  target.bits = 16;
  if (!valid_sample(bank, index)) return;
  load_sample_audio(bank, ctx, index, show_errors, target, depth);

  const SAMPLEDATA& s = bank.samples[index];
  const int role = s.stereo_role;
  const int partner = s.partner - 1;
  // The other channel comes from a partner only when the two name each other.
  const bool partner_valid = s.partner != 0 && valid_sample(bank, partner) && mutual_stereo_pair(bank, index);
  const bool interleaved = s.interleaved != 0;
  int mode = channel_mode > 2 ? 2 : channel_mode;
  // Without a second channel, from interleaved data or from a mutual partner, the result is mono
  // even when stereo was asked for.
  if (s.channels == 1 || (!interleaved && !partner_valid)) mode = 1;

  if (mode == 1) {
    // Mono keeps the left buffer. The right half of interleaved data has its audio in the other
    // one, so the swap must come before the right buffer is freed.
    if (interleaved && role == SAMPLE_RIGHT) swap_sample_channels(target);
    free_sample_buffer(target, 1);
  } else if (role == SAMPLE_MONO) {
    free_sample_buffer(target, 1);
  } else if (role == SAMPLE_RIGHT) {
    // A right half that is not interleaved was loaded into the left buffer; it moves over first,
    // then the partner's audio takes the left place.
    swap_sample_channels(target);
    if (!interleaved) {
      free_sample_buffer(target, 0);
      if (partner_valid) {
        SAMPLEBUFFERS other;
        load_sample_audio(bank, ctx, uint16_t(partner), show_errors, other, depth);
        free_sample_buffer(other, 1);
        target.left = std::move(other.left);
        target.left_bytes = other.left_bytes;
      }
    }
  } else if (role == SAMPLE_LEFT && !interleaved) {
    free_sample_buffer(target, 1);
    if (partner_valid) {
      SAMPLEBUFFERS other;
      load_sample_audio(bank, ctx, uint16_t(partner), show_errors, other, depth);
      // A partner that is not interleaved also arrives in its left buffer and has to be swapped
      // across; an interleaved one already has its right channel in place.
      if (!bank.samples[size_t(partner)].interleaved) swap_sample_channels(other);
      free_sample_buffer(other, 0);
      target.right = std::move(other.right);
      target.right_bytes = other.right_bytes;
    }
  }

  // Whole samples in every channel.
  const uint32_t unit = length_unit(target.bits);
  // Two 24-bit channels of equal length are cut to whole samples, 100 bytes to 99; in the other
  // cases a partial sample is padded instead, 100 bytes to 102 at 24 bits.
  if (!target.left.empty() && !target.right.empty() && target.left_bytes == target.right_bytes &&
      target.bits == 24) {
    target.left_bytes = target.right_bytes = target.left_bytes / 3 * 3;
  } else {
    pad_to_whole_samples(target.left, target.left_bytes, unit);
    pad_to_whole_samples(target.right, target.right_bytes, unit);
  }

  // Listening test of the dither: cross-mixed channels requantised to 10 bits.
  if (g_dither_switch && sample_width(target.bits)) {
    ctx.options.FDither = 1;
    // The mix covers only the frames both channels have; each channel is then requantised over its
    // own length.
    cross_mix_channels(ctx.options, target.left.empty() ? nullptr : target.left.data(),
                       target.right.empty() ? nullptr : target.right.data(),
                       std::min(target.left_bytes, target.right_bytes) / unit, target.bits, 0.1f);
    if (!target.left.empty()) requantize_with_dither(ctx.options, target.left.data(), target.left_bytes / unit, target.bits, 10);
    if (!target.right.empty())
      requantize_with_dither(ctx.options, target.right.data(), target.right_bytes / unit, target.bits, 10);
  }

  // Run last, so the script meets whole samples in their final channel arrangement, but before
  // fetch_sample crossfades the loop.
  if (!s.edit_script.empty()) nowe.apply_edit_script(bank, index, target);
}

void crossfade_sample_loops(const SF2& bank, const FormOptions& options, uint16_t index, SAMPLEBUFFERS& b) {
  if (!valid_sample(bank, index)) return;
  const SAMPLEDATA& s = bank.samples[index];
  if (!b.left.empty()) crossfade_loop(options, s, b.left.data(), b.left.data(), b.left_bytes, b.bits);
  const int partner = s.partner - 1;
  const SAMPLEDATA& loop_owner =
      s.partner != 0 && valid_sample(bank, partner) && mutual_stereo_pair(bank, index) ? bank.samples[size_t(partner)] : s;
  if (!b.right.empty()) crossfade_loop(options, loop_owner, b.right.data(), b.right.data(), b.right_bytes, b.bits);
}

// An option of 16 or 24 overrides the request, so option 24 with request 16 gives 24; with other
// option values the request stands.
int writer_depth(const FormOptions& options, int requested) {
  if (options.FSampleBits == 16) return 16;
  if (options.FSampleBits == 24) return 24;
  return requested;
}

void fetch_sample_for_writer(SF2& bank, FetchContext ctx, uint16_t index, int channel_mode, int depth,
                             SAMPLEBUFFERS& writer_buffers) {
  fetch_sample(bank, ctx, index, channel_mode, writer_depth(ctx.options, depth), writer_buffers);
}

void fetch_sample(SF2& bank, FetchContext ctx, uint16_t index, int channel_mode, int depth, SAMPLEBUFFERS& b) {
  build_sample_buffers(bank, ctx, index, channel_mode, 0, b, depth);
  crossfade_sample_loops(bank, ctx.options, index, b);
  if (!ctx.options.FDebug || !valid_sample(bank, index)) return;
  const SAMPLEDATA& s = bank.samples[index];
  // This follows the crossfade because the crossfade reads frames before the loop start; silencing
  // them earlier would blend zeros into the loop's end.
  if (s.loop_mode == 0 || s.silence_flags == 0) return;
  const uint64_t w = length_unit(b.bits);
  auto silence = [&](std::vector<uint8_t>& data, uint32_t bytes) {
    if (data.empty()) return;
    bytes = uint32_t(std::min<size_t>(bytes, data.size()));
    if (s.silence_flags & 1) {
      // Flag 1 clears what precedes the loop: with loop_start 100 at 16 bits, bytes 0 to 199. Flag
      // 2 clears from the exclusive loop end onward.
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

void crossfade_loop(const FormOptions& options, const SAMPLEDATA& s, const uint8_t* src, uint8_t* dst, uint32_t bytes,
                    int bits) {
  if (!src || !dst || bytes < 32) return;
  if (s.loop_mode == 0) return;
  const int w = sample_width(bits);
  if (w == 0) return;
  const int64_t frames = bytes / uint32_t(w);
  const int64_t S = std::min<int64_t>(std::max(0, s.loop_start), frames);
  const int64_t E = std::min<int64_t>(std::max(0, s.loop_end), frames);
  // The fade is no longer than the loop: S 100, E 400 and a length of 500 give n = 300. An empty
  // or reversed loop gives 0, and loops of five frames or fewer stay untouched.
  const int64_t n = std::max<int64_t>(0, std::min<int64_t>(s.xfade_length, E - S));
  if (n == 0 || E - S <= 5) return;

  auto get = [&](int64_t i) -> double {
    const uint8_t* p = src + i * w;
    switch (bits) {
      case 16: return get_i16le(p);
      // Shifted into the upper three bytes so that the sign bit lands in bit 31; put drops the low
      // byte again on the way out.
      case 24: return double(int32_t(get_u24le(p) << 8));
      case 32: return double(get_i32le(p));
      case BITS_FLOAT32: return get_f32le(p);
      default: return get_f64le(p);
    }
  };
  auto put = [&](int64_t i, double v) {
    uint8_t* p = dst + i * w;
    // Clips before the conversion, since casting a NaN or an out-of-range double to an integer is
    // undefined: 40000 at 16 bits becomes 32767, NaN becomes 0.
    auto sat = [](double x, double lo, double hi) -> int64_t {
      if (!(x == x)) return 0;
      return x <= lo ? int64_t(lo) : x >= hi ? int64_t(hi) : int64_t(x);
    };
    switch (bits) {
      case 16: put_u16le(p, uint16_t(int16_t(sat(v, -32768, 32767)))); break;
      case 24: {
        const uint32_t u = uint32_t(int32_t(sat(v, -2147483648.0, 2147483647.0)));
        p[0] = uint8_t(u >> 8); p[1] = uint8_t(u >> 16); p[2] = uint8_t(u >> 24);
        break;
      }
      case 32: put_u32le(p, uint32_t(int32_t(sat(v, -2147483648.0, 2147483647.0)))); break;
      case BITS_FLOAT32: {
        const float f = float(v);
        uint32_t u;
        std::memcpy(&u, &f, 4);
        put_u32le(p, u);
        break;
      }
      default: {
        uint64_t u;
        std::memcpy(&u, &v, 8);
        put_u32le(p, uint32_t(u));
        put_u32le(p + 4, uint32_t(u >> 32));
        break;
      }
    }
  };
  // Single precision except for doubles.
  auto mix = [&](double a, double b, float x) -> double {
    if (bits == BITS_FLOAT64) return ((1.0 - x) * a + x * b) * double(fade_curve_value(options, x));
    return double(((1.0f - x) * float(a) + x * float(b)) * fade_curve_value(options, x));
  };
  // The loop's last n frames fade towards the frames before its start, so the jump from E - 1 to S
  // continues smoothly. With S 100, E 400 and n 4, frames 396 to 399 take weights 0, 0.25, 0.5 and
  // 0.75 of frames 96 to 99. Reads stay below S and writes above it, so this pass can work in
  // place.
  for (int64_t i = 0; i < n; ++i) {
    const float x = float(i) / float(n);
    const int64_t a = S - n + i, e = E - n + i;
    if (a > 0 && e > 0 && e > S) put(e, mix(get(e), get(a), x));
  }
  // The frames after the loop begin as a copy of its start and fade back to their own audio: 400
  // to 403 mix with 100 to 103. Near the end of the data the missing frames are skipped.
  for (int64_t i = 0; i < n; ++i) {
    const float x = float(i) / float(n);
    const int64_t a = S + i, e = E + i;
    if (a < frames && e < frames && a < E) put(e, mix(get(a), get(e), x));
  }
}
