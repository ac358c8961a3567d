// The main window's frame worked out without a window: shortcuts and their
// gates, splitter clamps, status-bar texts and the ticks of menus.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/frame/layout.h"
#include "app/frame/menus.h"
#include "app/frame/shortcuts.h"
#include "app/frame/status_texts.h"
#include "tests/support/fakes.h"

using namespace vrlp::frame;

namespace {

// Eight pixels per character: widths independent of any font.
int eight_per_char(const std::string& s) { return int(s.size()) * 8; }

const ItemState* find_item(const std::vector<ItemState>& items, const std::string& name) {
  for (const ItemState& i : items)
    if (i.item == name) return &i;
  return nullptr;
}

}  // namespace

TEST(Shortcuts, TableOfKeys) {
  ShortcutState s;
  struct Case {
    Key key;
    bool modifier, list_focused, sample, loaded, debug;
    Action action;
    bool consumed;
  } cases[] = {
      {Key::Escape, false, false, false, false, false, Action::None, true},
      {Key::Digit1, false, false, false, false, false, Action::FocusFolderTree, true},
      {Key::Digit2, false, false, false, false, false, Action::FocusBankOrFiles, true},
      {Key::Digit3, false, false, false, false, false, Action::FocusSampleList, true},
      {Key::Digit4, false, false, false, false, false, Action::FocusPresetTree, true},
      {Key::A, false, false, false, false, false, Action::ToggleKeyboard, true},
      {Key::A, true, true, false, false, false, Action::SelectAllSamples, true},
      // Ctrl+A elsewhere is left to the focused control.
      {Key::A, true, false, false, false, false, Action::None, false},
      // E sends the current sample to the audio editor; without one it is left to the control.
      {Key::E, false, false, true, false, false, Action::SendToAudioEditor, true},
      {Key::E, false, false, false, false, false, Action::None, false},
      {Key::E, true, false, true, false, false, Action::None, false},
      {Key::X, false, false, false, false, false, Action::ZoomIn, true},
      {Key::Z, false, false, false, false, false, Action::ZoomOut, true},
      // The level keys reach the focused control as well.
      {Key::PadPlus, false, false, true, false, false, Action::LevelZoomIn, false},
      {Key::PadMinus, false, false, true, false, false, Action::LevelZoomOut, false},
      {Key::PadPlus, false, false, false, false, false, Action::None, false},
      {Key::Pad1, false, false, true, true, false, Action::PlayFromLoopStart, true},
      {Key::Pad1, false, false, true, false, false, Action::None, true},
      {Key::F5, false, false, false, false, false, Action::RefreshDrives, true},
      {Key::Grave, false, false, false, false, false, Action::ToggleDualView, true},
      {Key::F8, false, false, false, false, true, Action::SampleListing, true},
      {Key::F8, false, false, false, false, false, Action::None, false},
      {Key::Other, false, false, false, false, false, Action::None, false},
  };
  for (const Case& c : cases) {
    s.modifier_down = c.modifier;
    s.sample_list_focused = c.list_focused;
    s.sample_valid = c.sample;
    s.sample_loaded = c.loaded;
    s.debug = c.debug;
    const Shortcut r = main_shortcut(c.key, s);
    EXPECT_EQ(r.action, c.action) << int(c.key);
    EXPECT_EQ(r.consumed, c.consumed) << int(c.key);
  }
}

TEST(Shortcuts, GatesStopEveryKeyButTheLoopSearchsEscape) {
  bool ShortcutState::*gates[] = {&ShortcutState::sampler_window_enabled, &ShortcutState::sample_list_editing,
                                  &ShortcutState::preset_tree_editing, &ShortcutState::parameter_editor_visible,
                                  &ShortcutState::progress_visible};
  for (auto gate : gates) {
    ShortcutState s;
    s.*gate = true;
    // Renaming a sample: X types into the editor, no zoom.
    for (Key k : {Key::X, Key::Escape, Key::A, Key::Grave}) {
      const Shortcut r = main_shortcut(k, s);
      EXPECT_EQ(r.action, Action::None);
      EXPECT_FALSE(r.consumed);
    }
    s.loop_search_running = true;
    const Shortcut r = main_shortcut(Key::Escape, s);
    EXPECT_EQ(r.action, Action::EndLoopSearch);
    EXPECT_TRUE(r.consumed);
  }
}

