// The main window as a new user meets it: messages that can be read where
// they are shown, conversions that write what was picked, texts that stay
// in the chosen language, a status bar and lists that keep their place.
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <QApplication>
#include <QFileDialog>
#include <QImage>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>

#include "app/convert/interfaces.h"
#include "app/form_shells.h"
#include "app/lists/lists.h"
#include "app/main_window/main_window.h"
#include "app/progress_windows.h"
#include "app/settings_store.h"
#include "dialogs/preferences_form.h"
#include "dialogs/sample_params_form.h"
#include "model/bank_model.h"
#include "tests/support/fakes.h"
#include "tests/support/window_app.h"
#include "tests/app/home_window.h"
#include "tests/support/sf2_fixture.h"
#include "tests/formats/renoise_support.h"
#include "tests/support/test_child.h"

namespace {

namespace fs = std::filesystem;
const char* kSoundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

using vrlp::test::app;
using vrlp::test::get_env;
using vrlp::test::set_env;

std::vector<uint8_t> file_bytes(const std::string& path) {
  std::vector<uint8_t> bytes(fs::file_size(path));
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) return {};
  const size_t got = std::fread(bytes.data(), 1, bytes.size(), in);
  std::fclose(in);
  bytes.resize(got);
  return bytes;
}

// A 16-bit mono PCM WAVE file of frames frames.
std::vector<uint8_t> small_wave(uint32_t frames) {
  std::vector<uint8_t> b;
  auto put16 = [&b](uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
  };
  auto put32 = [&](uint32_t v) {
    put16(v & 0xFFFF);
    put16(v >> 16);
  };
  auto id = [&b](const char* s) { b.insert(b.end(), s, s + 4); };
  id("RIFF");
  put32(36 + frames * 2);
  id("WAVE");
  id("fmt ");
  put32(16);
  put16(1);
  put16(1);
  put32(22050);
  put32(44100);
  put16(2);
  put16(16);
  id("data");
  put32(frames * 2);
  for (uint32_t i = 0; i < frames; ++i) put16((i * 997) & 0xFFFF);
  return b;
}

// The Polish form of a noun after the count n: one, a few (2-4, not 12-14), many.
std::string polish_form(int64_t n, const char* one, const char* few, const char* many) {
  if (n == 1) return one;
  const int64_t last = n % 10, two = n % 100;
  return last >= 2 && last <= 4 && (two < 12 || two > 14) ? few : many;
}

// Where the picture of text, drawn as the panel read-outs draw it (font,
// ink, background), lies whole in picture; false when nowhere.
bool picture_has_text(const QImage& picture, const std::string& text, const vcl::TFont& font, vcl::TColor ground) {
  vcl::TBitmap alone;
  vcl::TCanvas& c = alone.Canvas();
  c.Font = font;
  const int w = c.TextWidth(text) + 4, h = std::abs(font.Height) + 8;
  alone.SetSize(w, h);
  c.Brush = vcl::TBrush{ground};
  c.FillRect(vcl::Rect(0, 0, w, h));
  c.Brush.Style = vcl::TBrushStyle::bsClear;
  c.TextOut(2, 2, text);
  const QImage small = alone.image().convertToFormat(QImage::Format_RGB32);
  const QImage big = picture.convertToFormat(QImage::Format_RGB32);
  const QRgb bg = small.pixel(0, 0);
  int x0 = w, x1 = -1, y0 = h, y1 = -1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (small.pixel(x, y) != bg) {
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
  if (x1 < 0) return false;
  for (int at_y = 0; at_y + (y1 - y0) < big.height(); ++at_y)
    for (int at_x = 0; at_x + (x1 - x0) < big.width(); ++at_x) {
      bool same = true;
      for (int y = y0; y <= y1 && same; ++y)
        for (int x = x0; x <= x1 && same; ++x)
          if (small.pixel(x, y) != bg) same = big.pixel(at_x + x - x0, at_y + y - y0) == small.pixel(x, y);
      if (same) return true;
    }
  return false;
}

// Luminance of a colour, 0..255.
int luminance(QRgb c) { return (299 * qRed(c) + 587 * qGreen(c) + 114 * qBlue(c)) / 1000; }

// The main window over a home folder of its own, with the GM bank and
// damaged files in a folder on its desktop; message boxes answered by a fake.
class NewUserWindow : public vrlp::test::HomeWindow {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vrlp::test::file_installed(kSoundFont));
    use_home("Desktop/banks/");
    fs::copy_file(kSoundFont, banks_ + "a good.sf2");
    const std::vector<uint8_t> sf2 = file_bytes(kSoundFont);
    vrlp::test::write_file(banks_ + "cut short.sf2", std::vector<uint8_t>(sf2.begin(), sf2.begin() + 1000));
    vrlp::test::write_file(banks_ + "empty.sf2", {});
    vrlp::test::write_file(banks_ + "garbage.gig", std::vector<uint8_t>(64, 'x'));
    vrlp::test::write_file(banks_ + "garbage.sf2", std::vector<uint8_t>(64, 'x'));
    vrlp::test::write_file(banks_ + "tiny.sf2", std::vector<uint8_t>(15, 'R'));
    open_window();
  }

  void language(const char* item) {
    Form1->Jezyk_Click(Form1->Menu(item));
    app().processEvents();
  }

  // The folder of the desktop that holds the Renoise instrument of a test.
  std::string renoise_folder() const { return home_.path() + "/Desktop/renoise/"; }
  // The Polish window showing the Renoise instrument "Two.xrni" there, its
  // conversions' save dialogs answered by dialog; no box is left said.
  void show_polish_instrument(vrlp::convert::ISaveDialog& dialog) {
    Form1->SaveDialogOverride = &dialog;
    language("Menu_Polski");
    Form1->SoundClick(Form1->Menu("Menu_AllFormats"));
    open_folder(renoise_folder());
    click_bank("Two.xrni");
    box_.shown.clear();
  }

  // Converts the bank shown to a SoundFont bank, the save dialog answering
  // "Two.sf2" in a folder of its own; the file's path.
  std::string convert_to_soundfont(std::string& answer) {
    const std::string out = home_.path() + "/out/";
    fs::create_directories(out);
    answer = out + "Two.sf2";
    Form1->Menu("Menu_Dest_SF2_Bank")->Click();
    Form1->SpeedButton4->click();
    app().processEvents();
    return answer;
  }
};

// ---- Messages of a failed click.

