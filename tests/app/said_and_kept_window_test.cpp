// The main window says what it does and keeps what the user has: a rename
// cut to a SoundFont's field says how much of the name it keeps, the letter
// of "Send sample to Audio Editor [E]" sends the sample, Refresh keeps the
// open folder, Delete removes the preset a bank opens with, a save path in
// a folder that does not exist is refused where it is typed, the sample
// word size says when it is the source's, and the Polish window speaks
// Polish throughout.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTimer>
#include <QTreeWidgetItemIterator>
#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/autoloop_form.h"
#include "app/browser/folder_browser.h"
#include "app/browser/source_filters.h"
#include "app/convert/interfaces.h"
#include "app/form_shells.h"
#include "app/main_window/main_window.h"
#include "app/progress_windows.h"
#include "app/settings_store.h"
#include "app/ui_texts.h"
#include "dialogs/dimension_form.h"
#include "dialogs/export_options_form.h"
#include "dialogs/folders_form.h"
#include "dialogs/import_options_form.h"
#include "dialogs/preferences_form.h"
#include "dialogs/qedit_form.h"
#include "dialogs/sample_params_form.h"
#include "model/bank_model.h"
#include "model/temp_folder.h"
#include "tests/support/fakes.h"
#include "tests/support/sf2_fixture.h"
#include "tests/support/sf2dump_samples.h"
#include "tests/support/window_app.h"
#include "tests/app/home_window.h"

namespace {

namespace fs = std::filesystem;
using vrlp::test::app;

// Two presets, "Low" and "High", each playing a sample of its own.
std::vector<uint8_t> sk_bank() {
  vrlp::test::SfBank b;
  const char* names[2] = {"Low", "High"};
  for (int i = 0; i < 2; ++i) {
    std::vector<int16_t> frames(2000 + 500 * i);
    for (size_t f = 0; f < frames.size(); ++f) frames[f] = int16_t(((f + 1) * (31 + 11 * i)) & 0x3FFF);
    b.samples.push_back({names[i], frames, 44100, uint8_t(48 + 24 * i), 0, 0, 0, 0, 1});
    b.instruments.push_back({names[i], {{{GEN_SAMPLE_ID, uint16_t(i)}}}, {}});
    b.presets.push_back({names[i], 0, uint16_t(i), {{{GEN_INSTRUMENT, uint16_t(i)}}}, {}});
  }
  return b.build();
}

// Answers every save dialog with a fixed path.
struct SkDialog : vrlp::convert::ISaveDialog {
  std::string path;
  int calls = 0;
  bool run(const vrlp::convert::SaveDialogRequest&, std::string& chosen) override {
    ++calls;
    chosen = path;
    return true;
  }
};

// The main window over a home folder of its own with the two-preset bank in
// a folder on its desktop; message boxes answered by a fake.
class SkWindow : public vrlp::test::HomeWindow {
 protected:
  void SetUp() override {
    use_home("Desktop/banks/");
    fs::create_directories(home_.path() + "/Desktop/waves");
    ASSERT_TRUE(vrlp::test::write_file(banks_ + "two.sf2", sk_bank()));
    open_window();
    Form1->SoundClick(Form1->Menu("Menu_SF2"));
    open_folder(banks_);
  }

  vcl::TTreeNode* sample_node(const std::string& name) {
    for (QTreeWidgetItemIterator it(Form1->TreeList); *it; ++it) {
      auto* node = static_cast<vcl::TTreeNode*>(*it);
      if (node->Text().find(name) != std::string::npos) return node;
    }
    return nullptr;
  }
  void press(QWidget* w, Qt::Key key, const QString& text = {}) {
    QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &e);
    app().processEvents();
  }

  SkDialog dialog_;
};

// ---- A rename cut to a SoundFont's name field says how much it keeps.

