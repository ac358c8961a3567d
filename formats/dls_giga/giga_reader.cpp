// Reading GigaStudio files: the chunk image without the audio, the wave pool
// (with the waves of continuation files), the instruments with their regions
// and dimension regions, and the loop fix. Everything is built aside and
// handed to the bank only when the whole file has been read.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>

#include "formats/dls_giga/dls.h"
#include "formats/dls_giga/dls_chunks.h"
#include "formats/dls_giga/giga.h"
#include "formats/dls_giga/giga_layout.h"
#include "formats/dls_giga/wsmp.h"
#include "formats/labels.h"
#include "formats/program_samples/paths.h"
#include "formats/read_losses.h"
#include "model/bank_model.h"
#include "model/effective.h"
#include "model/io/endian.h"
#include "model/io/fields.h"
#include "model/io/wave_chunks.h"
#include "model/text_printf.h"

using vrlp::text_printf;
using vrlp::io::get_i16le;
using vrlp::io::get_u16le;
using vrlp::io::get_u32le;
using namespace dls_chunks;
using namespace giga_layout;

namespace {

constexpr uint32_t k3gri = fourcc("3gri"), kXfil = fourcc("xfil"), kPtbl = fourcc("ptbl");
constexpr uint32_t k3gnm = fourcc("3gnm"), k3gix = fourcc("3gix"), kEwav = fourcc("ewav"), kVers = fourcc("vers");
constexpr uint32_t k3ewa = fourcc("3ewa"), k3lnk = fourcc("3lnk"), k3ewg = fourcc("3ewg"), k3ewl = fourcc("3ewl");

// Sample records keep 32-bit signed positions.
constexpr uint64_t kMaxFileSize = 0x7FFFFFFF;
constexpr uint64_t kMaxWaves = 65535;  // a zone names its sample in 16 bits, 0xFFFF none
constexpr uint64_t kMaxInstruments = 65535;
constexpr uint64_t kMaxZones = 4u << 20;
// Bodies of a continuation file's small chunks are read up to this size.
constexpr uint64_t kMaxSmallChunk = 1 << 20;

std::string lang(const FormOptions& o, const char* en, const char* pl) { return o.FLanguage == 1 ? pl : en; }

std::string chunk_name(uint32_t id) {
  const char s[5] = {char(id), char(id >> 8), char(id >> 16), char(id >> 24), 0};
  return s;
}

// The text of a chunk body up to its first zero byte, at most max bytes.
std::string body_text(const uint8_t* body, uint64_t avail, size_t max) {
  const size_t n = size_t(std::min<uint64_t>(avail, max));
  // An empty body may come without any bytes to point at.
  if (n == 0 || !body) return std::string();
  return std::string(reinterpret_cast<const char*>(body), strnlen(reinterpret_cast<const char*>(body), n));
}

// A little-endian field of a chunk body; bytes past the body read as zero.
uint32_t field(const uint8_t* body, uint64_t avail, uint64_t at, int width) {
  return vrlp::io::le_bytes(vrlp::io::ByteSpan(body, size_t(avail)), at, width);
}

int32_t clamp_i32(uint64_t v) { return int32_t(std::min<uint64_t>(v, 0x7FFFFFFF)); }

// Frames of a sample's stored data, or -1 when its size says nothing of
// them (compressed data).
int64_t stored_frames(const SAMPLEDATA& s) {
  if (s.giga_compressed & 1) return -1;
  const int64_t frame = int64_t(std::max<int16_t>(s.channels, 1)) * std::max(1, (s.bits + 7) / 8);
  return int64_t(std::max(s.data_bytes, 0)) / frame;
}

void default_sample(SAMPLEDATA& s, const std::string& name) {
  s.reset();
  set_text(s.name, name);
  set_text(s.output_name, name);
  s.bits = 16;
  s.bytes_per_sample = 2;
  s.channels = 1;
  s.rate = 44100;
}

// A chunk id is four characters from blank to tilde.
bool readable_id(uint32_t id) {
  for (int i = 0; i < 4; ++i, id >>= 8)
    if ((id & 0xFF) < 0x20 || (id & 0xFF) > 0x7E) return false;
  return true;
}

// A flat walk that knows the lists it is in. A chunk that runs past the
// list holding it, or whose id is no four characters (the walk went astray
// after a size that was wrong), is damage: the walk goes on behind that list,
// or ends when the chunk lies at the walk's own level, and the damage is
// kept for the caller to tell.
class ListWalk {
 public:
  struct Damage {
    uint64_t file = 0;    // the damaged chunk's position
    uint32_t id = 0;      // its id, 0 when unreadable
    uint32_t list = 0;    // the type of the list it cost the rest of (0: the walk's own level)
  };
  ListWalk(FlatWalker w, uint64_t end) : w_(std::move(w)), end_(end) {}
  bool next(Chunk& c) {
    while (w_.next(c)) {
      while (!open_.empty() && c.file >= open_.back().after) open_.pop_back();
      // A list's size may leave out the pad byte of its last chunk.
      const uint64_t room = open_.empty() ? end_ : open_.back().after;
      const bool readable = readable_id(c.id);
      if (readable && c.body_pos + c.declared <= room) {
        if (c.id == kList) open_.push_back(c);
        return true;
      }
      damage_.push_back({c.file, readable ? c.id : 0, open_.empty() ? 0 : open_.back().type});
      if (open_.empty()) return false;
      w_.skip(open_.back());
      open_.pop_back();
    }
    return false;
  }
  const std::vector<Damage>& damage() const { return damage_; }

 private:
  FlatWalker w_;
  uint64_t end_;
  std::vector<Chunk> open_;
  std::vector<Damage> damage_;
};

}  // namespace

struct GIGA::Parse {
  const vrlp::formats::ReadInputs& in;
  const vrlp::io::ByteSource& src;
  uint64_t size = 0;

  // The chunk image: the file up to the wave pool, from there on list
  // headers and chunks without the wave data.
  vrlp::io::ChunkImage image;
  bool has_pool = false, has_groups = false, has_lins = false, has_xfil = false;
  // The main lists: each header's file position, where its sub-chunks start
  // and where it ends as declared.
  uint64_t pool_file = 0, pool_after = 0, groups_file = 0, groups_after = 0;
  uint64_t lins_file = 0, lins_inside = 0, lins_after = 0;
  vrlp::io::Chunk xfil;
  std::vector<POOL_ENTRY> pool_table;

  std::vector<SAMPLEDATA> samples;
  uint32_t sample_count = 0;
  std::vector<uint8_t> loop_from_smpl;  // per sample: the loop came from "smpl" and names its last frame
  // Per sample: the chunk its loop comes from, and the loops that chunk
  // counts against the records it holds.
  std::vector<const char*> loop_chunk;
  std::vector<vrlp::io::ChunkLoops> loops_counted;
  SAMPLE_GROUP groups[GROUP_SLOTS] = {};
  int32_t group_count = 0;