TEST(Shortcuts, PreviewWindowKeysAndWhatItPassesOn) {
  EXPECT_EQ(preview_shortcut(Key::Down).action, Action::NextSample);
  EXPECT_TRUE(preview_shortcut(Key::PageDown).consumed);
  EXPECT_EQ(preview_shortcut(Key::PageUp).action, Action::PreviousSample);
  EXPECT_EQ(preview_shortcut(Key::Z).action, Action::ZoomOut);
  // A digit goes on to the main window's table.
  EXPECT_FALSE(preview_shortcut(Key::Digit3).consumed);
  EXPECT_EQ(main_shortcut(Key::Digit3, {}).action, Action::FocusSampleList);
}

TEST(Splitters, GrabZonesAndClamps) {
  const std::array<int32_t, 3> w = {200, 150, 250};
  EXPECT_EQ(splitter_at(196, w, true), -1);
  EXPECT_EQ(splitter_at(197, w, true), 0);
  EXPECT_EQ(splitter_at(200, w, true), 0);
  EXPECT_EQ(splitter_at(349, w, true), 1);
  EXPECT_EQ(splitter_at(600, w, true), 2);
  // Loose audio files: the third boundary grabs nothing.
  EXPECT_EQ(splitter_at(600, w, false), -1);

  // Below 20 stops at 20; far right leaves 17 pixels for the panel's edge.
  EXPECT_EQ(dragged_width(0, 200, -500, w, 1200), 20);
  EXPECT_EQ(dragged_width(0, 200, 5000, w, 1200), 1200 - 17 - 150 - 250);
  EXPECT_EQ(dragged_width(1, 150, 30, w, 1200), 180);
  EXPECT_EQ(dragged_width(1, 150, 3000, w, 10000), 2000);
}

TEST(Splitters, NarrowWindowsTakeFromTheColumnsFirst) {
  using W = std::array<int32_t, 3>;
  struct Case {
    W stored;
    int client, columns, panel;
    W shown;
  } cases[] = {
      {{200, 200, 200}, 1100, 3, 400, {200, 200, 200}},  // room for all
      {{200, 200, 200}, 700, 3, 400, {94, 94, 94}},      // 283 pixels shared alike
      {{320, 200, 80}, 700, 3, 400, {108, 94, 80}},      // in proportion to what each has above 80
      {{200, 50, 200}, 600, 3, 400, {80, 50, 80}},       // down to 80; a narrower column stays
      {{200, 200, 300}, 600, 2, 400, {91, 91, 300}},     // loose audio files: two columns
      {{200, 200, 200}, 700, 3, 0, {200, 200, 200}},     // the dual view needs only the edge
  };
  for (const Case& c : cases) EXPECT_EQ(shown_widths(c.stored, c.client, c.columns, c.panel), c.shown) << c.client;
  // A drag keeps the panel's width, and pushes back no column that already takes more.
  EXPECT_EQ(dragged_width(0, 94, 100, {94, 94, 94}, 700, 400), 95);
  EXPECT_EQ(dragged_width(0, 80, 100, {80, 80, 80}, 600, 400), 80);
  EXPECT_EQ(dragged_width(0, 80, -30, {80, 80, 80}, 600, 400), 50);
}

TEST(Layout, PlayPanel) {
  const PlayPanel p = play_panel(356, 169, {50, 95, 140, 18});
  EXPECT_EQ(p.play.top, 138);
  EXPECT_EQ(p.undo.left, 226);
  EXPECT_EQ(p.send.left, 290);
  EXPECT_EQ(p.mono.left, 100);
  EXPECT_EQ(p.xfade_zoom.left, 191);
}

TEST(StatusTexts, SizeTexts) {
  EXPECT_EQ(size_text(1023, "%i bytes"), "1023 bytes");
  EXPECT_EQ(size_text(1024, "%i bytes"), "1 Kb");
  EXPECT_EQ(size_text(1048575, "%i bytes"), "1023 Kb");
  EXPECT_EQ(size_text(1048576, "%i bytes"), "1.00 MB");
}

TEST(StatusTexts, PathShortenedUntilItFits) {
  const std::string p = "C:\\aaaa\\bbbb\\cccc\\file.sf2";  // 26 characters
  EXPECT_EQ(shorten_path(p, 8 * 26, eight_per_char), p);
  EXPECT_EQ(shorten_path(p, 201, eight_per_char), "C:\\...\\bbbb\\cccc\\file.sf2");
  EXPECT_EQ(shorten_path(p, 199, eight_per_char), "C:\\...\\cccc\\file.sf2");
  EXPECT_EQ(shorten_path(p, 130, eight_per_char), "C:\\...\\file.sf2");
  // Nothing fits: the whole path.
  EXPECT_EQ(shorten_path(p, 100, eight_per_char), p);
  EXPECT_EQ(shorten_path("/home/u/banks/x.sf2", 8 * 17, eight_per_char), "/.../banks/x.sf2");
}

