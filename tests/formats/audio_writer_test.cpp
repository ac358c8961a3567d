// The sample-file writer: WAV keeping the source's chunks, AIFF, AIFF-C and
// FLAC, each read back by an independent program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>

#include "app/form_state.h"
#include "formats/audio/audio_writer.h"
#include "formats/audio/flac_codec.h"
#include "formats/audio/sample_wave.h"
#include "model/bank_model.h"
#include "model/dither.h"
#include "model/io/byte_sink.h"
#include "model/io/byte_source.h"
#include "model/io/chunks.h"
#include "model/io/endian.h"
#include "model/io/wave_chunks.h"
#include "tests/support/audio_test_support.h"
#include "tests/support/fakes.h"

using namespace vrlp::io;
using namespace vrlp::test;

namespace {

class AudioWriterTest : public ::testing::Test {
 protected:
  HostFixture host;
  SF2 model;
  SAMPLEBUFFERS writer_buffers;  // what a writer is handed
  TempDir dir;
  TForm1State form;
  AUDIO audio;
  FLAC flac;

  void SetUp() override {
    model.allocate(1, 1, 0, 0);
    model.sample_count = 1;
    SAMPLEDATA& s = model.samples[0];
    s.rate = 22050;
    s.root_key = 60;
    s.stereo_role = SAMPLE_MONO;
  }
  void set_buffers(int bits, const std::vector<uint8_t>& left, const std::vector<uint8_t>& right = {}) {
    SAMPLEBUFFERS& b = writer_buffers;
    b.clear();
    b.bits = bits;
    b.left = left;
    b.left_bytes = uint32_t(left.size());
    b.left.resize(left.size() + 256);
    if (!right.empty()) {
      b.right = right;
      b.right_bytes = uint32_t(right.size());
      b.right.resize(right.size() + 256);
    }
  }
  static std::vector<std::string> chunk_ids(const std::string& path) {
    std::vector<std::string> ids;
    auto src = FileSource::open(path);
    if (!src) return ids;
    ChunkWalker w(*src, 12, src->size());
    Chunk c;
    while (w.next(c)) ids.push_back(c.id_text());
    return ids;
  }
  static std::vector<int16_t> tone(int n, int channels, int amplitude = 12000) {
    std::vector<int16_t> v;
    for (int i = 0; i < n; ++i)
      for (int c = 0; c < channels; ++c) v.push_back(int16_t(std::lround(std::sin(i * 0.05 + c) * amplitude)));
    return v;
  }
  static std::vector<uint8_t> channel(const std::vector<int16_t>& inter, int channels, int c) {
    std::vector<int16_t> one;
    for (size_t i = size_t(c); i < inter.size(); i += size_t(channels)) one.push_back(inter[i]);
    return pcm16(one);
  }
};

}  // namespace

// The "smpl" pitch fraction says how far above its unity note the recording
// lies; the fine tune is the correction that brings it to the root key, so a
// recording tuned +43 cents to root 79 lies at 78 and 57 cents.
TEST(SmplPitch, TheRecordingLiesBelowTheRootKeyByTheFineTune) {
  struct Case {
    double tune;
    uint32_t unity;
    double cents;
  } cases[] = {{0, 60, 0},     {30, 59, 70},    {-20, 60, 20},  {43, 59, 57}, {-50, 60, 50},
               {50, 59, 50},   {130, 58, 70},   {-120, 61, 20}, {250, 57, 50}, {0.4, 59, 99.6}};
  for (const Case& c : cases) {
    uint32_t unity, fraction;
    smpl_pitch(60, c.tune, unity, fraction);
    EXPECT_EQ(unity, c.unity) << c.tune;
    EXPECT_EQ(fraction, uint32_t(std::llround(c.cents * 42949672.0))) << c.tune;
    // Read back: the same pitch, the correction within half a semitone.
    const SmplTuning t = smpl_tuning(int(unity), fraction);
    EXPECT_NEAR(t.root_key * 100.0 - t.fine_tune, 6000.0 - c.tune, 0.01) << c.tune;
    EXPECT_TRUE(t.fine_tune > -50 && t.fine_tune <= 50) << c.tune;
  }
  // Fractions as other programs write them (2^32 to the semitone).
  struct Read {
    int unity;
    uint32_t fraction;
    int root;
    double tune;
  } reads[] = {{78, 2448131359u, 79, 43},  // polyphone's FluteG6: 57 cents above 78
               {60, 0x80000000u, 61, 50},  // half a semitone above 60
               {60, 858993459u, 60, -20},  // 20 cents above 60
               {127, 2576980378u, 127, -60},
               {60, 0, 60, 0}};
  for (const Read& r : reads) {
    const SmplTuning t = smpl_tuning(r.unity, r.fraction);
    EXPECT_EQ(t.root_key, r.root) << r.fraction;
    EXPECT_NEAR(t.fine_tune, r.tune, 0.005) << r.fraction;
  }
}

