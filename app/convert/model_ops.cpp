#include "app/convert/env.h"
#include "app/form_state.h"
#include "app/tools/akai_completion.h"
#include "formats/open_bank.h"
#include "model/loops.h"
#include "model/pipeline.h"
#include "model/snapshot.h"
#include "model/stereo.h"

namespace vrlp::convert {
namespace {

class ModelOps : public IModelOps {
 public:
  void snapshot(TForm1State& form) override { snapshot_model(form.FModelSnapshot, form); }
  void restore(TForm1State& form) override { restore_model(form.FModelSnapshot, form); }
  // The model is the run's bank: the program's document keeps what names the user's.
  bool open_bank(TForm1State& form, int n, BankExtras& extras) override {
    return ::open_bank_into(sf2, form, n, nullptr, &extras);
  }
  void split_stereo_for_destination(TForm1State& form, uint8_t always_split) override {
    ::split_stereo_for_destination(form.FDestFormat, always_split);
  }
  void make_sample_names_unique(TForm1State& form) override { ::make_sample_names_unique(); }
  void make_selected_names_unique(TForm1State& form) override { ::make_selected_names_unique(); }
  void name_stereo_halves(TForm1State& form) override { ::name_stereo_halves(); }
  void restore_resampled_sample(TForm1State& form) override { ::restore_resampled_sample(form); }
  void complete_akai_samples(TForm1State& form) override { ::complete_akai_samples(form, akai_sample_reader(), true); }
  void fetch_sample_for_writer(TForm1State& form, uint16_t index, int channel_mode, int depth) override {
    ::fetch_sample_for_writer(form, index, channel_mode, depth);
  }
};

}  // namespace

IModelOps& model_ops() {
  static ModelOps ops;
  return ops;
}

}  // namespace vrlp::convert
