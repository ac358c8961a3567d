// The waveform view's sample edits reach a written SoundFont as the user
// made them: a trim or a marker dragged to the start leaves each zone
// playing exactly the frames kept; Undo writes the starts, ends and loops
// that were loaded; and every zone keeps its own loop and loop mode through
// loop edits, trims and their undo, while the zones that play the sample's
// loop follow its edits. polyphone (its SFZ export of our file) and sf2dump
// read the written files.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "app/form_state.h"
#include "formats/soundfont/writer.h"
#include "model/bank_document.h"
#include "model/bank_model.h"
#include "model/loops.h"
#include "model/sample_edit.h"
#include "tests/formats/own_bank.h"
#include "tests/support/audio_test_support.h"
#include "tests/support/fakes.h"
#include "tests/support/polyphone_sfz.h"
#include "tests/support/sf2_fixture.h"
#include "tests/support/sf2dump_samples.h"

namespace {
using namespace vrlp::test;

constexpr int kFrames = 10000;

// Frames that never repeat within a sample, different for each sample.
std::vector<int16_t> distinct_frames(int seed) {
  std::vector<int16_t> v(kFrames);
  for (int i = 0; i < kFrames; ++i) v[size_t(i)] = int16_t((i * 3 + seed * 7) % 30000 - 15000);
  return v;
}

uint16_t amount(int v) { return uint16_t(int16_t(v)); }

class Sf2EditsTest : public ::testing::Test {
 protected:
  HostFixture host;
  vrlp::BankDocument doc;
  SF2& bank = doc.bank();
  TForm1State form;
  TempDir dir;

