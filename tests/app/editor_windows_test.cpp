// The three editors opened from the main window's commands on a SoundFont
// bank opened from a file, offscreen: the quick zone editor restores the
// bank but keeps program numbers when nothing was edited and applies a
// typed cutoff otherwise; the sample parameter editor writes fields at once
// and Cancel puts back the sample and its loop records; the dimension
// viewer adds a ticked row to every zone of the chosen preset.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QTimer>
#include <cmath>
#include <filesystem>

#include "app/convert/interfaces.h"
#include "app/form_shells.h"
#include "app/main_window/main_window.h"
#include "app/progress_windows.h"
#include "app/settings_store.h"
#include "model/bank_model.h"
#include "tests/support/sf2_fixture.h"
#include "tests/support/window_app.h"

namespace {

using vrlp::test::app;

// The main window on a private settings folder with a two-zone bank loaded
// and its lists filled; closed and destroyed whatever a test's outcome.
struct EditorWindows : ::testing::Test {
  vrlp::test::TempDir dir;
  TForm1* f = nullptr;
  void SetUp() override {
    app();
    vrlp::set_data_folder_override(dir.path());
    create_forms();
    f = Form1;
    f->Show();
    app().processEvents();

    vrlp::test::SfBank b;
    vrlp::test::SfSample s;
    s.name = "Sine";
    for (int i = 0; i < 2000; ++i) s.frames.push_back(int16_t(8000 * std::sin(i * 0.0625)));
    s.loop_start = 1000, s.loop_end = 1512;
    b.samples = {s};
    b.instruments = {{"Pad",
                      {{{43, vrlp::test::range(36, 60)}, {53, 0}},
                       {{43, vrlp::test::range(48, 72)}, {44, vrlp::test::range(0, 63)}, {53, 0}}},
                      {}}};
    b.presets = {{"Pad", 0, 0, {{{41, 0}}}, {}}};
    const std::string path = dir.file("pad.sf2");
    ASSERT_TRUE(vrlp::test::write_file(path, b.build()));
    std::string error;
    ASSERT_TRUE(vrlp::test::load(f->Document(), *f, path, &error)) << error;
    f->Lists().BuildPresetTree();
    f->MirrorLists();
    f->FCurPreset = 1;
  }
  void TearDown() override {
    if (Form20) Form20->Hide();
    f->FormClose();
    f->FormDestroy();
    destroy_forms();
    vrlp::set_data_folder_override({});
    vrlp::settings_store().set_path({});
  }
  // The zones the preset's layer lists now.
  std::vector<int> preset_zones() {
    std::vector<int> out;
    for (int l : reflist::layers(f->Bank().presets[1].layer_list))
      if (!f->Bank().layers[size_t(l)].global)
        for (int z : reflist::zones(f->Bank().layers[size_t(l)].zone_list))
          if (!f->Bank().zones[size_t(z)].global) out.push_back(z);
    return out;
  }
  // Runs a modal command while step acts on the window once it is shown.
  void run_modal(vcl::TForm* window, const std::function<void()>& command, const std::function<void()>& step) {
    bool stepped = false;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
      if (stepped || !window->isVisible()) return;
      stepped = true;
      step();
    });
    driver.start(5);
    command();
    driver.stop();
    EXPECT_TRUE(stepped);
  }
};