// A WAV and an AIFF file of one sample state one pitch: the recording lies
// at the root key less the fine tune, whole semitones of it too. The AIFF
// detune stays within -50..50 (the base note takes the rest), where
// sndfile-info reads it.
TEST_F(AudioWriterTest, WavAndAiffOfOneSampleStateOnePitch) {
  ASSERT_TRUE(tool_installed("sndfile-info"));
  set_buffers(16, std::vector<uint8_t>(200, 0));
  for (double tune : {-120.0, -99.0, -51.0, -50.0, -20.0, 0.0, 43.0, 50.0, 51.0, 99.0, 130.0}) {
    SCOPED_TRACE(tune);
    model.samples[0].fine_tune = float(tune);
    const std::string wav = dir.file("p.wav"), aif = dir.file("p.aif");
    std::remove(wav.c_str());
    std::remove(aif.c_str());
    ASSERT_TRUE(audio.write_wave(model, writer_buffers, form, wav, 0));
    ASSERT_TRUE(audio.write_aiff(model, writer_buffers, aif, 0));
    auto w = FileSource::open(wav), a = FileSource::open(aif);
    Chunk c;
    ASSERT_TRUE(find_chunk(*w, 12, w->size(), Endian::Little, fourcc("smpl"), c));
    uint32_t unity = 0, fraction = 0;
    w->u32le(c.body + 12, unity);
    w->u32le(c.body + 16, fraction);
    EXPECT_NEAR(unity * 100.0 + fraction * 100.0 / 4294967296.0, 6000 - tune, 0.01);
    ASSERT_TRUE(find_chunk(*a, 12, a->size(), Endian::Big, fourcc("INST"), c));
    uint8_t inst[2] = {};
    ASSERT_TRUE(a->read_exact(c.body, inst, 2));
    EXPECT_EQ(inst[0] * 100 - int8_t(inst[1]), 6000 - tune);
    const std::string info = run_tool("sndfile-info '" + aif + "'");
    int base = -1, detune = 999;
    const size_t b = info.find("Base Note"), d = info.find("Detune");
    ASSERT_NE(b, std::string::npos) << info;
    ASSERT_NE(d, std::string::npos) << info;
    std::sscanf(info.c_str() + info.find(':', b) + 1, "%d", &base);
    std::sscanf(info.c_str() + info.find(':', d) + 1, "%d", &detune);
    detune = int8_t(uint8_t(detune));  // shown as the unsigned byte; the format's detune is signed
    EXPECT_EQ(base * 100 - detune, 6000 - tune) << info;
    EXPECT_GE(detune, -50) << info;
    EXPECT_LE(detune, 50) << info;
  }
}

