#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "app/form_shells.h"
#include "dialogs/sample_params_form.h"
#include "app/settings_store.h"
#include "app/main_window/main_window.h"
#include "model/bank_model.h"
#include "tests/support/fakes.h"
#include "tests/support/window_app.h"
#include "tests/app/home_window.h"

namespace {

namespace fs = std::filesystem;
const char* kSoundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

void binding_put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void binding_put32(std::vector<uint8_t>& b, uint32_t v) {
  binding_put16(b, v & 0xFFFF);
  binding_put16(b, v >> 16);
}
void put_id(std::vector<uint8_t>& b, const char* id) { b.insert(b.end(), id, id + 4); }

// A 16-bit mono PCM WAVE file of frames frames.
std::vector<uint8_t> small_wave(uint32_t frames) {
  std::vector<uint8_t> b;
  put_id(b, "RIFF");
  binding_put32(b, 36 + frames * 2);
  put_id(b, "WAVE");
  put_id(b, "fmt ");
  binding_put32(b, 16);
  binding_put16(b, 1);
  binding_put16(b, 1);
  binding_put32(b, 22050);
  binding_put32(b, 44100);
  binding_put16(b, 2);
  binding_put16(b, 16);
  put_id(b, "data");
  binding_put32(b, frames * 2);
  for (uint32_t i = 0; i < frames; ++i) binding_put16(b, (i * 997) & 0xFFFF);
  return b;
}

using vrlp::test::app;
using vrlp::test::get_env;
using vrlp::test::set_env;

// The main window over a home folder of its own, with a folder of banks and
// a folder of audio files on its desktop.
class BrowserWindow : public vrlp::test::HomeWindow {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vrlp::test::file_installed(kSoundFont));
    use_home("Desktop/banks/");
    waves_ = home_.path() + "/Desktop/waves/";
    fs::create_directories(banks_ + "sub");
    fs::create_directories(waves_);
    fs::copy_file(kSoundFont, banks_ + "Zeta.sf2");
    vrlp::test::write_file(banks_ + "alpha.sf2", std::vector<uint8_t>(64, 'x'));  // no SoundFont
    vrlp::test::write_file(banks_ + "b.SF2", std::vector<uint8_t>(64, 'x'));
    vrlp::test::write_file(banks_ + "x.gig", std::vector<uint8_t>(64, 'x'));
    vrlp::test::write_file(banks_ + "notes.txt", {'a'});
    vrlp::test::write_file(banks_ + "sub/c.sf2", std::vector<uint8_t>(64, 'x'));
    vrlp::test::write_file(waves_ + "one.wav", small_wave(100));
    vrlp::test::write_file(waves_ + "two.wav", small_wave(301));
    vrlp::test::write_file(waves_ + "skip.txt", {'a'});

    open_window();
  }

  std::vector<std::string> bank_list() const {
    std::vector<std::string> out;
    for (int i = 0; i < Form1->ListBox1->Count(); ++i) out.push_back(Form1->ListBox1->Item(i));
    return out;
  }

  std::string waves_;
};

