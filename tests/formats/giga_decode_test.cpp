// Compressed GigaStudio waves: the decoders on the Part's own examples and
// on damaged data, and whole files of every block mode loaded through the
// sample loader and compared with what gigextract makes of them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/form_state.h"
#include "formats/dls_giga/giga.h"
#include "formats/format.h"
#include "formats/open_bank.h"
#include "model/bank_document.h"
#include "model/bank_model.h"
#include "model/io/endian.h"
#include "model/pipeline.h"
#include "tests/formats/giga_fixture.h"
#include "tests/support/fakes.h"

namespace {

using namespace vrlp::test;

// Reads back what a decode left in the buffer: bytes is the decoded size the decoder put in its
// in/out argument, so the vector may be longer than the part read here, but must not be shorter.
std::vector<uint16_t> words(const std::vector<uint8_t>& b, uint32_t bytes) {
  std::vector<uint16_t> v(bytes / 2);
  for (size_t i = 0; i < v.size(); ++i) v[i] = vrlp::io::get_u16le(&b[2 * i]);
  return v;
}
// The 24-bit value is moved to the top of 32 bits and shifted back as signed, which copies its
// sign bit down: FF FF FF becomes 0xFFFFFF00, then -1.
std::vector<int32_t> samples24(const std::vector<uint8_t>& b, uint32_t bytes) {
  std::vector<int32_t> v(bytes / 3);
  for (size_t i = 0; i < v.size(); ++i) v[i] = int32_t(vrlp::io::get_u24le(&b[3 * i]) << 8) >> 8;
  return v;
}

TEST(GigaDecode, PartExamples) {
  // 16-bit mono, mode 1: the running sum of the deltas is added each time.
  for (const auto& [b, expect] : {std::pair{0, std::vector<uint16_t>{1001, 1003, 1006}},
                                  std::pair{2, std::vector<uint16_t>{999, 999, 1000}}}) {
    // Mode byte, start value 0x03E8 (1000), a 16-bit step b, three deltas of 1. The sum starts at
    // -b: with b = 0 it runs 1, 2, 3 and gives 1001, 1003, 1006; with b = 2 it runs -1, 0, 1 and
    // gives 999, 999, 1000.
    std::vector<uint8_t> d{1, 0xE8, 0x03, uint8_t(b), 0, 1, 1, 1};
    uint32_t bytes = uint32_t(d.size());
    // The count goes in as the compressed size and comes back as the decoded size; the data is
    // replaced in place.
    GIGA::decode_compressed(d, bytes, 3, 1);
    EXPECT_EQ(words(d, bytes), expect) << b;
  }
  // 16-bit stereo, mode word 0: 2N samples as stored.
  std::vector<uint8_t> d{0, 0, 1, 0, 2, 0, 3, 0, 4, 0};
  uint32_t bytes = uint32_t(d.size());
  GIGA::decode_compressed(d, bytes, 2, 2);
  EXPECT_EQ(words(d, bytes), (std::vector<uint16_t>{1, 2, 3, 4}));
  // 24-bit mono, mode 5 from a zero state: deltas -1, 0 give 1 and 2.
  d = {5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0};
  bytes = uint32_t(d.size());
  // The 15 bytes are the mode, a state of four 24-bit words and one delta byte for each of the two
  // frames.
  GIGA::decode_compressed_ex(d, bytes, 2, 1, 0);
  EXPECT_EQ(samples24(d, bytes), (std::vector<int32_t>{1, 2}));
  // ... shifted left by the shift.
  d = {5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0};
  bytes = uint32_t(d.size());
  GIGA::decode_compressed_ex(d, bytes, 2, 1, 4);
  EXPECT_EQ(samples24(d, bytes), (std::vector<int32_t>{16, 32}));
  // 24-bit stereo: a last block holding 10 of 256 frames decodes 10 frames.
  d = {2, 2};
  // After the two mode bytes, mode 2 takes 3 bytes per sample, so 60 bytes hold 10 stereo frames
  // although the block length asks for 256.
  for (int i = 0; i < 60; ++i) d.push_back(uint8_t(i));
  bytes = uint32_t(d.size());
  GIGA::decode_compressed_ex(d, bytes, 256, 2, 0);
  EXPECT_EQ(bytes, 10u * 2 * 3);
}

TEST(GigaDecode, DamagedDataStaysInsideTheBuffers) {
  // A frame count from the file far beyond the data, every mode, both widths.
  for (int channels : {1, 2})
    for (uint8_t mode : {0, 1, 2, 3, 4, 5, 9}) {
      std::vector<uint8_t> d(37, 0x5A);
      d[0] = mode;
      // In stereo both bytes carry the mode: one 16-bit mode word (1 makes 0x0101) for the first
      // decoder, one mode per channel for the 24-bit one. In mono the second byte is already block
      // data.
      d[1] = channels == 2 ? mode : 0x5A;
      uint32_t bytes = uint32_t(d.size());
      GIGA::decode_compressed(d, bytes, 0xFFFFFFFF, int16_t(channels));
      EXPECT_LE(bytes, 2 * 37u + 2048);
      // The first decode replaced the buffer, so the same damaged input is built again; the shift
      // of 200 is also far wider than a sample.
      d.assign(37, 0x5A);
      d[0] = mode;
      d[1] = channels == 2 ? mode : 0x5A;
      bytes = uint32_t(d.size());
      GIGA::decode_compressed_ex(d, bytes, 0xFFFFFFFF, int16_t(channels), 200);
      EXPECT_LE(bytes, 3 * 37u * 2);
    }
  // A block length of 0 and empty data end the walk.
  std::vector<uint8_t> d(10, 1);
  // With no frames per block the walk has no length to advance by, so the call must still return,
  // and with nothing decoded.
  uint32_t bytes = 10;
  GIGA::decode_compressed(d, bytes, 0, 1);
  EXPECT_EQ(bytes, 0u);
  d.clear();
  bytes = 0;
  GIGA::decode_compressed_ex(d, bytes, 256, 2, 0);
  EXPECT_EQ(bytes, 0u);
}

// Blocks of every mode with values from a small generator.
class Blocks {
 public:
  std::vector<uint8_t> data;
  uint32_t next(uint32_t range) {
    // The product wraps at 32 bits, and the low 8 bits are dropped because they repeat soonest in
    // such a generator. From seed 7 the first draw is 13397077 before the remainder; range must
    // not be 0.
    seed_ = seed_ * 1103515245u + 12345u;
    return (seed_ >> 8) % range;
  }
  // Both ends are included: around(5) draws 0 to 10 and gives -5 to 5.
  int32_t around(int32_t spread) { return int32_t(next(uint32_t(2 * spread + 1))) - spread; }
  void u8(int v) { data.push_back(uint8_t(v)); }
  // Little-endian, negative values in two's complement: -2 is stored as FE FF. The comma fixes the
  // order of the bytes.
  void u16(int v) { u8(v & 0xFF), u8((v >> 8) & 0xFF); }
  void u24(int v) { u16(v & 0xFFFF), u8((v >> 16) & 0xFF); }

