/*
 * Turns one sample of a bank into little-endian PCM channel buffers and prepares them for display.
 * load_sample_audio looks up the rules registered for the bank's source format, settles the file
 * path and hands a SampleRequest to the format's loader, the file kind's loader or
 * load_raw_sample. The raw path reads the bytes, brings byte order and stereo layout into plain
 * interleaved form, limits float peaks and ends in deinterleave_stereo_pcm. prepare_display_pcm
 * reduces the result to 16-bit words, the form compute_waveform_points reads. A format has to be
 * registered before its first load, as an unknown one is read as raw PCM from the bank file.
 */
#include "model/sample_loader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "model/bank_model.h"
#include "model/dither.h"
#include "model/io/byte_source.h"
#include "model/io/endian.h"

using namespace vrlp::io;

namespace {

// The table is built on first use, so a registration made during static initialisation works
// whatever the order of the source files.
std::map<int32_t, SampleData>& sample_data() {
  static std::map<int32_t, SampleData> table;
  return table;
}
std::map<int16_t, SampleLoaderFn>& kind_loaders() {
  static std::map<int16_t, SampleLoaderFn> table;
  return table;
}
OpenFailedFn g_open_failed = nullptr;

// Range checks come before the cast because converting an out-of-range double to an integer is
// undefined. NaN fails v == v and becomes 0.
int64_t clamp_trunc(double v, int64_t lo, int64_t hi) {
  if (!(v == v)) return 0;
  if (v <= double(lo)) return lo;
  if (v >= double(hi)) return hi;
  return int64_t(v);
}

// Result bits code of the conversion table for input code `bits` and request d.
int converted_bits(int bits, int depth) {
  // A depth request can only reduce: 16-bit data stays 16-bit when 24 is asked for, and 24-bit
  // data stays 24-bit when 32 is asked for. 8-bit input always grows to 16, and 0 marks an unknown
  // code.
  switch (bits) {
    case 8:
    case 16: return 16;
    case 24: return depth == 16 ? 16 : 24;
    case 32: return depth == 16 ? 16 : depth == 24 ? 24 : 32;
    case BITS_FLOAT32:
    case BITS_FLOAT64: return depth == 16 ? 16 : depth == 24 ? 24 : depth == 32 ? 32 : bits;
    default: return 0;
  }
}

// Converts one sample at p (code In) to q (code Out). The whole input sample
// is taken before anything is stored, so q may overlap p when it does not lie
// behind it (compaction in place).
template <int In, int Out>
inline void convert_one(const uint8_t* p, uint8_t* q) {
  if constexpr (In == Out) {
    // Integer division also serves the float code 33, which gives 4 bytes.
    uint8_t b[In / 8];
    std::memcpy(b, p, sizeof b);
    std::memcpy(q, b, sizeof b);
  } else if constexpr (In == 8) {
    // 8-bit input is unsigned with its middle at 128: 0 becomes -32768, 128 becomes 0 and 255
    // becomes 32512.
    put_u16le(q, uint16_t(int16_t((int(p[0]) - 128) * 256)));
  } else if constexpr (In == 24) {  // to 16
    // Samples are little-endian, so the dropped low byte comes first and the two kept bytes follow
    // it.
    const uint8_t b1 = p[1], b2 = p[2];
    q[0] = b1; q[1] = b2;
  } else if constexpr (In == 32 && Out == 16) {
    const uint8_t b2 = p[2], b3 = p[3];
    q[0] = b2; q[1] = b3;
  } else if constexpr (In == 32) {  // to 24
    const uint8_t b1 = p[1], b2 = p[2], b3 = p[3];
    q[0] = b1; q[1] = b2; q[2] = b3;
  } else {
    const double x = In == BITS_FLOAT32 ? double(get_f32le(p)) : get_f64le(p);
    if constexpr (Out == 16) {
      // The scale and the half step map 1.0 to 32767 and -1.0 to -32768 exactly; anything louder
      // is clamped.
      put_u16le(q, uint16_t(int16_t(clamp_trunc(x * 32767.5 - 0.5, -32768, 32767))));
    } else if constexpr (Out == 24) {
      const uint32_t v = uint32_t(int32_t(clamp_trunc(x * 8388607.5 - 0.5, -8388608, 8388607)));
      q[0] = uint8_t(v); q[1] = uint8_t(v >> 8); q[2] = uint8_t(v >> 16);
    } else if constexpr (In == BITS_FLOAT32) {
      // This branch stays in float, where 2147483647 has no exact value. An input of 1.0 gives
      // 2147483648, which the limit below turns into 2147483647 before the cast could overflow.
      const float f = float(x) * 2147483648.0f - 0.5f;
      int32_t v;
      if (!(f == f)) v = 0;
      else if (f >= 2147483648.0f) v = 2147483647;
      else if (f <= -2147483648.0f) v = int32_t(-2147483647 - 1);
      else v = int32_t(f);
      put_u32le(q, uint32_t(v));
    } else {
      // Double can hold 2147483647 exactly, so the upper limit is that value here: 1.0 gives
      // 2147483647.5 and is clamped to it.
      const double f = x * 2147483648.0 - 0.5;
      int32_t v;
      if (!(f == f)) v = 0;
      else if (f >= 2147483647.0) v = 2147483647;
      else if (f <= -2147483648.0) v = int32_t(-2147483647 - 1);
      else v = int32_t(f);
      put_u32le(q, uint32_t(v));
    }
  }
}

// Bytes of one sample of bits code `code` (the 8-bit input included).
constexpr int width_of(int code) {
  return code == 8 ? 1 : code == 16 ? 2 : code == 24 ? 3 : code == 64 ? 8 : 4;
}

// One channel of `frames` samples: the input every `in_step` bytes, the output
// packed. In place (dst == src) the output never runs ahead of the input.
template <int In, int Out>
void convert_channel(const uint8_t* src, size_t in_step, uint8_t* dst, uint32_t frames) {
  // The output step never exceeds the input step when a caller works in place; 8-bit input, which
  // grows to 2 bytes, therefore needs a separate destination.
  constexpr size_t out_w = size_t(width_of(Out));
  for (uint32_t i = 0; i < frames; ++i) convert_one<In, Out>(src + i * in_step, dst + i * out_w);
}

// 16-bit interleaved frames split into two word buffers: the common stereo case.
void split_words(const uint8_t* src, uint8_t* left, uint8_t* right, uint32_t frames) {
  // Words are copied without a look at their value, and memcpy allows source addresses that aren't
  // aligned to 2 bytes.
  for (uint32_t i = 0; i < frames; ++i) {
    uint16_t l, r;
    std::memcpy(&l, src + 4 * size_t(i), 2);
    std::memcpy(&r, src + 4 * size_t(i) + 2, 2);
    std::memcpy(left + 2 * size_t(i), &l, 2);
    std::memcpy(right + 2 * size_t(i), &r, 2);
  }
}

using ChannelFn = void (*)(const uint8_t*, size_t, uint8_t*, uint32_t);

// The converter for input code `in` to output code `out` (a pair of the table).
ChannelFn channel_converter(int in, int out) {
  // The output code has to come from converted_bits, since pairs outside that table fall to the
  // last choice of their case. An unknown input code gives nullptr.
  switch (in) {
    case 8: return convert_channel<8, 16>;
    case 16: return convert_channel<16, 16>;
    case 24: return out == 16 ? convert_channel<24, 16> : convert_channel<24, 24>;
    case 32: return out == 16 ? convert_channel<32, 16> : out == 24 ? convert_channel<32, 24> : convert_channel<32, 32>;
    case BITS_FLOAT32:
      return out == 16 ? convert_channel<BITS_FLOAT32, 16>
             : out == 24 ? convert_channel<BITS_FLOAT32, 24>
             : out == 32 ? convert_channel<BITS_FLOAT32, 32>
                         : convert_channel<BITS_FLOAT32, BITS_FLOAT32>;
    case BITS_FLOAT64:
      return out == 16 ? convert_channel<BITS_FLOAT64, 16>
             : out == 24 ? convert_channel<BITS_FLOAT64, 24>
             : out == 32 ? convert_channel<BITS_FLOAT64, 32>
                         : convert_channel<BITS_FLOAT64, BITS_FLOAT64>;
    default: return nullptr;
  }
}

}  // namespace

