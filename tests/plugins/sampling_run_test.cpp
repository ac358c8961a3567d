// The sampling run: offline through the test instrument (takes, names, the
// new bank, normalising, plug-in delay, fade-out, the shortest take, cancel)
// and in real time through the engine on the loopback driver.
#include <cmath>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <tuple>

#include "engine_fixture.h"
#include "formats/sfz/sfzet.h"
#include "model/bank_document.h"
#include "model/temp_folder.h"
#include "app/form_state.h"
#include "plugin_fixture.h"
#include "plugins/sampler_plugin_host.h"

namespace vrlp::test {
namespace {

// A take file's float samples: the body of its "data" chunk.
std::vector<float> take_samples(const std::string& path) {
  const std::vector<uint8_t> bytes = read_file(path);
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const uint32_t size = uint32_t(bytes[at + 4]) | uint32_t(bytes[at + 5]) << 8 | uint32_t(bytes[at + 6]) << 16 |
                          uint32_t(bytes[at + 7]) << 24;
    if (std::string(bytes.begin() + ptrdiff_t(at), bytes.begin() + ptrdiff_t(at) + 4) == "data")
      return f32_values(std::vector<uint8_t>(bytes.begin() + ptrdiff_t(at) + 8,
                                             bytes.begin() + ptrdiff_t(std::min<size_t>(at + 8 + size, bytes.size()))));
    at += 8 + size + (size & 1);
  }
  return {};
}

// The largest absolute sample, as sox measures it.
double sox_peak(const std::string& path) {
  const std::string out = run_tool("sox '" + path + "' -n stat 2>&1");
  auto value = [&](const std::string& label) {
    const size_t at = out.find(label);
    return at == std::string::npos ? 99.0 : std::stod(out.substr(out.find(':', at) + 1));
  };
  return std::max(std::fabs(value("Maximum amplitude")), std::fabs(value("Minimum amplitude")));
}

std::string soxi(const std::string& option, const std::string& path) {
  std::string out = run_command("soxi " + option + " '" + path + "'");
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// Each pump can press Escape once a number of pumps have gone by.
class CountingPump final : public TakePump {
 public:
  int32_t pumps = 0;
  int32_t escape_at = -1;
  void pump(const std::function<void(uint32_t)>& key) override {
    if (++pumps == escape_at) key(0x1B);
  }
  bool wait(ManualResetEvent& event, uint32_t) override { return event.is_set(); }
  void sleep(uint32_t) override {}
};

class SamplingRunTest : public EngineTest {
 protected:
  HostFixture services;
  vrlp::BankDocument document;  // the document a run's bank becomes current in
  TForm1State form;
  CountingPump counting;
  std::unique_ptr<SamplerPluginHost> host;
  FakeEffect fake;
  std::optional<SteppingPump> stepped;

  // A hardware run through the engine on the loopback driver, 256 frames a
  // buffer, each wait a step: 44.1 kHz, no pause, 100 frames of ASIO latency
  // and the fake instrument in the chain. Returns the pump that steps it.
  SteppingPump& hardware_run_through_the_engine() {
    asio::LoopbackConfig config;
    config.preferred_size = 256;
    run(config);
    stepped.emplace(*driver);
    vc.take_pump = &*stepped;
    vc.hardware_mode.store(1);
    vc.VST_samplerate.store(44100.0f);
    vc.fPause = 0.0f;
    vc.asio_latency = 100;
    vc.midiLatency = 0.0f;
    vrasioSetVstEffect(0, &fake, 0);
    return *stepped;
  }

  void SetUp() override {
    EngineTest::SetUp();
    remove_private_temp_folder();
    vrlp_plugin_calls_clear();
    vc.view = &view;
    vc.take_pump = &counting;
    vc.VST_samplerate.store(8000.0f);
    vc.block_size = 256;
    vc.AutoTrim.store(0);
    vc.RecoverVelocity = 0;
    vc.NormalizeMode = 0;
    vc.sample_name = "base";
    vc.program_name = "Prog";
    form.FWaveNameStyle = 2;
    form.FNameFillChar = '_';
    fake.kind = FakeEffect::Kind::Constant;
  }
  void TearDown() override {
    host.reset();
    vc.effect.store(nullptr);
    EngineTest::TearDown();
    remove_private_temp_folder();
  }
  void open_synth() {
    host = std::make_unique<SamplerPluginHost>(vc);
    host->plugin.path = test_plugin("VrlpSynth");
    ASSERT_TRUE(host->vst_open());
  }
  // A region over low..high with root, and one layer per top velocity.
  void region(int32_t low, int32_t high, int32_t root, std::vector<int16_t> tops, float hold, float release) {
    vc.add_region(low, high, root);
    VSTCONVERTER::REGIONDATA& r = vc.regions[size_t(vc.region_count - 1)];
    r.layer_count = int32_t(tops.size());
    int16_t bottom = 0;
    for (size_t j = 0; j < tops.size(); ++j) {
      VSTCONVERTER::VELDATA& v = r.layers[j];
      v = VSTCONVERTER::VELDATA{};
      v.vel_low = bottom;
      v.vel_high = v.play_velocity = tops[j];
      v.hold_time = hold;
      v.release_time = release;
      bottom = int16_t(tops[j] + 1);
    }
  }
  void two_by_three() {
    region(0, 65, 60, {42, 84, 127}, 0.2f, 0.2f);
    region(66, 127, 72, {42, 84, 127}, 0.2f, 0.2f);
  }
  std::string folder() const { return private_temp_folder(); }
  std::string take(const std::string& name) const { return folder() + name + ".wav"; }
  std::vector<std::string> wave_files() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder()))
      if (e.path().extension() == ".wav") names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // (key low, key high, velocity low, velocity high) of every zone of the current bank.
  std::set<std::tuple<int, int, int, int>> zone_ranges() const {
    std::set<std::tuple<int, int, int, int>> out;
    const SF2& bank = document.bank();
    for (uint32_t z = 0; z < bank.zone_count; ++z) {
      const int k = int(bank.zones[z].gens[GEN_KEY_RANGE]), v = int(bank.zones[z].gens[GEN_VEL_RANGE]);
      out.insert({k & 0xFF, k >> 8, v & 0xFF, v >> 8});
    }
    return out;
  }
};

