#include "dialogs/quick_edit.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "model/loops.h"
#include "model/text_printf.h"

namespace vrlp::dialogs::qedit {

namespace {

bool layer_ok(const SF2& bank, int l) { return l >= 0 && uint32_t(l) < bank.layer_count && size_t(l) < bank.layers.size(); }
bool zone_ok(const SF2& bank, int z) { return z >= 0 && uint32_t(z) < bank.zone_count && size_t(z) < bank.zones.size(); }
bool sample_ok(const SF2& bank, uint32_t s) { return s < bank.sample_count && s < bank.samples.size(); }
bool preset_ok(const SF2& bank, int32_t p) {
  return p >= 1 && uint32_t(p) <= bank.preset_count && size_t(p) < bank.presets.size();
}

std::string trim_right(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

struct Range {
  int low = 0, high = 127;
};

// A layer's range: bytes of its 16-bit value.
Range layer_range(const LAYERDATA& l, int gen) {
  Range r;
  if (l.gen_set[gen]) {
    r.low = l.gens[gen] & 0x7F;
    r.high = (l.gens[gen] >> 8) & 0x7F;
  }
  return r;
}

Range zone_range(const ZONEDATA& z, int gen) {
  Range r;
  if (z.gen_set[gen]) {
    const int32_t v = SF2::round_int(z.gens[gen]);
    r.low = v & 0x7F;
    r.high = v / 256;
  }
  return r;
}

struct KeyItem {
  int32_t layer, zone;
  uint8_t vel_low, vel_high;
  bool operator==(const KeyItem&) const = default;
};

}  // namespace

// ---------------------------------------------------------------------------
// Regions

void build_regions(const SF2& bank, int32_t preset, Regions& regions) {
  for (REGION& r : regions) r = REGION{};
  if (!preset_ok(bank, preset)) return;
  std::vector<std::vector<KeyItem>> keys(129);
  for (int l : reflist::layers(bank.presets[size_t(preset)].layer_list)) {
    if (!layer_ok(bank, l)) continue;
    const LAYERDATA& layer = bank.layers[size_t(l)];
    const Range lk = layer_range(layer, GEN_KEY_RANGE), lv = layer_range(layer, GEN_VEL_RANGE);
    for (int z : reflist::zones(layer.zone_list)) {
      if (!zone_ok(bank, z)) continue;
      const ZONEDATA& zone = bank.zones[size_t(z)];
      Range k = zone_range(zone, GEN_KEY_RANGE), v = zone_range(zone, GEN_VEL_RANGE);
      k.low = std::max(k.low, lk.low), k.high = std::min(k.high, lk.high);
      v.low = std::max(v.low, lv.low), v.high = std::min(v.high, lv.high);
      if (k.low > k.high || v.low > v.high || zone.global || !sample_ok(bank, zone.sample)) continue;
      for (int key = k.low; key <= k.high; ++key)
        keys[size_t(key)].push_back({l, z, uint8_t(v.low), uint8_t(v.high)});
    }
  }
  int n = 0, start = -1;
  for (int key = 0; key <= 128; ++key) {
    if (key > 0 && keys[size_t(key)] == keys[size_t(key - 1)]) continue;
    if (start >= 0 && !keys[size_t(start)].empty() && n < kMaxRegions) {
      REGION& r = regions[size_t(n++)];
      r.used = 1;
      r.low_key = uint8_t(start);
      r.high_key = uint8_t(key - 1);
      // Ordered by velocity low, keeping layer and zone order among equals.
      std::vector<KeyItem> items = keys[size_t(start)];
      std::stable_sort(items.begin(), items.end(), [](const KeyItem& a, const KeyItem& b) { return a.vel_low < b.vel_low; });
      for (const KeyItem& it : items) r.zones.push_back({0, it.layer, it.zone, it.vel_low, it.vel_high});
    }
    start = key;
  }
}

int region_count(const Regions& regions) {
  int n = 0;
  while (n < kRegionSlots && regions[size_t(n)].used) ++n;
  return n;
}

std::string note_name(const char (*note_names)[10], int32_t middle_c, int key) {
  const int i = key + middle_c - 48;
  if (!note_names || i < 0 || i > 255) return std::string();
  return std::string(note_names[i], strnlen(note_names[i], 10));
}

std::string region_item(const Regions& regions, int n, const char (*note_names)[10], int32_t middle_c) {
  const REGION& r = regions[size_t(n)];
  return text_printf("%02i:  %s .. %s", n + 1, note_name(note_names, middle_c, r.low_key).c_str(),
                     note_name(note_names, middle_c, r.high_key).c_str());
}

std::vector<std::string> zone_items(const SF2& bank, const Regions& regions, int n) {
  std::vector<std::string> out;
  if (n < 0 || n >= kMaxRegions || !regions[size_t(n)].used) return out;
  for (const REGION_ZONE& e : regions[size_t(n)].zones) {
    std::string name = "---";
    if (zone_ok(bank, e.zone) && sample_ok(bank, bank.zones[size_t(e.zone)].sample))
      name = trim_right(get_text(bank.samples[bank.zones[size_t(e.zone)].sample].output_name));
    out.push_back(text_printf("%03i-%03i:  %s", e.vel_low, e.vel_high, name.c_str()));
  }
  return out;
}

bool selected_key_span(const Regions& regions, int& low, int& high) {
  low = 128, high = -1;
  for (const REGION& r : regions) {
    if (!r.used || !r.selected) continue;
    low = std::min<int>(low, r.low_key);
    high = std::max<int>(high, r.high_key);
  }
  return high >= 0;
}

void select_regions(Regions& regions, const std::vector<int>& selected_items) {
  for (REGION& r : regions) {
    r.selected = 0;
    for (REGION_ZONE& e : r.zones) e.selected = 0;
  }
  for (int i : selected_items) {
    if (i < 0 || i >= kRegionSlots) continue;
    REGION& r = regions[size_t(i)];
    r.selected = 1;
    for (REGION_ZONE& e : r.zones) e.selected = 1;
  }
}

void select_zone_items(Regions& regions, int current, const std::vector<int>& selected_items) {
  int selected_regions = 0;
  for (const REGION& r : regions) selected_regions += r.selected ? 1 : 0;
  int low = 1000, high = -1;
  const bool current_ok = current >= 0 && current < kRegionSlots;
  if (current_ok) {
    const REGION& cur = regions[size_t(current)];
    for (int i : selected_items) {
      if (i < 0 || i >= cur.zone_count()) continue;
      low = std::min<int>(low, cur.zones[size_t(i)].vel_low);
      high = std::max<int>(high, cur.zones[size_t(i)].vel_high);
    }
  }
  for (REGION& r : regions)
    for (REGION_ZONE& e : r.zones) e.selected = 0;

  if (selected_regions >= 2) {
    for (REGION& r : regions)
      for (int i : selected_items)
        if (i >= 0 && i < r.zone_count()) r.zones[size_t(i)].selected = 1;
  } else if (selected_items.size() == 1) {
    if (current_ok && selected_items[0] >= 0 && selected_items[0] < regions[size_t(current)].zone_count())
      regions[size_t(current)].zones[size_t(selected_items[0])].selected = 1;
  } else {
    for (REGION& r : regions) {
      if (!r.selected) continue;
      for (REGION_ZONE& e : r.zones)
        if (e.vel_low >= low && e.vel_high <= high) e.selected = 1;
    }
  }
}

// ---------------------------------------------------------------------------
// Parameters

const std::vector<Parameter>& parameters() {
  static const std::vector<Parameter> table = {
      {1, 0, "Coarse:", 51, " semitones", -200, 200, 0, Format::IntSigned},
      {1, 1, "Tune:", 52, " cents", -1200, 1200, 0, Format::IntSigned},
      {1, 2, "ScaleTune:", 56, " cents", 0, 1200, 100, Format::Int},
      {1, 3, "Pan:", 17, " %", -50, 50, 0, Format::TwoDecimalsSigned},
      {1, 4, "Volume:", 48, " dB", -96, 96, 0, Format::TwoDecimalsSigned},
      {1, 5, "Group:", 57, "gr.", 0, 127, 0, Format::Int},
      {2, 0, "Cutoff:", 8, " Hz", 20, 20000, 20000, Format::Cutoff},
      {2, 1, "Filter Q:", 9, " dB", -96, 96, 0, Format::TwoDecimalsSigned},
      {2, 2, "Reverb:", 16, " %", 0, 100, 0, Format::OneDecimal},
      {2, 3, "Chorus:", 15, " %", 0, 100, 0, Format::OneDecimal},
      {3, 0, "Attack:", 34, " sec.", 0, 200, 0, Format::Time},
      {3, 1, "Hold:", 35, " sec.", 0, 200, 0, Format::Time},
      {3, 2, "Decay:", 36, " sec.", 0, 200, 0, Format::Time},
      {3, 3, "Sustain:", 37, " %", 0, 100, 100, Format::LevelPercent},
      {3, 4, "Release:", 38, " sec.", 0, 200, 0, Format::Time},
      {4, 0, "Attack:", 26, " sec.", 0, 200, 0, Format::Time},
      {4, 1, "Hold:", 27, " sec.", 0, 200, 0, Format::Time},
      {4, 2, "Decay:", 28, " sec.", 0, 200, 0, Format::Time},
      {4, 3, "Sustain:", 29, " %", 0, 100, 100, Format::ThreeDecimals},
      {4, 4, "Release:", 30, " sec.", 0, 200, 0, Format::Time},
      {4, 5, "ToPitch:", 7, " cents", -12000, 12000, 0, Format::IntSigned},
      {4, 6, "ToFilter:", 11, " cents", -12000, 12000, 0, Format::IntSigned},
      {5, 0, "Delay:", 21, " sec.", 0, 200, 0, Format::Time},
      {5, 1, "Speed:", 22, " Hz", 0.001, 100, 8.176, Format::Frequency},
      {5, 2, "ToPitch:", 5, " cents", -12000, 12000, 0, Format::IntSigned},
      {5, 3, "ToFilter:", 10, " cents", -12000, 12000, 0, Format::IntSigned},
      {5, 4, "ToVolume:", 13, " dB", -96, 96, 0, Format::TwoDecimalsSigned},
      {6, 0, "Delay:", 23, " sec.", 0, 200, 0, Format::Time},
      {6, 1, "Speed:", 24, " Hz", 0.001, 100, 8.176, Format::Frequency},
      {6, 2, "ToPitch:", 6, " cents", -12000, 12000, 0, Format::IntSigned},
  };
  return table;
}

int parameter_at(int grid, int row) {
  for (const Parameter& p : parameters())
    if (p.grid == grid && p.row == row) return p.gen;
  return kNoParam;
}

const Parameter* parameter_of(int gen) {
  for (const Parameter& p : parameters())
    if (p.gen == gen) return &p;
  return nullptr;
}

int grid_rows(int grid) {
  int n = 0;
  for (const Parameter& p : parameters())
    if (p.grid == grid) ++n;
  return n;
}

const char* grid_caption(int grid) {
  static const char* const captions[] = {"General:", "Filter & Effects:", "VCA Envelope:",
                                         "VCF Envelope:", "Modulation LFO:", "Vibrato LFO:"};
  return grid >= 1 && grid <= 6 ? captions[grid - 1] : "";
}

double default_of(int gen) {
  const Parameter* p = parameter_of(gen);
  return p ? p->def : 0.0;
}

double clamp_parameter(int gen, double value) {
  const Parameter* p = parameter_of(gen);
  const double lo = p ? p->min : -9999.0, hi = p ? p->max : 9999.0;
  if (!(value >= lo)) return lo;
  return value > hi ? hi : value;
}

std::string trim_zeros(const std::string& text) {
  if (text.find('.') == std::string::npos) return text;
  std::string s = text;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

double level_to_percent(double level) { return 100.0 * std::pow(10.0, (level - 100.0) / 20.0); }

double percent_to_level(double percent) {
  const double level = percent > 0 ? 20.0 * std::log10(percent / 100.0) + 100.0 : 0.0;
  return std::clamp(level, 0.0, 100.0);
}

namespace {

std::string time_text(double v, int32_t count) {
  if (count == 0) return "0";
  if (v < 0.001) return trim_zeros(text_printf("%.5f", v));
  return text_printf("%.3f", v);
}

std::string frequency_text(double v) {
  const char* f = v < 1 ? "%.4f" : v < 100 ? "%.3f" : v < 1000 ? "%.2f" : v < 10000 ? "%.1f" : "%.0f";
  return trim_zeros(text_printf(f, v));
}

}  // namespace

std::string format_range(int gen, double min, double max) {
  const Parameter* p = parameter_of(gen);
  if (!p) return std::string();
  const auto r = [](double v, double scale) { return SF2::round_int(v * scale); };
  switch (p->format) {
    case Format::IntSigned:
    case Format::Int: {
      const int32_t a = r(min, 1), b = r(max, 1);
      const char* one = p->format == Format::Int ? "%i" : "%+i";
      const char* two = p->format == Format::Int ? "%i .. %i" : "%+i .. %+i";
      return a == b ? text_printf(one, a) : text_printf(two, a, b);
    }
    case Format::Cutoff:
      return r(min, 10) == r(max, 10) ? text_printf("%.1f", min) : text_printf("%.1f .. %.1f", min, max);
    case Format::OneDecimal: {
      const int32_t a = r(min, 10), b = r(max, 10);
      std::string s = text_printf("%.1f", a / 10.0);
      if (a != b) s += text_printf(" .. %.1f", b / 10.0);
      return s;
    }
    case Format::TwoDecimalsSigned: {
      const int32_t a = r(min, 100), b = r(max, 100);
      std::string s = text_printf("%+.2f", a / 100.0);
      if (a != b) s += text_printf(" .. %+.2f", b / 100.0);
      return s;
    }
    case Format::ThreeDecimals:
    case Format::LevelPercent: {
      if (p->format == Format::LevelPercent) min = level_to_percent(min), max = level_to_percent(max);
      const int32_t a = r(min, 1000), b = r(max, 1000);
      std::string s = trim_zeros(text_printf("%.3f", a / 1000.0));
      if (a != b) s += " .. " + trim_zeros(text_printf("%.3f", b / 1000.0));
      return s;
    }
    case Format::Time: {
      const int32_t a = r(min, 10000), b = r(max, 10000);
      std::string s = time_text(min, a);
      if (b != a) s += " .. " + time_text(max, b);
      return s;
    }
    case Format::Frequency: {
      std::string s = frequency_text(min);
      const std::string m = frequency_text(max);
      if (m != s) s += " .. " + m;
      return s;
    }
  }
  return std::string();
}

std::string cell_display(int gen, const std::string& text) {
  if (text.empty()) return "<--->";
  const Parameter* p = parameter_of(gen);
  if (!p) return text;
  if (p->gen == GEN_EXCLUSIVE_CLASS) return p->suffix + text;
  return text + p->suffix;
}

std::array<std::string, kSlots> parameter_texts(const SF2& bank, const Regions& regions, int& count) {
  double lo[kSlots], hi[kSlots];
  bool present[kSlots] = {};
  for (int j = 0; j < kSlots; ++j) lo[j] = 100000000.0, hi[j] = -100000000.0;
  count = 0;
  for (const REGION& r : regions) {
    if (!r.used || !r.selected) continue;
    for (const REGION_ZONE& e : r.zones) {
      if (!e.selected || !zone_ok(bank, e.zone)) continue;
      ++count;
      const ZONEDATA& z = bank.zones[size_t(e.zone)];
      for (int j = 0; j < kSlots; ++j) {
        const double v = z.edit_present[j] ? double(z.edit_values[j]) : default_of(j);
        if (z.edit_present[j]) present[j] = true;
        lo[j] = std::min(lo[j], v);
        hi[j] = std::max(hi[j], v);
      }
    }
  }
  std::array<std::string, kSlots> texts;
  for (const Parameter& p : parameters())
    if (present[p.gen]) texts[size_t(p.gen)] = format_range(p.gen, lo[p.gen], hi[p.gen]);
  return texts;
}

// ---------------------------------------------------------------------------
// Editing

namespace {

// A decimal number at the start of the text (blanks and a plus sign allowed
// before it); 0 when the text does not begin with one.
double read_number(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  if (i < s.size() && s[i] == '+') ++i;
  double v = 0;
  const auto res = std::from_chars(s.data() + i, s.data() + s.size(), v);
  return res.ec == std::errc() ? v : 0.0;
}

}  // namespace

Commit parse_commit(int gen, const std::string& typed) {
  std::string text = typed.substr(0, 10);
  std::replace(text.begin(), text.end(), ',', '.');
  Commit c;
  if (text.empty() || text == " ") {
    c.kind = Commit::Clear;
    return c;
  }
  const char first = text[0];
  if (first == '*' || first == 'x' || first == 'X') {
    double f = read_number(text.substr(1));
    if (!(f >= 0)) f = 0;
    if (f > 1000) f = 1000;
    c.kind = Commit::Factor;
    c.value = f;
    return c;
  }
  if (first == '/') {
    double d = read_number(text.substr(1));
    if (!(d >= 0.0001)) d = 0.0001;
    if (d > 1000) d = 1000;
    c.kind = Commit::Factor;
    c.value = 1.0 / d;
    return c;
  }
  c.value = clamp_parameter(gen, read_number(text));
  if (gen == GEN_VOL_ENV_SUSTAIN) c.value = percent_to_level(c.value);
  return c;
}

bool commit_edit(SF2& bank, const Regions& regions, int gen, const std::string& typed) {
  if (gen < 0 || gen >= kSlots) return false;
  const Commit c = parse_commit(gen, typed);
  bool changed = false;
  // A zone that spans several selected regions is listed in each of them;
  // it is changed once, or a factor would be applied once per region.
  std::vector<uint8_t> done(bank.zones.size(), 0);
  for (const REGION& r : regions) {
    if (!r.used || !r.selected) continue;
    for (const REGION_ZONE& e : r.zones) {
      if (!e.selected || !zone_ok(bank, e.zone) || done[size_t(e.zone)]) continue;
      done[size_t(e.zone)] = 1;
      ZONEDATA& z = bank.zones[size_t(e.zone)];
      changed = true;
      z.edit_changed[gen] = 1;
      switch (c.kind) {
        case Commit::Clear:
          z.edit_present[gen] = 0;
          break;
        case Commit::Factor: {
          const double base = z.edit_present[gen] ? double(z.edit_values[gen]) : default_of(gen);
          z.edit_values[gen] = float(clamp_parameter(gen, base * c.value));
          z.edit_present[gen] = 1;
          break;
        }
        case Commit::Value:
          z.edit_values[gen] = float(c.value);
          z.edit_present[gen] = 1;
          break;
      }
    }
  }
  return changed;
}

bool hold_from_loop_start(SF2& bank, const Regions& regions, const std::string& loop_edits) {
  bool changed = false;
  for (const REGION& r : regions) {
    if (!r.used || !r.selected) continue;
    for (const REGION_ZONE& e : r.zones) {
      if (!e.selected || !zone_ok(bank, e.zone)) continue;
      ZONEDATA& z = bank.zones[size_t(e.zone)];
      if (!sample_ok(bank, z.sample)) continue;
      const SAMPLEDATA& s = bank.samples[z.sample];
      double loop_start = s.loop_start;
      int32_t looping = s.loop_mode;
      if (z.gen_set[GEN_SAMPLE_MODES]) {
        loop_start = z.loop_start;
        looping = SF2::round_int(z.gens[GEN_SAMPLE_MODES]);
      }
      int32_t start, end, mode;
      if (!loop_edits.empty() && looprec::lookup(loop_edits, z.sample, start, end, mode)) {
        loop_start = start;
        looping = 1;
      }
      if (z.start_override_set) loop_start -= z.start_override;
      if (looping != 1) continue;
      const double seconds = loop_start / (s.rate > 10 ? double(s.rate) : 44100.0);
      const double vol_attack = z.edit_present[GEN_VOL_ENV_ATTACK] ? double(z.edit_values[GEN_VOL_ENV_ATTACK]) : 0.0;
      const double mod_attack = z.edit_present[GEN_MOD_ENV_ATTACK] ? double(z.edit_values[GEN_MOD_ENV_ATTACK]) : 0.0;
      for (auto [gen, attack] : {std::pair{int(GEN_VOL_ENV_HOLD), vol_attack}, std::pair{int(GEN_MOD_ENV_HOLD), mod_attack}}) {
        z.edit_values[gen] = float(clamp_parameter(gen, seconds - attack));
        z.edit_present[gen] = 1;
        z.edit_changed[gen] = 1;
      }
      changed = true;
    }
  }
  return changed;
}

double to_generator(int gen, double v, bool layer_set, double layer_value) {
  const double L = layer_set ? layer_value : 0.0;
  const double M = layer_set ? std::pow(2.0, layer_value / 1200.0) : 1.0;
  const Parameter* p = parameter_of(gen);
  switch (gen) {
    case 51: case 52: case 56: case 7: case 11: case 5: case 10: case 6:
      return v - L;
    case 57:
      return v;
    case 17: case 9: case 16: case 15: case 13:
      return 10.0 * v - L;
    case 48:
      return -v / 0.0385 - L;
    case 8:
      return 1200.0 * std::log2(std::max(v, p->min) / M) - 3638.0;
    case 37: case 29:
      return 1000.0 - 10.0 * v - L;
    case 22: case 24:
      return 1200.0 * std::log2(std::max(v, p->min) / 8.176 / M);
    default:
      break;
  }
  if (p && p->format == Format::Time) return 1200.0 * std::log2(std::max(v, 0.001) / M);
  return v;
}

void apply_edits(SF2& bank, int32_t preset, const Regions& regions) {
  if (!preset_ok(bank, preset)) return;
  std::vector<int> layers;
  for (int l : reflist::layers(bank.presets[size_t(preset)].layer_list))
    if (layer_ok(bank, l)) layers.push_back(l);
  auto zones_of = [&](int l) {
    std::vector<int> out;
    for (int z : reflist::zones(bank.layers[size_t(l)].zone_list))
      if (zone_ok(bank, z)) out.push_back(z);
    return out;
  };

  // 1 and 2: slots edited but held by no zone leave the layers (and the zones of a layer).
  bool preset_present[kSlots] = {}, preset_edited[kSlots] = {};
  for (int l : layers) {
    bool present[kSlots] = {}, edited[kSlots] = {};
    for (int z : zones_of(l)) {
      const ZONEDATA& zone = bank.zones[size_t(z)];
      if (zone.global) continue;
      for (int j = 0; j < kSlots; ++j) {
        present[j] = present[j] || zone.edit_present[j];
        edited[j] = edited[j] || zone.edit_changed[j];
      }
    }
    for (int j = 0; j < kSlots; ++j) {
      preset_present[j] = preset_present[j] || present[j];
      preset_edited[j] = preset_edited[j] || edited[j];
      if (!edited[j] || present[j]) continue;
      for (int z : zones_of(l)) bank.zones[size_t(z)].gen_set[j] = 0;
      bank.layers[size_t(l)].gen_set[j] = 0;
    }
  }
  for (int j = 0; j < kSlots; ++j)
    if (preset_edited[j] && !preset_present[j])
      for (int l : layers) bank.layers[size_t(l)].gen_set[j] = 0;

  // 3: each zone with an edit, relative to its layer terms.
  const std::vector<int>& all_layers = layers;
  for (const REGION& r : regions) {
    if (!r.used) continue;
    for (const REGION_ZONE& e : r.zones) {
      if (!zone_ok(bank, e.zone) || !layer_ok(bank, e.layer)) continue;
      ZONEDATA& z = bank.zones[size_t(e.zone)];
      if (std::none_of(z.edit_changed, z.edit_changed + kSlots, [](uint8_t c) { return c != 0; })) continue;
      bool term_set[kSlots] = {};
      double term[kSlots] = {};
      for (int l : all_layers) {
        const LAYERDATA& g = bank.layers[size_t(l)];
        if (!g.global) continue;
        for (int j = 0; j < kSlots; ++j) term_set[j] = g.gen_set[j] != 0, term[j] = g.gens[j];
      }
      const LAYERDATA& own = bank.layers[size_t(e.layer)];
      for (int j = 0; j < kSlots; ++j)
        if (own.gen_set[j]) term_set[j] = true, term[j] = own.gens[j];
      bool global_zone[kSlots] = {};
      for (int gz : zones_of(e.layer)) {
        const ZONEDATA& g = bank.zones[size_t(gz)];
        if (!g.global) continue;
        for (int j = 0; j < kSlots; ++j) global_zone[j] = global_zone[j] || g.gen_set[j];
      }
      for (int j = 0; j < kSlots; ++j) {
        if (!z.edit_changed[j]) continue;
        const double v = z.edit_present[j] ? double(z.edit_values[j]) : default_of(j);
        if (term_set[j] || global_zone[j] || z.edit_present[j]) {
          z.gens[j] = float(to_generator(j, v, term_set[j], term[j]));
          z.gen_set[j] = 1;
        } else {
          z.gen_set[j] = 0;
        }
      }
    }
  }

  // 4: slots edited in the shown zones but present in none leave the whole preset.
  bool present[kSlots] = {}, edited[kSlots] = {};
  for (const REGION& r : regions) {
    if (!r.used) continue;
    for (const REGION_ZONE& e : r.zones) {
      if (!zone_ok(bank, e.zone)) continue;
      const ZONEDATA& z = bank.zones[size_t(e.zone)];
      for (int j = 0; j < kSlots; ++j) {
        present[j] = present[j] || z.edit_present[j];
        edited[j] = edited[j] || z.edit_changed[j];
      }
    }
  }
  for (int j = 0; j < kSlots; ++j) {
    if (!edited[j] || present[j]) continue;
    for (int l : layers) {
      bank.layers[size_t(l)].gen_set[j] = 0;
      for (int z : zones_of(l)) bank.zones[size_t(z)].gen_set[j] = 0;
    }
  }
}

bool grid_move(int grid, int row, Arrow key, bool in_cell_edit, int& to_grid, int& to_row) {
  if (grid < 1 || grid > 6) return false;
  to_grid = 0;
  to_row = row;
  if (key == Arrow::Left || key == Arrow::Right) {
    if (in_cell_edit) return false;
    switch (grid) {
      case 1: to_grid = row >= 4 ? 0 : 2; break;
      case 2: to_grid = 1; break;
      case 3: to_grid = 4; break;
      case 4:
        if (row == 6) to_grid = 5, to_row = 0;
        else if (row != 5) to_grid = 3;
        break;
      case 5:
        if (row == 0) to_grid = 4, to_row = grid_rows(4) - 1;
        else if (row != 1) to_grid = 6, to_row = row - 2;
        break;
      case 6: to_grid = 5, to_row = row + 2; break;
    }
  } else if (key == Arrow::Up) {
    if (row != 0) return false;
    static const int up[] = {0, 6, 5, 1, 2, 3, 4};
    to_grid = up[grid];
    to_row = grid_rows(to_grid) - 1;
  } else {
    if (row != grid_rows(grid) - 1) return false;
    static const int down[] = {0, 3, 4, 5, 6, 2, 1};
    to_grid = down[grid];
    to_row = 0;
  }
  if (to_grid == 0) return false;
  to_row = std::clamp(to_row, 0, grid_rows(to_grid) - 1);
  return true;
}

// ---------------------------------------------------------------------------
// Program table

std::vector<PROGRAM_ENTRY> build_program_table(const SF2& bank, const std::vector<TreePreset>& nodes) {
  std::vector<PROGRAM_ENTRY> table;
  for (const TreePreset& n : nodes) {
    if (!preset_ok(bank, n.preset)) continue;
    const PRESETDATA& p = bank.presets[size_t(n.preset)];
    table.push_back({trim_right(get_text(p.name)), n.preset, p.program, p.bank, uint8_t(p.drum ? 1 : 0), n.node});
  }
  return table;
}

std::string program_item(const std::vector<PROGRAM_ENTRY>& table, int i) {
  return text_printf("%03i: %s", i + 1, table[size_t(i)].name.c_str());
}

int program_index(const std::vector<PROGRAM_ENTRY>& table, int32_t preset) {
  for (size_t i = 0; i < table.size(); ++i)
    if (table[i].preset == preset) return int(i);
  return 0;
}

void store_program_numbers(SF2& bank, const std::vector<PROGRAM_ENTRY>& table) {
  for (const PROGRAM_ENTRY& e : table) {
    if (!preset_ok(bank, e.preset)) continue;
    PRESETDATA& p = bank.presets[size_t(e.preset)];
    p.program = e.program;
    p.bank = e.bank;
    p.drum = e.drum;
  }
}

}  // namespace vrlp::dialogs::qedit
