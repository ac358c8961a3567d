// AKAI S1000/S3000 sampler discs: up to 32 partitions of up to 100 volumes,
// each volume a directory of sample and program files stored in 8192-byte
// blocks chained by the partition's block map. Everything is read through a
// disc source's 2048-byte sectors; a volume becomes a bank of the bank model
// (one preset and one layer per program, zones from the keygroups' velocity
// zones), and the samples' headers and audio stay on the disc until a
// sample is fetched.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "disks/disc_source.h"
#include "model/bank_model.h"

namespace vrlp::disks {

// Why a walk along a file's chain of blocks stopped short of the file.
enum class ChainStop : uint8_t {
  None,             // it did not: the blocks walked hold what was asked of them
  EndMark,          // the file's end mark
  FreeBlock,        // a free block (a map entry of 0; block 0 holds the partition's header and map)
  Reserved,         // a reserved mark: a block of the system's
  ComesBack,        // a block the walk has passed
  LeavesPartition,  // a block outside the partition
  PastImage,        // a block past the end of the disc image
  Directory,        // a block of the volume directory
  OtherFile,        // the first block of another file of the volume
};

class AKAICD {
 public:
  // ---- Disc layout

  static constexpr uint32_t BLOCK_BYTES = 8192;      // a block: 4 sectors
  static constexpr uint32_t SECTORS_PER_BLOCK = 4;
  static constexpr int MAX_PARTITIONS = 32;
  static constexpr int VOLUME_ENTRIES = 100;
  static constexpr uint32_t VOLUME_ENTRY_AT = 202;   // in the partition header
  static constexpr uint32_t BLOCK_MAP_AT = 1802;     // in the partition's first 32 KB
  static constexpr uint32_t BLOCK_MAP_ENTRIES = 65535;
  // Map values: from RESERVED_MARK on a block is the system's (the partition's
  // header and map), from END_MARK on it is the last of its file; 0 is a free block.
  static constexpr uint16_t RESERVED_MARK = 0x4000;
  static constexpr uint16_t END_MARK = 0x8000;
  static constexpr uint16_t UNREAD_MAP_ENTRY = 192;  // every entry of a map that cannot be read
  static constexpr uint32_t DIRECTORY_BYTES = 32768;
  static constexpr uint32_t FILE_ENTRY = 24;
  static constexpr uint32_t PROGRAM_BYTES = 16384;   // a program as the conversion reads it
  static constexpr uint32_t FIRST_STEP = 30720;      // scan step before the first partition is known (60 MB)
  static constexpr int64_t MAX_SAMPLE_BYTES = 60000000;
  // Where the undecoded name bytes of a sample lie in its output name: just
  // after the decoded 12 characters and their terminator.
  static constexpr size_t RAW_NAME_AT = 13;

  // Volume kinds: S1000 and S3000 volumes, and the same found from the
  // directory of a volume whose entry says nothing.
  static constexpr uint8_t KIND_S1000 = 1, KIND_S3000 = 3, KIND_S1000_FOUND = 0x81, KIND_S3000_FOUND = 0x83;

  struct Partition {
    uint32_t start = 0;    // first sector
    uint32_t sectors = 0;  // size in sectors
  };

  // One entry of the bank list: a volume of a partition.
  struct Volume {
    int32_t partition = 0;
    int32_t entry = 0;  // volume-entry index 0..99
    uint8_t kind = 0;   // 1, 3, or 0 (hidden); 0x81 / 0x83 once found from the directory
    std::string name;   // decoded, trailing blanks removed
  };

  // A tree node of the disc.
  struct Node {
    std::string text;
    int image = 10;
  };

  // ---- State

