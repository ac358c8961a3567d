#include "app/fidelity/fidelity.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <set>
#include <string>
#include <unordered_map>

#include "app/convert/driver.h"
#include "app/convert/writer_registry.h"
#include "formats/format.h"
#include "formats/open_bank.h"
#include "formats/wiring.h"
#include "model/bank_model.h"
#include "model/source_format.h"
#include "model/window_state.h"
#include "app/form_state.h"
#include "platform/synth/engine.h"

namespace vrlp::fidelity {

namespace {

namespace fs = std::filesystem;

constexpr int kVelocities[4] = {10, 50, 90, 127};

// ---- Sample audio known by its content

uint64_t hash_of(const int16_t* d, size_t n) {
  uint64_t h = 1469598103934665603ull ^ uint64_t(n);
  for (size_t i = 0; i < n; ++i) {
    h ^= uint16_t(d[i]);
    h *= 1099511628211ull;
  }
  return h;
}

double correlation(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
  double ab = 0, aa = 0, bb = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    ab += double(a[i]) * b[i];
    aa += double(a[i]) * a[i];
    bb += double(b[i]) * b[i];
  }
  if (aa == 0 && bb == 0) return 1;
  if (aa == 0 || bb == 0) return 0;
  return ab / std::sqrt(aa * bb);
}

// The root mean square of the difference of two audios, over the length
// they share.
double distance(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
  const size_t n = std::min(a.size(), b.size());
  double sum = 0;
  for (size_t i = 0; i < n; ++i) sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  return n ? std::sqrt(sum / double(n)) : 0;
}

// Every channel of audio met, numbered: the source's first, then what a
// destination holds, matched to the source's by content.
class Channels {
 public:
  // What a channel's sample says of it besides its audio: the sample's name
  // (for a channel that is a sample of its own; empty for one of the two of
  // a sample that holds both) and its side (0 none, SAMPLE_LEFT or
  // SAMPLE_RIGHT: the half of a pair it is, or the channel of the two).
  struct Label {
    std::string name;
    int side = 0;
  };
  int source(std::vector<int16_t> audio, const Label& label) {
    const uint64_t h = hash_of(audio.data(), audio.size());
    auto it = by_hash_.find(h);
    int id = 0;
    if (it != by_hash_.end()) {
      id = it->second;
    } else {
      id = int(audio_.size());
      by_hash_[h] = id;
      audio_.push_back(std::move(audio));
      labels_.emplace_back();
    }
    if (!label.name.empty()) labels_[size_t(id)].names.insert(label.name);
    labels_[size_t(id)].sides |= label.side;
    return id;
  }
  // How a written channel came by its source channel.
  enum Match { Same, Trimmed, Changed };
  // The source channel with this audio (Same). Where a format documents
  // that it trims or pads samples (trimmed_ok), a source channel that this
  // audio begins with, or that begins with this audio followed only by
  // silence, each value within one step of requantising (Trimmed). Else one
  // of the same length that correlates closely (Changed); else a number of
  // its own that matches nothing (Changed). Of source channels that
  // correlate about as closely (one recording at two levels correlates
  // alike with both), the nearest in its values; and of those within three
  // times the nearest's distance (halves of a pair recorded nearly alike,
  // which a lossy codec's noise leaves apart by less than it changes them),
  // the one the written sample's name, then its side, names: by the audio
  // alone the choice among them would be the noise's, and as they play
  // alike, the label hides nothing audible.
  int destination(const std::vector<int16_t>& audio, const Label& label, bool trimmed_ok, Match& how) {
    how = Same;
    const uint64_t h = hash_of(audio.data(), audio.size());
    auto it = by_hash_.find(h);
    if (it != by_hash_.end() && it->second < int(audio_.size())) return it->second;
    const uint64_t labelled = h ^ ((std::hash<std::string>{}(label.name) + uint64_t(label.side)) * 0x9E3779B97F4A7C15ull);
    auto known = near_.find(labelled);
    if (known != near_.end()) {
      how = known->second.second;
      return known->second.first;
    }
    int best = -1;
    how = Changed;
    if (trimmed_ok) {
      size_t best_common = 0;
      for (size_t i = 0; i < audio_.size(); ++i) {
        const size_t common = common_start(audio_[i], audio);
        if (common > best_common) best_common = common, best = int(i);
      }
      if (best >= 0) how = Trimmed;
    }
    if (best < 0) {
      double best_r = 0.95;
      std::vector<std::pair<int, double>> close;
      for (size_t i = 0; i < audio_.size(); ++i) {
        const size_t n = audio_[i].size();
        if (n == 0 || (n > audio.size() ? n - audio.size() : audio.size() - n) > n / 100 + 2) continue;
        const double r = correlation(audio_[i], audio);
        if (r > 0.95) close.push_back({int(i), r});
        if (r > best_r) best_r = r, best = int(i);
      }
      // Those correlating about as closely as the best: one audio at two
      // levels correlates alike with both.
      std::vector<std::pair<int, double>> alike;  // channel, distance
      for (const auto& [i, r] : close)
        if (1 - r <= 4 * (1 - best_r)) alike.push_back({i, distance(audio_[size_t(i)], audio)});
      if (alike.size() > 1) {
        const double nearest = std::min_element(alike.begin(), alike.end(), [](const auto& x, const auto& y) {
                                 return x.second < y.second;
                               })->second;
        // How well a source channel's labels agree with the written one's.
        auto agreement = [&](int i) {
          const Labels& l = labels_[size_t(i)];
          return 2 * int(!label.name.empty() && l.names.count(label.name)) +
                 int(label.side != 0 && (l.sides & label.side));
        };
        int best_agreement = -1;
        double best_distance = 0;
        for (const auto& [i, d] : alike) {
          if (d > 3 * nearest) continue;
          const int agrees = agreement(i);
          if (agrees > best_agreement || (agrees == best_agreement && d < best_distance))
            best = i, best_agreement = agrees, best_distance = d;
        }
      }
    }
    if (best < 0) best = 1000000 + next_unknown_++;
    near_[labelled] = {best, how};
    return best;
  }

