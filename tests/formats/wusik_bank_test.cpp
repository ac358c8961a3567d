// Wusikstation banks and presets: 96 programs a bank and the next bank for
// the 97th, never writing into a bank that was there, banks and presets read
// back with their sounds, "Init" programs, slot values, and stored paths
// that try to leave the data and bank folders.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "app/form_state.h"
#include "formats/wiring.h"
#include "formats/wusik/wusik.h"
#include "model/bank_document.h"
#include "model/bank_model.h"
#include "model/io/byte_source.h"
#include "tests/formats/wusik_fixture.h"
#include "tests/support/sf2_fixture.h"

namespace {
using namespace vrlp::test;

// Records what a reader says, with no progress window on screen.
class QuietReporter : public vrlp::Reporter {
 public:
  std::vector<std::string> boxes, lines;
  bool progress = false;
  void status(const std::string& line) override { lines.push_back(line); }
  int message(const std::string& text, const std::string&, int) override {
    boxes.push_back(text);
    return 1;
  }
  bool has_progress() const override { return progress; }
};

class WusikBanks : public WusikWriterTest {
 protected:
  static std::string program_name(const std::vector<uint8_t>& bank, int p) {
    return std::string(reinterpret_cast<const char*>(&bank[38400 + 9696 * size_t(p)]),
                       strnlen(reinterpret_cast<const char*>(&bank[38400 + 9696 * size_t(p)]), 24));
  }
  static float program_value(const std::vector<uint8_t>& bank, int p, int k) {
    return getf(bank, 38400 + 9696 * size_t(p) + 24 + 4 * size_t(k));
  }
};

TEST_F(WusikBanks, NinetySixProgramsABankAndExistingBanksUntouched) {
  SfBank b;
  b.samples = {{"Tone", saw_tone(20, 7), 44100, 60, 0, 0, 0, 0, 1}};
  b.instruments = {{"Tone", {{{GEN_SAMPLE_ID, 0}}}, {}}};
  for (int p = 0; p < 100; ++p) b.presets.push_back({"P" + std::to_string(p + 1), uint16_t(p), 0, {{{GEN_INSTRUMENT, 0}}}, {}});
  open(b);
  std::filesystem::create_directory(dir.file("out"));
  run.restart();
  for (int p = 1; p <= 100; ++p) ASSERT_TRUE(write("wusikbank", dir.file("out/Big.bnk"), p).ok) << p;
  const std::vector<uint8_t> first = read_file(dir.file("out/Big.bnk"));
  const std::vector<uint8_t> second = read_file(dir.file("out/Big(1).bnk"));
  ASSERT_EQ(first.size(), 969216u);
  ASSERT_EQ(second.size(), 969216u);
  EXPECT_EQ(program_name(first, 0), "P1");
  EXPECT_EQ(program_name(first, 95), "P96");
  EXPECT_EQ(program_name(second, 0), "P97");
  EXPECT_EQ(program_name(second, 3), "P100");
  EXPECT_EQ(program_name(second, 4), "Init");
  EXPECT_EQ(program_value(second, 3, 382), 1.0f);
  EXPECT_EQ(program_value(second, 4, 382), 0.0f) << "unused programs of a new bank play nothing";
  EXPECT_FALSE(std::filesystem::exists(dir.file("out/Big(2).bnk")));

  // A bank that is there already is never written into: the run's bank takes a free name.
  ASSERT_TRUE(write_file(dir.file("out/Old.bnk"), {1, 2, 3}));
  run.restart();
  for (int p = 1; p <= 2; ++p) ASSERT_TRUE(write("wusikbank", dir.file("out/Old.bnk"), p).ok);
  EXPECT_EQ(read_file(dir.file("out/Old.bnk")), (std::vector<uint8_t>{1, 2, 3}));
  const std::vector<uint8_t> old1 = read_file(dir.file("out/Old(1).bnk"));
  ASSERT_EQ(old1.size(), 969216u);
  EXPECT_EQ(program_name(old1, 1), "P2");
}

// A looped mono lead and a stereo pad.
SfBank lead_and_pad() {
  SfBank b;
  b.samples = {{"Lead", saw_tone(100, 331), 44100, 60, 0, 10, 90, 0, 1},
               {"PadL", saw_tone(64, 97), 44100, 55, 0, 0, 0, 2, SAMPLE_LEFT},
               {"PadR", saw_tone(64, 89), 44100, 55, 0, 0, 0, 1, SAMPLE_RIGHT}};
  b.instruments = {
      {"Lead", {{{GEN_KEY_RANGE, range(36, 84)}, {GEN_VEL_RANGE, range(0, 90)}, {GEN_SAMPLE_MODES, 1}, {GEN_SAMPLE_ID, 0}}}, {}},
      {"Pad", {{{GEN_PAN, uint16_t(-500)}, {GEN_SAMPLE_ID, 1}}, {{GEN_PAN, 500}, {GEN_SAMPLE_ID, 2}}}, {}}};
  b.presets = {{"Lead", 0, 0, {{{GEN_INSTRUMENT, 0}}}, {}}, {"Pad", 1, 0, {{{GEN_INSTRUMENT, 1}}}, {}}};
  return b;
}

TEST_F(WusikBanks, BankAndPresetReadBack) {
  const SfBank bank = lead_and_pad();
  open(bank);
  run.restart();
  ASSERT_TRUE(write("wusikbank", dir.file("Synth.bnk"), 1).ok);
  ASSERT_TRUE(write("wusikbank", dir.file("Synth.bnk"), 2).ok);

  TForm1State back;
  std::string error;
  ASSERT_TRUE(load_into(doc, back, dir.file("Synth.bnk"), &error)) << error;
  EXPECT_EQ(model.source_format, SOURCE_WUSIK);
  ASSERT_EQ(model.preset_count, 2u) << "the 94 Init programs are left out";
  EXPECT_STREQ(model.presets[1].name, "Lead");
  EXPECT_STREQ(model.presets[2].name, "Pad");
  ASSERT_EQ(model.layer_count, 3u);
  EXPECT_STREQ(model.layers[0].name, "OSC1 : Synth");
  EXPECT_STREQ(model.layers[1].name, "OSC1 : Synth-L");
  EXPECT_STREQ(model.layers[2].name, "OSC2 : Synth-R");
  EXPECT_EQ(model.layers[0].gens[GEN_KEY_RANGE], 36 + 256 * 84);
  EXPECT_EQ(model.layers[0].gens[GEN_VEL_RANGE], 0 + 256 * 90);
  const ZONEDATA& lead = model.zones[size_t(reflist::zone_at(model.layers[0].zone_list, 0))];
  EXPECT_EQ(lead.gens[GEN_KEY_RANGE], 36 + 256 * 84);
  EXPECT_EQ(lead.gens[GEN_ROOT_KEY], 60);
  EXPECT_EQ(lead.loop_start, 10);
  EXPECT_EQ(lead.loop_end, 90);
  EXPECT_EQ(lead.gens[GEN_SAMPLE_MODES], 1);
  EXPECT_FALSE(lead.gen_set[GEN_COARSE_TUNE]);
  EXPECT_FALSE(lead.gen_set[GEN_ATTENUATION]);
  const ZONEDATA& left = model.zones[size_t(reflist::zone_at(model.layers[1].zone_list, 0))];
  const ZONEDATA& right = model.zones[size_t(reflist::zone_at(model.layers[2].zone_list, 0))];
  EXPECT_EQ(left.gens[GEN_PAN], -500);
  EXPECT_EQ(right.gens[GEN_PAN], 500);
  EXPECT_EQ(left.gens[GEN_ROOT_KEY], 55);
  // The audio, as floats of the 16-bit source.
  vrlp::formats::ModelSamples samples(model, back);
  SAMPLEBUFFERS audio;
  samples.fetch(lead.sample, 1, 0, audio);
  ASSERT_EQ(audio.bits, BITS_FLOAT32);
  ASSERT_GE(audio.left_bytes, 400u);
  for (size_t i = 0; i < 100; ++i) ASSERT_FLOAT_EQ(getf(audio.left, 4 * i), ws_float(bank.samples[0].frames[i])) << i;

  // The preset finds its sound by the stored path, beside the preset file.
  run.restart();
  TForm1State again;
  open(bank);
  ASSERT_TRUE(write("wusikprst", dir.file("Lead.WusikPRST"), 1).ok);
  ASSERT_TRUE(load_into(doc, again, dir.file("Lead.WusikPRST"), &error)) << error;
  ASSERT_EQ(model.preset_count, 1u);
  EXPECT_STREQ(model.presets[1].name, "Lead");
  ASSERT_EQ(model.layer_count, 1u);
  EXPECT_STREQ(model.layers[0].name, "OSC1 : Lead");
  ASSERT_EQ(model.zone_count, 1u);
  EXPECT_EQ(model.zones[0].gens[GEN_KEY_RANGE], 36 + 256 * 84);
  EXPECT_EQ(doc.captions().label1, "Wusik Preset v1");
}

// A bank cut short keeps its whole programs and says how many it lost; a
// preset cut inside its program, or inside the path of a sound it plays, is
// refused with the reason, the loaded bank kept.
TEST_F(WusikBanks, CutBanksAndPresetsSayWhatTheyLost) {
  const SfBank source = lead_and_pad();
  open(source);
  run.restart();
  ASSERT_TRUE(write("wusikbank", dir.file("Synth.bnk"), 1).ok);
  ASSERT_TRUE(write("wusikbank", dir.file("Synth.bnk"), 2).ok);
  run.restart();
  ASSERT_TRUE(write("wusikprst", dir.file("Lead.WusikPRST"), 1).ok);
  const std::vector<uint8_t> bank = read_file(dir.file("Synth.bnk"));
  const std::vector<uint8_t> preset = read_file(dir.file("Lead.WusikPRST"));
  ASSERT_EQ(bank.size(), 969216u);

  FormOptions options;
  QuietReporter report;
  SF2 model;
  auto read = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
    report.lines.clear();
    report.boxes.clear();
    model.preset_count = 7;
    const std::string path = dir.file(name);
    EXPECT_TRUE(write_file(path, bytes));
    auto src = vrlp::io::FileSource::open(path);
    return WUSIK::read({model, src.get(), path, 0, options, report});
  };
  auto r = read("Third.bnk", std::vector<uint8_t>(bank.begin(), bank.begin() + 969216 / 3));
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(model.preset_count, 2u);
  EXPECT_TRUE(report.boxes.empty());
  EXPECT_EQ(report.lines, (std::vector<std::string>{dir.file("Third.bnk") +
                                                    ": 67 parts of the bank could not be read (the first: the bank is "
                                                    "cut short: it holds 29 whole programs of its 96)."}));

