#include "app/settings_values.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dialogs/option_rules.h"

namespace vrlp {

namespace {

// One row of the group: either a byte flag or an integer of the option block,
// or a field of the window state handled by name.
struct Row {
  const char* name;
  uint8_t SETTINGS::*flag = nullptr;
  int32_t SETTINGS::*value = nullptr;
};

const Row kSettingsRows[] = {
    {"ShowHiddenDirs", &SETTINGS::ShowHiddenDirs},
    {"SortPresets", &SETTINGS::SortPresets},
    {"SortSamples", &SETTINGS::SortSamples},
    {"SortMoreSamples", nullptr, &SETTINGS::SortMoreSamples},
    {"MiddleC", nullptr, &SETTINGS::MiddleC},
    {"LayerAuditioning", &SETTINGS::LayerAuditioning},
    {"MidiVolume", nullptr, &SETTINGS::MidiVolume},
    {"AudioVol", nullptr, &SETTINGS::AudioVol},
    {"AutoPlayOnClick", &SETTINGS::AutoPlayOnClick},
    {"AkaiShowHidden", &SETTINGS::AkaiShowHidden},
    {"AkaiShowEmptyPart", &SETTINGS::AkaiShowEmptyPart},
    {"AkaiLinkMono", &SETTINGS::AkaiLinkMono},
    {"GigaReadZeroZones", &SETTINGS::GigaReadZeroZones},
    {"GigaShowDimensionRange", &SETTINGS::GigaShowDimensionRange},
    {"GigaScanOnImport", &SETTINGS::GigaScanOnImport},
    {"WaveShowCompressed", &SETTINGS::WaveShowCompressed},
    {"AkaiShowEmptyPrograms", &SETTINGS::AkaiShowEmptyPrograms},
    {"TreeOneClick", &SETTINGS::TreeOneClick},
    {"AkaiMulti", &SETTINGS::AkaiMulti},
    {"AkaiAllVolumes", &SETTINGS::AkaiAllVolumes},
    {"STankNameFromInstr", &SETTINGS::STankNameFromInstr},
    {"STankAddRootKeyNumber", &SETTINGS::STankAddRootKeyNumber},
    {"STankAddRootKeyName", &SETTINGS::STankAddRootKeyName},
    {"Wave3D", &SETTINGS::Wave3D},
    {"ActiveKeyboard"},
    {"RealTimeSampler", nullptr, &SETTINGS::RealTimeSampler},
    {"AudioEditorPath"},
    {"AudioEditorUpdateLoop", &SETTINGS::AudioEditorUpdateLoop},
    {"AudioEditorExportMono", &SETTINGS::AudioEditorExportMono},
    {"BankFileAudition", &SETTINGS::BankFileAudition},
    {"FolderSetupMode", nullptr, &SETTINGS::FolderSetupMode},
    {"SfzGroupBy", nullptr, &SETTINGS::SfzGroupBy},
    {"AbsolutePath"},
    {"UseAbsolutePath", nullptr, &SETTINGS::UseAbsolutePath},
    {"EmuXCreateVoiceNames", &SETTINGS::EmuXCreateVoiceNames},
    {"WusikRealMonoExport", nullptr, &SETTINGS::WusikRealMonoExport},
    {"KeepZoomSettings", nullptr, &SETTINGS::KeepZoomSettings},
    {"MME24bitPlayback", nullptr, &SETTINGS::MME24bitPlayback},
    {"XFadeEqualPower"},
    // "Keep original sample references" (configuration and destination menus).
    {"KeepSampleReferences", &SETTINGS::KeepSampleReferences},
};

uint8_t flag_of(int32_t v) { return v != 0 ? 1 : 0; }

void read_flag(const SettingsStore& s, const std::string& name, uint8_t& field) {
  if (auto v = s.query_int(name)) field = flag_of(*v);
}
void read_int(const SettingsStore& s, const std::string& name, int32_t& field) {
  if (auto v = s.query_int(name)) field = *v;
}
void read_path(const SettingsStore& s, const char* name, char* field, size_t capacity) {
  if (auto v = s.query_text(name, std::min<size_t>(2048, capacity - 1))) {
    std::memset(field, 0, capacity);
    std::memcpy(field, v->data(), v->size());
  }
}

// The auto-loop values: floats stored in tenths, the others as they are.
struct TenthsValue {
  const char* name;
  int set;
};
const TenthsValue kAutoLoopTenths[] = {
    {"autoloop.quick[0].fseekStart", 0}, {"autoloop.quick[0].fseekEnd", 0},
    {"autoloop.quick[0].compareTime", 0}, {"autoloop.quick[1].fseekStart", 1},
    {"autoloop.quick[1].fseekEnd", 1},    {"autoloop.quick[1].fminLoopLength", 1},
    {"autoloop.quick[1].fmaxLoopLength", 1}, {"autoloop.quick[1].compareTime", 1},
};
float* tenths_field(AutoLoopSettings& a, const std::string& name, int set) {
  if (name.find("fseekStart") != std::string::npos) return &a.fseekStart[set];
  if (name.find("fseekEnd") != std::string::npos) return &a.fseekEnd[set];
  if (name.find("fminLoopLength") != std::string::npos) return &a.fminLoopLength[set];
  if (name.find("fmaxLoopLength") != std::string::npos) return &a.fmaxLoopLength[set];
  return &a.compareTime[set];
}

int32_t round_half_away(double v) {
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483647.0) return -2147483647;
  return int32_t(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5));
}

