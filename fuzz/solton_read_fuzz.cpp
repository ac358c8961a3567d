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
  explicit Decoded(TForm1State& form) : form_(form) {}
  bool fetch(uint16_t index, int, int depth, SAMPLEBUFFERS& out) override {
    out.clear();
    SampleRequest request{sf2, index, 0, out, depth, std::string(), form_, nullptr};
    solton.load_sample(request);
    return index < sf2.sample_count;
  }

 private:
  TForm1State& form_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace snd = vrlp::formats::snd;
  vrlp::io::MemorySource src(data, size);
  sf2.reset();
  if (!solton.read(sf2, src, 0, nullptr)) return 0;
  sf2.source_format = SOURCE_SOLTON;
  static TForm1State form;
  form.FCurPreset = sf2.preset_count ? 1 : 0;
  snd::SoltonStep1 step1;
  step1.ShowDefaults(form);
  step1.FLink = true;
  step1.LinkRegions();
  snd::SoltonStep2 step2;
  step2.Prepare(form, step1, "Solton MS Sound Editor");
  for (int i = 0; i < step2.FRegionCount; ++i) {
    step2.GeneralTexts(i);
    step2.VolumeEnvelopeTexts(i);
  }
  Decoded audio(form);
  step2.WriteSndFile(snd::SoltonWriteInputs{sf2, audio, nullptr, SOURCE_SOLTON, 0,
                                            vrlp::fuzz::temp_folder() + "/out.snd"});
  return 0;
}
