#include "formats/akai/output.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace vrlp::formats::akai {
namespace {

void wave_head_and_data(io::ByteSink& out, const SAMPLEBUFFERS& audio, int channels, uint32_t rate) {
  const uint32_t width = uint32_t(std::max(1, audio.bits / 8));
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
  out.u16le(uint16_t(audio.bits));

  const uint32_t left = std::min<uint32_t>(audio.left_bytes, uint32_t(audio.left.size()));
  const uint32_t right = std::min<uint32_t>(audio.right_bytes, uint32_t(audio.right.size()));
  uint64_t length = channels == 2 ? 2 * uint64_t(std::max(left, right)) / width * width : left;
  length = std::min<uint64_t>(length, 0xFFFFFFF0u);
  out.id("data");
  out.u32le(uint32_t(length));
  if (channels == 2) {
    // Interleaved a block at a time; frames past the shorter channel are silent.
    const uint64_t frames = length / align;
    std::vector<uint8_t> block(size_t(align) * 4096);
    for (uint64_t f = 0; f < frames;) {
      const uint64_t n = std::min<uint64_t>(4096, frames - f);
      for (uint64_t i = 0; i < n; ++i) {
        const uint64_t at = (f + i) * width;
        uint8_t* dst = block.data() + i * align;
        for (uint32_t b = 0; b < width; ++b) {
          dst[b] = at + b < left ? audio.left[at + b] : 0;
          dst[width + b] = at + b < right ? audio.right[at + b] : 0;
        }
      }
      out.raw(block.data(), size_t(n * align));
      f += n;
    }
  } else if (length) {
    out.raw(audio.left.data(), size_t(length));
  }
  // A chunk after an odd-sized one starts on an even position.
  if (length & 1) out.zeros(1);
}

}  // namespace

bool write_wave_file(const std::string& path, const SAMPLEBUFFERS& audio, int channels, uint32_t rate,
                     const std::function<void(io::ByteSink&)>& more, uint64_t& size, std::string& error) {
  size = 0;
  std::unique_ptr<io::FileSink> file = io::FileSink::create(path, &error);
  if (!file) return false;
  wave_head_and_data(*file, audio, channels, rate);
  if (more) more(*file);
  size = file->position();
  file->patch_u32le(4, uint32_t(std::min<uint64_t>(size - 8, 0xFFFFFFFFu)));
  return file->commit(&error);
}

}  // namespace vrlp::formats::akai
