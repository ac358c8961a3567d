// The main window's side of the three editors: what they reach of the
// window (the bank, the preset tree, repaints), and the commands that open
// them and take their results back.
#include "app/form_shells.h"
#include "app/form_state.h"
#include "app/lists/preset_nodes.h"
#include "app/main_window/main_window.h"
#include "model/bank_model.h"

#include <optional>

using namespace vcl;

namespace {

class MainEditorHost : public vrlp::dialogs::EditorHost {
 public:
  explicit MainEditorHost(TForm1& form) : f_(form) {}
  SF2& bank() override { return f_.Bank(); }
  uint32_t bank_generation() const override { return f_.Document().generation(); }
  const SAMPLEBUFFERS& view_buffers() const override { return f_.ViewBuffers(); }
  FormOptions& options() override { return f_; }
  BankCursor& cursor() override { return f_; }
  SampleEdits& edits() override { return f_; }
  ModelSnapshot& model_snapshot() override { return f_.FModelSnapshot; }
  BankList& bank_list() override { return f_; }
  std::string text(int slot) const override { return f_.Text(slot); }
  const vrlp::dialogs::PresetNodes& preset_tree() override { return nodes_.emplace(f_.Lists().preset_tree()); }
  void show_drum_preset(vrlp::dialogs::PresetNodes::Node node, bool drum) override {
    vrlp::lists::ListTree& tree = f_.Lists().preset_tree();
    if (!tree.exists(node)) return;
    const int image = drum ? 15 : 11;
    tree.set_images(node, image, image);
    f_.MirrorLists();
  }
  void set_busy(bool busy) override { f_.SetBusyCursor(busy ? crHourGlass : crDefault); }
  void prepare_quick_edit(int32_t preset) override { f_.Lists().CollectPresetZones(preset); }
  void mark_preset_for_export(uint16_t preset) override { f_.Lists().MarkPresetForExport(preset, 1); }
  void preset_numbers_changed(int32_t preset) override {
    if (preset == f_.FCurPreset && uint16_t(f_.FCurSample) >= bank().sample_count && !f_.Panel_play->Visible())
      f_.PaintPresetInfo();
  }
  void copy_markers_to_zones(uint16_t sample) override { f_.CopyMarkersToZones(sample); }
  void repaint_wave() override { f_.PaintBox1->Invalidate(); }
  void refresh() override { f_.update(); }

 private:
  TForm1& f_;
  std::optional<vrlp::lists::PresetNodes> nodes_;
};

}  // namespace

vrlp::dialogs::EditorHost& TForm1::EditorHost() {
  if (!FEditorHost) FEditorHost = std::make_unique<MainEditorHost>(*this);
  return *FEditorHost;
}

void TForm1::Menu_QEdit2Click(TMenuItem*) {
  const std::vector<vrlp::lists::Node>& nodes = Lists().preset_tree().children(vrlp::lists::ListTree::NONE);
  if (Bank().preset_count == 0 || nodes.empty() || !Form_Qedit) return;
  SetBusyCursor(crHourGlass);
  StopPlayback(true);
  dmusic.all_sound_off();
  int32_t preset = FCurPreset;
  if (preset == 0) preset = Lists().preset_tree().data(nodes.front());
  if (preset < 1 || uint32_t(preset) > Bank().preset_count) {
    SetBusyCursor(crDefault);
    return;
  }
  TForm_Qedit& q = *Form_Qedit;
  q.Host = &EditorHost();
  q.SetCaption(q.CaptionFor(preset));
  q.StaticText1->SetCaption(Text(400));
  q.StaticText2->SetCaption(Text(401));
  q.BeginPreset(preset);
  q.FCurRegion = q.FCurZoneItem = 0;
  q.FChanged = q.FEditPending = 0;
  q.ResetGrids();
  q.BuildRegions(q.FPreset);
  if (!q.FSelGrid) q.ResetGridFocus();
  SetBusyCursor(crDefault);
  if (!q.FPlaced) {
    CenterOnMainWindow(&q);
    q.FPlaced = true;
  }
  q.FillProgramList();
  q.FChanged = 0;
  q.ShowModal();
  update();

  if (q.FChanged) {
    const bool was_loaded = dmusic.loaded != 0;
    dmusic.release();
    q.EndPreset();
    if (settings.RealTimeSampler == 1) {
      if (FActiveKeyboard && was_loaded) {
        SetBusyCursor(crHourGlass);
        dmusic.load_instrument(FCurPreset);
        PaintBox3->Invalidate();
        SetBusyCursor(crDefault);
      }
    } else if (FCardBankLoaded) {
      SetBusyCursor(crHourGlass);
      AuditionOnSoundFontCard();
      SetBusyCursor(crDefault);
    }
  } else {
    q.EndPreset();
  }
  q.FPrograms.clear();
  MirrorLists();
  PaintBox1->Invalidate();
}

void TForm1::FillSampleParameters() {
  if (!Form20) return;
  Form20->Host = &EditorHost();
  Form20->Fill(Lists().FillSampleParameters());
}

void TForm1::Menu_SampleParametersClick(TMenuItem*) {
  if (!Form20) return;
  FillSampleParameters();
  // Its first opening puts it over the main window; after that it opens where it was left.
  if (!Form20->FPlaced) {
    CenterOnMainWindow(Form20);
    Form20->FPlaced = true;
  }
  Form20->Show();
}

void TForm1::Editsampleparameters2Click(TMenuItem* sender) { Menu_SampleParametersClick(sender); }

void TForm1::Menu_DimensionViewerClick(TMenuItem*) {
  if (Bank().layer_count == 0 || Bank().sample_count == 0 || !Form_DimensionEditor) return;
  TForm_DimensionEditor& d = *Form_DimensionEditor;
  d.Host = &EditorHost();
  d.CollectItems();
  d.BuildControls();
  CenterOnMainWindow(&d);
  d.ShowModal();
  d.FreeControls();
  d.FItems.clear();
  d.FItemCount = 0;
  PaintBox1->Invalidate();
}
