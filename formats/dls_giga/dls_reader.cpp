#include <algorithm>
#include <array>
#include <deque>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

#include "formats/dls_giga/dls.h"
#include "formats/dls_giga/dls_chunks.h"
#include "formats/dls_giga/wsmp.h"
#include "formats/labels.h"
#include "formats/read_losses.h"
#include "model/bank_model.h"
#include "model/effective.h"
#include "model/io/endian.h"
#include "model/text_printf.h"

using vrlp::io::get_u16le;
using vrlp::io::get_u32le;
using namespace dls_chunks;


namespace {

// A zone names its sample in 16 bits and a layer is named by four hex
// digits; regions are held to what a real collection could need.
constexpr uint64_t kMaxWaves = 65535;
constexpr uint64_t kMaxInstruments = 65535;
constexpr uint64_t kMaxRegions = 262144;
constexpr uint32_t kImageStep = 524288;
// A wave link names its pool-table entry in its low 16 bits.
constexpr uint64_t kMaxCues = 65536;

using vrlp::text_printf;

int32_t clamp_i32(uint64_t v) { return int32_t(std::min<uint64_t>(v, 0x7FFFFFFF)); }

// The text of a chunk body: up to its first zero byte, at most max bytes.
std::string body_text(const Chunk& c, size_t max) {
  const size_t n = size_t(std::min<uint64_t>(c.avail, max));
  if (n == 0 || !c.body) return std::string();
  return std::string(reinterpret_cast<const char*>(c.body), strnlen(reinterpret_cast<const char*>(c.body), n));
}

// A loop record's type: 0 forward, 1 until release (then the rest plays).
constexpr uint32_t kReleaseLoop = 1;

// Reads a "wsmp" body (dls_wsmp::read_head); false with why when it holds
// less than its header.
bool read_wsmp(const Chunk& c, dls_wsmp::Head& w, std::string& why) {
  if (dls_wsmp::read_head(c.body, c.avail, w)) return true;
  why = text_printf("its \"wsmp\" chunk holds %llu bytes, fewer than the 20 of its header", (unsigned long long)c.avail);
  return false;
}

// "<path>: 1 envelope time that follows the key lay past what a SoundFont
// holds at key 60 and was held to it (the first: instrument 3 ('Bells'),
// region 1: volume envelope decay, 8240 timecents held to 8000)." in the
// language (1 Polish).
std::string tracked_times_held_text(int32_t language, const std::string& path, const DLS::TrackedTimesHeld& held,
                                    const std::string& where) {
  const bool pl = language == 1;
  const char* stage = "";
  switch (held.stage) {
    case GEN_VOL_ENV_HOLD: stage = pl ? "przetrzymanie obwiedni głośności" : "volume envelope hold"; break;
    case GEN_VOL_ENV_DECAY: stage = pl ? "zanikanie obwiedni głośności" : "volume envelope decay"; break;
    case GEN_MOD_ENV_HOLD: stage = pl ? "przetrzymanie obwiedni modulacji" : "modulation envelope hold"; break;
    case GEN_MOD_ENV_DECAY: stage = pl ? "zanikanie obwiedni modulacji" : "modulation envelope decay"; break;
    default: break;
  }
  const std::string first = text_printf(pl ? "pierwszy: %s: %s, %.0f centów czasu przycięte do %.0f"
                                           : "the first: %s: %s, %.0f timecents held to %.0f",
                                        where.c_str(), stage, held.time, held.held);
  if (pl)
    return text_printf("%s: czasy obwiedni zależne od klawisza wykraczające przy klawiszu 60 poza zakres SoundFonta "
                       "przycięto do niego: %u (%s).",
                       path.c_str(), held.count, first.c_str());
  return text_printf("%s: %u envelope %s that follow%s the key lay past what a SoundFont holds at key 60 and %s held "
                     "to it (%s).",
                     path.c_str(), held.count, held.count == 1 ? "time" : "times", held.count == 1 ? "s" : "",
                     held.count == 1 ? "was" : "were", first.c_str());
}

}  // namespace

