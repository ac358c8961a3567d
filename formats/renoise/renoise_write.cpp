// Writing one preset as Renoise instruments (.xrni): a Renoise instrument
// has one velocity layer and one sample per key, so a preset becomes one
// file per velocity point and, within it, one file per part of zones that
// do not overlap on the keyboard. Each file is a ZIP archive of FLAC samples
// and an "Instrument.xml" of document version 4 with a volume envelope.
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "formats/audio/flac_codec.h"
#include "formats/held_spans.h"
#include "formats/write_failure.h"
#include "model/io/byte_sink.h"
#include "model/io/endian.h"
#include "formats/renoise/renoise.h"
#include "formats/program_samples/conversion_files.h"
#include "formats/program_samples/encode_ahead.h"
#include "formats/renoise/zip_archive.h"
#include "model/effective.h"
#include "model/source_format.h"
#include "model/file_names.h"
#include "model/pipeline.h"
#include "platform/host.h"

namespace {

// Links count, dangling or not: a name is taken by any directory entry.
bool exists(const std::string& p) { return vrlp::name_taken(p); }

// "%f" in the C locale, whatever the program's locale.
std::string f6(double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
  return std::string(buf, r.ptr);
}

std::string folder_of(const std::string& path) {
  const size_t cut = path.find_last_of('/');
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

bool in_range(const RENOISE::ZONE_ENTRY& e, int32_t v) { return v >= e.vel_low && v <= e.vel_high; }

// The letters that tell a preset's parts apart in their file names: A to Z
// for the first 26, then AA, AB, ..., ZZ, AAA, ... as a spreadsheet names
// its columns.
std::string part_letters(int32_t part) {
  std::string out;
  for (int64_t n = int64_t(part) + 1; n > 0; n = (n - 1) / 26) out.insert(out.begin(), char('A' + (n - 1) % 26));
  return out;
}

using vrlp::formats::ConversionSampleFiles;
using vrlp::formats::EncodeAhead;
using vrlp::formats::SampleFileContent;

// The active entries of part in key order; neighbours that overlap share the
// keys between them at the middle.
std::vector<RENOISE::ZONE_ENTRY> part_entries(const RENOISE& r, int32_t part) {
  std::vector<RENOISE::ZONE_ENTRY> work;
  if (part >= 1 && size_t(part) <= r.part_members.size())
    for (const uint32_t i : r.part_members[size_t(part) - 1]) work.push_back(r.zone_entries[i]);
  std::stable_sort(work.begin(), work.end(),
                   [](const RENOISE::ZONE_ENTRY& a, const RENOISE::ZONE_ENTRY& b) { return a.key_low < b.key_low; });
  for (size_t i = 0; i + 1 < work.size(); ++i) {
    RENOISE::ZONE_ENTRY& c = work[i];
    RENOISE::ZONE_ENTRY& d = work[i + 1];
    if (d.key_low >= c.key_high) continue;
    const int32_t m = (c.key_high + d.key_low) / 2;
    c.key_high = m;
    d.key_low = m + 1;
    if (c.key_high < c.key_low) c.key_high = c.key_low;
    if (d.key_low > d.key_high) d.key_low = d.key_high;
  }
  return work;
}

// One archive sample per model sample the entries use, in the archive's
// order (by key): the first of work's entries that uses it.
std::vector<size_t> archive_samples(const std::vector<RENOISE::ZONE_ENTRY>& work) {
  std::vector<int32_t> used;
  for (const RENOISE::ZONE_ENTRY& e : work) used.push_back(e.sample);
  std::sort(used.begin(), used.end());
  used.erase(std::unique(used.begin(), used.end()), used.end());
  std::vector<size_t> first;
  for (int32_t sample : used) {
    size_t e = 0;
    while (work[e].sample != sample) ++e;
    first.push_back(e);
  }
  std::stable_sort(first.begin(), first.end(), [&](size_t a, size_t b) { return work[a].key_low < work[b].key_low; });
  return first;
}

// The FLAC encoding an entry's sample gets, and what tells it from others.
// The frames a FLAC stream holds, from its STREAMINFO block (the first
// kStreamHead bytes of the stream); -1 when they are not there or unknown.
constexpr size_t kStreamHead = 26;
int64_t stream_frames(const uint8_t (&head)[kStreamHead]) {
  if (std::memcmp(head, "fLaC", 4) != 0 || (head[4] & 0x7F) != 0) return -1;
  const uint64_t total = (uint64_t(head[21] & 0x0F) << 32) | vrlp::io::get_u32be(head + 22);
  return total ? int64_t(std::min<uint64_t>(total, INT32_MAX)) : -1;
}

struct FlacItem {
  SampleFileContent content;
  std::string key;
  int32_t sample = 0;
  int channels = 1, depth = 0;
  uint32_t rate = 1;
};

FlacItem flac_item(const SF2& bank, int32_t bank_index, const FormOptions& options, const RENOISE::ZONE_ENTRY& e) {
  const SAMPLEDATA& S = bank.samples[size_t(e.sample)];
  const bool interleaved = S.interleaved || (S.channels == 2 && !S.has_partner(bank.sample_count));
  FlacItem f;
  f.sample = e.sample;
  f.channels = e.stereo || interleaved ? 2 : 1;
  f.depth = writer_depth(options, 0);
  f.rate = uint32_t(std::max(SF2::round_int(S.rate), 1));
  f.content = vrlp::formats::sample_file_content(bank, bank_index, e.sample);
  f.content.channels = f.channels;
  f.content.partner = e.stereo ? e.partner_sample : -1;
  f.content.bits = f.depth;
  f.key = ConversionSampleFiles::encoding_key("flac", f.content);
  return f;
}

// What an entry plays of its sample, as a sample entry of the document
// holds it: the pitch, the loop (in order, before it is held inside the
// audio written), the level and pan, and the envelope values its zone sets.
// Zones that share a sample at different roots, tunes, loops, levels or
// pans get a sample entry each, the audio stored again for each, so that
// every key plays as its zone does; entries alike share one.
struct Played {
  int32_t sample = 0, partner = -1;
  uint8_t stereo = 0;
  int32_t base_note = 60, finetune = 0;
  vrlp::formats::PlayedLoop loop;
  float volume = 1.0f, panning = 0.5f;
  float envelope[5] = {0, 0, 0, 100, 0};  // attack, hold, decay, sustain, release
  uint8_t envelope_set[5] = {};

  // What a sample entry holds of it with its audio.
  vrlp::formats::PlayedSample stored() const {
    vrlp::formats::PlayedSample p;
    p.sample = uint32_t(sample);
    p.partner = partner;
    p.values.loop = loop;
    p.values.root = base_note;
    p.values.tune = finetune;
    p.values.pan = panning;
    p.values.level = volume;
    return p;
  }
};

Played played(const SF2& bank, int32_t preset, PresetGlobals& globals, const RENOISE::ZONE_ENTRY& e) {
  Played p;
  const SAMPLEDATA& S = bank.samples[size_t(e.sample)];
  const ZONEDATA& Z = bank.zones[size_t(e.zone)];
  p.sample = e.sample;
  p.stereo = e.stereo;
  p.partner = e.stereo ? e.partner_sample : -1;
  float v[EFFECTIVE_SLOTS];
  uint8_t set[EFFECTIVE_SLOTS];
  resolve_zone_parameters(bank, uint32_t(preset), uint32_t(e.layer), uint32_t(e.zone), v, set, nullptr, true,
                          &globals.of(uint32_t(e.layer)));
  float pv[EFFECTIVE_SLOTS] = {};
  uint8_t pset[EFFECTIVE_SLOTS] = {};
  if (e.stereo)
    resolve_zone_parameters(bank, uint32_t(preset), uint32_t(e.partner_layer), uint32_t(e.partner_zone), pv, pset,
                            nullptr, true, &globals.of(uint32_t(e.partner_layer)));
  // The tuning of the pair is one tuning: the zone's own, else its partner's.
  auto tuning = [](const float* x, const uint8_t* f) {
    return (f[GEN_FINE_TUNE] ? SF2::round_int(x[GEN_FINE_TUNE]) : 0) +
           100 * (f[GEN_COARSE_TUNE] ? SF2::round_int(x[GEN_COARSE_TUNE]) : 0);
  };
  if (set[GEN_FINE_TUNE] || set[GEN_COARSE_TUNE]) p.finetune = tuning(v, set);
  else if (e.stereo) p.finetune = tuning(pv, pset);
  // The sample's own pitch correction, where the source keeps it apart
  // from the zones, plays with every zone of the sample.
  if (sample_tune_is_separate(bank.source_format)) p.finetune += SF2::round_int(S.fine_tune);
  float pan = 0;
  if (set[GEN_PAN]) pan += v[GEN_PAN];
  if (e.stereo && pset[GEN_PAN]) pan += pv[GEN_PAN];
  p.panning = std::clamp((pan + 50.0f) * 0.01f, 0.0f, 1.0f);
  p.volume = set[GEN_ATTENUATION] ? float(std::pow(10.0, double(v[GEN_ATTENUATION]) * 0.05)) : 1.0f;
  const int gens[5] = {GEN_VOL_ENV_ATTACK, GEN_VOL_ENV_HOLD, GEN_VOL_ENV_DECAY, GEN_VOL_ENV_SUSTAIN,
                       GEN_VOL_ENV_RELEASE};
  for (int k = 0; k < 5; ++k)
    if (set[gens[k]]) p.envelope[k] = v[gens[k]], p.envelope_set[k] = 1;
  // A zone without its own root key plays its sample's.
  p.base_note = Z.gen_set[GEN_ROOT_KEY] ? SF2::round_int(Z.gens[GEN_ROOT_KEY]) : S.root_key;
  if (set[GEN_SCALE_TUNING] && SF2::round_int(v[GEN_SCALE_TUNING]) < 99) p.base_note = e.key_low;
  p.loop = vrlp::formats::zone_played_loop(Z, S);
  return p;
}

class Quiet : public vrlp::Reporter {
 public:
  void status(const std::string&) override {}
  int message(const std::string&, const std::string&, int) override { return 0; }
  void sample_progress(int) override {}
  void status_bar(int, const std::string&) override {}
  void pump() override {}
};

// The samples a conversion encodes ahead on spare processors while the
// archives are written: those of the preset being written and, while the
// presets come one after the next, of the presets after it, in the order the
// archives take them. The audio is fetched here, on the writer's thread, in
// that order; a worker only runs the encoder on it.
class FlacAhead {
 public:
  // At most this many workers; what they hold stays within the window.
  static constexpr unsigned MOST_WORKERS = 3;
  static constexpr uint64_t WINDOW = uint64_t(4) << 20;
  static constexpr int32_t AHEAD = 8;

  // The conversion's, ready for preset; nullptr when every sample is encoded
  // as it comes: no conversion, no spare processor, or dither, whose noise
  // runs on from one sample to the next.
  static FlacAhead* of(const RENOISE::WriteEnv& env, int32_t preset) {
    if (!env.run || env.options.FDither || g_dither_switch) return nullptr;
    FlacAhead& a = env.run->state<FlacAhead>();
    if (!a.tried) {
      a.tried = true;
      const unsigned n = std::min(EncodeAhead::workers_to_start(), MOST_WORKERS);
      if (n > 0) a.pool_ = std::make_unique<EncodeAhead>(n, WINDOW);
    }
    if (!a.pool_ || a.pool_->workers() == 0) return nullptr;
    if (a.bank_ != &env.bank || a.bank_index_ != env.bank_index) {
      a.bank_ = &env.bank;
      a.bank_index_ = env.bank_index;
      a.last_preset_ = 0;
      a.planned_.clear();
      a.next_preset_ = 0;
      a.pending_.reset();
      a.unread_.clear();
      a.refused_.clear();
    }
    // Presets in turn are planned on up to AHEAD presets further; after a
    // jump only the preset itself, until the presets come in turn again. A
    // conversion of some of the bank's presets (the tree's) may stop or jump
    // anywhere: what is encoded for presets it skips is lost work.
    if (preset != a.last_preset_) {
      const bool in_turn = preset == a.last_preset_ + 1;
      if (!in_turn || a.next_preset_ < preset) {
        a.planned_.clear();
        a.pending_.reset();
        a.next_preset_ = preset;
      }
      a.last_planned_ = in_turn ? std::min(int32_t(env.bank.preset_count), preset + AHEAD) : preset;
      a.last_preset_ = preset;
    }
    return &a;
  }

  // Keeps what the workers made, and fetches and queues the next samples
  // while the window has room.
  void top_up(const RENOISE::WriteEnv& env, ConversionSampleFiles& kept) {
    keep_made(kept);
    for (;;) {
      if (!pending_) {
        while (planned_.empty() && next_preset_ > 0 && next_preset_ <= last_planned_) plan(env, next_preset_++);
        if (planned_.empty()) return;
        Fetched f;
        f.item = std::move(planned_.front());
        planned_.pop_front();
        if (kept.encoded(f.item.key) || pool_->queued(f.item.key) || unread_.count(f.item.key) ||
            refused_.count(f.item.key))
          continue;
        // A sample that would fill the window alone is encoded when its turn
        // comes; the others are fetched once the window has room for them.
        const SAMPLEDATA& S = env.bank.samples[size_t(f.item.sample)];
        const uint64_t guess = charge_of(uint64_t(std::max(S.data_bytes, 0)) * uint64_t(f.item.channels));
        if (guess > WINDOW) continue;
        if (!pool_->room(guess)) {
          planned_.push_front(std::move(f.item));
          return;
        }
        if (!env.samples.fetch(uint16_t(f.item.sample), f.item.channels, f.item.depth, f.audio) ||
            f.audio.left_bytes == 0) {
          // The writer takes the audio as it came, as if it had fetched it.
          unread_.emplace(f.item.key, std::move(f.audio));
          continue;
        }
        pending_ = std::move(f);
      }
      const uint64_t audio_bytes = uint64_t(pending_->audio.left_bytes) + pending_->audio.right_bytes;
      const uint64_t charge = charge_of(audio_bytes);
      if (charge > WINDOW) {
        pending_.reset();
        continue;
      }
      if (!pool_->room(charge)) return;
      auto job = std::make_shared<Fetched>(std::move(*pending_));
      pending_.reset();
      const std::string key = job->item.key;
      contents_[key] = job->item.content;
      pool_->queue(key, charge, [job, options = env.options](vrlp::io::ByteSink& sink) {
        const SAMPLEBUFFERS& a = job->audio;
        return encode_flac(sink, options, a.left.empty() ? nullptr : a.left.data(),
                           a.right.empty() ? nullptr : a.right.data(), a.left_bytes, a.right_bytes, a.bits,
                           job->item.rate);
      }, size_t(stream_room(audio_bytes)));
    }
  }

  enum class Taken { None, Made, Refused };
  // The item's encoding when it was queued: kept for the conversion, or
  // (where the conversion cannot keep it) in bytes; Refused when the encoder
  // refused the audio, as it would again.
  Taken take(const FlacItem& item, ConversionSampleFiles& kept, std::optional<ConversionSampleFiles::Encoding>& coded,
             std::vector<uint8_t>& bytes) {
    if (refused_.erase(item.key)) return Taken::Refused;
    std::optional<EncodeAhead::Result> made = pool_->take(item.key);
    contents_.erase(item.key);
    if (!made) return Taken::None;
    if (!made->ok) return Taken::Refused;
    coded = kept.keep_encoded("flac", item.content, made->bytes);
    if (!coded) bytes = std::move(made->bytes);
    return Taken::Made;
  }

  // Audio fetched ahead and not queued (it could not be read, or it waits
  // for room), which the writer takes as its own fetch would have given it;
  // read tells which.
  bool take_fetched(const FlacItem& item, SAMPLEBUFFERS& audio, bool& read) {
    if (pending_ && pending_->item.key == item.key) {
      audio = std::move(pending_->audio);
      pending_.reset();
      read = true;
      return true;
    }
    const auto it = unread_.find(item.key);
    if (it == unread_.end()) return false;
    audio = std::move(it->second);
    unread_.erase(it);
    read = false;
    return true;
  }

 private:
  struct Fetched {
    FlacItem item;
    SAMPLEBUFFERS audio;
  };
  // Room for the stream made of audio, which is seldom larger.
  static uint64_t stream_room(uint64_t audio_bytes) { return audio_bytes + audio_bytes / 16 + 8192; }
  // The audio and the room for its stream.
  static uint64_t charge_of(uint64_t audio_bytes) { return audio_bytes + stream_room(audio_bytes); }

  void keep_made(ConversionSampleFiles& kept) {
    pool_->take_made([&](const std::string& key, EncodeAhead::Result& r) {
      const auto it = contents_.find(key);
      if (it == contents_.end()) return;
      if (r.ok) kept.keep_encoded("flac", it->second, r.bytes);
      else refused_.insert(key);
      contents_.erase(it);
    });
  }

  // The samples of preset in the order its archives take them, as
  // export_instrument groups it.
  void plan(const RENOISE::WriteEnv& env, int32_t preset) {
    Quiet quiet;
    RENOISE r;
    r.convert_zones(env.bank, uint32_t(preset), quiet);
    r.combine_stereo(env.bank, quiet);
    r.sort_zones();
    r.velocity_points(quiet);
    r.sort_for_parts();
    for (const int32_t v : r.vel_points) {
      for (RENOISE::ZONE_ENTRY& e : r.zone_entries) e.active = in_range(e, v);
      r.assign_parts();
      for (int32_t p = 1; p <= r.part_count; ++p) {
        const std::vector<RENOISE::ZONE_ENTRY> work = part_entries(r, p);
        for (const size_t e : archive_samples(work))
          planned_.push_back(flac_item(env.bank, env.bank_index, env.options, work[e]));
      }
    }
  }

  bool tried = false;
  std::unique_ptr<EncodeAhead> pool_;
  const SF2* bank_ = nullptr;
  int32_t bank_index_ = -1;
  int32_t last_preset_ = 0;   // the preset of the last call
  int32_t next_preset_ = 0;   // the next preset to plan
  int32_t last_planned_ = 0;  // the last preset planning may reach
  std::deque<FlacItem> planned_;
  std::optional<Fetched> pending_;  // fetched, waiting for room
  std::unordered_map<std::string, SampleFileContent> contents_;  // of what is queued
  std::unordered_map<std::string, SAMPLEBUFFERS> unread_;
  std::unordered_set<std::string> refused_;  // made, but the encoder refused the audio
};

}  // namespace

namespace vrlp::formats {

std::string xml_text(const std::string& name) {
  std::string out;
  for (char c : vrlp::name_to_utf8(name)) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default:
        out += static_cast<unsigned char>(c) < 0x20 && c != '\t' ? '#' : c;
        break;
    }
  }
  return out;
}

}  // namespace vrlp::formats