TEST_F(BrowserWindow, ListsAFolderUnderTheFilterAndLoadsASoundFontOnAClick) {
  // The tree: desktop, documents and the computer with its mount points.
  ASSERT_EQ(Form1->TreeView1->RootCount(), 3);
  EXPECT_GE(Form1->TreeView1->TopItem(2)->Count(), 1);
  EXPECT_EQ(Form1->TreeView1->TopItem(2)->Item(0)->Text().back(), ')');

  Form1->SoundClick(Form1->Menu("Menu_SF2"));
  EXPECT_TRUE(Form1->Menu("Menu_SF2")->Checked());
  Form1->Lists().state().FSpeedPLState = 2;  // as after a sample was selected
  open_folder(banks_);
  EXPECT_EQ(Form1->Lists().state().FSpeedPLState, 1);
  ASSERT_NE(Form1->TreeView1->Selected(), nullptr);
  EXPECT_EQ(Form1->TreeView1->Selected()->Text(), "banks");
  EXPECT_EQ(Form1->FFolder, banks_);
  EXPECT_EQ(Form1->FExplorerPath, banks_);
  // Extensions match in any letter case; names sort by byte value.
  EXPECT_EQ(bank_list(), (std::vector<std::string>{"Zeta.sf2", "alpha.sf2", "b.SF2"}));
  EXPECT_TRUE(Form1->SpeedButton4->Visible());
  if (const char* shots = std::getenv("VRLP_SHOT_DIR")) Form1->grab().save(QString(shots) + "/browser.png");

  Form1->Lists().state().FAuditionPreset = 1;  // heard in the bank before
  Form1->ListBox1->SetItemIndex(0);
  Form1->ListBox1Click();
  EXPECT_GT(Form1->Bank().preset_count, 0u);
  EXPECT_EQ(Form1->Lists().state().FAuditionPreset, 0);
  EXPECT_EQ(Form1->FBankIndex, 0);
  EXPECT_EQ(Form1->FBankPath, banks_ + "Zeta.sf2");
  EXPECT_EQ(Form1->Label1->Caption().substr(0, 11), "SoundFont 2");
  EXPECT_TRUE(Form1->Label1->Visible());
  EXPECT_EQ(Form1->Document().format_text(), Form1->Label1->Caption());
  const uint32_t presets = Form1->Bank().preset_count;

  // A file that is no SoundFont leaves the loaded bank and says so.
  Form1->ListBox1->SetItemIndex(1);
  Form1->ListBox1Click();
  EXPECT_EQ(Form1->Bank().preset_count, presets);
  EXPECT_EQ(Form1->FBankIndex, 0);
  EXPECT_EQ(Form1->FBankPath, banks_ + "Zeta.sf2");
  EXPECT_FALSE(Form1->Panel3->Caption().empty());

  // Another filter lists the same folder again at once.
  Form1->SoundClick(Form1->Menu("Menu_GIG"));
  EXPECT_EQ(bank_list(), (std::vector<std::string>{"x.gig"}));
  EXPECT_EQ(Form1->Bank().preset_count, 0u);
  EXPECT_EQ(Form1->FBankIndex, -1);

  // The search walks the folder and its sub-folders; the bank loaded before
  // it leaves neither presets nor samples in the views.
  Form1->SoundClick(Form1->Menu("Menu_SF2"));
  Form1->ListBox1->SetItemIndex(0);
  Form1->ListBox1Click();
  ASSERT_GT(Form1->TreeList->Count(), 0);
  Form1->Menu_SearchClick(Form1->Menu("Menu_Search1"));
  EXPECT_EQ(bank_list(), (std::vector<std::string>{"Zeta.sf2", "alpha.sf2", "b.SF2", "c.sf2"}));
  EXPECT_EQ(Form1->Bank().sample_count, 0u);
  EXPECT_EQ(Form1->TreeView2->Count(), 0);
  EXPECT_EQ(Form1->TreeList->Count(), 0);
  EXPECT_TRUE(Form1->Client()->isEnabled());
  Form1->ListBox1->SetItemIndex(0);
  Form1->ListBox1Click();
  EXPECT_GT(Form1->Bank().preset_count, 0u);
}

TEST_F(BrowserWindow, AudioFilterBuildsABankOfTheFolderFiles) {
  Form1->Menu_WAVESClick(Form1->Menu("Menu_WAVE"));
  EXPECT_EQ(Form1->Bank().source_format, SOURCE_WAVE);
  EXPECT_TRUE(Form1->Menu("Menu_WAVE")->Checked());
  EXPECT_FALSE(Form1->Menu("Menu_SF2")->Checked());
  open_folder(waves_);
  ASSERT_NE(Form1->TreeView1->Selected(), nullptr);
  EXPECT_EQ(Form1->TreeView1->Selected()->Text(), "waves");
  EXPECT_EQ(Form1->ListBox1->Count(), 0);
  ASSERT_EQ(Form1->Bank().sample_count, 2u);
  ASSERT_EQ(Form1->FWaveNodes.size(), 2u);
  EXPECT_FLOAT_EQ(Form1->Bank().samples[0].rate, 22050.0f);
  EXPECT_EQ(Form1->FWaveNodes[0].data, 0);
}

