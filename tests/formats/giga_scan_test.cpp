// The Giga File Scanner: one small damaged file per kind of fault, the
// report of both modes, and the repair, which changes only the bytes it
// names and never the file's size.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "formats/dls_giga/dls.h"
#include "formats/dls_giga/giga.h"
#include "formats/dls_giga/scan_source.h"
#include "model/bank_model.h"
#include "model/io/byte_source.h"
#include "model/io/endian.h"
#include "tests/formats/giga_fixture.h"
#include "tests/support/fakes.h"

namespace {

using namespace vrlp::test;
using vrlp::io::get_u32le;
using vrlp::io::put_u32le;

// Builds small GigaStudio files from a fixture, damages them, and checks what the scanner reports
// and repairs. Three of the tests pass their bytes through scan(), which writes them to one path,
// runs the scanner in the given mode and returns its report with the output caught here. Mode 2
// shows faults in a box; mode 1 logs them as status lines and repairs the file in place. The other
// two tests check the buffered reader against plain memory, and the scan that an import can
// trigger.
class ScanLines : public vrlp::Reporter {
 public:
  // A box adds one entry to boxes and one to captions, so equal indices belong to the same box.
  // Status lines are kept apart, which lets a test tell a logged fault from a shown one.
  std::vector<std::string> lines, boxes, captions;
  void status(const std::string& l) override { lines.push_back(l); }
  int message(const std::string& text, const std::string& caption, int) override {
    boxes.push_back(text);
    captions.push_back(caption);
    return 1;
  }
};

// A faultless version 3 file: one instrument whose velocity dimension puts
// two dimension regions on one 100-frame wave.
gig::File clean_file(bool v3 = true) {
  gig::File f = gig::simple(v3);
  gig::Region& r = f.instruments[0].regions[0];
  // The count must agree with the dimension bits: one bit gives 2 dimension regions, and both
  // table entries name wave 0.
  r.count = 2;
  r.dims = {{130, 1, 0}};
  r.table = {0, 0};
  r.regions = {{gig::ewa(v3)}, {gig::ewa(v3)}};
  if (v3) {
    // A version 3 file without these two chunks is reported as faulty, so the baseline needs them
    // even though their contents are all zeros.
    f.after_pool.push_back(dls::chunk("3crc", std::vector<uint8_t>(8, 0)));
    f.after_pool.push_back(dls::chunk("einf", std::vector<uint8_t>(48, 0)));
  }
  return f;
}

// Chunks of a file in order, lists entered.
const dls::Found& nth(const std::vector<uint8_t>& bytes, const std::string& id, int n = 0) {
  // The returned reference points into this static vector and the next call replaces its contents,
  // so callers take pos out at once and keep no reference.
  static std::vector<dls::Found> found;
  found = dls::chunks_of(bytes);
  // The counter drops only on a match, because the id test comes first: with n = 1 the first match
  // is passed over and the second returned. A list matches by its type as well as by its id.
  for (const dls::Found& c : found)
    if ((c.id == id || c.type == id) && n-- == 0) return c;
  // This marks the test as failed but does not stop it, so a chunk still has to be returned.
  ADD_FAILURE() << "no chunk " << id;
  return found[0];
}

struct Scanned {
  GIGA::ScanReport report;
  ScanLines lines;
};
Scanned scan(const TempDir& dir, const std::vector<uint8_t>& bytes, int mode) {
  // The name is the same on each call, so a scan overwrites the file before it. The repair test
  // relies on the path to read back what mode 1 left on disk.
  const std::string path = dir.file("scan.gig");
  EXPECT_TRUE(write_file(path, bytes));
  Scanned s;
  GIGA g;
  FormOptions o;
  s.report = g.scan_file(path, mode, o, s.lines, "bank");
  return s;
}

TEST(GigaScan, CleanFilesAndVersions) {
  TempDir dir;
  Scanned s = scan(dir, gig::file(clean_file()), 2);
  EXPECT_TRUE(s.report.faultless()) << s.report.fault_text;
  EXPECT_TRUE(s.lines.boxes.empty());
  EXPECT_EQ(s.report.version, 3);
  EXPECT_EQ(s.report.instruments, 1);
  EXPECT_EQ(s.report.regions, 1);
  EXPECT_EQ(s.report.dimension_regions, 2);
  EXPECT_EQ(s.report.waves, 1);
  EXPECT_FALSE(s.report.plain_dls);

  // Without "3crc" and "einf" a version 2 file is still clean, a version 3 file is not.
  s = scan(dir, gig::file(clean_file(false)), 2);
  EXPECT_TRUE(s.report.faultless()) << s.report.fault_text;
  gig::File v3 = clean_file();
  // Clearing the list drops both tail chunks at once, hence two numbered faults, in one box rather
  // than two.
  v3.after_pool.clear();
  s = scan(dir, gig::file(v3), 2);
  EXPECT_EQ(s.report.fault_text, "1. Crc table not found.\r\n2. Acceleration information not found.\r\n");
  ASSERT_EQ(s.lines.boxes.size(), 1u);
  EXPECT_EQ(s.lines.boxes[0], "GIGA format version 3\r\n------------------------------------\r\n" + s.report.fault_text);
  EXPECT_EQ(s.lines.captions[0], "Giga File Scanner");

  // A plain DLS collection gets only the structural checks.
  const std::vector<uint8_t> plain =
      dls::riff({dls::colh(0), dls::list("lins", {}), dls::ptbl(0), dls::list("wvpl", {}),
                 dls::chunk("odd ", {1, 2, 3})});
  s = scan(dir, plain, 2);
  EXPECT_TRUE(s.report.plain_dls);
  EXPECT_EQ(s.report.fault_text, "1. Unpaired ODD  chunks found.\r\n2. Sample groups not found.\r\n");

  // More dimension regions than the region's wave table holds: the extra
  // ones name no wave.
  gig::File crowded = clean_file(false);
  gig::Region& r = crowded.instruments[0].regions[0];
  // Five bits allow 2^5 = 32 dimension regions and the table has 32 entries, but 40 are written.
  // Numbers 32 to 39 lie past the table; they must be counted, yet raise no bad wave link.
  r.count = 32;
  r.dims = {{130, 5, 0}};
  r.table.assign(32, 0);
  r.regions.assign(40, {gig::ewa(false)});
  s = scan(dir, gig::file(crowded), 2);
  EXPECT_EQ(s.report.dimension_regions, 40);
  EXPECT_TRUE(s.report.faultless()) << s.report.fault_text;

  ScanLines lines;
  GIGA g;
  // The scanner is called directly here because scan() would create the file. The box carries the
  // caller's caption "bank", not the "Giga File Scanner" caption of a fault report.
  const GIGA::ScanReport none = g.scan_file(dir.file("missing.gig"), 2, FormOptions{}, lines, "bank");
  EXPECT_FALSE(none.opened);
  EXPECT_EQ(lines.boxes, std::vector<std::string>{"Can't open file for scanning."});
  EXPECT_EQ(lines.captions, std::vector<std::string>{"bank"});
}

TEST(GigaScan, EveryFaultKindIsFound) {
  using Edit = std::function<void(gig::File&, std::vector<uint8_t>&)>;
  // Each row changes the file before it is built (no bytes yet) or its bytes after.
  auto on_file = [](std::function<void(gig::File&)> f) -> Edit {
    // Each edit is called twice, and empty bytes mark the first call. A file edit acts only then,
    // a byte edit only on the second call, so neither kind is applied twice.
    return [f](gig::File& g, std::vector<uint8_t>& b) {
      if (b.empty()) f(g);
    };
  };
  auto on_bytes = [](std::function<void(std::vector<uint8_t>&)> f) -> Edit {
    return [f](gig::File&, std::vector<uint8_t>& b) {
      if (!b.empty()) f(b);
    };
  };
  auto dr = [](gig::File& f, int k) -> gig::DimRegion& { return f.instruments[0].regions[0].regions[size_t(k)]; };
  // Start, then length, against a wave of 100 frames: 500 starts past the end, 50 + 100 = 150 ends
  // past it, while 10 to 30 and 30 to 50 both fit and are wrong only in differing from each other.
  const gig::Loop far{500, 0}, long_loop{50, 100}, a{10, 20}, b{30, 20};
  struct Row {
    // Index into the report's flags and the argument of fault_text, so it must match the scanner's
    // own numbering.
    int kind;
    Edit edit;
  };
  const Row rows[] = {
      {0, on_bytes([](auto& b) {
         dls::Ck junk = dls::chunk("junk", {1, 2, 3, 4});
         // The header claims 1000 bytes where 4 follow.
         junk.declared = 1000;
         vrlp::io::ByteWriter w;
         dls::emit(w, junk);
         b.insert(b.end(), w.bytes().begin(), w.bytes().end());
         // The RIFF size is the file's length less its 8-byte header. Setting it again after the
         // insertion keeps the outer size right, so the damage stays inside the added chunk.
         put_u32le(&b[4], uint32_t(b.size() - 8));
       })},
      {1, on_bytes([](auto& b) { put_u32le(&b[4], get_u32le(&b[4]) + 2); })},
      {2, on_bytes([](auto& b) { std::memcpy(&b[8], "WAVE", 4); })},
      {3, on_file([&](gig::File& f) { dr(f, 0).wsmp = dls::chunk("wsmp", std::vector<uint8_t>(20, 0)); })},
      {4, on_file([&](gig::File& f) { dr(f, 1).ewa.push_back(0); })},
      {5, on_bytes([](auto& b) { std::memcpy(&b[nth(b, "lins").pos + 8], "xxxx", 4); })},
      {6, on_bytes([](auto& b) { std::memcpy(&b[nth(b, "3gri").pos + 8], "xxxx", 4); })},
      {7, on_bytes([](auto& b) { std::memcpy(&b[nth(b, "ptbl").pos], "xxxx", 4); })},
      {8, on_bytes([](auto& b) { std::memcpy(&b[nth(b, "wvpl").pos + 8], "xxxx", 4); })},
      {9, on_bytes([](auto& b) { std::memcpy(&b[nth(b, "3crc").pos], "xxxx", 4); })},
      {10, on_bytes([](auto& b) { std::memcpy(&b[nth(b, "einf").pos], "xxxx", 4); })},
      {11, on_bytes([](auto& b) { put_u32le(&b[nth(b, "3gix").pos + 4], 40); })},
      {12, on_bytes([](auto& b) { put_u32le(&b[nth(b, "3ewg").pos + 4], 40); })},
      {13, on_bytes([](auto& b) { vrlp::io::put_u16le(&b[nth(b, "fmt ").pos + 8], 3); })},
      {14, on_file([](gig::File& f) {
         // The fixture's own format chunk is switched off first, or the wave would have two. The
         // replacement is 18 bytes long, the usual 16 of PCM and a zero word.
         f.waves[0].with_fmt = false;
         f.waves[0].more = {dls::chunk("fmt ", gig::Bytes().u16(1).u16(1).u32(44100).u32(88200).u16(2).u16(16).u16(0))};
       })},
      {15, on_bytes([](auto& b) { vrlp::io::put_u16le(&b[nth(b, "fmt ").pos + 8 + 12], 4); })},
      {16, on_file([&](gig::File& f) { dr(f, 0).wsmp = gig::wsmp(60, 0, 0, &far); dr(f, 1).wsmp = dr(f, 0).wsmp; })},
      {17, on_file([&](gig::File& f) { dr(f, 0).wsmp = gig::wsmp(60, 0, 0, &long_loop); dr(f, 1).wsmp = dr(f, 0).wsmp; })},
      {18, on_file([&](gig::File& f) { dr(f, 0).wsmp = gig::wsmp(60, 0, 0, &a); dr(f, 1).wsmp = gig::wsmp(60, 0, 0, &b); })},
      {19, on_file([](gig::File& f) { f.instruments[0].regions[0].table = {0, 40}; })},
      {20, on_file([](gig::File& f) { f.instruments.push_back(gig::Instrument{}); })},
      {21, on_file([&](gig::File& f) { gig::put32(dr(f, 1).ewa, 104, 200); })},
      {22, on_file([](gig::File& f) { f.instruments[0].regions[0].dims = {{130, 1, 1}}; })},
  };
  TempDir dir;
  for (const Row& row : rows) {
    // A fresh file for each row keeps one row's damage out of the next.
    gig::File f = clean_file();
    std::vector<uint8_t> none;
    row.edit(f, none);
    std::vector<uint8_t> bytes = gig::file(f);
    row.edit(f, bytes);
    const Scanned s = scan(dir, bytes, 2);
    // Only the row's own flag is checked, since one piece of damage may raise others as well.
    EXPECT_TRUE(s.report.flags[row.kind]) << GIGA::fault_text(row.kind) << "\n" << s.report.fault_text;
    EXPECT_FALSE(s.report.faultless());
    ASSERT_EQ(s.lines.boxes.size(), 1u) << row.kind;
  }
}

// The scan's reader gives every read as the file does, across the edges of
// its small and large blocks and the file's end; a read that jumps ahead
// takes only a small block, so the bytes a walk skips are not read.
TEST(GigaScan, ReaderReadsAsTheFileDoes) {
  std::vector<uint8_t> bytes(100);
  // Steps of 7 modulo 256 do not repeat within 100 bytes, so data taken from a wrong position
  // cannot pass for the right data.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + 1);
  struct Counted : vrlp::io::MemorySource {
    using MemorySource::MemorySource;
    size_t read_at(uint64_t pos, void* dst, size_t n) const override {
      const size_t k = MemorySource::read_at(pos, dst, n);
      // Counts the bytes delivered, not those asked for; the counter is mutable because read_at is
      // const.
      read += k;
      return k;
    }
    mutable size_t read = 0;
  };
  const Counted plain(bytes.data(), bytes.size());
  // One reader serves the whole list, so each read meets the blocks left by the one before. The
  // order of the list, with its jumps back and ahead, is part of the test.
  const giga_detail::ScanSource scan(plain, 4, 16);
  const struct {
    uint64_t pos;
    size_t n;
  } reads[] = {{0, 2},  {2, 4},  {6, 8},  {14, 4}, {17, 3}, {40, 3}, {42, 16}, {30, 2}, {10, 1}, {58, 5},
               {62, 6}, {95, 10}, {99, 1}, {100, 1}, {200, 4}, {3, 3}, {0, 100}};
  for (const auto& r : reads) {
    SCOPED_TRACE(testing::Message() << r.pos << "+" << r.n);
    // Both buffers start with the same filler, so the comparison also covers the tail of a short
    // read: at 95 only 5 of the 10 bytes exist.
    std::vector<uint8_t> want(r.n, 0xEE), got(r.n, 0xEE);
    // The qualified call goes past the counting override straight to the memory source.
    const size_t nw = plain.MemorySource::read_at(r.pos, want.data(), r.n);
    EXPECT_EQ(scan.read_at(r.pos, got.data(), r.n), nw);
    EXPECT_EQ(got, want);
  }

  // A walk over 8-byte headers with 36 bytes skipped after each reads the
  // headers' small blocks only.
  const Counted file(bytes.data(), bytes.size());
  const giga_detail::ScanSource walk(file, 8, 64);
  uint8_t head[8];
  // The headers lie at 0, 44 and 88, as 132 is past the end. Three small blocks of 8 make the 24
  // bytes expected below; a single large block of 64 would already exceed that.
  for (uint64_t pos = 0; pos + 8 <= bytes.size(); pos += 44) ASSERT_TRUE(walk.read_exact(pos, head, 8));
  EXPECT_EQ(file.read, 24u);
}

TEST(GigaScan, RepairChangesOnlyTheNotedBytes) {
  TempDir dir;
  auto dr = [](gig::File& f, int k) -> gig::DimRegion& { return f.instruments[0].regions[0].regions[size_t(k)]; };
  const gig::Loop far{500, 0}, long_loop{50, 100}, a{100, 200}, b{150, 300};

  struct Row {
    const char* fault;
    std::function<void(gig::File&)> edit;
    // The bytes the repair should write, given the damaged file.
    std::function<void(std::vector<uint8_t>&)> expect;
  };
  auto wsmp_loop = [](std::vector<uint8_t>& b, int n, uint32_t loops, uint32_t start, uint32_t length) {
    // Adding 8 skips the chunk's id and size. From there the loop count is at 16 and the loop
    // record begins at 20, with its type at 24, start at 28 and length at 32.
    const size_t at = nth(b, "wsmp", n).pos + 8;
    put_u32le(&b[at + 16], loops);
    put_u32le(&b[at + 24], 0);
    put_u32le(&b[at + 28], start);
    put_u32le(&b[at + 32], length);
  };
  const Row rows[] = {
      {"Incorrect loop start points found.",
       [&](gig::File& f) { dr(f, 0).wsmp = dr(f, 1).wsmp = gig::wsmp(60, 0, 0, &far); },
       // wsmp 0 is the region's own; 1 and 2 the dimension regions'.
       [&](std::vector<uint8_t>& b) {
         wsmp_loop(b, 1, 1, 0, 0);
         wsmp_loop(b, 2, 1, 0, 0);
       }},
      {"Incorrect loop end points found.",
       [&](gig::File& f) { dr(f, 0).wsmp = dr(f, 1).wsmp = gig::wsmp(60, 0, 0, &long_loop); },
       [&](std::vector<uint8_t>& b) {
         // The repaired loop starts at 0 and is two frames shorter than the wave: 98 of 100 here,
         // 998 of 1000 in the next row.
         wsmp_loop(b, 1, 1, 0, 98);
         wsmp_loop(b, 2, 1, 0, 98);
       }},
      {"Different loop settings in the same sample's channel found.",
       [&](gig::File& f) {
         // The wave is lengthened so that both loops fit, ending at 300 and 450. In 100 frames
         // they would also be start or end faults, and the row must raise exactly one.
         f.waves[0].data = gig::pcm16(1000);
         dr(f, 0).wsmp = gig::wsmp(60, 0, 0, &a);
         dr(f, 1).wsmp = gig::wsmp(60, 0, 0, &b);
       },
       [&](std::vector<uint8_t>& bb) {
         wsmp_loop(bb, 1, 1, 0, 998);
         wsmp_loop(bb, 2, 1, 0, 998);
       }},
      {"Bad wave links found.",
       [](gig::File& f) { f.instruments[0].regions[0].table = {40, 0}; },
       [](std::vector<uint8_t>& b) {
         // 0xFFFFFFFF stands for no wave. Both the region's own link and the first entry of its
         // wave table carry the bad index 40, so both are cleared.
         put_u32le(&b[nth(b, "wlnk").pos + 8 + 8], 0xFFFFFFFF);
         put_u32le(&b[nth(b, "3lnk").pos + 8 + 68], 0xFFFFFFFF);
       }},
      {"Empty instruments found (programs without regions).",
       [](gig::File& f) {
         gig::Instrument empty;
         empty.name = "Empty";
         // The added instrument is the second, hence index 1 below. The repair overwrites the
         // list's id at pos, not its type at pos + 8, so the chunk keeps its length but no longer
         // reads as a list.
         f.instruments.push_back(empty);
       },
       [](std::vector<uint8_t>& b) { std::memcpy(&b[nth(b, "ins ", 1).pos], "inXX", 4); }},
      {"Illegal sample start points found.",
       [&](gig::File& f) { gig::put32(dr(f, 1).ewa, 104, 100); },
       [](std::vector<uint8_t>& b) { vrlp::io::put_u16le(&b[nth(b, "3ewa", 1).pos + 8 + 104], 0); }},
  };
  for (const Row& row : rows) {
    gig::File f = clean_file();
    row.edit(f);
    const std::vector<uint8_t> damaged = gig::file(f);
    std::vector<uint8_t> expected = damaged;
    row.expect(expected);
    // If the expected bytes equalled the damaged ones, a repair that did nothing would pass.
    ASSERT_NE(expected, damaged) << row.fault;

    const Scanned s = scan(dir, damaged, 1);
    // Two fixed lines and one fault: a row whose damage raised a second fault would fail here.
    ASSERT_EQ(s.lines.lines.size(), 2u + 1) << row.fault;
    EXPECT_EQ(s.lines.lines[0], "Scanning file...");
    EXPECT_EQ(s.lines.lines[1], "Giga File Scanner : Some ERRORS found - will be removed automatically.");
    EXPECT_EQ(s.lines.lines[2], std::string("1. ") + row.fault);
    EXPECT_TRUE(s.lines.boxes.empty());
    // Comparing whole files also proves that the size is unchanged and that no other byte was
    // touched.
    EXPECT_TRUE(read_file(dir.file("scan.gig")) == expected) << row.fault;

    // The repaired file scans clean.
    const Scanned again = scan(dir, expected, 1);
    // This scan rewrites the file from the expected bytes, so it shows that those bytes are
    // themselves faultless.
    EXPECT_EQ(again.lines.lines, (std::vector<std::string>{"Scanning file...", "Scanning file... OK"})) << row.fault;
  }
}

// With GigaScanOnImport on, a file read is scanned and its faults shown.
TEST(GigaScan, ImportScanReportsInABox) {
  TempDir dir;
  gig::File f = clean_file();
  f.after_pool.clear();
  const std::string path = dir.file("import.gig");
  ASSERT_TRUE(write_file(path, gig::file(f)));
  // The same faulty file is read with the setting off and on. The read succeeds both times, so the
  // scan only reports and does not reject the import.
  for (bool on : {false, true}) {
    SF2 bank;
    bank.source_format = SOURCE_GIG;
    GIGA g;
    DLS fallback;
    ScanLines lines;
    FormOptions o;
    o.settings.GigaScanOnImport = on;
    auto src = vrlp::io::FileSource::open(path);
    ASSERT_TRUE(g.read({bank, src.get(), path, 0, o, lines}, fallback).ok);
    if (!on) {
      EXPECT_TRUE(lines.boxes.empty());
      continue;
    }
    ASSERT_EQ(lines.boxes.size(), 1u);
    EXPECT_EQ(lines.boxes[0], "GIGA format version 3\r\n------------------------------------\r\n"
                              "1. Crc table not found.\r\n2. Acceleration information not found.\r\n");
  }
}

}  // namespace
