// The option dialogs in the main window, offscreen: each opens from its
// launcher with its captions in both languages; the sample-folder window's
// layout and fixed folder; the import and export options' OK and close;
// the preferences' copy, immediate effects and defaults; the playback
// buffers; and the devices and audio editor chosen in the preferences in
// use by Play, by MIDI input and by "Send sample to Audio Editor".
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "app/autoloop_form.h"
#include "app/form_shells.h"
#include "app/main_window/main_window.h"
#include "app/settings_store.h"
#include "app/settings_values.h"
#include "formats/open_bank.h"
#include "model/bank_model.h"
#include "model/temp_folder.h"
#include "platform/audio/output_stream.h"
#include "platform/midi/fake_driver.h"
#include "tests/devices/device_support.h"
#include "tests/support/fakes.h"
#include "tests/support/sf2_fixture.h"
#include "tests/support/window_app.h"

namespace {
using namespace vrlp::test;

using vrlp::test::app;

// Runs act once the modal window about to be shown is up. The act must close it.
void when_shown(std::function<void()> act) { QTimer::singleShot(0, [act] { act(); }); }

// Closes a window still open when a check gave up early, so the test ends.
struct CloseAtEnd {
  vcl::TForm* form;
  ~CloseAtEnd() {
    if (form->isVisible()) form->Close();
  }
};

// The main window on a private settings folder with a fake MIDI driver and
// recorded message boxes; everything is put back whatever a test's outcome.
class OptionWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    app();
    vrlp::set_data_folder_override(data_.path());
    old_driver_ = vrlp::midi::Devices::instance().set_driver(driver_);
    saved_host_ = vrlp::host();
    create_forms();
    vrlp::host().message_box = &box_;
    f = Form1;
    f->resize(1100, 700);
    f->Show();
    app().processEvents();
  }
  void TearDown() override {
    f->StopPlayback(true);
    f->DSound.close();
    f->CloseMidiIn();
    f->CloseMidiOut();
    f->OutputDeviceOverride = nullptr;
    f->OutputListOverride = nullptr;
    vrlp::host() = saved_host_;
    f->FormDestroy();
    destroy_forms();
    vrlp::midi::Devices::instance().set_driver(old_driver_);
    vrlp::remove_private_temp_folder();
    vrlp::set_data_folder_override({});
    vrlp::settings_store().set_path({});
  }
  void polish(bool on) { f->Jezyk_Click(f->Menu(on ? "Menu_Polski" : "Menu_English")); }

  TempDir data_;
  FakeMessageBox box_;
  vrlp::Host saved_host_;
  std::shared_ptr<vrlp::midi::FakeDriver> driver_ =
      std::make_shared<vrlp::midi::FakeDriver>(std::vector<std::string>{"Keys In"}, std::vector<std::string>{"Synth Out"});
  std::shared_ptr<vrlp::midi::Driver> old_driver_;
  TForm1* f = nullptr;
};

