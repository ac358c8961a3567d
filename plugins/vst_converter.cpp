/*
 * Keeps the sampler's options and ties its lifetime to the settings store. Construction fills in
 * defaults and then lets stored values replace them; saving turns the same fields back into text
 * and whole numbers under the same keys. Both directions must agree on key names and scales, so an
 * option added to one belongs in the other and in the defaults. Shutdown saves first and then
 * takes down the device, the MIDI output and the engine link. The sampler and the level meter are
 * each a single object made on first use.
 */
#include "plugins/vst_converter.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "model/bank_model.h"
#include "platform/host.h"
#include "platform/midi/midi.h"
#include "plugins/asio_engine.h"
#include "plugins/debug_trace.h"
#include "plugins/plugin_settings.h"

namespace vrlp {

// Levels go to 0 while the maxima and holds go to -144 dB, the meter's floor. Each store is atomic
// by itself, not the six together, so a concurrent reader can see a partly reset meter. The bitmap
// is left alone.
void PEAKMETER::reset() {
  level_left.store(0);
  level_right.store(0);
  max_left_db.store(-144.0f);
  max_right_db.store(-144.0f);
  hold_left_db.store(-144.0f);
  hold_right_db.store(-144.0f);
}

PEAKMETER& peak_meter() {
  static PEAKMETER meter;
  return meter;
}

int SamplerView::message_box(const std::string& text, const std::string& caption, int flags) {
  // The vrlp:: qualifier is needed: the member's name hides the free function, and without it this
  // would call itself.
  return vrlp::message_box(text, caption, flags);
}

namespace {

// Uses the error-code overload, so a missing temporary folder gives an empty string instead of an
// exception. Otherwise the result ends in '/', ready for a file name to be appended.
std::string system_temp_folder() {
  std::error_code ec;
  std::string path = std::filesystem::temp_directory_path(ec).string();
  if (ec) return {};
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

// Milliseconds as stored, clamped to 0 .. 100000, in seconds.
float seconds_from_ms(int32_t ms) { return float(std::clamp(ms, 0, 100000)) / 1000.0f; }

// Rounds down to a power of two from 32 to 4096: 300 gives 256, 5000 gives 4096, and zero or a
// negative value gives 32.
int32_t block_size_setting(int32_t v) {
  if (v <= 32) return 32;
  int32_t p = 32;
  while (p * 2 <= v && p < 4096) p *= 2;
  return p;
}

}  // namespace

VSTCONVERTER::VSTCONVERTER() {
  // What destruction reaches is made first, so it is still there at exit.
  (void)engine::attached();
  (void)midi::Devices::instance();
  // Whatever sink the inner call returns is handed straight back to the outer one; the calls are
  // made for their effect on lifetime, not to change the sink.
  set_trace_sink(set_trace_sink({}));
  peak_meter().reset();
  set_defaults();
  TempFolder = system_temp_folder();
  // Must follow set_defaults, because a key that is absent from the store leaves its field
  // untouched.
  load_settings(plugin_settings());
  if (TempFolder.empty()) TempFolder = "/";
}

VSTCONVERTER::~VSTCONVERTER() { shutdown(); }

// Resets options and run state, but not everything: the entries of regions keep their contents
// while region_count and key_map are cleared, and the device lists, the open MIDI output and the
// window's state are not touched.
void VSTCONVERTER::set_defaults() {
  LastVstDir.clear();
  LastProgramBankDir.clear();
  LastZonesDir.clear();
  TempFolder = system_temp_folder();
  fHold = 1.0f;
  fRelease = 1.0f;
  fPause = 0.5f;
  autoplay = 1;
  Bitrate = 32;
  RecoverVelocity = 1;
  AutoTrim.store(1);
  DisablePluginDelayCompensation = 0;
  DisableASIODelayCompensation = 0;
  OfflineProcessing.store(0);
  HardwareGainLevel.store(0.0f);
  TrimTime.store(1.0f);
  NormalizeMode = 1;
  MonoExport = MonoExportRight = 0;
  StreamingWait = 0;
  VST_blocksize = 256;
  RealTimeMode = 0;
  UseManualStart = UseManualStop = 0;
  asioselDriver = asioselIn = asioselOut = 0;
  asiomidiout = -1;
  AutoClip = 1;
  for (int32_t& c : asiomidiChannels) c = 0;
  asiomidiChannels[0] = 1;
  midiLatency = 0.0f;
  VST_samplerate.store(44100.0f);

  tempo = 120.0;
  block_size = 2048;
  silence_threshold_left.store(-60.0f);
  silence_threshold_right.store(-60.0f);
  std::fill(std::begin(key_map), std::end(key_map), int16_t(-1));
  region_count = 0;
  current_key = current_velocity = 0;
  drag_region = -1;
  drag_right_edge = 0;
  program_name.clear();
  sample_name.clear();
  bank_msb = bank_lsb = program_number = 0.0f;

  take_hold_frames.store(0);
  take_release_frames.store(0);
  take_tail_frames.store(0);
  take_note = take_velocity = 0;
  take_position = take_hold_progress = take_release_progress = 0;
  waiting_for_start_key = waiting_for_stop_key = 0;
  repeat_requested.store(0);
  next_requested.store(0);
  abort_requested.store(0);
  pause_requested.store(0);
  plugin_silent.store(0);
  sampling_active = 0;
  run_progress = 0;
  input_monitor.store(0);
  input_peak_left.store(0);
  input_peak_right.store(0);
}

void VSTCONVERTER::load_settings(const PluginSettings& store) {
  auto text = [&](const char* key, std::string& field, size_t max_chars) {
    // An empty stored text counts as absent, so TempFolder keeps the system folder set by the
    // defaults.
    if (auto v = store.query_text(key, max_chars); v && !v->empty()) field = *v;
  };
  auto number = [&](const char* key) { return store.query_int(key); };
  text("LastVstDir", LastVstDir, 2047);
  text("LastProgramBankDir", LastProgramBankDir, 2047);
  text("LastZonesDir", LastZonesDir, 2047);
  text("TempFolder", TempFolder, 2047);
  // Times are stored in whole milliseconds: 1500 becomes 1.5 seconds, and 250000 is held to 100
  // seconds.
  if (auto v = number("fHold")) fHold = seconds_from_ms(*v);
  if (auto v = number("fRelease")) fRelease = seconds_from_ms(*v);
  if (auto v = number("fPause")) fPause = seconds_from_ms(*v);
  if (auto v = number("autoplay")) autoplay = *v != 0 ? 1 : 0;
  if (auto v = number("Bitrate")) Bitrate = *v;
  if (auto v = number("RecoverVelocity")) RecoverVelocity = *v;
  if (auto v = number("AutoTrim")) AutoTrim.store(*v);
  if (auto v = number("DisablePluginDelayCompensation")) DisablePluginDelayCompensation = *v;
  if (auto v = number("DisableASIODelayCompensation")) DisableASIODelayCompensation = *v;
  if (auto v = number("OfflineProcessing")) OfflineProcessing.store(*v);
  if (auto v = number("HardwareGainLevel")) HardwareGainLevel.store(float(*v) / 1000.0f);
  if (auto v = number("TrimTime")) TrimTime.store(float(*v) / 1000.0f);
  if (auto v = number("NormalizeMode")) NormalizeMode = *v;
  if (auto v = number("MonoExport")) MonoExport = *v;
  if (auto v = number("MonoExportRight")) MonoExportRight = *v;
  if (auto v = number("StreamingWait")) StreamingWait = *v;
  if (auto v = number("VST_blocksize")) VST_blocksize = block_size_setting(*v);
  if (auto v = number("RealTimeMode")) RealTimeMode = *v;
  if (auto v = number("UseManualStart")) UseManualStart = *v != 0 ? 1 : 0;
  if (auto v = number("UseManualStop")) UseManualStop = *v != 0 ? 1 : 0;
  if (auto v = number("asioselDriver")) asioselDriver = std::max(*v, 0);
  if (auto v = number("asioselIn")) asioselIn = std::max(*v, 0);
  if (auto v = number("asioselOut")) asioselOut = std::max(*v, 0);
  // Not raised to 0 like the device choices above, since -1 is this field's default and has to
  // survive a save and load.
  if (auto v = number("asiomidiout")) asiomidiout = *v;
  if (auto v = number("AutoClip")) AutoClip = std::max(*v, 0);
  for (int i = 0; i < 16; ++i) {
    const std::string key = "asiomidiChannels[" + std::to_string(i) + "]";
    if (auto v = number(key.c_str())) asiomidiChannels[i] = std::max(*v, 0);
  }
  // Stored in hundredths, unlike the thousandths used above: 250 becomes 2.5.
  if (auto v = number("midiLatency")) midiLatency = float(std::max(*v, 0)) / 100.0f;
  if (auto v = number("VST_samplerate")) VST_samplerate.store(float(std::clamp(*v, 0, 384000)));
}

void VSTCONVERTER::save_settings(PluginSettings& store) const {
  // Needs to stay a named local, so that it lives until the function returns and spans every write
  // below.
  const SettingsBatch batch(store);
  auto text = [&](const char* key, const std::string& value) {
    if (!value.empty()) store.write_line(key, value);
  };
  text("LastVstDir", LastVstDir);
  text("LastProgramBankDir", LastProgramBankDir);
  text("LastZonesDir", LastZonesDir);
  text("TempFolder", TempFolder);
  // The scale here must mirror load_settings: 0.5 is written as 500 and read back as 0.5.
  store.write_int("fHold", SF2::round_int(double(fHold) * 1000.0));
  store.write_int("fRelease", SF2::round_int(double(fRelease) * 1000.0));
  store.write_int("fPause", SF2::round_int(double(fPause) * 1000.0));
  store.write_int("autoplay", autoplay ? 1 : 0);
  store.write_int("Bitrate", Bitrate);
  store.write_int("RecoverVelocity", RecoverVelocity);
  store.write_int("AutoTrim", AutoTrim.load());
  store.write_int("DisablePluginDelayCompensation", DisablePluginDelayCompensation);
  store.write_int("DisableASIODelayCompensation", DisableASIODelayCompensation);
  store.write_int("OfflineProcessing", OfflineProcessing.load());
  const double gain = double(HardwareGainLevel.load()) * 1000.0;
  // The self-comparison is false only for NaN, which is stored as 0. The clamp comes before the
  // cast because converting a double outside the int32_t range is undefined; a gain of 3000000
  // would scale to 3000000000 and is stored as 2147483647.
  store.write_int("HardwareGainLevel", gain == gain ? int32_t(std::clamp(gain, -2147483647.0, 2147483647.0)) : 0);
  store.write_int("TrimTime", SF2::round_int(double(TrimTime.load()) * 1000.0));
  store.write_int("NormalizeMode", NormalizeMode);
  store.write_int("MonoExport", MonoExport);
  store.write_int("MonoExportRight", MonoExportRight);
  store.write_int("StreamingWait", StreamingWait);
  store.write_int("VST_blocksize", VST_blocksize);
  store.write_int("RealTimeMode", RealTimeMode);
  store.write_int("UseManualStart", UseManualStart ? 1 : 0);
  store.write_int("UseManualStop", UseManualStop ? 1 : 0);
  store.write_int("asioselDriver", asioselDriver);
  store.write_int("asioselIn", asioselIn);
  store.write_int("asioselOut", asioselOut);
  store.write_int("asiomidiout", asiomidiout);
  store.write_int("AutoClip", AutoClip);
  for (int i = 0; i < 16; ++i)
    store.write_int("asiomidiChannels[" + std::to_string(i) + "]", asiomidiChannels[i]);
  store.write_int("midiLatency", SF2::round_int(double(midiLatency) * 100.0));
  store.write_int("VST_samplerate", SF2::round_int(double(VST_samplerate.load())));
}

void VSTCONVERTER::save_settings_now() const {
  save_settings(plugin_settings());
  // save_settings only fills the store; the flush is the extra step that shutdown leaves to its
  // caller.
  plugin_settings().flush();
}

void VSTCONVERTER::shutdown() {
  if (shut_down_) return;
  // Set before the work starts, so a nested call, or the destructor after an explicit shutdown,
  // returns at once. Options changed after this point are no longer saved by the destructor.
  shut_down_ = true;
  save_settings(plugin_settings());
  // The device stops before the MIDI output closes and the engine detaches, because the driver's
  // thread uses both while it runs.
  asio_stop();
  close_midi_output();
  // Detaches only when an attachment is recorded, and clears the record so that the two stay in
  // step.
  if (engine_attached) {
    vrasioDetach();
    engine_attached = 0;
  }
  held_notes.clear();
}

int VSTCONVERTER::message(const std::string& text, const std::string& caption, int flags) {
  if (view) return view->message_box(text, caption, flags);
  return vrlp::message_box(text, caption, flags);
}

namespace {
// Kept outside the sampler so that asking whether it exists does not create it, which would load
// settings and touch the devices.
std::atomic<bool> converter_made{false};
}  // namespace

VSTCONVERTER& vst_converter() {
  static VSTCONVERTER converter;
  // Reached only once the constructor has finished, so vst_converter_made() still answers false
  // during construction. Later calls store the same value again, which changes nothing.
  converter_made.store(true);
  return converter;
}

bool vst_converter_made() { return converter_made.load(); }

}  // namespace vrlp
