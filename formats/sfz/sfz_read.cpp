// An SFZ instrument as a bank: one preset named after the file, one layer per
// group, one zone per region, one sample per distinct sample path.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <tuple>
#include <unordered_map>

#include <vorbis/vorbisfile.h>

#include "formats/audio/wave_bank.h"
#include "formats/labels.h"
#include "formats/sfz/sfzet.h"
#include "model/effective.h"
#include "model/file_names.h"
#include "model/heap_scope.h"
#include "model/io/audio_header.h"
#include "model/io/endian.h"
#include "model/path_lookup.h"
#include "model/text_printf.h"
#include "formats/program_samples/paths.h"


namespace {

int32_t clamp_i32(uint64_t v) { return v > uint64_t(INT32_MAX) ? INT32_MAX : int32_t(v); }

// The file name of a stored path (either separator) without its extension.
std::string stored_name(const std::string& path) {
  const size_t cut = path.find_last_of("/\\");
  std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
  const size_t dot = name.find_last_of('.');
  if (dot != std::string::npos) name.resize(dot);
  return name;
}

double timecents(double v) { return 1200.0 * std::log2(v >= 0.00001 ? v : 0.00001); }

// SFZ units of slot j to the generator units of the bank model.
double to_generator(int j, double v) {
  switch (j) {
    case 8: return 1200.0 * std::log2(std::clamp(v, 10.0, 100000.0)) - 3638.0;
    case 9: case 13: case 15: case 16: return v * 10.0;
    case 17: return v * 5.0;
    case 21: case 23: case 25: case 26: case 27: case 28: case 30:
    case 33: case 34: case 35: case 36: case 38:
      return timecents(v);
    case 22: case 24: return 1200.0 * std::log2((v >= 0.00001 ? v : 0.00001) / 8.176);
    case 29: return 1000.0 - 10.0 * v;
    case 37: return v <= 1e-8 ? 1600.0 : -200.0 * std::log10(v / 100.0);
    case 48: return v * -25.974025974;
    default: return v;
  }
}

// The most zones a text can make: its regions whose own segment, or that of
// a header above them, holds a "sample" opcode.
int64_t most_zones(const SFZET& m) {
  auto names_sample = [&](size_t i) {
    const std::string_view t = m.segment_text(i);
    for (size_t eq = t.find('='); eq != std::string_view::npos; eq = t.find('=', eq + 1)) {
      if (eq < 6) continue;
      size_t k = 0;
      while (k < 6 && (t[eq - 6 + k] | 0x20) == "sample"[k]) ++k;
      if (k == 6) return true;
    }
    return false;
  };
  bool global = false, master = false, group = false;
  int64_t n = 0;
  for (size_t i = 0; i < m.segments.size(); ++i) {
    switch (m.segments[i].kind) {
      case SFZET::Header::Global: global = master = group = names_sample(i); break;
      case SFZET::Header::Master: master = group = global || names_sample(i); break;
      case SFZET::Header::Group: group = master || names_sample(i); break;
      case SFZET::Header::Region: n += group || names_sample(i); break;
      default: break;
    }
  }
  return n;
}

// A sample file's loss: "the sample file "<path>" <why>" in the language (1 Polish).
std::string sample_file_cause(int32_t language, const std::string& path, const std::string& why) {
  return language == 1 ? "plik sampla „" + path + "” " + why : "the sample file \"" + path + "\" " + why;
}

}  // namespace

void SFZET::clear_region(REGION_GROUP& r) { r = REGION_GROUP{}; }