  std::vector<PRESETDATA> presets;
  std::vector<LAYERDATA> layers;
  std::vector<ZONEDATA> zones;
  std::vector<uint32_t> zone_layer;  // the layer whose list names each zone
  uint32_t preset_count = 0, layer_count = 0, zone_count = 0;
  std::string texts[SF2::INFO_COUNT];
  int16_t version_major = 0, version_minor = 0;
  bool plain_dls = false;
  std::string error;
  // What the file announces or holds and the bank lacks: the instruments its
  // "colh" chunk counts (-1 none), the audio bytes each wave's "data" chunk
  // declares.
  vrlp::formats::ReadLosses losses;
  // The outermost list (or chunk) that runs past the end of the file: the
  // file was cut there. Empty when it is whole.
  std::string cut_at;
  int64_t announced_instruments = -1;
  std::vector<uint32_t> data_declared;

  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  int last_pm = -1;
  bool progress_shown = false;

  Parse(const vrlp::formats::ReadInputs& i) : in(i), src(*i.file), size(i.file->size()) {}
  // A walk of the image from the header at file up to end.
  FlatWalker walk(uint64_t file, uint64_t end) const { return FlatWalker(image, file, std::min(end, size)); }
};

void GIGA::progress(Parse& p, uint64_t position, uint64_t total) {
  if (p.size <= 100000 || total == 0) return;
  const int pm = int(double(position) * 1000.0 / double(total));
  if (pm == p.last_pm) return;
  p.last_pm = pm;
  if (std::chrono::steady_clock::now() - p.started <= std::chrono::milliseconds(2000)) return;
  p.progress_shown = true;
  p.in.report.status_bar(3, text_printf("Loading %i.%i%%...", pm / 10, pm % 10));
}

// ---- The index pass

bool GIGA::read_index(Parse& p) {
  const vrlp::io::ByteSource& src = p.src;
  p.image.reset(p.size);
  p.image.keep(src, 0, 12);
  vrlp::io::ChunkWalker walk(src, 12, p.size);
  vrlp::io::Chunk c;
  while (walk.next(c)) {
    uint32_t type = 0;
    const bool list = c.id == kList && src.u32le(c.body, type);
    if (list && type == kWvpl && !p.has_pool) {
      p.has_pool = true;
      p.pool_file = c.header;
      p.pool_after = c.after;
    } else if (list && type == kLins && !p.has_lins) {
      p.has_lins = true;
      p.lins_file = c.header;
      p.lins_inside = c.sub_chunks();
      p.lins_after = c.after;
    } else if (list && type == k3gri && !p.has_groups) {
      p.has_groups = true;
      p.groups_file = c.header;
      p.groups_after = c.after;
    } else if (c.id == fourcc("colh") && c.declared >= 4 && src.u32le(c.body, type) && p.announced_instruments < 0) {
      p.announced_instruments = type;
    } else if (c.id == kXfil && !p.has_xfil) {
      p.has_xfil = true;
      p.xfil = c;
    } else if (c.id == kPtbl) {
      // The entry count follows from the chunk's size and is held to the bytes present.
      const uint64_t entries = c.size >= 8 ? (c.size - 8) / 8 : 0;
      std::vector<uint8_t> body;
      src.read_clamped(c.body + 8, entries * 8, body);
      p.pool_table.assign(size_t(body.size() / 8), POOL_ENTRY{});
      for (size_t i = 0; i < p.pool_table.size(); ++i) {
        p.pool_table[i].file_number = int32_t(get_u32le(&body[8 * i]));
        p.pool_table[i].offset = get_u32le(&body[8 * i + 4]);
      }
    }
    if (c.truncated && c.after > p.size && p.cut_at.empty()) {
      uint32_t type = 0;
      p.cut_at = c.id == kList && src.u32le(c.body, type) ? "\"" + chunk_name(type) + "\" list"
                                                          : "\"" + chunk_name(c.id) + "\" chunk";
    }
    // From the wave pool on, lists are entered and "data" chunks keep only their header.
    if (p.has_pool && c.id == kList) walk.enter(c);
    p.image.keep(src, c.header, p.has_pool && c.id == kData ? c.body : walk.position());
    progress(p, walk.position(), p.size);
  }
  if (p.progress_shown) p.in.report.status_bar(3, "Loading 100.0%...");
  p.in.report.status_bar(3, "");
  return true;
}

// ---- The wave pool

// One chunk of a wave list: its id, its body (avail bytes of it present),
// its declared size and the file position of its body.
struct GIGA::WaveChunk {
  uint32_t id = 0;
  const uint8_t* body = nullptr;
  uint64_t avail = 0;
  uint32_t declared = 0;
  uint64_t data_pos = 0;
  uint64_t file_size = 0;
};

bool GIGA::read_wave_chunk(Parse& p, uint32_t index, const WaveChunk& c) {
  SAMPLEDATA& s = p.samples[index];
  auto broken = [&](const char* what, uint64_t need) {
    p.error = text_printf("wave %u ('%s'): its \"%s\" chunk holds %llu bytes, fewer than %llu", index + 1, s.name,
                          what, (unsigned long long)c.avail, (unsigned long long)need);
    return false;
  };
  auto f = [&](uint64_t at, int width) { return field(c.body, c.avail, at, width); };
  switch (c.id) {
    case kFmt: {
      if (c.avail < 16) return broken("fmt ", 16);
      s.encoding = int16_t(f(0, 2));
      s.channels = int16_t(f(2, 2));
      s.interleaved = s.channels == 2;
      s.rate = float(f(4, 4));
      s.bits = int16_t((f(14, 2) + 7) & 0xF8);
      s.bytes_per_sample = int16_t(std::max<int>(s.channels, 1) * (s.bits / 8));
      break;
    }
    case kInam: {
      const std::string name = body_text(c.body, c.avail, 256);
      set_text(s.name, name);
      set_text(s.output_name, name);
      break;
    }
    case kData:
      s.data_offset = clamp_i32(c.data_pos);
      // The pad byte of an odd size is no audio (compressed data has odd sizes).
      s.data_bytes = clamp_i32(std::min<uint64_t>(c.declared, c.file_size - std::min(c.file_size, c.data_pos)));
      if (index < p.data_declared.size()) p.data_declared[index] = c.declared;
      break;
    case kSmpl: {
      vrlp::io::SamplerChunk smpl;
      vrlp::io::read_sampler_bytes(c.body, c.avail, smpl);
      if (!smpl.has_head()) return broken("smpl", 36);
      // The recording lies the pitch fraction above the unity note (0x80000000
      // stands for none); the sample's own correction brings it to its root key.
      const uint32_t fraction = smpl.pitch_fraction();
      const vrlp::io::SmplTuning t =
          vrlp::io::smpl_tuning(int(smpl.unity_note() & 0x7F), fraction == 0x80000000u ? 0 : fraction);
      s.root_key = int16_t(t.root_key);
      s.fine_tune = float(t.fine_tune);
      // The first loop plays when the chunk holds its record; a count the
      // records do not hold is named with the loop (fix_loaded_loops).
      const vrlp::io::ChunkLoops loops = smpl.loops();
      s.loop_mode = loops.loops() ? 1 : 0;
      p.loop_chunk[index] = "smpl";
      p.loops_counted[index] = loops;
      const uint32_t first = smpl.loop_start(), end = smpl.loop_end();
      const LoopFields f = loop_fields(first, uint64_t(end) + 1);
      s.loop_start = f.start;
      s.loop_end = end == 0 ? 0 : f.end;
      p.loop_from_smpl[index] = 1;
      break;
    }
    case kWsmp: {
      dls_wsmp::Head ws;
      if (!dls_wsmp::read_head(c.body, c.avail, ws)) return broken("wsmp", 20);
      s.root_key = int16_t(ws.unity & 0x7F);
      s.fine_tune = float(ws.fine);
      s.loop_mode = ws.loops.loops() ? 1 : 0;
      p.loop_chunk[index] = "wsmp";
      p.loops_counted[index] = ws.loops;
      const dls_wsmp::RecordLoop loop = dls_wsmp::record_loop(ws.loop_start, ws.loop_length);
      s.loop_start = loop.start;
      s.loop_end = loop.end;
      p.loop_from_smpl[index] = 0;
      break;
    }
    case k3gix: {
      if (c.avail < 2) return broken("3gix", 2);
      const uint32_t g = std::min<uint32_t>(f(0, 2), MAX_GROUPS - 1);
      s.group_index = int32_t(g);
      s.group_node = 0;
      p.groups[g].used = 1;
      break;
    }
    case kEwav: {
      if (c.avail < 12) return broken("ewav", 12);
      s.giga_compressed = c.body[0];
      s.ewav_value = int32_t(f(8, 4));
      const uint64_t n = std::min<uint64_t>(c.declared, c.avail);
      if (f(0, 4) == 3) s.ewav_tail = int32_t(f(n - 4, 4));
      break;
    }
    default:
      break;
  }
  return true;
}

