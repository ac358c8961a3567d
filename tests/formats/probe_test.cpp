// Audio-file probes: one table of fixture files, each checked against the
// record and the node the probe must produce.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/form_state.h"
#include "formats/audio/flac_codec.h"
#include "formats/audio/probes.h"
#include "formats/audio/wave_bank.h"
#include "model/bank_model.h"
#include "model/pipeline.h"
#include "model/io/chunks.h"
#include "model/io/endian.h"
#include "tests/support/audio_test_support.h"
#include "tests/support/fakes.h"

using namespace vrlp::formats;
using vrlp::io::ByteWriter;
using vrlp::io::Endian;

namespace {

std::vector<uint8_t> wav(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, uint32_t data_bytes,
                         const std::function<void(ByteWriter&)>& extra = nullptr) {
  ByteWriter w;
  size_t riff = w.begin_chunk("RIFF");
  w.id("WAVE");
  size_t fmt = w.begin_chunk("fmt ");
  const uint16_t align = uint16_t(channels * ((bits + 7) / 8));
  w.u16le(tag);
  w.u16le(channels);
  w.u32le(rate);
  w.u32le(rate * align);
  w.u16le(align);
  w.u16le(bits);
  w.end_chunk(fmt);
  if (extra) extra(w);
  size_t data = w.begin_chunk("data");
  w.zeros(data_bytes);
  w.end_chunk(data);
  w.end_chunk(riff);
  return w.bytes();
}

void probe_smpl(ByteWriter& w, uint32_t unity, uint32_t fraction, uint32_t loops, uint32_t start, uint32_t end) {
  size_t c = w.begin_chunk("smpl");
  for (uint32_t v : {0u, 0u, 22675u, unity, fraction, 0u, 0u, loops, 0u}) w.u32le(v);
  for (uint32_t v : {0u, 0u, start, end, 0u, 0u}) w.u32le(v);
  w.end_chunk(c);
}

void extended(ByteWriter& w, double rate) {
  int exp = 0;
  double m = std::frexp(rate, &exp);  // rate = m * 2^exp, 0.5 <= m < 1
  uint64_t mant = uint64_t(std::ldexp(m, 64));
  w.u16be(uint16_t(16383 + exp - 1));
  w.u32be(uint32_t(mant >> 32));
  w.u32be(uint32_t(mant));
}

std::vector<uint8_t> probe_aiff(bool aifc, const char* compression, uint16_t channels, uint16_t bits, uint32_t frames,
                          bool markers) {
  ByteWriter w;
  size_t form = w.begin_chunk("FORM", Endian::Big);
  w.id(aifc ? "AIFC" : "AIFF");
  size_t comm = w.begin_chunk("COMM", Endian::Big);
  w.u16be(channels);
  w.u32be(frames);
  w.u16be(bits);
  extended(w, 48000);
  if (aifc) {
    w.raw(compression, 4);
    w.u8(0);
    w.u8(0);
  }
  w.end_chunk(comm, Endian::Big);
  if (markers) {
    size_t mark = w.begin_chunk("MARK", Endian::Big);
    w.u16be(2);
    w.u16be(1);
    w.u32be(100);
    w.u8(3);
    w.raw("beg", 3);  // 1 + 3 bytes: even, no pad
    w.u16be(2);
    w.u32be(900);
    w.u8(2);
    w.raw("en", 2);
    w.u8(0);  // 1 + 2 bytes: padded to even
    w.end_chunk(mark, Endian::Big);
    size_t inst = w.begin_chunk("INST", Endian::Big);
    w.u8(64);                 // base note
    w.u8(uint8_t(int8_t(-7)));  // detune
    w.u8(0); w.u8(127); w.u8(1); w.u8(127);
    w.u16be(0);               // gain
    w.u16be(1); w.u16be(1); w.u16be(2);  // sustain loop: forward, markers 1 and 2
    w.u16be(0); w.u16be(0); w.u16be(0);
    w.end_chunk(inst, Endian::Big);
  }
  size_t ssnd = w.begin_chunk("SSND", Endian::Big);
  w.u32be(0);
  w.u32be(0);
  w.zeros(size_t(frames) * channels * ((bits + 7) / 8));
  w.end_chunk(ssnd, Endian::Big);
  w.end_chunk(form, Endian::Big);
  return w.bytes();
}

std::vector<uint8_t> akai_s(uint32_t words, uint32_t start, uint32_t loop_marker, uint32_t loop_length) {
  std::vector<uint8_t> h(150, 0);
  h[1] = 1;      // 44100 Hz
  h[2] = 60;     // root
  h[16] = 1;     // one active loop
  h[19] = 0;     // loop mode
  h[20] = 128;   // fine: 50 cents
  h[21] = 0xFF;  // -1 semitone
  vrlp::io::put_u32le(&h[26], words);
  vrlp::io::put_u32le(&h[30], start);
  vrlp::io::put_u32le(&h[38], loop_marker);
  vrlp::io::put_u32le(&h[44], loop_length);
  h.resize(150 + 2 * size_t(words), 0);
  return h;
}

std::vector<uint8_t> ogg_head(uint8_t channels, uint32_t rate) {
  std::vector<uint8_t> b(300, 0);
  std::memcpy(b.data(), "OggS", 4);
  b[5] = 2;    // first page
  b[26] = 1;   // one segment
  b[27] = 30;  // its length
  b[28] = 1;
  std::memcpy(&b[29], "vorbis", 6);
  b[39] = channels;
  vrlp::io::put_u32le(&b[40], rate);
  return b;
}

struct ProbeCase {
  const char* name;  // file name, its extension picks the probe
  std::function<std::vector<uint8_t>()> bytes;
  bool show_compressed;
  bool accepted;
  WaveRecord want;  // index is always 0
  std::string text;
  int image;
};

WaveRecord rec(uint16_t kind, uint16_t tag, uint16_t ch, uint32_t rate, uint16_t bits, uint16_t align, uint32_t off,
               uint32_t size, uint16_t loop = 0, uint32_t ls = 0, uint32_t le = 0, int16_t tune = 0,
               uint16_t root = 60) {  // a file that names no root plays at middle C
  WaveRecord r;
  r.kind = kind; r.tag = tag; r.channels = ch; r.rate = rate; r.bits = bits; r.align = align;
  r.data_offset = off; r.data_size = size; r.loop = loop; r.loop_start = ls; r.loop_end = le;
  r.fine_tune = tune; r.root = root;
  return r;
}

// Runs a probe as the browser does: the record of an accepted file joins FWaveRecords.
ProbeResult probe(TForm1State& form, const ProbeFn& fn, const std::string& path,
                  const std::string& name, int index) {
  ProbeInputs in;
  in.path = path;
  in.name = name;
  in.index = index;
  in.show_compressed = form.settings.WaveShowCompressed != 0;
  ProbeResult r = fn(in);
  if (r.accepted) form.FWaveRecords += r.record;
  return r;
}

ProbeResult run_probe(TForm1State& form, const std::string& path, const std::string& name) {
  std::string ext = name.substr(name.rfind('.'));
  if (ext == ".wav" || ext == ".scl" || ext == ".rpas") return probe(form, ProbeWave, path, name, 0);
  if (ext == ".aif") return probe(form, ProbeAiff, path, name, 0);
  if (ext == ".ogg") return probe(form, ProbeOgg, path, name, 0);
  if (ext == ".s") return probe(form, ProbeRaw, path, name, 0);
  if (ext == ".flac") return probe(form, ProbeFlac, path, name, 0);
  return probe(form, ProbeTripleDat, path, name, 0);
}

void expect_record(const WaveRecord& got, const WaveRecord& want, const char* name) {
  SCOPED_TRACE(name);
  EXPECT_EQ(got.kind, want.kind);
  EXPECT_EQ(got.tag, want.tag);
  EXPECT_EQ(got.channels, want.channels);
  EXPECT_EQ(got.rate, want.rate);
  EXPECT_EQ(got.bits, want.bits);
  EXPECT_EQ(got.align, want.align);
  EXPECT_EQ(got.data_offset, want.data_offset);
  EXPECT_EQ(got.data_size, want.data_size);
  EXPECT_EQ(got.loop, want.loop);
  EXPECT_EQ(got.loop_start, want.loop_start);
  EXPECT_EQ(got.loop_end, want.loop_end);
  EXPECT_EQ(got.fine_tune, want.fine_tune);
  EXPECT_EQ(got.root, want.root);
}

}  // namespace

