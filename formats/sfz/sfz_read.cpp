// An SFZ instrument as a bank: one preset named after the file, one layer per
// group, one zone per region, one sample per distinct sample path.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <tuple>

#include <vorbis/vorbisfile.h>

#include "formats/audio/wave_bank.h"
#include "formats/labels.h"
#include "formats/sfz/sfzet.h"
#include "model/effective.h"
#include "model/file_names.h"
#include "model/io/audio_header.h"
#include "model/io/endian.h"
#include "model/text_printf.h"
#include "formats/program_samples/paths.h"


namespace {

// The SFZ texts this reader takes whole; anything larger is no instrument.
constexpr uint64_t MAX_TEXT = 64ull << 20;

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

}  // namespace

void SFZET::clear_region(REGION_GROUP& r) { r = REGION_GROUP{}; }

void SFZET::number_samples() {
  int s = 0;
  for (int i = 0; i < region_count; ++i) regions[size_t(i)].sample_index = -1;
  for (int i = 0; i < region_count; ++i) {
    if (regions[size_t(i)].sample_index != -1) continue;
    const std::string& path = regions[size_t(i)].sample_path;
    for (int k = i; k < region_count; ++k)
      if (regions[size_t(k)].sample_index == -1 && regions[size_t(k)].sample_path == path)
        regions[size_t(k)].sample_index = s;
    ++s;
  }
  sample_count = s;
  if (group_count == 0) {
    clear_region(groups[0]);
    group_count = 1;
    for (int i = 0; i < region_count; ++i) regions[size_t(i)].group_index = 0;
    return;
  }
  // Regions written before the first group header play too: they get a
  // group of their own after the file's groups.
  bool loose = false;
  for (int i = 0; i < region_count; ++i) loose |= regions[size_t(i)].group_index < 0;
  if (loose) {
    if (groups.size() <= size_t(group_count)) groups.resize(size_t(group_count) + 1);
    clear_region(groups[size_t(group_count)]);
    for (int i = 0; i < region_count; ++i)
      if (regions[size_t(i)].group_index < 0) regions[size_t(i)].group_index = group_count;
    ++group_count;
  }
}

void SFZET::build_preset(BankParts& parts) {
  parts.presets.assign(8, PRESETDATA{});
  parts.preset_count = 1;
  PRESETDATA& p = parts.presets[1];
  set_text(p.name, vrlp::name_without_extension(vrlp::file_name_part(source_path)));
}

void SFZET::build_layers(BankParts& parts) {
  parts.layers.assign(size_t(group_count) + 8, LAYERDATA{});
  parts.layer_count = uint32_t(group_count);
  for (int i = 0; i < group_count; ++i) {
    LAYERDATA& l = parts.layers[size_t(i)];
    set_text(l.name, "Group " + std::to_string(i + 1));
    l.gens[GEN_INSTRUMENT] = int16_t(i);
    l.gens[GEN_KEY_RANGE] = int16_t(FULL_RANGE);
    l.gens[GEN_VEL_RANGE] = int16_t(FULL_RANGE);
    l.gen_set[GEN_INSTRUMENT] = l.gen_set[GEN_KEY_RANGE] = l.gen_set[GEN_VEL_RANGE] = 1;
    groups[size_t(i)].layer_index = i;
    reflist::append_layer(parts.presets[1].layer_list, uint32_t(i));
  }
}

void SFZET::build_zones(BankParts& parts) {
  parts.zones.assign(size_t(region_count) + 8, ZONEDATA{});
  parts.zone_count = uint32_t(region_count);
  int sw_low = 0, sw_high = 0;
  for (int i = 0; i < region_count; ++i) {
    const REGION_GROUP& r = regions[size_t(i)];
    ZONEDATA& z = parts.zones[size_t(i)];
    z.sample = r.sample_index >= 0 && r.sample_index < sample_count ? uint16_t(r.sample_index) : 0xFFFF;
    if (r.group_index >= 0 && r.group_index < group_count)
      reflist::append_zone(parts.layers[size_t(r.group_index)].zone_list, uint32_t(i));
    sw_low = std::max<int>(sw_low, r.sw_low);
    sw_high = std::max<int>(sw_high, r.sw_high);
  }
  PRESETDATA& p = parts.presets[1];
  p.keyswitch_low = int16_t(sw_low);
  p.keyswitch_high = int16_t(sw_high);
  p.has_keyswitch = sw_low != 0 || sw_high != 0;
}