// "Edit sample" on a loose audio file names that file, once.
TEST_F(BrowserWindow, EditSampleNamesTheLooseAudioFile) {
  Form1->Menu_WAVESClick(Form1->Menu("Menu_WAVE"));
  open_folder(waves_);
  ASSERT_EQ(Form1->Bank().sample_count, 2u);
  for (int32_t i = 0; i < 2; ++i) {
    const std::string name = get_text(Form1->Bank().samples[size_t(i)].name);
    SCOPED_TRACE(name);
    vcl::TTreeNode* node = nullptr;
    for (int k = 0; k < Form1->TreeList->RootCount(); ++k)
      if (Form1->TreeList->TopItem(k)->Data == i) node = Form1->TreeList->TopItem(k);
    ASSERT_NE(node, nullptr);
    Form1->TreeList->SetSelected(node);
    app().processEvents();
    ASSERT_EQ(Form1->FCurSample, i);
    Form1->Menu_SampleParametersClick(nullptr);
    ASSERT_TRUE(Form20->isVisible());
    const std::string shown = vcl::us(Form20->Memo13->toPlainText());
    Form20->Button2Click();
    EXPECT_TRUE(shown == waves_ + "one.wav" || shown == waves_ + "two.wav") << shown;
    EXPECT_NE(shown.find(name.substr(0, 3)), std::string::npos) << shown;
  }
}

// The audio list shows its files with sample pictures whatever their bit
// depth, never with a picture of the folder tree's folders or places.
TEST_F(BrowserWindow, AudioFilesOfEveryDepthGetSamplePictures) {
  Form1->Menu_WAVESClick(Form1->Menu("Menu_WAVE"));
  open_folder(waves_);
  ASSERT_GT(Form1->TreeList->Count(), 0);
  vcl::TImageList* tree = Form1->TreeView1->Images;
  vcl::TImageList* list = Form1->TreeList->Images;
  ASSERT_TRUE(tree && list);
  // Mono and stereo files at 8, 16, 24 and 32 bits, and the two pictures of
  // a selected one.
  for (int icon : {0, 1, 5, 6, 7, 8, 9, 10}) {
    SCOPED_TRACE(icon);
    ASSERT_LT(icon, list->Count());
    for (int place : {0, 1, 2, 3, 5, 6, 8, 9})
      EXPECT_FALSE(list->At(icon) == tree->At(place)) << "shown as the folder tree's picture " << place;
  }
  const int shown = Form1->TreeList->TopItem(0)->ImageIndex;
  EXPECT_TRUE(shown == 0 || (shown >= 5 && shown <= 10)) << shown;
}

// Loose files that name no root key play at middle C whatever their kind,
// and a stereo FLAC file is listed with the stereo sample picture.
TEST_F(BrowserWindow, LooseFilesWithoutARootPlayAtMiddleCAndStereoFlacLooksStereo) {
  ASSERT_TRUE(vrlp::test::tool_installed("sox"));
  const std::string mixed = home_.path() + "/Desktop/mixed/";
  fs::create_directories(mixed);
  vrlp::test::write_file(mixed + "a.wav", small_wave(100));  // no "smpl" chunk
  int status = 0;
  vrlp::test::run_tool("sox -n -c 2 -r 44100 -b 16 '" + mixed + "b.flac' synth 0.05 sine 440", &status);
  ASSERT_EQ(status, 0);
  vrlp::test::run_tool("sox -n -c 1 -r 44100 -b 16 '" + mixed + "c.aif' synth 0.05 sine 440", &status);
  ASSERT_EQ(status, 0);
  Form1->Menu_WAVESClick(Form1->Menu("Menu_AllAudioFiles"));
  open_folder(mixed);
  ASSERT_EQ(Form1->Bank().sample_count, 3u);
  vcl::TImageList* tree = Form1->TreeView1->Images;
  vcl::TImageList* list = Form1->TreeList->Images;
  for (uint32_t i = 0; i < 3; ++i) {
    const SAMPLEDATA& s = Form1->Bank().samples[i];
    SCOPED_TRACE(s.name);
    EXPECT_EQ(s.root_key, 60);
    const int icon = s.icon[0];
    ASSERT_LT(icon, list->Count());
    for (int place : {0, 1, 2, 3, 5, 6, 8, 9}) EXPECT_FALSE(list->At(icon) == tree->At(place)) << icon;
    // Mono and stereo files look as a WAV file of as many channels does.
    EXPECT_TRUE(list->At(icon) == list->At(s.channels == 2 ? 1 : 0)) << icon;
  }
}

