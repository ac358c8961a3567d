// Kontakt bank building: the sample files found and their headers read, one
// preset per program, one layer per group, one zone per pair of a zone and
// a group that lists it, with Kontakt's parameters in the model's units.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

#include "formats/kontakt/kontakt.h"
#include "formats/labels.h"
#include "formats/program_samples/curve.h"
#include "formats/program_samples/header.h"
#include "formats/program_samples/paths.h"
#include "formats/read_losses.h"
#include "model/bank_model.h"
#include "model/file_names.h"
#include "model/heap_scope.h"
#include "platform/host.h"

using vrlp::formats::ReadInputs;
using vrlp::formats::ReadResult;
using vrlp::formats::SampleLookup;

namespace {

constexpr uint64_t MAX_FILE = 512u << 20;

// Filter cutoff positions from 0 to 1 against hertz, in rising order; position 0.50 stands for
// 1200 Hz. map_curve passes the row count 27 itself, so the two must change together.
constexpr float kCurve[27][2] = {
    {0.00f, 43.6f},  {0.05f, 63.8f},  {0.10f, 91.2f},  {0.15f, 128.5f}, {0.20f, 179.3f}, {0.25f, 248.3f},
    {0.30f, 342.2f}, {0.35f, 469.7f}, {0.40f, 642.9f}, {0.45f, 877.8f}, {0.50f, 1200},   {0.55f, 1600},
    {0.60f, 2200},   {0.65f, 3000},   {0.70f, 4000},   {0.75f, 5400},   {0.77f, 6000},   {0.80f, 7200},
    {0.82f, 8100},   {0.85f, 9600},   {0.87f, 10700},  {0.90f, 12500},  {0.92f, 14100},  {0.95f, 16700},
    {0.97f, 18600},  {0.99f, 20700},  {1.00f, 21800}};

// The value and its mark are separate: code further down turns a bypassed generator off by
// clearing the mark alone, which keeps the value.
void set_gen(ZONEDATA& z, int g, double v) {
  z.gens[g] = float(v);
  z.gen_set[g] = 1;
}

// Milliseconds to timecents: 1000 ms gives 0 and 500 ms gives -1200. Decays have only a floor, the
// other times are held between 1 ms and 100 s; the floor also keeps zero and negative times away
// from the logarithm.
double timecents(double ms, bool decay) {
  const double s = ms * 0.001;
  return 1200.0 * std::log2(decay ? std::max(s, 0.00001) : std::clamp(s, 0.001, 100.0));
}

// "wave" from "wave.wav"; "x.wav.aif" from "x.wav.aif.wav" loses only its last ending.
std::string without_audio_extension(const std::string& name) {
  const std::string e = vrlp::lower_extension(name);
  return e == ".wav" || e == ".aif" || e == ".aiff" ? name.substr(0, name.size() - e.size()) : name;
}

// The bank while it is being built. The vectors are made longer than needed, so the counts, not
// the sizes, say how many records are real. It is moved into the bank at the very end, so the
// error returns of the read leave the bank's records alone.
struct Built {
  std::vector<SAMPLEDATA> samples;
  std::vector<PRESETDATA> presets;
  std::vector<LAYERDATA> layers;
  std::vector<ZONEDATA> zones;
  uint32_t sample_count = 0, preset_count = 0, layer_count = 0, zone_count = 0;
};

// What a result of the instrument's decompression means, in words, after the
// code the message gives.
std::string unpack_words(int result) {
  switch (result) {
    case 0: return " (the file holds no instrument text)";
    case -5: return " (the compressed data ends early: what came before it is loaded)";
    case -4: return " (not enough memory to unpack the file)";
    case 2:
    case -2:
    case -3: return " (the compressed data is damaged, or the file is no Kontakt instrument)";
    default: return " (the file could not be unpacked)";
  }
}

}  // namespace

float KONTAKT::map_curve(float x, bool inverse) { return vrlp::formats::curve_lookup(kCurve, 27, x, inverse); }

// The module is one shared instance, so what one file leaves would still be there for the next.
// The remembered sample folders are dropped here and not by read itself, which lets later reads
// search them.
void KONTAKT::reset() {
  version = 0;
  source_path.clear();
  sample_folders.clear();
  folder_dialog_open = 0;
  xml_text.clear();
  programs.clear();
  groups.clear();
  zones.clear();
  unique_samples.clear();
  attr_name.clear();
  attr_text.clear();
  attr_type.clear();
  attr_index = attr_group_idx = attr_int = 0;
  attr_float = 0;
  clear_export();
  overwrite_mode = 0;
}

