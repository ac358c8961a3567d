// Builds small GigaStudio files chunk by chunk for the tests: dimension
// layouts, parameter blocks, regions, instruments and waves (plain or
// compressed), laid out as GigaStudio and libgig lay them out.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "formats/dls_giga/dls.h"
#include "formats/dls_giga/giga.h"
#include "model/bank_model.h"
#include "model/io/byte_source.h"
#include "model/io/endian.h"
#include "tests/formats/dls_fixture.h"

namespace vrlp::test::gig {

using dls::Bytes;
using dls::Ck;
using dls::chunk;
using dls::list;

// A "3ewa" block with the values GigaStudio gives a new dimension region:
// envelopes at their shortest, filter off, LFO rates, full sustain, all
// dimension limits 127. 140 bytes in the earlier layout, 148 in version 3.
inline std::vector<uint8_t> ewa(bool v3) {
  std::vector<uint8_t> b(v3 ? 148 : 140, 0);
  auto u16 = [&](size_t at, uint16_t v) { io::put_u16le(&b[at], v); };
  auto u32 = [&](size_t at, uint32_t v) { io::put_u32le(&b[at], v); };
  u32(0, uint32_t(b.size()));
  u32(4, 0x0AE2504F);
  u32(8, 0x80000000);
  u32(28, 0x80000000);
  u32(32, 0xDC2B5F61);
  u16(38, 1000);
  u32(40, 0xF7DBA42C);
  u32(48, 0x076DF47A);
  u32(52, 0x80000000);
  u32(56, 0xDC2B5F61);
  u16(62, 1000);
  u32(64, 0x04B00000);
  u32(72, 0x076DF47A);
  u32(80, 0x7FFFFFFF);
  u32(88, 0x7FFFFFFF);
  u16(98, 20);
  u16(100, 10);
  u16(124, 127);
  u16(128, 3);
  u16(132, 0x017F);
  u16(134, 20);
  u16(136, 0x3C80);
  u16(138, 3);
  if (v3)
    for (size_t i = 0; i < 8; ++i) b[140 + i] = 0x7F;
  return b;
}
inline void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { io::put_u32le(&b[at], v); }
inline void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) { io::put_u16le(&b[at], v); }

struct Loop {
  uint32_t start = 0, length = 0;
};
// A "wsmp" of 36 bytes (a loop record, zero when there is no loop).
inline Ck wsmp(uint16_t unity = 60, int16_t fine = 0, uint16_t attenuation_high = 0, const Loop* loop = nullptr,
               const uint8_t crossfade[4] = nullptr) {
  Bytes b;
  b.u32(20).u16(unity).u16(uint16_t(fine)).u16(0).u16(attenuation_high);
  for (int i = 0; i < 4; ++i) b.u8(crossfade ? crossfade[i] : 0);
  b.u32(loop ? 1 : 0).u32(16).u32(0).u32(loop ? loop->start : 0).u32(loop ? loop->length : 0);
  return chunk("wsmp", b);
}

// A dimension definition of a "3lnk".
struct Dim {
  uint8_t id = 0, bits = 0, position = 0;
  int zones = -1;  // -1: 2^bits
};
inline Ck lnk(bool v3, uint32_t count, const std::vector<Dim>& dims, const std::vector<uint32_t>& table) {
  Bytes b;
  b.u32(count);
  for (size_t i = 0; i < (v3 ? 8u : 5u); ++i) {
    if (i < dims.size()) {
      const Dim& d = dims[i];
      b.u8(d.id).u8(d.bits).u8(d.position).u8(uint8_t((1u << (d.position + d.bits)) - (1u << d.position)));
      b.u16(uint16_t(d.zones >= 0 ? d.zones : 1 << d.bits)).u16(0);
    } else {
      b.u32(0).u32(0);
    }
  }
  for (size_t i = 0; i < (v3 ? 256u : 32u); ++i) b.u32(i < table.size() ? table[i] : 0xFFFFFFFF);
  return chunk("3lnk", b);
}

// One dimension region: its "wsmp" and its parameter block.
struct DimRegion {
  std::vector<uint8_t> ewa;
  Ck wsmp = gig::wsmp();
};
inline Ck ewl(const DimRegion& d) { return list("3ewl", {d.wsmp, chunk("3ewa", d.ewa)}); }

