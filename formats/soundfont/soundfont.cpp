/*
 * Registers two bank formats and offers a flat entry point for writing one of them. Both
 * descriptors share read_soundfont and the same captions; they differ in magic bytes, menu entries
 * and codes, and only SOURCE_SF2 lists destinations. The global write_soundfont turns its plain
 * arguments into a WriterCall that carries a destination's key, hands it to run_writer and copies
 * the outcome back.
 */
#include <cstring>
#include <filesystem>

#include "formats/builtin.h"
#include "formats/format.h"
#include "formats/soundfont/reader.h"
#include "formats/soundfont/writer.h"
#include "formats/wiring.h"

// SoundFont 2 banks (.sf2) and SampleFarm banks (.sfp), which hold the same
// chunks behind a different head.

namespace vrlp::formats {
namespace {

Captions soundfont_captions() {
  Captions c;
  c.label3 = {81};
  c.static3 = {82};
  c.static4 = {75};
  c.bank = "Banks";
  c.presets = "Presets/Layer";
  c.samples = "Samples";
  return c;
}

}  // namespace

void register_soundfont_formats() {
  {
    FormatDescriptor f;
    f.code = SOURCE_SF2;
    f.name = "SoundFont";
    f.tag = ".sf2";
    f.extensions = {{".sf2", 35}};
    f.search_slot = 31;
    f.filter = {"Menu_SF2", "&SoundFont   (*.sf2)", 0, "sf2", 100, 160};
    f.captions = soundfont_captions();
    // "RIFF" alone also opens WAV and other files, so the form type at byte 8 decides; bytes 4 to
    // 7 hold a size that varies from file to file.
    f.identify = [](const Head& h) { return h.at(0, "RIFF") && h.at(8, "sfbk") ? Match::Magic : Match::None; };
    // The pointer comes without a length: the caller must supply at least 12 readable bytes.
    f.accepts = [](const uint8_t* h) { return std::memcmp(h, "RIFF", 4) == 0 && std::memcmp(h + 8, "sfbk", 4) == 0; };
    f.label = "";
    f.clears_label4 = false;
    f.apply_globals = true;
    f.read = read_soundfont;
    // Both entries use one write function and differ in their flags. The keys are repeated as
    // literals in the global write_soundfont, so rename them in both places.
    f.destinations = {
      {.key = "sf2Instr", .menu_item = "Menu_Dest_SF2_Instr", .caption = "Instrument", .group = "Menu_Dest_SF2", .group_caption = "SF2 - SoundFont", .extension = ".sf2", .filter = "SF2 - SoundFont Instrument", .pattern = "*.sf2", .output = Output::EachPreset, .menu_order = 165, .write = write_soundfont, .preset_file = PresetFile::PresetWhenSeveral, .tree_file = TreeFile::PresetWhenSeveral, .names_after_preset = true, .each_preset_alone = true, .instrument_file = true, .passes_bank_name = true, .keeps_modulators = true, .tree_skips_globals = true},
      {.key = "sf2Bank", .menu_item = "Menu_Dest_SF2_Bank", .caption = "Bank", .group = "Menu_Dest_SF2", .group_caption = "SF2 - SoundFont", .extension = ".sf2", .filter = "SF2 - SoundFont Bank", .pattern = "*.sf2", .output = Output::Bank, .menu_order = 166, .start_fallback_name = "SoundFont (bank)", .tree_default_extension = true, .write = write_soundfont, .numbered_presets = true, .passes_bank_name = true, .keeps_modulators = true, .tree_skips_globals = true},
    };
    register_format(std::move(f));
  }
  {
    FormatDescriptor f;
    f.code = SOURCE_SFP;
    f.name = "SampleFarm";
    f.tag = ".sfp";
    f.extensions = {{".sfp", 53}};
    f.search_slot = 31;
    f.filter = {"Menu_SampleFarm", "SampleFarm    (*.sfp)", 0, "samplefarm", 108, 110};
    f.captions = soundfont_captions();
    // The blank is part of the four-byte code.
    f.identify = [](const Head& h) { return h.at(0, "sfp ") ? Match::Magic : Match::None; };
    f.accepts = [](const uint8_t* h) { return std::memcmp(h, "sfp ", 4) == 0; };
    f.label = "";
    f.clears_label4 = false;
    f.apply_globals = true;
    f.read = read_soundfont;
    register_format(std::move(f));
  }
}

}  // namespace vrlp::formats

// written_size and error may be null; path is both input and output.
bool write_soundfont(SF2& bank, FetchContext ctx, int32_t bank_index, std::string& path, int instrument_flag,
                     int temporary, std::string* error, int32_t* written_size) {
  vrlp::formats::WriterCall call;
  call.key = instrument_flag ? "sf2Instr" : "sf2Bank";
  call.bank_index = bank_index;
  call.path = path;
  call.instrument = instrument_flag != 0;
  // Compared before narrowing: a plain cast would turn 256 into 0.
  call.temporary = uint8_t(temporary != 0);
  // The bank's name, for a file whose bank names none: the file it was read from.
  if (!ctx.list.FBankPath.empty()) call.bank_name = std::filesystem::path(ctx.list.FBankPath).stem().string();
  const vrlp::formats::WriteResult r = vrlp::formats::run_writer(bank, ctx, call);
  // Copied back on failure too, so the caller's path may change either way.
  path = call.path;
  if (written_size) *written_size = call.written_size;
  // Also assigned on success, replacing whatever text the caller's string held.
  if (error) *error = r.error;
  return r.ok;
}