// Two regions of three layers: six takes named by style 2 with the velocity
// suffix, and "Sampling.sfz", which our reader opens as one preset of six zones.
TEST_F(SamplingRunTest, OfflineRunMakesSixTakesThatBecomeTheBank) {
  ASSERT_TRUE(tool_installed("soxi"));
  open_synth();
  two_by_three();
  vc.sampling_run(form, document);

  const std::vector<std::string> expected = {"base_060_042.wav", "base_060_084.wav", "base_060_127.wav",
                                             "base_072_042.wav", "base_072_084.wav", "base_072_127.wav"};
  EXPECT_EQ(wave_files(), expected);
  for (const std::string& name : expected) {
    SCOPED_TRACE(name);
    EXPECT_EQ(soxi("-c", folder() + name), "2");
    EXPECT_EQ(soxi("-r", folder() + name), "8000");
    EXPECT_EQ(soxi("-b", folder() + name), "32");
  }
  // Played at each layer's top velocity: the synth's level is velocity / 127 of 0.5.
  EXPECT_NEAR(sox_peak(take("base_060_042")), 0.5 * 42 / 127, 0.005);
  EXPECT_NEAR(sox_peak(take("base_072_127")), 0.5, 0.005);

  const std::string sfz = folder() + "Sampling.sfz";
  ASSERT_TRUE(std::filesystem::exists(sfz));
  const SF2& bank = document.bank();
  EXPECT_EQ(document.path(), sfz);
  EXPECT_EQ(bank.source_format, SOURCE_SFZ);
  EXPECT_EQ(bank.preset_count, 1u);
  EXPECT_EQ(bank.zone_count, 6u);
  EXPECT_EQ(get_text(bank.presets[1].name), "Prog");
  EXPECT_EQ(bank.info_texts[13], "Vorlamp");
  EXPECT_EQ(zone_ranges(), (std::set<std::tuple<int, int, int, int>>{{0, 65, 0, 42},
                                                                     {0, 65, 43, 84},
                                                                     {0, 65, 85, 127},
                                                                     {66, 127, 0, 42},
                                                                     {66, 127, 43, 84},
                                                                     {66, 127, 85, 127}}));
  EXPECT_EQ(form.FBankPath, sfz);
  EXPECT_EQ(form.FBankIndex, 0);
  EXPECT_EQ(view.banks_shown, (std::vector<std::pair<std::string, std::string>>{{"SAMPLING", "Prog.sfz"}}));

  // Polyphone reads the text and the takes: every take's two halves, each
  // played once from its region's root with the 0.1 s release.
  ASSERT_TRUE(tool_installed("polyphone"));
  ASSERT_TRUE(tool_installed("sf2dump"));
  TempDir out;
  run_tool("QT_QPA_PLATFORM=offscreen polyphone -1 -i '" + sfz + "' -d '" + out.path() + "' -o back");
  const std::string dump = run_tool("sf2dump '" + out.file("back.sf2") + "'");
  EXPECT_NE(dump.find("Samples (12)"), std::string::npos) << dump.substr(0, 2000);
  for (const std::string& name : expected) {
    const std::string stem = name.substr(0, name.size() - 4);
    const std::string root = stem.substr(5, 3) == "060" ? "60" : "72";
    for (const char* half : {"L", "R"}) {
      const size_t at = dump.find("Sample: " + stem + half + ",");
      ASSERT_NE(at, std::string::npos) << stem << half;
      const std::string region = dump.substr(at, dump.find("Region", at) - at);
      EXPECT_NE(region.find("Overriding Root Key: " + root + "\n"), std::string::npos) << region;
      EXPECT_NE(region.find("EG1Release=0.1"), std::string::npos) << region;
    }
  }
  // The run's state is put back; the run's last layer set the times.
  EXPECT_EQ(vc.region_count, 2);
  EXPECT_EQ(vc.run_progress, 1000);
  EXPECT_EQ(vc.abort_requested.load(), 0);
  EXPECT_TRUE(view.boxes.empty());
}

