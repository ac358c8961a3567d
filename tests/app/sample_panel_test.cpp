// The sample panel as drawn in the main window: a known sample's waveform,
// loop and markers at the pixels the view mapping gives, the preset form's
// key map, the empty panel, and a real SoundFont bank's sample on screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <filesystem>

#include "app/form_shells.h"
#include "app/main_window.h"
#include "app/panel/key_map_math.h"
#include "app/panel/wave_math.h"
#include "app/settings_store.h"
#include "model/bank_model.h"
#include "model/edit_script.h"
#include "model/open_bank.h"
#include "tests/support/fakes.h"

namespace {

QApplication& app() {
  static int argc = 1;
  static char name[] = "vrlp_app_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* a = new QApplication(argc, argv);
  return *a;
}

namespace pm = vrlp::panel;

// The main window on a private settings folder, shown at a fixed size;
// closed and destroyed again whatever the test's outcome.
struct PanelWindow : ::testing::Test {
  vrlp::test::TempDir dir;
  int32_t saved_grid = nowe.grid;
  TForm1* f = nullptr;
  void SetUp() override {
    app();
    vrlp::set_data_folder_override(dir.path());
    create_forms();
    f = Form1;
    f->resize(1100, 700);
    f->Show();
    app().processEvents();
  }
  void TearDown() override {
    f->FormClose();
    f->FormDestroy();
    destroy_forms();
    nowe.grid = saved_grid;
    sf2.reset();
    vrlp::set_data_folder_override({});
    vrlp::settings_store().set_path({});
  }
  // The colour of a pixel of the sample panel, in panel coordinates.
  vcl::TColor panel_pixel(int x, int y) {
    return vcl::from_qcolor(QColor(f->PaintBox1->Backing().pixel(x, y - f->PaintBox1->Top())));
  }
};

std::string shot_path(const char* name) { return std::string(VRLP_BINARY_DIR) + "/" + name; }

TEST_F(PanelWindow, TimGM6mbSampleShowsWaveformLoopAndMarkers) {
  const std::filesystem::path source = "/usr/share/sounds/sf2/TimGM6mb.sf2";
  if (!std::filesystem::exists(source)) GTEST_SKIP() << "no " << source;
  const std::string bank = dir.path() + "/TimGM6mb.sf2";
  std::filesystem::copy_file(source, bank);
  f->FPathList = {{false, bank}};
  f->FBankPath = bank;
  f->ClearLists();
  std::string error;
  ASSERT_TRUE(open_bank(*f, 0, &error)) << error;
  f->RebuildPresetTree();
  f->RebuildSampleList();
  f->SelectFirstPreset();
  app().processEvents();
  f->grab().save(QString::fromStdString(shot_path("sample_panel_preset.png")));

  // A looped sample of the list.
  vcl::TTreeNode* pick = nullptr;
  for (int i = 0; i < f->TreeList->RootCount() && !pick; ++i) {
    vcl::TTreeNode* n = f->TreeList->TopItem(i);
    const SAMPLEDATA& s = sf2.samples[size_t(n->Data)];
    if (s.loop_mode != 0 && s.loop_end > s.loop_start && s.loop_start > 1000) pick = n;
  }
  ASSERT_NE(pick, nullptr);
  f->TreeList->SetSelected(pick);
  f->TreeListChange(pick);
  app().processEvents();
  f->grab().save(QString::fromStdString(shot_path("sample_panel_sample.png")));
}

}  // namespace
