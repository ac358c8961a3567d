/*
 * Feeds small byte images built in memory to the VRLP_CORE functions and checks the counts,
 * positions and strings that come back. The scanner tests share one shape: ByteWriter builds a
 * well-formed image, variants of it are cut short or given oversized lengths, and a local table of
 * cases runs them all through the same call. Expected numbers are sums of header and body sizes,
 * so changing a chunk in an image means working out its cases again. Other tests need more than
 * memory: an installed SoundFont bank, the running program's own file, a temporary directory, and
 * a window factory that has to be removed after use.
 */
#include "model/core_service.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "model/io/chunks.h"
#include "model/io/endian.h"
#include "platform/handles.h"
#include "platform/version.h"
#include "platform/window_factory.h"
#include "tests/support/fakes.h"

using vrlp::io::ByteWriter;
using vrlp::io::MemorySource;
using Bytes = std::vector<uint8_t>;

namespace {

// The first n bytes in a block of exactly that size, so that a read past the
// end is a read outside the allocation.
Bytes cut(const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + std::min(n, b.size())); }

// A chunk header followed by body_bytes zero bytes (the declared size may differ).
void chunk_le(ByteWriter& w, const char (&id)[5], uint32_t declared, size_t body_bytes) {
  w.id(id);
  w.u32le(declared);
  w.zeros(body_bytes);
}
// The type counts towards the declared size but not towards body_bytes, so a well-formed list
// declares body_bytes + 4, as in 100 with 96.
void list_le(ByteWriter& w, const char (&type)[5], uint32_t declared, size_t body_bytes) {
  w.id("LIST");
  w.u32le(declared);
  w.id(type);
  w.zeros(body_bytes);
}
void chunk_be(ByteWriter& w, const char (&id)[5], uint32_t declared, size_t body_bytes) {
  w.id(id);
  w.u32be(declared);
  w.zeros(body_bytes);
}

}  // namespace

TEST(CoreTable, SlotsInOrder) {
  const VRLP_CORE::Table& t = VRLP_CORE::table();
  const void* slots[VRLP_CORE::SLOT_COUNT];
  // Equal sizes let the table be read as SLOT_COUNT pointers; a slot added on one side only stops
  // the build.
  static_assert(sizeof slots == sizeof t);
  std::memcpy(slots, &t, sizeof t);
  EXPECT_EQ(slots[0], reinterpret_cast<const void*>(&VRLP_CORE::copy_words));
  EXPECT_EQ(slots[2], reinterpret_cast<const void*>(&VRLP_CORE::find_sample_data));
  EXPECT_EQ(slots[8], reinterpret_cast<const void*>(&VRLP_CORE::count_keygroups));
  EXPECT_EQ(slots[15], reinterpret_cast<const void*>(&VRLP_CORE::decode_akai_name));
  EXPECT_EQ(slots[19], reinterpret_cast<const void*>(&VRLP_CORE::akai_alphabet));
  for (const void* s : slots) EXPECT_NE(s, nullptr);
  EXPECT_EQ(t.slot6_ds404_header_size(3), 288u);
}

TEST(CoreCopies, WordsFramesAndStereoSplit) {
  const uint16_t src[5] = {1, 2, 3, 4, 5};
  uint16_t dst[5] = {9, 9, 9, 9, 9};
  VRLP_CORE::copy_words(dst, 7, src);  // 7 bytes: three whole words
  EXPECT_EQ(dst[2], 3);
  EXPECT_EQ(dst[3], 9);
  VRLP_CORE::copy_words(dst, 1, src);
  VRLP_CORE::copy_words(dst, -4, src);

  const uint16_t inter[6] = {10, 20, 11, 21, 12, 22};
  uint16_t l[3] = {}, r[3] = {};
  // A frame is two words or 4 bytes, so 11 bytes hold two frames with 3 bytes left over, and l[2]
  // must stay 0.
  VRLP_CORE::split_stereo_words(l, r, 11, inter);  // two whole frames
  EXPECT_EQ(l[1], 11);
  EXPECT_EQ(r[1], 21);
  EXPECT_EQ(l[2], 0);

  const int32_t a[3] = {1, 2, 3}, b[3] = {-1, -2, -3};
  int32_t mono[4] = {}, stereo[8] = {};
  // Source frames 1, 2 and 3 go to positions 2, 3 and 4. The limit of 4 is exclusive and equals
  // the room in mono, so the last one is dropped.
  VRLP_CORE::copy_frames_at(a, nullptr, 1, 3, 2, 4, mono);  // frame 4 is past the limit
  EXPECT_EQ(mono[2], 1);
  EXPECT_EQ(mono[3], 2);
  // Positions count frames, and a stereo frame takes two ints. The first source frame falls away
  // at -1, and the second lands in stereo[0] and stereo[1].
  VRLP_CORE::copy_frames_at(a, b, 2, 3, -1, 4, stereo);  // frame -1 is skipped
  EXPECT_EQ(stereo[0], 2);
  EXPECT_EQ(stereo[1], -2);
  EXPECT_EQ(stereo[2], 3);
  EXPECT_EQ(stereo[3], -3);
  EXPECT_EQ(stereo[4], 0);
}

