// A folder of loose audio files as a bank: wave records become samples, and
// WAV, AIFF, FLAC, Ogg Vorbis and tripleDAT files load as PCM. Fixtures are
// made here, with sox, flac and oggenc where a real encoder is needed.
#include <gtest/gtest.h>

#include <cmath>

#include "app/form_state.h"
#include "formats/audio/flac_codec.h"
#include "formats/audio/wave_bank.h"
#include "model/bank_model.h"
#include "model/dither.h"
#include "model/io/audio_header.h"
#include "model/io/byte_source.h"
#include "model/io/chunks.h"
#include "model/io/endian.h"
#include "model/pipeline.h"
#include "model/sample_loader.h"
#include "tests/support/audio_test_support.h"
#include "tests/support/fakes.h"

using namespace vrlp::io;
using namespace vrlp::test;

namespace {

int g_open_failures = 0;

class AudioFilesTest : public ::testing::Test {
 protected:
  HostFixture host;
  SF2 model;
  TempDir dir;
  FLAC flac;
  // Records the file sizes the model asks the window to show.
  struct ShowingForm : TForm1State {
    std::vector<std::string> shown;
    void ShowFileSize(const std::string& path) override { shown.push_back(path); }
  };
  ShowingForm form;
  std::vector<WaveListNode> nodes;

  void SetUp() override {
    model.source_format = SOURCE_WAVE;
    g_open_failures = 0;
    set_open_failed_handler([](ModelView&) { ++g_open_failures; });
  }
  void TearDown() override { set_open_failed_handler(nullptr); }

  // Adds one probed file: its path entry, its record and its list node.
  void add(const std::string& path, WaveRecord r) {
    r.index = uint32_t(form.FPathList.size());
    form.FPathList.push_back({true, path});
    form.FWaveRecords += wave_record(r);
    nodes.push_back({path.substr(path.rfind('/') + 1), 3, 4, -1});
  }
  std::vector<int16_t> load16(uint16_t index, int channel, int depth = 16) {
    SAMPLEBUFFERS b;
    build_sample_buffers(model, form, index, 2, 1, b, depth);
    const auto& data = channel == 0 ? b.left : b.right;
    const uint32_t n = channel == 0 ? b.left_bytes : b.right_bytes;
    return words16(std::vector<uint8_t>(data.begin(), data.begin() + n));
  }
  static std::vector<int16_t> tone(int n, int channels, double step = 0.03) {
    std::vector<int16_t> v;
    for (int i = 0; i < n; ++i)
      for (int c = 0; c < channels; ++c) v.push_back(int16_t(std::lround(std::sin(i * step * (c + 1)) * 10000)));
    return v;
  }
  // A FLAC stream of a mono tone whose middle frames are overwritten, as a
  // disk error leaves them.
  std::vector<uint8_t> damaged_flac() {
    EXPECT_TRUE(vrlp::test::tool_installed("flac"));
    const std::string raw = dir.file("in.raw"), path = dir.file("whole.flac");
    EXPECT_TRUE(write_file(raw, pcm16(tone(40000, 1))));
    int st = 0;
    run_tool("flac -s -f --force-raw-format --endian=little --sign=signed --channels=1 --bps=16 "
             "--sample-rate=22050 -o '" + path + "' '" + raw + "'",
             &st);
    EXPECT_EQ(st, 0);
    std::vector<uint8_t> bytes = read_file(path);
    EXPECT_GT(bytes.size(), 4000u);
    for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + 600 && i < bytes.size(); ++i) bytes[i] ^= 0x5A;
    return bytes;
  }
  static std::vector<int16_t> channel_of(const std::vector<int16_t>& inter, int channels, int c) {
    std::vector<int16_t> out;
    for (size_t i = size_t(c); i < inter.size(); i += size_t(channels)) out.push_back(inter[i]);
    return out;
  }
};

}  // namespace

TEST(OggComments, RootAndLoopTags) {
  struct Case {
    std::vector<std::string> comments;
    int root, start, end;
  } cases[] = {
      {{"ROOT=64", "LoopStart=1000", "LoopEnd=5000"}, 64, 1000, 5000},
      {{"loop_start=10", "loop_end=20"}, 60, 10, 20},
      {{"root=200"}, 127, -1, -1},
      {{"root=-3"}, 0, -1, -1},
      {{"TITLE=no tags"}, 60, -1, -1},
  };
  for (const Case& c : cases) {
    OggTags t;
    for (const auto& s : c.comments) parse_ogg_comment(s, t);
    EXPECT_EQ(t.root, c.root);
    EXPECT_EQ(t.loop_start, c.start);
    EXPECT_EQ(t.loop_end, c.end);
  }
}

