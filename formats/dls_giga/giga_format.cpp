/*
 * Describes .gig files to the converter as one source and four destinations, and supplies the
 * callbacks they name. Reading goes to read_gig and writing to write_gig; the destinations differ
 * in version, 1 or 3, and in writing single presets or whole banks. State is reset at two levels:
 * the instrument counter per bank, the stereo marks before each instrument file. Compressed waves
 * pass through decode_gig_wave, which picks the decoder by sample width.
 */
#include <cstring>

#include "formats/builtin.h"
#include "formats/dls_giga/giga.h"
#include "formats/format.h"

// GigaStudio and GigaSampler files (.gig): RIFF "DLS " forms with extension
// chunks, read in both layouts with their continuation files; a file with no
// GigaStudio chunk is read as a DLS collection. The waves stay in the files,
// possibly compressed, and are decoded when loaded.

namespace vrlp::formats {
namespace {

// The status lines number the instruments of each bank from 1.
void begin_gig_bank(ConversionRun& run) { run.state<GIGA::Run>().instrument_counter = 0; }

// Before each instrument file: no zone is half of a stereo region yet, and no
// sample is a stereo wave or marked written.
void prepare_gig_instrument(SF2& m) {
  // The writer's stereo check takes a nonzero giga_channel as already assigned and does not reset
  // it for ordinary mono samples, so a value left from the previous instrument would make two
  // zones look like a stereo pair.
  for (uint32_t z = 0; z < m.zone_count && z < m.zones.size(); ++z) m.zones[z].giga_channel = 0;
  for (uint32_t s = 0; s < m.sample_count && s < m.samples.size(); ++s) {
    m.samples[s].writer_scratch[5] = 0;
    m.samples[s].stereo_wave = 0;
  }
}

// The "GIG3_TEMPLATE" panel: the largest file size in megabytes.
void giga3_panel(const DialogValues& v, int32_t language, DialogPanel& p) {
  const bool pl = language == 1;
  p.text[1204] = std::to_string(v.options.FGigaMaxFileSize);
  p.text[1203] = pl ? "Maksymalna wielkość pliku (MB):" : "Maximum file size (MB):";
  // The Polish label is longer, so the edit field starts further right.
  p.edit_1204_left_offset = pl ? 165 : 120;
}

// Reads back control 1204, the one giga3_panel fills; the two ids have to stay the same.
void giga3_command(const DialogValues& v, const DialogCommand& c) { v.options.FGigaMaxFileSize = c.edit(1204); }

}  // namespace

void register_giga_formats() {
  FormatDescriptor f;
  f.code = SOURCE_GIG;
  f.name = "GigaStudio";
  f.tag = ".gig";
  f.extensions = {{".gig", 49}};
  f.search_slot = 32;
  f.filter = {"Menu_GIG", "&GigaStudio   (*.gig)", 0, "gig", 101, 70};
  f.captions.label3 = {72};
  f.captions.label3_offset = 4;
  f.captions.static3 = {73};
  f.captions.static4 = {74};
  f.captions.bank = "Files";
  f.captions.presets = "Instr/Layer";
  f.captions.samples = "Samples/Group";
  // DLS collections open with the same RIFF form, so the extension decides: a .dls file is left to
  // other formats. Bytes 4..7 hold the RIFF size and are not compared.
  f.identify = [](const Head& h) {
    return h.at(0, "RIFF") && h.at(8, "DLS ") && h.extension != ".dls" ? Match::Magic : Match::None;
  };
  // Looks at the signature alone, whatever the extension, and needs at least 12 readable bytes at
  // h.
  f.accepts = [](const uint8_t* h) { return std::memcmp(h, "RIFF", 4) == 0 && std::memcmp(h + 8, "DLS ", 4) == 0; };
  f.strip_stereo_suffixes = true;
  f.read = read_gig;
  f.sample_data.paths = SamplePaths::OwnFiles;
  f.sample_data.compressed_waves = true;
  f.sample_data.decoder = decode_gig_wave;
  // The single-preset entries carry prepare_gig_instrument, as the same model is written once per
  // file; the bank entries instead put up to 128 presets in a file. Only the version 3 entries
  // have the file-size dialog.
  f.destinations = {
    {.key = "gigInstr", .menu_item = "Menu_Dest_GIG_Instr", .caption = "Instrument", .group = "Menu_Dest_GIG", .group_caption = "GIG - GigaSampler", .extension = ".gig", .filter = "GIG - GigaSampler Instrument", .pattern = "*.gig", .output = Output::EachPreset, .version = 1, .menu_order = 80, .write = write_gig, .preset_file = PresetFile::PresetWhenSeveral, .tree_file = TreeFile::PresetWhenSeveral, .status_line = StatusLine::BeforeFile, .names_after_preset = true, .each_preset_alone = true, .instrument_file = true, .restores_pans = true, .tree_skips_globals = true, .begin_bank = begin_gig_bank, .prepare_preset = prepare_gig_instrument},
    {.key = "gigBank", .menu_item = "Menu_Dest_GIG_Bank", .caption = "Bank", .group = "Menu_Dest_GIG", .group_caption = "GIG - GigaSampler", .extension = ".gig", .filter = "GIG - GigaSampler Bank", .pattern = "*.gig", .output = Output::Bank, .version = 1, .menu_order = 81, .write = write_gig, .presets_per_file = 128, .numbered_presets = true, .tree_skips_globals = true, .begin_bank = begin_gig_bank},
    {.key = "gig3Instr", .menu_item = "Menu_Dest_GIG3_Instr", .caption = "Instrument", .group = "Menu_Dest_GIG3", .group_caption = "GIG - GigaStudio 3", .extension = ".gig", .filter = "GIG - GigaStudio 3.0 Instrument", .pattern = "*.gig", .dialog_template = "GIG3_TEMPLATE", .output = Output::EachPreset, .version = 3, .menu_order = 90, .write = write_gig, .preset_file = PresetFile::PresetWhenSeveral, .tree_file = TreeFile::PresetWhenSeveral, .status_line = StatusLine::BeforeFile, .names_after_preset = true, .each_preset_alone = true, .instrument_file = true, .restores_pans = true, .tree_skips_globals = true, .begin_bank = begin_gig_bank, .prepare_preset = prepare_gig_instrument, .dialog_init = giga3_panel, .dialog_command = giga3_command},
    {.key = "gig3Bank", .menu_item = "Menu_Dest_GIG3_Bank", .caption = "Bank", .group = "Menu_Dest_GIG3", .group_caption = "GIG - GigaStudio 3", .extension = ".gig", .filter = "GIG - GigaStudio 3.0 Bank", .pattern = "*.gig", .dialog_template = "GIG3_TEMPLATE", .output = Output::Bank, .version = 3, .menu_order = 91, .write = write_gig, .presets_per_file = 128, .numbered_presets = true, .tree_skips_globals = true, .begin_bank = begin_gig_bank, .dialog_init = giga3_panel, .dialog_command = giga3_command},
  };
  // f is moved from here, so its fields have to be filled in before this call.
  register_format(std::move(f));
}

void decode_gig_wave(std::vector<uint8_t>& data, uint32_t& bytes, const SAMPLEDATA& sample, int width) {
  // data and bytes are passed by reference for the decoder to update. A width other than 16 or 24
  // leaves both as they came, and only the 24-bit decoder takes the extra ewav_tail byte.
  if (width == 16)
    GIGA::decode_compressed(data, bytes, uint32_t(sample.ewav_value), sample.channels);
  else if (width == 24)
    GIGA::decode_compressed_ex(data, bytes, uint32_t(sample.ewav_value), sample.channels, uint8_t(sample.ewav_tail));
}

}  // namespace vrlp::formats
