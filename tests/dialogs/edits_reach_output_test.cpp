// What the editors change is what the writers write: a root key typed into
// the sample parameter editor, a release typed into the quick editor and a
// Mod Wheel split ticked in the dimension viewer, each converted through the
// conversion driver and read back by sf2dump and gigdump; on a sampled bank
// of stereo takes, each edit alone and the three together.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/convert/writer_registry.h"
#include "app/form_state.h"
#include "app/lists/lists.h"
#include "dialogs/dimensions.h"
#include "dialogs/quick_edit.h"
#include "dialogs/sample_params.h"
#include "model/effective.h"
#include "tests/convert/convert_fixture.h"
#include "tests/formats/giga_fixture.h"
#include "tests/formats/giga_peer.h"
#include "tests/support/audio_test_support.h"
#include "tests/support/sf2_fixture.h"
#include "tests/support/pattern.h"

namespace vrlp::test {
namespace {

namespace sp = vrlp::dialogs::sampleparams;
namespace qe = vrlp::dialogs::qedit;
namespace dm = vrlp::dialogs::dims;

// Converts the loaded bank (entry 0 of the bank list, at path) into folder out.
void convert_loaded(HostFixture& host, TForm1State& form, const std::string& path, const std::string& key,
                    const std::string& out) {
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
  ASSERT_TRUE(run.ran);
  EXPECT_EQ(run.banks_failed, 0);
}

std::string only_file(const std::string& folder, const std::string& ext) {
  const std::vector<std::string> files = files_in(folder, ext);
  EXPECT_EQ(files.size(), 1u) << folder;
  return files.empty() ? std::string() : files[0];
}

gigdump::Dump gig_dump(const std::string& path) {
  int status = 0;
  const std::string text = run_tool("gigdump '" + path + "'", &status);
  EXPECT_EQ(status, 0) << text.substr(0, 2000);
  return gigdump::parse(text);
}

// The root key every region of an sf2dump plays its sample at: the
// overriding root key when the region names one, else the sample's pitch.
std::vector<int> sf2dump_roots(const std::string& path) {
  int status = 0;
  const std::string text = run_tool("sf2dump '" + path + "'", &status);
  EXPECT_EQ(status, 0) << text.substr(0, 2000);
  std::map<std::string, int> pitch;
  const Pattern sample(R"(^\s(\S.*) \(Depth: \d+, SampleRate: \d+, Pitch: (\d+))");
  const Pattern region(R"(^\s*Sample: (.*?), Fine Tune: -?\d+(, Overriding Root Key: (\d+))?)");
  std::vector<int> roots;
  std::istringstream in(text);
  bool instruments = false;
  for (std::string line; std::getline(in, line);) {
    Match m;
    if (line.rfind("Instruments", 0) == 0) instruments = true;
    if (line.rfind("Presets", 0) == 0) instruments = false;
    if (!instruments && sample.search(line, &m)) pitch[m[1]] = std::stoi(m[2]);
    if (instruments && region.search(line, &m))
      roots.push_back(m.matched(3) ? std::stoi(m[3]) : (pitch.count(m[1]) ? pitch[m[1]] : -1));
  }
  return roots;
}

TEST(EditsReachOutput, RootKeyFromTheSampleEditorReachesSoundFontAndGigaStudio) {
  ASSERT_TRUE(have_tool("sf2dump")) << "sf2dump (gigtools) is needed";
  ASSERT_TRUE(have_tool("gigdump")) << "gigdump (gigtools) is needed";
  TempDir tmp;
  // "Bird" at root 41; the instrument's zone names no root of its own.
  SfBank sf;
  sf.samples.push_back({"Bird", saw_tone(4000, 40), 44100, 41});
  sf.instruments.push_back({"Bird", {{{43, range(0, 127)}, {53, 0}}}, {}});
  sf.presets.push_back({"Bird", 0, 0, {{{41, 0}}}, {}});
  const std::string path = tmp.file("Bird.sf2");
  const std::vector<uint8_t> bytes = sf.build();
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

  HostFixture host;
  TForm1State form;
  ASSERT_TRUE(load(host.document, form, path));
  SF2& bank = host.bank();
  ASSERT_EQ(bank.sample_count, 1u);
  ASSERT_EQ(bank.samples[0].root_key, 41);

  // The editor: the root field typed as 60, then OK.
  const sp::SampleBackup before = sp::backup_of(bank.samples[0]);
  sp::Fields f;
  f.edit[0] = "0", f.edit[1] = std::to_string(bank.samples[0].end_marker), f.edit[2] = "0", f.edit[3] = "0";
  f.edit[4] = "60", f.edit[5] = "0";
  sp::Context ctx;
  ctx.left_frames = 4000;
  sp::apply_fields(bank, form.FLoopEdits, form.FLoopBackup, 0, f, ctx);
  sp::follow_root_key(bank, 0, before.root_key);
  ASSERT_EQ(bank.samples[0].root_key, 60);

  convert_loaded(host, form, path, "sf2Bank", tmp.file("sf2"));
  EXPECT_EQ(sf2dump_roots(only_file(tmp.file("sf2"), ".sf2")), (std::vector<int>{60}));

  convert_loaded(host, form, path, "gig3Bank", tmp.file("gig"));
  const gigdump::Dump d = gig_dump(only_file(tmp.file("gig"), ".gig"));
  ASSERT_EQ(d.instruments.size(), 1u);
  ASSERT_FALSE(d.instruments[0].regions.empty());
  for (const gigdump::Region& r : d.instruments[0].regions)
    for (const gigdump::DimRegion& dr : r.regions) EXPECT_EQ(dr.integer("UnityNote"), 60);
}

// A GigaStudio bank of one instrument whose only zone plays keys 0..127 with
// a release of 1.04 s written in its parameter block.
std::string giga_source(const TempDir& tmp) {
  gig::File g = gig::simple(true);
  std::vector<uint8_t>& ewa = g.instruments[0].regions[0].regions[0].ewa;
  io::put_u32le(&ewa[40], uint32_t(int32_t(std::lround(1200.0 * std::log2(1.04) * 65536.0))));
  const std::string path = tmp.file("Source.gig");
  const std::vector<uint8_t> bytes = gig::file(g);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return path;
}

TEST(EditsReachOutput, QuickEditorReleaseReachesGigaStudio) {
  ASSERT_TRUE(have_tool("gigdump")) << "gigdump (gigtools) is needed";
  TempDir tmp;
  const std::string path = giga_source(tmp);
  HostFixture host;
  TForm1State form;
  ASSERT_TRUE(load(host.document, form, path));
  SF2& bank = host.bank();
  ASSERT_EQ(bank.preset_count, 1u);
  {
    const gigdump::Dump d = gig_dump(path);
    ASSERT_EQ(d.instruments.size(), 1u);
    EXPECT_NEAR(d.instruments[0].regions[0].regions[0].number("EG1Release"), 1.04, 0.01);
  }

  // The quick editor on preset 1: every zone selected, the release typed as 3.
  for (int l : reflist::layers(bank.presets[1].layer_list))
    for (int z : reflist::zones(bank.layers[size_t(l)].zone_list))
      compute_zone_values(bank, uint16_t(l), uint32_t(z), 1);
  qe::Regions regions;
  qe::build_regions(bank, 1, regions);
  ASSERT_GE(qe::region_count(regions), 1);
  std::vector<int> all;
  for (int i = 0; i < qe::region_count(regions); ++i) all.push_back(i);
  qe::select_regions(regions, all);
  ASSERT_TRUE(qe::commit_edit(bank, regions, GEN_VOL_ENV_RELEASE, "3"));
  qe::apply_edits(bank, 1, regions);

  convert_loaded(host, form, path, "gig3Bank", tmp.file("gig"));
  const gigdump::Dump d = gig_dump(only_file(tmp.file("gig"), ".gig"));
  ASSERT_EQ(d.instruments.size(), 1u);
  for (const gigdump::Region& r : d.instruments[0].regions)
    for (const gigdump::DimRegion& dr : r.regions) EXPECT_NEAR(dr.number("EG1Release"), 3.0, 0.01);
}

TEST(EditsReachOutput, ModWheelSplitFromTheDimensionViewerReachesGigaStudio) {
  ASSERT_TRUE(have_tool("gigdump")) << "gigdump (gigtools) is needed";
  TempDir tmp;
  const std::string path = giga_source(tmp);
  // The wheel's lower half, then its upper half: the other half is silent.
  const struct {
    const char *low, *high;
    std::vector<std::string> samples;
  } cases[] = {{"0", "63", {"Sine", ""}}, {"64", "127", {"", "Sine"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.low) + ".." + c.high);
    HostFixture host;
    TForm1State form;
    ASSERT_TRUE(load(host.document, form, path));
    SF2& bank = host.bank();
    ASSERT_EQ(bank.preset_count, 1u);

    // The viewer's row 1 ticked as "1 - Mod Wheel", applied to every zone of the preset.
    dm::Shown typed;
    std::array<dm::Row, dm::kRows>& rows = typed.rows;
    rows[0].ticked = true;
    rows[0].item = 1;
    rows[0].range_low = c.low;
    rows[0].range_high = c.high;
    for (std::string& s : rows[0].fade) s = "0";
    int zones = 0;
    for (int l : reflist::layers(bank.presets[1].layer_list))
      for (int z : reflist::zones(bank.layers[size_t(l)].zone_list)) {
        if (bank.zones[size_t(z)].global) continue;
        dm::apply_to_zone(bank.zones[size_t(z)], dm::Shown{}, typed, false, false);
        ++zones;
      }
    ASSERT_EQ(zones, 1);

    const std::string out = tmp.file(std::string("gig") + c.low);
    convert_loaded(host, form, path, "gig3Bank", out);
    const gigdump::Dump d = gig_dump(only_file(out, ".gig"));
    ASSERT_EQ(d.instruments.size(), 1u);
    ASSERT_EQ(d.instruments[0].regions.size(), 1u);
    const gigdump::Region& r = d.instruments[0].regions[0];
    ASSERT_EQ(r.dims.size(), 1u);
    EXPECT_EQ(r.dims[0].type, "MODWHEEL");
    ASSERT_EQ(r.regions.size(), 2u);
    EXPECT_EQ(r.regions[0].sample, c.samples[0]);
    EXPECT_EQ(r.regions[1].sample, c.samples[1]);
  }
}

// Velocity layers under a Mod Wheel row: an SFZ of two velocity regions
// ("a.wav" to velocity 63, "b.wav" from 64), mono or stereo; in the
// dimension viewer row 1 ticked as "1 - Mod Wheel" 0..63 for the preset,
// Apply; "Convert selected" to GigaStudio 3. gigdump finds each layer's
// sample in every dimension region the wheel's lower half plays at its
// velocities, in each channel, and none in the upper half.
TEST(EditsReachOutput, VelocityLayersUnderAModWheelRowReachGigaStudio) {
  ASSERT_TRUE(have_tool("gigdump")) << "gigdump (gigtools) is needed";
  for (uint16_t channels : {1, 2}) {
    SCOPED_TRACE(channels == 1 ? "mono" : "stereo");
    TempDir tmp;
    for (const char* name : {"a", "b"}) {
      std::vector<uint8_t> data(size_t(2000) * channels * 2);
      for (size_t i = 0; i < data.size() / 2; ++i)
        io::put_u16le(&data[2 * i], uint16_t(int16_t(8000 * std::sin(double(i / channels) * (name[0] == 'a' ? 0.05 : 0.07)))));
      ASSERT_TRUE(write_file(tmp.file(std::string(name) + ".wav"),
                             riff_wave({{"fmt ", fmt_body(1, channels, 22050, 16)}, {"data", data}})));
    }
    const std::string text = "<region> sample=a.wav hivel=63\r\n<region> sample=b.wav lovel=64\r\n";
    const std::string path = tmp.file("Layers.sfz");
    ASSERT_TRUE(write_file(path, std::vector<uint8_t>(text.begin(), text.end())));
    HostFixture host;
    TForm1State form;
    ASSERT_TRUE(load(host.document, form, path));
    SF2& bank = host.bank();
    ASSERT_EQ(bank.preset_count, 1u);
    lists::PresetLists lists{host.document, form};
    dm::Shown typed;
    typed.rows[0].ticked = true;
    typed.rows[0].item = 1;
    typed.rows[0].range_low = "0";
    typed.rows[0].range_high = "63";
    for (std::string& t : typed.rows[0].fade) t = "0";
    dm::clear_zone_marks(bank);
    lists.MarkPresetForExport(1, 1);
    const std::vector<int> zones = dm::marked_zones(bank);
    ASSERT_EQ(zones.size(), 2u);
    for (int z : zones) dm::apply_to_zone(bank.zones[size_t(z)], dm::Shown{}, typed, false, false);

    const std::string out = tmp.file("gig");
    convert_loaded(host, form, path, "gig3Bank", out);
    const gigdump::Dump d = gig_dump(only_file(out, ".gig"));
    ASSERT_EQ(d.instruments.size(), 1u);
    ASSERT_EQ(d.instruments[0].regions.size(), 1u);
    const gigdump::Region& r = d.instruments[0].regions[0];
    int velocity = -1, wheel = -1;
    for (size_t k = 0; k < r.dims.size(); ++k) {
      if (r.dims[k].type == "VELOCITY") velocity = int(k);
      if (r.dims[k].type == "MODWHEEL") wheel = int(k);
    }
    ASSERT_GE(velocity, 0);
    ASSERT_GE(wheel, 0);
    ASSERT_EQ(r.regions.size(), 4u * channels);
    int playing = 0;
    for (const gigdump::DimRegion& dr : r.regions) {
      if (dr.limits[wheel] > 63) {
        EXPECT_EQ(dr.sample, "");
        continue;
      }
      EXPECT_EQ(dr.sample, dr.limits[velocity] > 63 ? "b" : "a");
      ++playing;
    }
    EXPECT_EQ(playing, 2 * channels);
  }
}

// A sampled bank as the instrument sampler leaves it: "Sampling.sfz" names
// three stereo takes (32-bit float, as the takes are), played from keys 48,
// 60 and 72 with a 0.1 s release.
std::string sampled_bank(const TempDir& tmp) {
  std::string text = "<group>\r\nlovel=0\r\nhivel=127\r\nampeg_release=0.1\r\n\r\n";
  const struct {
    int root, low, high;
  } takes[] = {{48, 0, 53}, {60, 54, 65}, {72, 66, 127}};
  for (const auto& t : takes) {
    std::vector<uint8_t> data(2000 * 2 * 4);
    for (size_t i = 0; i < data.size() / 4; ++i) {
      const float v = float(0.3 * std::sin(double(i / 2) * 0.05 * t.root / 48));
      std::memcpy(&data[4 * i], &v, 4);
    }
    const std::string name = "base_0" + std::to_string(t.root) + "_127.wav";
    EXPECT_TRUE(write_file(tmp.file(name), riff_wave({{"fmt ", fmt_body(3, 2, 8000, 32)}, {"data", data}})));
    text += "<region> sample=" + name + "\r\nlokey=" + std::to_string(t.low) + "\r\nhikey=" + std::to_string(t.high) +
            "\r\npitch_keycenter=" + std::to_string(t.root) + "\r\nend=1999\r\n\r\n";
  }
  const std::string path = tmp.file("Sampling.sfz");
  EXPECT_TRUE(write_file(path, std::vector<uint8_t>(text.begin(), text.end())));
  return path;
}

// Each editor's edit of the sampled bank, alone and the three together, as
// the editors make them: the release doubled ("x2") over every region in the
// quick zone editor, the middle take's root typed as 62 in the sample
// parameter editor, a Mod Wheel split of 0..63 ticked for the preset in the
// dimension viewer. gigdump reads every edit in the GigaStudio 3 file, and
// every dimension region the wheel's lower half plays keeps its take.
TEST(EditsReachOutput, EditsOfASampledStereoBankReachGigaStudio) {
  ASSERT_TRUE(have_tool("gigdump")) << "gigdump (gigtools) is needed";
  TempDir tmp;
  const std::string path = sampled_bank(tmp);
  const struct {
    const char* what;
    bool release, root, wheel;
  } cases[] = {{"release", true, false, false},
               {"root key", false, true, false},
               {"mod wheel", false, false, true},
               {"all three", true, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HostFixture host;
    TForm1State form;
    ASSERT_TRUE(load(host.document, form, path));
    SF2& bank = host.bank();
    ASSERT_EQ(bank.preset_count, 1u);
    ASSERT_EQ(bank.sample_count, 3u);
    lists::PresetLists lists{host.document, form};

    if (c.release) {  // the editor's run: private zones, every region selected, "x2" typed
      lists.CollectPresetZones(1);
      qe::Regions regions;
      qe::build_regions(bank, 1, regions);
      std::vector<int> all;
      for (int i = 0; i < qe::region_count(regions); ++i) all.push_back(i);
      ASSERT_EQ(all.size(), 3u);
      qe::select_regions(regions, all);
      ASSERT_TRUE(qe::commit_edit(bank, regions, GEN_VOL_ENV_RELEASE, "x2"));
      qe::apply_edits(bank, 1, regions);
    }
    if (c.root) {  // the fields as the editor shows them, the root typed as 62, then OK
      const uint16_t s = 1;
      ASSERT_EQ(bank.samples[s].root_key, 60);
      const SAMPLEDATA& sd = bank.samples[s];
      const sp::SampleBackup before = sp::backup_of(sd);
      sp::Fields f;
      f.edit[0] = std::to_string(sd.start_marker), f.edit[1] = std::to_string(sd.end_marker);
      f.edit[2] = std::to_string(sd.loop_start), f.edit[3] = std::to_string(sd.loop_end);
      f.edit[4] = "62", f.edit[5] = "0";
      sp::Context ctx;
      ctx.left_frames = ctx.right_frames = 2000;
      sp::apply_fields(bank, form.FLoopEdits, form.FLoopBackup, s, f, ctx);
      sp::follow_root_key(bank, s, before.root_key);
    }
    if (c.wheel) {  // the preset chosen in the viewer, row 1 ticked as "1 - Mod Wheel" 0..63, Apply
      dm::Shown typed;
      std::array<dm::Row, dm::kRows>& rows = typed.rows;
      rows[0].ticked = true;
      rows[0].item = 1;
      rows[0].range_low = "0";
      rows[0].range_high = "63";
      for (std::string& t : rows[0].fade) t = "0";
      dm::clear_zone_marks(bank);
      lists.MarkPresetForExport(1, 1);
      const std::vector<int> zones = dm::marked_zones(bank);
      ASSERT_EQ(zones.size(), 3u);
      for (int z : zones) dm::apply_to_zone(bank.zones[size_t(z)], dm::Shown{}, typed, false, false);
    }

    const std::string out = tmp.file(std::string("gig ") + c.what);
    convert_loaded(host, form, path, "gig3Bank", out);
    const gigdump::Dump d = gig_dump(only_file(out, ".gig"));
    ASSERT_EQ(d.instruments.size(), 1u);
    const std::vector<gigdump::Region>& regions = d.instruments[0].regions;
    ASSERT_EQ(regions.size(), 3u);
    const int roots[] = {48, c.root ? 62 : 60, 72};
    for (size_t r = 0; r < regions.size(); ++r) {
      SCOPED_TRACE(r);
      const std::string take = "base_0" + std::to_string(r == 0 ? 48 : r == 1 ? 60 : 72) + "_127";
      ASSERT_FALSE(regions[r].dims.empty());
      EXPECT_EQ(regions[r].dims[0].type, "SAMPLECHANNEL");
      ASSERT_EQ(regions[r].dims.size(), c.wheel ? 2u : 1u);
      if (c.wheel) {
        EXPECT_EQ(regions[r].dims[1].type, "MODWHEEL");
      }
      ASSERT_EQ(regions[r].regions.size(), c.wheel ? 4u : 2u);
      for (const gigdump::DimRegion& dr : regions[r].regions) {
        if (c.wheel && dr.limits[1] == 127) {  // the wheel's upper half plays nothing
          EXPECT_EQ(dr.sample, "");
          continue;
        }
        if (c.wheel) {
          EXPECT_EQ(dr.limits[1], 63);
        }
        EXPECT_EQ(dr.sample, take);
        EXPECT_EQ(dr.integer("UnityNote"), roots[r]);
        EXPECT_NEAR(dr.number("EG1Release"), c.release ? 0.2 : 0.1, 0.005);
      }
    }
  }
}

}  // namespace
}  // namespace vrlp::test
