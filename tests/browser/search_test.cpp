// The file search: breadth-first order, Escape, filters, hidden entries.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/browser/file_search.h"
#include "app/browser/folder_browser.h"
#include "app/browser/source_filters.h"
#include "app/form_state.h"
#include "formats/audio/probes.h"
#include "model/bank_model.h"
#include "tests/support/fakes.h"

using namespace vrlp::browser;
using vrlp::test::TempDir;

namespace {

void make_file(const std::string& path) { ASSERT_TRUE(vrlp::test::write_file(path, {1, 2, 3, 4})); }

// A tree: top/{x.sf2, A/{a.sf2, C/c.sf2}, B/{b.sf2, C/c.sf2}}
std::string make_tree(const TempDir& dir) {
  const std::string top = dir.path() + "/top/";
  std::filesystem::create_directories(top + "A/C");
  std::filesystem::create_directories(top + "B/C");
  std::filesystem::create_directories(top + ".hid");
  make_file(top + "x.sf2");
  make_file(top + "A/a.sf2");
  make_file(top + "A/C/c.sf2");
  make_file(top + "B/b.sf2");
  make_file(top + "B/C/c.sf2");
  make_file(top + ".hid/h.sf2");
  make_file(top + ".dot.sf2");
  return top;
}

// Escape arrives at the n-th pump call.
class EscapeAfter : public vrlp::test::FakePump {
 public:
  int escape_at = 0;
  bool escape_pressed() override { return ++checks == escape_at; }
  int checks = 0;
};

}  // namespace

TEST(Search, BreadthFirstOrderAndSortedResult) {
  vrlp::test::HostFixture host;
  SF2 bank;  // the bank whose filter and lists the browser sets
  TempDir dir;
  const std::string top = make_tree(dir);
  TForm1State form;
  form.FFolder = top;
  form.FBankIndex = 3;
  bank.source_format = SOURCE_SF2;
  bank.preset_count = 5;
  SearchResult r = SearchSampleFiles(bank, form, choose_search(bank, form, 0), english_texts());
  EXPECT_TRUE(r.ran);
  EXPECT_FALSE(r.cancelled);
  EXPECT_EQ(r.folders, (std::vector<std::string>{top, top + "A/", top + "B/", top + "A/C/", top + "B/C/"}));
  EXPECT_EQ(r.bank_items, (std::vector<std::string>{"a.sf2", "b.sf2", "c.sf2", "c.sf2", "x.sf2"}));
  EXPECT_TRUE(r.show_convert);
  EXPECT_EQ(form.FBankIndex, -1);
  EXPECT_EQ(bank.preset_count, 0u);
  // Equal names keep the order found: A/C before B/C.
  EXPECT_EQ(bank_path(form, 2), top + "A/C/c.sf2");
  EXPECT_EQ(bank_path(form, 3), top + "B/C/c.sf2");
  EXPECT_EQ(form.FFolder, top);
}

TEST(Search, EscapeEndsTheWalkAfterTheCurrentFolder) {
  vrlp::test::HostFixture host;
  SF2 bank;  // the bank whose filter and lists the browser sets
  EscapeAfter pump;
  // The first look only clears an Escape pressed before the search; the
  // third is when the second folder is about to be read.
  pump.escape_at = 3;
  vrlp::host().pump = &pump;
  TempDir dir;
  const std::string top = make_tree(dir);
  TForm1State form;
  form.FFolder = top;
  bank.source_format = SOURCE_SF2;
  SearchResult r = SearchSampleFiles(bank, form, SearchFilter{}, english_texts());
  vrlp::host().pump = &host.pump;
  EXPECT_TRUE(r.cancelled);
  EXPECT_EQ(r.folders, std::vector<std::string>{top});
  EXPECT_EQ(r.bank_items, std::vector<std::string>{"x.sf2"});
  EXPECT_EQ(bank_path(form, 0), top + "x.sf2");
  EXPECT_GT(pump.calls, 1);  // messages are taken while the walk runs

  // An Escape pressed before the search started ends nothing.
  EscapeAfter before;
  before.escape_at = 1;
  vrlp::host().pump = &before;
  r = SearchSampleFiles(bank, form, SearchFilter{}, english_texts());
  vrlp::host().pump = &host.pump;
  EXPECT_FALSE(r.cancelled);
  EXPECT_EQ(r.folders.size(), 5u);
}