void GIGA::read_groups(Parse& p) {
  p.group_count = 0;
  if (!p.has_groups) return;
  FlatWalker w = p.walk(p.groups_file, p.groups_after);
  Chunk c;
  while (w.next(c)) {
    if (c.id != k3gnm || p.group_count >= MAX_GROUPS) continue;
    SAMPLE_GROUP& g = p.groups[p.group_count];
    std::string name = body_text(c.body, c.avail, std::min<uint64_t>(c.declared, 60));
    if (name.empty()) name = text_printf("Grp%i", p.group_count + 1);
    set_text(g.name, name);
    ++p.group_count;
  }
}

bool GIGA::read_wave_pool(Parse& p) {
  for (int g = 0; g < MAX_GROUPS; ++g) p.groups[g].used = 0;
  read_groups(p);
  if (!p.pool_table.empty() && p.has_xfil &&
      std::any_of(p.pool_table.begin(), p.pool_table.end(), [](const POOL_ENTRY& e) { return e.file_number > 0; })) {
    if (p.pool_table.size() > kMaxWaves) {
      p.error = text_printf("the pool table lists %zu waves; at most %llu can be read", p.pool_table.size(),
                            (unsigned long long)kMaxWaves);
      return false;
    }
    load_split_samples(p);
    return p.error.empty();
  }
  p.samples.clear();
  p.sample_count = 0;
  if (!p.has_pool) return true;
  const uint64_t count = count_wave_lists(p.walk(p.pool_file, p.pool_after));
  if (count > kMaxWaves) {
    p.error = text_printf("the wave pool holds %llu waves; at most %llu can be read", (unsigned long long)count,
                          (unsigned long long)kMaxWaves);
    return false;
  }
  p.samples.assign(size_t(2 * count + 32), SAMPLEDATA{});
  p.loop_from_smpl.assign(size_t(count), 0);
  p.loop_chunk.assign(size_t(count), "wsmp");
  p.loops_counted.assign(size_t(count), vrlp::io::ChunkLoops{});
  p.data_declared.assign(size_t(count), 0);
  p.sample_count = uint32_t(count);
  for (uint32_t i = 0; i < count; ++i) default_sample(p.samples[i], "!noname");

  int64_t cur = -1;
  FlatWalker w = p.walk(p.pool_file, p.pool_after);
  Chunk c;
  while (w.next(c)) {
    if (c.id == kList) {
      if (c.type == kWave && cur + 1 < int64_t(count)) p.samples[size_t(++cur)].loop_mode = 0;
      continue;
    }
    if (cur < 0) continue;
    const WaveChunk wc{c.id, c.body, c.id == kData ? 0 : c.avail, c.declared, c.body_pos, p.size};
    if (!read_wave_chunk(p, uint32_t(cur), wc)) return false;
  }
  for (uint32_t i = 0; i < p.sample_count; ++i)
    if (uint64_t(std::max(p.samples[i].data_bytes, 0)) < p.data_declared[i])
      p.losses.add(text_printf("wave %u ('%s'): %d of its %u bytes of audio are in the file", i + 1, p.samples[i].name,
                               p.samples[i].data_bytes, p.data_declared[i]));
  if (p.pool_table.size() > p.sample_count)
    p.losses.add(text_printf("the pool table lists %zu waves, the file holds %u", p.pool_table.size(), p.sample_count),
                 uint32_t(std::min<uint64_t>(p.pool_table.size() - p.sample_count, UINT32_MAX)));
  return true;
}

void GIGA::load_split_samples(Parse& p) {
  const uint32_t n = uint32_t(p.pool_table.size());
  p.samples.assign(size_t(2 * n + 32), SAMPLEDATA{});
  p.loop_from_smpl.assign(n, 0);
  p.loop_chunk.assign(n, "wsmp");
  p.loops_counted.assign(n, vrlp::io::ChunkLoops{});
  p.sample_count = n;
  for (uint32_t i = 0; i < n; ++i) default_sample(p.samples[i], text_printf("unknown #%03u", i));

  // The continuation names: the first 128 bytes of each 144-byte entry.
  std::vector<std::string> names;
  if (p.has_xfil) {
    uint32_t listed = 0;
    if (p.src.u32le(p.xfil.body, listed)) {
      const uint64_t size = p.xfil.size;
      const uint64_t count = std::min<uint64_t>(listed, size >= 4 ? (size - 4) / 144 : 0);
      std::vector<uint8_t> body;
      p.src.read_clamped(p.xfil.body + 4, count * 144, body);
      for (uint64_t i = 0; i + 1 <= count && (i + 1) * 144 <= body.size(); ++i)
        names.push_back(body_text(&body[size_t(144 * i)], 128, 128));
    }
  }

  int32_t h = 0;
  for (const POOL_ENTRY& e : p.pool_table) h = std::max(h, e.file_number);
  // No file can need more continuation files than it has waves.
  h = std::min<int32_t>(h, int32_t(n));
  const std::string path = p.in.path;
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  if (const size_t dot = base.find_last_of('.'); dot != std::string::npos && dot > 0) base.resize(dot);

  read_split_file(p, path, 0);
  for (int32_t k = 1; k <= h; ++k) {
    // A stored name is a file of the bank's own folder: any folder part is dropped.
    std::string name = size_t(k) <= names.size() ? names[size_t(k - 1)] : std::string();
    if (const size_t cut = name.find_last_of("/\\"); cut != std::string::npos) name.erase(0, cut + 1);
    if (name.empty() || name == "." || name == "..") name = text_printf("%s.gx%02i", base.c_str(), int(k));
    // Only a regular file of the folder is opened; a link out of it counts as missing.
    const std::string found = vrlp::formats::find_file_under(folder.empty() ? "./" : folder, name);
    if (found.empty()) {
      p.in.report.status(text_printf(lang(p.in.options, "ERROR: Can't open file [%s] !", "ERROR: Nie mogę otworzyć pliku [%s] !").c_str(),
                                     ((folder.empty() ? "./" : folder) + name).c_str()));
      continue;
    }
    read_split_file(p, found, k);
  }
  if (p.group_count > 0) p.groups[0].used = 1;
}

