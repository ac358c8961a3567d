// The dimension viewer's logic, without a window: the items taken from the
// preset tree's selection, the entries and crossfades gathered over the
// zones of an item, and the rows written back into a zone.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "dialogs/editor_host.h"
#include "model/bank_model.h"
#include "model/records.h"

namespace vrlp::dialogs::dims {

constexpr int kRows = 20;
constexpr int kPolyItem = 136;    // "Poly Aftertouch" in a dimension list
constexpr uint8_t kPolyId = 160;  // its id in an entry

struct ITEM {
  std::string text;
  int32_t preset = -1, layer = -1, zone = -1;  // exactly one is valid
};

// One item per selected node of the preset tree (presets, their layers and
// the layers' zones, in tree order); selection is the tree's "%08x " node text.
std::vector<ITEM> collect_items(const SF2& bank, const PresetNodes& tree, const std::string& selection);

// The 137 items of a row's dimension list (item index = id; item 136 stands for id 160).
const std::vector<std::string>& dimension_items();

// Clears the mark of every zone.
void clear_zone_marks(SF2& bank);
// Marks the zones of a layer or zone item (a preset item is marked through
// the export marking of the preset).
void mark_item_zones(SF2& bank, const ITEM& item);
// The marked zones in zone order.
std::vector<int> marked_zones(const SF2& bank);

using Entry = std::array<uint8_t, 10>;
struct Gathered {
  std::vector<Entry> entries;  // at most kRows
  std::array<int, 8> fades{};  // of the last zone; its key and velocity ranges when all are 0
};
Gathered gather(const SF2& bank, const std::vector<int>& zones);

// A dimension row as the window shows it.
struct Row {
  bool ticked = false;
  int item = -1;  // chosen dimension list item, -1 none
  std::string range_low, range_high;
  std::string fade[4];
  bool high_visible = true;
};
// The row showing an entry; false for the ids the viewer does not show (128 to 130).
bool row_from_entry(const Entry& e, Row& row);
// Whether the crossfade row is drawn plain: every fade's start equals its end.
bool fades_flat(const std::array<int, 8>& fades);
// A field read as an integer (leading digits, optional minus sign; 0 without digits).
int32_t read_field(const std::string& text);

// Writes the shown values into a zone: the key and the velocity fades when
// they were edited, and one entry per ticked row.
void apply_to_zone(ZONEDATA& zone, const std::array<std::string, 8>& crossfade, bool key_fades_edited,
                   bool vel_fades_edited, const std::array<Row, kRows>& rows);

}  // namespace vrlp::dialogs::dims
