#include "app/play/dsound.h"

#include <cstdio>

namespace vrlp::play {

const char* const kDSoundErrorCaption = "DirectSound Initialization Error";

std::string dsound_error_text(uint32_t code) { return dsound_error_text(code, false); }

std::string dsound_error_caption(bool polish) {
  return polish ? "Błąd inicjalizacji DirectSound" : kDSoundErrorCaption;
}

std::string dsound_error_text(uint32_t code, bool polish) {
  const char* line = polish ? "Błąd DirectSound." : "DirectSound Error.";
  switch (code) {
    case 0x8878000A: line = polish ? "Wskazany sterownik nie jest aktywny." : "The specified driver is not active."; break;
    case 0x80070057:
      line = polish ? "Do funkcji przekazano nieprawidłowy parametr."
                    : "An invalid parameter was passed to the returning function.";
      break;
    case 0x80040110: line = polish ? "Obiekt nie obsługuje agregacji." : "The object does not support aggregation."; break;
    case 0x88780078:
      line = polish ? "Brak dostępnego sterownika dźwięku lub podany GUID nie jest identyfikatorem urządzenia DirectSound."
                    : "No sound driver is available for use, or the given GUID is not a valid DirectSound device ID.";
      break;
    case 0x8007000E:
      line = polish ? "Podsystem DirectSound nie mógł przydzielić pamięci potrzebnej do wykonania żądania."
                    : "The DirectSound subsystem could not allocate sufficient memory to complete the caller's request.";
      break;
    default: break;
  }
  char head[40];
  std::snprintf(head, sizeof head, polish ? "Kod błędu: 0x%08X\r\n" : "Return Code: 0x%08X\r\n", code);
  return head + std::string(line);
}

uint32_t DSOUND::open(const audio::OutputDevice* device, int device_index, uint32_t half_frames, int bits) {
  close();
  if (!device) return kDSoundNotChosen;
  const uint32_t r = buffer_.open(*device, half_frames, uint16_t(bits == 32 ? 32 : 16), 44100);
  if (r != audio::DS_OK) return r;
  device_index_ = device_index;
  rate_ = 44100.0f;
  return audio::DS_OK;
}

void DSOUND::close() {
  if (stop_pending_) delayed_stop();
  buffer_.close();
  device_index_ = -1;
}

void DSOUND::set_frequency(uint32_t rate) {
  if (!opened()) return;
  if (buffer_.set_frequency(rate) == audio::DS_OK) rate_ = float(rate);
}

void DSOUND::start(FillHalf fill) {
  if (!opened()) return;
  if (stop_pending_) {
    stop_pending_ = false;
    if (kill_stop_timer) kill_stop_timer();
  }
  // Still silent from the last stop (or not yet playing) while both halves fill.
  buffer_.stop_refill();
  buffer_.set_volume(-10000);
  fill(0);
  fill(1);
  buffer_.set_position(0);
  buffer_.start_refill(fill);
  buffer_.set_volume(0);
  buffer_.play();
}

void DSOUND::stop() {
  if (!opened()) return;
  buffer_.stop_refill();
  buffer_.set_volume(-10000);
  buffer_.zero();
  if (!stop_pending_) {
    stop_pending_ = true;
    if (start_stop_timer) start_stop_timer();
  }
}

void DSOUND::delayed_stop() {
  stop_pending_ = false;
  if (kill_stop_timer) kill_stop_timer();
  if (opened()) buffer_.stop();
}

}  // namespace vrlp::play
