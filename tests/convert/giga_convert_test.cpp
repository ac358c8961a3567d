// The GM SoundFont converted to GigaStudio 3 banks through the conversion
// driver: banks of 128 presets, each continued past the size the save
// dialog took, read back by our reader and opened by gigdump, both of which
// find the kits at bank 128, apart from the melodic programs. GigaStudio
// banks converted in one program session keep their own sample groups.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "app/convert/writer_registry.h"
#include "app/form_state.h"
#include "formats/dls_giga/giga.h"
#include "formats/open_bank.h"
#include "platform/random_id.h"
#include "tests/convert/convert_fixture.h"
#include "tests/formats/giga_fixture.h"
#include "tests/formats/giga_peer.h"
#include "tests/support/audio_test_support.h"

namespace vrlp::test {
namespace {


TEST(GigaConvert, TimGM6mbBecomesBanksOf128PresetsSplitAtTheDialogsSize) {
  ASSERT_TRUE(std::filesystem::exists(kTimGM6mb)) << "timgm6mb-soundfont is needed";
  ASSERT_TRUE(have_tool("gigdump")) << "gigdump (gigtools) is needed";
  HostFixture host;
  SF2& sf2 = host.bank();
  TempDir tmp;

  TForm1State form;
  form.FPathList = {{false, kTimGM6mb}};
  form.all_formats = 1;
  ASSERT_TRUE(open_bank(host.document, form, 0));
  std::multiset<std::string> names;
  // Name, bank and program of each preset, a kit at bank 128 as SoundFonts keep them.
  using Numbers = std::tuple<std::string, int, int>;
  std::multiset<Numbers> numbers;
  int kits = 0;
  for (uint32_t p = 1; p <= sf2.preset_count; ++p) {
    const PRESETDATA& P = sf2.presets[p];
    names.insert(get_text(P.name));
    numbers.insert({get_text(P.name), P.drum ? 128 : int(P.bank), int(P.program)});
    kits += P.drum;
  }
  ASSERT_GT(names.size(), 128u);
  ASSERT_EQ(kits, 8);

  form.FDestFormat = "gig3Bank";
  form.FGigaMaxFileSize = 2;  // what the save dialog's "Maximum file size (MB):" holds
  form.FBankIndex = 0;
  form.FLastDir = tmp.path() + "/";
  FakeBankList banks{{"TimGM6mb.sf2"}};
  banks.set_current(0);
  FakeDialog dialog;
  dialog.folder = tmp.path() + "/";
  FakeClock clock;
  convert::ConvertEnv env{form, sf2, convert::program_writers(), convert::model_ops(), &banks, &dialog, &clock,
                          nullptr, {}, nullptr, {}};
  const convert::RunResult run = convert::convert_selected_banks(env);
  ASSERT_TRUE(run.ran);
  EXPECT_EQ(run.banks_failed, 0);

  std::multiset<std::string> read;
  // The kits stand apart from the melodic programs for gigdump and for us.
  std::multiset<Numbers> dumped, read_numbers;
  for (const char* file : {"TimGM6mb BANK1.gig", "TimGM6mb BANK2.gig"}) {
    SCOPED_TRACE(file);
    const std::string path = tmp.file(file);
    ASSERT_TRUE(std::filesystem::exists(path));
    int status = 0;
    const std::string dump = run_tool("gigdump '" + path + "'", &status);
    EXPECT_EQ(status, 0) << dump.substr(0, 2000);
    for (const gigdump::Instrument& i : gigdump::parse(dump).instruments) dumped.insert({i.name, i.bank, i.program});
    form.FPathList = {{false, path}};
    form.all_formats = 1;
    std::string error;
    ASSERT_TRUE(open_bank(host.document, form, 0, &error)) << error;
    EXPECT_EQ(sf2.source_format, SOURCE_GIG);
    EXPECT_LE(sf2.preset_count, 128u);
    for (uint32_t p = 1; p <= sf2.preset_count; ++p) {
      read.insert(get_text(sf2.presets[p].name));
      const PRESETDATA& P = sf2.presets[p];
      read_numbers.insert({get_text(P.name), P.drum ? 128 : int(P.bank), int(P.program)});
      EXPECT_GT(reflist::layer_count(sf2.presets[p].layer_list), 0) << sf2.presets[p].name;
    }
  }
  EXPECT_EQ(read, names);
  EXPECT_EQ(dumped, numbers);
  EXPECT_EQ(read_numbers, numbers);
  // The first bank's waves went on in continuation files of at most 2 MB.
  EXPECT_TRUE(std::filesystem::exists(tmp.file("TimGM6mb BANK1.gx02")));
  for (const auto& e : std::filesystem::directory_iterator(tmp.path())) {
    if (e.path().extension().string().rfind(".gx", 0) != 0) continue;
    EXPECT_LE(std::filesystem::file_size(e.path()), 2u * 1048576) << e.path();
  }
}

// The groups gigdump lists in the .gig file written into folder.
std::vector<std::string> groups_written(const std::string& folder) {
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (e.path().extension() == ".gig") files.push_back(e.path().string());
  if (files.size() != 1) {
    ADD_FAILURE() << folder << " holds " << files.size() << " .gig files";
    return {};
  }
  int status = 0;
  const std::string dump = run_tool("gigdump '" + files[0] + "'", &status);
  EXPECT_EQ(status, 0) << dump.substr(0, 2000);
  return gigdump::parse(dump).groups;
}

TEST(GigaConvert, EachBankKeepsItsOwnSampleGroups) {
  ASSERT_TRUE(have_tool("gigdump")) << "gigdump (gigtools) is needed";
  HostFixture host;
  SF2& sf2 = host.bank();
  TempDir tmp;
  // Bank A: two groups, a wave in each; bank B: one group of its own.
  gig::File a = gig::simple(false);
  a.groups = {"Strings", "Brass"};
  gig::Wave horn = a.waves[0];
  horn.name = "Horn";
  horn.group = 1;
  a.waves.push_back(horn);
  gig::File b = gig::simple(false);
  b.groups = {"Drums"};
  const std::vector<std::string> paths{tmp.file("A.gig"), tmp.file("B.gig")};
  for (size_t i = 0; i < 2; ++i) {
    const std::vector<uint8_t> bytes = gig::file(i == 0 ? a : b);
    std::ofstream(paths[i], std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }

  // A is the loaded bank, as the window opened it.
  TForm1State form;
  form.FPathList = {{false, paths[0]}, {false, paths[1]}};
  form.all_formats = 1;
  ASSERT_TRUE(open_bank(host.document, form, 0));
  form.FBankIndex = 0;
  form.FBankPath = paths[0];
  form.FDestFormat = "gigBank";
  FakeBankList banks{{"A.gig", "B.gig"}};
  FakeDialog dialog;
  FakeClock clock;
  auto convert = [&](const std::vector<int>& selected, const std::string& out) {
    std::filesystem::create_directories(out);
    form.FLastDir = out + "/";
    dialog.folder = out + "/";
    banks.sel = {false, false};
    for (int i : selected) banks.sel[size_t(i)] = true;
    banks.cur = selected.front();
    convert::ConvertEnv env{form, sf2, convert::program_writers(), convert::model_ops(), &banks, &dialog, &clock,
                            nullptr, {}, nullptr, {}};
    env.extras = host.document.extras();  // the loaded bank's, as the window hands them over
    const convert::RunResult run = convert::convert_selected_banks(env);
    EXPECT_TRUE(run.ran);
    EXPECT_EQ(run.banks_failed, 0);
  };

  // B is converted alone (read after A), then the loaded A.
  convert({1}, tmp.file("b"));
  convert({0}, tmp.file("a"));
  EXPECT_EQ(groups_written(tmp.file("b")), (std::vector<std::string>{"Drums"}));
  EXPECT_EQ(groups_written(tmp.file("a")), (std::vector<std::string>{"Strings", "Brass"}));
}

// A zone whose play range runs backwards (offset 20000, end 10000, a loop
// between) starts where the range ends, as the other writers play it, so
// that a held note reaches its loop; one whose start lies past its sample's
// 22,050 frames starts at the first. gigdump reads the start offset of
// every key's file; the status list names the sample once, as every other
// key does, before the file is written, and the writer's check of its own
// file finds nothing to repair.
TEST(GigaConvert, APlayRangeThatRunsBackwardsOrPastTheSampleIsHeldInside) {
  ASSERT_TRUE(tool_installed("gigdump"));
  TempDir src;
  std::vector<int16_t> tone(22050);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = int16_t((i % 100) * 300 - 15000);
  ASSERT_TRUE(write_file(src.file("m.wav"), riff_wave({{"fmt ", fmt_body(1, 1, 44100, 16)}, {"data", pcm16(tone)}})));
  const struct {
    const char* name;
    const char* region;
    int start;  // as gigdump reads it
  } cases[] = {
      // The range's last frame is 10000: it starts on the frame after it.
      {"Back.sfz",
       "<region> sample=m.wav pitch_keycenter=60 offset=20000 end=10000 loop_mode=loop_continuous loop_start=12000 "
       "loop_end=18000\n",
       10001},
      {"Past.sfz", "<region> sample=m.wav pitch_keycenter=60 offset=30000\n", 0},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(write_file(src.file(c.name), std::vector<uint8_t>(c.region, c.region + std::strlen(c.region))));
    for (const char* key : {"gigBank", "gig3Bank", "gigInstr", "gig3Instr"}) {
      SCOPED_TRACE(std::string(c.name) + " " + key);
      TempDir out;
      HostFixture host;
      const convert::RunResult r = convert::convert_bank_headless(host.bank(), src.file(c.name), key, out.path(),
                                                                  convert::program_writers(), convert::model_ops());
      ASSERT_TRUE(r.ran);
      EXPECT_EQ(r.files_failed, 0);
      std::vector<int> starts;
      for (const std::string& f : all_files_under(out.path())) {
        if (std::filesystem::path(f).extension() != ".gig") continue;
        int status = -1;
        const std::string dump = run_tool("gigdump '" + f + "'", &status);
        EXPECT_EQ(status, 0) << dump;
        for (const gigdump::Instrument& i : gigdump::parse(dump).instruments)
          for (const gigdump::Region& g : i.regions)
            for (const gigdump::DimRegion& d : g.regions)
              if (!d.sample.empty()) starts.push_back(d.integer("SampleStartOffset"));
      }
      EXPECT_EQ(starts, std::vector<int>{c.start});
      const std::vector<std::string>& said = host.progress.status;
      std::string all;
      for (const std::string& l : said) all += l + "\n";
      const auto named = [](const std::string& l) { return l.find("'m' starts past its end") != std::string::npos; };
      EXPECT_EQ(std::count_if(said.begin(), said.end(), named), 1) << all;
      const auto saved = std::find_if(said.begin(), said.end(),
                                      [](const std::string& l) { return l.rfind("Saved file", 0) == 0; });
      EXPECT_LT(std::find_if(said.begin(), said.end(), named), saved) << all;
      EXPECT_EQ(all.find("ERRORS"), std::string::npos) << all;
    }
  }
}

// More layers on one key range than a layer dimension holds (128; a
// version 2 region holds 32 dimension regions): the region splits its layer
// dimension into as many zones as it holds, gigdump finds each layer's split
// where it belongs, and the status list tells how many zones were left out.
TEST(GigaConvert, LayersPastWhatARegionHoldsAreLeftOutAndTold) {
  ASSERT_TRUE(tool_installed("gigdump"));
  TempDir src;
  ASSERT_TRUE(write_file(src.file("s.wav"), riff_wave({{"fmt ", fmt_body(1, 1, 44100, 16)},
                                                       {"data", pcm16(std::vector<int16_t>(200, 1000))}})));
  std::string text;
  for (int i = 0; i < 130; ++i) text += "<region> sample=s.wav\n";
  ASSERT_TRUE(write_file(src.file("Stack.sfz"), std::vector<uint8_t>(text.begin(), text.end())));
  const struct {
    const char* key;
    int layers;
  } rows[] = {{"gig3Bank", 128}, {"gigBank", 32}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.key);
    TempDir out;
    HostFixture host;
    const convert::RunResult r = convert::convert_bank_headless(host.bank(), src.file("Stack.sfz"), row.key,
                                                                out.path(), convert::program_writers(),
                                                                convert::model_ops());
    ASSERT_TRUE(r.ran);
    EXPECT_EQ(r.files_failed, 0);
    std::vector<gigdump::Region> regions;
    for (const std::string& f : all_files_under(out.path())) {
      if (std::filesystem::path(f).extension() != ".gig") continue;
      int status = -1;
      const std::string dump = run_tool("gigdump '" + f + "'", &status);
      EXPECT_EQ(status, 0) << dump;
      for (const gigdump::Instrument& i : gigdump::parse(dump).instruments)
        regions.insert(regions.end(), i.regions.begin(), i.regions.end());
    }
    ASSERT_EQ(regions.size(), 1u);
    const gigdump::Region& g = regions[0];
    ASSERT_EQ(g.dims.size(), 1u);
    EXPECT_EQ(g.dims[0].type, "LAYER");
    EXPECT_EQ(g.dims[0].zones, row.layers);
    EXPECT_EQ(1 << g.dims[0].bits, row.layers);
    // Layer i of n plays the values i * 128 / n up to the next layer's (a
    // version 3 file holds each split's upper limit).
    int sounding = 0;
    for (size_t n = 0; n < g.regions.size(); ++n) {
      if (g.regions[n].sample.empty()) continue;
      ++sounding;
      if (row.layers == 128) {
        EXPECT_EQ(g.regions[n].limits[0], int(n)) << n;
      }
    }
    EXPECT_EQ(sounding, row.layers);
    const int left = 130 - row.layers;
    const std::string told = std::to_string(left) + (left == 1 ? " zone is" : " zones are") + " left out of \"";
    EXPECT_EQ(std::count_if(host.progress.status.begin(), host.progress.status.end(),
                            [&](const std::string& l) { return l.find(told) != std::string::npos; }),
              1)
        << told;
  }
}

}  // namespace
}  // namespace vrlp::test