std::string SFZET::why_not_read(const std::string& folder, const std::string& path, int32_t language) {
  const bool pl = language == 1;
  using namespace vrlp::formats;
  // The place the lookup began at: a relative path in the instrument's
  // folder, an absolute one as if that folder were its root.
  const bool inside = !folder.empty() && path.compare(0, folder.size(), folder) == 0;
  const bool absolute = !inside && vrlp::is_stored_path_absolute(path);
  const std::string rest = inside ? path.substr(folder.size()) : absolute ? without_drive(path) : path;
  const std::string candidate = with_slash(to_slashes(folder)) + to_slashes(rest);
  auto text = [pl](const char* en, const char* polish) { return pl ? polish : en; };
  auto kind = [&](const struct stat& st) -> const char* {
    if (S_ISDIR(st.st_mode)) return text("is a folder, not a file", "jest folderem, nie plikiem");
    if (S_ISFIFO(st.st_mode))
      return text("is a FIFO (a named pipe), not a file", "jest kolejką FIFO (nazwanym potokiem), nie plikiem");
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return text("is a device, not a file", "jest urządzeniem, nie plikiem");
    if (S_ISSOCK(st.st_mode)) return text("is a socket, not a file", "jest gniazdem, nie plikiem");
    return nullptr;
  };
  struct stat st {};
  const bool there = ::lstat(candidate.c_str(), &st) == 0;
  const int lookup_error = errno;
  if (!there && lookup_error == EACCES)
    return text("cannot be reached: permission denied on a folder on its way",
                "jest nieosiągalny: brak uprawnień do folderu na jego drodze");
  if (there) {
    if (S_ISLNK(st.st_mode)) {
      struct stat target {};
      if (::stat(candidate.c_str(), &target) != 0)
        return errno == ELOOP ? text("is a link that leads back to itself (a link loop)",
                                     "jest dowiązaniem, które prowadzi z powrotem do siebie (pętla dowiązań)")
                              : text("is a link that leads nowhere", "jest dowiązaniem, które prowadzi donikąd");
      if (const char* k = kind(target)) return text("is a link to something that ", "jest dowiązaniem do czegoś, co ") + std::string(k);
      return text("is a link that leads out of the instrument's folder (not followed)",
                  "jest dowiązaniem, które prowadzi poza folder instrumentu (nie podążono za nim)");
    }
    if (const char* k = kind(st)) return k;
    return text("lies outside the instrument's folder through a link on its way (not followed)",
                "leży poza folderem instrumentu przez dowiązanie na jego drodze (nie podążono za nim)");
  }
  if (lookup_error == ELOOP) return text("leads through a link loop", "prowadzi przez pętlę dowiązań");
  if (absolute) {
    // What an absolute path names on this system is told, never opened.
    const std::string as_written = to_slashes(path);
    if (!as_written.empty() && as_written[0] == '/' && ::stat(as_written.c_str(), &st) == 0)
      if (const char* k = kind(st)) return k;
    return pl ? "jest ścieżką bezwzględną: szukano go w folderze instrumentu jako „" + to_slashes(rest) +
                    "” i nie ma go tam"
              : "is an absolute path: it was looked up in the instrument's folder as \"" + to_slashes(rest) +
                    "\" and is not there";
  }
  return text("was not found in the instrument's folder", "nie został znaleziony w folderze instrumentu");
}

int32_t SFZET::number_samples(const std::string& path) {
  const auto [at, fresh] = sample_numbers.try_emplace(path, int32_t(sample_paths.size()));
  if (fresh) sample_paths.push_back(&at->first);
  return at->second;
}

void SFZET::build_preset(BankParts& parts) {
  parts.presets.assign(8, PRESETDATA{});
  parts.preset_count = 1;
  PRESETDATA& p = parts.presets[1];
  set_text(p.name, vrlp::name_without_extension(vrlp::file_name_part(source_path)));
}

