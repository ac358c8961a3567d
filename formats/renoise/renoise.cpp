#include "formats/builtin.h"
#include "formats/format.h"
#include "formats/read_losses.h"
#include "formats/renoise/renoise.h"

// Renoise instruments (.xrni) and songs (.xrns): ZIP archives of an XML
// document and FLAC, Ogg Vorbis or WAV samples.

namespace vrlp::formats {

ReadResult read_renoise(const ReadInputs& in) {
  ReadResult r;
  if (!in.file) return r;
  std::string error;
  ReadLosses losses(in.options.FLanguage);
  RENOISE renoise;
  if (!renoise.read(in.bank, *in.file, in.path, in.options.FLanguage, &error, &losses, in.report,
                    in.flac_damage_said)) {
    r.error = error;
    return r;
  }
  losses.tell(in.report, in.path, in.options.FLanguage);
  losses.hand_on(r.extras);
  r.ok = true;
  r.extras.renoise_envelopes = renoise.envelope_section();
  const std::string kind = renoise.is_song ? "Renoise SONG " : "Renoise XRNI ";
  r.label = kind + (renoise.doc_version.empty() ? std::string("???") : "ver." + renoise.doc_version);
  return r;
}

void register_renoise_formats() {
  FormatDescriptor f;
  f.code = SOURCE_RENOISE;
  f.name = "Renoise";
  f.tag = ".xrni";
  f.extensions = {{".xrni", 52}, {".xrns", 52}};
  f.filter = {"Menu_Renoise", "Renoise   (*.xrni, *.xrns)", 0, "renoise", 120, 100};
  f.captions.label3 = {0, "File", "Plik"};
  f.captions.label3_offset = 8;
  f.captions.static3 = {0, "Instruments", "Instrumenty"};
  f.captions.static4 = {0, "Samples", "Sample"};
  f.captions.bank = "Files";
  f.captions.presets = "Instr";
  f.captions.samples = "Samples";
  f.identify = [](const Head& h) {
    return (h.extension == ".xrni" || h.extension == ".xrns") && h.at(0, "PK") ? Match::Magic : Match::None;
  };
  f.label = "Renoise ???";
  f.read = read_renoise;
  // Every sample is an item of the archive its source path names.
  f.sample_data.paths = SamplePaths::OwnFiles;
  f.sample_data.load = RENOISE::load_sample;
  // A sample whose item the reader found unreadable holds no audio: a
  // conversion leaves it out before any writer asks for it.
  f.sample_data.holds_audio = [](const SAMPLEDATA& s) { return s.data_bytes > 0; };
  f.destinations = {
    {.key = "renoise", .menu_item = "Menu_Dest_Renoise", .caption = "XRNI - Renoise", .extension = ".xrni", .filter = "XRNI - Renoise", .pattern = "*.xrni", .output = Output::EachPreset, .global_values = true, .menu_order = 120, .tree_one_file = true, .write = write_renoise, .preset_file = PresetFile::BankOrPreset, .tree_file = TreeFile::PresetWhenSeveral, .status_line = StatusLine::AfterFileEvenIfCancelled, .names_after_preset = true, .shows_each_file = true},
  };
  register_format(std::move(f));
}

}  // namespace vrlp::formats
