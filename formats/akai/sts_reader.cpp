// Reading an STS, Akai S3000 or Akai S1000 program: the kind from its
// blocks, one sample per distinct sample file, one zone per keygroup zone
// that has a sample.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "formats/akai/program_common.h"
#include "formats/akai/stereo_names.h"
#include "formats/akai/sts.h"
#include "formats/program_samples/paths.h"
#include "formats/read_losses.h"
#include "model/bank_model.h"
#include "model/core_service.h"
#include "model/file_names.h"
#include "model/io/endian.h"

namespace vrlp::formats::STS {
namespace {

// Programs are read whole; anything this large is no program.
constexpr uint64_t MAX_PROGRAM = uint64_t(64) << 20;

struct CwRecord {
  std::string paths[4];  // "\" separates folders, as the format's own program keeps them
  bool sts1 = false;     // its data is "STS1" data
  uint8_t data[120] = {};
};

// One distinct sample file and the keygroup zones that play it.
struct SampleRecord {
  std::string name;    // file name with extension
  std::string stored;  // the path as the program gives it
  std::string first, second;  // where to look, relative to the program's folder ("" none)
  std::vector<std::pair<uint32_t, uint32_t>> zones;  // keygroup, zone
};

int8_t s8(uint8_t b) { return int8_t(b); }

void set_gen(ZONEDATA& z, int g, float v) {
  z.gens[g] = v;
  z.gen_set[g] = 1;
}

std::string trim_blanks(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

ReadResult read(const ReadInputs& in) {
  ReadResult result;
  if (!in.file) return result;
  const io::ByteSource& file = *in.file;
  uint8_t first_byte = 0;
  if (!file.u8(0, first_byte) || first_byte != 1) return result;
  if (file.size() > MAX_PROGRAM) {
    result.error = "the file is " + std::to_string(file.size() >> 20) + " MB long, too long for a program.";
    return result;
  }
  std::vector<uint8_t> image(size_t(file.size()));
  if (!file.read_exact(0, image.data(), image.size())) {
    result.error = "the file could not be read whole.";
    return result;
  }
  const uint64_t size = image.size();
  uint8_t header[BLOCK] = {};
  std::memcpy(header, image.data(), std::min<size_t>(BLOCK, image.size()));

  int32_t kind = KIND_NONE;
  uint64_t cw_offset = 0;
  const int32_t counted = VRLP_CORE::scan_sts_blocks(size, kind, image.data(), cw_offset);
  if (kind == KIND_NONE) {
    result.error = "its blocks are those of no STS, Akai S3000 or Akai S1000 program.";
    return result;
  }

  // The keygroup blocks, their zone names in ASCII.
  const size_t block = kind == KIND_S1000 ? S1000_BLOCK : BLOCK;
  std::vector<std::array<uint8_t, BLOCK>> keygroups;
  keygroups.reserve(size_t(std::max(counted, 0)));
  // What the program announces or holds and the bank lacks.
  ReadLosses losses;
  // A file cut inside its header no longer says how many keygroups it has.
  if (size < block)
    losses.add("the file ends inside the program's header, at byte " + std::to_string(size) + " of " +
               std::to_string(block));
  for (uint64_t at = block; at < size; at += block) {
    if (kind != KIND_S1000) {
      if (image[at] == 'C' && at + 1 < size && image[at + 1] == 'W') break;
      if (image[at] != 2) continue;
    }
    if (at + block > size)
      losses.add("keygroup " + std::to_string(keygroups.size() + 1) + " is cut by the end of the file");
    std::array<uint8_t, BLOCK> k{};
    std::memcpy(k.data(), &image[at], size_t(std::min<uint64_t>(block, size - at)));
    for (int z = 0; z < 4; ++z) akai_to_ascii(k.data() + zone_entry(z), 12);
    keygroups.push_back(k);
  }

  // The "CW" records, one per keygroup while they last.
  const uint32_t announced = size > 42 ? image[42] : 0;  // 255: that many or more
  if (announced < 255 && announced > keygroups.size())
    losses.add("the program announces " + std::to_string(announced) + " keygroups, the file holds " +
                   std::to_string(keygroups.size()),
               uint32_t(announced - keygroups.size()));
  std::vector<CwRecord> cw(keygroups.size());
  size_t cw_read = 0;  // the "CW" records read whole
  if (kind == KIND_STS && cw_offset) {
    uint64_t pos = cw_offset;
    for (size_t k = 0; k < keygroups.size() && pos + 2 <= size && image[pos] == 'C' && image[pos + 1] == 'W'; ++k) {
      pos += 2;
      bool complete = true;
      for (int z = 0; z < 4 && complete; ++z) {
        if (pos + 4 > size) {
          complete = false;
          break;
        }
        const uint64_t length = io::get_u32le(&image[pos]);
        pos += 4;
        const uint64_t n = std::min(length, size - pos);
        std::string path(reinterpret_cast<const char*>(&image[pos]), size_t(n));
        std::replace(path.begin(), path.end(), '/', '\\');
        cw[k].paths[z] = path;
        pos += n;
        if (n < length) complete = false;
      }
      if (!complete || pos + 12 > size) break;
      const uint64_t data_length = io::get_u32le(&image[pos + 4]);
      cw[k].sts1 = std::memcmp(&image[pos + 8], "STS1", 4) == 0;
      pos += 12;
      std::memcpy(cw[k].data, &image[pos], size_t(std::min<uint64_t>({120, data_length, size - pos})));
      if (data_length > size - pos) break;
      pos += data_length;
      ++cw_read;
    }
    if (cw_read < keygroups.size())
      losses.add("keygroup " + std::to_string(cw_read + 1) +
                     ": its \"CW\" record (the names of its sample files) is cut or missing",
                 uint32_t(keygroups.size() - cw_read));
  }
  if (keygroups.empty() && !losses.empty()) {
    result.error = "The program holds no keygroup: " + losses.first_cause() + ".";
    return result;
  }

  // The sample files, each once.
  const bool sts = kind == KIND_STS;
  std::vector<SampleRecord> records;
  for (uint32_t k = 0; k < keygroups.size(); ++k) {
    for (uint32_t z = 0; z < 4; ++z) {
      SampleRecord r;
      if (!sts) {
        const std::string raw(reinterpret_cast<const char*>(keygroups[k].data() + zone_entry(int(z))), 12);
        if (raw == std::string(12, ' ')) continue;
        r.name = r.stored = r.first = trim_blanks(raw) + ".s";
      } else {
        const std::string& path = cw[k].paths[z];
        if (path.empty()) continue;
        const size_t slash = path.rfind('\\');
        r.name = slash == std::string::npos ? path : path.substr(slash + 1);
        const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
        r.stored = path;
        r.first = folder + r.name;
        if (!folder.empty()) r.second = r.name;
      }
      auto same = [&](const SampleRecord& o) { return o.name == r.name && o.first == r.first && o.second == r.second; };
      auto it = std::find_if(records.begin(), records.end(), same);
      if (it == records.end()) it = records.insert(records.end(), r);
      it->zones.emplace_back(k, z);
    }
  }
  if (records.size() >= 0xFFFF) {
    result.error = std::to_string(records.size()) + " sample files: more than a bank can hold (65534).";
    return result;
  }

  const std::string folder = akai::folder_of(in.path);
  std::vector<SAMPLEDATA> samples(records.size() * 2 + 16);
  for (size_t i = 0; i < records.size(); ++i) {
    SampleRecord& r = records[i];
    SAMPLEDATA& s = samples[i];
    const size_t dot = r.name.rfind('.');
    const std::string name = dot == std::string::npos ? r.name : r.name.substr(0, dot);
    set_text(s.name, name);
    set_text(s.output_name, name);
    s.channels = 1;
    s.rate = 44100;
    s.bits = 16;
    s.bytes_per_sample = 2;
    s.encoding = 1;
    s.root_key = 60;
    bool found = false;
    FileLoop stated;
    for (const std::string* c : {&r.first, &r.second}) {
      if (found || c->empty()) continue;
      // Read only, a regular file under the program's folder: a drive, a
      // leading separator or ".." never lead out of it.
      const std::string path = find_file_under(folder, without_drive(to_slashes(*c)), true);
      found = !path.empty() && read_sample_file(path, s, &stated);
    }
    if (!found) in.report.status(sample_file_not_found(r.stored));
    // The file's loop as the file states it, read as every reader reads
    // one: inside the sample's frames and in order, named; one of no length
    // is left out, and the sample plays without a loop.
    if (found) losses.loop_count(name, "smpl", stated.counted);
    if (found && stated.plays) {
      const int64_t width = int64_t(s.bits / 8) * (s.interleaved && s.channels > 1 ? s.channels : 1);
      const ReadLosses::Loop loop = losses.read_loop(name, stated.start, stated.end,
                                                     width > 0 ? s.data_bytes / width : -1, true, stated.last_included);
      s.loop_start = loop.start;
      s.loop_end = loop.end;
      s.loop_mode = loop.loops ? 1 : 0;
    }
    s.sort_key = s.root_key;
    // A stereo file played by neighbouring zones is played once.
    if (s.channels == 2 && s.interleaved) {
      std::vector<std::pair<uint32_t, uint32_t>> kept;
      for (const auto& t : r.zones) {
        const bool right_of_kept = std::any_of(kept.begin(), kept.end(), [&](const auto& e) {
          return e.first == t.first && e.second + 1 == t.second;
        });
        if (!right_of_kept) kept.push_back(t);
      }
      r.zones = std::move(kept);
    }
  }

  // Whether each file loops, as it says: a keygroup that plays its sample
  // "as sample" follows the file, whatever another keygroup playing the same
  // file without its loop makes of the sample.
  std::vector<bool> file_loops(records.size());
  for (size_t i = 0; i < records.size(); ++i) file_loops[i] = samples[i].loop_mode != 0;

  // The zones, in keygroup order, each from the first sample that names it.
  std::map<std::pair<uint32_t, uint32_t>, uint16_t> sample_of;
  for (size_t i = 0; i < records.size(); ++i)
    for (const auto& t : records[i].zones) sample_of.emplace(t, uint16_t(i));
  std::vector<ZONEDATA> zones;
  for (uint32_t k = 0; k < keygroups.size(); ++k) {
    const uint8_t* kg = keygroups[k].data();
    const int low = kg[3] & 0x7F, high = kg[4] & 0x7F;
    // Fine tunes count 256ths of a semitone: signed on the Akai samplers
    // (-50..+50 cents), a share of the semitone above in an STS program.
    auto fraction_cents = [sts](uint8_t b) { return (sts ? b : s8(b)) * 100.0 / 256.0; };
    const double keygroup_cents = fraction_cents(kg[5]);
    const int keygroup_semitones = s8(kg[6]);
    for (uint32_t z = 0; z < 4; ++z) {
      const auto found = sample_of.find({k, z});
      if (found == sample_of.end()) continue;
      const uint16_t si = found->second;
      SAMPLEDATA& sample = samples[si];
      const uint8_t* e = kg + zone_entry(int(z));
      ZONEDATA out;
      out.reset();
      out.sample = si;
      set_gen(out, GEN_SAMPLE_ID, si);
      set_gen(out, GEN_KEY_RANGE, float(low + 256 * high));
      set_gen(out, GEN_VEL_RANGE, float((e[12] & 0x7F) + 256 * (e[13] & 0x7F)));
      out.loop_start = sample.loop_start;
      out.loop_end = sample.loop_end;

      const uint8_t playback = e[19];
      if (playback == 0) {
        set_gen(out, GEN_SAMPLE_MODES, file_loops[si] ? 1.0f : 0.0f);
      } else if (playback == 1 || playback == 2) {
        set_gen(out, GEN_SAMPLE_MODES, 1.0f);
        sample.loop_mode = 1;
      } else if (playback == 3 || playback == 4) {
        out.gens[GEN_SAMPLE_MODES] = 0;
        out.gen_set[GEN_SAMPLE_MODES] = 0;
        sample.loop_mode = 0;
      }

      double cents = sample.fine_tune + keygroup_cents + SF2::round_int(fraction_cents(e[14])) +
                     100.0 * (keygroup_semitones + s8(e[15]));
      int semitones = 0;
      if (cents < -99.99 || cents > 99.99) {
        semitones = SF2::round_int(cents) / 100;
        cents -= 100.0 * semitones;
      }
      if (cents != 0.0) set_gen(out, GEN_FINE_TUNE, float(cents));
      if (semitones != 0) set_gen(out, GEN_COARSE_TUNE, float(semitones));

      if (kg[132 + z] == 1) set_gen(out, GEN_SCALE_TUNING, 0.0f);
      set_gen(out, GEN_ROOT_KEY, sample.root_key);
      if (s8(e[18]) != 0) set_gen(out, GEN_PAN, float(s8(e[18]) * 10));
      if (s8(e[16]) != 0) set_gen(out, GEN_ATTENUATION, float(s8(e[16]) * 0.6 * -25.974026));
      if (block == BLOCK && kg[160] != 255) set_gen(out, GEN_EXCLUSIVE_CLASS, float(kg[160] + 1));

      const uint8_t attack = kg[12], decay = kg[13], sustain = kg[14], release = kg[15];
      const double sustain_db = curve_value(2, sustain);
      if (attack != 0) set_gen(out, GEN_VOL_ENV_ATTACK, float(1200.0 * std::log2(double(curve_value(0, attack)))));
      if (decay != 0) set_gen(out, GEN_VOL_ENV_DECAY, float(1200.0 * std::log2(double(curve_value(1, decay)))));
      set_gen(out, GEN_VOL_ENV_SUSTAIN, sustain == 0 ? 1000.0f : float(-10.0 * sustain_db));
      if (release != 0) set_gen(out, GEN_VOL_ENV_RELEASE, float(1200.0 * std::log2(double(curve_value(3, release)))));

      const int start = kg[140 + 2 * z] + 100 * kg[141 + 2 * z];
      if (start != 0) {
        out.start_override = out.start_override_at_load = std::min(start, 9999);
        out.start_override_set = 1;
      }

      const int cutoff = s8(kg[7]) + s8(e[17]);
      int resonance = resonance_value(kg[149]);
      int filter_type = 0;
      if (sts && cw[k].sts1) {
        filter_type = cw[k].data[32];
        resonance = io::get_u16le(cw[k].data + 36);
      }
      if (cutoff == 99) {
        set_gen(out, GEN_FILTER_CUTOFF, float(1200.0 * std::log2(20000.0) - 3638.0));
      } else if (cutoff < 99 && filter_type != 255) {
        set_gen(out, GEN_FILTER_CUTOFF, float(1200.0 * std::log2(double(curve_value(4, float(cutoff)))) - 3638.0));
        set_gen(out, GEN_FILTER_Q, 10.0f * curve_value(5, float(resonance)));
      }
      zones.push_back(out);
    }
  }
  pair_samples_by_name(samples, uint32_t(records.size()));

  // Everything read: the bank is replaced.
  losses.tell(in.report, in.path, in.options.FLanguage);
  losses.hand_on(result.extras);
  std::string name(reinterpret_cast<const char*>(header + 3), 12);
  akai_to_ascii(reinterpret_cast<uint8_t*>(name.data()), name.size());
  LAYERDATA& layer =
      akai::install_program(in.bank, std::move(samples), uint32_t(records.size()), std::move(zones), name, "Layer 1");
  if (s8(header[21]) != 0) {
    layer.gens[GEN_COARSE_TUNE] = s8(header[21]);
    layer.gen_set[GEN_COARSE_TUNE] = 1;
  }
  if (s8(header[24]) != 0) {
    layer.gens[GEN_PAN] = int16_t(s8(header[24]) * 10);
    layer.gen_set[GEN_PAN] = 1;
  }
  const double level = (header[23] == 0 ? -96.0 : (header[23] - 99) * 0.6) +
                       (header[25] == 0 ? -96.0 : (header[25] - 80) * 0.6);
  if (level != 0.0) {
    layer.gens[GEN_ATTENUATION] = int16_t(SF2::round_int(-level / 0.0385));
    layer.gen_set[GEN_ATTENUATION] = 1;
  }

  result.ok = true;
  result.label = kind == KIND_S3000 ? "Akai S3000 Program" : kind == KIND_S1000 ? "Akai S1000 Program" : "STS Program";
  return result;
}

}  // namespace vrlp::formats::STS
