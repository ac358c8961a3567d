// The Giga File Scanner: checks the chunk structure of a GigaStudio file,
// lists every kind of fault it finds and, on the writer's own files, patches
// the ones it can in place without changing the file's size.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "formats/dls_giga/dls_chunks.h"
#include "formats/dls_giga/giga.h"
#include "formats/dls_giga/scan_source.h"
#include "model/io/byte_source.h"
#include "model/io/chunks.h"
#include "model/io/endian.h"
#include "model/text_printf.h"
#include "platform/host.h"

using vrlp::text_printf;
using vrlp::io::get_u16le;
using vrlp::io::get_u32le;
using vrlp::io::put_u32le;
using dls_chunks::fourcc;

namespace {

// Walks the RIFF chunk tree of a file in passes: the top-level chunks, then every nested chunk for
// odd sizes and counts, then the wave pool and the instruments in detail. Faults go into the flags
// of a ScanReport, while Scan keeps copies of the fields that may need patching, with their file
// positions. Corrections are made in those copies first; repair_file later writes out the marked
// ones. So scan_chunks has to run before faultless, repair_file and list_fault. scan_file opens a
// path and hands over to scan_source, which runs these steps as its mode asks.
enum Fault {
  F_STRUCTURE, F_RIFF_SIZE, F_NOT_GIGA, F_WSMP, F_UNPAIRED, F_NO_INSTRUMENTS, F_NO_GROUPS, F_NO_PTBL, F_NO_POOL,
  F_NO_CRC, F_NO_EINF, F_POOL_STRUCTURE, F_INSTRUMENT_STRUCTURE, F_FORMAT, F_EXTENDED_FORMAT, F_ALIGN,
  F_LOOP_START, F_LOOP_END, F_LOOP_SETTINGS, F_WAVE_LINKS, F_EMPTY_INSTRUMENTS, F_SAMPLE_START, F_BIT_POSITION,
};

// Indexed by Fault, so the texts must stay in the order of the enum. The unpaired text alone holds
// a "%s", which list_fault fills with the chunk ids.
constexpr const char* kFaults[GIGA::FAULT_KINDS] = {
    "Wrong RIFF main file structure.",
    "Wrong RIFF size.",
    "Not GIGA file format (wrong RIFF).",
    "Sample information data are not complete (irregular wsmp chunks).",
    "Unpaired %s chunks found.",
    "Instrument pool not found.",
    "Sample groups not found.",
    "Wave pointer table not found.",
    "Wavepool not found.",
    "Crc table not found.",
    "Acceleration information not found.",
    "Wrong wave pool structure.",
    "Wrong instrument pool structure.",
    "Incorrect sample format info found.",
    "Extended format section in sample found.",
    "Incorrect sample byte align found.",
    "Incorrect loop start points found.",
    "Incorrect loop end points found.",
    "Different loop settings in the same sample's channel found.",
    "Bad wave links found.",
    "Empty instruments found (programs without regions).",
    "Illegal sample start points found.",
    "Wrong calculation of dimension bit position found.",
};

std::string lang(const FormOptions& o, const char* en, const char* pl) { return o.FLanguage == 1 ? pl : en; }

constexpr uint32_t kList = fourcc("LIST");

// The low byte of an id is its first character in the file, so the bytes are taken from the low
// end up. The uint8_t cast keeps the argument of toupper from being negative.
std::string upper_id(uint32_t id) {
  std::string s;
  for (int b = 0; b < 4; ++b) s += char(std::toupper(uint8_t(id >> (8 * b))));
  return s;
}

}  // namespace

// The working state of one scan. It refers to the source and the report without owning them, so
// both must outlive it. The vectors are in file order, and a DimensionRegion's wave is an index
// into waves.
struct GIGA::Scan {
  const vrlp::io::ByteSource& src;
  ScanReport& r;
  uint64_t size = 0;
  // Holds until a "3ewl" list is met; a file without one gets no detailed checks.
  bool plain = true;
  bool written_loops = false;  // loops that differ per dimension region are the writer's own

