// The SFZ writer: the text of a small model, the region, item and group
// passes, the sample files (WAV chunk order, Ogg comments), names that never
// collide, round trips through our reader and polyphone's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/form_state.h"
#include "formats/format.h"
#include "formats/open_bank.h"
#include "formats/wiring.h"
#include "formats/sfz/sfzet.h"
#include "model/bank_document.h"
#include "model/bank_model.h"
#include "model/io/byte_source.h"
#include "model/pipeline.h"
#include "tests/support/audio_test_support.h"
#include "tests/support/fakes.h"

using vrlp::test::TempDir;

namespace {

// 16-bit audio made up per sample: a ramp whose start is the sample index.
class FakeSamples : public vrlp::formats::SampleSource {
 public:
  explicit FakeSamples(const SF2& bank) : bank_(bank) {}
  bool fetch(uint16_t index, int channel_mode, int depth, SAMPLEBUFFERS& out) override {
    out.clear();
    const SAMPLEDATA& s = bank_.samples[index];
    const int frames = s.data_bytes / 2;
    std::vector<int16_t> v(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) v[size_t(i)] = int16_t(index * 100 + i);
    out.left = vrlp::test::pcm16(v);
    out.left_bytes = uint32_t(out.left.size());
    if (channel_mode == 2 && s.partner) {
      for (auto& x : v) x = int16_t(-x);
      out.right = vrlp::test::pcm16(v);
      out.right_bytes = uint32_t(out.right.size());
    }
    out.bits = 16;
    return true;
  }

 private:
  const SF2& bank_;
};

using vrlp::test::RecordingReporter;

struct SfzWriter : ::testing::Test {
  vrlp::test::HostFixture host;
  vrlp::BankDocument doc;
  SF2& model = doc.bank();
  TempDir dir;
  FakeSamples samples{model};
  RecordingReporter report;
  TForm1State form;
  vrlp::formats::ConversionRun run;  // the writes of one test are one conversion
  SFZET sfzet;

  // One preset per entry of zones_per_preset, one layer each (keys 0..127).
  // Samples: mono, 200 frames, 44100 Hz, looped 10..90, root 60, named "S<i>".
  void make_bank(int sample_count, const std::vector<std::vector<int>>& preset_zones) {
    model.source_format = SOURCE_SF2;
    model.samples.assign(size_t(sample_count) + 4, SAMPLEDATA{});
    model.sample_count = uint32_t(sample_count);
    for (int i = 0; i < sample_count; ++i) {
      SAMPLEDATA& s = model.samples[size_t(i)];
      set_text(s.name, "S" + std::to_string(i));
      s.rate = 44100;
      s.bits = 16;
      s.channels = 1;
      s.data_bytes = 400;
      s.loop_mode = 1;
      s.loop_start = 10;
      s.loop_end = 90;
      s.root_key = 60;
      s.stereo_role = SAMPLE_MONO;
    }
    model.presets.assign(preset_zones.size() + 2, PRESETDATA{});
    model.preset_count = uint32_t(preset_zones.size());
    model.layers.clear();
    model.zones.clear();
    for (size_t p = 0; p < preset_zones.size(); ++p) {
      set_text(model.presets[p + 1].name, "P" + std::to_string(p + 1));
      LAYERDATA l;
      for (int s : preset_zones[p]) {
        ZONEDATA z;
        z.reset();
        z.sample = uint16_t(s);
        z.gens[GEN_KEY_RANGE] = float(FULL_RANGE);
        z.gens[GEN_VEL_RANGE] = float(FULL_RANGE);
        z.gen_set[GEN_KEY_RANGE] = z.gen_set[GEN_VEL_RANGE] = 1;
        z.gens[GEN_SAMPLE_MODES] = 1;
        z.gen_set[GEN_SAMPLE_MODES] = 1;
        z.loop_start = 10;
        z.loop_end = 90;
        reflist::append_zone(l.zone_list, uint32_t(model.zones.size()));
        model.zones.push_back(z);
      }
      reflist::append_layer(model.presets[p + 1].layer_list, uint32_t(model.layers.size()));
      model.layers.push_back(l);
    }
    model.layer_count = uint32_t(model.layers.size());
    model.zone_count = uint32_t(model.zones.size());
    form.settings.SfzGroupBy = 2;
    form.settings.FolderSetupMode = 0;
  }

  bool write(const std::string& key, int preset, const std::string& name, std::string* error = nullptr) {
    SFZET::WriteEnv env{model, form, key, samples, report, false, &run};
    sfzet.output_path = dir.file(name);
    return sfzet.write(env, preset, error);
  }
  std::string text_of(const std::string& name) {
    std::vector<uint8_t> b = vrlp::test::read_file(dir.file(name));
    return std::string(b.begin(), b.end());
  }
};

}  // namespace

