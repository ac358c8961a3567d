#include "dialogs/preferences_form.h"

#include <QKeyEvent>
#include <string>
#include <vector>

#include "dialogs/audio_buffer_form.h"
#include "dialogs/option_rules.h"
#include "model/bank_model.h"
#include "platform/audio/output_stream.h"

using namespace vcl;
namespace dl = vrlp::dialogs;

const char* TForm_Preferences::pick(const char* english, const char* polish_text) const {
  return Host && Host->preferences_language() == 1 ? polish_text : english;
}

TForm_Preferences::TForm_Preferences(QWidget* owner) : TForm(owner, "Form_Preferences") {
  QWidget* c = Client();
  Settings.reset();
  int y = 8;
  auto header = [&](TPanel*& panel, TLabel*& label, const char* pname, const char* lname) {
    panel = new TPanel(c, pname);
    panel->SetColor(RGBColor(128, 128, 128));
    panel->SetBounds(8, y, 464, 20);
    label = new TLabel(panel, lname);
    label->Font.Color = clWhite;
    label->Font.Bold = true;
    label->ApplyFont();
    label->move(6, 2);
    y += 24;
  };
  auto box = [&](const char* name, int x = 16, int w = 450) {
    auto* b = new TCheckBox(c, name);
    b->SetBounds(x, y, w, 20);
    b->OnClick = [this](QObject* s) { CheckBox1Click(s); };
    return b;
  };
  auto label = [&](const char* name, int x) {
    auto* l = new TLabel(c, name);
    l->move(x, y + 2);
    return l;
  };

  header(Panel1, Label7, "Panel1", "Label7");
  CheckBox1 = box("CheckBox1");
  CheckBox1->SetCaption("Show hidden && system directories.");
  y += 22;
  CheckBox2 = box("CheckBox2");
  CheckBox2->SetCaption("Sort presets alphabetically.");
  y += 22;
  CheckBox3 = box("CheckBox3");
  CheckBox3->SetCaption("Sort samples alphabetically.");
  y += 22;
  CheckBox21 = box("CheckBox21");
  y += 22;
  CheckBox22 = box("CheckBox22");
  y += 24;
  Label1 = label("Label1", 16);
  auto* middle = new QWidget(c);
  middle->setGeometry(280, y, 190, 22);
  RadioButton1 = new TRadioButton(middle, "RadioButton1");
  RadioButton2 = new TRadioButton(middle, "RadioButton2");
  RadioButton3 = new TRadioButton(middle, "RadioButton3");
  const char* const octave[3] = {"C3", "C4", "C5"};
  TRadioButton* const buttons[3] = {RadioButton1, RadioButton2, RadioButton3};
  for (int i = 0; i < 3; ++i) {
    buttons[i]->SetBounds(i * 60, 0, 56, 20);
    buttons[i]->SetCaption(octave[i]);
    buttons[i]->OnClick = [this](QObject* s) { RadioButton1Click(s); };
  }
  y += 28;

  header(Panel2, Label8, "Panel2", "Label8");
  Label2 = label("Label2", 16);
  TrackBar1 = new TTrackBar(c, "TrackBar1");
  TrackBar1->SetRange(-60, 0);
  TrackBar1->SetBounds(140, y, 250, 24);
  StaticText1 = new TStaticText(c, "StaticText1");
  StaticText1->move(400, y + 2);
  y += 28;
  CheckBox4 = box("CheckBox4");
  y += 24;
  Label4 = label("Label4", 16);
  ComboBox1 = new TComboBox(c, "ComboBox1");
  ComboBox1->SetBounds(140, y, 240, 22);
  SpeedButton1 = new TSpeedButton(c, "SpeedButton1");
  SpeedButton1->SetBounds(386, y, 86, 22);
  y += 26;
  CheckBox24bit = box("CheckBox24bit");
  y += 28;

  header(Panel3, Label9, "Panel3", "Label9");
  CheckBox23 = box("CheckBox23");
  y += 24;
  Label5 = label("Label5", 16);
  ComboBox2 = new TComboBox(c, "ComboBox2");
  ComboBox2->SetBounds(180, y, 292, 22);
  y += 26;
  CheckBox5 = box("CheckBox5");
  y += 22;
  CheckBox8 = box("CheckBox8");
  CheckBox8->SetCaption("Bank/File audition during browsing.");
  y += 28;

  header(Panel5, LabelMidiInput, "Panel5", "LabelMidiInput");
  Label6 = label("Label6", 16);
  ComboBox3 = new TComboBox(c, "ComboBox3");
  ComboBox3->SetBounds(180, y, 292, 22);
  y += 26;
  Label3 = label("Label3", 16);
  TrackBar2 = new TTrackBar(c, "TrackBar2");
  TrackBar2->SetRange(0, 127);
  TrackBar2->SetBounds(180, y, 240, 24);
  StaticText2 = new TStaticText(c, "StaticText2");
  StaticText2->move(430, y + 2);
  y += 30;

  header(Panel4, Label10, "Panel4", "Label10");
  Label11 = label("Label11", 16);
  Memo1 = new TMemo(c, "Memo1");
  Memo1->setReadOnly(true);
  Memo1->SetBounds(80, y, 300, 40);
  SpeedButton2 = new TSpeedButton(c, "SpeedButton2");
  SpeedButton2->SetBounds(386, y, 86, 22);
  y += 44;
  CheckBox6 = box("CheckBox6");
  CheckBox6->SetCaption("update loop");
  y += 22;
  CheckBox7 = box("CheckBox7");
  CheckBox7->SetCaption("export mono");
  y += 30;

  Button1 = new TButton(c, "Button1");
  Button1->SetBounds(16, y, 100, 26);
  Button2 = new TButton(c, "Button2");
  Button2->SetBounds(200, y, 272, 26);
  Button1->Default = true;
  KeepInView = {Button1, Button2};
  SetClientSize(480, y + 36);

  TrackBar1->OnChange = [this](QObject*) { TrackBar1Change(); };
  TrackBar2->OnChange = [this](QObject*) { TrackBar2Change(); };
  ComboBox1->OnChange = [this](QObject*) { ComboBox1Click(); };
  ComboBox2->OnChange = [this](QObject*) { ComboBox2Click(); };
  ComboBox3->OnChange = [this](QObject*) { ComboBox3Click(); };
  SpeedButton1->OnClick = [this](QObject*) { SpeedButton1Click(); };
  SpeedButton2->OnClick = [this](QObject*) { SpeedButton2Click(); };
  Button1->OnClick = [this](QObject*) { Button1Click(); };
  Button2->OnClick = [this](QObject*) { Button2Click(); };
  OnShow = [this](QObject*) { FormShow(); };
  OnShortCut = [this](int key, int, bool& handled) { FormShortCut(key, handled); };
  FormCreate();
}

