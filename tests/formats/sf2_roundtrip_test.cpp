// A SoundFont read and written back keeps its presets, instruments, ranges,
// root keys, tuning, loops and sample data; independent readers accept it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>

#include "app/form_state.h"
#include "formats/open_bank.h"
#include "formats/soundfont/writer.h"
#include "model/bank_document.h"
#include "model/bank_model.h"
#include "model/snapshot.h"
#include "tests/formats/own_bank.h"
#include "tests/support/fakes.h"
#include "tests/support/sf2_fixture.h"

namespace {
using namespace vrlp::test;

// Puts one sample into one line of text, with a hash of its audio in place of the audio itself.
// The file must be the one the model was loaded from, because data_offset points into that file.
// An index past the last sample gives "none".
std::string sample_text(const SF2& model, const std::string& file, uint32_t index) {
  if (index >= model.sample_count) return "none";
  const SAMPLEDATA& s = model.samples[index];
  std::vector<uint8_t> bytes;
  // If the file can't be opened, bytes stays empty and the hash is that of empty data, while
  // bytes= still shows the size the model holds. The two lines compared then differ in the hash.
  if (auto src = vrlp::io::FileSource::open(file)) src->read_clamped(uint64_t(s.data_offset), uint64_t(s.data_bytes), bytes);
  const std::string data(bytes.begin(), bytes.end());
  // The partner goes in by name, not by index, so a bank whose samples come out in another order
  // still gives the same text.
  std::string partner = s.has_partner(model.sample_count) ? model.samples[s.partner_index()].name : "-";
  char buf[700];
  // %g prints six significant digits, so smaller differences in rate or tuning don't show. The
  // hash stands last and would be the first thing lost if the text outgrew buf.
  std::snprintf(buf, sizeof buf, "%s rate=%g root=%d tune=%g loop=%d:%d..%d role=%d partner=%s bytes=%d data=%zx",
                s.name, s.rate, s.root_key, s.fine_tune, s.loop_mode, s.loop_start, s.loop_end, s.stereo_role,
                partner.c_str(), s.data_bytes, std::hash<std::string>{}(data));
  return buf;
}

// Lists the generators a zone sets itself, then its resolved loop, offsets and sample. A default
// value written out counts as a difference from one left unset, since the text follows gen_set.
std::string zone_text(const SF2& model, const std::string& file, int z) {
  // The test for a negative number comes before the cast, which would turn -1 into a huge index.
  if (z < 0 || uint32_t(z) >= model.zone_count) return "bad zone";
  const ZONEDATA& zone = model.zones[z];
  std::string t = zone.global ? "  Z global" : "  Z";
  for (int g = 0; g < 60; ++g) {
    // Sample ids are compared through the sample; the offsets through the overrides below.
    if (!zone.gen_set[g] || g == GEN_SAMPLE_ID || g == GEN_START_OFFSET || g == GEN_END_OFFSET ||
        g == GEN_START_COARSE_OFFSET || g == GEN_END_COARSE_OFFSET)
      continue;
    // Zones hold their generators as floats, but the file holds 16-bit integers, so the values are
    // rounded before they are compared.
    t += " " + std::to_string(g) + "=" + std::to_string(SF2::round_int(zone.gens[g]));
  }
  t += " loop=" + std::to_string(zone.loop_start) + ".." + std::to_string(zone.loop_end);
  // The flag is printed beside the value, so an override of 0 that is set ("1:0") differs from
  // none at all ("0:0").
  t += " start=" + std::to_string(zone.start_override_set) + ":" + std::to_string(zone.start_override);
  t += " end=" + std::to_string(zone.end_override_set) + ":" + std::to_string(zone.end_override);
  return t + " sample=" + sample_text(model, file, zone.sample);
}

// Everything the bank means, as lines that two banks can be compared by.
std::vector<std::string> describe(const SF2& model, const std::string& file) {
  std::vector<std::string> out;
  // Writes a layer's own line and then one for each zone in its list, so the order of the zones is
  // compared too. A layer that two presets list is written out under both.
  auto layer_lines = [&](int l) {
    if (l < 0 || uint32_t(l) >= model.layer_count) return out.push_back(" bad layer");
    const LAYERDATA& layer = model.layers[l];
    std::string t = std::string(" L ") + (layer.global ? "global" : layer.name);
    // The instrument number is left out because the writer may number instruments anew; the zone
    // lines that follow show what the layer plays.
    for (int g = 0; g < 60; ++g)
      if (layer.gen_set[g] && g != GEN_INSTRUMENT) t += " " + std::to_string(g) + "=" + std::to_string(layer.gens[g]);
    out.push_back(t);
    for (int z : reflist::zones(layer.zone_list)) out.push_back(zone_text(model, file, z));
  };
  // Presets count from 1: entry 0 of the table is not a preset, and the last one is at
  // preset_count itself.
  for (uint32_t p = 1; p <= model.preset_count; ++p) {
    const PRESETDATA& preset = model.presets[p];
    out.push_back(std::string("P ") + preset.name + " bank=" + std::to_string(preset.bank) +
                  " program=" + std::to_string(preset.program) + " drum=" + std::to_string(preset.drum));
    for (int l : reflist::layers(preset.layer_list)) layer_lines(l);
  }
  // The totals bring in layers that no preset lists. The fixture's orphan instrument shows up here
  // alone, so its loss is noticed but a change inside it is not.
  out.push_back("layers=" + std::to_string(model.layer_count) + " samples=" + std::to_string(model.sample_count));
  return out;
}

SfBank fixture_bank() {
  SfBank b;
  std::vector<int16_t> sine(200), pad(100), hit(64);
  // A ramp that wraps inside the 16-bit range: frame 60 gives 19860 - 10000 = 9860, and frame 61
  // gives 191 - 10000 = -9809.
  for (size_t i = 0; i < sine.size(); ++i) sine[i] = int16_t((int(i) * 331) % 20000 - 10000);
  for (size_t i = 0; i < pad.size(); ++i) pad[i] = int16_t(i * 100);
  for (size_t i = 0; i < hit.size(); ++i) hit[i] = int16_t(32767 - int(i) * 1000);
  // The last two fields are the link and the sample type. PadL (index 1) links to 2 and PadR
  // (index 2) links to 1, so a new sample put before them must shift both links.
  b.samples = {{"Sine", sine, 44100, 60, -7, 50, 150, 0, 1},
               {"PadL", pad, 32000, 64, 3, 10, 90, 2, SAMPLE_LEFT},
               {"PadR", pad, 32000, 64, 3, 10, 90, 1, SAMPLE_RIGHT},
               {"Hit", hit, 22050, 38, 0, 0, 0, 0, 1}};
  // A first zone without a sample id, as in "Lead", is the instrument's global zone and gives its
  // loop mode to the zones after it. In the other zones the key range comes first and the sample
  // id last, as the format demands. Negative amounts are stored as their 16-bit pattern, so -500
  // becomes 65036.
  b.instruments = {
      {"Lead",
       {{{GEN_SAMPLE_MODES, 1}},
        {{GEN_KEY_RANGE, range(0, 63)}, {GEN_VEL_RANGE, range(0, 100)}, {GEN_COARSE_TUNE, uint16_t(-1)},
         {GEN_FINE_TUNE, 12}, {GEN_LOOP_START_OFFSET, 5}, {GEN_SAMPLE_ID, 0}}}, {}},
      {"Pad",
       {{{GEN_KEY_RANGE, range(0, 127)}, {GEN_PAN, uint16_t(-500)}, {GEN_SAMPLE_MODES, 1}, {GEN_SAMPLE_ID, 1}},
        {{GEN_KEY_RANGE, range(0, 127)}, {GEN_PAN, 500}, {GEN_SAMPLE_MODES, 1}, {GEN_SAMPLE_ID, 2}}}, {}},
      {"Drum", {{{GEN_KEY_RANGE, range(36, 40)}, {GEN_START_OFFSET, 4}, {GEN_ROOT_KEY, 38}, {GEN_SAMPLE_ID, 3}}}, {}},
      {"Orphan", {{{GEN_SAMPLE_ID, 3}}}, {}}};
  // The number after the name is the program and the next is the bank; bank 128 makes "Kit" a drum
  // preset. "Lead" opens with a global zone, which has no instrument, and "Lead2" shares
  // instrument 0 with it. Together the presets have 2 + 1 + 1 + 1 = 5 zones.
  b.presets = {{"Lead", 1, 0, {{{GEN_PAN, 100}}, {{GEN_KEY_RANGE, range(0, 127)}, {GEN_INSTRUMENT, 0}}}, {}},
               {"Pad", 2, 0, {{{GEN_INSTRUMENT, 1}}}, {}},
               {"Kit", 0, 128, {{{GEN_ATTENUATION, 20}, {GEN_INSTRUMENT, 2}}}, {}},
               {"Lead2", 3, 1, {{{GEN_VEL_RANGE, range(64, 127)}, {GEN_INSTRUMENT, 0}}}, {}}};
  return b;
}

// A failed ASSERT here leaves this helper but not the test that called it. The path goes into
// shell commands between single quotes, so it must not contain one.
void expect_peers_accept(const std::string& file, const std::vector<std::string>& preset_names) {
  ASSERT_TRUE(tool_installed("sf2dump"));
  const std::string dump = run_command("sf2dump '" + file + "' 2>&1");
  EXPECT_NE(dump.find("Instruments ("), std::string::npos) << dump.substr(0, 2000);
  for (const std::string& n : preset_names) EXPECT_NE(dump.find(n), std::string::npos) << n;
  ASSERT_TRUE(tool_installed("fluidsynth"));
  // "inst 1" lists the presets of the first font loaded. The file driver writing to /dev/null lets
  // this run on a machine without a sound device.
  const std::string listing = run_command(
      "printf 'inst 1\\nquit\\n' | fluidsynth -n -a file -o audio.file.name=/dev/null -q '" + file + "' 2>&1");
  // Judged by what it loaded: no error said and every preset listed as
  // "bank-program name". Its warnings are its own (a user without realtime
  // rights gets "Failed to set thread to high priority").
  EXPECT_EQ(listing.find("error"), std::string::npos) << listing;
  // Looks for a whole line such as "128-000 Kit". The line break in tail keeps "Lead" from
  // matching "Lead2".
  auto listed = [&listing](const std::string& name) {
    const std::string tail = " " + name + "\n";
    for (size_t at = listing.find(tail); at != std::string::npos; at = listing.find(tail, at + 1)) {
      // at is the blank before the name, so the seven characters of the number stand just before
      // it and must begin the text or a line. For "128-000 Kit" at the very start, at is 7 and the
      // number runs from 0 to 6. Other matches are passed over and the search goes on.
      if (at < 7 || (at > 7 && listing[at - 8] != '\n')) continue;
      const std::string number = listing.substr(at - 7, 7);
      if (number[3] == '-' && std::all_of(number.begin(), number.end(), [](char c) { return c == '-' || std::isdigit(c); }))
        return true;
    }
    return false;
  };
  for (const std::string& n : preset_names) EXPECT_TRUE(listed(n)) << n << "\n" << listing;
}

TEST(Sf2RoundTrip, FixtureBankKeepsEveryFieldThroughWriteAndRead) {
  HostFixture host;
  vrlp::BankDocument doc;
  SF2& model = doc.bank();
  TempDir dir;
  TForm1State form;
  const std::string src = dir.file("src.sf2");
  ASSERT_TRUE(write_file(src, fixture_bank().build()));
  std::string error;
  ASSERT_TRUE(load_into(doc, form, src, &error)) << error;
  // Taken before the model is reset, and with src, whose offsets the model still holds.
  const std::vector<std::string> before = describe(model, src);
  ASSERT_EQ(model.preset_count, 4u);
  ASSERT_EQ(model.layer_count, 6u);  // five preset zones and the orphan instrument

  mark_all(model);
  std::string out = dir.file("out.sf2");
  int32_t written = 0;
  ASSERT_TRUE(write_soundfont(model, form, 0, out, 0, 0, &error, &written)) << error;
  // The writer changes out when the name is taken; in a fresh directory it must stay as given.
  EXPECT_EQ(out, dir.file("out.sf2"));
  EXPECT_EQ(written, int32_t(read_file(out).size()));

  // Emptied first, so that nothing left from the first load can make the comparison pass.
  model.reset();
  TForm1State again;
  ASSERT_TRUE(load_into(doc, again, out, &error)) << error;
  EXPECT_EQ(describe(model, out), before);
  expect_peers_accept(out, {"Lead", "Pad", "Kit", "Lead2"});
}

TEST(Sf2RoundTrip, PeerBankReadsBackEqual) {
  const std::string bank = "/usr/share/sounds/sf2/TimGM6mb.sf2";
  // A machine without this bank fails the test instead of skipping it.
  ASSERT_TRUE(vrlp::test::file_installed(bank));
  HostFixture host;
  vrlp::BankDocument doc;
  SF2& model = doc.bank();
  TempDir dir;
  TForm1State form;
  std::string error;
  ASSERT_TRUE(load_into(doc, form, bank, &error)) << error;
  const std::vector<std::string> before = describe(model, bank);
  mark_all(model);
  std::string out = dir.file("tim.sf2");
  ASSERT_TRUE(write_soundfont(model, form, 0, out, 0, 0, &error)) << error;

  model.reset();
  TForm1State again;
  ASSERT_TRUE(load_into(doc, again, out, &error)) << error;
  const std::vector<std::string> after = describe(model, out);
  // Equal sizes are required first because the loop below indexes both lists. Comparing line by
  // line names the line that differs instead of printing the whole bank.
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(after[i], before[i]) << "line " << i;
  expect_peers_accept(out, {"Piano 1"});
}

// The loops sf2dump reports for the instrument regions of file, relative to
// each sample's first frame, in file order: "Loop Start: a, Loop End: b".
std::vector<std::pair<int, int>> dumped_region_loops(const std::string& file) {
  const std::string dump = run_command("sf2dump '" + file + "' 2>&1");
  std::vector<std::pair<int, int>> loops;
  const std::string key = "Loop Start: ";
  const size_t instruments = dump.find("Instruments (");
  const size_t presets = dump.find("Presets (");
  // Only text between the two headings counts, as loops may be reported in other sections too.
  // Without an instruments heading the search starts at npos and the result is empty; without a
  // presets heading it runs to the end.
  for (size_t at = dump.find(key, instruments); at != std::string::npos && at < presets; at = dump.find(key, at + 1)) {
    const int a = std::stoi(dump.substr(at + key.size()));
    const size_t e = dump.find("Loop End: ", at);
    // stoi stops at the first character that is not a digit, and 10 is the length of "Loop End: ".
    loops.push_back({a, std::stoi(dump.substr(e + 10))});
  }
  return loops;
}

TEST(Sf2RoundTrip, LoopsEndingAtTheSamplesLastFrameAreKept) {
  // "Tail" has 100 frames and loops 40..100: its loop ends with the sample
  // (the loop end is the first frame after the loop, here the sample's end).
  // The first zone plays that loop; the second ends its loop 10 frames
  // earlier; the third plays "Short" (loop 20..90 of 100) with its loop end
  // moved 10 frames on, to the last frame.
  ASSERT_TRUE(tool_installed("sf2dump"));
  SfBank b;
  std::vector<int16_t> tail(100), short_(100);
  for (size_t i = 0; i < tail.size(); ++i) tail[i] = int16_t(int(i) * 211 % 16000 - 8000);
  for (size_t i = 0; i < short_.size(); ++i) short_[i] = int16_t(int(i) * 97 % 12000 - 6000);
  b.samples = {{"Tail", tail, 44100, 60, 0, 40, 100, 0, 1}, {"Short", short_, 44100, 60, 0, 20, 90, 0, 1}};
  b.instruments = {{"Loops",
                    {{{GEN_KEY_RANGE, range(0, 40)}, {GEN_SAMPLE_MODES, 1}, {GEN_SAMPLE_ID, 0}},
                     {{GEN_KEY_RANGE, range(41, 80)}, {GEN_SAMPLE_MODES, 1}, {GEN_LOOP_END_OFFSET, uint16_t(-10)},
                      {GEN_SAMPLE_ID, 0}},
                     {{GEN_KEY_RANGE, range(81, 127)}, {GEN_SAMPLE_MODES, 1}, {GEN_LOOP_END_OFFSET, 10},
                      {GEN_SAMPLE_ID, 1}}}, {}}};
  b.presets = {{"Loops", 0, 0, {{{GEN_INSTRUMENT, 0}}}, {}}};
  TempDir dir;
  const std::string src = dir.file("loops.sf2");
  ASSERT_TRUE(write_file(src, b.build()));
  const std::vector<std::pair<int, int>> expected = {{40, 100}, {40, 90}, {20, 100}};
  // Checks the fixture on its own first, so a later mismatch points to the reader or the writer
  // and not to the test bank.
  ASSERT_EQ(dumped_region_loops(src), expected) << "the fixture as sf2dump reads it";

  HostFixture host;
  vrlp::BankDocument doc;
  SF2& model = doc.bank();
  TForm1State form;
  std::string error;
  ASSERT_TRUE(load_into(doc, form, src, &error)) << error;
  ASSERT_EQ(model.zone_count, 3u);
  // The model's zones already include the loop offsets: zone 1 holds 100 - 10 = 90 and zone 2
  // holds 90 + 10 = 100. An end of 100 in a sample of 100 frames is valid and must not be pulled
  // back to 99.
  for (uint32_t z = 0; z < 3; ++z) {
    EXPECT_EQ(model.zones[z].loop_start, expected[z].first) << z;
    EXPECT_EQ(model.zones[z].loop_end, expected[z].second) << z;
  }

  mark_all(model);
  std::string out = dir.file("out.sf2");
  ASSERT_TRUE(write_soundfont(model, form, 0, out, 0, 0, &error, nullptr)) << error;
  // An independent reader is needed here: if our reader and writer were both off by one in
  // opposite directions, the round trip below would still agree.
  EXPECT_EQ(dumped_region_loops(out), expected);
  model.reset();
  TForm1State again;
  ASSERT_TRUE(load_into(doc, again, out, &error)) << error;
  ASSERT_EQ(model.zone_count, 3u);
  for (uint32_t z = 0; z < 3; ++z) EXPECT_EQ(model.zones[z].loop_end, expected[z].second) << z;
}

}  // namespace