TEST(CoreAkai, NamesAndAlphabet) {
  // 0x4B is 64 + 11 and gives A just as 11 does. Decoding works in place and adds no terminator,
  // so the string below is built with an explicit length.
  uint8_t name[12] = {11, 12, 13, 10, 0x4B, 0, 36, 37, 38, 39, 40, 63};
  VRLP_CORE::decode_akai_name(name);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(name), 12), "ABC A0Z#+-._");
  const char* text = nullptr;
  EXPECT_EQ(VRLP_CORE::akai_alphabet(&text), text);
  EXPECT_EQ(std::strlen(text), 64u);
}

TEST(CoreSmallOps, WusikKindHeaderSizeAndDirectoryEntries) {
  struct {
    const char* ext;
    int32_t want;
  } kinds[] = {{".bnk", 10}, {".BNK", 0}, {".wusikprst", 20}, {".wusiksnd", 0}, {"", 0}, {nullptr, 0}};
  for (const auto& k : kinds) EXPECT_EQ(VRLP_CORE::wusik_file_kind(k.ext), k.want) << (k.ext ? k.ext : "null");

  EXPECT_EQ(VRLP_CORE::ds404_header_size(0), 276u);
  // In 32 bits this sum would wrap round to 272.
  EXPECT_EQ(VRLP_CORE::ds404_header_size(0xFFFFFFFFu), 276u + 4ull * 0xFFFFFFFFull) << "no wrap";

  // Room for two 32-byte entries. The words of entry 1 begin 16 bytes into it, at 48: the first is
  // value, the next seven are values, and the last ends at byte 64.
  Bytes dir(64, 0);
  for (int i = 0; i < 8; ++i) vrlp::io::put_u16le(&dir[32 + 16 + 2 * i], uint16_t(0x100 + i));
  uint16_t value = 0, values[7] = {};
  VRLP_CORE::read_emu_directory_entry(dir.data(), dir.size(), 1, value, values);
  EXPECT_EQ(value, 0x100);
  EXPECT_EQ(values[0], 0x101);
  EXPECT_EQ(values[6], 0x107);
  // Entry 2 would begin at byte 64, the end of the data. The outputs still hold entry 1, so the
  // zeros show that an index out of range clears them.
  for (int index : {2, -1}) {
    VRLP_CORE::read_emu_directory_entry(dir.data(), dir.size(), index, value, values);
    EXPECT_EQ(value, 0) << index;
    EXPECT_EQ(values[6], 0) << index;
  }
}

TEST(CoreFiles, ReadStartFormAndVersion) {
  // The explicit length is needed because the size field contains zero bytes, which would end a
  // plain C string.
  const std::string text("RIFF\x10\0\0\0WAVEfmt ", 16);
  const Bytes bytes(text.begin(), text.end());
  MemorySource src(bytes.data(), bytes.size());
  uint8_t buf[8];
  EXPECT_TRUE(VRLP_CORE::read_file_start(src, buf, 4));
  EXPECT_EQ(std::memcmp(buf, "RIFF", 4), 0);
  uint8_t big[20];
  // The fill pattern shows that a short read clears the part of the buffer it has no data for.
  std::memset(big, 0xAA, sizeof big);
  EXPECT_FALSE(VRLP_CORE::read_file_start(src, big, sizeof big)) << "file shorter than asked";
  EXPECT_EQ(big[19], 0);

  // Holds the id and the type joined, without the size field between them, plus a terminator. A
  // full header moves pos on by 12; with too few bytes left, pos goes to the file's end.
  char form[9];
  uint64_t pos = 0;
  VRLP_CORE::read_file_form(src, pos, form);
  EXPECT_STREQ(form, "RIFFWAVE");
  EXPECT_EQ(pos, 12u);
  VRLP_CORE::read_file_form(src, pos, form);  // 4 bytes left
  EXPECT_STREQ(form, "");
  EXPECT_EQ(pos, 16u);

  char version[2072];
  VRLP_CORE::get_file_version(vrlp::program_path().c_str(), version, sizeof version);
  EXPECT_STREQ(version, vrlp::build_version());
  // Four bytes hold three characters and the terminator, so a longer version is cut.
  char small[4];
  VRLP_CORE::get_file_version(vrlp::program_path().c_str(), small, sizeof small);
  EXPECT_EQ(std::strlen(small), std::min<size_t>(3, std::strlen(vrlp::build_version())));
  vrlp::test::TempDir dir;
  ASSERT_TRUE(vrlp::test::write_file(dir.file("x.dll"), {1}));
  VRLP_CORE::get_file_version(dir.file("x.dll").c_str(), version, sizeof version);
  EXPECT_STREQ(version, "");
}