void TForm_Preferences::FormCreate() {
  TrackBar1->SelectionRange = false;
  TrackBar2->SelectionRange = false;
  FMidiHighlight = 0;
}

void TForm_Preferences::FormShow() {
  Panel5->SetColor(FMidiHighlight ? RGBColor(255, 0, 0) : RGBColor(128, 128, 128));
  CheckBox24bit->SetCaption(pick(" 24-bit Playback ", " Odtwarzanie 24-bitowe "));
  FResetExportOptions = 0;
  FillControls();
}

void TForm_Preferences::EnableSynthControls(bool on) {
  Label5->setEnabled(on);
  ComboBox2->setEnabled(on);
  CheckBox5->setEnabled(on);
}

void TForm_Preferences::FillControls() {
  updating_ = 1;
  Label7->SetCaption(pick("GRAPHICAL:", "GRAFICZNE:"));
  Label8->SetCaption(pick("AUDIO PLAYBACK:", "ODTWARZANIE AUDIO:"));
  Label9->SetCaption(pick("REAL-TIME AUDITIONING:", "ODSŁUCHIWANIE BARW:"));
  LabelMidiInput->SetCaption(pick("MIDI IN (EXTERNAL KEYBOARD):", "WEJŚCIE MIDI (ZEWNĘTRZNA KLAWIATURA):"));
  CheckBox23->SetCaption(pick("FluidSynth (built-in synth).", "FluidSynth (wbudowany syntezator)."));
  Label10->SetCaption(pick("EXTERNAL AUDIO EDITOR:", "ZEWNĘTRZNY EDYTOR AUDIO:"));
  Label11->SetCaption("Program:");
  SpeedButton2->SetCaption(pick("Assign...", "Ustaw..."));
  CheckBox6->SetCaption(pick("Update loop changes when back from audio editor.",
                             "Aktualizuj zmiany loopa po powrocie z edytora audio."));
  CheckBox7->SetCaption(pick("Export to mono L/R.", "Eksportuj sample w mono L/R."));
  CheckBox8->SetCaption(pick("Bank/File audition during browsing.",
                             "Odsłuchiwanie podczas przeglądania banków i plików."));

  const SETTINGS& s = Settings;
  CheckBox1->SetChecked(s.ShowHiddenDirs != 0);
  CheckBox2->SetChecked(s.SortPresets != 0);
  CheckBox3->SetChecked(s.SortSamples != 0);
  CheckBox21->SetChecked(s.TreeOneClick != 0);
  CheckBox22->SetChecked(s.Wave3D != 0);
  CheckBox4->SetChecked(s.AutoPlayOnClick != 0);
  CheckBox5->SetChecked(s.LayerAuditioning != 0);
  CheckBox23->SetChecked(s.RealTimeSampler == 1);
  CheckBox24bit->SetChecked(s.MME24bitPlayback != 0);
  const int middle = dl::middle_c_button(s.MiddleC);
  RadioButton1->SetChecked(middle == 0);
  RadioButton2->SetChecked(middle == 1);
  RadioButton3->SetChecked(middle == 2);

  TrackBar2->SetPosition(s.MidiVolume);
  StaticText2->SetCaption(std::to_string(s.MidiVolume));
  TrackBar1->SetPosition(s.AudioVol);
  StaticText1->SetCaption(dl::volume_text(s.AudioVol));

  const char* const none = pick("<none>", "<brak>");
  ComboBox2->Clear();
  ComboBox2->Add(none);
  const std::vector<std::string> ports = Host->synth_port_names();
  for (const std::string& name : ports) ComboBox2->Add(name);
  ComboBox2->SetItemIndex(s.PrefSynthDevice >= 0 && s.PrefSynthDevice + 1 < ComboBox2->Count() ? s.PrefSynthDevice + 1
                                                                                              : 0);
  if (ports.empty() || s.RealTimeSampler == 1) EnableSynthControls(false);

  // The silent stand-in for a missing sound card, and the mark of the
  // looping-buffer outputs, are named in the window's language.
  auto shown = [this](std::string name) {
    if (name == vrlp::audio::kNullDeviceName)
      name = pick(vrlp::audio::kNullDeviceName, "Brak karty dźwiękowej (wyjście bez dźwięku)");
    return name;
  };
  std::vector<std::string> outputs = Host->wave_out_names(), dsound = Host->direct_sound_names();
  for (std::string& name : outputs) name = shown(name);
  for (std::string& name : dsound) name = shown(name);
  const std::string default_output = std::string(pick("Default output", "Wyjście domyślne")) + " (" +
                                     shown(vrlp::audio::default_output_device().name) + ")";
  const std::vector<std::string> entries =
      dl::audio_device_entries(default_output, outputs, dsound, Host && Host->preferences_language() == 1);
  ComboBox1->Clear();
  for (const std::string& e : entries) ComboBox1->Add(e);
  int entry = dl::audio_device_entry(s.PrefWaveOutDevice, Host->direct_sound_chosen(), Host->direct_sound_device(),
                                     outputs.size());
  if (entry < 0 || entry >= ComboBox1->Count()) entry = 0;
  ComboBox1->SetItemIndex(entry);
  last_audio_entry_ = entry;

  ComboBox3->Clear();
  ComboBox3->Add(none);
  for (const std::string& name : Host->midi_in_names()) ComboBox3->Add(name);
  ComboBox3->SetItemIndex(s.PrefMidiInDevice >= 0 && s.PrefMidiInDevice + 1 < ComboBox3->Count()
                              ? s.PrefMidiInDevice + 1
                              : 0);

  const std::string editor = get_text(s.AudioEditorPath);
  Memo1->setPlainText(qs(editor.empty() ? std::string(none) : editor));
  Memo1->SetHint(editor);
  CheckBox6->SetChecked(s.AudioEditorUpdateLoop != 0);
  CheckBox7->SetChecked(s.AudioEditorExportMono != 0);
  CheckBox8->SetChecked(s.BankFileAudition != 0);
  updating_ = 0;
}

