#include "formats/audio/flac_codec.h"

#include <FLAC/stream_decoder.h>
#include <FLAC/stream_encoder.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "formats/read_losses.h"
#include "model/bank_model.h"
#include "model/dither.h"
#include "model/io/byte_sink.h"
#include "model/io/byte_source.h"
#include "model/io/endian.h"
#include "model/records.h"
#include "model/text_printf.h"
#include "platform/host.h"
#include "platform/reporter.h"

using namespace vrlp::io;
using vrlp::polish_count_noun;
using vrlp::text_printf;

namespace {

struct DecodeState {
  FLAC* owner = nullptr;
  const ByteSource* source = nullptr;
  uint64_t position = 0;
  bool from_file = false;
  bool error = false;
  int first_status = -1;
  bool want_data = false;
  bool have_info = false;
  // The stream's own depth; the data holds each value widened to `bits()`.
  unsigned stream_bits = 0;
  uint64_t write_pos = 0;
  // What STREAMINFO declares, and what the first frame holds: the frames'
  // values are the stream's (a header that disagrees with them is wrong).
  unsigned declared_channels = 0, declared_bits = 0;
  uint32_t declared_rate = 0;
  bool frame_seen = false;
  unsigned frame_channels = 0, frame_bits = 0;
  // Set once the metadata is read by read_info: the one frame read after it
  // only tells the frames' values, and whatever it meets is not reported.
  bool peeking = false;
  bool peek_failed = false;
  // Where the last whole frame ended in the stream: bytes past it that made
  // no frame mean the stream was cut inside one.
  uint64_t frames_end = 0;
  // Why the stream is refused (FLAC::Refusal), with the frames' shapes for a change midway.
  FLAC::Refusal refused = FLAC::Refusal::None;
  unsigned changed_channels = 0, changed_bits = 0;
};

// The byte limit of the decoded data: the header's 32-bit data size.
constexpr uint64_t MAX_DECODED = 0xFFFFFFFFull - 1024;

// The depth a stream's values are stored at: its own depth rounded up to
// whole bytes (12 bits as 16, 20 as 24), the values left-justified, so that
// full scale stays full scale.
unsigned stored_bits(unsigned bits) { return bits == 0 || bits > 32 ? 0 : (bits + 7) / 8 * 8; }

// "2 channels, 24 bits, 44100 Hz"; in Polish "2 kanały, 24 bity, 44100 Hz".
std::string shape_words(int language, unsigned channels, unsigned bits, uint32_t rate) {
  if (language == 1)
    return text_printf("%u %s, %u %s, %u Hz", channels, polish_count_noun(int(channels), "kanał", "kanały", "kanałów"),
                       bits, polish_count_noun(int(bits), "bit", "bity", "bitów"), unsigned(rate));
  return text_printf("%u channel%s, %u bits, %u Hz", channels, channels == 1 ? "" : "s", bits, unsigned(rate));
}

// The first frame's channels, depth and rate become the stream's where
// STREAMINFO says otherwise (the decoder hands each frame as the frame
// itself is coded, whatever the header claims). A rate of 0 that the frames
// do not correct leaves nothing that could be played: the stream is refused.
void take_frame_values(DecodeState& st, const FLAC__FrameHeader& h) {
  FLAC& f = *st.owner;
  st.frame_channels = h.channels;
  st.frame_bits = h.bits_per_sample;
  const uint32_t rate = h.sample_rate != 0 ? h.sample_rate : st.declared_rate;
  if (rate == 0) {
    st.refused = FLAC::Refusal::NoRate;
    return;
  }
  if (h.channels == st.declared_channels && h.bits_per_sample == st.declared_bits && rate == st.declared_rate) return;
  FLAC::HeaderFix& fix = f.fix;
  fix.shape = true;
  fix.declared_channels = st.declared_channels;
  fix.declared_bits = st.declared_bits;
  fix.declared_rate = st.declared_rate;
  fix.channels = h.channels;
  fix.bits = h.bits_per_sample;
  fix.rate = rate;
  const unsigned bits = stored_bits(h.bits_per_sample);
  put_u16le(f.header + 22, uint16_t(h.channels));
  put_u32le(f.header + 24, rate);
  put_u16le(f.header + 34, uint16_t(bits));
  st.stream_bits = h.bits_per_sample;
  f.total_bytes = std::min<uint64_t>(f.total_samples * h.channels * (bits / 8), MAX_DECODED);
}

FLAC__StreamDecoderReadStatus read_cb(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* data) {
  auto* st = static_cast<DecodeState*>(data);
  if (!st->source || *bytes == 0) return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
  const uint64_t size = st->source->size();
  if (st->position >= size) {
    *bytes = 0;
    return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
  }
  const size_t got = st->source->read_at(st->position, buffer, *bytes);
  if (got == 0) {
    *bytes = 0;
    return st->from_file ? FLAC__STREAM_DECODER_READ_STATUS_ABORT : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
  }
  st->position += got;
  *bytes = got;
  if (!st->from_file && st->position >= size) return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
  return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderTellStatus tell_cb(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* data) {
  *offset = static_cast<DecodeState*>(data)->position;
  return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderWriteStatus write_cb(const FLAC__StreamDecoder* decoder, const FLAC__Frame* frame,
                                        const FLAC__int32* const buffer[], void* data) {
  auto* st = static_cast<DecodeState*>(data);
  FLAC__uint64 end = 0;
  if (FLAC__stream_decoder_get_decode_position(decoder, &end)) st->frames_end = end;
  if (st->error) return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  if (!st->have_info) return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  if (!st->frame_seen) {
    st->frame_seen = true;
    take_frame_values(*st, frame->header);
    if (st->refused != FLAC::Refusal::None) return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  } else if (frame->header.channels != st->frame_channels || frame->header.bits_per_sample != st->frame_bits) {
    // A WAV holds one shape from start to end: frames that change theirs
    // midway are not a stream we can store.
    st->refused = FLAC::Refusal::ShapeChanges;
    st->changed_channels = frame->header.channels;
    st->changed_bits = frame->header.bits_per_sample;
    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  }
  if (!st->want_data) return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  FLAC& f = *st->owner;
  const unsigned bits = f.bits();
  if (bits == 0 || bits > 32) return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  const unsigned width = bits / 8;
  const unsigned shift = bits - std::min(st->stream_bits, bits);
  const unsigned channels = std::min<unsigned>(frame->header.channels, f.channels());
  if (channels == 0) return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  if (st->write_pos == 0 && f.decoded.empty()) {
    // The buffer grows with the frames that really arrive, so a STREAMINFO
    // claiming a huge length cannot make us allocate it up front.
    f.decoded.reserve(size_t(std::min<uint64_t>(f.total_bytes, 64u << 20)) + 1024);
  }
  // The frame's values interleaved: every frame that arrives is kept, as far
  // as the header's 32-bit data size has room (STREAMINFO's length is only
  // a hint, and a stream written to a pipe declares none).
  const uint64_t room = MAX_DECODED > st->write_pos ? (MAX_DECODED - st->write_pos) / width : 0;
  const uint64_t count = std::min<uint64_t>(uint64_t(frame->header.blocksize) * channels, room);
  const size_t at = f.decoded.size();
  f.decoded.resize(at + size_t(count) * width);
  uint8_t* out = f.decoded.data() + at;
  for (uint64_t n = 0; n < count; ++n, out += width) {
    const uint32_t v = uint32_t(buffer[n % channels][n / channels]) << shift;
    if (bits == 8) {
      *out = uint8_t(v + 128);
    } else {
      uint8_t b[4];
      put_u32le(b, v);
      std::memcpy(out, b, width);
    }
  }
  st->write_pos += count * width;
  put_u32le(f.header + 40, uint32_t(st->write_pos));
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void metadata_cb(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m, void* data) {
  if (m->type != FLAC__METADATA_TYPE_STREAMINFO) return;
  auto* st = static_cast<DecodeState*>(data);
  FLAC& f = *st->owner;
  const auto& si = m->data.stream_info;
  const unsigned bits = stored_bits(si.bits_per_sample);
  put_u16le(f.header + 22, uint16_t(si.channels));
  put_u32le(f.header + 24, si.sample_rate);
  put_u16le(f.header + 34, uint16_t(bits));
  st->stream_bits = si.bits_per_sample;
  st->declared_channels = si.channels;
  st->declared_bits = si.bits_per_sample;
  st->declared_rate = si.sample_rate;
  st->have_info = true;
  // 36 bits; a length past 2^32 frames is no reason to believe it less.
  f.total_samples = si.total_samples;
  // The data size is a 32-bit field; keep the total inside it.
  f.total_bytes = std::min<uint64_t>(f.total_samples * si.channels * (bits / 8), MAX_DECODED);
}

void error_cb(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* data) {
  auto* st = static_cast<DecodeState*>(data);
  if (st->peeking) {
    st->peek_failed = true;
    return;
  }
  // The decoder's own words, for the log and the tests; the user is told
  // what they mean (damage_words).
  char line[200];
  std::snprintf(line, sizeof line, "ERROR: got error callback: err = %u (%s)\r\n", unsigned(status),
                FLAC__StreamDecoderErrorStatusString[status]);
  st->owner->error_text += line;
  if (!st->error) st->first_status = int(status);
  st->error = true;
}

// What a decoder error means for the user, in the language (1 Polish).
const char* damage_words(int status, int language) {
  const bool pl = language == 1;
  switch (status) {
    case FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC:
      return pl ? "jego ramki dźwięku są uszkodzone lub ich brak" : "its audio frames are damaged or missing";
    case FLAC__STREAM_DECODER_ERROR_STATUS_BAD_HEADER:
      return pl ? "nagłówek ramki dźwięku jest uszkodzony" : "an audio frame has a damaged header";
    case FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH:
      return pl ? "ramka dźwięku ma błędną sumę kontrolną" : "an audio frame fails its checksum";
    default: return pl ? "nie można zdekodować jego dźwięku" : "its audio cannot be decoded";
  }
}

// Where the encoder writes: the stream begins at base in the sink, and at is
// the place in the stream the encoder writes next. The encoder goes back to
// the stream information block once the stream is complete, to fill in its
// checksum, sizes and count; those bytes overwrite what is there.
struct EncodeTarget {
  ByteSink& sink;
  uint64_t base = 0;
  uint64_t at = 0;
};

FLAC__StreamEncoderWriteStatus encode_write_cb(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                               uint32_t, uint32_t, void* data) {
  EncodeTarget& t = *static_cast<EncodeTarget*>(data);
  const uint64_t end = t.sink.position() - t.base;
  if (t.at < end) {
    const size_t over = size_t(std::min<uint64_t>(bytes, end - t.at));
    t.sink.patch(t.base + t.at, buffer, over);
    t.at += over;
    buffer += over;
    bytes -= over;
  }
  if (bytes) {
    t.sink.raw(buffer, bytes);
    t.at += bytes;
  }
  return t.sink.ok() ? FLAC__STREAM_ENCODER_WRITE_STATUS_OK : FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
}

FLAC__StreamEncoderSeekStatus encode_seek_cb(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* data) {
  EncodeTarget& t = *static_cast<EncodeTarget*>(data);
  if (offset > t.sink.position() - t.base) return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
  t.at = offset;
  return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}

FLAC__StreamEncoderTellStatus encode_tell_cb(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* data) {
  *offset = static_cast<EncodeTarget*>(data)->at;
  return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

void encode_metadata_cb(const FLAC__StreamEncoder*, const FLAC__StreamMetadata*, void*) {}

}  // namespace

std::string FLAC::HeaderFix::text(int language) const {
  const bool pl = language == 1;
  std::string declared, held;
  if (shape) {
    declared = shape_words(language, declared_channels, declared_bits, declared_rate);
    held = shape_words(language, channels, bits, rate);
  }
  if (length) {
    const char* sep = shape ? ", " : "";
    const auto count = [&](uint64_t n) {
      return text_printf("%s%llu %s", sep, (unsigned long long)n,
                         pl ? polish_count_noun(int64_t(n), "ramka", "ramki", "ramek") : n == 1 ? "frame" : "frames");
    };
    declared += count(declared_frames);
    held += count(frames);
  }
  return pl ? "jego STREAMINFO podaje " + declared + ", a jego ramki zawierają " + held + "; użyto wartości ramek"
            : "its STREAMINFO declares " + declared + " but its frames hold " + held + "; the frames' values are used";
}

std::string FLAC::partial_words(int language) const {
  const unsigned align = block_align();
  const uint64_t frames = align ? data_size() / align : 0;
  if ((!damaged() && !cut_) || total_samples <= frames) return std::string();
  return text_printf(language == 1 ? "zdekodowano %llu z %llu ramek dźwięku" : "%llu of its %llu frames of audio could be decoded",
                     (unsigned long long)frames, (unsigned long long)total_samples);
}

std::string FLAC::refusal_words(int language) const {
  const bool pl = language == 1;
  switch (refused_) {
    case Refusal::NoRate:
      return pl ? "ani jego STREAMINFO, ani jego ramki nie podają częstotliwości próbkowania"
                : "neither its STREAMINFO nor its frames give a sample rate";
    case Refusal::ShapeChanges:
      return pl ? text_printf("jego ramki zmieniają się w trakcie strumienia (kanały: %u na %u, bity: %u na %u)",
                              refused_from_[0], refused_to_[0], refused_from_[1], refused_to_[1])
                : text_printf("its frames change from %u %s of %u bits to %u of %u bits", refused_from_[0],
                              refused_from_[0] == 1 ? "channel" : "channels", refused_from_[1], refused_to_[0],
                              refused_to_[1]);
    case Refusal::None: break;
  }
  return std::string();
}

std::string FLAC::problem_text(int language, const std::string& name) const {
  const bool pl = language == 1;
  if (refused_ != Refusal::None)
    return (pl ? "Nie można użyć strumienia FLAC " + name + ": " : "The FLAC stream " + name + " cannot be used: ") +
           refusal_words(language) + ".";
  if (damaged())
    return (pl ? "Strumień FLAC " + name + " jest uszkodzony: " : "The FLAC stream " + name + " is damaged: ") +
           damage_words(first_status_, language) + ".";
  return std::string();
}

std::string flac_read_note(int language, const std::string& name, const FLAC& flac) {
  if (flac.refused()) return flac.problem_text(language, name);
  const std::string partial = flac.partial_words(language);
  if (!partial.empty()) return vrlp::formats::audio_read_in_part(language, name, partial);
  // Damage the decoder met where no length tells how much is missing.
  if (flac.damaged()) return flac.problem_text(language, name);
  if (!flac.fix.empty()) return name + ": " + flac.fix.text(language) + ".";
  return std::string();
}

uint16_t FLAC::channels() const { return get_u16le(header + 22); }
uint32_t FLAC::rate() const { return get_u32le(header + 24); }
uint32_t FLAC::bytes_per_second() const { return get_u32le(header + 28); }
uint16_t FLAC::block_align() const { return get_u16le(header + 32); }
uint16_t FLAC::bits() const { return get_u16le(header + 34); }
uint32_t FLAC::data_size() const { return get_u32le(header + 40); }

bool FLAC::run_decoder(const char* file, const uint8_t* memory, size_t size, bool whole, vrlp::Reporter& report,
                       std::string* said) {
  std::memset(header, 0, sizeof header);
  decoded.clear();
  decoded.shrink_to_fit();
  total_samples = 0;
  total_bytes = 0;
  error_text.clear();
  fix = HeaderFix{};
  cut_ = false;
  refused_ = Refusal::None;
  first_status_ = -1;
  failed_ = false;

  std::unique_ptr<ByteSource> source;
  if (file) {
    source = open_source(file);
    if (!source) return false;
  } else {
    if (!memory) return false;
    source = std::make_unique<MemorySource>(memory, size);
  }
  DecodeState st;
  st.owner = this;
  st.source = source.get();
  st.from_file = file != nullptr;
  st.want_data = whole;

  FLAC__StreamDecoder* dec = FLAC__stream_decoder_new();
  if (!dec) return false;
  bool ok = false;
  if (FLAC__stream_decoder_init_stream(dec, read_cb, nullptr, tell_cb, nullptr, nullptr, write_cb, metadata_cb,
                                       error_cb, &st) == FLAC__STREAM_DECODER_INIT_STATUS_OK) {
    FLAC__stream_decoder_reset(dec);
    if (whole) {
      ok = FLAC__stream_decoder_process_until_end_of_stream(dec);
      FLAC__stream_decoder_finish(dec);
    } else {
      ok = FLAC__stream_decoder_process_until_end_of_metadata(dec);
      // The first frame, where the bytes given reach it, tells what the
      // frames really hold; a frame cut short or damaged here is the
      // decoder's to report, not the probe's.
      if (ok && st.have_info) {
        st.peeking = true;
        FLAC__stream_decoder_process_single(dec);
        st.peeking = false;
      }
    }
  }
  FLAC__stream_decoder_delete(dec);

  // Named by its file, or for a stream held in memory by its own name or else the program's title.
  const std::string caption = report.caption();
  const std::string name = file ? std::string(file) : !stream_name.empty() ? stream_name : caption;
  first_status_ = st.first_status;
  // What is wrong is shown once in a box, in the user's words; while the
  // caller's progress list is shown, the lines it puts out tell it instead
  // (flac_read_note), and nothing stops the job.
  const auto tell = [&] {
    if (report.has_progress() || (said && name == *said)) return;
    if (said) *said = name;
    report.message(problem_text(language, name), caption, vrlp::MB_OK | vrlp::MB_ICONWARNING);
  };
  if (st.refused != Refusal::None) {
    refused_ = st.refused;
    refused_from_[0] = st.frame_channels;
    refused_from_[1] = st.frame_bits;
    refused_to_[0] = st.changed_channels;
    refused_to_[1] = st.changed_bits;
    std::memset(header, 0, sizeof header);
    decoded.clear();
    decoded.shrink_to_fit();
    if (whole) tell();
    return false;
  }
  // A stream the decoder gave up on without an error of its own (its
  // metadata damaged) is as damaged as one it names errors of.
  if (whole && !ok && error_text.empty()) failed_ = true;
  if (damaged()) {
    tell();
  } else if (whole && ok && st.frames_end < source->size()) {
    // The stream ends inside a frame: what came before it is all there is.
    cut_ = true;
  } else if (whole && ok) {
    // A stream read to its end, whole: the frames it holds are its length,
    // whatever STREAMINFO declares (a length of 0 declares none).
    const unsigned align = channels() * (bits() / 8);
    const uint64_t frames = align ? data_size() / align : 0;
    if (total_samples != 0 && frames != total_samples && data_size() < MAX_DECODED) {
      fix.length = true;
      fix.declared_frames = total_samples;
      fix.frames = frames;
    }
  }

  std::memcpy(header, "RIFF", 4);
  put_u32le(header + 4, data_size() + 36);
  std::memcpy(header + 8, "WAVEfmt ", 8);
  put_u32le(header + 16, 16);
  put_u16le(header + 20, 1);
  const uint16_t align = uint16_t(channels() * (bits() / 8));
  put_u16le(header + 32, align);
  put_u32le(header + 28, uint32_t(align) * rate());
  std::memcpy(header + 36, "data", 4);
  // The stream information is what a probe asks for: whatever follows it
  // (padding or a picture beyond the bytes given) does not take it back.
  if (!whole) return st.have_info && channels() != 0;
  return ok && channels() != 0;
}

bool FLAC::read_info(const char* file, const uint8_t* memory, size_t size, vrlp::Reporter& report,
                     std::string* said) {
  return run_decoder(file, memory, size, false, report, said);
}

bool FLAC::decode(const char* file, const uint8_t* memory, size_t size, vrlp::Reporter& report, std::string* said) {
  return run_decoder(file, memory, size, true, report, said);
}

void FLAC::encode(const FormOptions& form, const uint8_t* left, const uint8_t* right, uint32_t left_bytes,
                  uint32_t right_bytes, int bits, uint32_t rate_hz) {
  ByteWriter out;
  out.bytes() = std::move(output);
  const bool ok = encode_flac(out, form, left, right, left_bytes, right_bytes, bits, rate_hz);
  output = std::move(out.bytes());
  if (!ok) output.clear();
}

bool encode_flac(ByteSink& sink, const FormOptions& form, const uint8_t* left, const uint8_t* right,
                 uint32_t left_bytes, uint32_t right_bytes, int bits, uint32_t rate_hz) {
  if (!left && right) {
    left = right;
    left_bytes = right_bytes;
    right = nullptr;
    right_bytes = 0;
  }
  const int w = sample_width(bits);
  if (!left || w == 0) return false;
  const unsigned channels_n = right ? 2 : 1;
  const uint32_t frames_l = left_bytes / uint32_t(w), frames_r = right ? right_bytes / uint32_t(w) : 0;
  const uint32_t n = std::max(frames_l, frames_r);
  const unsigned enc_bits = (bits == 32 || bits == BITS_FLOAT32 || bits == BITS_FLOAT64) ? 32 : unsigned(bits);

  const uint8_t* src[2] = {left, right};
  const uint32_t frames[2] = {frames_l, frames_r};
  // Dither runs over each channel whole, left before right, as the noise
  // sequence asks; every other depth is converted a block at a time.
  std::vector<uint8_t> dithered[2];
  if (bits == BITS_FLOAT64 && form.FDither) {
    for (unsigned c = 0; c < channels_n; ++c) {
      dithered[c].assign(src[c], src[c] + size_t(frames[c]) * 8);
      requantize_with_dither(form, dithered[c].data(), frames[c], bits, 32);
      src[c] = dithered[c].data();
    }
  }

  FLAC__StreamEncoder* enc = FLAC__stream_encoder_new();
  if (!enc) return false;
  FLAC__stream_encoder_set_verify(enc, true);
  FLAC__stream_encoder_set_streamable_subset(enc, false);
  FLAC__stream_encoder_set_channels(enc, channels_n);
  FLAC__stream_encoder_set_bits_per_sample(enc, enc_bits);
  FLAC__stream_encoder_set_sample_rate(enc, rate_hz);
  FLAC__stream_encoder_set_compression_level(enc, 5);
  FLAC__stream_encoder_set_total_samples_estimate(enc, n);
  FLAC__stream_encoder_set_min_residual_partition_order(enc, 0);
  FLAC__stream_encoder_set_max_residual_partition_order(enc, 0);
  bool ok = false;
  EncodeTarget target{sink, sink.position(), 0};
  if (FLAC__stream_encoder_init_stream(enc, encode_write_cb, encode_seek_cb, encode_tell_cb, encode_metadata_cb,
                                       &target) ==
      FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
    // The encoder keeps the frames it has not coded yet, so the words go in
    // a block at a time; the stream comes out the same.
    constexpr uint32_t BLOCK = 1u << 16;
    std::vector<FLAC__int32> chan[2];
    for (unsigned c = 0; c < channels_n; ++c) chan[c].resize(std::min(n, BLOCK));
    ok = true;
    for (uint32_t at = 0; ok && at < n; at += BLOCK) {
      const uint32_t count = std::min(BLOCK, n - at);
      for (unsigned c = 0; c < channels_n; ++c) {
        FLAC__int32* dst = chan[c].data();
        const uint32_t have = frames[c] > at ? std::min(count, frames[c] - at) : 0;
        const uint8_t* p = src[c] + size_t(at) * w;
        for (uint32_t i = 0; i < have; ++i, p += w) {
          int32_t v = 0;
          switch (bits) {
            case 16: v = get_i16le(p); break;
            case 24: v = int32_t(get_u24le(p) << 8) >> 8; break;
            case 32: v = get_i32le(p); break;
            case BITS_FLOAT32: v = SF2::round_int(double(get_f32le(p)) * 2147483648.0); break;
            case BITS_FLOAT64: v = SF2::round_int(get_f64le(p) * 2147483647.0); break;
          }
          dst[i] = v;
        }
        // A shorter channel goes on in silence.
        std::fill(dst + have, dst + count, 0);
      }
      const FLAC__int32* planes[2] = {chan[0].data(), channels_n == 2 ? chan[1].data() : nullptr};
      ok = FLAC__stream_encoder_process(enc, planes, count);
    }
    ok = FLAC__stream_encoder_finish(enc) && ok;
  }
  FLAC__stream_encoder_delete(enc);
  return ok && sink.ok();
}
