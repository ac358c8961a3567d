// The GigaStudio writer on small banks built in memory: the consistency
// fixes, the region and dimension planner, the parameter blocks, the wave
// pool with continuation files, the whole file read back by our reader and
// our scanner, and by gigdump and gigextract.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "formats/dls_giga/dls.h"
#include "formats/dls_giga/giga.h"
#include "model/bank_model.h"
#include "model/effective.h"
#include "model/io/byte_source.h"
#include "model/io/endian.h"
#include "tests/formats/bank_builder.h"
#include "tests/formats/dls_fixture.h"
#include "tests/formats/giga_fixture.h"
#include "tests/formats/giga_peer.h"
#include "tests/support/fakes.h"

namespace {

using namespace vrlp::test;
using namespace vrlp::test::bank;
using vrlp::formats::WriteInputs;
using vrlp::formats::WriteResult;
using vrlp::io::get_u16le;
using vrlp::io::get_u32le;

WriteResult write(const SF2& bank, const std::string& path, RecordingReporter& report, int version,
                  FormOptions options = {}, FakeSamples* samples = nullptr, GIGA* module = nullptr) {
  FakeSamples own(bank);
  GIGA local;
  const WriteInputs in{bank, options, version >= 3 ? "gig3Bank" : "gigBank", path, 0, 0, -1, false, version, 0, "", "",
                       false, samples ? *samples : own, report, nullptr, {}};
  return (module ? *module : local).write(in);
}

std::unique_ptr<gig::Read> read_back(const std::string& path) {
  auto b = gig::read_file_at(path);
  EXPECT_TRUE(b->r.ok) << b->r.error;
  return b;
}

// The zones a preset plays after reading, in layer order.
std::vector<const ZONEDATA*> zones_of(const SF2& b, uint32_t preset) {
  std::vector<const ZONEDATA*> out;
  for (int l : reflist::layers(b.presets[preset].layer_list))
    for (int z : reflist::zones(b.layers[size_t(l)].zone_list)) out.push_back(&b.zones[size_t(z)]);
  return out;
}
int low(float range) { return int(range) & 0xFF; }
int high(float range) { return int(range) >> 8; }

// One preset of one layer whose zones are given by key and velocity ranges over sample 0.
struct Simple {
  Model m;
  uint32_t preset = 0, layer = 0;
  explicit Simple(uint32_t frames = 100) {
    m.sample("Tone", frames, 44100, 60);
    preset = m.preset("Inst", 0, 0);
    layer = m.layer(preset);
  }
  ZONEDATA& zone(int key_low, int key_high, int vel_low = 0, int vel_high = 127, int sample = 0) {
    const uint32_t z = m.zone(layer, sample);
    Model::gen(m.z(z), GEN_KEY_RANGE, float(key_low + 256 * key_high));
    Model::gen(m.z(z), GEN_VEL_RANGE, float(vel_low + 256 * vel_high));
    return m.z(z);
  }
};

// The chunks of a file, lists entered.
std::vector<dls::Found> chunks(const std::string& path) {
  static std::vector<std::vector<uint8_t>> keep;
  keep.push_back(read_file(path));
  return dls::chunks_of(keep.back());
}
std::vector<dls::Found> all(const std::vector<dls::Found>& cs, const std::string& id) {
  std::vector<dls::Found> out;
  for (const dls::Found& c : cs)
    if (c.id == id || (c.id == "LIST" && c.type == id)) out.push_back(c);
  return out;
}

// A region as written: its keys, its dimension definitions and wave table,
// and each dimension region's "wsmp" and "3ewa" data.
struct Written {
  struct Definition {
    int type, bits, position, mask, zones;
  };
  struct DimRegion {
    int unity = 0, fine = 0, loops = 0;
    uint32_t attenuation = 0, loop_start = 0, loop_length = 0;
    std::vector<uint8_t> ewa;
  };
  int key_low = 0, key_high = 0, key_group = 0;
  uint32_t count = 0, link = 0;
  int region_unity = 0, region_loops = 0;
  std::vector<Definition> dims;
  std::vector<uint32_t> table;
  std::vector<DimRegion> regions;
};
std::vector<Written> regions_in(const std::string& path) {
  const std::vector<uint8_t> f = read_file(path);
  const std::vector<dls::Found> cs = dls::chunks_of(f);
  std::vector<Written> out;
  for (size_t i = 0; i < cs.size(); ++i) {
    if (!(cs[i].id == "LIST" && cs[i].type == "rgn ")) continue;
    const size_t end = cs[i].pos + 8 + cs[i].size;
    Written r;
    bool in_prg = false;
    for (size_t j = i + 1; j < cs.size() && cs[j].pos < end; ++j) {
      const dls::Found& c = cs[j];
      const uint8_t* b = &f[c.pos + 8];
      if (c.id == "rgnh") {
        r.key_low = get_u16le(b);
        r.key_high = get_u16le(b + 2);
        r.key_group = get_u16le(b + 10);
      } else if (c.id == "wlnk") {
        r.link = get_u32le(b + 8);
      } else if (c.id == "3lnk") {
        r.count = get_u32le(b);
        const bool v3 = c.size == 1092;
        for (int d = 0; d < (v3 ? 8 : 5); ++d) {
          const uint8_t* e = b + 4 + 8 * d;
          if (e[0]) r.dims.push_back({e[0], e[1], e[2], e[3], get_u16le(e + 4)});
        }
        for (int t = 0; t < (v3 ? 256 : 32); ++t) r.table.push_back(get_u32le(b + (v3 ? 68 : 44) + 4 * t));
      } else if (c.id == "LIST" && c.type == "3prg") {
        in_prg = true;
      } else if (c.id == "LIST" && c.type == "3ewl") {
        r.regions.emplace_back();
      } else if (c.id == "wsmp" && !in_prg) {
        r.region_unity = get_u16le(b + 4);
        r.region_loops = int(get_u32le(b + 16));
      } else if (c.id == "wsmp") {
        Written::DimRegion& d = r.regions.back();
        d.unity = get_u16le(b + 4);
        d.fine = int16_t(get_u16le(b + 6));
        d.attenuation = get_u32le(b + 8);
        d.loops = int(get_u32le(b + 16));
        d.loop_start = get_u32le(b + 28);
        d.loop_length = get_u32le(b + 32);
      } else if (c.id == "3ewa") {
        r.regions.back().ewa.assign(b, b + c.size);
      }
    }
    out.push_back(r);
  }
  return out;
}

// A write that must succeed, with the scanner finding nothing on the file.
std::string write_ok(const SF2& bank, const TempDir& dir, int version, FormOptions options = {},
                     const std::string& name = "out.gig", FakeSamples* samples = nullptr) {
  RecordingReporter report;
  const WriteResult r = write(bank, dir.file(name), report, version, options, samples);
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(saved(report));
  bool scanned = false;
  for (const std::string& l : report.lines) scanned |= l == "Scanning file... OK";
  bool split = false;
  for (const std::string& l : report.lines) split |= l.rfind("Split file:", 0) == 0;
  EXPECT_TRUE(scanned || split) << [&] {
    std::string all;
    for (const std::string& l : report.lines) all += l + "\n";
    return all;
  }();
  return r.path;
}

}  // namespace

