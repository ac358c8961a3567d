// The automatic loop finder on sines whose samples repeat exactly every 100
// frames: the short loop finds four periods and stops at the first perfect
// pair, a selection limits the long loop, the batch skips right halves and
// reads 16-bit audio whatever the export word size, and a batch stops when
// cancelled; a sample keeps its loop when the search finds none better by
// the loop view's quality figure.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>

#include "app/edit/autoloop.h"
#include "app/edit/loop_panel.h"
#include "formats/soundfont/writer.h"
#include "model/bank_document.h"
#include "model/bank_model.h"
#include "model/loops.h"
#include "tests/model/edit_fixture.h"
#include "tests/support/audio_test_support.h"
#include "tests/support/polyphone_sfz.h"
#include "tests/support/sf2_fixture.h"
#include "tests/support/sf2dump_samples.h"

using namespace vrlp::test;

namespace {

constexpr int kPeriod = 100;

int16_t sine_at(int k, double amplitude = 10000) {
  return int16_t(std::lround(amplitude * std::sin(2 * M_PI * k / kPeriod)));
}
std::vector<int16_t> sine(int frames, double amplitude = 10000) {
  std::vector<int16_t> v(static_cast<size_t>(frames));
  for (int k = 0; k < frames; ++k) v[size_t(k)] = sine_at(k, amplitude);
  return v;
}

class RecordingHost : public IAutoLoopHost {
 public:
  std::string shown_caption = "Vorlamp";
  std::vector<std::string> captions;
  int pumps = 0, repaints = 0, list_refreshes = 0;
  bool busy_cursor = false, button_down = false;
  std::function<bool()> on_pump;  // answers whether Escape was pressed
  std::string caption() const override { return shown_caption; }
  void set_caption(const std::string& t) override {
    shown_caption = t;
    captions.push_back(t);
  }
  void set_busy_cursor(bool b) override { busy_cursor = b; }
  void show_button_down(bool d) override { button_down = d; }
  bool pump_messages() override {
    ++pumps;
    return on_pump ? on_pump() : false;
  }
  void repaint_waveform() override { ++repaints; }
  void refresh_sample_list() override { ++list_refreshes; }
};

class AutoLoopTest : public ::testing::Test {
 protected:
  HostFixture fixture;
  SF2 bank;  // the bank the loop finder works on
  SAMPLEBUFFERS view;  // the current sample's audio
  TempDir dir;
  EditForm form;
  RecordingHost host;
  std::vector<uint8_t> file_bytes;

  void SetUp() override { autoloop.reset(); }
  void TearDown() override { autoloop.reset(); }

