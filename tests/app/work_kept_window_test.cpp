// The main window keeps the user's work in sight: edits are not dropped
// without a question, a batch loop search shows its progress and can be
// stopped and says what it did, the waveform of a symmetric signal draws
// symmetric, and the status bar gives a large bank's whole size.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QTreeWidgetItemIterator>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/convert/interfaces.h"
#include "app/edit/autoloop.h"
#include "app/form_shells.h"
#include "app/main_window/main_window.h"
#include "app/progress_windows.h"
#include "app/settings_store.h"
#include "model/bank_model.h"
#include "tests/app/panel_fixture.h"
#include "tests/support/fakes.h"
#include "tests/support/sf2_fixture.h"
#include "tests/support/window_app.h"
#include "tests/app/home_window.h"

namespace {

namespace fs = std::filesystem;
using vrlp::test::app;

// A sine of the given period (frames) and peak, n frames long.
std::vector<int16_t> wk_sine(int n, double period, double peak) {
  std::vector<int16_t> v(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) v[size_t(i)] = int16_t(std::lround(peak * std::sin(2 * M_PI * i / period)));
  return v;
}

// A SoundFont of one preset whose instrument plays each sample on keys of its
// own; loops are given per sample (start == end: none).
struct WkSample {
  const char* name;
  uint32_t loop_start, loop_end;
};
std::vector<uint8_t> wk_bank(const std::vector<WkSample>& samples) {
  vrlp::test::SfBank b;
  vrlp::test::SfInstrument inst{"Sines", {}, {}};
  for (size_t i = 0; i < samples.size(); ++i) {
    const WkSample& s = samples[i];
    b.samples.push_back({s.name, wk_sine(8000, 100, 12000), 44100, 60, 0, s.loop_start, s.loop_end});
    const int lo = int(i) * 20;
    vrlp::test::SfGens zone{{GEN_KEY_RANGE, vrlp::test::range(lo, lo + 19)}};
    if (s.loop_end > s.loop_start) zone.push_back({GEN_SAMPLE_MODES, 1});
    zone.push_back({GEN_SAMPLE_ID, uint16_t(i)});
    inst.zones.push_back(zone);
  }
  b.instruments = {inst};
  b.presets = {{"Sines", 0, 0, {{{GEN_INSTRUMENT, 0}}}, {}}};
  return b.build();
}

// The main window over a home folder of its own with two folders of small
// SoundFonts on its desktop; message boxes answered by a fake.
// Stands between a run and the progress window shown: passes every report
// on to that window; a test overrides what it watches.
struct WkProgressTap : vrlp::IProgress {
  vrlp::IProgress* shown = nullptr;
  void set_bank_caption(const std::string& t) override { shown->set_bank_caption(t); }
  void set_item_caption(const std::string& t) override { shown->set_item_caption(t); }
  void set_bank_progress(int v) override { shown->set_bank_progress(v); }
  void set_sample_progress(int v) override { shown->set_sample_progress(v); }
  void add_status(const std::string& l) override { shown->add_status(l); }
  void clear_status() override { shown->clear_status(); }
  std::size_t status_count() const override { return shown->status_count(); }
  bool cancelled() const override { return shown->cancelled(); }
  void set_finished(bool f) override { shown->set_finished(f); }
  void request_cancel() override { shown->request_cancel(); }
  void set_file_text(const std::string& t) override { shown->set_file_text(t); }
};

// The tap in the run's place for its scope.
struct WkTapInPlace {
  WkProgressTap& tap;
  explicit WkTapInPlace(WkProgressTap& t) : tap(t) {
    tap.shown = vrlp::host().progress;
    vrlp::host().progress = &tap;
  }
  ~WkTapInPlace() { vrlp::host().progress = tap.shown; }
};

class WkWindow : public vrlp::test::HomeWindow {
 public:
  void SetUp() override {
    use_home("Desktop/banks/");
    other_ = home_.path() + "/Desktop/other/";
    fs::create_directories(other_);
    const std::vector<WkSample> three = {{"Good loop", 2000, 2400}, {"Bad loop", 2000, 2437}, {"No loop", 0, 0}};
    ASSERT_TRUE(vrlp::test::write_file(banks_ + "one.sf2", wk_bank(three)));
    ASSERT_TRUE(vrlp::test::write_file(banks_ + "two.sf2", wk_bank({{"Two", 1000, 1500}})));
    ASSERT_TRUE(vrlp::test::write_file(other_ + "three.sf2", wk_bank({{"Three", 1000, 1500}})));
    open_window();
    Form1->SoundClick(Form1->Menu("Menu_SF2"));
    open_folder(banks_);
  }
  void TearDown() override {
    autoloop.reset();
    HomeWindow::TearDown();
  }
  using HomeWindow::click_bank;

