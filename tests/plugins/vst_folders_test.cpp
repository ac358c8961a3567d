// The VST folder list (settings, adding and removing folders) and the
// sampler's "VST Instruments" menu built from its ticked folders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "app/settings_store.h"
#include "plugin_fixture.h"
#include "plugins/sampler_plugin_host.h"
#include "plugins/vst_converter.h"
#include "plugins/vst_folders.h"
#include "tests/support/fakes.h"

namespace vrlp::test {
namespace {

using Texts = std::vector<std::string>;

// Lays out folders of empty .so files under a temporary directory, points VST_PATH at them and
// compares the resulting folder list and menu. A test fills a VstFolderList from the environment
// or a settings store, then passes it to scan_plugin_folders, which rebuilds the menu fields of
// the converter that vst_converter() returns. That converter outlives the fixtures, and VST_PATH
// belongs to the whole process, so both have to be put back after a test. The last test scans real
// test plug-ins instead and opens one through its menu id.
class VstFoldersTest : public ::testing::Test {
 protected:
  TempDir dir;
  // Ends with a slash although VST_PATH is set without one: the list is expected to add it.
  std::string vst = dir.path() + "/VST/";
  // Empty means the variable was not set at all, which the destructor must tell apart from a
  // variable set to an empty text.
  std::optional<std::string> saved_env;
  SettingsStore store{dir.file("vrlp.ini")};
  VSTCONVERTER& vc = vst_converter();

  VstFoldersTest() {
    // Copied into a string at once, because the setenv below may invalidate the pointer getenv
    // returned.
    if (const char* v = std::getenv("VST_PATH")) saved_env = v;
    ::setenv("VST_PATH", (dir.path() + "/VST").c_str(), 1);
    // The folder must exist before a test calls create(): a VST_PATH that names no folder leaves
    // the list empty.
    std::filesystem::create_directories(vst);
  }
  ~VstFoldersTest() override {
    if (saved_env)
      ::setenv("VST_PATH", saved_env->c_str(), 1);
    else
      ::unsetenv("VST_PATH");
    // The scan comes after VST_PATH is restored, since it also searches the folder named there.
    // With the variable still on the temporary folder, which lives until this body ends, the
    // test's files would enter the menu again.
    VstFolderList none;
    vc.scan_plugin_folders(none);
  }
  // An empty file is enough, because the scan lists a plug-in by its file name without loading it.
  void touch(const std::string& path) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << "";
  }
  // Writes an entry as text=id, for example A=9002. A submenu's entry shows id 0, since it opens a
  // group and is no command.
  static Texts texts(const std::vector<VSTCONVERTER::MENU_ITEM>& items) {
    Texts out;
    for (const auto& i : items) out.push_back(i.text + "=" + std::to_string(i.id));
    return out;
  }
};

TEST_F(VstFoldersTest, SubFoldersBecomeSubmenusAndTakeTheFirstIds) {
  touch(vst + "A.so");
  touch(vst + "readme.txt");
  touch(vst + "Synths/B.so");
  touch(vst + "Synths/Pads/C.so");
  VstFolderList folders;
  folders.create(store);
  ASSERT_EQ(folders.paths.size(), 1u);
  EXPECT_EQ(folders.paths[0].path, vst);
  EXPECT_EQ(folders.last_folder, vst);

  vc.scan_plugin_folders(folders);
  // Groups are numbered before the top level: B takes 9000, C 9001, and A, though in the outermost
  // folder, 9002. The nested Pads folder is an entry of its own at the top, and readme.txt is left
  // out.
  EXPECT_EQ(texts(vc.plugin_menu), (Texts{"Synths=0", "Synths/Pads=0", "A=9002"}));
  EXPECT_EQ(vc.plugin_menu[0].submenu, 0);
  ASSERT_EQ(vc.menu_groups.size(), 2u);
  EXPECT_EQ(texts(vc.menu_groups[0].items), (Texts{"B=9000"}));
  EXPECT_EQ(texts(vc.menu_groups[1].items), (Texts{"C=9001"}));
  const VSTCONVERTER::FXDATA* b = vc.plugin_for_command(9000);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->dll_path, vst + "Synths/B.so");
  EXPECT_EQ(b->name, "B");
  // The three plug-ins use 9000 to 9002, so 9003 is the first id past the end.
  EXPECT_EQ(vc.plugin_for_command(9003), nullptr);

  // An unticked folder is not searched.
  folders.set_used(0, false);
  // VST_PATH still names this folder, but its unticked entry in the list keeps the scan from
  // picking it up as a usual one.
  vc.scan_plugin_folders(folders);
  EXPECT_EQ(vc.plugin_count, 0);
  EXPECT_TRUE(vc.plugin_menu.empty());
}

