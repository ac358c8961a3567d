// AKAI MPC samples: the browser's probe of hand-built headers (types 0, 2
// and 4, loops, rates), the writer's headers, loop and rate arithmetic and
// padding, and files written then listed and loaded again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/form_state.h"
#include "formats/audio/probes.h"
#include "formats/audio/wave_bank.h"
#include "formats/mpc/mpc.h"
#include "model/bank_model.h"
#include "model/io/chunks.h"
#include "model/io/endian.h"
#include "tests/formats/renoise_support.h"

using vrlp::io::ByteWriter;
using vrlp::io::get_u16le;
using vrlp::io::get_u32le;
using vrlp::test::TempDir;

namespace {

// Runs the MPC reader and writer on files in a temporary folder. GoogleTest builds a new fixture
// for each test, so the model, form and folder start fresh. samples is built from model and must
// stay declared after it.
struct Mpc : ::testing::Test {
  vrlp::test::HostFixture host;
  SF2 model;
  TempDir dir;
  vrlp::test::RecordingReporter report;
  vrlp::test::rn::RampSamples samples{model};
  TForm1State form;

  // Saves the bytes as a file, runs the header reader on it and parses the record text it gives
  // back. The checks are EXPECT because ASSERT can't be used in a function that returns a value;
  // after a failure the test goes on with whatever w holds.
  vrlp::formats::WaveRecord probe(const std::string& name, const std::vector<uint8_t>& bytes) {
    vrlp::test::write_file(dir.file(name), bytes);
    vrlp::formats::ProbeInputs in;
    in.path = dir.file(name);
    in.name = name;
    // An arbitrary position that ProbeReadsTheThreeHeaders expects to find again in the parsed
    // record.
    in.index = 3;
    const vrlp::formats::ProbeResult r = vrlp::formats::read_mpc_sample_header(in);
    EXPECT_TRUE(r.accepted);
    EXPECT_EQ(r.node.image, 34);
    EXPECT_EQ(r.node.text, name.substr(0, name.rfind('.')));
    vrlp::formats::WaveRecord w;
    EXPECT_TRUE(vrlp::formats::parse_wave_record(r.record, 0, w));
    return w;
  }
  // One sample in model with the given audio, as the sample export hands it over.
  vrlp::formats::WriteResult write(const std::string& name, float rate, const SAMPLEBUFFERS& audio, int type,
                                   int loop_start = 0, int loop_end = 0) {
    // Replaces all entries, so no rate or loop from an earlier write in the same test carries
    // over.
    model.samples.assign(2, SAMPLEDATA{});
    model.sample_count = 1;
    SAMPLEDATA& s = model.samples[0];
    s.rate = rate;
    // The default end of 0 means no loop. loop_end is the frame after the loop's last one.
    s.loop_mode = loop_end > 0;
    s.loop_start = loop_start;
    s.loop_end = loop_end;
    form.FMpcType = type;
    vrlp::formats::WriteInputs in{model, form, "mpcsample", dir.file(name), 0, 0, 0, false, 0, 0, "", "", false,
                                  samples, report};
    // Only a pointer is handed on. Callers may pass a temporary from pcm(), which lives until the
    // full expression with the call ends.
    in.audio = &audio;
    in.replace_existing = true;  // the cases share one file name
    return vrlp::formats::write_mpc_sample(in);
  }
  // Takes 16-bit frames but states sizes in bytes, two for each frame. With no right channel
  // given, the right buffer and its size are left as they start, which makes the sample mono.
  static SAMPLEBUFFERS pcm(const std::vector<int16_t>& left, const std::vector<int16_t>& right = {}) {
    SAMPLEBUFFERS b;
    b.left = vrlp::test::pcm16(left);
    b.left_bytes = uint32_t(b.left.size());
    if (!right.empty()) {
      b.right = vrlp::test::pcm16(right);
      b.right_bytes = uint32_t(b.right.size());
    }
    b.bits = 16;
    return b;
  }
};

// Builds a header by hand, independent of the writer, followed by silence. The common part is 1 +
// 1 + 16 + 4 + 4 = 26 bytes. Type 0 adds 1 (27), type 2 adds three 32-bit fields (38), and type 4
// adds 4 bytes more (42); these are the data offsets the probe test expects.
std::vector<uint8_t> header(int type, uint32_t frames, bool stereo, uint32_t loop_last = 0, uint32_t loop_length = 0,
                            bool looped = false, uint16_t rate = 0) {
  ByteWriter w;
  w.u8(1);
  w.u8(uint8_t(type));
  w.fixed_text("TEST            ", 16, false);
  w.u8(0), w.u8(100), w.u8(0), w.u8(stereo ? 1 : 0);
  w.zeros(4);
  if (type == 0) {
    w.u8(0);  // a 27-byte header
  } else {
    // The field at offset 26 differs by type: the loop's last frame in type 4, the frame count a
    // first time in type 2.
    w.u32le(type == 4 ? loop_last : frames);
    w.u32le(frames);
    w.u32le(loop_length);
    if (type == 4) {
      w.u8(looped ? 1 : 0);
      w.u8(1);
      w.u16le(rate);
    }
  }
  w.zeros(size_t(frames) * 2 * (stereo ? 2 : 1));
  return w.bytes();
}

}  // namespace

