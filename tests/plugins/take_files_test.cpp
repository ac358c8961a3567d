// The offline process buffers and the conversion of float takes to 16 and
// 24 bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "model/dither.h"
#include "model/window_state.h"
#include "plugins/vst_converter.h"
#include "tests/plugins/engine_fixture.h"
#include "tests/support/fakes.h"

namespace vrlp::test {
namespace {

// Assembles 1 to 4 bytes, lowest first, into an unsigned value; the bytes 00 20 give 0x2000 =
// 8192. There is no range check, so the tests assert the file size before reading fields. Signed
// samples need the caller to extend the sign.
uint32_t le(const std::vector<uint8_t>& d, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= uint32_t(d[at + size_t(i)]) << (8 * i);
  return v;
}

// A take as the run writes it: a 44-byte float WAV header, then the samples.
void write_float_take(const std::string& path, uint16_t channels, uint32_t rate, const std::vector<float>& samples) {
  // Samples are counted as single values, with the channels interleaved, so 2000 stereo values are
  // 1000 frames and take 8000 bytes.
  std::vector<uint8_t> d(44 + samples.size() * 4);
  auto put = [&](size_t at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) d[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  std::memcpy(d.data(), "RIFF", 4);
  // The RIFF size leaves out the 8 bytes of the tag and of the size field itself.
  put(4, uint32_t(d.size() - 8), 4);
  std::memcpy(d.data() + 8, "WAVEfmt ", 8);
  put(16, 16, 4);
  // Format tag 3 is IEEE float; integer PCM, which a converted take must carry, is 1.
  put(20, 3, 2);
  put(22, channels, 2);
  put(24, rate, 4);
  put(28, rate * channels * 4, 4);
  put(32, channels * 4u, 2);
  put(34, 32, 2);
  std::memcpy(d.data() + 36, "data", 4);
  put(40, uint32_t(samples.size() * 4), 4);
  std::memcpy(d.data() + 44, samples.data(), samples.size() * 4);
  // The temporary stream closes at the end of this statement, so the file is complete before a
  // converter call reads it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(d.data()), std::streamsize(d.size()));
}

// A file that can't be opened yields an empty vector, so a size check then reports the failure.
std::vector<uint8_t> read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class TakeFilesTest : public ::testing::Test {
 protected:
  TempDir dir;
  // A reference, so whatever a test sets stays in the converter after the test object is gone;
  // hence the reset both before and after each test.
  VSTCONVERTER& vc = vst_converter();
  FormOptions form;  // dither off
  void SetUp() override { reset_converter(vc); }
  void TearDown() override {
    reset_converter(vc);
    // The buffers are dropped by hand, with data nulled alongside raw so that no pointer to
    // released storage remains. The length goes back to 0 as well, since a request for an
    // unchanged length makes no new buffers.
    for (auto& bank : vc.process_buffers)
      for (auto& b : bank) {
        b.raw.reset();
        b.data = nullptr;
      }
    vc.process_length = 0;
  }
  // One region with one layer whose take is at path.
  void one_take(const std::string& path) {
    vc.add_region(0, 127, 60);
    // Index 0 is the region just added only if the converter had none before, so a test that calls
    // this in a loop resets the converter first.
    vc.regions[0].layers[0].sample.path = path;
    vc.regions[0].layers[0].sample.bits = 32;
  }
};

TEST_F(TakeFilesTest, StereoTakeSizesAt16Bits) {
  const std::string path = dir.file("take.wav");
  write_float_take(path, 2, 48000, std::vector<float>(2000, 0.25f));
  ASSERT_EQ(read_all(path).size(), 8044u);
  one_take(path);
  vc.Bitrate = 16;
  vc.convert_take_files(form);
  const auto d = read_all(path);
  // 2000 values at 2 bytes each plus the 44-byte header; the RIFF size below is again 8 less.
  ASSERT_EQ(d.size(), 4044u);
  EXPECT_EQ(le(d, 4, 4), 4036u);
  EXPECT_EQ(le(d, 20, 2), 1u);
  EXPECT_EQ(le(d, 22, 2), 2u);
  EXPECT_EQ(le(d, 28, 4), 4u * 48000u);
  EXPECT_EQ(le(d, 32, 2), 4u);
  EXPECT_EQ(le(d, 34, 2), 16u);
  EXPECT_EQ(le(d, 40, 4), 4000u);
  EXPECT_EQ(le(d, 44, 2), 8192u);  // 0.25 x 32768
  // The layer's record must follow the file, or later readers would take the samples for floats.
  EXPECT_EQ(vc.regions[0].layers[0].sample.bits, 16);
}

TEST_F(TakeFilesTest, SamplesAreTruncatedAndClamped) {
  // The values cover both ends of the range, overshoot on either side and one tiny negative. At 16
  // bits 1.0 scales to 32768 and is clamped to 32767. The last value shows truncation toward zero:
  // -0.33 becomes 0 at 16 bits, and -83.89 becomes -83 at 24 bits, where rounding down would give
  // -1 and -84.
  const std::vector<float> in = {1.0f, -1.0f, 2.0f, -3.0f, 0.5f, -0.00001f};
  struct Case {
    int bits;
    std::vector<int32_t> expected;
  } cases[] = {
      {16, {32767, -32768, 32767, -32768, 16384, 0}},
      {24, {8388607, -8388608, 8388607, -8388608, 4194304, -83}},
  };
  for (const Case& c : cases) {
    reset_converter(vc);
    const std::string path = dir.file("mono" + std::to_string(c.bits) + ".wav");
    write_float_take(path, 1, 44100, in);
    one_take(path);
    vc.Bitrate = c.bits;
    vc.convert_take_files(form);
    const auto d = read_all(path);
    const size_t width = size_t(c.bits / 8);
    ASSERT_EQ(d.size(), 44 + in.size() * width);
    EXPECT_EQ(le(d, 32, 2), width);
    EXPECT_EQ(le(d, 28, 4), 44100u * width);
    for (size_t k = 0; k < in.size(); ++k) {
      uint32_t raw = le(d, 44 + k * width, int(width));
      // Moves the sample's top bit to bit 31 so that the signed shift back extends the sign:
      // 0xFFFFAD becomes 0xFFFFAD00, then -83.
      const int shift = 32 - c.bits;
      const int32_t v = int32_t(raw << shift) >> shift;
      EXPECT_EQ(v, c.expected[k]) << c.bits << " bits, sample " << k;
    }
  }
}

TEST_F(TakeFilesTest, FloatTakesStayAndMissingTakesAreSkipped) {
  const std::string path = dir.file("float.wav");
  write_float_take(path, 1, 44100, {0.5f, 0.25f});
  one_take(path);
  vc.Bitrate = 32;
  vc.convert_take_files(form);
  EXPECT_EQ(read_all(path).size(), 52u);
  EXPECT_EQ(vc.regions[0].layers[0].sample.bits, 32);

  // A missing take and a too-short one convert nothing; the next layer still converts.
  const std::string shortfile = dir.file("short.wav");
  // Four bytes can't hold even a WAV header.
  std::ofstream(shortfile, std::ios::binary) << "RIFF";
  auto& r = vc.regions[0];
  r.layers[1].sample.path = dir.file("missing.wav");
  r.layers[2].sample.path = shortfile;
  r.layers[0].sample.path = dir.file("missing2.wav");
  r.layers[1].sample.bits = r.layers[2].sample.bits = 32;
  // The layers are filled in directly, so the count has to be raised by hand. The good take stands
  // last, behind all three bad ones.
  r.layer_count = 4;
  r.layers[3].sample.path = path;
  vc.Bitrate = 24;
  vc.convert_take_files(form);
  EXPECT_EQ(r.layers[1].sample.bits, 32);
  EXPECT_EQ(r.layers[2].sample.bits, 32);
  EXPECT_EQ(read_all(shortfile).size(), 4u);
  EXPECT_EQ(r.layers[3].sample.bits, 24);
  EXPECT_EQ(read_all(path).size(), 44u + 6u);
}

// A float take as other programs write it: a longer "fmt " chunk and a
// "LIST" chunk before the samples.
std::vector<uint8_t> take_with_list(const std::vector<float>& samples) {
  std::vector<uint8_t> d;
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) d.push_back(uint8_t(v >> (8 * i)));
  };
  auto u16 = [&](uint32_t v) {
    d.push_back(uint8_t(v));
    d.push_back(uint8_t(v >> 8));
  };
  auto id = [&](const char* s) { d.insert(d.end(), s, s + 4); };
  id("RIFF");
  // Placeholder for the RIFF size, patched at the end once the total is known.
  u32(0);
  id("WAVE");
  id("fmt ");
  // The 16 usual format bytes plus a 2-byte extension size. With the 24-byte LIST chunk this puts
  // the samples at offset 70, so a reader that assumes 44 would pick up chunk bytes as audio.
  u32(18);
  u16(3);
  u16(1);
  u32(22050);
  u32(22050 * 4);
  u16(4);
  u16(32);
  u16(0);  // no extra format bytes
  id("LIST");
  u32(16);
  id("INFO");
  id("ISFT");
  u32(4);
  // Exactly four bytes are copied, so the written-out zero is part of the text and the chunk keeps
  // its declared size.
  id("vrl\0");
  id("data");
  u32(uint32_t(samples.size() * 4));
  const size_t at = d.size();
  d.resize(at + samples.size() * 4);
  std::memcpy(d.data() + at, samples.data(), samples.size() * 4);
  const uint32_t riff = uint32_t(d.size() - 8);
  for (int i = 0; i < 4; ++i) d[4 + size_t(i)] = uint8_t(riff >> (8 * i));
  return d;
}

// The samples are where the "data" chunk says, whatever stands before them.
TEST_F(TakeFilesTest, TakesWithOtherChunksReadRight) {
  const std::vector<float> in = {0.5f, -0.25f, 1.0f, -1.0f};
  const std::vector<uint8_t> original = take_with_list(in);
  const std::string path = dir.file("list.wav");
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(original.data()),
                                              std::streamsize(original.size()));
  one_take(path);

