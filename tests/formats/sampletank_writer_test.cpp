// Presets written as SampleTank instruments: velocity splits per key, groups,
// the silent sample, header and instrument bytes against the layout tables,
// group and articulation parameters, articulation merging, free names,
// failures that leave no files, and instruments read back with our reader.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>

#include "app/form_state.h"
#include "formats/sampletank/sampletank.h"
#include "formats/sampletank/write_plan.h"
#include "formats/wiring.h"
#include "model/bank_document.h"
#include "model/bank_model.h"
#include "platform/random_id.h"
#include "tests/formats/own_bank.h"
#include "tests/formats/sampletank_fixture.h"
#include "tests/support/sf2_fixture.h"

namespace {
using namespace vrlp::test;

// The three files of an instrument differ in the last letter of their extension, so "Keys.sth"
// with 'i' names the .sti beside it. The path must not be empty.
std::string with_last(std::string p, char c) {
  p.back() = c;
  return p;
}

// Files of this process may not grow past a size while it lives (a full disk
// as a writer sees it); the limit and the signal's handling come back after.
class FileSizeLimit {
 public:
  // The signal is ignored before the limit drops, because its default action ends the process;
  // ignored, it lets the write fail with EFBIG. Only the soft limit is lowered, since a process
  // without privileges could not raise the hard one again.
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    signal_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit r = saved_;
    r.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &r);
  }
  // Undoes the steps in reverse: the limit goes back up while the signal is still ignored, and
  // only then does the earlier handler return.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, signal_);
  }

 private:
  rlimit saved_{};
  void (*signal_)(int) = nullptr;
};

// A SoundFont bank opened as the program's bank, written preset by preset.
class SampleTankWriting : public ::testing::Test {
 protected:
  HostFixture host;
  vrlp::BankDocument doc;
  // A reference into the document, so it has to be declared after it. It shows whatever was loaded
  // last, which means that reading a written instrument back replaces the source bank seen through
  // it.
  SF2& model = doc.bank();
  TempDir dir;
  TForm1State form;

  // A fixed seed makes the identifiers in the files repeatable, so a test can seed again with 7
  // and work out the ones the writer drew.
  void SetUp() override { vrlp::seed_random_ids(7); }

  // Builds the bank as a file and loads it, so the writer is given what the reader makes of it and
  // not a hand-filled model. A failed assertion here leaves this helper only; the calling test
  // goes on.
  void open(const SfBank& b) {
    ASSERT_TRUE(write_file(dir.file("src.sf2"), b.build()));
    std::string error;
    ASSERT_TRUE(load_into(doc, form, dir.file("src.sf2"), &error)) << error;
  }
  // Runs the writer under its key, as the program's own wiring does. Presets count from 1, and the
  // name may hold a folder. The path in the result can differ from the one asked for when that
  // name is taken.
  vrlp::formats::WriteResult write(const std::string& name, int preset = 1) {
    vrlp::formats::WriterCall call;
    call.key = "stank";
    call.preset = preset;
    call.path = dir.file(name);
    return vrlp::formats::run_writer(model, form, call);
  }
  StWritten instrument(const std::string& sth) { return StWritten(read_file(with_last(sth, 'i'))); }
  // Looks for a status line that begins with the text: searching backwards from position 0 can
  // match there and nowhere else.
  bool logged(const std::string& start) const {
    for (const std::string& l : host.progress.status)
      if (l.rfind(start, 0) == 0) return true;
    return false;
  }
};

// Covers the main cases in one preset: below key 60 two velocity splits that meet at 100 and 101,
// above it a mono tone layered with a stereo pair. The two pad halves, at indexes 3 and 4, name
// each other in their link field.
SfBank keys_bank() {
  SfBank b;
  b.samples = {{"Soft", saw_tone(200, 331), 44100, 48, -7, 20, 180, 0, 1},
               {"Hard", saw_tone(200, 97), 44100, 48, -7, 20, 180, 0, 1},
               {"High", saw_tone(100, 53), 44100, 72, 0, 0, 0, 0, 1},
               {"PadL", saw_tone(100, 89), 32000, 72, 0, 0, 0, 4, SAMPLE_LEFT},
               {"PadR", saw_tone(100, 71), 32000, 72, 0, 0, 0, 3, SAMPLE_RIGHT}};
  // The times are 0.5, 1 and 2 seconds in cents of a second, and the sustain is 200 tenths of a
  // percent. The articulation checks look for these same figures as 0.5, 1.0, 2.0 and -0.2.
  const SfGens envelope = {{GEN_VOL_ENV_ATTACK, uint16_t(-1200)}, {GEN_VOL_ENV_DECAY, 0},
                           {GEN_VOL_ENV_SUSTAIN, 200},            {GEN_VOL_ENV_RELEASE, 1200}};
  SfGens soft = {{GEN_KEY_RANGE, range(0, 59)}, {GEN_VEL_RANGE, range(0, 100)}, {GEN_ATTENUATION, 100},
                 {GEN_PAN, uint16_t(-200)},     {GEN_SAMPLE_MODES, 1}};
  SfGens hard = {{GEN_KEY_RANGE, range(0, 59)}, {GEN_VEL_RANGE, range(101, 127)}, {GEN_PAN, uint16_t(-200)},
                 {GEN_SAMPLE_MODES, 1}};
  soft.insert(soft.end(), envelope.begin(), envelope.end());
  hard.insert(hard.end(), envelope.begin(), envelope.end());
  // In a SoundFont zone the key range comes first, the velocity range next and the sample last, so
  // the sample is appended after the envelope.
  soft.push_back({GEN_SAMPLE_ID, 0});
  hard.push_back({GEN_SAMPLE_ID, 1});
  b.instruments = {{"Keys",
                    {soft,
                     hard,
                     {{GEN_KEY_RANGE, range(60, 127)}, {GEN_FINE_TUNE, 20}, {GEN_SAMPLE_ID, 2}},
                     {{GEN_KEY_RANGE, range(60, 127)}, {GEN_PAN, uint16_t(-500)}, {GEN_SAMPLE_ID, 3}},
                     {{GEN_KEY_RANGE, range(60, 127)}, {GEN_PAN, 500}, {GEN_SAMPLE_ID, 4}}}, {}}};
  b.presets = {{"Keys", 0, 0, {{{GEN_INSTRUMENT, 0}}}, {}}};
  return b;
}