  vcl::TTreeNode* folder_node(const std::string& folder) {
    auto bare = [](std::string p) {
      while (p.size() > 1 && p.back() == '/') p.pop_back();
      return p;
    };
    for (QTreeWidgetItemIterator it(Form1->TreeView1); *it; ++it) {
      auto* node = static_cast<vcl::TTreeNode*>(*it);
      if (bare(Form1->FolderOfNode(node)) == bare(folder)) return node;
    }
    return nullptr;
  }
  // Makes the sample of that name current, as a click in the sample list does.
  void click_sample(const std::string& name) {
    for (QTreeWidgetItemIterator it(Form1->TreeList); *it; ++it) {
      auto* node = static_cast<vcl::TTreeNode*>(*it);
      if (node->Text().find(name) != std::string::npos) {
        Form1->TreeList->SetSelected(node);
        app().processEvents();
        return;
      }
    }
    FAIL() << "no sample " << name;
  }
  SAMPLEDATA& sample(int i) { return Form1->Bank().samples[size_t(i)]; }
  std::string bank_file() const { return fs::path(Form1->FBankPath).filename().string(); }

  std::string other_;
};

// ---- Edits are asked about before the bank is dropped.

constexpr const char* kWkDiscard = "The bank has edits that were not converted. Discard them?";

TEST_F(WkWindow, EditsNotConvertedAreAskedAboutBeforeTheBankIsDropped) {
  // Without edits nothing is asked, whatever was looked at.
  click_bank("one.sf2");
  click_sample("Bad loop");
  click_sample("No loop");
  click_bank("two.sf2");
  EXPECT_TRUE(box_.shown.empty());

  struct Way {
    const char* name;
    std::function<void(WkWindow&)> act;
    // The bank file loaded once the edits are given up ("": none; null: not
    // looked at, as where the step goes on to say more).
    const char* loaded_after_yes;
    // The boxes shown once the edits are given up, the question's among them.
    size_t boxes_after_yes = 1;
  };
  const Way ways[] = {
      {"a click on another bank", [](WkWindow& t) { t.click_bank("two.sf2"); }, "two.sf2"},
      {"Down typed in the bank list",
       [](WkWindow&) {
         Form1->ListBox1->setFocus();
         QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
         QApplication::sendEvent(Form1->ListBox1, &down);
         app().processEvents();
       },
       "two.sf2"},
      {"a click on another folder",
       [](WkWindow& t) {
         vcl::TTreeNode* other = t.folder_node(t.other_);
         ASSERT_NE(other, nullptr);
         Form1->TreeView1->SetSelected(other);
         app().processEvents();
       },
       ""},
      {"a mouse click on another folder",
       [](WkWindow& t) {
         vcl::TTreeNode* other = t.folder_node(t.other_);
         ASSERT_NE(other, nullptr);
         Form1->TreeView1->scrollToItem(other);
         const QPoint at = Form1->TreeView1->visualItemRect(other).center();
         QWidget* view = Form1->TreeView1->viewport();
         for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
           QMouseEvent e(type, QPointF(at), QPointF(view->mapToGlobal(at)), Qt::LeftButton,
                         type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
           QApplication::sendEvent(view, &e);
         }
         app().processEvents();
       },
       ""},
      {"another source filter", [](WkWindow&) { Form1->SoundClick(Form1->Menu("Menu_AllFormats")); }, ""},
      {"Refresh", [](WkWindow&) { Form1->Menu("Refresh1")->Click(); }, ""},
      {"a search of the folder", [](WkWindow&) { Form1->Menu("Menu_Search1")->Click(); }, ""},
      {"a recent disc image",
       [](WkWindow& t) {
         Form1->FImageList[0] = ImageEntry{t.other_ + "three.sf2", 0};
         Form1->FillImageMenu();
         Form1->Menu("Menu_img1")->Click();
       },
       // The file is no disc image, which a second box says.
       nullptr, 2},
      {"a drive item", [](WkWindow&) { Form1->Menu("MenuSCSI0")->Click(); }, nullptr},
  };
  for (const Way& way : ways) {
    for (int answer : {vrlp::IDNO, vrlp::IDYES}) {
      SCOPED_TRACE(std::string(way.name) + (answer == vrlp::IDNO ? ", No" : ", Yes"));
      // The edits of the round before are given up; one.sf2 is read anew.
      box_.answer = vrlp::IDYES;
      Form1->SoundClick(Form1->Menu("Menu_SF2"));
      open_folder(banks_);
      click_bank("two.sf2");
      click_bank("one.sf2");
      ASSERT_EQ(bank_file(), "one.sf2");
      vcl::TTreeNode* folder = Form1->TreeView1->Selected();
      const int entry = Form1->FBankIndex;
      ASSERT_EQ(sample(1).loop_mode, 1);
      // The sample cut behind its loop, and the loop removed.
      click_sample("Bad loop");
      Form1->FSelection = "00000001 ";
      Form1->Menu("Menu_TrimLoopEnd")->Click();
      Form1->Menu("Menu_RemoveLooping")->Click();
      ASSERT_EQ(sample(1).loop_mode, 0);
      ASSERT_FALSE(sample(1).edit_script.empty());

      box_.shown.clear();
      box_.answer = answer;
      way.act(*this);
      std::string shown;
      for (const auto& b : box_.shown) shown += "\n  " + b.text;
      ASSERT_EQ(box_.shown.size(), answer == vrlp::IDNO ? 1u : way.boxes_after_yes) << shown;
      EXPECT_EQ(box_.shown[0].text, kWkDiscard);
      if (answer == vrlp::IDNO) {
        // The bank, its edits and the browser's selection are as they were,
        // and the folder highlighted is the bank's.
        EXPECT_EQ(bank_file(), "one.sf2");
        EXPECT_EQ(Form1->FBankIndex, entry);
        EXPECT_EQ(Form1->ListBox1->ItemIndex(), entry);
        EXPECT_EQ(Form1->TreeView1->Selected(), folder);
        EXPECT_EQ(Form1->TreeView1->selectedItems(), QList<QTreeWidgetItem*>{folder});
        EXPECT_EQ(Form1->Bank().sample_count, 3u);
        EXPECT_EQ(sample(1).loop_mode, 0);
        EXPECT_FALSE(sample(1).edit_script.empty());
        EXPECT_TRUE(Form1->Menu("Menu_SF2")->Checked());
      } else if (way.loaded_after_yes) {
        EXPECT_EQ(bank_file(), way.loaded_after_yes);
      }
    }
  }
  // Polish, beside the English.
  box_.answer = vrlp::IDYES;
  Form1->SoundClick(Form1->Menu("Menu_SF2"));
  open_folder(banks_);
  Form1->Jezyk_Click(Form1->Menu("Menu_Polski"));
  click_bank("one.sf2");
  click_sample("Bad loop");
  Form1->FSelection = "00000001 ";
  Form1->Menu("Menu_RemoveLooping")->Click();
  box_.shown.clear();
  box_.answer = vrlp::IDNO;
  click_bank("two.sf2");
  ASSERT_EQ(box_.shown.size(), 1u);
  EXPECT_EQ(box_.shown[0].text, "Bank zawiera zmiany, które nie zostały przekonwertowane. Porzucić je?");
  Form1->Jezyk_Click(Form1->Menu("Menu_English"));
}

// File > Exit and the window's close box drop the bank too: its edits are
// asked about, and No keeps the program open with the bank and its edits.
TEST_F(WkWindow, ExitAsksAboutEditsNotConverted) {
  click_bank("one.sf2");
  click_sample("Bad loop");
  Form1->FSelection = "00000001 ";
  Form1->Menu("Menu_RemoveLooping")->Click();
  ASSERT_EQ(sample(1).loop_mode, 0);
  ASSERT_TRUE(Form1->isVisible());

  box_.answer = vrlp::IDNO;
  Form1->Menu("Menu_Exit")->action()->trigger();
  app().processEvents();
  ASSERT_EQ(box_.shown.size(), 1u);
  EXPECT_EQ(box_.shown[0].text, kWkDiscard);
  EXPECT_TRUE(Form1->isVisible());
  EXPECT_EQ(bank_file(), "one.sf2");
  EXPECT_EQ(sample(1).loop_mode, 0);

  box_.shown.clear();
  box_.answer = vrlp::IDYES;
  EXPECT_TRUE(Form1->close());
  ASSERT_EQ(box_.shown.size(), 1u);
  EXPECT_EQ(box_.shown[0].text, kWkDiscard);
  EXPECT_FALSE(Form1->isVisible());
}

// Edits converted with the bank are written: the file holds them, and the
// bank is dropped without a question afterwards.
TEST_F(WkWindow, EditsConvertedWithTheBankAreNotAskedAbout) {
  struct Answer : vrlp::convert::ISaveDialog {
    std::string path;
    bool run(const vrlp::convert::SaveDialogRequest&, std::string& chosen) override {
      chosen = path;
      return true;
    }
  } dialog;
  fs::create_directories(home_.path() + "/out");
  dialog.path = home_.path() + "/out/edited.sf2";
  Form1->SaveDialogOverride = &dialog;
  click_bank("one.sf2");
  click_sample("Bad loop");
  Form1->FSelection = "00000001 ";
  // Cut 100 frames behind the loop's end (2437): 2537 of 8000 frames stay.
  Form1->Menu("Menu_TrimLoopEnd")->Click();
  // Not converted yet: another bank is asked about, and No keeps this one.
  box_.answer = vrlp::IDNO;
  click_bank("two.sf2");
  ASSERT_EQ(box_.shown.size(), 1u);
  ASSERT_EQ(bank_file(), "one.sf2");
  Form1->Menu("Menu_Dest_SF2_Bank")->Click();
  Form1->ListBox1->item(row_of("one.sf2"))->setSelected(true);
  Form1->SpeedButton4->click();
  app().processEvents();
  ASSERT_TRUE(fs::exists(dialog.path));
  if (Form4) Form4->Hide();
  // The written bank holds the sample as cut.
  vrlp::BankDocument written;
  TForm1State form;
  ASSERT_TRUE(vrlp::test::load(written, form, dialog.path));
  bool found = false;
  for (uint32_t i = 0; i < written.bank().sample_count; ++i)
    if (get_text(written.bank().samples[i].name) == "Bad loop") {
      found = true;
      EXPECT_EQ(written.bank().samples[i].data_bytes / 2, 2537);
    }
  EXPECT_TRUE(found);
  box_.shown.clear();
  click_bank("two.sf2");
  EXPECT_TRUE(box_.shown.empty());
  EXPECT_EQ(bank_file(), "two.sf2");
}

// ---- Finished reports: keys close them, and a modal dialog does not open under them.

struct WkSaveAs : vrlp::convert::ISaveDialog {
  std::string path;
  bool run(const vrlp::convert::SaveDialogRequest&, std::string& chosen) override {
    chosen = path;
    return true;
  }
};

TEST_F(WkWindow, AFinishedSavingReportTakesEnterAndEscape) {
  WkSaveAs dialog;
  Form1->SaveDialogOverride = &dialog;
  click_bank("one.sf2");
  Form1->Menu("Menu_Dest_SF2_Bank")->Click();
  int round = 0;
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
    SCOPED_TRACE(key == Qt::Key_Return ? "Enter" : "Escape");
    dialog.path = home_.path() + "/saved" + std::to_string(round++) + ".sf2";
    Form1->SpeedButton4->click();
    app().processEvents();
    ASSERT_TRUE(fs::exists(dialog.path));
    ASSERT_TRUE(Form4->isVisible());
    ASSERT_EQ(Form4->FFinished, 1);
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused->window(), Form4);
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, key == Qt::Key_Return ? "\r" : "\x1b");
    QApplication::sendEvent(focused, &press);
    app().processEvents();
    EXPECT_FALSE(Form4->isVisible());
  }
}

