// The settings the sampler and the VST folder list read and write: named
// text and integer values. The program's settings store implements it and
// installs itself as the program's settings; with none installed nothing is
// found and writes are dropped.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace vrlp {

class PluginSettings {
 public:
  virtual ~PluginSettings() = default;
  // The value stored under name, cut to max_chars.
  virtual std::optional<std::string> query_text(const std::string& name, size_t max_chars = 8199) const = 0;
  virtual std::optional<int32_t> query_int(const std::string& name) const = 0;
  virtual void write_line(const std::string& name, const std::string& value) = 0;
  virtual void write_int(const std::string& name, int32_t value) = 0;
  // Puts what has been written so far where it outlasts the program (the
  // program's store writes its file); a store without such a place keeps it.
  virtual void flush() {}
  // Writes between hold() and the matching release() reach the file
  // together, at the outermost release, instead of one by one.
  virtual void hold() {}
  virtual void release() {}
};

// Holds the settings' writes for the life of the object (a run of values
// saved together).
class SettingsBatch {
 public:
  explicit SettingsBatch(PluginSettings& settings) : settings_(settings) { settings_.hold(); }
  ~SettingsBatch() { settings_.release(); }
  SettingsBatch(const SettingsBatch&) = delete;
  SettingsBatch& operator=(const SettingsBatch&) = delete;

 private:
  PluginSettings& settings_;
};

namespace detail {
inline PluginSettings* installed_settings = nullptr;
class NoSettings final : public PluginSettings {
 public:
  std::optional<std::string> query_text(const std::string&, size_t) const override { return std::nullopt; }
  std::optional<int32_t> query_int(const std::string&) const override { return std::nullopt; }
  void write_line(const std::string&, const std::string&) override {}
  void write_int(const std::string&, int32_t) override {}
};
}  // namespace detail

// The program's settings, as installed; a store that holds nothing while
// none is.
inline PluginSettings& plugin_settings() {
  if (detail::installed_settings) return *detail::installed_settings;
  static detail::NoSettings none;
  return none;
}
// The installed settings must outlive every sampler and folder list.
inline void set_plugin_settings(PluginSettings* settings) { detail::installed_settings = settings; }

}  // namespace vrlp
