// A click on a bank file of fuzzed bytes: the first byte picks the source
// format the filter names, the rest is the file. The readers are stand-ins
// that accept or refuse by a byte of the head, so the head tests and the
// outcome paths are what runs.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/browser/bank_click.h"
#include "app/browser/folder_browser.h"
#include "fuzz/fuzz_temp.h"
#include "model/open_bank.h"
#include "model/bank_model.h"
#include "tests/support/fakes.h"

namespace {
const int32_t kCodes[] = {SOURCE_NEWFORMAT, SOURCE_EMULATORX, SOURCE_WUSIK,  SOURCE_TYROS,   SOURCE_RENOISE,
                          SOURCE_DASHSND,   SOURCE_SFZ,       SOURCE_KONTAKT, SOURCE_HALION, SOURCE_AKP,
                          SOURCE_STS,       SOURCE_DS404,     SOURCE_SOLTON,  SOURCE_DLS,    SOURCE_GIG,
                          SOURCE_SF2,       SOURCE_SFP,       SOURCE_SAMPLETANK, SOURCE_WAVE, SOURCE_AKAI_CD};
constexpr size_t kCodeCount = sizeof kCodes / sizeof kCodes[0];

bool stand_in(TForm1State&, int32_t, const vrlp::io::ByteSource* file, const std::string&, const uint8_t* head,
              size_t head_len, std::string* error) {
  uint8_t b[4] = {};
  if (!file || file->read_at(0, b, 4) < 4 || head_len == 0) return false;
  if (head[head_len - 1] & 1) {
    if (error && (head[head_len - 1] & 2)) *error = "refused";
    return false;
  }
  sf2.sample_count = sf2.preset_count = 0;
  return true;
}

const bool installed = [] {
  for (int32_t code : kCodes) register_bank_reader(code, BankReader{true, stand_in});
  return true;
}();
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || !installed) return 0;
  const uint8_t pick = data[0];
  const std::string& folder = vrlp::fuzz::temp_folder();
  if (folder.empty()) return 0;
  const std::string path = folder + "/bank.bin";
  if (!vrlp::fuzz::put_file(path, data + 1, size - 1)) return 0;

  vrlp::test::HostFixture host;
  TForm1State form;
  vrlp::browser::add_bank_entry(form, path);
  sf2.all_formats = pick >= 0xF0;
  sf2.source_format = kCodes[pick % kCodeCount];
  form.FBankIndex = -1;
  vrlp::browser::bank_click(form, 0, false, vrlp::browser::english_texts());
  return 0;
}
