/*
 * Builds the texts of the four status panels from a file's or a disc's facts. file_status shortens
 * the path with shorten_path, sums the size with path_size and formats it with size_text, while
 * disc_status works only from the values it is handed. Nothing is kept between calls, and pixel
 * widths come only from the caller's text_width.
 */
#include "app/frame/status_texts.h"

#include <sys/stat.h>

#include <cstdio>

#include "model/text_printf.h"

namespace vrlp::frame {

namespace {
bool is_separator(char c) { return c == '/' || c == '\\'; }

// size is written only on success, so a failed stat leaves the caller's value as it was.
bool stat_size(const std::string& path, uint64_t& size) {
  struct stat st;
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return false;
  size = uint64_t(st.st_size);
  return true;
}
}  // namespace

// The Kb figure is cut to whole units and the MB figure keeps two decimals: 1536 gives "1 Kb",
// 1572864 gives "1.50 MB".
std::string size_text(uint64_t s, const std::string& bytes_format) {
  if (s < 1024) return text_printf(bytes_format.c_str(), int(s));
  if (s < 1048576) return text_printf("%i Kb", int(s / 1024));
  return text_printf("%.2lf MB", double(s) / 1048576.0);
}

std::string shorten_path(const std::string& p, int w, const std::function<int(const std::string&)>& text_width) {
  if (text_width(p) <= w) return p;
  size_t i = 0;
  while (i < p.size() && !is_separator(p[i])) ++i;
  if (i >= p.size()) return p;
  // Each round drops one more folder. "/home/a/b.wav" is tried as "/.../a/b.wav", then as
  // "/.../b.wav".
  for (size_t j = i + 1; j < p.size(); ++j) {
    if (!is_separator(p[j])) continue;
    const std::string d = p.substr(0, i + 1) + "..." + p.substr(j);
    if (text_width(d) < w) return d;
  }
  return p;
}

bool path_size(const std::string& path, bool sampletank, uint64_t& size) {
  size = 0;
  if (!stat_size(path, size)) return false;
  if (sampletank && !path.empty()) {
    for (char last : {'i', 'w'}) {
      std::string companion = path;
      companion.back() = last;
      uint64_t extra = 0;
      // A path that already ends in "i" or "w" is not counted twice, and a missing companion adds
      // nothing.
      if (companion != path && stat_size(companion, extra)) size += extra;
    }
  }
  return true;
}

StatusPanels file_status(const std::string& p, bool sampletank, int panel_width,
                         const std::function<int(const std::string&)>& text_width, const std::string& location,
                         const std::string& bytes_format) {
  StatusPanels s;
  if (p.empty()) return s;
  // The path stands after four blanks: it is shortened to what they leave.
  const int w = panel_width - 10 - text_width("    ");
  const std::string d = shorten_path(p, w, text_width);
  // The whole path is measured, not d, so the hint is set even when no shortening fitted.
  if (text_width(p) > w) {
    s.hint = true;
    s.hint_text = p;
  }
  uint64_t size = 0;
  const std::string size_shown = path_size(p, sampletank, size) ? size_text(size, bytes_format) : "---";
  s.text[0] = location;
  s.text[1] = "    " + d;
  s.text[2] = size_shown;
  return s;
}

StatusPanels disc_status(const DiscStatusInput& d, const std::string& size_of_cd, const std::string& disk_size_format,
                         const std::string& virtual_disk, const std::string& cdrom) {
  StatusPanels s;
  if (d.image_open && !d.image_path.empty()) {
    s.text[1] = "    " + d.image_path;
    // Below 1 MB the size is given in KB.
    if (d.sectors >= 512) {
      // 512 sectors of 2048 bytes make 1 MB, so the shift gives whole megabytes: 1300 sectors show
      // 2.
      s.text[3] = text_printf(disk_size_format.c_str(), int(d.sectors >> 9));
    } else {
      std::string kb = disk_size_format;
      // Only the last "MB" is replaced; a format without one is used as it stands.
      const size_t mb = kb.rfind("MB");
      if (mb != std::string::npos) kb.replace(mb, 2, "KB");
      s.text[3] = text_printf(kb.c_str(), int(d.sectors * 2));
    }
    s.text[0] = virtual_disk;
    return s;
  }
  // The product is taken in 64 bits, as 2097152 sectors of 2048 bytes would already wrap to 0 in
  // 32.
  if (d.sectors == 0)
    s.text[3] = size_of_cd + ": ---";
  else
    s.text[3] = text_printf("%s: %i MB", size_of_cd.c_str(), int(uint64_t(d.sectors) * d.sector_size / 1048576));
  s.text[0] = cdrom;
  s.text[1] = d.drive_name;
  s.centre_path = true;
  return s;
}

}  // namespace vrlp::frame