TEST(Probes, TableOfFixtures) {
  // A damaged WAV: the data chunk claims almost 4 GB, the smpl chunk too.
  auto damaged_wav = [] {
    auto b = wav(1, 1, 44100, 16, 8);
    vrlp::io::put_u32le(&b[40], 0xFFFFFFF0u);  // data size
    return b;
  };
  auto huge_mark = [] {
    auto b = probe_aiff(false, "", 1, 16, 10, true);
    // MARK follows COMM (8 + 18 bytes) after the 12-byte head.
    EXPECT_EQ(std::memcmp(&b[38], "MARK", 4), 0);
    vrlp::io::put_u32be(&b[42], 0x7FFFFFF0u);
    return b;
  };
  auto scl = [] {
    std::vector<uint8_t> b(20280, 0x55);
    auto w = wav(1, 2, 32000, 16, 400);
    b.insert(b.end(), w.begin(), w.end());
    return b;
  };
  const std::vector<ProbeCase> cases = {
      // The recording lies half a semitone above 60: root 61, raised 50 cents to it.
      {"loop.wav",
       [] { return wav(1, 2, 44100, 16, 8000, [](ByteWriter& w) { probe_smpl(w, 60, 0x80000000u, 1, 1000, 1999); }); },
       false, true, rec(0, 1, 2, 44100, 16, 4, 36 + 68 + 8, 8000, 1, 1000, 2000, 50, 61), "loop.wav", 1},
      // 1001 frames of 8-bit mono: the pad byte behind them is no frame.
      {"odd.wav", [] { return wav(1, 1, 22050, 8, 1001); }, false, true, rec(0, 1, 1, 22050, 8, 1, 44, 1001),
       "odd.wav", 5},
      {"tiny.wav", [] { return std::vector<uint8_t>(15, 'x'); }, false, true, rec(0, 1, 1, 44100, 16, 2, 0, 0),
       "tiny.wav (NOT_WAVE_FILE)", 4},
      {"adpcm.wav", [] { return wav(2, 1, 44100, 4, 100); }, false, false, {}, "", 0},
      {"adpcm2.wav", [] { return wav(2, 1, 44100, 4, 100); }, true, true, rec(0, 2, 1, 44100, 4, 1, 44, 100),
       "adpcm2.wav", 4},
      {"float.wav", [] { return wav(3, 1, 48000, 32, 64); }, false, true, rec(0, 3, 1, 48000, 32, 4, 44, 64),
       "float.wav", 9},
      {"damaged.wav", damaged_wav, false, true, rec(0, 1, 1, 44100, 16, 2, 44, 8), "damaged.wav", 0},
      {"image.scl", scl, false, true, rec(0, 1, 2, 32000, 16, 4, 20280 + 44, 400), "image.scl", 1},
      {"markers.aif", [] { return probe_aiff(false, "", 2, 24, 1000, true); }, false, true,
       rec(1, 1, 2, 48000, 24, 6, 12 + 26 + 30 + 28 + 16, 6000, 1, 100, 900, -7, 64), "markers.aif", 8},
      {"sowt.aif", [] { return probe_aiff(true, "sowt", 1, 16, 10, false); }, false, false, {}, "", 0},
      {"sowt2.aif", [] { return probe_aiff(true, "sowt", 1, 16, 10, false); }, true, true,
       rec(1, 99, 1, 48000, 16, 2, 12 + 32 + 16, 20), "sowt2.aif", 4},
      {"float.aif", [] { return probe_aiff(true, "fl32", 1, 32, 10, false); }, false, true,
       rec(1, 3, 1, 48000, 32, 4, 12 + 32 + 16, 40), "float.aif", 9},
      // The MARK body is read no further than the file; the walk ends there.
      {"hugemark.aif", huge_mark, false, true, rec(1, 1, 1, 48000, 16, 2, 0, 20), "hugemark.aif", 0},
      // A file named for one format holding another is probed as what it holds.
      {"wave.aif", [] { return wav(1, 1, 44100, 16, 10); }, false, true, rec(0, 1, 1, 44100, 16, 2, 44, 10),
       "wave.aif", 0},
      {"aiff.wav", [] { return probe_aiff(false, "", 2, 24, 1000, true); }, false, true,
       rec(1, 1, 2, 48000, 24, 6, 12 + 26 + 30 + 28 + 16, 6000, 1, 100, 900, -7, 64), "aiff.wav", 8},
      {"notaiff.aif", [] { return std::vector<uint8_t>(30, 'x'); }, false, true, rec(0, 1, 1, 44100, 16, 2, 0, 0),
       "notaiff.aif (NOT_AIFF_FILE)", 4},
      {"voice.ogg", [] { return ogg_head(2, 22050); }, false, true, rec(2, 1, 2, 22050, 16, 2, 0, 0, 0, 0, 0, 0, 60),
       "voice.ogg", 17},
      {"fake.ogg", [] { return std::vector<uint8_t>(300, 'x'); }, false, true,
       rec(0, 1, 1, 44100, 16, 2, 0, 0, 0, 0, 0, 0, 60), "fake.ogg (NOT_OGG_FILE)", 4},
      // A short Ogg Vorbis file (its first page only) is still one.
      {"short.ogg", [] {
         std::vector<uint8_t> b = ogg_head(1, 8000);
         b.resize(std::min<size_t>(b.size(), 27 + 1 + 30));
         return b;
       }, false, true, rec(2, 1, 1, 8000, 16, 2, 0, 0, 0, 0, 0, 0, 60), "short.ogg", 17},
      // 8000 words, start 100, loop marker 5000, length 1000; fine 128 is 50
      // cents, semitone -1: -50 cents.
      {"start.s", [] { return akai_s(8000, 100, 5000, 1000); }, false, true,
       rec(3, 1, 1, 44100, 16, 2, 150 + 200, 16000 - 200, 1, 3900, 4900, -50, 60), "start.s", 20},
      {"nostart.s", [] { return akai_s(8000, 0, 5000, 1000); }, false, true,
       rec(3, 1, 1, 44100, 16, 2, 150, 16000, 1, 4000, 5000, -50, 60), "nostart.s", 20},
      // A header claiming more words than the file holds: the data stays inside the file.
      {"short.s", [] { auto b = akai_s(10, 0, 0, 0); vrlp::io::put_u32le(&b[26], 0x7FFFFFFF); return b; }, false,
       true, rec(3, 1, 1, 44100, 16, 2, 150, 20, 1, 0, 0, -50, 60), "short.s", 20},
      {"tiny.s", [] { return std::vector<uint8_t>(15, 0); }, false, true, rec(0, 1, 1, 44100, 16, 2, 0, 0),
       "tiny.s (NOT_WAVE_FILE)", 4},
      {"stereo.tds", [] { return std::vector<uint8_t>(65536, 0); }, false, true,
       rec(7, 1, 2, 44100, 16, 4, 0, 65536, 0, 0, 0, 0, 60), "stereo.tds", 33},
      {"mono.tdm", [] { return std::vector<uint8_t>(1000, 0); }, false, true,
       rec(7, 1, 1, 44100, 16, 2, 0, 1000, 0, 0, 0, 0, 60), "mono.tdm", 67},
      {"broken.flac", [] { return std::vector<uint8_t>(15, 0); }, false, true,
       rec(6, 1, 1, 44100, 16, 2, 44, 44, 0, 0, 0, 0, 60), "broken.flac", 32},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vrlp::test::HostFixture host;
    vrlp::test::TempDir dir;
    TForm1State form;
    form.settings.WaveShowCompressed = c.show_compressed;
    ASSERT_TRUE(vrlp::test::write_file(dir.file(c.name), c.bytes()));
    ProbeResult r = run_probe(form, dir.file(c.name), c.name);
    EXPECT_EQ(r.accepted, c.accepted);
    if (!c.accepted) {
      EXPECT_TRUE(form.FWaveRecords.empty());
      continue;
    }
    ASSERT_EQ(form.FWaveRecords.size(), WAVE_RECORD_SIZE);
    WaveRecord got;
    ASSERT_TRUE(parse_wave_record(form.FWaveRecords, 0, got));
    expect_record(got, c.want, c.name);
    EXPECT_EQ(r.node.text, c.text);
    EXPECT_EQ(r.node.image, c.image);
    EXPECT_EQ(r.node.data, -1);
  }
}

