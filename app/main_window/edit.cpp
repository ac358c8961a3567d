// The sample edit commands of the sample menu and the Tools menu (trims,
// delete, crop, level edits, undo, loops, silence flags, zoom), and the
// automatic loop finder's commands. The edits themselves are the model's
// (model/sample_edit, model/loops); the finder is app/edit/autoloop.
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "app/edit/autoloop.h"
#include "app/form_shells.h"
#include "app/main_window/main_window.h"
#include "app/progress_windows.h"
#include "formats/audio/wave_bank.h"
#include "model/bank_model.h"
#include "model/loops.h"
#include "model/pipeline.h"
#include "model/sample_edit.h"

using namespace vcl;

namespace {

bool valid_sample(const SF2& bank, int64_t i) {
  return i >= 0 && uint64_t(i) < bank.sample_count && uint64_t(i) < bank.samples.size();
}

// The finder's view of the main window.
class AutoLoopWindow : public IAutoLoopHost {
 public:
  // An Escape pressed before the search (closing a dialog, leaving a list)
  // is not one that stops it.
  explicit AutoLoopWindow(TForm1& f) : f_(f) { Application()->EscapePressed(); }
  void stop_playback() override { f_.StopPlayback(true); }
  void set_busy_cursor(bool busy) override { f_.SetBusyCursor(busy ? -11 : 0); }
  std::string caption() const override { return f_.Caption(); }
  void set_caption(const std::string& t) override { f_.SetCaption(t); }
  void show_button_down(bool down) override {
    f_.SpeedButton_AutoLoop->SetDown(down);
    f_.SpeedButton_AutoLoop->Repaint();
  }
  bool pump_messages() override {
    Application()->ProcessMessages();
    const bool escape = Application()->EscapePressed();
    return escape || (batch_ && Form4 && Form4->cancelled());
  }
  void say(const std::string& line) override { f_.ShowStatusMessage(line); }
  // A batch runs in the progress window: its bars, the sample searched, and
  // Cancel, which stops the batch as Escape does.
  void batch_started(size_t count) override {
    batch_ = true;
    if (!Form4) return;
    const bool polish = f_.FLanguage == 1;
    Form4->StartJob(polish ? "Autozapętlanie" : "Autoloop");
    Form4->Label1->SetCaption("Bank:");
    const std::string path = f_.FBankPath.empty() ? f_.FFolder : f_.FBankPath;
    Form4->set_bank_caption(std::filesystem::path(path).filename().string());
    Form4->set_file_text(path);
    char line[160];
    std::snprintf(line, sizeof line, polish ? "Autozapętlanie: sampli do przeszukania: %zu." : "Autoloop: %zu %s to search.",
                  count, count == 1 ? "sample" : "samples");
    Form4->add_status(line);
    Form4->ShowPending();
  }
  void batch_sample(size_t position, size_t count, const std::string& name) override {
    position_ = position;
    count_ = count;
    if (!Form4) return;
    char item[400];
    std::snprintf(item, sizeof item, "%zu/%zu  %s", position + 1, count, name.c_str());
    Form4->set_item_caption(item);
    batch_progress(0);
  }
  void batch_progress(int per_mille) override {
    if (!Form4 || count_ == 0) return;
    Form4->set_sample_progress(per_mille);
    Form4->set_bank_progress(int((int64_t(position_) * 1000 + per_mille) / int64_t(count_)));
  }
  void batch_finished(const std::string& closing_line, bool whole) override {
    batch_ = false;
    f_.ShowStatusMessage(closing_line);
    if (!Form4) return;
    Form4->add_status(closing_line);
    // A batch stopped before its end (Cancel, Escape, another bank) leaves
    // the bars where it stopped.
    if (!whole) Form4->request_cancel();
    Form4->EndJob();
    // The report stays open; the panel behind it shows the loops found.
    f_.PaintBox1->Invalidate();
  }
  void repaint_waveform() override { f_.RepaintWaveform(); }
  void refresh_sample_list() override { f_.TreeList->viewport()->repaint(); }
  void invalidate_views() override {
    f_.PaintBox1->Invalidate();
    f_.TreeList->viewport()->update();
  }

