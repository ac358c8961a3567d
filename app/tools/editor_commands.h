// The external audio editor's three commands and the taking back of the
// edited files, without a window: which samples are written and named on
// the editor's argument list, the folder export, and what is read back when
// the program becomes active again.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/form_state.h"

class SF2;

namespace vrlp::tools {

enum class EditorOutcome {
  Started,        // the files are written and the editor is running
  NothingToSend,  // no sample to send (the send-all command stays silent)
  NoSample,       // "Please select a sample."
  NoEditor,       // "Audio editor application not assigned."
  StartFailed,    // "CreateProcess failed."; the files are written and are read back all the same
};
std::string editor_message(EditorOutcome o, int32_t language);

// Sends the current sample: a mono file per half of a pair with
// "AudioEditorExportMono", each half written and named once; else one file
// with the sample's channels. said (here and below) is the bank's memory of
// the damaged FLAC stream said last (nullptr: none). written (here and
// below) runs once the files are written and before the editor starts: an
// editor may replace a file at once, and a watch set after that would never
// see the change.
EditorOutcome send_current_sample(SF2& bank, TForm1State& form, int32_t sample, std::string* error = nullptr,
                                  std::string* said = nullptr, const std::function<void()>& written = nullptr);
// Sends every sample of the list (node data in list order; other values
// are not samples and are skipped).
EditorOutcome send_listed_samples(SF2& bank, TForm1State& form, const std::vector<int32_t>& list,
                                  std::string* error = nullptr, std::string* said = nullptr,
                                  const std::function<void()>& written = nullptr);
// Writes every listed sample into folder ("EDIT%05i <name>.wav"); done(k)
// is called after item k (counted from 1).
void export_listed_samples(SF2& bank, TForm1State& form, const std::vector<int32_t>& list,
                           const std::string& folder, const std::function<void(int)>& done,
                           std::string* said = nullptr);
// Some sample of the bank has been handed to the editor.
bool has_edited_samples(const SF2& bank);
// Reads every edited sample's file again; true when some sample is edited
// (the window then reloads the current sample's view).
bool reload_edited_samples(SF2& bank, TForm1State& form);

}  // namespace vrlp::tools