void set_sample_data(int32_t source_format, SampleData data) { sample_data()[source_format] = std::move(data); }
// Returns nullptr for an unregistered format. The pointer refers into the table, so it survives
// the registration of other formats but not clear_sample_data.
const SampleData* find_sample_data(int32_t source_format) {
  auto it = sample_data().find(source_format);
  return it == sample_data().end() ? nullptr : &it->second;
}
void clear_sample_data() { sample_data().clear(); }
void set_file_kind_loader(int16_t file_kind, SampleLoaderFn loader) { kind_loaders()[file_kind] = std::move(loader); }
void set_open_failed_handler(OpenFailedFn handler) { g_open_failed = handler; }
void report_open_failure(ModelView& view) {
  if (g_open_failed) g_open_failed(view);
}

// Only grows the vector, and may reallocate it, so pointers taken into v before the call must be
// fetched again.
void ensure_room(std::vector<uint8_t>& v, size_t bytes, size_t slack) {
  if (v.size() < bytes + slack) v.resize(bytes + slack, 0);
}

bool deinterleave_stereo_pcm(const FormOptions& form, uint8_t interleaved, int bits, std::vector<uint8_t>& raw,
                             uint32_t raw_bytes, SAMPLEBUFFERS& target, int depth) {
  const int out = converted_bits(bits, depth);
  const int in_w = bits == 8 ? 1 : sample_width(bits);
  if (out == 0 || in_w == 0) return false;
  if (raw_bytes > raw.size()) raw_bytes = uint32_t(raw.size());
  const int channels = interleaved ? 2 : 1;
  // A partial frame at the end is dropped: 20 bytes of 24-bit stereo are 3 frames of 6 bytes, and
  // 2 bytes are left out.
  const uint32_t frames = raw_bytes / uint32_t(in_w * channels);
  const int out_w = sample_width(out);

  // Reducing the word size passes through the dither stage first.
  if ((out == 16 || out == 24) && out != bits && bits != 8) {
    // The dither stage works on raw itself and must leave the input layout as it is, because the
    // converter below still reads samples of the old width.
    if (interleaved) requantize_stereo_with_dither(form, raw.data(), frames, bits, out);
    else requantize_with_dither(form, raw.data(), frames, bits, out);
  }

  const size_t out_bytes = size_t(frames) * size_t(out_w);
  const ChannelFn convert = channel_converter(bits, out);
  if (!convert) return false;
  auto channel_buffer = [&] { return std::vector<uint8_t>(out_bytes + SAMPLE_SLACK, 0); };
  if (!interleaved) {
    if (out_w <= in_w) {
      // The raw buffer becomes the channel, compacted in place; data that
      // keeps its layout is not touched at all.
      if (out != bits) convert(raw.data(), size_t(in_w), raw.data(), frames);
      // The resize drops the bytes freed by compaction, or adds room if the caller gave too little
      // slack. The fill is needed because old sample bytes may still lie where the slack now
      // begins.
      raw.resize(out_bytes + SAMPLE_SLACK);
      std::fill(raw.begin() + ptrdiff_t(out_bytes), raw.end(), 0);
      target.left = std::move(raw);
      raw.clear();
    } else {
      std::vector<uint8_t> left = channel_buffer();
      convert(raw.data(), size_t(in_w), left.data(), frames);
      target.left = std::move(left);
    }
    target.left_bytes = uint32_t(out_bytes);
  } else {
    std::vector<uint8_t> left = channel_buffer(), right = channel_buffer();
    const size_t step = size_t(in_w) * 2;
    if (bits == 16) {
      split_words(raw.data(), left.data(), right.data(), frames);
    } else {
      convert(raw.data(), step, left.data(), frames);
      // The right channel starts one input sample later and uses the same step of a whole frame.
      convert(raw.data() + in_w, step, right.data(), frames);
    }
    target.left = std::move(left);
    target.right = std::move(right);
    target.left_bytes = target.right_bytes = uint32_t(out_bytes);
  }
  target.bits = out;
  return true;
}