  const struct {
    const char* what;
    size_t size;
    std::string error;
  } presets[] = {
      {"inside its program", 64, "The preset is damaged: it holds 64 bytes, fewer than the 6601 of its program."},
      {"inside its first sound path", 8001 + 40,
       "Cut.WusikPRST holds no sample that can be read: the sound path of slot 1 is cut by the end of the file."},
  };
  for (const auto& c : presets) {
    SCOPED_TRACE(c.what);
    r = read("Cut.WusikPRST", std::vector<uint8_t>(preset.begin(), preset.begin() + ptrdiff_t(c.size)));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(model.preset_count, 7u);
  }
}

// A bank file from the blank bank with program p changed by edit.
template <typename Edit>
std::vector<uint8_t> blank_with(Edit edit) {
  std::vector<uint8_t> b = WUSIK::blank_bank();
  edit(b);
  return b;
}
void put_value(std::vector<uint8_t>& b, int p, int k, float v) { putf(b, 38400 + 9696 * size_t(p) + 24 + 4 * size_t(k), v); }
void wusik_put_name(std::vector<uint8_t>& b, int p, const std::string& s) {
  std::memset(&b[38400 + 9696 * size_t(p)], 0, 24);
  std::memcpy(&b[38400 + 9696 * size_t(p)], s.data(), s.size());
}

