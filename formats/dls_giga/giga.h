// The GigaStudio module: one instance holds what the DLS and GigaStudio
// readers and writers keep between calls or share within one job (the
// positions found in the file read, its version, the sample groups, the
// split size of written files and the collection ids). It holds no bank
// data: readers leave everything they read in the bank model.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class GIGA {
 public:
  // A sample group of a GigaStudio bank, shown as a folder of the sample list.
  struct SAMPLE_GROUP {
    uint8_t used = 0;    // at least one sample refers to the group
    char name[64] = {};  // at most 60 characters
    int32_t node = 0;    // the group's node in the sample list; readers leave it 0
  };
  // One entry of a GigaStudio file's pool table.
  struct POOL_ENTRY {
    int32_t file_number = 0;  // 0 the main file, n the n-th continuation file
    uint32_t offset = 0;      // from the first "wave" list of that file
  };
  static constexpr int GROUP_SLOTS = 300;  // only the first 256 are ever filled

  // The file read last.
  uint32_t file_size = 0;
  int32_t instruments_pos = 0;     // "LIST" "lins", 0 none
  int32_t groups_pos = 0;          // "LIST" "3gri"
  int32_t wave_pool_pos = 0;       // "LIST" "wvpl"
  int32_t extension_list_pos = 0;  // "xfil", 0 none
  int16_t version_major = 0;
  int16_t version_minor = 0;
  uint8_t plain_dls = 0;  // an instrument list but no GigaStudio chunk: a plain DLS collection
  std::string file_name;
  int32_t pool_count = 0;
  std::vector<POOL_ENTRY> pool_table;

  // The bank in the model: its sample groups (0 after a bank of another format).
  int32_t group_count = 0;
  SAMPLE_GROUP groups[GROUP_SLOTS] = {};

  // Writing.
  int32_t split_size_mb = 2040;  // a GigaStudio 3 file continues in a new file past this many MB
  int32_t instrument_counter = 0;
  // The running collection id of written DLS and GigaStudio files, and the
  // second id of the run, which seeds the collection id's stamp.
  uint8_t collection_id[16] = {};
  uint8_t instrument_id[16] = {};

  // Draws both ids afresh (once at start-up).
  void start_ids();
  // Rebuilds collection_id from instrument_id: a check word, this program's
  // mark and six words of the seed spread over the 128 bits.
  void make_dls_id();
  // The next id of a running id: its first 32-bit little-endian word counts
  // up by one, then the 16 bytes are copied out.
  static void next_id(uint8_t id[16], uint8_t out[16]);

  // Back to the state at program start, ids cleared (tests use it).
  void reset();
};

extern GIGA giga;

// The stamp's constant tables, for the tests of their properties.
namespace giga_stamp {
constexpr int WORDS = 8;
// Position mask of word k (0 check, 1 mark, 2..7 seed words), 16 bytes each;
// bit j of a 128-bit value is bit j % 8 of byte 15 - j / 8.
const uint8_t* mask(int k);
uint16_t check_word();
uint16_t mark_word();
const uint8_t* seed_indices();  // 12 entries; i and i + 6 make seed word i
uint8_t byte0_clear_mask();
}  // namespace giga_stamp
