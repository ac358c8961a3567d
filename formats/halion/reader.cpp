// The HALION reader: the chunk walk over the file image, presets and layers
// from the parts, the sample table with the search for sample files, and one
// zone per HaSm chunk from its parameter block.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

#include "formats/halion/halion.h"
#include "formats/halion/params.h"
#include "formats/labels.h"
#include "formats/program_samples/header.h"
#include "formats/program_samples/paths.h"
#include "formats/read_losses.h"
#include "model/bank_model.h"
#include "model/file_names.h"
#include "model/io/chunks.h"
#include "model/io/fields.h"

using vrlp::formats::HalionParams;
using vrlp::formats::ReadInputs;
using vrlp::formats::ReadResult;
using vrlp::formats::SampleLookup;

namespace {

// At 512 MB every position in the image fits the signed 32-bit halion_params_pos and the uint32_t
// file_size.
constexpr uint64_t MAX_FILE = 512u << 20;
// Parts nest inside parts; each level costs a stack frame of the walk.
constexpr int MAX_DEPTH = 200;

// A sample name less its ".wav", ".aif" or ".aiff" ending.
std::string without_audio_extension(const std::string& name) {
  const std::string e = vrlp::lower_extension(name);
  if (e == ".wav" || e == ".aif" || e == ".aiff") return name.substr(0, name.size() - e.size());
  return name;
}

}  // namespace

// Everything one read collects before the bank is touched.
struct HALION::Walk {
  const uint8_t* img = nullptr;
  // Bytes actually read, without the slack zeros behind them, so that a zero in the slack is not
  // taken for the end of a text.
  uint64_t size = 0;
  std::vector<PART_ENTRY> parts;
  std::vector<SAMPLE_ENTRY> samples;
  std::string saved_path;
  HAL_ALTERNATE alternates;
  int32_t channel_values[16] = {};
  std::string error;
  // The innermost chunk the end of the file cuts, when one is cut.
  std::string cut_chunk;
  uint64_t cut_at = 0;

  vrlp::io::ByteSpan bytes() const { return {img, size_t(size)}; }
  uint8_t u8(uint64_t p) const { return vrlp::io::u8(bytes(), p); }
  uint32_t u32(uint64_t p) const { return vrlp::io::be_bytes(bytes(), p, 4); }
  uint16_t u16(uint64_t p) const { return uint16_t(vrlp::io::be_bytes(bytes(), p, 2)); }
  bool is(uint64_t p, const char* id) const { return vrlp::io::id_at(bytes(), p, id); }
  // A zero-terminated text at p: the kept text (at most max characters) and
  // the position after its terminator.
  std::string text(uint64_t p, size_t max, uint64_t* after = nullptr) const {
    uint64_t e = p;
    while (e < size && img[e] != 0) ++e;
    // Without a terminator e stops at size and after becomes size + 1; walk takes a value above
    // size as the sign of a damaged entry.
    if (after) *after = e + 1;
    if (p >= size) return std::string();
    return std::string(reinterpret_cast<const char*>(img + p), size_t(std::min<uint64_t>(e - p, max)));
  }
};

// Called by walk at a spot where a chunk id was expected. A block without the values 0 and 1 at
// bytes 66 and 67 is accepted and ignored, and w.alternates changes just when every entry could be
// read.
bool HALION::read_parameter_list(Walk& w, uint64_t p) {
  if (w.u8(p + 66) != 0 || w.u8(p + 67) != 1) return true;
  HAL_ALTERNATE a;
  a.enabled = w.u16(p + 76);
  a.mode = w.u16(p + 82);
  a.count = w.u16(p + 94);
  a.others[0] = w.u16(p + 78);
  a.others[1] = w.u16(p + 86);
  a.others[2] = w.u16(p + 88);
  a.others[3] = w.u16(p + 90);
  if (size_t(a.count) > MAX_ALTERNATES) {
    w.error = "The parameter list has " + std::to_string(a.count) + " entries; at most " +
              std::to_string(MAX_ALTERNATES) + " are possible.";
    return false;
  }
  uint64_t q = p + 96;
  // An entry is four bytes, the last of them the name length, then the name and a two-byte value:
  // a 5-character name takes 11 bytes. The bounds test comes first because the name is copied
  // straight from img, not through the bounded helpers.
  for (int i = 0; i < a.count; ++i) {
    const uint8_t n = w.u8(q + 3);
    if (q + 4 + n + 2 > w.size) {
      w.error = "The parameter list runs past the end of the file.";
      return false;
    }
    a.names.emplace_back(reinterpret_cast<const char*>(w.img + q + 4), n);
    a.values.push_back(w.u16(q + 4 + n));
    q += 4 + uint64_t(n) + 2;
  }
  a.others[4] = w.u16(q);
  a.others[5] = w.u16(q + 2);
  a.others[6] = w.u16(q + 6);
  w.alternates = std::move(a);
  return true;
}

