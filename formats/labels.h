// The format labels the bank click shows once a reader has read a file,
// built from what the reader found (version, kinds of samples).
#pragma once
#include <cstdint>
#include <string>

namespace vrlp::formats {

std::string wusik_label(int kind, bool v4);  // "Wusikstation ???" when the kind names none
std::string renoise_label(bool song, const std::string& version);
struct SfzLabels {
  std::string label;        // the format label
  std::string list_header;  // the sample list's header
};
SfzLabels sfz_labels(int sample_kinds);  // bit 0 WAV, bit 1 Ogg, bit 2 AIFF
std::string kontakt_label(int version);
std::string halion_label(const std::string& magic, int32_t version);  // "" when magic is no HALION chunk
std::string sts_label(int program_type);
std::string dls_label(int level, bool via_gigastudio);  // level 12: "1/2", or "1+2" through the GigaStudio reader
std::string gigastudio_label(int16_t major, int16_t minor);
std::string soundfont_label(int16_t version);  // "SoundFont %.1f" of version x 0.1

}  // namespace vrlp::formats
