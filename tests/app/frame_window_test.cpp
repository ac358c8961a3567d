// The main window's frame through its own handlers: the status bar, the
// shortcuts and their gates, the column splitters, the folder tree's
// collapsing and the Tools menu's debug items.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QScrollBar>
#include <QToolTip>
#include <functional>
#include <cmath>
#include <cstdlib>
#include <fstream>

#include "app/dmusic.h"
#include "app/progress_windows.h"
#include "tests/app/panel_fixture.h"

namespace {

using namespace panel_test;

struct FrameWindow : PanelWindow {
  bool key(int k, Qt::KeyboardModifiers m = Qt::NoModifier) {
    QKeyEvent e(QEvent::KeyPress, k, m);
    return f->FormShortCut(&e);
  }
};

TEST_F(FrameWindow, StatusBarShowsFileSizeAndDiscStatus) {
  const std::string file = dir.file("bank.sf2");
  std::ofstream(file) << std::string(2048, 'x');
  f->ShowFileSize(file);
  EXPECT_EQ(f->StatusBar1->PanelText(0), "Location:");
  EXPECT_EQ(f->StatusBar1->PanelText(1), "    " + file);
  EXPECT_EQ(f->StatusBar1->PanelText(2), "2 Kb");

  f->ShowDiscStatus();
  EXPECT_EQ(f->StatusBar1->PanelText(0), "CDROM:");
  EXPECT_EQ(f->StatusBar1->PanelText(3), "Size of CD: ---");
  // The next file status clears what the disc left first.
  f->ShowFileSize(dir.file("none"));
  EXPECT_EQ(f->StatusBar1->PanelText(2), "---");
  EXPECT_EQ(f->StatusBar1->PanelText(3), "");
}

TEST_F(FrameWindow, ShortcutsFocusAndZoomUnlessAGateIsClosed) {
  EXPECT_TRUE(key(Qt::Key_4));
  app().processEvents();
  EXPECT_TRUE(f->TreeView2->hasFocus() || !f->TreeView2->isVisible());
  EXPECT_TRUE(key(Qt::Key_Escape));
  const int32_t step = f->FZoomStep;
  EXPECT_TRUE(key(Qt::Key_X));
  EXPECT_EQ(f->FZoomStep, step + 1);
  EXPECT_TRUE(key(Qt::Key_Z));
  EXPECT_TRUE(key(Qt::Key_Z));
  EXPECT_EQ(f->FZoomStep, 0) << "not below 0";
  // Numpad + is left to the focused control as well.
  EXPECT_FALSE(key(Qt::Key_Plus, Qt::KeypadModifier));

  // Behind the progress window nothing acts, not even Escape.
  Form4->Show();
  EXPECT_FALSE(key(Qt::Key_Escape));
  EXPECT_FALSE(key(Qt::Key_X));
  EXPECT_EQ(f->FZoomStep, 0);
  Form4->Hide();
}

TEST_F(FrameWindow, SplitterDragClampsAndResetsFromTheExplorerButton) {
  f->FSplitWidths[0] = f->FSplitWidths[1] = f->FSplitWidths[2] = 200;
  f->FormResize();
  f->FormMouseDown(199);
  f->FormMouseMove(199 - 500);
  EXPECT_EQ(f->FSplitWidths[0], 20);
  // Far right stops where the sample panel keeps its 400 pixels.
  f->FormMouseMove(199 + 5000);
  const int far = f->ClientWidth() - 17 - 400 - 400;
  EXPECT_EQ(f->FSplitWidths[0], far);
  EXPECT_EQ(f->Panel1->Width(), 400);
  f->FormMouseUp();
  EXPECT_TRUE(f->Panel1->isVisible());
  // A press away from every boundary starts no drag.
  f->FormMouseDown(5);
  f->FormMouseMove(300);
  EXPECT_EQ(f->FSplitWidths[0], far);
  f->FormMouseUp();
  f->SpeedButton5Click();
  EXPECT_EQ(f->FSplitWidths[0], 200);
  // The MIDI-in lamp sits in the strip at the right edge.
  ASSERT_TRUE(f->LampkaIn);
  EXPECT_EQ(f->LampkaIn->x(), f->ClientWidth() - 13);
  EXPECT_EQ(f->LampkaIn->y(), f->ClientHeight() - f->StatusBar1->Height() - f->FPanelMargin - 140);
}

// In a window too narrow for the columns and the sample panel, the columns
// give way; the panel keeps room for its buttons, and a border drag starts
// where the border is shown and follows the pointer.
TEST_F(KnownSample, NarrowWindowColumnsGiveWayAndTheirBordersStillDrag) {
  f->FSplitWidths[0] = f->FSplitWidths[1] = f->FSplitWidths[2] = 200;
  f->Jezyk_Click(f->Menu("Menu_Polski"));
  f->resize(700, 700);
  app().processEvents();
  f->FormResize();
  std::vector<int16_t> sine(20000);
  for (size_t i = 0; i < sine.size(); ++i) sine[i] = int16_t(12000 * std::sin(double(i) / 20));
  show(sine);
  app().processEvents();
  const int W = f->ClientWidth();
  ASSERT_LT(W, 600 + 17 + 400);
  // Columns and panel share the window: 17 pixels of edge, the panel its 400.
  const int columns = W - 17 - 400;
  EXPECT_EQ(f->Panel1->Left(), f->TreeView2->Left() + f->TreeView2->Width() + 4);
  EXPECT_NEAR(f->Panel1->Width(), 400, 2);  // what the shares leave in rounding
  EXPECT_GE(f->Panel1->Width(), 400);
  EXPECT_NEAR(f->Panel8->Width() + 5, columns / 3, 1);
  EXPECT_NEAR(f->ListBox1->Width() + 3, columns / 3, 1);
  EXPECT_NEAR(f->TreeView2->Width() + 3, columns / 3, 1);
  // The play panel's buttons lie clear of each other.
  f->Panel_play->Show();
  f->Panel_playResize();
  const std::vector<QWidget*> row = {f->SpeedButton1, f->SpeedButton_Loops, f->SpeedButton_AutoLoop, f->TrackBar1,
                                     f->Loops_Undo, f->SpeedButton2};
  for (size_t i = 0; i + 1 < row.size(); ++i) {
    EXPECT_LE(row[i]->geometry().right(), row[i + 1]->geometry().left()) << i;
    EXPECT_LE(row[i + 1]->geometry().right(), f->Panel_play->width()) << i;
  }
  paint();
  app().processEvents();
  if (const char* shots = std::getenv("VRLP_SHOT_DIR")) f->grab().save(QString(shots) + "/main_pl_700.png");
  // The folder tree's border is where it is shown, and a drag moves it with the pointer.
  const int border = f->Panel8->Width() + 5 - 1;
  f->FormMouseDown(border);
  ASSERT_EQ(f->FColumnDrag.active, 0);
  f->FormMouseMove(border - 30);
  EXPECT_EQ(f->Panel8->Width() + 5 - 1, border - 30);
  f->FormMouseMove(border - 10);
  EXPECT_EQ(f->Panel8->Width() + 5 - 1, border - 10);
  // Not past the panel's 400 pixels.
  f->FormMouseMove(border + 200);
  EXPECT_GE(f->Panel8->Width() + 5 - 1, border);
  EXPECT_LE(f->Panel8->Width() + 5 - 1, border + 2);
  EXPECT_EQ(f->Panel1->Width(), 400);
  f->FormMouseUp();

  // Without a drag the stored widths come back in a wide window.
  f->SpeedButton5Click();
  f->resize(1100, 700);
  app().processEvents();
  f->FormResize();
  EXPECT_EQ(f->Panel8->Width(), 200 - 5);
  EXPECT_EQ(f->TreeView2->Width(), 200 - 3);
}

TEST_F(FrameWindow, FolderTreeCollapsesOnlyWhenAsked) {
  f->FBrowserBusy = 1;
  vcl::TTreeNode* root = f->TreeView1->TopItem(2);
  ASSERT_TRUE(root);
  vcl::TTreeNode* drive = root->GetFirstChild();
  ASSERT_TRUE(drive);
  f->TreeView1->AddChild(drive, "sub");
  drive->Expand(false);
  f->FFolderAllowCollapse = 0;
  drive->Collapse(false);
  EXPECT_TRUE(drive->Expanded());
  f->TreeView1KeyDown(Qt::Key_Left);
  drive->Collapse(false);
  EXPECT_FALSE(drive->Expanded());
  EXPECT_EQ(drive->Count(), 0) << "read again at the next expansion";
  EXPECT_TRUE(drive->HasChildren());
  f->FBrowserBusy = 0;
}

TEST_F(FrameWindow, FolderTreeDrawsDottedBranchesAndBoxes) {
  f->FBrowserBusy = 1;
  vcl::TTreeNode* computer = f->TreeView1->TopItem(2);
  ASSERT_TRUE(computer && computer->GetFirstChild());
  computer->Expand(false);
  app().processEvents();
  const QImage shot = f->TreeView1->viewport()->grab().toImage();
  int grey = 0;
  const QRect row = f->TreeView1->visualItemRect(computer->GetFirstChild());
  for (int y = row.top(); y <= row.bottom(); ++y)
    for (int x = 0; x < row.left(); ++x) {
      const QRgb c = shot.pixel(x, y) & 0xFFFFFF;
      grey += c == 0x808080;
    }
  EXPECT_GT(grey, 3) << "dotted lines left of a drive";
  f->FBrowserBusy = 0;
}

TEST_F(FrameWindow, SoltonConverterItemOpensTheSoundEditor) {
  vrlp::test::FakeMessageBox boxes;
  vrlp::IMessageBox* real = vrlp::host().message_box;
  vrlp::host().message_box = &boxes;
  vcl::TMenuItem* item = f->Menu("Menu_SoltonEditor");
  ASSERT_TRUE(item && item->OnClick);
  EXPECT_EQ(item->Caption(), "Converter");
  f->FCurPreset = 0;
  item->OnClick(item);
  vrlp::host().message_box = real;
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, "Please select some Preset or Layer.");
  EXPECT_FALSE(FormSolton7->isVisible());
}