// Parts recurse over their own range, so the order of chunks in the file decides the order of
// w.parts and which part a sample falls to. False means w.error is set and the whole read is given
// up. True may also come early, at a parameter list or a Harp chunk, and then ends just this
// level.
bool HALION::walk(Walk& w, uint64_t start, uint64_t length, const std::string& parent, int depth) {
  if (depth > MAX_DEPTH) {
    w.error = "The parts are nested deeper than " + std::to_string(MAX_DEPTH) + " levels.";
    return false;
  }
  const uint64_t end = std::min(w.size, start + length);
  // Chunks with big-endian sizes and no pad bytes, from start while their
  // headers start before end; the bytes of no known chunk are stepped over
  // one at a time.
  const vrlp::io::MemorySource src(w.img, size_t(w.size));
  vrlp::io::ChunkWalker chunks(src, start, w.size, vrlp::io::Endian::Big, false);
  chunks.read_cut_headers();
  vrlp::io::Chunk c;
  // The version of the first part or sample met at this level. The parameter list is recognised by
  // two zero bytes where an id should stand, and only once a version of 4114 or more is known
  // here.
  std::optional<uint32_t> v;
  while (chunks.next(c) && c.header < end) {
    const uint64_t a = c.header;
    if (v && *v >= 4114 && w.u8(a) == 0 && w.u8(a + 1) == 0) return read_parameter_list(w, a);
    uint64_t size = c.declared;
    bool known = true;
    // The file ends inside this chunk: what it held past the end is lost. A
    // chunk inside it is walked later, so the innermost cut one is kept.
    if ((w.is(a, "HaPa") || w.is(a, "HaSm") || w.is(a, "Harp")) && c.after > w.size) {
      w.cut_chunk = std::string(reinterpret_cast<const char*>(w.img + a), 4);
      w.cut_at = a;
    }
    if (w.is(a, "CcnK") || w.is(a, "FPCh")) {
      // Containers: with a size of 0 just the header is stepped over, and the content is walked at
      // this same level.
      size = 0;
    } else if (w.is(a, "VsSr")) {
      size = 36;
    } else if (w.is(a, "HaPa")) {
      const std::string own = w.text(a + 368, 128);
      const std::string full = parent.empty() ? own : parent + ", " + own;
      const uint32_t code = w.u32(a + 8);
      if (!v) v = code;
      std::string child = full;
      if (w.parts.empty()) {
        // The first part is entered twice: entry 0 names the preset and entry 1 becomes layer 0 in
        // build_presets. Its name is left out of its children's names, and it alone supplies the
        // 16 channel values.
        for (int i = 0; i < 16; ++i) w.channel_values[i] = w.u8(a + 307 + 4 * uint64_t(i));
        w.parts.push_back({own, int32_t(code), 0, depth});
        w.parts.push_back({own, int32_t(code), 0, depth});
        child = parent;
      } else {
        w.parts.push_back({full, int32_t(code), 0, depth});
      }
      // The part's own data fill 2048 bytes counted from its id, and nested parts and samples
      // follow. The seek at the loop's end then passes over the whole chunk, so they are not
      // walked twice.
      if (size > 2048 && !walk(w, a + 2048, size - 2048, child, depth + 1)) return false;
    } else if (w.is(a, "HaSm")) {
      SAMPLE_ENTRY s;
      s.version = w.u32(a + 8);
      if (!v) v = s.version;
      s.extended = w.u8(a + 16) == 255;
      const uint64_t names = a + (s.extended ? 86 : 16);
      // Version 4105 keeps both texts in fixed fields of 1024 bytes. In the others they are
      // packed, and the terminators decide where the parameters start: a path "a.wav" at a + 16
      // puts the name at a + 22, and a name "a" puts the parameters at a + 24.
      if (s.version == 4105) {
        s.path = w.text(names, 1023);
        s.name = w.text(names + 1024, 1023);
        s.params = names + 2048;
      } else {
        uint64_t after = 0;
        s.path = w.text(names, 2071, &after);
        s.name = w.text(after, 271, &after);
        s.params = after;
        // A path or name whose terminator never comes runs into the end of
        // the data: nothing after it can be read as the sample's parameters.
        if (after > w.size) {
          w.error = "The sample entry at byte " + std::to_string(a) +
                    " has a path or name without an end: the file is damaged.";
          return false;
        }
      }
      s.path.resize(std::min<size_t>(s.path.size(), 2071));
      s.name.resize(std::min<size_t>(s.name.size(), 271));
      if (!w.parts.empty()) {
        // The part entered last gets the sample, even when that was a nested part whose chunk has
        // already ended. Without parts the index stays 0.
        s.part = int32_t(w.parts.size() - 1);
        w.parts.back().sample_count++;
      }
      w.samples.push_back(std::move(s));
    } else if (w.is(a, "Harp")) {
      // A first byte of 255 leaves the saved path empty, and locate_wave then skips its search by
      // the saved folder.
      w.saved_path = w.u8(a + 8) == 255 ? std::string() : w.text(a + 8, 2071);
      return true;
    } else {
      known = false;
    }
    chunks.seek(known ? c.body + size : a + 1);
  }
  return true;
}