  std::array<Partition, MAX_PARTITIONS> partitions{};
  uint16_t partition_count = 0;
  std::vector<uint8_t> headers = std::vector<uint8_t>(size_t(MAX_PARTITIONS) * SECTOR_SIZE);
  int32_t current_partition = 0;
  int32_t map_partition = -1;  // the partition whose block map is loaded
  std::vector<uint16_t> block_map = std::vector<uint16_t>(BLOCK_MAP_ENTRIES);
  std::vector<uint8_t> directory = std::vector<uint8_t>(DIRECTORY_BYTES);
  uint32_t directory_size = 0;  // 0: not read
  std::vector<Volume> volumes;  // the bank list of the selected partition(s)
  int32_t current_volume = -1;
  int32_t read_errors = 0;      // failed sample reads
  // The volume whose directory was read last: where its blocks are counted
  // from and its kind, kept while the bank list shows another partition.
  uint32_t volume_start = 0;
  uint32_t volume_sectors = 0;
  uint8_t volume_kind_read = 0;
  bool unknown_format = false;  // the last scan found no partition
  // The sectors the disc holds (0: not known), taken as a volume's
  // directory is read: a block past them is not a file's.
  uint64_t disc_sectors = 0;
  // What the blocks of the partition read last hold besides files' middles:
  // the volume directory, or the first block of a file of that volume.
  // Filled as the directory is read; a walk along one file's chain stops at
  // a block of another's.
  static constexpr uint8_t OWNER_NONE = 0, OWNER_DIRECTORY = 1, OWNER_FILE = 2;
  std::vector<uint8_t> block_owner = std::vector<uint8_t>(size_t(BLOCK_MAP_ENTRIES) + 1);
  // A sample whose header asks for more than its file holds on the disc, or
  // for nothing it holds: cut to its file, or left out (no audio). Noted as
  // the headers are read (mode 5), each sample once, for the volume's reader
  // to tell; cleared by the caller before a volume is read.
  struct SampleLoss {
    std::string name;
    bool dropped = false;
    int64_t start = 0, end = 0;    // the header's play start and end, in words
    int64_t file_words = 0;        // the words the file holds past its header
    int64_t kept = 0;              // the words kept of a cut sample
    ChainStop stop = ChainStop::None;  // why its blocks hold less than its directory entry says
    bool at_first_block = false;   // the walk stopped at the file's first block: nothing of it was read
    uint32_t first_block = 0;
  };
  std::vector<SampleLoss> sample_losses;
  // A program whose chain of blocks stops before its keygroups end (the
  // keygroups its blocks hold whole are kept), or that cannot be read at
  // all. Noted by read_akai_programs (cleared as it starts), each program
  // once, for the volume's reader to tell.
  struct ProgramLoss {
    std::string name;
    uint32_t keygroups = 0;        // the header's count
    uint32_t kept = 0;             // the keygroups the file holds whole
    ChainStop stop = ChainStop::None;  // None: its first sector could not be read
    bool at_first_block = false;
    uint32_t first_block = 0;
  };
  std::vector<ProgramLoss> program_losses;
  // A velocity zone naming a sample the volume does not hold: no zone is
  // made of it. Each program's each such name once, noted by
  // read_akai_programs (cleared as it starts) for the volume's reader to tell.
  struct MissingSample {
    std::string program, sample;
  };
  std::vector<MissingSample> missing_samples;
  // A sample whose loop was read changed (read_loop_points): moved inside
  // it, put in order, or left out for having no length. Noted and cleared
  // as sample_losses are.
  struct LoopNote {
    std::string name;
    bool moved = false, reversed = false, empty = false;
  };
  std::vector<LoopNote> loop_notes;
  int32_t language = 0;         // of the tree's texts (1 Polish)

  // Back to the start state.
  void reset();

  // ---- Records

  // A partition header is valid when it carries the signature and byte 1 is not 0.
  static bool valid_partition_header(const uint8_t* header);
  // The 12 AKAI-alphabet bytes at p, decoded.
  static std::string decode_name(const uint8_t* p);
  // Every byte of the 12 is a code of the alphabet's 48 characters.
  static bool valid_file_name(const uint8_t* p);
  // The directory's file entries, up to the first whose marker differs from entry 0's.
  uint32_t directory_entries() const;
  // The header copy of partition p (2048 bytes).
  const uint8_t* header(int32_t p) const { return headers.data() + size_t(p) * SECTOR_SIZE; }

  // ---- Listing

  // Scans the disc for partitions and returns the tree's nodes (none when
  // the disc holds no partition: unknown_format is then set).
  std::vector<Node> list_akai_partitions(DiscSource& disc, const SETTINGS& options);
  // The bank list of partition node position: the volumes of that partition
  // (of every partition with AkaiAllVolumes on), as their names.
  std::vector<std::string> list_volumes(int position, const SETTINGS& options);
  // The kind of bank-list entry v, 0 when there is none.
  uint8_t volume_kind(int32_t v) const;

