/*
 * Compiles an expression once per Pattern and copies matches out as plain strings, so callers need
 * neither std::regex nor the searched text afterwards.
 */
#include "tests/support/pattern.h"

#include <regex>

namespace vrlp::test {

struct Pattern::Compiled {
  std::regex re;
};

namespace {

Match match_of(const std::smatch& sm) {
  Match m;
  m.groups.reserve(sm.size());
  m.took_part.reserve(sm.size());
  for (size_t i = 0; i < sm.size(); ++i) {
    m.groups.push_back(sm[i].str());
    // Tells an absent group from an empty one: "(a)|(b)" on "b" gives "b", "", "b" and true,
    // false, true.
    m.took_part.push_back(sm[i].matched);
  }
  return m;
}

}  // namespace

Pattern::Pattern(const std::string& expression) : compiled_(new Compiled{std::regex(expression)}) {}

// Defined here because unique_ptr can delete Compiled only where its type is complete.
Pattern::~Pattern() = default;

bool Pattern::search(const std::string& text, Match* m) const {
  std::smatch sm;
  // Without a match, *m keeps its old contents.
  if (!std::regex_search(text, sm, compiled_->re)) return false;
  if (m) *m = match_of(sm);
  return true;
}

std::vector<Match> Pattern::all(const std::string& text) const {
  std::vector<Match> found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), compiled_->re); it != std::sregex_iterator(); ++it)
    found.push_back(match_of(*it));
  return found;
}

}  // namespace vrlp::test