namespace {

using vrlp::formats::convert_halion_envelope;
using vrlp::formats::decode_halion_params;

void set_gen(ZONEDATA& z, int g, double v) {
  z.gens[g] = float(v);
  z.gen_set[g] = 1;
}

void set_layer_gen(LAYERDATA& l, int g, int v) {
  l.gens[g] = int16_t(v);
  l.gen_set[g] = 1;
}

// Once 20 entries are held, further ones are dropped without notice. The clamp also lifts to 0 the
// -1 that decode_halion_params gives for a negative position.
void add_dimension(ZONEDATA& z, int id, int low, int high, int flag, int value) {
  if (z.dim_count < 0 || z.dim_count >= 20) return;
  uint8_t* d = z.dims[z.dim_count++];
  d[0] = uint8_t(id);
  d[1] = uint8_t(std::clamp(low, 0, 255));
  d[2] = uint8_t(std::clamp(high, 0, 255));
  d[3] = uint8_t(flag);
  d[4] = uint8_t(value);
}

// The first range is taken as it is and later ones extend it: 24..24 followed by 26..26 gives
// 24..26. The preset is null when the file has no parts.
void widen_keyswitch(PRESETDATA* p, int low, int high) {
  if (!p) return;
  if (!p->has_keyswitch) {
    p->has_keyswitch = 1;
    p->keyswitch_low = int16_t(low);
    p->keyswitch_high = int16_t(high);
    return;
  }
  p->keyswitch_low = int16_t(std::min<int>(p->keyswitch_low, low));
  p->keyswitch_high = int16_t(std::max<int>(p->keyswitch_high, high));
}

// The arrays the read builds, given to the bank only when all went well.
struct Built {
  // Presets count from 1 and leave element 0 unused; samples, layers and zones count from 0.
  std::vector<SAMPLEDATA> samples;
  std::vector<PRESETDATA> presets;
  std::vector<LAYERDATA> layers;
  std::vector<ZONEDATA> zones;
  uint32_t sample_count = 0, preset_count = 0, layer_count = 0, zone_count = 0;
};

// Presets and layers from the parts: one preset named after part 0, one
// layer per further part.
void build_presets(const std::vector<HALION::PART_ENTRY>& parts, Built& b) {
  b.presets.assign(parts.size() + 8, PRESETDATA{});
  b.preset_count = 1;
  set_text(b.presets[1].name, parts[0].name);
  // Since walk enters the first part twice, entries from 1 on give the layers, and part index i
  // becomes layer i - 1. At least one part is needed here, or the size would wrap.
  b.layers.assign(parts.size() - 1 + 8, LAYERDATA{});
  b.layer_count = uint32_t(parts.size() - 1);
  for (uint32_t i = 0; i < b.layer_count; ++i) {
    LAYERDATA& l = b.layers[i];
    set_text(l.name, parts[i + 1].name.substr(0, 63));
    set_layer_gen(l, GEN_KEY_RANGE, FULL_RANGE);
    set_layer_gen(l, GEN_VEL_RANGE, FULL_RANGE);
    set_layer_gen(l, GEN_INSTRUMENT, int(i));
    reflist::append_layer(b.presets[1].layer_list, i);
  }
}

// Drops the tokens of layers without zones from the presets' lists.
void drop_empty_layers(Built& b) {
  // With no zones at all every layer is empty, and the lists are then left whole rather than
  // cleared.
  if (!b.preset_count || !b.layer_count || !b.zone_count || !b.sample_count) return;
  for (uint32_t p = 1; p <= b.preset_count; ++p) {
    std::string kept;
    bool dropped = false;
    for (int l : reflist::layers(b.presets[p].layer_list)) {
      if (l >= 0 && uint32_t(l) < b.layer_count && b.layers[size_t(l)].zone_list.empty()) {
        dropped = true;
        continue;
      }
      if (l >= 0 && uint32_t(l) < b.layer_count) reflist::append_layer(kept, uint32_t(l));
    }
    if (dropped) b.presets[p].layer_list = kept;
  }
}

// The crossfade points of every zone from the ranges of the zones it overlaps.
void crossfade_zones(std::vector<ZONEDATA>& zones, const std::vector<vrlp::formats::HalionParams>& params) {
  // The fades are four pairs: lower key, upper key, lower velocity, upper velocity. They start as
  // the zone's own limits, both values of a pair equal. Ranges are then taken from params and not
  // from fades, so pairs of zones handled earlier do not distort later ones; where several write
  // the same edge, the last one stands. Blocks before version 4111 leave crossfade at 0 and so ask
  // for no fade themselves.
  const size_t n = params.size();
  for (size_t k = 0; k < n; ++k) {
    const auto& p = params[k];
    uint8_t* f = zones[k].fades;
    f[0] = f[1] = uint8_t(p.key_low);
    f[2] = f[3] = uint8_t(p.key_high);
    f[4] = f[5] = uint8_t(p.vel_low);
    f[6] = f[7] = uint8_t(p.vel_high);
  }
  const auto key_xf = [&](size_t k) { return params[k].crossfade[0] < params[k].crossfade[1]; };
  const auto vel_xf = [&](size_t k) { return params[k].crossfade[2] < params[k].crossfade[3]; };
  for (size_t k = 0; k < n; ++k) {
    for (size_t l = 0; l < n; ++l) {
      if (k == l || !(key_xf(k) || key_xf(l) || vel_xf(k) || vel_xf(l))) continue;
      const int a = params[k].key_low, b = params[k].key_high, c = params[l].key_low, d = params[l].key_high;
      const int e = params[k].vel_low, f = params[k].vel_high, g = params[l].vel_low, h = params[l].vel_high;
      if (!(a <= d && c <= b && e <= h && g <= f)) continue;
      uint8_t* K = zones[k].fades;
      uint8_t* L = zones[l].fades;
      if (key_xf(k) || key_xf(l)) {
        // Four cases of key overlap: l inside k, k inside l, l starting within k, and k starting
        // within l. For k at 36..60 and l at 48..72 the third applies, and k's upper pair and l's
        // lower pair both become 48..60.
        if (c >= a && d <= b) {
          K[2] = uint8_t(c), K[3] = uint8_t(d), L[0] = uint8_t(c), L[1] = uint8_t(d);
        } else if (a >= c && b <= d) {
          K[2] = uint8_t(a), K[3] = uint8_t(b), L[0] = uint8_t(a), L[1] = uint8_t(b);
        } else if (a <= c && c <= b) {
          K[2] = uint8_t(std::max(c, a)), K[3] = uint8_t(b), L[0] = uint8_t(c), L[1] = uint8_t(std::min(b, d));
        } else if (c <= a && a <= d) {
          L[2] = uint8_t(std::max(a, c)), L[3] = uint8_t(d), K[0] = uint8_t(a), K[1] = uint8_t(std::min(d, b));
        }
      }
      if (vel_xf(k) || vel_xf(l)) {
        // Velocities have no separate cases for nesting; what counts is which zone starts inside
        // the other. With k at 0..80 and l at 60..127, k's upper pair and l's lower pair both
        // become 60..80.
        if (e <= g && g <= f) {
          K[6] = uint8_t(std::max(g, e)), K[7] = uint8_t(f), L[4] = uint8_t(g), L[5] = uint8_t(std::min(f, h));
        } else if (g <= e && e <= h) {
          L[6] = uint8_t(std::max(e, g)), L[7] = uint8_t(h), K[4] = uint8_t(e), K[5] = uint8_t(std::min(h, f));
        }
      }
    }
  }
}

}  // namespace

