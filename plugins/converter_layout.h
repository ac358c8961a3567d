// The converter window's fixed geometry, its knob scales and read-outs, and
// what its input handlers ask of the window and of the main window. The
// window itself (drawing, menus, dialogs) is Qt code in app/sampler; the
// handlers that edit the layout are VSTCONVERTER's (converter_input.cpp).
#pragma once
#include <cstdint>
#include <string>

namespace vrlp {

class VSTCONVERTER;

namespace conv {

// Client area, the offscreen image, and the keyboard picture: one octave in
// 119 pixels, seven white keys of 17 pixels, black keys in the upper 56.
constexpr int32_t kClientWidth = 828, kClientHeight = 566;
constexpr int32_t kImageWidth = kClientWidth + 50, kImageHeight = kClientHeight + 50;
constexpr int32_t kOctave = 119;
constexpr int32_t kKeyboardWidth = 10 * kOctave + 71 + 13;  // key 127 ends the picture
constexpr int32_t kKeyboardHeight = 90;
constexpr int32_t kBlackKeyHeight = 56;
constexpr int32_t kStripX = 6, kStripY = 385, kStripWidth = 816;
constexpr int32_t kGridTop = 129, kGridBottom = 384, kGridLeft = 7, kGridRight = 820;
constexpr int32_t kScrollY = 475, kScrollWidth = 813, kScrollHeight = 16;
constexpr int32_t kSizeBarTop = 498, kSizeBarBottom = 521;
constexpr int32_t kMeterX = 6, kMeterY = 530;

// Key k's column in the keyboard picture (and in the zone grid).
int32_t key_x(int32_t k);
int32_t key_width(int32_t k);
bool is_black_key(int32_t k);

// Knobs: Hold, Release, Pause or Tempo, Bank MSB, Bank LSB, Program, Gain.
enum Knob { kHold, kRelease, kPauseTempo, kBankMsb, kBankLsb, kProgram, kGain, kKnobs };
constexpr int32_t kKnobX[kKnobs] = {17, 71, 125, 197, 251, 305, 377};
constexpr int32_t kKnobY = 71, kKnobSize = 38;
// Image buttons, 60 x 15 each.
enum Button { k44100, k88200, k48000, k96000, k192000, k16Bit, k24Bit, k32Bit, kAudio, kMidiIn, kAutoplay, kButtons };
constexpr int32_t kButtonX[kButtons] = {470, 470, 540, 540, 540, 610, 610, 610, 680, 680, 680};
constexpr int32_t kButtonY[kButtons] = {64, 82, 64, 82, 100, 64, 82, 100, 64, 82, 100};
constexpr int32_t kButtonWidth = 60, kButtonHeight = 15;
// Top buttons: four, 79 wide, between y 6 and 39.
constexpr int32_t kTopButtonX[4] = {19, 111, 202, 292};

// A knob's value and its position (0 .. 1) on the knob's scale; the Pause
// knob uses the seconds scale, the Tempo knob the tempo scale.
enum class Scale { Seconds, Tempo, Gain, Midi };
double knob_position(Scale s, double value);
double knob_value(Scale s, double position);
Scale knob_scale(int32_t knob, bool hardware_mode);

// The knob's name and its value as the window shows them, in Polish when
// polish is set.
std::string knob_name(int32_t knob, bool hardware_mode, bool polish = false);
std::string knob_text(int32_t knob, bool hardware_mode, double value, bool polish = false);
// The caption of top button b (0 .. 3).
std::string top_button_caption(int32_t b, bool polish);

// The recording's size estimate in megabytes.
double estimate_megabytes(const VSTCONVERTER& vc);
// Pixels lit in a meter row for a level in dB (10 .. 777).
int32_t meter_pixels(double db);
// 20·log10(level), or -144 for a level of 0 or less.
double level_db(double level);
// The title line: the window title, or with the device running and its rate
// known, the driver, rate, buffer and load.
std::string title_line(const std::string& title, const std::string& driver, float rate, int32_t block, float load,
                       const std::string& suffix, bool polish = false);
// The start/stop prompt (empty when the run waits for neither key).
std::string prompt_text(const VSTCONVERTER& vc);

}  // namespace conv

// What the converter window's handlers ask of the window they run in and of
// the main window. The Qt window implements it; tests may fake it.
class ConverterShell {
 public:
  virtual ~ConverterShell() = default;
  enum Cursor { Arrow, HourGlass, SizeNS, SizeWE, Hand, Audition };
  virtual void set_cursor(Cursor) {}
  // Opens menu 1065, 1066 or 1100 at the client point.
  virtual void open_menu(int32_t menu, int32_t x, int32_t y) {}
  virtual void close_window() {}
  // The effects rack owned by the converter window.
  virtual bool rack_available() const { return false; }
  virtual bool rack_open() const { return false; }
  virtual void open_rack() {}
  virtual void close_rack() {}
  // The main window's MIDI input and its Preferences command (with the
  // MIDI-input field highlighted).
  virtual bool midi_in_open() const { return false; }
  virtual bool midi_in_chosen() const { return false; }
  virtual void open_midi_in() {}
  virtual void close_midi_in() {}
  virtual void preferences_for_midi_in() {}
  virtual void stop_main_playback() {}
  // The open or save dialog of layout files; false when cancelled.
  virtual bool choose_zones_file(bool save, const std::string& folder, std::string& path) { return false; }
  // The folder browser; false (target unchanged) when cancelled.
  virtual bool browse_folder(const std::string& title, std::string& target) { return false; }
  // The "VST Folders" dialog; then the plug-in menus are made again from
  // the folders (under the hourglass).
  virtual void show_vst_folders() {}
  virtual void rescan_plugins() {}
  // The "Sampling..." dialog with the two names; false unless "Start".
  virtual bool sampling_dialog(std::string& preset, std::string& sample) { return false; }
  // Runs the sampling run on the main window's bank; false when there is none to run.
  virtual bool run_sampling() { return false; }
  // The main window takes no input during a run.
  virtual void set_main_enabled(bool on) {}
  virtual void process_messages() {}
  // The millisecond clock.
  virtual uint32_t now_ms() const { return 0; }
};

}  // namespace vrlp