// The peaks of the written takes (as sox reads them) under each normalise
// mode; the instrument plays at 0.5 × velocity / 127, times the input gain.
TEST_F(SamplingRunTest, NormaliseModesSetTheTakeLevels) {
  ASSERT_TRUE(tool_installed("sox"));
  open_synth();
  struct Case {
    int32_t mode;
    float gain_db;
    double v42, v127;  // peaks of the takes at velocity 42 and 127
  };
  const double ratio = 42.0 / 127.0;
  for (const Case c : {Case{0, 0.0f, 0.5 * ratio, 0.5},                 // off: as played
                       Case{1, 0.0f, ratio, 1.0},                       // patch: loudest at 1, relations kept
                       Case{2, 0.0f, 1.0, 1.0},                         // sample: every take at 1
                       Case{3, 0.0f, 1.0, 1.0},                         // sample + volume information
                       Case{0, 9.542425f, 1.5 * ratio, 1.0}}) {          // clipped (1.5) taken down to 1
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " gain " << c.gain_db);
    vc.region_count = 0;
    std::fill(std::begin(vc.key_map), std::end(vc.key_map), int16_t(-1));
    region(0, 127, 60, {42, 127}, 0.2f, 0.1f);
    vc.NormalizeMode = c.mode;
    vc.HardwareGainLevel.store(c.gain_db);
    vc.sampling_run(form, document);
    ASSERT_EQ(document.bank().zone_count, 2u);
    EXPECT_NEAR(sox_peak(take("base_060_042")), c.v42, 0.01 * c.v42);
    EXPECT_NEAR(sox_peak(take("base_060_127")), c.v127, 0.01 * c.v127);
    if (c.mode == 1 || c.mode == 2 || c.mode == 3) {
      EXPECT_NEAR(sox_peak(take("base_060_127")), 1.0, 1e-4);
    }
    if (c.mode == 3) {
      // The quieter take is marked quieter in the bank; the loudest is not marked.
      const SF2& bank = document.bank();
      std::map<int, float> attenuation;
      for (uint32_t z = 0; z < bank.zone_count; ++z)
        attenuation[int(bank.zones[z].gens[GEN_VEL_RANGE]) >> 8] =
            bank.zones[z].gen_set[GEN_ATTENUATION] ? bank.zones[z].gens[GEN_ATTENUATION] : 0.0f;
      EXPECT_GT(attenuation[42], 0.0f);
      EXPECT_EQ(attenuation[127], 0.0f);
    }
  }
}

// With the velocity recovery every layer of a region is raised to the
// loudest one's level; when that clips, all of them come down to full
// scale, so the loudest layer never ends quieter than the softer ones.
TEST_F(SamplingRunTest, RecoveredLayersKeepTheirOrderOfLoudness) {
  ASSERT_TRUE(tool_installed("sox"));
  open_synth();
  vc.RecoverVelocity = 1;
  vc.NormalizeMode = 1;
  vc.HardwareGainLevel.store(9.542425f);  // x3: the loudest take peaks at 1.5
  region(0, 127, 60, {41, 84, 127}, 0.2f, 0.1f);
  vc.sampling_run(form, document);
  ASSERT_EQ(document.bank().zone_count, 3u);
  for (const char* name : {"base_060_041", "base_060_084", "base_060_127"})
    EXPECT_NEAR(sox_peak(take(name)), 1.0, 1e-3) << name;
}

// With a temporary folder of the user's the takes and "Sampling.sfz" go
// into a folder the program makes there for itself (closed to others), the
// same one for the next run; nothing goes to the private folder.
TEST_F(SamplingRunTest, TakesGoIntoTheChosenTemporaryFolder) {
  TempDir chosen;
  open_synth();
  vc.TempFolder = chosen.path() + "/";
  region(0, 127, 60, {127}, 0.05f, 0.05f);
  std::string made;
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    vc.sampling_run(form, document);
    ASSERT_TRUE(view.boxes.empty()) << view.boxes[0].text;
    std::vector<std::string> folders;
    for (const auto& e : std::filesystem::directory_iterator(chosen.path())) folders.push_back(e.path().string());
    ASSERT_EQ(folders.size(), 1u);
    if (made.empty()) made = folders[0];
    EXPECT_EQ(folders[0], made);
    EXPECT_EQ(std::filesystem::path(made).filename().string().rfind("vrlp-takes-", 0), 0u) << made;
    EXPECT_EQ(std::filesystem::status(made).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    EXPECT_TRUE(std::filesystem::exists(made + "/base_060.wav"));
    EXPECT_TRUE(std::filesystem::exists(made + "/Sampling.sfz"));
    EXPECT_TRUE(wave_files().empty());
    EXPECT_EQ(document.bank().zone_count, 1u);
  }
}