// Unlike the lookup it wraps, this does not check for a position outside the list, so the layer
// and the zone must exist.
const ZONEDATA& zone_at(const SF2& model, int layer, int position) {
  return model.zones[size_t(reflist::zone_at(model.layers[size_t(layer)].zone_list, position))];
}
// Gives the 16-bit words of one side of a sample. The right side of a mono sample comes out empty,
// which the tests use to tell mono from stereo.
std::vector<int16_t> fetched(SF2& model, TForm1State& form, uint16_t index, bool right = false) {
  vrlp::formats::ModelSamples samples(model, form);
  SAMPLEBUFFERS b;
  samples.fetch(index, 2, 16, b);
  const std::vector<uint8_t>& d = right ? b.right : b.left;
  std::vector<int16_t> out;
  for (uint32_t i = 0; i + 1 < (right ? b.right_bytes : b.left_bytes); i += 2) out.push_back(int16_t(d[i] | (d[i + 1] << 8)));
  return out;
}

// Checks the three files byte by byte first and only then reads them back, because the load
// replaces the bank they were written from. The frames are compared with the local bank, which the
// load does not touch.
TEST_F(SampleTankWriting, FilesMatchTheLayoutAndReadBack) {
  const SfBank bank = keys_bank();
  open(bank);
  const auto r = write("Keys.sth");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.path, dir.file("Keys.sth"));
  // The expected size of the wave data is 2 bytes for each of 500 mono frames and 4 for each of
  // 100 stereo frames, 1400 in all.
  EXPECT_TRUE(logged("Saved file  [" + dir.file("Keys.stw") + "]  " + std::to_string(2 * (200 + 200 + 100) + 4 * 100)));
  for (const std::string& l : host.progress.status) {
    EXPECT_EQ(l.find("WARNING"), std::string::npos) << l;
    EXPECT_EQ(l.find("left out"), std::string::npos) << l;
  }

  // The run identifier: the header's, then each sample entry's, counting up.
  vrlp::seed_random_ids(7);
  uint8_t run[16];
  vrlp::make_random_id(run);
  const uint32_t word = get32(std::vector<uint8_t>(run, run + 4), 0);

  const std::vector<uint8_t> h = read_file(dir.file("Keys.sth"));
  ASSERT_EQ(h.size(), 2926u);
  EXPECT_EQ(std::string(h.begin(), h.begin() + 3), "STH");
  EXPECT_EQ((std::vector<uint8_t>(h.begin() + 3, h.begin() + 10)), (std::vector<uint8_t>{0, 0x34, 0x12, 0x01, 0, 0, 0}));
  EXPECT_EQ((std::vector<uint8_t>(h.begin() + 10, h.begin() + 18)), (std::vector<uint8_t>(run, run + 8)));
  const float controllers[4] = {-1, 127, 64, 64};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(getf(h, 94 + 4 * size_t(i)), controllers[i]);
  const float row[8] = {0, 0, 0, 64, 64, 64, 64, 0};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(getf(h, 110 + 4 * size_t(i)), row[i]);
  EXPECT_STREQ(reinterpret_cast<const char*>(&h[1518 + 64]), "Velocity to Filter Sensitivity");
  EXPECT_STREQ(reinterpret_cast<const char*>(&h[1518 + 192]), "Coarse Tune -2..+2");
  EXPECT_STREQ(reinterpret_cast<const char*>(&h[1774 + 64]), "Touch");
  size_t nonzero = 0;
  for (size_t i = 18; i < 2926; ++i) nonzero += h[i] != 0;
  size_t named = 16 + 32 * 4;  // the controller values and the first table row
  for (const char* t : {"Velocity to Filter Sensitivity", "Velocity to Volume Sensitivity", "Coarse Tune -2..+2",
                        "VelFilter", "Touch", "Pitch"})
    named += std::strlen(t);
  // The count is an upper bound and not an equality, because named values contain zero bytes
  // themselves: 64.0 as a float has two.
  EXPECT_LE(nonzero, named) << "every byte the table does not name is zero";

  // The instrument file: head, two groups, two articulations, four entries.
  const StWritten w = instrument(dir.file("Keys.sth"));
  EXPECT_EQ(std::string(w.b.begin(), w.b.begin() + 4), "I1TS");
  EXPECT_EQ(w.b[4], 1);
  EXPECT_EQ(w.b[5], 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(&w.b[8]), "Keys");
  ASSERT_EQ(w.samples, 4u) << "the right half of the pad travels with its left half";
  ASSERT_EQ(w.groups, 2u);
  ASSERT_EQ(w.articulations, 2u);
  EXPECT_EQ(get32(w.b, 148), uint32_t(std::filesystem::file_size(dir.file("Keys.stw"))));
  EXPECT_EQ(get32(w.b, 152), uint32_t(w.b.size() - 304));
  // The map gives a group for each of the 128 keys and has to switch exactly at key 60, where the
  // ranges in the bank meet.
  for (int k = 0; k < 128; ++k) EXPECT_EQ(w.key(k), k < 60 ? 0 : 1) << k;
  // Asking for the record after the last of the two gives the end of the articulations. Four
  // entries of 32 bytes must fill the rest of the file from there, with no gap.
  EXPECT_EQ(w.articulation_at(2), w.b.size() - 32 * 4) << "the entries close the file";
  for (uint32_t i = 0; i < 4; ++i) {
    std::vector<uint8_t> id(run, run + 8);
    // Only the first four bytes of the identifier count up; the other four stay as in the header.
    // The header keeps the plain number, so entry 0 gets one more and entry 3 four more.
    put32(id, 0, word + 1 + i);
    EXPECT_EQ((std::vector<uint8_t>(w.b.begin() + ptrdiff_t(w.entry_at(i) + 24), w.b.begin() + ptrdiff_t(w.entry_at(i) + 32))), id)
        << i;
  }
  // Group 0: two splits of element A (soft to 100, hard above), panned and one quieter.
  EXPECT_EQ(w.group_i(0, 10), 1);
  // Words 2 and 3 hold the top velocity of each split; the lower ends follow from the split
  // before. The sample numbers in words 11 and 12 count from one.
  EXPECT_EQ(w.group_i(0, 2), 100);
  EXPECT_EQ(w.group_i(0, 3), 127);
  EXPECT_EQ(w.group_i(0, 11), 1);
  EXPECT_EQ(w.group_i(0, 12), 2);
  // An attenuation of 100 comes out as -3.85 dB, the same ratio the reader uses the other way.
  EXPECT_NEAR(w.group_f(0, 43), -3.85, 1e-5);
  EXPECT_EQ(w.group_f(0, 44), 0.0f);
  // Pan runs from 0 to 1 with the centre at 0.5: -200 thousandths gives 0.5 - 0.2 = 0.3.
  EXPECT_NEAR(w.group_f(0, 61), 0.3, 1e-6);
  EXPECT_EQ(w.group_i(0, 62), 48);
  EXPECT_EQ(w.group_i(0, 63), 0);
  // Group 1: the high tone with the stereo pad as element B, centred.
  EXPECT_EQ(w.group_i(1, 10), 2);
  EXPECT_EQ(w.group_i(1, 11), 3);
  EXPECT_EQ(w.group_i(1, 19), 4);
  EXPECT_EQ(w.group_f(1, 61), 0.5f);
  EXPECT_EQ(w.group_i(1, 63), 1);
  EXPECT_EQ(w.entry_i(3, 4), 2) << "the pad is one stereo entry";
  EXPECT_EQ(w.entry_i(3, 8), 32000);
  EXPECT_EQ(w.entry_i(0, 20), 20);
  EXPECT_EQ(w.entry_i(0, 16), 180);
  // A sample without a loop has -1 as its loop start, and its end is then the number of frames,
  // 100 here. For the looped entry 0 the same field holds the loop end, 180.
  EXPECT_EQ(w.entry_i(2, 20), -1);
  EXPECT_EQ(w.entry_i(2, 16), 100);
  // Articulation 0: the samples' -7 cents in the pitch, the default entries and the velocity-to-cutoff entry.
  EXPECT_NEAR(w.art_f(0, 0), 1.0 / 6.0 - 7.0 / 1200.0, 1e-6);
  EXPECT_NEAR(w.art_f(0, 1), 7.0 / 1200.0, 1e-6);
  EXPECT_EQ(w.art_f(0, 7), 60000.0f);
  EXPECT_NEAR(w.art_f(0, 12), 0.5, 1e-6);
  EXPECT_NEAR(w.art_f(0, 14), 1.0, 1e-6);
  EXPECT_NEAR(w.art_f(0, 15), -0.2, 1e-6);
  EXPECT_NEAR(w.art_f(0, 16), 2.0, 1e-6);
  EXPECT_EQ(w.art_i(0, 11), 2);
  EXPECT_EQ(w.art_i(0, 22), 3);
  EXPECT_EQ(w.art_i(0, 26), 2);
  // The lists are compared whole, so the order of the entries counts as well as their values, and
  // an extra entry fails too.
  const std::vector<StWritten::Mod> mods = {{4, 3, 96.0f, 0, 0.0f},         {1, 3, 80.0f, 12, 80.0f},
                                            {6, 0, 1.0f / 6.0f, 0, 0.0f},   {6, 1, 1.0f / 6.0f, 0, 0.0f},
                                            {13, 0, 1.0f / 3.0f, 0, 0.0f},  {13, 1, 1.0f / 3.0f, 0, 0.0f},
                                            {1, 4, 0.0f, 11, -10.0f}};
  EXPECT_EQ(w.mods(0), mods);
  EXPECT_EQ(w.art_i(0, 30), 7);

  // Read back: layout, roots, tuning, volume, pan, envelope and audio.
  TForm1State back;
  std::string error;
  ASSERT_TRUE(load_into(doc, back, dir.file("Keys.sth"), &error)) << error;
  ASSERT_EQ(model.layer_count, 2u);
  ASSERT_EQ(reflist::zone_count(model.layers[0].zone_list), 3);
  ASSERT_EQ(reflist::zone_count(model.layers[1].zone_list), 1);
  const ZONEDATA& soft = zone_at(model, 0, 0);
  EXPECT_EQ(soft.gens[GEN_KEY_RANGE], 0 + 256 * 59);
  EXPECT_EQ(soft.gens[GEN_VEL_RANGE], 0 + 256 * 100);
  EXPECT_EQ(soft.gens[GEN_ROOT_KEY], 48);
  // The volume went through decibels in a float and back, so a small tolerance is allowed. Ranges
  // and roots are whole numbers and have to match exactly.
  EXPECT_NEAR(soft.gens[GEN_ATTENUATION], 100, 0.01);
  EXPECT_EQ(soft.gens[GEN_PAN], -200);
  EXPECT_EQ(soft.gens[GEN_FINE_TUNE], -7);
  EXPECT_NEAR(soft.gens[GEN_VOL_ENV_ATTACK], -1200, 0.5);
  EXPECT_NEAR(soft.gens[GEN_VOL_ENV_DECAY], 0, 0.5);
  EXPECT_NEAR(soft.gens[GEN_VOL_ENV_SUSTAIN], 200, 0.01);
  EXPECT_NEAR(soft.gens[GEN_VOL_ENV_RELEASE], 1200, 0.5);
  EXPECT_EQ(soft.gens[GEN_SAMPLE_MODES], 1);
  const ZONEDATA& hard = zone_at(model, 0, 1);
  EXPECT_EQ(hard.gens[GEN_VEL_RANGE], 101 + 256 * 127);
  // A split at 0 dB has to come back with the generator unset, not set to zero. The same goes for
  // the centred pan and for the pad's tuning below.
  EXPECT_FALSE(hard.gen_set[GEN_ATTENUATION]);
  const ZONEDATA& high = zone_at(model, 0, 2);
  EXPECT_EQ(high.gens[GEN_KEY_RANGE], 60 + 256 * 127);
  EXPECT_EQ(high.gens[GEN_VEL_RANGE], 0 + 256 * 127);
  EXPECT_EQ(high.gens[GEN_ROOT_KEY], 72);
  EXPECT_EQ(high.gens[GEN_FINE_TUNE], 20);
  EXPECT_FALSE(high.gen_set[GEN_PAN]);
  const ZONEDATA& pad = zone_at(model, 1, 0);
  EXPECT_EQ(pad.gens[GEN_KEY_RANGE], 60 + 256 * 127);
  EXPECT_FALSE(pad.gen_set[GEN_FINE_TUNE]);
  EXPECT_FALSE(pad.gen_set[GEN_COARSE_TUNE]);
  ASSERT_EQ(model.sample_count, 4u);
  EXPECT_EQ(model.samples[0].loop_start, 20);
  EXPECT_EQ(model.samples[0].loop_end, 180);
  EXPECT_EQ(model.samples[3].channels, 2);
  EXPECT_EQ(model.samples[3].rate, 32000.0f);
  EXPECT_EQ(fetched(model, back, 0), bank.samples[0].frames);
  EXPECT_EQ(fetched(model, back, 2), bank.samples[2].frames);
  // The pad was two mono samples in the source and is one stereo sample now, so its two sides are
  // compared with source samples 3 and 4.
  EXPECT_EQ(fetched(model, back, 3), bank.samples[3].frames);
  EXPECT_EQ(fetched(model, back, 3, true), bank.samples[4].frames);
}