TEST(StatusTexts, FileAndDiscStatus) {
  vrlp::test::TempDir dir;
  const std::string f = dir.file("bank.stw");
  std::ofstream(f) << std::string(500, 'x');
  std::ofstream(dir.file("bank.sti")) << std::string(100, 'x');
  StatusPanels s = file_status(f, false, 2000, eight_per_char, "Location:", "%i bytes");
  EXPECT_EQ(s.text[0], "Location:");
  EXPECT_EQ(s.text[1], "    " + f);
  EXPECT_EQ(s.text[2], "500 bytes");
  EXPECT_FALSE(s.hint);
  // SampleTank: the two companion files count (bank.sti here; bank.stw is the file itself).
  EXPECT_EQ(file_status(f, true, 2000, eight_per_char, "Location:", "%i bytes").text[2], "600 bytes");
  s = file_status(dir.file("missing"), false, 40, eight_per_char, "Location:", "%i bytes");
  EXPECT_EQ(s.text[2], "---");
  EXPECT_TRUE(s.hint);
  EXPECT_EQ(s.hint_text, dir.file("missing"));

  DiscStatusInput d;
  d.drive_name = "/dev/sr0";
  StatusPanels c = disc_status(d, "Size of CD", "Size of DISK: %i MB", "Virtual disk:", "CDROM:");
  EXPECT_EQ(c.text[3], "Size of CD: ---");
  EXPECT_EQ(c.text[0], "CDROM:");
  EXPECT_EQ(c.text[1], "/dev/sr0");
  EXPECT_TRUE(c.centre_path);
  d.sectors = 1024;
  EXPECT_EQ(disc_status(d, "Size of CD", "Size of DISK: %i MB", "Virtual disk:", "CDROM:").text[3],
            "Size of CD: 2 MB");
  d.image_open = true;
  d.image_path = "/x/disc.iso";
  c = disc_status(d, "Size of CD", "Size of DISK: %i MB", "Virtual disk:", "CDROM:");
  EXPECT_EQ(c.text[0], "Virtual disk:");
  EXPECT_EQ(c.text[1], "    /x/disc.iso");
  EXPECT_EQ(c.text[3], "Size of DISK: 2 MB");
  EXPECT_FALSE(c.centre_path);
  // Below 1 MB (512 sectors of 2 KB) in KB.
  for (const auto& [sectors, text] : {std::pair<uint32_t, const char*>{103, "Size of DISK: 206 KB"},
                                      {511, "Size of DISK: 1022 KB"},
                                      {512, "Size of DISK: 1 MB"}}) {
    d.sectors = sectors;
    EXPECT_EQ(disc_status(d, "Size of CD", "Size of DISK: %i MB", "Virtual disk:", "CDROM:").text[3], text);
  }
  d.sectors = 103;
  EXPECT_EQ(disc_status(d, "Size of CD", "Wielkość dysku: %i MB", "Virtual disk:", "CDROM:").text[3],
            "Wielkość dysku: 206 KB");
}

TEST(Menus, SampleMenuTicksAndCaptions) {
  auto menu = sample_menu(0, true, false, 30);
  EXPECT_TRUE(find_item(menu, "Menu_KeepZoomSettings")->checked);
  EXPECT_FALSE(find_item(menu, "SampleMenu_AutoPlay")->checked);
  EXPECT_EQ(find_item(menu, "Menu_xfade_0")->caption, "Linear : 0%");
  EXPECT_EQ(find_item(menu, "Menu_xfade_30")->caption, "Equal Power : 30%");
  int ticked = 0;
  for (const ItemState& i : menu)
    if (i.item.rfind("Menu_xfade_", 0) == 0 && i.checked) ++ticked;
  EXPECT_EQ(ticked, 1);
  EXPECT_TRUE(find_item(menu, "Menu_xfade_30")->checked);
  // A value not on the menu marks none.
  menu = sample_menu(1, false, true, 25);
  for (const ItemState& i : menu)
    if (i.item.rfind("Menu_xfade_", 0) == 0) { EXPECT_FALSE(i.checked); }
  EXPECT_EQ(find_item(menu, "SampleMenu_AutoPlay")->caption, "Autoodtwarzanie");
}
