// The main window's device lists: audio outputs, MIDI in and out, and the
// SoundFont card, filled from the device layers at start-up.
#include <algorithm>
#include <cctype>

#include "app/main_window/main_window.h"
#include "model/file_names.h"
#include "platform/audio/output_stream.h"
#include "platform/midi/midi.h"
#include "platform/synth/soundfont_card.h"

namespace {

std::string lower_case(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

std::vector<MidiDeviceEntry> midi_list(const std::vector<std::string>& names) {
  std::vector<MidiDeviceEntry> list;
  for (size_t i = 0; i < names.size() && i < 256; ++i) list.push_back({int32_t(i), 0, names[i]});
  return list;
}

}  // namespace

void TForm1::ListWaveOutDevices() {
  FWaveOutDevices.clear();
  const auto& devices = vrlp::audio::output_devices();
  for (size_t k = 0; k < devices.size() && k < 32; ++k) FWaveOutDevices.push_back({int32_t(k), devices[k].name});
}

void TForm1::ListMidiInDevices() {
  FMidiInDevices = midi_list(vrlp::midi::Devices::instance().input_names());
  if (FMidiInDevices.empty()) FMidiInDevice = -1;
}

void TForm1::ListMidiOutDevices() {
  vrlp::synth::sound_font_card();  // the card's synthesiser is one of the outputs
  FMidiOutDevices = midi_list(vrlp::midi::Devices::instance().output_names());
}

void TForm1::ListSoundFontDevices() {
  FSoundFontDevices.clear();
  vrlp::synth::SoundFontCard& card = vrlp::synth::sound_font_card();
  const uint32_t count = std::min<uint32_t>(card.device_count(), 16);
  for (uint32_t d = 0; d < count; ++d) {
    MidiDeviceEntry entry{int32_t(d), -1, ""};
    card.device_name(d, entry.name);
    // The MIDI output that plays the card carries its name; the last equal one wins.
    for (const MidiDeviceEntry& out : FMidiOutDevices)
      if (lower_case(out.name) == lower_case(entry.name)) entry.extra = out.id;
    FSoundFontDevices.push_back(entry);
  }
  if (!FSoundFontDevices.empty()) {
    FSynthDevice = 0;
    FSfCardAudition = 1;
  }
}

void TForm1::EnumerateDirectSoundDevices() {
  if (!FDSoundDevices.empty()) return;
  const auto& devices = OutputListOverride ? *OutputListOverride : vrlp::audio::output_devices();
  // At most 60 bytes of a name, cut between characters.
  for (size_t k = 0; k < devices.size() && k < 32; ++k) FDSoundDevices.push_back(vrlp::fit_name(devices[k].name, 60));
}