int32_t clamp_frames(int32_t v) {
  const uint32_t u = uint32_t(v);
  if (u < 256u) return 256;
  if (u > 65536u) return 65536;
  return v;
}

}  // namespace

std::string device_key(int32_t index, const std::string& name) {
  return std::to_string(index) + ":" + (index < 0 ? std::string("<none>") : name);
}

int32_t load_language(const SettingsStore& store, bool system_is_polish) {
  int32_t lang = 0;
  if (auto v = store.query_text("Language", 256)) {
    std::string l = *v;
    for (auto& c : l) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (l == "pl") lang = 1;
  } else if (system_is_polish) {
    lang = 1;
  }
  return lang == 1 ? 1 : 0;
}

void load_image_list(const SettingsStore& store, TForm1Data& state) {
  int next = 0;
  for (int i = 0; i < kStoredImages; ++i) {
    auto v = store.query_text("Image" + std::to_string(i), 1020);
    if (!v) continue;
    ImageEntry e;
    e.sector_mode = v->empty() ? 0 : (*v)[0] - '0';
    if (e.sector_mode < 0 || e.sector_mode > 7) e.sector_mode = 0;
    e.path = v->size() <= 3 ? std::string("---") : v->substr(2);
    state.FImageList[size_t(next++)] = e;
  }
}

