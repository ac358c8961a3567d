// The GigaStudio module: an instance holds what one read finds (the
// positions in the file, its version, the sample groups), or the running ids
// of written DLS and GigaStudio files, and does the GigaStudio work: reading
// .gig files with their continuation files, decoding compressed waves,
// scanning and repairing files. It holds no bank data: readers leave
// everything they read in the bank model. Each read makes its own; the ids
// a conversion's writers take are the run's GIGA state, which the program
// (its main window) lends to every run so that they count on from run to
// run for as long as the program runs.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "formats/format.h"
#include "formats/held_spans.h"
#include "model/effective.h"

class DLS;
class SF2;
struct ZONEDATA;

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
  static constexpr int MAX_GROUPS = 256;

  // The file read last. Positions are file positions; sample records keep
  // 32-bit positions, so files past 2 GiB are refused.
  uint64_t file_size = 0;
  uint64_t instruments_pos = 0;     // "LIST" "lins", 0 none
  uint64_t groups_pos = 0;          // "LIST" "3gri", 0 none
  uint64_t wave_pool_pos = 0;       // "LIST" "wvpl", 0 none
  uint64_t extension_list_pos = 0;  // "xfil", 0 none
  int16_t version_major = 0;
  int16_t version_minor = 0;
  uint8_t plain_dls = 0;  // an instrument list but no GigaStudio chunk: a plain DLS collection
  std::string file_name;
  int32_t pool_count = 0;
  std::vector<POOL_ENTRY> pool_table;

  // Its sample groups (the bank's own travel in the reader's extras).
  int32_t group_count = 0;
  SAMPLE_GROUP groups[GROUP_SLOTS] = {};

  // Writing.
  // What a conversion run keeps (its ConversionRun state): the status lines
  // number the instruments over each bank of a conversion.
  struct Run {
    int32_t instrument_counter = 0;
  };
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

  // ---- Reading

  // Reads the open file into in.bank: the file index, the wave pool (with
  // the waves of continuation files), the instruments and the loop fix. A
  // file that turns out to hold no GigaStudio chunk is read again by
  // fallback as a DLS collection (the result then says SOURCE_DLS). A file
  // that is not a RIFF "DLS " form is refused silently; a damaged one gets a
  // message naming what is broken. The bank is unchanged unless the read
  // succeeds. With GigaScanOnImport on, the file is scanned afterwards and
  // its faults shown in a message box.
  vrlp::formats::ReadResult read(const vrlp::formats::ReadInputs& in, DLS& fallback);

  // The two filter curves of the dimension-region parameters: a cutoff code
  // 0..127 to Hz and a resonance code 0..127 to a level; inverse goes back.
  static float cutoff_curve(float x, bool inverse);
  static float resonance_curve(float x, bool inverse);

  // ---- Writing

  // Writes the presets carrying the export mark, with the samples carrying
  // it, as one GigaStudio file at in.path: in.version 1 (the earlier layout)
  // or 3, whose wave pool continues in "<name>.gxNN" files past
  // options.FGigaMaxFileSize megabytes. An existing file is never replaced:
  // the first free "(%i).gig" name is taken (returned in the result's path).
  // The bank is not changed: the writer works on its own copy. An unsplit
  // file is checked by the file scanner afterwards.
  vrlp::formats::WriteResult write(const vrlp::formats::WriteInputs& in);

  // What a GigaStudio file cannot hold, changed on the writer's copy of the
  // bank before the regions are planned. They work on the zones and presets
  // carrying the export mark; remove_key_crossfade tells whether it changed one.
  static void normalize_round_robin(SF2& bank, uint32_t preset);
  static bool remove_key_crossfade(SF2& bank, const FormOptions& options, vrlp::Reporter& report);
  static void optimize_volume(SF2& bank, const FormOptions& options, vrlp::Reporter& report);
  static void check_mono_stereo(SF2& bank, const FormOptions& options, vrlp::Reporter& report);
  // settled, when given, is kept by the caller over the presets of one
  // write: true while every written zone agrees with its sample's channel
  // role, so that a preset with no mixed key needs no pass over the zones.
  static void fix_mixed_channel_keys(SF2& bank, uint32_t preset, const FormOptions& options, vrlp::Reporter& report,
                                     bool* settled = nullptr);

  // The "3ewa" block of a new dimension region (140 bytes for version 1,
  // 148 for version 3), and the block filled from a zone's parameters
  // (globals: the zone's global layer and zone, when found beforehand).
  static std::vector<uint8_t> default_parameters(int version);
  // Both say whether an LFO depth was cut to what the file holds.
  static bool convert_dimension_parameters(const SF2& bank, uint32_t preset, uint32_t layer, uint32_t zone,
                                           std::vector<uint8_t>& block, const ZoneGlobals* globals = nullptr);
  // The same from the zone's parameters resolved beforehand (resolve_zone_parameters
  // with its envelope delays).
  static bool convert_resolved_parameters(const SF2& bank, uint32_t zone, const float* values, const uint8_t* set,
                                          std::vector<uint8_t>& block);
  // Where the zone plays from and to, in order and inside the frames its
  // sample's wave is foreseen to have (the model's, of the bank given; -1
  // when the model holds none): the block holds the start alone (the wave is
  // played to its end), so a zone whose start lies past its end starts at
  // its end, and one whose start lies past the wave starts at its first
  // frame. held tells that the start differs.
  static vrlp::formats::HeldSpan zone_range(const SF2& bank, const ZONEDATA& zone);
  // The slots convert_resolved_parameters reads: zones whose resolved values
  // agree on them get the same block.
  static const std::vector<int>& block_slots();
  // Nearest integer, halves away from zero, held to the 32-bit range.
  static int32_t round_int(double x);

  // ---- Compressed waves

  // Decodes compressed 16-bit wave data (buffer, its first bytes valid) into
  // 16-bit PCM, interleaved for two channels; buffer and bytes are replaced.
  static void decode_compressed(std::vector<uint8_t>& buffer, uint32_t& bytes, uint32_t frames_per_block,
                                int16_t channels);
  // The same for 24-bit data: packed 24-bit PCM, each value shifted left by shift.
  static void decode_compressed_ex(std::vector<uint8_t>& buffer, uint32_t& bytes, uint32_t frames_per_block,
                                   int16_t channels, uint8_t shift);

  // ---- The file scanner

  // The result of one scan: the file's version, the faults in listing order
  // ("%i. %s\r\n" lines) and one flag per fault kind.
  static constexpr int FAULT_KINDS = 23;
  struct ScanReport {
    int16_t version = 0;
    bool plain_dls = true;
    bool opened = false;
    bool flags[FAULT_KINDS] = {};
    std::string unpaired_ids;
    std::string fault_text;
    int32_t instruments = 0, regions = 0, dimension_regions = 0, waves = 0;
    bool faultless() const;
  };
  // Mode 1 lists the faults in the status list and repairs what it can in
  // place (the writer's check of its own file); mode 2 shows them in one
  // message box (the check after a load). caption titles the boxes.
  // written_loops: the file is the writer's own, whose dimension regions
  // loop as their zones do; a wave played with more than one loop is meant
  // so, not a fault to repair.
  ScanReport scan_file(const std::string& path, int mode, const FormOptions& options, vrlp::Reporter& report,
                       const std::string& caption, bool written_loops = false);
  // The same on a file already open; path names it for the repair.
  ScanReport scan_source(const vrlp::io::ByteSource& file, const std::string& path, int mode,
                         const FormOptions& options, vrlp::Reporter& report, const std::string& caption,
                         bool written_loops = false);
  // The fault texts in listing order.
  static const char* fault_text(int kind);

  // Back to the state at program start, ids cleared (tests use it).
  void reset();

 private:
  struct Parse;      // what a read builds before it replaces the bank
  struct WaveChunk;  // one chunk of a wave list
  struct Scan;       // a scan's work tables

  bool read_index(Parse& p);
  bool read_wave_pool(Parse& p);
  void load_split_samples(Parse& p);
  void read_split_file(Parse& p, const std::string& path, int32_t file_number);
  bool read_wave_chunk(Parse& p, uint32_t index, const WaveChunk& c);
  void read_groups(Parse& p);
  void read_texts_and_version(Parse& p, uint64_t end);
  bool read_instruments(Parse& p);
  void pair_stereo_zones(Parse& p);
  void fix_loaded_loops(Parse& p);
  void progress(Parse& p, uint64_t position, uint64_t total);

  void scan_chunks(Scan& s);
  static void list_fault(ScanReport& r, int kind, int mode, vrlp::Reporter& report);
  static bool repair_file(const std::string& path, const Scan& s);
};

namespace vrlp::formats {
// The registered reader (a GIGA and a DLS of its own per read) and writer
// (the run's GIGA ids), and the sample loader's decoder of compressed waves.
ReadResult read_gig(const ReadInputs& in);
WriteResult write_gig(const WriteInputs& in);
void decode_gig_wave(std::vector<uint8_t>& data, uint32_t& bytes, const SAMPLEDATA& sample, int width);
}  // namespace vrlp::formats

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