TEST(CoreWindows, CreatedThroughTheInstalledFactory) {
  EXPECT_EQ(VRLP_CORE::create_window("Cls", "Title", 300, 200, 0), 0u) << "no factory: no window";
  vrlp::WindowRequest seen;
  // The lambda refers to the local variable seen, so the factory is removed right after the call.
  // If it stayed installed, a later request would write to a dead object.
  vrlp::set_window_factory([&](const vrlp::WindowRequest& r) {
    seen = r;
    return vrlp::register_handle(&seen);
  });
  const uint32_t id = VRLP_CORE::create_window("Cls", "Title", 300, 200, 7);
  vrlp::set_window_factory(nullptr);
  EXPECT_NE(id, 0u);
  EXPECT_EQ(vrlp::lookup_handle(id), &seen);
  EXPECT_EQ(seen.class_name, "Cls");
  EXPECT_EQ(seen.title, "Title");
  EXPECT_EQ(seen.width, 300);
  EXPECT_EQ(seen.height, 200);
  EXPECT_EQ(seen.style, 7u);
  vrlp::release_handle(id);
}

// SoundFont top level: LIST INFO (100), LIST sdta (5000), LIST pdta (300).
TEST(CoreFindSampleData, ValidTruncatedAndOversizedFiles) {
  ByteWriter w;
  w.id("RIFF");
  w.u32le(0);
  w.id("sfbk");
  list_le(w, "INFO", 100, 96);
  list_le(w, "sdta", 5000, 4996);
  list_le(w, "pdta", 300, 296);
  const Bytes good = w.bytes();

  ByteWriter huge;
  huge.raw(good.data(), 12);
  chunk_le(huge, "junk", 0xFFFFFFFFu, 16);
  ByteWriter odd;
  odd.raw(good.data(), 12);
  chunk_le(odd, "LIST", 101, 101);
  list_le(odd, "sdta", 8, 4);

  // The image is the file without its sdta list: 12 + 108 + 308 = 428. The sample position lies 20
  // bytes into that list, behind its 12-byte header and the 8-byte smpl header: 120 + 20 = 140.
  // Files cut after the list has begun keep that position but count only the 120 bytes before it.
  // A list of odd size 101 is stepped over as 109 bytes, without padding.
  struct Case {
    const char* what;
    Bytes bytes;
    uint64_t image, sample_pos;
    bool odd;
  } cases[] = {
      {"valid", good, 428, 140, false},
      {"cut inside the sample data", cut(good, 12 + 108 + 100), 120, 140, false},
      {"cut inside a chunk header", cut(good, 12 + 108 + 5008 + 7), 120, 140, false},
      {"header only", cut(good, 12), 12, 0, false},
      {"size near 4 GB does not wrap", huge.bytes(), 12 + 0xFFFFFFFFull + 8, 0, true},
      {"odd size", odd.bytes(), 12 + 109, 12 + 109 + 20, true},
  };
  for (const auto& c : cases) {
    MemorySource src(c.bytes.data(), c.bytes.size());
    // Both outputs start with wrong values, so the call has to set them itself.
    bool is_odd = !c.odd;
    uint64_t pos = 99;
    EXPECT_EQ(VRLP_CORE::find_sample_data(is_odd, pos, src), c.image) << c.what;
    EXPECT_EQ(pos, c.sample_pos) << c.what;
    EXPECT_EQ(is_odd, c.odd) << c.what;
  }
}

