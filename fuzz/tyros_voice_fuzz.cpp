// Feeds one input to the Tyros reader from memory, then writes what it read
// as voices again (grouping, element values, NWDT building) with silent audio.
#include <cstdint>
#include <string>

#include "app/form_state.h"
#include "formats/tyros/tyros.h"
#include "fuzz/fuzz_temp.h"
#include "model/io/byte_source.h"

namespace {

class Silence : public vrlp::formats::SampleSource {
 public:
  explicit Silence(const SF2& bank) : bank_(bank) {}
  bool fetch(uint16_t index, int channel_mode, int, SAMPLEBUFFERS& out) override {
    out.clear();
    out.left.assign(64, 0);
    out.left_bytes = 64;
    if (channel_mode == 2) {
      out.right.assign(32, 0);
      out.right_bytes = 32;
    }
    out.bits = 16;
    return index < bank_.sample_count;
  }

 private:
  const SF2& bank_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vrlp::io::MemorySource src(data, size);
  SF2 bank;
  bank.source_format = SOURCE_TYROS;
  TYROS tyros;
  if (!tyros.read(bank, src, "/fuzz/voice.tvn", 0, nullptr)) return 0;
  static TForm1State form;
  Silence audio(bank);
  vrlp::Reporter quiet;
  const vrlp::formats::TyrosOptions choices;
  vrlp::BankExtras extras;
  tyros.keep_for_write(extras);
  TYROS::WriteEnv env{bank, form, choices, audio, quiet, &extras};
  tyros.write(env, 1, vrlp::fuzz::temp_folder() + "/out.tvn");
  return 0;
}