TEST_F(WkWindow, AFinishedReportClosesWhenTheNextSaveDialogOpens) {
  WkSaveAs auto_dialog;
  auto_dialog.path = home_.path() + "/first.sf2";
  Form1->SaveDialogOverride = &auto_dialog;
  click_bank("one.sf2");
  Form1->Menu("Menu_Dest_SF2_Bank")->Click();
  Form1->SpeedButton4->click();
  app().processEvents();
  ASSERT_TRUE(fs::exists(auto_dialog.path));
  ASSERT_TRUE(Form4->isVisible());
  // An export finished before, its report left open too.
  Form2->FDone = 1;
  Form2->Show();
  // CONVERT again, now through the save dialog itself.
  Form1->SaveDialogOverride = nullptr;
  bool seen = false, report_shown = true, export_shown = true;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (seen || !modal) return;
    seen = true;
    report_shown = Form4->isVisible();
    export_shown = Form2->isVisible();
    QMetaObject::invokeMethod(modal, "reject", Qt::QueuedConnection);
  });
  watch.start(0);
  Form1->SpeedButton4->click();
  watch.stop();
  app().processEvents();
  ASSERT_TRUE(seen) << "no save dialog";
  EXPECT_FALSE(report_shown);
  EXPECT_FALSE(export_shown);
}