// Halves whose links name a third sample, not each other, are mono samples
// of their own, whatever reaches the writer; a pair whose halves name each
// other is one stereo entry.
TEST_F(SampleTankWriting, EveryZonePlaysItsOwnSampleWhateverTheHalvesLinkTo) {
  SfBank bank;
  bank.samples = {{"Piano", saw_tone(120, 31), 44100, 60, 0, 0, 0, 0, 1},
                  {"Alto L", saw_tone(100, 53), 44100, 60, 0, 0, 0, 0, 1},
                  {"Alto R", saw_tone(100, 71), 44100, 60, 0, 0, 0, 0, 1},
                  {"Pad L", saw_tone(90, 89), 32000, 72, 0, 0, 0, 4, SAMPLE_LEFT},
                  {"Pad R", saw_tone(90, 97), 32000, 72, 0, 0, 0, 3, SAMPLE_RIGHT}};
  bank.instruments = {{"Alto",
                       {{{GEN_KEY_RANGE, range(0, 59)}, {GEN_PAN, uint16_t(-500)}, {GEN_SAMPLE_ID, 1}},
                        {{GEN_KEY_RANGE, range(0, 59)}, {GEN_PAN, 500}, {GEN_SAMPLE_ID, 2}},
                        {{GEN_KEY_RANGE, range(60, 127)}, {GEN_PAN, uint16_t(-500)}, {GEN_SAMPLE_ID, 3}},
                        {{GEN_KEY_RANGE, range(60, 127)}, {GEN_PAN, 500}, {GEN_SAMPLE_ID, 4}}}, {}}};
  bank.presets = {{"Alto", 0, 0, {{{GEN_INSTRUMENT, 0}}}, {}}};
  open(bank);
  // The Alto halves as some banks link them: each names the piano.
  for (uint32_t i : {1u, 2u}) {
    // The links are set in the model after loading, so the writer meets them exactly in this
    // state. The partner counts from one here: 1 is the piano at index 0, and a writer that
    // trusted it would pair each half with the wrong audio.
    model.samples[i].stereo_role = i == 1 ? SAMPLE_LEFT : SAMPLE_RIGHT;
    model.samples[i].partner = 1;
    model.samples[i].channels = 2;
  }
  const auto r = write("Alto.sth");
  ASSERT_TRUE(r.ok) << r.error;
  const StWritten w = instrument(dir.file("Alto.sth"));
  // No zone plays the piano, so it gets no entry and the other samples move up: entry 0 is the
  // left Alto half, bank sample 1.
  ASSERT_EQ(w.samples, 3u) << "two mono halves and the pad";
  EXPECT_EQ(w.entry_i(0, 4), 1);
  EXPECT_EQ(w.entry_i(1, 4), 1);
  EXPECT_EQ(w.entry_i(2, 4), 2);

  TForm1State back;
  std::string error;
  ASSERT_TRUE(load_into(doc, back, dir.file("Alto.sth"), &error)) << error;
  ASSERT_GE(model.sample_count, 3u);
  EXPECT_EQ(fetched(model, back, 0), bank.samples[1].frames);
  // An empty right side shows that the half was written as mono, although its channel count said 2
  // when it reached the writer.
  EXPECT_EQ(fetched(model, back, 0, true), std::vector<int16_t>{});
  EXPECT_EQ(fetched(model, back, 1), bank.samples[2].frames);
  EXPECT_EQ(fetched(model, back, 1, true), std::vector<int16_t>{});
  EXPECT_EQ(fetched(model, back, 2), bank.samples[3].frames);
  EXPECT_EQ(fetched(model, back, 2, true), bank.samples[4].frames);
}

