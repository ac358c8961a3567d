// Folder listings under the source filters, the byte-order sort, the path
// list and the folder-tree rules, on temporary folder trees.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/browser/folder_browser.h"
#include "app/browser/source_filters.h"
#include "app/form_state.h"
#include "formats/audio/probes.h"
#include "model/bank_model.h"
#include "tests/support/fakes.h"

using namespace vrlp::browser;
using vrlp::test::TempDir;

namespace {

// Builds small temporary folders and checks what listing them returns and what it leaves in the
// form. A filter choice sets the source code and audio flags, and list_folder then reads those
// with FFolder and fills the path list, so the choice must come before the listing. bank_path and
// wave_path look that list up by position, which must match the order of the displayed items. The
// remaining tests call the name, icon and folder-tree functions directly, the last one with the
// environment redirected.
void touch(const std::string& path, std::vector<uint8_t> bytes = {1, 2, 3}) {
  ASSERT_TRUE(vrlp::test::write_file(path, bytes));
}

// The sizes must agree for a reader to accept it: 48 bytes in all, so the RIFF size is 40, and
// mono 16-bit at 44100 Hz gives 88200 bytes per second. The four data bytes are two frames.
std::vector<uint8_t> tiny_wav() {
  // RIFF WAVE with a 16-byte fmt chunk and 4 data bytes.
  std::vector<uint8_t> b = {'R', 'I', 'F', 'F', 40, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                            1,   0,   1,   0,   0x44, 0xAC, 0, 0, 0x88, 0x58, 1, 0, 2, 0, 16, 0,
                            'd', 'a', 't', 'a', 4, 0, 0, 0, 0, 0, 0, 0};
  return b;
}

// Reads the whole path list in list order, whatever kind each entry is.
std::vector<std::string> paths(const TForm1State& form) {
  std::vector<std::string> out;
  for (int n = 0; n < form.path_count(); ++n) out.push_back(form.path_of(n));
  return out;
}

}  // namespace

