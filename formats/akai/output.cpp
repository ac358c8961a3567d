/*
 * Writes PCM WAV files in one pass through a sink, from sample buffers or from 16-bit words
 * already lying in a file. The header goes out with a zero RIFF size, the data chunk and the
 * caller's chunks follow, and only then is the size patched in and the file committed. A failure
 * before that point returns without the commit, so the file does not take its name.
 */
#include "formats/akai/output.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "formats/audio/sample_wave.h"

namespace vrlp::formats::akai {
namespace {

constexpr uint64_t MAX_DATA = 0xFFFFFFF0u;

void wave_head(io::ByteSink& out, int bits, int channels, uint32_t rate) {
  const uint32_t width = uint32_t(std::max(1, bits / 8));
  const uint32_t align = uint32_t(channels) * width;
  out.id("RIFF");
  out.u32le(0);
  out.id("WAVE");
  out.id("fmt ");
  out.u32le(16);
  out.u16le(1);
  out.u16le(uint16_t(channels));
  out.u32le(rate);
  out.u32le(rate * align);
  out.u16le(uint16_t(align));
  out.u16le(uint16_t(bits));
}

}  // namespace

bool write_wave_file(const std::string& path, const SAMPLEBUFFERS* audio, const SampleSource::Words* words,
                     int channels, uint32_t rate, const std::function<void(io::ByteSink&)>& more, uint64_t& size,
                     int& error, bool* copy_failed) {
  size = 0;
  if (copy_failed) *copy_failed = false;
  std::unique_ptr<io::FileSink> file = io::FileSink::create(path, &error);
  if (!file) return false;
  if (words) {
    wave_head(*file, 16, 1, rate);
    // Whole 16-bit words only: 7 bytes become 6, so this branch needs no pad byte.
    const uint64_t length = std::min<uint64_t>(words->bytes, MAX_DATA) & ~uint64_t(1);
    file->id("data");
    file->u32le(uint32_t(length));
    if (!file->copy_from(words->file->fd(), words->offset, length)) {
      // Nothing of a file whose words could not be read is left behind.
      if (copy_failed) *copy_failed = true;
      error = EIO;
      return false;
    }
  } else {
    const bool stereo = channels == 2;
    wave_head(*file, audio->bits, channels, rate);
    const uint64_t length = interleaved_size(*audio, stereo);
    file->id("data");
    if (length <= MAX_DATA) {
      file->u32le(uint32_t(length));
      put_interleaved(*file, *audio, stereo);
    } else {
      // Too long for the 32-bit length field: the audio is interleaved in memory and cut at
      // MAX_DATA, which is even and so takes no pad.
      const std::vector<uint8_t> data = interleave_buffers(*audio, stereo);
      file->u32le(uint32_t(MAX_DATA));
      file->raw(data.data(), size_t(MAX_DATA));
    }
    // A chunk after an odd-sized one starts on an even position.
    if (std::min(length, MAX_DATA) & 1) file->zeros(1);
  }
  if (more) more(*file);
  size = file->position();
  // The RIFF size leaves out its own first eight bytes: 44 bytes of header and 6 of data make 50,
  // stored as 42. It is patched after the added chunks because it counts them.
  file->patch_u32le(4, uint32_t(std::min<uint64_t>(size - 8, 0xFFFFFFFFu)));
  return file->commit(&error);
}

bool write_wave_file(const std::string& path, const SAMPLEBUFFERS& audio, int channels, uint32_t rate,
                     const std::function<void(io::ByteSink&)>& more, uint64_t& size, int& error) {
  return write_wave_file(path, &audio, nullptr, channels, rate, more, size, error);
}

}  // namespace vrlp::formats::akai