bool SFZET::build_zones(BankParts& parts, vrlp::formats::ReadLosses* losses) {
  parts.zones.clear();
  zone_regions.clear();
  sample_numbers.clear();
  sample_paths.clear();
  // A region that names no sample plays nothing. The bank holds no more
  // zones than the text makes: where the text may make more than a bank
  // holds, they are counted before any is built.
  int64_t zones = most_zones(*this);
  if (zones > MAX_READ_ZONES) {
    zones = 0;
    inherit_group_values([&](const REGION_GROUP& r) {
      zones += !r.sample_path.empty();
      return zones <= MAX_READ_ZONES;
    });
    if (zones > MAX_READ_ZONES) return false;
  }
  parts.zones.reserve(size_t(zones) + 8);
  vrlp::hint_large_array(parts.zones.data(), parts.zones.capacity() * sizeof(ZONEDATA));
  zone_regions.reserve(size_t(zones));
  sample_numbers.reserve(size_t(zones));
  int32_t sw_low = 0, sw_high = 0, unnamed = 0;
  inherit_group_values([&](const REGION_GROUP& r) {
    if (r.long_sample_path && losses)
      losses->add(vrlp::text_printf("a region's sample path of %u characters (longer than the %zu a path may have)",
                                    r.long_sample_path, MAX_SAMPLE_PATH));
    if (r.sample_path.empty()) return unnamed += !r.long_sample_path, true;
    const int32_t sample = number_samples(r.sample_path);
    ZONEDATA& z = parts.zones.emplace_back();
    z.sample = uint16_t(sample);
    for (int j = 0; j < SFZ_SLOTS; ++j) {
      z.gen_set[j] = r.value_set[j];
      z.gens[j] = r.value_set[j] ? float(to_generator(j, r.values[j])) : r.values[j];
    }
    z.gens[GEN_SAMPLE_ID] = float(z.sample);
    z.gen_set[GEN_SAMPLE_ID] = 1;
    z.gens[GEN_ROOT_KEY] = 60;
    z.gen_set[GEN_KEY_RANGE] = z.gen_set[GEN_VEL_RANGE] = z.gen_set[GEN_ROOT_KEY] = 1;
    int lo = r.key_low == -1 ? 0 : r.key_low, hi = r.key_high == -1 ? 127 : r.key_high;
    if (r.xfin_lokey > 0 && r.xfin_lokey > lo) lo = r.xfin_lokey;
    if (r.xfout_hikey > 0 && r.xfout_hikey < hi) hi = r.xfout_hikey;
    int vlo = r.vel_low == -1 ? 0 : std::clamp(r.vel_low, 0, 127), vhi = r.vel_high == -1 ? 127 : std::clamp(r.vel_high, 0, 127);
    if (r.xfin_lovel > 0 && r.xfin_lovel > vlo) vlo = r.xfin_lovel;
    if (r.xfout_hivel > 0 && r.xfout_hivel < vhi) vhi = r.xfout_hivel;
    z.gens[GEN_KEY_RANGE] = float(lo + 256 * hi);
    z.gens[GEN_VEL_RANGE] = float(vlo + 256 * vhi);
    if (r.root_key >= 0) z.gens[GEN_ROOT_KEY] = float(r.root_key);
    // A region its own group turns off is a zone of an exclusive class; a
    // group alone turns nothing off, and a bank has no class that another
    // class turns off.
    if (r.exclusive_class > 0 && r.off_by == r.exclusive_class) {
      z.gens[GEN_EXCLUSIVE_CLASS] = float(r.exclusive_class);
      z.gen_set[GEN_EXCLUSIVE_CLASS] = 1;
    } else if (r.off_by != 0 && losses) {
      losses->add(vrlp::text_printf("a region's choke (group %d turned off by group %d: a bank's zone is turned off "
                                    "only by its own exclusive class, numbered from 1)",
                                    r.exclusive_class == -1 ? 0 : r.exclusive_class, r.off_by));
    }
    if (r.offset != -1) {
      z.start_override = z.start_override_at_load = r.offset;
      z.start_override_set = 1;
    }
    for (int e = 0; e < MAX_RANGES && z.dim_count < 20; ++e) {
      if (r.ranges[e][0] == 0) continue;
      uint8_t* d = z.dims[z.dim_count++];
      std::memcpy(d, r.ranges[e], 10);
      if (r.ranges[e][0] < 128)
        for (int c = 0; c < 4; ++c) d[5 + c] = uint8_t(r.cc_xfade[r.ranges[e][0]][c]);
    }
    const int16_t fades[8] = {r.xfin_lokey, r.xfin_hikey, r.xfout_lokey, r.xfout_hikey,
                              r.xfin_lovel, r.xfin_hivel, r.xfout_lovel, r.xfout_hivel};
    for (int f = 0; f < 8; ++f) z.fades[f] = uint8_t(fades[f]);
    if (r.seq_position != 0 && z.dim_count < 20) {
      z.round_robin_length = int16_t(r.seq_length);
      uint8_t* d = z.dims[z.dim_count++];
      std::memset(d, 0, 10);
      d[0] = DIM_ROUND_ROBIN;
      d[1] = d[2] = d[3] = uint8_t(int64_t(r.seq_position) - 1);
    }
    zone_regions.push_back({r.group_index, sample, r.loop_start, r.loop_end, r.loop_mode, r.end,
                            r.root_key == ROOT_FROM_SAMPLE});
    sw_low = std::max<int>(sw_low, r.sw_low);
    sw_high = std::max<int>(sw_high, r.sw_high);
    return true;
  });
  parts.zone_count = uint32_t(parts.zones.size());
  parts.zones.resize(parts.zones.size() + 8);
  sample_count = int32_t(sample_paths.size());
  PRESETDATA& p = parts.presets[1];
  p.keyswitch_low = int16_t(sw_low);
  p.keyswitch_high = int16_t(sw_high);
  p.has_keyswitch = sw_low != 0 || sw_high != 0;
  if (losses && unnamed > 0 && parts.zone_count > 0) losses->add("a region names no sample file", uint32_t(unnamed));
  if (losses) {
    for (size_t i = 0; i < segments.size(); ++i) {
      const Segment& g = segments[i];
      const char* what = g.kind == Header::Curve    ? "curves"
                         : g.kind == Header::Effect ? "effects"
                         : g.kind == Header::Midi   ? "MIDI settings"
                                                    : nullptr;
      if (!what || segment_text(i).find('=') == std::string_view::npos) continue;
      const std::string name = g.kind == Header::Curve ? "<curve>" : g.kind == Header::Effect ? "<effect>" : "<midi>";
      losses->add("the opcodes of the " + name + " header (the bank holds no " + what + ")");
    }
  }
  return true;
}

void SFZET::build_layers(BankParts& parts) {
  // The file's groups that hold a zone, in order, then the regions of no group.
  std::vector<int32_t> layer_of(size_t(group_count) + 1, -1);
  auto slot = [&](int32_t g) { return g >= 0 && g < group_count ? size_t(g) : size_t(group_count); };
  for (const ZoneRegion& r : zone_regions) layer_of[slot(r.group)] = 0;
  int32_t layers = 0;
  for (int32_t& l : layer_of)
    if (l == 0) l = layers++;
  parts.layers.assign(size_t(layers) + 8, LAYERDATA{});
  parts.layer_count = uint32_t(layers);
  for (int i = 0; i < layers; ++i) {
    LAYERDATA& l = parts.layers[size_t(i)];
    set_text(l.name, "Group " + std::to_string(i + 1));
    l.gens[GEN_INSTRUMENT] = int16_t(i);
    l.gens[GEN_KEY_RANGE] = int16_t(FULL_RANGE);
    l.gens[GEN_VEL_RANGE] = int16_t(FULL_RANGE);
    l.gen_set[GEN_INSTRUMENT] = l.gen_set[GEN_KEY_RANGE] = l.gen_set[GEN_VEL_RANGE] = 1;
    reflist::append_layer(parts.presets[1].layer_list, uint32_t(i));
  }
  for (size_t i = 0; i < zone_regions.size(); ++i) {
    ZoneRegion& r = zone_regions[i];
    r.group = layer_of[slot(r.group)];
    reflist::append_zone(parts.layers[size_t(r.group)].zone_list, uint32_t(i));
  }
  group_count = layers;
}

