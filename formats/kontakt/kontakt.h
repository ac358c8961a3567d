// Kontakt instruments (.nki, .nkm): the module's state, kept between reads
// for the window (version label, the sample-folder memory, the folder-dialog
// flag), its records, the file container, the XML scanner of the two
// dialects and the building of the bank from the records.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formats/format.h"
#include "formats/program_samples/conversion_files.h"
#include "formats/program_samples/search.h"
#include "formats/held_spans.h"
#include "model/io/byte_sink.h"

class KONTAKT {
 public:
  int write_error = 0;  // errno of the first file of the last write that could not be written
  // The last write gave its program up for samples whose fetch brought
  // nothing: it is written again without their zones (WriteResult::lost_samples).
  bool lost_samples = false;

  struct KONTAKT_VOICE_GROUP {
    int32_t index = 0;
    std::string name, mode;
    int32_t prefer_released = 0, max_voices = 0, fade_time = 0, exclusion_group = -1;
  };
  struct KONTAKT_PROGRAM {
    int32_t index = 0;
    std::string name;
    float volume = 0, pan = 0, tune = 0;
    std::vector<KONTAKT_VOICE_GROUP> voice_groups;  // at most 128
  };
  struct KONTAKT_GROUP {
    std::string name;
    int32_t program = 0, index = 0;
    float volume = 0, pan = 0, tune = 0;
    std::string key_tracking;  // at most 11 characters
    int32_t voice_group = 0;
    uint8_t vol_env_on = 0;
    float vol_attack = 0, vol_hold = 0, vol_decay = 0, vol_release = 0, vol_sustain = 0;
    uint8_t vol_env_bypassed = 0;
    float vol_env_amount = 0;
    uint8_t filter_env_on = 0;
    float filter_attack = 0, filter_hold = 0, filter_decay = 0, filter_release = 0, filter_sustain = 0;
    uint8_t filter_env_bypassed = 0;
    float filter_env_amount = 0;
    uint8_t pitch_env_on = 0;
    float pitch_attack = 0, pitch_hold = 0, pitch_decay = 0, pitch_release = 0, pitch_sustain = 0;
    uint8_t pitch_env_bypassed = 0;
    float pitch_env_amount = 0;
    uint8_t filter_on = 0;
    std::string filter_type, filter_bypass;  // at most 31 characters each
    float cutoff = 0, resonance = 0;
    int32_t criteria_count = 0;
    int32_t criteria_mode[6] = {}, criteria_controller[6] = {}, criteria_low[6] = {}, criteria_high[6] = {},
            criteria_next[6] = {};
    int32_t release_trigger = 0;
  };
  struct KONTAKT_ZONE {
    int32_t program = 0, group_idx = 0;
    int32_t low_velocity = 0, high_velocity = 0, low_key = 0, high_key = 0, root_key = 0;
    std::string file;
    int32_t unique_sample = 0;
    uint8_t looped = 0;
    int32_t loop_start = 0, loop_length = 0, loop_count = 0, xfade_length = 0;
    std::string loop_mode;  // at most 31 characters
    float volume = 0, pan = 0, tune = 0;
    int32_t sample_start = 0, sample_end = 0;
    int32_t fade_low_velocity = 0, fade_high_velocity = 0, fade_low_key = 0, fade_high_key = 0;
  };
  // A distinct sample file: of a file being read, or of a program being
  // written (the export sample list of the program writers).
  struct KONTAKT_SAMPLE {
    vrlp::formats::SampleLookup lookup;  // path as the zone names it, then as found; key = match_name
    std::string ref_name;                // reading: file name without its extension; writing: the
                                         // reference the program stores (Windows form)
    int32_t sample_index = 0;            // the sample in the bank
    std::string file_path;               // writing: where the WAV file was written
  };
  struct KONTAKT_MODS {
    std::string target, bypass, retrigger, envelope_type;
    float intensity = 1, attack = 0, decay = 0, hold = 0, release = 0, sustain = 1;
  };

  static constexpr size_t FOLDER_TABLE_SIZE = 2048;
  // The largest XML text and the most zones a file may make: a small
  // compressed file must not be able to exhaust memory.
  static constexpr size_t MAX_XML = size_t(256) << 20;
  static constexpr size_t MAX_ZONES = size_t(1) << 18;
  // The result of unpack for a text larger than MAX_XML.
  static constexpr int TOO_LARGE = -100;

  // Kept from the last read.
  int32_t version = 0;  // 0 (1.x), 20, 30, 40
  std::string source_path;
  vrlp::formats::SampleFolderTable sample_folders{FOLDER_TABLE_SIZE};
  uint8_t folder_dialog_open = 0;

