// VST 2 program (.fxp) and bank (.fxb) files loaded into an open plug-in.
// The files are read only; every size and count in them is checked against
// the bytes present before it is used.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace vrlp::vst {

class VstHost;

enum class ProgramFileStatus { Loaded, Cancelled, WrongPlugin, Damaged, Unreadable };

// Applies the chunks of a program or bank file to the host's plug-in, then
// reads the plug-in's program list and parameters back without selecting a
// program (the last program a bank selected becomes the current one). A file
// made for another plug-in, or one whose chunks run past its end, changes
// nothing and gets a message box.
// The message boxes carry caption.
ProgramFileStatus apply_program_file(VstHost& host, const std::vector<uint8_t>& data,
                                     const std::string& caption = "VST Rack");

// Lets the user choose an .fxp (bank false) or .fxb file starting in
// last_dir and loads it into the plug-in as apply_program_file does; a file
// that cannot be read changes nothing. last_dir becomes the chosen file's
// folder.
ProgramFileStatus load_program_file(VstHost& host, bool bank, std::string& last_dir,
                                    const std::string& caption = "VST Rack");

}  // namespace vrlp::vst
