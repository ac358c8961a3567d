/*
 * Checks the byte-level readers and writers with small hand-made blocks whose positions can be
 * worked out exactly. Sources answer reads at a position, walkers turn a source into a series of
 * chunks, and ChunkImage keeps chosen ranges of a source under their old file positions. The tests
 * concentrate on the edges: short input, damaged sizes, sums that would wrap around and headers
 * cut in two. A walker carries its position from one next() to the next, so the order of those
 * calls is part of each check.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "model/io/byte_sink.h"
#include "model/io/byte_source.h"
#include "model/io/chunk_image.h"
#include "model/io/chunks.h"
#include "model/io/endian.h"
#include "model/io/fields.h"
#include "tests/support/fakes.h"

using namespace vrlp::io;

namespace {
// Builds a little-endian form of type "TEST": 12 bytes of header (id, size, type), then each chunk
// as id, size, body and pad. The first chunk therefore starts at position 12, which the walks
// below rely on.
std::vector<uint8_t> riff(std::initializer_list<std::pair<const char*, std::vector<uint8_t>>> chunks) {
  ByteWriter w;
  size_t form = w.begin_chunk("RIFF");
  w.id("TEST");
  for (const auto& [id, body] : chunks) {
    char cid[5] = {id[0], id[1], id[2], id[3], 0};
    w.raw(cid, 4);
    w.u32le(uint32_t(body.size()));
    w.raw(body.data(), body.size());
    // The pad byte is not part of the size written above. A 3-byte body is stored as size 3 but
    // takes 4 bytes, and a walker has to skip the fourth to find the next id.
    if (body.size() & 1) w.u8(0);
  }
  w.end_chunk(form);
  return w.bytes();
}
}  // namespace

TEST(ByteSource, BoundedReadsOnMemoryAndFile) {
  std::vector<uint8_t> data = {1, 2, 3, 4, 5, 6};
  MemorySource m(data.data(), data.size());
  uint32_t v = 0;
  EXPECT_TRUE(m.u32le(2, v));
  EXPECT_EQ(v, 0x06050403u);
  EXPECT_FALSE(m.u32le(3, v)) << "strict read fails on short input";
  // Position plus length would wrap round to 3 in 64 bits, and 3 is within the 6 bytes. A plain
  // sum compared with the size would accept this range.
  EXPECT_FALSE(m.contains(4, UINT64_MAX)) << "no overflow";
  std::vector<uint8_t> out;
  // Only the bytes at 4 and 5 are left, so a huge count is cut down to 2 instead of failing as the
  // strict reads do.
  EXPECT_EQ(m.read_clamped(4, 0xFFFFFFFFull, out), 2u);

  vrlp::test::TempDir dir;
  ASSERT_TRUE(vrlp::test::write_file(dir.file("f.bin"), data));
  auto f = FileSource::open(dir.file("f.bin"));
  ASSERT_TRUE(f);
  EXPECT_EQ(f->size(), 6u);
  uint16_t w = 0;
  EXPECT_TRUE(f->u16be(0, w));
  EXPECT_EQ(w, 0x0102);
  std::string err;
  EXPECT_FALSE(FileSource::open(dir.path(), &err)) << "folders are refused";
  EXPECT_FALSE(err.empty());
  EXPECT_FALSE(FileSource::open(dir.file("missing"), &err));
}

TEST(ChunkWalker, WalksPadsAndClampsDamagedSizes) {
  auto bytes = riff({{"abcd", {1, 2, 3}}, {"efgh", {9, 9}}});
  MemorySource src(bytes.data(), bytes.size());
  FormHeader form;
  ASSERT_TRUE(read_form_header(src, 0, Endian::Little, form));
  EXPECT_EQ(form.type, fourcc("TEST"));
  ChunkWalker w(src, 12, form.end);
  Chunk c;
  ASSERT_TRUE(w.next(c));
  EXPECT_EQ(c.id_text(), "abcd");
  EXPECT_EQ(c.size, 3u);
  ASSERT_TRUE(w.next(c));
  EXPECT_EQ(c.id_text(), "efgh");
  // "abcd" starts at 12 and has 8 bytes of header, 3 of body and 1 of pad, which puts "efgh" at
  // 24.
  EXPECT_EQ(c.header, 12u + 8 + 4);
  EXPECT_FALSE(w.next(c));

  // A size near 0xFFFFFFFF is clamped to the data present and ends the walk.
  auto broken = bytes;
  // Position 16 holds the size of "abcd", just after its id at 12.
  put_u32le(broken.data() + 16, 0xFFFFFFFFu);
  MemorySource bs(broken.data(), broken.size());
  ChunkWalker bw(bs, 12, UINT64_MAX);
  ASSERT_TRUE(bw.next(c));
  EXPECT_TRUE(c.truncated);
  EXPECT_EQ(c.end(), broken.size());
  EXPECT_FALSE(bw.next(c));

  // A truncated header is not a chunk.
  MemorySource shortsrc(bytes.data(), 12 + 5);
  // Five bytes remain after the form header: the whole id and one byte of the size.
  ChunkWalker sw(shortsrc, 12, UINT64_MAX);
  EXPECT_FALSE(sw.next(c));
}

TEST(ChunkWalker, BigEndianAndFind) {
  ByteWriter w;
  size_t form = w.begin_chunk("FORM", Endian::Big);
  w.id("AIFF");
  size_t comm = w.begin_chunk("COMM", Endian::Big);
  w.u16be(2);
  w.u8(7);
  w.end_chunk(comm, Endian::Big);
  size_t ssnd = w.begin_chunk("SSND", Endian::Big);
  w.zeros(8);
  w.end_chunk(ssnd, Endian::Big);
  w.end_chunk(form, Endian::Big);
  MemorySource src(w.bytes().data(), w.size());
  Chunk c;
  ASSERT_TRUE(find_chunk(src, 12, src.size(), Endian::Big, fourcc("SSND"), c));
  EXPECT_EQ(c.size, 8u);
  // COMM holds 2 + 1 = 3 bytes, so end_chunk has to add a pad byte and the search has to step over
  // it: 12 + 8 + 4 = 24.
  EXPECT_EQ(c.header, 12u + 8 + 4) << "the odd COMM body is padded";
  EXPECT_FALSE(find_chunk(src, 12, src.size(), Endian::Big, fourcc("MARK"), c));
}

TEST(MemoryFiles, ServeTheirPathsWhileTheyLiveAndFilesOtherwise) {
  vrlp::test::TempDir dir;
  const std::vector<uint8_t> on_disk = {1, 2, 3};
  ASSERT_TRUE(vrlp::test::write_file(dir.file("f.bin"), on_disk));
  const std::vector<uint8_t> outer = {9, 8}, inner = {7};
  {
    MemoryFiles a;
    a.add("/nowhere/in.wav", outer.data(), outer.size());
    {
      // Sets nest: while b lives it hides the entry of a for the same path, and when b goes a
      // answers again. The sizes differ (1 byte and 2) so that the checks below can tell which set
      // replied.
      MemoryFiles b;
      b.add("/nowhere/in.wav", inner.data(), inner.size());
      std::vector<uint8_t> got;
      ASSERT_TRUE(read_whole_file("/nowhere/in.wav", got));
      EXPECT_EQ(got, inner) << "the set made last is the one in use";
    }
    auto src = open_source("/nowhere/in.wav");
    ASSERT_TRUE(src);
    EXPECT_EQ(src->size(), 2u);
    EXPECT_TRUE(is_regular_file("/nowhere/in.wav"));
    {
      const OpenFileScope scope;
      auto shared = open_shared_source("/nowhere/in.wav");
      ASSERT_TRUE(shared);
      EXPECT_EQ(shared->size(), 2u) << "the sample loader's opener answers from memory too";
    }
    std::vector<uint8_t> got;
    ASSERT_TRUE(read_whole_file(dir.file("f.bin"), got)) << "paths the set does not hold are files";
    EXPECT_EQ(got, on_disk);
    std::string err;
    EXPECT_FALSE(open_source(dir.path(), &err)) << "folders are still refused";
    EXPECT_FALSE(err.empty());
  }
  EXPECT_FALSE(open_source("/nowhere/in.wav")) << "gone with its set";
  EXPECT_FALSE(is_regular_file("/nowhere/in.wav"));
}

// A buffered source answers every read as the source itself does: inside
// the block, across its edges, larger than it, past the end.
TEST(BufferedSource, ReadsAsTheSourceDoes) {
  std::vector<uint8_t> bytes(100);
  // The step of 7 gives all 100 bytes different values, so a byte taken from the wrong place shows
  // up.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + 1);
  const MemorySource plain(bytes.data(), bytes.size());
  const BufferedSource buffered(plain, 16);
  EXPECT_EQ(buffered.size(), 100u);
  // With a block of 16, {14, 4} crosses an edge, {40, 40} is larger than a block, and {30, 2} and
  // {10, 1} go backwards. {95, 10} finds only 5 bytes, and {100, 1} starts exactly at the end.
  const struct {
    uint64_t pos;
    size_t n;
  } reads[] = {{0, 4}, {2, 4}, {14, 4}, {40, 40}, {30, 2}, {10, 1}, {95, 10}, {99, 1}, {100, 1}, {200, 4}, {0, 100}};
  for (const auto& r : reads) {
    SCOPED_TRACE(testing::Message() << r.pos << "+" << r.n);
    // Both buffers start as 0xEE, so the comparison also covers the bytes a short read leaves
    // alone.
    std::vector<uint8_t> want(r.n, 0xEE), got(r.n, 0xEE);
    const size_t nw = plain.read_at(r.pos, want.data(), r.n);
    EXPECT_EQ(buffered.read_at(r.pos, got.data(), r.n), nw);
    EXPECT_EQ(got, want);
  }
  uint32_t v = 0;
  // Bytes 13 to 16 lie on both sides of position 16, a multiple of the block size.
  ASSERT_TRUE(buffered.u32be(13, v));
  EXPECT_EQ(v, uint32_t(bytes[13]) << 24 | uint32_t(bytes[14]) << 16 | uint32_t(bytes[15]) << 8 | bytes[16]);
  EXPECT_FALSE(buffered.u32be(98, v)) << "a strict read past the end fails";
}

TEST(Fields, WholeFieldsReadAsZeroAtTheEdgeAndByteWiseOnesKeepTheBytesPresent) {
  const std::vector<uint8_t> block = {0x11, 0x22, 0x33, 0x44, 0x55};
  const ByteSpan d(block);
  struct Case {
    uint64_t at;
    uint32_t u32be, u32le, be_bytes4, le_bytes4;
  };
  // At position 2 only 33 44 55 are left. The whole-field readers give 0, while the byte-wise ones
  // keep each present byte at its usual weight and count the missing one as 0: 0x33445500
  // big-endian, 0x00554433 little-endian. In the last case position + 4 would wrap to 2, which
  // looks like a position inside the block.
  const Case cases[] = {
      {0, 0x11223344u, 0x44332211u, 0x11223344u, 0x44332211u},
      {1, 0x22334455u, 0x55443322u, 0x22334455u, 0x55443322u},
      {2, 0, 0, 0x33445500u, 0x00554433u},  // one byte short
      {4, 0, 0, 0x55000000u, 0x00000055u},
      {5, 0, 0, 0, 0},
      {UINT64_MAX - 1, 0, 0, 0, 0},  // no wrap-around
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    EXPECT_EQ(u32be(d, c.at), c.u32be);
    EXPECT_EQ(u32le(d, c.at), c.u32le);
    EXPECT_EQ(be_bytes(d, c.at, 4), c.be_bytes4);
    EXPECT_EQ(le_bytes(d, c.at, 4), c.le_bytes4);
  }
  EXPECT_EQ(u8(d, 5, 0x7F), 0x7F) << "the fallback outside the block";
  EXPECT_TRUE(id_at(ByteSpan(reinterpret_cast<const uint8_t*>("RIFFx"), 5), 0, "RIFF"));
  // The span ends after three bytes, and an id that is not wholly there does not match, even where
  // the missing character would be a space.
  EXPECT_FALSE(id_at(ByteSpan(reinterpret_cast<const uint8_t*>("RIF"), 3), 0, "RIF "));

  MemorySource src(block.data(), block.size());
  EXPECT_EQ(u16be(src, 3), 0x4455);
  EXPECT_EQ(u16be(src, 4), 0) << "a source field not wholly present reads as 0";
  // Filled with 9 so that the zeros after the two bytes present are seen to be written.
  uint8_t out[4] = {9, 9, 9, 9};
  read_zero_filled(src, 3, out, 4);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0x44, 0x55, 0, 0}));
}

TEST(Endian, FloatBitsRoundTripInBothByteOrders) {
  uint8_t b[8];
  put_f32be(b, -1.5f);
  EXPECT_EQ(get_u32be(b), 0xBFC00000u);
  EXPECT_EQ(get_f32be(b), -1.5f);
  put_f64be(b, 0.25);
  // 0.25 is 2 to the power -2, so its exponent field is 1023 - 2 = 0x3FD. That upper half comes
  // first in big-endian order and at b + 4 in little-endian order.
  EXPECT_EQ(get_u32be(b), 0x3FD00000u);
  EXPECT_EQ(get_f64be(b), 0.25);
  put_f64le(b, 0.25);
  EXPECT_EQ(get_u32le(b + 4), 0x3FD00000u);
  EXPECT_EQ(get_f64le(b), 0.25);
  EXPECT_EQ(float_bits(1.0f), 0x3F800000u);
  EXPECT_EQ(bits_float(0x3F800000u), 1.0f);
  EXPECT_EQ(bits_double(double_bits(-2.0)), -2.0);
}

TEST(ChunkWalker, HandsOnAHeaderCutByTheEndOnlyWhenAsked) {
  // One whole chunk (big-endian size 2, no pad), then 6 bytes of a header.
  const std::vector<uint8_t> bytes = {'A', 'B', 'C', 'D', 0, 0, 0, 2, 1, 2, 'W', 'X', 'Y', 'Z', 0, 0};
  MemorySource src(bytes.data(), bytes.size());
  for (const uint64_t cut : {16u, 13u}) {  // the id present; only three bytes of it
    SCOPED_TRACE(cut);
    ChunkWalker plain(src, 0, cut, Endian::Big, false);
    Chunk c;
    ASSERT_TRUE(plain.next(c));
    EXPECT_EQ(c.id, fourcc("ABCD"));
    EXPECT_FALSE(plain.next(c)) << "by default a cut header ends the walk";

    ChunkWalker walk(src, 0, cut, Endian::Big, false);
    // Has to be set before the walk reaches the cut header, since the plain walker above simply
    // stops there.
    walk.read_cut_headers();
    ASSERT_TRUE(walk.next(c));
    ASSERT_TRUE(walk.next(c));
    EXPECT_EQ(c.header, 10u);
    // A cut id is handed on as 0, not as the three characters that are there. The header position,
    // 10, is right in both cases.
    EXPECT_EQ(c.id, cut == 16 ? fourcc("WXYZ") : 0u);
    EXPECT_EQ(c.declared, 0u);
    EXPECT_EQ(c.size, 0u);
    EXPECT_FALSE(walk.next(c)) << "the cut header is the last chunk";
  }
}

TEST(ChunkImage, MapsFilePositionsAndIsWalkedFlatlyPastTheBodiesLeftOut) {
  // A list of a "data" chunk (3 bytes and a pad byte) and a "smpl" chunk.
  std::vector<uint8_t> list = {'w', 'a', 'v', 'e', 'd', 'a', 't', 'a', 3, 0, 0, 0, 7, 7, 7, 0,
                               's', 'm', 'p', 'l', 2, 0, 0, 0, 5, 6};
  auto bytes = riff({{"LIST", list}});
  MemorySource src(bytes.data(), bytes.size());
  // Kept: the form header, the list header, the "data" header, the "smpl" chunk.
  ChunkImage image(src.size());
  // In the file the list header is at 12, "data" at 24 with its body and pad at 32 to 35, and
  // "smpl" at 36 to 45. The ranges are half-open, so 24 + 8 + 10 = 42 bytes are kept and whatever
  // lies after the gap moves down by 4: file position 36 becomes image position 32.
  image.keep(src, 0, 24);
  image.keep(src, 24, 32);
  image.keep(src, 36, 46);
  ASSERT_EQ(image.bytes().size(), 42u);
  EXPECT_EQ(image.image_pos(36), 32u);
  EXPECT_EQ(image.image_pos(33), ChunkImage::npos);
  uint8_t b[4] = {};
  // Positions 30 and 31 are kept and 32 is not. Reading on through the image would wrongly return
  // the start of "smpl".
  EXPECT_EQ(image.read_at(30, b, 4), 2u) << "a read stops where the audio was left out";

  FlatWalker walk(image, 12, bytes.size());
  ImageChunk c;
  ASSERT_TRUE(walk.next(c));
  EXPECT_EQ(c.type, fourcc("wave"));
  ASSERT_TRUE(walk.next(c)) << "the list is entered";
  EXPECT_EQ(c.id, fourcc("data"));
  EXPECT_EQ(c.body_pos, 32u);
  EXPECT_EQ(c.after, 36u) << "the pad byte counts";
  ASSERT_TRUE(walk.next(c));
  EXPECT_EQ(c.id, fourcc("smpl"));
  EXPECT_EQ(c.file, 36u);
  // The body is at 44 in the file and, less the 4 bytes left out, at 40 in the image.
  EXPECT_EQ(c.body_img, 40u);
  ASSERT_EQ(c.avail, 2u);
  EXPECT_EQ(c.body[1], 6);
  EXPECT_FALSE(walk.next(c));

  // A walk ends at the first header at or past its end.
  FlatWalker part(image, 12, 36);
  int n = 0;
  while (part.next(c)) ++n;
  EXPECT_EQ(n, 2);
}
