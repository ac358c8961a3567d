// The window-test programs' one QApplication and the environment helpers their
// fixtures use to point HOME and XDG_CONFIG_HOME at a temporary folder.
#pragma once

#include <QApplication>
#include <cstdlib>
#include <optional>
#include <string>

namespace vrlp::test {

// Made on first use and never destroyed: Qt's own statics may already be gone
// when exit handlers run.
inline QApplication& app() {
  static int argc = 1;
  static char name[] = "vrlp_app_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* a = new QApplication(argc, argv);
  return *a;
}

inline void set_env(const char* name, const std::optional<std::string>& value) {
  if (value)
    ::setenv(name, value->c_str(), 1);
  else
    ::unsetenv(name);
}

inline std::optional<std::string> get_env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::optional<std::string>(v) : std::nullopt;
}

}  // namespace vrlp::test