void load_settings(const SettingsStore& store, TForm1Data& state, SETTINGS& s) {
  vrlp::dialogs::default_settings(s);
  state.FXFadeEqualPower = 0;

  // Root group.
  if (auto v = store.query_text("LastDir", 2048); v && !v->empty()) state.FLastDir = *v;
  if (auto v = store.query_text("ExplorerPath", 2048); v && !v->empty()) state.FExplorerPath = *v;
  if (auto v = store.query_text("SoundFormat", 1024)) state.FSourceFormat = *v;
  if (auto v = store.query_text("destFormat", 1024)) state.FDestFormat = *v;

  // "Settings": the two paths first, then the table in order.
  read_path(store, "AudioEditorPath", s.AudioEditorPath, sizeof s.AudioEditorPath);
  read_path(store, "AbsolutePath", s.AbsolutePath, sizeof s.AbsolutePath);
  std::snprintf(s.AbsolutePath, sizeof s.AbsolutePath, "%s",
                vrlp::dialogs::loaded_absolute_path(get_text(s.AbsolutePath), std::getenv("HOME")).c_str());
  for (const Row& r : kSettingsRows) {
    const std::string name = r.name;
    if (r.flag) {
      read_flag(store, r.name, s.*r.flag);
    } else if (r.value) {
      read_int(store, r.name, s.*r.value);
    } else if (name == "ActiveKeyboard") {
      read_flag(store, r.name, state.FActiveKeyboard);
    } else if (name == "XFadeEqualPower") {
      read_int(store, r.name, state.FXFadeEqualPower);
    }
  }
  if (s.MiddleC != 48 && s.MiddleC != 60 && s.MiddleC != 72) s.MiddleC = 60;
  if (s.MidiVolume < 0 || s.MidiVolume > 127) s.MidiVolume = 127;
  if (s.AudioVol < -60 || s.AudioVol > 0) s.AudioVol = 0;

  // "Saving".
  read_flag(store, "CreatePartition", state.FCreatePartition);
  read_flag(store, "CreateVolume", state.FCreateVolume);
  read_flag(store, "CreateProgram", state.FCreateProgram);
  read_int(store, "WaveNameStyle", state.FWaveNameStyle);
  read_int(store, "WaveNameStyleAdd", state.FWaveNameStyleAdd);
  if (auto v = store.query_int("WaveNameStyleFillChar")) state.FNameFillChar = char(*v & 0xFF);
  if (auto v = store.query_int("MusicialKeyLayout")) {
    state.FKeyLayout = *v;
    fill_note_names(state.FNoteNames, *v);
  }
  read_int(store, "OctaveNumbers", state.FOctaveNumbers);
  read_flag(store, "SampleAntiPop", state.FAntiPop);
  read_flag(store, "CopyIntoWusik", state.FCopyIntoWusik);
  if (auto v = store.query_text("WusikCategoryName", 128)) {
    std::memset(state.FWusikCategory, 0, sizeof state.FWusikCategory);
    std::memcpy(state.FWusikCategory, v->data(), std::min<size_t>(v->size(), 24));
  }
  // Set by the Wusikstation installation, never written by this program.
  if (auto v = store.query_text("DataDirectory", 1024)) state.FWusikDataDir = *v;
  read_int(store, "ConvertSampleBits", state.FSampleBits);
  read_flag(store, "GlobalXFade", state.FGlobalXFade);
  read_int(store, "GlobalXFadeValue", state.FGlobalXFadeValue);
  read_flag(store, "GigaZero", state.FGigaZero);
  read_int(store, "CreateEXBFolder", state.FCreateEXBFolder);
  read_flag(store, "usedither", state.FDither);
  AutoLoopSettings& al = state.FAutoLoop;
  if (auto v = store.query_int("autoloop.selQuick")) al.selQuick = std::min(std::max(*v, 0), 1);
  for (const auto& t : kAutoLoopTenths)
    if (auto v = store.query_int(t.name)) *tenths_field(al, t.name, t.set) = float(uint32_t(*v)) * 0.1f;
  read_int(store, "autoloop.quick[0].cycles", al.cycles[0]);
  read_int(store, "autoloop.quick[0].HiRes", al.HiRes[0]);
  read_int(store, "autoloop.quick[1].HiRes", al.HiRes[1]);
  read_int(store, "WaveGrid", state.FWaveGrid);
  read_int(store, "MpcTypeSave", state.FMpcType);

  // Listing options.
  LISTING_OPTIONS& lo = state.FListingOptions;
  for (int i = 0; i < 20; ++i) read_int(store, "SampleListing.Column[" + std::to_string(i) + "]", lo.Column[i]);
  read_flag(store, "SampleListing.TAB", lo.TAB);
  read_flag(store, "SampleListing.COMMA", lo.COMMA);
  read_flag(store, "SampleListing.QuoteStrings", lo.QuoteStrings);
  read_flag(store, "SampleListing.ThreeDigits", lo.ThreeDigits);
  read_int(store, "SampleListing.SortColumn", lo.SortColumn);
  read_flag(store, "SampleListing.SortDescColumn", lo.SortDescColumn);
  read_int(store, "SampleListing.Order", lo.Order);
  read_flag(store, "SampleListing.Headings", lo.Headings);
  read_flag(store, "SampleListing.ZoneListing", lo.ZoneListing);
}

