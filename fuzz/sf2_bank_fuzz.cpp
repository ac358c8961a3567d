// Feeds one file to the bank opener as the browser would (identification,
// then the SoundFont reader for .sf2 and .sfp), and writes every bank that
// reads back out as a SoundFont, the way a "sf2Bank" conversion prepares it:
// snapshot, stereo split, every preset marked, write, restore.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "model/identify.h"
#include "model/main_state.h"
#include "model/open_bank.h"
#include "model/sf2.h"
#include "model/sf2_writer.h"
#include "model/snapshot.h"
#include "model/stereo.h"

namespace {

const std::string& work_dir() {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/vrlp_sf2_fuzz_XXXXXX";
    const char* d = mkdtemp(tmpl);
    if (!d) std::abort();
    return std::string(d);
  }();
  return dir;
}

bool write_input(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

void mark_everything() {
  for (uint32_t p = 1; p <= sf2.preset_count && p < sf2.presets.size(); ++p) sf2.presets[p].export_mark = 1;
  for (uint32_t l = 0; l < sf2.layer_count && l < sf2.layers.size(); ++l) sf2.layers[l].export_mark = 1;
  for (uint32_t s = 0; s < sf2.sample_count && s < sf2.samples.size(); ++s) sf2.samples[s].export_mark = 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The extension picks between the SoundFont and the SampleFarm reading of
  // the same bytes; identification looks at both.
  identify_head(data, size, "x.sf2");
  const std::string ext = size && (data[size - 1] & 1) ? ".sfp" : ".sf2";
  const std::string in = work_dir() + "/in" + ext;
  if (!write_input(in, data, size)) return 0;

  sf2.reset();
  TForm1State form;
  form.FPathList = {{false, in}};
  form.FBankIndex = 0;
  sf2.all_formats = 1;
  std::string error;
  const bool ok = open_bank(form, 0, &error);
  if (ok) {
    sorted_preset_order();
    snapshot_model(form);
    form.FDestFormat = "sf2Bank";
    split_stereo_for_destination(form, 0);
    mark_everything();
    std::string out = work_dir() + "/out.sf2";
    ::unlink(out.c_str());
    write_soundfont(form, 0, out, 0, 0, &error);
    ::unlink(out.c_str());
    restore_model(form);
    // The conversion restores the snapshot; a second write of the restored
    // model must hold up too (the audition's temporary mode).
    mark_everything();
    std::string temp = work_dir() + "/_temp.sf2";
    write_soundfont(form, 0, temp, 0, 1, &error);
    ::unlink(temp.c_str());
  }
  ::unlink(in.c_str());
  sf2.reset();
  return 0;
}
