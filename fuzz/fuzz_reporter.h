// A reporter that says nothing and answers every box with OK, for the
// targets that run readers and writers.
#pragma once
#include <cstddef>
#include <string>

#include "platform/reporter.h"

namespace vrlp::fuzz {

class QuietReporter : public Reporter {
 public:
  void status(const std::string&) override {}
  int message(const std::string&, const std::string&, int) override { return 1; }
  bool has_progress() const override { return false; }
  bool cancelled() const override { return false; }
  void sample_progress(int) override {}
  void status_bar(int, const std::string&) override {}
  size_t status_count() const override { return 0; }
  void clear_status() override {}
  void pump() override {}
};

}  // namespace vrlp::fuzz