// At 800 and 700 pixels, in both languages and with either synth, the keyboard
// panel's read-outs (CPU, polyphony, the synth's name) keep a gap to each
// other; at 800 the synth's name is whole.
TEST_F(FrameWindow, KeyboardReadOutsKeepTheirGapsInANarrowWindow) {
  const int32_t saved_sampler = f->settings.RealTimeSampler;
  f->SpeedButton3->SetDown(true);
  f->SpeedButton3Click();
  for (const char* language : {"Menu_English", "Menu_Polski"})
    for (int32_t sampler : {0, 1})
      for (int width : {800, 700}) {
      SCOPED_TRACE(std::string(language) + (sampler ? " DirectX " : " card ") + std::to_string(width));
      f->settings.RealTimeSampler = sampler;
      f->Jezyk_Click(f->Menu(language));
      f->resize(width, 600);
      app().processEvents();
      f->FormResize();
      const auto r = DMUSIC::readout(1234, 0, f->FLanguage);
      ASSERT_TRUE(dmusic.window);
      dmusic.window->show_load(r.cpu, false, r.voices, false);
      app().processEvents();
      ASSERT_TRUE(f->PanelKey->isVisible());
      auto text_right = [](const QLabel* l) {
        return l->x() + QFontMetrics(l->font()).horizontalAdvance(l->text());
      };
      EXPECT_GE(f->Label6->x() - text_right(f->Label5), 8) << f->Label5->text().toStdString();
      EXPECT_GE(f->Label20->x() - text_right(f->Label6), 8)
          << f->Label6->text().toStdString() << " | " << f->Label20->text().toStdString();
      // At 800 pixels the synth's label is whole inside the panel.
      if (width == 800) {
        EXPECT_LE(text_right(f->Label20), f->PanelKey->width() - 2) << f->Label20->text().toStdString();
      }
      if (const char* shots = std::getenv("VRLP_SHOT_DIR"))
        f->grab().save(QString(shots) + "/keyboard_" + QString::number(width) + "_" + language + (sampler ? "_dx" : "") +
                       ".png");
    }
  dmusic.window->hide_load();
  f->SpeedButton3->SetDown(false);
  f->SpeedButton3Click();
  f->settings.RealTimeSampler = saved_sampler;
  f->Jezyk_Click(f->Menu("Menu_English"));
}