namespace {

// One zone from the parameter block of sample entry k.
void build_zone(const HALION::SAMPLE_ENTRY& e, const vrlp::formats::HalionParams& p, const int32_t* channel_values,
                Built& b, ZONEDATA& z, vrlp::formats::ReadLosses& losses) {
  // The header of a sample file that was found must have been read before, since loop and end are
  // judged by the frame count. Zones that share a sample write their root key and loop into the
  // same record, so later zones overwrite earlier ones there, while each zone keeps its own
  // values.
  z.reset();
  z.halion_version = int32_t(e.version);
  z.halion_params_pos = int32_t(std::min<uint64_t>(e.params, 0x7FFFFFFF));
  z.sample = uint16_t(e.wave);
  set_gen(z, GEN_SAMPLE_ID, e.wave);
  // The high limit sits in the upper byte: keys 36..60 give 60 * 256 + 36 = 15396.
  set_gen(z, GEN_KEY_RANGE, p.key_high * 256 + p.key_low);
  set_gen(z, GEN_VEL_RANGE, p.vel_high * 256 + p.vel_low);
  set_gen(z, GEN_ROOT_KEY, p.root);
  SAMPLEDATA& s = b.samples[size_t(e.wave)];
  s.root_key = int16_t(p.root);

  const int32_t ls = SF2::round_int(p.loop_start), le = SF2::round_int(p.loop_end);
  // A loop outside the sample's audio, or running backwards, is read inside
  // it and in order, and said; one of no length is left out and the zone
  // plays without it.
  const int64_t loop_frames = s.data_bytes > 0 ? int64_t(vrlp::formats::sample_frames(s)) : -1;
  const bool plays = (p.loop_mode == 1 || p.loop_mode == 2) && (ls != 0 || le != 0);
  const vrlp::formats::ReadLosses::Loop loop =
      plays ? losses.read_loop(get_text(s.name), ls, le, loop_frames) : vrlp::formats::ReadLosses::Loop{};
  if (loop.loops) {
    set_gen(z, GEN_SAMPLE_MODES, 1);
    z.loop_start = s.loop_start = loop.start;
    z.loop_end = s.loop_end = loop.end;
    s.loop_mode = 1;
    z.play_mode = p.loop_mode == 1 ? 0 : 5;
  } else if (p.loop_mode == 3 || p.loop_mode == 4) {
    z.gens[GEN_SAMPLE_MODES] = 0;
    z.gen_set[GEN_SAMPLE_MODES] = 0;
    z.loop_start = z.loop_end = s.loop_start = s.loop_end = 0;
    s.loop_mode = 0;
    z.play_mode = p.loop_mode == 3 ? 2 : 6;
  }

  if (p.start > 0) {
    z.start_override = z.start_override_at_load = SF2::round_int(p.start);
    z.start_override_set = 1;
  }
  const uint32_t frames = vrlp::formats::sample_frames(s);
  const int32_t end = SF2::round_int(p.end);
  // An end within the last 10 frames counts as the full length: of 44100 frames, 44000 is kept as
  // an override and 44095 is not.
  if (uint32_t(end) < uint32_t(frames - 10)) {
    z.end_override = z.end_override_at_load = end;
    z.end_override_set = 1;
  }

  // Stored values run around fixed centres: fine 0.6 gives 20 cents, pan 0.25 gives -250, and
  // octave 4 with semitone 3 gives -9. Level counts 6 dB for each doubling, so 0.5 gives -6 dB and
  // an attenuation of about 155.8. Results of 0 are not set, which leaves the zone's default
  // standing.
  const double fine = (p.fine - 0.5) * 200.0;
  const double pan = (p.pan - 0.5) * 1000.0;
  const double level = p.level * p.level_factor;
  const double db = level >= 1e-7 ? 6.0 * std::log2(level) : -144.0;
  const int coarse = (p.octave - 5) * 12 + p.semitone;
  if (coarse != 0) set_gen(z, GEN_COARSE_TUNE, coarse);
  if (fine != 0) set_gen(z, GEN_FINE_TUNE, fine);
  if (pan != 0 && !p.no_pan_level) set_gen(z, GEN_PAN, pan);
  if (p.keytrack_off) set_gen(z, GEN_SCALE_TUNING, 0);
  if (db != 0 && !p.no_pan_level) set_gen(z, GEN_ATTENUATION, db * -25.974026);

  int exclusive = p.channel + 1;
  // Channels from 16 up have no entry in channel_values, so the range is tested first. Channel 2
  // gives class 3, or none when its part value is above 1.
  if (p.channel < 16 && channel_values[p.channel] > 1) exclusive = 0;
  if (exclusive != 0) set_gen(z, GEN_EXCLUSIVE_CLASS, exclusive);

  z.bypass_flags[0] = 1;
  z.bypass_flags[1] = int16_t(p.filter_type);
  z.bypass_flags[2] = int16_t(p.mod_env_off);
  z.bypass_flags[3] = int16_t(p.amp_env_off);
  if (p.amp_env_off == 0) convert_halion_envelope(p.amp_env, true, GEN_VOL_ENV_DELAY, z);
  if (p.mod_env_off == 0) convert_halion_envelope(p.mod_env, false, GEN_MOD_ENV_DELAY, z);

  if (p.filter_type == 0) {
    // A cutoff of exactly 1.0 counts as 20000 Hz instead of the last value in the curve's table,
    // 17000.
    double hz = p.cutoff == 1.0 ? 20000.0 : vrlp::formats::halion_map_curve(float(p.cutoff), false);
    const double resonance = p.resonance * 12.0;
    if (p.cutoff < 1.0 || resonance > 0) {
      hz = std::clamp(hz, 20.0, 48000.0);
      // 1000 Hz gives 1200 * log2(1000) - 3638, about 8321; a stored resonance of 0.5 gives 60.
      set_gen(z, GEN_FILTER_CUTOFF, 1200.0 * std::log2(hz) - 3638.0);
      set_gen(z, GEN_FILTER_Q, resonance * 10.0);
    }
    if (!z.gen_set[GEN_FILTER_CUTOFF]) set_gen(z, GEN_FILTER_CUTOFF, 1200.0 * std::log2(20000.0) - 3638.0);
  }
}

// Release-trigger, pedal, controller and key-switch entries, then the alternates.
void add_dimensions(const vrlp::formats::HalionParams& p, const HALION::HAL_ALTERNATE& alt, PRESETDATA* preset,
                    ZONEDATA& z) {
  if (p.trigger_mode == 2) add_dimension(z, DIM_RELEASE_TRIGGER, 64, 127, 1, 0);
  if (p.trigger_mode == 3) add_dimension(z, 64, 1, 127, 1, 0);
  for (int c = 0; c < 3; ++c) {
    const int kind = p.cond_kind[c], value = p.cond_value[c];
    if (kind == 2) add_dimension(z, DIM_RELEASE_TRIGGER, 64, 127, 1, value);
    if (kind == 3) add_dimension(z, 64, 1, 127, 1, value);
    if (kind == 4) add_dimension(z, 64, 0, 0, 0, value);
    // Kinds 5 to 7 pick controller slot 0 to 2 with its range. Number 122 is treated as a key
    // switch and widens the preset's range too; 121 and numbers above 122 add nothing.
    if (kind >= 5 && kind <= 7) {
      const int j = kind - 5, number = p.controller[j];
      if (number < 121) add_dimension(z, number, p.low[j], p.high[j], 0, value);
      if (number == 122) {
        add_dimension(z, DIM_KEYSWITCH, p.low[j], p.high[j], 0, value);
        widen_keyswitch(preset, p.low[j], p.high[j]);
      }
    }
  }
  const int n = alt.count;
  if (alt.enabled <= 0 || n <= 1) return;
  for (int d = 0; d < z.dim_count; ++d) {
    uint8_t* e = z.dims[d];
    // The first key-switch entry is rewritten in place when an alternate's value lies in its
    // range; later ones stay as they are.
    if (e[0] != DIM_KEYSWITCH) continue;
    for (int i = 0; i < n && size_t(i) < alt.values.size(); ++i) {
      if (alt.values[size_t(i)] < e[1] || alt.values[size_t(i)] > e[2]) continue;
      // The range 0..127 is split evenly among the n steps: for n = 4, step 1 gets 32..63. Mode 1
      // counts from the other end, so there step 0 gets 96..127 and the number 3.
      if (alt.mode == 0) {
        e[0] = DIM_ROUND_ROBIN, e[1] = uint8_t(i * 128 / n), e[2] = uint8_t((i * 128 + 128) / n - 1);
        e[3] = uint8_t(i), e[4] = 0;
      } else if (alt.mode == 1) {
        e[0] = DIM_ROUND_ROBIN, e[1] = uint8_t(((n - i) * 128 - 128) / n), e[2] = uint8_t((n - i) * 128 / n - 1);
        e[3] = uint8_t(n - i - 1);
      } else if (alt.mode == 2) {
        e[0] = DIM_RANDOM, e[1] = uint8_t(i * 128 / n), e[2] = uint8_t((i * 128 + 128) / n - 1);
        e[3] = uint8_t(i);
      }
      break;
    }
    break;
  }
}

}  // namespace

