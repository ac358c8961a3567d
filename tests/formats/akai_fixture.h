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
// (i + 1) * 1000 + f * 3 + c * 500, as 16-bit data, or shifted into 24 or 32 bits.
class PatternSamples : public formats::SampleSource {
 public:
  uint32_t frames = 40;
  std::vector<std::pair<uint16_t, int>> asked;  // sample, channel mode
  // Sample 1, frame 2, channel 1 gives 2000 + 6 + 500 = 2506. From sample 32 on the word passes
  // 32767 and reads as negative in 16 bits.
  static int32_t word(uint16_t i, uint32_t f, int c) { return int32_t((i + 1) * 1000 + f * 3 + c * 500); }
  bool fetch(uint16_t index, int mode, int depth, SAMPLEBUFFERS& out) override {
    asked.emplace_back(index, mode);
    out.clear();
    // Any depth other than 24 or 32 is served as 16-bit data.
    const int w = depth == 24 ? 3 : depth == 32 ? 4 : 2;
    out.bits = 8 * w;
    auto fill = [&](std::vector<uint8_t>& v, uint32_t& bytes, int c) {
      // 256 zero bytes follow the audio and are not counted in bytes, so a caller has to go by the
      // byte count and not by the vector's size.
      v.assign(frames * w + 256, 0);
      for (uint32_t f = 0; f < frames; ++f) {
        const int32_t x = word(index, f, c);
        // The word lands in the top 16 bits and the bytes below it are zero: 1000 at 24 bits is
        // stored as 00 E8 03.
        const uint32_t u = uint32_t(x) << (8 * (w - 2));
        for (int b = 0; b < w; ++b) v[size_t(w) * f + size_t(b)] = uint8_t(u >> (8 * b));
      }
      bytes = frames * w;
    };
    fill(out.left, out.left_bytes, 0);
    // In every other mode the right side stays as clear() left it.
    if (mode == 2) fill(out.right, out.right_bytes, 1);
    return true;
  }
};

