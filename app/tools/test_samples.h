// The debug tools that replace the loaded bank's audio with test material:
// one WAV file copied over every sample file, and sine tones whose pitch
// follows the layer and the zone's release split, written into the samples'
// own files or in place into the bank file.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/form_state.h"

class SF2;

namespace vrlp::tools {

constexpr int32_t kTestLoopStart = 19709, kTestLoopEnd = 24119;

// --- the tone

// Note of a zone met in layer L: 48, or 60 in a release zone, plus L.
int32_t sine_note(int32_t layer, bool release_zone);
// 440 * 2^((n - 57) / 12) in single precision for notes 0..131, else 440.
float note_frequency(int32_t note);
// A zone whose release-trigger dimension starts at 64 or above.
bool is_release_zone(const ZONEDATA& zone);

// One value x (-1..1) in the sample's layout; false for a width that has no
// encoding (the data is then written as zeros).
bool encode_value(double x, int bits, bool big_endian, int format_tag, uint8_t* out);
// The tone for a sample's data: byte_count bytes (of a zeroed buffer),
// frames from the sample's layout; an interleaved stereo sample takes half
// the frequency on its right channel, and at 16 bits one channel silent and
// the other at half level by the release split.
std::vector<uint8_t> sine_data(const SAMPLEDATA& s, uint32_t byte_count, float frequency, bool release_zone);

// The 44-byte header and 1000 bytes of 16-bit stereo 44.1 kHz data that a
// sample's own file becomes.
std::vector<uint8_t> sine_file_image();

// --- the tools

struct ToolProgress {
  std::function<void(const std::string&)> caption;  // the main window's caption
  std::function<void()> pump;                        // pending window events
};

// Every zone and sample gets the test loop; each sample with its own file
// has the test file's bytes put in its place. Returns the files replaced.
int32_t copy_test_samples(SF2& bank, const std::vector<uint8_t>& test_file, const ToolProgress& progress);

// Whether the sine tool has anything to do: a bank file on disk and samples.
bool sine_tool_applies(const SF2& bank, const BankList& bank_list);
// Writes the tones. Returns the samples written.
int32_t create_sine_samples(SF2& bank, const BankList& bank_list, const ToolProgress& progress);

}  // namespace vrlp::tools
