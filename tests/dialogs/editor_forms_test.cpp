// The editor windows offscreen over a host of the test's own: switching
// the quick editor's program applies the edits to the preset left, the drum
// box and the hold button; Cancel of the sample parameter editor puts back
// an interleaved sample's partner; the dimension viewer's rows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QFontMetrics>
#include <cmath>
#include <cstdlib>

#include "app/form_state.h"
#include "app/lists/lists.h"
#include "app/lists/preset_nodes.h"
#include "app/main_window/state.h"
#include "dialogs/dimension_form.h"
#include "dialogs/qedit_form.h"
#include "dialogs/sample_params_form.h"
#include "model/effective.h"
#include "model/loops.h"
#include "tests/support/fakes.h"
#include "tests/support/window_app.h"

namespace {

using vrlp::test::app;

// The editors' host, with a bank of its own (the snapshot works on it).
struct Host : vrlp::dialogs::EditorHost, vrlp::test::HostFixture {
  SF2 bank_;
  SAMPLEBUFFERS view;  // the current sample's audio
  TForm1State st;
  vrlp::lists::ListTree tree;
  vrlp::lists::PresetNodes nodes{tree};
  int repaints = 0, numbers_changed = 0;
  uint32_t generation = 0;  // another bank loaded: grows
  std::vector<std::pair<uint32_t, bool>> drum_shown;  // node, drum
  SF2& bank() override { return bank_; }
  uint32_t bank_generation() const override { return generation; }
  const SAMPLEBUFFERS& view_buffers() const override { return view; }
  FormOptions& options() override { return st; }
  BankCursor& cursor() override { return st; }
  SampleEdits& edits() override { return st; }
  ModelSnapshot& model_snapshot() override { return st.FModelSnapshot; }
  BankList& bank_list() override { return st; }
  std::string text(int slot) const override {
    switch (slot) {
      case 397: return "Patch Editor: \"%s\"";
      case 398: return "Keys: %03i - %03i";
      case 403: return "%i selected";
      default: return "";
    }
  }
  const vrlp::dialogs::PresetNodes& preset_tree() override { return nodes; }
  void show_drum_preset(uint32_t node, bool drum) override { drum_shown.push_back({node, drum}); }
  void prepare_quick_edit(int32_t preset) override {
    bank_.presets[size_t(preset)].merge_layers = 1;
    for (int l : reflist::layers(bank_.presets[size_t(preset)].layer_list))
      for (int z : reflist::zones(bank_.layers[size_t(l)].zone_list))
        compute_zone_values(bank_, uint16_t(l), uint32_t(z), uint32_t(preset));
  }
  void mark_preset_for_export(uint16_t preset) override {
    for (int l : reflist::layers(bank_.presets[preset].layer_list))
      for (int z : reflist::zones(bank_.layers[size_t(l)].zone_list)) bank_.zones[size_t(z)].written = 1;
  }
  void preset_numbers_changed(int32_t) override { ++numbers_changed; }
  void repaint_wave() override { ++repaints; }

