// Turning one sample of the bank model into PCM in memory: the loaders of the
// format modules register here, the raw data is brought to one of the five
// sample layouts and split into channels, and the view gets 16-bit copies.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "model/records.h"
#include "model/window_state.h"

class SF2;

// Spare bytes kept behind a converted channel buffer.
constexpr uint32_t SAMPLE_SLACK = 256;
// Spare bytes behind a raw read buffer that may become a channel itself.
constexpr uint32_t RAW_SLACK = 1024;

// What a sample-data loader is given: the bank and the sample, where the
// sample's bytes are (resolved by load_sample_audio from the format's rule),
// the target buffers with the depth request, and the options (dither).
struct SampleRequest {
  SF2& bank;
  uint16_t index = 0;
  uint8_t show_errors = 0;
  SAMPLEBUFFERS& target;
  int depth = 0;  // 0 keep, 16, 24 or 32
  std::string path;
  const FormOptions& options;
  // Tells the window that the sample's file could not be opened; called only
  // with show_errors set (the window shows "UNABLE TO OPEN FILE !").
  std::function<void()> open_failed;
  // The loop edits of the bank the sample is fetched from; nullptr when the
  // fetch has none.
  const std::string* loop_edits = nullptr;
  // Counts the disc reads that failed; nullptr when nobody counts them.
  int32_t* read_errors = nullptr;
  // The bank's memory of the damaged FLAC stream said last (FetchContext);
  // nullptr: every damaged stream is said.
  std::string* flac_damage_said = nullptr;
  // What the loader tells of a stream it finds wrong goes through the
  // fetching job's reporter (FetchContext); nullptr: the host's.
  vrlp::Reporter* report = nullptr;
  vrlp::Reporter& reporter() const;
};
using SampleLoaderFn = std::function<void(SampleRequest& request)>;

// Decoder of compressed GigaStudio wave data: replaces data and its byte count;
// width is 16 or 24.
using CompressedWaveDecoderFn = void (*)(std::vector<uint8_t>& data, uint32_t& bytes, const SAMPLEDATA& sample,
                                         int width);

// Where the bytes of a format's samples are.
enum class SamplePaths {
  BankFile,     // in the bank file itself
  OwnFiles,     // in the sample's own file (source_path) when its own_file flag is set, else the bank file
  ListedFiles,  // each sample is the file of its bank-list entry (a folder of loose audio files)
};

// How the samples of one source format are loaded: the format's own loader,
// or raw PCM read from the file by the model's loader with the rules below.
struct SampleData {
  SampleLoaderFn load;  // empty: the raw PCM loader
  // For a format's own loader: whether the sample holds audio to load, as
  // its record tells without reading it; empty: every sample does.
  std::function<bool(const SAMPLEDATA&)> holds_audio;
  SamplePaths paths = SamplePaths::BankFile;
  bool big_endian_kind = false;  // file_kind 1 data is big-endian (8-bit data signed)
  bool split_stereo = false;     // interleaved stereo is stored as all left frames, then all right ones
  bool compressed_waves = false; // samples may be compressed GigaStudio data (decoded by decoder)
  CompressedWaveDecoderFn decoder = nullptr;
};

// The sample data of a source format (formats/ registers it with the format);
// a code without one reads raw PCM from the bank file.
void set_sample_data(int32_t source_format, SampleData data);
const SampleData* find_sample_data(int32_t source_format);
void clear_sample_data();
// A decoder for one file kind whatever format holds the file (file_kind 2,
// Ogg Vorbis); request.path is then the sample's source_path.
void set_file_kind_loader(int16_t file_kind, SampleLoaderFn loader);

// Shown when a sample's file cannot be opened and errors are to be shown
// (the main window puts "UNABLE TO OPEN FILE !" in its sample panel).
using OpenFailedFn = void (*)(ModelView& view);
void set_open_failed_handler(OpenFailedFn handler);
void report_open_failure(ModelView& view);

// Raw PCM of request.path brought to the target as the rules say.
void load_raw_sample(SampleRequest& request, const SampleData& rules);

// Splits raw mono or interleaved stereo data of bits code `bits` (8, 16, 24,
// 32, BITS_FLOAT32, BITS_FLOAT64) into target's channels at the depth request
// (0 keep, 16, 24, 32). raw may be moved into a channel. Returns false (target
// left empty) for any other bits code.
bool deinterleave_stereo_pcm(const FormOptions& options, uint8_t interleaved, int bits, std::vector<uint8_t>& raw,
                             uint32_t raw_bytes, SAMPLEBUFFERS& target, int depth);

// Frees one channel (0 left, any other value right) with its low-order words.
void free_sample_buffer(SAMPLEBUFFERS& buffers, int channel);

// Reverses each word of (bits + 7) / 8 bytes in place when that width is 2 or more.
void reverse_words(uint8_t* data, uint32_t bytes, int bits);
void swap_sample_channels(SAMPLEBUFFERS& buffers);

// Scales float (bits 33) or double (64) data down to peak 1.0 when it exceeds it.
void limit_float_peak(uint8_t* data, uint32_t bytes, int bits);

// Reduces 24- and 32-bit view data to 16-bit words plus low-order words (zero
// low-order words for other data when the settings play 24 bits).
void prepare_display_pcm(const SETTINGS& settings, SAMPLEBUFFERS& buffers);
// Fills the waveform column cache of channel c from the view buffers.
void compute_waveform_points(const SAMPLEBUFFERS& view_buffers, WaveformCache& cache, int channel, int width,
                             int32_t first, int32_t span, int32_t end);

// Makes sure a channel vector has at least bytes + slack room (zero-filled).
void ensure_room(std::vector<uint8_t>& v, size_t bytes, size_t slack = SAMPLE_SLACK);
