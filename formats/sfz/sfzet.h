// The SFZ module: an SFZET carries the work state of one read or one write
// of an SFZ instrument; each read and each write makes its own. Reading and writing both describe
// the instrument as region and group records whose value slots are numbered
// like the bank model's generator slots.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <functional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include "formats/format.h"
#include "formats/read_losses.h"
#include "formats/held_spans.h"
#include "formats/write_failure.h"
#include "model/bank_model.h"
#include "model/io/byte_source.h"

class SFZET {
 public:
  static constexpr int SLOTS = 80;        // value slots of a record
  static constexpr int SFZ_SLOTS = 60;    // the slots SFZ code reads and writes
  static constexpr int MAX_RANGES = 20;

  // One <region> or <group>.
  struct REGION_GROUP {
    uint8_t in_use = 0;
    int32_t group_index = 0;
    int32_t key_low = -1, key_high = -1;
    int32_t vel_low = -1, vel_high = -1;
    int32_t root_key = -1;  // ROOT_FROM_SAMPLE: the sample file's own
    int32_t loop_start = -1, loop_end = -1;  // the end as the file states it: the last frame looped
    int32_t loop_mode = -1;  // 1 no_loop, 2 one_shot, 3 loop_continuous, 4 loop_sustain
    int32_t exclusive_class = -1;  // the "group" opcode
    int32_t off_by = 0;            // the group whose notes turn the region off (0 none)
    int32_t offset = -1;
    int32_t end = -1;
    int32_t range_count = 0;
    // Controller, aftertouch, trigger, key-switch, round-robin and random
    // ranges, laid out like a zone's dimension entries.
    uint8_t ranges[MAX_RANGES][10] = {};
    int16_t sw_low = -1, sw_high = -1;
    int16_t xfin_lokey = 0, xfin_hikey = 0, xfout_lokey = 0, xfout_hikey = 0;
    int16_t xfin_lovel = 0, xfin_hivel = 0, xfout_lovel = 0, xfout_hivel = 0;
    int16_t cc_xfade[128][4] = {};  // xfin_locc, xfin_hicc, xfout_locc, xfout_hicc
    int32_t layer_index = 0;
    int32_t zone_index = 0;
    int32_t sample_index = -1;
    int32_t seq_position = 0;
    int32_t seq_length = 0;
    float values[SLOTS] = {};
    float group_max[SLOTS] = {};
    uint8_t value_set[SLOTS] = {};
    std::string text;
    std::string sample_path;
    // The length of a sample path too long to be taken (0 none).
    uint32_t long_sample_path = 0;
  };
  // One region or group as the writer (and the key listing) holds it: the
  // fields of a REGION_GROUP that writing reads, without the reader's
  // controller crossfade table, texts and the slots past the bank model's
  // effective ones, its range entries apart (few regions have any), so that
  // a preset of many regions holds a few hundred bytes a region.
  static constexpr int WRITE_SLOTS = 64;
  struct WriteRegion {
    uint8_t in_use = 0;
    int32_t group_index = 0;
    int32_t key_low = -1, key_high = -1;
    int32_t vel_low = -1, vel_high = -1;
    int32_t root_key = -1;
    int32_t loop_start = -1, loop_end = -1;
    int32_t loop_mode = -1;  // as in REGION_GROUP
    int32_t exclusive_class = -1;
    int32_t offset = -1;
    int32_t end = -1;
    int32_t ranges_at = -1;  // its range entries in region_ranges, -1 none
    int16_t xfin_lokey = 0, xfin_hikey = 0, xfout_lokey = 0, xfout_hikey = 0;
    int16_t xfin_lovel = 0, xfin_hivel = 0, xfout_lovel = 0, xfout_hivel = 0;
    int32_t layer_index = 0;
    int32_t zone_index = 0;
    int32_t sample_index = -1;
    int32_t seq_length = 0;
    float values[WRITE_SLOTS] = {};
    uint8_t value_set[WRITE_SLOTS] = {};
  };
  // "pitch_keycenter=sample": the root key the sample file holds.
  static constexpr int32_t ROOT_FROM_SAMPLE = -2;
  // The longest sample path taken.
  static constexpr size_t MAX_SAMPLE_PATH = 1999;

