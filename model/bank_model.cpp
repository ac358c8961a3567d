/*
 * Manages the bank's arrays and the text lists that tie them together, and holds the clean-up
 * steps that run over a filled bank. A walk goes from a preset's layer list to each layer's zone
 * list, reading fixed-width hexadecimal tokens as indices and testing them against the counts,
 * since an entry may be unreadable or out of range. The counts say how much of an array is in use,
 * so an array may be longer than its count. Stripping stereo suffixes relies on source_format and
 * applying global values on the records' global flags, so both must be set beforehand.
 */
#include "model/bank_model.h"

#include "model/stereo.h"

#include <glob.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The position is the key: info_ids[n] names the text held in info_texts[n], so moving an id here
// alone would give texts the wrong names.
const char* const SF2::info_ids[SF2::INFO_COUNT] = {"",     "IART", "ICMS", "ICMT", "ICOP", "ICRD",
                                                    "IENG", "IGNR", "IKEY", "IMED", "INAM", "IPRD",
                                                    "ISBJ", "ISFT", "ISRC", "ISRF", "ITCH", "isng"};

void SF2::reset() {
  for (auto& t : info_texts) t.clear();
  sf2_version = 0;
  sample_data_offset = 0;
  source_format = 0;
  bank_image_size = 0;
  sample_count = preset_count = layer_count = zone_count = 0;
  bank_image.clear();
  samples.clear();
  presets.clear();
  layers.clear();
  zones.clear();
  zone_modulators.clear();
  reader_data.clear();
}

// Unlike reset(), this leaves info_texts, bank_image, source_format and reader_data alone. Element
// 0 of presets counts towards presets_n, so three presets need a size of 4.
void SF2::allocate(uint32_t samples_n, uint32_t presets_n, uint32_t layers_n, uint32_t zones_n) {
  samples.assign(samples_n, SAMPLEDATA{});
  presets.assign(presets_n, PRESETDATA{});
  layers.assign(layers_n, LAYERDATA{});
  zones.assign(zones_n, ZONEDATA{});
  zone_modulators.clear();
  sample_count = preset_count = layer_count = zone_count = 0;
}

const std::vector<SF2MODULATOR>& SF2::zone_modulators_of(uint32_t zone) const {
  // Static, so that the reference returned for a zone with no modulators stays valid after the
  // call.
  static const std::vector<SF2MODULATOR> none;
  // Another reader may have filled the zones since; its zones have none.
  if (source_format != SOURCE_SF2 && source_format != SOURCE_SFP) return none;
  return zone < zone_modulators.size() && zone < zone_count ? zone_modulators[zone] : none;
}

uint32_t SF2::marked_modulator_count() const {
  uint32_t count = 0;
  // The marks last across presets, so a layer shared by two marked presets adds its modulators
  // once and its zones are walked only on the first visit.
  std::vector<uint8_t> seen_layer(layers.size(), 0), seen_zone(zone_count, 0);
  for (uint32_t p = 1; p <= preset_count && p < presets.size(); ++p) {
    if (!presets[p].export_mark) continue;
    for (int l : reflist::layers_in(presets[p].layer_list)) {
      if (l < 0 || uint32_t(l) >= layer_count || uint32_t(l) >= layers.size() || seen_layer[l]) continue;
      seen_layer[l] = 1;
      count += uint32_t(layers[l].modulators.size());
      for (int z : reflist::zones_in(layers[l].zone_list)) {
        if (z < 0 || uint32_t(z) >= zone_count || seen_zone[z]) continue;
        seen_zone[z] = 1;
        count += uint32_t(zone_modulators_of(uint32_t(z)).size());
      }
    }
  }
  return count;
}

void SF2::ensure_sample(uint32_t index) {
  // Widening before adding 1 keeps an index of 0xFFFFFFFF from wrapping to a size of 0. The count
  // is left to the caller, and growth may move the records, which ends the life of references
  // taken earlier.
  if (index >= samples.size()) samples.resize(size_t(index) + 1);
}
void SF2::ensure_preset(uint32_t index) {
  if (index >= presets.size()) presets.resize(size_t(index) + 1);
}
void SF2::ensure_layer(uint32_t index) {
  if (index >= layers.size()) layers.resize(size_t(index) + 1);
}
void SF2::ensure_zone(uint32_t index) {
  if (index >= zones.size()) zones.resize(size_t(index) + 1);
}

void SF2::trim_right(char* text) {
  if (!text) return;
  size_t n = std::strlen(text);
  // Text longer than 2048 characters is left untrimmed.
  if (n < 1 || n > 2048) return;
  while (n > 0 && text[n - 1] == ' ') text[--n] = '\0';
}