// The sample's own tune counts once: a SoundFont's correction joins the
// zone's tune, an STS zone holds it already.
TEST_F(SampleTankWriting, TheSamplesOwnTuneCountsOnce) {
  SfBank bank;
  // The sample's correction and the zone's fine tune are both 30, so adding them gives 60 and
  // counting the correction once, as already in the zone, gives 30.
  bank.samples = {{"Tone", saw_tone(100, 53), 44100, 60, 30, 0, 0, 0, 1}};
  bank.instruments = {{"Tone", {{{GEN_FINE_TUNE, 30}, {GEN_SAMPLE_ID, 0}}}, {}}};
  bank.presets = {{"Tone", 0, 0, {{{GEN_INSTRUMENT, 0}}}, {}}};
  struct Case {
    int32_t source;
    float expected;
  };
  for (const Case& c : {Case{SOURCE_SF2, 60}, Case{SOURCE_STS, 30}}) {
    SCOPED_TRACE(c.source);
    // The bank is opened anew in each round, because reading the result back at the end of the
    // last round replaced it.
    open(bank);
    model.source_format = c.source;
    // The source number keeps the two file names apart. With the same name the second write would
    // move to a free name, and the load below would read the first file again.
    const std::string name = "Tone" + std::to_string(c.source) + ".sth";
    ASSERT_TRUE(write(name).ok);
    TForm1State back;
    std::string error;
    ASSERT_TRUE(load_into(doc, back, dir.file(name), &error)) << error;
    ASSERT_EQ(model.zone_count, 1u);
    EXPECT_EQ(model.zones[0].gens[GEN_FINE_TUNE], c.expected);
  }
}

