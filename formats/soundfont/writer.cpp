#include "formats/soundfont/writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/bank_model.h"
#include "model/file_names.h"
#include "model/io/byte_sink.h"
#include "platform/host.h"

namespace {

constexpr uint32_t NONE = 0xFFFF;
constexpr size_t TAIL_BYTES = 92;  // 46 zero frames behind every sample, as SoundFont 2.01 asks

std::string text(const FormOptions& options, const char* en, const char* pl) { return options.FLanguage == 1 ? pl : en; }

// Cuts a name to n characters.
std::string cut(std::string s, size_t n) {
  if (s.size() > n) s.resize(n);
  return s;
}

// The zones of two lists are the same: byte for byte where both exist.
bool same_zones(const SF2& bank, const std::string& a, const std::string& b) {
  const std::vector<int> za = reflist::zones(a), zb = reflist::zones(b);
  if (za.size() != zb.size()) return false;
  for (size_t k = 0; k < za.size(); ++k) {
    const bool va = za[k] >= 0 && uint32_t(za[k]) < bank.zone_count;
    const bool vb = zb[k] >= 0 && uint32_t(zb[k]) < bank.zone_count;
    if (!(va && vb ? bank.zones[za[k]].same_bytes(bank.zones[zb[k]]) &&
                         bank.zone_modulators_of(uint32_t(za[k])) == bank.zone_modulators_of(uint32_t(zb[k]))
                   : za[k] == zb[k]))
      return false;
  }
  return true;
}

// "#j" at the end of a name cut so that name and number fit 20 characters.
void number_name(char (&name)[sizeof(LAYERDATA::name)], uint32_t j) {
  const std::string number = "#" + std::to_string(j);
  std::string n = get_text(name);
  n.resize(20 - std::min<size_t>(number.size(), 20), ' ');
  set_text(name, n + number);
}

// One layer as the file will hold it. Layers without zones are left out (a
// global layer stays, unmarked); the rest keep their order, and their place
// in that order is their number.
struct PlanLayer {
  uint32_t source = 0;     // the bank's layer
  uint32_t list = 0;       // the plan layer whose zone list it writes (itself, or the one it merged into)
  char name[sizeof(LAYERDATA::name)] = {};
  bool exported = false;
  bool global = false;
  bool merged = false;     // a preset merged it into an identical earlier layer
  uint32_t instrument = NONE;
};

// Everything the writer decides before it writes the hydra: the layers with
// their names, instruments and zone lists, and each preset's layers.
struct Plan {
  std::vector<PlanLayer> layers;
  std::vector<std::vector<uint32_t>> preset_layers;  // by preset number: plan layers
  std::vector<uint32_t> instruments;                 // instrument number -> its first plan layer