TEST_F(WusikBanks, InitProgramsSlotValuesAndSharedSounds) {
  WsChunk c;
  c.values = std::vector<float>(16, 0.25f);
  c.key_low = 0, c.key_high = 127, c.root = 60;
  ASSERT_TRUE(write_file(dir.file("Pure Sine.WusikSND"), ws_build({c, c})));
  FormOptions options;
  QuietReporter report;
  SF2 bank;
  auto read = [&](const std::vector<uint8_t>& bytes, const std::string& name) {
    ASSERT_TRUE(write_file(dir.file(name), bytes));
    auto src = vrlp::io::FileSource::open(dir.file(name));
    const auto r = WUSIK::read({bank, src.get(), dir.file(name), 0, options, report});
    ASSERT_TRUE(r.ok) << r.error;
  };

  // Nothing but "Init" programs: the first one is read, its sound found beside the bank.
  read(WUSIK::blank_bank(), "Blank.bnk");
  EXPECT_EQ(bank.preset_count, 1u);
  EXPECT_STREQ(bank.presets[1].name, "Init");
  ASSERT_EQ(bank.layer_count, 1u);
  EXPECT_STREQ(bank.layers[0].name, "OSC1 : Pure Sine");
  EXPECT_EQ(bank.zone_count, 2u);
  EXPECT_TRUE(report.boxes.empty());

  // Two named programs share one sound; their slot values become zone generators.
  read(blank_with([](std::vector<uint8_t>& b) {
         wusik_put_name(b, 0, "One");
         wusik_put_name(b, 1, "Two");
         put_value(b, 1, 1, 0.75f);   // Tune: +24 semitones
         put_value(b, 1, 13, 0.5f);   // EnvStn: 50 %
         put_value(b, 1, 3, 1.0f);    // Pan: hard right
         put_value(b, 1, 11, 48.0f / 127.0f);  // EnvAtk
       }),
       "Shared.bnk");
  ASSERT_EQ(bank.preset_count, 2u);
  EXPECT_EQ(bank.sample_count, 2u) << "the sound is read once";
  ASSERT_EQ(bank.zone_count, 4u);
  EXPECT_EQ(bank.zones[0].sample, bank.zones[2].sample);
  const ZONEDATA& plain = bank.zones[0];
  EXPECT_FALSE(plain.gen_set[GEN_COARSE_TUNE]);
  EXPECT_EQ(plain.gens[GEN_VOL_ENV_SUSTAIN], 0.0f);
  const ZONEDATA& z = bank.zones[2];
  EXPECT_EQ(z.gens[GEN_COARSE_TUNE], 24.0f);
  EXPECT_NEAR(z.gens[GEN_VOL_ENV_SUSTAIN], 60.206, 1e-3);
  EXPECT_EQ(z.gens[GEN_PAN], 500.0f);
  EXPECT_NEAR(z.gens[GEN_VOL_ENV_ATTACK], 1200 * std::log2(0.4637), 1e-2);
  EXPECT_EQ(z.gens[GEN_MOD_ENV_SUSTAIN], 0.0f);
  EXPECT_TRUE(z.gen_set[GEN_MOD_ENV_SUSTAIN]);
}

