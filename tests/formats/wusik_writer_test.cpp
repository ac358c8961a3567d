// Presets written for the Wusik destinations: chunk lengths, loops, rates and
// roots of the sample sets, the real-mono modes and stereo chunks, sets of
// stacked layers and their names, shortened names, merged neighbours, preset
// and bank files with the blank program filled in, banks of 96 programs, and
// everything read back by our reader.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "formats/wiring.h"
#include "formats/wusik/wusik.h"
#include "model/bank_model.h"
#include "tests/formats/wusik_fixture.h"
#include "tests/support/sf2_fixture.h"

namespace {
using namespace vrlp::test;

class WusikWriting : public WusikWriterTest {
 protected:
  WsFile set(const std::string& name) { return ws_parse(read_file(dir.file(name))); }
  bool logged(const std::string& start) const {
    for (const std::string& l : host.progress.status)
      if (l.rfind(start, 0) == 0) return true;
    return false;
  }
  static void set_gen(ZONEDATA& z, int slot, float v) {
    z.gens[slot] = v;
    z.gen_set[slot] = 1;
  }
};

// One mono tone of 100 frames without a loop.
SfBank one_tone(uint32_t rate = 44100) {
  SfBank b;
  b.samples = {{"Tone", saw_tone(100, 331), rate, 60, 0, 0, 0, 0, 1}};
  b.instruments = {{"Tone", {{{GEN_KEY_RANGE, range(36, 84)}, {GEN_SAMPLE_ID, 0}}}, {}}};
  b.presets = {{"Tone", 0, 0, {{{GEN_INSTRUMENT, 0}}}, {}}};
  return b;
}

// A stereo pair panned hard left and right over the whole keyboard.
SfBank stereo_bank() {
  SfBank b;
  b.samples = {{"PadL", saw_tone(100, 97), 44100, 60, 0, 0, 0, 1, SAMPLE_LEFT},
               {"PadR", saw_tone(100, 89), 44100, 60, 0, 0, 0, 0, SAMPLE_RIGHT}};
  b.samples[0].link = 1, b.samples[1].link = 0;
  b.instruments = {{"Pad", {{{GEN_PAN, uint16_t(-500)}, {GEN_SAMPLE_ID, 0}}, {{GEN_PAN, 500}, {GEN_SAMPLE_ID, 1}}}, {}}};
  b.presets = {{"Pad", 0, 0, {{{GEN_INSTRUMENT, 0}}}, {}}};
  return b;
}

TEST_F(WusikWriting, ChunkLengthsAndLoopsOfBothFormats) {
  const SfBank bank = one_tone();
  open(bank);
  ASSERT_TRUE(write("wusik", "Out.WusikSND").ok);
  const WsFile w = set("Out.WusikSND");
  EXPECT_EQ(w.notice.substr(0, 10), "WusikSND (");
  EXPECT_EQ(w.notice.size(), 158u);
  ASSERT_EQ(w.count, 1u);
  ASSERT_EQ(w.chunks.size(), 1u);
  const WsChunk& c = w.chunks[0];
  // 100 frames: 96 + 32 = 128, then an 80-frame silent loop from 128 to 168 (stored 167).
  EXPECT_EQ(c.length, 208);
  EXPECT_EQ(c.loop_start, 128);
  EXPECT_EQ(c.loop_end, 167);
  EXPECT_EQ(c.key_low, 36);
  EXPECT_EQ(c.key_high, 84);
  EXPECT_EQ(c.vel_high, 127);
  EXPECT_EQ(c.root, 60);
  EXPECT_EQ(c.rate, 44100);
  EXPECT_EQ(c.channels, 0);
  ASSERT_EQ(c.values.size(), 208u);
  for (int i = 0; i < 100; ++i) ASSERT_FLOAT_EQ(c.values[size_t(i)], ws_float(bank.samples[0].frames[size_t(i)])) << i;
  for (int i = 100; i < 208; ++i) ASSERT_EQ(c.values[size_t(i)], 0.0f) << i;
  EXPECT_TRUE(logged("Saving 'Out.WusikSND'"));
  EXPECT_TRUE(logged(std::to_string(204 + 44 + 4 * 208) + " bytes"));

  ASSERT_TRUE(write("dashsnd", "Out.DASHsnd").ok);
  const WsFile d = set("Out.DASHsnd");
  EXPECT_EQ(d.notice.substr(0, 32), "DASH Signature Sound File Format");
  EXPECT_EQ(d.notice.size(), 166u);
  ASSERT_EQ(d.chunks.size(), 1u);
  EXPECT_EQ(d.chunks[0].length, 180);
  EXPECT_EQ(d.chunks[0].loop_start, 100);
  EXPECT_EQ(d.chunks[0].loop_end, 139);
}

TEST_F(WusikWriting, TuningGoesIntoRateAndRoot) {
  open(one_tone(22050));
  // An octave of fine tune doubles the rate; a coarse tune moves the root.
  set_gen(model.zones[0], GEN_FINE_TUNE, 1200);
  set_gen(model.zones[0], GEN_COARSE_TUNE, 12);
  ASSERT_TRUE(write("wusik", "Tuned.WusikSND").ok);
  const WsFile w = set("Tuned.WusikSND");
  ASSERT_EQ(w.chunks.size(), 1u);
  EXPECT_EQ(w.chunks[0].rate, 44100);
  EXPECT_EQ(w.chunks[0].root, 48);
  // A looped sample keeps its loop; the stored end is the last frame inside it.
  model.zones[0].gen_set[GEN_FINE_TUNE] = model.zones[0].gen_set[GEN_COARSE_TUNE] = 0;
  set_gen(model.zones[0], GEN_SAMPLE_MODES, 1);
  model.zones[0].loop_start = 10;
  model.zones[0].loop_end = 90;
  ASSERT_TRUE(write("dashsnd", "Looped.DASHsnd").ok);
  const WsFile l = set("Looped.DASHsnd");
  EXPECT_EQ(l.chunks[0].rate, 22050);
  EXPECT_EQ(l.chunks[0].length, 100);
  EXPECT_EQ(l.chunks[0].loop_start, 10);
  EXPECT_EQ(l.chunks[0].loop_end, 89);
}

// The sample's own tune counts once: a SoundFont's pitch correction with
// or without a zone tune of its own, an STS zone that already holds it.
TEST_F(WusikWriting, TheSamplesOwnTuneCountsOnce) {
  open(one_tone(22050));
  struct Case {
    int32_t source;
    bool zone_tune;
    uint32_t rate;
  };
  const Case cases[] = {
      {SOURCE_SF2, false, 44100},  // the correction alone: one octave
      {SOURCE_SF2, true, 88200},   // zone and correction: two octaves
      {SOURCE_STS, true, 44100},   // the zone holds the sample's tune already
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    model.source_format = c.source;
    model.samples[0].fine_tune = 1200;
    model.zones[0].gen_set[GEN_FINE_TUNE] = 0;
    if (c.zone_tune) set_gen(model.zones[0], GEN_FINE_TUNE, 1200);
    const std::string name = "Tune" + std::to_string(n++) + ".WusikSND";
    ASSERT_TRUE(write("wusik", name).ok);
    const WsFile w = set(name);
    ASSERT_EQ(w.chunks.size(), 1u);
    EXPECT_EQ(w.chunks[0].rate, c.rate);
  }
}

// A zone without a root key of its own plays its sample at the sample's root.
TEST_F(WusikWriting, AZoneWithoutARootKeyTakesItsSamples) {
  SfBank b = one_tone();
  b.samples[0].root = 72;
  open(b);
  model.zones[0].gen_set[GEN_ROOT_KEY] = 0;  // as sources whose zones have no root key of their own
  ASSERT_TRUE(write("wusik", "Root.WusikSND").ok);
  const WsFile w = set("Root.WusikSND");
  ASSERT_EQ(w.chunks.size(), 1u);
  EXPECT_EQ(w.chunks[0].root, 72);
}

TEST_F(WusikWriting, StereoPairsAndRealMonoModes) {
  const SfBank bank = stereo_bank();
  open(bank);
  auto left = [&](size_t i) { return ws_float(bank.samples[0].frames[i]); };
  auto right = [&](size_t i) { return ws_float(bank.samples[1].frames[i]); };

  // Mode 0: the halves are two sets, named for their sides.
  ASSERT_TRUE(write("wusik", "Pad.WusikSND").ok);
  EXPECT_EQ(set("Pad-L.WusikSND").chunks.size(), 1u);
  EXPECT_EQ(set("Pad-R.WusikSND").chunks.size(), 1u);
  EXPECT_FLOAT_EQ(set("Pad-R.WusikSND").chunks[0].values[5], right(5));

  // Real mono: one set of one mono chunk, left, right or their mean.
  for (int mode = 1; mode <= 3; ++mode) {
    SCOPED_TRACE(mode);
    form.settings.WusikRealMonoExport = mode;
    const std::string name = "Mono" + std::to_string(mode);
    ASSERT_TRUE(write("wusik", name + ".WusikSND").ok);
    const WsFile m = set(name + ".WusikSND");
    ASSERT_EQ(m.chunks.size(), 1u);
    EXPECT_EQ(m.chunks[0].channels, 0);
    EXPECT_EQ(m.chunks[0].length, 208);
    for (size_t i = 0; i < 100; ++i) {
      const float want = mode == 1 ? left(i) : mode == 2 ? right(i) : (left(i) + right(i)) * 0.5f;
      ASSERT_FLOAT_EQ(m.chunks[0].values[i], want) << i;
    }
  }
  form.settings.WusikRealMonoExport = 0;

  // "wusikv4": the pair is one stereo chunk, all left values, then all right ones.
  ASSERT_TRUE(write("wusikv4", "Stereo.WusikPRST").ok);
  const WsFile s = set("Stereo.WusikSND");
  ASSERT_EQ(s.chunks.size(), 1u);
  EXPECT_EQ(s.chunks[0].channels, 2);
  EXPECT_EQ(s.chunks[0].length, 416);
  EXPECT_EQ(s.chunks[0].loop_start, 128);
  EXPECT_EQ(s.chunks[0].loop_end, 167);
  EXPECT_FLOAT_EQ(s.chunks[0].values[3], left(3));
  EXPECT_FLOAT_EQ(s.chunks[0].values[208 + 3], right(3));
}

TEST_F(WusikWriting, MonoChunkInAStereoSetPlaysOnBothSides) {
  SfBank b = stereo_bank();
  b.samples.push_back({"Bell", saw_tone(100, 13), 44100, 72, 0, 0, 0, 0, 1});
  b.instruments[0].zones[0].insert(b.instruments[0].zones[0].begin(), {GEN_KEY_RANGE, range(0, 59)});
  b.instruments[0].zones[1].insert(b.instruments[0].zones[1].begin(), {GEN_KEY_RANGE, range(0, 59)});
  b.instruments[0].zones.push_back({{GEN_KEY_RANGE, range(60, 127)}, {GEN_SAMPLE_ID, 2}});
  open(b);
  ASSERT_TRUE(write("wusikv4", "Mixed.WusikPRST").ok);
  const WsFile s = set("Mixed.WusikSND");
  ASSERT_EQ(s.count, 2u);
  ASSERT_EQ(s.chunks.size(), 2u);
  const WsChunk& bell = s.chunks[1];
  EXPECT_EQ(bell.channels, 2);
  EXPECT_EQ(bell.length, 416);
  EXPECT_EQ(bell.key_low, 60);
  EXPECT_EQ(std::vector<float>(bell.values.begin(), bell.values.begin() + 208),
            std::vector<float>(bell.values.begin() + 208, bell.values.end()));
}

TEST_F(WusikWriting, StackedLayersMergedNeighboursAndShortNames) {
  SfBank b;
  b.samples = {{"A", saw_tone(40, 7), 44100, 60, 0, 0, 0, 0, 1}, {"B", saw_tone(40, 9), 44100, 60, 0, 0, 0, 0, 1}};
  b.instruments = {{"Stack", {{{GEN_SAMPLE_ID, 0}}, {{GEN_SAMPLE_ID, 1}}}, {}},
                   {"Keys", {{{GEN_KEY_RANGE, range(60, 60)}, {GEN_SAMPLE_ID, 0}}, {{GEN_KEY_RANGE, range(61, 61)}, {GEN_SAMPLE_ID, 0}}}, {}}};
  b.presets = {{"Stack", 0, 0, {{{GEN_INSTRUMENT, 0}}}, {}}, {"Keys", 1, 0, {{{GEN_INSTRUMENT, 1}}}, {}}};
  open(b);
  // Two full-range zones overlap: two sets.
  ASSERT_TRUE(write("wusik", "Stack.WusikSND").ok);
  EXPECT_TRUE(std::filesystem::exists(dir.file("Stack 1.WusikSND")));
  EXPECT_TRUE(std::filesystem::exists(dir.file("Stack 2.WusikSND")));
  // Neighbouring keys of one sample with equal settings become one chunk.
  ASSERT_TRUE(write("wusik", "Keys.WusikSND", 2).ok);
  const WsFile k = set("Keys.WusikSND");
  EXPECT_EQ(k.count, 1u);
  ASSERT_EQ(k.chunks.size(), 1u);
  EXPECT_EQ(k.chunks[0].key_low, 60);
  EXPECT_EQ(k.chunks[0].key_high, 61);

  // A 24-character name that exists is shortened to 17 characters and tried bare, then numbered.
  const std::string name = "Analog Strings Ensemble1";
  ASSERT_TRUE(write_file(dir.file(name + ".WusikSND"), {1}));
  ASSERT_TRUE(write("wusik", name + ".WusikSND", 2).ok);
  EXPECT_TRUE(std::filesystem::exists(dir.file("AnalogStrngsnsmbl.WusikSND")));
  ASSERT_TRUE(write("wusik", name + ".WusikSND", 2).ok);
  EXPECT_TRUE(std::filesystem::exists(dir.file("AnalogStrngsnsmbl(1).WusikSND")));
  EXPECT_EQ(read_file(dir.file(name + ".WusikSND")), std::vector<uint8_t>{1});

  const struct {
    const char* text;
    size_t limit;
    const char* want;
  } cases[] = {{"Strings", 5, "Strin"}, {"Big Hall", 6, "BigHll"}, {"Warm Soft Pad", 10, "Warm SftPd"},
               {"Organ", 10, "Organ"}};
  for (const auto& c : cases) EXPECT_EQ(WUSIK::shorten_name(c.text, c.limit), c.want) << c.text;
}

TEST_F(WusikWriting, SampleWithoutAudioLeavesNoPromisedChunk) {
  SfBank b = one_tone();
  b.samples.push_back({"Empty", {}, 44100, 60, 0, 0, 0, 0, 1});
  b.instruments[0].zones.push_back({{GEN_KEY_RANGE, range(85, 127)}, {GEN_SAMPLE_ID, 1}});
  open(b);
  ASSERT_TRUE(write("wusik", "Gap.WusikSND").ok);
  const WsFile w = set("Gap.WusikSND");
  EXPECT_EQ(w.chunks.size(), 1u);
  EXPECT_EQ(w.count, 1u) << "the count is that of the chunks written";
  EXPECT_EQ(w.size, 204u + 44 + 4 * 208);
  // A cancelled export leaves no set file and writes no program.
  host.progress.cancel = true;
  const auto r = write("wusikprst", "Cancelled.WusikPRST");
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(std::filesystem::exists(dir.file("Cancelled.WusikSND")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("Cancelled.WusikPRST")));
}

TEST_F(WusikWriting, PresetFileRecordsAndProgramValues) {
  SfBank b;
  b.samples = {{"Lead", saw_tone(100, 331), 44100, 60, 0, 0, 0, 0, 1}};
  b.instruments = {{"Lead",
                    {{{GEN_KEY_RANGE, range(24, 96)}, {GEN_VEL_RANGE, range(0, 100)}, {GEN_PAN, 500},
                      {GEN_VOL_ENV_SUSTAIN, 200}, {GEN_SAMPLE_ID, 0}}}, {}}};
  b.presets = {{"Lead", 0, 0, {{{GEN_INSTRUMENT, 0}}}, {}}};
  open(b);
  ASSERT_TRUE(write("wusikprst", "Lead.WusikPRST").ok);
  const std::vector<uint8_t> p = read_file(dir.file("Lead.WusikPRST"));
  ASSERT_EQ(p.size(), 8001u + 68 * 132 + 8 + 3072);
  EXPECT_EQ(p[0], 1);
  auto value = [&p](int k) { return getf(p, 1 + 4 * size_t(k)); };
  EXPECT_EQ(value(382), 1.0f) << "oscillator 1 plays the set";
  EXPECT_EQ(value(383), 0.0f);
  EXPECT_EQ(value(3), 1.0f) << "a set panned hard right";
  EXPECT_EQ(value(427), 1.0f);
  EXPECT_FLOAT_EQ(value(20), 24.0f / 127.0f);
  EXPECT_FLOAT_EQ(value(21), 96.0f / 127.0f);
  EXPECT_FLOAT_EQ(value(19), 100.0f / 127.0f);
  EXPECT_EQ(value(15), 1.0f);
  EXPECT_EQ(value(4), 1.0f) << "no attenuation: full level";
  EXPECT_NEAR(value(13), std::pow(10.0, -20.0 / 20.0), 1e-6) << "sustain 20 dB down";
  EXPECT_EQ(value(25), 0.0f) << "an open filter leaves the filter off";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&p[1 + 3224 - 24])), "Lead");
  // The sound paths: 68 records of a length (at least 128) and the text.
  EXPECT_EQ(get32(p, 8001), 128u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&p[8005])), "SoundSets\\Lead.WusikSND");
  EXPECT_EQ(get32(p, 8001 + 132), 128u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&p[8005 + 132])), "SoundSets\\Waveforms\\Silence.WusikSND");
  EXPECT_TRUE(logged("Created Preset 'Lead.WusikPRST' - " + std::to_string(p.size()) + " bytes"));

  // Into the data folder: the set under its category, the preset under "Presets",
  // and the stored path relative to the data folder.
  std::filesystem::create_directories(dir.file("data/SoundSets"));
  form.FWusikDataDir = dir.file("data");
  form.FCopyIntoWusik = 1;
  std::strcpy(form.FWusikCategory, "Converted");
  ASSERT_TRUE(write("wusikprst", "Lead.WusikPRST").ok);
  EXPECT_TRUE(std::filesystem::exists(dir.file("data/SoundSets/Converted/Lead.WusikSND")));
  const std::vector<uint8_t> q = read_file(dir.file("data/Presets/Lead.WusikPRST"));
  ASSERT_GT(q.size(), 8005u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&q[8005])), "SoundSets\\Converted\\Lead.WusikSND");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&q[1 + 4924 - 24])), "Converted");
}

}  // namespace