 private:
  // How many values source and written audio share when one is the start of
  // the other (written audio longer only by silence); 0 when neither is.
  static size_t common_start(const std::vector<int16_t>& source, const std::vector<int16_t>& written) {
    const size_t n = std::min(source.size(), written.size());
    if (n < 8) return 0;
    bool sound = false;
    for (size_t i = 0; i < n; ++i) {
      if (std::abs(int(source[i]) - int(written[i])) > 1) return 0;
      sound = sound || std::abs(int(source[i])) > 1;
    }
    for (size_t i = n; i < written.size(); ++i)
      if (std::abs(int(written[i])) > 1) return 0;
    return sound ? n : 0;
  }
  std::unordered_map<uint64_t, int> by_hash_;
  std::unordered_map<uint64_t, std::pair<int, Match>> near_;
  std::vector<std::vector<int16_t>> audio_;
  // The labels of the source samples each source channel was met in.
  struct Labels {
    std::set<std::string> names;
    int sides = 0;
  };
  std::vector<Labels> labels_;
  int next_unknown_ = 0;
};

// ---- What a bank plays, read from the model

// One sounding sample of a preset, with what it plays in SoundFont units.
struct Voice {
  int key_low = 0, key_high = 127, vel_low = 0, vel_high = 127;
  std::vector<int> channels;  // one, or two for a sample holding both channels
  std::string sample;
  // Pitch at key k in cents: (k - root) * scale + tune, where the sample's
  // own correction is part of the root (so scaled, as players do) and the
  // zone's coarse and fine tuning are not.
  double root = 60, scale = 100, tune = 0;
  // The sample's rate: a format that keeps a pitch correction in the rate
  // plays the sample as much higher as its rate is.
  double rate = 44100;
  bool looped = false;
  int64_t loop_start = 0, loop_end = 0, start = 0;
  double attack = -12000, hold = -12000, decay = -12000, sustain = 0, release = -12000;
  double cutoff = 13500, q = 0, pan = 0, attenuation = 0;
  int exclusive = 0;
  // The modulation envelope (delay, attack, hold, decay, sustain, release)
  // and its depths to pitch and cutoff; the two LFOs (delay, frequency, depths).
  double mod_env[6] = {-12000, -12000, -12000, -12000, 0, -12000};
  double mod_env_to_pitch = 0, mod_env_to_filter = 0;
  double mod_lfo[5] = {-12000, 0, 0, 0, 0};  // delay, freq, to pitch, to filter, to volume
  double vib_lfo[3] = {-12000, 0, 0};        // delay, freq, to pitch
  // Timecents per key (above key 60, shorter) of the volume envelope's hold
  // and decay and the modulation envelope's.
  double key_to_volume[2] = {0, 0}, key_to_mod[2] = {0, 0};
  bool sounds(int key, int vel) const {
    return key >= key_low && key <= key_high && vel >= vel_low && vel <= vel_high;
  }
  double pitch(int key) const {
    return (key - root) * scale * 100 + tune + (rate > 0 ? 1200 * std::log2(rate / 44100) : 0);
  }
};

struct Preset {
  std::string name;
  int bank = 0, program = 0;
  std::vector<Voice> voices;
  std::string file{};  // for a written preset alone in its file, the file's name without extension
};

// What the resolver takes from a generator block: values and set flags.
struct Gens {
  double v[GEN_SLOT_COUNT] = {};
  bool set[GEN_SLOT_COUNT] = {};
  template <class G>
  void overlay(const G* gens, const uint8_t* flags) {
    for (int i = 0; i < GEN_SLOT_COUNT; ++i)
      if (flags[i]) v[i] = double(gens[i]), set[i] = true;
  }
  double get(int slot, double fallback) const { return set[slot] ? v[slot] : fallback; }
};

// The range a SoundFont player holds a generator's summed value to as it
// plays it (FluidSynth plays the tunings, the attenuation and the cutoff as
// summed: it holds the cutoff only after an LFO or envelope has moved it).
double held_to_range(int slot, double v) {
  struct Range {
    int slot;
    double low, high;
  };
  static constexpr Range kRanges[] = {
      {GEN_MOD_LFO_TO_PITCH, -12000, 12000}, {GEN_VIB_LFO_TO_PITCH, -12000, 12000}, {GEN_MOD_ENV_TO_PITCH, -12000, 12000},
      {GEN_FILTER_Q, 0, 960},                {GEN_MOD_LFO_TO_FILTER, -12000, 12000},
      {GEN_MOD_ENV_TO_FILTER, -12000, 12000}, {GEN_MOD_LFO_TO_VOLUME, -960, 960},   {GEN_PAN, -500, 500},
      {GEN_MOD_LFO_DELAY, -12000, 5000},     {GEN_MOD_LFO_FREQ, -16000, 4500},      {GEN_VIB_LFO_DELAY, -12000, 5000},
      {GEN_VIB_LFO_FREQ, -16000, 4500},      {GEN_MOD_ENV_DELAY, -12000, 5000},     {GEN_MOD_ENV_ATTACK, -12000, 8000},
      {GEN_MOD_ENV_HOLD, -12000, 5000},      {GEN_MOD_ENV_DECAY, -12000, 8000},     {GEN_MOD_ENV_SUSTAIN, 0, 1000},
      {GEN_MOD_ENV_RELEASE, -12000, 8000},   {GEN_VOL_ENV_DELAY, -12000, 5000},     {GEN_VOL_ENV_ATTACK, -12000, 8000},
      {GEN_VOL_ENV_HOLD, -12000, 5000},      {GEN_VOL_ENV_DECAY, -12000, 8000},     {GEN_VOL_ENV_SUSTAIN, 0, 1440},
      {GEN_VOL_ENV_RELEASE, -12000, 8000}};
  for (const Range& r : kRanges)
    if (r.slot == slot) return std::clamp(v, r.low, r.high);
  return v;
}

void range_of(const Gens& g, int slot, int& lo, int& hi) {
  if (!g.set[slot]) return;
  const int r = int(std::lround(g.v[slot]));
  lo = std::max(lo, r & 0x7F);
  hi = std::min(hi, (r >> 8) & 0x7F);
}

struct WrittenAudio {
  bool trimmed_ok = false;  // the format documents trimming or padding its samples
  int64_t changed = 0;      // channels that match no source channel's audio
  int64_t trimmed = 0;      // channels that match one up to trimming and requantising
};

// The presets of the bank, each sample's audio numbered through channels: as
// the source's when written is null.
std::vector<Preset> read_presets(SF2& bank, TForm1State& form, Channels& ids, WrittenAudio* written) {
  const bool as_source = written == nullptr;
  formats::ModelSamples samples(bank, form);
  std::vector<std::vector<int>> sample_channels(bank.sample_count);
  std::vector<bool> fetched(bank.sample_count, false);
  auto channels_of = [&](uint16_t index) -> const std::vector<int>& {
    if (!fetched[index]) {
      fetched[index] = true;
      const SAMPLEDATA& s = bank.samples[index];
      // A sample holding both channels, not one half of such a sample.
      const bool both = s.channels == 2 && s.interleaved && s.stereo_role != SAMPLE_LEFT && s.stereo_role != SAMPLE_RIGHT;
      SAMPLEBUFFERS b;
      if (!samples.fetch(index, both ? 2 : 1, 16, b)) b.clear();
      auto words = [](const std::vector<uint8_t>& v, uint32_t bytes) {
        std::vector<int16_t> out(std::min<size_t>(bytes, v.size()) / 2);
        for (size_t i = 0; i < out.size(); ++i) out[i] = int16_t(v[2 * i] | (v[2 * i + 1] << 8));
        return out;
      };
      std::vector<std::vector<int16_t>> audio{words(b.left, b.left_bytes)};
      if (both) audio.push_back(words(b.right, b.right_bytes));
      const int side = s.stereo_role == SAMPLE_LEFT || s.stereo_role == SAMPLE_RIGHT ? s.stereo_role : 0;
      for (size_t c = 0; c < audio.size(); ++c) {
        auto& a = audio[c];
        const Channels::Label label = both ? Channels::Label{{}, c == 0 ? SAMPLE_LEFT : SAMPLE_RIGHT}
                                           : Channels::Label{get_text(s.name), side};
        if (as_source) {
          sample_channels[index].push_back(ids.source(std::move(a), label));
        } else {
          Channels::Match how = Channels::Same;
          sample_channels[index].push_back(ids.destination(a, label, written->trimmed_ok, how));
          if (how == Channels::Changed) ++written->changed;
          if (how == Channels::Trimmed) ++written->trimmed;
        }
      }
    }
    return sample_channels[index];
  };

  std::vector<Preset> out;
  for (uint32_t p = 1; p <= bank.preset_count && p < bank.presets.size(); ++p) {
    const PRESETDATA& P = bank.presets[p];
    // A drum kit is bank 128 to a player (the model keeps it as a flag).
    Preset preset{get_text(P.name), P.drum ? 128 : int(P.bank), P.program, {}};
    const std::vector<int> layers = reflist::layers(P.layer_list);
    Gens global_layer;
    for (int l : layers)
      if (l >= 0 && uint32_t(l) < bank.layer_count && bank.layers[l].global)
        global_layer.overlay(bank.layers[l].gens, bank.layers[l].gen_set);
    for (int l : layers) {
      if (l < 0 || uint32_t(l) >= bank.layer_count || bank.layers[l].global) continue;
      const LAYERDATA& L = bank.layers[l];
      Gens layer = global_layer;
      layer.overlay(L.gens, L.gen_set);
      const std::vector<int> zones = reflist::zones(L.zone_list);
      Gens global_zone;
      for (int z : zones)
        if (z >= 0 && uint32_t(z) < bank.zone_count && bank.zones[z].global)
          global_zone.overlay(bank.zones[z].gens, bank.zones[z].gen_set);
      for (int z : zones) {
        if (z < 0 || uint32_t(z) >= bank.zone_count) continue;
        const ZONEDATA& Z = bank.zones[z];
        if (Z.global || Z.sample >= bank.sample_count) continue;
        Gens zone = global_zone;
        zone.overlay(Z.gens, Z.gen_set);
        const SAMPLEDATA& s = bank.samples[Z.sample];
        Voice v;
        range_of(layer, GEN_KEY_RANGE, v.key_low, v.key_high);
        range_of(layer, GEN_VEL_RANGE, v.vel_low, v.vel_high);
        range_of(zone, GEN_KEY_RANGE, v.key_low, v.key_high);
        range_of(zone, GEN_VEL_RANGE, v.vel_low, v.vel_high);
        if (v.key_low > v.key_high || v.vel_low > v.vel_high) continue;
        v.channels = channels_of(Z.sample);
        v.sample = get_text(s.name);
        // A player adds the preset's amount to the instrument's value and
        // holds most sums to the generator's range.
        auto sum = [&](int slot, double fallback) {
          return held_to_range(slot, zone.get(slot, fallback) + layer.get(slot, 0));
        };
        const double root = zone.get(GEN_ROOT_KEY, -1);
        // The sample's own correction plays only where the source keeps it
        // apart from the zones (a SoundFont's); elsewhere the zones hold it.
        const double correction = sample_tune_is_separate(bank.source_format) ? s.fine_tune : 0.0;
        v.root = (root >= 0 && root <= 127 ? root : s.root_key) - correction / 100.0;
        v.scale = sum(GEN_SCALE_TUNING, 100) / 100.0;
        v.rate = s.rate;
        v.tune = sum(GEN_COARSE_TUNE, 0) * 100 + sum(GEN_FINE_TUNE, 0);
        const int modes = int(std::lround(zone.get(GEN_SAMPLE_MODES, 0)));
        v.looped = modes == 1 || modes == 3;
        if (v.looped) v.loop_start = Z.loop_start, v.loop_end = Z.loop_end;
        if (Z.start_override_set)
          v.start = Z.start_override;
        else
          v.start = int64_t(std::lround(global_zone.get(GEN_START_OFFSET, 0))) +
                    32768 * int64_t(std::lround(global_zone.get(GEN_START_COARSE_OFFSET, 0)));
        v.attack = sum(GEN_VOL_ENV_ATTACK, -12000);
        v.hold = sum(GEN_VOL_ENV_HOLD, -12000);
        v.decay = sum(GEN_VOL_ENV_DECAY, -12000);
        v.sustain = sum(GEN_VOL_ENV_SUSTAIN, 0);
        v.release = sum(GEN_VOL_ENV_RELEASE, -12000);
        v.cutoff = sum(GEN_FILTER_CUTOFF, 13500);
        v.q = sum(GEN_FILTER_Q, 0);
        v.pan = sum(GEN_PAN, 0);
        v.attenuation = sum(GEN_ATTENUATION, 0);
        v.exclusive = int(std::lround(zone.get(GEN_EXCLUSIVE_CLASS, 0)));
        const int mod_env_slots[6] = {GEN_MOD_ENV_DELAY, GEN_MOD_ENV_ATTACK,  GEN_MOD_ENV_HOLD,
                                      GEN_MOD_ENV_DECAY, GEN_MOD_ENV_SUSTAIN, GEN_MOD_ENV_RELEASE};
        for (int k = 0; k < 6; ++k) v.mod_env[k] = sum(mod_env_slots[k], v.mod_env[k]);
        v.mod_env_to_pitch = sum(GEN_MOD_ENV_TO_PITCH, 0);
        v.mod_env_to_filter = sum(GEN_MOD_ENV_TO_FILTER, 0);
        const int mod_lfo_slots[5] = {GEN_MOD_LFO_DELAY, GEN_MOD_LFO_FREQ, GEN_MOD_LFO_TO_PITCH, GEN_MOD_LFO_TO_FILTER,
                                      GEN_MOD_LFO_TO_VOLUME};
        for (int k = 0; k < 5; ++k) v.mod_lfo[k] = sum(mod_lfo_slots[k], v.mod_lfo[k]);
        const int vib_lfo_slots[3] = {GEN_VIB_LFO_DELAY, GEN_VIB_LFO_FREQ, GEN_VIB_LFO_TO_PITCH};
        for (int k = 0; k < 3; ++k) v.vib_lfo[k] = sum(vib_lfo_slots[k], v.vib_lfo[k]);
        auto per_key = [&](int slot) { return std::clamp(sum(slot, 0), -1200.0, 1200.0); };
        v.key_to_volume[0] = per_key(GEN_KEY_TO_VOL_ENV_HOLD);
        v.key_to_volume[1] = per_key(GEN_KEY_TO_VOL_ENV_DECAY);
        v.key_to_mod[0] = per_key(GEN_KEY_TO_MOD_ENV_HOLD);
        v.key_to_mod[1] = per_key(GEN_KEY_TO_MOD_ENV_DECAY);
        preset.voices.push_back(std::move(v));
      }
    }
    out.push_back(std::move(preset));
  }
  return out;
}

bool open_file(BankDocument& document, TForm1State& form, const std::string& path, std::string& error) {
  form = TForm1State{};
  form.FPathList = {{false, path}};
  form.FBankIndex = 0;
  form.all_formats = 1;
  error.clear();
  if (open_bank(document, form, 0, &error)) return true;
  if (error.empty()) error = "no reader took it";
  return false;
}

// ---- Matching written presets to the source's

std::string plain_name(const std::string& s) {
  std::string out;
  for (unsigned char c : s)
    if (std::isalnum(c)) out += char(std::tolower(c));
  return out;
}

// For each source preset, the index of its written preset (−1 none): by
// name, then by the name's letters and digits, then by bank and program.
template <class A, class B>
std::vector<int> match_presets(const std::vector<A>& source, const std::vector<B>& written) {
  std::vector<int> match(source.size(), -1);
  std::vector<bool> used(written.size(), false);
  auto pass = [&](auto same) {
    for (size_t i = 0; i < source.size(); ++i) {
      if (match[i] >= 0) continue;
      int found = -1, count = 0;
      for (size_t j = 0; j < written.size(); ++j)
        if (!used[j] && same(source[i], written[j])) {
          if (found < 0) found = int(j);
          ++count;
        }
      if (found >= 0) {
        match[i] = found;
        used[size_t(found)] = true;
      }
    }
  };
  auto bank_program = [](const auto& a, const auto& b) { return a.bank == b.bank && a.program == b.program; };
  // A preset alone in a file that bears its whole name first: formats that
  // cut names may give two files' presets one name ("Church Organ" and
  // "Church Organ 2" both "CHURCH ORGAN").
  pass([](const A& a, const B& b) { return !b.file.empty() && plain_name(a.name) == plain_name(b.file); });
  pass([&](const A& a, const B& b) { return a.name == b.name && bank_program(a, b); });
  pass([](const A& a, const B& b) { return a.name == b.name; });
  pass([](const A& a, const B& b) { return !plain_name(a.name).empty() && plain_name(a.name) == plain_name(b.name); });
  // A name the format cut to its length.
  pass([](const A& a, const B& b) {
    const std::string x = plain_name(a.name), y = plain_name(b.name);
    return y.size() >= 6 && x.size() > y.size() && x.compare(0, y.size(), y) == 0;
  });
  pass([&](const A& a, const B& b) { return bank_program(a, b); });
  return match;
}

// ---- The values check

// A difference is described only where it is listed; the notes compare
// voices hundreds of thousands of times.
struct Difference {
  const char* field = "";
  double source = 0, written = 1e9;  // the two values, in the field's unit
  // How it reads: the two values, or a loop switched, a loop moved, an
  // exclusive class set on one side only (by these numbers).
  enum Kind : uint8_t { Values, LoopSwitch, LoopMoved, Exclusive } kind = Values;
  int64_t n[4] = {};
};

std::string describe(const Difference& d) {
  char text[200];
  switch (d.kind) {
    case Difference::Values:
      std::snprintf(text, sizeof text, "%s %g, written %g", d.field, d.source, d.written);
      break;
    case Difference::LoopSwitch:
      std::snprintf(text, sizeof text, "loop %s, written %s", d.n[0] ? "on" : "off", d.n[1] ? "on" : "off");
      break;
    case Difference::LoopMoved:
      std::snprintf(text, sizeof text, "loop %lld-%lld, written %lld-%lld", (long long)d.n[0], (long long)d.n[1],
                    (long long)d.n[2], (long long)d.n[3]);
      break;
    case Difference::Exclusive:
      std::snprintf(text, sizeof text, "exclusive class %d, written %d", int(d.n[0]), int(d.n[1]));
      break;
  }
  return text;
}

// The attenuation a note at velocity vel plays with, in generator units.
// FluidSynth plays four tenths of the generator plus what the velocity and
// the channel volume (100) take off through the default modulators
// (400 log10(127 / value) centibels each), and holds the total to 0-1440
// centibels: a negative sum plays as a gain until the total reaches full
// level.
double played_attenuation(double attenuation, int vel) {
  const double modulated = 400 * (std::log10(127.0 / std::max(vel, 1)) + std::log10(127.0 / 100));
  return std::clamp(attenuation, -modulated / 0.4, 1440.0);
}

void compare_voices(const Voice& a, const Voice& b, int key, int vel, std::vector<Difference>& out) {
  auto differ = [&](const char* field, double x, double y, double tolerance) {
    if (std::fabs(x - y) <= tolerance) return;
    out.push_back({field, x, y});
  };
  // Times below a millisecond all sound as none.
  auto time = [&](const char* field, double x, double y) {
    if (x < -9966 && y < -9966) return;
    differ(field, x, y, 25);
  };
  // A zone that follows the keyboard otherwise than the source's plays other
  // pitches away from its root: a difference of its own, so that a format
  // that holds key tracking only in part names that, not every root or tune.
  differ(std::fabs(a.scale - b.scale) > 1e-6 ? "key tracking" : "pitch", a.pitch(key), b.pitch(key), 1.5);
  if (a.looped != b.looped) {
    out.push_back({"loop", 0, 1e9, Difference::LoopSwitch, {a.looped, b.looped}});
  } else if (a.looped && (a.loop_start != b.loop_start || a.loop_end != b.loop_end)) {
    out.push_back({"loop", 0, 1e9, Difference::LoopMoved, {a.loop_start, a.loop_end, b.loop_start, b.loop_end}});
  }
  differ("start", double(a.start), double(b.start), 0);
  time("attack", a.attack, b.attack);
  // An envelope that sustains at full level after its attack plays the same
  // whatever its hold and decay (a decay to full goes nowhere).
  const auto full = [](double x, double y) { return x < 1 && y < 1; };
  // What the key adds to the hold and decay (key 60 plays them as they are).
  auto key_tracking = [&](const double x[2], const double y[2]) {
    const int k = std::fabs(x[1] - y[1]) > std::fabs(x[0] - y[0]) ? 1 : 0;
    differ("key to decay", (60 - key) * x[k], (60 - key) * y[k], 25);
  };
  if (!full(a.sustain, b.sustain)) {
    time("hold", a.hold, b.hold);
    time("decay", a.decay, b.decay);
    key_tracking(a.key_to_volume, b.key_to_volume);
  }
  differ("sustain", std::clamp(a.sustain, 0.0, 1440.0), std::clamp(b.sustain, 0.0, 1440.0), 5);
  time("release", a.release, b.release);
  // A player holds the cutoff to 13,500 cents after an LFO or envelope has
  // moved it: two open filters differ only where a modulation can close
  // them (a summed cutoff of 17,000 cents under a deep LFO plays unlike one
  // of 13,500).
  const auto lowest = [](const Voice& v) {
    return v.cutoff - std::fabs(v.mod_lfo[3]) - std::max(0.0, -v.mod_env_to_filter);
  };
  if (!(lowest(a) >= 13500 && lowest(b) >= 13500)) differ("cutoff", a.cutoff, b.cutoff, 10);
  differ("q", a.q, b.q, 5);
  // Pan balances the two channels of a sample that holds both: compared only
  // where both sides play the same number of channels.
  if (a.channels.size() == b.channels.size()) differ("pan", std::clamp(a.pan, -500.0, 500.0), std::clamp(b.pan, -500.0, 500.0), 5);
  differ("attenuation", played_attenuation(a.attenuation, vel), played_attenuation(b.attenuation, vel), 5);
  // The modulation envelope matters only where it reaches pitch or cutoff;
  // an LFO only where it has a depth.
  differ("mod env to pitch", a.mod_env_to_pitch, b.mod_env_to_pitch, 1);
  differ("mod env to filter", a.mod_env_to_filter, b.mod_env_to_filter, 10);
  if (a.mod_env_to_pitch != 0 || a.mod_env_to_filter != 0) {
    const char* names[6] = {"mod env", "mod env", "mod env", "mod env", "mod env", "mod env"};
    for (int k = 0; k < 6; ++k) {
      if (k == 4)
        differ(names[k], std::clamp(a.mod_env[k], 0.0, 1000.0), std::clamp(b.mod_env[k], 0.0, 1000.0), 5);
      else if (!((k == 2 || k == 3) && full(a.mod_env[4], b.mod_env[4])))
        time(names[k], a.mod_env[k], b.mod_env[k]);
    }
    if (!full(a.mod_env[4], b.mod_env[4])) key_tracking(a.key_to_mod, b.key_to_mod);
  }
  if (a.mod_lfo[2] != 0 || a.mod_lfo[3] != 0 || a.mod_lfo[4] != 0 || b.mod_lfo[2] != 0 || b.mod_lfo[3] != 0 ||
      b.mod_lfo[4] != 0) {
    time("mod lfo", a.mod_lfo[0], b.mod_lfo[0]);
    differ("mod lfo", a.mod_lfo[1], b.mod_lfo[1], 25);
    differ("mod lfo to pitch", a.mod_lfo[2], b.mod_lfo[2], 1);
    differ("mod lfo to filter", a.mod_lfo[3], b.mod_lfo[3], 10);
    differ("mod lfo to volume", a.mod_lfo[4], b.mod_lfo[4], 2);
  }
  if (a.vib_lfo[2] != 0 || b.vib_lfo[2] != 0) {
    time("vib lfo", a.vib_lfo[0], b.vib_lfo[0]);
    differ("vib lfo", a.vib_lfo[1], b.vib_lfo[1], 25);
    differ("vib lfo", a.vib_lfo[2], b.vib_lfo[2], 1);
  }
  if ((a.exclusive != 0) != (b.exclusive != 0))
    out.push_back({"exclusive", 0, 1e9, Difference::Exclusive, {a.exclusive, b.exclusive}});
}

// The channels that sound at key and velocity, sorted, into ch; the voices
// that play them into voices.
void sounding(const Preset& p, int key, int vel, std::vector<int>& ch, std::vector<int>& voices) {
  ch.clear();
  voices.clear();
  for (size_t i = 0; i < p.voices.size(); ++i)
    if (p.voices[i].sounds(key, vel)) {
      ch.insert(ch.end(), p.voices[i].channels.begin(), p.voices[i].channels.end());
      voices.push_back(int(i));
    }
  std::sort(ch.begin(), ch.end());
}

// Whether a written note plays only zones of the source's note, some (or
// all) left out: each channel it sounds, as often as it sounds it, is one
// the source sounds there (both sorted).
bool left_out(const std::vector<int>& source, const std::vector<int>& written) {
  return std::includes(source.begin(), source.end(), written.begin(), written.end());
}

// ---- The render check

struct RenderTarget {
  std::string name;
  int bank = 0, program = 0;
  int font = -1;  // engine id
  std::string file;  // as for Preset
  bool back = false;  // a written file converted back to SoundFont
};

// FluidSynth reads a bank's samples in an OpenMP team of one thread per
// core, whose threads spin while they wait for one another: with a file
// loaded per written preset that waiting was nearly all the check cost, the
// more so the busier the machine. The calling thread reads them alone (an
// OpenMP setting of its own, which nothing else of the check uses). The
// setting is looked up by name, so that it is the one of whichever OpenMP
// runtime FluidSynth brought.
void load_banks_on_one_thread() {
  using SetThreads = void (*)(int);
  static const auto set_threads = reinterpret_cast<SetThreads>(dlsym(RTLD_DEFAULT, "omp_set_num_threads"));
  if (set_threads) set_threads(1);
}

std::vector<float> render_note(synth::Engine& engine, int font, int bank, int program, int key, int vel) {
  // Whole blocks of the synthesiser, so that every note starts at the same
  // place in its block.
  const uint32_t on = uint32_t(engine.rate() * 0.3) / 64 * 64, off = uint32_t(engine.rate() * 0.15) / 64 * 64;
  std::vector<float> out(size_t(on + off) * 2, 0.0f);
  // The last note's voices are freed while rendering: silence before the next.
  engine.short_message(0xB0 | (120u << 8));  // all sound off
  engine.short_message(0xB0 | (121u << 8));  // controllers reset
  std::vector<float> flush(size_t(1024) * 2);
  engine.render(flush.data(), 1024);
  if (!engine.select(0, font, bank, program)) return out;
  engine.short_message(0x90 | uint32_t(key) << 8 | uint32_t(vel) << 16);
  engine.render(out.data(), on);
  engine.short_message(0x80 | uint32_t(key) << 8);
  engine.render(out.data() + size_t(on) * 2, off);
  return out;
}

}  // namespace

