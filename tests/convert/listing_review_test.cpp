/*
 * Checks four small pieces behind the conversion windows with plain values: the sort items of the
 * listing menu, the folder remembered for listings, the bounds of the report view and the captions
 * of the destination menu. Each test calls the functions directly and compares what they return or
 * leave behind. The remembered folder outlives a single call, so its test empties it again at the
 * end.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "app/convert/dest_keys.h"
#include "app/convert/listing.h"
#include "app/convert/model_report.h"
#include "app/form_state.h"

namespace vrlp::test {
namespace {

using namespace convert;

TEST(ListingSubmenu, OrderItemsWriteTheirPairAndTickFromIt) {
  // (SortSamples, SortMoreSamples) per item, and the single tick it gives back.
  const int pairs[4][2] = {{0, 0}, {1, 0}, {0, 1}, {0, 2}};
  for (int n = 0; n < 4; ++n) {
    SETTINGS s;
    // The starting pair (1, 2) belongs to no item, so a call that wrote nothing would fail for
    // every n.
    s.SortSamples = 1;
    s.SortMoreSamples = 2;
    set_listing_order(s, n);
    EXPECT_EQ(s.SortSamples, pairs[n][0]) << n;
    EXPECT_EQ(s.SortMoreSamples, pairs[n][1]) << n;
    const std::array<bool, 4> t = listing_order_ticks(s);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(t[size_t(i)], i == n) << n << " " << i;
  }
  // A settings file with both values set ticks two items.
  SETTINGS both;
  both.SortSamples = 1;
  both.SortMoreSamples = 1;
  EXPECT_EQ(listing_order_ticks(both), (std::array<bool, 4>{false, true, true, false}));
}

TEST(ListingSubmenu, LastFolderEndsWithSlash) {
  EXPECT_EQ(listing_last_dir(), "");
  remember_listing_dir("/home/u/lists/bank.txt");
  EXPECT_EQ(listing_last_dir(), "/home/u/lists/");
  listing_last_dir().clear();
}

TEST(ModelReportView, LiesFortyPixelsInsideTheClientArea) {
  // The margin comes off both sides: 800 - 2 * 40 = 720 and 600 - 2 * 40 = 520.
  const ReportBounds b = model_report_bounds(800, 600);
  EXPECT_EQ(b.left, 40);
  EXPECT_EQ(b.top, 40);
  EXPECT_EQ(b.width, 720);
  EXPECT_EQ(b.height, 520);
  EXPECT_EQ(kModelReportTabStops.front(), 25);
  EXPECT_EQ(kModelReportTabStops.back(), 440);
}

TEST(DestinationMenu, CaptionsTheWindowCopiesFollowTheLanguage) {
  TForm1State f;
  SF2 model;
  DestMenus m;
  // Polish, English, Polish: the last opening has to replace captions already changed twice, and
  // its texts are the ones compared below.
  f.FLanguage = 1;
  m.dest_menu_open(f, model, nullptr);
  f.FLanguage = 0;
  m.dest_menu_open(f, model, nullptr);
  f.FLanguage = 1;
  m.dest_menu_open(f, model, nullptr);
  const std::vector<std::string>& names = dest_menu_caption_items();
  for (const char* n : {"Menu_Dest_KontaktParam", "Menu_Dest_KontaktStruct", "Menu_Dest_KontaktMode3",
                        "Menu_SampleFolders2", "Menu_KeepSampleReferences2"})
    EXPECT_NE(std::find(names.begin(), names.end(), n), names.end()) << n;
  EXPECT_EQ(m.item("Menu_Dest_KontaktParam").caption, "Optymalna konwersja (jedna grupa = powtarzające się strefy)");
  EXPECT_EQ(m.item("Menu_SampleFolders2").caption, "Docelowe katalogi...");
  EXPECT_EQ(m.item("Menu_KeepSampleReferences2").caption, "Zachowuj oryginalne ścieżki próbek");
}

}  // namespace
}  // namespace vrlp::test
