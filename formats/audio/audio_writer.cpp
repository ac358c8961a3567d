#include "formats/audio/audio_writer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "formats/audio/flac_codec.h"
#include "formats/audio/fmt_chunk.h"
#include "formats/audio/smpl_chunk.h"
#include "formats/wiring.h"
#include "formats/held_spans.h"
#include "model/bank_model.h"
#include "model/dither.h"
#include "model/io/byte_source.h"
#include "model/io/chunks.h"
#include "model/io/endian.h"
#include "model/io/wave_chunks.h"
#include "model/records.h"
#include "model/text_printf.h"
#include "platform/host.h"

using namespace vrlp::io;

namespace {

bool valid_sample(const SF2& bank, int64_t index) {
  return index >= 0 && uint64_t(index) < bank.sample_count && uint64_t(index) < bank.samples.size();
}

using vrlp::text_printf;

// 80-bit IEEE extended, big-endian, as AIFF stores its sample rate.
void put_extended(ByteSink& w, double v) {
  uint8_t b[10] = {};
  if (v > 0 && std::isfinite(v)) {
    int e;
    const double m = std::frexp(v, &e);  // v = m * 2^e, 0.5 <= m < 1
    const uint16_t exponent = uint16_t(e - 1 + 16383);
    const uint64_t mant = uint64_t(std::ldexp(m, 64));
    b[0] = uint8_t(exponent >> 8);
    b[1] = uint8_t(exponent);
    for (int i = 0; i < 8; ++i) b[2 + i] = uint8_t(mant >> (56 - 8 * i));
  }
  w.raw(b, 10);
}

void put_pstring(ByteSink& w, const char* text, size_t field) {
  const size_t n = std::strlen(text);
  w.u8(uint8_t(n));
  w.raw(text, n);
  w.zeros(field - n);
}

// The sound data frame by frame, as pack_buffers lays it out: one present
// buffer as it is, two interleaved with the shorter padded by zero words.
struct Frames {
  int w = 0;  // bytes of a word
  const uint8_t* left = nullptr;
  const uint8_t* right = nullptr;
  uint32_t left_bytes = 0, right_bytes = 0;
  uint32_t bytes = 0;   // of the laid-out data
  uint32_t frames = 0;
};

Frames frames_of(const SAMPLEBUFFERS& b) {
  Frames f;
  f.w = sample_width(b.bits);
  if (f.w == 0) return f;
  const bool has_l = !b.left.empty(), has_r = !b.right.empty();
  f.left_bytes = uint32_t(std::min<size_t>(b.left_bytes, b.left.size()));
  f.right_bytes = uint32_t(std::min<size_t>(b.right_bytes, b.right.size()));
  if (has_l != has_r) {
    f.left = has_l ? b.left.data() : b.right.data();
    f.bytes = has_l ? f.left_bytes : f.right_bytes;
    f.frames = f.bytes / uint32_t(f.w);
  } else if (has_l) {
    f.left = b.left.data();
    f.right = b.right.data();
    f.frames = std::max(f.left_bytes, f.right_bytes) / uint32_t(f.w);
    f.bytes = f.frames * 2 * uint32_t(f.w);
  }
  return f;
}

// Interleaves frames [from, from + count) of two channels of W-byte words
// into q; a channel that has ended gives zero words.
template <size_t W>
void interleave(const Frames& f, size_t from, size_t count, uint8_t* q) {
  const size_t l_full = f.left_bytes / W, r_full = f.right_bytes / W;
  for (size_t i = from; i < from + count; ++i, q += 2 * W) {
    if (i < l_full) std::memcpy(q, f.left + i * W, W);
    else std::memset(q, 0, W);
    if (i < r_full) std::memcpy(q + W, f.right + i * W, W);
    else std::memset(q + W, 0, W);
  }
}

// Copies n bytes of W-byte words from src to dst with every whole word's
// bytes reversed; a part word at the end is copied as it is (src == dst
// works in place).
template <size_t W>
void reverse_words(const uint8_t* src, uint8_t* dst, size_t n) {
  for (size_t k = 0; k + W <= n; k += W) {
    uint8_t word[W];
    std::memcpy(word, src + k, W);
    for (size_t b = 0; b < W; ++b) dst[k + b] = word[W - 1 - b];
  }
}

// 16-bit words, eight a step (the compiler's vector type, one or two
// instructions a step wherever there are vector registers); src == dst works.
void swap_u16(const uint8_t* src, uint8_t* dst, size_t n) {
  using Words = uint16_t __attribute__((vector_size(16)));
  size_t k = 0;
  for (; k + 16 <= n; k += 16) {
    Words v;
    std::memcpy(&v, src + k, 16);
    v = (v << 8) | (v >> 8);
    std::memcpy(dst + k, &v, 16);
  }
  vrlp::io::swap_u16_words(src + k, dst + k, n - k);
}

void reverse_words(const uint8_t* src, uint8_t* dst, size_t n, size_t w) {
  switch (w) {  // the word sizes sample_width gives
    case 2: swap_u16(src, dst, n); break;  // the common case
    case 3: reverse_words<3>(src, dst, n); break;
    case 4: reverse_words<4>(src, dst, n); break;
    default: reverse_words<8>(src, dst, n); break;
  }
  const size_t tail = n % w;
  if (tail && src != dst) std::memcpy(dst + n - tail, src + n - tail, tail);
}

// Makes total bytes of sound data straight in the sink's block, in as few
// pieces as its room allows: make(at, n, to) makes bytes [at, at + n) at to.
// Each piece but the last holds whole frames; where the block has room for
// less than a frame, that frame is made aside and copied in.
template <typename Make>
bool make_in_block(FileSink& out, uint64_t total, size_t frame, Make make) {
  for (uint64_t at = 0; at < total;) {
    const uint64_t left = total - at;
    size_t n = size_t(std::min<uint64_t>(left, uint64_t(1) << 30));
    uint8_t* to = out.append_space(n);
    if (n < left) n -= n % frame;
    if (n == 0) {
      uint8_t aside[16];
      const size_t k = size_t(std::min<uint64_t>(frame, left));
      if (!make(at, k, aside)) return false;
      out.raw(aside, k);
      at += k;
      continue;
    }
    if (!make(at, n, to)) return false;
    out.appended(n);
    at += n;
  }
  return true;
}

// Writes the laid-out data to out: a single buffer straight from its memory;
// interleaved or byte-swapped data (AIFF: every whole word reversed) made
// in the sink's own block, never as a whole image.
void write_frames(FileSink& out, const Frames& f, bool swap) {
  if (f.bytes == 0) return;
  const size_t w = size_t(f.w);
  if (!f.right && !swap) {
    out.raw(f.left, f.bytes);
    return;
  }
  if (!f.right) {
    make_in_block(out, f.bytes, w, [&](uint64_t at, size_t n, uint8_t* to) {
      reverse_words(f.left + at, to, n, w);
      return true;
    });
    return;
  }
  make_in_block(out, f.bytes, 2 * w, [&](uint64_t at, size_t n, uint8_t* to) {
    const size_t first = size_t(at) / (2 * w), count = n / (2 * w);
    switch (w) {
      case 2: interleave<2>(f, first, count, to); break;
      case 3: interleave<3>(f, first, count, to); break;
      case 4: interleave<4>(f, first, count, to); break;
      default: interleave<8>(f, first, count, to); break;
    }
    if (swap) reverse_words(to, to, n, w);
    return true;
  });
}

// 16-bit words of a file, read straight into the sink's block and reversed
// there: no buffer of the whole sample, no copy between buffers. False when
// the file ends before every word was read.
bool write_swapped_words(FileSink& out, const AUDIO::WordSpan& words) {
  return make_in_block(out, words.bytes, 2, [&](uint64_t at, size_t n, uint8_t* to) {
    for (size_t got = 0; got < n;) {
      const ssize_t r = ::pread(words.fd, to + got, n - got, off_t(words.offset + at + got));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      got += size_t(r);
    }
    reverse_words(to, to, n, 2);
    return true;
  });
}


// What a sample file is written from: the loaded buffers, or the bank's own
// 16-bit mono words where the data goes out untouched.
struct Shape {
  Frames frames;
  int bits = 16;
  uint16_t channels = 1;
};

Shape shape_of(const SAMPLEBUFFERS* b, const AUDIO::WordSpan* words) {
  Shape s;
  if (b) {
    s.frames = frames_of(*b);
    s.bits = b->bits;
    s.channels = uint16_t((b->left.empty() ? 0 : 1) + (b->right.empty() ? 0 : 1));
  } else {
    s.frames.w = 2;
    s.frames.bytes = uint32_t(words->bytes);
    s.frames.frames = s.frames.bytes / 2;
  }
  return s;
}

}  // namespace

