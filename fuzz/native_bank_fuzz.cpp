// Feeds one file to the native bank reader from memory, then writes every
// bank that reads back out as a native bank again (stereo pairing, value
// conversion, sample files) and reads that one: what the writer makes must
// always be a bank the reader accepts.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "formats/native/newformat.h"
#include "fuzz/fuzz_temp.h"
#include "model/bank_model.h"
#include "model/io/byte_source.h"

namespace {

// A little silence for every sample, two channels when asked.
class Silence : public vrlp::formats::SampleSource {
 public:
  bool fetch(uint16_t, int channel_mode, int depth, SAMPLEBUFFERS& out) override {
    out.clear();
    out.bits = depth ? depth : 16;
    out.left.assign(96, 0);
    out.left_bytes = 96;
    if (channel_mode == 2) {
      out.right.assign(40, 0);
      out.right_bytes = 40;
    }
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string folder = vrlp::fuzz::temp_folder();
  SF2 bank;
  bank.source_format = SOURCE_NEWFORMAT;
  vrlp::io::MemorySource input(data, size);
  vrlp::native::NEWFORMAT reader;
  reader.source_path = folder + "/in.bank";
  if (reader.import_bank(input, bank).ok) {
    for (uint32_t p = 1; p <= bank.preset_count; ++p) bank.presets[p].export_mark = 1;
    // The last byte picks the samples selected beside the played ones.
    for (uint32_t s = 0; s < bank.sample_count; ++s) bank.samples[s].export_mark = (data[size - 1] >> (s % 8)) & 1;
    FormOptions options;
    Silence samples;
    const std::string out = folder + "/out.bank";
    vrlp::formats::WriteInputs in{bank, options, "newformat", out, 0, 0, -1, false, 0, 0, "", "", false, samples,
                                  vrlp::host_reporter()};
    vrlp::native::NEWFORMAT writer;
    writer.sample_file_limit = 4096;  // several sample files from a few samples
    if (writer.export_bank(in).ok) {
      auto written = vrlp::io::FileSource::open(out);
      SF2 again;
      again.source_format = SOURCE_NEWFORMAT;
      vrlp::native::NEWFORMAT check;
      check.source_path = out;
      if (!written || !check.import_bank(*written, again).ok) std::abort();
    }
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) std::filesystem::remove(e.path(), ec);
  }
  return 0;
}
