#include "app/settings_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "model/io/byte_sink.h"
#include "platform/version.h"

namespace vrlp {

namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

std::string lowered(std::string s) {
  for (auto& c : s) c = lower(c);
  return s;
}

bool is_break(char c) { return c == '\r' || c == '\n'; }

// Finds the first line whose lower-cased text starts with key. Returns the
// line's start, end (first break) and span end (after the following breaks).
bool find_line(const std::string& content, const std::string& key, size_t& start, size_t& end, size_t& span_end) {
  size_t i = 0;
  const size_t n = content.size();
  while (i < n && is_break(content[i])) ++i;
  while (i < n) {
    size_t e = i;
    while (e < n && !is_break(content[e])) ++e;
    size_t s = e;
    while (s < n && is_break(content[s])) ++s;
    if (e - i >= key.size()) {
      bool match = true;
      for (size_t k = 0; k < key.size() && match; ++k) match = lower(content[i + k]) == key[k];
      if (match) {
        start = i;
        end = e;
        span_end = s;
        return true;
      }
    }
    i = s;
  }
  return false;
}

std::string search_key(const std::string& name) { return lowered(name) + "="; }

}  // namespace

static std::string& data_folder_override() {
  static std::string f;
  return f;
}

void set_data_folder_override(const std::string& folder) {
  data_folder_override() = folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

std::string program_data_folder() {
  if (!data_folder_override().empty()) return data_folder_override();
  std::string self = program_path();
  if (!self.empty()) {
    std::string folder = std::filesystem::path(self).parent_path().string();
    if (!folder.empty() && ::access(folder.c_str(), W_OK) == 0) return folder.back() == '/' ? folder : folder + "/";
  }
  std::string base;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/')
    base = x;
  else if (const char* h = std::getenv("HOME"); h && *h)
    base = std::string(h) + "/.config";
  else
    base = "/tmp";
  std::string folder = base + "/vrlp/";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return folder;
}

void SettingsStore::set_path(std::string p) {
  if (p == path_) return;
  path_ = std::move(p);
  content_.clear();
  loaded_ = false;
  set_aside_ = false;
}

const std::string& SettingsStore::content() const {
  if (loaded_) return content_;
  loaded_ = true;
  content_.clear();
  if (path_.empty()) return content_;
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return content_;
  struct stat st {};
  // Only a regular file of a sensible size is read; a folder of that name reads as empty.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    if (uint64_t(st.st_size) > MAX_FILE_BYTES) {
      ::close(fd);
      // Kept for the user to look at, out of the way of the next save.
      set_aside_ = ::rename(path_.c_str(), (path_ + ".bad").c_str()) == 0;
      return content_;
    }
    content_.resize(size_t(st.st_size));
    size_t done = 0;
    while (done < content_.size()) {
      const ssize_t r = ::read(fd, content_.data() + done, content_.size() - done);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      done += size_t(r);
    }
    content_.resize(done);
  }
  ::close(fd);
  return content_;
}

std::string SettingsStore::take_load_message(int32_t language) {
  content();
  if (!set_aside_) return std::string();
  set_aside_ = false;
  return language == 1
             ? "Plik ustawień " + path_ + " jest większy niż 1 MB; odłożono go jako " + path_ +
                   ".bad i ustawienia wracają do wartości domyślnych."
             : "The settings file " + path_ + " is larger than 1 MB; it was set aside as " + path_ +
                   ".bad and the settings start from their defaults.";
}

bool SettingsStore::save(std::string* error, int32_t language) {
  if (path_.empty()) return true;
  const std::string& text = content();
  std::unique_ptr<io::FileSink> out;
  int code = 0;
  // The program's own file: replaced whole, and on the disk before it takes the name.
  out = io::FileSink::create(path_, &code, io::Existing::Replace);
  if (out) {
    out->set_durable(true);
    out->raw(text.data(), text.size());
    if (out->commit(&code)) return true;
  }
  if (error)
    *error = (language == 1 ? "Nie można zapisać ustawień w pliku " : "The settings could not be saved to ") + path_ +
             " (" + io::failure_reason(code, language) + ")";
  return false;
}

std::optional<std::string> SettingsStore::query_text(const std::string& name, size_t max_chars) const {
  const std::string& content = this->content();
  size_t s, e, span;
  const std::string key = search_key(name);
  if (!find_line(content, key, s, e, span)) return std::nullopt;
  size_t v = s + key.size();
  while (v < e && static_cast<unsigned char>(content[v]) <= 0x20) ++v;
  std::string value = content.substr(v, e - v);
  const size_t limit = std::min<size_t>(max_chars, 8199);
  if (value.size() > limit) value.resize(limit);
  return value;
}

int32_t parse_setting_int(const std::string& value) {
  size_t i = 0;
  bool neg = false;
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) neg = value[i++] == '-';
  uint32_t v = 0;
  while (i < value.size() && value[i] >= '0' && value[i] <= '9') v = v * 10u + uint32_t(value[i++] - '0');
  return int32_t(neg ? 0u - v : v);
}

std::optional<int32_t> SettingsStore::query_int(const std::string& name) const {
  auto text = query_text(name);
  if (!text) return std::nullopt;
  return parse_setting_int(*text);
}

void SettingsStore::write_line(const std::string& name, const std::string& value) {
  this->content();
  std::string& content = content_;
  const std::string line = name + "=" + value + "\r\n";
  size_t s, e, span;
  if (find_line(content, search_key(name), s, e, span)) {
    content.replace(s, span - s, line);
  } else {
    if (!content.empty() && !is_break(content.back())) content += "\r\n";
    content += line;
  }
}

void SettingsStore::write_int(const std::string& name, int32_t value) { write_line(name, std::to_string(value)); }

void SettingsStore::delete_value(const std::string& name) {
  this->content();
  std::string& content = content_;
  size_t s, e, span;
  if (find_line(content, search_key(name), s, e, span)) content.erase(s, span - s);
}

SettingsStore& settings_store() {
  static SettingsStore store;
  static const bool installed = (set_plugin_settings(&store), true);
  (void)installed;
  return store;
}

namespace {
// Made before main, so the store outlives the sampler that saves into it at exit.
[[maybe_unused]] const bool store_made = (settings_store(), true);
}  // namespace

}  // namespace vrlp

int ini_open_key(uintptr_t, const char*, uintptr_t*) { return 0; }
int ini_close_key(uintptr_t) { return 0; }

int ini_query_value(uintptr_t, const char* name, uint32_t*, uint32_t* type, void* data, uint32_t* size) {
  if (!name || !type || !data) return 1;
  if (*type == REG_DWORD) {
    auto v = vrlp::settings_store().query_int(name);
    if (!v) return 1;
    const int32_t x = *v;
    std::memcpy(data, &x, sizeof x);
    return 0;
  }
  if (*type == REG_SZ) {
    if (!size) return 1;
    auto v = vrlp::settings_store().query_text(name, *size);
    if (!v) return 1;
    std::memcpy(data, v->data(), v->size());
    static_cast<char*>(data)[v->size()] = '\0';
    return 0;
  }
  return 1;
}
