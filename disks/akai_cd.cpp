#include "disks/akai_cd.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "model/core_service.h"
#include "model/io/endian.h"
#include "model/loops.h"

namespace vrlp::disks {
namespace {

using io::get_u16le;
using io::get_u24le;
using io::get_u32le;

constexpr uint8_t SIGNATURE[8] = {0x05, 0x0D, 0x0A, 0x1A, 0x0F, 0x27, 0x14, 0x34};

int8_t s8(uint8_t b) { return int8_t(b); }

// The 16-bit first block of volume entry e of a partition header.
uint16_t volume_first_block(const uint8_t* header, int e) {
  return get_u16le(header + AKAICD::VOLUME_ENTRY_AT + 16 * e + 14);
}

// Program and sample block sizes by the volume's kind.
uint32_t block_size_of(uint8_t kind) { return (kind & 0x0F) == AKAICD::KIND_S1000 ? 150 : 192; }

// Envelope times in timecents and sustain in tenths of a percent.
int attack_time(int a) {
  if (a == 0) return -12000;
  return int(std::trunc(1200.0 * std::log2(std::exp(a * 0.09) * 1.41 * 0.001)));
}
int decay_time(int d) {
  if (d == 0) return -12000;
  return int(std::trunc(1200.0 * std::log2(std::exp(d * 0.11) * 0.95 * 0.001)));
}
int sustain_value(int s) {
  if (s == 99) return 1000;
  if (s == 0) return 0;
  return s * 6 + 400;
}

// Cents of a program's, keygroup's or velocity zone's semitone and fine
// bytes: the fine byte is signed, -128..127 spanning -50..+50 cents (256ths of
// a semitone), rounded to whole cents.
int tune_cents(uint8_t semitone, uint8_t fine) {
  return s8(semitone) * 100 + int(std::lround(s8(fine) * 100.0 / 256.0));
}

void set_gen(ZONEDATA& z, int g, float v) {
  z.gens[g] = v;
  z.gen_set[g] = 1;
}
void set_gen(LAYERDATA& l, int g, int v) {
  l.gens[g] = int16_t(v);
  l.gen_set[g] = 1;
}

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The decoded 12-character output name of a sample (what zones name).
std::string output_name12(const SAMPLEDATA& s) { return std::string(s.output_name, strnlen(s.output_name, 12)); }

}  // namespace

AKAICD& akai_disc() {
  static AKAICD reader;
  return reader;
}

void AKAICD::reset() { *this = AKAICD{}; }

bool AKAICD::valid_partition_header(const uint8_t* header) {
  return std::memcmp(header + 4, SIGNATURE, sizeof SIGNATURE) == 0 && get_u16le(header) != 0;
}

std::string AKAICD::decode_name(const uint8_t* p) {
  uint8_t name[12];
  std::memcpy(name, p, 12);
  VRLP_CORE::decode_akai_name(name);
  return std::string(reinterpret_cast<const char*>(name), 12);
}

bool AKAICD::valid_file_name(const uint8_t* p) {
  return std::all_of(p, p + 12, [](uint8_t b) { return b <= 47; });
}

uint32_t AKAICD::directory_entries() const {
  if (directory_size < FILE_ENTRY) return 0;
  const uint32_t most = directory_size / FILE_ENTRY;
  uint32_t n = 1;
  while (n < most && std::memcmp(directory.data() + n * FILE_ENTRY + 12, directory.data() + 12, 4) == 0) ++n;
  return n;
}

std::vector<AKAICD::Node> AKAICD::list_akai_partitions(DiscSource& disc, const SETTINGS& options) {
  map_partition = -1;
  partition_count = 0;
  uint64_t position = 0, step = FIRST_STEP;
  const uint64_t capacity = disc.capacity();
  for (int i = 0; i < MAX_PARTITIONS; ++i) {
    if (capacity > 0 && capacity <= position) break;
    const bool read = position <= 0xFFFFFFFFu && disc.read_disc_sectors(uint32_t(position), SECTOR_SIZE) == DISC_OK;
    const uint8_t* h = disc.sector_buffer();
    if (!read || !valid_partition_header(h)) {
      position += step;
      continue;
    }
    // A partition is at least a block: the scan always moves on. One whose
    // header gives fewer blocks than its files use is read as far as it
    // goes; the files past it are named as its volumes are read.
    const uint32_t size = uint32_t(get_u16le(h)) * SECTORS_PER_BLOCK;
    const uint32_t start = uint32_t(position);
    if (i == 0) step = size;
    position += size;
    std::memcpy(headers.data() + size_t(partition_count) * SECTOR_SIZE, h, SECTOR_SIZE);
    bool empty = true;
    for (int e = 0; e < VOLUME_ENTRIES && empty; ++e) {
      const uint8_t* v = h + VOLUME_ENTRY_AT + 16 * e;
      empty = v[12] == 0 && v[13] == 0 && v[14] == 0 && v[15] == 0;
    }
    // An empty partition that is not shown leaves its slot to the next one.
    if (empty && !options.AkaiShowEmptyPart) continue;
    partitions[partition_count] = {start, size};
    ++partition_count;
  }

  std::vector<Node> nodes;
  unknown_format = partition_count == 0;
  if (unknown_format) return nodes;
  char text[96];
  if (options.AkaiAllVolumes) {
    uint64_t total = 0;
    for (int n = 0; n < partition_count; ++n) total += partitions[size_t(n)].sectors;
    std::snprintf(text, sizeof text, "All partitions (%i MB)", int(total / 512));
    nodes.push_back({text, 10});
    return nodes;
  }
  for (int n = 0; n < partition_count; ++n) {
    std::snprintf(text, sizeof text, language == 1 ? "Partycja %c   (%1iMB)" : "Partition %c   (%1iMB)", 'A' + n,
                  int(partitions[size_t(n)].sectors / 512));
    nodes.push_back({text, 10});
  }
  return nodes;
}

std::vector<std::string> AKAICD::list_volumes(int position, const SETTINGS& options) {
  volumes.clear();
  std::vector<std::string> names;
  int first = position, last = position;
  if (options.AkaiAllVolumes) {
    first = 0;
    last = partition_count - 1;
  }
  if (position < 0 || position >= partition_count) return names;
  current_partition = position;
  for (int p = first; p <= last; ++p) {
    const uint8_t* h = header(p);
    for (int e = 0; e < VOLUME_ENTRIES; ++e) {
      const uint8_t* v = h + VOLUME_ENTRY_AT + 16 * e;
      const uint8_t kind = v[12] & 0x0F;
      if (volume_first_block(h, e) == 0 || (kind == 0 && !options.AkaiShowHidden)) continue;
      volumes.push_back({p, e, kind, trimmed(decode_name(v))});
      names.push_back(volumes.back().name);
    }
  }
  return names;
}

uint8_t AKAICD::volume_kind(int32_t v) const {
  return v >= 0 && size_t(v) < volumes.size() ? volumes[size_t(v)].kind : 0;
}

int AKAICD::read_akai_volume_directory(DiscSource& disc) {
  directory_size = 0;
  if (current_volume < 0 || size_t(current_volume) >= volumes.size()) return DISC_ERROR;
  Volume& v = volumes[size_t(current_volume)];
  if (v.partition < 0 || v.partition >= partition_count) return DISC_ERROR;
  current_partition = v.partition;
  volume_start = partitions[size_t(v.partition)].start;
  volume_sectors = partitions[size_t(v.partition)].sectors;
  volume_kind_read = v.kind;
  const uint64_t sector = uint64_t(volume_start) + uint64_t(volume_first_block(header(v.partition), v.entry)) *
                                                            SECTORS_PER_BLOCK;
  int status = DISC_ERROR;
  if (sector > 3 && sector <= 0xFFFFFFFFu) {
    status = disc.read_disc_sectors(uint32_t(sector), DIRECTORY_BYTES);
    if (status == DISC_OK) {
      std::memcpy(directory.data(), disc.sector_buffer(), DIRECTORY_BYTES);
      directory_size = DIRECTORY_BYTES;
      // A volume whose entry gives no kind takes it from its first file.
      if ((v.kind & 0x0F) == 0) {
        const uint8_t type = directory[16] & 0xF0;
        if (type == 0x70) v.kind = KIND_S1000_FOUND;
        else if (type == 0xF0) v.kind = KIND_S3000_FOUND;
        volume_kind_read = v.kind;
      }
    }
  }
  if (status != DISC_OK) return status;
  // A drive's reads past its end fail on their own; an image's end is known.
  disc_sectors = disc.image_mode() ? disc.bytes_present() / SECTOR_SIZE : 0;
  if (current_partition != map_partition) {
    map_partition = current_partition;
    status = disc.read_disc_sectors(volume_start, DIRECTORY_BYTES);
    if (status == DISC_OK) {
      const uint8_t* b = disc.sector_buffer();
      for (uint32_t k = 0; k < BLOCK_MAP_ENTRIES; ++k) {
        const uint32_t at = BLOCK_MAP_AT + 2 * k;
        block_map[k] = at + 2 <= DIRECTORY_BYTES ? get_u16le(b + at) : 0;
      }
    } else {
      std::fill(block_map.begin(), block_map.end(), UNREAD_MAP_ENTRY);
    }
  }
  note_block_owners();
  return status;
}

void AKAICD::note_block_owners() {
  std::fill(block_owner.begin(), block_owner.end(), OWNER_NONE);
  // The directories of the partition's volumes, each as far as a directory
  // is read (its first block and the blocks its chain goes on to).
  const uint8_t* h = header(current_partition);
  for (int e = 0; e < VOLUME_ENTRIES; ++e) {
    uint32_t b = volume_first_block(h, e);
    for (uint32_t k = 0; b != 0 && k < DIRECTORY_BYTES / BLOCK_BYTES && b < BLOCK_MAP_ENTRIES; ++k) {
      block_owner[b] = OWNER_DIRECTORY;
      const uint16_t next = block_map[b];
      b = next < RESERVED_MARK ? next : 0;
    }
  }
  // The first block of every file of the volume.
  const uint32_t entries = directory_entries();
  for (uint32_t k = 0; k < entries; ++k) {
    const uint8_t* e = directory.data() + k * FILE_ENTRY;
    const uint16_t first = get_u16le(e + 20);
    if (valid_file_name(e) && block_owner[first] == OWNER_NONE) block_owner[first] = OWNER_FILE;
  }
}

void AKAICD::read_akai_volume_samples(SF2& bank) {
  bank.sample_count = 0;
  if (directory_size == 0) return;
  const uint32_t entries = directory_entries();
  // A sample whose first block cannot be its own is listed all the same:
  // the programs that play it find it, and its header's read names it.
  auto is_sample = [&](const uint8_t* e) { return valid_file_name(e) && (e[16] & 0x0F) == 3; };
  uint32_t count = 0;
  for (uint32_t k = 0; k < entries; ++k) count += is_sample(directory.data() + k * FILE_ENTRY) ? 1 : 0;
  if (count == 0) return;
  bank.samples.assign(count + 20, SAMPLEDATA{});
  uint32_t n = 0;
  for (uint32_t k = 0; k < entries; ++k) {
    const uint8_t* e = directory.data() + k * FILE_ENTRY;
    if (!is_sample(e)) continue;
    SAMPLEDATA& s = bank.samples[n++];
    s.akai_first_block = get_u16le(e + 20);
    const std::string name = decode_name(e);
    std::memcpy(s.output_name, name.data(), 12);
    std::memcpy(s.output_name + RAW_NAME_AT, e, 12);
    set_text(s.name, trimmed(name));
    // The file's length less its header: 150 bytes on an S1000 volume, 192 on an S3000 one.
    s.akai_file_bytes = get_u24le(e + 17);
    const int32_t bytes = int32_t(s.akai_file_bytes) - int32_t(block_size_of(current_kind()));
    s.data_bytes = bytes < 0 ? 1 : bytes;
    s.channels = 1;
    s.bits = 16;
    s.bytes_per_sample = 2;
    s.data_offset = int32_t(volume_start + uint32_t(s.akai_first_block) * SECTORS_PER_BLOCK);
    s.in_preset = 1;
  }
  bank.sample_count = count;
}

void AKAICD::read_akai_volume_programs(DiscSource& disc, SF2& bank, const SETTINGS& options) {
  bank.preset_count = bank.layer_count = bank.zone_count = 0;
  if (directory_size == 0) return;
  const uint32_t entries = directory_entries();
  // A program whose first block cannot be its own is listed all the same,
  // and named as its keygroups are read.
  auto is_program = [&](const uint8_t* e) { return valid_file_name(e) && (e[16] & 0x7F) == 0x70; };
  uint32_t count = 0;
  for (uint32_t k = 0; k < entries; ++k) count += is_program(directory.data() + k * FILE_ENTRY) ? 1 : 0;
  if (count == 0) return;
  bank.presets.assign(count + 8, PRESETDATA{});
  const uint32_t block = block_size_of(current_kind());
  uint32_t taken = 0;
  for (uint32_t k = 0; k < entries; ++k) {
    const uint8_t* e = directory.data() + k * FILE_ENTRY;
    if (!is_program(e)) continue;
    PRESETDATA p;
    set_text(p.name, trimmed(decode_name(e)));
    p.disc_position = int32_t(volume_start + uint32_t(get_u16le(e + 20)) * SECTORS_PER_BLOCK);
    // A program is empty when no velocity zone of the keygroups it holds
    // names a sample. One whose samples are not on the disc is not empty:
    // it is read, and they are named. One that cannot be read is taken as
    // well.
    bool take = options.AkaiShowEmptyPrograms != 0;
    if (!take) {
      const ProgramFile f = read_program(disc, uint32_t(p.disc_position));
      take = f.status != DISC_OK;
      for (uint32_t g = 0; !take && g < f.keygroups; ++g) {
        const uint32_t off = (g + 1) * block;
        if (off > PROGRAM_BYTES - 1) break;
        for (int z = 0; z < 4 && !take; ++z) take = !trimmed(decode_name(f.bytes.data() + off + 34 + 24 * z)).empty();
      }
    }
    if (take) bank.presets[++taken] = std::move(p);
  }
  bank.preset_count = taken;
}

void AKAICD::read_akai_programs(DiscSource& disc, SF2& bank, const SETTINGS& options) {
  const uint32_t block = block_size_of(current_kind());
  // Each program once; keygroups past 16 KB are never read, and four zones each at most.
  std::vector<ProgramFile> files;
  files.reserve(bank.preset_count);
  uint64_t estimate = 0;
  for (uint32_t i = 1; i <= bank.preset_count; ++i) {
    files.push_back(read_program(disc, uint32_t(bank.presets[i].disc_position)));
    if (files.back().status == DISC_OK) estimate += 4 * std::min<uint32_t>(files.back().keygroups, (PROGRAM_BYTES - 1) / block);
  }
  // A disc that names one large program many times must not make the reader
  // take gigabytes: zones are 16-bit sample users, no volume needs more.
  estimate = std::min<uint64_t>(estimate, 65536);

  const uint32_t layers = bank.preset_count;
  bank.layers.assign(layers + 2, LAYERDATA{});
  bank.zones.assign(size_t(estimate) + 2, ZONEDATA{});
  bank.layer_count = layers;
  for (std::string& t : bank.info_texts) t.clear();

  uint32_t made = 0;
  missing_samples.clear();
  program_losses.clear();
  for (uint32_t i = 1; i <= bank.preset_count; ++i) {
    PRESETDATA& preset = bank.presets[i];
    LAYERDATA& layer = bank.layers[i - 1];
    const ProgramFile& file = files[i - 1];
    // What the disc does not give of a program is named: all of it, or the
    // keygroups past where its chain of blocks stops.
    ProgramLoss loss{get_text(preset.name), file.declared, file.keygroups, file.chain.stop, file.chain.blocks == 0,
                     file.first_block};
    if (file.status != DISC_OK) {
      if (!loss.at_first_block) loss.stop = ChainStop::None;
      loss.keygroups = loss.kept = 0;
      program_losses.push_back(loss);
      continue;
    }
    if (file.keygroups < file.declared) program_losses.push_back(loss);
    const uint8_t* h = file.bytes.data();

    preset.program = h[15];
    std::string name = trimmed(decode_name(h + 3));
    for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
    set_text(layer.name, name);
    const int T = tune_cents(h[66], h[65]);
    set_gen(layer, GEN_INSTRUMENT, int(i - 1));
    set_gen(layer, GEN_KEY_RANGE, 0x7F00);
    set_gen(layer, GEN_VEL_RANGE, 0x7F00);
    set_gen(layer, GEN_PAN, s8(h[24]) * 10);
    if (T != 0) {
      set_gen(layer, GEN_COARSE_TUNE, T / 100);
      set_gen(layer, GEN_FINE_TUNE, T - (T / 100) * 100);
    }
    preset.layer_list.clear();
    reflist::append_layer(preset.layer_list, i - 1);
    if (options.AkaiMulti) set_gen(layer, GEN_KEY_RANGE, (h[19] & 0x7F) + (h[20] & 0x7F) * 256);

    for (uint32_t k = 0; k < file.keygroups; ++k) {
      const uint32_t off = (k + 1) * block;
      if (off > PROGRAM_BYTES - 1) break;
      const uint8_t* kg = h + off;
      if (kg[0] != 2) continue;
      const int env1[4] = {attack_time(kg[12] & 0x7F), decay_time(kg[13] & 0x7F), sustain_value(kg[14] & 0x7F),
                           decay_time(kg[15] & 0x7F)};
      const int env2[4] = {attack_time(kg[20] & 0x7F), decay_time(kg[21] & 0x7F), sustain_value(kg[22] & 0x7F),
                           decay_time(kg[23] & 0x7F)};
      const int keygroup_cents = tune_cents(kg[6], kg[5]);
      bool any = false;
      for (int z = 0; z < 4; ++z) {
        const uint8_t* vz = kg + 34 + 24 * z;
        const std::string wanted = decode_name(vz);
        uint16_t sample = 0xFFFF;
        for (uint32_t s = 0; s < bank.sample_count; ++s)
          if (output_name12(bank.samples[s]) == wanted) {
            sample = uint16_t(s);
            break;
          }
        int low = vz[12] & 0x7F;
        const int high = vz[13] & 0x7F;
        if (low == 0 && high == 0) continue;
        if (low == 1) low = 0;
        if (low > high) continue;
        if (sample == 0xFFFF) {
          // A zone that would play a sample the volume does not hold.
          const std::string name = trimmed(wanted);
          const std::string program = get_text(preset.name);
          const bool noted = std::any_of(missing_samples.begin(), missing_samples.end(), [&](const MissingSample& m) {
            return m.program == program && m.sample == name;
          });
          if (!name.empty() && !noted) missing_samples.push_back({program, name});
          continue;
        }
        // The zone table holds what the programs' first sectors promised.
        if (made >= bank.zones.size()) continue;

        ZONEDATA& zone = bank.zones[made];
        zone = ZONEDATA{};
        const int to_filter = s8(kg[11]) * 240, to_pitch = s8(kg[29]) * 240;
        if (to_filter != 0) set_gen(zone, GEN_MOD_ENV_TO_FILTER, float(to_filter));
        if (to_pitch != 0) set_gen(zone, GEN_MOD_ENV_TO_PITCH, float(to_pitch));
        const int f = (vz[17] & 0x7F) + (kg[7] & 0x7F);
        const double cutoff = f > 98 ? 1200.0 * std::log2(20000.0) - 3638.0
                                     : std::log(std::exp(f * 0.071) * 20.0) * 1731.13 - 3636.81;
        set_gen(zone, GEN_FILTER_CUTOFF, float(cutoff));
        if (env1[0] > -12000) set_gen(zone, GEN_VOL_ENV_ATTACK, float(env1[0]));
        if (env1[1] > -12000) set_gen(zone, GEN_VOL_ENV_DECAY, float(env1[1]));
        if (env1[3] > -12000) set_gen(zone, GEN_VOL_ENV_RELEASE, float(env1[3]));
        set_gen(zone, GEN_VOL_ENV_SUSTAIN, float(1000 - env1[2]));
        if (env2[0] > -12000) set_gen(zone, GEN_MOD_ENV_ATTACK, float(env2[0]));
        if (env2[1] > -12000) set_gen(zone, GEN_MOD_ENV_DECAY, float(env2[1]));
        if (env2[3] > -12000) set_gen(zone, GEN_MOD_ENV_RELEASE, float(env2[3]));
        set_gen(zone, GEN_MOD_ENV_SUSTAIN, float(1000 - env2[2]));
        set_gen(zone, GEN_KEY_RANGE, float((kg[3] & 0x7F) + (kg[4] & 0x7F) * 256));
        set_gen(zone, GEN_VEL_RANGE, float(low + high * 256));
        set_gen(zone, GEN_ROOT_KEY, 60.0f);
        set_gen(zone, GEN_PAN, float(s8(vz[18]) * 10));
        set_gen(zone, GEN_SAMPLE_ID, float(sample));
        const int Z = tune_cents(vz[15], vz[14]) + keygroup_cents;
        if (Z != 0) {
          set_gen(zone, GEN_COARSE_TUNE, float(Z / 100));
          set_gen(zone, GEN_FINE_TUNE, float(Z - (Z / 100) * 100));
        }
        if (kg[132 + z] & 1) set_gen(zone, GEN_SCALE_TUNING, 0.0f);
        zone.sample = sample;
        zone.global = 0;
        reflist::append_zone(layer.zone_list, made);
        ++made;
        any = true;
      }
      if (any) ++preset.keygroup_count;
    }

    // One velocity range shared by all the layer's zones belongs to the layer.
    const std::vector<int> zones = reflist::zones(layer.zone_list);
    if (zones.size() > 1) {
      const float v = bank.zones[size_t(zones[0])].gens[GEN_VEL_RANGE];
      const bool same = std::all_of(zones.begin(), zones.end(),
                                    [&](int z) { return bank.zones[size_t(z)].gens[GEN_VEL_RANGE] == v; });
      if (same) {
        set_gen(layer, GEN_VEL_RANGE, SF2::round_int(v));
        for (int z : zones) bank.zones[size_t(z)].gens[GEN_VEL_RANGE] = 32512.0f;
      }
    }
  }
  bank.zone_count = made;
}

void AKAICD::merge_akai_multi_programs(SF2& bank, const SETTINGS& options) {
  if (!options.AkaiMulti || bank.preset_count < 2 || bank.layer_count < 2 || bank.zone_count < 2 ||
      bank.sample_count < 1)
    return;
  const uint32_t n = bank.preset_count;
  for (uint32_t i = 1; i <= n; ++i) bank.presets[i].export_mark = 1;
  auto first_layer_ok = [&](const PRESETDATA& p) {
    const int l = reflist::layer_at(p.layer_list, 0);
    return l >= 0 && uint32_t(l) < bank.layer_count;
  };
  bool merged = false;
  for (uint32_t i = 1; i <= n; ++i) {
    PRESETDATA& a = bank.presets[i];
    if (!a.export_mark) continue;
    for (uint32_t j = i + 1; j <= n; ++j) {
      PRESETDATA& b = bank.presets[j];
      if (!b.export_mark || a.program != b.program || !first_layer_ok(a) || !first_layer_ok(b)) continue;
      b.export_mark = 0;
      a.layer_list += b.layer_list;
      if (!std::strstr(a.name, " MULTI")) set_text(a.name, get_text(a.name) + " MULTI");
      merged = true;
    }
  }
  if (!merged) return;
  std::vector<PRESETDATA> kept(size_t(n) + 8);
  uint32_t count = 0;
  for (uint32_t i = 1; i <= n; ++i)
    if (bank.presets[i].export_mark) kept[++count] = std::move(bank.presets[i]);
  bank.presets = std::move(kept);
  bank.preset_count = count;
}

bool AKAICD::complete_samples(SF2& bank, const std::function<void(uint16_t)>& read_header) {
  const uint32_t samples = std::min<uint32_t>(bank.sample_count, uint32_t(bank.samples.size()));
  // A sample edited in the external editor keeps what its file gave it.
  if (read_header)
    for (uint32_t i = 0; i < samples; ++i)
      if (!bank.samples[i].editor_file && !bank.samples[i].disc_header_read) read_header(uint16_t(i));
  bool changed = false;
  const uint32_t zones = std::min<uint32_t>(bank.zone_count, uint32_t(bank.zones.size()));
  for (uint32_t z = 0; z < zones; ++z) {
    ZONEDATA& zone = bank.zones[z];
    if (zone.sample >= samples || !bank.samples[zone.sample].disc_header_read) continue;
    const SAMPLEDATA& s = bank.samples[zone.sample];
    changed = true;
    zone.loop_start = s.loop_start;
    zone.loop_end = s.loop_end;
    zone.gens[GEN_SAMPLE_MODES] = s.loop_mode == 0 ? 0.0f : 1.0f;
    zone.gen_set[GEN_SAMPLE_MODES] = s.loop_mode == 0 ? 0 : 1;
    zone.gens[GEN_ROOT_KEY] = float(s.root_key);
    zone.gen_set[GEN_ROOT_KEY] = 1;
  }
  return changed;
}

int AKAICD::read_block(DiscSource& disc, uint32_t block, uint8_t* out) const {
  const uint64_t sector = uint64_t(volume_start) + uint64_t(block) * SECTORS_PER_BLOCK;
  const int status = sector <= 0xFFFFFFFFu ? disc.read_disc_sectors(uint32_t(sector), BLOCK_BYTES) : DISC_ERROR;
  if (status == DISC_OK) std::memcpy(out, disc.sector_buffer(), BLOCK_BYTES);
  else std::memset(out, 0, BLOCK_BYTES);
  return status;
}

BlockWalk::BlockWalk(const AKAICD& reader, uint32_t first)
    : reader_(reader), block_(first), passed_(size_t(AKAICD::BLOCK_MAP_ENTRIES) + 1, false) {}

ChainStop BlockWalk::refuse(uint32_t block) const {
  const uint32_t blocks = std::min<uint32_t>(reader_.volume_sectors / AKAICD::SECTORS_PER_BLOCK, AKAICD::BLOCK_MAP_ENTRIES);
  if (block >= blocks) return ChainStop::LeavesPartition;
  const uint64_t sector = uint64_t(reader_.volume_start) + uint64_t(block) * AKAICD::SECTORS_PER_BLOCK;
  if (reader_.disc_sectors > 0 && sector + AKAICD::SECTORS_PER_BLOCK > reader_.disc_sectors) return ChainStop::PastImage;
  if (passed_[block]) return ChainStop::ComesBack;
  // Block 0 holds the partition's header and map whatever the map says of it.
  const uint16_t own = reader_.block_map[block];
  if (block == 0 || (own >= AKAICD::RESERVED_MARK && own < AKAICD::END_MARK)) return ChainStop::Reserved;
  if (reader_.block_owner[block] == AKAICD::OWNER_DIRECTORY) return ChainStop::Directory;
  // The file's own first block is the first file's block it meets; a block
  // the map calls free is not its next, though a first one so marked is
  // read (the directory says it is the file's).
  if (blocks_ > 0) {
    if (reader_.block_owner[block] == AKAICD::OWNER_FILE) return ChainStop::OtherFile;
    if (own == 0) return ChainStop::FreeBlock;
  }
  return ChainStop::None;
}

bool BlockWalk::next(uint16_t& block) {
  if (stop_ != ChainStop::None) return false;
  uint32_t b = block_;
  if (blocks_ > 0) {
    const uint16_t following = reader_.block_map[block_];
    if (following == 0) stop_ = ChainStop::FreeBlock;
    else if (following >= AKAICD::END_MARK) stop_ = ChainStop::EndMark;
    else if (following >= AKAICD::RESERVED_MARK) stop_ = ChainStop::Reserved;
    if (stop_ != ChainStop::None) return false;
    b = following;
  }
  stop_ = refuse(b);
  if (stop_ != ChainStop::None) return false;
  passed_[b] = true;
  block_ = b;
  ++blocks_;
  block = uint16_t(b);
  return true;
}

AKAICD::Held AKAICD::held(uint32_t first, uint64_t bytes) const {
  Held h;
  BlockWalk walk(*this, first);
  uint16_t block = 0;
  while (h.bytes < bytes) {
    if (!walk.next(block)) {
      h.stop = walk.stop();
      break;
    }
    h.bytes += BLOCK_BYTES;
    ++h.blocks;
  }
  return h;
}

uint32_t AKAICD::keygroups_in(uint32_t keygroups, uint64_t bytes, uint8_t kind) {
  const uint64_t whole = bytes / block_size_of(kind);
  return whole < 1 ? 0 : uint32_t(std::min<uint64_t>(keygroups, whole - 1));
}

AKAICD::ProgramFile AKAICD::read_program(DiscSource& disc, uint32_t first_sector) {
  static_assert(PROGRAM_BYTES <= 2 * BLOCK_BYTES, "a program is read from two blocks at most");
  ProgramFile f;
  f.bytes.assign(PROGRAM_BYTES + 256, 0);
  const uint32_t block_size = block_size_of(current_kind());
  f.first_block = first_sector >= volume_start ? (first_sector - volume_start) / SECTORS_PER_BLOCK : BLOCK_MAP_ENTRIES;
  // Its first block, and the one its chain goes on to when its keygroups
  // go on past the first.
  BlockWalk walk(*this, f.first_block);
  uint16_t block = 0;
  uint32_t wanted = BLOCK_BYTES;
  for (uint32_t done = 0; done < wanted && walk.next(block); done += BLOCK_BYTES) {
    const int read = read_block(disc, block, f.bytes.data() + done);
    if (done > 0) continue;
    f.status = read;
    if (read != DISC_OK) break;
    wanted = std::max(wanted, std::min<uint32_t>(PROGRAM_BYTES, (uint32_t(f.bytes[42]) + 1) * block_size));
  }
  if (f.status != DISC_OK) {
    f.chain = held(f.first_block, 1);
    return f;
  }
  f.declared = f.bytes[42];
  f.chain = held(f.first_block, uint64_t(f.declared + 1) * block_size);
  f.keygroups = f.chain.stop == ChainStop::None ? f.declared : keygroups_in(f.declared, f.chain.bytes, current_kind());
  return f;
}

void AKAICD::read_akai_cd_sample(DiscSource& disc, SF2& bank, uint16_t i, int mode, SAMPLEBUFFERS* buffers,
                                 const std::string& loop_edits) {
  if (i >= bank.sample_count || i >= bank.samples.size()) return;
  SAMPLEDATA& s = bank.samples[i];
  s.rate = 44100.0f;
  s.loop_mode = 0;
  s.loop_start = s.loop_end = 0;
  s.root_key = 60;
  s.fine_tune = 0;
  s.in_preset = 1;
  s.bits = 16;
  s.bytes_per_sample = 2;

  // The file's blocks along its chain, up to the length its directory
  // entry gives: a first block that cannot be the file's leaves nothing of it.
  const bool note = mode == 5 && !buffers;
  const Held chain = held(s.akai_first_block, std::max<uint64_t>(s.akai_file_bytes, 1));
  if (chain.blocks == 0) {
    if (note) {
      sample_losses.push_back({get_text(s.name), true, 0, 0, 0, 0, chain.stop, true, s.akai_first_block});
      s.data_bytes = 0;
    } else {
      ++read_errors;  // a fetch: nothing of it could be read
    }
    return;
  }
  if (disc.read_disc_sectors(uint32_t(s.data_offset), SECTOR_SIZE) != DISC_OK) {
    ++read_errors;
    return;
  }
  uint8_t h[SECTOR_SIZE];
  std::memcpy(h, disc.sector_buffer(), SECTOR_SIZE);
  const uint8_t kind = current_kind() & 0x0F;

  if (h[16] > 0) s.loop_mode = int16_t(h[16] & 0x0F);
  if (h[19] == 2 || h[19] == 3) s.loop_mode = 0;
  const int64_t header_bytes = kind == KIND_S1000 ? 150 : 192;
  // The play start and end (the last word played), in words from the file's
  // first word. Neither can lie past what the file holds: the length its
  // directory entry gives, and never more than its blocks along the map up
  // to where the chain stops (BlockWalk). The rest of its last block is
  // slack, what an earlier file left there. Where the chain stopped is
  // named only when that cut the file.
  const int64_t start = get_u32le(h + 30), declared_end = get_u32le(h + 34);
  const int64_t file_bytes = std::min<int64_t>(int64_t(s.akai_file_bytes), int64_t(chain.bytes));
  const ChainStop stop = declared_end < start ? ChainStop::None : chain.stop;
  const int64_t file_words = std::max<int64_t>(0, (file_bytes - header_bytes) / 2);
  const int64_t most_words = std::min<int64_t>(file_words, MAX_SAMPLE_BYTES / 2);
  if (start >= most_words || declared_end < start) {
    // Nothing of it to play: its start lies past its file, or its end before its start.
    if (note) sample_losses.push_back({get_text(s.name), true, start, declared_end, file_words, 0, stop});
    s.data_bytes = 0;
    return;
  }
  const int64_t end = std::min<int64_t>(declared_end, most_words - 1);
  if (note && end < declared_end)
    sample_losses.push_back({get_text(s.name), false, start, declared_end, file_words, end - start + 1, stop});
  // The loop marker is where the loop ends (in words from the file's first
  // word); the loop begins its length before it. A length past 2^31 wraps:
  // the loop begins after its marker, and runs backwards; 0xFFFFFFFF is no
  // loop, read as one of no length. The loop is read as every reader reads
  // one (read_loop_points): inside the sample and in order, and the sample
  // named for what was changed.
  const uint32_t loop_length = get_u32le(h + 44);
  const int64_t loop_end = int64_t(get_u32le(h + 38)) - start;
  const int64_t loop_start = loop_length == 0xFFFFFFFFu ? loop_end : loop_end - int64_t(int32_t(loop_length));
  const int64_t bytes = (end - start) * 2 + 2;
  const int64_t frames = bytes / 2;
  const ReadLoop loop = read_loop_points(loop_start, loop_end, frames);
  if (note && s.loop_mode != 0 && (loop.empty() || loop.moved || loop.reversed))
    loop_notes.push_back({get_text(s.name), loop.moved, loop.reversed, loop.empty()});
  if (loop.empty()) s.loop_mode = 0;
  s.loop_start = loop.start;
  s.loop_end = loop.end;
  s.data_bytes = int32_t(bytes);
  s.root_key = int16_t(h[2] & 0x7F);
  s.rate = float(get_u16le(h + 138));
  if (SF2::round_int(s.rate) == 0) s.rate = 44100.0f;

  // The user's loop edits win over the disc's loop.
  int32_t edit_start = 0, edit_end = 0, edit_mode = 0;
  if (!loop_edits.empty() && looprec::lookup(loop_edits, i, edit_start, edit_end, edit_mode)) {
    s.loop_start = edit_start;
    s.loop_end = edit_end;
    s.loop_mode = int16_t(edit_mode);
  }

  // The sample's own tune: semitones, and a fine tune in signed cents. The
  // bandwidth byte (byte 1) leaves the pitch alone: the header's rate is the
  // sample's rate.
  s.fine_tune = float(s8(h[21]) * 100 + s8(h[20]));

  if (mode == 5 && !buffers) {
    s.disc_header_read = 1;
    return;
  }
  if (!buffers || (mode != 0 && mode != 1)) return;

  // The room the audio takes (with the block read beyond it), never more
  // than the sample's length calls for whatever its play end says.
  int64_t size = (end * 2 + header_bytes + 2) / SECTOR_SIZE * SECTOR_SIZE + BLOCK_BYTES;
  size = std::min<int64_t>(size, (bytes + SECTOR_SIZE - 1) / SECTOR_SIZE * SECTOR_SIZE + 2 * BLOCK_BYTES);
  std::vector<uint8_t>& out = mode == 0 ? buffers->left : buffers->right;
  out.assign(size_t(size) + 256, 0);
  (mode == 0 ? buffers->left_bytes : buffers->right_bytes) = uint32_t(s.data_bytes);
  buffers->bits = 16;

  // The play start lies so many blocks into the file: they are stepped over
  // along its chain, as the file's data continues along it.
  int64_t skip = start * 2 + header_bytes;
  BlockWalk walk(*this, s.akai_first_block);
  uint16_t block = 0;
  bool there = walk.next(block);
  for (; there && skip >= int64_t(BLOCK_BYTES); skip -= BLOCK_BYTES) there = walk.next(block);
  if (!there) return;  // the file ends before its play start: silence
  uint8_t data[BLOCK_BYTES];
  if (read_block(disc, block, data) != DISC_OK) ++read_errors;
  size_t pos = BLOCK_BYTES - size_t(skip);
  std::memcpy(out.data(), data + skip, std::min<size_t>(pos, size_t(size)));
  pos = std::min<size_t>(pos, size_t(size));
  // The blocks that follow along the map, until the sample's bytes are all
  // there: the first block gave only what lies past the header.
  int64_t counted = BLOCK_BYTES;
  while (int64_t(pos) < s.data_bytes && pos < size_t(size) && counted < MAX_SAMPLE_BYTES && walk.next(block)) {
    if (read_block(disc, block, data) != DISC_OK) ++read_errors;
    const size_t n = std::min<size_t>(BLOCK_BYTES, size_t(size) - pos);
    std::memcpy(out.data() + pos, data, n);
    pos += n;
    counted += BLOCK_BYTES;
  }

  // The end: a one-shot sample ends in silence; a loop that ends just short
  // of the data end closes on its first word.
  const int64_t b = s.data_bytes;
  uint8_t* w = out.data();
  if (s.loop_mode == 0) {
    if (b > 3) w[(b / 2 - 1) * 2] = w[(b / 2 - 1) * 2 + 1] = 0;
  } else if (int64_t(s.loop_start) * 2 < b && int64_t(s.loop_end) * 2 <= b && s.loop_start >= 0 &&
             b - int64_t(s.loop_end) * 2 < 10) {
    std::memcpy(w + size_t(s.loop_end) * 2, w + size_t(s.loop_start) * 2, 2);
  }
}

}  // namespace vrlp::disks