// Twenty Cyrillic letters are 40 bytes: the 20-byte field keeps ten of them,
// and the message says so instead of "only 20 chars"; the bank written
// holds the ten letters, as sf2dump reads them.
TEST_F(SkWindow, RenamingForASoundFontSaysHowMuchOfTheNameIsKept) {
  click_bank("two.sf2");
  Form1->Menu("Menu_Dest_SF2_Bank")->Click();
  vcl::TTreeNode* node = sample_node("High");
  ASSERT_NE(node, nullptr);
  const std::string typed = "АБВГДЕЖЗИЙКЛМНОПРСТУ", kept = "АБВГДЕЖЗИЙ";
  ASSERT_EQ(typed.size(), 40u);
  node->setText(0, QString::fromStdString(typed));
  app().processEvents();
  ASSERT_EQ(box_.shown.size(), 1u);
  EXPECT_EQ(box_.shown[0].text,
            "Name is too long for SF2 format: the field holds 20 bytes, the first 10 characters of this name (a "
            "letter outside ASCII takes 2 bytes or more).");
  EXPECT_EQ(node->Text(), kept);

  Form1->SaveDialogOverride = &dialog_;
  dialog_.path = home_.path() + "/renamed.sf2";
  Form1->SpeedButton4->click();
  app().processEvents();
  std::map<std::string, vrlp::test::DumpedSample> dumped;
  ASSERT_NO_FATAL_FAILURE(vrlp::test::sf2dump_samples(dialog_.path, dumped));
  EXPECT_EQ(dumped.count(kept), 1u);
  EXPECT_EQ(dumped.count("Low"), 1u);
  Form4->Hide();
}

// ---- The letter of "Send sample to Audio Editor [E]".

// E in the sample list writes the current sample to a file and starts the
// editor with it, as the menu item does; while a name is typed E is a letter.
TEST_F(SkWindow, TheLetterESendsTheSampleToTheAudioEditor) {
  const std::string script = data_.file("editor.sh"), ran = data_.file("ran.txt");
  {
    std::ofstream out(script);
    out << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << ran << ".part' && mv '" << ran << ".part' '" << ran << "'\n";
  }
  fs::permissions(script, fs::perms::owner_all);
  set_text(Form1->settings.AudioEditorPath, script);
  click_bank("two.sf2");
  vcl::TTreeNode* node = sample_node("High");
  ASSERT_NE(node, nullptr);
  Form1->TreeList->SetSelected(node);
  Form1->TreeList->setFocus();
  app().processEvents();
  press(Form1->TreeList, Qt::Key_E, "e");
  for (int i = 0; i < 2000 && !fs::exists(ran); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(ran)) << "the editor was not started";
  for (const auto& m : box_.shown) ADD_FAILURE() << m.text;
  std::ifstream in(ran);
  std::string file;
  std::getline(in, file);
  EXPECT_EQ(fs::path(file).parent_path().string() + "/", vrlp::private_temp_folder());
  int status = -1;
  const std::string frames = vrlp::test::run_tool("soxi -s '" + file + "' 2>&1", &status);
  EXPECT_EQ(status, 0) << frames;
  EXPECT_EQ(std::atol(frames.c_str()), 2500) << "the sample High";
}

// ---- Refresh (F5) opens the folder that was open again.

TEST_F(SkWindow, RefreshKeepsTheOpenFolderAndListsItAgain) {
  ASSERT_GE(row_of("two.sf2"), 0);
  ASSERT_TRUE(vrlp::test::write_file(banks_ + "added.sf2", sk_bank()));
  Form1->TreeView1->setFocus();
  press(Form1->TreeView1, Qt::Key_F5);
  EXPECT_EQ(Form1->FFolder, banks_);
  ASSERT_NE(Form1->TreeView1->Selected(), nullptr);
  EXPECT_EQ(Form1->FolderOfNode(Form1->TreeView1->Selected()), banks_);
  EXPECT_GE(row_of("two.sf2"), 0);
  EXPECT_GE(row_of("added.sf2"), 0) << "a file added meanwhile is listed";
}

// A home folder with neither a desktop nor a documents folder of its own:
// the desktop item and the documents item both stand for the home folder.
class SkBareHome : public SkWindow {
 protected:
  void SetUp() override {
    use_home("banks/");
    fs::remove_all(home_.path() + "/Documents");
    ASSERT_TRUE(vrlp::test::write_file(banks_ + "two.sf2", sk_bank()));
    open_window();
    Form1->SoundClick(Form1->Menu("Menu_SF2"));
    open_folder(banks_);
  }
};

