/*
 * Lists an in-process synth as a MIDI output and keeps track of which SoundFont file is loaded at
 * each bank number. The constructor registers a factory under kDeviceName; when it runs, it starts
 * the engine's audio output and returns a port that passes messages to that engine. The bank
 * operations act on the same engine, so the port plays what they loaded. The destructor removes
 * the registration.
 */
#include "platform/synth/soundfont_card.h"

#include "platform/devices/events.h"
#include "platform/midi/midi.h"

namespace vrlp::synth {

namespace {

// The card's MIDI output: messages go straight into the synth, which is
// heard while the port is open.
class CardPort final : public midi::OutputPort {
 public:
  explicit CardPort(std::shared_ptr<Engine> engine) : engine_(std::move(engine)) {}
  ~CardPort() override {
    // The engine is shared and can outlive this port, so sounding notes are ended here before the
    // output stops.
    engine_->all_sound_off();
    engine_->stop_output();
  }
  bool send(const uint8_t* bytes, size_t size) override {
    engine_->short_message(midi::pack_short_message(bytes, size));
    return true;
  }

 private:
  std::shared_ptr<Engine> engine_;
};

}  // namespace

SoundFontCard::SoundFontCard(audio::OutputDevice output)
    : engine_(std::make_shared<Engine>()), output_(std::move(output)) {
  // The factory holds a weak reference: being listed does not keep the engine alive, and after the
  // card is gone lock() gives null and opening reports MMSYSERR_NODRIVER.
  std::weak_ptr<Engine> weak = engine_;
  audio::OutputDevice out = output_;
  midi::Devices::instance().add_local_output(
      {kDeviceName, [weak, out](uint32_t& code, std::string& detail) -> std::unique_ptr<midi::OutputPort> {
         std::shared_ptr<Engine> engine = weak.lock();
         if (!engine || !engine->ok()) {
           code = devices::MMSYSERR_NODRIVER;
           return nullptr;
         }
         if (engine->start_output(out, &detail) != audio::StreamError::None) {
           code = devices::MMSYSERR_ERROR;
           return nullptr;
         }
         code = devices::MMSYSERR_NOERROR;
         // The port takes shared ownership, so the engine lives at least as long as an open port.
         return std::make_unique<CardPort>(engine);
       }});
}

SoundFontCard::~SoundFontCard() { midi::Devices::instance().remove_local_output(kDeviceName); }

bool SoundFontCard::device_name(uint32_t device, std::string& name) const {
  if (device >= device_count()) return false;
  name = kDeviceName;
  return true;
}

uint32_t SoundFontCard::open(uint32_t device) { return device < device_count() ? SFMAN_OK : SFMAN_BAD_DEVICE; }

uint32_t SoundFontCard::close(uint32_t device) { return device < device_count() ? SFMAN_OK : SFMAN_BAD_DEVICE; }

uint32_t SoundFontCard::load_bank(uint32_t device, const BankLocation& where, const std::string& path) {
  detail_.clear();
  if (device >= device_count()) return SFMAN_BAD_DEVICE;
  if (where.bank > 127) return SFMAN_BAD_BANK;
  // The old bank goes before the new file is read, so after a failed load the bank is empty, with
  // no entry in banks_.
  clear_bank(device, where);
  const int id = engine_->load(path, int(where.bank), &detail_);
  if (id < 0) return SFMAN_LOAD_FAILED;
  banks_[where.bank] = id;
  // Channels that already chose this bank and program find the new sounds.
  engine_->reassign_programs();
  return SFMAN_OK;
}

uint32_t SoundFontCard::clear_bank(uint32_t device, const BankLocation& where) {
  if (device >= device_count()) return SFMAN_BAD_DEVICE;
  auto it = banks_.find(where.bank);
  // Clearing an empty bank succeeds, which lets load_bank call this unconditionally.
  if (it == banks_.end()) return SFMAN_OK;
  engine_->unload(it->second);
  banks_.erase(it);
  return SFMAN_OK;
}

SoundFontCard& sound_font_card() {
  static SoundFontCard card(audio::default_output_device());
  return card;
}

}  // namespace vrlp::synth
