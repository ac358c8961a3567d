/*
 * Makes the program's own bank format known to the format registry and ties its generic read and
 * write calls to native::NEWFORMAT. register_native_formats() fills one descriptor and hands it to
 * register_format(). Each read or write through the two entry functions works on a new NEWFORMAT,
 * so nothing carries over from one bank to the next.
 */
#include <cstring>

#include "formats/builtin.h"
#include "formats/format.h"
#include "formats/native/newformat.h"

// The program's own bank format: ".bank" files with their ".smpl" sample files.

namespace vrlp::formats {

ReadResult read_native_bank(const ReadInputs& in) {
  // Gives the same default result that import_bank returns for a file that is not a bank.
  if (!in.file) return ReadResult{};
  native::NEWFORMAT reader;
  reader.source_path = in.path;
  return reader.import_bank(*in.file, in.bank, &in.report, in.options.FLanguage);
}

WriteResult write_native_bank(const WriteInputs& in) {
  native::NEWFORMAT writer;
  return writer.export_bank(in);
}

namespace {

// A conversion writes every zone of the bank.
void mark_zones_written(SF2& m) {
  // The zones array can be longer than zone_count, as the reader leaves four spare records at its
  // end, so both bounds are kept.
  for (uint32_t z = 0; z < m.zone_count && z < m.zones.size(); ++z) m.zones[z].written = 1;
}

}  // namespace

void register_native_formats() {
  FormatDescriptor f;
  f.code = SOURCE_NEWFORMAT;
  f.name = "Quillmark Bank";
  f.tag = ".bank";
  f.extensions = {{".bank", 62}};
  f.filter = {"Menu_NewFormat", "Quillmark   (*.bank)", 0, "newformat", 118, 120};
  f.captions.label3 = {81};
  f.captions.static3 = {82};
  f.captions.static4 = {75};
  f.captions.bank = "Banks";
  f.captions.presets = "Instr";
  f.captions.samples = "Samples";
  f.identify = [](const Head& h) { return h.at(0, "RIFF") && h.at(8, "VRLPBANK") ? Match::Magic : Match::None; };
  // Compares bytes 0 to 3 and 8 to 15, so h needs at least 16 readable bytes.
  f.accepts = [](const uint8_t* h) { return std::memcmp(h, "RIFF", 4) == 0 && std::memcmp(h + 8, "VRLPBANK", 8) == 0; };
  f.label = "Quillmark Bank";
  f.read = read_native_bank;
  // The audio lies in the sample files; a byte-order flag of 1 marks big-endian data.
  f.sample_data.paths = SamplePaths::OwnFiles;
  f.sample_data.big_endian_kind = true;
  f.destinations = {
      {.key = "newformat", .menu_item = "Menu_Dest_NewFormat", .caption = "BANK - Quillmark", .extension = ".bank", .filter = "BANK - Quillmark", .pattern = "*.bank", .output = Output::Bank, .global_values = true, .menu_order = 130, .overwrite_prompt = true, .write = write_native_bank, .status_line = StatusLine::None, .names_after_preset = true, .passes_source_path = true, .prepare_bank = mark_zones_written},
  };
  register_format(std::move(f));
}

}  // namespace vrlp::formats