namespace {

// Where a wave's file may be now: its own path (drive dropped, under the
// program's folder), beside the program, moved with the program (through the
// path the program was saved under), or in a folder named like its old one.
std::string locate_wave(const std::string& wave, const std::string& program_folder, const std::string& saved) {
  using namespace vrlp::formats;
  // The first hit wins, so the order runs from the stored path itself to a guess by folder name.
  // The wave must already use backslashes, since the folder scan below looks for no other
  // separator. An empty result means not found.
  if (std::string own = find_stored_path(program_folder, wave); !own.empty()) return own;
  const std::string bare = bare_name(wave);
  if (std::string a = find_file_under(program_folder, bare); !a.empty()) return a;
  if (!saved.empty()) {
    const std::string sd = folder_part(wave);
    std::string hd = folder_part(saved);
    if (!hd.empty() && hd.back() != '\\') hd += '\\';
    std::string b;
    if (sd.size() > hd.size()) {
      b = find_file_under(program_folder, sd.substr(sd.size() - (sd.size() - hd.size())) + bare);
    } else if (hd.size() > sd.size() && hd.size() - sd.size() < program_folder.size()) {
      // The wave lay higher up than the program: as many characters are cut from the present
      // folder as the saved one is longer. The result is used only if the cut falls right after a
      // slash, that is on a folder boundary.
      const std::string shorter = program_folder.substr(0, program_folder.size() - (hd.size() - sd.size()));
      if (!shorter.empty() && shorter.back() == '/') b = find_file_under(shorter, bare);
    }
    if (!b.empty()) return b;
  }
  // Finds the second backslash from the end, so that D:\Lib\Kit\a.wav leaves Kit\a.wav to be tried
  // under the program's folder and then beside it.
  size_t seps = 0, second = std::string::npos;
  for (size_t i = wave.size(); i > 1; --i) {
    if (wave[i - 1] != '\\') continue;
    if (++seps == 2) {
      second = i - 1;
      break;
    }
  }
  if (second != std::string::npos) {
    const std::string t = wave.substr(second + 1);
    if (std::string c = find_file_under(program_folder, t); !c.empty()) return c;
    if (std::string d = find_file_under(program_folder, "..\\" + t); !d.empty()) return d;
  }
  return std::string();
}

}  // namespace

