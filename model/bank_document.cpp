#include "model/bank_document.h"

#include <utility>

namespace vrlp {

SF2 BankDocument::fresh_bank_of(const SF2& bank) {
  SF2 fresh;
  // Before a read the code is the source filter's (or the identified format's).
  fresh.source_format = bank.source_format;
  return fresh;
}

void BankDocument::replace_bank(SF2& into, SF2&& bank) {
  into = std::move(bank);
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
  ++generation_;
  replace_bank(bank_, std::move(bank));
  format_text_.clear();
  entry_ = -1;
  path_.clear();
  captions_ = BankCaptions{};
  extras_ = BankExtras{};
}

void BankDocument::clear() {
  ++generation_;
  bank_.sample_count = bank_.preset_count = bank_.layer_count = bank_.zone_count = 0;
  format_text_.clear();
  entry_ = -1;
  path_.clear();
  captions_ = BankCaptions{};
  // The bank emptied is no bank read anew: what was said of its streams stays said.
  std::string said = std::move(extras_.flac_damage_said);
  extras_ = BankExtras{};
  extras_.flac_damage_said = std::move(said);
}

void BankDocument::reset() {
  ++generation_;
  bank_.reset();
  view_buffers_.clear();
  format_text_.clear();
  entry_ = -1;
  path_.clear();
  captions_ = BankCaptions{};
  extras_ = BankExtras{};
}

}  // namespace vrlp
