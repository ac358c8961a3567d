// The writers of the program by destination key, for the driver: the
// model's registry of bank writers and the sample-file writer.
#pragma once
#include "app/convert/interfaces.h"

namespace vrlp::convert {

// Bank and instrument keys go to the model's writer registry (a writer's
// failure message goes to the status list); "wav", "aif" and "flac" to the
// sample-file writer.
IWriterRegistry& program_writers();

}  // namespace vrlp::convert
