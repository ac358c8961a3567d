// The program's own bank format: a ".bank" file (RIFF form "VRLPBANK") that
// holds presets, layers, zones and sample headers with the zone parameters in
// physical units, and ".smpl" sample files (RIFF form "VRLPSMPL") that hold
// the audio. This header is the one description of both layouts and of the
// in-memory image (SYNTH_BANK) that the writer fills from the bank model and
// the reader fills from the file.
#pragma once
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "model/io/byte_source.h"
#include "model/io/chunks.h"

namespace vrlp::native {

// Both files start with a 128-byte header; its u32 at 16 is the length of the
// rest of it, so chunks start at that value + 20.
constexpr uint32_t HEADER_BYTES = 128;
constexpr uint32_t HEADER_REST = 108;
// Sample files are started anew before they would reach this size.
constexpr uint64_t SAMPLE_FILE_LIMIT = 1000000000;
constexpr uint32_t MAX_SAMPLE_FILES = 256;
// SMPD chunks end on this boundary.
constexpr uint32_t SMPD_ALIGN = 256;
constexpr int MAX_DIMENSIONS = 20;
constexpr size_t MAX_NAME = 256;       // names are cut to this many characters
constexpr size_t MAX_TEXT = 2048;      // NAME and FILE texts are read up to this many bytes
// A file leaves out the vibrato LFO frequency entry when it is this value.
constexpr float OMITTED_VIB_LFO_FREQ = 5.0f;

// Key or velocity crossfade widths (parameter ids 2 and 3).
struct FadeWidths {
  int16_t in = 0;
  int16_t out = 0;
};

struct SYNTH_LAYER {
  uint8_t flag = 0;  // always 0
  std::string name;
};

// One zone. The member initialisers are the defaults a zone has when the file
// carries no entry for a value.
struct SYNTH_ZONE {
  uint32_t sample = 0;         // index into the bank's sample array
  uint16_t sample_number = 0;  // its 16-bit copy, written as the sample number
  int16_t root_key = 60;
  int16_t key_low = 0, key_high = 127;
  int16_t vel_low = 0, vel_high = 127;
  int16_t play_mode = 0;  // 1 no loop, 2 one shot, 3 sustained loop, 4 until release, 5 once, 6 reversed
  int32_t loop_start = 0, loop_end = 0;
  int16_t exclusive_class = 0;
  int32_t layer = 0;  // 0 no named layer, k the preset's k-th layer
  int32_t dim_count = 0;
  uint8_t dims[MAX_DIMENSIONS][10] = {};