void AUDIO::open_source_file(const std::string& path, const std::string& caption, vrlp::Reporter& report) {
  clear_chunks();
  if (path.empty()) return;
  auto src = open_source(path);
  if (!src) {
    // A source file that is gone leaves nothing to copy; one that is there
    // but cannot be read is worth a word.
    if (access(path.c_str(), F_OK) != 0) return;
    report.message(text_printf("Can't open source file [%s] for reading.", path.c_str()), caption,
                   vrlp::MB_OK | vrlp::MB_ICONWARNING);
    return;
  }
  if (read_fourcc(*src, 0) != fourcc("RIFF") || read_fourcc(*src, 8) != fourcc("WAVE")) return;
  ChunkWalker walker(*src, 12, src->size());
  Chunk c;
  while (walker.next(c)) {
    if (chunks.size() >= size_t(MAX_CHUNKS)) continue;
    WINFO info;
    info.id = c.id_text();
    if (c.id != fourcc("fmt ") && c.id != fourcc("data") && c.id != fourcc("smpl")) {
      // Only the bytes really present are kept, whatever the chunk declares.
      src->read_clamped(c.body, c.size, info.body);
      info.size = uint32_t(info.body.size());
    }
    chunks.push_back(std::move(info));
  }
}

void AUDIO::pack_buffers(const SAMPLEBUFFERS& b) {
  const int w = sample_width(b.bits);
  sound.clear();
  sound_bytes = sound_frames = 0;
  if (w == 0) return;
  const bool has_l = !b.left.empty(), has_r = !b.right.empty();
  const uint32_t lb = uint32_t(std::min<size_t>(b.left_bytes, b.left.size()));
  const uint32_t rb = uint32_t(std::min<size_t>(b.right_bytes, b.right.size()));
  if (has_l != has_r) {
    const std::vector<uint8_t>& one = has_l ? b.left : b.right;
    const uint32_t n = has_l ? lb : rb;
    sound.assign(one.begin(), one.begin() + n);
    sound.resize(size_t(n) + 256, 0);
    sound_bytes = n;
    sound_frames = n / uint32_t(w);
  } else if (has_l && has_r) {
    const uint32_t longer = std::max(lb, rb);
    const uint32_t frames = longer / uint32_t(w);
    sound.assign(size_t(frames) * 2 * w + 256, 0);
    for (uint32_t i = 0; i < frames; ++i) {
      const size_t at = size_t(i) * w;
      if (at + w <= lb) std::memcpy(&sound[2 * at], &b.left[at], size_t(w));
      if (at + w <= rb) std::memcpy(&sound[2 * at + w], &b.right[at], size_t(w));
    }
    sound_bytes = frames * 2 * uint32_t(w);
    sound_frames = frames;
  }
}

