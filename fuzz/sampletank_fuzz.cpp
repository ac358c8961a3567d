// Feeds one instrument file (".sti") to the SampleTank reader from memory,
// with a written header and the wave data present, then writes every preset
// that reads back as an instrument; the samples' audio comes from the same
// bytes, compressed ones through the decoder.
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "formats/sampletank/sampletank.h"
#include "fuzz/fuzz_temp.h"
#include "model/io/byte_source.h"

namespace {

// Runs one instrument through reading and writing, with the input serving as both instrument and
// wave data. The reader fills the bank with offsets into those bytes, and the sample source
// follows them when the writer asks for audio. The source holds references only, so the bank and
// the byte source must outlive it.
class InputSamples : public vrlp::formats::SampleSource {
 public:
  InputSamples(const SF2& bank, const vrlp::io::ByteSource& src) : bank_(bank), src_(src) {}
  bool fetch(uint16_t index, int, int, SAMPLEBUFFERS& out) override {
    out.clear();
    if (index >= bank_.sample_count) return false;
    const SAMPLEDATA& s = bank_.samples[index];
    // A negative length counts as zero; cast directly, -1 would become 4294967295 bytes.
    const uint32_t n = uint32_t(s.data_bytes < 0 ? 0 : s.data_bytes);
    if (s.sampletank_compressed) {
      std::vector<uint8_t> coded;
      src_.read_clamped(uint32_t(s.data_offset), n / 2, coded);
      const std::vector<int16_t> pcm =
          SAMPLETANK::decode_compressed(coded.data(), coded.size(), n / 2, s.channels, s.sampletank_end_frame);
      out.left.resize(pcm.size() * 2);
      // Stores each value low byte first: -2 is 0xFFFE and becomes FE FF.
      for (size_t i = 0; i < pcm.size(); ++i) {
        out.left[2 * i] = uint8_t(pcm[i]);
        out.left[2 * i + 1] = uint8_t(uint16_t(pcm[i]) >> 8);
      }
    } else {
      src_.read_clamped(uint32_t(s.data_offset), n, out.left);
    }
    out.left_bytes = uint32_t(out.left.size());
    if (s.channels == 2) {
      // The right side copies the whole buffer but counts half its bytes, so 400 on the left gives
      // 200 on the right.
      out.right = out.left;
      out.right_bytes = out.left_bytes / 2;
    }
    out.bits = 16;
    return true;
  }

 private:
  const SF2& bank_;
  const vrlp::io::ByteSource& src_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FormOptions options;
  static std::vector<uint8_t> header = [] {
    std::vector<uint8_t> h(SAMPLETANK::HEADER_SIZE);
    const uint8_t id[8] = {};
    SAMPLETANK::Header::written(id).encode(h.data());
    return h;
  }();
  vrlp::Reporter report;
  vrlp::io::MemorySource head(header.data(), header.size());
  vrlp::io::MemorySource src(data, size);
  SF2 bank;
  // The options are static, so both are set anew for each input; first bytes 01 02 turn the first
  // on and the second off.
  options.settings.STankNameFromInstr = size > 0 && (data[0] & 1);
  options.settings.STankAddRootKeyNumber = size > 1 && (data[1] & 1);
  const vrlp::formats::ReadResult r = SAMPLETANK().read_instrument(
      {bank, &head, "in.sth", 0, options, report}, std::vector<uint8_t>(data, data + size), true);
  if (!r.ok) return 0;
  // Presets are numbered from 1, so their count must stay below the array size: 3 presets need 4
  // slots. The other arrays start at 0 and may be full.
  if (bank.sample_count > bank.samples.size() || bank.preset_count >= bank.presets.size() ||
      bank.layer_count > bank.layers.size() || bank.zone_count > bank.zones.size())
    __builtin_trap();
  InputSamples samples(bank, src);
  const std::string out = vrlp::fuzz::temp_folder() + "/out.sth";
  for (uint32_t p = 1; p <= bank.preset_count; ++p) {
    vrlp::formats::WriteInputs in{bank, options, "stank", out, 0, int32_t(p), -1, false, 0, 0, "", "", false,
                                  samples, report};
    const vrlp::formats::WriteResult w = SAMPLETANK::write(in);
    if (w.ok) {
      // Swapping the last letter reaches each file of the set: out.sth, out.sti and out.stw.
      std::string path = w.path;
      for (char c : {'h', 'i', 'w'}) {
        path.back() = c;
        ::unlink(path.c_str());
      }
    }
  }
  return 0;
}
