// The converter window's geometry and its input: the mouse edits the zone
// layout (root keys on the keyboard, layer boxes, boundary drags), auditions
// notes and turns the knobs; keys step through and audition layers; menu
// commands reach the layout, the devices, the recording options and layout
// files. All of it runs on the GUI thread; the window redraws after each event.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "model/bank_model.h"
#include "platform/host.h"
#include "plugins/asio_engine.h"
#include "plugins/converter_layout.h"
#include "plugins/sampler_plugin_host.h"
#include "plugins/vst_converter.h"

namespace vrlp {

namespace conv {

namespace {

// Left edge of each semitone within one octave, in pixels. Each entry plus its width in kWidth
// gives the next entry (71 + 9 = 80), and the last ends at 109 + 10 = 119. Change the two tables
// together, and the black key ranges in key_at with them.
constexpr int32_t kOffset[12] = {0, 11, 21, 31, 41, 51, 61, 71, 80, 90, 99, 109};
constexpr int32_t kWidth[12] = {11, 10, 10, 10, 10, 10, 10, 9, 10, 9, 10, 10};

// One corner of a knob's scale: the setting's value and the knob position, 0 to 1, at which it
// stands. A table must rise strictly in both columns, because to_position and to_value divide by
// the differences between neighbours.
struct Point {
  double value, position;
};
// Hold, release and pause times share this scale, which gives short times more of the travel: the
// first half of the turn covers 0 to 5 seconds, the second half 5 to 50.
constexpr Point kSeconds[] = {{0, 0}, {1, 0.25}, {5, 0.5}, {10, 0.75}, {50, 1}};
constexpr Point kTempo[] = {{0, 0}, {24, 0.25}, {120, 0.5}, {180, 0.75}, {300, 1}};
constexpr Point kGainPoints[] = {{-96, 0}, {0, 0.5}, {48, 1}};

// Finds the first corner at or above v and interpolates linearly from the one before. On the
// seconds scale 3 lies between 1 and 5, giving 0.25 + 2 * 0.25 / 4 = 0.375.
template <size_t N>
double to_position(const Point (&t)[N], double v) {
  // Written as a negated comparison so that NaN lands on the lowest position too, rather than
  // running through the loop to the highest.
  if (!(v > t[0].value)) return t[0].position;
  for (size_t i = 1; i < N; ++i)
    if (v <= t[i].value)
      return t[i - 1].position + (v - t[i - 1].value) * (t[i].position - t[i - 1].position) /
                                     (t[i].value - t[i - 1].value);
  return t[N - 1].position;
}

// The inverse of to_position over the same table, so a value inside the scale survives the round
// trip apart from rounding. On the gain scale 0.75 gives 0 + 0.25 * 48 / 0.5 = 24 dB.
template <size_t N>
double to_value(const Point (&t)[N], double p) {
  if (!(p > t[0].position)) return t[0].value;
  for (size_t i = 1; i < N; ++i)
    if (p <= t[i].position)
      return t[i - 1].value + (p - t[i - 1].position) * (t[i].value - t[i - 1].value) /
                                  (t[i].position - t[i - 1].position);
  return t[N - 1].value;
}

std::string format(const char* f, double v) {
  char text[64];
  std::snprintf(text, sizeof text, f, v);
  return text;
}

}  // namespace

// Left edge of key k on the whole unscrolled keyboard; keys outside 0 to 127 are taken as the
// nearest end. Key 61 gives five octaves plus 11 pixels.
int32_t key_x(int32_t k) {
  k = std::clamp(k, 0, 127);
  return kOctave * (k / 12) + kOffset[k % 12];
}

int32_t key_width(int32_t k) {
  k = std::clamp(k, 0, 127);
  // Key 127 is the last one and has no right neighbour to meet, so it is drawn 13 pixels wide
  // instead of the 9 its semitone has in the table.
  return k == 127 ? 13 : kWidth[k % 12];
}

bool is_black_key(int32_t k) {
  // The remainder of a negative number is negative in C++, so 12 is added before the second
  // remainder: -1 becomes 11 and counts as a white key.
  const int32_t s = ((k % 12) + 12) % 12;
  return s == 1 || s == 3 || s == 6 || s == 8 || s == 10;
}

// Turns a setting into a knob position from 0 to 1; values beyond the scale stop at its ends.
// sync_knobs uses it to place the knobs, and knob_value is its inverse for dragging.
double knob_position(Scale s, double v) {
  switch (s) {
    case Scale::Seconds: return to_position(kSeconds, v);
    case Scale::Tempo: return to_position(kTempo, v);
    case Scale::Gain: return to_position(kGainPoints, v);
    case Scale::Midi: return std::clamp(v / 127.0, 0.0, 1.0);
  }
  return 0;
}

double knob_value(Scale s, double p) {
  switch (s) {
    case Scale::Seconds: return to_value(kSeconds, p);
    case Scale::Tempo: return to_value(kTempo, p);
    case Scale::Gain: return to_value(kGainPoints, p);
    case Scale::Midi: return std::clamp(p, 0.0, 1.0) * 127.0;
  }
  return 0;
}

// The third knob serves two settings: a pause in seconds in hardware mode, a tempo otherwise.
// knob_name, knob_text, sync_knobs and the drag code make the same choice and must stay in step
// with this one.
Scale knob_scale(int32_t knob, bool hardware_mode) {
  switch (knob) {
    case kHold:
    case kRelease: return Scale::Seconds;
    case kPauseTempo: return hardware_mode ? Scale::Seconds : Scale::Tempo;
    case kGain: return Scale::Gain;
    default: return Scale::Midi;
  }
}

std::string knob_name(int32_t knob, bool hardware_mode, bool polish) {
  switch (knob) {
    case kHold: return polish ? "Trzymanie" : "Hold";
    case kRelease: return polish ? "Zanikanie" : "Release";
    case kPauseTempo: return hardware_mode ? (polish ? "Pauza" : "Pause") : "Tempo";
    case kBankMsb: return "Bank MSB";
    case kBankLsb: return "Bank LSB";
    case kProgram: return "Program";
    case kGain: return polish ? "Poziom" : "Gain";
  }
  return {};
}

std::string knob_text(int32_t knob, bool hardware_mode, double v, bool polish) {
  const std::string seconds = polish ? " s" : " sec";
  switch (knob) {
    case kHold: return format("%.2f", v) + seconds;
    case kRelease: return format("%.1f", v) + seconds;
    case kPauseTempo: return hardware_mode ? format("%.1f", v) + seconds : format("%.2f", v);
    case kBankMsb:
    case kBankLsb: return std::to_string(SF2::round_int(v));
    // Programs are stored from 0 but shown from 1, so a stored 0 reads "1". The bank numbers above
    // are shown as stored.
    case kProgram: return std::to_string(SF2::round_int(v) + 1);
    // Zero gets its own format because "%+.1f" would print it as "+0.0 dB".
    case kGain: return format(v == 0.0 ? "%.1f dB" : "%+.1f dB", v);
  }
  return {};
}

std::string top_button_caption(int32_t b, bool polish) {
  static const char* const kEnglish[4] = {"Sampler", "VST Rack", "Zones", "Close"};
  static const char* const kPolish[4] = {"Samplowanie", "Efekty VST", "Strefy", "Zamknij"};
  if (b < 0 || b > 3) return {};
  return polish ? kPolish[b] : kEnglish[b];
}

// Adds hold and release time over the layers of the used regions and converts that to stereo
// sample data at the chosen rate and bit depth. Ten layers of 3 seconds at 44100 Hz and 24 bits
// give 30 * 44100 * 2 * 3 bytes, about 7.6 megabytes.
double estimate_megabytes(const VSTCONVERTER& vc) {
  double seconds = 0;
  for (int32_t i = 0; i < std::min(vc.region_count, VSTCONVERTER::kRegions); ++i) {
    const auto& r = vc.regions[size_t(i)];
    if (!r.used) continue;
    for (int32_t j = 0; j < std::clamp(r.layer_count, 0, 128); ++j)
      seconds += double(r.layers[size_t(j)].hold_time) + double(r.layers[size_t(j)].release_time);
  }
  double samples = seconds * double(vc.VST_samplerate.load()) * 2.0;
  // Either mono setting halves the two channels counted above. The menu commands clear one setting
  // when they switch the other on, so choosing them there cannot halve the estimate twice.
  if (vc.MonoExport) samples *= 0.5;
  if (vc.MonoExportRight) samples *= 0.5;
  return samples * double(vc.Bitrate) / 8.0 / 1048576.0;
}

int32_t meter_pixels(double db) {
  // Eight pixels per decibel, with -96 dB at pixel 11. -6 dB gives 90 * 8 + 11 = 731; 0 dB would
  // give 779 and is held at 777. The negated test below sends NaN to the left end, so the
  // conversion to int is not reached with it.
  const double px = (db + 96.0) * 8.0 + 11.0;
  if (!(px > 10.0)) return 10;
  return px < 777.0 ? int32_t(px) : 777;
}

// Turns a linear level into decibels: 0.5 gives about -6.02. Zero and negative levels answer -144,
// the floor the meter uses, since the logarithm of zero would be minus infinity.
double level_db(double level) { return level > 0.0 ? 20.0 * std::log10(level) : -144.0; }

std::string title_line(const std::string& title, const std::string& driver, float rate, int32_t block, float load,
                       const std::string& suffix, bool polish) {
  // Without a sample rate there are no device figures to show, so the plain title is returned and
  // the suffix is left off as well.
  if (!(rate > 0)) return title;
  char text[512];
  std::snprintf(text, sizeof text, polish ? "%s  :  %s  :  %i Hz / %i próbek  :  CPU %.2f%%"
                                          : "%s  :  %s  :  %i Hz / %i samples  :  CPU %.2f%%",
                title.c_str(), driver.c_str(), int(rate), int(block), double(load));
  // snprintf cuts an overlong line to the buffer, while the suffix is appended afterwards and so
  // always appears whole.
  return text + suffix;
}

std::string prompt_text(const VSTCONVERTER& vc) {
  const bool polish = vc.language == 1;
  // The start prompt wins if both flags are set. An empty result means the run is not waiting for
  // a key.
  if (vc.waiting_for_start_key)
    return polish ? "Naciśnij [SPACJĘ] lub [ENTER] żeby rozpocząć nagrywanie próbki"
                  : "Press [SPACE] or [ENTER] key to Start";
  if (vc.waiting_for_stop_key)
    return polish ? "Naciśnij [SPACJĘ] lub [ENTER] żeby zakończyć nagrywanie próbki"
                  : "Press [SPACE] or [ENTER] key to Stop";
  return {};
}

}  // namespace conv

namespace {

// These bits arrive in the keys argument of the mouse handlers and have the values of MK_SHIFT and
// MK_CONTROL on Windows. The key codes below are likewise the Windows virtual key codes, which
// on_key expects.
constexpr uint32_t kShiftKey = 0x04, kControlKey = 0x08;
enum : uint32_t {
  VK_RETURN = 0x0D, VK_SPACE = 0x20, VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_LEFT = 0x25, VK_UP = 0x26,
  VK_RIGHT = 0x27, VK_DOWN = 0x28, VK_DELETE = 0x2E, VK_L = 0x4C,
};

// The grid gives each velocity two pixels, falling from 127 at its top: 20 pixels below kGridTop
// is 127 - 10 = 117. Points above or below the grid are held at 127 and 0.
int32_t grid_velocity(int32_t y) { return std::clamp(127 - (y - conv::kGridTop) / 2, 0, 127); }

// Velocity for a dragged layer boundary, counted upwards from y 385 at two pixels a step: y 285
// gives 100 / 2 = 50. The second branch rounds down for points below 385, and the clamp then turns
// those into 0.
int32_t boundary_velocity(int32_t y) {
  const int32_t d = 385 - y;
  return std::clamp(d >= 0 ? d / 2 : -((-d + 1) / 2), 0, 127);
}

// The four sides of the rectangle belong to it, so a point on an edge shared by two boxes is
// inside both and the caller's search order decides.
bool contains(const int32_t* r, int32_t x, int32_t y) { return x >= r[0] && x <= r[2] && y >= r[1] && y <= r[3]; }

// Halves away from zero, to steps of step.
double to_step(double v, double step) { return double(SF2::round_int(v / step)) * step; }

// Ends in a slash in the success and failure cases alike, as the folder setting does after a
// folder is picked by hand. If the system names no temporary folder the result is the root folder.
std::string system_temp_folder() {
  std::error_code ec;
  std::string path = std::filesystem::temp_directory_path(ec).string();
  if (ec) return "/";
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

}  // namespace

// Puts the window's input state at its starting values: no drag, no hover, no audition, geometry
// from the layout constants. The settings themselves are left alone; the two sync calls at the end
// derive button and knob states from them and must follow the loops, because the knob loop wipes
// the positions.
void VSTCONVERTER::init_window_state() {
  // Centres the visible strip on the keyboard: half of the part that does not fit lies on each
  // side.
  keyboard_scroll = (conv::kKeyboardWidth - conv::kStripWidth) / 2;
  pressed_button = 0;
  size_scale_gb = 5;
  audition = AUDITION{};
  marker_key = -1;
  // The marker velocity has no meaning while marker_key is -1. The pointed pair below works the
  // same way, and open_zone_menu tests pointed_key for it.
  marker_velocity = 0;
  pointed_key = -1;
  pointed_velocity = 0;
  keyboard_drag = scroll_drag = velocity_drag = velocity_drag_audition = key_edge_drag = rubber_band = 0;
  hover_boundary = hover_edge = hover_size_bar = 0;
  step_region = 0;
  step_velocity = 127;
  for (int32_t i = 0; i < conv::kKnobs; ++i) {
    knobs[i] = KNOB{};
    knobs[i].x = conv::kKnobX[i];
    knobs[i].y = conv::kKnobY;
    knobs[i].size = conv::kKnobSize;
  }
  for (int32_t i = 0; i < conv::kButtons; ++i) {
    buttons[i].x = conv::kButtonX[i];
    buttons[i].y = conv::kButtonY[i];
    buttons[i].width = conv::kButtonWidth;
    buttons[i].height = conv::kButtonHeight;
  }
  buttons[conv::kAudio].state = audio_button ? 1 : 0;
  sync_rate_buttons();
  sync_knobs();
}

// Recomputes the knob positions from the settings. Code that changes one of these settings other
// than by dragging calls this afterwards, otherwise the knob shows the old value and the next
// repaint misleads.
void VSTCONVERTER::sync_knobs() {
  const bool hw = hardware_mode.load() != 0;
  // Indexed by knob number, so the order here has to match the knob constants.
  const double values[conv::kKnobs] = {fHold, fRelease, hw ? double(fPause) : tempo, bank_msb, bank_lsb,
                                       program_number, HardwareGainLevel.load()};
  for (int32_t i = 0; i < conv::kKnobs; ++i)
    knobs[i].position = float(conv::knob_position(conv::knob_scale(i, hw), values[i]));
}

// Lights the buttons that match the stored rate and bit depth. A rate that is none of the five,
// such as one the device settled on by itself, leaves all five dark.
void VSTCONVERTER::sync_rate_buttons() {
  const int32_t rate = SF2::round_int(double(VST_samplerate.load()));
  // In button order, which is not ascending; kRates in on_left_down lists the same order.
  const int32_t rates[5] = {44100, 88200, 48000, 96000, 192000};
  for (int32_t i = 0; i < 5; ++i) buttons[i].state = rate == rates[i] ? 1 : 0;
  buttons[conv::k16Bit].state = Bitrate == 16;
  buttons[conv::k24Bit].state = Bitrate == 24;
  buttons[conv::k32Bit].state = Bitrate == 32;
}

// Finds the key under a window point, the reverse of key_x with the scroll taken into account.
// Below the black keys an octave splits into seven white keys of 17 pixels; higher up, the black
// key ranges take precedence. For 35 pixels into octave 5 that gives E (64) low down but D sharp
// (63) higher up.
int32_t VSTCONVERTER::key_at(int32_t x, int32_t y) const {
  const int32_t scroll = std::clamp(keyboard_scroll, 0, conv::kKeyboardWidth - conv::kStripWidth);
  const int32_t xs = x + scroll - conv::kStripX;
  // Rounds down for points left of the keyboard too, so the remainder r stays between 0 and
  // kOctave - 1 and cannot index kWhite with a negative number. The final clamp then brings such
  // keys to 0.
  const int32_t o = xs >= 0 ? xs / conv::kOctave : -((-xs + conv::kOctave - 1) / conv::kOctave);
  const int32_t r = xs - o * conv::kOctave;
  static constexpr int32_t kWhite[7] = {0, 2, 4, 5, 7, 9, 11};
  int32_t semitone = kWhite[std::min(r / 17, 6)];
  // A y above the strip also passes this test, so a point in the grid over the keyboard can
  // resolve to a black key as well as a white one.
  if (y - conv::kStripY < conv::kBlackKeyHeight) {
    if (r >= 11 && r <= 21) semitone = 1;
    else if (r >= 31 && r <= 41) semitone = 3;
    else if (r >= 61 && r <= 71) semitone = 6;
    else if (r >= 80 && r <= 90) semitone = 8;
    else if (r >= 99 && r <= 109) semitone = 10;
  }
  return std::clamp(12 * o + semitone, 0, 127);
}

// The further down a key is clicked, the louder it sounds. The factor 140 reaches past 127, so
// full velocity comes at about nine tenths of the key's depth instead of on its last pixel. Black
// keys use their own, shorter height.
int32_t VSTCONVERTER::click_velocity(int32_t x, int32_t y) const {
  const int32_t depth = y - conv::kStripY;
  const int32_t v = conv::is_black_key(key_at(x, y)) ? depth * 140 / conv::kBlackKeyHeight
                                                     : depth * 140 / conv::kKeyboardHeight;
  return std::clamp(v, 0, 127);
}

// --- notes

void VSTCONVERTER::all_notes_off() {
  // The list can still hold timed notes that release_timed_notes has already ended; they get a
  // second note-off here, and clearing the list is what finally drops them.
  for (int32_t i = 0; i < held_notes.count; ++i) send_midi(0x80, held_notes.array[i].a, held_notes.array[i].b);
  held_notes.clear();
}

void VSTCONVERTER::send_bank_program() {
  // Bank select, controllers 0 and 32, has to precede the program change: under the MIDI standard
  // a bank takes effect with the next program change.
  send_midi(0xB0, 0, SF2::round_int(bank_msb));
  send_midi(0xB0, 32, SF2::round_int(bank_lsb));
  send_midi(0xC0, SF2::round_int(program_number), 0);
}

void VSTCONVERTER::send_full_volume() {
  // Controller 7 is channel volume and controller 11 is expression; the two scale the sound
  // together, so both go to their maximum.
  send_midi(0xB0, 7, 127);
  send_midi(0xB0, 11, 127);
}

// Plays one note for the user, ending whatever sounded before. A timed note is released by
// release_timed_notes after a second; an untimed one lasts until all_notes_off, usually when the
// mouse button comes up. The peak hold values restart so that the meter shows this note alone, and
// the marker moves to the note.
void VSTCONVERTER::audition_note(int32_t key, int32_t velocity, bool timed) {
  peak_meter().hold_left_db.store(-144.0f);
  peak_meter().hold_right_db.store(-144.0f);
  all_notes_off();
  send_midi(0x90, key, velocity);
  uint32_t now = shell ? shell->now_ms() : 0;
  if (timed && now == 0) now = 1;  // 0 would mean "held"
  held_notes.push(key, velocity, timed ? int32_t(now) : 0);
  marker_key = key;
  marker_velocity = velocity;
}

void VSTCONVERTER::release_timed_notes(uint32_t now_ms) {
  for (int32_t i = 0; i < held_notes.count; ++i) {
    auto& n = held_notes.array[i];
    // The unsigned subtraction stays right when the millisecond clock wraps: a start at 0xFFFFFF00
    // and a present time of 0x300 differ by 0x400, or 1024 ms, so the note ends.
    if (n.c != 0 && now_ms - uint32_t(n.c) > 1000) {
      send_midi(0x80, n.a, 0);
      // Zero marks the entry as no longer timed, which keeps the next call from sending the
      // note-off again.
      n.c = 0;
    }
  }
}

// Folds the current levels into two sets of decibel peaks. The hold values restart with each
// auditioned note, while the maxima are left alone there. With the engine stopped the levels drop
// to zero and the peaks stay as they are.
void VSTCONVERTER::update_meter_peaks() {
  PEAKMETER& m = peak_meter();
  if (!engine_running) {
    m.level_left.store(0);
    m.level_right.store(0);
    return;
  }
  const float l = float(conv::level_db(m.level_left.load()));
  const float r = float(conv::level_db(m.level_right.load()));
  if (l > m.max_left_db.load()) m.max_left_db.store(l);
  if (r > m.max_right_db.load()) m.max_right_db.store(r);
  if (l > m.hold_left_db.load()) m.hold_left_db.store(l);
  if (r > m.hold_right_db.load()) m.hold_right_db.store(r);
}

// Reopens the audio device at a new rate. The rate is stored between the stop and the start so
// that the start already finds it, and the channel lists are rebuilt before the channels are
// chosen again. force skips the equality test for callers that have stored the rate themselves.
void VSTCONVERTER::change_samplerate(double rate, bool force) {
  if (!force && float(rate) == VST_samplerate.load()) return;
  asio_stop();
  VST_samplerate.store(float(rate));
  asio_start();
  list_asio_channels();
  if (view) view->device_menus_changed();
  use_asio_channels();
  float device = 0;
  // The device may settle on a different rate. Then its rate becomes the setting, so the callback
  // below reports what is really in use. Comparing whole hertz ignores tiny fractional
  // differences.
  if (engine_running && engine_attached && vrasioGetSampleRate(&device) && device > 0 &&
      SF2::round_int(device) != SF2::round_int(VST_samplerate.load()))
    VST_samplerate.store(device);
  if (samplerate_changed) samplerate_changed(double(VST_samplerate.load()));
}

// --- mouse

void VSTCONVERTER::on_left_down(uint32_t keys, int32_t x, int32_t y) {
  // The meter: a click resets it.
  if (x > 10 && x < 818 && y > 530 && y < 560) {
    // The meter is handled ahead of the sampling test, so it can be reset during a run as well.
    peak_meter().reset();
    peak_meter().level_left.store(-144.0f);
    peak_meter().level_right.store(-144.0f);
    return;
  }
  // During a run only the run panel reacts. Its buttons just set request flags, and the return
  // keeps the click from reaching the layout being sampled.
  if (sampling_active) {
    auto inside = [x, y](const RUN_BUTTON& b) {
      return b.visible && x >= b.x && x < b.x + b.width && y >= b.y && y < b.y + b.height;
    };
    if (!abort_requested.load()) {
      if (inside(run_buttons[RUN_CANCEL])) {
        // Clearing the pause before setting the abort means the two are not seen set together.
        // Once abort is set, the test above also ignores Pause, so a pause cannot come back.
        pause_requested.store(0);
        abort_requested.store(1);
      } else if (inside(run_buttons[RUN_PAUSE])) {
        pause_requested.store(pause_requested.load() ? 0 : 1);
      }
    }
    // Repeat and Next are switches: a second click withdraws a request that has not been taken up
    // yet.
    if (inside(run_buttons[RUN_REPEAT])) repeat_requested.store(repeat_requested.load() ? 0 : 1);
    if (inside(run_buttons[RUN_NEXT])) next_requested.store(next_requested.load() ? 0 : 1);
    return;
  }
  if (!engine_running) {
    if (shell) shell->stop_main_playback();
    asio_start();
  }
  // A left click while the right button is auditioning ends that note before anything else is
  // handled.
  if (audition.active) all_notes_off();
  audition.active = 0;
  // Starts from no drag at all, so a drag whose button release was missed cannot run on alongside
  // the new one.
  keyboard_drag = scroll_drag = velocity_drag = velocity_drag_audition = key_edge_drag = rubber_band = 0;
  for (auto& k : knobs) k.drag = 0;
  rubber_x0 = rubber_x1 = x;
  rubber_y0 = rubber_y1 = y;
  // Remembers the point for the split commands before any branch below can return.
  point_at_grid(x, y);

  // The hover flags tested here and below come from the last on_mouse_move, so the click acts on
  // what the cursor shape announced. They are tested before the boxes because the grab zones of
  // edges overlap the boxes.
  if (hover_size_bar) {
    size_scale_gb = size_scale_gb == 1 ? 2 : size_scale_gb == 2 ? 5 : size_scale_gb == 5 ? 10 : size_scale_gb == 10 ? 20 : 1;
    return;
  }
  for (int32_t i = 0; i < conv::kButtons; ++i) {
    IMAGE_BUTTON& b = buttons[i];
    if (!(x > b.x && x < b.x + b.width && y > b.y && y < b.y + b.height)) continue;
    // The button numbers are grouped: the five rates first, then the three bit depths, each group
    // acting as radio buttons. The comparisons below and the index into kRates rely on that order.
    if (i <= conv::k192000) {
      static constexpr double kRates[5] = {44100, 88200, 48000, 96000, 192000};
      for (int32_t r = 0; r <= conv::k192000; ++r) buttons[r].state = 0;
      b.state = 1;
      change_samplerate(kRates[i]);
    } else if (i <= conv::k32Bit) {
      for (int32_t r = conv::k16Bit; r <= conv::k32Bit; ++r) buttons[r].state = 0;
      b.state = 1;
      Bitrate = i == conv::k16Bit ? 16 : i == conv::k24Bit ? 24 : 32;
    } else if (i == conv::kAudio) {
      b.state = b.state ? 0 : 1;
      audio_button = uint8_t(b.state);
      if (b.state) {
        if (shell) shell->stop_main_playback();
        asio_start();
      } else {
        asio_stop();
      }
    } else if (i == conv::kMidiIn) {
      if (shell) {
        if (shell->midi_in_open()) {
          shell->close_midi_in();
        } else {
          // With no input chosen yet the user is asked first. The open may still fail, so the
          // button takes its state from the shell afterwards instead of being flipped.
          if (!shell->midi_in_chosen()) shell->preferences_for_midi_in();
          shell->open_midi_in();
        }
        b.state = shell->midi_in_open() ? 1 : 0;
      }
    } else {
      autoplay = autoplay ? 0 : 1;
    }
    return;
  }
  // Begins dragging the top of the selected layers from the velocity stored by the hover test.
  // Keeping the start value makes on_mouse_move act only when the velocity changes. With autoplay
  // on, the boundary is also heard, and velocity_drag_audition has later moves retrigger it.
  if (hover_boundary) {
    const int32_t k = key_at(x, y);
    grab_velocity_edge(k, hover_boundary_velocity);
    velocity_drag = 1;
    velocity_drag_key = k;
    velocity_drag_value = hover_boundary_velocity;
    if (autoplay) {
      audition_note(k, hover_boundary_velocity, false);
      velocity_drag_audition = 1;
    }
    return;
  }
  if (hover_edge) {
    start_key_edge_drag(hover_edge_region, hover_edge_right != 0);
    key_edge_drag = 1;
    key_edge_last_key = key_at(x, y);
    return;
  }
  for (int32_t i = 0; i < region_count; ++i) {
    REGIONDATA& r = regions[size_t(i)];
    for (int32_t j = 0; j < std::clamp(r.layer_count, 0, 128); ++j) {
      VELDATA& l = r.layers[size_t(j)];
      // A click on a box flips its selection and shows its times on the knobs without applying
      // them to other layers. It also starts a rubber band, which spreads the box's new state to
      // the boxes it touches: starting on an unselected box selects, starting on a selected one
      // deselects.
      if (!contains(l.grid_rect, x, y)) continue;
      l.selected = l.selected ? 0 : 1;
      fRelease = l.release_time;
      fHold = l.hold_time;
      sync_knobs();
      marker_key = r.key_high;
      marker_velocity = l.play_velocity;
      rubber_band = 1;
      return;
    }
  }
  if (y < conv::kGridTop || y > 383) {
    if (y > 5 && y < 40) {
      for (int32_t b = 0; b < 4; ++b) {
        if (x < conv::kTopButtonX[b] || x >= conv::kTopButtonX[b] + 79) continue;
        pressed_button = b;
        // Redraws now so that the button looks pressed before the menu or window it opens takes
        // over.
        if (view) view->redraw();
        if (b == 0) {
          (void)update_menu_checks();
          if (shell) shell->open_menu(hardware_mode.load() ? 1066 : 1065, 15, 40);
        } else if (b == 1) {
          if (shell && shell->rack_open()) shell->close_rack();
          else if (shell) shell->open_rack();
        } else if (b == 2) {
          open_zone_menu();
          pressed_button = 0;
        } else {
          pressed_button = 0;
          on_command(1027);
        }
        return;
      }
    }
    if (x > conv::kStripX && x < conv::kStripX + conv::kStripWidth && y > conv::kStripY &&
        y < conv::kStripY + conv::kKeyboardHeight) {
      const int32_t k = key_at(x, y);
      toggle_root_key(k);
      keyboard_drag = 1;
      keyboard_last_key = k;
      return;
    }
    if (x > 6 && x < 822 && y > conv::kScrollY && y < conv::kScrollY + conv::kScrollHeight) {
      scroll_drag = 1;
      // Each end of the bar holds an arrow. An arrow only acts in on_left_up; 0 means the thumb is
      // being dragged, measured from the two start values stored below.
      scroll_arrow = x < 22 ? 1 : x > 806 ? 2 : 0;
      scroll_x0 = x;
      scroll_s0 = keyboard_scroll;
      return;
    }
    for (int32_t i = 0; i < conv::kKnobs; ++i) {
      KNOB& k = knobs[i];
      if (!(x > k.x && x < k.x + k.size && y > k.y && y < k.y + k.size)) continue;
      // Control and a click return a knob to its default. Hold and release also go through their
      // apply calls, so the change reaches the layers as it does in a drag.
      if (keys & kControlKey) {
        switch (i) {
          case conv::kHold: fHold = 1.0f; apply_hold_time(); break;
          case conv::kRelease: fRelease = 1.0f; apply_release_time(); break;
          case conv::kBankMsb: bank_msb = 0; break;
          case conv::kBankLsb: bank_lsb = 0; break;
          case conv::kProgram: program_number = 0; break;
          case conv::kPauseTempo:
            fPause = 0.5f;
            if (!hardware_mode.load()) tempo = 120.0;
            break;
          case conv::kGain: HardwareGainLevel.store(0.0f); break;
        }
        sync_knobs();
      } else {
        // The drag works from k.position, which must first agree with the setting in case that was
        // changed elsewhere.
        sync_knobs();
        k.drag = 1;
        k.last_y = float(y);
      }
      return;
    }
    return;
  }
  // Reached only by a click in the grid that hit no box, edge or boundary.
  select_all_layers(false);
}

void VSTCONVERTER::on_mouse_move(uint32_t keys, int32_t x, int32_t y) {
  if (sampling_active) {
    bool over = false;
    for (const RUN_BUTTON& b : run_buttons)
      over = over || (b.visible && x >= b.x && x < b.x + b.width && y >= b.y && y < b.y + b.height);
    if (shell) shell->set_cursor(over ? ConverterShell::Arrow : ConverterShell::HourGlass);
    return;
  }
  bool dragging = false;
  if (rubber_band) {
    dragging = true;
    rubber_x1 = x;
    // Keeps the band inside the grid's height however far the pointer strays.
    rubber_y1 = std::clamp(y, 128, 385);
    // The state to spread is that of the box under the starting point, which the click has just
    // flipped.
    uint8_t s = 0;
    for (int32_t i = 0; i < region_count; ++i)
      for (int32_t j = 0; j < std::clamp(regions[size_t(i)].layer_count, 0, 128); ++j)
        if (contains(regions[size_t(i)].layers[size_t(j)].grid_rect, rubber_x0, rubber_y0))
          s = regions[size_t(i)].layers[size_t(j)].selected;
    const int32_t l = std::min(rubber_x0, rubber_x1), r = std::max(rubber_x0, rubber_x1);
    const int32_t t = std::min(rubber_y0, rubber_y1), b = std::max(rubber_y0, rubber_y1);
    for (int32_t i = 0; i < region_count; ++i)
      for (int32_t j = 0; j < std::clamp(regions[size_t(i)].layer_count, 0, 128); ++j) {
        VELDATA& v = regions[size_t(i)].layers[size_t(j)];
        // Boxes that merely touch the band's border are left out. A box keeps the state it was
        // given even if the band shrinks away from it again.
        if (v.grid_rect[0] < r && v.grid_rect[2] > l && v.grid_rect[1] < b && v.grid_rect[3] > t) v.selected = s;
      }
  }
  if (audition.active) {
    dragging = true;
    int32_t key = audition.key, vel = audition.velocity;
    // An audition begun in the grid (mode 2) keeps its key and follows the height as velocity; one
    // begun on the keyboard keeps its velocity and follows the key. The note is struck again only
    // when one of them changes.
    if (audition.mode == 2) vel = grid_velocity(y);
    else key = key_at(x, y);
    if (key != audition.key || vel != audition.velocity) {
      audition.key = key;
      audition.velocity = vel;
      audition_note(key, vel, false);
    }
  }
  if (velocity_drag) {
    dragging = true;
    const int32_t w = boundary_velocity(y);
    if (w != velocity_drag_value) {
      velocity_drag_value = w;
      // Moves the edges while the button is down; on_left_up completes the drag with
      // rebuild_layers.
      move_velocity_edges(w);
      if (velocity_drag_audition) audition_note(velocity_drag_key, w, false);
    }
  }
  if (key_edge_drag) {
    dragging = true;
    const int32_t k = key_at(x, y);
    if (k != key_edge_last_key) {
      key_edge_last_key = k;
      drag_key_edge(k);
    }
  }
  if (dragging) return;

  if (keyboard_drag) {
    const int32_t k = key_at(x, y);
    if (k != keyboard_last_key) {
      const bool blacks = y - conv::kStripY < 57;
      // A fast move can jump over keys, so the ones between the last key and this one are toggled
      // too, leaving out the last key, which has had its turn. From 60 to 64 that is 61 to 64.
      const int32_t from = k > keyboard_last_key ? keyboard_last_key + 1 : k;
      const int32_t to = k > keyboard_last_key ? k : keyboard_last_key - 1;
      for (int32_t key = from; key <= to; ++key)
        if (blacks || !conv::is_black_key(key)) toggle_root_key(key);
      keyboard_last_key = k;
    }
    return;
  }
  if (scroll_drag) {
    if (scroll_arrow == 0) {
      const int32_t w = conv::kKeyboardWidth;
      // The bar is 809 pixels long and stands for the whole keyboard. The old scroll becomes a
      // thumb position, the mouse travel is added, and the sum is scaled back to keyboard pixels.
      const int32_t s = (x + 809 * scroll_s0 / w - scroll_x0) * w / 809;
      keyboard_scroll = std::clamp(s, 0, w - conv::kStripWidth);
    }
    return;
  }
  const bool hw = hardware_mode.load() != 0;
  bool knob_drag = false;
  for (int32_t i = 0; i < conv::kKnobs; ++i) {
    KNOB& k = knobs[i];
    if (!k.drag) continue;
    knob_drag = true;
    const bool fine = (keys & kShiftKey) != 0;
    // 480 pixels upwards make a full turn, 4800 with Shift. From 0.5, moving up 48 pixels gives
    // 0.6, which on the seconds scale is 5 + 0.1 * 5 / 0.25 = 7 seconds.
    const float p = std::clamp(k.position + (k.last_y - float(y)) / (fine ? 4800.0f : 480.0f), 0.0f, 1.0f);
    // At a stop neither the position nor last_y changes, so the pointer has to come back to where
    // the stop was reached before the knob turns again.
    if (p == k.position) continue;
    // The unrounded position is kept and only the setting is rounded below. Rounding here would
    // swallow slow movements smaller than one step.
    k.position = p;
    k.last_y = float(y);
    const double v = conv::knob_value(conv::knob_scale(i, hw), p);
    switch (i) {
      case conv::kHold:
        fHold = float(to_step(v, fine ? 0.01 : 0.1));
        apply_hold_time();
        break;
      case conv::kRelease:
        fRelease = float(to_step(v, 0.1));
        apply_release_time();
        break;
      case conv::kPauseTempo:
        if (hw) fPause = float(to_step(v, 0.1));
        else tempo = to_step(v, 0.1);
        break;
      // Bank and program keep their fractions and are rounded when shown or sent. Nothing goes out
      // during the drag; on_left_up sends them once.
      case conv::kBankMsb: bank_msb = float(v); break;
      case conv::kBankLsb: bank_lsb = float(v); break;
      case conv::kProgram: program_number = float(v); break;
      case conv::kGain: HardwareGainLevel.store(float(to_step(v, fine ? 0.1 : 1.0))); break;
    }
  }
  if (knob_drag) return;

  // Hover: a selected box's top edge, its left or right edge, the size bar.
  hover_boundary = hover_edge = hover_size_bar = 0;
  for (int32_t i = 0; i < region_count && !hover_boundary; ++i)
    for (int32_t j = 0; j < std::clamp(regions[size_t(i)].layer_count, 0, 128); ++j) {
      const VELDATA& v = regions[size_t(i)].layers[size_t(j)];
      // Only selected boxes can be grabbed, within 3 pixels above or below the top edge.
      if (v.selected && x >= v.grid_rect[0] && x <= v.grid_rect[2] && std::abs(y - v.grid_rect[1]) <= 3) {
        hover_boundary = 1;
        hover_boundary_velocity = v.vel_high;
        break;
      }
    }
  if (hover_boundary) {
    if (shell) shell->set_cursor(ConverterShell::SizeNS);
    return;
  }
  if (y >= conv::kGridTop && y <= conv::kGridBottom) {
    for (int32_t i = 0; i < region_count && !hover_edge; ++i)
      for (int32_t j = 0; j < std::clamp(regions[size_t(i)].layer_count, 0, 128); ++j) {
        const VELDATA& v = regions[size_t(i)].layers[size_t(j)];
        if (!v.selected) continue;
        // The left edge is tested first, so on a box too narrow for two grab zones it wins.
        if (x >= v.grid_rect[0] && x <= v.grid_rect[0] + 3) {
          hover_edge = 1;
          hover_edge_right = 0;
        } else if (x >= v.grid_rect[2] - 3 && x <= v.grid_rect[2]) {
          hover_edge = 1;
          hover_edge_right = 1;
        }
        if (hover_edge) {
          hover_edge_region = i;
          break;
        }
      }
  }
  if (hover_edge) {
    if (shell) shell->set_cursor(ConverterShell::SizeWE);
    return;
  }
  if (x > 6 && x < 820 && y > 499 && y < 522) {
    hover_size_bar = 1;
    if (shell) shell->set_cursor(ConverterShell::Hand);
  }
}

void VSTCONVERTER::on_left_up(uint32_t, int32_t, int32_t) {
  if (sampling_active) return;
  // Must come before the flags are cleared below, as velocity_drag is what tells that a boundary
  // was moved.
  if (velocity_drag) rebuild_layers();
  if (velocity_drag_audition) all_notes_off();
  // An arrow scrolls by one octave per click, limited to the ends of the keyboard.
  if (scroll_drag && scroll_arrow == 1) keyboard_scroll = std::max(keyboard_scroll - conv::kOctave, 0);
  if (scroll_drag && scroll_arrow == 2)
    keyboard_scroll = std::min(keyboard_scroll + conv::kOctave, conv::kKeyboardWidth - 812);
  if (audition.active) {
    all_notes_off();
    audition.active = 0;
    if (shell) shell->set_cursor(ConverterShell::Arrow);
  }
  // Sends the bank and program reached by the drag, then restores full volume. The drag flags
  // tested here are cleared further down.
  if (knobs[conv::kBankMsb].drag || knobs[conv::kBankLsb].drag || knobs[conv::kProgram].drag) {
    send_bank_program();
    send_full_volume();
  }
  keyboard_drag = scroll_drag = velocity_drag = velocity_drag_audition = key_edge_drag = rubber_band = 0;
  scroll_arrow = 0;
  drag_region = -1;
  for (auto& k : knobs) k.drag = 0;
}

void VSTCONVERTER::on_right_down(uint32_t, int32_t x, int32_t y) {
  if (sampling_active) return;
  if (x > 6 && x < 822 && y >= 125 && y <= 387) {
    point_at_grid(x, y);
    // The key is fixed by the click and the height gives the velocity; on_mouse_move then follows
    // the height alone.
    audition = AUDITION{1, key_at(x, y), grid_velocity(y), 2};
    audition_note(audition.key, audition.velocity, false);
    if (shell) shell->set_cursor(ConverterShell::Audition);
  } else if (hover_size_bar) {
    // Steps through the same scales as the left button, in the opposite direction.
    size_scale_gb = size_scale_gb == 20 ? 10 : size_scale_gb == 10 ? 5 : size_scale_gb == 5 ? 2 : size_scale_gb == 2 ? 1 : 20;
  } else if (x > conv::kStripX && x < conv::kStripX + conv::kStripWidth && y > conv::kStripY &&
             y < conv::kStripY + conv::kKeyboardHeight) {
    audition = AUDITION{1, key_at(x, y), click_velocity(x, y), 1};
    audition_note(audition.key, audition.velocity, false);
  }
}

void VSTCONVERTER::on_right_up(uint32_t, int32_t, int32_t) {
  if (sampling_active) return;
  if (audition.active) {
    all_notes_off();
    audition.active = 0;
    if (shell) shell->set_cursor(ConverterShell::Arrow);
  }
}

// --- keys

void VSTCONVERTER::on_key(uint32_t vk) {
  if (sampling_active) return;
  // The first selected layer: (region, layer) or (-1, -1).
  auto first_selected = [this](int32_t& ri, int32_t& li) {
    // The caller's two variables serve as the loop counters, so on success they already hold the
    // position found.
    for (ri = 0; ri < region_count; ++ri)
      for (li = 0; li < std::clamp(regions[size_t(ri)].layer_count, 0, 128); ++li)
        if (regions[size_t(ri)].layers[size_t(li)].selected) return true;
    ri = li = -1;
    return false;
  };
  switch (vk) {
    case VK_DELETE: on_command(1104); return;
    case VK_L: {
      if (region_count <= 0) return;
      // The layout may have shrunk since the last press, so an index past its end goes back to the
      // first region.
      if (step_region >= region_count || step_region < 0) step_region = 0;
      select_all_layers(false);
      REGIONDATA& r = regions[size_t(step_region)];
      if (r.layer_count > 0) r.layers[0].selected = 1;
      audition_note(r.root_key, step_velocity, true);
      // Repeated presses play one region's root key at 127, 119 and so on down to 15, fifteen
      // notes in all. The next value, 7, is below the limit, so the following press moves to the
      // next region at 127, wrapping after the last.
      step_velocity -= 8;
      if (step_velocity < 15) {
        step_region = (step_region + 1) % region_count;
        step_velocity = 127;
      }
      return;
    }
    case VK_PRIOR:
    case VK_NEXT: {
      int32_t ri, li;
      if (!first_selected(ri, li)) return;
      // The layer is read only after this step, so the note and the marker use the changed
      // velocities.
      step_layer_top(vk == VK_PRIOR ? 1 : -1);
      const REGIONDATA& r = regions[size_t(ri)];
      const VELDATA& l = r.layers[size_t(li)];
      audition_note(r.root_key, l.play_velocity, true);
      marker_key = r.key_high;
      marker_velocity = l.vel_high;
      return;
    }
    case VK_SPACE:
      for (int32_t i = 0; i < region_count; ++i)
        for (int32_t j = 0; j < std::clamp(regions[size_t(i)].layer_count, 0, 128); ++j)
          if (regions[size_t(i)].layers[size_t(j)].selected)
            audition_note(regions[size_t(i)].root_key, regions[size_t(i)].layers[size_t(j)].play_velocity, true);
      return;
    case VK_UP:
    case VK_DOWN:
      // While a grid audition is held, up and down fine-tune its velocity. Otherwise they fall
      // through and move the selection between layers.
      if (audition.active && audition.mode == 2) {
        audition.velocity = std::clamp(audition.velocity + (vk == VK_UP ? 1 : -1), 0, 127);
        audition_note(audition.key, audition.velocity, false);
        return;
      }
      [[fallthrough]];
    case VK_LEFT:
    case VK_RIGHT: {
      int32_t ri, li;
      if (!first_selected(ri, li)) return;
      if (vk == VK_LEFT || vk == VK_RIGHT) {
        ri = std::clamp(ri + (vk == VK_RIGHT ? 1 : -1), 0, region_count - 1);
        // The neighbour may have fewer layers, so the index is limited: going from layer 5 to a
        // region with three layers lands on layer 2.
        li = std::clamp(li, 0, std::max(regions[size_t(ri)].layer_count - 1, 0));
      } else {
        li = std::clamp(li + (vk == VK_UP ? 1 : -1), 0, std::max(regions[size_t(ri)].layer_count - 1, 0));
      }
      select_all_layers(false);
      REGIONDATA& r = regions[size_t(ri)];
      VELDATA& l = r.layers[size_t(li)];
      l.selected = 1;
      fRelease = l.release_time;
      fHold = l.hold_time;
      sync_knobs();
      audition_note(r.root_key, l.play_velocity, true);
      marker_key = r.key_high;
      marker_velocity = l.play_velocity;
      return;
    }
    default: return;
  }
}

// --- the run

void VSTCONVERTER::start_sampling() {
  // Checks the device and the instrument, asks for names, and then runs the sampling between two
  // matching halves: what is stopped, disabled or flagged before run_sampling is put back after it
  // in reverse spirit.
  if (region_count <= 0 || !shell) return;
  // A device that went away under an earlier run (its sound server stopped)
  // is started anew: this run records through the server that runs now.
  if (hardware_mode.load() && engine_running && engine::driver_lost()) restart_device();
  // The hardware is recorded through the audio device: without it nothing
  // starts, and the user is told why before any dialog.
  if (hardware_mode.load() && !engine_running) {
    std::string why = language == 1 ? "Urządzenie audio nie działa." : "The audio device is not running.";
    if (audio_problem != AudioProblem::None) why += "\n" + audio_problem_text();
    else why += language == 1 ? "\nWłącz przycisk Audio." : "\nSwitch the Audio button on.";
    message(why, window_title, MB_OK | MB_ICONWARNING);
    return;
  }
  if (say_when_no_instrument()) return;
  std::string preset = program_name.empty() ? "Program" : program_name;
  std::string sample = sample_name.empty() ? "Sample" : sample_name;
  if (!shell->sampling_dialog(preset, sample)) return;
  // The dialog can return emptied names, so the defaults are applied a second time.
  program_name = preset.empty() ? "Program" : preset;
  sample_name = sample.empty() ? "Sample" : sample;
  status_suffix.clear();
  // Set before messages are processed below, so that mouse, key and menu input arriving in between
  // is already treated as part of a run.
  sampling_active = 1;
  abort_requested.store(0);
  pause_requested.store(0);
  repeat_requested.store(0);
  next_requested.store(0);
  run_progress = 0;
  // Read once, so that the restart at the end always matches the stop here.
  const bool hardware = hardware_mode.load() != 0;
  if (!hardware) asio_stop();
  shell->process_messages();
  shell->set_cursor(ConverterShell::HourGlass);
  shell->set_main_enabled(false);
  shell->run_sampling();
  shell->set_main_enabled(true);
  shell->set_cursor(ConverterShell::Arrow);
  run_panel_shown = 0;
  sampling_active = 0;
  status_suffix.clear();
  if (view) view->redraw();
  if (!hardware) {
    asio_start();
    list_asio_channels();
    if (view) view->device_menus_changed();
    use_asio_channels();
  }
}

// --- menus

void VSTCONVERTER::point_at_grid(int32_t x, int32_t y) {
  // Points outside the grid leave the remembered place untouched, so clicking the Zones button
  // does not move where a split will happen.
  if (x > 6 && x < 822 && y >= conv::kGridTop && y <= 383) {
    pointed_key = key_at(x, y);
    pointed_velocity = grid_velocity(y);
  }
}

void VSTCONVERTER::open_zone_menu() {
  // The split commands act where the user last pointed in the grid; the
  // menu's own anchor lies above the grid (velocity 127, where no layer can
  // be split) and serves until then.
  current_key = pointed_key >= 0 ? pointed_key : key_at(195, 40);
  // Tests pointed_key as the line above does, because a pointed velocity of 0 is a valid one.
  current_velocity = pointed_key >= 0 ? pointed_velocity : grid_velocity(40);
  if (shell) shell->open_menu(1100, 195, 40);
}

// Returns the menu ids to tick, taken from the current settings. When greyed is given it is
// replaced by the ids to disable.
std::vector<int32_t> VSTCONVERTER::update_menu_checks(std::vector<int32_t>* greyed) const {
  std::vector<int32_t> on;
  const std::pair<int32_t, bool> flags[] = {
      {1028, RecoverVelocity != 0}, {1311, AutoTrim.load() != 0}, {1350, DisablePluginDelayCompensation != 0},
      {1351, DisableASIODelayCompensation != 0}, {1352, OfflineProcessing.load() != 0}, {1030, MonoExport != 0},
      {1073, MonoExportRight != 0}, {1031, StreamingWait != 0}, {1305, AutoClip != 0},
      {1301, UseManualStart != 0}, {1302, UseManualStop != 0}};
  for (const auto& f : flags)
    if (f.second) on.push_back(f.first);
  // The same two tables stand in on_command and must be changed together. The exact comparison of
  // floats works because the menu stores these very values.
  static constexpr int32_t kTrimIds[9] = {1320, 1321, 1322, 1323, 1324, 1326, 1328, 1330, 1340};
  static constexpr float kTrimSeconds[9] = {0, 0.5f, 1, 1.5f, 2, 3, 4, 5, 10};
  for (int32_t i = 0; i < 9; ++i)
    if (TrimTime.load() == kTrimSeconds[i]) on.push_back(kTrimIds[i]);
  static constexpr int32_t kNormalizeIds[4] = {1310, 1064, 1029, 1307};
  if (NormalizeMode >= 0 && NormalizeMode < 4) on.push_back(kNormalizeIds[NormalizeMode]);
  if (greyed) {
    greyed->clear();
    const auto& plugin = sampler_plugin_host().plugin;
    if (!plugin.loaded()) {
      *greyed = {1023, 1024, 1025};
    } else {
      // With a plug-in loaded, either opening or closing its window makes sense, so the other
      // command is disabled.
      greyed->push_back(plugin.window ? 1023 : 1024);
    }
    greyed->push_back(1061);
  }
  return on;
}

void VSTCONVERTER::on_command(int32_t id) {
  // Refusing commands during a run keeps the layout, the devices and the plug-in from changing
  // under it.
  if (sampling_active) return;
  auto toggle = [](int32_t& v) { v = v ? 0 : 1; };
  auto toggle8 = [](uint8_t& v) { v = v ? 0 : 1; };
  SamplerPluginHost& host = sampler_plugin_host();
  // The blocks of ids carry an index as the distance from their base: 4003 chooses driver 3.
  // choose_midi_latency is the exception and takes the id whole.
  if (id >= 4000 && id < 4500) return choose_driver(id - 4000);
  if (id >= 4500 && id < 5000) return choose_input_pair(id - 4500);
  if (id >= 5000 && id < 5500) return choose_output_pair(id - 5000);
  if (id >= 5500 && id < 6000) return choose_midi_output(id - 5500);
  if (id >= 6200 && id <= 6215) return toggle_midi_channel(id - 6200);
  if (id >= 7000 && id <= 7500) return choose_midi_latency(id);
  static constexpr int32_t kTrimIds[9] = {1320, 1321, 1322, 1323, 1324, 1326, 1328, 1330, 1340};
  static constexpr float kTrimSeconds[9] = {0, 0.5f, 1, 1.5f, 2, 3, 4, 5, 10};
  for (int32_t i = 0; i < 9; ++i)
    if (id == kTrimIds[i]) return TrimTime.store(kTrimSeconds[i]);
  // Ids 1106 to 1112 divide into 2 to 8 layers: 1106 - 1104 = 2. Larger divisions have their own
  // cases below.
  if (id >= 1106 && id <= 1112) return divide_layers(id - 1104);
  if (id >= kPluginCommand && id < kPluginCommand + kMaxPlugins) {
    if (shell) shell->set_cursor(ConverterShell::HourGlass);
    if (!host.load_menu_entry(id)) {
      // No such entry: the reload fails with the host's messages.
      host.plugin.path.clear();
      host.plugin.name.clear();
      host.vst_close();
      host.vst_open();
    }
    if (shell) shell->set_cursor(ConverterShell::Arrow);
    return;
  }
  switch (id) {
    case 1071: start_sampling(); break;
    case 1075:
      // The host's file dialog starts in the folder remembered here, and the folder it ends in is
      // taken back unless it is empty.
      host.LastVstDir = LastVstDir;
      host.vst_select();
      if (!host.LastVstDir.empty()) LastVstDir = host.LastVstDir;
      break;
    case 1080:
      if (shell) shell->open_rack();
      break;
    case 1077:
      if (shell) {
        shell->show_vst_folders();
        shell->rescan_plugins();
      }
      break;
    case 1023: host.create_window(); break;
    case 1024: host.vst_close_window(); break;
    case 1025: host.vst_close(); break;
    case 1305: toggle(AutoClip); break;
    case 1028: toggle(RecoverVelocity); break;
    case 1310: NormalizeMode = 0; break;
    case 1064: NormalizeMode = 1; break;
    case 1029: NormalizeMode = 2; break;
    case 1307: NormalizeMode = 3; break;
    case 1030:
      toggle(MonoExport);
      // The two mono settings exclude each other; both may be off, which exports stereo.
      if (MonoExport) MonoExportRight = 0;
      break;
    case 1073:
      toggle(MonoExportRight);
      if (MonoExportRight) MonoExport = 0;
      break;
    case 1311: AutoTrim.store(AutoTrim.load() ? 0 : 1); break;
    case 1068: open_control_panel(); break;
    case 1076:
      if (shell) {
        shell->preferences_for_midi_in();
        shell->open_midi_in();
        buttons[conv::kMidiIn].state = shell->midi_in_open() ? 1 : 0;
      }
      break;
    case 1062:
      if (shell && shell->browse_folder("Set custom temp folder:", TempFolder) && TempFolder.size() >= 2 &&
          TempFolder.back() != '/')
        TempFolder += '/';
      break;
    case 1063: TempFolder = system_temp_folder(); break;
    case 1351: toggle(DisableASIODelayCompensation); break;
    case 1350: toggle(DisablePluginDelayCompensation); break;
    case 1031: toggle(StreamingWait); break;
    case 1352: OfflineProcessing.store(OfflineProcessing.load() ? 0 : 1); break;
    case 1301: toggle8(UseManualStart); break;
    case 1302: toggle8(UseManualStop); break;
    case 1027:
      if (shell) shell->close_window();
      break;
    case 1303:
    case 1304: {
      std::string path;
      if (!shell || !shell->choose_zones_file(id == 1304, LastZonesDir, path) || path.empty()) break;
      const size_t slash = path.find_last_of('/');
      if (slash != std::string::npos) LastZonesDir = path.substr(0, slash + 1);
      // Loading forces the rate change because the stored rate already equals the new one, and the
      // equality test in change_samplerate would return before the device was restarted. Buttons
      // and knobs are synchronised afterwards since the file may have changed their settings.
      if (id == 1303) {
        // The file's rate is stored already: the device and the plug-in follow it.
        load_zones(path, [this](double rate) { change_samplerate(rate, true); });
        sync_rate_buttons();
        sync_knobs();
      } else if (!save_zones(path)) {
        message("Can't write to file " + path, window_title, MB_OK | MB_ICONWARNING);
      }
      break;
    }
    case 1103: split_layers(); break;
    case 1104: remove_layers(); break;
    case 1117: select_all_layers(true); break;
    case 1118: select_all_layers(false); break;
    case 1113: divide_layers(12); break;
    case 1114: divide_layers(16); break;
    case 1115: divide_layers(24); break;
    case 1116: divide_layers(32); break;
    case 1119: clear_zones(); break;
    default: break;
  }
}

}  // namespace vrlp