// The caption bar as the user sees it shows the caption's text, readable:
// nothing covers it, and its ink stands out from the bar's colour.
void expect_caption_seen(const std::string& expected_text) {
  vcl::TPanel* bar = Form1->Panel3;
  ASSERT_FALSE(bar->Caption().empty());
  if (!expected_text.empty()) { EXPECT_EQ(bar->Caption(), expected_text); }
  EXPECT_TRUE(bar->isVisible());
  const QImage shown = bar->grab().toImage();
  // The caption's own picture: the bar alone, as its paint event draws it.
  for (QWidget* child : bar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (child->isVisible()) {
      const QRect over = child->geometry().intersected(bar->rect());
      EXPECT_TRUE(over.isEmpty() || over.width() < 4) << child->objectName().toStdString() << " covers the message";
    }
  const QRgb ground = shown.pixel(shown.width() - 2, shown.height() / 2);
  int ink = 0;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x)
      if (std::abs(luminance(shown.pixel(x, y)) - luminance(ground)) > 100) ++ink;
  EXPECT_GT(ink, 20) << "the message is not readable on the bar";
}

TEST_F(NewUserWindow, EveryFailedClickShowsItsMessageReadably) {
  const struct {
    const char* filter;
    const char* file;
    const char* english;  // empty: any message
  } cases[] = {
      {"Menu_AllFormats", "garbage.sf2", "UNKNOWN FILE FORMAT !"},
      {"Menu_AllFormats", "garbage.gig", "UNKNOWN FILE FORMAT !"},
      {"Menu_AllFormats", "cut short.sf2", ""},
      {"Menu_AllFormats", "empty.sf2", "ERROR IN FILE (TOO SMALL) !"},
      {"Menu_AllFormats", "tiny.sf2", "ERROR IN FILE (TOO SMALL) !"},
      {"Menu_SF2", "garbage.sf2", ""},  // the bank before stays, and the click says why
      {"Menu_SF2", "cut short.sf2", ""},
      {"Menu_SF2", "empty.sf2", "ERROR IN FILE (TOO SMALL) !"},
  };
  for (const char* lang : {"Menu_English", "Menu_Polski"}) {
    language(lang);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(lang) + " " + c.filter + " " + c.file);
      Form1->SoundClick(Form1->Menu(c.filter));
      open_folder(banks_);
      click_bank("a good.sf2");
      ASSERT_GT(Form1->Bank().preset_count, 0u);
      ASSERT_TRUE(Form1->Label1->isVisible());
      click_bank(c.file);
      expect_caption_seen(std::string(lang) == "Menu_English" ? c.english : "");
      // The good bank loads again without the message.
      click_bank("a good.sf2");
      EXPECT_EQ(Form1->Panel3->Caption(), "");
      EXPECT_TRUE(Form1->Label1->isVisible());
    }
  }
  language("Menu_English");
}

// ---- The status bar and the lists across a language switch and a new folder.

TEST_F(NewUserWindow, LanguageSwitchKeepsTheBanksPlaceAndSize) {
  Form1->SoundClick(Form1->Menu("Menu_SF2"));
  open_folder(banks_);
  click_bank("a good.sf2");
  vcl::TStatusBar* bar = Form1->StatusBar1;
  ASSERT_NE(bar->PanelText(1).find("a good.sf2"), std::string::npos) << bar->PanelText(1);
  const std::string size = bar->PanelText(2);
  ASSERT_NE(size.find("MB"), std::string::npos) << size;
  for (const char* lang : {"Menu_Polski", "Menu_English"}) {
    SCOPED_TRACE(lang);
    language(lang);
    EXPECT_NE(bar->PanelText(1).find("a good.sf2"), std::string::npos) << bar->PanelText(1);
    EXPECT_EQ(bar->PanelText(2), size);
    EXPECT_EQ(bar->PanelText(0), std::string(lang) == "Menu_Polski" ? "Lokalizacja:" : "Location:");
  }
  // With nothing named, the bar shows the program's title as before.
  Form1->SoundClick(Form1->Menu("Menu_GIG"));
  language("Menu_Polski");
  EXPECT_EQ(bar->PanelText(1), Form1->caption);
  language("Menu_English");
}

TEST_F(NewUserWindow, ANewFolderListStartsAtTheTop) {
  const std::string first = home_.path() + "/Desktop/first/", second = home_.path() + "/Desktop/second/";
  for (const std::string& folder : {first, second}) {
    fs::create_directories(folder);
    for (int i = 0; i < 120; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "bank %03d.sf2", i);
      vrlp::test::write_file(folder + name, std::vector<uint8_t>(64, 'x'));
      std::snprintf(name, sizeof name, "wave %03d.wav", i);
      vrlp::test::write_file(folder + name, small_wave(16));
    }
  }
  struct List {
    const char* filter;
    QAbstractItemView* view;
  };
  for (const List& list : {List{"Menu_SF2", Form1->ListBox1}, List{"Menu_WAVE", Form1->TreeList}}) {
    SCOPED_TRACE(list.filter);
    if (std::string(list.filter) == "Menu_WAVE")
      Form1->Menu_WAVESClick(Form1->Menu(list.filter));
    else
      Form1->SoundClick(Form1->Menu(list.filter));
    open_folder(first);
    QScrollBar* bar = list.view->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the list fits its view: nothing to scroll";
    bar->setValue(bar->maximum());
    app().processEvents();
    open_folder(second);
    EXPECT_EQ(bar->value(), 0) << "of " << bar->maximum();
  }
}

// ---- Polish stays Polish; English counts of one are singular.

// A SoundFont of one preset playing one sample.
std::vector<uint8_t> tiny_gm_bank() {
  vrlp::test::SfBank b;
  std::vector<int16_t> frames(2000);
  for (size_t i = 0; i < frames.size(); ++i) frames[i] = int16_t((i * 997) & 0x3FFF);
  b.samples.push_back({"Only", frames, 44100, 60, 0, 100, 1900, 0, 1});
  vrlp::test::SfInstrument inst{"Only", {}, {}};
  inst.zones.push_back({{GEN_SAMPLE_ID, 0}});
  b.instruments = {inst};
  b.presets = {{"Only", 0, 0, {{{GEN_INSTRUMENT, 0}}}, {}}};
  return b.build();
}