bool renders_alike(const std::vector<float>& a, const std::vector<float>& b, double* r_out, double* db_out) {
  double ab = 0, aa = 0, bb = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    ab += double(a[i]) * b[i];
    aa += double(a[i]) * a[i];
    bb += double(b[i]) * b[i];
  }
  // Two quiet renders are alike; one quiet beside one a little louder (a
  // slow attack near the threshold) is compared as any other pair.
  const double quiet = 1e-6 * double(a.size());
  if (aa < quiet && bb < quiet) return true;
  if (aa == 0 || bb == 0) return false;
  const double r = ab / std::sqrt(aa * bb);
  const double db = 10 * std::log10(aa / bb);
  if (r_out) *r_out = r;
  if (db_out) *db_out = db;
  return r >= 0.98 && std::fabs(db) <= 1.0;
}

namespace {

// Up to three keys that sound in the preset, near C3, C4 and C5.
std::vector<int> render_keys(const Preset& p) {
  std::vector<int> keys;
  for (int target : {48, 60, 72}) {
    int best = -1;
    for (int k = 0; k < 128; ++k) {
      bool any = false;
      for (const Voice& v : p.voices) any = any || v.sounds(k, 100);
      if (any && (best < 0 || std::abs(k - target) < std::abs(best - target))) best = k;
    }
    if (best >= 0 && std::find(keys.begin(), keys.end(), best) == keys.end()) keys.push_back(best);
  }
  return keys;
}

// A note every sounding voice of which plays above full level (a negative
// attenuation sum, which FluidSynth plays as a gain): a SoundFont zone holds
// no level above full, so on the way back to SoundFont the writer holds the
// zones at full level and says how many. Such a note renders alike but
// quieter, by no more than the level it asks for above full (r and db as
// renders_alike gives them).
const char* const kHeldAtFullLevel = "a level above full, which a SoundFont zone cannot hold: written back at full level";

bool held_at_full_level(const Preset& p, int key, int vel, double r, double db) {
  std::vector<int> ch, voices;
  sounding(p, key, vel, ch, voices);
  if (voices.empty()) return false;
  double most = 0;  // dB above full level
  for (int x : voices) {
    const double above = -0.04 * played_attenuation(p.voices[size_t(x)].attenuation, vel);
    if (above <= 0) return false;
    most = std::max(most, above);
  }
  return r >= 0.98 && db >= -1.0 && db <= most + 1.0;
}

// The files the driver wrote for key, by the key's extension.
std::vector<std::string> written_files(const std::string& folder, const std::string& extension) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(folder, ec)) {
    if (!e.is_regular_file()) continue;
    std::string ext = e.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (ext == extension) out.push_back(e.path().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

bool named(const std::string& key, const std::string& what) { return names_loss(key, what); }

// Whether a loss entry names field: a loss of pitch names one of key
// tracking as well.
bool names_field(const Loss& l, const std::string& field) {
  return l.what == field || (field == "key tracking" && l.what == "pitch");
}

// The differences a key's table names, its entries looked up by field once.
class Excuses {
 public:
  explicit Excuses(const std::string& key) : losses_(losses_of(key)) {}
  // A difference the table names: a loss of the field, or a step of the
  // format's resolution that the difference stays within.
  bool operator()(const Difference& d) {
    for (const Loss* l : of(d.field)) {
      if (d.source < l->from || d.source > l->to) continue;
      if (l->within <= 0) return true;
      if (std::fabs(std::clamp(d.source, l->low, l->high) - d.written) <= l->within) return true;
    }
    return false;
  }

 private:
  // The entries naming field (a name the values check spells one way).
  const std::vector<const Loss*>& of(const char* field) {
    for (const auto& [name, entries] : by_field_)
      if (name == field) return entries;
    std::vector<const Loss*> entries;
    for (const Loss& l : losses_)
      if (names_field(l, field)) entries.push_back(&l);
    by_field_.emplace_back(field, std::move(entries));
    return by_field_.back().second;
  }
  const std::vector<Loss>& losses_;
  std::deque<std::pair<const char*, std::vector<const Loss*>>> by_field_;
};

// The written voice (of those sounding, vb) that plays the source voice
// sa's first channel most like it (zones sharing a sample differ
// elsewhere): the fewest differences the key's table does not name, then
// the fewest; -1 when none plays it. Its differences go to diffs.
int best_written_voice(Excuses& excused, const Voice& sa, const Preset& b, const std::vector<int>& vb,
                       int key_number, int vel, std::vector<Difference>& diffs) {
  int best = -1;
  size_t best_unnamed = 0;
  diffs.clear();
  std::vector<Difference> d;
  for (int y : vb) {
    const Voice& sb = b.voices[size_t(y)];
    if (sa.channels.empty() || std::find(sb.channels.begin(), sb.channels.end(), sa.channels[0]) == sb.channels.end())
      continue;
    d.clear();
    compare_voices(sa, sb, key_number, vel, d);
    const size_t unnamed = size_t(std::count_if(d.begin(), d.end(), [&](const Difference& x) { return !excused(x); }));
    if (best < 0 || unnamed < best_unnamed || (unnamed == best_unnamed && d.size() < diffs.size()))
      best = y, diffs.swap(d), best_unnamed = unnamed;
  }
  return best;
}

// A source voice of a note and the written voice that plays it, with their
// differences.
struct Matched {
  int source = -1, written = -1;
  std::vector<Difference> diffs;
};

// The written voices (vb) that play the source voices (va) of a note, each
// channel a written voice sounds playing one source voice: the pairs taken
// in the order of the fewest differences the key's table does not name,
// then the fewest. A source voice left without one (the written note sounds
// its channel fewer times: a zone left out, which the notes check counts)
// is not compared with a voice that plays another zone.
std::vector<Matched> matched_voices(Excuses& excused, const Preset& a, const std::vector<int>& va, const Preset& b,
                                    const std::vector<int>& vb, int key_number, int vel) {
  struct Pair {
    size_t unnamed;
    Matched m;
  };
  std::vector<Pair> pairs;
  for (int x : va) {
    const Voice& sa = a.voices[size_t(x)];
    if (sa.channels.empty()) continue;
    for (int y : vb) {
      const Voice& sb = b.voices[size_t(y)];
      if (std::find(sb.channels.begin(), sb.channels.end(), sa.channels[0]) == sb.channels.end()) continue;
      Pair p{0, {x, y, {}}};
      compare_voices(sa, sb, key_number, vel, p.m.diffs);
      p.unnamed = size_t(std::count_if(p.m.diffs.begin(), p.m.diffs.end(), [&](const Difference& d) { return !excused(d); }));
      pairs.push_back(std::move(p));
    }
  }
  std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& p, const Pair& q) {
    return p.unnamed != q.unnamed ? p.unnamed < q.unnamed : p.m.diffs.size() < q.m.diffs.size();
  });
  std::vector<Matched> out;
  std::set<int> sources;
  std::set<std::pair<int, int>> channels;  // written voice, channel
  for (Pair& p : pairs) {
    const int channel = a.voices[size_t(p.m.source)].channels[0];
    if (sources.count(p.m.source) || !channels.insert({p.m.written, channel}).second) continue;
    sources.insert(p.m.source);
    out.push_back(std::move(p.m));
  }
  return out;
}