  // pos is the position of the list's header, not its body, because the repair overwrites the
  // chunk id itself.
  struct Instrument {
    uint64_t pos = 0;
    int32_t regions = 0;
  };
  // The vectors hold the leading bytes of the two link chunks' bodies, written back whole at the
  // stored positions when marked as changed.
  struct Region {
    bool wlnk_changed = false, lnk_changed = false;
    uint64_t lnk_pos = 0, wlnk_pos = 0;
    std::vector<uint8_t> wlnk, lnk;
  };
  // A wave of 0xFFFFFFFF means that none is linked. right picks which of the wave's two sets of
  // loop settings this one belongs to.
  struct DimensionRegion {
    bool wsmp_changed = false, start_changed = false, has_wsmp = false, has_start = false;
    uint64_t wsmp_pos = 0, start_pos = 0;
    uint32_t wave = 0xFFFFFFFF;
    bool right = false;
    uint16_t start = 0;
    uint8_t wsmp[36] = {};
  };
  struct Wave {
    uint64_t fmt_pos = 0, gix_pos = 0;
    uint32_t fmt_size = 0, data_size = 0;
    // Set to -1 when the number of frames can't be told, which turns off the range checks that
    // depend on it.
    int64_t frames = 0;
    bool has_fmt = false, compressed = false;
    uint8_t fmt[16] = {};
    // The distinct loop settings of its dimension regions: loop count, type,
    // start and length; left, right.
    std::vector<std::array<uint32_t, 4>> loops[2];
  };
  std::vector<Instrument> instruments;
  std::vector<Region> regions;
  std::vector<DimensionRegion> dimension_regions;
  std::vector<Wave> waves;

  Scan(const vrlp::io::ByteSource& s, ScanReport& report) : src(s), r(report), size(s.size()) {}
  void flag(int f) { r.flags[f] = true; }
};

// A missing "3crc" or "einf" counts as a fault from version 3 on: a version 1 file with just those
// two flags set is still faultless. list_fault leaves out the same two, and the two tests must
// agree.
bool GIGA::ScanReport::faultless() const {
  for (int f = 0; f < FAULT_KINDS; ++f)
    if (flags[f] && ((f != F_NO_CRC && f != F_NO_EINF) || version >= 3)) return false;
  return true;
}

const char* GIGA::fault_text(int kind) { return kind >= 0 && kind < FAULT_KINDS ? kFaults[kind] : ""; }