// A negative scale tuning means the same for element A as for element B:
// none, as players clamp it.
TEST_F(SampleTankWriting, ANegativeScaleTuningIsNoneInBothElements) {
  SfBank b;
  b.samples = {{"Body", saw_tone(64, 11), 44100, 60, 0, 0, 0, 0, 1}, {"Click", saw_tone(32, 5), 44100, 60, 0, 0, 0, 0, 1}};
  b.instruments = {{"Two",
                    {{{GEN_SCALE_TUNING, uint16_t(-50)}, {GEN_SAMPLE_ID, 0}},
                     {{GEN_SCALE_TUNING, uint16_t(-50)}, {GEN_SAMPLE_ID, 1}}}, {}}};
  b.presets = {{"Two", 0, 0, {{{GEN_INSTRUMENT, 0}}}, {}}};
  open(b);
  ASSERT_TRUE(write("Two.sth").ok);
  const StWritten w = instrument(dir.file("Two.sth"));
  ASSERT_EQ(w.articulations, 1u);
  const std::vector<StWritten::Mod> mods = w.mods(0);
  // The entry's amount is the scale as a fraction less one: a scale of 50 gives -0.5, and none
  // gives -1. Left unclamped, -50 would give -1.5.
  for (int element : {0, 1})
    EXPECT_NE(std::find(mods.begin(), mods.end(), StWritten::Mod{0, element, -1.0f, 0, 0.0f}), mods.end()) << element;
}