TEST(Search, FiltersByKindAndNameLength) {
  vrlp::test::HostFixture host;
  SF2 bank;  // the bank whose filter and lists the browser sets
  TempDir dir;
  const std::string top = dir.path() + "/";
  std::filesystem::create_directories(top + "sub");
  for (const char* n : {"a.s", "ab.s", "x.rpas", "y.scl", "z.aiff", "w.tdm", "v.tds", "sub/q.wav", "p.sfp",
                        "o.sf2", "n.fxb", "m.fxp"})
    make_file(top + n);
  struct Case {
    int32_t source;
    int entry;  // search menu entry
    std::vector<std::string> want;  // paths relative to top, in list order
  };
  const std::vector<Case> cases = {
      {SOURCE_WAVE, 3, {"ab.s"}},
      {SOURCE_WAVE, 0, {"sub/q.wav"}},
      {SOURCE_WAVE, 1, {"z.aiff"}},
      {SOURCE_WAVE, 5, {"v.tds", "w.tdm"}},
      {SOURCE_SFP, 0, {"p.sfp"}},
      {SOURCE_HALION, 0, {"m.fxp", "n.fxb"}},
      {SOURCE_AKP, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.source) + "/" + std::to_string(c.entry));
    TForm1State form;
    form.FFolder = top;
    bank.source_format = c.source;
    SearchFilter f = choose_search(bank, form, c.entry);
    SearchResult r = SearchSampleFiles(bank, form, f, english_texts());
    std::vector<std::string> got;
    for (int n = 0; n < form.path_count(); ++n) got.push_back(form.path_of(n).substr(top.size()));
    EXPECT_EQ(got, c.want);
    if (c.source == SOURCE_WAVE) {
      EXPECT_EQ(r.wave_nodes.size(), c.want.size());
      EXPECT_EQ(form.FWaveRecords.size(), c.want.size() * vrlp::formats::WAVE_RECORD_SIZE);
      EXPECT_EQ(form.FAudioFilter[c.entry], 1);
      EXPECT_TRUE(r.bank_items.empty());
      EXPECT_EQ(bank.sample_count, c.want.size());
    } else {
      EXPECT_EQ(r.show_convert, !c.want.empty());
    }
  }
}

TEST(Search, EmptyFolderDoesNothing) {
  vrlp::test::HostFixture host;
  SF2 bank;  // the bank whose filter and lists the browser sets
  TForm1State form;
  form.FBankIndex = 2;
  SearchResult r = SearchSampleFiles(bank, form, SearchFilter{}, english_texts());
  EXPECT_FALSE(r.ran);
  EXPECT_EQ(form.FBankIndex, 2);
  EXPECT_EQ(host.pump.calls, 0);
}

TEST(Search, LinkedFoldersAreNotFollowed) {
  vrlp::test::HostFixture host;
  SF2 bank;  // the bank whose filter and lists the browser sets
  TempDir dir;
  const std::string top = dir.path() + "/";
  std::filesystem::create_directories(top + "a");
  std::filesystem::create_directory_symlink(top, top + "a/loop");
  make_file(top + "a/k.sf2");
  TForm1State form;
  form.FFolder = top;
  form.all_formats = 1;
  SearchResult r = SearchSampleFiles(bank, form, SearchFilter{}, english_texts());
  EXPECT_EQ(r.folders, (std::vector<std::string>{top, top + "a/"}));
  EXPECT_EQ(r.bank_items, std::vector<std::string>{"k.sf2"});
}
