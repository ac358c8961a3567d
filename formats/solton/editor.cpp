// The Solton MS sound editor's logic: step 1's region list, bank totals and
// keyboard, step 2's key map, parameters and typed values.
#include "formats/solton/editor.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "model/effective.h"
#include "model/file_names.h"
#include "model/text_printf.h"

namespace vrlp::formats::snd {

// ---- Texts

namespace {

struct TextPair {
  const char* en;
  const char* pl;
};

const TextPair TEXTS[TEXT_COUNT] = {
    {"Selecting regions to Editing  (%s)", "Wybór regionów dla edycji  (%s)"},
    {"Samples in", "Sample w"},
    {"Left Channel (L)", "Lewym kanale (L)"},
    {"Right Channel (R)", "Prawym kanale (R)"},
    {"Velocity Point", "Punkt dynamiki"},
    {"Key Range", "Zakres klawiatury"},
    {"Range: %3i - %3i", "Zakres: %3i - %3i"},
    {"Regions (%i)", "Regiony (%i)"},
    {"Link Regions", "Łącz regiony zawierające takie same sample"},
    {"Enter", "Edycja"},
    {"Cancel", "Anuluj"},
    {"Total size of banks:", "Sumaryczny rozmiar banków:"},
    {"Note: Samples for this Solton format must be saved in 1 or 2 banks. 1 bank has 255 KB memory. One sample "
     "cannot be greater than 255 KB and the total size of all the samples cannot exceed 510 KB. \r\nAlso this file "
     "format supports only mono samples and 16 regions. So in the most cases you have to decrease key range or vel. "
     "point and switch off some samples.",
     "Nota: Sample dla tego formatu pliku Soltona muszą być zapisane w 1 lub 2 bankach. 1 bank posiada 255 KB "
     "pamięci. Rozmiar jednej próbki nie może być większy niż 255 KB a rozmiar wszystkich sampli nie może "
     "przekraczać 510 KB. Również (i niestety) format tego pliku pozwala zapisać tylko próbki mono i maksymalnie 16 "
     "regionów. Także w większości przypadków będzie potrzebne zawężenie zakresu klawiatury lub zmiana punktu "
     "dynamiki albo wyłączenie niektórych (większych) sampli."},
    {"Solton MS Sound Editor", "Solton MS Edytor brzmień"},
    {"Key Zones:", "Strefy na klawiaturze:"},
    {"Volume Envelope", "Obwiednia głośności"},
    {"Filter Envelope", "Obwiednia filtra"},
    {"General", "Podstawowe"},
    {"Value", "Wartość"},
    {"Volume Envelope Type:", "Typ obwiedni głośności:"},
    {"Transpose", "Transpozycja"},
    {"Tune", "Tune (centy)"},
    {"Volume", "Głośność"},
    {"Pan", "Pan"},
    {"Ctrl. Modulation", "Modulacja Ctrl."},
    {"Velocity to Volume", "Czułość dynamiki"},
    {"Initial Level", "Poziom początkowy"},
    {"Attack Time", "Attack czas"},
    {"Decay Level", "Decay poziom"},
    {"Decay Time", "Decay czas"},
    {"Sustain Level", "Sustain poziom"},
    {"Release", "Release"},
    {"Save to Solton SND format ...", "Zapisanie barwy do formatu Soltona (SND) ..."},
    {"Not enough free space on disk !!!", "Za mało miejsca na dysku (dyskietce) !!!"},
};

}  // namespace

const char* editor_text(int slot, int32_t language) {
  if (slot < 0 || slot >= TEXT_COUNT) return "";
  return language == 1 ? TEXTS[slot].pl : TEXTS[slot].en;
}

EditorTexts editor_texts(int32_t language) {
  EditorTexts t;
  for (int i = 0; i < TEXT_COUNT; ++i) t[size_t(i)] = editor_text(i, language);
  return t;
}

// ---- Region entries

std::string format_entry(const Entry& e) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%02x %02x %02x %08x %08x ", unsigned(e.low & 0xFF), unsigned(e.high & 0xFF),
                unsigned(e.root & 0xFF), uint32_t(e.zone), uint32_t(e.layer));
  return buf;
}

size_t entry_count(const std::string& list) { return list.size() / ENTRY; }

namespace {

bool hex_field(const std::string& s, size_t pos, size_t n, uint32_t& v) {
  if (pos + n > s.size()) return false;
  v = 0;
  for (size_t k = 0; k < n; ++k) {
    const char c = s[pos + k];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    v = v * 16 + uint32_t(d);
  }
  return true;
}

}  // namespace

bool parse_entry(const std::string& list, size_t i, Entry& e) {
  const size_t p = i * ENTRY;
  uint32_t low, high, root, zone, layer;
  if (i >= entry_count(list) || !hex_field(list, p, 2, low) || !hex_field(list, p + 3, 2, high) ||
      !hex_field(list, p + 6, 2, root) || !hex_field(list, p + 9, 8, zone) || !hex_field(list, p + 18, 8, layer))
    return false;
  e.low = int(low);
  e.high = int(high);
  e.root = int(root);
  e.zone = int32_t(zone);
  e.layer = int32_t(layer);
  return true;
}

std::string excluded_token(const std::string& list, size_t i) {
  if (i >= entry_count(list)) return std::string();
  return "Z" + list.substr(i * ENTRY + 9, TOKEN - 1);
}

namespace {

size_t find_token(const std::string& tokens, const std::string& token) {
  for (size_t p = 0; p + TOKEN <= tokens.size(); p += TOKEN)
    if (tokens.compare(p, TOKEN, token) == 0) return p;
  return std::string::npos;
}

}  // namespace

