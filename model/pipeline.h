// Sample audio for writers and views: loading a sample into SAMPLEBUFFERS
// and the writer pipeline around it.
#pragma once
#include <cstdint>

#include "model/bank_model.h"
#include "model/records.h"
#include "model/window_state.h"

// Fills writer_buffers with the bank's sample index for a writer: channel
// mode 1 mono, 2 stereo; depth request 0 keep, 16, 24 or 32, overridden by
// the sample-depth option. The caller owns the buffers for as long as the
// writer needs them.
void fetch_sample_for_writer(SF2& bank, FetchContext ctx, uint16_t index, int channel_mode, int depth,
                             SAMPLEBUFFERS& writer_buffers);
// The depth a writer that follows the sample-depth option asks for.
int writer_depth(const FormOptions& options, int requested);
// The whole writer pipeline into any buffers, at exactly the depth given.
void fetch_sample(SF2& bank, FetchContext ctx, uint16_t index, int channel_mode, int depth, SAMPLEBUFFERS& out);

// The first half of the pipeline, into any buffers.
void build_sample_buffers(SF2& bank, FetchContext ctx, uint16_t index, int channel_mode, uint8_t show_errors,
                          SAMPLEBUFFERS& target, int depth);

// Loads one sample's audio from its source into target (left, and right for stereo data).
void load_sample_audio(SF2& bank, FetchContext ctx, uint16_t index, uint8_t show_errors, SAMPLEBUFFERS& target, int depth);

// False when load_sample_audio plainly has nothing to load for sample index:
// the sample holds no bytes, its file is missing or no regular file, or its
// data lies past the file's end. Told without reading the audio, so a
// format's own loader (a disc, a packed or compressed file) that may still
// fail is taken to succeed, unless the format's rules tell from the sample's
// record that it holds nothing (SampleData::holds_audio).
bool sample_data_present(SF2& bank, FetchContext ctx, uint16_t index);

// Crossfades the loops of both channels of buffers holding sample index (the
// right one with the partner's loop when the sample has a partner).
void crossfade_sample_loops(const SF2& bank, const FormOptions& options, uint16_t index, SAMPLEBUFFERS& buffers);
// Crossfades the loop of sample over bytes of data of bits code bits (source
// and destination may be the same buffer).
void crossfade_loop(const FormOptions& options, const SAMPLEDATA& sample, const uint8_t* source, uint8_t* dest,
                    uint32_t bytes, int bits);