void RENOISE::sort_for_parts() {
  std::stable_sort(zone_entries.begin(), zone_entries.end(), [](const ZONE_ENTRY& a, const ZONE_ENTRY& b) {
    if (a.layer != b.layer) return a.layer < b.layer;
    if (a.zone != b.zone) return a.zone < b.zone;
    return a.key_low < b.key_low;
  });
}

void RENOISE::assign_parts() {
  // Each pass makes a part of the active entries, in order, that still have
  // a free key. The entries waiting for a part are waiting[start, end); a
  // pass stops once every key an entry asks for is taken, and only what it
  // looked at moves.
  std::vector<size_t> waiting;
  // The keys any waiting entry asks for lie in [bottom, top].
  int32_t bottom = KEYS, top = -1;
  for (size_t i = 0; i < zone_entries.size(); ++i) {
    ZONE_ENTRY& e = zone_entries[i];
    e.part = 0;
    if (!e.active) continue;
    waiting.push_back(i);
    if (e.key_low <= std::min(e.key_high, KEYS - 1)) {
      bottom = std::min(bottom, std::max(e.key_low, 0));
      top = std::max(top, std::min(e.key_high, KEYS - 1));
    }
  }
  size_t start = 0;
  int32_t k = 0;
  for (bool took = true; took;) {
    ++k;
    took = false;
    uint8_t keys[KEYS] = {};
    int32_t free_keys = std::max(top - bottom + 1, 0);
    size_t i = start;
    for (; i < waiting.size() && free_keys > 0; ++i) {
      ZONE_ENTRY& e = zone_entries[waiting[i]];
      bool free_key = false;
      for (int32_t x = e.key_low; x <= e.key_high && x < KEYS; ++x) free_key |= keys[x] == 0;
      if (!free_key) continue;
      for (int32_t x = e.key_low; x <= e.key_high && x < KEYS; ++x)
        if (!keys[x]) keys[x] = 1, free_keys -= x >= bottom ? 1 : 0;
      e.part = k;
      took = true;
    }
    // The ones looked at and left go back in their order, just before the rest.
    size_t kept = i;
    for (size_t r = i; r-- > start;)
      if (zone_entries[waiting[r]].part == 0) waiting[--kept] = waiting[r];
    start = kept;
  }
  part_count = k - 1;
  part_members.assign(size_t(part_count), {});
  for (size_t i = 0; i < zone_entries.size(); ++i) {
    const ZONE_ENTRY& e = zone_entries[i];
    if (e.active && e.part >= 1 && e.part <= part_count) part_members[size_t(e.part) - 1].push_back(uint32_t(i));
  }
}