bool is_excluded(const std::string& excluded, const std::string& list, size_t i) {
  const std::string t = excluded_token(list, i);
  return !t.empty() && find_token(excluded, t) != std::string::npos;
}

// ---- Sizes

LoopFit fit_loop(int32_t L) {
  LoopFit f;
  if (L <= 0) return f;
  f.T = NearestInt(double(L) / 256.0) * 256;
  if (f.T == 0) f.T = 256;
  f.D = (f.T / L) * L;
  if (f.D == 0) f.D = L;
  if (f.T == L) return f;
  if (L >= 2048) {
    f.T = (L & ~0xFF) + 256;
    f.D = L;
    return f;
  }
  double best = 1.0;
  for (int j = 1; j <= 8; ++j) {
    const int32_t block = j * 256;
    const int32_t G = (block / L) * L;
    if (G > 0 && G < block) {
      const double stretch = std::fabs(double(block) / double(G) - 1.0);
      if (stretch < best) {
        best = stretch;
        f.T = block;
        f.D = G;
      }
    }
    if (f.T == f.D) break;
  }
  return f;
}

SampleValues sample_values(const SF2& bank, uint16_t n, const ResampleSaved* resampled) {
  SampleValues v;
  if (n >= bank.sample_count || n >= bank.samples.size()) return v;
  const SAMPLEDATA& s = bank.samples[n];
  int64_t bytes = std::max(s.data_bytes, 0);
  v.loop_mode = s.loop_mode;
  v.loop_start = s.loop_start;
  v.loop_end = s.loop_end;
  v.rate = s.rate > 0.0f && s.rate < 2147483647.0f ? int32_t(s.rate) : 0;
  // While the resampled loop view shows the sample, its record holds the
  // stretched loop; the saved values are the sample's own.
  if (resampled) {
    const int32_t* saved = nullptr;
    if (uint16_t(resampled->index) == n) {
      saved = resampled->values;
    } else if (uint16_t(resampled->index) < bank.sample_count) {
      const SAMPLEDATA& a = bank.samples[uint16_t(resampled->index)];
      if (a.has_partner(bank.sample_count) && a.partner_index() == n) saved = resampled->partner_values;
    }
    if (saved) {
      v.loop_start = saved[0];
      v.loop_end = saved[1];
      bytes = std::max(saved[2], 0);
      v.rate = std::max(saved[3], 0);
    }
  }
  v.interleaved = s.channels == 2 && !s.has_partner(bank.sample_count);
  const int word = std::max(1, ((s.bits > 0 ? s.bits : 16) + 7) / 8);
  v.frames = bytes / word / (v.interleaved ? 2 : 1);
  return v;
}

int32_t SoltonSampleSize(const SF2& bank, uint16_t n, const ResampleSaved* resampled) {
  if (n >= bank.sample_count) return 0;
  const SampleValues v = sample_values(bank, n, resampled);
  if (v.frames <= 0) return 0;
  int64_t size;
  if (v.loop_mode == 0) {
    const int64_t P = (v.frames + PAGE - 1) / PAGE * PAGE;
    size = 2 * P + 512;
  } else if (v.loop_end > v.loop_start && v.loop_start >= 0 && v.loop_end <= v.frames) {
    const int32_t L = v.loop_end - v.loop_start;
    const LoopFit fit = fit_loop(L);
    int64_t le = v.loop_end;
    if (fit.D / L > 1) le = int64_t(v.loop_start) + fit.D;
    const double F = double(fit.T) / double(fit.D);
    const int64_t S = NearestInt(double(v.loop_start) * F), E = NearestInt(double(le) * F);
    size = 2 * E + (S % PAGE ? 2 * (PAGE - S % PAGE) : 0);
  } else {
    size = 2 * v.frames;
  }
  if (v.interleaved) size *= 2;
  return int32_t(std::min<int64_t>(size, 2147483647));
}

BankSplit best_split(const std::vector<int32_t>& sizes) {
  BankSplit s;
  int64_t total = 0;
  for (int32_t v : sizes) total += v;
  if (sizes.empty() || sizes.size() > size_t(MAX_SPLIT_SAMPLES) || total >= TOTAL_BYTES) return s;
  const uint32_t last = 1u << sizes.size();
  int64_t best = 0;
  for (uint32_t j = 1; j <= last; ++j) {
    int64_t bank1 = 0;
    for (size_t k = 0; k < sizes.size(); ++k)
      if (j & (1u << k)) bank1 += sizes[k];
    const int64_t bank2 = total - bank1;
    if (bank1 > best && bank1 < BANK_BYTES && bank2 < BANK_BYTES) {
      best = bank1;
      s.found = true;
      s.mask = j;
      s.bank1 = int32_t(bank1);
      s.bank2 = int32_t(bank2);
    }
  }
  return s;
}

std::string size_text(int32_t bytes) {
  if (bytes >= 1 && bytes <= 1023) return text_printf("0.%i Kb", int(int64_t(bytes) * 10 >> 10));
  return text_printf("%i Kb", bytes / 1024);
}

bool bank_size_fits(int32_t bytes) {
  const int32_t kb = bytes < 1024 ? 1 : bytes / 1024;
  return kb >= 1 && kb <= 254;
}

// ---- Keyboard