  // One sample file the writer writes.
  struct SAMPLE_ITEM {
    uint8_t in_use = 0;
    uint8_t stereo = 0;
    int32_t channels = 1;
    int32_t first_region = 0;
    int32_t sample = 0;
    int32_t partner_sample = -1;
    int32_t rate = 0;
    int32_t root_key = 0;
    int32_t looped = 0;
    int32_t loop_start = 0;
    int32_t loop_end = 0;
    std::string name;  // file name, then the reference the .sfz stores (no extension)
    int32_t offset = -1;
    int32_t end = -1;
    int64_t frames = -1;  // frames its file holds, once written; -1 not known
  };

  // The Ogg Vorbis encoder's state while one sample is written.
  struct OggEncoder {
    ogg_stream_state stream{};
    ogg_page page{};
    ogg_packet packet{};
    vorbis_info info{};
    vorbis_comment comment{};
    vorbis_dsp_state dsp{};
    vorbis_block block{};
    ogg_packet header{}, header_comment{}, header_code{};
  };

  // The bank model parts a read builds before they replace the bank's.
  struct BankParts {
    std::vector<SAMPLEDATA> samples;
    std::vector<PRESETDATA> presets;
    std::vector<LAYERDATA> layers;
    std::vector<ZONEDATA> zones;
    uint32_t sample_count = 0, preset_count = 0, layer_count = 0, zone_count = 0;
  };

  // What one write is given: the bank (as const), the options and settings,
  // the destination key, the sample audio and where to report.
  struct WriteEnv {
    const SF2& bank;
    const FormOptions& options;
    std::string key;
    vrlp::formats::SampleSource& samples;
    vrlp::Reporter& report;
    bool text_only = false;  // write_preset_text: no sample files, no name changes
    // The conversion the write belongs to; nullptr: a write of its own.
    vrlp::formats::ConversionRun* run = nullptr;
  };

  // A sample file written in the current conversion: which content it holds.
  struct SavedFile {
    int32_t sample = -1, partner = -1, channels = 0, rate = 0, root_key = 0;
    int32_t looped = 0, loop_start = 0, loop_end = 0;
    int64_t frames = -1;  // what the file holds; not part of what tells contents apart
    // The instrument it was written for (nor is this): an instrument written
    // again, without samples its first attempt lost, said it then.
    std::string program;
    bool operator==(const SavedFile& o) const {
      return sample == o.sample && partner == o.partner && channels == o.channels && rate == o.rate &&
             root_key == o.root_key && looped == o.looped && loop_start == o.loop_start && loop_end == o.loop_end;
    }
  };
  // The sample files a conversion has written, by path in lower case (the
  // run's state, see ConversionRun).
  struct SavedFiles : std::map<std::string, SavedFile> {};

  OggEncoder codec;
  // Serial numbers of written Ogg streams, from a generator seeded when the
  // first is drawn (seeding costs more than a program of WAV samples needs).
  struct Serials {
    std::optional<std::mt19937> generator;
    uint32_t operator()() {
      if (!generator) generator.emplace(std::random_device{}());
      return (*generator)();
    }
  } ogg_serials;
  int32_t region_count = 0;
  int32_t sample_count = 0;
  int32_t group_count = 0;
  std::vector<WriteRegion> regions;
  std::vector<WriteRegion> groups;
  // The range entries of the regions that have any, laid out like a zone's
  // dimension entries.
  using RangeEntries = std::array<std::array<uint8_t, 10>, MAX_RANGES>;
  std::vector<RangeEntries> region_ranges;
  std::vector<SAMPLE_ITEM> items;
  // The samples whose held loops the instrument's status lines named, by kind.
  vrlp::formats::HeldLoopsTold loops_told;
  std::string base_name;
  int32_t export_done = 0;
  int32_t export_total = 0;
  std::string text;
  std::string default_path;
  std::string source_path;
  std::string output_path;
  // The sample files the regions written name, as paths on disk.
  std::vector<std::string> named_files;
  int write_error = 0;  // errno of the first file of the last write that could not be written
  // The last write gave its instrument up for samples whose fetch brought
  // nothing: it is written again without their zones (WriteResult::lost_samples).
  bool lost_samples = false;
  uint32_t flags = 0;  // kinds of sample files met: 1 WAV, 2 Ogg Vorbis, 4 AIFF
  // The sample files the last read did not find: how many, and the first as
  // the text names it with why it was not read.
  int missing_samples = 0;
  std::string first_missing, first_missing_why;
  int32_t language = 0;  // of the last read's loss texts (1 Polish)
  // The included files the last read took from outside the instrument's
  // folder tree (an absolute path, or "../" above its folder): how many, and
  // the first as the text names it.
  int outside_includes = 0;
  std::string first_outside;