// shrink_to_fit asks for the memory back, which clear alone would keep. The depth in bits stays,
// as the other channel may still use it.
void free_sample_buffer(SAMPLEBUFFERS& b, int channel) {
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

void reverse_words(uint8_t* data, uint32_t bytes, int bits) {
  // Depths round up to whole bytes, so 12 bits are reversed as 2-byte words. A short rest behind
  // the last full word stays as it is.
  const int w = (bits + 7) / 8;
  if (!data || w < 2) return;
  for (uint32_t i = 0; i + uint32_t(w) <= bytes; i += uint32_t(w)) std::reverse(data + i, data + w + i);
}

void swap_sample_channels(SAMPLEBUFFERS& b) {
  std::swap(b.left, b.right);
  std::swap(b.left_bytes, b.right_bytes);
}

// Both channels of interleaved data share one peak, so their balance is kept. A peak of 2.0 halves
// every sample, while data within 1.0 isn't changed.
void limit_float_peak(uint8_t* data, uint32_t bytes, int bits) {
  if (!data || (bits != BITS_FLOAT32 && bits != BITS_FLOAT64)) return;
  const uint32_t w = bits == BITS_FLOAT32 ? 4 : 8;
  double peak = 0.0;
  for (uint32_t i = 0; i + w <= bytes; i += w) {
    const double v = w == 4 ? double(get_f32le(data + i)) : get_f64le(data + i);
    // A NaN fails this comparison and so never becomes the peak.
    if (std::fabs(v) > peak) peak = std::fabs(v);
  }
  // Dividing by an infinite peak would turn all finite samples to zero, so such data is left
  // alone.
  if (!(peak > 1.0) || std::isinf(peak)) return;
  for (uint32_t i = 0; i + w <= bytes; i += w) {
    if (w == 4) {
      float f = float(double(get_f32le(data + i)) / peak);
      uint32_t u;
      std::memcpy(&u, &f, 4);
      put_u32le(data + i, u);
    } else {
      double d = get_f64le(data + i) / peak;
      uint64_t u;
      std::memcpy(&u, &d, 8);
      put_u32le(data + i, uint32_t(u));
      put_u32le(data + i + 4, uint32_t(u >> 32));
    }
  }
}

namespace {

// The file a sample's audio is read from: a file back from the external
// editor, the listed file of its own, the sample file the reader found ("" if
// it found none), or else the bank's file.
std::string audio_path(const SAMPLEDATA& s, uint16_t index, const BankList& list, const SampleData& rules) {
  // The editor's file comes before the format's rules, since it replaces the data those rules
  // describe.
  if (s.editor_file) return s.source_path;
  if (rules.paths == SamplePaths::ListedFiles) return list.path_of(index);
  if (rules.paths == SamplePaths::OwnFiles && s.own_file) return s.source_path;
  std::string path = list.path_of(list.FBankIndex);
  return path.empty() ? list.FBankPath : path;
}

}  // namespace

vrlp::Reporter& SampleRequest::reporter() const { return report ? *report : vrlp::host_reporter(); }

// An index outside the bank returns with the target untouched. The order of the checks matters:
// editor file first, then the format's own loader, then the file kind, then raw PCM.
// sample_data_present has to follow the same order.
void load_sample_audio(SF2& bank, FetchContext ctx, uint16_t index, uint8_t show_errors, SAMPLEBUFFERS& target, int depth) {
  if (index >= bank.sample_count || index >= bank.samples.size()) return;
  const SAMPLEDATA& s = bank.samples[index];
  static const SampleData plain;
  const SampleData* found = find_sample_data(bank.source_format);
  const SampleData& rules = found ? *found : plain;
  // The request borrows the bank, the target and parts of ctx by reference or pointer, so a loader
  // must not keep it after returning.
  SampleRequest request{bank, index, show_errors, target, depth, std::string(), ctx.options,
                        [&ctx] { report_open_failure(ctx.view); }};
  request.loop_edits = &ctx.edits.FLoopEdits;
  request.read_errors = &ctx.list.FReadErrors;
  request.flac_damage_said = ctx.flac_damage_said;
  request.report = ctx.report;
  request.path = audio_path(s, index, ctx.list, rules);
  // A file back from the external editor replaces the sample's own data.
  if (s.editor_file) {
    load_raw_sample(request, rules);
    return;
  }
  if (rules.paths == SamplePaths::ListedFiles) {
    // For a folder of loose files the current bank path follows the sample that was fetched last.
    ctx.list.FBankPath = request.path;
    if (show_errors) ctx.view.ShowFileSize(request.path);
  } else if (rules.paths == SamplePaths::OwnFiles && s.own_file && request.path.empty()) {
    return;  // a sample file the reader did not find: there is nothing to open
  }
  if (rules.load) {
    rules.load(request);
    return;
  }
  // Ogg Vorbis data is decoded whatever file holds it.
  if (s.file_kind == 2) {
    auto it = kind_loaders().find(s.file_kind);
    if (it == kind_loaders().end() || !it->second) return;
    // If the format's rule led to another file, a failure to open source_path isn't reported to
    // the user.
    if (request.path != s.source_path) request.show_errors = 0;
    request.path = s.source_path;
    it->second(request);
    return;
  }
  load_raw_sample(request, rules);
}

namespace {

bool raw_data_present(const std::string& path, const SAMPLEDATA& s) {
  if (s.data_bytes == 0 || path.empty()) return false;
  const std::shared_ptr<ByteSource> src = open_shared_source(path);
  // The cast through uint32_t reads a negative 32-bit offset as one of 2 GB or more instead of
  // extending its sign to 64 bits.
  return src && uint64_t(uint32_t(s.data_offset)) < src->size();
}

}  // namespace

// Answers without decoding anything and without changing the bank path or the view. A true result
// means that there is something to try, not that loading will succeed.
bool sample_data_present(SF2& bank, FetchContext ctx, uint16_t index) {
  if (index >= bank.sample_count || index >= bank.samples.size()) return false;
  const SAMPLEDATA& s = bank.samples[index];
  static const SampleData plain;
  const SampleData* found = find_sample_data(bank.source_format);
  const SampleData& rules = found ? *found : plain;
  const std::string path = audio_path(s, index, ctx.list, rules);
  if (s.editor_file) return raw_data_present(path, s);
  if (rules.paths == SamplePaths::OwnFiles && s.own_file && path.empty()) return false;
  if (rules.load && rules.holds_audio && !rules.holds_audio(s)) return false;
  // Samples inside the bank file count as present here without a look at the disc; one with a file
  // of its own needs that file to exist.
  if (rules.load) return !(rules.paths == SamplePaths::OwnFiles && s.own_file) || is_regular_file(path);
  if (s.file_kind == 2) {
    const std::shared_ptr<ByteSource> src = open_shared_source(s.source_path);
    return src && src->size() > 0;
  }
  return raw_data_present(path, s);
}

void load_raw_sample(SampleRequest& request, const SampleData& rules) {
  if (request.index >= request.bank.sample_count || request.index >= request.bank.samples.size()) return;
  const SAMPLEDATA& s = request.bank.samples[request.index];
  std::shared_ptr<ByteSource> src = open_shared_source(request.path);
  if (!src) {
    if (request.show_errors && request.open_failed) request.open_failed();
    return;
  }
  // Samples of readers that leave the depth unset are 16-bit SoundFont data.
  const int bits = s.bits > 0 ? s.bits : 16;
  // Odd depths are stored in whole bytes, so 12 bits are read as 16 and 20 bits as 24.
  const int w = (bits + 7) & ~7;
  if (s.data_bytes == 0) return;
  // One read straight into the buffer that may become the channel itself,
  // its slack allocated with it so the data is never moved afterwards.
  const uint64_t offset = uint64_t(uint32_t(s.data_offset));
  if (offset >= src->size()) return;
  // A sample that claims more bytes than the file has behind its offset is cut short at the end of
  // the file.
  const uint32_t wanted = uint32_t(std::min<uint64_t>(uint32_t(s.data_bytes), src->size() - offset));
  std::vector<uint8_t> raw(size_t(wanted) + RAW_SLACK, 0);
  uint32_t bytes = uint32_t(src->read_at(offset, raw.data(), wanted));
  src.reset();
  if (bytes == 0) return;

  if (s.file_kind == 11) {
    if (s.interleaved) {
      std::vector<uint8_t> joined(size_t(bytes) + RAW_SLACK, 0);
      // This kind holds big-endian words, the left half first. With 8 bytes, half is 4 and frames
      // is 2, so the output takes bytes 1, 0, 5, 4, 3, 2, 7, 6.
      const uint32_t half = bytes / 2, frames = bytes / 4;
      for (uint32_t j = 0; j < frames; ++j) {
        joined[4 * j] = raw[2 * j + 1];
        joined[4 * j + 1] = raw[2 * j];
        joined[4 * j + 2] = raw[half + 2 * j + 1];
        joined[4 * j + 3] = raw[half + 2 * j];
      }
      raw = std::move(joined);
      bytes = frames * 4;
    } else {
      reverse_words(raw.data(), bytes, 16);
    }
  }
  if (s.file_kind == 1 && rules.big_endian_kind) {
    if (w == 8) {
      // Signed bytes become the unsigned form that the converter expects: -128 turns into 0 and 0
      // into 128.
      for (uint32_t i = 0; i < bytes; ++i) raw[i] = uint8_t(raw[i] + 128);
    } else {
      reverse_words(raw.data(), bytes, w);
    }
  }
  if (rules.compressed_waves && (s.giga_compressed & 1) && (w == 16 || w == 24)) {
    // Without a decoder the target stays untouched, as packed data played as PCM would be noise.
    if (!rules.decoder) return;
    rules.decoder(raw, bytes, s, w);
    if (bytes > raw.size()) bytes = uint32_t(raw.size());
    if (bytes == 0) return;
    ensure_room(raw, bytes, RAW_SLACK);
  }
  int code = w;
  // 32-bit words are integers unless the encoding is 3. A width of 64 needs no case, because it
  // equals the code for doubles.
  if (w == 32 && s.encoding == 3) code = BITS_FLOAT32;
  // Has to run before the conversion, which would clip samples above 1.0 instead of scaling them.
  limit_float_peak(raw.data(), bytes, code);
  // Wusikstation and DASH stereo chunks hold all left words, then all right ones.
  if (rules.split_stereo && s.interleaved) {
    std::vector<uint8_t> joined(size_t(bytes) + RAW_SLACK, 0);
    // A frame is two 4-byte words. With 16 bytes m is 2, so words 0 and 1 are left, 2 and 3 are
    // right, and the output order is 0, 2, 1, 3.
    const uint32_t m = bytes / 8;
    for (uint32_t j = 0; j < m; ++j) {
      std::memcpy(&joined[8 * j], &raw[4 * j], 4);
      std::memcpy(&joined[8 * j + 4], &raw[4 * (m + j)], 4);
    }
    raw = std::move(joined);
    bytes = m * 8;
  }
  ensure_room(raw, bytes, RAW_SLACK);
  // The fill writes behind the data, so the room has to be made first; decoding may have replaced
  // the buffer.
  std::fill(raw.begin() + bytes, raw.begin() + bytes + 100, 0);
  deinterleave_stereo_pcm(request.options, s.interleaved, code, raw, bytes, request.target, request.depth);
}

void prepare_display_pcm(const SETTINGS& settings, SAMPLEBUFFERS& b) {
  // The low-order words are cleared first, so a second call on data already reduced to 16 bits
  // would lose them. Call it once per load.
  b.left_low.clear();
  b.right_low.clear();
  if (b.bits == 24 || b.bits == 32) {
    const uint32_t w = uint32_t(b.bits / 8);
    auto reduce = [&](std::vector<uint8_t>& data, uint32_t& bytes, std::vector<uint16_t>& low) {
      if (data.empty()) return;
      if (bytes > data.size()) bytes = uint32_t(data.size());
      const uint32_t frames = bytes / w;
      low.assign(size_t(frames) * 2 + 512, 0);
      for (uint32_t i = 0; i < frames; ++i) {
        const uint8_t* p = data.data() + size_t(i) * w;
        uint16_t word, lw;
        if (w == 3) {
          // The 24-bit value 0x123456 gives the word 0x1234 and the low word 0x5600, so both
          // depths share one 32-bit scale.
          word = uint16_t(p[1] | (p[2] << 8));
          lw = uint16_t(p[0] << 8);
        } else {
          word = uint16_t(p[2] | (p[3] << 8));
          lw = uint16_t(p[0] | (p[1] << 8));
        }
        // Writing in place works because output frame i ends at byte 2i + 2, before the input of
        // the next frame begins.
        put_u16le(data.data() + size_t(i) * 2, word);
        low[i] = lw;
      }
      bytes = frames * 2;
      ensure_room(data, bytes);
      std::fill(data.begin() + bytes, data.begin() + bytes + SAMPLE_SLACK, 0);
    };
    reduce(b.left, b.left_bytes, b.left_low);
    reduce(b.right, b.right_bytes, b.right_low);
    b.bits = 16;
  } else if (settings.MME24bitPlayback) {
    // One zero low word per 16-bit sample, with 512 spare entries behind them.
    if (!b.left.empty()) b.left_low.assign((size_t(b.left_bytes) + 1024) / 2, 0);
    if (!b.right.empty()) b.right_low.assign((size_t(b.right_bytes) + 1024) / 2, 0);
  }
}

// Merges the frames from first up to end into the column minima, maxima and hit counts already in
// the cache, so the caller has to reset those for a fresh drawing. Bad ranges and empty data leave
// the cache as it was.
void compute_waveform_points(const SAMPLEBUFFERS& b, WaveformCache& cache, int channel, int width, int32_t first,
                             int32_t span, int32_t end) {
  const int lane = channel == 0 ? 0 : 1;
  const std::vector<uint8_t>& data = lane == 0 ? b.left : b.right;
  const std::vector<uint16_t>& low = lane == 0 ? b.left_low : b.right_low;
  const uint32_t bytes = std::min<size_t>(lane == 0 ? b.left_bytes : b.right_bytes, data.size());
  if (width > 4096) width = 4096;
  if (data.empty() || span <= 0 || width < 1 || first < 0) return;
  const int64_t frames = bytes / 2;
  // A width of 804 and a span of 1600 give 0.5 columns per frame, so frame 10 behind first falls
  // into column 5. Four columns are held back from the scale.
  const float k = float(width - 4) / float(span);
  float* wmin = cache.FWaveMin[lane];
  float* wmax = cache.FWaveMax[lane];
  int32_t* hits = cache.FWaveHits[lane];
  // Frames at and behind the end read as silence; the data itself is never written.
  auto value = [&](int64_t i) -> int32_t {
    if (i < 0 || i >= frames) return 0;
    const int32_t word = get_i16le(data.data() + i * 2);
    const uint32_t lw = size_t(i) < low.size() ? low[size_t(i)] : 0;
    return int32_t((uint32_t(word) << 16) | lw);
  };
  // Frames first .. end - 1: the frame count is no frame.
  for (int64_t i = first; i < end; ++i) {
    // Columns only rise with i, so the first one outside the limits ends the loop and keeps the
    // writes inside 4096 entries.
    const long column = std::lrint(double(float(i - first) * k));
    if (column > width || column >= 4096 || column < 0) break;
    // The sign is flipped, so positive samples land in the minima. Full scale comes out near 0.5
    // either way, as the shift by 2 takes 2^31 down to 2^29.
    const float v = -float(value(i) >> 2) * 9.3132257e-10f;  // 2^-30
    if (v < wmin[column]) wmin[column] = v;
    if (v > wmax[column]) wmax[column] = v;
    ++hits[column];
  }
  int64_t from = int64_t(float(int64_t(end) - first + 1) * k);
  if (from < 0) from = 0;
  // Clears the hit counts from about where the range ends, so columns of an earlier, longer range
  // don't linger.
  for (int64_t c = from; c <= int64_t(width) + 9 && c < 4096; ++c) hits[c] = 0;
}