// Refresh opens the folder under one of the two items, not under both: the
// home folder's children are listed once.
TEST_F(SkBareHome, RefreshListsTheHomeFolderOnceWhenItIsTheDesktopAndTheDocuments) {
  ASSERT_EQ(vrlp::browser::desktop_folder(), home_.path() + "/");
  ASSERT_EQ(vrlp::browser::documents_folder(), home_.path() + "/");
  auto shown = [] {
    int banks = 0;
    for (QTreeWidgetItemIterator it(Form1->TreeView1); *it; ++it)
      banks += static_cast<vcl::TTreeNode*>(*it)->Text() == "banks";
    return banks;
  };
  EXPECT_EQ(shown(), 1) << "as the folder opens";
  Form1->TreeView1->setFocus();
  press(Form1->TreeView1, Qt::Key_F5);
  EXPECT_EQ(shown(), 1) << "after Refresh";
  EXPECT_EQ(Form1->FFolder, banks_);
  ASSERT_NE(Form1->TreeView1->Selected(), nullptr);
  EXPECT_EQ(Form1->FolderOfNode(Form1->TreeView1->Selected()), banks_);
  EXPECT_EQ(Form1->TreeView1->TopItem(1)->Count(), 0) << "the documents item stays closed";
}

// ---- Delete on the preset a bank opens with.

// The first preset is highlighted as the bank opens; the preset menu's
// Delete removes it, and the bank written holds the other preset alone.
TEST_F(SkWindow, DeleteRemovesThePresetHighlightedAsTheBankOpens) {
  click_bank("two.sf2");
  ASSERT_EQ(Form1->TreeView2->topLevelItemCount(), 2);
  vcl::TTreeNode* first = static_cast<vcl::TTreeNode*>(Form1->TreeView2->topLevelItem(0));
  ASSERT_EQ(Form1->TreeView2->Selected(), first);
  const std::string gone = first->Text();
  Form1->Menu("Menu_PresetDelete")->Click();
  app().processEvents();
  ASSERT_EQ(Form1->TreeView2->topLevelItemCount(), 1);
  const std::string left = static_cast<vcl::TTreeNode*>(Form1->TreeView2->topLevelItem(0))->Text();
  EXPECT_NE(left, gone);
  EXPECT_EQ(Form1->Bank().preset_count, 1u);

  Form1->SaveDialogOverride = &dialog_;
  Form1->Menu("Menu_Dest_SF2_Bank")->Click();
  dialog_.path = home_.path() + "/left.sf2";
  Form1->SpeedButton4->click();
  app().processEvents();
  int status = -1;
  const std::string dump = vrlp::test::run_tool("sf2dump '" + dialog_.path + "' 2>&1", &status);
  ASSERT_EQ(status, 0) << dump;
  std::vector<std::string> presets;
  std::istringstream lines(dump);
  for (std::string line; std::getline(lines, line);)
    if (const size_t at = line.find(" (Preset: "); at != std::string::npos && line[0] == '\t')
      presets.push_back(line.substr(1, at - 1));
  EXPECT_EQ(presets, std::vector<std::string>{left}) << dump.substr(dump.find("Presets ("));
  Form4->Hide();
}

// ---- A save path in a folder that does not exist.

// Typed into the save dialog, it is refused there with Qt's own words and
// the dialog stays for another name: nothing is written, nothing fails.
// Reached all the same (the folder gone after the dialog), the first
// failure's Stop ends the export at once.
TEST_F(SkWindow, ASavePathInAFolderThatDoesNotExistIsRefusedWhereItIsTyped) {
  click_bank("two.sf2");
  Form1->Menu("Menu_Dest_SF2_Bank")->Click();
  const std::string missing = home_.path() + "/missing/out.sf2";
  int step = 0;
  std::string warning;
  bool stayed = false;
  QTimer user;
  user.setInterval(5);
  QObject::connect(&user, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      warning = box->text().toStdString();
      step = 2;
      box->accept();
    } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
      if (step == 0) {
        step = 1;
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        name->setText(QString::fromStdString(missing));
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
      } else if (step == 2) {
        step = 3;
        stayed = dialog->isVisible();
        dialog->reject();
      }
    }
  });
  user.start();
  Form1->SpeedButton4->click();
  user.stop();
  app().processEvents();
  EXPECT_EQ(step, 3);
  EXPECT_NE(warning.find("Directory not found"), std::string::npos) << warning;
  EXPECT_NE(warning.find(home_.path() + "/missing"), std::string::npos) << warning;
  EXPECT_TRUE(stayed);
  EXPECT_FALSE(fs::exists(home_.path() + "/missing"));
  EXPECT_TRUE(box_.chosen.empty());

  Form1->SaveDialogOverride = &dialog_;
  Form1->Menu("Menu_Dest_WAV")->Click();
  dialog_.path = home_.path() + "/missing/";
  click_sample_row(0, Qt::NoModifier);
  click_sample_row(1, Qt::ShiftModifier);
  box_.choice = 1;  // Stop
  Form1->Menu("Menu_SampleConvertSelected")->Click();
  app().processEvents();
  EXPECT_EQ(box_.chosen.size(), 1u);
  EXPECT_EQ(Form2->Label1->Caption(), "1 file could not be written (conversion stopped)");
  Form2->Hide();
}