  const std::string& zone_list(const SF2& bank, uint32_t l) const { return bank.layers[layers[layers[l].list].source].zone_list; }
};

Plan plan_layers(const SF2& bank) {
  Plan plan;
  const uint32_t n = std::min<uint32_t>(bank.layer_count, uint32_t(bank.layers.size()));
  std::vector<int64_t> planned(n, -1);
  for (uint32_t l = 0; l < n; ++l) {
    const LAYERDATA& layer = bank.layers[l];
    if (layer.zone_list.empty() && !layer.global) continue;
    planned[l] = int64_t(plan.layers.size());
    PlanLayer p;
    p.source = l;
    p.list = uint32_t(plan.layers.size());
    std::memcpy(p.name, layer.name, sizeof p.name);
    p.exported = layer.export_mark && !layer.zone_list.empty();
    p.global = layer.global != 0;
    plan.layers.push_back(p);
  }
  const uint32_t presets = std::min<uint32_t>(bank.preset_count, uint32_t(bank.presets.size() ? bank.presets.size() - 1 : 0));
  plan.preset_layers.resize(size_t(presets) + 1);
  for (uint32_t p = 1; p <= presets; ++p)
    for (int l : reflist::layers(bank.presets[p].layer_list))
      if (l >= 0 && uint32_t(l) < n && planned[l] >= 0) plan.preset_layers[p].push_back(uint32_t(planned[l]));

  // Identical layers of a preset that asks for it: the later takes the
  // earlier's name and zones.
  for (uint32_t p = 1; p <= presets; ++p) {
    if (!bank.presets[p].export_mark || !bank.presets[p].merge_layers) continue;
    const std::vector<uint32_t>& list = plan.preset_layers[p];
    for (size_t i = 0; i < list.size(); ++i)
      for (size_t j = i + 1; j < list.size(); ++j) {
        PlanLayer& a = plan.layers[list[i]];
        PlanLayer& b = plan.layers[list[j]];
        if (b.merged || list[i] == list[j]) continue;
        if (!same_zones(bank, plan.zone_list(bank, list[i]), plan.zone_list(bank, list[j]))) continue;
        std::memcpy(b.name, a.name, sizeof b.name);
        b.list = a.list;
        b.merged = true;
      }
  }

  // Exported layers of other zones that share a name are numbered apart.
  // Zone lists can be long and many layers share one: compare them by a
  // number given to each distinct list, not text against text.
  std::vector<uint32_t> list_id(plan.layers.size());
  {
    std::unordered_map<std::string_view, uint32_t> ids;
    for (uint32_t l = 0; l < plan.layers.size(); ++l)
      list_id[l] = ids.emplace(plan.zone_list(bank, l), uint32_t(ids.size())).first->second;
  }
  for (uint32_t i = 0; i < plan.layers.size(); ++i) {
    if (!plan.layers[i].exported) continue;
    for (uint32_t j = i + 1; j < plan.layers.size(); ++j) {
      PlanLayer& a = plan.layers[i];
      PlanLayer& b = plan.layers[j];
      if (!b.exported || list_id[i] == list_id[j] || std::strcmp(a.name, b.name) != 0) continue;
      number_name(b.name, j);
    }
  }

  // Layers with the same zone list share one instrument.
  std::unordered_map<std::string, uint32_t> by_list;
  for (uint32_t l = 0; l < plan.layers.size(); ++l) {
    PlanLayer& layer = plan.layers[l];
    if (!layer.exported || layer.global) continue;
    const auto [it, added] = by_list.emplace(plan.zone_list(bank, l), uint32_t(plan.instruments.size()));
    if (added) plan.instruments.push_back(l);
    layer.instrument = it->second;
  }
  return plan;
}

// Where each written sample's data is in the file.
struct WrittenSample {
  uint32_t data_pos = 0;       // from the first data byte
  uint32_t bytes = 0;          // 16-bit mono data written
  uint32_t index = NONE;       // its index in the file
};

// The zone as written: its start and end overrides, and a loop of its own,
// as offset generators of the written data.
ZONEDATA written_zone(const SF2& bank, const ZONEDATA& from, const std::vector<WrittenSample>& written) {
  ZONEDATA zone = from;
  if (zone.sample >= written.size()) return zone;
  const int32_t frames = int32_t(written[zone.sample].bytes / 2);
  auto split = [&](int32_t v, int fine, int coarse) {
    zone.gens[fine] = float(v % 32768);
    zone.gen_set[fine] = 1;
    zone.gens[coarse] = float(v / 32768);
    zone.gen_set[coarse] = 1;
  };
  if (zone.start_override_set && zone.start_override > 0 && zone.start_override < frames)
    split(zone.start_override, GEN_START_OFFSET, GEN_START_COARSE_OFFSET);
  if (zone.end_override_set && zone.end_override > 0 && zone.end_override < frames)
    split(zone.end_override - frames, GEN_END_OFFSET, GEN_END_COARSE_OFFSET);
  // A zone may loop differently from its sample (readers keep that loop in
  // the zone, whatever the source); the sample header carries only one loop,
  // so the difference goes into the zone's loop offsets, or it would be lost.
  const SAMPLEDATA& s = bank.samples[zone.sample];
  // A SoundFont or native source keeps even the loop of a zone that does not
  // play it; other sources' zones that do not loop may hold no loop at all.
  const int modes = zone.gen_set[GEN_SAMPLE_MODES] ? SF2::round_int(zone.gens[GEN_SAMPLE_MODES]) : 0;
  const bool keeps_loops = bank.source_format == SOURCE_SF2 || bank.source_format == SOURCE_SFP ||
                           bank.source_format == SOURCE_NEWFORMAT;
  if ((keeps_loops || modes == 1 || modes == 3) && frames > 0 && s.edit_script.empty() &&
      zone.loop_end > zone.loop_start && zone.loop_end <= frames) {
    if (zone.loop_start != s.loop_start)
      split(zone.loop_start - s.loop_start, GEN_LOOP_START_OFFSET, GEN_LOOP_START_COARSE_OFFSET);
    if (zone.loop_end != s.loop_end) split(zone.loop_end - s.loop_end, GEN_LOOP_END_OFFSET, GEN_LOOP_END_COARSE_OFFSET);
  }
  return zone;
}

// A SoundFont zone's generators as the file will hold them, in order: key
// range, velocity range, the rest by number (the sample id goes last).
using Generators = std::vector<std::pair<int, int16_t>>;

Generators zone_generators(const ZONEDATA& zone) {
  Generators out;
  auto put = [&](int g) { out.emplace_back(g, int16_t(SF2::round_int(zone.gens[g]))); };
  if (zone.gen_set[GEN_KEY_RANGE]) put(GEN_KEY_RANGE);
  if (zone.gen_set[GEN_VEL_RANGE]) put(GEN_VEL_RANGE);
  for (int g = 0; g < 60; ++g) {
    if (!zone.gen_set[g] || g == GEN_KEY_RANGE || g == GEN_VEL_RANGE || g == GEN_SAMPLE_ID) continue;
    if (g == GEN_FILTER_CUTOFF && !(zone.gens[g] < 19999.0f)) continue;  // an open filter
    put(g);
  }
  return out;
}

// The value a SoundFont player takes for a generator no zone sets. Only the
// generators a global zone may share are listed; the rest (ranges, offsets,
// the root key) stay with their zones as they are.
constexpr int32_t NOT_SHARED = INT32_MIN;
int32_t shared_default(int g) {
  switch (g) {
    case GEN_FILTER_CUTOFF: return 13500;
    case GEN_MOD_LFO_DELAY: case GEN_VIB_LFO_DELAY: case GEN_MOD_ENV_DELAY: case GEN_MOD_ENV_ATTACK:
    case GEN_MOD_ENV_HOLD: case GEN_MOD_ENV_DECAY: case GEN_MOD_ENV_RELEASE: case GEN_VOL_ENV_DELAY:
    case GEN_VOL_ENV_ATTACK: case GEN_VOL_ENV_HOLD: case GEN_VOL_ENV_DECAY: case GEN_VOL_ENV_RELEASE:
      return -12000;
    case GEN_SCALE_TUNING: return 100;
    case GEN_MOD_LFO_TO_PITCH: case GEN_VIB_LFO_TO_PITCH: case GEN_MOD_ENV_TO_PITCH: case GEN_FILTER_Q:
    case GEN_MOD_LFO_TO_FILTER: case GEN_MOD_ENV_TO_FILTER: case GEN_MOD_LFO_TO_VOLUME: case GEN_CHORUS_SEND:
    case GEN_REVERB_SEND: case GEN_PAN: case GEN_MOD_LFO_FREQ: case GEN_VIB_LFO_FREQ: case GEN_MOD_ENV_SUSTAIN:
    case 31: case 32: case GEN_VOL_ENV_SUSTAIN: case 39: case 40: case GEN_ATTENUATION: case GEN_COARSE_TUNE:
    case GEN_FINE_TUNE: case GEN_SAMPLE_MODES: case GEN_EXCLUSIVE_CLASS:
      return 0;
    default: return NOT_SHARED;
  }
}

// One instrument's zones written economically, for sources whose zones carry
// every value in full (everything but SoundFont and native banks, which keep
// their own layout): a zone leaves out what it would inherit anyway, and what
// most zones share goes once into a global zone in front of them, where the
// instrument has none. The file plays the same; the generator table shrinks to
// what the bank really holds.
// zones: the generators of each zone; sample_ids: each zone's sample (-1 for
// a global zone). Returns the global zone to put in front (empty for none).
Generators economise(std::vector<Generators>& zones, const std::vector<int32_t>& sample_ids) {
  const size_t n = zones.size();
  auto value_of = [](const Generators& z, int g, int32_t otherwise) {
    for (const auto& [gen, v] : z)
      if (gen == g) return int32_t(v);
    return otherwise;
  };
  auto drop = [](Generators& z, int g) {
    z.erase(std::remove_if(z.begin(), z.end(), [&](const auto& p) { return p.first == g; }), z.end());
  };
  int existing = -1;
  for (size_t i = 0; i < n && existing < 0; ++i)
    if (sample_ids[i] < 0) existing = int(i);
  // A cutoff above the highest a SoundFont filter has plays open, as the
  // default does.
  for (size_t i = 0; i < n; ++i)
    for (auto& [g, v] : zones[i])
      if (g == GEN_FILTER_CUTOFF && v > 13500) v = 13500;
  Generators global;
  for (int g = 0; g < 60; ++g) {
    if (shared_default(g) == NOT_SHARED) continue;
    if (existing >= 0) {
      // A zone that sets what it would inherit from the global zone (or, where
      // that is silent, the default) leaves it out.
      const int32_t inherited = value_of(zones[existing], g, NOT_SHARED);
      for (size_t i = 0; i < n; ++i) {
        if (int(i) == existing) continue;
        const int32_t v = value_of(zones[i], g, NOT_SHARED);
        if (v != NOT_SHARED && v == (inherited != NOT_SHARED ? inherited : shared_default(g))) drop(zones[i], g);
      }
      continue;
    }
    // Each zone's value as it plays, and the cost of writing it per zone or
    // with the commonest value once in a global zone.
    std::vector<int32_t> plays(n);
    std::unordered_map<int32_t, size_t> count;
    size_t own = 0;
    for (size_t i = 0; i < n; ++i) {
      plays[i] = value_of(zones[i], g, shared_default(g));
      if (plays[i] != shared_default(g)) ++own;
      ++count[plays[i]];
    }
    int32_t best = 0;
    size_t best_count = 0;
    for (const auto& [v, c] : count)
      if (c > best_count || (c == best_count && v < best)) best = v, best_count = c;
    // Our reader lets a global zone's loop mode win over a zone's own, so the
    // loop mode stays with the zones.
    const bool share = n >= 2 && g != GEN_SAMPLE_MODES && 1 + (n - best_count) < own;
    for (size_t i = 0; i < n; ++i) {
      const int32_t inherited = share ? best : shared_default(g);
      if (plays[i] == inherited) {
        drop(zones[i], g);
      } else if (value_of(zones[i], g, NOT_SHARED) == NOT_SHARED) {
        // It played the default, which the global zone no longer gives it.
        Generators& z = zones[i];
        auto at = std::find_if(z.begin(), z.end(), [&](const auto& p) {
          return p.first != GEN_KEY_RANGE && p.first != GEN_VEL_RANGE && p.first > g;
        });
        z.insert(at, {g, int16_t(plays[i])});
      }
    }
    if (share) global.emplace_back(g, int16_t(best));
  }
  return global;
}

}  // namespace

