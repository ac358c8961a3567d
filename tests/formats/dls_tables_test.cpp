// The DLS conversions as tables: connection blocks to generator slots, the
// cutoff as an absolute pitch, the rounding of connection-block values, and
// the properties of the collection-id stamp. Expected values are computed
// here from the unit definitions.
#include <gtest/gtest.h>

#include <bitset>
#include <cmath>
#include <cstring>

#include "formats/dls_giga/dls.h"
#include "formats/dls_giga/giga.h"
#include "platform/random_id.h"
#include "tests/formats/dls_fixture.h"

namespace {

using vrlp::test::dls::Conn;
using vrlp::test::dls::hi;

// One "art2" body holding the blocks.
std::vector<uint8_t> art_body(const std::vector<Conn>& blocks) {
  std::vector<uint8_t> chunk = vrlp::test::dls::art("art2", blocks).body;
  return chunk;
}

double cents_of_hz(double hz) { return 1200.0 * std::log2(hz) - 3638.0; }

TEST(DlsArticulation, EachConnectionLandsInItsSlot) {
  struct Row {
    uint16_t source, destination;
    int32_t scale;
    int slot;
    double value;
  };
  const double t = -7973.5;  // time cents, taken whole (lScale / 65536)
  const int32_t t_scale = int32_t(t * 65536);
  const Row rows[] = {
      {0, 0x0004, hi(300), GEN_PAN, 300},
      {0, 0x0004, hi(-700), GEN_PAN, -500},  // pan is clamped to the SoundFont range
      {0, 0x0104, hi(-120), GEN_MOD_LFO_FREQ, -120},
      {0, 0x0105, t_scale, GEN_MOD_LFO_DELAY, t},
      {0, 0x0114, hi(250), GEN_VIB_LFO_FREQ, 250},
      {0, 0x0115, t_scale, GEN_VIB_LFO_DELAY, t},
      {0, 0x0206, t_scale, GEN_VOL_ENV_ATTACK, t},
      {0, 0x0207, t_scale, GEN_VOL_ENV_DECAY, t},
      {0, 0x0209, t_scale, GEN_VOL_ENV_RELEASE, t},
      {0, 0x020A, hi(1200), GEN_VOL_ENV_SUSTAIN, 0},
      {0, 0x020A, hi(-5), GEN_VOL_ENV_SUSTAIN, 1000},
      {0, 0x020A, hi(400), GEN_VOL_ENV_SUSTAIN, 600},
      {0, 0x020B, t_scale, GEN_VOL_ENV_DELAY, t},
      {0, 0x020C, t_scale, GEN_VOL_ENV_HOLD, t},
      {0, 0x030A, t_scale, GEN_MOD_ENV_ATTACK, t},
      {0, 0x030B, t_scale, GEN_MOD_ENV_DECAY, t},
      {0, 0x030D, t_scale, GEN_MOD_ENV_RELEASE, t},
      {0, 0x030E, hi(250), GEN_MOD_ENV_SUSTAIN, 750},
      {0, 0x030F, t_scale, GEN_MOD_ENV_DELAY, t},
      {0, 0x0310, t_scale, GEN_MOD_ENV_HOLD, t},
      // The cutoff is an absolute pitch, in a SoundFont cutoff's cents,
      // held to 20 Hz..20 kHz; 0x7FFFFFFF is no filter.
      {0, 0x0500, hi(11921), GEN_FILTER_CUTOFF, 11921},
      {0, 0x0500, hi(6900), GEN_FILTER_CUTOFF, 6900},
      {0, 0x0500, hi(4000), GEN_FILTER_CUTOFF, 4000},
      {0, 0x0500, hi(1000), GEN_FILTER_CUTOFF, cents_of_hz(20)},
      {0, 0x0500, 0x7FFFFFFF, GEN_FILTER_CUTOFF, cents_of_hz(20000)},
      {0, 0x0501, hi(90), GEN_FILTER_Q, 90},
      {5, 0x0003, hi(-300), GEN_MOD_ENV_TO_PITCH, -300},
      {5, 0x0500, hi(2400), GEN_MOD_ENV_TO_FILTER, 2400},
      {1, 0x0001, hi(40), GEN_MOD_LFO_TO_VOLUME, 40},
      {1, 0x0003, hi(50), GEN_MOD_LFO_TO_PITCH, 50},
      {1, 0x0500, hi(-600), GEN_MOD_LFO_TO_FILTER, -600},
      {9, 0x0003, hi(15), GEN_VIB_LFO_TO_PITCH, 15},
      {3, 0x0003, hi(6400), GEN_SCALE_TUNING, 50},  // 6,400 cents over the 128 keys
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "source " << r.source << " destination 0x" << std::hex << r.destination);
    ZONEDATA z{};
    const std::vector<uint8_t> body = art_body({{r.source, 0, r.destination, 0, r.scale}});
    std::string why;
    ASSERT_TRUE(DLS::convert_articulation(body.data(), body.size(), z, why)) << why;
    EXPECT_TRUE(z.gen_set[r.slot]);
    EXPECT_NEAR(z.gens[r.slot], r.value, 0.01);
  }
}

