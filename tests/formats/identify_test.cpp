// Identification of input files and the bank opener's dispatch.
#include <gtest/gtest.h>

#include <cstring>

#include "app/form_state.h"
#include "formats/format.h"
#include "formats/identify.h"
#include "formats/open_bank.h"
#include "model/bank_document.h"
#include "model/bank_model.h"
#include "tests/support/fakes.h"

namespace {
using namespace vrlp::test;

// Builds an n-byte file start, zero-filled, with a at offset 0 and type at offset 8, where a RIFF
// or FORM header keeps its form type. Both copies are clipped to n: with n = 10 only the "sf" of
// "sfbk" fits. The n > 8 test also keeps n - 8 from wrapping round, since size_t is unsigned.
std::vector<uint8_t> head(const char* a, const char* type = nullptr, size_t n = 64) {
  std::vector<uint8_t> h(n, 0);
  std::memcpy(h.data(), a, std::min(std::strlen(a), n));
  if (type && n > 8) std::memcpy(h.data() + 8, type, std::min(std::strlen(type), n - 8));
  return h;
}

TEST(Identify, MagicBytesAndExtensions) {
  // Built by hand because its second mark, at byte 192, lies beyond the 64 bytes head() makes by
  // default.
  std::vector<uint8_t> sts(200, 0);
  sts[0] = 1;
  sts[192] = 2;
  // The path matters as much as the bytes: the same "DLS " header gives SOURCE_DLS or SOURCE_GIG
  // by extension, while "sfbk" stays SOURCE_SF2 even when named .nki.
  const struct {
    std::vector<uint8_t> bytes;
    const char* path;
    int32_t code;
  } cases[] = {
      {head("RIFF", "sfbk", 10), "a.sf2", SOURCE_NONE},  // fewer than 12 bytes
      {head("RIFF", "sfbk"), "a.sf2", SOURCE_SF2},
      {head("RIFF", "DLS "), "x.DLS", SOURCE_DLS},
      {head("RIFF", "DLS "), "x.gig", SOURCE_GIG},
      {head("RIFF", "VRLPBANK"), "a.sf2", SOURCE_NEWFORMAT},
      {head("PK"), "a.xrns", SOURCE_RENOISE},
      {head("PK"), "a.zip", SOURCE_NONE},
      {head("RIFF", "sfbk"), "a.nki", SOURCE_SF2},
      {head("sfp "), "a.sfp", SOURCE_SFP},
      {head("CcnK", "FPCh"), "a.fxp", SOURCE_HALION},
      {head("CcnK", "XXXX"), "a.fxp", SOURCE_NONE},
      {head("RIFF", "APRG"), "a.akp", SOURCE_AKP},
      {head("Ms10100B"), "a.404", SOURCE_DS404},
      {head("STH"), "a.sth", SOURCE_SAMPLETANK},
      {head("WusikSND"), "a.WusikSND", SOURCE_WUSIK},
      {head("DASH"), "a.dashsnd", SOURCE_DASHSND},
      {head("FORM", "E5B0"), "a.EXB", SOURCE_EMULATORX},
      {head("FORM", "E5B0"), "a.form", SOURCE_NONE},
      {head("NHDR"), "a.tvn", SOURCE_TYROS},
      {head("junk"), "a.sfz", SOURCE_SFZ},
      {head("junk"), "a.nkm", SOURCE_KONTAKT},
      {head("junk"), "dir.x/a.bnk", SOURCE_WUSIK},
      {head("junk"), "dir.sts/noext", SOURCE_NONE},
      {sts, "a.bin", SOURCE_STS},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    vrlp::io::MemorySource src(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(SF2::identify_file(src, c.path), c.code);
  }
}

// Opens one path entry three times, with the reader removed, replaced and then built in, so the
// order of the blocks matters. Each TableGuard puts the format table back when its block ends.
TEST(Identify, OpenBankReportsFormatsWithoutAReader) {
  HostFixture host;
  vrlp::BankDocument doc;
  SF2& model = doc.bank();
  TempDir dir;
  TForm1State form;
  const std::string text = "<region> sample=s.wav";
  // The file has to exist, so that the first refusal comes from the lacking reader and not from a
  // failed open.
  ASSERT_TRUE(write_file(dir.file("a.sfz"), {text.begin(), text.end()}));
  form.FPathList = {{false, dir.file("a.sfz")}};
  form.all_formats = 1;
  std::string error;
  {
    // The format as it stands without its reader.
    vrlp::formats::TableGuard table;
    // A copy, so clearing read changes nothing in the table until register_format puts the copy
    // there.
    vrlp::formats::FormatDescriptor sfz = *vrlp::formats::find_format(SOURCE_SFZ);
    sfz.read = nullptr;
    vrlp::formats::register_format(sfz);
    const int32_t code_before = model.source_format;
    EXPECT_FALSE(open_bank(doc, form, 0, &error));
    // Nothing was read: the bank keeps its code, and no path names the file.
    EXPECT_EQ(model.source_format, code_before);
    EXPECT_EQ(form.FBankPath, "");
    EXPECT_NE(error.find(".sfz format can't be read"), std::string::npos) << error;
  }

  // A registered reader takes over; the model is what it makes of the file.
  {
    vrlp::formats::TableGuard table;
    vrlp::formats::FormatDescriptor sfz = *vrlp::formats::find_format(SOURCE_SFZ);
    // Succeeds only if a file was passed and its first byte can be read and is '<', as in the text
    // written above. It adds no zones itself.
    sfz.read = [](const vrlp::formats::ReadInputs& in) {
      vrlp::formats::ReadResult r;
      uint8_t h = 0;
      r.ok = in.file && in.file->read_exact(0, &h, 1) && h == '<';
      return r;
    };
    vrlp::formats::register_format(sfz);
    EXPECT_TRUE(open_bank(doc, form, 0, &error));
  }
  // Back to the program's own SFZ reader: one region, whose sample is missing.
  EXPECT_TRUE(open_bank(doc, form, 0, &error));
  // The region still makes its zone although s.wav was never written.
  EXPECT_EQ(model.zone_count, 1u);

  // The list again holds a single entry, so index 0 is now a file that was never created.
  form.FPathList = {{false, dir.file("missing.sf2")}};
  EXPECT_FALSE(open_bank(doc, form, 0, &error));
  EXPECT_NE(error.find("Can't open file"), std::string::npos) << error;
  EXPECT_FALSE(open_bank(doc, form, 5, &error));  // no such entry
}

}  // namespace