// The order of steps matters: the text is scanned and its counts checked, zones are matched to
// groups, samples are located and their headers read, and only then are layers and zones made,
// since a zone needs its sample's frame count and its layer's record.
ReadResult KONTAKT::read(const ReadInputs& in) {
  using namespace vrlp::formats;
  ReadResult r;
  if (!in.file) return r;
  folder_dialog_open = 0;
  source_path = in.path;
  const uint64_t size = in.file->size();
  if (size > MAX_FILE) {
    r.error = "The Kontakt file is larger than " + std::to_string(MAX_FILE >> 20) + " MB.";
    return r;
  }

  // The records live no longer than the read, whichever way it ends.
  struct Release {
    KONTAKT& k;
    ~Release() {
      // Swapping with an empty vector gives the memory back, where clear would keep the capacity.
      std::vector<KONTAKT_PROGRAM>().swap(k.programs);
      std::vector<KONTAKT_GROUP>().swap(k.groups);
      std::vector<KONTAKT_ZONE>().swap(k.zones);
    }
  } release{*this};
  bool incomplete = false, too_many = false;
  const int result = scan_text(*in.file, incomplete, too_many);
  const std::string caption = bare_name(in.path);
  if (result == TOO_LARGE) {
    r.error = "The XML text of this Kontakt file is larger than " + std::to_string(MAX_XML >> 20) + " MB.";
    return r;
  }
  // An incomplete text is only warned about; reading goes on with what was unpacked, and
  // message_shown notes that the user has already been told.
  if (incomplete) {
    in.report.message("Incomplete Kontakt File: ERROR " + std::to_string(-5) + unpack_words(-5), caption,
                      vrlp::MB_ICONWARNING);
    r.message_shown = true;
  }
  // A result of 0 with no text is a failure as well, which is why unpack_words has words for 0.
  if (result != 0 || text_size == 0) {
    r.error = "Unknown Kontakt File: ERROR " + std::to_string(result) + unpack_words(result);
    return r;
  }
  // The counts the text announces are bounded as the records are made: every
  // program, group and zone costs memory even when it makes no zone of the bank.
  if (too_many) {
    r.error = "The Kontakt file makes more than " + std::to_string(MAX_ZONES) + " zones.";
    return r;
  }
  const int32_t program_count = int32_t(programs.size());

  // Zones that name the same file share one sample.
  unique_samples.clear();
  {
    // The stored path is compared exactly, so two spellings of one file make two samples. Zones
    // naming A, B and A get the samples 0, 1 and 0.
    std::map<std::string, int32_t> seen;
    for (KONTAKT_ZONE& z : zones) {
      auto it = seen.find(z.file);
      if (it == seen.end()) {
        it = seen.emplace(z.file, int32_t(unique_samples.size())).first;
        KONTAKT_SAMPLE s;
        s.lookup.path = z.file;
        unique_samples.push_back(std::move(s));
      }
      z.unique_sample = it->second;
    }
  }

  // Each zone pairs with the groups of its program whose index it names.
  std::map<std::pair<int32_t, int32_t>, std::vector<size_t>> groups_by_index;
  // Several groups of a program may share an index; a zone naming it then makes one bank zone for
  // each of them.
  for (size_t g = 0; g < groups.size(); ++g) groups_by_index[{groups[g].program, groups[g].index}].push_back(g);
  size_t pairs = 0;
  // The groups of each program, and the first program record of each index
  // (records the parse never reached keep index 0).
  std::map<int32_t, std::vector<size_t>> groups_of_program;
  for (size_t g = 0; g < groups.size(); ++g) groups_of_program[groups[g].program].push_back(g);
  std::map<int32_t, size_t> program_of_index;
  size_t listed = 0;
  for (size_t i = 0; i < programs.size(); ++i) {
    // emplace keeps the first record when an index comes twice.
    program_of_index.emplace(programs[i].index, i);
    auto it = groups_of_program.find(programs[i].index);
    if (it != groups_of_program.end()) listed += it->second.size();
  }
  // Every program lists the groups of its index: many records the parse
  // never reached would each list the groups of program 0.
  if (listed > MAX_ZONES) {
    r.error = "The Kontakt file makes more than " + std::to_string(MAX_ZONES) + " zones.";
    return r;
  }
  // What the text held that the bank will lack: zones no group of their
  // program lists, and whatever followed the place where the text ends.
  vrlp::formats::ReadLosses losses(in.options.FLanguage);
  if (text_cut) losses.add("the instrument text ends inside its program, so what followed is missing");
  for (const KONTAKT_ZONE& z : zones) {
    auto it = groups_by_index.find({z.program, z.group_idx});
    // pairs is the exact number of bank zones made further down, which use the same lookup, and so
    // it sizes their array.
    if (it != groups_by_index.end()) pairs += it->second.size();
    else losses.add("a zone names group " + std::to_string(z.group_idx) + ", which its program lacks");
    if (pairs > MAX_ZONES) {
      r.error = "The Kontakt file makes more than " + std::to_string(MAX_ZONES) + " zones.";
      return r;
    }
  }
  // A file with programs, no zones and nothing lost passes as a bank without zones. It fails when
  // there is no program to show for it, or when zones were there but none found its group.
  if (pairs == 0 && (program_count == 0 || !losses.empty())) {
    r.error = program_count == 0 ? "The Kontakt file's text holds no program (it may be cut short)."
                                 : "The Kontakt file holds no zone: " + losses.first_cause() + ".";
    programs.clear();
    groups.clear();
    zones.clear();
    unique_samples.clear();
    return r;
  }

  Built b;
  if (!unique_samples.empty()) {
    // Samples: where each file is now, then its header.
    const std::string base = with_slash(folder_part(in.path));
    b.samples.resize(unique_samples.size() + 16);
    b.sample_count = uint32_t(unique_samples.size());
    std::vector<SampleLookup*> lookups;
    // The search holds pointers into unique_samples, so that vector must not grow or shrink while
    // the search is in use.
    for (KONTAKT_SAMPLE& s : unique_samples) lookups.push_back(&s.lookup);
    ProgramSampleSearch search(std::move(lookups), sample_folders, source_path, true);
    bool searched = false;
    for (KONTAKT_SAMPLE& s : unique_samples) {
      // A reference into the lookup: changing P changes the path that later searches, the header
      // read and the NOT FOUND name use.
      std::string& P = s.lookup.path;
      const std::string F = bare_name(P);
      // For "Piano C3.wav" the reference name is "Piano C3" and the search key "piano c3.wav".
      s.ref_name = F.substr(0, F.size() - vrlp::lower_extension(F).size()).substr(0, 2071);
      s.lookup.key = vrlp::ascii_lower(F).substr(0, 271);
      if (s.lookup.found) continue;  // a search for an earlier sample found this one too
      // Tries the folder of the instrument: the stored path below it unless that names a drive,
      // then the bare file name, then what find_stored_path makes of the two.
      const auto candidates = [&]() -> std::string {
        const bool has_drive = P.size() >= 2 && P[1] == ':';
        std::string a = has_drive ? std::string() : find_file_under(base, P);
        if (!a.empty()) return a;
        if (std::string u = find_file_under(base, F); !u.empty()) return u;
        return find_stored_path(base, P);
      };
      std::string found = candidates();
      // One leading step up is taken off and the same places are tried again. The shortened path
      // stays even if nothing is found.
      if (found.empty() && P.compare(0, 3, "..\\") == 0) {
        P = P.substr(3);
        found = candidates();
      }
      // Goes through the remembered folders, this instrument's alone or those of all. Within a
      // folder a hit by bare name replaces one by stored path, and the first folder with a hit
      // ends the search.
      const auto remembered = [&](bool this_bank) -> std::string {
        for (const auto& e : sample_folders.entries()) {
          if (this_bank && e.program != source_path) continue;
          std::string hit = find_file_under(e.folder, without_drive(P));
          if (std::string f = find_file_under(e.folder, F); !f.empty()) hit = f;
          if (!hit.empty()) return hit;
        }
        return std::string();
      };
      if (found.empty() && sample_folders.count()) {
        // Folders remembered for this instrument come before the others, so that a file of the
        // same name from another bank is the second choice.
        found = remembered(true);
        if (found.empty()) found = remembered(false);
        // The wider search serves all samples at once and so runs at most once in this loop. It
        // reports through the lookups, not through found.
        if (found.empty() && !searched) {
          searched = true;
          search.search_remembered(false, true);
        }
      }
      if (!found.empty()) {
        s.lookup.found = true;
        P = found;
      }
    }
    if (search.missing() && sample_folders.count()) search.search_remembered(true, false);
    // The user is asked last, and only if samples are still missing after the remembered folders
    // have been gone through.
    if (search.missing()) search.ask("Please select folder with Kontakt samples for\r\n%s", folder_dialog_open);
    for (size_t j = 0; j < unique_samples.size(); ++j) {
      SAMPLEDATA& s = b.samples[j];
      const KONTAKT_SAMPLE& u = unique_samples[j];
      char name[32];
      // The name and format set here are stand-by values: a sample that is not found keeps the
      // format, mono at 44100 Hz and 16 bits, and takes a name telling what is missing.
      std::snprintf(name, sizeof name, "wave #%i", int(j + 1));
      set_text(s.name, name);
      set_text(s.output_name, name);
      s.channels = 1;
      s.rate = 44100;
      s.bits = 16;
      s.bytes_per_sample = 2;
      s.own_file = 1;
      // A sample that was not found names no file: its stored path is never
      // opened as written (it may lead anywhere, or to a device).
      s.source_path = u.lookup.found ? u.lookup.path : std::string();
      if (!u.lookup.found) {
        set_text(s.name, "NOT FOUND [" + u.lookup.path + "]");
        set_text(s.output_name, u.ref_name.substr(0, 120));
        continue;
      }
      const std::string n = without_audio_extension(u.ref_name).substr(0, 256);
      set_text(s.name, n);
      set_text(s.output_name, n);
      s.file_kind = 0;
      read_sample_header(u.lookup.path, s, &losses);
    }
  }

  if (!programs.empty()) {
    // Presets and layers: layer j is group j.
    b.presets.resize(programs.size() + 8);
    b.preset_count = uint32_t(programs.size());
    b.layers.reserve(groups.size() + 8);
    // The hint has to come between reserve and resize: the memory must exist, but resize is what
    // first touches it.
    vrlp::hint_large_array(b.layers.data(), b.layers.capacity() * sizeof(LAYERDATA));
    b.layers.resize(groups.size() + 8);
    b.layer_count = uint32_t(groups.size());
    for (size_t i = 0; i < programs.size(); ++i) {
      // Presets are counted from 1, so program i fills record i + 1 and record 0 stays unused.
      PRESETDATA& p = b.presets[i + 1];
      // A single program takes the name of the file; several keep their own names to stay apart.
      set_text(p.name, programs.size() == 1 ? vrlp::name_without_extension(bare_name(in.path))
                                              : programs[i].name.substr(0, 256));
      auto listed_groups = groups_of_program.find(programs[i].index);
      if (listed_groups == groups_of_program.end()) continue;
      for (const size_t j : listed_groups->second) {
        reflist::append_layer(p.layer_list, uint32_t(j));
        LAYERDATA& l = b.layers[j];
        // The layer is made empty before its zones are appended further down. Running this after
        // the zones were made would lose their list.
        l = LAYERDATA{};
        set_text(l.name, groups[j].name);
        l.gens[GEN_KEY_RANGE] = l.gens[GEN_VEL_RANGE] = int16_t(FULL_RANGE);
        l.gen_set[GEN_KEY_RANGE] = l.gen_set[GEN_VEL_RANGE] = 1;
        l.gens[GEN_INSTRUMENT] = int16_t(i);
        l.gen_set[GEN_INSTRUMENT] = 1;
      }
    }
  }

  if (!zones.empty()) {
    // Faulted in 2 MB at a time rather than a page at a time, and made
    // empty in place: each is set whole below.
    b.zones.reserve(pairs + 16);
    vrlp::hint_large_array(b.zones.data(), b.zones.capacity() * sizeof(ZONEDATA));
    b.zones.resize(pairs + 16);
    // Groups without a program record got no layers above, yet the zones below are appended to
    // layers by group number.
    if (b.layers.size() < groups.size()) b.layers.resize(groups.size() + 8);
    KONTAKT_PROGRAM fallback;
    // Neutral values: volume and tune are factors, and a pan of 0.5 is the middle, so this program
    // changes nothing in the sums below.
    fallback.volume = 1, fallback.pan = 0.5f, fallback.tune = 1;
    uint32_t i = 0;
    for (const KONTAKT_ZONE& z : zones) {
      auto it = groups_by_index.find({z.program, z.group_idx});
      if (it == groups_by_index.end()) continue;
      const auto of_index = program_of_index.find(z.program);
      const size_t pi = of_index == program_of_index.end() ? 0 : of_index->second;
      const KONTAKT_PROGRAM& p = programs.empty() ? fallback : programs[pi];
      // Null when the text gave no program; the keyswitch range below is then kept nowhere.
      PRESETDATA* preset = pi + 1 <= b.preset_count ? &b.presets[pi + 1] : nullptr;
      for (size_t gi : it->second) {
        const KONTAKT_GROUP& g = groups[gi];
        ZONEDATA& m = b.zones[i];
        m.reset();
        m.bypass_flags[0] = 1;
        const int32_t s = z.unique_sample;
        SAMPLEDATA& sample = b.samples[size_t(s)];
        // A range is packed with its low end in the low byte: keys 36 to 60 give 36 + 256 * 60 =
        // 15396.
        set_gen(m, GEN_KEY_RANGE, z.low_key + 256 * z.high_key);
        set_gen(m, GEN_VEL_RANGE, z.low_velocity + 256 * z.high_velocity);
        set_gen(m, GEN_SAMPLE_ID, s);
        m.sample = uint16_t(s);
        set_gen(m, GEN_ROOT_KEY, z.root_key);
        // The root key, and the loop below, are also written to the shared sample, so the last
        // zone that uses the sample decides them there.
        sample.root_key = int16_t(z.root_key);
        // A loop outside the sample's audio, or of a negative length, is read
        // inside it and in order, and said; one of no length is left out and
        // the zone plays without it.
        const int64_t loop_frames = sample.data_bytes > 0 ? int64_t(vrlp::formats::sample_frames(sample)) : -1;
        // The end is added in 64 bits so that a large start and length cannot overflow. A sample
        // without data passes -1 frames, its length being unknown.
        const vrlp::formats::ReadLosses::Loop loop =
            z.looped ? losses.read_loop(get_text(sample.name), z.loop_start, int64_t(z.loop_start) + z.loop_length,
                                        loop_frames, z.loop_mode != "oneshot")
                     : vrlp::formats::ReadLosses::Loop{};
        // A oneshot zone comes in even when its loop is not usable, because it still needs its
        // play mode.
        if (z.looped && (loop.loops || z.loop_mode == "oneshot")) {
          set_gen(m, GEN_SAMPLE_MODES, 1);
          m.loop_start = sample.loop_start = loop.start;
          m.loop_end = sample.loop_end = loop.end;
          sample.loop_mode = 1;
          sample.xfade_length = sample.xfade_length_at_load = z.xfade_length;
          if (z.loop_mode == "oneshot") {
            // The loop set just above is taken back for the zone; the sample keeps the loop points
            // but with its loop mode off.
            m.gens[GEN_SAMPLE_MODES] = 0;
            m.gen_set[GEN_SAMPLE_MODES] = 0;
            m.play_mode = 2;
            sample.loop_mode = 0;
            m.loop_start = m.loop_end = 0;
          } else if (z.loop_mode == "until_release") {
            set_gen(m, GEN_SAMPLE_MODES, 3);
            m.play_mode = 4;
          }
        }
        double t = double(z.tune) * p.tune * g.tune;
        // Written this way round the test also catches a product that is not a number. Such a
        // tune, like zero or a negative one, counts as no change.
        if (!(t > 0)) t = 1.0;
        const double st = 12.0 * std::log(t) / std::log(2.0);
        if (SF2::round_int(100 * st) != 0) {
          // Truncating toward zero gives both parts the same sign. A ratio of 1.5 is 7.0196
          // semitones: coarse 7, fine about 1.96 cents. A ratio of 0.7 is about -6.175: coarse -6,
          // fine about -17.5.
          set_gen(m, GEN_COARSE_TUNE, std::trunc(st));
          set_gen(m, GEN_FINE_TUNE, (st - std::trunc(st)) * 100.0);
        }
        // The three pans are centred at 0.5, so 1.5 is taken off their sum: 0.75, 0.5 and 0.5 give
        // 0.25, stored as 250.
        const double q = double(z.pan) + p.pan + g.pan - 1.5;
        if (SF2::round_int(1000 * q) != 0) set_gen(m, GEN_PAN, 1000 * q);
        double v = double(z.volume) * p.volume * g.volume;
        // Keeps silence, and a product that is not a number, out of the logarithm.
        if (!(v >= 0.000001)) v = 0.000001;
        // Each doubling counts 6, and a boost is capped at 24. Half volume gives -6 and, with the
        // sign turned, an attenuation of about 155.8.
        if (v != 1.0) set_gen(m, GEN_ATTENUATION, std::min(6.0 * std::log(v) / std::log(2.0), 24.0) * -25.974026114768937);
        if (g.key_tracking == "no") set_gen(m, GEN_SCALE_TUNING, 0);
        const int32_t vg = g.voice_group;
        // The group must exist in the program and be below 128; otherwise the zone keeps the voice
        // settings that its reset left.
        if (vg >= 0 && size_t(vg) < p.voice_groups.size() && vg < 128) {
          const KONTAKT_VOICE_GROUP& V = p.voice_groups[size_t(vg)];
          // Moved up by one because class 0 means no exclusive class in a SoundFont: group 0
          // becomes class 1.
          if (V.exclusion_group >= 0) set_gen(m, GEN_EXCLUSIVE_CLASS, double(V.exclusion_group) + 1);
          m.voice_group = int16_t(std::clamp(vg, 0, 128));
          m.voice_count = int16_t(V.max_voices);
          m.voice_fade_time = int16_t(V.fade_time);
          const std::string mode = vrlp::ascii_lower(V.mode);
          m.voice_kill_mode = mode == "kill_oldest" ? 1 : mode == "kill_newest" ? 2 : mode == "kill_highest" ? 3
                              : mode == "kill_lowest" ? 4 : 0;
        }
        if (g.vol_env_on) {
          // A time of zero sets no generator, which leaves the zone at the default for that stage.
          if (g.vol_attack != 0) set_gen(m, GEN_VOL_ENV_ATTACK, timecents(g.vol_attack, false));
          if (g.vol_hold != 0) set_gen(m, GEN_VOL_ENV_HOLD, timecents(g.vol_hold, false));
          if (g.vol_release != 0) set_gen(m, GEN_VOL_ENV_RELEASE, timecents(g.vol_release, false));
          if (g.vol_decay != 0) set_gen(m, GEN_VOL_ENV_DECAY, timecents(g.vol_decay, true));
          const double L = g.vol_sustain;
          // The level becomes an attenuation in centibels: 1 gives 0 and 0.5 about 60.2. A level
          // of zero has no logarithm and gets 1000.
          set_gen(m, GEN_VOL_ENV_SUSTAIN, L >= 0.0000001 ? -200.0 * std::log10(L) : 1000.0);
          if (g.vol_env_bypassed) {
            m.bypass_flags[3] = 1;
            // The marks are cleared but the values stay, so the envelope's settings are still in
            // the zone beside its bypass flag.
            for (int k = GEN_VOL_ENV_DELAY; k <= GEN_VOL_ENV_RELEASE; ++k) m.gen_set[k] = 0;
          }
        }
        // The zone has one modulation envelope for both uses, and the filter's takes it when both
        // are on.
        const bool filter_env = g.filter_env_on != 0;
        if (filter_env || g.pitch_env_on) {
          const float a = filter_env ? g.filter_attack : g.pitch_attack;
          const float h = filter_env ? g.filter_hold : g.pitch_hold;
          const float d = filter_env ? g.filter_decay : g.pitch_decay;
          const float rl = filter_env ? g.filter_release : g.pitch_release;
          const double L = filter_env ? g.filter_sustain : g.pitch_sustain;
          const float amount = filter_env ? g.filter_env_amount : g.pitch_env_amount;
          if (a != 0) set_gen(m, GEN_MOD_ENV_ATTACK, timecents(a, false));
          if (h != 0) set_gen(m, GEN_MOD_ENV_HOLD, timecents(h, false));
          if (d != 0) set_gen(m, GEN_MOD_ENV_DECAY, timecents(d, true));
          if (rl != 0) set_gen(m, GEN_MOD_ENV_RELEASE, timecents(rl, false));
          // Here sustain is a drop from full level in tenths of a percent: a level of 0.75 gives
          // 250.
          set_gen(m, GEN_MOD_ENV_SUSTAIN, L >= 0.0000001 ? 1000.0 - 1000.0 * L : 1000.0);
          if (filter_env ? g.filter_env_bypassed : g.pitch_env_bypassed) {
            m.bypass_flags[2] = 1;
            for (int k = GEN_MOD_ENV_DELAY; k <= GEN_MOD_ENV_RELEASE; ++k) m.gen_set[k] = 0;
          }
          // The depth is in octaves: 0.5 gives 600 cents. Being set after the loop above, it stays
          // set for a bypassed envelope too.
          if (amount != 0) set_gen(m, filter_env ? GEN_MOD_ENV_TO_FILTER : GEN_MOD_ENV_TO_PITCH, 1200.0 * amount);
          // A pitch envelope running alongside on the same times is the
          // same envelope: its depth is kept too.
          const bool same_times = g.pitch_attack == g.filter_attack && g.pitch_hold == g.filter_hold &&
                                  g.pitch_decay == g.filter_decay && g.pitch_release == g.filter_release &&
                                  g.pitch_sustain == g.filter_sustain && g.pitch_env_bypassed == g.filter_env_bypassed;
          if (filter_env && g.pitch_env_on && same_times && g.pitch_env_amount != 0)
            set_gen(m, GEN_MOD_ENV_TO_PITCH, 1200.0 * g.pitch_env_amount);
        }
        if (g.filter_on) {
          const double hz = map_curve(g.cutoff, false);
          static const struct {
            const char* type;
            double factor;
          } types[] = {{"lp1pole", 6}, {"hp1pole", 6}, {"lp2pole", 12}, {"hp2pole", 12},
                       {"lp4pole", 24}, {"hp4pole", 24}, {"lp6pole", 36}};
          // The factor scales the resonance by filter type: 0.5 on lp4pole gives 12, stored as
          // 120. A type not in the table sets neither cutoff nor resonance.
          for (const auto& f : types) {
            if (g.filter_type != f.type) continue;
            const double res = std::clamp(double(g.resonance) * f.factor, 0.0, 96.0);
            // Hertz to absolute cents: 1200 Hz gives about 8637.
            set_gen(m, GEN_FILTER_CUTOFF, 1200.0 * std::log2(hz) - 3638.0);
            set_gen(m, GEN_FILTER_Q, 10.0 * res);
          }
          if (g.filter_bypass == "yes") {
            m.gen_set[GEN_FILTER_CUTOFF] = 0;
            m.bypass_flags[1] = 1;
          }
        }
        const uint32_t frames = vrlp::formats::sample_frames(sample);
        // A start outside the audio is replaced by 0, while start_override_at_load keeps the value
        // of the file.
        if (z.sample_start != 0) {
          m.start_override_set = 1;
          m.start_override = m.start_override_at_load = z.sample_start;
          if (z.sample_start < 0 || uint32_t(z.sample_start) > frames) m.start_override = 0;
        }
        m.end_override = m.end_override_at_load = int32_t(frames);
        // An end of 0, or one equal to the sample's length, is the whole sample and is not marked
        // as an override.
        if (z.sample_end != 0 && uint32_t(z.sample_end) != frames) {
          m.end_override = m.end_override_at_load = z.sample_end;
          m.end_override_set = 1;
        }
        // The crossfades' ends are bytes: the sums are taken modulo 256,
        // whatever widths the file gives.
        const auto plus = [](int32_t a, int32_t b) { return uint8_t(uint32_t(a) + uint32_t(b)); };
        const auto minus = [](int32_t a, int32_t b) { return uint8_t(uint32_t(a) - uint32_t(b)); };
        // The fades hold four bytes for keys, then four for velocities: where the rise starts and
        // ends, then where the fall starts and ends. Velocities 20 to 127 with fades of 10 give
        // 20, 30, 117 and 127.
        if (z.fade_low_velocity) m.fades[4] = uint8_t(z.low_velocity), m.fades[5] = plus(z.low_velocity, z.fade_low_velocity);
        if (z.fade_high_velocity) m.fades[6] = minus(z.high_velocity, z.fade_high_velocity), m.fades[7] = uint8_t(z.high_velocity);
        if (z.fade_low_key) m.fades[0] = uint8_t(z.low_key), m.fades[1] = plus(z.low_key, z.fade_low_key);
        if (z.fade_high_key) m.fades[2] = minus(z.high_key, z.fade_high_key), m.fades[3] = uint8_t(z.high_key);
        // Appends one condition of five bytes to the zone. The zone holds 20 of them, and further
        // ones are dropped.
        auto dim = [&](int id, int low, int high, int slot, int next) {
          if (m.dim_count >= 20) return;
          uint8_t* e = m.dims[m.dim_count++];
          e[0] = uint8_t(id), e[1] = uint8_t(low), e[2] = uint8_t(high), e[3] = uint8_t(slot), e[4] = uint8_t(next);
        };
        if (g.release_trigger) dim(DIM_RELEASE_TRIGGER, 64, 127, 1, 0);
        for (int c = 0; c < g.criteria_count && c < 4; ++c) {
          // The two ends may come in either order.
          const int lo = std::min(g.criteria_low[c], g.criteria_high[c]);
          const int hi = std::max(g.criteria_low[c], g.criteria_high[c]);
          const int next = g.criteria_next[c];
          switch (g.criteria_mode[c]) {
            case 1:
              dim(DIM_KEYSWITCH, lo, hi, 0, next);
              if (preset) {
                // The first keyswitch sets the preset's range and later ones widen it, so after
                // the loop it spans the keyswitches of all zones in the preset.
                if (!preset->has_keyswitch) {
                  preset->keyswitch_low = int16_t(lo);
                  preset->keyswitch_high = int16_t(hi);
                } else {
                  preset->keyswitch_low = int16_t(std::min<int>(preset->keyswitch_low, lo));
                  preset->keyswitch_high = int16_t(std::max<int>(preset->keyswitch_high, hi));
                }
                preset->has_keyswitch = 1;
              }
              break;
            case 2: dim(g.criteria_controller[c], lo, hi, 0, next); break;
            case 3: dim(DIM_ROUND_ROBIN, lo, lo, lo, next); break;
            // The range is left at zero here, because the shares depend on how many layers turn
            // out to be random; the pass after this loop fills them in.
            case 4: dim(DIM_RANDOM, 0, 0, 0, next); break;
            default: break;
          }
        }
        // Layer and group share a number, so the group's index is used directly.
        reflist::append_zone(b.layers[gi].zone_list, i);
        ++i;
      }
    }
    b.zone_count = i;
  }

  // The random selection is shared among the layers of each preset.
  for (uint32_t p = 1; p <= b.preset_count; ++p) {
    if (b.zone_count < 2) break;
    const auto random_layer = [&](int l) {
      if (l < 0 || size_t(l) >= b.layers.size()) return false;
      for (int z : reflist::zones(b.layers[size_t(l)].zone_list)) {
        if (z < 0 || uint32_t(z) >= b.zone_count) continue;
        const ZONEDATA& m = b.zones[size_t(z)];
        for (int d = 0; d < m.dim_count && d < 20; ++d)
          if (m.dims[d][0] == DIM_RANDOM) return true;
      }
      return false;
    };
    const std::vector<int> layers = reflist::layers(b.presets[p].layer_list);
    int J = 0;
    // J counts the random layers of the preset, and k numbers them in list order. Layers without a
    // random condition take no share.
    for (int l : layers) J += random_layer(l);
    if (J == 0) continue;
    int k = 0;
    for (int l : layers) {
      if (!random_layer(l)) continue;
      for (int z : reflist::zones(b.layers[size_t(l)].zone_list)) {
        if (z < 0 || uint32_t(z) >= b.zone_count) continue;
        ZONEDATA& m = b.zones[size_t(z)];
        for (int d = 0; d < m.dim_count && d < 20; ++d) {
          if (m.dims[d][0] != DIM_RANDOM) continue;
          // Divides 0 to 127 without gaps or overlaps: three random layers get 0 to 41, 42 to 84
          // and 85 to 127.
          m.dims[d][1] = uint8_t(k * 128 / J);
          m.dims[d][2] = uint8_t((k * 128 + 128) / J - 1);
          m.dims[d][3] = uint8_t(k);
        }
      }
      ++k;
    }
  }

  SF2& bank = in.bank;
  // From here on the bank is replaced as a whole, its old texts included.
  for (std::string& t : bank.info_texts) t.clear();
  bank.samples = std::move(b.samples);
  bank.presets = std::move(b.presets);
  bank.layers = std::move(b.layers);
  bank.zones = std::move(b.zones);
  bank.sample_count = b.sample_count;
  bank.preset_count = b.preset_count;
  bank.layer_count = b.layer_count;
  bank.zone_count = b.zone_count;
  // Presets are counted from 1, so some records are kept even when there is no program.
  if (bank.presets.empty()) bank.presets.resize(8);
  programs.clear();
  groups.clear();
  zones.clear();
  unique_samples.clear();
  losses.tell(in.report, in.path, in.options.FLanguage);
  losses.hand_on(r.extras);
  r.ok = true;
  r.label = kontakt_label(version);
  return r;
}

KONTAKT& kontakt_module() {
  // Made on the first call and kept for the rest of the run, and with it the remembered sample
  // folders.
  static KONTAKT instance;
  return instance;
}

namespace vrlp::formats {
ReadResult read_kontakt(const ReadInputs& in) { return kontakt_module().read(in); }
}  // namespace vrlp::formats