// Fills the report and s without writing to the file. The checks that join instruments to waves
// come after both have been collected, so the order of the two lists in the file doesn't matter.
void GIGA::scan_chunks(Scan& s) {
  const vrlp::io::ByteSource& src = s.src;
  ScanReport& r = s.r;
  uint8_t head[12] = {};
  src.read_at(0, head, 12);
  // The RIFF size leaves out the id and the size field, eight bytes: a file of 1000 bytes must
  // declare 992. The sum is made in 64 bits so that a size near 4 GB can't wrap around.
  if (uint64_t(get_u32le(head + 4)) + 8 != s.size) s.flag(F_RIFF_SIZE);
  if (get_u32le(head) != fourcc("RIFF") || get_u32le(head + 8) != fourcc("DLS ")) s.flag(F_NOT_GIGA);

  // The top level: which main chunks are there.
  bool seen_lins = false, seen_groups = false, seen_ptbl = false, seen_pool = false, seen_crc = false, seen_einf = false;
  // Headers cut by the end of the file count as chunks that run past it.
  vrlp::io::Chunk c, lins, pool;
  vrlp::io::ChunkWalker top(src, 12, s.size);
  top.read_cut_headers();
  while (top.next(c)) {
    const uint32_t id = c.id, type = vrlp::io::read_fourcc(src, c.body);
    // The first "lins" and the first "wvpl" are kept for the detailed passes; a repeated one is
    // passed over here, though the next walk still counts what is in it.
    if (id == kList && type == fourcc("lins") && !seen_lins) {
      seen_lins = true;
      lins = c;
    } else if (id == kList && type == fourcc("3gri")) {
      seen_groups = true;
    } else if (id == kList && type == fourcc("wvpl") && !seen_pool) {
      seen_pool = true;
      pool = c;
    } else if (id == fourcc("ptbl")) {
      seen_ptbl = true;
    } else if (id == fourcc("3crc")) {
      seen_crc = true;
    } else if (id == fourcc("einf")) {
      seen_einf = true;
    } else if (uint16_t major = 0; id == fourcc("vers") && src.u16le(c.body + 2, major)) {
      r.version = int16_t(major);
    }
    // Tested after the id, so a chunk cut off by the end of the file still counts as present and
    // isn't reported as missing too.
    if (c.after > s.size) {
      s.flag(F_STRUCTURE);
      break;
    }
  }
  if (!seen_lins) s.flag(F_NO_INSTRUMENTS);
  if (!seen_groups) s.flag(F_NO_GROUPS);
  if (!seen_ptbl) s.flag(F_NO_PTBL);
  if (!seen_pool) s.flag(F_NO_POOL);
  if (!seen_crc) s.flag(F_NO_CRC);
  if (!seen_einf) s.flag(F_NO_EINF);

  // Every chunk, lists entered: odd sizes and the counts.
  static const uint32_t kOddAllowed[] = {fourcc("einf"), fourcc("nam0"), fourcc("nam1"), fourcc("nam2"),
                                         fourcc("nam3"), fourcc("nam4"), fourcc("nam5"), fourcc("nam6"),
                                         fourcc("nam7"), fourcc("INAM")};
  std::vector<std::string> unpaired;
  vrlp::io::ChunkWalker every(src, 12, s.size);
  while (every.next(c)) {
    const uint32_t id = c.id, declared = c.declared, type = vrlp::io::read_fourcc(src, c.body);
    // An odd size is a fault except for the ids in the table above: an "INAM" of 7 bytes passes, a
    // "wsmp" of 37 doesn't.
    if ((declared & 1) && std::find(std::begin(kOddAllowed), std::end(kOddAllowed), id) == std::end(kOddAllowed)) {
      s.flag(F_UNPAIRED);
      // A list is named with its type, so that an odd "rgn " list shows as "LISTRGN ". Each name
      // is listed once, however many chunks share it.
      const std::string name = id == kList ? "LIST" + upper_id(type) : upper_id(id);
      if (std::find(unpaired.begin(), unpaired.end(), name) == unpaired.end()) {
        unpaired.push_back(name);
        if (!r.unpaired_ids.empty()) r.unpaired_ids += ", ";
        r.unpaired_ids += name;
      }
    }
    if (id == kList) {
      // Each comparison adds 0 or 1. Lists of type "rgn2" aren't in this count, although the
      // instrument pass below treats them as regions.
      r.instruments += type == fourcc("ins ");
      r.regions += type == fourcc("rgn ");
      r.waves += type == fourcc("wave");
      if (type == fourcc("3ewl")) {
        ++r.dimension_regions;
        s.plain = false;
      }
      // Makes the walk go on with the list's sub-chunks; without it the list would be stepped over
      // as a whole.
      every.enter(c);
    }
  }
  r.plain_dls = s.plain;
  // The faults found so far stay in the report; the checks below need the structures of a Giga
  // file.
  if (s.plain) return;

  // The wave pool.
  if (seen_pool) {
    // The walk goes on as the sizes declare; pos is where, past the end of the file too.
    vrlp::io::ChunkWalker walk(src, pool.sub_chunks(), s.size);
    walk.read_cut_headers();
    for (uint64_t pos = pool.sub_chunks(); pos < pool.after;) {
      // The walk ended before the size the pool declares was used up.
      if (!walk.next(c)) {
        s.flag(F_POOL_STRUCTURE);
        break;
      }
      const uint32_t id = c.id, declared = c.declared, type = vrlp::io::read_fourcc(src, c.body);
      const uint64_t body = c.body;
      if (id == kList) {
        // The order of these lists gives the wave numbers that the links are checked against.
        // Chunks that follow, also those in nested lists, belong to the latest wave.
        if (type == fourcc("wave")) s.waves.emplace_back();
        walk.enter(c);
        pos = c.sub_chunks();
      } else {
        if (!s.waves.empty()) {
          Scan::Wave& w = s.waves.back();
          if (id == fourcc("fmt ")) {
            w.has_fmt = true;
            w.fmt_pos = body;
            w.fmt_size = declared;
            src.read_at(body, w.fmt, 16);
            // Any size but 16 is flagged; the 16 leading bytes hold all the fields checked later.
            if (declared != 16) s.flag(F_EXTENDED_FORMAT);
          } else if (id == fourcc("data")) {
            w.data_size = declared;
          } else if (id == fourcc("3gix")) {
            w.gix_pos = body;
          } else if (id == fourcc("ewav")) {
            w.compressed = true;
          }
        }
        pos = c.after;
      }
      // Ending exactly at pool.after is the normal end; going beyond it means that a nested chunk
      // is larger than the pool that holds it.
      if (pos > pool.after) {
        s.flag(F_POOL_STRUCTURE);
        break;
      }
    }
  }

  // The instruments.
  const bool v3 = r.version >= 3;
  // The wave table follows a 4-byte count and the 8-byte dimension definitions: 4 + 8 * 8 = 68
  // from version 3 on, 4 + 5 * 8 = 44 before.
  const uint32_t table_size = v3 ? 256 : 32, table_offset = v3 ? 68 : 44;
  const int definitions = v3 ? 8 : 5;
  std::vector<uint32_t> table(table_size, 0xFFFFFFFF);
  uint32_t slot = 0, channel_mask = 0;
  bool in_dimension_region = false;
  if (seen_lins) {
    vrlp::io::ChunkWalker walk(src, lins.sub_chunks(), s.size);
    walk.read_cut_headers();
    for (uint64_t pos = lins.sub_chunks(); pos < lins.after;) {
      if (!walk.next(c)) {
        s.flag(F_INSTRUMENT_STRUCTURE);
        break;
      }
      const uint32_t id = c.id, declared = c.declared, type = vrlp::io::read_fourcc(src, c.body);
      const uint64_t body = c.body;
      if (id == kList) {
        if (type == fourcc("ins ")) {
          s.instruments.push_back({c.header, 0});
        } else if (type == fourcc("rgn ") || type == fourcc("rgn2")) {
          if (!s.instruments.empty()) ++s.instruments.back().regions;
          s.regions.emplace_back();
          // Each region starts with an empty table, or one without a "3lnk" would take over the
          // links of the region before it.
          std::fill(table.begin(), table.end(), 0xFFFFFFFF);
          slot = channel_mask = 0;
          in_dimension_region = false;
        } else if (type == fourcc("3ewl") && !s.regions.empty()) {
          Scan::DimensionRegion d;
          // A region names at most as many waves as its table holds.
          d.wave = slot < table_size ? table[slot] : 0xFFFFFFFF;
          // With the channel dimension at bit 0 the mask is 1 and slots 1, 3, 5 are right; at bit
          // 2 it is 4 and slots 4 to 7 are. Both table and mask come from "3lnk", which therefore
          // has to precede the "3ewl" lists.
          d.right = (slot & channel_mask) != 0;
          ++slot;
          s.dimension_regions.push_back(d);
          // Until this is set, a "wsmp" belongs to the region itself and is not collected.
          in_dimension_region = true;
        }
        walk.enter(c);
        pos = c.sub_chunks();
      } else {
        if (!s.regions.empty()) {
          Scan::Region& g = s.regions.back();
          if (id == fourcc("wlnk")) {
            g.wlnk_pos = body;
            src.read_clamped(body, std::min<uint32_t>(declared, 12), g.wlnk);
          } else if (id == fourcc("3lnk")) {
            g.lnk_pos = body;
            src.read_clamped(body, std::min<uint64_t>(declared, 1 << 16), g.lnk);
            // Entries that the chunk is too short to hold become "no wave". In version 3, entry 3
            // takes bytes 80 to 83 and so needs a chunk of at least 84 bytes.
            for (uint32_t i = 0; i < table_size; ++i)
              table[i] = table_offset + 4 * i + 4 <= g.lnk.size() ? get_u32le(&g.lnk[table_offset + 4 * i]) : 0xFFFFFFFF;
            uint32_t bits = 0;
            // Three bytes of a definition are read, its type, bit count and bit position, so a
            // definition cut after them still counts.
            for (int j = 0; j < definitions && 4 + 8 * j + 3 <= int(g.lnk.size()); ++j) {
              const uint8_t* d = &g.lnk[size_t(4 + 8 * j)];
              if (d[0] == 0) continue;
              // Each dimension must start where the bits of those before it end: widths of 1, 2
              // and 3 bits belong at positions 0, 1 and 3. Unused definitions take no bits.
              if (d[2] != bits) s.flag(F_BIT_POSITION);
              // The mask follows the position the file states, even if that was just flagged. A
              // shift by 32 or more would be undefined, hence the test.
              if (d[0] == 0x80) channel_mask = d[2] < 32 ? 1u << d[2] : 0;
              bits += d[1];
            }
          } else if (in_dimension_region && !s.dimension_regions.empty()) {
            Scan::DimensionRegion& d = s.dimension_regions.back();
            if (id == fourcc("wsmp")) {
              if (declared != 36) s.flag(F_WSMP);
              d.has_wsmp = true;
              d.wsmp_pos = body;
              src.read_at(body, d.wsmp, std::min<uint32_t>(declared, 36));
            } else if (id == fourcc("3ewa")) {
              uint8_t b[2] = {};
              // The start point is the two bytes at 104 and 105, so the chunk needs at least 106.
              if (declared >= 106 && src.read_exact(body + 104, b, 2)) {
                d.has_start = true;
                d.start_pos = body + 104;
                d.start = get_u16le(b);
              }
            }
          }
        }
        pos = c.after;
      }
      if (pos > lins.after) {
        s.flag(F_INSTRUMENT_STRUCTURE);
        break;
      }
    }
  }

  const uint32_t wave_count = uint32_t(s.waves.size());
  for (Scan::Wave& w : s.waves) {
    // A wave without a "fmt " chunk has zeros here and is flagged for both its format and its
    // alignment.
    const uint16_t tag = get_u16le(w.fmt), channels = get_u16le(w.fmt + 2), align = get_u16le(w.fmt + 12),
                   bits = get_u16le(w.fmt + 14);
    if (tag != 1) s.flag(F_FORMAT);
    // 24-bit stereo needs (24 / 8) * 2 = 6. The test for zero also catches the case where both
    // sides are 0.
    if (align == 0 || align != (bits / 8) * channels) s.flag(F_ALIGN);
    // The stored size of compressed data says nothing of its frames.
    w.frames = align > 0 && !w.compressed ? int64_t(w.data_size / align) : -1;
  }
  // 0xFFFFFFFF is a valid "no wave". With 10 waves, link 9 is good and link 10 is bad.
  auto bad_link = [&](uint32_t v) { return v != 0xFFFFFFFFu && v >= wave_count; };
  for (Scan::Region& g : s.regions) {
    if (g.wlnk.size() >= 12 && bad_link(get_u32le(&g.wlnk[8]))) {
      s.flag(F_WAVE_LINKS);
      put_u32le(&g.wlnk[8], 0xFFFFFFFF);
      g.wlnk_changed = true;
    }
    for (uint32_t i = 0; i < table_size && table_offset + 4 * i + 4 <= g.lnk.size(); ++i) {
      uint8_t* e = &g.lnk[table_offset + 4 * i];
      if (!bad_link(get_u32le(e))) continue;
      s.flag(F_WAVE_LINKS);
      put_u32le(e, 0xFFFFFFFF);
      g.lnk_changed = true;
    }
  }
  for (Scan::DimensionRegion& d : s.dimension_regions) {
    if (d.wave >= wave_count || !d.has_wsmp) continue;
    Scan::Wave& w = s.waves[d.wave];
    const uint32_t loops = get_u32le(d.wsmp + 16), type = get_u32le(d.wsmp + 24);
    uint32_t start = get_u32le(d.wsmp + 28), length = get_u32le(d.wsmp + 32);
    const std::array<uint32_t, 4> setting = {loops, type, start, length};
    std::vector<std::array<uint32_t, 4>>& settings = w.loops[d.right ? 1 : 0];
    // Recorded before the corrections below, so that the settings are compared as the file holds
    // them, and before the frame test, so that compressed waves take part too.
    if (std::find(settings.begin(), settings.end(), setting) == settings.end()) settings.push_back(setting);
    if (w.frames < 0) continue;
    // With 100 frames, starts 0 to 99 pass. The signed comparison also holds for a wave of no
    // frames, where even start 0 is flagged.
    if (int64_t(start) > w.frames - 1) {
      s.flag(F_LOOP_START);
      start = 0;
      d.wsmp_changed = true;
    }
    // Uses the start as corrected just above. With 100 frames and start 10, a length of 92 gives
    // 101 and is flagged; the loop becomes start 0, length 98. The maximum keeps the length from
    // going negative for waves under two frames.
    if (length != 0 && int64_t(start) + length - 1 > w.frames) {
      s.flag(F_LOOP_END);
      start = 0;
      length = uint32_t(std::max<int64_t>(w.frames - 2, 0));
      d.wsmp_changed = true;
    }
    // Changes just the copy in memory; it reaches the file if wsmp_changed is set.
    put_u32le(d.wsmp + 28, start);
    put_u32le(d.wsmp + 32, length);
  }
  // Left and right are judged apart, so a wave whose two channels have different loops isn't
  // flagged for that.
  for (const Scan::Wave& w : s.waves)
    if (!s.written_loops && (w.loops[0].size() > 1 || w.loops[1].size() > 1)) s.flag(F_LOOP_SETTINGS);
  // A second pass, because whether a wave's loops disagree is known only once all its dimension
  // regions have been seen.
  for (Scan::DimensionRegion& d : s.dimension_regions) {
    if (d.wave >= wave_count) continue;
    const Scan::Wave& w = s.waves[d.wave];
    if (d.has_start && w.frames >= 0 && int64_t(d.start) >= w.frames) {
      s.flag(F_SAMPLE_START);
      d.start = 0;
      d.start_changed = true;
    }
    // Where settings disagree, each dimension region of that channel gets the same single loop
    // from 0, replacing any correction made above. Its length is 998 for 1000 frames, and 4410 for
    // long waves or an unknown frame count.
    if (d.has_wsmp && !s.written_loops && w.loops[d.right ? 1 : 0].size() > 1) {
      put_u32le(d.wsmp + 16, 1);
      put_u32le(d.wsmp + 24, 0);
      put_u32le(d.wsmp + 28, 0);
      put_u32le(d.wsmp + 32, uint32_t(w.frames >= 0 ? std::clamp<int64_t>(w.frames - 2, 0, 4410) : 4410));
      d.wsmp_changed = true;
    }
  }
  for (const Scan::Instrument& i : s.instruments)
    if (i.regions == 0) s.flag(F_EMPTY_INSTRUMENTS);
}