TEST_F(AudioFilesTest, RecordsBecomeSamples) {
  WaveRecord looped;
  looped.channels = 2;
  looped.align = 4;
  looped.size = 4000;  // 1000 frames
  looped.loop = 1;
  looped.loop_start = 10;
  looped.loop_end = 5000;  // past the data: limited to the length
  looped.tune = uint32_t(uint16_t(int16_t(-50)));
  looped.root = 0x80 + 61;
  add(dir.file("a.wav"), looped);
  WaveRecord unknown;
  unknown.tag = 0;
  unknown.loop_start = 5;  // no loop: points cleared
  unknown.loop_end = 9;
  add(dir.file("b.wav"), unknown);
  WaveRecord compressed;
  compressed.tag = 2;
  add(dir.file("c.wav"), compressed);
  build_wave_bank(model, form, nodes);

  ASSERT_EQ(model.sample_count, 3u);
  const SAMPLEDATA& a = model.samples[0];
  EXPECT_EQ(get_text(a.name), "a.wav");
  EXPECT_EQ(get_text(a.output_name), "a");
  EXPECT_EQ(a.channels, 2);
  EXPECT_TRUE(a.interleaved);
  EXPECT_EQ(a.rate, 44100.0f);
  EXPECT_EQ(a.loop_mode, 1);
  EXPECT_EQ(a.loop_start, 10);
  EXPECT_EQ(a.loop_end, 1000);
  EXPECT_EQ(a.fine_tune, -50.0f);
  EXPECT_EQ(a.root_key, 61);
  EXPECT_EQ(a.icon[0], 3);
  EXPECT_EQ(a.icon[1], 4);
  EXPECT_EQ(model.samples[1].loop_start, 0);
  EXPECT_EQ(model.samples[1].loop_end, 0);
  EXPECT_EQ(nodes[0].text, "a.wav");
  EXPECT_EQ(nodes[1].text, "b.wav (Unknown WaveFormat)");
  EXPECT_EQ(nodes[2].text, "c.wav (Compressed)");
  EXPECT_EQ(nodes[2].data, 2);
}