// What sets a note that renders unlike apart: the fields in which its
// voices differ ("a+b"), "samples" when other samples sound, "values alike"
// when nothing the values check compares differs.
std::string unlike_cause(Excuses& excused, const Preset& a, const Preset& b, int key_number, int vel) {
  std::vector<int> ca, cb, va, vb;
  sounding(a, key_number, vel, ca, va);
  sounding(b, key_number, vel, cb, vb);
  if (ca != cb) return "samples";
  std::set<std::string> fields;
  for (int x : va) {
    std::vector<Difference> diffs;
    if (best_written_voice(excused, a.voices[size_t(x)], b, vb, key_number, vel, diffs) < 0) return "samples";
    for (const Difference& d : diffs) fields.insert(d.field);
  }
  std::string out;
  for (const std::string& f : fields) out += (out.empty() ? "" : "+") + f;
  return out.empty() ? "values alike" : out;
}

}  // namespace

bool names_loss(const std::string& key, const std::string& what) {
  for (const Loss& l : losses_of(key))
    if (l.what == what && l.within <= 0) return true;
  return false;
}

const std::vector<std::string>& value_fields() {
  static const std::vector<std::string> fields{
      "pitch",       "key tracking", "loop", "start",   "attack",           "hold",              "decay",   "key to decay",
      "sustain",     "release",   "cutoff",  "q",                "pan",               "attenuation", "exclusive",
      "mod env",     "mod env to pitch", "mod env to filter", "mod lfo", "mod lfo to pitch", "mod lfo to filter",
      "mod lfo to volume", "vib lfo"};
  return fields;
}

