// MIDI in and out, the DirectMusic audition's window side and the
// SoundFont-card audition.
#include <QApplication>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "app/audition/audition_bank.h"
#include "app/audition/keyboard.h"
#include "app/convert/sample_export.h"
#include "app/convert_services.h"
#include "app/log_file.h"
#include "app/main_window/main_window.h"
#include "app/panel/key_map_math.h"
#include "formats/dls_giga/dls.h"
#include "formats/soundfont/writer.h"
#include "model/bank_model.h"
#include "model/snapshot.h"
#include "model/stereo.h"
#include "model/temp_folder.h"
#include "platform/devices/events.h"
#include "platform/synth/soft_synth.h"
#include "platform/synth/soundfont_card.h"

using namespace vcl;
namespace au = vrlp::audition;
namespace dev = vrlp::devices;

namespace {

// The input lamp has three states: kLampOn while an input is open, kLampNote for a moment after a
// note, and clBtnFace once no input is open.
constexpr TColor kLampOn = RGBColor(0, 119, 6);
constexpr TColor kLampNote = RGBColor(255, 0, 0);
constexpr TColor kMaroon = RGBColor(128, 0, 0);

// The DirectMusic audition's window: boxes, the progress panel, the read-outs.
class DMusicWindow final : public IDMusicWindow {
 public:
  explicit DMusicWindow(TForm1& form) : form_(form) {}
  void message(const std::string& text, int flags) override { vrlp::message_box(text, form_.caption, flags); }
  void show_loading_caption() override { form_.StaticTextDLSloading->SetCaption(form_.Text(130)); }
  // Centres the panel over the form and starts the bar at zero. A count of 0 becomes a range of 0
  // to 1, so the bar never gets an empty range. The abort flag is cleared last, so a Stop click
  // left over from an earlier load does not carry into this one.
  void show_progress(int samples) override {
    TPanel* p = form_.PanelDLSprogress;
    p->move((form_.ClientWidth() - p->Width()) / 2, (form_.ClientHeight() - p->Height()) / 2);
    p->raise();
    p->Show();
    form_.ProgressBar1->setRange(0, std::max(samples, 1));
    form_.ProgressBar1->SetPosition(0);
    form_.SpeedButton8->Repaint();
    DLS::abort_audition = 0;
  }
  void progress(int done) override { form_.ProgressBar1->SetPosition(done); }
  void hide_progress() override { form_.PanelDLSprogress->Hide(); }
  // Runs queued events while the caller is still at work, so that a click on Stop can reach
  // SpeedButton8Click in the middle of a load. Other handlers of the form can run in here too, so
  // callers must expect form state to change across this call.
  void pump() override { QApplication::processEvents(); }
  void load_timer(bool on) override { form_.Timer1->SetEnabled(on); }
  void show_load(const std::string& cpu, bool cpu_alert, const std::string& voices, bool voices_alert) override {
    form_.Label5->SetCaption(cpu);
    form_.Label5->Font.Color = cpu_alert ? kMaroon : clBlack;
    form_.Label5->ApplyFont();
    form_.Label6->SetCaption(voices);
    form_.Label6->Font.Color = voices_alert ? kMaroon : clBlack;
    form_.Label6->ApplyFont();
    // Both labels are shown before the layout call because PlaceKeyboardControls tests isHidden()
    // and gives a hidden read-out no room.
    form_.Label5->Show();
    form_.Label6->Show();
    form_.PlaceKeyboardControls();  // the read-outs' widths changed
  }
  void hide_load() override {
    form_.Label5->Hide();
    form_.Label6->Hide();
    form_.PlaceKeyboardControls();
  }
  void paint_velocity_meter() override { form_.PaintVelocityMeter(); }
  void repaint() override { form_.update(); }

 private:
  TForm1& form_;
};

}  // namespace