void GIGA::read_split_file(Parse& p, const std::string& path, int32_t file_number) {
  const FormOptions& o = p.in.options;
  std::unique_ptr<vrlp::io::ByteSource> own;
  const vrlp::io::ByteSource* src = &p.src;
  if (file_number > 0) {
    own = vrlp::io::open_source(path);
    if (!own) {
      p.in.report.status(text_printf(lang(o, "ERROR: Can't open file [%s] !", "ERROR: Nie mogę otworzyć pliku [%s] !").c_str(),
                                     path.c_str()));
      return;
    }
    if (own->size() > kMaxFileSize) {
      p.in.report.status(text_printf(
          lang(o, "ERROR: File [%s] is larger than 2 GiB - its samples can't be read !",
               "ERROR: Plik [%s] jest większy niż 2 GiB - nie można odczytać jego sampli !").c_str(),
          path.c_str()));
      return;
    }
    src = own.get();
  }
  // The samples this file holds, by their offset from its first wave list.
  std::unordered_map<uint32_t, uint32_t> by_offset;
  for (uint32_t i = 0; i < p.pool_table.size(); ++i)
    if (p.pool_table[i].file_number == file_number) by_offset.emplace(p.pool_table[i].offset, i);

  const uint64_t size = src->size();
  uint64_t pool_end = 0, first_wave = 0;
  bool in_pool = false, have_first = false;
  int64_t cur = -1;
  std::vector<uint8_t> body;
  // The wave pool's lists are entered; every other list is passed over.
  vrlp::io::ChunkWalker walk(*src, 12, size);
  vrlp::io::Chunk c;
  while (walk.next(c)) {
    if (in_pool && c.header >= pool_end) {
      in_pool = false;
      cur = -1;
    }
    if (c.id == kList) {
      const uint32_t type = vrlp::io::read_fourcc(*src, c.body);
      if (type == kWvpl && !in_pool && pool_end == 0) {
        in_pool = true;
        pool_end = c.after;
      }
      if (!in_pool) continue;
      if (type == kWave) {
        if (!have_first) {
          have_first = true;
          first_wave = c.header;
        }
        const uint64_t offset = c.header - first_wave;
        const auto it = by_offset.find(uint32_t(offset));
        cur = offset <= 0xFFFFFFFFu && it != by_offset.end() ? int64_t(it->second) : -1;
      }
      walk.enter(c);
      continue;
    }
    if (cur >= 0 && c.id != kData) {
      src->read_clamped(c.body, std::min<uint64_t>(c.declared, kMaxSmallChunk), body);
      const WaveChunk wc{c.id, body.data(), body.size(), c.declared, c.body, size};
      if (!read_wave_chunk(p, uint32_t(cur), wc)) {
        // A broken chunk of a continuation file costs that sample, not the bank.
        p.in.report.status(p.error);
        p.error.clear();
      }
    } else if (cur >= 0) {
      const WaveChunk wc{c.id, nullptr, 0, c.declared, c.body, size};
      read_wave_chunk(p, uint32_t(cur), wc);
      if (file_number > 0) {
        SAMPLEDATA& s = p.samples[size_t(cur)];
        s.own_file = 1;
        s.source_path = path;
      }
    }
  }
}

// ---- Instruments, regions and dimension regions

namespace {

// A dimension definition of a "3lnk" chunk.
struct Definition {
  uint8_t id = 0, bits = 0, position = 0;
  uint32_t zones = 0;
  uint8_t previous_low = 0, next_low = 0;  // running bytes of version 3 limits
};

// The zone number of a dimension in index i: bits from bit position x on.
uint32_t zone_of(uint32_t i, uint64_t x, uint32_t bits) {
  if (x >= 16) return 0;
  return (i >> x) & ((1u << std::min<uint32_t>(bits, 16)) - 1);
}

const char* layer_text(uint8_t id) {
  switch (id) {
    case 1: return "Mod%i";
    case 2: return "Breath%i";
    case 4: return "Foot%i";
    case 5: return "PortTime%i";
    case 64: return "Sustain%i";
    case 65: return "Portamento%i";
    case 66: return "Sostenuto%i";
    case 67: return "SoftPedal%i";
    case DIM_SAMPLE_CHANNEL: return "Stereo%i";
    case DIM_LAYER: return "Layer%i";
    case DIM_VELOCITY: return "Vel%i";
    case DIM_AFTERTOUCH: return "Aft%i";
    case DIM_RELEASE_TRIGGER: return "Release%i";
    case DIM_KEYSWITCH: return "Keyb%i";
    case DIM_ROUND_ROBIN: return "Robin%i";
    case DIM_RANDOM: return "Random%i";
    case DIM_SMART_MIDI: return "Smart%i";
    default: return nullptr;
  }
}
// The ids whose name shows the entry's low value rather than its zone number.
bool shows_low(uint8_t id) {
  return id < 128 || id == DIM_AFTERTOUCH || id == DIM_RANDOM;
}

}  // namespace

void GIGA::read_texts_and_version(Parse& p, uint64_t end) {
  const vrlp::io::ByteSource& img = p.image;
  auto text_slot = [](uint32_t id) {
    for (int slot = 1; slot <= 16; ++slot)
      if (fourcc_of(SF2::info_ids[slot]) == id) return slot;
    return 0;
  };
  auto take_text = [&](const vrlp::io::Chunk& c, int slot) {
    std::vector<uint8_t> body;
    img.read_clamped(c.body, std::min<uint64_t>(c.size, 512), body);
    p.texts[slot] = body_text(body.data(), body.size(), 512);
  };
  vrlp::io::ChunkWalker top(img, 12, std::min(end, p.size));
  vrlp::io::Chunk c;
  while (top.next(c)) {
    if (c.id == kVers) {
      std::vector<uint8_t> body;
      img.read_clamped(c.body, 4, body);
      p.version_major = int16_t(field(body.data(), body.size(), 2, 2));
      p.version_minor = int16_t(field(body.data(), body.size(), 0, 2));
      continue;
    }
    if (c.header >= p.lins_file) continue;
    if (c.id != kList) {
      if (const int slot = text_slot(c.id)) take_text(c, slot);
      continue;
    }
    if (vrlp::io::read_fourcc(img, c.body) != fourcc("INFO")) continue;
    vrlp::io::ChunkWalker info(img, c.sub_chunks(), c.end());
    vrlp::io::Chunk t;
    while (info.next(t)) {
      if (!readable_id(t.id) || t.truncated) {
        p.losses.add(readable_id(t.id)
                         ? text_printf("the \"INFO\" list: its \"%s\" chunk at byte %llu runs past the list, so the "
                                       "texts from there on are lost",
                                       t.id_text().c_str(), (unsigned long long)t.header)
                         : text_printf("the \"INFO\" list: no chunk can be read at byte %llu, so the texts from "
                                       "there on are lost",
                                       (unsigned long long)t.header));
        break;
      }
      if (const int slot = text_slot(t.id)) take_text(t, slot);
    }
  }
}

