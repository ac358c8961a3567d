#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "formats/audio/sample_wave.h"
#include "formats/sampletank/write_plan.h"
#include "formats/held_spans.h"
#include "formats/write_failure.h"
#include "model/file_names.h"
#include "model/io/byte_sink.h"
#include "model/io/endian.h"
#include "model/source_format.h"
#include "model/stereo.h"
#include "model/text_printf.h"

using vrlp::formats::WriteInputs;
using vrlp::formats::WriteResult;
using vrlp::text_printf;

namespace sampletank_writer {
namespace {

using vrlp::formats::UiText;
constexpr UiText CONVERTING{0, "Converting  '%s'.", "Konwersja  '%s'."};
constexpr UiText HEADER{0, "Creating header file  %s", "Tworzenie pliku nagłówkowego  %s"};
constexpr UiText INSTRUMENT{0, "Creating instrument file  %s", "Tworzenie pliku instrumentu  %s"};
constexpr UiText TOO_MANY_SPLITS{0,
    "===> WARNING: Too many velocity splits (%i, max=8). The lowest velocities will be eliminated.",
    "===> UWAGA: Zbyt dużo podziałów dynamiki (%i, max=8). Najniższe zakresy dynamiki zostaną usunięte."};
constexpr UiText TOO_MANY_LAYERS{0,
    "===> WARNING: Too many layers (%i, max=2). Only two first layers can be converted.",
    "===> UWAGA: Zbyt dużo warstw (%i, max=2). Tylko dwie pierwsze warstwy mogą być przekonwertowane."};
constexpr UiText SILENT{0,
    "===> WARNING: There are blank ranges of velocities. Null sample (silent) will be created and assigned.",
    "===> UWAGA: Występują nieprzypisane zakresy dynamiki (luki). Zostanie utworzona i przypisana w to miejsce pusta próbka."};
constexpr UiText WAVE_DATA{0, "Creating wave data...", "Tworzenie pliku wave..."};
constexpr UiText SAVING_SAMPLE{0, "Saving sample #%i  '%s'", "Kopiowanie sampla #%i  '%s'"};
constexpr UiText READ_ERROR{0, "===> ERROR: Reading sample %i  '%s'", "===> ERROR: Nie można odczytać sampla %i  '%s'"};
constexpr UiText PARAMETERS{0, "Finalizing region parameters & modulator settings.",
    "Finalizowanie parametrów i ustawień modulatorów."};
constexpr UiText SAVED{0, "Saved file  [%s]  %i bytes", "Zapisano plik  [%s]  %i bajtów"};

std::string pick(const FormOptions& o, const UiText& t) { return vrlp::formats::ui_text(t, o.FLanguage, {}); }

bool valid_sample(const SF2& bank, int64_t i) { return i >= 0 && i < bank.sample_count && size_t(i) < bank.samples.size(); }
bool valid_zone(const SF2& bank, int z) { return z >= 0 && uint32_t(z) < bank.zone_count && uint32_t(z) < bank.zones.size(); }
bool valid_layer(const SF2& bank, int l) {
  return l >= 0 && uint32_t(l) < bank.layer_count && uint32_t(l) < bank.layers.size();
}

std::string with_last(std::string path, char c) {
  path.back() = c;
  return path;
}

// The writer's view of a zone: the sample's fine tune goes into the zone's
// fine tune and a zone without a root key takes its sample's (an AKAI disc's
// zones also take their samples' loops and roots).
ZONEDATA adjusted_zone(const SF2& bank, uint32_t index) {
  ZONEDATA z = bank.zones[index];
  if (!valid_sample(bank, z.sample)) return z;
  const SAMPLEDATA& s = bank.samples[z.sample];
  if (bank.source_format == SOURCE_AKAI_CD) {
    z.loop_start = s.loop_start;
    z.loop_end = s.loop_end;
    z.gens[GEN_SAMPLE_MODES] = s.loop_mode ? 1.0f : 0.0f;
    z.gen_set[GEN_SAMPLE_MODES] = s.loop_mode ? 1 : 0;
    z.gens[GEN_ROOT_KEY] = float(s.root_key);
    z.gen_set[GEN_ROOT_KEY] = 1;
  }
  // Some readers have already folded the sample's tune into their zones.
  if (s.fine_tune != 0.0f && !zones_hold_sample_tune(bank.source_format)) {
    z.gens[GEN_FINE_TUNE] = (z.gen_set[GEN_FINE_TUNE] ? z.gens[GEN_FINE_TUNE] : 0.0f) + s.fine_tune;
    z.gen_set[GEN_FINE_TUNE] = 1;
  }
  if (!z.gen_set[GEN_ROOT_KEY]) {
    z.gens[GEN_ROOT_KEY] = float(s.root_key);
    z.gen_set[GEN_ROOT_KEY] = 1;
  }
  return z;
}

struct Span {
  int low = 0, high = 127;
};

// Every key's entries: the zones of the preset that play it, at most 40 a key.
void fill_key_table(const SF2& bank, Plan& plan) {
  std::vector<uint8_t> included(bank.sample_count, 1);
  const PRESETDATA& preset = bank.presets[plan.preset];
  // Of a linked stereo pair only the half met first stays: it brings both channels.
  for (int l : reflist::layers(preset.layer_list)) {
    if (!valid_layer(bank, l)) continue;
    for (int z : reflist::zones(bank.layers[size_t(l)].zone_list)) {
      if (!valid_zone(bank, z)) continue;
      const uint32_t s = bank.zones[size_t(z)].sample;
      if (!valid_sample(bank, s) || !included[s]) continue;
      if (mutual_stereo_pair(bank, s))
        included[size_t(bank.samples[s].partner_index())] = 0;
    }
  }
  // Per key, the zones that start and stop sounding at each velocity.
  std::vector<std::array<int, 129>> sounding(128);
  for (int l : reflist::layers(preset.layer_list)) {
    if (!valid_layer(bank, l)) continue;
    const LAYERDATA& layer = bank.layers[size_t(l)];
    Span layer_keys, layer_vels;
    if (layer.gen_set[GEN_KEY_RANGE]) {
      const uint16_t v = uint16_t(layer.gens[GEN_KEY_RANGE]);
      layer_keys = {v % 128, (v / 256) % 128};
    }
    if (layer.gen_set[GEN_VEL_RANGE]) {
      const uint16_t v = uint16_t(layer.gens[GEN_VEL_RANGE]);
      layer_vels = {v % 128, (v / 256) % 128};
    }
    for (int zi : reflist::zones(layer.zone_list)) {
      if (!valid_zone(bank, zi)) continue;
      const ZONEDATA& z = bank.zones[size_t(zi)];
      Span keys, vels;
      auto zone_span = [&z](int slot, Span& span) {
        if (!z.gen_set[slot]) return;
        const int32_t v = SF2::round_int(z.gens[slot]);
        span = {((v % 128) + 128) % 128, v / 256};
      };
      zone_span(GEN_KEY_RANGE, keys);
      zone_span(GEN_VEL_RANGE, vels);
      keys = {std::max(keys.low, layer_keys.low), std::min(keys.high, layer_keys.high)};
      vels = {std::max(vels.low, layer_vels.low), std::min(vels.high, layer_vels.high)};
      if (!valid_sample(bank, z.sample) || !included[z.sample] || keys.high < keys.low || vels.high < vels.low)
        continue;
      const double pan = (layer.gen_set[GEN_PAN] ? double(layer.gens[GEN_PAN]) : 0.0) +
                         (z.gen_set[GEN_PAN] ? double(z.gens[GEN_PAN]) : 0.0);
      const SAMPLETANK::KeyEntry entry{vels.low, vels.high, l, zi, int32_t(z.sample), SF2::round_int(pan)};
      plan.candidates.push_back({zi, int32_t(z.sample), keys.low, keys.high, vels.low, vels.high});
      for (int k = keys.low; k <= keys.high; ++k) {
        ++sounding[size_t(k)][size_t(vels.low)];
        --sounding[size_t(k)][size_t(std::min(vels.high, 127)) + 1];
        if (plan.keys[size_t(k)].entries.size() < SAMPLETANK::MAX_KEY_ENTRIES) plan.keys[size_t(k)].entries.push_back(entry);
      }
    }
  }
  for (const std::array<int, 129>& key : sounding)
    for (int v = 0, n = 0; v < 128; ++v) {
      n += key[size_t(v)];
      plan.most_layers = std::max(plan.most_layers, n);
    }
}

// The zones of the preset no split of any key plays, and the samples only
// they play (a linked pair's half brings its partner along).
void find_left_out(const SF2& bank, const Plan& plan, std::vector<const Plan::Candidate*>& zones,
                   std::vector<uint32_t>& samples) {
  std::vector<uint8_t> played(bank.zone_count, 0);
  for (const SAMPLETANK::KeyRecord& key : plan.keys)
    for (const SAMPLETANK::Split& s : key.splits)
      for (int e : {s.a, s.b})
        if (e >= 0 && valid_zone(bank, key.entries[size_t(e)].zone)) played[size_t(key.entries[size_t(e)].zone)] = 1;
  auto written = [&](int64_t i) { return valid_sample(bank, i) && plan.sample_written[size_t(i)]; };
  for (const Plan::Candidate& c : plan.candidates) {
    if (played[size_t(c.zone)]) continue;
    zones.push_back(&c);
    const bool pair = mutual_stereo_pair(bank, uint32_t(c.sample));
    const int64_t partner = pair ? bank.samples[size_t(c.sample)].partner_index() : -1;
    if (written(c.sample) || (pair && written(partner))) continue;
    samples.push_back(uint32_t(c.sample));
    if (pair && valid_sample(bank, partner)) samples.push_back(uint32_t(partner));
  }
  std::sort(samples.begin(), samples.end());
  samples.erase(std::unique(samples.begin(), samples.end()), samples.end());
}

// Keys whose rebuilt records are equal form one group; keys without splits
// do not break it.
void make_groups(Plan& plan) {
  plan.key_group.fill(-1);
  std::vector<int32_t> previous;
  bool have_previous = false;
  for (int k = 0; k < 128; ++k) {
    const SAMPLETANK::KeyRecord& key = plan.keys[size_t(k)];
    if (key.splits.empty()) continue;
    std::vector<int32_t> bytes = key.serialised();
    if (have_previous && bytes == previous) {
      plan.key_group[size_t(k)] = int(plan.group_first_key.size()) - 1;
      plan.group_last_key.back() = k;
    } else {
      plan.key_group[size_t(k)] = int(plan.group_first_key.size());
      plan.group_first_key.push_back(k);
      plan.group_last_key.push_back(k);
    }
    previous = std::move(bytes);
    have_previous = true;
  }
}

// The sample entries: each sample an element plays, once for each loop its
// zones play, and the entry each zone plays.
void number_samples(const SF2& bank, Plan& plan) {
  plan.zone_number.assign(bank.zone_count, -1);
  plan.sample_written.assign(bank.sample_count, 0);
  // The zones the elements play, in the order the keys meet them.
  std::vector<int32_t> zones;
  std::vector<vrlp::formats::PlayedSample> plays;
  std::vector<uint8_t> met(bank.zone_count, 0);
  for (const SAMPLETANK::KeyRecord& key : plan.keys)
    for (const SAMPLETANK::Split& s : key.splits)
      for (int e : {s.a, s.b}) {
        if (e < 0) continue;
        if (e == s.b) plan.two_elements = true;
        const SAMPLETANK::KeyEntry& entry = key.entries[size_t(e)];
        if (!valid_zone(bank, entry.zone) || !valid_sample(bank, entry.sample) || met[size_t(entry.zone)]) continue;
        met[size_t(entry.zone)] = 1;
        const uint32_t sample = uint32_t(entry.sample);
        zones.push_back(entry.zone);
        vrlp::formats::PlayedSample p;
        p.sample = sample;
        p.values.loop = vrlp::formats::zone_played_loop(*plan.zones.find(entry.zone), bank.samples[sample]);
        plays.push_back(p);
        plan.sample_written[sample] = 1;
      }
  plan.copies = vrlp::formats::stored_copies(plays, true, false);
  for (size_t n = 0; n < zones.size(); ++n) plan.zone_number[size_t(zones[n])] = int32_t(plan.copies.of_play[n] + 1);
  for (int k = 0; k < 128; ++k)
    for (size_t j = 0; j < plan.keys[size_t(k)].splits.size(); ++j)
      for (int element = 0; element < 2; ++element)
        if (plan.element_number(k, j, element) == int32_t(plan.silent_number())) plan.silent = true;
}

}  // namespace

const ZONEDATA* AdjustedZones::find(int64_t zone) const {
  if (!bank_ || zone < 0 || uint64_t(zone) >= std::min<size_t>(bank_->zone_count, bank_->zones.size())) return nullptr;
  auto it = made_.find(uint32_t(zone));
  if (it == made_.end()) it = made_.emplace(uint32_t(zone), adjusted_zone(*bank_, uint32_t(zone))).first;
  return &it->second;
}

}  // namespace sampletank_writer

