#include "app/browser/bank_click.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "app/browser/folder_browser.h"
#include "model/io/byte_source.h"
#include "model/open_bank.h"
#include "model/bank_model.h"
#include "model/snapshot.h"

namespace vrlp::browser {

// ---- Labels.

std::string wusik_label(int kind, bool v4) {
  std::string s = "Wusikstation ???";
  if (kind == 0) s = v4 ? "WusikSND V4" : "WusikSND";
  else if (kind == 10) s = "Wusik Bank";
  else if (kind == 20) s = "Wusik Preset";
  else if (kind == 21) s = "Wusik Preset v1";
  else if (kind == 22) s = "Wusik Preset v2";
  else if (kind >= 23) s = "Wusik Preset v3";
  if (kind >= 20 && v4) s = "Wusik V4 Preset";
  return s;
}

std::string renoise_label(bool song, const std::string& version) {
  std::string s = song ? "Renoise SONG " : "Renoise XRNI ";
  return s + (version.empty() ? "???" : "ver." + version);
}

SfzLabels sfz_labels(int kinds) {
  static const SfzLabels table[8] = {
      {"SFZ + ???", "Wav/Ogg Files"},     {"SFZ + Wav", "Wav Files"},
      {"SFZ + Ogg", "Ogg Files"},         {"SFZ + Wav/Ogg", "Wav/Ogg Files"},
      {"SFZ + Aif", "Aif Files"},         {"SFZ + Aif/Wav", "Aif/Wav Files"},
      {"SFZ + Aif/Ogg", "Aif/Ogg Files"}, {"SFZ + Aif/Ogg/Wav", "Aif/Ogg/Wav Files"}};
  return table[kinds & 7];
}

std::string kontakt_label(int version) {
  switch (version) {
    case 0: return "Kontakt 1.x";
    case 20: return "Kontakt 2.0";
    case 30: return "Kontakt 3.x";
    case 40: return "Kontakt 4.x";
    default: return "Kontakt ???";
  }
}

std::string halion_label(const std::string& magic, int32_t v) {
  if (magic != "FPCh" && magic != "FBCh") return std::string();
  if (v == 0) return "Halion ???";
  std::string s = v < 0x100f ? "Halion 1.x" : "Halion 3.x";
  switch (v) {
    case 0x1009: case 0x100a: s = "Halion 1.0"; break;
    case 0x100d: s = "Halion 1.1"; break;
    case 0x100f: s = "Halion 2.0"; break;
    case 0x1010: s = "Halion 2.02"; break;
    case 0x1012: s = "Halion 3.0.1.538"; break;
    case 0x1013: s = "Halion 3.0.xxx"; break;
    case 0x1014: s = "Halion 3.1.0.819"; break;
    case 0x1015: s = "Halion 3.1.0.947"; break;
    case 0x1016: s = "Halion 3.1.xxx"; break;
    case 0x1017: s = "Halion 3.2.0.1313"; break;
    default: if (v >= 0x1018) s = "Halion 3.2.xxx"; break;
  }
  return s;
}

std::string sts_label(int type) {
  switch (type) {
    case 3: return "Akai S3000 Program";
    case 1: return "Akai S1000 Program";
    case 255: return "Unknown STS Program";
    default: return "STS Program";
  }
}

std::string dls_label(int level, bool via_gigastudio) {
  if (level == 2) return "DLS Level 2";
  if (level == 12) return via_gigastudio ? "DLS Level 1+2" : "DLS Level 1/2";
  return "DLS Level 1";
}

std::string gigastudio_label(int16_t major, int16_t minor) {
  return "GigaStudio " + std::to_string(major) + "." + std::to_string(minor);
}

std::string soundfont_label(int16_t version) {
  char buf[48];
  auto r = std::to_chars(buf, buf + sizeof buf, double(version) * 0.1, std::chars_format::fixed, 1);
  return "SoundFont " + std::string(buf, r.ptr);
}

std::string akai_volume_label(uint8_t type, const TextLookup& texts) {
  std::string s = (type & 3) == 1 ? "Akai S1000" : (type & 3) == 3 ? "Akai S3000" : "Akai ?";
  if (type & 0x80) s += " " + (texts ? texts(TEXT_HIDDEN_VOLUME) : english_text(TEXT_HIDDEN_VOLUME));
  return s;
}

namespace {

std::map<int32_t, ReportHook>& report_hooks() {
  static std::map<int32_t, ReportHook> hooks;
  return hooks;
}

// ---- Branches.

enum class Test { None, OwnBank, CcnK, Aprg, StsByte, Ds404, Solton, RiffDls, Sfbk, Sfp, Sth };
enum class Failure { KeepPrevious, Solton, SampleTank, Ds404 };

struct Branch {
  int32_t code;
  Test test;
  const char* name;    // the format in messages
  const char* label1;  // at begin; nullptr keeps Label1 until the reader ran
  bool label4;         // Label4 emptied at begin
  Failure failure;
};

// In the order they are tried; at most one runs.
const Branch branches[] = {
    {SOURCE_NEWFORMAT, Test::OwnBank, "Quillmark Bank", "Quillmark Bank", true, Failure::KeepPrevious},
    {SOURCE_EMULATORX, Test::None, "Emulator X", "Emulator X", true, Failure::KeepPrevious},
    {SOURCE_WUSIK, Test::None, "Wusikstation", "Wusikstation ???", true, Failure::KeepPrevious},
    {SOURCE_TYROS, Test::None, "Yamaha Tyros", "Yamaha Tyros", true, Failure::KeepPrevious},
    {SOURCE_RENOISE, Test::None, "Renoise", "Renoise ???", true, Failure::KeepPrevious},
    {SOURCE_DASHSND, Test::None, "Dash Signature", "Dash Signature", true, Failure::KeepPrevious},
    {SOURCE_SFZ, Test::None, "SFZ", "SFZ", true, Failure::KeepPrevious},
    {SOURCE_KONTAKT, Test::None, "Kontakt", "Kontakt ???", true, Failure::KeepPrevious},
    {SOURCE_HALION, Test::CcnK, "Halion", "", true, Failure::KeepPrevious},
    {SOURCE_AKP, Test::Aprg, "Akai S5000/S6000", "Akai S5000/S6000", true, Failure::KeepPrevious},
    {SOURCE_STS, Test::StsByte, "STS", "STS Program", true, Failure::KeepPrevious},
    {SOURCE_DS404, Test::Ds404, "DS-404", "DS-404 Patch", true, Failure::Ds404},
    {SOURCE_SOLTON, Test::Solton, "Solton MS", "Solton MS", true, Failure::Solton},
    {SOURCE_DLS, Test::RiffDls, "DLS", nullptr, true, Failure::KeepPrevious},
    {SOURCE_GIG, Test::RiffDls, "GigaStudio", nullptr, true, Failure::KeepPrevious},
    {SOURCE_SF2, Test::Sfbk, "SoundFont", "", false, Failure::KeepPrevious},
    {SOURCE_SFP, Test::Sfp, "SampleFarm", "", false, Failure::KeepPrevious},
    {SOURCE_SAMPLETANK, Test::Sth, "SampleTank", "", false, Failure::SampleTank},
};

bool head_test(Test t, const uint8_t* h) {
  auto at = [h](size_t pos, const char* s) { return std::memcmp(h + pos, s, std::strlen(s)) == 0; };
  switch (t) {
    case Test::None: return true;
    case Test::OwnBank: return at(0, "RIFF") && at(8, "VRLPBANK");
    case Test::CcnK: return at(0, "CcnK");
    case Test::Aprg: return at(0, "RIFF") && at(8, "APRG");
    case Test::StsByte: return h[0] == 1;
    case Test::Ds404: return at(0, "Ms10100M") || at(0, "Ms10100B");
    case Test::Solton:
      return h[0] == 0xF0 && h[1] == 0 && h[2] == 0x20 && h[3] == 0 && h[4] == 0 && h[5] == 0 &&
             (h[6] == 0 || h[6] == 6);
    case Test::RiffDls: return at(0, "RIFF") && at(8, "DLS ");
    case Test::Sfbk: return at(0, "RIFF") && at(8, "sfbk");
    case Test::Sfp: return at(0, "sfp ");
    case Test::Sth: return at(0, "STH");
  }
  return false;
}

bool is_file_code(int32_t c) {
  return c == 0 || c == 1 || c == 4 || c == 5 || (c >= 7 && c <= 15) || (c >= 17 && c <= 21);
}

std::string kept_text(const TForm1State& form, const char* format) {
  if (form.FLanguage == 1) return std::string("TO NIE JEST PLIK ") + format + " - POPRZEDNI BANK POZOSTAJE !";
  return std::string("NOT A VALID ") + format + " FILE - PREVIOUS BANK KEPT !";
}

std::string not_yet_text(const TForm1State& form, const char* format) {
  if (form.FLanguage == 1) return std::string("PLIKI ") + format + " NIE SĄ JESZCZE OBSŁUGIWANE !";
  return std::string(format) + " FILES CAN'T BE READ YET !";
}

std::string text_of(const TextLookup& texts, int slot) { return texts ? texts(slot) : english_text(slot); }

void empty_model_counts() { sf2.sample_count = sf2.preset_count = sf2.layer_count = sf2.zone_count = 0; }

}  // namespace

void register_reader_report(int32_t source_code, ReportHook hook) { report_hooks()[source_code] = std::move(hook); }

namespace {

ClickOutcome click_entry(TForm1State& form, int32_t n, bool dls_writer_busy, const TextLookup& texts) {
  using Kind = ClickOutcome::Kind;
  ClickOutcome out;
  if (dls_writer_busy) return out;
  form.StopPlayback();
  if (n == form.FBankIndex) {
    out.kind = Kind::SameEntry;
    return out;
  }

  // What names the loaded bank, put back when the clicked file is refused.
  const int32_t previous_index = form.FBankIndex;
  const std::string previous_path = form.FBankPath;
  const std::string previous_text = sf2.format_text;
  const int32_t previous_code = sf2.source_format;

  form.FBankPath.clear();
  form.FPresetSelection.clear();
  form.FSelection.clear();
  sf2.format_text.clear();
  out.final_steps = true;

  if (!sf2.all_formats && !is_file_code(sf2.source_format)) {
    out.kind = sf2.source_format == SOURCE_AKAI_CD || sf2.source_format == SOURCE_EMU_CD ? Kind::DiscSource
                                                                                          : Kind::NoFileSource;
    return out;
  }

  out.show_convert = true;
  form.FBankIndex = n;
  const std::string path = bank_path(form, n);
  form.FBankPath = path;

  std::unique_ptr<io::FileSource> file = path.empty() ? nullptr : io::FileSource::open(path);
  if (!file) {
    out.kind = Kind::CannotOpen;
    out.caption = text_of(texts, TEXT_UNABLE_TO_OPEN);
    out.clear_bank = true;
    out.final_steps = false;
    return out;
  }
  uint8_t head[20] = {};
  if (file->read_at(0, head, 16) < 16) {
    out.kind = Kind::TooSmall;
    out.caption = text_of(texts, TEXT_FILE_TOO_SMALL);
    out.clear_bank = true;
    out.final_steps = false;
    return out;
  }

  auto keep_previous = [&](std::string caption) {
    form.FBankIndex = previous_index;
    form.FBankPath = previous_path;
    sf2.format_text = previous_text;
    sf2.source_format = previous_code;
    out.kind = Kind::KeptPrevious;
    out.caption = std::move(caption);
    out.show_convert = previous_index >= 0;
    out.final_steps = false;
    return out;
  };
  auto clear_loaded = [&]() {
    form.FLoopBackup.clear();
    form.FLoopEdits.clear();
    form.FResampledActive = 0;
  };

  if (sf2.all_formats) {
    sf2.source_format = SF2::identify_file(*file, path);
    if (sf2.source_format == SOURCE_NONE) {
      empty_model_counts();
      clear_loaded();
      out.kind = Kind::Unrecognised;
      out.set_labels = out.set_label4 = true;
      out.rebuild_views = true;
      out.no_preset = true;
      form.FCurPreset = 0;
      form.FCurLayer = form.FCurZone = -1;
      form.FCurSample = -1;
      return out;
    }
  }

  const Branch* branch = nullptr;
  for (const Branch& b : branches)
    if (b.code == sf2.source_format) branch = &b;
  if (!branch) return keep_previous(kept_text(form, source_format_tags[0]));

  if (!head_test(branch->test, head)) {
    switch (branch->failure) {
      case Failure::KeepPrevious: return keep_previous(kept_text(form, branch->name));
      case Failure::Solton: out.caption = text_of(texts, TEXT_UNKNOWN_SOLTON); break;
      case Failure::SampleTank: out.caption = text_of(texts, TEXT_UNKNOWN_SAMPLETANK); break;
      case Failure::Ds404: break;
    }
    out.kind = Kind::Cleared;
    out.clear_bank = true;
    // The cleared bank has no preset: the current indices go back and the
    // play panel goes away, except after a DS-404 file, which skips that.
    if (branch->failure != Failure::Ds404) {
      out.no_preset = true;
      form.FCurPreset = 0;
      form.FCurLayer = form.FCurZone = -1;
      form.FCurSample = -1;
    }
    return out;
  }

  const BankReader* reader = find_bank_reader(branch->code);
  if (!reader) return keep_previous(not_yet_text(form, branch->name));
  std::string error;
  if (!reader->read(form, n, file.get(), path, head, 12, &error)) {
    if (!error.empty()) return keep_previous(error);
    ClickOutcome kept = keep_previous(kept_text(form, branch->name));
    if (branch->code == SOURCE_HALION) {
      kept.set_labels = kept.set_label4 = true;
      kept.label4 = "NOT HALION FILE";
    }
    return kept;
  }

  // The reader read the bank: labels, views and first preset.
  clear_loaded();
  ReaderReport report;
  if (auto it = report_hooks().find(branch->code); it != report_hooks().end() && it->second) it->second(report);
  out.kind = Kind::Loaded;
  out.set_labels = true;
  out.set_label4 = branch->label4;
  out.label1 = branch->label1 ? branch->label1 : "";
  out.rebuild_views = true;
  out.select_first_preset = true;
  switch (branch->code) {
    case SOURCE_WUSIK: out.label1 = wusik_label(report.wusik_kind, report.wusik_v4); break;
    case SOURCE_RENOISE: out.label1 = renoise_label(report.renoise_song, report.renoise_version); break;
    case SOURCE_SFZ: {
      SfzLabels l = sfz_labels(report.sfz_kinds);
      out.label1 = l.label;
      out.list_header = l.list_header;
      break;
    }
    case SOURCE_KONTAKT: out.label1 = kontakt_label(report.kontakt_version); break;
    case SOURCE_HALION: out.label1 = halion_label(report.halion_magic.empty() ? "FPCh" : report.halion_magic,
                                                  report.halion_version);
      break;
    case SOURCE_STS: out.label1 = sts_label(report.sts_type); break;
    case SOURCE_DS404: out.label1 = std::memcmp(head, "Ms10100B", 8) == 0 ? "DS-404 Multi" : "DS-404 Patch"; break;
    case SOURCE_SOLTON: out.fill_sample_list_always = true; break;
    case SOURCE_DLS: out.label1 = dls_label(report.dls_level, false); break;
    case SOURCE_GIG:
      if (report.giga_plain_dls) {
        sf2.source_format = SOURCE_DLS;
        out.label1 = dls_label(report.dls_level, true);
      } else {
        out.label1 = gigastudio_label(report.giga_major, report.giga_minor);
        out.scan_gigastudio = sf2.settings.GigaScanOnImport != 0;
      }
      break;
    case SOURCE_SF2:
    case SOURCE_SFP: out.label1 = soundfont_label(sf2.sf2_version); break;
    case SOURCE_SAMPLETANK:
      if (report.sampletank_version > 1) {
        empty_model_counts();
        out.label1 = "SampleTank 2.0";
        out.label4 = "NOT SUPPORTED";
        out.set_label4 = true;
      }
      break;
    default: break;
  }
  sf2.format_text = out.label1;
  if (sf2.preset_count == 0) {
    out.no_preset = true;
    form.FCurPreset = 0;
    form.FCurLayer = form.FCurZone = -1;
    form.FCurSample = -1;
  }
  return out;
}

}  // namespace

ClickOutcome bank_click(TForm1State& form, int32_t n, bool dls_writer_busy, const TextLookup& texts) {
  ClickOutcome out = click_entry(form, n, dls_writer_busy, texts);
  // The default loop crossfade reaches every bank the click leaves loaded.
  if (out.final_steps && !out.clear_bank) apply_default_sample_setting(form);
  return out;
}

}  // namespace vrlp::browser
