// The writers of the program by destination key, for the driver: the format
// table's writers on the bank they are handed.
#pragma once
#include "app/convert/interfaces.h"

namespace vrlp::convert {

// A key is written when its format registered a writer for it; a writer's
// failure message goes to the status list.
IWriterRegistry& program_writers();

}  // namespace vrlp::convert