  // The current sample shown in the view buffers.
  void show(const std::vector<int16_t>& left, const std::vector<int16_t>& right = {}) {
    make_bank(bank, right.empty() ? 1 : 2, int32_t(left.size()));
    if (!right.empty()) link_pair(bank, 0, 1);
    put_view_channel(view, 0, left);
    if (!right.empty()) put_view_channel(view, 1, right);
    form.FCurSample = 0;
  }
  // Samples in a bank file, for the batch (which fetches each one); 24-bit
  // samples hold the 16-bit values in their upper two bytes.
  void add_sample(uint32_t i, const std::vector<int16_t>& frames, int bits = 16) {
    SAMPLEDATA& s = bank.samples[i];
    s.data_offset = int32_t(file_bytes.size());
    s.bits = int16_t(bits);
    s.bytes_per_sample = int16_t(bits / 8);
    std::vector<uint8_t> b = pcm16(frames);
    if (bits == 24) {
      std::vector<uint8_t> wide;
      for (size_t k = 0; k < frames.size(); ++k) wide.insert(wide.end(), {0x40, b[2 * k], b[2 * k + 1]});
      b = wide;
    }
    s.data_bytes = int32_t(b.size());
    file_bytes.insert(file_bytes.end(), b.begin(), b.end());
  }
  void write_bank() {
    form.FBankPath = dir.file("bank.sf2");
    ASSERT_TRUE(write_file(form.FBankPath, file_bytes));
    bank.source_format = SOURCE_SF2;
  }
};

TEST_F(AutoLoopTest, ShortLoopFindsFourPeriodsWithScoreZeroAndStops) {
  const int N = 4000;
  show(sine(N));
  autoloop.sets.selQuick = 0;  // 4 cycles, 25 % .. 100 %, 5 ms
  autoloop.autoloop_one(bank, view, form, host, N);

  ASSERT_TRUE(autoloop.last.found);
  EXPECT_EQ(autoloop.last.score, 0.0);
  const SAMPLEDATA& s = bank.samples[0];
  EXPECT_EQ(s.loop_end - s.loop_start, 400);
  EXPECT_EQ(s.loop_mode, 1);
  EXPECT_EQ(sine_at(s.loop_start), sine_at(s.loop_end));
  // The search runs from the end backwards and ends at its first perfect pair.
  EXPECT_GT(s.loop_end, N - kPeriod);
  EXPECT_LE(host.pumps, 2);
  EXPECT_EQ(form.FLoopEdits, looprec::format(0, s.loop_start, s.loop_end, 1));
  EXPECT_EQ(bank.zones[0].loop_start, s.loop_start);
  EXPECT_EQ(bank.zones[0].loop_end, s.loop_end);
  EXPECT_EQ(bank.zones[0].gens[GEN_SAMPLE_MODES], 1.0f);
  // Afterwards: flags down, the caption back, the button up.
  EXPECT_FALSE(autoloop.running());
  EXPECT_EQ(host.shown_caption, "Vorlamp");
  EXPECT_FALSE(host.button_down);
  EXPECT_FALSE(host.busy_cursor);
  ASSERT_FALSE(host.captions.empty());
  EXPECT_EQ(host.captions.front().rfind("Autolooping ", 0), 0u) << "a single search shows no prefix";
}

TEST_F(AutoLoopTest, StereoPairGetsTheSameLoopAndSilenceGetsNone) {
  show(sine(4000), sine(4000, 5000));
  autoloop.sets.selQuick = 0;
  autoloop.autoloop_one(bank, view, form, host, 4000);
  ASSERT_TRUE(autoloop.last.found);
  EXPECT_EQ(bank.samples[0].loop_end - bank.samples[0].loop_start, 400);
  EXPECT_EQ(bank.samples[1].loop_start, bank.samples[0].loop_start);
  EXPECT_EQ(bank.samples[1].loop_end, bank.samples[0].loop_end);

  form.forget_loop_edits();
  show(std::vector<int16_t>(4000, 0));
  // A zone looping until release on a loop of its own: a search that stores
  // nothing leaves it as it is.
  ZONEDATA& zone = bank.zones[0];
  zone.loop_start = 100, zone.loop_end = 200;
  zone.gens[GEN_SAMPLE_MODES] = 3.0f, zone.gen_set[GEN_SAMPLE_MODES] = 1;
  const ZONEDATA before = zone;
  autoloop.autoloop_one(bank, view, form, host, 4000);
  EXPECT_FALSE(autoloop.last.found);
  EXPECT_EQ(bank.samples[0].loop_mode, 0);
  EXPECT_TRUE(form.FLoopEdits.empty());
  EXPECT_TRUE(zone.same_bytes(before));
}

TEST_F(AutoLoopTest, SelectionLimitsTheLongLoop) {
  const int N = 8000;
  show(sine(N));
  autoloop.sets.selQuick = 1;
  form.wave_selection(3000, 1000);  // dragged from right to left
  autoloop.autoloop_one(bank, view, form, host, N);

  ASSERT_TRUE(autoloop.last.found);
  const SAMPLEDATA& s = bank.samples[0];
  EXPECT_GE(s.loop_start, 1000);
  EXPECT_LE(s.loop_end, 3000);
  const int32_t len = s.loop_end - s.loop_start;
  EXPECT_GE(len, 800) << "at least 40 % of the selection";
  EXPECT_LE(len, 2000);
  EXPECT_EQ(len % kPeriod, 0);
  EXPECT_EQ(autoloop.last.score, 0.0);
}

class AutoLoopBatchTest : public AutoLoopTest, public ::testing::WithParamInterface<int> {};

TEST_P(AutoLoopBatchTest, SkipsRightHalvesAndReadsSixteenBitsWhateverTheExportSize) {
  form.FSampleBits = GetParam();
  make_bank(bank, 3, 4000);
  link_pair(bank, 0, 1);
  add_sample(0, sine(4000), 24);
  add_sample(1, sine(4000, 4000), 24);
  add_sample(2, sine(4000, 20000));
  write_bank();
  form.FCurSample = 2;
  autoloop.sets.selQuick = 0;
  autoloop.autoloop_all(bank, form, host, 0);

  for (uint32_t i : {0u, 2u}) {
    EXPECT_EQ(bank.samples[i].loop_mode, 1) << i;
    EXPECT_EQ(bank.samples[i].loop_end - bank.samples[i].loop_start, 400) << i;
  }
  EXPECT_EQ(autoloop.last.score, 0.0);
  // The right half was not searched on its own: it has its left half's loop.
  EXPECT_EQ(bank.samples[1].loop_start, bank.samples[0].loop_start);
  EXPECT_EQ(bank.samples[1].loop_end, bank.samples[0].loop_end);
  EXPECT_EQ(bank.zones[1].loop_end, bank.samples[0].loop_end);
  bool first = false, second = false, third = false;
  for (const std::string& c : host.captions) {
    first = first || c.rfind("Sample 1/2 : Autolooping ", 0) == 0;
    second = second || c.rfind("Sample 2/2 : Autolooping ", 0) == 0;
    third = third || c.find("/3") != std::string::npos;
  }
  EXPECT_TRUE(first);
  EXPECT_TRUE(second);
  EXPECT_FALSE(third);
  EXPECT_EQ(host.shown_caption, "Vorlamp");
}

INSTANTIATE_TEST_SUITE_P(ExportWordSize, AutoLoopBatchTest, ::testing::Values(0, 24));

TEST_F(AutoLoopTest, CancelStopsTheBatchAfterTheCurrentStep) {
  // Escape during the second sample, or the button (cancel) pressed then.
  for (bool escape : {true, false}) {
    autoloop.reset();
    file_bytes.clear();
    form.FLoopEdits.clear();
    form.FLoopBackup.clear();
    make_bank(bank, 3, 4000);
    for (uint32_t i = 0; i < 3; ++i) add_sample(i, sine(4000));
    write_bank();
    // The last sample's zone loops until release on a loop of its own.
    ZONEDATA& last_zone = bank.zones[2];
    last_zone.loop_start = 7, last_zone.loop_end = 9;
    last_zone.gens[GEN_SAMPLE_MODES] = 3.0f, last_zone.gen_set[GEN_SAMPLE_MODES] = 1;
    const ZONEDATA before = last_zone;
    autoloop.sets.selQuick = 0;
    int refused_starts = 0;
    host.on_pump = [&] {
      if (host.shown_caption.rfind("Sample 2/3", 0) != 0) return false;
      // A second start while the batch runs is refused.
      const std::string edits = form.FLoopEdits;
      autoloop.autoloop_all(bank, form, host, 0);
      if (form.FLoopEdits == edits) ++refused_starts;
      if (escape) return true;
      autoloop.cancel();
      return false;
    };
    autoloop.autoloop_all(bank, form, host, 0);
    host.on_pump = nullptr;

    EXPECT_EQ(bank.samples[0].loop_mode, 1) << escape;
    EXPECT_EQ(bank.samples[2].loop_mode, 0) << "never searched " << escape;
    EXPECT_TRUE(bank.zones[2].same_bytes(before)) << "nor its zone changed " << escape;
    EXPECT_GE(refused_starts, 1);
    EXPECT_FALSE(autoloop.running());
    EXPECT_EQ(host.shown_caption, "Vorlamp");
  }
}

// Noise at 8 kHz with a loop whose 20 ms before its start and before its end
// match but for one frame far from the loop points, so the loop view's
// quality figure is near 0, while the audio after its points does not match.
// The search scores a pair near it better by its own measure, whose figure
// is worse: the sample keeps its loop, its loop records and its zones. A
// sample whose own loop has the worse figure takes the pair.
TEST_F(AutoLoopTest, AutoLoopKeepsALoopTheSearchCannotBetterByTheLoopViewsFigure) {
  const int N = 3000, m = 160;  // 20 ms at 8 kHz
  uint32_t seed = 12345;
  auto noise = [&seed] {
    seed = seed * 1103515245u + 12345u;
    const int v = int((seed >> 16) % 20001) - 10000;
    return int16_t(v == 0 ? 1 : v);
  };
  std::vector<int16_t> x(static_cast<size_t>(N));
  for (int16_t& v : x) v = noise();
  const int s0 = 600, e0 = 2400;
  for (int i = 1; i <= m; ++i) x[size_t(e0 - i)] = x[size_t(s0 - i)];
  x[size_t(e0 - m + 2)] = int16_t(-x[size_t(e0 - m + 2)]);

  auto figure = [&](const SAMPLEDATA& s) {
    const vrlp::edit::QualityLane lane{vrlp::edit::Words{&view.left}, view.left_bytes / 2, s.loop_start, s.loop_end};
    return vrlp::edit::loop_quality(s.rate, s.xfade_length, lane, false, lane);
  };
  for (const bool own_is_better : {true, false}) {
    SCOPED_TRACE(own_is_better);
    autoloop.reset();
    autoloop.sets.selQuick = 1;
    form.FLoopEdits.clear();
    form.FLoopBackup.clear();
    show(x);
    SAMPLEDATA& s = bank.samples[0];
    s.rate = 8000;
    const int32_t start = own_is_better ? s0 : 100, end = own_is_better ? e0 : 2900;
    set_loop(bank, 0, start, end);
    bank.zones[0].loop_start = 7, bank.zones[0].loop_end = 9;  // a zone with a loop of its own
    const std::optional<double> before = figure(s);
    ASSERT_TRUE(before);
    autoloop.autoloop_one(bank, view, form, host, N);
    ASSERT_TRUE(autoloop.last.found);
    const std::optional<double> after = figure(s);
    ASSERT_TRUE(after);
    if (own_is_better) {
      EXPECT_EQ(s.loop_start, s0);
      EXPECT_EQ(s.loop_end, e0);
      EXPECT_EQ(s.loop_mode, 1);
      EXPECT_EQ(*after, *before);
      EXPECT_EQ(form.FLoopEdits, "");
      EXPECT_EQ(form.FLoopBackup, "");
      EXPECT_EQ(bank.zones[0].loop_start, 7);
      EXPECT_EQ(bank.zones[0].loop_end, 9);
    } else {
      EXPECT_LT(*after, *before - kAudibleLoopStep);
      EXPECT_NE(s.loop_start, start);
      // The zone's loop of its own is not the sample's: it stays.
      EXPECT_EQ(bank.zones[0].loop_start, 7);
      EXPECT_EQ(bank.zones[0].loop_end, 9);
      EXPECT_EQ(form.FLoopBackup, looprec::format(0, start, end, 1));
    }
  }
}

// The equal case: a sine whose samples repeat exactly every 100 frames,
// looped over ten whole cycles, has the loop view's figure 0, as has every
// loop the search finds on it. The sample keeps its loop, nothing is
// recorded, and its zone (looping until release) is as it was.
TEST_F(AutoLoopTest, ASearchThatOnlyEqualsTheLoopKeepsIt) {
  const int N = 4000;
  show(sine(N));
  set_loop(bank, 0, 1000, 2000);
  ZONEDATA& zone = bank.zones[0];
  zone.loop_start = 1000, zone.loop_end = 2000;
  zone.gens[GEN_SAMPLE_MODES] = 3.0f, zone.gen_set[GEN_SAMPLE_MODES] = 1;
  const ZONEDATA before = zone;
  autoloop.sets.selQuick = 0;
  autoloop.autoloop_one(bank, view, form, host, N);
  ASSERT_TRUE(autoloop.last.found);
  const SAMPLEDATA& s = bank.samples[0];
  auto figure = [&](int32_t start, int32_t end) {
    const vrlp::edit::QualityLane lane{vrlp::edit::Words{&view.left}, view.left_bytes / 2, start, end};
    return vrlp::edit::loop_quality(s.rate, s.xfade_length, lane, false, lane);
  };
  ASSERT_NE(autoloop.last.start, 1000) << "the search found another loop";
  ASSERT_EQ(figure(autoloop.last.start, autoloop.last.end), figure(1000, 2000)) << "of the same figure";
  EXPECT_TRUE(autoloop.last.kept);
  EXPECT_EQ(s.loop_start, 1000);
  EXPECT_EQ(s.loop_end, 2000);
  EXPECT_EQ(s.loop_mode, 1);
  EXPECT_EQ(form.FLoopEdits, "");
  EXPECT_EQ(form.FLoopBackup, "");
  EXPECT_TRUE(zone.same_bytes(before));
}

}  // namespace

