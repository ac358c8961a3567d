// The program's private temporary folder: made on first use with mkdtemp, so
// it is new, owned by this user and closed to everybody else (mode 0700).
// Temporary banks, audio editor and audition files go there. While the
// process lives it holds a lock on a marker file inside, by which a later
// start tells the folder of an instance that ended without removing it
// (killed, crashed) from one still in use.
#pragma once
#include <string>

namespace vrlp {

// The folder's path with a trailing '/', or an empty text (and error set)
// when no folder could be made. A folder that vanished is made again; a
// forked child makes one of its own.
std::string private_temp_folder(std::string* error = nullptr);

// Removes the folder with its files (at program exit; tests use it too).
void remove_private_temp_folder();

// At start-up: removes the private temporary folders that an instance of
// this program made for this user and left behind, those no running
// instance holds. Folders of other users or programs, folders that are
// links and links inside are never followed nor touched.
void remove_stale_temp_folders();

}  // namespace vrlp