// An extensible file of PCM data loads as PCM; one of four channels is
// listed saying it cannot be loaded, and loading it gives nothing.
TEST_F(AudioFilesTest, ExtensiblePcmLoadsAndManyChannelsSayTheyCannot) {
  std::vector<uint8_t> ext = fmt_body(1, 1, 44100, 16);
  ext[0] = 0xFE;
  ext[1] = 0xFF;
  const uint8_t tail[24] = {22, 0, 16, 0, 4, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
  ext.insert(ext.end(), std::begin(tail), std::end(tail));
  const std::string mono = dir.file("ext.wav"), quad = dir.file("quad.wav");
  const std::vector<int16_t> t = tone(100, 1);
  ASSERT_TRUE(write_file(mono, riff_wave({{"fmt ", ext}, {"data", pcm16(t)}})));
  ASSERT_TRUE(write_file(quad, riff_wave({{"fmt ", fmt_body(1, 4, 44100, 16)}, {"data", pcm16(tone(100, 4))}})));
  // The header parser the bank formats' sample loaders use.
  auto src = FileSource::open(mono);
  ASSERT_TRUE(src);
  WaveHeader h;
  ASSERT_TRUE(read_wave_header(*src, 0, h));
  EXPECT_EQ(h.format_tag, 1);
  EXPECT_EQ(h.data_offset, 68u);
  WaveRecord q;
  q.channels = 4;
  q.align = 8;
  q.offset = 44;
  q.size = 800;
  add(quad, q);
  build_wave_bank(model, form, nodes);
  EXPECT_EQ(nodes[0].text, "quad.wav (4 channels: cannot be loaded)");
  SAMPLEBUFFERS none;
  load_audio_file_sample(model, form, 0, 0, none, 16);
  EXPECT_EQ(none.left_bytes, 0u);
}

TEST_F(AudioFilesTest, ShortOrMissingRecordsGiveNoSamples) {
  form.FWaveRecords = "WAVE 0000 DATA 0000";
  build_wave_bank(model, form, nodes);
  EXPECT_EQ(model.sample_count, 0u);
  // More records than list nodes: only the nodes present are walked.
  add(dir.file("x.wav"), WaveRecord{});
  form.FWaveRecords += wave_record(WaveRecord{});
  form.FWaveRecords.erase(0, 19);
  build_wave_bank(model, form, nodes);
  EXPECT_EQ(model.sample_count, 2u);
  EXPECT_EQ(get_text(model.samples[0].name), "x.wav");
  EXPECT_EQ(get_text(model.samples[1].name), "");
}

TEST_F(AudioFilesTest, LoadingForTheUserShowsTheFileSize) {
  const std::string wav = dir.file("mono.wav");
  ASSERT_TRUE(write_file(wav, riff_wave({{"fmt ", fmt_body(1, 1, 44100, 16)}, {"data", pcm16(tone(100, 1))}})));
  WaveRecord r;
  r.offset = 44;
  r.size = 200;
  add(wav, r);
  build_wave_bank(model, form, nodes);
  ASSERT_EQ(model.sample_count, 1u);
  SAMPLEBUFFERS quiet;
  load_audio_file_sample(model, form, 0, 0, quiet, 16);
  EXPECT_TRUE(form.shown.empty()) << "a writer's fetch shows nothing";
  SAMPLEBUFFERS shown;
  load_audio_file_sample(model, form, 0, 1, shown, 16);
  EXPECT_EQ(form.shown, std::vector<std::string>{wav});
  EXPECT_EQ(shown.left_bytes, 200u);
}

TEST_F(AudioFilesTest, WavFloatAndTripleDatLoad) {
  const auto inter = tone(3000, 2);
  const auto data = pcm16(inter);
  const std::string wav = dir.file("stereo.wav");
  ASSERT_TRUE(write_file(wav, riff_wave({{"fmt ", fmt_body(1, 2, 44100, 16)}, {"data", data}})));
  WaveRecord r;
  r.channels = 2;
  r.align = 4;
  r.offset = 44;
  r.size = 0xFFFFFFFF;  // a size past the end: only the bytes present are read
  add(wav, r);

  // 32-bit float mono with a peak of 2.0: halved when loaded.
  std::vector<uint8_t> fl;
  for (float x : {2.0f, -1.0f, 0.5f, 0.0f}) {
    uint8_t b[4];
    std::memcpy(b, &x, 4);
    fl.insert(fl.end(), b, b + 4);
  }
  const std::string fwav = dir.file("float.wav");
  ASSERT_TRUE(write_file(fwav, riff_wave({{"fmt ", fmt_body(3, 1, 44100, 32)}, {"data", fl}})));
  WaveRecord fr;
  fr.tag = 3;
  fr.bits = 32;
  fr.align = 4;
  fr.offset = 44;
  fr.size = 16;
  add(fwav, fr);

  // tripleDAT: 16-bit stereo in alternating 16384-byte blocks.
  std::vector<int16_t> tds(32768);
  for (int i = 0; i < 32768; ++i) tds[i] = int16_t(i);
  const std::string tpath = dir.file("x.tds");
  ASSERT_TRUE(write_file(tpath, pcm16(tds)));
  WaveRecord tr;
  tr.kind = 7;
  tr.channels = 2;
  tr.align = 4;
  tr.size = 65536;
  add(tpath, tr);
  build_wave_bank(model, form, nodes);

  EXPECT_EQ(load16(0, 0), channel_of(inter, 2, 0));
  EXPECT_EQ(load16(0, 1), channel_of(inter, 2, 1));
  EXPECT_EQ(form.FBankPath, wav);

  SAMPLEBUFFERS b;
  build_sample_buffers(model, form, 1, 1, 0, b, 0);
  ASSERT_EQ(b.bits, BITS_FLOAT32);
  ASSERT_EQ(b.left_bytes, 16u);
  EXPECT_EQ(get_f32le(&b.left[0]), 1.0f);
  EXPECT_EQ(get_f32le(&b.left[4]), -0.5f);
  EXPECT_EQ(load16(1, 0)[0], 32767);

  const auto tl = load16(2, 0), trr = load16(2, 1);
  ASSERT_EQ(tl.size(), 16384u);
  EXPECT_EQ(tl[0], 0);
  EXPECT_EQ(trr[0], 8192);
  EXPECT_EQ(tl[8191], 8191);
  EXPECT_EQ(tl[8192], 16384);
  EXPECT_EQ(trr[8192], 16384 + 8192);
}

TEST_F(AudioFilesTest, AiffFlacAndOggMadeByPeerEncoders) {
  ASSERT_TRUE(vrlp::test::tool_installed("sox"));
  ASSERT_TRUE(vrlp::test::tool_installed("flac"));
  ASSERT_TRUE(vrlp::test::tool_installed("oggenc"));
  const auto inter = tone(20000, 2);
  std::vector<uint8_t> raw24;
  for (int16_t v : inter) {
    const uint32_t u = uint32_t(int32_t(v) * 256 + 3);
    raw24.insert(raw24.end(), {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16)});
  }
  const std::string r24 = dir.file("in24.raw"), r16 = dir.file("in16.raw");
  ASSERT_TRUE(write_file(r24, raw24));
  ASSERT_TRUE(write_file(r16, pcm16(inter)));
  const std::string aif = dir.file("s24.aif"), fl = dir.file("s16.flac"), ogg = dir.file("tone.ogg");
  int st = 0;
  run_tool("sox -t raw -r 44100 -e signed -b 24 -c 2 -L '" + r24 + "' '" + aif + "'", &st);
  ASSERT_EQ(st, 0);
  run_tool("flac -s -f --force-raw-format --endian=little --sign=signed --channels=2 --bps=16 --sample-rate=44100 -o '" +
               fl + "' '" + r16 + "'", &st);
  ASSERT_EQ(st, 0);
  run_tool("oggenc -Q -r -R 44100 -B 16 -C 2 -c ROOT=64 -c LoopStart=1000 -c LoopEnd=5000 -o '" + ogg + "' '" + r16 + "'",
           &st);
  ASSERT_EQ(st, 0);

  // The AIFF probe's findings: SSND data position from the file.
  auto src = FileSource::open(aif);
  ASSERT_TRUE(src);
  Chunk ssnd;
  ASSERT_TRUE(find_chunk(*src, 12, src->size(), Endian::Big, fourcc("SSND"), ssnd));
  uint32_t offset = 0;
  src->u32be(ssnd.body, offset);
  WaveRecord ar;
  ar.kind = 1;
  ar.channels = 2;
  ar.bits = 24;
  ar.align = 6;
  ar.offset = uint32_t(ssnd.body + 8 + offset);
  ar.size = uint32_t(raw24.size());
  add(aif, ar);
  WaveRecord fr;
  fr.kind = 6;
  fr.offset = 44;
  fr.size = 44;
  add(fl, fr);
  WaveRecord orr;
  orr.kind = 2;
  orr.channels = 2;
  add(ogg, orr);
  build_wave_bank(model, form, nodes);

  // AIFF big-endian 24-bit: every 3-byte word reversed before the split.
  SAMPLEBUFFERS b;
  build_sample_buffers(model, form, 0, 2, 0, b, 24);
  ASSERT_EQ(b.bits, 24);
  ASSERT_EQ(b.left_bytes, raw24.size() / 2);
  EXPECT_EQ(get_u24le(&b.left[3]), get_u24le(&raw24[6]));
  EXPECT_EQ(get_u24le(&b.right[3]), get_u24le(&raw24[9]));
  EXPECT_EQ(load16(0, 0), channel_of(inter, 2, 0));

  // FLAC: the stream's own format replaces the probe's defaults.
  EXPECT_EQ(load16(1, 0), channel_of(inter, 2, 0));
  EXPECT_EQ(load16(1, 1), channel_of(inter, 2, 1));
  EXPECT_EQ(model.samples[1].channels, 2);
  EXPECT_EQ(model.samples[1].data_bytes, int32_t(inter.size() * 2));

  // Ogg Vorbis: lossy, so the length and the tags are checked.
  const auto ol = load16(2, 0);
  EXPECT_EQ(ol.size(), 20000u);
  const SAMPLEDATA& o = model.samples[2];
  EXPECT_EQ(o.root_key, 64);
  EXPECT_EQ(o.loop_mode, 1);
  EXPECT_EQ(o.loop_start, 1000);
  EXPECT_EQ(o.loop_end, 5000);
  double err = 0;
  const auto want = channel_of(inter, 2, 0);
  for (size_t i = 1000; i < 19000; ++i) err = std::max(err, std::fabs(double(ol[i]) - want[i]));
  EXPECT_LT(err, 2000.0);
}

