#include "app/convert/names.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "app/convert/dest_keys.h"
#include "app/convert/interfaces.h"
#include "app/convert/texts.h"
#include "app/form_state.h"
#include "formats/format.h"
#include "model/file_names.h"

namespace vrlp::convert {
namespace {

bool is_dir(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates one folder level; true when it exists afterwards as a folder.
bool make_level(const std::string& path) {
  if (is_dir(path)) return true;
  if (path_exists(path)) return false;  // a file of that name is in the way
  return ::mkdir(path.c_str(), 0777) == 0 || (errno == EEXIST && is_dir(path));
}

std::string note_name(const TForm1State& form, int key, int offset) {
  const int i = key + offset;
  if (i < 0 || i > 255) return std::string();
  return std::string(form.FNoteNames[i], strnlen(form.FNoteNames[i], sizeof form.FNoteNames[i]));
}

}  // namespace

std::string folder_part(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string file_part(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string extension_of(const std::string& file_name) {
  const std::string name = file_part(file_name);
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::string();
  return name.substr(dot);
}

std::string with_slash(const std::string& folder) {
  if (!folder.empty() && folder.back() != '/') return folder + "/";
  return folder;
}

std::string cut_extension(const std::string& text, int32_t source_format) {
  // Disc entries are volume names, not file names.
  const formats::FormatDescriptor* f = formats::find_format(source_format);
  if (f && f->kind == formats::SourceKind::Disc) return text;
  const size_t dot = text.rfind('.');
  return dot == std::string::npos ? text : text.substr(0, dot);
}

std::string trim_right(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string safe_component(const std::string& name) { return vrlp::safe_file_name(name); }

bool path_exists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

std::string free_numbered_path(const std::string& folder, const std::string& name, const std::string& ext) {
  const std::string plain = folder + name + ext;
  // Past "(1000)" the numbering simply goes on: an existing file is never replaced.
  return path_exists(plain) ? vrlp::free_numbered_path(folder + name, ext) : plain;
}

std::string partition_folder(int32_t partition) {
  if (partition >= 0 && partition < 26) return std::string("PARTITION ") + char('A' + partition);
  return "PARTITION " + std::to_string(partition);
}

void make_destination_path(const TForm1State& form, const SF2& model, const IBankList* banks, int32_t partition,
                           int32_t bank_index, int32_t preset_position, std::string& path) {
  if (!form.FCreatePartition && !form.FCreateVolume && !form.FCreateProgram) return;
  const std::string name = safe_component(file_part(path));
  const std::string base = with_slash(folder_part(path));

  std::string part, volume, program;
  if (model.source_format == SOURCE_AKAI_CD && form.FCreatePartition && partition >= 0)
    part = partition_folder(partition);
  // A volume or program without a name gets no folder of its own.
  auto folder_name = [](const std::string& text) { return text.empty() ? text : safe_component(text); };
  if (form.FCreateVolume && banks && bank_index >= 0 && bank_index < banks->count())
    volume = folder_name(trim_right(cut_extension(banks->text(bank_index), model.source_format)));
  if (form.FCreateProgram && preset_position >= 0 && uint32_t(preset_position) < model.preset_count &&
      size_t(preset_position) + 1 < model.presets.size())
    program = folder_name(trim_right(get_text(model.presets[size_t(preset_position) + 1].name)));

  std::string prefix = base;
  if (!part.empty()) {
    if (!make_level(prefix + part)) return;
    prefix += part + "/";
  }
  if (!volume.empty()) {
    if (!make_level(prefix + volume)) return;
    prefix += volume + "/";
  }
  if (!program.empty()) {
    std::string folder = program;
    if (path_exists(prefix + folder) && !is_sample_key(form.FDestFormat)) {
      int i = 1;
      for (; i <= 999; ++i) {
        folder = program + "(" + std::to_string(i) + ")";
        if (!path_exists(prefix + folder)) break;
      }
      if (i > 999) return;
    }
    if (!make_level(prefix + folder)) return;
    prefix += folder + "/";
  }
  path = prefix + name;
}

std::string output_stem(const TForm1State& form, const SF2& model, uint32_t sample, uint32_t preset) {
  if (sample >= model.sample_count || sample >= model.samples.size()) return std::string();
  const SAMPLEDATA& s = model.samples[sample];
  const std::string own = trim_right(get_text(s.name));
  if (form.FWaveNameStyle == 0) return own;

  const int K = s.root_key & 127;
  const int offset = form.FOctaveNumbers == 1 ? 12 : form.FOctaveNumbers == 2 ? 24 : 0;
  const std::string P =
      preset >= 1 && preset <= model.preset_count && preset < model.presets.size() ? get_text(model.presets[preset].name) : "";
  const char c = form.FNameFillChar;
  int L = K, H = K;
  if (form.FWaveNameStyle >= 10) {
    for (uint32_t z = 0; z < model.zone_count && z < model.zones.size(); ++z) {
      const ZONEDATA& zone = model.zones[z];
      if (zone.sample != sample) continue;
      if (zone.gen_set[GEN_KEY_RANGE]) {
        const int32_t v = SF2::round_int(zone.gens[GEN_KEY_RANGE]);
        L = v % 128;
        H = v / 256;
      }
      break;
    }
  }
  auto N = [&](int k) { return note_name(form, k, offset); };
  std::string t;
  switch (form.FWaveNameStyle) {
    case 1: t = format("%02i", K); break;
    case 2: t = format("%03i", K); break;
    case 3: t = N(K); break;
    case 4: t = format("%s%c%02i", P.c_str(), c, K); break;
    case 5: t = format("%s%c%03i", P.c_str(), c, K); break;
    case 6: t = format("%s%c%s", P.c_str(), c, N(K).c_str()); break;
    case 7: t = format("%s%02i", P.c_str(), K); break;
    case 8: t = format("%s%03i", P.c_str(), K); break;
    case 9: t = P + N(K); break;
    case 10: t = format("%02i-%02i", L, H); break;
    case 11: t = N(L) + "-" + N(H); break;
    case 12: t = format("%02i%c%02i-%02i", K, c, L, H); break;
    case 13: t = format("%s%c%s-%s", N(K).c_str(), c, N(L).c_str(), N(H).c_str()); break;
    default: break;
  }
  return form.FWaveNameStyleAdd ? own + "; " + t : t;
}

std::string make_output_name(const TForm1State& form, const SF2& model, const IBankList* banks, uint32_t sample,
                             uint32_t preset, const std::string& folder, const std::string& ext, FreeNames* names) {
  const std::string name = safe_component(output_stem(form, model, sample, preset));
  std::string path = folder + name + ext;
  make_destination_path(form, model, banks, form.FAkaiPartition, form.FBankIndex, int32_t(preset) - 1, path);
  return names ? names->first_free(folder_part(path), name, ext) : free_numbered_path(folder_part(path), name, ext);
}

int32_t parse_leading_int(const std::string& text) {
  const std::string s = text.substr(0, 64);
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  int64_t v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    v = v * 10 + (s[i] - '0');
    if (v > INT32_MAX) v = INT32_MAX;
  }
  return int32_t(neg ? -v : v);
}

SaveDialogRules::Panel SaveDialogRules::begin_init() {
  initialising_ = true;
  Panel p;
  p.file_name_enabled = form_.FSingleOutputFile != 0;
  p.file_type_enabled = false;
  const bool pl = form_.FLanguage == 1;
  const std::string& key = form_.FDestFormat;
  if (key == "mpcsample") {
    p.checked[1201] = form_.FMpcType == 2;
    p.checked[1202] = form_.FMpcType == 4;
    p.text[1201] = pl ? "MPC Sample typ 2 (np. MPC-3000)" : "MPC Sample type 2 (ex. MPC-3000)";
    p.text[1202] = pl ? "MPC Sample typ 4 (np. MPC-2000) + informacje loop"
                      : "MPC Sample type 4 (ex. MPC-2000) + loop info included";
  } else if (key == "gig3Bank" || key == "gig3Instr") {
    p.text[1204] = std::to_string(giga_max_mb_);
    p.text[1203] = pl ? "Maksymalna wielkość pliku (MB):" : "Maximum file size (MB):";
    p.edit_1204_left_offset = pl ? 165 : 120;
  } else if (key == "tyros") {
    p.text[1206] = std::to_string(tyros_.velocity_low);
    p.text[1207] = std::to_string(tyros_.velocity_high);
    p.checked[1208] = tyros_.fixed_pitch == 1;
    p.checked[1209] = tyros_.split_velocity == 1;
    p.text[1210] = std::to_string(tyros_.split_count);
    p.text[1205] = pl ? "Zakres dynamiki:" : "Velocity range:";
    p.text[1208] = pl ? "Tryb Fixed Pitch" : "Fixed Pitch Sample";
    p.text[1209] = pl ? "Dzielenie zakresu dynamiki:" : "Split velocity range:";
  }
  return p;
}

void SaveDialogRules::command(int id, int code, const std::map<int, std::string>& edits,
                              const std::map<int, bool>& checks) {
  if (initialising_) return;
  const std::string& key = form_.FDestFormat;
  auto edit = [&](int n) {
    auto it = edits.find(n);
    return it == edits.end() ? 0 : parse_leading_int(it->second);
  };
  auto check = [&](int n) {
    auto it = checks.find(n);
    return it != checks.end() && it->second ? 1 : 0;
  };
  if (key == "mpcsample") {
    if (code == 0 && id == 1201) form_.FMpcType = 2;
    if (code == 0 && id == 1202) form_.FMpcType = 4;
  } else if (key == "gig3Bank" || key == "gig3Instr") {
    giga_max_mb_ = edit(1204);
  } else if (key == "tyros") {
    TyrosOptions& t = tyros_;
    t.velocity_low = edit(1206);
    t.velocity_high = edit(1207);
    t.fixed_pitch = check(1208);
    t.split_velocity = check(1209);
    t.split_count = edit(1210);
    auto clamp = [](int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; };
    t.fixed_pitch = clamp(t.fixed_pitch, 0, 1);
    t.split_velocity = clamp(t.split_velocity, 0, 1);
    t.split_count = clamp(t.split_count, 1, 32);
    t.velocity_low = clamp(t.velocity_low, 0, 127);
    t.velocity_high = clamp(t.velocity_high, 0, 127);
    if (t.velocity_high < t.velocity_low) t.velocity_low = t.velocity_high;
  }
}

}  // namespace vrlp::convert
