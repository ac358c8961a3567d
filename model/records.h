// The bank model's records: one sample, preset, layer and zone, the audio
// buffers of one sample and the program's option block. Field names, widths
// and order are fixed because readers, writers, the snapshot and the
// SoundFont writer's zone comparison all rely on them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Generator slots, numbered as SoundFont 2.01 generators.
enum : int {
  GEN_START_OFFSET = 0,
  GEN_END_OFFSET = 1,
  GEN_LOOP_START_OFFSET = 2,
  GEN_LOOP_END_OFFSET = 3,
  GEN_START_COARSE_OFFSET = 4,
  GEN_MOD_LFO_TO_PITCH = 5,
  GEN_VIB_LFO_TO_PITCH = 6,
  GEN_MOD_ENV_TO_PITCH = 7,
  GEN_FILTER_CUTOFF = 8,
  GEN_FILTER_Q = 9,
  GEN_MOD_LFO_TO_FILTER = 10,
  GEN_MOD_ENV_TO_FILTER = 11,
  GEN_END_COARSE_OFFSET = 12,
  GEN_MOD_LFO_TO_VOLUME = 13,
  GEN_CHORUS_SEND = 15,
  GEN_REVERB_SEND = 16,
  GEN_PAN = 17,
  GEN_MOD_LFO_DELAY = 21,
  GEN_MOD_LFO_FREQ = 22,
  GEN_VIB_LFO_DELAY = 23,
  GEN_VIB_LFO_FREQ = 24,
  GEN_MOD_ENV_DELAY = 25,
  GEN_MOD_ENV_ATTACK = 26,
  GEN_MOD_ENV_HOLD = 27,
  GEN_MOD_ENV_DECAY = 28,
  GEN_MOD_ENV_SUSTAIN = 29,
  GEN_MOD_ENV_RELEASE = 30,
  GEN_KEY_TO_MOD_ENV_HOLD = 31,
  GEN_KEY_TO_MOD_ENV_DECAY = 32,
  GEN_VOL_ENV_DELAY = 33,
  GEN_VOL_ENV_ATTACK = 34,
  GEN_VOL_ENV_HOLD = 35,
  GEN_VOL_ENV_DECAY = 36,
  GEN_VOL_ENV_SUSTAIN = 37,
  GEN_VOL_ENV_RELEASE = 38,
  GEN_KEY_TO_VOL_ENV_HOLD = 39,
  GEN_KEY_TO_VOL_ENV_DECAY = 40,
  GEN_INSTRUMENT = 41,
  GEN_KEY_RANGE = 43,
  GEN_VEL_RANGE = 44,
  GEN_LOOP_START_COARSE_OFFSET = 45,
  GEN_ATTENUATION = 48,
  GEN_LOOP_END_COARSE_OFFSET = 50,
  GEN_COARSE_TUNE = 51,
  GEN_FINE_TUNE = 52,
  GEN_SAMPLE_ID = 53,
  GEN_SAMPLE_MODES = 54,
  GEN_SCALE_TUNING = 56,
  GEN_EXCLUSIVE_CLASS = 57,
  GEN_ROOT_KEY = 58,
  GEN_SLOT_COUNT = 100,
};

// Key and velocity ranges are stored as low + 256 * high; this is 0..127.
constexpr int FULL_RANGE = 0x7F00;

// SoundFont sample types, kept as the sample's stereo role.
enum : int16_t { SAMPLE_MONO = 1, SAMPLE_RIGHT = 2, SAMPLE_LEFT = 4 };

// Dimension ids of ZONEDATA::dims byte 0.
enum : uint8_t {
  DIM_RELEASE_TRIGGER = 132,
  DIM_KEYSWITCH = 133,
  DIM_ROUND_ROBIN = 134,
  DIM_RANDOM = 135,
};