bool GIGA::read_instruments(Parse& p) {
  for (std::string& t : p.texts) t.clear();
  p.version_major = p.version_minor = 0;
  p.plain_dls = false;
  p.presets.clear();
  p.layers.clear();
  p.zones.clear();
  p.preset_count = p.layer_count = p.zone_count = 0;
  if (!p.has_lins) return true;
  const uint64_t lins_end = p.lins_after;

  // Texts and version, from the chunks of the file's own level up to the
  // end of the instruments; the texts of an "INFO" list are read within the
  // list, so that a damaged text chunk costs the texts from it on (told),
  // never the version or what follows the list.
  read_texts_and_version(p, lins_end);
  // The plain-DLS verdict, from the instruments; a file with sample groups
  // is a GigaStudio file whatever damage its instruments took.
  p.plain_dls = !p.has_groups;
  {
    ListWalk w(p.walk(p.lins_inside, lins_end), lins_end);
    Chunk c;
    while (p.plain_dls && w.next(c))
      if (c.id == k3ewa || c.id == k3lnk) p.plain_dls = false;
  }
  if (p.plain_dls) return true;
  const int16_t version = p.version_major;

  // Counting: presets, zones (the regions' dimension-region counts) and per
  // instrument its largest count, which bounds its layers.
  std::vector<uint32_t> allotment;
  uint64_t zone_total = 0, layer_total = 0;
  {
    ListWalk w(p.walk(p.lins_inside, lins_end), lins_end);
    Chunk c;
    while (w.next(c)) {
      if (c.id == kList && c.type == kIns) {
        allotment.push_back(0);
      } else if (c.id == k3lnk && !allotment.empty()) {
        uint32_t n = std::min<uint32_t>(field(c.body, c.avail, 0, 2), 256);
        if (n == 0) n = 1;
        allotment.back() = std::max(allotment.back(), n);
        zone_total += n;
      }
    }
    for (uint32_t a : allotment) layer_total += a;
  }
  if (allotment.size() > kMaxInstruments || zone_total > kMaxZones) {
    p.error = text_printf("the file holds %zu instruments with %llu dimension regions; at most %llu and %llu can be read",
                          allotment.size(), (unsigned long long)zone_total, (unsigned long long)kMaxInstruments,
                          (unsigned long long)kMaxZones);
    return false;
  }
  const uint32_t instrument_total = uint32_t(allotment.size());
  p.presets.assign(instrument_total + 9, PRESETDATA{});
  p.layers.assign(size_t(layer_total + 8), LAYERDATA{});
  p.zones.assign(size_t(zone_total + 8), ZONEDATA{});
  p.zone_layer.assign(p.zones.size(), UINT32_MAX);
  for (LAYERDATA& l : p.layers) l.gens[GEN_KEY_RANGE] = l.gens[GEN_VEL_RANGE] = int16_t(FULL_RANGE);
  for (ZONEDATA& z : p.zones) z.sample = 0xFFFF;
  p.preset_count = instrument_total;
  p.layer_count = uint32_t(layer_total);
  p.zone_count = uint32_t(zone_total);

  const bool zero_zones = p.in.options.settings.GigaReadZeroZones != 0;
  const int slots = dimension_slots(version);
  const uint32_t table_size = uint32_t(table_entries(version));
  const uint32_t ewa_size = version < 3 ? EWA_READ_SIZE_V2 : EWA_READ_SIZE_V3;

  // The walk's state.
  uint32_t preset = 0, L0 = 0, M = 0, Z0 = 0, k = 0, region = 0;
  uint32_t region_dimension_regions = 0;  // from the region's "3lnk"; 0 before it
  std::vector<uint8_t> layer_listed(p.layers.size(), 0);
  uint32_t layer_number[256], vel_low[256], vel_high[256];
  bool layer_unused[256];
  uint16_t table[256];
  Definition defs[8];
  uint64_t layer_count = 1;
  uint32_t channel_mask = 0;
  int velocity_def = -1;
  uint32_t velocity_shift = 0, velocity_bits = 0;
  bool naming = false;
  int key_low = 0, key_high = 127, key_group = 0;
  WaveSampleValues ws;
  auto reset_indexes = [&] {
    for (int i = 0; i < 256; ++i) {
      layer_number[i] = 0;
      layer_unused[i] = false;
      vel_low[i] = 0;
      vel_high[i] = 127;
    }
  };
  reset_indexes();
  std::fill(std::begin(table), std::end(table), uint16_t(0xFFFF));

  auto where = [&] {
    return text_printf("instrument %u ('%s'), region %u: ", preset, p.presets[preset].name, region);
  };
  // An instrument whose "insh" counts more regions than it holds lost the rest.
  int64_t announced_regions = -1;
  auto close_instrument = [&] {
    if (preset > 0 && announced_regions > int64_t(region))
      p.losses.add(text_printf("instrument %u ('%s'): its header announces %lld regions, the file holds %u", preset,
                               p.presets[preset].name, (long long)announced_regions, region),
                   uint32_t(std::min<int64_t>(announced_regions - region, UINT32_MAX)));
    announced_regions = -1;
  };
  // A region whose "3lnk" counts more dimension regions than it holds lost the rest.
  auto close_region = [&] {
    if (preset > 0 && region > 0 && k < region_dimension_regions)
      p.losses.add(where() + text_printf("it holds %u of the %u dimension regions its \"3lnk\" chunk counts", k,
                                         region_dimension_regions),
                   region_dimension_regions - k);
  };

  ListWalk w(p.walk(p.lins_inside, lins_end), lins_end);
  // Damage the walk passed over costs the rest of a list: told with the
  // instrument and region it lay in.
  size_t damage_told = 0;
  auto tell_damage = [&] {
    for (; damage_told < w.damage().size(); ++damage_told) {
      const ListWalk::Damage& d = w.damage()[damage_told];
      const std::string what = d.list ? "\"" + chunk_name(d.list) + "\" list" : std::string("instrument list");
      const std::string at = preset == 0 ? std::string("the instrument list: ")
                             : region == 0 ? text_printf("instrument %u ('%s'): ", preset, p.presets[preset].name)
                                           : where();
      p.losses.add(at + (d.id ? text_printf("its \"%s\" chunk at byte %llu does not fit its list, so the rest of the "
                                            "%s is lost",
                                            chunk_name(d.id).c_str(), (unsigned long long)d.file, what.c_str())
                              : text_printf("no chunk can be read at byte %llu, so the rest of the %s is lost",
                                            (unsigned long long)d.file, what.c_str())));
    }
  };
  Chunk c;
  while (w.next(c)) {
    tell_damage();
    progress(p, c.file, lins_end);
    if (c.id == kList) {
      if ((c.type == kIns && preset < instrument_total) || c.type == fourcc("rgn ")) close_region();
      if (c.type == kIns && preset < instrument_total) {
        close_instrument();
        ++preset;
        L0 += M;
        M = 0;
        region = 0;
        region_dimension_regions = 0;
      } else if (c.type == fourcc("rgn ")) {
        Z0 += k;
        k = 0;
        ++region;
        naming = false;
        velocity_def = -1;
        region_dimension_regions = 0;
        layer_count = 1;
        channel_mask = 0;
        defs[0].previous_low = defs[0].next_low = 0;
        std::fill(std::begin(table), std::end(table), uint16_t(0xFFFF));
      } else if (c.type == k3ewl) {
        std::memset(ws.crossfade, 0, 4);
      }
      continue;
    }
    if (preset == 0) continue;
    PRESETDATA& P = p.presets[preset];
    auto f = [&](uint64_t at, int width) { return field(c.body, c.avail, at, width); };
    auto too_short = [&](uint64_t need) {
      p.error = where() + text_printf("its \"%s\" chunk holds %llu bytes, fewer than %llu", chunk_name(c.id).c_str(),
                                      (unsigned long long)c.avail, (unsigned long long)need);
      return false;
    };
    switch (c.id) {
      case kInsh:
        if (c.avail < 12) return too_short(12);
        read_insh_bank(f(4, 4), version, P.bank, P.drum);
        P.program = uint16_t(f(8, 2));
        P.header_pos = clamp_i32(c.file);
        naming = false;
        announced_regions = f(0, 4);
        break;
      case kInam:
        set_text(P.name, body_text(c.body, c.avail, sizeof P.name - 1));
        break;
      case kWsmp: {
        // The first loop plays when the chunk holds its record, whatever
        // else the count says (named with the sample that plays it, below).
        // A chunk short of its header leaves the defaults: unity note 60, no loop.
        dls_wsmp::Head head;
        dls_wsmp::read_head(c.body, c.avail, head);
        const uint32_t attenuation = uint32_t(head.attenuation) >> 16;
        ws.unity = uint16_t(head.unity & 0x7F);
        ws.fine = head.fine;
        ws.counted = head.loops;
        ws.looped = head.loops.loops();
        ws.loop_start = head.loop_start;
        ws.loop_length = head.loop_length;
        ws.attenuation = attenuation >= 0x8000 ? -60 : int32_t(attenuation);
        for (int b = 0; b < 4; ++b) ws.crossfade[b] = uint8_t(head.options >> (8 * b));
        break;
      }
      case k3ewg: {
        P.keyswitch_low = int16_t(f(10, 1) >> 1);
        P.keyswitch_high = int16_t(std::min<uint32_t>(f(11, 1), 127));
        const int16_t fine = int16_t(f(6, 2));
        for (uint32_t l = L0; l < L0 + M && l < p.layers.size(); ++l) {
          p.layers[l].gens[GEN_FINE_TUNE] = fine;
          p.layers[l].gen_set[GEN_FINE_TUNE] = fine != 0;
          for (int zi : reflist::zones(p.layers[l].zone_list)) {
            if (zi < 0 || uint32_t(zi) >= p.zone_count) continue;
            ZONEDATA& z = p.zones[size_t(zi)];
            for (int d = 0; d < z.dim_count && d < 20; ++d) {
              if (z.dims[d][0] != DIM_KEYSWITCH) continue;
              P.has_keyswitch = 1;
              const int key = std::min(z.dims[d][3] + P.keyswitch_low, 127);
              z.dims[d][1] = z.dims[d][2] = uint8_t(key);
            }
          }
        }
        break;
      }
      case kRgnh:
        if (c.avail < 12) return too_short(12);
        key_low = int(f(0, 2) & 0x7F);
        key_high = int(f(2, 2) & 0x7F);
        key_group = int(f(10, 2));
        reset_indexes();
        break;
      case k3lnk: {
        uint32_t n = std::min<uint32_t>(f(0, 2), table_size);
        if (n == 0) n = 1;
        const uint64_t need = std::max<uint64_t>(4 + 8 * uint64_t(slots), table_offset(version) + 4 * uint64_t(n));
        if (c.avail < need) return too_short(need);
        region_dimension_regions = n;
        for (uint32_t i = 0; i < n; ++i) table[i] = uint16_t(f(table_offset(version) + 4 * i, 4));
        for (int j = 0; j < slots; ++j) {
          Definition& d = defs[j];
          d.id = uint8_t(f(4 + 8 * uint64_t(j), 1));
          d.bits = uint8_t(f(5 + 8 * uint64_t(j), 1));
          d.position = uint8_t(f(6 + 8 * uint64_t(j), 1));
          d.zones = version < 3 ? (d.bits < 16 ? 1u << d.bits : 65536u) : f(8 + 8 * uint64_t(j), 1);
        }
        for (int j = slots; j < 8; ++j) defs[j] = Definition{};
        defs[0].previous_low = defs[0].next_low = 0;
        reset_indexes();
        naming = false;
        velocity_def = -1;
        layer_count = 1;
        channel_mask = 0;
        uint64_t x = 0;
        for (int j = 0; j < slots; ++j) {
          const Definition& d = defs[j];
          if (d.id == DIM_SAMPLE_CHANNEL) {
            channel_mask = x < 8 ? 1u << x : 0;
          } else if (d.id == DIM_VELOCITY) {
            if (d.zones == 0) {
              p.error = where() + "its velocity dimension has 0 zones";
              return false;
            }
            velocity_def = j;
            velocity_shift = uint32_t(std::min<uint64_t>(x, 63));
            velocity_bits = d.bits;
            for (uint32_t i = 0; i < 256; ++i) {
              const uint32_t v = zone_of(i, x, d.bits);
              const uint32_t low = v * 128 / d.zones;
              if (low >= 128) {
                vel_low[i] = 128;
                vel_high[i] = 127;
              } else {
                vel_low[i] = low;
                vel_high[i] = (v * 128 + 128) / d.zones - 1;
              }
            }
          } else if (d.id != 0) {
            for (uint32_t i = 0; i < 256; ++i) {
              const uint32_t v = zone_of(i, x, d.bits);
              layer_number[i] = uint32_t(std::min<uint64_t>(layer_number[i] + layer_count * v, 1u << 30));
              if (v >= d.zones) layer_unused[i] = true;
            }
            layer_count = std::min<uint64_t>(layer_count * std::max<uint32_t>(d.zones, 1), 1u << 30);
            if (d.id != DIM_LAYER) naming = true;
          }
          x += d.bits;
        }
        if (version < 3) layer_count = 32;
        break;
      }
      case k3ewa: {
        if (k >= region_dimension_regions) {
          p.error = where() + (region_dimension_regions == 0
                                   ? std::string("a \"3ewa\" chunk stands outside a region with a \"3lnk\" chunk")
                                   : text_printf("it holds more \"3ewa\" chunks than the %u dimension regions of its "
                                                 "\"3lnk\" chunk",
                                                 region_dimension_regions));
          return false;
        }
        if (c.avail < ewa_size) return too_short(ewa_size);
        const uint32_t kk = k++;
        const uint32_t n = layer_number[kk];
        if (layer_unused[kk] || n >= layer_count) break;
        if (n >= allotment[preset - 1]) {
          p.error = where() + text_printf("dimension region %u falls in layer %u, beyond the %u its dimensions allow",
                                          kk + 1, n + 1, allotment[preset - 1]);
          return false;
        }
        const uint32_t zi = Z0 + kk, li = L0 + n;
        M = std::max(M, n + 1);
        LAYERDATA& L = p.layers[li];
        L.gens[GEN_INSTRUMENT] = int16_t(li);
        L.gen_set[GEN_INSTRUMENT] = 1;
        L.global = 0;
        ZONEDATA& z = p.zones[zi];
        z.global = 0;
        const bool right = channel_mask != 0 && (kk & channel_mask) != 0;
        z.giga_channel = right ? 2 : 1;
        z.giga_params_pos = clamp_i32(c.body_img);
        if (key_group) {
          z.gens[GEN_EXCLUSIVE_CLASS] = float(key_group);
          z.gen_set[GEN_EXCLUSIVE_CLASS] = 1;
        }
        z.gens[GEN_KEY_RANGE] = float(key_low + 256 * key_high);
        z.gen_set[GEN_KEY_RANGE] = 1;
        z.sample = table[kk];
        z.gens[GEN_SAMPLE_ID] = float(table[kk] == 0xFFFF ? 0xFFFFFFFFu : uint32_t(table[kk]));
        z.gen_set[GEN_SAMPLE_ID] = 1;

        DimensionRegion dr;
        dr.ewa = c.body;
        dr.channel_dimension = channel_mask != 0;
        dr.right_channel = right;
        dr.sample = z.sample < p.sample_count ? &p.samples[z.sample] : nullptr;
        convert_dimension_region(dr, ws, z);
        // The zone keeps what its tuning adds to the sample's own correction.
        if (dr.sample) take_out_sample_correction(z, dr.sample->fine_tune);
        if (dr.sample) p.losses.loop_count(get_text(dr.sample->name), "wsmp", ws.counted);

        // Dimensions other than velocity and sample channel become dimension entries.
        z.dim_count = 0;
        for (int j = 0; j < slots; ++j) {
          Definition& d = defs[j];
          if (d.id == 0 || d.id == DIM_SAMPLE_CHANNEL || d.id == DIM_VELOCITY) continue;
          const uint32_t bits = std::min<uint32_t>(d.bits, 8);
          const uint32_t span = 1u << bits;
          const uint32_t v = zone_of(kk, d.position, bits);
          uint8_t* e = z.dims[z.dim_count++];
          std::memset(e, 0, 10);
          e[0] = d.id;
          e[3] = uint8_t(v);
          if (version < 3 || d.id == DIM_LAYER) {
            e[1] = uint8_t(v * 128 / span);
            e[2] = uint8_t((v * 128 + 128) / span - 1);
          }
          if (version >= 3) {
            const uint8_t u = c.body[EWA_DIMENSION_UPPER_LIMITS + uint32_t(j)];
            if (d.next_low > (u & 0x7F)) d.next_low = d.previous_low;
            if (d.id != DIM_LAYER) {
              e[1] = v == 0 ? 0 : d.next_low;
              e[2] = u;
            }
            d.previous_low = d.next_low;
            d.next_low = uint8_t((u & 0x7F) + 1);
          }
        }

        if (velocity_def >= 0) {
          const uint8_t u = uint8_t((version < 3 ? c.body[EWA_VELOCITY_UPPER_LIMIT]
                                                 : c.body[EWA_DIMENSION_UPPER_LIMITS + uint32_t(velocity_def)]) &
                                    0x7F);
          vel_high[kk] = u;
          const uint32_t vbits = std::min<uint32_t>(velocity_bits, 8);
          const uint64_t step = velocity_shift < 8 ? 1u << velocity_shift : 256;
          if (zone_of(kk, velocity_shift, vbits) < (1u << vbits) - 1 && kk + step < region_dimension_regions)
            vel_low[kk + step] = u + 1u;
        }
        z.gens[GEN_VEL_RANGE] = float(vel_low[kk] + 256 * vel_high[kk]);
        z.gen_set[GEN_VEL_RANGE] = 1;

        const bool listed = vel_low[kk] < 128 && (table[kk] != 0xFFFF || zero_zones);
        if (!layer_listed[li]) {
          layer_listed[li] = 1;
          reflist::append_layer(P.layer_list, li);
          set_text(L.name, naming ? text_printf("Dimension %u", n + 1) : n == 0 ? std::string("Layer")
                                                                               : text_printf("Layer %u", n + 1));
        }
        if (listed && (z.sample < p.sample_count || zero_zones)) {
          reflist::append_zone(L.zone_list, zi);
          p.zone_layer[zi] = li;
        } else if (listed) {
          p.losses.add(where() + text_printf("dimension region %u names wave %u, the pool holds %u", kk + 1,
                                             uint32_t(z.sample) + 1, p.sample_count));
        }
        break;
      }
      default:
        break;
    }
  }
  tell_damage();
  close_region();
  close_instrument();

  if (p.in.options.settings.GigaShowDimensionRange) {
    for (uint32_t l = 0; l < p.layer_count; ++l) {
      LAYERDATA& L = p.layers[l];
      for (int zi : reflist::zones(L.zone_list)) {
        if (zi < 0 || uint32_t(zi) >= p.zone_count) continue;
        const ZONEDATA& z = p.zones[size_t(zi)];
        if (z.dims[0][0] == 0) continue;
        std::string text;
        for (int d = 0; d < 12 && d < 20; ++d) {
          const uint8_t* e = z.dims[d];
          if (e[0] == 0) continue;
          if (!text.empty()) text += " + ";
          const char* fmt = layer_text(e[0]);
          text += fmt ? text_printf(fmt, shows_low(e[0]) ? int(e[1]) : int(e[3]) + 1)
                      : text_printf("CC%i.%i", int(e[0]), int(e[1]));
        }
        if (!text.empty()) set_text(L.name, text);
      }
    }
  }
  pair_stereo_zones(p);
  if (!zero_zones) {
    for (uint32_t pr = 1; pr <= p.preset_count; ++pr) {
      std::string kept;
      for (int l : reflist::layers(p.presets[pr].layer_list))
        if (l >= 0 && uint32_t(l) < p.layer_count && !p.layers[size_t(l)].zone_list.empty()) reflist::append_layer(kept, uint32_t(l));
      p.presets[pr].layer_list = kept;
    }
  }
  for (uint32_t zi = 0; zi < p.zone_count; ++zi) adjust_loaded_zone(p.zones[zi]);
  p.in.report.status_bar(3, "");
  return true;
}