// ---- The batch loop search: its progress window, Cancel, and closing line.

struct WkLoop {
  int32_t start, end;
  int16_t mode;
  bool operator==(const WkLoop&) const = default;
};

TEST_F(WkWindow, AutoloopOfAllSamplesShowsItsProgressAndSaysWhatItDid) {
  click_bank("one.sf2");
  ASSERT_EQ(Form1->Bank().sample_count, 3u);
  click_sample("Bad loop");
  std::vector<WkLoop> before;
  for (int i = 0; i < 3; ++i) before.push_back({sample(i).loop_start, sample(i).loop_end, sample(i).loop_mode});

  // While the batch runs its progress window is open with Cancel, and the
  // main window waits; its caption gives the figure the first bar shows.
  bool seen_running = false, main_enabled = true;
  std::string button;
  std::vector<std::string> caption_off;
  int captions = 0;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (!Form4 || !Form4->isVisible() || Form4->FFinished != 0) return;
    if (!seen_running) {
      seen_running = true;
      button = Form4->Button1->Caption();
      main_enabled = Form1->isEnabled();
    }
    const std::string caption = Form1->Caption();
    if (caption.find("Autolooping") == std::string::npos) return;
    ++captions;
    char percent[32];
    std::snprintf(percent, sizeof percent, "Autolooping %.1f%%", Form4->FBankProgress / 10.0);
    if (caption.find(percent) == std::string::npos) caption_off.push_back(caption + " / " + percent);
  });
  watch.start(0);
  Form1->Menu("ToolsMenu_AutoloopAll")->Click();
  watch.stop();
  EXPECT_TRUE(seen_running);
  EXPECT_EQ(button, "Cancel");
  EXPECT_FALSE(main_enabled);
  EXPECT_GT(captions, 0);
  EXPECT_TRUE(caption_off.empty()) << caption_off.size() << " captions, the first: " << caption_off.front();

  // What changed, counted from the loops themselves.
  int replaced = 0;
  for (int i = 0; i < 3; ++i)
    replaced += !(WkLoop{sample(i).loop_start, sample(i).loop_end, sample(i).loop_mode} == before[size_t(i)]);
  EXPECT_EQ(replaced, 2) << "the bad loop and the missing one; the good loop stays";
  EXPECT_EQ((WkLoop{sample(0).loop_start, sample(0).loop_end, sample(0).loop_mode}), before[0]);
  char line[200];
  std::snprintf(line, sizeof line, "Autoloop: 3 of 3 samples searched, %d loops replaced, %d kept as %s.", replaced,
                3 - replaced, 3 - replaced == 1 ? "it was" : "they were");
  ASSERT_TRUE(Form4 && Form4->isVisible());
  EXPECT_EQ(Form4->FFinished, 1);
  EXPECT_EQ(Form4->Button1->Caption(), "OK");
  ASSERT_GT(Form4->ListBoxStatus->Count(), 0);
  EXPECT_EQ(Form4->ListBoxStatus->Item(Form4->ListBoxStatus->Count() - 1), line);
  EXPECT_EQ(Form1->StatusBar1->PanelText(3), line);
  EXPECT_TRUE(Form1->isEnabled());
  EXPECT_EQ(Form1->Caption().find("Autolooping"), std::string::npos) << Form1->Caption();
  EXPECT_EQ(Form4->FBankProgress, 1000);

  // The panel behind the report, and once the report is closed, shows the
  // current sample's new loop: as it looks when the sample is shown afresh.
  ASSERT_EQ(Form1->FCurSample, 1);
  ASSERT_FALSE((WkLoop{sample(1).loop_start, sample(1).loop_end, sample(1).loop_mode}) == before[1]);
  app().processEvents();
  const QImage behind_report = Form1->PaintBox1->Backing().copy();
  Form4->Button1Click(nullptr);
  app().processEvents();
  EXPECT_FALSE(Form4->isVisible());
  const QImage report_closed = Form1->PaintBox1->Backing().copy();
  click_sample("No loop");
  click_sample("Bad loop");
  Form1->PaintBox1->repaint();
  const QImage& afresh = Form1->PaintBox1->Backing();
  EXPECT_TRUE(behind_report == afresh) << "the panel behind the report kept the loop it had before the batch";
  EXPECT_TRUE(report_closed == afresh) << "the panel kept the loop it had before the batch";
}

