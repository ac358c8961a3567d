#include "app/convert/env.h"
#include "model/pipeline.h"

namespace vrlp::convert {
namespace {

class ModelOps : public IModelOps {
 public:
  void snapshot(TForm1State& form) override {
    ModelSnapshot& s = form.FModelSnapshot;
    s.samples = sf2.samples;
    s.presets = sf2.presets;
    s.layers = sf2.layers;
    s.zones = sf2.zones;
    s.sample_count = sf2.sample_count;
    s.preset_count = sf2.preset_count;
    s.layer_count = sf2.layer_count;
    s.zone_count = sf2.zone_count;
    s.taken = 1;
  }
  void restore(TForm1State& form) override {
    ModelSnapshot& s = form.FModelSnapshot;
    if (!s.taken) return;
    sf2.samples = std::move(s.samples);
    sf2.presets = std::move(s.presets);
    sf2.layers = std::move(s.layers);
    sf2.zones = std::move(s.zones);
    sf2.sample_count = s.sample_count;
    sf2.preset_count = s.preset_count;
    sf2.layer_count = s.layer_count;
    sf2.zone_count = s.zone_count;
    s = ModelSnapshot{};
  }
  bool open_bank(TForm1State&, int) override { return false; }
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