void GIGA::pair_stereo_zones(Parse& p) {
  for (uint32_t i = 0; i + 1 < p.zone_count; ++i) {
    ZONEDATA& a = p.zones[i];
    ZONEDATA& b = p.zones[i + 1];
    if (a.giga_channel != 1 || b.giga_channel != 2 || a.sample != b.sample || a.sample >= p.sample_count) continue;
    if (p.zone_layer[i + 1] != UINT32_MAX) {
      std::string& list = p.layers[p.zone_layer[i + 1]].zone_list;
      const std::string token = reflist::zone_token(i + 1);
      for (size_t at = 0; at + reflist::ZONE_TOKEN <= list.size(); at += reflist::ZONE_TOKEN)
        if (list.compare(at, reflist::ZONE_TOKEN, token) == 0) {
          list.erase(at, reflist::ZONE_TOKEN);
          break;
        }
    }
    const float sum = (a.gen_set[GEN_PAN] ? a.gens[GEN_PAN] : 0.0f) + (b.gen_set[GEN_PAN] ? b.gens[GEN_PAN] : 0.0f);
    a.gens[GEN_PAN] = sum;
    a.gen_set[GEN_PAN] = sum != 0;
    b.gens[GEN_PAN] = 0;
    b.gen_set[GEN_PAN] = 0;
    ++i;
  }
}

