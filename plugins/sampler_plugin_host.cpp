#include "plugins/sampler_plugin_host.h"

#include "platform/host.h"
#include "plugins/asio_engine.h"
#include "plugins/debug_trace.h"

namespace vrlp {

SamplerPluginHost::SamplerPluginHost(VSTCONVERTER& sampler) : sampler_(sampler) {
  debug_log = [](const std::string& text) { debug_trace(text); };
  time_info.sampleRate = sampler.VST_samplerate.load();
}

// Closed here, while the sampler's routing is still this object's.
SamplerPluginHost::~SamplerPluginHost() { vst_close(); }

bool SamplerPluginHost::load_menu_entry(int32_t command) {
  const VSTCONVERTER::FXDATA* entry = sampler_.plugin_for_command(command);
  if (!entry) return false;
  plugin.path = entry->dll_path;
  plugin.name = entry->name;
  LastVstDir = vst::path_folder(plugin.path);
  sampler_.LastVstDir = LastVstDir;
  vst_close();
  vst_open();
  return true;
}

void SamplerPluginHost::route_engine() {
  sampler_.effect.store(chain_effect());
  sampler_.editor_window = plugin.window && plugin.effect ? plugin.window->native_parent() : nullptr;
  // The rack hands the instrument to slot 0 together with its own instances.
  if (sampler_.rack)
    sampler_.rack->update_asio_effects();
  else
    vrasioSetVstEffect(0, chain_effect(), 0);
}

void SamplerPluginHost::remove_from_engine() {
  sampler_.effect.store(nullptr);
  sampler_.editor_window = nullptr;
  // Once this returns the engine no longer runs the plug-in.
  vrasioSetVstEffect(0, nullptr, 0);
}

void SamplerPluginHost::pump_messages() {
  if (!sampler_.take_pump) {
    vrlp::pump_messages();
    return;
  }
  // The sampler's pump: Escape cancels a sampling run.
  sampler_.take_pump->pump([this](uint32_t key) {
    if (key == 0x1B && sampler_.sampling_active) sampler_.abort_requested.store(1);
  });
}

SamplerPluginHost& sampler_plugin_host() {
  static SamplerPluginHost host(vst_converter());
  return host;
}

}  // namespace vrlp