  // 16-bit: mono modes 1 and 0; stereo mode words 1, 0x100, 0x101 and 0;
  // the last block short.
  void blocks16(uint16_t channels, uint32_t n) {
    if (channels == 1) {
      for (int mode : {1, 0, 1}) {
        // Mode 1 comes first and last, and only the empty buffer marks the first, so this has to
        // be worked out before the mode byte is written and on an object not yet used. For n =
        // 2048 the blocks hold 2048, 2048 and 682 frames.
        const uint32_t frames = mode == 1 && !data.empty() ? n / 3 : n;
        u8(mode);
        if (mode == 1) {
          u16(around(20000)), u16(around(4));
          for (uint32_t j = 0; j < frames; ++j) u8(around(5));
        } else {
          for (uint32_t j = 0; j < frames; ++j) u16(around(30000));
        }
      }
      return;
    }
    // The low byte of the mode word belongs to the first channel, the high byte to the second; 1
    // means deltas, 0 plain samples. Word 0 is placed last, since that is the block cut to n / 4
    // frames.
    for (int mode : {0x0001, 0x0100, 0x0101, 0x0000}) {
      const uint32_t frames = mode == 0 ? n / 4 : n;
      u16(mode);
      if (mode == 0x0101) u16(around(20000)), u16(around(4)), u16(around(20000)), u16(around(4));
      else if (mode) u16(around(20000)), u16(around(4));
      // Channels alternate frame by frame here, unlike the 24-bit blocks, which hold one channel's
      // whole run and then the other's.
      for (uint32_t j = 0; j < frames; ++j) {
        if (mode == 0x0001) u8(around(5)), u16(around(30000));
        else if (mode == 0x0100) u16(around(30000)), u8(around(5));
        else if (mode == 0x0101) u8(around(5)), u8(around(5));
        else u16(around(30000)), u16(around(30000));
      }
    }
  }
  // 24-bit: modes 2 to 5, per channel; the last block short.
  void channel24(int mode, uint32_t frames) {
    for (uint32_t j = 0; j < frames; ++j) {
      if (mode == 2) u24(around(8000000));
      if (mode == 3) u16(around(300));
      if (mode == 5) u8(around(3));
      // Mode 4 packs two signed 12-bit values into 3 bytes, so bytes are written on even frames
      // only: 256 frames take 384 bytes, 10 take 15.
      if (mode == 4 && j % 2 == 0) u24((around(60) & 0xFFF) | ((around(60) & 0xFFF) << 12));
    }
  }
  void state24() {
    for (int i = 0; i < 4; ++i) u24(around(2000));
  }
  void blocks24(uint16_t channels, uint32_t n) {
    // Each channel goes through modes 2 to 5, and mono, which uses the first of each pair, does
    // too. The closing pair of plain blocks is the short one, 10 frames.
    const int modes[][2] = {{2, 3}, {5, 4}, {3, 2}, {4, 5}, {2, 2}};
    for (size_t b = 0; b < std::size(modes); ++b) {
      const uint32_t frames = b + 1 == std::size(modes) ? 10 : n;
      if (channels == 1) {
        u8(modes[b][0]);
        if (modes[b][0] != 2) state24();
        channel24(modes[b][0], frames);
        continue;
      }
      u8(modes[b][0]), u8(modes[b][1]);
      // Both channels' states come before either channel's data; a channel in mode 2 has none.
      for (int c = 0; c < 2; ++c)
        if (modes[b][c] != 2) state24();
      for (int c = 0; c < 2; ++c) channel24(modes[b][c], frames);
    }
  }

