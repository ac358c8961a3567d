#include "formats/audio/smpl_chunk.h"

namespace vrlp::formats {

void put_smpl_chunk(io::ByteSink& o, const SmplChunk& c) {
  const bool looped = c.counts_loop();
  const bool record = looped || c.record_always;
  o.id("smpl");
  o.u32le(36 + (record ? 24 : 0) + c.sampler_data);
  for (uint32_t v : {0u, 0u, c.period, c.unity_note, c.pitch_fraction, 0u, 0u, looped ? 1u : 0u, c.sampler_data})
    o.u32le(v);
  if (!record) return;
  o.u32le(0);  // cue point id
  o.u32le(0);  // forward
  o.u32le(looped ? uint32_t(c.loop.start) : 0);
  // The record names the loop's last frame; the span's end is the frame after.
  o.u32le(looped ? uint32_t(c.loop.end - 1) : 0);
  o.u32le(0);  // fraction
  o.u32le(0);  // play count: endless
}

}  // namespace vrlp::formats
