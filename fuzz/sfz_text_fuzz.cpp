// Feeds one input as the text of an SFZ instrument to the reader, from
// memory: comments, headers, opcodes, inheritance and the bank building
// (sample paths name files that do not exist, so no sample is probed).
#include <cstdint>
#include <string>

#include "formats/sfz/sfzet.h"
#include "model/bank_model.h"
#include "model/io/byte_source.h"
#include "model/path_lookup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // As a bank's open does: each folder a path leads through is listed once.
  vrlp::FolderListingScope listing;
  vrlp::io::MemorySource src(data, size);
  SF2 bank;
  SFZET sfzet;
  sfzet.source_path = "/nonexistent-vrlp-fuzz/instrument.sfz";
  std::string error;
  sfzet.read(bank, src, 0, &error);
  return 0;
}
