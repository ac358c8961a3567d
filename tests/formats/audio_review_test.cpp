// Sample loading of byte layouts the bank readers hand over (big-endian data
// of the formats that keep AIFF samples, 16-bit stereo stored as a left half
// followed by a right half), and sample files of every depth with their root
// key and tuning, judged by independent readers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "app/form_state.h"
#include "formats/audio/audio_writer.h"
#include "model/bank_model.h"
#include "model/dither.h"
#include "model/io/endian.h"
#include "model/pipeline.h"
#include "model/sample_loader.h"
#include "tests/support/audio_test_support.h"
#include "tests/support/fakes.h"

using namespace vrlp::io;
using namespace vrlp::test;

namespace {

class LoaderLayoutTest : public ::testing::Test {
 protected:
  HostFixture host;
  SF2 model;
  SAMPLEBUFFERS writer_buffers;  // what a writer is handed
  TempDir dir;
  TForm1State form;

  // One sample whose data is the whole of its own file.
  SAMPLEDATA& own_file_sample(int32_t source, const std::vector<uint8_t>& bytes, int bits, int channels,
                              int kind) {
    model.allocate(1, 1, 0, 0);
    model.sample_count = 1;
    model.source_format = source;
    SAMPLEDATA& s = model.samples[0];
    s.reset();
    const std::string path = dir.file("s" + std::to_string(source) + ".raw");
    EXPECT_TRUE(write_file(path, bytes));
    s.source_path = path;
    s.own_file = 1;
    s.data_offset = 0;
    s.data_bytes = int32_t(bytes.size());
    s.bits = int16_t(bits);
    s.channels = int16_t(channels);
    s.interleaved = channels == 2;
    s.stereo_role = 0;
    s.file_kind = int16_t(kind);
    s.encoding = 1;
    s.rate = 44100;
    return s;
  }
  static std::vector<uint8_t> bytes_of(const std::vector<uint8_t>& v, uint32_t n) {
    return std::vector<uint8_t>(v.begin(), v.begin() + n);
  }
};

}  // namespace

TEST_F(LoaderLayoutTest, BigEndianDataOfAiffKeepingFormatsBecomesLittleEndian) {
  for (int32_t source : {SOURCE_STS, SOURCE_HALION, SOURCE_KONTAKT, SOURCE_SFZ, SOURCE_NEWFORMAT}) {
    SCOPED_TRACE(source);
    // 16-bit stereo frames (0x1234, -2), (0x7FFF, 0x0100).
    own_file_sample(source, {0x12, 0x34, 0xFF, 0xFE, 0x7F, 0xFF, 0x01, 0x00}, 16, 2, 1);
    fetch_sample_for_writer(model, form, 0, 2, 0, writer_buffers);
    const SAMPLEBUFFERS& b = writer_buffers;
    ASSERT_EQ(b.bits, 16);
    EXPECT_EQ(words16(bytes_of(b.left, b.left_bytes)), (std::vector<int16_t>{0x1234, 0x7FFF}));
    EXPECT_EQ(words16(bytes_of(b.right, b.right_bytes)), (std::vector<int16_t>{-2, 0x0100}));

    // 24-bit mono kept at 24 bits: 0x123456 and -0x123456.
    own_file_sample(source, {0x12, 0x34, 0x56, 0xED, 0xCB, 0xAA}, 24, 1, 1);
    fetch_sample_for_writer(model, form, 0, 1, 0, writer_buffers);
    ASSERT_EQ(b.bits, 24);
    ASSERT_GE(b.left_bytes, 6u);
    EXPECT_EQ(int32_t(get_u24le(&b.left[0]) << 8) >> 8, 0x123456);
    EXPECT_EQ(int32_t(get_u24le(&b.left[3]) << 8) >> 8, -0x123456);

    // 8-bit big-endian data is signed: 0x00 is silence, 0x7F the top, 0x80 the bottom.
    own_file_sample(source, {0x00, 0x7F, 0x80, 0xFF}, 8, 1, 1);
    fetch_sample_for_writer(model, form, 0, 1, 0, writer_buffers);
    EXPECT_EQ(words16(bytes_of(b.left, b.left_bytes)), (std::vector<int16_t>{0, 0x7F00, -0x8000, -0x100}));
  }
}

TEST_F(LoaderLayoutTest, HalvedBigEndianStereoIsJoinedFrameByFrame) {
  // Left half 1, 2, 3 then right half -1, -2, -3, all big-endian words.
  const std::vector<uint8_t> halves = {0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFD};
  own_file_sample(SOURCE_AKP, halves, 16, 2, 11);
  fetch_sample_for_writer(model, form, 0, 2, 0, writer_buffers);
  const SAMPLEBUFFERS& b = writer_buffers;
  EXPECT_EQ(words16(bytes_of(b.left, b.left_bytes)), (std::vector<int16_t>{1, 2, 3}));
  EXPECT_EQ(words16(bytes_of(b.right, b.right_bytes)), (std::vector<int16_t>{-1, -2, -3}));

  // Mono data of the same kind is only byte-swapped.
  own_file_sample(SOURCE_AKP, {0x12, 0x34, 0xFF, 0xFE}, 16, 1, 11);
  fetch_sample_for_writer(model, form, 0, 1, 0, writer_buffers);
  EXPECT_EQ(words16(bytes_of(b.left, b.left_bytes)), (std::vector<int16_t>{0x1234, -2}));
}

