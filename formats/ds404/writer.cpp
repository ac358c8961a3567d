/*
 * Writes one preset of an SF2 bank as a DS-404 patch file. A plan is built first, in a fixed
 * order: the preset's zones claim rectangles on a key by velocity grid, the resulting descriptors
 * yield the sample copies with their played values, and one patch record is condensed from the
 * same descriptors. Writing then follows the plan: header, layer entries, samples, closing mark.
 * The descriptors' order ties these steps together, because the copy used by entry n is looked up
 * by n. Success is reported only after the output has been finished.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "formats/ds404/ds404.h"
#include "formats/ds404/output_file.h"
#include "formats/held_spans.h"
#include "formats/write_failure.h"
#include "model/effective.h"
#include "model/file_names.h"
#include "model/io/endian.h"
#include "model/stereo.h"
#include "model/text_printf.h"

using vrlp::formats::WriteInputs;
using vrlp::formats::WriteResult;

namespace {

// Both texts of a pair are filled from the same arguments, so they must carry the same
// placeholders in the same order.
struct Text {
  const char* en;
  const char* pl;
};
constexpr Text SAVING_SAMPLE{"Saving sample #%i  '%s'", "Kopiowanie sampla #%i  '%s'"};
constexpr Text READ_ERROR{"===> ERROR: Reading sample %i  '%s'", "===> ERROR: Nie można odczytać sampla %i  '%s'"};
constexpr Text SAVED{"Saved file  [%s]  %i bytes", "Zapisano plik  [%s]  %i bajtów"};
constexpr Text OVERLAP{"==> WARNING: Overlapping is not supported in this format.",
                       "==> UWAGA: Nakładanie się stref nie jest obsługiwane przez ten format."};
// Language 1 picks the Polish text; every other value gets the English one.
const char* pick(const FormOptions& options, const Text& t) { return options.FLanguage == 1 ? t.pl : t.en; }

// The format must hold %i first and %s second. The number is narrowed to int, which prints in at
// most 11 characters, so the 24 spare bytes cover it and the closing zero.
std::string with_number_and_text(const char* fmt, long long n, const std::string& s) {
  std::vector<char> buf(std::strlen(fmt) + s.size() + 24);
  std::snprintf(buf.data(), buf.size(), fmt, int(n), s.c_str());
  return buf.data();
}
// For texts whose %s stands before their %i, such as SAVED. snprintf takes its arguments by
// position, so the two helpers are not interchangeable.
std::string with_text_and_number(const char* fmt, const std::string& s, long long n) {
  std::vector<char> buf(std::strlen(fmt) + s.size() + 24);
  std::snprintf(buf.data(), buf.size(), fmt, s.c_str(), int(n));
  return buf.data();
}

std::string trimmed(const char* field, size_t size) {
  // A field filled to its last byte has no closing zero, so the search for one must stop at size.
  std::string s(field, strnlen(field, size));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// An index has to lie below both the bank's count and the vector's length, because the two can
// differ. The zone and layer checks also refuse negative numbers before the cast to unsigned.
bool valid_sample(const SF2& bank, uint32_t i) { return i < bank.sample_count && i < bank.samples.size(); }
bool valid_zone(const SF2& bank, int z) { return z >= 0 && uint32_t(z) < bank.zone_count && uint32_t(z) < bank.zones.size(); }
bool valid_layer(const SF2& bank, int l) {
  return l >= 0 && uint32_t(l) < bank.layer_count && uint32_t(l) < bank.layers.size();
}

// A half of a stereo pair by the program's one rule: it and its partner
// name each other. A half whose link is one-sided is the mono sample it is.
// The halves a stereo file was split into keep their interleaved flag (the
// loader takes their channel from the file): they are halves all the same.
bool linked_half(const SF2& bank, uint32_t i, int16_t role) {
  // The sample is read without a bounds check, so i must have passed valid_sample first.
  const SAMPLEDATA& s = bank.samples[i];
  return s.channels == 2 && s.stereo_role == role && mutual_stereo_pair(bank, i);
}
// Besides one-channel samples this accepts a half whose link is one-sided. What remains is a
// linked left half, a linked right half or unlinked interleaved data, and build_descriptors tells
// those apart in turn.
bool plays_as_mono(const SF2& bank, uint32_t i) {
  const SAMPLEDATA& s = bank.samples[i];
  return s.channels == 1 ||
         (!interleaved_stereo(s) && !linked_half(bank, i, SAMPLE_LEFT) && !linked_half(bank, i, SAMPLE_RIGHT));
}

// The first key and the last, as the writer reads a range generator.
struct Span {
  // A range that is not set covers all 128 values.
  int low = 0, high = 127;
};

// The zone of the layer that plays the other half of zone z's stereo pair:
// the first that plays the partner over the same keys and velocities; -1
// when none does.
int partner_zone(const SF2& bank, uint32_t layer, uint32_t z) {
  const ZONEDATA& left = bank.zones[z];
  const int64_t partner = bank.samples[left.sample].partner_index();
  // Two ranges agree when both are unset or both are set to the same value. An unset range and an
  // explicit 0 to 127 therefore count as different.
  auto same = [&](const ZONEDATA& o, int slot) {
    return o.gen_set[slot] == left.gen_set[slot] && (!left.gen_set[slot] || o.gens[slot] == left.gens[slot]);
  };
  for (int r : reflist::zones(bank.layers[layer].zone_list)) {
    if (!valid_zone(bank, r)) continue;
    const ZONEDATA& o = bank.zones[size_t(r)];
    if (!o.global && int64_t(o.sample) == partner && same(o, GEN_KEY_RANGE) && same(o, GEN_VEL_RANGE)) return r;
  }
  return -1;
}

}  // namespace

// Cuts a request down to a rectangle that is still free, since the format has no overlapping
// zones. The bounds are changed in place; 0 means something was found, 1 that every requested cell
// was taken. If keys 60 to 72 are taken at all velocities, a request for 70 to 80 comes back as 73
// to 80. A request that is only trimmed still returns 0.
int DS404::claim_free_rectangle(Grid& grid, int& kl, int& kh, int& vl, int& vh) {
  kl = std::clamp(kl, 0, 127);
  kh = std::clamp(kh, 0, 127);
  vl = std::clamp(vl, 0, 127);
  vh = std::clamp(vh, 0, 127);
  const int ask_kl = kl, ask_kh = kh, ask_vl = vl, ask_vh = vh;
  // Cells hold 0 for free and 1 for taken, so after this step 2 means asked for and free, and 3
  // asked for but taken. Cells outside the request stay below 2, which is what stops the growth
  // loops at its edge.
  for (int k = kl; k <= kh; ++k)
    for (int v = vl; v <= vh; ++v) grid[k][v] = uint8_t(grid[k][v] + 2);

  int result = 1;
  int c = -1, b = -1;
  // The lowest key with a free velocity wins, and on that key the lowest such velocity.
  for (int k = kl; k <= kh && c < 0; ++k)
    for (int v = vl; v <= vh; ++v)
      if (grid[k][v] == 2) {
        c = k;
        b = v;
        break;
      }
  if (c < 0) {
    // The inverted bounds are the sign of an empty result that the claim step in build_descriptors
    // tests for.
    kl = 127, kh = 0, vl = 127, vh = 0;
  } else {
    int ce = c, be = b;
    // The far corner is first moved along the diagonal, key and velocity together. For keys 60 to
    // 72 at all velocities on an empty grid it reaches key 72, velocity 12, and the next loops
    // stretch it to velocity 127.
    for (int j = 0; j <= kh - c; ++j)
      if (c + j < 128 && b + j < 128 && grid[c + j][b + j] == 2) ce = c + j, be = b + j;
    auto row_free = [&grid](int v, int k0, int k1) {
      for (int k = k0; k <= k1; ++k)
        if (grid[k][v] != 2) return false;
      return true;
    };
    auto column_free = [&grid](int k, int v0, int v1) {
      for (int v = v0; v <= v1; ++v)
        if (grid[k][v] != 2) return false;
      return true;
    };
    // Velocities grow first, across the keys found so far, and keys afterwards over the full
    // velocity height. Swapping the loops could give a different rectangle.
    for (int j = be; j <= 127 && row_free(j, c, ce); ++j) be = j;
    for (int j = ce; j <= 127 && column_free(j, b, be); ++j) ce = j;
    kl = c, kh = ce, vl = b, vh = be;
    result = 0;
  }
  // Only the requested rectangle was raised above 1; it all counts as taken now.
  for (int k = ask_kl; k <= ask_kh; ++k)
    for (int v = ask_vl; v <= ask_vh; ++v) grid[k][v] = 1;
  return result;
}

// Wraps the shared resolution of the same name and adds the root key, which collect_sample_values
// needs to tell whether a zone overrides its sample's root.
void DS404::resolve_zone_parameters(const SF2& bank, uint32_t preset, uint32_t layer, uint32_t zone, float values[64],
                                    uint8_t flags[64], const ZoneGlobals* globals) {
  ::resolve_zone_parameters(bank, preset, layer, zone, values, flags, nullptr, true, globals);
  if (!valid_layer(bank, int(layer)) || !valid_zone(bank, int(zone))) return;
  // The shared resolution leaves the root key out; this format keeps it per
  // sample, so the zone's own one (or its global zone's) must come along.
  const ZONEDATA* source = bank.zones[zone].gen_set[GEN_ROOT_KEY] ? &bank.zones[zone] : nullptr;
  // Global zones are consulted only when the zone sets no root key itself. If several of them set
  // one, the last in the layer's list wins.
  if (!source)
    for (int g : reflist::zones(bank.layers[layer].zone_list))
      if (valid_zone(bank, g) && bank.zones[g].global && bank.zones[g].gen_set[GEN_ROOT_KEY]) source = &bank.zones[g];
  if (source) {
    values[GEN_ROOT_KEY] = source->gens[GEN_ROOT_KEY];
    flags[GEN_ROOT_KEY] = 1;
  }
}

// Turns the preset's zones into descriptors in layer order, then zone order. Earlier zones have
// the first claim on the grid, so changing the order changes which zones are trimmed or left out.
// The plan is cleared before the preset is checked, so a bad preset number leaves an empty plan
// and not an old one.
void DS404::build_descriptors(const SF2& bank, uint32_t preset, WritePlan& plan) {
  for (auto& row : plan.grid) row.fill(0);
  plan.descriptors.clear();
  plan.left_out.clear();
  plan.zone_in_preset.assign(bank.zone_count, 0);
  plan.sample_exported.assign(bank.sample_count, 0);
  if (preset < 1 || preset > bank.preset_count || preset >= bank.presets.size()) return;

  for (int l : reflist::layers(bank.presets[preset].layer_list)) {
    if (!valid_layer(bank, l)) continue;
    const LAYERDATA& layer = bank.layers[l];
    Span layer_keys, layer_vels;
    // The low byte holds the first key and the next byte the last: 0x483C reads as keys 60 to 72.
    if (layer.gen_set[GEN_KEY_RANGE]) {
      layer_keys.low = layer.gens[GEN_KEY_RANGE] & 0x7F;
      layer_keys.high = (layer.gens[GEN_KEY_RANGE] >> 8) & 0x7F;
    }
    if (layer.gen_set[GEN_VEL_RANGE]) {
      layer_vels.low = layer.gens[GEN_VEL_RANGE] & 0x7F;
      layer_vels.high = (layer.gens[GEN_VEL_RANGE] >> 8) & 0x7F;
    }
    for (int z : reflist::zones(layer.zone_list)) {
      if (!valid_zone(bank, z)) continue;
      const ZONEDATA& zone = bank.zones[z];
      Span keys, vels;
      auto zone_span = [&zone](int slot, Span& span) {
        if (!zone.gen_set[slot]) return;
        const int32_t v = SF2::round_int(zone.gens[slot]);
        span.low = v & 0x7F;
        span.high = v / 256;
      };
      zone_span(GEN_KEY_RANGE, keys);
      zone_span(GEN_VEL_RANGE, vels);
      // A zone sounds only where its own range and its layer's meet: keys 60 to 72 in a layer of 0
      // to 64 leave 60 to 64.
      keys.low = std::max(keys.low, layer_keys.low);
      keys.high = std::min(keys.high, layer_keys.high);
      vels.low = std::max(vels.low, layer_vels.low);
      vels.high = std::min(vels.high, layer_vels.high);
      // An empty intersection or an invalid sample is skipped here without being listed in
      // left_out, which is kept for zones that lost their place to others.
      if (keys.high < keys.low || vels.high < vels.low || !valid_sample(bank, zone.sample)) continue;

      const SAMPLEDATA& s = bank.samples[zone.sample];
      auto claim = [&](bool stereo) {
        // The claim works on copies of the bounds, because it overwrites them and left_out must
        // report the range the zone asked for.
        int kl = keys.low, kh = keys.high, vl = vels.low, vh = vels.high;
        plan.overlaps += claim_free_rectangle(plan.grid, kl, kh, vl, vh);
        if (kh < kl || vh < vl) {
          plan.left_out.push_back({uint32_t(z), keys.low, keys.high, vels.low, vels.high});
          return false;
        }
        plan.descriptors.push_back({stereo, uint32_t(l), uint32_t(z), kl, kh, vl, vh});
        return true;
      };
      if (plays_as_mono(bank, zone.sample)) {
        if (claim(false)) {
          plan.zone_in_preset[z] = 1;
          plan.sample_exported[zone.sample] = 1;
        }
      } else if (linked_half(bank, zone.sample, SAMPLE_RIGHT)) {
        plan.zone_in_preset[z] = 1;  // the left half carries the pair
      } else if (linked_half(bank, zone.sample, SAMPLE_LEFT)) {
        plan.zone_in_preset[z] = 1;
        if (claim(true)) {
          // One stereo descriptor brings both samples into the file, so both are marked; otherwise
          // the partner could later be reported as left out.
          plan.sample_exported[zone.sample] = 1;
          plan.sample_exported[size_t(s.partner_index())] = 1;
        }
      }
      // Interleaved stereo data has no place in this format.
    }
  }
}

// Makes one entry in plays for each descriptor, in the same order, and lets stored_copies work out
// the sample copies to store. The root key, tuning, pan and level sit in the sample header, so
// zones playing one sample differently cannot simply share it.
void DS404::collect_sample_values(const SF2& bank, uint32_t preset, WritePlan& plan) {
  std::vector<vrlp::formats::PlayedSample> plays;
  if (preset >= 1 && preset <= bank.preset_count && preset < bank.presets.size()) {
    const bool add_sample_fine = sample_tune_is_separate(bank.source_format);
    PresetGlobals globals(bank, preset);
    // What zone plays of sample, as a sample header holds it.
    auto played = [&](uint32_t layer, uint32_t zone, uint32_t sample) {
      const SAMPLEDATA& s = bank.samples[sample];
      float values[64];
      uint8_t flags[64];
      resolve_zone_parameters(bank, preset, layer, zone, values, flags, &globals.of(layer));
      vrlp::formats::PlayedValues v;
      v.loop = vrlp::formats::zone_played_loop(bank.zones[zone], s);
      v.root = s.root_key;
      if (flags[GEN_ROOT_KEY]) {
        v.root = SF2::round_int(values[GEN_ROOT_KEY]) & 0x7F;
        // With a root key set by the zone, the coarse tune is folded into it: root 60 tuned up by
        // 12 is stored as 48, which sounds an octave higher. Without one, the coarse tune is left
        // to the patch record.
        const int32_t coarse = flags[GEN_COARSE_TUNE] ? SF2::round_int(values[GEN_COARSE_TUNE]) : 0;
        if (coarse != 0) v.root = int32_t(std::clamp<int64_t>(int64_t(v.root) - coarse, 0, 127));
      }
      double fine = SF2::round_int(s.fine_tune);
      if (flags[GEN_FINE_TUNE]) {
        // The zone's fine tune replaces the sample's, unless the source format keeps the two
        // apart, in which case they are added.
        fine = std::trunc(double(values[GEN_FINE_TUNE]));
        if (add_sample_fine) fine += SF2::round_int(s.fine_tune);
      }
      // The bound keeps the later conversion to a 32-bit integer in range.
      v.tune = std::clamp(fine, -2147483647.0, 2147483647.0);
      v.tracks = !flags[GEN_SCALE_TUNING] || values[GEN_SCALE_TUNING] != 0;
      // Pan runs from -50 to 50 in the bank and from 0 to 1 here, so an unset pan becomes the
      // centre, 0.5.
      v.pan = flags[GEN_PAN] ? std::clamp((double(values[GEN_PAN]) + 50.0) * 0.01, 0.0, 1.0) : 0.5;
      // Every 10 units halve the level: -10 gives 0.5. Values above 0 are held at full level.
      v.level = flags[GEN_ATTENUATION] ? std::pow(2.0, std::clamp(double(values[GEN_ATTENUATION]), -96.0, 0.0) / 10.0)
                                       : 1.0;
      return v;
    };
    for (const Descriptor& d : plan.descriptors) {
      vrlp::formats::PlayedSample p;
      p.sample = bank.zones[d.zone].sample;
      p.values = played(d.layer, d.zone, p.sample);
      if (d.stereo) {
        // The right half plays what its own zone plays, else the left zone.
        const int r = partner_zone(bank, d.layer, d.zone);
        p.partner = int32_t(bank.samples[p.sample].partner_index());
        p.partner_values = played(d.layer, r >= 0 ? uint32_t(r) : d.zone, uint32_t(p.partner));
      }
      plays.push_back(p);
    }
  }
  plan.copies = vrlp::formats::stored_copies(plays, true, true);
}

// The format has one set of envelope, filter and coarse tune values for the whole patch, so the
// zones' values are reduced to one each. The lowest and highest value of every slot are gathered
// over all descriptors, and most fields take the midpoint. Slots no zone sets keep the record's
// defaults.
void DS404::compute_patch_record(const SF2& bank, uint32_t preset, WritePlan& plan) {
  plan.record = ParameterRecord::defaults();
  if (plan.descriptors.empty()) return;
  // These stay uninitialised until a slot is first seen, so low and high may be read only where
  // any is true.
  double low[60], high[60];
  bool any[60] = {};
  PresetGlobals globals(bank, preset);
  for (const Descriptor& d : plan.descriptors) {
    float values[64];
    uint8_t flags[64];
    resolve_zone_parameters(bank, preset, d.layer, d.zone, values, flags, &globals.of(d.layer));
    // A coarse tune that went into the samples' root keys is not the patch's.
    const bool folded = flags[GEN_ROOT_KEY] && flags[GEN_COARSE_TUNE] && SF2::round_int(values[GEN_COARSE_TUNE]) != 0;
    for (int slot = 0; slot < 60; ++slot) {
      bool set = flags[slot] != 0;
      double v = values[slot];
      // A sustain that is not set counts as full, 100, so that one zone with a low sustain does
      // not speak for all the others.
      if ((slot == GEN_MOD_ENV_SUSTAIN || slot == GEN_VOL_ENV_SUSTAIN) && !set) v = 100.0, set = true;
      // collect_sample_values has already moved this tune into the root key; counting it here as
      // well would transpose the zone twice.
      if (slot == GEN_COARSE_TUNE && folded) v = 0.0;
      if (!set) continue;
      if (!any[slot]) low[slot] = high[slot] = v;
      low[slot] = std::min(low[slot], v);
      high[slot] = std::max(high[slot], v);
      any[slot] = true;
    }
  }
  auto mean = [&](int slot) { return (low[slot] + high[slot]) / 2.0; };
  ParameterRecord& r = plan.record;

  // A midpoint of different transpositions would put every zone out of tune, so the field is set
  // only when all the values gathered agree. The range of -12 to 12 maps to 0 to 1, with 0 at 0.5;
  // anything beyond keeps the default.
  if (any[GEN_COARSE_TUNE] && low[GEN_COARSE_TUNE] == high[GEN_COARSE_TUNE]) {
    const double v = low[GEN_COARSE_TUNE] / 24.0 + 0.5;
    if (v >= 0.0 && v <= 1.0) r.set(REC_COARSE, float(v));
  }
  if (any[GEN_FILTER_CUTOFF]) {
    r.set(REC_CUTOFF, hertz_to_cutoff(float(std::clamp(mean(GEN_FILTER_CUTOFF), 16.351, 21096.0))));
    r.set(REC_FILTER_TYPE, 0.1f);
  }
  if (any[GEN_FILTER_Q]) {
    // Decibels become a linear gain. The lower bound of -3 gives about 0.708, just above the
    // 0.7071 subtracted next, so the cube root never receives a negative number.
    const double g = std::pow(10.0, std::clamp(mean(GEN_FILTER_Q), -3.0, 46.0) / 20.0);
    r.set(REC_RESONANCE, float(std::cbrt((g - 0.70710677) / (200.0 - 0.70710677))));
  }
  // Envelope times; the record holds at most 5 s for an attack and 8 s for
  // the others, so a longer time is stored as the longest the format keeps.
  const struct {
    int slot, field;
    double span;
  } times[] = {{GEN_VOL_ENV_ATTACK, REC_AMP_ATTACK, 4999}, {GEN_VOL_ENV_DECAY, REC_AMP_DECAY, 7999},
               {GEN_VOL_ENV_RELEASE, REC_AMP_RELEASE, 7999}, {GEN_MOD_ENV_ATTACK, REC_MOD_ATTACK, 4999},
               {GEN_MOD_ENV_DECAY, REC_MOD_DECAY, 7999},     {GEN_MOD_ENV_RELEASE, REC_MOD_RELEASE, 7999}};
  for (const auto& t : times) {
    if (!any[t.slot]) continue;
    // Seconds become milliseconds, and the square root gives short times more of the scale: an
    // attack of 1 s is stored as sqrt(999 / 4999), about 0.447. The lower bound of 1 ms keeps the
    // root's argument from going negative.
    const double ms = std::clamp(mean(t.slot) * 1000.0, 1.0, 100000.0);
    r.set(t.field, float(std::min(1.0, std::sqrt((ms - 1.0) / t.span))));
  }
  // The amplifier sustain is read as decibels below 100 and follows the loudest zone: 94 gives
  // about 0.5. The modulation sustain below is a plain percentage and takes the midpoint.
  if (any[GEN_VOL_ENV_SUSTAIN])
    r.set(REC_AMP_SUSTAIN, float(std::clamp(std::pow(10.0, (high[GEN_VOL_ENV_SUSTAIN] - 100.0) / 20.0), 0.0, 1.0)));
  if (any[GEN_MOD_ENV_SUSTAIN]) r.set(REC_MOD_SUSTAIN, float(std::clamp(mean(GEN_MOD_ENV_SUSTAIN) * 0.01, 0.0, 1.0)));
}

// Plans the patch, writes it and reports what could not be kept. The later plan steps read the
// descriptors, so build_descriptors has to run first. A failure returns early with result.error or
// lost_samples set, before ok is touched.
WriteResult DS404::write(const WriteInputs& in) {
  WriteResult result;
  const SF2& bank = in.bank;
  const FormOptions& options = in.options;
  vrlp::Reporter& report = in.report;
  const uint32_t preset = uint32_t(in.preset);
  if (in.preset < 1 || preset > bank.preset_count || preset >= bank.presets.size()) {
    result.error = "DS-404: there is no preset " + std::to_string(in.preset) + " to write.";
    return result;
  }

  // Plan: the layer entries, the samples' numbers and values, the patch record.
  WritePlan plan;
  build_descriptors(bank, preset, plan);
  collect_sample_values(bank, preset, plan);
  compute_patch_record(bank, preset, plan);

  // Play range of each written sample: the last zone of the whole bank that overrides it.
  std::vector<int64_t> play_start(bank.sample_count, -1), play_end(bank.sample_count, -1);
  for (uint32_t z = 0; z < bank.zone_count && z < bank.zones.size(); ++z) {
    const ZONEDATA& zone = bank.zones[z];
    if (!valid_sample(bank, zone.sample)) continue;
    // The bank is walked in zone order, so a later override replaces an earlier one; -1 stays
    // where no zone gives any.
    if (zone.start_override_set) play_start[zone.sample] = zone.start_override;
    if (zone.end_override_set) play_end[zone.sample] = zone.end_override;
  }

  // An existing file is never overwritten: the first free "(%i)" name is taken.
  const std::string path = vrlp::formats::output_path(in.path, ".404", in.replace_existing);
  result.path = path;
  Ds404Output out;
  int error = 0;
  if (!out.open(path, in.replace_existing, &error)) {
    result.error = vrlp::formats::cant_write(options, path, error);
    result.system_error = error;
    return result;
  }

  // The patch header.
  uint8_t header[PATCH_HEADER_SIZE] = {};
  std::memcpy(header, PATCH_MAGIC, 8);
  vrlp::io::put_u32le(header + 8, WRITTEN_N);
  const std::string name = get_text(bank.presets[preset].name);
  // The header starts as zeros and the name is fitted to one byte less than its field, so a zero
  // always follows it.
  std::memcpy(header + NAME_OFFSET, name.data(), vrlp::fit_name(name, NAME_FIELD - 1).size());
  plan.record.encode(header + RECORD_OFFSET);
  std::memcpy(header + SECOND_MAGIC_OFFSET, PATCH_MAGIC, 8);
  out.write(header, sizeof header);

  // The layer entries.
  const uint32_t S = uint32_t(plan.copies.copies.size());
  uint8_t block[16];
  std::memcpy(block, PATCH_SAMPLES_MAGIC, 8);
  // Both counts go out before the entries and samples they announce, which is possible because the
  // plan is complete by now.
  vrlp::io::put_u32le(block + 8, uint32_t(plan.descriptors.size()));
  vrlp::io::put_u32le(block + 12, S);
  out.write(block, sizeof block);
  for (size_t n = 0; n < plan.descriptors.size(); ++n) {
    const Descriptor& d = plan.descriptors[n];
    LayerEntry e;
    e.sample = int32_t(plan.copies.of_play[n]);
    e.key_low = d.key_low, e.key_high = d.key_high, e.vel_low = d.vel_low, e.vel_high = d.vel_high;
    uint8_t bytes[LAYER_ENTRY_SIZE];
    e.encode(bytes);
    out.write(bytes, sizeof bytes);
  }

  // The samples, each a header and its 16-bit mono data.
  vrlp::formats::HeldLoopsTold loops_told;
  SAMPLEBUFFERS audio;
  // No sample has the number -1, so the first one is always fetched.
  int64_t audio_of = -1;
  bool fetched = false;
  std::vector<uint64_t> copy_bytes;
  for (uint32_t k = 0; k < S; ++k) {
    const vrlp::formats::SampleCopies::Copy& copy = plan.copies.copies[k];
    const uint32_t i = copy.played.sample;
    const SAMPLEDATA& s = bank.samples[i];
    const vrlp::formats::PlayedValues& v = copy.played.values;
    SampleHeader h;
    if (linked_half(bank, i, SAMPLE_LEFT))
      h.name = trimmed(s.name, sizeof s.name) + "_L";
    else if (linked_half(bank, i, SAMPLE_RIGHT))
      h.name = trimmed(s.name, sizeof s.name) + "_R";
    else
      h.name = trimmed(s.output_name, sizeof s.output_name);
    report.status(with_number_and_text(pick(options, SAVING_SAMPLE), int64_t(i) + 1, h.name));

    // A sample held again follows its first: fetched once, told of once.
    const bool first_copy = audio_of != int64_t(i);
    if (first_copy) {
      audio.clear();
      // Audio in another width than 16 bits counts as unread, because the data is written as it
      // stands.
      fetched = in.samples.fetch(uint16_t(i), 1, 16, audio) && audio.bits == 16;
      audio_of = i;
    }
    // The length is bounded by both the stated byte count and the buffer, then halved into 16-bit
    // words; an odd last byte is dropped.
    uint32_t words = fetched ? std::min<uint32_t>(audio.left_bytes, uint32_t(audio.left.size())) / 2 : 0;
    // A sample that has no data of its own is no read error and is written as silence without a
    // message.
    if (first_copy && (!fetched || (words == 0 && s.data_bytes > 0)))
      report.status(with_number_and_text(pick(options, READ_ERROR), int64_t(i) + 1, h.name));
    const bool silent = words == 0;
    // The layer entries already written refer to this sample, so it cannot be skipped. It gets 128
    // silent words, matching the 256 zero bytes written after its header.
    if (silent) words = 128;

    h.number = int32_t(k);
    h.words = h.words_again = words;
    // The play range and the loop inside the frames written and in order;
    // a loop with nothing left inside them is not written.
    const vrlp::formats::HeldSpan range =
        vrlp::formats::held_range(std::max<int64_t>(play_start[i], 0), play_end[i], words);
    if (range.held && first_copy) report.status(vrlp::formats::range_held_text(options.FLanguage, get_text(s.name)));
    h.play_start = range.start;
    h.play_end = range.end;
    if (copy.partner >= 0) {
      h.stereo = 1;
      h.partner = copy.partner;
    }
    h.rate = double(s.rate);
    h.root_key = v.root;
    h.fine_tune = int32_t(v.tune);
    h.key_tracking = v.tracks ? 1 : 0;
    const vrlp::formats::HeldSpan loop =
        v.loop.looped ? vrlp::formats::held_played_loop(v.loop.loop.start, v.loop.loop.end, words)
                      : vrlp::formats::HeldSpan{};
    if (loop.held && loops_told.first(i, loop))
      report.status(vrlp::formats::held_loop_text(options.FLanguage, get_text(s.name), loop));
    if (v.loop.looped && !loop.empty()) {
      h.loop_on = h.loop_on_again = 1;
      h.loop_type = 4;
      h.loop_start = h.loop_start_again = loop.start;
      // The end is stored one lower than the held span's: a loop of 100 to 200 is written as 100
      // and 199.
      h.loop_end = h.loop_end_again = loop.end - 1;
    }
    h.level = v.level;
    h.pan = v.pan;
    // The field holds the low 16 bits of the rounded rate (44100 reads back as -21436).
    h.rate16 = int16_t(uint16_t(uint32_t(SF2::round_int(s.rate)) & 0xFFFF));
    h.bits = 16;
    h.channel_count = 1;
    // This byte takes the sample's own root, while root_key above holds the one played, so they
    // differ when a zone overrides it.
    h.root_byte = uint8_t(s.root_key);
    uint8_t bytes[SAMPLE_HEADER_SIZE];
    h.encode(bytes);
    out.write(bytes, sizeof bytes);
    if (silent) {
      const uint8_t zeros[256] = {};
      out.write(zeros, sizeof zeros);
    } else {
      out.write(audio.left.data(), size_t(words) * 2);
    }
    copy_bytes.push_back(2 * uint64_t(words));
    // Progress runs in thousandths and ends at 1000; the 64-bit factor keeps the product from
    // overflowing.
    report.sample_progress(int(1000ull * (k + 1) / S));
    report.pump();
  }
  out.write(PATCH_SAMPLES_MAGIC, 8);

  if (plan.overlaps > 0) report.status(pick(options, OVERLAP));
  // The zones left out, and the samples none of the zones written plays.
  std::vector<uint32_t> samples_left_out;
  if (!plan.left_out.empty()) {
    const DS404::WritePlan::LeftOut& first = plan.left_out.front();
    const uint16_t played = bank.zones[first.zone].sample;
    vrlp::formats::ZonesLeftOut z;
    z.count = int64_t(plan.left_out.size());
    z.why_en = "the keys and velocities they play are taken by the zones before them";
    z.why_pl = "ich klawisze i zakresy dynamiki zajęły strefy przed nimi";
    z.sample = get_text(bank.samples[played].name);
    z.key_low = first.key_low;
    z.key_high = first.key_high;
    z.vel_low = first.vel_low;
    z.vel_high = first.vel_high;
    report.status(vrlp::formats::zones_left_out(options.FLanguage, path, z));
    for (const DS404::WritePlan::LeftOut& l : plan.left_out) {
      const uint16_t i = bank.zones[l.zone].sample;
      samples_left_out.push_back(i);
      // Only the left half claims a place for a stereo pair, so the right sample is lost along
      // with it.
      if (linked_half(bank, i, SAMPLE_LEFT)) samples_left_out.push_back(uint32_t(bank.samples[i].partner_index()));
    }
    // Sorting brings equal numbers together, which unique needs to remove them all.
    std::sort(samples_left_out.begin(), samples_left_out.end());
    samples_left_out.erase(std::unique(samples_left_out.begin(), samples_left_out.end()), samples_left_out.end());
    // A sample that another, written zone plays is in the file after all and must not be reported.
    std::erase_if(samples_left_out, [&](uint32_t i) { return i >= plan.sample_exported.size() || plan.sample_exported[i]; });
  }

  const uint64_t size = out.size();
  // None of its samples could be read: the patch would play silence alone.
  if (in.samples.nothing_read()) {
    result.error = vrlp::formats::no_sample_read(options.FLanguage, path);
    result.system_error = vrlp::formats::SOURCE_LACKS;
    return result;
  }
  // A sample whose audio its fetch could not bring would play silence: the
  // patch is written again without the zones that play it.
  if (!in.temporary && in.samples.lost_any()) {
    result.lost_samples = true;
    return result;
  }
  // Finishing can fail even after every write, so the result is not marked as good before it
  // returns.
  if (!out.finish(&error)) {
    result.error = vrlp::formats::cant_write(options, path, error);
    result.system_error = error;
    return result;
  }
  result.ok = true;
  result.written_size = int64_t(size);
  if (report.status_count() > 20000) report.clear_status();
  // The helper narrows the number to int, so a larger size is capped here instead of turning
  // negative in the message.
  report.status(with_text_and_number(pick(options, SAVED), path, int64_t(std::min<uint64_t>(size, 0x7FFFFFFF))));
  // A temporary file gets no report on copies and left-out samples.
  if (in.temporary) return result;
  const unsigned held = vrlp::formats::HOLDS_LOOP | vrlp::formats::HOLDS_PITCH | vrlp::formats::HOLDS_PAN |
                        vrlp::formats::HOLDS_LEVEL;
  for (const std::string& line : vrlp::formats::stored_copies_lines(options.FLanguage, bank, plan.copies, copy_bytes, held))
    report.status(line);
  for (const uint32_t i : samples_left_out)
    report.status(vrlp::formats::sample_left_out(options.FLanguage, i, get_text(bank.samples[i].name), path,
                                                 vrlp::formats::LeftOut::NoPlace));
  return result;
}
