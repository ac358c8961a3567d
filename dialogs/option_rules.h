// The option dialogs' rules without a window: the sample-folder layouts,
// the import and export option tables, the preferences' defaults and device
// lists, and the playback-buffer sizes.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "model/records.h"
#include "model/window_state.h"

namespace vrlp::dialogs {

// --- sample-folder layouts

// The six layouts in the order of their pictures (Image1, 2, 3, 5, 6, 7).
constexpr std::array<int32_t, 6> kFolderLayouts = {1, 2, 3, 5, 6, 7};
// The layout shown for a stored one: anything but 1, 2, 3, 5, 6, 7 shows as 1.
int32_t shown_folder_layout(int32_t stored);
// The fixed folder as kept: a backslash appended when it is longer than one
// character and does not already end with a separator.
std::string absolute_path_setting(const std::string& chosen);
// The fixed folder when none is stored: the home folder (home, from $HOME), else "/".
std::string default_absolute_path(const char* home);
// Clears the option block and sets the defaults it has when the settings file lacks a value.
void default_settings(SETTINGS& settings);
// The fixed folder as read from the settings file: the old Windows default
// "C:\" or nothing becomes the default; a folder of this system loses its
// mixed separators.
std::string loaded_absolute_path(const std::string& stored, const char* home);
// The folder on this disk that a stored fixed folder names.
std::string absolute_path_on_disk(const std::string& stored);
// The dialog may close unless the fixed folder is on and does not exist.
bool folder_dialog_may_close(int32_t use_absolute, const std::string& stored);

// --- import options

struct ImportOption {
  const char* control;  // CheckBox1 .. CheckBox15
  const char* key;      // settings value
  uint8_t SETTINGS::*field;
  const char* english;
  const char* polish;
};
// The fourteen boxes in the dialog's order, top to bottom.
const std::vector<ImportOption>& import_options();

// --- export options

constexpr size_t kCategoryNameLength = 23;
// The Wusikstation category as stored: the first 23 characters, made safe for file names.
std::string category_name(const std::string& typed);
constexpr int32_t kXFadeMax = 1000000;
// The crossfade length typed into the edit box, limited to 0 .. 1,000,000;
// false for a text that is no number (the value then stays as it was).
bool parse_xfade_length(const std::string& text, int32_t& value);
// The crossfade length stepped by delta, never below 0 nor above the limit.
int32_t step_xfade_length(int32_t value, int32_t delta);
// The six fill characters of FillChar1 .. FillChar6.
constexpr std::array<char, 6> kFillChars = {'.', '-', '_', ',', '+', '~'};
// A click on the box of `box`: the same character again clears it to a blank.
char toggle_fill_char(char current, char box);
// "WaveNameStyleAdd" as OK stores it.
int32_t wave_name_style_add(int32_t style, bool box_checked);
// The file-name styles offered for the language (0 English, 1 Polish) and the
// middle C (48, 60 or 72; anything else counts as 60): 14 items.
std::vector<std::string> wave_name_styles(int32_t language, int32_t middle_c);
// The captions of the four note-name layouts.
constexpr std::array<const char*, 4> kKeyLayoutCaptions = {"C C# D E F G A A# B C", "C Db D E F G A Bb B C",
                                                           "C D# D E F G A A# H C", "C C# D E F G A B H C"};
// The export options of the main window at their defaults, as the
// preferences' defaults button sets them.
void reset_export_options(FormOptions& form);

// --- preferences

// The option block after the defaults button: every value at the default it
// has when the settings file lacks it, the fixed sample folder and
// "AkaiAllVolumes" kept, no audio device but the first, no MIDI input, and
// the first synthesizer port when there is one.
void default_preferences(SETTINGS& copy, bool has_synth_port);
// "%+i.0 dB", or "0 dB" for 0.
std::string volume_text(int32_t db);
// The middle C of RadioButton1 .. 3 (0 .. 2) and the button of a middle C.
int32_t middle_c_of_button(int button);
int middle_c_button(int32_t middle_c);

// The audio-device list: the default output (its line as given), the
// outputs by the names the audio layer gives them, and, when there are
// looping-buffer outputs, a separator line and those outputs, each marked
// " (looping buffer)" (in Polish " (bufor zapętlony)").
std::vector<std::string> audio_device_entries(const std::string& default_output, const std::vector<std::string>& outputs,
                                              const std::vector<std::string>& dsound_outputs, bool polish = false);
// The entry selected for the stored choice.
int audio_device_entry(int32_t driver_audio, bool dsound, int32_t dsound_device, size_t outputs);
struct AudioChoice {
  bool separator = false;  // the line between the two groups: nothing changes
  bool dsound = false;
  int32_t dsound_device = 0;
  int32_t driver_audio = 0;  // the output when not dsound
};
AudioChoice audio_device_choice(const std::vector<std::string>& entries, int entry, size_t outputs,
                                size_t dsound_outputs);
// The synthesizer box's hint for port `synth` (-1 none): "Midi Out %i: "name"".
std::string synth_hint(int32_t synth, const std::vector<int32_t>& port_midi_out,
                       const std::vector<std::string>& midi_out_names);

// --- playback buffers

constexpr std::array<int32_t, 8> kBufferSizes = {2048, 4096, 8192, 12288, 16384, 20480, 24576, 32768};
// The button (0 .. 7) of a size; sizes not offered show as 16384.
int buffer_button(int32_t frames);
// The hint of a size: its length at 48 kHz (looping buffer) or 44.1 kHz.
std::string buffer_hint(int32_t frames, bool dsound);

}  // namespace vrlp::dialogs
