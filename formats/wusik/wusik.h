// Wusikstation and DASH Signature: sample sets (".WusikSND", ".DASHsnd"),
// banks of 96 programs (".bnk") and presets (".WusikPRST"). A sample set is
// a list of chunks, each one looped sample of 32-bit floats with its key and
// velocity range; a program plays up to four sample sets through its
// oscillators, naming them by sound name and folder (banks) or by path
// (presets). Everything is read and written; numbers are little-endian.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "formats/format.h"
#include "model/bank_model.h"

class WUSIK {
 public:
  // ---- Sample sets

  static constexpr uint32_t NOTICE_SIZE = 200;
  static constexpr uint32_t HEAD_SIZE = 204;  // notice and chunk count
  static constexpr uint32_t CHUNK_HEADER_SIZE = 44;

  struct CHUNK_HEADER {
    int32_t length = 0;  // float values that follow: frames, twice that for stereo
    int32_t vel_low = 0, vel_high = 127, key_low = 0, key_high = 127;
    int32_t loop_start = -1;
    int32_t loop_end = 0;  // the last frame inside the loop
    int32_t root = 60;
    int32_t rate = 44100;
    int32_t channels = 0;  // 0 mono, 2 stereo
    bool decode(const uint8_t* p);  // false when the id is not "chnk"
    void encode(uint8_t* p) const;
  };

  // The notice text a written set opens with.
  static std::string notice(bool dash);
  // A rate rounded half away from zero, within +-999,999,999, 0 below 0.0001.
  static int32_t round_rate(double rate);

  // ---- Banks and presets

  static constexpr uint32_t PARAMETERS = 800;
  static constexpr uint32_t DESCRIPTOR_SIZE = 48;
  static constexpr uint32_t PROGRAMS_AT = PARAMETERS * DESCRIPTOR_SIZE;  // 38,400
  static constexpr uint32_t PROGRAM_SIZE = 9696;
  static constexpr uint32_t PROGRAMS = 96;
  static constexpr uint32_t BANK_SIZE = PROGRAMS_AT + PROGRAMS * PROGRAM_SIZE;  // 969,216
  static constexpr uint32_t VALUES_AT = 24;
  static constexpr uint32_t SOUNDS = 68;
  static constexpr uint32_t SOUND_FIELD = 25;  // 24 characters and a zero
  static constexpr uint32_t SOUND_NAMES_AT = 3224;
  static constexpr uint32_t SOUND_FOLDERS_AT = 4924;
  static constexpr uint32_t PROGRAM_NAME = 24;
  // A preset file: format byte, program bytes 24..6623, zeros, then the sound paths.
  static constexpr uint32_t PRESET_BODY = 6600;
  static constexpr uint32_t PRESET_PATHS_AT = 1 + PRESET_BODY + 1400;  // 8,001
  static constexpr uint32_t MIN_PATH_FIELD = 128;

  // Entries of a source block (oscillators O1..O4 at 63 s, wave slots W1, W2 at 252 and 315).
  enum : int {
    BLOCK = 63,
    E_FINE = 0, E_TUNE = 1, E_FIXED = 2, E_PAN = 3, E_VOLUME = 4,
    E_ENV_ATTACK = 11, E_ENV_DECAY = 12, E_ENV_SUSTAIN = 13, E_ENV_RELEASE = 14, E_ENV_VELOCITY = 15,
    E_VEL_LOW = 18, E_VEL_HIGH = 19, E_KEY_LOW = 20, E_KEY_HIGH = 21,
    E_F1_ON = 25, E_F1_RES = 27, E_F1_FREQ = 28,
    SWITCHES = 382,  // O1On_Off .. W2On_Off
    MIX_PAN = 427,   // "M O1Pan", 7 entries a source
    MIX_VOLUME = 428,
    MIX_STEP = 7,
  };

  // The parameter table: names (8 characters, blank-padded), descriptor kinds
  // and default values, and the blank bank built from them.
  static std::string parameter_name(int k);
  static int32_t parameter_kind(int k);
  static float parameter_default(int k);
  static const std::vector<uint8_t>& blank_bank();

  // Value maps between program values (0..1) and physical units.
  static double interpolate_pairs(double x, bool reversed, const double (*table)[2], int n);
  static double fader_to_db(double v);  // the level table forward
  static double db_to_fader(double db);  // and reversed
  static double seconds_to_env_value(double t);
  static double env_value_to_seconds(double v);
  static double cutoff_to_value(double hz);
  static double value_to_cutoff(double v);

  // ---- The export pipeline

  struct SET_ENTRY {
    uint8_t valid = 1;
    int32_t key_low = 0, key_high = 127, vel_low = 0, vel_high = 127;
    int32_t root = 60;
    uint8_t looped = 0;
    int32_t loop_start = -1;
    int32_t loop_end = 0;  // exclusive, either order as the zone holds them
    int32_t layer = 0, zone = 0, sample = 0;
    uint8_t stereo = 0;
    uint8_t keep = 0;
    float values[90] = {};
    uint8_t set[90] = {};
  };
  struct SAMPLE_SET {
    std::string name;
    std::string path;
    uint8_t present[80] = {};
    float minimum[80] = {}, maximum[80] = {};
    int32_t key_min = 127, key_max = 0, vel_min = 127, vel_max = 0;
    std::vector<uint32_t> members;  // entry indexes, in insertion order
  };
  static constexpr int MAX_SETS = 256;

  // What one export works on (the bank stays as it was given).
  struct Export {
    const SF2& bank;
    uint32_t preset = 0;
    std::string key;
    int real_mono = 0;  // 0 off, 1 left, 2 right, 3 mix
    std::vector<SET_ENTRY> entries;
    std::vector<SAMPLE_SET> sets;
    std::string folder;  // ending in '/'
    std::string base;
  };
  static void collect_zone_entries(Export& x);
  static void pair_stereo_entries(Export& x);
  static void resolve_entry_parameters(Export& x);
  static void group_into_sets(Export& x);
  static void measure_sets(Export& x);
  // Folder, base and a unique name and path for every set.
  static void name_sets(Export& x, const std::string& destination, const FormOptions& options);
  static void unique_set_file_name(const Export& x, std::string& name, const std::string& suffix, std::string& path);
  static std::string shorten_name(std::string text, size_t limit);
  static void merge_adjacent_entries(Export& x, SAMPLE_SET& set);

  // Writes the destination key's files for preset in.preset: the sample
  // sets, then for "wusikbank" the next program of the run's bank and for
  // "wusikprst"/"wusikv4" a preset file.
  static vrlp::formats::WriteResult write(const vrlp::formats::WriteInputs& in);

  // ---- Reading

  // A sample set read as a one-preset bank, or a bank or preset file with
  // its sounds from the data folder or beside the file.
  static vrlp::formats::ReadResult read(const vrlp::formats::ReadInputs& in);
  static vrlp::formats::ReadResult read_sample_set(const vrlp::formats::ReadInputs& in);
  static vrlp::formats::ReadResult read_preset(const vrlp::formats::ReadInputs& in, int kind);
  // The samples' audio: chunk data (stereo as two blocks) or a WAV sound's data.
  static void load_sample(SampleRequest& request);

  // What a conversion run keeps (its ConversionRun state): the run's bank,
  // how many programs it holds and where it is, and the presets written. A
  // run starts with none, so its first program opens a new bank.
  struct Run {
    int32_t program_counter = 0;
    int32_t presets_written = 0;
    std::string last_bank_name;
    std::string last_bank_path;
  };
};

// The data folder named by the settings, ending in '/' when not empty.
std::string wusik_data_directory(const FormOptions& options);