// Stopped by Cancel or by Escape while the first sample is searched: the
// batch says where it stopped, and the bars stay where it stopped.
TEST_F(WkWindow, AutoloopCancelledStopsAndSaysWhere) {
  click_bank("one.sf2");
  std::vector<WkLoop> before;
  for (int i = 0; i < 3; ++i) before.push_back({sample(i).loop_start, sample(i).loop_end, sample(i).loop_mode});
  const struct {
    const char* name;
    std::function<void()> stop;
  } ways[] = {{"Cancel", [] { Form4->Button1->click(); }},
              {"Escape", [] {
                 QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, "\x1b");
                 QApplication::sendEvent(Form4, &esc);
               }}};
  // The user stops it as the main window's caption first shows the first
  // sample's progress: inside the first sample's search, whatever the timing.
  struct FirstSampleProgress : QObject {
    std::function<void()> stop;
    bool pressed = false;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::WindowTitleChange && !pressed && Form4 && Form4->isVisible() && Form4->FFinished == 0 &&
          Form1->Caption().find("Sample 1/3 : Autolooping") != std::string::npos) {
        pressed = true;
        stop();
      }
      return false;
    }
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    FirstSampleProgress press;
    press.stop = way.stop;
    Form1->installEventFilter(&press);
    Form1->Menu("ToolsMenu_AutoloopAll")->Click();
    Form1->removeEventFilter(&press);
    ASSERT_TRUE(press.pressed);
    const std::string line = Form1->StatusBar1->PanelText(3);
    EXPECT_EQ(line, "Autoloop: 1 of 3 samples searched, 0 loops replaced, 1 kept as it was. Stopped at sample 1/3 \"Good loop\".");
    ASSERT_TRUE(Form4->isVisible());
    EXPECT_EQ(Form4->ListBoxStatus->Item(Form4->ListBoxStatus->Count() - 1), line);
    EXPECT_EQ(Form4->FFinished, 1);
    EXPECT_LT(Form4->FBankProgress, 1000);
    EXPECT_LT(Form4->FSampleProgress, 1000);
    // The samples after the one it stopped in are as they were.
    for (int i = 1; i < 3; ++i)
      EXPECT_EQ((WkLoop{sample(i).loop_start, sample(i).loop_end, sample(i).loop_mode}), before[size_t(i)]) << i;
    Form4->Button1Click(nullptr);
    app().processEvents();
  }
}