TEST_F(FrameWindow, KeyboardButtonAndItsShortcutShowAndHideTheKeyboard) {
  f->SpeedButton3->SetDown(false);
  f->SpeedButton3Click();
  EXPECT_FALSE(f->PanelKey->isVisible());
  EXPECT_TRUE(key(Qt::Key_A));
  EXPECT_TRUE(f->SpeedButton3->Down());
  EXPECT_EQ(f->FActiveKeyboard, 1);
  EXPECT_TRUE(f->PanelKey->isVisible());
  EXPECT_EQ(f->FKeyboardLocked, 1) << "no preset: the keyboard takes no presses";
  // With a modifier, A is the focused control's own unless the sample list has the focus.
  EXPECT_FALSE(key(Qt::Key_A, Qt::ControlModifier));
  EXPECT_TRUE(key(Qt::Key_A));
  EXPECT_FALSE(f->PanelKey->isVisible());
  EXPECT_EQ(f->FActiveKeyboard, 0);
}

TEST_F(FrameWindow, TestItemsOfTheToolsMenuOnlyInDebugMode) {
  vcl::TMenuItem* tools = f->Menu("Menu_Tools");
  ASSERT_TRUE(tools && tools->OnClick);
  f->FDebug = 0;
  f->Menu("CreateSineSamples")->SetVisible(true);
  tools->OnClick(tools);
  for (const char* n : {"CopyTestSamples", "CreateSineSamples", "Menu_SilenceBeforeLoop", "Menu_SilenceAfterLoop"})
    EXPECT_FALSE(f->Menu(n)->Visible()) << n;
  f->FDebug = 1;
  tools->OnClick(tools);
  EXPECT_TRUE(f->Menu("CopyTestSamples")->Visible());
  f->FDebug = 0;
}