TEST(Probes, RecordIsAlwaysOneHundredCharacters) {
  WaveRecord big;
  big.index = 0xFFFF;
  big.kind = big.tag = big.channels = big.bits = big.align = big.loop = big.root = 0xFFFF;
  big.rate = big.data_offset = big.data_size = big.loop_start = big.loop_end = 0xFFFFFFFFu;
  big.fine_tune = -32768;
  const std::string s = format_wave_record(big);
  EXPECT_EQ(s.size(), WAVE_RECORD_SIZE);
  EXPECT_EQ(s.substr(0, 15), "WAVE ffff DATA ");
  WaveRecord back;
  ASSERT_TRUE(parse_wave_record(s, 0, back));
  EXPECT_EQ(back.fine_tune, -32768);
  EXPECT_EQ(back.loop_end, 0xFFFFFFFFu);
  EXPECT_FALSE(parse_wave_record(s, 1, back));
  EXPECT_FALSE(parse_wave_record(s.substr(0, 99), 0, back));

  // A wave index beyond 16 bits is written in its four digits too.
  vrlp::test::HostFixture host;
  vrlp::test::TempDir dir;
  TForm1State form;
  ASSERT_TRUE(vrlp::test::write_file(dir.file("a.tds"), std::vector<uint8_t>(10, 0)));
  probe(form, ProbeTripleDat, dir.file("a.tds"), "a.tds", 0x12345);
  probe(form, ProbeTripleDat, dir.file("missing.tds"), "missing.tds", 1);
  EXPECT_EQ(form.FWaveRecords.size(), 2 * WAVE_RECORD_SIZE);
  EXPECT_EQ(form.FWaveRecords.substr(0, 15), "WAVE 2345 DATA ");
}