// A real bank: everything but the sample data goes into the image, and the
// sample position points just behind the "smpl" header.
TEST(CoreFindSampleData, RealSoundFontFile) {
  const std::string path = "/usr/share/sounds/sf2/TimGM6mb.sf2";
  ASSERT_TRUE(vrlp::test::file_installed(path));
  auto file = vrlp::io::FileSource::open(path);
  ASSERT_TRUE(file);
  bool odd = true;
  uint64_t pos = 0;
  const uint64_t image = VRLP_CORE::find_sample_data(odd, pos, *file);
  EXPECT_FALSE(odd);
  ASSERT_GT(pos, 20u);
  uint8_t head[12];
  ASSERT_TRUE(file->read_exact(pos - 20, head, 12));
  EXPECT_EQ(std::memcmp(head, "LIST", 4), 0);
  EXPECT_EQ(std::memcmp(head + 8, "sdta", 4), 0);
  EXPECT_EQ(vrlp::io::fourcc("smpl"), vrlp::io::read_fourcc(*file, pos - 8));
  // The list's own 8-byte header is left out of the image along with its body.
  const uint64_t sdta = vrlp::io::get_u32le(head + 4) + 8;
  EXPECT_EQ(image, file->size() - sdta);
}

// A wave pool whose data chunks are kept as headers only: file positions run
// on by the data size while the image holds only the 8-byte header.
TEST(CoreCountWaveChunks, CountsWavesAndStopsAtTheImageEnd) {
  ByteWriter w;
  list_le(w, "wvpl", 4 + 2 * (12 + 26 + 1008), 0);
  // The file holds 46 + 1000 = 1046 bytes for each wave, because 999 bytes of data are followed by
  // one of padding. The image holds only 46.
  for (uint32_t data : {1000u, 999u}) {
    list_le(w, "wave", 4 + 26 + 8 + data, 0);
    chunk_le(w, "fmt ", 18, 18);
    chunk_le(w, "data", data, 0);
  }
  const Bytes image = w.bytes();  // 12 + 2 * 46
  const uint64_t file_end = 12 + 2 * (12 + 26 + 1008);

  // The first wave counts; the fmt size then carries the position past the image, so the second
  // wave is not reached.
  ByteWriter bad;
  list_le(bad, "wave", 100, 0);
  chunk_le(bad, "fmt ", 0xFFFFFFFFu, 18);
  list_le(bad, "wave", 100, 0);

  struct Case {
    const char* what;
    Bytes bytes;
    uint64_t end;
    int32_t want;
  } cases[] = {
      {"valid", image, file_end, 2},
      {"end before the second wave", image, 12 + 12 + 26 + 1008, 1},
      {"image cut in the second wave header", cut(image, 12 + 46 + 6), file_end, 1},
      {"oversized chunk", bad.bytes(), UINT64_MAX, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VRLP_CORE::count_wave_chunks(0, c.end, c.bytes.size(), c.bytes.data()), c.want) << c.what;
  }

  char id[5], id_type[9];
  VRLP_CORE::read_chunk_ids(id, id_type, image.data(), image.size(), 12);
  EXPECT_STREQ(id, "LIST");
  EXPECT_STREQ(id_type, "LISTwave");
  VRLP_CORE::read_chunk_ids(id, id_type, image.data(), image.size(), image.size() - 8);
  EXPECT_STREQ(id, "data");
  EXPECT_STREQ(id_type, "data") << "bytes past the image read as zero";
}

TEST(CoreScanStsBlocks, KindsAndBlocksInsideTheFile) {
  auto blocks = [](size_t size, std::initializer_list<std::pair<size_t, const char*>> marks) {
    Bytes b(size, 0x11);
    for (const auto& [at, text] : marks) std::memcpy(&b[at], text, std::min(std::strlen(text), size - at));
    return b;
  };
  // Blocks of 192 bytes that start with byte 2 give kind 3, and blocks of 150 give kind 1. A CW
  // gives kind 0 and its own offset, while the lone C at 384 is passed over. The first block
  // carries no mark and is not counted.
  struct Case {
    const char* what;
    Bytes bytes;
    int32_t want_count, want_kind;
    uint64_t want_offset;
  } cases[] = {
      {"STS", blocks(192 * 5, {{192, "\2"}, {384, "C"}, {576, "\2"}, {768, "CW"}}), 2, 0, 768},
      {"S3000", blocks(192 * 3, {{192, "\2"}, {384, "\2"}}), 2, 3, 0},
      {"S1000", blocks(450, {{150, "\2"}, {300, "\2"}}), 2, 1, 0},
      {"none", blocks(450, {{150, "\2"}, {300, "\7"}}), 1, 255, 0},
      {"last block cut short", blocks(192 * 2 + 50, {{192, "\2"}, {384, "\2"}}), 0, 255, 0},
      {"C as the last byte", blocks(192 * 2 + 1, {{192, "\2"}, {384, "C"}}), 0, 255, 0},
      {"file shorter than a block", blocks(100, {}), 0, 1, 0},
  };
  for (const auto& c : cases) {
    // A kind still at 255 means that no layout matched. The offset is set to 0 even then, hence
    // its start value of 5.
    int32_t kind = 255;
    uint64_t offset = 5;
    EXPECT_EQ(VRLP_CORE::scan_sts_blocks(c.bytes.size(), kind, c.bytes.data(), offset), c.want_count) << c.what;
    EXPECT_EQ(kind, c.want_kind) << c.what;
    EXPECT_EQ(offset, c.want_offset) << c.what;
  }
}

