// The conversion driver: the Convert command over the banks selected in the
// bank list, the double-click conversion of presets picked in the preset
// tree, and a headless run for the benchmark.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/convert/env.h"
#include "app/convert/sample_export.h"
#include "app/form_state.h"

namespace vrlp::convert {

struct RunResult {
  bool ran = false;          // the checks passed and the dialog was accepted
  int banks_written = 0;     // banks whose destination step ran
  int banks_failed = 0;      // banks that could not be read (skipped)
  bool cancelled = false;     // by Cancel, or stopped at a file that could not be written
  int files_written = 0;
  int files_failed = 0;      // files that could not be written
  int samples_left_out = 0;  // samples whose zones the files written go without
  std::string path;          // output path of the dialog (folder + name)
  // Headless runs: the text of the first message box the run showed (with
  // no window to see it), which says why a run that did not run did not.
  std::string said;
};

// TForm1::SpeedButton4Click. export_current runs the sample list's export
// (ExportCurrentSample) when the browser shows loose audio files; empty:
// export_current_sample without a window.
RunResult convert_selected_banks(ConvertEnv& env, const std::function<void()>& export_current = {});

// TForm1::TreeView2DblClick after the window's own conditions (a top-level
// node selected, the press not on its button, icon or indent): picked are
// the preset numbers of the selected top-level nodes in tree order; empty
// converts every preset.
RunResult convert_tree_presets(ConvertEnv& env, const std::vector<uint32_t>& picked);

// The folder the save dialogs open in: the last output folder while it
// exists, else the loaded bank's folder, else the folder being browsed.
std::string first_dialog_folder(const TForm1State& form);

// The Convert command's save dialog for the key (filter, template, extension).
SaveDialogRequest convert_dialog_request(const TForm1State& form, const std::string& key, bool double_click);

// Converts every preset of one bank file to destination key into out_folder
// with no window, as Convert does with the whole bank selected: the bank file
// is opened through ops into the run's own bank (bank, the caller's, gives
// the settings and is left as it is), written through writers. Progress
// lines go to the host.
RunResult convert_bank_headless(const SF2& bank, const std::string& bank_path, const std::string& key,
                                const std::string& out_folder, IWriterRegistry& writers, IModelOps& ops);
// The same as the double click does with every preset of the bank picked in
// the preset tree (each preset its own file for the per-preset keys); the
// bank file is opened into bank and stays there, as a click opens it into
// the window's bank; the run converts a copy of it.
RunResult convert_presets_headless(SF2& bank, const std::string& bank_path, const std::string& key,
                                   const std::string& out_folder, IWriterRegistry& writers, IModelOps& ops);
// Convert with no window while the browser shows loose audio files: bank and
// form are the listing's (browser::list_audio_file), form.FCurSample the
// sample picked in it; the sample is exported to the sample key into
// out_folder, named as the export proposes. A key that is no sample key is
// refused as Convert refuses it (said).
RunResult export_sample_headless(const SF2& bank, TForm1State& form, const std::string& key,
                                 const std::string& out_folder, IWriterRegistry& writers, IModelOps& ops);

}  // namespace vrlp::convert
