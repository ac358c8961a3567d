/*
 * Connects the Tyros voice format to the program's format registry. The registration fills one
 * descriptor with the detection tests, the reader, the menu and caption texts and a single save
 * destination, then hands it over. Reading runs through a TYROS that lives for one call, so
 * whatever a later write needs has to leave it through the result's extras. The save dialog's
 * panel and command functions share one TyrosOptions held in the dialog's choices: one shows it,
 * the other stores the edited values back.
 */
#include <cstring>

#include "formats/builtin.h"
#include "formats/conversion_run.h"
#include "formats/format.h"
#include "formats/program_samples/written_runs.h"
#include "formats/tyros/tyros.h"

// Yamaha Tyros custom voices (.tvn): big-endian chunks with 16-bit
// big-endian samples inside the voice file.

namespace vrlp::formats {

ReadResult read_tyros(const ReadInputs& in) {
  ReadResult r;
  if (!in.file) return r;
  std::string error;
  ReadLosses losses;
  TYROS tyros;
  // On failure only the error goes back: losses are not reported and the extras stay unfilled.
  if (!tyros.read(in.bank, *in.file, in.path, in.options.FLanguage, &error, &losses)) {
    r.error = error;
    return r;
  }
  losses.tell(in.report, in.path, in.options.FLanguage);
  losses.hand_on(r.extras);
  // Must happen before tyros goes out of scope, since the voice's chunks are held in that local
  // object.
  tyros.keep_for_write(r.extras);
  r.ok = true;
  return r;
}

namespace {

// The "TYROS_TEMPLATE" panel: the velocity pair, fixed pitch and the
// velocity split with its count.
void tyros_panel(const DialogValues& v, int32_t language, DialogPanel& p) {
  const bool pl = language == 1;
  const TyrosOptions t = v.choices.get<TyrosOptions>();
  p.text[1206] = std::to_string(t.velocity_low);
  p.text[1207] = std::to_string(t.velocity_high);
  p.checked[1208] = t.fixed_pitch == 1;
  p.checked[1209] = t.split_velocity == 1;
  p.text[1210] = std::to_string(t.split_count);
  p.text[1205] = pl ? "Zakres dynamiki:" : "Velocity range:";
  p.text[1208] = pl ? "Tryb Fixed Pitch" : "Fixed Pitch Sample";
  p.text[1209] = pl ? "Dzielenie zakresu dynamiki:" : "Split velocity range:";
}

void tyros_command(const DialogValues& v, const DialogCommand& c) {
  TyrosOptions& t = v.choices.of<TyrosOptions>();
  auto clamp = [](int32_t x, int32_t lo, int32_t hi) { return x < lo ? lo : x > hi ? hi : x; };
  // Clamping to 0 or 1 matches the panel, which ticks a box only when the value equals 1.
  t.fixed_pitch = clamp(c.check(1208), 0, 1);
  t.split_velocity = clamp(c.check(1209), 0, 1);
  t.split_count = clamp(c.edit(1210), 1, 32);
  t.velocity_low = clamp(c.edit(1206), 0, 127);
  t.velocity_high = clamp(c.edit(1207), 0, 127);
  // A reversed pair collapses onto the high value: low 100 with high 40 is stored as 40 and 40.
  if (t.velocity_high < t.velocity_low) t.velocity_low = t.velocity_high;
}

// Samples copied from earlier files are those of the same bank.
void forget_written_samples(ConversionRun& run) { run.state<WrittenRuns>().clear(); }

}  // namespace

void register_tyros_formats() {
  FormatDescriptor f;
  f.code = SOURCE_TYROS;
  f.name = "Yamaha Tyros";
  f.tag = ".tvn";
  f.extensions = {{".tvn", 58}};
  f.filter = {"Menu_Tyros", "Yamaha Tyros   (*.tvn)", 0, "tyros", 121, 180};
  f.captions.label3 = {0, "File", "Plik"};
  f.captions.label3_offset = 8;
  f.captions.static3 = {0, "Voice", "Głos"};
  f.captions.static4 = {0, "Sample"};
  f.captions.bank = "Files";
  f.captions.presets = "Voices";
  f.captions.samples = "Samples";
  // Needs both the .tvn extension and NHDR at offset 0; either alone gives no match.
  f.identify = [](const Head& h) { return h.extension == ".tvn" && h.at(0, "NHDR") ? Match::Magic : Match::None; };
  // Looks at the content alone and reads four bytes, so h must point to at least that many.
  f.accepts = [](const uint8_t* h) { return std::memcmp(h, "NHDR", 4) == 0; };
  f.label = "Yamaha Tyros";
  f.read = read_tyros;
  // The samples lie in the voice file as 16-bit big-endian words (file kind 11).
  f.destinations = {
    {.key = "tyros", .menu_item = "Menu_Dest_Tyros", .caption = "TVN - Yamaha Tyros", .extension = ".tvn", .filter = "TVN - Tyros", .pattern = "*.tvn", .dialog_template = "TYROS_TEMPLATE", .output = Output::EachPreset, .global_values = true, .menu_order = 180, .tree_one_file = true, .write = write_tyros, .preset_file = PresetFile::BankOrPreset, .tree_file = TreeFile::PresetWhenSeveral, .status_line = StatusLine::AfterFileEvenIfCancelled, .names_after_preset = true, .shows_each_file = true, .begin_bank = forget_written_samples, .dialog_init = tyros_panel, .dialog_command = tyros_command},
  };
  // The descriptor is moved from here, so every field has to be set above.
  register_format(std::move(f));
}

}  // namespace vrlp::formats
