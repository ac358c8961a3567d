// Feeds one input to the Solton MS reader from memory, then runs the sound
// editor over what was read (region list, key map, parameters from the
// records) and writes it as a sound again with the samples it decoded.
#include <cstdint>
#include <string>

#include "app/form_state.h"
#include "formats/solton/editor.h"
#include "fuzz/fuzz_temp.h"
#include "model/io/byte_source.h"
#include "model/sample_loader.h"

namespace {

// The samples' audio as the loaded sound holds it.
class Decoded : public vrlp::formats::SampleSource {
 public:
  Decoded(SOLTON& reader, SF2& bank, TForm1State& form) : reader_(reader), bank_(bank), form_(form) {}
  bool fetch(uint16_t index, int, int depth, SAMPLEBUFFERS& out) override {
    out.clear();
    SampleRequest request{bank_, index, 0, out, depth, std::string(), form_, nullptr};
    reader_.load_sample(request);
    return index < bank_.sample_count;
  }

 private:
  SOLTON& reader_;
  SF2& bank_;
  TForm1State& form_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace snd = vrlp::formats::snd;
  vrlp::io::MemorySource src(data, size);
  SF2 bank;
  SOLTON solton;
  if (!solton.read(bank, src, 0, nullptr)) return 0;
  bank.source_format = SOURCE_SOLTON;
  static TForm1State form;
  form.FCurPreset = bank.preset_count ? 1 : 0;
  snd::SoltonStep1 step1;
  step1.ShowDefaults({bank, form});
  step1.FLink = true;
  step1.LinkRegions(bank);
  snd::SoltonStep2 step2;
  step2.Prepare({bank, form}, step1, "Solton MS Sound Editor");
  for (int i = 0; i < step2.FRegionCount; ++i) {
    step2.GeneralTexts(i);
    step2.VolumeEnvelopeTexts(i);
  }
  Decoded audio(solton, bank, form);
  step2.WriteSndFile(snd::SoltonWriteInputs{bank, audio, nullptr, SOURCE_SOLTON, 0,
                                            vrlp::fuzz::temp_folder() + "/out.snd"});
  return 0;
}
