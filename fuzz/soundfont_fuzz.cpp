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
#include "model/bank_document.h"
#include "model/bank_model.h"
#include "model/io/byte_source.h"
#include "model/preset_order.h"
#include "model/snapshot.h"
#include "model/stereo.h"
#include "app/form_state.h"

namespace {

void mark_everything(SF2& bank) {
  for (uint32_t p = 1; p <= bank.preset_count && p < bank.presets.size(); ++p) bank.presets[p].export_mark = 1;
  for (uint32_t l = 0; l < bank.layer_count && l < bank.layers.size(); ++l) bank.layers[l].export_mark = 1;
  for (uint32_t s = 0; s < bank.sample_count && s < bank.samples.size(); ++s) bank.samples[s].export_mark = 1;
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

  vrlp::BankDocument document;
  SF2& bank = document.bank();
  TForm1State form;
  form.FPathList = {{false, in}};
  form.FBankIndex = 0;
  bank.all_formats = 1;
  std::string error;
  const bool ok = open_bank(document, form, 0, &error);
  if (ok) {
    sorted_preset_order(bank);
    snapshot_model(form.FModelSnapshot, bank, form);
    // The last byte also picks the sample-table passes other destinations
    // and the sample list run on the same bank.
    const uint8_t flags = data[size - 1];
    form.FDestFormat = flags & 2 ? "sts" : "sf2Bank";
    split_stereo_for_destination(bank, form.FDestFormat, uint8_t(flags >> 7));
    if (flags & 2) make_sample_names_unique(bank);
    if (flags & 4) {
      form.settings.AkaiLinkMono = 1;
      find_stereo_pairs(bank, form.settings);
      std::string report;
      pair_stereo_by_output_name(bank, report);
    }
    if (flags & 8) {
      form.settings.SortMoreSamples = 1 + (flags >> 6 & 1);
      sort_samples_by_zone_key(bank, form.settings.SortMoreSamples);
      std::vector<int32_t> group;
      for (uint32_t i = 0; i < bank.sample_count; ++i) group.push_back(int32_t(i));
      sort_sample_group(bank, group, form.settings.SortMoreSamples);
    }
    mark_everything(bank);
    if (flags & 16) {
      make_selected_names_unique(bank);
      name_stereo_halves(bank);
      std::vector<std::string> names;
      std::vector<int32_t> roles;
      for (uint32_t i = 0; i < bank.sample_count; ++i) {
        names.push_back(get_text(bank.samples[i].name));
        roles.push_back(bank.samples[i].stereo_role);
      }
      number_duplicate_names(bank, form, names, roles, 20);
    }
    std::string out = vrlp::fuzz::temp_folder() + "/out.sf2";
    ::unlink(out.c_str());
    write_soundfont(bank, form, 0, out, 0, 0, &error);
    ::unlink(out.c_str());
    restore_model(form.FModelSnapshot, bank, form);
    // The conversion restores the snapshot; a second write of the restored
    // model must hold up too (the audition's temporary mode).
    mark_everything(bank);
    std::string temp = vrlp::fuzz::temp_folder() + "/_temp.sf2";
    write_soundfont(bank, form, 0, temp, 0, 1, &error);
    ::unlink(temp.c_str());
  }
  return 0;
}