TEST_F(NewUserWindow, ListHeadersSpeakTheLanguageAndCountOneInTheSingular) {
  const std::string one = home_.path() + "/Desktop/one/";
  fs::create_directories(one);
  ASSERT_TRUE(vrlp::test::write_file(one + "only.sf2", tiny_gm_bank()));
  Form1->SoundClick(Form1->Menu("Menu_SF2"));
  open_folder(one);
  click_bank("only.sf2");
  ASSERT_EQ(Form1->Bank().preset_count, 1u);
  EXPECT_EQ(Form1->Label3->Caption(), "1 Bank");
  EXPECT_EQ(Form1->StaticText3->Caption(), "1 Preset/Layer");
  EXPECT_EQ(Form1->StaticText4->Caption(), "1 Sample");
  language("Menu_Polski");
  EXPECT_EQ(Form1->Label3->Caption(), "1 Bank");
  EXPECT_EQ(Form1->StaticText4->Caption(), "1 Sampel");
  language("Menu_English");
  Form1->SoundClick(Form1->Menu("Menu_AllFormats"));
  open_folder(one);
  click_bank("only.sf2");
  EXPECT_EQ(Form1->Label3->Caption(), "1 File");

  // The GM bank in Polish: every header in Polish, in the form its count asks for.
  language("Menu_Polski");
  Form1->SoundClick(Form1->Menu("Menu_SF2"));
  open_folder(banks_);
  click_bank("a good.sf2");
  const int64_t banks = Form1->ListBox1->Count(), presets = Form1->Bank().preset_count,
                samples = Form1->TreeList->Count();
  ASSERT_GT(presets, 4);
  EXPECT_EQ(Form1->Label3->Caption(), std::to_string(banks) + " " + polish_form(banks, "Bank", "Banki", "Banków"));
  EXPECT_EQ(Form1->StaticText3->Caption(),
            std::to_string(presets) + " " + polish_form(presets, "Preset/Warstwa", "Presety/Warstwy", "Presetów/Warstw"));
  EXPECT_EQ(Form1->StaticText4->Caption(),
            std::to_string(samples) + " " + polish_form(samples, "Sampel", "Sample", "Sampli"));
  // The headers of the other formats' banks, as the lists write them after a load.
  const struct {
    int32_t code;
    const char* presets[3];  // Polish: one, a few, many
    const char* samples[3];
  } formats[] = {
      {SOURCE_DLS, {"Instrument", "Instrumenty", "Instrumentów"}, {"Wave", "Wave'y", "Wave'ów"}},
      {SOURCE_TYROS, {"Głos", "Głosy", "Głosów"}, {"Sampel", "Sample", "Sampli"}},
      {SOURCE_KONTAKT, {"Program", "Programy", "Programów"}, {"Plik audio", "Pliki audio", "Plików audio"}},
  };
  const int32_t code = Form1->Bank().source_format;
  for (const auto& f : formats) {
    SCOPED_TRACE(f.code);
    Form1->Bank().source_format = f.code;
    Form1->Lists().UpdateListHeaders(3, false);
    EXPECT_EQ(Form1->StaticText3->Caption(),
              std::to_string(presets) + " " + polish_form(presets, f.presets[0], f.presets[1], f.presets[2]));
    EXPECT_EQ(Form1->StaticText4->Caption(),
              std::to_string(samples) + " " + polish_form(samples, f.samples[0], f.samples[1], f.samples[2]));
  }
  Form1->Bank().source_format = code;
  language("Menu_English");
}

// The read-outs of the preset and sample panels, the sample menu and the
// progress window in Polish: no English caption left among them.
TEST_F(NewUserWindow, PanelsMenusAndProgressStayPolish) {
  Form1->SoundClick(Form1->Menu("Menu_SF2"));
  open_folder(banks_);
  click_bank("a good.sf2");
  const vcl::TFont font = vcl::MakeFont("Tahoma", -11, false, 238);
  const vcl::TColor band = vcl::RGBColor(224, 240, 255);
  auto panel = [] {
    Form1->PaintBox1->Invalidate();
    app().processEvents();
    return Form1->PaintBox1->grab().toImage();
  };
  auto show_sample = [] {
    vcl::TTreeView* samples = Form1->TreeList;
    samples->SetSelected(nullptr);
    samples->SetSelected(samples->TopItem(2));
    app().processEvents();
  };
  for (const char* lang : {"Menu_English", "Menu_Polski"}) {
    SCOPED_TRACE(lang);
    const bool pl = std::string(lang) == "Menu_Polski";
    language(lang);
    Form1->SelectFirstPreset();
    QImage shown = panel();
    EXPECT_EQ(picture_has_text(shown, "MIDI Program:", font, band), !pl);
    EXPECT_EQ(picture_has_text(shown, "Program MIDI:", font, band), pl);
    EXPECT_EQ(picture_has_text(shown, "Velocity", vcl::MakeFont("Tahoma", -9, false, 238), vcl::clWhite), !pl);
    show_sample();
    ASSERT_TRUE(Form1->Panel_play->isVisible());
    shown = panel();
    for (const char* english : {"Mode:", "Root:", "Sample Start:", "Sample End:"})
      EXPECT_EQ(picture_has_text(shown, english, font, band), !pl) << english;
    EXPECT_EQ(Form1->Label4->Caption().rfind(pl ? "Sampel: " : "Sample: ", 0), 0u) << Form1->Label4->Caption();
    for (const char* item : {"Normalize1", "FadeIn1", "FadeOut1", "Looping1", "SampleMenu_XFade", "Zoom1"}) {
      const std::string caption = Form1->Menu(item)->Caption();
      const bool english = caption == "Normalize" || caption == "Fade In" || caption == "Fade Out" || caption == "Loop" ||
                           caption == "X-Fade" || caption == "Zoom";
      EXPECT_EQ(english, !pl) << item << " " << caption;
    }
  }
  // The progress window of a conversion.
  struct Answer : vrlp::convert::ISaveDialog {
    std::string path;
    bool run(const vrlp::convert::SaveDialogRequest&, std::string& chosen) override {
      chosen = path;
      return true;
    }
  } dialog;
  fs::create_directories(home_.path() + "/out");
  dialog.path = home_.path() + "/out/gm.sf2";
  Form1->SaveDialogOverride = &dialog;
  Form1->Menu("Menu_Dest_SF2_Bank")->Click();
  Form1->SpeedButton4->click();
  ASSERT_TRUE(fs::exists(dialog.path));
  EXPECT_EQ(Form4->Label3->Caption(), "Sampel:");
  EXPECT_EQ(Form4->StaticText1->Caption(), "Stan:");
  EXPECT_EQ(Form4->Label1->Caption(), "Bank:");
  Form4->Hide();
  language("Menu_English");
}