std::vector<int32_t> SAMPLETANK::KeyRecord::serialised() const {
  std::vector<int32_t> out{int32_t(splits.size())};
  for (const Split& s : splits) {
    out.push_back(s.vel_low);
    out.push_back(s.vel_high);
    for (int e : {s.a, s.b}) {
      if (e < 0) {
        out.insert(out.end(), 6, -1);
        continue;
      }
      const KeyEntry& k = entries[size_t(e)];
      out.insert(out.end(), {k.layer, k.zone, k.sample, k.pan, k.vel_low, k.vel_high});
    }
  }
  return out;
}

SAMPLETANK::SplitStats SAMPLETANK::build_splits(KeyRecord& key) {
  SplitStats stats;
  key.splits.clear();
  if (key.entries.empty()) return stats;
  // The entries playing each velocity, one bit per entry (a key record holds
  // at most MAX_KEY_ENTRIES of them), lowest entry first.
  static_assert(MAX_KEY_ENTRIES <= 64);
  const size_t count = std::min<size_t>(key.entries.size(), 64);
  // Each entry's bit goes on at its lowest velocity and off past its highest.
  std::array<uint64_t, 129> on{}, off{};
  for (size_t e = 0; e < count; ++e) {
    const int low = std::max<int>(key.entries[e].vel_low, 0), high = std::min<int>(key.entries[e].vel_high, 127);
    if (low > high) continue;
    on[size_t(low)] |= uint64_t(1) << e;
    off[size_t(high) + 1] |= uint64_t(1) << e;
  }
  std::array<uint64_t, 128> sig{};
  int first = -1;
  uint64_t playing = 0;
  for (int v = 0; v < 128; ++v) {
    playing = (playing & ~off[size_t(v)]) | on[size_t(v)];
    sig[size_t(v)] = playing;
    stats.letters = std::max(stats.letters, std::popcount(sig[size_t(v)]));
    if (first < 0 && sig[size_t(v)]) first = v;
  }
  if (first < 0) return stats;
  // A velocity nobody plays takes what plays just below it (or the first played one).
  for (int v = 0; v < 128; ++v)
    if (!sig[size_t(v)]) sig[size_t(v)] = v < first ? sig[size_t(first)] : sig[size_t(v - 1)];

  struct Run {
    int low, high;
    uint64_t letters;
  };
  std::array<Run, 128> runs;
  size_t n = 0;
  for (int v = 0; v < 128; ++v) {
    if (n == 0 || runs[n - 1].letters != sig[size_t(v)]) runs[n++] = {v, v, sig[size_t(v)]};
    else runs[n - 1].high = v;
  }
  stats.runs = int(n);
  // Counted from the top, the ninth run and all below it join the eighth.
  size_t from = 0;
  if (n > size_t(SPLITS)) {
    from = n - size_t(SPLITS);
    runs[from].low = 0;
  }
  for (size_t k = from; k < n; ++k) {
    const Run& r = runs[k];
    // The first two entries that play the run.
    const int a = std::countr_zero(r.letters);
    const uint64_t rest = r.letters & (r.letters - 1);
    const int b = rest ? std::countr_zero(rest) : -1;
    if (!key.splits.empty() && key.splits.back().a == a && key.splits.back().b == b) {
      key.splits.back().vel_high = r.high;
      continue;
    }
    key.splits.push_back({r.low, r.high, a, b});
  }
  return stats;
}

