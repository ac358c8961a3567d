// Reading an AKAI program: the chunk walk, the samples from the WAV files
// beside it, stereo pairs by name, one zone per used keygroup zone.
#include <cmath>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "formats/akai/akp.h"
#include "formats/akai/program_common.h"
#include "formats/akai/stereo_names.h"
#include "formats/read_losses.h"
#include "formats/program_samples/paths.h"
#include "model/io/audio_header.h"
#include "model/bank_model.h"
#include "model/file_names.h"
#include "model/io/chunks.h"
#include "model/io/endian.h"
#include "model/io/fields.h"

namespace vrlp::formats::AKP {
namespace {

using io::fourcc;
using io::get_u32le;

// The program's chunks follow its 12-byte head up to the end of the file
// (whatever the RIFF size says), without pad bytes.
io::ChunkWalker program_chunks(const io::ByteSource& file) {
  return io::ChunkWalker(file, 12, file.size(), io::Endian::Little, false);
}

// The top-level "kgrp" chunks, stepping over each keygroup's contents.
uint32_t count_keygroups(const io::ByteSource& file) {
  uint32_t count = 0;
  io::ChunkWalker walk = program_chunks(file);
  io::Chunk c;
  while (walk.next(c)) count += c.id == fourcc("kgrp");
  return count;
}

// One sample name and the keygroup zones that name it.
struct Entry {
  std::string name;
  std::string path;
  std::vector<std::pair<uint32_t, int>> uses;  // keygroup, zone position
};

int8_t s8(uint8_t b) { return int8_t(b); }

void set_gen(ZONEDATA& z, int g, float v) {
  z.gens[g] = v;
  z.gen_set[g] = 1;
}

std::string preset_name_of(const std::string& path) {
  std::string name = file_name_part(path);
  if (name.size() >= 4 && ascii_lower(name.substr(name.size() - 4)) == ".akp") name.resize(name.size() - 4);
  return name;
}

// One zone of keygroup k from zone chunk z over sample index si.
ZONEDATA make_zone(const Program& prg, uint32_t k, int z, uint16_t si, const SAMPLEDATA& sample) {
  const uint8_t* kg = prg.keygroups[k].data();
  const uint8_t* kloc = kg + KLOC;
  const uint8_t* env = kg + ENV1;
  const uint8_t* filt = kg + FILT;
  const uint8_t* zone = kg + zone_data(z);
  const uint8_t* tune = prg.header.data() + TUNE;

  ZONEDATA out;
  out.reset();
  out.sample = si;
  set_gen(out, GEN_SAMPLE_ID, si);
  set_gen(out, GEN_KEY_RANGE, float((kloc[4] & 0x7F) + 256 * (kloc[5] & 0x7F)));
  set_gen(out, GEN_VEL_RANGE, float((zone[34] & 0x7F) + 256 * (zone[35] & 0x7F)));
  set_gen(out, GEN_ROOT_KEY, sample.root_key);

  // Playback mode: 4 and above loop only when the sample has a loop; the
  // looping modes play as 0 on a sample without one (none in its file, or
  // one left out as having no length): no zone loops over nothing.
  int mode = zone[40];
  if (mode >= 4) mode = sample.loop_mode != 0 ? 2 : 0;
  if ((mode == 2 || mode == 3) && sample.loop_mode == 0) mode = 0;
  if (mode == 2 || mode == 3) {
    set_gen(out, GEN_SAMPLE_MODES, mode == 2 ? 1.0f : 3.0f);
    out.loop_start = sample.loop_start;
    out.loop_end = sample.loop_end;
  }
  out.play_mode = int16_t(mode + 1);

  // Tuning: program, keygroup, zone and the sample's own fine tune.
  int semitones = s8(tune[1]) + s8(kloc[6]) + s8(zone[37]);
  double fine = double(s8(tune[2]) + s8(kloc[7]) + s8(zone[36])) + double(sample.fine_tune);
  if (fine < -99.99 || fine > 99.99) {
    const int moved = SF2::round_int(fine) / 100;
    semitones += moved;
    fine -= 100.0 * moved;
  }
  if (fine != 0.0) set_gen(out, GEN_FINE_TUNE, float(fine));
  if (semitones != 0) set_gen(out, GEN_COARSE_TUNE, float(semitones));

  if (zone[43] == 0) set_gen(out, GEN_SCALE_TUNING, 0.0f);
  const int start = s8(zone[44]) + 100 * s8(zone[45]);
  if (start > 0) {
    out.start_override = out.start_override_at_load = start;
    out.start_override_set = 1;
  }
  if (s8(zone[39]) != 0) set_gen(out, GEN_PAN, float(s8(zone[39]) * 10));
  if (kloc[14] != 0) set_gen(out, GEN_EXCLUSIVE_CLASS, kloc[14]);

  // Level: the zone's 0.3 dB steps and the keygroup's 6 dB offset.
  const double level = s8(zone[42]) * 0.3 + (filt[9] != 5 ? (int(filt[9]) - 5) * 6.0 : 0.0);
  if (level != 0.0) set_gen(out, GEN_ATTENUATION, float(level * -25.974026));

  const float cutoff = AKP::convert_curve(CUTOFF, filt[2], CurveDirection::Forward);
  set_gen(out, GEN_FILTER_CUTOFF, float(1200.0 * std::log2(double(cutoff)) - 3638.0));
  set_gen(out, GEN_FILTER_Q, float(filt[3] * 10));

  // Amplitude envelope. Decay and release are scaled to the model's longer
  // times; the writer scales them back.
  const double attack = AKP::convert_curve(ATTACK, env[1], CurveDirection::Forward);
  const double decay = AKP::convert_curve(DECAY, env[3], CurveDirection::Forward) * 5.0;
  const double sustain = AKP::convert_curve(SUSTAIN, env[7], CurveDirection::Forward);
  const double release = AKP::convert_curve(RELEASE, env[4], CurveDirection::Forward) * 2.0;
  if (env[1] != 0) set_gen(out, GEN_VOL_ENV_ATTACK, float(1200.0 * std::log2(attack)));
  if (env[3] != 0) set_gen(out, GEN_VOL_ENV_DECAY, float(1200.0 * std::log2(decay)));
  if (env[4] != 0) set_gen(out, GEN_VOL_ENV_RELEASE, float(1200.0 * std::log2(release)));
  set_gen(out, GEN_VOL_ENV_SUSTAIN, env[7] == 0 ? 1000.0f : float(std::min(-10.0 * sustain, 1000.0)));
  return out;
}

}  // namespace

bool parse_program(const io::ByteSource& file, Program& out) {
  uint8_t head[12];
  if (!file.read_exact(0, head, 12) || get_u32le(head) != fourcc("RIFF") || get_u32le(head + 8) != fourcc("APRG"))
    return false;
  out.header.fill(0);
  // Every keygroup takes at least 8 bytes of the file, so the table is
  // bounded by the file's size.
  out.keygroups.assign(count_keygroups(file), KeygroupImage{});

  const uint64_t size = file.size();
  io::ChunkWalker walk = program_chunks(file);
  io::Chunk c;
  int64_t keygroup = -1;
  int lfos = 0, envs = 0, zones = 0;
  bool keygroup_cut = false;  // the open keygroup's chunk runs past the end (counted once)
  uint64_t keygroup_end = 0;  // where the open keygroup's chunk says it ends
  bool overrun = false;       // a chunk of the open keygroup ran past that (counted once)
  auto cut = [&](const std::string& what) {
    if (out.cut_chunks++ == 0) out.first_cut = what;
  };
  while (walk.next(c)) {
    const uint32_t id = c.id;
    uint64_t length = c.declared;
    const uint64_t data = c.body;
    // A keygroup past the counted ones (a "kgrp" nested in another) has no place.
    uint8_t* kg = keygroup >= 0 && uint64_t(keygroup) < out.keygroups.size() ? out.keygroups[size_t(keygroup)].data()
                                                                             : nullptr;
    auto name = [&] {
      std::string id_text = c.id_text();
      for (char& c : id_text)
        if (c < 0x20 || c > 0x7E) c = '?';
      return "its \"" + id_text + "\" chunk";
    };
    // n bytes of the chunk's data are taken: those past the end are missing.
    // A chunk that runs past the end is counted once.
    bool counted = false;
    auto copy = [&](uint8_t* dst, size_t n) {
      if (data + n > size && !(kg && keygroup_cut) && !counted) {
        counted = true;
        cut(name());
      }
      io::read_zero_filled(file, data, dst, n);
    };
    auto to_header = [&](size_t at, size_t n) { copy(out.header.data() + at, n); };
    // A keygroup's chunks fill it exactly. One that ends past the keygroup's
    // end, or one of no kind a keygroup holds (the walk landed inside a
    // chunk), tells of a damaged size: what the keygroup holds after it is
    // stepped over.
    if (kg && id != fourcc("kgrp") && !keygroup_cut && !overrun && data <= keygroup_end &&
        (data + length > keygroup_end || (id != fourcc("kloc") && id != fourcc("env ") && id != fourcc("filt") &&
                                          id != fourcc("zone")))) {
      overrun = true;
      if (out.overrun_keygroups++ == 0)
        out.first_overrun = "keygroup " + std::to_string(keygroup + 1) + ": the sizes of its chunks are damaged (" +
                            name() + " does not fit it): what follows in the keygroup is lost";
    }
    if (id == fourcc("prg ")) {
      out.has_header = true;
      to_header(PRG, 6);
    } else if (id == fourcc("out ")) {
      to_header(OUT, 8);
    } else if (id == fourcc("tune")) {
      to_header(TUNE, 24);
    } else if (id == fourcc("mods")) {
      to_header(MODS, 38);
    } else if (id == fourcc("lfo ")) {
      ++lfos;
      if (lfos <= 2) to_header(lfos == 1 ? LFO1 : LFO2, 14);
    } else if (id == fourcc("kgrp")) {
      ++keygroup;
      if (uint64_t(keygroup) >= out.keygroups.size()) ++out.stray_keygroups;
      envs = zones = 0;
      overrun = false;
      keygroup_end = data + length;
      keygroup_cut = data + std::min<uint64_t>(length, KEYGROUP_SIZE - 8) > size;
      if (keygroup_cut) cut(name());
      length = 0;  // the walk goes on with the chunks inside
      walk.seek(data);
    } else if (kg && id == fourcc("kloc")) {
      copy(kg + KLOC, 16);
    } else if (kg && id == fourcc("env ")) {
      static constexpr size_t places[] = {ENV1, ENV2, ENV3};
      if (envs < 3) copy(kg + places[envs], 18);
      ++envs;
    } else if (kg && id == fourcc("filt")) {
      copy(kg + FILT, 10);
    } else if (kg && id == fourcc("zone")) {
      if (zones < 4) copy(kg + zone_data(zones), 48);
      ++zones;
    }
    // A length past the end swallows the rest of the file.
    if (data + length > size && !(kg && keygroup_cut) && !counted) cut(name());
  }
  // Fewer bytes than a chunk's header are left.
  if (walk.position() < size) cut("a chunk's header");
  return true;
}

bool read_wave_head(const io::ByteSource& file, SAMPLEDATA& s, ReadLosses* losses) {
  uint8_t head[12];
  if (!file.read_exact(0, head, 12) || get_u32le(head) != fourcc("RIFF") || get_u32le(head + 8) != fourcc("WAVE"))
    return false;
  io::WaveHeader w;
  io::read_wave_header(file, 12, w);
  if (const std::string cut = cut_wave_data(losses ? losses->language() : 0, s.source_path, w.data_size, w.data_declared); losses && w.has_data && !cut.empty())
    losses->add(cut);
  if (w.has_fmt) {
    // Float data would be read as integers and play as noise.
    if (w.format_tag == 3) s.encoding = 3;
    s.channels = int16_t(w.channels);
    s.rate = float(w.rate);
    s.bytes_per_sample = int16_t(w.block_align);
    s.bits = int16_t(w.bits);
    if (s.channels == 2) s.interleaved = 1;
  }
  if (w.has_smpl) {
    const io::SmplTuning t = io::smpl_tuning(int(w.unity_note & 0x7F), w.pitch_fraction);
    s.root_key = int16_t(t.root_key);
    s.fine_tune = float(t.fine_tune);
  }
  // Positions and sizes are 32-bit fields of the sample record.
  if (w.has_data && w.data_offset <= 0x7FFFFFFF) {
    s.data_offset = int32_t(w.data_offset);
    s.data_bytes = int32_t(std::min<uint64_t>(w.data_size, 0x7FFFFFFF));
  }
  // The first loop the "smpl" chunk holds (its record there, its end the
  // last frame looped), read by the one rule: inside the audio and in
  // order, said; one of no length is left out and the sample plays
  // without a loop. A count its records do not hold is said too.
  const FileLoop stated = wave_file_loop(w);
  ReadLosses unnamed;
  ReadLosses& notes = losses ? *losses : unnamed;
  notes.loop_count(get_text(s.name), "smpl", stated.counted);
  if (stated.plays) {
    const int64_t frames = w.has_data && s.bytes_per_sample > 0 ? int64_t(s.data_bytes) / s.bytes_per_sample : -1;
    const ReadLosses::Loop loop =
        notes.read_loop(get_text(s.name), stated.start, stated.end, frames, true, stated.last_included);
    s.loop_start = loop.start;
    s.loop_end = loop.end;
    s.loop_mode = loop.loops ? 1 : 0;
  }
  return true;
}

ReadResult read(const ReadInputs& in) {
  ReadResult result;
  if (!in.file) return result;
  Program prg;
  if (!parse_program(*in.file, prg)) return result;
  const std::string folder = akai::folder_of(in.path);
  // What the program lacks: keygroups its header counts (255: that many or
  // more) and the file does not hold, chunks cut by the end of the file.
  ReadLosses losses(in.options.FLanguage);
  const uint32_t announced = prg.header[PRG + 2];
  if (announced < 255 && announced > prg.keygroups.size())
    losses.add("the program announces " + std::to_string(announced) + " keygroups, the file holds " +
                   std::to_string(prg.keygroups.size()),
               announced - uint32_t(prg.keygroups.size()));
  if (prg.cut_chunks) losses.add("the file ends inside " + prg.first_cut, prg.cut_chunks);
  if (prg.stray_keygroups)
    losses.add("a \"kgrp\" chunk lies inside another keygroup", prg.stray_keygroups);
  if (prg.overrun_keygroups)
    losses.add(prg.first_overrun, prg.overrun_keygroups);
  // A file of its head alone (or of chunks of no program) holds nothing at all.
  if (!prg.has_header && prg.keygroups.empty()) losses.add("the file holds no \"prg \" chunk");
  if (prg.keygroups.empty() && !losses.empty()) {
    result.error = "The program holds no keygroup: " + losses.first_cause() + ".";
    return result;
  }

  // The distinct sample names, in the order the keygroups name them.
  std::vector<Entry> entries;
  std::unordered_map<std::string, size_t> by_name;
  for (uint32_t k = 0; k < prg.keygroups.size(); ++k) {
    for (int p = 0; p < 4; ++p) {
      const uint8_t* zone = prg.keygroups[k].data() + zone_data(p);
      const size_t length = std::min<size_t>(zone[1], ZONE_NAME);
      if (length == 0 || zone[2] == 0) continue;
      std::string name(reinterpret_cast<const char*>(zone + 2), length);
      name.resize(strnlen(name.c_str(), name.size()));
      auto [it, added] = by_name.emplace(name, entries.size());
      if (added) entries.push_back({name, std::string(), {}});
      entries[it->second].uses.emplace_back(k, p);
    }
  }
  // Sample indices are 16-bit, 0xFFFF meaning none.
  if (entries.size() >= 0xFFFF) {
    result.error = std::to_string(entries.size()) + " sample names: more than a bank can hold (65534).";
    return result;
  }

  // The samples: defaults, then what each WAV file says.
  std::vector<SAMPLEDATA> samples(entries.size() * 2 + 16);
  for (size_t i = 0; i < entries.size(); ++i) {
    Entry& e = entries[i];
    SAMPLEDATA& s = samples[i];
    s.rate = 44100;
    s.bits = 16;
    s.bytes_per_sample = 2;
    s.channels = 1;
    s.root_key = 60;
    s.sort_key = 60;
    s.encoding = 1;
    set_text(s.name, e.name);
    set_text(s.output_name, e.name);
    s.own_file = 1;
    // The file is beside the program; a name that holds a path never leads elsewhere.
    const bool plain = e.name.find_first_of("/\\") == std::string::npos;
    const std::string found = plain ? find_file_under(folder, e.name + ".wav", true) : std::string();
    e.path = found.empty() ? folder + "/" + e.name + ".wav" : found;
    s.source_path = e.path;
    if (!plain) {
      in.report.status("Sample name \"" + e.name + "\" is not a file name in the program's folder: not read.");
      continue;
    }
    std::string error;
    std::unique_ptr<io::ByteSource> wav = found.empty() ? nullptr : io::open_source(found, &error);
    if (!wav || !read_wave_head(*wav, s, &losses))
      in.report.status("Sample file missing or not a WAV file: " + e.path);
  }
  pair_samples_by_name(samples, uint32_t(entries.size()));

  // One preset, one layer, one zone per named keygroup zone.
  std::vector<ZONEDATA> zones;
  for (size_t i = 0; i < entries.size(); ++i)
    for (const auto& [k, p] : entries[i].uses) zones.push_back(make_zone(prg, k, p, uint16_t(i), samples[i]));
  // A sample loops exactly when a zone plays it looped, with that zone's loop.
  for (size_t i = 0; i < entries.size(); ++i) {
    samples[i].loop_mode = 0;
    samples[i].loop_start = samples[i].loop_end = 0;
  }
  for (const ZONEDATA& z : zones) {
    const float mode = z.gens[GEN_SAMPLE_MODES];
    if (z.sample >= entries.size() || !z.gen_set[GEN_SAMPLE_MODES] || (mode != 1.0f && mode != 3.0f)) continue;
    SAMPLEDATA& s = samples[z.sample];
    s.loop_mode = 1;
    s.loop_start = z.loop_start;
    s.loop_end = z.loop_end;
  }

  // Everything checked: the bank is replaced.
  losses.tell(in.report, in.path, in.options.FLanguage);
  losses.hand_on(result.extras);
  const std::string name = preset_name_of(in.path);
  akai::install_program(in.bank, std::move(samples), uint32_t(entries.size()), std::move(zones), name,
                        ascii_lower(name));
  result.ok = true;
  return result;
}

}  // namespace vrlp::formats::AKP