// ---- Converting what is picked in the preset tree.

// Accepts every save dialog with a fixed path, counting the calls.
struct AutoDialog : vrlp::convert::ISaveDialog {
  std::string answer;
  int calls = 0;
  bool run(const vrlp::convert::SaveDialogRequest&, std::string& chosen) override {
    ++calls;
    chosen = answer;
    return true;
  }
};

std::vector<std::string> files_in(const std::string& folder, const std::string& ext) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.path().extension() == ext) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

void click_preset(int row, Qt::KeyboardModifiers keys = Qt::NoModifier) {
  vcl::TTreeView* tree = Form1->TreeView2;
  QTreeWidgetItem* item = tree->topLevelItem(row);
  ASSERT_NE(item, nullptr);
  const QPoint at = tree->visualItemRect(item).center();
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent e(type, at, tree->viewport()->mapToGlobal(at), Qt::LeftButton,
                  type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, keys);
    QApplication::sendEvent(tree->viewport(), &e);
  }
  app().processEvents();
}

TEST_F(NewUserWindow, ConvertSelectedWritesThePickedPresetOnce) {
  AutoDialog dialog;
  Form1->SaveDialogOverride = &dialog;
  Form1->SoundClick(Form1->Menu("Menu_SF2"));
  open_folder(banks_);
  const struct {
    const char* item;
    const char* ext;
  } keys[] = {{"Menu_Dest_SF2_Instr", ".sf2"}, {"Menu_Dest_Sfzet_Wave", ".sfz"}};
  for (const auto& k : keys) {
    SCOPED_TRACE(k.item);
    Form1->Menu(k.item)->Click();
    // Just loaded: the first preset is highlighted, nothing else was clicked.
    Form1->ListBox1->SetItemIndex(row_of("cut short.sf2"));
    Form1->ListBox1Click();
    click_bank("a good.sf2");
    ASSERT_GT(Form1->Bank().preset_count, 3u);
    const std::string first = home_.path() + "/out first " + k.ext + "/";
    fs::create_directories(first);
    dialog.calls = 0;
    dialog.answer = first + "picked" + k.ext;
    Form1->Menu("Menu_PresetConvert")->Click();
    EXPECT_EQ(dialog.calls, 1);
    EXPECT_EQ(files_in(first, k.ext).size(), 1u) << "files written for one highlighted preset";

    // A preset picked with the mouse.
    click_preset(2);
    ASSERT_EQ(Form1->FCurPreset, Form1->Lists().preset_tree().data(Form1->Lists().preset_tree().children(vrlp::lists::ListTree::NONE)[2]));
    const std::string second = home_.path() + "/out second " + k.ext + "/";
    fs::create_directories(second);
    dialog.calls = 0;
    dialog.answer = second + "picked" + k.ext;
    Form1->Menu("Menu_PresetConvert")->Click();
    EXPECT_EQ(dialog.calls, 1);
    EXPECT_EQ(files_in(second, k.ext).size(), 1u);
    Form4->Hide();
  }
}

// ---- An SFZ whose sample files are missing.

TEST_F(NewUserWindow, SfzWithMissingSamplesSaysWhichFileOncePerBank) {
  const std::string folder = home_.path() + "/Desktop/sfz/";
  fs::create_directories(folder + "samples");
  ASSERT_TRUE(vrlp::test::write_file(folder + "samples/here.wav", small_wave(4000)));
  const std::string text =
      "<region> sample=samples\\here.wav lokey=0 hikey=40\n"
      "<region> sample=samples\\gone.wav lokey=41 hikey=80\n"
      "<region> sample=samples\\gone too.wav lokey=81 hikey=127\n";
  ASSERT_TRUE(vrlp::test::write_file(folder + "piano.sfz", std::vector<uint8_t>(text.begin(), text.end())));
  const std::string whole = "<region> sample=samples\\here.wav\n";
  ASSERT_TRUE(vrlp::test::write_file(folder + "whole.sfz", std::vector<uint8_t>(whole.begin(), whole.end())));
  Form1->SoundClick(Form1->Menu("Menu_AllFormats"));
  open_folder(folder);
  for (const char* lang : {"Menu_English", "Menu_Polski"}) {
    SCOPED_TRACE(lang);
    language(lang);
    box_.shown.clear();
    click_bank("piano.sfz");
    ASSERT_GT(Form1->Bank().sample_count, 0u);
    ASSERT_EQ(box_.shown.size(), 1u);
    const std::string& said = box_.shown[0].text;
    EXPECT_NE(said.find("gone.wav"), std::string::npos) << said;
    EXPECT_NE(said.find(std::string(lang) == "Menu_Polski" ? "brak 2 z 3" : "2 of 3"), std::string::npos) << said;
    // Looking at the bank says nothing more.
    Form1->SelectFirstPreset();
    Form1->TreeList->SetSelected(Form1->TreeList->TopItem(1));
    app().processEvents();
    EXPECT_EQ(box_.shown.size(), 1u);
    // A bank whose samples are all there says nothing.
    click_bank("whole.sfz");
    ASSERT_GT(Form1->Bank().sample_count, 0u);
    EXPECT_EQ(box_.shown.size(), 1u);
  }
  language("Menu_English");
}

// ---- A conversion into a folder that cannot be written.

// Two presets of five samples each.
std::vector<uint8_t> two_preset_bank() {
  vrlp::test::SfBank b;
  for (int p = 0; p < 2; ++p) {
    vrlp::test::SfInstrument inst{"Inst " + std::to_string(p), {}, {}};
    for (int i = 0; i < 5; ++i) {
      std::vector<int16_t> frames(3000);
      for (size_t f = 0; f < frames.size(); ++f) frames[f] = int16_t(((f + 1) * (37 + 5 * p + i)) & 0x3FFF);
      const int n = 5 * p + i;
      b.samples.push_back({"S" + std::to_string(n), frames, 44100, uint8_t(48 + i), 0, 0, 0, 0, 1});
      inst.zones.push_back({{GEN_KEY_RANGE, vrlp::test::range(48 + 12 * i, 59 + 12 * i)}, {GEN_SAMPLE_ID, uint16_t(n)}});
    }
    b.instruments.push_back(inst);
    b.presets.push_back({"Preset " + std::to_string(p), uint16_t(p), 0, {{{GEN_INSTRUMENT, uint16_t(p)}}}, {}});
  }
  return b.build();
}

