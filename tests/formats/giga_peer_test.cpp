// GigaStudio files written by libgig's tools: our fixtures merged and
// re-saved by gigmerge, then rewritten by gig2stereo and gig2mono. Each
// result is read by our reader and compared with what gigdump reports of it.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "formats/dls_giga/dls.h"
#include "formats/dls_giga/giga.h"
#include "model/bank_model.h"
#include "model/io/byte_source.h"
#include "tests/formats/giga_fixture.h"
#include "tests/formats/giga_peer.h"
#include "tests/support/fakes.h"

namespace {

using namespace vrlp::test;


// A lead over two waves: a velocity split and a release trigger on the low
// keys, one plain region above.
gig::Instrument lead(bool v3) {
  gig::Instrument in;
  in.name = "Lead";
  in.program = 5;
  gig::Region low;
  low.key_high = 59;
  low.count = 4;
  low.dims = {{130, 1, 0}, {132, 1, 1}};
  low.table = {0, 1, 0, 1};
  for (uint32_t k = 0; k < 4; ++k) {
    gig::DimRegion d{gig::ewa(v3)};
    gig::put16(d.ewa, 124, k % 2 ? 127 : 63);
    if (v3) d.ewa[140] = k % 2 ? 127 : 63;
    d.wsmp = gig::wsmp(uint16_t(60 + k));
    low.regions.push_back(d);
  }
  gig::Region high;
  high.key_low = 60;
  high.table = {1};
  high.regions = {{gig::ewa(v3), gig::wsmp(72)}};
  in.regions = {low, high};
  return in;
}
// Strings over a pair of mono halves on a sample-channel dimension, split by velocity.
gig::Instrument strings(bool v3) {
  gig::Instrument in;
  in.name = "Strings";
  in.program = 48;
  gig::Region r;
  r.count = 4;
  r.dims = {{128, 1, 0}, {130, 1, 1}};
  r.table = {2, 3, 2, 3};
  for (uint32_t k = 0; k < 4; ++k) {
    gig::DimRegion d{gig::ewa(v3)};
    const uint8_t limit = k < 2 ? 70 : 127;
    gig::put16(d.ewa, 124, limit);
    if (v3) d.ewa[141] = limit;
    d.ewa[109] = k % 2 ? 63 : 127;  // right, left
    d.wsmp = gig::wsmp(67);
    r.regions.push_back(d);
  }
  in.regions = {r};
  return in;
}
// A pad over one stereo wave on a sample-channel dimension.
gig::Instrument pad(bool v3) {
  gig::Instrument in;
  in.name = "Pad";
  in.program = 90;
  gig::Region r;
  r.count = 2;
  r.dims = {{128, 1, 0}};
  r.table = {4, 4};
  r.regions = {{gig::ewa(v3), gig::wsmp(55)}, {gig::ewa(v3), gig::wsmp(55)}};
  in.regions = {r};
  return in;
}
gig::File bank(bool v3) {
  gig::File f;
  f.v3 = v3;
  f.instruments = {lead(v3), strings(v3), pad(v3)};
  for (const char* name : {"Saw", "Pulse", "Str-L", "Str-R", "Pad"}) {
    gig::Wave w;
    w.name = name;
    w.channels = std::string(name) == "Pad" ? 2 : 1;
    w.data = gig::pcm16(std::string(name) == "Pulse" ? 300 : 200, w.channels);
    f.waves.push_back(w);
  }
  if (v3) {
    f.after_pool.push_back(dls::chunk("3crc", std::vector<uint8_t>(32, 0)));
    f.after_pool.push_back(dls::chunk("einf", std::vector<uint8_t>(48, 0)));
  }
  return f;
}

using Ours = gig::Read;
std::unique_ptr<Ours> read_ours(const std::string& path) { return gig::read_file_at(path); }

// Compares our reading of a file with gigdump's: groups, samples,
// instruments, and per region the samples, unity notes and velocity limits
// its dimension regions play and the dimensions beside velocity and channel.
void compare(const Ours& ours, const gigdump::Dump& d, const std::string& what) {
  ASSERT_TRUE(ours.r.ok) << what << ": " << ours.r.error;
  const SF2& b = *ours.bank;
  ASSERT_EQ(int(b.sample_count), int(d.samples.size())) << what;
  for (size_t i = 0; i < d.samples.size(); ++i) {
    const SAMPLEDATA& s = b.samples[i];
    const gigdump::Sample& t = d.samples[i];
    EXPECT_EQ(std::string(s.name), t.name) << what;
    EXPECT_EQ(int(s.rate), t.rate) << what << " " << t.name;
    EXPECT_EQ(s.channels, t.channels) << what << " " << t.name;
    EXPECT_EQ(s.data_bytes / (s.channels * s.bits / 8), t.length) << what << " " << t.name;
    EXPECT_EQ(s.group_index + 1, t.group) << what << " " << t.name;
  }
  // GigaStudio 3 files list 128 groups, the unnamed ones unused; gigdump lists the named ones.
  ASSERT_GE(ours.giga.group_count, int(d.groups.size())) << what;
  for (int g = 0; g < ours.giga.group_count; ++g)
    if (size_t(g) < d.groups.size()) EXPECT_EQ(ours.giga.groups[g].name, d.groups[size_t(g)]) << what;
    else EXPECT_EQ(ours.giga.groups[g].used, 0) << what << " group " << g;

  const bool v3 = d.version.rfind("3", 0) == 0;
  ASSERT_EQ(int(b.preset_count), int(d.instruments.size())) << what;
  for (size_t p = 0; p < d.instruments.size(); ++p) {
    const gigdump::Instrument& ins = d.instruments[p];
    const PRESETDATA& pr = b.presets[p + 1];
    EXPECT_EQ(std::string(pr.name), ins.name) << what;
    EXPECT_EQ(pr.program, ins.program) << what;
    for (const gigdump::Region& r : ins.regions) {
      using Play = std::tuple<std::string, int, int>;  // sample, unity note, velocity limit
      std::set<Play> theirs, mine;
      std::set<std::string> their_dims;
      int velocity = -1, layers = 1;
      for (size_t i = 0; i < r.dims.size(); ++i) {
        if (r.dims[i].type == "VELOCITY") velocity = int(i);
        else if (r.dims[i].type != "SAMPLECHANNEL") their_dims.insert(r.dims[i].type), layers *= r.dims[i].zones;
      }
      for (const gigdump::DimRegion& dr : r.regions) {
        if (dr.sample.empty()) continue;
        const int limit = velocity < 0 ? 127 : v3 ? dr.limits[velocity] : dr.integer("VelocityUpperLimit");
        theirs.insert({dr.sample, dr.integer("UnityNote"), limit});
      }
      std::set<std::string> my_dims;
      std::set<int> my_layers;
      for (int l : reflist::layers(pr.layer_list)) {
        for (int z : reflist::zones(b.layers[size_t(l)].zone_list)) {
          const ZONEDATA& zone = b.zones[size_t(z)];
          const int keys = int(zone.gens[GEN_KEY_RANGE]);
          if ((keys & 0xFF) != r.key_low || (keys >> 8) != r.key_high) continue;
          mine.insert({b.samples[zone.sample].name, int(zone.gens[GEN_ROOT_KEY]), int(zone.gens[GEN_VEL_RANGE]) >> 8});
          my_layers.insert(l);
          for (int e = 0; e < zone.dim_count; ++e)
            if (zone.dims[e][0] == DIM_RELEASE_TRIGGER) my_dims.insert("RELEASETRIGGER");
            else if (zone.dims[e][0] == 129) my_dims.insert("LAYER");
        }
      }
      EXPECT_EQ(mine, theirs) << what << " " << ins.name << " keys " << r.key_low;
      EXPECT_EQ(my_dims, their_dims) << what << " " << ins.name << " keys " << r.key_low;
      EXPECT_EQ(int(my_layers.size()), layers) << what << " " << ins.name << " keys " << r.key_low;
    }
  }
}

TEST(GigaPeers, FilesResavedByLibgigReadAsGigdumpReportsThem) {
  for (const char* tool : {"gigdump", "gigmerge", "gig2stereo", "gig2mono"})
    ASSERT_TRUE(have_tool(tool)) << tool << " (gigtools) is needed";
  TempDir dir;
  ASSERT_TRUE(write_file(dir.file("v2.gig"), gig::file(bank(false))));
  ASSERT_TRUE(write_file(dir.file("v3.gig"), gig::file(bank(true))));
  int status = 0;
  // Our own fixtures first: gigdump and we agree on them.
  for (const char* name : {"v2.gig", "v3.gig"}) {
    const std::string dump = run_tool("gigdump '" + dir.file(name) + "'", &status);
    ASSERT_EQ(status, 0) << dump;
    auto ours = read_ours(dir.file(name));
    compare(*ours, gigdump::parse(dump), name);
    // The stereo wave on its channel dimension plays through one zone.
    const PRESETDATA& p = ours->bank->presets[3];
    ASSERT_EQ(reflist::layer_count(p.layer_list), 1) << name;
    EXPECT_EQ(reflist::zone_count(ours->bank->layers[size_t(reflist::layer_at(p.layer_list, 0))].zone_list), 1) << name;
  }

  std::string out = run_tool("cd '" + dir.path() + "' && gigmerge v2.gig v3.gig merged.gig", &status);
  ASSERT_EQ(status, 0) << out;
  std::string dump = run_tool("gigdump '" + dir.file("merged.gig") + "'", &status);
  const gigdump::Dump merged = gigdump::parse(dump);
  ASSERT_EQ(merged.instruments.size(), 6u) << dump;
  compare(*read_ours(dir.file("merged.gig")), merged, "gigmerge");

  // gig2stereo joins the halves of the strings into new stereo waves. This
  // version (gigtools 4.3.0) saves the file and then aborts while cleaning
  // up, so its exit status says nothing: the file it saved is what is checked.
  out = run_tool("cd '" + dir.path() + "' && cp merged.gig stereo.gig && gig2stereo stereo.gig", &status);
  dump = run_tool("gigdump '" + dir.file("stereo.gig") + "'", &status);
  const gigdump::Dump stereo = gigdump::parse(dump);
  ASSERT_GT(stereo.samples.size(), merged.samples.size()) << out << "\n" << dump;
  EXPECT_EQ(stereo.samples.back().channels, 2) << dump;
  compare(*read_ours(dir.file("stereo.gig")), stereo, "gig2stereo");

  // gig2mono mixes every stereo wave down and drops the channel dimensions.
  out = run_tool("cd '" + dir.path() + "' && cp stereo.gig mono.gig && gig2mono mono.gig", &status);
  ASSERT_EQ(status, 0) << out;
  dump = run_tool("gigdump '" + dir.file("mono.gig") + "'", &status);
  const gigdump::Dump mono = gigdump::parse(dump);
  for (const gigdump::Sample& s : mono.samples) EXPECT_EQ(s.channels, 1) << s.name;
  compare(*read_ours(dir.file("mono.gig")), mono, "gig2mono");
}

}  // namespace