bool SF2::file_exists(const char* path) {
  if (!path || !*path) return false;
  // A directory search: folders match too, and "*" and "?" are the only
  // wildcards. Every other character, "[" and the backslash included, stands for
  // itself, so that a name holding them is still found.
  if (!std::strpbrk(path, "*?")) {
    // A link is an entry of its own, even when what it names is gone.
    struct stat st;
    return ::lstat(path, &st) == 0;
  }
  std::string pattern;
  for (const char* p = path; *p; ++p) {
    // glob reads "[" as the start of a set, so it becomes a set holding only itself: "a[1]*" turns
    // into "a[[]1]*", which finds "a[1].wav".
    if (*p == '[') pattern += "[[]";
    else pattern += *p;
  }
  glob_t g{};
  // GLOB_NOESCAPE keeps a backslash literal, and GLOB_PERIOD lets a wildcard match a leading dot,
  // so hidden entries are found too.
  const int rc = ::glob(pattern.c_str(), GLOB_NOSORT | GLOB_NOESCAPE | GLOB_PERIOD, nullptr, &g);
  const bool found = rc == 0 && g.gl_pathc > 0;
  ::globfree(&g);
  return found;
}

bool SF2::ansi_file_exists(const std::string& path) { return file_exists(path.c_str()); }

void SF2::sanitize_name(char* name) {
  if (!name || !*name) return;
  // One byte replaces one byte, so the length stays the same: "Kick/A:1" becomes "Kick#A#1". Bytes
  // from 0x80 up pass unchanged, which keeps UTF-8 letters whole.
  for (unsigned char* p = reinterpret_cast<unsigned char*>(name); *p; ++p) {
    if (*p < 0x20 || *p == 0x7F || std::strchr("\"\\?*|/<>:", *p)) *p = '#';
  }
}

void SF2::strip_stereo_suffixes() {
  const bool single_letter = source_format == SOURCE_SF2 || source_format == SOURCE_AKAI_CD ||
                             source_format == SOURCE_SFP || source_format == SOURCE_NEWFORMAT;
  for (uint32_t i = 0; i < sample_count && i < samples.size(); ++i) {
    SAMPLEDATA& s = samples[i];
    if (s.channels != 2 || (s.stereo_role != SAMPLE_RIGHT && s.stereo_role != SAMPLE_LEFT)) continue;
    // A half without its other half keeps its marker: stripped, the two
    // lone halves of one sound would show the same name twice.
    if (!mutual_stereo_pair(*this, i)) continue;
    size_t n = strnlen(s.name, sizeof s.name);
    auto ends = [&](const char* suffix) {
      const size_t k = std::strlen(suffix);
      return std::memcmp(s.name + n - k, suffix, k) == 0;
    };
    bool matched = false;
    // The length tests leave at least one character of the name, so "A(L)" becomes "A" while "(L)"
    // stays. They also keep ends() from reading before the start of the name.
    if (n > 3 && (ends("(L)") || ends("(R)"))) {
      s.name[n - 3] = '\0';
      matched = true;
    } else if (n > 2 && (ends("-L") || ends("-R") || ends("_L") || ends("_R"))) {
      s.name[n - 2] = '\0';
      matched = true;
    }
    // For these formats a bare last letter counts as a suffix, so "PianoL" becomes "Piano"; a
    // lower-case "l" or "r" is kept.
    if (!matched && single_letter && n > 1 && (s.name[n - 1] == 'L' || s.name[n - 1] == 'R')) {
      s.name[n - 1] = '\0';
    }
    // Cutting the suffix can bare spaces that stood before it: "PIANO  -L" ends up as "PIANO".
    if (source_format == SOURCE_AKAI_CD) trim_right(s.name);
  }
}

void SF2::apply_global_values() {
  // 1. Global layer values into the sibling layers of each preset.
  for (uint32_t p = 1; p <= preset_count && p < presets.size(); ++p) {
    const auto list = reflist::layers_in(presets[p].layer_list);
    for (int g : list) {
      if (g < 0 || uint32_t(g) >= layer_count || !layers[g].global) continue;
      LAYERDATA& G = layers[g];
      for (int l : list) {
        if (l < 0 || uint32_t(l) >= layer_count || layers[l].global) continue;
        LAYERDATA& L = layers[l];
        for (int j = 0; j < 60; ++j) {
          // A sibling's own value wins over the global one. A value filled in is flagged as set,
          // so with two globals in one list the first wins and the second adds only what is still
          // missing.
          if (G.gen_set[j] && !L.gen_set[j]) {
            L.gens[j] = G.gens[j];
            L.gen_set[j] = G.gen_set[j];
          }
        }
      }
      for (int j = 0; j < 60; ++j) {
        // With its flags cleared, the global has nothing left to hand on if this function runs
        // again.
        G.gens[j] = 0;
        G.gen_set[j] = 0;
      }
    }
  }
  // 2. Global zone values into the sibling zones of each layer.
  for (uint32_t l = 0; l < layer_count && l < layers.size(); ++l) {
    // Layers and zones hold separate values, so these two passes do not depend on each other. Both
    // must come before the lists are cut, because the lists are what links a global to its
    // siblings.
    const auto list = reflist::zones_in(layers[l].zone_list);
    for (int g : list) {
      if (g < 0 || uint32_t(g) >= zone_count || !zones[g].global) continue;
      ZONEDATA& G = zones[g];
      for (int z : list) {
        if (z < 0 || uint32_t(z) >= zone_count || zones[z].global) continue;
        ZONEDATA& Z = zones[z];
        for (int j = 0; j < 60; ++j) {
          if (G.gen_set[j] && !Z.gen_set[j]) {
            Z.gens[j] = G.gens[j];
            Z.gen_set[j] = G.gen_set[j];
          }
        }
      }
      for (int j = 0; j < 60; ++j) {
        G.gens[j] = 0;
        G.gen_set[j] = 0;
      }
    }
  }
  // 3. and 4. Drop the global entries from the lists; the records stay in the
  // arrays. The other tokens are kept as they are written.
  for (uint32_t p = 1; p <= preset_count && p < presets.size(); ++p) {
    const std::string& list = presets[p].layer_list;
    std::string kept;
    for (int i = 0; i < reflist::layer_count(list); ++i) {
      const int l = reflist::layer_at(list, i);
      // An entry that reads as -1 or lies past layer_count cannot be tested for the flag, so it
      // stays in the list.
      if (l >= 0 && uint32_t(l) < layer_count && layers[l].global) continue;
      kept.append(list, size_t(i) * reflist::LAYER_TOKEN, reflist::LAYER_TOKEN);
    }
    presets[p].layer_list = kept;
  }
  for (uint32_t l = 0; l < layer_count && l < layers.size(); ++l) {
    const std::string& list = layers[l].zone_list;
    std::string kept;
    for (int i = 0; i < reflist::zone_count(list); ++i) {
      const int z = reflist::zone_at(list, i);
      if (z >= 0 && uint32_t(z) < zone_count && zones[z].global) continue;
      kept.append(list, size_t(i) * reflist::ZONE_TOKEN, reflist::ZONE_TOKEN);
    }
    layers[l].zone_list = kept;
  }
}