TEST_F(OptionWindows, EveryDialogOpensFromItsLauncherInBothLanguages) {
  for (const char* n : {"Menu_Pref", "Menu_Opcje1", "Menu_Opcje2", "Menu_SampleFolders", "Menu_SampleFolders2",
                        "Menu_WusikFolder"}) {
    ASSERT_NE(f->Menu(n), nullptr) << n;
    EXPECT_TRUE(f->Menu(n)->Enabled()) << n;
    EXPECT_TRUE(f->Menu(n)->OnClick) << n;
  }
  struct Texts {
    const char *pref, *pref_box, *pref_section, *bits24, *buffers, *cancel, *import, *import_box, *audio_files,
        *exp, *exp_label, *folders, *folders_label, *folders_box, *folder_button, *none, *silent, *looping, *samples;
  };
  const Texts en{"General settings", "Show hidden and system directories.", "GRAPHICAL:", " 24-bit Playback ",
                 "MME buffer settings...", "&Cancel", "Import options", "Recognize hidden volumes", "AUDIO FILES:",
                 "Export options", "AUTO CREATING DIRECTORIES:", "Destination folders for converted samples",
                 "Supported by SFZ, Kontakt, HALion", " Save samples into specified folder [SFZ, Kontakt, HALion] ",
                 "Folder...", "<none>", "No sound card (silent output)", " (looping buffer)", " samples"};
  const Texts pl{"Ustawienia ogólne", "Pokaż ukryte i systemowe katalogi.", "GRAFICZNE:",
                 " Odtwarzanie 24-bitowe ", "Ustawienia bufora MME...", "&Anuluj", "Opcje importu",
                 "Rozpoznaj ukryte (wyłączone) woluminy", "PLIKI AUDIO:", "Opcje eksportu",
                 "AUTOMATYCZNE TWORZENIE KATALOGÓW:", "Docelowe katalogi dla konwertowanych sampli",
                 "Dostępne w SFZ, Kontakt, HALion", " Zapisz sample w wybranym katalogu [SFZ, Kontakt, HALion] ",
                 "Katalog...", "<brak>", "Brak karty dźwiękowej (wyjście bez dźwięku)", " (bufor zapętlony)", " próbek"};
  // A machine without a sound card plays through the silent stand-in, named in the window's language.
  f->FWaveOutDevices = {{0, "Card"}, {1, vrlp::audio::kNullDeviceName}};
  for (const Texts* t : {&en, &pl}) {
    polish(t == &pl);
    SCOPED_TRACE(t->pref);
    TForm_Preferences& p = *Form_Preferences;
    bool seen = false;
    when_shown([&] {
      seen = p.isVisible();
      EXPECT_EQ(p.Caption(), t->pref);
      EXPECT_EQ(vcl::us(p.CheckBox1->text()), t->pref_box);
      EXPECT_EQ(p.Label7->Caption(), t->pref_section);
      EXPECT_EQ(vcl::us(p.CheckBox24bit->text()), t->bits24);
      EXPECT_EQ(p.ComboBox2->Item(0), t->none);
      EXPECT_EQ(p.ComboBox3->Item(0), t->none);
      EXPECT_EQ(vcl::us(p.Memo1->toPlainText()), t->none);
      EXPECT_EQ(p.ComboBox1->Item(2), t->silent);
      ASSERT_GE(p.ComboBox1->Count(), 1);
      EXPECT_EQ(p.ComboBox1->Item(p.ComboBox1->Count() - 1), std::string(t->silent) + t->looping);
      when_shown([&] {
        EXPECT_TRUE(Form_AudioBuf->isVisible());
        EXPECT_EQ(Form_AudioBuf->Caption(), t->buffers);
        EXPECT_EQ(Form_AudioBuf->Button2->Caption(), t->cancel);
        EXPECT_EQ(vcl::us(Form_AudioBuf->RadioButton[0]->text()), std::string("2048") + t->samples);
        EXPECT_EQ(vcl::us(Form_AudioBuf->RadioButton[7]->text()), std::string("32768") + t->samples);
        Form_AudioBuf->Button2Click();
      });
      p.SpeedButton1Click();
      p.Close();
    });
    f->Menu("Menu_Pref")->Click();
    EXPECT_TRUE(seen);

    seen = false;
    when_shown([&] {
      seen = Form_Opcje1->isVisible();
      EXPECT_EQ(Form_Opcje1->Caption(), t->import);
      EXPECT_EQ(vcl::us(Form_Opcje1->CheckBox1->text()), t->import_box);
      EXPECT_EQ(Form_Opcje1->Label3->Caption(), t->audio_files);
      Form_Opcje1->Close();
    });
    f->Menu("Menu_Opcje1")->Click();
    EXPECT_TRUE(seen);

    seen = false;
    when_shown([&] {
      seen = Form_Opcje2->isVisible();
      EXPECT_EQ(Form_Opcje2->Caption(), t->exp);
      EXPECT_EQ(Form_Opcje2->Label1->Caption(), t->exp_label);
      EXPECT_EQ(Form_Opcje2->Panel3->Color(), vcl::RGBColor(255, 0, 0)) << "opened from the Wusikstation folder item";
      Form_Opcje2->Close();
    });
    f->Menu("Menu_WusikFolder")->Click();
    EXPECT_TRUE(seen);
    EXPECT_EQ(Form_Opcje2->FHighlight, 0);

    // The settings menu's Sample Export item and the destination menu's both open it.
    for (const char* item : {"Menu_SampleFolders", "Menu_SampleFolders2"}) {
      seen = false;
      when_shown([&] {
        seen = Form7->isVisible();
        EXPECT_EQ(Form7->Caption(), t->folders);
        EXPECT_EQ(Form7->Label1->Caption(), t->folders_label);
        EXPECT_EQ(vcl::us(Form7->CheckBox1->text()), t->folders_box);
        EXPECT_EQ(Form7->Button2->Caption(), t->folder_button);
        Form7->Button1Click();
      });
      f->Menu(item)->Click();
      EXPECT_TRUE(seen) << item;
    }
  }
}

TEST_F(OptionWindows, FolderLayoutOpensStoredFourAsOneAndNeedsAnExistingFixedFolder) {
  TForm7& d = *Form7;
  f->settings.FolderSetupMode = 4;
  f->settings.UseAbsolutePath = 0;
  const std::string missing = data_.path() + "/missing";
  d.FolderDialogOverride = [&](std::string& folder) {
    folder = missing;
    return true;
  };
  bool closed_while_missing = true;
  when_shown([&] {
    EXPECT_EQ(d.FLayout, 1);
    EXPECT_EQ(d.Shape1->Left(), d.Image1->Left() - 6);
    EXPECT_EQ(d.Shape1->Top(), d.Image1->Top() - 6);
    EXPECT_FALSE(d.Button2->isEnabled());
    d.Image6->OnClick(d.Image6);
    EXPECT_EQ(d.FLayout, 6);
    EXPECT_EQ(d.Shape1->Left(), d.Image6->Left() - 6);
    d.CheckBox1->click();
    EXPECT_EQ(f->settings.UseAbsolutePath, 1);
    EXPECT_TRUE(d.Button2->isEnabled());
    d.Button2Click();
    EXPECT_EQ(get_text(f->settings.AbsolutePath), missing + "/");
    EXPECT_EQ(d.LabelAbsPath->Caption(), " " + missing + "/");
    d.Button1Click();
    closed_while_missing = !d.isVisible();
    d.CheckBox1->click();
    EXPECT_EQ(f->settings.UseAbsolutePath, 0);
    d.Button1Click();
  });
  f->Menu_SampleFoldersClick(nullptr);
  EXPECT_FALSE(closed_while_missing);
  ASSERT_EQ(box_.shown.size(), 1u);
  EXPECT_EQ(box_.shown[0].text, "Selected folder of absolute path does not exist !");
  EXPECT_FALSE(d.isVisible());
  EXPECT_EQ(f->settings.FolderSetupMode, 6);

  // A folder that exists lets the window close with the box ticked; a cancel
  // of the folder browser keeps the folder.
  d.FolderDialogOverride = [&](std::string& folder) {
    folder = data_.path();
    return true;
  };
  when_shown([&] {
    d.CheckBox1->click();
    d.Button2Click();
    d.FolderDialogOverride = [](std::string&) { return false; };
    d.Button2Click();
    d.Button1Click();
    if (d.isVisible()) d.Close();
  });
  f->Menu_SampleFoldersClick(nullptr);
  EXPECT_EQ(box_.shown.size(), 1u);
  EXPECT_EQ(get_text(f->settings.AbsolutePath), data_.path() + "/");
  EXPECT_EQ(f->settings.UseAbsolutePath, 1);
}