TEST(Probes, FlacStreamInfoFromTheHead) {
  vrlp::test::HostFixture host;
  vrlp::test::TempDir dir;
  TForm1State form;
  std::vector<uint8_t> left(2 * 30000), right(2 * 30000);
  for (size_t i = 0; i < left.size(); ++i) left[i] = uint8_t(i * 7), right[i] = uint8_t(i * 13);
  FLAC flac;
  flac.encode(form, left.data(), right.data(), uint32_t(left.size()), uint32_t(right.size()), 16, 22050);
  ASSERT_GT(flac.output.size(), 8192u);  // the probe reads only the head
  ASSERT_TRUE(vrlp::test::write_file(dir.file("tone.C4.flac"), flac.output));
  ProbeResult r = probe(form, ProbeFlac, dir.file("tone.C4.flac"), "tone.C4.flac", 3);
  ASSERT_TRUE(r.accepted);
  // The whole name, as for every audio file: the sample's output name is
  // the listed name up to its last dot, and must not lose the ".C4".
  EXPECT_EQ(r.node.text, "tone.C4.flac");
  WaveRecord got;
  ASSERT_TRUE(parse_wave_record(form.FWaveRecords, 0, got));
  expect_record(got, rec(6, 1, 2, 22050, 16, 4, 44, 44, 0, 0, 0, 0, 60), "tone.flac");
  EXPECT_EQ(got.index, 3);
}