void load_driver_settings(const SettingsStore& store, TForm1Data& state, const std::function<void()>& open_midi_in) {
  const std::string audio = store.query_text("DriverAudio", 250).value_or("");
  const std::string midi = store.query_text("DriverMidi", 250).value_or("");
  const std::string synth = store.query_text("DriverSynth", 250).value_or("");
  // Older files name the outputs with a Windows prefix.
  for (size_t i = 0; i < state.FWaveOutDevices.size(); ++i)
    if (device_key(int32_t(i), state.FWaveOutDevices[i].name) == audio ||
        device_key(int32_t(i), "MME - " + state.FWaveOutDevices[i].name) == audio) {
      state.FWaveOutDevice = int32_t(i);
      break;
    }
  if (!state.FSoundFontDevices.empty()) {
    for (size_t i = 0; i < state.FSoundFontDevices.size(); ++i)
      if (device_key(int32_t(i), state.FSoundFontDevices[i].name) == synth) {
        state.FSynthDevice = int32_t(i);
        break;
      }
    if (synth == "-1:<none>") {
      state.FSynthDevice = -1;
      state.FSfCardAudition = 0;
    }
  }
  for (size_t i = 0; i < state.FMidiInDevices.size(); ++i)
    if (device_key(int32_t(i), state.FMidiInDevices[i].name) == midi) {
      state.FMidiInDevice = int32_t(i);
      if (open_midi_in) open_midi_in();
      break;
    }
  if (auto ds = store.query_text("DirectSound", 250); ds && *ds != "<none>") {
    for (size_t i = 0; i < state.FDSoundDevices.size(); ++i)
      if (device_key(int32_t(i), state.FDSoundDevices[i]) == *ds) {
        state.FDSoundDevice = int32_t(i);
        state.FDSoundSelected = 1;
        break;
      }
  }
  if (auto v = store.query_int("DirectSoundFrames")) state.FDSoundHalfFrames = clamp_frames(*v);
  if (auto v = store.query_int("MMEFrames")) state.FPlayBufFrames = clamp_frames(*v);
}

void load_splitters(const SettingsStore& store, TForm1Data& state) {
  for (int i = 0; i < 3; ++i)
    if (auto v = store.query_int("hsplit" + std::to_string(i))) state.FSplitWidths[i] = std::max(*v, 20);
}

void load_window_layout(const SettingsStore& store, TForm1Data& state, int screen_width, int screen_height,
                        int area_left, int area_top) {
  state.FWindowBounds = default_window_bounds(screen_width, screen_height);
  read_flag(store, "dual", state.FDualView);
  read_int(store, "left", state.FWindowBounds.left);
  read_int(store, "top", state.FWindowBounds.top);
  read_int(store, "width", state.FWindowBounds.width);
  read_int(store, "height", state.FWindowBounds.height);
  read_flag(store, "maximized", state.FMaximized);
  read_int(store, "dual_left", state.FDualBounds.left);
  read_int(store, "dual_top", state.FDualBounds.top);
  read_int(store, "dual_width", state.FDualBounds.width);
  read_int(store, "dual_height", state.FDualBounds.height);
  read_flag(store, "dual_maximized", state.FDualMaximized);
  // A file edited by hand, or written on a larger screen, must not put a
  // window out of reach or ask for an image larger than the screen.
  const Bounds area{area_left, area_top, screen_width, screen_height};
  state.FWindowBounds = clamp_to_area(state.FWindowBounds, area);
  state.FDualBounds = clamp_to_area(state.FDualBounds, area);
}

