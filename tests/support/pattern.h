// Regular expressions (ECMAScript, as std::regex reads them) for picking
// values out of what peer programs print. std::regex is costly to compile
// into every test file that uses it and slow to run unoptimised; the tests
// reach it through this one file, which every build optimises.
#pragma once
#include <memory>
#include <string>
#include <vector>

namespace vrlp::test {

// One match: group 0 is the whole match; a group that took no part in it is
// empty and not matched.
struct Match {
  std::vector<std::string> groups;
  std::vector<bool> took_part;
  const std::string& operator[](size_t i) const { return groups.at(i); }
  bool matched(size_t i) const { return took_part.at(i); }
};

class Pattern {
 public:
  explicit Pattern(const std::string& expression);
  ~Pattern();
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;

  // Whether the expression matches anywhere in text; the first match into
  // *m when given.
  bool search(const std::string& text, Match* m = nullptr) const;
  // Every match in text in turn, none overlapping.
  std::vector<Match> all(const std::string& text) const;

 private:
  struct Compiled;
  std::unique_ptr<Compiled> compiled_;
};

}  // namespace vrlp::test
