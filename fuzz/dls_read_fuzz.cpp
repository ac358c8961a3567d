// Feeds one file to the DLS reader from memory and, when it reads, writes
// the bank back as a DLS collection the way a "dlsBank" conversion does
// (every preset and sample marked), with silent audio as long as each
// sample's data. Both must hold up on any input.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "formats/dls_giga/dls.h"
#include "fuzz/fuzz_reporter.h"
#include "fuzz/fuzz_temp.h"
#include "model/bank_model.h"
#include "model/io/byte_source.h"

namespace {

class Silence : public vrlp::formats::SampleSource {
 public:
  explicit Silence(const SF2& bank) : bank_(bank) {}
  bool fetch(uint16_t index, int, int depth, SAMPLEBUFFERS& out) override {
    out.clear();
    const int width = depth == 24 ? 3 : 2;
    const uint32_t bytes = std::min<uint32_t>(uint32_t(std::max(bank_.samples[index].data_bytes, 0)), 1 << 16);
    out.bits = width * 8;
    out.left.assign(bytes - bytes % width + 256, 0);
    out.left_bytes = bytes - bytes % width;
    return index % 7 != 3;
  }

 private:
  const SF2& bank_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto bank = std::make_unique<SF2>();
  DLS reader;
  vrlp::io::MemorySource src(data, size);
  FormOptions options;
  options.FSampleBits = size && (data[size - 1] & 1) ? 24 : 0;
  vrlp::fuzz::QuietReporter report;
  const vrlp::formats::ReadInputs in{*bank, &src, "in.dls", 0, options, report};
  if (!reader.read(in).ok) return 0;

  for (uint32_t p = 1; p <= bank->preset_count && p < bank->presets.size(); ++p) bank->presets[p].export_mark = 1;
  for (uint32_t s = 0; s < bank->sample_count && s < bank->samples.size(); ++s) bank->samples[s].export_mark = 1;
  bank->source_format = SOURCE_DLS;
  Silence samples(*bank);
  GIGA ids;
  const std::string out = vrlp::fuzz::temp_folder() + "/out.dls";
  ::unlink(out.c_str());
  const vrlp::formats::WriteInputs w{*bank, options, "dlsBank", out, 0, 0, -1, false, 0, 0, "", "", false,
                                     samples, report};
  reader.write(w, ids);
  ::unlink(out.c_str());
  return 0;
}