TEST_F(SfzWriter, GoldenTextOfASmallModel) {
  make_bank(2, {{0, 1, 0}});
  ZONEDATA* z = model.zones.data();
  // Zone 0: key 60 with root 60, a CC range, a release trigger, volume -6.02 dB.
  z[0].gens[GEN_KEY_RANGE] = 60 + 256 * 60;
  z[0].gens[GEN_ATTENUATION] = float(6.02 / 0.0385);
  z[0].gen_set[GEN_ATTENUATION] = 1;
  const uint8_t cc[10] = {64, 64, 127};
  const uint8_t trig[10] = {DIM_RELEASE_TRIGGER, 64, 127, 1};
  std::memcpy(z[0].dims[0], cc, 10);
  std::memcpy(z[0].dims[1], trig, 10);
  // Zone 1: root 62 over the whole keyboard, a random range, its own loop.
  z[1].gens[GEN_ROOT_KEY] = 62;
  z[1].gen_set[GEN_ROOT_KEY] = 1;
  const uint8_t rnd[10] = {DIM_RANDOM, 64, 127};
  std::memcpy(z[1].dims[0], rnd, 10);
  z[1].loop_start = 20;
  // Zone 2: velocities 0..63, no loop.
  z[2].gens[GEN_VEL_RANGE] = 0 + 256 * 63;
  z[2].gens[GEN_SAMPLE_MODES] = 0;
  // Every zone: decay 1.5 s (promoted to the group), cutoff 20000 Hz (the default).
  for (int i = 0; i < 3; ++i) {
    z[i].gens[GEN_VOL_ENV_DECAY] = float(1200 * std::log2(1.5));
    z[i].gen_set[GEN_VOL_ENV_DECAY] = 1;
    z[i].gens[GEN_FILTER_CUTOFF] = float(1200 * std::log2(20000.0) - 3638);
    z[i].gen_set[GEN_FILTER_CUTOFF] = 1;
  }
  ASSERT_TRUE(write("sfzet_wave", 1, "Golden.sfz"));
  // A loop end is written as the last frame of the loop (inclusive).
  EXPECT_EQ(text_of("Golden.sfz"),
            "<group>\r\nampeg_decay=1.5\r\n\r\n"
            "<region> sample=S0.wav\r\nkey=60\r\nvolume=-6.02\r\nlocc64=64\r\nhicc64=127\r\ntrigger=release\r\n\r\n"
            "<region> sample=S1.wav\r\nlokey=0\r\nhikey=127\r\npitch_keycenter=62\r\nloop_start=20\r\nloop_end=89\r\n"
            "loop_mode=loop_continuous\r\nlorand=0.500\r\nhirand=1.000\r\n\r\n"
            "<region> sample=S0.wav\r\nlokey=0\r\nhikey=127\r\nlovel=0\r\nhivel=63\r\nloop_mode=no_loop\r\n\r\n"
            "\r\n");
  EXPECT_EQ(report.lines.back(), "Created SFZ preset '" + dir.file("Golden.sfz") + "'.");

  // As Ogg Vorbis the loop is always stated.
  ASSERT_TRUE(write("sfzet_ogg80", 1, "Golden.sfz"));
  const std::string ogg = text_of("Golden(1).sfz");
  EXPECT_NE(ogg.find("<region> sample=S0.ogg\r\nkey=60\r\nloop_start=10\r\nloop_end=89\r\nloop_mode=loop_continuous\r\n"),
            std::string::npos)
      << ogg;
}