TEST_F(BrowserWindow, ExpansionOnlyWhenAsked) {
  Form1->SoundClick(Form1->Menu("Menu_SF2"));
  vcl::TTreeNode* desktop = Form1->TreeView1->TopItem(0);
  Form1->FExpandAllowed = 0;
  desktop->Expand(false);
  EXPECT_EQ(desktop->Count(), 0);  // refused: nobody asked
  EXPECT_FALSE(desktop->Expanded());
  Form1->FExpandAllowed = 1;
  desktop->Expand(false);
  ASSERT_EQ(desktop->Count(), 2);
  EXPECT_EQ(desktop->Item(0)->Text(), "banks");
  EXPECT_TRUE(desktop->Item(0)->HasChildren());  // banks holds "sub"
  EXPECT_EQ(desktop->Item(0)->ImageIndex, 5);
}

// The bank list's keys move the selection as a click does: the bank under
// the new selection is loaded.
TEST_F(BrowserWindow, KeysInTheBankListLoadAsAClickDoes) {
  Form1->SoundClick(Form1->Menu("Menu_SF2"));
  open_folder(banks_);
  ASSERT_EQ(bank_list().size(), 3u);
  Form1->ListBox1->setFocus();
  Form1->ListBox1->SetItemIndex(2);
  EXPECT_EQ(Form1->Bank().preset_count, 0u);  // setting the index from the program is no click
  QKeyEvent home(QEvent::KeyPress, Qt::Key_Home, Qt::NoModifier);
  QApplication::sendEvent(Form1->ListBox1, &home);
  EXPECT_EQ(Form1->ListBox1->ItemIndex(), 0);
  EXPECT_EQ(Form1->FBankIndex, 0);
  EXPECT_GT(Form1->Bank().preset_count, 0u);
  QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
  QApplication::sendEvent(Form1->ListBox1, &down);
  EXPECT_EQ(Form1->ListBox1->ItemIndex(), 1);
  EXPECT_FALSE(Form1->Panel3->Caption().empty());  // alpha.sf2 is no SoundFont, and says so
}

// F5 rebuilds the folder tree with the folders the user had opened open again,
// and every folder that has sub-folders keeps its expand button.
TEST_F(BrowserWindow, RefreshKeepsOpenedFoldersAndTheirButtons) {
  Form1->SoundClick(Form1->Menu("Menu_SF2"));
  open_folder(banks_);
  vcl::TTreeNode* desktop = Form1->TreeView1->TopItem(0);
  ASSERT_TRUE(desktop->Expanded());
  Form1->Refresh1Click(nullptr);
  app().processEvents();
  desktop = Form1->TreeView1->TopItem(0);
  EXPECT_TRUE(desktop->Expanded());
  ASSERT_EQ(desktop->Count(), 2);
  vcl::TTreeNode* banks = desktop->Item(0);
  EXPECT_EQ(banks->Text(), "banks");
  EXPECT_TRUE(banks->Expanded());  // opened on the way to the folder listed
  ASSERT_EQ(banks->Count(), 1);
  EXPECT_EQ(banks->Item(0)->Text(), "sub");
  EXPECT_FALSE(banks->Item(0)->Expanded());
  EXPECT_FALSE(desktop->Item(1)->Expanded());  // "waves" was never opened
  EXPECT_FALSE(desktop->Item(1)->HasChildren());
  // The documents folder was never opened: closed, with no button as it is empty.
  EXPECT_FALSE(Form1->TreeView1->TopItem(1)->Expanded());
  // A drive is closed and keeps its button.
  vcl::TTreeNode* drive = Form1->TreeView1->TopItem(2)->Item(0);
  EXPECT_FALSE(drive->Expanded());
  EXPECT_TRUE(drive->HasChildren());
}