TEST_F(OptionWindows, ImportOptionsChangeOnlyOnOk) {
  TForm_Opcje1& d = *Form_Opcje1;
  const SETTINGS before = f->settings;
  when_shown([&] {
    EXPECT_TRUE(d.CheckBox2->Checked());  // "AkaiShowEmptyPart" starts on
    d.CheckBox1->click();
    d.CheckBox11->click();
    d.Close();  // the window's close box
  });
  f->Menu_Opcje1Click(nullptr);
  EXPECT_EQ(f->settings.AkaiShowHidden, before.AkaiShowHidden);
  EXPECT_EQ(f->settings.STankAddRootKeyNumber, before.STankAddRootKeyNumber);

  when_shown([&] {
    d.CheckBox1->click();
    d.CheckBox11->click();
    d.CheckBox15->click();
    d.Button1Click();
  });
  f->Menu_Opcje1Click(nullptr);
  EXPECT_EQ(f->settings.AkaiShowHidden, 1);
  EXPECT_EQ(f->settings.STankAddRootKeyNumber, 1);
  EXPECT_EQ(f->settings.EmuXCreateVoiceNames, 0);
  EXPECT_EQ(f->settings.AkaiShowEmptyPart, 1);
}

// What acts at once while the window is open (the fill character, the
// layout, the octaves, the crossfade length) stays when the window is closed
// without OK, by its close box or by Escape; the rest is taken only by OK.
TEST_F(OptionWindows, ExportOptionsStoreOnOkAndKeepWhatActsAtOnce) {
  TForm_Opcje2& d = *Form_Opcje2;
  f->settings.MiddleC = 72;
  f->FWaveNameStyle = 2;
  f->FWaveNameStyleAdd = 1;
  when_shown([&] {
    EXPECT_EQ(d.ComboBox1->Count(), 14);
    EXPECT_EQ(d.ComboBox1->Item(3), "Root  ...  C5  C#5  D5");
    EXPECT_TRUE(d.CheckBox4->Checked());
    // Acting at once.
    d.FillChar[0]->click();
    d.MusicalLayout[1]->click();
    d.RadioButtonKR[2]->click();
    d.Edit2->SetText("2000000");
    // Taken only by OK.
    d.CheckBox1->click();
    d.Edit1->SetText("Never stored");
    d.Close();
  });
  f->Menu_Opcje2Click(nullptr);
  EXPECT_EQ(f->FNameFillChar, '.');
  EXPECT_EQ(f->FKeyLayout, 1);
  EXPECT_STREQ(f->FNoteNames[1], "Db-2");
  EXPECT_EQ(f->FOctaveNumbers, 2);
  EXPECT_EQ(f->FGlobalXFadeValue, 1000000);
  EXPECT_EQ(f->FCreatePartition, 0);
  EXPECT_STREQ(f->FWusikCategory, "Converted");

  // Escape closes as the close box does.
  when_shown([&] {
    d.MusicalLayout[2]->click();
    d.RadioButtonKR[0]->click();
    d.CheckBox2->click();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(d.CheckBox2, &press);
  });
  f->Menu_Opcje2Click(nullptr);
  EXPECT_FALSE(d.isVisible());
  EXPECT_EQ(f->FKeyLayout, 2);
  EXPECT_STREQ(f->FNoteNames[11], "H-2");
  EXPECT_EQ(f->FOctaveNumbers, 0);
  EXPECT_EQ(f->FCreateVolume, 0);
  EXPECT_EQ(f->FNameFillChar, '.');

  f->FSampleBits = 24;
  when_shown([&] {
    d.FillChar[0]->click();  // the same box again: back to a blank
    d.Edit2->SetText("-5");
    d.Edit2KeyDown(Qt::Key_Up, vcl::ssAlt);
    EXPECT_EQ(d.Edit2->Text(), "100");
    d.ComboBox1->SetItemIndex(0);
    EXPECT_FALSE(d.CheckBox4->isEnabled());
    EXPECT_FALSE(d.CheckBox4->Checked());
    for (auto* b : d.FillChar) EXPECT_FALSE(b->isEnabled() || b->Checked());
    d.Edit1->SetText("abcdefghijklmnopqrstuvwxyz: ?");
    d.CheckBoxEmuX->click();
    d.Button1Click();
  });
  f->Menu_Opcje2Click(nullptr);
  EXPECT_EQ(f->FNameFillChar, ' ');
  EXPECT_EQ(f->FGlobalXFadeValue, 100);
  EXPECT_EQ(f->FWaveNameStyle, 0);
  EXPECT_EQ(f->FWaveNameStyleAdd, 0);
  EXPECT_STREQ(f->FWusikCategory, "abcdefghijklmnopqrstuvw");
  EXPECT_EQ(f->FCreateEXBFolder, 0);
  EXPECT_EQ(f->FSampleBits, 24) << "the sample depth, not shown here, stays as chosen";
  EXPECT_EQ(Form_Opcje2->Panel3->Color(), vcl::RGBColor(128, 128, 128));
}

