// The Solton MS sound editor's two windows, offscreen: step 1 lists and
// checks the regions of a bank and paints the key range, step 2 shows and
// takes a region's values and saves a sound; the editor command runs both
// on a SoundFont bank opened from a file and writes a sound the reader reads.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <filesystem>

#include "app/form_shells.h"
#include "app/main_window/main_window.h"
#include "app/settings_store.h"
#include "formats/open_bank.h"
#include "formats/solton/solton.h"
#include "model/io/byte_source.h"
#include "tests/formats/renoise_support.h"
#include "tests/support/sf2_fixture.h"
#include "tests/support/window_app.h"

namespace {

using vrlp::test::app;

using vrlp::test::rn::BankBuilder;

// A three-zone bank and ramps as its samples' audio.
struct EditorBank : vrlp::test::HostFixture {
  TForm1Data main;
  SF2 model;  // the bank the editor works on
  vrlp::test::rn::RampSamples audio{model};
  EditorBank() {
    app();
    BankBuilder b(model, 3);
    b.zone(0, 0, 0, 40);
    b.zone(0, 1, 41, 80);
    b.zone(0, 2, 81, 127, 0, 63);  // outside the highest velocity
    for (int i = 0; i < 3; ++i) set_text(model.samples[size_t(i)].output_name, "Ramp" + std::to_string(i));
    main.FCurPreset = 1;
    main.settings.MiddleC = 60;  // as the settings give it
  }
};

vcl::TColor pixel(vcl::TPaintBox* box, int x, int y) { return box->Canvas().Pixel(x, y); }

TEST(SoltonWindows, StepOneListsChecksAndPaints) {
  EditorBank bank;
  TFormSolton7 form;
  form.FMain = &bank.main;
  form.FBank = &bank.model;
  form.Show();
  app().processEvents();
  EXPECT_EQ(form.Caption(), "Selecting regions to Editing  (Pad)");
  ASSERT_EQ(form.ListView1->Count(), 2);
  EXPECT_EQ(form.ListView1->Caption(0), "Ramp0");
  EXPECT_EQ(form.ListView1->SubItem(0, 0), "1 Kb");  // 100 frames: a page and its silent page
  EXPECT_TRUE(form.ListView1->Checked(1));
  EXPECT_EQ(form.StaticText1->Caption(), "Regions (2)");
  EXPECT_EQ(form.StaticText2->Caption(), "2 Kb");
  EXPECT_TRUE(form.BitBtn1->isEnabled());
  // The key range covers the keys the zones play: a filled rectangle over the keyboard.
  EXPECT_EQ(form.Label3->Caption(), "Range:   0 - 127");
  EXPECT_EQ(pixel(form.PaintBox1, 100, 45), vcl::RGBColor(255, 200, 192));

  // Unchecking a region takes it out of the totals.
  form.ListView1->SetChecked(0, false);
  EXPECT_EQ(form.FRegionCount, 1);
  EXPECT_EQ(form.StaticText1->Caption(), "Regions (1)");
  EXPECT_EQ(form.StaticText2->Caption(), "1 Kb");
  form.ListView1->SetChecked(0, true);

  // The velocity point moves with the scroll bar: now the third zone plays too.
  int position = 30;
  form.ScrollBar1Scroll(vcl::TScrollCode::scTrack, position);
  EXPECT_EQ(form.Label1->Caption(), "30");
  EXPECT_EQ(form.ListView1->Count(), 3);

  // Dragging the range's left edge narrows it.
  form.PaintBox1MouseDown(vrlp::formats::snd::KeyLeft(form.FKeyLow) + 1, 40);
  form.PaintBox1MouseMove(vrlp::formats::snd::KeyLeft(60) + 4, 40);
  form.PaintBox1MouseUp();
  EXPECT_EQ(form.FKeyLow, 60);
  EXPECT_EQ(form.Label4->Caption(), "C4 -");
  // The keys are named under the main window's middle C.
  bank.main.settings.MiddleC = 48;
  form.PaintBox1Paint();
  EXPECT_EQ(form.Label4->Caption(), "C3 -");
  EXPECT_EQ(form.Label5->Caption(), "G8");
  bank.main.settings.MiddleC = 60;
  EXPECT_EQ(form.ListView1->Count(), 2);

  form.BitBtn1Click();
  EXPECT_EQ(form.FAccepted, 1);
}

TEST(SoltonWindows, StepTwoShowsTakesValuesAndSaves) {
  EditorBank bank;
  TFormSolton7 step1;
  step1.FMain = &bank.main;
  step1.FBank = &bank.model;
  step1.Show();
  app().processEvents();
  step1.Hide();
  TFormSolton8 form;
  form.FMain = &bank.main;
  form.FBank = &bank.model;
  form.Samples = &bank.audio;
  form.FRegionList = step1.FRegionList;
  form.PrepareRegions(step1.FExcluded);
  form.LoadRegions({bank.model, bank.main}, form.FSoltonTexts[13]);
  form.LoadModelParameters({bank.model, bank.main});
  form.FSourceName = "Vorlamp";
  form.Show();
  app().processEvents();
  EXPECT_EQ(form.Caption(), "Solton MS Sound Editor  [ Pad.SND ]");
  EXPECT_EQ(form.StaticText1->Caption(), "Regions (2)");
  ASSERT_EQ(form.ListView1->Count(), 2);
  EXPECT_EQ(form.StringGrid1->Cell(0, 1), "Transpose");
  // Zones without an attenuation play at full volume.
  EXPECT_EQ(form.StringGrid1->Cell(1, 3), "127");
  // The model's zones have no release: type "x", whose release is not shown.
  EXPECT_EQ(form.StringGrid2->Cell(1, 1), "100 %");
  EXPECT_EQ(form.StringGrid2->Cell(1, 6), "---");
  EXPECT_TRUE(form.RadioButton3->Checked());
  // The first region over keys 0..40 in the key map, framed in white as the current one.
  EXPECT_EQ(form.PaintBox1->Canvas().Pixel(30, 60), vcl::RGBColor(40, 160, 167));

  // Typing into the value column goes to the current region.
  form.StringGrid1->setCurrentCell(3, 1);
  form.StringGrid1->item(3, 1)->setText("55");
  EXPECT_EQ(form.FRegions[0].volume, 55);
  form.StringGrid1->setCurrentCell(4, 1);
  form.StringGrid1->item(4, 1)->setText("55");
  EXPECT_EQ(form.FRegions[0].pan, 50);
  EXPECT_EQ(form.StringGrid1->Cell(1, 4), "R 50");
  form.RadioButton1->click();
  EXPECT_EQ(form.FRegions[0].type, 'r');
  EXPECT_EQ(form.StringGrid2->Cell(1, 1), "---");
  EXPECT_EQ(form.StringGrid2->Cell(1, 6), "0 sec.");
  // Selecting the second region in the list shows it.
  form.ListView1->SetItemIndex(1);
  EXPECT_EQ(form.FCurrent, 1);
  EXPECT_EQ(form.StringGrid1->Cell(1, 3), "127");

  vrlp::test::TempDir dir;
  form.SaveDialogOverride = [&](vcl::TSaveDialog& d) {
    EXPECT_EQ(d.Title, "Save to Solton SND format ...");
    EXPECT_EQ(d.FileName, "Pad.snd");
    d.FileName = dir.file("Pad sound");
    return true;
  };
  form.SpeedButton2Click();
  EXPECT_EQ(bank.main.FLastSavedDir, dir.path() + "/");
  const std::vector<uint8_t> file = vrlp::test::read_file(dir.file("Pad sound.snd"));
  vrlp::io::MemorySource src(file);
  SF2 written;
  ASSERT_TRUE(SOLTON().read(written, src, 0, nullptr));
  EXPECT_EQ(written.zone_count, 2u);
  EXPECT_EQ(get_text(written.layers[0].name), "Pad");
  form.Hide();
}

// The editor command on a SoundFont bank opened from its file: Enter in step
// 1, Save and Close in step 2.
TEST(SoltonWindows, EditorCommandWritesTheCurrentPreset) {
  app();
  vrlp::test::TempDir dir;
  vrlp::set_data_folder_override(dir.path());
  create_forms();
  TForm1& f = *Form1;
  f.Show();
  app().processEvents();
  vrlp::test::FakeMessageBox boxes;
  vrlp::IMessageBox* real = vrlp::host().message_box;
  vrlp::host().message_box = &boxes;

  vrlp::test::SfBank b;
  vrlp::test::SfSample s;
  s.name = "Sine";
  for (int i = 0; i < 2000; ++i) s.frames.push_back(int16_t(8000 * std::sin(i * 0.0625)));
  s.loop_start = 1000, s.loop_end = 1512, s.root = 57;
  b.samples = {s};
  // A second layer an octave up on the same keys, which the sound cannot hold.
  b.instruments = {{"Flute", {{{43, vrlp::test::range(0, 127)}, {54, 1}, {53, 0}}}, {}},
                   {"Octave", {{{51, 12}, {54, 1}, {53, 0}}}, {}}};
  b.presets = {{"Flute", 0, 0, {{{41, 0}}, {{41, 1}}}, {}}};
  const std::string path = dir.file("flute.sf2");
  ASSERT_TRUE(vrlp::test::write_file(path, b.build()));

  // Nothing chosen: the warning, and no window.
  f.FCurPreset = 0;
  f.Menu_SoltonEditorClick(nullptr);
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, "Please select some Preset or Layer.");

