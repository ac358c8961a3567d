// Feeds one file to the GigaStudio reader from memory (with the DLS reader
// behind it for files without GigaStudio chunks), runs the file scanner on
// it, and decodes the stored bytes of every compressed wave it found at both
// widths. None of it may crash, hang or read outside the input.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formats/dls_giga/dls.h"
#include "formats/dls_giga/giga.h"
#include "fuzz/fuzz_reporter.h"
#include "model/bank_model.h"
#include "model/io/byte_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto bank = std::make_unique<SF2>();
  bank->source_format = SOURCE_GIG;
  const uint8_t last = size ? data[size - 1] : 0;
  bank->settings.GigaReadZeroZones = last & 1;
  bank->settings.GigaShowDimensionRange = (last >> 1) & 1;
  GIGA giga_reader;
  DLS dls_reader;
  vrlp::io::MemorySource src(data, size);
  FormOptions options;
  vrlp::fuzz::QuietReporter quiet;
  // Continuation files are looked for in a folder that does not exist.
  const vrlp::formats::ReadInputs in{*bank, &src, "/nonexistent-vrlp-fuzz/in.gig", 0, options, quiet};
  const vrlp::formats::ReadResult r = giga_reader.read(in, dls_reader);
  giga_reader.scan_source(src, "", 2, options, quiet, "");
  if (!r.ok || r.source_format == SOURCE_DLS) return 0;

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