// Adds one numbered line to fault_text if the fault is flagged and counts for this version; mode 1
// also shows the line as a status.
void GIGA::list_fault(ScanReport& r, int kind, int mode, vrlp::Reporter& report) {
  if (!r.flags[kind]) return;
  if ((kind == F_NO_CRC || kind == F_NO_EINF) && r.version < 3) return;
  const std::string text = kind == F_UNPAIRED ? text_printf(kFaults[kind], r.unpaired_ids.c_str()) : kFaults[kind];
  int number = 1;
  // The number comes from the line ends already in the text: two lines there make this one 3.
  // Every line added must therefore end in "\r\n".
  for (size_t at = r.fault_text.find("\r\n"); at != std::string::npos; at = r.fault_text.find("\r\n", at + 2)) ++number;
  const std::string line = text_printf("%i. %s", number, text.c_str());
  r.fault_text += line + "\r\n";
  if (mode == 1) report.status(line);
}

// Writes at the positions found by the scan, so the file must not have changed since. It is opened
// without truncation or creation, and a failed write doesn't stop the remaining ones; the result
// tells whether all succeeded.
bool GIGA::repair_file(const std::string& path, const Scan& s) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = true;
  auto put = [&](uint64_t at, const void* data, size_t n) {
    // A short write counts as a failure, as does an error at close below.
    if (n && ::pwrite(fd, data, n, off_t(at)) != ssize_t(n)) ok = false;
  };
  for (const Scan::Region& g : s.regions) {
    if (g.wlnk_changed) put(g.wlnk_pos, g.wlnk.data(), g.wlnk.size());
    if (g.lnk_changed) put(g.lnk_pos, g.lnk.data(), g.lnk.size());
  }
  for (const Scan::DimensionRegion& d : s.dimension_regions) {
    if (d.wsmp_changed) put(d.wsmp_pos, d.wsmp, 36);
    if (d.start_changed) {
      const uint8_t b[2] = {uint8_t(d.start), uint8_t(d.start >> 8)};
      put(d.start_pos, b, 2);
    }
  }
  // An instrument without regions becomes a chunk readers skip, of the same size.
  for (const Scan::Instrument& i : s.instruments)
    if (i.regions == 0) put(i.pos, "inXX", 4);
  if (::close(fd) != 0) ok = false;
  return ok;
}

