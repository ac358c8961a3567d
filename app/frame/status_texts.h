// The status bar's texts: the size of a file or folder, a path shortened to
// fit its panel, and the four panels of a file's or a disc's status.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace vrlp::frame {

// "%i bytes" (the UI text given, with s) below 1024, "%i Kb" below 1 MB,
// "%.2lf MB" above.
std::string size_text(uint64_t size, const std::string& bytes_format);

// The path as shown in a panel w pixels wide: unchanged when it fits, else
// the part up to the first separator, "..." and the rest from a later
// separator, the first such text that fits; the whole path when none does.
// Separators are "/" and "\".
std::string shorten_path(const std::string& path, int w, const std::function<int(const std::string&)>& text_width);

// The size the status bar gives a path: the file's (or folder's) own, whole
// (a bank over 4 GiB too); for a SampleTank bank also its two companion
// files (the name's last character replaced by "i" and by "w"). Nothing
// when the path names nothing.
bool path_size(const std::string& path, bool sampletank, uint64_t& size);

struct StatusPanels {
  std::string text[4];
  bool centre_path = false;  // panel 1 centred (a drive) or left-aligned
  bool hint = false;         // the path did not fit; the whole path is the hint
  std::string hint_text;
};

// A file's status. texts: slot 91 ("Location:") and slot 118 ("%i bytes").
StatusPanels file_status(const std::string& path, bool sampletank, int panel_width,
                         const std::function<int(const std::string&)>& text_width, const std::string& location,
                         const std::string& bytes_format);

// A disc's status: an open image, or the current drive.
struct DiscStatusInput {
  bool image_open = false;
  std::string image_path;
  uint32_t sectors = 0;
  uint32_t sector_size = 2048;
  std::string drive_name;
};
// texts: slots 119 ("Size of CD"), 121 ("Size of DISK: %i MB"), 123 ("Virtual disk:"), 124 ("CDROM:").
// An image below 1 MB gives its size in KB ("MB" of the size text becomes "KB").
StatusPanels disc_status(const DiscStatusInput& d, const std::string& size_of_cd, const std::string& disk_size_format,
                         const std::string& virtual_disk, const std::string& cdrom);

}  // namespace vrlp::frame