namespace {
constexpr int LEFTS[12] = {0, 3, 5, 8, 10, 15, 18, 20, 23, 25, 28, 30};
constexpr int RIGHTS[12] = {4, 6, 9, 11, 15, 19, 21, 24, 26, 29, 31, 35};
constexpr const char* NOTES[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
}  // namespace

int KeyLeft(int key) {
  key = std::clamp(key, 0, 127);
  return 35 * (key / 12) + LEFTS[key % 12];
}

int KeyRight(int key) {
  key = std::clamp(key, 0, 127);
  return 35 * (key / 12) + RIGHTS[key % 12] + (key == 127 ? 1 : 0);
}

int KeyAt(int x, bool last) {
  if (x < 3) return 0;
  int found = -1;
  for (int k = 0; k < 128; ++k) {
    if (x < KeyLeft(k) + 3 || x > KeyRight(k) + 3) continue;
    found = k;
    if (!last) break;
  }
  return found < 0 ? 127 : found;
}

std::string key_name(int key) {
  key = std::clamp(key, 0, 127);
  return std::string(NOTES[key % 12]) + std::to_string(key / 12 - 1);
}

// ---- Step 1

namespace {

struct Range {
  int low = 0, high = 127;
};

Range split_range(int32_t v) { return Range{v & 0x7F, (v >> 8) & 0x7F}; }

const LAYERDATA* current_layer(EditorState state) {
  if (state.cursor.FCurPreset < 1 || uint32_t(state.cursor.FCurPreset) > state.bank.preset_count ||
      size_t(state.cursor.FCurPreset) >= state.bank.presets.size() || state.cursor.FCurLayer < 0)
    return nullptr;
  const int l = reflist::layer_at(state.bank.presets[size_t(state.cursor.FCurPreset)].layer_list, state.cursor.FCurLayer);
  if (l < 0 || uint32_t(l) >= state.bank.layer_count || size_t(l) >= state.bank.layers.size()) return nullptr;
  return &state.bank.layers[size_t(l)];
}

std::string current_name(EditorState state) {
  if (const LAYERDATA* l = current_layer(state)) return get_text(l->name);
  if (state.cursor.FCurPreset >= 1 && size_t(state.cursor.FCurPreset) < state.bank.presets.size())
    return get_text(state.bank.presets[size_t(state.cursor.FCurPreset)].name);
  return std::string();
}

bool valid_zone(const SF2& bank, int32_t z) { return z >= 0 && uint32_t(z) < bank.zone_count && size_t(z) < bank.zones.size(); }

// The sample of a zone, or -1.
int32_t zone_sample(const SF2& bank, int32_t z) {
  if (!valid_zone(bank, z)) return -1;
  const uint16_t s = bank.zones[size_t(z)].sample;
  return s < bank.sample_count && s < bank.samples.size() ? int32_t(s) : -1;
}

// A zone of the current preset (or of its current layer), with its key and
// velocity ranges narrowed to its layer's.
struct PresetZone {
  int position = 0;  // of the layer in the preset's list
  int layer = 0, zone = 0;
  Range keys, vels;
  int32_t sample = -1;
};

template <class Fn>
void each_zone(EditorState state, Fn fn) {
  if (state.cursor.FCurPreset < 1 || uint32_t(state.cursor.FCurPreset) > state.bank.preset_count ||
      size_t(state.cursor.FCurPreset) >= state.bank.presets.size())
    return;
  const std::vector<int> layers = reflist::layers(state.bank.presets[size_t(state.cursor.FCurPreset)].layer_list);
  for (size_t pos = 0; pos < layers.size(); ++pos) {
    if (state.cursor.FCurLayer >= 0 && int32_t(pos) != state.cursor.FCurLayer) continue;
    const int l = layers[pos];
    if (l < 0 || uint32_t(l) >= state.bank.layer_count || size_t(l) >= state.bank.layers.size()) continue;
    const LAYERDATA& L = state.bank.layers[size_t(l)];
    const Range lk = L.gen_set[GEN_KEY_RANGE] ? split_range(L.gens[GEN_KEY_RANGE]) : Range{};
    const Range lv = L.gen_set[GEN_VEL_RANGE] ? split_range(L.gens[GEN_VEL_RANGE]) : Range{};
    for (int z : reflist::zones(L.zone_list)) {
      if (!valid_zone(state.bank, z)) continue;
      const ZONEDATA& Z = state.bank.zones[size_t(z)];
      PresetZone p;
      p.position = int(pos);
      p.layer = l;
      p.zone = z;
      p.keys = Z.gen_set[GEN_KEY_RANGE] ? split_range(SF2::round_int(Z.gens[GEN_KEY_RANGE])) : Range{};
      p.vels = Z.gen_set[GEN_VEL_RANGE] ? split_range(SF2::round_int(Z.gens[GEN_VEL_RANGE])) : Range{};
      p.keys.low = std::max(p.keys.low, lk.low), p.keys.high = std::min(p.keys.high, lk.high);
      p.vels.low = std::max(p.vels.low, lv.low), p.vels.high = std::min(p.vels.high, lv.high);
      p.sample = zone_sample(state.bank, z);
      fn(p);
    }
  }
}

// Whether a zone makes a region at the velocity point within the key range
// (its sample has audio and is of the channel chosen), and its entry.
bool sounds(const SF2& bank, const PresetZone& p, int key_low, int key_high, int velocity, Entry& e) {
  const int low = std::max(p.keys.low, key_low), high = std::min(p.keys.high, key_high);
  if (low > high || velocity < p.vels.low || velocity > p.vels.high || p.sample < 0) return false;
  const SAMPLEDATA& S = bank.samples[size_t(p.sample)];
  if (S.data_bytes <= 0 || !S.in_preset) return false;
  const ZONEDATA& Z = bank.zones[size_t(p.zone)];
  e.low = low;
  e.high = high;
  e.root = std::clamp(Z.gen_set[GEN_ROOT_KEY] ? int(Z.gens[GEN_ROOT_KEY]) : int(S.root_key), 0, 127);
  e.zone = p.zone;
  e.layer = p.layer;
  return true;
}

}  // namespace

const ResampleSaved* SoltonStep1::resampled(EditorState state) {
  return state.edits.FResampledActive ? &state.edits.FResampleSaved : nullptr;
}

void SoltonStep1::ResetForShow() {
  FKeyLow = 0;
  FKeyHigh = 127;
  FVelocityPoint = 127;
  FRightChannel = false;
  FEnterEnabled = false;
  FRegionList.clear();
  FExcluded.clear();
  FLink = false;
}

void SoltonStep1::ShowDefaults(EditorState state) {
  ResetForShow();
  BuildRegionList(state);
  LinkRegions(state.bank);
  UpdateTotals(state);
  FKeyLow = FMinKey;
  FKeyHigh = FMaxKey;
  FVelocityPoint = FMaxVel;
  Rebuild(state);
}

std::string SoltonStep1::TitleName(EditorState state) { return current_name(state); }

void SoltonStep1::BuildRegionList(EditorState state) {
  FRegionList.clear();
  FMinKey = 127, FMaxKey = 0, FMinVel = 127, FMaxVel = 0;
  const uint32_t count = std::min<uint32_t>(state.bank.sample_count, uint32_t(state.bank.samples.size()));
  for (uint32_t i = 0; i < count; ++i) {
    SAMPLEDATA& s = state.bank.samples[i];
    s.export_mark = 0;
    const bool paired = s.has_partner(state.bank.sample_count);
    s.in_preset = !paired || (!FRightChannel && s.stereo_role == SAMPLE_LEFT) ||
                  (FRightChannel && s.stereo_role == SAMPLE_RIGHT);
  }
  each_zone(state, [&](const PresetZone& p) {
    if (p.sample >= 0) {
      FMinKey = std::min(FMinKey, p.keys.low), FMaxKey = std::max(FMaxKey, p.keys.high);
      FMinVel = std::min(FMinVel, p.vels.low), FMaxVel = std::max(FMaxVel, p.vels.high);
    }
    Entry e;
    if (!sounds(state.bank, p, FKeyLow, FKeyHigh, FVelocityPoint, e)) return;
    const std::string text = format_entry(e);
    bool present = false;
    for (size_t q = 0; q < FRegionList.size() && !present; q += ENTRY)
      present = FRegionList.compare(q, 18, text, 0, 18) == 0;
    if (!present) FRegionList += text;
  });
  if (FMinVel > FMaxVel) FMinVel = 0, FMaxVel = 127;
  if (FMinKey > FMaxKey) FMinKey = 0, FMaxKey = 127;
}

void SoltonStep1::LinkRegions(const SF2& bank) {
  if (!FLink) return;
  size_t i = 0;
  while (i < entry_count(FRegionList)) {
    Entry a;
    bool merged = false;
    if (parse_entry(FRegionList, i, a)) {
      for (size_t j = i + 1; j < entry_count(FRegionList) && !merged; ++j) {
        Entry b;
        if (!parse_entry(FRegionList, j, b)) continue;
        const int32_t sa = zone_sample(bank, a.zone), sb = zone_sample(bank, b.zone);
        if (sa < 0 || sa != sb) continue;
        if (b.low == a.high + 1) {
          a.high = b.high;
          merged = true;
        } else if (b.high + 1 == a.low) {
          a.low = b.low;
          merged = true;
        }
        if (merged) {
          FRegionList.replace(i * ENTRY, ENTRY, format_entry(a));
          FRegionList.erase(j * ENTRY, ENTRY);
        }
      }
    }
    if (!merged) ++i;
  }
}

void SoltonStep1::SplitBanks(EditorState state) {
  FBank1 = FBank2 = 0;
  const uint32_t count = std::min<uint32_t>(state.bank.sample_count, uint32_t(state.bank.samples.size()));
  for (uint32_t i = 0; i < count; ++i) state.bank.samples[i].export_mark = 0;
  std::vector<int32_t> sizes;
  for (size_t i = 0; i < entry_count(FRegionList); ++i) {
    Entry e;
    if (!Included(i) || !parse_entry(FRegionList, i, e)) continue;
    const int32_t s = zone_sample(state.bank, e.zone);
    if (s < 0 || state.bank.samples[size_t(s)].export_mark) continue;
    state.bank.samples[size_t(s)].export_mark = 1;
    sizes.push_back(EntrySize(state, i));
  }
  const BankSplit split = best_split(sizes);
  if (split.found) {
    FBank1 = split.bank1;
    FBank2 = split.bank2;
    return;
  }
  // No split fits: the sizes go in order, to bank 1 while it holds them.
  int64_t bank1 = 0, bank2 = 0;
  for (size_t k = 0; k < sizes.size(); ++k) {
    if (k == 0 || bank1 + sizes[k] <= BANK_BYTES - 1)
      bank1 += sizes[k];
    else
      bank2 += sizes[k];
  }
  FBank1 = int32_t(std::min<int64_t>(bank1, 2147483647));
  FBank2 = int32_t(std::min<int64_t>(bank2, 2147483647));
}

void SoltonStep1::UpdateTotals(EditorState state) {
  FRegionCount = 0;
  for (size_t i = 0; i < entry_count(FRegionList); ++i)
    if (Included(i)) ++FRegionCount;
  SplitBanks(state);
  FEnterEnabled = !(FBank1 < 1 && FBank2 < 1) && FBank1 <= BANK_BYTES - 1 && FBank2 <= BANK_BYTES - 1 &&
                  FRegionCount <= MAX_INCLUDED;
}

void SoltonStep1::Rebuild(EditorState state) {
  BuildRegionList(state);
  LinkRegions(state.bank);
  UpdateTotals(state);
}

void SoltonStep1::SetIncluded(EditorState state, size_t i, bool included) {
  if (i >= entry_count(FRegionList) || included == Included(i)) return;
  const std::string token = excluded_token(FRegionList, i);
  if (included)
    FExcluded.erase(find_token(FExcluded, token), TOKEN);
  else
    FExcluded += token;
  Entry e;
  if (parse_entry(FRegionList, i, e) && valid_zone(state.bank, e.zone)) state.bank.zones[size_t(e.zone)].written = included ? 1 : 0;
  UpdateTotals(state);
}

int32_t SoltonStep1::EntrySample(const SF2& bank, size_t i) const {
  Entry e;
  return parse_entry(FRegionList, i, e) ? zone_sample(bank, e.zone) : -1;
}

int32_t SoltonStep1::EntrySize(EditorState state, size_t i) const {
  const int32_t s = EntrySample(state.bank, i);
  if (s < 0) return 0;
  const int32_t size = SoltonSampleSize(state.bank, uint16_t(s), resampled(state));
  return sample_values(state.bank, uint16_t(s), resampled(state)).interleaved ? size / 2 : size;
}

std::string SoltonStep1::EntryName(const SF2& bank, size_t i) const {
  const int32_t s = EntrySample(bank, i);
  return s < 0 ? std::string() : get_text(bank.samples[size_t(s)].output_name);
}

// ---- Step 2

void SoltonStep2::Prepare(EditorState state, const SoltonStep1& step1, const std::string& editor_title) {
  FRegionList = step1.FRegionList;
  PrepareRegions(step1.FExcluded);
  LoadRegions(state, editor_title);
  if (state.bank.source_format == SOURCE_SOLTON) {
    if (const SOLTON* module = SOLTON::of(state.bank))
      LoadSoltonParameters(*module, state.bank.bank_image, state.bank.bank_image_size);
  } else {
    LoadModelParameters(state);
    FindLeftOut(state, step1);
  }
}

void SoltonStep2::PrepareRegions(const std::string& excluded) {
  std::vector<Entry> entries;
  for (size_t i = 0; i < entry_count(FRegionList); ++i) {
    Entry e;
    if (is_excluded(excluded, FRegionList, i) || !parse_entry(FRegionList, i, e)) continue;
    e.low = std::clamp(e.low, 0, 127);
    e.high = std::clamp(e.high, 0, 127);
    entries.push_back(e);
  }
  bool marks[128] = {};
  std::vector<Entry> kept;
  for (const Entry& e : entries) {
    bool overlaps = false;
    for (int k = e.low; k <= e.high; ++k) overlaps = overlaps || marks[k];
    if (overlaps) continue;
    for (int k = e.low; k <= e.high; ++k) marks[k] = true;
    kept.push_back(e);
  }
  auto all_marked = [&] { return std::all_of(std::begin(marks), std::end(marks), [](bool m) { return m; }); };
  while (!kept.empty() && !all_marked()) {
    bool changed = false;
    for (Entry& e : kept) {
      if (e.high < 127 && !marks[e.high + 1]) {
        marks[++e.high] = true;
        changed = true;
      }
      if (e.low > 1 && !marks[e.low - 1] && !marks[e.low - 2]) {
        marks[--e.low] = true;
        changed = true;
      }
      if (e.low == 1 && !marks[0]) {
        marks[0] = true;
        e.low = 0;
        changed = true;
      }
    }
    if (!changed) break;
  }
  std::stable_sort(kept.begin(), kept.end(), [](const Entry& a, const Entry& b) { return a.high < b.high; });
  FRegionList.clear();
  for (const Entry& e : kept) FRegionList += format_entry(e);
}

void SoltonStep2::LoadRegions(EditorState state, const std::string& editor_title) {
  FRegionCount = 0;
  for (SOLTON_REGION& r : FRegions) r = SOLTON_REGION{};
  FSoundName = "NONAME";
  FLosses.clear();
  FPresetName.clear();
  if (state.cursor.FCurPreset >= 1 && size_t(state.cursor.FCurPreset) < state.bank.presets.size())
    FPresetName = get_text(state.bank.presets[size_t(state.cursor.FCurPreset)].name);
  std::string name = current_name(state);
  if (state.bank.source_format == SOURCE_SOLTON) {
    std::string path = state.list.path_of(state.list.FBankIndex);
    if (path.empty()) path = state.list.FBankPath;
    if (!path.empty()) name = name_without_extension(file_name_part(path));
  } else {
    std::vector<char> buf(name.begin(), name.end());
    buf.push_back('\0');
    SF2::sanitize_name(buf.data());
    name = buf.data();
  }
  if (!name.empty()) FSoundName = name;
  FTitle = text_printf("%s  [ %s.SND ]", editor_title.c_str(), FSoundName.c_str());

  FSampleList.clear();
  const size_t n = std::min<size_t>(entry_count(FRegionList), REGIONS);
  for (size_t i = 0; i < n; ++i) {
    Entry e;
    if (!parse_entry(FRegionList, i, e)) break;
    SOLTON_REGION& r = FRegions[FRegionCount++];
    r.zone = e.zone;
    r.layer = e.layer;
    r.sample = zone_sample(state.bank, e.zone);
    r.root = int16_t(e.root);
    r.low = int16_t(e.low);
    r.high = int16_t(e.high);
    if (r.sample < 0) continue;
    const SAMPLEDATA& s = state.bank.samples[size_t(r.sample)];
    std::string sname = get_text(s.output_name);
    if (sname.empty()) sname = get_text(s.name);
    if (sname.size() > 7) sname = sname.substr(sname.size() - 7);
    set_text(r.name, sname);
    const std::string token = reflist::layer_token(uint32_t(r.sample));
    bool present = false;
    for (size_t p = 0; p + 5 <= FSampleList.size() && !present; p += 5) present = FSampleList.compare(p, 5, token) == 0;
    if (!present) FSampleList += token;
  }
}

void SoltonStep2::LoadSoltonParameters(const SOLTON& module, const std::vector<uint8_t>& image, int32_t image_size) {
  for (int i = 0; i < FRegionCount && i < REGIONS; ++i) {
    SOLTON_REGION& g = FRegions[i];
    // The reader made zone k of record k; a region keeps its own record
    // whatever regions step 1 left out.
    if (g.zone < 0 || g.zone >= module.FSoltonRegionCount) continue;
    const RecordView r(image, module.FSoltonRecordPos[g.zone], uint64_t(std::max(image_size, 0)));
    g.tune = int16_t(NearestInt(r.fine() * 100 / 128.0));
    g.volume = r.shifted(R_VOLUME) & 0x7F;
    g.modulation = r.shifted(R_MODULATION) & 0x7F;
    g.velocity = r.shifted(R_VELOCITY) & 0x7F;
    g.pan = int16_t(pan_of_code(r.shifted(R_PAN)));
    const Envelope v = read_volume_envelope(r);
    g.type = v.type;
    int16_t* ve = g.volume_envelope;
    if (v.type == 'r') {
      ve[5] = v.release;
    } else if (v.type == 'z') {
      ve[0] = v.initial, ve[1] = v.attack, ve[5] = v.release;
    } else {
      ve[0] = v.initial, ve[1] = v.attack, ve[2] = v.decay_level, ve[3] = v.decay, ve[4] = v.sustain;
    }
    Envelope f;
    if (read_filter_envelope(r, f)) {
      int16_t* fe = g.filter_envelope;
      fe[0] = f.initial, fe[1] = f.attack, fe[2] = f.decay_level, fe[3] = f.decay, fe[4] = f.sustain;
    }
  }
}

namespace {

// Position of a token in a list of fixed-width tokens, or 0 when it is not there.
int token_position(const std::string& list, const std::string& token) {
  const size_t w = token.size();
  for (size_t p = 0; w && p + w <= list.size(); p += w)
    if (list.compare(p, w, token) == 0) return int(p / w);
  return 0;
}

// An envelope time in timecents as the keyboard's rate; false when it is no time at all.
bool envelope_rate(int16_t timecents, int16_t& rate) {
  const double seconds = std::pow(2.0, timecents / 1200.0);
  if (std::fabs(seconds) < 0.001) return false;
  rate = int16_t(seconds < 0.01 ? 127 : std::clamp(NearestInt(26.8 / seconds), 0, 126));
  return true;
}

}  // namespace

void SoltonStep2::LoadModelParameters(EditorState state) {
  const int32_t preset = state.cursor.FCurPreset;
  if (preset < 1 || uint32_t(preset) > state.bank.preset_count || size_t(preset) >= state.bank.presets.size()) return;
  const std::string& layers = state.bank.presets[size_t(preset)].layer_list;
  for (int i = 0; i < FRegionCount && i < REGIONS; ++i) {
    SOLTON_REGION& g = FRegions[i];
    const int lpos = token_position(layers, reflist::layer_token(uint32_t(g.layer)));
    const int layer = reflist::layer_at(layers, lpos);
    if (layer < 0 || uint32_t(layer) >= state.bank.layer_count || size_t(layer) >= state.bank.layers.size()) continue;
    const std::string& zones = state.bank.layers[size_t(layer)].zone_list;
    const int zpos = token_position(zones, reflist::zone_token(uint32_t(g.zone)));
    if (reflist::zone_at(zones, zpos) < 0) continue;
    compute_layer_values(state.bank, state.effective, preset, lpos, zpos);
    const int16_t* v = state.effective.FEffectiveValues;
    const uint8_t* set = state.effective.FEffectiveSet;

    if (set[GEN_COARSE_TUNE]) g.transpose = int16_t(std::clamp<int>(v[GEN_COARSE_TUNE], -128, 127));
    int cents = set[GEN_FINE_TUNE] ? v[GEN_FINE_TUNE] : 0;
    // The pitch the modulation envelope holds while the note sounds (at its
    // sustain level) is a constant offset: the tune carries it.
    if (set[GEN_MOD_ENV_TO_PITCH]) {
      const int sustain = set[GEN_MOD_ENV_SUSTAIN] ? std::clamp<int>(v[GEN_MOD_ENV_SUSTAIN], 0, 1000) : 0;
      cents += NearestInt(v[GEN_MOD_ENV_TO_PITCH] * (1000 - sustain) / 1000.0);
    }
    if (set[GEN_FINE_TUNE] || cents != 0) {
      // Whole semitones of the tune go to the transpose, only the rest stays a tune.
      g.transpose = int16_t(std::clamp<int>(g.transpose + cents / 100, -128, 127));
      g.tune = int16_t(cents % 100);
    }
    if (set[GEN_SCALE_TUNING] && v[GEN_SCALE_TUNING] != 100) {
      SoltonLoss loss;
      loss.kind = SoltonLoss::ScaleTuning;
      loss.layer = lpos + 1;
      loss.layer_name = get_text(state.bank.layers[size_t(layer)].name);
      loss.low = g.low, loss.high = g.high;
      loss.cents = v[GEN_SCALE_TUNING];
      FLosses.push_back(loss);
    }
    if (set[GEN_PAN]) {
      const int pan = std::clamp<int>(v[GEN_PAN], -500, 500);
      int p = NearestInt(pan * 63 * 0.0002) * 10;
      if (p == -60) p = -63;
      if (p == 60) p = 63;
      // A stereo sample's halves keep the centre.
      const bool stereo = g.sample >= 0 && state.bank.samples[size_t(g.sample)].channels == 2;
      g.pan = int16_t(stereo ? 0 : p);
    }
    {
      // A zone that sets no attenuation plays at full level: the full volume.
      const int a = std::clamp(1440 - int(set[GEN_ATTENUATION] ? v[GEN_ATTENUATION] : 0), 0, 1440);
      g.volume = int16_t(NearestInt(a * 127 / 1440.0));
    }
    bool attack = false, release = false;
    if (set[GEN_VOL_ENV_ATTACK]) attack = envelope_rate(v[GEN_VOL_ENV_ATTACK], g.volume_envelope[1]);
    if (set[GEN_VOL_ENV_DECAY]) envelope_rate(v[GEN_VOL_ENV_DECAY], g.volume_envelope[3]);
    if (set[GEN_VOL_ENV_RELEASE]) release = envelope_rate(v[GEN_VOL_ENV_RELEASE], g.volume_envelope[5]);
    if (set[GEN_VOL_ENV_SUSTAIN]) {
      const double percent = 100.0 - v[GEN_VOL_ENV_SUSTAIN] * 0.1;
      g.volume_envelope[4] = int16_t(std::clamp(NearestInt(percent * 127 / 100), 0, 127));
    }
    g.type = release ? (attack ? 'z' : 'r') : 'x';
  }
}

void SoltonStep2::FindLeftOut(EditorState state, const SoltonStep1& step1) {
  std::vector<SoltonLoss> left_out;  // one per layer, in the preset's order
  each_zone(state, [&](const PresetZone& p) {
    Entry e;
    if (!sounds(state.bank, p, step1.FKeyLow, step1.FKeyHigh, step1.FVelocityPoint, e)) return;
    for (int i = 0; i < FRegionCount && i < REGIONS; ++i) {
      const SOLTON_REGION& g = FRegions[i];
      if (g.layer != p.layer) continue;
      if (g.zone == p.zone) return;  // kept
      // Linked to a region of its sample that covers its keys.
      if (step1.FLink && g.sample == p.sample && g.low <= e.low && g.high >= e.high) return;
    }
    // Unchecked by the user (as the entry step 1 listed for the zone).
    const std::string text = format_entry(e);
    for (size_t i = 0; i < entry_count(step1.FRegionList); ++i)
      if (step1.FRegionList.compare(i * ENTRY, 18, text, 0, 18) == 0 && !step1.Included(i)) return;
    auto it = std::find_if(left_out.begin(), left_out.end(), [&](const SoltonLoss& l) { return l.layer == p.position + 1; });
    if (it == left_out.end()) {
      SoltonLoss loss;
      loss.layer = p.position + 1;
      loss.layer_name = get_text(state.bank.layers[size_t(p.layer)].name);
      it = left_out.insert(left_out.end(), loss);
    }
    it->low = std::min(it->low, e.low);
    it->high = std::max(it->high, e.high);
    ++it->zones;
  });
  FLosses.insert(FLosses.end(), left_out.begin(), left_out.end());
}

std::vector<std::string> SoltonStep2::LossLines(int32_t language) const {
  std::vector<std::string> lines;
  const bool pl = language == 1;
  for (const SoltonLoss& l : FLosses) {
    if (l.kind == SoltonLoss::LeftOut)
      lines.push_back(text_printf(pl ? "===> UWAGA: Preset '%s', warstwa %i '%s', klawisze %i - %i: pominięto %i "
                                       "stref(y): barwa Soltona odtwarza jeden sampel na klawiszu."
                                     : "===> WARNING: Preset '%s', layer %i '%s', keys %i - %i: %i zone(s) left out: "
                                       "a Solton sound plays one sample on a key.",
                                  FPresetName.c_str(), int(l.layer), l.layer_name.c_str(), l.low, l.high, int(l.zones)));
    else
      lines.push_back(text_printf(pl ? "===> UWAGA: Preset '%s', warstwa %i '%s', klawisze %i - %i: strojenie skali %i "
                                       "centów na klawisz gra jako 100: barwa Soltona nie ma strojenia skali."
                                     : "===> WARNING: Preset '%s', layer %i '%s', keys %i - %i: a scale tuning of %i "
                                       "cents a key plays as 100: a Solton sound holds no scale tuning.",
                                  FPresetName.c_str(), int(l.layer), l.layer_name.c_str(), l.low, l.high, int(l.cents)));
  }
  return lines;
}

// ---- Values shown and typed

std::string SoltonStep2::FormatLevel(int value) { return text_printf("%i %%", NearestInt(value * 100 / 127.0)); }

std::string SoltonStep2::FormatTime(int value) {
  if (value == 127) return "0 sec.";
  const int b = value == 0 ? 5360 : NearestInt(2680.0 / value);
  return text_printf("%i.%i%i sec.", b / 100, (b / 10) % 10, b % 10);
}

namespace {

bool hidden_volume_row(char type, int row) {
  if (type == 'r') return row >= 1 && row <= 5;
  if (type == 'z') return row >= 3 && row <= 5;
  return row == 6;
}

// The leading integer of a text (spaces, a sign, digits), saturated; false without digits.
bool leading_int(const std::string& text, int64_t& n) {
  size_t p = 0;
  while (p < text.size() && text[p] == ' ') ++p;
  bool negative = false;
  if (p < text.size() && (text[p] == '-' || text[p] == '+')) negative = text[p++] == '-';
  if (p >= text.size() || text[p] < '0' || text[p] > '9') return false;
  n = 0;
  for (; p < text.size() && text[p] >= '0' && text[p] <= '9'; ++p) n = std::min<int64_t>(n * 10 + (text[p] - '0'), 1000000000);
  if (negative) n = -n;
  return true;
}

// The leading real number of a text, with "," read as "."; false without digits.
bool leading_real(std::string text, double& t) {
  std::replace(text.begin(), text.end(), ',', '.');
  size_t p = 0;
  while (p < text.size() && text[p] == ' ') ++p;
  size_t e = p;
  if (e < text.size() && (text[e] == '-' || text[e] == '+')) ++e;
  bool digits = false, point = false;
  for (; e < text.size(); ++e) {
    if (text[e] >= '0' && text[e] <= '9') digits = true;
    else if (text[e] == '.' && !point) point = true;
    else break;
  }
  if (!digits) return false;
  std::string number = text.substr(p, e - p);
  if (!number.empty() && number[0] == '+') number.erase(0, 1);
  const auto r = std::from_chars(number.data(), number.data() + number.size(), t);
  return r.ec == std::errc() && std::isfinite(t);
}

int16_t level_value(int64_t percent) { return int16_t(NearestInt(std::clamp<int64_t>(percent, 0, 100) * 127 * 0.01)); }

int16_t time_value(double seconds) {
  return int16_t(seconds >= 0.01 ? std::clamp(NearestInt(26.8 / seconds), 0, 126) : 127);
}

}  // namespace

std::vector<std::string> SoltonStep2::GeneralTexts(int i) const {
  if (i < 0 || i >= REGIONS) return {};
  const SOLTON_REGION& r = FRegions[i];
  const std::string pan =
      r.pan < 0 ? text_printf("L %2i", int(r.pan)) : r.pan > 0 ? text_printf("R %2i", int(r.pan)) : std::string("--");
  return {std::to_string(r.transpose), text_printf("%+i", int(r.tune)), std::to_string(r.volume), pan,
          std::to_string(r.modulation), std::to_string(r.velocity)};
}

std::vector<std::string> SoltonStep2::VolumeEnvelopeTexts(int i) const {
  if (i < 0 || i >= REGIONS) return {};
  const SOLTON_REGION& r = FRegions[i];
  const int16_t* e = r.volume_envelope;
  std::vector<std::string> t = {FormatLevel(e[0]), FormatTime(e[1]), FormatLevel(e[2]),
                                FormatTime(e[3]),  FormatLevel(e[4]), FormatTime(e[5])};
  for (int row = 1; row <= 6; ++row)
    if (hidden_volume_row(r.type, row)) t[size_t(row - 1)] = "---";
  return t;
}

std::vector<std::string> SoltonStep2::FilterEnvelopeTexts(int i) const {
  if (i < 0 || i >= REGIONS) return {};
  const int16_t* e = FRegions[i].filter_envelope;
  return {FormatLevel(e[0]), FormatTime(e[1]), FormatLevel(e[2]), FormatTime(e[3]), FormatLevel(e[4])};
}

template <class Fn>
void SoltonStep2::each_edited(Fn fn) {
  if (FCurrent < 0 || FCurrent >= REGIONS) return;
  fn(FRegions[FCurrent], true);
  for (int k = 0; k < FRegionCount && k < REGIONS; ++k)
    if (k != FCurrent && FSelected[k]) fn(FRegions[k], false);
}

void SoltonStep2::SetGeneralValue(int row, const std::string& text) {
  if (text.empty()) return;
  const char c = text[0];
  if (c != '-' && c != '+' && (c < '0' || c > '9')) return;
  int64_t n = 0;
  if (!leading_int(text, n)) n = 0;
  n = std::min<int64_t>(n, 127);
  each_edited([&](SOLTON_REGION& r, bool current) {
    switch (row) {
      case 1: r.transpose = int16_t(std::max<int64_t>(n, -128)); break;
      case 2: r.tune = int16_t(current ? std::clamp<int64_t>(n, -99, 99) : std::clamp<int64_t>(n, -100, 100)); break;
      case 3: r.volume = int16_t(std::max<int64_t>(n, 0)); break;
      case 5: r.modulation = int16_t(std::max<int64_t>(n, 0)); break;
      case 6: r.velocity = int16_t(std::max<int64_t>(n, 0)); break;
      case 4: {
        int p = NearestInt(std::clamp<int64_t>(n, -63, 63) * 0.1) * 10;
        if (p == 60) p = 63;
        if (p == -60) p = -63;
        r.pan = int16_t(p);
        break;
      }
      default: break;
    }
  });
}

void SoltonStep2::SetVolumeEnvelopeValue(int row, const std::string& text) {
  if (FCurrent < 0 || FCurrent >= REGIONS || row < 1 || row > 6) return;
  if (hidden_volume_row(FRegions[FCurrent].type, row)) return;
  if (row % 2) {
    int64_t percent;
    if (!leading_int(text, percent)) return;
    each_edited([&](SOLTON_REGION& r, bool) { r.volume_envelope[row - 1] = level_value(percent); });
  } else {
    double t;
    if (!leading_real(text, t)) return;
    each_edited([&](SOLTON_REGION& r, bool) { r.volume_envelope[row - 1] = time_value(t); });
  }
}

void SoltonStep2::SetFilterEnvelopeValue(int row, const std::string& text) {
  if (row < 1 || row > 5) return;
  if (row % 2) {
    int64_t percent;
    if (!leading_int(text, percent)) return;
    each_edited([&](SOLTON_REGION& r, bool) { r.filter_envelope[row - 1] = level_value(percent); });
  } else {
    double t;
    if (!leading_real(text, t)) return;
    each_edited([&](SOLTON_REGION& r, bool) { r.filter_envelope[row - 1] = time_value(t); });
  }
}

void SoltonStep2::SetEnvelopeType(char type) {
  each_edited([&](SOLTON_REGION& r, bool) { r.type = type; });
}

void SoltonStep2::SelectOnly(int i) {
  FCurrent = std::clamp(i, 0, REGIONS - 1);
  std::fill(std::begin(FSelected), std::end(FSelected), 0);
  FSelected[FCurrent] = 1;
}

}  // namespace vrlp::formats::snd