void GIGA::fix_loaded_loops(Parse& p) {
  for (uint32_t i = 0; i < p.sample_count; ++i) {
    SAMPLEDATA& s = p.samples[i];
    // A "smpl" loop names its last frame (0: none given): one that runs
    // backwards is put in order before that frame is made the end.
    p.losses.loop_count(get_text(s.name), p.loop_chunk[i], p.loops_counted[i]);
    const bool last = p.loop_from_smpl[i] && s.loop_end != 0;
    const vrlp::formats::ReadLosses::Loop loop = p.losses.read_loop(
        get_text(s.name), s.loop_start, int64_t(s.loop_end) - (last ? 1 : 0), stored_frames(s), s.loop_mode != 0, last);
    s.loop_start = loop.start;
    s.loop_end = loop.end;
    if (!loop.loops) s.loop_mode = 0;
  }
  for (uint32_t zi = 0; zi < p.zone_count; ++zi) {
    ZONEDATA& z = p.zones[zi];
    if (z.sample >= p.sample_count) continue;
    SAMPLEDATA& s = p.samples[z.sample];
    int32_t mode = z.gen_set[GEN_SAMPLE_MODES] ? SF2::round_int(z.gens[GEN_SAMPLE_MODES]) : 0;
    const vrlp::formats::ReadLosses::Loop loop =
        p.losses.read_loop(get_text(s.name), z.loop_start, z.loop_end, stored_frames(s), mode == 1 || mode == 3);
    z.loop_start = loop.start;
    z.loop_end = loop.end;
    // A loop of no length: the dimension region plays without one.
    if (!loop.loops && (mode == 1 || mode == 3)) z.gens[GEN_SAMPLE_MODES] = float(mode = 0);
    if (mode == 1 || mode == 3) {
      s.loop_mode = 1;
      s.loop_start = z.loop_start;
      s.loop_end = z.loop_end;
    } else {
      s.loop_mode = 0;
      s.loop_start = s.loop_end = 0;
    }
  }
}