// A loop found replaces the sample's only when the loop view's figure is
// lower by more than an audible step: the figures of the sine and FluteG6
// cases below (0.122 and 0.076 dB, 2.086 and 1.339 dB, worked out apart from
// the program), an equal figure, one better by exactly the step.
TEST(AutoLoopAudibleStep, ALoopFoundReplacesTheSamplesOnlyWhenAudiblyBetter) {
  struct Case {
    double found, had;
    bool replaces;
  } cases[] = {
      {0.076, 0.122, false}, {1.339, 2.086, false}, {3.0, 3.0, false}, {2.0, 3.0, false},
      {1.9, 3.0, true},      {0.0, 0.9, false},     {5.0, 3.0, false}, {0.5, 40.0, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(audibly_better(c.found, c.had), c.replaces) << c.found << " against " << c.had;
}

namespace {

// A 441 Hz sine at 44.1 kHz (100 frames a cycle) as a single-precision
// oscillator makes it: its cycles differ by a step here and there.
std::vector<int16_t> float_sine(int frames) {
  const float step = float(2 * M_PI * 441.0 / 44100.0);
  std::vector<int16_t> v(static_cast<size_t>(frames));
  for (int n = 0; n < frames; ++n) v[size_t(n)] = int16_t(std::lround(20000 * std::sin(double(step * float(n)))));
  return v;
}

}  // namespace

// A batch over a SoundFont of two samples, each with a zone looping on a
// loop of its own and one playing the sample's loop until release: the
// sine's seamless loop 10000..20000 stays; the other sample's loop, half a
// cycle off, gives way to a seamless one, which the zone playing the
// sample's loop takes, still until release. The zones with a loop of their
// own keep it, as polyphone reads the written file.
TEST_F(AutoLoopTest, BatchKeepsSeamlessLoopsAndZonesWithLoopsOfTheirOwn) {
  ASSERT_TRUE(tool_installed("polyphone"));
  ASSERT_TRUE(tool_installed("sf2dump"));
  SfBank b;
  const std::vector<int16_t> tone = float_sine(44100);
  const char* names[2] = {"Seamless", "Rough"};
  b.samples = {{names[0], tone, 44100, 60, 0, 10000, 20000, 0, 1}, {names[1], tone, 44100, 60, 0, 10000, 20050, 0, 1}};
  for (uint16_t k = 0; k < 2; ++k) {
    // The sample's loop is that of its last looping zone, the zone without offsets.
    b.instruments.push_back({names[k],
                             {{{GEN_KEY_RANGE, range(0, 63)}, {GEN_LOOP_START_OFFSET, 100},
                               {GEN_LOOP_END_OFFSET, uint16_t(k == 0 ? 100 : 50)}, {GEN_SAMPLE_MODES, 1},
                               {GEN_SAMPLE_ID, k}},
                              {{GEN_KEY_RANGE, range(64, 127)}, {GEN_SAMPLE_MODES, 3}, {GEN_SAMPLE_ID, k}}},
                             {}});
    b.presets.push_back({names[k], k, 0, {{{GEN_INSTRUMENT, k}}}, {}});
  }
  const std::string src = dir.file("loops.sf2");
  ASSERT_TRUE(write_file(src, b.build()));
  vrlp::BankDocument doc;
  SF2& sf2 = doc.bank();
  std::string error;
  ASSERT_TRUE(load(doc, form, src, &error)) << error;
  ASSERT_EQ(sf2.sample_count, 2u);
  ASSERT_EQ(sf2.samples[1].loop_end, 20050);

  autoloop.sets.selQuick = 1;  // the long loop, as at start
  autoloop.autoloop_all(sf2, form, host, 0);
  mark_everything(sf2);
  std::string out = dir.file("out.sf2");
  ASSERT_TRUE(write_soundfont(sf2, form, 0, out, 0, 0, &error)) << error;
  // The sample headers as sf2dump reads them: the seamless loop stays.
  std::map<std::string, DumpedSample> dumped;
  ASSERT_NO_FATAL_FAILURE(sf2dump_samples(out, dumped));
  ASSERT_EQ(dumped.count(names[0]), 1u);
  EXPECT_EQ(dumped.at(names[0]).loop_start, 10000);
  EXPECT_EQ(dumped.at(names[0]).loop_end, 20000);
  std::vector<SfzOpcodes> exported;
  ASSERT_NO_FATAL_FAILURE(polyphone_regions(out, dir.file("poly"), exported));
  std::multimap<std::string, SfzOpcodes> regions;
  for (const SfzOpcodes& r : exported) regions.insert({opcode(r, "sample"), r});
  ASSERT_EQ(regions.size(), 4u);
  for (const std::string name : names) {
    SCOPED_TRACE(name);
    const auto r = regions.equal_range(name);
    ASSERT_EQ(std::distance(r.first, r.second), 2);
    const SfzOpcodes& own = r.first->second;
    const SfzOpcodes& plays_samples = std::next(r.first)->second;
    EXPECT_EQ(opcode(own, "loop_mode"), "loop_continuous");
    EXPECT_EQ(opcode(own, "loop_start"), "10100");
    EXPECT_EQ(opcode(own, "loop_end"), "20099");
    EXPECT_EQ(opcode(plays_samples, "loop_mode"), "loop_sustain");
    const int start = std::stoi(opcode(plays_samples, "loop_start", "0"));
    const int end = std::stoi(opcode(plays_samples, "loop_end", "0")) + 1;
    if (name == "Seamless") {
      EXPECT_EQ(start, 10000);
      EXPECT_EQ(end, 20000);
    } else {
      EXPECT_NE(end, 20050);
      EXPECT_EQ((end - start) % 100, 0) << start << ".." << end << ": whole cycles";
    }
  }
}

// TimGM6mb's FluteG6 loops 3924..7954 with a figure of 2.086 dB; the best
// loop the search finds (9101..9306) has 1.339 dB, a difference no one
// hears: the flute keeps its loop, and nothing is recorded.
TEST_F(AutoLoopTest, FluteKeepsItsLoop) {
  const std::string tim = "/usr/share/sounds/sf2/TimGM6mb.sf2";
  ASSERT_TRUE(file_installed(tim));
  vrlp::BankDocument doc;
  SF2& sf2 = doc.bank();
  std::string error;
  ASSERT_TRUE(load(doc, form, tim, &error)) << error;
  ASSERT_EQ(get_text(sf2.samples[0].name), "FluteG6");
  ASSERT_EQ(sf2.samples[0].loop_start, 3924);
  ASSERT_EQ(sf2.samples[0].loop_end, 7954);
  form.select({0});
  autoloop.autoloop_all(sf2, form, host, 1);
  ASSERT_TRUE(autoloop.last.found);
  EXPECT_EQ(sf2.samples[0].loop_start, 3924);
  EXPECT_EQ(sf2.samples[0].loop_end, 7954);
  EXPECT_EQ(form.FLoopEdits, "");
  EXPECT_EQ(form.FLoopBackup, "");

  // The presets that play the flute, written: sf2dump reads its loop as loaded.
  ASSERT_TRUE(tool_installed("sf2dump"));
  auto tokens = [](const std::string& list) {
    std::vector<uint32_t> out;
    std::istringstream in(list);
    for (uint32_t v; in >> std::hex >> v;) out.push_back(v);
    return out;
  };
  for (uint32_t l = 0; l < sf2.layer_count; ++l)
    for (uint32_t z : tokens(sf2.layers[l].zone_list))
      if (z < sf2.zone_count && sf2.zones[z].sample == 0) sf2.layers[l].export_mark = 1;
  for (uint32_t p = 1; p <= sf2.preset_count; ++p)
    for (uint32_t l : tokens(sf2.presets[p].layer_list))
      if (l < sf2.layer_count && sf2.layers[l].export_mark) {
        sf2.presets[p].export_mark = 1;
        for (uint32_t z : tokens(sf2.layers[l].zone_list))
          if (z < sf2.zone_count && sf2.zones[z].sample < sf2.sample_count) sf2.samples[sf2.zones[z].sample].export_mark = 1;
      }
  ASSERT_EQ(sf2.samples[0].export_mark, 1);
  std::string out = dir.file("flute.sf2");
  ASSERT_TRUE(write_soundfont(sf2, form, 0, out, 0, 0, &error)) << error;
  std::map<std::string, DumpedSample> dumped;
  ASSERT_NO_FATAL_FAILURE(sf2dump_samples(out, dumped));
  ASSERT_EQ(dumped.count("FluteG6"), 1u);
  EXPECT_EQ(dumped.at("FluteG6").loop_start, 3924);
  EXPECT_EQ(dumped.at("FluteG6").loop_end, 7954);
}