bool AUDIO::write_wave(const SF2& bank, const SAMPLEBUFFERS& b, const BankList& list, const std::string& path,
                       uint16_t index, int* error, Existing existing) {
  return write_wave(bank, b, vrlp::formats::sample_source_file(bank, list, index), path, index, vrlp::host_reporter(),
                    error, existing);
}

bool AUDIO::write_wave(const SF2& bank, const SAMPLEBUFFERS& b, const std::string& source_file,
                       const std::string& path, uint16_t index, vrlp::Reporter& report, int* error,
                       Existing existing) {
  if (error) *error = 0;
  if (b.left.empty() && b.right.empty()) return false;
  return write_wave_file(bank, &b, nullptr, source_file, path, index, report, error, existing, nullptr);
}

bool AUDIO::write_wave(const SF2& bank, const WordSpan& words, const std::string& source_file,
                       const std::string& path, uint16_t index, vrlp::Reporter& report, int* error,
                       Existing existing, bool* copy_failed) {
  if (error) *error = 0;
  if (copy_failed) *copy_failed = false;
  if (words.fd < 0 || words.bytes == 0 || words.bytes > 0xFFFFFFF0u) return false;
  return write_wave_file(bank, nullptr, &words, source_file, path, index, report, error, existing, copy_failed);
}

