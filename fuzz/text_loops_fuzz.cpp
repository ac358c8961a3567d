// The loop record texts FLoopBackup and FLoopEdits as any text: the input
// holds both, split at the first zero byte, over a small bank.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "model/loops.h"
#include "model/bank_model.h"
#include "tests/model/edit_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t op = data[0];
  const char* text = reinterpret_cast<const char*>(data + 1);
  const size_t len = size - 1;
  const char* zero = static_cast<const char*>(std::memchr(text, 0, len));
  const size_t first = zero ? size_t(zero - text) : len;

  vrlp::test::HostFixture host;
  vrlp::test::EditForm form;
  SF2 bank;
  vrlp::test::make_bank(bank, 3, 400, 2);
  vrlp::test::link_pair(bank, 1, 2);
  vrlp::test::set_loop(bank, 0, 10, 300);
  form.FLoopBackup.assign(text, first);
  form.FLoopEdits = zero ? std::string(zero + 1, text + len) : std::string();
  form.FSelection = form.FLoopEdits;

  for (uint32_t s = 0; s < 4; ++s) {
    int32_t a, b, c;
    looprec::lookup(form.FLoopBackup, s, a, b, c);
    looprec::lookup(form.FLoopEdits, s, a, b, c);
  }
  for (size_t pos = 0; pos < form.FLoopEdits.size() && pos < 64; ++pos) {
    int32_t a, b, c;
    looprec::parse(form.FLoopEdits, pos, a, b, c);
  }
  mark_selected_samples(bank, form);
  switch (op % 4) {
    case 0:
      apply_loop_edits_to_zones(bank, form);
      prune_loop_backup(form);
      restore_loop_backup(bank, form);
      break;
    case 1:
      record_loop_edit(bank, form, uint16_t(op >> 2 & 3), 5, 200, 1);
      apply_loop_edits_to_zones(bank, form);
      break;
    case 2:
      prune_loop_backup(form);
      looprec::erase(form.FLoopEdits, op >> 2 & 3);
      break;
    case 3:
      restore_loop_backup(bank, form);
      apply_loop_edits_to_zones(bank, form);
      break;
  }
  return 0;
}