// The search menu is opened with a right click on the selected folder; a
// right click that selects a folder first makes it the folder searched.
// Results show their folder as a hint.
TEST_F(BrowserWindow, SearchAfterARightClickFindsTheFolderAndNamesEachFolder) {
  Form1->SoundClick(Form1->Menu("Menu_SF2"));
  open_folder(waves_);  // another folder is selected
  vcl::TTreeNode* banks = Form1->TreeView1->TopItem(0)->Item(0);
  ASSERT_EQ(banks->Text(), "banks");
  vcl::TTreeView* tree = Form1->TreeView1;
  const QPoint at = tree->visualItemRect(banks).center();
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent e(type, at, tree->viewport()->mapToGlobal(at), Qt::RightButton,
                  type == QEvent::MouseButtonPress ? Qt::RightButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(tree->viewport(), &e);
  }
  app().processEvents();
  EXPECT_EQ(tree->Selected(), banks);
  // As after a refresh: the folder is selected but not listed.
  Form1->FFolder.clear();
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent e(type, at, tree->viewport()->mapToGlobal(at), Qt::RightButton,
                  type == QEvent::MouseButtonPress ? Qt::RightButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(tree->viewport(), &e);
  }
  app().processEvents();
  ASSERT_TRUE(Form1->PopupMenu3->menu()->isVisible());
  Form1->PopupMenu3->menu()->hide();
  Form1->Menu_SearchClick(Form1->Menu("Menu_Search1"));
  EXPECT_EQ(bank_list(), (std::vector<std::string>{"Zeta.sf2", "alpha.sf2", "b.SF2", "c.sf2"}));
  ASSERT_EQ(Form1->ListBox1->Count(), 4);
  EXPECT_EQ(Form1->ListBox1->item(0)->toolTip().toStdString(), banks_.substr(0, banks_.size() - 1));
  EXPECT_EQ(Form1->ListBox1->item(3)->toolTip().toStdString(), banks_ + "sub");
}

// An Escape pressed before the search (closing a menu or a dialog) does not
// end the search at its first folder with an empty list. (One pressed while
// it walks still ends it: Search.EscapeEndsTheWalkAfterTheCurrentFolder.)
TEST_F(BrowserWindow, AnEscapeBeforeTheSearchDoesNotEmptyItsList) {
  Form1->SoundClick(Form1->Menu("Menu_SF2"));
  open_folder(banks_);
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(Form1, &esc);
  Form1->Menu_SearchClick(Form1->Menu("Menu_Search1"));
  EXPECT_EQ(bank_list(), (std::vector<std::string>{"Zeta.sf2", "alpha.sf2", "b.SF2", "c.sf2"}));
}

// The list headers keep their counts when the window changes size, and the
// audio view's header is not taken for a bank count after a language switch.
TEST_F(BrowserWindow, HeadersKeepTheirCounts) {
  Form1->SoundClick(Form1->Menu("Menu_SF2"));
  open_folder(banks_);
  Form1->ListBox1->SetItemIndex(0);
  Form1->ListBox1Click();
  const std::string bank_header = Form1->Label3->Caption(), presets = Form1->StaticText3->Caption();
  EXPECT_EQ(bank_header.substr(0, 2), "3 ");
  Form1->resize(1300, 800);
  app().processEvents();
  Form1->FormResize();
  EXPECT_EQ(Form1->Label3->Caption(), bank_header);
  EXPECT_EQ(Form1->StaticText3->Caption(), presets);
  // ... and when a column divider is dragged, or the columns are reset.
  const std::string samples = Form1->StaticText4->Caption();
  const int width = Form1->FSplitWidths[0], divider = width - 1;
  Form1->FormMouseDown(divider);
  Form1->FormMouseMove(divider + 40);
  Form1->FormMouseUp();
  app().processEvents();
  EXPECT_EQ(Form1->FSplitWidths[0], width + 40);
  EXPECT_EQ(Form1->Label3->Caption(), bank_header);
  EXPECT_EQ(Form1->StaticText3->Caption(), presets);
  EXPECT_EQ(Form1->StaticText4->Caption(), samples);
  Form1->SpeedButton5Click();
  EXPECT_EQ(Form1->Label3->Caption(), bank_header);
  EXPECT_EQ(Form1->StaticText4->Caption(), samples);
  // ... and a search counts the banks it finds.
  Form1->Menu_SearchClick(Form1->Menu("Menu_Search1"));
  ASSERT_EQ(Form1->ListBox1->Count(), 4);
  EXPECT_EQ(Form1->Label3->Caption(), "4" + bank_header.substr(1));

  Form1->Menu_WAVESClick(Form1->Menu("Menu_WAVE"));
  open_folder(waves_);
  const std::string audio_header = Form1->Label3->Caption();
  Form1->Jezyk_Click(Form1->Menu("Menu_Polski"));
  Form1->Jezyk_Click(Form1->Menu("Menu_English"));
  EXPECT_EQ(Form1->Label3->Caption(), audio_header);
  EXPECT_EQ(Form1->StaticText4->Caption().substr(0, 2), "2 ");
}

