/*
 * Builds the output path of a converted file: a name in the chosen style, made fit for the disk,
 * optionally placed under partition, volume and program folders, and numbered when it is taken.
 * make_output_name runs that chain for one sample through output_stem, make_destination_path and a
 * free-name search. Folders are created on the way, but the file itself is left to the caller.
 * SaveDialogRules stands apart: it connects a destination's option panel to the stored values and
 * ignores notifications while the panel is being filled.
 */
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
  // stat follows links, so a link to a folder passes, whereas path_exists uses lstat and also sees
  // a link whose target is gone.
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates one folder level; true when it exists afterwards as a folder.
bool make_level(const std::string& path) {
  if (is_dir(path)) return true;
  if (path_exists(path)) return false;  // a file of that name is in the way
  // EEXIST means that something appeared after the tests above, which is fine as long as it is a
  // folder.
  return ::mkdir(path.c_str(), 0777) == 0 || (errno == EEXIST && is_dir(path));
}

std::string note_name(const TForm1State& form, int key, int offset) {
  const int i = key + offset;
  if (i < 0 || i > 255) return std::string();
  // strnlen stops at the field size, so a note name that fills its field needs no terminator.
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
  // The folder is cut off first so that a dot in it does not count: "kit.v2/snare" has no
  // extension.
  const std::string name = file_part(file_name);
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::string();
  return name.substr(dot);
}

std::string with_slash(const std::string& folder) {
  // An empty folder stays empty, because a lone "/" would turn a relative path into one from the
  // root.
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

// path is assigned only in the last statement, once all wanted levels exist; folders made before a
// failure remain. With all three options /out/Snare.wav can become /out/PARTITION
// A/DRUMS/Kit/Snare.wav.
void make_destination_path(const TForm1State& form, const SF2& model, const IBankList* banks, int32_t partition,
                           int32_t bank_index, int32_t preset_position, std::string& path) {
  if (!form.FCreatePartition && !form.FCreateVolume && !form.FCreateProgram) return;
  const std::string name = safe_component(file_part(path));
  const std::string base = with_slash(folder_part(path));

  std::string part, volume, program;
  if (formats::lists_volumes(model.source_format) && form.FCreatePartition && partition >= 0)
    part = partition_folder(partition);
  // A volume or program without a name gets no folder of its own.
  auto folder_name = [](const std::string& text) { return text.empty() ? text : safe_component(text); };
  // folder_name tests for an empty text before it calls safe_component, which would turn it into
  // "Untitled".
  if (form.FCreateVolume && banks && bank_index >= 0 && bank_index < banks->count())
    volume = folder_name(trim_right(cut_extension(banks->text(bank_index), model.source_format)));
  // The position counts from 0 and the presets from 1, so position 0 reads presets[1]; a negative
  // position gives no program folder.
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
    // Sample destinations share an existing program folder, since the samples of a program come
    // through here one at a time. Other destinations get a new one, "Kit(1)" to "Kit(999)"; when
    // all of these are taken the path stays unchanged.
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
  // Shifts only the note-name lookup, by one or two octaves of 12 keys; the numeric styles print
  // the key unshifted.
  const int offset = form.FOctaveNumbers == 1 ? 12 : form.FOctaveNumbers == 2 ? 24 : 0;
  const std::string P =
      preset >= 1 && preset <= model.preset_count && preset < model.presets.size() ? get_text(model.presets[preset].name) : "";
  const char c = form.FNameFillChar;
  int L = K, H = K;
  if (form.FWaveNameStyle >= 10) {
    for (uint32_t z = 0; z < model.zone_count && z < model.zones.size(); ++z) {
      const ZONEDATA& zone = model.zones[z];
      // The first zone that uses the sample decides, even if it sets no key range; L and H then
      // stay at the root key. A range value of 15396 gives L = 15396 % 128 = 36 and H = 15396 /
      // 256 = 60, so style 10 yields "36-60".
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
  // preset counts from 1 here, so preset 0 becomes -1 and gets no program folder.
  make_destination_path(form, model, banks, form.FAkaiPartition, form.FBankIndex, int32_t(preset) - 1, path);
  // Nothing is reserved by this search: a caller that passes names has to report the name as taken
  // once the file is written.
  return names ? names->first_free(folder_part(path), name, ext) : free_numbered_path(folder_part(path), name, ext);
}

int32_t parse_leading_int(const std::string& text) { return formats::leading_int(text); }

SaveDialogRules::Panel SaveDialogRules::begin_init() {
  // Set before the controls are filled, since filling them can raise notifications that command
  // would otherwise treat as changes by the user.
  initialising_ = true;
  Panel p;
  p.file_name_enabled = form_.FSingleOutputFile != 0;
  p.file_type_enabled = false;
  if (const DestKey* k = find_dest_key(form_.FDestFormat); k && k->dialog_init) {
    formats::DialogPanel panel;
    k->dialog_init(values_, form_.FLanguage, panel);
    p.text = std::move(panel.text);
    p.checked = std::move(panel.checked);
    p.edit_1204_left_offset = panel.edit_1204_left_offset;
  }
  return p;
}

void SaveDialogRules::command(int id, int code, const std::map<int, std::string>& edits,
                              const std::map<int, bool>& checks) {
  if (initialising_) return;
  if (const DestKey* k = find_dest_key(form_.FDestFormat); k && k->dialog_command)
    k->dialog_command(values_, formats::DialogCommand{id, code, edits, checks});
}

}  // namespace vrlp::convert