// The picture buttons say what they do, in both languages and in both
// windows; a tree name cut off at the tree's edge shows whole on hover.
TEST_F(FrameWindow, ButtonsHaveHintsAndCutNamesShowWhole) {
  for (const char* lang : {"Menu_Polski", "Menu_English"}) {
    SCOPED_TRACE(lang);
    std::vector<std::string> seen;
    std::vector<QWidget*> buttons = {f->SpeedButton3, f->Speed_PL, f->SpeedButton4};
    for (const PanelControls* c : {&f->FOwnPanelControls, &FormDual->controls})
      for (QWidget* w : std::initializer_list<QWidget*>{c->Loops_Zoom, c->XFade_Zoom, c->Loops_Scale, c->SpeedButton1,
                                                        c->SpeedButton_Loops, c->SpeedButton2})
        buttons.push_back(w);
    for (QWidget* w : buttons) {
      EXPECT_FALSE(w->toolTip().isEmpty()) << w->objectName().toStdString() << " of " << w->window()->objectName().toStdString();
      seen.push_back(w->toolTip().toStdString());
    }
    f->Jezyk_Click(f->Menu(lang));
    for (size_t i = 0; i < buttons.size(); ++i)
      EXPECT_NE(buttons[i]->toolTip().toStdString(), seen[i]) << "the hint follows the language";
  }

  vcl::TTreeView* tree = f->TreeView1;
  const std::string long_name = "A folder whose name is far longer than the folder tree is wide";
  vcl::TTreeNode* cut = tree->AddChild(nullptr, long_name);
  vcl::TTreeNode* whole = tree->AddChild(nullptr, "ab");
  app().processEvents();
  auto hover = [&](vcl::TTreeNode* n) {
    const QRect r = tree->visualItemRect(n);
    const QPoint at(std::min(r.left() + 40, tree->viewport()->width() - 2), r.center().y());
    QHelpEvent e(QEvent::ToolTip, at, tree->viewport()->mapToGlobal(at));
    QApplication::sendEvent(tree->viewport(), &e);
    return QToolTip::isVisible() ? QToolTip::text().toStdString() : std::string();
  };
  ASSERT_LT(tree->viewport()->width(), QFontMetrics(tree->font()).horizontalAdvance(QString::fromStdString(long_name)));
  EXPECT_EQ(hover(whole), "");
  EXPECT_EQ(hover(cut), long_name);
  QToolTip::hideText();
  delete cut;
  delete whole;
}

