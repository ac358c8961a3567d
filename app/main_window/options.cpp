// The launchers of the option dialogs: preferences, import and export
// options, the sample-folder layout; what the main window hands them and
// takes back.
#include "app/form_shells.h"
#include "app/main_window/main_window.h"
#include "app/sampler/converter_window.h"
#include "dialogs/option_rules.h"
#include "model/bank_model.h"

using namespace vcl;
namespace dl = vrlp::dialogs;

void TForm1::BindOptionDialogs() {
  // Each menu item is looked up by name and skipped if the menu has none, so a missing item only
  // loses its handler.
  auto on = [this](const char* name, void (TForm1::*handler)(TMenuItem*)) {
    if (TMenuItem* m = Menu(name)) m->OnClick = [this, handler](TMenuItem* s) { (this->*handler)(s); };
  };
  on("Menu_Pref", &TForm1::Menu_PrefClick);
  on("Menu_Opcje1", &TForm1::Menu_Opcje1Click);
  on("Menu_Opcje2", &TForm1::Menu_Opcje2Click);
  on("Menu_WusikFolder", &TForm1::Menu_WusikFolderClick);
  on("Menu_SampleFolders", &TForm1::Menu_SampleFoldersClick);
  on("Menu_SampleFolders2", &TForm1::Menu_SampleFoldersClick);
}

void TForm1::Menu_PrefClick(TMenuItem*) {
  TForm_Preferences& d = *Form_Preferences;
  StopPlayback(true);
  PaintBox3->Invalidate();

  // The captions are set at each opening rather than once, so they follow the texts in use at that
  // moment.
  d.SetCaption(Text(346));
  d.CheckBox1->SetCaption(Text(348));
  d.CheckBox2->SetCaption(Text(349));
  d.CheckBox3->SetCaption(Text(350));
  d.CheckBox21->SetCaption(Text(378));
  d.CheckBox22->SetCaption(Text(385));
  d.Label1->SetCaption(Text(351));
  d.Label2->SetCaption(Text(352));
  d.CheckBox4->SetCaption(Text(353));
  d.Label4->SetCaption(Text(354));
  d.Label5->SetCaption(" " + Text(356));
  d.CheckBox5->SetCaption(Text(357));
  d.Label6->SetCaption(" " + Text(358));
  d.Label3->SetCaption(" " + Text(359));
  d.CheckBox23->SetCaption(Text(386));
  d.Button1->SetCaption(Text(372));
  d.Button2->SetCaption(Text(373));
  d.SpeedButton1->SetCaption(Text(382));
  d.SpeedButton1->SetHint(Text(383));

  // The devices in use are written into the settings first, so that the copy handed to the dialog
  // starts from them.
  settings.PrefWaveOutDevice = FWaveOutDevice;
  settings.PrefSynthDevice = FSynthDevice;
  settings.PrefMidiInDevice = FMidiInDevice;
  // The dialog works on a copy, so closing it without OK leaves the program's settings as they
  // were. FOk is reset because the form outlives this call and would still hold the answer from
  // last time.
  d.Settings = settings;
  d.FOk = 0;
  d.ComboBox2->SetHint(dl::synth_hint(FSynthDevice, synth_port_midi_outs(), midi_out_names()));
  EnumerateDirectSoundDevices();
  CenterOnMainWindow(&d);
  d.ShowModal();
  SetBusyCursor(crHourGlass);

  if (d.FOk) {
    // Compared before the assignment below, while the old value is still there. The refresh waits
    // until after it, so that the tree is rebuilt under the new setting.
    const bool rebuild = TreeView1->RootCount() > 0 && Bank().source_format == SOURCE_AKAI_CD &&
                         d.Settings.AkaiShowEmptyPart != settings.AkaiShowEmptyPart;
    settings = d.Settings;
    if (rebuild) Refresh1Click(nullptr);
    FWaveOutDevice = settings.PrefWaveOutDevice;
    FSynthDevice = settings.PrefSynthDevice;
    FMidiInDevice = settings.PrefMidiInDevice;
    FSfCardAudition = 0;
    // Signals are blocked so that placing the slider is not taken for a move by the user. Its
    // position is the negated volume: -600 sits at 600.
    TrackBar1->blockSignals(true);
    TrackBar1->SetPosition(-settings.AudioVol);
    TrackBar1->blockSignals(false);
    TreeView1->setCursor(Screen()->CursorFor(settings.TreeOneClick ? crHandPoint : crArrow));
    // The converter window names its keys under the middle C just chosen.
    if (vrlp::sampler::ConverterWindow* w = vrlp::sampler::converter_window()) w->redraw();
  }
  // Runs after a cancel as well. The label shows the same text that the dialog gives its Label5 or
  // its CheckBox23, depending on RealTimeSampler.
  Label20->SetCaption(Text(settings.RealTimeSampler == 0 ? 356 : 386));
  update();
  SetBusyCursor(crDefault);
}

