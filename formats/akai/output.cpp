#include "formats/akai/output.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "formats/audio/sample_wave.h"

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

  const std::vector<uint8_t> data = interleave_buffers(audio, channels == 2);
  const uint64_t length = std::min<uint64_t>(data.size(), 0xFFFFFFF0u);
  out.id("data");
  out.u32le(uint32_t(length));
  out.raw(data.data(), size_t(length));
  // A chunk after an odd-sized one starts on an even position.
  if (length & 1) out.zeros(1);
}

}  // namespace

bool write_wave_file(const std::string& path, const SAMPLEBUFFERS& audio, int channels, uint32_t rate,
                     const std::function<void(io::ByteSink&)>& more, uint64_t& size, int& error) {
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
