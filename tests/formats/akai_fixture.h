// Pieces of the AKAI family's tests: program and WAV files built byte by byte,
// a reporter that keeps what it was told, and a sample source of known audio.
#pragma once
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "formats/format.h"
#include "model/bank_model.h"
#include "model/io/chunks.h"
#include "model/io/endian.h"
#include "tests/support/audio_test_support.h"
#include "tests/support/fakes.h"

namespace vrlp::test {

// Audio a writer asks for: frame f of sample i on channel c is the word
// (i + 1) * 1000 + f * 3 + c * 500, as 16-bit data, or shifted into 24 bits.
class PatternSamples : public formats::SampleSource {
 public:
  uint32_t frames = 40;
  std::vector<std::pair<uint16_t, int>> asked;  // sample, channel mode
  static int32_t word(uint16_t i, uint32_t f, int c) { return int32_t((i + 1) * 1000 + f * 3 + c * 500); }
  bool fetch(uint16_t index, int mode, int depth, SAMPLEBUFFERS& out) override {
    asked.emplace_back(index, mode);
    out.clear();
    const int w = depth == 24 ? 3 : 2;
    out.bits = depth == 24 ? 24 : 16;
    auto fill = [&](std::vector<uint8_t>& v, uint32_t& bytes, int c) {
      v.assign(frames * w + 256, 0);
      for (uint32_t f = 0; f < frames; ++f) {
        const int32_t x = word(index, f, c);
        if (w == 2) io::put_u16le(&v[2 * f], uint16_t(x));
        else {
          const uint32_t u = uint32_t(x) << 8;
          v[3 * f] = uint8_t(u), v[3 * f + 1] = uint8_t(u >> 8), v[3 * f + 2] = uint8_t(u >> 16);
        }
      }
      bytes = frames * w;
    };
    fill(out.left, out.left_bytes, 0);
    if (mode == 2) fill(out.right, out.right_bytes, 1);
    return true;
  }
};

// A RIFF "APRG" file from raw chunks in order (all of even length, as the format has them).
using AkpChunk = RawChunk;
inline std::vector<uint8_t> akp_file(const std::vector<AkpChunk>& chunks) { return riff_form("APRG", chunks); }

// One keygroup's chunks as an AKAI program holds them.
struct AkpZone {
  std::string name;
  uint8_t vel_low = 0, vel_high = 127;
  int8_t fine = 0, semitones = 0, pan = 0, level = 0;
  uint8_t mode = 0, tracking = 1;
  int8_t start_units = 0, start_hundreds = 0;
};
struct AkpKeygroup {
  uint8_t low = 0, high = 127;
  int8_t semitones = 0, fine = 0;
  uint8_t mute = 0;
  uint8_t attack = 0, decay = 0, release = 0, sustain = 100;
  uint8_t cutoff = 100, resonance = 0, level_offset = 5;
  std::vector<AkpZone> zones;
};
inline std::vector<AkpChunk> keygroup_chunks(const AkpKeygroup& k) {
  std::vector<uint8_t> kloc(16), env(18), filt(10);
  kloc[4] = k.low, kloc[5] = k.high, kloc[6] = uint8_t(k.semitones), kloc[7] = uint8_t(k.fine), kloc[14] = k.mute;
  env[1] = k.attack, env[3] = k.decay, env[4] = k.release, env[7] = k.sustain;
  filt[2] = k.cutoff, filt[3] = k.resonance, filt[9] = k.level_offset;
  std::vector<AkpChunk> out = {{"kgrp", {}, 344}, {"kloc", kloc}, {"env ", env}, {"env ", std::vector<uint8_t>(18)},
                               {"env ", std::vector<uint8_t>(18)}, {"filt", filt}};
  for (size_t i = 0; i < 4; ++i) {
    std::vector<uint8_t> z(48);
    if (i < k.zones.size()) {
      const AkpZone& s = k.zones[i];
      z[1] = uint8_t(s.name.size());
      std::memcpy(&z[2], s.name.data(), std::min<size_t>(s.name.size(), 20));
      z[34] = s.vel_low, z[35] = s.vel_high, z[36] = uint8_t(s.fine), z[37] = uint8_t(s.semitones);
      z[39] = uint8_t(s.pan), z[40] = s.mode, z[42] = uint8_t(s.level), z[43] = s.tracking;
      z[44] = uint8_t(s.start_units), z[45] = uint8_t(s.start_hundreds);
    }
    out.push_back({"zone", z});
  }
  return out;
}
inline std::vector<uint8_t> akp_program(const std::vector<AkpKeygroup>& keygroups, int8_t tune_semitones = 0,
                                        int8_t tune_fine = 0) {
  std::vector<uint8_t> tune(24);
  tune[1] = uint8_t(tune_semitones), tune[2] = uint8_t(tune_fine);
  std::vector<AkpChunk> chunks = {{"prg ", std::vector<uint8_t>(6)},   {"out ", std::vector<uint8_t>(8)},
                                  {"tune", tune},                      {"lfo ", std::vector<uint8_t>(14)},
                                  {"lfo ", std::vector<uint8_t>(14)}, {"mods", std::vector<uint8_t>(38)}};
  for (const AkpKeygroup& k : keygroups)
    for (AkpChunk& c : keygroup_chunks(k)) chunks.push_back(std::move(c));
  return akp_file(chunks);
}

// The "smpl" body of a WAV file: unity note, pitch fraction, one loop or none.
inline std::vector<uint8_t> smpl_body(uint32_t unity, uint32_t fraction, bool loop, uint32_t start = 0,
                                      uint32_t end = 0) {
  io::ByteWriter w;
  w.zeros(12);
  w.u32le(unity);
  w.u32le(fraction);
  w.zeros(8);
  w.u32le(loop ? 1 : 0);
  w.u32le(0);
  if (loop) {
    w.zeros(8);
    w.u32le(start);
    w.u32le(end);
    w.zeros(8);
  }
  return w.bytes();
}
inline std::vector<uint8_t> wav_file(uint16_t channels, uint32_t rate, uint16_t bits, uint32_t frames,
                                     const std::vector<uint8_t>& smpl) {
  std::vector<uint8_t> data(size_t(frames) * channels * (bits / 8));
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
  std::vector<RawChunk> chunks = {{"fmt ", fmt_body(1, channels, rate, bits)}, {"data", data}};
  if (!smpl.empty()) chunks.push_back({"smpl", smpl});
  return riff_wave(chunks);
}

}  // namespace vrlp::test