TEST_F(AudioFilesTest, DamagedFilesLoadNothingAndNeverCrash) {
  const std::string missing = dir.file("gone.wav");
  add(missing, WaveRecord{.size = 100});
  const std::string junk_ogg = dir.file("junk.ogg");
  ASSERT_TRUE(write_file(junk_ogg, std::vector<uint8_t>(5000, 0x4F)));
  add(junk_ogg, WaveRecord{.kind = 2});
  const std::string junk_flac = dir.file("junk.flac");
  std::vector<uint8_t> fl = {'f', 'L', 'a', 'C', 0x80, 0, 0, 34};
  fl.resize(60, 0xFF);
  ASSERT_TRUE(write_file(junk_flac, fl));
  add(junk_flac, WaveRecord{.kind = 6});
  const std::string shortwav = dir.file("short.wav");
  ASSERT_TRUE(write_file(shortwav, {'R', 'I', 'F', 'F'}));
  add(shortwav, WaveRecord{.offset = 0x7FFFFFF0, .size = 0xFFFFFFFF});
  add(dir.file("folder"), WaveRecord{.size = 10});
  build_wave_bank(model, form, nodes);
  host.progress.shown = false;  // loaded as a click loads them: a box tells what is wrong
  for (uint16_t i = 0; i < 5; ++i) {
    SAMPLEBUFFERS b;
    build_sample_buffers(model, form, i, 2, 1, b, 16);
    EXPECT_TRUE(b.left.empty()) << i;
    EXPECT_TRUE(b.right.empty()) << i;
  }
  EXPECT_EQ(g_open_failures, 2);  // the missing file and the folder name
  EXPECT_FALSE(host.message_box.shown.empty());  // the FLAC decoder's errors are reported
}