  // One read's records, and the text as unpack leaves it: the text's tags
  // that the scanner reads (see TagFilter), and the size of the whole text.
  // A read scans the tags as they are inflated and keeps no text.
  std::string xml_text;
  uint64_t text_size = 0;
  std::vector<KONTAKT_PROGRAM> programs;
  std::vector<KONTAKT_GROUP> groups;
  std::vector<KONTAKT_ZONE> zones;
  std::vector<KONTAKT_SAMPLE> unique_samples;
  // The parse ended inside a program (or the K2 container): the text is cut short.
  bool text_cut = false;

  // Attribute results of the last parsed tag.
  std::string attr_name, attr_text, attr_type;
  std::string number_text_;  // scratch of parse_attribute
  int32_t attr_index = 0, attr_group_idx = 0, attr_int = 0;
  float attr_float = 0;

  // Reads in.file into in.bank; the bank is replaced only on success.
  vrlp::formats::ReadResult read(const vrlp::formats::ReadInputs& in);
  void reset();

  // The container: the version from bytes 20..23, and the XML text (plain,
  // or inflated from byte 36 or 170), read a piece at a time. Returns 0, or
  // zlib's error code, or TOO_LARGE for a text of more than MAX_XML bytes;
  // an incomplete stream leaves what was inflated and sets incomplete.
  int unpack(const vrlp::io::ByteSource& file, bool& incomplete);
  int unpack(const std::vector<uint8_t>& file, bool& incomplete);
  // Inflates one zlib stream into xml_text, at most MAX_XML bytes of text.
  int inflate_nki(const uint8_t* data, size_t n, bool& incomplete);
  // Replaces "&apos;", "&amp;", "&quot;" and "&lt;" by their characters, once.
  static std::string xml_unescape(const std::string& text);
  void parse_attribute(std::string_view tag);
  // An encoded sample path ("@" and segments) decoded; other texts unescaped.
  static std::string decode_file_ex(const std::string& text);
  // The cutoff curve: normalised cutoff to Hz, or with inverse Hz to the value.
  static float map_curve(float x, bool inverse);

  // ---- The program writers' shared work: the preset as a flat zone list in
  // physical units, and its samples written as WAV files beside the program.
  // The HALION, Kontakt and Emulator X writers call, in this order:
  // apply_zone_loops, collect_preset_zones, (their own passes over the list),
  // pair_stereo_zones, export_samples; then they write their program from
  // export_zones and unique_samples, and clear_export. None of them changes
  // the bank: what a write works out per sample (loops, cleaned names, the
  // sample's file) is kept here instead.

  static constexpr int PARAM_SLOTS = 64;
  // One zone of the preset with the ranges of its layer and itself
  // intersected and every generator slot in physical units.
  struct EXPORT_ZONE {
    int32_t group = 0;  // position in the list when built; the Kontakt writer's grouping renumbers it
    int32_t layer = 0;  // index in bank.layers
    int32_t zone = 0;   // index in bank.zones
    int32_t sample = 0;
    int32_t root_key = 0;  // the zone's slot 58 rounded when it sets it, else the sample's root
    int32_t key_low = 0, key_high = 0, vel_low = 0, vel_high = 0;
    int32_t exclusive_class = 0;  // the zone's slot 57 rounded when it sets it, else 0
    // Hz for the cutoff (8) and the LFO rates (22, 24), seconds for the
    // envelope times and LFO delays, percent for the modulation sustain (29)
    // and the pan (17, -50..50), linear gain for the volume sustain (37), dB
    // for the resonance (9) and the volume (48), tenths for the sends and the
    // LFO's volume depth; every other slot as the zone holds it.
    float params[PARAM_SLOTS] = {};
    uint8_t stereo_paired = 0;  // matched with the zone of its stereo partner
    int32_t stereo_partner = -1;  // that zone's entry in export_zones when paired
    int32_t write = 0;  // 0: the right half of a stereo pair, written through its left half
  };
  // A sample's loop as the preset's zones set it.
  struct SAMPLE_LOOP {
    int16_t loop_mode = 0;  // 0 none, 1 looped
    int32_t loop_start = 0, loop_end = 0;  // frames, end exclusive
  };

  std::vector<EXPORT_ZONE> export_zones;
  int32_t export_zone_count = 0;
  std::vector<SAMPLE_LOOP> export_loops;    // by sample index
  std::vector<int32_t> export_slots;        // by sample index: its entry in unique_samples
  std::vector<int64_t> export_frames;       // by sample index: the frames of its file, -1 not known
  std::vector<int32_t> mono_halves;         // by sample index; empty: none (HALION)
  std::string program_path;                 // the program file being written
  // The samples whose held loops the program's status lines named, by kind.
  mutable vrlp::formats::HeldLoopsTold loops_told;
  // Sample files already there: 0 overwrite, 2 skip and say so, 3 write none.
  int32_t overwrite_mode = 0;

