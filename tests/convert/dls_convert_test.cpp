// The GM SoundFont converted to DLS through the conversion driver, and the
// DLS collection read back: the same instruments and regions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <filesystem>
#include <sstream>
#include <tuple>

#include "app/convert/writer_registry.h"
#include "app/form_state.h"
#include "formats/dls_giga/giga.h"
#include "formats/open_bank.h"
#include "platform/random_id.h"
#include "tests/convert/convert_fixture.h"
#include "tests/formats/dls_fixture.h"
#include "tests/support/pitch.h"
#include "tests/support/sf2_fixture.h"
#include "tests/support/spessasynth.h"

namespace vrlp::test {
namespace {

const char* const kBank = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// What a player hears of one region.
struct Region {
  int key_low, key_high, vel_low, vel_high;
  std::string sample;
  float rate;
  int root;
  bool looped;
  int32_t loop_start, loop_end;
  auto tie() const {
    return std::tie(key_low, key_high, vel_low, vel_high, sample, rate, root, looped, loop_start, loop_end);
  }
  bool operator==(const Region& o) const { return tie() == o.tie(); }
};
std::ostream& operator<<(std::ostream& os, const Region& r) {
  return os << r.sample << " keys " << r.key_low << "-" << r.key_high << " vel " << r.vel_low << "-" << r.vel_high
            << " root " << r.root << " loop " << r.looped << " " << r.loop_start << "-" << r.loop_end;
}

// The regions of each preset as the SoundFont's layers and zones define
// them: each zone's ranges cut to its layer's, its root key, and its loop.
std::vector<std::vector<Region>> regions_of_model(const SF2& sf2) {
  std::vector<std::vector<Region>> out;
  for (uint32_t p = 1; p <= sf2.preset_count; ++p) {
    std::vector<Region> regions;
    for (int l : reflist::layers(sf2.presets[p].layer_list)) {
      const LAYERDATA& L = sf2.layers[l];
      auto range = [](bool set, int v, int& lo, int& hi) {
        lo = set ? v & 0x7F : 0;
        hi = set ? (v >> 8) & 0x7F : 127;
      };
      int lk, hk, lv, hv;
      range(L.gen_set[GEN_KEY_RANGE], L.gens[GEN_KEY_RANGE], lk, hk);
      range(L.gen_set[GEN_VEL_RANGE], L.gens[GEN_VEL_RANGE], lv, hv);
      for (int z : reflist::zones(L.zone_list)) {
        const ZONEDATA& Z = sf2.zones[z];
        if (Z.global || Z.sample >= sf2.sample_count) continue;
        int zk_lo, zk_hi, zv_lo, zv_hi;
        range(Z.gen_set[GEN_KEY_RANGE], int(Z.gens[GEN_KEY_RANGE]), zk_lo, zk_hi);
        range(Z.gen_set[GEN_VEL_RANGE], int(Z.gens[GEN_VEL_RANGE]), zv_lo, zv_hi);
        Region r{std::max(zk_lo, lk), std::min(zk_hi, hk), std::max(zv_lo, lv), std::min(zv_hi, hv),
                 {}, 0, 0, false, 0, 0};
        if (r.key_low > r.key_high || r.vel_low > r.vel_high) continue;
        const SAMPLEDATA& s = sf2.samples[Z.sample];
        r.sample = get_text(s.name);
        r.rate = s.rate;
        r.root = Z.gen_set[GEN_ROOT_KEY] ? int(Z.gens[GEN_ROOT_KEY]) : s.root_key;
        // A zone that does not follow the keys keeps its root key: the key
        // number's connection to pitch carries its scale.
        const int modes = Z.gen_set[GEN_SAMPLE_MODES] ? int(Z.gens[GEN_SAMPLE_MODES]) : 0;
        r.looped = modes == 1 || modes == 3;
        if (r.looped) {
          r.loop_start = Z.loop_start;
          r.loop_end = Z.loop_end;
        }
        regions.push_back(r);
      }
    }
    out.push_back(regions);
  }
  return out;
}

using Cutoffs = std::map<std::string, std::set<int>>;

// The presets whose cutoffs differ, each with the source's and the other's
// (at most a few), and how many of the source's distinct cutoffs are not
// found again; empty when every preset has the source's cutoffs.
std::string cutoff_differences(const Cutoffs& source, const Cutoffs& other) {
  std::ostringstream out;
  std::set<int> all, lost;
  int shown = 0;
  for (const auto& [preset, cents] : source) {
    all.insert(cents.begin(), cents.end());
    const auto found = other.find(preset);
    const std::set<int> none;
    const std::set<int>& got = found == other.end() ? none : found->second;
    if (got == cents) continue;
    for (int c : cents)
      if (!got.count(c)) lost.insert(c);
    if (shown++ < 8) {
      out << preset << ": source";
      for (int c : cents) out << " " << c;
      out << ", read";
      for (int c : got) out << " " << c;
      out << "\n";
    }
  }
  for (const auto& [preset, cents] : other)
    if (!source.count(preset)) out << preset << ": not in the source\n";
  if (!out.str().empty()) out << lost.size() << " of " << all.size() << " distinct cutoffs not found again\n";
  return out.str();
}

// Levels of a render in windows of 50 ms, in dB (-120 for silence).
std::vector<double> window_levels(const std::vector<float>& x, size_t from, size_t to, size_t window) {
  std::vector<double> out;
  for (size_t w = from; w + window <= std::min(to, x.size()); w += window) {
    double sum = 0;
    for (size_t i = w; i < w + window; ++i) sum += double(x[i]) * x[i];
    out.push_back(sum > 0 ? std::max(-120.0, 10 * std::log10(sum / double(window))) : -120.0);
  }
  return out;
}

// Keys 20, 60 and 100 each held 3 s (1 s apart) on a program of bank 0,
// rendered by FluidSynth at 22,050 Hz (reverb and chorus off): the left
// channel.
std::vector<float> render_held_notes(const std::string& bank, const std::string& work, uint8_t program = 0) {
  std::vector<uint8_t> ev = {0, 0xB0, 0, 0, 0, 0xC0, program};
  for (uint8_t key : {20, 60, 100}) {
    const uint8_t note[] = {0x87, 0x40, 0x90, key, 100, 0x96, 0x40, 0x80, key, 0};  // 960 ticks rest, 2880 held
    ev.insert(ev.end(), std::begin(note), std::end(note));
  }
  const uint8_t end[] = {0x87, 0x40, 0xFF, 0x2F, 0};
  ev.insert(ev.end(), std::begin(end), std::end(end));
  std::vector<uint8_t> song = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k'};
  for (int shift : {24, 16, 8, 0}) song.push_back(uint8_t(ev.size() >> shift));
  song.insert(song.end(), ev.begin(), ev.end());
  if (!write_file(work + ".mid", song)) return {};
  run_command("fluidsynth -n -i -q -R 0 -C 0 -r 22050 -F '" + work + ".wav' '" + bank + "' '" + work + ".mid' 2>&1");
  return pitch::wav_left(read_file(work + ".wav"));
}

// The windows (of the three held notes) whose levels differ by more than
// 0.5 dB where either is above -70 dB, a few described; empty when none.
std::string held_note_differences(const std::vector<float>& source, const std::vector<float>& other) {
  const size_t rate = 22050, window = rate / 20;
  std::ostringstream out;
  int differing = 0;
  const int keys[] = {20, 60, 100};
  for (int n = 0; n < 3; ++n) {
    const size_t from = size_t(n) * 4 * rate + rate, to = from + 3 * rate;
    const std::vector<double> a = window_levels(source, from, to, window), b = window_levels(other, from, to, window);
    if (a.size() != b.size() || a.size() < 50) {
      out << "key " << keys[n] << ": renders of " << a.size() << " and " << b.size() << " windows\n";
      ++differing;
      continue;
    }
    for (size_t w = 0; w < a.size(); ++w) {
      if ((a[w] < -70 && b[w] < -70) || std::fabs(a[w] - b[w]) <= 0.5) continue;
      if (differing++ < 6)
        out << "key " << keys[n] << " at " << double(w) * 0.05 << " s: " << a[w] << " dB, written " << b[w] << " dB\n";
    }
  }
  if (differing) out << differing << " windows differ\n";
  return out.str();
}

using EnvelopeTimes = std::map<std::string, std::vector<spessasynth::EnvelopeTimes>>;

// The notes whose voices play envelope hold and decay times more than 3
// timecents from the source's (a few shown), and how many; empty when every
// note plays the source's. Without the volume hold, that time is not
// compared.
std::string envelope_differences(const EnvelopeTimes& source, const EnvelopeTimes& other, bool volume_hold = true) {
  std::ostringstream out;
  int differing = 0;
  auto text = [](const std::vector<spessasynth::EnvelopeTimes>& voices) {
    std::string t;
    for (const auto& v : voices)
      t += " (" + std::to_string(v[0]) + " " + std::to_string(v[1]) + " " + std::to_string(v[2]) + " " +
           std::to_string(v[3]) + ")";
    return t;
  };
  for (const auto& [note, voices] : source) {
    const auto found = other.find(note);
    const std::vector<spessasynth::EnvelopeTimes> none;
    const auto& got = found == other.end() ? none : found->second;
    bool alike = got.size() == voices.size();
    for (size_t v = 0; alike && v < voices.size(); ++v)
      for (size_t k = volume_hold ? 0 : 1; k < 4; ++k) alike = alike && std::abs(voices[v][k] - got[v][k]) <= 3;
    if (alike) continue;
    if (differing++ < 8) out << note << ": source" << text(voices) << ", read" << text(got) << "\n";
  }
  if (differing) out << differing << " of " << source.size() << " notes play other envelope times\n";
  return out.str();
}

TEST(DlsConvert, TimGM6mbToADlsBankReadsBackWithTheSameRegionsCutoffsAndEnvelopeTimes) {
  ASSERT_TRUE(std::filesystem::exists(kBank)) << "timgm6mb-soundfont is needed";
  ASSERT_TRUE(have_tool("dlsdump")) << "dlsdump (gigtools) is needed";
  ASSERT_TRUE(spessasynth::installed());
  HostFixture host;
  SF2& sf2 = host.bank();
  TempDir tmp;

  TForm1State form;
  form.FPathList = {{false, kBank}};
  form.all_formats = 1;
  ASSERT_TRUE(open_bank(host.document, form, 0));
  const std::vector<std::vector<Region>> expected = regions_of_model(sf2);
  std::vector<std::string> names;
  for (uint32_t p = 1; p <= sf2.preset_count; ++p) names.push_back(get_text(sf2.presets[p].name));

  const auto run = convert::convert_bank_headless(sf2, kBank, "dlsBank", tmp.path(), convert::program_writers(),
                                                  convert::model_ops());
  ASSERT_TRUE(run.ran);
  EXPECT_EQ(run.banks_failed, 0);
  const std::string dls = tmp.file("TimGM6mb.dls");
  ASSERT_TRUE(std::filesystem::exists(dls));

  form.FPathList = {{false, dls}};
  form.all_formats = 1;
  std::string error;
  ASSERT_TRUE(open_bank(host.document, form, 0, &error)) << error;
  EXPECT_EQ(sf2.source_format, SOURCE_DLS);
  ASSERT_EQ(sf2.preset_count, expected.size());
  size_t total = 0;
  for (uint32_t p = 1; p <= sf2.preset_count; ++p) {
    SCOPED_TRACE(names[p - 1]);
    EXPECT_EQ(get_text(sf2.presets[p].name), names[p - 1]);
    std::vector<Region> got;
    for (int z : reflist::zones(sf2.layers[p - 1].zone_list)) {
      const ZONEDATA& Z = sf2.zones[z];
      const SAMPLEDATA& s = sf2.samples[Z.sample];
      const bool looped = Z.gen_set[GEN_SAMPLE_MODES];
      got.push_back({int(Z.gens[GEN_KEY_RANGE]) & 0x7F, int(Z.gens[GEN_KEY_RANGE]) >> 8,
                     int(Z.gens[GEN_VEL_RANGE]) & 0x7F, int(Z.gens[GEN_VEL_RANGE]) >> 8, get_text(s.name), s.rate,
                     int(Z.gens[GEN_ROOT_KEY]), looped, looped ? Z.loop_start : 0, looped ? Z.loop_end : 0});
    }
    EXPECT_EQ(got, expected[p - 1]);
    total += got.size();
  }

  // The gigtools' reader finds as many instruments and regions.
  const std::string dump = run_command("dlsdump '" + dls + "' 2>&1");
  size_t instruments = 0, regions = 0;
  std::istringstream in(dump);
  for (std::string line; std::getline(in, line);) {
    instruments += line.find("    Instrument ") == 0;
    regions += line.find("        Region ") == 0;
  }
  EXPECT_EQ(instruments, expected.size());
  EXPECT_EQ(regions, total);

  // A DLS cutoff is an absolute pitch, as a SoundFont's is: spessasynth
  // reads the collection's cutoffs as the SoundFont's, preset by preset.
  const Cutoffs source = spessasynth::cutoffs(kBank);
  ASSERT_GT(source.size(), 100u);
  EXPECT_EQ(cutoff_differences(source, spessasynth::cutoffs(dls)), "");
  // Every key of every preset decays as long as the source's: "Glockenspiel"
  // decays 6,600 timecents at key 20 and 2,230 at key 100. (spessasynth
  // reads a collection's key number connected to pitch at other than 100
  // cents a key as a volume hold that follows the key as well, its own
  // collections' too: the holds are compared on the way back below.)
  const EnvelopeTimes source_times = spessasynth::envelope_times(kBank, 2);
  ASSERT_EQ(source_times.at("0:9 20 110").at(0)[1], 6600);
  ASSERT_EQ(source_times.at("0:9 100 110").at(0)[1], 2230);
  EXPECT_EQ(envelope_differences(source_times, spessasynth::envelope_times(dls, 2), false), "");

  // Without a window the collection converts whatever filter the program's
  // bank has, and that filter stays.
  sf2.source_format = SOURCE_SF2;
  std::filesystem::create_directory(tmp.file("back"));
  const auto back = convert::convert_bank_headless(sf2, dls, "sf2Bank", tmp.file("back"), convert::program_writers(),
                                                   convert::model_ops());
  EXPECT_TRUE(back.ran);
  EXPECT_EQ(back.files_written, 1);
  EXPECT_TRUE(std::filesystem::exists(tmp.file("back/TimGM6mb.sf2")));
  EXPECT_EQ(sf2.source_format, SOURCE_SF2);
  // Read back here, the collection's key tracking is the source's again,
  // and FluidSynth plays "Glockenspiel" held at keys 20, 60 and 100 as the
  // source.
  EXPECT_EQ(envelope_differences(source_times, spessasynth::envelope_times(tmp.file("back/TimGM6mb.sf2"), 2)), "");
  ASSERT_TRUE(have_tool("fluidsynth")) << "fluidsynth is needed";
  const std::vector<float> glockenspiel = render_held_notes(kBank, tmp.file("source"), 9);
  ASSERT_GT(glockenspiel.size(), size_t(12 * 22050));
  EXPECT_EQ(held_note_differences(glockenspiel, render_held_notes(tmp.file("back/TimGM6mb.sf2"), tmp.file("back"), 9)), "");
}

// The other way: spessasynth's own DLS collection of TimGM6mb, read here and
// written as a SoundFont, holds the source's cutoffs, spessasynth judging
// both SoundFonts.
TEST(DlsConvert, SpessaSynthsDlsOfTimGM6mbKeepsItsCutoffsAndEnvelopeTimesInASoundFont) {
  ASSERT_TRUE(std::filesystem::exists(kBank)) << "timgm6mb-soundfont is needed";
  ASSERT_TRUE(spessasynth::installed());
  HostFixture host;
  TempDir tmp;
  const std::string dls = tmp.file("TimGM6mb.dls");
  ASSERT_TRUE(spessasynth::write_dls(kBank, dls));
  std::filesystem::create_directory(tmp.file("out"));
  const auto run = convert::convert_bank_headless(host.bank(), dls, "sf2Bank", tmp.file("out"),
                                                  convert::program_writers(), convert::model_ops());
  ASSERT_TRUE(run.ran);
  ASSERT_EQ(run.files_written, 1);
  const Cutoffs source = spessasynth::cutoffs(kBank);
  ASSERT_GT(source.size(), 100u);
  EXPECT_EQ(cutoff_differences(source, spessasynth::cutoffs(tmp.file("out/TimGM6mb.sf2"))), "");
  // The key number's connections to the envelope: "Glockenspiel" decays
  // 7,100 timecents at key 0 and 3,200 less over the keys.
  EXPECT_EQ(envelope_differences(spessasynth::envelope_times(kBank, 2),
                                 spessasynth::envelope_times(tmp.file("out/TimGM6mb.sf2"), 2)),
            "");
}

// A preset zone's cutoff amount adds to the SoundFont default of 13,500
// cents where its instrument zone sets no cutoff, and to the zone's own
// where it does: spessasynth reads the collection's cutoffs as the
// SoundFont's (13,500 - 2,084 = 11,416; 9,000 - 2,084 = 6,916).
TEST(DlsConvert, APresetsCutoffAmountAddsToTheDefaultOfAZoneWithoutOne) {
  ASSERT_TRUE(spessasynth::installed());
  HostFixture host;
  TempDir tmp;
  SfBank b;
  b.samples = {{"Tone", saw_tone(2000, 41), 44100, 60, 0, 200, 1800}};
  b.instruments = {{"Plain",
                    {{{GEN_KEY_RANGE, range(0, 59)}, {GEN_SAMPLE_ID, 0}},
                     {{GEN_KEY_RANGE, range(60, 127)}, {GEN_FILTER_CUTOFF, 9000}, {GEN_SAMPLE_ID, 0}}},
                    {}}};
  b.presets = {{"Darker", 2, 0, {{{GEN_FILTER_CUTOFF, uint16_t(-2084)}, {GEN_INSTRUMENT, 0}}}, {}}};
  const std::string sf2 = tmp.file("Offset.sf2");
  ASSERT_TRUE(write_file(sf2, b.build()));
  std::filesystem::create_directory(tmp.file("out"));
  const auto run = convert::convert_bank_headless(host.bank(), sf2, "dlsBank", tmp.file("out"),
                                                  convert::program_writers(), convert::model_ops());
  ASSERT_TRUE(run.ran);
  ASSERT_EQ(run.files_written, 1);
  const Cutoffs expected{{"0:2", {6916, 11416}}};
  EXPECT_EQ(spessasynth::cutoffs(sf2), expected);
  EXPECT_EQ(spessasynth::cutoffs(tmp.file("out/Offset.dls")), expected);
}


// Holds and decays of both envelopes that shorten for higher keys, the
// preset adding to its zone's tracking: the DLS collection holds them as
// the key number's connections (its times stated for key 0), spessasynth
// plays every key's times as the source's, and FluidSynth renders held notes
// at keys 20, 60 and 100 alike from the collection read back into a SoundFont.
TEST(DlsConvert, EnvelopeTimesThatFollowTheKeyKeepTheirTrackingBothWays) {
  ASSERT_TRUE(spessasynth::installed());
  ASSERT_TRUE(have_tool("fluidsynth")) << "fluidsynth is needed";
  HostFixture host;
  TempDir tmp;
  SfBank b;
  b.name = "Tracked";
  b.samples = {{"Tone", saw_tone(6000, 41), 44100, 60, 0, 500, 5500}};
  b.instruments = {{"Bell",
                    {{{GEN_VOL_ENV_HOLD, 1000}, {GEN_KEY_TO_VOL_ENV_HOLD, 20}, {GEN_VOL_ENV_DECAY, 4000},
                      {GEN_KEY_TO_VOL_ENV_DECAY, 15}, {GEN_VOL_ENV_SUSTAIN, 1000}, {GEN_FILTER_CUTOFF, 9000},
                      {GEN_MOD_ENV_TO_FILTER, uint16_t(-2400)}, {GEN_MOD_ENV_HOLD, 500},
                      {GEN_KEY_TO_MOD_ENV_HOLD, 10}, {GEN_MOD_ENV_DECAY, 3000},
                      {GEN_KEY_TO_MOD_ENV_DECAY, uint16_t(-30)}, {GEN_MOD_ENV_SUSTAIN, 1000},
                      {GEN_SAMPLE_MODES, 1}, {GEN_SAMPLE_ID, 0}}},
                    {}}};
  b.presets = {{"Bell", 0, 0, {{{GEN_KEY_TO_VOL_ENV_DECAY, 10}, {GEN_INSTRUMENT, 0}}}, {}}};
  const std::string sf2 = tmp.file("Tracked.sf2");
  ASSERT_TRUE(write_file(sf2, b.build()));
  std::filesystem::create_directory(tmp.file("out"));
  auto& writers = convert::program_writers();
  ASSERT_TRUE(convert::convert_bank_headless(host.bank(), sf2, "dlsBank", tmp.file("out"), writers,
                                             convert::model_ops())
                  .ran);
  const std::string dls = tmp.file("out/Tracked.dls");
  ASSERT_TRUE(std::filesystem::exists(dls));
  std::filesystem::create_directory(tmp.file("back"));
  ASSERT_TRUE(
      convert::convert_bank_headless(host.bank(), dls, "sf2Bank", tmp.file("back"), writers, convert::model_ops()).ran);
  const std::string back = tmp.file("back/Tracked.sf2");
  ASSERT_TRUE(std::filesystem::exists(back));

  // The volume decay at key 20 is 4000 + 40 x 25 = 5000 timecents, at key
  // 100 3000; the modulation envelope's decay lengthens as the key rises.
  const EnvelopeTimes source = spessasynth::envelope_times(sf2, 4);
  ASSERT_EQ(source.at("0:0 20 110"), (std::vector<spessasynth::EnvelopeTimes>{{1800, 5000, 900, 1800}}));
  ASSERT_EQ(source.at("0:0 100 110"), (std::vector<spessasynth::EnvelopeTimes>{{200, 3000, 100, 4200}}));
  EXPECT_EQ(envelope_differences(source, spessasynth::envelope_times(dls, 4)), "");
  EXPECT_EQ(envelope_differences(source, spessasynth::envelope_times(back, 4)), "");

  const std::vector<float> heard = render_held_notes(sf2, tmp.file("source"));
  ASSERT_GT(heard.size(), size_t(12 * 22050));
  EXPECT_EQ(held_note_differences(heard, render_held_notes(back, tmp.file("back"))), "");
}

// Envelope times that follow the key by 256 timecents a key or more, past
// the 255.99 a connection's 32-bit scale holds over the 128 keys: the
// tracking is held to that, the time at key 0 worked from the amount
// written so that key 60 (the SoundFont's reference) keeps the source's
// time, no scale is 0x80000000 (DLS's mark of a time of no length), and the
// run names each one held. The collection's connections give each stage's
// time at key 60 (computed here as DLS defines them); spessasynth plays the
// SoundFont read back from it at key 60 as the source, at key 64 four keys
// of 256 timecents from it (the source's 300 a key would make 1,200).
// (spessasynth itself reads a key number's connection of more than 120
// timecents a key without the time at key 0 moving to key 60.)
TEST(DlsConvert, KeyTrackingPastWhatAConnectionHoldsKeepsKey60AndIsNamed) {
  ASSERT_TRUE(spessasynth::installed());
  HostFixture host;
  TempDir tmp;
  const struct {
    const char* name;
    int stage, per_key, amount;
    uint16_t destination;  // the stage's in a DLS connection
    size_t time;           // its place in spessasynth's envelope times
    int at_64;             // spessasynth's time at key 64 once held
  } presets[] = {
      {"Past", GEN_VOL_ENV_DECAY, GEN_KEY_TO_VOL_ENV_DECAY, 300, 0x0207, 1, -1024},
      {"AtEdge", GEN_VOL_ENV_DECAY, GEN_KEY_TO_VOL_ENV_DECAY, 256, 0x0207, 1, -1024},
      {"Below", GEN_MOD_ENV_HOLD, GEN_KEY_TO_MOD_ENV_HOLD, -300, 0x0310, 2, 1024},
  };
  SfBank b;
  b.name = "Far";
  b.samples = {{"Tone", saw_tone(6000, 41), 44100, 60, 0, 500, 5500}};
  for (uint16_t i = 0; i < 3; ++i) {
    const auto& p = presets[i];
    b.instruments.push_back({p.name,
                             {{{uint16_t(p.stage), 0}, {uint16_t(p.per_key), uint16_t(int16_t(p.amount))},
                               {GEN_SAMPLE_MODES, 1}, {GEN_SAMPLE_ID, 0}}},
                             {}});
    b.presets.push_back({p.name, i, 0, {{{GEN_INSTRUMENT, i}}}, {}});
  }
  const std::string sf2 = tmp.file("Far.sf2");
  ASSERT_TRUE(write_file(sf2, b.build()));
  std::filesystem::create_directory(tmp.file("out"));
  auto& writers = convert::program_writers();
  ASSERT_TRUE(
      convert::convert_bank_headless(host.bank(), sf2, "dlsBank", tmp.file("out"), writers, convert::model_ops()).ran);
  std::string said;
  for (const std::string& l : host.progress.status) said += l + "\n";
  const std::string dls = tmp.file("out/Far.dls");
  ASSERT_TRUE(std::filesystem::exists(dls)) << said;
  for (int i = 0; i < 3; ++i)
    EXPECT_NE(said.find("===> WARNING: Instrument " + std::to_string(i + 1) + " '" + presets[i].name +
                        "': 1 key tracking of an envelope time of 256 timecents a key or more, past what the file "
                        "holds, was cut to 255.99.\n"),
              std::string::npos)
        << said;
  // Each instrument's one region: its stage at key 0 and over the keys.
  const std::vector<uint8_t> f = read_file(dls);
  int region = 0;
  for (const dls::Found& c : dls::chunks_of(f)) {
    if (c.id != "art2") continue;
    ASSERT_LT(region, 3);
    SCOPED_TRACE(presets[region].name);
    const uint32_t header = io::get_u32le(c.body), blocks = io::get_u32le(c.body + 4);
    double at_0 = 0, over_keys = 0;
    for (uint32_t k = 0; k < blocks; ++k) {
      const uint8_t* block = c.body + header + 12 * k;
      const int32_t scale = int32_t(io::get_u32le(block + 8));
      EXPECT_NE(uint32_t(scale), 0x80000000u) << "block " << k;
      if (io::get_u16le(block + 4) != presets[region].destination) continue;
      (io::get_u16le(block) == 3 ? over_keys : at_0) = scale / 65536.0;
    }
    EXPECT_NEAR(at_0 + over_keys * 60 / 128, 0, 1);
    EXPECT_NEAR(over_keys / 128, -presets[region].amount / std::abs(presets[region].amount) * 256, 0.01);
    ++region;
  }
  EXPECT_EQ(region, 3);

  std::filesystem::create_directory(tmp.file("back"));
  ASSERT_TRUE(
      convert::convert_bank_headless(host.bank(), dls, "sf2Bank", tmp.file("back"), writers, convert::model_ops()).ran);
  const std::string back = tmp.file("back/Far.sf2");
  ASSERT_TRUE(std::filesystem::exists(back));
  const EnvelopeTimes source = spessasynth::envelope_times(sf2, 4);
  const EnvelopeTimes got = spessasynth::envelope_times(back, 4);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(presets[i].name);
    const std::string preset = "0:" + std::to_string(i) + " ";
    ASSERT_EQ(got.count(preset + "60 110"), 1u);
    EXPECT_EQ(got.at(preset + "60 110"), source.at(preset + "60 110"));
    EXPECT_EQ(got.at(preset + "64 110").at(0)[presets[i].time], presets[i].at_64);
  }
}

// A collection whose key number's connection to a stage leaves its time at
// key 60 past what a SoundFont holds (a decay of 23,600 timecents at key 0
// falling 32,767 over the keys: 8,240 at key 60) is read with that time
// held to the SoundFont's 8,000, and the read says so; spessasynth plays
// the SoundFont written from it at key 60 with that time.
TEST(DlsConvert, ATimeThatFollowsTheKeyPastASoundFontsRangeIsHeldAndNamed) {
  ASSERT_TRUE(spessasynth::installed());
  using namespace dls;
  HostFixture host;
  TempDir tmp;
  const std::vector<Conn> blocks{{0, 0, 0x0207, 0, 23600 * 65536}, {3, 0, 0x0207, 0, -32767 * 65536}};
  const std::vector<Ck> top{
      colh(1),
      list("lins", {instrument("Long", insh(1, 0, 0), {region({rgnh(0, 127), wlnk(0), articulation(blocks)})})}),
      ptbl(1), list("wvpl", {wave("Tone", {fmt(1, 44100), data(1000)})})};
  const std::string path = tmp.file("Long.dls");
  ASSERT_TRUE(write_file(path, riff(top)));
  std::filesystem::create_directory(tmp.file("out"));
  ASSERT_TRUE(convert::convert_bank_headless(host.bank(), path, "sf2Bank", tmp.file("out"),
                                             convert::program_writers(), convert::model_ops())
                  .ran);
  std::string said;
  for (const std::string& l : host.progress.status) said += l + "\n";
  EXPECT_NE(said.find(path + ": 1 envelope time that follows the key lay past what a SoundFont holds at key 60 and "
                             "was held to it (the first: instrument 1 ('Long'), region 1: volume envelope decay, 8240 "
                             "timecents held to 8000).\n"),
            std::string::npos)
      << said;
  EXPECT_EQ(said.find("could not be read"), std::string::npos) << said;
  const EnvelopeTimes got = spessasynth::envelope_times(tmp.file("out/Long.sf2"), 4);
  ASSERT_EQ(got.count("0:0 60 110"), 1u);
  EXPECT_EQ(got.at("0:0 60 110").at(0)[1], 8000);
  // Four keys up, four keys' worth of its 256 timecents a key shorter.
  EXPECT_EQ(got.at("0:0 64 110").at(0)[1], 8000 - 1024);
}

}  // namespace
}  // namespace vrlp::test