 private:
  TForm1& f_;
  bool batch_ = false;
  size_t position_ = 0, count_ = 0;
};

}  // namespace

void TForm1::BindEditCommands() {
  const std::pair<const char*, void (TForm1::*)(TMenuItem*)> items[] = {
      {"Menu_TrimStart", &TForm1::Menu_TrimStartClick},
      {"SampleMenu_TrimStart", &TForm1::Menu_TrimStartClick},
      {"Menu_TrimEnd", &TForm1::Menu_TrimEndClick},
      {"SampleMenu_TrimEnd", &TForm1::Menu_TrimEndClick},
      {"Menu_TrimBoth", &TForm1::SampleMenu_TrimBothClick},
      {"SampleMenu_TrimBoth", &TForm1::SampleMenu_TrimBothClick},
      {"Menu_TrimLoopEnd", &TForm1::Menu_TrimLoopEndClick},
      {"SampleMenu_TrimLoopEnd", &TForm1::Menu_TrimLoopEndClick},
      {"Menu_DeleteSelection", &TForm1::Menu_DeleteSelectionClick},
      {"SampleMenu_DeleteSelection", &TForm1::Menu_DeleteSelectionClick},
      {"Menu_CropSelection", &TForm1::Menu_CropSelectionClick},
      {"SampleMenu_CropSelection", &TForm1::Menu_CropSelectionClick},
      {"Menu_TrimUndo", &TForm1::Menu_TrimUndoClick},
      {"SampleMenu_TrimUndo", &TForm1::Menu_TrimUndoClick},
      {"Normalize1", &TForm1::Normalize1Click},
      {"FadeIn1", &TForm1::FadeIn1Click},
      {"FadeOut1", &TForm1::FadeOut1Click},
      {"Menu_CreateLoop", &TForm1::Menu_CreateLoopClick},
      {"Menu_RemoveLooping", &TForm1::Menu_RemoveLoopingClick},
      {"Menu_SilenceBeforeLoop", &TForm1::Menu_SilenceBeforeLoopClick},
      {"Menu_SilenceAfterLoop", &TForm1::Menu_SilenceAfterLoopClick},
      {"Menu_ZoomReset", &TForm1::Menu_ZoomResetClick},
      {"Menu_ZoomMax", &TForm1::Menu_ZoomMaxClick},
      {"Menu_KeepZoomSettings", &TForm1::Menu_KeepZoomSettingsClick},
      {"SampleMenu_AutoloopOne", &TForm1::SampleMenu_AutoloopOneClick},
      {"ToolsMenu_AutoloopOne", &TForm1::SampleMenu_AutoloopOneClick},
      {"SampleMenu_AutoloopAll", &TForm1::SampleMenu_AutoloopAllClick},
      {"ToolsMenu_AutoloopAll", &TForm1::SampleMenu_AutoloopAllClick},
      {"SampleMenu_AutoloopSettings", &TForm1::SampleMenu_AutoloopSettingsClick},
      {"Menu_AutoLoopSettingsMain", &TForm1::SampleMenu_AutoloopSettingsClick},
  };
  // A plain copy, not a structured binding: the lambda captures it.
  for (const auto& item : items) {
    const auto handler = item.second;
    if (TMenuItem* m = Menu(item.first)) m->OnClick = [this, handler](TMenuItem* s) { (this->*handler)(s); };
  }

  SpeedButton_AutoLoop->setCheckable(true);
  SpeedButton_AutoLoop->AllowAllUp = true;
  SpeedButton_AutoLoop->OnClick = [this](QObject*) { SpeedButton_AutoLoopClick(); };

  if (SampleMenu) {
    auto shown = SampleMenu->OnPopup;
    SampleMenu->OnPopup = [this, shown](TPopupMenu* m) {
      if (shown) shown(m);
      if (TMenuItem* k = Menu("Menu_KeepZoomSettings")) k->SetChecked(settings.KeepZoomSettings != 0);
      if (TMenuItem* z = Menu("Menu_ZoomMax")) z->SetCaption(Say("Zoom Max", "Największe powiększenie"));
      if (TMenuItem* z = Menu("Menu_ZoomReset")) z->SetCaption(Say("Zoom Reset", "Bez powiększenia"));
      if (TMenuItem* r = Menu("Menu_ShowResampled")) r->SetChecked(FShowResampled != 0);
    };
  }
  // The test items of the Tools menu show only in debug mode.
  if (TMenuItem* tools = Menu("Menu_Tools")) {
    auto opened = tools->OnClick;
    tools->OnClick = [this, opened](TMenuItem* s) {
      if (opened) opened(s);
      for (const char* n : {"Menu_SilenceBeforeLoop", "Menu_SilenceAfterLoop"})
        if (TMenuItem* m = Menu(n)) m->SetVisible(FDebug != 0);
    };
  }
}

