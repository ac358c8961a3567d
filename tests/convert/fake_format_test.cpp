// A format that exists only in this test: one registration, and the program
// identifies it on a click, shows its label, filter and captions, reads it,
// lists it, converts it through the driver and offers its own key.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/browser/bank_click.h"
#include "app/browser/folder_browser.h"
#include "app/browser/source_filters.h"
#include "app/convert/dest_keys.h"
#include "app/convert/driver.h"
#include "app/convert/names.h"
#include "app/convert/writer_registry.h"
#include "app/form_state.h"
#include "app/lists/lists.h"
#include "formats/format.h"
#include "formats/open_bank.h"
#include "model/io/endian.h"
#include "tests/support/fakes.h"

namespace vrlp::test {
namespace {

using namespace vrlp::formats;

constexpr int32_t FAKE = 100;
constexpr uint32_t FRAMES = 400;

// "FAKE", the frame count, then 16-bit mono PCM.
std::vector<uint8_t> fake_file() {
  std::vector<uint8_t> b(8 + 2 * FRAMES);
  std::memcpy(b.data(), "FAKE", 4);
  io::put_u32le(&b[4], FRAMES);
  for (uint32_t i = 0; i < FRAMES; ++i) io::put_u16le(&b[8 + 2 * i], uint16_t(int16_t((i % 50) * 600 - 15000)));
  return b;
}

// Two presets, each one layer with one zone over the file's one sample.
ReadResult read_fake(const ReadInputs& in) {
  ReadResult r;
  uint8_t head[8];
  if (!in.file || !in.file->read_exact(0, head, 8) || std::memcmp(head, "FAKE", 4) != 0) return r;
  const uint32_t frames = std::min<uint64_t>(io::get_u32le(head + 4), (in.file->size() - 8) / 2);
  SF2& bank = in.bank;
  bank.allocate(2, 3, 2, 2);
  SAMPLEDATA& s = bank.samples[0];
  set_text(s.name, "fake tone");
  set_text(s.output_name, "fake tone");
  s.data_offset = 8;
  s.data_bytes = int32_t(frames * 2);
  s.bits = 16;
  s.bytes_per_sample = 2;
  s.channels = 1;
  s.rate = 22050;
  s.root_key = 57;
  s.stereo_role = SAMPLE_MONO;
  bank.sample_count = 1;
  for (uint32_t p = 0; p < 2; ++p) {
    PRESETDATA& preset = bank.presets[p + 1];
    set_text(preset.name, p == 0 ? "Fake One" : "Fake Two");
    preset.program = uint16_t(p);
    reflist::append_layer(preset.layer_list, p);
    LAYERDATA& layer = bank.layers[p];
    set_text(layer.name, p == 0 ? "Low" : "High");
    reflist::append_zone(layer.zone_list, p);
    ZONEDATA& z = bank.zones[p];
    z.reset();
    z.sample = 0;
    z.gens[GEN_SAMPLE_ID] = 0;
    z.gen_set[GEN_SAMPLE_ID] = 1;
    z.gens[GEN_KEY_RANGE] = float(p == 0 ? (59 << 8) : (127 << 8) | 60);
    z.gen_set[GEN_KEY_RANGE] = 1;
  }
  bank.preset_count = 2;
  bank.layer_count = 2;
  bank.zone_count = 2;
  r.ok = true;
  r.label = "Fake Bank 1.0";
  return r;
}

// The preset names of the marked presets, one a line.
WriteResult write_fake(const WriteInputs& in) {
  WriteResult r;
  r.path = in.path;
  std::ofstream out(in.path);
  for (uint32_t p = 1; p <= in.bank.preset_count; ++p)
    if (in.bank.presets[p].export_mark) out << get_text(in.bank.presets[p].name) << "\n";
  r.ok = bool(out);
  return r;
}

// What a conversion to "fakePreset" keeps from file to file: how often the
// driver's hooks ran and how many files the writer wrote.
struct FakeRun {
  int runs = 0, banks = 0, files = 0, written = 0;
};

// One file per preset that tells what the run kept when it was written.
WriteResult write_fake_preset(const WriteInputs& in) {
  WriteResult r;
  r.path = in.path;
  RunOfCall conversion(in.run);
  FakeRun& run = conversion->state<FakeRun>();
  ++run.written;
  std::ofstream out(in.path);
  out << "runs=" << run.runs << " banks=" << run.banks << " files=" << run.files << " written=" << run.written;
  r.ok = bool(out);
  return r;
}

// What the "fakeOptions" key's dialog panel keeps for its writer.
struct FakeChoices {
  int32_t level = 3;
};

FormatDescriptor fake_format() {
  FormatDescriptor f;
  f.code = FAKE;
  f.name = "Fake";
  f.tag = ".fake";
  f.extensions = {{".fake", 37}};
  f.filter = {"Menu_Fake", "Fake   (*.fake)", 0, "fake", 137, 175};
  f.captions.bank = "Fakes";
  f.captions.presets = "Fake Presets";
  f.identify = [](const Head& h) { return h.at(0, "FAKE") ? Match::Magic : Match::None; };
  f.accepts = [](const uint8_t* h) { return std::memcmp(h, "FAKE", 4) == 0; };
  f.read = read_fake;
  f.destinations = {{.key = "fakeBank", .menu_item = "Menu_Dest_Fake", .caption = "FAKE - Fake", .extension = ".fake",
                     .filter = "FAKE - Fake", .pattern = "*.fake", .output = formats::Output::Bank, .menu_order = 175,
                     .write = write_fake},
                    {.key = "fakePreset", .menu_item = "Menu_Dest_FakePreset", .caption = "FAKE - Preset",
                     .extension = ".fkp", .filter = "FAKE - Preset", .pattern = "*.fkp", .output = Output::EachPreset,
                     .menu_order = 176, .write = write_fake_preset, .preset_file = PresetFile::PresetWhenSeveral,
                     .names_after_preset = true,
                     .begin_run = [](ConversionRun& run) { ++run.state<FakeRun>().runs; },
                     .begin_bank = [](ConversionRun& run) { ++run.state<FakeRun>().banks; },
                     .begin_file = [](ConversionRun& run) { ++run.state<FakeRun>().files; }},
                    {.key = "fakeOptions", .menu_item = "Menu_Dest_FakeOptions", .caption = "Options",
                     .group = "Menu_Dest_FakeGroup", .group_caption = "FAKE - Options", .extension = ".fko",
                     .dialog_template = "FAKE_TEMPLATE", .menu_order = 177, .write = write_fake,
                     .dialog_init =
                         [](const DialogValues& v, int32_t language, DialogPanel& p) {
                           p.text[1203] = language == 1 ? "Poziom:" : "Level:";
                           p.text[1204] = std::to_string(v.choices.get<FakeChoices>().level);
                         },
                     .dialog_command = [](const DialogValues& v, const DialogCommand& c) {
                       v.choices.of<FakeChoices>().level = c.edit(1204);
                     }}};
  f.menu_extras = {{.item = "Menu_FakeHighC",
                    .parent = "Menu_Dest_FakeGroup",
                    .caption = "Middle C at 72",
                    .ticked = [](const SETTINGS& s) { return s.MiddleC == 72; },
                    .click = [](SETTINGS& s) { s.MiddleC = s.MiddleC == 72 ? 60 : 72; }}};
  return f;
}

struct FakeFormatTest : ::testing::Test {
  HostFixture host;
  SF2& sf2 = host.bank();
  TableGuard table;
  TempDir dir;
  TForm1State form;
  void SetUp() override {
    register_format(fake_format());
    ASSERT_TRUE(write_file(dir.file("x.fake"), fake_file()));
    ASSERT_TRUE(write_file(dir.file("other.txt"), {'n', 'o'}));
    form.FFolder = dir.path() + "/";
  }
};

TEST_F(FakeFormatTest, IdentifiedListedAndReadOnAClick) {
  // Its filter is among the source filters; choosing it lists its files only.
  const std::vector<browser::BankFilter> filters = browser::bank_filters();
  const auto it = std::find_if(filters.begin(), filters.end(), [](const auto& b) { return b.item == "Menu_Fake"; });
  ASSERT_NE(it, filters.end());
  EXPECT_EQ(it->caption, "Fake   (*.fake)");
  browser::choose_bank_filter(sf2, form, size_t(it - filters.begin()));
  EXPECT_EQ(sf2.source_format, FAKE);
  browser::FolderListing listing = browser::list_folder(sf2, form, browser::english_texts());
  EXPECT_EQ(listing.bank_items, std::vector<std::string>{"x.fake"});
  EXPECT_EQ(browser::bank_list_icon("x.fake", FAKE), 37);

  // Under the all-formats filter it is listed too, and identified by its bytes.
  sf2.all_formats = 1;
  sf2.source_format = SOURCE_SF2;
  listing = browser::list_folder(sf2, form, browser::english_texts());
  ASSERT_EQ(listing.bank_items, std::vector<std::string>{"x.fake"});
  const browser::ClickOutcome o = browser::bank_click(host.document, form, 0, false, browser::english_texts());
  ASSERT_EQ(o.kind, browser::ClickOutcome::Kind::Loaded) << o.caption;
  EXPECT_EQ(sf2.source_format, FAKE);
  EXPECT_EQ(o.label1, "Fake Bank 1.0");
  EXPECT_EQ(host.document.format_text(), "Fake Bank 1.0");
  ASSERT_EQ(sf2.preset_count, 2u);
  EXPECT_EQ(get_text(sf2.presets[2].name), "Fake Two");

  // The lists take their headers from it.
  const lists::ListCaptions c = lists::list_captions(FAKE, 0);
  EXPECT_STREQ(c.bank, "Fakes");
  EXPECT_STREQ(c.presets, "Fake Presets");
}

TEST_F(FakeFormatTest, ConvertedThroughTheDriverAndItsKeyInTheMenu) {
  // Through the driver to a SoundFont bank; our reader and a peer read it back.
  sf2.all_formats = 1;
  const std::string out = dir.file("out");
  std::filesystem::create_directory(out);
  convert::RunResult r = convert::convert_bank_headless(sf2, dir.file("x.fake"), "sf2Bank", out,
                                                        convert::program_writers(), convert::model_ops());
  ASSERT_TRUE(r.ran);
  EXPECT_EQ(r.banks_written, 1);
  const std::string written = out + "/x.sf2";
  ASSERT_TRUE(std::filesystem::exists(written));
  ASSERT_TRUE(have_tool("sf2dump")) << "sf2dump (gigtools) is needed";
  const std::string dump = run_command("sf2dump '" + written + "'");
  EXPECT_NE(dump.find("Fake One"), std::string::npos) << dump.substr(0, 2000);
  EXPECT_NE(dump.find("Fake Two"), std::string::npos);
  sf2.all_formats = 0;
  sf2.source_format = SOURCE_SF2;
  form.FPathList = {{false, written}};
  ASSERT_TRUE(open_bank(host.document, form, 0));
  ASSERT_EQ(sf2.preset_count, 2u);
  ASSERT_EQ(sf2.sample_count, 1u);
  EXPECT_EQ(sf2.samples[0].data_bytes, int32_t(2 * FRAMES));
  EXPECT_EQ(sf2.samples[0].root_key, 57);

  // Its own key is in the destination menu, enabled, and writes its own file.
  convert::DestMenus menus;
  menus.dest_menu_open(form, sf2, &convert::program_writers());
  const convert::MenuItemState* item = menus.find("Menu_Dest_Fake");
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(item->enabled);
  EXPECT_EQ(item->caption, "FAKE - Fake");
  menus.dest_click(form, "Menu_Dest_Fake");
  EXPECT_EQ(form.FDestFormat, "fakeBank");
  sf2.all_formats = 1;
  const std::string own = dir.file("own");
  std::filesystem::create_directory(own);
  r = convert::convert_bank_headless(sf2, dir.file("x.fake"), "fakeBank", own, convert::program_writers(),
                                     convert::model_ops());
  ASSERT_TRUE(r.ran);
  EXPECT_EQ(read_file(own + "/x.fake"), (std::vector<uint8_t>{'F', 'a', 'k', 'e', ' ', 'O', 'n', 'e', '\n', 'F', 'a',
                                                              'k', 'e', ' ', 'T', 'w', 'o', '\n'}));
}

// A key's per-run state and hooks come with its registration alone: the
// driver runs the hooks at their points, every writer call of a conversion
// sees the same state, and the next conversion starts from nothing.
TEST_F(FakeFormatTest, APerPresetKeyKeepsItsOwnStateForOneConversion) {
  sf2.all_formats = 1;
  for (const char* folder : {"first", "second"}) {
    SCOPED_TRACE(folder);
    const std::string out = dir.file(folder);
    std::filesystem::create_directory(out);
    const convert::RunResult r = convert::convert_bank_headless(sf2, dir.file("x.fake"), "fakePreset", out,
                                                                convert::program_writers(), convert::model_ops());
    ASSERT_TRUE(r.ran);
    EXPECT_EQ(r.files_written, 2);
    const auto text = [&](const char* name) {
      const std::vector<uint8_t> b = read_file(out + "/" + name);
      return std::string(b.begin(), b.end());
    };
    EXPECT_EQ(text("Fake One.fkp"), "runs=1 banks=1 files=1 written=1");
    EXPECT_EQ(text("Fake Two.fkp"), "runs=1 banks=1 files=2 written=2");
  }
}

// A key with options brings them with its registration: its save dialog's
// panel shows and keeps its own choices, and its extra menu item sits in its
// submenu, ticked from the settings it changes.
TEST_F(FakeFormatTest, AKeyWithOptionsBringsItsDialogPanelAndMenuItems) {
  formats::DialogChoices choices;
  form.FDestFormat = "fakeOptions";
  form.FLanguage = 1;
  convert::SaveDialogRules rules(form, choices);
  convert::SaveDialogRules::Panel panel = rules.begin_init();
  EXPECT_EQ(panel.text[1203], "Poziom:");
  EXPECT_EQ(panel.text[1204], "3");
  rules.command(1204, 0x300, {{1204, "7"}}, {});  // ignored while the panel is filled
  rules.end_init();
  EXPECT_EQ(choices.get<FakeChoices>().level, 3);
  rules.command(1204, 0x300, {{1204, "9 dB"}}, {});
  EXPECT_EQ(choices.get<FakeChoices>().level, 9);
  // The next dialog shows what was chosen; a key without a panel shows none.
  EXPECT_EQ(rules.begin_init().text[1204], "9");
  form.FDestFormat = "fakeBank";
  EXPECT_TRUE(rules.begin_init().text.empty());

  SF2 bank;
  form.settings.MiddleC = 60;
  convert::DestMenus menus;
  const convert::MenuItemState* extra = menus.find("Menu_FakeHighC");
  ASSERT_NE(extra, nullptr);
  EXPECT_EQ(extra->parent, "Menu_Dest_FakeGroup");
  EXPECT_EQ(extra->caption, "Middle C at 72");
  const std::vector<std::string> clickable = menus.clickable_extras();
  EXPECT_NE(std::find(clickable.begin(), clickable.end(), "Menu_FakeHighC"), clickable.end());
  menus.dest_menu_open(form, bank, &convert::program_writers());
  EXPECT_FALSE(menus.item("Menu_FakeHighC").checked);
  menus.extra_click(form.settings, "Menu_FakeHighC");
  EXPECT_EQ(form.settings.MiddleC, 72);
  EXPECT_TRUE(menus.item("Menu_FakeHighC").checked);
  menus.extra_click(form.settings, "Menu_FakeHighC");
  EXPECT_EQ(form.settings.MiddleC, 60);
  EXPECT_FALSE(menus.item("Menu_FakeHighC").checked);
}

}  // namespace
}  // namespace vrlp::test
