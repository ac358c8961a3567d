// A folder of loose audio files as a bank: the probes' wave records become
// the bank's samples, and the audio of such a sample (or of an Ogg Vorbis
// sample of any source) is read, decoded and converted here.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "formats/format.h"
#include "model/records.h"
#include "model/sample_loader.h"
#include "model/window_state.h"

using vrlp::formats::WaveListNode;

// Makes bank's samples, one per 100-character wave record of the list's
// FWaveRecords, named after nodes[i]; appends the format notes to the node texts.
void build_wave_bank(SF2& bank, FetchContext ctx, std::vector<WaveListNode>& nodes);

// Loads the audio of bank's sample index, a loose audio file (or an Ogg Vorbis
// sample), into target: the file is the bank-list entry of a loose audio file,
// else the sample's source path. The window's sample list calls it directly.
void load_audio_file_sample(SF2& bank, FetchContext ctx, uint16_t index, uint8_t show, SAMPLEBUFFERS& target, int depth);
// The same on the file request.path; the loader of the loose-audio source and
// of Ogg Vorbis data in any format.
void load_audio_file(SampleRequest& request);

// What is said of a loose WAV file's "smpl" loop that the bank holds other
// than the file states it (read inside the sample, in order, or left out for
// having no length, or read as far as the chunk holds the loops it counts:
// loop_count_text), naming sample; "" for a loop read as it stands.
std::string loose_loop_note(int32_t language, const std::string& path, const SAMPLEDATA& sample);

// A sample-file writer's word on the audio it writes (audio, as the writer
// received it): what its loader noted (SAMPLEBUFFERS::read_note), or when
// the bank is loose audio and in.source_path gave less audio than its header
// announces, one status line naming the file and what it lacked. Nothing for
// a whole file or a temporary write.
namespace vrlp::formats {
void tell_partial_read(const WriteInputs& in, const SAMPLEBUFFERS& audio);
}

// tripleDAT: 16-bit data in alternating 16384-byte blocks per channel becomes
// interleaved frames; the buffer is replaced by its interleaved form.
void interleave_blocks(std::vector<uint8_t>& data, uint32_t& bytes, int channels, int bits);

// Ogg decoding progress, read by the sample panel's painter while a decode runs.
struct OggDecodeState {
  uint8_t decoding = 0;
  int32_t progress = 0;  // per mille of the file consumed
  int32_t bitrate = 0;   // nominal bit rate of the last Ogg stream
  std::function<void()> repaint;
};
OggDecodeState& ogg_state();

// Root key and loop found in Ogg Vorbis user comments.
struct OggTags {
  int root = 60;
  int loop_start = -1;
  int loop_end = -1;
};
void parse_ogg_comment(const std::string& comment, OggTags& tags);

// The probe of an Ogg Vorbis file that the loose-audio loader and the SFZ
// reader share: the stream opened on bytes in memory (nothing is read past
// them; false when they hold no stream), and its user comments read (each up
// to 1000 bytes), with a loop whose two ends they give put on s.
struct OggVorbis_File;
bool open_ogg_bytes(OggVorbis_File& vf, const std::vector<uint8_t>& bytes);
OggTags read_ogg_tags(OggVorbis_File& vf, SAMPLEDATA& s);

// Sorts the samples after the bank is built (installed by the sample-list code).
using WaveBankSorter = void (*)(SF2& bank);
void set_wave_bank_sorter(WaveBankSorter sorter);
