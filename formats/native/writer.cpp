// Building the bank image from the bank model: the zones and samples to
// write, stereo halves joined where they play alike, generator values in
// physical units. The files themselves are written in files.cpp.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "formats/native/newformat.h"
#include "formats/side_task.h"
#include "model/effective.h"
#include "model/file_names.h"

namespace vrlp::native {
namespace {

// Sources whose sample tuning is the SoundFont pitch correction.
bool tuning_in_sample(int32_t source) {
  return sample_tune_is_separate(source);
}
// Sources whose modulation-envelope depth is a pitch interval of the cutoff.
bool cutoff_depth_in_cents(int32_t source) {
  return source == SOURCE_SF2 || source == SOURCE_SFP || source == SOURCE_SFZ || source == SOURCE_NEWFORMAT;
}

// The word code a sample's record holds: its bits rounded up to whole bytes,
// 33 for 32-bit floating point, 16 for narrower words.
int word_code(const SAMPLEDATA& s) {
  // 33 is tested before the rounding, which would turn it into 40. A depth of 12 gives (12 + 7) &
  // ~7 = 16 and 1 to 8 bits give 8, so only a depth of zero or below reaches the fallback of 16.
  int word = s.bits == 33 ? 33 : (s.bits + 7) & ~7;
  if (word == 32 && s.encoding == 3) word = 33;
  if (word < 8) word = 16;
  return word;
}
// The frames of a sample's record as the model foretells them.
uint32_t record_frames(const SAMPLEDATA& s) {
  // The division drops a part frame at the end: at 4 bytes a frame, 1002 bytes count as 250
  // frames. A negative byte count becomes 0 before the cast, which would otherwise make it huge.
  const uint32_t per_frame = word_bytes(word_code(s)) * uint32_t(s.interleaved ? 2 : 1);
  return uint32_t(std::max(s.data_bytes, 0)) / per_frame;
}

// A range generator (low + 256 * high) of a layer.
void layer_range(const LAYERDATA& layer, int g, int& low, int& high) {
  low = 0, high = 127;
  if (!layer.gen_set[g]) return;
  const uint16_t v = uint16_t(layer.gens[g]);
  low = v & 0x7F;
  high = (v >> 8) & 0x7F;
}
// The same of a zone, whose values are floats.
void zone_range(const ZONEDATA& zone, int g, int& low, int& high) {
  low = 0, high = 127;
  if (!zone.gen_set[g]) return;
  const int32_t v = SF2::round_int(zone.gens[g]);
  low = v & 0x7F;
  // Unlike a layer's, this upper end is not masked to 7 bits; collect_preset_zones takes the
  // smaller of it and the layer's, which is 127 at most.
  high = v / 256;
}

int16_t round16(double v, int low, int high) { return int16_t(std::clamp(SF2::round_int(v), low, high)); }

}  // namespace

void NEWFORMAT::status(const std::string& line) const {
  if (in_) in_->report.status(line);
}

// Gives the 64 slots of zone z under layer l in the units build_zone works with, and in flags
// whether the zone or the layer set each. Out-of-range indexes leave flags and values at zero. The
// order matters: sums are made in the model's units, then converted, then the decays are shortened
// by sustains still in percent, and only then do the sustains become factors.
void NEWFORMAT::resolve_zone_values(uint32_t l, uint32_t z, uint8_t flags[64], float values[64]) const {
  std::fill(flags, flags + 64, uint8_t(0));
  std::fill(values, values + 64, 0.0f);
  const SF2& m = *bank_;
  if (l >= m.layer_count || l >= m.layers.size() || z >= m.zone_count || z >= m.zones.size()) return;
  const LAYERDATA& layer = m.layers[l];
  const ZONEDATA& zone = m.zones[z];
  // Which slots are times, which a layer's amount adds to as it is, which
  // the file holds in tenths: looked up, as every zone's 64 slots are resolved.
  struct Kinds {
    bool seconds[64] = {}, plain[64] = {}, tenths[64] = {};
    Kinds() {
      for (int g : {21, 23, 25, 26, 27, 28, 30, 33, 34, 35, 36, 38}) seconds[g] = true;
      for (int g : {5, 6, 7, 9, 10, 11, 13, 15, 16, 17, 29, 37, 48, 51, 52, 56}) plain[g] = true;
      for (int g : {9, 13, 15, 16, 17}) tenths[g] = true;
    }
  };
  // Static, so resolve_slot can use it without a capture; only a lambda without captures converts
  // to the function pointer that Unset's constructor takes.
  static const Kinds kinds;
  // The value of slot g from the zone's (its default where unset: a time's
  // is -12000 timecents) plus the layer's amount, as players hold the sum.
  auto resolve_slot = [](int g, bool zone_set, double zone_value, bool layer_set, double layer_value) {
    const bool plain = kinds.plain[g];
    const bool scaled = g == GEN_FILTER_CUTOFF || (g >= 21 && g <= 28) || g == 30 || (g >= 33 && g <= 36) || g == 38;
    // An unset time that a layer adds to starts from -12000: an amount of 1200 makes -10800, which
    // is 2^-9 or about 0.002 seconds. The unset cutoff is the inverse of the conversion below, so
    // it comes back as 20000 Hz.
    double u = zone_set ? zone_value
               : g == GEN_FILTER_CUTOFF ? 1200.0 * std::log2(20000.0) - 3638.0
               : kinds.seconds[g]        ? -12000.0
               : g == GEN_SCALE_TUNING   ? 100.0
                                         : 0.0;
    // A layer's amount counts only for slots in one of the two groups. For the rest the zone's own
    // value stands, though the flag is set even when only the layer has the slot.
    if (layer_set && (plain || scaled)) u = held_sum(g, u + layer_value);
    double v = u;
    if (g == GEN_FILTER_CUTOFF) v = std::exp2((u + 3638.0) / 1200.0);
    else if (kinds.seconds[g]) v = zone_set || layer_set ? std::exp2(u / 1200.0) : 0.0;
    else if (g == GEN_MOD_LFO_FREQ || g == GEN_VIB_LFO_FREQ) v = 8.176 * std::exp2(u / 1200.0);
    // Tenths become percents, so a raw 250 is 25. A sustain becomes what is left of 100: a raw 200
    // gives (1000 - 200) * 0.1 = 80.
    if (kinds.tenths[g]) v *= 0.1;
    else if (g == GEN_MOD_ENV_SUSTAIN || g == GEN_VOL_ENV_SUSTAIN) v = (1000.0 - v) * 0.1;
    else if (g == GEN_ATTENUATION) v *= -0.0385;
    return float(v);
  };
  // What a slot that neither the zone nor the layer sets comes to, found once.
  static const struct Unset {
    float values[64];
    explicit Unset(float (*resolve)(int, bool, double, bool, double)) {
      for (int g = 0; g < 64; ++g) values[g] = resolve(g, false, 0.0, false, 0.0);
    }
  } unset(resolve_slot);
  for (int g = 0; g < 64; ++g) {
    // The flag stays 0 here, which tells build_zone to leave the record's own default in place.
    if (!zone.gen_set[g] && !layer.gen_set[g]) {
      values[g] = unset.values[g];
      continue;
    }
    values[g] = resolve_slot(g, zone.gen_set[g], double(zone.gens[g]), layer.gen_set[g], double(layer.gens[g]));
    flags[g] = 1;
  }
  // The model's decay runs to silence whatever the source (every reader gives
  // it as a SoundFont's); the file's runs to the sustain level, which the
  // reader undoes.
  {
    // Sustain must still be in percent here. A 4 second fall to silence with a sustain of 80
    // covers 20 of 100 parts, so the decay becomes 0.8 seconds. At 100 or more the decay is left
    // alone instead of being multiplied by zero.
    auto scale_decay = [&](int decay, int sustain) {
      if (values[sustain] < 100.0f) values[decay] *= (100.0f - std::clamp(values[sustain], 0.0f, 100.0f)) / 100.0f;
    };
    scale_decay(GEN_VOL_ENV_DECAY, GEN_VOL_ENV_SUSTAIN);
    scale_decay(GEN_MOD_ENV_DECAY, GEN_MOD_ENV_SUSTAIN);
  }
  // The percent is read as decibels above a floor of -100: the 80 that came from a raw 200 gives
  // 10^((80 - 100) * 0.05) = 0.1, and 100 gives full level, 1.0.
  values[GEN_VOL_ENV_SUSTAIN] = float(std::pow(10.0, (std::clamp(values[GEN_VOL_ENV_SUSTAIN], -144.0f, 144.0f) - 100.0) * 0.05));
  values[GEN_MOD_ENV_SUSTAIN] *= 0.01f;
}

// Makes one entry for each pairing of a layer and a zone of preset p that can sound, so a zone
// shared by two layers is listed twice. Global layers and zones give no entry of their own, and
// references outside the bank are passed over.
void NEWFORMAT::collect_preset_zones(uint32_t p) {
  const SF2& m = *bank_;
  for (int l : reflist::layers_in(m.presets[p].layer_list)) {
    if (l < 0 || uint32_t(l) >= m.layer_count || uint32_t(l) >= m.layers.size() || m.layers[l].global) continue;
    const LAYERDATA& layer = m.layers[l];
    int lk0, lk1, lv0, lv1;
    layer_range(layer, GEN_KEY_RANGE, lk0, lk1);
    layer_range(layer, GEN_VEL_RANGE, lv0, lv1);
    for (int z : reflist::zones_in(layer.zone_list)) {
      if (z < 0 || uint32_t(z) >= m.zone_count || uint32_t(z) >= m.zones.size() || m.zones[z].global) continue;
      const ZONEDATA& zone = m.zones[z];
      int zk0, zk1, zv0, zv1;
      zone_range(zone, GEN_KEY_RANGE, zk0, zk1);
      zone_range(zone, GEN_VEL_RANGE, zv0, zv1);
      // Both ranges must hold, so they are intersected: layer keys 36 to 60 and zone keys 48 to
      // 127 leave 48 to 60. With 0 to 40 and 60 to 72 the low end exceeds the high and the zone is
      // dropped. What passes lies in 0 to 127 and fits the bytes below.
      const int k0 = std::max(lk0, zk0), k1 = std::min(lk1, zk1), v0 = std::max(lv0, zv0), v1 = std::min(lv1, zv1);
      if (zone.sample >= m.sample_count || zone.sample >= m.samples.size() || k1 < k0 || v1 < v0) continue;
      ZoneEntry e;
      e.zone = e.right_zone = uint32_t(z);
      e.layer = e.right_layer = uint32_t(l);
      e.sample = e.right_sample = zone.sample;
      e.preset = p;
      e.key_low = uint8_t(k0), e.key_high = uint8_t(k1), e.vel_low = uint8_t(v0), e.vel_high = uint8_t(v1);
      zone_list_.push_back(e);
      zone_export_[size_t(z)] = 1;
      sample_listed_[zone.sample] = 1;
    }
  }
}

void NEWFORMAT::collect_samples() {
  // Going through the marks by index gives a sample one entry however many zones play it.
  for (uint32_t i = 0; i < sample_listed_.size(); ++i)
    if (sample_listed_[i]) sample_list_.push_back(SampleEntry{1, 0, i, i, -1});
}

// Joins two mono zones into one stereo entry when their samples are left and right of a pair and
// their settings agree on the points tested here. The left entry takes over the right's zone,
// layer and sample; the right entry is unlisted, not removed, so the last pass can bring it back.
void NEWFORMAT::pair_stereo_samples() {
  if (zone_list_.empty() || sample_list_.empty()) return;
  const SF2& m = *bank_;
  const uint32_t S = uint32_t(sample_listed_.size());
  std::fill(zone_paired_.begin(), zone_paired_.end(), uint8_t(0));
  std::fill(sample_paired_.begin(), sample_paired_.end(), uint8_t(0));
  std::vector<int32_t> entry_of(S, -1);  // sample -> its sample-list entry
  for (size_t k = 0; k < sample_list_.size(); ++k) entry_of[sample_list_[k].sample] = int32_t(k);

  uint8_t fi[64], fj[64];
  float vi[64], vj[64];
  for (size_t i = 0; i < zone_list_.size(); ++i) {
    ZoneEntry& a = zone_list_[i];
    if (!a.listed || a.stereo) continue;
    const SAMPLEDATA& s = m.samples[a.sample];
    if (s.stereo_role != SAMPLE_LEFT || !s.has_partner(S)) continue;
    const uint32_t r = uint32_t(s.partner_index());
    const SAMPLEDATA& R = m.samples[r];
    // import_samples takes the rate, loop and tuning of a joined pair from the left sample alone,
    // so halves that differ in them stay mono.
    if (s.root_key != R.root_key || s.loop_mode != R.loop_mode || s.loop_start != R.loop_start ||
        s.loop_end != R.loop_end || s.fine_tune != R.fine_tune || SF2::round_int(s.rate) != SF2::round_int(R.rate) ||
        s.start_marker != R.start_marker)
      continue;
    const ZONEDATA& za = m.zones[a.zone];
    resolve_zone_values(a.layer, a.zone, fi, vi);
    for (size_t j = i + 1; j < zone_list_.size(); ++j) {
      ZoneEntry& b = zone_list_[j];
      if (!b.listed || b.stereo || b.sample != r || b.preset != a.preset) continue;
      if (b.key_low != a.key_low || b.key_high != a.key_high || b.vel_low != a.vel_low || b.vel_high != a.vel_high)
        continue;
      const ZONEDATA& zb = m.zones[b.zone];
      // build_zone reads these from the left zone only, so a right zone with other values can't be
      // joined.
      if (zb.loop_start != za.loop_start || zb.loop_end != za.loop_end || zb.play_mode != za.play_mode ||
          zb.start_override != za.start_override || zb.start_override_set != za.start_override_set)
        continue;
      // Compared with the layers' amounts added in, so halves in different layers can be joined if
      // the results agree.
      resolve_zone_values(b.layer, b.zone, fj, vj);
      bool same = true;
      for (int g : {GEN_FINE_TUNE, GEN_COARSE_TUNE, GEN_SCALE_TUNING, GEN_ATTENUATION})
        same = same && fi[g] == fj[g] && vi[g] == vj[g];
      for (int g : {GEN_ROOT_KEY, GEN_SAMPLE_MODES})
        same = same && fi[g] == fj[g] && SF2::round_int(vi[g]) == SF2::round_int(vj[g]);
      if (!same) continue;
      a.stereo = 1;
      a.right_zone = b.zone;
      a.right_layer = b.layer;
      a.right_sample = r;
      b.listed = 0;
      zone_paired_[a.zone] = zone_paired_[b.zone] = 1;
      sample_paired_[a.sample] = sample_paired_[r] = 1;
      // Neither lookup meets the -1 of entry_of: both samples are played by a zone entry, and that
      // put them on the sample list.
      SampleEntry& left = sample_list_[size_t(entry_of[a.sample])];
      left.stereo = 1;
      left.right_sample = r;
      sample_list_[size_t(entry_of[r])].listed = 0;
      break;
    }
  }

  // A pair stands only when every written zone that plays either half was
  // paired; otherwise both halves go back to being written as mono samples.
  for (uint32_t z = 0; z < zone_export_.size(); ++z) {
    // A mismatch shows a zone that missed the pairing. If zone 10 was joined for sample 4 but zone
    // 11 also plays that sample unpaired, zone 11 has 0 against the sample's 1, and the entries of
    // sample 4 and its partner return to mono.
    if (!zone_export_[z]) continue;
    const uint32_t c = m.zones[z].sample;
    if (c >= S || !sample_listed_[c] || zone_paired_[z] == sample_paired_[c]) continue;
    const int64_t partner = m.samples[c].has_partner(S) ? m.samples[c].partner_index() : -1;
    for (ZoneEntry& e : zone_list_)
      if (e.sample == c || int64_t(e.sample) == partner) e.listed = 1, e.stereo = 0;
    for (SampleEntry& e : sample_list_)
      if (e.sample == c || int64_t(e.sample) == partner) e.listed = 1, e.stereo = 0;
  }
}

// Makes a record for each listed entry of fewer than three channels; the right half of a joined
// pair gets only an offset and a length inside the left's. No audio is read here, the records just
// hold where it lies in the source. Each entry keeps its record's index in output, by which zones
// find their sample later.
void NEWFORMAT::import_samples(SYNTH_BANK& image) {
  const SF2& m = *bank_;
  for (SampleEntry& e : sample_list_) {
    const SAMPLEDATA& s = m.samples[e.sample];
    // A skipped entry keeps output at -1, and import_zones then leaves out the zones that play it.
    if (!e.listed || s.channels >= 3) continue;
    SYNTH_SAMPLE r;
    const int word = word_code(s);
    r.word_size = int16_t(word);
    // Written this way round, the test also turns a rate that is not a number into 10.
    r.rate = s.rate >= 10.0f ? s.rate : 10.0f;
    r.channels = s.interleaved ? 2 : 1;
    r.fine_tune = tuning_in_sample(m.source_format) ? s.fine_tune : 0.0f;
    r.loop_mode = uint32_t(int32_t(s.loop_mode));
    r.loop_start = uint32_t(s.loop_start);
    r.loop_end = uint32_t(s.loop_end);
    r.left_index = e.sample;
    r.right_index = e.right_sample;
    r.stereo_pair = e.stereo;
    r.name = e.stereo ? get_text(s.name) : get_text(s.output_name);
    const uint32_t per_frame = word_bytes(word) * uint32_t(r.channels);
    r.frames = record_frames(s);
    r.source_offset = uint32_t(s.data_offset);
    if (e.stereo) {
      const SAMPLEDATA& right = m.samples[e.right_sample];
      r.right_frames = uint32_t(std::max(right.data_bytes, 0)) / per_frame;
      r.right_source_offset = uint32_t(right.data_offset);
    }
    e.output = int32_t(image.samples.size());
    image.samples.push_back(std::move(r));
  }
  // Halves written as two mono samples keep their link; joined pairs need none.
  const std::vector<int32_t> outputs = outputs_by_sample();
  const uint32_t S = uint32_t(outputs.size());
  for (const SampleEntry& e : sample_list_) {
    const SAMPLEDATA& s = m.samples[e.sample];
    // This needs a second pass, since the partner's record may come later in the list than the
    // left half's.
    if (s.stereo_role != SAMPLE_LEFT || !s.has_partner(S) || e.output < 0) continue;
    const int32_t partner = outputs[size_t(s.partner_index())];
    // The link is the record index plus one: a right half in record 4 gives 5. The right half of a
    // joined pair has no record, so its -1 gives no link.
    if (partner >= 0) image.samples[size_t(e.output)].partner = uint32_t(partner) + 1;
  }
}

// build_zone writes this span and tell_held_zone_loops reports it, so both go through here and
// can't disagree. A zone without a loop of its own keeps its stored values, marked as not held.
formats::HeldSpan NEWFORMAT::own_loop(const ZONEDATA& z, uint32_t sample) const {
  if (!formats::has_own_loop(z)) return {z.loop_start, z.loop_end, false};
  return formats::held_loop(z.loop_start, z.loop_end, record_frames(bank_->samples[sample]));
}

// Looks at listed zones that loop by generator (modes 1 and 3) or by play mode 3 to 5. It needs
// the zone list and in_, so export_bank calls it before clearing them.
void NEWFORMAT::tell_held_zone_loops() {
  const FormOptions& options = in_->options;
  // (The right half of a pair loops as its left half does.)
  for (const ZoneEntry& e : zone_list_) {
    if (!e.listed) continue;
    const ZONEDATA& z = bank_->zones[e.zone];
    const int32_t modes = z.gen_set[GEN_SAMPLE_MODES] ? SF2::round_int(z.gens[GEN_SAMPLE_MODES]) : 0;
    const bool looped = modes == 1 || modes == 3 || (z.play_mode >= 3 && z.play_mode <= 5);
    const formats::HeldSpan loop = own_loop(z, e.sample);
    if (looped && loops_told_.first(e.sample, loop))
      status(formats::held_loop_text(options.FLanguage, get_text(bank_->samples[e.sample].name), loop));
  }
}

// Turns the sample list into a table by bank sample index; -1 marks a sample without a record of
// its own, be it unlisted, skipped or the right half of a joined pair.
std::vector<int32_t> NEWFORMAT::outputs_by_sample() const {
  std::vector<int32_t> outputs(sample_listed_.size(), -1);
  for (const SampleEntry& e : sample_list_) outputs[e.sample] = e.output;
  return outputs;
}

// Fills one preset record: its naming, its layers, then the zones among entries that are still
// listed and whose sample got a record. It runs on export_bank's second thread, so it may only
// read the shared lists.
void NEWFORMAT::import_zones(SYNTH_PRESET& record, uint32_t p, const std::vector<int32_t>& outputs,
                             const std::vector<uint32_t>& entries) {
  const SF2& m = *bank_;
  const PRESETDATA& preset = m.presets[p];
  record.name = vrlp::fit_name(get_text(preset.name), MAX_NAME);
  record.program = preset.program;
  record.bank = preset.drum ? 128 : preset.bank;
  record.drum = preset.drum ? 1 : 0;
  std::unordered_map<uint32_t, int32_t> positions;
  for (int l : reflist::layers_in(preset.layer_list))
    if (l >= 0 && uint32_t(l) < m.layer_count && uint32_t(l) < m.layers.size()) {
      record.layers.push_back(SYNTH_LAYER{0, get_text(m.layers[l].name)});
      // Taken after the push, the position counts from 1. A layer named twice in the list adds two
      // records, but emplace keeps the first position for its zones.
      positions.emplace(uint32_t(l), int32_t(record.layers.size()));
    }
  for (const uint32_t k : entries) {
    const ZoneEntry& e = zone_list_[k];
    if (e.preset != p || !e.listed || outputs[e.sample] < 0) continue;
    SYNTH_ZONE& z = record.zones.emplace_back();
    build_zone(z, e, positions, uint32_t(outputs[e.sample]));
  }
}

// Starts from the defaults of init_zone_record and overwrites generator fields only where they are
// set. Later steps build on earlier ones: the fades on the key and velocity ranges, the modulation
// envelope's cutoff depth on the cutoff, and the final root key on the scale tuning.
void NEWFORMAT::build_zone(SYNTH_ZONE& out, const ZoneEntry& e, const std::unordered_map<uint32_t, int32_t>& positions,
                           uint32_t output) const {
  const SF2& m = *bank_;
  const ZONEDATA& z = m.zones[e.zone];
  init_zone_record(out);
  out.key_low = e.key_low, out.key_high = e.key_high, out.vel_low = e.vel_low, out.vel_high = e.vel_high;
  if (const auto at = positions.find(e.layer); at != positions.end()) out.layer = at->second;
  out.sample = output;

  uint8_t f[64], rf[64];
  float v[64], rv[64];
  resolve_zone_values(e.layer, e.zone, f, v);
  if (e.stereo) resolve_zone_values(e.right_layer, e.right_zone, rf, rv);

  if (e.stereo) {
    // Pan arrives in percent, so times 10 returns it to tenths. Unset halves sit at -500 and 500
    // and cancel to a centred 0; a left at -500 with a right at 300 gives -200.
    const float left = f[GEN_PAN] ? v[GEN_PAN] * 10.0f : -500.0f;
    const float right = rf[GEN_PAN] ? rv[GEN_PAN] * 10.0f : 500.0f;
    out.pan = left + right;
  } else {
    out.pan = f[GEN_PAN] ? v[GEN_PAN] * 10.0f : 0.0f;
  }
  out.pan_rounded = SF2::round_int(out.pan);

  // The zone's own loop inside its sample's frames and in order.
  const formats::HeldSpan loop = own_loop(z, e.sample);
  out.loop_start = loop.start;
  out.loop_end = loop.end;
  if (z.gen_set[GEN_SAMPLE_MODES]) {
    // Modes 0 and 2 do not loop and give play mode 1; 1 gives 3 and 3 gives 4. The zone's own play
    // mode, when in 1 to 6, is applied afterwards and overrides this.
    switch (SF2::round_int(z.gens[GEN_SAMPLE_MODES])) {
      case 0: case 2: out.play_mode = 1; break;
      case 1: out.play_mode = 3; break;
      case 3: out.play_mode = 4; break;
      default: break;
    }
  }
  if (z.play_mode >= 1 && z.play_mode <= 6) out.play_mode = z.play_mode;
  // One with nothing of it inside the frames is left out: the zone does not loop.
  if (loop.held && loop.empty() && (out.play_mode == 3 || out.play_mode == 4 || out.play_mode == 5))
    out.play_mode = 1;
  // Play modes 1 and 2 carry no loop points. This must follow the empty-loop test, which may just
  // have set play mode 1.
  if (out.play_mode == 1 || out.play_mode == 2) out.loop_start = out.loop_end = 0;

  if (z.start_override_set) out.start_override = uint32_t(z.start_override);
  if (z.end_override_set) out.end_override = uint32_t(z.end_override);

  // A zone that does not set its root key plays its sample at the sample's
  // root; the file keeps roots only in zones, so that one is written.
  if (z.gen_set[GEN_ROOT_KEY]) {
    out.root_key = round16(z.gens[GEN_ROOT_KEY], 0, 127);
  } else {
    // A sample root outside 0 to 127 is not used, and the record's default stands.
    const int16_t root = m.samples[e.sample].root_key;
    if (root >= 0 && root <= 127) out.root_key = root;
  }
  if (z.gen_set[GEN_EXCLUSIVE_CLASS]) out.exclusive_class = round16(z.gens[GEN_EXCLUSIVE_CLASS], 0, 255);

  out.voice_group = int16_t(std::clamp<int>(z.voice_group, 0, 128));
  out.voice_count = int16_t(std::clamp<int>(z.voice_count, 0, 2048));
  out.voice_kill_mode = z.voice_kill_mode;
  out.voice_fade_time = std::clamp<int32_t>(z.voice_fade_time, 0, 100000);

  // Times under 10 microseconds become 0 and long ones stop at 200 seconds. A time set to -12000
  // is about 0.00098 seconds and so is kept.
  auto time = [](float t) { return t < 0.00001f ? 0.0f : std::min(t, 200.0f); };
  // Gives 2 to the power of cents / per, so 1200 at 1200 per doubling is a factor of 2, as is 6 at
  // 6 per doubling.
  auto ratio = [](float cents, float per, float limit) { return float(std::exp2(std::clamp(cents / per, -limit, limit))); };
  if (f[GEN_SCALE_TUNING]) out.scale_tuning = round16(v[GEN_SCALE_TUNING], -1200, 1200);
  if (f[GEN_FINE_TUNE]) out.fine_tune = std::clamp(v[GEN_FINE_TUNE], -2400.0f, 2400.0f);
  if (f[GEN_COARSE_TUNE]) out.coarse_tune = round16(v[GEN_COARSE_TUNE], -200, 200);
  // A raw attenuation of 60 reaches here as 60 * -0.0385 = -2.31, and 2^(-2.31 / 6) is a factor of
  // about 0.77.
  if (f[GEN_ATTENUATION]) out.volume = float(std::exp2(std::clamp(v[GEN_ATTENUATION], -144.0f, 144.0f) / 6.0));
  if (f[GEN_REVERB_SEND]) out.reverb = round16(v[GEN_REVERB_SEND] * 10.0, 0, 1000);
  if (f[GEN_CHORUS_SEND]) out.chorus = round16(v[GEN_CHORUS_SEND] * 10.0, 0, 1000);
  const struct {
    int slot;
    float SYNTH_ZONE::*field;
  } times[] = {{GEN_VOL_ENV_DELAY, &SYNTH_ZONE::vol_env_delay},     {GEN_VOL_ENV_ATTACK, &SYNTH_ZONE::vol_env_attack},
               {GEN_VOL_ENV_HOLD, &SYNTH_ZONE::vol_env_hold},       {GEN_VOL_ENV_DECAY, &SYNTH_ZONE::vol_env_decay},
               {GEN_VOL_ENV_RELEASE, &SYNTH_ZONE::vol_env_release}, {GEN_MOD_ENV_DELAY, &SYNTH_ZONE::mod_env_delay},
               {GEN_MOD_ENV_ATTACK, &SYNTH_ZONE::mod_env_attack},   {GEN_MOD_ENV_HOLD, &SYNTH_ZONE::mod_env_hold},
               {GEN_MOD_ENV_DECAY, &SYNTH_ZONE::mod_env_decay},     {GEN_MOD_ENV_RELEASE, &SYNTH_ZONE::mod_env_release}};
  for (const auto& t : times)
    if (f[t.slot]) out.*t.field = time(v[t.slot]);
  if (f[GEN_VOL_ENV_SUSTAIN]) out.vol_env_sustain = std::clamp(v[GEN_VOL_ENV_SUSTAIN], 0.0f, 1.0f);
  if (f[GEN_MOD_ENV_SUSTAIN]) out.mod_env_sustain = std::clamp(v[GEN_MOD_ENV_SUSTAIN], 0.0f, 1.0f);
  if (f[GEN_FILTER_CUTOFF]) out.cutoff = std::clamp(v[GEN_FILTER_CUTOFF], 20.0f, 20000.0f);
  if (f[GEN_FILTER_Q]) out.resonance = std::clamp(v[GEN_FILTER_Q], 0.0f, 96.0f);
  if (f[GEN_MOD_LFO_TO_PITCH]) out.mod_lfo_to_pitch = round16(v[GEN_MOD_LFO_TO_PITCH], -32768, 32767);
  if (f[GEN_VIB_LFO_TO_PITCH]) out.vib_lfo_to_pitch = round16(v[GEN_VIB_LFO_TO_PITCH], -32768, 32767);
  if (f[GEN_MOD_ENV_TO_PITCH]) out.mod_env_to_pitch = round16(v[GEN_MOD_ENV_TO_PITCH], -32768, 32767);
  if (f[GEN_MOD_LFO_DELAY]) out.mod_lfo_delay = v[GEN_MOD_LFO_DELAY];
  if (f[GEN_MOD_LFO_FREQ]) out.mod_lfo_freq = v[GEN_MOD_LFO_FREQ];
  if (f[GEN_VIB_LFO_DELAY]) out.vib_lfo_delay = v[GEN_VIB_LFO_DELAY];
  if (f[GEN_VIB_LFO_FREQ]) out.vib_lfo_freq = v[GEN_VIB_LFO_FREQ];
  if (f[GEN_MOD_LFO_TO_FILTER]) out.mod_lfo_to_cutoff = ratio(v[GEN_MOD_LFO_TO_FILTER], 1200.0f, 16.0f);
  if (f[GEN_MOD_LFO_TO_VOLUME]) out.mod_lfo_to_volume = ratio(v[GEN_MOD_LFO_TO_VOLUME], 6.0f, 16.0f);
  if (f[GEN_MOD_ENV_TO_FILTER]) {
    if (cutoff_depth_in_cents(m.source_format)) {
      out.mod_env_to_cutoff = ratio(v[GEN_MOD_ENV_TO_FILTER], 1200.0f, 16.0f);
    } else {
      // Other sources give the depth as a share of the way to the cutoff's limit.
      const float c = std::clamp(v[GEN_MOD_ENV_TO_FILTER] / 1200.0f, -1.0f, 1.0f);
      const float target = out.cutoff + c * ((c > 0 ? 20000.0f : 20.0f) - out.cutoff);
      out.mod_env_to_cutoff = target / out.cutoff;
    }
  }

  out.dim_count = std::clamp(z.dim_count, 0, MAX_DIMENSIONS);
  std::memcpy(out.dims, z.dims, sizeof out.dims);

  auto width = [](int v) { return int16_t(std::clamp(v, 0, 127)); };
  // Fades are stored as widths from the zone's edge. A fade in up to key 60 is 12 wide if the zone
  // starts at 48, but 5 if its layer cut the start to 55. Equal points mean no fade, and the
  // inversion flag is then not taken over.
  if (z.fades[0] < z.fades[1]) out.key_fade.in = width(z.fades[1] - out.key_low), out.key_fade_inverted = z.key_invert;
  if (z.fades[2] < z.fades[3]) out.key_fade.out = width(out.key_high - z.fades[2]), out.key_fade_inverted = z.key_invert;
  if (z.fades[4] < z.fades[5]) out.vel_fade.in = width(z.fades[5] - out.vel_low), out.vel_fade_inverted = z.vel_invert;
  if (z.fades[6] < z.fades[7]) out.vel_fade.out = width(out.vel_high - z.fades[6]), out.vel_fade_inverted = z.vel_invert;
  out.round_robin = z.round_robin_length;

  // Without key tracking the zone sounds the same on every key: the middle one is the root.
  if (out.scale_tuning == 0) out.root_key = int16_t((out.key_low + out.key_high) / 2);
}

// Numbers run from 0 over the written presets, not over the bank's, so a preset that is not
// exported leaves no gap.
void NEWFORMAT::number_preset_records(std::vector<SYNTH_PRESET>& presets) {
  for (size_t p = 0; p < presets.size(); ++p) {
    presets[p].number = int32_t(p);
    for (SYNTH_ZONE& z : presets[p].zones) z.sample_number = uint16_t(z.sample);
  }
}

// Numbers a whole image in one call; export_bank does the two halves apart, since its presets are
// made on another thread.
void NEWFORMAT::number_records(SYNTH_BANK& image) {
  number_preset_records(image.presets);
  for (size_t s = 0; s < image.samples.size(); ++s) image.samples[s].number = int32_t(s);
}

// Runs the export in a fixed order: mark zones and samples, list the samples, join pairs, make
// sample records, then make the presets on a side thread while the files are written. Each step
// needs the lists as the one before left them. in_ and bank_ point into the caller's inputs and
// are cleared at the end, so they do not outlive them.
formats::WriteResult NEWFORMAT::export_bank(const formats::WriteInputs& in) {
  in_ = &in;
  bank_ = &in.bank;
  const SF2& m = in.bank;
  // Presets count from 1 here, so the last usable index is one less than the vector's size. An
  // empty vector is tested apart, as 0 - 1 would wrap.
  const uint32_t P = std::min<uint32_t>(m.preset_count, m.presets.empty() ? 0 : uint32_t(m.presets.size() - 1));
  const uint32_t S = std::min<uint32_t>(m.sample_count, uint32_t(m.samples.size()));
  status("Quillmark Bank export: [" + file_name_part(in.path) + "]");

  SYNTH_BANK image;
  zone_list_.clear();
  sample_list_.clear();
  zone_export_.assign(std::min<size_t>(m.zone_count, m.zones.size()), 0);
  zone_paired_.assign(zone_export_.size(), 0);
  sample_listed_.assign(S, 0);
  sample_paired_.assign(S, 0);
  for (uint32_t p = 1; p <= P; ++p)
    if (m.presets[p].export_mark) collect_preset_zones(p);
  // Samples marked for export are listed even when no written zone plays them.
  for (uint32_t i = 0; i < S; ++i)
    if (m.samples[i].export_mark) sample_listed_[i] = 1;
  status("Creating sample list");
  collect_samples();
  status("Creating stereo samples");
  pair_stereo_samples();
  status("Importing samples");
  import_samples(image);
  status("Importing zones");
  // The preset records, and their part of the bank file, need nothing of
  // where the samples are written: they are made on a second thread while
  // the sample files are written, where a processor is free. That thread
  // reads the bank and the lists, and writes only image.presets and part.
  BankFilePresets part;
  formats::SideTask presets([&] {
    // Each preset's zone entries, in list order, and the samples' records:
    // found once for all presets.
    const std::vector<int32_t> outputs = outputs_by_sample();
    std::vector<std::vector<uint32_t>> entries(size_t(P) + 1);
    for (size_t k = 0; k < zone_list_.size(); ++k)
      if (zone_list_[k].preset <= P) entries[zone_list_[k].preset].push_back(uint32_t(k));
    for (uint32_t p = 1; p <= P; ++p)
      if (m.presets[p].export_mark) import_zones(image.presets.emplace_back(), p, outputs, entries[p]);
    // The numbers must be in place before the records are encoded on the next line.
    number_preset_records(image.presets);
    part = encode_bank_presets(image.presets);
  });

  status("Writing...");
  // Covers the samples only: the presets belong to the side thread until it has been waited for.
  for (size_t s = 0; s < image.samples.size(); ++s) image.samples[s].number = int32_t(s);
  formats::WriteResult result;
  loops_told_ = formats::HeldLoopsTold();
  // The callback waits for the side thread before handing over part, so the bank file can't
  // receive a half-made encoding.
  write_files(image, in.path, ".bank", ".smpl", result, [&] {
    presets.wait();
    return std::move(part);
  });
  // Covers a write_files that returns without calling the callback: the task could then still be
  // using the locals and image, which free_bank is about to release.
  presets.wait();
  if (result.ok) tell_held_zone_loops();
  zone_list_.clear();
  sample_list_.clear();
  free_bank(image);
  in_ = nullptr;
  bank_ = nullptr;
  return result;
}

}  // namespace vrlp::native