// At 800 x 600 a folder deep in the tree keeps its whole name: the column is
// as wide as its names and the tree scrolls sideways to them.
TEST_F(FrameWindow, DeepFoldersKeepTheirNamesAndTheTreeScrollsToThem) {
  f->resize(800, 600);
  app().processEvents();
  f->FormResize();
  vcl::TTreeView* tree = f->TreeView1;
  std::vector<vcl::TTreeNode*> path;
  for (int depth = 0; depth < 12; ++depth)
    path.push_back(tree->AddChild(path.empty() ? nullptr : path.back(), "Folder " + std::to_string(depth)));
  struct Remove {
    vcl::TTreeNode* top;
    ~Remove() { delete top; }
  } remove{path.front()};
  // Opened as the user sees them, without the browser listing the disk.
  tree->blockSignals(true);
  for (vcl::TTreeNode* n : path) n->setExpanded(true);
  tree->blockSignals(false);
  app().processEvents();
  const QRect deep = tree->visualItemRect(path.back());
  ASSERT_GT(deep.x() + tree->horizontalScrollBar()->value(), tree->viewport()->width() / 2);
  const int text = QFontMetrics(tree->font()).horizontalAdvance("Folder 11");
  EXPECT_GE(deep.width(), text);
  EXPECT_GE(tree->header()->sectionSize(0), deep.x() + tree->horizontalScrollBar()->value() + text);
  EXPECT_GT(tree->horizontalScrollBar()->maximum(), 0);
}

// Only a ticked menu item shows a box: items never ticked, and items whose
// tick went to another, show none; a click leaves the tick to its handler.
TEST_F(FrameWindow, MenusShowNoEmptyCheckBoxes) {
  f->Menu_DestClick(f->Menu("Menu_Dest_SF2_Bank"));
  f->Menu_DestClick(f->Menu("Menu_Dest_SF2_Instr"));
  f->SoundClick(f->Menu("Menu_GIG"));
  f->SoundClick(f->Menu("Menu_SF2"));
  vcl::TMenuItem* cfg = f->Menu("Menu_Config");
  Q_EMIT cfg->menu()->aboutToShow();
  EXPECT_TRUE(f->Menu("Menu_Dest_SF2_Instr")->Checked());
  EXPECT_TRUE(f->Menu("Menu_SF2")->Checked());
  int seen = 0;
  std::function<void(QMenu*)> walk = [&](QMenu* m) {
    for (QAction* a : m->actions()) {
      ++seen;
      if (!a->isChecked()) { EXPECT_FALSE(a->isCheckable()) << a->objectName().toStdString(); }
      if (a->menu()) walk(a->menu());
    }
  };
  for (QAction* a : f->menuBar()->actions())
    if (a->menu()) walk(a->menu());
  EXPECT_GT(seen, 100);
  // A click on a ticked item keeps its tick unless the handler takes it.
  vcl::TMenuItem* keep = f->Menu("Menu_KeepSampleReferences");
  f->settings.KeepSampleReferences = 1;
  Q_EMIT cfg->menu()->aboutToShow();
  ASSERT_TRUE(keep->Checked());
  const auto handler = keep->OnClick;
  keep->OnClick = nullptr;
  keep->action()->trigger();
  EXPECT_TRUE(keep->Checked());
  keep->OnClick = handler;
}