void SFZET::build_samples(BankParts& parts, vrlp::formats::ReadLosses* losses) {
  parts.samples.assign(size_t(sample_count) + 8, SAMPLEDATA{});
  parts.sample_count = uint32_t(sample_count);
  const std::string folder = source_folder();
  for (int n = 0; n < sample_count; ++n) {
    for (int i = 0; i < region_count; ++i) {
      if (regions[size_t(i)].sample_index != n) continue;
      const std::string& path = regions[size_t(i)].sample_path;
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
        if (missing_samples++ == 0) first_missing = path;
        if (losses) losses->add("the sample file \"" + path + "\" was not found in the instrument's folder");
      }
      break;
    }
  }
}

void SFZET::build_zone_parameters(BankParts& parts) {
  // Loops the sample files hold reach the regions that leave them open.
  for (int i = 0; i < region_count; ++i) {
    REGION_GROUP& r = regions[size_t(i)];
    if (r.sample_index < 0 || uint32_t(r.sample_index) >= parts.sample_count) continue;
    const SAMPLEDATA& s = parts.samples[size_t(r.sample_index)];
    if (s.loop_mode != 1) continue;
    // Loop points the region states itself are kept, also when it names
    // no loop mode.
    if (r.loop_start == -1) r.loop_start = s.loop_start;
    if (r.loop_end == -1) r.loop_end = s.loop_end;
    if (r.loop_mode == -1) r.loop_mode = 3;
  }
  for (int i = 0; i < region_count; ++i) {
    const REGION_GROUP& r = regions[size_t(i)];
    ZONEDATA& z = parts.zones[size_t(i)];
    for (int j = 0; j < SFZ_SLOTS; ++j) {
      z.gen_set[j] = r.value_set[j];
      z.gens[j] = r.value_set[j] ? float(to_generator(j, r.values[j])) : r.values[j];
    }
    z.gens[GEN_SAMPLE_ID] = float(z.sample);
    z.gen_set[GEN_SAMPLE_ID] = 1;
    // Players take "tune" alone: the sample file's own correction is in it.
    // The zone keeps what "tune" adds to that correction (scaled by the
    // zone's cents per key, as players scale a sample's correction).
    if (r.sample_index >= 0 && uint32_t(r.sample_index) < parts.sample_count)
      take_out_sample_correction(z, parts.samples[size_t(r.sample_index)].fine_tune);
    z.gens[GEN_ROOT_KEY] = 60;
    z.gen_set[GEN_KEY_RANGE] = z.gen_set[GEN_VEL_RANGE] = z.gen_set[GEN_ROOT_KEY] = 1;

    int lo = r.key_low == -1 ? 0 : r.key_low, hi = r.key_high == -1 ? 127 : r.key_high;
    if (r.xfin_lokey > 0 && r.xfin_lokey > lo) lo = r.xfin_lokey;
    if (r.xfout_hikey > 0 && r.xfout_hikey < hi) hi = r.xfout_hikey;
    int vlo = r.vel_low == -1 ? 0 : r.vel_low, vhi = r.vel_high == -1 ? 127 : r.vel_high;
    if (r.xfin_lovel > 0 && r.xfin_lovel > vlo) vlo = r.xfin_lovel;
    if (r.xfout_hivel > 0 && r.xfout_hivel < vhi) vhi = r.xfout_hivel;
    z.gens[GEN_KEY_RANGE] = float(lo + 256 * hi);
    z.gens[GEN_VEL_RANGE] = float(vlo + 256 * vhi);
    if (r.root_key != -1) z.gens[GEN_ROOT_KEY] = float(r.root_key);
    if (r.exclusive_class > 0) {
      z.gens[GEN_EXCLUSIVE_CLASS] = float(r.exclusive_class);
      z.gen_set[GEN_EXCLUSIVE_CLASS] = 1;
    }
    if (r.offset != -1) {
      z.start_override = z.start_override_at_load = r.offset;
      z.start_override_set = 1;
    }
    if (z.sample != 0xFFFF && z.sample < parts.sample_count) {
      const SAMPLEDATA& s = parts.samples[z.sample];
      int64_t frames = 0;
      if (s.bits / 8 > 0) {
        frames = int64_t(s.data_bytes) / (s.bits / 8);
        if (s.interleaved && s.channels > 0) frames /= s.channels;
      }
      z.end_override = z.end_override_at_load = int32_t(frames);
      if (r.end != -1) {
        z.end_override = z.end_override_at_load = r.end;
        z.end_override_set = 1;
      }
    }
    if (r.loop_start != -1) z.loop_start = r.loop_start;
    if (r.loop_end != -1) z.loop_end = r.loop_end;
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
      d[1] = d[2] = d[3] = uint8_t(r.seq_position - 1);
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
void SFZET::split_balanced_stereo(BankParts& parts) {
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
    const int g = regions[i].group_index;
    if (g >= 0 && g < group_count) reflist::append_zone(parts.layers[size_t(g)].zone_list, parts.zone_count);
    ++parts.zone_count;
  }
}

// ---- Sample files

void SFZET::read_wave_header(SAMPLEDATA& s, const vrlp::io::ByteSource& file, uint64_t pos) {
  vrlp::io::WaveHeader h;
  vrlp::io::read_wave_header(file, pos, h);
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
  s.loop_start = clamp_i32(h.has_loop ? h.loop_start : 0);
  s.loop_end = clamp_i32(h.has_loop ? uint64_t(h.loop_end) + 1 : 1);
  if (h.has_loop) s.loop_mode = 1;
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

void SFZET::probe_sample_files(BankParts& parts) {
  for (int i = 0; i < sample_count && uint32_t(i) < parts.sample_count; ++i) {
    SAMPLEDATA& s = parts.samples[size_t(i)];
    auto file = vrlp::io::open_source(s.source_path);
    if (!file) continue;
    uint8_t head[12] = {};
    if (!file->read_exact(0, head, 12)) continue;
    if (std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0) {
      read_wave_header(s, *file, 12);
    } else if (std::memcmp(head, "FORM", 4) == 0 &&
               (std::memcmp(head + 8, "AIFF", 4) == 0 || std::memcmp(head + 8, "AIFC", 4) == 0)) {
      read_aiff_header(s, *file);
    } else if (std::memcmp(head, "OggS", 4) == 0) {
      read_ogg_header(s, *file);
    }
  }
}

// ---- The whole read

bool SFZET::read(SF2& bank, const vrlp::io::ByteSource& file, int32_t language, std::string* error,
                 vrlp::formats::ReadLosses* losses) {
  const bool pl = language == 1;
  auto fail = [&](const char* en, const char* polish) {
    if (error) *error = pl ? polish : en;
    regions.clear();
    groups.clear();
    return false;
  };
  regions.clear();
  groups.clear();
  missing_samples = 0;
  first_missing.clear();
  default_path.clear();
  flags = 0;
  group_count = region_count = sample_count = 0;
  if (file.size() > MAX_TEXT)
    return fail("This SFZ file is too large to be an instrument text.", "Ten plik SFZ jest zbyt duży jak na tekst instrumentu.");
  std::string t(size_t(file.size()), '\0');
  const size_t got = file.read_at(0, t.data(), t.size());
  std::fill(t.begin() + std::ptrdiff_t(got), t.end(), '\0');
  if (!parse_text(std::move(t)))
    return fail("No <group> or <region> header found: this is no SFZ instrument.",
                "Nie znaleziono nagłówka <group> ani <region>: to nie jest instrument SFZ.");
  inherit_group_values();
  number_samples();
  BankParts parts;
  build_preset(parts);
  build_layers(parts);
  build_zones(parts);
  build_samples(parts, losses);
  probe_sample_files(parts);
  build_zone_parameters(parts);
  derive_sample_loops(parts);
  split_balanced_stereo(parts);
  regions.clear();
  groups.clear();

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
  const SfzLabels l = sfz_labels(int(sfzet.flags & 7));
  r.ok = true;
  r.label = l.label;
  r.list_header = l.list_header;
  r.extras.audio_kinds = int32_t(sfzet.flags & 7);
  if (sfzet.missing_samples > 0) {
    const int n = sfzet.missing_samples, of = int(sfzet.sample_count);
    r.notice = in.options.FLanguage == 1
                   ? vrlp::text_printf("Nie znaleziono pliku sampla „%s” (brak %i z %i %s): te strefy nie zagrają.",
                                       sfzet.first_missing.c_str(), n, of, of == 1 ? "pliku sampla" : "plików sampli")
                   : vrlp::text_printf("The sample file \"%s\" was not found (%i of %i %s missing): those zones play "
                                       "nothing.",
                                       sfzet.first_missing.c_str(), n, of, of == 1 ? "sample file" : "sample files");
  }
  return r;
}

}  // namespace vrlp::formats
