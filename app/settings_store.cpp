#include "app/settings_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <csignal>
#include <ctime>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <vector>

#include "model/io/byte_sink.h"
#include "platform/process.h"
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
  file_.clear();
  view_.clear();
  pending_.clear();
  seen_.clear();
  stamp_ = Stamp{};
  loaded_ = false;
  set_aside_ = false;
}

namespace {

SettingsStore::Stamp stamp_of(const struct stat& st) {
  SettingsStore::Stamp s;
  s.dev = st.st_dev;
  s.ino = st.st_ino;
  s.size = st.st_size;
  s.mtime_ns = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return s;
}

// The value of the first line that matches key, leading blanks and control
// characters removed.
std::optional<std::string> value_of(const std::string& content, const std::string& key) {
  size_t s, e, span;
  if (!find_line(content, key, s, e, span)) return std::nullopt;
  size_t v = s + key.size();
  while (v < e && static_cast<unsigned char>(content[v]) <= 0x20) ++v;
  return content.substr(v, e - v);
}

// Replaces the first matching line (with the line breaks after it) by
// name=value, or appends it; with no value, removes that line.
void apply_change(std::string& content, const std::string& name, const std::optional<std::string>& value) {
  size_t s, e, span;
  const bool found = find_line(content, search_key(name), s, e, span);
  if (!value) {
    if (found) content.erase(s, span - s);
    return;
  }
  const std::string line = name + "=" + *value + "\r\n";
  if (found) {
    content.replace(s, span - s, line);
  } else {
    if (!content.empty() && !is_break(content.back())) content += "\r\n";
    content += line;
  }
}

// Applies a change to content; one that only fills a gap leaves a line that
// is there alone.
void apply(std::string& content, const std::string& name, const std::optional<std::string>& value, bool only_if_missing) {
  if (only_if_missing && value_of(content, search_key(name))) return;
  apply_change(content, name, value);
}

FlockCall& flock_call() {
  static FlockCall call = &::flock;
  return call;
}

int64_t now_ms() {
  timespec t {};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

std::string host_name() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return std::string();
  return name;
}

int& lock_wait_ms() {
  static int wait = SettingsFileLock::DEFAULT_WAIT_MS;
  return wait;
}

// What a lock file says of its holder: "host pid token start", the start
// as process_start gives it (missing in the marks of earlier versions, and
// where the system cannot tell).
struct LockMark {
  std::string host;
  int64_t pid = 0;  // 0: not a number; beyond pid_t's range: no process has it
  std::string start;
};

LockMark parse_mark(const std::string& content) {
  LockMark m;
  std::vector<std::string> fields;
  size_t at = 0;
  const size_t end = std::min(content.find('\n'), content.size());
  while (at < end) {
    const size_t blank = std::min(content.find(' ', at), end);
    if (blank > at) fields.push_back(content.substr(at, blank - at));
    at = blank + 1;
  }
  if (fields.size() < 2) return m;
  // The number whole: digits only, however many.
  const std::string& digits = fields[1];
  if (digits.find_first_not_of("0123456789") != std::string::npos) return m;
  m.host = fields[0];
  const size_t first = std::min(digits.find_first_not_of('0'), digits.size());
  m.pid = digits.size() - first > 18 ? INT64_MAX : std::strtoll(digits.c_str(), nullptr, 10);
  if (fields.size() >= 4) m.start = fields[3];
  return m;
}

// Reads a lock file (not through a link) with what stat says of it; false
// when it cannot be read.
bool read_lock_file(const std::string& lock, std::string& content, struct stat& seen) {
  const int fd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  char text[320] = {};
  const ssize_t n = ::fstat(fd, &seen) == 0 ? ::read(fd, text, sizeof text - 1) : -1;
  ::close(fd);
  if (n < 0) return false;
  content.assign(text, size_t(n));
  return true;
}

// A lock file left by a writer that is gone: one of this host whose process
// no longer runs, or whose number another process has now (told by its
// start: after a crash or a reboot the number may be anyone's). One of
// another host, whose process cannot be asked, or one without a holder's
// mark (its writer ended before it could mark it) or without its start (an
// earlier version's) is judged by its age; a date ahead of the clock by more
// than the clocks of two hosts sharing a folder differ (a clock set back, a
// date set by hand) is no sign of a live holder either. A live holder of
// this host keeps its lock however long it stands.
bool lock_file_is_stale(const std::string& lock, struct stat& seen) {
  std::string content;
  if (!read_lock_file(lock, content, seen)) return false;
  const LockMark mark = parse_mark(content);
  if (mark.pid > 0 && mark.host == host_name()) {
    if (mark.pid > std::numeric_limits<pid_t>::max()) return true;
    const pid_t pid = pid_t(mark.pid);
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    if (!mark.start.empty()) {
      const std::string start = process_start(pid);
      if (!start.empty()) return start != mark.start;
    }
  }
  timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const int64_t age = int64_t(now.tv_sec) - int64_t(seen.st_mtim.tv_sec);
  return age > SettingsFileLock::STALE_LOCK_SECONDS || age < -SettingsFileLock::STALE_LOCK_SECONDS;
}

// What stands under the name of the lock file, in the reason a save failed.
std::string in_the_way_text(SettingsFileLock::InTheWay what, const std::string& lock, int32_t language) {
  const bool pl = language == 1;
  switch (what) {
    case SettingsFileLock::InTheWay::Folder:
      return pl ? "w miejscu pliku blokady " + lock + " jest katalog" : "a folder is in the way of the lock file " + lock;
    case SettingsFileLock::InTheWay::Link:
      return pl ? "w miejscu pliku blokady " + lock + " jest dowiązanie"
                : "a link is in the way of the lock file " + lock;
    default:
      return pl ? "w miejscu pliku blokady " + lock + " jest coś innego niż plik"
                : "something other than a file is in the way of the lock file " + lock;
  }
}

// A settings file its owner made read-only is left as it is, whoever runs
// the program: root may write any file and replace it by a rename, so the
// mode bits, not the access check, decide. 0 when the file may be written
// (or is missing), else the errno of the refusal.
int settings_file_refusal(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
  if (S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0) return EACCES;
  if (::geteuid() != 0 && ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT) return errno;
  return 0;
}

}  // namespace

