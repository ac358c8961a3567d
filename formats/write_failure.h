// What every writer shares about the files it creates: their free names,
// and the message when one could not be written.
#pragma once
#include <cstdint>
#include <string>

#include "model/window_state.h"

namespace vrlp::formats {

// "Can't write to file %s" in the language (1 Polish), followed by the reason.
std::string cant_write_text(int32_t language, const std::string& path, const std::string& reason);
// The same with the reason from the errno of the failure. A writer calls it
// when it gives up on a file: the conversion that listens (platform/host.h,
// IWriteFailures) is told of the failure at once; a failure without an errno
// is counted from the writer's result.
std::string cant_write(const FormOptions& options, const std::string& path, int error);

// The path a writer creates for path: path itself when no file, folder or
// link has that name or when the user confirmed replacing it; else the first
// free "(%i)" variant, made from path without its last four characters (its
// extension) and ext.
std::string output_path(const std::string& path, const std::string& ext, bool replace_existing);

}  // namespace vrlp::formats
