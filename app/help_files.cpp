/*
 * Finds a help file by trying fixed folder and file names under a base folder until stat reports a
 * regular file.
 */
#include "app/help_files.h"

#include <sys/stat.h>

namespace vrlp {

std::string find_help_file(const std::string& base_folder, int language) {
  static const char* const kFolders[] = {"", "manual/", "doc/", "help/", "documentation/", "pomoc/", "dokumentacja/",
                                         "instrukcja/"};
  static const char* const kEnglish[] = {"VrLPv3.chm", "VrLPv3.pdf", "VrLPv3.htm", "VrLPv3.html"};
  static const char* const kPolish[] = {"VrLPv3pl.chm", "VrLPv3pl.pdf", "VrLPv3pl.htm", "VrLPv3pl.html"};
  std::string base = base_folder;
  if (base.empty() || base.back() != '/') base += '/';
  const char* const* first = language == 1 ? kPolish : kEnglish;
  const char* const* second = language == 1 ? kEnglish : kPolish;
  // Both languages are tried in one folder before the next, so the other language's file in the
  // base folder wins over a preferred one in "manual/".
  for (const char* folder : kFolders) {
    for (const char* const* names : {first, second})
      for (int i = 0; i < 4; ++i) {
        const std::string candidate = base + folder + names[i];
        struct stat st {};
        // S_ISREG passes over a folder that bears a help file's name.
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return candidate;
      }
  }
  return {};
}

}  // namespace vrlp