  static void clear_region(REGION_GROUP& r);

  // ---- Reading (the text, the bank, the sample files)

  // The SFZ texts this reader takes whole, with the files they include;
  // anything larger is no instrument.
  static constexpr uint64_t MAX_TEXT = 64ull << 20;
  // How deep included files may include further files, and how many files
  // one instrument may include in all.
  static constexpr int MAX_INCLUDE_DEPTH = 16;
  static constexpr int MAX_INCLUDES = 10000;
  // The values "#define" gives all names together; a value is one word.
  static constexpr uint64_t MAX_DEFINED = 4ull << 20;

  // What stopped the text's directives ("#include"), with the file as the
  // text names it.
  enum class TextFault : uint8_t { None, IncludeLoop, IncludeDepth, TooManyIncludes, TooLarge, TooMuchDefined };
  TextFault text_fault = TextFault::None;
  std::string fault_file;

  // Why a path found no regular file to read, for a message: "is a folder,
  // not a file" and the like, "was not found in the instrument's folder" when
  // nothing is there. folder is the instrument's folder; path as the text
  // gives it, after the folder was put in front of a relative one.
  // In the language (1 Polish).
  static std::string why_not_read(const std::string& folder, const std::string& path, int32_t language = 0);

  // The most zones, and so sample files, one instrument makes: sample
  // numbers are 16 bits in the bank (0xFFFF none), and no SoundFont table
  // holds more.
  static constexpr int32_t MAX_READ_ZONES = 65535;

  // The headers of an SFZ text. Opcodes flow down from <global> to <master>
  // to <group> to <region>; <control> holds the sample folder; the opcodes
  // of <curve>, <effect> and <midi> belong to no region.
  enum class Header : uint8_t { Control, Global, Master, Group, Region, Curve, Effect, Midi };
  // One header of the text: its segment runs from its "<" to the next
  // header's (the last one to the end of the text).
  struct Segment {
    uint32_t begin = 0;
    Header kind = Header::Region;
  };
  // A region that makes a zone: the number of its group in the file (-1
  // none; once the layers are built, its layer), its sample, and the values
  // its sample file may still complete.
  struct ZoneRegion {
    int32_t group = -1;
    int32_t sample_index = -1;
    int32_t loop_start = -1, loop_end = -1, loop_mode = -1, end = -1;  // loop_end: the last frame looped
    bool root_from_sample = false;
  };

  // The read's work state: the text without comments, its headers, the
  // regions that make zones, the sample paths by number.
  std::string source_text;
  std::vector<Segment> segments;
  std::vector<ZoneRegion> zone_regions;
  std::unordered_map<std::string, int32_t> sample_numbers;
  std::vector<const std::string*> sample_paths;
  // The text of segment i.
  std::string_view segment_text(size_t i) const;

  // Reads the SFZ text of file (whose full path is source_path) and the
  // sample files it names into bank. The bank is replaced only when the read
  // succeeds; otherwise error says why. Sample files it could not find,
  // regions that name no sample and headers whose opcodes no zone holds are
  // counted into losses.
  bool read(SF2& bank, const vrlp::io::ByteSource& file, int32_t language, std::string* error,
            vrlp::formats::ReadLosses* losses = nullptr);

  // The text reader: comments, the "#define" and "#include" directives,
  // headers; the <control> header's opcodes. False when the text has
  // neither a group nor a region header, or when its directives cannot be
  // followed (text_fault says why). Names not defined, directives not
  // understood and included files not found are counted into losses.
  bool parse_text(std::string text, vrlp::formats::ReadLosses* losses = nullptr);
  void parse_control(std::string_view text);
  void parse_opcode(std::string_view text, REGION_GROUP& r);
  // Gives each region, in the order of the text, its values: those of the
  // <global>, <master> and <group> above it, then its own; group_index is
  // the number of its group in the file (-1 none). Stops when each says false.
  void inherit_group_values(const std::function<bool(const REGION_GROUP&)>& each);