// With no instrument to play, a run says so and changes nothing: no takes,
// and the bank the user had stays.
TEST_F(SamplingRunTest, NoInstrumentSaysSoAndChangesNothing) {
  region(0, 127, 60, {127}, 0.05f, 0.05f);
  SF2& mine = document.bank();
  mine.allocate(1, 2, 1, 1);
  mine.preset_count = 1;
  mine.zone_count = 1;
  set_text(mine.presets[1].name, "Mine");
  vc.sampling_run(form, document);
  ASSERT_EQ(view.boxes.size(), 1u);
  EXPECT_EQ(view.boxes[0].text, "No instrument is loaded.");
  EXPECT_TRUE(wave_files().empty());
  EXPECT_EQ(document.bank().zone_count, 1u);
  EXPECT_EQ(get_text(document.bank().presets[1].name), "Mine");
  EXPECT_EQ(vc.region_count, 1);
}

// The instrument's reported delay is taken off the start of the take; with
// compensation off the take keeps it.
TEST_F(SamplingRunTest, InstrumentDelayIsCompensated) {
  ASSERT_TRUE(tool_installed("soxi"));
  open_synth();
  host->plugin.effect->setParameter(host->plugin.effect, 3, 0.05f);  // Delay: 50 frames
  ASSERT_EQ(host->plugin.effect->initialDelay, 50);
  struct Case {
    int32_t disabled;
    int32_t first_sound;  // first frame above silence
    const char* frames;
  };
  // 0.4 s is 3200 frames; with 2 × 50 frames of delay and two blocks of 256
  // the render is 14 blocks (3584 frames), less the delays when compensated.
  for (const Case c : {Case{0, 1, "3484"}, Case{1, 51, "3584"}}) {
    SCOPED_TRACE(c.disabled);
    vc.region_count = 0;
    region(0, 127, 69, {127}, 0.2f, 0.2f);
    vc.DisablePluginDelayCompensation = c.disabled;
    vc.sampling_run(form, document);
    const std::string path = take("base_069");
    EXPECT_EQ(soxi("-s", path), c.frames);
    const std::vector<float> s = take_samples(path);
    size_t first = 0;
    while (first < s.size() && std::fabs(s[first]) < 1e-4f) ++first;
    EXPECT_EQ(first / 2, size_t(c.first_sound));
  }
}

// A constant instrument shows the fade-out over the last 5 ms (40 frames at
// 8000 Hz); a take shorter than 100 frames is written as 100 with silence after it.
TEST_F(SamplingRunTest, FadeOutAndShortestTake) {
  vc.effect.store(&fake);
  struct Case {
    int32_t block;
    int32_t length;  // the rendered take: two blocks
    size_t frames;   // as written
  };
  for (const Case c : {Case{256, 512, 512}, Case{32, 64, 100}}) {
    SCOPED_TRACE(c.block);
    vc.block_size = c.block;
    vc.region_count = 0;
    region(0, 127, 60, {127}, 0.0f, 0.0f);
    vc.sampling_run(form, document);
    const std::vector<float> s = take_samples(take("base_060"));
    ASSERT_EQ(s.size(), 2 * c.frames);
    for (int32_t i = 0; i < int32_t(c.frames); ++i) {
      const float want = i >= c.length ? 0.0f : i < c.length - 40 ? 0.5f : 0.5f * float(c.length - i) / 40.0f;
      ASSERT_FLOAT_EQ(s[2 * size_t(i)], want) << "frame " << i;
      ASSERT_FLOAT_EQ(s[2 * size_t(i) + 1], want) << "frame " << i;
    }
    EXPECT_EQ(document.bank().zone_count, 1u);
  }
}

// A take is a float WAV file as one should be: a WAVE_FORMAT_IEEE_FLOAT
// "fmt " chunk of 18 bytes and a "fact" chunk with its frame count, which
// sox, soxi and sndfile-info read without a word of warning.
TEST_F(SamplingRunTest, TakesAreFloatWavesThatPeersReadWithoutAWarning) {
  ASSERT_TRUE(tool_installed("sox"));
  ASSERT_TRUE(tool_installed("soxi"));
  ASSERT_TRUE(tool_installed("sndfile-info"));
  vc.effect.store(&fake);
  region(0, 127, 60, {127}, 0.0f, 0.0f);  // two blocks: 512 frames
  for (int32_t mono : {0, 1}) {
    SCOPED_TRACE(mono);
    vc.MonoExport = mono;
    vc.sampling_run(form, document);
    const std::string path = take("base_060");
    const std::string info = run_tool("sndfile-info '" + path + "'");
    EXPECT_NE(info.find("WAVE_FORMAT_IEEE_FLOAT"), std::string::npos) << info;
    EXPECT_NE(info.find("fmt  : 18"), std::string::npos) << info;
    EXPECT_NE(info.find("fact : 4\n  frames  : 512"), std::string::npos) << info;
    EXPECT_EQ(info.find("****"), std::string::npos) << info;
    for (const std::string& said : {run_tool("soxi '" + path + "'"), run_tool("sox '" + path + "' -n stat")})
      EXPECT_EQ(said.find("WARN"), std::string::npos) << said;
    EXPECT_EQ(soxi("-c", path), mono ? "1" : "2");
    EXPECT_EQ(soxi("-s", path), "512");
    EXPECT_EQ(soxi("-e", path), "Floating Point PCM");
    EXPECT_FLOAT_EQ(take_samples(path).at(0), 0.5f);
  }
}