TEST(DlsArticulation, DefaultsFillUnsetSlotsAndControlledBlocksAreSkipped) {
  ZONEDATA z{};
  // A block with a control source is not a plain connection and sets nothing.
  const std::vector<uint8_t> body = art_body({{0, 1, 0x0004, 0, hi(300)}, {0, 0, 0x030E, 0, hi(100)}});
  std::string why;
  ASSERT_TRUE(DLS::convert_articulation(body.data(), body.size(), z, why)) << why;
  EXPECT_FALSE(z.gen_set[GEN_PAN]);
  EXPECT_FLOAT_EQ(z.gens[GEN_MOD_ENV_SUSTAIN], 900);
  EXPECT_TRUE(z.gen_set[GEN_VOL_ENV_SUSTAIN]);
  EXPECT_FLOAT_EQ(z.gens[GEN_VOL_ENV_SUSTAIN], 0);
  EXPECT_NEAR(z.gens[GEN_FILTER_CUTOFF], cents_of_hz(20000), 0.01);
  EXPECT_NEAR(z.gens[GEN_VIB_LFO_FREQ], 1200 * std::log2(5.0 / 8.176), 0.5);

  // No blocks: nothing at all.
  ZONEDATA empty{};
  const std::vector<uint8_t> none = art_body({});
  ASSERT_TRUE(DLS::convert_articulation(none.data(), none.size(), empty, why));
  for (int s = 0; s < GEN_SLOT_COUNT; ++s) EXPECT_FALSE(empty.gen_set[s]) << s;
}

TEST(DlsArticulation, BlocksPastTheChunkAreRefused) {
  std::vector<uint8_t> body = art_body({{0, 0, 0x0004, 0, hi(100)}});
  body[4] = 2;  // two blocks declared, one present
  ZONEDATA z{};
  std::string why;
  EXPECT_FALSE(DLS::convert_articulation(body.data(), body.size(), z, why));
  EXPECT_NE(why.find("2 connection blocks"), std::string::npos) << why;
  EXPECT_FALSE(z.gen_set[GEN_PAN]);

  body[4] = 1;
  vrlp::io::put_u32le(body.data(), 200);  // the blocks would start past the chunk
  EXPECT_FALSE(DLS::convert_articulation(body.data(), body.size(), z, why));
  vrlp::io::put_u32le(body.data(), 8);
  vrlp::io::put_u32le(body.data() + 4, 0xFFFFFFFF);  // a count whose size overflows 32 bits
  EXPECT_FALSE(DLS::convert_articulation(body.data(), body.size(), z, why));
  EXPECT_FALSE(DLS::convert_articulation(body.data(), 6, z, why));
}

// Absolute pitch 6900 is 440 Hz, and a cent is a cent: the frequency of a
// cutoff, and the cutoff of a frequency, held to 20 Hz..20 kHz.
TEST(DlsCutoff, AbsolutePitchAndHertzHeldTo20HzAnd20kHz) {
  auto pitch = [](double hz) { return 6900 + 1200 * std::log2(hz / 440); };
  struct Row {
    double in;
    bool inverse;
    double cents;  // of the frequency, read or given
  };
  const Row rows[] = {
      {6900, false, 6900},         {11921, false, 11921},       {5535, false, 5535},
      {1000, false, pitch(20)},    {32767, false, pitch(20000)}, {440, true, 6900},
      {8000, true, pitch(8000)},   {10, true, pitch(20)},       {30000, true, pitch(20000)},
  };
  for (const Row& r : rows) {
    const double out = DLS::map_cutoff(r.in, r.inverse);
    // The program's cents count from 2^(-3638/1200) Hz, within half a cent of 440 Hz's 6900.
    EXPECT_NEAR(r.inverse ? out : pitch(out), r.cents, 0.5) << r.in << " " << r.inverse;
  }
}

// What the writer maps to cents the reader maps back to the same frequency,
// up to the curve's ends: a filter nearly open stays nearly open.
TEST(DlsCutoff, WrittenCentsReadBackAsTheSameFrequency) {
  for (double hz : {20.0, 300.0, 5000.0, 12000.0, 19000.0, 19886.0, 20000.0})
    EXPECT_NEAR(DLS::map_cutoff(DLS::map_cutoff(hz, true), false), hz, 0.01) << hz;
}

TEST(DlsRounding, HalvesGoTowardZero) {
  const std::pair<double, int32_t> rows[] = {{0.5, 0},  {-2.5, -2}, {2.5, 2},  {2.51, 3},   {-2.51, -3},
                                             {1.4, 1},  {-1.4, -1}, {0.0, 0},  {1e12, 2147483647}, {-1e12, -2147483648}};
  for (const auto& [in, out] : rows) EXPECT_EQ(DLS::round_value(in), out) << in;
}