void RENOISE::build_envelope(float attack, float hold, float decay, float sustain, float release) {
  std::vector<std::pair<float, float>> p;
  if (hold != 0) {
    p = {{0.0f, 1.0f}, {hold, 1.0f}, {decay, sustain}, {release, 0.0f}};
    sustain_point = 2;
  } else if (decay != 0) {
    p = {{0.0f, 1.0f}, {decay, sustain}, {release, 0.0f}};
    sustain_point = 1;
  } else {
    p = {{0.0f, sustain}, {release, 0.0f}};
    sustain_point = 0;
  }
  if (attack != 0) {
    p.insert(p.begin(), {0.0f, 0.0f});
    p[1].first = attack;
    ++sustain_point;
  }
  envelope_point_count = int32_t(p.size());
  for (size_t i = 0; i < p.size(); ++i) {
    envelope_x[i] = p[i].first;
    envelope_y[i] = p[i].second;
  }
}

std::string RENOISE::instrument_xml(const WriteEnv& env, const std::string& name, const std::vector<RSAMPLE>& samples,
                                    const int32_t (&split_map)[KEYS]) const {
  using vrlp::formats::xml_text;
  const bool from_renoise = env.bank.source_format == SOURCE_RENOISE;
  std::string d;
  d += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  d += "<RenoiseInstrument doc_version=\"4\">\n";
  d += "  <Name>" + xml_text(name) + "</Name>\n";
  d += "  <SplitMap>\n";
  for (int k = 0; k < 120; ++k) d += "    <Split>" + std::to_string(split_map[k]) + "</Split>\n";
  d += "  </SplitMap>\n";
  d += "  <Samples>\n";
  for (const RSAMPLE& s : samples) {
    d += "    <Sample>\n";
    d += "      <Name>" + xml_text(s.name) + "</Name>\n";
    d += "      <Volume>" + f6(s.volume) + "</Volume>\n";
    d += "      <Panning>" + f6(s.panning) + "</Panning>\n";
    d += "      <Finetune>" + std::to_string(s.finetune) + "</Finetune>\n";
    d += "      <BaseNote>" + std::to_string(s.base_note) + "</BaseNote>\n";
    const SAMPLEDATA* src = from_renoise && s.sample_index >= 0 && uint32_t(s.sample_index) < env.bank.sample_count &&
                                    size_t(s.sample_index) < env.bank.samples.size()
                                ? &env.bank.samples[size_t(s.sample_index)]
                                : nullptr;
    if (src) {
      d += std::string("      <BeatSyncIsActive>") + (src->renoise_beat_sync == 1 ? "true" : "false") +
           "</BeatSyncIsActive>\n";
      d += "      <BeatSyncLines>" + std::to_string(src->renoise_beat_lines) + "</BeatSyncLines>\n";
      d += "      <NewNoteAction>" + xml_text(get_text(src->renoise_nna)) + "</NewNoteAction>\n";
      d += "      <InterpolationMode>" + xml_text(get_text(src->renoise_interpolation)) + "</InterpolationMode>\n";
    } else {
      d += "      <BeatSyncIsActive>false</BeatSyncIsActive>\n";
      d += "      <BeatSyncLines>16</BeatSyncLines>\n";
      d += "      <NewNoteAction>None</NewNoteAction>\n";
      d += "      <InterpolationMode>Cubic</InterpolationMode>\n";
    }
    d += "      <LoopMode>" + s.loop_mode + "</LoopMode>\n";
    d += "      <LoopStart>" + std::to_string(s.loop_start) + "</LoopStart>\n";
    d += "      <LoopEnd>" + std::to_string(s.loop_end) + "</LoopEnd>\n";
    d += "    </Sample>\n";
  }
  d += "  </Samples>\n";
  if (from_renoise) {
    // The envelopes of the document the bank was read from, as its reader kept them.
    if (env.extras && !env.extras->renoise_envelopes.empty())
      d += "  " + env.extras->renoise_envelopes + "</PluginProperties>\n";
  } else {
    d += "  <Envelopes>\n";
    d += "    <Volume>\n";
    d += "      <IsActive>true</IsActive>\n";
    d += "      <InterpolationMode>Linear</InterpolationMode>\n";
    d += "      <SustainIsActive>true</SustainIsActive>\n";
    d += "      <SustainPos>" + f6(envelope_x[std::clamp(sustain_point, 0, 4)]) + "</SustainPos>\n";
    d += "      <LoopStart>0</LoopStart>\n";
    d += "      <LoopEnd>1</LoopEnd>\n";
    d += "      <LoopMode>Off</LoopMode>\n";
    d += "      <Decay>0</Decay>\n";
    d += "      <Nodes>\n";
    d += "        <PlayMode>Linear</PlayMode>\n";
    const float length = envelope_point_count > 0 ? envelope_x[envelope_point_count - 1] + 10.0f : 10.0f;
    d += "        <Length>" + std::to_string(SF2::round_int(length)) + "</Length>\n";
    d += "        <ValueQuantum>0.0</ValueQuantum>\n";
    d += "        <Points>\n";
    for (int i = 0; i < envelope_point_count; ++i)
      d += "          <Point>" + f6(envelope_x[i]) + "," + f6(envelope_y[i]) + "</Point>\n";
    d += "        </Points>\n";
    d += "      </Nodes>\n";
    for (const char* lfo : {"Lfo1", "Lfo2"}) {
      d += std::string("      <") + lfo + ">\n";
      d += "        <Mode>Off</Mode>\n";
      d += "        <Frequency>3</Frequency>\n";
      d += "        <Amplitude>27</Amplitude>\n";
      d += "        <Dephase>0</Dephase>\n";
      d += std::string("      </") + lfo + ">\n";
    }
    d += "    </Volume>\n";
    d += "  </Envelopes>\n";
  }
  d += "</RenoiseInstrument>\n";
  return d;
}