  void load_bank(const std::string& path) {
    std::string error;
    ASSERT_TRUE(load_into(doc, form, path, &error)) << error;
  }
  void select(uint32_t sample) {
    char tok[16];
    std::snprintf(tok, sizeof tok, "%08x ", sample);
    form.FSelection = tok;
  }
  uint32_t sample_named(const std::string& name) {
    for (uint32_t i = 0; i < bank.sample_count; ++i)
      if (get_text(bank.samples[i].name) == name) return i;
    ADD_FAILURE() << "no sample " << name;
    return 0;
  }
  // Writes the bank as a SoundFont bank, as the conversion driver does.
  std::string write(const std::string& name) {
    mark_all(bank);
    std::string out = dir.file(name), error;
    EXPECT_TRUE(write_soundfont(bank, form, 0, out, 0, 0, &error)) << error;
    return out;
  }
  // polyphone's regions of the file by sample name (several for a sample, in
  // order); call it in ASSERT_NO_FATAL_FAILURE.
  void regions_of(const std::string& file, std::multimap<std::string, SfzOpcodes>& out) {
    out.clear();
    std::vector<SfzOpcodes> exported;
    ASSERT_NO_FATAL_FAILURE(polyphone_regions(file, dir.file(file.substr(file.rfind('/') + 1) + ".poly"), exported));
    for (const SfzOpcodes& r : exported) out.insert({opcode(r, "sample"), r});
  }
};

// The 16-bit frames of polyphone's exported sample (its "data" chunk).
std::vector<int16_t> exported_frames(const std::string& wav) {
  const std::vector<uint8_t> f = read_file(wav);
  for (size_t at = 12; at + 8 <= f.size();) {
    const uint32_t size = vrlp::io::get_u32le(&f[at + 4]);
    if (std::memcmp(&f[at], "data", 4) == 0)
      return words16(std::vector<uint8_t>(f.begin() + long(at + 8), f.begin() + long(std::min(f.size(), at + 8 + size))));
    at += 8 + size + (size & 1);
  }
  return {};
}

// Trim to Start and Trim to End of samples whose zone has its own start
// (500) and end (2,000 before the last frame), and a start marker dragged
// back to 0: the written zone plays exactly the frames kept, no more, no
// fewer; an untouched zone keeps its offsets.
TEST_F(Sf2EditsTest, TrimsAndMarkerDragsWriteTheFramesTheUserKept) {
  ASSERT_TRUE(tool_installed("sf2dump"));
  struct Case {
    const char* name;
    bool start_offset, end_offset;
    int kept_from, kept_to;  // the original frames the zone plays after the edit
  } cases[] = {
      {"TrimStart", true, true, 500, 8000},
      {"TrimEnd", false, true, 0, 8000},
      {"Drag", true, false, 0, kFrames},
      {"Kept", true, true, 500, 8000},
  };
  SfBank b;
  for (int k = 0; k < 4; ++k) {
    const Case& c = cases[k];
    b.samples.push_back({c.name, distinct_frames(k), 44100, 60, 0, 1000, 5000, 0, 1});
    SfGens zone = {{GEN_SAMPLE_MODES, 1}};
    if (c.start_offset) zone.push_back({GEN_START_OFFSET, 500});
    if (c.end_offset) zone.push_back({GEN_END_OFFSET, amount(-2000)});
    zone.push_back({GEN_SAMPLE_ID, uint16_t(k)});
    b.instruments.push_back({c.name, {zone}, {}});
    b.presets.push_back({c.name, uint16_t(k), 0, {{{GEN_INSTRUMENT, uint16_t(k)}}}, {}});
  }
  const std::string src = dir.file("trims.sf2");
  ASSERT_TRUE(write_file(src, b.build()));
  load_bank(src);

  // The markers as the sample panel shows them: the zone's start and end.
  const uint32_t trim_start_at = sample_named("TrimStart"), trim_end_at = sample_named("TrimEnd");
  bank.samples[trim_start_at].start_marker = 500;
  bank.samples[trim_start_at].end_marker = 8000;
  select(trim_start_at);
  trim_start(bank, form);
  bank.samples[trim_end_at].end_marker = 8000;
  select(trim_end_at);
  trim_end(bank, form);
  // The start marker dragged to the first frame: the zone's start goes with it.
  for (uint32_t z = 0; z < bank.zone_count; ++z)
    if (bank.zones[z].sample == sample_named("Drag")) bank.zones[z].start_override = 0;

  const std::string out = write("trims.out.sf2");
  std::map<std::string, DumpedSample> dumped;
  ASSERT_NO_FATAL_FAILURE(sf2dump_samples(out, dumped));
  std::multimap<std::string, SfzOpcodes> regions;
  ASSERT_NO_FATAL_FAILURE(regions_of(out, regions));
  const std::string samples = dir.file("trims.out.sf2.poly/back/samples/");
  for (int k = 0; k < 4; ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.name);
    ASSERT_EQ(regions.count(c.name), 1u);
    const SfzOpcodes& r = regions.find(c.name)->second;
    const std::vector<int16_t> written = exported_frames(samples + c.name + ".wav");
    ASSERT_EQ(long(written.size()), dumped.at(c.name).frames) << "polyphone's sample is the one sf2dump lists";
    const int first = std::stoi(opcode(r, "offset", "0"));
    const int last = std::stoi(opcode(r, "end", std::to_string(written.size() - 1)));
    ASSERT_LE(first, last);
    ASSERT_LT(last, int(written.size()));
    const std::vector<int16_t> played(written.begin() + first, written.begin() + last + 1);
    const std::vector<int16_t> all = distinct_frames(k);
    EXPECT_EQ(played, std::vector<int16_t>(all.begin() + c.kept_from, all.begin() + c.kept_to))
        << "offset=" << first << " end=" << last << " of " << written.size();
    // The loop stays on the same sound.
    EXPECT_EQ(written[size_t(std::stoi(opcode(r, "loop_start")))], all[1000]);
    EXPECT_EQ(opcode(r, "loop_mode"), "loop_continuous");
  }
}