TEST_F(AudioWriterTest, WavKeepsForeignChunksInOrderWithNewSmplAndNoCue) {
  // Source: fmt, LIST, data, cue, smpl, an odd-sized chunk; the audio differs from the new one.
  ByteWriter info;
  info.id("INFO");
  info.id("INAM");
  info.u32le(6);
  info.raw("Piano", 6);
  std::vector<uint8_t> smpl_old(60, 0);
  const std::string src = dir.file("source.wav");
  ASSERT_TRUE(write_file(src, riff_wave({{"fmt ", fmt_body(1, 1, 8000, 16)},
                                         {"LIST", info.bytes()},
                                         {"data", pcm16({1, 2, 3, 4})},
                                         {"cue ", std::vector<uint8_t>(28, 0)},
                                         {"smpl", smpl_old},
                                         {"junk", {'a', 'b', 'c', 'd', 'e'}}})));
  model.source_format = SOURCE_WAVE;
  form.FPathList = {{true, src}};
  SAMPLEDATA& s = model.samples[0];
  s.loop_mode = 1;
  s.loop_start = 100;
  s.loop_end = 1000;
  const auto audio_data = tone(2000, 2);
  set_buffers(16, channel(audio_data, 2, 0), channel(audio_data, 2, 1));

  const std::string out = dir.file("out.wav");
  ASSERT_TRUE(audio.write_wave(model, writer_buffers, form, out, 0));
  EXPECT_EQ(chunk_ids(out), (std::vector<std::string>{"fmt ", "LIST", "data", "smpl", "junk"}));
  EXPECT_NE(audio.log.find("    smpl overwrite"), std::string::npos);
  EXPECT_NE(audio.log.find("    new smpl chunk 1 100 999  (LOOP) <-------"), std::string::npos);

  auto f = FileSource::open(out);
  ASSERT_TRUE(f);
  Chunk smpl;
  ASSERT_TRUE(find_chunk(*f, 12, f->size(), Endian::Little, fourcc("smpl"), smpl));
  uint32_t v;
  ASSERT_TRUE(f->u32le(smpl.body + 8, v));
  EXPECT_EQ(v, 1000000000u / 22050u);
  ASSERT_TRUE(f->u32le(smpl.body + 44, v));
  EXPECT_EQ(v, 100u);
  ASSERT_TRUE(f->u32le(smpl.body + 48, v));
  EXPECT_EQ(v, 999u);
  Chunk data;
  ASSERT_TRUE(find_chunk(*f, 12, f->size(), Endian::Little, fourcc("data"), data));
  std::vector<uint8_t> body;
  f->read_clamped(data.body, data.size, body);
  EXPECT_EQ(body, pcm16(audio_data));

  ASSERT_TRUE(tool_installed("soxi"));
  EXPECT_EQ(run_tool("soxi -r '" + out + "'"), "22050\n");
  EXPECT_EQ(run_tool("soxi -c '" + out + "'"), "2\n");
  EXPECT_EQ(run_tool("soxi -s '" + out + "'"), "2000\n");
  ASSERT_TRUE(tool_installed("sndfile-info"));
  {
    const std::string text = run_tool("sndfile-info '" + out + "'");
    EXPECT_NE(text.find("Sample Rate : 22050"), std::string::npos) << text;
    EXPECT_NE(text.find("Frames      : 2000"), std::string::npos) << text;
    EXPECT_NE(text.find("Channels    : 2"), std::string::npos) << text;
    EXPECT_NE(text.find("Loop Count   : 1"), std::string::npos) << text;
    EXPECT_NE(text.find("Start :   100  End :   999"), std::string::npos) << text;
    EXPECT_EQ(text.find("cue "), std::string::npos) << text;
  }
}

namespace {
std::vector<std::string> g_sunk;
void sink_line(const char* line) { g_sunk.emplace_back(line); }
}  // namespace

TEST_F(AudioWriterTest, WavTraceLinesReachTheInstalledSink) {
  set_buffers(16, {1, 2, 3, 4});
  g_sunk.clear();
  audio.log_sink = sink_line;
  const std::string out = dir.file("traced.wav");
  const bool ok = audio.write_wave(model, writer_buffers, form, out, 0);
  audio.log_sink = nullptr;
  ASSERT_TRUE(ok);
  ASSERT_GE(g_sunk.size(), 3u);
  EXPECT_EQ(g_sunk.front(), "export_wave {");
  EXPECT_EQ(g_sunk[1], "    file = [" + out + "]");
  EXPECT_EQ(g_sunk.back(), "}\r\n") << "the closing line keeps its own line end";
}