// WAVE_FORMAT_EXTENSIBLE with a standard sub-format is that sub-format's
// PCM or float; any other sub-format stays hidden as compressed. Files of
// more than two channels are listed.
TEST(Probes, ExtensibleWaveTakesItsSubFormat) {
  vrlp::test::HostFixture host;
  vrlp::test::TempDir dir;
  auto extensible = [](uint16_t sub_tag, uint16_t channels, uint16_t bits, bool standard_guid) {
    ByteWriter w;
    size_t riff = w.begin_chunk("RIFF");
    w.id("WAVE");
    size_t fmt = w.begin_chunk("fmt ");
    const uint16_t align = uint16_t(channels * bits / 8);
    w.u16le(0xFFFE);
    w.u16le(channels);
    w.u32le(48000);
    w.u32le(48000u * align);
    w.u16le(align);
    w.u16le(bits);
    w.u16le(22);        // cbSize
    w.u16le(bits);      // valid bits
    w.u32le(channels == 2 ? 3 : 4);  // channel mask
    w.u16le(sub_tag);   // the GUID: tag, then the standard tail
    const uint8_t tail[14] = {0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    w.raw(tail, sizeof tail);
    if (!standard_guid) w.bytes();  // the tail is corrupted below
    w.end_chunk(fmt);
    size_t data = w.begin_chunk("data");
    w.zeros(size_t(align) * 10);
    w.end_chunk(data);
    w.end_chunk(riff);
    std::vector<uint8_t> b = w.bytes();
    if (!standard_guid) b[20 + 26 + 13] ^= 0xFF;
    return b;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool accepted;
    uint16_t tag;
    int image;
  } cases[] = {
      {"pcm24.wav", extensible(1, 2, 24, true), true, 1, 8},
      {"float.wav", extensible(3, 1, 32, true), true, 3, 9},
      {"adpcm.wav", extensible(2, 1, 16, true), false, 0, 0},
      {"odd.wav", extensible(1, 1, 16, false), false, 0, 0},  // not the standard GUID: unknown, hidden
      {"quad.wav", extensible(1, 4, 16, true), true, 1, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(c.name);
    ASSERT_TRUE(vrlp::test::write_file(path, c.bytes));
    TForm1State form;
    const ProbeResult r = run_probe(form, path, c.name);
    ASSERT_EQ(r.accepted, c.accepted);
    if (!c.accepted) continue;
    WaveRecord got;
    ASSERT_TRUE(parse_wave_record(form.FWaveRecords, 0, got));
    EXPECT_EQ(got.tag, c.tag);
    EXPECT_EQ(r.node.image, c.image);
    EXPECT_EQ(r.node.text, c.name);
  }
}

// sox writes the files and soxi reads them; the probe must agree with soxi.
TEST(Probes, AgreeWithSoxi) {
  ASSERT_TRUE(vrlp::test::tool_installed("sox"));
  ASSERT_TRUE(vrlp::test::tool_installed("soxi"));
  vrlp::test::HostFixture host;
  vrlp::test::TempDir dir;
  struct Case { const char* name; const char* args; };
  // sox writes 24-bit and many-channel WAV files in the extensible format.
  for (const Case& c : {Case{"s16.wav", "-r 22050 -c 2 -b 16"}, Case{"s24.aif", "-r 48000 -c 2 -b 24"},
                        Case{"m8.aif", "-r 11025 -c 1 -b 8"}, Case{"s24.wav", "-r 48000 -c 2 -b 24"},
                        Case{"q16.wav", "-r 8000 -c 4 -b 16"}}) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(c.name);
    std::string cmd = std::string("sox -n ") + c.args + " '" + path + "' synth 0.25 sine 440 2>/dev/null </dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    auto soxi = [&](const char* opt) {
      std::string q = std::string("soxi ") + opt + " '" + path + "' </dev/null";
      FILE* p = popen(q.c_str(), "r");
      char buf[64] = {};
      if (p) {
        if (!std::fgets(buf, sizeof buf, p)) buf[0] = 0;
        pclose(p);
      }
      return std::strtoul(buf, nullptr, 10);
    };
    TForm1State form;
    ProbeResult r = run_probe(form, path, c.name);
    ASSERT_TRUE(r.accepted);
    WaveRecord got;
    ASSERT_TRUE(parse_wave_record(form.FWaveRecords, 0, got));
    EXPECT_EQ(got.rate, soxi("-r"));
    EXPECT_EQ(got.channels, soxi("-c"));
    EXPECT_EQ(got.bits, soxi("-b"));
    EXPECT_EQ(got.data_size, soxi("-s") * got.channels * (got.bits / 8));
  }
}