void SFZET::build_samples(BankParts& parts, vrlp::formats::ReadLosses* losses) {
  parts.samples.clear();
  parts.samples.reserve(size_t(sample_count) + 8);
  vrlp::hint_large_array(parts.samples.data(), parts.samples.capacity() * sizeof(SAMPLEDATA));
  parts.samples.resize(size_t(sample_count) + 8);
  parts.sample_count = uint32_t(sample_count);
  const std::string folder = source_folder();
  for (int n = 0; n < sample_count; ++n) {
    const std::string& path = *sample_paths[size_t(n)];
    SAMPLEDATA& s = parts.samples[size_t(n)];
    set_text(s.name, stored_name(path));
    set_text(s.output_name, stored_name(path));
    s.own_file = 1;
    // A relative path already starts in the instrument's folder (as the
    // instrument was opened) and is looked up from there; a stored absolute
    // one, or one with a drive letter, is looked up as if that folder were
    // its root. Only a regular file found so is ever opened: a path, or a
    // link, that leads out of the folders the path names is not followed.
    const bool inside = !folder.empty() && path.compare(0, folder.size(), folder) == 0;
    s.source_path = inside ? vrlp::formats::find_file_under(folder, path.substr(folder.size()))
                           : vrlp::formats::find_stored_path(folder, path);
    if (s.source_path.empty()) {
      const std::string why = why_not_read(folder, path, language);
      if (missing_samples++ == 0) first_missing = path, first_missing_why = why;
      if (losses) losses->add(sample_file_cause(language, path, why));
    }
  }
}

void SFZET::build_zone_parameters(BankParts& parts, vrlp::formats::ReadLosses* losses) {
  for (size_t i = 0; i < zone_regions.size(); ++i) {
    ZoneRegion& r = zone_regions[i];
    ZONEDATA& z = parts.zones[i];
    // The region's loop: its start and its last frame looped (-1 not stated).
    bool has_start = r.loop_start != -1, has_end = r.loop_end != -1;
    int64_t start = r.loop_start, last = r.loop_end;
    int64_t sample_frames = -1;  // not known: the loop is only put in order
    if (z.sample < parts.sample_count) {
      const SAMPLEDATA& s = parts.samples[z.sample];
      // Loops the sample files hold reach the regions that leave them open;
      // loop points the region states itself are kept, also when it names
      // no loop mode.
      if (s.loop_mode == 1) {
        if (!has_start) start = s.loop_start, has_start = true;
        if (!has_end) last = int64_t(s.loop_end) - 1, has_end = true;
        if (r.loop_mode == -1) r.loop_mode = 3;
      }
      // Players take "tune" alone: the sample file's own correction is in it.
      // The zone keeps what "tune" adds to that correction (scaled by the
      // zone's cents per key, as players scale a sample's correction).
      take_out_sample_correction(z, s.fine_tune);
      // "pitch_keycenter=sample": the root the file holds, 60 where it holds
      // none (or could not be read).
      if (r.root_from_sample) z.gens[GEN_ROOT_KEY] = float(s.rate > 0 ? std::clamp<int>(s.root_key, 0, 127) : 60);
      int64_t frames = 0;
      if (s.bits / 8 > 0) {
        frames = int64_t(s.data_bytes) / (s.bits / 8);
        if (s.interleaved && s.channels > 0) frames /= s.channels;
        // The frames of a WAV or AIFF file; an Ogg Vorbis file's are known
        // once it is decoded.
        if (!s.source_path.empty() && (s.file_kind == 0 || s.file_kind == 1)) sample_frames = frames;
      }
      z.end_override = z.end_override_at_load = int32_t(frames);
      if (r.end != -1) {
        z.end_override = z.end_override_at_load = r.end;
        z.end_override_set = 1;
      }
    }
    // The loop is read as every reader reads one (read_loop): inside the
    // sample, in order, the last frame looped made the frame after the
    // loop, and the sample named for what was changed; a loop of no length
    // is left out.
    bool no_length = false;
    if (has_start && has_end) {
      vrlp::formats::ReadLosses unnamed;
      const std::string name = z.sample < parts.sample_count ? get_text(parts.samples[z.sample].name) : std::string();
      const vrlp::formats::ReadLosses::Loop loop =
          (losses ? *losses : unnamed).read_loop(name, start, last, sample_frames, r.loop_mode != 1 && r.loop_mode != 2, true);
      z.loop_start = loop.start;
      z.loop_end = loop.end;
      no_length = !loop.loops;
    } else {
      if (has_start) z.loop_start = int32_t(std::clamp<int64_t>(start, INT32_MIN, INT32_MAX));
      if (has_end) z.loop_end = int32_t(std::clamp<int64_t>(last >= -1 && last < INT32_MAX ? last + 1 : last, INT32_MIN, INT32_MAX));
    }
    if (no_length && (r.loop_mode == 3 || r.loop_mode == 4)) r.loop_mode = 1;
    switch (r.loop_mode) {
      case 1: case 2:
        z.gen_set[GEN_SAMPLE_MODES] = 0;
        z.gens[GEN_SAMPLE_MODES] = 0;
        z.play_mode = int16_t(r.loop_mode);
        z.loop_start = z.loop_end = 0;
        break;
      case 3: case 4:
        z.gens[GEN_SAMPLE_MODES] = r.loop_mode == 3 ? 1.0f : 3.0f;
        z.gen_set[GEN_SAMPLE_MODES] = 1;
        z.play_mode = int16_t(r.loop_mode);
        break;
      default:
        break;
    }
  }
}