TEST_F(EditorWindows, QuickEditorRestoresOrApplies) {
  for (const char* n : {"Menu_QEdit2", "Menu_SampleParameters", "Editsampleparameters2", "Menu_DimensionViewer"})
    EXPECT_TRUE(f->Menu(n)->Enabled()) << n;
  const uint32_t zones_before = f->Bank().zone_count;
  TForm_Qedit& q = *Form_Qedit;

  // Only the program number changes: the bank comes back, the number stays.
  run_modal(&q, [&] { f->Menu_QEdit2Click(nullptr); }, [&] {
    EXPECT_EQ(q.Caption(), "Patch Editor: \"PAD\"");
    EXPECT_EQ(q.StaticText1->Caption(), "Regions:");
    ASSERT_EQ(q.ListBox1->Count(), 3);
    EXPECT_EQ(q.ListBox2->Count(), 1);  // the first region, selected on showing
    EXPECT_EQ(q.ComboBox1->Item(0), "001: Pad");
    q.ComboBox2->SetItemIndex(5);
    bool handled = false;
    q.FormShortCut(Qt::Key_Escape, handled);
    EXPECT_TRUE(handled);
  });
  EXPECT_EQ(f->Bank().presets[1].program, 5);
  EXPECT_EQ(f->Bank().zone_count, zones_before);
  EXPECT_EQ(f->Bank().presets[1].merge_layers, 0);
  EXPECT_EQ(f->FModelSnapshot.taken, 0);

  // A cutoff typed for the middle region goes into both of its zones.
  run_modal(&q, [&] { f->Menu_QEdit2Click(nullptr); }, [&] {
    q.ListBox1->clearSelection();
    q.ListBox1->SetItemIndex(1);
    q.ListBox1Click();
    EXPECT_EQ(q.ListBox2->Count(), 2);
    EXPECT_EQ(q.StatusBar1->PanelText(0), "Keys: 048 - 060");
    EXPECT_EQ(q.StatusBar1->PanelText(3), "2 selected");
    EXPECT_EQ(q.StringGrid2->Cell(0, 0), "");  // no zone sets a cutoff
    q.StringGrid1GetEditText(q.StringGrid2, 0);
    q.StringGrid1SetEditText(q.StringGrid2, 0, "1000");
    q.BitBtn1Click();
  });
  EXPECT_EQ(f->FModelSnapshot.taken, 0);
  EXPECT_EQ(f->Bank().presets[1].merge_layers, 1);
  const std::vector<int> zones = preset_zones();
  ASSERT_EQ(zones.size(), 2u);
  for (int z : zones) {
    EXPECT_EQ(f->Bank().zones[size_t(z)].gen_set[GEN_FILTER_CUTOFF], 1) << z;
    EXPECT_NEAR(f->Bank().zones[size_t(z)].gens[GEN_FILTER_CUTOFF], 1200.0 * std::log2(1000.0) - 3638.0, 1e-2) << z;
  }
  EXPECT_EQ(f->Bank().presets[1].program, 5);
}

// The first and last columns of rect holding a pixel darker than the bar's
// face (text ink; the cells' grey frames lie outside rect); -1 when none.
std::pair<int, int> ink_span(const QImage& image, const QRect& rect) {
  int first = -1, last = -1;
  for (int x = rect.left(); x <= rect.right(); ++x)
    for (int y = rect.top(); y <= rect.bottom(); ++y)
      if (qGray(image.pixel(x, y)) < 200) {
        if (first < 0) first = x;
        last = x;
        break;
      }
  return {first, last};
}

