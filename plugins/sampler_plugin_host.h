// The instrument sampler's plug-in host: the plug-in it samples takes chain
// slot 0 of the engine (through the rack when there is one), is told the
// sampler's rate, block size and tempo, and pumps the sampler's messages
// when it asks for idle.
#pragma once
#include "plugins/vst_converter.h"
#include "plugins/vst_host.h"

namespace vrlp {

class SamplerPluginHost : public vst::VstHost {
 public:
  explicit SamplerPluginHost(VSTCONVERTER& sampler);
  ~SamplerPluginHost() override;

  // The sampler's rate change once its device runs at the new rate.
  void samplerate_changed() { apply_samplerate(sample_rate()); }

  // The plug-in window loads program and bank files from the sampler's folder.
  std::string& program_bank_dir() override { return sampler_.LastProgramBankDir; }

  // Command 9000 + n of "VST Instruments": the entry's library becomes the
  // plug-in (its folder LastVstDir), which is closed and opened again.
  // False for a command no entry has.
  bool load_menu_entry(int32_t command);

 protected:
  void route_engine() override;
  void remove_from_engine() override;
  void pump_messages() override;
  void before_open() override { sampler_.save_settings_now(); }
  double sample_rate() const override { return sampler_.VST_samplerate.load(); }
  int32_t engine_block_size() const override { return sampler_.block_size; }
  double current_tempo() const override { return sampler_.tempo; }

 private:
  VSTCONVERTER& sampler_;
};

// The program's sampler plug-in host, made on first use.
SamplerPluginHost& sampler_plugin_host();

}  // namespace vrlp