// Short times, slow LFOs, quiet sustains and low cutoffs keep their value
// (FluidR3_GM's "Alto Sax" attack of -9214 timecents, 4.9 ms, was written
// 0.005 s; "Synth Strings 3"'s LFO of -10136 cents, 0.0234 Hz, 0.023 Hz;
// "Chiffer Lead"'s cutoff of 1139 cents, 15.8 Hz, 20 Hz): each opcode's
// value, read from the text as SFZ defines it, is within a timecent or a cent
// of the source (the fidelity check allows 25 and 10), a sustain within half
// a centibel (5).
TEST_F(SfzWriter, SmallTimesSlowLfosAndLowCutoffsKeepTheirValues) {
  make_bank(1, {{0}});
  ZONEDATA& z = model.zones[0];
  const struct {
    int gen;
    float value;
  } gens[] = {{GEN_VOL_ENV_ATTACK, -9214}, {GEN_VOL_ENV_RELEASE, -7000},   {GEN_MOD_ENV_ATTACK, -9352},
              {GEN_MOD_ENV_DECAY, -8800},  {GEN_MOD_ENV_TO_FILTER, 2000},  {GEN_MOD_LFO_FREQ, -10136},
              {GEN_MOD_LFO_DELAY, -10136}, {GEN_MOD_LFO_TO_FILTER, 300},   {GEN_FILTER_CUTOFF, 1139},
              {GEN_VOL_ENV_SUSTAIN, 1150}};
  for (const auto& g : gens) {
    z.gens[g.gen] = g.value;
    z.gen_set[g.gen] = 1;
  }
  ASSERT_TRUE(write("sfzet_wave", 1, "Precise.sfz"));
  const std::string text = text_of("Precise.sfz");
  auto value = [&](const std::string& opcode) {
    const size_t at = text.find("\n" + opcode + "=");
    EXPECT_NE(at, std::string::npos) << opcode << "\n" << text;
    return at == std::string::npos ? 0.0 : std::strtod(text.c_str() + at + opcode.size() + 2, nullptr);
  };
  auto timecents = [](double seconds) { return 1200 * std::log2(seconds); };
  const struct {
    const char* opcode;
    double source, written, tolerance;
  } checks[] = {{"ampeg_attack", -9214, timecents(value("ampeg_attack")), 1},
                {"ampeg_release", -7000, timecents(value("ampeg_release")), 1},
                {"fileg_attack", -9352, timecents(value("fileg_attack")), 1},
                {"fileg_decay", -8800, timecents(value("fileg_decay")), 1},
                {"fillfo_freq", -10136, 1200 * std::log2(value("fillfo_freq") / 8.176), 1},
                {"fillfo_delay", -10136, timecents(value("fillfo_delay")), 1},
                {"cutoff", 1139, 1200 * std::log2(value("cutoff") / 8.176), 1},
                {"ampeg_sustain", 1150, -200 * std::log10(value("ampeg_sustain") / 100), 0.5}};
  for (const auto& c : checks) EXPECT_NEAR(c.written, c.source, c.tolerance) << c.opcode << "\n" << text;
}

TEST_F(SfzWriter, RegionPassesGroupingsAndNames) {
  make_bank(4, {{0, 1, 2, 3}});
  ZONEDATA* z = model.zones.data();
  // A stereo pair (0 left, 1 right) with pans -50 / +50; sample 2 at 22050 Hz.
  model.samples[0].stereo_role = SAMPLE_LEFT;
  model.samples[0].partner = 2;
  model.samples[1].stereo_role = SAMPLE_RIGHT;
  model.samples[1].partner = 1;
  z[0].gens[GEN_PAN] = -500;
  z[0].gen_set[GEN_PAN] = 1;
  z[1].gens[GEN_PAN] = 500;
  z[1].gen_set[GEN_PAN] = 1;
  model.samples[2].rate = 22050;
  set_text(model.samples[0].name, "Pad");
  set_text(model.samples[2].name, "pad");
  set_text(model.samples[3].name, "PAD");
  z[0].gens[GEN_VEL_RANGE] = z[1].gens[GEN_VEL_RANGE] = 0 + 256 * 63;
  z[2].gens[GEN_VEL_RANGE] = z[3].gens[GEN_VEL_RANGE] = 64 + 256 * 127;
  for (int i = 0; i < 4; ++i) {
    z[i].gens[GEN_FILTER_CUTOFF] = float(1200 * std::log2(5000.0) - 3638);
    z[i].gen_set[GEN_FILTER_CUTOFF] = 1;
  }
  z[3].gens[GEN_FILTER_Q] = 30;
  z[3].gen_set[GEN_FILTER_Q] = 1;

  sfzet.collect_regions(model, 1);
  sfzet.normalize_regions(model, 1);
  sfzet.collect_samples(model);
  ASSERT_EQ(sfzet.region_count, 4);
  // The 22050 Hz sample keeps its rate and its region no tuning (an Ogg file
  // is written at its sample's own rate).
  EXPECT_EQ(sfzet.items[2].rate, 22050);
  sfzet.finish_region_values();
  EXPECT_FALSE(sfzet.regions[2].value_set[51] && sfzet.regions[2].values[51] != 0);
  EXPECT_FALSE(sfzet.regions[2].value_set[52] && sfzet.regions[2].values[52] != 0);
  sfzet.pair_stereo_samples(model);
  EXPECT_EQ(sfzet.items[0].channels, 2);
  EXPECT_EQ(sfzet.items[0].partner_sample, 1);
  EXPECT_EQ(sfzet.items[1].in_use, 0);
  EXPECT_EQ(sfzet.regions[1].in_use, 0);
  EXPECT_FALSE(sfzet.regions[0].value_set[17]);
  sfzet.make_sample_names_unique();
  EXPECT_EQ(sfzet.items[0].name, "Pad");
  EXPECT_EQ(sfzet.items[2].name, "pada");
  EXPECT_EQ(sfzet.items[3].name, "padb");

  sfzet.group_by_velocity();
  ASSERT_EQ(sfzet.group_count, 2);
  EXPECT_EQ(sfzet.regions[2].group_index, 1);
  // The cutoff every region sets moves to the groups; the resonance only one sets stays.
  EXPECT_TRUE(sfzet.groups[0].value_set[8]);
  EXPECT_NEAR(sfzet.groups[1].values[8], 5000, 1);
  EXPECT_FALSE(sfzet.regions[2].value_set[8]);
  EXPECT_FALSE(sfzet.groups[1].value_set[9]);
  EXPECT_TRUE(sfzet.regions[3].value_set[9]);

  sfzet.group_by_key();
  EXPECT_EQ(sfzet.group_count, 1);
  EXPECT_EQ(sfzet.groups[0].key_low, 0);
  EXPECT_EQ(sfzet.regions[0].key_low, -1);
}