  // Building the bank model from the regions.
  // The number of a sample path, a new one for a path not met before.
  int32_t number_samples(const std::string& path);
  void build_preset(BankParts& parts);
  // One zone per region that names a sample, its samples numbered as they
  // come. False when the text makes more zones than a bank holds.
  bool build_zones(BankParts& parts, vrlp::formats::ReadLosses* losses = nullptr);
  // One layer per group that holds a zone, in the order of the text; the
  // regions of no group in one more after them.
  void build_layers(BankParts& parts);
  // Each sample's file looked up in the instrument's folder; the files not
  // found are counted into losses.
  void build_samples(BankParts& parts, vrlp::formats::ReadLosses* losses = nullptr);
  void build_zone_parameters(BankParts& parts, vrlp::formats::ReadLosses* losses);
  void derive_sample_loops(BankParts& parts);
  void split_balanced_stereo(BankParts& parts, vrlp::formats::ReadLosses* losses = nullptr);

  // The sample files: kind, format, data position, loop and root key. A
  // file of no kind an SFZ instrument plays (WAV, AIFF, Ogg), and a WAV file
  // cut short inside its audio, are counted into losses.
  void probe_sample_files(BankParts& parts, vrlp::formats::ReadLosses* losses = nullptr);
  void read_wave_header(SAMPLEDATA& s, const vrlp::io::ByteSource& file, uint64_t pos,
                        vrlp::formats::ReadLosses* losses = nullptr);
  void read_aiff_header(SAMPLEDATA& s, const vrlp::io::ByteSource& file);
  void read_ogg_header(SAMPLEDATA& s, const vrlp::io::ByteSource& file);

  // ---- Writing: regions, sample items and groups (the bank is only read)

  void collect_regions(const SF2& bank, int32_t preset);
  void normalize_regions(const SF2& bank, int32_t preset);
  void collect_samples(const SF2& bank);

  void finish_region_values();
  void pair_stereo_samples(const SF2& bank);
  void make_sample_names_unique();
  void group_by_velocity();
  void group_by_key();
  void group_by_layer(const SF2& bank);
  void promote_shared_values();
  void promote_seq_length();
  // The item in use that writes sample s, -1 none; index_items makes the
  // index from the items as they are now.
  void index_items();
  int32_t item_of(int32_t sample) const {
    return sample >= 0 && size_t(sample) < item_index.size() ? item_index[size_t(sample)] : -1;
  }
  std::vector<int32_t> item_index;

  // ---- Writing: the sample files and the text

  // Writes preset (1-based) as output_path with its sample files. On failure
  // error says why; output_path is the file really written.
  bool write(const WriteEnv& env, int32_t preset, std::string* error);
  // Writes only the text of preset to output_path, naming each sample as
  // its cleaned name plus ".wav" beside the text.
  bool write_preset_text(const WriteEnv& env, int32_t preset, std::string* error);
  // Writes item i's audio; false with error when its file could not be written.
  bool export_samples(const WriteEnv& env, int32_t item, std::string* error);
  // The WAV file of an item: from the fetched audio, or with words its
  // untouched 16-bit mono words copied file to file. copy_failed: the words
  // could not be read and no file was made.
  bool write_wave(const WriteEnv& env, int32_t item, const SAMPLEBUFFERS* audio,
                  const vrlp::formats::SampleSource::Words* words, const std::string& path, std::string* error,
                  bool* copy_failed = nullptr);
  bool write_ogg(const WriteEnv& env, int32_t item, const SAMPLEBUFFERS& audio, const std::string& path,
                 std::string* error);
  // The text of the groups and regions, as written to the .sfz.
  std::string sfz_text(const WriteEnv& env, int32_t preset);
  // Group g's header and its regions (members, in their order).
  void write_group(const WriteEnv& env, int32_t g, int32_t preset, std::span<const int32_t> members,
                   std::string& out);
  void write_region(const WriteEnv& env, int32_t g, int32_t r, std::string& out);
  void write_opcode(std::string_view name, bool set, double value, double default_value, int decimals);
  void write_ranges(const uint8_t* entry);

  // The folder of source_path with its final separator.
  std::string source_folder() const;
};


namespace vrlp::formats {
// The bank click's and the bank opener's reader of ".sfz" files.
ReadResult read_sfz(const ReadInputs& in);
// The writer of the eleven SFZ destination keys: preset in.preset as in.path
// (its text alone when in.samples_in_place).
WriteResult write_sfz(const WriteInputs& in);
// Ogg Vorbis quality of an SFZ destination key (0 for "sfzet_wave" and others).
float sfz_ogg_quality(const std::string& key);
}  // namespace vrlp::formats
