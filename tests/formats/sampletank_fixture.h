// Builds SampleTank instruments (".sth", ".sti", ".stw") byte by byte from
// the format's layout tables, written out here rather than taken from the
// program's encoder, and reads the written files back field by field.
#pragma once
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/formats/ds404_fixture.h"
#include "tests/support/fakes.h"

namespace vrlp::test {

// Models an instrument as plain structs whose defaults a test overrides, serialises it into three
// byte buffers and reads fields back out of the instrument buffer. Groups and articulations append
// their own records to the buffer StInstrument::instrument() is building, so the order of calls
// there sets the layout: fixed head, groups, articulations, sample entries. StWritten depends on
// that order, finding groups from the front and sample entries from the end. The declared fields
// override stored counts, so a test can make counts that disagree with the records.
struct StGroup {
  int32_t exclusive = -1;
  std::array<int32_t, 8> top{};
  int32_t elements = 1;
  std::array<int32_t, 8> a{}, b{};  // sample numbers from 1
  std::array<float, 8> vol_a{}, vol_b{};
  float pan = 0.5f;
  int32_t root = 60;
  int32_t articulation = 0;

  void put(std::vector<uint8_t>& out) const {
    // A record is 64 four-byte words; those not set below, such as 27 to 42, stay zero.
    std::vector<uint8_t> g(256, 0);
    put32(g, 0, uint32_t(exclusive));
    put32(g, 4, 1);
    for (int j = 0; j < 8; ++j) {
      put32(g, 4 * (2 + j), uint32_t(top[size_t(j)]));
      put32(g, 4 * (11 + j), uint32_t(a[size_t(j)]));
      put32(g, 4 * (19 + j), uint32_t(b[size_t(j)]));
      putf(g, 4 * (43 + j), vol_a[size_t(j)]);
      putf(g, 4 * (51 + j), vol_b[size_t(j)]);
    }
    // Byte 40 is word 10, the gap between top (words 2 to 9) and a (words 11 to 18).
    put32(g, 40, uint32_t(elements));
    putf(g, 4 * 61, pan);
    put32(g, 4 * 62, uint32_t(root));
    put32(g, 4 * 63, uint32_t(articulation));
    out.insert(out.end(), g.begin(), g.end());
  }
};

// Fills the first three of the six words a modulation takes in the record; put() leaves the other
// three zero.
struct StModulation {
  int32_t source, destination;
  float amount;
};

struct StArticulation {
  std::map<int, float> words{{7, 60000.0f}};  // float words by number
  std::vector<StModulation> mods;
  // Negative means the real count is written, so 0 can be declared as a false count too.
  int64_t declared = -1;  // word 31 when it should lie

  void put(std::vector<uint8_t>& out) const {
    // 32 words before the modulations, six for each, six after them: five modulations give 68
    // words, 272 bytes.
    std::vector<uint8_t> r(4 * (38 + 6 * mods.size()), 0);
    // Runs before the counts are stored, so an entry for word 30 or 31 would be overwritten.
    // Assigning a new map drops the default word 7, which is then zero unless listed again.
    for (const auto& [w, v] : words) putf(r, 4 * size_t(w), v);
    put32(r, 4 * 30, uint32_t(mods.size()));
    put32(r, 4 * 31, uint32_t(declared >= 0 ? declared : int64_t(mods.size())));
    for (size_t m = 0; m < mods.size(); ++m) {
      put32(r, 4 * (32 + 6 * m), uint32_t(mods[m].source));
      put32(r, 4 * (33 + 6 * m), uint32_t(mods[m].destination));
      putf(r, 4 * (34 + 6 * m), mods[m].amount);
    }
    out.insert(out.end(), r.begin(), r.end());
  }
};

struct StSample {
  int32_t compressed = 0, channels = 1;
  uint32_t rate = 44100;
  std::vector<uint8_t> data;  // as stored in the wave file
  // Counted in frames, not values: eight interleaved stereo words make an end_frame of 4. A
  // loop_start of -1 is stored as 0xFFFFFFFF.
  int32_t end_frame = 0, loop_start = -1;
};

// 16-bit little-endian words as stored data.
inline std::vector<uint8_t> st_words(const std::vector<int16_t>& v) {
  std::vector<uint8_t> out;
  // Low byte first; -2 becomes FE FF.
  for (int16_t x : v) out.push_back(uint8_t(x)), out.push_back(uint8_t(uint16_t(x) >> 8));
  return out;
}

struct StInstrument {
  std::string name = "Piano";
  uint16_t version = 0x101;
  std::array<uint8_t, 128> key_map;
  std::vector<StGroup> groups;
  std::vector<StArticulation> articulations;
  std::vector<StSample> samples;
  std::string copyright, comment1, comment2;
  std::vector<std::string> names;  // the 32 names at 1902
  float controllers[4] = {-1.0f, 127.0f, 64.0f, 64.0f};
  int64_t declared_groups = -1, declared_samples = -1;

