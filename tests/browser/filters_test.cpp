// Source filters: the tables, what a choice sets, and the recent-image list.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/browser/source_filters.h"
#include "app/form_state.h"
#include "model/bank_model.h"
#include "tests/support/fakes.h"

using namespace vrlp::browser;

// Checks the filter tables, what choosing an entry writes, and the ordering of the recent-image
// list. A choice is an index into a table, found by key; the choose_ functions write the result
// into the bank's source_format and into the form, and return what the display needs, such as a
// picture or whether to list the folder again. Several tests reuse one bank and form across calls,
// so each call starts from what the last one left unless the test resets it.
TEST(Filters, TablesAreComplete) {
  // Sets drop duplicates, so the size checks below hold only if no key and no item name occurs
  // twice across the tables.
  std::set<std::string> keys, items;
  const std::vector<BankFilter> banks = bank_filters();
  const std::vector<AudioFilter> audio = audio_filters();
  EXPECT_EQ(banks.size(), 19u);
  EXPECT_EQ(audio.size(), 8u);
  for (const auto& f : banks) {
    keys.insert(f.key);
    items.insert(f.item);
    // A bank picture is 100 plus the source code, so code 7 needs picture 107; an entry with a
    // negative code needs 130.
    EXPECT_EQ(f.picture, f.code < 0 ? 130 : 100 + f.code) << f.item;
  }
  for (const auto& f : audio) {
    keys.insert(f.key);
    items.insert(f.item);
    EXPECT_EQ(f.transparent == Transparent::Lime, std::string(f.item) == "Menu_AIFF");
  }
  // Drive entries add to the item names only, which is why the key count below leaves them out.
  for (const auto& d : drive_items) items.insert(d.item);
  EXPECT_EQ(keys.size(), banks.size() + audio.size());
  EXPECT_EQ(items.size(), banks.size() + audio.size() + DRIVE_ITEM_COUNT);
  EXPECT_EQ(find_bank_filter("wusiksnd"), 17);
  EXPECT_EQ(find_audio_filter("tripledat"), 4);
  // An unknown key gives -1. The other tests cast the result straight to size_t, so a misspelt key
  // there would become a huge index.
  EXPECT_EQ(find_bank_filter("scsi0"), -1);
}

TEST(Filters, BankFilterChoices) {
  vrlp::test::HostFixture host;
  SF2 bank;  // the bank whose filter and lists the browser sets
  TForm1State form;
  struct Case {
    int32_t old_code;
    uint8_t old_all;
    const char* key;
    int32_t code;
    uint8_t all;
    bool rebuild;
    int picture;
  };
  // With "allformats" the old source matters: a wave source falls back to SF2, while an Akai disc
  // keeps its code. The tree is rebuilt in the cases that start from a disc source, even where the
  // code stays the same.
  for (const Case& c : {Case{SOURCE_WAVE, 0, "allformats", SOURCE_SF2, 1, false, 130},
                        Case{SOURCE_AKAI_CD, 0, "allformats", SOURCE_AKAI_CD, 1, true, 130},
                        Case{SOURCE_GIG, 1, "dls", SOURCE_DLS, 0, false, 107},
                        Case{SOURCE_EMU_CD, 0, "sf2", SOURCE_SF2, 0, true, 100},
                        Case{SOURCE_AUTODETECT_CD, 0, "tyros", SOURCE_TYROS, 0, true, 121}}) {
    SCOPED_TRACE(c.key);
    // Bank and form are set anew for each case, because the choice overwrites them.
    bank.source_format = c.old_code;
    form.all_formats = c.old_all;
    form.FFolder = "/some/";
    FilterChange ch = choose_bank_filter(bank, form, size_t(find_bank_filter(c.key)));
    EXPECT_EQ(bank.source_format, c.code);
    EXPECT_EQ(form.all_formats, c.all);
    EXPECT_EQ(ch.old_code, c.old_code);
    EXPECT_EQ(ch.rebuild_tree, c.rebuild);
    EXPECT_EQ(ch.picture, c.picture);
    EXPECT_TRUE(ch.relist);
  }
  // With no folder open there is nothing to list again.
  form.FFolder.clear();
  EXPECT_FALSE(choose_bank_filter(bank, form, 1).relist);
}