// The WAV destination's file of a sample that does not loop: a sampler
// chunk of no loop record, 36 bytes and loop count 0, which sndfile-info
// reads without a word about its size.
TEST_F(AudioWriterTest, AnUnloopedSamplesWavHasASamplerChunkWithoutALoopRecord) {
  ASSERT_TRUE(tool_installed("sndfile-info"));
  SAMPLEDATA& s = model.samples[0];
  s.root_key = 67;
  s.loop_start = 10, s.loop_end = 90, s.loop_mode = 0;  // a loop the sample does not play
  set_buffers(16, pcm16(tone(100, 1)));
  const std::string wav = dir.file("once.wav");
  ASSERT_TRUE(audio.write_wave(model, writer_buffers, form, wav, 0));
  auto f = FileSource::open(wav);
  ASSERT_TRUE(f);
  Chunk c;
  ASSERT_TRUE(find_chunk(*f, 12, f->size(), Endian::Little, fourcc("smpl"), c));
  EXPECT_EQ(c.declared, 36u);
  uint32_t v = 0;
  f->u32le(c.body + 12, v);
  EXPECT_EQ(v, 67u);  // unity note
  f->u32le(c.body + 28, v);
  EXPECT_EQ(v, 0u);  // loops
  f->u32le(c.body + 32, v);
  EXPECT_EQ(v, 0u);  // sampler data after them
  int status = -1;
  const std::string info = run_tool("sndfile-info '" + wav + "'", &status);
  ASSERT_EQ(status, 0) << info;
  EXPECT_NE(info.find("smpl : 36"), std::string::npos) << info;
  EXPECT_NE(info.find("Loop Count   : 0"), std::string::npos) << info;
  EXPECT_EQ(info.find("should have been"), std::string::npos) << info;
}

TEST_F(AudioWriterTest, WavWithoutSourceAndDamagedSourceChunks) {
  SAMPLEDATA& s = model.samples[0];
  s.rate = 0;  // no period rather than a division by zero
  s.fine_tune = -20;
  set_buffers(24, {1, 2, 3, 4, 5, 6, 7, 8, 9});  // 24-bit mono, odd byte count
  const std::string plain = dir.file("plain.wav");
  ASSERT_TRUE(audio.write_wave(model, writer_buffers, form, plain, 0));
  EXPECT_EQ(chunk_ids(plain), (std::vector<std::string>{"fmt ", "data", "smpl"}));
  EXPECT_NE(audio.log.find("    smpl add"), std::string::npos);
  auto f = FileSource::open(plain);
  Chunk c;
  ASSERT_TRUE(find_chunk(*f, 12, f->size(), Endian::Little, fourcc("data"), c));
  EXPECT_EQ(c.declared, 9u);  // its three frames, no zero frame added
  ASSERT_TRUE(find_chunk(*f, 12, f->size(), Endian::Little, fourcc("smpl"), c));
  uint32_t v;
  f->u32le(c.body + 8, v);
  EXPECT_EQ(v, 0u);
  f->u32le(c.body + 12, v);
  EXPECT_EQ(v, 60u);  // a correction of -20 cents: the recording lies 20 cents above 60
  f->u32le(c.body + 16, v);
  EXPECT_EQ(v, 20u * 42949672u);

  // A source whose chunk claims more bytes than the file holds: only the bytes
  // present are carried over, and the output stays a valid RIFF file.
  std::vector<uint8_t> bad = riff_wave({{"fmt ", fmt_body(1, 1, 8000, 16)}, {"data", pcm16({1, 2})}});
  const std::vector<uint8_t> tail = {'L', 'I', 'S', 'T', 0xF0, 0xFF, 0xFF, 0xFF, 'I', 'N', 'F', 'O'};
  bad.insert(bad.end(), tail.begin(), tail.end());
  const std::string src = dir.file("bad.wav");
  ASSERT_TRUE(write_file(src, bad));
  s.own_file = 1;
  s.source_path = src;
  s.rate = 8000;
  const std::string out = dir.file("out.wav");
  ASSERT_TRUE(audio.write_wave(model, writer_buffers, form, out, 0));
  EXPECT_EQ(chunk_ids(out), (std::vector<std::string>{"fmt ", "data", "LIST", "smpl"}));
  f = FileSource::open(out);
  ASSERT_TRUE(find_chunk(*f, 12, f->size(), Endian::Little, fourcc("LIST"), c));
  EXPECT_EQ(c.declared, 4u);
  EXPECT_FALSE(c.truncated);
  uint32_t riff;
  f->u32le(4, riff);
  EXPECT_EQ(uint64_t(riff) + 8, f->size());
}