 private:
  uint32_t seed_ = 7;
};

// The data chunk of a WAV file.
std::vector<uint8_t> wav_data(const std::vector<uint8_t>& wav) {
  // The walk starts past the 12 bytes of RIFF header and goes on only while a whole 8-byte chunk
  // header fits. Without a data chunk the result is empty, which the caller asserts against.
  for (size_t at = 12; at + 8 <= wav.size();) {
    const uint32_t size = vrlp::io::get_u32le(&wav[at + 4]);
    if (std::memcmp(&wav[at], "data", 4) == 0)
      return std::vector<uint8_t>(wav.begin() + long(at + 8), wav.begin() + long(std::min(wav.size(), at + 8 + size)));
    // Chunks are padded to even length: a body of 5 bytes moves the walk on by 14.
    at += 8 + size + (size & 1);
  }
  return {};
}

// Every block mode, loaded by our sample loader and by gigextract.
TEST(GigaDecode, WholeWavesMatchGigextract) {
  ASSERT_TRUE(have_tool("gigextract")) << "gigextract (gigtools) is needed";
  struct Case {
    uint16_t channels, bits;
    uint32_t shift;
  };
  for (const Case& c : {Case{1, 16, 0}, Case{2, 16, 0}, Case{1, 24, 4}, Case{2, 24, 6}}) {
    const std::string what = std::to_string(c.channels) + "ch " + std::to_string(c.bits) + "-bit";
    HostFixture host;
    vrlp::BankDocument doc;
    SF2& model = doc.bank();
    TempDir dir;
    Blocks blocks;
    gig::File f = gig::simple(false);
    gig::Wave& w = f.waves[0];
    w.channels = c.channels;
    w.bits = c.bits;
    if (c.bits == 16) {
      blocks.blocks16(c.channels, 2048);
      // The block length in the "ewav" must equal the one the blocks were built with, as the
      // decoder finds each next block from it.
      w.ewav = gig::ewav(2048);
    } else {
      blocks.blocks24(c.channels, 256);
      w.ewav = gig::ewav(256, 3, c.shift, c.channels);
    }
    w.data = blocks.data;
    const std::string path = dir.file("comp.gig");
    ASSERT_TRUE(write_file(path, gig::file(f)));

    TForm1State form;
    form.FPathList = {{false, path}};
    form.FBankIndex = 0;
    model.source_format = SOURCE_GIG;
    std::string error;
    ASSERT_TRUE(open_bank(doc, form, 0, &error)) << error;
    // Shows the wave was taken as compressed; otherwise the comparison below would not be
    // exercising the decoders.
    ASSERT_EQ(model.samples[0].giga_compressed & 1, 1);
    SAMPLEBUFFERS b;
    load_sample_audio(model, form, 0, 0, b, 0);
    ASSERT_EQ(b.bits, c.bits) << what;
    const uint32_t width = c.bits / 8;
    std::vector<uint8_t> ours;
    // The loader keeps the channels apart while a WAV interleaves them, so one sample of each is
    // taken in turn; mono takes the left buffer alone.
    for (uint32_t at = 0; at < b.left_bytes; at += width) {
      ours.insert(ours.end(), b.left.begin() + at, b.left.begin() + at + width);
      if (c.channels == 2 && at < b.right_bytes) ours.insert(ours.end(), b.right.begin() + at, b.right.begin() + at + width);
    }

    int status = 0;
    const std::string out = run_tool("cd '" + dir.path() + "' && mkdir -p x && gigextract comp.gig x", &status);
    ASSERT_EQ(status, 0) << out;
    // The name comes from the wave that gig::simple calls "Sine"; renaming it there changes this
    // path.
    const std::vector<uint8_t> theirs = wav_data(read_file(dir.file("x/1_Sine.wav")));
    ASSERT_FALSE(theirs.empty()) << what << "\n" << out;
    EXPECT_EQ(ours.size(), theirs.size()) << what;
    EXPECT_TRUE(ours == theirs) << what;
  }
}

}  // namespace
