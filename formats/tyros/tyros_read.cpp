// A Tyros voice as a bank: one preset, a layer per element, a zone per key
// map entry (two for a stereo sample), one sample per mono NWDT and two per
// stereo one. The element blocks' level, pan, tuning and envelope reach
// every zone of their element in generator units.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

#include "formats/tyros/tyros.h"
#include "model/file_names.h"
#include "model/io/chunks.h"
#include "model/io/endian.h"
#include "model/text_printf.h"


using vrlp::io::get_u16be;
using vrlp::io::get_u32be;

namespace {

// Each pair is a byte value and the level it stands for; bytes between two rows are interpolated.
// Byte 127 gives 0, and the reader sets no attenuation for it.
constexpr TYROS::Pair LEVEL_TABLE[] = {
    {0, -96},     {1, -75.86},  {2, -68.08},  {3, -63.02},  {4, -58.4},   {8, -47.22},  {16, -35.98},
    {24, -29.2},  {32, -25.69}, {40, -22.5},  {48, -19.68}, {56, -16.49}, {64, -13.67}, {72, -10.5},
    {80, -9.26},  {84, -8.71},  {88, -7.69},  {92, -6.79},  {96, -5.97},  {100, -5.22}, {104, -4.53},
    {108, -3.9},  {112, -3.31}, {116, -2.76}, {120, -1.75}, {124, -0.85}, {127, 0}};
constexpr TYROS::Pair ATTACK_TABLE[] = {{0, 19.829}, {4, 12.48},  {8, 8.903},  {12, 6.333}, {16, 4.458},
                                        {20, 3.175}, {24, 2.207}, {32, 1.105}, {40, 0.545}, {48, 0.266},
                                        {56, 0.128}, {64, 0.059}, {72, 0.025}, {80, 0.01},  {88, 0.005},
                                        {96, 0.003}, {104, 0.002}, {112, 0.001}, {127, 0}};
constexpr TYROS::Pair DECAY_TABLE[] = {{0, 137},     {8, 80},     {16, 40},     {24, 20},     {32, 11.84}, {48, 2.987},
                                       {64, 0.743},  {80, 0.123}, {96, 0.024},  {112, 0.006}, {127, 0}};
// Percentages of full level, listed from byte 127 downwards, unlike the other tables. interpolate
// takes rows in either direction, so the order need only be steady.
constexpr TYROS::Pair SUSTAIN_TABLE[] = {
    {127, 100},    {123, 90.62},  {119, 81.241}, {115, 74.187}, {111, 69.467}, {103, 60},     {95, 50.497},
    {87, 40.961},  {79, 34.797},  {71, 30.185},  {63, 20.566},  {55, 15.139},  {47, 10.306},  {39, 7.583},
    {31, 5.161},   {23, 3.341},   {15, 1.446},   {7, 0.345},    {6, 0.261},    {5, 0.184},    {4, 0.129},
    {3, 0.075},    {2, 0.041},    {1, 0.018},    {0, 0}};
constexpr TYROS::Pair RELEASE_TABLE[] = {{0, 137.16}, {8, 76.839}, {16, 38.386}, {24, 19.167}, {32, 9.746},
                                         {40, 4.845}, {48, 2.427}, {56, 1.214},  {64, 0.596},  {72, 0.294},
                                         {80, 0.099}, {88, 0.043}, {96, 0.011},  {112, 0.003}, {127, 0}};

// A view of one of the constant tables above, which live as long as the program; it owns nothing.
struct TableRef {
  const TYROS::Pair* pairs;
  size_t n;
};
TableRef table_of(TYROS::Table t) {
  switch (t) {
    case TYROS::LEVEL: return {LEVEL_TABLE, std::size(LEVEL_TABLE)};
    case TYROS::ATTACK: return {ATTACK_TABLE, std::size(ATTACK_TABLE)};
    case TYROS::DECAY: return {DECAY_TABLE, std::size(DECAY_TABLE)};
    case TYROS::SUSTAIN: return {SUSTAIN_TABLE, std::size(SUSTAIN_TABLE)};
    case TYROS::RELEASE: return {RELEASE_TABLE, std::size(RELEASE_TABLE)};
  }
  // Reached only by a value outside the enum; the level table then stands in.
  return {LEVEL_TABLE, std::size(LEVEL_TABLE)};
}

// One second is 0. The clamp keeps the logarithm finite for the zero seconds the tables give at
// byte 127: those become 0.00001 s, about -19932.
double timecents(double seconds) { return 1200.0 * std::log2(std::clamp(seconds, 0.00001, 200.0)); }

// The low seven bits as a signed number, bit 7 ignored: 0x3F is 63, 0x40 is -64 and 0x7F is -1.
int fine_steps(uint8_t b) {
  const int v = b & 0x7F;
  return v & 0x40 ? v - 128 : v;
}

// The result is cut at 399 characters, the buffer less its closing zero.
std::string format(const char* fmt, const std::string& a, int b) {
  char buf[400];
  std::snprintf(buf, sizeof buf, fmt, a.c_str(), b);
  return buf;
}

}  // namespace

