// The settings store: registry-shaped calls over the text file "vrlp.ini".
// Key paths are accepted and ignored, so all value names share one namespace;
// names match without regard to letter case. Every read sees the file as it
// is on the disk (read again when it changed, also by another running
// instance), and every change reaches the file at once, unless writes are
// held for a run of values saved together (hold/release, SettingsBatch).
// A change re-reads the file and replaces only the lines of the values this
// instance changed, so another instance's values survive; a write of the
// value this instance last read or wrote under a name is no change, so the
// values saved at exit do not overwrite what another instance changed
// meanwhile. The file is written whole through the program's atomic output
// path (a temporary file renamed over it): an interrupted write never leaves
// a file with some values old and some new.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <unordered_map>
#include <vector>

#include "plugins/plugin_settings.h"

namespace vrlp {

// Folder for the settings and log files, ending in '/': the program's folder
// when it is writable, else $XDG_CONFIG_HOME/vrlp/ (~/.config/vrlp/), created
// when missing.
std::string program_data_folder();
// Makes program_data_folder() answer folder (tests keep their files apart).
void set_data_folder_override(const std::string& folder);

class SettingsStore : public PluginSettings {
 public:
  // How writes are taken (WriteModeScope sets one for a run of writes).
  enum class WriteMode {
    // A value other than the one last read or written is a change.
    Change,
    // Nothing is written: each value becomes the one this instance holds as
    // read. A program that read a value under another spelling (a name in
    // other letter case, "pl" for "PL") and then writes it back as it
    // writes it has changed nothing.
    Adopt,
    // As Change, and a value the file lacks is added (it never replaces a
    // line another instance wrote meanwhile): a save that writes every value.
    Complete,
  };

  // A settings file larger than this is not read: it is set aside as
  // "vrlp.ini.bad" and the settings start from their defaults.
  static constexpr uint64_t MAX_FILE_BYTES = uint64_t(1) << 20;

  explicit SettingsStore(std::string path = {}) : path_(std::move(path)) {}
  const std::string& path() const { return path_; }
  // Another file: its content is read afresh when next asked for.
  void set_path(std::string p);

  // The value of the first line that matches name, cut to max_chars.
  std::optional<std::string> query_text(const std::string& name, size_t max_chars = 8199) const override;
  // The value parsed as a decimal integer (leading sign and digits; 0 without digits).
  std::optional<int32_t> query_int(const std::string& name) const override;
  // Replaces the first matching line by name=value, or appends it.
  void write_line(const std::string& name, const std::string& value) override;
  void write_int(const std::string& name, int32_t value) override;
  // Removes the first matching line.
  void delete_value(const std::string& name);

  // Writes the changes not yet in the file (held ones, or ones whose write
  // failed): the file is read again and the changed lines replaced in it;
  // false with the reason (in the language, 1 Polish) when the file could not
  // be written. True when there is nothing to write. A file its owner made
  // read-only (no write bit for the owner) is never written, whoever runs
  // the program. After a save found the file held by another program, the
  // next save of the same changes tries once more without waiting; a new
  // change may wait again.
  bool save(std::string* error = nullptr, int32_t language = 0);
  // save() whose failure is left for the save at exit to report.
  void flush() override { save(); }
  void hold() override { ++held_; }
  void release() override;
  WriteMode write_mode() const { return mode_; }
  void set_write_mode(WriteMode mode) { mode_ = mode; }
  // Removes the temporary files a save that was cut short (the program
  // killed meanwhile) left beside the settings file; a save does so too.
  void remove_leftovers();
  // What happened when the file was read (an over-large file set aside),
  // once; empty when there is nothing to tell.
  std::string take_load_message(int32_t language = 0);

  // Which file a path named when it was read (none: it was missing).
  struct Stamp {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = -1;
    int64_t mtime_ns = -1;
    bool operator==(const Stamp&) const = default;
  };

