// Feeds one file to the DS-404 reader from memory (a patch or a multi, as
// its first bytes say) and writes every preset of a bank that reads back out
// as a patch, the samples' audio taken from the same bytes.
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "formats/ds404/ds404.h"
#include "fuzz/fuzz_temp.h"
#include "model/io/byte_source.h"

namespace {

// The samples' 16-bit data straight from the input, as the bank file would give it.
class InputSamples : public vrlp::formats::SampleSource {
 public:
  InputSamples(const SF2& bank, const vrlp::io::ByteSource& src) : bank_(bank), src_(src) {}
  bool fetch(uint16_t index, int, int, SAMPLEBUFFERS& out) override {
    out.clear();
    if (index >= bank_.sample_count) return false;
    const SAMPLEDATA& s = bank_.samples[index];
    src_.read_clamped(uint64_t(uint32_t(s.data_offset)), uint64_t(uint32_t(s.data_bytes)), out.left);
    out.left_bytes = uint32_t(out.left.size());
    out.bits = 16;
    return true;
  }

 private:
  const SF2& bank_;
  const vrlp::io::ByteSource& src_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const FormOptions options;
  vrlp::Reporter report;
  vrlp::io::MemorySource src(data, size);
  SF2 bank;
  const vrlp::formats::ReadResult r = DS404::read({bank, &src, "in.404", 0, options, report});
  if (!r.ok) return 0;
  // What the reader made must stay inside its own arrays.
  if (bank.sample_count > bank.samples.size() || bank.preset_count >= bank.presets.size() ||
      bank.layer_count > bank.layers.size() || bank.zone_count > bank.zones.size())
    __builtin_trap();
  InputSamples samples(bank, src);
  const std::string out = vrlp::fuzz::temp_folder() + "/out.404";
  for (uint32_t p = 1; p <= bank.preset_count; ++p) {
    vrlp::formats::WriteInputs in{bank, options, "ds404", out, 0, int32_t(p), -1, false, 0, 0, "", "", false,
                                  samples, report};
    const vrlp::formats::WriteResult w = DS404::write(in);
    if (w.ok) ::unlink(w.path.c_str());
  }
  return 0;
}