// Why a reader left a sample it lists without audio (SAMPLEDATA::unreadable_cause).
enum : uint8_t {
  UNREADABLE_NOT_KNOWN = 0,
  UNREADABLE_ARCHIVE_DAMAGED = 1,  // its archive item's data disagrees with the archive's directory
};

// Bits codes of SAMPLEBUFFERS::bits beyond the plain integer widths.
enum : int32_t { BITS_FLOAT32 = 33, BITS_FLOAT64 = 64 };

// Copies text into a fixed zero-terminated field, cutting it to fit.
template <size_t N>
inline void set_text(char (&field)[N], const std::string& text) {
  const size_t n = text.size() < N - 1 ? text.size() : N - 1;
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}
template <size_t N>
inline std::string get_text(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

struct SAMPLEDATA {
  char name[272] = {};
  char output_name[288] = {};
  int32_t data_offset = 0;
  int32_t data_bytes = 0;
  int16_t file_kind = 0;  // 0 WAVE LE PCM, 1 AIFF BE PCM, 2 Ogg, 3 raw AKAI, 4 Voyetra, 6 FLAC, 7 tripleDAT, 8/9/10 MPC, 11 BE halves
  int16_t encoding = 0;   // format tag: 1 PCM, 3 IEEE float
  uint8_t icon[2] = {};
  float rate = 0;
  int16_t bits = 0;
  int16_t bytes_per_sample = 0;
  int16_t channels = 0;
  uint8_t interleaved = 0;
  int32_t loop_start = 0;
  int32_t loop_end = 0;  // exclusive
  int32_t start_marker = 0;
  int32_t start_marker_at_load = 0;
  int16_t loop_mode = 0;  // 0 no loop, any other value looped
  int16_t root_key = 0;
  int16_t sort_key = 0;
  float fine_tune = 0;
  uint8_t in_preset = 0;
  uint8_t export_mark = 0;
  int16_t stereo_role = 0;
  int16_t partner = 0;  // index + 1 of the other half, 0 none
  int32_t writer_scratch[6] = {};
  uint8_t sampletank_compressed = 0;
  int32_t sampletank_end_frame = 0;
  uint8_t disc_header_read = 0;
  uint8_t giga_compressed = 0;
  int32_t ewav_value = 0;
  int32_t ewav_tail = 0;
  std::string source_path;
  uint8_t own_file = 0;
  int32_t xfade_length = 0;
  int32_t xfade_length_at_load = 0;
  uint8_t unreferenced = 0;
  uint8_t zone_used = 0;
  int16_t format_word1 = 0;
  int16_t format_word2 = 0;
  uint8_t stereo_wave = 0;
  uint8_t sample_paired = 0;
  uint8_t editor_file = 0;
  uint8_t loop_created = 0;
  int16_t export_channel = 0;
  int16_t writer_state1 = 0;
  int32_t output_number = 0;
  int32_t writer_frames = 0;
  int32_t end_marker = 0;
  int32_t end_marker_at_load = 0;
  int16_t silence_flags = 0;
  int32_t renoise_instrument = 0;
  int32_t renoise_sample = 0;
  int32_t renoise_beat_sync = 0;
  int32_t renoise_beat_lines = 0;
  char renoise_nna[16] = {};
  char renoise_interpolation[16] = {};
  std::string edit_script;
  uint8_t tyros_fixed_pitch = 0;
  int32_t tyros_sample_id = 0;
  uint8_t tyros_head_byte = 0;
  int32_t tyros_head_value = 0;
  int32_t velocity_sort_key = 0;
  int32_t group_index = 0;
  int32_t group_node = 0;
  uint16_t akai_first_block = 0;
  uint32_t akai_file_bytes = 0;  // the sample file's length, header included, as its directory entry gives it
  uint8_t done_flag = 0;
  // Why the reader found no audio for the sample (its data_bytes 0), where
  // it knows (UNREADABLE_*): the window and the conversion say so.
  uint8_t unreadable_cause = UNREADABLE_NOT_KNOWN;

  // Every reader clears the record before filling it.
  void reset() { *this = SAMPLEDATA{}; }
  bool operator==(const SAMPLEDATA&) const = default;
  // The partner is valid when set and inside the sample count.
  bool has_partner(uint32_t sample_count) const {
    return partner != 0 && uint16_t(partner - 1) < sample_count;
  }
  int partner_index() const { return uint16_t(partner - 1); }
};

struct PRESETDATA {
  char name[272] = {};
  uint16_t bank = 0;
  uint16_t program = 0;
  uint8_t drum = 0;
  uint16_t keygroup_count = 0;
  int32_t disc_position = 0;
  std::string layer_list;  // "%04x " tokens
  uint8_t export_mark = 0;
  uint8_t merge_layers = 0;
  uint8_t has_keyswitch = 0;
  int16_t keyswitch_low = 0;
  int16_t keyswitch_high = 0;
  int32_t header_pos = 0;

  void reset() { *this = PRESETDATA{}; }
  bool operator==(const PRESETDATA&) const = default;
};

// One SoundFont modulator as a "pmod" or "imod" record holds it. The model
// does not interpret modulators; a SoundFont bank keeps them so that writing
// it back to SoundFont plays as the source did.
struct SF2MODULATOR {
  uint16_t source = 0;
  uint16_t destination = 0;
  int16_t amount = 0;
  uint16_t amount_source = 0;
  uint16_t transform = 0;
  bool operator==(const SF2MODULATOR&) const = default;
};

struct LAYERDATA {
  uint8_t global = 0;
  uint8_t duplicate = 0;
  uint8_t export_mark = 0;
  char name[272] = {};
  int16_t gens[GEN_SLOT_COUNT] = {};
  uint8_t gen_set[GEN_SLOT_COUNT] = {};
  std::string zone_list;  // "%08x " tokens
  std::vector<SF2MODULATOR> modulators;  // the preset zone's modulators (SoundFont sources)

  void reset() { *this = LAYERDATA{}; }
  bool operator==(const LAYERDATA&) const = default;
};

// A plain record, compared byte for byte by the SoundFont writer: every byte
// is a named member (explicit pad members included), so there is no hidden
// padding whose contents could differ between two equal zones.
struct ZONEDATA {
  uint8_t global = 0;
  uint8_t pad0 = 0;
  uint16_t sample = 0;  // 0xFFFF none
  float gens[GEN_SLOT_COUNT] = {};
  uint8_t gen_set[GEN_SLOT_COUNT] = {};
  int32_t loop_start = 0;
  int32_t loop_end = 0;
  int32_t start_override = 0;
  int32_t start_override_at_load = 0;
  uint8_t start_override_set = 0;
  uint8_t written = 0;
  uint8_t pad1[2] = {};
  int32_t new_index = 0;
  uint8_t edit_present[60] = {};
  uint8_t edit_changed[60] = {};
  float edit_values[60] = {};
  uint8_t giga_channel = 0;
  uint8_t paired = 0;
  uint8_t pad2[2] = {};
  int32_t channel_partner = 0;
  int32_t giga_params_pos = 0;
  int32_t dim_count = 0;
  uint8_t dims[20][10] = {};
  uint8_t fades[8] = {};
  uint8_t key_invert = 0;
  uint8_t vel_invert = 0;
  int16_t akai_stereo_flag = 0;
  int32_t end_override = 0;
  int32_t end_override_at_load = 0;
  uint8_t end_override_set = 0;
  uint8_t pad3 = 0;
  int16_t bypass_flags[4] = {};
  int16_t play_mode = 0;
  int32_t halion_params_pos = 0;
  int32_t halion_version = 0;
  uint8_t crossfade[4] = {};
  uint8_t crossfade_controller = 0;
  uint8_t crossfade_invert = 0;
  uint8_t crossfade_spare = 0;
  uint8_t pad4 = 0;
  int16_t round_robin_length = 0;
  int16_t round_robin_index = 0;
  int16_t voice_group = 0;
  int16_t voice_count = 0;
  int16_t voice_fade_time = 0;
  int16_t voice_kill_mode = 0;

  void reset() { std::memset(static_cast<void*>(this), 0, sizeof *this); }
  bool same_bytes(const ZONEDATA& o) const { return std::memcmp(this, &o, sizeof *this) == 0; }
};
static_assert(sizeof(ZONEDATA) == 1164, "ZONEDATA must have no hidden padding");
static_assert(offsetof(ZONEDATA, voice_kill_mode) == 1162, "ZONEDATA layout");

// One sample's audio. The vectors own the data (empty means "null"); each
// channel vector carries spare room behind its byte count, which the
// odd-length fill and the view routines rely on.
struct SAMPLEBUFFERS {
  std::vector<uint8_t> left;
  std::vector<uint8_t> right;
  uint32_t left_bytes = 0;
  uint32_t right_bytes = 0;
  int32_t bits = 16;  // 16, 24, 32, BITS_FLOAT32, BITS_FLOAT64
  std::vector<uint16_t> left_low;
  std::vector<uint16_t> right_low;
  // What the loader found wrong with the stream it read, as a status line in
  // the options' language naming the stream: only part of its audio read, or
  // a header its frames corrected. Empty when nothing; whoever writes the
  // audio out tells it.
  std::string read_note;

  void clear() { *this = SAMPLEBUFFERS{}; }
};

// The program's option block, each member named after its settings value.
// The settings loader clears it and sets the defaults; the model only carries it.
struct SETTINGS {
  uint8_t TreeOneClick = 0;
  uint8_t ShowHiddenDirs = 0;
  uint8_t SortPresets = 0;
  uint8_t SortSamples = 0;
  int32_t SortMoreSamples = 0;
  int32_t MiddleC = 0;
  uint8_t LayerAuditioning = 0;
  int32_t MidiVolume = 0;
  int32_t AudioVol = 0;
  uint8_t AutoPlayOnClick = 0;
  uint8_t AkaiShowHidden = 0;
  uint8_t AkaiShowEmptyPart = 0;
  uint8_t AkaiLinkMono = 0;
  uint8_t AkaiShowEmptyPrograms = 0;
  uint8_t AkaiMulti = 0;
  uint8_t AkaiAllVolumes = 0;
  uint8_t GigaReadZeroZones = 0;
  uint8_t GigaShowDimensionRange = 0;
  uint8_t GigaScanOnImport = 0;
  uint8_t WaveShowCompressed = 0;
  // The preferences dialog's device choices: audio output, SoundFont synth, MIDI input.
  int32_t PrefWaveOutDevice = 0;
  int32_t PrefSynthDevice = 0;
  int32_t PrefMidiInDevice = 0;
  uint8_t STankNameFromInstr = 0;
  uint8_t STankAddRootKeyNumber = 0;
  uint8_t STankAddRootKeyName = 0;
  uint8_t Wave3D = 0;
  int32_t RealTimeSampler = 0;
  char AudioEditorPath[2100] = {};
  uint8_t AudioEditorUpdateLoop = 0;
  uint8_t AudioEditorExportMono = 0;
  uint8_t BankFileAudition = 0;
  int32_t FolderSetupMode = 0;
  int32_t SfzGroupBy = 0;
  int32_t UseAbsolutePath = 0;
  char AbsolutePath[2073] = {};
  uint8_t EmuXCreateVoiceNames = 0;
  int32_t WusikRealMonoExport = 0;
  int32_t KeepZoomSettings = 0;
  int32_t MME24bitPlayback = 0;
  // Lives only while the program runs; never written to the settings file.
  uint8_t KeepSampleReferences = 0;

  void reset() { *this = SETTINGS{}; }
};
