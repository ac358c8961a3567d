// The sample listing: a plain-text report of the samples (or key regions)
// of the loaded bank, of the banks selected in the bank list, or of the
// loose audio files shown by the browser.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "app/convert/env.h"
#include "app/form_state.h"

namespace vrlp::convert {

// FListingOptions without the panel's window handles (the dialog holds those).
struct ListingOptions {
  int32_t Order = 0;
  uint8_t COMMA = 0;
  uint8_t TAB = 1;
  uint8_t QuoteStrings = 0;
  uint8_t ThreeDigits = 0;
  int32_t SortColumn = 0;
  uint8_t SortDescColumn = 0;
  uint8_t Headings = 1;
  uint8_t ZoneListing = 1;
  int32_t Column[64] = {1};
};

constexpr int LISTING_COLUMNS = 20;
constexpr int LISTING_KINDS = 20;
// Names of the column kinds as the options panel lists them ("-", "Sample Path", ...).
const char* listing_kind_name(int kind);
const char* listing_kind_heading(int kind);

// One row: a sample, or a key region of a preset.
struct ListingRow {
  int32_t preset = 0, zone = -1, sample = 0;
  std::string path, name, root_name, low_name, high_name;
  int32_t root = 0, low = 0, high = 0, low_vel = 0, high_vel = 0;
  int32_t loop_start = 0, loop_end = 0, start = 0, end = 0;
  int32_t size = 0, frames = 0, rate = 0, bits = 0, channels = 0, format = 0;
};

// True when the "Zone Listing" choice can list key regions (the panel shows
// it disabled otherwise).
bool zone_listing_available();

// The per-sample rows of the loaded model.
std::vector<ListingRow> per_sample_rows(const SF2& model);
// The key regions of preset (1-based), as formats::key_regions finds them.
std::vector<ListingRow> zone_rows(SF2& model, uint32_t preset);
// One block: note names, sorting, heading line, rows, empty line.
std::string listing_block(const TForm1State& form, const SF2& model, const ListingOptions& o,
                          std::vector<ListingRow> rows);
// collect_listing_rows: the blocks of the loaded model.
std::string listing_of_model(const TForm1State& form, SF2& model, const ListingOptions& o);
// TForm1::SaveListingFile: the whole listing text; the model, the current
// selection and the loaded bank's index are as before afterwards.
std::string build_sample_listing(ConvertEnv& env, const ListingOptions& o);
// The "listing" submenu: ticks of "Internal Order", "Alphabetical",
// "Ascending Pitch (High Key)" and "Descending Pitch (Low Key)" from the
// sample-list order settings (a file with both values set ticks two).
std::array<bool, 4> listing_order_ticks(const SETTINGS& s);
// The order item n (0..3 as above) writes its (SortSamples, SortMoreSamples) pair.
void set_listing_order(SETTINGS& s, int n);
// Folder of the last listing file, with a final "/"; empty until one is chosen.
std::string& listing_last_dir();
void remember_listing_dir(const std::string& chosen_path);

// Writes the listing to path (replacing it); false when the file cannot be written.
bool save_sample_listing(ConvertEnv& env, const ListingOptions& o, const std::string& path);

}  // namespace vrlp::convert
