#include "dialogs/sample_params_form.h"

#include <QKeyEvent>
#include <algorithm>

#include "model/loops.h"

using namespace vcl;
namespace sp = vrlp::dialogs::sampleparams;

namespace {

TLabel* label(QWidget* parent, const char* caption, int x, int y, const std::string& name = {}) {
  auto* l = new TLabel(parent, name);
  l->SetCaption(caption);
  l->move(x, y);
  return l;
}

// The window colour for a field that takes input, the button face for one that does not.
void set_field_enabled(QWidget* w, bool on) {
  w->setEnabled(on);
  QPalette pal = w->palette();
  pal.setColor(QPalette::Base, to_qcolor(on ? clWhite : clBtnFace));
  w->setPalette(pal);
}

// The fields' labels, the boxes and the buttons in English and in Polish.
const char* const kFieldNames[2][6] = {
    {"Sample Start:", "Sample End:", "Loop Start:", "Loop End:", "Root:", "Tune:"},
    {"Sampel od:", "Sampel do:", "Pętla od:", "Pętla do:", "Nuta:", "Strojenie:"}};

}  // namespace

TForm20::TForm20(QWidget* owner) : TForm(owner, "Form20") { FormCreate(); }

void TForm20::FormCreate() {
  QWidget* c = Client();
  SetCaption("Edit sample parameters");
  SetClientSize(406, 424);
  SetStayOnTop(true);
  for (int g = 0; g < 2; ++g) {
    auto* box = new TGroupBox(c, g == 0 ? "GroupBox1" : "GroupBox2");
    box->SetBounds(8, 8 + g * 174, 390, 168);
    (g == 0 ? GroupBox1 : GroupBox2) = box;
    for (int i = 0; i < 6; ++i) {
      const int x = (i % 2) * 190, y = 24 + (i / 2) * 30;
      label(box, kFieldNames[0][i], 10 + x, y + 4, "FieldLabel" + std::to_string(i + 1));
      auto* e = new TEdit(box, "Edit" + std::to_string(g * 6 + i + 1));
      e->SetBounds(96 + x, y, 86, 22);
      edits_[g * 6 + i] = e;
    }
    auto* looped = new TCheckBox(box, g == 0 ? "CheckBox1" : "CheckBox2");
    looped->SetCaption("Looped");
    looped->SetBounds(10, 120, 80, 22);
    auto* all = new TCheckBox(box, g == 0 ? "CheckBox3" : "CheckBox4");
    all->SetCaption("Apply tune to all samples.");
    all->SetBounds(100, 120, 260, 22);
    (g == 0 ? CheckBox1 : CheckBox2) = looped;
    (g == 0 ? CheckBox3 : CheckBox4) = all;
  }
  GroupBox2->SetCaption(" RIGHT sample ");
  Edit1 = edits_[0], Edit2 = edits_[1], Edit3 = edits_[2], Edit4 = edits_[3], Edit5 = edits_[4], Edit6 = edits_[5];
  Edit7 = edits_[6], Edit8 = edits_[7], Edit9 = edits_[8], Edit10 = edits_[9], Edit11 = edits_[10], Edit12 = edits_[11];
  Memo13 = new TMemo(c, "Memo13");
  Memo13->SetBounds(8, 358, 390, 26);
  Memo13->setReadOnly(true);
  Memo13->setLineWrapMode(QPlainTextEdit::NoWrap);
  Button1 = new TButton(c, "Button1");
  Button1->SetCaption("OK");
  Button1->SetBounds(218, 392, 84, 26);
  Button2 = new TButton(c, "Button2");
  Button2->SetCaption("Cancel");
  Button2->SetBounds(312, 392, 84, 26);
  LabelRefused = new TLabel(c, "LabelRefused");
  LabelRefused->AutoSize = false;
  LabelRefused->setWordWrap(true);
  LabelRefused->SetBounds(8, 388, 204, 34);
  LabelRefused->Font.Color = clRed;
  LabelRefused->ApplyFont();

  for (TEdit* e : {Edit1, Edit5, Edit6, Edit11, Edit12}) e->OnChange = [this](QObject*) { Edit1Change(); };
  Edit2->OnChange = [this](QObject*) { Edit2Change(); };
  Edit3->OnChange = [this](QObject*) { Edit3Change(); };
  Edit4->OnChange = [this](QObject*) { Edit4Change(); };
  Edit7->OnChange = [this](QObject*) { Edit7Change(); };
  Edit8->OnChange = [this](QObject*) { Edit8Change(); };
  Edit9->OnChange = [this](QObject*) { Edit9Change(); };
  Edit10->OnChange = [this](QObject*) { Edit10Change(); };
  CheckBox1->OnClick = [this](QObject*) { CheckBox1Click(); };
  CheckBox2->OnClick = [this](QObject*) { CheckBox2Click(); };
  // The tune-for-all boxes take effect with the next change of a field.
  Button1->OnClick = [this](QObject*) { Button1Click(); };
  Button2->OnClick = [this](QObject*) { Button2Click(); };
  OnShortCut = [this](int key, int, bool& handled) { FormShortCut(key, handled); };
  FFirstSample = FSecondSample = -1;
}

