// FLAC files as the flac program makes them: depths between whole bytes,
// streams written to a pipe (no length in STREAMINFO), and metadata (padding,
// a picture) reaching past the head the probe reads. What metaflac says of
// each file is what the probe, the decoder and the loaded sample must say,
// and the audio is the source's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "app/form_state.h"
#include "formats/audio/flac_codec.h"
#include "formats/audio/probes.h"
#include "formats/audio/wave_bank.h"
#include "model/bank_model.h"
#include "model/io/endian.h"
#include "model/pipeline.h"
#include "tests/support/audio_test_support.h"
#include "tests/support/fakes.h"

namespace {

// One source file's values, frame by frame, each channel in turn: full scale
// both ways first, then two tones.
std::vector<int32_t> fp_source(int bits, int channels, uint32_t frames) {
  const int32_t top = int32_t((int64_t(1) << (bits - 1)) - 1);
  std::vector<int32_t> v;
  for (uint32_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      v.push_back(i == 0 ? -top - 1 : i == 1 ? top : int32_t(std::lround(std::sin(i * 0.05 * (c + 1)) * top * 0.9)));
  return v;
}

// The values in whole bytes, left-justified, in the given byte order.
std::vector<uint8_t> fp_bytes(const std::vector<int32_t>& v, int bits, bool big_endian) {
  const int width = (bits + 7) / 8;
  std::vector<uint8_t> out;
  for (int32_t x : v) {
    const uint32_t u = uint32_t(x) << (8 * width - bits);
    for (int b = 0; b < width; ++b) out.push_back(uint8_t(u >> (8 * (big_endian ? width - 1 - b : b))));
  }
  return out;
}

// An AIFF file of any depth (flac reads its sample size as the stream's depth).
std::vector<uint8_t> fp_aiff(const std::vector<int32_t>& v, int bits, int channels, uint32_t rate) {
  vrlp::io::ByteWriter comm;
  comm.u16be(uint16_t(channels));
  comm.u32be(uint32_t(v.size() / size_t(channels)));
  comm.u16be(uint16_t(bits));
  int e = 0;
  while ((uint64_t(rate) >> (e + 1)) != 0) ++e;  // the 80-bit rate: exponent and mantissa
  comm.u16be(uint16_t(16383 + e));
  comm.u32be(uint32_t((uint64_t(rate) << (63 - e)) >> 32));
  comm.u32be(uint32_t(uint64_t(rate) << (63 - e)));
  const std::vector<uint8_t> data = fp_bytes(v, bits, true);
  vrlp::io::ByteWriter w;
  w.id("FORM");
  w.u32be(uint32_t(4 + 8 + comm.size() + 8 + 8 + data.size()));
  w.id("AIFF");
  w.id("COMM");
  w.u32be(uint32_t(comm.size()));
  w.raw(comm.bytes().data(), comm.size());
  w.id("SSND");
  w.u32be(uint32_t(8 + data.size()));
  w.u32be(0);
  w.u32be(0);
  w.raw(data.data(), data.size());
  return w.bytes();
}

// What metaflac says of a file, and the frames flac decodes from it.
struct FpPeer {
  uint32_t rate = 0, channels = 0, bits = 0, total = 0, frames = 0;
};
FpPeer fp_peer(const std::string& path) {
  FpPeer p;
  int status = 0;
  std::istringstream in(vrlp::test::run_tool(
      "metaflac --show-sample-rate --show-channels --show-bps --show-total-samples '" + path + "'", &status));
  EXPECT_EQ(status, 0) << path;
  in >> p.rate >> p.channels >> p.bits >> p.total;
  p.frames = p.total;
  if (p.total == 0 && p.bits % 8 == 0 && p.channels > 0) {
    // No length in the header: the frames are what flac decodes.
    const std::string n = vrlp::test::run_command("flac -d -s -c --force-raw-format --endian=little --sign=signed '" +
                                                  path + "' | wc -c");
    p.frames = uint32_t(std::stoul(n) / (p.channels * p.bits / 8));
  }
  return p;
}

struct FpCase {
  const char* name;
  int bits, channels;
  uint32_t rate, frames;
  const char* made;  // "aiff": flac of an AIFF; "pipe": raw data through a pipe; "padded", "picture": of a WAV
};

// Makes one case's file with flac and checks it against metaflac's word.
void fp_check(const FpCase& c, const vrlp::test::TempDir& dir) {
  vrlp::test::HostFixture host;
  const std::vector<int32_t> v = fp_source(c.bits, c.channels, c.frames);
  const std::string src = dir.file(c.name), path = dir.file(std::string(c.name) + ".flac");
  const std::string made = c.made;
  std::string command;
  if (made == "aiff") {
    ASSERT_TRUE(vrlp::test::write_file(src + ".aif", fp_aiff(v, c.bits, c.channels, c.rate)));
    command = "flac -s -f -o '" + path + "' '" + src + ".aif'";
  } else if (made == "pipe") {
    ASSERT_TRUE(vrlp::test::write_file(src + ".raw", fp_bytes(v, c.bits, false)));
    // (flac's warning that it cannot go back to the header stays out of the file.)
    command = "{ cat '" + src + ".raw' | flac -s --force-raw-format --endian=little --sign=signed --channels=" +
              std::to_string(c.channels) + " --bps=" + std::to_string(c.bits) +
              " --sample-rate=" + std::to_string(c.rate) + " -c - > '" + path + "'; }";
  } else {
    ASSERT_TRUE(vrlp::test::write_file(
        src + ".wav", vrlp::test::riff_wave({{"fmt ", vrlp::test::fmt_body(1, uint16_t(c.channels), c.rate,
                                                                           uint16_t(c.bits))},
                                             {"data", fp_bytes(v, c.bits, false)}})));
    // flac's own padding (8 KB), or a picture of 10,000 bytes.
    command = "flac -s -f " +
              std::string(made == "picture" ? "--no-padding --picture='3|image/png|cover|16x16x24|" +
                                                  dir.file("cover.png") + "' "
                                            : "") +
              "-o '" + path + "' '" + src + ".wav'";
  }
  int status = 0;
  const std::string said = vrlp::test::run_tool(command, &status);
  ASSERT_EQ(status, 0) << command << "\n" << said;
  const std::string tested = vrlp::test::run_tool("flac -t -s '" + path + "'", &status);
  ASSERT_EQ(status, 0) << tested;
  const FpPeer peer = fp_peer(path);
  ASSERT_EQ(peer.bits, uint32_t(c.bits));
  ASSERT_EQ(peer.frames, c.frames);
  EXPECT_EQ(peer.total == 0, made == "pipe");
  if (made == "padded" || made == "picture") {
    ASSERT_GT(vrlp::test::read_file(path).size(), 8192u + 44);
  }

  // Stored at the next whole byte, left-justified: 12 bits as 16, 20 as 24.
  const uint32_t stored = (peer.bits + 7) / 8 * 8, align = peer.channels * stored / 8;
  FLAC flac;
  ASSERT_TRUE(flac.decode(path.c_str(), nullptr, 0, vrlp::host_reporter()));
  EXPECT_EQ(flac.rate(), peer.rate);
  EXPECT_EQ(flac.channels(), peer.channels);
  EXPECT_EQ(flac.bits(), stored);
  EXPECT_EQ(flac.block_align(), align);
  EXPECT_EQ(flac.data_size(), peer.frames * align);
  const std::vector<uint8_t> want = fp_bytes(v, c.bits, false);
  EXPECT_TRUE(flac.decoded.size() >= want.size() && std::equal(want.begin(), want.end(), flac.decoded.begin()))
      << "decoded data differs";

  // The browser's probe reads the file's first 8192 bytes.
  TForm1State form;
  vrlp::formats::ProbeInputs in;
  in.path = path;
  in.name = std::string(c.name) + ".flac";
  const vrlp::formats::ProbeResult probed = vrlp::formats::ProbeFlac(in);
  ASSERT_TRUE(probed.accepted);
  vrlp::formats::WaveRecord r;
  ASSERT_TRUE(vrlp::formats::parse_wave_record(probed.record, 0, r));
  EXPECT_EQ(r.rate, peer.rate);
  EXPECT_EQ(r.channels, peer.channels);
  EXPECT_EQ(r.bits, stored);
  EXPECT_EQ(r.align, align);

  // Listed and loaded as a sample of the loose-audio bank, at its own depth.
  SF2 bank;
  bank.source_format = SOURCE_WAVE;
  form.FWaveRecords = probed.record;
  form.FPathList.push_back({true, path});
  std::vector<WaveListNode> nodes{probed.node};
  build_wave_bank(bank, form, nodes);
  SAMPLEBUFFERS b;
  build_sample_buffers(bank, form, 0, 2, 1, b, 0);
  ASSERT_EQ(uint32_t(b.bits), stored);
  const std::vector<uint8_t> all = fp_bytes(v, c.bits, false);
  const uint32_t width = stored / 8;
  for (uint32_t ch = 0; ch < peer.channels; ++ch) {
    SCOPED_TRACE(ch);
    std::vector<uint8_t> expect;
    for (uint32_t f = 0; f < peer.frames; ++f) {
      const auto at = all.begin() + std::ptrdiff_t((size_t(f) * peer.channels + ch) * width);
      expect.insert(expect.end(), at, at + width);
    }
    const std::vector<uint8_t>& got = ch == 0 ? b.left : b.right;
    ASSERT_EQ(ch == 0 ? b.left_bytes : b.right_bytes, expect.size());
    EXPECT_TRUE(std::equal(expect.begin(), expect.end(), got.begin())) << "loaded audio differs";
  }
  EXPECT_TRUE(host.message_box.shown.empty());
}

}  // namespace

TEST(FlacFromThePeer, DepthsPipesAndMetadataPastTheHead) {
  ASSERT_TRUE(vrlp::test::tool_installed("flac"));
  ASSERT_TRUE(vrlp::test::tool_installed("metaflac"));
  const FpCase cases[] = {
      {"b20", 20, 1, 32000, 500, "aiff"},     {"b12", 12, 2, 22050, 500, "aiff"},
      {"pipe", 24, 2, 48000, 1200, "pipe"},   {"padded", 24, 2, 48000, 2400, "padded"},
      {"picture", 24, 2, 48000, 2400, "picture"},
      // Mono of an odd number of frames: loaded with no frame added.
      {"odd20", 20, 1, 44100, 921, "aiff"},   {"odd24", 24, 1, 44100, 921, "padded"},
  };
  vrlp::test::TempDir dir;
  ASSERT_TRUE(vrlp::test::write_file(dir.file("cover.png"), std::vector<uint8_t>(10000, 0x5A)));
  for (const FpCase& c : cases) {
    SCOPED_TRACE(c.name);
    fp_check(c, dir);
  }
}