TEST_F(WusikBanks, StoredPathsStayInTheirFolders) {
  std::filesystem::create_directories(dir.file("root/data/SoundSets/Waveforms"));
  std::filesystem::create_directories(dir.file("root/bank"));
  WsChunk c;
  c.values = std::vector<float>(16, 0.5f);
  // A sound outside both folders that a hostile file points at.
  ASSERT_TRUE(write_file(dir.file("root/secret.WusikSND"), ws_build({c})));
  FormOptions options;
  options.FWusikDataDir = dir.file("root/data");
  QuietReporter report;
  SF2 bank;

  // A preset whose first path climbs out of the data folder.
  std::vector<uint8_t> preset(8001, 0);
  preset[0] = 1;
  const std::vector<uint8_t>& blank = WUSIK::blank_bank();
  std::memcpy(&preset[1], &blank[38400 + 24], 6600);
  const std::string stored = "SoundSets\\..\\..\\secret.WusikSND";
  std::vector<uint8_t> record(4 + 128, 0);
  put32(record, 0, 128);
  std::memcpy(&record[4], stored.data(), stored.size());
  preset.insert(preset.end(), record.begin(), record.end());
  ASSERT_TRUE(write_file(dir.file("root/bank/Climb.WusikPRST"), preset));
  auto src = vrlp::io::FileSource::open(dir.file("root/bank/Climb.WusikPRST"));
  auto r = WUSIK::read({bank, src.get(), dir.file("root/bank/Climb.WusikPRST"), 0, options, report});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(bank.sample_count, 0u);
  EXPECT_EQ(bank.zone_count, 0u);
  ASSERT_EQ(report.boxes.size(), 1u);
  EXPECT_EQ(report.boxes[0].rfind("Soundset is missing:\r\n\r\n", 0), 0u);
  EXPECT_TRUE(r.message_shown);

  // A bank whose sound folder and name climb out: missing too, reported in the
  // status list while a conversion runs.
  report.progress = true;
  std::vector<uint8_t> b = WUSIK::blank_bank();
  std::memset(&b[38400 + 4924], 0, 25);
  std::memcpy(&b[38400 + 4924], "..", 2);
  std::memset(&b[38400 + 3224], 0, 25);
  std::memcpy(&b[38400 + 3224], "../secret", 9);
  ASSERT_TRUE(write_file(dir.file("root/bank/Climb.bnk"), b));
  src = vrlp::io::FileSource::open(dir.file("root/bank/Climb.bnk"));
  r = WUSIK::read({bank, src.get(), dir.file("root/bank/Climb.bnk"), 0, options, report});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(bank.sample_count, 0u);
  EXPECT_FALSE(report.lines.empty());
  EXPECT_EQ(report.lines[0], "Soundset is missing:");
}

}  // namespace