struct Region {
  uint16_t key_low = 0, key_high = 127, key_group = 0;
  uint32_t count = 1;  // dimension regions the "3lnk" declares
  std::vector<Dim> dims;
  std::vector<uint32_t> table{0};
  std::vector<DimRegion> regions;
};
inline Ck region(bool v3, const Region& r) {
  std::vector<Ck> prg;
  for (const DimRegion& d : r.regions) prg.push_back(ewl(d));
  return list("rgn ", {chunk("rgnh", Bytes().u16(r.key_low).u16(r.key_high).u16(0).u16(127).u16(1).u16(r.key_group)),
                       wsmp(), chunk("wlnk", Bytes().u16(0).u16(0).u32(0).u32(r.table.empty() ? 0 : r.table[0])),
                       lnk(v3, r.count, r.dims, r.table), list("3prg", prg)});
}

struct Instrument {
  std::string name = "Inst";
  uint16_t bank = 0, program = 0;
  bool drum = false;
  std::vector<Region> regions;
  int16_t fine_tune = 0;  // "3ewg"
  uint8_t keyswitch_low = 0, keyswitch_high = 0;
};
inline Ck instrument(bool v3, const Instrument& in) {
  std::vector<Ck> rgns;
  for (const Region& r : in.regions) rgns.push_back(region(v3, r));
  Bytes ewg;
  ewg.u16(0).u32(0).u16(uint16_t(in.fine_tune)).u16(2).u8(uint8_t(in.keyswitch_low * 2 + 1)).u8(in.keyswitch_high);
  return list("ins ", {dls::info({dls::text("INAM", in.name)}),
                       chunk("insh", Bytes().u32(uint32_t(rgns.size()))
                                         .u32(in.bank | (in.drum ? 0x80000000u : 0))
                                         .u32(in.program)),
                       list("lrgn", rgns), list("lart", {chunk("3ewg", ewg)})});
}

// A wave of the pool.
struct Wave {
  std::string name = "Wave";
  uint16_t channels = 1, bits = 16;
  uint32_t rate = 44100;
  std::vector<uint8_t> data;
  uint16_t group = 0;
  std::vector<uint8_t> ewav;  // empty: stored as plain PCM
  bool smpl_loop = false;
  uint32_t loop_start = 0, loop_end = 0;  // smpl loop, end inclusive
  uint32_t unity = 60;
  std::vector<uint8_t> smpl;  // the "smpl" body in place of the 60 bytes of smpl_loop, when not empty
  std::vector<Ck> more;  // further chunks (a "wsmp", say)
  bool with_fmt = true;
};
inline Ck wave(const Wave& w) {
  std::vector<Ck> kids;
  const uint16_t align = uint16_t(w.channels * (w.bits / 8));
  if (w.with_fmt)
    kids.push_back(chunk("fmt ", Bytes().u16(1).u16(w.channels).u32(w.rate).u32(w.rate * align).u16(align).u16(w.bits)));
  std::vector<uint8_t> name(w.name.begin(), w.name.end());
  name.resize(64, 0);
  kids.push_back(dls::info({chunk("INAM", name)}));
  kids.push_back(chunk("data", w.data));
  Bytes s;
  s.u32(0).u32(0).u32(22676).u32(w.unity).u32(0).u32(0).u32(0).u32(w.smpl_loop ? 1 : 0).u32(0);
  s.u32(0).u32(0).u32(w.loop_start).u32(w.loop_end).u32(0).u32(0);
  kids.push_back(w.smpl.empty() ? chunk("smpl", s) : chunk("smpl", w.smpl));
  kids.push_back(chunk("3gix", Bytes().u16(w.group).u16(0)));
  if (!w.ewav.empty()) kids.push_back(chunk("ewav", w.ewav));
  for (const Ck& m : w.more) kids.push_back(m);
  return list("wave", kids);
}
// 16-bit mono PCM with a recognisable ramp.
inline std::vector<uint8_t> pcm16(uint32_t frames, uint16_t channels = 1) {
  std::vector<uint8_t> b(size_t(frames) * channels * 2);
  for (size_t i = 0; i < b.size() / 2; ++i) io::put_u16le(&b[2 * i], uint16_t(int16_t(int(i * 37 % 2000) - 1000)));
  return b;
}
// The "ewav" of a compressed wave: version 1 for 16-bit data; version 3 for
// 24-bit data, whose last word is the shift (GigaStudio's own files hold 68
// bytes for mono and 88 for stereo).
inline std::vector<uint8_t> ewav(uint32_t frames_per_block, uint32_t version = 1, uint32_t shift = 0,
                                 uint16_t channels = 1) {
  Bytes b;
  b.u32(version).u32(0).u32(frames_per_block);
  if (version == 3) {
    const size_t size = channels == 2 ? 88 : 68;
    for (size_t i = 12; i + 4 < size; i += 4) b.u32(0);
    b.u32(shift);
  }
  return b;
}

