// Feeds one file, served from memory, to the bank opener as the browser would
// (identification, then the SoundFont reader for .sf2 and .sfp), and writes
// every bank that reads back out as a SoundFont, the way a "sf2Bank"
// conversion prepares it: snapshot, stereo split, every preset marked, write,
// restore. The writer loads the samples' audio from the same memory file.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "formats/identify.h"
#include "formats/open_bank.h"
#include "formats/soundfont/writer.h"
#include "fuzz/fuzz_temp.h"
#include "model/bank_model.h"
#include "model/io/byte_source.h"
#include "model/preset_order.h"
#include "model/snapshot.h"
#include "model/stereo.h"
#include "app/form_state.h"

namespace {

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
  const std::string in = "/fuzz-input/in" + ext;
  vrlp::io::MemoryFiles files;
  files.add(in, data, size);

  sf2.reset();
  TForm1State form;
  form.FPathList = {{false, in}};
  form.FBankIndex = 0;
  sf2.all_formats = 1;
  std::string error;
  const bool ok = open_bank(vrlp::main_document(), form, 0, &error);
  if (ok) {
    sorted_preset_order(sf2);
    snapshot_model(form.FModelSnapshot, sf2, form);
    // The last byte also picks the sample-table passes other destinations
    // and the sample list run on the same bank.
    const uint8_t flags = data[size - 1];
    form.FDestFormat = flags & 2 ? "sts" : "sf2Bank";
    split_stereo_for_destination(sf2, form.FDestFormat, uint8_t(flags >> 7));
    if (flags & 2) make_sample_names_unique(sf2);
    if (flags & 4) {
      sf2.settings.AkaiLinkMono = 1;
      find_stereo_pairs(sf2);
      std::string report;
      pair_stereo_by_output_name(sf2, report);
    }
    if (flags & 8) {
      sf2.settings.SortMoreSamples = 1 + (flags >> 6 & 1);
      sort_samples_by_zone_key(sf2);
      std::vector<int32_t> group;
      for (uint32_t i = 0; i < sf2.sample_count; ++i) group.push_back(int32_t(i));
      sort_sample_group(sf2, group, sf2.settings.SortMoreSamples);
    }
    mark_everything();
    if (flags & 16) {
      make_selected_names_unique(sf2);
      name_stereo_halves(sf2);
      std::vector<std::string> names;
      std::vector<int32_t> roles;
      for (uint32_t i = 0; i < sf2.sample_count; ++i) {
        names.push_back(get_text(sf2.samples[i].name));
        roles.push_back(sf2.samples[i].stereo_role);
      }
      number_duplicate_names(sf2, form, names, roles, 20);
    }
    std::string out = vrlp::fuzz::temp_folder() + "/out.sf2";
    ::unlink(out.c_str());
    write_soundfont(sf2, form, 0, out, 0, 0, &error);
    ::unlink(out.c_str());
    restore_model(form.FModelSnapshot, sf2, form);
    // The conversion restores the snapshot; a second write of the restored
    // model must hold up too (the audition's temporary mode).
    mark_everything();
    std::string temp = vrlp::fuzz::temp_folder() + "/_temp.sf2";
    write_soundfont(sf2, form, 0, temp, 0, 1, &error);
    ::unlink(temp.c_str());
  }
  sf2.reset();
  return 0;
}
