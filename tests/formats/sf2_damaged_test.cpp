// Damaged SoundFont files get a clear error naming what is broken, never a
// crash, and leave the bank that was loaded before as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "app/form_state.h"
#include "formats/open_bank.h"
#include "formats/soundfont/writer.h"
#include "model/bank_document.h"
#include "model/bank_model.h"
#include "model/io/endian.h"
#include "model/stereo.h"
#include "tests/support/fakes.h"
#include "tests/support/sf2_fixture.h"

namespace {
using namespace vrlp::test;
using vrlp::io::get_u32le;
using vrlp::io::put_u16le;
using vrlp::io::put_u32le;

// The cases below patch this bank at fixed record positions, so the order of its records is part
// of their setup. Both presets name the one instrument, and its two zones split the keys at 60/61
// between the two samples.
SfBank small_bank() {
  SfBank b;
  b.samples = {{"One", std::vector<int16_t>(100, 1000), 44100, 60, 0, 10, 90, 0, 1},
               {"Two", std::vector<int16_t>(50, -1000), 22050, 72, 0, 0, 0, 0, 1}};
  // The key range comes before the sample id, as SoundFont asks of a zone. The first zone's sample
  // id is therefore the amount of the second 4-byte generator record, at bytes 6 and 7 of "igen",
  // where the "sample id out of range" case writes its 9.
  b.instruments = {{"Inst", {{{GEN_KEY_RANGE, range(0, 60)}, {GEN_SAMPLE_ID, 0}},
                             {{GEN_KEY_RANGE, range(61, 127)}, {GEN_SAMPLE_ID, 1}}}, {}}};
  b.presets = {{"First", 0, 0, {{{GEN_INSTRUMENT, 0}}}, {}}, {"Second", 1, 0, {{{GEN_INSTRUMENT, 0}}}, {}}};
  return b;
}

// Body position of the first chunk with this id.
size_t body(const std::vector<uint8_t>& f, const char* id) { return find_id(f, id) + 8; }

// Builds a chunk whose size word is whatever the caller claims, whether or not it matches the
// bytes given, and adds no pad byte after an odd count. The id must have at least four characters,
// since exactly four are copied.
std::vector<uint8_t> damaged_chunk(const char* id, uint32_t size, std::vector<uint8_t> bytes) {
  std::vector<uint8_t> c(id, id + 4);
  c.resize(8);
  put_u32le(c.data() + 4, size);
  c.insert(c.end(), bytes.begin(), bytes.end());
  return c;
}

// Puts bytes at a top-level position and mends the RIFF size.
void insert_top(std::vector<uint8_t>& f, size_t at, const std::vector<uint8_t>& bytes) {
  // The position counts in the file as it was before the insertion. The RIFF size leaves out its
  // own 8-byte header, so it is the new file length less 8.
  f.insert(f.begin() + ptrdiff_t(at), bytes.begin(), bytes.end());
  put_u32le(f.data() + 4, uint32_t(f.size() - 8));
}

// Puts bytes at the end of the INFO list and mends its size and the RIFF size.
void insert_into_info(std::vector<uint8_t>& f, const std::vector<uint8_t>& bytes) {
  // The "LIST" word of the sample list stands 8 bytes before its type "sdta", and that is where
  // the INFO list ends. This holds only while the INFO list directly precedes the sample list.
  insert_top(f, find_id(f, "sdta") - 8, bytes);
  // Byte 16 is the INFO list's size word: 12 bytes of RIFF header, then "LIST". It lies before the
  // insertion point, so the insertion has not moved it.
  put_u32le(f.data() + 16, get_u32le(f.data() + 16) + uint32_t(bytes.size()));
}

bool open_file(vrlp::BankDocument& doc, TForm1State& form, const std::string& path, std::string* error) {
  // The list is replaced, not added to, so a second call in the same test opens its own path and
  // not the earlier one.
  form.FPathList = {{false, path}};
  form.all_formats = 1;
  return open_bank(doc, form, 0, error);
}

// Each case loads the good bank, damages a copy of its bytes, opens that copy into the same
// document and then checks both the error and that the good bank is still there.
TEST(Sf2Damaged, BrokenFilesGetAClearErrorAndKeepTheLoadedBank) {
  struct Case {
    const char* what;
    // Changes the bytes in place. A case that cuts or overwrites leaves the other sizes as they
    // were, while one that inserts mends the enclosing sizes, so that only the intended damage
    // remains.
    std::function<void(std::vector<uint8_t>&)> damage;
    const char* message;  // part of the expected error
  };
  // Offsets follow the SoundFont record layouts. A "phdr" record is 38 bytes with its bag index at
  // 24: writing 2 into the first makes the indices 2, 1, 2, each in range but decreasing. An
  // "inst" record is 22 bytes with its bag index at 20, so 22 + 20 reaches the closing record. A
  // generator is 4 bytes with its amount at 2. A list's size word stands 4 bytes before its type,
  // a sub-chunk's 4 bytes after its id.
  const Case cases[] = {
      {"file cut inside the hydra", [](auto& f) { f.resize(f.size() - 60); }, "\"pdta\" list runs past the end"},
      {"file cut inside the samples", [](auto& f) { f.resize(find_id(f, "smpl") + 100); }, "\"sdta\" list runs past"},
      {"shorter than a header", [](auto& f) { f.resize(10); }, "not recognised"},
      {"empty", [](auto& f) { f.clear(); }, "not recognised"},
      {"sample list size past the end", [](auto& f) { put_u32le(f.data() + find_id(f, "sdta") - 4, 0x7FFFFFF0); },
       "\"sdta\" list runs past"},
      {"sub-chunk size past its list", [](auto& f) { put_u32le(f.data() + find_id(f, "shdr") + 4, 100000); },
       "\"shdr\" sub-chunk runs past"},
      {"generator table not whole records", [](auto& f) {
         const size_t at = find_id(f, "pgen");
         // Generator records take 4 bytes, so a size smaller by 2 ends in the middle of one.
         put_u32le(f.data() + at + 4, get_u32le(f.data() + at + 4) - 2);
       }, "\"pgen\" sub-chunk size"},
      {"bag index beyond the generators", [](auto& f) { put_u16le(f.data() + body(f, "pbag"), 0x7FFF); },
       "\"pbag\" sub-chunk has an index beyond"},
      {"preset bag indices decreasing", [](auto& f) { put_u16le(f.data() + body(f, "phdr") + 24, 2); },
       "\"phdr\" sub-chunk has indices that decrease"},
      {"instrument bag index out of range", [](auto& f) { put_u16le(f.data() + body(f, "inst") + 22 + 20, 40); },
       "\"inst\" sub-chunk has an index beyond"},
      {"instrument id out of range", [](auto& f) { put_u16le(f.data() + body(f, "pgen") + 2, 7); },
       "\"pgen\" sub-chunk names instrument 7"},
      {"sample id out of range", [](auto& f) { put_u16le(f.data() + body(f, "igen") + 6, 9); },
       "\"igen\" sub-chunk names sample 9"},
      {"no preset data at all", [](auto& f) { std::memcpy(f.data() + find_id(f, "pdta"), "xxxx", 4); },
       "no preset data"},
      {"a hydra table missing", [](auto& f) { std::memcpy(f.data() + find_id(f, "imod"), "xmod", 4); },
       "\"imod\" sub-chunk is missing"},
      {"an INFO text claiming 4 GB", [](auto& f) { insert_into_info(f, damaged_chunk("ICMT", 0xFFFFFFF0u, {'a', 'b', 'c', 0})); },
       "\"ICMT\" sub-chunk runs past the end of its list"},
      {"a LIST of size 2", [](auto& f) { insert_top(f, find_id(f, "pdta") - 8, damaged_chunk("LIST", 2, {'x', 'y'})); },
       "\"LIST\" chunk of size 2 is too small to hold its type"},
      {"600 odd chunks without pad bytes", [](auto& f) {
         // One missing pad byte is repaired, as ChunkOfOddSizeWithoutPadByteIsRepaired shows; this
         // case goes past the limit on such repairs. Each chunk is 8 bytes of header and 1 of
         // data, so 600 of them add 5400 bytes and the INFO list itself keeps an even size.
         std::vector<uint8_t> odd;
         for (int i = 0; i < 600; ++i) {
           const std::vector<uint8_t> c = damaged_chunk("IXXX", 1, {'z'});
           odd.insert(odd.end(), c.begin(), c.end());
         }
         insert_into_info(f, odd);
       }, "too many chunks of odd size"},
      {"the head of an interrupted write", [](auto& f) { put_u32le(f.data() + 4, 0); }, "incomplete"},
      // The list's type is then read as the next chunk, whose size is text.
      {"an INFO list of size 0", [](auto& f) { put_u32le(f.data() + find_id(f, "INFO") - 4, 0); },
       "damaged: the sizes of its chunks run past the end of the file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Host, document and form are new for each case, so neither a bank nor a status line carries
    // over from the case before.
    HostFixture host;
    vrlp::BankDocument doc;
    SF2& model = doc.bank();
    TempDir dir;
    TForm1State form;
    std::vector<uint8_t> good = small_bank().build();
    ASSERT_TRUE(write_file(dir.file("good.sf2"), good));
    std::string error;
    ASSERT_TRUE(open_file(doc, form, dir.file("good.sf2"), &error)) << error;
    // A copy, not a reference: it has to outlast the failed open to be compared with the image
    // afterwards.
    const std::vector<uint8_t> image = model.bank_image;

    std::vector<uint8_t> bad = good;
    c.damage(bad);
    ASSERT_TRUE(write_file(dir.file("bad.sf2"), bad));
    // The checks on the outcome are mostly EXPECT, so one wrong message does not hide the cases
    // after it; a failed ASSERT leaves the whole test.
    EXPECT_FALSE(open_file(doc, form, dir.file("bad.sf2"), &error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_NE(error.find(dir.file("bad.sf2")), std::string::npos) << error;  // the file is named
    ASSERT_FALSE(host.progress.status.empty());
    EXPECT_EQ(host.progress.status.back(), error);
    EXPECT_EQ(model.preset_count, 2u);
    // Presets count from 1 in the model while samples count from 0, so the first preset is
    // presets[1].
    EXPECT_STREQ(model.presets[1].name, "First");
    EXPECT_EQ(model.sample_count, 2u);
    EXPECT_EQ(model.bank_image, image);
  }
}

// Bytes behind the RIFF form (junk, a second copy, the rest of a download)
// are no part of the bank: ignored, and told in the status list.
TEST(Sf2Damaged, TrailingBytesAreIgnoredWithAStatusLine) {
  HostFixture host;
  vrlp::BankDocument doc;
  SF2& model = doc.bank();
  TempDir dir;
  TForm1State form;
  std::vector<uint8_t> f = small_bank().build();
  // The RIFF size is left alone, which puts these 1000 bytes outside the form.
  f.insert(f.end(), 1000, 0xFF);
  ASSERT_TRUE(write_file(dir.file("tail.sf2"), f));
  std::string error;
  ASSERT_TRUE(open_file(doc, form, dir.file("tail.sf2"), &error)) << error;
  EXPECT_EQ(model.preset_count, 2u);
  EXPECT_EQ(model.sample_count, 2u);
  EXPECT_NE(std::find(host.progress.status.begin(), host.progress.status.end(),
                      "1000 bytes after the end of the RIFF form are ignored."),
            host.progress.status.end());
}

TEST(Sf2Damaged, SampleHeadersOutsideTheDataAreClampedAndReported) {
  HostFixture host;
  vrlp::BankDocument doc;
  SF2& model = doc.bank();
  TempDir dir;
  TForm1State form;
  std::vector<uint8_t> f = small_bank().build();
  const size_t shdr = body(f, "shdr");
  // A sample header is 46 bytes, with the start at 20 and the end at 24, both counted in frames of
  // the whole sample data.
  put_u32le(f.data() + shdr + 20, 20);           // "One": start 20,
  put_u32le(f.data() + shdr + 24, 5);            // end 5, before its start
  put_u32le(f.data() + shdr + 46 + 24, 999999);  // "Two": end far beyond the sample data
  ASSERT_TRUE(write_file(dir.file("b.sf2"), f));
  std::string error;
  ASSERT_TRUE(open_file(doc, form, dir.file("b.sf2"), &error)) << error;
  ASSERT_EQ(model.sample_count, 2u);
  EXPECT_EQ(model.samples[0].data_bytes, 0);
  const uint32_t smpl_bytes = get_u32le(f.data() + find_id(f, "smpl") + 4);
  const int64_t two_start = get_u32le(f.data() + shdr + 46 + 20);
  // The end is clamped to the end of "smpl". The chunk size is in bytes and the start in 16-bit
  // frames, hence the factor 2.
  EXPECT_EQ(model.samples[1].data_bytes, int32_t(smpl_bytes - two_start * 2));
  // The sum is made in 64 bits so that a bad offset or length cannot wrap round and pass.
  EXPECT_LE(int64_t(model.samples[1].data_offset) + model.samples[1].data_bytes, int64_t(f.size()));
  EXPECT_LE(model.samples[1].loop_end * 2, model.samples[1].data_bytes);
  // One line for both, naming the file and the first.
  ASSERT_EQ(host.progress.status.size(), 1u);
  // The count covers both samples, but only the first is described. The message numbers samples
  // from 1, so samples[0] is "#1".
  EXPECT_EQ(host.progress.status[0], dir.file("b.sf2") + ": 2 parts of the bank could not be read (the first: "
                                     "sample #1 'One': its end lies before its start; it is read as empty).");
}

TEST(Sf2Damaged, ChunkOfOddSizeWithoutPadByteIsRepaired) {
  HostFixture host;
  vrlp::BankDocument doc;
  SF2& model = doc.bank();
  TempDir dir;
  TForm1State form;
  SfBank b = small_bank();
  b.name = "Odd";  // even text size; an odd chunk written without its pad byte follows
  std::vector<uint8_t> f = b.build();
  // Insert a 3-byte "ICMT" chunk without a pad byte at the end of the INFO list.
  const size_t info_end = find_id(f, "sdta") - 8;
  // Three data bytes call for a pad byte that is not there. A reader that skips it regardless
  // lands one byte inside the next "LIST" and takes "IST" for the start of an id.
  const uint8_t icmt[] = {'I', 'C', 'M', 'T', 3, 0, 0, 0, 'a', 'b', 'c'};
  f.insert(f.begin() + ptrdiff_t(info_end), std::begin(icmt), std::end(icmt));
  // The list grows by the 11 bytes really inserted, so the missing pad byte is the only thing
  // wrong with the file.
  put_u32le(f.data() + 16, get_u32le(f.data() + 16) + sizeof icmt);  // the INFO list size
  put_u32le(f.data() + 4, uint32_t(f.size() - 8));
  ASSERT_TRUE(write_file(dir.file("odd.sf2"), f));
  std::string error;
  ASSERT_TRUE(open_file(doc, form, dir.file("odd.sf2"), &error)) << error;
  EXPECT_EQ(model.info_texts[3], "abc");
  EXPECT_EQ(model.preset_count, 2u);
  EXPECT_EQ(model.sample_count, 2u);
}

TEST(SoundFontReader, ChunkSizeClaimingAGigabyteAllocatesOnlyTheBytesPresent) {
  HostFixture host;
  vrlp::BankDocument doc;
  SF2& model = doc.bank();
  TempDir dir;
  TForm1State form;
  std::vector<uint8_t> f = small_bank().build();
  // A trailing top-level chunk whose size word claims 768 MB of a file
  // of a few hundred bytes.
  const uint8_t junk[] = {'j', 'u', 'n', 'k', 0x00, 0x00, 0x00, 0x30, 1, 2, 3, 4};
  f.insert(f.end(), std::begin(junk), std::end(junk));
  ASSERT_TRUE(write_file(dir.file("big.sf2"), f));
  std::string error;
  ASSERT_TRUE(open_file(doc, form, dir.file("big.sf2"), &error)) << error;
  EXPECT_EQ(model.preset_count, 2u);
  // Capacity is checked rather than size, because a buffer reserved from the claimed size and then
  // shrunk would still show a small size.
  EXPECT_LT(model.bank_image.capacity(), f.size() + 4096);
}

TEST(SoundFontReader, ThousandsOfEqualSampleNamesAreMadeUniqueWithoutRescanning) {
  // Every sample of the bank carries the same name; the lettering must not
  // search all earlier names again for every letter it tries.
  HostFixture host;
  vrlp::BankDocument doc;
  SF2& model = doc.bank();
  TempDir dir;
  TForm1State form;
  SfBank b;
  const uint32_t n = 3000;
  // One frame per sample keeps the file small. Only sample 0 is used by a zone, yet all 3000 are
  // expected in the model.
  for (uint32_t i = 0; i < n; ++i) b.samples.push_back({"Kick", std::vector<int16_t>(1, 0), 44100, 60, 0, 0, 0, 0, 1});
  b.instruments = {{"Inst", {{{GEN_SAMPLE_ID, 0}}}, {}}};
  b.presets = {{"P", 0, 0, {{{GEN_INSTRUMENT, 0}}}, {}}};
  ASSERT_TRUE(write_file(dir.file("kicks.sf2"), b.build()));
  std::string error;
  ASSERT_TRUE(open_file(doc, form, dir.file("kicks.sf2"), &error)) << error;
  ASSERT_EQ(model.sample_count, n);
  make_sample_names_unique(model);
  EXPECT_STREQ(model.samples[0].name, "Kick");
  // The first sample keeps the plain name, so the letters lag the index by one: sample 1 gets
  // duplicate_letters(0). ASSERT stops at the first wrong name instead of reporting thousands.
  for (uint32_t i = 1; i < n; ++i) ASSERT_EQ(get_text(model.samples[i].name), "Kick" + duplicate_letters(int32_t(i - 1))) << i;
}

// A bank whose every preset zone names one instrument of many zones.
SfBank repeated_instrument(uint32_t preset_zones, uint32_t instrument_zones) {
  // The file grows with the sum of the two counts, but the zones reached through the preset grow
  // with their product.
  SfBank b;
  b.samples = {{"S", std::vector<int16_t>(10, 1), 44100, 60, 0, 0, 9, 0, 1}};
  b.instruments = {{"Big", std::vector<SfGens>(instrument_zones, SfGens{{GEN_SAMPLE_ID, 0}}), {}}};
  b.presets = {{"P", 0, 0, std::vector<SfGens>(preset_zones, SfGens{{GEN_INSTRUMENT, 0}}), {}}};
  return b;
}

TEST(SoundFontReader, BagsNamingOneLargeInstrumentOverAndOverAreRefused) {
  // 5000 x 5000 zone references from a file of about 80 kB.
  HostFixture host;
  vrlp::BankDocument doc;
  SF2& model = doc.bank();
  TempDir dir;
  TForm1State form;
  ASSERT_TRUE(write_file(dir.file("good.sf2"), small_bank().build()));
  std::string error;
  ASSERT_TRUE(open_file(doc, form, dir.file("good.sf2"), &error)) << error;
  ASSERT_TRUE(write_file(dir.file("bomb.sf2"), repeated_instrument(5000, 5000).build()));
  EXPECT_FALSE(open_file(doc, form, dir.file("bomb.sf2"), &error));
  // 25005000 is 5000 x 5001, so the count takes in one more for each preset zone than the 5000
  // zones of the instrument.
  EXPECT_NE(error.find("\"pbag\" sub-chunk makes its presets list 25005000 instrument zones"), std::string::npos)
      << error;
  // The refused bank has a single preset named "P", so two presets beginning with "First" show
  // that the good bank is still loaded.
  EXPECT_EQ(model.preset_count, 2u);
  EXPECT_STREQ(model.presets[1].name, "First");
}

TEST(SoundFontWriter, ManyLayersSharingALongZoneListAreWrittenAsOneInstrument) {
  HostFixture host;
  vrlp::BankDocument doc;
  SF2& model = doc.bank();
  TempDir dir;
  TForm1State form;
  // 1500 x 1500 is 2,250,000 zone references, few enough for the reader to accept, unlike the 5000
  // x 5000 above.
  ASSERT_TRUE(write_file(dir.file("many.sf2"), repeated_instrument(1500, 1500).build()));
  std::string error;
  ASSERT_TRUE(open_file(doc, form, dir.file("many.sf2"), &error)) << error;
  ASSERT_EQ(model.layer_count, 1500u);
  // Presets run from 1 up to and including the count; layers and samples run from 0.
  for (uint32_t p = 1; p <= model.preset_count; ++p) model.presets[p].export_mark = 1;
  for (uint32_t l = 0; l < model.layer_count; ++l) model.layers[l].export_mark = 1;
  for (uint32_t s = 0; s < model.sample_count; ++s) model.samples[s].export_mark = 1;
  std::string out = dir.file("out.sf2");
  ASSERT_TRUE(write_soundfont(model, form, 0, out, 0, 0, &error)) << error;
  std::vector<uint8_t> f;
  ASSERT_TRUE(vrlp::io::read_whole_file(out, f));
  EXPECT_EQ(get_u32le(f.data() + find_id(f, "inst") + 4), 2u * 22);  // one instrument and "EOI"
  // 1500 zones and the closing record, 4 bytes each.
  EXPECT_EQ(get_u32le(f.data() + find_id(f, "pbag") + 4), 1501u * 4);
  // The shared zone list is stored once. With an instrument written for each layer this would be
  // 1500 times as many zones.
  EXPECT_EQ(get_u32le(f.data() + find_id(f, "ibag") + 4), 1501u * 4);
}

}  // namespace
