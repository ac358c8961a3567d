#include "app/browser/folder_browser.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/browser/dir_entries.h"
#include "app/form_state.h"
#include "formats/format.h"
#include "model/bank_model.h"
#include "model/file_names.h"
#include "model/source_format.h"

namespace vrlp::browser {

// ---- Path list.

void clear_path_list(TForm1State& form) { form.FPathList.clear(); }

void add_bank_entry(TForm1State& form, const std::string& path) { form.FPathList.push_back({false, path}); }

void add_wave_entry(TForm1State& form, const std::string& path) { form.FPathList.push_back({true, path}); }

std::string bank_path(const TForm1State& form, int32_t n) {
  if (n < 0 || size_t(n) >= form.FPathList.size() || form.FPathList[size_t(n)].wave) return std::string();
  return form.FPathList[size_t(n)].path;
}

std::string wave_path(const TForm1State& form, int32_t n) {
  if (n < 0 || size_t(n) >= form.FPathList.size() || !form.FPathList[size_t(n)].wave) return std::string();
  return form.FPathList[size_t(n)].path;
}

std::vector<std::string> SortBankList(TForm1State& form) {
  auto& list = form.FPathList;
  const bool banks = std::none_of(list.begin(), list.end(), [](const auto& e) { return e.wave; });
  std::vector<std::string> names;
  if (list.empty() || !banks) return names;
  // std::string compares as unsigned bytes; names equal in two folders keep
  // the order in which they were found.
  std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
    return file_name_part(a.path) < file_name_part(b.path);
  });
  names.reserve(list.size());
  for (const auto& e : list) names.push_back(file_name_part(e.path));
  return names;
}

void CutExtension(std::string& name, int32_t source_format) {
  const formats::FormatDescriptor* f = formats::find_format(source_format);
  if (f && f->kind == formats::SourceKind::Disc) return;
  size_t dot = name.rfind('.');
  size_t slash = name.rfind('/');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) name.resize(dot);
}

// ---- Folder tree.