bool RENOISE::write_xrni(const WriteEnv& env, int32_t preset, PresetGlobals& globals, const std::string& path,
                         int32_t part, bool& cancelled, std::string* error, int64_t* size) {
  const SF2& bank = env.bank;
  cancelled = false;
  env.report.status("Renoise export: [" + vrlp::file_name_part(path) + "]");

  const std::vector<ZONE_ENTRY> work = part_entries(*this, part);

  // One export sample per copy of a sample the entries play (made from its
  // first entry), in key order; among equal keys, samples in index order.
  std::vector<Played> plays;
  std::vector<vrlp::formats::PlayedSample> held;
  plays.reserve(work.size());
  for (const ZONE_ENTRY& e : work) {
    plays.push_back(played(bank, preset, globals, e));
    held.push_back(plays.back().stored());
  }
  const vrlp::formats::SampleCopies copies = vrlp::formats::stored_copies(held, false, false);
  std::vector<uint32_t> copy_at(copies.copies.size());  // the copy each export sample holds
  for (uint32_t c = 0; c < copy_at.size(); ++c) copy_at[c] = c;
  std::stable_sort(copy_at.begin(), copy_at.end(), [&](uint32_t a, uint32_t b) {
    const ZONE_ENTRY &x = work[copies.copies[a].first], &y = work[copies.copies[b].first];
    if (x.key_low != y.key_low) return x.key_low < y.key_low;
    return x.sample < y.sample;
  });
  std::vector<size_t> first_entry;
  std::vector<int32_t> sample_of_copy(copies.copies.size());
  for (size_t i = 0; i < copy_at.size(); ++i) {
    first_entry.push_back(copies.copies[copy_at[i]].first);
    sample_of_copy[copy_at[i]] = int32_t(i);
  }
  // The export sample each entry plays.
  std::vector<int32_t> entry_sample(work.size(), 0);
  for (size_t w = 0; w < work.size(); ++w) entry_sample[w] = sample_of_copy[copies.of_play[w]];
  std::vector<RSAMPLE> out;
  for (const size_t e : first_entry) {
    const int32_t sample = work[e].sample;
    char name[272];
    std::memcpy(name, bank.samples[size_t(sample)].name, sizeof name);
    name[sizeof name - 1] = '\0';
    SF2::sanitize_name(name);
    SF2::trim_right(name);
    RSAMPLE r;
    r.name = name;
    r.volume = 1.0f;
    r.panning = 0.5f;
    r.beat_sync_lines = 16;
    r.new_note_action = "None";
    r.interpolation = "Cubic";
    r.loop_mode = "Off";
    r.loop_start = 0;
    r.loop_end = 1;
    r.sample_index = sample;
    r.key_low = work[e].key_low;
    r.key_high = work[e].key_high;
    out.push_back(r);
  }

  int code = 0;
  std::unique_ptr<vrlp::io::FileSink> file = vrlp::io::FileSink::create(path, &code);
  if (!file) {
    if (!write_error_) write_error_ = code;
    const std::string message = vrlp::formats::cant_write(env.options, path, code);
    env.report.status(message);
    if (error) *error = message;
    return false;
  }
  // The archive goes to the file as it is built.
  vrlp::formats::ZipWriter zip(*file);
  // The file's first failure, and whether the status list has it yet.
  std::string failure;
  bool failure_said = false;
  size_t stored = 0;  // samples whose audio the archive holds
  std::vector<uint64_t> copy_bytes(copies.copies.size(), 0);  // what the archive holds of each copy
  vrlp::formats::RunOfCall conversion(env.run);
  FlacAhead* ahead = FlacAhead::of(env, preset);
  float attack = 0, hold = 0, decay = 0, sustain = 100, release = 0;
  vrlp::formats::HeldLoopsTold loops_told;
  // The encodings of this archive that could not be read or made: said
  // once, for the first export sample that plays them.
  std::unordered_set<std::string> lost;
  for (size_t i = 0; i < out.size(); ++i) {
    RSAMPLE& r = out[i];
    const ZONE_ENTRY& e = work[first_entry[i]];
    const Played& p = plays[first_entry[i]];
    const SAMPLEDATA& S = bank.samples[size_t(r.sample_index)];
    char line[400];
    std::snprintf(line, sizeof line, "   Sample%02i: [%s]", int(i), r.name.c_str());
    env.report.status(line);

    const FlacItem wanted = flac_item(bank, env.bank_index, env.options, e);
    const vrlp::formats::SampleFileContent& content = wanted.content;
    // Each distinct sample is encoded once per conversion; the archive
    // stores the FLAC data as it is (deflating it again gains nothing).
    vrlp::formats::ConversionSampleFiles& kept = conversion->state<vrlp::formats::ConversionSampleFiles>();
    if (ahead) ahead->top_up(env, kept);
    std::optional<vrlp::formats::ConversionSampleFiles::Encoding> coded = kept.encoded(wanted.key);
    FLAC flac;
    SAMPLEBUFFERS audio;
    bool fetched = false, read = false, refused = false;
    const bool said = lost.count(wanted.key) > 0;
    if (!coded && ahead && !said) {
      const FlacAhead::Taken taken = ahead->take(wanted, kept, coded, flac.output);
      refused = taken == FlacAhead::Taken::Refused;
      if (taken == FlacAhead::Taken::None) fetched = ahead->take_fetched(wanted, audio, read);
    }
    bool unread = said;
    int64_t frames = -1;  // the frames the stored stream holds, -1 not known
    if (!coded && flac.output.empty() && !refused && !said) {
      if (!fetched) read = env.samples.fetch(uint16_t(r.sample_index), wanted.channels, wanted.depth, audio);
      if (read && audio.left_bytes == 0) read = false;
      if (!read) {
        // What the source lacks: the sample is lost (and counted so once the
        // instrument is written), the rest is written.
        std::snprintf(line, sizeof line, "===> ERROR: Reading sample %i  '%s'", r.sample_index, r.name.c_str());
        env.report.status(line);
        lost.insert(wanted.key);
        unread = true;
      }
      const uint8_t* left = audio.left.empty() ? nullptr : audio.left.data();
      const uint8_t* right = audio.right.empty() ? nullptr : audio.right.data();
      const uint32_t rate = wanted.rate;
      // The encoder writes straight into the conversion's temporary file;
      // where that cannot keep it, the stream is made in memory.
      if (read)
        coded = kept.keep_encoded("flac", content, [&](vrlp::io::ByteSink& sink) {
          return encode_flac(sink, env.options, left, right, audio.left_bytes, audio.right_bytes, audio.bits, rate);
        });
      if (!coded && read) flac.encode(env.options, left, right, audio.left_bytes, audio.right_bytes, audio.bits, rate);
    }
    if (unread) {
    } else if (!coded && flac.output.empty()) {
      std::snprintf(line, sizeof line, "===> ERROR: Can't encode sample %i  '%s'", r.sample_index, r.name.c_str());
      env.report.status(line);
      lost.insert(wanted.key);
      if (failure.empty()) failure = line, failure_said = true;
    } else {
      char item[400];
      std::snprintf(item, sizeof item, "SampleData/Sample%02i (%s).flac", int(i), vrlp::name_to_utf8(r.name).c_str());
      bool added = false;
      if (coded) {
        // A kept encoding's checksum is worked out once per conversion; its
        // bytes go into each archive file to file.
        uint32_t crc = 0;
        added = kept.encoding_crc(*coded, crc)
                    ? zip.add_stored(item, kept.encodings(), kept.encodings_fd(), coded->offset, coded->size, crc)
                    : zip.add_stored(item, kept.encodings(), coded->offset, coded->size);
      } else {
        added = zip.add(item, flac.output.data(), flac.output.size(), false);
      }
      if (!added && failure.empty()) failure = std::string("Can't add ") + item + " to the archive";
      if (added) ++stored, copy_bytes[copy_at[i]] = coded ? coded->size : flac.output.size();
      uint8_t head[kStreamHead] = {};
      bool have = false;
      if (coded) {
        have = kept.encodings().read_exact(coded->offset, head, sizeof head);
      } else if (flac.output.size() >= sizeof head) {
        std::memcpy(head, flac.output.data(), sizeof head);
        have = true;
      }
      if (have) frames = stream_frames(head);
    }

    r.finetune = p.finetune;
    r.panning = p.panning;
    r.volume = p.volume;
    r.base_note = p.base_note;
    if (i == 0) {
      float* envelope[5] = {&attack, &hold, &decay, &sustain, &release};
      for (int k = 0; k < 5; ++k)
        if (p.envelope_set[k]) *envelope[k] = p.envelope[k];
    }
    if (p.loop.looped) {
      // The loop inside the frames the stream holds and in order; one with
      // nothing of it inside them is left out.
      const vrlp::formats::HeldSpan loop = vrlp::formats::zone_held_loop(bank.zones[size_t(e.zone)], S, frames);
      if (loops_told.first(uint32_t(r.sample_index), loop))
        env.report.status(vrlp::formats::held_loop_text(env.options.FLanguage, get_text(S.name), loop));
      if (!loop.empty()) {
        r.loop_mode = "Forward";
        r.loop_start = loop.start;
        r.loop_end = loop.end;
      }
    }

    const int span = progress_span_ > 0 ? progress_span_ : 1000;
    env.report.sample_progress(progress_base_ + int(int64_t(i + 1) * span / int64_t(out.size())));
    env.report.pump();
    if (env.report.cancelled()) {
      cancelled = true;
      return false;
    }
  }

  // Values Renoise expresses differently. Samples that all play at one
  // root take the keys they start at (one sample played at several roots,
  // tunes or loops is one sample).
  const bool several = std::any_of(out.begin(), out.end(), [&](const RSAMPLE& s) { return s.sample_index != out[0].sample_index; });
  if (several && std::all_of(out.begin(), out.end(), [&](const RSAMPLE& s) { return s.base_note == out[0].base_note; }))
    for (RSAMPLE& s : out) s.base_note = s.key_low;
  if (std::any_of(out.begin(), out.end(), [](const RSAMPLE& s) { return s.panning < 0.01f || s.panning > 0.99f; }))
    for (RSAMPLE& s : out) s.panning = 0.5f;
  for (RSAMPLE& s : out) {
    if (s.finetune < -99 || s.finetune > 99) {
      s.base_note -= s.finetune / 100;
      s.finetune %= 100;
    }
  }

  // Every key plays the sample of the entry that covers it, else the nearest one.
  int32_t map[KEYS];
  std::fill(std::begin(map), std::end(map), -1);
  for (size_t w = 0; w < work.size(); ++w) {
    const ZONE_ENTRY& e = work[w];
    for (int32_t k = std::max(e.key_low, 0); k <= e.key_high && k < KEYS; ++k) map[k] = entry_sample[w];
  }
  for (bool changed = true; changed;) {
    changed = false;
    for (int k = 1; k < KEYS; ++k)
      if (map[k] == -1 && map[k - 1] != -1) {
        map[k] = map[k - 1];
        changed = true;
      }
    for (int k = KEYS - 2; k >= 0; --k)
      if (map[k] == -1 && map[k + 1] != -1) {
        map[k] = map[k + 1];
        changed = true;
      }
  }

  build_envelope(attack, hold, decay, float(std::pow(10.0, (double(sustain) - 100.0) * 0.05)), release);
  float previous = 0;
  for (int i = 0; i < envelope_point_count; ++i) {
    envelope_x[i] = envelope_x[i] * 40.0f + (i ? previous : 0.0f);
    previous = envelope_x[i];
  }

  // An instrument none of whose samples could be read plays nothing: no
  // file (the sink's temporary file goes with it).
  if (stored == 0 && failure.empty() && !out.empty()) {
    if (!write_error_) write_error_ = vrlp::formats::SOURCE_LACKS;
    const std::string message = vrlp::formats::no_sample_read(env.options.FLanguage, path);
    env.report.status(message);
    vrlp::report_write_failure(path, message, vrlp::formats::SOURCE_LACKS);
    if (error) *error = message;
    return false;
  }
  const std::string doc = instrument_xml(env, get_text(bank.presets[size_t(preset)].name), out, map);
  const bool built = zip.add("Instrument.xml", reinterpret_cast<const uint8_t*>(doc.data()), doc.size()) && zip.finish();
  const int64_t written = int64_t(file->position());
  if (!built && file->ok()) {
    const std::string message = "Can't build the archive " + path;
    env.report.status(message);
    if (error) *error = message;
    return false;  // the sink's temporary file goes with it
  }
  if (!file->commit(&code)) {
    if (!write_error_) write_error_ = code;
    const std::string message = vrlp::formats::cant_write(env.options, path, code);
    env.report.status(message);
    if (error) *error = message;
    return false;
  }
  if (size) *size = written;
  for (const std::string& said :
       vrlp::formats::stored_copies_lines(env.options.FLanguage, bank, copies, copy_bytes,
                                          vrlp::formats::HOLDS_LOOP | vrlp::formats::HOLDS_PITCH |
                                              vrlp::formats::HOLDS_PAN | vrlp::formats::HOLDS_LEVEL))
    env.report.status(said);
  if (env.report.status_count() > 65000) env.report.clear_status();
  if (!failure.empty()) {
    if (!failure_said) env.report.status(failure);
    if (error) *error = failure;
    return false;
  }
  return true;
}