struct File {
  bool v3 = false;
  int16_t major = -1;  // the "vers" major; -1: 3 or 2 by v3
  std::vector<Instrument> instruments;
  std::vector<Wave> waves;
  std::vector<std::string> groups{"Default Sample Group"};
  std::vector<Ck> before_pool;  // chunks between the groups and the pool table
  std::vector<Ck> after_pool;   // chunks after the wave pool (an "xfil", say)
  bool ptbl_8 = true;           // ptbl entries of 8 bytes (file number, offset)
  // Pool-table entries (file number, offset) in place of the waves' own.
  std::vector<std::pair<uint32_t, uint32_t>> pool;
  std::string info_name = "Bank";
  std::vector<Ck> info_more;  // texts after the "INAM" of the file's "INFO"
};
// The offsets of each wave list from the first one.
inline std::vector<uint32_t> wave_offsets(const std::vector<Wave>& waves) {
  std::vector<uint32_t> offsets;
  uint32_t at = 0;
  for (const Wave& w : waves) {
    offsets.push_back(at);
    io::ByteWriter bw;
    dls::emit(bw, wave(w));
    at += uint32_t(bw.size());
  }
  return offsets;
}
inline std::vector<uint8_t> file(const File& f) {
  std::vector<Ck> ins;
  for (const Instrument& i : f.instruments) ins.push_back(instrument(f.v3, i));
  std::vector<Ck> names;
  for (const std::string& g : f.groups) {
    std::vector<uint8_t> n(g.begin(), g.end());
    n.resize(64, 0);
    names.push_back(chunk("3gnm", n));
  }
  std::vector<Ck> waves;
  for (const Wave& w : f.waves) waves.push_back(wave(w));
  std::vector<std::pair<uint32_t, uint32_t>> pool = f.pool;
  if (pool.empty())
    for (uint32_t o : wave_offsets(f.waves)) pool.push_back({0, o});
  Bytes ptbl;
  ptbl.u32(8).u32(uint32_t(pool.size()));
  for (const auto& [number, offset] : pool) {
    if (f.ptbl_8) ptbl.u32(number);
    ptbl.u32(offset);
  }
  const uint16_t major = uint16_t(f.major >= 0 ? f.major : f.v3 ? 3 : 2);
  std::vector<Ck> info{dls::text("INAM", f.info_name)};
  info.insert(info.end(), f.info_more.begin(), f.info_more.end());
  std::vector<Ck> top{dls::info(info), chunk("vers", Bytes().u32(uint32_t(major) << 16).u32(0)),
                      dls::colh(uint32_t(f.instruments.size())), list("lins", ins),
                      list("3gri", {list("3gnl", names)})};
  for (const Ck& c : f.before_pool) top.push_back(c);
  top.push_back(chunk("ptbl", ptbl));
  top.push_back(list("wvpl", waves));
  for (const Ck& c : f.after_pool) top.push_back(c);
  return dls::riff(top);
}

// One instrument with one region and one dimension region over one wave.
inline File simple(bool v3, std::vector<uint8_t> data = pcm16(100)) {
  File f;
  f.v3 = v3;
  Instrument in;
  Region r;
  r.regions.push_back({ewa(v3)});
  in.regions.push_back(r);
  f.instruments.push_back(in);
  Wave w;
  w.name = "Sine";
  w.data = std::move(data);
  f.waves.push_back(w);
  return f;
}

// A GigaStudio file read by our reader, as the bank click reads it.
struct Read {
  std::unique_ptr<SF2> bank = std::make_unique<SF2>();
  GIGA giga;
  formats::ReadResult r;
};
inline std::unique_ptr<Read> read_file_at(const std::string& path) {
  class Quiet : public Reporter {
   public:
    void status(const std::string&) override {}
    int message(const std::string&, const std::string&, int) override { return 1; }
    void status_bar(int, const std::string&) override {}
  };
  auto out = std::make_unique<Read>();
  out->bank->source_format = SOURCE_GIG;
  auto src = io::FileSource::open(path);
  if (!src) {
    out->r.error = "can't open " + path;
    return out;
  }
  DLS fallback;
  FormOptions options;
  Quiet quiet;
  out->r = out->giga.read({*out->bank, src.get(), path, 0, options, quiet}, fallback);
  return out;
}

}  // namespace vrlp::test::gig