TEST(Filters, AudioFilterLeavesOneKindOrAll) {
  vrlp::test::HostFixture host;
  SF2 bank;  // the bank whose filter and lists the browser sets
  TForm1State form;
  // Starts at 1 so that the 0 expected below proves the choice cleared it.
  form.all_formats = 1;
  FilterChange ch = choose_audio_filter(bank, form, size_t(find_audio_filter("allaudio")));
  EXPECT_EQ(bank.source_format, SOURCE_WAVE);
  EXPECT_EQ(form.all_formats, 0);
  EXPECT_EQ(ch.picture, 130);
  for (int k = 0; k < 20; ++k) EXPECT_EQ(form.FAudioFilter[k], k < 7 ? 1 : 0);
  ch = choose_audio_filter(bank, form, size_t(find_audio_filter("flac")));
  // Slots 0 to 6 were on after "allaudio"; a single kind must switch off the rest and leave only
  // slot 4.
  for (int k = 0; k < 20; ++k) EXPECT_EQ(form.FAudioFilter[k], k == 4 ? 1 : 0);
  ch = choose_audio_filter(bank, form, size_t(find_audio_filter("aif")));
  EXPECT_EQ(ch.picture, 103);
  EXPECT_EQ(ch.transparent, Transparent::Lime);
  EXPECT_FALSE(ch.rebuild_tree);
}

TEST(Filters, DiscSourceAndImageCode) {
  vrlp::test::HostFixture host;
  SF2 bank;  // the bank whose filter and lists the browser sets
  TForm1State form;
  form.FFolder = "/x/";
  form.all_formats = 1;
  DiscChoice d = choose_disc_source(bank, form, 3);  // Menu_SCSI203
  EXPECT_EQ(d.code, SOURCE_AUTODETECT_CD);
  EXPECT_EQ(d.target, 3);
  EXPECT_EQ(bank.source_format, SOURCE_AUTODETECT_CD);
  EXPECT_EQ(form.all_formats, 0);
  EXPECT_TRUE(form.FFolder.empty());
  // Menu position 23 selects the E-mu code directly, where position 3 left the type to be
  // detected.
  EXPECT_EQ(choose_disc_source(bank, form, 16 + 7).code, SOURCE_EMU_CD);
  // The two signatures differ in the fourth byte only, so all four must be compared. With the flag
  // false even "EMU3" gives the Akai code.
  const uint8_t emu[4] = {'E', 'M', 'U', '3'}, other[4] = {'E', 'M', 'U', '4'};
  EXPECT_EQ(image_source_code(true, emu, 4), SOURCE_EMU_CD);
  EXPECT_EQ(image_source_code(false, emu, 4), SOURCE_AKAI_CD);
  EXPECT_EQ(image_source_code(true, other, 4), SOURCE_AKAI_CD);
}

TEST(Filters, RecentImagesMoveToTheFront) {
  RecentImages list;
  // Inserting from 20 down to 1 leaves entry k holding image k + 1.
  for (int i = 20; i >= 1; --i) list.put_first("/img/" + std::to_string(i) + ".iso", i);
  ASSERT_EQ(list.entries[0].path, "/img/1.iso");
  ASSERT_EQ(list.entries[19].path, "/img/20.iso");

  // A new image drops the twentieth.
  list.put_first("/img/new.nrg", 2);
  EXPECT_EQ(list.entries[0].path, "/img/new.nrg");
  EXPECT_EQ(list.entries[0].sector_mode, 2);
  EXPECT_EQ(list.entries[1].path, "/img/1.iso");
  EXPECT_EQ(list.entries[19].path, "/img/19.iso");

  // An image at position 5 moves up without a copy; its sector mode is the new one.
  const std::string fifth = list.entries[5].path;
  list.put_first(fifth, 7);
  EXPECT_EQ(list.entries[0].path, fifth);
  EXPECT_EQ(list.entries[0].sector_mode, 7);
  EXPECT_EQ(list.entries[1].path, "/img/new.nrg");
  EXPECT_EQ(list.entries[5].path, "/img/4.iso");
  EXPECT_EQ(list.entries[6].path, "/img/6.iso");
  EXPECT_EQ(list.entries[19].path, "/img/19.iso");

  // The top image again, or no image at all, changes nothing.
  const auto before = list.entries;
  // The sector mode passed here is 1, yet the entry must keep its 7.
  list.put_first(fifth, 1);
  list.put_first("", 0);
  for (size_t k = 0; k < RecentImages::SIZE; ++k) {
    EXPECT_EQ(list.entries[k].path, before[k].path);
    EXPECT_EQ(list.entries[k].sector_mode, before[k].sector_mode);
  }

  // Captions count from 1, so caption 3 shows entry 2: the file name without its folder, with the
  // ampersand doubled.
  list.entries[2].path = "/d/R&B.iso";
  EXPECT_EQ(list.caption(3), " 3: R&&B.iso");
  EXPECT_EQ(list.caption(1).substr(0, 4), " 1: ");
  list.clear();
  EXPECT_EQ(list.caption(1), "");
  EXPECT_EQ(list.entries[0].sector_mode, 0);
}