  // One field per parameter id (see params()).
  uint32_t start_override = 0;  // 0
  uint32_t end_override = 0;    // 1
  FadeWidths key_fade;          // 2
  FadeWidths vel_fade;          // 3
  int16_t mod_lfo_to_pitch = 0;  // 5 (cents)
  int16_t vib_lfo_to_pitch = 0;  // 6
  int16_t mod_env_to_pitch = 0;  // 7
  float cutoff = 20000.0f;       // 8 (Hz)
  float resonance = 0;           // 9 (dB)
  float mod_lfo_to_cutoff = 1.0f;  // 10 (frequency ratio)
  float mod_env_to_cutoff = 1.0f;  // 11
  float mod_lfo_to_volume = 1.0f;  // 13 (gain ratio)
  int16_t chorus = 0;  // 15 (per mille)
  int16_t reverb = 0;  // 16
  float pan = 0;       // 17 (-500 left ... 500 right)
  int32_t pan_rounded = 0;
  float mod_lfo_delay = 0;  // 21 (s)
  float mod_lfo_freq = 0;   // 22 (Hz)
  float vib_lfo_delay = 0;  // 23
  float vib_lfo_freq = 0;   // 24
  float mod_env_delay = 0, mod_env_attack = 0, mod_env_hold = 0, mod_env_decay = 0;  // 25-28 (s)
  float mod_env_sustain = 1.0f;                                                   // 29 (fraction)
  float mod_env_release = 0;                                                      // 30
  float vol_env_delay = 0, vol_env_attack = 0, vol_env_hold = 0, vol_env_decay = 0;  // 33-36
  float vol_env_sustain = 1.0f;                                                   // 37 (linear gain)
  float vol_env_release = 0;                                                      // 38
  float volume = 1.0f;           // 48 (linear gain)
  int16_t coarse_tune = 0;       // 51 (semitones)
  float fine_tune = 0;           // 52 (cents)
  int16_t scale_tuning = 100;    // 56 (cents per key)
  int16_t key_fade_inverted = 0;  // 100
  int16_t vel_fade_inverted = 0;  // 101
  int16_t round_robin = 0;        // 102
  int16_t voice_group = 0;        // 110
  int16_t voice_count = 0;        // 111
  int16_t voice_kill_mode = 0;    // 112
  int32_t voice_fade_time = 0;    // 113
};

struct SYNTH_PRESET {
  std::string name;
  int32_t bank = 0, program = 0, drum = 0;
  int32_t number = 0;  // running number in the file
  std::vector<SYNTH_LAYER> layers;
  std::vector<SYNTH_ZONE> zones;
};

struct SYNTH_SAMPLE {
  int16_t channels = 1;     // 2: interleaved data
  int16_t stereo_pair = 0;  // 1: a left half joined with its right half
  int16_t word_size = 16;   // 16, 24, 32, 33 (32-bit float), 64 (64-bit float); 8 until fetched
  int16_t byte_order = 0;   // 1: big-endian audio
  float rate = 44100.0f;
  float fine_tune = 0;
  uint32_t source_offset = 0, right_source_offset = 0;
  uint32_t frames = 0, right_frames = 0;
  uint32_t loop_mode = 0, loop_start = 0, loop_end = 0;
  std::string path;  // the sample file holding the audio (reader)
  std::string name;
  uint32_t file_number = 0, file_offset = 0, file_bytes = 0;  // where the writer put the audio
  uint32_t partner = 0;                                       // 1 + position of the right half, 0 none
  uint32_t left_index = 0, right_index = 0;                   // model samples (writer)
  int32_t number = 0;
};

struct SYNTH_BANK {
  std::string path;  // the bank file (reader)
  std::vector<SYNTH_PRESET> presets;
  std::vector<SYNTH_SAMPLE> samples;
};

// ---- Zone parameters

// Where a parameter id lives in SYNTH_ZONE, with the width the file gives it:
// u32, two i16 fade widths, i16 (sign-extended to 32 bits), i32 or f32.
using ParamField = std::variant<uint32_t SYNTH_ZONE::*, FadeWidths SYNTH_ZONE::*, int16_t SYNTH_ZONE::*,
                                int32_t SYNTH_ZONE::*, float SYNTH_ZONE::*>;
struct ParamRule {
  uint32_t id;
  ParamField field;
  float left_out_when;  // the value the writer does not write (the fade pair: both widths 0)
};
// The table of parameter ids in ascending order.
const std::vector<ParamRule>& params();

// Appends the entries of zone that differ from their left-out values, in
// ascending id order; returns their number.
uint32_t put_params(io::ByteWriter& out, const SYNTH_ZONE& zone);
// Stores one entry read from a file; ids outside the table are ignored.
void apply_param(SYNTH_ZONE& zone, uint32_t id, uint32_t raw);

// ---- Layouts

// The 128-byte header of a bank file (counts of the four chunk kinds) or of a
// sample file (form "VRLPSMPL", no counts).
void put_header(io::ByteWriter& out, const char (&form)[5], uint32_t presets, uint32_t layers, uint32_t zones,
                uint32_t samples);
// The [ZN] chunk of a zone and, when it has dimensions, its DIMS chunk.
void put_zone_chunks(io::ByteWriter& out, const SYNTH_ZONE& zone);
// The [SL] chunk of a sample record (file number, offset and length as written).
void put_sample_chunk(io::ByteWriter& out, const SYNTH_SAMPLE& sample);

// The bank file of an image: header with the counts, each preset's chunks,
// then each sample's. preset_bytes gets the bytes each preset took.
std::vector<uint8_t> encode_bank_file(const SYNTH_BANK& image, std::vector<uint32_t>* preset_bytes = nullptr);
// The same file in two steps: the presets' part needs nothing of where the
// samples lie, so it can be made while the sample files are written.
struct BankFilePresets {
  io::ByteWriter out;  // the header (its counts still 0), then each preset's chunks
  uint32_t presets = 0, layers = 0, zones = 0;
  std::vector<uint32_t> preset_bytes;  // the bytes each preset took
};
BankFilePresets encode_bank_presets(const std::vector<SYNTH_PRESET>& presets);
// Appends each sample's chunks of image and sets the header's counts.
std::vector<uint8_t> finish_bank_file(BankFilePresets part, const SYNTH_BANK& image);

// The SMPD header: its length is the name's length (at most 2048) + 128,
// rounded down to a multiple of 128; the name is cut to fit. The chunk size
// covers the header, the audio and the padding that ends the chunk on a
// 256-byte boundary of the file, counted from file position pos.
std::vector<uint8_t> smpd_header(const std::string& name, uint32_t audio_bytes, uint64_t pos);
// Zero bytes after an SMPD chunk's audio that ends at end: up to the next
// multiple of 256, a whole 256 when end is one already.
uint32_t smpd_padding(uint64_t end);

// Bytes of one word of a word-size code (33 counts as 4, 64 as 8).
inline uint32_t word_bytes(int code) { return uint32_t(code) / 8; }

// The sample files of a bank: "<folder>/<base>.smpl", then "<base>01.smpl" ...
std::string sample_file_name(const std::string& base, uint32_t number, const char* extension = ".smpl");

}  // namespace vrlp::native