// A float WAV's "fmt " chunk has its 18 bytes (extension size 0) and is
// followed by a "fact" chunk of its own frame count: the one of a float
// source takes its place, also in the sample files the program writers
// put beside their programs; sndfile-info finds nothing to say against it.
TEST_F(AudioWriterTest, AFloatWavCarriesOneFactChunkOfItsOwnFrames) {
  ASSERT_TRUE(tool_installed("sndfile-info"));
  std::vector<uint8_t> fact = {7, 0, 0, 0};  // the source's 7 frames
  std::vector<uint8_t> fmt = fmt_body(3, 2, 8000, 32);
  fmt.insert(fmt.end(), {0, 0});
  const std::string src = dir.file("float.wav");
  ASSERT_TRUE(write_file(src, riff_wave({{"fmt ", fmt},
                                         {"fact", fact},
                                         {"LIST", {'I', 'N', 'F', 'O'}},
                                         {"data", std::vector<uint8_t>(7 * 8, 0)}})));
  SAMPLEDATA& s = model.samples[0];
  s.own_file = 1;
  s.source_path = src;
  std::vector<uint8_t> left(3 * 4), right(3 * 4);
  for (size_t i = 0; i < 3; ++i) {
    const float l = 0.25f * float(i + 1), r = -l;
    std::memcpy(&left[4 * i], &l, 4);
    std::memcpy(&right[4 * i], &r, 4);
  }
  set_buffers(BITS_FLOAT32, left, right);
  const std::string exported = dir.file("exported.wav");
  ASSERT_TRUE(audio.write_wave(model, writer_buffers, form, exported, 0));
  RecordingReporter said;
  audio.open_source_file(src, "", said);
  vrlp::formats::SampleWave wave;
  wave.channels = 2;
  wave.rate = 8000;
  const std::string beside = dir.file("beside.wav");
  ASSERT_TRUE(write_file(beside, vrlp::formats::sample_wave_file(wave, BITS_FLOAT32,
                                                                 vrlp::formats::interleave_buffers(writer_buffers, true),
                                                                 audio.chunks)));
  for (const std::string& out : {exported, beside}) {
    SCOPED_TRACE(out);
    const std::vector<std::string> ids = chunk_ids(out);
    EXPECT_EQ(std::vector<std::string>(ids.begin(), ids.begin() + 4),
              (std::vector<std::string>{"fmt ", "fact", "LIST", "data"}));
    auto f = FileSource::open(out);
    ASSERT_TRUE(f);
    Chunk c;
    ASSERT_TRUE(find_chunk(*f, 12, f->size(), Endian::Little, fourcc("fmt "), c));
    EXPECT_EQ(c.declared, 18u);
    uint32_t v = 0;
    ASSERT_TRUE(f->u32le(c.body + 16, v));
    EXPECT_EQ(v & 0xFFFF, 0u);  // no extension
    ASSERT_TRUE(find_chunk(*f, 12, f->size(), Endian::Little, fourcc("fact"), c));
    ASSERT_TRUE(f->u32le(c.body, v));
    EXPECT_EQ(v, 3u);
    const std::string info = run_tool("sndfile-info '" + out + "'");
    EXPECT_NE(info.find("WAVE_FORMAT_IEEE_FLOAT"), std::string::npos) << info;
    EXPECT_EQ(info.find("****"), std::string::npos) << info;
  }
}