class FakeRack final : public RackLink {
 public:
  bool bypass = false;
  ChainEffect* instances[16] = {};
  bool bypassed() const override { return bypass; }
  ChainEffect* instance(int32_t index) const override { return instances[index]; }
  void update_asio_effects() override {}
};

// Offline rendering runs the rack after the instrument: a slot with two
// instances processes each side on its own, a second instrument of a side
// adds to it, and the rack's delays come off each side's start.
TEST_F(SamplingRunTest, RackProcessesTheRenderedTake) {
  FakeRack rack;
  FakeEffect half, quarter, extra;
  fake.effect_flags |= vst::effFlagsIsSynth;
  half.kind = quarter.kind = FakeEffect::Kind::Through;
  half.level = 0.5f;
  quarter.level = 0.25f;
  half.delay = 10;
  quarter.delay = 20;
  extra.level = 0.25f;  // an instrument of its own in a slot alone
  extra.effect_flags |= vst::effFlagsIsSynth;
  rack.instances[0] = &half;
  rack.instances[1] = &quarter;
  rack.instances[2] = &extra;
  vc.rack = &rack;
  vc.effect.store(&fake);
  struct Case {
    bool bypass;
    float left, right;
    size_t frames;  // two blocks, less the delays
  };
  for (const Case c : {Case{false, 0.5f, 0.375f, 512 - 10 - 20}, Case{true, 0.5f, 0.5f, 512}}) {
    SCOPED_TRACE(c.bypass);
    rack.bypass = c.bypass;
    vc.region_count = 0;
    region(0, 127, 60, {127}, 0.0f, 0.0f);
    vc.sampling_run(form, document);
    const std::vector<float> s = take_samples(take("base_060"));
    ASSERT_EQ(s.size(), 2 * c.frames);
    EXPECT_FLOAT_EQ(s[0], c.left);
    EXPECT_FLOAT_EQ(s[1], c.right);
  }
  vc.rack = nullptr;
}

// Regions sharing a root key get takes of their own; mono export writes one
// channel holding the left signal; the takes end at the chosen word size.
TEST_F(SamplingRunTest, SharedRootsGetUniqueTakesAndMonoHasOneChannel) {
  ASSERT_TRUE(tool_installed("soxi"));
  vc.effect.store(&fake);
  vc.MonoExport = 1;
  vc.Bitrate = 16;
  region(0, 59, 60, {127}, 0.05f, 0.05f);
  region(60, 127, 60, {127}, 0.05f, 0.05f);
  vc.sampling_run(form, document);
  EXPECT_EQ(wave_files(), (std::vector<std::string>{"base_060.wav", "base_060_2.wav"}));
  EXPECT_EQ(soxi("-c", take("base_060")), "1");
  EXPECT_EQ(soxi("-b", take("base_060_2")), "16");
  EXPECT_EQ(document.bank().zone_count, 2u);
  EXPECT_EQ(zone_ranges(), (std::set<std::tuple<int, int, int, int>>{{0, 59, 0, 127}, {60, 127, 0, 127}}));
}

// "Sampling.sfz" groups the takes by velocity layer and names each take file
// beside it; each zone ends at its take's last frame, and with the volume
// information of normalise mode 3 the quieter layer carries its level.
TEST_F(SamplingRunTest, SamplingTextGroupsTheTakesByLayer) {
  auto lines = [](std::initializer_list<const char*> l) {
    std::string text;
    for (const char* line : l) text += std::string(line) + "\r\n";
    return text;
  };
  auto region_text = [](const char* take, const char* keys) {
    return std::string("<region> sample=") + take + ".wav\r\n" + keys + "loop_mode=no_loop\r\nend=3583\r\n\r\n";
  };
  const char* low_keys = "lokey=0\r\nhikey=65\r\npitch_keycenter=60\r\n";
  const char* high_keys = "lokey=66\r\nhikey=127\r\npitch_keycenter=72\r\n";
  std::string six;
  for (const char* layer : {"042", "084", "127"}) {
    const std::string low = layer == std::string("042") ? "0" : layer == std::string("084") ? "43" : "85";
    six += "<group>\r\nlovel=" + low + "\r\nhivel=" + std::to_string(std::stoi(layer)) +
           "\r\nampeg_release=0.1\r\n\r\n" + region_text(("base_060_" + std::string(layer)).c_str(), low_keys) +
           region_text(("base_072_" + std::string(layer)).c_str(), high_keys) + "\r\n";
  }
  const std::string levels =
      lines({"<group>", "lovel=0", "hivel=42", "volume=-9.61109", "ampeg_release=0.1", "",
             "<region> sample=base_060_042.wav", "lokey=0", "hikey=127", "loop_mode=no_loop", "end=2815", "", "",
             "<group>", "lovel=43", "hivel=127", "ampeg_release=0.1", "", "<region> sample=base_060_127.wav",
             "lokey=0", "hikey=127", "loop_mode=no_loop", "end=2815", "", ""});

  auto written = [this] {
    const std::vector<uint8_t> bytes = read_file(folder() + "Sampling.sfz");
    return std::string(bytes.begin(), bytes.end());
  };
  open_synth();
  two_by_three();
  vc.sampling_run(form, document);
  EXPECT_EQ(written(), six);

  vc.region_count = 0;
  std::fill(std::begin(vc.key_map), std::end(vc.key_map), int16_t(-1));
  region(0, 127, 60, {42, 127}, 0.2f, 0.1f);
  vc.NormalizeMode = 3;
  vc.sampling_run(form, document);
  EXPECT_EQ(written(), levels);
  EXPECT_EQ(view.banks_shown.size(), 2u);
  EXPECT_TRUE(view.boxes.empty());
}