struct DLS::Parse {
  std::vector<SAMPLEDATA> samples;
  uint32_t sample_count = 0;
  std::vector<PRESETDATA> presets;
  std::vector<LAYERDATA> layers;
  std::vector<ZONEDATA> zones;
  std::vector<uint64_t> wave_lists;  // per wave: the file position of its "LIST" header
  std::vector<uint8_t> release_loop;  // per wave: its own "wsmp" loops until release
  std::vector<uint8_t> loop_from_smpl;  // per wave: its loop is its "smpl" one (a last frame looped)
  // Per wave: the chunk its loop comes from, and the loops that chunk counts
  // against the records it holds.
  std::vector<const char*> loop_chunk;
  std::vector<vrlp::io::ChunkLoops> loops_counted;
  uint32_t instruments = 0, regions = 0;
  std::string texts[SF2::INFO_COUNT];
  int32_t level = 0;
  std::string error;
  vrlp::formats::ReadLosses losses;  // what the file announces or holds that the bank lacks
  // Envelope times that follow the key held to a SoundFont's range at key
  // 60, and the instrument and region of the first.
  DLS::TrackedTimesHeld tracked;
  uint32_t tracked_instrument = 0, tracked_region = 0;
};

void DLS::grow_buffer(uint64_t needed) {
  if (needed < capacity_) return;
  const uint64_t capacity = capacity_ == 0 && needed < kImageStep ? kImageStep : (needed & ~uint64_t(kImageStep - 1)) + kImageStep;
  capacity_ = uint32_t(std::min<uint64_t>(capacity, 0xFFFFFFF0u));
  // The memory itself grows at least twofold, so that a long run of small
  // chunks is not copied over and over.
  std::vector<uint8_t>& image = image_.bytes();
  if (image.capacity() < size_t(capacity_) + 16) image.reserve(std::max(size_t(capacity_) + 16, 2 * image.capacity()));
}

vrlp::formats::ReadResult DLS::read(const vrlp::formats::ReadInputs& in) {
  vrlp::formats::ReadResult r;
  if (!in.file) return r;
  const vrlp::io::ByteSource& src = *in.file;
  uint8_t head[12] = {};
  if (src.read_at(0, head, 12) < 12 || get_u32le(head) != kRiff || get_u32le(head + 8) != kDls) return r;

  level_read = 0;
  file_size_ = src.size();
  image_.reset(file_size_);
  capacity_ = 0;
  has_wave_pool_ = has_instruments_ = false;
  wave_pool_file_ = wave_pool_after_ = instruments_file_ = instruments_after_ = 0;
  has_pool_table_ = false;
  cues_.clear();
  // Chunk positions are 32-bit in the file and in the sample records.
  const uint64_t limit = std::min<uint64_t>(file_size_, 0xFFFFFFFFull);

  grow_buffer(12);
  image_.keep(src, 0, 12);
  // What the collection's header chunks announce: instruments ("colh") and
  // waves ("ptbl"); -1 when the chunk is missing or too short.
  int64_t announced_instruments = -1, announced_waves = -1;
  // The image: every chunk up to the wave pool; from there on list headers
  // (the lists entered) and the headers of "data" chunks without the audio.
  vrlp::io::ChunkWalker walk(src, 12, limit);
  vrlp::io::Chunk c;
  while (walk.next(c)) {
    uint32_t type = 0, value = 0;
    const bool typed = src.u32le(c.body, type);
    if (c.id == fourcc("colh") && typed && c.declared >= 4 && announced_instruments < 0) announced_instruments = type;
    if (c.id == fourcc("ptbl") && c.declared >= 8 && announced_waves < 0 && src.u32le(c.body + 4, value)) {
      announced_waves = value;
      // The cues follow the table's header (cbSize bytes); as many as it
      // announces and the chunk holds.
      has_pool_table_ = true;
      const uint64_t at = std::max<uint64_t>(type, 8);
      const uint64_t cues = std::min<uint64_t>({value, c.size > at ? (c.size - at) / 4 : 0, kMaxCues});
      std::vector<uint8_t> body;
      src.read_clamped(c.body + at, cues * 4, body);
      cues_.resize(body.size() / 4);
      for (size_t i = 0; i < cues_.size(); ++i) cues_[i] = get_u32le(&body[4 * i]);
    }
    if (c.id == kList && typed) {
      if (type == kWvpl && !has_wave_pool_) {
        has_wave_pool_ = true;
        wave_pool_file_ = c.header;
        wave_pool_after_ = c.after;
      } else if (type == kLins && !has_instruments_) {
        has_instruments_ = true;
        instruments_file_ = c.header;
        instruments_after_ = c.after;
      }
    }
    if (has_wave_pool_ && c.id == kList) walk.enter(c);
    const uint64_t to = has_wave_pool_ && c.id == kData ? c.body : walk.position();
    grow_buffer(image_.bytes().size() + (to - c.header));
    image_.keep(src, c.header, to);
  }

  Parse p;
  if (!read_wave_pool(p) || !read_instruments(p)) {
    r.error = p.error;
    image_.reset(0);
    return r;
  }
  // A collection that announces instruments and yields none, or yields
  // nothing at all, is no bank: an empty one would pass for a read one.
  if (p.instruments == 0 && (announced_instruments > 0 || p.sample_count == 0)) {
    r.error = announced_instruments > 0
                  ? text_printf("its header announces %lld instruments, but its instrument list holds none",
                                (long long)announced_instruments)
                  : std::string("it holds neither instruments nor waves");
    image_.reset(0);
    return r;
  }
  if (announced_instruments > int64_t(p.instruments))
    p.losses.add(text_printf("the header announces %lld instruments, the file holds %u", (long long)announced_instruments,
                             p.instruments),
                 uint32_t(std::min<int64_t>(announced_instruments - p.instruments, UINT32_MAX)));
  if (announced_waves > int64_t(p.sample_count))
    p.losses.add(text_printf("the pool table announces %lld waves, the file holds %u", (long long)announced_waves,
                             p.sample_count),
                 uint32_t(std::min<int64_t>(announced_waves - p.sample_count, UINT32_MAX)));
  const uint64_t declared = 8 + uint64_t(get_u32le(head + 4));
  if (p.losses.empty() && declared > file_size_)
    p.losses.add(text_printf("the file is cut short: it holds %llu of the %llu bytes its header declares",
                             (unsigned long long)file_size_, (unsigned long long)declared));
  read_info(p);
  p.losses.tell(in.report, in.path, in.options.FLanguage);
  p.losses.hand_on(r.extras);
  if (p.tracked.count)
    in.report.status(tracked_times_held_text(
        in.options.FLanguage, in.path, p.tracked,
        text_printf("instrument %u ('%s'), region %u", p.tracked_instrument, p.presets[p.tracked_instrument].name,
                    p.tracked_region)));

  SF2& bank = in.bank;
  for (int i = 0; i < SF2::INFO_COUNT; ++i) bank.info_texts[i] = std::move(p.texts[i]);
  image_.bytes().resize(size_t(capacity_) + 16, 0);
  bank.bank_image = std::move(image_.bytes());
  bank.bank_image_size = int32_t(std::min<uint32_t>(capacity_, 0x7FFFFFFF));
  image_.reset(0);
  bank.samples = std::move(p.samples);
  bank.presets = std::move(p.presets);
  bank.layers = std::move(p.layers);
  bank.zones = std::move(p.zones);
  bank.sample_count = p.sample_count;
  bank.preset_count = bank.layer_count = p.instruments;
  bank.zone_count = p.regions;
  level_read = p.level;
  r.ok = true;
  r.label = vrlp::formats::dls_label(level_read, false);
  return r;
}

