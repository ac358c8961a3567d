// The quick zone editor's logic, without a window: the key regions of a
// preset, the selection of regions and zones, the 30 parameters with their
// display texts, the typed edits, the hold button, the program table and
// the final conversion of the display blocks into generator values. Every
// function gets the bank it works on; only the window reaches the loaded one.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "model/bank_model.h"
#include "model/records.h"

namespace vrlp::dialogs::qedit {

constexpr int kRegionSlots = 130;  // records held
constexpr int kMaxRegions = 128;   // records ever filled
constexpr int kSlots = 60;         // display block slots (generators 0..59)
constexpr int kNoParam = 60;       // a cell without a parameter

struct REGION_ZONE {
  uint8_t selected = 0;
  int32_t layer = 0;
  int32_t zone = 0;
  uint8_t vel_low = 0, vel_high = 0;
};

struct REGION {
  uint8_t used = 0;
  uint8_t selected = 0;
  uint8_t low_key = 0, high_key = 0;
  std::vector<REGION_ZONE> zones;
  int32_t zone_count() const { return int32_t(zones.size()); }
};

using Regions = std::array<REGION, kRegionSlots>;

// Maximal runs of keys played by exactly the same zones of the preset, each
// with its zones ordered by velocity low (then layer and zone order).
void build_regions(const SF2& bank, int32_t preset, Regions& regions);
// Number of used regions (they come first).
int region_count(const Regions& regions);

// Note name of a key as the editor shows it: entry key + middle_c - 48 of the table.
std::string note_name(const char (*note_names)[10], int32_t middle_c, int key);
// "%02i:  %s .. %s" for region n (0-based).
std::string region_item(const Regions& regions, int n, const char (*note_names)[10], int32_t middle_c);
// "%03i-%03i:  %s" per zone entry of region n, "---" for a zone without a valid sample.
std::vector<std::string> zone_items(const SF2& bank, const Regions& regions, int n);
// Lowest low key and highest high key of the selected regions; false when none is selected.
bool selected_key_span(const Regions& regions, int& low, int& high);

// A click in the region list: the selected items select their regions and all their zones.
void select_regions(Regions& regions, const std::vector<int>& selected_items);
// A click in the zone list of region current: which entries the selected
// items select (by position over several regions, else by velocity span).
void select_zone_items(Regions& regions, int current, const std::vector<int>& selected_items);

// --- parameters

enum class Format { IntSigned, Int, Cutoff, OneDecimal, TwoDecimalsSigned, ThreeDecimals, LevelPercent, Time, Frequency };

struct Parameter {
  int grid;  // 1..6
  int row;
  const char* label;
  int gen;
  const char* suffix;  // drawn after the value; "gr." is drawn before it
  double min, max, def;
  Format format;
};

// The 30 parameters in grid and row order.
const std::vector<Parameter>& parameters();
// The parameter of a grid (1..6) and row, kNoParam when there is none.
int parameter_at(int grid, int row);
// The parameter of a generator slot, nullptr for the 30 slots no cell shows.
const Parameter* parameter_of(int gen);
// Rows of each grid.
int grid_rows(int grid);
// Group caption above each grid.
const char* grid_caption(int grid);

double default_of(int gen);
// The value limited to the slot's range; below the minimum (or not a number) gives the minimum.
double clamp_parameter(int gen, double value);
// Removes trailing zeros and then a trailing point from a text with a point.
std::string trim_zeros(const std::string& text);
// Volume sustain level (0..100, 100 = 0 dB) as the percentage shown and typed.
double level_to_percent(double level);
double percent_to_level(double percent);

// The cell texts of the 60 slots (empty: no selected zone holds the slot)
// over the selected zone entries of the selected regions; count receives the
// number of entries taken.
std::array<std::string, kSlots> parameter_texts(const SF2& bank, const Regions& regions, int& count);
// The cell text formatted from the smallest and largest value of a slot.
std::string format_range(int gen, double min, double max);
// What a cell draws: "<--->" for an empty cell, else the text with its suffix.
std::string cell_display(int gen, const std::string& text);

// A typed cell text read: clear, a factor, or a value.
struct Commit {
  enum Kind { Clear, Factor, Value } kind = Value;
  double value = 0;  // the value limited (Value) or the factor (Factor)
};
Commit parse_commit(int gen, const std::string& typed);
// Stores a typed text into slot gen of every selected zone entry of the
// selected used regions; true when some zone was changed.
bool commit_edit(SF2& bank, const Regions& regions, int gen, const std::string& typed);

// Hold times from loop start for the selected zone entries; loop_edits is
// the main window's loop-edit text. True when some zone was changed.
bool hold_from_loop_start(SF2& bank, const Regions& regions, const std::string& loop_edits);

// Converts a display value into the generator value of its slot, with the
// layer term (the layer's value of that generator) when the layer sets it.
double to_generator(int gen, double v, bool layer_set, double layer_value);
// Writes the edited slots of the preset's zones into their generators and
// removes generators that no zone holds any more.
void apply_edits(SF2& bank, int32_t preset, const Regions& regions);

// Arrow-key moves between the six grids: the grid (1..6) and row a key
// leads to from a grid's row, false when it leads nowhere. Left and Right
// move between rows that stand side by side (not while a cell is edited),
// Up from row 0 and Down from the last row walk the grids' ring.
enum class Arrow { Left, Right, Up, Down };
bool grid_move(int grid, int row, Arrow key, bool in_cell_edit, int& to_grid, int& to_row);

// --- program table

struct PROGRAM_ENTRY {
  std::string name;
  int32_t preset = 0;
  uint16_t program = 0, bank = 0;
  uint8_t drum = 0;
  uint32_t node = 0;
};
struct TreePreset {
  uint32_t node;
  int32_t preset;
};
// One entry per preset-tree node in tree order (nodes without a valid preset are left out).
std::vector<PROGRAM_ENTRY> build_program_table(const SF2& bank, const std::vector<TreePreset>& nodes);
// "%03i: %s" with the position from 1.
std::string program_item(const std::vector<PROGRAM_ENTRY>& table, int i);
// Index of the entry of preset, 0 when none matches.
int program_index(const std::vector<PROGRAM_ENTRY>& table, int32_t preset);
void store_program_numbers(SF2& bank, const std::vector<PROGRAM_ENTRY>& table);

}  // namespace vrlp::dialogs::qedit
