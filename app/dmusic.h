// The DirectMusic audition: the selected preset written as a temporary DLS
// collection (bank 0, program 0) in the program's private temporary folder,
// loaded into the software synthesiser port and played by short messages;
// the port's load read-out and the velocity meter under the key map. The
// window's side (boxes, the progress panel, the read-out labels, the timer,
// the meter's painting) goes through IDMusicWindow.
#pragma once
#include <cstdint>
#include <string>

#include "app/audition/midi_routing.h"
#include "app/form_state.h"

class GIGA;
class SF2;

class TForm1State;

namespace vrlp::synth {
class SoftSynth;
}

class IDMusicWindow {
 public:
  virtual ~IDMusicWindow() = default;
  // A message box owned by the main window with the program's caption.
  virtual void message(const std::string& text, int flags) { (void)text, (void)flags; }
  virtual void show_loading_caption() {}
  // The progress panel with its bar from 0 to samples; progress(done) moves it.
  virtual void show_progress(int samples) { (void)samples; }
  virtual void progress(int done) { (void)done; }
  virtual void hide_progress() {}
  virtual void pump() {}
  virtual void load_timer(bool on) { (void)on; }
  // The CPU and polyphony read-outs; alert: the maroon colour.
  virtual void show_load(const std::string& cpu, bool cpu_alert, const std::string& voices, bool voices_alert) {
    (void)cpu, (void)cpu_alert, (void)voices, (void)voices_alert;
  }
  virtual void hide_load() {}
  virtual void paint_velocity_meter() {}
  virtual void repaint() {}
};

class DMUSIC {
 public:
  DMUSIC();
  ~DMUSIC();
  DMUSIC(const DMUSIC&) = delete;
  DMUSIC& operator=(const DMUSIC&) = delete;

  std::string dls_path;
  uint8_t dls_ready = 0;
  uint8_t busy = 0, release_pending = 0, loaded = 0;
  // A preset asked for while a load ran (the load handles window messages,
  // and a selection made meanwhile asks again): it is loaded after that one.
  int32_t next_preset = 0;
  vrlp::audition::VelocityMeter meter;
  uint8_t run_id[16] = {};
  uint8_t alt_key_pictures = 0;
  // Where the window's side goes (nothing when null), and whose state and
  // bank the audition writes from (nothing is written while either is null).
  IDMusicWindow* window = nullptr;
  TForm1State* form = nullptr;
  SF2* bank = nullptr;
  // The bank's memory of the damaged FLAC stream said last; none when null.
  std::string* flac_damage_said = nullptr;
  // The window's running ids of written DLS files; the audition's own when null.
  GIGA* ids = nullptr;
  // The port's synthesiser; the program's own when null (tests give theirs).
  vrlp::synth::SoftSynth* synth = nullptr;

  void load_instrument(int32_t preset);
  // One load, with no regard to a preset asked for meanwhile.
  void load_now(int32_t preset);
  void release();
  void send_midi(uint8_t status, uint8_t data1, uint8_t data2);
  void send_raw(uint8_t status, uint8_t data1, uint8_t data2);
  void all_sound_off();
  bool is_ready() const;
  void show_load();
  void paint_velocity_meter();

  bool init();
  void download_preset(int32_t preset);
  void shutdown();
  void report_error(uint32_t code, const std::string& step);
  // The error box's text for a result of the port.
  static std::string error_text(uint32_t code, const std::string& step);
  // The read-outs' texts and whether each is in the alert colour.
  struct Readout {
    std::string cpu, voices;
    bool cpu_alert = false, voices_alert = false;
  };
  static Readout readout(uint32_t cpu_hundredths, uint32_t voices, int language);

 private:
  vrlp::synth::SoftSynth& port();
};

extern DMUSIC dmusic;