// A read-only tmpfs over a temporary folder, in a test that runs in
// namespaces of its own (ran_in_own_namespaces), where it may mount one; a
// run that cannot fails the test.
struct ReadOnlyFolder {
  vrlp::test::TempDir dir;
  bool mounted = false;
  ReadOnlyFolder() { mounted = ::mount("tmpfs", dir.path().c_str(), "tmpfs", 0, "size=1m,ro") == 0; }
  ~ReadOnlyFolder() {
    if (mounted) ::umount2(dir.path().c_str(), MNT_DETACH);
  }
};

TEST_F(NewUserWindow, ConversionIntoAReadOnlyFolderCountsEveryFileAndAsksAtTheFirst) {
  if (vrlp::test::ran_in_own_namespaces()) return;
  const std::string folder = home_.path() + "/Desktop/two/";
  fs::create_directories(folder);
  ASSERT_TRUE(vrlp::test::write_file(folder + "two.sf2", two_preset_bank()));
  ReadOnlyFolder out;
  ASSERT_TRUE(out.mounted) << "could not mount a read-only tmpfs (" << std::strerror(errno) << ")";
  AutoDialog dialog;
  dialog.answer = out.dir.path() + "/two.sfz";
  Form1->SaveDialogOverride = &dialog;
  Form1->SoundClick(Form1->Menu("Menu_SF2"));
  open_folder(folder);
  click_bank("two.sf2");
  ASSERT_EQ(Form1->Bank().preset_count, 2u);
  Form1->Menu("Menu_Dest_Sfzet_Wave")->Click();

  // Skip all: every file of the two presets is counted, five samples and an SFZ each.
  box_.choice = 3;
  Form1->SpeedButton4->click();
  ASSERT_EQ(dialog.calls, 1);
  ASSERT_EQ(box_.chosen.size(), 1u);
  // Asked when the first file failed: the first preset's first sample file.
  EXPECT_NE(box_.chosen[0].text.find(".wav"), std::string::npos) << box_.chosen[0].text;
  EXPECT_EQ(Form4->Label2->Caption(), "12 files could not be written");
  EXPECT_EQ(Form4->FBankProgress, 1000) << "the run went to its end";
  Form4->Hide();

  // Stop at the first failure: the run ends there, with its bars where it stopped.
  box_.chosen.clear();
  box_.choice = 1;
  Form1->SpeedButton4->click();
  ASSERT_EQ(box_.chosen.size(), 1u);
  const std::string caption = Form4->Label2->Caption();
  EXPECT_NE(caption.find("could not be written (conversion stopped)"), std::string::npos) << caption;
  EXPECT_LT(std::atoi(caption.c_str()), 12) << caption;
  EXPECT_GE(std::atoi(caption.c_str()), 1) << caption;
  EXPECT_LT(Form4->FBankProgress, 1000);
  EXPECT_EQ(Form4->FFinished, 1);
  EXPECT_TRUE(fs::is_empty(out.dir.path()));
  Form4->Hide();
}

// ---- The window as it looks, narrow and wide, in both languages.

// A damaged file after a good bank, a bank, a sample and a conversion into a
// read-only folder, at 800 and 1600 pixels: the message, the labels and the
// stopped conversion's caption are where the user looks. With VRLP_SHOT_DIR
// set, each is saved there as a picture.
TEST_F(NewUserWindow, LookNarrowAndWideInBothLanguages) {
  if (vrlp::test::ran_in_own_namespaces()) return;
  ReadOnlyFolder out;
  ASSERT_TRUE(out.mounted) << "could not mount a read-only tmpfs (" << std::strerror(errno) << ")";
  AutoDialog dialog;
  dialog.answer = out.dir.path() + "/gm.sfz";
  Form1->SaveDialogOverride = &dialog;
  const char* shots = std::getenv("VRLP_SHOT_DIR");
  auto save = [shots](QWidget* w, const std::string& name) {
    if (shots) w->grab().save(QString::fromStdString(std::string(shots) + "/" + name + ".png"));
  };
  Form1->SoundClick(Form1->Menu("Menu_AllFormats"));
  Form1->Menu("Menu_Dest_Sfzet_Wave")->Click();
  for (const int width : {800, 1600})
    for (const char* lang : {"Menu_English", "Menu_Polski"}) {
      const std::string tag = std::to_string(width) + (std::string(lang) == "Menu_Polski" ? "_pl" : "_en");
      SCOPED_TRACE(tag);
      Form1->resize(width, width * 9 / 16);
      app().processEvents();
      Form1->FormResize();
      language(lang);
      open_folder(banks_);
      click_bank("a good.sf2");
      click_bank("garbage.sf2");
      expect_caption_seen("");
      save(Form1, "damaged_after_good_" + tag);
      click_bank("a good.sf2");
      EXPECT_TRUE(Form1->Label1->isVisible());
      save(Form1, "bank_" + tag);
      Form1->TreeList->SetSelected(Form1->TreeList->TopItem(2));
      app().processEvents();
      EXPECT_TRUE(Form1->Panel_play->isVisible());
      save(Form1, "sample_" + tag);
      box_.chosen.clear();
      box_.choice = 1;  // stop
      Form1->SpeedButton4->click();
      EXPECT_EQ(box_.chosen.size(), 1u);
      EXPECT_NE(Form4->Label2->Caption().find(std::string(lang) == "Menu_Polski" ? "Nie zapisano" : "could not"),
                std::string::npos)
          << Form4->Label2->Caption();
      save(Form4, "progress_read_only_" + tag);
      Form4->Hide();
    }
  language("Menu_English");
}

// ---- Round two: headers, the status bar, the search, the editors' places.

// The preset header keeps its word through a language switch under the
// all-formats filter, and the bank list's header keeps its count through a
// damaged click.
TEST_F(NewUserWindow, ListHeadersKeepTheirCountsAndWords) {
  Form1->SoundClick(Form1->Menu("Menu_AllFormats"));
  open_folder(banks_);
  click_bank("a good.sf2");
  const std::string presets = std::to_string(Form1->Bank().preset_count) + " Presets/Layer";
  ASSERT_EQ(Form1->StaticText3->Caption(), presets);
  const std::string files = std::to_string(Form1->ListBox1->Count()) + " Files";
  ASSERT_EQ(Form1->Label3->Caption(), files);
  language("Menu_Polski");
  EXPECT_EQ(Form1->StaticText3->Caption().find("Program"), std::string::npos) << Form1->StaticText3->Caption();
  language("Menu_English");
  EXPECT_EQ(Form1->StaticText3->Caption(), presets);
  click_bank("garbage.sf2");
  expect_caption_seen("UNKNOWN FILE FORMAT !");
  EXPECT_EQ(Form1->Label3->Caption(), files);
  click_bank("empty.sf2");
  EXPECT_EQ(Form1->Label3->Caption(), files);
}

