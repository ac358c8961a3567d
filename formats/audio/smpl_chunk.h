// The "smpl" chunk of the WAV files the writers make: one builder for the
// sample files, the program writers' WAV files and the GigaStudio waves.
#pragma once
#include <cstdint>

#include "formats/held_spans.h"
#include "model/io/byte_sink.h"

namespace vrlp::formats {

struct SmplChunk {
  uint32_t period = 0;  // nanoseconds a frame (0: not stated)
  uint32_t unity_note = 0, pitch_fraction = 0;
  // The loop [start, end) held inside the frames written: the chunk counts
  // it and names its first and last frame when looped and not empty.
  bool looped = false;
  HeldSpan loop;
  // Bytes of sampler data the caller writes behind the chunk's loop record.
  uint32_t sampler_data = 0;
  // One loop record whatever the count (all zero without a loop), for
  // files read with a fixed chunk size; else the record only when counted,
  // so that the chunk's size agrees with its loop count.
  bool record_always = false;
  bool counts_loop() const { return looped && !loop.empty(); }
};
void put_smpl_chunk(io::ByteSink& o, const SmplChunk& c);

}  // namespace vrlp::formats
