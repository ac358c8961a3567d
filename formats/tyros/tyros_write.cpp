// Writing one preset as Tyros voices: the zones grouped into velocity
// elements (the Renoise module's grouping), eight elements a file, each
// element's level, pan, tuning and envelope derived from its zones, and the
// samples as 16-bit big-endian NWDT chunks.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <random>

#include "formats/conversion_run.h"
#include "formats/program_samples/conversion_files.h"
#include "formats/program_samples/written_runs.h"
#include "formats/held_spans.h"
#include "formats/write_failure.h"
#include "model/io/byte_sink.h"
#include "formats/tyros/tyros.h"
#include "model/effective.h"
#include "model/source_format.h"
#include "model/io/endian.h"
#include "model/file_names.h"
#include "model/pipeline.h"
#include "platform/host.h"

using vrlp::io::ByteSink;
using vrlp::io::ByteWriter;
using vrlp::io::Endian;

namespace {

constexpr uint8_t DEFAULT_SETTINGS[TYROS::SETTINGS] = {
    0x3F, 0x3F, 0x7F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x0A, 0x00,
    0x00, 0x40, 0x40, 0x00, 0x00, 0x00, 0x00, 0x01, 0x7F, 0x40, 0x40, 0x00, 0x40, 0x40, 0x40, 0x0C, 0x40, 0x36, 0x40,
    0x01, 0x00, 0x48, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x00, 0x7F, 0x7F, 0x00, 0x40, 0x40, 0x00};
constexpr uint8_t DEFAULT_BLOCK[TYROS::BLOCK] = {
    0x3F, 0x3F, 0x7F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x7F, 0x40, 0x40, 0x40, 0x00, 0x00, 0x3C, 0x00, 0x7F, 0x00, 0x7F,
    0x01, 0x00, 0x0F, 0x01, 0x01, 0x00, 0x4B, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x7F, 0x7F, 0x7F, 0x70, 0x40, 0x00, 0x40, 0x00, 0x40, 0x00, 0x40, 0x00, 0x40, 0x00, 0x00, 0x3C, 0x40, 0x40,
    0x7F, 0x7F, 0x7F, 0x00, 0x70, 0x00, 0x7F, 0x7F, 0x7F, 0x00, 0x00, 0x30, 0x3C, 0x48, 0x54, 0x40, 0x40, 0x40, 0x40,
    0x00, 0x00, 0x7F, 0x7F, 0x7F, 0x70, 0x40, 0x00, 0x00, 0x40, 0x00, 0x00, 0x40, 0x00, 0x00, 0x40, 0x00, 0x00, 0x40,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x16, 0x00, 0x00, 0x20, 0x00, 0x30, 0x00, 0x00, 0x30, 0x3C,
    0x48, 0x54, 0x40, 0x40, 0x40, 0x40, 0x0A, 0x00, 0x4B, 0x00, 0x00, 0x20, 0x00, 0x30, 0x00};

// Links count, dangling or not: a name is taken by any directory entry.
bool exists(const std::string& p) { return vrlp::name_taken(p); }

std::string folder_of(const std::string& path) {
  const size_t cut = path.find_last_of('/');
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

std::string line(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string line(const char* fmt, ...) {
  char buf[600];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

// A parameter byte from a table read backwards.
uint8_t table_byte(TYROS::Table t, double physical) {
  return uint8_t(std::clamp(SF2::round_int(TYROS::interpolate(t, physical, true)), 0, 127));
}

// 64 + v, kept inside the byte: at least 0, 127 from v = 64 on.
uint8_t centred(int32_t v) { return uint8_t(v >= 64 ? 127 : 64 + std::max(v, -64)); }

void put7(ByteSink& w, uint32_t v) { w.u32be(TYROS::pack7(v)); }

std::string zones_text(const RENOISE::VOICE_ELEMENT& e) {
  std::string t;
  for (const RENOISE::ZONE_ENTRY& z : e.zones) t += (t.empty() ? "" : " ") + line("%i-%i", int(z.key_low), int(z.key_high));
  return t;
}

// What a zone entry plays of its sample, as a sample head holds it: the
// loop, the root key (whole semitones of the tuning moved into it while it
// stays a key), the tuning left and the pitch mode; a joined pair plays its
// partner with it.
vrlp::formats::PlayedSample nwdt_play(const SF2& bank, const RENOISE::ZONE_ENTRY& z, float tuning, bool fixed) {
  const ZONEDATA& Z = bank.zones[size_t(z.zone)];
  const SAMPLEDATA& S = bank.samples[size_t(z.sample)];
  vrlp::formats::PlayedSample p;
  p.sample = uint32_t(z.sample);
  p.partner = z.stereo ? z.partner_sample : -1;
  p.values.loop = vrlp::formats::zone_played_loop(Z, S);
  // A zone without its own root key plays its sample's.
  int32_t root = Z.gen_set[GEN_ROOT_KEY] ? SF2::round_int(Z.gens[GEN_ROOT_KEY]) & 0x7F : S.root_key & 0x7F;
  const int32_t F = SF2::round_int(tuning / 100.0);
  if (root - F >= 0 && root - F <= 127) {
    root -= F;
    tuning -= 100.0f * float(F);
  }
  p.values.root = root;
  p.values.tune = tuning;
  p.values.tracks = !fixed;
  return p;
}

}  // namespace

uint32_t TYROS::next_id(std::vector<uint32_t>& taken) {
  // Even ids below 0xFFFFFFFE, so neither an id nor its right channel's
  // id + 1 is the "no second id" marker; each once in a file.
  for (;;) {
    const uint32_t r = ids();
    const uint32_t id = uint32_t(0xFFFFFFFFu - (r % 0x70000000u)) & ~1u;
    if (id == 0xFFFFFFFEu || std::find(taken.begin(), taken.end(), id) != taken.end()) continue;
    taken.push_back(id);
    return id;
  }
}

void TYROS::element_parameters(const WriteEnv& env, size_t first, size_t count, int32_t preset,
                               std::vector<ElementValues>& values) {
  const SF2& bank = env.bank;
  values.assign(count, ElementValues{});
  plays_.clear();
  std::optional<PresetGlobals> own;
  if (!globals_) own.emplace(bank, uint32_t(preset));
  PresetGlobals& globals = globals_ ? *globals_ : *own;
  for (size_t k = 0; k < count; ++k) {
    RENOISE::VOICE_ELEMENT& el = grouping_.elements[first + k];
    ElementValues& ev = values[k];
    bool first_zone = true, pans_equal = true;
    float tmin = 0, tmax = 0;
    bool any_level = false, any_attack = false, any_decay = false, any_sustain = false, any_release = false;
    std::vector<uint8_t> fixed;  // by zone: it plays one pitch on every key
    for (RENOISE::ZONE_ENTRY& z : el.zones) {
      float v[EFFECTIVE_SLOTS];
      uint8_t set[EFFECTIVE_SLOTS];
      resolve_zone_parameters(bank, uint32_t(preset), uint32_t(z.layer), uint32_t(z.zone), v, set, nullptr, true,
                              &globals.of(uint32_t(z.layer)));
      z.tuning = (set[GEN_COARSE_TUNE] ? v[GEN_COARSE_TUNE] * 100.0f : 0.0f) + (set[GEN_FINE_TUNE] ? v[GEN_FINE_TUNE] : 0.0f);
      // The sample's own pitch correction, where the source keeps it apart
      // from the zones, plays with every zone of the sample.
      if (sample_tune_is_separate(bank.source_format) && z.sample >= 0 && uint32_t(z.sample) < bank.sample_count)
        z.tuning += bank.samples[size_t(z.sample)].fine_tune;
      z.pan = set[GEN_PAN] ? v[GEN_PAN] : 0.0f;
      z.pan_set = set[GEN_PAN];
      if (z.stereo) {
        float pv[EFFECTIVE_SLOTS];
        uint8_t pset[EFFECTIVE_SLOTS];
        resolve_zone_parameters(bank, uint32_t(preset), uint32_t(z.partner_layer), uint32_t(z.partner_zone), pv, pset,
                                nullptr, true, &globals.of(uint32_t(z.partner_layer)));
        if (pset[GEN_PAN]) z.pan += pv[GEN_PAN];
      }
      z.attenuation_set = set[GEN_ATTENUATION];
      z.attenuation = v[GEN_ATTENUATION];
      z.attack_set = set[GEN_VOL_ENV_ATTACK];
      z.attack = v[GEN_VOL_ENV_ATTACK];
      z.decay_set = set[GEN_VOL_ENV_DECAY];
      z.decay = v[GEN_VOL_ENV_DECAY];
      z.sustain_set = set[GEN_VOL_ENV_SUSTAIN];
      z.sustain = z.sustain_set ? v[GEN_VOL_ENV_SUSTAIN] : 100.0f;
      z.release_set = set[GEN_VOL_ENV_RELEASE];
      z.release = v[GEN_VOL_ENV_RELEASE];

      fixed.push_back(set[GEN_SCALE_TUNING] && v[GEN_SCALE_TUNING] < 20);

      ev.key_low = std::min(ev.key_low, z.key_low);
      ev.key_high = std::max(ev.key_high, z.key_high);
      ev.vel_low = std::min(ev.vel_low, z.vel_low);
      ev.vel_high = std::max(ev.vel_high, z.vel_high);
      if (first_zone) {
        ev.pan = z.pan;
        tmin = tmax = z.tuning;
      } else {
        pans_equal = pans_equal && z.pan == ev.pan;
        tmin = std::min(tmin, z.tuning);
        tmax = std::max(tmax, z.tuning);
      }
      first_zone = false;
      if (z.attenuation_set) ev.level = any_level ? std::max(ev.level, z.attenuation) : z.attenuation, any_level = true;
      if (z.attack_set) ev.attack = any_attack ? std::min(ev.attack, z.attack) : z.attack, any_attack = true;
      if (z.decay_set) ev.decay = any_decay ? std::max(ev.decay, z.decay) : z.decay, any_decay = true;
      if (z.sustain_set) ev.sustain = any_sustain ? std::max(ev.sustain, z.sustain) : z.sustain, any_sustain = true;
      if (z.release_set) ev.release = any_release ? std::min(ev.release, z.release) : z.release, any_release = true;
    }
    if (!pans_equal) ev.pan = 0;
    if (!any_level) ev.level = 0;

    // Tuning: shared whole semitones go to the element, the rest to the samples.
    if (tmin != tmax) {
      int32_t c = 0;
      while (tmin < -49 && tmax < -49) {
        --c;
        tmin += 100;
        tmax += 100;
      }
      while (tmin > 49 && tmax > 49) {
        ++c;
        tmin -= 100;
        tmax -= 100;
      }
      ev.coarse = c;
      ev.fine = 0;
    } else {
      int32_t c = SF2::round_int(tmin / 100.0);
      float fine = tmin - 100.0f * float(c);
      while (fine <= -50) fine += 100, --c;
      while (fine >= 50) fine -= 100, ++c;
      ev.coarse = c;
      ev.fine = fine;
    }
    // The samples hold what the element's tuning leaves of each zone's.
    for (size_t i = 0; i < el.zones.size(); ++i) {
      const RENOISE::ZONE_ENTRY& z = el.zones[i];
      const float tuning = tmin != tmax ? z.tuning - 100.0f * float(ev.coarse) : 0.0f;
      plays_.push_back(nwdt_play(bank, z, tuning, fixed[i]));
    }

    ev.level_byte = table_byte(LEVEL, ev.level);
    const double s = std::pow(10.0, (double(ev.sustain) - 100.0) / 20.0) * 100.0;
    double decay = ev.decay;
    if (s < 100.0) decay = decay * 100.0 / (100.0 - s);
    ev.attack_byte = table_byte(ATTACK, ev.attack);
    ev.decay_byte = table_byte(DECAY, decay);
    ev.release_byte = table_byte(RELEASE, ev.release);
    ev.sustain_byte = table_byte(SUSTAIN, s);
    ev.pan_byte = centred(SF2::round_int(ev.pan * 63.0 * 0.02));
    ev.coarse_byte = uint8_t(std::clamp(64 + ev.coarse, 0, 127));
    ev.fine_byte = centred(SF2::round_int(ev.fine * 64.0 * 0.02));
  }
}

void TYROS::write_element_maps(ByteSink& w, size_t first, size_t count) const {
  size_t play = 0;  // the zones of the file's elements, in order
  for (size_t k = 0; k < count; ++k) {
    const RENOISE::VOICE_ELEMENT& el = grouping_.elements[first + k];
    const uint32_t n = uint32_t(el.zones.size());
    w.id("NWIF");
    w.u32be(8 + 12 * n);
    w.u8(uint8_t(k));
    w.u8(uint8_t(std::min<uint32_t>(n, 255)));
    w.u16be(uint16_t(std::min<uint32_t>(n, 0xFFFF)));
    w.u32be(8 + 12 * n);
    for (uint32_t z = 0; z < n; ++z, ++play) {
      const RENOISE::ZONE_ENTRY& e = el.zones[z];
      const SAMPLEDATA& S = sources_->samples[size_t(e.sample)];
      const int stereo = e.stereo || S.interleaved ? 1 : 0;
      // The copy of its sample the entry plays, whose id it names.
      const uint32_t copy = play < copies.of_play.size() ? copies.of_play[play] : uint32_t(work_ids_.size());
      const uint32_t id = copy < work_ids_.size() ? work_ids_[copy] : 0;
      w.u8(uint8_t(z));
      w.u8(uint8_t(e.key_high));
      w.u8(uint8_t(e.key_low));
      w.u8(stereo ? 0x81 : 0x80);
      w.u32be(id);
      w.u32be(stereo ? id + 1 : 0xFFFFFFFFu);
    }
  }
}

bool TYROS::write_file(const WriteEnv& env, ByteSink& w, size_t first, size_t count, int32_t preset,
                       std::string* error, bool& cancelled) {
  const SF2& bank = env.bank;
  vrlp::Reporter& report = env.report;
  cancelled = false;
  sources_ = &bank;
  std::vector<RENOISE::VOICE_ELEMENT>& els = grouping_.elements;

  // Velocity layers of the group: the top element ends at 127.
  int32_t top = 0;
  for (size_t k = 0; k < count; ++k) top = std::max(top, els[first + k].velocity);
  std::vector<int32_t> tops(count);
  for (size_t k = 0; k < count; ++k) tops[k] = std::min(127, els[first + k].velocity + (top < 127 ? 127 - top : 0));

  std::vector<ElementValues> values;
  element_parameters(env, first, count, preset, values);
  copies = vrlp::formats::stored_copies(plays_, false, false);
  for (size_t k = 0; k < count; ++k) {
    int32_t below = 0;
    for (size_t j = 0; j < count; ++j)
      if (tops[j] < tops[k]) below = std::max(below, tops[j]);
    values[k].top = tops[k];
    values[k].bottom = std::max(below + 1, 1);
  }

  report.status("    Writing Header");
  w.id("NHDR");
  w.u32be(56);
  w.fixed_text("2933 VCE V1.00", 56, false);

  report.status("    Writing Voice Set");
  const bool from_tyros = bank.source_format == SOURCE_TYROS;  // the samples keep bytes of their heads
  w.id("NVST");
  w.u32be(80);
  char name[272];
  std::memcpy(name, bank.presets[size_t(preset)].name, sizeof name);
  name[sizeof name - 1] = '\0';
  w.fixed_text(name, 16, false);
  w.raw(code_, 8);
  w.raw(read_nvst_ ? read_nvst_ + 32 : DEFAULT_SETTINGS, SETTINGS);

  report.status("    Writing Voice Data");
  uint32_t total = 52;
  std::vector<uint32_t> sizes(count);
  for (size_t k = 0; k < count; ++k) total += sizes[k] = 268 + 192 * uint32_t(els[first + k].zones.size());
  w.id("NTVC");
  w.u32be(1042);
  w.u8(0);
  w.u8(0);
  w.u8(0);
  w.u8(127);
  put7(w, total);
  const uint32_t mask = (1u << count) - 1;
  w.u8(uint8_t(mask & 0x0F));
  w.u8(uint8_t((mask >> 4) & 0x0F));
  for (size_t e = 0; e < size_t(ELEMENTS); ++e) {
    uint8_t b[BLOCK];
    std::memcpy(b, read_ntvc_ ? read_ntvc_ + FIRST_BLOCK + BLOCK * e : DEFAULT_BLOCK, BLOCK);
    std::memset(b + 4, 0, 4);
    if (e < count) {
      const ElementValues& v = values[e];
      b[0] = 63;
      b[1] = 62;
      b[2] = 128;
      b[3] = uint8_t(e);
      vrlp::io::put_u32be(b + 4, pack7(sizes[e]));
      b[8] = v.level_byte;
      if (v.pan_byte != 64) b[9] = v.pan_byte;
      if (v.coarse_byte != 64) b[10] = v.coarse_byte;
      if (v.fine_byte != 64) b[11] = v.fine_byte;
      b[16] = 127;
      b[17] = 0;
      b[18] = uint8_t(v.top);
      b[19] = uint8_t(std::max(v.bottom, 1));
      b[57] = v.attack_byte;
      b[59] = v.decay_byte;
      b[61] = v.release_byte;
      b[65] = v.sustain_byte;
    }
    w.raw(b, BLOCK);
  }

  report.status(line("    Writing %i Elements", int(count)));
  work_ids_.assign(copies.copies.size(), 0);
  write_element_maps(w, first, count);

  report.status(line("    Writing %i Samples", int(copies.copies.size())));
  std::vector<uint32_t> taken;
  std::string failure;
  vrlp::io::FileSink* file = dynamic_cast<vrlp::io::FileSink*>(&w);
  vrlp::formats::WrittenRuns* written = written_;
  vrlp::formats::WrittenRuns::Pending& pending = pending_;
  copy_bytes_.clear();
  vrlp::formats::HeldLoopsTold loops_told;
  // The audio last fetched (its sample and channels), for the copies of a
  // sample that follow each other: fetched once.
  SAMPLEBUFFERS audio;
  int64_t audio_of = -1;
  bool audio_two = false, audio_read = false;
  for (size_t i = 0; i < copies.copies.size(); ++i) {
    const vrlp::formats::PlayedSample& L = copies.copies[i].played;
    const vrlp::formats::PlayedValues& P = L.values;
    const SAMPLEDATA& S = bank.samples[size_t(L.sample)];
    const uint32_t id = work_ids_[i] = next_id(taken);
    const bool fixed = env.choices.fixed_pitch == 1 || !P.tracks;
    const bool two = L.partner >= 0 || S.interleaved;

    const double rate = S.rate > 0 ? double(S.rate) : 44100.0;
    const double cents = 1200.0 * std::log2(rate / 44100.0) + P.tune;
    int32_t coarse = 0;
    double fine = cents;
    if (cents != 0) {
      coarse = int32_t(cents / 100.0);
      fine = cents - 100.0 * coarse;
      if (fine <= -50) fine += 100, --coarse;
      if (fine >= 50) fine -= 100, ++coarse;
    }
    const uint8_t root = uint8_t(fixed ? 0x80 | P.root : P.root);
    const int32_t fv = std::max(SF2::round_int(fine * 64.0 * 0.02), -64);
    const uint8_t fine_byte = uint8_t(fv < 64 ? fv & 0x7F : 63);
    char nm[272];
    std::memcpy(nm, S.name, sizeof nm);
    nm[sizeof nm - 1] = '\0';
    report.status(line("    #%03i: %s [%s]%s", int(i + 1), two ? "stereo" : "mono", nm, fixed ? " FIXED PITCH" : ""));

    // The same sample with the same loop, written by an earlier file of this
    // conversion, is copied from there: the words and the frame counts that
    // follow from them.
    std::string key;
    std::optional<vrlp::formats::WrittenRuns::Place> earlier;
    const int32_t partner = two && !S.interleaved ? L.partner : -1;
    if (file && written && vrlp::formats::audio_repeats(bank, env.options, int32_t(L.sample), partner)) {
      vrlp::formats::SampleFileContent c = vrlp::formats::sample_file_content(bank, env.bank_index, int32_t(L.sample));
      c.channels = two ? 2 : 1;
      c.partner = partner;
      c.looped = P.loop.looped;
      c.loop_start = P.loop.loop.start;
      c.loop_end = P.loop.loop.end;
      key = vrlp::formats::content_key("tyros", c);
      earlier = written->find(key);
    }
    uint32_t lf = 0, rf = 0, frames = 0, loop_start = 0, loop_length = 0;
    bool lost = false;
    auto fetch_audio = [&] {
      if (audio_of != int64_t(L.sample) || audio_two != two) {
        audio.clear();
        audio_of = L.sample;
        audio_two = two;
        audio_read = env.samples.fetch(uint16_t(L.sample), two ? 2 : 1, 16, audio) && audio.bits == 16;
        // Told and counted as lost once the file is written (or, when no
        // sample of it could be read, the file is not written).
        if (!audio_read) report.status(line("===> ERROR: Reading sample %i  '%s'", int(L.sample), nm));
      }
      if (!audio_read) {
        key.clear();
        // Whatever part of it came is no sample: it is lost.
        lost = true;
        audio.clear();
      }
      lf = audio.bits == 16 ? audio.left_bytes / 2 : 0, rf = audio.bits == 16 ? audio.right_bytes / 2 : 0;
      // Nothing came of a sample that holds audio: lost as well.
      if (lf == 0 && rf == 0 && env.samples.readable(uint16_t(L.sample))) lost = true;
    };
    // Mono words that lie in the bank file as a fetch would give them are
    // read from there a block at a time, never the whole sample.
    vrlp::formats::SampleSource::Words untouched;
    bool stream = false;
    // A loop with nothing of it inside the frames is left out: the sample
    // plays once.
    bool looped = P.loop.looped;
    if (earlier) {
      frames = uint32_t(earlier->bytes / (two ? 4 : 2));
      loop_start = uint32_t(earlier->values[0]);
      loop_length = uint32_t(earlier->values[1]);
      looped = looped && !vrlp::formats::held_loop(P.loop.loop.start, P.loop.loop.end, frames).empty();
    } else {
      stream = file && !two && S.data_bytes > 0 && env.samples.untouched_words(uint16_t(L.sample), untouched) &&
               untouched.bytes == uint64_t(S.data_bytes);
      if (stream) lf = uint32_t(untouched.bytes / 2);
      else fetch_audio();
      frames = two ? std::max(lf, rf) : lf;
      int64_t ls = 0, le = frames;
      if (P.loop.looped) {
        // The loop inside the frames fetched and in order. Told either way.
        const vrlp::formats::HeldSpan held = vrlp::formats::held_loop(P.loop.loop.start, P.loop.loop.end, frames);
        if (!held.empty()) ls = held.start, le = held.end;
        else looped = false;
        if (loops_told.first(L.sample, held))
          report.status(vrlp::formats::held_loop_text(env.options.FLanguage, nm, held));
      }
      if (looped && le < int64_t(frames) - 1) frames = uint32_t(le);
      loop_start = looped ? uint32_t(ls) : 0;
      loop_length = looped ? uint32_t(std::max<int64_t>(le - ls, 0)) : frames;
    }
    if (lost) ++file_missed_;
    else if (frames > 0) ++file_heard_;
    const uint8_t loop_flag = looped ? 0 : 128;
    // The words turned big-endian a block at a time, zeros past the audio:
    // from the fetched audio, or read from the bank file into the block
    // (false when the file came up short).
    auto channel = [&](const uint8_t* data, uint32_t have, bool from_file) {
      constexpr uint32_t BLOCK = uint32_t(1) << 16;
      std::vector<uint8_t> block(2 * size_t(std::min(frames, BLOCK)));
      for (uint32_t at = 0; at < frames; at += BLOCK) {
        const uint32_t n = std::min(BLOCK, frames - at);
        uint8_t* q = block.data();
        const uint32_t words = have > at ? std::min(n, have - at) : 0;
        if (words && !from_file) {
          vrlp::io::swap_u16_words(data + 2 * size_t(at), q, 2 * size_t(words));
        } else if (words) {
          if (!untouched.file->read_exact(untouched.offset + 2 * uint64_t(at), q, 2 * size_t(words))) return false;
          vrlp::io::swap_u16_words(q, q, 2 * size_t(words));
        }
        std::memset(q + 2 * size_t(words), 0, 2 * size_t(n - words));
        w.raw(block.data(), 2 * size_t(n));
      }
      return true;
    };
    // Both channels' words, copied from the earlier file or made here.
    auto words = [&] {
      const uint64_t at = w.position(), bytes = (two ? 4 : 2) * uint64_t(frames);
      if (earlier && file->copy_from(earlier->fd, earlier->offset, bytes)) return;
      if (stream && channel(nullptr, lf, true)) {
        if (!key.empty()) pending.add(std::move(key), at, bytes, {loop_start, loop_length});
        return;
      }
      if (earlier || stream) {
        // The file came up short: the audio is fetched after all.
        file->truncate(at);
        if (earlier) key.clear();
        earlier.reset();
        fetch_audio();
      }
      channel(audio.left.data(), lf, false);
      if (two) channel(audio.right.data(), rf, false);
      if (!key.empty()) pending.add(std::move(key), at, bytes, {loop_start, loop_length});
    };
    w.id("NWDT");
    if (!two) {
      w.u32be(2 * frames + 32);
      w.u8(0);
      w.zeros(3);
      w.u32be(2 * frames);
      w.u32be(id);
      w.u8(root);
      w.u8(uint8_t(int8_t(std::clamp(coarse, -128, 127))));
      w.u8(fine_byte);
      w.u8(0);
      w.u8(from_tyros ? S.tyros_head_byte : 0);
      w.u8(3);
      w.u8(loop_flag);
      w.u8(0);
      w.u32be(loop_start);
      w.u32be(loop_start);
      w.u32be(loop_length);
      words();
    } else {
      w.u32be(4 * frames + 52);
      w.u8(1);
      w.zeros(3);
      w.u32be(2 * frames);
      w.u32be(id);
      w.u32be(id + 1);
      w.u8(root);
      w.u8(uint8_t(int8_t(std::clamp(coarse, -128, 127))));
      w.u8(fine_byte);
      w.u8(0);
      w.u8(from_tyros ? S.tyros_head_byte : 0);
      w.u8(51);
      w.u8(loop_flag);
      w.u8(0);
      w.u32be(from_tyros ? uint32_t(S.tyros_head_value) : 0);
      w.u32be(loop_start);
      w.u32be(loop_start);
      w.u32be(loop_length);
      w.u32be(loop_start + frames);
      w.u32be(loop_start);
      w.u32be(loop_length);
      words();
    }
    copy_bytes_.push_back((two ? 4 : 2) * uint64_t(frames));
    report.sample_progress(int((i + 1) * 1000 / copies.copies.size()));
    report.pump();
    if (report.cancelled()) {
      cancelled = true;
      return false;
    }
  }

  report.status("    Updating sample ID");
  ByteWriter maps;
  write_element_maps(maps, first, count);
  w.patch(FIRST_NWIF, maps.bytes().data(), maps.size());
  if (!failure.empty()) {
    if (error) *error = failure;
    return false;
  }
  return true;
}

TYROS::WriteResult TYROS::write(const WriteEnv& env, int32_t preset, const std::string& path) {
  WriteResult result;
  const SF2& bank = env.bank;
  vrlp::Reporter& report = env.report;
  // A bank read from a Tyros voice keeps the voice's code, settings and
  // element blocks, as its reader kept them.
  read_nvst_ = read_ntvc_ = nullptr;
  if (bank.source_format == SOURCE_TYROS && env.extras) {
    if (env.extras->tyros_nvst.size() == NVST_SIZE) read_nvst_ = env.extras->tyros_nvst.data();
    if (env.extras->tyros_ntvc.size() == NTVC_SIZE) read_ntvc_ = env.extras->tyros_ntvc.data();
  }
  std::memcpy(code_, "S999\0\0\0\0", 8);
  if (read_nvst_ && read_nvst_[24]) std::memcpy(code_, read_nvst_ + 24, 8);
  source_format = bank.source_format;
  const std::string code(reinterpret_cast<const char*>(code_), strnlen(reinterpret_cast<const char*>(code_), 8));

  const std::string folder = folder_of(path);
  std::string base = vrlp::name_without_extension(path);
  // A name that already ends in a voice code keeps one code only.
  const size_t dot = base.find_last_of('.');
  if (dot != std::string::npos && dot + 1 < base.size() && (base[dot + 1] == 'S' || base[dot + 1] == 's')) base.resize(dot);

  if (preset < 1 || uint32_t(preset) > bank.preset_count || size_t(preset) >= bank.presets.size()) return result;
  grouping_.convert_zones(bank, uint32_t(preset), report);
  grouping_.combine_stereo(bank, report);
  grouping_.sort_zones();
  const int32_t split = std::clamp(env.choices.split_count, 1, 32);
  grouping_.voice_elements(1, split, report);
  if (grouping_.elements.size() > size_t(ELEMENTS)) {
    grouping_.free_voice_elements();
    grouping_.voice_elements(2, split, report);
  }
  auto top_range = [this](int32_t& lo, int32_t& hi) {
    lo = 127;
    hi = 0;
    for (const RENOISE::VOICE_ELEMENT& e : grouping_.elements) {
      lo = std::min(lo, e.velocity);
      hi = std::max(hi, e.velocity);
    }
  };
  int32_t lowest, highest;
  top_range(lowest, highest);
  if (lowest < 127 && env.choices.split_velocity == 1 && grouping_.elements.size() > size_t(ELEMENTS)) {
    grouping_.free_voice_elements();
    grouping_.voice_elements(3, split, report);
    top_range(lowest, highest);
  }
  auto mapping = [&](const char* title) {
    report.status(title);
    for (size_t i = 0; i < grouping_.elements.size(); ++i)
      report.status(line("    #%03i: VEL %03i   %s", int(i + 1), int(grouping_.elements[i].velocity),
                         zones_text(grouping_.elements[i]).c_str()));
  };
  mapping("Mapping:");
  if (grouping_.elements.size() > size_t(ELEMENTS) && lowest < 127 && lowest < highest) {
    std::vector<RENOISE::VOICE_ELEMENT> kept;
    for (int32_t v = 127; v >= 0; --v)
      for (const RENOISE::VOICE_ELEMENT& e : grouping_.elements)
        if (e.velocity == v) {
          kept.push_back(e);
          break;
        }
    if (kept.size() != grouping_.elements.size()) {
      grouping_.elements = std::move(kept);
      mapping("Mapping Optimalized:");
    }
  }

  vrlp::formats::RunOfCall conversion(env.run);
  written_ = &conversion->state<vrlp::formats::WrittenRuns>();
  const size_t n = grouping_.elements.size();
  PresetGlobals globals(bank, uint32_t(preset));
  globals_ = &globals;
  // Per stem, the number below which every numbered name was found taken.
  std::map<std::string, uint64_t> numbered;
  std::vector<std::string> unplayable;  // why each file where nothing plays is not written
  for (size_t first = 0; first < n; first += size_t(ELEMENTS)) {
    const size_t count = std::min(n - first, size_t(ELEMENTS));
    std::string stem = folder + base;
    if (n > size_t(ELEMENTS)) stem += line(".V%03i", int(grouping_.elements[first].velocity));
    const std::string ext = "." + code + ".tvn";
    std::string target = stem + ext;
    if (exists(target)) {
      uint64_t& i = numbered[stem];
      for (i = std::max<uint64_t>(i, 1);; ++i) {
        target = stem + "(" + std::to_string(i) + ")" + ext;
        if (!exists(target)) break;
      }
    }
    report.status_bar(1, target);
    report.status("Creating Tyros File [" + target + "]");
    int code = 0;
    std::unique_ptr<vrlp::io::FileSink> sink = vrlp::io::FileSink::create(target, &code);
    bool cancelled = false, ok = false;
    std::string error;
    pending_ = {};
    file_heard_ = file_missed_ = 0;
    if (sink) {
      ok = write_file(env, *sink, first, count, preset, &error, cancelled);
      // A cancelled file is never given its name.
      if (cancelled) break;
    }
    const int64_t size = sink ? int64_t(sink->position()) : 0;
    // None of its samples could be read: the voice would play nothing. The
    // other files of the preset are written all the same, this one is
    // counted as failed.
    if (sink && file_missed_ > 0 && file_heard_ == 0) {
      const std::string message = vrlp::formats::no_sample_read(env.options.FLanguage, target);
      unplayable.push_back(message);
      vrlp::report_write_failure(target, message, vrlp::formats::SOURCE_LACKS);
      continue;
    }
    const int reader = sink && !pending_.empty() ? sink->reader() : -1;
    if (!sink || !sink->commit(&code)) {
      if (reader >= 0) ::close(reader);
      const std::string message = vrlp::formats::cant_write(env.options, target, code);
      report.status(message);
      if (result.ok) result.error = message, result.system_error = code, result.said = true;
      result.ok = false;
      continue;
    }
    written_->keep(reader, std::move(pending_));
    result.paths.push_back(target);
    for (const std::string& said : vrlp::formats::stored_copies_lines(
             env.options.FLanguage, bank, copies, copy_bytes_, vrlp::formats::HOLDS_LOOP | vrlp::formats::HOLDS_PITCH))
      report.status(said);
    result.written_size += size;
    if (!ok && result.ok) {
      result.ok = false;
      result.error = error;
    }
  }
  grouping_.free_voice_elements();
  written_ = nullptr;
  globals_ = nullptr;
  // A file where nothing plays is said here; when no file of the preset was
  // written, the result says the first.
  for (size_t k = 0; k < unplayable.size(); ++k) {
    if (k == 0 && result.paths.empty() && result.ok) {
      result.ok = false;
      result.error = unplayable[k];
      result.system_error = vrlp::formats::SOURCE_LACKS;
    } else {
      report.status(unplayable[k]);
    }
  }
  return result;
}

namespace vrlp::formats {

namespace {
// The sample ids of a conversion's files: one generator for the run.
struct TyrosRunIds {
  std::mt19937 ids{uint32_t(std::random_device{}())};
};
}  // namespace

WriteResult write_tyros(const WriteInputs& in) {
  WriteResult r;
  const TyrosOptions choices = in.choices.get<TyrosOptions>();
  TYROS::WriteEnv env{in.bank, in.options, choices, in.samples, in.report, in.extras, in.run, in.bank_index};
  RunOfCall run(in.run);
  TyrosRunIds& run_ids = run->state<TyrosRunIds>();
  TYROS tyros;
  std::swap(tyros.ids, run_ids.ids);
  const TYROS::WriteResult t = tyros.write(env, in.preset, in.path);
  std::swap(tyros.ids, run_ids.ids);
  r.ok = t.ok;
  r.error = t.error;
  r.system_error = t.system_error;
  r.error_said = t.said;
  r.path = t.paths.empty() ? in.path : t.paths.back();
  r.written_size = t.written_size;
  return r;
}

}  // namespace vrlp::formats