// The fill character outlives a style set back to the sample's own name:
// read from the settings file, its box shows ticked and greyed, and ticked
// and live again once a style is chosen.
TEST_F(OptionWindows, ExportOptionsShowTheFillCharacterKeptUnderTheOwnName) {
  TForm_Opcje2& d = *Form_Opcje2;
  const std::string seed = "WaveNameStyle=0\r\nWaveNameStyleFillChar=45\r\n";
  write_file(data_.path() + "/fill.ini", std::vector<uint8_t>(seed.begin(), seed.end()));
  vrlp::SettingsStore stored(data_.path() + "/fill.ini");
  vrlp::load_settings(stored, *f, f->settings);
  ASSERT_EQ(f->FNameFillChar, '-');
  auto ticked = [&] {
    std::string out;
    for (auto* b : d.FillChar) out += b->Checked() ? (b->isEnabled() ? 'X' : 'x') : (b->isEnabled() ? 'O' : 'o');
    return out;
  };
  polish(true);
  when_shown([&] {
    CloseAtEnd guard{&d};
    EXPECT_EQ(d.ComboBox1->ItemIndex(), 0);
    EXPECT_EQ(ticked(), "oxoooo");  // Dash, ticked and greyed
    d.ComboBox1->SetItemIndex(2);
    EXPECT_EQ(ticked(), "OXOOOO");
    d.ComboBox1->SetItemIndex(0);
    EXPECT_EQ(ticked(), "oxoooo");
    d.Close();
  });
  f->Menu_Opcje2Click(nullptr);
  polish(false);
  EXPECT_EQ(f->FNameFillChar, '-');
}

// One check box of an option dialog: its control, the settings value it is
// stored under and the value it starts with when the file lacks that value.
struct BoxRow {
  const char* control;
  const char* key;
  int start;
};

// For every row alone: from a settings file holding the start values, the
// box shows its start value; clicked once and confirmed, the settings written
// hold the other value under the row's key and every other row's start value.
void check_boxes_one_by_one(TForm1* f, vcl::TForm& dialog, const std::vector<BoxRow>& rows,
                            const std::function<void()>& open, const std::function<void()>& ok,
                            const std::string& folder) {
  std::string start_file;
  for (const BoxRow& r : rows) start_file += std::string(r.key) + "=" + std::to_string(r.start) + "\r\n";
  write_file(folder + "/start.ini", std::vector<uint8_t>(start_file.begin(), start_file.end()));
  for (const BoxRow& row : rows) {
    SCOPED_TRACE(row.control);
    vrlp::SettingsStore start(folder + "/start.ini");
    vrlp::load_settings(start, *f, f->settings);
    auto* box = dialog.findChild<vcl::TCheckBox*>(row.control);
    ASSERT_NE(box, nullptr);
    when_shown([&] {
      CloseAtEnd guard{&dialog};
      EXPECT_EQ(box->Checked(), row.start != 0);
      box->click();
      ok();
    });
    open();
    vrlp::SettingsStore out(folder + "/out.ini");
    vrlp::save_settings(out, *f, f->settings, "");
    for (const BoxRow& r : rows)
      EXPECT_EQ(out.query_int(r.key).value_or(-1), &r == &row ? 1 - r.start : r.start) << r.key;
    // Read back, the dialog shows the value stored.
    vrlp::load_settings(out, *f, f->settings);
    when_shown([&] {
      CloseAtEnd guard{&dialog};
      EXPECT_EQ(box->Checked(), row.start == 0);
      dialog.Close();
    });
    open();
  }
}