  // The loops of the samples as the preset's zones set them: a zone with
  // sample modes 0 or 2 unloops its sample, any other value loops it over
  // the zone's loop, else its sample's (the last zone wins); other samples
  // keep their own.
  void apply_zone_loops(const SF2& bank, int32_t preset);
  // Rebuilds export_zones for the preset (1-based).
  void collect_preset_zones(const SF2& bank, int32_t preset);
  // Names in the status list, once per sample, the written zones of
  // export_zones whose play range or loop the program holds otherwise than
  // the model (zone_range, zone_loop); a loop the sample's file holds too is
  // told with the file. Called once the sample files are written.
  void tell_held_zones(const SF2& bank, vrlp::Reporter& report, int32_t language, bool unset_end_counts) const;
  // The frames sample's file holds as this program wrote or found it
  // written in the conversion; -1: not known (a file left as it was).
  int64_t written_frames(int32_t sample) const;
  // A zone's play range and loop as a program holds them: in order, and
  // inside the frames of its sample's file where they are known. The range
  // ends with the audio (range_end_set false) where the zone sets no end;
  // with unset_end_counts, an end the zone holds without setting it counts
  // (HALION's programs write it).
  static bool range_end_set(const ZONEDATA& zone, bool unset_end_counts) {
    return zone.end_override > 0 && (zone.end_override_set || unset_end_counts);
  }
  vrlp::formats::HeldSpan zone_range(const ZONEDATA& zone, int32_t sample, bool unset_end_counts) const;
  // The loop is the zone's own, else its sample's (zone_held_loop); one with
  // nothing of it inside the frames is written as no loop.
  vrlp::formats::HeldSpan zone_loop(const ZONEDATA& zone, const SAMPLEDATA& s, int32_t sample) const;
  // The physical value of every slot of one layer and zone: the zone's value
  // converted, then the layer's added or multiplied in; the defaults where
  // neither sets a slot.
  static void convert_generators(const LAYERDATA& layer, const ZONEDATA& zone, float out[PARAM_SLOTS]);
  // Marks the entries that play the two halves of one stereo pair and gives
  // both the sum of their pans.
  void pair_stereo_zones(const SF2& bank);

  // Writes the WAV file of every sample an entry with write set plays, in
  // the folder layout of the settings, under folder (the program's, with its
  // final "/") for the program named program_name (already cleaned); fills
  // unique_samples, export_slots and export_frames. False, with error, when
  // a file could not be written (the others are written all the same).
  bool export_samples(const vrlp::formats::WriteInputs& in, const std::string& folder,
                      const std::string& program_name, std::string* error);
  // Makes the reference names of unique_samples[0 .. n) unique without regard to case.
  void make_unique_sample_names(size_t n);
  // Writes sample i as file_path; false with error when it could not.
  // wrote tells whether a file was written (not skipped).
  bool write_sample_wav(const vrlp::formats::WriteInputs& in, int32_t sample, const std::string& file_path,
                        const std::string& ref_name, std::string* error, bool* wrote = nullptr);
  // How sample i's file gets its channels: fetched with one or two, and
  // for the left half of a pair of one-channel halves, the partner fetched
  // as the right channel.
  struct SampleChannels {
    int fetch = 1;
    bool partner_as_right = false;
  };
  SampleChannels sample_channels(const SF2& bank, int32_t i) const;
  // What sample i's file holds when this program writes it.
  vrlp::formats::SampleFileContent file_content(const vrlp::formats::WriteInputs& in, int32_t i) const;
  // A name as file names and programs take it: characters no file name may
  // hold become '#', trailing blanks go.
  static std::string clean_name(const std::string& name);
  // Forgets the work of the last program written.
  void clear_export();
  // The sample files the program being written names (unique_samples'
  // files), kept in named_files past clear_export.
  std::vector<std::string> named_files;
  void keep_named_files() {
    named_files.clear();
    for (const KONTAKT_SAMPLE& s : unique_samples) named_files.push_back(s.file_path);
  }
  // Puts a written program's bytes under its name and says so ("Created FXP
  // file '...' N bytes", N = reported), or fails with the program file's own
  // reason, else with the first sample file's (sample_error).
  bool commit_program(const vrlp::formats::WriteInputs& in, const std::string& path, const std::vector<uint8_t>& file,
                      const std::string& sample_error, const char* kind, size_t reported, std::string* error);
  // The same in two steps, for a program written as it is made: the file
  // under way (nullptr, with the reason, when a sample file failed or no
  // file can be made there), then its name given and the line said once
  // every byte is written.
  std::unique_ptr<vrlp::io::FileSink> open_program(const vrlp::formats::WriteInputs& in, const std::string& path,
                                                   const std::string& sample_error, std::string* error);
  bool commit_program(const vrlp::formats::WriteInputs& in, vrlp::io::FileSink& file, const char* kind,
                      size_t reported, std::string* error);
  // The status line of a program written: "Created FXP file '...' N bytes".
  static void report_created(vrlp::Reporter& report, int32_t language, const char* kind, const std::string& path,
                             size_t reported);