TEST_F(SfzWriter, SamplesOfOneConversionNeverCollide) {
  // Two presets whose different samples share a name, written into one
  // shared sample folder; a third writes the first preset's sample again.
  make_bank(2, {{0}, {1}, {0}});
  set_text(model.samples[1].name, "S0");
  form.settings.FolderSetupMode = 2;
  for (const std::string key : {"sfzet_wave", "sfzet_ogg96"}) {
    run.restart();
    const std::string ext = key == "sfzet_wave" ? ".wav" : ".ogg";
    ASSERT_TRUE(write(key, 1, "A" + ext + ".sfz"));
    ASSERT_TRUE(write(key, 2, "B" + ext + ".sfz"));
    report.lines.clear();
    ASSERT_TRUE(write(key, 3, "C" + ext + ".sfz"));
    EXPECT_NE(text_of("A" + ext + ".sfz").find("sample=Samples\\S0" + ext), std::string::npos);
    EXPECT_NE(text_of("B" + ext + ".sfz").find("sample=Samples\\S0(1)" + ext), std::string::npos);
    EXPECT_NE(text_of("C" + ext + ".sfz").find("sample=Samples\\S0" + ext), std::string::npos);
    EXPECT_NE(report.lines[0].find("has been saved on disk"), std::string::npos) << key;
    EXPECT_TRUE(std::filesystem::exists(dir.file("Samples/S0(1)" + ext)));
  }
  // A name that only contains another's is a different file.
  run.restart();
  set_text(model.samples[1].name, "S0.ogg");
  std::filesystem::remove_all(dir.file("Samples"));
  ASSERT_TRUE(write("sfzet_ogg96", 2, "D.sfz"));
  ASSERT_TRUE(write("sfzet_ogg96", 1, "E.sfz"));
  EXPECT_NE(text_of("E.sfz").find("sample=Samples\\S0.ogg\r\n"), std::string::npos);
}

TEST_F(SfzWriter, AFixedFolderOfThisSystemIsNamedWithSlashesThroughout) {
  make_bank(1, {{0}});
  const std::string abs = dir.file("abs_samples");
  std::filesystem::create_directories(abs);
  form.settings.UseAbsolutePath = 1;
  set_text(form.settings.AbsolutePath, abs + "/");
  form.settings.FolderSetupMode = 3;
  ASSERT_TRUE(write("sfzet_wave", 1, "Piano.sfz"));
  const std::string text = text_of("Piano.sfz");
  const size_t at = text.find("sample=" + abs + "/Samples/Piano/S0.wav");
  EXPECT_NE(at, std::string::npos) << text;
  EXPECT_EQ(text.find('\\'), std::string::npos) << text;
  EXPECT_TRUE(std::filesystem::exists(abs + "/Samples/Piano/S0.wav"));
}

