#include "model/bank_document.h"

#include <cstring>
#include <utility>

namespace vrlp {

namespace {

// What stays with the program when the bank changes.
void carry_program_fields(const SF2& from, SF2& to) {
  to.settings = from.settings;
  to.all_formats = from.all_formats;
  to.main_window = from.main_window;
  std::memcpy(to.caption, from.caption, sizeof to.caption);
}

}  // namespace

SF2 BankDocument::fresh_bank() const {
  SF2 fresh;
  carry_program_fields(bank_, fresh);
  // Before a read the code is the source filter's (or the identified format's).
  fresh.source_format = bank_.source_format;
  return fresh;
}

void BankDocument::take(SF2&& bank, int32_t entry, std::string path, BankCaptions captions, BankExtras extras) {
  take(std::move(bank));
  entry_ = entry;
  path_ = std::move(path);
  captions_ = std::move(captions);
  extras_ = std::move(extras);
  bank_.format_text = captions_.label1;
}

void BankDocument::take(SF2&& bank) {
  SAMPLEBUFFERS view = std::move(bank_.view_buffers);
  SAMPLEBUFFERS writer = std::move(bank_.writer_buffers);
  SF2 program;
  carry_program_fields(bank_, program);
  bank_ = std::move(bank);
  carry_program_fields(program, bank_);
  bank_.view_buffers = std::move(view);
  bank_.writer_buffers = std::move(writer);
  entry_ = -1;
  path_.clear();
  captions_ = BankCaptions{};
  extras_ = BankExtras{};
}

void BankDocument::clear() {
  bank_.sample_count = bank_.preset_count = bank_.layer_count = bank_.zone_count = 0;
  bank_.format_text.clear();
  entry_ = -1;
  path_.clear();
  captions_ = BankCaptions{};
  extras_ = BankExtras{};
}

void BankDocument::reset() {
  bank_.reset();
  entry_ = -1;
  path_.clear();
  captions_ = BankCaptions{};
  extras_ = BankExtras{};
}

// Reaches the program document's bank for the sf2 alias, which is bound
// before any dynamic initialisation runs.
struct ProgramDocument {
  static BankDocument document;
  static constexpr SF2& bank() { return document.bank_; }
};
BankDocument ProgramDocument::document;

BankDocument& main_document() { return ProgramDocument::document; }

}  // namespace vrlp

SF2& sf2 = vrlp::ProgramDocument::bank();