TEST_F(OptionWindows, EveryOptionBoxIsStoredUnderItsKey) {
  check_boxes_one_by_one(f, *Form_Opcje1,
                         {{"CheckBox1", "AkaiShowHidden", 0},
                          {"CheckBox2", "AkaiShowEmptyPart", 1},
                          {"CheckBox3", "AkaiLinkMono", 1},
                          {"CheckBox4", "AkaiShowEmptyPrograms", 0},
                          {"CheckBox5", "AkaiMulti", 0},
                          {"CheckBox8", "AkaiAllVolumes", 0},
                          {"CheckBox6", "GigaReadZeroZones", 0},
                          {"CheckBox14", "GigaShowDimensionRange", 1},
                          {"CheckBox13", "GigaScanOnImport", 0},
                          {"CheckBox9", "WaveShowCompressed", 0},
                          {"CheckBox10", "STankNameFromInstr", 1},
                          {"CheckBox11", "STankAddRootKeyNumber", 0},
                          {"CheckBox12", "STankAddRootKeyName", 0},
                          {"CheckBox15", "EmuXCreateVoiceNames", 1}},
                         [&] { f->Menu_Opcje1Click(nullptr); }, [] { Form_Opcje1->Button1Click(); }, data_.path());
  check_boxes_one_by_one(f, *Form_Opcje2,
                         {{"CheckBox1", "CreatePartition", 0},
                          {"CheckBox2", "CreateVolume", 0},
                          {"CheckBox3", "CreateProgram", 0},
                          {"CheckBox5", "SampleAntiPop", 0},
                          {"CheckBox6", "CopyIntoWusik", 0},
                          {"CheckBox10", "GlobalXFade", 0},
                          {"CheckBox12", "GigaZero", 0},
                          {"CheckBoxEmuX", "CreateEXBFolder", 1}},
                         [&] { f->Menu_Opcje2Click(nullptr); }, [] { Form_Opcje2->Button1Click(); }, data_.path());
  // The preferences' boxes (the layer audition box stays off without a synthesizer port).
  check_boxes_one_by_one(f, *Form_Preferences,
                         {{"CheckBox1", "ShowHiddenDirs", 0},
                          {"CheckBox2", "SortPresets", 0},
                          {"CheckBox3", "SortSamples", 0},
                          {"CheckBox21", "TreeOneClick", 1},
                          {"CheckBox22", "Wave3D", 0},
                          {"CheckBox4", "AutoPlayOnClick", 1},
                          {"CheckBox24bit", "MME24bitPlayback", 0},
                          {"CheckBox23", "RealTimeSampler", 1},
                          {"CheckBox8", "BankFileAudition", 0},
                          {"CheckBox6", "AudioEditorUpdateLoop", 1},
                          {"CheckBox7", "AudioEditorExportMono", 0}},
                         [&] { f->Menu_PrefClick(nullptr); }, [] { Form_Preferences->Button1Click(); }, data_.path());
}

TEST_F(OptionWindows, PolishExportOptionsShowWholeCaptionsAndTheCrossfadeSaysWhenItActs) {
  TForm_Opcje2& d = *Form_Opcje2;
  for (bool pl : {false, true}) {
    SCOPED_TRACE(pl ? "Polish" : "English");
    polish(pl);
    when_shown([&] {
      CloseAtEnd guard{&d};
      for (vcl::TCheckBox* b : d.findChildren<vcl::TCheckBox*>()) {
        if (!b->isVisible()) continue;
        EXPECT_GE(b->width(), b->sizeHint().width()) << vcl::us(b->text());
        EXPECT_LE(b->x() + b->width(), d.ClientWidth()) << vcl::us(b->text());
      }
      EXPECT_TRUE(d.LabelXFadeNote->isVisible());
      EXPECT_EQ(d.LabelXFadeNote->Caption(), pl ? "Dotyczy banków otwieranych od teraz; otwarty bank bez zmian."
                                               : "Acts on banks opened from now on; the open bank is left as it is.");
      EXPECT_LE(d.LabelXFadeNote->x() + d.LabelXFadeNote->sizeHint().width(), d.ClientWidth());
      d.Close();
    });
    f->Menu_Opcje2Click(nullptr);
  }
  polish(false);
}

// A key pressed in a dialog, sent where the user's focus would be: a control inside it.
void press_in(QWidget* control, Qt::Key key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, key == Qt::Key_Escape ? "\x1b" : "\r");
  QApplication::sendEvent(control, &press);
}

// Whether the window lies inside the work area of its screen, frame and all,
// and the control is shown whole on it (not scrolled away or cut off).
void expect_in_view(const vcl::TForm& window, QWidget* control) {
  const QRect area = vcl::Screen()->WorkAreaOf(window.screen());
  EXPECT_TRUE(area.contains(window.frameGeometry())) << window.Caption() << ": window at "
      << window.frameGeometry().x() << "," << window.frameGeometry().y() << " " << window.frameGeometry().width()
      << "x" << window.frameGeometry().height() << " on " << area.width() << "x" << area.height();
  const QRect shown(control->mapToGlobal(QPoint(0, 0)), control->size());
  EXPECT_TRUE(window.geometry().contains(shown)) << window.Caption() << ": " << vcl::us(control->objectName());
  EXPECT_EQ(control->visibleRegion().boundingRect(), control->rect()) << window.Caption() << ": "
                                                                       << vcl::us(control->objectName());
}

// A work area of 800 x 600 for as long as it lives.
struct SmallScreen {
  SmallScreen() { vcl::Screen()->WorkAreaOverride = QRect(0, 0, 800, 600); }
  ~SmallScreen() { vcl::Screen()->WorkAreaOverride.reset(); }
};