// A whole-bank conversion: the main window's status bar keeps naming the
// bank, the progress window names the file written, and the run ends on a
// line that says what it wrote.
TEST_F(NewUserWindow, AConversionSaysWhatItWroteWhereTheUserLooks) {
  const std::string folder = home_.path() + "/Desktop/two/";
  fs::create_directories(folder);
  ASSERT_TRUE(vrlp::test::write_file(folder + "two.sf2", two_preset_bank()));
  AutoDialog dialog;
  Form1->SaveDialogOverride = &dialog;
  Form1->SoundClick(Form1->Menu("Menu_SF2"));
  open_folder(folder);
  click_bank("two.sf2");
  const std::vector<std::string> before = {Form1->StatusBar1->PanelText(0), Form1->StatusBar1->PanelText(1),
                                           Form1->StatusBar1->PanelText(2)};
  ASSERT_EQ(before[0], "Location:");
  // Two presets of five samples: one SoundFont, or two SFZ files with ten sample files.
  const struct {
    const char* item;
    const char* out;
    const char* english;
    const char* polish;
  } keys[] = {{"Menu_Dest_SF2_Bank", "two.sf2", "1 file written", "Zapisano plików: 1"},
              {"Menu_Dest_Sfzet_Wave", "two.sfz", "12 files written", "Zapisano plików: 12"}};
  for (const char* lang : {"Menu_English", "Menu_Polski"})
    for (const auto& k : keys) {
      SCOPED_TRACE(std::string(lang) + " " + k.item);
      language(lang);
      const bool pl = std::string(lang) == "Menu_Polski";
      const std::string out = home_.path() + "/out " + (pl ? "pl " : "en ") + k.item + "/";
      fs::create_directories(out);
      dialog.answer = out + k.out;
      Form1->Menu(k.item)->Click();
      Form1->SpeedButton4->click();
      app().processEvents();
      int written = 0;
      for (const auto& e : fs::recursive_directory_iterator(out))
        if (e.is_regular_file()) ++written;
      // The status bar of the main window as before the run.
      EXPECT_EQ(Form1->StatusBar1->PanelText(0), pl ? "Lokalizacja:" : "Location:");
      EXPECT_NE(Form1->StatusBar1->PanelText(1).find("two.sf2"), std::string::npos) << Form1->StatusBar1->PanelText(1);
      // The progress window: the file in its status bar, the count at the end of its list, highlighted.
      EXPECT_NE(Form4->StatusBar1->PanelText(1).find(out), std::string::npos) << Form4->StatusBar1->PanelText(1);
      ASSERT_EQ(std::to_string(written), std::string(k.english).substr(0, std::string(k.english).find(' ')));
      const std::string summary = pl ? k.polish : k.english;
      vcl::TListBox* list = Form4->ListBoxStatus;
      ASSERT_GT(list->Count(), 0);
      EXPECT_EQ(list->Item(list->Count() - 1), summary);
      EXPECT_EQ(list->ItemIndex(), list->Count() - 1);
      EXPECT_EQ(Form4->Label2->Caption(), summary);
      Form4->Hide();
    }
  language("Menu_English");
}

// ---- A damaged FLAC item: the run's lines tell it, a click shows one box.

// The Renoise instrument "Two.xrni" in folder: a whole FLAC item of a ramp,
// "SampleData/Sample00 (Whole).flac", played by the lower 60 keys, and item
// holding the same stream, played by the upper 60, its middle frames
// overwritten where noise is set (as a disk error leaves them).
std::string two_item_instrument(const std::string& folder, const std::string& item, bool noise) {
  EXPECT_TRUE(vrlp::test::tool_installed("flac"));
  vrlp::test::TempDir work;
  const std::string wav = work.file("tone.wav"), flac = work.file("tone.flac");
  EXPECT_TRUE(vrlp::test::write_file(wav, vrlp::test::rn::wave16(vrlp::test::rn::ramp(20000, 1), 1, 22050)));
  int status = 0;
  vrlp::test::run_tool("flac -s -f --no-padding -o '" + flac + "' '" + wav + "'", &status);
  EXPECT_EQ(status, 0);
  const std::vector<uint8_t> good = vrlp::test::read_file(flac);
  EXPECT_GT(good.size(), 4000u);
  std::vector<uint8_t> second = good;
  if (noise)
    for (size_t i = second.size() / 2; i < second.size() / 2 + 600 && i < second.size(); ++i) second[i] ^= 0x5A;
  const size_t open = item.find('('), close = item.find(')');
  std::vector<int> splits(120, 0);
  std::fill(splits.begin() + 60, splits.end(), 1);
  std::filesystem::create_directories(folder);
  const std::string xrni = folder + "Two.xrni";
  vrlp::test::rn::make_zip(
      xrni, {{"Instrument.xml", vrlp::test::rn::bytes_of(vrlp::test::rn::instrument_doc(
                                    "Two", splits, {{.name = "Whole"}, {.name = item.substr(open + 1, close - open - 1)}}))},
             {"SampleData/Sample00 (Whole).flac", good},
             {item, second}});
  return xrni;
}

// The row of the sample list whose text holds name; -1 none.
int sample_row(const std::string& name) {
  for (int i = 0; Form1->TreeList->TopItem(i); ++i)
    if (static_cast<vcl::TTreeNode*>(Form1->TreeList->TopItem(i))->Text().find(name) != std::string::npos) return i;
  return -1;
}

// What the progress window's status list holds, one line a line.
std::string status_lines() {
  std::string lines;
  vcl::TListBox* list = Form4->ListBoxStatus;
  for (int i = 0; i < list->Count(); ++i) lines += list->Item(i) + "\n";
  return lines;
}

