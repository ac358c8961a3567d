// Builds small DLS collections chunk by chunk for the tests, and finds the
// chunks of files the writer made.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "model/io/chunks.h"
#include "model/io/endian.h"

namespace vrlp::test::dls {

// One chunk, or a LIST with its type and children.
struct Ck {
  std::string id;
  std::string type;  // list type when id is "LIST"
  std::vector<uint8_t> body;
  std::vector<Ck> kids;
  uint32_t declared = 0xFFFFFFFF;  // size to write instead of the real one
  bool pool_order = false;         // a "ptbl" whose cues riff fills in, one per wave in pool order
};

inline Ck chunk(const std::string& id, std::vector<uint8_t> body) { return Ck{id, "", std::move(body), {}}; }
inline Ck list(const std::string& type, std::vector<Ck> kids) { return Ck{"LIST", type, {}, std::move(kids)}; }

inline void emit(io::ByteWriter& w, const Ck& c) {
  w.raw(c.id.data(), 4);
  const size_t at = w.size();
  w.u32le(0);
  if (c.id == "LIST") {
    w.raw(c.type.data(), 4);
    for (const Ck& k : c.kids) emit(w, k);
  } else {
    w.raw(c.body.data(), c.body.size());
  }
  const uint32_t size = uint32_t(w.size() - at - 4);
  w.patch_u32le(at, c.declared == 0xFFFFFFFF ? size : c.declared);
  if (size & 1) w.u8(0);
}

// The positions of the "LIST" "wave" chunks of the first "LIST" "wvpl" at
// the top of a collection, each from the first byte after the list type
// "wvpl" (what a pool table's cue holds); the top-level "ptbl" chunk's
// position goes to ptbl (0 when there is none).
inline std::vector<uint32_t> pool_offsets(const std::vector<uint8_t>& f, size_t* ptbl = nullptr) {
  std::vector<uint32_t> out;
  if (ptbl) *ptbl = 0;
  for (size_t p = 12; p + 12 <= f.size();) {
    const uint32_t size = io::get_u32le(&f[p + 4]);
    if (std::memcmp(&f[p], "ptbl", 4) == 0 && ptbl) *ptbl = p;
    if (std::memcmp(&f[p], "LIST", 4) == 0 && std::memcmp(&f[p + 8], "wvpl", 4) == 0 && out.empty()) {
      const size_t end = std::min(f.size(), p + 8 + size);
      for (size_t q = p + 12; q + 12 <= end;) {
        const uint32_t n = io::get_u32le(&f[q + 4]);
        if (std::memcmp(&f[q], "LIST", 4) == 0 && std::memcmp(&f[q + 8], "wave", 4) == 0)
          out.push_back(uint32_t(q - (p + 12)));
        q += 8 + size_t(n) + (n & 1);
      }
    }
    p += 8 + size_t(size) + (size & 1);
  }
  return out;
}

// Points the cues of the collection's pool table at its waves: cue k at
// wave order[k] (0-based, in pool order). The table must have room for them.
inline void set_cues(std::vector<uint8_t>& f, const std::vector<uint32_t>& order) {
  size_t ptbl = 0;
  const std::vector<uint32_t> waves = pool_offsets(f, &ptbl);
  if (ptbl == 0) return;
  const uint32_t header = io::get_u32le(&f[ptbl + 8]);
  for (size_t k = 0; k < order.size() && ptbl + 8 + header + 4 * k + 4 <= f.size(); ++k)
    io::put_u32le(&f[ptbl + 8 + header + 4 * k], order[k] < waves.size() ? waves[order[k]] : 0xFFFFFFFFu);
}

inline std::vector<uint8_t> riff(const std::vector<Ck>& top) {
  io::ByteWriter w;
  w.id("RIFF");
  w.u32le(0);
  w.id("DLS ");
  bool pool_order = false;
  for (const Ck& c : top) {
    emit(w, c);
    pool_order |= c.pool_order;
  }
  w.patch_u32le(4, uint32_t(w.size() - 8));
  std::vector<uint8_t> out = w.bytes();
  if (pool_order) {
    std::vector<uint32_t> order(pool_offsets(out).size());
    for (size_t k = 0; k < order.size(); ++k) order[k] = uint32_t(k);
    set_cues(out, order);
  }
  return out;
}

struct Bytes {
  io::ByteWriter w;
  Bytes& u8(uint8_t v) { w.u8(v); return *this; }
  Bytes& u16(uint16_t v) { w.u16le(v); return *this; }
  Bytes& u32(uint32_t v) { w.u32le(v); return *this; }
  Bytes& text(const std::string& s) { w.raw(s.data(), s.size()); return *this; }
  operator std::vector<uint8_t>() const { return w.bytes(); }
};

inline Ck text(const std::string& id, const std::string& s) {
  std::vector<uint8_t> b(s.begin(), s.end());
  b.push_back(0);
  return chunk(id, b);
}
inline Ck info(std::vector<Ck> texts) { return list("INFO", std::move(texts)); }

inline Ck fmt(uint16_t channels = 1, uint32_t rate = 22050, uint16_t bits = 16, uint16_t tag = 1) {
  const uint16_t align = uint16_t(channels * (bits / 8));
  return chunk("fmt ", Bytes().u16(tag).u16(channels).u32(rate).u32(rate * align).u16(align).u16(bits));
}
inline Ck data(uint32_t frames, uint16_t channels = 1) {
  std::vector<uint8_t> b(size_t(frames) * channels * 2);
  for (size_t i = 0; i < b.size() / 2; ++i) io::put_u16le(&b[2 * i], uint16_t(int16_t(i * 37 % 2000 - 1000)));
  return chunk("data", b);
}

struct Loop {
  uint32_t start = 0, length = 0;
};
inline Ck wsmp(uint16_t unity, int16_t fine = 0, int32_t attenuation = 0, const Loop* loop = nullptr,
               uint32_t declared_loops = 0xFFFFFFFF) {
  Bytes b;
  b.u32(20).u16(unity).u16(uint16_t(fine)).u32(uint32_t(attenuation)).u32(3);
  b.u32(declared_loops != 0xFFFFFFFF ? declared_loops : loop ? 1 : 0);
  if (loop) b.u32(16).u32(0).u32(loop->start).u32(loop->length);
  return chunk("wsmp", b);
}
// "smpl" with the unity note at 12, the loop count at 28 and one loop's start and end (inclusive).
inline Ck smpl(uint32_t unity, const Loop* loop = nullptr) {
  Bytes b;
  b.u32(0).u32(0).u32(45351).u32(unity).u32(0).u32(0).u32(0).u32(loop ? 1 : 0).u32(0);
  if (loop) b.u32(0).u32(0).u32(loop->start).u32(loop->start + loop->length - 1).u32(0).u32(0);
  return chunk("smpl", b);
}
inline Ck wvst(uint8_t channel, uint8_t id_byte) {
  Bytes b;
  b.u8(channel);
  for (int i = 0; i < 16; ++i) b.u8(uint8_t(id_byte + i));
  b.u8(0);
  return chunk("wvst", b);
}
inline Ck wave(const std::string& name, std::vector<Ck> chunks) {
  chunks.push_back(info({text("INAM", name)}));
  return list("wave", std::move(chunks));
}

inline Ck insh(uint32_t regions, uint8_t bank, uint8_t program, bool drum = false) {
  return chunk("insh", Bytes().u32(regions).u32((uint32_t(bank) << 8) | (drum ? 0x80000000u : 0)).u32(program));
}
inline Ck rgnh(uint16_t key_low, uint16_t key_high, uint16_t vel_low = 0, uint16_t vel_high = 127,
               uint16_t key_group = 0) {
  return chunk("rgnh", Bytes().u16(key_low).u16(key_high).u16(vel_low).u16(vel_high).u16(0).u16(key_group));
}
inline Ck wlnk(uint32_t index) { return chunk("wlnk", Bytes().u16(0).u16(0).u32(1).u32(index)); }

struct Conn {
  uint16_t source = 0, control = 0, destination = 0, transform = 0;
  int32_t scale = 0;
};
inline Ck art(const std::string& id, const std::vector<Conn>& blocks, uint32_t declared_count = 0xFFFFFFFF) {
  Bytes b;
  b.u32(8).u32(declared_count != 0xFFFFFFFF ? declared_count : uint32_t(blocks.size()));
  for (const Conn& c : blocks) b.u16(c.source).u16(c.control).u16(c.destination).u16(c.transform).u32(uint32_t(c.scale));
  return chunk(id, b);
}
inline int32_t hi(int v) { return int32_t(uint32_t(uint16_t(int16_t(v))) << 16); }

// A region: "rgn2" with "lar2"/"art2" unless level1 ("rgn", "lart"/"art1").
inline Ck region(std::vector<Ck> chunks, bool level1 = false) { return list(level1 ? "rgn " : "rgn2", std::move(chunks)); }
inline Ck articulation(const std::vector<Conn>& blocks, bool level1 = false) {
  return list(level1 ? "lart" : "lar2", {art(level1 ? "art1" : "art2", blocks)});
}
inline Ck instrument(const std::string& name, Ck header, std::vector<Ck> regions, std::vector<Ck> more = {}) {
  std::vector<Ck> kids{std::move(header), list("lrgn", std::move(regions))};
  for (Ck& m : more) kids.push_back(std::move(m));
  kids.push_back(info({text("INAM", name)}));
  return list("ins ", std::move(kids));
}
inline Ck colh(uint32_t n) { return chunk("colh", Bytes().u32(n)); }
// A pool table of n cues, which riff points at the waves in pool order.
inline Ck ptbl(uint32_t n) {
  Bytes b;
  b.u32(8).u32(n);
  for (uint32_t i = 0; i < n; ++i) b.u32(0);
  Ck c = chunk("ptbl", b);
  c.pool_order = true;
  return c;
}

// Chunks of a file as a flat list in file order (lists entered).
struct Found {
  std::string id, type;
  size_t pos = 0, size = 0;
  const uint8_t* body = nullptr;
};
inline void walk(const std::vector<uint8_t>& f, size_t begin, size_t end, std::vector<Found>& out) {
  size_t p = begin;
  while (p + 8 <= end && p + 8 <= f.size()) {
    Found c;
    c.id.assign(reinterpret_cast<const char*>(&f[p]), 4);
    c.size = io::get_u32le(&f[p + 4]);
    c.pos = p;
    c.body = &f[p + 8];
    if (c.id == "LIST" || c.id == "RIFF") {
      c.type.assign(reinterpret_cast<const char*>(&f[p + 8]), 4);
      out.push_back(c);
      walk(f, p + 12, std::min(end, p + 8 + c.size), out);
    } else {
      out.push_back(c);
    }
    p += 8 + c.size + (c.size & 1);
  }
}
inline std::vector<Found> chunks_of(const std::vector<uint8_t>& f) {
  std::vector<Found> out;
  walk(f, 0, f.size(), out);
  return out;
}

}  // namespace vrlp::test::dls