TEST(CoreCountKeygroups, ValidTruncatedAndOversizedPrograms) {
  ByteWriter w;
  w.id("RIFF");
  w.u32le(0);
  w.id("APRG");
  chunk_le(w, "prg ", 6, 6);
  chunk_le(w, "kgrp", 8, 8);
  chunk_le(w, "out ", 7, 7);  // odd sizes are not padded
  chunk_le(w, "kgrp", 8, 8);
  const Bytes good = w.bytes();

  ByteWriter wrap;
  wrap.raw(good.data(), 12);
  chunk_le(wrap, "kgrp", 0xFFFFFFF4u, 0);  // 12 + size + 8 wraps to 8 in 32 bits
  chunk_le(wrap, "kgrp", 0, 0);

  // The second case keeps 5 bytes of the last kgrp header, too few to count. The third ends at 12
  // + 14 = 26, just behind prg.
  struct Case {
    const char* what;
    Bytes bytes;
    int32_t want;
  } cases[] = {
      {"valid", good, 2},
      {"cut in the last header", cut(good, good.size() - 16 + 5), 1},
      {"no keygroups", cut(good, 26), 0},
      {"size near 4 GB", wrap.bytes(), 1},
  };
  for (const auto& c : cases) EXPECT_EQ(VRLP_CORE::count_keygroups(c.bytes.size(), c.bytes.data()), c.want) << c.what;
}

TEST(CoreScanHalionChunks, CountsSamplesAndParts) {
  // The 20-byte header and 40 zeros put the part at 60. It takes 8 + 2040 bytes, so the first
  // sample header is at 2108. Sizes are big-endian here.
  auto program = [](const char (&plugin)[5]) {
    ByteWriter w;
    w.id("CcnK");
    w.u32be(0);
    w.id("FPCh");
    w.u32be(1);
    w.id(plugin);
    w.zeros(40);
    chunk_be(w, "HaPa", 2040, 2040);
    chunk_be(w, "HaSm", 20, 20);
    w.zeros(2);  // zero filler is stepped over
    chunk_be(w, "HaSm", 20, 20);
    chunk_be(w, "Harp", 5, 5);
    chunk_be(w, "HaSm", 20, 20);  // after the end marker
    return w.bytes();
  };
  const Bytes vssr = program("VsSr");
  const size_t first_sample = 60 + 2048;

  ByteWriter huge;
  huge.raw(vssr.data(), first_sample);
  chunk_be(huge, "HaSm", 0xFFFFFFFFu, 20);
  chunk_be(huge, "HaSm", 20, 20);

  // Nothing but ids, with no chunk behind them: the scan has to move past each one, or it would
  // not end.
  ByteWriter stuck;
  for (int i = 0; i < 4; ++i) stuck.id("Hal1");

  struct Case {
    const char* what;
    Bytes bytes;
    int32_t samples, programs;
  } cases[] = {
      {"VsSr program", vssr, 2, 1},
      {"Hal3 program", program("Hal3"), 2, 1},
      {"cut inside the second sample header", cut(vssr, first_sample + 28 + 2 + 6), 1, 1},
      {"cut inside the first sample header", cut(vssr, first_sample + 6), 0, 1},
      {"oversized sample", huge.bytes(), 1, 1},
      {"only plug-in ids", stuck.bytes(), 0, 0},
  };
  for (const auto& c : cases) {
    int32_t programs = 0;
    EXPECT_EQ(VRLP_CORE::scan_halion_chunks(c.bytes.size(), c.bytes.data(), false, programs), c.samples) << c.what;
    EXPECT_EQ(programs, c.programs) << c.what;
  }

  // Bank mode: a part always takes 2048 bytes and zero filler 68.
  ByteWriter bank;
  chunk_be(bank, "HaPa", 10, 2040);
  bank.zeros(68);
  chunk_be(bank, "HaSm", 0, 0);
  chunk_be(bank, "HaPa", 10, 2040);
  int32_t programs = 3;
  EXPECT_EQ(VRLP_CORE::scan_halion_chunks(bank.size(), bank.bytes().data(), true, programs), 1);
  EXPECT_EQ(programs, 5) << "counts are added to";
}