void set_flock_call_for_tests(FlockCall call) {
  flock_call() = call ? call : &::flock;
  io::set_lock_call(call);
}
void set_lock_wait_for_tests(int wait_ms) {
  lock_wait_ms() = wait_ms < 0 ? SettingsFileLock::DEFAULT_WAIT_MS : wait_ms;
}

std::string SettingsFileLock::lock_file_of(const std::string& settings_path) { return settings_path + ".lock"; }

SettingsFileLock::SettingsFileLock(const std::string& path, int wait_ms) {
  const int64_t give_up = now_ms() + std::max(wait_ms, 0);
  // The settings file is replaced by a rename at each save, so the lock is
  // taken on the file that has the name once it is held (made empty when
  // missing: it reads as no values).
  for (int tries = 0; tries < 1000; ++tries) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
      error_ = errno;
      return;
    }
    int r;
    for (;;) {
      r = flock_call()(fd, LOCK_EX | LOCK_NB);
      if (r == 0 || (errno != EINTR && errno != EWOULDBLOCK)) break;
      if (errno == EWOULDBLOCK) {
        // Another instance saves: waited for, up to the deadline.
        if (now_ms() > give_up) break;
        ::usleep(2000);
      }
    }
    if (r != 0) {
      const int why = errno;
      ::close(fd);
      // A file system without flock (ENOLCK on a network share): a lock file
      // beside the settings, made exclusively, keeps the writers apart.
      if (why == ENOLCK || why == EOPNOTSUPP || why == ENOSYS || why == EINVAL) {
        take_lock_file(lock_file_of(path), give_up);
      } else {
        error_ = why == EWOULDBLOCK ? EBUSY : why;
      }
      return;
    }
    struct stat held {}, named {};
    if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      fd_ = fd;
      return;
    }
    ::close(fd);
  }
  error_ = EAGAIN;
}