TEST_F(SfzWriter, WaveFilesKeepSourceChunksInOrder) {
  ASSERT_TRUE(vrlp::test::have_tool("sndfile-info")) << "sndfile-info (sndfile-programs) is needed";
  make_bank(1, {{0}});
  vrlp::io::ByteWriter list;
  list.raw("INFOINAM", 8);
  list.u32le(4);
  list.raw("abc", 4);
  const auto src = vrlp::test::riff_wave({{"LIST", list.bytes()},
                                          {"fmt ", vrlp::test::fmt_body(1, 1, 44100, 16)},
                                          {"cue ", std::vector<uint8_t>(28, 0)},
                                          {"data", std::vector<uint8_t>(400, 0)},
                                          {"smpl", std::vector<uint8_t>(60, 0)}});
  ASSERT_TRUE(vrlp::test::write_file(dir.file("src.wav"), src));
  model.samples[0].own_file = 1;
  model.samples[0].source_path = dir.file("src.wav");
  model.samples[0].rate = 0;  // never written as a rate
  ASSERT_TRUE(write("sfzet_wave", 1, "W.sfz"));
  const std::string info = vrlp::test::run_tool("sndfile-info '" + dir.file("S0.wav") + "'");
  const size_t l = info.find("LIST"), f = info.find("fmt "), d = info.find("data :"), s = info.find("smpl");
  ASSERT_NE(l, std::string::npos) << info;
  ASSERT_NE(s, std::string::npos) << info;
  EXPECT_LT(l, f);
  EXPECT_LT(f, d);
  EXPECT_LT(d, s);
  EXPECT_EQ(info.find("cue "), std::string::npos) << info;
  EXPECT_NE(info.find("Sample Rate   : 44100"), std::string::npos) << info;
}

// An Ogg file plays at its sample's rate on its own: sox reads the rate from
// the file, and the instrument adds no transpose or tune to make up for one.
TEST_F(SfzWriter, OggFilesAreWrittenAtTheirSamplesRates) {
  ASSERT_TRUE(vrlp::test::have_tool("soxi")) << "soxi (sox) is needed";
  make_bank(1, {{0}});
  model.samples[0].rate = 22050;
  ASSERT_TRUE(write("sfzet_ogg500", 1, "Rate.sfz"));
  EXPECT_EQ(vrlp::test::run_tool("soxi -r '" + dir.file("S0.ogg") + "'"), "22050\n");
  // The encoder takes tiny floats as zero only while it runs.
  volatile float tiny = 1e-38f;
  EXPECT_NE(tiny * 0.01f, 0.0f) << "denormal floats are kept again after the write";
  const std::string text = text_of("Rate.sfz");
  EXPECT_EQ(text.find("transpose="), std::string::npos) << text;
  EXPECT_EQ(text.find("tune="), std::string::npos) << text;
}

TEST_F(SfzWriter, OggCommentsAndRoundTripThroughOurReader) {
  ASSERT_TRUE(vrlp::test::have_tool("vorbiscomment")) << "vorbiscomment (vorbis-tools) is needed";
  make_bank(2, {{0, 1}});
  ZONEDATA* z = model.zones.data();
  z[0].gens[GEN_KEY_RANGE] = 0 + 256 * 59;
  z[1].gens[GEN_KEY_RANGE] = 60 + 256 * 127;
  z[1].gens[GEN_VEL_RANGE] = 10 + 256 * 100;
  z[1].gens[GEN_ROOT_KEY] = 72;
  z[1].gen_set[GEN_ROOT_KEY] = 1;
  z[1].gens[GEN_FINE_TUNE] = -30;
  z[1].gen_set[GEN_FINE_TUNE] = 1;
  z[1].gens[GEN_SAMPLE_MODES] = 0;
  model.samples[1].loop_mode = 0;
  ASSERT_TRUE(write("sfzet_ogg500", 1, "O.sfz"));
  const std::string comments = vrlp::test::run_tool("vorbiscomment -l '" + dir.file("S0.ogg") + "'");
  EXPECT_NE(comments.find("LOOPSTART=10"), std::string::npos) << comments;
  EXPECT_NE(comments.find("LOOPEND=90"), std::string::npos) << comments;
  EXPECT_NE(comments.find("SAMPLERATE=44100"), std::string::npos) << comments;
  EXPECT_NE(comments.find("ROOT=60"), std::string::npos) << comments;
  const std::string unlooped = vrlp::test::run_tool("vorbiscomment -l '" + dir.file("S1.ogg") + "'");
  EXPECT_EQ(unlooped.find("LOOPSTART"), std::string::npos) << unlooped;
  EXPECT_NE(unlooped.find("ROOT=72"), std::string::npos) << unlooped;

  // WAV round trip: ranges, roots, tuning, loops and audio as written.
  ASSERT_TRUE(write("sfzet_wave", 1, "R.sfz"));
  SAMPLEBUFFERS expected0, expected1;
  samples.fetch(0, 1, 16, expected0);
  samples.fetch(1, 1, 16, expected1);
  form.FPathList = {{false, dir.file("R.sfz")}};
  form.FBankIndex = 0;
  model.source_format = SOURCE_SFZ;
  form.all_formats = 0;
  std::string error;
  ASSERT_TRUE(open_bank(doc, form, 0, &error)) << error;
  ASSERT_EQ(model.zone_count, 2u);
  const ZONEDATA* r = model.zones.data();
  EXPECT_EQ(int(r[0].gens[GEN_KEY_RANGE]), 0 + 256 * 59);
  EXPECT_EQ(int(r[1].gens[GEN_KEY_RANGE]), 60 + 256 * 127);
  EXPECT_EQ(int(r[1].gens[GEN_VEL_RANGE]), 10 + 256 * 100);
  EXPECT_EQ(int(r[0].gens[GEN_ROOT_KEY]), 60);
  EXPECT_EQ(int(r[1].gens[GEN_ROOT_KEY]), 72);
  EXPECT_EQ(int(r[1].gens[GEN_FINE_TUNE]), -30);
  EXPECT_FLOAT_EQ(r[0].gens[GEN_SAMPLE_MODES], 1);
  EXPECT_EQ(r[0].loop_start, 10);
  EXPECT_EQ(r[0].loop_end, 90);
  EXPECT_FALSE(r[1].gen_set[GEN_SAMPLE_MODES]);
  for (uint16_t s = 0; s < 2; ++s) {
    SAMPLEBUFFERS got;
    fetch_sample(model, form, s, 1, 16, got);
    const SAMPLEBUFFERS& want = s == 0 ? expected0 : expected1;
    ASSERT_EQ(got.left_bytes, want.left_bytes);
    EXPECT_TRUE(std::equal(want.left.begin(), want.left.begin() + want.left_bytes, got.left.begin()));
  }
}