// A FLAC file damaged in the middle says so once, naming the file and what
// is wrong, however often its stream is read on the way to playing it.
TEST_F(AudioFilesTest, DamagedFlacSaysSoOnceNamingTheFile) {
  const std::string path = dir.file("broken.flac");
  ASSERT_TRUE(write_file(path, damaged_flac()));
  add(path, WaveRecord{.kind = 6, .offset = 44, .size = 80000});
  build_wave_bank(model, form, nodes);
  host.progress.shown = false;  // loaded as a click loads it, with no progress window shown
  std::string said;  // the bank's memory of what it said
  SAMPLEBUFFERS b;
  build_sample_buffers(model, {form, &said}, 0, 2, 1, b, 16);
  build_sample_buffers(model, {form, &said}, 0, 2, 1, b, 16);
  ASSERT_EQ(host.message_box.shown.size(), 1u);
  EXPECT_EQ(host.message_box.shown[0].text.rfind("The FLAC stream " + path + " is damaged: ", 0), 0u)
      << host.message_box.shown[0].text;

  // The memory is the bank's: another bank built of the same file says so once too.
  SF2 other;
  std::string other_said;
  other.source_format = SOURCE_WAVE;
  build_wave_bank(other, form, nodes);
  build_sample_buffers(other, {form, &other_said}, 0, 2, 1, b, 16);
  build_sample_buffers(other, {form, &other_said}, 0, 2, 1, b, 16);
  build_sample_buffers(model, {form, &said}, 0, 2, 1, b, 16);
  EXPECT_EQ(host.message_box.shown.size(), 2u);
}

// The decoder tells a damaged stream through the reporter its caller
// passes, and through no other: with no progress list shown, one box in the
// language naming the stream; with one shown, none (the caller's lines say
// it: flac_read_note).
TEST_F(AudioFilesTest, ADamagedStreamIsToldThroughTheCallersReporter) {
  const std::vector<uint8_t> bytes = damaged_flac();
  struct Caller : RecordingReporter {
    bool progress = false;
    bool has_progress() const override { return progress; }
  };
  for (const bool progress : {false, true}) {
    SCOPED_TRACE(progress ? "a progress list shown" : "no progress list");
    Caller caller;
    caller.progress = progress;
    FLAC stream;
    stream.stream_name = "Pad.xrni (SampleData/Sample00 (Pad).flac)";
    stream.language = 1;
    stream.decode(nullptr, bytes.data(), bytes.size(), caller);
    ASSERT_EQ(caller.messages.size(), progress ? 0u : 1u);
    if (!progress)
      EXPECT_EQ(caller.messages[0].rfind("Strumień FLAC Pad.xrni (SampleData/Sample00 (Pad).flac) jest uszkodzony: ", 0),
                0u)
          << caller.messages[0];
    EXPECT_NE(flac_read_note(1, stream.stream_name, stream).find("Pad.xrni (SampleData/Sample00 (Pad).flac)"),
              std::string::npos);
  }
  EXPECT_TRUE(host.message_box.shown.empty());
}