void SettingsFileLock::take_lock_file(const std::string& lock, int64_t give_up) {
  // Who holds it, for a writer that finds it (judged by whether that process
  // still runs), and a token of this hold, so that only it is removed.
  static std::atomic<uint64_t> holds {0};
  timespec t {};
  ::clock_gettime(CLOCK_REALTIME, &t);
  std::string mark = host_name() + " " + std::to_string(::getpid()) + " " +
                     std::to_string(int64_t(t.tv_sec) * 1000000000 + t.tv_nsec) + "." + std::to_string(++holds);
  if (const std::string start = own_start(); !start.empty()) mark += " " + start;
  mark += "\n";
  for (;;) {
    const int fd = ::open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      struct stat made {};
      const bool marked = ::write(fd, mark.data(), mark.size()) == ssize_t(mark.size()) && ::fstat(fd, &made) == 0;
      ::close(fd);
      if (!marked) {
        // Unmarked, it would stand until its age frees it.
        error_ = errno ? errno : EIO;
        ::unlink(lock.c_str());
        return;
      }
      lock_file_ = lock;
      mark_ = mark;
      lock_dev_ = made.st_dev;
      lock_ino_ = made.st_ino;
      return;
    }
    if (errno != EEXIST) {
      error_ = errno;
      return;
    }
    // Something other than a file under the lock file's name (a folder, a
    // link) is no writer's hold: it never goes by itself, and what it is is told.
    struct stat seen {}, now {};
    if (::lstat(lock.c_str(), &seen) == 0 && !S_ISREG(seen.st_mode)) {
      in_the_way_ = S_ISDIR(seen.st_mode) ? InTheWay::Folder : S_ISLNK(seen.st_mode) ? InTheWay::Link : InTheWay::Other;
      error_ = EEXIST;
      return;
    }
    // Removed only when it is still the file judged stale.
    if (lock_file_is_stale(lock, seen) && ::lstat(lock.c_str(), &now) == 0 && now.st_dev == seen.st_dev &&
        now.st_ino == seen.st_ino) {
      ::unlink(lock.c_str());
      continue;
    }
    if (now_ms() > give_up) {
      error_ = EBUSY;
      return;
    }
    ::usleep(2000);
  }
}

SettingsFileLock::~SettingsFileLock() {
  if (fd_ >= 0) ::close(fd_);
  if (lock_file_.empty()) return;
  // Only this hold's own file: one that took its place (this hold broken by
  // another writer) is that writer's.
  std::string content;
  struct stat seen {}, now {};
  if (read_lock_file(lock_file_, content, seen) && content == mark_ && seen.st_dev == lock_dev_ &&
      seen.st_ino == lock_ino_ && ::lstat(lock_file_.c_str(), &now) == 0 && now.st_dev == seen.st_dev &&
      now.st_ino == seen.st_ino)
    ::unlink(lock_file_.c_str());
}

std::string SettingsStore::read_file(Stamp& stamp) const {
  stamp = Stamp{};
  std::string text;
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  struct stat st {};
  // Only a regular file of a sensible size is read; a folder of that name reads as empty.
  if (::fstat(fd, &st) == 0) {
    stamp = stamp_of(st);
    if (S_ISREG(st.st_mode)) {
      if (uint64_t(st.st_size) > MAX_FILE_BYTES) {
        ::close(fd);
        // Kept for the user to look at, out of the way of the next save.
        if (::rename(path_.c_str(), (path_ + ".bad").c_str()) == 0) {
          set_aside_ = true;
          stamp = Stamp{};
        }
        return text;
      }
      text.resize(size_t(st.st_size));
      size_t done = 0;
      while (done < text.size()) {
        const ssize_t r = ::read(fd, text.data() + done, text.size() - done);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        done += size_t(r);
      }
      text.resize(done);
    }
  }
  ::close(fd);
  return text;
}

void SettingsStore::refresh() const {
  if (path_.empty()) {
    if (loaded_) return;
    loaded_ = true;
  } else {
    struct stat st {};
    const Stamp now = ::stat(path_.c_str(), &st) == 0 ? stamp_of(st) : Stamp{};
    if (loaded_ && now == stamp_) return;
    file_ = read_file(stamp_);
    loaded_ = true;
  }
  view_ = file_;
  for (const Change& c : pending_) apply(view_, c.name, c.value, c.only_if_missing);
}

std::string SettingsStore::take_load_message(int32_t language) {
  refresh();
  if (!set_aside_) return std::string();
  set_aside_ = false;
  return language == 1
             ? "Plik ustawień " + path_ + " jest większy niż 1 MB; odłożono go jako " + path_ +
                   ".bad i ustawienia wracają do wartości domyślnych."
             : "The settings file " + path_ + " is larger than 1 MB; it was set aside as " + path_ +
                   ".bad and the settings start from their defaults.";
}

