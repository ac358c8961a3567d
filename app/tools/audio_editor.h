// The round trip through an external audio editor: samples are written as
// WAV files (their edit scripts applied) and from then on read from those
// files; the editor is started on them; when the program becomes active
// again the files are read back, with the loop the editor left in "smpl".
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "app/form_state.h"

class SF2;

// The system's folder chooser, which the main window implements and tests fake.
class IFolderChooser {
 public:
  virtual ~IFolderChooser() = default;
  // Asks for a folder under the given title; returns its path, or an empty
  // text when the user cancelled. The window repaints itself afterwards.
  virtual std::string choose_folder(const std::string& title) = 0;
};

// Mode: 1 a mono file per half of a linked pair, 2 one file with the sample's channels.
// Writes the sample (and its partner) into the private temporary folder,
// points them at their files and appends the quoted paths to FEditorCommandLine.
void send_samples_to_audio_editor(SF2& bank, TForm1State& form, uint16_t sample, int32_t mode);
// Writes the sample as "EDIT%05i <name>.wav" into folder (ending in a separator).
void export_samples_to_folder(SF2& bank, TForm1State& form, uint16_t sample, int32_t mode, const std::string& folder);
// Writes the sample's current loop into the "smpl" chunk of its editor file.
void update_smpl_loop_in_file(SF2& bank, TForm1State& form, uint16_t sample, int32_t mode);
// Reads the sample's editor file again: format, length and, when the setting
// allows, the loop the editor left.
void reread_edited_sample(SF2& bank, TForm1State& form, uint16_t sample);
// path becomes the chosen folder with a trailing separator, or empty.
void choose_folder(TForm1State& form, IFolderChooser& chooser, std::string& path);

// Starts the editor program ("AudioEditorPath") on the files that
// send_samples_to_audio_editor appended to FEditorCommandLine. The program
// gets them as an argument list, never through a shell, and runs detached.
// False with error set when the command line is not one this module built or
// the program cannot be started.
bool start_audio_editor(TForm1State& form, std::string* error = nullptr);

// The file arguments held in FEditorCommandLine after the editor path, or
// false when the text is not the editor path (in double quotes or bare), a
// blank and quoted paths.
bool editor_arguments(const TForm1State& form, std::vector<std::string>& files);