// The key span of the regions picked shows whole in its status cell, in
// either language.
TEST_F(EditorWindows, TheKeySpanShowsWholeInEitherLanguage) {
  struct English {
    TForm1* f;
    ~English() { f->Jezyk_Click(f->Menu("Menu_English")); }
  } english{f};
  TForm_Qedit& q = *Form_Qedit;
  for (const char* language : {"Menu_Polski", "Menu_English"}) {
    SCOPED_TRACE(language);
    f->Jezyk_Click(f->Menu(language));
    const std::string word = std::string(language) == "Menu_Polski" ? "Klawisze" : "Keys";
    run_modal(&q, [&] { f->Menu_QEdit2Click(nullptr); }, [&] {
      q.ListBox1->clearSelection();
      q.ListBox1->SetItemIndex(1);
      q.ListBox1Click();
      const std::string keys = q.StatusBar1->PanelText(0);
      EXPECT_EQ(keys, word + ": 048 - 060");
      // Judged by what the bar shows: the ink of the text in the first
      // cell spans as many columns as the text drawn alone with no bounds.
      const QImage bar = q.StatusBar1->grab().toImage();
      const int cell = q.StatusBar1->Panels[0].Width;
      const auto [first, last] = ink_span(bar, QRect(1, 2, cell - 4, bar.height() - 4));
      QImage alone(cell * 3, bar.height(), QImage::Format_RGB32);
      alone.fill(QColor(240, 240, 240));
      {
        QPainter p(&alone);
        p.setFont(q.StatusBar1->Font.qfont());
        p.setPen(Qt::black);
        p.drawText(QRect(cell, 0, cell, alone.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip,
                   QString::fromStdString(keys));
      }
      const auto [alone_first, alone_last] = ink_span(alone, alone.rect());
      ASSERT_GE(first, 0) << "no text in the first cell";
      EXPECT_EQ(last - first, alone_last - alone_first) << keys;
      bool handled = false;
      q.FormShortCut(Qt::Key_Escape, handled);
    });
  }
}

// The status line of the patch editor speaks the window's language: the
// layer of the zone picked, and the count of a preset with no regions.
TEST_F(EditorWindows, ThePatchEditorsStatusLineSpeaksTheWindowsLanguage) {
  struct English {
    TForm1* f;
    ~English() { f->Jezyk_Click(f->Menu("Menu_English")); }
  } english{f};
  TForm_Qedit& q = *Form_Qedit;
  struct Said {
    const char *language, *layer, *none;
  };
  const std::string pad_layers = f->Bank().presets[1].layer_list;
  for (const Said& said : {Said{"Menu_Polski", "Warstwa 1: PAD", "0 zaznaczonych"},
                           Said{"Menu_English", "Layer 1: PAD", "0 selected"}}) {
    SCOPED_TRACE(said.language);
    f->Jezyk_Click(f->Menu(said.language));
    f->Bank().presets[1].layer_list = pad_layers;
    run_modal(&q, [&] { f->Menu_QEdit2Click(nullptr); }, [&] {
      q.ListBox2->SetItemIndex(0);
      q.ListBox2Click();
      EXPECT_EQ(q.StatusBar1->PanelText(1), said.layer);
      bool handled = false;
      q.FormShortCut(Qt::Key_Escape, handled);
    });
    f->Bank().presets[1].layer_list.clear();
    run_modal(&q, [&] { f->Menu_QEdit2Click(nullptr); }, [&] {
      EXPECT_EQ(q.ListBox1->Count(), 0);
      EXPECT_EQ(q.StatusBar1->PanelText(3), said.none);
      bool handled = false;
      q.FormShortCut(Qt::Key_Escape, handled);
    });
  }
  f->Bank().presets[1].layer_list = pad_layers;
}

// The quick editor's drum box shows the preset's node in the main window's
// preset tree with the drum-kit picture, and the instrument picture again
// when cleared.
TEST_F(EditorWindows, QuickEditorDrumBoxChangesThePresetPicture) {
  TForm_Qedit& q = *Form_Qedit;
  for (const bool drum : {true, false}) {
    run_modal(&q, [&] { f->Menu_QEdit2Click(nullptr); }, [&] {
      q.CheckBox1->click();
      bool handled = false;
      q.FormShortCut(Qt::Key_Escape, handled);
    });
    EXPECT_EQ(f->Bank().presets[1].drum, drum ? 1 : 0);
    ASSERT_EQ(f->TreeView2->RootCount(), 1);
    EXPECT_EQ(f->TreeView2->TopItem(0)->ImageIndex, drum ? 15 : 11);
    EXPECT_EQ(f->TreeView2->TopItem(0)->SelectedIndex, drum ? 15 : 11);
  }
}

TEST_F(EditorWindows, SampleParametersWriteAtOnceAndCancelPutsBack) {
  f->FCurSample = 0;
  f->ViewBuffers().bits = 16;
  f->ViewBuffers().left_bytes = 4000;
  const SAMPLEDATA before = f->Bank().samples[0];
  f->Menu_SampleParametersClick(nullptr);
  TForm20& w = *Form20;
  ASSERT_TRUE(w.isVisible());
  EXPECT_EQ(w.Caption(), "Sample parameters : [Sine]");
  EXPECT_EQ(w.Edit3->Text(), std::to_string(before.loop_start));
  EXPECT_FALSE(w.Edit7->isEnabled());
  // While it is open the main window's shortcuts are off.
  const QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  EXPECT_FALSE(f->FormShortCut(&esc));

  w.Edit4->SetText("1800");
  EXPECT_EQ(f->Bank().samples[0].loop_end, 1800);
  ASSERT_EQ(before.end_marker, 0);
  EXPECT_EQ(f->Bank().samples[0].end_marker, 0) << "the end left as shown is not stored as the full length";
  EXPECT_FALSE(f->FLoopEdits.empty());
  w.Button2Click();
  EXPECT_FALSE(w.isVisible());
  EXPECT_TRUE(f->FormShortCut(&esc));
  EXPECT_EQ(f->Bank().samples[0].loop_end, before.loop_end);
  EXPECT_EQ(f->Bank().samples[0].end_marker, before.end_marker);
  EXPECT_EQ(f->FLoopEdits, "");
  EXPECT_EQ(f->FLoopBackup, "");

  // OK passes the loop on to the zones.
  f->Menu_SampleParametersClick(nullptr);
  w.Edit4->SetText("1600");
  w.Button1Click();
  EXPECT_FALSE(w.isVisible());
  for (int z : preset_zones()) EXPECT_EQ(f->Bank().zones[size_t(z)].loop_end, 1600) << z;

  // A window left open lets go of the samples when the bank goes.
  f->Menu_SampleParametersClick(nullptr);
  EXPECT_EQ(w.FFirstSample, 0);
  f->ClearBank();
  EXPECT_EQ(w.FFirstSample, -1);
  EXPECT_FALSE(w.Edit1->isEnabled());
}

// The end field shows the sample's last frame count where its end marker is
// 0 (the whole sample), and a change of another field leaves the marker 0.
// A loop start typed past the loop end (FluteB7's case: 9800 over 9740) or
// a start at or past the end (the sample's length, or more) is refused with
// a word: the sample keeps what it had, and OK waits until the values run
// forwards again.
TEST_F(EditorWindows, SampleParametersShowTheEndAndRefuseBackwardsValues) {
  f->FCurSample = 0;
  f->ViewBuffers().bits = 16;
  f->ViewBuffers().left_bytes = 4000;
  f->Menu_SampleParametersClick(nullptr);
  TForm20& w = *Form20;
  ASSERT_TRUE(w.isVisible());
  EXPECT_EQ(w.Edit2->Text(), "2000");
  w.Edit6->SetText("3");
  EXPECT_EQ(f->Bank().samples[0].fine_tune, 3.0f);
  EXPECT_EQ(f->Bank().samples[0].end_marker, 0);
  EXPECT_EQ(w.LabelRefused->Caption(), "");

  struct Step {
    vcl::TEdit* edit;
    const char* text;
    int32_t start, end, loop_start, loop_end;  // the sample's values after the step
    bool refused;
  };
  const Step steps[] = {
      {w.Edit3, "1513", 0, 0, 1000, 1512, true},      // loop start one frame past the loop end
      {w.Edit3, "1600", 0, 0, 1000, 1512, true},      // and further
      {w.Edit4, "1700", 0, 0, 1600, 1700, false},     // the loop end typed after it
      {w.Edit1, "1900", 1900, 0, 1600, 1700, false},  // before the end (0: the whole sample)
      {w.Edit1, "2000", 1900, 0, 1600, 1700, true},   // at the end: the sample's length
      {w.Edit1, "180000", 1900, 0, 1600, 1700, true}, // past the end of the sample
      {w.Edit1, "1999", 1999, 0, 1600, 1700, false},  // the last frame
      {w.Edit2, "1800", 1999, 0, 1600, 1700, true},   // the end before the start
      {w.Edit1, "1800", 1999, 0, 1600, 1700, true},   // the start on the end
      {w.Edit1, "100", 100, 1800, 1600, 1700, false},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.text);
    st.edit->SetText(st.text);
    const SAMPLEDATA& s = f->Bank().samples[0];
    EXPECT_EQ(s.start_marker, st.start);
    EXPECT_EQ(s.end_marker, st.end);
    EXPECT_EQ(s.loop_start, st.loop_start);
    EXPECT_EQ(s.loop_end, st.loop_end);
    EXPECT_EQ(w.LabelRefused->Caption().empty(), !st.refused) << w.LabelRefused->Caption();
    if (st.refused) {
      w.Button1Click();
      EXPECT_TRUE(w.isVisible()) << "OK waits while a start runs past its end";
    }
  }
  w.Button1Click();
  EXPECT_FALSE(w.isVisible());
  for (int z : preset_zones()) {
    EXPECT_EQ(f->Bank().zones[size_t(z)].loop_start, 1600) << z;
    EXPECT_EQ(f->Bank().zones[size_t(z)].loop_end, 1700) << z;
  }
}

