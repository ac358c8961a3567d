#include "dialogs/option_rules.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "model/bank_model.h"

namespace vrlp::dialogs {

// --- sample-folder layouts

int32_t shown_folder_layout(int32_t stored) {
  return std::find(kFolderLayouts.begin(), kFolderLayouts.end(), stored) != kFolderLayouts.end() ? stored : 1;
}

std::string absolute_path_setting(const std::string& chosen) {
  std::string p = chosen;
  // A folder of this system has one separator throughout; a folder in the
  // Windows form (a drive letter) keeps its own.
  const bool here = !p.empty() && p[0] == '/';
  if (here) std::replace(p.begin(), p.end(), '\\', '/');
  if (p.size() > 1 && p.back() != '\\' && p.back() != '/') p += here ? '/' : '\\';
  return p;
}

std::string default_absolute_path(const char* home) {
  return absolute_path_setting(home && home[0] == '/' ? std::string(home) : std::string("/"));
}

std::string loaded_absolute_path(const std::string& stored, const char* home) {
  // The Windows default of older settings files names no folder here.
  if (stored.empty() || stored == "C:\\") return default_absolute_path(home);
  return absolute_path_setting(stored);
}

std::string absolute_path_on_disk(const std::string& stored) {
  std::string p = stored;
  std::replace(p.begin(), p.end(), '\\', '/');
  return p;
}

bool folder_dialog_may_close(int32_t use_absolute, const std::string& stored) {
  if (use_absolute != 1) return true;
  const std::string disk = absolute_path_on_disk(stored);
  std::error_code ec;
  return !disk.empty() && std::filesystem::is_directory(disk, ec);
}

// --- import options

const std::vector<ImportOption>& import_options() {
  static const std::vector<ImportOption> rows = {
      {"CheckBox1", "AkaiShowHidden", &SETTINGS::AkaiShowHidden, "Recognize hidden volumes",
       "Rozpoznaj ukryte (wyłączone) woluminy"},
      {"CheckBox2", "AkaiShowEmptyPart", &SETTINGS::AkaiShowEmptyPart, "Show empty partitions",
       "Pokazuj puste partycje"},
      {"CheckBox3", "AkaiLinkMono", &SETTINGS::AkaiLinkMono, "Merge L/R samples", "Łącz L/R sample jako stereo"},
      {"CheckBox4", "AkaiShowEmptyPrograms", &SETTINGS::AkaiShowEmptyPrograms, "Read empty programs",
       "Czytaj puste programy"},
      {"CheckBox5", "AkaiMulti", &SETTINGS::AkaiMulti, "Akai MULTI PROGRAMS import", "Import MULTI programów"},
      {"CheckBox8", "AkaiAllVolumes", &SETTINGS::AkaiAllVolumes, "List all VOLUMES in one window",
       "Pokaż wszystkie woluminy"},
      {"CheckBox6", "GigaReadZeroZones", &SETTINGS::GigaReadZeroZones,
       "Read 'zero' zones (used for filling empty mapping spaces)", "Czytaj puste 'zerowe' strefy"},
      {"CheckBox14", "GigaShowDimensionRange", &SETTINGS::GigaShowDimensionRange,
       "Show dimension ranges as a layer name", "Pokaż zakres warstw dimension zamiast kolejnej numeracji"},
      {"CheckBox13", "GigaScanOnImport", &SETTINGS::GigaScanOnImport,
       "Scan giga file on import (checking errors in gig file format)", "Automatyczne skanowanie podczas importu"},
      {"CheckBox9", "WaveShowCompressed", &SETTINGS::WaveShowCompressed, "Show compressed files on the list",
       "Pokazuj skompresowane pliki audio na liście"},
      {"CheckBox10", "STankNameFromInstr", &SETTINGS::STankNameFromInstr, "Take sample's name from instrument name",
       "Weź nazwę sampla z nazwy instrumentu"},
      {"CheckBox11", "STankAddRootKeyNumber", &SETTINGS::STankAddRootKeyNumber,
       "Add root key's number to the sample name (eg. sample.60)",
       "Dodaj do nazwy sampla numer parametru 'Root Key' (np. sample.60)"},
      {"CheckBox12", "STankAddRootKeyName", &SETTINGS::STankAddRootKeyName,
       "Add root key's name to the sample name (eg. sample.C#3)",
       "Dodaj do nazwy sampla nazwę parametru 'Root Key' (np. sample.C#3)"},
      {"CheckBox15", "EmuXCreateVoiceNames", &SETTINGS::EmuXCreateVoiceNames, "Create names for Voice layers",
       "Twórz nazwy dla warstw Voice"},
  };
  return rows;
}

// --- export options

std::string category_name(const std::string& typed) {
  char buf[kCategoryNameLength + 1] = {};
  std::memcpy(buf, typed.data(), std::min(typed.size(), kCategoryNameLength));
  SF2::sanitize_name(buf);
  return buf;
}

bool parse_xfade_length(const std::string& text, int32_t& value) {
  size_t b = 0, e = text.size();
  while (b < e && text[b] == ' ') ++b;
  while (e > b && text[e - 1] == ' ') --e;
  const char* first = text.data() + b;
  const char* last = text.data() + e;
  if (first != last && *first == '+') ++first;
  int64_t v = 0;
  const auto r = std::from_chars(first, last, v);
  if (r.ec == std::errc::result_out_of_range) {
    // Too many digits for any number: the limit on its side.
    value = (first != last && *first == '-') ? 0 : kXFadeMax;
    return true;
  }
  if (r.ec != std::errc() || r.ptr != last) return false;
  value = int32_t(std::clamp<int64_t>(v, 0, kXFadeMax));
  return true;
}

int32_t step_xfade_length(int32_t value, int32_t delta) {
  return int32_t(std::clamp<int64_t>(int64_t(value) + delta, 0, kXFadeMax));
}

char toggle_fill_char(char current, char box) { return current == box ? ' ' : box; }

int32_t wave_name_style_add(int32_t style, bool box_checked) { return style > 0 && box_checked ? 1 : 0; }

std::vector<std::string> wave_name_styles(int32_t language, int32_t middle_c) {
  const bool pl = language == 1;
  const std::string o = middle_c == 48 ? "3" : middle_c == 72 ? "5" : "4";
  const std::string prog = pl ? "Nazwa prog + Root" : "ProgName + Root";
  const std::string zone = pl ? "Strefa" : "Zone";
  return {
      pl ? "<oryginalny>" : "<no change>",
      "Root  ...  60  61  62",
      "Root  ...  060  061  062",
      "Root  ...  C" + o + "  C#" + o + "  D" + o,
      prog + "  ...  Bass 60   Bass 61   Bass 62",
      prog + "  ...  Bass 060   Bass 061   Bass 062",
      prog + "  ...  Bass C" + o + "   Bass C#" + o + "   Bass D" + o,
      prog + "  ...  Bass60   Bass61   Bass62",
      prog + "  ...  Bass060   Bass061   Bass062",
      prog + "  ...  BassC" + o + "   BassC#" + o + "   BassD" + o,
      zone + "  ...  060-062",
      zone + "  ...  C" + o + "-D" + o,
      "Root + " + zone + "  ...  61 60-62",
      "Root + " + zone + "  ...  C#" + o + " C" + o + "-D" + o,
  };
}

void reset_export_options(FormOptions& form) {
  form.FWaveNameStyle = 0;
  form.FWaveNameStyleAdd = 0;
  form.FAntiPop = 0;
  form.FCreatePartition = form.FCreateVolume = form.FCreateProgram = 0;
  form.FCopyIntoWusik = 0;
  std::memset(form.FWusikCategory, 0, sizeof form.FWusikCategory);
  std::snprintf(form.FWusikCategory, sizeof form.FWusikCategory, "%s", "Converted");
  form.FNameFillChar = ' ';
  form.FKeyLayout = 0;
  fill_note_names(form.FNoteNames, 0);
  form.FDither = 1;
  form.FOctaveNumbers = 0;
}

// --- preferences

void default_settings(SETTINGS& s) {
  s.reset();
  s.MiddleC = 60;
  s.MidiVolume = 127;
  s.AutoPlayOnClick = 1;
  s.AkaiLinkMono = 1;
  s.AkaiShowEmptyPart = 1;
  s.GigaShowDimensionRange = 1;
  s.TreeOneClick = 1;
  s.STankNameFromInstr = 1;
  s.RealTimeSampler = 1;
  std::snprintf(s.AbsolutePath, sizeof s.AbsolutePath, "%s",
                default_absolute_path(std::getenv("HOME")).c_str());
  s.EmuXCreateVoiceNames = 1;
  s.AudioEditorUpdateLoop = 1;
  s.FolderSetupMode = 3;
  s.SfzGroupBy = 2;
  s.KeepZoomSettings = 1;
  s.PrefWaveOutDevice = 0;
  s.PrefSynthDevice = -1;
  s.PrefMidiInDevice = -1;
}

void default_preferences(SETTINGS& copy, bool has_synth_port) {
  const uint8_t all_volumes = copy.AkaiAllVolumes;
  const uint8_t keep_references = copy.KeepSampleReferences;
  const std::string absolute = get_text(copy.AbsolutePath);
  default_settings(copy);
  copy.AkaiAllVolumes = all_volumes;
  copy.KeepSampleReferences = keep_references;
  set_text(copy.AbsolutePath, absolute);
  copy.PrefWaveOutDevice = 0;
  copy.PrefMidiInDevice = -1;
  copy.PrefSynthDevice = has_synth_port ? 0 : -1;
}

std::string volume_text(int32_t db) {
  if (db == 0) return "0 dB";
  char buf[24];
  std::snprintf(buf, sizeof buf, "%+i.0 dB", db);
  return buf;
}

int32_t middle_c_of_button(int button) { return button == 0 ? 48 : button == 2 ? 72 : 60; }

int middle_c_button(int32_t middle_c) { return middle_c == 48 ? 0 : middle_c == 72 ? 2 : 1; }

namespace {
const std::string kSeparator(68, '-');
const char kLoopingSuffix[] = " (looping buffer)";
const char kLoopingSuffixPolish[] = " (bufor zapętlony)";
}  // namespace

std::vector<std::string> audio_device_entries(const std::string& default_output, const std::vector<std::string>& outputs,
                                              const std::vector<std::string>& dsound_outputs, bool polish) {
  std::vector<std::string> e{default_output};
  e.insert(e.end(), outputs.begin(), outputs.end());
  if (!dsound_outputs.empty()) {
    e.push_back(kSeparator);
    for (const std::string& d : dsound_outputs) e.push_back(d + (polish ? kLoopingSuffixPolish : kLoopingSuffix));
  }
  return e;
}

int audio_device_entry(int32_t driver_audio, bool dsound, int32_t dsound_device, size_t outputs) {
  if (dsound) return int(outputs) + dsound_device + 2;
  return driver_audio + 1;
}

AudioChoice audio_device_choice(const std::vector<std::string>& entries, int entry, size_t outputs,
                                size_t dsound_outputs) {
  AudioChoice c;
  const std::string text = entry >= 0 && size_t(entry) < entries.size() ? entries[size_t(entry)] : std::string();
  if (text.rfind("---", 0) == 0) {
    c.separator = true;
    return c;
  }
  // The looping-buffer outputs follow the separator.
  if (entry >= 0 && size_t(entry) >= outputs + 2 && size_t(entry) < entries.size()) {
    c.dsound = true;
    const int64_t d = int64_t(entry) - int64_t(outputs) - 2;
    c.dsound_device = d < 0 || d >= int64_t(dsound_outputs) ? 0 : int32_t(d);
    return c;
  }
  c.driver_audio = entry - 1;
  return c;
}

std::string synth_hint(int32_t synth, const std::vector<int32_t>& port_midi_out,
                       const std::vector<std::string>& midi_out_names) {
  if (synth < 0 || size_t(synth) >= port_midi_out.size()) return {};
  const int32_t out = port_midi_out[size_t(synth)];
  if (out < 0 || size_t(out) >= midi_out_names.size()) return {};
  char buf[32];
  std::snprintf(buf, sizeof buf, "Midi Out %i: ", out + 1);
  return buf + ("\"" + midi_out_names[size_t(out)] + "\"");
}

// --- playback buffers

int buffer_button(int32_t frames) {
  for (size_t i = 0; i < kBufferSizes.size(); ++i)
    if (kBufferSizes[i] == frames) return int(i);
  return 4;
}

std::string buffer_hint(int32_t frames, bool dsound) {
  char buf[40];
  if (dsound)
    std::snprintf(buf, sizeof buf, "%.1f ms (48kHz)", double(frames) * 1000.0 / 48000.0);
  else
    std::snprintf(buf, sizeof buf, "%.1f ms (44kHz)", double(frames) * 1000.0 / 44100.0);
  return buf;
}

}  // namespace vrlp::dialogs