namespace {

// How zones become regions, slots and dimensions.
// A region's own "wsmp" holds its first dimension region's loop, and only
// the records it counts: where the wave comes out too short for the loop
// the bank foretold, the record becomes a "JUNK" chunk and gigdump counts no
// loop; the dimension region keeps its 36 bytes with no loop counted.
TEST(GigaWriterRegions, ARegionsOwnLoopKeepsItsWsmpAsLongAsItsCount) {
  ASSERT_TRUE(tool_installed("gigdump"));
  TempDir dir;
  for (const uint32_t brought : {1000u, 500u}) {
    SCOPED_TRACE(brought);
    Model m;
    const uint32_t sample = m.sample("Short", 1000, 44100, 60, 600, 900, 1);
    const uint32_t zone = m.zone(m.layer(m.preset("P", 0, 0)), int(sample));
    Model::gen(m.z(zone), GEN_SAMPLE_MODES, 1);
    m.z(zone).loop_start = 600;
    m.z(zone).loop_end = 900;
    FakeSamples samples(*m.bank);
    samples.frames_brought[uint16_t(sample)] = brought;
    RecordingReporter report;
    const std::string path = dir.file("short" + std::to_string(brought) + ".gig");
    ASSERT_TRUE(write(*m.bank, path, report, 2, {}, &samples).ok);
    // The region's "wsmp" follows its "rgn " list's head; a dimension
    // region's opens its "3ewl" list.
    int junk = 0;
    std::string list;
    std::vector<std::pair<uint32_t, uint32_t>> region_loops;
    const std::vector<uint8_t> file = read_file(path);
    for (const auto& ck : dls::chunks_of(file)) {
      junk += ck.id == "JUNK";
      if (ck.id == "LIST") list = ck.type;
      if (ck.id != "wsmp" || list != "rgn ") continue;
      const uint32_t count = get_u32le(ck.body + 16);
      EXPECT_EQ(ck.size, get_u32le(ck.body) + 16 * count);
      if (count) region_loops.push_back({get_u32le(ck.body + 28), get_u32le(ck.body + 32)});
    }
    int status = 0;
    const std::string dump = run_tool("gigdump '" + path + "'", &status);
    EXPECT_EQ(status, 0) << dump;
    using Loops = std::vector<std::pair<uint32_t, uint32_t>>;
    const Loops wanted = brought == 1000 ? Loops{{600, 300}} : Loops{};
    EXPECT_EQ(region_loops, wanted);
    EXPECT_EQ(junk, brought == 1000 ? 0 : 1);
    EXPECT_NE(dump.find(brought == 1000 ? "Loops=1" : "Loops=0"), std::string::npos) << dump;
  }
}

TEST(GigaWriterRegions, ZonesBecomeRegionsAndDimensions) {
  TempDir dir;
  for (int version : {1, 3}) {
    SCOPED_TRACE(version);
    const bool v3 = version == 3;
    auto limit = [&](const Written::DimRegion& d, int position) {
      return v3 ? int(d.ewa[size_t(140 + position)]) : int(get_u16le(&d.ewa[124]));
    };
    {  // One zone: one region, one dimension region, no dimensions.
      Simple s;
      s.zone(0, 127);
      const std::vector<Written> r = regions_in(write_ok(*s.m.bank, dir, version));
      ASSERT_EQ(r.size(), 1u);
      EXPECT_EQ(r[0].key_low, 0);
      EXPECT_EQ(r[0].key_high, 127);
      EXPECT_EQ(r[0].count, 1u);
      EXPECT_TRUE(r[0].dims.empty());
      ASSERT_EQ(r[0].regions.size(), 1u);
      EXPECT_EQ(limit(r[0].regions[0], 0), 127);
      EXPECT_EQ(r[0].table[0], 0u);
      EXPECT_EQ(r[0].link, 0u);
    }
    {  // Two velocity zones: one velocity dimension of two zones.
      Simple s;
      s.zone(0, 127, 0, 63);
      s.zone(0, 127, 64, 127);
      const std::vector<Written> r = regions_in(write_ok(*s.m.bank, dir, version));
      ASSERT_EQ(r.size(), 1u);
      ASSERT_EQ(r[0].dims.size(), 1u);
      EXPECT_EQ(r[0].dims[0].type, 0x82);
      EXPECT_EQ(r[0].dims[0].bits, 1);
      EXPECT_EQ(r[0].dims[0].zones, 2);
      ASSERT_EQ(r[0].regions.size(), 2u);
      EXPECT_EQ(limit(r[0].regions[0], 0), 63);
      EXPECT_EQ(limit(r[0].regions[1], 0), 127);
    }
    {  // Two layered zones: a layer dimension with the values 0 and 64.
      Simple s;
      s.zone(0, 127);
      s.zone(0, 127);
      const std::vector<Written> r = regions_in(write_ok(*s.m.bank, dir, version));
      ASSERT_EQ(r.size(), 1u);
      ASSERT_EQ(r[0].dims.size(), 1u);
      EXPECT_EQ(r[0].dims[0].type, 0x81);
      EXPECT_EQ(r[0].dims[0].zones, 2);
      ASSERT_EQ(r[0].regions.size(), 2u);
      if (v3) {
        EXPECT_EQ(limit(r[0].regions[0], 0), 63);
        EXPECT_EQ(limit(r[0].regions[1], 0), 127);
      }
    }
    {  // Velocities from 5: the first zone starts at 0, no gap.
      Simple s;
      s.zone(0, 127, 5, 127);
      const std::vector<Written> r = regions_in(write_ok(*s.m.bank, dir, version));
      ASSERT_EQ(r.size(), 1u);
      EXPECT_TRUE(r[0].dims.empty());
      EXPECT_EQ(r[0].count, 1u);
    }
    {  // Velocities 20 to 100: gaps below and above, four velocity zones.
      Simple s;
      s.zone(0, 127, 20, 100);
      const std::vector<Written> r = regions_in(write_ok(*s.m.bank, dir, version));
      ASSERT_EQ(r.size(), 1u);
      ASSERT_EQ(r[0].dims.size(), 1u);
      EXPECT_EQ(r[0].dims[0].type, 0x82);
      EXPECT_EQ(r[0].dims[0].bits, 2);
      EXPECT_EQ(r[0].dims[0].zones, v3 ? 3 : 4);
      EXPECT_EQ(r[0].count, 4u);
      EXPECT_EQ(r[0].table[0], 0xFFFFFFFFu);
      EXPECT_EQ(r[0].table[1], 0u);
      EXPECT_EQ(r[0].table[2], 0xFFFFFFFFu);
      EXPECT_EQ(r[0].table[3], 0xFFFFFFFFu);
      EXPECT_EQ(limit(r[0].regions[0], 0), 19);
      EXPECT_EQ(limit(r[0].regions[1], 0), 100);
      EXPECT_EQ(limit(r[0].regions[3], 0), 127);
    }
    {  // Two key ranges: two regions.
      Simple s;
      s.zone(0, 59);
      s.zone(60, 127);
      const std::vector<Written> r = regions_in(write_ok(*s.m.bank, dir, version));
      ASSERT_EQ(r.size(), 2u);
      EXPECT_EQ(r[0].key_high, 59);
      EXPECT_EQ(r[1].key_low, 60);
    }
  }
}

// The halves of an interleaved stereo sample as the conversion driver
// splits them, each played by a zone over the given keys.
struct StereoPair {
  uint32_t left = 0, right = 0;
  std::vector<uint32_t> zones;
};
StereoPair stereo_pair(Model& m, uint32_t layer, const std::string& name, uint32_t frames, int key_low, int key_high,
                       int vel_low = 0, int vel_high = 127) {
  StereoPair p;
  p.left = m.sample(name, frames * 2, 44100, 60);
  p.right = m.sample(name, frames * 2, 44100, 60);
  for (uint32_t s : {p.left, p.right}) {
    SAMPLEDATA& d = m.bank->samples[s];
    d.interleaved = 1;
    d.channels = 2;
    d.stereo_role = s == p.left ? SAMPLE_LEFT : SAMPLE_RIGHT;
    d.partner = int16_t((s == p.left ? p.right : p.left) + 1);
  }
  for (uint32_t s : {p.left, p.right}) {
    const uint32_t z = m.zone(layer, int(s));
    Model::gen(m.z(z), GEN_KEY_RANGE, float(key_low + 256 * key_high));
    Model::gen(m.z(z), GEN_VEL_RANGE, float(vel_low + 256 * vel_high));
    Model::gen(m.z(z), GEN_PAN, s == p.left ? -500 : 500);
    p.zones.push_back(z);
  }
  return p;
}
void dimension(ZONEDATA& z, uint8_t type, int low, int high, int index) {
  uint8_t* e = z.dims[z.dim_count++];
  e[0] = type;
  e[1] = uint8_t(low);
  e[2] = uint8_t(high);
  e[3] = uint8_t(index);
}

TEST(GigaWriterRegions, ChannelSplitAndVelocityOrderAndTheLayerLimit) {
  TempDir dir;
  {  // Round robin over a stereo pair: channel first, round robin next, velocity last.
    Model m;
    const uint32_t p = m.preset("Robin", 0, 0);
    const uint32_t l = m.layer(p);
    for (int rr = 0; rr < 2; ++rr)
      for (int vel = 0; vel < 2; ++vel) {
        StereoPair pair = stereo_pair(m, l, "Drum" + std::to_string(rr), 100, 36, 36, vel * 64, vel * 64 + 63);
        for (uint32_t z : pair.zones) dimension(m.z(z), DIM_ROUND_ROBIN, rr * 64, rr * 64 + 63, rr);
      }
    const std::vector<Written> r = regions_in(write_ok(*m.bank, dir, 3));
    ASSERT_EQ(r.size(), 1u);
    ASSERT_EQ(r[0].dims.size(), 3u);
    EXPECT_EQ(r[0].dims[0].type, 0x80);
    EXPECT_EQ(r[0].dims[0].position, 0);
    EXPECT_EQ(r[0].dims[1].type, DIM_ROUND_ROBIN);
    EXPECT_EQ(r[0].dims[1].position, 1);
    EXPECT_EQ(r[0].dims[2].type, 0x82);
    EXPECT_EQ(r[0].dims[2].position, 2);
    EXPECT_EQ(r[0].count, 8u);
  }
  {  // Version 1: a stereo pair, two velocity zones and a controller split of
     // 16 zones need 64 dimension regions; 32 fit, so the controller is halved once.
    Model m;
    const uint32_t p = m.preset("Wheel", 0, 0);
    const uint32_t l = m.layer(p);
    for (int cc = 0; cc < 16; ++cc)
      for (int vel = 0; vel < 2; ++vel) {
        StereoPair pair = stereo_pair(m, l, "W" + std::to_string(cc), 50, 0, 127, vel * 64, vel * 64 + 63);
        for (uint32_t z : pair.zones) dimension(m.z(z), 1, cc * 8, cc * 8 + 7, cc);
      }
    RecordingReporter report;
    FormOptions o;
    // Key names follow the middle-C setting: key k is name k + middle C - 48.
    std::snprintf(o.FNoteNames[12], 10, "C-1");
    std::snprintf(o.FNoteNames[139], 10, "G9");
    o.settings.MiddleC = 60;
    const WriteResult w = write(*m.bank, dir.file("wheel.gig"), report, 1, o);
    ASSERT_TRUE(w.ok) << w.error;
    int warnings = 0;
    for (const std::string& line : report.lines)
      warnings += line == "===> WARNING: Too many layer splits in region [C-1 - G9].";
    EXPECT_EQ(warnings, 1) << report.lines[0];
    const std::vector<Written> r = regions_in(w.path);
    ASSERT_EQ(r.size(), 1u);
    ASSERT_EQ(r[0].dims.size(), 3u);
    EXPECT_EQ(r[0].dims[0].type, 0x80);
    EXPECT_EQ(r[0].dims[1].type, 1);
    EXPECT_EQ(r[0].dims[1].zones, 8);
    EXPECT_EQ(r[0].dims[2].type, 0x82);
    EXPECT_EQ(r[0].count, 32u);
  }
}

// A stereo pair whose halves are tuned apart (the left 7 cents up, the
// right 5 down and a semitone up): it stays one two-channel wave, and each
// channel's dimension region carries its own half's tune, whichever half
// comes first among the samples and among the zones. gigdump judges the
// file: the sample channel's zone 0 is the left.
TEST(GigaWriterRegions, StereoHalvesKeepTheirOwnTuneInTheirChannel) {
  ASSERT_TRUE(tool_installed("gigdump"));
  TempDir dir;
  for (bool right_sample_first : {false, true})
    for (bool right_zone_first : {false, true})
      for (int version : {1, 3}) {
        const std::string what = std::string(right_sample_first ? "right sample first" : "left sample first") +
                                 (right_zone_first ? ", right zone first" : ", left zone first") + ", version " +
                                 std::to_string(version);
        SCOPED_TRACE(what);
        Model m;
        const uint32_t l = m.layer(m.preset("Pad", 0, 0));
        uint32_t halves[2];  // left, right
        for (int k = 0; k < 2; ++k) halves[right_sample_first ? 1 - k : k] = m.sample("Pad", 200, 44100, 60);
        for (int h = 0; h < 2; ++h) {
          SAMPLEDATA& d = m.bank->samples[halves[h]];
          d.interleaved = 1;
          d.channels = 2;
          d.stereo_role = h == 0 ? SAMPLE_LEFT : SAMPLE_RIGHT;
          d.partner = int16_t(halves[1 - h] + 1);
        }
        for (int k = 0; k < 2; ++k) {
          const int h = right_zone_first ? 1 - k : k;
          ZONEDATA& z = m.z(m.zone(l, int(halves[h])));
          Model::gen(z, GEN_PAN, h == 0 ? -500 : 500);
          Model::gen(z, GEN_FINE_TUNE, h == 0 ? 7 : -5);
          if (h == 1) Model::gen(z, GEN_COARSE_TUNE, 1);
        }
        const std::string path = write_ok(*m.bank, dir, version, {}, what + ".gig");
        int status = 0;
        const std::string text = run_tool("gigdump '" + path + "'", &status);
        ASSERT_EQ(status, 0) << text;
        const gigdump::Dump d = gigdump::parse(text);
        ASSERT_EQ(d.samples.size(), 1u) << text;
        EXPECT_EQ(d.samples[0].channels, 2) << text;
        ASSERT_EQ(d.instruments.size(), 1u) << text;
        ASSERT_EQ(d.instruments[0].regions.size(), 1u) << text;
        const gigdump::Region& r = d.instruments[0].regions[0];
        ASSERT_EQ(r.dims.size(), 1u) << text;
        EXPECT_EQ(r.dims[0].type, "SAMPLECHANNEL");
        ASSERT_EQ(r.regions.size(), 2u) << text;
        EXPECT_EQ(r.regions[0].sample, "Pad");
        EXPECT_EQ(r.regions[1].sample, "Pad");
        EXPECT_EQ(r.regions[0].integer("FineTune"), 7) << text;
        EXPECT_EQ(r.regions[1].integer("FineTune"), 95) << text;
      }
}

// What a region of gigdump's listing plays with the Mod Wheel at wheel and
// the key struck at velocity: the sample of every dimension region whose
// zones take both in (every layer sounds), with its channel (0 left, 1
// right), sorted. A dimension region's zone of each dimension is the bits of
// its number at the dimension's place; its velocity or wheel zone starts
// past the upper limit of the zone below it (version 3 limits).
std::vector<std::pair<std::string, int>> gigdump_heard(const gigdump::Region& r, int wheel, int velocity) {
  std::vector<std::pair<std::string, int>> out;
  for (size_t n = 0; n < r.regions.size(); ++n) {
    const gigdump::DimRegion& dr = r.regions[n];
    bool plays = !dr.sample.empty();
    int channel = 0, position = 0;
    for (size_t d = 0; d < r.dims.size() && plays; ++d) {
      const gigdump::Dimension& dim = r.dims[d];
      const int zone = int(n >> position) & ((1 << dim.bits) - 1);
      if (zone >= dim.zones) plays = false;
      if (dim.type == "SAMPLECHANNEL") channel = zone;
      if (dim.type == "VELOCITY" || dim.type == "MODWHEEL") {
        const int value = dim.type == "VELOCITY" ? velocity : wheel;
        const int below = zone == 0 ? -1 : r.regions[n - (size_t(1) << position)].limits[d];
        plays = plays && value > below && value <= dr.limits[d];
      }
      position += dim.bits;
    }
    if (plays) out.push_back({dr.sample, channel});
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Velocity layers, mono or stereo, with or without a Mod Wheel split (as
// the dimension viewer's row sets it), on one key range: at the wheel's
// two ends and a soft and a loud velocity each zone sounds where its
// velocities and wheel positions take that in, in every channel, and
// nothing else sounds: a wheel half of a split that nothing plays is
// silent, and each wheel half keeps its own velocity layers. gigdump judges
// the file.
TEST(GigaWriterRegions, VelocityLayersKeepTheirSamplesUnderAControllerSplit) {
  ASSERT_TRUE(tool_installed("gigdump"));
  TempDir dir;
  struct Zone {
    const char* name;
    int vel_low, vel_high;
    int wheel_low = -1, wheel_high = -1;  // -1: no wheel split
  };
  struct Case {
    const char* what;
    std::vector<Zone> zones;
  } cases[] = {
      {"one zone", {{"Vel0", 0, 127}}},
      {"two velocity layers", {{"Vel0", 0, 63}, {"Vel1", 64, 127}}},
      {"one zone, Mod Wheel 0..63", {{"Vel0", 0, 127, 0, 63}}},
      {"two velocity layers, Mod Wheel 0..63", {{"Vel0", 0, 63, 0, 63}, {"Vel1", 64, 127, 0, 63}}},
      {"wheel halves of two velocity layers each",
       {{"LowSoft", 0, 63, 0, 63}, {"LowLoud", 64, 127, 0, 63}, {"HighSoft", 0, 63, 64, 127},
        {"HighLoud", 64, 127, 64, 127}}},
      // Below, a soft layer over one of every velocity: the loud velocities
      // of its first slot are free, and the upper half's loud layer is not
      // theirs to take.
      {"wheel halves, a soft layer over a full one below, two velocity layers above",
       {{"LowSoft", 0, 63, 0, 63}, {"LowAll", 0, 127, 0, 63}, {"HighSoft", 0, 63, 64, 127},
        {"HighLoud", 64, 127, 64, 127}}},
  };
  for (const Case& c : cases)
    for (bool stereo : {false, true}) {
      const std::string what = std::string(stereo ? "stereo, " : "mono, ") + c.what;
      SCOPED_TRACE(what);
      Model m;
      const uint32_t l = m.layer(m.preset("Keys", 0, 0));
      for (const Zone& zone : c.zones) {
        std::vector<uint32_t> zones;
        if (stereo) {
          zones = stereo_pair(m, l, zone.name, 100, 0, 127, zone.vel_low, zone.vel_high).zones;
        } else {
          const uint32_t z = m.zone(l, int(m.sample(zone.name, 100, 44100, 60)));
          Model::gen(m.z(z), GEN_VEL_RANGE, float(zone.vel_low + 256 * zone.vel_high));
          zones = {z};
        }
        if (zone.wheel_low >= 0)
          for (uint32_t z : zones) dimension(m.z(z), 1, zone.wheel_low, zone.wheel_high, zone.wheel_low / 64);
      }
      RecordingReporter report;
      const WriteResult w = write(*m.bank, dir.file(what + ".gig"), report, 3);
      ASSERT_TRUE(w.ok) << w.error;
      for (const std::string& line : report.lines) {
        EXPECT_EQ(line.find("WARNING"), std::string::npos) << line;
        EXPECT_EQ(line.find("left out"), std::string::npos) << line;
      }
      int status = 0;
      const std::string text = run_tool("gigdump '" + w.path + "'", &status);
      ASSERT_EQ(status, 0) << text;
      const gigdump::Dump d = gigdump::parse(text);
      ASSERT_EQ(d.instruments.size(), 1u) << text;
      ASSERT_EQ(d.instruments[0].regions.size(), 1u) << text;
      const gigdump::Region& r = d.instruments[0].regions[0];
      for (int wheel : {0, 127})
        for (int velocity : {30, 100}) {
          std::vector<std::pair<std::string, int>> want;
          for (const Zone& zone : c.zones) {
            const bool at_wheel = zone.wheel_low < 0 || (wheel >= zone.wheel_low && wheel <= zone.wheel_high);
            if (at_wheel && velocity >= zone.vel_low && velocity <= zone.vel_high)
              for (int channel = 0; channel < (stereo ? 2 : 1); ++channel) want.push_back({zone.name, channel});
          }
          std::sort(want.begin(), want.end());
          EXPECT_EQ(gigdump_heard(r, wheel, velocity), want) << "wheel " << wheel << ", velocity " << velocity << "\n"
                                                             << text;
        }
    }
}

// No note is struck at velocity 0: a zone of that velocity alone is left
// out and named, so velocity 1 plays the zone made for it (a dimension
// region's upper limit is at least 1, which would give velocity 1 to both),
// and so is the sample only it plays. gigdump judges the file.
TEST(GigaWriterRegions, AZoneOfVelocityZeroAloneIsLeftOutAndNamed) {
  ASSERT_TRUE(tool_installed("gigdump"));
  TempDir dir;
  Model m;
  const uint32_t l = m.layer(m.preset("Soft", 0, 0));
  for (const auto& [name, low, high] : {std::tuple{"Zero", 0, 0}, {"One", 1, 1}, {"Rest", 2, 127}}) {
    const uint32_t z = m.zone(l, int(m.sample(name, 100, 44100, 60)));
    Model::gen(m.z(z), GEN_VEL_RANGE, float(low + 256 * high));
  }
  for (int version : {1, 3}) {
    SCOPED_TRACE(version);
    RecordingReporter report;
    const WriteResult w = write(*m.bank, dir.file("zero" + std::to_string(version) + ".gig"), report, version);
    ASSERT_TRUE(w.ok) << w.error;
    std::vector<std::string> told;
    for (const std::string& line : report.lines)
      if (line.find("WARNING") != std::string::npos || line.find("left out") != std::string::npos)
        told.push_back(line);
    // One zone, in the singular.
    // and then its sample, which no other zone plays.
    EXPECT_EQ(told, (std::vector<std::string>{"1 zone is left out of \"" + w.path +
                                                  "\": in instrument 1 'Soft' it plays at velocity 0 alone, which "
                                                  "no note is struck at (the first: 'Zero', keys 0 - 127).",
                                              "Sample #1 'Zero' is left out of \"" + w.path +
                                                  "\": none of the zones that play it has a place there."}));
    int status = 0;
    const std::string text = run_tool("gigdump '" + w.path + "'", &status);
    ASSERT_EQ(status, 0) << text;
    const gigdump::Dump d = gigdump::parse(text);
    ASSERT_EQ(d.instruments.size(), 1u) << text;
    ASSERT_EQ(d.instruments[0].regions.size(), 1u) << text;
    const gigdump::Region& r = d.instruments[0].regions[0];
    std::set<std::string> named;
    for (const gigdump::DimRegion& dr : r.regions) named.insert(dr.sample);
    EXPECT_EQ(named, (std::set<std::string>{"One", "Rest"})) << text;
    // The wave pool holds no audio that no region plays: the left-out zone's
    // sample is named as left out, not kept.
    std::set<std::string> pool;
    for (const gigdump::Sample& s : d.samples) pool.insert(s.name);
    EXPECT_EQ(pool, (std::set<std::string>{"One", "Rest"})) << text;
    EXPECT_EQ(std::count(report.lines.begin(), report.lines.end(),
                         "Sample #1 'Zero' is left out of \"" + w.path +
                             "\": none of the zones that play it has a place there."),
              1);
    // Each dimension region's velocity zone as gigdump gives it: version 3
    // in its dimension's upper limits, version 1 in its own field.
    std::map<int, std::string> heard;
    for (int velocity : {1, 2, 64, 127}) {
      if (version == 3) {
        const auto h = gigdump_heard(r, 0, velocity);
        heard[velocity] = h.size() == 1 ? h[0].first : "?";
        continue;
      }
      int below = -1;
      for (const gigdump::DimRegion& dr : r.regions) {
        const int top = dr.integer("VelocityUpperLimit");
        if (velocity > below && velocity <= top) heard[velocity] = dr.sample;
        below = top;
      }
    }
    EXPECT_EQ(heard, (std::map<int, std::string>{{1, "One"}, {2, "Rest"}, {64, "Rest"}, {127, "Rest"}})) << text;
  }
}

// A sample that a zone of velocity 0 alone shares with a zone that plays,
// in the same instrument or another, stays in the wave pool with its audio:
// only the zone is left out and named. gigdump lists the sample with its
// 100 frames and the dimension region that plays it; gigextract gives back
// its audio.
TEST(GigaWriterRegions, ASampleAZoneOfVelocityZeroSharesWithAZoneThatPlaysKeepsItsAudio) {
  ASSERT_TRUE(tool_installed("gigdump"));
  ASSERT_TRUE(tool_installed("gigextract"));
  TempDir dir;
  for (const bool same_instrument : {true, false}) {
    Model m;
    const int shared = int(m.sample("Shared", 100, 44100, 60));
    const uint32_t soft = m.layer(m.preset("Soft", 0, 0));
    Model::gen(m.z(m.zone(soft, shared)), GEN_VEL_RANGE, 0);
    const uint32_t loud = same_instrument ? soft : m.layer(m.preset("Loud", 0, 1));
    const uint32_t plays = m.zone(loud, shared);
    Model::gen(m.z(plays), GEN_VEL_RANGE, float(1 + 256 * 127));
    Model::gen(m.z(plays), GEN_KEY_RANGE, float(60 + 256 * 72));
    for (int version : {1, 3}) {
      const std::string what =
          std::string(same_instrument ? "one" : "two") + " instruments, version " + std::to_string(version);
      SCOPED_TRACE(what);
      RecordingReporter report;
      const WriteResult w = write(*m.bank, dir.file(what + ".gig"), report, version);
      ASSERT_TRUE(w.ok) << w.error;
      std::string said;
      for (const std::string& l : report.lines) said += l + "\n";
      EXPECT_NE(said.find("1 zone is left out of \"" + w.path +
                          "\": in instrument 1 'Soft' it plays at velocity 0 alone, which no note is struck at (the "
                          "first: 'Shared', keys 0 - 127)."),
                std::string::npos)
          << said;
      EXPECT_EQ(said.find("Sample #1 'Shared' is left out"), std::string::npos) << said;
      int status = 0;
      const std::string text = run_tool("gigdump '" + w.path + "'", &status);
      ASSERT_EQ(status, 0) << text;
      const gigdump::Dump d = gigdump::parse(text);
      ASSERT_EQ(d.samples.size(), 1u) << text;
      EXPECT_EQ(d.samples[0].name, "Shared");
      EXPECT_EQ(d.samples[0].length, 100);
      int playing = 0;
      for (const gigdump::Instrument& ins : d.instruments)
        for (const gigdump::Region& r : ins.regions)
          for (const gigdump::DimRegion& dr : r.regions) playing += dr.sample == "Shared";
      EXPECT_EQ(playing, 1) << text;
      const std::string x = dir.file("x" + std::to_string(version) + (same_instrument ? "a" : "b"));
      const std::string out = run_tool("mkdir -p '" + x + "' && gigextract '" + w.path + "' '" + x + "'", &status);
      ASSERT_EQ(status, 0) << out;
      const std::vector<uint8_t> wav = read_file(x + "/1_Shared.wav");
      const std::vector<dls::Found> data = all(dls::chunks_of(wav), "data");
      ASSERT_EQ(data.size(), 1u) << out;
      EXPECT_EQ(data[0].size, 300u);  // 100 frames, 24 bits each as gigextract writes them
      EXPECT_TRUE(std::any_of(data[0].body, data[0].body + std::min<size_t>(data[0].size, 300),
                              [](uint8_t b) { return b != 0; }));
    }
  }
}

// What the planner cannot place is told, never dropped in silence: the
// zones past the 32 layers a version 1 region holds, an instrument that
// plays no sample; a file none of whose instruments plays one is not
// written at all.
TEST(GigaWriterRegions, ZonesLeftOutAndSilentInstrumentsAreTold) {
  TempDir dir;
  auto warnings = [](const RecordingReporter& report) {
    std::vector<std::string> out;
    for (const std::string& line : report.lines)
      if (line.find("WARNING") != std::string::npos || line.find("left out") != std::string::npos)
        out.push_back(line);
    return out;
  };
  {  // 40 layered zones: 32 fit a version 1 region, all of them a version 3 one.
    Model m;
    const uint32_t l = m.layer(m.preset("Stack", 0, 0));
    for (int i = 0; i < 40; ++i) m.zone(l, int(m.sample("S" + std::to_string(i), 10, 44100, 60)));
    for (int version : {1, 3}) {
      SCOPED_TRACE(version);
      RecordingReporter report;
      const WriteResult w = write(*m.bank, dir.file("stack" + std::to_string(version) + ".gig"), report, version);
      ASSERT_TRUE(w.ok) << w.error;
      const std::vector<std::string> told = warnings(report);
      if (version == 3) {
        EXPECT_TRUE(told.empty()) << told.front();
        continue;
      }
      ASSERT_EQ(told.size(), 1u);
      EXPECT_EQ(told[0], "8 zones are left out of \"" + w.path +
                             "\": instrument 1 'Stack' has no place for them in its dimension regions, in part or "
                             "whole (the first: 'S32', keys 0 - 127, velocities 0 - 127).");
      // The 32 it holds play, each with its own sample.
      const std::vector<Written> r = regions_in(w.path);
      ASSERT_EQ(r.size(), 1u);
      std::set<uint32_t> waves(r[0].table.begin(), r[0].table.end());
      waves.erase(0xFFFFFFFFu);
      EXPECT_EQ(waves.size(), 32u);
    }
  }
  // A preset whose zone names no sample of the bank, beside one that plays.
  Model m;
  const uint32_t tone = m.sample("Tone", 10, 44100, 60);
  m.zone(m.layer(m.preset("Plays", 0, 0)), int(tone));
  m.zone(m.layer(m.preset("Silent", 0, 1)), 7);
  RecordingReporter report;
  const WriteResult w = write(*m.bank, dir.file("silent.gig"), report, 3);
  ASSERT_TRUE(w.ok) << w.error;
  EXPECT_EQ(warnings(report), std::vector<std::string>{"===> WARNING: Instrument 2 'Silent' plays no sample."});
  // The silent preset alone: no file, and the result says why.
  m.bank->presets[1].export_mark = 0;
  RecordingReporter alone;
  const WriteResult none = write(*m.bank, dir.file("none.gig"), alone, 3);
  EXPECT_FALSE(none.ok);
  EXPECT_EQ(none.error, dir.file("none.gig") + ": no instrument has a sample to play; nothing was saved.");
  EXPECT_FALSE(SF2::file_exists(dir.file("none.gig").c_str()));
  EXPECT_EQ(warnings(alone), std::vector<std::string>{"===> WARNING: Instrument 1 'Silent' plays no sample."});
}

}  // namespace

namespace {

// The fixes made to the writer's copy of a bank.
struct GigaFixes : ::testing::Test {
  Model m;
  uint32_t preset = 0, layer = 0;
  RecordingReporter report;
  FormOptions o;
  void SetUp() override {
    m.sample("S", 100, 44100, 60);
    preset = m.preset("Kit", 0, 0);
    layer = m.layer(preset);
  }
  ZONEDATA& zone(int key_low, int key_high, int sample = 0) {
    const uint32_t z = m.zone(layer, sample);
    Model::gen(m.z(z), GEN_KEY_RANGE, float(key_low + 256 * key_high));
    m.z(z).written = 1;
    return m.z(z);
  }
  SF2& b() { return *m.bank; }
};

TEST_F(GigaFixes, KeyCrossfadesBecomeHardSplits) {
  ZONEDATA& a = zone(0, 64);
  a.fades[2] = 60, a.fades[3] = 64;
  ZONEDATA& c = zone(60, 127);
  c.fades[0] = 60, c.fades[1] = 64;
  ZONEDATA& d = zone(10, 20);  // a fade-in away from its low key: left alone
  d.fades[0] = 12, d.fades[1] = 15;
  EXPECT_TRUE(GIGA::remove_key_crossfade(b(), o, report));
  EXPECT_EQ(b().zones[0].gens[GEN_KEY_RANGE], 0 + 256 * 62);
  EXPECT_EQ(b().zones[1].gens[GEN_KEY_RANGE], 63 + 256 * 127);
  for (int z : {0, 1})
    for (int f = 0; f < 4; ++f) EXPECT_EQ(b().zones[size_t(z)].fades[f], 0);
  EXPECT_EQ(b().zones[2].gens[GEN_KEY_RANGE], 10 + 256 * 20);
  EXPECT_EQ(b().zones[2].fades[0], 12);
  EXPECT_EQ(report.lines, std::vector<std::string>{"Key crossfade has been removed - Giga does not support this"});
  EXPECT_FALSE(GIGA::remove_key_crossfade(b(), o, report));
}

TEST_F(GigaFixes, AttenuationIsShiftedToZeroDecibels) {
  Model::gen(zone(0, 10), GEN_ATTENUATION, -30);
  Model::gen(zone(11, 20), GEN_ATTENUATION, 0);
  zone(21, 30);
  GIGA::optimize_volume(b(), o, report);
  for (auto [z, v] : {std::pair{0, 0.0f}, {1, 30.0f}, {2, 30.0f}}) {
    EXPECT_NEAR(b().zones[size_t(z)].gens[GEN_ATTENUATION], v, 1e-3) << z;
    EXPECT_EQ(b().zones[size_t(z)].gen_set[GEN_ATTENUATION], 1) << z;
  }
  ASSERT_EQ(report.lines.size(), 1u);
  EXPECT_EQ(report.lines[0].rfind("VOLUME OPTIMIZATION:", 0), 0u);
}

TEST_F(GigaFixes, HardPannedHalvesPairUnlessMonoZonesShareTheirKeys) {
  // Two separate halves of a pair, panned hard left and right over the same ranges.
  const uint32_t left = m.sample("P", 100, 44100, 60), right = m.sample("P", 100, 44100, 60);
  b().samples[left].stereo_role = SAMPLE_LEFT, b().samples[left].partner = int16_t(right + 1);
  b().samples[right].stereo_role = SAMPLE_RIGHT, b().samples[right].partner = int16_t(left + 1);
  b().samples[left].channels = b().samples[right].channels = 2;
  struct Row {
    float pan;
    bool mono_on_keys;
    bool paired;
  };
  for (const Row& row : {Row{500, false, true}, Row{400, false, false}, Row{500, true, false}}) {
    SCOPED_TRACE(row.pan);
    for (size_t i = 0; i < b().zones.size(); ++i) b().zones[i].written = 0;
    b().layers[layer].zone_list.clear();
    b().zones.clear();
    b().zone_count = 0;
    report.lines.clear();
    Model::gen(zone(0, 63, int(left)), GEN_PAN, -row.pan);
    Model::gen(zone(0, 63, int(right)), GEN_PAN, row.pan);
    if (row.mono_on_keys) zone(40, 50, 0);
    for (SAMPLEDATA& s : b().samples) s.stereo_wave = 0;
    GIGA::check_mono_stereo(b(), o, report);
    GIGA::fix_mixed_channel_keys(b(), preset, o, report);
    const ZONEDATA& zl = b().zones[0];
    const ZONEDATA& zr = b().zones[1];
    EXPECT_EQ(zl.giga_channel, row.paired ? 1 : 0);
    EXPECT_EQ(zr.giga_channel, row.paired ? 2 : 0);
    EXPECT_EQ(b().samples[left].stereo_wave, row.paired ? 1 : 0);
    EXPECT_EQ(b().samples[right].stereo_wave, row.paired ? 2 : 0);
    if (row.paired) {
      EXPECT_EQ(zl.gens[GEN_PAN], 0);
      EXPECT_EQ(zr.gens[GEN_PAN], 0);
      EXPECT_EQ(zl.channel_partner, 2);
    }
    EXPECT_EQ(report.lines[0], "Checking Mono/Stereo consistency...");
    if (row.mono_on_keys)
      EXPECT_EQ(report.lines.back(),
                "Mono/Stereo consistency problem in [Kit] fixed. MONO & STEREO samples cannot exist in the same region.");
    else
      EXPECT_EQ(report.lines.size(), 1u);
  }
}

// Only the pairs on keys a mono zone shares become mono: a pair over other
// keys of the same preset stays stereo.
TEST_F(GigaFixes, OnlyPairsOnKeysWithAMonoZoneBecomeMono) {
  uint32_t halves[2][2];
  for (auto& h : halves) {
    h[0] = m.sample("P", 100, 44100, 60), h[1] = m.sample("P", 100, 44100, 60);
    b().samples[h[0]].stereo_role = SAMPLE_LEFT, b().samples[h[0]].partner = int16_t(h[1] + 1);
    b().samples[h[1]].stereo_role = SAMPLE_RIGHT, b().samples[h[1]].partner = int16_t(h[0] + 1);
    b().samples[h[0]].channels = b().samples[h[1]].channels = 2;
  }
  Model::gen(zone(0, 63, int(halves[0][0])), GEN_PAN, -500);
  Model::gen(zone(0, 63, int(halves[0][1])), GEN_PAN, 500);
  Model::gen(zone(70, 90, int(halves[1][0])), GEN_PAN, -500);
  Model::gen(zone(70, 90, int(halves[1][1])), GEN_PAN, 500);
  zone(40, 50, 0);
  for (SAMPLEDATA& s : b().samples) s.stereo_wave = 0;
  GIGA::check_mono_stereo(b(), o, report);
  GIGA::fix_mixed_channel_keys(b(), preset, o, report);
  const int channel[4] = {0, 0, 1, 2};
  for (int z = 0; z < 4; ++z) {
    EXPECT_EQ(b().zones[size_t(z)].giga_channel, channel[z]) << z;
    EXPECT_EQ(b().samples[halves[z / 2][z % 2]].stereo_wave, channel[z]) << z;
  }
}

TEST_F(GigaFixes, RoundRobinIndicesAreRenumbered) {
  for (int i : {4, 5, 6}) dimension(zone(0, 127), DIM_ROUND_ROBIN, 0, 127, i);
  GIGA::normalize_round_robin(b(), preset);
  const int expect[3][3] = {{0, 41, 0}, {42, 84, 1}, {85, 127, 2}};
  for (int z = 0; z < 3; ++z) {
    EXPECT_EQ(b().zones[size_t(z)].round_robin_index, z);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(b().zones[size_t(z)].dims[0][k + 1], expect[z][k]) << z;
  }
}

}  // namespace

namespace {

int32_t i32(const std::vector<uint8_t>& b, size_t at) { return int32_t(get_u32le(&b[at])); }
int32_t T(double seconds) { return int32_t(std::llround(1200.0 * std::log2(seconds) * 65536.0)); }

// The default block and the conversion of a zone's parameters.
TEST(GigaWriterParameters, DefaultBlockAndConversions) {
  const std::vector<uint8_t> d = GIGA::default_parameters(3);
  ASSERT_EQ(d.size(), 148u);
  EXPECT_EQ(GIGA::default_parameters(1).size(), 140u);
  const std::pair<size_t, uint32_t> words[] = {{0, 148},         {4, 0x0AE2504F},  {8, 0x80000000},
                                               {28, 0x80000000}, {32, 0xDC2B5F61}, {40, 0xF7DBA42C},
                                               {48, 0x076DF47A}, {52, 0x80000000}, {56, 0xDC2B5F61},
                                               {64, 0x04B00000}, {72, 0x076DF47A}, {80, 0x7FFFFFFF},
                                               {88, 0x7FFFFFFF}};
  for (const auto& [at, v] : words) EXPECT_EQ(get_u32le(&d[at]), v) << at;
  for (const auto& [at, v] : {std::pair{38, 1000}, {62, 1000}, {98, 20}, {100, 10}, {128, 3}, {132, 0x017F},
                              {134, 20}, {136, 0x3C80}, {138, 3}})
    EXPECT_EQ(get_u16le(&d[size_t(at)]), v) << at;
  for (int i = 0; i < 8; ++i) EXPECT_EQ(d[size_t(140 + i)], 0x7F);
  // The codes of the Part's examples.
  EXPECT_EQ(T(60), 464536778);
  EXPECT_EQ(T(0.000001), -1567482333);
  EXPECT_EQ(T(5), 182603856);

  struct Row {
    const char* what;
    std::function<void(ZONEDATA&)> set;
    std::function<void(const std::vector<uint8_t>&)> check;
  };
  const Row rows[] = {
      {"nothing set", [](ZONEDATA&) {},
       [](const std::vector<uint8_t>& b) {
         EXPECT_EQ(i32(b, 4), T(5));
         for (size_t at : {14, 18, 22, 26, 70, 78}) EXPECT_EQ(get_u16le(&b[at]), 0) << at;
         EXPECT_EQ(get_u32le(&b[28]), 0x80000000u);
         EXPECT_EQ(get_u32le(&b[40]), 0x80000000u);
         EXPECT_EQ(i32(b, 32), T(0.001));
         EXPECT_EQ(i32(b, 56), T(0.001));
         EXPECT_EQ(i32(b, 48), T(5));
         EXPECT_EQ(i32(b, 72), T(5));
         EXPECT_EQ(i32(b, 64), T(60));
         EXPECT_EQ(b[112], 1);
         EXPECT_EQ(b[115], 1);
         EXPECT_EQ(b[132], 0x7F);
       }},
      {"release 200 s", [](ZONEDATA& z) { Model::gen(z, GEN_VOL_ENV_RELEASE, float(1200 * std::log2(200.0))); },
       [](const std::vector<uint8_t>& b) { EXPECT_EQ(i32(b, 40), T(100)); }},
      {"release 0 s", [](ZONEDATA& z) { Model::gen(z, GEN_VOL_ENV_RELEASE, -32768); },
       [](const std::vector<uint8_t>& b) { EXPECT_EQ(i32(b, 40), T(0.000001)); }},
      {"pan -50 %", [](ZONEDATA& z) { Model::gen(z, GEN_PAN, -500); },
       [](const std::vector<uint8_t>& b) { EXPECT_EQ(b[109], 127); }},
      {"pan +50 %", [](ZONEDATA& z) { Model::gen(z, GEN_PAN, 500); },
       [](const std::vector<uint8_t>& b) { EXPECT_EQ(b[109], 63); }},
      {"cutoff 20000 Hz", [](ZONEDATA& z) { Model::gen(z, GEN_FILTER_CUTOFF, float(1200 * std::log2(20000.0) - 3638)); },
       [](const std::vector<uint8_t>& b) { EXPECT_EQ(b[132], 0x7F); }},
      {"cutoff 2106 Hz", [](ZONEDATA& z) { Model::gen(z, GEN_FILTER_CUTOFF, float(1200 * std::log2(2106.0) - 3638)); },
       [](const std::vector<uint8_t>& b) { EXPECT_EQ(b[132], 128 + 55); }},
      // Pan and the key-tracking flag share a word: a panned drum keeps its fixed pitch.
      {"no tracking, centred", [](ZONEDATA& z) {
         Model::gen(z, GEN_SCALE_TUNING, 0);
         Model::gen(z, GEN_PAN, 0);
       },
       [](const std::vector<uint8_t>& b) { EXPECT_EQ(get_u16le(&b[108]), 1); }},
      {"no tracking, panned -50 %", [](ZONEDATA& z) {
         Model::gen(z, GEN_SCALE_TUNING, 0);
         Model::gen(z, GEN_PAN, -500);
       },
       [](const std::vector<uint8_t>& b) {
         EXPECT_EQ(b[108], 1);
         EXPECT_EQ(b[109], 127);
       }},
      // Depths far outside any range are held to the 1200 the file holds,
      // a negative filter depth as its size with the LFO's phase turned over.
      {"LFO depths of 3e9", [](ZONEDATA& z) {
         Model::gen(z, GEN_MOD_LFO_TO_PITCH, 3e9f);
         Model::gen(z, GEN_MOD_LFO_TO_FILTER, -3e9f);
       },
       [](const std::vector<uint8_t>& b) {
         EXPECT_EQ(int16_t(get_u16le(&b[26])), 1200);
         EXPECT_EQ(get_u16le(&b[70]), 1200);
         EXPECT_EQ(b[114], 0x80);
       }},
      {"no tracking", [](ZONEDATA& z) { Model::gen(z, GEN_SCALE_TUNING, 0); },
       [](const std::vector<uint8_t>& b) { EXPECT_EQ(b[108], 1); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Simple s;
    row.set(s.zone(0, 127));
    std::vector<uint8_t> block = GIGA::default_parameters(3);
    GIGA::convert_dimension_parameters(*s.m.bank, s.preset, s.layer, 0, block);
    row.check(block);
  }
}

// The writer converts a block once for all zones and layers that agree on
// GIGA::block_slots: a value in any other slot, on the zone or on its layer,
// must leave the block as it is, and one in a listed slot must change it.
TEST(GigaWriterParameters, BlockSlotsAreWhatTheBlockReads) {
  auto block_with = [](int slot, bool on_layer) {
    Simple s;
    ZONEDATA& z = s.zone(0, 127);
    if (slot >= 0 && !on_layer) Model::gen(z, slot, 2000.0f);
    if (slot >= 0 && on_layer) {
      LAYERDATA& L = s.m.bank->layers[s.layer];
      L.gens[slot] = 2000;
      L.gen_set[slot] = 1;
    }
    std::vector<uint8_t> block = GIGA::default_parameters(3);
    GIGA::convert_dimension_parameters(*s.m.bank, s.preset, s.layer, 0, block);
    return block;
  };
  const std::vector<uint8_t> plain = block_with(-1, false);
  const std::vector<int>& listed = GIGA::block_slots();
  for (int slot = 0; slot < EFFECTIVE_SLOTS; ++slot) {
    const bool in_list = std::find(listed.begin(), listed.end(), slot) != listed.end();
    for (bool on_layer : {false, true}) {
      SCOPED_TRACE(testing::Message() << "slot " << slot << (on_layer ? " on the layer" : " on the zone"));
      if (!in_list) {
        EXPECT_EQ(block_with(slot, on_layer), plain);
      }
    }
  }
  // A few listed slots, each of which the block shows.
  for (int slot : {int(GEN_VOL_ENV_ATTACK), int(GEN_PAN), int(GEN_MOD_LFO_FREQ), int(GEN_FILTER_Q)}) {
    SCOPED_TRACE(slot);
    EXPECT_TRUE(std::find(listed.begin(), listed.end(), slot) != listed.end());
    EXPECT_NE(block_with(slot, false), plain);
  }
}

// A zone read from a GigaStudio file keeps its own parameter block but for
// the start offset, the pitch flags, the pan and the velocity limits.
TEST(GigaWriterParameters, BlocksOfGigaStudioZonesAreKept) {
  TempDir dir;
  Simple s;
  Model::gen(s.zone(0, 127), GEN_PAN, 500);
  std::vector<uint8_t> source(148);
  for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t(i * 7 + 3);
  vrlp::io::put_u32le(source.data(), 148);
  // The bank image holds the block as a "3ewa" chunk.
  SF2& b = *s.m.bank;
  b.source_format = SOURCE_GIG;
  b.bank_image.assign(64, 0);
  std::memcpy(&b.bank_image[56], "3ewa", 4);
  vrlp::io::put_u32le(&b.bank_image[60], 148);
  b.bank_image.insert(b.bank_image.end(), source.begin(), source.end());
  b.bank_image_size = int32_t(b.bank_image.size());
  b.zones[0].giga_params_pos = 64;
  const std::vector<Written> r = regions_in(write_ok(b, dir, 3));
  ASSERT_EQ(r.size(), 1u);
  const std::vector<uint8_t>& e = r[0].regions[0].ewa;
  ASSERT_EQ(e.size(), 148u);
  for (size_t i = 4; i < 140; ++i) {
    if (i < 104 || i >= 110) {
      EXPECT_EQ(e[i], source[i]) << i;
    }
  }
  EXPECT_EQ(e[109], 63);  // the zone's pan
  EXPECT_EQ(get_u32le(&e[0]), 148u);

  // A chunk that ends early lends only what it holds.
  vrlp::io::put_u32le(&b.bank_image[60], 40);
  const std::vector<Written> short_r = regions_in(write_ok(b, dir, 3, {}, "short.gig"));
  const std::vector<uint8_t>& f = short_r[0].regions[0].ewa;
  EXPECT_EQ(f[20], source[20]);
  EXPECT_EQ(i32(f, 64), T(60));
}

}  // namespace

namespace {

// The wave pool, continuation files and the tail chunks.
TEST(GigaWriterWavePool, SplitFilesPastTheLimit) {
  TempDir dir;
  Model m;
  const uint32_t p = m.preset("Big", 0, 0);
  const uint32_t l = m.layer(p);
  for (int i = 0; i < 3; ++i) {
    m.sample("Part" + std::to_string(i), 300 * 1024, 44100, 60);  // 600 KB of 16-bit audio
    const uint32_t z = m.zone(l, i);
    Model::gen(m.z(z), GEN_KEY_RANGE, float(i * 40 + 256 * (i * 40 + 39)));
  }
  FormOptions o;
  o.FGigaMaxFileSize = 1;
  RecordingReporter report;
  const std::string path = dir.file("Big.gig");
  const WriteResult r = write(*m.bank, path, report, 3, o);
  ASSERT_TRUE(r.ok) << r.error;
  for (const char* name : {"Big.gx01", "Big.gx02"}) EXPECT_TRUE(SF2::file_exists(dir.file(name).c_str())) << name;
  EXPECT_FALSE(SF2::file_exists(dir.file("Big.gx03").c_str()));
  for (const std::string& l2 : report.lines) EXPECT_NE(l2.rfind("Scanning file", 0), 0u) << "split files are not scanned";
  const std::vector<dls::Found> cs = chunks(path);
  const std::vector<dls::Found> xfil = all(cs, "xfil");
  ASSERT_EQ(xfil.size(), 1u);
  EXPECT_EQ(get_u32le(xfil[0].body), 2u);
  EXPECT_STREQ(reinterpret_cast<const char*>(xfil[0].body + 4), "Big.gx01");
  EXPECT_STREQ(reinterpret_cast<const char*>(xfil[0].body + 4 + 144), "Big.gx02");
  const std::vector<dls::Found> ptbl = all(cs, "ptbl");
  ASSERT_EQ(ptbl.size(), 1u);
  EXPECT_EQ(get_u32le(ptbl[0].body + 4), 3u);
  for (uint32_t k = 0; k < 3; ++k) {
    EXPECT_EQ(get_u16le(ptbl[0].body + 8 + 8 * k), k);
    EXPECT_EQ(get_u32le(ptbl[0].body + 12 + 8 * k), 0u);
  }
  // Our reader finds every wave in its file.
  auto back = read_back(path);
  ASSERT_EQ(back->bank->sample_count, 3u);
  for (int i = 0; i < 3; ++i) {
    const SAMPLEDATA& s = back->bank->samples[size_t(i)];
    EXPECT_EQ(std::string(s.name), "Part" + std::to_string(i));
    EXPECT_EQ(s.data_bytes, 300 * 1024 * 3);  // written at 24 bits unless the export option asks for 16
    EXPECT_EQ(s.bits, 24);
    EXPECT_EQ(s.own_file, i > 0);
  }
  // Version 1 does not split, whatever the size.
  RecordingReporter r1;
  const WriteResult one = write(*m.bank, dir.file("One.gig"), r1, 1, o);
  ASSERT_TRUE(one.ok) << one.error;
  EXPECT_FALSE(SF2::file_exists(dir.file("One.gx01").c_str()));
  EXPECT_EQ(read_back(one.path)->bank->sample_count, 3u);

  // A continuation file left from another file keeps its name free: the new
  // file and its continuation files take the next numbered name.
  ASSERT_TRUE(write_file(dir.file("Old.gx01"), {1, 2, 3}));
  RecordingReporter r2;
  const WriteResult again = write(*m.bank, dir.file("Old.gig"), r2, 3, o);
  ASSERT_TRUE(again.ok) << again.error;
  EXPECT_EQ(again.path, dir.file("Old(1).gig"));
  EXPECT_EQ(read_file(dir.file("Old.gx01")), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_TRUE(SF2::file_exists(dir.file("Old(1).gx01").c_str()));
  EXPECT_EQ(read_back(again.path)->bank->sample_count, 3u);
}

TEST(GigaWriterWavePool, WaveNamesChannelsLoopsAndEmptyPools) {
  TempDir dir;
  Model m;
  const uint32_t p = m.preset("Mix", 0, 0);
  const uint32_t l = m.layer(p);
  // A pair that passes the pairing: one two-channel wave named after the left half.
  stereo_pair(m, l, "Pad  ", 100, 0, 59);
  // Separate halves panned half way: two mono waves named "-L" and "-R".
  const uint32_t left = m.sample("Str", 100, 44100, 60, 50, 100, 1), right = m.sample("Str", 100, 44100, 60);
  m.bank->samples[left].stereo_role = SAMPLE_LEFT, m.bank->samples[left].partner = int16_t(right + 1);
  m.bank->samples[right].stereo_role = SAMPLE_RIGHT, m.bank->samples[right].partner = int16_t(left + 1);
  m.bank->samples[left].channels = m.bank->samples[right].channels = 2;
  for (uint32_t s : {left, right}) {
    const uint32_t z = m.zone(l, int(s));
    Model::gen(m.z(z), GEN_KEY_RANGE, float(60 + 256 * 127));
    Model::gen(m.z(z), GEN_PAN, s == left ? -250 : 250);
  }
  const std::string path = write_ok(*m.bank, dir, 3);
  const std::vector<uint8_t> f = read_file(path);
  std::vector<std::string> names;
  std::vector<int> channels;
  for (const dls::Found& c : dls::chunks_of(f)) {
    if (c.id == "INAM" && c.size == 64) names.push_back(reinterpret_cast<const char*>(c.body));
    if (c.id == "fmt ") channels.push_back(get_u16le(c.body + 2));
  }
  // The instrument's name, then the waves'.
  EXPECT_EQ(names, (std::vector<std::string>{"Mix", "Pad", "Str-L", "Str-R"}));
  EXPECT_EQ(channels, (std::vector<int>{2, 1, 1}));
  const std::vector<dls::Found> smpl = all(dls::chunks_of(f), "smpl");
  ASSERT_EQ(smpl.size(), 3u);
  EXPECT_EQ(get_u32le(smpl[1].body + 28), 1u);
  EXPECT_EQ(get_u32le(smpl[1].body + 44), 50u);
  EXPECT_EQ(get_u32le(smpl[1].body + 48), 99u);
  EXPECT_EQ(get_u32le(smpl[2].body + 28), 0u);
  EXPECT_EQ(get_u32le(smpl[2].body + 44), 0u);
  EXPECT_EQ(get_u32le(smpl[2].body + 48), 0u);
  const std::vector<dls::Found> ptbl = all(dls::chunks_of(f), "ptbl");
  EXPECT_EQ(get_u32le(ptbl[0].body + 4), 3u);

  // No samples: an empty pool, an empty table, the default group.
  Model empty;
  empty.preset("Nothing", 0, 0);
  const std::string none = write_ok(*empty.bank, dir, 3, {}, "none.gig");
  const std::vector<dls::Found> cs = chunks(none);
  EXPECT_EQ(get_u32le(all(cs, "ptbl")[0].body + 4), 0u);
  EXPECT_EQ(all(cs, "wvpl")[0].size, 4u);
  const std::vector<dls::Found> groups = all(cs, "3gnm");
  ASSERT_EQ(groups.size(), 128u);
  EXPECT_STREQ(reinterpret_cast<const char*>(groups[0].body), "Default Sample Group");
  EXPECT_STREQ(reinterpret_cast<const char*>(groups[1].body), "");
}

}  // namespace

namespace {

// A bank the whole-file tests write: a lead with a global layer value, two
// velocity zones and a looped zone, a drum kit, and a preset whose only
// zone is global.
Model lead_kit_and_empty() {
  Model m;
  const uint32_t saw = m.sample("Saw", 400, 22050, 62, 100, 300, 1);
  m.bank->samples[saw].fine_tune = 7;
  const uint32_t hit = m.sample("Hit", 300, 32000, 48);
  const uint32_t lead = m.preset("Lead", 2, 10);
  const uint32_t layer = m.layer(lead);
  m.layer_gen(layer, GEN_ATTENUATION, 60);
  const uint32_t a = m.zone(layer, int(saw));
  Model::gen(m.z(a), GEN_KEY_RANGE, 36 + 256 * 72);
  Model::gen(m.z(a), GEN_VEL_RANGE, 0 + 256 * 99);
  Model::gen(m.z(a), GEN_SAMPLE_MODES, 1);
  Model::gen(m.z(a), GEN_ROOT_KEY, 62);
  Model::gen(m.z(a), GEN_FINE_TUNE, -20);
  Model::gen(m.z(a), GEN_VOL_ENV_RELEASE, float(1200 * std::log2(0.5)));
  Model::gen(m.z(a), GEN_VOL_ENV_ATTACK, float(1200 * std::log2(0.1)));
  Model::gen(m.z(a), GEN_VOL_ENV_SUSTAIN, 60);
  Model::gen(m.z(a), GEN_FILTER_CUTOFF, float(1200 * std::log2(2106.0) - 3638));
  Model::gen(m.z(a), GEN_VIB_LFO_FREQ, float(1200 * std::log2(6.0 / 8.176)));
  Model::gen(m.z(a), GEN_VIB_LFO_TO_PITCH, 50);
  m.z(a).loop_start = 100;
  m.z(a).loop_end = 300;
  const uint32_t b = m.zone(layer, int(hit));
  Model::gen(m.z(b), GEN_KEY_RANGE, 36 + 256 * 72);
  Model::gen(m.z(b), GEN_VEL_RANGE, 100 + 256 * 127);
  Model::gen(m.z(b), GEN_COARSE_TUNE, -1);
  Model::gen(m.z(b), GEN_EXCLUSIVE_CLASS, 3);
  const uint32_t kit = m.preset("Kit", 0, 25, true);
  const uint32_t kit_layer = m.layer(kit);
  const uint32_t k = m.zone(kit_layer, int(hit));
  Model::gen(m.z(k), GEN_KEY_RANGE, 38 + 256 * 38);
  const uint32_t empty = m.preset("Globals only", 0, 1);
  m.zone(m.layer(empty), -1, true);
  m.bank->info_texts[10] = "Fixture bank";
  return m;
}

TEST(GigaWriterFile, VersionsFreeNamesAndWhatIsLeftOut) {
  TempDir dir;
  Model m = lead_kit_and_empty();
  std::map<int, std::vector<dls::Found>> cs;
  std::map<int, std::vector<uint8_t>> bytes;
  for (int version : {1, 3}) {
    const std::string path = write_ok(*m.bank, dir, version, {}, "v" + std::to_string(version) + ".gig");
    bytes[version] = read_file(path);
    cs[version] = dls::chunks_of(bytes[version]);
  }
  auto first = [&](int v, const std::string& id) { return all(cs[v], id).at(0); };
  EXPECT_EQ(get_u32le(first(1, "vers").body), 0x10000u);
  EXPECT_EQ(get_u32le(first(3, "vers").body), 0x30000u);
  // The preset of global zones only makes no instrument.
  for (int v : {1, 3}) {
    EXPECT_EQ(get_u32le(first(v, "colh").body), 2u);
    EXPECT_EQ(all(cs[v], "ins ").size(), 2u);
  }
  // The kit at bank 128 (bank select MSB 1), with the drum bit in version 1 only.
  EXPECT_EQ(get_u32le(all(cs[1], "insh")[1].body + 4), 0x80000100u);
  EXPECT_EQ(get_u32le(all(cs[3], "insh")[1].body + 4), 0x100u);
  EXPECT_EQ(get_u32le(all(cs[1], "insh")[0].body + 4), 2u);
  EXPECT_EQ(first(1, "3ewg").size, 12u);
  EXPECT_EQ(first(3, "3ewg").size, 16416u);
  EXPECT_EQ(all(cs[1], "3gnm").size(), 1u);
  EXPECT_EQ(all(cs[3], "3gnm").size(), 128u);
  EXPECT_EQ(first(1, "ptbl").size, 8u + 4 * 2);
  EXPECT_EQ(first(3, "ptbl").size, 8u + 8 * 2);
  // Byte rate: doubled in version 1.
  EXPECT_EQ(get_u32le(first(1, "fmt ").body + 8), 2u * 22050 * 3);
  EXPECT_EQ(get_u32le(first(3, "fmt ").body + 8), 22050u * 3);
  for (const char* id : {"3crc", "einf"}) {
    EXPECT_TRUE(all(cs[1], id).empty()) << id;
    EXPECT_EQ(all(cs[3], id).size(), 1u) << id;
  }
  EXPECT_TRUE(all(cs[3], "xfil").empty());
  // The INFO texts in their fields.
  const dls::Found info = all(cs[3], "INAM")[0];
  EXPECT_EQ(info.size, 128u);
  EXPECT_STREQ(reinterpret_cast<const char*>(info.body), "Fixture bank");
  EXPECT_EQ(all(cs[3], "ICMT")[0].size, 1024u);

  // The einf records: the file's, then one per instrument.
  const dls::Found einf = first(3, "einf");
  const uint32_t record = 48 + (2 + 8) / 8;
  ASSERT_EQ(einf.size, 3 * record);
  EXPECT_EQ(get_u32le(einf.body + 12), 2u);             // instruments
  EXPECT_EQ(get_u32le(einf.body + 16), 2u);             // regions of the file
  EXPECT_EQ(get_u32le(einf.body + 40), 2u);             // waves
  EXPECT_EQ(get_u32le(einf.body + 44), 0x00EFCDA8u);
  EXPECT_EQ(get_u32le(einf.body + record + 36), 0u);    // the first instrument
  EXPECT_EQ(get_u32le(einf.body + 2 * record + 36), 1u);
  EXPECT_EQ(einf.body[48], 0x03);                       // both waves are played
  EXPECT_EQ(einf.body[2 * record + 48], 0x02);          // the kit plays the second

  // A name that exists gets "(1)", then "(2)"; the existing file stays.
  ASSERT_TRUE(write_file(dir.file("song.gig"), {1, 2, 3}));
  RecordingReporter report;
  WriteResult r = write(*m.bank, dir.file("song.gig"), report, 3);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.path, dir.file("song(1).gig"));
  r = write(*m.bank, dir.file("song.gig"), report, 3);
  EXPECT_EQ(r.path, dir.file("song(2).gig"));
  EXPECT_EQ(read_file(dir.file("song.gig")), (std::vector<uint8_t>{1, 2, 3}));
}

TEST(GigaWriterFile, WriteFailuresAreReportedAndLeaveNoFile) {
  TempDir dir;
  Model m = lead_kit_and_empty();
  {  // The folder is not there.
    RecordingReporter report;
    FormOptions polish;
    polish.FLanguage = 1;
    const WriteResult r = write(*m.bank, dir.file("missing/x.gig"), report, 3, polish);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error.rfind("Nie mogę zapisać pliku " + dir.file("missing/x.gig"), 0), 0u) << r.error;
    EXPECT_FALSE(saved(report));
    // Where it can be written, the wave pool's line is in Polish too.
    RecordingReporter written;
    ASSERT_TRUE(write(*m.bank, dir.file("x.gig"), written, 3, polish).ok);
    EXPECT_TRUE(written.said("Zapisywanie tabeli z samplami..."));
    EXPECT_FALSE(written.said("Saving wavepool data..."));
  }
  {  // The disk fills up in the second continuation file: no file stays.
    Model big;
    const uint32_t l = big.layer(big.preset("Big", 0, 0));
    for (uint32_t frames : {300u * 1024, 300u * 1024, 450u * 1024}) {
      const uint32_t s = big.sample("S" + std::to_string(frames), frames, 44100, 60);
      const uint32_t z = big.zone(l, int(s));
      Model::gen(big.z(z), GEN_KEY_RANGE, float(s * 40 + 256 * (s * 40 + 39)));
    }
    FormOptions o;
    o.FGigaMaxFileSize = 1;
    RecordingReporter report;
    WriteResult r;
    {
      FileSizeLimit limit(1200 * 1024);
      r = write(*big.bank, dir.file("full.gig"), report, 3, o);
    }
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("Can't write to file"), std::string::npos) << r.error;
    EXPECT_NE(r.error.find("too large for this file system"), std::string::npos) << r.error;
    EXPECT_FALSE(saved(report));
    for (const char* name : {"full.gig", "full.gx01", "full.gx02"})
      EXPECT_FALSE(SF2::file_exists(dir.file(name).c_str())) << name;
  }
  {  // The bank given to the writer is never changed.
    Model copy = lead_kit_and_empty();
    write_ok(*m.bank, dir, 1);
    write_ok(*m.bank, dir, 3, {}, "again.gig");
    for (uint32_t z = 0; z < m.bank->zone_count; ++z) EXPECT_TRUE(m.bank->zones[z].same_bytes(copy.bank->zones[z])) << z;
    for (uint32_t s = 0; s < m.bank->sample_count; ++s)
      EXPECT_EQ(m.bank->samples[s].fine_tune, copy.bank->samples[s].fine_tune);
    EXPECT_EQ(m.bank->sample_count, copy.bank->sample_count);
    EXPECT_EQ(m.bank->info_texts[10], copy.bank->info_texts[10]);
  }
}

}  // namespace


namespace {

// What our reader makes of what we wrote.
TEST(GigaWriterFile, RoundTripThroughOurReader) {
  TempDir dir;
  Model m = lead_kit_and_empty();
  for (int version : {1, 3}) {
    SCOPED_TRACE(version);
    const std::string path = write_ok(*m.bank, dir, version, {}, "rt" + std::to_string(version) + ".gig");
    // The saw's wave says where its recording lies: 7 cents below 62.
    const std::vector<uint8_t> file = read_file(path);
    const std::vector<dls::Found> smpl = all(dls::chunks_of(file), "smpl");
    ASSERT_FALSE(smpl.empty());
    EXPECT_EQ(get_u32le(smpl[0].body + 12), 61u);
    EXPECT_EQ(get_u32le(smpl[0].body + 16), 93u * 42949672u);
    auto back = read_back(path);
    const SF2& b = *back->bank;
    ASSERT_EQ(b.preset_count, 2u);
    EXPECT_STREQ(b.presets[1].name, "Lead");
    EXPECT_EQ(b.presets[1].bank, 2);
    EXPECT_EQ(b.presets[1].program, 10);
    EXPECT_EQ(b.presets[2].drum, 1);
    EXPECT_EQ(b.presets[2].bank, 0);
    EXPECT_EQ(b.presets[2].program, 25);
    ASSERT_EQ(b.sample_count, 2u);
    EXPECT_STREQ(b.samples[0].name, "Saw");
    EXPECT_FLOAT_EQ(b.samples[0].rate, 22050);
    EXPECT_EQ(b.samples[0].data_bytes, 400 * 3);
    const std::vector<const ZONEDATA*> lead = zones_of(b, 1);
    ASSERT_EQ(lead.size(), 2u);
    const ZONEDATA& saw = *lead[0];
    EXPECT_EQ(low(saw.gens[GEN_KEY_RANGE]), 36);
    EXPECT_EQ(high(saw.gens[GEN_KEY_RANGE]), 72);
    EXPECT_EQ(low(saw.gens[GEN_VEL_RANGE]), 0);
    EXPECT_EQ(high(saw.gens[GEN_VEL_RANGE]), 99);
    EXPECT_EQ(saw.gens[GEN_ROOT_KEY], 62);
    // The sample's +7 stays the sample's (the wave's pitch fraction); the
    // zone keeps its own -20.
    EXPECT_EQ(saw.gens[GEN_FINE_TUNE], -20);
    EXPECT_FLOAT_EQ(b.samples[0].fine_tune, 7.0f);
    EXPECT_EQ(b.samples[0].root_key, 62);
    EXPECT_EQ(saw.gens[GEN_SAMPLE_MODES], 1);
    EXPECT_EQ(saw.loop_start, 100);
    EXPECT_EQ(saw.loop_end, 300);
    EXPECT_NEAR(saw.gens[GEN_VOL_ENV_RELEASE], -1200, 1);
    EXPECT_NEAR(saw.gens[GEN_VOL_ENV_SUSTAIN], 60, 1);
    EXPECT_NEAR(saw.gens[GEN_ATTENUATION], 60, 0.5 / 0.385);  // within half a step of GigaStudio's units
    const ZONEDATA& hit = *lead[1];
    EXPECT_EQ(low(hit.gens[GEN_VEL_RANGE]), 100);
    EXPECT_EQ(high(hit.gens[GEN_VEL_RANGE]), 127);
    EXPECT_EQ(hit.gens[GEN_COARSE_TUNE], -1);
    EXPECT_EQ(hit.gen_set[GEN_FINE_TUNE], 0);
    const std::vector<const ZONEDATA*> kit = zones_of(b, 2);
    ASSERT_EQ(kit.size(), 1u);
    EXPECT_EQ(kit[0]->gens[GEN_KEY_RANGE], 38 + 256 * 38);
    EXPECT_EQ(kit[0]->sample, 1);
  }
}

// What the parameter block holds of a zone comes back from a written file
// within the block's steps (envelope stages, sustain, resonance, the LFOs'
// rates and depths). What it has no field for (hold and delay times, the
// filter envelope's depth, a second pitch LFO, a step per key in a region of
// several keys) is left to the file's readers as the format has it. Other
// readers read the file (gigdump) and see the filter open to the top of its
// envelope.
// The registered writers take their ids from the conversion run: the ids
// lent to it (the window's, which count on from one conversion to the next),
// else the run's own, which start from zero.
TEST(GigaWriterFile, WritesTakeTheIdsOfTheirRun) {
  TempDir dir;
  Simple s;
  s.zone(0, 127);
  const vrlp::formats::DestKey* gig = vrlp::formats::find_dest_key("gigBank");
  const vrlp::formats::DestKey* dls_bank = vrlp::formats::find_dest_key("dlsBank");
  ASSERT_TRUE(gig && gig->write && dls_bank && dls_bank->begin_run);
  // The instrument's id, the file's second "dlid" (the collection's is first).
  auto instrument_id = [&](vrlp::formats::ConversionRun& run, const std::string& name) {
    FakeSamples samples(*s.m.bank);
    RecordingReporter report;
    FormOptions options;
    const WriteInputs in{*s.m.bank, options, "gigBank", dir.file(name), 0, 0, -1, false, 1, 0, "", "", false,
                         samples, report, nullptr, {}, false, &run};
    EXPECT_TRUE(gig->write(in).ok);
    const std::vector<dls::Found> ids = all(chunks(dir.file(name)), "dlid");
    EXPECT_EQ(ids.size(), 2u) << name;
    return ids.size() < 2 ? std::vector<uint8_t>() : std::vector<uint8_t>(ids[1].body, ids[1].body + 16);
  };

  GIGA lent;
  for (int i = 0; i < 16; ++i) lent.instrument_id[i] = uint8_t(0x10 + i);
  const std::vector<uint8_t> first(lent.instrument_id, lent.instrument_id + 16);
  vrlp::formats::ConversionRun run;
  run.lend(lent);
  run.restart();  // the next conversion still has them
  EXPECT_EQ(instrument_id(run, "lent.gig"), first);
  EXPECT_EQ(get_u32le(lent.instrument_id), get_u32le(first.data()) + 1);
  EXPECT_TRUE(std::equal(first.begin() + 4, first.end(), lent.instrument_id + 4));
  // A DLS conversion's collection id is made from the lent seed, in the lent ids.
  GIGA seeded;
  std::copy(lent.instrument_id, lent.instrument_id + 16, seeded.instrument_id);
  seeded.make_dls_id();
  dls_bank->begin_run(run);
  EXPECT_TRUE(std::equal(lent.collection_id, lent.collection_id + 16, seeded.collection_id));

  vrlp::formats::ConversionRun own;
  EXPECT_EQ(instrument_id(own, "own.gig"), std::vector<uint8_t>(16, 0));
}

TEST(GigaWriterFile, ZoneParametersComeBackFromTheWrittenFile) {
  TempDir dir;
  Model m;
  const uint32_t saw = m.sample("Saw", 400, 22050, 62, 100, 300, 1);
  const uint32_t preset = m.preset("Pad", 0, 3);
  const uint32_t layer = m.layer(preset);
  // Each value written, with how near it must come back: a time within the
  // block's step (about 30 cents at 8 s), the resonance in whole decibels,
  // a sustain of nearly silence as silence.
  struct Held {
    int slot;
    float value, near;
  };
  const Held held[] = {{GEN_VOL_ENV_ATTACK, -1200, 1},  {GEN_VOL_ENV_DECAY, 1500, 30},   {GEN_VOL_ENV_SUSTAIN, 977, 25},
                       {GEN_VOL_ENV_RELEASE, 8000, 30}, {GEN_FILTER_Q, 19, 1},           {GEN_MOD_ENV_ATTACK, -2000, 30},
                       {GEN_MOD_ENV_DECAY, 800, 30},    {GEN_MOD_ENV_RELEASE, 200, 30},  {GEN_MOD_LFO_FREQ, -1117, 1},
                       {GEN_MOD_LFO_TO_VOLUME, 5, 0.5}, {GEN_VIB_LFO_FREQ, 600, 1},      {GEN_VIB_LFO_TO_PITCH, -8, 0.5}};
  const std::pair<int, float> unheld[] = {
      {GEN_VOL_ENV_DELAY, -2400}, {GEN_VOL_ENV_HOLD, -3000},  {GEN_FILTER_CUTOFF, 7434},  {GEN_MOD_ENV_TO_FILTER, 4950},
      {GEN_MOD_ENV_DELAY, -3429}, {GEN_MOD_ENV_HOLD, -4000},  {GEN_MOD_ENV_SUSTAIN, 220}, {GEN_MOD_LFO_DELAY, -7973},
      {GEN_MOD_LFO_TO_PITCH, 10}, {GEN_VIB_LFO_DELAY, -6000}, {GEN_SCALE_TUNING, 50}};
  // Two zones on one key range: the first chokes, the second does not.
  const uint32_t a = m.zone(layer, int(saw));
  Model::gen(m.z(a), GEN_KEY_RANGE, 36 + 256 * 72);
  Model::gen(m.z(a), GEN_VEL_RANGE, 0 + 256 * 63);
  Model::gen(m.z(a), GEN_EXCLUSIVE_CLASS, 4);
  const uint32_t z = m.zone(layer, int(saw));
  Model::gen(m.z(z), GEN_KEY_RANGE, 36 + 256 * 72);
  Model::gen(m.z(z), GEN_VEL_RANGE, 64 + 256 * 127);
  for (const Held& h : held) Model::gen(m.z(z), h.slot, h.value);
  for (const auto& [slot, v] : unheld) Model::gen(m.z(z), slot, v);
  for (int version : {1, 3}) {
    SCOPED_TRACE(version);
    const std::string path = write_ok(*m.bank, dir, version, {}, "zp" + std::to_string(version) + ".gig");
    auto back = read_back(path);
    const std::vector<const ZONEDATA*> zones = zones_of(*back->bank, 1);
    ASSERT_EQ(zones.size(), 2u);
    EXPECT_EQ(zones[0]->gens[GEN_EXCLUSIVE_CLASS], 4);
    const ZONEDATA& r = *zones[1];
    for (const Held& h : held) {
      SCOPED_TRACE(h.slot);
      ASSERT_TRUE(r.gen_set[h.slot]);
      EXPECT_NEAR(r.gens[h.slot], h.value, h.near);
    }
    int status = 0;
    const std::string text = run_tool("gigdump '" + path + "'", &status);
    ASSERT_EQ(status, 0) << text;
    const gigdump::Dump d = gigdump::parse(text);
    ASSERT_EQ(d.instruments.size(), 1u) << text;
    ASSERT_EQ(d.instruments[0].regions.size(), 1u) << text;
    ASSERT_EQ(d.instruments[0].regions[0].regions.size(), 2u) << text;
    const gigdump::DimRegion& g = d.instruments[0].regions[0].regions[1];
    EXPECT_EQ(g.integer("VCFEnabled"), 1);
    // 7434 + 4950 cents is 8.176 Hz x 2^(12384 / 1200) = 9,882 Hz: above the
    // curve's last point, 6,000 Hz, which is nearer than the open filter.
    EXPECT_EQ(g.integer("VCFCutoff"), 126);
    EXPECT_NEAR(g.number("EG1Attack"), 0.5, 1e-3);
    EXPECT_EQ(g.integer("LFO1Controller"), 0);  // the modulation LFO's volume depth runs by itself
  }
}

// LFO depths as GigaStudio holds them: the amplitude and filter LFOs'
// unsigned, a negative one as its size with the LFO's phase turned over; the
// pitch LFO's signed; none beyond 1200, a depth past that cut and told.
// gigdump reads each field, and our reader brings the depth back.
TEST(GigaWriterFile, NegativeLfoDepthsTurnTheLfoOver) {
  ASSERT_TRUE(have_tool("gigdump")) << "gigdump (gigtools) is needed";
  TempDir dir;
  const struct {
    const char* what;
    int slot;
    float value;
    const char *depth, *flip;  // gigdump's fields
    int shown, flipped;
    float back;
  } rows[] = {
      {"amplitude -2 dB", GEN_MOD_LFO_TO_VOLUME, -20, "LFO1InternalDepth", "LFO1FlipPhase", 200, 1, -20},
      {"amplitude +3 dB", GEN_MOD_LFO_TO_VOLUME, 30, "LFO1InternalDepth", "LFO1FlipPhase", 300, 0, 30},
      {"filter -2000 cents", GEN_MOD_LFO_TO_FILTER, -2000, "LFO2InternalDepth", "LFO2FlipPhase", 1200, 1, -1200},
      {"filter +700 cents", GEN_MOD_LFO_TO_FILTER, 700, "LFO2InternalDepth", "LFO2FlipPhase", 700, 0, 700},
      {"vibrato -50 cents", GEN_VIB_LFO_TO_PITCH, -50, "LFO3InternalDepth", nullptr, -50, 0, -50},
      {"vibrato 3000 cents", GEN_VIB_LFO_TO_PITCH, 3000, "LFO3InternalDepth", nullptr, 1200, 0, 1200},
  };
  Model m;
  const uint32_t tone = m.sample("Tone", 100, 44100, 60);
  const uint32_t l = m.layer(m.preset("Wobble", 0, 0));
  int k = 0;
  for (const auto& row : rows) {
    const uint32_t z = m.zone(l, int(tone));
    Model::gen(m.z(z), GEN_KEY_RANGE, float(k + 256 * k));
    Model::gen(m.z(z), row.slot, row.value);
    ++k;
  }
  for (int version : {1, 3}) {
    SCOPED_TRACE(version);
    RecordingReporter report;
    const WriteResult w = write(*m.bank, dir.file("lfo" + std::to_string(version) + ".gig"), report, version);
    ASSERT_TRUE(w.ok) << w.error;
    EXPECT_EQ(std::count(report.lines.begin(), report.lines.end(),
                         "===> WARNING: Instrument 1 'Wobble': 2 LFO depths beyond the 1200 the file holds were cut "
                         "to 1200."),
              1);
    int status = 0;
    const std::string text = run_tool("gigdump '" + w.path + "'", &status);
    ASSERT_EQ(status, 0) << text;
    const gigdump::Dump d = gigdump::parse(text);
    ASSERT_EQ(d.instruments.size(), 1u) << text;
    ASSERT_EQ(d.instruments[0].regions.size(), std::size(rows)) << text;
    auto back = read_back(w.path);
    const std::vector<const ZONEDATA*> zones = zones_of(*back->bank, 1);
    ASSERT_EQ(zones.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
      SCOPED_TRACE(rows[i].what);
      ASSERT_EQ(d.instruments[0].regions[i].regions.size(), 1u);
      const gigdump::DimRegion& dr = d.instruments[0].regions[i].regions[0];
      EXPECT_EQ(dr.integer(rows[i].depth), rows[i].shown);
      if (rows[i].flip) {
        EXPECT_EQ(dr.integer(rows[i].flip), rows[i].flipped);
      }
      // No depth of any LFO lies outside what the file holds.
      for (const char* f : {"LFO1InternalDepth", "LFO1ControlDepth", "LFO2InternalDepth", "LFO2ControlDepth"}) {
        EXPECT_GE(dr.integer(f), 0) << f;
        EXPECT_LE(dr.integer(f), 1200) << f;
      }
      for (const char* f : {"LFO3InternalDepth", "LFO3ControlDepth"}) EXPECT_LE(std::abs(dr.integer(f)), 1200) << f;
      ASSERT_TRUE(zones[i]->gen_set[rows[i].slot]);
      EXPECT_FLOAT_EQ(zones[i]->gens[rows[i].slot], rows[i].back);
    }
  }
}

// Three layers over nine velocity zones need 3 x 9 dimension regions, past
// the 32 of a version 1 region once each is rounded up to a power of two:
// neighbouring velocity zones are merged rather than a layer dropped, so
// every velocity still sounds all three samples (here and to gigdump).
TEST(GigaWriterFile, LayersOutlastVelocityZonesInAFullRegion) {
  TempDir dir;
  Model m;
  const uint32_t samples[3] = {m.sample("Drone", 400, 22050, 60), m.sample("Chiff", 300, 22050, 60),
                               m.sample("Brass", 500, 22050, 60)};
  const uint32_t preset = m.preset("Lead", 0, 83);
  const uint32_t layer = m.layer(preset);
  const int tops[9] = {64, 72, 80, 88, 96, 104, 112, 120, 127};
  for (int v = 0; v < 9; ++v)
    for (uint32_t s : samples) {
      const uint32_t z = m.zone(layer, int(s));
      Model::gen(m.z(z), GEN_VEL_RANGE, float((v ? tops[v - 1] + 1 : 0) + 256 * tops[v]));
      Model::gen(m.z(z), GEN_FILTER_CUTOFF, float(9000 + 300 * v));
    }
  for (int version : {1, 3}) {
    SCOPED_TRACE(version);
    const std::string path = write_ok(*m.bank, dir, version, {}, "layers" + std::to_string(version) + ".gig");
    auto back = read_back(path);
    const std::vector<const ZONEDATA*> zones = zones_of(*back->bank, 1);
    for (int vel = 0; vel < 128; vel += 7) {
      std::multiset<int> sounding;
      for (const ZONEDATA* z : zones)
        if (vel >= low(z->gens[GEN_VEL_RANGE]) && vel <= high(z->gens[GEN_VEL_RANGE])) sounding.insert(z->sample);
      EXPECT_EQ(sounding, (std::multiset<int>{0, 1, 2})) << "velocity " << vel;
    }
    int status = 0;
    const std::string text = run_tool("gigdump '" + path + "'", &status);
    ASSERT_EQ(status, 0) << text;
    const gigdump::Dump d = gigdump::parse(text);
    ASSERT_EQ(d.instruments.size(), 1u) << text;
    ASSERT_EQ(d.instruments[0].regions.size(), 1u) << text;
    std::set<std::string> named;
    for (const gigdump::DimRegion& r : d.instruments[0].regions[0].regions) named.insert(r.sample);
    EXPECT_TRUE(named.count("Drone") && named.count("Chiff") && named.count("Brass")) << text;
  }
}

// Zones that play one wave with loops of their own keep them: each dimension
// region carries its zone's loop (or none), as gigdump and our reader see it
// and the writer's check of its own file finds nothing to repair.
TEST(GigaWriterFile, ZonesSharingAWaveKeepTheirOwnLoops) {
  ASSERT_TRUE(have_tool("gigdump")) << "gigdump (gigtools) is needed";
  TempDir dir;
  Model m;
  m.sample("Wave", 1000, 44100, 60, 100, 500, 1);
  const uint32_t l = m.layer(m.preset("Shared", 0, 0));
  struct Case {
    int key_low, key_high, mode, loop_start, loop_end;
  } cases[] = {{0, 39, 1, 100, 500}, {40, 79, 0, 0, 0}, {80, 127, 1, 200, 800}};
  for (const Case& c : cases) {
    const uint32_t z = m.zone(l, 0);
    Model::gen(m.z(z), GEN_KEY_RANGE, float(c.key_low + 256 * c.key_high));
    Model::gen(m.z(z), GEN_SAMPLE_MODES, float(c.mode));
    m.z(z).loop_start = c.loop_start;
    m.z(z).loop_end = c.loop_end;
  }
  for (int version : {2, 3}) {
    SCOPED_TRACE(version);
    const std::string path = write_ok(*m.bank, dir, version, {}, "loops" + std::to_string(version) + ".gig");
    int status = 0;
    const std::string text = run_tool("gigdump '" + path + "'", &status);
    ASSERT_EQ(status, 0) << text;
    const gigdump::Dump d = gigdump::parse(text);
    ASSERT_EQ(d.instruments.size(), 1u);
    ASSERT_EQ(d.instruments[0].regions.size(), 3u) << text;
    for (size_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      const gigdump::Region& r = d.instruments[0].regions[i];
      EXPECT_EQ(r.key_low, cases[i].key_low);
      EXPECT_EQ(r.loops, cases[i].mode);
    }
    // gigdump lists no loop points of dimension regions: our reader reads them.
    auto back = read_back(path);
    const std::vector<const ZONEDATA*> zones = zones_of(*back->bank, 1);
    ASSERT_EQ(zones.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      const int mode = zones[i]->gen_set[GEN_SAMPLE_MODES] ? SF2::round_int(zones[i]->gens[GEN_SAMPLE_MODES]) : 0;
      EXPECT_EQ(mode, cases[i].mode);
      if (cases[i].mode) {
        EXPECT_EQ(zones[i]->loop_start, cases[i].loop_start);
        EXPECT_EQ(zones[i]->loop_end, cases[i].loop_end);
      }
    }
  }
}

// GigaStudio tracks the key by whole semitones or not at all. A drum zone of
// one key with 50 cents per key plays at the pitch its key gets: gigdump's
// unity note and fine tune give that pitch at the key.
TEST(GigaWriterFile, OneKeyZonesKeepThePitchOfTheirScaleTuning) {
  ASSERT_TRUE(have_tool("gigdump")) << "gigdump (gigtools) is needed";
  TempDir dir;
  Model m;
  m.sample("Crash", 1000, 22050, 60);
  const uint32_t l = m.layer(m.preset("Kit", 0, 0));
  struct Case {
    int key, root, scale, fine, cents;  // cents: (key - root) x scale / 100 + fine
  } cases[] = {{55, 59, 50, 10, -190}, {57, 64, 50, -48, -398}, {60, 60, 50, 0, 0}, {62, 60, 0, 5, 5},
               {64, 60, 100, 0, 400}};
  for (const Case& c : cases) {
    const uint32_t z = m.zone(l, 0);
    Model::gen(m.z(z), GEN_KEY_RANGE, float(c.key + 256 * c.key));
    Model::gen(m.z(z), GEN_ROOT_KEY, float(c.root));
    Model::gen(m.z(z), GEN_SCALE_TUNING, float(c.scale));
    Model::gen(m.z(z), GEN_FINE_TUNE, float(c.fine));
  }
  for (int version : {2, 3}) {
    SCOPED_TRACE(version);
    const std::string path = write_ok(*m.bank, dir, version, {}, "scale" + std::to_string(version) + ".gig");
    int status = 0;
    const std::string text = run_tool("gigdump '" + path + "'", &status);
    ASSERT_EQ(status, 0) << text;
    const gigdump::Dump d = gigdump::parse(text);
    ASSERT_EQ(d.instruments.size(), 1u);
    ASSERT_EQ(d.instruments[0].regions.size(), std::size(cases)) << text;
    for (size_t i = 0; i < std::size(cases); ++i) {
      SCOPED_TRACE(cases[i].key);
      const gigdump::Region& r = d.instruments[0].regions[i];
      ASSERT_EQ(r.key_low, cases[i].key);
      ASSERT_EQ(r.regions.size(), 1u);
      const gigdump::DimRegion& dr = r.regions[0];
      if (cases[i].scale == 0) {
        EXPECT_EQ(dr.integer("FineTune"), cases[i].cents);  // no key tracking: the sample's own pitch
        continue;
      }
      EXPECT_EQ((cases[i].key - dr.integer("UnityNote")) * 100 + dr.integer("FineTune"), cases[i].cents) << text;
    }
  }
}

// A region keys follow fully or not at all: a scale tuning below 50 cents
// a key (10 or -73, say) plays nearer without key tracking, one of 50 and
// above nearer with it. Our reader takes a region without tracking as a
// scale tuning of 0.
TEST(GigaWriterFile, ScaleTuningsTrackTheKeyWhereThatPlaysCloser) {
  TempDir dir;
  Model m;
  m.sample("Tone", 1000, 22050, 60);
  const uint32_t l = m.layer(m.preset("Tuned", 0, 0));
  const struct {
    int scale;
    bool tracks;
  } cases[] = {{0, false}, {10, false}, {-73, false}, {49, false}, {50, true}, {100, true}, {150, true}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const uint32_t z = m.zone(l, 0);
    Model::gen(m.z(z), GEN_KEY_RANGE, float(10 * i + 256 * (10 * i + 5)));
    Model::gen(m.z(z), GEN_SCALE_TUNING, float(cases[i].scale));
  }
  for (int version : {1, 3}) {
    SCOPED_TRACE(version);
    const std::string path = write_ok(*m.bank, dir, version, {}, "scale" + std::to_string(version) + ".gig");
    const std::vector<Written> r = regions_in(path);
    ASSERT_EQ(r.size(), std::size(cases));
    auto back = read_back(path);
    const std::vector<const ZONEDATA*> zones = zones_of(*back->bank, 1);
    ASSERT_EQ(zones.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
      SCOPED_TRACE(cases[i].scale);
      ASSERT_EQ(r[i].regions.size(), 1u);
      EXPECT_EQ((r[i].regions[0].ewa[108] & 1) == 0, cases[i].tracks);
      EXPECT_EQ(zones[i]->gen_set[GEN_SCALE_TUNING] == 0, cases[i].tracks);
    }
  }
}

// The bank word of "insh" as DLS defines it: bank select MSB in bits 8..14
// and LSB in bits 0..6, and the drum flag where the layout has one (the
// earlier layout). A kit stands at bank 128, apart from the melodic program
// of its number: so gigdump reads it, and so do we.
TEST(GigaWriterFile, KitsStandApartFromTheMelodicPrograms) {
  ASSERT_TRUE(have_tool("gigdump")) << "gigdump (gigtools) is needed";
  TempDir dir;
  Model m;
  m.sample("Tone", 300, 22050, 60);
  const struct {
    const char* name;
    uint16_t bank;
    bool drum;
    int midi_bank;  // as gigdump reads it: MSB x 128 + LSB
    uint32_t word;  // the bank word of the earlier layout; version 3 has no drum flag
  } presets[] = {{"Piano", 0, false, 0, 0x00000000},
                 {"Kit", 0, true, 128, 0x80000100},
                 {"Strings", 5, false, 5, 0x00000005},
                 {"Upper", 130, false, 130, 0x00000102}};
  for (const auto& p : presets) m.zone(m.layer(m.preset(p.name, p.bank, 0, p.drum)), 0);
  for (int version : {1, 3}) {
    SCOPED_TRACE(version);
    const std::string path = write_ok(*m.bank, dir, version, {}, "kit" + std::to_string(version) + ".gig");
    const std::vector<dls::Found> insh = all(chunks(path), "insh");
    ASSERT_EQ(insh.size(), std::size(presets));
    int status = 0;
    const std::string text = run_tool("gigdump '" + path + "'", &status);
    ASSERT_EQ(status, 0) << text;
    const gigdump::Dump d = gigdump::parse(text);
    ASSERT_EQ(d.instruments.size(), std::size(presets));
    auto back = read_back(path);
    ASSERT_EQ(back->bank->preset_count, std::size(presets));
    for (size_t i = 0; i < std::size(presets); ++i) {
      SCOPED_TRACE(presets[i].name);
      EXPECT_EQ(get_u32le(insh[i].body + 4), version == 3 ? presets[i].word & 0xFFFF : presets[i].word);
      EXPECT_EQ(d.instruments[i].name, presets[i].name);
      EXPECT_EQ(d.instruments[i].bank, presets[i].midi_bank);
      EXPECT_EQ(d.instruments[i].program, 0);
      const PRESETDATA& p = back->bank->presets[i + 1];
      EXPECT_EQ(p.bank, presets[i].bank);
      EXPECT_EQ(p.drum, presets[i].drum ? 1 : 0);
    }
  }
}

// gigdump reads every file we write, split or not, with the values we wrote;
// gigextract gives back the audio the pipeline delivered.
TEST(GigaWriterFile, GigaZeroGivesUnmappedZonesAnEmptySample) {
  // A zone that leaves velocities 64..127 unplayed: with "GigaZero" that
  // dimension region plays a silent wave of its own, without it none.
  ASSERT_TRUE(have_tool("gigdump")) << "gigdump (gigtools) is needed";
  TempDir dir;
  Simple s;
  s.zone(0, 127, 0, 63);
  for (int version : {1, 3}) {
    for (uint8_t zero : {0, 1}) {
      SCOPED_TRACE(std::to_string(version) + (zero ? " with" : " without") + " GigaZero");
      FormOptions o;
      o.FGigaZero = zero;
      const std::string path =
          write_ok(*s.m.bank, dir, version, o, "zero" + std::to_string(version) + std::to_string(zero) + ".gig");
      int status = 0;
      const std::string text = run_tool("gigdump '" + path + "'", &status);
      ASSERT_EQ(status, 0) << text;
      const gigdump::Dump d = gigdump::parse(text);
      ASSERT_EQ(d.samples.size(), zero ? 2u : 1u) << text;
      ASSERT_EQ(d.instruments.size(), 1u);
      ASSERT_EQ(d.instruments[0].regions.size(), 1u);
      const gigdump::Region& r = d.instruments[0].regions[0];
      ASSERT_EQ(r.regions.size(), 2u) << text;
      EXPECT_EQ(r.regions[0].sample, "Tone");
      if (zero) {
        EXPECT_NE(r.regions[1].sample, "");
        EXPECT_NE(r.regions[1].sample, "Tone");
        const auto silent = std::find_if(d.samples.begin(), d.samples.end(),
                                         [&](const gigdump::Sample& x) { return x.name == r.regions[1].sample; });
        ASSERT_NE(silent, d.samples.end());
      } else {
        EXPECT_EQ(r.regions[1].sample, "");
      }
    }
  }
}

TEST(GigaWriterFile, PeersReadWhatWeWrite) {
  ASSERT_TRUE(have_tool("gigdump")) << "gigdump (gigtools) is needed";
  ASSERT_TRUE(have_tool("gigextract")) << "gigextract (gigtools) is needed";
  TempDir dir;
  Model m = lead_kit_and_empty();
  for (int version : {1, 3}) {
    SCOPED_TRACE(version);
    const std::string path = write_ok(*m.bank, dir, version, {}, "peer" + std::to_string(version) + ".gig");
    int status = 0;
    const std::string text = run_tool("gigdump '" + path + "'", &status);
    ASSERT_EQ(status, 0) << text;
    const gigdump::Dump d = gigdump::parse(text);
    ASSERT_EQ(d.instruments.size(), 2u) << text;
    const gigdump::Instrument& lead = d.instruments[0];
    EXPECT_EQ(lead.name, "Lead");
    EXPECT_EQ(lead.bank, 2);
    EXPECT_EQ(lead.program, 10);
    ASSERT_EQ(lead.regions.size(), 1u);
    const gigdump::Region& r = lead.regions[0];
    EXPECT_EQ(r.key_low, 36);
    EXPECT_EQ(r.key_high, 72);
    EXPECT_EQ(r.loops, 1);
    ASSERT_EQ(r.dims.size(), 1u);
    EXPECT_EQ(r.dims[0].type, "VELOCITY");
    EXPECT_EQ(r.dims[0].zones, 2);
    ASSERT_EQ(r.regions.size(), 2u);
    const gigdump::DimRegion& saw = r.regions[0];
    EXPECT_EQ(saw.sample, "Saw");
    EXPECT_EQ(saw.integer("UnityNote"), 62);
    EXPECT_EQ(saw.integer("FineTune"), -13);
    EXPECT_NEAR(saw.number("Gain"), -2.3, 1e-6);  // 60 cB as FluidSynth plays it (0.4 x 6 dB), in tenths of a dB
    EXPECT_NEAR(saw.number("EG1Attack"), 0.1, 1e-3);
    EXPECT_NEAR(saw.number("EG1Release"), 0.5, 1e-3);
    EXPECT_EQ(saw.integer("EG1Sustain"), 500);       // 2^((94 - 100) / 6) of full level
    EXPECT_NEAR(saw.number("EG2Release"), 60, 1e-3);  // no envelope to the filter: the longest
    EXPECT_EQ(saw.integer("VCFEnabled"), 1);
    EXPECT_EQ(saw.integer("VCFCutoff"), 55);          // 2106 Hz on the cutoff curve
    EXPECT_NEAR(saw.number("LFO3Frequency"), 6, 1e-3);
    EXPECT_EQ(saw.integer("LFO3InternalDepth"), 50);
    EXPECT_EQ(saw.integer("LFO3Controller"), 0);  // the vibrato runs by itself, not only with the wheel
    EXPECT_NEAR(saw.number("LFO1Frequency"), 5, 1e-3);
    const int limit = version == 3 ? saw.limits[0] : saw.integer("VelocityUpperLimit");
    EXPECT_EQ(limit, 99);
    const gigdump::DimRegion& hit = r.regions[1];
    EXPECT_EQ(hit.sample, "Hit");
    EXPECT_EQ(hit.integer("UnityNote"), 48);
    EXPECT_EQ(hit.integer("FineTune"), -100);
    EXPECT_EQ(version == 3 ? hit.limits[0] : hit.integer("VelocityUpperLimit"), 127);
    const gigdump::Instrument& kit = d.instruments[1];
    ASSERT_EQ(kit.regions.size(), 1u);
    EXPECT_EQ(kit.regions[0].key_low, 38);
    EXPECT_EQ(kit.regions[0].key_high, 38);
    EXPECT_TRUE(kit.regions[0].dims.empty());
    ASSERT_EQ(d.samples.size(), 2u);
    EXPECT_EQ(d.samples[0].loops, 1);
    EXPECT_EQ(d.samples[0].length, 400);
    EXPECT_EQ(d.samples[1].length, 300);
  }

  // A two-channel wave longer than the writer's interleaving block: every
  // frame, left then right, as gigextract reads it.
  {
    Model pad;
    const uint32_t l = pad.layer(pad.preset("Pad", 0, 0));
    const uint32_t frames = 200001;
    stereo_pair(pad, l, "Wide", frames, 0, 127);
    const std::string path = write_ok(*pad.bank, dir, 3, {}, "Wide.gig");
    int status = 0;
    const std::string out =
        run_tool("mkdir -p '" + dir.file("w") + "' && gigextract '" + path + "' '" + dir.file("w") + "'", &status);
    ASSERT_EQ(status, 0) << out;
    const std::vector<uint8_t> wav = read_file(dir.file("w/1_Wide.wav"));
    std::vector<uint8_t> expect(size_t(frames) * 6, 0);
    for (size_t f = 0; f < frames; ++f) {
      expect[6 * f + 2] = uint8_t(f);      // the left half's ramp
      expect[6 * f + 5] = uint8_t(8 + f);  // the right one's
    }
    const std::vector<dls::Found> data = all(dls::chunks_of(wav), "data");
    ASSERT_EQ(data.size(), 1u);
    ASSERT_EQ(data[0].size, expect.size());
    EXPECT_EQ(std::memcmp(data[0].body, expect.data(), expect.size()), 0);
  }

  // A split version 3 file: gigextract finds every wave in its file, with
  // the audio our pipeline delivered (a ramp in the top byte of 24-bit words).
  Model big;
  const uint32_t l = big.layer(big.preset("Big", 0, 0));
  for (int i = 0; i < 3; ++i) {
    big.sample("Part" + std::to_string(i), 300 * 1024, 44100, 60);
    const uint32_t z = big.zone(l, i);
    Model::gen(big.z(z), GEN_KEY_RANGE, float(i * 40 + 256 * (i * 40 + 39)));
  }
  FormOptions o;
  o.FGigaMaxFileSize = 1;
  const std::string path = write_ok(*big.bank, dir, 3, o, "Big.gig");
  ASSERT_TRUE(SF2::file_exists(dir.file("Big.gx02").c_str()));
  int status = 0;
  const std::string text = run_tool("gigdump '" + path + "'", &status);
  ASSERT_EQ(status, 0) << text;
  const gigdump::Dump d = gigdump::parse(text);
  ASSERT_EQ(d.samples.size(), 3u) << text;
  ASSERT_EQ(d.instruments.size(), 1u);
  ASSERT_EQ(d.instruments[0].regions.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(d.instruments[0].regions[size_t(i)].key_low, i * 40);
    EXPECT_EQ(d.instruments[0].regions[size_t(i)].regions[0].sample, "Part" + std::to_string(i));
  }
  const std::string out = run_tool("mkdir -p '" + dir.file("x") + "' && gigextract '" + path + "' '" + dir.file("x") + "'",
                                   &status);
  ASSERT_EQ(status, 0) << out;
  for (int i = 0; i < 3; ++i) {
    const std::vector<uint8_t> wav = read_file(dir.file("x/" + std::to_string(i + 1) + "_Part" + std::to_string(i) + ".wav"));
    std::vector<uint8_t> expect(size_t(300 * 1024) * 3, 0);
    for (size_t f = 0; f < 300 * 1024; ++f) expect[3 * f + 2] = uint8_t(i * 16 + int(f));
    const std::vector<dls::Found> wc = dls::chunks_of(wav);
    const std::vector<dls::Found> data = all(wc, "data");
    ASSERT_EQ(data.size(), 1u) << i;
    ASSERT_EQ(data[0].size, expect.size()) << i;
    EXPECT_EQ(std::memcmp(data[0].body, expect.data(), expect.size()), 0) << i;
  }
}

}  // namespace
