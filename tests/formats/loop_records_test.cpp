// The loop records every reader and writer goes through: the one rule a
// reader reads a file's loop by, and the one "smpl" and one "wsmp" builder,
// each against values and bytes worked out by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "formats/audio/smpl_chunk.h"
#include "formats/dls_giga/out_file.h"
#include "formats/dls_giga/wsmp.h"
#include "formats/read_losses.h"
#include "model/io/byte_sink.h"
#include "model/io/endian.h"
#include "tests/support/fakes.h"

namespace vrlp::test {
namespace {

// What read_loop makes of a loop stated start..end in a sample of 1000
// frames (the end the frame after the loop, or the last frame looped), and
// which lists it names the sample in.
struct LrReadCase {
  int64_t start, end, frames;
  bool last_included;
  int32_t want_start, want_end;
  bool moved, reversed, empty;
  const char* what;
};

TEST(ReadLoop, OneRuleForEveryReader) {
  const LrReadCase cases[] = {
      {100, 500, 1000, false, 100, 500, false, false, false, "inside"},
      {100, 1000, 1000, false, 100, 1000, false, false, false, "ending with the sample"},
      {100, 1001, 1000, false, 100, 1000, true, false, false, "ending one frame past the sample"},
      {100, 999, 1000, true, 100, 1000, false, false, false, "last frame looped the sample's last"},
      {100, 1000, 1000, true, 100, 1000, true, false, false, "last frame looped one past the sample"},
      {500, 100, 1000, false, 100, 500, false, true, false, "backwards"},
      {499, 100, 1000, true, 100, 500, false, true, false, "backwards, the last frame included"},
      {2000, 3000, 1000, false, 0, 1000, true, false, false, "wholly past: the whole sample"},
      {-1, 500, 1000, false, 0, 500, true, false, false, "starting before the sample"},
      {400, 400, 1000, false, 400, 400, false, false, true, "no length"},
      {400, 399, 1000, true, 400, 400, false, false, true, "no length, the last frame included"},
      {5000, 5000, 1000, false, 1000, 1000, false, false, true, "no length past the sample"},
      {500, 100, -1, false, 100, 500, false, true, false, "frames not known: put in order only"},
      {500, 5000, -1, false, 500, 5000, false, false, false, "frames not known: past them kept"},
      // Nothing of the loop inside the sample: as one wholly outside, the
      // whole sample, told once as moved.
      {1000, 1500, 1000, false, 0, 1000, true, false, false, "starting at the sample's end"},
      {0x7FFFFFFF, 0x80000000LL, 1000, false, 0, 1000, true, false, false, "starting far past the sample"},
      {-10, 0, 1000, false, 0, 1000, true, false, false, "ending at the sample's first frame"},
      {1000, -5, 1000, false, 0, 1000, true, false, false, "from the sample's end backwards past its first frame"},
      {0xFFFFFFFFLL, 0xFFFFFFFFLL, 1000, true, 0, 1000, true, false, false, "a WAV's 0xFFFFFFFF for both ends"},
      {10, 20, 0, false, 0, 0, false, false, true, "a sample of no frames: nothing to hold"},
  };
  for (const LrReadCase& c : cases) {
    SCOPED_TRACE(c.what);
    formats::ReadLosses losses;
    const formats::ReadLosses::Loop loop = losses.read_loop("S", c.start, c.end, c.frames, true, c.last_included);
    EXPECT_EQ(loop.start, c.want_start);
    EXPECT_EQ(loop.end, c.want_end);
    EXPECT_EQ(loop.empty(), c.empty);
    // The verdict: a loop the file plays still loops unless nothing is left of it.
    EXPECT_EQ(loop.loops, !c.empty);
    EXPECT_EQ(losses.loops_moved().size(), c.moved ? 1u : 0u);
    EXPECT_EQ(losses.loops_reversed().size(), c.reversed ? 1u : 0u);
    EXPECT_EQ(losses.loops_empty().size(), c.empty ? 1u : 0u);
    // A loop the file does not play: the same points, nothing named, no loop.
    formats::ReadLosses quiet;
    const formats::ReadLosses::Loop again = quiet.read_loop("S", c.start, c.end, c.frames, false, c.last_included);
    EXPECT_EQ(again.start, loop.start);
    EXPECT_EQ(again.end, loop.end);
    EXPECT_FALSE(again.loops);
    EXPECT_TRUE(quiet.loops_moved().empty() && quiet.loops_reversed().empty() && quiet.loops_empty().empty());
    // Nothing of a loop is a loss of a part of the bank.
    EXPECT_EQ(losses.count(), 0u);
  }
}

// The "smpl" chunk: its size agrees with its loop count, and its record
// names the loop's first and last frame.
TEST(SmplChunk, SizeCountAndRecord) {
  const struct {
    bool looped;
    formats::HeldSpan loop;
    bool record_always;
    uint32_t sampler_data;
    uint32_t size, count, first, last;
    bool record;
    const char* what;
  } cases[] = {
      {true, {100, 500, false}, false, 0, 60, 1, 100, 499, true, "a loop"},
      {true, {999, 1000, false}, false, 0, 60, 1, 999, 999, true, "the last frame alone"},
      {false, {100, 500, false}, false, 0, 36, 0, 0, 0, false, "not looped"},
      {true, {1000, 1000, true}, false, 0, 36, 0, 0, 0, false, "a loop with nothing inside"},
      {false, {0, 0, false}, true, 0, 60, 0, 0, 0, true, "a record whatever the count"},
      {true, {10, 20, false}, false, 8, 68, 1, 10, 19, true, "sampler data behind the record"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    formats::SmplChunk s;
    s.unity_note = 60;
    s.looped = c.looped;
    s.loop = c.loop;
    s.record_always = c.record_always;
    s.sampler_data = c.sampler_data;
    io::ByteWriter w;
    formats::put_smpl_chunk(w, s);
    const std::vector<uint8_t>& b = w.bytes();
    ASSERT_EQ(b.size(), 8u + 36 + (c.record ? 24 : 0));
    EXPECT_EQ(std::memcmp(b.data(), "smpl", 4), 0);
    EXPECT_EQ(io::get_u32le(&b[4]), c.size);
    EXPECT_EQ(io::get_u32le(&b[8 + 12]), 60u);
    EXPECT_EQ(io::get_u32le(&b[8 + 28]), c.count);
    EXPECT_EQ(io::get_u32le(&b[8 + 32]), c.sampler_data);
    if (c.record) {
      EXPECT_EQ(io::get_u32le(&b[8 + 44]), c.first);
      EXPECT_EQ(io::get_u32le(&b[8 + 48]), c.last);
    }
  }
}

// The "wsmp" chunk: its size agrees with its loop count, the record holds
// the loop's start and length, and the position returned is its start's.
TEST(WsmpChunk, SizeCountAndRecord) {
  const struct {
    dls_wsmp::Fields f;
    uint32_t size, count;
    bool record;
    const char* what;
  } cases[] = {
      {{60, -5, 0, 3, true, 0, 100, 400, false}, 36, 1, true, "a loop"},
      {{60, 0, 0, 0, true, 1, 10, 20, false}, 36, 1, true, "until release"},
      {{60, 0, 0, 0, false, 0, 0, 0, false}, 20, 0, false, "no loop"},
      {{60, 0, 0, 0, false, 0, 0, 0, true}, 36, 0, true, "a record whatever the count"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    io::ByteWriter w;
    w.u32le(0xAAAAAAAA);  // something before it: the position is the writer's
    const size_t at = dls_wsmp::put(w, c.f);
    const std::vector<uint8_t>& b = w.bytes();
    ASSERT_EQ(b.size(), 4u + 8 + c.size);
    EXPECT_EQ(std::memcmp(&b[4], "wsmp", 4), 0);
    EXPECT_EQ(io::get_u32le(&b[8]), c.size);
    EXPECT_EQ(io::get_u32le(&b[12]), 20u);
    EXPECT_EQ(io::get_u16le(&b[16]), c.f.unity);
    EXPECT_EQ(int16_t(io::get_u16le(&b[18])), c.f.fine);
    EXPECT_EQ(io::get_u32le(&b[24]), c.f.options);
    EXPECT_EQ(io::get_u32le(&b[28]), c.count);
    if (!c.record) {
      EXPECT_EQ(at, 0u);
      continue;
    }
    ASSERT_EQ(at, 4u + 8 + 20 + 8);
    EXPECT_EQ(io::get_u32le(&b[at - 8]), 16u);
    EXPECT_EQ(io::get_u32le(&b[at - 4]), c.f.loop_type);
    EXPECT_EQ(io::get_u32le(&b[at]), c.f.loop_start);
    EXPECT_EQ(io::get_u32le(&b[at + 4]), c.f.loop_length);
  }
}

// The loop of a "wsmp" record as players read it: a length that wraps past
// 2^32 ends it before its start, 0xFFFFFFFF is no loop (no length); ends
// past what the model holds stay apart and in order.
TEST(WsmpChunk, LoopOfARecord) {
  const struct {
    uint32_t start, length;
    int32_t want_start, want_end;
  } cases[] = {
      {10000, 10000, 10000, 20000},          {20000, 0xFFFFD8F0u, 20000, 10000},
      {100, 0xFFFFFFFFu, 100, 100},          {10000, 0, 10000, 10000},
      {0x7FFFFFF0u, 0x100, 0x7FFFFFF0, 0x7FFFFFFF}, {0xFFFFFFF0u, 10, 0x7FFFFFFE, 0x7FFFFFFF},
      {0xFFFFFFFFu, 10, 0x7FFFFFFF, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + " + " + std::to_string(c.length));
    const dls_wsmp::RecordLoop loop = dls_wsmp::record_loop(c.start, c.length);
    EXPECT_EQ(loop.start, c.want_start);
    EXPECT_EQ(loop.end, c.want_end);
  }
}

// A loop dropped from a written "wsmp" (its wave came out too short): the
// chunk counts no loop and is 20 bytes, and its record is an empty "JUNK"
// chunk behind it, so that a walk of the chunks meets the next one where it
// was.
TEST(WsmpChunk, ADroppedLoopLeavesAJunkChunk) {
  TempDir dir;
  io::ByteWriter w;
  w.id("LIST");
  w.u32le(0);
  const size_t at = dls_wsmp::put(w, {60, 0, 0, 0, true, 0, 100, 400, false});
  w.id("data");
  w.u32le(0);
  GigaOutFile out;
  int error = 0;
  ASSERT_TRUE(out.create(dir.file("w.bin"), false, &error)) << error;
  out.write(w.bytes().data(), w.size());
  dls_wsmp::drop_loop(out, at);
  ASSERT_TRUE(out.commit(&error)) << error;
  const std::vector<uint8_t> b = read_file(dir.file("w.bin"));
  ASSERT_EQ(b.size(), w.size());
  EXPECT_EQ(std::memcmp(&b[8], "wsmp", 4), 0);
  EXPECT_EQ(io::get_u32le(&b[12]), 20u);
  EXPECT_EQ(io::get_u32le(&b[16]), 20u);
  EXPECT_EQ(io::get_u16le(&b[20]), 60u);
  EXPECT_EQ(io::get_u32le(&b[32]), 0u);  // no loop counted
  EXPECT_EQ(std::memcmp(&b[36], "JUNK", 4), 0);
  EXPECT_EQ(io::get_u32le(&b[40]), 8u);
  EXPECT_EQ(io::get_u32le(&b[44]), 0u);
  EXPECT_EQ(io::get_u32le(&b[48]), 0u);
  EXPECT_EQ(std::memcmp(&b[52], "data", 4), 0);
}

}  // namespace
}  // namespace vrlp::test
