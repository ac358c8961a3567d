// Damaged and hostile audio input found by fuzzing the loose-audio code: each
// case is the smallest input that showed the fault; it must load, convert or
// be written without touching memory outside its buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "app/form_state.h"
#include "formats/audio/audio_writer.h"
#include "formats/audio/wave_bank.h"
#include "model/bank_model.h"
#include "model/io/endian.h"
#include "model/pipeline.h"
#include "tests/support/audio_test_support.h"
#include "tests/support/fakes.h"

using namespace vrlp::io;
using namespace vrlp::test;

TEST(TripleDatBlocks, ShortFinalBlockPairIsPaddedNotOverrun) {
  // One full left block and no right block: 8192 frames, twice the input bytes.
  for (uint32_t in_bytes : {16384u, 16384u + 32768u, 100u, 16390u}) {
    std::vector<uint8_t> data(in_bytes + 1024, 0);
    for (uint32_t i = 0; i + 1 < in_bytes; i += 2) put_u16le(&data[i], uint16_t(i / 2 + 1));
    uint32_t bytes = in_bytes;
    interleave_blocks(data, bytes, 2, 16);
    ASSERT_LE(bytes, data.size()) << in_bytes;
    const uint32_t last_left = std::min(in_bytes % 32768 ? in_bytes % 32768 : 32768u, 16384u) / 2;
    const uint32_t frames = (in_bytes / 32768) * 8192 + last_left;
    EXPECT_EQ(bytes, frames * 4) << in_bytes;
    // The last frame's right word lies in the missing right block: silence.
    if (in_bytes % 32768 != 0 && in_bytes % 32768 <= 16384) {
      EXPECT_EQ(get_u16le(&data[bytes - 2]), 0) << in_bytes;
    }
    EXPECT_EQ(get_u16le(&data[0]), 1) << in_bytes;
  }
}

TEST(OggComments, NumbersPastTheIntRangeSaturate) {
  OggTags t;
  parse_ogg_comment("ROOT=99999999999999999999", t);
  parse_ogg_comment("LOOPSTART=4294967296", t);
  parse_ogg_comment("LOOPEND=-4294967296", t);
  EXPECT_EQ(t.root, 127);
  EXPECT_EQ(t.loop_start, INT_MAX);
  EXPECT_EQ(t.loop_end, INT_MIN);
}

TEST(TripleDatBlocks, FileOfOneBlockLoadsWithSilentRight) {
  HostFixture host;
  SF2 model;
  TempDir dir;
  TForm1State form;
  model.source_format = SOURCE_WAVE;
  const std::string path = dir.file("one.tds");
  std::vector<uint8_t> bytes(16384);
  for (size_t i = 0; i < bytes.size(); i += 2) put_u16le(&bytes[i], uint16_t(0x100 + i / 2));
  ASSERT_TRUE(write_file(path, bytes));
  form.FPathList.push_back({true, path});
  form.FWaveRecords = wave_record({.kind = 7, .channels = 2, .align = 4, .size = 16384});
  std::vector<WaveListNode> nodes{{"one.tds", 33, 33, -1}};
  build_wave_bank(model, form, nodes);
  SAMPLEBUFFERS b;
  build_sample_buffers(model, form, 0, 2, 1, b, 16);
  ASSERT_EQ(b.left_bytes, 16384u);
  ASSERT_EQ(b.right_bytes, 16384u);
  EXPECT_EQ(get_u16le(&b.left[0]), 0x100);
  EXPECT_EQ(get_u16le(&b.left[16382]), 0x100 + 8191);
  EXPECT_EQ(std::count(b.right.begin(), b.right.begin() + 16384, 0), 16384);
}