 private:
  struct Change {
    std::string name;
    std::optional<std::string> value;  // none: the line is deleted
    bool only_if_missing = false;      // added only when the file has no such line
  };
  // Reads the file again when it is not the one last read.
  void refresh() const;
  std::string read_file(Stamp& stamp) const;
  void change(const std::string& name, const std::optional<std::string>& value);
  std::string path_;
  mutable std::string file_;  // the file's content as last read
  mutable Stamp stamp_;
  mutable bool loaded_ = false;
  mutable bool set_aside_ = false;  // the file was too large and renamed
  std::vector<Change> pending_;     // changes not yet in the file
  mutable std::string view_;        // file_ with pending_ applied: what reads see
  // Per lower-cased name, the value this instance last read or wrote (none:
  // it was missing).
  mutable std::unordered_map<std::string, std::optional<std::string>> seen_;
  int held_ = 0;
  WriteMode mode_ = WriteMode::Change;
  bool busy_ = false;  // the last save found the file held by another program
};

// Sets the store's write mode for the life of the object.
class WriteModeScope {
 public:
  WriteModeScope(SettingsStore& store, SettingsStore::WriteMode mode) : store_(store), old_(store.write_mode()) {
    store_.set_write_mode(mode);
  }
  ~WriteModeScope() { store_.set_write_mode(old_); }
  WriteModeScope(const WriteModeScope&) = delete;
  WriteModeScope& operator=(const WriteModeScope&) = delete;

 private:
  SettingsStore& store_;
  SettingsStore::WriteMode old_;
};

// An exclusive hold on the settings file while it is read, merged and
// written again: another instance's save waits for it, up to wait_ms. Where
// the file system refuses flock (ENOLCK on a network share) a lock file
// beside the settings, made exclusively and marked with its holder (host,
// process and the process's start), is the hold instead. Such a file is
// taken over only from a holder that is gone: a process of this host that no
// longer runs (its number unused, or another process's now), or, from
// another host or unmarked, once it has stood STALE_LOCK_SECONDS (or is
// dated more than that ahead of the clock). A hold
// removes only its own lock file. A folder, a link or anything else but a
// file under the lock file's name is no hold and never goes by itself: it
// is told at once (in_the_way()). Without a hold (the file cannot be made,
// the lock stays taken: EBUSY) held() is false and error() says why.
class SettingsFileLock {
 public:
  // What stands under the lock file's name, where a file should.
  enum class InTheWay { Nothing, Folder, Link, Other };
  static constexpr int STALE_LOCK_SECONDS = 30;
  static constexpr int DEFAULT_WAIT_MS = 10000;
  explicit SettingsFileLock(const std::string& settings_path, int wait_ms = DEFAULT_WAIT_MS);
  ~SettingsFileLock();
  SettingsFileLock(const SettingsFileLock&) = delete;
  SettingsFileLock& operator=(const SettingsFileLock&) = delete;
  bool held() const { return fd_ >= 0 || !lock_file_.empty(); }
  int error() const { return error_; }
  InTheWay in_the_way() const { return in_the_way_; }
  static std::string lock_file_of(const std::string& settings_path);

 private:
  void take_lock_file(const std::string& lock, int64_t give_up_ms);
  int fd_ = -1;
  std::string lock_file_;
  std::string mark_;  // what the lock file taken says
  dev_t lock_dev_ = 0;
  ino_t lock_ino_ = 0;
  int error_ = 0;
  InTheWay in_the_way_ = InTheWay::Nothing;
};

// Tests only: the call that takes the flock, replaced to show a file system
// that refuses it (for the output layer's temporary files too); nullptr puts
// flock back.
using FlockCall = int (*)(int fd, int operation);
void set_flock_call_for_tests(FlockCall call);
// Tests only: how long a save waits for a lock another program holds (the
// default when negative).
void set_lock_wait_for_tests(int wait_ms);

// The store every caller uses; its path is set by the main window at start-up.
// It is also the settings the sampler and the VST folder list use.
SettingsStore& settings_store();

int32_t parse_setting_int(const std::string& value);

}  // namespace vrlp

// Value types as the registry-shaped calls number them.
constexpr uint32_t REG_SZ = 1;
constexpr uint32_t REG_DWORD = 4;

int ini_open_key(uintptr_t parent, const char* key_path, uintptr_t* key);
int ini_close_key(uintptr_t key);
// type is an input (1 text, 4 integer). Text is cut to *size characters and
// stored with a terminating zero, so data must hold *size + 1 bytes.
// Returns 0 when found, 1 otherwise (data untouched).
int ini_query_value(uintptr_t key, const char* name, uint32_t* reserved, uint32_t* type, void* data,
                    uint32_t* size);
