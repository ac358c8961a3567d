// The main window's run-time state: the parts the model and the formats are
// given (model/window_state.h) and what only the program's windows and the
// conversion driver use. It has no window-system types, so the main window
// (TForm1) derives from it and tests make their own.
#pragma once
#include <cstdint>
#include <string>

#include "model/window_state.h"

class TForm1State : public FormOptions,
                    public BankCursor,
                    public BankList,
                    public SampleEdits,
                    public WaveformCache,
                    public EffectiveValues,
                    public ModelView {
 public:
  TForm1State() = default;
  ~TForm1State() override = default;

  // The program's title and version: the caption of the main window, of the
  // preview window and of every message box. Set once at start-up.
  char caption[272] = {};

  // Texts, keys and paths.
  std::string FSourceFormat;
  std::string FDestFormat;
  std::string FSettingsPath;
  std::string FLastDir;
  std::string FExplorerPath;
  std::string FLastSavedDir;  // the Solton save dialog's folder, for this run

  // Browser.
  std::string FFolder;  // folder listed by the browser
  int32_t FAkaiPartition = 0;
  uint8_t FAudioFilter[20] = {};

  // Program flags.
  uint8_t FBrowserBusy = 0;
  int32_t FExportCaller = 0;

  // Snapshot and export state.
  ModelSnapshot FModelSnapshot;
  int32_t FWrittenSize = 0;
  uint8_t FSingleOutputFile = 0;
  std::string FEditorCommandLine;
  int32_t FEditExportCount = 0;
  int32_t FOverwriteMode = 0;
};
