// The WAV files that instrument writers (SFZ, HALION, Kontakt) put beside
// their programs: the audio as the writer pipeline delivered it, with a
// sampler chunk for the root key and the loop, keeping the other chunks of
// the file the sample came from in their order.
#pragma once
#include <cstdint>
#include <vector>

#include "formats/audio/audio_writer.h"
#include "formats/format.h"
#include "model/io/byte_sink.h"
#include "model/records.h"

namespace vrlp::formats {

// What the file says besides its audio.
struct SampleWave {
  int channels = 1;  // 1 or 2
  int32_t rate = 0;  // Hz; a rate below 100 cannot be played and is written as 44100
  int root_key = 60;
  double fine_tune = 0;  // cents, the sample's own correction (the sampler chunk's pitch fraction)
  bool looped = false;
  int32_t loop_start = 0, loop_end = 0;  // frames, end exclusive
};

// The audio frame by frame: the left buffer alone, or with stereo both
// channels interleaved, left word first, the shorter one padded with zero
// words. Empty for a bits code without a word width.
std::vector<uint8_t> interleave_buffers(const SAMPLEBUFFERS& b, bool stereo);
// The size of what interleave_buffers gives, without making it.
uint64_t interleaved_size(const SAMPLEBUFFERS& b, bool stereo);
// The bytes interleave_buffers gives, put out on o a block at a time.
void put_interleaved(io::ByteSink& o, const SAMPLEBUFFERS& b, bool stereo);

// The RIFF WAVE file of data (words of the bits code, wave.channels
// interleaved). The source file's chunks keep their order: the new "fmt ",
// "data" and "smpl" take the places of the first old ones, "cue " and
// "mark" are dropped, every other chunk is copied. Chunks the source lacks
// follow, the sampler chunk only for a looped sample or one with a fine tune.
std::vector<uint8_t> sample_wave_file(const SampleWave& wave, int32_t bits, const std::vector<uint8_t>& data,
                                      const std::vector<AUDIO::WINFO>& source_chunks);

// The same file written straight to path, never whole in memory: the audio
// of b (interleaved block by block when wave.channels is 2), or, with words,
// 16-bit mono words copied file to file by the kernel. An existing file at
// path is never replaced. False, with the errno in error, when the file could
// not be written; copy_failed tells that the words could not be read (the
// file is then not made, and the caller may fetch the audio instead).
bool write_sample_wave(const std::string& path, const SampleWave& wave, const SAMPLEBUFFERS* b,
                       const SampleSource::Words* words, const std::vector<AUDIO::WINFO>& source_chunks,
                       int* error, bool* copy_failed = nullptr);

}  // namespace vrlp::formats
