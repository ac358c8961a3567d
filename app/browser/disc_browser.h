// The browser's disc sources, without the window: the folder tree a disc
// source shows, the bank list of one of its folders, and opening a disc
// image as the disc source. The disc is the program's disc source; what a
// disc holds is read by its format's hooks in the format table.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "formats/format.h"

namespace vrlp::browser {

// The disc branch of build_drive_tree: the disc is asked whether it is
// ready (an image always is), its capacity read, and the format of the
// source code lists its nodes.
struct DiscTree {
  int status = 0;  // the disc's answer: 1 ready, 4 not ready, any other an unknown status
  std::vector<formats::DiscNode> nodes;
  std::string error;  // a drive whose blocks cannot be read
  // Shown when the disc is ready but holds nothing of the format (no nodes).
  std::string unknown_caption;
};
// settings: the bank's, which the format's hooks read. startup: the drive is
// asked once (else up to four times). language (1 Polish) is that of the
// texts and of the nodes' captions.
DiscTree build_disc_tree(int32_t source_format, const SETTINGS& settings, bool startup = false, int32_t language = 0);

// The caption the tree's failure shows: "DRIVE NOT READY !" for status 4,
// "SCSI Unknown Status = %02x !" for any other status but 1.
std::string disc_status_text(int status, int32_t language);

// True when the source code's folder nodes list banks (the E-mu folders).
bool disc_lists_folders(int32_t source_format);
// The bank list of the folder node at position among its siblings.
std::vector<std::string> list_disc_folder(int32_t source_format, const SETTINGS& settings, int position);

// Opens path as the disc source and tells its kind from sector 0: AKAI by
// its signature, E-mu when it begins "EMU3". A file that is no image of
// either kind is refused before the disc source changes.
struct ImageOpen {
  bool opened = false;
  bool no_sampler_disc = false;  // it opened, but is neither an AKAI nor an E-mu disc
  int32_t source_format = SOURCE_AKAI_CD;
  int32_t sector_mode = 0;
  std::string error;  // why it did not open (the path included)
};
ImageOpen open_disc_image(const std::string& path, int32_t language);

}  // namespace vrlp::browser
