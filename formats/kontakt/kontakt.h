// Kontakt instruments (.nki, .nkm): the module's state, kept between reads
// for the window (version label, the sample-folder memory, the folder-dialog
// flag), its records, the file container, the XML scanner of the two
// dialects and the building of the bank from the records.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "formats/format.h"
#include "formats/program_samples/search.h"

class KONTAKT {
 public:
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
  struct KONTAKT_SAMPLE {
    vrlp::formats::SampleLookup lookup;  // path as the zone names it, then as found; key = match_name
    std::string ref_name;                // file name without its extension
    int32_t sample_index = 0;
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

  // One read's records and text.
  std::string xml_text;
  std::vector<KONTAKT_PROGRAM> programs;
  std::vector<KONTAKT_GROUP> groups;
  std::vector<KONTAKT_ZONE> zones;
  std::vector<KONTAKT_SAMPLE> unique_samples;

  // Attribute results of the last parsed tag.
  std::string attr_name, attr_text, attr_type;
  int32_t attr_index = 0, attr_group_idx = 0, attr_int = 0;
  float attr_float = 0;

  // Reads in.file into in.bank; the bank is replaced only on success.
  vrlp::formats::ReadResult read(const vrlp::formats::ReadInputs& in);
  void reset();

  // The container: the version from bytes 20..23, and the XML text (plain,
  // or inflated from byte 36 or 170). Returns 0, or zlib's error code; an
  // incomplete stream leaves what was inflated and sets incomplete.
  int unpack(const std::vector<uint8_t>& file, bool& incomplete);
  // Inflates one zlib stream into xml_text, at most MAX_XML bytes.
  int inflate_nki(const uint8_t* data, size_t n, bool& incomplete);
  // Replaces "&apos;", "&amp;", "&quot;" and "&lt;" by their characters, once.
  static std::string xml_unescape(const std::string& text);
  // The XML dialects: Kontakt 1 ("<NiSS_") and later ("<K2_").
  void parse_niss_program();
  void parse_k2_container();
  void parse_attribute(const std::string& tag);
  void parse_voice_groups(KONTAKT_PROGRAM& program, size_t start);
  // An encoded sample path ("@" and segments) decoded; other texts unescaped.
  static std::string decode_file_ex(const std::string& text);
  // The cutoff curve: normalised cutoff to Hz, or with inverse Hz to the value.
  static float map_curve(float x, bool inverse);

 private:
  void parse(bool k2);
};

// The program's one Kontakt module.
KONTAKT& kontakt_module();

namespace vrlp::formats {
ReadResult read_kontakt(const ReadInputs& in);
}  // namespace vrlp::formats