void SFZET::derive_sample_loops(BankParts& parts) {
  struct Tally {
    int32_t start = 0, end = 0, mode = 0, count = 0;
  };
  std::vector<Tally> tally(parts.sample_count);
  for (uint32_t i = 0; i < parts.zone_count; ++i) {
    const ZONEDATA& z = parts.zones[i];
    if (z.sample >= parts.sample_count || !z.gen_set[GEN_SAMPLE_MODES]) continue;
    const int m = SF2::round_int(z.gens[GEN_SAMPLE_MODES]);
    int32_t start = 0, end = 0, c = 1;
    if (m == 1 || m == 3) {
      start = z.loop_start;
      end = z.loop_end;
      c = m == 1 ? 3 : 4;
    }
    if (z.play_mode != 0) c = z.play_mode;
    Tally& t = tally[z.sample];
    if (t.count == 0) {
      t = {start, end, c, 1};
    } else {
      t.count += (start != t.start) + (end != t.end) + (c != t.mode);
    }
  }
  for (uint32_t i = 0; i < parts.zone_count; ++i) {
    const ZONEDATA& z = parts.zones[i];
    if (z.sample < parts.sample_count && z.gen_set[GEN_ROOT_KEY])
      parts.samples[z.sample].root_key = int16_t(SF2::round_int(z.gens[GEN_ROOT_KEY]));
  }
  for (uint32_t s = 0; s < parts.sample_count; ++s) {
    if (tally[s].count != 1) continue;
    SAMPLEDATA& d = parts.samples[s];
    d.loop_start = tally[s].start;
    d.loop_end = tally[s].end;
    d.loop_mode = tally[s].mode == 3 || tally[s].mode == 4 ? 1 : 0;
  }
}

// A region's pan on a stereo sample balances its two channels: each stays on
// its own side, and the one away from the pan plays at 1 - |pan| / 100 of its
// level. The bank holds that as the sample's two halves, hard left and hard
// right, the quieter one attenuated; a stereo sample no region balances stays
// one sample.
void SFZET::split_balanced_stereo(BankParts& parts, vrlp::formats::ReadLosses* losses) {
  auto balanced = [&](uint32_t i) {
    const ZONEDATA& z = parts.zones[i];
    if (z.sample >= parts.sample_count) return false;
    const SAMPLEDATA& s = parts.samples[z.sample];
    return s.interleaved && s.channels == 2 && s.stereo_role == 0 && z.gen_set[GEN_PAN] && z.gens[GEN_PAN] != 0;
  };
  std::vector<uint32_t> to_split;
  std::vector<int> unbalanced_uses(parts.sample_count, 0);
  for (uint32_t i = 0; i < parts.zone_count; ++i) {
    if (parts.zones[i].sample >= parts.sample_count) continue;
    if (balanced(i)) to_split.push_back(i);
    else ++unbalanced_uses[parts.zones[i].sample];
  }
  // The halves of each balanced sample: the sample itself becomes the left
  // half where no region plays it whole.
  std::map<uint32_t, std::pair<uint32_t, uint32_t>> halves;
  for (uint32_t i : to_split) {
    const uint32_t n = parts.zones[i].sample;
    if (halves.count(n)) continue;
    // Past the 65,535 samples a bank holds the sample stays whole: its balance is lost.
    if (parts.sample_count + (unbalanced_uses[n] ? 2 : 1) > 0xFFFFu) {
      if (losses) losses->add("the balance of a stereo sample (the bank holds no more samples for its halves)");
      halves[n] = {n, n};
      continue;
    }
    const SAMPLEDATA whole = parts.samples[n];
    const std::string name = get_text(whole.name);
    const uint32_t left = unbalanced_uses[n] ? parts.sample_count++ : n, right = parts.sample_count++;
    if (parts.samples.size() < parts.sample_count) parts.samples.resize(parts.sample_count + 8);
    for (uint32_t h : {left, right}) {
      SAMPLEDATA& s = parts.samples[h] = whole;
      const bool is_left = h == left;
      set_text(s.name, name + (is_left ? "-L" : "-R"));
      set_text(s.output_name, name + (is_left ? "-L" : "-R"));
      s.stereo_role = is_left ? SAMPLE_LEFT : SAMPLE_RIGHT;
      s.partner = int16_t((is_left ? right : left) + 1);
    }
    halves[n] = {left, right};
  }
  for (uint32_t i : to_split) {
    const auto [left, right] = halves[parts.zones[i].sample];
    if (left == right) continue;
    const double pan = parts.zones[i].gens[GEN_PAN] / 5.0;  // SFZ units, -100..100
    const double share = std::max(0.0, 1.0 - std::min(std::fabs(pan), 100.0) / 100.0);
    const double quieter = share > 0 ? -20.0 * std::log10(share) * 25.974025974 : 1440.0;  // centibels
    if (parts.zone_count + 1 > parts.zones.size()) parts.zones.resize(parts.zone_count + 8);
    ZONEDATA& r = parts.zones[parts.zone_count] = parts.zones[i];
    ZONEDATA& l = parts.zones[i];
    for (auto [z, h, pan_of_half, attenuated] : {std::tuple{&l, left, -500.0f, pan > 0}, std::tuple{&r, right, 500.0f, pan < 0}}) {
      z->sample = uint16_t(h);
      z->gens[GEN_SAMPLE_ID] = float(h);
      z->gens[GEN_PAN] = pan_of_half;
      if (attenuated) {
        z->gens[GEN_ATTENUATION] = float(std::min(1440.0, (z->gen_set[GEN_ATTENUATION] ? z->gens[GEN_ATTENUATION] : 0.0) + quieter));
        z->gen_set[GEN_ATTENUATION] = 1;
      }
    }
    const int g = zone_regions[i].group;
    if (g >= 0 && g < group_count) reflist::append_zone(parts.layers[size_t(g)].zone_list, parts.zone_count);
    ++parts.zone_count;
  }
}