// Every option dialog, in Polish (its longest captions) on the 800 x 600
// screen: it fits the screen with its buttons in view; Escape closes it as
// its close box does (a box ticked is not taken) and Enter is its OK.
TEST_F(OptionWindows, EveryOptionDialogFitsTheScreenAndTakesEnterAndEscape) {
  const SmallScreen small;
  f->setGeometry(0, 0, 800, 600);
  polish(true);
  struct Dialog {
    const char* name;
    vcl::TForm* form;
    std::function<void()> open;
    std::vector<QWidget*> buttons;  // in view
    vcl::TCheckBox* box;            // clicked before the key; taken only by OK
    std::function<bool()> taken;
  };
  const std::vector<Dialog> dialogs = {
      {"general", Form_Preferences, [&] { f->Menu("Menu_Pref")->Click(); },
       {Form_Preferences->Button1, Form_Preferences->Button2}, Form_Preferences->CheckBox2,
       [&] { return f->settings.SortPresets != 0; }},
      {"import", Form_Opcje1, [&] { f->Menu("Menu_Opcje1")->Click(); }, {Form_Opcje1->Button1}, Form_Opcje1->CheckBox1,
       [&] { return f->settings.AkaiShowHidden != 0; }},
      {"export", Form_Opcje2, [&] { f->Menu("Menu_Opcje2")->Click(); }, {Form_Opcje2->Button1}, Form_Opcje2->CheckBox1,
       [&] { return f->FCreatePartition != 0; }},
      {"folders", Form7, [&] { f->Menu("Menu_SampleFolders")->Click(); }, {Form7->Button1}, nullptr, nullptr},
  };
  for (const Dialog& d : dialogs) {
    SCOPED_TRACE(d.name);
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
      bool closed = false;
      when_shown([&] {
        CloseAtEnd guard{d.form};
        for (QWidget* b : d.buttons) expect_in_view(*d.form, b);
        QWidget* control = d.box ? static_cast<QWidget*>(d.box) : d.buttons.front();
        if (d.box) d.box->click();
        press_in(control, key);
        closed = !d.form->isVisible();
      });
      d.open();
      EXPECT_TRUE(closed) << (key == Qt::Key_Escape ? "Escape" : "Enter");
      if (d.taken) {
        EXPECT_EQ(d.taken(), key == Qt::Key_Return) << (key == Qt::Key_Escape ? "Escape" : "Enter");
      }
    }
  }

  // The playback buffers, from the general settings: Enter is OK, Escape Cancel.
  for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
    bool closed = false;
    when_shown([&] {
      CloseAtEnd outer{Form_Preferences};
      when_shown([&] {
        CloseAtEnd guard{Form_AudioBuf};
        expect_in_view(*Form_AudioBuf, Form_AudioBuf->Button1);
        Form_AudioBuf->RadioButton[7]->click();
        press_in(Form_AudioBuf->RadioButton[7], key);
        closed = !Form_AudioBuf->isVisible();
      });
      Form_Preferences->SpeedButton1Click();
      Form_Preferences->Close();
    });
    f->Menu("Menu_Pref")->Click();
    EXPECT_TRUE(closed);
  }

  // The auto-loop options, a window of its own: both keys close it.
  for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
    f->Menu("Menu_AutoLoopSettingsMain")->Click();
    app().processEvents();
    ASSERT_TRUE(Form_AutoLoop->isVisible());
    CloseAtEnd guard{Form_AutoLoop};
    expect_in_view(*Form_AutoLoop, Form_AutoLoop->Button1);
    press_in(Form_AutoLoop->RadioButton2, key);
    EXPECT_FALSE(Form_AutoLoop->isVisible());
  }

  // The sample-folder check box shows its caption whole, in either language.
  for (bool pl : {true, false}) {
    polish(pl);
    bool seen = false;
    when_shown([&] {
      CloseAtEnd guard{Form7};
      seen = true;
      vcl::TCheckBox* box = Form7->CheckBox1;
      EXPECT_LE(box->sizeHint().width(), box->width()) << vcl::us(box->text());
      EXPECT_LE(box->x() + box->width(), Form7->ClientWidth());
    });
    f->Menu("Menu_SampleFolders")->Click();
    EXPECT_TRUE(seen);
  }
  polish(false);
}

// The export options on the 800 x 600 screen, taller than it: the first
// showing, before the window was ever framed, stands where the next one
// does, frame and all inside the work area.
TEST_F(OptionWindows, ExportOptionsOpenInOnePlaceEveryTime) {
  const SmallScreen small;
  f->setGeometry(0, 0, 800, 600);
  app().processEvents();
  auto text = [](const QRect& r) {
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
  };
  std::vector<std::string> frames, places;
  for (int k = 0; k < 2; ++k) {
    when_shown([&] {
      CloseAtEnd guard{Form_Opcje2};
      EXPECT_TRUE(Form_Opcje2->Scrolled());
      expect_in_view(*Form_Opcje2, Form_Opcje2->Button1);
      frames.push_back(text(Form_Opcje2->frameGeometry()));
      places.push_back(text(Form_Opcje2->geometry()));
      Form_Opcje2->Close();
    });
    f->Menu("Menu_Opcje2")->Click();
  }
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0], frames[1]);
  EXPECT_EQ(places[0], places[1]);
}

TEST_F(OptionWindows, EscapeClosesTheImportOptionsAndKeepsThem) {
  TForm_Opcje1& d = *Form_Opcje1;
  const uint8_t before = f->settings.AkaiShowHidden;
  when_shown([&] {
    CloseAtEnd guard{&d};
    d.CheckBox1->click();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&d, &escape);
    EXPECT_FALSE(d.isVisible());
  });
  f->Menu_Opcje1Click(nullptr);
  EXPECT_EQ(f->settings.AkaiShowHidden, before);
}