// Creates the audition's controls, wires their events and hands dmusic its links to the form. It
// must run before anything that touches LampkaIn, TimerNote, Label5, Label6, ScrollBar1 or
// SpeedButton8, since they do not exist until then.
void TForm1::BindAudition() {
  QWidget* c = Client();
  LampkaIn = new TPanel(c, "LampkaIn");
  LampkaIn->SetBounds(0, 0, 9, 9);
  LampkaIn->SetBevel(false);
  LampkaIn->ParentColor = true;
  TimerNote = new TTimer(this);
  // The time in milliseconds that the lamp stays in the note colour before TimerNoteTimer turns it
  // back.
  TimerNote->SetInterval(200);
  TimerNote->OnTimer = [this](QObject*) { TimerNoteTimer(); };
  Label5 = new TLabel(PanelKey, "Label5");
  Label6 = new TLabel(PanelKey, "Label6");
  Label5->Hide();
  Label6->Hide();
  ScrollBar1 = new TScrollBar(PanelKey, Qt::Horizontal, "ScrollBar1");
  ScrollBar1->setRange(0, 900);
  ScrollBar1->setSingleStep(12);
  ScrollBar1->setPageStep(42);
  ScrollBar1->OnScroll = [this](QObject*, TScrollCode code, int& position) { ScrollBar1Scroll(code, position); };
  ProgressBar1 = new TProgressBar(PanelDLSprogress, "ProgressBar1");
  ProgressBar1->SetBounds(10, 30, 273, 16);
  SpeedButton8 = new TSpeedButton(PanelDLSprogress, "SpeedButton8");
  SpeedButton8->SetBounds(107, 56, 79, 22);
  SpeedButton8->SetCaption("Stop");
  connect(SpeedButton8, &QToolButton::clicked, this, [this] { SpeedButton8Click(); });
  StaticTextDLSloading->SetBounds(10, 8, 273, 17);
  Timer1->OnTimer = [this](QObject*) { Timer1Timer(); };

  PaintBox3->OnPaint = [this](QObject*) { PaintBox3Paint(); };
  PaintBox3->OnMouseDown = [this](QObject*, TMouseButton b, int shift, int x, int y) { PaintBox3MouseDown(b, shift, x, y); };
  PaintBox3->OnMouseMove = [this](QObject*, int shift, int x, int y) { PaintBox3MouseMove(shift, x, y); };
  PaintBox3->OnMouseUp = [this](QObject*, TMouseButton b, int shift, int x, int y) { PaintBox3MouseUp(b, shift, x, y); };

  // The form owns the window object, while dmusic gets a bare pointer to it. The same goes for the
  // bank, the damage flag and the ids below: dmusic holds addresses, so these objects must stay
  // where they are for as long as dmusic uses them.
  dmusic_window_ = std::make_unique<DMusicWindow>(*this);
  dmusic.window = dmusic_window_.get();
  dmusic.form = this;
  dmusic.bank = &Bank();
  dmusic.flac_damage_said = &document_.flac_damage_said();
  dmusic.ids = &convert_->ids;
}