TEST_F(VstFoldersTest, LongMenusBreakIntoColumns) {
  for (int i = 0; i < 33; ++i) touch(vst + "G/g" + std::to_string(100 + i) + ".so");
  for (int i = 0; i < 50; ++i) touch(vst + "t" + std::to_string(100 + i) + ".so");
  VstFolderList folders;
  folders.create(store);
  vc.scan_plugin_folders(folders);
  auto breaks = [](const std::vector<VSTCONVERTER::MENU_ITEM>& items) {
    std::vector<size_t> at;
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i].new_column) at.push_back(i);
    return at;
  };
  ASSERT_EQ(vc.menu_groups.size(), 1u);
  // Index 32 is the 33rd entry, the first that no longer fits the column.
  EXPECT_EQ(breaks(vc.menu_groups[0].items), (std::vector<size_t>{32}));  // columns of 32 in a submenu
  // The entry of submenu G counts too: 1 + 50 = 51 entries, and the break falls on index 48.
  ASSERT_EQ(vc.plugin_menu.size(), 51u);
  EXPECT_EQ(breaks(vc.plugin_menu), (std::vector<size_t>{48}));  // 48 at the top
  // The 33 plug-ins of G hold 9000 to 9032, so the first one at the top gets 9033.
  EXPECT_EQ(vc.plugin_menu[1].id, 9033);
}

// The menu holds the plug-ins of the ticked folders also when the system
// names no folder, and those of the usual folders the list does not hold;
// a usual folder the user listed and unticked stays out.
TEST_F(VstFoldersTest, TickedFoldersAndTheUsualOnesAreSearched) {
  touch(vst + "A.so");
  const std::string mine = dir.path() + "/Mine/";
  touch(mine + "M.so");
  ::setenv("VST_PATH", (dir.path() + "/missing").c_str(), 1);
  VstFolderList folders;
  folders.create(store);
  EXPECT_TRUE(folders.paths.empty());
  // With no folder to start from, the last folder falls back to the root.
  EXPECT_EQ(folders.last_folder, "/");
  ASSERT_TRUE(folders.add_folder(mine));
  vc.scan_plugin_folders(folders);
  EXPECT_EQ(texts(vc.plugin_menu), (Texts{"M=9000"}));

  ::setenv("VST_PATH", (dir.path() + "/VST").c_str(), 1);
  // VST_PATH is read again at this call, not remembered from create(). Listed folders come first,
  // then the usual ones.
  EXPECT_EQ(folders.plugin_folders(), (Texts{mine, vst}));
  vc.scan_plugin_folders(folders);
  EXPECT_EQ(texts(vc.plugin_menu), (Texts{"M=9000", "A=9001"}));

  ASSERT_TRUE(folders.add_folder(vst));
  // Index 1 is the folder just added; index 0 is still the first one.
  folders.set_used(1, false);
  EXPECT_EQ(folders.plugin_folders(), (Texts{mine}));
  vc.scan_plugin_folders(folders);
  EXPECT_EQ(texts(vc.plugin_menu), (Texts{"M=9000"}));
}

TEST_F(VstFoldersTest, AnAddedFolderKeepsItsSeparatorAfterARemoval) {
  const std::string other = dir.path() + "/Other";
  touch(other + "/D.so");
  VstFolderList folders;
  folders.create(store);
  ASSERT_TRUE(folders.add_folder(other));
  EXPECT_EQ(folders.last_folder, other + "/");
  // Takes positions, not paths. Position 0 is the folder create() took from VST_PATH, and the
  // added one moves up into its place.
  folders.remove_folders({0});
  ASSERT_EQ(folders.paths.size(), 1u);
  EXPECT_EQ(folders.paths[0].path, other + "/");

  // Stored and read back, the list is the same; its plug-in is found.
  folders.save_folders(store);
  VstFolderList read;
  read.create(store);
  ASSERT_EQ(read.paths.size(), 1u);
  EXPECT_EQ(read.paths[0].path, other + "/");
  // The folder in VST_PATH is searched as well, now that the list does not hold it, but it has no
  // files here.
  vc.scan_plugin_folders(read);
  EXPECT_EQ(texts(vc.plugin_menu), (Texts{"D=9000"}));
}