  // Presets 1 and 2, each over its own layer with one zone on sample 0.
  Host() {
    app();
    bank_.allocate(1, 3, 2, 2);
    bank_.sample_count = 1;
    bank_.preset_count = 2;
    bank_.layer_count = 2;
    bank_.zone_count = 2;
    bank_.samples[0].rate = 44100;
    bank_.samples[0].loop_start = 44100;
    bank_.samples[0].loop_mode = 1;
    for (int p = 1; p <= 2; ++p) {
      set_text(bank_.presets[size_t(p)].name, p == 1 ? "One" : "Two");
      bank_.presets[size_t(p)].layer_list = reflist::layer_token(uint32_t(p - 1));
      bank_.layers[size_t(p - 1)].zone_list = reflist::zone_token(uint32_t(p - 1));
      tree.add(vrlp::lists::ListTree::NONE, p == 1 ? "One" : "Two", 11, 11, p, false);
    }
    st.FCurPreset = 1;
  }
};

TEST(EditorForms, QuickEditorSwitchesProgramsAndHolds) {
  Host host;
  TForm_Qedit q;
  q.Host = &host;
  q.BeginPreset(1);
  q.BuildRegions(1);
  q.FillProgramList();
  q.Show();
  app().processEvents();
  ASSERT_EQ(q.ListBox1->Count(), 1);
  EXPECT_EQ(q.ComboBox1->Count(), 2);
  EXPECT_EQ(host.st.FModelSnapshot.taken, 1);

  // An edit on preset 1, then a switch to preset 2: preset 1 keeps it.
  q.StringGrid1GetEditText(q.StringGrid1, 3);
  q.StringGrid1SetEditText(q.StringGrid1, 3, "-25");
  q.CommitEdit();
  EXPECT_EQ(q.StringGrid1->Cell(0, 3), "-25.00");
  EXPECT_EQ(q.FChanged, 1);
  q.ComboBox1->SetItemIndex(1);
  EXPECT_EQ(q.FPreset, 2);
  EXPECT_EQ(q.Caption(), "Patch Editor: \"TWO\"");
  EXPECT_EQ(q.FChanged, 0);
  EXPECT_EQ(host.bank().zones[0].gen_set[GEN_PAN], 1);
  EXPECT_FLOAT_EQ(host.bank().zones[0].gens[GEN_PAN], -250.0f);
  EXPECT_EQ(host.st.FModelSnapshot.taken, 1);  // a snapshot for the new preset

  // The hold button on preset 2's looped zone: one second to the loop start.
  q.SpeedButton_MatchClick();
  EXPECT_EQ(q.FChanged, 1);
  EXPECT_EQ(q.StringGrid3->Cell(0, 1), "1.000");

  // The drum box: the flag, the bank list off and the tree's node shown as a drum kit.
  q.CheckBox1->click();
  EXPECT_EQ(host.bank().presets[2].drum, 1);
  EXPECT_FALSE(q.ComboBox3->isEnabled());
  const vrlp::lists::Node node = host.tree.children(vrlp::lists::ListTree::NONE)[1];
  EXPECT_EQ(host.drum_shown, (std::vector<std::pair<uint32_t, bool>>{{node, true}}));
  EXPECT_EQ(host.numbers_changed, 1);

  q.EndPreset();
  EXPECT_EQ(host.bank().zones[1].gen_set[GEN_VOL_ENV_HOLD], 1);
  EXPECT_NEAR(host.bank().zones[1].gens[GEN_VOL_ENV_HOLD], 0.0, 1e-3);  // one second is 0 timecents
  q.Hide();
}

TEST(EditorForms, QuickEditorKeysMoveAndClose) {
  Host host;
  TForm_Qedit q;
  q.Host = &host;
  q.BeginPreset(1);
  q.BuildRegions(1);
  q.FillProgramList();
  q.Show();
  app().processEvents();
  // Down from the last row of the first grid leads to the third grid's first row.
  q.StringGrid1->setCurrentCell(5, 0);
  QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
  QApplication::sendEvent(q.StringGrid1, &down);
  EXPECT_EQ(q.StringGrid3->currentRow(), 0);
  EXPECT_EQ(q.FSelGrid, q.StringGrid3);
  EXPECT_EQ(q.StringGrid3->focusPolicy(), Qt::StrongFocus);
  EXPECT_EQ(q.StringGrid1->focusPolicy(), Qt::ClickFocus);
  // "E" in a list closes the window.
  char key = 'E';
  q.ListBox1KeyPress(key);
  EXPECT_EQ(key, 0);
  EXPECT_FALSE(q.isVisible());
  q.EndPreset();
}

TEST(EditorForms, QuickEditorShowsWholeRegionItemsAndHighlightsOneGrid) {
  Host host;
  fill_note_names(host.st.FNoteNames, 0);
  // Forty zones of two keys each from key 1: long names ("C#-2 .. D-2") in a list that scrolls.
  SF2& bank = host.bank_;
  bank.allocate(1, 2, 1, 40);
  bank.sample_count = 1;
  bank.preset_count = 1;
  bank.layer_count = 1;
  bank.zone_count = 40;
  bank.presets[1].layer_list = reflist::layer_token(0);
  bank.layers[0].zone_list.clear();
  for (uint32_t z = 0; z < 40; ++z) {
    ZONEDATA& zone = bank.zones[z];
    zone.sample = 0;
    zone.gens[GEN_KEY_RANGE] = float((1 + 2 * z) + 256 * (2 + 2 * z));
    zone.gen_set[GEN_KEY_RANGE] = 1;
    reflist::append_zone(bank.layers[0].zone_list, z);
  }
  TForm_Qedit q;
  q.Host = &host;
  q.BeginPreset(1);
  q.BuildRegions(1);
  q.FillProgramList();
  q.Show();
  app().processEvents();
  ASSERT_EQ(q.ListBox1->Count(), 40);
  const QFontMetrics fm = q.ListBox1->fontMetrics();
  for (int i = 0; i < q.ListBox1->Count(); ++i) {
    const QString text = q.ListBox1->item(i)->text();
    EXPECT_LE(fm.horizontalAdvance(text) + 6, q.ListBox1->viewport()->width()) << vcl::us(text);
  }

  // A cell chosen in the first grid, then Down into the third: only the third shows a chosen cell.
  q.StringGrid1->setFocus();
  q.StringGrid1->setCurrentCell(5, 0);
  ASSERT_TRUE(q.StringGrid1->selectionModel()->hasSelection());
  QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
  QApplication::sendEvent(q.StringGrid1, &down);
  EXPECT_TRUE(q.StringGrid3->selectionModel()->hasSelection());
  for (int n : {1, 2, 4, 5, 6}) EXPECT_FALSE(q.Grid(n)->selectionModel()->hasSelection()) << "StringGrid" << n;
  q.Hide();
  q.EndPreset();
}

TEST(EditorForms, SampleParametersCancelPutsBackAnInterleavedPartner) {
  Host host;
  SF2& bank = host.bank();
  bank.allocate(2, 1, 0, 0);
  bank.sample_count = 2;
  bank.samples[0].stereo_role = SAMPLE_LEFT, bank.samples[0].partner = 2, bank.samples[0].interleaved = 1;
  bank.samples[1].stereo_role = SAMPLE_RIGHT, bank.samples[1].partner = 1, bank.samples[1].interleaved = 1;
  for (SAMPLEDATA& s : bank.samples) s.loop_start = 10, s.loop_end = 90, s.loop_mode = 1, s.end_marker = 100;
  host.view.bits = 16;
  host.view.left_bytes = host.view.right_bytes = 200;
  host.st.FCurSample = 0;

  TForm20 w;
  w.Host = &host;
  vrlp::dialogs::SampleParameters v;
  v.first = 0;
  v.edits[0] = "0", v.edits[1] = "100", v.edits[2] = "10", v.edits[3] = "90", v.edits[4] = "60", v.edits[5] = "0";
  v.checks[0] = true;
  v.saved[0] = {0, 100, 10, 90, 1, 0, 0};
  w.Fill(v);
  EXPECT_EQ(w.FSecondSample, 1);
  w.Show();
  w.Edit3->SetText("20");
  EXPECT_EQ(bank.samples[1].loop_start, 20);  // the partner follows the first group
  EXPECT_GT(host.repaints, 0);
  bool handled = false;
  w.FormShortCut(Qt::Key_Escape, handled);
  EXPECT_TRUE(handled);
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(bank.samples[0].loop_start, 10);
  EXPECT_EQ(bank.samples[1].loop_start, 10);
  EXPECT_EQ(host.st.FLoopEdits, "");
  EXPECT_EQ(host.st.FLoopBackup, "");
}

TEST(EditorForms, SampleParametersCancelPutsBackTheTuneGivenToAllSamples) {
  Host host;
  SF2& bank = host.bank();
  bank.allocate(3, 1, 0, 0);
  bank.sample_count = 3;
  for (SAMPLEDATA& s : bank.samples) s.fine_tune = 5, s.end_marker = 100;
  host.view.bits = 16;
  host.view.left_bytes = 200;
  host.st.FCurSample = 0;

  TForm20 w;
  w.Host = &host;
  vrlp::dialogs::SampleParameters v;
  v.first = 0;
  v.edits[0] = "0", v.edits[1] = "100", v.edits[2] = "0", v.edits[3] = "0", v.edits[4] = "60", v.edits[5] = "5";
  v.saved[0] = {0, 100, 0, 0, 0, 5, 60};
  w.Fill(v);
  w.Show();
  w.CheckBox3->SetChecked(true);
  w.Edit6->SetText("-30");
  for (const SAMPLEDATA& s : bank.samples) EXPECT_FLOAT_EQ(s.fine_tune, -30.0f);
  // Ticked and cleared again, the tune already given stays given until Cancel.
  w.CheckBox3->SetChecked(false);
  w.Edit6->SetText("-31");
  w.Button2Click();
  EXPECT_FALSE(w.isVisible());
  for (const SAMPLEDATA& s : bank.samples) EXPECT_FLOAT_EQ(s.fine_tune, 5.0f);
}

// The window's fields for a mono sample, as the main window fills them.
vrlp::dialogs::SampleParameters mono_fields(const SF2& bank, int i) {
  const SAMPLEDATA& s = bank.samples[size_t(i)];
  vrlp::dialogs::SampleParameters v;
  v.first = i;
  const int32_t values[6] = {s.start_marker, s.end_marker, s.loop_start, s.loop_end, s.root_key,
                             int32_t(s.fine_tune)};
  for (int k = 0; k < 6; ++k) v.edits[k] = std::to_string(values[k]);
  v.checks[0] = s.loop_mode != 0;
  v.saved[0] = {s.start_marker, s.end_marker, s.loop_start, s.loop_end, s.loop_mode, s.fine_tune, s.root_key};
  return v;
}

// Another sample clicked while the window is open fills it again; Cancel
// still puts back every sample the window changed, and the tune it gave to
// all samples.
TEST(EditorForms, SampleParametersCancelPutsBackEverySampleAfterAnotherWasClicked) {
  Host host;
  SF2& bank = host.bank();
  bank.allocate(3, 1, 0, 0);
  bank.sample_count = 3;
  for (SAMPLEDATA& s : bank.samples)
    s.fine_tune = 5, s.end_marker = 100, s.loop_start = 10, s.loop_end = 90, s.loop_mode = 1, s.root_key = 60;
  host.view.bits = 16;
  host.view.left_bytes = 200;
  host.st.FCurSample = 0;

  TForm20 w;
  w.Host = &host;
  w.Fill(mono_fields(bank, 0));
  w.Show();
  w.CheckBox3->SetChecked(true);
  w.Edit6->SetText("-30");
  w.Edit3->SetText("20");
  for (const SAMPLEDATA& s : bank.samples) ASSERT_FLOAT_EQ(s.fine_tune, -30.0f);
  ASSERT_EQ(bank.samples[0].loop_start, 20);

  // The second sample clicked: the main window fills the window for it.
  host.st.FCurSample = 1;
  w.Fill(mono_fields(bank, 1));
  w.Edit4->SetText("80");
  ASSERT_EQ(bank.samples[1].loop_end, 80);
  w.Button2Click();
  EXPECT_FALSE(w.isVisible());
  for (const SAMPLEDATA& s : bank.samples) EXPECT_FLOAT_EQ(s.fine_tune, 5.0f);
  EXPECT_EQ(bank.samples[0].loop_start, 10);
  EXPECT_EQ(bank.samples[1].loop_end, 90);
  EXPECT_EQ(host.st.FLoopEdits, "");
  EXPECT_EQ(host.st.FLoopBackup, "");

  // Another bank loaded while the window is open: Cancel writes nothing of
  // the old bank's samples into it.
  host.st.FCurSample = 0;
  w.Fill(mono_fields(bank, 0));
  w.Show();
  w.Edit3->SetText("30");
  ++host.generation;
  for (SAMPLEDATA& s : bank.samples) s.loop_start = 40;
  host.st.FCurSample = 2;
  w.Fill(mono_fields(bank, 2));
  w.Button2Click();
  for (const SAMPLEDATA& s : bank.samples) EXPECT_EQ(s.loop_start, 40);

  // Back to a sample already changed: sample 0 edited, 1 clicked, 0 clicked
  // again (the window now shows the edited loop), Cancel: sample 0 gets the
  // loop it had when the window opened.
  const std::string edits_before = host.st.FLoopEdits, backup_before = host.st.FLoopBackup;
  host.st.FCurSample = 0;
  w.Fill(mono_fields(bank, 0));
  w.Show();
  w.Edit3->SetText("25");
  host.st.FCurSample = 1;
  w.Fill(mono_fields(bank, 1));
  host.st.FCurSample = 0;
  w.Fill(mono_fields(bank, 0));
  EXPECT_EQ(w.Edit3->Text(), "25");
  w.Button2Click();
  EXPECT_EQ(bank.samples[0].loop_start, 40);
  EXPECT_EQ(bank.samples[1].loop_start, 40);
  EXPECT_EQ(host.st.FLoopEdits, edits_before);
  EXPECT_EQ(host.st.FLoopBackup, backup_before);
}

// "Apply tune to all samples." ticked in one opening is clear at the next,
// here over another bank, so a tune typed there stays with its sample. A
// root typed alone changes the root alone: the end marker left at 0 (the
// whole sample), the tune of 12.5 cents and the loop mode 3 stay as loaded.
// With VRLP_SHOT_DIR set the window over the second bank is saved there.
TEST(EditorForms, SampleParametersWriteOnlyWhatTheUserChanged) {
  Host host;
  SF2& bank = host.bank();
  bank.allocate(3, 1, 0, 0);
  bank.sample_count = 3;
  for (SAMPLEDATA& s : bank.samples) s.fine_tune = 5, s.end_marker = 100, s.root_key = 60;
  host.view.bits = 16;
  host.view.left_bytes = 200;
  host.st.FCurSample = 0;
  TForm20 w;
  w.Host = &host;
  w.Fill(mono_fields(bank, 0));
  w.Show();
  w.CheckBox3->SetChecked(true);
  w.Button1Click();
  ASSERT_FALSE(w.isVisible());

  // Another bank, with an end marker of 0 and a tune with a fraction.
  ++host.generation;
  for (SAMPLEDATA& s : bank.samples) s.reset();
  for (SAMPLEDATA& s : bank.samples) s.fine_tune = 5, s.root_key = 60;
  SAMPLEDATA& s0 = bank.samples[0];
  s0.fine_tune = 12.5f, s0.loop_start = 10, s0.loop_end = 90, s0.loop_mode = 3;
  set_text(s0.name, "Cello C3");
  vrlp::dialogs::SampleParameters v = mono_fields(bank, 0);
  v.caption = "Sample parameters : [Cello C3]";
  v.group1 = " MONO Sample ";
  v.edits[5] = "12.5";
  for (int i = 0; i < 6; ++i) v.edits_enabled[i] = true;
  v.checks_enabled[0] = v.checks_enabled[2] = true;
  w.Fill(v);
  w.Show();
  app().processEvents();
  if (const char* shots = std::getenv("VRLP_SHOT_DIR"))
    w.grab().save(QString::fromStdString(std::string(shots) + "/sample_parameters_second_bank.png"));
  EXPECT_FALSE(w.CheckBox3->Checked());

  w.Edit5->SetText("62");
  EXPECT_EQ(s0.root_key, 62);
  EXPECT_EQ(s0.end_marker, 0) << "the end marker left as it was";
  EXPECT_FLOAT_EQ(s0.fine_tune, 12.5f);
  EXPECT_EQ(s0.loop_mode, 3);
  w.Edit6->SetText("-30");
  EXPECT_FLOAT_EQ(s0.fine_tune, -30.0f);
  for (int i : {1, 2}) EXPECT_FLOAT_EQ(bank.samples[size_t(i)].fine_tune, 5.0f) << i;
  w.Button1Click();
  EXPECT_EQ(s0.end_marker, 0);
  EXPECT_EQ(s0.loop_start, 10);
  EXPECT_EQ(s0.loop_end, 90);
  EXPECT_EQ(s0.loop_mode, 3);
  EXPECT_EQ(host.st.FLoopEdits, "") << "no loop changed";
}

// The viewer shown for the first preset of the host's tree, as one item.
void show_first_preset(Host& host, TForm_DimensionEditor& d) {
  host.st.FPresetSelection = vrlp::lists::token8(host.tree.children(vrlp::lists::ListTree::NONE)[0]);
  d.Host = &host;
  d.CollectItems();
  ASSERT_EQ(d.FItemCount, 1);
  d.BuildControls();
  d.Show();
  app().processEvents();
}

TEST(EditorForms, DimensionViewerRows) {
  Host host;
  ZONEDATA& z = host.bank().zones[0];
  z.gens[GEN_KEY_RANGE] = float(36 + 256 * 60);
  z.gen_set[GEN_KEY_RANGE] = 1;
  const uint8_t entries[3][10] = {{130, 0, 127}, {DIM_RELEASE_TRIGGER, 64, 127, 1}, {160, 3, 4}};
  for (int i = 0; i < 3; ++i) std::copy(entries[i], entries[i] + 10, z.dims[i]);
  z.dim_count = 3;
  TForm_DimensionEditor d;
  ASSERT_NO_FATAL_FAILURE(show_first_preset(host, d));
  EXPECT_EQ(d.Caption(), "Dimension Viewer (1 zone)");
  // The rows fit the window's width: it scrolls up and down only.
  auto* scroll = d.findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  EXPECT_TRUE(scroll->verticalScrollBar()->isVisible());
  EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
  for (const auto& row : d.FRows)
    EXPECT_LE(row.panel->mapTo(scroll->viewport(), QPoint(row.panel->width(), 0)).x(), scroll->viewport()->width());
  EXPECT_EQ(d.FRows[0].fields[0]->Text(), "36");
  EXPECT_EQ(d.FRows[0].fields[2]->Text(), "60");
  EXPECT_EQ(d.FRows[1].dimension->currentText().toStdString(), "Trigger Release");
  EXPECT_EQ(d.FRows[1].fields[0]->Text(), "64");
  EXPECT_EQ(d.FRows[2].dimension->currentText().toStdString(), "Poly Aftertouch");
  EXPECT_FALSE(d.FRows[3].check->Checked());

  // A typed low of 10 for the release trigger, a key fade edited: both written, the id-130 entry gone.
  d.FRows[1].fields[0]->SetText("10");
  d.FRows[0].fields[1]->SetText("40");
  EXPECT_EQ(d.FKeyFadesEdited, 1);
  EXPECT_EQ(d.FVelFadesEdited, 0);
  d.Button1Click();
  EXPECT_EQ(z.dim_count, 2);
  EXPECT_EQ(z.dims[0][0], DIM_RELEASE_TRIGGER);
  EXPECT_EQ(z.dims[0][1], 0);
  EXPECT_EQ(z.dims[0][2], 63);
  EXPECT_EQ(z.dims[1][0], 160);
  EXPECT_EQ(z.fades[1], 40);
  EXPECT_EQ(z.fades[4], 0);
  // Shown again after Apply, from the zone.
  EXPECT_EQ(d.FRows[1].fields[0]->Text(), "0");
  EXPECT_FALSE(d.Button1->isEnabled());
  d.Hide();
  d.FreeControls();
}

// Preset "One" of one layer with three key regions (0..59, 60..71, 72..127)
// playing one sample; preset "Two" is empty.
void three_key_regions(SF2& bank, const char* sample) {
  bank.allocate(1, 3, 2, 3);
  bank.sample_count = 1;
  bank.preset_count = 2;
  bank.layer_count = 2;
  bank.zone_count = 3;
  set_text(bank.samples[0].name, sample);
  for (int p = 1; p <= 2; ++p) set_text(bank.presets[size_t(p)].name, p == 1 ? "One" : "Two");
  bank.presets[1].layer_list = reflist::layer_token(0);
  bank.layers[0].zone_list = reflist::zone_token(0) + reflist::zone_token(1) + reflist::zone_token(2);
  const int keys[3][2] = {{0, 59}, {60, 71}, {72, 127}};
  for (int i = 0; i < 3; ++i) {
    ZONEDATA& z = bank.zones[size_t(i)];
    z.gens[GEN_KEY_RANGE] = float(keys[i][0] + 256 * keys[i][1]);
    z.gen_set[GEN_KEY_RANGE] = 1;
  }
}

// A preset of three key regions whose crossfades and controller entries
// differ: the crossfade row shows what they share and blanks elsewhere, and
// Apply writes the one field typed, leaving each zone its own values and
// entries. With VRLP_SHOT_DIR set the viewer is saved there as a picture.
TEST(EditorForms, DimensionViewerShowsAPresetsOwnValuesAndAppliesOnlyWhatChanged) {
  Host host;
  SF2& bank = host.bank();
  three_key_regions(bank, "Piano C3");
  const uint8_t fades[3][8] = {{0, 0, 0, 0, 0, 0, 0, 0}, {60, 66, 71, 71, 0, 0, 0, 0}, {72, 72, 83, 83, 0, 0, 0, 0}};
  const uint8_t entries[3][10] = {{1, 0, 31, 0, 0, 1, 1, 1, 1}, {1, 32, 95, 0, 0, 2, 2, 2, 2}, {1, 96, 127, 0, 0, 3, 3, 3, 3}};
  for (int i = 0; i < 3; ++i) {
    ZONEDATA& z = bank.zones[size_t(i)];
    std::copy(fades[i], fades[i] + 8, z.fades);
    std::copy(entries[i], entries[i] + 10, z.dims[0]);
    z.dim_count = 1;
  }
  TForm_DimensionEditor d;
  ASSERT_NO_FATAL_FAILURE(show_first_preset(host, d));
  if (const char* shots = std::getenv("VRLP_SHOT_DIR"))
    d.grab().save(QString::fromStdString(std::string(shots) + "/dimension_viewer_three_regions.png"));
  EXPECT_EQ(d.Caption(), "Dimension Viewer (3 zones)");
  // The key fades differ from zone to zone; the velocities are 0..127 in all three.
  const char* shown[8] = {"", "", "", "", "0", "0", "127", "127"};
  for (int k = 0; k < 8; ++k) EXPECT_EQ(d.FRows[0].fields[size_t(k)]->Text(), shown[k]) << "field " << k;
  EXPECT_EQ(d.FRows[0].panel->Color(), vcl::RGBColor(224, 224, 255));  // some zone fades
  EXPECT_EQ(d.FRows[1].dimension->currentText().toStdString(), "1 - Mod Wheel");

  // The velocity fade-out start typed and applied.
  d.FRows[0].fields[6]->SetText("100");
  EXPECT_TRUE(d.Button1->isEnabled());
  d.Button1Click();
  const uint8_t after[3][8] = {{0, 0, 59, 59, 0, 0, 100, 127}, {60, 66, 71, 71, 0, 0, 100, 127},
                               {72, 72, 83, 83, 0, 0, 100, 127}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const ZONEDATA& z = bank.zones[size_t(i)];
    EXPECT_EQ(std::vector<uint8_t>(z.fades + 4, z.fades + 8), std::vector<uint8_t>(after[i] + 4, after[i] + 8));
    EXPECT_EQ(std::vector<uint8_t>(z.fades, z.fades + 4), std::vector<uint8_t>(fades[i], fades[i] + 4));
    ASSERT_EQ(z.dim_count, 1);
    EXPECT_EQ(std::vector<uint8_t>(z.dims[0], z.dims[0] + 10), std::vector<uint8_t>(entries[i], entries[i] + 10));
  }
  // Shown again from the zones: the velocity fade-out they now share.
  EXPECT_EQ(d.FRows[0].fields[6]->Text(), "100");
  EXPECT_EQ(d.FRows[0].fields[0]->Text(), "");
  d.Hide();
  d.FreeControls();
}


// Three key regions, the middle one fading in over velocity 20..60 with no
// fade-out of its own (0..0 in its bytes). The viewer shows the unset
// fade-out as the others, 127..127, and a fade-out start typed as 100 gives
// all three a fade-out of 100..127, the middle one keeping its fade-in. With
// VRLP_SHOT_DIR set the viewer is saved there as a picture.
TEST(EditorForms, DimensionViewerTakesAnUnsetFadeOutAsTheRangeEdge) {
  Host host;
  SF2& bank = host.bank();
  three_key_regions(bank, "Strings");
  const uint8_t fade_in[8] = {0, 0, 0, 0, 20, 60, 0, 0};
  std::copy(fade_in, fade_in + 8, bank.zones[1].fades);
  TForm_DimensionEditor d;
  ASSERT_NO_FATAL_FAILURE(show_first_preset(host, d));
  if (const char* shots = std::getenv("VRLP_SHOT_DIR"))
    d.grab().save(QString::fromStdString(std::string(shots) + "/dimension_viewer_unset_fade_out.png"));
  // Velocity fade-in differs (0..0 twice, 20..60 once); no zone fades out.
  EXPECT_EQ(d.FRows[0].fields[4]->Text(), "");
  EXPECT_EQ(d.FRows[0].fields[5]->Text(), "");
  EXPECT_EQ(d.FRows[0].fields[6]->Text(), "127");
  EXPECT_EQ(d.FRows[0].fields[7]->Text(), "127");

  d.FRows[0].fields[6]->SetText("100");
  d.Button1Click();
  const uint8_t after[3][4] = {{0, 0, 100, 127}, {20, 60, 100, 127}, {0, 0, 100, 127}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const ZONEDATA& z = bank.zones[size_t(i)];
    EXPECT_EQ(std::vector<uint8_t>(z.fades + 4, z.fades + 8), std::vector<uint8_t>(after[i], after[i] + 4));
    EXPECT_EQ(std::vector<uint8_t>(z.fades, z.fades + 4), std::vector<uint8_t>(4, 0)) << "key fades untouched";
  }
  EXPECT_EQ(d.FRows[0].fields[6]->Text(), "100");
  d.Hide();
  d.FreeControls();
}

}  // namespace
