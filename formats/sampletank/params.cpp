/*
 * Turns each key group of a write plan into one group record and one articulation record of a
 * SampleTank instrument. group_parameters reads the splits of a group's first key, gathers zone
 * and layer generators into values per element, then converts these into record words and
 * modulation entries. A group has one root, pan and filter, so values that disagree between splits
 * or elements lead to a flag and a status line. At the end merge_articulations drops repeated
 * records and renumbers the groups' references. element_number supplies the sample numbers, and
 * neighbour_zone finds the zone of a stereo partner.
 */
#include <algorithm>
#include <cmath>

#include "formats/sampletank/write_plan.h"
#include "model/stereo.h"
#include "model/text_printf.h"

namespace sampletank_writer {
namespace {

using Articulation = SAMPLETANK::Articulation;
using GroupRecord = SAMPLETANK::GroupRecord;

// The most modulation entries one record gets: six defaults and ten the
// parameters may add.
constexpr uint32_t MAX_ENTRIES = 16;

using vrlp::formats::UiText;
constexpr UiText ROOT_WARNING{0,
    "===> ST WARNING: Different root keys in velocity splits in region [%s - %s]. Some sounds will be incorrectly tunned.",
    "===> ST UWAGA: Różne ustawienia root key w przedziałach dynamiki w regionie [%s - %s]. Root Key zostanie wzięty z najwyższego przedziału dynamiki."};
constexpr UiText TUNE_WARNING{0,
    "===> ST WARNING: Different tunes in velocity splits in region [%s - %s]. Some sounds will be incorrectly tunned.",
    "===> ST UWAGA: Różne strojenia w przedziałach dynamiki w regionie [%s - %s]. Niektóre dźwięki w tym zakresie będą rozstrojone."};
constexpr UiText FILTER_WARNING{0,
    "===> ST WARNING: Different filter settings on layers in region [%s - %s]. Filter will be set to value from first layer.",
    "===> ST UWAGA: Różne ustawienia filtra w regionie [%s - %s]. Filter zostanie ustawiony wg. wartości w pierwszej warstwie."};
constexpr UiText PAN_WARNING{0,
    "===> ST WARNING: Different pans in velocity splits or layers in region [%s - %s]. The region will be centred.",
    "===> ST UWAGA: Różne ustawienia panoramy w przedziałach dynamiki lub warstwach w regionie [%s - %s]. Region zostanie wyśrodkowany."};
constexpr UiText CLOSING_WARNING{0, "===> ST WARNING: SampleTank doesn't support this !!!.",
    "===> ST UWAGA: SampleTank tego nie obsługuje !!!."};

std::string pick(const FormOptions& o, const UiText& t) { return vrlp::formats::ui_text(t, o.FLanguage, {}); }

// The warning shows at once; the program does not stop for it.
void warn(vrlp::Reporter& report, const std::string& line) {
  report.status(line);
  report.pump();
}

// Shifts the key by MiddleC - 48 before the lookup: with MiddleC at 48 key 60 reads entry 60, with
// 60 it reads entry 72. Outside 0 to 255 the name is empty, so a warning can still be printed.
std::string note_name(const FormOptions& o, int key) {
  const int i = key + o.settings.MiddleC - 48;
  return i >= 0 && i < 256 ? get_text(o.FNoteNames[i]) : std::string();
}

// A zone's value of generator n taken with the layer.
double with_layer(const ZONEDATA& z, const LAYERDATA& l, int n) {
  return (z.gen_set[n] ? double(z.gens[n]) : 0.0) + (l.gen_set[n] ? double(l.gens[n]) : 0.0);
}

// An edited value replaces both generators, and the layer is not applied to it. Otherwise the
// times are timecents, and layer and zone multiply: 1200 in the zone gives 2 s, and -1200 in the
// layer halves that to 1 s. If the zone sets nothing the time is 0, whatever the layer holds.
double zone_time_seconds(const LAYERDATA& l, const ZONEDATA& z, int n) {
  double t;
  if (n < 60 && z.edit_present[n]) {
    t = z.edit_values[n];
  } else {
    t = z.gen_set[n] ? std::exp2(double(z.gens[n]) / 1200.0) : 0.0;
    if (l.gen_set[n]) t *= std::exp2(double(l.gens[n]) / 1200.0);
  }
  return std::isfinite(t) ? std::clamp(t, 0.0, 100.0) : 0.0;
}

int root_of(const ZONEDATA& z) { return z.gen_set[GEN_ROOT_KEY] ? SF2::round_int(z.gens[GEN_ROOT_KEY]) : 60; }

// The values of one element (A or B) collected over the group's splits.
struct Element {
  bool occurred = false;
  int root = -1;
  // Low starts above high, so the two are equal only after a zone was seen and the tunes seen
  // agree.
  double tune_low = 20000, tune_high = -20000;
  double cutoff = 20000, scale = 100;
  double env_pitch = 0, lfo_pitch = 0;
};

// What only element A decides.
struct ElementA {
  double resonance = 0;
  double amp[4] = {}, filter[4] = {};  // attack, hold, decay, release (seconds)
  double amp_sustain = 0, filter_sustain = 0;
  double env_cutoff = 0;
  double lfo_delay = 0, lfo_rate = 8.176, lfo_cutoff = 0, lfo_volume = 0;
};

// The values a record starts from. Entries are appended as source, destination, amount.
// Destination 1 is the pitch of element B, so its entries are left out without a second element,
// which gives four entries instead of six.
Articulation defaults(bool two_elements) {
  Articulation a = Articulation::empty(MAX_ENTRIES);
  a.set_f(0, 1.0f / 6.0f);
  a.set_f(7, 60000.0f);
  a.set_i(11, 2);
  a.set_i(22, 3);
  a.set_f(23, 5.0f);
  a.set_i(26, 2);
  a.append(4, 3, 96.0f);
  a.append(1, 3, 80.0f, 12, 80.0f);
  a.append(6, 0, 1.0f / 6.0f);
  if (two_elements) a.append(6, 1, 1.0f / 6.0f);
  a.append(13, 0, 1.0f / 3.0f);
  if (two_elements) a.append(13, 1, 1.0f / 3.0f);
  return a;
}

struct Source {
  const ZONEDATA* zone = nullptr;
  const LAYERDATA* layer = nullptr;
  int32_t zone_index = -1, layer_index = -1;
  int32_t sample = -1;
};

}  // namespace

// Gives the number the group record stores for a sample: numbered zones count from 1, and 0 means
// no sample. An entry whose zone got no number also comes out as 0.
int32_t Plan::element_number(int key, size_t split, int element) const {
  const SAMPLETANK::KeyRecord& k = keys[size_t(key)];
  if (split >= k.splits.size()) return 0;
  const int e = element == 0 ? k.splits[split].a : k.splits[split].b;
  if (e >= 0) {
    const int32_t z = k.entries[size_t(e)].zone;
    return z >= 0 && size_t(z) < zone_number.size() && zone_number[size_t(z)] > 0 ? zone_number[size_t(z)] : 0;
  }
  // A split without A, or without B on a key where B plays, takes the silent sample.
  if (element == 0) return int32_t(silent_number());
  // One B anywhere on the key is enough. group_parameters looks at split 0 alone to decide on two
  // elements, so a B in a later split has to show there as the silent number.
  for (const SAMPLETANK::Split& s : k.splits)
    if (s.b >= 0) return int32_t(silent_number());
  return 0;
}

// Returns the entry that lies step places from the zone in the layer's list, so neighbours follow
// the list's order, not the zone numbers. A layer out of range or a zone not in the list gives -1.
int neighbour_zone(const SF2& bank, int layer, int zone, int step) {
  if (layer < 0 || uint32_t(layer) >= bank.layer_count || uint32_t(layer) >= bank.layers.size()) return -1;
  const std::string& list = bank.layers[size_t(layer)].zone_list;
  const int n = reflist::zone_count(list);
  for (int i = 0; i < n; ++i)
    if (reflist::zone_at(list, i) == zone) return reflist::zone_at(list, i + step);
  return -1;
}

Parameters group_parameters(const SF2& bank, const Plan& plan, const FormOptions& options, vrlp::Reporter& report) {
  Parameters out;
  const size_t G = plan.group_first_key.size();
  out.groups.resize(G);
  out.articulations.assign(G, defaults(plan.two_elements));

  auto source_of = [&](const SAMPLETANK::KeyEntry& e) {
    Source s;
    s.zone_index = e.zone;
    s.layer_index = e.layer;
    s.zone = plan.zones.find(e.zone);
    s.layer = &bank.layers[size_t(e.layer)];
    s.sample = e.sample;
    return s;
  };
  auto zone_pan = [&](int zone) {
    const ZONEDATA* z = plan.zones.find(zone);
    if (!z) return 0.0;
    return z->gen_set[GEN_PAN] ? double(z->gens[GEN_PAN]) : 0.0;
  };

  for (size_t g = 0; g < G; ++g) {
    GroupRecord& rec = out.groups[g];
    Articulation& art = out.articulations[g];
    // The first key stands for the whole group, so the plan must group only keys with the same
    // splits. The last key is used for its name alone.
    const int first_key = plan.group_first_key[g], last_key = plan.group_last_key[g];
    const SAMPLETANK::KeyRecord& key = plan.keys[size_t(first_key)];
    const std::string first_name = note_name(options, first_key);
    const std::string last_name = note_name(options, last_key);
    rec.articulation = int32_t(g);

    // Root keys that differ between the splits of one element.
    bool root_differs = false;
    for (int element = 0; element < 2; ++element) {
      auto entry_of = [&](const SAMPLETANK::Split& s) { return element == 0 ? s.a : s.b; };
      const int e0 = key.splits.empty() ? -1 : entry_of(key.splits[0]);
      // Split 0 sets the root the later splits are held against. If it lacks the element, 60 is
      // used, so a B that first appears in split 1 with root 62 counts as different.
      const int r = e0 >= 0 ? root_of(*plan.zones.find(key.entries[size_t(e0)].zone)) : 60;
      for (size_t j = 1; j < key.splits.size(); ++j) {
        const int e = entry_of(key.splits[j]);
        if (e >= 0 && root_of(*plan.zones.find(key.entries[size_t(e)].zone)) != r) root_differs = true;
      }
    }
    if (root_differs) {
      warn(report, vrlp::text_printf(pick(options, ROOT_WARNING).c_str(), first_name.c_str(), last_name.c_str()));
      out.root_warning = true;
    }

    Element el[2];
    ElementA a;
    double pan_low = 20000, pan_high = -20000;
    int32_t exclusive = -1;
    for (size_t j = 0; j < key.splits.size() && j < size_t(SAMPLETANK::SPLITS); ++j) {
      const SAMPLETANK::Split& split = key.splits[j];
      rec.top[j] = split.vel_high;
      rec.sample_a[j] = plan.element_number(first_key, j, 0);
      rec.sample_b[j] = plan.element_number(first_key, j, 1);
      for (int element = 0; element < 2; ++element) {
        const int e = element == 0 ? split.a : split.b;
        if (e < 0) continue;
        const Source src = source_of(key.entries[size_t(e)]);
        const ZONEDATA& z = *src.zone;
        const LAYERDATA& l = *src.layer;
        Element& x = el[element];
        x.occurred = true;
        // The class is stored one lower, with -1 for none: class 1 becomes 0, and class 0 becomes
        // -1, which leaves the record's field alone below. The last zone that sets a class wins,
        // whichever element it belongs to.
        if (z.gen_set[GEN_EXCLUSIVE_CLASS]) exclusive = std::max(-1, SF2::round_int(z.gens[GEN_EXCLUSIVE_CLASS]) - 1);
        x.root = root_of(z);
        double tune = 0;
        if (z.gen_set[GEN_COARSE_TUNE]) tune += 100.0 * z.gens[GEN_COARSE_TUNE];
        if (z.gen_set[GEN_FINE_TUNE]) tune += z.gens[GEN_FINE_TUNE];
        if (l.gen_set[GEN_COARSE_TUNE]) tune += 100.0 * l.gens[GEN_COARSE_TUNE];
        if (l.gen_set[GEN_FINE_TUNE]) tune += l.gens[GEN_FINE_TUNE];
        x.tune_low = std::min(x.tune_low, tune);
        x.tune_high = std::max(x.tune_high, tune);

        // A stereo sample is centred by the pans of its two zones.
        double pan = with_layer(z, l, GEN_PAN);
        const SAMPLEDATA& s = bank.samples[size_t(src.sample)];
        if (s.channels == 2 && (s.interleaved || mutual_stereo_pair(bank, uint32_t(src.sample)))) {
          const int partner = s.partner - 1;
          const int next = neighbour_zone(bank, src.layer_index, src.zone_index, 1);
          const int prev = neighbour_zone(bank, src.layer_index, src.zone_index, -1);
          auto uses_partner = [&](int zi) {
            const ZONEDATA* other = plan.zones.find(zi);
            return other && s.partner != 0 && other->sample == partner;
          };
          if (uses_partner(next)) pan = pan + zone_pan(next);
          else if (uses_partner(prev)) pan = (pan + zone_pan(prev)) * 0.5;
          else pan = 0;
        }
        pan_low = std::min(pan_low, pan);
        pan_high = std::max(pan_high, pan);

        const double attenuation = with_layer(z, l, GEN_ATTENUATION);
        // Volume is kept per split and element. An attenuation of 100 gives -3.85, which the
        // reader's factor of -25.974026 takes back to 100.
        if (attenuation != 0.0) (element == 0 ? rec.volume_a : rec.volume_b)[j] = float(-0.0385 * attenuation);
        x.env_pitch = with_layer(z, l, GEN_MOD_ENV_TO_PITCH);
        x.lfo_pitch = with_layer(z, l, GEN_MOD_LFO_TO_PITCH);
        if (z.gen_set[GEN_SCALE_TUNING]) x.scale = SF2::round_int(z.gens[GEN_SCALE_TUNING]);
        // Cents to hertz: 8362 gives 2 to the power of 10, or 1024 Hz, and a layer's -1200 halves
        // that to 512. An unset zone counts as 20000 Hz, which the layer still scales.
        double cutoff = z.gen_set[GEN_FILTER_CUTOFF] ? std::exp2((double(z.gens[GEN_FILTER_CUTOFF]) + 3638.0) / 1200.0)
                                                     : 20000.0;
        if (l.gen_set[GEN_FILTER_CUTOFF]) cutoff *= std::exp2(double(l.gens[GEN_FILTER_CUTOFF]) / 1200.0);
        x.cutoff = std::isfinite(cutoff) ? std::clamp(cutoff, 0.001, 100000.0) : 20000.0;

        // The values below belong to the group, not to a split. Each split with an element A
        // overwrites them, so the last such split decides.
        if (element != 0) continue;
        a.resonance = with_layer(z, l, GEN_FILTER_Q);
        const int amp_slots[4] = {GEN_VOL_ENV_ATTACK, GEN_VOL_ENV_HOLD, GEN_VOL_ENV_DECAY, GEN_VOL_ENV_RELEASE};
        const int filter_slots[4] = {GEN_MOD_ENV_ATTACK, GEN_MOD_ENV_HOLD, GEN_MOD_ENV_DECAY, GEN_MOD_ENV_RELEASE};
        for (int t = 0; t < 4; ++t) {
          a.amp[t] = zone_time_seconds(l, z, amp_slots[t]);
          a.filter[t] = zone_time_seconds(l, z, filter_slots[t]);
        }
        a.amp_sustain = with_layer(z, l, GEN_VOL_ENV_SUSTAIN);
        a.filter_sustain = with_layer(z, l, GEN_MOD_ENV_SUSTAIN);
        a.env_cutoff = with_layer(z, l, GEN_MOD_ENV_TO_FILTER);
        a.lfo_delay = z.gen_set[GEN_MOD_LFO_DELAY] ? zone_time_seconds(l, z, GEN_MOD_LFO_DELAY) : 0.0;
        if (z.edit_present[GEN_MOD_LFO_FREQ]) {
          a.lfo_rate = z.edit_values[GEN_MOD_LFO_FREQ];
        } else {
          a.lfo_rate = z.gen_set[GEN_MOD_LFO_FREQ] ? 8.176 * std::exp2(double(z.gens[GEN_MOD_LFO_FREQ]) / 1200.0) : 8.176;
          if (l.gen_set[GEN_MOD_LFO_FREQ]) a.lfo_rate *= std::exp2(double(l.gens[GEN_MOD_LFO_FREQ]) / 1200.0);
        }
        a.lfo_cutoff = with_layer(z, l, GEN_MOD_LFO_TO_FILTER);
        a.lfo_volume = with_layer(z, l, GEN_MOD_LFO_TO_VOLUME);
      }
    }

    // B plays when split 0 has an element B, the silent one included.
    rec.elements = rec.sample_b[0] != 0 ? 2 : 1;
    // The record holds one root, that of A, so B's difference goes into word 1 in octaves: A at 60
    // and B at 48 give 1.0. This set_f replaces the word, so it has to come before the tunes are
    // added to it.
    const int root_a = el[0].root >= 0 ? el[0].root : 60;
    rec.root = root_a;
    if (el[1].root >= 0 && el[1].root != root_a) art.set_f(1, float((root_a - el[1].root) / 12.0));

    bool tunes_differ = false;
    // Word 1 is relative to word 0, hence A's tune is taken off again for B. With A at 100 cents
    // and B at 50, word 0 gains 0.0833 and word 1 changes by -0.0833 + 0.0417, so their sum rises
    // by 0.0417, which is B's 50 cents. An element whose splits differ has its tune left out.
    if (el[0].tune_low == el[0].tune_high) {
      art.set_f(0, float(art.f(0) + el[0].tune_low / 1200.0));
      art.set_f(1, float(art.f(1) - el[0].tune_low / 1200.0));
    } else if (el[0].occurred) {
      tunes_differ = true;
    }
    if (el[1].tune_low == el[1].tune_high) art.set_f(1, float(art.f(1) + el[1].tune_low / 1200.0));
    else if (el[1].occurred) tunes_differ = true;
    if (tunes_differ) {
      warn(report, vrlp::text_printf(pick(options, TUNE_WARNING).c_str(), first_name.c_str(), last_name.c_str()));
      out.tune_warning = true;
    }

    // A group holds one pan: splits and layers that pan apart play centred.
    if (pan_low == pan_high) {
      rec.pan = float(std::clamp((pan_low + 500.0) * 0.001, 0.0, 1.0));
    } else if (pan_low < pan_high) {
      warn(report, vrlp::text_printf(pick(options, PAN_WARNING).c_str(), first_name.c_str(), last_name.c_str()));
      out.pan_warning = true;
    }
    if (exclusive != -1) rec.exclusive = exclusive;

    const double f = el[0].cutoff;
    if (rec.elements == 2 && el[1].cutoff != f) {
      warn(report, vrlp::text_printf(pick(options, FILTER_WARNING).c_str(), first_name.c_str(), last_name.c_str()));
      out.filter_warning = true;
    }
    art.append(1, 4, 0.0f, 11, -10.0f);
    art.set_f(7, float(SAMPLETANK::hz_to_cutoff(f)));
    art.set_f(8, float(0.1 * std::clamp(a.resonance, 0.0, 960.0)));
    // Word 7 takes the cutoff at the full envelope amount, and the entry holds the octaves between
    // it and the plain cutoff. With 500 Hz and 2400 cents, high is converted from 2000 Hz. The
    // ratio is taken after hz_to_cutoff, because the reader applies it to the word before
    // converting back.
    if (a.env_cutoff != 0.0) {
      const double low = SAMPLETANK::hz_to_cutoff(f);
      const double high = SAMPLETANK::hz_to_cutoff(f * std::exp2(a.env_cutoff / 1200.0));
      art.set_f(7, float(high));
      art.append(5, 4, float(std::log2(high / low)));
    }
    const double amp_sustain = std::clamp(a.amp_sustain, 0.0, 1000.0);
    const double filter_sustain = std::clamp(a.filter_sustain, 0.0, 1000.0);
    // The record's order is attack, hold, decay, sustain, release, so release moves to index 4.
    // Sustain is a negative fraction: an attenuation of 200 becomes -0.2, and full level is 0.
    const double amp[5] = {a.amp[0], a.amp[1], a.amp[2], -0.001 * amp_sustain, a.amp[3]};
    const double filter[5] = {a.filter[0], a.filter[1], a.filter[2], -0.001 * filter_sustain, a.filter[3]};
    for (uint32_t w = 0; w < 5; ++w) {
      art.set_f(12 + w, float(amp[w]));
      art.set_f(17 + w, float(filter[w]));
    }
    if (el[0].env_pitch != 0.0) art.append(5, 0, float(-el[0].env_pitch / 1200.0));
    if (el[1].env_pitch != 0.0) art.append(5, 1, float(-el[1].env_pitch / 1200.0));
    art.set_f(24, float(a.lfo_delay));
    art.set_f(23, float(a.lfo_rate));
    // Word 25 is the depth the reader multiplies the LFO by, and at 0 it skips the LFO, so each
    // LFO entry also sets it to 1. The sign is turned: 600 cents become -0.5.
    if (el[0].lfo_pitch != 0.0) {
      art.set_f(25, 1.0f);
      art.append(2, 0, float(-el[0].lfo_pitch / 1200.0));
    }
    if (el[1].lfo_pitch != 0.0) {
      art.set_f(25, 1.0f);
      art.append(2, 1, float(-el[1].lfo_pitch / 1200.0));
    }
    if (a.lfo_volume != 0.0) {
      art.set_f(25, 1.0f);
      art.append(2, 3, float(0.1 * a.lfo_volume));
    }
    if (a.lfo_cutoff != 0.0) {
      art.set_f(25, 1.0f);
      art.append(2, 4, float(-a.lfo_cutoff / 1200.0));
    }
    // One rule for both elements: a scale tuning below 0 is none (0 cents a
    // key), as players clamp it.
    const double scale_a = std::clamp(el[0].scale, 0.0, 200.0);
    if (scale_a != 100.0) art.append(0, 0, float((scale_a - 100.0) * 0.01));
    if (rec.elements == 2) {
      const double scale_b = std::clamp(el[1].scale, 0.0, 200.0);
      if (scale_b != 100.0) art.append(0, 1, float((scale_b - 100.0) * 0.01));
    }
  }

  if (out.root_warning || out.tune_warning || out.filter_warning || out.pan_warning)
    warn(report, pick(options, CLOSING_WARNING));
  if (G > 1) merge_articulations(out.articulations, out.groups);
  return out;
}

// Keeps the first of each set of identical records, in the old order, and points the groups at the
// kept ones. For records X, Y, X copy_of becomes 0, 1, 0, and a group on the third record moves to
// record 0.
void merge_articulations(std::vector<Articulation>& records, std::vector<GroupRecord>& groups) {
  const size_t G = records.size();
  if (G <= 1) return;
  // copy_of[a]: the earlier record a repeats, or a itself.
  std::vector<size_t> copy_of(G);
  std::vector<bool> marked(G, false);
  for (size_t a = 0; a < G; ++a) copy_of[a] = a;
  for (size_t a = 0; a < G; ++a) {
    if (marked[a]) continue;
    for (size_t b = a + 1; b < G; ++b)
      if (!marked[b] && records[b].words == records[a].words) {
        marked[b] = true;
        copy_of[b] = a;
      }
  }
  std::vector<size_t> kept{0};
  for (size_t a = 1; a < G; ++a)
    if (!marked[a]) kept.push_back(a);
  if (kept.size() == G) return;
  for (GroupRecord& g : groups) {
    // A reference outside the records falls back to record 0, which is always kept because b
    // starts after a.
    const size_t own = g.articulation >= 0 && size_t(g.articulation) < G ? copy_of[size_t(g.articulation)] : 0;
    const auto it = std::find(kept.begin(), kept.end(), own);
    g.articulation = it == kept.end() ? 0 : int32_t(it - kept.begin());
  }
  std::vector<Articulation> moved;
  for (size_t k : kept) moved.push_back(std::move(records[k]));
  records = std::move(moved);
}

}  // namespace sampletank_writer
