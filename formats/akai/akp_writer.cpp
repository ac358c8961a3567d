// Writing one preset as an AKAI program: zones collected into keygroups
// (left and right halves joined), samples written as WAV files beside the
// program, then the program itself. The bank is only read: the marks, loops
// and root keys the writer decides on live in its own plan.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "formats/akai/akp.h"
#include "formats/akai/output.h"
#include "formats/akai/program_common.h"
#include "formats/program_samples/conversion_files.h"
#include "formats/program_samples/paths.h"
#include "formats/audio/smpl_chunk.h"
#include "formats/held_spans.h"
#include "formats/write_failure.h"
#include "model/bank_model.h"
#include "model/dither.h"
#include "model/effective.h"
#include "model/file_names.h"
#include "model/io/endian.h"
#include "model/pipeline.h"
#include "model/stereo.h"

namespace vrlp::formats::AKP {
namespace {

// One keygroup: a left and a right half at most.
using Record = akai::Keygroup<2>;
using akai::Slot;

// What the writer decides for a sample: the loop and root key its WAV file
// carries, how it is exported (1 mono, 2 stereo, 0 not at all) and its file.
struct SamplePlan {
  int16_t root_key = 60;
  int16_t loop_mode = 0;
  int32_t loop_start = 0, loop_end = 0;
  int16_t channel = 1;
  bool listed = false;
};

struct ExportEntry {
  std::string name;  // the WAV file's base name, also the zones' sample name
  std::string path;
  uint16_t sample = 0;
  SampleFileContent content;
  bool written_before = false;  // by an earlier program of the same conversion
};

// Join of matching left and right zones into one stereo zone, as marks on
// zones and samples; the joined zone takes both pans.
struct StereoJoin {
  std::vector<uint8_t> in_preset;
  std::vector<int16_t> zone_channel;
  std::vector<int16_t> sample_channel;
  std::map<uint32_t, ZONEDATA> changed;  // zones whose pan the join changed
};

using akai::text;

// Half of a stereo pair, by the program's one rule: each half names the other.
bool linked_half(const SF2& bank, uint32_t index) {
  return !bank.samples[index].interleaved && mutual_stereo_pair(bank, index);
}

bool same_gen(const ZONEDATA& a, const ZONEDATA& b, int g) {
  return a.gen_set[g] == b.gen_set[g] && (!a.gen_set[g] || a.gens[g] == b.gens[g]);
}

// The zones of the preset, in index order.
std::vector<uint32_t> preset_zones(const SF2& bank, int32_t preset) {
  std::vector<uint8_t> in(bank.zone_count, 0);
  for (int l : reflist::layers_in(bank.presets[preset].layer_list)) {
    if (l < 0 || uint32_t(l) >= bank.layer_count) continue;
    for (int z : reflist::zones_in(bank.layers[l].zone_list))
      if (z >= 0 && uint32_t(z) < bank.zone_count) in[z] = 1;
  }
  std::vector<uint32_t> out;
  for (uint32_t z = 0; z < bank.zone_count; ++z)
    if (in[z]) out.push_back(z);
  return out;
}

StereoJoin merge_stereo_keygroups(const SF2& bank, int32_t preset) {
  StereoJoin j;
  j.in_preset.assign(bank.zone_count, 0);
  j.zone_channel.assign(bank.zone_count, 1);
  j.sample_channel.assign(bank.sample_count, 1);
  const std::vector<uint32_t> zones = preset_zones(bank, preset);
  for (uint32_t z : zones) j.in_preset[z] = 1;
  const uint32_t S = bank.sample_count;
  for (uint32_t q : zones) {
    const ZONEDATA& Q = bank.zones[q];
    if (!j.in_preset[q] || Q.sample >= S) continue;
    const SAMPLEDATA& L = bank.samples[Q.sample];
    if (L.interleaved || L.stereo_role != SAMPLE_LEFT || !mutual_stereo_pair(bank, Q.sample)) continue;
    const uint32_t r = uint32_t(L.partner_index());
    const SAMPLEDATA& R = bank.samples[r];
    for (uint32_t s : zones) {
      const ZONEDATA& Sz = bank.zones[s];
      if (!j.in_preset[s] || Sz.sample != r || s == q) continue;
      const bool equal = L.loop_start == R.loop_start && L.loop_end == R.loop_end && L.loop_mode == R.loop_mode &&
                         Q.loop_start == Sz.loop_start && Q.loop_end == Sz.loop_end &&
                         same_gen(Q, Sz, GEN_SAMPLE_MODES) && same_gen(Q, Sz, GEN_COARSE_TUNE) &&
                         same_gen(Q, Sz, GEN_FINE_TUNE) && same_gen(Q, Sz, GEN_ROOT_KEY);
      if (!equal) continue;
      j.zone_channel[q] = 2;
      j.sample_channel[Q.sample] = 2;
      j.zone_channel[s] = 0;
      j.sample_channel[r] = 0;
      j.in_preset[q] = j.in_preset[s] = 0;
      auto& joined = j.changed.try_emplace(q, Q).first->second;
      auto& dropped = j.changed.try_emplace(s, Sz).first->second;
      const float pan = (joined.gen_set[GEN_PAN] ? joined.gens[GEN_PAN] : 0.0f) +
                        (dropped.gen_set[GEN_PAN] ? dropped.gens[GEN_PAN] : 0.0f);
      joined.gens[GEN_PAN] = pan;
      joined.gen_set[GEN_PAN] = 1;
      dropped.gens[GEN_PAN] = 0;
      dropped.gen_set[GEN_PAN] = 1;
    }
  }
  return j;
}

int32_t trunc_int(double x) {
  if (!std::isfinite(x)) return 0;
  return int32_t(std::clamp(std::trunc(x), -2147483647.0, 2147483647.0));
}

int clamp_round(double x, int low, int high) { return std::clamp(SF2::round_int(x), low, high); }

// The WAV names of one program, unique even where cutting names to their
// last characters would make two samples share a file: every sample of the
// bank claims the names it could be written under (a right half always
// takes its marker; only the left half of a pair writes the stereo file).
// A name a file of the folder already has is never written over: the
// sample takes a numbered name as for a clash inside the program.
// The claims are the same for every program of one bank: a conversion keeps
// them (ClaimedNames) for its next program while the samples' names and
// pairs they were made from stay the same.
struct ClaimedNames {
  std::string made_from;  // each sample's name, role and whether it is a linked half
  std::unordered_map<std::string, uint32_t> owners;
};

class FileNames {
 public:
  FileNames(const SF2& bank, std::string folder, ClaimedNames& kept)
      : bank_(bank), folder_(std::move(folder)), owners_(kept.owners) {
    if (made_from_same(bank, kept.made_from)) return;
    // Only a name's text counts (what base() reads), ended by its zero.
    std::string made_from;
    made_from.reserve(size_t(bank.sample_count) * 24);
    for (uint32_t k = 0; k < bank.sample_count; ++k) {
      const SAMPLEDATA& s = bank.samples[k];
      made_from.append(s.name, strnlen(s.name, sizeof s.name - 1));
      made_from.push_back('\0');
      made_from.push_back(char(s.stereo_role));
      made_from.push_back(linked_half(bank, k) ? '1' : '0');
    }
    owners_.clear();
    for (uint32_t k = 0; k < bank.sample_count; ++k) {
      const SAMPLEDATA& s = bank.samples[k];
      const bool half = linked_half(bank, k);
      if (!half || s.stereo_role == SAMPLE_LEFT) claim(cut(base(s)), k);
      if (half) claim(cut(base(s) + suffix(s)), k);
    }
    kept.made_from = std::move(made_from);
  }

