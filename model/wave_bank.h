// A folder of loose audio files as a bank: the probes' wave records become
// the bank's samples, and the audio of such a sample (or of an Ogg Vorbis
// sample of any source) is read, decoded and converted here.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "model/window_state.h"
#include "model/records.h"

// One node of the sample list as the probes made it.
struct WaveListNode {
  std::string text;
  uint8_t image = 0;
  uint8_t selected_image = 0;
  int32_t data = -1;  // becomes the sample index
};

// Makes one sample per 100-character wave record of form.FWaveRecords, named
// after nodes[i]; appends the format notes to the node texts.
void build_wave_bank(TForm1State& form, std::vector<WaveListNode>& nodes);

// Loads the audio of a loose audio file (or an Ogg Vorbis sample) into target.
void load_audio_file_sample(TForm1State& form, uint16_t index, uint8_t show, SAMPLEBUFFERS& target, int depth);

// Ogg decoding progress, read by the sample panel's painter while a decode runs.
struct OggDecodeState {
  uint8_t decoding = 0;
  int32_t progress = 0;  // per mille of the file consumed
  int32_t bitrate = 0;   // nominal bit rate of the last Ogg stream
  void (*repaint)(TForm1State& form) = nullptr;
};
OggDecodeState& ogg_state();

// Root key and loop found in Ogg Vorbis user comments.
struct OggTags {
  int root = 60;
  int loop_start = -1;
  int loop_end = -1;
};
void parse_ogg_comment(const std::string& comment, OggTags& tags);

// Sorts the samples after the bank is built (installed by the sample-list code).
using WaveBankSorter = void (*)(TForm1State& form);
void set_wave_bank_sorter(WaveBankSorter sorter);
