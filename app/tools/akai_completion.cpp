#include "app/tools/akai_completion.h"

#include <algorithm>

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
  const uint32_t samples = std::min<uint32_t>(bank.sample_count, uint32_t(bank.samples.size()));
  // A sample edited in the external editor keeps what its file gave it.
  if (reader)
    for (uint32_t i = 0; i < samples; ++i)
      if (!bank.samples[i].editor_file && !bank.samples[i].disc_header_read)
        reader->read_header(bank, form, uint16_t(i));

  bool changed = false;
  const uint32_t zones = std::min<uint32_t>(bank.zone_count, uint32_t(bank.zones.size()));
  for (uint32_t z = 0; z < zones; ++z) {
    ZONEDATA& zone = bank.zones[z];
    if (zone.sample >= samples || !bank.samples[zone.sample].disc_header_read) continue;
    const SAMPLEDATA& s = bank.samples[zone.sample];
    changed = true;
    zone.loop_start = s.loop_start;
    zone.loop_end = s.loop_end;
    zone.gens[GEN_SAMPLE_MODES] = s.loop_mode == 0 ? 0.0f : 1.0f;
    zone.gen_set[GEN_SAMPLE_MODES] = s.loop_mode == 0 ? 0 : 1;
    zone.gens[GEN_ROOT_KEY] = float(s.root_key);
    zone.gen_set[GEN_ROOT_KEY] = 1;
  }
  // Loops the user edited win over the values just copied.
  if (changed) apply_loop_edits_to_zones(bank, form);
}