bool DLS::read_wave_pool(Parse& p) {
  p.samples.clear();
  p.sample_count = 0;
  if (!has_wave_pool_) return true;
  const uint64_t end = std::min(wave_pool_after_, file_size_);
  auto walk = [&] { return FlatWalker(image_, wave_pool_file_, end); };

  const uint64_t count = count_wave_lists(walk());
  if (count > kMaxWaves) {
    p.error = text_printf("the wave pool holds %llu waves; at most %llu can be read", (unsigned long long)count,
                     (unsigned long long)kMaxWaves);
    return false;
  }
  p.samples.assign(size_t(count) + 16, SAMPLEDATA{});
  p.sample_count = uint32_t(count);
  for (uint32_t i = 0; i < count; ++i) {
    SAMPLEDATA& s = p.samples[i];
    std::snprintf(s.name, sizeof s.name, "unnamed #%u", i + 1);
    std::memcpy(s.output_name, s.name, sizeof s.name);
    s.rate = 44100;
    s.bits = 16;
    s.bytes_per_sample = 2;
    s.channels = 1;
  }

  struct Pair {
    bool present = false;
    uint8_t channel = 0;
    std::array<uint8_t, 16> id{};
  };
  std::vector<Pair> pairs(static_cast<size_t>(count));
  p.release_loop.assign(size_t(count), 0);
  p.loop_from_smpl.assign(size_t(count), 0);
  p.loop_chunk.assign(size_t(count), "wsmp");
  p.loops_counted.assign(size_t(count), vrlp::io::ChunkLoops{});
  std::vector<uint32_t> declared(static_cast<size_t>(count));  // the audio bytes each "data" chunk announces
  int64_t cur = -1;
  FlatWalker w = walk();
  Chunk c;
  std::string why;
  auto broken = [&](const std::string& what) {
    p.error = text_printf("wave %lld ('%s'): ", (long long)cur + 1, p.samples[size_t(cur)].name) + what;
    return false;
  };
  p.wave_lists.reserve(size_t(count));
  while (w.next(c)) {
    if (c.id == kList) {
      if (c.type == kWave && cur + 1 < int64_t(count)) {
        ++cur;
        p.wave_lists.push_back(c.file);
      }
      continue;
    }
    if (cur < 0) continue;
    SAMPLEDATA& s = p.samples[size_t(cur)];
    switch (c.id) {
      case kInam:
        set_text(s.name, body_text(c, 32));
        set_text(s.output_name, get_text(s.name));
        break;
      case kData: {
        const uint64_t at = c.body_pos;
        s.data_offset = int32_t(uint32_t(at));
        s.data_bytes = clamp_i32(std::min<uint64_t>(c.declared, file_size_ - std::min(file_size_, at)));
        declared[size_t(cur)] = c.declared;
        break;
      }
      case kFmt:
        if (c.avail < 16)
          return broken(text_printf("its \"fmt \" chunk holds %llu bytes, fewer than 16", (unsigned long long)c.avail));
        s.encoding = int16_t(get_u16le(c.body));
        s.channels = int16_t(get_u16le(c.body + 2) & 0x0F);
        s.rate = float(get_u32le(c.body + 4) & 0xFFFFFF);
        s.bytes_per_sample = int16_t(get_u16le(c.body + 12) & 0x7F);
        s.bits = int16_t(get_u16le(c.body + 14) & 0x7F);
        s.interleaved = get_u16le(c.body + 2) == 2;
        break;
      case kSmpl: {
        vrlp::io::SamplerChunk smpl;
        vrlp::io::read_sampler_bytes(c.body, c.avail, smpl);
        if (!smpl.has_head())
          return broken(text_printf("its \"smpl\" chunk holds %llu bytes, fewer than the 36 of its header",
                               (unsigned long long)c.avail));
        // The first loop plays when the chunk holds its record; a count the
        // records do not hold is named once the wave's name is known.
        const vrlp::io::ChunkLoops loops = smpl.loops();
        s.root_key = int16_t(smpl.unity_note() & 0x7F);
        s.fine_tune = 0;
        s.loop_mode = loops.loops() ? 1 : 0;
        p.loop_chunk[size_t(cur)] = "smpl";
        p.loops_counted[size_t(cur)] = loops;
        if (loops.loops()) {
          const LoopFields f = loop_fields(smpl.loop_start(), uint64_t(smpl.loop_end()) + 1);
          s.loop_start = f.start;
          s.loop_end = f.end;
          p.loop_from_smpl[size_t(cur)] = 1;
        }
        break;
      }
      case kWsmp: {
        dls_wsmp::Head ws;
        if (!read_wsmp(c, ws, why)) return broken(why);
        s.root_key = int16_t(ws.unity & 0x7F);
        s.fine_tune = ws.fine;
        // A chunk that counts loops says whether the wave loops: with the
        // first when it holds its record, else without one.
        if (ws.loops.declared) {
          s.loop_mode = ws.loops.loops() ? 1 : 0;
          p.loop_chunk[size_t(cur)] = "wsmp";
          p.loops_counted[size_t(cur)] = ws.loops;
          p.loop_from_smpl[size_t(cur)] = 0;
        }
        if (ws.loops.loops()) {
          const dls_wsmp::RecordLoop loop = dls_wsmp::record_loop(ws.loop_start, ws.loop_length);
          s.loop_start = loop.start;
          s.loop_end = loop.end;
        }
        p.release_loop[size_t(cur)] = ws.loops.loops() && ws.loop_type == kReleaseLoop;
        break;
      }
      case kWvst:
        if (c.avail < 17)
          return broken(text_printf("its \"wvst\" chunk holds %llu bytes, fewer than 17", (unsigned long long)c.avail));
        pairs[size_t(cur)].present = true;
        pairs[size_t(cur)].channel = c.body[0];
        std::memcpy(pairs[size_t(cur)].id.data(), c.body + 1, 16);
        break;
      default:
        break;
    }
  }

  for (uint32_t i = 0; i < p.sample_count; ++i) {
    SAMPLEDATA& s = p.samples[i];
    if (uint64_t(s.data_bytes) < declared[i])
      p.losses.add(text_printf("wave %u ('%s'): %d of its %u bytes of audio are in the file", i + 1, s.name,
                               s.data_bytes, declared[i]));
    p.losses.loop_count(get_text(s.name), p.loop_chunk[i], p.loops_counted[i]);
    if (s.bytes_per_sample <= 0) continue;
    const int32_t frames = s.data_bytes / s.bytes_per_sample;
    // A "smpl" loop names its last frame: one that runs backwards is put in
    // order before that frame is made the end.
    const bool last = i < p.loop_from_smpl.size() && p.loop_from_smpl[i] != 0;
    const vrlp::formats::ReadLosses::Loop loop = p.losses.read_loop(
        get_text(s.name), s.loop_start, int64_t(s.loop_end) - (last ? 1 : 0), frames, s.loop_mode != 0, last);
    s.loop_start = loop.start;
    s.loop_end = loop.end;
    if (!loop.loops) s.loop_mode = 0;
  }

  // Waves whose "wvst" chunks carry one id are the halves of a stereo pair.
  // A wave joins at most one pair: the earliest unpaired wave of the other
  // channel with the same id.
  std::unordered_map<std::string, std::array<std::deque<uint32_t>, 2>> waiting;
  for (uint32_t q = 0; q < p.sample_count; ++q) {
    const Pair& pq = pairs[q];
    if (!pq.present || pq.channel > 1) continue;
    auto& lists = waiting[std::string(reinterpret_cast<const char*>(pq.id.data()), 16)];
    std::deque<uint32_t>& others = lists[1 - pq.channel];
    if (others.empty()) {
      lists[pq.channel].push_back(q);
      continue;
    }
    const uint32_t j = others.front();
    others.pop_front();
    const bool j_left = pairs[j].channel == 0;
    SAMPLEDATA& left = p.samples[j_left ? j : q];
    SAMPLEDATA& right = p.samples[j_left ? q : j];
    const uint32_t left_index = j_left ? j : q, right_index = j_left ? q : j;
    left.stereo_role = SAMPLE_LEFT;
    left.partner = int16_t(right_index + 1);
    right.stereo_role = SAMPLE_RIGHT;
    right.partner = int16_t(left_index + 1);
    left.channels = right.channels = 2;
    // A wave whose name already tells its channel keeps it as it is.
    if (!ends_with_channel(get_text(left.output_name), 'L')) set_text(left.output_name, get_text(left.output_name) + "-L");
    if (!ends_with_channel(get_text(right.output_name), 'R'))
      set_text(right.output_name, get_text(right.output_name) + "-R");
  }
  return true;
}