// A Renoise instrument of a whole FLAC item and one damaged in the middle
// of its frames, in the Polish window. Converting it stops for no
// box: the status list names the item in Polish. A click on the damaged
// sample in the sample list shows one Polish box, without the decoder's own
// words; a second click on it shows none.
TEST_F(NewUserWindow, ADamagedFlacItemIsToldInTheRunsLinesAndInOneBoxOnAClick) {
  const std::string item = "SampleData/Sample01 (Noise).flac";
  const std::string xrni = two_item_instrument(renoise_folder(), item, true);
  AutoDialog dialog;
  show_polish_instrument(dialog);
  ASSERT_EQ(Form1->Bank().sample_count, 2u);

  convert_to_soundfont(dialog.answer);
  EXPECT_TRUE(box_.shown.empty()) << box_.shown[0].text;
  const std::string lines = status_lines();
  EXPECT_NE(lines.find("Strumień FLAC " + xrni + " (" + item + ") jest uszkodzony: "), std::string::npos) << lines;
  EXPECT_EQ(lines.find("error callback"), std::string::npos) << lines;
  Form4->Hide();
  app().processEvents();

  const int row = sample_row("Noise");
  ASSERT_GE(row, 0);
  for (int click = 0; click < 2; ++click) {
    Form1->TreeList->SetSelected(Form1->TreeList->TopItem(0));
    app().processEvents();
    click_sample_row(row, Qt::NoModifier);
  }
  ASSERT_EQ(box_.shown.size(), 1u);
  const std::string& said = box_.shown[0].text;
  EXPECT_EQ(said.rfind("Strumień FLAC " + xrni + " (" + item + ") jest uszkodzony: ", 0), 0u) << said;
  EXPECT_EQ(said.find("error callback"), std::string::npos) << said;
  EXPECT_EQ(said.find("FLAC__"), std::string::npos) << said;
  language("Menu_English");
}

// "Export current sample" of the damaged item, its stream read for no
// progress window: one Polish box says what is wrong with it, as a click
// would, rather than a status list nobody sees.
TEST_F(NewUserWindow, ExportingADamagedFlacItemAloneShowsOneBox) {
  const std::string item = "SampleData/Sample01 (Noise).flac";
  const std::string xrni = two_item_instrument(renoise_folder(), item, true);
  AutoDialog dialog;
  show_polish_instrument(dialog);
  ASSERT_EQ(Form1->Bank().sample_count, 2u);

  const std::string out = home_.path() + "/out/";
  fs::create_directories(out);
  dialog.answer = out + "Noise.wav";
  Form1->Menu("Menu_Dest_WAV")->Click();
  // The sample made current without a click, whose load would say it first.
  Form1->FCurSample = 1;
  ASSERT_FALSE(Form4->isVisible());
  Form1->ExportCurrentSample();
  app().processEvents();
  ASSERT_EQ(box_.shown.size(), 1u);
  EXPECT_EQ(box_.shown[0].text.rfind("Strumień FLAC " + xrni + " (" + item + ") jest uszkodzony: ", 0), 0u)
      << box_.shown[0].text;
  Form2->Hide();
  language("Menu_English");
}

// A Renoise instrument whose directory gives its second FLAC item fewer
// bytes than its entry holds (the archive is damaged), in the Polish window:
// a conversion leaves the sample out saying the archive is damaged, and a
// click on it says so in the sample panel.
TEST_F(NewUserWindow, ASampleOfADamagedArchiveIsSaidSoInTheRunAndOnAClick) {
  ASSERT_TRUE(vrlp::test::tool_installed("unzip"));
  const std::string item = "SampleData/Sample01 (Cut).flac";
  const std::string xrni = two_item_instrument(renoise_folder(), item, false);
  std::vector<uint8_t> zip = vrlp::test::read_file(xrni);
  ASSERT_TRUE(vrlp::test::rn::set_item_sizes(zip, item, -1, 40, false));
  ASSERT_TRUE(vrlp::test::write_file(xrni, zip));
  int status = 0;
  const std::string listed = vrlp::test::run_tool("unzip -Z -l '" + xrni + "' '" + item + "'", &status);
  ASSERT_NE(listed.find(" 40 "), std::string::npos) << listed;

  AutoDialog dialog;
  show_polish_instrument(dialog);
  ASSERT_EQ(Form1->Bank().sample_count, 2u);

  const std::string sf2 = convert_to_soundfont(dialog.answer);
  const std::string lines = status_lines();
  EXPECT_NE(lines.find("Sampel #2 'Cut' pominięto w pliku \"" + sf2 + "\": archiwum jest uszkodzone: dane "
                       "pozycji nie zgadzają się z rozmiarem lub sumą kontrolną podanymi w katalogu archiwum.\n"),
            std::string::npos)
      << lines;
  EXPECT_EQ(lines.find("nie można odczytać"), std::string::npos) << lines;
  Form4->Hide();
  app().processEvents();

  const int row = sample_row("Cut");
  ASSERT_GE(row, 0);
  click_sample_row(row, Qt::NoModifier);
  expect_caption_seen("NIE MOGĘ ODCZYTAĆ DANYCH AUDIO (archiwum jest uszkodzone) !");
  language("Menu_English");
}