// --- the window's part of the edit commands

void TForm1::ReloadCurrentSample() {
  if (TTreeNode* node = TreeList->Selected()) TreeListChange(node);
}

void TForm1::RepaintSampleList() { TreeList->viewport()->update(); }

void TForm1::RepaintWaveform() {
  if (valid_sample(Bank(), uint16_t(FCurSample)))
    PaintSamplePanel(FLists ? Lists().state().FLoopPanelChannel : 0);
  else
    PaintBox1->Invalidate();
}

// --- range edits (each stops playback and reloads the current sample)

void TForm1::Menu_TrimStartClick(TMenuItem*) { trim_start(Bank(), *this); }
void TForm1::Menu_TrimEndClick(TMenuItem*) { trim_end(Bank(), *this); }

void TForm1::SampleMenu_TrimBothClick(TMenuItem*) {
  trim_end(Bank(), *this);
  trim_start(Bank(), *this);
}

void TForm1::Menu_TrimLoopEndClick(TMenuItem*) { trim_after_loop_end(Bank(), *this); }
void TForm1::Menu_DeleteSelectionClick(TMenuItem*) { delete_selection(Bank(), *this); }
void TForm1::Menu_CropSelectionClick(TMenuItem*) { crop_selection(Bank(), *this); }
void TForm1::Menu_TrimUndoClick(TMenuItem*) { undo_sample_edits(Bank(), *this); }
void TForm1::Normalize1Click(TMenuItem*) { add_level_edit(Bank(), *this, 0); }
void TForm1::FadeIn1Click(TMenuItem*) { add_level_edit(Bank(), *this, 1); }
void TForm1::FadeOut1Click(TMenuItem*) { add_level_edit(Bank(), *this, 2); }

// --- loops

void TForm1::Menu_CreateLoopClick(TMenuItem*) {
  StopPlayback(true);
  if (FWaveSelection.present)
    create_loop_from_selection(Bank(), *this);
  else
    create_default_loop(Bank(), ViewBuffers(), *this);
}

void TForm1::Menu_RemoveLoopingClick(TMenuItem*) {
  StopPlayback(true);
  remove_looping(Bank(), *this);
}