TEST(Listing, BankFiltersListTheirExtensionsSortedByBytes) {
  vrlp::test::HostFixture host;
  SF2 bank;  // the bank whose filter and lists the browser sets
  TempDir dir;
  for (const char* name : {"alpha.sf2", "Zeta.sf2", "upper.SF2", "a.WusikSND", "b.bnk", "c.wusikprst", "d.snd",
                           "e.gig", "f.txt", "g.p", "h.sts", "song.xrns"})
    touch(dir.file(name));
  // A folder with a bank extension must not be taken for a bank; no expected list below holds it.
  std::filesystem::create_directory(dir.file("folder.sf2"));

  struct Case {
    const char* filter_key;
    std::vector<std::string> want;
  };
  // Extensions match in either case, so upper.SF2 is found, but names sort by byte value: capitals
  // come first, which puts Zeta before alpha.
  const std::vector<Case> cases = {
      {"sf2", {"Zeta.sf2", "alpha.sf2", "upper.SF2"}},
      {"wusiksnd", {"a.WusikSND", "b.bnk", "c.wusikprst"}},
      {"sts", {"g.p", "h.sts"}},
      {"renoise", {"song.xrns"}},
      {"solton", {"d.snd"}},
      // Solton sounds are not among the all-formats extensions.
      {"allformats", {"Zeta.sf2", "a.WusikSND", "alpha.sf2", "b.bnk", "c.wusikprst", "e.gig", "g.p", "h.sts",
                      "song.xrns", "upper.SF2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter_key);
    TForm1State form;
    // The slash is needed because full paths are formed as FFolder followed directly by the name.
    form.FFolder = dir.path() + "/";
    // A leftover selection, which must be gone once the new list is in place, since its position
    // would mean another file.
    form.FBankIndex = 4;
    choose_bank_filter(bank, form, size_t(find_bank_filter(c.filter_key)));
    FolderListing l = list_folder(bank, form, english_texts());
    EXPECT_TRUE(l.listed);
    EXPECT_EQ(l.bank_items, c.want);
    EXPECT_EQ(form.FBankIndex, -1);
    EXPECT_EQ(form.FExplorerPath, form.FFolder);
    ASSERT_EQ(form.path_count(), int(c.want.size()));
    for (size_t n = 0; n < c.want.size(); ++n) EXPECT_EQ(bank_path(form, int(n)), form.FFolder + c.want[n]);
    // One past the last entry gives an empty path, not an error.
    EXPECT_EQ(bank_path(form, int(c.want.size())), "");
  }
}

TEST(Listing, EmptyFolderAndDiscSources) {
  vrlp::test::HostFixture host;
  SF2 bank;  // the bank whose filter and lists the browser sets
  TempDir dir;
  TForm1State form;
  form.FFolder = dir.path() + "/";
  bank.source_format = SOURCE_SF2;
  FolderListing l = list_folder(bank, form, english_texts());
  // An empty folder still counts as listed. Only the disc sources below report false, as their
  // contents do not come from a folder.
  EXPECT_TRUE(l.listed);
  EXPECT_TRUE(l.bank_items.empty());
  EXPECT_EQ(form.path_count(), 0);
  for (int32_t code : {SOURCE_AKAI_CD, SOURCE_EMU_CD, SOURCE_AUTODETECT_CD}) {
    bank.source_format = code;
    EXPECT_FALSE(list_folder(bank, form, english_texts()).listed);
  }
}

TEST(Listing, AudioFilesInProbeOrder) {
  vrlp::test::HostFixture host;
  SF2 bank;  // the bank whose filter and lists the browser sets
  TempDir dir;
  // Every file gets the same valid WAV bytes, even k.txt, which must still be missing from the
  // list: the extension decides what is considered. b.wav is created before a.WAV, so creation
  // order cannot pass for list order.
  for (const char* name : {"b.wav", "a.WAV", "c.rpas", "d.scl", "e.aif", "e2.aiff", "f.ogg", "g.s", "h.flac",
                           "i.tds", "j.tdm", "k.txt"})
    touch(dir.file(name), tiny_wav());
  TForm1State form;
  form.FFolder = dir.path() + "/";
  // Old content that must be replaced, not appended to; the exact size check below would catch the
  // extra five bytes.
  form.FWaveRecords = "stale";
  choose_audio_filter(bank, form, size_t(find_audio_filter("allaudio")));
  FolderListing l = list_folder(bank, form, english_texts());
  EXPECT_TRUE(l.audio);
  EXPECT_TRUE(l.bank_items.empty());
  const std::vector<std::string> order = {"a.WAV", "b.wav", "c.rpas", "d.scl", "e.aif", "e2.aiff",
                                          "f.ogg", "g.s",   "h.flac", "i.tds", "j.tdm"};
  ASSERT_EQ(form.path_count(), int(order.size()));
  for (size_t n = 0; n < order.size(); ++n) {
    EXPECT_EQ(wave_path(form, int(n)), form.FFolder + order[n]);
    // Bank and audio entries share one path list, so asking for a bank at an audio position must
    // give nothing.
    EXPECT_EQ(bank_path(form, int(n)), "");
  }
  EXPECT_EQ(l.wave_nodes.size(), order.size());
  // Records have a fixed size and lie end to end, one per file: eleven here.
  EXPECT_EQ(form.FWaveRecords.size(), order.size() * vrlp::formats::WAVE_RECORD_SIZE);
  EXPECT_EQ(l.wave_nodes[0].text, "a.WAV");
  EXPECT_EQ(l.wave_nodes[8].text, "h.flac");  // listed by the whole name, as every file is
  // The probed files are the bank: one sample per file.
  EXPECT_EQ(bank.sample_count, order.size());
  // A node carries the position of its file, which ties it to the matching path and record.
  EXPECT_EQ(l.wave_nodes[3].data, 3);
  // One channel and four data bytes are what tiny_wav states, so these values come from the probed
  // file.
  EXPECT_EQ(bank.samples[0].channels, 1);
  EXPECT_EQ(bank.samples[0].data_bytes, 4);

  // One kind only: the FLAC filter lists only the FLAC file.
  choose_audio_filter(bank, form, size_t(find_audio_filter("flac")));
  // The second listing replaces the first: paths and records drop from eleven to one.
  l = list_folder(bank, form, english_texts());
  EXPECT_EQ(paths(form), std::vector<std::string>{form.FFolder + "h.flac"});
  EXPECT_EQ(form.FWaveRecords.size(), vrlp::formats::WAVE_RECORD_SIZE);
}

// Names that spell the markers of the old one-text path list must not change
// which file an entry names, and the list holds more than 65,536 entries.
TEST(Listing, PathListEntriesCannotBeSteeredByNames) {
  vrlp::test::HostFixture host;
  SF2 bank;  // the bank whose filter and lists the browser sets
  TempDir dir;
  const std::vector<std::string> names = {"BANK 0001 PATH x.sf2", "a::::b.sf2", "WAVE 0000 PATH .sf2", "z.sf2"};
  for (const auto& n : names) touch(dir.file(n));
  TForm1State form;
  form.FFolder = dir.path() + "/";
  bank.source_format = SOURCE_SF2;
  FolderListing l = list_folder(bank, form, english_texts());
  ASSERT_EQ(l.bank_items.size(), names.size());
  // Checks each item against the path at its own position, so a name containing marker text cannot
  // shift the pairing.
  for (size_t n = 0; n < l.bank_items.size(); ++n) EXPECT_EQ(bank_path(form, int(n)), form.FFolder + l.bank_items[n]);

  TForm1State big;
  // Added in descending order, so the sort has to move every path along with its name. Adding
  // 100000 keeps all numbers at six digits, where byte order equals numeric order.
  for (int i = 70000; i > 0; --i) add_bank_entry(big, "/x/" + std::to_string(100000 + i) + ".sf2");
  std::vector<std::string> sorted = SortBankList(big);
  ASSERT_EQ(sorted.size(), 70000u);
  EXPECT_EQ(sorted[0], "100001.sf2");
  EXPECT_EQ(bank_path(big, 69999), "/x/170000.sf2");
  // Position 65536 does not fit in 16 bits. Counting from 100001 at position 0, it must be 165537;
  // a wrapped index would give 100001.
  EXPECT_EQ(bank_path(big, 65536), "/x/165537.sf2");
}

TEST(Listing, CutExtensionAndIcons) {
  struct Case { std::string in; int32_t source; std::string want; };
  // Only the last suffix is cut. Names from the disc sources stay whole, since a dot there is part
  // of the name, and a dot in a folder name before the last slash does not count.
  for (const Case& c : {Case{"piano.soft.wav", SOURCE_SF2, "piano.soft"}, Case{"noext", SOURCE_SF2, "noext"},
                        Case{"VOL.1", SOURCE_AKAI_CD, "VOL.1"}, Case{"BANK.A", SOURCE_EMU_CD, "BANK.A"},
                        Case{"dir.x/name", SOURCE_SF2, "dir.x/name"}}) {
    std::string s = c.in;
    CutExtension(s, c.source);
    EXPECT_EQ(s, c.want) << c.in;
  }
  // The extension is matched in either case and an unknown one gets 37. Disc sources have one icon
  // each whatever the name, and wave files have none here.
  EXPECT_EQ(bank_list_icon("x.SF2", SOURCE_SF2), 35);
  EXPECT_EQ(bank_list_icon("x.xrns", -1), 52);
  EXPECT_EQ(bank_list_icon("x.unknown", SOURCE_SF2), 37);
  EXPECT_EQ(bank_list_icon("VOLUME", SOURCE_AKAI_CD), 65);
  EXPECT_EQ(bank_list_icon("BANK", SOURCE_EMU_CD), 64);
  EXPECT_EQ(bank_list_icon("a.wav", SOURCE_WAVE), -1);
}

TEST(FolderTree, NodeFoldersAndSubfolders) {
  TempDir dir;
  const std::string root = dir.path() + "/";
  std::filesystem::create_directories(root + "Piano/Soft");
  std::filesystem::create_directories(root + "only_hidden/.secret");
  std::filesystem::create_directories(root + ".hidden/x");
  std::filesystem::create_directories(root + "bass");
  touch(root + "file.sf2");

  // Without hidden folders three remain, and file.sf2 is not one of them. The order ignores case;
  // by bytes Piano would come before bass.
  std::vector<SubFolder> subs = list_subfolders(root, false);
  ASSERT_EQ(subs.size(), 3u);
  EXPECT_EQ(subs[0].name, "bass");
  EXPECT_FALSE(subs[0].has_children);
  EXPECT_EQ(subs[1].name, "only_hidden");
  EXPECT_FALSE(subs[1].has_children);  // its only sub-folder is hidden
  EXPECT_EQ(subs[2].name, "Piano");
  EXPECT_TRUE(subs[2].has_children);
  EXPECT_EQ(subs[2].image(), 5);

  subs = list_subfolders(root, true);
  ASSERT_EQ(subs.size(), 4u);
  EXPECT_EQ(subs[0].name, ".hidden");
  EXPECT_EQ(subs[0].image(), 8);
  EXPECT_EQ(subs[0].selected_image(), 9);

  // Root 2's drive nodes name their mount point; the root itself lists nothing.
  EXPECT_EQ(folder_of_node(2, {}), "");
  // The mount point is taken from the parentheses in the caption, and the remaining names are
  // appended, each with a slash. A drive at "/" must not gain a second slash, and a caption
  // without parentheses gives no folder.
  EXPECT_EQ(folder_of_node(2, {"data (" + dir.path() + ")", "Piano", "Soft"}), root + "Piano/Soft/");
  EXPECT_EQ(folder_of_node(2, {"/ (/)"}), "/");
  EXPECT_EQ(folder_of_node(2, {"no folder"}), "");
  EXPECT_EQ(folder_of_node(3, {"x"}), "");
  const std::string desk = desktop_folder();
  EXPECT_EQ(folder_of_node(0, {}), desk);
  EXPECT_EQ(folder_of_node(0, {"Piano", "Soft"}), desk + "Piano/Soft/");
  EXPECT_EQ(folder_of_node(1, {}), documents_folder());

  std::vector<DriveRoot> drives = drive_roots();
  ASSERT_GE(drives.size(), 1u);
  EXPECT_EQ(drives[0].folder, "/");
  // Every caption must lead back to its own folder, because a node under root 2 is resolved from
  // its caption alone.
  for (const auto& d : drives) EXPECT_EQ(folder_of_drive_caption(d.caption), d.folder) << d.caption;
}

TEST(FolderTree, DesktopFromUserDirs) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() + "/home/Schreibtisch");
  std::filesystem::create_directories(dir.path() + "/cfg");
  // The desktop entry sits behind a comment line and starts with $HOME, so the reader has to skip
  // the one and expand the other.
  const std::string text = "# comment\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n";
  ASSERT_TRUE(vrlp::test::write_file(dir.path() + "/cfg/user-dirs.dirs",
                                     std::vector<uint8_t>(text.begin(), text.end())));
  const char* old_home = std::getenv("HOME");
  const char* old_cfg = std::getenv("XDG_CONFIG_HOME");
  // Copied now because setenv may invalidate the pointers getenv returned. The pointers themselves
  // serve later only to tell unset from set.
  std::string saved_home = old_home ? old_home : "", saved_cfg = old_cfg ? old_cfg : "";
  setenv("HOME", (dir.path() + "/home").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (dir.path() + "/cfg").c_str(), 1);
  EXPECT_EQ(desktop_folder(), dir.path() + "/home/Schreibtisch/");
  EXPECT_EQ(documents_folder(), dir.path() + "/home/");  // no Documents folder: the home folder
  // The environment belongs to the whole process, so it is put back for later tests; a variable
  // that was unset is removed, not left empty. The checks above are EXPECT, which carries on after
  // a failure, so these lines are still reached.
  if (old_home) setenv("HOME", saved_home.c_str(), 1); else unsetenv("HOME");
  if (old_cfg) setenv("XDG_CONFIG_HOME", saved_cfg.c_str(), 1); else unsetenv("XDG_CONFIG_HOME");
}