  std::string error;
  ASSERT_TRUE(vrlp::test::load(f.Document(), f, path, &error)) << error;
  f.FCurPreset = 1;
  f.FCurLayer = -1;
  std::string saved = dir.file("out.snd");
  int steps = 0;
  QTimer driver;
  QObject::connect(&driver, &QTimer::timeout, [&] {
    if (FormSolton7->isVisible()) {
      ++steps;
      FormSolton7->BitBtn1Click();
    } else if (FormSolton8->isVisible()) {
      ++steps;
      FormSolton8->SaveDialogOverride = [&](vcl::TSaveDialog& d) {
        d.FileName = saved;
        return true;
      };
      FormSolton8->SpeedButton2Click();
      FormSolton8->SpeedButton3Click();
    }
  });
  driver.start(5);
  f.Menu_SoltonEditorClick(nullptr);
  driver.stop();
  EXPECT_EQ(steps, 2);
  EXPECT_EQ(f.FTexts[436 + 13], "Solton MS Sound Editor");

  const std::vector<uint8_t> file = vrlp::test::read_file(saved);
  ASSERT_FALSE(file.empty());
  vrlp::io::MemorySource src(file);
  SF2 written;
  ASSERT_TRUE(SOLTON().read(written, src, 0, &error)) << error;
  ASSERT_EQ(written.zone_count, 1u);
  EXPECT_EQ(int(written.zones[0].gens[GEN_ROOT_KEY]), 57);
  EXPECT_EQ(written.samples[0].loop_end - written.samples[0].loop_start, 512);
  // The save names the layer left out, once the file is written.
  ASSERT_EQ(boxes.shown.size(), 2u);
  EXPECT_EQ(boxes.shown[1].text, "===> WARNING: Preset 'Flute', layer 2 'Octave', keys 0 - 127: 1 zone(s) left out: a "
                                 "Solton sound plays one sample on a key.");

  vrlp::host().message_box = real;
  f.FormClose();
  f.FormDestroy();
  destroy_forms();
  vrlp::set_data_folder_override({});
}

}  // namespace