// A read does not call this: remembered sample folders carry over from file to file until a reset.
void HALION::reset() {
  file_size = 0;
  file_image.clear();
  saved_path.clear();
  alternates = HAL_ALTERNATE{};
  std::fill(std::begin(part_channel_values), std::end(part_channel_values), 0);
  sample_folders.clear();
  file_path.clear();
  version_code = 0;
  folder_dialog_open = 0;
  file_type.clear();
}

float HALION::get_float_be(const uint8_t* p) { return vrlp::formats::halion_float_be(p); }
float HALION::get_double_be(const uint8_t* p) { return vrlp::formats::halion_double_be(p); }
float HALION::map_curve(float x, bool inverse) { return vrlp::formats::halion_map_curve(x, inverse); }

// The stages are: walk the chunks, number the waves, decode all blocks, build presets and layers,
// find the files, build the zones, then hand over. Each stage uses the results of earlier ones and
// builds in locals, so a return on error leaves the bank as it was.
ReadResult HALION::read(const ReadInputs& in) {
  using namespace vrlp::formats;
  ReadResult r;
  if (!in.file) return r;
  uint8_t head[12] = {};
  if (in.file->read_at(0, head, 12) < 12) return r;
  const std::string type(reinterpret_cast<const char*>(head + 8), 4);
  if (type != "FPCh" && type != "FBCh") return r;
  // These members are set as soon as the type is known, unlike the image and the rest, which
  // follow at the end; the search for samples below needs file_path.
  file_path = in.path;
  version_code = 0;
  file_type = type;
  const bool bank_file = vrlp::lower_extension(in.path) == ".fxb";

  const uint64_t n = in.file->size();
  if (n > MAX_FILE) {
    r.error = "The HALION file is larger than " + std::to_string(MAX_FILE >> 20) + " MB.";
    return r;
  }
  std::vector<uint8_t> image(size_t(n) + IMAGE_SLACK, 0);
  const uint64_t got = in.file->read_at(0, image.data(), size_t(n));

  Walk w;
  w.img = image.data();
  w.size = got;
  uint64_t start = 0;
  int32_t version = 0;
  if (bank_file) {
    uint64_t mark = 0;
    bool has_mark = false;
    for (uint64_t i = 0; i + 4 <= got; ++i) {
      if (std::memcmp(w.img + i, "Hali", 4) == 0) {
        mark = i;
        has_mark = true;
        break;
      }
    }
    // A bank's programs start a fixed 33792 bytes after the first "Hali", or after the file's
    // start when there is none. The test against got below also keeps got - start from wrapping.
    start = (has_mark ? mark : 0) + 33792;
    if (has_mark) version = w.u16(mark + 10);
    if (start > got) {
      r.error = "The HALION bank ends at byte " + std::to_string(got) + ", before its programs (byte " +
                std::to_string(start) + ").";
      return r;
    }
  }
  if (!walk(w, start, got - start, std::string(), 0)) {
    r.error = w.error;
    return r;
  }
  // A file cut short: the chunk its end falls in, else the size its header gives.
  ReadLosses losses(in.options.FLanguage);
  const uint64_t declared = w.u32(4) ? uint64_t(w.u32(4)) + 8 : 0;
  if (!w.cut_chunk.empty())
    losses.add("the file ends inside its \"" + w.cut_chunk + "\" chunk at byte " + std::to_string(w.cut_at));
  else if (declared > got)
    losses.add("the file is " + std::to_string(declared - got) + " bytes shorter than its header says");
  // A damaged file without a single sample is refused, where an undamaged one without samples is
  // read on.
  if (w.samples.empty() && !losses.empty()) {
    r.error = "The HALION file holds no sample: " + losses.first_cause() + ".";
    return r;
  }

  // Samples named by the same file are one sample.
  std::vector<WAVE_ENTRY> waves;
  for (SAMPLE_ENTRY& s : w.samples) {
    size_t i = 0;
    while (i < waves.size() && waves[i].lookup.path != s.path) ++i;
    if (i == waves.size()) {
      WAVE_ENTRY wave;
      wave.lookup.path = s.path;
      wave.name = s.name;
      waves.push_back(std::move(wave));
    }
    s.wave = int32_t(i);
  }
  // The version comes from the first sample if there is one, else from the first part, else from
  // the bank's mark.
  if (!w.parts.empty()) version = w.parts[0].version;
  if (!w.samples.empty()) version = int32_t(w.samples[0].version);

  // Every parameter block is read and checked before anything else happens.
  std::vector<HalionParams> params(w.samples.size());
  for (size_t k = 0; k < w.samples.size(); ++k) {
    std::string error;
    if (!decode_halion_params(w.img, w.size, w.samples[k].params, w.samples[k].version, params[k], error)) {
      r.error = "HaSm chunk " + std::to_string(k + 1) + " ('" + w.samples[k].path + "'): " + error;
      return r;
    }
  }

  Built b;
  if (!w.parts.empty()) build_presets(w.parts, b);

  if (!w.samples.empty()) {
    // The sample table: each wave's file looked for, then searched for.
    const std::string program_folder = with_slash(folder_part(in.path));
    b.samples.assign(waves.size() + 16, SAMPLEDATA{});
    b.sample_count = uint32_t(waves.size());
    for (size_t i = 0; i < waves.size(); ++i) {
      SAMPLEDATA& s = b.samples[i];
      char name[32];
      std::snprintf(name, sizeof name, "wave #%i", int(i + 1));
      set_text(s.name, name);
      set_text(s.output_name, name);
      s.channels = 1;
      s.rate = 44100;
      s.bits = 16;
      s.bytes_per_sample = 2;
      WAVE_ENTRY& wave = waves[i];
      std::replace(wave.lookup.path.begin(), wave.lookup.path.end(), '/', '\\');
      wave.lookup.key = vrlp::ascii_lower(bare_name(wave.lookup.path));
      const std::string found = locate_wave(wave.lookup.path, program_folder, w.saved_path);
      if (!found.empty()) {
        wave.lookup.path = found;
        wave.lookup.found = true;
      }
    }
    std::vector<SampleLookup*> lookups;
    // The search holds pointers into waves, so the vector must not grow from here on.
    for (WAVE_ENTRY& wave : waves) lookups.push_back(&wave.lookup);
    ProgramSampleSearch search(std::move(lookups), sample_folders, file_path, false);
    if (search.missing() && sample_folders.count()) search.search_remembered(true, false);
    if (search.missing() && sample_folders.count()) search.search_remembered(false, true);
    if (search.missing()) search.ask("Please select folder with Halion samples for\r\n%s", folder_dialog_open);

    for (size_t i = 0; i < waves.size(); ++i) {
      SAMPLEDATA& s = b.samples[i];
      const WAVE_ENTRY& wave = waves[i];
      s.own_file = 1;
      // A sample that was not found names no file: its stored path is never
      // opened as written (it may lead anywhere, or to a device).
      s.source_path = wave.lookup.found ? wave.lookup.path : std::string();
      if (!wave.lookup.found) {
        // Said in the words of the other readers, and counted with the losses.
        in.report.status(sample_file_not_found(wave.lookup.path));
        losses.add("wave #" + std::to_string(i + 1) + ": its sample file " + shown_path(wave.lookup.path) +
                   " was not found");
        char text[300];
        std::snprintf(text, sizeof text, "NOT FOUND [%s]", wave.lookup.path.substr(0, 2048).c_str());
        const std::string t = std::string(text).substr(0, 250);
        set_text(s.name, t);
        set_text(s.output_name, t);
        continue;
      }
      const std::string name = without_audio_extension(wave.name).substr(0, 256);
      set_text(s.name, name);
      set_text(s.output_name, name);
      s.file_kind = 0;
      // Has to come before build_zone, which takes the sample's length from this record.
      if (read_sample_header(wave.lookup.path, s, &losses) == SampleFileKind::Unknown)
        losses.add("wave #" + std::to_string(i + 1) + ": its sample file " + shown_path(wave.lookup.path) +
                   " is no WAV or AIFF file");
    }

    // The zones, each in the layer of its part.
    b.zones.assign((w.samples.size() + 1) * 16, ZONEDATA{});
    b.zone_count = uint32_t(w.samples.size());
    PRESETDATA* preset = b.preset_count ? &b.presets[1] : nullptr;
    for (size_t k = 0; k < w.samples.size(); ++k) {
      ZONEDATA& z = b.zones[k];
      build_zone(w.samples[k], params[k], w.channel_values, b, z, losses);
      // Part indexes run one above layer indexes because of the doubled first part. A file without
      // parts has no layers, and its zones then belong to none.
      const int32_t layer = w.samples[k].part > 0 ? w.samples[k].part - 1 : 0;
      if (uint32_t(layer) < b.layer_count) reflist::append_zone(b.layers[size_t(layer)].zone_list, uint32_t(k));
    }
    // Both passes wait until all zones are built: build_zone resets its zone, and a crossfade
    // writes into two zones at once.
    crossfade_zones(b.zones, params);
    for (size_t k = 0; k < w.samples.size(); ++k) add_dimensions(params[k], w.alternates, preset, b.zones[k]);
  }

  if (bank_file && b.layer_count) {
    // A bank: every part at the top level begins a program of its own.
    std::vector<PRESETDATA> presets(b.layer_count + 8);
    uint32_t count = 0;
    for (uint32_t i = 0; i < b.layer_count; ++i) {
      LAYERDATA& l = b.layers[i];
      // Depth 0 starts a program and deeper parts join the current one: depths 0, 1, 1, 0 give two
      // presets, with layers 0..2 and 3. The test of count gives the first layer a preset in any
      // case.
      if (w.parts[i + 1].depth == 0 || count == 0) {
        ++count;
        set_text(presets[count].name, get_text(l.name));
      }
      l.gens[GEN_KEY_RANGE] = l.gens[GEN_VEL_RANGE] = int16_t(FULL_RANGE);
      l.gens[GEN_INSTRUMENT] = int16_t(i);
      reflist::append_layer(presets[count].layer_list, i);
      presets[count].program = uint16_t(i);
    }
    b.presets = std::move(presets);
    b.preset_count = count;
  }
  drop_empty_layers(b);

  // All went well: the bank is replaced, the module keeps what the writer needs.
  SF2& bank = in.bank;
  for (std::string& t : bank.info_texts) t.clear();
  bank.samples = std::move(b.samples);
  bank.presets = std::move(b.presets);
  bank.layers = std::move(b.layers);
  bank.zones = std::move(b.zones);
  bank.sample_count = b.sample_count;
  bank.preset_count = b.preset_count;
  bank.layer_count = b.layer_count;
  bank.zone_count = b.zone_count;
  if (bank.presets.empty()) bank.presets.resize(8);
  // The zones' halion_params_pos are offsets into this image, so bank and image have to be
  // replaced together.
  file_image = std::move(image);
  file_size = uint32_t(got);
  saved_path = w.saved_path;
  alternates = w.alternates;
  std::copy(std::begin(w.channel_values), std::end(w.channel_values), part_channel_values);
  version_code = version;
  losses.tell(in.report, in.path, in.options.FLanguage);
  losses.hand_on(r.extras);
  r.ok = true;
  r.label = halion_label(file_type, version_code);
  return r;
}

HALION& halion_module() {
  static HALION instance;
  return instance;
}

namespace vrlp::formats {
ReadResult read_halion(const ReadInputs& in) { return halion_module().read(in); }
}  // namespace vrlp::formats
