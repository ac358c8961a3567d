#include "formats/audio/probes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "formats/audio/flac_codec.h"
#include "model/file_names.h"
#include "model/io/audio_header.h"
#include "model/io/byte_source.h"
#include "model/io/chunks.h"
#include "model/io/endian.h"
#include "model/io/wave_chunks.h"
#include "platform/reporter.h"

namespace vrlp::formats {

using namespace io;

namespace {

// Sizes and positions from files are 64-bit here; a record field takes them
// clamped to its 32 bits rather than wrapped.
uint32_t clamp_u32(uint64_t v) { return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(v); }
uint32_t clamp_u32_signed(int64_t v) { return v < 0 ? 0u : clamp_u32(uint64_t(v)); }

// Keeps the data inside the file: the offset at most the file size and the
// size at most the bytes behind the offset.
void bound_data(WaveRecord& r, uint64_t offset, uint64_t size, uint64_t file_size) {
  offset = std::min(offset, file_size);
  size = std::min(size, file_size - offset);
  r.data_offset = clamp_u32(offset);
  r.data_size = clamp_u32(size);
}

bool is_hidden_wave_tag(uint16_t tag) { return tag == 2 || tag > 3; }

ProbeResult finish(const WaveRecord& r, std::string text, int image) {
  ProbeResult res;
  res.record = format_wave_record(r);
  res.accepted = true;
  res.node.text = std::move(text);
  res.node.image = uint8_t(image);
  res.node.selected_image = uint8_t(image);
  res.node.data = -1;
  return res;
}

std::string not_recognised_text(const ProbeInputs& in, int slot) {
  std::string t = in.texts ? in.texts(slot) : slot == TEXT_NOT_AIFF_FILE ? "(NOT_AIFF_FILE)" : "(NOT_WAVE_FILE)";
  return in.name + " " + t;
}

// What a loose audio file holds, by its first bytes, whatever its name says.
enum class Content { Other, Wave, Aiff, Flac, Ogg };

Content content_of(const std::string& path) {
  uint8_t h[12] = {};
  auto src = open_source(path);
  if (!src || src->read_at(0, h, sizeof h) < 4) return Content::Other;
  if (std::memcmp(h, "RIFF", 4) == 0 && (std::memcmp(h + 8, "WAVE", 4) == 0 || std::memcmp(h + 8, "RMID", 4) == 0))
    return Content::Wave;
  if (std::memcmp(h, "FORM", 4) == 0 && (std::memcmp(h + 8, "AIFF", 4) == 0 || std::memcmp(h + 8, "AIFC", 4) == 0))
    return Content::Aiff;
  if (std::memcmp(h, "fLaC", 4) == 0) return Content::Flac;
  if (std::memcmp(h, "OggS", 4) == 0) return Content::Ogg;
  return Content::Other;
}

// A file named for one audio format that holds another is read as what it
// holds (a ".wav" of AIFF data would be listed with no audio). Returns
// whether the probe for its content answered in place of the named one.
bool probed_by_content(const ProbeInputs& in, Content named, ProbeResult& result) {
  const Content held = content_of(in.path);
  if (held == Content::Other || held == named) return false;
  switch (held) {
    case Content::Wave: result = ProbeWave(in); break;
    case Content::Aiff: result = ProbeAiff(in); break;
    case Content::Flac: result = ProbeFlac(in); break;
    case Content::Ogg: result = ProbeOgg(in); break;
    case Content::Other: return false;
  }
  return true;
}

}  // namespace

int pcm_icon(uint16_t tag, uint16_t channels, uint16_t bits) {
  if (tag != 1 && tag != 3) return 4;
  if (channels == 1) return bits == 8 ? 5 : bits == 24 ? 7 : bits == 32 ? 9 : 0;
  if (channels == 2) return bits == 8 ? 6 : bits == 24 ? 8 : bits == 32 ? 10 : 1;
  return 4;
}

ProbeResult ProbeWave(const ProbeInputs& in) {
  const std::string& path = in.path;
  const uint64_t start = lower_extension(path) == ".scl" ? 20280 : 0;
  ProbeResult other;
  if (start == 0 && probed_by_content(in, Content::Wave, other)) return other;
  WaveRecord r;
  r.index = uint16_t(in.index);
  // A file whose "smpl" chunk names no root plays at middle C, as a FLAC or
  // an Ogg file does.
  r.root = 60;
  bool recognised = false;
  if (auto src = open_source(path)) {
    const uint64_t file_size = src->size();
    const uint32_t form_id = read_fourcc(*src, start), form_type = read_fourcc(*src, start + 8);
    if (form_id == fourcc("RIFF") && (form_type == fourcc("WAVE") || form_type == fourcc("RMID"))) {
      uint64_t data_offset = 0, data_size = 0;
      // The walk meets the RIFF chunk itself first (or starts inside it
      // behind a sampler's own header) and enters it unless it is a MIDI file.
      const WaveWalk rules{.enter_riff = true, .skip_rmid = true, .enter_lists = false};
      walk_wave_chunks(*src, start == 0 ? 0 : start + 12, rules, [&](const Chunk& c) {
        if (c.id == fourcc("fmt ")) {
          WaveFormat f;
          if (read_wave_format(*src, c, f)) {
            r.tag = f.tag;
            r.channels = f.channels;
            r.rate = f.rate;
            r.align = f.align;
            r.bits = f.bits;
            recognised = true;
          }
        } else if (c.id == fourcc("data")) {
          data_offset = c.body;
          // The pad byte behind odd data is no audio (8-bit mono would gain a frame).
          data_size = c.declared;
        } else if (c.id == fourcc("voyl")) {
          r.kind = KIND_WAVE_VOYL;
        } else if (c.id == fourcc("smpl")) {
          SamplerChunk smpl;
          read_sampler_chunk(*src, c, smpl);
          // The recording lies the pitch fraction above the unity note; the
          // record keeps the correction that brings it to its root key.
          const SmplTuning t = smpl_tuning(int(std::min<uint32_t>(smpl.unity_note(), 0xFFFF)), smpl.pitch_fraction());
          r.root = uint16_t(t.root_key);
          r.fine_tune = int16_t(std::lround(t.fine_tune));
          // The first loop, when the chunk counts one and holds its record
          // (loose_loop_note says a count the records do not hold).
          if (smpl.loops().loops()) {
            r.loop = 1;
            r.loop_start = smpl.loop_start();
            r.loop_end = smpl.loop_end() + 1u;
          }
        }
      });
      bound_data(r, data_offset, data_size, file_size);
    }
  }
  if (is_hidden_wave_tag(r.tag) && !in.show_compressed) return ProbeResult{};
  if (!recognised) return finish(r, not_recognised_text(in, TEXT_NOT_WAVE_FILE), 4);
  return finish(r, in.name, pcm_icon(r.tag, r.channels, r.bits));
}

ProbeResult ProbeAiff(const ProbeInputs& in) {
  const std::string& path = in.path;
  ProbeResult other;
  if (probed_by_content(in, Content::Aiff, other)) return other;
  WaveRecord r;
  r.index = uint16_t(in.index);
  r.root = 60;  // no INST chunk: middle C
  bool recognised = false;
  uint16_t play_mode = 0;
  int16_t begin_id = 0, end_id = 0;
  std::vector<std::pair<int16_t, uint32_t>> markers;
  if (auto src = open_source(path)) {
    const uint64_t file_size = src->size();
    const uint32_t form_type = read_fourcc(*src, 8);
    if (read_fourcc(*src, 0) == fourcc("FORM") && (form_type == fourcc("AIFF") || form_type == fourcc("AIFC"))) {
      uint64_t data_offset = 0, data_size = 0;
      ChunkWalker walk(*src, 12, file_size, Endian::Big);
      Chunk c;
      while (walk.next(c)) {
        AiffCommon common;
        AiffInstrument inst;
        if (c.id == fourcc("COMM") && read_aiff_common(*src, c, common)) {
          recognised = true;
          r.kind = KIND_AIFF;
          r.tag = 1;
          // The record has always carried the low bytes of these counts.
          r.channels = common.channels & 0xFF;
          r.bits = common.bits & 0xFF;
          r.rate = common.rate;
          if (common.compression == fourcc("fl32") || common.compression == fourcc("fl64")) r.tag = 3;
          if (common.compression == fourcc("sowt")) r.tag = TAG_SOWT;
          const uint64_t bytes = (uint64_t(r.bits) + 7) / 8;
          r.align = uint16_t(bytes * r.channels);
          data_size = uint64_t(common.frames) * bytes * r.channels;
        } else if (c.id == fourcc("SSND")) {
          aiff_sound_position(*src, c, data_offset);
        } else if (c.id == fourcc("INST") && read_aiff_instrument(*src, c, inst)) {
          r.root = inst.base_note;
          r.fine_tune = inst.detune;
          if (inst.has_loop) {
            play_mode = inst.play_mode;
            begin_id = inst.begin_marker;
            end_id = inst.end_marker;
          }
        } else if (c.id == fourcc("MARK")) {
          for (const AiffMarker& m : read_aiff_markers(*src, c)) markers.emplace_back(m.id, m.position);
        }
      }
      bound_data(r, data_offset, data_size, file_size);
    }
  }
  if (r.tag > 3 && !in.show_compressed) return ProbeResult{};
  if (play_mode > 0) {
    r.loop = 1;
    for (const auto& [id, position] : markers) {
      if (id == begin_id) { r.loop_start = position; break; }
    }
    for (const auto& [id, position] : markers) {
      if (id == end_id) { r.loop_end = position; break; }
    }
  }
  if (!recognised) return finish(r, not_recognised_text(in, TEXT_NOT_AIFF_FILE), 4);
  return finish(r, in.name, pcm_icon(r.tag, r.channels, r.bits));
}

ProbeResult ProbeOgg(const ProbeInputs& in) {
  const std::string& path = in.path;
  ProbeResult other;
  if (probed_by_content(in, Content::Ogg, other)) return other;
  WaveRecord r;
  r.index = uint16_t(in.index);
  r.root = 60;
  bool recognised = false;
  if (auto src = open_source(path)) {
    uint8_t h[256] = {};
    const size_t got = src->read_at(0, h, sizeof h);
    if (got >= 27 && std::memcmp(h, "OggS", 4) == 0) {
      recognised = true;
      r.kind = KIND_OGG;
      // The identification header follows the first page's segment table;
      // its fields are taken only when it really is a Vorbis header.
      const size_t packet = 27 + size_t(h[26]);
      if (packet + 16 <= got && h[packet] == 1 && std::memcmp(h + packet + 1, "vorbis", 6) == 0) {
        r.channels = h[packet + 11];
        r.rate = get_u32le(h + packet + 12);
      }
    }
  }
  // An Ogg file that is not one is said to be no Ogg file (not "no WAV file").
  if (!recognised) return finish(r, in.name + " (NOT_OGG_FILE)", 4);
  return finish(r, in.name, 17);
}

ProbeResult ProbeRaw(const ProbeInputs& in) {
  const std::string& path = in.path;
  WaveRecord r;
  r.index = uint16_t(in.index);
  r.root = 60;  // until the header names one
  uint8_t h[150];
  auto src = open_source(path);
  if (!src || !src->read_exact(0, h, sizeof h))
    return finish(r, not_recognised_text(in, TEXT_NOT_WAVE_FILE), 4);

  const int64_t file_size = int64_t(std::min<uint64_t>(src->size(), uint64_t(INT64_MAX / 4)));
  const uint32_t flag_rate = h[1] == 0 ? 22050 : 44100;
  const uint32_t header_rate = get_u16le(h + 138);
  const uint32_t rate = header_rate != 0 ? header_rate : flag_rate;
  const int64_t words = get_u32le(h + 26);
  int64_t start = get_u32le(h + 30);
  const int64_t loop_marker = get_u32le(h + 38);
  const int64_t loop_length = get_u32le(h + 44);
  if (words < start) start = 0;

  // Signed 64-bit throughout, so no header value can wrap the offset.
  int64_t offset = std::max<int64_t>(file_size - 2 * words, 150) + 2 * start;
  offset = std::min(offset, file_size);
  const int64_t size = std::min(2 * words, file_size - offset);
  r.data_offset = clamp_u32_signed(offset);
  r.data_size = clamp_u32_signed(size);
  r.loop_start = clamp_u32_signed(std::max<int64_t>(loop_marker - loop_length - start, 0));
  r.loop_end = clamp_u32_signed(std::min(std::max<int64_t>(loop_marker - start, 0), words));
  r.loop = h[16] > 0 && (h[19] == 0 || h[19] == 1) ? 1 : 0;
  r.root = uint16_t(h[2] & 0x7f);

  long tune = std::lround(double(h[20]) * 100.0 / 256.0) + 100L * int8_t(h[21]);
  if (flag_rate != rate) tune += std::lround(1200.0 * std::log2(double(flag_rate) / double(rate)));
  r.fine_tune = int16_t(tune);
  r.kind = KIND_RAW_S;
  r.tag = 1;
  r.channels = 1;
  r.align = 2;
  r.bits = 16;
  r.rate = rate;
  return finish(r, in.name, 20);
}

ProbeResult ProbeFlac(const ProbeInputs& in) {
  const std::string& path = in.path;
  ProbeResult other;
  if (probed_by_content(in, Content::Flac, other)) return other;
  WaveRecord r;
  r.index = uint16_t(in.index);
  r.kind = KIND_FLAC;
  r.data_offset = 44;
  r.data_size = 44;
  r.root = 60;
  // A stream without a readable STREAMINFO keeps the defaults, so the record
  // never carries a zero channel count or block align. The stream is read as
  // far as its first frame (past flac's 8 KB of padding), whose values win
  // over a STREAMINFO that disagrees with them.
  FLAC flac;
  flac.language = in.language;
  if (flac.read_info(path.c_str(), nullptr, 0, vrlp::host_reporter(), in.flac_damage_said) && flac.channels() > 0 &&
      flac.bits() > 0 && flac.rate() > 0) {
    r.rate = flac.rate();
    r.channels = flac.channels();
    r.bits = flac.bits();
    r.align = flac.block_align();
  }
  // Listed by its whole name, as every other audio file is: the output name
  // is the listed name up to its last dot. A stereo stream gets the stereo
  // picture (that of a tripleDAT stereo file).
  return finish(r, in.name, r.channels == 2 ? 33 : 32);
}

ProbeResult ProbeTripleDat(const ProbeInputs& in) {
  const std::string& path = in.path;
  WaveRecord r;
  r.index = uint16_t(in.index);
  r.kind = KIND_TRIPLEDAT;
  r.root = 60;
  const bool mono = lower_extension(path) == ".tdm";
  r.channels = mono ? 1 : 2;
  // Two bytes a frame for mono: the frame count the bank builder derives
  // from the block align must match the data.
  r.align = mono ? 2 : 4;
  if (auto src = open_source(path)) r.data_size = clamp_u32(src->size());
  return finish(r, in.name, mono ? 67 : 33);
}

}  // namespace vrlp::formats
