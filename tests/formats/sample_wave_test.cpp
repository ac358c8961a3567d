// The WAV files instrument writers put beside their programs, written
// straight to the disk: the same bytes as the file laid out in memory,
// whether the audio is interleaved block by block or copied file to file.
#include <gtest/gtest.h>

#include <filesystem>

#include "formats/audio/sample_wave.h"
#include "model/io/byte_source.h"
#include "model/io/endian.h"
#include "tests/support/fakes.h"

namespace vrlp::test {
namespace {

using namespace vrlp::formats;

SAMPLEBUFFERS buffers(int32_t bits, size_t left_bytes, size_t right_bytes) {
  SAMPLEBUFFERS b;
  b.bits = bits;
  for (size_t i = 0; i < left_bytes; ++i) b.left.push_back(uint8_t(i * 13 + 5));
  for (size_t i = 0; i < right_bytes; ++i) b.right.push_back(uint8_t(i * 7 + 200));
  b.left_bytes = uint32_t(left_bytes);
  b.right_bytes = uint32_t(right_bytes);
  return b;
}

TEST(SampleWaveFile, StreamedAsLaidOutInMemory) {
  TempDir dir;
  std::vector<AUDIO::WINFO> chunks(4);
  chunks[0].id = "LIST";
  chunks[0].body = {'I', 'N', 'F', 'O', 1};  // odd: padded
  chunks[1].id = "data";
  chunks[2].id = "cue ";
  chunks[3].id = "fmt ";
  SampleWave looped;
  looped.rate = 22050;
  looped.root_key = 64;
  looped.looped = true;
  looped.loop_start = 3;
  looped.loop_end = 9;
  // Stereo across the one-megabyte block, channels of unequal lengths; mono
  // of an odd length; a rate that cannot be played.
  const struct {
    const char* name;
    SAMPLEBUFFERS b;
    int channels;
    std::vector<AUDIO::WINFO> chunks;
  } cases[] = {
      {"stereo24", buffers(24, 3 * 300001, 3 * 299000), 2, chunks},
      {"stereo16", buffers(16, 10, 16), 2, {}},
      {"mono8", buffers(8, 7, 0), 1, chunks},
      {"slow", buffers(16, 40, 0), 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SampleWave wave = looped;
    wave.channels = c.channels;
    if (std::string(c.name) == "slow") wave.rate = 50, wave.looped = false;
    const std::vector<uint8_t> want =
        sample_wave_file(wave, c.b.bits, interleave_buffers(c.b, c.channels == 2), c.chunks);
    const std::string path = dir.file(std::string(c.name) + ".wav");
    int error = -1;
    ASSERT_TRUE(write_sample_wave(path, wave, &c.b, nullptr, c.chunks, &error));
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(read_file(path) == want);
    EXPECT_FALSE(write_sample_wave(path, wave, &c.b, nullptr, c.chunks, &error)) << "a taken name stays";
    EXPECT_EQ(error, EEXIST);
  }
}

TEST(SampleWaveFile, WordsCopiedFromTheBankFile) {
  TempDir dir;
  const SAMPLEBUFFERS b = buffers(16, 2000, 0);
  std::vector<uint8_t> bank(100, 0xAA);
  bank.insert(bank.end(), b.left.begin(), b.left.end());
  bank.resize(bank.size() + 50, 0xBB);
  ASSERT_TRUE(write_file(dir.file("bank.sf2"), bank));
  SampleSource::Words words;
  words.file = io::open_shared(dir.file("bank.sf2"));
  ASSERT_TRUE(words.file);
  words.offset = 100;
  words.bytes = 2000;
  SampleWave wave;
  wave.rate = 44100;
  int error = -1;
  bool copy_failed = true;
  ASSERT_TRUE(write_sample_wave(dir.file("copied.wav"), wave, nullptr, &words, {}, &error, &copy_failed));
  EXPECT_FALSE(copy_failed);
  EXPECT_TRUE(read_file(dir.file("copied.wav")) == sample_wave_file(wave, 16, b.left, {}));

  // Words the file does not hold: no file, and the caller hears why.
  words.offset = bank.size() - 1000;
  EXPECT_FALSE(write_sample_wave(dir.file("short.wav"), wave, nullptr, &words, {}, &error, &copy_failed));
  EXPECT_TRUE(copy_failed);
  EXPECT_FALSE(std::filesystem::exists(dir.file("short.wav")));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2) << "no temporary file left";
}

// A sample that does not loop keeps its unity note and correction in a
// sampler chunk of no loop record: 36 bytes, loop count 0, as sndfile-info
// reads it without a word about its size.
TEST(SampleWaveFile, AnUnloopedSampleHasASamplerChunkWithoutALoopRecord) {
  TempDir dir;
  const struct {
    const char* name;
    SAMPLEBUFFERS b;
    int channels;
  } cases[] = {{"mono16", buffers(16, 2000, 0), 1}, {"stereo24", buffers(24, 3000, 3000), 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SampleWave wave;
    wave.channels = c.channels;
    wave.rate = 44100;
    wave.root_key = 67;
    wave.fine_tune = -25;  // the recording lies 25 cents above 67
    const std::string path = dir.file(std::string(c.name) + ".wav");
    int error = -1;
    ASSERT_TRUE(write_sample_wave(path, wave, &c.b, nullptr, {}, &error));
    const std::vector<uint8_t> f = read_file(path);
    size_t at = 12, smpl = 0;
    while (at + 8 <= f.size() && !smpl) {
      if (std::string(f.begin() + long(at), f.begin() + long(at) + 4) == "smpl") smpl = at;
      at += 8 + io::get_u32le(&f[at + 4]) + (io::get_u32le(&f[at + 4]) & 1);
    }
    ASSERT_NE(smpl, 0u);
    ASSERT_LE(smpl + 8 + 36, f.size());
    EXPECT_EQ(io::get_u32le(&f[smpl + 4]), 36u);
    EXPECT_EQ(io::get_u32le(&f[smpl + 8 + 12]), 67u);  // unity note
    EXPECT_EQ(io::get_u32le(&f[smpl + 8 + 28]), 0u);   // loops
    EXPECT_EQ(io::get_u32le(&f[smpl + 8 + 32]), 0u);   // sampler data after them

    ASSERT_TRUE(tool_installed("sndfile-info"));
    int status = -1;
    const std::string info = run_tool("sndfile-info '" + path + "'", &status);
    ASSERT_EQ(status, 0) << info;
    EXPECT_NE(info.find("smpl : 36"), std::string::npos) << info;
    EXPECT_NE(info.find("Loop Count   : 0"), std::string::npos) << info;
    EXPECT_EQ(info.find("should have been"), std::string::npos) << info;
  }
}

}  // namespace
}  // namespace vrlp::test
