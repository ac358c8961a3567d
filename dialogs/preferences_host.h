// What the preferences window needs of the program that opens it: the
// window's language and texts, the devices it offers, the playback and MIDI
// devices that follow a choice at once, and the option block kept with the
// bank. The main window implements it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "model/records.h"

class QWidget;
namespace vcl {
class TForm;
}

namespace vrlp::dialogs {

class PreferencesHost {
 public:
  virtual ~PreferencesHost() = default;

  // 1 Polish, any other value English.
  virtual int32_t preferences_language() const = 0;
  // A UI text by slot number in the current language.
  virtual std::string preferences_text(int slot) const = 0;

  // The devices on offer, in the order the lists show them. The synthesizer
  // ports come with the MIDI output that plays each (-1 none).
  virtual std::vector<std::string> synth_port_names() const = 0;
  virtual std::vector<int32_t> synth_port_midi_outs() const = 0;
  virtual std::vector<std::string> midi_out_names() const = 0;
  virtual std::vector<std::string> midi_in_names() const = 0;
  virtual std::vector<std::string> wave_out_names() const = 0;
  virtual std::vector<std::string> direct_sound_names() const = 0;

  // The looping-buffer output: whether it plays instead of the wave output,
  // which of its devices, and closing it so the next sound opens it afresh.
  virtual bool direct_sound_chosen() const = 0;
  virtual int32_t direct_sound_device() const = 0;
  virtual void set_direct_sound_selected(bool selected) = 0;
  virtual void set_direct_sound_device(int32_t device) = 0;
  virtual void close_direct_sound() = 0;
  // The buffer size in frames of the wave output or of the looping-buffer one.
  virtual int32_t& playback_buffer_frames(bool direct_sound) = 0;

  virtual void close_midi_in() = 0;
  virtual void open_midi_in() = 0;
  virtual void close_midi_out() = 0;
  // The MIDI input that open_midi_in opens; the program's option block keeps it too.
  virtual void set_midi_in_device(int32_t device) = 0;

  // The program's option block (the main window's).
  virtual SETTINGS& program_settings() = 0;
  // The main window's volume slider follows the preferences' one.
  virtual void show_volume(int32_t volume) = 0;
  // The export options back to their defaults.
  virtual void reset_export_options() = 0;
  // Places a window the preferences open centred over owner, inside the work area.
  virtual void center_form_over(const QWidget* owner, vcl::TForm* form) = 0;
};

}  // namespace vrlp::dialogs