// A sample start typed at the sample's end never reaches a file: OK waits,
// Cancel puts the start back. A start and end typed inside the sample are
// the play range of every zone of the SFZ written, as a dragged marker's.
TEST_F(EditorWindows, ASampleStartAtTheEndIsNotWrittenAndOneInsideIs) {
  f->FCurSample = 0;
  f->ViewBuffers().bits = 16;
  f->ViewBuffers().left_bytes = 4000;
  f->Menu_SampleParametersClick(nullptr);
  TForm20& w = *Form20;
  ASSERT_TRUE(w.isVisible());
  w.Edit1->SetText("2000");
  w.Button1Click();
  EXPECT_TRUE(w.isVisible());
  w.Button2Click();
  EXPECT_EQ(f->Bank().samples[0].start_marker, 0);
  f->Menu_SampleParametersClick(nullptr);
  ASSERT_TRUE(w.isVisible());
  w.Edit1->SetText("100");
  w.Edit2->SetText("1800");
  w.Button1Click();
  EXPECT_FALSE(w.isVisible());

  struct Answer : vrlp::convert::ISaveDialog {
    std::string path;
    bool run(const vrlp::convert::SaveDialogRequest&, std::string& chosen) override {
      chosen = path;
      return true;
    }
  } dialog;
  std::filesystem::create_directories(dir.file("out"));
  dialog.path = dir.file("out") + "/pad.sfz";
  f->SaveDialogOverride = &dialog;
  f->FPathList = {{false, dir.file("pad.sf2")}};
  f->FBankIndex = 0;
  f->FBankPath = dir.file("pad.sf2");
  f->ListBox1->Clear();
  f->ListBox1->Add("pad.sf2");
  f->ListBox1->SetItemIndex(0);
  f->ListBox1->item(0)->setSelected(true);
  f->Menu("Menu_Dest_Sfzet_Wave")->Click();
  f->SpeedButton4->click();
  app().processEvents();
  f->SaveDialogOverride = nullptr;
  ASSERT_TRUE(std::filesystem::exists(dialog.path));
  const std::vector<uint8_t> bytes = vrlp::test::read_file(dialog.path);
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_NE(text.find("sample="), std::string::npos) << text;
  // Both regions play frames 100 to 1799.
  size_t regions = 0;
  for (size_t at = text.find("<region>"); at != std::string::npos; at = text.find("<region>", at + 1)) {
    const std::string region = text.substr(at, text.find("<region>", at + 1) - at);
    EXPECT_NE(region.find("offset=100\r\n"), std::string::npos) << region;
    EXPECT_NE(region.find("end=1799\r\n"), std::string::npos) << region;
    ++regions;
  }
  EXPECT_EQ(regions, 2u) << text;
  for (int i = 0; i < Form4->ListBoxStatus->Count(); ++i)
    EXPECT_EQ(Form4->ListBoxStatus->Item(i).find("starts past its end"), std::string::npos)
        << Form4->ListBoxStatus->Item(i);
  Form4->Hide();
}

