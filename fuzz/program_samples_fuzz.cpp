// Feeds one input to what HALION and Kontakt programs lead to outside their
// own file: the bytes as a sample file's WAV or AIFF header (from memory),
// and the same bytes as a stored Windows sample path, looked up under a bank
// folder. A stored absolute path must never lead out of that folder.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "formats/program_samples/header.h"
#include "formats/program_samples/paths.h"
#include "fuzz/fuzz_temp.h"
#include "model/io/byte_source.h"

namespace {

// bank/Samples/Kick.wav and bank/Piano C3.WAV beside a file outside the bank.
const std::string& bank_folder() {
  static const std::string folder = [] {
    const std::string root = vrlp::fuzz::temp_folder();
    const std::string bank = root + "/bank/";
    std::filesystem::create_directories(bank + "Samples");
    const uint8_t byte = 0;
    vrlp::fuzz::put_file(bank + "Samples/Kick.wav", &byte, 1);
    vrlp::fuzz::put_file(bank + "Piano C3.WAV", &byte, 1);
    vrlp::fuzz::put_file(root + "/outside.wav", &byte, 1);
    return bank;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const vrlp::io::MemorySource src(data, size);
  SAMPLEDATA s;
  if (vrlp::formats::read_sample_header(src, s) != vrlp::formats::SampleFileKind::Unknown) {
    // The audio a header describes lies inside the bytes given.
    if (uint64_t(uint32_t(s.data_offset)) + uint32_t(s.data_bytes) > size) std::abort();
    (void)vrlp::formats::sample_frames(s);
  }

  if (size > 512) return 0;  // stored paths are short; keep the file lookups cheap
  const std::string stored(reinterpret_cast<const char*>(data), size);
  if (stored.find('\0') != std::string::npos) return 0;
  (void)vrlp::formats::folder_part(stored);
  (void)vrlp::formats::bare_name(stored);
  (void)vrlp::formats::with_slash(vrlp::formats::to_slashes(stored));
  const std::string rest = vrlp::formats::without_drive(stored);
  const std::string found = vrlp::formats::find_stored_path(bank_folder(), stored);
  if (rest.size() != stored.size() && !found.empty() && found.compare(0, bank_folder().size(), bank_folder()) != 0)
    std::abort();
  return 0;
}
