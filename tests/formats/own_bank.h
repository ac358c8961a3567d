// Opening a bank file into a document of the test's own, and marking all of a
// bank for writing, for tests that keep their bank to themselves.
#pragma once
#include <cstdint>
#include <string>

#include "app/form_state.h"
#include "formats/open_bank.h"
#include "model/bank_document.h"
#include "model/bank_model.h"

namespace vrlp::test {

// Opens the file at path into doc as bank-list entry 0, identified by its
// contents. On failure doc is as it was and error says why.
inline bool load_into(vrlp::BankDocument& doc, TForm1State& form, const std::string& path,
                      std::string* error = nullptr) {
  form.FPathList = {{false, path}};
  form.FBankIndex = 0;
  form.all_formats = 1;
  return open_bank(doc, form, 0, error);
}

// Marks every preset, layer and sample of bank for writing, as the conversion driver does.
inline void mark_all(SF2& bank) {
  for (uint32_t p = 1; p <= bank.preset_count; ++p) bank.presets[p].export_mark = 1;
  for (uint32_t l = 0; l < bank.layer_count; ++l) bank.layers[l].export_mark = 1;
  for (uint32_t s = 0; s < bank.sample_count; ++s) bank.samples[s].export_mark = 1;
}

}  // namespace vrlp::test
