/*
 * Turns names stored in banks into text fit for paths, splits paths into parts, and finds names
 * not yet in use. Name cleaning goes through UTF-8 first, so the character replacement in
 * safe_file_name works on one known encoding. Free names come either from asking the file system
 * about each candidate, or from FreeNames, which lists a folder once and then relies on taken()
 * being called for each name created.
 */
#include "model/file_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>

namespace vrlp {

namespace {

bool valid_utf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n;
    if (c < 0x80) n = 0;
    else if (c >= 0xC2 && c <= 0xDF) n = 1;
    else if (c >= 0xE0 && c <= 0xEF) n = 2;
    else if (c >= 0xF0 && c <= 0xF4) n = 3;
    else return false;
    // The last continuation byte sits at i + n, so a character cut off by the end of the text
    // fails here, before the loop below could read past it.
    if (i + n >= s.size() && n > 0) return false;
    for (size_t k = 1; k <= n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n + 1;
  }
  return true;
}

// Windows-1252 0x80..0x9F; 0 where the code page has no character.
const uint16_t kCp1252High[32] = {0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                                  0x2039, 0x0152, 0, 0x017D, 0, 0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                  0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};

std::string cp1252_to_utf8(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    uint32_t u = c;
    if (c >= 0x80 && c < 0xA0) u = kCp1252High[c - 0x80] ? kCp1252High[c - 0x80] : '#';
    if (u < 0x80) {
      out += char(u);
    } else if (u < 0x800) {
      out += char(0xC0 | (u >> 6));
      out += char(0x80 | (u & 0x3F));
    } else {
      // Three bytes are enough, as no table entry exceeds 0xFFFF: byte 0x80 maps to 0x20AC and
      // comes out as E2 82 AC.
      out += char(0xE0 | (u >> 12));
      out += char(0x80 | ((u >> 6) & 0x3F));
      out += char(0x80 | (u & 0x3F));
    }
  }
  return out;
}

}  // namespace

std::string name_to_utf8(const std::string& name) { return valid_utf8(name) ? name : cp1252_to_utf8(name); }

std::string fit_name(const std::string& name, size_t max_bytes) {
  if (name.size() <= max_bytes) return name;
  size_t n = max_bytes;
  // name[n] is the first byte dropped; while it is a continuation byte the cut lies inside a
  // character and moves back. "é" (C3 A9) held to 1 byte becomes empty.
  if (valid_utf8(name))
    while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
  return name.substr(0, n);
}

std::string safe_file_name(const std::string& name) {
  // A name of blanks or nothing would make a hidden file (".wav", "(1).sf2").
  if (name.find_first_not_of(' ') == std::string::npos) return "Untitled";
  std::string s = name_to_utf8(name);
  for (char& c : s) {
    const unsigned char u = static_cast<unsigned char>(c);
    // The control test must come first: strchr would also match a zero byte, at its terminator.
    // Bytes from 0x80 up pass unchanged, so multi-byte characters stay whole.
    if (u < 0x20 || u == 0x7F || std::strchr("\"\\?*|/<>:", c)) c = '#';
  }
  if (s == ".") return "#";
  if (s == "..") return "##";
  return s;
}

std::string ascii_lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

std::string file_name_part(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string lower_extension(const std::string& path) {
  // Dropping the folders first keeps a dot in a folder name from counting: "a.b/c" has no
  // extension.
  std::string name = file_name_part(path);
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : ascii_lower(name.substr(dot));
}

std::string name_without_extension(const std::string& path) {
  std::string name = file_name_part(path);
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

bool name_taken(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a dangling link still counts as taken.
  return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

std::string free_numbered_path(const std::string& stem, const std::string& ext) {
  std::string candidate;
  for (uint64_t i = 1;; ++i) {
    candidate = stem + "(" + std::to_string(i) + ")" + ext;
    if (!name_taken(candidate)) return candidate;
  }
}

FreeNames::Folder& FreeNames::folder(const std::string& path) {
  // A folder that cannot be opened is remembered as empty and not tried again.
  auto [it, added] = folders_.try_emplace(path);
  if (added) {
    if (DIR* d = ::opendir(path.empty() ? "." : path.c_str())) {
      while (const dirent* e = ::readdir(d)) it->second.names.insert(e->d_name);
      ::closedir(d);
    }
  }
  return it->second;
}

std::string FreeNames::first_free(const std::string& folder_path, const std::string& name, const std::string& ext) {
  Folder& f = folder(folder_path);
  const std::string plain = name + ext;
  if (!f.names.count(plain)) return folder_path + plain;
  // The number stays put until taken() records the candidate, so asking twice without it gives the
  // same answer. With "a.wav" and "a(1).wav" present, the result is "a(2).wav".
  uint32_t& next = f.next[plain];
  if (next == 0) next = 1;
  for (;; ++next) {
    const std::string candidate = name + "(" + std::to_string(next) + ")" + ext;
    if (!f.names.count(candidate)) return folder_path + candidate;
  }
}

void FreeNames::taken(const std::string& path) {
  const size_t slash = path.rfind('/');
  // The slash stays on so the key equals the folder string given to first_free; without it a
  // second, separate listing would be updated.
  const std::string folder_path = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  folder(folder_path).names.insert(slash == std::string::npos ? path : path.substr(slash + 1));
}

}  // namespace vrlp
