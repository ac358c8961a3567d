// Feeds one file to the Wusikstation reader from memory: the first byte says
// whether the rest is a sample set, a bank or a preset (banks and presets
// find one small sample set beside them in the fuzz folder). What reads is
// written again as sample sets, a bank program and a preset, the samples'
// audio taken from the same bytes.
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "formats/wusik/wusik.h"
#include "fuzz/fuzz_temp.h"
#include "model/io/byte_source.h"

namespace {

class InputSamples : public vrlp::formats::SampleSource {
 public:
  InputSamples(const SF2& bank, const vrlp::io::ByteSource& src) : bank_(bank), src_(src) {}
  bool fetch(uint16_t index, int channels, int, SAMPLEBUFFERS& out) override {
    out.clear();
    if (index >= bank_.sample_count) return false;
    const SAMPLEDATA& s = bank_.samples[index];
    src_.read_clamped(uint32_t(s.data_offset), uint32_t(s.data_bytes < 0 ? 0 : s.data_bytes), out.left);
    out.left_bytes = uint32_t(out.left.size());
    out.bits = BITS_FLOAT32;
    if (channels == 2) {
      out.right = out.left;
      out.right_bytes = out.left_bytes;
    }
    return true;
  }

 private:
  const SF2& bank_;
  const vrlp::io::ByteSource& src_;
};

// A sample set of one short chunk, the sound the blank bank's programs name.
void put_pure_sine(const std::string& folder) {
  std::vector<uint8_t> b(204 + 44 + 64, 0);
  b[200] = 1;
  std::memcpy(&b[204], "chnk", 4);
  b[208] = 16;       // 16 values
  b[216] = 127;      // velocity high
  b[224] = 127;      // key high
  b[240] = 60;       // root
  b[244] = 0x44, b[245] = 0xAC;  // 44100 Hz
  vrlp::fuzz::put_file(folder + "/Pure Sine.WusikSND", b.data(), b.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FormOptions options;
  static const std::string folder = [] {
    const std::string f = vrlp::fuzz::temp_folder();
    put_pure_sine(f);
    return f;
  }();
  if (size < 1) return 0;
  const char* names[3] = {"/in.WusikSND", "/in.bnk", "/in.wusikprst"};
  const std::string path = folder + names[data[0] % 3];
  vrlp::Reporter report;
  vrlp::io::MemorySource src(data + 1, size - 1);
  SF2 bank;
  options.settings.WusikRealMonoExport = data[0] / 3 % 4;
  const vrlp::formats::ReadResult r = WUSIK::read({bank, &src, path, 0, options, report});
  if (!r.ok) return 0;
  if (bank.sample_count > bank.samples.size() || bank.preset_count >= bank.presets.size() ||
      bank.layer_count > bank.layers.size() || bank.zone_count > bank.zones.size())
    __builtin_trap();
  InputSamples samples(bank, src);
  const char* keys[3] = {"wusik", "wusikbank", "wusikv4"};
  const std::string key = keys[data[0] / 12 % 3];
  const std::string out = folder + "/out/Out" + (key == "wusikbank" ? ".bnk" : ".WusikSND");
  std::filesystem::create_directories(folder + "/out");
  for (uint32_t p = 1; p <= bank.preset_count && p <= 4; ++p) {
    vrlp::formats::WriteInputs in{bank, options, key, out, 0, int32_t(p), -1, false, 0, 0, "", "", false,
                                  samples, report};
    WUSIK::write(in);
  }
  std::filesystem::remove_all(folder + "/out");
  return 0;
}
