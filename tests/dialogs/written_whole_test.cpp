// What the editors leave in the model is written so that every reader opens
// the file: a loop start typed past the loop end (or a start past the end)
// is refused by the sample parameter editor, and the SoundFont writer puts
// any loop or play range the model holds backwards or past its sample in
// order inside the sample and says so; names in any alphabet are cut to
// their fields between characters, the rename check counting the bytes the
// SoundFont field holds; the HALION, DS-404, SampleTank, MPC and
// Wusikstation name fields and file names hold whole characters too.
// sf2dump and polyphone read the written SoundFonts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/convert/writer_registry.h"
#include "app/form_state.h"
#include "app/lists/lists.h"
#include "dialogs/sample_params.h"
#include "model/file_names.h"
#include "model/io/endian.h"
#include "model/loops.h"
#include "tests/convert/convert_fixture.h"
#include "tests/support/fakes.h"
#include "tests/support/polyphone_sfz.h"
#include "tests/support/sf2_fixture.h"
#include "tests/support/sf2dump_samples.h"

namespace vrlp::test {
namespace {

namespace sp = vrlp::dialogs::sampleparams;

constexpr int kWwFrames = 10122;  // TimGM6mb's FluteB7, looped 5842..9740

// A bank of one preset playing one looped sample on every key, in the file
// stem + ".sf2".
std::string ww_flute_bank(const TempDir& tmp, const std::string& stem = "Flute") {
  SfBank sf;
  SfSample s;
  s.name = "FluteB7";
  for (int i = 0; i < kWwFrames; ++i) s.frames.push_back(int16_t((i * 37) % 20000 - 10000));
  s.rate = 22500;
  s.root = 95;
  s.loop_start = 5842, s.loop_end = 9740;
  sf.samples.push_back(s);
  sf.instruments.push_back({"Flute", {{{43, range(0, 127)}, {54, 1}, {53, 0}}}, {}});
  sf.presets.push_back({"Flute", 0, 0, {{{41, 0}}}, {}});
  const std::string path = tmp.file(stem + ".sf2");
  EXPECT_TRUE(write_file(path, sf.build()));
  return path;
}

// Converts the loaded bank into folder out with the destination key.
void ww_convert_to(HostFixture& host, TForm1State& form, const std::string& path, const std::string& out,
                   const std::string& key) {
  std::filesystem::create_directories(out);
  form.FBankIndex = 0;
  form.FBankPath = path;
  form.FDestFormat = key;
  form.FLastDir = out + "/";
  FakeBankList banks{{std::filesystem::path(path).filename().string()}};
  banks.set_current(0);
  FakeDialog dialog;
  dialog.folder = out + "/";
  FakeClock clock;
  convert::ConvertEnv env{form, host.bank(), convert::program_writers(), convert::model_ops(), &banks, &dialog, &clock,
                          nullptr, {}, nullptr, {}};
  env.extras = host.document.extras();
  const convert::RunResult run = convert::convert_selected_banks(env);
  EXPECT_TRUE(run.ran);
  EXPECT_EQ(run.banks_failed, 0);
  EXPECT_EQ(run.files_failed, 0);
}

// Converts the loaded bank into folder out as "sf2Bank"; returns the file written.
std::string ww_convert(HostFixture& host, TForm1State& form, const std::string& path, const std::string& out) {
  ww_convert_to(host, form, path, out, "sf2Bank");
  const std::vector<std::string> files = files_in(out, ".sf2");
  EXPECT_EQ(files.size(), 1u) << out;
  return files.empty() ? std::string() : files[0];
}

// sf2dump reads the whole file (it stops at the first header it finds broken).
std::string ww_dump(const std::string& file) {
  int status = 0;
  const std::string text = run_tool("sf2dump '" + file + "'", &status);
  EXPECT_EQ(status, 0) << text.substr(0, 2000);
  EXPECT_EQ(text.find("Broken"), std::string::npos) << text.substr(0, 2000);
  return text;
}

// True when s is whole UTF-8: every character complete and in its
// shortest form, no surrogate, nothing past U+10FFFF.
bool ww_valid_utf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    const size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    uint32_t c = n == 1 ? b : b & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
      const auto t = static_cast<unsigned char>(s[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      c = c << 6 | (t & 0x3F);
    }
    const uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < least[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

// The longest start of name (whole UTF-8) that is whole characters and at
// most limit bytes.
std::string ww_whole_start(const std::string& name, size_t limit) {
  size_t end = 0;
  for (size_t i = 0; i < name.size();) {
    const auto b = static_cast<unsigned char>(name[i]);
    i += b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
    if (i > limit) break;
    end = i;
  }
  return name.substr(0, end);
}

// One name field of a written file: its bytes (up to its first zero), the
// most the field holds, and the name it was made from.
struct WwField {
  std::string where;
  std::string text;
  size_t limit;
  std::string source;
};

// The bytes at b[at, at + width) up to the first zero.
std::string ww_text(const std::vector<uint8_t>& b, size_t at, size_t width) {
  if (at >= b.size()) return "(outside the file)";
  const size_t end = std::min(b.size(), at + width);
  const auto* p = reinterpret_cast<const char*>(b.data() + at);
  return std::string(p, strnlen(p, end - at));
}

// The one file of folder with the extension.
std::vector<uint8_t> ww_only_file(const std::string& folder, const std::string& ext) {
  const std::vector<std::string> files = files_in(folder, ext);
  EXPECT_EQ(files.size(), 1u) << folder << " " << ext;
  return files.empty() ? std::vector<uint8_t>() : read_file(files[0]);
}

bool ww_told(const HostFixture& host, const std::string& part) {
  for (const std::string& l : host.progress.status)
    if (l.find(part) != std::string::npos) return true;
  return false;
}

// FluteB7's loop start typed as 9800 in the editor (the loop end is 9740):
// refused with a word, the loop stays and the file opens.
TEST(WrittenWhole, LoopStartTypedPastTheLoopEndIsRefused) {
  ASSERT_TRUE(tool_installed("sf2dump"));
  TempDir tmp;
  const std::string path = ww_flute_bank(tmp);
  HostFixture host;
  TForm1State form;
  ASSERT_TRUE(load(host.document, form, path));
  SF2& bank = host.bank();
  ASSERT_EQ(bank.samples[0].loop_start, 5842);

  // The fields as the editor fills them, then one field typed.
  const SAMPLEDATA& s = bank.samples[0];
  sp::Fields f;
  f.filled.emplace();
  const std::string shown[6] = {"0", std::to_string(kWwFrames), "5842", "9740", "95", "0"};
  for (int i = 0; i < 6; ++i) f.edit[i] = f.filled->edit[i] = shown[i];
  f.looped[0] = f.filled->looped[0] = true;
  f.filled->values[0] = sp::backup_of(s);
  sp::Context ctx;
  ctx.left_frames = kWwFrames;
  // Loop Start typed as 9800; Sample Start 6000 with Sample End 5000.
  const struct {
    int field[2];
    const char* text[2];
    uint8_t refused;
  } typed[] = {{{2, 2}, {"9800", "9800"}, sp::REFUSED_LOOP},
               {{2, 2}, {"9741", "9741"}, sp::REFUSED_LOOP},  // one frame past the loop end
               {{0, 1}, {"6000", "5000"}, sp::REFUSED_MARKERS},
               {{0, 0}, {"10122", "10122"}, sp::REFUSED_MARKERS},    // the sample's length
               {{0, 0}, {"180000", "180000"}, sp::REFUSED_MARKERS}};  // past it
  for (const auto& t : typed) {
    SCOPED_TRACE(t.text[0]);
    sp::Fields g = f;
    for (int k = 0; k < 2; ++k) g.edit[t.field[k]] = t.text[k];
    EXPECT_EQ(sp::apply_fields(bank, form.FLoopEdits, form.FLoopBackup, 0, g, ctx), t.refused);
    EXPECT_FALSE(sp::refused_text(t.refused, 0).empty());
    EXPECT_EQ(s.loop_start, 5842);
    EXPECT_EQ(s.loop_end, 9740);
    EXPECT_EQ(s.start_marker, 0);
    EXPECT_EQ(s.end_marker, 0);
  }
  // Typed in order, both are taken.
  f.edit[0] = "100", f.edit[2] = "9700";
  EXPECT_EQ(sp::apply_fields(bank, form.FLoopEdits, form.FLoopBackup, 0, f, ctx), sp::REFUSED_NONE);
  EXPECT_EQ(s.loop_start, 9700);
  EXPECT_EQ(s.start_marker, 100);
  apply_loop_edits_to_zones(bank, form);

  const std::string file = ww_convert(host, form, path, tmp.file("out"));
  ww_dump(file);
  std::map<std::string, DumpedSample> dumped;
  ASSERT_NO_FATAL_FAILURE(sf2dump_samples(file, dumped));
  ASSERT_EQ(dumped.count("FluteB7"), 1u);
  EXPECT_EQ(dumped.at("FluteB7").loop_start, 9700);
  EXPECT_EQ(dumped.at("FluteB7").loop_end, 9740);
}

// Whatever the model holds, the SoundFont's loops and play ranges run
// forwards inside the sample, and the status list tells what was held.
TEST(WrittenWhole, BackwardsLoopsAndRangesInTheModelAreWrittenInOrder) {
  ASSERT_TRUE(tool_installed("sf2dump"));
  ASSERT_TRUE(tool_installed("polyphone"));
  TempDir tmp;
  const std::string path = ww_flute_bank(tmp);
  const struct {
    const char* what;
    int32_t loop_start, loop_end;           // the model's
    int32_t start_override, end_override;   // the zone's play range (-1: none)
    long written_start, written_end;        // the loop sf2dump lists
    const char* told;
  } cases[] = {
      {"loop backwards", 9800, 9740, -1, -1, 9740, 9800, "The loop of sample 'FluteB7' runs backwards"},
      {"loop past the end", 5842, 20000, -1, -1, 5842, kWwFrames, "The loop of sample 'FluteB7' runs backwards"},
      {"start past the end", 5842, 9740, 9000, 5000, 5842, 9740, "A zone of sample 'FluteB7' starts past its end"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HostFixture host;
    TForm1State form;
    ASSERT_TRUE(load(host.document, form, path));
    SF2& bank = host.bank();
    bank.samples[0].loop_start = c.loop_start;
    bank.samples[0].loop_end = c.loop_end;
    for (uint32_t z = 0; z < bank.zone_count; ++z) {
      ZONEDATA& zone = bank.zones[z];
      if (zone.global) continue;
      zone.loop_start = c.loop_start, zone.loop_end = c.loop_end;
      if (c.start_override >= 0) {
        zone.start_override_set = zone.end_override_set = 1;
        zone.start_override = c.start_override, zone.end_override = c.end_override;
      }
    }
    const std::string file = ww_convert(host, form, path, tmp.file(c.what));
    ww_dump(file);
    std::map<std::string, DumpedSample> dumped;
    ASSERT_NO_FATAL_FAILURE(sf2dump_samples(file, dumped));
    ASSERT_EQ(dumped.count("FluteB7"), 1u);
    EXPECT_EQ(dumped.at("FluteB7").frames, kWwFrames);
    EXPECT_EQ(dumped.at("FluteB7").loop_start, c.written_start);
    EXPECT_EQ(dumped.at("FluteB7").loop_end, c.written_end);
    EXPECT_TRUE(ww_told(host, c.told));

    // The play range, as polyphone plays it (sf2dump does not list it).
    if (c.start_override >= 0) {
      std::vector<SfzOpcodes> regions;
      ASSERT_NO_FATAL_FAILURE(polyphone_regions(file, tmp.file(std::string(c.what) + ".poly"), regions));
      ASSERT_EQ(regions.size(), 1u);
      EXPECT_EQ(opcode(regions[0], "offset"), "5000");
      EXPECT_EQ(opcode(regions[0], "end"), "8999");
    }
  }
}

// "ŁódźŁódźŁódźŁódźŁódź" is 20 characters but 35 bytes: renamed for a
// SoundFont destination it is cut, with the warning, to the 19 bytes of
// "ŁódźŁódźŁód"; a preset and an instrument of that name are cut the same
// way by the writer. sf2dump and polyphone read whole characters only.
TEST(WrittenWhole, NamesInAnyAlphabetAreCutBetweenCharacters) {
  ASSERT_TRUE(tool_installed("sf2dump"));
  ASSERT_TRUE(tool_installed("polyphone"));
  TempDir tmp;
  const std::string path = ww_flute_bank(tmp);
  HostFixture host;
  TForm1State form;
  ASSERT_TRUE(load(host.document, form, path));
  SF2& bank = host.bank();
  const std::string lodz = "ŁódźŁódźŁódźŁódźŁódź", cut = "ŁódźŁódźŁód";
  ASSERT_EQ(cut.size(), 19u);

  lists::PresetLists pl{host.document, form};
  pl.FillSampleList();
  form.FCurSample = 0;
  form.FDestFormat = "sf2Bank";
  std::string typed = lodz;
  pl.TreeListEdited(pl.sample_list().children(lists::ListTree::NONE)[0], typed);
  EXPECT_EQ(typed, cut);
  EXPECT_EQ(get_text(bank.samples[0].name), cut);
  ASSERT_EQ(host.message_box.shown.size(), 1u);
  // The message counts the characters kept, not the bytes: 11 of the 20.
  EXPECT_EQ(host.message_box.shown[0].text,
            "Name is too long for SF2 format: the field holds 20 bytes, the first 11 characters of this name (a "
            "letter outside ASCII takes 2 bytes or more).");

  // A name the model holds whole is cut by the writer.
  set_text(bank.samples[0].name, lodz);
  set_text(bank.samples[0].output_name, lodz);
  set_text(bank.presets[1].name, lodz);
  for (uint32_t l = 0; l < bank.layer_count; ++l) set_text(bank.layers[l].name, lodz);
  const std::string file = ww_convert(host, form, path, tmp.file("out"));
  const std::string dump = ww_dump(file);
  EXPECT_EQ(name_to_utf8(dump), dump) << "a name cut inside a character";
  std::map<std::string, DumpedSample> dumped;
  ASSERT_NO_FATAL_FAILURE(sf2dump_samples(file, dumped));
  EXPECT_EQ(dumped.count(cut), 1u) << dump.substr(0, 1500);
  size_t named = 0;
  for (size_t at = dump.find(cut); at != std::string::npos; at = dump.find(cut, at + 1)) ++named;
  EXPECT_GE(named, 3u) << "preset, instrument and sample";

  // polyphone reads a SoundFont name's bytes as Latin-1: it finds exactly
  // the 19 bytes of the cut name, each a character.
  std::string latin1;
  for (unsigned char b : cut) {
    if (b < 0x80) {
      latin1 += char(b);
    } else {
      latin1 += char(0xC0 | (b >> 6));
      latin1 += char(0x80 | (b & 0x3F));
    }
  }
  std::vector<SfzOpcodes> regions;
  ASSERT_NO_FATAL_FAILURE(polyphone_regions(file, tmp.file("poly"), regions));
  ASSERT_EQ(regions.size(), 1u);
  EXPECT_EQ(opcode(regions[0], "sample"), latin1);

  // The other writers' name fields, read where their layouts put them: each
  // holds the longest start of its name that is whole characters and fits
  // the field; the file names are whole characters too. Each name is longer
  // than its fields, and a cut at a field's size would fall inside one of
  // its characters.
  auto repeat = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  const std::string polish70 = repeat("Łódź", 10), polish42 = repeat("Łódź", 6), polish266 = repeat("Łódź", 38);
  const std::string cyrillic = "a" + repeat("Москва", 12), japanese = "音色名前テスト";
  using Fields = std::function<std::vector<WwField>(const std::string& out)>;
  const struct {
    const char* key;
    std::string stem;  // the bank file's name: the name of a file written after the bank
    std::string name;  // the preset's, its instrument's and its sample's
    Fields fields;
  } writers[] = {
      {"halion", polish70, "Flute",
       [&](const std::string& out) {
         const std::vector<uint8_t> b = ww_only_file(out, ".fxp");
         EXPECT_EQ(ww_text(b, 60, 4), "HaPa");
         return std::vector<WwField>{{"program", ww_text(b, 28, 28), 27, polish70},
                                     {"part", ww_text(b, 60 + 368, 2048 - 368), 57, polish70}};
       }},
      {"ds404", "Patch", polish266,
       [&](const std::string& out) {
         const std::vector<uint8_t> b = ww_only_file(out, ".404");
         std::vector<WwField> f{{"patch", ww_text(b, 12, 256), 255, polish266}};
         const size_t header = b.size() >= 12 ? 276 + 4 * size_t(io::get_u32le(&b[8])) : b.size();
         if (header + 16 > b.size()) return f;
         size_t at = header + 16 + 20 * size_t(io::get_u32le(&b[header + 8]));
         for (uint32_t s = 0, n = io::get_u32le(&b[header + 12]); s < n && at + 353 <= b.size(); ++s) {
           f.push_back({"sample " + std::to_string(s), ww_text(b, at, 256), 255, polish266});
           at += 353 + 2 * size_t(io::get_u32le(&b[at + 260]));
         }
         EXPECT_EQ(f.size(), 2u);
         return f;
       }},
      {"stank", "Tank", cyrillic,
       [&](const std::string& out) {
         return std::vector<WwField>{{"instrument", ww_text(ww_only_file(out, ".sti"), 8, 128), 120, cyrillic}};
       }},
      {"mpcsample", "Samples", japanese,
       [&](const std::string& out) {
         std::string name = ww_text(ww_only_file(out, ".snd"), 2, 16);
         while (!name.empty() && name.back() == ' ') name.pop_back();
         return std::vector<WwField>{{"sample", name, 16, japanese}};
       }},
      {"wusikbank", polish42, polish42,
       [&](const std::string& out) {
         const std::vector<uint8_t> b = ww_only_file(out, ".bnk");
         return std::vector<WwField>{{"program", ww_text(b, 38400, 24), 24, polish42},
                                     {"sound", ww_text(b, 38400 + 3224, 25), 24, polish42}};
       }},
  };
  for (const auto& w : writers) {
    SCOPED_TRACE(w.key);
    TempDir dir;
    const std::string source = ww_flute_bank(dir, w.stem);
    HostFixture h;
    TForm1State f;
    ASSERT_TRUE(load(h.document, f, source));
    SF2& m = h.bank();
    ASSERT_EQ(m.sample_count, 1u);
    set_text(m.samples[0].name, w.name);
    set_text(m.samples[0].output_name, w.name);
    set_text(m.presets[1].name, w.name);
    for (uint32_t l = 0; l < m.layer_count; ++l) set_text(m.layers[l].name, w.name);
    ASSERT_EQ(get_text(m.samples[0].name), w.name);
    const std::string out = dir.file("out");
    ww_convert_to(h, f, source, out, w.key);
    for (const std::string& written : all_files_under(out)) {
      const std::string name = std::filesystem::path(written).filename().string();
      EXPECT_TRUE(ww_valid_utf8(name)) << "a file name cut inside a character: " << written;
    }
    for (const WwField& field : w.fields(out)) {
      SCOPED_TRACE(field.where);
      ASSERT_GT(field.source.size(), field.limit);
      ASSERT_NE(ww_whole_start(field.source, field.limit).size(), field.limit) << "a cut there is between characters";
      EXPECT_TRUE(ww_valid_utf8(field.text)) << "a name cut inside a character: " << field.text;
      EXPECT_LE(field.text.size(), field.limit);
      EXPECT_EQ(field.text, ww_whole_start(field.source, field.limit));
    }
  }
}

}  // namespace
}  // namespace vrlp::test
