// Feeds one input to the AKAI program reader from memory, as a program and as
// the head of a sample's WAV file, and writes every program that reads back
// out again with the writer (into a private folder, emptied each time).
#include <cstdint>
#include <filesystem>
#include <string>

#include "formats/akai/akp.h"
#include "fuzz/fuzz_temp.h"
#include "model/bank_model.h"

namespace {

class Quiet : public vrlp::Reporter {
 public:
  void status(const std::string&) override {}
  int message(const std::string&, const std::string&, int) override { return 1; }
  bool has_progress() const override { return false; }
  bool cancelled() const override { return false; }
  void sample_progress(int) override {}
  void status_bar(int, const std::string&) override {}
  size_t status_count() const override { return 0; }
  void clear_status() override {}
  void pump() override {}
};

// A sample of 64 silent frames for every request.
class Silence : public vrlp::formats::SampleSource {
 public:
  bool fetch(uint16_t, int mode, int depth, SAMPLEBUFFERS& out) override {
    out.clear();
    out.bits = depth == 24 ? 24 : 16;
    out.left_bytes = uint32_t(64 * out.bits / 8);
    out.left.assign(out.left_bytes + 256, 0);
    if (mode == 2) {
      out.right = out.left;
      out.right_bytes = out.left_bytes;
    }
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace AKP = vrlp::formats::AKP;
  const vrlp::io::MemorySource src(data, size);
  SAMPLEDATA head;
  AKP::read_wave_head(src, head);

  const std::string folder = vrlp::fuzz::temp_folder() + "/akp";
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  std::filesystem::create_directory(folder, ec);
  SF2 bank;
  FormOptions options;
  Quiet report;
  const vrlp::formats::ReadInputs in{bank, &src, folder + "/in.akp", 0, options, report};
  if (AKP::read(in).ok) {
    Silence samples;
    const std::string key = size && (data[size - 1] & 1) ? "akp24" : "akp16";
    const vrlp::formats::WriteInputs out{bank,  options, key,  folder + "/out.akp", 0, 1, -1, false, 0, 0, "", "",
                                         false, samples, report};
    AKP::write(out);
  }
  std::filesystem::remove_all(folder, ec);
  return 0;
}