std::string sound_format_value(int32_t code, bool all_formats, const SourceMenuTicks& t) {
  if (all_formats) return "allformats";
  switch (code) {
    case 0: return "sf2";
    case 1: return "gig";
    case 4: return "solton";
    case 5: return "stank";
    case 7: return "dls";
    case 8: return "samplefarm";
    case 9: return "ds404";
    case 10: return "sts";
    case 11: return "akp";
    case 12: return "halion";
    case 13: return "kontakt";
    case 14: return "sfzet";
    case 15: return "wusiksnd";
    case 17: return "emulatorx";
    case 18: return "newformat";
    case 19: return "dashsnd";
    case 20: return "renoise";
    case 21: return "tyros";
    case 2: {
      if (t.all_audio) return "allaudio";
      std::string v = "allformats";
      if (t.wave) v = "wave";
      if (t.aif) v = "aif";
      if (t.ogg) v = "ogg";
      if (t.cwsample) v = "cwsample";
      if (t.flac) v = "flac";
      if (t.tripledat) v = "tripledat";
      if (t.mpcsample) v = "mpcsample";
      return v;
    }
    case 3: {
      std::string v;
      for (int i = 0; i < 8; ++i)
        if (t.scsi[i]) v = "scsi" + std::to_string(i);
      return v;
    }
    default: return "allformats";
  }
}

