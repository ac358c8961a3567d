/*
 * Builds RIFF WAVE files around sample audio, either in memory or straight to disk. Both routes
 * share one layout template, which walks the source chunks and calls back for the audio when it
 * reaches the data chunk's place. The audio's byte count goes in ahead of the audio and also
 * bounds the loop, so the size function and the block writer must turn buffers into frames by the
 * same rule. The RIFF size is patched in last.
 */
#include "formats/audio/sample_wave.h"

#include "formats/audio/audio_writer.h"
#include "formats/audio/fmt_chunk.h"
#include "formats/audio/smpl_chunk.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "formats/held_spans.h"
#include "model/dither.h"
#include "model/io/byte_sink.h"
#include "model/io/chunks.h"
#include "model/io/wave_chunks.h"

namespace vrlp::formats {

std::vector<uint8_t> interleave_buffers(const SAMPLEBUFFERS& b, bool stereo) {
  const int w = sample_width(b.bits);
  std::vector<uint8_t> data;
  if (w == 0) return data;
  // The stated byte counts are held to what the vectors contain, so a count larger than its buffer
  // cannot read past the end.
  const uint32_t lb = uint32_t(std::min<size_t>(b.left_bytes, b.left.size()));
  const uint32_t rb = uint32_t(std::min<size_t>(b.right_bytes, b.right.size()));
  if (!stereo) {
    data.assign(b.left.begin(), b.left.begin() + lb);
    return data;
  }
  // The longer side sets the length, and the division drops a partial last word. With 2-byte
  // words, 6 left and 4 right bytes give 3 frames, 12 bytes in all, and the third right word stays
  // zero.
  const uint32_t frames = std::max(lb, rb) / uint32_t(w);
  data.assign(size_t(frames) * 2 * size_t(w), 0);
  for (uint32_t f = 0; f < frames; ++f) {
    const size_t at = size_t(f) * size_t(w);
    if (at + size_t(w) <= lb) std::memcpy(&data[2 * at], &b.left[at], size_t(w));
    if (at + size_t(w) <= rb) std::memcpy(&data[2 * at + size_t(w)], &b.right[at], size_t(w));
  }
  return data;
}

namespace {

using vrlp::io::ByteSink;

// The file laid out on out: data_bytes of audio put there by put_data.
template <class PutData>
void lay_out(ByteSink& o, const SampleWave& wave, int32_t bits, uint64_t data_bytes, PutData put_data,
             const std::vector<AUDIO::WINFO>& source_chunks) {
  const uint32_t w = uint32_t(sample_width(bits));
  const uint32_t channels = wave.channels == 2 ? 2 : 1;
  const uint32_t rate = wave.rate < 100 ? 44100u : uint32_t(wave.rate);
  auto fmt_chunk = [&] { put_fmt_chunk(o, bits, channels, rate, data_bytes); };
  auto data_chunk = [&] {
    o.id("data");
    o.u32le(uint32_t(data_bytes));
    put_data();
    // The pad byte keeps the next chunk on an even offset and is not counted in the data size.
    if (data_bytes & 1) o.u8(0);
  };
  // The loop held inside the frames written (the writer tells the loss); a
  // loop with nothing left inside them is not written.
  const uint64_t frame_bytes = uint64_t(w) * channels;
  SmplChunk smpl;
  // Nanoseconds per frame, so 44100 gives 22675. The rate is at least 100 here, which rules out a
  // zero divisor.
  smpl.period = 1000000000u / rate;
  smpl.unity_note = uint32_t(wave.root_key);
  if (wave.fine_tune != 0) vrlp::io::smpl_pitch(wave.root_key, wave.fine_tune, smpl.unity_note, smpl.pitch_fraction);
  smpl.looped = wave.looped;
  smpl.loop = held_loop(wave.loop_start, wave.loop_end, frame_bytes ? int64_t(data_bytes / frame_bytes) : 0);
  const bool looped = smpl.counts_loop();
  auto smpl_chunk = [&] { put_smpl_chunk(o, smpl); };

  o.id("RIFF");
  o.u32le(0);
  o.id("WAVE");
  bool fmt_done = false, data_done = false, smpl_done = false;
  // Repeats of a replaced chunk are swallowed by their branch, so an old one is never copied
  // beside the new one.
  for (const AUDIO::WINFO& c : source_chunks) {
    if (c.id == "fmt ") {
      if (!fmt_done) fmt_chunk();
      fmt_done = true;
    } else if (c.id == "data") {
      if (!data_done) data_chunk();
      data_done = true;
    } else if (c.id == "smpl") {
      // A source sampler chunk is replaced even when the sample has neither loop nor fine tune;
      // the test after the walk applies only when the source had none.
      if (!smpl_done) smpl_chunk();
      smpl_done = true;
    } else if (c.id == "fact" && float_words(bits)) {
      // The new "fmt " chunk brought its own.
    } else if (c.id != "cue " && c.id != "mark" && c.id.size() == 4) {
      o.raw(c.id.data(), 4);
      o.u32le(uint32_t(c.body.size()));
      o.raw(c.body.data(), c.body.size());
      if (c.body.size() & 1) o.u8(0);
    }
  }
  if (!fmt_done) fmt_chunk();
  if (!data_done) data_chunk();
  if (!smpl_done && (looped || wave.fine_tune != 0)) smpl_chunk();
  // The size leaves out the RIFF id and the size field itself, 8 bytes together.
  o.patch_u32le(4, uint32_t(o.position() - 8));
}

}  // namespace

// Must match what put_interleaved puts out byte for byte, since the chunk header is written from
// this number first.
uint64_t interleaved_size(const SAMPLEBUFFERS& b, bool stereo) {
  const size_t w = size_t(sample_width(b.bits));
  if (w == 0) return 0;
  const size_t lb = std::min<size_t>(b.left_bytes, b.left.size());
  const size_t rb = std::min<size_t>(b.right_bytes, b.right.size());
  return stereo ? uint64_t(std::max(lb, rb) / w) * 2 * w : lb;
}

void put_interleaved(io::ByteSink& o, const SAMPLEBUFFERS& b, bool stereo) {
  const size_t w = size_t(sample_width(b.bits));
  if (w == 0) return;
  const size_t lb = std::min<size_t>(b.left_bytes, b.left.size());
  const size_t rb = std::min<size_t>(b.right_bytes, b.right.size());
  if (!stereo) {
    o.raw(b.left.data(), lb);
    return;
  }
  const size_t frames = std::max(lb, rb) / w;
  // Whole frames that fit in 1 MiB: 2-byte words give 1048576 / 4 = 262144.
  const size_t per_block = (size_t(1) << 20) / (2 * w);
  std::vector<uint8_t> block(std::min(frames, per_block) * 2 * w);
  for (size_t first = 0; first < frames; first += per_block) {
    const size_t count = std::min(per_block, frames - first);
    uint8_t* q = block.data();
    for (size_t f = first; f < first + count; ++f, q += 2 * w) {
      const size_t at = f * w;
      // The block is reused, so a missing word must be zeroed here or audio from the previous
      // block would show through.
      if (at + w <= lb) std::memcpy(q, &b.left[at], w);
      else std::memset(q, 0, w);
      if (at + w <= rb) std::memcpy(q + w, &b.right[at], w);
      else std::memset(q + w, 0, w);
    }
    o.raw(block.data(), count * 2 * w);
  }
}

std::vector<uint8_t> sample_wave_file(const SampleWave& wave, int32_t bits, const std::vector<uint8_t>& data,
                                      const std::vector<AUDIO::WINFO>& source_chunks) {
  vrlp::io::ByteWriter o;
  lay_out(o, wave, bits, data.size(), [&] { o.raw(data.data(), data.size()); }, source_chunks);
  return o.bytes();
}

bool write_sample_wave(const std::string& path, const SampleWave& wave, const SAMPLEBUFFERS* b,
                       const SampleSource::Words* words, const std::vector<AUDIO::WINFO>& source_chunks,
                       int* error, bool* copy_failed) {
  if (copy_failed) *copy_failed = false;
  int failure = 0;
  std::unique_ptr<vrlp::io::FileSink> out = vrlp::io::FileSink::create(path, &failure);
  if (!out) {
    if (error) *error = failure;
    return false;
  }
  bool copied = true;
  if (words) {
    // Here b is not touched and may be null; without words it must point to buffers.
    lay_out(*out, wave, 16, words->bytes, [&] { copied = out->copy_from(words->file->fd(), words->offset, words->bytes); },
            source_chunks);
  } else {
    const bool stereo = wave.channels == 2;
    lay_out(*out, wave, b->bits, interleaved_size(*b, stereo), [&] { put_interleaved(*out, *b, stereo); },
            source_chunks);
  }
  if (!copied) {
    // Nothing of a file whose words could not be read is left behind.
    if (copy_failed) *copy_failed = true;
    if (error) *error = EIO;
    return false;
  }
  const bool ok = out->commit(&failure);
  if (error) *error = ok ? 0 : failure;
  return ok;
}

}  // namespace vrlp::formats