// ---- Sample files

void SFZET::read_wave_header(SAMPLEDATA& s, const vrlp::io::ByteSource& file, uint64_t pos,
                             vrlp::formats::ReadLosses* losses) {
  vrlp::io::WaveHeader h;
  vrlp::io::read_wave_header(file, pos, h);
  // What a file cut short holds is read; the rest is told.
  if (const std::string cut = vrlp::formats::cut_wave_data(language, s.source_path, h.data_size, h.data_declared);
      losses && h.has_data && !cut.empty())
    losses->add(cut);
  s.file_kind = 0;
  s.encoding = int16_t(h.format_tag);
  s.rate = float(h.rate);
  s.bits = int16_t((h.bits + 7) & ~7);
  s.bytes_per_sample = int16_t(uint32_t(h.channels) * h.bits / 8);
  s.channels = int16_t(h.channels);
  s.interleaved = h.channels == 2;
  if (h.has_data) {
    s.data_offset = clamp_i32(h.data_offset);
    s.data_bytes = clamp_i32(h.data_size);
  }
  // The file's loop as every reader of WAV sample files reads it (the
  // regions that leave theirs open take it), a count its records do not
  // hold said.
  const vrlp::formats::FileLoop stated = vrlp::formats::wave_file_loop(h);
  if (losses) losses->loop_count(get_text(s.name), "smpl", stated.counted);
  const LoopFields loop = stated.plays ? vrlp::formats::file_loop_fields(stated) : LoopFields{0, 1};
  s.loop_start = loop.start;
  s.loop_end = loop.end;
  if (stated.plays) s.loop_mode = 1;
  // A file that names no root plays at middle C, as every loose file does.
  s.root_key = int16_t(h.has_smpl ? std::min<uint32_t>(h.unity_note, 127) : 60);
  // The recording lies the file's pitch fraction above its unity note; the
  // sample's own correction brings it to its root key.
  if (h.has_smpl && h.pitch_fraction) {
    const vrlp::io::SmplTuning t = vrlp::io::smpl_tuning(s.root_key, h.pitch_fraction);
    s.root_key = int16_t(t.root_key);
    s.fine_tune = float(t.fine_tune);
  }
  flags |= 1;
}

void SFZET::read_aiff_header(SAMPLEDATA& s, const vrlp::io::ByteSource& file) {
  vrlp::io::AiffHeader h;
  if (!vrlp::io::read_aiff_header(file, h)) return;
  using vrlp::io::fourcc;
  s.file_kind = 1;
  s.encoding = h.compression == fourcc("fl32") || h.compression == fourcc("fl64") ? 3 : 1;
  // AIFF-C "sowt" data is little-endian: read as it lies, not byte-swapped.
  if (h.compression == fourcc("sowt")) s.file_kind = 0;
  if (h.has_ssnd) {
    s.data_offset = clamp_i32(h.data_offset);
    s.data_bytes = clamp_i32(h.data_size);
  }
  s.rate = float(h.rate);
  s.bits = int16_t((h.sample_size + 7) & ~7);
  s.bytes_per_sample = int16_t(s.bits / 8 * h.channels);
  s.channels = int16_t(h.channels);
  s.interleaved = h.channels == 2;
  s.root_key = int16_t(h.has_inst ? std::min<int>(h.base_note, 127) : 60);
  s.loop_start = clamp_i32(h.marker_position(h.sustain_begin));
  s.loop_end = clamp_i32(h.marker_position(h.sustain_end));
  if (h.has_inst && h.sustain_mode != 0) s.loop_mode = 1;
  flags |= 4;
}