void TForm_Preferences::FormShortCut(int key, bool& handled) {
  if (key != Qt::Key_Escape) return;
  handled = true;
  FOk = 0;
  Close();
}

void TForm_Preferences::Button1Click() {
  if (FResetExportOptions) Host->reset_export_options();
  FResetExportOptions = 0;
  FOk = 1;
  Close();
}

void TForm_Preferences::Button2Click() {
  Screen()->SetCursor(crHourGlass);
  Host->close_midi_in();
  set_text(Settings.AbsolutePath, get_text(Host->program_settings().AbsolutePath));
  const bool have_ports = !Host->synth_port_names().empty();
  dl::default_preferences(Settings, have_ports);
  FResetExportOptions = 1;
  SpeedButton1->Show();
  Host->set_direct_sound_selected(false);
  Host->close_direct_sound();
  FillControls();
  if (!(!have_ports || Settings.RealTimeSampler == 1)) EnableSynthControls(true);
  Host->set_midi_in_device(Settings.PrefMidiInDevice);
  Host->open_midi_in();
  Screen()->SetCursor(crDefault);
}

void TForm_Preferences::CheckBox1Click(QObject* sender) {
  if (updating_) return;
  SETTINGS& s = Settings;
  auto toggle = [](uint8_t& v) { v = v ? 0 : 1; };
  if (sender == CheckBox1) toggle(s.ShowHiddenDirs);
  if (sender == CheckBox2) toggle(s.SortPresets);
  if (sender == CheckBox3) {
    toggle(s.SortSamples);
    s.SortMoreSamples = 0;
  }
  if (sender == CheckBox21) toggle(s.TreeOneClick);
  if (sender == CheckBox4) toggle(s.AutoPlayOnClick);
  if (sender == CheckBox5) toggle(s.LayerAuditioning);
  if (sender == CheckBox22) s.Wave3D = CheckBox22->Checked() ? 1 : 0;
  if (sender == CheckBox6) s.AudioEditorUpdateLoop = CheckBox6->Checked() ? 1 : 0;
  if (sender == CheckBox7) s.AudioEditorExportMono = CheckBox7->Checked() ? 1 : 0;
  if (sender == CheckBox8) s.BankFileAudition = CheckBox8->Checked() ? 1 : 0;
  if (sender == CheckBox24bit) {
    Host->close_direct_sound();
    s.MME24bitPlayback = s.MME24bitPlayback ? 0 : 1;
  }
  if (sender == CheckBox23) {
    s.RealTimeSampler = CheckBox23->Checked() ? 1 : 0;
    // Without a synthesizer port there is nothing to choose either way.
    EnableSynthControls(!CheckBox23->Checked() && !Host->synth_port_names().empty());
  }
}