// Finds the first pair of neighbouring rows that encloses x and draws a straight line between
// them; reverse swaps the columns, which is how the writer turns a physical value back into a
// byte. LEVEL at 102 lies halfway between -5.22 and -4.53, so it gives -4.875.
double TYROS::interpolate(Table table, double x, bool reverse) {
  const TableRef t = table_of(table);
  auto in = [&](size_t i) { return reverse ? t.pairs[i].physical : t.pairs[i].value; };
  auto out = [&](size_t i) { return reverse ? t.pairs[i].value : t.pairs[i].physical; };
  for (size_t i = 0; i + 1 < t.n; ++i) {
    const double a = in(i), b = in(i + 1);
    // The lower and upper bounds are sorted for each pair because a column may rise or fall. Both
    // ends count as inside, so a value on a row is met by the earlier pair.
    if (x < std::min(a, b) || x > std::max(a, b)) continue;
    // Equal neighbours would divide by zero below.
    if (a == b) return out(i);
    return out(i) + (x - a) * (out(i + 1) - out(i)) / (b - a);
  }
  // Outside the table: the output of the nearer end.
  return std::fabs(x - in(0)) <= std::fabs(x - in(t.n - 1)) ? out(0) : out(t.n - 1);
}

// Spreads the low 28 bits over four bytes, seven to a byte, leaving each top bit clear; higher
// bits are dropped. 268 is 2 * 128 + 12 and becomes 0x0000020C.
uint32_t TYROS::pack7(uint32_t v) {
  return (v & 0x7F) | (((v >> 7) & 0x7F) << 8) | (((v >> 14) & 0x7F) << 16) | (((v >> 21) & 0x7F) << 24);
}

uint32_t TYROS::swap32(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}

uint16_t TYROS::swap16(uint16_t v) { return uint16_t((v >> 8) | (v << 8)); }

// Stores both chunks whole, with their eight header bytes. The writer takes them back only at
// exactly these sizes and reads them at the same offsets, so the two must change together.
void TYROS::keep_for_write(vrlp::BankExtras& extras) const {
  extras.tyros_nvst.assign(nvst, nvst + NVST_SIZE);
  extras.tyros_ntvc.assign(ntvc, ntvc + NTVC_SIZE);
}

