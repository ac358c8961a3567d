// What a bank file of presets holds, whatever the source: each preset it
// holds plays a sample, and where its presets are reached by their bank and
// program numbers, no two share a pair of them. The conversion's writer
// call (run_writer) sees to both before a bank key writes.
#pragma once
#include <cstdint>
#include <string>

#include "formats/format.h"

namespace vrlp::formats {

// Whether preset p (1-based) plays a sample: one of its layers (not the
// global one) holds a zone (not a global one) of a sample of the bank.
bool preset_plays(const SF2& bank, uint32_t p);

// Leaves out of the bank file at path (bank is the conversion's own) every
// preset marked for export that plays no sample: it is unmarked, said
// ("Preset #<n> '<name>' is left out of "<path>": it plays no sample." in
// the language, 1 Polish) and told to the conversion as a program not
// written (SOURCE_LACKS).
void leave_out_silent_presets(SF2& bank, Reporter& report, int32_t language, const std::string& path);

// Gives each preset marked for export whose bank and program number an
// earlier marked preset holds (drum presets apart) the next free number:
// the next program of its bank, then of the banks after it (banks 0 to
// 127, programs 0 to 127), numbers no marked preset holds. Each preset so
// moved is said once in the status list. Presets of distinct numbers are
// left as they are.
void give_free_numbers(SF2& bank, Reporter& report, int32_t language, const std::string& path);

}  // namespace vrlp::formats
