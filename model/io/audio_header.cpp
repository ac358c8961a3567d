/*
 * Collects the format, audio position, loop and root key of WAV and AIFF files by walking their
 * chunks. read_wave_header passes a visitor to walk_wave_chunks, while read_aiff_header drives a
 * big-endian ChunkWalker itself. Both reset the result first, then fill it chunk by chunk, so a
 * later usable chunk of one kind replaces what an earlier one gave.
 */
#include "model/io/audio_header.h"

#include <algorithm>

#include "model/io/chunks.h"
#include "model/io/wave_chunks.h"

namespace vrlp::io {

void walk_wave_chunks(const ByteSource& src, uint64_t pos, const WaveWalk& rules,
                      const std::function<void(const Chunk&)>& visit) {
  ChunkWalker walk(src, pos, src.size());
  Chunk c;
  while (walk.next(c)) {
    visit(c);
    if (c.id == fourcc("RIFF")) {
      if (rules.enter_riff && !(rules.skip_rmid && read_fourcc(src, c.body) == fourcc("RMID"))) walk.enter(c);
    } else if (c.id == fourcc("LIST")) {
      if (rules.enter_lists) walk.enter(c);
    }
  }
}

bool read_wave_header(const ByteSource& src, uint64_t pos, WaveHeader& out) {
  out = WaveHeader{};
  bool any = false;
  walk_wave_chunks(src, pos, WaveWalk{}, [&](const Chunk& c) {
    // Set for any chunk at all, so a true result promises neither format nor audio; has_fmt and
    // has_data tell that.
    any = true;
    if (c.id == fourcc("fmt ")) {
      WaveFormat f;
      read_wave_format(src, c, f);
      out.has_fmt = true;
      out.format_tag = f.tag;
      out.channels = f.channels;
      out.rate = f.rate;
      out.byte_rate = f.byte_rate;
      out.block_align = f.align;
      out.bits = f.bits;
    } else if (c.id == fourcc("data")) {
      out.has_data = true;
      out.data_offset = c.body;
      out.data_declared = c.declared;
      out.data_size = c.size;
    } else if (c.id == fourcc("smpl")) {
      SamplerChunk smpl;
      read_sampler_chunk(src, c, smpl);
      // Leaves the visitor only: the walk goes on to the next chunk.
      if (!smpl.has_head()) return;
      // The fixed part; the first loop record only when the chunk holds it.
      out.has_smpl = true;
      out.unity_note = smpl.unity_note();
      out.pitch_fraction = smpl.pitch_fraction();
      const ChunkLoops loops = smpl.loops();
      out.loop_count = loops.declared;
      out.loops_held = loops.held;
      out.has_loop = loops.loops();
      out.loop_type = out.has_loop ? smpl.loop_type() : 0;
      out.loop_start = out.has_loop ? smpl.loop_start() : 0;
      out.loop_end = out.has_loop ? smpl.loop_end() : 0;
    }
  });
  return any;
}

uint32_t AiffHeader::marker_position(int16_t id) const {
  // With duplicate ids the first marker in file order wins.
  for (const auto& [mid, position] : markers)
    if (mid == id) return position;
  return 0;
}

bool read_aiff_header(const ByteSource& src, AiffHeader& out) {
  out = AiffHeader{};
  const uint32_t type = read_fourcc(src, 8);
  if (read_fourcc(src, 0) != fourcc("FORM") || (type != fourcc("AIFF") && type != fourcc("AIFC"))) return false;
  out.aifc = type == fourcc("AIFC");
  ChunkWalker walk(src, 12, src.size(), Endian::Big);
  Chunk c;
  while (walk.next(c)) {
    AiffCommon common;
    AiffInstrument inst;
    if (c.id == fourcc("COMM") && read_aiff_common(src, c, common)) {
      out.has_comm = true;
      out.channels = common.channels;
      out.frames = common.frames;
      out.sample_size = common.bits;
      out.rate = common.exact_rate;
      out.compression = out.aifc ? common.compression : 0;
    } else if (c.id == fourcc("SSND") && c.declared > 8 && c.size >= 8) {
      // The size test above keeps c.size - 8 from wrapping. With c.size 1008 and first at c.body +
      // 24, offset is 16 and 984 bytes of audio remain; an offset of 5000 is cut to 1000 and
      // leaves none.
      uint64_t first = 0;
      aiff_sound_position(src, c, first);
      // The offset field counts from the end of the two fields; it can
      // place the audio nowhere but inside the chunk's own body.
      const uint64_t offset = std::min<uint64_t>(first - (c.body + 8), c.size - 8);
      out.has_ssnd = true;
      out.data_offset = c.body + 8 + offset;
      out.data_size = c.size - 8 - offset;
    } else if (c.id == fourcc("MARK")) {
      out.markers.clear();
      for (const AiffMarker& m : read_aiff_markers(src, c)) out.markers.emplace_back(m.id, m.position);
    } else if (c.id == fourcc("INST") && read_aiff_instrument(src, c, inst) && inst.read >= 14) {
      // Fourteen bytes reach through the sustain loop: six single-byte fields, the gain and three
      // 16-bit loop fields (6 + 2 + 6).
      out.has_inst = true;
      out.base_note = inst.base_note;
      out.detune = inst.detune;
      out.sustain_mode = inst.play_mode;
      // Kept as ids, since MARK may follow INST; marker_position resolves them after the walk.
      out.sustain_begin = inst.begin_marker;
      out.sustain_end = inst.end_marker;
    }
  }
  // Depends on the form header alone, so has_comm and has_ssnd still need checking.
  return true;
}

}  // namespace vrlp::io