// A conversion stopped by Cancel or by Escape in its progress window once its
// first preset is written: it writes no further preset, and its closing line says
// it was stopped, with the count of the files it wrote, in either language.
TEST_F(WkWindow, AConversionStoppedByCancelOrEscapeSaysSoWithWhatItWrote) {
  // Three presets of one sample each: a file per preset, and its sample's.
  vrlp::test::SfBank b;
  for (int i = 0; i < 3; ++i) {
    const std::string name = std::string("Preset ") + char('A' + i);
    b.samples.push_back({name, wk_sine(4000, 100, 12000), 44100, 60, 0, 0, 0});
    b.instruments.push_back({name, {{{GEN_SAMPLE_ID, uint16_t(i)}}}, {}});
    b.presets.push_back({name, uint16_t(i), 0, {{{GEN_INSTRUMENT, uint16_t(i)}}}, {}});
  }
  const std::string folder = home_.path() + "/Desktop/presets/";
  fs::create_directories(folder);
  ASSERT_TRUE(vrlp::test::write_file(folder + "presets.sf2", b.build()));
  const struct {
    const char* name;
    std::function<void()> stop;
  } ways[] = {{"Cancel", [] { Form4->Button1->click(); }},
              {"Escape", [] {
                 QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, "\x1b");
                 QApplication::sendEvent(Form4, &esc);
               }}};
  // The progress window as the run reports to it; the user stops the run
  // when it says the first preset's file is written.
  struct StopAtFirstFile : WkProgressTap {
    std::function<void()> stop;
    bool pressed = false;
    void add_status(const std::string& l) override {
      shown->add_status(l);
      if (!pressed && l.find(".sfz") != std::string::npos) {
        pressed = true;
        stop();
      }
    }
  } stopper;
  struct English {
    ~English() { Form1->Jezyk_Click(Form1->Menu("Menu_English")); }
  } english;
  const WkTapInPlace put(stopper);
  ASSERT_EQ(stopper.shown, Form4);
  WkSaveAs dialog;
  Form1->SaveDialogOverride = &dialog;
  // The folder made after the window listed the desktop: listed again, as F5 does.
  Form1->Refresh1Click(nullptr);
  open_folder(folder);
  click_bank("presets.sf2");
  ASSERT_EQ(Form1->Bank().preset_count, 3u);
  Form1->Menu("Menu_Dest_Sfzet_Wave")->Click();
  int round = 0;
  for (const char* language : {"Menu_English", "Menu_Polski"})
    for (const auto& way : ways) {
      SCOPED_TRACE(std::string(language) + " " + way.name);
      Form1->Jezyk_Click(Form1->Menu(language));
      const bool pl = std::string(language) == "Menu_Polski";
      const std::string out = home_.path() + "/out" + std::to_string(round++) + "/";
      fs::create_directories(out);
      dialog.path = out + "presets.sfz";
      stopper.pressed = false;
      stopper.stop = way.stop;
      Form1->SpeedButton4->click();
      app().processEvents();
      ASSERT_TRUE(stopper.pressed);
      int written = 0, instruments = 0;
      for (const auto& e : fs::recursive_directory_iterator(out))
        if (e.is_regular_file()) {
          ++written;
          if (e.path().extension() == ".sfz") ++instruments;
        }
      EXPECT_LT(instruments, 3) << "the run went on to its end";
      const std::string n = std::to_string(written);
      const std::string expected = pl ? "Zapisano plików: " + n + " (konwersja zatrzymana)"
                                      : n + (written == 1 ? " file" : " files") + " written (conversion stopped)";
      vcl::TListBox* list = Form4->ListBoxStatus;
      ASSERT_GT(list->Count(), 0);
      EXPECT_EQ(list->Item(list->Count() - 1), expected);
      EXPECT_EQ(Form4->Label2->Caption(), expected);
      EXPECT_EQ(Form4->FFinished, 1);
      Form4->Button1Click(nullptr);
      app().processEvents();
    }
}

