#include "app/browser/bank_click.h"

#include <memory>

#include "app/browser/folder_browser.h"
#include "app/form_state.h"
#include "formats/format.h"
#include "formats/open_bank.h"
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

}  // namespace

namespace {

// The disc part: the entry is a bank of the disc source, read by its format's reader.
ClickOutcome click_disc_bank(BankDocument& doc, TForm1State& form, int32_t n, const TextLookup& texts,
                             ClickOutcome& out) {
  using Kind = ClickOutcome::Kind;
  form.FResampledActive = 0;
  out.set_labels = out.set_label4 = true;
  out.show_convert = true;
  form.FBankIndex = n;
  const formats::OpenResult opened = formats::open_entry(doc, form, n);
  if (!opened.ok) {
    out.kind = Kind::Cleared;
    out.caption = opened.read.error.empty() ? text_of(texts, TEXT_DATA_READ_ERROR) : opened.read.error;
    out.clear_bank = true;
    return out;
  }
  form.forget_loop_edits();
  out.label1 = opened.read.label;
  doc.set_format_text(out.label1);
  if (doc.bank().preset_count == 0 && doc.bank().sample_count == 0) {
    // Nothing to show but the bank's name.
    out.kind = Kind::Cleared;
    out.clear_bank = true;
    return out;
  }
  out.kind = Kind::Loaded;
  out.rebuild_views = true;
  out.select_first_preset = true;
  // What the read cut or left out (an AKAI sample longer than its file) is told once.
  out.notice = opened.read.notice;
  mark_unused_samples(doc.bank());
  return out;
}

ClickOutcome click_entry(BankDocument& doc, TForm1State& form, int32_t n, bool dls_writer_busy,
                         const TextLookup& texts) {
  using Kind = ClickOutcome::Kind;
  using Failure = formats::OpenResult::Failure;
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

  form.FBankPath.clear();
  form.FPresetSelection.clear();
  form.FSelection.clear();
  out.final_steps = true;

  SF2& bank = doc.bank();
  if (!form.all_formats && !formats::is_file_source(bank.source_format)) {
    const formats::FormatDescriptor* source = formats::find_format(bank.source_format);
    if (source && source->kind == formats::SourceKind::Disc && source->read)
      return click_disc_bank(doc, form, n, texts, out);
    doc.set_format_text("");
    out.kind = source && source->kind == formats::SourceKind::Disc ? Kind::DiscSource : Kind::NoFileSource;
    return out;
  }

  out.show_convert = true;
  form.FBankIndex = n;
  form.FBankPath = bank_path(form, n);

  // A file that is not read leaves no bank loaded: a conversion that follows
  // must read the entry again (and say it failed), not write the empty model.
  auto not_read = [&](Kind kind, int slot) {
    form.FBankIndex = -1;
    doc.set_format_text("");
    out.kind = kind;
    out.caption = text_of(texts, slot);
    out.clear_bank = true;
    out.final_steps = false;
    return out;
  };
  auto keep_previous = [&](std::string caption) {
    form.FBankIndex = previous_index;
    form.FBankPath = previous_path;
    out.kind = Kind::KeptPrevious;
    out.caption = std::move(caption);
    out.show_convert = previous_index >= 0;
    out.final_steps = false;
    return out;
  };
  auto clear_loaded = [&]() {
    form.forget_loop_edits();
    form.FResampledActive = 0;
  };
  auto forget_current = [&]() {
    out.no_preset = true;
    form.FCurPreset = 0;
    form.FCurLayer = form.FCurZone = -1;
    form.FCurSample = -1;
  };

  const formats::OpenResult opened = formats::open_entry(doc, form, n);
  if (!opened.ok) {
    switch (opened.failure) {
      case Failure::NoFile:
      case Failure::CannotOpen:
        return not_read(Kind::CannotOpen, TEXT_UNABLE_TO_OPEN);
      case Failure::TooSmall:
        return not_read(Kind::TooSmall, TEXT_FILE_TOO_SMALL);
      case Failure::Unrecognised:
        // The bank is emptied as before, but the user is told why.
        doc.clear();
        bank.source_format = SOURCE_NONE;
        clear_loaded();
        out.kind = Kind::Unrecognised;
        out.caption = unknown_text(form);
        form.FBankIndex = -1;
        out.set_labels = out.set_label4 = true;
        out.rebuild_views = true;
        forget_current();
        return out;
      case Failure::Refused: {
        const formats::FormatDescriptor& format = *opened.format;
        if (format.refusal == formats::Refusal::KeepPrevious) return keep_previous(kept_text(form, format.name));
        doc.clear();
        bank.source_format = opened.code;
        if (format.refusal_slot) out.caption = text_of(texts, format.refusal_slot);
        form.FBankIndex = -1;
        out.kind = Kind::Cleared;
        out.clear_bank = true;
        // The cleared bank has no preset: the current indices go back and the
        // play panel goes away, except where the format keeps them.
        if (format.refusal != formats::Refusal::ClearBankQuiet) forget_current();
        return out;
      }
      case Failure::NoReader:
        if (opened.format && opened.format->kind == formats::SourceKind::File)
          return keep_previous(not_yet_text(form, opened.format->name));
        return keep_previous(kept_text(form, formats::tag_of(SOURCE_SF2).c_str()));
      case Failure::ReadFailed: {
        // A file that passed the head test but could not be read (cut short,
        // damaged inside): the window shows why, over an empty bank, with
        // the file named in the status bar; nothing of the bank before it
        // stays on screen under this file's name.
        doc.clear();
        bank.source_format = opened.code;
        clear_loaded();
        form.FBankIndex = -1;
        out.kind = Kind::Cleared;
        out.clear_bank = true;
        out.final_steps = false;
        out.set_labels = out.set_label4 = true;
        if (!opened.read.error.empty())
          out.caption = opened.read.error;
        else if (opened.format->refused_label4)
          out.label4 = opened.format->refused_label4;
        else
          out.caption = text_of(texts, TEXT_DATA_READ_ERROR);
        forget_current();
        return out;
      }
      case Failure::NotAFileFormat:
      case Failure::NotABank:
      case Failure::None:
        break;
    }
    return keep_previous(kept_text(form, formats::tag_of(SOURCE_SF2).c_str()));
  }

  // The reader read the bank: labels, views and first preset.
  const formats::FormatDescriptor& format = *opened.format;
  const BankCaptions& captions = doc.captions();
  clear_loaded();
  out.kind = Kind::Loaded;
  out.set_labels = true;
  out.set_label4 = format.clears_label4;
  out.label1 = captions.label1;
  out.list_header = captions.list_header;
  out.rebuild_views = true;
  out.select_first_preset = true;
  out.fill_sample_list_always = format.fills_sample_list;
  out.notice = opened.read.notice;
  if (captions.set_label4) {
    out.set_label4 = true;
    out.label4 = captions.label4;
  }
  if (bank.preset_count == 0) forget_current();
  return out;
}

}  // namespace

ClickOutcome bank_click(BankDocument& doc, TForm1State& form, int32_t n, bool dls_writer_busy,
                        const TextLookup& texts) {
  ClickOutcome out = click_entry(doc, form, n, dls_writer_busy, texts);
  // The default loop crossfade reaches every bank the click leaves loaded.
  if (out.final_steps && !out.clear_bank) apply_default_sample_setting(doc.bank(), form);
  return out;
}

}  // namespace vrlp::browser