bool AUDIO::write_wave_file(const SF2& bank, const SAMPLEBUFFERS* b, const WordSpan* words,
                            const std::string& source_file, const std::string& path, uint16_t index,
                            vrlp::Reporter& report, int* error, Existing existing, bool* copy_failed) {
  if (!valid_sample(bank, index)) return false;
  const SAMPLEDATA& s = bank.samples[index];
  log.clear();
  auto log_line = [&](const std::string& line) {
    log += line + "\r\n";
    if (log_sink) log_sink(line.c_str());
  };
  log_line("export_wave {");
  log_line(text_printf("    file = [%s]", path.c_str()));
  open_source_file(source_file, report.caption(), report);
  const Shape shape = shape_of(b, words);
  const Frames& frames = shape.frames;
  const int bits = shape.bits;
  const uint16_t channels = shape.channels;
  const int32_t rate = SF2::round_int(s.rate);
  const uint32_t urate = rate > 0 ? uint32_t(rate) : 0;

  // 24-bit mono data of an odd byte count keeps its frames: the chunk is
  // followed by its pad byte.
  const uint32_t data_bytes = frames.bytes;
  ByteWriter fmt;
  vrlp::formats::put_fmt_chunk(fmt, bits, channels, urate, data_bytes);

  // The loop as the frames written hold it; one with nothing left inside
  // them is not written.
  vrlp::formats::SmplChunk fields;
  fields.looped = s.loop_mode != 0;
  fields.loop = s.loop_mode != 0 ? vrlp::formats::held_played_loop(s.loop_start, s.loop_end, frames.frames)
                                  : vrlp::formats::held_loop(s.loop_start, s.loop_end, frames.frames);
  const vrlp::formats::HeldSpan& loop = fields.loop;
  const bool looped = fields.counts_loop();
  loop_held = s.loop_mode != 0 && loop.held;
  loop_kept = looped;
  loop_as_held = loop;
  smpl_pitch(s.root_key, s.fine_tune, fields.unity_note, fields.pitch_fraction);
  fields.period = urate ? 1000000000u / urate : 0;  // a rate of 0 has no period
  ByteWriter smpl;
  vrlp::formats::put_smpl_chunk(smpl, fields);
  log_line(text_printf("    new smpl chunk %i %i %i%s", looped ? 1 : 0, looped ? loop.start : 0,
                  looped ? loop.end - 1 : 0, looped ? "  (LOOP) <-------" : ""));

  // The file is written as it is laid out: headers and copied chunks, the
  // sound data straight from the buffers, no image of the whole file.
  int failure = 0;
  bool short_copy = false;
  std::unique_ptr<FileSink> out = FileSink::create(path, &failure, existing);
  if (out) {
    out->id("RIFF");
    out->u32le(0);
    out->id("WAVE");
    bool copied = true;
    auto data_chunk = [&] {
      out->id("data");
      out->u32le(data_bytes);
      if (words) copied = out->copy_from(words->fd, words->offset, words->bytes);
      else write_frames(*out, frames, false);
      out->zeros(data_bytes - frames.bytes);
      if (data_bytes & 1) out->u8(0);
    };
    fmt_written = data_written = smpl_written = 0;
    for (const WINFO& c : chunks) {
      if (c.size) log_line(text_printf("    existing chunks [%s] %u bytes", c.id.c_str(), c.size));
      else log_line(text_printf("    existing chunks [%s]", c.id.c_str()));
      if (c.id == "fmt ") {
        if (!fmt_written) out->raw(fmt.bytes().data(), fmt.size());
        fmt_written = 1;
      } else if (c.id == "data") {
        if (!data_written) data_chunk();
        data_written = 1;
      } else if (c.id == "smpl") {
        if (!smpl_written) {
          out->raw(smpl.bytes().data(), smpl.size());
          log_line("    smpl overwrite");
        }
        smpl_written = 1;
      } else if (c.id == "cue " || c.id == "mark" || (c.id == "fact" && vrlp::formats::float_words(bits))) {
        // A float file's "fact" chunk came with the new "fmt ".
        continue;
      } else {
        out->raw(c.id.data(), 4);
        out->u32le(uint32_t(c.body.size()));
        out->raw(c.body.data(), c.body.size());
        if (c.body.size() & 1) out->u8(0);
      }
    }
    if (!fmt_written) out->raw(fmt.bytes().data(), fmt.size());
    if (!data_written) data_chunk();
    if (!smpl_written) {
      out->raw(smpl.bytes().data(), smpl.size());
      log_line("    smpl add");
    }
    out->patch_u32le(4, uint32_t(out->position() - 8));
    short_copy = !copied;
  }
  if (short_copy) {
    // The words were not all there after all: no file, the caller fetches them.
    out.reset();
    if (copy_failed) *copy_failed = true;
  }
  const uint64_t size = out ? out->position() : 0;
  // The caller tells the user why, once for a whole run of files.
  const bool ok = out && out->commit(&failure);
  if (error) *error = failure;
  if (short_copy) {
    log_line("    the sample words fell short; fetched again");
  } else if (!ok) {
    log_line("    WRITE ACCESS ERROR !!!");
  } else {
    log_line(text_printf("    bytesWritten = %i", int(size)));
  }
  clear_chunks();
  log_line("}\r\n");
  return ok;
}