RENOISE::ExportResult RENOISE::export_instrument(const WriteEnv& env, int32_t preset, const std::string& path) {
  ExportResult result;
  write_error_ = 0;
  const std::string name = vrlp::name_without_extension(path);
  const std::string folder = folder_of(path);
  convert_zones(env.bank, uint32_t(preset), env.report);
  combine_stereo(env.bank, env.report);
  sort_zones();
  velocity_points(env.report);
  sort_for_parts();
  PresetGlobals globals(env.bank, uint32_t(preset));
  // Per suffix, the number below which every numbered name was found taken.
  std::map<std::string, uint64_t> numbered;

  const size_t n = vel_points.size();
  for (size_t i = 0; i < n; ++i) {
    const int32_t v = vel_points[i];
    progress_base_ = int(i * 1000 / n);
    progress_span_ = int(1000 / n);
    env.report.sample_progress(progress_base_);
    for (ZONE_ENTRY& e : zone_entries) e.active = in_range(e, v);
    assign_parts();
    for (int32_t p = 0; p < part_count; ++p) {
      char suffix[32];
      const std::string letters = part_letters(p);
      if (n == 1 && part_count == 1) std::snprintf(suffix, sizeof suffix, ".xrni");
      else if (n == 1) std::snprintf(suffix, sizeof suffix, "%s.xrni", letters.c_str());
      else if (part_count == 1) std::snprintf(suffix, sizeof suffix, "_V%03i.xrni", int(v));
      else std::snprintf(suffix, sizeof suffix, "_V%03i%s.xrni", int(v), letters.c_str());
      std::string target = folder + name + suffix;
      if (exists(target)) {
        uint64_t& k = numbered[suffix];
        for (k = std::max<uint64_t>(k, 1);; ++k) {
          target = folder + name + "(" + std::to_string(k) + ")" + suffix;
          if (!exists(target)) break;
        }
      }
      env.report.status_bar(1, target);
      env.report.pump();
      bool cancelled = false;
      std::string error;
      int64_t size = 0;
      const bool ok = write_xrni(env, preset, globals, target, p + 1, cancelled, &error, &size);
      if (ok || !error.empty()) {
        if (size > 0) {
          result.paths.push_back(target);
          result.written_size += size;
        }
      }
      if (!ok && !cancelled && result.ok) {
        result.ok = false;
        result.error = error;
        result.system_error = write_error_;
      }
      if (cancelled || env.report.cancelled()) {
        zone_entries.clear();
        return result;
      }
    }
  }
  env.report.sample_progress(1000);
  zone_entries.clear();
  return result;
}

namespace vrlp::formats {

WriteResult write_renoise(const WriteInputs& in) {
  WriteResult r;
  RENOISE::WriteEnv env{in.bank, in.options, in.samples, in.report, in.bank_index, in.run, in.extras};
  RENOISE renoise;
  const RENOISE::ExportResult e = renoise.export_instrument(env, in.preset, in.path);
  r.ok = e.ok;
  r.error = e.error;
  r.system_error = e.system_error;
  // Each file's failure is in the status list, said as the file was given up.
  r.error_said = true;
  r.path = e.paths.empty() ? in.path : e.paths.back();
  r.written_size = e.written_size;
  return r;
}

}  // namespace vrlp::formats