// An SFZ region with its own start, end and loop played until release, one
// with the sample's loop, and one whose own end is the sample's last frame:
// Undo with no edit made writes the very file the bank without Undo writes,
// with the start, end, loops and modes the SFZ gives; so does Undo after a
// trim.
TEST_F(Sf2EditsTest, UndoWritesTheStartsEndsAndLoopsThatWereLoaded) {
  ASSERT_TRUE(write_file(dir.file("tone.wav"),
                         riff_wave({{"fmt ", fmt_body(1, 1, 44100, 16)}, {"data", pcm16(distinct_frames(0))}})));
  const std::string sfz =
      "<region> sample=tone.wav lokey=0 hikey=63 offset=500 end=7999 loop_mode=loop_sustain "
      "loop_start=1000 loop_end=4999\n"
      "<region> sample=tone.wav lokey=64 hikey=127 loop_mode=loop_continuous loop_start=1200 loop_end=4699\n"
      "<region> sample=tone.wav lokey=0 hikey=127 end=9999 loop_mode=no_loop\n";
  ASSERT_TRUE(write_file(dir.file("undo.sfz"), std::vector<uint8_t>(sfz.begin(), sfz.end())));
  auto written_after = [&](const char* name, auto edit) {
    // Each bank as the bank click loads it: no edit made before it is kept.
    form.forget_loop_edits();
    load_bank(dir.file("undo.sfz"));
    edit();
    return write(name);
  };
  const std::string loaded = written_after("loaded.sf2", [] {});
  const std::string undone = written_after("undone.sf2", [&] {
    select(0);
    undo_sample_edits(bank, form);
  });
  const std::string trimmed_undone = written_after("trimmed.sf2", [&] {
    select(0);
    bank.samples[0].start_marker = 500;
    trim_start(bank, form);
    undo_sample_edits(bank, form);
  });
  EXPECT_EQ(read_file(undone), read_file(loaded));
  EXPECT_EQ(read_file(trimmed_undone), read_file(loaded));
  std::multimap<std::string, SfzOpcodes> as_loaded;
  ASSERT_NO_FATAL_FAILURE(regions_of(loaded, as_loaded));
  ASSERT_EQ(as_loaded.size(), 3u);
  // The regions told apart by their loops.
  std::map<std::string, SfzOpcodes> by_mode;
  for (const auto& [sample, r] : as_loaded) by_mode[opcode(r, "loop_mode", "no_loop")] = r;
  ASSERT_EQ(by_mode.size(), 3u);
  const SfzOpcodes& own = by_mode["loop_sustain"];
  const SfzOpcodes& other = by_mode["loop_continuous"];
  const SfzOpcodes& to_the_end = by_mode["no_loop"];
  EXPECT_EQ(opcode(to_the_end, "offset", "0"), "0");
  EXPECT_EQ(opcode(to_the_end, "end", std::to_string(kFrames - 1)), std::to_string(kFrames - 1));
  EXPECT_EQ(opcode(own, "offset"), "500");
  EXPECT_EQ(opcode(own, "end"), "7999");
  EXPECT_EQ(opcode(own, "loop_mode"), "loop_sustain");
  EXPECT_EQ(opcode(own, "loop_start"), "1000");
  EXPECT_EQ(opcode(own, "loop_end"), "4999");
  EXPECT_EQ(opcode(other, "offset", "0"), "0");
  EXPECT_EQ(opcode(other, "loop_mode"), "loop_continuous");
  EXPECT_EQ(opcode(other, "loop_start"), "1200");
  EXPECT_EQ(opcode(other, "loop_end"), "4699");
}

