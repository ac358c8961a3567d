// The sample panel as drawn in the main window: a known sample's waveform,
// loop and markers at the pixels the view mapping gives, the preset form's
// key map, the empty panel, and a real SoundFont bank's sample on screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QThread>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "app/form_shells.h"
#include "app/main_window/main_window.h"
#include "app/panel/key_map_math.h"
#include "app/panel/readouts.h"
#include "app/panel/wave_math.h"
#include "app/progress_windows.h"
#include "app/settings_store.h"
#include "model/bank_model.h"
#include "model/edit_script.h"
#include "model/loops.h"
#include "formats/open_bank.h"
#include "formats/audio/wave_bank.h"
#include "tests/app/panel_fixture.h"
#include "tests/support/fakes.h"

namespace {

using namespace panel_test;


TEST_F(PanelWindow, TimGM6mbSampleShowsWaveformLoopAndMarkers) {
  const std::filesystem::path source = "/usr/share/sounds/sf2/TimGM6mb.sf2";
  ASSERT_TRUE(vrlp::test::file_installed(source));
  const std::string bank = dir.path() + "/TimGM6mb.sf2";
  std::filesystem::copy_file(source, bank);
  f->FPathList = {{false, bank}};
  f->FBankPath = bank;
  f->ClearLists();
  std::string error;
  ASSERT_TRUE(open_bank(f->Document(), *f, 0, &error)) << error;
  f->RebuildPresetTree();
  f->RebuildSampleList();
  f->SelectFirstPreset();
  app().processEvents();
  f->grab().save(QString::fromStdString(shot_path("sample_panel_preset.png")));

  // A looped sample of the list.
  vcl::TTreeNode* pick = nullptr;
  for (int i = 0; i < f->TreeList->RootCount() && !pick; ++i) {
    vcl::TTreeNode* n = f->TreeList->TopItem(i);
    const SAMPLEDATA& s = f->Bank().samples[size_t(n->Data)];
    if (s.loop_mode != 0 && s.loop_end > s.loop_start && s.loop_start > 1000) pick = n;
  }
  ASSERT_NE(pick, nullptr);
  f->TreeList->SetSelected(pick);
  f->TreeListChange(pick);
  app().processEvents();
  f->grab().save(QString::fromStdString(shot_path("sample_panel_sample.png")));

  const SAMPLEDATA& s = f->Bank().samples[size_t(pick->Data)];
  EXPECT_EQ(f->Label4->Caption(), "Sample: " + get_text(s.name));
  // The loop region lies where the view mapping puts the loop points.
  const int W = f->Panel1->ClientWidth(), O = pm::kWaveTop + 4;
  const uint32_t frames = f->ViewBuffers().left_bytes / 2;
  ASSERT_GT(frames, uint32_t(s.loop_end));
  const pm::ViewSpan v{0, int32_t(frames)};
  const int X = pm::frame_offset(W, v, s.loop_start), Y = pm::frame_offset(W, v, s.loop_end);
  int fill = 0;
  for (int x = X + 3; x < Y + 2; ++x) fill += panel_pixel(x, O + 11) == vcl::RGBColor(255, 255, 191);
  EXPECT_GT(fill, (Y - X) * 3 / 4);
  EXPECT_EQ(panel_pixel(X + 2, O + 11), vcl::clBlack);
  EXPECT_TRUE(f->FHandles[HANDLE_LOOP_START].drawn);
  EXPECT_TRUE(f->FHandles[HANDLE_LOOP_END].drawn);
  EXPECT_TRUE(f->FHandles[HANDLE_START_MARKER].drawn);
  EXPECT_TRUE(f->FHandles[HANDLE_END_MARKER].drawn);
}

// Whether the preset read-out band of the panel shows text: the text drawn
// black on the band's colour in the band's font, found pixel for pixel.
::testing::AssertionResult panel_shows(const std::string& text) {
  const vcl::TColor band = vcl::RGBColor(224, 240, 255);
  QImage drawn(600, 20, QImage::Format_RGB32);
  drawn.fill(vcl::to_qcolor(band));
  vcl::TCanvas c(&drawn);
  c.Brush.Style = vcl::TBrushStyle::bsClear;
  c.Font = vcl::MakeFont("Tahoma", -11, false, 238);
  c.Font.Color = vcl::clBlack;
  c.TextOut(2, 2, text);
  // The box around the text's pixels.
  int left = drawn.width(), right = -1, top = drawn.height(), bottom = -1;
  for (int y = 0; y < drawn.height(); ++y)
    for (int x = 0; x < drawn.width(); ++x)
      if ((drawn.pixel(x, y) & 0xFFFFFF) != (drawn.pixel(0, 0) & 0xFFFFFF)) {
        left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
      }
  if (right < 0) return ::testing::AssertionFailure() << "nothing drawn of \"" << text << "\"";
  const QImage& panel = Form1->PaintBox1->Backing();
  const int w = right - left + 1, h = bottom - top + 1;
  for (int y = 0; y + h <= std::min(panel.height(), 70); ++y)
    for (int x = 0; x + w <= panel.width(); ++x) {
      bool same = true;
      for (int dy = 0; dy < h && same; ++dy)
        for (int dx = 0; dx < w && same; ++dx)
          same = (panel.pixel(x + dx, y + dy) & 0xFFFFFF) == (drawn.pixel(left + dx, top + dy) & 0xFFFFFF);
      if (same) return ::testing::AssertionSuccess();
    }
  return ::testing::AssertionFailure() << "the panel does not show \"" << text << "\"";
}

// A preset of three sparse 1 GiB WAV files in an SFZ: 3 GiB, shown whole.
TEST_F(PanelWindow, APresetOver2GiBShowsItsWholeSize) {
  auto wave = [&](const std::string& name) {
    std::vector<uint8_t> h;
    auto u32 = [&h](uint32_t v) {
      for (int i = 0; i < 4; ++i) h.push_back(uint8_t(v >> (8 * i)));
    };
    auto id = [&h](const char* t) { h.insert(h.end(), t, t + 4); };
    const uint32_t data = 1u << 30;
    id("RIFF"), u32(36 + data), id("WAVE"), id("fmt "), u32(16);
    u32(0x00010001), u32(44100), u32(88200), u32(0x00100002);  // PCM, mono; block 2, 16 bits
    id("data"), u32(data);
    const std::string path = dir.path() + "/" + name;
    ASSERT_TRUE(vrlp::test::write_file(path, h));
    std::filesystem::resize_file(path, h.size() + data);
  };
  for (const char* n : {"a.wav", "b.wav", "c.wav"}) ASSERT_NO_FATAL_FAILURE(wave(n));
  const std::string sfz = dir.path() + "/big.sfz";
  const std::string text = "<region> sample=a.wav lokey=0 hikey=40\n<region> sample=b.wav lokey=41 hikey=80\n"
                           "<region> sample=c.wav lokey=81 hikey=127\n";
  ASSERT_TRUE(vrlp::test::write_file(sfz, std::vector<uint8_t>(text.begin(), text.end())));
  f->FPathList = {{false, sfz}};
  f->FBankPath = sfz;
  f->ClearLists();
  std::string error;
  ASSERT_TRUE(open_bank(f->Document(), *f, 0, &error)) << error;
  f->RebuildPresetTree();
  f->RebuildSampleList();
  f->SelectFirstPreset();
  app().processEvents();
  ASSERT_EQ(f->Bank().sample_count, 3u);
  EXPECT_EQ(f->Lists().state().FPresetBytes, 3ll << 30);
  // The panel's preset read-out shows the text, drawn as the panel draws it.
  EXPECT_TRUE(panel_shows("Size:  3145728 Kb"));
  EXPECT_FALSE(panel_shows("Size:  3145727 Kb")) << "the search tells one text from another";
}

// The external editor round trip with an editor that writes the WAV back
// without a "smpl" chunk (sox halving the level): TimGM6mb's FluteA#6 keeps
// its loop 8577..12734 and its zones go on looping, and the panel shows the
// halved audio at once, though the program never lost the focus.
TEST_F(PanelWindow, EditorWithoutSmplKeepsTheLoopAndThePanelShowsTheEdit) {
  ASSERT_TRUE(vrlp::test::tool_installed("sox"));
  const std::filesystem::path source = "/usr/share/sounds/sf2/TimGM6mb.sf2";
  ASSERT_TRUE(vrlp::test::file_installed(source));
  const std::string bank = dir.path() + "/TimGM6mb.sf2";
  std::filesystem::copy_file(source, bank);
  f->FPathList = {{false, bank}};
  f->FBankPath = bank;
  f->ClearLists();
  std::string error;
  ASSERT_TRUE(open_bank(f->Document(), *f, 0, &error)) << error;
  f->RebuildPresetTree();
  f->RebuildSampleList();
  vcl::TTreeNode* pick = nullptr;
  for (int i = 0; i < f->TreeList->RootCount() && !pick; ++i)
    if (get_text(f->Bank().samples[size_t(f->TreeList->TopItem(i)->Data)].name) == "FluteA#6") pick = f->TreeList->TopItem(i);
  ASSERT_NE(pick, nullptr);
  const uint16_t n = uint16_t(pick->Data);
  f->settings.AutoPlayOnClick = 0;
  f->TreeList->SetSelected(pick);
  f->TreeListChange(pick);
  app().processEvents();
  ASSERT_EQ(f->Bank().samples[n].loop_start, 8577);
  ASSERT_EQ(f->Bank().samples[n].loop_end, 12734);
  auto peak = [&] {
    const SAMPLEBUFFERS& v = f->ViewBuffers();
    int m = 0;
    for (uint32_t i = 0; i + 1 < v.left_bytes && i + 1 < v.left.size(); i += 2)
      m = std::max(m, std::abs(int(int16_t(uint16_t(v.left[i] | v.left[i + 1] << 8)))));
    return m;
  };
  // Each zone of the sample: whether it loops, and its loop.
  auto zone_loops = [&] {
    std::vector<std::array<int32_t, 3>> out;
    for (uint32_t z = 0; z < f->Bank().zone_count; ++z) {
      const ZONEDATA& zone = f->Bank().zones[z];
      if (zone.global || zone.sample != n) continue;
      out.push_back({zone.gen_set[GEN_SAMPLE_MODES] ? SF2::round_int(zone.gens[GEN_SAMPLE_MODES]) : 0, zone.loop_start,
                     zone.loop_end});
    }
    return out;
  };
  const std::vector<std::array<int32_t, 3>> looping = zone_loops();
  ASSERT_FALSE(looping.empty());
  EXPECT_EQ(looping[0][0], 1);
  const int before = peak();
  ASSERT_GT(before, 1000);
  const QImage shown = f->PaintBox1->Backing().copy();

  const std::string editor = dir.path() + "/halve.sh";
  const std::string script =
      "#!/bin/sh\nsox \"$1\" \"$1.t.wav\" vol 0.5 && mv \"$1.t.wav\" \"$1\" && touch \"$1.done\"\n";
  ASSERT_TRUE(vrlp::test::write_file(editor, std::vector<uint8_t>(script.begin(), script.end())));
  std::filesystem::permissions(editor, std::filesystem::perms::owner_all);
  set_text(f->settings.AudioEditorPath, editor);
  f->settings.AudioEditorUpdateLoop = 1;
  f->Menu_WaveEditorClick(nullptr);
  const std::string file = f->Bank().samples[n].source_path;
  ASSERT_EQ(f->Bank().samples[n].editor_file, 1);
  // Deadlines far beyond what either step takes on a loaded machine.
  QElapsedTimer waited;
  waited.start();
  while (waited.elapsed() < 30000 && !std::filesystem::exists(file + ".done")) QThread::msleep(20);
  ASSERT_TRUE(std::filesystem::exists(file + ".done"));
  ASSERT_EQ(vrlp::test::run_command("grep -c smpl '" + file + "'"), "0\n") << "the editor wrote a smpl chunk";

  // The program keeps the focus all along: the edit is read all the same.
  waited.restart();
  while (waited.elapsed() < 30000 && peak() > before * 3 / 4) {
    app().processEvents();
    QThread::msleep(20);
  }
  app().processEvents();
  const SAMPLEDATA& s = f->Bank().samples[n];
  EXPECT_EQ(s.loop_start, 8577);
  EXPECT_EQ(s.loop_end, 12734);
  EXPECT_EQ(s.loop_mode, 1);
  EXPECT_EQ(zone_loops(), looping) << "the zones loop as they did";
  EXPECT_NEAR(peak(), before / 2, 2) << "the panel's audio is the edited file's";
  EXPECT_TRUE(f->PaintBox1->Backing() != shown) << "the panel was drawn again";
}

TEST_F(KnownSample, WaveformLoopMarkersAndReadOutsLandOnTheirPixels) {
  nowe.grid = 0;
  // 1000 frames: the first half at +16384, the second at -16384.
  std::vector<int16_t> audio(1000, 16384);
  std::fill(audio.begin() + 500, audio.end(), int16_t(-16384));
  show(audio);
  SAMPLEDATA& s = f->Bank().samples[0];
  s.loop_mode = 1;
  s.loop_start = 250;
  s.loop_end = 750;
  s.start_marker = s.start_marker_at_load = 100;
  s.end_marker = s.end_marker_at_load = 900;
  paint();
  ASSERT_GT(W, 300);

  const int X = x_of(250, 1000), Y = x_of(750, 1000);
  const int up = P + int(std::floor(h * -0.25)), down = P + int(std::floor(h * 0.25));
  EXPECT_EQ(panel_pixel(W - 5, 70), rgb(224, 240, 255));        // header band
  EXPECT_EQ(panel_pixel(5, O + 1), rgb(255, 255, 240));         // wave band
  EXPECT_EQ(panel_pixel((X + Y) / 2, O + 1), rgb(255, 255, 191)); // loop region
  EXPECT_EQ(panel_pixel(X + 2, O + 20), rgb(0, 0, 0));          // its outline
  EXPECT_EQ(panel_pixel(Y + 2, O + 20), rgb(0, 0, 0));
  EXPECT_EQ(panel_pixel(5, P), rgb(0, 0, 127));                 // zero line
  // Positive audio above the zero line, in the loop colour inside the loop.
  EXPECT_EQ(panel_pixel(X / 2, up), rgb(0, 20, 127));
  EXPECT_EQ(panel_pixel((X + x_of(500, 1000)) / 2 + 2, up), rgb(0, 20, 155));
  EXPECT_EQ(panel_pixel((x_of(500, 1000) + Y) / 2 + 2, down), rgb(0, 20, 155));
  EXPECT_EQ(panel_pixel((Y + W) / 2, down), rgb(0, 20, 127));
  EXPECT_EQ(panel_pixel(X / 2, down), rgb(255, 255, 240));
  EXPECT_EQ(panel_pixel(W - 2, O + 5), rgb(240, 240, 240));     // after the last frame
  EXPECT_EQ(panel_pixel(W - 1, O + 5), rgb(0, 0, 0));           // area frame

  // Markers: dotted green lines, 2 pixels on and 2 off, under their flags.
  const int xs = x_of(100, 1000) + 2, xe = x_of(900, 1000) + 2;
  for (int x : {xs, xe}) {
    EXPECT_EQ(panel_pixel(x, O + 14), rgb(0, 127, 0)) << x;
    EXPECT_EQ(panel_pixel(x, O + 15), rgb(0, 127, 0)) << x;
    EXPECT_NE(panel_pixel(x, O + 16), rgb(0, 127, 0)) << x;
  }
  const QImage& handles = f->ImageSplit->Picture().image();
  auto picture = [&](int x, int y) { return vcl::from_qcolor(QColor(handles.pixel(x, y))); };
  EXPECT_EQ(panel_pixel(xs + 5, O - 2 + 5), picture(5, 5));        // start flag
  EXPECT_EQ(panel_pixel(xe - 27 + 5, O - 2 + 5), picture(5, 18));  // end flag
  EXPECT_EQ(panel_pixel(X + 2 + 3, O - 2 + 5), picture(3, 32));    // loop start handle
  EXPECT_EQ(panel_pixel(Y - 37 + 3, N + 2 - 11 + 5), picture(3, 46));  // loop end handle
  // The handles' hit rectangles, relative to the paint box.
  EXPECT_TRUE(f->FHandles[HANDLE_LOOP_START].drawn);
  EXPECT_EQ(f->FHandles[HANDLE_LOOP_START].left, X + 2);
  EXPECT_EQ(f->FHandles[HANDLE_LOOP_START].top, O - 2 - 13);
  EXPECT_EQ(f->FHandles[HANDLE_END_MARKER].left, xe - 28);

  // The control strip: the thumb's left cap at the far left.
  const int strip = f->Panel_play->Top() - 13 - 6;
  const QImage& scroll = f->Image_WaveScroll->Picture().image();
  EXPECT_EQ(panel_pixel(3, strip + 8), vcl::from_qcolor(QColor(scroll.pixel(49 + 3, 8))));

  // A loop start moved since load shows its line in red, the others black.
  auto red_in = [&](int x0, int y0, int x1, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if (panel_pixel(x, y) == rgb(255, 0, 0)) return true;
    return false;
  };
  EXPECT_FALSE(red_in(280, 30, W - 1, 44));
  f->FLoopBackup = looprec::format(0, 200, 750, 1);
  paint();
  EXPECT_TRUE(red_in(280, 30, 380, 44));
  EXPECT_FALSE(red_in(280, 45, 380, 59));
  EXPECT_FALSE(red_in(280, 15, 380, 29));
  f->FLoopBackup.clear();

  // The selection band is inverted.
  f->FWaveSelection = {1, 0, 1000};
  paint();
  EXPECT_EQ(panel_pixel(5, O + 1), rgb(0, 0, 15));
  f->FWaveSelection = {1, 600, 550};
  paint();
  EXPECT_EQ(panel_pixel(5, O + 1), rgb(255, 255, 240));
  EXPECT_EQ(panel_pixel(x_of(575, 1000) + 3, O + 1), rgb(0, 0, 64));
}

// In Polish the tune read-out ("Strojenie: +33.00") keeps clear of the loop
// column beside it: on its row the texts stand apart as three words.
TEST_F(KnownSample, PolishReadOutsKeepClearOfEachOther) {
  f->Jezyk_Click(f->Menu("Menu_Polski"));
  std::vector<int16_t> audio(4000);
  for (size_t k = 0; k < audio.size(); ++k) audio[k] = int16_t((k % 100) * 300 - 15000);
  show(audio);
  f->Bank().samples[0].fine_tune = 33;
  f->Bank().samples[0].loop_start = 1000;
  f->Bank().samples[0].loop_end = 3000;
  f->Bank().samples[0].loop_mode = 1;
  paint();
  // Columns 160 to 379 of the row at y 30 (the tune's row): runs of text
  // parted by at least 6 blank columns.
  const QImage& shown = f->PaintBox1->Backing();
  const int top = 30 - f->PaintBox1->Top(), ground = int(shown.pixel(379, top + 12));
  int runs = 0, blank = 6;
  for (int x = 160; x < 380; ++x) {
    bool ink = false;
    for (int y = top; y < top + 13 && !ink; ++y) ink = int(shown.pixel(x, y)) != ground;
    if (ink && blank >= 6) ++runs;
    blank = ink ? 0 : blank + 1;
  }
  EXPECT_EQ(runs, 3) << "the tune, the loop start's label and its value";
  f->Jezyk_Click(f->Menu("Menu_English"));
}

// In a 700-pixel window the panel is about 400 pixels wide: the marker
// read-outs wrap onto the mode line's row, clear of it and of each other, and
// no read-out runs into the panel's right edge. In a wide window they keep
// their column at x 380.
TEST_F(KnownSample, MarkerReadOutsStayReadableInANarrowWindow) {
  // Ink (any pixel not the header band's colour) in a rectangle of the panel.
  auto ink = [&](int x0, int y0, int x1, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if (panel_pixel(x, y) != rgb(224, 240, 255)) return true;
    return false;
  };
  // Runs of text on a row from x0 on, parted by at least 8 blank columns
  // (a label and its value, or two words of a value, make one run).
  auto runs_from = [&](int x0, int y) {
    int runs = 0, blank = 8;
    for (int x = x0; x < W - 1; ++x) {  // the band's outline at W - 1
      const bool on = ink(x, y, x + 1, y + 13);
      if (on && blank >= 8) ++runs;
      blank = on ? 0 : blank + 1;
    }
    return runs;
  };
  std::vector<int16_t> audio(123456);
  for (size_t k = 0; k < audio.size(); ++k) audio[k] = int16_t((k % 100) * 300 - 15000);
  f->FSplitWidths[0] = f->FSplitWidths[1] = f->FSplitWidths[2] = 200;
  for (const char* language : {"Menu_English", "Menu_Polski"}) {
    f->Jezyk_Click(f->Menu(language));
    f->resize(700, 700);
    app().processEvents();
    f->FormResize();
    show(audio);
    SAMPLEDATA& s = f->Bank().samples[0];
    s.start_marker = s.start_marker_at_load = 1234;
    s.end_marker = s.end_marker_at_load = 120000;
    s.loop_mode = 1;
    s.loop_start = 100000;
    s.loop_end = 120000;
    paint();
    ASSERT_LE(W, 420) << language;
    // Nothing reaches the last four columns of the header band.
    EXPECT_FALSE(ink(W - 4, 14, W - 1, 76)) << language;
    // Rows 30 and 45 hold no marker read-out right of the loop column's values.
    EXPECT_FALSE(ink(380, 30, W - 1, 59)) << language;
    // Row 60: "Mode:", its value, the start marker's read-out and the end marker's.
    EXPECT_EQ(runs_from(1, 60), 4) << language;
    EXPECT_TRUE(ink(160, 60, 240, 73)) << language;
    if (const char* shots = std::getenv("VRLP_SHOT_DIR"))
      f->grab().save(QString(shots) + "/markers_700_" + language + ".png");
  }

  f->resize(1300, 700);
  app().processEvents();
  f->FormResize();
  show(audio);
  paint();
  ASSERT_GT(W, 600);
  EXPECT_TRUE(ink(380, 30, 440, 44));
  EXPECT_TRUE(ink(380, 45, 440, 59));
  EXPECT_EQ(runs_from(1, 60), 2) << "the mode line alone";
  f->Jezyk_Click(f->Menu("Menu_English"));
}

TEST_F(KnownSample, StereoPairShadowSparseSquaresAndGrid) {
  nowe.grid = 1;
  f->settings.Wave3D = 1;
  std::vector<int16_t> left(10, 16384), right(10, -16384);
  show(left, right);
  paint();
  // Two lanes: the right half below in red, both 10 frames as squares.
  const int Z1 = (O + P) / 2, Z2 = (N + P) / 2, h1 = P - O - 10, h2 = N - P - 10;
  const int y1 = Z1 + int(std::floor(h1 * -0.25)), y2 = Z2 + int(std::floor(h2 * 0.25));
  const int x5 = x_of(5, 10) + 2;
  EXPECT_EQ(panel_pixel(x5, y1), rgb(0, 20, 127));
  EXPECT_EQ(panel_pixel(x5, y2), rgb(191, 20, 0));
  EXPECT_EQ(panel_pixel(x5 + 2, y1 + 2), rgb(31, 63, 31));      // its shadow, one pixel down-right
  EXPECT_EQ(panel_pixel(x5 + 2, y2 + 2), rgb(63, 31, 31));
  EXPECT_EQ(panel_pixel(10, P), rgb(0, 0, 0));                  // lane separator
  // 10 frames at 44100 Hz are 0.23 ms: no grid step reaches 50 pixels.
  bool grey = false;
  for (int x = 3; x < W - 3; ++x) grey = grey || panel_pixel(x, O + 20) == rgb(192, 192, 192);
  EXPECT_FALSE(grey);
  f->settings.Wave3D = 0;
}

TEST_F(KnownSample, EmptyPanelAndTheSnapshotWhileAProgressWindowIsOpen) {
  nowe.grid = 0;
  std::vector<int16_t> audio(1000, 16384);
  show(audio);
  paint();
  const vcl::TColor wave = panel_pixel(W / 2, O + 1);
  ASSERT_EQ(wave, rgb(255, 255, 240));

  // The progress window keeps the panel as it was, whatever the model does.
  Form4->Show();
  app().processEvents();
  f->FCurSample = -1;
  paint();
  EXPECT_EQ(panel_pixel(W / 2, O + 1), wave);
  Form4->Hide();
  app().processEvents();

  // Nothing to show: the tile from the top-left corner, the panel's caption grey.
  paint();
  const QImage& tile = f->Image1->Picture().image();
  for (QPoint p : {QPoint(0, 0), QPoint(7, 3), QPoint(tile.width() + 7, tile.height() + 3)})
    EXPECT_EQ(vcl::from_qcolor(QColor(f->PaintBox1->Backing().pixel(p))),
              vcl::from_qcolor(QColor(tile.pixel(p.x() % tile.width(), p.y() % tile.height()))));
  EXPECT_EQ(f->Panel3->Color(), rgb(128, 128, 128));
}

// The empty panel's foot line speaks the window's language, also right after
// a switch: the panel shows the tile with that line over it, pixel for pixel.
TEST_F(PanelWindow, TheEmptyPanelSaysWhatTheProgramIsInTheWindowsLanguage) {
  struct English {
    TForm1* f;
    ~English() { f->Jezyk_Click(f->Menu("Menu_English")); }
  } english{f};
  const QImage& tile = f->Image1->Picture().image();
  ASSERT_FALSE(tile.isNull());
  const std::pair<const char*, const char*> lines[] = {
      {"Menu_Polski", "Vorlamp - konwerter instrumentów samplerów"},
      {"Menu_English", "Vorlamp - sampler instrument converter"}};
  for (const auto& [language, line] : lines) {
    SCOPED_TRACE(language);
    f->Jezyk_Click(f->Menu(language));
    app().processEvents();
    const QImage shown = f->PaintBox1->Backing().copy();
    const int width = f->Panel1->ClientWidth(), height = f->Panel1->ClientHeight() - f->PaintBox1->Top();
    ASSERT_GE(shown.width(), width);
    ASSERT_GE(shown.height(), height);
    QImage expected(shown.size(), QImage::Format_RGB32);
    {
      vcl::TCanvas c(&expected);
      for (int x = 0; x < expected.width(); x += tile.width())
        for (int y = 0; y < expected.height(); y += tile.height())
          QPainter(&expected).drawImage(x, y, tile);
      c.Font = vcl::MakeFont("Tahoma", -9, false, 238);
      c.Font.Color = vcl::RGBColor(64, 64, 64);
      c.Brush.Style = vcl::TBrushStyle::bsClear;
      c.TextOut(5, height - 16, line);
    }
    int differing = 0;
    for (int y = height - 20; y < height; ++y)
      for (int x = 0; x < width; ++x) differing += shown.pixel(x, y) != expected.pixel(x, y);
    EXPECT_EQ(differing, 0);
  }
}

TEST_F(KnownSample, PresetFormKeyMapZonesAndRootKey) {
  ZONEDATA& z = one_zone_preset("Z");
  z.gens[GEN_KEY_RANGE] = 60 + 256 * 64;
  z.gens[GEN_VEL_RANGE] = 0 + 256 * 127;
  f->Lists().state().FKeyMapLow = 60;
  f->Lists().state().FKeyMapHigh = 64;
  f->FCurPreset = 1;
  f->FCurLayer = f->FCurZone = -1;
  f->FCurSample = -1;
  f->FEmptyPanelNode = -1;
  f->Panel_play->Hide();
  paint();
  EXPECT_EQ(f->FKeyMapK0, 60);
  EXPECT_EQ(f->FKeyMapK1, 72);

  // Geometry of the map: rows 48.. of its own bitmap land at panel row 62.
  const int Wm = f->Panel1->ClientWidth(), Bm = f->Panel1->ClientHeight() - 13 - 1;
  const int Tk = Bm - 12, Bk = Bm - 11, Nk = Bm - 59, G = 27;
  auto row = [](int map_row) { return map_row + 62 - 48; };
  const int top = Tk - Nk * 10 / G, left = 40 - 1;
  EXPECT_EQ(panel_pixel(left + 3, row(Bk - 3)), rgb(190, 93, 0));  // the zone's colour
  EXPECT_EQ(panel_pixel(left + 3, row(top - 2)), rgb(255, 230, 240));  // velocity column 0 above it
  EXPECT_EQ(panel_pixel(left, row(top)), rgb(0, 0, 0));
  // Root key 60 (no zone selected) in dark red on the white keys' part.
  const int root_mid = (Tk + Tk - Nk * 3 / G) / 2;
  EXPECT_EQ(panel_pixel(30, row(root_mid)), rgb(127, 0, 0));
  // The band above the map.
  EXPECT_EQ(panel_pixel(Wm - 5, 55), rgb(224, 240, 255));

  // A small placeholder sample named "zero" leaves its zone off the map; the
  // same name on a larger sample is drawn.
  set_text(f->Bank().samples[0].name, "zero");
  f->Bank().samples[0].data_bytes = 1000;
  paint();
  EXPECT_EQ(panel_pixel(left + 3, row(Bk - 3)), rgb(255, 230, 240));
  f->Bank().samples[0].data_bytes = 3000;
  paint();
  EXPECT_EQ(panel_pixel(left + 3, row(Bk - 3)), rgb(190, 93, 0));

  // Selecting the zone turns the root highlight blue (root key from the zone).
  z.gen_set[GEN_ROOT_KEY] = 1;
  z.gens[GEN_ROOT_KEY] = 60;
  f->FCurLayer = 0;
  f->FCurZone = 0;
  paint();
  EXPECT_EQ(panel_pixel(30, row(root_mid)), rgb(0, 0, 191));
  EXPECT_EQ(f->Label4->Caption(), f->Text(93) + ": Z");
}

// A zone of the lower half of the velocities with a key fade-in: its fade
// triangle lies inside the zone, none of it in the empty upper half.
TEST_F(KnownSample, KeyFadeTriangleStaysInsideItsZone) {
  ZONEDATA& z = one_zone_preset("Z");
  z.gens[GEN_KEY_RANGE] = 60 + 256 * 64;
  z.gens[GEN_VEL_RANGE] = 0 + 256 * 63;
  z.fades[0] = 60;
  z.fades[1] = 64;
  f->Lists().state().FKeyMapLow = 60;
  f->Lists().state().FKeyMapHigh = 64;
  f->FCurPreset = 1;
  f->FCurLayer = f->FCurZone = -1;
  f->FCurSample = -1;
  f->FEmptyPanelNode = -1;
  f->Panel_play->Hide();
  paint();
  const int Wm = f->Panel1->ClientWidth(), Bm = f->Panel1->ClientHeight() - 13 - 1;
  auto row = [](int map_row) { return map_row + 62 - 48; };
  // Velocities 0..63 end at x = 40 + (Wm - 40) x 64 / 128, the zone's right edge.
  const int right = 40 + (Wm - 40) * 64 / 128;
  const vcl::TColor zone = rgb(190, 93, 0), fade = rgb(158, 61, 0);
  int inside = 0, outside = 0;
  for (int y = row(48); y < row(Bm - 12); ++y)
    for (int x = 41; x < Wm - 1; ++x) {
      const vcl::TColor c = panel_pixel(x, y);
      if (c == fade) ++(x < right ? inside : outside);
      if (c == zone && x > right) ++outside;
    }
  EXPECT_GT(inside, 100);
  EXPECT_EQ(outside, 0);
}

// The zone form's read-outs in a 700-pixel window (a panel of about 400
// pixels): every text is drawn whole on its row, none over another and none
// past the panel's edge. In a wide window the right column stays at x 320,
// values at 390.
TEST_F(KnownSample, ZoneReadOutsStayReadableInANarrowWindow) {
  ZONEDATA& z = one_zone_preset("Grand Piano C4");
  z.gens[GEN_KEY_RANGE] = 36 + 256 * 96;
  z.gens[GEN_VEL_RANGE] = 0 + 256 * 127;
  z.gen_set[GEN_ROOT_KEY] = 1;
  z.gens[GEN_ROOT_KEY] = 61;
  z.gens[GEN_PAN] = -255;
  z.gen_set[GEN_ATTENUATION] = 1;
  z.gens[GEN_ATTENUATION] = 123;
  z.gens[GEN_FINE_TUNE] = -33.5f;
  z.gens[GEN_COARSE_TUNE] = -12;
  z.play_mode = 2;
  z.loop_start = 123456;
  z.loop_end = 654321;
  z.start_override = 1200;
  z.end_override = 96000;
  z.dim_count = 1;
  z.dims[0][0] = DIM_KEYSWITCH;
  z.dims[0][1] = 24;
  z.dims[0][2] = 35;
  f->Lists().state().FKeyMapLow = 36;
  f->Lists().state().FKeyMapHigh = 96;
  f->FCurSample = -1;
  f->FEmptyPanelNode = -1;
  f->Panel_play->Hide();
  const vcl::TColor band = rgb(224, 240, 255);
  auto ink = [&](int x0, int y0, int x1, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if (panel_pixel(x, y) != band) return true;
    return false;
  };
  // Where a text drawn alone in the read-out font on the band's colour is
  // found whole on the panel's row y (the x it was drawn at), or -1.
  auto find_text = [&](const std::string& text, int y) {
    vcl::TBitmap alone(200, 16);
    vcl::TCanvas& c = alone.Canvas();
    c.Brush = vcl::TBrush{band};
    c.FillRect(vcl::Rect(0, 0, 200, 16));
    c.Brush.Style = vcl::TBrushStyle::bsClear;
    c.Font = vcl::MakeFont("Tahoma", -11, false, 238);
    c.Font.Color = vcl::clBlack;
    c.TextOut(0, 0, text);
    const QImage& img = alone.image();
    int x0 = 200, x1 = -1;
    for (int x = 0; x < 200; ++x)
      for (int r = 0; r < 16; ++r)
        if (vcl::from_qcolor(QColor(img.pixel(x, r))) != band) {
          x0 = std::min(x0, x);
          x1 = std::max(x1, x);
        }
    for (int at = 0; at + (x1 - x0) < W; ++at) {
      bool same = true;
      for (int x = x0; x <= x1 && same; ++x)
        for (int r = 0; r < 16 && same; ++r)
          same = panel_pixel(at + x - x0, y + r) == vcl::from_qcolor(QColor(img.pixel(x, r)));
      if (same) return at - x0;
    }
    return -1;
  };
  auto text_width = [](const std::string& text) {
    vcl::TBitmap alone(8, 8);
    alone.Canvas().Font = vcl::MakeFont("Tahoma", -11, false, 238);
    return alone.Canvas().TextWidth(text);
  };
  auto show_zone = [&](int width) {
    f->resize(width, 700);
    app().processEvents();
    f->FormResize();
    f->FCurPreset = 1;
    f->FCurLayer = f->FCurZone = 0;
    paint();
    W = f->Panel1->ClientWidth();
  };
  struct Row {
    int y;
    std::vector<std::string> english, polish;
  } rows[] = {
      {15, {"Loop:ONE SHOT", "Root:  C#4 (61)", "Cents: -33.50", "Sample Start:", "1200"},
       {"Loop:ONE SHOT", "Nuta:  C#4 (61)", "Centy: -33.50", "Sampel od:", "1200"}},
      {30, {"Start: 123456", "Pan:  -25.5% (32)", "SemiTune: -12", "Sample End:", "96000"},
       {"Start: 123456", "Pan:  -25.5% (32)", "Półtony: -12", "Sampel do:", "96000"}},
      {45, {"End: 654321", "Vol: -4.7 dB", "KeySwitch:", "C1..B1 (24-35)"},
       {"Koniec: 654321", "Vol: -4.7 dB", "KeySwitch:", "C1..B1 (24-35)"}},
  };
  f->FSplitWidths[0] = f->FSplitWidths[1] = f->FSplitWidths[2] = 200;
  for (const char* language : {"Menu_English", "Menu_Polski"}) {
    f->Jezyk_Click(f->Menu(language));
    show_zone(700);
    ASSERT_LE(W, 420) << language;
    EXPECT_FALSE(ink(W - 4, 14, W - 1, 62)) << language;
    for (const Row& row : rows)
      for (const std::string& text : language[5] == 'E' ? row.english : row.polish)
        EXPECT_GE(find_text(text, row.y), 0) << language << ": " << text;
    if (const char* shots = std::getenv("VRLP_SHOT_DIR"))
      f->grab().save(QString(shots) + "/zone_700_" + language + ".png");
  }
  f->Jezyk_Click(f->Menu("Menu_English"));
  show_zone(1300);
  ASSERT_GT(W, 600);
  EXPECT_EQ(find_text("Sample Start:", 15), 320);
  EXPECT_EQ(find_text("1200", 15), std::max(390, 320 + text_width("Sample Start:") + 4));
  EXPECT_EQ(find_text("Sample End:", 30), 320);
  EXPECT_EQ(find_text("KeySwitch:", 45), 320);
  EXPECT_EQ(find_text("C1..B1 (24-35)", 45), 390);
  EXPECT_EQ(find_text("Vol: -4.7 dB", 45), 120);
}

// In an 800-pixel window, in both languages, the preset's and the layer's
// read-outs keep a gap of at least 8 pixels to the read-out right of them,
// a three-digit program number included.
TEST_F(KnownSample, PresetAndLayerReadOutsKeepTheirGapsAt800Pixels) {
  one_zone_preset("Z");
  f->Bank().presets[1].program = 122;  // shown as 123
  f->Bank().layers[0].gens[GEN_FINE_TUNE] = -12;
  const vcl::TColor band = rgb(224, 240, 255);
  auto alone = [&](const std::string& text) {
    vcl::TBitmap b(300, 16);
    vcl::TCanvas& c = b.Canvas();
    c.Brush = vcl::TBrush{band};
    c.FillRect(vcl::Rect(0, 0, 300, 16));
    c.Brush.Style = vcl::TBrushStyle::bsClear;
    c.Font = vcl::MakeFont("Tahoma", -11, false, 238);
    c.Font.Color = vcl::clBlack;
    c.TextOut(0, 0, text);
    return b.image().copy();
  };
  // The ink columns of a text drawn alone: first and last.
  auto ink_span = [&](const QImage& img) {
    int x0 = img.width(), x1 = -1;
    for (int x = 0; x < img.width(); ++x)
      for (int r = 0; r < img.height(); ++r)
        if (vcl::from_qcolor(QColor(img.pixel(x, r))) != band) {
          x0 = std::min(x0, x);
          x1 = std::max(x1, x);
        }
    return std::pair{x0, x1};
  };
  // The panel column where the ink of text starts on row y, or -1.
  auto find_text = [&](const std::string& text, int y) {
    const QImage img = alone(text);
    const auto [x0, x1] = ink_span(img);
    for (int at = 0; at + (x1 - x0) < W; ++at) {
      bool same = true;
      for (int x = x0; x <= x1 && same; ++x)
        for (int r = 0; r < 16 && same; ++r)
          same = panel_pixel(at + x - x0, y + r) == vcl::from_qcolor(QColor(img.pixel(x, r)));
      if (same) return at;
    }
    return -1;
  };
  // The gap between the ink of left and the ink of right, both on row y.
  auto gap = [&](const std::string& left, const std::string& right, int y) {
    const int a = find_text(left, y), b = find_text(right, y);
    if (a < 0 || b < 0) return -1000;
    const auto [x0, x1] = ink_span(alone(left));
    return b - (a + x1 - x0 + 1);
  };
  // The slot's text up to its first "%".
  auto head = [&](int slot) {
    const std::string t = f->Text(slot);
    return t.substr(0, t.find('%'));
  };
  vrlp::lists::ListsState& st = f->Lists().state();
  st.FPresetKeyLow = 0;
  st.FPresetKeyHigh = 127;
  st.FPresetVelLow = 0;
  st.FPresetVelHigh = 127;
  st.FPresetBytes = 100000;
  st.FPresetZoneCount = 1;
  f->FSplitWidths[0] = f->FSplitWidths[1] = f->FSplitWidths[2] = 200;
  f->FCurSample = -1;
  f->FEmptyPanelNode = -1;
  f->Panel_play->Hide();
  for (const char* language : {"Menu_English", "Menu_Polski"}) {
    SCOPED_TRACE(language);
    f->Jezyk_Click(f->Menu(language));
    f->resize(800, 700);
    app().processEvents();
    f->FormResize();
    W = f->Panel1->ClientWidth();
    f->FCurPreset = 1;
    f->FCurLayer = f->FCurZone = -1;
    paint();
    EXPECT_GE(gap("123", head(107), 15), 8);
    EXPECT_GE(gap(std::to_string(f->Bank().presets[1].bank), head(108), 30), 8);
    if (const char* shots = std::getenv("VRLP_SHOT_DIR"))
      f->grab().save(QString(shots) + "/preset_800_" + language + ".png");
    // The layer: its size, its ranges and its tuning.
    f->FCurLayer = 0;
    paint();
    const std::string size = head(105) + "97" + f->Text(105).substr(f->Text(105).find("%i") + 2);
    EXPECT_GE(gap(size, f->Text(102), 15), 8);
    EXPECT_GE(gap("0 .. 127", f->Text(99) + " +0", 30), 8);
    if (const char* shots = std::getenv("VRLP_SHOT_DIR"))
      f->grab().save(QString(shots) + "/layer_800_" + language + ".png");
  }
  f->Jezyk_Click(f->Menu("Menu_English"));
}

// A zone too low for a line of text shows no sliver of its name; a tall one
// shows its name in white. (Zones of the two key ranges have little green
// and blue of their own.)
TEST_F(KnownSample, KeyMapNamesOnlyZonesTallEnoughForThem) {
  f->Bank().allocate(1, 2, 1, 2);
  f->Bank().sample_count = f->Bank().layer_count = f->Bank().preset_count = 1;
  f->Bank().zone_count = 2;
  f->Bank().samples[0].data_bytes = 100000;
  set_text(f->Bank().samples[0].output_name, "WWWWWW");
  f->Bank().presets[1].layer_list = reflist::layer_token(0);
  f->Bank().layers[0].gens[GEN_KEY_RANGE] = f->Bank().layers[0].gens[GEN_VEL_RANGE] = int16_t(FULL_RANGE);
  f->Bank().layers[0].zone_list = reflist::zone_token(0) + reflist::zone_token(1);
  for (ZONEDATA& z : f->Bank().zones) {
    z.sample = 0;
    z.gens[GEN_VEL_RANGE] = 0 + 256 * 127;
  }
  f->Bank().zones[0].gens[GEN_KEY_RANGE] = 60 + 256 * 60;   // one key of a full keyboard: a few pixels
  f->Bank().zones[1].gens[GEN_KEY_RANGE] = 0 + 256 * 40;    // a third of it
  f->Lists().state().FKeyMapLow = 0;
  f->Lists().state().FKeyMapHigh = 127;
  f->FCurPreset = 1;
  f->FCurLayer = f->FCurZone = -1;
  f->FCurSample = -1;
  f->FEmptyPanelNode = -1;
  f->Panel_play->Hide();
  paint();
  const int Wm = f->Panel1->ClientWidth(), Bm = f->Panel1->ClientHeight() - f->PaintBox1->Top() - 1;
  const pm::KeyMapLayout map(Wm, Bm, pm::KeyRange{f->FKeyMapK0, f->FKeyMapK1});
  auto white_in = [&](int kl, int kh) {
    const pm::KeyMapLayout::Rect r = map.zone_rect(kl, kh, 0, 127);
    int white = 0;
    for (int y = r.top + 1; y < r.bottom - 1; ++y)
      for (int x = r.left + 2; x < r.right - 2; ++x) {
        const vcl::TColor c = panel_pixel(x, y - 48 + 62);  // the name's white, smoothed into the zone's colour
        white += ((c >> 8) & 0xFF) > 150 && ((c >> 16) & 0xFF) > 150;
      }
    return std::pair{white, r.bottom - r.top};
  };
  const auto [thin_white, thin_height] = white_in(60, 60);
  ASSERT_LT(thin_height, 10);
  EXPECT_EQ(thin_white, 0) << "a sliver of the name in a zone " << thin_height << " pixels high";
  EXPECT_GT(white_in(0, 40).first, 10);
}

TEST_F(PanelWindow, PercentIndicatorAndGridMenu) {
  OggDecodeState& st = ogg_state();
  const OggDecodeState saved = st;
  st.decoding = 1;
  st.progress = 500;
  f->PaintBox2->Show();
  f->PaintBox2Paint(nullptr);
  const QImage& bar = f->PaintBox2->Backing();
  ASSERT_FALSE(bar.isNull());
  EXPECT_EQ(vcl::from_qcolor(QColor(bar.pixel(1, 1))), rgb(0, 0, 255));
  EXPECT_EQ(vcl::from_qcolor(QColor(bar.pixel(bar.width() - 2, 1))), f->Panel2->Color());
  st.progress = 0;
  f->PaintBox2Paint(nullptr);
  EXPECT_EQ(vcl::from_qcolor(QColor(bar.pixel(1, 1))), f->Panel2->Color());
  st.decoding = 0;
  f->PaintBox2Paint(nullptr);
  EXPECT_FALSE(f->PaintBox2->Visible());

  // The loader's repaint shows the indicator; it goes once the decode has ended.
  ASSERT_TRUE(st.repaint);
  st.decoding = 1;
  st.repaint();
  EXPECT_TRUE(f->PaintBox2->Visible());
  app().processEvents();
  EXPECT_TRUE(f->PaintBox2->Visible());
  st.decoding = 0;
  for (int i = 0; i < 50 && f->PaintBox2->Visible(); ++i) {
    QThread::msleep(10);
    app().processEvents();
  }
  EXPECT_FALSE(f->PaintBox2->Visible());
  st = saved;

  f->Menu("SampleMenu_Grid_250")->Click();
  EXPECT_EQ(nowe.grid, 250);
  f->SetGridMenu();
  EXPECT_TRUE(f->Menu("SampleMenu_Grid_250")->Checked());
  EXPECT_FALSE(f->Menu("SampleMenu_Grid_OFF")->Checked());
  f->Menu("SampleMenu_Grid_OFF")->Click();
  f->SetGridMenu();
  EXPECT_EQ(nowe.grid, 0);
  EXPECT_TRUE(f->Menu("SampleMenu_Grid_OFF")->Checked());
  EXPECT_FALSE(f->Menu("SampleMenu_Grid_250")->Checked());
  EXPECT_EQ(f->Menu("SampleMenu_Grid")->Caption(), "Grid");
}

}  // namespace