// A file that cannot be read says why, where the bank messages are shown,
// whether or not a bank was loaded before.
TEST_F(BrowserWindow, EveryUnreadableFileSaysWhy) {
  vrlp::test::write_file(banks_ + "x.sf2", std::vector<uint8_t>{'j', 'u', 's', 't', ' ', 's', 'o', 'm', 'e', ' ',
                                                                't', 'e', 'x', 't', '.', '\n'});
  vrlp::test::write_file(banks_ + "z.sf2", {});
  for (const char* filter : {"Menu_SF2", "Menu_AllFormats"})
  for (int pass = 0; pass < 2; ++pass) {
    Form1->SoundClick(Form1->Menu(filter));
    open_folder(banks_);
    const std::vector<std::string> names = bank_list();
    SCOPED_TRACE(filter);
    for (const char* name : {"x.sf2", "z.sf2", "alpha.sf2"}) {
      SCOPED_TRACE(std::string(name) + (pass ? " after a bank" : " first"));
      if (pass) {
        Form1->ListBox1->SetItemIndex(int(std::find(names.begin(), names.end(), "Zeta.sf2") - names.begin()));
        Form1->ListBox1Click();
        ASSERT_GT(Form1->Bank().preset_count, 0u);
      }
      const int row = int(std::find(names.begin(), names.end(), name) - names.begin());
      ASSERT_LT(row, int(names.size()));
      Form1->ListBox1->SetItemIndex(row);
      Form1->ListBox1Click();
      app().processEvents();
      EXPECT_FALSE(Form1->Panel3->Caption().empty());
      EXPECT_TRUE(Form1->Panel3->isVisible());
    }
  }
}