namespace {

// Two channels of a slow sine at the given depth, little-endian.
std::vector<uint8_t> sine_channel(int bits, int frames, double phase) {
  const int w = sample_width(bits);
  std::vector<uint8_t> out(size_t(frames) * size_t(w));
  for (int i = 0; i < frames; ++i) {
    const double x = std::sin(i * 0.05 + phase) * 0.7;
    uint8_t* p = &out[size_t(i) * size_t(w)];
    switch (bits) {
      case 24: {
        const uint32_t u = uint32_t(int32_t(std::lround(x * 8388607)));
        p[0] = uint8_t(u); p[1] = uint8_t(u >> 8); p[2] = uint8_t(u >> 16);
        break;
      }
      case 32: put_u32le(p, uint32_t(int32_t(std::lround(x * 2147483647.0)))); break;
      case BITS_FLOAT32: { const float f = float(x); std::memcpy(p, &f, 4); break; }
      default: std::memcpy(p, &x, 8); break;
    }
  }
  return out;
}

}  // namespace

TEST_F(LoaderLayoutTest, WavOfEveryDepthReadsBackBitExactWithItsRootAndTuning) {
  ASSERT_TRUE(vrlp::test::tool_installed("sox"));
  ASSERT_TRUE(vrlp::test::tool_installed("sndfile-info"));
  model.allocate(1, 1, 0, 0);
  model.sample_count = 1;
  model.source_format = SOURCE_SF2;
  SAMPLEDATA& s = model.samples[0];
  s.reset();
  s.rate = 48000;
  s.root_key = 60;
  s.fine_tune = -20;  // the recording lies 20 cents above 60
  s.loop_mode = 1;
  s.loop_start = 10;
  s.loop_end = 300;
  struct Case {
    int bits;
    const char* raw_args;
  } cases[] = {{24, "-e signed -b 24"},
               {32, "-e signed -b 32"},
               {BITS_FLOAT32, "-e floating-point -b 32"},
               {BITS_FLOAT64, "-e floating-point -b 64"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    const int w = sample_width(c.bits);
    const auto left = sine_channel(c.bits, 400, 0), right = sine_channel(c.bits, 400, 1);
    SAMPLEBUFFERS& b = writer_buffers;
    b.clear();
    b.bits = c.bits;
    b.left = left;
    b.left_bytes = uint32_t(left.size());
    b.left.resize(left.size() + 256);
    b.right = right;
    b.right_bytes = uint32_t(right.size());
    b.right.resize(right.size() + 256);
    const std::string out = dir.file("d" + std::to_string(c.bits) + ".wav");
    AUDIO audio;
    ASSERT_TRUE(audio.write_wave(model, writer_buffers, form, out, 0));

    const std::string raw = out + ".raw";
    int status = 0;
    const std::string msg = run_tool("sox '" + out + "' -t raw " + c.raw_args + " -L '" + raw + "'", &status);
    ASSERT_EQ(status, 0) << msg;
    std::vector<uint8_t> want;
    for (size_t i = 0; i < 400; ++i) {
      want.insert(want.end(), left.begin() + ptrdiff_t(i * w), left.begin() + ptrdiff_t((i + 1) * w));
      want.insert(want.end(), right.begin() + ptrdiff_t(i * w), right.begin() + ptrdiff_t((i + 1) * w));
    }
    std::vector<uint8_t> got;
    ASSERT_TRUE(read_whole_file(raw, got));
    if (c.bits < BITS_FLOAT32) {
      EXPECT_EQ(got, want);
    } else {
      // sox passes floats through its 32-bit integer path: equal to within that.
      ASSERT_EQ(got.size(), want.size());
      for (size_t i = 0; i + size_t(w) <= got.size(); i += size_t(w)) {
        const double g = w == 4 ? get_f32le(&got[i]) : get_f64le(&got[i]);
        const double e = w == 4 ? get_f32le(&want[i]) : get_f64le(&want[i]);
        ASSERT_NEAR(g, e, 1e-6) << i;
      }
    }

    const std::string info = run_tool("sndfile-info '" + out + "'");
    EXPECT_NE(info.find("Midi Note    : 60"), std::string::npos) << info;
    EXPECT_NE(info.find("Start :    10  End :   299"), std::string::npos) << info;
    EXPECT_NE(info.find("Frames      : 400"), std::string::npos) << info;
    EXPECT_NE(info.find(c.bits >= BITS_FLOAT32 ? "WAVE_FORMAT_IEEE_FLOAT" : "WAVE_FORMAT_PCM"), std::string::npos)
        << info;

    // The AIFF of the same sample keeps the root with a detune of -20 cents.
    const std::string aif = dir.file("d" + std::to_string(c.bits) + ".aif");
    ASSERT_TRUE(audio.write_aiff(model, writer_buffers, aif, 0));
    const std::string ainfo = run_tool("sndfile-info '" + aif + "'");
    EXPECT_NE(ainfo.find("Base Note : 60"), std::string::npos) << ainfo;
    EXPECT_NE(ainfo.find("Detune    : 236"), std::string::npos) << ainfo;  // -20 as an unsigned byte
    EXPECT_NE(ainfo.find("Position : 300"), std::string::npos) << ainfo;
  }
}
