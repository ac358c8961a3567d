// The main window's three converter commands: each sets the sampler's mode
// and title, stops the devices, opens the converter window and starts the
// devices again. While the window exists the main window's MIDI input plays
// the sampler's instrument.
#include "app/form_shells.h"
#include "app/main_window/main_window.h"
#include "app/sampler/converter_window.h"
#include "dialogs/preferences_form.h"
#include "plugins/vst_converter.h"

#include <QCoreApplication>
#include <QMenuBar>
#include <algorithm>
#include <cstring>
#include <filesystem>

using namespace vcl;

namespace {

void open_converter(TForm1& f, int mode, bool hardware, bool instrument) {
  vrlp::VSTCONVERTER& vc = vrlp::vst_converter();
  vc.window_title = vrlp::sampler::converter_title(mode, f.FLanguage);
  f.StopPlayback(true);
  vc.asio_stop();
  vc.close_midi_output();
  if (hardware) {
    vc.get_midi_outputs();
    vc.open_midi_output();
  }
  vc.buttons[vrlp::conv::kMidiIn].state = f.FMidiIn ? 1 : 0;
  vc.hardware_mode.store(hardware ? 1 : 0);
  vc.vst_instrument_mode = instrument ? 1 : 0;
  vc.language = f.FLanguage;

  vrlp::sampler::MainWindowLinks links;
  links.stop_playback = [&f] { f.StopPlayback(true); };
  links.midi_in_open = [&f] { return f.FMidiIn != nullptr; };
  links.midi_in_chosen = [&f] { return f.FMidiInDevice != -1; };
  links.open_midi_in = [&f] { f.OpenMidiIn(); };
  links.close_midi_in = [&f] { f.CloseMidiIn(); };
  links.preferences_for_midi_in = [&f] {
    Form_Preferences->FMidiHighlight = 1;
    f.Menu_PrefClick(nullptr);
    Form_Preferences->FMidiHighlight = 0;
  };
  links.show_vst_folders = [] { FormVSTFolders->ShowModal(); };
  links.sampling_dialog = [&f](std::string& preset, std::string& sample) {
    TForm21& d = *Form21;
    d.PresetName->SetText(preset);
    d.SampleName->SetText(sample);
    f.CenterOnMainWindow(&d);
    d.ShowModal();
    preset = d.PresetName->Text();
    sample = d.SampleName->Text();
    return d.FResult != 0;
  };
  links.run_sampling = [&f] { vrlp::vst_converter().sampling_run(f, f.Document()); };
  // The main window's own controls and menus, not its owned windows: the
  // converter window stays usable (Cancel, Escape).
  links.set_main_enabled = [&f](bool on) {
    f.Client()->setEnabled(on);
    if (f.menuBar()) f.menuBar()->setEnabled(on);
  };
  links.show_sampled_bank = [&f](const std::string& label1, const std::string& label4) {
    // The loop changes kept for their undo were of the bank sampled over.
    f.forget_loop_edits();
    f.RebuildPresetTree();
    f.RebuildSampleList();
    // The opened bank's own refresh runs first; the run's labels stay.
    QCoreApplication::processEvents();
    f.MirrorLists();
    f.SelectFirstPreset();
    QCoreApplication::processEvents();
    f.Label1->SetCaption(label1);
    f.Label4->SetCaption(label4);
    f.ShowSampledBankInList();
  };
  links.refresh_main_window = [&f] { f.update(); };
  links.note_name = [&f](int key) {
    const int i = key + f.settings.MiddleC - 48;
    return i < 0 || i > 255 ? std::string() : std::string(f.FNoteNames[i], strnlen(f.FNoteNames[i], sizeof f.FNoteNames[i]));
  };
  links.closed = [&f] {
    f.FSamplerMidi = nullptr;
    f.Show();
    f.activateWindow();
  };
  vrlp::sampler::ConverterWindow* w = vrlp::sampler::show_converter_window(&f, vc, links);
  f.FSamplerMidi = [](int status, int data1, int data2) { vrlp::vst_converter().send_midi(status, data1, data2); };

  vc.asio_start();
  vc.list_asio_channels();
  w->device_menus_changed();
  vc.use_asio_channels();
  w->redraw();
}

}  // namespace

void TForm1::ShowSampledBankInList() {
  // The Files list names the sampled bank as its last entry (the path list's
  // entry for it), chosen alone; the other files stay to be clicked.
  const int32_t n = FBankIndex;
  if (n < 0 || size_t(n) >= FPathList.size()) return;
  const std::filesystem::path file(FBankPath);
  const std::string name = file.filename().string();
  if (n > ListBox1->Count() || (n < ListBox1->Count() && ListBox1->Item(n) != name)) {
    // A list that does not follow the path list (a disc's volumes): the bank stands alone.
    FPathList = {FPathList[size_t(n)]};
    FBankIndex = 0;
    ListBox1->Clear();
  }
  if (FBankIndex == ListBox1->Count()) {
    ListBox1->Add(name);
    ListBox1->SetItemHint(FBankIndex, file.parent_path().string());
  }
  ListBox1->clearSelection();
  ListBox1->SetItemIndex(FBankIndex);
  ListBox1->scrollToItem(ListBox1->item(FBankIndex));
  SpeedButton4->Show();
  Panel3->SetCaption("");
  Label1->Show();
  Label4->Show();
  UpdateListHeaders(3, false);
  ShowFileSize(FBankPath);
}

void TForm1::Menu_VSTConverterClick(TMenuItem*) { open_converter(*this, 0, false, true); }

void TForm1::Menu_HardwareConverterClick(TMenuItem* sender) {
  if (sender && sender->Name == "Menu_HardwareConverter_RealTime")
    open_converter(*this, 2, true, true);
  else
    open_converter(*this, 1, true, false);
}
