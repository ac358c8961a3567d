// The source filters (bank formats, all formats, audio kinds, disc drives)
// as tables, what choosing one sets, and the list of recent disc images.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/form_state.h"
#include "model/bank_model.h"
#include "model/source_format.h"

namespace vrlp::browser {

enum class Transparent { Fuchsia, Lime };

// The filters are built from the format table: the all-formats filter, then
// every format's own filter in menu order; the all-audio filter, then every
// audio kind in menu order.
struct BankFilter {
  std::string item;     // menu item name
  std::string caption;  // design-time caption
  int caption_slot = 0; // UI text that replaces the caption, 0 none
  std::string key;      // value of the "SoundFormat" setting
  int32_t code = -1;    // source code; -1 for the all-formats filter (code kept)
  std::vector<std::string> extensions;  // what the listing shows (none: all bank files)
  int picture = 0;
};
std::vector<BankFilter> bank_filters();

struct AudioFilter {
  std::string item;
  std::string caption;
  int caption_slot = 0;
  std::string key;
  int flag = -1;  // index in FAudioFilter; -1 all seven
  std::vector<std::string> extensions;
  int picture = 0;
  Transparent transparent = Transparent::Fuchsia;
};
std::vector<AudioFilter> audio_filters();

struct DriveItem {
  const char* item;  // MenuSCSI0.., Menu_SCSI100.., Menu_SCSI200..
  int target;        // SCSI target id 0..7
  int32_t code;      // 3 AKAI, 6 E-mu, 16 auto-detect
};
constexpr size_t DRIVE_ITEM_COUNT = 24;
extern const DriveItem drive_items[DRIVE_ITEM_COUNT];

struct DiscMenu {
  const char* item;
  const char* caption;
  int32_t code;
};
extern const DiscMenu disc_menus[3];

// Index of the filter whose key is key, -1 when none (start-up restore).
int find_bank_filter(const std::string& key);
int find_audio_filter(const std::string& key);

// What the window does after a choice.
struct FilterChange {
  int32_t old_code = 0;
  bool rebuild_tree = false;  // the old source was a disc: Refresh1Click
  bool relist = false;        // FFolder is set: list it again (TreeView1Change)
  int picture = 0;            // Image3's bitmap, 0 when Image3 is hidden
  Transparent transparent = Transparent::Fuchsia;
};

bool is_disc_code(int32_t code);

// TForm1::SoundClick: sets the bank's source_format and the list's all_formats.
FilterChange choose_bank_filter(SF2& bank, TForm1State& form, size_t index);
// TForm1::Menu_WAVESClick: source code 2 and exactly one kind, or all seven,
// in FAudioFilter.
FilterChange choose_audio_filter(SF2& bank, TForm1State& form, size_t index);
// TForm1::Menu_SCSI_Click: the source code and SCSI target of a drive item;
// empties FFolder. The tree is always rebuilt afterwards.
struct DiscChoice {
  int32_t code = SOURCE_AKAI_CD;
  int target = 0;
};
DiscChoice choose_disc_source(SF2& bank, TForm1State& form, size_t drive_index);

// The source code of an opened disc image from its sector 0: E-mu when the
// read worked and the sector begins "EMU3", else AKAI.
int32_t image_source_code(bool read_ok, const uint8_t* sector, size_t size);

// The recent disc images (FImageList's first 20 entries), most recent first.
struct ImageEntry {
  std::string path;  // empty: free
  int32_t sector_mode = 0;
};
class RecentImages {
 public:
  static constexpr size_t SIZE = 20;
  std::array<ImageEntry, SIZE> entries;

  // Puts an opened image at the top: an entry already in the list moves up
  // without a copy; a new one pushes the others down and the twentieth drops
  // off. An empty path (no image open) changes nothing.
  void put_first(const std::string& path, int32_t sector_mode);
  void clear();
  // Caption of menu entry k (1..20): "%2i: %s" with the file name, "&"
  // doubled; empty when the entry is free.
  std::string caption(size_t k) const;
};

}  // namespace vrlp::browser