namespace {

std::string with_slash(std::string s) {
  if (s.empty() || s.back() != '/') s += '/';
  return s;
}

std::string home_folder() {
  const char* h = std::getenv("HOME");
  if (h && *h) return h;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

bool is_folder(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

// A user folder from the XDG user-dirs file ("XDG_DESKTOP_DIR="$HOME/Desktop""),
// else home + fallback, else the home folder itself.
std::string user_folder(const char* key, const char* fallback) {
  const std::string home = home_folder();
  const char* cfg = std::getenv("XDG_CONFIG_HOME");
  std::string file = (cfg && *cfg ? std::string(cfg) : home + "/.config") + "/user-dirs.dirs";
  std::ifstream in(file);
  std::string line;
  const std::string prefix = std::string(key) + "=\"";
  while (std::getline(in, line)) {
    if (line.compare(0, prefix.size(), prefix) != 0 || line.size() < prefix.size() + 1 || line.back() != '"')
      continue;
    std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
    if (value.compare(0, 5, "$HOME") == 0) value = home + value.substr(5);
    if (!value.empty() && value[0] == '/' && is_folder(value)) return with_slash(value);
  }
  std::string guess = home + "/" + fallback;
  return with_slash(is_folder(guess) ? guess : home);
}

std::string drive_caption(const std::string& folder) {
  std::string bare = folder.size() > 1 && folder.back() == '/' ? folder.substr(0, folder.size() - 1) : folder;
  std::string name = bare == "/" ? std::string("/") : file_name_part(bare);
  return name + " (" + bare + ")";
}

bool has_visible_subfolder(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    std::error_code ec2;
    if (!name.empty() && name[0] != '.' && it->is_directory(ec2)) return true;
  }
  return false;
}

}  // namespace

std::string desktop_folder() { return user_folder("XDG_DESKTOP_DIR", "Desktop"); }
std::string documents_folder() { return user_folder("XDG_DOCUMENTS_DIR", "Documents"); }

std::vector<DriveRoot> drive_roots() {
  std::vector<DriveRoot> roots;
  auto add = [&](const std::string& folder) {
    std::string f = with_slash(folder);
    for (const auto& r : roots)
      if (r.folder == f) return;
    roots.push_back({drive_caption(f), f});
  };
  add("/");
  add(home_folder());
  for (const char* base : {"/media/", "/mnt/"})
    for (const auto& e : read_folder(base))
      if (e.directory && !e.hidden()) add(std::string(base) + e.name);
  return roots;
}

std::string folder_of_drive_caption(const std::string& caption) {
  // Folder names hold no "/", so the first " (/" starts the folder.
  size_t open = caption.find(" (/");
  if (open == std::string::npos || caption.empty() || caption.back() != ')') return std::string();
  return with_slash(caption.substr(open + 2, caption.size() - open - 3));
}

std::string folder_of_node(int root, const std::vector<std::string>& chain) {
  std::string folder;
  size_t first = 0;
  if (root == 0 || root == 1) {
    folder = root == 0 ? desktop_folder() : documents_folder();
  } else if (root == 2) {
    if (chain.empty()) return std::string();
    folder = folder_of_drive_caption(chain[0]);
    if (folder.empty()) return std::string();
    first = 1;
  } else {
    return std::string();
  }
  for (size_t i = first; i < chain.size(); ++i) folder += chain[i] + "/";
  return folder;
}

std::vector<SubFolder> list_subfolders(const std::string& folder, bool show_hidden) {
  std::vector<SubFolder> out;
  for (const auto& e : read_folder(folder)) {
    if (!e.directory || (e.hidden() && !show_hidden)) continue;
    SubFolder s;
    s.name = e.name;
    s.hidden = e.hidden();
    s.has_children = has_visible_subfolder(with_slash(folder) + e.name);
    out.push_back(std::move(s));
  }
  std::stable_sort(out.begin(), out.end(), [](const SubFolder& a, const SubFolder& b) {
    return ascii_lower(a.name) < ascii_lower(b.name);
  });
  return out;
}

// ---- Listings.

std::vector<std::string> bank_extensions(int32_t code) {
  const formats::FormatDescriptor* f = formats::find_format(code);
  if (!f || f->kind != formats::SourceKind::File) return {};
  std::vector<std::string> ext;
  for (const formats::FileExtension& e : f->extensions) ext.push_back(e.ext);
  return ext;
}

std::vector<std::string> all_bank_extensions() {
  std::vector<std::string> ext;
  for (const formats::FormatDescriptor& f : formats::formats()) {
    if (f.kind != formats::SourceKind::File || !f.in_all_formats) continue;
    for (const formats::FileExtension& e : f.extensions) ext.push_back(ascii_lower(e.ext));
  }
  return ext;
}

void FindBankFiles(TForm1State& form, const std::string& extension) {
  if (form.FFolder.empty()) return;
  const std::string want = ascii_lower(extension);
  for (const auto& e : read_folder(form.FFolder))
    if (!e.directory && e.regular && lower_extension(e.name) == want) add_bank_entry(form, form.FFolder + e.name);
}

void FindAllBankFiles(TForm1State& form) {
  if (form.FFolder.empty()) return;
  const std::vector<std::string> all = all_bank_extensions();
  for (const auto& e : read_folder(form.FFolder)) {
    if (e.directory || !e.regular) continue;
    if (std::find(all.begin(), all.end(), lower_extension(e.name)) != all.end())
      add_bank_entry(form, form.FFolder + e.name);
  }
}

int32_t listing_mode(const SF2& bank, const BankList& list) { return list.all_formats ? -1 : bank.source_format; }

bool is_bank_file_mode(int32_t m) { return m == -1 || formats::is_file_source(m); }

void reset_for_listing(SF2& bank, TForm1State& form) {
  bank.sample_count = bank.preset_count = bank.layer_count = bank.zone_count = 0;
  form.FBankIndex = -1;
  form.FCurPreset = 0;
  form.FCurLayer = form.FCurZone = -1;
  form.FCurSample = -1;
  form.FBankPath.clear();
}

formats::ProbeFn audio_probe(int kind) {
  const formats::AudioKind* k = formats::find_audio_kind(kind);
  return k ? k->probe : formats::ProbeFn();
}

int audio_kind_of_extension(const std::string& ext) {
  for (const formats::AudioKind& k : formats::audio_kinds())
    for (const char* e : k.search_extensions.empty() ? k.extensions : k.search_extensions)
      if (ext == e) return k.kind;
  return -1;
}

formats::ProbeResult run_probe(const SF2& bank, TForm1State& form, const formats::ProbeFn& probe,
                               const std::string& path, const std::string& name, int index, const TextLookup& texts,
                               std::string* flac_damage_said) {
  formats::ProbeInputs in;
  in.path = path;
  in.name = name;
  in.index = index;
  in.show_compressed = form.settings.WaveShowCompressed != 0;
  in.texts = texts;
  in.flac_damage_said = flac_damage_said;
  in.language = form.FLanguage;
  formats::ProbeResult r = probe(in);
  if (r.accepted) form.FWaveRecords += r.record;
  return r;
}

bool take_audio_file(const SF2& bank, TForm1State& form, const formats::ProbeFn& probe, const std::string& path,
                     const std::string& name, const TextLookup& texts, std::string* flac_damage_said,
                     std::vector<WaveListNode>& nodes) {
  formats::ProbeResult r = run_probe(bank, form, probe, path, name, int(nodes.size()), texts, flac_damage_said);
  if (!r.accepted) return false;
  add_wave_entry(form, path);
  nodes.push_back(std::move(r.node));
  return true;
}

bool list_audio_file(SF2& bank, TForm1State& form, const std::string& path, const TextLookup& texts,
                     std::string* flac_damage_said) {
  const int kind = audio_kind_of_extension(lower_extension(path));
  const formats::ProbeFn probe = kind < 0 ? formats::ProbeFn() : audio_probe(kind);
  form.all_formats = 0;
  bank.source_format = SOURCE_WAVE;
  reset_for_listing(bank, form);
  form.FFolder = path.substr(0, path.rfind('/') + 1);
  form.FExplorerPath = form.FFolder;
  clear_path_list(form);
  form.FWaveRecords.clear();
  if (!probe) return false;
  std::vector<WaveListNode> nodes;
  take_audio_file(bank, form, probe, path, file_name_part(path), texts, flac_damage_said, nodes);
  build_wave_bank(bank, form, nodes);
  return !nodes.empty();
}

FolderListing list_folder(SF2& bank, TForm1State& form, const TextLookup& texts, std::string* flac_damage_said) {
  FolderListing out;
  const int32_t mode = listing_mode(bank, form);
  form.FBankIndex = -1;
  if (is_bank_file_mode(mode)) {
    out.listed = true;
    form.FExplorerPath = form.FFolder;
    clear_path_list(form);
    if (mode == -1) {
      FindAllBankFiles(form);
    } else {
      for (const auto& ext : bank_extensions(mode)) FindBankFiles(form, ext);
    }
    out.bank_items = SortBankList(form);
  } else if (mode == SOURCE_WAVE) {
    out.listed = out.audio = true;
    form.FExplorerPath = form.FFolder;
    clear_path_list(form);
    form.FWaveRecords.clear();
    if (form.FFolder.empty()) return out;
    const auto entries = read_folder(form.FFolder);
    for (const formats::AudioKind& kind : formats::audio_kinds()) {
      if (kind.kind < 0 || size_t(kind.kind) >= sizeof form.FAudioFilter || !form.FAudioFilter[kind.kind]) continue;
      if (!kind.probe) continue;
      for (const char* ext : kind.extensions) {
        for (const auto& e : entries) {
          if (e.directory || !e.regular || lower_extension(e.name) != ext) continue;
          take_audio_file(bank, form, kind.probe, form.FFolder + e.name, e.name, texts, flac_damage_said,
                          out.wave_nodes);
        }
      }
    }
    build_wave_bank(bank, form, out.wave_nodes);
  }
  return out;
}

int bank_list_icon(const std::string& text, int32_t source_format) {
  const formats::FormatDescriptor* source = formats::find_format(source_format);
  if (source && source->kind == formats::SourceKind::LooseAudio) return -1;
  if (source_format == SOURCE_AKAI_CD) return 65;
  if (source_format == SOURCE_EMU_CD) return 64;
  const std::string ext = lower_extension(text);
  for (const formats::FormatDescriptor& f : formats::formats())
    for (const formats::FileExtension& e : f.extensions)
      if (ext == ascii_lower(e.ext)) return e.icon;
  return 37;
}

}  // namespace vrlp::browser
