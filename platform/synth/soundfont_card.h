// The SoundFont sound card: the six operations of a card's SoundFont manager
// (device count, device name, open, close, load a bank, clear a bank) over an
// in-process synth, and a MIDI output of the same name that plays it, listed
// among the MIDI outputs, as a card's synthesiser is. The manager reports
// version "4.0", the version the program asks of a card's manager.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/audio/output_stream.h"
#include "platform/synth/engine.h"

namespace vrlp::synth {

// Where a bank goes: the bank number and the file's size in bytes.
struct BankLocation {
  uint32_t bank = 120;
  uint32_t size = 0;
};

// Manager results; only 0 (success) has a meaning for the callers.
enum : uint32_t { SFMAN_OK = 0, SFMAN_BAD_DEVICE = 1, SFMAN_BAD_BANK = 2, SFMAN_LOAD_FAILED = 3 };

class SoundFontCard {
 public:
  static constexpr const char* kVersion = "4.0";
  static constexpr const char* kDeviceName = "SoundFont Synth (FluidSynth)";

  // Plays through `output` while its MIDI output is open; a device without a
  // stream maker keeps the card silent (offline rendering through engine()).
  explicit SoundFontCard(audio::OutputDevice output);
  ~SoundFontCard();
  SoundFontCard(const SoundFontCard&) = delete;
  SoundFontCard& operator=(const SoundFontCard&) = delete;

  std::string version() const { return kVersion; }
  uint32_t device_count() const { return engine_->ok() ? 1 : 0; }
  bool device_name(uint32_t device, std::string& name) const;
  uint32_t open(uint32_t device);
  uint32_t close(uint32_t device);
  // Loads the SoundFont at path so that its bank 0 is heard as where.bank
  // (0..127); a bank already there is replaced.
  uint32_t load_bank(uint32_t device, const BankLocation& where, const std::string& path);
  uint32_t clear_bank(uint32_t device, const BankLocation& where);
  const std::string& error_detail() const { return detail_; }
  // Whether a SoundFont is loaded at that bank number.
  bool bank_loaded(uint32_t bank) const { return banks_.count(bank) != 0; }

  Engine& engine() { return *engine_; }

 private:
  std::shared_ptr<Engine> engine_;
  audio::OutputDevice output_;
  std::map<uint32_t, int> banks_;  // bank number -> loaded file id
  std::string detail_;
};

// The program's card, playing through the default output device.
SoundFontCard& sound_font_card();

}  // namespace vrlp::synth
