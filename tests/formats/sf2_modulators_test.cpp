// SoundFont modulators survive a SoundFont-to-SoundFont conversion: the
// model keeps each preset zone's and instrument zone's records, the writer
// puts them back, and the result plays as the source does.
#include <gtest/gtest.h>

#include <sstream>

#include "formats/open_bank.h"
#include "formats/soundfont/writer.h"
#include "model/bank_document.h"
#include "model/bank_model.h"
#include "app/form_state.h"
#include "tests/formats/own_bank.h"
#include "tests/support/fakes.h"
#include "tests/support/sf2_fixture.h"

namespace {
using namespace vrlp::test;

const char* const kTim = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// Velocity to attenuation, its negative twin with a linked source, a CC 7
// modulator and one whose amount source is the mod wheel: enough variety
// that a writer dropping or reordering a field is caught.
const SF2MODULATOR kVelToAtten{0x0502, 48, 400, 0, 0};
const SF2MODULATOR kCc7ToAtten{0x0587, 48, 100, 0x0001, 0};
const SF2MODULATOR kWheelToPitch{0x0081, 6, 50, 0, 2};
const SF2MODULATOR kLinked{0x0502, 0x8000, -200, 0, 0};  // feeds modulator 0 of its zone

SfBank modulated_bank() {
  SfBank b;
  std::vector<int16_t> saw(4000);
  for (size_t i = 0; i < saw.size(); ++i) saw[i] = int16_t((int(i) * 997) % 30000 - 15000);
  b.samples = {{"Saw", saw, 44100, 60, 0, 100, 3900, 0, 1}};
  b.instruments = {{"Lead",
                    {{{GEN_PAN, 100}},
                     {{GEN_KEY_RANGE, range(0, 127)}, {GEN_SAMPLE_MODES, 1}, {GEN_SAMPLE_ID, 0}}},
                    {{kCc7ToAtten}, {kVelToAtten, kLinked}}}};
  b.presets = {{"Lead", 0, 0, {{{GEN_INSTRUMENT, 0}}}, {{kWheelToPitch}}}};
  return b;
}

// The modulator sections of an sf2dump listing, in order: what an
// independent reader makes of every modulator record. Its "Amount" and
// "ModDestOper" lines are left out: this sf2dump prints them from memory it
// never fills (they change from run to run on one and the same file).
std::vector<std::string> dumped_modulators(const std::string& file) {
  std::istringstream in(run_command("sf2dump '" + file + "' 2>&1"));
  std::vector<std::string> out;
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    // A section is its header and the lines indented below it.
    if (line.find("Modulators (") != std::string::npos) {
      inside = true;
    } else if (line.compare(0, 4, "\t\t\t\t") != 0 && line.compare(0, 4, "\t\t\t ") != 0 &&
               line.find("Modulator ") == std::string::npos) {
      inside = false;
    }
    const bool unfilled = line.find("Amount:") != std::string::npos || line.find("ModDestOper") != std::string::npos;
    if (inside && !unfilled) out.push_back(line);
  }
  return out;
}

size_t count_of(const std::vector<std::string>& lines, const std::string& what) {
  size_t n = 0;
  for (const std::string& l : lines) n += l.find(what) != std::string::npos;
  return n;
}

// A type-0 MIDI file: the program, then one note at each velocity.
std::vector<uint8_t> velocity_song(uint8_t program, uint8_t key, std::initializer_list<uint8_t> velocities) {
  std::vector<uint8_t> ev = {0, 0xC0, program};
  for (uint8_t v : velocities) {
    const uint8_t on[] = {0, 0x90, key, v, 0x83, 0x60, 0x80, key, 0};
    ev.insert(ev.end(), std::begin(on), std::end(on));
  }
  const uint8_t end[] = {0x83, 0x60, 0xFF, 0x2F, 0};
  ev.insert(ev.end(), std::begin(end), std::end(end));
  std::vector<uint8_t> f = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k'};
  const uint32_t n = uint32_t(ev.size());
  for (int shift : {24, 16, 8, 0}) f.push_back(uint8_t(n >> shift));
  f.insert(f.end(), ev.begin(), ev.end());
  return f;
}