TEST_F(AudioWriterTest, AiffAndAifcReadBackBySox) {
  ASSERT_TRUE(vrlp::test::tool_installed("sox"));
  SAMPLEDATA& s = model.samples[0];
  s.loop_mode = 1;
  s.loop_start = 10;
  s.loop_end = 1000;
  // The long mono sample crosses the writer's block of swapped words and
  // leaves it filled for the files after it.
  struct Case {
    const char* name;
    int bits;
    const char* raw_args;
    int channels;
    int frames;
  } cases[] = {{"m16.aif", 16, "-e signed -b 16", 1, 600001},
               {"s16.aif", 16, "-e signed -b 16", 2, 1500},
               {"s24.aif", 24, "-e signed -b 24", 2, 1500},
               {"m24.aif", 24, "-e signed -b 24", 1, 1501},
               {"s32.aif", 32, "-e signed -b 32", 2, 1500},
               {"f32.aif", BITS_FLOAT32, "-e floating-point -b 32", 2, 1500},
               {"f64.aif", BITS_FLOAT64, "-e floating-point -b 64", 2, 1500}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto inter = tone(c.frames, c.channels);
    const int w = sample_width(c.bits);
    std::vector<uint8_t> ch[2];
    for (int k = 0; k < c.channels; ++k) {
      for (size_t i = size_t(k); i < inter.size(); i += size_t(c.channels)) {
        uint8_t b[8] = {};
        const double x = inter[i] / 32768.0;
        if (c.bits == 16) put_u16le(b, uint16_t(inter[i]));
        else if (c.bits == 24) { const uint32_t u = uint32_t(inter[i] * 256 + 7); b[0] = uint8_t(u); b[1] = uint8_t(u >> 8); b[2] = uint8_t(u >> 16); }
        else if (c.bits == 32) put_u32le(b, uint32_t(inter[i] * 65536 + 12345));
        else if (c.bits == BITS_FLOAT32) { const float f = float(x); std::memcpy(b, &f, 4); }
        else std::memcpy(b, &x, 8);
        ch[k].insert(ch[k].end(), b, b + w);
      }
    }
    set_buffers(c.bits, ch[0], ch[1]);
    const std::string out = dir.file(c.name);
    ASSERT_TRUE(audio.write_aiff(model, writer_buffers, out, 0));
    const auto bytes = read_file(out);
    ASSERT_GT(bytes.size(), 512u);
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 12), c.bits >= BITS_FLOAT32 ? "AIFC" : "AIFF");
    // Sound data at byte 512 when the header is short enough.
    if (c.bits < BITS_FLOAT32) {
      EXPECT_EQ(bytes[511 - 4 - 4], 0);
    // No warnings: the header is what the readers expect.
    }
    EXPECT_EQ(run_tool("soxi -r '" + out + "'"), "22050\n");
    EXPECT_EQ(run_tool("soxi -s '" + out + "'"), std::to_string(c.frames) + "\n");
    const std::string raw = dir.file(std::string(c.name) + ".raw");
    int status = 0;
    const std::string msg = run_tool("sox '" + out + "' -t raw " + c.raw_args + " -L '" + raw + "'", &status);
    ASSERT_EQ(status, 0) << msg;
    std::vector<uint8_t> want;
    for (size_t i = 0; i < size_t(c.frames); ++i)
      for (int k = 0; k < c.channels; ++k) want.insert(want.end(), ch[k].begin() + i * w, ch[k].begin() + (i + 1) * w);
    EXPECT_EQ(read_file(raw), want);
  }
}