  // ---- Reading a volume

  // Reads the directory of bank-list entry current_volume and, when its
  // partition changed, the partition's block map. Returns the status of the
  // last read (DISC_OK read); anything else leaves directory_size 0.
  int read_akai_volume_directory(DiscSource& disc);
  void read_akai_volume_samples(SF2& bank);
  // The options say whether empty programs are listed (AkaiShowEmptyPrograms)
  // and whether programs of one multi merge (AkaiMulti).
  void read_akai_volume_programs(DiscSource& disc, SF2& bank, const SETTINGS& options);
  void read_akai_programs(DiscSource& disc, SF2& bank, const SETTINGS& options);
  static void merge_akai_multi_programs(SF2& bank, const SETTINGS& options);

  // Reads sample i's header from the disc (mode 5 with no buffers: only the
  // header, setting disc_header_read) and, in mode 0 or 1, its audio into
  // the left or right buffer of buffers. A loop in loop_edits (the user's
  // loop records) wins over the disc's. Failed sector reads add to read_errors.
  void read_akai_cd_sample(DiscSource& disc, SF2& bank, uint16_t i, int mode, SAMPLEBUFFERS* buffers,
                           const std::string& loop_edits);

  // Completes the samples of a volume's bank: read_header(i) is asked for
  // every sample whose header is not read yet (nor taken from an edited
  // file), then each read sample's loop and root key go into the zones that
  // play it. True when a zone was given them.
  static bool complete_samples(SF2& bank, const std::function<void(uint16_t)>& read_header);

  // The kind of the volume read (1 or 3, 0x81 or 0x83; 0 unknown).
  uint8_t current_kind() const { return volume_kind_read; }

  // What a file's chain of blocks holds of the bytes asked of it, along the
  // block map from block first: whole blocks, up to the first that covers
  // the bytes or to where the chain stops short (stop says why; None when
  // the blocks cover them).
  struct Held {
    uint64_t bytes = 0;
    uint32_t blocks = 0;
    ChainStop stop = ChainStop::None;
  };
  Held held(uint32_t first, uint64_t bytes) const;
  // The keygroups of a program of keygroups (its header's count) that lie
  // whole in its first bytes, on a volume of the kind.
  static uint32_t keygroups_in(uint32_t keygroups, uint64_t bytes, uint8_t kind);
  // Reads block (of the volume read last) into out, 8192 bytes (zeros when
  // the read fails); the read's status.
  int read_block(DiscSource& disc, uint32_t block, uint8_t* out) const;

 private:
  // A program file as the reader takes it: its first bytes (at most
  // PROGRAM_BYTES, zeros past what was read) along its chain of blocks from
  // first_sector, and the keygroups its blocks hold whole.
  struct ProgramFile {
    int status = DISC_ERROR;   // of the first read
    std::vector<uint8_t> bytes;
    uint32_t first_block = 0;
    uint32_t declared = 0;     // the header's count of keygroups
    uint32_t keygroups = 0;    // held whole: declared, unless the chain stops short (chain.stop)
    Held chain;
  };
  ProgramFile read_program(DiscSource& disc, uint32_t first_sector);
  // Notes who owns the blocks of the volume just read (block_owner).
  void note_block_owners();
};

// A walk along the blocks of one file of the volume read last: its first
// block, then the block the map names after each. Every reader of a file's
// blocks walks with one; it stops before a block that cannot be the file's
// (ChainStop) and holds the file there.
class BlockWalk {
 public:
  BlockWalk(const AKAICD& reader, uint32_t first);
  // The file's next block (its first at the first call); false once the
  // chain has stopped, stop() then saying why.
  bool next(uint16_t& block);
  ChainStop stop() const { return stop_; }
  // The blocks given so far.
  uint32_t blocks() const { return blocks_; }

 private:
  // Why block cannot come next in the file (None when it can).
  ChainStop refuse(uint32_t block) const;

  const AKAICD& reader_;
  uint32_t block_;
  uint32_t blocks_ = 0;
  ChainStop stop_ = ChainStop::None;
  std::vector<bool> passed_;
};

// The program's AKAI disc reader.
AKAICD& akai_disc();

}  // namespace vrlp::disks
