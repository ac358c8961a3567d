// The offline process buffers and the conversion of float takes to 16 and
// 24 bits.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "model/window_state.h"
#include "plugins/vst_converter.h"
#include "tests/plugins/engine_fixture.h"
#include "tests/support/fakes.h"

namespace vrlp::test {
namespace {

uint32_t le(const std::vector<uint8_t>& d, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= uint32_t(d[at + size_t(i)]) << (8 * i);
  return v;
}

// A take as the run writes it: a 44-byte float WAV header, then the samples.
void write_float_take(const std::string& path, uint16_t channels, uint32_t rate, const std::vector<float>& samples) {
  std::vector<uint8_t> d(44 + samples.size() * 4);
  auto put = [&](size_t at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) d[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  std::memcpy(d.data(), "RIFF", 4);
  put(4, uint32_t(d.size() - 8), 4);
  std::memcpy(d.data() + 8, "WAVEfmt ", 8);
  put(16, 16, 4);
  put(20, 3, 2);
  put(22, channels, 2);
  put(24, rate, 4);
  put(28, rate * channels * 4, 4);
  put(32, channels * 4u, 2);
  put(34, 32, 2);
  std::memcpy(d.data() + 36, "data", 4);
  put(40, uint32_t(samples.size() * 4), 4);
  std::memcpy(d.data() + 44, samples.data(), samples.size() * 4);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(d.data()), std::streamsize(d.size()));
}

std::vector<uint8_t> read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class TakeFilesTest : public ::testing::Test {
 protected:
  TempDir dir;
  VSTCONVERTER& vc = vst_converter();
  FormOptions form;  // dither off
  void SetUp() override { reset_converter(vc); }
  void TearDown() override {
    reset_converter(vc);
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
  ASSERT_EQ(d.size(), 4044u);
  EXPECT_EQ(le(d, 4, 4), 4036u);
  EXPECT_EQ(le(d, 20, 2), 1u);
  EXPECT_EQ(le(d, 22, 2), 2u);
  EXPECT_EQ(le(d, 28, 4), 4u * 48000u);
  EXPECT_EQ(le(d, 32, 2), 4u);
  EXPECT_EQ(le(d, 34, 2), 16u);
  EXPECT_EQ(le(d, 40, 4), 4000u);
  EXPECT_EQ(le(d, 44, 2), 8192u);  // 0.25 x 32768
  EXPECT_EQ(vc.regions[0].layers[0].sample.bits, 16);
}

TEST_F(TakeFilesTest, SamplesAreTruncatedAndClamped) {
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
  std::ofstream(shortfile, std::ios::binary) << "RIFF";
  auto& r = vc.regions[0];
  r.layers[1].sample.path = dir.file("missing.wav");
  r.layers[2].sample.path = shortfile;
  r.layers[0].sample.path = dir.file("missing2.wav");
  r.layers[1].sample.bits = r.layers[2].sample.bits = 32;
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

TEST_F(TakeFilesTest, ProcessBuffersAreAlignedAndMadeOncePerLength) {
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
  vc.alloc_process_buffers(64);
  EXPECT_EQ(vc.process_allocations, before + 2);
  EXPECT_EQ(vc.process_length, 64);
}

}  // namespace
}  // namespace vrlp::test
