#include "app/convert/env.h"
#include "app/form_state.h"
#include "app/tools/akai_completion.h"
#include "formats/open_bank.h"
#include "model/loops.h"
#include "model/pipeline.h"
#include "model/stereo.h"

namespace vrlp::convert {
namespace {

class ModelOps : public IModelOps {
 public:
  // The bank is the run's: the window's document keeps what names the user's.
  bool open_bank(SF2& bank, TForm1State& form, int n, BankExtras& extras, std::string* error) override {
    return ::open_bank_into(bank, form, n, error, &extras);
  }
  bool split_stereo_for_destination(SF2& bank, const std::string& dest_key, uint8_t always_split,
                                    std::string& refusal) override {
    return ::split_stereo_for_destination(bank, dest_key, always_split, &refusal);
  }
  void make_sample_names_unique(SF2& bank) override { ::make_sample_names_unique(bank); }
  void make_selected_names_unique(SF2& bank) override { ::make_selected_names_unique(bank); }
  void name_stereo_halves(SF2& bank) override { ::name_stereo_halves(bank); }
  void restore_resampled_sample(SF2& bank, const SampleEdits& edits) override {
    SampleEdits preview = edits;
    ::restore_resampled_sample(bank, preview);
  }
  void complete_samples(SF2& bank, TForm1State& form) override {
    ::complete_akai_samples(bank, form, akai_sample_reader(), true);
  }
  void fetch_sample_for_writer(SF2& bank, TForm1State& form, std::string* said, uint16_t index, int channel_mode,
                               int depth, SAMPLEBUFFERS& writer_buffers) override {
    ::fetch_sample_for_writer(bank, FetchContext(form, said), index, channel_mode, depth, writer_buffers);
  }
};

}  // namespace

IModelOps& model_ops() {
  static ModelOps ops;
  return ops;
}

}  // namespace vrlp::convert