// A preset renamed in the preset tree: the header over the panel takes the new name.
TEST_F(EditorWindows, ThePanelHeaderNamesARenamedPreset) {
  ASSERT_EQ(f->TreeView2->RootCount(), 1);
  vcl::TTreeNode* node = f->TreeView2->TopItem(0);
  f->TreeView2->SetSelected(node);
  app().processEvents();
  ASSERT_EQ(f->Label4->Caption(), "Preset: Pad");
  std::string typed = "Strings";
  ASSERT_TRUE(f->TreeView2->OnEdited);
  f->TreeView2->OnEdited(f->TreeView2, node, typed);
  app().processEvents();
  EXPECT_EQ(get_text(f->Bank().presets[1].name), "Strings");
  EXPECT_EQ(f->Label4->Caption(), "Preset: Strings");
}

TEST_F(EditorWindows, DimensionViewerTicksARowIntoEveryZone) {
  const vrlp::lists::Node node = f->Lists().preset_tree().children(vrlp::lists::ListTree::NONE).front();
  f->FPresetSelection = vrlp::lists::token8(node);
  TForm_DimensionEditor& d = *Form_DimensionEditor;
  run_modal(&d, [&] { f->Menu_DimensionViewerClick(nullptr); }, [&] {
    EXPECT_EQ(d.ComboItems->Item(0), "Preset 'Pad'");
    EXPECT_EQ(d.Caption(), "Dimension Viewer (2 zones)");
    EXPECT_FALSE(d.Button1->isEnabled());
    d.FRows[1].check->click();
    EXPECT_EQ(d.FRows[1].dimension->ItemIndex(), 0);
    EXPECT_EQ(d.FRows[1].fields[0]->Text(), "0");
    d.FRows[1].fields[1]->SetText("127");
    EXPECT_TRUE(d.Button1->isEnabled());
    d.Button1Click();
    bool handled = false;
    d.FormShortCut(Qt::Key_Escape, handled);
  });
  EXPECT_EQ(d.ComboItems, nullptr);  // the run-time controls are gone
  for (int z : preset_zones()) {
    EXPECT_EQ(f->Bank().zones[size_t(z)].dim_count, 1) << z;
    EXPECT_EQ(f->Bank().zones[size_t(z)].dims[0][2], 127) << z;
  }
}