// When "Sampling.sfz" cannot be written the run says why, and the bank, the
// bank list and the window's lists stay as they were.
TEST_F(SamplingRunTest, UnwritableSamplingTextLeavesTheBank) {
  open_synth();
  region(0, 127, 60, {127}, 0.05f, 0.05f);
  // A folder of that name, with a file in it, stands where the text goes.
  std::filesystem::create_directories(folder() + "Sampling.sfz");
  ASSERT_TRUE(write_file(folder() + "Sampling.sfz/keep", {'x'}));
  form.FPathList = {{false, "/banks/old.sf2"}};
  form.FBankIndex = 0;
  form.FBankPath = "/banks/old.sf2";
  const int32_t source = document.bank().source_format;
  vc.sampling_run(form, document);
  ASSERT_EQ(view.boxes.size(), 1u);
  EXPECT_NE(view.boxes[0].text.find("Sampling.sfz"), std::string::npos) << view.boxes[0].text;
  EXPECT_EQ(document.bank().zone_count, 0u);
  EXPECT_EQ(document.bank().source_format, source);
  EXPECT_EQ(form.FBankPath, "/banks/old.sf2");
  EXPECT_EQ(form.FPathList.size(), 1u);
  EXPECT_TRUE(view.banks_shown.empty());
}

// Escape during the second take stops the run: the first take stays, no bank is made.
TEST_F(SamplingRunTest, EscapeCancelsWithoutABank) {
  vc.effect.store(&fake);
  region(0, 127, 60, {64, 127}, 0.5f, 0.0f);
  counting.escape_at = 22;  // the first take pumps once per block (17) and once after it
  vc.sampling_run(form, document);
  EXPECT_EQ(vc.abort_requested.load(), 1);
  EXPECT_EQ(wave_files(), (std::vector<std::string>{"base_060_064.wav"}));
  EXPECT_FALSE(std::filesystem::exists(folder() + "Sampling.sfz"));
  EXPECT_EQ(document.bank().zone_count, 0u);
}

// In hardware mode each take is recorded through the engine: the instrument
// in the chain sounds all the time, the ASIO latency is taken off the start
// and the frames it frees at the end are silence.
TEST_F(SamplingRunTest, HardwareRunRecordsThroughTheEngine) {
  hardware_run_through_the_engine();
  region(0, 127, 60, {64, 127}, 0.05f, 0.05f);
  vc.sampling_run(form, document);

  EXPECT_EQ(wave_files(), (std::vector<std::string>{"base_060_064.wav", "base_060_127.wav"}));
  // hold 2205 + release 2205 + tail (2 blocks + latency 100)
  const int32_t length = 2205 + 2205 + 512 + 100;
  const int32_t fade = 221;  // 5 ms at 44100 Hz
  for (const char* name : {"base_060_064", "base_060_127"}) {
    SCOPED_TRACE(name);
    const std::vector<float> s = take_samples(take(name));
    ASSERT_EQ(s.size(), 2 * size_t(length));
    EXPECT_FLOAT_EQ(s[0], 0.5f);
    EXPECT_FLOAT_EQ(s[2 * size_t(length - fade - 1)], 0.5f);
    EXPECT_FLOAT_EQ(s[2 * size_t(length - 101)], 0.5f * float(101) / float(fade));
    for (int32_t i = length - 100; i < length; ++i) ASSERT_EQ(s[2 * size_t(i)], 0.0f) << "frame " << i;
  }
  EXPECT_EQ(document.bank().zone_count, 2u);
  EXPECT_EQ(vc.asio_latency, 100);
  EXPECT_TRUE(view.boxes.empty());
}