// The stamp's masks give every bit of the id to exactly one word.
TEST(DlsIds, StampMasksAreDisjointAndCoverTheId) {
  std::bitset<128> all;
  for (int k = 0; k < giga_stamp::WORDS; ++k) {
    std::bitset<128> m;
    for (int j = 0; j < 128; ++j) m[size_t(j)] = (giga_stamp::mask(k)[15 - j / 8] >> (j % 8)) & 1;
    EXPECT_EQ(m.count(), 16u) << "mask " << k;
    EXPECT_TRUE((all & m).none()) << "mask " << k;
    all |= m;
  }
  EXPECT_TRUE(all.all());
  for (int i = 0; i < 12; ++i) EXPECT_LT(giga_stamp::seed_indices()[i], 16);
}

// Gathers the word that a mask scatters, as an independent check of the stamp.
uint16_t gather(const uint8_t* id, const uint8_t* mask) {
  uint16_t word = 0;
  int n = 0;
  for (int j = 0; j < 128; ++j)
    if ((mask[15 - j / 8] >> (j % 8)) & 1) word = uint16_t(word | (((id[15 - j / 8] >> (j % 8)) & 1) << n++));
  return word;
}

TEST(DlsIds, StampCarriesMarkCheckAndSeedAndIsRepeatable) {
  GIGA giga;
  vrlp::seed_random_ids(1234);
  giga.start_ids();
  uint8_t first_collection[16];
  std::memcpy(first_collection, giga.collection_id, 16);
  giga.make_dls_id();
  uint8_t id[16];
  std::memcpy(id, giga.collection_id, 16);
  EXPECT_NE(std::memcmp(id, first_collection, 16), 0);

  const uint8_t clear = giga_stamp::byte0_clear_mask();
  EXPECT_EQ(id[0] & clear, 0);
  // Each word is found again under its mask, but for its bits that fall on
  // the cleared bits of byte 0.
  auto lost = [&](const uint8_t* mask) {
    uint16_t bits = 0;
    int n = 0;
    for (int j = 0; j < 128; ++j)
      if ((mask[15 - j / 8] >> (j % 8)) & 1) {
        if (15 - j / 8 == 0 && ((clear >> (j % 8)) & 1)) bits = uint16_t(bits | (1 << n));
        ++n;
      }
    return bits;
  };
  EXPECT_EQ(gather(id, giga_stamp::mask(0)), giga_stamp::check_word() & ~lost(giga_stamp::mask(0)));
  EXPECT_EQ(gather(id, giga_stamp::mask(1)), giga_stamp::mark_word() & ~lost(giga_stamp::mask(1)));
  for (int i = 0; i < 6; ++i) {
    const uint8_t a = giga_stamp::seed_indices()[i] & 15, b = giga_stamp::seed_indices()[i + 6] & 15;
    const uint16_t seed = uint16_t(giga.instrument_id[a] * 256 + giga.instrument_id[b]);
    EXPECT_EQ(gather(id, giga_stamp::mask(2 + i)), seed & ~lost(giga_stamp::mask(2 + i))) << "seed word " << i;
  }

  // Without a GigaStudio write in between the stamp is the same.
  giga.make_dls_id();
  EXPECT_EQ(std::memcmp(id, giga.collection_id, 16), 0);
  // Another seed gives another stamp.
  giga.instrument_id[giga_stamp::seed_indices()[0]] ^= 0x40;
  giga.make_dls_id();
  EXPECT_NE(std::memcmp(id, giga.collection_id, 16), 0);
}

TEST(DlsIds, RunningIdCountsItsFirstWordOnly) {
  uint8_t id[16], out[16];
  for (int i = 0; i < 16; ++i) id[i] = uint8_t(0xF0 + i);
  id[0] = 0xFF;
  id[1] = 0xFF;
  id[2] = 0x00;
  const std::vector<uint8_t> before(id, id + 16);
  GIGA::next_id(id, out);
  EXPECT_EQ(std::memcmp(id, out, 16), 0);
  EXPECT_EQ(vrlp::io::get_u32le(out), vrlp::io::get_u32le(before.data()) + 1);
  EXPECT_EQ(std::memcmp(out + 4, before.data() + 4, 12), 0);
  for (int i = 0; i < 4; ++i) id[i] = 0xFF;
  GIGA::next_id(id, out);  // wraps at 2^32
  EXPECT_EQ(vrlp::io::get_u32le(out), 0u);
  EXPECT_EQ(std::memcmp(out + 4, before.data() + 4, 12), 0);
}

TEST(DlsIds, SeededGeneratorRepeatsAndStartIdsDiffer) {
  GIGA giga;
  vrlp::seed_random_ids(77);
  giga.start_ids();
  const GIGA first = giga;
  vrlp::seed_random_ids(77);
  giga.start_ids();
  EXPECT_EQ(std::memcmp(first.collection_id, giga.collection_id, 16), 0);
  EXPECT_EQ(std::memcmp(first.instrument_id, giga.instrument_id, 16), 0);
  EXPECT_NE(std::memcmp(giga.collection_id, giga.instrument_id, 16), 0);
}

}  // namespace
