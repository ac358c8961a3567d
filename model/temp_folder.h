// The program's private temporary folder: made on first use with mkdtemp, so
// it is new, owned by this user and closed to everybody else (mode 0700).
// Temporary banks, audition files and the audio editor's WAV files go there.
#pragma once
#include <string>

namespace vrlp {

// The folder's path with a trailing '/', or an empty text (and error set)
// when no folder could be made. A folder that vanished is made again.
std::string private_temp_folder(std::string* error = nullptr);

// Removes the folder with its files (at program exit; tests use it too).
void remove_private_temp_folder();

}  // namespace vrlp