bool SettingsStore::save(std::string* error, int32_t language) {
  if (path_.empty() || pending_.empty()) return true;
  // The file as it is now, another instance's values with it, and this
  // instance's changes on top; no other instance saves in between. Changes
  // that already waited once for another program's hold do not wait again.
  const SettingsFileLock lock(path_, busy_ ? 0 : lock_wait_ms());
  int code = lock.held() ? 0 : lock.error();
  busy_ = code == EBUSY;
  // Temporary files of earlier saves are leftovers while the file is held,
  // also where the file system cannot tell by their own locks.
  if (code == 0) io::remove_stale_temporaries_of(path_, true);
  // A file the user may not write stays as it is: it is never replaced by a
  // writable one (the rename would do that whatever its permissions).
  if (code == 0) code = settings_file_refusal(path_);
  Stamp stamp;
  std::string text = code == 0 ? read_file(stamp) : std::string();
  for (const Change& c : pending_) apply(text, c.name, c.value, c.only_if_missing);
  // The program's own file: replaced whole, and on the disk before it takes the name.
  if (std::unique_ptr<io::FileSink> out = code != 0 ? nullptr : io::FileSink::create(path_, &code, io::Existing::Replace)) {
    out->set_durable(true);
    out->raw(text.data(), text.size());
    if (out->commit(&code)) {
      pending_.clear();
      loaded_ = false;  // the next read takes the file as it now is
      return true;
    }
  }
  // The changes stay pending for the next save.
  loaded_ = false;
  if (error) {
    const bool pl = language == 1;
    std::string reason;
    if (lock.in_the_way() != SettingsFileLock::InTheWay::Nothing)
      reason = in_the_way_text(lock.in_the_way(), SettingsFileLock::lock_file_of(path_), language);
    else if (code == EBUSY)
      reason = pl ? "plik jest zajęty przez inny program" : "another program holds the file";
    else
      reason = io::failure_reason(code, language);
    *error = (pl ? "Nie można zapisać ustawień w pliku " : "The settings could not be saved to ") + path_ + " (" +
             reason + ")";
  }
  return false;
}

void SettingsStore::remove_leftovers() {
  if (path_.empty()) return;
  // Not waited for: a save that holds the file now removes them itself.
  const SettingsFileLock lock(path_, 0);
  if (lock.held()) io::remove_stale_temporaries_of(path_, true);
}

void SettingsStore::release() {
  if (held_ > 0 && --held_ == 0) save();
}

std::optional<std::string> SettingsStore::query_text(const std::string& name, size_t max_chars) const {
  refresh();
  std::optional<std::string> value = value_of(view_, search_key(name));
  seen_[lowered(name)] = value;
  if (!value) return std::nullopt;
  const size_t limit = std::min<size_t>(max_chars, 8199);
  if (value->size() > limit) value->resize(limit);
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

void SettingsStore::change(const std::string& name, const std::optional<std::string>& value) {
  const std::string lower_name = lowered(name);
  if (mode_ == WriteMode::Adopt) {
    seen_[lower_name] = value;
    return;
  }
  refresh();
  const std::string key = search_key(name);
  // Writing back what this instance last read or wrote changes nothing,
  // whatever another instance put in the file since.
  const auto seen = seen_.find(lower_name);
  const std::optional<std::string> believed = seen != seen_.end() ? seen->second : value_of(view_, key);
  if (believed == value) {
    if (mode_ == WriteMode::Complete && value && !value_of(view_, key)) {
      pending_.push_back({name, value, true});
      apply_change(view_, name, value);
      if (held_ == 0) save();
    }
    return;
  }
  pending_.push_back({name, value});
  busy_ = false;  // a new change may wait for the file once
  apply_change(view_, name, value);
  seen_[lower_name] = value_of(view_, key);
  if (held_ == 0) save();
}

void SettingsStore::write_line(const std::string& name, const std::string& value) { change(name, value); }

void SettingsStore::write_int(const std::string& name, int32_t value) { write_line(name, std::to_string(value)); }

void SettingsStore::delete_value(const std::string& name) { change(name, std::nullopt); }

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