// ---- The sample word size says when it is the source's.

// Settings > Sample Export ticks "As the source" while neither 16-bit nor
// 24-bit is; a 24-bit WAV exported with 16-bit ticked comes out 16-bit,
// and with "As the source" chosen after it, 24-bit, as soxi reads them.
TEST_F(SkWindow, SampleExportTicksAsTheSourceWhenNoWordSizeIsChosen) {
  vcl::TMenuItem* source = Form1->Menu("Menu_Opcje_SourceBits");
  ASSERT_NE(source, nullptr);
  auto open_settings = [] { QMetaObject::invokeMethod(Form1->Menu("Menu_Config")->menu(), "aboutToShow"); };
  open_settings();
  EXPECT_EQ(Form1->FSampleBits, 0);
  EXPECT_TRUE(source->Checked());
  EXPECT_EQ(source->Caption(), "As the source (no 16/24-bit conversion)");
  Form1->Menu("Menu_Opcje_16bit")->Click();
  open_settings();
  EXPECT_EQ(Form1->FSampleBits, 16);
  EXPECT_FALSE(source->Checked());
  EXPECT_TRUE(Form1->Menu("Menu_Opcje_16bit")->Checked());

  const std::string waves = home_.path() + "/Desktop/waves/";
  int status = -1;
  const std::string made =
      vrlp::test::run_tool("sox -n -b 24 -r 44100 -c 1 '" + waves + "tone24.wav' synth 0.05 sine 440 2>&1", &status);
  ASSERT_EQ(status, 0) << made;
  Form1->Menu_WAVESClick(Form1->Menu("Menu_WAVE"));
  Form1->FExplorerPath = waves;
  Form1->RestoreExplorerPath();
  app().processEvents();
  vcl::TTreeNode* node = sample_node("tone24");
  ASSERT_NE(node, nullptr);
  Form1->TreeList->SetSelected(node);
  app().processEvents();
  Form1->SaveDialogOverride = &dialog_;
  Form1->Menu("Menu_Dest_WAV")->Click();
  auto bits_written = [&](const std::string& name) {
    dialog_.path = home_.path() + "/" + name;
    Form1->Menu("Menu_SampleConvert")->Click();
    app().processEvents();
    Form2->Hide();
    int bits_status = -1;
    const std::string bits = vrlp::test::run_tool("soxi -b '" + dialog_.path + "' 2>&1", &bits_status);
    EXPECT_EQ(bits_status, 0) << bits;
    return std::atoi(bits.c_str());
  };
  EXPECT_EQ(bits_written("as16.wav"), 16);
  source->Click();
  open_settings();
  EXPECT_EQ(Form1->FSampleBits, 0);
  EXPECT_TRUE(source->Checked());
  EXPECT_FALSE(Form1->Menu("Menu_Opcje_16bit")->Checked());
  EXPECT_EQ(bits_written("as_source.wav"), 24);

  Form1->Jezyk_Click(Form1->Menu("Menu_Polski"));
  open_settings();
  EXPECT_EQ(source->Caption(), "Jak w źródle (bez zmiany na 16/24 bity)");
  Form1->Jezyk_Click(Form1->Menu("Menu_English"));
}

// ---- The Polish window speaks Polish.

// Every text of a window or menu, by the control that shows it (the same
// control in both languages).
std::map<std::string, std::string> sk_texts(QWidget* w, bool combos) {
  std::map<std::string, std::string> out;
  out["title"] = w->windowTitle().toStdString();
  int i = 0;
  for (QWidget* c : w->findChildren<QWidget*>()) {
    const std::string key = c->objectName().toStdString() + "#" + std::to_string(++i);
    if (auto* l = qobject_cast<QLabel*>(c))
      out[key] = l->text().toStdString();
    else if (auto* b = qobject_cast<QAbstractButton*>(c))
      out[key] = b->text().toStdString();
    else if (auto* g = qobject_cast<QGroupBox*>(c))
      out[key] = g->title().toStdString();
    else if (auto* box = qobject_cast<QComboBox*>(c); box && combos)
      for (int k = 0; k < box->count(); ++k) out[key + "/" + std::to_string(k)] = box->itemText(k).toStdString();
  }
  return out;
}

