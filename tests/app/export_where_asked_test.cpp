// Where the main window's exports put their files: several samples of the
// sample list go into a folder the user picks, each under its own name, and
// the export ends on the count; a file name typed in a save dialog is
// written where typed, whatever folders the export options add.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/convert/interfaces.h"
#include "app/form_shells.h"
#include "app/main_window/main_window.h"
#include "app/progress_windows.h"
#include "app/settings_store.h"
#include "dialogs/export_options_form.h"
#include "model/bank_model.h"
#include "tests/support/fakes.h"
#include "tests/support/sf2_fixture.h"
#include "tests/support/window_app.h"
#include "tests/app/home_window.h"

namespace {

namespace fs = std::filesystem;
using vrlp::test::app;

// Three flute samples of 3000, 3100 and 3200 frames in one preset "Flute".
const char* const kEwNames[3] = {"FluteA#6", "FluteB7", "FluteC#6"};
uint32_t ew_frames(int i) { return uint32_t(3000 + 100 * i); }

std::vector<uint8_t> ew_flute_bank() {
  vrlp::test::SfBank b;
  vrlp::test::SfInstrument inst{"Flute", {}, {}};
  for (int i = 0; i < 3; ++i) {
    std::vector<int16_t> frames(ew_frames(i));
    for (size_t f = 0; f < frames.size(); ++f) frames[f] = int16_t(((f + 1) * (41 + 7 * i)) & 0x3FFF);
    b.samples.push_back({kEwNames[i], frames, 44100, uint8_t(60 + 12 * i), 0, 0, 0, 0, 1});
    inst.zones.push_back({{GEN_KEY_RANGE, vrlp::test::range(48 + 12 * i, 59 + 12 * i)}, {GEN_SAMPLE_ID, uint16_t(i)}});
  }
  b.instruments.push_back(inst);
  b.presets.push_back({"Flute", 0, 0, {{{GEN_INSTRUMENT, 0}}}, {}});
  return b.build();
}

// A user at the save dialog: types "mine" + the extension when the dialog
// has a name to type, else picks the folder.
struct EwDialog : vrlp::convert::ISaveDialog {
  std::string folder;  // ends in "/"
  std::string typed = "mine.wav";  // empty: the proposed name is kept
  std::vector<vrlp::convert::SaveDialogRequest> asked;
  bool run(const vrlp::convert::SaveDialogRequest& r, std::string& chosen) override {
    asked.push_back(r);
    chosen = r.file_name_enabled ? folder + (typed.empty() ? r.file_name : typed) : folder;
    return true;
  }
};

std::vector<std::string> ew_files(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) out.push_back(fs::relative(e.path(), folder).string());
  std::sort(out.begin(), out.end());
  return out;
}

// The frames sox reads from a WAV file; -1 when it cannot read it.
long ew_sox_frames(const std::string& path) {
  int status = -1;
  const std::string out = vrlp::test::run_tool("soxi -s '" + path + "' 2>&1", &status);
  return status == 0 ? std::atol(out.c_str()) : -1;
}

// The main window over a home folder of its own with the flute bank loaded.
class EwWindow : public vrlp::test::HomeWindow {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vrlp::test::tool_installed("soxi"));
    ASSERT_TRUE(vrlp::test::tool_installed("sf2dump"));
    use_home("banks/");
    ASSERT_TRUE(vrlp::test::write_file(banks_ + "flute.sf2", ew_flute_bank()));
    open_window();
    Form1->SaveDialogOverride = &dialog_;
    Form1->SoundClick(Form1->Menu("Menu_SF2"));
    open_folder(banks_);
    click_bank("flute.sf2");
    ASSERT_EQ(Form1->Bank().sample_count, 3u);
  }

  std::string out_folder(const std::string& name) {
    const std::string f = home_.path() + "/" + name + "/";
    fs::create_directories(f);
    dialog_.folder = f;
    return f;
  }

  EwDialog dialog_;
};