void TForm_Preferences::RadioButton1Click(QObject* sender) {
  if (updating_) return;
  if (sender == RadioButton1) Settings.MiddleC = 48;
  if (sender == RadioButton2) Settings.MiddleC = 60;
  if (sender == RadioButton3) Settings.MiddleC = 72;
}

void TForm_Preferences::TrackBar2Change() {
  if (updating_) return;
  Settings.MidiVolume = TrackBar2->Position();
  StaticText2->SetCaption(std::to_string(Settings.MidiVolume));
}

void TForm_Preferences::TrackBar1Change() {
  if (updating_) return;
  Settings.AudioVol = TrackBar1->Position();
  StaticText1->SetCaption(dl::volume_text(Settings.AudioVol));
  Host->show_volume(TrackBar1->Position());
}

void TForm_Preferences::ComboBox1Click() {
  if (updating_) return;
  std::vector<std::string> entries;
  for (int i = 0; i < ComboBox1->Count(); ++i) entries.push_back(ComboBox1->Item(i));
  const dl::AudioChoice c = dl::audio_device_choice(entries, ComboBox1->ItemIndex(), Host->wave_out_names().size(),
                                                    Host->direct_sound_names().size());
  if (c.separator) {
    updating_ = 1;
    ComboBox1->SetItemIndex(last_audio_entry_);
    updating_ = 0;
    return;
  }
  Host->close_direct_sound();
  Host->set_direct_sound_selected(false);
  if (c.dsound) {
    Host->set_direct_sound_selected(true);
    Host->set_direct_sound_device(c.dsound_device);
  } else {
    Settings.PrefWaveOutDevice = c.driver_audio;
  }
  last_audio_entry_ = ComboBox1->ItemIndex();
}