  StInstrument() { key_map.fill(0xFF); }
  // Both ends are included and must lie in 0 to 127. A later call overwrites an earlier one where
  // they overlap. Groups count from 0, unlike the sample numbers in StGroup.
  void keys(int first, int last, uint8_t group) {
    for (int k = first; k <= last; ++k) key_map[size_t(k)] = group;
  }

  std::vector<uint8_t> header() const {
    // 32 names of 32 bytes from 1902 end exactly at 2926, so a 33rd would fall outside the header.
    std::vector<uint8_t> h(2926, 0);
    puttext(h, 0, "STH");
    puttext(h, 18, copyright);
    for (int i = 0; i < 4; ++i) putf(h, 94 + 4 * size_t(i), controllers[i]);
    puttext(h, 1262, comment1);
    puttext(h, 1310, comment2);
    for (size_t i = 0; i < names.size(); ++i) puttext(h, 1902 + 32 * i, names[i]);
    return h;
  }
  std::vector<uint8_t> instrument() const {
    std::vector<uint8_t> b(304, 0);
    puttext(b, 0, "I1TS");
    put16(b, 4, version);
    puttext(b, 8, name);
    put32(b, 136, uint32_t(declared_samples >= 0 ? declared_samples : int64_t(samples.size())));
    put32(b, 140, uint32_t(articulations.size()));
    put32(b, 144, uint32_t(declared_groups >= 0 ? declared_groups : int64_t(groups.size())));
    std::memcpy(b.data() + 156, key_map.data(), 128);
    for (const StGroup& g : groups) g.put(b);
    for (const StArticulation& a : articulations) a.put(b);
    // An entry holds the sample's byte length but no position, so the entries must keep the order
    // in which wave() joins the data.
    for (const StSample& s : samples) {
      std::vector<uint8_t> e(32, 0);
      put32(e, 0, uint32_t(s.compressed));
      put32(e, 4, uint32_t(s.channels));
      put32(e, 8, s.rate);
      put32(e, 12, uint32_t(s.data.size()));
      put32(e, 16, uint32_t(s.end_frame));
      put32(e, 20, uint32_t(s.loop_start));
      b.insert(b.end(), e.begin(), e.end());
    }
    return b;
  }
  std::vector<uint8_t> wave() const {
    std::vector<uint8_t> w;
    for (const StSample& s : samples) w.insert(w.end(), s.data.begin(), s.data.end());
    return w;
  }
  // Writes the three files for sth_path ("....sth").
  bool write(const std::string& sth_path) const {
    // Just the last letter changes, so the path must not be empty. A failed write stops the
    // sequence and leaves the files already written.
    std::string p = sth_path;
    p.back() = 'h';
    if (!write_file(p, header())) return false;
    p.back() = 'i';
    if (!write_file(p, instrument())) return false;
    p.back() = 'w';
    return write_file(p, wave());
  }
};

// A written instrument file, its fields located by the layout table.
struct StWritten {
  std::vector<uint8_t> b;
  uint32_t samples = 0, articulations = 0, groups = 0;
  explicit StWritten(std::vector<uint8_t> bytes) : b(std::move(bytes)) {
    // With less than a full head the counts stay 0; check them before using the readers below,
    // which index by position without testing the size.
    if (b.size() < 304) return;
    samples = get32(b, 136);
    articulations = get32(b, 140);
    groups = get32(b, 144);
  }
  uint8_t key(int k) const { return b[156 + size_t(k)]; }
  int32_t group_i(uint32_t g, int word) const { return geti32(b, 304 + 256 * size_t(g) + 4 * size_t(word)); }
  float group_f(uint32_t g, int word) const { return getf(b, 304 + 256 * size_t(g) + 4 * size_t(word)); }
  // Byte position of articulation record a.
  size_t articulation_at(uint32_t a) const {
    // Records vary in length, so the earlier ones must be walked, each step taken from word 31.
    // For two_groups() record 0 is at 304 + 512 = 816 and, with five modulations, record 1 is at
    // 816 + 272 = 1088.
    size_t pos = 304 + 256 * size_t(groups);
    for (uint32_t i = 0; i < a; ++i) pos += 4 * (38 + 6 * size_t(get32(b, pos + 4 * 31)));
    return pos;
  }
  float art_f(uint32_t a, int word) const { return getf(b, articulation_at(a) + 4 * size_t(word)); }
  int32_t art_i(uint32_t a, int word) const { return geti32(b, articulation_at(a) + 4 * size_t(word)); }
  struct Mod {
    int32_t source, destination;
    float amount;
    int32_t extra1;
    float extra2;
    // Floats are compared exactly, so expected amounts must be the very values stored.
    bool operator==(const Mod& o) const {
      return source == o.source && destination == o.destination && amount == o.amount && extra1 == o.extra1 &&
             extra2 == o.extra2;
    }
  };
  std::vector<Mod> mods(uint32_t a) const {
    std::vector<Mod> out;
    const size_t at = articulation_at(a);
    // Uses word 31, as articulation_at() does, not the copy of the count in word 30.
    const uint32_t n = get32(b, at + 4 * 31);
    for (uint32_t m = 0; m < n; ++m) {
      const size_t p = at + 4 * (32 + 6 * size_t(m));
      out.push_back({geti32(b, p), geti32(b, p + 4), getf(b, p + 8), geti32(b, p + 12), getf(b, p + 16)});
    }
    return out;
  }
  // Counted back from the end, which avoids walking the articulations but needs the entries to be
  // the last thing in the file.
  size_t entry_at(uint32_t i) const { return b.size() - 32 * size_t(samples) + 32 * size_t(i); }
  int32_t entry_i(uint32_t i, int offset) const { return geti32(b, entry_at(i) + size_t(offset)); }
};

// A compressed block: the 516-byte head with the start values, then the coded bytes.
inline std::vector<uint8_t> coded_block(int16_t left, int16_t right, const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> b(516, 0);
  put16(b, 256, uint16_t(left));
  put16(b, 258, uint16_t(right));
  b.insert(b.end(), bytes.begin(), bytes.end());
  return b;
}

// Two groups: group 0 plays keys 0-59, is interrupted by group 1 and comes
// back twice (the last run is its second range); group 1's second run is key
// 127 alone. Samples: a looped mono tone, an interleaved stereo sample and a
// compressed one.
inline StInstrument two_groups() {
  StInstrument st;
  st.name = "Grand Piano";
  st.copyright = "(c) Test";
  st.comment1 = "Line one";
  st.comment2 = "Line two";
  st.names = {"Alpha", "Beta"};
  // Keys 101 to 109 and 116 to 126 are in no run and keep 0xFF.
  st.keys(0, 59, 0);
  st.keys(60, 71, 1);
  st.keys(72, 100, 0);
  st.keys(110, 115, 0);
  st.keys(127, 127, 1);

  StGroup g0;
  g0.top = {40, 90, 127};
  g0.elements = 2;
  // The five slots not listed become 0, which is no sample number, as those start at 1.
  g0.a = {1, 1, 3};
  g0.b = {2};
  g0.vol_a = {-3.85f};
  g0.pan = 0.75f;
  g0.exclusive = 2;
  g0.root = 48;
  StGroup g1;
  g1.top = {60, 20};
  g1.a = {1, 2};
  g1.root = 72;
  g1.articulation = 1;
  st.groups = {g0, g1};

  StArticulation a0;
  a0.words = {{0, 1.0f / 6.0f}, {1, 0.5f},  {7, 60000.0f}, {8, 3.0f},  {12, 0.5f},  {14, 1.0f},
              {15, -0.5f},      {16, 2.0f}, {23, 4.0f},    {24, 0.25f}, {25, 1.0f}};
  // Source 2 appears twice and destination 0 three times, so neither identifies a modulation
  // alone.
  a0.mods = {{13, 0, 1.0f / 3.0f}, {0, 0, -0.5f}, {2, 0, -0.25f}, {2, 3, 0.6f}, {8, 3, 2.0f}};
  StArticulation a1;
  a1.words = {{7, 25000.0f}};
  a1.mods = {{5, 4, 1.0f}};
  st.articulations = {a0, a1};

  StSample tone;
  tone.data = st_words({0, 100, 200, 300, 400, 500, 600, 700, 800, 900});
  tone.end_frame = 10;
  tone.loop_start = 2;
  StSample stereo;
  stereo.channels = 2;
  stereo.rate = 22050;
  stereo.data = st_words({1, -1, 2, -2, 3, -3, 4, -4});
  stereo.end_frame = 4;
  StSample packed;
  packed.compressed = 1;
  // 516 + 4 = 520 stored bytes for 3 frames; in the wave data they start at byte 36, after 20
  // bytes of tone and 16 of stereo.
  packed.data = coded_block(1000, 0, {130, 130, 88, 0});
  packed.end_frame = 3;
  st.samples = {tone, stereo, packed};
  return st;
}

}  // namespace vrlp::test