// The driver's device goes away during a run (its sound server stopped):
// the run stops, its bank is the takes recorded until then (the one cut
// short as far as it came; not the files an earlier run left), and it says
// why once. Gone before the first take, it records nothing and the bank
// stays as it was.
TEST_F(SamplingRunTest, AHardwareRunWhoseDeviceGoesKeepsWhatItRecordedAndSaysWhyOnce) {
  SteppingPump& stepping = hardware_run_through_the_engine();
  region(0, 127, 60, {42, 84, 127}, 0.05f, 0.05f);
  const int32_t full = 2205 + 2205 + 512 + 100;  // hold, release, tail

  // A whole run first: its three takes are in the folder.
  vc.sampling_run(form, document);
  ASSERT_EQ(wave_files(), (std::vector<std::string>{"base_060_042.wav", "base_060_084.wav", "base_060_127.wav"}));
  ASSERT_EQ(document.bank().zone_count, 3u);
  ASSERT_TRUE(view.boxes.empty());

  // Gone during the second take: about 22 buffers make the first one. The
  // box has the program's name, as every other box.
  vrlp::host().caption = "Vorlamp";
  stepping.go_away_at(driver->steps() + 30);
  vc.sampling_run(form, document);
  EXPECT_EQ(vc.abort_requested.load(), 0);
  ASSERT_EQ(view.boxes.size(), 1u);
  EXPECT_EQ(view.boxes[0].text,
            "The audio output is lost: its sound server or driver has stopped.\r\n\r\n"
            "Sampling stopped: the samples recorded until then make the bank.");
  EXPECT_EQ(view.boxes[0].caption, "Vorlamp");
  EXPECT_EQ(take_samples(take("base_060_042")).size(), 2 * size_t(full));
  const std::vector<float> cut = take_samples(take("base_060_084"));
  EXPECT_GT(cut.size(), 2u * 256);
  EXPECT_LT(cut.size(), 2 * size_t(full));
  EXPECT_FLOAT_EQ(cut.empty() ? 0.0f : cut[0], 0.5f);
  EXPECT_EQ(zone_ranges(), (std::set<std::tuple<int, int, int, int>>{{0, 127, 0, 42}, {0, 127, 43, 84}}));
  EXPECT_EQ(vc.region_count, 1);

  // Gone before the next run's first take, in Polish: nothing is recorded
  // and the bank stays.
  view.boxes.clear();
  vc.language = 1;
  vrasioExit();
  vrasioInit(asio::LoopbackConfig{}.name.c_str(), 44100, nullptr, &latency, &block);
  vrasioUseChannels(0, 1, 0, 1);
  stepping.go_away_at(driver->steps());
  vc.sampling_run(form, document);
  EXPECT_EQ(vc.abort_requested.load(), 0);
  ASSERT_EQ(view.boxes.size(), 1u);
  EXPECT_EQ(view.boxes[0].text,
            "Utracono wyjście audio: jego serwer dźwięku lub sterownik przestał działać.\r\n\r\n"
            "Próbkowanie przerwano, zanim cokolwiek nagrano.");
  EXPECT_EQ(document.bank().zone_count, 2u);
}

// With offline processing the engine records the input as it comes and the
// sampler's plug-in processes each take afterwards.
TEST_F(SamplingRunTest, HardwareTakesProcessedOffline) {
  asio::LoopbackConfig config;
  config.preferred_size = 256;
  run(config);
  driver->set_input(0, constant_f32(0.4f, 256));
  driver->set_input(1, constant_f32(0.2f, 256));
  SteppingPump stepping(*driver);
  vc.take_pump = &stepping;
  vc.hardware_mode.store(1);
  vc.OfflineProcessing.store(1);
  vc.fPause = 0.0f;
  vc.asio_latency = 0;
  fake.kind = FakeEffect::Kind::Through;
  fake.level = 0.5f;
  vc.effect.store(&fake);
  vrasioSetVstEffect(0, &fake, 0);  // not run while the engine records
  region(0, 127, 60, {127}, 0.01f, 0.01f);
  vc.sampling_run(form, document);
  const std::vector<float> s = take_samples(take("base_060"));
  ASSERT_GT(s.size(), 2u);
  EXPECT_FLOAT_EQ(s[0], 0.2f);
  EXPECT_FLOAT_EQ(s[1], 0.1f);
  EXPECT_GT(fake.blocks, 0);
}

// With offline processing the instrument still plays the notes in real time
// (it is not run again over the take, which would make it silent); the
// rack's effects run over the take afterwards, once.
TEST_F(SamplingRunTest, OfflineProcessingKeepsTheInstrumentAndAppliesTheEffects) {
  asio::LoopbackConfig config;
  config.preferred_size = 256;
  run(config);
  SteppingPump stepping(*driver);
  vc.take_pump = &stepping;
  vc.hardware_mode.store(1);
  vc.OfflineProcessing.store(1);
  vc.fPause = 0.0f;
  vc.asio_latency = 0;
  fake.kind = FakeEffect::Kind::Instrument;  // sounds between note-on and note-off
  fake.effect_flags |= vst::effFlagsIsSynth;
  fake.level = 0.5f;
  vc.effect.store(&fake);
  vrasioSetVstEffect(0, &fake, 0);
  FakeRack rack;
  FakeEffect half;
  half.kind = FakeEffect::Kind::Through;
  half.level = 0.5f;
  rack.instances[0] = &half;
  vc.rack = &rack;
  vrasioSetVstEffect(2, &half, 0);  // routed, but it waits for the take
  region(0, 127, 60, {127}, 0.05f, 0.05f);
  vc.sampling_run(form, document);
  vc.rack = nullptr;
  const std::vector<float> s = take_samples(take("base_060"));
  // At 8000 Hz the note sounds from the take's second block (it is handed
  // over after the first, of 256 frames) until its release at 400 frames.
  ASSERT_GT(s.size(), 2u * 400);
  for (size_t frame : {260u, 330u, 395u}) {
    EXPECT_FLOAT_EQ(s[2 * frame], 0.25f) << frame;
    EXPECT_FLOAT_EQ(s[2 * frame + 1], 0.25f) << frame;
  }
  EXPECT_GT(half.blocks, 0);
}

