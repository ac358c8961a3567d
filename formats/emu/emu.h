// E-mu sampler discs: the volume header, the folder table and the folders'
// directories, and the banks stored in them: E4 banks (a "FORM" file with
// presets "E4P1" and samples "E3S1", listed by a table of contents "TOC1" or
// holding one preset) and Emulator III / E3X memory images. Everything is read
// through a disc source's sectors; the samples' 16-bit audio stays on the disc
// and is read when a sample is loaded.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "disks/disc_source.h"
#include "formats/format.h"
#include "model/bank_model.h"

class EMU {
 public:
  // ---- Disc layout

  static constexpr uint32_t BLOCK = 512;            // the disc is addressed in 512-byte blocks
  static constexpr uint32_t MAX_READ = 61440;       // 30 sectors: the largest piece read at once
  static constexpr int MAX_FOLDERS = 128;           // folder records kept
  static constexpr int MAX_DIRECTORY = 256;         // directory records kept
  static constexpr int DIRECTORY_BLOCKS = 7;        // directory blocks of a folder
  static constexpr int ENTRIES_PER_BLOCK = 16;      // 32-byte entries in a block
  static constexpr uint16_t NO_BLOCK = 0xFFFF;
  static constexpr uint8_t BANK_ENTRY = 0x81;
  static constexpr uint32_t HEAD_BYTES = 0x3000;    // a bank's head as first read
  // The zone table an E4 bank may fill: far above real banks, it keeps a disc
  // whose table of contents names one large preset over and over from making
  // the reader allocate gigabytes.
  static constexpr uint32_t MAX_ZONE_SLOTS = 262144;
  // Chunks walked after the preset of a single-preset bank.
  static constexpr uint32_t MAX_CHUNKS = 4096;

  // One record of the folder table.
  struct Folder {
    std::string name;  // trailing blanks removed
    bool in_use = false;
    uint16_t type = 0;
    std::array<uint16_t, DIRECTORY_BLOCKS> blocks{};
    int banks = 0;  // banks its directory lists
  };

  // One record of a folder's directory.
  struct DirectoryEntry {
    std::string name;  // trailing blanks removed
    uint8_t kept_byte = 0;
    uint16_t first_cluster = 0;
    uint16_t value = 0;  // not 0 for a bank
    uint8_t type = 0;
    std::array<uint8_t, 4> kept{};
  };

  // A chunk of an E4 bank: where it is and what the table of contents says of it.
  struct ChunkRecord {
    uint64_t block = 0;   // first block of the bank
    uint64_t offset = 0;  // byte offset of the chunk from that block
    uint64_t size = 0;    // bytes of the chunk as the reader takes them
    uint16_t number = 0;
    std::string name;
  };

  // A tree node of the disc's folders.
  struct FolderNode {
    std::string text;
    int image = 14;
    int selected_image = 15;
  };

  // ---- State

  uint32_t folder_table_block = 0;
  uint32_t folder_table_blocks = 0;
  uint32_t data_block = 0;
  uint32_t blocks_per_cluster = 0;
  int folder_count = 0;
  std::vector<Folder> folders = std::vector<Folder>(MAX_FOLDERS);
  std::vector<DirectoryEntry> directory = std::vector<DirectoryEntry>(MAX_DIRECTORY);
  int directory_count = 0;
  int current_folder = -1;

  std::string bank_type = "EMU ???";  // the bank's kind, shown as the format label
  bool emulator_three = false;        // the bank is named "EMULATOR THREE"
  bool emulator_3x = false;           // another Emulator III name
  std::vector<ChunkRecord> preset_records;
  std::vector<ChunkRecord> sample_records;
  // The zone slots a bank may fill (MAX_ZONE_SLOTS; tests and fuzzing use less).
  uint32_t zone_slot_limit = MAX_ZONE_SLOTS;

  // Back to the start state: no volume, no folder, no bank.
  void reset();
  // The volume of the program's disc (disks::main_disc()) as the format
  // table's tree, listing and reader last read it. Any other reading (a
  // disc of its own) makes an EMU of its own.
  static EMU& of_main_disc();

  // ---- Blocks (Part of the disc layer's reading)

  // Makes the disc's sector buffer begin with byte_count bytes found offset
  // bytes after block. Returns the sector read's result; a request the sector
  // buffer cannot hold fails without reading.
  static int read_sectors(vrlp::disks::DiscSource& disc, uint64_t block, uint32_t byte_count, uint64_t offset);
  // The same into out (exactly byte_count bytes, zeros where the read failed).
  static int read_bytes(vrlp::disks::DiscSource& disc, uint64_t block, uint32_t byte_count, uint64_t offset,
                        std::vector<uint8_t>& out);

  // ---- Volume and directories

  // Reads the volume header, the folder table and the directory of every
  // folder in use. A header that cannot be read leaves no folder.
  void read_volume(vrlp::disks::DiscSource& disc);
  // One node per folder in use, in folder order.
  std::vector<FolderNode> list_banks() const;
  // The folder a tree node shows: the folder in use whose rank among the
  // folders in use is the node's position; -1 when there is none.
  int folder_of_node(int position) const;
  // Reads the directory of current_folder into the directory records.
  void read_directory(vrlp::disks::DiscSource& disc);
  // The names of the directory records, in order: bank-list item n is bank n.
  std::vector<std::string> list_directory() const;

  // ---- Banks

  // Reads directory record index of the current folder into bank. Returns
  // the sector read's result for the bank's head (1 read, also when the bank
  // turned out empty or unrecognised); on any other result, and when error
  // is set, the bank is left as it was.
  int read_bank(vrlp::disks::DiscSource& disc, SF2& bank, int index, vrlp::Reporter& report, std::string& error,
                int32_t language = 0);
  // The format table's reader: in.entry names the bank.
  static vrlp::formats::ReadResult read(const vrlp::formats::ReadInputs& in);

  // The first block of a bank whose first cluster is cluster; -1 when it lies before the disc.
  int64_t bank_block(uint16_t cluster) const;

  // Reads sample s's bytes from the disc into channel 0 (left) or 1 (right)
  // of out, replacing the buffer there. False (the channel left empty) when a
  // sector cannot be read or the sample lies outside the disc.
  static bool read_sample_data(vrlp::disks::DiscSource& disc, const SF2& bank, uint32_t s, int channel,
                               SAMPLEBUFFERS& out);

  // ---- Curves

  // E4: seconds of the attack and release tables (two bytes each), the time
  // curve and the sustain curve (percent); inputs limited to 0..127.
  static double attack_time(int first, int second);
  static double release_time(int first, int second);
  static double e4_time(int value);
  static double e4_sustain(int value);
  // Emulator III: attack, decay (seconds), sustain (percent), filter cutoff (Hz).
  static double e3_attack(int value);
  static double e3_decay(int value);
  static double e3_sustain(int value);
  static double e3_cutoff(int value);

  // ---- The steps of a read (on a bank being built, not yet the caller's)

  static void make_stereo_zones(SF2& bank);
  static void pair_named_samples(SF2& bank);
  static void copy_zone_loops(SF2& bank);
  static void number_presets(SF2& bank);
  static void number_duplicate_names(SF2& bank);
  static void drop_untitled_presets(SF2& bank);

};