void sk_menu_texts(QMenu* m, const std::string& path, std::map<std::string, std::string>& out) {
  QMetaObject::invokeMethod(m, "aboutToShow");
  int i = 0;
  for (QAction* a : m->actions()) {
    const std::string p = path + "/" + std::to_string(++i);
    if (a->isSeparator()) continue;
    out[p] = a->text().toStdString();
    if (a->menu()) sk_menu_texts(a->menu(), p, out);
  }
}

// A text the same in both languages by design: names of formats, products
// and devices, numbers with their units, note names, the envelope stages.
bool same_in_both(const std::string& t) {
  static const std::set<std::string> names = {
      "Program:", "Separator:", "X-Fade:", "Plus '+'", "<OK>", "< OK >", "OK", "Instrument", "Bank",
      "AKAI CD:", "GIGASAMPLER/GIGASTUDIO:", "SAMPLETANK:", "EMULATORX:", "Chorus:", "Attack:", "Hold:", "Decay:",
      "Sustain:", "Release:", "&AKAI S1000/S3000", "&E-MU 3/4, ESI, EMULATOR", "    P - Akai CD Program",
      "AIFF - Audio Interchange File Format", "FLAC - FLAC lossless", "SND - Akai MPC Sample",
      "WAVE - Microsoft Wave File", "DLS - Downloadable Sounds", "EXB - Emulator X, Proteus X", "GIG - GigaSampler",
      "GIG - GigaStudio 3", "BNK - Wusikstation / Wusik V4", "BNK - Bank", "WUSIKSND - Multisample",
      "WUSIKPRST - Preset", "WUSIK V4 - Stereo Preset", "STS - Creamware", "DASHSND - Dash Signature",
      "AKP - Akai S5000/S6000/Z4/Z8", "&404 - DS404", "FXP - Halion", "NKI - Kontakt", "XRNI - Renoise",
      "BANK - Quillmark", "STH - Sampletank", "SFZ - Sfz", "SF2 - SoundFont", "SND - Solton MS",
      "TVN - Yamaha Tyros", "SoundFont Synth (FluidSynth)"};
  if (t.empty() || names.count(t) || t.find("(*.") != std::string::npos) return true;
  // A path shown; the naming styles of root keys, alike in both lists.
  if (t.rfind(" /", 0) == 0 || t.rfind("Root  ...", 0) == 0) return true;
  // Numbers, units and note names: no word of more than three letters ("dB", "ms", "bit", "C#3").
  size_t run = 0;
  for (unsigned char c : t) {
    run = std::isalpha(c) ? run + 1 : 0;
    if (run > 3) return false;
  }
  return true;
}