TEST(SampleTankSplits, VelocitySignaturesBecomeSplits) {
  using Entry = SAMPLETANK::KeyEntry;
  auto entry = [](int lo, int hi, int zone) { return Entry{lo, hi, 0, zone, zone, 0}; };
  // One expected split: its velocity range and the zones for elements A and B, with -1 for an
  // element that has none.
  struct Want {
    int low, high, a, b;
  };
  std::vector<Entry> ten;
  // Ten ranges of 13 velocities: 0-12, 13-25 and so on. The last would run from 117 to 129 and is
  // cut at 127.
  for (int i = 0; i < 10; ++i) ten.push_back(entry(13 * i, std::min(13 * i + 12, 127), i));
  // Runs and letters count what the entries ask for before anything is merged or dropped. The
  // first case has runs 0-49, 50-99 and 100-127 with three zones in the last; without the third
  // zone the upper two runs are alike and become one split. In the case of ten, the merged split
  // 0-38 plays zone 2, the topmost of the three it joins.
  const struct {
    const char* what;
    std::vector<Entry> entries;
    std::vector<Want> splits;
    int runs, letters;
  } cases[] = {
      {"three at velocity 100: the third is dropped there",
       {entry(0, 127, 0), entry(50, 127, 1), entry(100, 127, 2)},
       {{0, 49, 0, -1}, {50, 127, 0, 1}},
       3, 3},
      {"a gap joins the split below it",
       {entry(0, 40, 0), entry(90, 127, 1)},
       {{0, 89, 0, -1}, {90, 127, 1, -1}},
       2, 1},
      {"velocities below the first covered one take it",
       {entry(20, 60, 0)},
       {{0, 127, 0, -1}},
       1, 1},
      {"ten runs: the lowest three merge into the eighth from the top",
       ten,
       {{0, 38, 2, -1}, {39, 51, 3, -1}, {52, 64, 4, -1}, {65, 77, 5, -1}, {78, 90, 6, -1}, {91, 103, 7, -1},
        {104, 116, 8, -1}, {117, 127, 9, -1}},
       10, 1},
      {"no entries", {}, {}, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SAMPLETANK::KeyRecord key;
    key.entries = c.entries;
    // Reads the entries of the key and fills its splits in place; the counts come back separately.
    const SAMPLETANK::SplitStats st = SAMPLETANK::build_splits(key);
    EXPECT_EQ(st.runs, c.runs);
    EXPECT_EQ(st.letters, c.letters);
    ASSERT_EQ(key.splits.size(), c.splits.size());
    for (size_t j = 0; j < c.splits.size(); ++j) {
      EXPECT_EQ(key.splits[j].vel_low, c.splits[j].low) << j;
      EXPECT_EQ(key.splits[j].vel_high, c.splits[j].high) << j;
      EXPECT_EQ(key.splits[j].a, c.splits[j].a) << j;
      EXPECT_EQ(key.splits[j].b, c.splits[j].b) << j;
    }
  }
}

// The body sounds at all velocities and the click up to 63, which gives the splits 0-63 and
// 64-127. The group has two elements, so the upper split needs a sample for B although no zone
// supplies one.
TEST_F(SampleTankWriting, SilentSampleFillsAMissingElementB) {
  SfBank b;
  b.samples = {{"Body", saw_tone(64, 11), 44100, 60, 0, 0, 0, 0, 1}, {"Click", saw_tone(32, 5), 44100, 60, 0, 0, 0, 0, 1}};
  b.instruments = {{"Two",
                    {{{GEN_SAMPLE_ID, 0}},
                     {{GEN_VEL_RANGE, range(0, 63)}, {GEN_SAMPLE_ID, 1}}}, {}}};
  b.presets = {{"Two", 0, 0, {{{GEN_INSTRUMENT, 0}}}, {}}};
  open(b);
  const auto r = write("Two.sth");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(logged("===> WARNING: There are blank ranges of velocities."));
  const StWritten w = instrument(dir.file("Two.sth"));
  ASSERT_EQ(w.samples, 3u);
  ASSERT_EQ(w.groups, 1u);
  EXPECT_EQ(w.group_i(0, 10), 2);
  EXPECT_EQ(w.group_i(0, 2), 63);
  EXPECT_EQ(w.group_i(0, 3), 127);
  EXPECT_EQ(w.group_i(0, 19), 2);
  EXPECT_EQ(w.group_i(0, 20), 3) << "the split without B plays the silent sample";
  // The silent entry: mono, 44100 Hz, 128 bytes, 64 frames, no loop; its bytes close the wave data.
  EXPECT_EQ(w.entry_i(2, 4), 1);
  EXPECT_EQ(w.entry_i(2, 8), 44100);
  EXPECT_EQ(w.entry_i(2, 12), 128);
  EXPECT_EQ(w.entry_i(2, 16), 64);
  EXPECT_EQ(w.entry_i(2, 20), -1);
  const std::vector<uint8_t> wave = read_file(dir.file("Two.stw"));
  // The two tones take 2 * (64 + 32) = 192 bytes and the silent sample 128 after them, 320 in all.
  ASSERT_EQ(wave.size(), 2u * (64 + 32) + 128);
  EXPECT_EQ(std::vector<uint8_t>(wave.end() - 128, wave.end()), std::vector<uint8_t>(128, 0));
  // Every identifier of the run differs, the silent sample's included.
  const std::vector<uint8_t> header = read_file(dir.file("Two.sth"));
  // A set keeps equal values once, so the header's identifier and those of the three entries give
  // a size of 4 only when no two are alike.
  std::set<std::vector<uint8_t>> ids{std::vector<uint8_t>(header.begin() + 10, header.begin() + 18)};
  for (uint32_t i = 0; i < 3; ++i) ids.insert(std::vector<uint8_t>(w.b.begin() + ptrdiff_t(w.entry_at(i) + 24), w.b.begin() + ptrdiff_t(w.entry_at(i) + 32)));
  EXPECT_EQ(ids.size(), 4u);
}

// The layer count is the most zones sounding at one key and velocity: a
// zone stops counting past its highest velocity and outside its keys.
TEST_F(SampleTankWriting, TooManyLayersCountsTheZonesSoundingTogether) {
  struct Zone {
    int key_low, key_high, vel_low, vel_high;
  };
  // Both ends of a range belong to it, so the second preset's ranges 0-100 and 100-127 overlap at
  // velocity 100. The case fails if a zone stops counting one velocity early.
  const struct Case {
    const char* name;
    std::vector<Zone> zones;
    int layers;  // the figure of the warning, 0 none
  } cases[] = {
      // Three velocity splits that end, under a zone over every velocity, and
      // a zone on keys of its own: never more than two at once.
      {"Splits", {{0, 59, 0, 40}, {0, 59, 41, 80}, {0, 59, 81, 127}, {0, 59, 0, 127}, {60, 127, 0, 127}}, 0},
      // Three zones at velocity 100 on one key, two elsewhere.
      {"Three", {{0, 127, 0, 100}, {0, 127, 100, 127}, {60, 60, 90, 110}, {0, 127, 0, 50}, {61, 127, 101, 127}}, 3},
      // Four at velocity 64 of keys 10-20 only, the splits around it ending.
      {"Four", {{0, 127, 0, 63}, {0, 127, 64, 127}, {10, 20, 64, 64}, {0, 30, 60, 70}, {10, 20, 64, 127}}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The log gathers lines over all the writes of a test, so a warning from the preset before
    // would be counted again.
    host.progress.status.clear();
    SfBank b;
    SfInstrument layers{c.name, {}, {}};
    for (size_t i = 0; i < c.zones.size(); ++i) {
      const Zone& z = c.zones[i];
      // Each zone has a sample of its own with a different tone, so no two zones are alike and
      // could be taken for one.
      b.samples.push_back({"S" + std::to_string(i), saw_tone(64, 5 + int(i)), 44100, 60});
      layers.zones.push_back({{GEN_KEY_RANGE, range(z.key_low, z.key_high)},
                              {GEN_VEL_RANGE, range(z.vel_low, z.vel_high)},
                              {GEN_SAMPLE_ID, uint16_t(i)}});
    }
    b.instruments = {layers};
    b.presets = {{c.name, 0, 0, {{{GEN_INSTRUMENT, 0}}}, {}}};
    open(b);
    const auto r = write(std::string(c.name) + ".sth");
    ASSERT_TRUE(r.ok) << r.error;
    std::vector<std::string> told;
    for (const std::string& l : host.progress.status)
      if (l.find("Too many layers") != std::string::npos) told.push_back(l);
    std::vector<std::string> expected;
    if (c.layers > 0)
      expected.push_back("===> WARNING: Too many layers (" + std::to_string(c.layers) +
                         ", max=2). Only two first layers can be converted.");
    // Whole lists are compared, so a warning that is missing, repeated for several keys or given
    // for the harmless preset fails alike. The write itself succeeds in all three cases.
    EXPECT_EQ(told, expected);
  }
}

// A group holds one pan: two layers of a mono sample panned hard left and
// right (a sample spread to both sides, as FluidR3_GS's "Dog" is) play
// centred, and the writer says so; layers panned alike keep their pan.
TEST_F(SampleTankWriting, LayersPannedApartAreCentredAndSaid) {
  SfBank b;
  b.samples = {{"Dog", saw_tone(64, 11), 44100, 60, 0, 0, 0, 0, 1}};
  b.instruments = {{"Dog", {{{GEN_PAN, uint16_t(-500)}, {GEN_SAMPLE_ID, 0}}, {{GEN_PAN, 500}, {GEN_SAMPLE_ID, 0}}}, {}},
                   {"Left",
                    {{{GEN_PAN, uint16_t(-300)}, {GEN_SAMPLE_ID, 0}}, {{GEN_PAN, uint16_t(-300)}, {GEN_SAMPLE_ID, 0}}},
                    {}}};
  b.presets = {{"Dog", 0, 0, {{{GEN_INSTRUMENT, 0}}}, {}}, {"Left", 1, 0, {{{GEN_INSTRUMENT, 1}}}, {}}};
  open(b);
  // Counts the pan warnings by their start and end and leaves out the region named between them. A
  // count, unlike a plain search, also shows a warning given twice.
  auto pan_said = [&] {
    return std::count_if(host.progress.status.begin(), host.progress.status.end(), [](const std::string& l) {
      return l.rfind("===> ST WARNING: Different pans in velocity splits or layers in region [", 0) == 0 &&
             l.find("]. The region will be centred.") != std::string::npos;
    });
  };
  ASSERT_TRUE(write("Dog.sth", 1).ok);
  const StWritten dog = instrument(dir.file("Dog.sth"));
  ASSERT_EQ(dog.groups, 1u);
  EXPECT_EQ(dog.group_i(0, 10), 2) << "both layers play";
  // Hard left and hard right would be 0 and 1; the group gets the centre instead of the pan of
  // either layer.
  EXPECT_FLOAT_EQ(dog.group_f(0, 61), 0.5f);
  EXPECT_EQ(pan_said(), 1);
  EXPECT_TRUE(logged("===> ST WARNING: SampleTank doesn't support this !!!."));

  host.progress.status.clear();
  ASSERT_TRUE(write("Left.sth", 2).ok);
  // Both layers have -300, so the group keeps it: 0.5 - 0.3 = 0.2.
  EXPECT_FLOAT_EQ(instrument(dir.file("Left.sth")).group_f(0, 61), 0.2f);
  EXPECT_EQ(pan_said(), 0);
}

TEST_F(SampleTankWriting, ParametersOfGroupsAndArticulations) {
  SfBank b;
  b.samples = {{"A", saw_tone(64, 11), 44100, 60, 0, 0, 0, 0, 1}, {"B", saw_tone(64, 5), 44100, 48, 0, 0, 0, 0, 1},
               {"C", saw_tone(64, 3), 44100, 60, 0, 0, 0, 0, 1}};
  b.instruments = {
      {"Pair",
       {{{GEN_KEY_RANGE, range(0, 63)}, {GEN_ATTENUATION, 100}, {GEN_SCALE_TUNING, 50}, {GEN_SAMPLE_ID, 0}},
        {{GEN_KEY_RANGE, range(0, 63)}, {GEN_SAMPLE_ID, 1}}}, {}},
      // Three groups: two alike but for their samples, one with a filter.
      {"Alike",
       {{{GEN_KEY_RANGE, range(0, 39)}, {GEN_SAMPLE_ID, 0}},
        {{GEN_KEY_RANGE, range(40, 79)}, {GEN_SAMPLE_ID, 2}},
        {{GEN_KEY_RANGE, range(80, 127)}, {GEN_FILTER_CUTOFF, 9000}, {GEN_SAMPLE_ID, 1}}}, {}}};
  // The attack is set on the layer only: a zone without its own time gets none.
  b.presets = {{"Pair", 0, 0, {{{GEN_VOL_ENV_ATTACK, 1200}, {GEN_INSTRUMENT, 0}}}, {}},
               {"Alike", 1, 0, {{{GEN_INSTRUMENT, 1}}}, {}}};
  open(b);
  // Both presets are written before anything is read back, because the load further down replaces
  // the bank they come from.
  ASSERT_TRUE(write("Pair.sth", 1).ok);
  ASSERT_TRUE(write("Alike.sth", 2).ok);

  const StWritten pair = instrument(dir.file("Pair.sth"));
  ASSERT_EQ(pair.groups, 1u);
  EXPECT_EQ(pair.group_i(0, 62), 60);
  // Element B's root of 48 is 12 semitones below A's 60. The group has one root, A's, so B makes
  // up the difference in its pitch: one octave, 1.0.
  EXPECT_FLOAT_EQ(pair.art_f(0, 1), 1.0f) << "B's root an octave below A's";
  EXPECT_FLOAT_EQ(pair.art_f(0, 0), 1.0f / 6.0f);
  EXPECT_NEAR(pair.group_f(0, 43), -3.85, 1e-5);
  EXPECT_EQ(pair.art_f(0, 7), 60000.0f) << "no cutoff: the filter stays open";
  EXPECT_EQ(pair.art_f(0, 12), 0.0f);
  const std::vector<StWritten::Mod> mods = pair.mods(0);
  // A scale of 50 is half the normal key tracking, hence an amount of -0.5 for element A.
  EXPECT_NE(std::find(mods.begin(), mods.end(), StWritten::Mod{0, 0, -0.5f, 0, 0.0f}), mods.end());
  EXPECT_EQ(pair.art_i(0, 31), 8);

  // The reader turns the key-tracking entry back into scale tuning 50.
  TForm1State back;
  ASSERT_TRUE(load_into(doc, back, dir.file("Pair.sth")));
  EXPECT_EQ(zone_at(model, 0, 0).gens[GEN_SCALE_TUNING], 50);

  const StWritten alike = instrument(dir.file("Alike.sth"));
  ASSERT_EQ(alike.groups, 3u);
  // The articulation does not hold the sample, so the first two groups share a record although
  // they play different samples. The filter of the third group needs a second one.
  ASSERT_EQ(alike.articulations, 2u);
  EXPECT_EQ(alike.group_i(0, 63), 0);
  EXPECT_EQ(alike.group_i(1, 63), 0) << "an articulation equal to an earlier one is written once";
  EXPECT_EQ(alike.group_i(2, 63), 1);
  // The cutoff goes from cents to hertz first, 9000 being about 1480 Hz, and then through the
  // cutoff map into the stored value.
  EXPECT_NEAR(alike.art_f(1, 7), SAMPLETANK::hz_to_cutoff(std::exp2((9000.0 + 3638.0) / 1200.0)), 0.01);
}

TEST(SampleTankMerge, IdenticalRecordsAreKeptOnce) {
  using A = SAMPLETANK::Articulation;
  // Records made with the same cutoff are equal in all their parts, so the cutoff alone decides
  // which of them merge.
  auto record = [](float cutoff) {
    A a = A::empty(4);
    a.set_f(7, cutoff);
    a.append(1, 4, 0.0f, 11, -10.0f);
    return a;
  };
  std::vector<A> records = {record(100), record(200), record(100), record(300), record(200)};
  std::vector<SAMPLETANK::GroupRecord> groups(5);
  // At first each group points to the record of its own number, the state the merge starts from.
  for (int g = 0; g < 5; ++g) groups[size_t(g)].articulation = g;
  // Works in place on both lists: the first of equal records stays, later ones go, and the groups
  // are pointed to what is left. The record with 300 moves from place 3 to 2, so group 3 has to
  // follow it there.
  sampletank_writer::merge_articulations(records, groups);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[2].f(7), 300.0f);
  const int want[5] = {0, 1, 0, 2, 1};
  for (int g = 0; g < 5; ++g) EXPECT_EQ(groups[size_t(g)].articulation, want[g]) << g;
}

TEST_F(SampleTankWriting, EmptyPresetFreeNamesAndFailures) {
  SfBank b;
  b.samples = {{"A", saw_tone(64, 11), 44100, 60, 0, 0, 0, 0, 1}};
  // 3000 frames of 16 bits make 6000 bytes of wave data, more than the 4000-byte limit set near
  // the end of this test.
  b.samples.push_back({"Long", saw_tone(3000, 7), 44100, 60, 0, 0, 0, 0, 1});
  b.instruments = {{"One", {{{GEN_SAMPLE_ID, 0}}}, {}}, {"None", {{{GEN_PAN, 100}}}, {}}, {"Big", {{{GEN_SAMPLE_ID, 1}}}, {}}};
  b.presets = {{"Piano", 0, 0, {{{GEN_INSTRUMENT, 0}}}, {}}, {"Empty", 1, 0, {{{GEN_INSTRUMENT, 1}}}, {}},
               {"Big", 2, 0, {{{GEN_INSTRUMENT, 2}}}, {}}};
  open(b);

  // A preset whose zones name no sample plays nothing: no instrument is
  // written, and the failure says why.
  const auto empty = write("Empty.sth", 2);
  EXPECT_FALSE(empty.ok);
  EXPECT_NE(empty.error.find("has no zone that plays a sample"), std::string::npos) << empty.error;
  for (const char* ext : {".sth", ".sti", ".stw"}) EXPECT_FALSE(std::filesystem::exists(dir.file(std::string("Empty") + ext)));

  // Piano.sth and Piano(1).sth exist: the three files become Piano(2).*.
  ASSERT_TRUE(write_file(dir.file("Piano.sth"), {1}));
  ASSERT_TRUE(write_file(dir.file("Piano(1).sth"), {2}));
  const auto named = write("Piano.sth");
  ASSERT_TRUE(named.ok) << named.error;
  EXPECT_EQ(named.path, dir.file("Piano(2).sth"));
  for (const char* ext : {".sth", ".sti", ".stw"}) EXPECT_TRUE(std::filesystem::exists(dir.file(std::string("Piano(2)") + ext)));
  // The file that held the name first must keep its single byte; the writer may not replace it.
  EXPECT_EQ(read_file(dir.file("Piano.sth")), std::vector<uint8_t>{1});
  // A wave file left without its header takes the name too.
  ASSERT_TRUE(write_file(dir.file("Solo.stw"), {3}));
  const auto solo = write("Solo.sth");
  ASSERT_TRUE(solo.ok) << solo.error;
  // The name counts as taken when any of the three files exists. Testing for the .sth alone would
  // have written over the lone wave file.
  EXPECT_EQ(solo.path, dir.file("Solo(1).sth"));
  EXPECT_EQ(read_file(dir.file("Solo.stw")), std::vector<uint8_t>{3});
  EXPECT_FALSE(std::filesystem::exists(dir.file("Solo.sth")));

  // A folder that is not there: a failure with the reason, and no "Saved file".
  host.progress.status.clear();
  const auto missing = write("nowhere/Piano.sth");
  EXPECT_FALSE(missing.ok);
  EXPECT_NE(missing.error.find("Can't write to file"), std::string::npos) << missing.error;
  EXPECT_FALSE(logged("Saved file"));

  // The wave data cannot be written out (no file may grow past 4000 bytes
  // here): a failure with the reason, and nothing of the instrument is left behind.
  host.progress.status.clear();
  {
    // The limit applies to the whole process, so it lives in a block of its own and is gone before
    // the checks that follow.
    FileSizeLimit limit(4000);
    const auto full = write("Big.sth", 3);
    EXPECT_FALSE(full.ok);
    EXPECT_NE(full.error.find("too large for this file system"), std::string::npos) << full.error;
    // The system's error number has to survive the clean-up of the partly written files, or the
    // caller would be told another reason.
    EXPECT_EQ(full.system_error, EFBIG);
  }
  EXPECT_FALSE(logged("Saved file"));
  // Searches the folder for any name containing "Big" instead of three fixed names, so a leftover
  // under a longer or temporary name would be found too.
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename().string().find("Big"), std::string::npos) << e.path();
}

}  // namespace
