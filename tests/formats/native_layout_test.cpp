// The native bank's byte layouts: headers, chunk order and sizes, NAME and
// SMPD sizes, parameter entries and the values they leave out. Expected bytes
// are worked out by hand from the layout rules; rifftree (gigtools) walks
// what we write as an independent check of the chunk structure.
#include <gtest/gtest.h>

#include <cstring>

#include "model/io/endian.h"
#include "tests/formats/native_fixture.h"

namespace vrlp::test {
namespace {

using io::get_u16le;
using io::get_u32le;
using native::NEWFORMAT;
using native::SYNTH_ZONE;

std::string text_at(const std::vector<uint8_t>& b, size_t pos, size_t n) {
  return std::string(reinterpret_cast<const char*>(b.data() + pos), n);
}

// The parameter entries of a zone's [ZN] chunk, as id -> raw value, in file order.
std::vector<std::pair<uint32_t, uint32_t>> entries_of(const SYNTH_ZONE& zone) {
  io::ByteWriter w;
  native::put_zone_chunks(w, zone);
  const std::vector<uint8_t>& b = w.bytes();
  std::vector<std::pair<uint32_t, uint32_t>> out;
  const uint32_t n = get_u32le(b.data() + 8);
  EXPECT_EQ(get_u32le(b.data() + 4), 24 + 8 * n);
  for (uint32_t k = 0; k < n; ++k) out.emplace_back(get_u32le(b.data() + 32 + 8 * k), get_u32le(b.data() + 36 + 8 * k));
  return out;
}

uint32_t float_bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

TEST(NativeLayout, OnePresetBankHeadersChunkOrderAndSampleFile) {
  HostFixture host;
  TempDir dir;
  SF2 m;
  ModelBuilder b(m);
  const uint32_t s = b.sample("Tone");
  const uint32_t p = b.preset("Kit", 3, 9);
  m.presets[p].drum = 1;
  b.zone(b.layer(p, "Hits"), uint16_t(s));
  MemorySamples audio;
  audio.audio[uint16_t(s)] = {ramp16(500)};  // 1000 bytes

  const formats::WriteResult r = write_native(m, dir.file("One.bank"), audio);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.path, dir.file("One.bank"));
  const std::vector<uint8_t> bank = read_file(dir.file("One.bank"));
  ASSERT_GE(bank.size(), 128u);
  EXPECT_EQ(text_at(bank, 0, 4), "RIFF");
  EXPECT_EQ(get_u32le(&bank[4]), bank.size() - 8);
  EXPECT_EQ(text_at(bank, 8, 8), "VRLPBANK");
  EXPECT_EQ(get_u32le(&bank[16]), 108u);
  for (uint32_t off : {32u, 36u, 40u, 44u}) EXPECT_EQ(get_u32le(&bank[off]), 1u) << off;
  for (size_t i : {20, 31, 48, 127}) EXPECT_EQ(bank[i], 0) << i;
  EXPECT_EQ(chunk_ids(bank), (std::vector<std::string>{"[PR]", "NAME", "[LR]", "NAME", "[ZN]", "[SL]", "NAME"}));
  // [PR]: size 16, layer and zone counts, a drum preset goes to bank 128.
  EXPECT_EQ(get_u32le(&bank[132]), 16u);
  EXPECT_EQ(get_u32le(&bank[140]), 1u);
  EXPECT_EQ(get_u32le(&bank[144]), 1u);
  EXPECT_EQ(get_u16le(&bank[148]), 128);
  EXPECT_EQ(bank[150], 9);
  EXPECT_EQ(bank[151], 1);