void save_settings(SettingsStore& store, const TForm1Data& state, const SETTINGS& s,
                   const std::string& sound_format) {
  const SettingsBatch batch(store);
  // Root group.
  if (!state.FLastDir.empty()) store.write_line("LastDir", state.FLastDir);
  store.write_line("ExplorerPath", state.FExplorerPath);
  store.write_line("Language", state.FLanguage == 1 ? "PL" : "EN");
  if (!sound_format.empty()) store.write_line("SoundFormat", sound_format);
  store.write_line("destFormat", state.FDestFormat);

  // "Settings".
  for (const Row& r : kSettingsRows) {
    const std::string name = r.name;
    if (r.flag)
      store.write_int(name, s.*r.flag);
    else if (r.value)
      store.write_int(name, s.*r.value);
    else if (name == "ActiveKeyboard")
      store.write_int(name, state.FActiveKeyboard);
    else if (name == "XFadeEqualPower")
      store.write_int(name, state.FXFadeEqualPower);
    else if (name == "AudioEditorPath")
      store.write_line(name, std::string(s.AudioEditorPath, strnlen(s.AudioEditorPath, sizeof s.AudioEditorPath)));
    else if (name == "AbsolutePath")
      store.write_line(name, std::string(s.AbsolutePath, strnlen(s.AbsolutePath, sizeof s.AbsolutePath)));
  }

  // Image list.
  for (int i = 0; i < kStoredImages; ++i) {
    const ImageEntry& e = state.FImageList[size_t(i)];
    const std::string name = "Image" + std::to_string(i);
    if (e.path.empty())
      store.delete_value(name);
    else
      store.write_line(name, std::to_string(e.sector_mode & 7) + "," + e.path);
  }

  // Drivers.
  auto name_at = [](const auto& list, int32_t i, auto get) -> std::string {
    return i >= 0 && size_t(i) < list.size() ? get(list[size_t(i)]) : std::string();
  };
  store.write_line("DriverAudio", device_key(state.FWaveOutDevice, name_at(state.FWaveOutDevices, state.FWaveOutDevice,
                                                                            [](const auto& d) { return d.name; })));
  store.write_line("DriverSynth", device_key(state.FSynthDevice, name_at(state.FSoundFontDevices, state.FSynthDevice,
                                                                          [](const auto& d) { return d.name; })));
  store.write_line("DriverMidi", device_key(state.FMidiInDevice, name_at(state.FMidiInDevices, state.FMidiInDevice,
                                                                          [](const auto& d) { return d.name; })));
  store.write_line("DirectSound",
                   state.FDSoundSelected
                       ? device_key(state.FDSoundDevice, name_at(state.FDSoundDevices, state.FDSoundDevice,
                                                                 [](const auto& d) { return d; }))
                       : std::string("<none>"));
  store.write_int("DirectSoundFrames", state.FDSoundHalfFrames);
  store.write_int("MMEFrames", state.FPlayBufFrames);

  // "Saving".
  store.write_int("CreatePartition", state.FCreatePartition);
  store.write_int("CreateVolume", state.FCreateVolume);
  store.write_int("CreateProgram", state.FCreateProgram);
  store.write_int("WaveNameStyle", state.FWaveNameStyle);
  store.write_int("WaveNameStyleAdd", state.FWaveNameStyleAdd);
  store.write_int("MusicialKeyLayout", state.FKeyLayout);
  store.write_int("OctaveNumbers", state.FOctaveNumbers);
  store.write_int("WaveNameStyleFillChar", static_cast<unsigned char>(state.FNameFillChar));
  store.write_int("SampleAntiPop", state.FAntiPop);
  store.write_int("CopyIntoWusik", state.FCopyIntoWusik);
  store.write_line("WusikCategoryName",
                   std::string(state.FWusikCategory, strnlen(state.FWusikCategory, sizeof state.FWusikCategory)));
  store.write_int("ConvertSampleBits", state.FSampleBits);
  store.write_int("GlobalXFade", state.FGlobalXFade);
  store.write_int("GlobalXFadeValue", state.FGlobalXFadeValue);
  store.write_int("GigaZero", state.FGigaZero);
  store.write_int("CreateEXBFolder", state.FCreateEXBFolder);
  store.write_int("usedither", state.FDither);
  const AutoLoopSettings& al = state.FAutoLoop;
  store.write_int("autoloop.selQuick", al.selQuick);
  AutoLoopSettings copy = al;
  auto tenths = [&](const char* name, int set) {
    store.write_int(name, round_half_away(double(*tenths_field(copy, name, set)) * 10.0));
  };
  tenths("autoloop.quick[0].fseekStart", 0);
  tenths("autoloop.quick[0].fseekEnd", 0);
  store.write_int("autoloop.quick[0].cycles", al.cycles[0]);
  tenths("autoloop.quick[0].compareTime", 0);
  store.write_int("autoloop.quick[0].HiRes", al.HiRes[0]);
  tenths("autoloop.quick[1].fseekStart", 1);
  tenths("autoloop.quick[1].fseekEnd", 1);
  tenths("autoloop.quick[1].fminLoopLength", 1);
  tenths("autoloop.quick[1].fmaxLoopLength", 1);
  tenths("autoloop.quick[1].compareTime", 1);
  store.write_int("autoloop.quick[1].HiRes", al.HiRes[1]);
  store.write_int("WaveGrid", state.FWaveGrid);
  store.write_int("MpcTypeSave", state.FMpcType);

  // Listing options.
  const LISTING_OPTIONS& lo = state.FListingOptions;
  for (int i = 0; i < 20; ++i) store.write_int("SampleListing.Column[" + std::to_string(i) + "]", lo.Column[i]);
  store.write_int("SampleListing.TAB", lo.TAB);
  store.write_int("SampleListing.COMMA", lo.COMMA);
  store.write_int("SampleListing.QuoteStrings", lo.QuoteStrings);
  store.write_int("SampleListing.ThreeDigits", lo.ThreeDigits);
  store.write_int("SampleListing.SortColumn", lo.SortColumn);
  store.write_int("SampleListing.SortDescColumn", lo.SortDescColumn);
  store.write_int("SampleListing.Order", lo.Order);
  store.write_int("SampleListing.Headings", lo.Headings);
  store.write_int("SampleListing.ZoneListing", lo.ZoneListing);
}

void save_splitters(SettingsStore& store, const TForm1Data& state) {
  const SettingsBatch batch(store);
  for (int i = 0; i < 3; ++i) store.write_int("hsplit" + std::to_string(i), state.FSplitWidths[i]);
}

void save_window_layout(SettingsStore& store, const TForm1Data& state, bool maximized, const Bounds& b,
                        bool dual_maximized, const Bounds& d) {
  const SettingsBatch batch(store);
  store.write_int("dual", state.FDualView);
  store.write_int("maximized", maximized ? 1 : 0);
  if (!maximized) {
    store.write_int("left", b.left);
    store.write_int("top", b.top);
    store.write_int("width", b.width);
    store.write_int("height", b.height);
  }
  store.write_int("dual_maximized", dual_maximized ? 1 : 0);
  if (!dual_maximized) {
    store.write_int("dual_left", d.left);
    store.write_int("dual_top", d.top);
    store.write_int("dual_width", d.width);
    store.write_int("dual_height", d.height);
  }
}

}  // namespace vrlp
