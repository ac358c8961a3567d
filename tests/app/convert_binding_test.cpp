/*
 * Drives the main window's conversion commands from end to end, from the destination menu through
 * the Convert button or a double click to the files written. A fixture builds the real forms over
 * a temporary data folder, loads a copy of a General MIDI bank and puts a scripted save dialog and
 * a recording message box in place of the interactive ones. The tests set the form's fields
 * directly or click its menu items, then check menu state, the last dialog request, the progress
 * window and the output. Some outputs are read back by the command line tools sf2dump and soxi,
 * one by the program's own loader. The forms are globals, so what the fixture replaces has to be
 * put back before the next test.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <filesystem>

#include "app/convert/interfaces.h"
#include "app/form_shells.h"
#include "app/lists/lists.h"
#include "app/main_window/main_window.h"
#include "platform/vcl/forms.h"
#include "app/progress_windows.h"
#include "app/settings_store.h"
#include "formats/format.h"
#include "formats/open_bank.h"
#include "model/bank_model.h"
#include "tests/support/fakes.h"
#include "tests/support/sf2_fixture.h"
#include "tests/support/window_app.h"

namespace {

namespace fs = std::filesystem;
// This bank must be installed on the machine: where it is missing the tests fail in SetUp, they
// are not skipped.
const char* const kBank = "/usr/share/sounds/sf2/TimGM6mb.sf2";

using vrlp::test::app;

std::string run(const std::string& cmd) { return vrlp::test::run_command(cmd); }

// Accepts every save dialog with a fixed path.
struct AutoDialog : vrlp::convert::ISaveDialog {
  // The path handed back as the user's choice. It starts empty, so a test sets it before any
  // conversion that is meant to write.
  std::string answer;
  int calls = 0;
  // False plays a cancelled dialog. The request is still counted and recorded, so a test can look
  // at what would have been offered without writing a file.
  bool accept = true;
  // A copy of the latest request, kept so that its pattern and initial folder can be checked after
  // the click has returned.
  vrlp::convert::SaveDialogRequest last;
  bool run(const vrlp::convert::SaveDialogRequest& r, std::string& chosen) override {
    ++calls;
    last = r;
    chosen = answer;
    return accept;
  }
};

// The main window with the GM bank listed, loaded and selected.
class ConvertWindow : public ::testing::Test {
 protected:
  // Brings the window by hand to the state a user reaches by opening a bank: path list, list box,
  // loaded document, bank index and selected row have to agree. A failed assertion here skips the
  // test body, but TearDown still runs.
  void SetUp() override {
    ASSERT_TRUE(vrlp::test::file_installed(kBank));
    app();
    // The folder is redirected before the forms are created and given back only after they are
    // destroyed, so they live entirely within the override.
    vrlp::set_data_folder_override(dir.path());
    create_forms();
    saved_box = vrlp::host().message_box;
    vrlp::host().message_box = &box;
    fs::create_directory(dir.file("in"));
    bank = dir.file("in/TimGM6mb.sf2");
    // The tests work on a copy, so the installed bank is not the one opened, and the bank's folder
    // is a known one that the dialog's starting folder can be compared with.
    fs::copy_file(kBank, bank);
    // The path list and the list box run in parallel: row 0 of the box stands for entry 0 here,
    // which is also the index given to open_bank.
    Form1->FPathList = {{false, bank}};
    Form1->ListBox1->Clear();
    Form1->ListBox1->Add("TimGM6mb.sf2");
    ASSERT_TRUE(open_bank(Form1->Document(), *Form1, 0));
    Form1->FBankIndex = 0;
    Form1->FBankPath = bank;
    Form1->ListBox1->SetItemIndex(0);
    Form1->ListBox1->item(0)->setSelected(true);
    Form1->SaveDialogOverride = &dialog;
  }
  // Undoes SetUp in reverse. The message box and the dialog are members of the fixture and die
  // with it, so the host and the form must let go of them first.
  void TearDown() override {
    // When SetUp stopped at the missing bank there is no form yet, and saved_box is still null, so
    // nothing may be restored from it.
    if (!Form1) return;
    vrlp::host().message_box = saved_box;
    Form1->SaveDialogOverride = nullptr;
    Form1->FormClose();
    Form1->FormDestroy();
    destroy_forms();
    vrlp::set_data_folder_override({});
    vrlp::settings_store().set_path({});
  }
  void choose(const char* item) { Form1->Menu(item)->Click(); }

  vrlp::test::TempDir dir;
  vrlp::test::FakeMessageBox box;
  vrlp::IMessageBox* saved_box = nullptr;
  AutoDialog dialog;
  std::string bank;
};

// Choosing an item sets the destination key and moves the tick, and an item inside a submenu ticks
// its parent as well. Which items are enabled is checked after the handler that runs when the menu
// opens.
TEST_F(ConvertWindow, DestinationMenuTicksTheKeyAndDisablesKeysWithoutWriter) {
  choose("Menu_Dest_SF2_Bank");
  EXPECT_EQ(Form1->FDestFormat, "sf2Bank");
  EXPECT_TRUE(Form1->Menu("Menu_Dest_SF2_Bank")->Checked());
  EXPECT_TRUE(Form1->Menu("Menu_Dest_SF2")->Checked());
  EXPECT_FALSE(Form1->Menu("Menu_Dest_Sfzet_Wave")->Checked());
  // A destination outside the SF2 submenu has to clear two ticks, the old item's and that of its
  // parent.
  choose("Menu_Dest_WAV");
  EXPECT_EQ(Form1->FDestFormat, "wav");
  EXPECT_TRUE(Form1->Menu("Menu_Dest_WAV")->Checked());
  EXPECT_FALSE(Form1->Menu("Menu_Dest_SF2_Bank")->Checked());
  EXPECT_FALSE(Form1->Menu("Menu_Dest_SF2")->Checked());

  Form1->Menu_DestFormatClick();
  for (const char* on : {"Menu_Dest_SF2_Bank", "Menu_Dest_SF2_Instr", "Menu_Dest_WAV", "Menu_Dest_AIF", "Menu_Dest_FLAC"})
    EXPECT_TRUE(Form1->Menu(on)->Enabled()) << on;
  EXPECT_TRUE(Form1->Menu("Menu_Dest_DS404")->Enabled());
  EXPECT_TRUE(Form1->Menu("Menu_Dest_Tyros")->Enabled());
  // Every key is enabled exactly when its writer exists (a key hidden for
  // another source, like the raw Akai copy, is disabled with it).
  for (const vrlp::formats::DestKey* k : vrlp::formats::dest_keys())
    EXPECT_EQ(Form1->Menu(k->menu_item)->Enabled(), bool(k->write) && Form1->Menu(k->menu_item)->Visible()) << k->key;
  EXPECT_TRUE(Form1->Menu("Menu_Dest_WAV")->Checked());  // the choice survives the menu's opening
}

// The destination menu as the user sees it: its order, the options inside
// it and the captions that follow the language when it opens.
TEST_F(ConvertWindow, DestinationMenuOrderOptionsAndCaptions) {
  // Item names in menu order, "-" for a separator.
  auto shown = [](vcl::TMenuItem* menu) {
    // Walks the Qt actions, because they hold the real order and the separators, and finds each
    // one's item by comparing action pointers. Visibility is not looked at, so a hidden item still
    // counts in the expected lists.
    std::vector<std::string> names;
    for (QAction* a : menu->menu()->actions()) {
      if (a->isSeparator()) {
        names.push_back("-");
        continue;
      }
      for (int i = 0; i < menu->Count(); ++i)
        if (menu->Item(i)->action() == a) names.push_back(menu->Item(i)->Name);
    }
    return names;
  };
  vcl::TMenuItem* dest = Form1->Menu("Menu_DestFormat");
  const std::vector<std::string> top = {
      "Menu_Dest_AKP",   "Menu_Dest_AKAIP",    "Menu_Dest_STS",         "Menu_Dest_DashSND",   "Menu_Dest_DLS",
      "Menu_Dest_DS404", "Menu_Dest_EmulatorX", "Menu_Dest_GIG",        "Menu_Dest_GIG3",      "Menu_Dest_Halion",
      "Menu_Dest_Kontakt", "Menu_Dest_Renoise", "Menu_Dest_NewFormat",  "Menu_Dest_STH",       "Menu_Dest_Sfzet",
      "Menu_Dest_SF2",   "Menu_Dest_Solton",   "Menu_Dest_WusikGroup", "Menu_Dest_Tyros",     "-",                   "Menu_Dest_AIF",
      "Menu_Dest_FLAC",  "Menu_Dest_MPC_Sample", "Menu_Dest_WAV",       "-",                   "Menu_SampleFolders2",
      "Menu_KeepSampleReferences2"};
  EXPECT_EQ(shown(dest), top);
  const std::vector<std::string> wusik = {"Menu_Dest_WusikBank", "Menu_Dest_Wusik", "Menu_Dest_WusikPrst",
                                          "Menu_Dest_WusikV4", "Options1", "Menu_WusikRealMonoExport1",
                                          "Menu_WusikRealMonoExport2", "Menu_WusikRealMonoExport3",
                                          "Menu_WusikFolder"};
  EXPECT_EQ(shown(Form1->Menu("Menu_Dest_WusikGroup")), wusik);
  std::vector<std::string> sfz = shown(Form1->Menu("Menu_Dest_Sfzet"));
  // The last four of the 15 entries are the options, from index 11 on. The size is asserted first
  // because begin() + 11 would run past the end of a shorter list.
  ASSERT_EQ(sfz.size(), 15u);
  EXPECT_EQ(std::vector<std::string>(sfz.begin() + 11, sfz.end()),
            (std::vector<std::string>{"N13", "Menu_GroupByLayers", "Menu_GroupByKey", "Menu_GroupByVelocity"}));
  for (const char* line : {"N13", "Options1"}) {
    EXPECT_EQ(Form1->Menu(line)->Caption(), "------ Options ------");
    EXPECT_FALSE(Form1->Menu(line)->Enabled());
  }
  EXPECT_EQ(Form1->Menu("Menu_GroupByLayers")->Caption(), "Group by Layers (Recommended)");

  // The option ticks follow the stored settings each time the menu opens.
  const struct {
    int32_t group_by;
    const char* ticked;
  } groupings[] = {{0, "Menu_GroupByVelocity"}, {1, "Menu_GroupByKey"}, {2, "Menu_GroupByLayers"}, {5, ""}};
  // Exactly one item is ticked for 0, 1 and 2: with 1, for example, only Menu_GroupByKey equals
  // the expected name. The value 5 matches no grouping, and its empty name equals no item, so all
  // three must be clear.
  for (const auto& g : groupings) {
    Form1->settings.SfzGroupBy = g.group_by;
    Form1->Menu_DestFormatClick();
    for (const char* n : {"Menu_GroupByVelocity", "Menu_GroupByKey", "Menu_GroupByLayers"})
      EXPECT_EQ(Form1->Menu(n)->Checked(), std::string(n) == g.ticked) << g.group_by << " " << n;
  }
  // Start-up restores the destination after the settings: the stored real-mono choice shows at once.
  Form1->settings.WusikRealMonoExport = 2;
  Form1->RestoreDestKey();
  EXPECT_TRUE(Form1->Menu("Menu_WusikRealMonoExport2")->Checked());
  Form1->settings.WusikRealMonoExport = 3;
  Form1->settings.KeepSampleReferences = 1;
  Form1->Menu_DestFormatClick();
  EXPECT_TRUE(Form1->Menu("Menu_WusikRealMonoExport3")->Checked());
  EXPECT_FALSE(Form1->Menu("Menu_WusikRealMonoExport1")->Checked());
  EXPECT_TRUE(Form1->Menu("Menu_KeepSampleReferences2")->Checked());
  // A click on the option already ticked switches it off: the setting goes from 3 back to 0, not
  // to another choice.
  Form1->Menu("Menu_WusikRealMonoExport3")->Click();
  EXPECT_EQ(Form1->settings.WusikRealMonoExport, 0);
  EXPECT_FALSE(Form1->Menu("Menu_WusikRealMonoExport3")->Checked());

  const struct {
    const char* item;
    const char* english;
  } export_items[] = {{"Menu_Sample_Export", "Sample Export"},
                      {"Menu_Opcje_16bit", "16-bit"},
                      {"Menu_Opcje_24bit", "24-bit"},
                      {"Menu_Opcje_Dither", "Use dithering"}};
  for (const auto& e : export_items) EXPECT_EQ(Form1->Menu(e.item)->Caption(), e.english) << e.item;
  EXPECT_EQ(Form1->Menu("Menu_SampleFolders2")->Caption(), "Sample folders...");
  EXPECT_EQ(Form1->Menu("Menu_KeepSampleReferences2")->Caption(), "Keep original sample references");
  // The field is set without the language command, so the new captions can only come from the
  // menu's opening on the next line.
  Form1->FLanguage = 1;
  Form1->Menu_DestFormatClick();
  EXPECT_EQ(Form1->Menu("Menu_SampleFolders2")->Caption(), "Docelowe katalogi...");
  EXPECT_EQ(Form1->Menu("Menu_KeepSampleReferences2")->Caption(), "Zachowuj oryginalne ścieżki próbek");
  EXPECT_EQ(Form1->Menu("Menu_Opcje_Dither")->Caption(), "Użyj ditheringu");
  EXPECT_EQ(Form1->Menu("Menu_Dest_KontaktParam")->Caption(),
            "Optymalna konwersja (jedna grupa = powtarzające się strefy)");
}

// The configuration menu shows its sample-export items in the window's
// language even before the destination menu was ever opened.
TEST_F(ConvertWindow, TheSettingsMenuSpeaksTheWindowsLanguage) {
  vcl::TMenuItem* config = Form1->Menu("Menu_Config");
  ASSERT_TRUE(config && config->menu());
  const struct {
    const char* item;
    const char* english;
    const char* polish;
  } items[] = {{"Menu_Sample_Export", "Sample Export", "Opcje eksportu próbek"},
               {"Menu_Opcje_Dither", "Use dithering", "Użyj ditheringu"},
               {"Menu_KeepSampleReferences", "Keep original sample references", "Zachowuj oryginalne ścieżki próbek"}};
  for (const char* language : {"Menu_Polski", "Menu_English"}) {
    Form1->Jezyk_Click(Form1->Menu(language));
    // Emitting the signal runs what is connected to the menu's opening without showing a popup,
    // which would wait for input.
    Q_EMIT config->menu()->aboutToShow();
    for (const auto& i : items) {
      ASSERT_NE(Form1->Menu(i.item), nullptr) << i.item;
      // Index 5 is the first letter after "Menu_": 'P' in "Menu_Polski", 'E' in "Menu_English".
      // Polish comes first, so the second pass also proves that the captions change back.
      EXPECT_EQ(Form1->Menu(i.item)->Caption(), language[5] == 'P' ? i.polish : i.english) << i.item;
    }
  }
}

// The sample listing saved through its menu item leaves the bank list's
// pick alone: the loaded bank stays highlighted and CONVERT still writes it.
TEST_F(ConvertWindow, AfterTheTextListingTheBankStaysPickedAndConvertConverts) {
  choose("Menu_Dest_SF2_Bank");
  const std::string listing = dir.file("listing.txt");
  bool answered = false;
  QTimer answer;
  // The menu click below does not return while the modal file dialog is open, so the answer has to
  // come from a timer running in the dialog's own event loop. It looks every 10 ms until the
  // active modal widget is a file dialog, then stops itself so that it answers once.
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* d = dynamic_cast<vcl::FileDialog*>(QApplication::activeModalWidget());
    if (!d) return;
    answer.stop();
    answered = true;
    d->SetTypedName(QString::fromStdString(listing));
    d->accept();
  });
  answer.start(10);
  Form1->Menu("MenuListingTXTSave")->Click();
  ASSERT_TRUE(answered);
  ASSERT_TRUE(fs::exists(listing));
  EXPECT_EQ(Form1->ListBox1->ItemIndex(), 0);
  EXPECT_TRUE(Form1->ListBox1->item(0)->isSelected()) << "the loaded bank is no longer highlighted";
  fs::create_directory(dir.file("out"));
  dialog.answer = dir.file("out/gm.sf2");
  Form1->SpeedButton4->click();
  EXPECT_EQ(dialog.calls, 1);
  EXPECT_TRUE(fs::exists(dialog.answer)) << "CONVERT did nothing";
}

// Converts the whole bank and has sf2dump, a reader independent of this program, count the
// presets. The progress window's final state and the main window being enabled again are checked
// as well.
TEST_F(ConvertWindow, ConvertButtonWritesABankPeersRead) {
  choose("Menu_Dest_SF2_Bank");
  fs::create_directory(dir.file("out"));
  dialog.answer = dir.file("out/gm.sf2");
  Form1->SpeedButton4->click();
  EXPECT_EQ(dialog.calls, 1);
  EXPECT_EQ(dialog.last.pattern, "*.sf2");
  // On failure the message shows the last box the program raised, which usually tells why nothing
  // was written.
  ASSERT_TRUE(fs::exists(dialog.answer)) << (box.shown.empty() ? "" : box.shown.back().text);
  EXPECT_TRUE(Form1->isEnabled());
  EXPECT_EQ(Form4->FFinished, 1);
  EXPECT_EQ(Form4->FSampleProgress, 1000) << "the run ended: its sample bar is full";
  ASSERT_TRUE(vrlp::test::tool_installed("sf2dump"));
  const std::string dump = run("sf2dump '" + dialog.answer + "'");
  EXPECT_NE(dump.find("Presets (" + std::to_string(Form1->Bank().preset_count) + ")"), std::string::npos)
      << dump.substr(0, 800);
}

// The sample export is judged by the files found, not by the name given to the dialog: the search
// goes into subfolders and takes any .wav, and soxi has to recognise the first one as 16-bit.
TEST_F(ConvertWindow, ConvertButtonWritesSampleFilesSoxReads) {
  choose("Menu_Dest_WAV");
  fs::create_directory(dir.file("wav"));
  dialog.answer = dir.file("wav/TimGM6mb.wav");
  Form1->SpeedButton4->click();
  std::vector<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir.file("wav")))
    if (e.path().extension() == ".wav") files.push_back(e.path().string());
  ASSERT_FALSE(files.empty()) << (box.shown.empty() ? "" : box.shown.back().text);
  ASSERT_TRUE(vrlp::test::tool_installed("soxi"));
  const std::string info = run("soxi '" + files.front() + "'");
  EXPECT_NE(info.find("Sample Rate"), std::string::npos) << info;
  EXPECT_NE(info.find("16-bit"), std::string::npos) << info;
}

// The form's selection text, not the tree's own selection, carries the two presets here. The first
// and third are picked and the second left out, so converting the single current preset or the
// whole range between them would give a wrong count.
TEST_F(ConvertWindow, DoubleClickConvertsOnlyThePresetsPickedInTheTree) {
  using vrlp::lists::ListTree;
  choose("Menu_Dest_SF2_Bank");
  Form1->RebuildPresetTree();
  ListTree& tree = Form1->Lists().preset_tree();
  const std::vector<ListTree::Node> top = tree.children(ListTree::NONE);
  ASSERT_GE(top.size(), 3u);
  char token[16];
  Form1->FPresetSelection.clear();
  for (ListTree::Node n : {top[0], top[2]}) {
    // A selection token is the node number as eight hex digits and a space, so node 26 becomes
    // "0000001a ". The tokens are simply joined together.
    std::snprintf(token, sizeof token, "%08x ", n);
    Form1->FPresetSelection += token;
  }
  tree.select(top[0]);
  Form1->FCurPreset = tree.data(top[0]);
  const uint32_t presets_before = Form1->Bank().preset_count;
  fs::create_directory(dir.file("dbl"));
  dialog.answer = dir.file("dbl/two.sf2");

  Form1->FTreeHitTest = vcl::htOnIcon;  // a press on the icon converts nothing
  Form1->TreeView2DblClick();
  EXPECT_EQ(dialog.calls, 0);
  Form1->FTreeHitTest = 0;
  Form1->TreeView2DblClick();
  ASSERT_TRUE(fs::exists(dialog.answer)) << (box.shown.empty() ? "" : box.shown.back().text);
  EXPECT_EQ(Form1->Bank().preset_count, presets_before) << "the model is restored";

  // Opening the result replaces the loaded bank, so the check that the source model was restored
  // has to come before this.
  Form1->FPathList = {{false, dialog.answer}};
  ASSERT_TRUE(open_bank(Form1->Document(), *Form1, 0));
  EXPECT_EQ(Form1->Bank().preset_count, 2u);
}

// The first Convert dialog opens where the bank is, later ones in the last
// output folder. With several banks selected the progress window's "File:"
// names what is written (never "selected files"), and its lines give paths
// as they are on disk, with "/".
TEST_F(ConvertWindow, DialogOpensAtTheBankAndTheProgressNamesWhatIsWritten) {
  // With no last output folder the dialog has to fall back to the folder of the loaded bank.
  Form1->FLastDir.clear();
  choose("Menu_Dest_SF2_Bank");
  dialog.accept = false;
  Form1->SpeedButton4->click();
  ASSERT_EQ(dialog.calls, 1);
  EXPECT_EQ(dialog.last.initial_folder, dir.file("in") + "/");

  // Three small banks, all selected.
  vrlp::test::SfBank b;
  b.samples = {{"Tone", vrlp::test::saw_tone(400, 300), 44100, 60, 0, 0, 0, 0, 1}};
  b.instruments = {{"Tone", {{{GEN_SAMPLE_ID, 0}}}, {}}};
  b.presets = {{"One", 0, 0, {{{GEN_INSTRUMENT, 0}}}, {}}, {"Two", 1, 0, {{{GEN_INSTRUMENT, 0}}}, {}}};
  fs::create_directory(dir.file("many"));
  Form1->FPathList.clear();
  Form1->ListBox1->Clear();
  for (const char* name : {"a.sf2", "b.sf2", "c.sf2"}) {
    ASSERT_TRUE(vrlp::test::write_file(dir.file("many/") + name, b.build()));
    Form1->FPathList.push_back({false, dir.file("many/") + name});
    Form1->ListBox1->Add(name);
  }
  // No row of the new list is the loaded bank. The test leaves FBankPath alone, so it still names
  // the bank in "in", the folder expected for the dialog below.
  Form1->FBankIndex = -1;
  for (int i = 0; i < 3; ++i) Form1->ListBox1->item(i)->setSelected(true);
  dialog.accept = true;
  for (const char* key : {"Menu_Dest_SF2_Instr", "Menu_Dest_Sfzet_Wave"}) {
    SCOPED_TRACE(key);
    choose(key);
    const std::string out = dir.file(key) + "/";
    fs::create_directory(out);
    // The scripted answer contains the very words that must not turn up in the progress window, so
    // a status line that merely echoed the dialog's name would be caught.
    dialog.answer = out + "selected files.sfz";
    for (int i = 0; i < 3; ++i) Form1->ListBox1->item(i)->setSelected(true);
    Form1->SpeedButton4->click();
    EXPECT_EQ(dialog.last.initial_folder, dir.file("in") + "/") << "the last output folder is gone";
    const std::string file = Form4->StatusBar1->PanelText(1);
    EXPECT_TRUE(fs::exists(file)) << "\"" << file << "\" was not written";
    EXPECT_EQ(file.find("selected files"), std::string::npos) << file;
    // Without any status lines the loop below would pass while checking nothing.
    ASSERT_GT(Form4->ListBoxStatus->Count(), 0);
    for (int i = 0; i < Form4->ListBoxStatus->Count(); ++i)
      EXPECT_EQ(Form4->ListBoxStatus->Item(i).find('\\'), std::string::npos) << Form4->ListBoxStatus->Item(i);
    // Removing the folder just written to makes the next pass meet a last output folder that no
    // longer exists, and the dialog has to go back to the bank's folder.
    fs::remove_all(out);
  }
  // The last output folder, while it is there.
  fs::create_directory(dir.file("last"));
  // This folder exists, so it takes precedence over the bank's folder. The dialog is cancelled
  // because only the request matters.
  Form1->FLastDir = dir.file("last") + "/";
  dialog.accept = false;
  Form1->SpeedButton4->click();
  EXPECT_EQ(dialog.last.initial_folder, dir.file("last") + "/");
}

}  // namespace