void SFZET::read_ogg_header(SAMPLEDATA& s, const vrlp::io::ByteSource& file) {
  flags |= 2;
  std::vector<uint8_t> head;
  file.read_clamped(0, 16384, head);
  OggVorbis_File vf;
  if (!open_ogg_bytes(vf, head)) return;
  const vorbis_info* info = ov_info(&vf, -1);
  s.file_kind = 2;
  s.encoding = 1;
  s.data_offset = 1;
  s.data_bytes = clamp_i32(file.size());
  s.rate = info ? float(info->rate) : 0;
  s.channels = int16_t(info ? info->channels : 0);
  s.interleaved = s.channels == 2;
  s.bits = 16;
  s.bytes_per_sample = 2;
  const OggTags tags = read_ogg_tags(vf, s);
  s.root_key = int16_t(tags.root);
  ov_clear(&vf);
}

void SFZET::probe_sample_files(BankParts& parts, vrlp::formats::ReadLosses* losses) {
  for (int i = 0; i < sample_count && uint32_t(i) < parts.sample_count; ++i) {
    SAMPLEDATA& s = parts.samples[size_t(i)];
    if (s.source_path.empty()) continue;  // not found
    auto file = vrlp::io::open_source(s.source_path);
    if (!file) continue;
    uint8_t head[12] = {};
    const bool headed = file->read_exact(0, head, 12);
    if (headed && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0) {
      read_wave_header(s, *file, 12, losses);
    } else if (headed && std::memcmp(head, "FORM", 4) == 0 &&
               (std::memcmp(head + 8, "AIFF", 4) == 0 || std::memcmp(head + 8, "AIFC", 4) == 0)) {
      read_aiff_header(s, *file);
    } else if (headed && std::memcmp(head, "OggS", 4) == 0) {
      read_ogg_header(s, *file);
    } else {
      // SFZ instruments play WAV, AIFF and Ogg files: the zones of any other file play nothing.
      const bool pl = language == 1;
      const std::string why =
          std::memcmp(head, "fLaC", 4) == 0
              ? (pl ? "jest plikiem FLAC (instrumenty SFZ grają pliki WAV, AIFF i Ogg)"
                    : "is a FLAC file (SFZ instruments play WAV, AIFF and Ogg files)")
              : (pl ? "nie jest plikiem WAV, AIFF ani Ogg (instrumenty SFZ nie grają innych)"
                    : "is no WAV, AIFF or Ogg file (SFZ instruments play no other)");
      const std::string& path = *sample_paths[size_t(i)];
      if (missing_samples++ == 0) first_missing = path, first_missing_why = why;
      if (losses) losses->add(sample_file_cause(language, path, why));
    }
  }
}

// ---- The whole read