  // A gain rewrites the samples and keeps every other byte.
  vc.RecoverVelocity = 0;
  vc.NormalizeMode = 0;
  // The samples in the file reach only 1.0, so the expected halving must come from this stored
  // peak and not from a scan of the file.
  vc.regions[0].layers[0].sample.peak = 2.0f;  // clipped: gain 1 / 2
  vc.apply_level_steps();
  std::vector<uint8_t> halved = original;
  const std::vector<float> half = {0.25f, -0.125f, 0.5f, -0.5f};
  // The last 16 bytes are the four samples; comparing the whole file then also covers the headers
  // and the LIST chunk.
  std::memcpy(halved.data() + original.size() - 16, half.data(), 16);
  EXPECT_EQ(read_all(path), halved);

  vc.Bitrate = 16;
  vc.convert_take_files(form);
  const auto d = read_all(path);
  // The converted take has the plain 44-byte header, so the LIST chunk and the longer format chunk
  // are gone.
  ASSERT_EQ(d.size(), 44u + 8u);
  EXPECT_EQ(le(d, 22, 2), 1u);
  EXPECT_EQ(le(d, 24, 4), 22050u);
  EXPECT_EQ(le(d, 40, 4), 8u);
  // Worked from the halved samples now in the file: 0.25 x 32768 = 8192.
  const int16_t expected[] = {8192, -4096, 16384, -16384};
  for (size_t k = 0; k < 4; ++k) EXPECT_EQ(int16_t(le(d, 44 + 2 * k, 2)), expected[k]) << k;
  EXPECT_EQ(vc.regions[0].layers[0].sample.bits, 16);
}