// Lays out the keyboard, its scroll bar, the read-outs and the lamp from the current widths. It
// has to be called again whenever a read-out changes its text or visibility, as show_load and
// hide_load do.
void TForm1::PlaceKeyboardControls() {
  const int w = PanelKey->ClientWidth();
  // A panel narrower than 5 pixels gives 0 rather than a negative width, and the upper bound stops
  // the box from growing past the scroll limit. The scroll offset is then clamped again, because a
  // wider box leaves less to scroll.
  const int visible = std::clamp(w - 5, 0, au::kScrollLimit);
  FKeyboardScroll = au::clamp_keyboard_scroll(FKeyboardScroll, visible);
  PaintBox3->SetBounds(2, 2, visible, au::kOctaveHeight + 4);
  ScrollBar1->SetBounds(2, PaintBox3->Top() + PaintBox3->Height() + 19, visible, 16);
  ScrollBar1->setPageStep(std::max(PaintBox3->ClientWidth(), 1));
  // Signals are blocked so that setting the position from code is not taken for a scroll by the
  // user.
  ScrollBar1->blockSignals(true);
  ScrollBar1->SetPosition(FKeyboardScroll);
  ScrollBar1->blockSignals(false);
  // The load read-outs and the synth's name keep a gap to each other however
  // narrow the panel: each starts where it is placed or right of the one
  // before it.
  constexpr int kGap = 10;
  const int y = ScrollBar1->Top() - 17;
  Label5->move(5, y);
  // With a CPU read-out 120 wide the next label starts at 5 + 120 + 10 = 135; with one 60 wide the
  // sum is 75 and the usual 100 wins.
  int x6 = Label5->isHidden() ? 100 : std::max(100, 5 + Label5->Width() + kGap);
  int x20 = w - Label20->Width() - 9;
  if (!Label6->isHidden()) {
    // In a narrow panel the polyphony read-out moves left, as far as its gap
    // to the CPU read-out, so that the synth's label stays whole.
    const int fits = x20 - kGap - Label6->Width();
    // For example, with w = 300, Label20 80 wide, Label5 60 and Label6 110: x20 is 211 and fits is
    // 91, less than 100, so x6 becomes max(75, 91) = 91 and Label20 stays at 211. If Label5 were
    // 120 wide, x6 would stay at 135 and the next line would push Label20 right to 255.
    if (fits < x6) x6 = std::max(Label5->isHidden() ? 5 : 5 + Label5->Width() + kGap, fits);
    x20 = std::max(x20, x6 + Label6->Width() + kGap);
  }
  Label6->move(x6, y);
  Label20->move(x20, y);
  LampkaIn->move(ClientWidth() - 13, 4);
  LampkaIn->raise();
  PaintBox3->Invalidate();
}

// --- MIDI input

bool TForm1::DirectMusicMode() const { return settings.RealTimeSampler != 0; }

// Closes the current input first, so a call while one is open reopens it. A device of -1 means no
// input. FMidiIn is set only after a successful open, and HandleMidiInMessage ignores the open
// notice while FMidiIn is null, so that notice has to be handled after this method has stored the
// object. Starting the input is left to that handler.
void TForm1::OpenMidiIn() {
  CloseMidiIn();
  if (FMidiInDevice == -1 || FMidiIn) return;
  auto in = std::make_unique<vrlp::midi::MidiIn>(DeviceEvents());
  const uint32_t code = in->open(uint32_t(FMidiInDevice));
  if (code != dev::MMSYSERR_NOERROR) {
    vrlp::message_box(Text(code == dev::MMSYSERR_ALLOCATED ? 149 : 151), caption,
                      vrlp::MB_OK | vrlp::MB_ICONWARNING);
    return;
  }
  FMidiIn = std::move(in);
}

// Stops and resets the input, then waits briefly before closing it. FMidiIn is null afterwards,
// which is what lets the later close notice turn the lamp off; if a new input has been opened by
// then, the lamp is left alone.
void TForm1::CloseMidiIn() {
  if (!FMidiIn) return;
  FMidiIn->stop();
  FMidiIn->reset();
  WaitTicks(12);
  FMidiIn->close();
  FMidiIn.reset();
}

// Does nothing if the port is already open, so the opening messages, and the volume in them, go
// out only with a fresh open. The port number is the selected device's extra field; device 0 is
// used when the selection is out of range or extra is negative.
void TForm1::OpenMidiOut() {
  if (FMidiOut) return;
  uint32_t device = 0;
  if (FSynthDevice >= 0 && size_t(FSynthDevice) < FSoundFontDevices.size() && FSoundFontDevices[size_t(FSynthDevice)].extra >= 0)
    device = uint32_t(FSoundFontDevices[size_t(FSynthDevice)].extra);
  auto out = std::make_unique<vrlp::midi::MidiOut>();
  const uint32_t code = out->open(device);
  if (code != dev::MMSYSERR_NOERROR) {
    vrlp::message_box(Text(code == dev::MMSYSERR_ALLOCATED ? 150 : 152), caption,
                      vrlp::MB_OK | vrlp::MB_ICONWARNING);
    return;
  }
  FMidiOut = std::move(out);
  for (uint32_t m : au::card_opening_messages(settings.MidiVolume)) FMidiOut->short_msg(m);
}

void TForm1::CloseMidiOut() {
  if (!FMidiOut) return;
  FMidiOut->close();
  FMidiOut.reset();
}