  // ---- The Kontakt writer: one preset as a Kontakt 1 instrument (XML in the
  // compressed container), grouped as the key says ("kontaktStruct" one group
  // per layer, "kontaktParam" zones with equal group values together,
  // "kontaktMode3" one group per zone).
  // With later, the program may be left to the conversion's threads
  // (in.may_finish_later): later is set, and its result comes from
  // kontakt_finished_files.
  bool write_nki(const vrlp::formats::WriteInputs& in, std::string& path, std::string* error, bool* later = nullptr);
  void mark_unpaired_halves(const SF2& bank);
  void group_by_layer(const SF2& bank);
  void group_by_parameters(const SF2& bank);
  // What a program's text is made from: the export's entries with what the
  // text takes of the bank for each (by entry; only written entries are
  // filled), so that the text can be made while the bank is used for the
  // next program.
  // What the text takes of an entry's zone and sample: a program of many
  // zones keeps this rather than a copy of each zone's whole record.
  struct TextZone {
    int32_t sample_start = 0, sample_end = 0;  // 0 where the zone sets none
    int32_t loop_start = 0, loop_end = 0;
    const char* loop_mode = nullptr;  // the loop's mode in the text; nullptr: no loop
    float fine_tune = 0;              // the sample's
    uint8_t fades[8] = {};
    int16_t bypass_flags[4] = {};
    int32_t dim_count = 0;   // dimension entries, at dims
    int32_t dims = 0;        // offset of the first in ProgramText::dims
    int32_t layer_name = 0;  // in ProgramText::layer_names
    int32_t file = -1;       // in ProgramText::files; -1: none
  };
  struct ProgramText {
    std::string key;
    std::string preset_name;
    bool own_fine_tune = false;  // the samples' fine tune is added to the zone tune
    std::vector<EXPORT_ZONE> entries;
    std::vector<TextZone> zones;           // by entry; only written entries are filled
    std::vector<uint8_t> dims;             // the entries' dimension entries, 10 bytes each
    // Escaped for the text (xml_escape): the names of the layers the entries
    // belong to, and the references of the program's sample files.
    std::vector<std::string> layer_names;
    std::vector<std::string> files;
  };
  // Takes export_zones over into the text's entries.
  ProgramText program_text(const SF2& bank, const std::string& key, const std::string& preset_name);
  // The program's text. spill, when given, is offered the text made so far
  // after each group and zone and may take the front of it away; the rest
  // is returned. The groups' numbers are set in t's entries.
  using TextSpill = std::function<void(std::string&)>;
  static std::string program_xml(ProgramText& t, const TextSpill& spill = {});
  static void write_program_head(std::string& out, const std::string& preset_name, int32_t exclusive_classes);
  static void write_groups_xml(std::string& out, ProgramText& t, const TextSpill& spill = {});
  static void write_zones_xml(std::string& out, const ProgramText& t, const TextSpill& spill = {});
  static void write_program_tail(std::string& out);
  // A name or path as an XML attribute value: ampersand, double quote,
  // less-than and apostrophe as entities, '>' (which would end the tag for a
  // tag scanner) as '-'.
  static std::string xml_escape(const std::string& text);

 private:
  class TagFilter;
  // The scanner of the XML dialects, Kontakt 1 ("<NiSS_") and later
  // ("<K2_"), fed the text's kept tags one by one (parse.cpp).
  class TextScan;
  int inflate_into(const vrlp::io::ByteSource& file, uint64_t offset, TagFilter& filter, bool& incomplete);
  int unpack_through(const vrlp::io::ByteSource& file, TagFilter& filter, bool& incomplete);
  // unpack with each kept tag given to take as it is inflated instead of
  // kept in xml_text (left empty); the version is set before the first tag.
  using TagSink = std::function<void(std::string_view)>;
  int unpack_tags(const vrlp::io::ByteSource& file, const TagSink& take, bool& incomplete);
  // unpack with the text scanned straight into the records; too_many is set
  // when the text has more programs, groups or zones than MAX_ZONES (no
  // records are made past that point).
  int scan_text(const vrlp::io::ByteSource& file, bool& incomplete, bool& too_many);
};

// The program's one Kontakt module.
KONTAKT& kontakt_module();

namespace vrlp::formats {
ReadResult read_kontakt(const ReadInputs& in);
// The writer of the keys "kontaktStruct", "kontaktParam" and "kontaktMode3".
WriteResult write_kontakt(const WriteInputs& in);
// The results of the programs write_kontakt left to the run's threads; with
// wait, of all of them (the threads end).
std::vector<WriteResult> kontakt_finished_files(ConversionRun& run, bool wait);
}  // namespace vrlp::formats
