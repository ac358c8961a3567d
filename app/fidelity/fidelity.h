// What plays survives a conversion: a SoundFont bank converted to a
// destination key through the conversion driver, every written file read
// back, and the result compared with the source three ways:
//   notes   for every preset, every key 0-127 at four velocities, which
//           samples sound (known by their audio, so merged or split key
//           ranges still compare);
//   render  a fixed set of notes per preset played through FluidSynth before
//           and after (the written files converted back to SoundFont),
//           compared by correlation and level;
//   values  what the destination can hold of each sounding sample (pitch,
//           loop, start, envelope, filter, pan, level, exclusive class),
//           each within the destination's own resolution; a pitch that
//           differs where the zone follows the keyboard otherwise than the
//           source's is a difference of key tracking.
// Every difference is a fault unless the destination's loss table names it,
// with the reason its format cannot hold it.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "model/bank_document.h"

namespace vrlp::fidelity {

// One thing a destination's format cannot hold, and why.
// A known fault, not yet mended, is kept in the same table so that the check
// still fails on anything new; the benchmark prints it as a fault.
// An entry with a step (within > 0) names the format's resolution and
// range: a written value within the step of the source's, held to the range
// low..high, is no loss of the value; a larger difference is a fault unless
// another entry names the field. An entry may name only the source values
// from..to (a format that writes a part of the range as one value).
struct Loss {
  // a field of the values check (a loss of "pitch" names one of "key
  // tracking" too), or "notes", "notes left out" (a note that
  // plays some of the source's zones and nothing else), "render", "audio",
  // "presets", "preset count", "trimmed"
  std::string what;
  std::string reason;
  bool fault = false;
  double within = 0;   // the step, in the field's unit (cents, timecents, centibels, ...)
  double low = -1e9, high = 1e9;
  double from = -1e9, to = 1e9;
};

// The destination keys whose output the program reads back, in the order
// the benchmark prints them.
const std::vector<std::string>& checked_keys();

// The losses the format behind key forces.
const std::vector<Loss>& losses_of(const std::string& key);
// Whether key's table names a loss of what ("presets": the format has no
// place for the source's presets, only the audio is compared; "preset
// count": presets are written as several; "trimmed": samples trimmed or
// padded as the format documents).
bool names_loss(const std::string& key, const std::string& what);

// The share of rendered notes that must sound alike for key (lower than the
// goal only while a known fault in the key's table keeps it lower).
double render_floor(const std::string& key);

// The fields of the values check.
const std::vector<std::string>& value_fields();

struct FieldCount {
  int64_t compared = 0;
  int64_t differing = 0;  // named losses and faults together
};

struct Report {
  std::string key;
  bool converted = false;   // the driver wrote every file and each read back
  std::string error;        // why not
  int source_presets = 0;
  int written_presets = 0;
  int missing_presets = 0;  // source presets found in no written file
  // notes
  int64_t notes = 0;
  int64_t notes_alike = 0;
  // render
  int rendered = 0;
  int rendered_alike = 0;
  // Notes that render quieter only because the way back to SoundFont holds
  // their zones' level above full at full level (a SoundFont loss, named).
  int rendered_held = 0;
  // values
  std::map<std::string, FieldCount> fields;
  int64_t samples_changed = 0;  // written audio that matches no source sample exactly
  int64_t samples_trimmed = 0;  // written audio that matches one up to the format's trimming
  // Differences the key's loss table does not name: the first few of each
  // kind, described.
  std::vector<std::string> faults;
  int64_t fault_count = 0;
  std::vector<std::string> render_misses;  // the first few notes that rendered unlike
  // Notes that rendered unlike, by what their voices differ in (see
  // format_report).
  std::map<std::string, int> render_causes;

  double notes_share() const { return notes ? double(notes_alike) / double(notes) : 1.0; }
  double render_share() const { return rendered ? double(rendered_alike) / double(rendered) : 1.0; }
};

struct Options {
  bool render = true;
  int render_rate = 22050;
  int max_faults_listed = 12;
};

// Converts the SoundFont at source_bank to key into work_folder (emptied
// first) and judges the result. Reads the banks into document, whose bank it
// leaves replaced.
Report check_key(BankDocument& document, const std::string& source_bank, const std::string& key,
                 const std::string& work_folder, const Options& options = {});

// Whether two renders of a note (interleaved stereo) sound alike: both
// quiet, or correlating by 0.98 or more with levels within 1 dB; r and db
// receive how far apart they are.
bool renders_alike(const std::vector<float>& a, const std::vector<float>& b, double* r = nullptr,
                   double* db = nullptr);

// The report as the benchmark prints it: one summary line, then the table of
// the key's losses with how often each was met, then the faults.
std::string format_report(const Report& report);

}  // namespace vrlp::fidelity