TEST_F(AudioWriterTest, FlacPassesTheToolsAndDecodesBitExact) {
  // The long pair crosses the encoder's blocks of words, and its right
  // channel ends early: the stream plays silence there.
  struct Case {
    const char* name;
    int bits;
    int channels;
    size_t frames, right_frames;
  } cases[] = {{"s16.flac", 16, 2, 5000, 5000}, {"s24.flac", 24, 1, 5000, 0}, {"long.flac", 16, 2, 150001, 70001}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto inter = tone(int(c.frames), c.channels);
    const int w = sample_width(c.bits);
    std::vector<uint8_t> ch[2];
    for (int k = 0; k < c.channels; ++k)
      for (size_t i = size_t(k); i < inter.size(); i += size_t(c.channels)) {
        uint8_t b[4];
        put_u32le(b, uint32_t(c.bits == 24 ? inter[i] * 256 + 5 : inter[i]));
        ch[k].insert(ch[k].end(), b, b + w);
      }
    if (c.channels == 2) ch[1].resize(c.right_frames * size_t(w));
    set_buffers(c.bits, ch[0], ch[1]);
    const std::string out = dir.file(c.name);
    ASSERT_TRUE(audio.write_flac(form, model, writer_buffers, out, 0));

    std::vector<uint8_t> want;
    for (size_t i = 0; i < c.frames; ++i)
      for (int k = 0; k < c.channels; ++k) {
        if ((i + 1) * w > ch[k].size()) want.insert(want.end(), size_t(w), 0);
        else want.insert(want.end(), ch[k].begin() + i * w, ch[k].begin() + (i + 1) * w);
      }
    ASSERT_TRUE(flac.decode(out.c_str(), nullptr, 0, vrlp::host_reporter()));
    EXPECT_EQ(flac.channels(), c.channels);
    EXPECT_EQ(flac.rate(), 22050u);
    EXPECT_EQ(flac.bits(), c.bits);
    EXPECT_EQ(flac.block_align(), c.channels * w);
    EXPECT_EQ(flac.decoded, want);

    ASSERT_TRUE(tool_installed("flac"));
    const std::string raw = dir.file(std::string(c.name) + ".raw");
    {
      int status = 1;
      const std::string msg = run_tool("flac -t -s '" + out + "'", &status);
      EXPECT_EQ(status, 0) << msg;
      run_tool("flac -d -s -f --force-raw-format --endian=little --sign=signed -o '" + raw + "' '" + out + "'", &status);
      EXPECT_EQ(status, 0);
      EXPECT_EQ(read_file(raw), want);
    }
    ASSERT_TRUE(tool_installed("metaflac"));
    {
      // The stream carries the checksum of its audio (which flac -t checks):
      // that of the little-endian words, as md5sum finds it.
      const std::string md5 = run_tool("metaflac --show-md5sum '" + out + "'");
      EXPECT_NE(md5, std::string(32, '0') + "\n");
      EXPECT_EQ(md5, run_tool("md5sum < '" + raw + "' | cut -c1-32"));
      std::ostringstream expect;
      expect << "22050\n" << c.channels << "\n" << c.bits << "\n" << c.frames << "\n";
      EXPECT_EQ(run_tool("metaflac --show-sample-rate --show-channels --show-bps --show-total-samples '" + out + "'"),
                expect.str());
    }
  }
}

