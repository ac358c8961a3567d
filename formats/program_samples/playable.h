// Before any file of presets is written, bank or program: zones whose
// samples cannot be read are left out of the bank the writer is given, so
// that no program names a sample file that is not written and no bank holds
// a sample it could not read, and a file left with nothing to play is not
// written at all.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "formats/format.h"

namespace vrlp::formats {

// Why path is not written when the presets it is written of play no sample:
// "Not written: "<path>" has no zone that plays a sample." in the language
// (1 Polish); its kind of failure is SOURCE_LACKS.
std::string no_zone_plays(int32_t language, const std::string& path);

// Leaves out of bank (a conversion's own copy) every zone, in any layer, that
// plays a sample which samples.readable() says cannot be read, for the
// samples the presets written play (preset, 1-based, or 0: the presets marked
// for export), and unmarks those samples for export. Each such sample is said
// once in the status list and told to the conversion as a sample left out
// (sample_left_out). Returns "" while
// those presets still play a sample; otherwise why path is not written.
std::string leave_out_unreadable_zones(SF2& bank, int32_t preset, SampleSource& samples, Reporter& report,
                                       int32_t language, const std::string& path);

// The same for the samples lost, whose audio a writer's fetch could not
// bring though they looked readable: their zones are left out before the
// writer writes its file again without them.
std::string leave_out_lost_zones(SF2& bank, int32_t preset, const std::vector<uint16_t>& lost, Reporter& report,
                                 int32_t language, const std::string& path);

}  // namespace vrlp::formats
