// Stand-ins for the targets that run readers and writers: a reporter that
// says nothing and answers every box with OK, and silent sample audio.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/format.h"
#include "model/bank_model.h"
#include "platform/reporter.h"

namespace vrlp::fuzz {

class QuietReporter : public Reporter {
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

// Silence as long as each sample's data (at most 64 KB); every seventh
// sample cannot be read, and for two channels some samples lack half of the right one.
class SilentSamples : public formats::SampleSource {
 public:
  explicit SilentSamples(const SF2& bank) : bank_(bank) {}
  bool fetch(uint16_t index, int channels, int depth, SAMPLEBUFFERS& out) override {
    out.clear();
    const int width = depth == 24 ? 3 : 2;
    const uint32_t bytes = std::min<uint32_t>(uint32_t(std::max(bank_.samples[index].data_bytes, 0)), 1 << 16);
    out.bits = width * 8;
    out.left.assign(bytes - bytes % width + 256, 0);
    out.left_bytes = bytes - bytes % width;
    if (channels == 2 && index % 3 == 1) {
      out.right = out.left;
      out.right_bytes = out.left_bytes / 2 / width * width;
    }
    return index % 7 != 3;
  }

 private:
  const SF2& bank_;
};

}  // namespace vrlp::fuzz