// A file named for one format that holds another is listed and loaded as
// what it holds: sox writes AIFF into a ".wav", WAVE into a ".aif" and FLAC
// into a ".wav"; each is probed by the probe its name picks, as the browser
// does, and loads the audio sox was given.
TEST(Probes, FilesNamedForAnotherFormatLoadWhatTheyHold) {
  ASSERT_TRUE(vrlp::test::tool_installed("sox"));
  vrlp::test::HostFixture host;
  SF2 model;
  vrlp::test::TempDir dir;
  TForm1State form;
  model.source_format = SOURCE_WAVE;
  std::vector<int16_t> inter;
  for (int i = 0; i < 3000; ++i)
    for (int c = 0; c < 2; ++c) inter.push_back(int16_t(std::lround(std::sin(i * 0.03 * (c + 1)) * 10000)));
  const std::string raw = dir.file("in.raw");
  ASSERT_TRUE(vrlp::test::write_file(raw, vrlp::test::pcm16(inter)));
  struct Case {
    const char* name;
    const char* type;  // what sox writes into it
    ProbeResult (*probe)(const ProbeInputs&);
  } cases[] = {{"aiff.wav", "aiff", ProbeWave}, {"wave.aif", "wav", ProbeAiff}, {"flac.wav", "flac", ProbeWave}};
  std::vector<WaveListNode> nodes;
  for (const Case& c : cases) {
    const std::string path = dir.file(c.name);
    int st = 0;
    vrlp::test::run_tool(
        std::string("sox -t raw -r 44100 -e signed -b 16 -c 2 -L '") + raw + "' -t " + c.type + " '" + path + "'", &st);
    ASSERT_EQ(st, 0) << c.name;
    ProbeInputs in;
    in.path = path;
    in.name = c.name;
    in.index = int(form.FPathList.size());
    const ProbeResult r = c.probe(in);
    ASSERT_TRUE(r.accepted) << c.name;
    EXPECT_EQ(r.node.text, c.name);
    form.FPathList.push_back({true, path});
    form.FWaveRecords += r.record;
    nodes.push_back({c.name, 3, 4, -1});
  }
  build_wave_bank(model, form, nodes);
  for (uint16_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(cases[i].name);
    SAMPLEBUFFERS b;
    build_sample_buffers(model, form, i, 2, 0, b, 16);
    std::vector<int16_t> got_left = vrlp::test::words16(std::vector<uint8_t>(b.left.begin(), b.left.begin() + b.left_bytes));
    std::vector<int16_t> got_right =
        vrlp::test::words16(std::vector<uint8_t>(b.right.begin(), b.right.begin() + b.right_bytes));
    std::vector<int16_t> want_left, want_right;
    for (size_t k = 0; k < inter.size(); k += 2) want_left.push_back(inter[k]), want_right.push_back(inter[k + 1]);
    EXPECT_EQ(got_left, want_left);
    EXPECT_EQ(got_right, want_right);
  }
}