// ---- The whole read

vrlp::formats::ReadResult GIGA::read(const vrlp::formats::ReadInputs& in, DLS& fallback) {
  vrlp::formats::ReadResult r;
  if (!in.file) return r;
  uint8_t head[12] = {};
  if (in.file->read_at(0, head, 12) < 12 || get_u32le(head) != kRiff || get_u32le(head + 8) != kDls) return r;
  if (in.file->size() > kMaxFileSize) {
    r.error = text_printf("the file is %llu bytes long; GigaStudio files larger than 2 GiB can't be read",
                          (unsigned long long)in.file->size());
    return r;
  }
  Parse p(in);
  if (!read_index(p) || !read_wave_pool(p) || !read_instruments(p)) {
    in.report.status_bar(3, "");
    r.error = p.error;
    return r;
  }
  if (p.plain_dls) {
    // No GigaStudio chunk anywhere: the file is read again as a DLS collection.
    r = fallback.read(in);
    if (r.ok) {
      plain_dls = 1;
      group_count = 0;
      file_name = in.path;
      r.source_format = SOURCE_DLS;
      r.label = vrlp::formats::dls_label(fallback.level_read, true);
    }
    return r;
  }
  // A file cut short that leaves nothing to play is refused, as a cut
  // SoundFont is; one that leaves something says what it lost.
  if (!p.cut_at.empty()) {
    const std::string cut = "the file is truncated: its " + p.cut_at + " runs past the end of the file";
    bool plays = false;
    for (uint32_t zi = 0; zi < p.zone_count && !plays; ++zi)
      plays = p.zone_layer[zi] != UINT32_MAX && p.zones[zi].sample < p.sample_count;
    if (!plays) {
      r.error = cut + ", and nothing in it can be played.";
      return r;
    }
    if (p.losses.empty()) p.losses.add(cut);
  }
  // A file that announces instruments and yields none, or yields nothing at
  // all, is no bank: an empty one would pass for a read one.
  if (p.preset_count == 0 && (p.announced_instruments > 0 || p.sample_count == 0)) {
    r.error = p.announced_instruments > 0
                  ? text_printf("its header announces %lld instruments, but its instrument list holds none",
                                (long long)p.announced_instruments)
                  : std::string("it holds neither instruments nor waves");
    return r;
  }
  if (p.announced_instruments > int64_t(p.preset_count))
    p.losses.add(text_printf("the header announces %lld instruments, the file holds %u",
                             (long long)p.announced_instruments, p.preset_count),
                 uint32_t(std::min<int64_t>(p.announced_instruments - p.preset_count, UINT32_MAX)));
  p.losses.tell(in.report, in.path, in.options.FLanguage);
  fix_loaded_loops(p);
  p.losses.hand_on(r.extras);

  SF2& bank = in.bank;
  for (int i = 0; i < SF2::INFO_COUNT; ++i) bank.info_texts[i] = std::move(p.texts[i]);
  std::vector<uint8_t>& image = p.image.bytes();
  image.resize(image.size() + 16, 0);
  bank.bank_image_size = clamp_i32(image.size() - 16);
  bank.bank_image = std::move(image);
  bank.samples = std::move(p.samples);
  bank.presets = std::move(p.presets);
  bank.layers = std::move(p.layers);
  bank.zones = std::move(p.zones);
  bank.sample_count = p.sample_count;
  bank.preset_count = p.preset_count;
  bank.layer_count = p.layer_count;
  bank.zone_count = p.zone_count;
  bank.strip_stereo_suffixes();

  file_size = p.size;
  instruments_pos = p.has_lins ? p.lins_file : 0;
  groups_pos = p.has_groups ? p.groups_file : 0;
  wave_pool_pos = p.has_pool ? p.pool_file : 0;
  extension_list_pos = p.has_xfil ? p.xfil.header : 0;
  version_major = p.version_major;
  version_minor = p.version_minor;
  plain_dls = 0;
  file_name = in.path;
  pool_count = 0;
  pool_table.clear();
  group_count = p.group_count;
  std::copy(std::begin(p.groups), std::end(p.groups), std::begin(groups));

  r.ok = true;
  r.label = vrlp::formats::gigastudio_label(version_major, version_minor);
  for (int g = 0; g < group_count && g < MAX_GROUPS; ++g)
    r.extras.sample_groups.push_back({groups[g].used != 0, get_text(groups[g].name)});
  if (in.options.settings.GigaScanOnImport)
    scan_source(*in.file, in.path, 2, in.options, in.report, in.report.caption());
  return r;
}

namespace vrlp::formats {
ReadResult read_gig(const ReadInputs& in) {
  GIGA module;
  DLS fallback;
  return module.read(in, fallback);
}
}  // namespace vrlp::formats