// TimGM6mb as SFZ with WAV samples, back to SoundFont through polyphone: the
// regions sf2dump lists are the ones our reader finds in the SFZ, with the
// same loops (the SFZ's loop ends are the loops' last frames).
TEST_F(SfzWriter, PolyphoneReadsTheOutputBackWithTheSameRegions) {
  ASSERT_TRUE(vrlp::test::have_tool("polyphone")) << "polyphone is needed (scripts/deps.sh)";
  ASSERT_TRUE(vrlp::test::have_tool("sf2dump")) << "sf2dump (gigtools) is needed";
  const std::string bank_path = "/usr/share/sounds/sf2/TimGM6mb.sf2";
  form.FPathList = {{false, bank_path}};
  form.FBankIndex = 0;
  form.all_formats = 1;
  std::string error;
  ASSERT_TRUE(open_bank(doc, form, 0, &error)) << error;
  model.apply_global_values();
  form.settings.SfzGroupBy = 2;
  form.settings.FolderSetupMode = 2;
  vrlp::formats::ModelSamples model_samples(model, form);
  int checked = 0;
  // "Whistle" has zones whose loops differ from their sample's: the SFZ states them.
  int whistle = 0;
  for (uint32_t p = 1; p <= model.preset_count; ++p)
    if (get_text(model.presets[p].name) == "Whistle") whistle = int(p);
  ASSERT_NE(whistle, 0);
  for (int p : {1, 2, 30, whistle}) {
    SFZET::WriteEnv env{model, form, "sfzet_wave", model_samples, report};
    sfzet.output_path = dir.file("p" + std::to_string(p) + ".sfz");
    ASSERT_TRUE(sfzet.write(env, p, &error)) << error;
    // Our regions: key and velocity ranges of what the text says.
    sfzet.collect_regions(model, p);
    // Key ranges: sf2dump shows an unset velocity range as 0-0.
    std::multiset<std::string> ours, our_loops;
    for (int i = 0; i < sfzet.region_count; ++i) {
      const auto& r = sfzet.regions[size_t(i)];
      ours.insert(std::to_string(r.key_low) + "-" + std::to_string(r.key_high));
      if (r.loop_mode == 3 || r.loop_mode == 4)
        our_loops.insert(std::to_string(r.loop_start) + "-" + std::to_string(r.loop_end));
    }
    sfzet.regions.clear();
    const std::string out = dir.file("poly" + std::to_string(p));
    std::filesystem::create_directories(out);
    vrlp::test::run_tool("QT_QPA_PLATFORM=offscreen polyphone -1 -i '" + sfzet.output_path + "' -d '" + out +
                         "' -o back");
    const std::string dump = vrlp::test::run_tool("sf2dump '" + out + "/back.sf2'");
    // The instrument regions that play a sample (not the global or preset ones).
    std::multiset<std::string> theirs, their_loops;
    bool sample_line = false;
    size_t at = 0;
    while (at < dump.size()) {
      size_t end = dump.find('\n', at);
      if (end == std::string::npos) end = dump.size();
      const std::string line = dump.substr(at, end - at);
      if (line.find("Sample: ") != std::string::npos) sample_line = true;
      const size_t l = line.find("Loop Start: ");
      int ls = 0, le = 0;
      if (sample_line && l != std::string::npos &&
          std::sscanf(line.c_str() + l, "Loop Start: %d, Loop End: %d", &ls, &le) == 2)
        their_loops.insert(std::to_string(ls) + "-" + std::to_string(le));
      const size_t k = line.find("Key range=");
      if (k != std::string::npos) {
        int kl = 0, kh = 0;
        if (sample_line && std::sscanf(line.c_str() + k, "Key range=%d-%d", &kl, &kh) == 2)
          theirs.insert(std::to_string(kl) + "-" + std::to_string(kh));
        sample_line = false;
      }
      at = end + 1;
    }
    EXPECT_EQ(ours, theirs) << "preset " << p << "\n" << dump.substr(0, 2000);
    // sf2dump lists the loop of every sample, looping or not: each of our
    // looping regions' loops is among them.
    EXPECT_TRUE(std::includes(their_loops.begin(), their_loops.end(), our_loops.begin(), our_loops.end()))
        << "preset " << p;
    EXPECT_FALSE(our_loops.empty()) << "preset " << p;
    ++checked;
  }
  EXPECT_EQ(checked, 4);
}

