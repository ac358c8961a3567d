// Every value the main window keeps in the settings file: names, defaults,
// limits, and the order in which they are read and written.
#pragma once
#include <functional>
#include <string>

#include "app/main_window/state.h"
#include "app/settings_store.h"
#include "model/records.h"

namespace vrlp {

// Which items of the source menu are ticked (for the "SoundFormat" value).
struct SourceMenuTicks {
  bool all_audio = false, wave = false, aif = false, ogg = false, cwsample = false, flac = false,
       tripledat = false, mpcsample = false;
  bool scsi[8] = {};
};

// "Language": "EN"/"PL" in any letter case; without it the system's language
// decides (system_is_polish). Returns 0 English or 1 Polish.
int32_t load_language(const SettingsStore& store, bool system_is_polish);
void load_image_list(const SettingsStore& store, TForm1Data& state);
// Clears the option block, sets its defaults and reads the root, "Settings"
// and "Saving" groups and the listing options.
void load_settings(const SettingsStore& store, TForm1Data& state, SETTINGS& settings);
// Selects the stored devices found at the same index with the same name;
// open_midi_in runs when the MIDI input was found.
void load_driver_settings(const SettingsStore& store, TForm1Data& state, const std::function<void()>& open_midi_in);
void load_splitters(const SettingsStore& store, TForm1Data& state);
// The main and preview windows' places, kept inside the available screen
// area (area_left, area_top, screen_width x screen_height).
void load_window_layout(const SettingsStore& store, TForm1Data& state, int screen_width, int screen_height,
                        int area_left = 0, int area_top = 0);

std::string sound_format_value(int32_t source_format, bool all_formats, const SourceMenuTicks& ticks);
// Writes every group but "Window".
void save_settings(SettingsStore& store, const TForm1Data& state, const SETTINGS& settings,
                   const std::string& sound_format);
void save_splitters(SettingsStore& store, const TForm1Data& state);
// bounds are written only when the window is not maximized; the same for the preview window.
void save_window_layout(SettingsStore& store, const TForm1Data& state, bool maximized, const Bounds& bounds,
                        bool dual_maximized, const Bounds& dual_bounds);

// The text a stored device choice must equal: "%i:%s", "<none>" for a negative index.
std::string device_key(int32_t index, const std::string& name);

}  // namespace vrlp