// Convert selected... with three samples: the dialog asks for the folder
// (no file name it would not use), the files take the samples' names, and
// the export window ends on the count. One sample: the typed name is the file.
TEST_F(EwWindow, ConvertingSeveralSamplesAsksForAFolderAndEndsOnTheCount) {
  Form1->Menu("Menu_Dest_WAV")->Click();
  ASSERT_EQ(Form1->TreeList->Count(), 3);

  const std::string several = out_folder("several");
  click_sample_row(0, Qt::NoModifier);
  click_sample_row(2, Qt::ShiftModifier);
  Form1->Menu("Menu_SampleConvertSelected")->Click();
  ASSERT_EQ(dialog_.asked.size(), 1u);
  EXPECT_FALSE(dialog_.asked[0].file_name_enabled) << "a file name was asked for and would be ignored";
  EXPECT_EQ(dialog_.asked[0].file_name, "");
  EXPECT_EQ(ew_files(several), (std::vector<std::string>{"FluteA#6.wav", "FluteB7.wav", "FluteC#6.wav"}));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ew_sox_frames(several + kEwNames[i] + ".wav"), long(ew_frames(i))) << kEwNames[i];
  EXPECT_EQ(Form2->Label1->Caption(), "3 files written");
  EXPECT_EQ(Form2->Label2->Caption(), "");
  Form2->Hide();

  const std::string one = out_folder("one");
  click_sample_row(1, Qt::NoModifier);
  const uint32_t picked = uint32_t(Form1->FCurSample);
  ASSERT_LT(picked, 3u);
  Form1->Menu("Menu_SampleConvert")->Click();
  ASSERT_EQ(dialog_.asked.size(), 2u);
  EXPECT_TRUE(dialog_.asked[1].file_name_enabled);
  EXPECT_EQ(ew_files(one), (std::vector<std::string>{"mine.wav"}));
  EXPECT_EQ(ew_sox_frames(one + "mine.wav"), long(ew_frames(int(picked))));
  EXPECT_EQ(Form2->Label1->Caption(), "1 file written");
  Form2->Hide();
}

// With the volume and program folders on, a bank file whose name is typed
// in CONVERT's dialog, and an instrument typed for the presets' Convert
// selected, are written where typed; the sample files CONVERT names itself
// still go into the folders. The export options dialog says which exports
// its folders and names govern, within its section headers.
TEST_F(EwWindow, AFileNameTypedInTheSaveDialogIsWrittenWhereTyped) {
  Form1->FCreateVolume = 1;
  Form1->FCreateProgram = 1;

  Form1->Menu("Menu_Dest_SF2_Bank")->Click();
  const std::string bank = out_folder("bank");
  dialog_.typed = "stereo.sf2";
  Form1->SpeedButton4->click();
  app().processEvents();
  EXPECT_EQ(ew_files(bank), (std::vector<std::string>{"stereo.sf2"}));
  int status = -1;
  const std::string dump = vrlp::test::run_tool("sf2dump '" + bank + "stereo.sf2' 2>&1", &status);
  EXPECT_EQ(status, 0) << dump;
  for (const char* n : kEwNames) EXPECT_NE(dump.find(n), std::string::npos) << n << "\n" << dump;
  Form4->Hide();

  Form1->Menu("Menu_Dest_SF2_Instr")->Click();
  const std::string instrument = out_folder("instrument");
  dialog_.typed = "mine.sf2";
  Form1->Menu("Menu_PresetConvert")->Click();
  app().processEvents();
  EXPECT_EQ(ew_files(instrument), (std::vector<std::string>{"mine.sf2"}));
  Form4->Hide();

  Form1->Menu("Menu_Dest_WAV")->Click();
  const std::string samples = out_folder("samples");
  Form1->SpeedButton4->click();
  app().processEvents();
  EXPECT_EQ(ew_files(samples), (std::vector<std::string>{"flute/Flute/FluteA#6.wav", "flute/Flute/FluteB7.wav",
                                                        "flute/Flute/FluteC#6.wav"}));
  EXPECT_EQ(ew_sox_frames(samples + "flute/Flute/FluteB7.wav"), long(ew_frames(1)));
  Form4->Hide();

  for (const char* lang : {"Menu_English", "Menu_Polski"}) {
    SCOPED_TRACE(lang);
    Form1->Jezyk_Click(Form1->Menu(lang));
    Form_Opcje2->Show();
    Form_Opcje2->FormShow();
    app().processEvents();
    for (auto [header, scope] : {std::pair{Form_Opcje2->Label1, Form_Opcje2->LabelFoldersScope},
                                 std::pair{Form_Opcje2->Label2, Form_Opcje2->LabelNamesScope}}) {
      EXPECT_NE(scope->Caption().find(lang == std::string("Menu_English") ? "CONVERT" : "KONWERTUJ"), std::string::npos);
      EXPECT_TRUE(scope->isVisible());
      const int text = QFontMetrics(scope->font()).horizontalAdvance(scope->text());
      EXPECT_GT(scope->Left(), header->Left() + QFontMetrics(header->font()).horizontalAdvance(header->text()));
      EXPECT_LE(scope->Left() + text, scope->parentWidget()->width()) << scope->Caption();
    }
    Form_Opcje2->Close();
  }
  Form1->Jezyk_Click(Form1->Menu("Menu_English"));
}

