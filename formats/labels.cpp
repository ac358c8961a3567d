#include "formats/labels.h"

#include <charconv>

namespace vrlp::formats {

std::string wusik_label(int kind, bool v4) {
  std::string s = "Wusikstation ???";
  if (kind == 0) s = v4 ? "WusikSND V4" : "WusikSND";
  else if (kind == 10) s = "Wusik Bank";
  else if (kind == 20) s = "Wusik Preset";
  else if (kind == 21) s = "Wusik Preset v1";
  else if (kind == 22) s = "Wusik Preset v2";
  else if (kind >= 23) s = "Wusik Preset v3";
  // Runs last to override the chain: kind 21 with v4 set ends as "Wusik V4 Preset", while kind 10
  // stays "Wusik Bank".
  if (kind >= 20 && v4) s = "Wusik V4 Preset";
  return s;
}

std::string renoise_label(bool song, const std::string& version) {
  std::string s = song ? "Renoise SONG " : "Renoise XRNI ";
  return s + (version.empty() ? "???" : "ver." + version);
}

SfzLabels sfz_labels(int kinds) {
  // Row order is the bit mask itself: 5 (WAV 1 + AIFF 4) picks "SFZ + Aif/Wav".
  static const SfzLabels table[8] = {
      {"SFZ + ???", "Wav/Ogg Files"},     {"SFZ + Wav", "Wav Files"},
      {"SFZ + Ogg", "Ogg Files"},         {"SFZ + Wav/Ogg", "Wav/Ogg Files"},
      {"SFZ + Aif", "Aif Files"},         {"SFZ + Aif/Wav", "Aif/Wav Files"},
      {"SFZ + Aif/Ogg", "Aif/Ogg Files"}, {"SFZ + Aif/Ogg/Wav", "Aif/Ogg/Wav Files"}};
  // The mask drops higher bits, keeping the index inside the eight rows.
  return table[kinds & 7];
}

std::string kontakt_label(int version) {
  switch (version) {
    case 0: return "Kontakt 1.x";
    case 20: return "Kontakt 2.0";
    case 30: return "Kontakt 3.x";
    case 40: return "Kontakt 4.x";
    default: return "Kontakt ???";
  }
}

std::string halion_label(const std::string& magic, int32_t v) {
  if (magic != "FPCh" && magic != "FBCh") return std::string();
  if (v == 0) return "Halion ???";
  // Fallback for versions the switch doesn't list: 0x100b stays "Halion 1.x", 0x1011 "Halion 3.x".
  std::string s = v < 0x100f ? "Halion 1.x" : "Halion 3.x";
  switch (v) {
    case 0x1009: case 0x100a: s = "Halion 1.0"; break;
    case 0x100d: s = "Halion 1.1"; break;
    case 0x100f: s = "Halion 2.0"; break;
    case 0x1010: s = "Halion 2.02"; break;
    case 0x1012: s = "Halion 3.0.1.538"; break;
    case 0x1013: s = "Halion 3.0.xxx"; break;
    case 0x1014: s = "Halion 3.1.0.819"; break;
    case 0x1015: s = "Halion 3.1.0.947"; break;
    case 0x1016: s = "Halion 3.1.xxx"; break;
    case 0x1017: s = "Halion 3.2.0.1313"; break;
    default: if (v >= 0x1018) s = "Halion 3.2.xxx"; break;
  }
  return s;
}

std::string sts_label(int type) {
  switch (type) {
    case 3: return "Akai S3000 Program";
    case 1: return "Akai S1000 Program";
    case 255: return "Unknown STS Program";
    default: return "STS Program";
  }
}

std::string dls_label(int level, bool via_gigastudio) {
  if (level == 2) return "DLS Level 2";
  if (level == 12) return via_gigastudio ? "DLS Level 1+2" : "DLS Level 1/2";
  return "DLS Level 1";
}

std::string gigastudio_label(int16_t major, int16_t minor) {
  return "GigaStudio " + std::to_string(major) + "." + std::to_string(minor);
}

std::string soundfont_label(int16_t version) {
  char buf[48];
  // to_chars writes no terminator, so r.ptr marks the end. Version 21 gives "2.1"; even "-3276.8"
  // fits the buffer.
  auto r = std::to_chars(buf, buf + sizeof buf, double(version) * 0.1, std::chars_format::fixed, 1);
  return "SoundFont " + std::string(buf, r.ptr);
}

}  // namespace vrlp::formats