// Mode 1 reports by status lines and repairs, mode 2 shows a message box if there are faults, and
// other values just fill the report. In mode 1, path must name the file that the source reads.
GIGA::ScanReport GIGA::scan_source(const vrlp::io::ByteSource& file, const std::string& path, int mode,
                                   const FormOptions& options, vrlp::Reporter& report, const std::string&,
                                   bool written_loops) {
  ScanReport r;
  r.opened = true;
  Scan s(file, r);
  s.written_loops = written_loops;
  scan_chunks(s);
  plain_dls = r.plain_dls ? 1 : 0;
  // The repair leaves the report alone, so the faults listed and returned are those found before
  // it.
  const bool clean = r.faultless();
  if (mode == 1) {
    if (clean) {
      report.status(lang(options, "Scanning file... OK", "Skanowanie pliku... OK"));
    } else {
      repair_file(path, s);
      report.status(lang(options, "Giga File Scanner : Some ERRORS found - will be removed automatically.",
                         "Giga File Scanner : Znaleziono BŁĘDY - zostaną automatycznie usunięte."));
    }
  }
  // Has to come before the message box, which shows the fault_text built here.
  for (int f = 0; f < FAULT_KINDS; ++f) list_fault(r, f, mode, report);
  if (mode == 2 && !clean)
    report.message(text_printf("GIGA format version %i\r\n------------------------------------\r\n", int(r.version)) +
                       r.fault_text,
                   "Giga File Scanner", vrlp::MB_OK | vrlp::MB_ICONERROR);
  return r;
}

// Returns a default report if the file can't be opened; opened is set in scan_source. The writer
// calls this in mode 1 with written_loops true, so that its own differing loops aren't flagged or
// replaced.
GIGA::ScanReport GIGA::scan_file(const std::string& path, int mode, const FormOptions& options,
                                 vrlp::Reporter& report, const std::string& caption, bool written_loops) {
  if (mode == 1) report.status(lang(options, "Scanning file...", "Skanowanie pliku..."));
  std::unique_ptr<vrlp::io::ByteSource> file = vrlp::io::open_source(path);
  if (!file) {
    report.message("Can't open file for scanning.", caption, vrlp::MB_OK | vrlp::MB_ICONERROR);
    return ScanReport{};
  }
  // The scan reads thousands of small fields: one read of the file per block.
  const giga_detail::ScanSource buffered(*file);
  return scan_source(buffered, path, mode, options, report, caption, written_loops);
}
