// What plays survives conversion: each destination key whose output the
// program reads back, judged on a small bank built here (a stereo pair, a
// half naming a sample that does not name it back, a sample shared by
// zones with their own loops, a sample one zone loops and others play
// once, a start offset in a global
// zone, an exclusive class, envelopes, filter and pan) and on the GM
// SoundFont, by the fidelity check.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <set>

#include "app/convert/driver.h"
#include "app/convert/writer_registry.h"
#include "app/fidelity/fidelity.h"
#include "app/form_state.h"
#include "formats/format.h"
#include "model/effective.h"
#include "platform/synth/engine.h"
#include "tests/support/fakes.h"
#include "tests/support/sf2_fixture.h"

namespace vrlp::test {
namespace {

const char* const kGmBank = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// Each check works on a bank of its own (the host's).
class FidelityRig {
 public:
  HostFixture host;
  BankDocument& doc = host.document;
  SF2& sf2 = host.bank();
  TempDir tmp;
};

std::vector<uint8_t> small_bank() {
  SfBank b;
  b.name = "Fidelity";
  SfSample lead{"Lead", saw_tone(6000, 37), 44100, 60, 0, 1000, 5000};
  SfSample left{"PadL", saw_tone(5000, 53), 32000, 57, 0, 800, 4800, 2, 4};
  SfSample right{"PadR", saw_tone(5000, 71), 32000, 57, 0, 800, 4800, 1, 2};
  // A left half naming a sample that does not name it back plays as mono.
  SfSample hit{"Hit", saw_tone(3000, 97), 22050, 60, 0, 1000, 2500, 0, 4};
  b.samples = {lead, left, right, hit};
  // Lead: a start offset and envelope in the global zone; two zones share
  // the sample with loops of their own, filter, pan, a root key and tuning.
  b.instruments.push_back({"Lead",
                           {{{GEN_START_OFFSET, 120}, {GEN_VOL_ENV_ATTACK, uint16_t(-2400)}, {GEN_VOL_ENV_DECAY, 1200},
                             {GEN_VOL_ENV_SUSTAIN, 200}, {GEN_VOL_ENV_RELEASE, uint16_t(-1200)}},
                            {{GEN_KEY_RANGE, range(0, 59)},
                             {GEN_FILTER_CUTOFF, 9000},
                             {GEN_PAN, uint16_t(-250)},
                             {GEN_SAMPLE_MODES, 1},
                             {GEN_SAMPLE_ID, 0}},
                            {{GEN_KEY_RANGE, range(60, 127)},
                             {GEN_LOOP_START_OFFSET, 400},
                             {GEN_LOOP_END_OFFSET, uint16_t(-600)},
                             {GEN_ATTENUATION, 60},
                             {GEN_FINE_TUNE, uint16_t(-17)},
                             {GEN_SAMPLE_MODES, 1},
                             {GEN_ROOT_KEY, 64},
                             {GEN_SAMPLE_ID, 0}}},
                           {}});
  // Pad: a stereo pair, each half naming the other.
  b.instruments.push_back({"Pad",
                           {{{GEN_PAN, uint16_t(-500)}, {GEN_SAMPLE_MODES, 1}, {GEN_SAMPLE_ID, 1}},
                            {{GEN_PAN, 500}, {GEN_SAMPLE_MODES, 1}, {GEN_SAMPLE_ID, 2}}},
                           {}});
  // Kit: one-shot hits, two of them choking each other, and one key
  // range that loops the sample the others play once.
  b.instruments.push_back({"Kit",
                           {{{GEN_KEY_RANGE, range(36, 40)}, {GEN_EXCLUSIVE_CLASS, 1}, {GEN_SAMPLE_ID, 3}},
                            {{GEN_KEY_RANGE, range(41, 45)}, {GEN_EXCLUSIVE_CLASS, 1}, {GEN_SAMPLE_ID, 3}},
                            {{GEN_KEY_RANGE, range(46, 50)}, {GEN_SAMPLE_MODES, 1}, {GEN_SAMPLE_ID, 3}}},
                           {}});
  b.presets = {{"Lead", 0, 0, {{{GEN_INSTRUMENT, 0}}}, {}},
               {"Pad", 1, 0, {{{GEN_INSTRUMENT, 1}}}, {}},
               {"Kit", 0, 128, {{{GEN_INSTRUMENT, 2}}}, {}}};
  return b.build();
}

std::string key_name(const testing::TestParamInfo<std::string>& info) { return info.param; }

void expect_faithful(const fidelity::Report& r) {
  SCOPED_TRACE(fidelity::format_report(r));
  ASSERT_TRUE(r.converted) << r.error;
  // A format with no place for the source's presets (a sample set) is
  // judged by its audio alone.
  if (!fidelity::names_loss(r.key, "presets")) {
    EXPECT_EQ(r.missing_presets, 0);
    if (!fidelity::names_loss(r.key, "preset count")) { EXPECT_EQ(r.written_presets, r.source_presets); }
    EXPECT_GT(r.notes, 0);
    EXPECT_GT(r.rendered, 0);
  }
  EXPECT_EQ(r.fault_count, 0);
}

class Fidelity : public testing::TestWithParam<std::string> {};

TEST_P(Fidelity, SmallBankPlaysTheSameAfterConversion) {
  FidelityRig rig;
  const std::string bank = rig.tmp.file("Fidelity.sf2");
  write_file(bank, small_bank());
  expect_faithful(fidelity::check_key(rig.doc, bank, GetParam(), rig.tmp.file("work")));
}

TEST_P(Fidelity, GmBankPlaysTheSameAfterConversion) {
  ASSERT_TRUE(std::filesystem::exists(kGmBank)) << "timgm6mb-soundfont is needed";
  FidelityRig rig;
  expect_faithful(fidelity::check_key(rig.doc, kGmBank, GetParam(), rig.tmp.file("work")));
}

INSTANTIATE_TEST_SUITE_P(Keys, Fidelity, testing::ValuesIn(fidelity::checked_keys()), key_name);

// Zones sharing a sample with loops of their own keep them through DLS, and
// through the formats that hold one loop per stored sample (SampleTank,
// DS-404, Tyros: the sample stored once for each loop), back to SoundFont.
TEST(FidelityCheck, ZoneLoopsSurviveTheWayBackToSoundFont) {
  FidelityRig rig;
  SF2& sf2 = rig.sf2;
  const std::string bank = rig.tmp.file("Fidelity.sf2");
  write_file(bank, small_bank());
  auto lead_loops = [&](const std::string& path) {
    TForm1State form;
    std::string error;
    EXPECT_TRUE(load(rig.doc, form, path, &error)) << error;
    // The loops the zones of the preset "Lead" play.
    std::multiset<std::pair<int32_t, int32_t>> loops;
    for (uint32_t p = 1; p <= sf2.preset_count; ++p) {
      if (get_text(sf2.presets[p].name) != "Lead") continue;
      for (int l : reflist::layers(sf2.presets[p].layer_list))
        for (int z : reflist::zones(sf2.layers[size_t(l)].zone_list)) {
          const ZONEDATA& Z = sf2.zones[size_t(z)];
          if (!Z.global && Z.sample < sf2.sample_count) loops.insert({Z.loop_start, Z.loop_end});
        }
    }
    return loops;
  };
  // The written file whose name starts with stem and ends in extension.
  auto written_file = [](const std::string& folder, const std::string& stem, const std::string& extension) {
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
      const std::string name = e.path().filename().string();
      if (name.starts_with(stem) && name.ends_with(extension)) return e.path().string();
    }
    return std::string();
  };
  // The source's: 1000-5000 and, by the zone's offsets, 1400-4400.
  const std::multiset<std::pair<int32_t, int32_t>> expected{{1000, 5000}, {1400, 4400}};
  ASSERT_EQ(lead_loops(bank), expected);
  // Keys that write a file for the bank, and keys that write one for each preset.
  const struct {
    const char* key;
    const char* stem;
  } keys[] = {{"dlsBank", "Fidelity"}, {"stank", "Lead"}, {"ds404", "Lead"}, {"tyros", "Lead"}};
  for (const auto& k : keys) {
    SCOPED_TRACE(k.key);
    const std::string there = rig.tmp.file(std::string(k.key) + "-out"), back = rig.tmp.file(std::string(k.key) + "-back");
    std::filesystem::create_directories(there);
    std::filesystem::create_directories(back);
    auto& writers = convert::program_writers();
    ASSERT_TRUE(convert::convert_bank_headless(sf2, bank, k.key, there, writers, convert::model_ops()).ran);
    const std::string written = written_file(there, k.stem, formats::find_dest_key(k.key)->extension);
    ASSERT_FALSE(written.empty());
    ASSERT_TRUE(convert::convert_bank_headless(sf2, written, "sf2Bank", back, writers, convert::model_ops()).ran);
    const std::string round = written_file(back, "", ".sf2");
    ASSERT_FALSE(round.empty());
    EXPECT_EQ(lead_loops(round), expected);
  }
}

// Forty presets play one instrument of 128 one-key zones, each preset adding
// its own level, tuning and release, the instrument split by velocity.
// Flattened, as DLS holds it, that is 10,240 zones with a dozen generators
// each, far beyond the 65,535 a SoundFont file can index; shared, as the
// source holds it, a few thousand.
std::vector<uint8_t> shared_instrument_bank() {
  SfBank b;
  b.name = "Shared";
  b.samples = {{"ToneA", saw_tone(2000, 41), 22050, 60, 0, 200, 1800}, {"ToneB", saw_tone(2000, 67), 22050, 72, 0, 300, 1900}};
  SfInstrument keys{"Keys", {}, {}};
  for (int k = 0; k < 128; ++k)
    keys.zones.push_back({{GEN_KEY_RANGE, range(k, k)},
                          {GEN_FILTER_CUTOFF, uint16_t(6000 + 50 * k)},
                          {GEN_PAN, uint16_t(7 * k - 448)},
                          {GEN_VOL_ENV_ATTACK, uint16_t(-7000 + 37 * k)},
                          {GEN_VOL_ENV_DECAY, uint16_t(-2000 + 23 * k)},
                          {GEN_VOL_ENV_SUSTAIN, uint16_t(3 * k)},
                          {GEN_VOL_ENV_RELEASE, uint16_t(-3000 + 11 * k)},
                          {GEN_SAMPLE_MODES, 1},
                          {GEN_SAMPLE_ID, uint16_t(k % 2)}});
  b.instruments.push_back(keys);
  for (int p = 0; p < 40; ++p)
    b.presets.push_back({"Keys " + std::to_string(p), uint16_t(p), 0,
                         {{{GEN_VEL_RANGE, range(0, 63)}, {GEN_ATTENUATION, uint16_t(10 * p)}, {GEN_INSTRUMENT, 0}},
                          {{GEN_VEL_RANGE, range(64, 127)},
                           {GEN_ATTENUATION, uint16_t(5 * p)},
                           {GEN_FINE_TUNE, uint16_t(p - 20)},
                           {GEN_VOL_ENV_RELEASE, uint16_t(-40 * p)},
                           {GEN_INSTRUMENT, 0}}},
                         {}});
  return b.build();
}

// A note of a preset as FluidSynth plays it.
std::vector<float> played(synth::Engine& engine, int font, int program, int key, int velocity) {
  engine.short_message(0xB0 | (120u << 8));  // all sound off
  std::vector<float> out(size_t(8192) * 2);
  engine.render(out.data(), 1024);
  if (!engine.select(0, font, 0, program)) return {};
  engine.short_message(0x90 | uint32_t(key) << 8 | uint32_t(velocity) << 16);
  engine.render(out.data(), 6144);
  engine.short_message(0x80 | uint32_t(key) << 8);
  engine.render(out.data() + 6144 * 2, 2048);
  return out;
}

// A bank that fits a SoundFont file only with its presets sharing their
// instrument comes back whole from formats that flatten them: DLS (written
// back economically) and the native bank (whose layout is kept where it fits).
class FlattenedBank : public testing::TestWithParam<std::string> {};

TEST_P(FlattenedBank, ComesBackToSoundFontShared) {
  FidelityRig rig;
  const std::string bank = rig.tmp.file("Shared.sf2");
  write_file(bank, shared_instrument_bank());
  const std::string work = rig.tmp.file("work");
  const fidelity::Report r = fidelity::check_key(rig.doc, bank, GetParam(), work);
  expect_faithful(r);
  EXPECT_EQ(r.rendered, 40 * 3);
  EXPECT_EQ(r.render_share(), 1.0) << fidelity::format_report(r);

  // Both velocity halves of every preset, a note in each octave, through
  // FluidSynth: the file written back against the source.
  std::vector<std::string> back;
  for (const auto& e : std::filesystem::recursive_directory_iterator(work))
    if (e.path().extension() == ".sf2") back.push_back(e.path().string());
  ASSERT_EQ(back.size(), 1u);
  synth::Engine engine(22050, 64, false);
  std::string error;
  const int source = engine.load(bank, 0, &error), written = engine.load(back[0], 0, &error);
  ASSERT_GE(source, 0) << error;
  ASSERT_GE(written, 0) << error;
  int unlike = 0;
  for (int program = 0; program < 40; program += 3)
    for (int key = 5; key < 128; key += 12)
      for (int velocity : {40, 110}) {
        const std::vector<float> a = played(engine, source, program, key, velocity);
        const std::vector<float> b = played(engine, written, program, key, velocity);
        ASSERT_EQ(a.size(), b.size());
        double ab = 0, aa = 0, bb = 0;
        for (size_t i = 0; i < a.size(); ++i) ab += a[i] * b[i], aa += a[i] * a[i], bb += b[i] * b[i];
        ASSERT_GT(aa, 0) << "program " << program << " key " << key << " is silent";
        const bool alike = bb > 0 && ab / std::sqrt(aa * bb) >= 0.98 && std::fabs(10 * std::log10(aa / bb)) <= 1.0;
        if (!alike && unlike++ < 5) ADD_FAILURE() << "program " << program << " key " << key << " velocity " << velocity;
      }
  EXPECT_EQ(unlike, 0);
}

INSTANTIATE_TEST_SUITE_P(Keys, FlattenedBank, testing::Values("dlsBank", "newformat"), key_name);

// Preset zones adding times to an instrument zone that leaves them at their
// defaults (1 ms): the destination must start from that default, not from
// nothing. Attack +2786 timecents over -12000 is about 5 s, not 1 us.
std::vector<uint8_t> relative_times_bank() {
  SfBank b;
  b.name = "Relative";
  b.samples = {{"Tone", saw_tone(4000, 53), 22050, 60, 0, 400, 3600}};
  b.instruments.push_back({"Tone", {{{GEN_SAMPLE_MODES, 1}, {GEN_SAMPLE_ID, 0}}}, {}});
  b.presets = {{"Slow", 0, 0,
                {{{GEN_VOL_ENV_ATTACK, 2786}, {GEN_VOL_ENV_RELEASE, 9000}, {GEN_INSTRUMENT, 0}}}, {}},
               {"Swell", 1, 0,
                {{{GEN_MOD_ENV_ATTACK, 7000}, {GEN_MOD_ENV_TO_FILTER, uint16_t(-4000)}, {GEN_MOD_LFO_DELAY, 9500},
                  {GEN_MOD_LFO_TO_PITCH, 300}, {GEN_VOL_ENV_HOLD, 8000}, {GEN_INSTRUMENT, 0}}}, {}}};
  return b.build();
}

class PresetTimes : public testing::TestWithParam<std::string> {};

TEST_P(PresetTimes, AddToTheInstrumentDefault) {
  FidelityRig rig;
  const std::string bank = rig.tmp.file("Relative.sf2");
  write_file(bank, relative_times_bank());
  const fidelity::Report r = fidelity::check_key(rig.doc, bank, GetParam(), rig.tmp.file("work"));
  expect_faithful(r);
  EXPECT_EQ(r.render_share(), 1.0) << fidelity::format_report(r);
}

INSTANTIATE_TEST_SUITE_P(Keys, PresetTimes, testing::Values("dlsBank", "newformat"), key_name);

// Preset amounts whose sums a player plays as they are, or holds to the
// generator's range, on instruments whose values they change:
// - two zones of one sample a step per key other than 100 and more than an
//   octave down (the wave's unity note may not take the octaves then);
// - a preset step per key taking the instrument's below zero (notes fall as
//   keys rise);
// - a vibrato depth on the default rate (a DLS synthesiser's own default
//   rate is another);
// - a filter envelope depth summing past the range (players hold it at 12000
//   cents), and a pan summing past hard right.
std::vector<uint8_t> preset_sums_bank() {
  SfBank b;
  b.name = "Sums";
  b.samples = {{"Wave", saw_tone(6000, 41), 44100, 60, 0, 500, 5500}};
  b.instruments.push_back({"Shore",
                           {{{GEN_PAN, 500}, {GEN_COARSE_TUNE, uint16_t(-13)}, {GEN_SCALE_TUNING, 50},
                             {GEN_SAMPLE_MODES, 1}, {GEN_SAMPLE_ID, 0}},
                            {{GEN_PAN, uint16_t(-500)}, {GEN_COARSE_TUNE, uint16_t(-13)}, {GEN_SCALE_TUNING, 20},
                             {GEN_SAMPLE_MODES, 1}, {GEN_SAMPLE_ID, 0}}},
                           {}});
  b.instruments.push_back({"Vox",
                           {{{GEN_VIB_LFO_TO_PITCH, uint16_t(-100)}, {GEN_MOD_LFO_FREQ, 2396},
                             {GEN_MOD_LFO_TO_PITCH, 100}, {GEN_SAMPLE_MODES, 1}, {GEN_SAMPLE_ID, 0}}},
                           {}});
  b.instruments.push_back({"Sweep",
                           {{{GEN_FILTER_CUTOFF, 6000}, {GEN_MOD_ENV_TO_FILTER, 10000}, {GEN_MOD_ENV_DECAY, uint16_t(-2000)}},
                            {{GEN_PAN, 250}, {GEN_SAMPLE_MODES, 1}, {GEN_SAMPLE_ID, 0}}},
                           {}});
  b.presets = {{"Shore", 0, 0, {{{GEN_INSTRUMENT, 0}}}, {}},
               {"Burst", 1, 0,
                {{{GEN_SCALE_TUNING, uint16_t(-50)}, {GEN_COARSE_TUNE, uint16_t(-8)}, {GEN_INSTRUMENT, 0}}}, {}},
               {"Vox", 2, 0, {{{GEN_INSTRUMENT, 1}}}, {}},
               {"Sweep", 3, 0, {{{GEN_MOD_ENV_TO_FILTER, 24000}, {GEN_PAN, 400}, {GEN_INSTRUMENT, 2}}}, {}}};
  return b.build();
}

class PresetSums : public testing::TestWithParam<std::string> {};

TEST_P(PresetSums, PlayAsAPlayerPlaysThem) {
  FidelityRig rig;
  const std::string bank = rig.tmp.file("Sums.sf2");
  write_file(bank, preset_sums_bank());
  const fidelity::Report r = fidelity::check_key(rig.doc, bank, GetParam(), rig.tmp.file("work"));
  expect_faithful(r);
  EXPECT_EQ(r.render_share(), 1.0) << fidelity::format_report(r);
}

INSTANTIATE_TEST_SUITE_P(Keys, PresetSums, testing::Values("dlsBank", "newformat"), key_name);

// Sums a player plays unheld: a cutoff summing past the range under an LFO
// that moves it down (the filter closes only as far as the sum lets it),
// and an attenuation summing below zero (a gain, up to full level).
std::vector<uint8_t> unheld_sums_bank() {
  SfBank b;
  b.name = "Unheld";
  b.samples = {{"Noise", saw_tone(6000, 29), 44100, 60, 0, 500, 5500}};
  b.instruments.push_back({"Burst",
                           {{{GEN_FILTER_CUTOFF, 13500}, {GEN_MOD_LFO_TO_FILTER, uint16_t(-3150)},
                             {GEN_MOD_LFO_FREQ, uint16_t(-1200)}, {GEN_SAMPLE_MODES, 1}, {GEN_SAMPLE_ID, 0}}},
                           {}});
  b.instruments.push_back({"Loud", {{{GEN_ATTENUATION, 100}, {GEN_SAMPLE_MODES, 1}, {GEN_SAMPLE_ID, 0}}}, {}});
  b.presets = {{"Burst", 0, 0, {{{GEN_FILTER_CUTOFF, 3473}, {GEN_INSTRUMENT, 0}}}, {}},
               {"Loud", 1, 0, {{{GEN_ATTENUATION, uint16_t(-300)}, {GEN_INSTRUMENT, 1}}}, {}}};
  return b.build();
}

// Every key holds them or names what it cannot hold (a SoundFont zone holds
// no gain: a key read back through one plays those notes at full level).
class UnheldSums : public testing::TestWithParam<std::string> {};

TEST_P(UnheldSums, PlayAsAPlayerPlaysThemOrAreNamed) {
  FidelityRig rig;
  const std::string bank = rig.tmp.file("Unheld.sf2");
  write_file(bank, unheld_sums_bank());
  expect_faithful(fidelity::check_key(rig.doc, bank, GetParam(), rig.tmp.file("work")));
}

INSTANTIATE_TEST_SUITE_P(Keys, UnheldSums, testing::ValuesIn(fidelity::checked_keys()), key_name);

// The check compares them as played: DLS holds the cutoff at 20 kHz, under
// the LFO a filter that closes where the source's stays open; GigaStudio
// writes the gain as none.
TEST(FidelityCheck, ComparesAnOpenFilterALfoClosesAndAGain) {
  FidelityRig rig;
  const std::string bank = rig.tmp.file("Unheld.sf2");
  write_file(bank, unheld_sums_bank());
  const fidelity::Report dls = fidelity::check_key(rig.doc, bank, "dlsBank", rig.tmp.file("work"));
  EXPECT_EQ(dls.fields.at("cutoff").differing, 1) << fidelity::format_report(dls);
  EXPECT_EQ(dls.fields.at("attenuation").differing, 0) << fidelity::format_report(dls);
  const fidelity::Report gig = fidelity::check_key(rig.doc, bank, "gigBank", rig.tmp.file("work"));
  EXPECT_EQ(gig.fields.at("attenuation").differing, 1) << fidelity::format_report(gig);
}

// Two renders of a note: a slow attack near the quiet threshold, a little
// louder on one side than the other, is alike; silence beside sound is not.
TEST(FidelityCheck, RendersNearSilenceCompareByTheirSound) {
  auto tone = [](double rms) {
    std::vector<float> out(2 * 4096);
    for (size_t i = 0; i < out.size(); ++i) out[i] = float(rms * std::sqrt(2.0) * std::sin(double(i / 2) * 0.05));
    return out;
  };
  const struct {
    double a, b;
    bool alike;
  } cases[] = {{0.00101, 0.00099, true}, {0.0005, 0.0004, true}, {0.1, 0.099, true},
               {0.1, 0.0, false},        {0.00101, 0.0, false},   {0.1, 0.05, false}};
  for (const auto& c : cases)
    EXPECT_EQ(fidelity::renders_alike(tone(c.a), tone(c.b)), c.alike) << c.a << " beside " << c.b;
}

// A stereo pair through SFZ, where pan on a stereo sample balances its two
// channels: halves hard left and right with the right one quieter become one
// stereo file with a balance; halves panned otherwise become two files with
// their own pans. Either way each half comes back with its pan and level.
std::vector<uint8_t> stereo_pans_bank() {
  SfBank b;
  b.name = "Pans";
  b.samples = {{"DuoL", saw_tone(5000, 53), 44100, 60, 0, 400, 4600, 1, 4},
               {"DuoR", saw_tone(5000, 71), 44100, 60, 0, 400, 4600, 0, 2}};
  b.instruments.push_back({"Balanced",
                           {{{GEN_PAN, uint16_t(-500)}, {GEN_SAMPLE_MODES, 1}, {GEN_SAMPLE_ID, 0}},
                            {{GEN_PAN, 500}, {GEN_ATTENUATION, 120}, {GEN_SAMPLE_MODES, 1}, {GEN_SAMPLE_ID, 1}}},
                           {}});
  b.instruments.push_back({"Narrow",
                           {{{GEN_PAN, uint16_t(-200)}, {GEN_SAMPLE_MODES, 1}, {GEN_SAMPLE_ID, 0}},
                            {{GEN_PAN, 500}, {GEN_SAMPLE_MODES, 1}, {GEN_SAMPLE_ID, 1}}},
                           {}});
  b.presets = {{"Balanced", 0, 0, {{{GEN_INSTRUMENT, 0}}}, {}}, {"Narrow", 1, 0, {{{GEN_INSTRUMENT, 1}}}, {}}};
  return b.build();
}

TEST(FidelityCheck, StereoPairsKeepEachHalfsPanThroughSfz) {
  FidelityRig rig;
  const std::string bank = rig.tmp.file("Pans.sf2");
  write_file(bank, stereo_pans_bank());
  const fidelity::Report r = fidelity::check_key(rig.doc, bank, "sfzet_wave", rig.tmp.file("work"));
  expect_faithful(r);
  EXPECT_EQ(r.render_share(), 1.0) << fidelity::format_report(r);
  // Both halves' pans were compared, in both presets.
  EXPECT_EQ(r.fields.at("pan").compared, 4) << fidelity::format_report(r);
}

// Each sounding zone of the first preset of the bank at path, as the bank
// model reads it: the zone's pan (percent) and level (dB), by sample name.
std::multimap<std::string, std::pair<double, double>> zone_pans_and_levels(BankDocument& doc, const std::string& path) {
  TForm1State form;
  std::string error;
  EXPECT_TRUE(load(doc, form, path, &error)) << path << ": " << error;
  const SF2& sf2 = doc.bank();
  std::multimap<std::string, std::pair<double, double>> out;
  if (sf2.preset_count < 1) return out;
  for (int l : reflist::layers(sf2.presets[1].layer_list)) {
    if (l < 0 || sf2.layers[l].global) continue;
    for (int z : reflist::zones(sf2.layers[l].zone_list)) {
      if (z < 0 || sf2.zones[z].global || sf2.zones[z].sample >= sf2.sample_count) continue;
      float v[EFFECTIVE_SLOTS];
      uint8_t set[EFFECTIVE_SLOTS];
      resolve_zone_parameters(sf2, 1, uint32_t(l), uint32_t(z), v, set);
      out.insert({get_text(sf2.samples[sf2.zones[z].sample].name), {v[GEN_PAN], v[GEN_ATTENUATION]}});
    }
  }
  return out;
}

// polyphone reads our SFZ of each pair as the SoundFont plays it: the
// balanced pair as halves hard left and right with the right one quieter, the
// narrow one as a left half at -20 % and a right half hard right, both as loud.
TEST(FidelityCheck, PolyphoneHearsOurSfzStereoPairsAsTheSoundFontPlaysThem) {
  ASSERT_TRUE(have_tool("polyphone")) << "polyphone is needed (scripts/deps.sh)";
  FidelityRig rig;
  const std::string bank = rig.tmp.file("Pans.sf2");
  write_file(bank, stereo_pans_bank());
  const fidelity::Report r = fidelity::check_key(rig.doc, bank, "sfzet_wave", rig.tmp.file("work"));
  ASSERT_TRUE(r.converted) << r.error;
  std::map<std::string, std::string> sfz;
  for (const auto& e : std::filesystem::recursive_directory_iterator(rig.tmp.file("work/sfzet_wave")))
    if (e.path().extension() == ".sfz") sfz[e.path().stem().string()] = e.path().string();
  ASSERT_EQ(sfz.size(), 2u);
  for (const auto& [name, path] : sfz) {
    const std::string out = rig.tmp.file("poly-" + name);
    std::filesystem::create_directories(out);
    run_tool("QT_QPA_PLATFORM=offscreen polyphone -1 -i '" + path + "' -d '" + out + "' -o back");
    const auto zones = zone_pans_and_levels(rig.doc, out + "/back.sf2");
    ASSERT_EQ(zones.size(), 2u) << name;
    const auto& left = zones.begin()->second;
    const auto& right = std::next(zones.begin())->second;
    if (name == "Balanced") {
      EXPECT_NEAR(left.first, -50.0, 0.5);
      EXPECT_NEAR(right.first, 50.0, 0.5);
      // (polyphone's balance law is its own: only the side is compared.)
      EXPECT_GT(left.second - right.second, 0.05) << "the right half plays quieter";
    } else {
      EXPECT_NEAR(left.first, -20.0, 0.5) << name;
      EXPECT_NEAR(right.first, 50.0, 0.5) << name;
      EXPECT_NEAR(left.second, right.second, 0.1) << name;
    }
  }
}

// A foreign SFZ balancing a stereo sample: our reader plays it as polyphone
// does, halves hard left and right with the far one at 1 - |pan| / 100 of its
// level (pan 50: 6.02 dB down); the region without a pan keeps the sample whole.
TEST(FidelityCheck, SfzPanOnAStereoSampleReadsAsABalance) {
  ASSERT_TRUE(have_tool("polyphone")) << "polyphone is needed (scripts/deps.sh)";
  ASSERT_TRUE(have_tool("sox")) << "sox is needed";
  FidelityRig rig;
  const std::string dir = rig.tmp.file("in");
  std::filesystem::create_directories(dir);
  run_tool("sox -n -r 44100 -c 2 -b 16 '" + dir + "/st.wav' synth 0.2 sine 440 sine 660");
  const std::string text = "<region> sample=st.wav\npan=50\nlokey=0\nhikey=59\n"
                           "<region> sample=st.wav\nlokey=60\nhikey=127\n";
  write_file(dir + "/t.sfz", std::vector<uint8_t>(text.begin(), text.end()));
  const auto ours = zone_pans_and_levels(rig.doc, dir + "/t.sfz");
  ASSERT_EQ(ours.size(), 3u);
  const double law = -20.0 * std::log10(0.5);  // dB
  std::vector<std::pair<double, double>> halves;
  for (const auto& [sample, v] : ours)
    if (sample != "st") halves.push_back(v);
  ASSERT_EQ(halves.size(), 2u);
  EXPECT_NEAR(halves[0].first, -50.0, 0.01);
  EXPECT_NEAR(halves[0].second, -law, 0.05);
  EXPECT_NEAR(halves[1].first, 50.0, 0.01);
  EXPECT_NEAR(halves[1].second, 0.0, 0.01);
  // polyphone too turns the left half down and leaves the right alone.
  const std::string out = rig.tmp.file("poly");
  std::filesystem::create_directories(out);
  run_tool("QT_QPA_PLATFORM=offscreen polyphone -1 -i '" + dir + "/t.sfz' -d '" + out + "' -o back");
  std::vector<std::pair<double, double>> theirs;
  for (const auto& [sample, v] : zone_pans_and_levels(rig.doc, out + "/back.sf2")) theirs.push_back(v);
  ASSERT_GE(theirs.size(), 3u);
  // Its samples sort as stL, stL, stR, stR: the first is the balanced region's left half.
  EXPECT_NEAR(theirs[0].first, -50.0, 0.5);
  EXPECT_LT(theirs[0].second, theirs[1].second - 0.5) << "polyphone turns the left half down";
}

// Halves of a stereo pair that name sample 0 instead of each other (as every
// pair of FluidR3_GM does) play as two mono zones on the same keys: in five
// velocity layers they need ten Tyros elements, two more than a voice holds.
// The writer keeps one element per velocity, the left halves: the right
// halves are left out, which the check names, and every written note plays
// only zones the source plays there.
std::vector<uint8_t> unpaired_layers_bank() {
  SfBank b;
  b.name = "Layers";
  b.samples = {{"Click", saw_tone(800, 97), 44100, 60, 0, 100, 700},
               {"HornL", saw_tone(5000, 53), 44100, 60, 0, 400, 4600, 0, 4},
               {"HornR", saw_tone(5000, 71), 44100, 60, 0, 400, 4600, 0, 2}};
  b.instruments.push_back({"Horn",
                           {{{GEN_PAN, uint16_t(-500)}, {GEN_SAMPLE_MODES, 1}, {GEN_SAMPLE_ID, 1}},
                            {{GEN_PAN, 500}, {GEN_SAMPLE_MODES, 1}, {GEN_SAMPLE_ID, 2}}},
                           {}});
  SfPreset horns{"Horns", 0, 0, {}, {}};
  for (int layer = 0; layer < 5; ++layer)
    horns.zones.push_back({{GEN_VEL_RANGE, range(26 * layer, std::min(26 * layer + 25, 127))},
                           {GEN_ATTENUATION, uint16_t(40 * (4 - layer))},
                           {GEN_INSTRUMENT, 0}});
  b.presets = {horns};
  return b.build();
}

TEST(FidelityCheck, TyrosNamesZonesLeftOutBeyondEightElements) {
  FidelityRig rig;
  const std::string bank = rig.tmp.file("Layers.sf2");
  write_file(bank, unpaired_layers_bank());
  const fidelity::Report r = fidelity::check_key(rig.doc, bank, "tyros", rig.tmp.file("work"));
  expect_faithful(r);
  // The right halves are gone: no note sounds as the source's does.
  EXPECT_EQ(r.notes_alike, 0) << fidelity::format_report(r);
  EXPECT_EQ(r.notes, 128 * 4);
}

// Stereo pairs whose halves are one recording, one pair per key range,
// whose written halves correlate with both source halves as closely: halves
// nearly alike, where a lossy codec changes each by more than what sets them
// apart (as FluidR3's "Alien Strings"), and halves at levels 15 dB apart (as
// its "Rhodes G2"). Linked pairs panned hard apart and unlinked ones (a left
// half naming a sample that does not name it back) of each.
std::vector<uint8_t> twin_halves_bank() {
  SfBank b;
  b.name = "Twins";
  SfInstrument linked{"Linked", {}, {}}, unlinked{"Unlinked", {}, {}};
  for (int pair = 0; pair < 4; ++pair) {
    std::vector<int16_t> left(6000);
    for (size_t i = 0; i < left.size(); ++i)
      left[i] = int16_t(6000 * std::sin(double(i) * (0.031 + 0.007 * pair)) + ((int(i) * (23 + 6 * pair)) % 4000) - 2000);
    std::vector<int16_t> right = left;
    for (size_t i = 0; i < right.size(); ++i)
      right[i] = pair < 2 ? int16_t(right[i] + (i % 97 == 0)) : int16_t(std::lround(right[i] * 0.18));
    const std::string name = "Twin" + std::to_string(pair);
    const bool linked_pair = pair % 2 == 0;
    const uint16_t l = uint16_t(b.samples.size()), r = uint16_t(l + 1);
    b.samples.push_back({name + "(L)", left, 44100, 60, 0, 1000, 5800, uint16_t(linked_pair ? r : 0), 4});
    b.samples.push_back({name + "(R)", right, 44100, 60, 0, 1000, 5800, uint16_t(linked_pair ? l : 0), 2});
    const uint16_t keys = range(32 * pair, 32 * pair + 31);
    for (uint16_t half : {l, r})
      (linked_pair ? linked : unlinked)
          .zones.push_back({{GEN_KEY_RANGE, keys},
                            {GEN_PAN, uint16_t(half == l ? -500 : 500)},
                            {GEN_SAMPLE_MODES, 1},
                            {GEN_SAMPLE_ID, half}});
  }
  b.instruments = {linked, unlinked};
  b.presets = {{"Linked", 0, 0, {{{GEN_INSTRUMENT, 0}}}, {}}, {"Unlinked", 1, 0, {{{GEN_INSTRUMENT, 1}}}, {}}};
  return b.build();
}

// Each written half of such a pair is known as the half it was written
// from: every note plays the same halves after Ogg Vorbis.
TEST(FidelityCheck, LossyAudioOfAPairsHalvesMatchesItsOwnHalf) {
  FidelityRig rig;
  const std::string bank = rig.tmp.file("Twins.sf2");
  write_file(bank, twin_halves_bank());
  const fidelity::Report r = fidelity::check_key(rig.doc, bank, "sfzet_ogg500", rig.tmp.file("work"));
  ASSERT_TRUE(r.converted) << r.error;
  EXPECT_EQ(r.samples_changed, 8) << "the audio is Ogg Vorbis's, not the source's";
  EXPECT_EQ(r.notes_share(), 1.0) << fidelity::format_report(r);
  EXPECT_EQ(r.fault_count, 0) << fidelity::format_report(r);
}

// A decay that follows the key and a zone louder than full level: the keys
// whose notes come back unlike for them name both in their loss lists; a
// key that keeps the tracking (DLS, by the key number's connections) finds
// every key's decay as the source's.
std::vector<uint8_t> tracked_and_loud_bank() {
  SfBank b;
  b.name = "Tracked";
  b.samples = {{"Tone", saw_tone(6000, 41), 44100, 60, 0, 500, 5500}};
  b.instruments.push_back({"Pluck",
                           {{{GEN_VOL_ENV_DECAY, 2000}, {GEN_VOL_ENV_SUSTAIN, 1000}, {GEN_KEY_TO_VOL_ENV_DECAY, 100},
                             {GEN_SAMPLE_MODES, 1}, {GEN_SAMPLE_ID, 0}}},
                           {}});
  b.instruments.push_back({"Loud", {{{GEN_ATTENUATION, uint16_t(-60)}, {GEN_SAMPLE_MODES, 1}, {GEN_SAMPLE_ID, 0}}}, {}});
  b.presets = {{"Pluck", 0, 0, {{{GEN_INSTRUMENT, 0}}}, {}}, {"Loud", 1, 0, {{{GEN_INSTRUMENT, 1}}}, {}}};
  return b.build();
}

TEST(FidelityCheck, KeyTrackedDecaysAndLevelsAboveFullAreNamedWhereTheyAreLost) {
  FidelityRig rig;
  const std::string bank = rig.tmp.file("Tracked.sf2");
  write_file(bank, tracked_and_loud_bank());
  // (Emulator X voices as written carry no cord from the key number.)
  const struct {
    const char* key;
    bool tracking_lost, level_above_full;
  } rows[] = {{"sfzet_wave", true, true}, {"halion", true, true}, {"kontaktMode3", true, true},
              {"emulatorx", true, true},  {"gig3Bank", true, false}, {"newformat", true, false},
              {"dlsBank", false, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.key);
    const fidelity::Report r = fidelity::check_key(rig.doc, bank, row.key, rig.tmp.file("work"));
    ASSERT_TRUE(r.converted) << r.error;
    const std::string report = fidelity::format_report(r);
    const auto tracking = r.fields.find("key to decay");
    ASSERT_NE(tracking, r.fields.end()) << report;
    EXPECT_GT(tracking->second.compared, 0) << report;
    EXPECT_EQ(tracking->second.differing > 0, row.tracking_lost) << report;
    EXPECT_EQ(fidelity::names_loss(row.key, "key to decay"), row.tracking_lost) << report;
    if (row.level_above_full) {
      // The losses are real: some notes render unlike the source's.
      EXPECT_LT(r.rendered_alike, r.rendered) << report;
      EXPECT_NE(report.find("    level above full  loss: "), std::string::npos) << report;
    }
  }
}

// The check itself on a conversion that keeps everything.
TEST(FidelityCheck, ALosslessConversionComparesEveryNoteAndFindsNothing) {
  FidelityRig rig;
  const std::string bank = rig.tmp.file("Fidelity.sf2");
  write_file(bank, small_bank());
  const fidelity::Report same = fidelity::check_key(rig.doc, bank, "sf2Bank", rig.tmp.file("work"));
  ASSERT_TRUE(same.converted) << same.error;
  EXPECT_EQ(same.notes_share(), 1.0);
  EXPECT_EQ(same.render_share(), 1.0);
  EXPECT_EQ(same.fault_count, 0) << fidelity::format_report(same);
  // 3 presets, 128 keys, 4 velocities.
  EXPECT_EQ(same.notes, 3 * 128 * 4);
}

// A pitch a zone plays otherwise only for following the keyboard otherwise
// is a difference of key tracking, not of its root or tune; and of two
// zones layered on one key that play one sample, the written voice that
// plays the one kept is not taken for the one left out (which the notes
// check counts). DS-404 holds key tracking on or off and no layers.
TEST(FidelityCheck, KeyTrackingAndLayersLeftOutAreNotPitches) {
  FidelityRig rig;
  SfBank b;
  b.name = "Layers";
  b.samples = {{"Tone", saw_tone(4000, 41), 44100, 60, 0, 500, 3500}};
  b.instruments.push_back({"Layers",
                           {{{GEN_KEY_RANGE, range(0, 59)}, {GEN_SCALE_TUNING, 50}, {GEN_SAMPLE_MODES, 1},
                             {GEN_SAMPLE_ID, 0}},
                            {{GEN_KEY_RANGE, range(60, 127)}, {GEN_ROOT_KEY, 72}, {GEN_SAMPLE_MODES, 1},
                             {GEN_SAMPLE_ID, 0}},
                            {{GEN_KEY_RANGE, range(60, 127)}, {GEN_ROOT_KEY, 76}, {GEN_SAMPLE_MODES, 1},
                             {GEN_SAMPLE_ID, 0}}},
                           {}});
  b.presets = {{"Layers", 0, 0, {{{GEN_INSTRUMENT, 0}}}, {}}};
  const std::string bank = rig.tmp.file("Layers.sf2");
  write_file(bank, b.build());
  const fidelity::Report r = fidelity::check_key(rig.doc, bank, "ds404", rig.tmp.file("work"), {.render = false});
  SCOPED_TRACE(fidelity::format_report(r));
  ASSERT_TRUE(r.converted) << r.error;
  EXPECT_LT(r.notes_alike, r.notes) << "the layer left out";
  auto differing = [&r](const char* field) {
    const auto it = r.fields.find(field);
    return it == r.fields.end() ? int64_t(-1) : it->second.differing;
  };
  EXPECT_GT(differing("key tracking"), 0);
  EXPECT_EQ(differing("pitch"), 0);
  EXPECT_EQ(r.fault_count, 0);
}

}  // namespace
}  // namespace vrlp::test
