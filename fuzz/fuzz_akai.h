// What the AKAI family's fuzz targets hand the readers and writers: a
// reporter that keeps nothing and a sample source of a few frames.
#pragma once
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>

#include "formats/format.h"
#include "fuzz/fuzz_fakes.h"
#include "fuzz/fuzz_temp.h"
#include "model/bank_model.h"

namespace vrlp::fuzz {

using Quiet = QuietReporter;

// 64 frames of a constant level, at the depth asked for, for every request.
class Steady : public vrlp::formats::SampleSource {
 public:
  bool fetch(uint16_t, int mode, int depth, SAMPLEBUFFERS& out) override {
    out.clear();
    out.bits = depth == 24 ? 24 : depth == 32 ? 32 : 16;
    out.left_bytes = uint32_t(64 * out.bits / 8);
    out.left.assign(out.left_bytes + 256, 0);
    std::fill_n(out.left.begin(), out.left_bytes, uint8_t(0x11));
    if (mode == 2) {
      out.right = out.left;
      out.right_bytes = out.left_bytes;
    }
    return true;
  }
};

// Reads the input from memory as a program of the given extension (its
// samples looked for in an empty private folder) and, when it reads, writes
// preset 1 back with the destination key into that folder, emptied afterwards.
inline void read_and_write(const uint8_t* data, size_t size, const std::string& extension,
                           const vrlp::formats::ReadFn& read, const vrlp::formats::WriteFn& write,
                           const std::string& key, const FormOptions& write_options) {
  const vrlp::io::MemorySource src(data, size);
  const std::string folder = temp_folder() + "/program";
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  std::filesystem::create_directory(folder, ec);
  SF2 bank;
  const FormOptions options;
  Quiet report;
  if (read({bank, &src, folder + "/in" + extension, 0, options, report}).ok) {
    Steady samples;
    write({bank, write_options, key, folder + "/out" + extension, 0, 1, -1, false, 0, 0, "", "", false, samples,
           report});
  }
  std::filesystem::remove_all(folder, ec);
}

}  // namespace vrlp::fuzz