void TForm1::Menu_Opcje1Click(TMenuItem*) {
  // No copy is passed here, so the old value is kept to tell afterwards whether the tree must be
  // read again.
  const uint8_t all_volumes = settings.AkaiAllVolumes;
  CenterOnMainWindow(Form_Opcje1);
  Form_Opcje1->ShowModal();
  if (settings.AkaiAllVolumes != all_volumes) Refresh1Click(nullptr);
}

void TForm1::Menu_Opcje2Click(TMenuItem*) {
  CenterOnMainWindow(Form_Opcje2);
  Form_Opcje2->ShowModal();
}

void TForm1::Menu_WusikFolderClick(TMenuItem*) {
  // ShowModal returns only when the dialog closes, so the highlight lasts for this one opening and
  // a later plain opening starts without it.
  Form_Opcje2->FHighlight = 1;
  Menu_Opcje2Click(nullptr);
  Form_Opcje2->FHighlight = 0;
}

void TForm1::Menu_SampleFoldersClick(TMenuItem*) {
  TForm7& d = *Form7;
  const bool pl = FLanguage == 1;
  d.SetCaption(pl ? "Docelowe katalogi dla konwertowanych sampli" : "Destination folders for converted samples");
  d.Label1->SetCaption(pl ? "Dostępne w SFZ, Kontakt, HALion" : "Supported by SFZ, Kontakt, HALion");
  d.FLayout = settings.FolderSetupMode;
  CenterOnMainWindow(&d);
  d.ShowModal();
  // Taken over however the dialog was closed; there is no OK flag to test.
  settings.FolderSetupMode = d.FLayout;
}

int32_t TForm1::preferences_language() const { return FLanguage; }
std::string TForm1::preferences_text(int slot) const { return Text(slot); }

std::vector<std::string> TForm1::synth_port_names() const {
  std::vector<std::string> v;
  for (const MidiDeviceEntry& e : FSoundFontDevices) v.push_back(e.name);
  return v;
}
// Built from the same list and in the same order as synth_port_names(), so one index means the
// same port in both. The entry's extra field is its MIDI output number.
std::vector<int32_t> TForm1::synth_port_midi_outs() const {
  std::vector<int32_t> v;
  for (const MidiDeviceEntry& e : FSoundFontDevices) v.push_back(e.extra);
  return v;
}
std::vector<std::string> TForm1::midi_out_names() const {
  std::vector<std::string> v;
  for (const MidiDeviceEntry& e : FMidiOutDevices) v.push_back(e.name);
  return v;
}
std::vector<std::string> TForm1::midi_in_names() const {
  std::vector<std::string> v;
  for (const MidiDeviceEntry& e : FMidiInDevices) v.push_back(e.name);
  return v;
}
std::vector<std::string> TForm1::wave_out_names() const {
  std::vector<std::string> v;
  for (const WaveOutDeviceEntry& e : FWaveOutDevices) v.push_back(e.name);
  return v;
}
std::vector<std::string> TForm1::direct_sound_names() const { return FDSoundDevices; }

bool TForm1::direct_sound_chosen() const { return DirectSoundChosen(); }
int32_t TForm1::direct_sound_device() const { return FDSoundDevice; }
void TForm1::set_direct_sound_selected(bool selected) { FDSoundSelected = selected ? 1 : 0; }
void TForm1::set_direct_sound_device(int32_t device) { FDSoundDevice = device; }
void TForm1::close_direct_sound() { DSound.close(); }
// Returns a reference to the field itself, so an assignment by the caller changes the size used
// for that kind of output.
int32_t& TForm1::playback_buffer_frames(bool direct_sound) {
  return direct_sound ? FDSoundHalfFrames : FPlayBufFrames;
}

void TForm1::close_midi_in() { CloseMidiIn(); }
void TForm1::open_midi_in() { OpenMidiIn(); }
void TForm1::close_midi_out() { CloseMidiOut(); }
// Keeps the field and the setting in step but does not reopen the port; that takes close_midi_in()
// and open_midi_in().
void TForm1::set_midi_in_device(int32_t device) {
  FMidiInDevice = device;
  settings.PrefMidiInDevice = device;
}

// These are the live settings, not the preferences dialog's copy. Anything written here while that
// dialog is open is overwritten by its copy on OK.
SETTINGS& TForm1::program_settings() { return settings; }
void TForm1::show_volume(int32_t volume) { TrackBar1->SetPosition(-volume); }
void TForm1::reset_export_options() { dl::reset_export_options(*this); }
void TForm1::center_form_over(const QWidget* owner, vcl::TForm* form) { CenterFormOver(owner, form); }