// A stream encoded into a sink that already holds bytes (a container's
// head, another stream) begins where the sink was: the encoder's write-back
// of its information block (checksum, frame sizes) lands in its own stream,
// and the bytes before it stay as they were. Both sinks: a block in memory
// and an output file. The flac peer tests each stream cut out of them.
TEST_F(AudioWriterTest, FlacStreamsEncodedAfterOtherBytesInOneSink) {
  ASSERT_TRUE(tool_installed("flac"));
  ASSERT_TRUE(tool_installed("metaflac"));
  const std::vector<uint8_t> head(1000, 0xA5);
  const std::vector<uint8_t> first = pcm16(tone(3000, 1)), second = pcm16(tone(5000, 1, 3000));
  for (const bool file : {false, true}) {
    SCOPED_TRACE(file ? "output file" : "memory");
    ByteWriter memory;
    std::unique_ptr<FileSink> out = file ? FileSink::create(dir.file("sink.bin")) : nullptr;
    ByteSink& sink = file ? static_cast<ByteSink&>(*out) : memory;
    sink.raw(head.data(), head.size());
    const uint64_t at_first = sink.position();
    ASSERT_TRUE(encode_flac(sink, form, first.data(), nullptr, uint32_t(first.size()), 0, 16, 22050));
    const uint64_t at_second = sink.position();
    ASSERT_TRUE(encode_flac(sink, form, second.data(), nullptr, uint32_t(second.size()), 0, 16, 22050));
    const uint64_t end = sink.position();
    if (file) {
      ASSERT_TRUE(out->commit());
    }
    const std::vector<uint8_t> all = file ? read_file(dir.file("sink.bin")) : memory.bytes();
    ASSERT_EQ(all.size(), end);
    EXPECT_TRUE(std::equal(head.begin(), head.end(), all.begin()));
    const struct {
      uint64_t from, to;
      const char* frames;
    } streams[] = {{at_first, at_second, "3000\n"}, {at_second, end, "5000\n"}};
    for (const auto& st : streams) {
      const std::string path = dir.file("cut.flac");
      ASSERT_TRUE(write_file(path, std::vector<uint8_t>(all.begin() + long(st.from), all.begin() + long(st.to))));
      int status = 1;
      const std::string tested = run_tool("flac -t -s '" + path + "' 2>&1", &status);
      EXPECT_EQ(status, 0) << tested;
      EXPECT_NE(run_tool("metaflac --show-md5sum '" + path + "'"), std::string(32, '0') + "\n");
      EXPECT_EQ(run_tool("metaflac --show-total-samples '" + path + "'"), st.frames);
    }
  }
}

TEST_F(AudioWriterTest, FlacInfoFromTheHeadOfAStreamInMemory) {
  const auto inter = tone(200000, 1);
  set_buffers(16, pcm16(inter));
  const std::string out = dir.file("long.flac");
  ASSERT_TRUE(audio.write_flac(form, model, writer_buffers, out, 0));
  auto bytes = read_file(out);
  ASSERT_GT(bytes.size(), 8192u);
  bytes.resize(8192);
  ASSERT_TRUE(flac.read_info(nullptr, bytes.data(), bytes.size(), vrlp::host_reporter()));
  EXPECT_EQ(flac.rate(), 22050u);
  EXPECT_EQ(flac.channels(), 1);
  EXPECT_EQ(flac.bits(), 16);
  EXPECT_EQ(flac.data_size(), 0u);
  EXPECT_EQ(flac.total_samples, 200000u);

  // A cut stream decodes what is there and reports the damage once; garbage decodes nothing.
  flac.decode(nullptr, bytes.data(), bytes.size(), vrlp::host_reporter());
  EXPECT_LT(flac.decoded.size(), 400000u);
  const std::vector<uint8_t> junk(3000, 0x5A);
  EXPECT_FALSE(flac.decode(nullptr, junk.data(), junk.size(), vrlp::host_reporter()));
  EXPECT_TRUE(flac.decoded.empty());
}

TEST_F(AudioWriterTest, FlacEncodesTheRightBufferAloneAndSaturatesFloats) {
  const float one[4] = {1.0f, -1.0f, 0.5f, 0.0f};
  std::vector<uint8_t> f(16);
  std::memcpy(f.data(), one, 16);
  flac.reset_output();
  flac.encode(form, nullptr, f.data(), 0, 16, BITS_FLOAT32, 44100);
  ASSERT_FALSE(flac.output.empty());
  const std::vector<uint8_t> stream = flac.output;
  ASSERT_TRUE(flac.decode(nullptr, stream.data(), stream.size(), vrlp::host_reporter()));
  EXPECT_EQ(flac.channels(), 1);
  EXPECT_EQ(flac.bits(), 32);
  ASSERT_EQ(flac.decoded.size(), 16u);
  EXPECT_EQ(get_i32le(&flac.decoded[0]), 2147483647);
  EXPECT_EQ(get_i32le(&flac.decoded[4]), -2147483647);
  EXPECT_EQ(get_i32le(&flac.decoded[8]), 1073741824);
}