Report check_key(BankDocument& document, const std::string& source_bank, const std::string& key,
                 const std::string& work_folder, const Options& options) {
  Report report;
  report.key = key;
  const formats::DestKey* dest = formats::find_dest_key(key);
  if (!dest || !dest->write) {
    report.error = "no writer for the key";
    return report;
  }
  std::error_code ec;
  fs::remove_all(work_folder, ec);
  const std::string out_folder = work_folder + "/" + key, back_folder = work_folder + "/back";
  fs::create_directories(out_folder, ec);
  fs::create_directories(back_folder, ec);

  Channels ids;
  TForm1State form;
  SF2& bank = document.bank();
  if (!open_file(document, form, source_bank, report.error)) return report;
  const std::vector<Preset> source = read_presets(bank, form, ids, nullptr);
  report.source_presets = int(source.size());

  auto& writers = convert::program_writers();
  const convert::RunResult run =
      convert::convert_bank_headless(bank, source_bank, key, out_folder, writers, convert::model_ops());
  if (!run.ran) {
    // Why, on one line: the message the run showed.
    std::string said = run.said;
    std::replace(said.begin(), said.end(), '\r', ' ');
    std::replace(said.begin(), said.end(), '\n', ' ');
    report.error = "the conversion did not run" + (said.empty() ? std::string() : ": " + said);
    return report;
  }
  if (run.banks_failed || run.files_failed) {
    report.error = "the conversion failed (" + std::to_string(run.files_failed) + " files not written)";
    return report;
  }
  std::string extension = dest->extension;
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  const std::vector<std::string> files = written_files(out_folder, extension);
  if (files.empty()) {
    report.error = "no " + extension + " file was written";
    return report;
  }

  std::vector<Preset> written;
  WrittenAudio audio;
  audio.trimmed_ok = named(key, "trimmed");
  for (const std::string& f : files) {
    if (!open_file(document, form, f, report.error)) {
      report.error = f + ": " + report.error;
      return report;
    }
    std::vector<Preset> presets = read_presets(bank, form, ids, &audio);
    if (presets.size() == 1) presets[0].file = fs::path(f).stem().string();
    for (auto& p : presets) written.push_back(std::move(p));
  }
  report.written_presets = int(written.size());
  report.samples_changed = audio.changed;
  report.samples_trimmed = audio.trimmed;
  report.converted = true;

  auto fault = [&](const std::string& text) {
    ++report.fault_count;
    if (int(report.faults.size()) < options.max_faults_listed) report.faults.push_back(text);
  };
  if (report.samples_changed && !named(key, "audio"))
    fault(std::to_string(report.samples_changed) + " written samples match no source sample's audio");
  if (report.samples_trimmed && !named(key, "trimmed"))
    fault(std::to_string(report.samples_trimmed) + " written samples match a source sample's only when trimmed");

  // A format with no place for the source's presets is judged by its audio.
  if (named(key, "presets")) return report;

  // Notes and values.
  Excuses excused(key);
  const bool left_out_named = named(key, "notes left out");
  const std::vector<int> match = match_presets(source, written);
  std::map<std::string, int> value_faults;
  for (size_t i = 0; i < source.size(); ++i) {
    const Preset& a = source[i];
    if (match[i] < 0) {
      ++report.missing_presets;
      if (!named(key, "presets")) fault("preset \"" + a.name + "\" was not written");
      continue;
    }
    const Preset& b = written[size_t(match[i])];
    std::set<std::pair<int, int>> compared;
    // Notes that differ, and those that only leave zones out (the first of
    // each described).
    int differing_notes = 0, left_out_notes = 0;
    std::string first_note, first_left_out;
    bool written_sounds = false;
    std::vector<int> ca, cb, va, vb;
    for (int key_number = 0; key_number < 128; ++key_number)
      for (int vel : kVelocities) {
        sounding(a, key_number, vel, ca, va);
        sounding(b, key_number, vel, cb, vb);
        ++report.notes;
        written_sounds = written_sounds || !cb.empty();
        if (ca == cb) {
          ++report.notes_alike;
        } else {
          const bool only_left_out = left_out_named && left_out(ca, cb);
          int& count = only_left_out ? left_out_notes : differing_notes;
          if (!count++) {
            std::string& text = only_left_out ? first_left_out : first_note;
            text = "key " + std::to_string(key_number) + " vel " + std::to_string(vel) + ": ";
            for (int x : va) text += a.voices[size_t(x)].sample + " ";
            text += "-> written ";
            for (int x : vb) text += b.voices[size_t(x)].sample + " ";
          }
        }
        for (const Matched& m : matched_voices(excused, a, va, b, vb, key_number, vel)) {
          if (!compared.insert({m.source, m.written}).second) continue;
          const Voice& sa = a.voices[size_t(m.source)];
          for (const std::string& f : value_fields()) ++report.fields[f].compared;
          for (const Difference& d : m.diffs) {
            ++report.fields[d.field].differing;
            if (excused(d)) continue;
            if (value_faults[d.field]++ < std::max(2, options.max_faults_listed / 12))
              fault("preset \"" + a.name + "\", " + sa.sample + ": " + describe(d));
            else
              ++report.fault_count;
          }
        }
      }
    // A written preset that sounds no note at all leaves nothing out: it
    // lost every zone.
    if (left_out_notes && !written_sounds) {
      if (!differing_notes) first_note = first_left_out;
      differing_notes += left_out_notes;
    }
    if (differing_notes && !named(key, "notes"))
      fault("preset \"" + a.name + "\": " + std::to_string(differing_notes) + " notes differ, first " + first_note);
  }

  // Render.
  if (options.render) {
    load_banks_on_one_thread();
    synth::Engine engine(options.render_rate, 64, false);
    std::string error;
    const int source_font = engine.load(source_bank, 0, &error);
    if (source_font < 0) {
      fault("render: " + error);
      return report;
    }
    std::vector<RenderTarget> targets;
    for (size_t f = 0; f < files.size(); ++f) {
      std::string sf2_file = files[f];
      if (extension != ".sf2") {
        const std::string folder = back_folder + "/" + std::to_string(f);
        fs::create_directories(folder, ec);
        const convert::RunResult back =
            convert::convert_bank_headless(bank, files[f], "sf2Bank", folder, writers, convert::model_ops());
        const std::vector<std::string> made = written_files(folder, ".sf2");
        if (!back.ran || back.files_failed || made.size() != 1) {
          fault("render: " + files[f] + " could not be converted back to SoundFont");
          continue;
        }
        sf2_file = made[0];
      }
      const int font = engine.load(sf2_file, 0, &error);
      if (font < 0 || !open_file(document, form, sf2_file, error)) {
        fault("render: " + error);
        continue;
      }
      for (uint32_t p = 1; p <= bank.preset_count; ++p)
        targets.push_back({get_text(bank.presets[p].name), bank.presets[p].drum ? 128 : int(bank.presets[p].bank),
                           bank.presets[p].program, font,
                           bank.preset_count == 1 ? fs::path(files[f]).stem().string() : std::string(),
                           extension != ".sf2"});
    }
    const std::vector<int> to = match_presets(source, targets);
    int listed = 0;
    for (size_t i = 0; i < source.size(); ++i) {
      if (to[i] < 0) continue;
      const RenderTarget& t = targets[size_t(to[i])];
      for (int k : render_keys(source[i])) {
        const auto before = render_note(engine, source_font, source[i].bank, source[i].program, k, 100);
        const auto after = render_note(engine, t.font, t.bank, t.program, k, 100);
        ++report.rendered;
        double r = 0, db = 0;
        if (renders_alike(before, after, &r, &db)) {
          ++report.rendered_alike;
        } else if (t.back && held_at_full_level(source[i], k, 100, r, db)) {
          ++report.rendered_held;
          ++report.render_causes[kHeldAtFullLevel];
        } else {
          const std::string cause =
              match[i] >= 0 ? unlike_cause(excused, source[i], written[size_t(match[i])], k, 100) : "samples";
          ++report.render_causes[cause];
          if (listed++ < options.max_faults_listed) {
            char how[64];
            std::snprintf(how, sizeof how, "correlation %.3f, %+.1f dB", r, db);
            report.render_misses.push_back("preset \"" + source[i].name + "\" key " + std::to_string(k) + ": " + how +
                                           " (" + cause + ")");
          }
        }
      }
    }
    const double named_share = double(report.rendered_alike + report.rendered_held) / std::max(report.rendered, 1);
    if (named_share < render_floor(key) && !named(key, "render")) {
      char text[120];
      std::snprintf(text, sizeof text, "render: %.1f %% of notes alike, %.1f %% needed", 100 * report.render_share(),
                    100 * render_floor(key));
      fault(text);
    }
  }
  return report;
}

