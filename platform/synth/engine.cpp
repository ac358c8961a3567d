#include "platform/synth/engine.h"

#include <fluidsynth.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <mutex>

namespace vrlp::synth {

namespace {

// FluidSynth's messages are kept for the error texts instead of going to the
// terminal; only its panics are printed.
thread_local std::string t_last_message;

void keep_message(int level, const char* message, void*) {
  if (level == FLUID_PANIC) {
    std::fprintf(stderr, "fluidsynth: %s\n", message);
    return;
  }
  if (level == FLUID_ERR || level == FLUID_WARN) t_last_message = message ? message : "";
}

void install_log() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
      fluid_set_log_function(level, &keep_message, nullptr);
  });
}

}  // namespace

Engine::Engine(double rate, int polyphony, bool effects) : rate_(rate) {
  install_log();
  settings_ = new_fluid_settings();
  if (!settings_) return;
  fluid_settings_setnum(settings_, "synth.sample-rate", rate);
  fluid_settings_setint(settings_, "synth.polyphony", polyphony);
  fluid_settings_setint(settings_, "synth.reverb.active", effects ? 1 : 0);
  fluid_settings_setint(settings_, "synth.chorus.active", effects ? 1 : 0);
  // Bank select by controller 0 alone: the card's user bank 120 is selected that way.
  fluid_settings_setstr(settings_, "synth.midi-bank-select", "gs");
  synth_ = new_fluid_synth(settings_);
}

Engine::~Engine() {
  stop_output();
  if (synth_) delete_fluid_synth(synth_);
  if (settings_) delete_fluid_settings(settings_);
}

int Engine::load(const std::string& path, int bank_offset, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return -1;
  };
  if (!synth_) return fail("The synthesiser could not be created.");
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return fail("Not a file: " + path);
  t_last_message.clear();
  const int id = fluid_synth_sfload(synth_, path.c_str(), 0);
  if (id == FLUID_FAILED) return fail("Cannot load " + path + (t_last_message.empty() ? "" : ": " + t_last_message));
  fluid_synth_set_bank_offset(synth_, id, bank_offset);
  return id;
}

bool Engine::unload(int id) { return synth_ && fluid_synth_sfunload(synth_, id, 1) == FLUID_OK; }

bool Engine::has_preset(int id, int bank, int program) const {
  if (!synth_) return false;
  fluid_sfont_t* sf = fluid_synth_get_sfont_by_id(synth_, id);
  return sf && fluid_sfont_get_preset(sf, bank, program) != nullptr;
}

bool Engine::select(int channel, int id, int bank, int program) {
  return synth_ && fluid_synth_program_select(synth_, channel, id, bank, program) == FLUID_OK;
}

void Engine::reassign_programs() {
  if (synth_) fluid_synth_program_reset(synth_);
}

void Engine::short_message(uint32_t message) {
  if (!synth_) return;
  const int status = int(message & 0xFF);
  const int d1 = int((message >> 8) & 0x7F), d2 = int((message >> 16) & 0x7F);
  const int ch = status & 0x0F;
  switch (status & 0xF0) {
    case 0x80: fluid_synth_noteoff(synth_, ch, d1); break;
    case 0x90:
      if (d2 > 0) revive_output();
      fluid_synth_noteon(synth_, ch, d1, d2);
      break;
    case 0xA0: fluid_synth_key_pressure(synth_, ch, d1, d2); break;
    case 0xB0: fluid_synth_cc(synth_, ch, d1, d2); break;
    case 0xC0: fluid_synth_program_change(synth_, ch, d1); break;
    case 0xD0: fluid_synth_channel_pressure(synth_, ch, d1); break;
    case 0xE0: fluid_synth_pitch_bend(synth_, ch, d1 | (d2 << 7)); break;
    default:
      if (status == 0xFF) fluid_synth_system_reset(synth_);
      break;
  }
}

void Engine::all_sound_off() {
  if (synth_) fluid_synth_all_sounds_off(synth_, -1);
}

void Engine::render(float* out, uint32_t frames) {
  if (!synth_) {
    std::fill(out, out + size_t(frames) * 2, 0.0f);
    return;
  }
  fluid_synth_write_float(synth_, int(frames), out, 0, 2, out, 1, 2);
}

double Engine::cpu_load() const { return synth_ ? fluid_synth_get_cpu_load(synth_) : 0.0; }

int Engine::active_voices() {
  if (!synth_) return 0;
  {
    std::lock_guard<std::mutex> lock(output_mutex_);
    end_voices_of_lost_output();
  }
  return fluid_synth_get_active_voice_count(synth_);
}

void Engine::end_voices_of_lost_output() {
  if (!synth_ || !stream_ || !stream_->lost()) return;
  // No render runs once it is stopped; a voice turned off ends only as a
  // block is rendered, so one is rendered into nothing here.
  stream_->stop();
  fluid_synth_all_sounds_off(synth_, -1);
  std::array<float, 2 * 64> nothing{};
  fluid_synth_write_float(synth_, 64, nothing.data(), 0, 2, nothing.data(), 1, 2);
}

// A started stream on the device that plays this engine; null on failure,
// with the failure in e and the device's words in error.
std::unique_ptr<audio::OutputStream> Engine::open_output(const audio::OutputDevice& device, audio::StreamError& e,
                                                         std::string* error) {
  std::unique_ptr<audio::OutputStream> stream = device.make();
  audio::StreamConfig config;
  config.rate = uint32_t(rate_);
  config.format = audio::SampleFormat::Float32;
  e = stream->open(config, [this](void* out, uint32_t frames) { render(static_cast<float*>(out), frames); });
  if (e != audio::StreamError::None || !stream->start()) {
    if (error) *error = device.name + ": " + stream->error_detail();
    if (e == audio::StreamError::None) e = audio::StreamError::Driver;
    return nullptr;
  }
  return stream;
}

audio::StreamError Engine::start_output(const audio::OutputDevice& device, std::string* error) {
  stop_output();
  if (!device.make) return audio::StreamError::None;
  std::lock_guard<std::mutex> lock(output_mutex_);
  device_ = device;
  audio::StreamError e = audio::StreamError::None;
  stream_ = open_output(device, e, error);
  return e;
}

// A new stream on the device, put in place of the lost one only when it
// plays; while the server is away the lost one stays, to be tried again.
bool Engine::revive_output() {
  std::lock_guard<std::mutex> lock(output_mutex_);
  if (!stream_ || !stream_->lost() || !device_.make) return false;
  // What sounded when the output went stays silent when it is back.
  end_voices_of_lost_output();
  audio::StreamError e = audio::StreamError::None;
  std::unique_ptr<audio::OutputStream> stream = open_output(device_, e, nullptr);
  if (!stream) return false;
  stream_->close();
  stream_ = std::move(stream);
  return true;
}

bool Engine::output_running() const {
  std::lock_guard<std::mutex> lock(output_mutex_);
  return stream_ != nullptr;
}

bool Engine::output_lost() const {
  std::lock_guard<std::mutex> lock(output_mutex_);
  return stream_ && stream_->lost();
}

void Engine::stop_output() {
  std::lock_guard<std::mutex> lock(output_mutex_);
  if (!stream_) return;
  stream_->close();
  stream_.reset();
}

}  // namespace vrlp::synth