bool TForm20::Pair(uint16_t& partner) const {
  const SF2& b = Host->bank();
  const uint16_t cur = uint16_t(Host->cursor().FCurSample);
  if (!sp::pair_test(b, cur)) return false;
  partner = uint16_t(b.samples[cur].partner_index());
  return true;
}

void TForm20::ApplyLanguage(bool polish) {
  const int l = polish ? 1 : 0;
  for (TGroupBox* box : {GroupBox1, GroupBox2})
    for (int i = 0; i < 6; ++i)
      if (auto* field = box->findChild<TLabel*>(qs("FieldLabel" + std::to_string(i + 1)))) field->SetCaption(kFieldNames[l][i]);
  for (TCheckBox* b : {CheckBox1, CheckBox2}) b->SetCaption(polish ? "Zapętlona" : "Looped");
  for (TCheckBox* b : {CheckBox3, CheckBox4})
    b->SetCaption(polish ? "Strojenie dla wszystkich próbek." : "Apply tune to all samples.");
  Button2->SetCaption(polish ? "Anuluj" : "Cancel");
}

void TForm20::Fill(const vrlp::dialogs::SampleParameters& v) {
  ApplyLanguage(Host && Host->options().FLanguage == 1);
  FUpdating = 1;
  FRefused = 0;
  LabelRefused->SetCaption("");
  SetCaption(v.caption);
  Memo13->setPlainText(qs(v.memo));
  Memo13->setEnabled(v.memo_enabled);
  GroupBox1->SetCaption(v.group1);
  GroupBox2->SetCaption(v.group2);
  for (int i = 0; i < 12; ++i) {
    edits_[i]->SetText(v.edits[i]);
    set_field_enabled(edits_[i], v.edits_enabled[i]);
  }
  CheckBox1->SetChecked(v.checks[0]);
  CheckBox2->SetChecked(v.checks[1]);
  for (int i = 0; i < 12; ++i) FFilledTexts[i] = v.edits[i];
  FFilledLooped[0] = v.checks[0];
  FFilledLooped[1] = v.checks[1];
  TCheckBox* boxes[4] = {CheckBox1, CheckBox2, CheckBox3, CheckBox4};
  for (int i = 0; i < 4; ++i) boxes[i]->setEnabled(v.checks_enabled[i]);
  GroupBox2->setEnabled(v.second >= 0);
  FFirstSample = v.first;
  FSecondSample = v.second;
  FFirstBackup = {v.saved[0].start_marker, v.saved[0].end_marker, v.saved[0].loop_start, v.saved[0].loop_end,
                  v.saved[0].loop_mode,    v.saved[0].fine_tune,  v.saved[0].root_key};
  FSecondBackup = {v.saved[1].start_marker, v.saved[1].end_marker, v.saved[1].loop_start, v.saved[1].loop_end,
                   v.saved[1].loop_mode,    v.saved[1].fine_tune,  v.saved[1].root_key};
  // The partner of an interleaved sample follows the first group; Cancel
  // puts it back as well.
  uint16_t partner = 0;
  if (FFirstSample >= 0 && FSecondSample < 0 && Pair(partner)) {
    FSecondSample = partner;
    FSecondBackup = sp::backup_of(Host->bank().samples[partner]);
  }
  // Opened anew, or over another bank: what Cancel puts back starts here.
  // Filled again while shown: the samples shown before stay kept as they were.
  // The tune goes to all samples only when asked in this opening, for this bank.
  if (!isVisible() || FKeptGeneration != Host->bank_generation()) {
    FKept.clear();
    FKeptGeneration = Host->bank_generation();
    FTunes = sp::tunes_of(Host->bank());
    FTunesForAll = 0;
    CheckBox3->SetChecked(false);
    CheckBox4->SetChecked(false);
  }
  if (FFirstSample >= 0) Keep(FFirstSample, FFirstBackup);
  if (FSecondSample >= 0) Keep(FSecondSample, FSecondBackup);
  FUpdating = 0;
}

void TForm20::Keep(int32_t sample, const sp::SampleBackup& values) {
  if (FKept.count(sample)) return;
  const SampleEdits& st = Host->edits();
  FKept[sample] = {values, sp::loop_records_of(st.FLoopEdits, st.FLoopBackup, uint16_t(sample))};
}