bool AUDIO::write_aiff(const SF2& bank, const SAMPLEBUFFERS& b, const std::string& path, uint16_t index,
                       int* error, Existing existing) {
  if (error) *error = 0;
  if ((b.left.empty() && b.right.empty()) || !valid_sample(bank, index)) return false;
  if (b.bits != 16 && b.bits != 24 && b.bits != 32 && b.bits != BITS_FLOAT32 && b.bits != BITS_FLOAT64)
    return false;
  return write_aiff_file(bank, &b, nullptr, path, index, error, existing, nullptr);
}

bool AUDIO::write_aiff(const SF2& bank, const WordSpan& words, const std::string& path, uint16_t index, int* error,
                       Existing existing, bool* copy_failed) {
  if (error) *error = 0;
  if (copy_failed) *copy_failed = false;
  if (words.fd < 0 || words.bytes == 0 || words.bytes > 0xFFFFFFF0u || !valid_sample(bank, index)) return false;
  return write_aiff_file(bank, nullptr, &words, path, index, error, existing, copy_failed);
}

bool AUDIO::write_aiff_file(const SF2& bank, const SAMPLEBUFFERS* b, const WordSpan* words, const std::string& path,
                            uint16_t index, int* error, Existing existing, bool* copy_failed) {
  const SAMPLEDATA& s = bank.samples[index];
  const Shape shape = shape_of(b, words);
  const Frames& frames = shape.frames;
  const int bits = shape.bits;
  const uint16_t channels = shape.channels;
  const bool aifc = bits >= BITS_FLOAT32;
  const vrlp::formats::HeldSpan loop = s.loop_mode != 0
                                           ? vrlp::formats::held_played_loop(s.loop_start, s.loop_end, frames.frames)
                                           : vrlp::formats::held_loop(s.loop_start, s.loop_end, frames.frames);
  const bool looped = s.loop_mode != 0 && !loop.empty();
  loop_held = s.loop_mode != 0 && loop.held;
  loop_kept = looped;
  loop_as_held = loop;

  // Headers, then the sound data byte-swapped block by block; no image of the whole file.
  std::unique_ptr<FileSink> file = FileSink::create(path, error, existing);
  if (!file) return false;
  ByteSink& out = *file;
  out.id("FORM");
  out.u32be(0);
  if (aifc) {
    out.id("AIFC");
    out.id("COMM");
    out.u32be(44);
    out.u16be(channels);
    out.u32be(frames.frames);
    out.u16be(bits == BITS_FLOAT32 ? 32 : 64);
    put_extended(out, s.rate);
    if (bits == BITS_FLOAT32) {
      out.id("fl32");
      put_pstring(out, "32-bit Floating Point", 21);
    } else {
      out.id("fl64");
      put_pstring(out, "64-bit Floating Point", 21);
    }
  } else {
    out.id("AIFF");
    out.id("COMM");
    out.u32be(18);
    out.u16be(channels);
    out.u32be(frames.frames);
    out.u16be(uint16_t(bits));
    put_extended(out, s.rate);
  }
  if (looped) {
    out.id("MARK");
    out.u32be(34);
    out.u16be(2);
    out.u16be(1);
    out.u32be(uint32_t(loop.start));
    put_pstring(out, "Beg loop", 9);
    out.u16be(2);
    out.u32be(uint32_t(loop.end));
    put_pstring(out, "End loop", 9);
  }
  // The detune is the correction to apply, as the fine tune is; the base
  // note is the semitone nearest the recording (which lies below the root
  // key by the tune), so the detune stays within the format's -50..50.
  const int tune = SF2::round_int(s.fine_tune);
  int base = s.root_key - tune / 100, detune = tune % 100;
  if (detune > 50) detune -= 100, --base;
  if (detune < -50) detune += 100, ++base;
  out.id("INST");
  out.u32be(20);
  out.u8(uint8_t(std::clamp(base, 0, 127)));
  out.u8(uint8_t(int8_t(detune)));
  out.u8(0);
  out.u8(127);
  out.u8(0);
  out.u8(127);
  out.u16be(0);
  out.u16be(looped ? 1 : 0);
  out.u16be(looped ? 1 : 0);
  out.u16be(looped ? 2 : 0);
  out.zeros(6);

  const uint64_t ssnd = out.position();
  const uint32_t offset = ssnd + 16 < 512 ? uint32_t(512 - (ssnd + 16)) : 0;
  out.id("SSND");
  out.u32be(frames.bytes + 8 + offset);
  out.u32be(offset);
  // Block size 0: the sound data is not block-aligned (readers take any other
  // value as a block layout and warn of a short file).
  out.u32be(0);
  out.zeros(offset);
  if (b) {
    write_frames(*file, frames, true);
  } else if (!write_swapped_words(*file, *words)) {
    // The words were not all there after all: no file, the caller fetches them.
    if (copy_failed) *copy_failed = true;
    return false;
  }
  if ((frames.bytes + offset) & 1) out.u8(0);
  out.patch_u32be(4, uint32_t(out.position() - 8));
  return file->commit(error);
}

bool AUDIO::write_flac(const FormOptions& form, const SF2& bank, const SAMPLEBUFFERS& b, const std::string& path,
                       uint16_t index, int* error, Existing existing) {
  if (error) *error = 0;
  if ((b.left.empty() && b.right.empty()) || !valid_sample(bank, index)) return false;
  const SAMPLEDATA& s = bank.samples[index];
  const double rate = s.rate;
  const uint32_t urate = rate > 0 && rate < 4294967296.0 ? uint32_t(rate) : 0;
  // The stream goes to the file as the encoder makes it; a refused or
  // failed encoding leaves no file.
  std::unique_ptr<FileSink> file = FileSink::create(path, error, existing);
  if (!file) return false;
  if (!encode_flac(*file, form, b.left.empty() ? nullptr : b.left.data(), b.right.empty() ? nullptr : b.right.data(),
                   uint32_t(std::min<size_t>(b.left_bytes, b.left.size())),
                   uint32_t(std::min<size_t>(b.right_bytes, b.right.size())), b.bits, urate)) {
    if (error && file->error() != 0) *error = file->error();
    return false;
  }
  return file->commit(error);
}

