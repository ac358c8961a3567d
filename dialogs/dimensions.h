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
// A zone's own crossfade values: its eight bytes, where a fade is not set
// (its start and end both 0) the range instead: the low twice for a fade-in,
// the high twice for a fade-out.
std::array<int, 8> zone_fades(const ZONEDATA& zone);

struct Gathered {
  std::vector<Entry> entries;  // at most kRows
  // Each crossfade value the marked zones share; shared[k] is false where
  // they differ (the field then shows nothing).
  std::array<int, 8> fades{};
  std::array<bool, 8> shared{};
  // Per fade (key in, key out, velocity in, velocity out): some zone's
  // start differs from its end.
  std::array<bool, 4> fading{};
};
Gathered gather(const SF2& bank, const std::vector<int>& zones);
// The texts of the eight crossfade fields: the shared values, blanks elsewhere.
std::array<std::string, 8> fade_texts(const Gathered& g);

// A dimension row as the window shows it.
struct Row {
  bool ticked = false;
  int item = -1;  // chosen dimension list item, -1 none
  std::string range_low, range_high;
  std::string fade[4];
  bool high_visible = true;
  int entry_id = -1;  // the id of the entry the row was filled from, -1 none
  bool operator==(const Row& o) const {
    return ticked == o.ticked && item == o.item && range_low == o.range_low && range_high == o.range_high &&
           fade[0] == o.fade[0] && fade[1] == o.fade[1] && fade[2] == o.fade[2] && fade[3] == o.fade[3];
  }
};
// The row showing an entry; false for the ids the viewer does not show (128 to 130).
bool row_from_entry(const Entry& e, Row& row);
// Whether the crossfade row is drawn plain: every fade's start equals its end.
bool fades_flat(const std::array<int, 8>& fades);
// The same for the fields as typed: a fade with a blank field is drawn as
// the zones are (fading).
bool fades_flat(const std::array<std::string, 8>& texts, const std::array<bool, 4>& fading);
// A field read as an integer (leading digits, optional minus sign; 0 without digits).
int32_t read_field(const std::string& text);

// What the window showed of an item and what it shows now.
struct Shown {
  std::array<std::string, 8> crossfade;
  std::array<Row, kRows> rows;
};
// Writes into a zone only what the user changed since the item was shown:
// a crossfade field changed (not blank, not the text shown) and within its
// group (key fields, velocity fields) edited, over the zone's own values of
// that group; the entries, only when a row changed, rebuilt from the ticked
// rows: a row shown from an entry the zone lacks gives it none, a row left
// as it was keeps the zone's own entry, a changed row writes its changed
// fields over it, and a row ticked anew writes an entry whole.
void apply_to_zone(ZONEDATA& zone, const Shown& shown, const Shown& now, bool key_fades_edited,
                   bool vel_fades_edited);

}  // namespace vrlp::dialogs::dims