TEST_F(Mpc, ProbeReadsTheThreeHeaders) {
  vrlp::formats::WaveRecord r = probe("zero.snd", header(0, 100, false));
  EXPECT_EQ(r.kind, vrlp::formats::MPC_TYPE_0);
  EXPECT_EQ(r.data_offset, 27u);
  EXPECT_EQ(r.data_size, 200u);
  EXPECT_EQ(r.index, 3);
  EXPECT_EQ(r.root, 60);

  r = probe("two.snd", header(2, 100, true));
  EXPECT_EQ(r.kind, vrlp::formats::MPC_TYPE_2);
  EXPECT_EQ(r.data_offset, 38u);
  EXPECT_EQ(r.channels, 2);
  EXPECT_EQ(r.align, 4);
  EXPECT_EQ(r.rate, 44100u);

  // Loop end 9,999 with length 1,000: frames 8,999 up to 10,000; a rate of 0 is 44100.
  r = probe("four.snd", header(4, 12000, false, 9999, 1000, true, 0));
  EXPECT_EQ(r.kind, vrlp::formats::MPC_TYPE_4);
  EXPECT_EQ(r.data_offset, 42u);
  EXPECT_EQ(r.loop, 1);
  EXPECT_EQ(r.loop_start, 8999u);
  EXPECT_EQ(r.loop_end, 10000u);
  EXPECT_EQ(r.rate, 44100u);
  r = probe("rate.snd", header(4, 10, false, 0, 0, false, 32000));
  EXPECT_EQ(r.rate, 32000u);
  EXPECT_EQ(r.loop, 0);
  // A length past the loop's end and a file shorter than its header stay in range.
  r = probe("odd.snd", header(4, 10, false, 5, 50, true, 8000));
  // 5 - 50 would fall below zero, so the start is held at the first frame.
  EXPECT_EQ(r.loop_start, 0u);
  // Three bytes end inside the name. probe() still expects the file to be accepted, only with no
  // audio.
  r = probe("short.snd", {1, 4, 'x'});
  EXPECT_EQ(r.data_size, 0u);
}