// Renders the song with each bank and expects the same samples, note for note.
void expect_same_render(const TempDir& dir, const std::string& a_bank, const std::string& b_bank, uint8_t program,
                        uint8_t key) {
  ASSERT_TRUE(have_tool("fluidsynth")) << "fluidsynth is missing: scripts/deps.sh installs it";
  for (uint8_t velocity : {30, 64, 127}) {
    SCOPED_TRACE("velocity " + std::to_string(velocity));
    const std::string song = dir.file("v.mid"), a = dir.file("a.wav"), b = dir.file("b.wav");
    ASSERT_TRUE(write_file(song, velocity_song(program, key, {velocity})));
    run_command("fluidsynth -n -i -q -r 44100 -F '" + a + "' '" + a_bank + "' '" + song + "' 2>&1");
    run_command("fluidsynth -n -i -q -r 44100 -F '" + b + "' '" + b_bank + "' '" + song + "' 2>&1");
    const std::vector<uint8_t> wa = read_file(a), wb = read_file(b);
    ASSERT_GT(wa.size(), 4410u);
    size_t loud = 0;
    for (size_t i = 44; i + 1 < wa.size(); i += 2) loud += std::abs(int16_t(wa[i] | wa[i + 1] << 8)) > 20;
    EXPECT_GT(loud, 1000u);  // the note is heard
    EXPECT_TRUE(wa == wb) << "the written bank renders differently";
  }
}

TEST(Sf2Modulators, ReadIntoTheModelAndWrittenBackAsTheyWere) {
  HostFixture host;
  vrlp::BankDocument doc;
  SF2& model = doc.bank();
  TempDir dir;
  TForm1State form;
  const std::string src = dir.file("mods.sf2");
  ASSERT_TRUE(write_file(src, modulated_bank().build()));
  std::string error;
  ASSERT_TRUE(load_into(doc, form, src, &error)) << error;

  auto expect_model = [&] {
    ASSERT_EQ(model.preset_count, 1u);
    const int layer = reflist::layer_at(model.presets[1].layer_list, 0);
    ASSERT_GE(layer, 0);
    EXPECT_EQ(model.layers[layer].modulators, (std::vector<SF2MODULATOR>{kWheelToPitch}));
    const std::vector<int> zones = reflist::zones(model.layers[layer].zone_list);
    ASSERT_EQ(zones.size(), 2u);
    EXPECT_EQ(model.zone_modulators_of(zones[0]), (std::vector<SF2MODULATOR>{kCc7ToAtten}));
    EXPECT_EQ(model.zone_modulators_of(zones[1]), (std::vector<SF2MODULATOR>{kVelToAtten, kLinked}));
    EXPECT_EQ(model.info_texts[17], "EMU8000");  // the sound engine the bank names
  };
  expect_model();

  mark_all(model);
  std::string out = dir.file("out.sf2");
  ASSERT_TRUE(write_soundfont(model, form, 0, out, 0, 0, &error)) << error;
  model.reset();
  TForm1State again;
  ASSERT_TRUE(load_into(doc, again, out, &error)) << error;
  expect_model();

  ASSERT_TRUE(have_tool("sf2dump")) << "sf2dump is missing: scripts/deps.sh installs it";
  const std::vector<std::string> before = dumped_modulators(src), after = dumped_modulators(out);
  EXPECT_EQ(count_of(before, "Modulators (1)"), 1u);  // the instrument's global zone
  EXPECT_EQ(count_of(before, "Modulators (2)"), 1u);  // and its sample zone
  EXPECT_EQ(after, before);
  expect_same_render(dir, src, out, 0, 60);
}

TEST(Sf2Modulators, TimGM6mbKeepsEveryModulatorAndPlaysTheSameAtEveryVelocity) {
  ASSERT_TRUE(vrlp::test::file_installed(kTim));
  HostFixture host;
  vrlp::BankDocument doc;
  SF2& model = doc.bank();
  TempDir dir;
  TForm1State form;
  std::string error;
  ASSERT_TRUE(load_into(doc, form, kTim, &error)) << error;
  uint32_t held = 0;
  for (uint32_t l = 0; l < model.layer_count; ++l) held += uint32_t(model.layers[l].modulators.size());
  for (uint32_t z = 0; z < model.zone_count; ++z) held += uint32_t(model.zone_modulators_of(z).size());
  EXPECT_EQ(held, 455u);  // the bank's "pmod" and "imod" records, terminal records aside

  mark_all(model);
  std::string out = dir.file("tim.sf2");
  ASSERT_TRUE(write_soundfont(model, form, 0, out, 0, 0, &error)) << error;

  ASSERT_TRUE(have_tool("sf2dump")) << "sf2dump is missing: scripts/deps.sh installs it";
  const std::vector<std::string> before = dumped_modulators(kTim), after = dumped_modulators(out);
  EXPECT_GT(count_of(before, "Modulator 0"), 100u);
  EXPECT_EQ(count_of(after, "Modulator 0"), count_of(before, "Modulator 0"));
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < before.size(); ++i) ASSERT_EQ(after[i], before[i]) << "sf2dump line " << i;
  // GM program 62, Brass Section: its loudness follows the bank's velocity modulators.
  expect_same_render(dir, kTim, out, 61, 60);
}

}  // namespace