namespace {
using namespace vrlp::test;

// The sound a bank names beside it: a link leading out of the bank's folder
// counts as missing; a sound file cut short gives what it holds and one line
// of what it lost, or, holding nothing, a failure that keeps the bank.
TEST_F(WusikBanks, SoundsBesideTheBankAreReadOnlyInsideItAndTellTheirLosses) {
  WsChunk c;
  c.values = std::vector<float>(16, 0.25f);
  c.key_low = 0, c.key_high = 127, c.root = 60;
  const std::vector<uint8_t> sound = ws_build({c, c, c});
  for (const char* d : {"outside", "linked", "cut", "empty"}) std::filesystem::create_directories(dir.file(d));
  ASSERT_TRUE(write_file(dir.file("outside/Pure Sine.WusikSND"), sound));
  std::filesystem::create_symlink("../outside/Pure Sine.WusikSND", dir.file("linked/Pure Sine.WusikSND"));
  // Cut inside the audio of the second chunk (head 204, chunks of 44 + 64 bytes).
  ASSERT_TRUE(write_file(dir.file("cut/Pure Sine.WusikSND"), std::vector<uint8_t>(sound.begin(), sound.begin() + 380)));
  ASSERT_TRUE(write_file(dir.file("empty/Pure Sine.WusikSND"), std::vector<uint8_t>(sound.begin(), sound.begin() + 214)));
  FormOptions options;
  QuietReporter report;
  SF2 bank;
  auto read = [&](const std::string& folder) {
    report.lines.clear();
    report.boxes.clear();
    const std::string path = dir.file(folder + "/Blank.bnk");
    EXPECT_TRUE(write_file(path, WUSIK::blank_bank()));
    auto src = vrlp::io::FileSource::open(path);
    return WUSIK::read({bank, src.get(), path, 0, options, report});
  };

  auto r = read("linked");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(bank.sample_count, 0u);
  ASSERT_EQ(report.boxes.size(), 1u);
  EXPECT_EQ(report.boxes[0].rfind("Soundset is missing:", 0), 0u);

  r = read("cut");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(bank.sample_count, 2u);
  EXPECT_EQ(bank.samples[1].data_bytes, 380 - 204 - 2 * 44 - 64);
  ASSERT_EQ(report.lines.size(), 1u);
  EXPECT_EQ(report.lines[0], dir.file("cut/Blank.bnk") + ": 2 parts of the bank could not be read (the first: the file \"" +
                                 dir.file("cut/Pure Sine.WusikSND") + "\" ends inside the audio of sample 2).");

  bank.preset_count = 7;
  r = read("empty");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "Blank.bnk holds no sample that can be read: the head of \"" + dir.file("empty/Pure Sine.WusikSND") +
                         "\" announces 3 samples, the file has room for 0.");
  EXPECT_EQ(bank.preset_count, 7u);
}

}  // namespace