// The header holds the loop's last frame and the distance to it from the start: 100 to 200 gives
// 199 and 99, and the one-frame loop 50 to 51 gives 50 and 0. Rates above 48000 are written as
// 48000 with loop points and frame count unchanged, and 22050.4 becomes 22050.
TEST_F(Mpc, WriterHeadersLoopsAndRates) {
  struct Case {
    int type;
    float rate;
    int loop_start, loop_end;
    uint16_t rate_field;
    uint32_t last, length;
  } cases[] = {
      {4, 96000, 100, 200, 48000, 199, 99},
      {4, 192000, 0, 0, 48000, 0, 0},
      {4, 44100, 0, 0, 44100, 0, 0},
      {4, 22050.4f, 50, 51, 22050, 50, 0},
  };
  const SAMPLEBUFFERS mono = pcm(vrlp::test::rn::ramp(300, 1));
  for (const Case& c : cases) {
    ASSERT_TRUE(write("s.snd", c.rate, mono, c.type, c.loop_start, c.loop_end).ok);
    const auto f = vrlp::test::read_file(dir.file("s.snd"));
    ASSERT_EQ(f.size(), 42u + 600);
    EXPECT_EQ(f[0], 1);
    EXPECT_EQ(f[1], 4);
    // The name is the file's without its extension, filled with spaces to 16 characters.
    EXPECT_EQ(std::string(f.begin() + 2, f.begin() + 18), "s               ");
    EXPECT_EQ(f[19], 100);
    EXPECT_EQ(f[20], 136);
    EXPECT_EQ(get_u16le(&f[40]), c.rate_field) << c.rate;
    EXPECT_EQ(get_u32le(&f[26]), c.last) << c.rate;
    EXPECT_EQ(get_u32le(&f[30]), 300u);
    EXPECT_EQ(get_u32le(&f[34]), c.length) << c.rate;
    EXPECT_EQ(f[38], c.loop_end > 0 ? 1 : 0);
  }
  // Type 2: 38 bytes, the frame count twice; a shorter right channel is padded.
  ASSERT_TRUE(write("st.snd", 44100, pcm(vrlp::test::rn::ramp(50, 1), vrlp::test::rn::ramp(30, 1, 5)), 2).ok);
  const auto f = vrlp::test::read_file(dir.file("st.snd"));
  ASSERT_EQ(f.size(), 38u + 200);
  EXPECT_EQ(f[1], 2);
  EXPECT_EQ(f[20], 0);
  EXPECT_EQ(f[21], 1);
  EXPECT_EQ(get_u32le(&f[26]), 50u);
  EXPECT_EQ(get_u32le(&f[30]), 50u);
  // The channels lie one after the other, not interleaved: 50 left frames take 100 bytes behind
  // the 38-byte header, so right frame 29 is 58 bytes further on and holds 208.
  EXPECT_EQ(vrlp::io::get_i16le(&f[38 + 100 + 58]), 5 + 29 * 7);  // last right frame
  EXPECT_EQ(vrlp::io::get_i16le(&f[38 + 100 + 60]), 0);           // padding
}