// A zone's exclusive class is written as a region its own group turns off
// ("group=N off_by=N", a group alone turns nothing off): polyphone reads the
// text back with the class on those zones and on no other, and so do we.
TEST_F(SfzWriter, ExclusiveClassesAreRegionsTheirOwnGroupTurnsOff) {
  ASSERT_TRUE(vrlp::test::have_tool("polyphone")) << "polyphone is needed (scripts/deps.sh)";
  ASSERT_TRUE(vrlp::test::have_tool("sf2dump")) << "sf2dump (gigtools) is needed";
  make_bank(3, {{0, 1, 2}});
  for (int i = 0; i < 3; ++i) {
    ZONEDATA& z = model.zones[size_t(i)];
    z.gens[GEN_KEY_RANGE] = float(40 + 2 * i + 256 * (40 + 2 * i));
    if (i < 2) {
      z.gens[GEN_EXCLUSIVE_CLASS] = 5;
      z.gen_set[GEN_EXCLUSIVE_CLASS] = 1;
    }
  }
  ASSERT_TRUE(write("sfzet_wave", 1, "Hats.sfz"));
  const std::string text = text_of("Hats.sfz");
  EXPECT_NE(text.find("<region> sample=S0.wav\r\nlokey=40\r\nhikey=40\r\npitch_keycenter=60\r\ngroup=5\r\noff_by=5\r\n"), std::string::npos) << text;

  vrlp::test::run_tool("QT_QPA_PLATFORM=offscreen polyphone -1 -i '" + dir.file("Hats.sfz") + "' -d '" + dir.path() +
                       "' -o back");
  const std::string dump = vrlp::test::run_tool("sf2dump '" + dir.file("back.sf2") + "'");
  // Each instrument region of the dump: its sample and its exclusive class.
  std::map<std::string, int> theirs;
  std::string sample;
  size_t at = 0;
  while (at < dump.size()) {
    size_t end = dump.find('\n', at);
    if (end == std::string::npos) end = dump.size();
    const std::string line = dump.substr(at, end - at);
    if (line.find("Region") != std::string::npos || line.find("Presets (") != std::string::npos) sample.clear();
    char name[64] = {};
    if (const size_t s = line.find("Sample: "); s != std::string::npos && std::sscanf(line.c_str() + s, "Sample: %63[^,]", name) == 1) {
      sample = name;
      theirs[sample] = 0;
    }
    int cls = 0;
    if (const size_t e = line.find("Exclusive group="); e != std::string::npos && !sample.empty() &&
        std::sscanf(line.c_str() + e, "Exclusive group=%d", &cls) == 1)
      theirs[sample] = cls;
    at = end + 1;
  }
  EXPECT_EQ(theirs, (std::map<std::string, int>{{"S0", 5}, {"S1", 5}, {"S2", 0}})) << dump.substr(0, 3000);

  SFZET reader;
  reader.source_path = dir.file("Hats.sfz");
  std::vector<uint8_t> bytes = vrlp::test::read_file(reader.source_path);
  vrlp::io::MemorySource src(bytes.data(), bytes.size());
  SF2 back;
  std::string error;
  ASSERT_TRUE(reader.read(back, src, 0, &error)) << error;
  std::map<std::string, int> ours;
  for (uint32_t z = 0; z < back.zone_count; ++z)
    ours[get_text(back.samples[back.zones[z].sample].name)] =
        back.zones[z].gen_set[GEN_EXCLUSIVE_CLASS] ? SF2::round_int(back.zones[z].gens[GEN_EXCLUSIVE_CLASS]) : 0;
  EXPECT_EQ(ours, (std::map<std::string, int>{{"S0", 5}, {"S1", 5}, {"S2", 0}}));
}