TEST_F(OptionWindows, PreferencesTakeTheCopyOnlyOnOkWhileImmediateEffectsStay) {
  TForm_Preferences& d = *Form_Preferences;
  f->FSoundFontDevices.clear();
  ASSERT_EQ(f->settings.MiddleC, 60);
  when_shown([&] {
    EXPECT_FALSE(d.ComboBox2->isEnabled()) << "no synthesizer port";
    EXPECT_FALSE(d.Label5->isEnabled());
    d.CheckBox23->click();  // off: the synthesizer list stays off without a port
    EXPECT_FALSE(d.ComboBox2->isEnabled());
    EXPECT_FALSE(d.CheckBox5->isEnabled());
    d.RadioButton3->click();
    d.TrackBar1->SetPosition(-12);
    EXPECT_EQ(d.StaticText1->Caption(), "-12.0 dB");
    EXPECT_EQ(f->TrackBar1->Position(), 12);
    EXPECT_EQ(f->settings.AudioVol, -12) << "the volume acts at once";
    d.Button2Click();  // defaults: the export options and the editor path follow only on OK
    EXPECT_EQ(d.StaticText1->Caption(), "0 dB");
    EXPECT_EQ(d.Memo1->toPlainText().toStdString(), "<none>");
    bool handled = false;
    d.FormShortCut(Qt::Key_Escape, handled);
    EXPECT_TRUE(handled);
  });
  std::snprintf(f->FWusikCategory, sizeof f->FWusikCategory, "%s", "Mine");
  f->FWaveNameStyle = 3;
  set_text(f->settings.AudioEditorPath, "/usr/bin/audacity");
  f->Menu_PrefClick(nullptr);
  EXPECT_EQ(d.FOk, 0);
  EXPECT_EQ(f->settings.MiddleC, 60);
  EXPECT_STREQ(f->FWusikCategory, "Mine");
  EXPECT_EQ(f->FWaveNameStyle, 3);
  EXPECT_EQ(get_text(f->settings.AudioEditorPath), "/usr/bin/audacity");

  // Defaults, then OK: both reset.
  when_shown([&] {
    d.Button2Click();
    d.Button1Click();
  });
  f->Menu_PrefClick(nullptr);
  EXPECT_STREQ(f->FWusikCategory, "Converted");
  EXPECT_EQ(f->FWaveNameStyle, 0);
  EXPECT_EQ(get_text(f->settings.AudioEditorPath), "");
  // A later showing without the defaults button leaves them alone.
  std::snprintf(f->FWusikCategory, sizeof f->FWusikCategory, "%s", "Mine");
  when_shown([&] { d.Button1Click(); });
  f->Menu_PrefClick(nullptr);
  EXPECT_STREQ(f->FWusikCategory, "Mine");

  when_shown([&] {
    d.RadioButton3->click();
    d.CheckBox2->click();
    d.TrackBar1->SetPosition(-12);
    d.Button1Click();
  });
  f->Menu_PrefClick(nullptr);
  EXPECT_EQ(f->settings.MiddleC, 72);
  EXPECT_EQ(f->settings.SortPresets, 1);
  EXPECT_EQ(f->settings.AudioVol, -12);
  EXPECT_EQ(f->TrackBar1->Position(), 12);
}

TEST_F(OptionWindows, SeparatorLineLeavesThePreviousDeviceAndBuffersKeepTheirSizeOnCancel) {
  TForm_Preferences& d = *Form_Preferences;
  f->FDSoundDevices = {"Card", "Silent"};
  f->FWaveOutDevices = {{0, "Card"}, {1, "Silent"}};
  f->FWaveOutDevice = 1;
  f->FPlayBufFrames = 1000;
  f->FDSoundHalfFrames = 8192;
  when_shown([&] {
    CloseAtEnd guard{&d};
    ASSERT_EQ(d.ComboBox1->Count(), 6);
    EXPECT_EQ(d.ComboBox1->ItemIndex(), 2);
    d.ComboBox1->SetItemIndex(3);  // the separator
    EXPECT_EQ(d.ComboBox1->ItemIndex(), 2);

    // The wave player's buffer: 1000 is not offered and shows as 16384, which OK takes.
    when_shown([&] {
      auto& b = *Form_AudioBuf;
      EXPECT_TRUE(b.RadioButton[4]->Checked());
      EXPECT_EQ(b.RadioButton[2]->Hint(), "185.8 ms (44kHz)");
      EXPECT_EQ(vcl::us(b.RadioButton[7]->text()), "32768 samples");
      b.Button1Click();
    });
    d.SpeedButton1Click();
    EXPECT_EQ(f->FPlayBufFrames, 16384);

    // The looping buffer's: 32768 then Cancel keeps 8192.
    d.ComboBox1->SetItemIndex(5);
    EXPECT_TRUE(f->DirectSoundChosen());
    EXPECT_EQ(f->FDSoundDevice, 1);
    when_shown([&] {
      auto& b = *Form_AudioBuf;
      EXPECT_TRUE(b.RadioButton[2]->Checked());
      EXPECT_EQ(b.RadioButton[2]->Hint(), "170.7 ms (48kHz)");
      b.RadioButton[7]->click();
      EXPECT_EQ(b.FFrames, 32768);
      b.Button2Click();
    });
    d.SpeedButton1Click();
    EXPECT_EQ(f->FDSoundHalfFrames, 8192);
    d.Close();
  });
  f->Menu_PrefClick(nullptr);
  EXPECT_TRUE(f->DirectSoundChosen()) << "the looping-buffer choice acts at once";
  EXPECT_EQ(f->FWaveOutDevice, 1);
}

// Two outputs that play only when stepped; the second is the silent device.
struct TwoOutputs {
  vrlp::audio::NullClock card, silent;
  std::mutex mutex;
  size_t card_frames = 0, silent_frames = 0;
  std::vector<vrlp::audio::OutputDevice> list;
  TwoOutputs() {
    list.push_back(card.device([this](const void*, uint32_t n) {
      std::lock_guard<std::mutex> l(mutex);
      card_frames += n;
    }));
    list.back().name = "Card";
    list.push_back(silent.device([this](const void*, uint32_t n) {
      std::lock_guard<std::mutex> l(mutex);
      silent_frames += n;
    }));
  }
};