  const std::vector<uint8_t> smpl = read_file(dir.file("One.smpl"));
  ASSERT_EQ(smpl.size(), 1280u);  // 128 header + 128 SMPD header + 1000 audio + 24 padding
  EXPECT_EQ(text_at(smpl, 0, 4), "RIFF");
  EXPECT_EQ(get_u32le(&smpl[4]), 1272u);
  EXPECT_EQ(text_at(smpl, 8, 8), "VRLPSMPL");
  EXPECT_EQ(get_u32le(&smpl[16]), 108u);
  EXPECT_EQ(text_at(smpl, 128, 4), "SMPD");
  EXPECT_EQ(get_u32le(&smpl[132]), 1144u);
  EXPECT_EQ(get_u32le(&smpl[136]), 128u);
  EXPECT_EQ(get_u32le(&smpl[140]), 1000u);
  EXPECT_EQ(text_at(smpl, 144, 5), std::string("Tone\0", 5));
  EXPECT_EQ(std::vector<uint8_t>(smpl.begin() + 256, smpl.begin() + 1256), ramp16(500));

  // The [SL] chunk points at the audio: file 0, offset 256, 1000 bytes, mono 16-bit.
  const size_t sl = bank.size() - 48 - 72;
  ASSERT_EQ(text_at(bank, sl, 4), "[SL]");
  EXPECT_EQ(bank[sl + 12], 1);
  EXPECT_EQ(bank[sl + 13], 16);
  EXPECT_EQ(get_u32le(&bank[sl + 16]), 0u);
  EXPECT_EQ(get_u32le(&bank[sl + 20]), 256u);
  EXPECT_EQ(get_u32le(&bank[sl + 24]), 1000u);