namespace vrlp::formats {

WriteResult write_soundfont(const WriteInputs& in) {
  WriteResult result;
  const SF2& bank = in.bank;
  const FormOptions& form = in.options;
  const bool temporary = in.temporary;
  Reporter& report = in.report;
  std::string path = in.path;
  auto status = [&](const std::string& line) {
    if (!temporary) report.status(line);
  };
  // The caller shows the error in the status list; the audition's file shows it in a box.
  auto fail = [&](const std::string& message) {
    if (temporary) report.message(message, bank.caption, vrlp::MB_OK | vrlp::MB_ICONWARNING);
    result.error = message;
    result.path = path;
    return result;
  };

  // 1. A free name. The audition's file is the program's own and replaced each time.
  if (!temporary) {
    path = output_path(path, ".sf2", in.replace_existing);
    report.status_bar(0, path);
  }

  // 2. The file; it takes its name only once it is complete.
  int error = 0;
  std::unique_ptr<vrlp::io::FileSink> out = vrlp::io::FileSink::create(
      path, &error, temporary || in.replace_existing ? vrlp::io::Existing::Replace : vrlp::io::Existing::Keep);
  if (!out) {
    result.system_error = error;
    return fail(cant_write(form, path, error));
  }

  // 3. The plan: layers with zones, identical layers merged, names made apart,
  // instruments numbered.
  out->id("RIFF");
  out->u32le(0);
  out->id("sfbk");
  const Plan plan = plan_layers(bank);

  // 4. Sample names.
  const uint32_t S = std::min<uint32_t>(bank.sample_count, uint32_t(bank.samples.size()));
  std::vector<std::string> names(S);
  auto is_half = [&](const SAMPLEDATA& s) {
    return s.channels == 2 && (s.stereo_role == SAMPLE_LEFT || s.stereo_role == SAMPLE_RIGHT);
  };
  bool shortened = false;
  for (uint32_t i = 0; i < S; ++i) {
    const SAMPLEDATA& s = bank.samples[i];
    if (!s.export_mark) continue;
    std::string n = s.channels == 2 ? get_text(s.name) : get_text(s.output_name);
    // AKAI names are padded with blanks, which would hide a final "LR".
    if (bank.source_format == SOURCE_AKAI_CD)
      while (!n.empty() && n.back() == ' ') n.pop_back();
    if (s.channels == 2) {
      if (n.size() > 3 && n.compare(n.size() - 3, 3, "-LR") == 0) n.resize(n.size() - 3);
      if (n.size() > 2 && n.compare(n.size() - 2, 2, "LR") == 0) n.resize(n.size() - 2);
    }
    const size_t limit = is_half(s) ? 18 : 20;
    if (n.size() > limit) {
      n.resize(limit);
      shortened = true;
    }
    names[i] = n;
  }
  if (shortened)
    status(text(form, "LONG NAMES: Sample names will be shortened to 20 chars",
                "DŁUGIE NAZWY: Nazwy sampli zostaną skrócone do 20 znaków"));
  auto written_name = [&](uint32_t i) {
    const SAMPLEDATA& s = bank.samples[i];
    if (!is_half(s)) return names[i];
    return names[i] + (s.stereo_role == SAMPLE_LEFT ? "-L" : "-R");
  };

  // 5. Information texts.
  {
    const uint64_t list_at = out->position();
    out->id("LIST");
    out->u32le(0);
    out->id("INFO");
    out->id("ifil");
    out->u32le(4);
    const uint8_t version[4] = {2, 0, 1, 0};
    out->raw(version, 4);
    const struct {
      const char* id;
      int slot;
    } texts[] = {{"INAM", 10}, {"isng", 17}, {"IPRD", 11}, {"IENG", 6},
                 {"ISFT", 13}, {"ICRD", 5},  {"ICMT", 3},  {"ICOP", 4}};
    for (const auto& t : texts) {
      std::string s = bank.info_texts[t.slot];
      s.resize(strnlen(s.c_str(), s.size()));  // a text ends at its first zero byte
      if (s.empty()) continue;
      if (s.size() > 1023) s.resize(1023);
      const uint32_t size = uint32_t(s.size() + (s.size() % 2 ? 1 : 2));
      out->raw(t.id, 4);
      out->u32le(size);
      out->raw(s.data(), s.size());
      out->zeros(size - s.size());
    }
    out->patch_u32le(list_at + 4, uint32_t(out->position() - list_at - 8));
  }

  // 6. Sample data.
  const uint64_t sdta_at = out->position();
  out->id("LIST");
  out->u32le(0);
  out->id("sdta");
  out->id("smpl");
  out->u32le(0);
  const uint64_t first_data = out->position();
  std::vector<WrittenSample> written(S);
  uint32_t to_write = 0;
  for (uint32_t i = 0; i < S; ++i)
    if (bank.samples[i].export_mark) ++to_write;

  // Every marked sample, as 16-bit mono data, whatever depth the options ask for.
  uint32_t next_index = 0, done = 0, running = 0;
  bool too_big = false;
  // Sample positions are 32-bit frame counts and the RIFF size a 32-bit word.
  auto room_for = [&](uint64_t bytes) {
    if (out->position() - first_data + bytes + TAIL_BYTES <= 0xFFFFFFFFull - (1u << 24)) return true;
    too_big = true;
    return false;
  };
  auto put_data = [&](WrittenSample& target, const std::vector<uint8_t>& data, uint32_t bytes) {
    bytes &= ~1u;
    bytes = std::min<uint32_t>(bytes, uint32_t(data.size()));
    if (!room_for(bytes)) return false;
    target.data_pos = uint32_t(out->position() - first_data);
    target.bytes = bytes;
    out->raw(data.data(), bytes);
    out->zeros(TAIL_BYTES);
    return true;
  };
  // Data that goes out exactly as it lies in the bank file is copied file to
  // file by the kernel; the file would hold the same bytes either way.
  bool source_changed = false;
  auto copy_words = [&](WrittenSample& target, const SampleSource::Words& words) {
    if (!room_for(words.bytes)) return false;
    target.data_pos = uint32_t(out->position() - first_data);
    target.bytes = uint32_t(words.bytes);
    if (!out->copy_from(words.file->fd(), words.offset, words.bytes)) {
      source_changed = true;  // the bank file is shorter than when it was opened
      return false;
    }
    out->zeros(TAIL_BYTES);
    return true;
  };
  // The audition's file is written whole: a Cancel left over from an earlier
  // conversion must not leave it without samples.
  for (uint32_t i = 0; i < S && !(!temporary && report.cancelled()) && !too_big && !source_changed; ++i) {
    const SAMPLEDATA& s = bank.samples[i];
    if (!s.export_mark) continue;
    if (written[i].index == NONE) {
      const bool stereo = s.interleaved != 0;
      char line[400];
      if (!temporary) {
        std::snprintf(line, sizeof line, text(form, "Saving sample #%i '%s'", "Zapisywanie sampla #%i '%s'").c_str(),
                      int(running + 1), written_name(i).c_str());
        status(line);
        if (stereo) {
          std::snprintf(line, sizeof line,
                        text(form, "Saving sample #%i '%s'", "Zapisywanie sampla #%i '%s'").c_str(),
                        int(running + 2), (names[i] + (s.stereo_role == SAMPLE_LEFT ? "-R" : "-L")).c_str());
          status(line);
        }
      }
      SampleSource::Words words;
      if (!stereo && in.samples.untouched_words(uint16_t(i), words)) {
        if (copy_words(written[i], words)) {
          written[i].index = next_index++;
          ++running;
        }
      } else {
        // This file holds 16-bit words only: the depth is pinned whatever the
        // sample-depth option says.
        SAMPLEBUFFERS b;
        const bool read_ok = in.samples.fetch(uint16_t(i), stereo ? 2 : 1, 16, b);
        // Only 16-bit words belong in this file; anything else counts as a failed read.
        const bool usable = b.bits == 16;
        const bool failed = !read_ok || !usable || (b.left_bytes == 0 && s.data_bytes > 0);
        if (failed && !temporary) {
          std::snprintf(line, sizeof line,
                        text(form, "===> ERROR: Reading sample %i  '%s'",
                             "===> ERROR: Nie można odczytać sampla %i  '%s'")
                            .c_str(),
                        int(i + 1), s.output_name);
          status(line);
        }
        if (usable && read_ok) {
          if (b.left_bytes > 0 && put_data(written[i], b.left, b.left_bytes)) {
            written[i].index = next_index++;
            ++running;
          }
          if (b.right_bytes > 0 && s.stereo_role == SAMPLE_LEFT && s.has_partner(S) && !too_big) {
            // The right channel belongs to the partner; only a partner that gets
            // its data gets a sample header and an index.
            WrittenSample& partner = written[s.partner_index()];
            if (put_data(partner, b.right, b.right_bytes)) {
              partner.index = next_index++;
              ++running;
            }
          }
        }
      }
    }
    ++done;
    if (!temporary && report.has_progress()) {
      report.sample_progress(int(uint64_t(done) * 1000 / std::max<uint32_t>(to_write, 1)));
      report.pump();
    }
  }
  if (too_big) return fail(path + ": the sample data exceeds the 4 GB a SoundFont file can hold; nothing was saved.");
  if (source_changed)
    return fail(text(form, "The bank file got shorter while it was read; nothing was saved.",
                     "Plik banku skrócił się w trakcie odczytu; niczego nie zapisano."));

  // 7. Close the sample list.
  status(text(form, "Saving wavepool data...", "Zapisywanie tabeli z samplami..."));
  const uint64_t data_end = out->position();
  out->patch_u32le(sdta_at + 4, uint32_t(data_end - sdta_at - 8));
  out->patch_u32le(sdta_at + 16, uint32_t(data_end - sdta_at - 20));

  // 8. The hydra, built in memory; every 16-bit index is checked before it is stored.
  using vrlp::io::ByteWriter;
  ByteWriter phdr, pbag, pmod, pgen, inst, ibag, imod, igen, shdr;
  std::string overflow;
  auto index16 = [&](uint64_t v, const char* table) {
    if (v > 0xFFFF && overflow.empty()) overflow = table;
    return uint16_t(v);
  };
  uint64_t bag_count = 0, pgen_count = 0, pmod_count = 0;
  auto put_gen = [](ByteWriter& w, uint16_t oper, uint16_t amount) {
    w.u16le(oper);
    w.u16le(amount);
  };
  // A bag's modulators go out as they came in; a linked destination names a
  // modulator of the same bag by its place, which stays the same.
  auto put_mods = [](ByteWriter& w, const std::vector<SF2MODULATOR>& mods, uint64_t& count) {
    for (const SF2MODULATOR& m : mods) {
      w.u16le(m.source);
      w.u16le(m.destination);
      w.u16le(uint16_t(m.amount));
      w.u16le(m.amount_source);
      w.u16le(m.transform);
      ++count;
    }
  };
  for (uint32_t p = 1; p < plan.preset_layers.size(); ++p) {
    const PRESETDATA& preset = bank.presets[p];
    if (!preset.export_mark) continue;
    phdr.fixed_text(cut(get_text(preset.name), 20), 20, false);
    phdr.u16le(temporary ? 0 : preset.program);
    phdr.u16le(temporary ? 0 : (preset.drum ? 128 : preset.bank));
    phdr.u16le(index16(bag_count, "pbag"));
    phdr.u32le(0);
    phdr.u32le(0);
    phdr.u32le(0);
    for (uint32_t l : plan.preset_layers[p]) {
      const PlanLayer& planned = plan.layers[l];
      // Layers left without an instrument (unmarked ones) have nothing to play.
      if (!planned.global && planned.instrument == NONE) continue;
      const LAYERDATA& layer = bank.layers[planned.source];
      pbag.u16le(index16(pgen_count, "pgen"));
      pbag.u16le(index16(pmod_count, "pmod"));
      ++bag_count;
      put_mods(pmod, layer.modulators, pmod_count);
      if (layer.gen_set[GEN_KEY_RANGE]) put_gen(pgen, GEN_KEY_RANGE, uint16_t(layer.gens[GEN_KEY_RANGE])), ++pgen_count;
      if (layer.gen_set[GEN_VEL_RANGE]) put_gen(pgen, GEN_VEL_RANGE, uint16_t(layer.gens[GEN_VEL_RANGE])), ++pgen_count;
      for (int g = 0; g < 60; ++g) {
        if (!layer.gen_set[g] || g == GEN_INSTRUMENT || g == GEN_KEY_RANGE || g == GEN_VEL_RANGE) continue;
        put_gen(pgen, uint16_t(g), uint16_t(layer.gens[g]));
        ++pgen_count;
      }
      // A numbered layer always names its instrument, or its zones could not be reached.
      if (!planned.global) put_gen(pgen, GEN_INSTRUMENT, uint16_t(planned.instrument)), ++pgen_count;
    }
  }
  phdr.fixed_text("EOP", 20, false);
  phdr.u16le(255);
  phdr.u16le(255);
  phdr.u16le(index16(bag_count, "pbag"));
  phdr.zeros(12);
  pbag.u16le(index16(pgen_count, "pgen"));
  pbag.u16le(index16(pmod_count, "pmod"));
  put_gen(pgen, 0, 0);
  pmod.zeros(10);
  index16(pgen_count, "pgen");

  uint64_t zone_count = 0, igen_count = 0, imod_count = 0, zones_left_out = 0;
  // SoundFont, SFP and native banks keep their own layout byte for byte.
  const int32_t source = bank.source_format;
  const bool economical = source != SOURCE_SF2 && source != SOURCE_SFP && source != SOURCE_NEWFORMAT;
  if (plan.instruments.size() >= 0xFFFF && overflow.empty()) overflow = "inst";
  for (uint32_t first : plan.instruments) {
    inst.fixed_text(cut(get_text(plan.layers[first].name), 20), 20, false);
    inst.u16le(index16(zone_count, "ibag"));
    // The zones that go out, with their generators.
    std::vector<int> sources;
    std::vector<Generators> gens;
    std::vector<int32_t> sample_ids;
    for (int z : reflist::zones(plan.zone_list(bank, first))) {
      if (z < 0 || uint32_t(z) >= bank.zone_count) continue;
      const ZONEDATA zone = written_zone(bank, bank.zones[z], written);
      int32_t sample_id = -1;
      if (zone.gen_set[GEN_SAMPLE_ID]) {
        const int32_t s = SF2::round_int(zone.gens[GEN_SAMPLE_ID]);
        const uint32_t index = s >= 0 && uint32_t(s) < S ? written[s].index : NONE;
        // A zone whose sample was not written would name some other sample.
        if (index == NONE) {
          ++zones_left_out;
          continue;
        }
        sample_id = int32_t(index);
      }
      sources.push_back(z);
      gens.push_back(zone_generators(zone));
      sample_ids.push_back(sample_id);
    }
    Generators global;
    if (economical) global = economise(gens, sample_ids);
    auto put_zone = [&](const Generators& list, const std::vector<SF2MODULATOR>& mods, int32_t sample_id) {
      ibag.u16le(index16(igen_count, "igen"));
      ibag.u16le(index16(imod_count, "imod"));
      ++zone_count;
      put_mods(imod, mods, imod_count);
      for (const auto& [g, v] : list) put_gen(igen, uint16_t(g), uint16_t(v)), ++igen_count;
      if (sample_id >= 0) put_gen(igen, GEN_SAMPLE_ID, uint16_t(sample_id)), ++igen_count;
    };
    if (!global.empty()) put_zone(global, {}, -1);
    for (size_t i = 0; i < sources.size(); ++i)
      put_zone(gens[i], bank.zone_modulators_of(uint32_t(sources[i])), sample_ids[i]);
  }
  inst.fixed_text("EOI", 20, false);
  inst.u16le(index16(zone_count, "ibag"));
  ibag.u16le(index16(igen_count, "igen"));
  ibag.u16le(index16(imod_count, "imod"));
  put_gen(igen, 0, 0);
  imod.zeros(10);
  if (zones_left_out && !temporary)
    status(std::to_string(zones_left_out) + " zone(s) left out: their samples could not be written.");

  // Only the sources that keep a fine tune of their own pass it on.
  const bool keep_tune = sample_tune_is_separate(bank.source_format);
  std::vector<uint32_t> order(next_index, NONE);
  for (uint32_t i = 0; i < S; ++i)
    if (written[i].index != NONE && written[i].index < next_index) order[written[i].index] = i;
  if (next_index >= 0xFFFF && overflow.empty()) overflow = "shdr";
  for (uint32_t w = 0; w < next_index; ++w) {
    const uint32_t i = order[w];
    const SAMPLEDATA& s = bank.samples[i];
    const uint32_t start = written[i].data_pos / 2;
    const uint32_t end = start + written[i].bytes / 2;
    shdr.fixed_text(cut(written_name(i), 20), 20, false);
    shdr.u32le(start);
    shdr.u32le(end);
    shdr.u32le(uint32_t(int64_t(start) + s.loop_start));
    shdr.u32le(uint32_t(int64_t(start) + s.loop_end));
    shdr.u32le(uint32_t(SF2::round_int(s.rate)));
    shdr.u8(uint8_t(s.root_key & 0x7F));
    shdr.u8(uint8_t(int8_t(keep_tune ? SF2::round_int(s.fine_tune) : 0)));
    uint16_t link = 0, type = 1;
    if ((s.stereo_role == SAMPLE_LEFT || s.stereo_role == SAMPLE_RIGHT) && s.has_partner(S)) {
      const uint32_t pw = written[s.partner_index()].index;
      if (pw != NONE) {
        link = uint16_t(pw);
        type = uint16_t(s.stereo_role);
      }
    }
    shdr.u16le(link);
    shdr.u16le(type);
  }
  shdr.fixed_text("EOS", 20, false);
  shdr.zeros(26);

  // 9. Refuse rather than store an index that does not fit its 16-bit field.
  if (!overflow.empty()) {
    char message[600];
    std::snprintf(message, sizeof message,
                  "%s: the bank is too large for a SoundFont file (its \"%s\" table needs more than 65535 "
                  "entries); nothing was saved. Convert fewer presets at a time.",
                  path.c_str(), overflow.c_str());
    report.message(message, bank.caption, vrlp::MB_OK | vrlp::MB_ICONWARNING);
    result.error = message;
    result.path = path;
    return result;
  }

  const uint64_t pdta_at = out->position();
  out->id("LIST");
  out->u32le(0);
  out->id("pdta");
  const struct {
    const char* id;
    const std::vector<uint8_t>* bytes;
  } chunks[] = {{"phdr", &phdr.bytes()}, {"pbag", &pbag.bytes()}, {"pmod", &pmod.bytes()}, {"pgen", &pgen.bytes()},
                {"inst", &inst.bytes()}, {"ibag", &ibag.bytes()}, {"imod", &imod.bytes()}, {"igen", &igen.bytes()},
                {"shdr", &shdr.bytes()}};
  for (const auto& c : chunks) {
    out->raw(c.id, 4);
    out->u32le(uint32_t(c.bytes->size()));
    out->raw(c.bytes->data(), c.bytes->size());
  }

  // 10. Sizes, and the file takes its name.
  const uint64_t file_size = out->position();
  out->patch_u32le(pdta_at + 4, uint32_t(file_size - pdta_at - 8));
  out->patch_u32le(4, uint32_t(file_size - 8));
  if (!out->commit(&error)) {
    result.system_error = error;
    return fail(cant_write(form, path, error));
  }
  result.ok = true;
  result.path = path;
  result.written_size = int64_t(file_size);

  // 11. Done.
  if (!temporary) {
    if (report.status_count() > 20000) report.clear_status();
    char line[4400];
    std::snprintf(line, sizeof line,
                  text(form, "Saved file  [%s]  %i bytes", "Zapisano plik  [%s]  %i bajtów").c_str(), path.c_str(),
                  int(std::min<uint64_t>(file_size, 0x7FFFFFFF)));
    status(line);
  }
  return result;
}

}  // namespace vrlp::formats
