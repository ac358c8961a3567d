// Feeds one input to the Emulator X reader from memory, as a bank whose first
// sample file is the input too and as a sample file's header, then writes
// every preset that was read back out as a bank.
#include <cstdint>
#include <filesystem>
#include <string>

#include "formats/emulatorx/emulatorx.h"
#include "fuzz/fuzz_akai.h"
#include "model/io/byte_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace EMX = vrlp::formats::EMULATORX;
  const vrlp::io::MemorySource src(data, size);
  SAMPLEDATA left, right;
  bool stereo = false;
  std::string problem;
  EMX::read_sample_file(src, left, right, stereo, problem);

  const std::string folder = vrlp::fuzz::temp_folder() + "/emx";
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  // The sample folder exists on disk; the sample file in it is the input, served from memory.
  std::filesystem::create_directories(folder + "/SamplePool", ec);
  vrlp::io::MemoryFiles files;
  files.add(folder + "/SamplePool/inSL001.ebl", data, size);
  SF2 bank;
  const FormOptions options;
  vrlp::fuzz::Quiet report;
  if (EMX::read({bank, &src, folder + "/in.exb", 0, options, report}).ok) {
    for (uint32_t p = 1; p <= bank.preset_count; ++p) bank.presets[p].export_mark = 1;
    for (uint32_t s = 0; s < bank.sample_count; ++s) bank.samples[s].export_mark = 1;
    FormOptions write_options;
    write_options.FCreateEXBFolder = 0;
    vrlp::fuzz::Steady samples;
    EMX::write({bank, write_options, "emulatorx", folder + "/out.exb", 0, 0, -1, false, 0, 0, "", "", false, samples,
                report, nullptr, {}});
  }
  std::filesystem::remove_all(folder, ec);
  return 0;
}
