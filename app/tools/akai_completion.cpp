#include "app/tools/akai_completion.h"

#include "app/form_state.h"
#include "disks/akai_cd.h"
#include "model/bank_model.h"
#include "model/loops.h"
#include "platform/host.h"

namespace {

// The program's disc reader, reading from the program's disc source.
class DiscHeaderReader : public IAkaiSampleReader {
 public:
  void read_header(SF2& bank, TForm1State& form, uint16_t sample) override {
    vrlp::disks::AKAICD& reader = vrlp::disks::akai_disc();
    const int32_t errors = reader.read_errors;
    reader.read_akai_cd_sample(vrlp::disks::main_disc(), bank, sample, 5, nullptr, form.FLoopEdits);
    form.FReadErrors += reader.read_errors - errors;
  }
};

}  // namespace

IAkaiSampleReader*& akai_sample_reader() {
  static DiscHeaderReader disc;
  static IAkaiSampleReader* reader = &disc;
  return reader;
}

void complete_akai_samples(SF2& bank, TForm1State& form, IAkaiSampleReader* reader, bool progress_shown) {
  if (bank.source_format != SOURCE_AKAI_CD) return;
  if (progress_shown)
    vrlp::progress_status(form.FLanguage == 1 ? "Odczytywanie sampli z AKAI..." : "Reloading AKAI sample data...");
  const bool changed = vrlp::disks::AKAICD::complete_samples(bank, [&](uint16_t i) {
    if (reader) reader->read_header(bank, form, i);
  });
  // Loops the user edited win over the values just copied.
  if (changed) apply_loop_edits_to_zones(bank, form);
}
