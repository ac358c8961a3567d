// The Solton MS sound writer: loop fitting, the sample image (unrolled and
// resampled loops, silent loops, the filler), placement in the two banks,
// the tuning bytes, and the round trip through the reader.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <map>

#include "app/form_state.h"
#include "formats/solton/editor.h"
#include "model/bank_model.h"
#include "model/io/byte_source.h"
#include "model/sample_loader.h"
#include "tests/formats/renoise_support.h"
#include "tests/formats/solton_fixture.h"

namespace solton = vrlp::formats::snd;
using solton::SoltonStep1;
using solton::SoltonStep2;
using solton::SoltonWriteResult;
using solton::SOLTON_REGION;
using vrlp::test::HostFixture;
using vrlp::test::TempDir;
using vrlp::test::rn::BankBuilder;

namespace {

// 16-bit mono audio of each sample, as given by the test.
class GivenSamples : public vrlp::formats::SampleSource {
 public:
  std::map<uint16_t, std::vector<int16_t>> audio;
  bool fetch(uint16_t index, int, int, SAMPLEBUFFERS& out) override {
    out.clear();
    auto it = audio.find(index);
    if (it == audio.end()) return false;
    out.left = vrlp::test::pcm16(it->second);
    out.left_bytes = uint32_t(out.left.size());
    out.bits = 16;
    return true;
  }
};

struct WriterFixture : HostFixture {
  SF2 model;
  TForm1State form;
  GivenSamples samples;
  WriterFixture() { form.FCurPreset = 1; }
  // Sample i gets audio and a record that matches it.
  void give(int i, std::vector<int16_t> audio, int32_t loop_start = 0, int32_t loop_end = 0, float rate = 44100) {
    SAMPLEDATA& s = model.samples[size_t(i)];
    s.data_bytes = int32_t(audio.size() * 2);
    s.loop_mode = loop_end > loop_start ? 1 : 0;
    s.loop_start = loop_start;
    s.loop_end = loop_end;
    s.rate = rate;
    samples.audio[uint16_t(i)] = std::move(audio);
  }
  solton::SoltonWriteInputs inputs(const std::string& path = "") {
    return solton::SoltonWriteInputs{model, samples, nullptr, model.source_format, 0, path};
  }
};

std::vector<int16_t> writer_ramp(int n, int step, int start = 0) {
  std::vector<int16_t> v;
  for (int i = 0; i < n; ++i) v.push_back(int16_t(start + i * step));
  return v;
}

// A step-2 editor whose sample list holds these samples, one region each.
SoltonStep2 editor_of(std::initializer_list<int> samples) {
  SoltonStep2 s;
  for (int n : samples) {
    SOLTON_REGION& r = s.FRegions[s.FRegionCount++];
    r.sample = n;
    r.high = int16_t(s.FRegionCount == int(samples.size()) ? 127 : 10 * s.FRegionCount);
    s.FSampleList += reflist::layer_token(uint32_t(n));
  }
  return s;
}

TEST(SoltonWriter, LoopFitting) {
  struct Case {
    int32_t L, T, D;
  };
  for (const Case c : {Case{300, 1536, 1500}, Case{100, 512, 500}, Case{128, 256, 256}, Case{3000, 3072, 3000},
                       Case{512, 512, 512}, Case{700, 768, 700}, Case{256, 256, 256}, Case{2048, 2048, 2048}}) {
    const solton::LoopFit f = solton::fit_loop(c.L);
    EXPECT_EQ(f.T, c.T) << c.L;
    EXPECT_EQ(f.D, c.D) << c.L;
  }
}

TEST(SoltonWriter, SampleImages) {
  WriterFixture fx;
  BankBuilder b(fx.model, 5);
  fx.give(0, writer_ramp(2048, 8, -8000), 512, 1024);   // a 512-word loop: copied as it is
  fx.give(1, writer_ramp(1200, 4), 1000, 1100);          // a 100-word loop: unrolled five times, stretched by 1.024
  fx.give(2, writer_ramp(5000, 4), 1000, 4000);          // a 3,000-word loop: stretched, not unrolled
  fx.give(3, writer_ramp(1000, 16));                     // unlooped
  fx.give(4, writer_ramp(600, 1), 100, 900);             // a loop beyond the audio: the filler
  SoltonStep2 s = editor_of({0, 1, 2, 3, 4});
  std::string error;
  ASSERT_TRUE(s.BuildSoundImage(fx.inputs(), &error)) << error;
  s.RatesToCents();

  const auto& s0 = s.FSlots[0];
  EXPECT_EQ(s0.offset, 0u);
  EXPECT_EQ(s0.loop_start, 512u);
  EXPECT_EQ(s0.loop_end, 1024u);
  EXPECT_EQ(s0.rate, 44100);
  EXPECT_EQ(s0.cents, 0);
  ASSERT_EQ(s0.words.size(), 1024u);
  for (int k = 0; k < 1024; ++k) ASSERT_EQ(s0.words[size_t(k)], int16_t((-8000 + 8 * k) & 0xFFF0)) << k;

  const auto& s1 = s.FSlots[1];
  EXPECT_EQ(s1.offset, 2048u);
  EXPECT_EQ(s1.loop_start, 1024u);  // 1000 x 1.024
  EXPECT_EQ(s1.loop_end, 1536u);    // (1000 + 500) x 1.024
  EXPECT_EQ(s1.rate, 45158);        // 44100 x 1.024
  EXPECT_EQ(s1.cents, 41);

  // A ramp stays a ramp under the cubic: word j is the input at j / 1.024.
  const auto& s2 = s.FSlots[2];
  EXPECT_EQ(s2.offset, 2048u + 2 * 1536u);
  EXPECT_EQ(s2.loop_start, 1024u);
  EXPECT_EQ(s2.loop_end, 4096u);
  for (int j = 2; j < 4090; ++j) ASSERT_NEAR(s2.words[size_t(j)], 4.0 * j / 1.024, 16.0) << j;

  // The unlooped sample ends in a silent page: 1,024 + 256 words.
  const auto& s3 = s.FSlots[3];
  EXPECT_EQ(s3.offset, s2.offset + 2 * 4096u);
  EXPECT_EQ(s3.loop_start, 1024u);
  EXPECT_EQ(s3.loop_end, 1280u);
  EXPECT_EQ(s3.words[999], int16_t((999 * 16) & 0xFFF0));
  EXPECT_EQ(s3.words[1000], 0);
  const auto& s4 = s.FSlots[4];
  EXPECT_EQ(s4.offset, s3.offset + 2560u);
  EXPECT_EQ(s4.loop_start, 256u);
  EXPECT_EQ(s4.loop_end, 512u);
  EXPECT_EQ(s4.words[300], 0x3FF0);

  // A loop whose start falls between pages gets a silent lead-in.
  fx.give(0, writer_ramp(2000, 2), 100, 400);
  SoltonStep2 lead = editor_of({0});
  ASSERT_TRUE(lead.BuildSoundImage(fx.inputs(), &error));
  EXPECT_EQ(lead.FSlots[0].loop_start, 256u);  // 102 + 154
  EXPECT_EQ(lead.FSlots[0].loop_end, 1792u);   // 1638 + 154
  EXPECT_EQ(lead.FSlots[0].words[153], 0);
}

TEST(SoltonWriter, PlacementInTheTwoBanks) {
  WriterFixture fx;
  BankBuilder b(fx.model, 3);
  fx.give(0, std::vector<int16_t>(130000, 160));  // 130,304 words with its silent page
  fx.give(1, writer_ramp(1000, 16));
  SoltonStep2 s = editor_of({0, 1});
  std::string error;
  ASSERT_TRUE(s.BuildSoundImage(fx.inputs(), &error)) << error;
  EXPECT_EQ(s.FSlots[1].offset, 0x40000u);  // it would straddle word 0x1FF00

  // A third large sample no longer fits: refused, naming it.
  fx.give(1, std::vector<int16_t>(130000, 160));
  fx.give(2, std::vector<int16_t>(130000, 160));
  SoltonStep2 full = editor_of({0, 1, 2});
  EXPECT_FALSE(full.BuildSoundImage(fx.inputs(), &error));
  EXPECT_NE(error.find("'S2' does not fit"), std::string::npos) << error;
  EXPECT_TRUE(full.FSlots[0].words.empty());

  TempDir dir;
  const SoltonWriteResult r = full.WriteSndFile(fx.inputs(dir.file("full.snd")));
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(vrlp::io::is_regular_file(dir.file("full.snd")));
}

TEST(SoltonWriter, TuningBytes) {
  WriterFixture fx;
  BankBuilder b(fx.model, 1);
  fx.give(0, writer_ramp(1000, 16), 0, 0, 22050);
  SoltonStep2 s = editor_of({0});
  s.FRegions[0].root = 60;
  std::string error;
  ASSERT_TRUE(s.BuildSoundImage(fx.inputs(), &error));
  s.RatesToCents();
  EXPECT_EQ(s.FSlots[0].cents, -1200);
  const std::vector<uint8_t> m = s.ParameterMessage(SOURCE_SF2);
  ASSERT_EQ(m.size(), 15u + 120 + 1);
  const uint8_t* r = &m[7 + 8 + 4];
  EXPECT_EQ(r[33], 109);  // -19
  EXPECT_EQ(r[34], 1);
  EXPECT_EQ(r[31], 101);  // -27
  EXPECT_EQ(r[32], 1);
  // A Solton sound's own tuning takes no offset.
  const std::vector<uint8_t> own = s.ParameterMessage(SOURCE_SOLTON);
  EXPECT_EQ(own[7 + 8 + 4 + 33], 109);
  EXPECT_EQ(own[7 + 8 + 4 + 31], 0);
}

TEST(SoltonWriter, RoundTripThroughTheReader) {
  WriterFixture fx;
  BankBuilder b(fx.model, 3);
  b.zone(0, 0, 0, 30).gens[GEN_ROOT_KEY] = 36;
  b.zone(0, 1, 40, 60).gens[GEN_ROOT_KEY] = 52;
  b.zone(0, 2, 61, 127).gens[GEN_ROOT_KEY] = 84;
  for (ZONEDATA& z : fx.model.zones) z.gen_set[GEN_ROOT_KEY] = 1;
  fx.give(0, writer_ramp(1500, 20, -15000));            // unlooped
  fx.give(1, writer_ramp(2048, -12, 12000), 512, 1024); // looped, no stretch
  fx.give(2, writer_ramp(1200, 4), 1000, 1100);         // looped, stretched: 20 cents after the -21 offset

  SoltonStep1 s1;
  s1.ResetForShow();
  s1.Rebuild({fx.model, fx.form});
  ASSERT_TRUE(s1.FEnterEnabled);
  SoltonStep2 s;
  s.FRegionList = s1.FRegionList;
  s.PrepareRegions(s1.FExcluded);
  s.LoadRegions({fx.model, fx.form}, "Solton MS Sound Editor");
  s.LoadModelParameters({fx.model, fx.form});
  s.FRegions[2].transpose = 2;
  s.FRegions[1].tune = -30;
  TempDir dir;
  const std::string path = dir.file(s.FSoundName + ".snd");
  const SoltonWriteResult w = s.WriteSndFile(fx.inputs(path));
  ASSERT_TRUE(w.ok) << w.error;
  ASSERT_TRUE(w.written);
  const std::vector<uint8_t> file = vrlp::test::read_file(path);
  EXPECT_EQ(int64_t(file.size()), w.size);
  EXPECT_EQ(file[0], 0xF0);
  EXPECT_EQ(file[6], 0x06);
  EXPECT_EQ(s.FSampleList, "0000 0001 0002 ");

  // Back through the reader.
  GivenSamples written_audio = fx.samples;
  fx.model.reset();
  vrlp::io::MemorySource src(file);
  std::string error;
  ASSERT_TRUE(SOLTON().read(fx.model, src, 0, &error)) << error;
  fx.model.source_format = SOURCE_SOLTON;
  ASSERT_EQ(fx.model.zone_count, 3u);
  EXPECT_EQ(fx.model.sample_count, 3u);
  EXPECT_EQ(get_text(fx.model.presets[1].name), "PAD");
  struct Want {
    int low, high, root;
    float cents;
  };
  // In 1/128 semitone: -21 cents are -27; -21 - 30 cents are -65; 41 - 21 cents of the
  // stretched sample are 26; the reader adds the keyboard's 21 cents back; the transpose
  // of 2 lowers the root read back.
  const Want want[3] = {{0, 35, 36, -27 * 100 / 128.0f + 21}, {36, 60, 52, -65 * 100 / 128.0f + 21},
                        {61, 127, 82, 26 * 100 / 128.0f + 21}};
  for (int i = 0; i < 3; ++i) {
    const ZONEDATA& z = fx.model.zones[size_t(i)];
    EXPECT_EQ(int(z.gens[GEN_KEY_RANGE]), want[i].low + 256 * want[i].high) << i;
    EXPECT_EQ(int(z.gens[GEN_ROOT_KEY]), want[i].root) << i;
    EXPECT_FLOAT_EQ(z.gens[GEN_FINE_TUNE], want[i].cents) << i;
  }
  // The second region's slot sits after the first's 1,536 + 256 words; the cents
  // of the stretched sample shift its tuning, not its key.
  EXPECT_EQ(fx.model.samples[1].data_offset, 1792);
  EXPECT_EQ(fx.model.samples[1].loop_start, 512);
  EXPECT_EQ(fx.model.samples[1].loop_end, 1024);

  // The audio comes back as its own top 12 bits, looped or not.
  const vrlp::formats::FormatDescriptor* f = vrlp::formats::find_format(SOURCE_SOLTON);
  for (int i : {0, 1}) {
    SAMPLEBUFFERS out;
    SampleRequest request{fx.model, uint16_t(i), 0, out, 16, std::string(), fx.form, nullptr};
    f->sample_data.load(request);
    const std::vector<int16_t>& in = written_audio.audio[uint16_t(i)];
    const size_t n = std::min<size_t>(in.size(), out.left_bytes / 2);
    ASSERT_GE(n, i == 0 ? 1500u : 1024u);
    for (size_t k = 0; k < n; ++k)
      ASSERT_EQ(int16_t(out.left[2 * k] | (out.left[2 * k + 1] << 8)), int16_t(in[k] & 0xFFF0)) << i << " " << k;
  }
}

TEST(SoltonWriter, NothingToWriteAndUnwritableFolders) {
  WriterFixture fx;
  BankBuilder b(fx.model, 1);
  fx.give(0, writer_ramp(300, 16));
  SoltonStep2 none;
  const SoltonWriteResult empty = none.WriteSndFile(fx.inputs("/nonexistent/x.snd"));
  EXPECT_TRUE(empty.ok);
  EXPECT_FALSE(empty.written);

  SoltonStep2 s = editor_of({0});
  const SoltonWriteResult r = s.WriteSndFile(fx.inputs("/nonexistent-folder/x.snd"));
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("Can't write to file /nonexistent-folder/x.snd"), std::string::npos) << r.error;
}

}  // namespace