  std::string name_for(uint16_t index, bool stereo) {
    const SAMPLEDATA& s = bank_.samples[index];
    std::string full = base(s);
    if (!stereo && linked_half(bank_, index)) full += suffix(s);
    std::string name = cut(full);
    // A name another sample claims or the folder already has gets the first
    // free number ("Name-2", "Name-3", ...), the name cut to leave it room;
    // there is always one, so a crowded folder never stops the conversion.
    for (uint64_t n = 2; owned_by_other(name, index) || unavailable(name); ++n) {
      const std::string mark = "-" + std::to_string(n);
      const size_t keep = mark.size() < FILE_NAME ? FILE_NAME - mark.size() : 0;
      name = tail(full, keep) + mark;
    }
    used_.insert(ascii_lower(name));
    return name;
  }

 private:
  static constexpr uint32_t SHARED = 0xFFFFFFFF;
  // Whether the samples make the text kept (as the constructor lays it
  // out) again, read in place.
  static bool made_from_same(const SF2& bank, const std::string& kept) {
    size_t at = 0;
    for (uint32_t k = 0; k < bank.sample_count; ++k) {
      const SAMPLEDATA& s = bank.samples[k];
      const size_t n = strnlen(s.name, sizeof s.name - 1);
      if (kept.size() - at < n + 3 || kept.compare(at, n, s.name, n) != 0) return false;
      at += n;
      if (kept[at] != '\0' || kept[at + 1] != char(s.stereo_role) ||
          kept[at + 2] != (linked_half(bank, k) ? '1' : '0'))
        return false;
      at += 3;
    }
    return at == kept.size();
  }
  static std::string base(const SAMPLEDATA& s) {
    char name[sizeof s.name];
    std::memcpy(name, s.name, sizeof name);
    name[sizeof name - 1] = 0;
    SF2::trim_right(name);
    SF2::sanitize_name(name);
    return name;
  }
  static std::string suffix(const SAMPLEDATA& s) { return s.stereo_role == SAMPLE_LEFT ? "-L" : "-R"; }
  static std::string cut(const std::string& n) { return tail(n, FILE_NAME); }
  // The last bytes of a name that fit keep bytes, never begun inside a UTF-8 character.
  static std::string tail(const std::string& n, size_t keep) {
    if (n.size() <= keep) return n;
    size_t from = n.size() - keep;
    if (vrlp::name_to_utf8(n) == n)
      while (from < n.size() && (static_cast<unsigned char>(n[from]) & 0xC0) == 0x80) ++from;
    return n.substr(from);
  }
  void claim(const std::string& name, uint32_t k) {
    auto [it, added] = owners_.emplace(ascii_lower(name), k);
    if (!added && it->second != k) it->second = SHARED;
  }
  bool unavailable(const std::string& name) const {
    return used_.count(ascii_lower(name)) || vrlp::name_taken(folder_ + name + ".wav");
  }
  bool owned_by_other(const std::string& name, uint32_t k) const {
    const auto it = owners_.find(ascii_lower(name));
    return it != owners_.end() && it->second != k;
  }
  const SF2& bank_;
  std::string folder_;
  std::unordered_map<std::string, uint32_t>& owners_;
  std::unordered_set<std::string> used_;
};

}  // namespace

WriteResult write(const WriteInputs& in) {
  WriteResult result;
  const SF2& bank = in.bank;
  const FormOptions& o = in.options;
  Reporter& report = in.report;
  const int32_t preset = in.preset;

  // The program file first, under a free name: when it can't be made, nothing is written.
  std::unique_ptr<io::FileSink> program;
  if (!akai::begin_program(in, ".akp", program, result)) return result;
  const std::string path = result.path;

  // Left and right zones that agree become stereo zones.
  StereoJoin join = merge_stereo_keygroups(bank, preset);
  const std::string folder = akai::folder_with_slash(path);
  const uint32_t S = bank.sample_count;

  // One keygroup per written zone, its ranges inside its layer's; a right
  // half with the same ranges as a left half shares its keygroup. Each
  // keygroup's values are resolved as it is written.
  const std::vector<akai::ZonePick> zones =
      akai::pick_zones(bank, preset, [&](uint32_t z) { return join.zone_channel[z] == 0; });
  const size_t mono_count = zones.size();
  const std::vector<akai::KeygroupPick> picks = akai::join_halves(bank, zones);
  akai::LayerGlobals globals(bank, preset);

  // Each sample's root key: that of the last zone that plays it. Its loop
  // is each zone's own: zones that loop one sample differently get a file each.
  std::vector<SamplePlan> plan(S);
  for (uint32_t i = 0; i < S; ++i) {
    const SAMPLEDATA& s = bank.samples[i];
    plan[i] = {s.root_key, s.loop_mode, s.loop_start, s.loop_end, join.sample_channel[i], false};
  }
  akai::for_each_picked_zone(picks, [&](const akai::ZonePick& s) {
    const ZONEDATA& z = bank.zones[s.zone];
    if (z.gen_set[GEN_ROOT_KEY]) plan[s.sample].root_key = int16_t(SF2::round_int(z.gens[GEN_ROOT_KEY]));
  });
  // The loop a zone gives its sample: the sample's own unless the zone sets
  // its sample modes; the loop it plays (zone_loop_points, held in order
  // inside the file's frames).
  const auto zone_loop = [&](const akai::ZonePick& s) {
    const ZONEDATA& z = bank.zones[s.zone];
    SamplePlan p = plan[s.sample];
    if (z.gen_set[GEN_SAMPLE_MODES]) p.loop_mode = int16_t(SF2::round_int(z.gens[GEN_SAMPLE_MODES]));
    const LoopPoints loop = zone_loop_points(z, bank.samples[s.sample]);
    p.loop_start = loop.start;
    p.loop_end = loop.end;
    return p;
  };
  // A keygroup's values in physical units; zones whose root key differs
  // from their sample's are retuned.
  auto keygroup = [&](const akai::KeygroupPick& pick) {
    Record r = akai::make_keygroup<2>(pick);
    for (Slot& s : r.slot) {
      if (!s.used) continue;
      const auto changed = join.changed.find(s.zone);
      resolve_zone_parameters(bank, uint32_t(preset), s.layer, s.zone, s.v, s.f,
                              changed == join.changed.end() ? nullptr : &changed->second, true, &globals.of(s.layer));
      const ZONEDATA& z = bank.zones[s.zone];
      const int K = plan[s.sample].root_key;
      const int Q = z.gen_set[GEN_ROOT_KEY] ? SF2::round_int(z.gens[GEN_ROOT_KEY]) : K;
      if (Q == K) continue;
      s.v[GEN_COARSE_TUNE] += float(int64_t(K) - Q);
      s.f[GEN_COARSE_TUNE] = 1;
    }
    return r;
  };

  // The WAV files, one per sample; a file an earlier program of this
  // conversion wrote with the same content is named again, not written again.
  const int depth = writer_depth(o, in.key == "akp16" ? 16 : 24);
  RunOfCall conversion(in.run);
  ConversionSampleFiles& written = conversion->state<ConversionSampleFiles>();
  std::vector<ExportEntry> entries;
  std::vector<SamplePlan> entry_plan;       // the sample's file as each entry writes it
  std::map<uint32_t, int> entry_of;         // by zone
  FileNames names(bank, folder, conversion->state<ClaimedNames>());
  akai::for_each_picked_zone(picks, [&](const akai::ZonePick& slot) {
    const SamplePlan p = zone_loop(slot);
    if (p.channel == 0) return;
    // A zone that plays its sample as an earlier zone does shares its file.
    int found = -1;
    for (size_t e = 0; e < entries.size() && found < 0; ++e) {
      const SamplePlan& q = entry_plan[e];
      if (entries[e].sample == slot.sample && (q.loop_mode != 0) == (p.loop_mode != 0) &&
          (p.loop_mode == 0 || (q.loop_start == p.loop_start && q.loop_end == p.loop_end)))
        found = int(e);
    }
    if (found >= 0) {
      entry_of[slot.zone] = found;
      return;
    }
    const SAMPLEDATA& s = bank.samples[slot.sample];
    SampleFileContent content = sample_file_content(bank, in.bank_index, slot.sample);
    content.channels = s.interleaved || p.channel == 2 ? 2 : 1;
    if (p.channel == 2 && linked_half(bank, slot.sample)) content.partner = s.partner_index();
    content.bits = depth;
    content.root_key = p.root_key;
    content.looped = p.loop_mode != 0;
    content.loop_start = p.loop_start;
    content.loop_end = p.loop_end;
    const std::string earlier = written.find(folder, content);
    const std::string file = bare_name(earlier);
    const bool again = file.size() > 4;
    const std::string name = again ? file.substr(0, file.size() - 4) : names.name_for(slot.sample, p.channel == 2);
    entry_of[slot.zone] = int(entries.size());
    entries.push_back({name, again ? earlier : folder + name + ".wav", slot.sample, content, again});
    entry_plan.push_back(p);
  });

  // The samples.
  std::string sample_failure;
  HeldLoopsTold loops_told;
  report.status(text(o, "Export samples:", "Eksport sampli:"));
  uint64_t total = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const ExportEntry& e = entries[i];
    const SAMPLEDATA& s = bank.samples[e.sample];
    const SamplePlan& p = entry_plan[i];
    const int channels = s.interleaved || p.channel == 2 ? 2 : 1;
    if (e.written_before) {
      report.sample_progress(int(1000 * uint64_t(i + 1) / entries.size()));
      continue;
    }
    // Mono 16-bit words that nothing changes are copied file to file.
    SampleSource::Words words;
    const bool copy = channels == 1 && (depth == 0 || depth == 16) && in.samples.untouched_words(e.sample, words);
    SAMPLEBUFFERS audio;
    bool unread = false;
    const auto fetch = [&] {
      const bool read = in.samples.fetch(e.sample, channels, depth, audio);
      unread = !read || audio.left_bytes == 0;
      if (unread) report.status("===> ERROR: the audio of sample '" + get_text(s.name) + "' could not be read.");
    };
    report.status(
        text_printf(text(o, "- Saving sample  \"%s\"", "- Zapisywanie sampla  \"%s\"").c_str(), e.name.c_str()));
    if (!copy) fetch();
    // "smpl": the root key and the one loop, inside the frames written and
    // in order; a loop with nothing of it inside them is left out (no loop
    // record, as for a sample without a loop).
    int64_t frames = 0;
    HeldSpan loop;
    auto smpl = [&](io::ByteSink& wav) {
      loop = held_loop(p.loop_start, p.loop_end, frames);
      SmplChunk fields;
      fields.unity_note = uint32_t(p.root_key);
      fields.looped = p.loop_mode != 0;
      fields.loop = loop;
      put_smpl_chunk(wav, fields);
    };
    const auto frames_of = [&] {
      const int width = sample_width(audio.bits);
      frames = width ? int64_t(audio.left_bytes / uint32_t(width)) : 0;
    };
    if (copy) frames = int64_t(words.bytes / 2);
    else frames_of();
    uint64_t wav_size = 0;
    int error = 0;
    const uint32_t rate = uint32_t(std::max(0, SF2::round_int(s.rate)));
    bool copy_failed = false;
    bool wrote = !unread && akai::write_wave_file(e.path, copy ? nullptr : &audio, copy ? &words : nullptr, channels,
                                                  rate, smpl, wav_size, error, &copy_failed);
    if (copy_failed) {
      // The words could not be read after all: the audio is fetched as for any sample.
      fetch();
      frames_of();
      wrote = !unread && akai::write_wave_file(e.path, audio, channels, rate, smpl, wav_size, error);
    }
    if (unread && !in.temporary && in.samples.lost_any()) {
      // Its zones are left out and the program written again without it.
    } else if (unread) {
      // No file: the program may not name it.
      const std::string message = unreadable_sample(o.FLanguage, e.path, get_text(s.name));
      report.status(message);
      if (sample_failure.empty()) {
        sample_failure = message;
        result.system_error = SOURCE_LACKS;
      }
    } else if (wrote) {
      total += wav_size;
      written.add(folder, e.path, e.content);
      if (p.loop_mode != 0 && loops_told.first(e.sample, loop))
        report.status(held_loop_text(o.FLanguage, get_text(s.name), loop));
    } else {
      const std::string message = cant_write(o, e.path, error);
      report.status(message);
      if (sample_failure.empty()) {
        sample_failure = message;
        result.system_error = error;
      }
    }
    report.sample_progress(int(1000 * uint64_t(i + 1) / entries.size()));
    report.pump();
  }

