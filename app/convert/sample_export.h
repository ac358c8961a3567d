// Writing samples of the bank model as sample files (WAV, AIFF, FLAC, MPC):
// one sample, the single-sample export from the sample list, the samples of
// every preset of a bank, and the marked samples of one preset.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "app/convert/env.h"

namespace vrlp::convert {

// Marks (value 1) or unmarks (0) preset p with its layers, their zones
// (ZONEDATA::written), the zones' samples and their stereo partners.
void mark_preset_for_export(SF2& model, uint32_t preset, uint8_t value);
// Clears the export marks of every preset, layer and sample; with zones_too
// also ZONEDATA::written of every zone.
void clear_export_marks(SF2& model, bool zones_too);
// TForm1::ApplyZoneRootKeys: zones' root-key overrides of preset p into their samples.
void apply_zone_root_keys(SF2& model, uint32_t preset);

// TForm1::ExportSample: writes sample index of bank (the run's) to path by
// the key's writer; a file there is replaced only with replace_existing (the
// user confirmed it). Failures are counted in env; false when the run is to stop.
bool export_sample(ConvertEnv& env, SF2& bank, const std::string& path, uint32_t index, bool replace_existing = false);

// What the export window (TForm2) writes: the marked samples of the
// export's own bank, into folder, one file each; with count 1 exactly
// folder + file_name.
struct ExportJob {
  int32_t count = 0;
  std::string ext;        // with its dot
  std::string folder;     // ends in "/"
  std::string file_name;  // used when count is 1
  bool replace_confirmed = false;  // the user agreed to replace folder + file_name
};

// The export window's controls, so its loop can show progress.
class IExportWindow {
 public:
  virtual ~IExportWindow() = default;
  virtual void set_caption(const std::string& text) = 0;
  virtual void set_sample_text(const std::string& text) = 0;  // Label2
  virtual void set_progress(int per_mille) = 0;
  virtual void set_file_text(const std::string& text) = 0;    // status panel 1
  virtual bool cancelled() const = 0;
  // At the end: the files written, or those that could not be.
  virtual void show_summary(const std::string& text) = 0;
  virtual void finish() = 0;                                  // button reads "OK"
};

// The export window's loop (TForm2::FormActivate) over the marked samples
// of bank (the export's own). Several samples never replace a file: a name
// that exists gets "(1)", "(2)" ...; returns the number of samples written.
int run_export_job(ConvertEnv& env, SF2& bank, const ExportJob& job, IExportWindow* window);

// TForm1::ExportCurrentSample: checks, the save dialog (a folder dialog when
// several samples go, each file named after its sample), the overwrite
// question; then show_export_window(bank, job) with the export's own copy of
// the user's bank, its samples marked (the window runs run_export_job), or
// the loop directly when no window is given. False when nothing was exported.
bool export_current_sample(ConvertEnv& env, const std::function<std::vector<uint32_t>()>& listed_samples,
                           const std::function<void(SF2& bank, const ExportJob&)>& show_export_window);

// TForm1::ExportAllSamples: the samples of every preset of bank (the run's) into folder.
void export_all_samples(ConvertEnv& env, SF2& bank, const std::string& folder, const std::string& ext);
// TForm1::ExportMarkedSamples: the marked samples of preset (1-based) of bank
// (the run's) into the folder of path.
void export_marked_samples(ConvertEnv& env, SF2& bank, const std::string& path, const std::string& ext,
                           uint32_t preset);

}  // namespace vrlp::convert