std::string format_report(const Report& r) {
  std::string out;
  char line[400];
  if (!r.converted) {
    std::snprintf(line, sizeof line, "%-13s NOT CONVERTED: %s\n", r.key.c_str(), r.error.c_str());
    return line;
  }
  std::snprintf(line, sizeof line,
                "%-13s presets %d/%d (%d missing)  notes alike %6.2f %%  render alike %6.2f %% of %d  "
                "changed audio %lld  trimmed audio %lld  faults %lld\n",
                r.key.c_str(), r.written_presets, r.source_presets, r.missing_presets, 100 * r.notes_share(),
                100 * r.render_share(), r.rendered, (long long)r.samples_changed, (long long)r.samples_trimmed,
                (long long)r.fault_count);
  out += line;
  for (const std::string& f : value_fields()) {
    auto it = r.fields.find(f);
    const FieldCount c = it == r.fields.end() ? FieldCount{} : it->second;
    std::string reason = "-";
    for (const Loss& l : losses_of(r.key)) {
      if (!names_field(l, f)) continue;
      char step[40] = "";
      if (l.within > 0) std::snprintf(step, sizeof step, "resolution (%g): ", l.within);
      const std::string text = (l.fault ? "KNOWN FAULT: " : l.within > 0 ? step : "loss: ") + l.reason;
      reason = reason == "-" ? text : reason + "; " + text;
    }
    if (c.differing && reason == "-") reason = "FAULT";
    std::snprintf(line, sizeof line, "    %-17s %8lld compared %8lld differ   ", f.c_str(), (long long)c.compared,
                  (long long)c.differing);
    out += line + reason + "\n";
  }
  for (const Loss& l : losses_of(r.key)) {
    if (std::find(value_fields().begin(), value_fields().end(), l.what) != value_fields().end()) continue;
    out += "    " + l.what + std::string(l.what.size() < 12 ? 12 - l.what.size() : 1, ' ') +
           (l.fault ? " KNOWN FAULT: " : " loss: ") + l.reason + "\n";
  }
  for (const std::string& f : r.faults) out += "    FAULT " + f + "\n";
  for (const auto& [cause, count] : r.render_causes)
    out += "    " + std::to_string(count) + " notes render unlike where they differ in: " + cause + "\n";
  // The same notes by field: how many differ in it, and in it alone.
  std::map<std::string, std::pair<int, int>> by_field;
  for (const auto& [cause, count] : r.render_causes) {
    size_t from = 0;
    const bool alone = cause.find('+') == std::string::npos;
    while (from <= cause.size()) {
      const size_t plus = std::min(cause.find('+', from), cause.size());
      auto& c = by_field[cause.substr(from, plus - from)];
      c.first += count;
      if (alone) c.second += count;
      from = plus + 1;
    }
  }
  std::vector<std::pair<std::string, std::pair<int, int>>> fields(by_field.begin(), by_field.end());
  std::stable_sort(fields.begin(), fields.end(), [](const auto& a, const auto& b) { return a.second.first > b.second.first; });
  for (const auto& [field, c] : fields) {
    std::snprintf(line, sizeof line, "    unlike notes differing in %-17s %5d (in it alone %d)\n", field.c_str(), c.first,
                  c.second);
    out += line;
  }
  for (const std::string& m : r.render_misses) out += "    renders unlike: " + m + "\n";
  return out;
}

}  // namespace vrlp::fidelity