void TForm_Preferences::ComboBox2Click() {
  if (updating_) return;
  Host->close_midi_out();
  Settings.PrefSynthDevice = ComboBox2->ItemIndex() - 1;
  ComboBox2->SetHint(dl::synth_hint(Settings.PrefSynthDevice, Host->synth_port_midi_outs(), Host->midi_out_names()));
  Host->close_midi_in();
}

void TForm_Preferences::ComboBox3Click() {
  if (updating_) return;
  Host->close_midi_in();
  const int32_t device = ComboBox3->ItemIndex() - 1;
  Settings.PrefMidiInDevice = device;
  Host->set_midi_in_device(device);
  Host->open_midi_in();
}

void TForm_Preferences::SpeedButton1Click() {
  TForm_AudioBuf& b = *Form_AudioBuf;
  const bool dsound = Host->direct_sound_chosen();
  int32_t& stored = Host->playback_buffer_frames(dsound);
  b.FFrames = stored;
  b.FDirectSound = dsound ? 1 : 0;
  b.SetCaption(Host->preferences_text(dsound ? 383 : 390));
  b.Button2->SetCaption(Host->preferences_text(384));
  b.FSamplesWord = pick(" samples", " próbek");
  Host->center_form_over(this, &b);
  b.ShowModal();
  if (dsound) Host->close_direct_sound();
  // Only OK takes the size; Cancel and the close box leave it as it was.
  if (b.FOk) stored = b.FFrames;
}

void TForm_Preferences::SpeedButton2Click() {
  TOpenDialog d;
  d.Title = pick("External audio editor", "Zewnętrzny edytor audio");
  d.Filter = "Program (*)|*";
  // The folder of the editor chosen before, else where programs are installed.
  const std::string before = get_text(Settings.AudioEditorPath);
  const size_t slash = before.rfind('/');
  d.InitialDir = slash != std::string::npos && slash > 0 ? before.substr(0, slash) : std::string("/usr/bin");
  const bool chosen = OpenDialogOverride ? OpenDialogOverride(d) : d.Execute(this);
  if (!chosen || d.FileName.empty()) return;
  Memo1->setPlainText(qs(d.FileName));
  Memo1->SetHint(d.FileName);
  set_text(Settings.AudioEditorPath, d.FileName);
}