// With the automatic end in hardware mode the run first measures the noise
// floor of what the engine records (its peak plus 2 dB); the take then ends
// once the level stays below it, long before the 50 seconds the release is given.
TEST_F(SamplingRunTest, HardwareAutoTrimMeasuresTheNoiseFloor) {
  asio::LoopbackConfig config;
  config.preferred_size = 256;
  run(config);
  driver->set_input(0, constant_f32(0.01f, 256));
  driver->set_input(1, constant_f32(0.001f, 256));
  SteppingPump stepping(*driver);
  vc.take_pump = &stepping;
  vc.hardware_mode.store(1);
  vc.AutoTrim.store(1);
  vc.TrimTime.store(0.5f);
  vc.VST_samplerate.store(10000.0f);
  vc.fPause = 0.0f;
  vc.asio_latency = 0;
  fake.kind = FakeEffect::Kind::Through;  // the input as it comes
  fake.level = 1.0f;
  vrasioSetVstEffect(0, &fake, 0);
  region(0, 127, 60, {127}, 0.3f, 0.5f);
  vc.sampling_run(form, document);
  EXPECT_NEAR(vc.silence_threshold_left.load(), -38.0f, 1e-3f);
  EXPECT_NEAR(vc.silence_threshold_right.load(), -58.0f, 1e-3f);
  const std::vector<float> s = take_samples(take("base_060"));
  EXPECT_GT(s.size(), 0u);
  EXPECT_LT(s.size() / 2, size_t(3000 + 5000 + 512));
  EXPECT_EQ(document.bank().zone_count, 1u);
}

// Names by the main window's style: note names with the octave offset, key
// ranges, and the velocity suffix only where a region has several layers.
TEST_F(SamplingRunTest, TakeNamesFollowTheNamingStyle) {
  for (int k = 0; k < 256; ++k) set_text(form.FNoteNames[k], "n" + std::to_string(k));
  region(48, 71, 60, {127}, 1.0f, 1.0f);
  region(72, 80, 76, {42, 127}, 1.0f, 1.0f);
  const auto& one = vc.regions[0];
  const auto& two = vc.regions[1];
  struct Case {
    int32_t style, octave;
    const char *single, *layered;  // layer 0 of each region
  };
  for (const Case c : {Case{0, 0, "base_060", "base_076_042"}, Case{1, 0, "base_60", "base_76_042"},
                       Case{3, 1, "base_n72", "base_n88_042"}, Case{10, 0, "base_48-71", "base_72-80_042"},
                       Case{11, 2, "base_n72-n95", "base_n96-n104_042"},
                       Case{12, 0, "base_060_48-71", "base_076_72-80_042"},
                       Case{13, 0, "base_n60_n48-n71", "base_n76_n72-n80_042"}}) {
    SCOPED_TRACE(c.style);
    form.FWaveNameStyle = c.style;
    form.FOctaveNumbers = c.octave;
    EXPECT_EQ(vc.take_name(form, one, 0), c.single);
    EXPECT_EQ(vc.take_name(form, two, 0), c.layered);
  }
}

// The panel centred in the client area; Repeat and Next only in hardware
// mode; the progress segments never narrower than 4 pixels.
TEST_F(SamplingRunTest, RunPanelLayout) {
  vc.layout_run_panel(828, 566);
  const auto& b = vc.run_buttons;
  EXPECT_EQ(std::tie(b[0].x, b[0].y, b[0].width, b[0].height), std::make_tuple(309, 256, 100, 21));
  EXPECT_EQ(std::tie(b[1].x, b[1].y), std::make_tuple(419, 256));
  EXPECT_EQ(std::tie(b[2].x, b[2].y, b[2].width), std::make_tuple(259, 286, 150));
  EXPECT_EQ(std::tie(b[3].x, b[3].y), std::make_tuple(419, 286));
  EXPECT_TRUE(b[0].visible && b[1].visible);
  EXPECT_FALSE(b[2].visible || b[3].visible);
  vc.pause_requested.store(1);
  EXPECT_EQ(vc.run_button_caption(VSTCONVERTER::RUN_PAUSE), "Continue");
  EXPECT_TRUE(vc.run_button_active(VSTCONVERTER::RUN_PAUSE));
  vc.language = 1;
  vc.hardware_mode.store(1);
  vc.layout_run_panel(828, 566);
  EXPECT_EQ(vc.run_button_caption(VSTCONVERTER::RUN_PAUSE), "Kontynuuj");
  EXPECT_EQ(b[3].caption, "Następna próbka [N]");
  EXPECT_TRUE(b[2].visible && b[3].visible);
  for (const auto& [layers, width] : {std::pair{1, 400}, std::pair{6, 66}, std::pair{101, 6}, std::pair{200, 4},
                                     std::pair{16640, 4}}) {
    vc.run_layers = layers;
    EXPECT_EQ(vc.run_progress_segment(), width) << layers;
  }
}

}  // namespace
}  // namespace vrlp::test
