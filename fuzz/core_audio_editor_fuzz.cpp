// The external editor's file read back: a fuzzed WAV file in a temporary
// folder goes through the smpl loop update and the re-read of the sample.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "app/tools/audio_editor.h"
#include "fuzz/fuzz_temp.h"
#include "model/bank_model.h"
#include "model/loops.h"
#include "tests/model/edit_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 9) return 0;
  const uint8_t op = data[0];
  // The loop the sample holds, whatever a bank reader left in it.
  int32_t loop_start, loop_end;
  std::memcpy(&loop_start, data + 1, 4);
  std::memcpy(&loop_end, data + 5, 4);
  data += 9;
  size -= 9;
  const std::string& folder = vrlp::fuzz::temp_folder();
  if (folder.empty()) return 0;
  const std::string path = folder + "/edited.wav";
  if (!vrlp::fuzz::put_file(path, data, size)) return 0;

  vrlp::test::HostFixture host;
  vrlp::test::EditForm form;
  SF2 bank;
  vrlp::test::make_bank(bank, 2, 1000);
  if (op & 1) vrlp::test::link_pair(bank, 0, 1);
  vrlp::test::set_loop(bank, 0, op & 2 ? 0 : loop_start, op & 4 ? 0 : loop_end, int16_t(op >> 3 & 1));
  for (int i = 0; i < 2; ++i) {
    SAMPLEDATA& s = bank.samples[size_t(i)];
    s.editor_file = s.own_file = 1;
    s.loop_created = 1;
    s.source_path = path;
  }
  form.settings.AudioEditorUpdateLoop = 1;
  if (op & 16) form.FLoopEdits = looprec::format(0, loop_end, loop_start, 1);

  update_smpl_loop_in_file(bank, form, 0, op & 32 ? 2 : 1);
  reread_edited_sample(bank, form, 0);
  if (!(op & 64)) {
    // The original bytes once more, read back first.
    vrlp::fuzz::put_file(path, data, size);
    reread_edited_sample(bank, form, 0);
    update_smpl_loop_in_file(bank, form, 0, 2);
  }
  return 0;
}