  ASSERT_TRUE(have_tool("rifftree")) << "rifftree (gigtools, scripts/deps.sh) is needed";
  EXPECT_EQ(run_command("rifftree -s '" + dir.file("One.bank") + "'"),
            "RIFF(VRLP)-> (" + std::to_string(bank.size() - 12) + " Bytes)\n"
            "            BANK; (108 Bytes)\n"
            "            [PR]; (16 Bytes)\n"
            "            NAME; (64 Bytes)\n"
            "            [LR]; (8 Bytes)\n"
            "            NAME; (64 Bytes)\n"
            "            [ZN]; (40 Bytes)\n"
            "            [SL]; (40 Bytes)\n"
            "            NAME; (64 Bytes)\n");
  EXPECT_EQ(run_command("rifftree -s '" + dir.file("One.smpl") + "'"),
            "RIFF(VRLP)-> (1268 Bytes)\n"
            "            SMPL; (108 Bytes)\n"
            "            SMPD; (1144 Bytes)\n");
}

TEST(NativeLayout, NameChunkSizes) {
  struct Case {
    size_t length, size, text_bytes;
  };
  // Rounded up to a multiple of 4, at least 64; cut at 256 with no terminator.
  for (const Case& c : {Case{0, 64, 0}, Case{3, 64, 3}, Case{61, 64, 61}, Case{64, 64, 64}, Case{65, 68, 65},
                        Case{256, 256, 256}, Case{300, 256, 256}}) {
    SCOPED_TRACE(c.length);
    io::ByteWriter w;
    NEWFORMAT::write_name_chunk(w, std::string(c.length, 'n'));
    const std::vector<uint8_t>& b = w.bytes();
    ASSERT_EQ(b.size(), 8 + c.size);
    EXPECT_EQ(text_at(b, 0, 4), "NAME");
    EXPECT_EQ(get_u32le(&b[4]), c.size);
    EXPECT_EQ(size_t(std::count(b.begin() + 8, b.end(), uint8_t('n'))), c.text_bytes);
  }
}

TEST(NativeLayout, SmpdHeaderSizesAndPadding) {
  // A 120-character name gives a 128-byte header holding 112 characters; 128 characters a 256-byte one.
  std::vector<uint8_t> h = native::smpd_header(std::string(120, 'a'), 1000, 128);
  ASSERT_EQ(h.size(), 128u);
  EXPECT_EQ(get_u32le(&h[8]), 128u);
  EXPECT_EQ(size_t(std::count(h.begin(), h.end(), uint8_t('a'))), 112u);
  EXPECT_EQ(get_u32le(&h[4]), 128u + 1000 + 24 - 8);  // the next chunk starts at 1280
  h = native::smpd_header(std::string(128, 'a'), 1000, 128);
  ASSERT_EQ(h.size(), 256u);
  EXPECT_EQ(get_u32le(&h[8]), 256u);
  EXPECT_EQ(size_t(std::count(h.begin(), h.end(), uint8_t('a'))), 128u);
  // A chunk that ends exactly on a 256-byte boundary still gets 256 bytes of padding.
  EXPECT_EQ(native::smpd_padding(1280), 256u);
  EXPECT_EQ(native::smpd_padding(1256), 24u);
  h = native::smpd_header("x", 0, 128);
  EXPECT_EQ(get_u32le(&h[4]), 128u + 256 - 8);
}

TEST(NativeLayout, ParameterEntriesAndTheValuesLeftOut) {
  SYNTH_ZONE zone;
  EXPECT_EQ(entries_of(zone), (std::vector<std::pair<uint32_t, uint32_t>>{{24, 0}, {48, float_bits(1.0f)}}))
      << "volume is written unless 0, the vibrato frequency unless 5 Hz";

  struct Case {
    const char* what;
    void (*set)(SYNTH_ZONE&);
    std::vector<std::pair<uint32_t, uint32_t>> extra;  // entries besides 24 and 48, in id order
  };
  const Case cases[] = {
      {"cutoff rounding to 20000", [](SYNTH_ZONE& z) { z.cutoff = 19999.7f; }, {}},
      {"cutoff below", [](SYNTH_ZONE& z) { z.cutoff = 19999.4f; }, {{8, float_bits(19999.4f)}}},
      {"fades", [](SYNTH_ZONE& z) { z.key_fade = {5, 7}; }, {{2, 5u | (7u << 16)}}},
      {"negative i16", [](SYNTH_ZONE& z) { z.coarse_tune = -2; }, {{51, 0xFFFFFFFEu}}},
      {"scale tuning 0", [](SYNTH_ZONE& z) { z.scale_tuning = 0; }, {{56, 0}}},
      {"sustains and ratios", [](SYNTH_ZONE& z) { z.vol_env_sustain = 0.5f, z.mod_lfo_to_cutoff = 2.0f; },
       {{10, float_bits(2.0f)}, {37, float_bits(0.5f)}}},
      {"fade time", [](SYNTH_ZONE& z) { z.voice_fade_time = 100000; }, {{113, 100000}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SYNTH_ZONE z;
    c.set(z);
    std::vector<std::pair<uint32_t, uint32_t>> expected = c.extra;
    expected.push_back({24, 0});
    expected.push_back({48, float_bits(1.0f)});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries_of(z), expected);
  }
  SYNTH_ZONE z;
  z.vib_lfo_freq = 5.0f;
  z.volume = 0;
  EXPECT_TRUE(entries_of(z).empty());
}

TEST(NativeLayout, SampleNumbersAbove32767AreWrittenUnsigned) {
  SYNTH_ZONE z;
  z.sample_number = 40000;
  io::ByteWriter w;
  native::put_zone_chunks(w, z);
  EXPECT_EQ(get_u32le(w.bytes().data() + 12), 40000u);
}

TEST(NativeLayout, DimensionsFollowTheirZone) {
  SYNTH_ZONE z;
  z.dim_count = 3;
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 10; ++i) z.dims[k][i] = uint8_t(10 * k + i + 1);
  io::ByteWriter w;
  native::put_zone_chunks(w, z);
  const std::vector<uint8_t>& b = w.bytes();
  const size_t dims = 8 + get_u32le(&b[4]);
  ASSERT_EQ(text_at(b, dims, 4), "DIMS");
  EXPECT_EQ(get_u32le(&b[dims + 4]), 36u);  // 10 * 3 + 4 rounded up to a multiple of 4
  EXPECT_EQ(get_u32le(&b[dims + 8]), 10u);
  EXPECT_EQ(b[dims + 12], 1);
  EXPECT_EQ(b[dims + 12 + 29], 30);
  EXPECT_EQ(b.size(), dims + 8 + 36);
}

}  // namespace
}  // namespace vrlp::test
