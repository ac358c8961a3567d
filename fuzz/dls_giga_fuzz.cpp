// Feeds one file to the GigaStudio reader from memory (with the DLS reader
// behind it for files without GigaStudio chunks), runs the file scanner on
// it, decodes the stored bytes of every compressed wave it found at both
// widths, and writes the bank back as a GigaStudio file the way a bank
// conversion does (every preset and sample marked, silent audio). None of it
// may crash, hang or read outside the input.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formats/dls_giga/dls.h"
#include "formats/dls_giga/giga.h"
#include "fuzz/fuzz_fakes.h"
#include "fuzz/fuzz_temp.h"
#include "model/bank_model.h"
#include "model/io/byte_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto bank = std::make_unique<SF2>();
  bank->source_format = SOURCE_GIG;
  const uint8_t last = size ? data[size - 1] : 0;
  GIGA dls_gigaer;
  DLS dls_reader;
  vrlp::io::MemorySource src(data, size);
  FormOptions options;
  options.settings.GigaReadZeroZones = last & 1;
  options.settings.GigaShowDimensionRange = (last >> 1) & 1;
  vrlp::fuzz::QuietReporter quiet;
  // The input stands for its own continuation files too, so that a pool table
  // naming other files reaches the split-file reading.
  vrlp::io::MemoryFiles files;
  for (const char* name : {"/fuzz-input/in.gig", "/fuzz-input/in.gx01", "/fuzz-input/in.gx02"})
    files.add(name, data, size);
  const vrlp::formats::ReadInputs in{*bank, &src, "/fuzz-input/in.gig", 0, options, quiet};
  const vrlp::formats::ReadResult r = dls_gigaer.read(in, dls_reader);
  dls_gigaer.scan_source(src, "", 2, options, quiet, "");
  if (!r.ok || r.source_format == SOURCE_DLS) return 0;

  // The bank written back, as a bank conversion marks it.
  for (uint32_t p = 1; p <= bank->preset_count && p < bank->presets.size(); ++p) bank->presets[p].export_mark = 1;
  for (uint32_t s = 0; s < bank->sample_count && s < bank->samples.size(); ++s) bank->samples[s].export_mark = 1;
  options.FGigaZero = last & 4;
  options.FGigaMaxFileSize = 1;
  vrlp::fuzz::SilentSamples samples(*bank);
  const std::string out = vrlp::fuzz::temp_folder() + "/out.gig";
  for (int version : {1, 3}) {
    ::unlink(out.c_str());
    const vrlp::formats::WriteInputs w{*bank, options, version == 3 ? "gig3Bank" : "gigBank", out, 0, 0, -1, false,
                                       version, 0, "", "", false, samples, quiet, nullptr, {}};
    dls_gigaer.write(w);
  }
  ::unlink(out.c_str());

  for (uint32_t i = 0; i < bank->sample_count && i < bank->samples.size(); ++i) {
    const SAMPLEDATA& s = bank->samples[i];
    if (!(s.giga_compressed & 1) || s.own_file) continue;
    const uint64_t at = uint32_t(s.data_offset);
    if (at >= size) continue;
    const uint32_t bytes = uint32_t(std::min<uint64_t>(uint32_t(s.data_bytes), std::min<uint64_t>(size - at, 1 << 16)));
    for (int width : {16, 24}) {
      std::vector<uint8_t> buffer(data + at, data + at + bytes);
      uint32_t n = bytes;
      const uint32_t frames = uint32_t(s.ewav_value);
      if (width == 16)
        GIGA::decode_compressed(buffer, n, frames, s.channels);
      else
        GIGA::decode_compressed_ex(buffer, n, frames, s.channels, uint8_t(s.ewav_tail));
    }
  }
  return 0;
}