// Blocks the calling thread, so no window events are handled during the wait.
void TForm1::WaitTicks(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Sends a message to the SoundFont card's port. Nothing goes out while the preset tree is empty,
// no bank is loaded on the card, or the status is negative or a system message (0xF0 and up).
void TForm1::SendMidiMessage(int status, int data1, int data2) {
  if (!FLists || Lists().preset_tree().count() == 0 || !FCardBankLoaded || status >= 0xF0 || status < 0) return;
  // Data bytes are cut to the seven bits MIDI allows: 200 (0xC8) becomes 72 (0x48).
  data1 &= 0x7F;
  data2 &= 0x7F;
  if (FMidiOut) FMidiOut->short_msg(au::ShortMessage{uint8_t(status), uint8_t(data1), uint8_t(data2)}.packed());
  // The meter and the output check below run even when no port is open.
  if (dmusic.meter.sent(uint8_t(status), uint8_t(data1), uint8_t(data2))) dmusic.paint_velocity_meter();
  SynthNoteSent(false, status, data2);
}

// Checks after a sounding note whether the synth's output has been lost. The mask drops the
// channel, so 0x93 counts as a note-on just like 0x90, while velocity 0 is a note-off in MIDI and
// is skipped. A missing DirectMusic engine is treated as having no failure to report.
void TForm1::SynthNoteSent(bool direct_music, int status, int velocity) {
  if ((status & 0xF0) != 0x90 || velocity == 0) return;
  vrlp::synth::Engine* engine = direct_music ? (dmusic.synth ? dmusic.synth->engine() : nullptr)
                                             : &vrlp::synth::sound_font_card().engine();
  const std::string output =
      direct_music ? vrlp::synth::SoftSynth::kPortName : vrlp::synth::SoundFontCard::kDeviceName;
  if (!engine || !engine->output_lost()) {
    // Cleared only when the name is this output's own, so a working synth does not wipe the record
    // of the other one's failure. Once cleared, a later loss is logged anew.
    if (FOutputFailureTold == output) FOutputFailureTold.clear();
    return;
  }
  if (FOutputFailureTold != output) write_log_line((output + ": the output is lost").c_str());
  TellOutputFailureAfter(output, dev::result_text(dev::WAVERR_OUTPUTLOST, FLanguage == 1), output);
}

// Passes an input message on to DirectMusic while the on-screen keyboard is active.
// direct_music_input works with FKeysDown and may yield no message; then nothing is sent, but the
// keyboard is still redrawn. What is sent, and checked for a lost output, is the converted message
// and not the raw input.
void TForm1::MidiInToDirectMusic(int status, int data1, int data2) {
  if (status >= 0xF0 || !FActiveKeyboard) return;
  const auto m = au::direct_music_input(au::ShortMessage{uint8_t(status), uint8_t(data1), uint8_t(data2)}, FKeysDown);
  if (m) {
    dmusic.send_midi(m->status, m->data1, m->data2);
    SynthNoteSent(true, m->status, m->data2);
  }
  PaintBox3->Invalidate();
}

// Updates the pictured keys only; on the card route the sound comes from the SendMidiMessage call
// that follows.
void TForm1::MidiInToKeyboard(int status, int data1, int data2) {
  au::keyboard_input(au::ShortMessage{uint8_t(status), uint8_t(data1), uint8_t(data2)}, FKeysDown);
  PaintBox3->Invalidate();
}

// Handles the notices of the MIDI input device. The close notice comes before the id check because
// CloseMidiIn has already dropped the object whose id it would have to match.
void TForm1::HandleMidiInMessage(const TMessage& m) {
  if (m.Msg == dev::MM_MIM_CLOSE) {
    // The lamp is off once no input is open, whichever input said so.
    if (!FMidiIn) LampkaIn->SetColor(clBtnFace);
    return;
  }
  // Messages still queued from an input that has since been closed carry another id and are
  // dropped here.
  if (!FMidiIn || m.WParam != FMidiIn->id()) return;
  switch (m.Msg) {
    case dev::MM_MIM_OPEN:
      // The input starts delivering only now, once the device has reported itself open; OpenMidiIn
      // does not start it.
      FMidiIn->reset();
      FMidiIn->start();
      LampkaIn->SetColor(kLampOn);
      LampkaIn->Repaint();
      break;
    case dev::MM_MIM_DATA:
    case dev::MM_MIM_MOREDATA: {
      const au::ShortMessage in = au::unpack_input(uint32_t(m.LParam));
      // System messages such as the timing clock (0xF8) end here, before they can light the lamp
      // or reach a synth.
      if (in.status >= 0xF0) break;
      if (au::lights_lamp(in)) {
        TimerNote->SetEnabled(true);
        LampkaIn->SetColor(kLampNote);
      }
      switch (au::route_input(FSamplerMidi && FMidiIn, settings.RealTimeSampler)) {
        case au::Route::Sampler: FSamplerMidi(in.status, in.data1, in.data2); break;
        case au::Route::DirectMusic: MidiInToDirectMusic(in.status, in.data1, in.data2); break;
        case au::Route::Card:
          MidiInToKeyboard(in.status, in.data1, in.data2);
          SendMidiMessage(in.status, in.data1, in.data2);
          break;
      }
      break;
    }
    default: break;
  }
}

// Disabling the timer makes it a one-shot; the next note enables it again.
void TForm1::TimerNoteTimer() {
  LampkaIn->SetColor(kLampOn);
  TimerNote->SetEnabled(false);
}

// --- the DirectMusic audition's window side

void TForm1::Timer1Timer() { dmusic.show_load(); }

// Only raises a flag, so the load ends when the loading code looks at it. show_progress lowers it
// again.
void TForm1::SpeedButton8Click() { DLS::abort_audition = 1; }

// Draws the velocity strip into PaintBox1's backing and then presents it. It is skipped while
// Panel_play is visible, or when the visible part is too low for the 11-pixel strip and its
// labels.
void TForm1::PaintVelocityMeter() {
  if (Panel_play->Visible()) return;
  PaintBox1->EnsureBacking();
  TCanvas& dc = PaintBox1->Canvas();
  // The box is as large as the screen; the meter lies at the foot of the
  // part the panel shows, under the key map.
  const int W = Panel1->ClientWidth(), H = Panel1->ClientHeight() - PaintBox1->Top();
  if (W <= 0 || H <= 12) return;
  // Drops any clip left by earlier painting, which could otherwise cut off the strip.
  dc.ClearClip();
  dc.Pen = TPen{};
  dc.Font = MakeFont("Tahoma", -9, false, 238);
  dc.Font.Color = clBlack;
  for (const au::MeterStep& s : au::meter_steps(W, vrlp::panel::kKeyColumn, dmusic.meter.last_velocity)) {
    // The colour is packed as 0xRRGGBB: 0x12AB34 gives 18, 171 and 52.
    dc.Brush = TBrush{RGBColor(int(au::kMeterLitRgb >> 16), int((au::kMeterLitRgb >> 8) & 0xFF), int(au::kMeterLitRgb & 0xFF))};
    // The step's edges are inclusive, hence the + 1: edges 10 and 19 fill ten pixels. A right edge
    // below the left one means this part of the step is empty.
    if (s.lit_right >= s.lit_left) dc.FillRect(Rect(s.lit_left, H - 11, s.lit_right + 1, H));
    dc.Brush = TBrush{RGBColor(int(s.unlit_rgb >> 16), int((s.unlit_rgb >> 8) & 0xFF), int(s.unlit_rgb & 0xFF))};
    if (s.unlit_right >= s.unlit_left) dc.FillRect(Rect(s.unlit_left, H - 11, s.unlit_right + 1, H));
    if (s.label > 0) {
      // A clear brush keeps the number from painting a box over the strip. The solid style is put
      // back for later fills.
      dc.Brush.Style = TBrushStyle::bsClear;
      dc.TextOut(s.label_x, H - 12, std::to_string(s.label));
      dc.Brush.Style = TBrushStyle::bsSolid;
    }
  }
  PresentPaintBox();
}

// --- the preset selection's audition

void TForm1::AuditionPreset(int32_t preset, bool bank_just_loaded) {
  FAuditionPreset = preset;
  Panel1->Repaint();
  dmusic.alt_key_pictures = bank_just_loaded ? 1 : 0;
  if (DirectMusicMode()) {
    SetBusyCursor(-11);
    // The input is reopened on each DirectMusic preset selection; on the other branch
    // AuditionOnSoundFontCard opens it at its end.
    OpenMidiIn();
    dmusic.load_instrument(preset);
    SetBusyCursor(0);
  } else {
    AuditionOnSoundFontCard();
  }
}

// Lets the DirectMusic instrument go and resets the keyboard with it, so no key stays pictured as
// held. A later card audition unlocks the keyboard again.
void TForm1::ReleaseAudition() {
  dmusic.release();
  FKeysDown.fill(0);
  FKeyboardLocked = 1;
  FKbdHeld = 0;
  FKbdNote = -1;
  PaintBox3->Invalidate();
}

// --- the SoundFont-card audition

void TForm1::MarkLayerForExport(int32_t preset, int32_t layer_position, uint8_t flag) {
  au::mark_layer_for_export(Bank(), preset, layer_position, flag);
}

// Writes the selected preset or layer to a temporary SoundFont file and loads it into bank 120 of
// the card. Marking and splitting change the model itself, so the work runs between a snapshot and
// a restore. Once the snapshot is taken, an early return must restore the model, and one after the
// busy cursor is set must also reset that cursor.
void TForm1::AuditionOnSoundFontCard() {
  if (!FLists) return;
  vrlp::lists::PresetLists& lists = Lists();
  const vrlp::lists::Node node = lists.preset_tree().selected();
  if (node == vrlp::lists::ListTree::NONE || FSoundFontDevices.empty() || DirectMusicMode()) return;
  const int level = lists.preset_tree().level(node);
  // Level 0 is a preset and level 1 a layer. Presets count from 1, so 0 is refused, and the
  // vector's size is checked as well because FCurPreset indexes it below.
  if ((level != 0 && level != 1) || FCurPreset < 1 || uint32_t(FCurPreset) > Bank().preset_count ||
      size_t(FCurPreset) >= Bank().presets.size() || FSynthDevice < 0 ||
      size_t(FSynthDevice) >= FSoundFontDevices.size() || !FSfCardAudition)
    return;
  SetBusyCursor(-11);
  if (level == 1 && !settings.LayerAuditioning) {
    SetBusyCursor(0);
    return;
  }
  std::string error;
  const std::string folder = vrlp::private_temp_folder(&error);
  if (folder.empty()) {
    vrlp::message_box(error, caption, vrlp::MB_OK | vrlp::MB_ICONERROR);
    SetBusyCursor(0);
    return;
  }
  snapshot_model(FModelSnapshot, Bank(), *this);
  std::string path = folder + "_temp.sf2";
  vrlp::convert::clear_export_marks(Bank(), false);
  const int32_t layers = reflist::layer_count(Bank().presets[size_t(FCurPreset)].layer_list);
  // A valid layer is marked alone and the preset is cut down to it. A layer position out of range
  // falls through to the whole preset.
  if (level == 1 && FCurLayer >= 0 && uint32_t(FCurLayer) < Bank().layer_count && FCurLayer < layers) {
    MarkLayerForExport(FCurPreset, FCurLayer, 1);
    au::keep_only_layer(Bank(), FCurPreset, FCurLayer);
  } else {
    vrlp::convert::mark_preset_for_export(Bank(), uint32_t(FCurPreset), 1);
  }
  if (!au::any_sample_marked(Bank())) {
    restore_model(FModelSnapshot, Bank(), *this);
    SetBusyCursor(0);
    return;
  }
  // The split runs only if interleaved stereo is marked. If it fails, the write is skipped and
  // error keeps the split's message for the box below.
  const bool split = !au::marked_interleaved_stereo(Bank()) || split_stereo_for_destination(Bank(), FDestFormat, 1, &error);
  const bool written = split && write_soundfont(Bank(), {*this, &document_.flac_damage_said()}, FBankIndex, path, 0, 1, &error,
                                       &FWrittenSize);
  // Restored before the result is looked at, so success and failure both leave the user's model as
  // it was.
  restore_model(FModelSnapshot, Bank(), *this);
  if (!written) {
    // Nothing new reached the card: what it held stays playable.
    vrlp::message_box(error, caption, vrlp::MB_OK | vrlp::MB_ICONERROR);
    std::error_code ec;
    std::filesystem::remove(path, ec);
    SetBusyCursor(0);
    return;
  }

  // Packed with the status in the low byte: 0xB0 is a control change on the first channel and 0x78
  // (120) is All Sound Off. The notes are silenced, with time to die away, before their bank is
  // replaced.
  if (FMidiOut) FMidiOut->short_msg(0x78B0);
  WaitTicks(100);
  vrlp::synth::SoundFontCard& card = vrlp::synth::sound_font_card();
  const uint32_t device = uint32_t(FSoundFontDevices[size_t(FSynthDevice)].id);
  card.open(device);
  const vrlp::synth::BankLocation where{120, uint32_t(std::max(FWrittenSize, 0))};
  if (FCardBankLoaded) card.clear_bank(device, where);
  const uint32_t result = card.load_bank(device, where, path);
  if (result != vrlp::synth::SFMAN_OK) {
    char text[600];
    // Text(153) serves as the format, so every translation of it must take a double and then a
    // string. A file of 5242880 bytes is passed as 5.1; the added 0.1 keeps a tiny one from
    // showing as 0.0.
    std::snprintf(text, sizeof text, Text(153).c_str(), double(FWrittenSize) / 1048576.0 + 0.1,
                  FSoundFontDevices[size_t(FSynthDevice)].name.c_str());
    std::string message = text;
    if (!card.error_detail().empty()) message += "\r\n\r\n" + card.error_detail();
    vrlp::message_box(message, caption, vrlp::MB_OK | vrlp::MB_ICONERROR);
  }
  FKeyboardLocked = 0;
  // A failed load leaves bank 120 empty: the keyboard then has nothing to play.
  FCardBankLoaded = result == vrlp::synth::SFMAN_OK ? 1 : 0;
  card.close(device);
  std::error_code ec;
  // The file is deleted whether or not the load succeeded; the error code overload keeps a failed
  // delete from throwing.
  std::filesystem::remove(path, ec);
  OpenMidiOut();
  OpenMidiIn();
  SetBusyCursor(0);
}

// Empties bank 120 and clears FCardBankLoaded, after which SendMidiMessage sends nothing. With no
// bank loaded it returns without opening the card.
void TForm1::UnloadSoundFontBank() {
  if (!FCardBankLoaded) return;
  vrlp::synth::SoundFontCard& card = vrlp::synth::sound_font_card();
  const uint32_t device =
      FSynthDevice >= 0 && size_t(FSynthDevice) < FSoundFontDevices.size() ? uint32_t(FSoundFontDevices[size_t(FSynthDevice)].id) : 0;
  card.open(device);
  card.clear_bank(device, vrlp::synth::BankLocation{120, uint32_t(std::max(FWrittenSize, 0))});
  card.close(device);
  FCardBankLoaded = 0;
}

// --- the key map's notes

bool TForm1::KeyMapThroughDirectMusic() const { return DirectMusicMode(); }

bool TForm1::KeyMapAuditionReady() const {
  if (DirectMusicMode()) return dmusic.is_ready();
  return FSfCardAudition && FSynthDevice != -1 && FCardBankLoaded;
}

// Plays a key map note through the synth in use. The DirectMusic branch has to call SynthNoteSent
// itself, whereas SendMidiMessage already does so for the card.
void TForm1::SendKeyMapNote(int status, int note, int velocity) {
  if (DirectMusicMode()) {
    dmusic.send_midi(uint8_t(status), uint8_t(note), uint8_t(velocity));
    SynthNoteSent(true, status, velocity);
  } else {
    SendMidiMessage(status, note, velocity);
  }
}