// Works in three passes: the chunks are gathered, the sample heads become samples indexed by id,
// then the key maps become zones that look those ids up. Everything is built in local vectors, and
// the bank is changed only once at least one zone exists, so a failed read leaves it as it was.
bool TYROS::read(SF2& bank, const vrlp::io::ByteSource& file, const std::string&, int32_t language,
                 std::string* error, vrlp::formats::ReadLosses* losses) {
  vrlp::formats::ReadLosses lost;
  const bool pl = language == 1;
  if (vrlp::io::read_fourcc(file, 0) != vrlp::io::fourcc("NHDR")) {
    if (error) *error = pl ? "To nie jest głos Yamaha Tyros (brak NHDR)." : "This is no Yamaha Tyros voice (no NHDR).";
    return false;
  }
  // The file's chunks, kept as the writer needs them; sizes are bounded by the records.
  std::memset(nhdr, 0, sizeof nhdr);
  std::memset(nvst, 0, sizeof nvst);
  std::memset(ntvc, 0, sizeof ntvc);
  nwif.clear();
  nwif_entries.clear();
  heads.clear();
  vrlp::io::ChunkWalker walker(file, 0, file.size(), vrlp::io::Endian::Big, false);
  vrlp::io::Chunk c;
  // Copies the current chunk from its header on, so every offset into these buffers counts the
  // eight header bytes. A short chunk leaves zeros behind it, a long one is cut at n.
  auto keep = [&](uint8_t* dst, size_t n) {
    std::memset(dst, 0, n);
    file.read_at(c.header, dst, size_t(std::min<uint64_t>(n, c.size + 8)));
  };
  // Only gathers: ids are resolved after the walk, so key maps and samples may come in either
  // order.
  while (walker.next(c)) {
    // The loss is noted, but the part that is there is still used below.
    if (c.truncated)
      lost.add(vrlp::text_printf("the file ends inside its \"%s\" chunk (%llu of its %u bytes are there)", c.id_text().c_str(),
                      (unsigned long long)c.size, c.declared));
    if (c.id == vrlp::io::fourcc("NHDR")) keep(nhdr, sizeof nhdr);
    else if (c.id == vrlp::io::fourcc("NVST")) keep(nvst, sizeof nvst);
    else if (c.id == vrlp::io::fourcc("NTVC")) keep(ntvc, sizeof ntvc);
    else if (c.id == vrlp::io::fourcc("NWIF") && nwif.size() < size_t(ELEMENTS)) {
      nwif.emplace_back();
      keep(nwif.back().data(), NWIF_SIZE);
      // The payload is eight bytes of head, then twelve per entry: 44 bytes hold (44 - 8) / 12 =
      // 3. Payloads under eight bytes give 0, since the unsigned subtraction would wrap.
      nwif_entries.push_back(uint32_t(std::min<uint64_t>(c.size, NWIF_SIZE - 8) >= 8 ? (std::min<uint64_t>(c.size, NWIF_SIZE - 8) - 8) / 12 : 0));
    } else if (c.id == vrlp::io::fourcc("NWDT") && heads.size() < 0x7FFE) {
      NWDT_HEAD_RECORD h;
      h.position = c.header;
      file.read_at(c.header, h.head, size_t(std::min<uint64_t>(NWDT_HEAD, c.size + 8)));
      heads.push_back(h);
    }
  }
  std::memcpy(voice_code, nvst + 24, 8);
  // The name may fill all 16 bytes with no closing zero, hence the bounded length.
  std::string voice(reinterpret_cast<const char*>(nvst + 8), strnlen(reinterpret_cast<const char*>(nvst + 8), 16));

  // Tunings shared by every sample move to the zones; whole octaves stay in
  // the samples' rates, so the pitch is kept.
  int coarse_min = 127, coarse_max = -128, fine_min = 64, fine_max = -65;
  // A stereo head holds a second id, so its pitch bytes lie four further on than a mono head's.
  // Minimum and maximum start at opposite ends; they meet only when every head has the same value.
  for (const NWDT_HEAD_RECORD& h : heads) {
    const bool st = h.head[8] == 1;
    const int c8 = int8_t(h.head[st ? 25 : 21]), f = fine_steps(h.head[st ? 26 : 22]);
    coarse_min = std::min(coarse_min, c8);
    coarse_max = std::max(coarse_max, c8);
    fine_min = std::min(fine_min, f);
    fine_max = std::max(fine_max, f);
  }
  int shared_coarse = 0, shared_fine = 0;
  if (!heads.empty() && coarse_min == coarse_max) {
    // The remainder keeps the sign: a shared -14 leaves -12 in the heads, a rate of 22050, and
    // gives -2 to the zones. The heads are rewritten before the rates are worked out, or the
    // shared part would count twice.
    shared_coarse = coarse_min % 12;
    for (NWDT_HEAD_RECORD& h : heads) h.head[h.head[8] == 1 ? 25 : 21] = uint8_t(int8_t(coarse_min - shared_coarse));
  }
  if (!heads.empty() && fine_min == fine_max) {
    shared_fine = fine_min;
    for (NWDT_HEAD_RECORD& h : heads) h.head[h.head[8] == 1 ? 26 : 22] = 0;
  }

  // Room for two samples per head, plus four spare. The vector is not resized while it is filled,
  // so the references taken into it below stay valid.
  std::vector<SAMPLEDATA> samples(heads.size() * 2 + 4);
  uint32_t sn = 0;
  // emplace keeps the entry already there, so a repeated id goes on meaning its first sample.
  std::map<uint32_t, uint32_t> by_id;  // the first sample of each id
  const uint64_t size = file.size();
  // Clips a sample's audio to the file: a start past the end gives no bytes, a length past the end
  // is shortened, and an odd count drops its last byte to keep whole 16-bit words.
  auto data_of = [&](SAMPLEDATA& s, uint64_t pos, uint64_t bytes) {
    if (pos > size || pos > uint64_t(INT32_MAX)) pos = size, bytes = 0;
    bytes = std::min<uint64_t>({bytes, size - pos, uint64_t(INT32_MAX)});
    s.data_offset = int32_t(std::min<uint64_t>(pos, INT32_MAX));
    s.data_bytes = int32_t(bytes & ~uint64_t(1));
  };
  // A wave's loop, read as every reader reads one: inside the wave and in
  // order, named; one of no length is left out.
  auto loop_of = [&lost](SAMPLEDATA& s, uint32_t start, uint32_t length) {
    // Needs the sample's name and data_bytes, so set_text and data_of must run first. The end is
    // summed in 64 bits, where two 32-bit values cannot wrap.
    const vrlp::formats::ReadLosses::Loop loop =
        lost.read_loop(get_text(s.name), start, int64_t(start) + length, s.data_bytes / 2);
    if (!loop.loops) return;
    s.loop_mode = 1;
    s.loop_start = loop.start;
    s.loop_end = loop.end;
  };
  for (size_t n = 0; n < heads.size(); ++n) {
    const uint8_t* h = heads[n].head;
    const bool st = h[8] == 1;
    const int coarse = int8_t(h[st ? 25 : 21]);
    // A fine step is 50/64 of a cent, so -64 to 63 covers -50 to about 49.2 cents.
    const double cents = coarse * 100.0 + fine_steps(h[st ? 26 : 22]) * 50.0 / 64.0;
    const uint32_t length = get_u32be(h + 4);
    SAMPLEDATA base;
    base.rate = float(44100.0 * std::pow(2.0, cents / 1200.0));
    base.bits = 16;
    base.bytes_per_sample = 2;
    base.file_kind = 11;
    base.encoding = 1;
    base.root_key = int16_t(h[st ? 24 : 20] & 0x7F);
    // The top bit of the root key byte marks a sample that plays one pitch on every key; its zones
    // get a scale tuning of 0.
    base.tyros_fixed_pitch = (h[st ? 24 : 20] & 0x80) != 0;
    // This byte and the value after it are not used for playing here; they are kept for the
    // writer, which puts them back when the bank came from a Tyros voice.
    base.tyros_head_byte = h[st ? 28 : 24];
    base.tyros_head_value = st ? int32_t(get_u32be(h + 32)) : 0;
    const std::string name = format("%s.%i", voice, int(n + 1));
    set_text(base.name, name);
    if (!st) {
      SAMPLEDATA& s = samples[sn] = base;
      set_text(s.output_name, name);
      s.channels = 1;
      s.stereo_role = SAMPLE_MONO;
      s.tyros_sample_id = int32_t(get_u32be(h + 16));
      // The chunk length counts 32 bytes of head after the eight of the chunk header, so audio
      // starts at 40. A shorter length means no audio rather than a wrapped count.
      data_of(s, heads[n].position + 40, length >= 32 ? length - 32 : 0);
      // Zero in the flag byte means the sample loops; the head gives a start and a length, not an
      // end.
      if (h[26] == 0) loop_of(s, get_u32be(h + 28), get_u32be(h + 36));
      by_id.emplace(uint32_t(s.tyros_sample_id), sn);
      ++sn;
    } else {
      // The channels lie one after the other behind 52 bytes of head. A length of 4052 gives 2000
      // bytes each, with the right one starting 2000 after the left.
      const uint64_t half = length >= 52 ? (uint64_t(length) - 52) / 2 : 0;
      SAMPLEDATA& l = samples[sn] = base;
      SAMPLEDATA& r = samples[sn + 1] = base;
      set_text(l.output_name, name + "-L");
      set_text(r.output_name, name + "-R");
      l.channels = r.channels = 2;
      l.stereo_role = SAMPLE_LEFT;
      r.stereo_role = SAMPLE_RIGHT;
      // Partners are numbered from one: the right channel at index sn + 1 is partner sn + 2.
      l.partner = int16_t(sn + 2);
      r.partner = int16_t(sn + 1);
      l.tyros_sample_id = int32_t(get_u32be(h + 16));
      r.tyros_sample_id = int32_t(get_u32be(h + 20));
      data_of(l, heads[n].position + 60, half);
      data_of(r, heads[n].position + 60 + half, half);
      if (h[30] == 0) {
        loop_of(l, get_u32be(h + 36), get_u32be(h + 44));
        loop_of(r, get_u32be(h + 52), get_u32be(h + 56));
      }
      by_id.emplace(uint32_t(l.tyros_sample_id), sn);
      by_id.emplace(uint32_t(r.tyros_sample_id), sn + 1);
      sn += 2;
    }
  }

  std::vector<PRESETDATA> presets(3);
  // Presets count from one here, so the voice's only preset sits at index 1 although preset_count
  // is 1.
  PRESETDATA& P = presets[1];
  set_text(P.name, voice);
  P.export_mark = 1;
  std::vector<LAYERDATA> layers(ELEMENTS + 2);
  // The mask of elements in use is split into two nibbles, the first four elements in the lower
  // one. Bytes 0x0F and 0x01 give 0x1F, elements 1 to 5.
  const uint16_t mask = uint16_t((ntvc[8 + 8] & 0x0F) | ((ntvc[8 + 9] & 0x0F) << 4));
  for (int e = 0; e < ELEMENTS; ++e) {
    LAYERDATA& L = layers[size_t(e)];
    char n[32];
    std::snprintf(n, sizeof n, "Element %i", e + 1);
    set_text(L.name, n);
    L.gens[GEN_KEY_RANGE] = L.gens[GEN_VEL_RANGE] = int16_t(FULL_RANGE);
    L.gen_set[GEN_KEY_RANGE] = L.gen_set[GEN_VEL_RANGE] = 1;
    L.gens[GEN_INSTRUMENT] = int16_t(e);
    L.gen_set[GEN_INSTRUMENT] = 1;
    // An element outside the mask still gets its layer, and any zones mapped to it, but the preset
    // does not list it, and it keeps the full ranges.
    if (mask & (1u << e)) {
      reflist::append_layer(P.layer_list, uint32_t(e));
      const uint8_t* b = ntvc + FIRST_BLOCK + BLOCK * size_t(e);
      // A range is one word, the low end plus 256 times the high end; the block stores the high
      // end first. High 127 and low 0 make 32512.
      L.gens[GEN_KEY_RANGE] = int16_t((b[17] & 0x7F) + 256 * (b[16] & 0x7F));
      L.gens[GEN_VEL_RANGE] = int16_t((b[19] & 0x7F) + 256 * (b[18] & 0x7F));
    }
  }

  std::vector<ZONEDATA> zones;
  for (size_t m = 0; m < nwif.size(); ++m) {
    const uint8_t* d = nwif[m].data() + 8;
    const int e = d[0];
    if (e >= ELEMENTS) {  // names no element block
      lost.add(vrlp::text_printf("a key map names element %i, which the voice lacks", e + 1));
      continue;
    }
    // No more entries than the chunk holds.
    const size_t entries = std::min<size_t>(get_u16be(d + 2), nwif_entries[m]);
    // The announced count is checked against what was really read, so the loop below stays inside
    // the kept chunk; the difference is counted as lost entries.
    if (get_u16be(d + 2) > entries)
      lost.add(vrlp::text_printf("element %i: its key map announces %u entries, its chunk holds %zu", e + 1,
                                 unsigned(get_u16be(d + 2)), entries),
               uint32_t(get_u16be(d + 2) - entries));
    const uint8_t* b = ntvc + FIRST_BLOCK + BLOCK * size_t(e);
    // 64 is the centre; 127 gives 63, which the zones below scale to a pan of 500.
    const int p = int(b[9]) - 64;
    for (size_t k = 0; k < entries; ++k) {
      const uint8_t* x = d + 8 + 12 * k;
      // An entry whose first id matches no sample gives no zone, but the rest of the map is still
      // read.
      auto it = by_id.find(get_u32be(x + 4));
      if (it == by_id.end()) {
        lost.add(vrlp::text_printf("element %i: its key map names sample %08X, which the voice lacks", e + 1,
                        unsigned(get_u32be(x + 4))));
        continue;
      }
      const bool stereo = x[3] == 0x81;
      auto right = stereo ? by_id.find(get_u32be(x + 8)) : by_id.end();
      // When the second id is not found, the entry becomes a single zone with the element's pan.
      const bool pair = right != by_id.end();
      for (int half = 0; half < (pair ? 2 : 1); ++half) {
        const uint32_t s = half ? right->second : it->second;
        const SAMPLEDATA& S = samples[s];
        ZONEDATA z;
        z.reset();
        auto set = [&](int slot, double v) {
          z.gens[slot] = float(v);
          z.gen_set[slot] = 1;
        };
        z.sample = uint16_t(s);
        set(GEN_KEY_RANGE, (x[2] & 0x7F) + 256 * (x[1] & 0x7F));
        set(GEN_VEL_RANGE, FULL_RANGE);
        set(GEN_SAMPLE_ID, s);
        set(GEN_ROOT_KEY, S.root_key);
        if (S.loop_mode) {
          z.loop_start = S.loop_start;
          z.loop_end = S.loop_end;
          set(GEN_SAMPLE_MODES, 1);
        }
        if (S.tyros_fixed_pitch) set(GEN_SCALE_TUNING, 0);
        // A pair spreads to both sides and the element's pan pulls one of them inwards. With p =
        // 63 the left zone comes to 0 and the right stays at 500; with p = -63 the right comes to
        // 0. The two pans add up to what a mono zone would get.
        if (!pair) {
          if (p != 0) set(GEN_PAN, p * 500.0 / 63.0);
        } else if (half == 0) {
          set(GEN_PAN, p > 0 ? p * 500.0 / 63.0 - 500.0 : -500.0);
        } else {
          set(GEN_PAN, p < 0 ? 500.0 + p * 500.0 / 63.0 : 500.0);
        }
        // The element block's values.
        if (b[8] < 127) set(GEN_ATTENUATION, interpolate(LEVEL, b[8]) * -25.974026);
        if (b[10] != 64) set(GEN_COARSE_TUNE, int(b[10]) - 64);
        // 64 steps make 50 cents, so byte 96 gives 25.
        if (b[11] != 64) set(GEN_FINE_TUNE, (int(b[11]) - 64) / 1.28);
        const double sustain = b[65] < 127 ? interpolate(SUSTAIN, b[65]) : 100.0;
        // For the envelope bytes 127 means no setting: the generator stays unset.
        if (b[57] < 127) set(GEN_VOL_ENV_ATTACK, timecents(interpolate(ATTACK, b[57])));
        // The table's time is for a fall to silence, so it shrinks to the part fallen before the
        // sustain level. Byte 64 is 0.743 s; with sustain byte 95, at 50.497 percent, it becomes
        // about 0.368 s. The writer divides by the same share.
        if (b[59] < 127) {
          double decay = interpolate(DECAY, b[59]);
          if (sustain < 100.0) decay *= (100.0 - sustain) / 100.0;
          set(GEN_VOL_ENV_DECAY, timecents(decay));
        }
        if (b[61] < 127) set(GEN_VOL_ENV_RELEASE, timecents(interpolate(RELEASE, b[61])));
        // Percent becomes attenuation in tenths of a decibel: 50.497 gives about 59.3. Silence has
        // no logarithm, so it takes the ceiling of 1440.
        if (b[65] < 127) set(GEN_VOL_ENV_SUSTAIN, sustain <= 1e-8 ? 1440.0 : std::min(1440.0, -200.0 * std::log10(sustain / 100.0)));
        // Adds to the element's own tuning, so it must follow the lines that set it; an unset
        // generator counts as 0.
        if (shared_coarse != 0) set(GEN_COARSE_TUNE, (z.gen_set[GEN_COARSE_TUNE] ? z.gens[GEN_COARSE_TUNE] : 0) + shared_coarse);
        if (shared_fine != 0)
          set(GEN_FINE_TUNE, (z.gen_set[GEN_FINE_TUNE] ? z.gens[GEN_FINE_TUNE] : 0) + shared_fine * 50.0 / 64.0);
        // The index is the size before the push, so the append has to come first.
        reflist::append_zone(layers[size_t(e)].zone_list, uint32_t(zones.size()));
        zones.push_back(z);
      }
    }
  }

  // A voice with nothing to play is no voice read: it was cut or damaged.
  if (zones.empty()) {
    if (error) {
      *error = pl ? "Ten głos Tyros nie zawiera żadnego grywalnego sampla (plik może być ucięty)."
                  : "This Tyros voice holds no playable sample (the file may be cut short).";
      // The first loss noted usually tells why nothing plays, so it joins the message; losses
      // itself is filled only on success.
      if (!lost.empty()) *error += " (" + lost.first_cause() + ")";
    }
    return false;
  }
  if (losses) *losses = lost;
  for (std::string& info : bank.info_texts) info.clear();
  bank.bank_image.clear();
  bank.bank_image_size = 0;
  // Counted before the spare zones are added, so zone_count covers only the real ones.
  const uint32_t zone_count = uint32_t(zones.size());
  zones.resize(zones.size() + 4);
  for (size_t i = zone_count; i < zones.size(); ++i) zones[i].reset();
  bank.samples = std::move(samples);
  bank.presets = std::move(presets);
  bank.layers = std::move(layers);
  bank.zones = std::move(zones);
  bank.sample_count = sn;
  bank.preset_count = 1;
  bank.layer_count = ELEMENTS;
  bank.zone_count = zone_count;
  return true;
}
