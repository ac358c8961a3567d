#include "model/bank_document.h"

#include <cstring>
#include <utility>

namespace vrlp {

namespace {

// What stays with the program when the bank changes.
void carry_program_fields(const SF2& from, SF2& to) {
  to.all_formats = from.all_formats;
}

}  // namespace

SF2 BankDocument::fresh_bank_of(const SF2& bank) {
  SF2 fresh;
  carry_program_fields(bank, fresh);
  // Before a read the code is the source filter's (or the identified format's).
  fresh.source_format = bank.source_format;
  return fresh;
}

void BankDocument::replace_bank(SF2& into, SF2&& bank) {
  SF2 program;
  carry_program_fields(into, program);
  into = std::move(bank);
  carry_program_fields(program, into);
}

void BankDocument::take(SF2&& bank, int32_t entry, std::string path, BankCaptions captions, BankExtras extras) {
  take(std::move(bank));
  entry_ = entry;
  path_ = std::move(path);
  captions_ = std::move(captions);
  extras_ = std::move(extras);
  format_text_ = captions_.label1;
}

void BankDocument::take(SF2&& bank) {
  replace_bank(bank_, std::move(bank));
  format_text_.clear();
  entry_ = -1;
  path_.clear();
  captions_ = BankCaptions{};
  extras_ = BankExtras{};
}

void BankDocument::clear() {
  bank_.sample_count = bank_.preset_count = bank_.layer_count = bank_.zone_count = 0;
  format_text_.clear();
  entry_ = -1;
  path_.clear();
  captions_ = BankCaptions{};
  extras_ = BankExtras{};
}

void BankDocument::reset() {
  bank_.reset();
  view_buffers_.clear();
  format_text_.clear();
  entry_ = -1;
  path_.clear();
  captions_ = BankCaptions{};
  extras_ = BankExtras{};
}

}  // namespace vrlp