// The name the save dialog proposes, accepted as it stands, is the run's
// own: the export options' folders are made for it as the options' heading
// says. The bank file goes into the volume's folder; the proposed name of
// the presets' Convert selected into the volume's and the program's.
TEST_F(EwWindow, AProposedFileNameAcceptedAsItStandsGoesIntoTheOptionsFolders) {
  Form1->FCreateVolume = 1;
  Form1->FCreateProgram = 1;
  dialog_.typed.clear();

  Form1->Menu("Menu_Dest_SF2_Bank")->Click();
  const std::string bank = out_folder("bank");
  Form1->SpeedButton4->click();
  app().processEvents();
  ASSERT_EQ(dialog_.asked.size(), 1u);
  EXPECT_EQ(dialog_.asked[0].file_name, "flute.sf2");
  EXPECT_EQ(ew_files(bank), (std::vector<std::string>{"flute/flute.sf2"}));
  int status = -1;
  const std::string dump = vrlp::test::run_tool("sf2dump '" + bank + "flute/flute.sf2' 2>&1", &status);
  EXPECT_EQ(status, 0) << dump;
  for (const char* n : kEwNames) EXPECT_NE(dump.find(n), std::string::npos) << n << "\n" << dump;
  Form4->Hide();

  Form1->Menu("Menu_Dest_SF2_Instr")->Click();
  const std::string instrument = out_folder("instrument");
  Form1->Menu("Menu_PresetConvert")->Click();
  app().processEvents();
  ASSERT_EQ(dialog_.asked.size(), 2u);
  EXPECT_EQ(dialog_.asked[1].file_name, "Flute.sf2");
  EXPECT_EQ(ew_files(instrument), (std::vector<std::string>{"flute/Flute/Flute.sf2"}));
  Form4->Hide();
}

// The report of a sample export ends with its OK focused: Enter closes it,
// as Escape does (and as the conversion report takes them).
TEST_F(EwWindow, AFinishedSampleExportReportTakesEnterAndEscape) {
  Form1->Menu("Menu_Dest_WAV")->Click();
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
    SCOPED_TRACE(key == Qt::Key_Return ? "Enter" : "Escape");
    out_folder(key == Qt::Key_Return ? "enter" : "escape");
    click_sample_row(0, Qt::NoModifier);
    click_sample_row(2, Qt::ShiftModifier);
    Form1->Menu("Menu_SampleConvertSelected")->Click();
    app().processEvents();
    ASSERT_TRUE(Form2->isVisible());
    ASSERT_EQ(Form2->FDone, 1);
    EXPECT_EQ(Form2->Label1->Caption(), "3 files written");
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused->window(), Form2);
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, key == Qt::Key_Return ? "\r" : "\x1b");
    QApplication::sendEvent(focused, &press);
    app().processEvents();
    EXPECT_FALSE(Form2->isVisible());
  }
}

}  // namespace