namespace reflist {
namespace {
int parse_at(const std::string& list, int i, int width) {
  // The whole token, its space included, must lie in the text: entry 1 of a layer list needs 10
  // characters. A cut-off token at the end is no entry.
  if (i < 0 || size_t(i + 1) * width > list.size()) return -1;
  return parse_token(list.c_str() + size_t(i) * width, width);
}
template <int WIDTH>
std::vector<int> all(const std::string& list) {
  const Entries<WIDTH> entries(list);
  std::vector<int> out;
  out.reserve(entries.size());
  for (int v : entries) out.push_back(v);
  return out;
}
}  // namespace

int layer_at(const std::string& list, int i) { return parse_at(list, i, LAYER_TOKEN); }
int zone_at(const std::string& list, int i) { return parse_at(list, i, ZONE_TOKEN); }
namespace {
// digits lower-case hexadecimal digits of v and a space, as "%0*x " prints
// them; the readers build their lists token by token, so this stays cheap.
template <int DIGITS>
void put_token(char* out, uint32_t v) {
  static constexpr char hex[] = "0123456789abcdef";
  // Digits are filled from the last to the first, four bits each: 0x1A2 in four digits gives "01a2
  // ". Higher bits are dropped, and no terminator is written, so callers pass the length along.
  for (int k = DIGITS - 1; k >= 0; --k, v >>= 4) out[k] = hex[v & 15];
  out[DIGITS] = ' ';
}
}  // namespace

std::string layer_token(uint32_t index) {
  char buf[LAYER_TOKEN];
  // A layer token holds 16 bits: index 0x10000 would be written as "0000 " and read back as layer
  // 0.
  put_token<LAYER_TOKEN - 1>(buf, index & 0xFFFFu);
  return std::string(buf, sizeof buf);
}
std::string zone_token(uint32_t index) {
  char buf[ZONE_TOKEN];
  // Eight digits hold any 32-bit index, but parse_token() reads values above 0x7FFFFFFF as -1.
  put_token<ZONE_TOKEN - 1>(buf, index);
  return std::string(buf, sizeof buf);
}
void append_layer(std::string& list, uint32_t index) {
  char buf[LAYER_TOKEN];
  put_token<LAYER_TOKEN - 1>(buf, index & 0xFFFFu);
  list.append(buf, sizeof buf);
}
void append_zone(std::string& list, uint32_t index) {
  char buf[ZONE_TOKEN];
  put_token<ZONE_TOKEN - 1>(buf, index);
  list.append(buf, sizeof buf);
}
void remove_layer_at(std::string& list, int i) {
  // Later entries move down one place, so removing several by position has to go from the last to
  // the first.
  if (i >= 0 && size_t(i + 1) * LAYER_TOKEN <= list.size()) list.erase(size_t(i) * LAYER_TOKEN, LAYER_TOKEN);
}
void remove_zone_at(std::string& list, int i) {
  if (i >= 0 && size_t(i + 1) * ZONE_TOKEN <= list.size()) list.erase(size_t(i) * ZONE_TOKEN, ZONE_TOKEN);
}
// The values are copied out, so the result stays usable while the list is edited, unlike the range
// layers_in() gives.
std::vector<int> layers(const std::string& list) { return all<LAYER_TOKEN>(list); }
std::vector<int> zones(const std::string& list) { return all<ZONE_TOKEN>(list); }
}  // namespace reflist