  // How many keygroups the joined halves saved.
  if (picks.size() != mono_count) report.status(akai::joined_halves_line(o, mono_count, picks.size()));
  // A sample whose fetch brought nothing: the program is written again
  // without the zones that play it, naming the files written so far.
  if (sample_failure.empty() && !in.temporary && in.samples.lost_any()) {
    result.lost_samples = true;
    return result;
  }
  // A program naming sample files that are not there is not written.
  if (!sample_failure.empty()) {
    result.error = program_without_samples(o.FLanguage, path);
    return result;
  }

  // The program: the header, then each keygroup as it is made.
  HeaderImage header = header_template();
  header[PRG + 2] = uint8_t(std::min<size_t>(picks.size(), 255));
  program->id("RIFF");
  program->u32le(0);
  program->id("APRG");
  program->raw(header.data(), header.size());
  // A sample's own tune counts where the source keeps it apart from the zones.
  const bool keep_sample_tune = sample_tune_is_separate(bank.source_format);
  for (const akai::KeygroupPick& pick : picks) {
    const Record r = keygroup(pick);
    KeygroupImage k = keygroup_template();
    k[KLOC + 4] = r.key_low;
    k[KLOC + 5] = r.key_high;
    for (int n = 0; n < 2; ++n) {
      const Slot& s = r.slot[n];
      if (!s.used) continue;
      uint8_t* zone = k.data() + zone_data(n);
      const ZONEDATA& z = bank.zones[s.zone];
      zone[34] = s.vel_low;
      zone[35] = s.vel_high;

      // 14. Tuning: fine cents within half a semitone, the rest in semitones.
      int32_t fine = keep_sample_tune ? SF2::round_int(bank.samples[s.sample].fine_tune) : 0;
      if (s.f[GEN_FINE_TUNE]) fine = trunc_int(double(fine) + s.v[GEN_FINE_TUNE]);
      int32_t semitones = s.f[GEN_COARSE_TUNE] ? trunc_int(s.v[GEN_COARSE_TUNE]) : 0;
      const int32_t moved = SF2::round_int(fine / 100.0);
      fine -= 100 * moved;
      semitones = int32_t(std::clamp<int64_t>(int64_t(semitones) + moved, -128, 127));
      zone[36] = uint8_t(int8_t(fine));
      zone[37] = uint8_t(int8_t(semitones));

      zone[39] = uint8_t(int8_t(clamp_round(s.v[GEN_PAN], -50, 50)));
      if (s.f[GEN_EXCLUSIVE_CLASS] && SF2::round_int(s.v[GEN_EXCLUSIVE_CLASS]) > 0)
        k[KLOC + 14] = uint8_t(std::min(SF2::round_int(s.v[GEN_EXCLUSIVE_CLASS]), 255));
      zone[43] = SF2::round_int(s.v[GEN_SCALE_TUNING]) == 0 ? 0 : 1;
      const int32_t start = z.start_override_set ? std::clamp(z.start_override, 0, 9999) : 0;
      zone[44] = uint8_t(start % 100);
      zone[45] = uint8_t(start / 100);
      if (s.f[GEN_ATTENUATION]) zone[42] = uint8_t(int8_t(clamp_round(s.v[GEN_ATTENUATION] * 3.3333332, -100, 100)));

      // Filter and envelope belong to the keygroup: the second zone's win.
      if (s.f[GEN_FILTER_CUTOFF])
        k[FILT + 2] =
            uint8_t(clamp_round(AKP::convert_curve(CUTOFF, s.v[GEN_FILTER_CUTOFF], CurveDirection::Inverse), 0, 100));
      if (s.f[GEN_FILTER_Q]) k[FILT + 3] = uint8_t(clamp_round(s.v[GEN_FILTER_Q], 0, 12));
      auto inverse = [](Curve c, double v) {
        return uint8_t(clamp_round(AKP::convert_curve(c, float(v), CurveDirection::Inverse), 0, 100));
      };
      const double attack = s.f[GEN_VOL_ENV_ATTACK] ? s.v[GEN_VOL_ENV_ATTACK] : 0.0;
      const double decay = s.f[GEN_VOL_ENV_DECAY] ? s.v[GEN_VOL_ENV_DECAY] : 0.0;
      const double release = s.f[GEN_VOL_ENV_RELEASE] ? s.v[GEN_VOL_ENV_RELEASE] : 0.0;
      const double sustain =
          s.f[GEN_VOL_ENV_SUSTAIN] ? std::clamp(double(s.v[GEN_VOL_ENV_SUSTAIN]), 0.0001, 100.0) : 100.0;
      // Byte 0 of a time reads back as none (1 ms), whatever the curve says
      // of it: a time nearer byte 1's than 1 ms takes byte 1.
      auto time_byte = [&](Curve c, double seconds, double scale) {
        uint8_t byte = inverse(c, seconds / scale);
        const double first = AKP::convert_curve(c, 1.0f, CurveDirection::Forward) * scale;
        if (byte == 0 && seconds * seconds > 0.001 * first) byte = 1;
        return byte;
      };
      k[ENV1 + 1] = time_byte(ATTACK, attack, 1.0);
      // The reader lengthens decay five times and release twice; the writer
      // scales them back, so a program read and written keeps its bytes.
      k[ENV1 + 3] = time_byte(DECAY, decay, 5.0);
      k[ENV1 + 4] = time_byte(RELEASE, release, 2.0);
      k[ENV1 + 7] = inverse(SUSTAIN, sustain - 100.0);

      // Playback: the zone's sample modes, unless its play mode says more.
      uint8_t mode = 0;
      if (z.gen_set[GEN_SAMPLE_MODES]) {
        const int32_t m = SF2::round_int(z.gens[GEN_SAMPLE_MODES]);
        mode = m == 1 ? 2 : m == 3 ? 3 : 0;
      }
      if (z.play_mode >= 1 && z.play_mode <= 4) mode = uint8_t(z.play_mode - 1);
      zone[40] = mode;

      // 15. The sample's name.
      if (const auto e = entry_of.find(s.zone); e != entry_of.end()) {
        const std::string& name = entries[size_t(e->second)].name;
        zone[1] = uint8_t(name.size());
        std::memcpy(zone + 2, name.data(), name.size());
      }
    }
    program->raw(k.data(), k.size());
  }
  const uint64_t size = program->position();
  program->patch_u32le(4, uint32_t(std::min<uint64_t>(size - 8, 0xFFFFFFFFu)));
  int error = 0;
  if (!program->commit(&error)) {
    result.error = cant_write(o, path, error);
    result.system_error = error;
    return result;
  }
  total += size;
  result.written_size = int64_t(size);

  // The closing line names the file and all it took, samples included.
  if (report.status_count() > 20000) report.clear_status();
  report.status(text_printf(text(o, "Saved file  '%s'  (%.2f MB).", "Zapisano plik  '%s'  (%.2f MB).").c_str(),
                            path.c_str(), double(total) / 1048576.0));
  for (const ExportEntry& e : entries) result.named_files.push_back(e.path);
  result.ok = true;
  return result;
}

}  // namespace vrlp::formats::AKP