// A file that passes the head test but cannot be read, or is too short to
// be a bank, clicked after a good bank with a sample shown: the window shows
// why, over an empty bank and panel, with the clicked file highlighted and
// named in the status bar; nothing of the good bank stays under its name.
TEST_F(BrowserWindow, AFileThatCannotBeReadAfterAGoodBankLeavesNothingOfItOnScreen) {
  std::vector<uint8_t> sf2_bytes(fs::file_size(kSoundFont));
  {
    std::FILE* in = std::fopen(kSoundFont, "rb");
    ASSERT_NE(in, nullptr);
    ASSERT_EQ(std::fread(sf2_bytes.data(), 1, sf2_bytes.size(), in), sf2_bytes.size());
    std::fclose(in);
  }
  const std::string folder = home_.path() + "/Desktop/damaged/";
  fs::create_directories(folder);
  fs::copy_file(kSoundFont, folder + "a good.sf2");
  vrlp::test::write_file(folder + "cut short.sf2", std::vector<uint8_t>(sf2_bytes.begin(), sf2_bytes.begin() + 1000));
  vrlp::test::write_file(folder + "cut in half.sf2",
                         std::vector<uint8_t>(sf2_bytes.begin(), sf2_bytes.begin() + 3000000));
  vrlp::test::write_file(folder + "empty.sfz", {});
  Form1->SoundClick(Form1->Menu("Menu_AllFormats"));
  open_folder(folder);
  const std::vector<std::string> names = bank_list();
  ASSERT_EQ(names, (std::vector<std::string>{"a good.sf2", "cut in half.sf2", "cut short.sf2", "empty.sfz"}));

  for (int row = 1; row < 4; ++row) {
    SCOPED_TRACE(names[size_t(row)]);
    Form1->ListBox1->SetItemIndex(0);
    Form1->ListBox1Click();
    ASSERT_EQ(Form1->FBankIndex, 0);
    ASSERT_GT(Form1->TreeList->Count(), 2);
    Form1->TreeList->SetSelected(Form1->TreeList->TopItem(2));
    app().processEvents();
    ASSERT_TRUE(Form1->Panel_play->Visible());

    Form1->ListBox1->SetItemIndex(row);
    Form1->ListBox1Click();
    app().processEvents();
    EXPECT_FALSE(Form1->Panel3->Caption().empty());
    if (row == 3) { EXPECT_EQ(Form1->Panel3->Caption(), "ERROR IN FILE (TOO SMALL) !"); }
    EXPECT_EQ(Form1->ListBox1->ItemIndex(), row);
    EXPECT_NE(Form1->StatusBar1->PanelText(1).find(names[size_t(row)]), std::string::npos)
        << Form1->StatusBar1->PanelText(1);
    EXPECT_EQ(Form1->Label1->Caption(), "");
    EXPECT_EQ(Form1->Label4->Caption(), "");
    EXPECT_EQ(Form1->Bank().preset_count + Form1->Bank().sample_count, 0u);
    EXPECT_EQ(Form1->TreeView2->Count(), 0);
    EXPECT_EQ(Form1->TreeList->Count(), 0);
    EXPECT_FALSE(Form1->Panel_play->Visible());
    // The panel shows what it shows with no bank at all.
    const QImage shown = Form1->PaintBox1->Backing().copy();
    Form1->ClearSamplePanel();
    EXPECT_TRUE(shown == Form1->PaintBox1->Backing()) << "the panel still shows the good bank";
  }
  // The good bank loads again on a click, without the message.
  Form1->ListBox1->SetItemIndex(0);
  Form1->ListBox1Click();
  EXPECT_EQ(Form1->FBankIndex, 0);
  EXPECT_GT(Form1->TreeView2->Count(), 0);
  EXPECT_EQ(Form1->Panel3->Caption(), "");
}

// Where the picture of a text drawn by a label like header (its font and
// colours) lies whole in header's own picture: its x, or -1.
int find_caption(vcl::TLabel* header, const QString& text) {
  QLabel alone(text);
  alone.setFont(header->font());
  alone.setPalette(header->palette());
  alone.setAutoFillBackground(header->autoFillBackground());
  alone.setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  alone.resize(alone.sizeHint().width() + 4, header->height());
  const QImage small = alone.grab().toImage(), big = header->grab().toImage();
  const QRgb ground = small.pixel(small.width() - 1, 0);
  int x0 = small.width(), x1 = -1;
  for (int x = 0; x < small.width(); ++x)
    for (int y = 0; y < small.height(); ++y)
      if (small.pixel(x, y) != ground) {
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
      }
  if (x1 < 0 || small.height() != big.height()) return -1;
  // The text may sit a pixel higher or lower in a label of another width.
  for (int at = 0; at + x1 - x0 < big.width(); ++at)
    for (int dy = -1; dy <= 1; ++dy) {
      bool same = true;
      for (int x = x0; x <= x1 && same; ++x)
        for (int y = std::max(0, -dy); y < std::min(big.height(), big.height() - dy) && same; ++y)
          same = big.pixel(at + x - x0, y + dy) == small.pixel(x, y);
      if (same) return at;
    }
  return -1;
}

