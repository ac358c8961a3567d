// Where converted files go and what they are called: path pieces, names
// from bank files made safe as file and folder names, the output name of an
// exported sample, the destination sub-folders, and the value rules of the
// save dialogs' extra panels.
#pragma once
#include <cstdint>
#include <map>
#include <string>

#include "formats/format.h"
#include "app/form_state.h"
#include "model/bank_model.h"
#include "model/file_names.h"

namespace vrlp::convert {

class IBankList;

// Folder part of a path, ending in "/" (empty when the path has no folder).
std::string folder_part(const std::string& path);
// File-name part (everything after the last "/").
std::string file_part(const std::string& path);
// Extension of a file name with its dot, or "" (a leading dot alone is no extension).
std::string extension_of(const std::string& file_name);
// The folder with "/" appended when it has more than one character and lacks it.
std::string with_slash(const std::string& folder);
// A bank-list text without its extension (cut at the last "."); the volume
// and bank names of a disc source keep every character.
std::string cut_extension(const std::string& text, int32_t source_format);
std::string trim_right(std::string s);
// A name taken from a bank file, fit to be one file or folder name: UTF-8
// (names that are not are read as Windows-1252), forbidden characters, DEL
// and separators turned into "#", never "." or "..", and "Untitled" for a
// name that is empty or all blanks.
std::string safe_component(const std::string& name);
// A directory-entry test of the exact path (no wildcards, links count).
bool path_exists(const std::string& path);
// folder + name + ext when free, else the first free folder + name + "(i)" + ext
// for i = 1, 2, ... (never an existing file).
std::string free_numbered_path(const std::string& folder, const std::string& name, const std::string& ext);
// "PARTITION A" ... "PARTITION Z"; past "Z" the partition number.
std::string partition_folder(int32_t partition);

// TForm1::MakeDestinationPath: moves path into the sub-folders the options
// ask for (partition, volume or bank file, program), creating them; when a
// folder cannot be made the path stays as it came.
void make_destination_path(const TForm1State& form, const SF2& model, const IBankList* banks, int32_t partition,
                           int32_t bank_index, int32_t preset_position, std::string& path);

// The naming style's text for sample s of preset p (1-based), before it is made safe.
std::string output_stem(const TForm1State& form, const SF2& model, uint32_t sample, uint32_t preset);
// TForm1::MakeOutputName: the unique output path of one exported sample;
// creates the sub-folders. folder ends in "/", ext has its dot. With names,
// the free name comes from the run's knowledge of the folder (the same
// name, found without asking the disk about every number).
std::string make_output_name(const TForm1State& form, const SF2& model, const IBankList* banks, uint32_t sample,
                             uint32_t preset, const std::string& folder, const std::string& ext,
                             FreeNames* names = nullptr);

// The save-dialog hook's rules, by the key in FDestFormat: the key's own
// option panel (see DestKey::dialog_init). The window's dialog shows the
// panel that begin_init returns, calls end_init once the controls are
// filled, and passes every control change to command().
class SaveDialogRules {
 public:
  struct Panel {
    bool file_name_enabled = true;
    bool file_type_enabled = false;
    std::map<int, std::string> text;   // control id -> caption or edit text
    std::map<int, bool> checked;       // radio buttons and check boxes
    int edit_1204_left_offset = 0;     // pixels right of control 1203's left edge
  };
  // choices: what the dialog keeps for the writers.
  SaveDialogRules(TForm1State& form, formats::DialogChoices& choices) : form_(form), values_{form, choices} {}
  Panel begin_init();
  void end_init() { initialising_ = false; }
  // A command notification from control id (code 0 a click). edits and checks
  // hold the panel's current edit texts and check states.
  void command(int id, int code, const std::map<int, std::string>& edits, const std::map<int, bool>& checks);

 private:
  TForm1State& form_;
  formats::DialogValues values_;
  bool initialising_ = false;
};

// Leading decimal digits (optional sign) of at most 64 characters; 0 when none.
int32_t parse_leading_int(const std::string& text);

}  // namespace vrlp::convert
