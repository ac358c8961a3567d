/*
 * Runs a single synthesiser port on an Engine it owns and answers with DirectMusic result codes.
 * The calls build on one another: create_port makes the engine, load_collection puts a DLS file in
 * it, and download_instrument selects a preset of that file; send needs just the port. Closing the
 * port undoes all of this.
 */
#include "platform/synth/soft_synth.h"

#include <cmath>
#include <cstring>
#include <fstream>

namespace vrlp::synth {

namespace {

// The form type sits at byte 8, after "RIFF" and a four-byte size; testing it turns away SoundFont
// files, which are RIFF too and which the engine would load.
bool is_dls_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char head[12] = {};
  if (!in.read(head, sizeof head)) return false;
  return std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "DLS ", 4) == 0;
}

}  // namespace

SoftSynth::SoftSynth(audio::OutputDevice output) : output_(std::move(output)) {}

SoftSynth::~SoftSynth() { close_port(); }

bool SoftSynth::port_caps(uint32_t port, PortCaps& caps) const {
  if (port >= port_count()) return false;
  caps.description = kPortName;
  caps.flags = kPortSoftwareSynth | kPortDls | kPortDls2;
  return true;
}

uint32_t SoftSynth::create_port(uint32_t port, uint32_t voices, uint32_t rate) {
  detail_.clear();
  if (port >= port_count() || voices == 0 || rate == 0) return DMERR_FAIL;
  // Refused arguments leave the old port as it was; from here on it is gone, even if the new one
  // fails.
  close_port();
  // The audition's port is made without effects.
  auto engine = std::make_unique<Engine>(double(rate), int(voices), false);
  if (!engine->ok()) return DMERR_OUTOFMEMORY;
  // The engine is kept only once its output has started, so has_port() stays false after a
  // failure.
  if (engine->start_output(output_, &detail_) != audio::StreamError::None) return DMERR_FAIL;
  engine_ = std::move(engine);
  return DM_OK;
}

void SoftSynth::close_port() {
  unload();
  engine_.reset();
}

uint32_t SoftSynth::load_collection(const std::string& path) {
  detail_.clear();
  if (!engine_) return DMERR_POINTER;
  if (collection_ >= 0) return DMERR_COLLECTION_OPEN;
  if (!is_dls_file(path)) {
    detail_ = "Not a DLS collection: " + path;
    return DMERR_FAIL;
  }
  const int id = engine_->load(path, 0, &detail_);
  if (id < 0) return DMERR_FAIL;
  collection_ = id;
  return DM_OK;
}

uint32_t SoftSynth::download_instrument(uint32_t patch) {
  if (!engine_ || collection_ < 0) return DMERR_POINTER;
  const int program = int(patch & 0x7F);
  // Patch 0x00010203 gives bank 1 * 128 + 2 = 130, program 3. With the drum bit set the bank bits
  // are ignored and bank 128 is used.
  const int bank = (patch & 0x80000000u) ? 128 : int(((patch >> 16) & 0x7F) * 128 + ((patch >> 8) & 0x7F));
  if (!engine_->has_preset(collection_, bank, program)) return DMERR_NO_INSTRUMENT;
  // The downloaded instrument answers on every channel, as an instrument
  // downloaded to a port does.
  for (int ch = 0; ch < 16; ++ch) engine_->select(ch, collection_, bank, program);
  instrument_ = true;
  return DM_OK;
}

void SoftSynth::unload() {
  if (!engine_) return;
  // Sound is cut before the collection it comes from is removed.
  engine_->all_sound_off();
  if (collection_ >= 0) engine_->unload(collection_);
  collection_ = -1;
  instrument_ = false;
}

uint32_t SoftSynth::send(uint32_t message) {
  if (!engine_) return DMERR_POINTER;
  engine_->short_message(message);
  return DM_OK;
}

PortStats SoftSynth::statistics() const {
  PortStats s;
  if (!engine_) return s;
  // A load of 12.34 percent is reported as 1234.
  s.cpu_hundredths = uint32_t(std::lround(engine_->cpu_load() * 100.0));
  s.voices = uint32_t(engine_->active_voices());
  return s;
}

SoftSynth& soft_synth() {
  static SoftSynth synth(audio::default_output_device());
  return synth;
}

}  // namespace vrlp::synth