// A bank written as one file (a DLS collection) moves the bank bar as its
// writer moves the sample bar: for a single bank the two go together.
TEST_F(WkWindow, ABankWrittenAsOneFileMovesTheBankBar) {
  struct Bars : WkProgressTap {
    int bank = 0;
    std::vector<std::pair<int, int>> seen;  // (sample, bank) at each change of the sample bar
    void set_bank_progress(int v) override {
      shown->set_bank_progress(v);
      bank = v;
    }
    void set_sample_progress(int v) override {
      shown->set_sample_progress(v);
      seen.push_back({v, bank});
    }
  } bars;
  const WkTapInPlace put(bars);
  ASSERT_EQ(bars.shown, Form4);
  WkSaveAs dialog;
  dialog.path = home_.path() + "/one.dls";
  Form1->SaveDialogOverride = &dialog;
  click_bank("one.sf2");
  Form1->Menu("Menu_Dest_DLS_Bank")->Click();
  Form1->SpeedButton4->click();
  app().processEvents();
  ASSERT_TRUE(fs::exists(dialog.path));
  int between = 0;
  for (const auto& [sample, bank] : bars.seen)
    if (sample > 0 && sample < 1000) {
      ++between;
      EXPECT_EQ(bank, sample) << "the bank bar at " << bank << " while the sample bar is at " << sample;
    }
  EXPECT_GT(between, 0);
  EXPECT_EQ(Form4->FBankProgress, 1000);
}

