// Turning one sample of the bank model into PCM in memory: the loaders of the
// format modules register here, the raw data is brought to one of the five
// sample layouts and split into channels, and the view gets 16-bit copies.
#pragma once
#include <cstdint>
#include <vector>

#include "model/window_state.h"
#include "model/records.h"

// Spare bytes kept behind a converted channel buffer.
constexpr uint32_t SAMPLE_SLACK = 256;
// Spare bytes behind a raw read buffer that may become a channel itself.
constexpr uint32_t RAW_SLACK = 1024;

// A format module's own sample loader (sample index, show-errors flag,
// target buffers, depth request). Modules register theirs for their source code.
using SampleLoaderFn = void (*)(TForm1State& form, uint16_t index, uint8_t show_errors, SAMPLEBUFFERS& target,
                                int depth);
void register_sample_loader(int32_t source_format, SampleLoaderFn loader);
SampleLoaderFn find_sample_loader(int32_t source_format);

// Decoder of compressed GigaStudio wave data: replaces data and its byte count;
// width is 16 or 24.
using CompressedWaveDecoderFn = void (*)(std::vector<uint8_t>& data, uint32_t& bytes, const SAMPLEDATA& sample,
                                         int width);
void register_compressed_wave_decoder(CompressedWaveDecoderFn decoder);

// Shown when a sample's file cannot be opened and errors are to be shown
// (the main window puts "UNABLE TO OPEN FILE !" in its sample panel).
using OpenFailedFn = void (*)(TForm1State& form);
void set_open_failed_handler(OpenFailedFn handler);
void report_open_failure(TForm1State& form);

// Splits raw mono or interleaved stereo data of bits code `bits` (8, 16, 24,
// 32, BITS_FLOAT32, BITS_FLOAT64) into target's channels at the depth request
// (0 keep, 16, 24, 32). raw may be moved into a channel. Returns false (target
// left empty) for any other bits code.
bool deinterleave_stereo_pcm(TForm1State& form, uint8_t interleaved, int bits, std::vector<uint8_t>& raw,
                             uint32_t raw_bytes, SAMPLEBUFFERS& target, int depth);

// Reverses each word of (bits + 7) / 8 bytes in place when that width is 2 or more.
void swap_sample_bytes(TForm1State& form, uint8_t* data, uint32_t bytes, int bits);
void reverse_bytes(TForm1State& form, uint8_t* p, int n);
void swap_sample_channels(TForm1State& form, SAMPLEBUFFERS& buffers);

// Scales float (bits 33) or double (64) data down to peak 1.0 when it exceeds it.
void limit_float_peak(uint8_t* data, uint32_t bytes, int bits);

// Reduces 24- and 32-bit view data to 16-bit words plus low-order words.
void prepare_display_pcm(TForm1State& form, SAMPLEBUFFERS& buffers);
// Fills the waveform column cache of channel c from sf2.view_buffers.
void compute_waveform_points(TForm1State& form, int channel, int width, int32_t first, int32_t span, int32_t end);

// Makes sure a channel vector has at least bytes + slack room (zero-filled).
void ensure_room(std::vector<uint8_t>& v, size_t bytes, size_t slack = SAMPLE_SLACK);