// The progress report of a finished conversion stays open on top of the
// main window; the dimension viewer opened after it stands over it while it
// is modal, and the report's OK answers once the viewer is closed.
TEST_F(EditorWindows, DimensionViewerStandsOverAFinishedReport) {
  Form4->StartJob("Saving...");
  Form4->EndJob();
  ASSERT_TRUE(Form4->isVisible());
  ASSERT_TRUE(Form4->windowFlags() & Qt::WindowStaysOnTopHint);
  const vrlp::lists::Node node = f->Lists().preset_tree().children(vrlp::lists::ListTree::NONE).front();
  f->FPresetSelection = vrlp::lists::token8(node);
  TForm_DimensionEditor& d = *Form_DimensionEditor;
  run_modal(&d, [&] { f->Menu_DimensionViewerClick(nullptr); }, [&] {
    EXPECT_EQ(QApplication::activeModalWidget(), &d);
    EXPECT_TRUE(d.windowFlags() & Qt::WindowStaysOnTopHint) << "over the report that stays on top";
    EXPECT_TRUE(Form4->isVisible());
    bool handled = false;
    d.FormShortCut(Qt::Key_Escape, handled);
  });
  EXPECT_FALSE(d.windowFlags() & Qt::WindowStaysOnTopHint) << "only while it is modal";
  Form4->Button1->click();
  EXPECT_FALSE(Form4->isVisible());
}

}  // namespace