// In a 700-pixel window the list columns are too narrow for the headers'
// captions: each starts where its count shows, right of the preset header's
// colour mark. In a wide window they are centred over their lists.
TEST_F(BrowserWindow, NarrowListHeadersKeepTheirCountsInView) {
  Form1->SoundClick(Form1->Menu("Menu_SF2"));
  open_folder(banks_);
  Form1->FSplitWidths[0] = Form1->FSplitWidths[1] = Form1->FSplitWidths[2] = 200;
  Form1->resize(700, 600);
  app().processEvents();
  Form1->FormResize();
  const std::vector<std::string> banks = bank_list();
  const auto zeta = std::find(banks.begin(), banks.end(), "Zeta.sf2");
  ASSERT_NE(zeta, banks.end());
  Form1->ListBox1->SetItemIndex(int(zeta - banks.begin()));
  Form1->ListBox1Click();
  Form1->SelectFirstPreset();
  app().processEvents();
  ASSERT_TRUE(Form1->Panel12->isVisible());
  vcl::TLabel* presets = Form1->StaticText3;
  vcl::TLabel* samples = Form1->StaticText4;
  ASSERT_EQ(presets->Caption(), std::to_string(Form1->Bank().preset_count) + " Presets/Layer");
  const int mark_right = Form1->Panel12->x() + Form1->Panel12->width() - presets->x();
  const int at = find_caption(presets, QString::number(Form1->Bank().preset_count));
  EXPECT_GE(at, mark_right) << "the count is hidden or under the colour mark";
  EXPECT_LE(at, mark_right + 4);
  EXPECT_GE(find_caption(samples, QString::number(Form1->Bank().sample_count)), 0);
  if (const char* shots = std::getenv("VRLP_SHOT_DIR")) Form1->grab().save(QString(shots) + "/headers_700.png");

  Form1->resize(1300, 600);
  app().processEvents();
  Form1->FormResize();
  for (vcl::TLabel* header : {presets, samples}) {
    // The caption's ink lies whole inside the header, as far from either end.
    const QImage shown = header->grab().toImage();
    const QRgb ground = shown.pixel(0, 0);
    int x0 = shown.width(), x1 = -1;
    for (int x = 0; x < shown.width(); ++x)
      for (int y = 0; y < shown.height(); ++y)
        if (shown.pixel(x, y) != ground) {
          x0 = std::min(x0, x);
          x1 = std::max(x1, x);
        }
    const int width = QFontMetrics(header->font()).horizontalAdvance(QString::fromStdString(header->Caption()));
    EXPECT_GE(x1 - x0 + 4, width) << header->Caption();
    EXPECT_NEAR(x0, shown.width() - 1 - x1, 3) << header->Caption();
  }
}

// The main window with a bank loaded and a sample shown, as a user meets it.
// With VRLP_SHOT_DIR set the window is saved there as main.png and
// main_pl.png (Polish texts).
TEST_F(BrowserWindow, LookWithABankAndASampleShown) {
  Form1->SoundClick(Form1->Menu("Menu_SF2"));
  open_folder(banks_);
  Form1->ListBox1->SetItemIndex(0);
  Form1->ListBox1Click();
  ASSERT_GT(Form1->TreeList->Count(), 2);
  vcl::TTreeView* samples = Form1->TreeList;
  const QPoint at = samples->visualItemRect(samples->TopItem(2)).center();
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent e(type, at, samples->viewport()->mapToGlobal(at), Qt::LeftButton,
                  type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(samples->viewport(), &e);
  }
  app().processEvents();
  ASSERT_TRUE(Form1->Panel_play->Visible());
  // The strip keeps its controls apart: nothing visible in it covers the play button.
  const QRect play = Form1->SpeedButton1->geometry();
  for (QWidget* w : Form1->Panel_play->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (w == Form1->SpeedButton1 || !w->isVisible()) continue;
    const QRect shown = w->geometry().intersected(Form1->Panel_play->rect());
    EXPECT_FALSE(shown.intersects(play)) << w->objectName().toStdString();
  }
  const char* shots = std::getenv("VRLP_SHOT_DIR");
  if (shots) Form1->grab().save(QString(shots) + "/main.png");
  Form1->Jezyk_Click(Form1->Menu("Menu_Polski"));
  app().processEvents();
  if (shots) Form1->grab().save(QString(shots) + "/main_pl.png");
  Form1->Jezyk_Click(Form1->Menu("Menu_English"));
}

}  // namespace