std::vector<uint8_t> one_sample_bank() {
  SfBank b;
  b.samples = {{"Tone", sine(440, 44100, 4000), 44100, 69, 0, 0, 0, 0, 1}};
  b.instruments = {{"Tone", {{{GEN_SAMPLE_ID, 0}}}, {}}};
  b.presets = {{"Tone", 0, 0, {{{GEN_INSTRUMENT, 0}}}, {}}};
  return b.build();
}

bool wait_for(const std::string& path) {
  for (int i = 0; i < 2000; ++i) {
    if (std::filesystem::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST_F(OptionWindows, DevicesAndEditorChosenInThePreferencesAreUsed) {
  TForm_Preferences& d = *Form_Preferences;
  TwoOutputs outputs;
  f->OutputListOverride = &outputs.list;
  f->FWaveOutDevices = {{0, "Card"}, {1, vrlp::audio::kNullDeviceName}};
  f->FWaveOutDevice = 0;
  f->FDSoundDevices.clear();  // listed again from the two outputs
  f->ListMidiInDevices();
  ASSERT_EQ(f->FMidiInDevices.size(), 1u);
  f->FMidiInDevice = -1;
  f->FPlayBufFrames = 2048;

  // The editor: a script that writes down the files it is given.
  const std::string script = data_.file("editor.sh"), ran = data_.file("ran.txt");
  {
    std::ofstream s(script);
    s << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << ran << ".part' && mv '" << ran << ".part' '" << ran << "'\n";
  }
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  d.OpenDialogOverride = [&](vcl::TOpenDialog& o) {
    o.FileName = script;
    return true;
  };

  when_shown([&] {
    CloseAtEnd guard{&d};
    ASSERT_EQ(d.ComboBox1->Count(), 6);
    // The audio layer's own names, no Windows device classes.
    EXPECT_EQ(d.ComboBox1->Item(0), "Default output (" + vrlp::audio::default_output_device().name + ")");
    EXPECT_EQ(d.ComboBox1->Item(5), std::string(vrlp::audio::kNullDeviceName) + " (looping buffer)");
    EXPECT_EQ(d.ComboBox1->Item(2), vrlp::audio::kNullDeviceName);
    EXPECT_EQ(vcl::us(d.CheckBox23->text()), "FluidSynth (built-in synth).");
    d.ComboBox1->SetItemIndex(2);
    ASSERT_EQ(d.ComboBox3->Count(), 2);
    EXPECT_EQ(d.ComboBox3->Item(1), "Keys In");
    d.ComboBox3->SetItemIndex(1);
    EXPECT_TRUE(f->FMidiIn && f->FMidiIn->is_open()) << "the MIDI input opens at once";
    EXPECT_EQ(vcl::us(d.Memo1->toPlainText()), "<none>");
    d.SpeedButton2Click();
    EXPECT_EQ(vcl::us(d.Memo1->toPlainText()), script);
    d.Button1Click();
  });
  f->Menu_PrefClick(nullptr);
  EXPECT_EQ(f->FWaveOutDevice, 1);
  EXPECT_EQ(f->FMidiInDevice, 0);
  EXPECT_EQ(get_text(f->settings.AudioEditorPath), script);

  // MIDI input: a note from the keyboard reaches the window.
  ASSERT_TRUE(f->FMidiIn && f->FMidiIn->is_open());
  app().processEvents();
  ASSERT_TRUE(driver_->inject(0, {0x90, 60, 100}));
  app().processEvents();
  EXPECT_EQ(f->LampkaIn->Color(), vcl::RGBColor(255, 0, 0));

  // Play: the silent device plays, the card does not.
  ASSERT_TRUE(write_file(data_.file("tone.sf2"), one_sample_bank()));
  f->FPathList = {{false, data_.file("tone.sf2")}};
  f->FBankPath = data_.file("tone.sf2");
  f->ClearLists();
  std::string error;
  ASSERT_TRUE(open_bank(f->Document(), *f, 0, &error)) << error;
  f->RebuildSampleList();
  // The sample's frames in the view, as the sample list's click puts them there.
  const std::vector<int16_t> tone = sine(440, 44100, 4000);
  f->ViewBuffers().left.assign(tone.size() * 2 + 256, 0);
  std::memcpy(f->ViewBuffers().left.data(), tone.data(), tone.size() * 2);
  f->ViewBuffers().left_bytes = uint32_t(tone.size() * 2);
  f->FCurSample = 0;
  f->Play(true);
  ASSERT_TRUE(f->FPlaying);
  EXPECT_TRUE(outputs.silent.advance(256));
  EXPECT_FALSE(outputs.card.advance(256));
  {
    std::lock_guard<std::mutex> l(outputs.mutex);
    EXPECT_EQ(outputs.silent_frames, 256u);
    EXPECT_EQ(outputs.card_frames, 0u);
  }
  f->StopPlayback(true);

  // "Send sample to Audio Editor" runs the assigned program with the sample's file.
  box_.shown.clear();
  f->Menu("Menu_WaveEditor")->Click();
  for (const auto& m : box_.shown) ADD_FAILURE() << m.text;
  ASSERT_TRUE(wait_for(ran));
  std::ifstream in(ran);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, vrlp::private_temp_folder() + "0000_Tone.wav");
  EXPECT_TRUE(std::filesystem::exists(line));
}

}  // namespace
