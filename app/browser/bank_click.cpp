#include "app/browser/bank_click.h"

#include <memory>

#include "app/browser/folder_browser.h"
#include "formats/dls_giga/giga.h"
#include "formats/format.h"
#include "formats/wiring.h"
#include "model/bank_model.h"
#include "model/io/byte_source.h"
#include "model/snapshot.h"

namespace vrlp::browser {

// ---- Labels.

std::string akai_volume_label(uint8_t type, const TextLookup& texts) {
  std::string s = (type & 3) == 1 ? "Akai S1000" : (type & 3) == 3 ? "Akai S3000" : "Akai ?";
  if (type & 0x80) s += " " + (texts ? texts(TEXT_HIDDEN_VOLUME) : english_text(TEXT_HIDDEN_VOLUME));
  return s;
}

namespace {

std::string kept_text(const TForm1State& form, const char* format) {
  if (form.FLanguage == 1) return std::string("TO NIE JEST PLIK ") + format + " - POPRZEDNI BANK POZOSTAJE !";
  return std::string("NOT A VALID ") + format + " FILE - PREVIOUS BANK KEPT !";
}

// The all-formats filter met a file that no format recognises.
std::string unknown_text(const TForm1State& form) {
  return form.FLanguage == 1 ? "NIEROZPOZNANY FORMAT PLIKU !" : "UNKNOWN FILE FORMAT !";
}

std::string not_yet_text(const TForm1State& form, const char* format) {
  if (form.FLanguage == 1) return std::string("PLIKI ") + format + " NIE SĄ JESZCZE OBSŁUGIWANE !";
  return std::string(format) + " FILES CAN'T BE READ YET !";
}

std::string text_of(const TextLookup& texts, int slot) { return texts ? texts(slot) : english_text(slot); }

void empty_model_counts() { sf2.sample_count = sf2.preset_count = sf2.layer_count = sf2.zone_count = 0; }

}  // namespace

namespace {

// The disc part: the entry is a bank of the disc source, read by its format's reader.
ClickOutcome click_disc_bank(TForm1State& form, const formats::FormatDescriptor& source, int32_t n,
                             const TextLookup& texts, ClickOutcome& out) {
  using Kind = ClickOutcome::Kind;
  form.FResampledActive = 0;
  out.set_labels = out.set_label4 = true;
  out.show_convert = true;
  form.FBankIndex = n;
  const formats::ReadResult read = formats::run_reader(form, source, nullptr, std::string(), n);
  if (!read.ok) {
    out.kind = Kind::Cleared;
    out.caption = read.error.empty() ? text_of(texts, TEXT_DATA_READ_ERROR) : read.error;
    out.clear_bank = true;
    return out;
  }
  form.FLoopBackup.clear();
  form.FLoopEdits.clear();
  out.label1 = read.label;
  sf2.format_text = out.label1;
  if (sf2.preset_count == 0 && sf2.sample_count == 0) {
    // Nothing to show but the bank's name.
    out.kind = Kind::Cleared;
    out.clear_bank = true;
    return out;
  }
  out.kind = Kind::Loaded;
  out.rebuild_views = true;
  out.select_first_preset = true;
  mark_unused_samples(form);
  return out;
}

ClickOutcome click_entry(TForm1State& form, int32_t n, bool dls_writer_busy, const TextLookup& texts) {
  using Kind = ClickOutcome::Kind;
  ClickOutcome out;
  if (dls_writer_busy) return out;
  form.StopPlayback();
  if (n == form.FBankIndex) {
    out.kind = Kind::SameEntry;
    return out;
  }

  // What names the loaded bank, put back when the clicked file is refused.
  const int32_t previous_index = form.FBankIndex;
  const std::string previous_path = form.FBankPath;
  const std::string previous_text = sf2.format_text;
  const int32_t previous_code = sf2.source_format;

  form.FBankPath.clear();
  form.FPresetSelection.clear();
  form.FSelection.clear();
  sf2.format_text.clear();
  out.final_steps = true;

  if (!sf2.all_formats && !formats::is_file_source(sf2.source_format)) {
    const formats::FormatDescriptor* source = formats::find_format(sf2.source_format);
    if (source && source->kind == formats::SourceKind::Disc && source->read)
      return click_disc_bank(form, *source, n, texts, out);
    out.kind = source && source->kind == formats::SourceKind::Disc ? Kind::DiscSource : Kind::NoFileSource;
    return out;
  }

  out.show_convert = true;
  form.FBankIndex = n;
  const std::string path = bank_path(form, n);
  form.FBankPath = path;

  std::unique_ptr<io::ByteSource> file = path.empty() ? nullptr : io::open_source(path);
  // A file that is not read leaves no bank loaded: a conversion that follows
  // must read the entry again (and say it failed), not write the empty model.
  if (!file) {
    form.FBankIndex = -1;
    out.kind = Kind::CannotOpen;
    out.caption = text_of(texts, TEXT_UNABLE_TO_OPEN);
    out.clear_bank = true;
    out.final_steps = false;
    return out;
  }
  uint8_t head[20] = {};
  if (file->read_at(0, head, 16) < 16) {
    form.FBankIndex = -1;
    out.kind = Kind::TooSmall;
    out.caption = text_of(texts, TEXT_FILE_TOO_SMALL);
    out.clear_bank = true;
    out.final_steps = false;
    return out;
  }

  auto keep_previous = [&](std::string caption) {
    form.FBankIndex = previous_index;
    form.FBankPath = previous_path;
    sf2.format_text = previous_text;
    sf2.source_format = previous_code;
    out.kind = Kind::KeptPrevious;
    out.caption = std::move(caption);
    out.show_convert = previous_index >= 0;
    out.final_steps = false;
    return out;
  };
  auto clear_loaded = [&]() {
    form.FLoopBackup.clear();
    form.FLoopEdits.clear();
    form.FResampledActive = 0;
  };

  if (sf2.all_formats) {
    sf2.source_format = SF2::identify_file(*file, path);
    if (sf2.source_format == SOURCE_NONE) {
      empty_model_counts();
      clear_loaded();
      out.kind = Kind::Unrecognised;
      // The bank is emptied as before, but the user is told why.
      out.caption = unknown_text(form);
      form.FBankIndex = -1;
      out.set_labels = out.set_label4 = true;
      out.rebuild_views = true;
      out.no_preset = true;
      form.FCurPreset = 0;
      form.FCurLayer = form.FCurZone = -1;
      form.FCurSample = -1;
      return out;
    }
  }

  const formats::FormatDescriptor* format = formats::find_format(sf2.source_format);
  if (!format || format->kind != formats::SourceKind::File)
    return keep_previous(kept_text(form, formats::tag_of(SOURCE_SF2).c_str()));

  if (format->accepts && !format->accepts(head)) {
    if (format->refusal == formats::Refusal::KeepPrevious) return keep_previous(kept_text(form, format->name));
    if (format->refusal_slot) out.caption = text_of(texts, format->refusal_slot);
    form.FBankIndex = -1;
    out.kind = Kind::Cleared;
    out.clear_bank = true;
    // The cleared bank has no preset: the current indices go back and the
    // play panel goes away, except where the format keeps them.
    if (format->refusal != formats::Refusal::ClearBankQuiet) {
      out.no_preset = true;
      form.FCurPreset = 0;
      form.FCurLayer = form.FCurZone = -1;
      form.FCurSample = -1;
    }
    return out;
  }

  if (!format->read) return keep_previous(not_yet_text(form, format->name));
  const formats::ReadResult read = formats::run_reader(form, *format, file.get(), path, n);
  if (!read.ok) {
    if (!read.error.empty()) return keep_previous(read.error);
    ClickOutcome kept = keep_previous(kept_text(form, format->name));
    if (format->refused_label4) {
      kept.set_labels = kept.set_label4 = true;
      kept.label4 = format->refused_label4;
    }
    return kept;
  }

  // The reader read the bank: labels, views and first preset.
  clear_loaded();
  if (read.source_format != SOURCE_NONE) sf2.source_format = read.source_format;
  // Sample groups belong to GigaStudio banks only.
  if (sf2.source_format != SOURCE_GIG) giga.group_count = 0;
  out.kind = Kind::Loaded;
  out.set_labels = true;
  out.set_label4 = format->clears_label4;
  out.label1 = !read.label.empty() ? read.label : format->label ? format->label : "";
  out.list_header = read.list_header;
  out.rebuild_views = true;
  out.select_first_preset = true;
  out.fill_sample_list_always = format->fills_sample_list;
  if (read.set_label4) {
    out.set_label4 = true;
    out.label4 = read.label4;
  }
  if (read.unusable) empty_model_counts();
  sf2.format_text = out.label1;
  if (sf2.preset_count == 0) {
    out.no_preset = true;
    form.FCurPreset = 0;
    form.FCurLayer = form.FCurZone = -1;
    form.FCurSample = -1;
  }
  return out;
}

}  // namespace

ClickOutcome bank_click(TForm1State& form, int32_t n, bool dls_writer_busy, const TextLookup& texts) {
  ClickOutcome out = click_entry(form, n, dls_writer_busy, texts);
  // The default loop crossfade reaches every bank the click leaves loaded.
  if (out.final_steps && !out.clear_bank) apply_default_sample_setting(form);
  return out;
}

}  // namespace vrlp::browser