TEST_F(FrameWindow, ConfigurationMenuTicksWhenItOpens) {
  vcl::TMenuItem* cfg = f->Menu("Menu_Config");
  ASSERT_TRUE(cfg && cfg->menu());
  f->FSampleBits = 0;
  f->settings.KeepSampleReferences = 1;
  Q_EMIT cfg->menu()->aboutToShow();
  EXPECT_FALSE(f->Menu("Menu_Opcje_16bit")->Checked());
  EXPECT_FALSE(f->Menu("Menu_Opcje_24bit")->Checked());
  EXPECT_TRUE(f->Menu("Menu_KeepSampleReferences")->Checked());
  f->Menu("Menu_KeepSampleReferences")->OnClick(f->Menu("Menu_KeepSampleReferences"));
  EXPECT_EQ(f->settings.KeepSampleReferences, 0);
  f->FSampleBits = 24;
  Q_EMIT cfg->menu()->aboutToShow();
  EXPECT_TRUE(f->Menu("Menu_Opcje_24bit")->Checked());
  EXPECT_FALSE(f->Menu("Menu_KeepSampleReferences")->Checked());
}

}  // namespace

namespace {

using namespace panel_test;

struct DualView : KnownSample {
  void TearDown() override {
    if (f->FDualView) f->Menu_DualClick(nullptr);
    KnownSample::TearDown();
  }
};

TEST_F(DualView, PreviewTakesThePanelAndGivesItBack) {
  std::vector<int16_t> audio(2000);
  for (size_t k = 0; k < audio.size(); ++k) audio[k] = int16_t((k % 100) * 300 - 15000);
  show(audio);
  f->FDualBounds = {40, 50, 500, 420};
  f->FLockLength = 1;
  f->Label4->SetCaption("Left");
  f->Label4->Show();

  f->Menu_DualClick(nullptr);
  const PanelControls& twin = FormDual->controls;
  ASSERT_EQ(f->FDualView, 1);
  EXPECT_TRUE(FormDual->isVisible());
  EXPECT_EQ(f->PaintBox1, twin.PaintBox1);
  EXPECT_EQ(f->Panel_play, twin.Panel_play);
  EXPECT_EQ(f->SpeedButton_AutoLoop, f->FOwnPanelControls.SpeedButton_AutoLoop) << "the auto-loop button stays";
  EXPECT_FALSE(f->FOwnPanelControls.Panel1->isVisible());
  EXPECT_TRUE(twin.Panel_play->isVisible()) << "a sample is shown: the loop panel comes along";
  EXPECT_FALSE(twin.Label_XFade->geometry().intersects(twin.SpeedButton1->geometry()))
      << "the crossfade caption over the play button";
  EXPECT_EQ(twin.Label4->Caption(), "Left");
  EXPECT_TRUE(twin.SpeedButton7->Down());
  EXPECT_EQ(f->Menu("Menu_Dual")->Caption(), "Single View  [~]");

  // The waveform is drawn into the preview's paint box.
  twin.PaintBox1->repaint();
  app().processEvents();
  const QImage& shot = twin.PaintBox1->Backing();
  bool drawn = false;
  for (int x = 10; x < 200 && !drawn; ++x)
    for (int y = 30; y < 200 && !drawn; ++y) drawn = QColor(shot.pixel(x, y)) != QColor(shot.pixel(5, 5));
  EXPECT_TRUE(drawn);

  // Keys of the preview: Z zooms out.
  QWidget* target = QApplication::focusWidget();
  if (!target || target->window() != FormDual) target = FormDual->Client();
  f->FZoomStep = 1;
  QKeyEvent z(QEvent::KeyPress, Qt::Key_Z, Qt::NoModifier);
  QApplication::sendEvent(target, &z);
  EXPECT_EQ(f->FZoomStep, 0);

  FormDual->close();
  app().processEvents();
  EXPECT_EQ(f->FDualView, 0);
  EXPECT_FALSE(FormDual->isVisible());
  EXPECT_EQ(f->PaintBox1, f->FOwnPanelControls.PaintBox1);
  EXPECT_TRUE(f->Panel1->isVisible());
  EXPECT_TRUE(f->Panel_play->isVisible());
  EXPECT_EQ(f->Menu("Menu_Dual")->Caption(), "Dual View  [~]");
  // The preview's bounds are written to the settings.
  EXPECT_TRUE(vrlp::settings_store().query_int("dual_width").has_value());
}

// Opened the first time (no bounds saved), the preview window lies where the
// sample panel was, below the main window's menus, at least at its designed
// size; it has its own caption in the window's language and belongs to the
// main window, which keeps it above itself.
TEST_F(DualView, TheFirstPreviewOpensOverTheSamplePanelWithItsOwnCaption) {
  f->resize(760, 560);  // the whole window on the offscreen screen
  f->move(0, 0);
  app().processEvents();
  show(std::vector<int16_t>(2000, 100));
  f->FDualBounds = {};
  const QRect panel(f->Panel1->mapToGlobal(QPoint(0, 0)), f->Panel1->size());
  const QRect menus(f->menuBar()->mapToGlobal(QPoint(0, 0)), f->menuBar()->size());
  ASSERT_FALSE(menus.isEmpty());

  f->Menu_DualClick(nullptr);
  ASSERT_TRUE(FormDual->isVisible());
  const QRect at = FormDual->frameGeometry();
  EXPECT_FALSE(at.intersects(menus)) << "over the menus at " << at.x() << "," << at.y();
  EXPECT_EQ(at.top(), panel.top());
  EXPECT_LE(at.left(), panel.left());  // moved left only as far as the screen asks
  EXPECT_TRUE(FormDual->screen()->availableGeometry().contains(at));
  EXPECT_GE(at.width(), 356);
  EXPECT_GE(at.height(), 434);
  EXPECT_EQ(FormDual->windowTitle().toStdString(), "Preview");
  EXPECT_EQ(FormDual->parentWidget(), f) << "a window of its own falls behind the main window";
  EXPECT_TRUE(FormDual->isWindow());

  f->Menu_DualClick(nullptr);
  f->Jezyk_Click(f->Menu("Menu_Polski"));
  f->Menu_DualClick(nullptr);
  EXPECT_EQ(FormDual->windowTitle().toStdString(), "Podgląd");
  f->Menu_DualClick(nullptr);
  f->Jezyk_Click(f->Menu("Menu_English"));
}

// The preview window never covers the main window's menus, not even where
// it was left over them, and a click into the main window (which activates
// it) raises the preview again instead of burying it.
TEST_F(DualView, ThePreviewKeepsTheMenusVisibleAndStaysOnTop) {
  f->resize(760, 560);
  f->move(0, 0);
  app().processEvents();
  show(std::vector<int16_t>(2000, 100));
  const QRect menus(f->menuBar()->mapToGlobal(QPoint(0, 0)), f->menuBar()->size());
  ASSERT_FALSE(menus.isEmpty());
  f->FDualBounds = {menus.left() + 10, menus.top(), 400, 420};
  f->Menu_DualClick(nullptr);
  ASSERT_TRUE(FormDual->isVisible());
  EXPECT_FALSE(FormDual->frameGeometry().intersects(menus))
      << "over the menus at " << FormDual->frameGeometry().y() << ", menus end at " << menus.bottom();

  struct Raises : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::ZOrderChange) ++count;
      return false;
    }
  } raises;
  FormDual->installEventFilter(&raises);
  QEvent activate(QEvent::WindowActivate);
  QApplication::sendEvent(f, &activate);
  EXPECT_GE(raises.count, 1) << "the main window came up over the preview";
  FormDual->removeEventFilter(&raises);
  // Back in the single view an activation raises nothing.
  f->Menu_DualClick(nullptr);
  raises.count = 0;
  FormDual->installEventFilter(&raises);
  QApplication::sendEvent(f, &activate);
  EXPECT_EQ(raises.count, 0);
  FormDual->removeEventFilter(&raises);
}

TEST_F(DualView, WithoutASampleTheLoopPanelStaysHidden) {
  f->FCurSample = -1;
  f->Menu_DualClick(nullptr);
  EXPECT_FALSE(FormDual->controls.Panel_play->isVisible());
  f->Menu_DualClick(nullptr);
  EXPECT_FALSE(f->Panel_play->isVisible());
}

}  // namespace