bool SFZET::read(SF2& bank, const vrlp::io::ByteSource& file, int32_t language, std::string* error,
                 vrlp::formats::ReadLosses* losses) {
  const bool pl = language == 1;
  // The work state goes with the read, so that only the bank stays.
  auto release = [&] {
    regions.clear();
    groups.clear();
    std::string().swap(source_text);
    std::vector<Segment>().swap(segments);
    std::vector<ZoneRegion>().swap(zone_regions);
    std::vector<const std::string*>().swap(sample_paths);
    std::unordered_map<std::string, int32_t>().swap(sample_numbers);
  };
  auto fail = [&](const std::string& en, const std::string& polish) {
    if (error) *error = pl ? polish : en;
    release();
    return false;
  };
  release();
  this->language = language;
  missing_samples = 0;
  first_missing.clear();
  first_missing_why.clear();
  default_path.clear();
  flags = 0;
  group_count = region_count = sample_count = 0;
  if (file.size() > SFZET::MAX_TEXT)
    return fail("This SFZ file is too large to be an instrument text.", "Ten plik SFZ jest zbyt duży jak na tekst instrumentu.");
  std::string t;
  t.reserve(size_t(file.size()) + 16);  // and the blanks the text reader adds
  t.resize(size_t(file.size()));
  const size_t got = file.read_at(0, t.data(), t.size());
  std::fill(t.begin() + std::ptrdiff_t(got), t.end(), '\0');
  if (!parse_text(std::move(t), losses)) {
    const char* f = fault_file.c_str();
    switch (text_fault) {
      case TextFault::IncludeLoop:
        return fail(vrlp::text_printf("The SFZ text includes \"%s\" within itself (an #include loop): the instrument "
                                      "cannot be read.", f),
                    vrlp::text_printf("Tekst SFZ dołącza „%s” wewnątrz tego samego pliku (pętla #include): nie można "
                                      "odczytać instrumentu.", f));
      case TextFault::IncludeDepth:
        return fail(vrlp::text_printf("The SFZ text includes files more than %d levels deep (at \"%s\"): the "
                                      "instrument cannot be read.", MAX_INCLUDE_DEPTH, f),
                    vrlp::text_printf("Tekst SFZ dołącza pliki na więcej niż %d poziomach (przy „%s”): nie można "
                                      "odczytać instrumentu.", MAX_INCLUDE_DEPTH, f));
      case TextFault::TooManyIncludes:
        return fail(vrlp::text_printf("The SFZ text includes more than %d files (at \"%s\"): the instrument cannot "
                                      "be read.", MAX_INCLUDES, f),
                    vrlp::text_printf("Tekst SFZ dołącza ponad %d plików (przy „%s”): nie można odczytać "
                                      "instrumentu.", MAX_INCLUDES, f));
      case TextFault::TooLarge:
        return fail(vrlp::text_printf("This SFZ text, with what it includes and defines (up to \"%s\"), is too "
                                      "large to be an instrument text.", f),
                    vrlp::text_printf("Ten tekst SFZ wraz z tym, co dołącza i definiuje (do „%s”), jest zbyt duży jak "
                                      "na tekst instrumentu.", f));
      case TextFault::TooMuchDefined:
        return fail(vrlp::text_printf("The names this SFZ text defines hold more than %llu bytes in all (at \"%s\"): "
                                      "the instrument cannot be read.", (unsigned long long)MAX_DEFINED, f),
                    vrlp::text_printf("Nazwy, które definiuje ten tekst SFZ, zajmują łącznie ponad %llu bajtów (przy "
                                      "„%s”): nie można odczytać instrumentu.", (unsigned long long)MAX_DEFINED, f));
      case TextFault::None:
        break;
    }
    return fail("No <group> or <region> header found: this is no SFZ instrument.",
                "Nie znaleziono nagłówka <group> ani <region>: to nie jest instrument SFZ.");
  }
  BankParts parts;
  build_preset(parts);
  if (!build_zones(parts, losses))
    return fail(vrlp::text_printf("This SFZ file makes more than %d zones: more than a bank holds.", MAX_READ_ZONES),
                vrlp::text_printf("Ten plik SFZ tworzy ponad %d stref: więcej, niż mieści bank.", MAX_READ_ZONES));
  std::string().swap(source_text);
  std::vector<Segment>().swap(segments);
  if (parts.zone_count == 0)
    return fail("No region of this SFZ file names a sample file: there is nothing to play.",
                "Żaden region tego pliku SFZ nie wskazuje pliku sampla: nie ma czego odtworzyć.");
  build_layers(parts);
  build_samples(parts, losses);
  probe_sample_files(parts, losses);
  build_zone_parameters(parts, losses);
  derive_sample_loops(parts);
  split_balanced_stereo(parts, losses);
  release();

  for (std::string& info : bank.info_texts) info.clear();
  bank.bank_image.clear();
  bank.bank_image_size = 0;
  bank.samples = std::move(parts.samples);
  bank.presets = std::move(parts.presets);
  bank.layers = std::move(parts.layers);
  bank.zones = std::move(parts.zones);
  bank.sample_count = parts.sample_count;
  bank.preset_count = parts.preset_count;
  bank.layer_count = parts.layer_count;
  bank.zone_count = parts.zone_count;
  return true;
}

namespace vrlp::formats {

ReadResult read_sfz(const ReadInputs& in) {
  ReadResult r;
  if (!in.file) return r;
  SFZET sfzet;
  sfzet.source_path = in.path;
  std::string error;
  ReadLosses losses;
  if (!sfzet.read(in.bank, *in.file, in.options.FLanguage, &error, &losses)) {
    r.error = error;
    return r;
  }
  losses.tell(in.report, in.path, in.options.FLanguage);
  if (sfzet.outside_includes > 0) {
    const int n = sfzet.outside_includes;
    in.report.status(in.options.FLanguage == 1
                         ? vrlp::text_printf("Tekst SFZ dołącza „%s” spoza folderu instrumentu (plików spoza folderu: %i).",
                                             sfzet.first_outside.c_str(), n)
                         : vrlp::text_printf("The SFZ text includes \"%s\" from outside the instrument's folder (%i %s "
                                             "read from outside it).",
                                             sfzet.first_outside.c_str(), n, n == 1 ? "file" : "files"));
  }
  const SfzLabels l = sfz_labels(int(sfzet.flags & 7));
  r.ok = true;
  r.label = l.label;
  r.list_header = l.list_header;
  r.extras.audio_kinds = int32_t(sfzet.flags & 7);
  losses.hand_on(r.extras);
  if (sfzet.missing_samples > 0) {
    const int n = sfzet.missing_samples, of = int(sfzet.sample_count);
    r.notice = in.options.FLanguage == 1
                   ? vrlp::text_printf("Nie odczytano pliku sampla „%s” (%s; brak %i z %i %s): te strefy nie zagrają.",
                                       sfzet.first_missing.c_str(), sfzet.first_missing_why.c_str(), n, of,
                                       of == 1 ? "pliku sampla" : "plików sampli")
                   : vrlp::text_printf("The sample file \"%s\" %s (%i of %i %s not read): those zones play nothing.",
                                       sfzet.first_missing.c_str(), sfzet.first_missing_why.c_str(), n, of,
                                       of == 1 ? "sample file" : "sample files");
  }
  return r;
}

}  // namespace vrlp::formats
