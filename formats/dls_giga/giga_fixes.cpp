// What the GigaStudio writer does to its copy of the bank before it builds
// regions: round-robin splits renumbered per group of equal zones, key
// crossfades turned into hard splits, attenuation shifted so that nothing is
// louder than 0 dB, and stereo halves paired into two-channel waves unless
// mono and stereo zones meet on a key.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "formats/dls_giga/giga.h"
#include "formats/dls_giga/giga_writer.h"
#include "model/bank_model.h"
#include "model/text_printf.h"

namespace {

// Language 1 alone picks the Polish text; other values give English.
std::string lang(const FormOptions& o, const char* en, const char* pl) { return o.FLanguage == 1 ? pl : en; }

// A zone's key range: rounded, low in the low byte (0..127 when unset).
void key_range(const ZONEDATA& z, int& low, int& high) {
  if (!z.gen_set[GEN_KEY_RANGE]) {
    low = 0;
    high = 127;
    return;
  }
  // Undoes the packing low + 256 * high that remove_key_crossfade writes: 18492 comes apart as low
  // 60 and high 72.
  const int32_t v = SF2::round_int(z.gens[GEN_KEY_RANGE]);
  low = v & 0xFF;
  high = v / 256;
}


// The zones a preset's layers list, each once, in index order.
std::vector<uint32_t> preset_zones(const SF2& b, uint32_t preset) {
  std::vector<uint32_t> out;
  // Preset 0 yields an empty list, just as an index past the end does, so callers simply find
  // nothing to change.
  if (preset == 0 || preset >= b.presets.size()) return out;
  for (int l : reflist::layers_in(b.presets[preset].layer_list)) {
    if (!layer_ok(b, l)) continue;
    for (int z : reflist::zones_in(b.layers[size_t(l)].zone_list))
      if (zone_ok(b, z)) out.push_back(uint32_t(z));
  }
  // Two layers may list the same zone. Sorting puts its copies side by side, which std::unique
  // needs; with a copy left in, optimize_volume would shift that zone twice.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// The split index of a zone's last round-robin entry, -1 when it has none.
int last_round_robin(const ZONEDATA& z) {
  int index = -1;
  for (int e = 0; e < 20; ++e)
    if (z.dims[e][0] == DIM_ROUND_ROBIN) index = z.dims[e][3];
  return index;
}

}  // namespace

// Zones with a round-robin entry are grouped by equal key and velocity ranges, and the smallest
// split index of a group becomes 0. Each zone then gets its share of the values 0..127 by its
// index. A group whose zones all hold the same index, a lone zone included, keeps its dimension
// entries as they are.
void GIGA::normalize_round_robin(SF2& b, uint32_t preset) {
  std::vector<uint32_t> marked;
  for (uint32_t z : preset_zones(b, preset))
    if (b.zones[z].dim_count > 0 && last_round_robin(b.zones[z]) >= 0) marked.push_back(z);
  std::vector<uint8_t> open(marked.size(), 1);
  constexpr size_t kGroupLimit = 512;
  for (size_t i = 0; i < marked.size(); ++i) {
    if (!open[i]) continue;
    open[i] = 0;
    ZONEDATA& first = b.zones[marked[i]];
    first.round_robin_index = int16_t(last_round_robin(first));
    int low = first.round_robin_index, high = first.round_robin_index;
    std::vector<uint32_t> group{marked[i]};
    for (size_t j = i + 1; j < marked.size(); ++j) {
      ZONEDATA& z = b.zones[marked[j]];
      // The set flags are compared beside the values: an unset range does not match one that was
      // set to the same number.
      if (!open[j] || z.gens[GEN_KEY_RANGE] != first.gens[GEN_KEY_RANGE] ||
          z.gens[GEN_VEL_RANGE] != first.gens[GEN_VEL_RANGE] || z.gen_set[GEN_KEY_RANGE] != first.gen_set[GEN_KEY_RANGE] ||
          z.gen_set[GEN_VEL_RANGE] != first.gen_set[GEN_VEL_RANGE])
        continue;
      open[j] = 0;
      z.round_robin_index = int16_t(last_round_robin(z));
      low = std::min<int>(low, z.round_robin_index);
      high = std::max<int>(high, z.round_robin_index);
      if (group.size() < kGroupLimit) group.push_back(marked[j]);
    }
    if (low >= high) continue;
    const int m = int(group.size());
    for (uint32_t zi : group) {
      ZONEDATA& z = b.zones[zi];
      const int index = z.round_robin_index - low;
      z.round_robin_index = int16_t(index);
      for (int e = 0; e < 20; ++e) {
        if (z.dims[e][0] != DIM_ROUND_ROBIN) continue;
        // With m = 3, index 0 covers 0..41, index 1 covers 42..84 and index 2 covers 85..127: an
        // upper bound is one below the next lower bound, so the rounding leaves no gap. Where the
        // indexes skip numbers they can reach m or more, and the clamp then holds the bounds to a
        // byte.
        z.dims[e][1] = uint8_t(std::clamp(index * 128 / m, 0, 255));
        z.dims[e][2] = uint8_t(std::clamp((index * 128 + 128) / m - 1, 0, 255));
        z.dims[e][3] = uint8_t(index);
      }
    }
  }
}

// Works on copies of the zones' ranges and fades, so a split made for one fade-out is seen by
// those after it, and writes to the bank at the end. Returns true when a zone was changed.
bool GIGA::remove_key_crossfade(SF2& b, const FormOptions& options, vrlp::Reporter& report) {
  struct Item {
    uint32_t zone;
    int low, high;
    uint8_t fades[4];
    // A fade with equal ends counts as none, so setting both ends to 0 is how the split below
    // retires a fade.
    bool fade_in() const { return fades[0] < fades[1]; }
    bool fade_out() const { return fades[2] < fades[3]; }
  };
  std::vector<Item> items;
  for (uint32_t zi = 0; zi < b.zone_count && zi < b.zones.size(); ++zi) {
    const ZONEDATA& z = b.zones[zi];
    if (!z.written) continue;
    Item it{zi, 0, 0, {z.fades[0], z.fades[1], z.fades[2], z.fades[3]}};
    key_range(z, it.low, it.high);
    // A fade makes its zone a candidate when it reaches the edge of the range: a fade-in from key
    // 50 counts if the zone starts at 50.
    if ((it.fade_in() && it.fades[0] == it.low) || (it.fade_out() && it.fades[3] == it.high)) items.push_back(it);
  }
  for (Item& d : items) {
    if (!d.fade_out()) continue;
    // Both start outside the keys, so the first overlap sets them, and a span_high still negative
    // means that no fade-in met this fade-out.
    int span_low = 1 << 30, span_high = -1;
    for (const Item& e : items) {
      if (&e == &d || !e.fade_in()) continue;
      const int lo = std::max(d.fades[2], e.fades[0]), hi = std::min(d.fades[3], e.fades[1]);
      if (lo > hi) continue;
      span_low = std::min(span_low, lo);
      span_high = std::max(span_high, hi);
    }
    if (span_high < 0) continue;
    // A fade-out over 50..60 that meets a fade-in over the same keys gives 55: the lower zone ends
    // at 55 and the upper starts at 56, with no key lost or doubled.
    const int mid = (span_low + span_high) / 2;
    // The split goes to each candidate whose fade covers the whole span, d included, so layered
    // zones that share a crossfade are cut at the same key.
    for (Item& e : items) {
      if (e.fade_out() && e.fades[2] <= span_low && e.fades[3] >= span_high) {
        e.high = mid;
        e.fades[2] = e.fades[3] = 0;
      }
      if (e.fade_in() && e.fades[0] <= span_low && e.fades[1] >= span_high) {
        e.low = mid + 1;
        e.fades[0] = e.fades[1] = 0;
      }
    }
  }
  bool changed = false;
  for (const Item& it : items) {
    ZONEDATA& z = b.zones[it.zone];
    int low, high;
    key_range(z, low, high);
    // Zones that did not change are skipped, which also keeps an unset range unset instead of
    // writing it out as 0..127.
    if (low == it.low && high == it.high && std::memcmp(z.fades, it.fades, 4) == 0) continue;
    z.gens[GEN_KEY_RANGE] = float(it.low + 256 * it.high);
    z.gen_set[GEN_KEY_RANGE] = 1;
    std::memcpy(z.fades, it.fades, 4);
    changed = true;
  }
  if (changed)
    report.status(lang(options, "Key crossfade has been removed - Giga does not support this",
                       "Przenikanie stref usunięto - format Giga nie posiada opcji przenikania stref"));
  return changed;
}

void GIGA::optimize_volume(SF2& b, const FormOptions& options, vrlp::Reporter& report) {
  bool shifted = false;
  for (uint32_t p = 1; p <= b.preset_count && p < b.presets.size(); ++p) {
    if (!b.presets[p].export_mark) continue;
    const std::vector<uint32_t> zones = preset_zones(b, p);
    float v = 0;
    for (uint32_t z : zones)
      if (b.zones[z].gen_set[GEN_ATTENUATION]) v = std::min(v, b.zones[z].gens[GEN_ATTENUATION]);
    // v starts at 0, so a preset with no negative attenuation, that is no boost, ends here. A NaN
    // does not replace v, as comparing with it is false.
    if (!(v < 0)) continue;
    for (uint32_t zi : zones) {
      ZONEDATA& z = b.zones[zi];
      const double a = z.gen_set[GEN_ATTENUATION] ? z.gens[GEN_ATTENUATION] : 0.0;
      // The two factors are near reciprocals, so this comes to a - v. With v = -60, a zone at -60
      // goes to 0 and an unset one, taken as 0, goes to 60: the differences between zones stay,
      // and each zone needs its set flag.
      z.gens[GEN_ATTENUATION] = float(((a * -0.0385) - (double(v) * -0.0385)) * -25.974026);
      z.gen_set[GEN_ATTENUATION] = 1;
    }
    shifted = true;
  }
  if (shifted)
    report.status(lang(options,
                       "VOLUME OPTIMIZATION: In Giga maximum attentuation is +0dB (this range of parameter will be shifted)",
                       "OPTYMALIZACJA VOLUME: W formacie Giga maksymalne wzmocnienie to +0dB (zakres parameteru zostanie "
                       "przesunięty"));
}

// Has to run before fix_mixed_channel_keys, which compares the giga_channel and stereo_wave values
// left here: 1 for left, 2 for right, 0 for mono. Interleaved samples get theirs by role, then
// zones of partner samples are paired, and last a zone without a channel turns its sample back to
// mono.
void GIGA::check_mono_stereo(SF2& b, const FormOptions& options, vrlp::Reporter& report) {
  report.status(lang(options, "Checking Mono/Stereo consistency...", "Sprawdzanie Mono/Stereo..."));
  const uint32_t S = std::min<uint32_t>(b.sample_count, uint32_t(b.samples.size()));
  const uint32_t Z = std::min<uint32_t>(b.zone_count, uint32_t(b.zones.size()));
  for (uint32_t s = 0; s < S; ++s) b.samples[s].zone_used = 0;
  for (uint32_t zi = 0; zi < Z; ++zi) {
    ZONEDATA& z = b.zones[zi];
    z.paired = 0;
    if (!z.written || z.sample >= S) continue;
    SAMPLEDATA& s = b.samples[z.sample];
    s.zone_used = 1;
    if (s.interleaved) z.giga_channel = s.stereo_wave = s.stereo_role == SAMPLE_LEFT ? 1 : 2;
  }
  for (uint32_t si = 0; si < S; ++si) {
    SAMPLEDATA& s = b.samples[si];
    if (!s.zone_used && s.interleaved) s.stereo_wave = s.stereo_role == SAMPLE_LEFT ? 1 : s.stereo_role == SAMPLE_RIGHT ? 2 : s.stereo_wave;
  }

  // The zones playing each sample, so that pairing is not a scan of every zone per sample.
  std::vector<std::vector<uint32_t>> users(S);
  for (uint32_t zi = 0; zi < Z; ++zi)
    if (b.zones[zi].written && b.zones[zi].sample < S) users[b.zones[zi].sample].push_back(zi);
  // A hostile file can hold any float here; only a hard left or right counts.
  auto pan = [](const ZONEDATA& z) {
    // The clamp comes before the cast because converting a value outside the range of int is
    // undefined; NaN passes through a clamp, so it is tested separately.
    const double v = z.gen_set[GEN_PAN] ? double(z.gens[GEN_PAN]) : 0.0;
    return std::isnan(v) ? 0 : int(std::clamp(v, -1e6, 1e6));
  };
  auto same_ranges = [](const ZONEDATA& a, const ZONEDATA& c) {
    return a.gens[GEN_KEY_RANGE] == c.gens[GEN_KEY_RANGE] && a.gen_set[GEN_KEY_RANGE] == c.gen_set[GEN_KEY_RANGE] &&
           a.gens[GEN_VEL_RANGE] == c.gens[GEN_VEL_RANGE] && a.gen_set[GEN_VEL_RANGE] == c.gen_set[GEN_VEL_RANGE];
  };
  for (uint32_t si = 0; si < S; ++si) {
    SAMPLEDATA& s = b.samples[si];
    if (!s.has_partner(S)) continue;
    const uint32_t pi = uint32_t(s.partner_index());
    SAMPLEDATA& p = b.samples[pi];
    for (uint32_t j : users[si]) {
      for (uint32_t k : users[pi]) {
        ZONEDATA& zj = b.zones[j];
        ZONEDATA& zk = b.zones[k];
        // Where two samples name each other, both get a turn as s; asking for k above j takes up a
        // pair of zones once, lower index first.
        if (k <= j || zj.paired || zk.paired) continue;
        const int pj = pan(zj), pk = pan(zk);
        // Opposite sides are needed: -500 and 500 pass, -400 and 500 do not.
        const bool hard = (pj < -490 && pk > 490) || (pk < -490 && pj > 490);
        auto link = [&](uint8_t cj, uint8_t ck) {
          zj.giga_channel = cj;
          zk.giga_channel = ck;
          // Partners are numbered from 1: zones 4 and 7 store 8 and 5.
          zj.channel_partner = int32_t(k + 1);
          zk.channel_partner = int32_t(j + 1);
        };
        const bool both_roles = zj.giga_channel && zk.giga_channel;
        if (both_roles) {
          // The sum drops the opposite parts and keeps a common offset: -500 and 500 give 0, -400
          // and 500 give 100. Both pans were read before this overwrites them.
          zj.gens[GEN_PAN] = zk.gens[GEN_PAN] = float(pj + pk);
          zj.gen_set[GEN_PAN] = zk.gen_set[GEN_PAN] = 1;
          // Each zone keeps the channel of its sample's half: the right
          // half's zone may come first.
          if (zj.giga_channel == 2 && zk.giga_channel == 1) link(2, 1);
          else link(1, 2);
        }
        // Set even when no link follows, so a zone is matched once at most, whether or not the
        // pair becomes stereo.
        zj.paired = zk.paired = 1;
        if (hard && !both_roles && !zj.giga_channel && !zk.giga_channel && same_ranges(zj, zk)) {
          if (p.stereo_role == SAMPLE_RIGHT) {
            link(1, 2);
            s.stereo_wave = 1;
            p.stereo_wave = 2;
          } else if (s.stereo_role == SAMPLE_RIGHT) {
            link(2, 1);
            s.stereo_wave = 2;
            p.stereo_wave = 1;
          }
        }
        break;
      }
    }
  }
  for (uint32_t zi = 0; zi < Z; ++zi) {
    const ZONEDATA& z = b.zones[zi];
    if (!z.written || z.giga_channel || z.sample >= S) continue;
    SAMPLEDATA& s = b.samples[z.sample];
    // One zone without a channel is enough to make both halves mono. Other zones of the sample may
    // still hold a channel; fix_mixed_channel_keys settles that.
    s.stereo_wave = 0;
    if (s.has_partner(S)) b.samples[size_t(s.partner_index())].stereo_wave = 0;
  }
}

void GIGA::fix_mixed_channel_keys(SF2& b, uint32_t preset, const FormOptions& options, vrlp::Reporter& report,
                                  bool* settled) {
  if (preset == 0 || preset >= b.presets.size()) return;
  const uint32_t S = std::min<uint32_t>(b.sample_count, uint32_t(b.samples.size()));
  uint8_t mask[128] = {};
  for_each_sounding_zone(b, preset, [&](int, int zi, int k0, int k1, int, int) {
    // 1 stands for a zone without a channel and 2 for one with, so 3 marks a key that has both.
    // The keys are held to the 128 entries of mask.
    for (int k = std::max(k0, 0); k <= std::min(k1, 127); ++k) mask[k] |= b.zones[size_t(zi)].giga_channel ? 2 : 1;
  });
  // The samples of every zone on a key that has both make mono waves. The
  // zones are found again rather than listed per key: a zone over every key
  // would be listed 128 times.
  bool mixed = false;
  for (int k = 0; k < 128; ++k) mixed |= mask[k] == 3;
  if (mixed)
    for_each_sounding_zone(b, preset, [&](int, int zi, int k0, int k1, int, int) {
      bool on_mixed = false;
      for (int k = std::max(k0, 0); k <= std::min(k1, 127) && !on_mixed; ++k) on_mixed = mask[k] == 3;
      const uint16_t si = b.zones[size_t(zi)].sample;
      if (!on_mixed || si >= S) return;
      b.samples[si].stereo_wave = 0;
      if (b.samples[si].has_partner(S)) b.samples[size_t(b.samples[si].partner_index())].stereo_wave = 0;
    });
  // A pass that changed nothing left every zone agreeing with its sample (and
  // every two-channel zone of a mono sample centred): with no sample changed
  // since, another pass would change nothing either.
  if (settled && *settled && !mixed) return;
  bool changed = false;
  for (uint32_t zi = 0; zi < b.zone_count && zi < b.zones.size(); ++zi) {
    ZONEDATA& z = b.zones[zi];
    if (!z.written || z.sample >= S) continue;
    SAMPLEDATA& s = b.samples[z.sample];
    // This sweep covers the written zones of the whole bank, since a sample cleared for this
    // preset may be played by zones of others.
    if (z.giga_channel != s.stereo_wave) {
      z.giga_channel = s.stereo_wave = 0;
      changed = true;
    }
    if (z.giga_channel && !s.interleaved) {
      z.gens[GEN_PAN] = 0;
      z.gen_set[GEN_PAN] = 1;
    }
  }
  // A sample cleared late in the sweep can leave an earlier zone of it disagreeing, so one
  // correction is enough to ask for another sweep on the next call.
  if (settled) *settled = !changed;
  if (mixed)
    report.status(vrlp::text_printf(
        lang(options,
             "Mono/Stereo consistency problem in [%s] fixed. MONO & STEREO samples cannot exist in the same region.",
             "Mono/Stereo problem w [%s] - naprawiony. MONO i STEREO sample nie mogą jednocześnie istnieć w tym samym "
             "regionie.").c_str(),
        b.presets[preset].name));
}