// Each of four samples has a zone with a loop of its own (1000..5000,
// looping on) and one playing the sample's loop (1200..4700) until release.
// Undo to the original loop after a loop edit, Trim to Start (100 frames),
// a loop edit after the trim (the sample's loop to 1300..4800), and the
// undo of all of it: each zone keeps its loop and mode, the zone playing the
// sample's loop follows its edit, and the undo writes them as loaded.
TEST_F(Sf2EditsTest, ZonesKeepTheirOwnLoopsAndModesThroughLoopEditsTrimsAndUndo) {
  ASSERT_TRUE(tool_installed("sf2dump"));
  const char* names[4] = {"LoopUndo", "Trim", "TrimLoop", "AllUndone"};
  SfBank b;
  for (int k = 0; k < 4; ++k) {
    b.samples.push_back({names[k], distinct_frames(k), 44100, 60, 0, 1000, 5000, 0, 1});
    b.instruments.push_back(
        {names[k],
         {{{GEN_KEY_RANGE, range(0, 63)}, {GEN_SAMPLE_MODES, 1}, {GEN_SAMPLE_ID, uint16_t(k)}},
          {{GEN_KEY_RANGE, range(64, 127)}, {GEN_LOOP_START_OFFSET, 200}, {GEN_LOOP_END_OFFSET, amount(-300)},
           {GEN_SAMPLE_MODES, 3}, {GEN_SAMPLE_ID, uint16_t(k)}}},
         {}});
    b.presets.push_back({names[k], uint16_t(k), 0, {{{GEN_INSTRUMENT, uint16_t(k)}}}, {}});
  }
  const std::string src = dir.file("loops.sf2");
  ASSERT_TRUE(write_file(src, b.build()));
  load_bank(src);

  // A drag of the sample's loop, committed on the mouse button's release.
  auto loop_edit = [&](uint32_t s, int32_t start, int32_t end) {
    record_loop_edit(bank, form, uint16_t(s), start, end, 1);
    prune_loop_backup(form);
    apply_loop_edits_to_zones(bank, form);
  };
  auto trim = [&](uint32_t s) {
    select(s);
    bank.samples[s].start_marker = 100;
    trim_start(bank, form);
  };
  const uint32_t loop_undo = sample_named("LoopUndo"), trimmed = sample_named("Trim"),
                 trim_loop = sample_named("TrimLoop"), all_undone = sample_named("AllUndone");
  loop_edit(loop_undo, 1300, 4800);
  select(loop_undo);
  restore_loop_backup(bank, form);
  trim(trimmed);
  trim(trim_loop);
  loop_edit(trim_loop, 1200, 4700);  // 1300..4800 of the sample before the trim
  trim(all_undone);
  loop_edit(all_undone, 1200, 4700);
  select(all_undone);
  undo_sample_edits(bank, form);

  const std::string out = write("loops.out.sf2");
  struct Want {
    const char* name;
    int frames;
    int own_start, own_end, sample_start, sample_end;  // loops as sf2dump and polyphone give them
  } wants[] = {
      {"LoopUndo", kFrames, 1000, 5000, 1200, 4700},
      {"Trim", kFrames - 100, 900, 4900, 1100, 4600},
      {"TrimLoop", kFrames - 100, 900, 4900, 1200, 4700},
      {"AllUndone", kFrames, 1000, 5000, 1200, 4700},
  };
  std::map<std::string, DumpedSample> dumped;
  ASSERT_NO_FATAL_FAILURE(sf2dump_samples(out, dumped));
  std::multimap<std::string, SfzOpcodes> regions;
  ASSERT_NO_FATAL_FAILURE(regions_of(out, regions));
  for (const Want& w : wants) {
    SCOPED_TRACE(w.name);
    EXPECT_EQ(dumped.at(w.name).frames, w.frames);
    // The sample header carries the loop of the zone that plays the sample's.
    EXPECT_EQ(dumped.at(w.name).loop_start, w.sample_start);
    EXPECT_EQ(dumped.at(w.name).loop_end, w.sample_end);
    ASSERT_EQ(regions.count(w.name), 2u);
    auto r = regions.equal_range(w.name);
    const SfzOpcodes& own = r.first->second;
    const SfzOpcodes& follower = std::next(r.first)->second;
    EXPECT_EQ(opcode(own, "loop_mode"), "loop_continuous");
    EXPECT_EQ(opcode(own, "loop_start"), std::to_string(w.own_start));
    EXPECT_EQ(opcode(own, "loop_end"), std::to_string(w.own_end - 1));
    EXPECT_EQ(opcode(follower, "loop_mode"), "loop_sustain") << "looped until release, as loaded";
    EXPECT_EQ(opcode(follower, "loop_start"), std::to_string(w.sample_start));
    EXPECT_EQ(opcode(follower, "loop_end"), std::to_string(w.sample_end - 1));
  }
}

}  // namespace