// The text table, the menus and the option dialogs and editors opened from
// the main window: what the English window says, the Polish says in Polish,
// but for names, numbers and the words the two languages share.
TEST_F(SkWindow, ThePolishWindowSpeaksPolishInItsTextsMenusAndDialogs) {
  // The UI text table: a slot whose Polish text is its English one is one
  // of these, pinned by number: the source menu's format names, and the
  // words the program's Polish texts take over as they stand (the browser's
  // headers, the sample panel's labels, the disc windows' names). A pin
  // whose slot now reads otherwise goes from the list.
  static const std::map<int, std::string> kept = {
      {5, "&WAVE   (*.wav, *.rpas, *.scl)"}, {6, "AI&FF, AIFC   (*.aif, *.aiff)"}, {30, "Solton &MS   (*.snd)"},
      {73, "Instr/Layer"}, {75, "Sample"}, {78, "Program"}, {80, "User Voice"}, {81, "Bank"}, {82, "Preset/Layer"},
      {90, "Preset"}, {95, "Loop:"}, {96, "Start:"}, {100, "Layer"}, {106, "Instrument"}, {122, "Instrument"},
      {124, "CDROM:"}, {125, "Quick Editor: \"%s\""}, {126, "EMU Folder:"}, {132, "Patch"},
      {210, " PARTITION X \\ "}, {287, "Transfer: OK"}, {372, "<OK>"}};
  std::array<std::string, kTextSlots> en_slots, pl_slots;
  vrlp::SetLanguageTexts(en_slots, "english");
  vrlp::SetLanguageTexts(pl_slots, "polski");
  std::vector<std::string> untranslated, stale_pins;
  for (int i = 0; i < kTextSlots; ++i) {
    const std::string& t = en_slots[size_t(i)];
    const std::string slot = std::to_string(i) + " [" + t + "]";
    if (const auto pin = kept.find(i); pin != kept.end()) {
      if (t != pin->second || pl_slots[size_t(i)] != t) stale_pins.push_back(slot);
    } else if (!t.empty() && t == pl_slots[size_t(i)]) {
      untranslated.push_back(slot);
    }
  }
  EXPECT_EQ(untranslated, std::vector<std::string>{});
  EXPECT_EQ(stale_pins, std::vector<std::string>{});
  for (const vrlp::MenuCaption& m : vrlp::kMenuCaptions) EXPECT_STRNE(m.english, m.polish) << m.item;

  click_bank("two.sf2");
  vcl::TTreeNode* node = sample_node("High");
  ASSERT_NE(node, nullptr);
  Form1->TreeList->SetSelected(node);
  app().processEvents();
  struct Shown {
    const char* name;
    vcl::TForm* form;
    std::function<void()> open;
    bool combos;
  };
  const std::vector<Shown> windows = {
      {"general", Form_Preferences, [] { Form1->Menu("Menu_Pref")->Click(); }, true},
      {"import", Form_Opcje1, [] { Form1->Menu("Menu_Opcje1")->Click(); }, true},
      {"export", Form_Opcje2, [] { Form1->Menu("Menu_Opcje2")->Click(); }, true},
      {"folders", Form7, [] { Form1->Menu("Menu_SampleFolders")->Click(); }, true},
      {"autoloop", Form_AutoLoop, [] { Form1->Menu("Menu_AutoLoopSettingsMain")->Click(); }, true},
      {"edit sample", Form20, [] { Form1->Menu("Menu_SampleParameters")->Click(); }, true},
      // The bank's program names and the dimension kinds' fixed names are not texts of the window.
      {"patch editor", Form_Qedit, [] { Form1->Menu("Menu_QEdit2")->Click(); }, false},
      {"dimension viewer", Form_DimensionEditor, [] { Form1->Menu("Menu_DimensionViewer")->Click(); }, false},
  };
  auto all_texts = [&] {
    std::map<std::string, std::string> out;
    for (const Shown& w : windows) {
      std::map<std::string, std::string> got;
      QTimer::singleShot(0, [&] {
        got = sk_texts(w.form, w.combos);
        w.form->Close();
      });
      w.open();
      if (w.form->isVisible()) {
        got = sk_texts(w.form, w.combos);
        w.form->Close();
      }
      app().processEvents();
      for (auto& [k, v] : got) out[std::string(w.name) + ": " + k] = v;
    }
    // The main window's headers (but the bank list's: "1 Bank" reads so in
    // both) and the keyboard panel's synth label.
    for (QLabel* l : std::initializer_list<QLabel*>{Form1->Label7, Form1->StaticText3, Form1->StaticText4, Form1->Label20})
      out["main: " + l->objectName().toStdString()] = l->text().toStdString();
    int i = 0;
    for (QAction* a : Form1->menuBar()->actions()) {
      const std::string p = "menu " + std::to_string(++i);
      out[p] = a->text().toStdString();
      if (a->menu()) sk_menu_texts(a->menu(), p, out);
    }
    return out;
  };
  Form1->Jezyk_Click(Form1->Menu("Menu_English"));
  // The disc menus as a scan that found no host adapter leaves them.
  for (const auto& d : vrlp::browser::disc_menus)
    if (d.code != SOURCE_AUTODETECT_CD)
      if (vcl::TMenuItem* m = Form1->Menu(d.item)) m->SetCaption(m->Caption() + "  (no hosts, status=232)");
  const std::map<std::string, std::string> en = all_texts();
  Form1->Jezyk_Click(Form1->Menu("Menu_Polski"));
  const std::map<std::string, std::string> pl = all_texts();
  EXPECT_EQ(Form_DimensionEditor->Button1->Caption(), "Zastosuj");
  // The progress window's status bar names the file in Polish.
  Form4->StartJob("x");
  EXPECT_EQ(Form4->StatusBar1->PanelText(0), "Plik:");
  Form4->EndJob();
  Form4->Close();
  Form1->Jezyk_Click(Form1->Menu("Menu_English"));
  ASSERT_GT(en.size(), 300u);
  std::vector<std::string> english_left;
  for (const auto& [where, text] : en) {
    auto it = pl.find(where);
    if (it != pl.end() && it->second == text && !same_in_both(text)) english_left.push_back(where + " [" + text + "]");
  }
  EXPECT_EQ(english_left, std::vector<std::string>{});
}

}  // namespace