// Type 2 has no rate field and plays at 44,100 Hz: a sample at another rate
// is resampled, so a 441 Hz tone stays 441 Hz (and as long) in both channels.
TEST_F(Mpc, Type2SamplesAtOtherRatesAreResampledTo44100) {
  constexpr double kPi = 3.14159265358979323846;
  for (const double rate : {22050.0, 32000.0}) {
    SCOPED_TRACE(rate);
    const int frames = int(rate / 10);  // 0.1 s
    std::vector<int16_t> tone(size_t(frames), 0), quiet(size_t(frames), 0);
    for (int i = 0; i < frames; ++i) {
      tone[size_t(i)] = int16_t(std::lround(12000 * std::sin(2 * kPi * 441 * i / rate)));
      // Half as loud as the left, so swapped or mixed channels would show in the level check
      // below.
      quiet[size_t(i)] = int16_t(tone[size_t(i)] / 2);
    }
    ASSERT_TRUE(write("r.snd", float(rate), pcm(tone, quiet), 2).ok);
    const auto f = vrlp::test::read_file(dir.file("r.snd"));
    // The same sample converted again gives the same audio (the header holds the name).
    ASSERT_TRUE(write("again.snd", float(rate), pcm(tone, quiet), 2).ok);
    const auto again = vrlp::test::read_file(dir.file("again.snd"));
    ASSERT_EQ(again.size(), f.size());
    EXPECT_TRUE(std::equal(f.begin() + 38, f.end(), again.begin() + 38));
    // 0.1 s at 44,100 Hz, whichever rate came in: 2205 frames at 22,050 Hz and 3200 at 32,000 Hz
    // both become 4410.
    ASSERT_EQ(get_u32le(&f[26]), 4410u);
    ASSERT_EQ(f.size(), 38u + 4410 * 4);
    for (int ch = 0; ch < 2; ++ch) {
      // Running sums for comparing the wanted tone (a) with the one read (b): ab is their product,
      // aa and bb their energies.
      double ab = 0, aa = 0, bb = 0;
      // The ends, where the filter rings in and out, are left aside.
      for (int i = 100; i < 4310; ++i) {
        const double want = (ch ? 6000 : 12000) * std::sin(2 * kPi * 441 * i / 44100.0);
        // One channel is 4410 frames of 2 bytes, so the right one starts 8820 bytes after the
        // left.
        const double got = vrlp::io::get_i16le(&f[38 + size_t(ch) * 8820 + size_t(i) * 2]);
        ab += want * got, aa += want * want, bb += got * got;
      }
      // The normalised correlation is near 1 only if pitch and phase match, whatever the level;
      // the ratio after it checks the level to within 1%. Silence would give 0/0, which is not a
      // number and fails here.
      EXPECT_GT(ab / std::sqrt(aa * bb), 0.999) << "channel " << ch;
      EXPECT_NEAR(std::sqrt(bb / aa), 1.0, 0.01) << "channel " << ch;
    }
  }
}

// The loop survives the round trip: 10 to 70 is stored as last frame 69 and length 59, and read
// back as 69 - 59 = 10 and 69 + 1 = 70.
TEST_F(Mpc, WrittenFilesAreListedAndLoadAgain) {
  const std::vector<int16_t> l = vrlp::test::rn::ramp(80, 1), r = vrlp::test::rn::ramp(80, 1, 11);
  ASSERT_TRUE(write("back.snd", 32000, pcm(l, r), 4, 10, 70).ok);
  const vrlp::formats::WaveRecord rec = probe("back.snd", vrlp::test::read_file(dir.file("back.snd")));
  EXPECT_EQ(rec.rate, 32000u);
  EXPECT_EQ(rec.loop_start, 10u);
  EXPECT_EQ(rec.loop_end, 70u);
  EXPECT_EQ(rec.channels, 2);
  // The loose-audio loader reads the record's data back as two channels.
  model.samples.assign(2, SAMPLEDATA{});
  model.sample_count = 1;
  SAMPLEDATA& s = model.samples[0];
  s.file_kind = int16_t(rec.kind);
  s.encoding = 1;
  s.channels = 2;
  s.interleaved = 1;
  s.bits = 16;
  s.data_offset = int32_t(rec.data_offset);
  s.data_bytes = int32_t(rec.data_size);
  SAMPLEBUFFERS b;
  SampleRequest req{model, 0, 0, b, 16, dir.file("back.snd"), form, {}};
  load_audio_file(req);
  // Only the first left_bytes of the buffer are compared, since that count, not the buffer's size,
  // says how much audio was loaded.
  EXPECT_EQ(vrlp::test::words16(std::vector<uint8_t>(b.left.begin(), b.left.begin() + b.left_bytes)), l);
  EXPECT_EQ(vrlp::test::words16(std::vector<uint8_t>(b.right.begin(), b.right.begin() + b.right_bytes)), r);
}

// The folder "missing" is never made, so creating the file fails; the writer must return the
// failure with its message.
TEST_F(Mpc, FilesThatCannotBeCreatedAreReported) {
  const vrlp::formats::WriteResult r = write("missing/x.snd", 44100, pcm(vrlp::test::rn::ramp(10, 1)), 2);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("Can't write to file"), std::string::npos) << r.error;
}