WriteResult SAMPLETANK::write(const WriteInputs& in) {
  using namespace sampletank_writer;
  WriteResult result;
  const SF2& bank = in.bank;
  const FormOptions& o = in.options;
  vrlp::Reporter& report = in.report;
  vrlp::formats::RunOfCall run_of_call(in.run);
  RunState& run = run_of_call->state<RunState>();
  if (in.preset < 1 || uint32_t(in.preset) > bank.preset_count || uint32_t(in.preset) >= bank.presets.size()) {
    result.error = "SampleTank: there is no preset " + std::to_string(in.preset) + " to write.";
    return result;
  }
  if (in.path.size() < 2) {
    result.error = "SampleTank: no file name to write.";
    return result;
  }
  if (report.status_count() > 20000) report.clear_status();
  const std::string preset_name = get_text(bank.presets[size_t(in.preset)].name);
  report.status(text_printf(pick(o, CONVERTING).c_str(), preset_name.c_str()));

  // An existing instrument is never overwritten: the first "(%i)" name
  // none of whose three files is there is taken, unless the user confirmed
  // replacing it.
  std::string path = in.path;
  auto taken = [](const std::string& p) {
    return vrlp::name_taken(p) || vrlp::name_taken(with_last(p, 'i')) || vrlp::name_taken(with_last(p, 'w'));
  };
  if (!in.replace_existing && path.size() > 4 && taken(path)) {
    const std::string stem = path.substr(0, path.size() - 4);
    for (uint64_t k = 1; taken(path); ++k) path = stem + "(" + std::to_string(k) + ").sth";
    report.status_bar(1, path);
    report.pump();
  }
  result.path = path;
  const vrlp::io::Existing existing = in.replace_existing ? vrlp::io::Existing::Replace : vrlp::io::Existing::Keep;
  auto cant_write = [&](const std::string& file, int code) {
    result.error = vrlp::formats::cant_write(o, file, code);
    result.system_error = code;
    return result;
  };

  // The header file.
  report.status(text_printf(pick(o, HEADER).c_str(), path.c_str()));
  uint8_t id[8];
  run.next_id(id);
  std::vector<uint8_t> header(HEADER_SIZE);
  Header::written(id).encode(header.data());
  const std::string sth = with_last(path, 'h'), sti = with_last(path, 'i'), stw = with_last(path, 'w');
  int reason = 0;
  std::unique_ptr<vrlp::io::FileSink> sth_out = vrlp::io::FileSink::create(sth, &reason, existing);
  if (!sth_out) return cant_write(sth, reason);
  sth_out->raw(header.data(), header.size());
  report.status(text_printf(pick(o, INSTRUMENT).c_str(), sti.c_str()));

  // The preset reduced to keys, velocity splits and groups.
  Plan plan;
  plan.preset = uint32_t(in.preset);
  plan.zones = AdjustedZones(&bank);
  fill_key_table(bank, plan);
  for (KeyRecord& key : plan.keys) {
    const SplitStats st = build_splits(key);
    plan.max_runs = std::max(plan.max_runs, st.runs);
    plan.max_letters = std::max(plan.max_letters, st.letters);
    report.pump();
  }
  make_groups(plan);
  if (plan.max_runs > SPLITS) report.status(text_printf(pick(o, TOO_MANY_SPLITS).c_str(), plan.max_runs));
  if (plan.most_layers > 2) report.status(text_printf(pick(o, TOO_MANY_LAYERS).c_str(), plan.most_layers));
  number_samples(bank, plan);
  std::vector<const Plan::Candidate*> zones_left_out;
  std::vector<uint32_t> samples_left_out;
  find_left_out(bank, plan, zones_left_out, samples_left_out);
  if (!zones_left_out.empty()) {
    const Plan::Candidate& c = *zones_left_out.front();
    vrlp::formats::ZonesLeftOut z;
    z.count = int64_t(zones_left_out.size());
    z.why_en = "no key plays them in the layers and velocity splits the format holds";
    z.why_pl = "żaden klawisz nie gra ich w warstwach i podziałach dynamiki, które mieści format";
    z.sample = get_text(bank.samples[size_t(c.sample)].name);
    z.key_low = c.key_low;
    z.key_high = c.key_high;
    z.vel_low = c.vel_low;
    z.vel_high = c.vel_high;
    report.status(vrlp::formats::zones_left_out(o.FLanguage, path, z));
  }
  if (plan.silent) report.status(pick(o, SILENT));
  const uint32_t S = uint32_t(plan.copies.copies.size());
  const uint32_t G = uint32_t(plan.group_first_key.size());

  // The wave data, one sample entry after another; a sample whose zones play
  // it with different loops is held once for each.
  report.status(pick(o, WAVE_DATA));
  report.status_bar(1, stw);
  std::unique_ptr<vrlp::io::FileSink> stw_out = vrlp::io::FileSink::create(stw, &reason, existing);
  if (!stw_out) return cant_write(stw, reason);
  std::vector<SampleEntry> entries;
  // The audio last fetched, for the entries of one sample that follow each other.
  SAMPLEBUFFERS audio;
  int64_t audio_of = -1;
  bool fetched = false;
  for (uint32_t k = 0; k < S; ++k) {
    const uint32_t i = plan.copies.copies[k].played.sample;
    const SAMPLEDATA& s = bank.samples[i];
    const std::string name = get_text(s.name);
    report.status(text_printf(pick(o, SAVING_SAMPLE).c_str(), int(i + 1), name.c_str()));
    // Two channels from the sample itself when interleaved, from its partner
    // only when the two name each other.
    const int channels = s.interleaved || mutual_stereo_pair(bank, i) ? 2 : 1;
    // Mono words that nothing changes are copied file to file.
    vrlp::formats::SampleSource::Words words;
    if (channels == 1 && s.data_bytes > 0 && in.samples.untouched_words(uint16_t(i), words)) {
      const uint64_t at = stw_out->position();
      if (stw_out->copy_from(words.file->fd(), words.offset, words.bytes)) {
        SampleEntry e;
        e.bytes = uint32_t(words.bytes);
        entries.push_back(e);
        report.sample_progress(int(1000ull * (k + 1) / S));
        report.pump();
        continue;
      }
      // Fewer words than the span: the sink goes back to where the sample
      // began, and the audio is fetched as for any sample.
      if (!stw_out->truncate(at)) return cant_write(stw, stw_out->error());
    }
    const bool first_copy = audio_of != int64_t(i);
    if (first_copy) {
      audio.clear();
      fetched = s.data_bytes > 0 && in.samples.fetch(uint16_t(i), channels, 16, audio) && audio.bits == 16;
      audio_of = i;
    }
    const uint32_t lb = fetched ? std::min<uint32_t>(audio.left_bytes, uint32_t(audio.left.size())) & ~1u : 0;
    const uint32_t rb = fetched ? std::min<uint32_t>(audio.right_bytes, uint32_t(audio.right.size())) & ~1u : 0;
    if (first_copy && s.data_bytes > 0 && lb == 0) report.status(text_printf(pick(o, READ_ERROR).c_str(), int(i + 1), name.c_str()));
    SampleEntry e;
    if (lb == 0) {
      // Nothing to play: 128 silent words keep the sample's place.
      stw_out->zeros(256);
      e.bytes = 256;
    } else if (rb > 0) {
      // Left and right word by word, the shorter channel completed with silence.
      audio.left_bytes = lb;
      audio.right_bytes = rb;
      vrlp::formats::put_interleaved(*stw_out, audio, true);
      e.bytes = std::max(lb, rb) * 2;
      e.channels = 2;
    } else {
      stw_out->raw(audio.left.data(), lb);
      e.bytes = lb;
    }
    entries.push_back(e);
    report.sample_progress(int(1000ull * (k + 1) / S));
    report.pump();
  }
  if (plan.silent) stw_out->zeros(128);
  const uint64_t wave_size = stw_out->position();

  report.status(pick(o, PARAMETERS));
  Parameters params = group_parameters(bank, plan, o, report);

  // Sample entries: rate, the loop its zones play, and identifier.
  vrlp::formats::HeldLoopsTold loops_told;
  for (uint32_t k = 0; k < S; ++k) {
    const uint32_t i = plan.copies.copies[k].played.sample;
    const vrlp::formats::PlayedLoop& played = plan.copies.copies[k].played.values.loop;
    const SAMPLEDATA& s = bank.samples[i];
    SampleEntry& e = entries[k];
    e.rate = uint32_t(std::max(0, SF2::round_int(s.rate)));
    const int64_t frames = e.bytes / (e.channels == 2 ? 4 : 2);
    e.loop_start = -1;
    e.end_frame = int32_t(frames);
    if (!played.looped) {
      run.next_id(e.id);
      continue;
    }
    // The loop inside the frames written and in order; one with nothing
    // left inside them is not written.
    const vrlp::formats::HeldSpan loop = vrlp::formats::held_played_loop(played.loop.start, played.loop.end, frames);
    if (loop.held && loops_told.first(i, loop))
      report.status(vrlp::formats::held_loop_text(o.FLanguage, get_text(s.name), loop));
    if (!loop.empty()) {
      e.loop_start = loop.start;
      e.end_frame = loop.end;
    }
    run.next_id(e.id);
  }
  if (plan.silent) {
    SampleEntry e;
    e.bytes = 128;
    e.end_frame = 64;
    run.next_id(e.id);
    entries.push_back(e);
  }

  // The instrument file: head, groups, articulations, sample entries.
  InstrumentHead head;
  for (uint8_t& c : head.name) c = run.name_noise();
  const size_t name_length = vrlp::fit_name(preset_name, 120).size();
  std::memcpy(head.name, preset_name.data(), name_length);
  head.name[name_length] = 0;
  head.samples = uint32_t(entries.size());
  head.articulations = uint32_t(params.articulations.size());
  head.groups = G;
  std::fill(std::begin(head.key_map), std::end(head.key_map), uint8_t(0xFF));
  for (int k = 0; k < 128; ++k)
    if (plan.key_group[size_t(k)] >= 0) head.key_map[k] = uint8_t(plan.key_group[size_t(k)]);
  std::vector<uint8_t> body;
  auto append = [&body](size_t n) {
    body.resize(body.size() + n, 0);
    return body.data() + body.size() - n;
  };
  for (const GroupRecord& g : params.groups) g.encode(append(GROUP_SIZE));
  for (const Articulation& a : params.articulations) {
    uint8_t* p = append(4 * size_t(a.size_words()));
    for (uint32_t w = 0; w < a.size_words(); ++w) vrlp::io::put_u32le(p + 4 * w, a.words[w]);
  }
  for (const SampleEntry& e : entries) e.encode(append(ENTRY_SIZE));
  head.wave_size = uint32_t(std::min<uint64_t>(wave_size, UINT32_MAX));
  head.body_size = uint32_t(body.size());
  std::vector<uint8_t> head_bytes(INSTRUMENT_HEAD);
  head.encode(head_bytes.data());
  std::unique_ptr<vrlp::io::FileSink> sti_out = vrlp::io::FileSink::create(sti, &reason, existing);
  if (!sti_out) return cant_write(sti, reason);
  sti_out->raw(head_bytes.data(), head_bytes.size());
  sti_out->raw(body.data(), body.size());

  // A sample whose audio its fetch could not bring would play silence: the
  // files are written again without the zones that play it.
  if (!in.temporary && in.samples.lost_any()) {
    result.lost_samples = true;
    return result;
  }
  // All three files or none.
  const std::pair<vrlp::io::FileSink*, const std::string*> outputs[] = {
      {sth_out.get(), &sth}, {stw_out.get(), &stw}, {sti_out.get(), &sti}};
  for (size_t k = 0; k < 3; ++k) {
    if (!outputs[k].first->commit(&reason)) {
      for (size_t d = 0; d < k; ++d) ::remove(outputs[d].second->c_str());
      return cant_write(*outputs[k].second, reason);
    }
  }
  result.ok = true;
  result.written_size = int64_t(wave_size);
  report.status(text_printf(pick(o, SAVED).c_str(), stw.c_str(), int(std::min<uint64_t>(wave_size, INT32_MAX))));
  if (in.temporary) return result;
  std::vector<uint64_t> copy_bytes;
  for (uint32_t k = 0; k < S; ++k) copy_bytes.push_back(entries[k].bytes);
  for (const std::string& line :
       vrlp::formats::stored_copies_lines(o.FLanguage, bank, plan.copies, copy_bytes, vrlp::formats::HOLDS_LOOP))
    report.status(line);
  for (const uint32_t i : samples_left_out)
    report.status(vrlp::formats::sample_left_out(o.FLanguage, i, get_text(bank.samples[i].name), path,
                                                 vrlp::formats::LeftOut::NoPlace));
  return result;
}
