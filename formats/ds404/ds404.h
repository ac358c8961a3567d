// DS-404 patches and multis (.404). A patch is one instrument whose layer
// entries (key and velocity rectangles) name samples stored in the same file
// as 16-bit mono PCM; a stereo sample is two mono samples that name each
// other. A multi holds up to 16 parts, each pointing at one of the patches
// stored in it. Patches are read and written, multis only read.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "formats/format.h"
#include "formats/held_spans.h"
#include "formats/read_losses.h"
#include "model/bank_model.h"
#include "model/effective.h"

class DS404 {
 public:
  // ---- Layout (all numbers little-endian)

  static constexpr const char* PATCH_MAGIC = "Ms10100M";
  static constexpr const char* PATCH_SAMPLES_MAGIC = "Ms10100R";
  static constexpr const char* MULTI_MAGIC = "Ms10100B";
  static constexpr const char* MULTI_SAMPLES_MAGIC = "Ms10100A";
  static constexpr uint32_t WRITTEN_N = 35;           // header entries the writer declares
  static constexpr uint32_t PATCH_HEADER_SIZE = 416;  // 276 + 4 x 35
  static constexpr uint32_t NAME_FIELD = 256;
  static constexpr uint32_t NAME_OFFSET = 12;
  static constexpr uint32_t RECORD_OFFSET = 268;
  static constexpr uint32_t RECORD_SIZE = 140;
  static constexpr uint32_t SECOND_MAGIC_OFFSET = 408;
  static constexpr uint32_t LAYER_ENTRY_SIZE = 20;
  static constexpr uint32_t SAMPLE_HEADER_SIZE = 353;
  static constexpr size_t NAME_CHARS = 60;  // what the reader keeps of a name

  static constexpr uint32_t MULTI_PART_VALUES = 4140;
  static constexpr uint32_t MULTI_SLOT_NAMES = 13420;
  static constexpr uint32_t MULTI_SLOT_RECORDS = 17516;
  static constexpr uint32_t MULTI_SECOND_MAGIC = 19756;
  static constexpr uint32_t MULTI_HEADER_SIZE = 19764;
  static constexpr uint32_t PATCH_TABLE_ENTRY = 8;
  static constexpr int PARTS = 16;

  // A patch lays its entries on a 128 x 128 grid of keys by velocities; one
  // holding more entries than cells is damaged. Bounding it also bounds the
  // zone array a hostile file could make the reader allocate.
  static constexpr uint32_t MAX_LAYER_ENTRIES = 128 * 128;
  // Sample indices of zones are 16-bit with 0xFFFF for none, and the reader
  // allocates 16 spare records.
  static constexpr uint32_t MAX_SAMPLES = 0xFFFF - 16;

  // Byte offsets of the parameter record's values (floats, mostly 0..1).
  enum RecordField : int {
    REC_PATCH_NUMBER = 0,
    REC_COARSE = 4,
    REC_FINE = 8,
    REC_FILTER_TYPE = 24,
    REC_CUTOFF = 28,
    REC_RESONANCE = 32,
    REC_AMP_ATTACK = 56,
    REC_AMP_DECAY = 60,
    REC_AMP_SUSTAIN = 64,
    REC_AMP_RELEASE = 68,
    REC_MOD_ATTACK = 80,
    REC_MOD_DECAY = 84,
    REC_MOD_SUSTAIN = 88,
    REC_MOD_RELEASE = 92,
  };

  // The 140-byte patch parameter record: 35 floats.
  struct ParameterRecord {
    std::array<float, RECORD_SIZE / 4> values{};
    float at(int offset) const { return values[size_t(offset / 4)]; }
    void set(int offset, float v) { values[size_t(offset / 4)] = v; }
    // The values a written patch starts from.
    static ParameterRecord defaults();
    // A value that is not a finite number reads as the default of its field.
    static ParameterRecord decode(const uint8_t* p);
    void encode(uint8_t* p) const;
  };

  // One 20-byte layer entry: a sample number and its key and velocity rectangle.
  struct LayerEntry {
    int32_t sample = 0;
    int32_t key_low = 0, key_high = 0;
    int32_t vel_low = 0, vel_high = 0;
    static LayerEntry decode(const uint8_t* p);
    void encode(uint8_t* p) const;
  };

  // The 353-byte sample header.
  struct SampleHeader {
    std::string name;  // at most 255 bytes are stored
    int32_t number = 0;
    uint32_t words = 0;  // frames of 16-bit mono data that follow the header
    int32_t stereo = 0;  // 1: one half of a stereo pair
    int32_t partner = 0;
    double rate = 0;
    int32_t root_key = 0;
    int32_t fine_tune = 0;  // cents
    int32_t key_tracking = 0;
    int32_t play_start = 0;
    int32_t play_end = 0;
    int32_t loop_on = 0;
    int32_t loop_type = 0;  // 4: the loop that is taken
    int32_t loop_start = 0;
    int32_t loop_end = 0;  // the last frame of the loop
    double level = 0;      // gain 0..1
    double pan = 0;        // 0..1, 0.5 centre
    // Written only: the rate as a 16-bit integer, the depth and channel
    // bytes, the word count, root key and loop again.
    int16_t rate16 = 0;
    uint8_t bits = 0;
    uint8_t channel_count = 0;
    uint32_t words_again = 0;
    uint8_t root_byte = 0;
    int32_t loop_start_again = 0;
    int32_t loop_end_again = 0;
    int32_t loop_on_again = 0;