TEST_F(WkWindow, AutoloopOfOneSampleSaysWhenItsLoopIsKept) {
  click_bank("one.sf2");
  click_sample("Good loop");
  ASSERT_EQ(Form1->FCurSample, 0);
  const WkLoop before{sample(0).loop_start, sample(0).loop_end, sample(0).loop_mode};
  Form1->FSelection = "00000000 ";
  Form1->Menu("ToolsMenu_AutoloopOne")->Click();
  EXPECT_EQ((WkLoop{sample(0).loop_start, sample(0).loop_end, sample(0).loop_mode}), before);
  EXPECT_EQ(Form1->StatusBar1->PanelText(3), "Autoloop: no loop found is better than the sample's own; its loop is kept.");
}

// ---- The status bar gives a bank over 4 GiB its whole size.

TEST_F(WkWindow, StatusBarShowsTheWholeSizeOfABankOver4GiB) {
  const std::string big = banks_ + "big.sf2";
  {
    std::FILE* f = std::fopen(big.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  // 4.5 GiB, sparse: 4,831,838,208 bytes are 4608 MB.
  fs::resize_file(big, 4831838208ull);
  Form1->ShowFileSize(big);
  EXPECT_EQ(Form1->StatusBar1->PanelText(2), "4608.00 MB");
}

// ---- A symmetric signal draws symmetric.

struct WkWave : panel_test::KnownSample {};

TEST_F(WkWave, ASineAndItsNegativeDrawAsMirrorImages) {
  // What the waveform adds to the panel over silence.
  auto drawn = [&](const std::vector<int16_t>& audio) {
    show(audio);
    paint();
    return f->PaintBox1->Backing().convertToFormat(QImage::Format_RGB32);
  };
  const QImage silent = drawn(std::vector<int16_t>(44100, 0));
  const int top = O - f->PaintBox1->Top(), bottom = N - f->PaintBox1->Top();
  auto wave_rows = [&](const QImage& im) {
    std::vector<std::vector<int>> rows(static_cast<size_t>(W));
    for (int x = 2; x < W - 2; ++x)
      for (int y = std::max(top, 0); y <= bottom && y < im.height(); ++y)
        if (im.pixel(x, y) != silent.pixel(x, y)) rows[size_t(x)].push_back(y);
    return rows;
  };
  // sox's full-scale 440 Hz sine of one second, zoomed out, and two others.
  for (double period : {44100.0 / 440.0, 37.0, 1000.0}) {
    SCOPED_TRACE(period);
    const std::vector<int16_t> up = wk_sine(44100, period, 32767);
    std::vector<int16_t> down(up.size());
    for (size_t i = 0; i < up.size(); ++i) down[i] = int16_t(-up[i]);
    const auto a = wave_rows(drawn(up)), b = wave_rows(drawn(down));
    // The mirror line: halfway between the two drawings' mean rows.
    double sum = 0;
    long count = 0;
    for (const auto* side : {&a, &b})
      for (const auto& column : *side)
        for (int y : column) sum += y, ++count;
    ASSERT_GT(count, 2000);
    const int twice_zero = int(std::lround(2 * sum / double(count)));
    long pixels = 0, unmatched = 0;
    for (int x = 2; x < W - 2; ++x)
      for (int y : a[size_t(x)]) {
        ++pixels;
        const int m = twice_zero - y;
        const auto& other = b[size_t(x)];
        if (std::none_of(other.begin(), other.end(), [m](int r) { return std::abs(r - m) <= 1; })) ++unmatched;
      }
    EXPECT_LT(unmatched, pixels / 50) << unmatched << " of " << pixels << " pixels have no mirror image";
  }
}

}  // namespace