void TForm1::ToggleSilence(int bit) {
  const uint16_t cur = uint16_t(FCurSample);
  StopPlayback(true);
  if (!valid_sample(Bank(), cur)) return;
  SAMPLEDATA& s = Bank().samples[cur];
  s.silence_flags = int16_t(s.silence_flags ^ (1 << bit));
  if (Bank().source_format == SOURCE_WAVE)
    load_audio_file_sample(Bank(), {*this, &document_.flac_damage_said()}, cur, 1, ViewBuffers(), 0);
  else
    build_sample_buffers(Bank(), {*this, &document_.flac_damage_said()}, cur, s.channels, 1, ViewBuffers(), 16);
  InvalidateWaveCache();
  if (FDebug && s.loop_mode != 0 && s.silence_flags != 0) {
    // The view shows what the export will silence.
    SAMPLEBUFFERS& vb = ViewBuffers();
    const int w = std::max(1, vb.bits / 8);
    for (auto [data, bytes] : {std::pair{&vb.left, vb.left_bytes}, std::pair{&vb.right, vb.right_bytes}}) {
      const size_t end = std::min<size_t>(bytes, data->size());
      const size_t ls = std::min<size_t>(size_t(std::max(0, s.loop_start)) * size_t(w), end);
      const size_t le = std::min<size_t>(size_t(std::max(0, s.loop_end)) * size_t(w), end);
      if (s.silence_flags & 1) std::fill(data->begin(), data->begin() + ptrdiff_t(ls), uint8_t(0));
      if (s.silence_flags & 2) std::fill(data->begin() + ptrdiff_t(le), data->begin() + ptrdiff_t(end), uint8_t(0));
    }
  }
  PaintBox1->Invalidate();
}

void TForm1::Menu_SilenceBeforeLoopClick(TMenuItem*) { ToggleSilence(0); }
void TForm1::Menu_SilenceAfterLoopClick(TMenuItem*) { ToggleSilence(1); }

// --- zoom

void TForm1::Menu_ZoomResetClick(TMenuItem*) {
  FZoomStep = 0;
  FScrollPos = 0.0f;
  FLevelZoom = 1.0f;
  RepaintWaveform();
}

void TForm1::Menu_ZoomMaxClick(TMenuItem*) {
  LevelToPeak();
  RepaintWaveform();
}

void TForm1::Menu_KeepZoomSettingsClick(TMenuItem*) {
  settings.KeepZoomSettings = settings.KeepZoomSettings ? 0 : 1;
}

// --- the automatic loop finder

void TForm1::SpeedButton_AutoLoopClick() {
  if (autoloop.running()) {
    autoloop.cancel();
    return;
  }
  SampleMenu_AutoloopOneClick(nullptr);
}

void TForm1::SampleMenu_AutoloopOneClick(TMenuItem*) {
  // Loops change while the search runs; the player must not read them meanwhile.
  StopPlayback(true);
  AutoLoopWindow host(*this);
  mark_selected_samples(Bank(), *this);
  int marked = 0;
  for (uint32_t i = 0; i < Bank().sample_count && i < Bank().samples.size(); ++i)
    marked += Bank().samples[i].export_mark;
  if (marked < 2)
    autoloop.autoloop_one(Bank(), ViewBuffers(), *this, host,
                          FSelFrames > 0 ? FSelFrames : int32_t(ViewBuffers().left_bytes / 2));
  else
    autoloop.autoloop_all(Bank(), *this, host, 1, &document_.flac_damage_said());
  // The button shows the search's state, not its own toggle.
  SpeedButton_AutoLoop->SetDown(autoloop.running());
}

void TForm1::SampleMenu_AutoloopAllClick(TMenuItem*) {
  AutoLoopWindow host(*this);
  autoloop.autoloop_all(Bank(), *this, host, 0, &document_.flac_damage_said());
  SpeedButton_AutoLoop->SetDown(autoloop.running());
}

void TForm1::SampleMenu_AutoloopSettingsClick(TMenuItem*) {
  if (!Form_AutoLoop) return;
  if (Form_AutoLoop->Visible()) {
    Form_AutoLoop->Close();
    return;
  }
  // The first time over the main window; afterwards where the user left it.
  if (!autoloop_form_placed_) {
    autoloop_form_placed_ = true;
    CenterOnMainWindow(Form_AutoLoop);
  }
  Form_AutoLoop->Show();
}