    static SampleHeader decode(const uint8_t* p);  // the name cut to NAME_CHARS
    void encode(uint8_t* p) const;
  };

  // Size of a patch header declaring n entries (276 + 4n, without overflow).
  static uint64_t header_size(uint32_t n);

  // ---- The cutoff curve: normalised value <-> hertz

  static float cutoff_to_hertz(float v);
  static float hertz_to_cutoff(float f);

  // ---- Reading

  // The patch or multi that the file's first bytes announce.
  static vrlp::formats::ReadResult read(const vrlp::formats::ReadInputs& in);
  static vrlp::formats::ReadResult read_patch(const vrlp::formats::ReadInputs& in);
  static vrlp::formats::ReadResult read_multi(const vrlp::formats::ReadInputs& in);

  // What a read found in the file, checked against the bytes present before
  // anything of the bank is replaced.
  struct Parsed {
    std::string name;  // patch name
    ParameterRecord record;
    float part_values[PARTS] = {};
    std::string slot_names[PARTS];
    ParameterRecord slot_records[PARTS];
    std::vector<LayerEntry> entries;
    std::vector<SampleHeader> samples;
    std::vector<uint64_t> data_pos;  // file position of each sample's data
    struct PatchTableEntry {
      int32_t patch = 0;
      int32_t layer_entries = 0;
    };
    std::vector<PatchTableEntry> patch_table;
    // Index of the first sample carrying each number.
    std::unordered_map<int32_t, uint32_t> first_with_number;
  };

  // The steps of a read, on a bank whose arrays the caller allocated; a
  // loop read inside its sample goes into losses.
  static void read_samples(SF2& bank, const Parsed& file, vrlp::formats::ReadLosses& losses);
  static void strip_stereo_suffixes(SF2& bank);
  static void build_patch_preset(SF2& bank, const Parsed& file);
  static void build_multi_part(SF2& bank, const Parsed& file, int slot, int32_t patch);
  static void make_zones(SF2& bank, const Parsed& file, uint32_t layer, uint32_t zone, const LayerEntry& entry,
                         const ParameterRecord& record);
  static void markers_to_zone_overrides(SF2& bank);

  // ---- Writing

  // Writes preset in.preset of in.bank as a patch at in.path, or at the first
  // free "(%i).404" name when that file exists.
  static vrlp::formats::WriteResult write(const vrlp::formats::WriteInputs& in);

  // Keys by velocities: 0 free, 1 taken (2 and 3 while a rectangle is claimed).
  using Grid = std::array<std::array<uint8_t, 128>, 128>;

  // Cuts the rectangle down to the free part that starts at its first free
  // cell and marks the whole requested rectangle taken. Returns 1 (ranges
  // left empty: 127..0) when no cell of it was free, else 0.
  static int claim_free_rectangle(Grid& grid, int& key_low, int& key_high, int& vel_low, int& vel_high);

  // One written layer entry: a mono zone, or the left zone of a stereo pair.
  struct Descriptor {
    bool stereo = false;
    uint32_t layer = 0, zone = 0;
    int key_low = 0, key_high = 0, vel_low = 0, vel_high = 0;
  };

  // What the writer plans before it writes a byte; the bank stays as given.
  struct WritePlan {
    Grid grid{};
    std::vector<Descriptor> descriptors;
    int overlaps = 0;
    // The zones left out whole, their ranges taken by the zones before them.
    struct LeftOut {
      uint32_t zone = 0;
      int key_low = 0, key_high = 0, vel_low = 0, vel_high = 0;
    };
    std::vector<LeftOut> left_out;
    std::vector<uint8_t> zone_in_preset;   // by zone index
    std::vector<uint8_t> sample_exported;  // by sample index
    // The samples as the file holds them, by file number: a sample header
    // holds one loop, root key, fine tune, key tracking, level and pan, so a
    // sample is held once for each set of these its zones play (a linked
    // half once for each its pair plays, each half naming the other), in
    // model order, a sample's copies in the order its layer entries come.
    // The play of descriptor n is stored as copies.of_play[n].
    vrlp::formats::SampleCopies copies;
    ParameterRecord record = ParameterRecord::defaults();
  };

  static void build_descriptors(const SF2& bank, uint32_t preset, WritePlan& plan);
  // What each layer entry plays of its sample (and its pair's other half):
  // the copies the file holds.
  static void collect_sample_values(const SF2& bank, uint32_t preset, WritePlan& plan);
  static void compute_patch_record(const SF2& bank, uint32_t preset, WritePlan& plan);
  // The zone's effective values in physical units (as the shared resolution
  // gives them) plus its root key in slot GEN_ROOT_KEY, set when the zone or
  // the layer's global zone sets it. globals as resolve_zone_parameters takes them.
  static void resolve_zone_parameters(const SF2& bank, uint32_t preset, uint32_t layer, uint32_t zone,
                                      float values[64], uint8_t flags[64], const ZoneGlobals* globals = nullptr);
};