bool DLS::read_instruments(Parse& p) {
  p.presets.clear();
  p.layers.clear();
  p.zones.clear();
  p.instruments = p.regions = 0;
  p.level = 0;
  if (!has_instruments_) return true;
  const uint64_t end = std::min(instruments_after_, file_size_);
  auto walk = [&] { return FlatWalker(image_, instruments_file_, end); };

  uint64_t instruments = 0, regions = 0;
  bool level1 = false, level2 = false;
  {
    FlatWalker w = walk();
    Chunk c;
    while (w.next(c)) {
      if (c.id == kList) {
        instruments += c.type == kIns;
        regions += c.type == kRgn || c.type == kRgn2;
        level1 |= c.type == kRgn;
        level2 |= c.type == kRgn2;
      }
      level1 |= c.id == kArt1;
      level2 |= c.id == kArt2;
    }
  }
  if (instruments > kMaxInstruments || regions > kMaxRegions) {
    p.error = text_printf("the collection holds %llu instruments and %llu regions; at most %llu and %llu can be read",
                     (unsigned long long)instruments, (unsigned long long)regions,
                     (unsigned long long)kMaxInstruments, (unsigned long long)kMaxRegions);
    return false;
  }
  p.level = level1 && level2 ? 12 : level2 ? 2 : 1;
  p.instruments = uint32_t(instruments);
  p.regions = uint32_t(regions);
  p.presets.assign(size_t(instruments) + 4, PRESETDATA{});
  p.layers.assign(size_t(instruments) + 4, LAYERDATA{});
  p.zones.assign(size_t(regions) + 16, ZONEDATA{});
  for (uint32_t i = 1; i <= instruments + 1; ++i) std::snprintf(p.presets[i].name, sizeof p.presets[i].name, "Instrument%u", i);
  for (uint32_t i = 0; i < instruments; ++i) {
    LAYERDATA& l = p.layers[i];
    set_text(l.name, "layer 1");
    l.gens[GEN_KEY_RANGE] = int16_t(FULL_RANGE);
    l.gens[GEN_VEL_RANGE] = int16_t(FULL_RANGE);
    l.gens[GEN_INSTRUMENT] = int16_t(i);
    l.gen_set[GEN_KEY_RANGE] = l.gen_set[GEN_VEL_RANGE] = l.gen_set[GEN_INSTRUMENT] = 1;
    reflist::append_layer(p.presets[i + 1].layer_list, i);
  }
  // A region that names no wave plays none.
  for (ZONEDATA& z : p.zones) z.sample = 0xFFFF;

  std::vector<uint8_t> listed(static_cast<size_t>(regions)), own_wsmp(static_cast<size_t>(regions));
  // Per region: the loops its own "wsmp" counts against the records it holds.
  std::vector<vrlp::io::ChunkLoops> counted(static_cast<size_t>(regions));
  std::vector<uint64_t> ends;
  uint32_t instrument = 0;  // 1-based, 0 none yet
  uint32_t first_zone = 0, zones_met = 0;
  int64_t zone = -1;
  std::vector<Chunk> instrument_art;  // instrument-level articulation of the open instrument
  std::string why;
  int64_t announced_regions = -1;  // the open instrument's "insh" count
  // Regions that link to a wave the pool lacks, told once the names are read.
  struct Dangling {
    uint32_t instrument, region, entry;
  };
  std::vector<Dangling> dangling;
  // The wave each link can name: the wave whose list lies where the pool
  // table's entry points, or without a table the pool's waves in order.
  std::vector<int64_t> wave_of_link;
  if (has_pool_table_) {
    std::unordered_map<uint64_t, uint32_t> wave_at;
    for (uint32_t i = 0; i < p.wave_lists.size(); ++i) wave_at.emplace(p.wave_lists[i] - (wave_pool_file_ + 12), i);
    wave_of_link.assign(cues_.size(), -1);
    for (size_t k = 0; k < cues_.size(); ++k) {
      const auto it = wave_at.find(cues_[k]);
      if (it != wave_at.end()) wave_of_link[k] = it->second;
    }
  } else {
    for (uint32_t i = 0; i < p.sample_count; ++i) wave_of_link.push_back(i);
  }
  auto count_regions = [&] {
    if (instrument > 0 && announced_regions > int64_t(zones_met - first_zone))
      p.losses.add(text_printf("instrument %u ('%s'): its header announces %lld regions, the file holds %u", instrument,
                               p.presets[instrument].name, (long long)announced_regions, zones_met - first_zone),
                   uint32_t(std::min<int64_t>(announced_regions - (zones_met - first_zone), UINT32_MAX)));
    announced_regions = -1;
  };
  auto where = [&] {
    return zone >= int64_t(first_zone) ? text_printf("instrument %u ('%s'), region %lld: ", instrument,
                                                p.presets[instrument].name, (long long)(zone - first_zone + 1))
                                       : text_printf("instrument %u ('%s'): ", instrument, p.presets[instrument].name);
  };
  // The instrument's and the region's header chunks and the wave link hold 12 bytes.
  auto too_short = [&](const Chunk& c) {
    const char id[5] = {char(c.id), char(c.id >> 8), char(c.id >> 16), char(c.id >> 24), 0};
    p.error = where() + text_printf("its \"%s\" chunk holds %llu bytes, fewer than 12", id, (unsigned long long)c.avail);
    return false;
  };
  // One articulation chunk into the slots of zone z of the open instrument.
  auto articulate = [&](const Chunk& a, uint32_t z) {
    const uint32_t before = p.tracked.count;
    if (!convert_articulation(a.body, a.avail, p.zones[z], why, &p.tracked)) return false;
    if (before == 0 && p.tracked.count > 0) {
      p.tracked_instrument = instrument;
      p.tracked_region = z - first_zone + 1;
    }
    return true;
  };
  // Instrument-level articulation reaches every region of the instrument
  // without its own, whether it comes before or after the regions.
  auto close_instrument = [&]() {
    for (const Chunk& a : instrument_art)
      for (uint32_t z = first_zone; z < zones_met && z < regions; ++z)
        if (!p.zones[z].written && !articulate(a, z)) {
          p.error = text_printf("instrument %u ('%s'): its \"%s\" chunk ", instrument, p.presets[instrument].name,
                           a.id == kArt1 ? "art1" : "art2") + why;
          return false;
        }
    instrument_art.clear();
    return true;
  };

  FlatWalker w = walk();
  Chunk c;
  while (w.next(c)) {
    while (!ends.empty() && ends.back() <= c.file) ends.pop_back();
    const size_t depth = ends.size();
    if (c.id == kList) {
      if (ends.size() < 15) ends.push_back(c.after);
      if (c.type == kIns && instrument < instruments) {
        if (!close_instrument()) return false;
        count_regions();
        ++instrument;
        first_zone = zones_met;
        zone = -1;
      } else if ((c.type == kRgn || c.type == kRgn2) && zones_met < regions) {
        zone = zones_met++;
      }
      continue;
    }
    if (instrument == 0) continue;
    const bool zone_open = zone >= int64_t(first_zone);
    ZONEDATA* z = zone_open ? &p.zones[size_t(zone)] : nullptr;
    switch (c.id) {
      case kInsh: {
        if (c.avail < 12) return too_short(c);
        PRESETDATA& pr = p.presets[instrument];
        const uint32_t bank = get_u32le(c.body + 4);
        pr.drum = uint8_t(bank >> 31);
        pr.program = uint16_t(get_u32le(c.body + 8) & 0x7F);
        pr.bank = uint16_t((bank >> 8) & 0x7F);
        announced_regions = get_u32le(c.body);
        break;
      }
      case kInam: {
        PRESETDATA& pr = p.presets[instrument];
        set_text(pr.name, body_text(c, 64));
        SF2::trim_right(pr.name);
        break;
      }
      case kRgnh: {
        if (!z) break;
        if (c.avail < 12) return too_short(c);
        auto range = [&](int at) { return float((get_u16le(c.body + at) & 0x7F) + 256 * (get_u16le(c.body + at + 2) & 0x7F)); };
        z->gens[GEN_KEY_RANGE] = range(0);
        z->gens[GEN_VEL_RANGE] = range(4);
        z->gen_set[GEN_KEY_RANGE] = z->gen_set[GEN_VEL_RANGE] = 1;
        if (!listed[size_t(zone)]) reflist::append_zone(p.layers[instrument - 1].zone_list, uint32_t(zone));
        listed[size_t(zone)] = 1;
        if (const uint16_t group = get_u16le(c.body + 10)) {
          z->gens[GEN_EXCLUSIVE_CLASS] = group;
          z->gen_set[GEN_EXCLUSIVE_CLASS] = 1;
        }
        break;
      }
      case kWlnk: {
        if (!z) break;
        if (c.avail < 12) return too_short(c);
        const uint32_t entry = get_u32le(c.body + 8) & 0xFFFF;
        const int64_t index = entry < wave_of_link.size() ? wave_of_link[entry] : -1;
        if (index >= 0) {
          z->sample = uint16_t(index);
          z->gens[GEN_SAMPLE_ID] = float(index);
          z->gen_set[GEN_SAMPLE_ID] = 1;
        } else {
          dangling.push_back({instrument, uint32_t(zone - first_zone + 1), entry});
        }
        break;
      }
      case kWsmp: {
        if (!z) break;
        dls_wsmp::Head ws;
        if (!read_wsmp(c, ws, why)) {
          p.error = where() + why;
          return false;
        }
        own_wsmp[size_t(zone)] = 1;
        counted[size_t(zone)] = ws.loops;
        z->gens[GEN_ROOT_KEY] = float(ws.unity & 0x7F);
        z->gen_set[GEN_ROOT_KEY] = 1;
        if (ws.loops.loops()) {
          z->gens[GEN_SAMPLE_MODES] = ws.loop_type == kReleaseLoop ? 3 : 1;
          z->gen_set[GEN_SAMPLE_MODES] = 1;
          const dls_wsmp::RecordLoop loop = dls_wsmp::record_loop(ws.loop_start, ws.loop_length);
          z->loop_start = loop.start;
          z->loop_end = loop.end;
        }
        const int q = ws.fine / 100, rest = ws.fine % 100;
        if (rest) z->gens[GEN_FINE_TUNE] = float(rest), z->gen_set[GEN_FINE_TUNE] = 1;
        if (q) z->gens[GEN_COARSE_TUNE] = float(q), z->gen_set[GEN_COARSE_TUNE] = 1;
        if (const int16_t db = int16_t(uint32_t(ws.attenuation) >> 16)) {
          z->gens[GEN_ATTENUATION] = float(db * (-1.0 / 0.385));
          z->gen_set[GEN_ATTENUATION] = 1;
        }
        break;
      }
      case kArt1:
      case kArt2:
        if (depth == 5 && z && c.declared > 8) {
          if (!articulate(c, uint32_t(zone))) {
            p.error = where() + text_printf("its \"%s\" chunk ", c.id == kArt1 ? "art1" : "art2") + why;
            return false;
          }
          z->written = 1;
        } else if (depth == 3) {
          instrument_art.push_back(c);
        }
        break;
      default:
        break;
    }
  }
  if (!close_instrument()) return false;
  count_regions();
  for (const Dangling& d : dangling) {
    const std::string region =
        text_printf("instrument %u ('%s'), region %u: ", d.instrument, p.presets[d.instrument].name, d.region);
    if (!has_pool_table_)
      p.losses.add(region + text_printf("it names wave %u, the pool holds %u", d.entry + 1, p.sample_count));
    else if (d.entry >= cues_.size())
      p.losses.add(region + text_printf("it names entry %u of the pool table, which holds %zu", d.entry + 1,
                                        cues_.size()));
    else
      p.losses.add(region + text_printf("entry %u of the pool table points at no wave", d.entry + 1));
  }

  for (uint32_t i = 0; i < regions; ++i) {
    ZONEDATA& z = p.zones[i];
    if (z.sample >= p.sample_count) continue;
    const SAMPLEDATA& s = p.samples[z.sample];
    // A region without a "wsmp" of its own plays its wave as the wave's own
    // "wsmp" (or "smpl") describes it: root key, tuning and loop. The wave's
    // tuning stays the sample's own; a region's own "wsmp" replaces it, so
    // the region keeps what its tuning adds to the wave's (the wave's scaled
    // by the region's cents per key, as players scale a sample's correction).
    if (own_wsmp[i]) {
      p.losses.loop_count(get_text(s.name), "wsmp", counted[i]);
      take_out_sample_correction(z, SF2::round_int(s.fine_tune));
    } else {
      z.gens[GEN_ROOT_KEY] = float(s.root_key);
      z.gen_set[GEN_ROOT_KEY] = 1;
      if (s.loop_mode) {
        z.gens[GEN_SAMPLE_MODES] = z.sample < p.release_loop.size() && p.release_loop[z.sample] ? 3 : 1;
        z.gen_set[GEN_SAMPLE_MODES] = 1;
        z.loop_start = s.loop_start;
        z.loop_end = s.loop_end;
      }
    }
    if (!z.gen_set[GEN_SAMPLE_MODES] || s.bytes_per_sample <= 0) continue;
    const int32_t frames = s.data_bytes / s.bytes_per_sample;
    const int mode = SF2::round_int(z.gens[GEN_SAMPLE_MODES]);
    const vrlp::formats::ReadLosses::Loop loop =
        p.losses.read_loop(get_text(s.name), z.loop_start, z.loop_end, frames, mode == 1 || mode == 3);
    z.loop_start = loop.start;
    z.loop_end = loop.end;
    if (!loop.loops) z.gens[GEN_SAMPLE_MODES] = 0;
  }
  return true;
}

void DLS::read_info(Parse& p) {
  for (std::string& t : p.texts) t.clear();
  static const uint32_t kTexts[] = {fourcc("ICMT"), fourcc("ICOP"), fourcc("ICRD"), fourcc("IENG"),
                                    fourcc("INAM"), fourcc("IPRD"), fourcc("ISBJ"), fourcc("ISFT")};
  const uint64_t pool_end = has_wave_pool_ ? wave_pool_after_ : 0;
  FlatWalker w(image_, 12, file_size_);
  Chunk c;
  while (w.next(c)) {
    if (c.id == kList && c.type == kLins) {
      w.skip(c);
      continue;
    }
    if (has_wave_pool_ && c.file >= wave_pool_file_ && c.file < pool_end) continue;
    if (std::find(std::begin(kTexts), std::end(kTexts), c.id) == std::end(kTexts)) continue;
    for (int slot = 1; slot < SF2::INFO_COUNT; ++slot)
      if (fourcc_of(SF2::info_ids[slot]) == c.id) p.texts[slot] = body_text(c, 1000);
  }
}

namespace vrlp::formats {
ReadResult read_dls(const ReadInputs& in) {
  DLS module;
  return module.read(in);
}
}  // namespace vrlp::formats