// A region that does not loop says so, and one over the whole keyboard
// states its keys: polyphone, which loops a region that names no loop mode
// and sets no keys of one that names none, reads each as written (a sample
// that loops in no zone, a zone over keys 0..127 that sets no sample mode,
// beside a looped zone over keys 0..59).
TEST_F(SfzWriter, UnloopedAndWholeKeyboardRegionsStateTheirModeAndKeys) {
  for (const char* tool : {"polyphone", "sf2dump"}) ASSERT_TRUE(vrlp::test::tool_installed(tool));
  make_bank(2, {{0, 1}});
  model.zones[0].gens[GEN_KEY_RANGE] = float(0 + 256 * 59);
  model.samples[1].loop_mode = 0;
  model.zones[1].gen_set[GEN_SAMPLE_MODES] = 0;
  model.zones[1].gens[GEN_SAMPLE_MODES] = 0;
  ASSERT_TRUE(write("sfzet_wave", 1, "Plain.sfz"));
  vrlp::test::run_tool("QT_QPA_PLATFORM=offscreen polyphone -1 -i '" + dir.file("Plain.sfz") + "' -d '" + dir.path() +
                       "' -o back");
  const std::string dump = vrlp::test::run_tool("sf2dump '" + dir.file("back.sf2") + "'");
  // Each instrument region of the dump by its sample: its keys, and whether it loops.
  std::map<std::string, std::string> theirs;
  std::string sample;
  std::istringstream in(dump);
  for (std::string line; std::getline(in, line);) {
    if (line.find("Region") != std::string::npos || line.find("Presets (") != std::string::npos) sample.clear();
    char name[64] = {};
    if (const size_t s = line.find("Sample: "); s != std::string::npos && std::sscanf(line.c_str() + s, "Sample: %63[^,]", name) == 1) {
      sample = name;
      theirs[sample] = line.find("Loop Start:") != std::string::npos ? "looped" : "once";
    }
    if (const size_t k = line.find("Key range="); k != std::string::npos && !sample.empty())
      theirs[sample] += " keys " + line.substr(k + 10, line.find(',', k) - k - 10);
  }
  EXPECT_EQ(theirs, (std::map<std::string, std::string>{{"S0", "looped keys 0-59"}, {"S1", "once keys 0-127"}}))
      << text_of("Plain.sfz") << "\n" << dump.substr(0, 3000);
}

// A preset of many one-zone layers with a global layer near its start:
// every region takes the global layer's values. (The bench's layers job
// times many more.)
TEST_F(SfzWriter, ManyLayersTakeTheGlobalLayerBeforeThem) {
  make_bank(1, {{0}});
  constexpr int kLayers = 2000;
  const ZONEDATA zone = model.zones[0];
  model.zones.reserve(size_t(kLayers));
  model.layers.reserve(size_t(kLayers) + 1);
  for (int i = 1; i <= kLayers; ++i) {
    LAYERDATA l;
    if (i == 1) {
      l.global = 1;
      l.gens[GEN_PAN] = 200;
      l.gen_set[GEN_PAN] = 1;
    } else {
      reflist::append_zone(l.zone_list, uint32_t(model.zones.size()));
      model.zones.push_back(zone);
    }
    reflist::append_layer(model.presets[1].layer_list, uint32_t(model.layers.size()));
    model.layers.push_back(l);
  }
  model.layer_count = uint32_t(model.layers.size());
  model.zone_count = uint32_t(model.zones.size());
  sfzet.collect_regions(model, 1);
  sfzet.normalize_regions(model, 1);
  ASSERT_EQ(sfzet.region_count, kLayers);
  for (const int i : {0, kLayers / 2, kLayers - 1}) {
    EXPECT_TRUE(sfzet.regions[size_t(i)].value_set[GEN_PAN]) << i;
    EXPECT_FLOAT_EQ(sfzet.regions[size_t(i)].values[GEN_PAN], 20.0f) << i;
  }
}
