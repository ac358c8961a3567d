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
#include "fuzz/fuzz_fakes.h"
#include "fuzz/fuzz_temp.h"
#include "model/bank_model.h"
#include "model/io/byte_source.h"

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
  vrlp::fuzz::SilentSamples samples(*bank);
  GIGA ids;
  const std::string out = vrlp::fuzz::temp_folder() + "/out.dls";
  ::unlink(out.c_str());
  const vrlp::formats::WriteInputs w{*bank, options, "dlsBank", out, 0, 0, -1, false, 0, 0, "", "", false,
                                     samples, report};
  reader.write(w, ids);
  ::unlink(out.c_str());
  return 0;
}