// "Search all source formats" over folders holding files of one name: each
// entry shows the folder it was found in.
TEST_F(NewUserWindow, SearchShowsTheFolderOfFilesOfOneName) {
  const std::string root = home_.path() + "/Desktop/search/";
  for (const char* folder : {"", "Ab/", "Ab/C/", "A/"}) {
    fs::create_directories(root + folder);
    vrlp::test::write_file(root + folder + "x.sf2", std::vector<uint8_t>(64, 'x'));
  }
  Form1->SoundClick(Form1->Menu("Menu_AllFormats"));
  open_folder(root);
  Form1->Menu_SearchClick(Form1->Menu("Menu_Search1"));
  app().processEvents();
  ASSERT_EQ(Form1->ListBox1->Count(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Form1->ListBox1->Item(i), "x.sf2");
  // The rows as drawn differ from each other.
  Form1->ListBox1->SetItemIndex(-1);
  app().processEvents();
  const QImage shown = Form1->ListBox1->viewport()->grab().toImage();
  std::vector<QImage> rows;
  for (int i = 0; i < 4; ++i) rows.push_back(shown.copy(Form1->ListBox1->visualItemRect(Form1->ListBox1->item(i))));
  for (int i = 0; i < 4; ++i)
    for (int j = i + 1; j < 4; ++j) EXPECT_NE(rows[size_t(i)], rows[size_t(j)]) << "rows " << i << " and " << j;
  // Each row shows the folder its file is in, after the name: the longer
  // the folder below the searched one, the further right the row's ink.
  std::map<std::string, int> ink;  // folder below the searched one -> rightmost inked column
  for (int i = 0; i < 4; ++i) {
    const QImage& row = rows[size_t(i)];
    const QRgb ground = row.pixel(row.width() - 1, row.height() / 2);
    int right = 0;
    for (int y = 0; y < row.height(); ++y)
      for (int x = 0; x < row.width(); ++x)
        if (row.pixel(x, y) != ground) right = std::max(right, x);
    const std::string folder = fs::path(Form1->path_of(i)).parent_path().string() + "/";
    ink[folder.substr(root.size())] = right;
  }
  ASSERT_EQ(ink.size(), 4u);
  EXPECT_LT(ink[""], ink["A/"]);
  EXPECT_LT(ink["A/"], ink["Ab/"]);
  EXPECT_LT(ink["Ab/"], ink["Ab/C/"]);
}

// "Edit sample" opens over the main window, whole on the screen.
TEST_F(NewUserWindow, EditSampleOpensOverTheMainWindow) {
  Form1->SoundClick(Form1->Menu("Menu_SF2"));
  open_folder(banks_);
  click_bank("a good.sf2");
  Form1->TreeList->SetSelected(Form1->TreeList->TopItem(2));
  app().processEvents();
  const QRect work = Form1->screen()->availableGeometry();
  Form1->resize(work.width() * 3 / 4, work.height() * 3 / 4);
  Form1->move(work.x() + 20, work.y() + 20);
  app().processEvents();
  Form1->Menu_SampleParametersClick(nullptr);
  app().processEvents();
  ASSERT_TRUE(Form20->isVisible());
  const QRect editor = Form20->frameGeometry(), main = Form1->frameGeometry();
  EXPECT_TRUE(work.contains(editor)) << editor.x() << "," << editor.y() << " " << editor.width() << "x"
                                     << editor.height();
  EXPECT_LE(std::abs(editor.center().x() - main.center().x()), 2);
  EXPECT_LE(std::abs(editor.center().y() - main.center().y()), 2);
  Form20->Button2Click();
}

// The external editor's "Assign..." dialog names what it chooses, offers
// programs by one filter and starts where programs are, or at the editor
// chosen before.
TEST_F(NewUserWindow, AssigningTheAudioEditorAsksForAProgram) {
  TForm_Preferences& d = *Form_Preferences;
  struct Seen {
    std::string title, folder;
    QStringList filters;
  } seen;
  auto look = [&seen] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    seen.title = dialog->windowTitle().toStdString();
    seen.folder = dialog->directory().absolutePath().toStdString();
    seen.filters = dialog->nameFilters();
    dialog->reject();
  };
  for (const char* lang : {"Menu_English", "Menu_Polski"}) {
    SCOPED_TRACE(lang);
    language(lang);
    set_text(d.Settings.AudioEditorPath, "");
    QTimer::singleShot(0, look);
    d.SpeedButton2Click();
    EXPECT_EQ(seen.title, std::string(lang) == "Menu_Polski" ? "Zewnętrzny edytor audio" : "External audio editor");
    EXPECT_EQ(seen.filters, QStringList{"Program (*)"});
    EXPECT_EQ(seen.folder, "/usr/bin");
  }
  language("Menu_English");
  const std::string editor = home_.path() + "/tools/editor";
  fs::create_directories(home_.path() + "/tools");
  ASSERT_TRUE(vrlp::test::write_file(editor, {}));
  set_text(d.Settings.AudioEditorPath, editor);
  QTimer::singleShot(0, look);
  d.SpeedButton2Click();
  EXPECT_EQ(seen.folder, home_.path() + "/tools");
}

// At 800 pixels in Polish the preset header shows its count and word whole,
// and a message in the status bar is whole while the bar still names the
// bank (the "Location:" label gives way to it). With VRLP_SHOT_DIR set the
// window is saved there as a picture.
TEST_F(NewUserWindow, NarrowPolishWindowShowsItsHeaderAndMessageWhole) {
  AutoDialog dialog;
  Form1->SaveDialogOverride = &dialog;
  fs::create_directories(home_.path() + "/out");
  dialog.answer = home_.path() + "/out/gm.sf2";
  language("Menu_Polski");
  Form1->resize(800, 450);
  app().processEvents();
  Form1->SoundClick(Form1->Menu("Menu_SF2"));
  open_folder(banks_);
  click_bank("a good.sf2");
  // The header: its text within the room right of the colour mark and left of the keyboard button.
  vcl::TStaticText* header = Form1->StaticText3;
  const std::string caption = header->Caption();
  ASSERT_EQ(caption, std::to_string(Form1->Bank().preset_count) + " Presetów/Warstw");
  const int text = header->fontMetrics().horizontalAdvance(header->text());
  const int mark = Form1->Panel12->x() + Form1->Panel12->width() + 2 - header->x();
  EXPECT_LE(mark + text, header->width()) << "header " << header->width() << ", text " << text;
  EXPECT_LE(header->x() + header->width(), Form1->Panel6->x());
  // The sample panel keeps its width.
  EXPECT_GE(Form1->Panel1->width(), 400 - 16);

  // Two presets picked, then CONVERT: the bar says what CONVERT wrote.
  Form1->Menu("Menu_Dest_SF2_Bank")->Click();
  click_preset(1);
  click_preset(3, Qt::ControlModifier);
  Form1->SpeedButton4->click();
  app().processEvents();
  Form4->Hide();
  vcl::TStatusBar* bar = Form1->StatusBar1;
  const std::string message = bar->PanelText(3);
  ASSERT_EQ(message.rfind("KONWERTUJ zapisuje", 0), 0u) << message;
  const int room = bar->width() - bar->Panels[0].Width - bar->Panels[1].Width - bar->Panels[2].Width;
  EXPECT_GE(room - 6, bar->TextWidth(message)) << "room " << room;
  const std::string path = bar->PanelText(1);
  EXPECT_EQ(path.substr(path.size() - 10), "a good.sf2") << path;
  EXPECT_LE(bar->TextWidth(path), bar->Panels[1].Width - 6) << path;
  if (const char* shots = std::getenv("VRLP_SHOT_DIR"))
    Form1->grab().save(QString::fromStdString(std::string(shots) + "/main_window_800_pl.png"));
  language("Menu_English");
}

}  // namespace