// A bank of one preset with one layer, for the writers; samples and zones
// are added to it. Samples are 16-bit, 44100 Hz, looped 4..30; zones carry
// that loop too.
struct ProgramBank {
  SF2 bank;
  explicit ProgramBank(const std::string& name = "Organ") {
    bank.allocate(0, 2, 1, 0);
    bank.preset_count = bank.layer_count = 1;
    set_text(bank.presets[1].name, name);
    // The preset sits at index 1 although preset_count is 1, while its layer is at index 0;
    // callers must use the same indices.
    bank.presets[1].layer_list = reflist::layer_token(0);
    bank.source_format = SOURCE_SF2;
  }
  // Returns the new sample's index. For a stereo pair the caller passes each half the index of the
  // other, so the first half names one that is not added yet.
  uint16_t sample(const std::string& name, int16_t role = SAMPLE_MONO, int partner = 0, int16_t root = 60) {
    SAMPLEDATA s;
    set_text(s.name, name);
    set_text(s.output_name, name);
    s.rate = 44100;
    s.bits = 16;
    s.channels = role == SAMPLE_MONO ? 1 : 2;
    s.stereo_role = role;
    s.partner = int16_t(partner);
    s.root_key = root;
    // 40 frames of 2 bytes, matching the default frames of PatternSamples; a test that changes one
    // has to change the other.
    s.data_bytes = 80;
    s.loop_mode = 1;
    s.loop_start = 4;
    s.loop_end = 30;
    bank.samples.push_back(s);
    return uint16_t(bank.sample_count++);
  }
  // The reference points into bank.zones, so the next call of zone() may leave it dangling. Finish
  // changing one zone before adding another.
  ZONEDATA& zone(uint16_t sample, int key_low, int key_high, int vel_low = 0, int vel_high = 127) {
    ZONEDATA z;
    z.reset();
    // The sample index is kept twice, as a field and as a generator. Ranges are packed with the
    // high end in the upper byte: keys 36 to 60 become 36 + 256 * 60 = 15396.
    z.sample = sample;
    set(z, GEN_SAMPLE_ID, sample);
    set(z, GEN_KEY_RANGE, float(key_low + 256 * key_high));
    set(z, GEN_VEL_RANGE, float(vel_low + 256 * vel_high));
    z.loop_start = 4;
    z.loop_end = 30;
    // zone_count is still the index the new zone is about to take, so this must come before the
    // count is raised.
    reflist::append_zone(bank.layers[0].zone_list, bank.zone_count);
    bank.zones.push_back(z);
    return bank.zones[bank.zone_count++];
  }
  // Sets the value together with its mark, which keeps a generator set to 0 distinct from one that
  // was never set.
  static void set(ZONEDATA& z, int g, float v) {
    z.gens[g] = v;
    z.gen_set[g] = 1;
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
// Signed fields are stored as their two's complement byte, so a tuning of -1 becomes 255.
struct AkpKeygroup {
  uint8_t low = 0, high = 127;
  int8_t semitones = 0, fine = 0;
  uint8_t mute = 0;
  uint8_t attack = 0, decay = 0, release = 0, sustain = 100;
  uint8_t cutoff = 100, resonance = 0, level_offset = 5;
  std::vector<AkpZone> zones;
};
// Turns one keygroup into a flat run of ten chunks. The 344 beside "kgrp" is what the nine chunks
// after it occupy with their 8-byte heads: 24 + 3 * 26 + 18 + 4 * 56. Change a body's size and
// this number has to follow. Only the first of the three "env " chunks carries values.
inline std::vector<AkpChunk> keygroup_chunks(const AkpKeygroup& k) {
  std::vector<uint8_t> kloc(16), env(18), filt(10);
  kloc[4] = k.low, kloc[5] = k.high, kloc[6] = uint8_t(k.semitones), kloc[7] = uint8_t(k.fine), kloc[14] = k.mute;
  env[1] = k.attack, env[3] = k.decay, env[4] = k.release, env[7] = k.sustain;
  filt[2] = k.cutoff, filt[3] = k.resonance, filt[9] = k.level_offset;
  std::vector<AkpChunk> out = {{"kgrp", {}, 344}, {"kloc", kloc}, {"env ", env}, {"env ", std::vector<uint8_t>(18)},
                               {"env ", std::vector<uint8_t>(18)}, {"filt", filt}};
  // Four zone chunks are written whatever the keygroup holds: unused ones are all zero, and zones
  // past the fourth are dropped.
  for (size_t i = 0; i < 4; ++i) {
    std::vector<uint8_t> z(48);
    if (i < k.zones.size()) {
      const AkpZone& s = k.zones[i];
      z[1] = uint8_t(s.name.size());
      // The text starts at byte 2 and is cut at 20 bytes, which keeps it clear of the fields from
      // byte 34 on.
      std::memcpy(&z[2], s.name.data(), std::min<size_t>(s.name.size(), 20));
      z[34] = s.vel_low, z[35] = s.vel_high, z[36] = uint8_t(s.fine), z[37] = uint8_t(s.semitones);
      z[39] = uint8_t(s.pan), z[40] = s.mode, z[42] = uint8_t(s.level), z[43] = s.tracking;
      z[44] = uint8_t(s.start_units), z[45] = uint8_t(s.start_hundreds);
    }
    out.push_back({"zone", z});
  }
  return out;
}
// Puts the chunks that hold for the whole program first, then those of each keygroup in the order
// given.
inline std::vector<uint8_t> akp_program(const std::vector<AkpKeygroup>& keygroups, int8_t tune_semitones = 0,
                                        int8_t tune_fine = 0) {
  std::vector<uint8_t> tune(24);
  tune[1] = uint8_t(tune_semitones), tune[2] = uint8_t(tune_fine);
  std::vector<AkpChunk> chunks = {{"prg ", std::vector<uint8_t>(6)},   {"out ", std::vector<uint8_t>(8)},
                                  {"tune", tune},                      {"lfo ", std::vector<uint8_t>(14)},
                                  {"lfo ", std::vector<uint8_t>(14)}, {"mods", std::vector<uint8_t>(38)}};
  // The keygroups' chunks are appended at the top level, not nested in "kgrp". The temporary
  // vector lives until its loop ends, so its chunks can be moved out.
  for (const AkpKeygroup& k : keygroups)
    for (AkpChunk& c : keygroup_chunks(k)) chunks.push_back(std::move(c));
  return akp_file(chunks);
}

// The "smpl" body of a WAV file: unity note, pitch fraction, one loop or none.
inline std::vector<uint8_t> smpl_body(uint32_t unity, uint32_t fraction, bool loop, uint32_t start = 0,
                                      uint32_t end = 0) {
  io::ByteWriter w;
  // The zero runs place the fields: unity note at byte 12, fraction at 16, loop count at 28, loop
  // start at 44 and end at 48. The body is 36 bytes without a loop and 60 with one.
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
  // Byte i is i * 7 modulo 256, so in a 16-bit mono file frame 1 is the bytes 14 and 21, the word
  // 5390.
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
  std::vector<RawChunk> chunks = {{"fmt ", fmt_body(1, channels, rate, bits)}, {"data", data}};
  // An empty body means a file with no "smpl" chunk at all, not one with an empty chunk.
  if (!smpl.empty()) chunks.push_back({"smpl", smpl});
  return riff_wave(chunks);
}

}  // namespace vrlp::test

namespace vrlp::test {

// ---- STS and Akai S1000/S3000 programs

// A name in Akai codes, as the fixtures below store them (digits, blank, A-Z).
inline std::vector<uint8_t> akai_name(const std::string& s) {
  // Code 10 is the blank, so short names are padded with it and an empty name is twelve of them.
  // "TONE" becomes 30, 25, 24, 15 and eight tens; lower-case letters turn into blanks too.
  std::vector<uint8_t> out(12, 10);
  for (size_t i = 0; i < s.size() && i < 12; ++i) {
    const char c = s[i];
    out[i] = c >= '0' && c <= '9' ? uint8_t(c - '0') : c >= 'A' && c <= 'Z' ? uint8_t(c - 'A' + 11) : 10;
  }
  return out;
}

struct StsZone {
  std::string name;  // Akai programs: the sample's name
  uint8_t vel_low = 0, vel_high = 127, fraction = 0;
  int8_t semitones = 0, loudness = 0, filter = 0, pan = 0;
  uint8_t playback = 0;
};
// The arrays of four run parallel to zones: entry z belongs to zone slot z, and is written even
// when that slot has no zone.
struct StsKeygroup {
  uint8_t low = 0, high = 127, fraction = 0;
  int8_t semitones = 0, cutoff = 99;
  uint8_t attack = 0, decay = 0, sustain = 99, release = 0;
  uint8_t constant_pitch[4] = {};
  uint16_t start[4] = {};
  uint8_t resonance = 0, mute = 255;
  std::vector<StsZone> zones;
};
inline std::vector<uint8_t> sts_header(const std::string& name, size_t block = 192) {
  std::vector<uint8_t> h(block, 0);
  // The first byte tells the kinds of block apart: 1 for this header, 2 for a keygroup, 3 for a
  // sample file.
  h[0] = 1;
  const auto n = akai_name(name);
  std::copy(n.begin(), n.end(), h.begin() + 3);
  h[23] = 99;
  h[25] = 80;
  return h;
}
// The block must hold at least 150 bytes, as byte 149 is written whatever its size.
inline std::vector<uint8_t> sts_keygroup(const StsKeygroup& k, size_t block = 192) {
  std::vector<uint8_t> b(block, 0);
  b[0] = 2;
  b[3] = k.low, b[4] = k.high, b[5] = k.fraction, b[6] = uint8_t(k.semitones), b[7] = uint8_t(k.cutoff);
  b[12] = k.attack, b[13] = k.decay, b[14] = k.sustain, b[15] = k.release;
  b[149] = k.resonance;
  // A 150-byte block ends before the mute byte, so the value is dropped there.
  if (block > 160) b[160] = k.mute;
  for (int z = 0; z < 4; ++z) {
    // Zone slots of 24 bytes start at 34, 58, 82 and 106 and end at 130, just short of the
    // per-zone arrays from 132 on.
    uint8_t* e = &b[34 + 24 * z];
    const StsZone none;
    // An unused slot is not all zero: it gets a blank name and the full velocity range 0 to 127.
    const StsZone& s = size_t(z) < k.zones.size() ? k.zones[size_t(z)] : none;
    const auto n = akai_name(s.name);
    std::copy(n.begin(), n.end(), e);
    e[12] = s.vel_low, e[13] = s.vel_high, e[14] = s.fraction, e[15] = uint8_t(s.semitones);
    e[16] = uint8_t(s.loudness), e[17] = uint8_t(s.filter), e[18] = uint8_t(s.pan), e[19] = s.playback;
    b[132 + z] = k.constant_pitch[z];
    // The start is split into units and hundreds, 1234 into 34 and 12. Values above 25599 don't
    // fit, as the hundreds have one byte.
    b[140 + 2 * z] = uint8_t(k.start[z] % 100);
    b[141 + 2 * z] = uint8_t(k.start[z] / 100);
  }
  return b;
}
// A "CW" record: four paths, then "STS1" data of 82 bytes with a filter type and resonance.
inline std::vector<uint8_t> cw_record(const std::vector<std::string>& paths, uint8_t filter_type = 0,
                                      uint16_t resonance = 0) {
  io::ByteWriter w;
  w.raw("CW", 2);
  // A path that is not given still writes its length of 0, so there are four length fields in
  // every record.
  for (size_t z = 0; z < 4; ++z) {
    const std::string p = z < paths.size() ? paths[z] : std::string();
    w.u32le(uint32_t(p.size()));
    w.raw(p.data(), p.size());
  }
  w.u32le(0);
  // This size counts only the data after the "STS1" id and has to equal the size of the vector
  // below.
  w.u32le(82);
  w.id("STS1");
  std::vector<uint8_t> data(82);
  data[32] = filter_type;
  io::put_u16le(&data[36], resonance);
  w.raw(data.data(), data.size());
  return w.bytes();
}
// Nothing is put between the parts, so their order and sizes alone make the layout: header,
// keygroups, then a "CW" record if there is one.
inline std::vector<uint8_t> join(const std::vector<std::vector<uint8_t>>& parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// An Akai ".s" sample file with a 150-byte head.
struct AkaiSample {
  uint8_t rate_class = 1, root = 60, loops = 1, loop_mode = 0, fraction = 0;
  int8_t semitones = 0;
  uint32_t samples = 100, start = 0, loop_point = 80, loop_length = 40;
  uint16_t exact_rate = 0;
};
inline std::vector<uint8_t> akai_sample_file(const AkaiSample& a) {
  // The sample count sets both the file's length and the count in the head: 100 samples make 350
  // bytes. The loop fields are written as given, without a check against it.
  std::vector<uint8_t> f(150 + 2 * size_t(a.samples), 0);
  f[0] = 3;
  f[1] = a.rate_class, f[2] = a.root, f[16] = a.loops, f[19] = a.loop_mode, f[20] = a.fraction;
  f[21] = uint8_t(a.semitones);
  io::put_u32le(&f[26], a.samples);
  io::put_u32le(&f[30], a.start);
  io::put_u32le(&f[38], a.loop_point);
  io::put_u32le(&f[44], a.loop_length);
  io::put_u16le(&f[138], a.exact_rate);
  // Word i is i * 10, which lets a test tell a shifted or byte-swapped read. From word 3277 on it
  // reads as negative.
  for (uint32_t i = 0; i < a.samples; ++i) io::put_u16le(&f[150 + 2 * i], uint16_t(i * 10));
  return f;
}

// An AIFF file from big-endian chunks in order.
inline std::vector<uint8_t> aiff_file(const std::vector<RawChunk>& chunks) {
  io::ByteWriter w;
  w.id("FORM");
  // A placeholder, patched below once the length is known.
  w.u32be(0);
  w.id("AIFF");
  for (const RawChunk& c : chunks) {
    w.raw(c.id.data(), 4);
    w.u32be(uint32_t(c.body.size()));
    w.raw(c.body.data(), c.body.size());
    // The pad byte is left out of the chunk's own size but counts in the size of the form: a body
    // of 5 bytes states 5 and takes 6.
    if (c.body.size() & 1) w.u8(0);
  }
  // The size leaves out the "FORM" id and the size field itself, hence the 8: a file of 62 bytes
  // states 54.
  w.patch_u32be(4, uint32_t(w.size() - 8));
  return w.bytes();
}

}  // namespace vrlp::test
