// A click on a bank file of fuzzed bytes, served from memory: the first byte
// picks the source format the filter names, the rest is the file. The readers are stand-ins
// that accept or refuse by a byte of the head, so the head tests and the
// outcome paths are what runs.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/browser/bank_click.h"
#include "app/browser/folder_browser.h"
#include "app/form_state.h"
#include "formats/format.h"
#include "fuzz/fuzz_temp.h"
#include "model/io/byte_source.h"
#include "model/bank_document.h"
#include "tests/support/fakes.h"

namespace {
const int32_t kCodes[] = {SOURCE_NEWFORMAT, SOURCE_EMULATORX, SOURCE_WUSIK,  SOURCE_TYROS,   SOURCE_RENOISE,
                          SOURCE_DASHSND,   SOURCE_SFZ,       SOURCE_KONTAKT, SOURCE_HALION, SOURCE_AKP,
                          SOURCE_STS,       SOURCE_DS404,     SOURCE_SOLTON,  SOURCE_DLS,    SOURCE_GIG,
                          SOURCE_SF2,       SOURCE_SFP,       SOURCE_SAMPLETANK, SOURCE_WAVE, SOURCE_AKAI_CD};
constexpr size_t kCodeCount = sizeof kCodes / sizeof kCodes[0];

vrlp::formats::ReadResult stand_in(const vrlp::formats::ReadInputs& in) {
  vrlp::formats::ReadResult r;
  uint8_t head[12] = {};
  if (!in.file || in.file->read_at(0, head, 12) < 4) return r;
  if (head[11] & 1) {
    if (head[11] & 2) r.error = "refused";
    return r;
  }
  in.bank.sample_count = in.bank.preset_count = 0;
  r.ok = true;
  return r;
}

const bool installed = [] {
  for (int32_t code : kCodes) {
    const vrlp::formats::FormatDescriptor* f = vrlp::formats::find_format(code);
    if (!f) continue;
    vrlp::formats::FormatDescriptor copy = *f;
    copy.read = stand_in;
    vrlp::formats::register_format(copy);
  }
  return true;
}();
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || !installed) return 0;
  const uint8_t pick = data[0];
  const std::string path = "/fuzz-input/bank.bin";
  vrlp::io::MemoryFiles files;
  files.add(path, data + 1, size - 1);

  vrlp::test::HostFixture host;
  TForm1State form;
  vrlp::browser::add_bank_entry(form, path);
  vrlp::BankDocument document;
  form.all_formats = pick >= 0xF0;
  document.bank().source_format = kCodes[pick % kCodeCount];
  form.FBankIndex = -1;
  vrlp::browser::bank_click(document, form, 0, false, vrlp::browser::english_texts());
  return 0;
}