TEST_F(AudioFilesTest, FlacOfEightBitsAndOfUnknownLength) {
  ASSERT_TRUE(vrlp::test::tool_installed("flac"));
  // 8-bit FLAC decodes to unsigned bytes, as 8-bit WAV data is, and loads as 16-bit words.
  const std::vector<uint8_t> s8 = {0x00, 0x7F, 0x80, 0xFF, 0x01, 0x40};  // signed bytes
  const std::string r8 = dir.file("in8.raw"), f8 = dir.file("s8.flac");
  ASSERT_TRUE(write_file(r8, s8));
  int st = 0;
  run_tool("flac -s -f --force-raw-format --endian=little --sign=signed --channels=1 --bps=8 --sample-rate=8000 -o '" +
               f8 + "' '" + r8 + "'",
           &st);
  ASSERT_EQ(st, 0);
  ASSERT_TRUE(flac.decode(f8.c_str(), nullptr, 0, vrlp::host_reporter()));
  EXPECT_EQ(flac.decoded, (std::vector<uint8_t>{0x80, 0xFF, 0x00, 0x7F, 0x81, 0xC0}));
  EXPECT_EQ(flac.block_align(), 1);

  // A STREAMINFO without a length (as a stream written to a pipe has it)
  // gives every frame that arrives.
  auto bytes = read_file(f8);
  ASSERT_GT(bytes.size(), 26u);
  bytes[21] &= 0xF0;
  std::fill(bytes.begin() + 22, bytes.begin() + 26, 0);
  ASSERT_TRUE(flac.decode(nullptr, bytes.data(), bytes.size(), vrlp::host_reporter()));
  EXPECT_EQ(flac.total_samples, 0u);
  EXPECT_EQ(flac.data_size(), 6u);
  EXPECT_EQ(flac.decoded, (std::vector<uint8_t>{0x80, 0xFF, 0x00, 0x7F, 0x81, 0xC0}));

  add(f8, WaveRecord{.kind = 6, .offset = 44, .size = 44});
  build_wave_bank(model, form, nodes);
  const auto v = load16(0, 0);
  ASSERT_EQ(v.size(), 6u);
  EXPECT_EQ(v[0], 0);
  EXPECT_EQ(v[2], -32768);
  EXPECT_EQ(model.samples[0].rate, 8000.0f);
  EXPECT_EQ(model.samples[0].bits, 8);
}

TEST_F(AudioFilesTest, OggWithOneLoopTagGetsNoLoop) {
  ASSERT_TRUE(vrlp::test::tool_installed("oggenc"));
  const std::string r16 = dir.file("in.raw"), ogg = dir.file("half.ogg");
  ASSERT_TRUE(write_file(r16, pcm16(tone(4000, 1))));
  int st = 0;
  run_tool("oggenc -Q -r -R 22050 -B 16 -C 1 -c LOOP_START=100 -o '" + ogg + "' '" + r16 + "'", &st);
  ASSERT_EQ(st, 0);
  add(ogg, WaveRecord{.kind = 2, .root = 60});
  build_wave_bank(model, form, nodes);
  EXPECT_EQ(load16(0, 0).size(), 4000u);
  EXPECT_EQ(model.samples[0].loop_mode, 0);
  EXPECT_EQ(model.samples[0].root_key, 60);
  EXPECT_EQ(model.samples[0].rate, 22050.0f);
  EXPECT_EQ(ogg_state().decoding, 0);
}

TEST_F(AudioFilesTest, MpcHalvesAndSignedAiffBytes) {
  // MPC stereo: all left words, then all right ones.
  const std::string mpc = dir.file("st.snd");
  ASSERT_TRUE(write_file(mpc, pcm16({1, 2, 3, -1, -2, -3})));
  add(mpc, WaveRecord{.kind = 9, .channels = 2, .align = 4, .size = 12});
  // AIFF 8-bit data is signed.
  const std::string aif = dir.file("s8.aif");
  ASSERT_TRUE(write_file(aif, {0x00, 0x7F, 0x80, 0xFF}));
  add(aif, WaveRecord{.kind = 1, .bits = 8, .align = 1, .size = 4});
  build_wave_bank(model, form, nodes);
  EXPECT_EQ(load16(0, 0), (std::vector<int16_t>{1, 2, 3}));
  EXPECT_EQ(load16(0, 1), (std::vector<int16_t>{-1, -2, -3}));
  EXPECT_EQ(load16(1, 0), (std::vector<int16_t>{0, 0x7F00, -32768, -256}));
}