TEST_F(VstFoldersTest, StoredListsReplaceTheRegisteredFolder) {
  // The stored count decides: once present, even 0 or a negative one, it replaces the registered
  // folder, and without it stored paths are ignored. In the third case entry 2 has no tick and
  // counts as ticked, entry 3 has no path and stays as an empty one, and its tick of 7 becomes 1.
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> values;
    std::vector<std::pair<std::string, int>> expected;
  } cases[] = {
      {"count 0", {{"VSTPluginPathCount", "0"}}, {}},
      {"no count", {{"VSTPluginPathData_001", "/x/"}}, {{"REGISTERED", 1}}},
      {"ticks and gaps",
       {{"VSTPluginPathCount", "3"},
        {"VSTPluginPathData_001", "/a/"},
        {"VSTPluginPathUsed_001", "0"},
        {"VSTPluginPathData_002", "/b/"},
        {"VSTPluginPathUsed_003", "7"}},
       {{"/a/", 0}, {"/b/", 1}, {"", 1}}},
      {"negative count", {{"VSTPluginPathCount", "-4"}}, {}},
  };
  for (const auto& c : cases) {
    SettingsStore s(dir.file(std::string(c.name) + ".ini"));
    for (const auto& [name, value] : c.values) s.write_line(name, value);
    VstFolderList folders;
    folders.create(s);
    std::vector<std::pair<std::string, int>> got;
    // The temporary path differs from run to run, so it is replaced by a fixed word the table can
    // name.
    for (const auto& p : folders.paths) got.emplace_back(p.path == vst ? "REGISTERED" : p.path, p.used);
    EXPECT_EQ(got, c.expected) << c.name;
  }
  // 300 stored folders are read as 256; a 257th cannot be added.
  SettingsStore big(dir.file("big.ini"));
  // Only the count is written; entries without a stored path still take up places in the list.
  big.write_int("VSTPluginPathCount", 300);
  VstFolderList folders;
  folders.load_folders(big);
  EXPECT_EQ(folders.paths.size(), 256u);
  EXPECT_FALSE(folders.add_folder("/one/more/"));
}

TEST_F(VstFoldersTest, TheSettingsHoldEveryFolderAndItsTick) {
  VstFolderList folders;
  folders.paths = {{"/a/", 1}, {"/b c/", 0}};
  folders.save_folders(store);
  EXPECT_EQ(store.query_int("VSTPluginPathCount"), 2);
  // Names in the settings count from 1 with three digits, so paths[1] is stored under 002.
  EXPECT_EQ(store.query_text("VSTPluginPathData_002"), "/b c/");
  EXPECT_EQ(store.query_int("VSTPluginPathUsed_001"), 1);
  EXPECT_EQ(store.query_int("VSTPluginPathUsed_002"), 0);
}

class MenuEntryTest : public PluginTest {
 protected:
  VSTCONVERTER& vc = vst_converter();
  ~MenuEntryTest() override {
    VstFolderList none;
    vc.scan_plugin_folders(none);
  }
};

TEST_F(MenuEntryTest, ChoosingAnEntryOpensItsPlugin) {
  std::optional<std::string> saved;
  if (const char* v = std::getenv("VST_PATH")) saved = v;
  ::setenv("VST_PATH", VRLP_TEST_PLUGIN_DIR, 1);
  VstFolderList folders;
  folders.registry_folder();
  vc.scan_plugin_folders(folders);
  // Restored before the first ASSERT below, which could leave the test early. The menu already
  // holds what the later steps need.
  if (saved)
    ::setenv("VST_PATH", saved->c_str(), 1);
  else
    ::unsetenv("VST_PATH");
  // The id depends on which other plug-ins the folder holds, so it is looked up by text. If the
  // entry is not found, 0 fails the check against 9000.
  int32_t command = 0;
  for (const auto& item : vc.plugin_menu)
    if (item.text == "VrlpSynth") command = item.id;
  ASSERT_GE(command, 9000);

  // Loading an entry changes this field of the shared converter, so it is put back at the end.
  const std::string old_dir = vc.LastVstDir;
  SamplerPluginHost sampler_host(vc);
  sampler_host.windows = &windows;
  // One below the first menu id: refused.
  EXPECT_FALSE(sampler_host.load_menu_entry(8999));
  EXPECT_TRUE(sampler_host.load_menu_entry(command));
  EXPECT_TRUE(sampler_host.plugin.loaded());
  EXPECT_EQ(sampler_host.plugin.name, "VrlpSynth");
  EXPECT_EQ(vc.LastVstDir, std::string(VRLP_TEST_PLUGIN_DIR) + "/");
  sampler_host.vst_close();
  vc.LastVstDir = old_dir;
}

}  // namespace
}  // namespace vrlp::test
