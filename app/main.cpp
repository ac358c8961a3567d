// Program entry: the application, its twenty windows and the switches.
#include <QApplication>
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/form_shells.h"
#include "app/log_file.h"
#include "app/main_window/main_window.h"
#include "app/settings_store.h"
#include "app/switches.h"
#include "app/window_services.h"
#include "formats/audio/audio_writer.h"
#include "model/temp_folder.h"
#include "model/window_state.h"
#include "platform/audio/output_stream.h"
#include "platform/scsi/sg_pass_through.h"
#include "platform/version.h"
#include "plugins/debug_trace.h"
#include "plugins/vst_converter.h"

int main(int argc, char** argv) {
  // Before any thread: a sound server that stops must not end the program.
  vrlp::audio::ignore_broken_pipes();
  QApplication app(argc, argv);
  vcl::Application()->Title = "Vorlamp";
  vcl::Application()->HelpFile.clear();
  QApplication::setApplicationName("Vorlamp");
  vrlp::apply_desktop_look();
  // What an instance that was killed left in the temporary folder goes now.
  vrlp::remove_stale_temp_folders();

  vrlp::disks::set_pass_through_factory([] { return vrlp::platform::make_sg_pass_through(); });
  create_forms();

  std::string command_line;
  for (int i = 1; i < argc; ++i) command_line += std::string(i > 1 ? " " : "") + argv[i];
  std::string self = vrlp::program_path();
  if (self.empty() && argc > 0) self = argv[0];
  const vrlp::Switches sw = vrlp::read_switches(command_line, std::filesystem::path(self).filename().string());
  Form1->FDebug = 0;
  g_dither_switch = 0;
  g_logfile_switch = 0;
  if (sw.debug) Form1->FDebug = 1;
  if (sw.dither) g_dither_switch = 1;
  if (sw.logfile) g_logfile_switch = 1;
  // The WAV writer's trace goes to "logfile.txt"; write_log_line does nothing unless the switch is on.
  AUDIO::log_sink = write_log_line;
  // So do the traces of the audio engine, the sampler and the plug-in host.
  vrlp::set_trace_sink([](const std::string& text) { write_log_line(text.c_str()); });

  Form1->Show();
  try {
    app.exec();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vrlp: %s\n", e.what());
  }
  {
    // The sampler stops its devices and puts its settings into the store,
    // and so does the list of VST folders; the main window then writes the
    // file once with its own.
    const vrlp::SettingsBatch batch(vrlp::settings_store());
    vrlp::vst_converter().shutdown();
    FormVSTFolders->FormDestroy();
    Form1->FormDestroy();
  }
  destroy_forms();
  return 0;
}