// With dither on, a mono take draws once per sample and a stereo take once
// per frame for both channels: the values follow the dither's definition
// (noise = (r - previous r) / 32767 of one step, then the nearest step),
// computed here from the generator's own sequence.
TEST_F(TakeFilesTest, DitherDrawsPerSampleInMonoAndPerFrameInStereo) {
  // Puts the shared generator back on every way out, including the early return of a failed
  // ASSERT.
  struct KeepDither {
    DitherRandom saved = dither_random();
    ~KeepDither() { dither_random() = saved; }
  } keep;
  form.FDither = 1;
  const std::vector<float> in = {0.30001f, -0.2f, 0.00002f, 0.7f, -0.99999f, 0.123456f, 0.5f, -0.5f};
  auto expected_words = [&](uint32_t seed, int channels, int bits) {
    uint32_t state = seed;
    int prev = 0;
    const double q = std::ldexp(1.0, bits - 1), d = 1.0 / q;
    double noise = 0;
    std::vector<int32_t> out;
    for (size_t k = 0; k < in.size(); ++k) {
      // The noise is held until the next frame starts, so both stereo channels get the same value:
      // these eight samples take eight draws in mono and four in stereo.
      if (k % size_t(channels) == 0) {
        // The unsigned product wraps modulo 2^32, which the sequence relies on; each draw is 15
        // bits, 0 to 32767.
        state = state * 214013u + 2531011u;
        const int r = int((state >> 16) & 0x7FFF);
        noise = double(r - prev) * d / 32767.0;
        prev = r;
      }
      // Adding half a step before the floor rounds to nearest, unlike the truncation used with
      // dither off: without noise, -0.2 at 16 bits is -6553.6 and gives -6554 here, not -6553.
      const double g = std::floor(q * (double(in[k]) + noise + d / 2));
      // Noise can push a value near full scale past the end, as with -0.99999 at 16 bits, so the
      // clamp comes after rounding.
      out.push_back(int32_t(std::clamp(g, -q, q - 1)));
    }
    return out;
  };
  for (const int channels : {1, 2})
    for (const int bits : {16, 24}) {
      SCOPED_TRACE(testing::Message() << channels << " channels, " << bits << " bits");
      reset_converter(vc);
      const std::string path = dir.file("dither" + std::to_string(channels) + std::to_string(bits) + ".wav");
      write_float_take(path, uint16_t(channels), 44100, in);
      one_take(path);
      vc.Bitrate = bits;
      // Seeded right before the conversion, because any draw in between would shift the sequence
      // away from the expected one. The previous draw also has to start at 0 for each take.
      dither_random().seed(12345);
      vc.convert_take_files(form);
      const std::vector<int32_t> want = expected_words(12345, channels, bits);
      const auto d = read_all(path);
      const size_t width = size_t(bits / 8);
      ASSERT_EQ(d.size(), 44 + in.size() * width);
      for (size_t k = 0; k < in.size(); ++k) {
        const int shift = 32 - bits;
        const int32_t v = int32_t(le(d, 44 + k * width, int(width)) << shift) >> shift;
        EXPECT_EQ(v, want[k]) << "sample " << k;
      }
    }
}

TEST_F(TakeFilesTest, ProcessBuffersAreAlignedAndMadeOncePerLength) {
  // The counter is compared with its starting value, as earlier tests may have raised it. One call
  // counts once, however many buffers it makes.
  const int before = vc.process_allocations;
  vc.alloc_process_buffers(1000);
  vc.alloc_process_buffers(1000);
  EXPECT_EQ(vc.process_allocations, before + 1);
  for (auto& bank : vc.process_buffers)
    for (auto& b : bank) {
      ASSERT_NE(b.data, nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(b.data) % 128, 0u);
      // The whole length plus 128 samples is writable (the sanitizer build checks it).
      b.data[1000 + 127] = 1.0f;
    }
  // A shorter length also makes new buffers; the larger ones are not kept for reuse.
  vc.alloc_process_buffers(64);
  EXPECT_EQ(vc.process_allocations, before + 2);
  EXPECT_EQ(vc.process_length, 64);
}

}  // namespace
}  // namespace vrlp::test