TEST(CoreCountKontaktTags, CountsStartTagsWithinTheLength) {
  // Start tags match by prefix, so K2_ZoneX and the long NiSS_Zone tag count as zones, and so does
  // the last tag without its closing bracket. End tags do not count.
  const std::string xml =
      "<?xml?><K2_Program name=\"a\"><K2_Group><K2_Zone/><K2_ZoneX/></K2_Group>"
      "<NiSS_Program><NiSS_Group/><NiSS_Zone_with_a_long_tag/><NiSS_Zone";
  int32_t programs = 1, groups = 0, zones = 0;
  VRLP_CORE::count_kontakt_tags(xml.size(), xml.c_str(), programs, groups, zones);
  EXPECT_EQ(programs, 3);
  EXPECT_EQ(groups, 2);
  EXPECT_EQ(zones, 4);
  // The length ends the text even without a following "<".
  const std::string cut_tag = "<K2_Zone/><K2_Zo";
  // The vector has no terminating zero, so a search beyond the length would read outside the
  // allocation.
  const Bytes exact(cut_tag.begin(), cut_tag.end());
  programs = groups = zones = 0;
  VRLP_CORE::count_kontakt_tags(exact.size(), reinterpret_cast<const char*>(exact.data()), programs, groups, zones);
  EXPECT_EQ(zones, 1);
  VRLP_CORE::count_kontakt_tags(0, "", programs, groups, zones);
  EXPECT_EQ(zones, 1);
}

TEST(CoreScanExbToc, FormTypeAndCounts) {
  ByteWriter w;
  chunk_be(w, "FORM", 0, 0);
  w.id("E4B0");
  // The table holds four entries of 8 + 70 bytes and the bare 8-byte E6P1 header, 320 in all.
  // Entries declare size 0 yet take 78 bytes, so the step cannot come from their size field. After
  // E6P1 the scan moves on by 8 only, which is why the E5P1 behind it counts.
  chunk_be(w, "TOC2", 4 * 78 + 8, 0);
  chunk_be(w, "E5P1", 0, 70);
  chunk_be(w, "EXSL", 0, 70);
  chunk_be(w, "E5SL", 0, 70);
  chunk_be(w, "E6P1", 0, 0);  // entered
  chunk_be(w, "E5P1", 0, 70);
  chunk_be(w, "E5P1", 0, 70);  // after the table's end
  const Bytes good = w.bytes();
  const size_t toc = 12;

  // The table size must not carry the scan past the data, and the size of junk is stepped over in
  // full, so only the preset before junk counts.
  ByteWriter big;
  big.raw(good.data(), toc);
  chunk_be(big, "TOC2", 0xFFFFFFFFu, 0);
  chunk_be(big, "E5P1", 0, 70);
  chunk_be(big, "junk", 0xFFFFFFFFu, 4);
  chunk_be(big, "E5P1", 0, 70);

  struct Case {
    const char* what;
    Bytes bytes;
    const char* form;
    int32_t presets, lists;
  } cases[] = {
      {"valid", good, "E4B0", 2, 2},
      {"cut in the third entry", cut(good, toc + 8 + 2 * 78 + 5), "E4B0", 1, 1},
      {"cut in the form type", cut(good, 10), "", 0, 0},
      {"oversized sizes", big.bytes(), "E4B0", 1, 0},
  };
  for (const auto& c : cases) {
    char form[5] = "";
    int32_t presets = 0, lists = 0;
    VRLP_CORE::scan_exb_toc(c.bytes.size(), c.bytes.data(), form, presets, lists);
    EXPECT_STREQ(form, c.form) << c.what;
    EXPECT_EQ(presets, c.presets) << c.what;
    EXPECT_EQ(lists, c.lists) << c.what;
  }
}