void TForm20::ApplyFields() {
  if (FUpdating) return;
  SF2& b = Host->bank();
  SampleEdits& st = Host->edits();
  const uint16_t cur = uint16_t(Host->cursor().FCurSample);
  if (cur >= b.sample_count) return;
  sp::Fields f;
  for (int i = 0; i < 12; ++i) f.edit[i] = edits_[i]->Text();
  f.looped[0] = CheckBox1->Checked();
  f.looped[1] = CheckBox2->Checked();
  f.tune_all[0] = CheckBox3->Checked();
  f.tune_all[1] = CheckBox4->Checked();
  f.filled.emplace();
  for (int i = 0; i < 12; ++i) f.filled->edit[i] = FFilledTexts[i];
  f.filled->looped[0] = FFilledLooped[0];
  f.filled->looped[1] = FFilledLooped[1];
  f.filled->values[0] = FFirstBackup;
  f.filled->values[1] = FSecondBackup;
  if (f.tune_all[0] || f.tune_all[1]) FTunesForAll = 1;
  sp::Context ctx;
  ctx.note_names = Host->options().FNoteNames;
  ctx.middle_c = Host->options().settings.MiddleC;
  const SAMPLEBUFFERS& view = Host->view_buffers();
  ctx.left_frames = sp::frames_of(view.left_bytes, view.bits);
  ctx.right_frames = sp::frames_of(view.right_bytes, view.bits);
  FRefused = sp::apply_fields(b, st.FLoopEdits, st.FLoopBackup, cur, f, ctx);
  LabelRefused->SetCaption(sp::refused_text(FRefused, Host->options().FLanguage));
  Host->repaint_wave();
}

void TForm20::RecordLoopEdit(uint16_t sample, int32_t loop_start, int32_t loop_end, int32_t loop_mode) {
  SampleEdits& st = Host->edits();
  sp::record_loop_edit(Host->bank(), st.FLoopEdits, st.FLoopBackup, sample, loop_start, loop_end, loop_mode);
}

void TForm20::RestoreSamples() {
  SF2& b = Host->bank();
  SampleEdits& st = Host->edits();
  const size_t n = std::min<size_t>(b.sample_count, b.samples.size());
  if (FKeptGeneration != Host->bank_generation()) FKept.clear(), FTunesForAll = 0;
  for (const auto& [sample, kept] : FKept) {
    if (sample < 0 || size_t(sample) >= n) continue;
    sp::restore(b.samples[size_t(sample)], kept.values);
    sp::put_back_loop_records(st.FLoopEdits, st.FLoopBackup, uint16_t(sample), kept.loops);
  }
  // Last: a sample first shown after the tune was given to all kept that tune.
  if (FTunesForAll) sp::put_back_tunes(b, FTunes);
  FTunesForAll = 0;
  FKept.clear();
  Host->repaint_wave();
}

void TForm20::Edit1Change() { ApplyFields(); }
void TForm20::Edit2Change() { ApplyFields(); }
void TForm20::Edit3Change() { ApplyFields(); }
void TForm20::Edit4Change() { ApplyFields(); }
void TForm20::Edit7Change() { ApplyFields(); }
void TForm20::Edit8Change() { ApplyFields(); }
void TForm20::Edit9Change() { ApplyFields(); }
void TForm20::Edit10Change() { ApplyFields(); }

void TForm20::CheckBox1Click() {
  if (FUpdating) return;
  ApplyFields();
  Host->repaint_wave();
}

void TForm20::CheckBox2Click() { CheckBox1Click(); }

void TForm20::Button1Click() {
  if (FUpdating) return;
  ApplyFields();
  // A start still past its end: the window stays, its word shown.
  if (FRefused) return;
  SampleEdits& st = Host->edits();
  prune_loop_backup(st);
  apply_loop_edits_to_zones(Host->bank(), st);
  const uint16_t cur = uint16_t(Host->cursor().FCurSample);
  if (cur < Host->bank().sample_count) {
    Host->copy_markers_to_zones(cur);
    if (int32_t(cur) == FFirstSample) {
      sp::follow_root_key(Host->bank(), cur, FFirstBackup.root_key);
      sp::follow_markers(Host->bank(), cur, FFirstBackup);
    }
    uint16_t partner = 0;
    if (Pair(partner)) {
      Host->copy_markers_to_zones(partner);
      if (int32_t(partner) == FSecondSample) {
        sp::follow_root_key(Host->bank(), partner, FSecondBackup.root_key);
        sp::follow_markers(Host->bank(), partner, FSecondBackup);
      }
    }
  }
  Close();
}

void TForm20::Button2Click() {
  RestoreSamples();
  Close();
}

void TForm20::FormShortCut(int key, bool& handled) {
  if (key != Qt::Key_Escape) return;
  handled = true;
  Button2Click();
}
