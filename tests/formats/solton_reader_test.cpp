// Solton MS sounds: the word and byte codecs, the reader on sounds built
// here byte by byte (shared samples, bank 2, shifted records, the memory's
// last block, damaged tables), the sample loader and the fuzz seeds.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/form_state.h"
#include "formats/solton/solton.h"
#include "model/bank_model.h"
#include "model/io/byte_source.h"
#include "model/sample_loader.h"
#include "tests/formats/solton_fixture.h"
#include "tests/support/fakes.h"

namespace solton = vrlp::formats::snd;
using vrlp::test::HostFixture;
using vrlp::test::snd::append;
using vrlp::test::snd::data_message;
using vrlp::test::snd::parameter_message;
using vrlp::test::snd::Region;

namespace {

// The host put back afterwards.
struct SoltonFixture : HostFixture {};

bool read(SF2& model, const std::vector<uint8_t>& file, std::string* error = nullptr) {
  vrlp::io::MemorySource src(file);
  return SOLTON().read(model, src, 0, error);
}

std::vector<int16_t> reader_ramp(int n, int step, int start = 0) {
  std::vector<int16_t> v;
  for (int i = 0; i < n; ++i) v.push_back(int16_t(start + i * step));
  return v;
}

TEST(SoltonCodec, WordVectors) {
  uint8_t b[2];
  solton::put_word(b, 0x1230);
  EXPECT_EQ(b[0], 0x5C);
  EXPECT_EQ(b[1], 0x1D);
  EXPECT_EQ(solton::encode_word(0x1230), 0xEDC);
  EXPECT_EQ(solton::get_word(b), 0x1230);
  solton::put_word(b, 0);
  EXPECT_EQ(b[0], 0x7F);
  EXPECT_EQ(b[1], 0x1F);
  EXPECT_EQ(solton::decode_word(0xFFF), 0);
  EXPECT_EQ(solton::decode_word(0x800), 0x7FF0);
  EXPECT_EQ(solton::decode_word(0x7FF), -32768);
  // Every code decodes to a word with its low 4 bits clear, which encodes back to the code.
  for (uint16_t code = 0; code < 4096; ++code) {
    const int16_t w = solton::decode_word(code);
    ASSERT_EQ(w & 0xF, 0) << code;
    ASSERT_EQ(solton::encode_word(w), code) << code;
  }
}

TEST(SoltonCodec, SignedBytesNearestIntAndPan) {
  struct Case {
    int value;
    uint8_t magnitude, sign;
  };
  for (const Case c : {Case{5, 5, 0}, Case{-19, 109, 1}, Case{0, 0, 0}, Case{-128, 0, 1}, Case{127, 127, 0},
                       Case{300, 127, 0}, Case{-300, 0, 1}}) {
    uint8_t b[2];
    solton::put_signed(b, c.value);
    EXPECT_EQ(b[0], c.magnitude) << c.value;
    EXPECT_EQ(b[1], c.sign) << c.value;
  }
  // Fine tune: magnitude 127 with sign 0 is 100 cents, magnitude 0 with sign 1 is -100 cents.
  EXPECT_FLOAT_EQ(solton::cents_of_fine(solton::get_signed(127, 0)), 100.0f);
  EXPECT_FLOAT_EQ(solton::cents_of_fine(solton::get_signed(0, 1)), -100.0f);
  EXPECT_FLOAT_EQ(solton::cents_of_fine(solton::get_signed(64, 0)), 50.0f);

  for (auto [x, n] : std::vector<std::pair<double, int>>{
           {2.5, 2}, {-2.5, -2}, {2.51, 3}, {0, 0}, {63.5, 63}, {-2.51, -3}, {1e12, 2147483647}})
    EXPECT_EQ(solton::NearestInt(x), n) << x;

  EXPECT_EQ(solton::pan_code(50), 0x4E);
  EXPECT_EQ(solton::pan_of_code(0x4E), 50);
  EXPECT_EQ(solton::pan_code(-63), 0x70);
  EXPECT_EQ(solton::pan_code(0), 0x76);
  EXPECT_EQ(solton::pan_code(63), 0x46);
  // Left level L in bits 3..5, right level R in bits 0..2.
  for (auto [code, pan] : std::vector<std::pair<uint8_t, int>>{
           {0x70, -63}, {0x75, -10}, {0x76, 0}, {0x6E, 10}, {0x46, 63}, {0x36, 0}, {0x7F, 0}, {0x00, 0}})
    EXPECT_EQ(solton::pan_of_code(code), pan) << int(code);
}

// Three regions over three pieces of memory (two regions share the second),
// one of them in bank 2.
std::vector<uint8_t> three_regions(std::vector<Region>* out = nullptr) {
  std::vector<uint8_t> f;
  append(f, data_message(0, reader_ramp(64, 16)));
  append(f, data_message(4, reader_ramp(64, 32, 1000)));
  append(f, data_message(0x20000 / 64, reader_ramp(64, -16)));
  Region a, b, c, d;
  a.high = 40, a.name = "PIANO-A", a.start = 0, a.loop_start = 0x100, a.end = 0x200, a.coarse = 53 - 48, a.fine = 64;
  b.high = 70, b.name = "PIANO-B", b.start = 0x100, b.loop_start = 0x200, b.end = 0x300, b.coarse = 53 - 60;
  c.high = 90, c.name = "PIANO-C", c.start = 0x100, c.loop_start = 0x200, c.end = 0x300, c.coarse = 53 - 72;
  d.high = 127, d.name = "BANK2", d.start = 0x20000, d.loop_start = 0x20100, d.end = 0x20300, d.fine = -20;
  a.volume = 127, b.volume = 63, c.volume = 0;  // d keeps 100
  append(f, parameter_message("Grand", {a, b, c, d}));
  if (out) *out = {a, b, c, d};
  return f;
}

TEST(SoltonReader, RegionsBecomeZonesOfOnePresetWithSharedSamples) {
  SoltonFixture fx;
  SF2 model;
  std::string error;
  ASSERT_TRUE(read(model, three_regions(), &error)) << error;
  ASSERT_EQ(model.preset_count, 1u);
  ASSERT_EQ(model.layer_count, 1u);
  ASSERT_EQ(model.zone_count, 4u);
  EXPECT_EQ(model.sample_count, 3u);  // regions 2 and 3 share start and length
  EXPECT_EQ(get_text(model.presets[1].name), "GRAND");
  EXPECT_EQ(get_text(model.layers[0].name), "Grand");
  EXPECT_EQ(model.presets[1].layer_list, "0000 ");
  EXPECT_EQ(model.layers[0].zone_list, "00000000 00000001 00000002 00000003 ");

  struct Want {
    int low, high, sample, root;
    float cents;
    int attenuation;  // -1: none set
  };
  // The tunes read play 21 cents higher, as the keyboard plays its memory.
  // The volume is the editor's level of an attenuation, 1440 cB over 127
  // steps down from full: 64 steps 725.67 cB, 27 steps 306.14 cB.
  const Want want[4] = {{0, 40, 0, 48, 71.0f, -1},
                        {41, 70, 1, 60, 21.0f, 726},
                        {71, 90, 1, 72, 21.0f, 1440},
                        {91, 127, 2, 60, 5.375f, 306}};
  for (int i = 0; i < 4; ++i) {
    const ZONEDATA& z = model.zones[size_t(i)];
    EXPECT_EQ(int(z.gens[GEN_KEY_RANGE]), want[i].low + 256 * want[i].high) << i;
    EXPECT_EQ(int(z.gens[GEN_VEL_RANGE]), 0x7F00);
    EXPECT_EQ(z.sample, want[i].sample) << i;
    EXPECT_EQ(int(z.gens[GEN_SAMPLE_ID]), want[i].sample);
    EXPECT_EQ(int(z.gens[GEN_ROOT_KEY]), want[i].root) << i;
    EXPECT_EQ(int(z.gens[GEN_SAMPLE_MODES]), 1);
    EXPECT_FLOAT_EQ(z.gens[GEN_FINE_TUNE], want[i].cents) << i;
    for (int slot : {GEN_KEY_RANGE, GEN_VEL_RANGE, GEN_SAMPLE_ID, GEN_SAMPLE_MODES, GEN_ROOT_KEY, GEN_FINE_TUNE})
      EXPECT_TRUE(z.gen_set[slot]);
    EXPECT_EQ(z.gen_set[GEN_ATTENUATION] ? int(z.gens[GEN_ATTENUATION]) : -1, want[i].attenuation) << i;
  }
  const SAMPLEDATA& s0 = model.samples[0];
  EXPECT_EQ(get_text(s0.name), "PIANO-A");
  EXPECT_EQ(s0.data_offset, 0);
  EXPECT_EQ(s0.data_bytes, 0x200 * 2);
  EXPECT_EQ(s0.loop_start, 0x100);
  EXPECT_EQ(s0.loop_end, 0x200);
  EXPECT_EQ(s0.loop_mode, 1);
  EXPECT_FLOAT_EQ(s0.rate, 44100.0f);
  EXPECT_EQ(model.samples[1].data_offset, 0x100);
  EXPECT_EQ(model.samples[1].loop_start, 0x100);
  // The bank bit of the loop-start field puts all three addresses into bank 2.
  EXPECT_EQ(model.samples[2].data_offset, 0x20000);
  EXPECT_EQ(model.samples[2].loop_start, 0x100);
  EXPECT_EQ(model.samples[2].loop_end, 0x300);
  EXPECT_EQ(model.zones[1].loop_start, 0x100);
  EXPECT_EQ(model.zones[1].loop_end, 0x200);
  EXPECT_EQ(SOLTON::of(model)->FSoltonRegionCount, 4);
}

TEST(SoltonReader, SamplesPlayTheDecodedMemory) {
  SoltonFixture fx;
  SF2 model;
  ASSERT_TRUE(read(model, three_regions()));
  model.source_format = SOURCE_SOLTON;
  const vrlp::formats::FormatDescriptor* f = vrlp::formats::find_format(SOURCE_SOLTON);
  ASSERT_TRUE(f && f->sample_data.load);
  TForm1State form;
  SAMPLEBUFFERS target;
  SampleRequest request{model, 1, 0, target, 16, std::string(), form, nullptr};
  f->sample_data.load(request);
  // Sample 1 starts at word 0x100 (block 4): the second data message.
  ASSERT_EQ(target.left_bytes, uint32_t(0x200 * 2));
  for (int k = 0; k < 64; ++k) {
    const int16_t v = int16_t(target.left[2 * k] | (target.left[2 * k + 1] << 8));
    EXPECT_EQ(v, int16_t((1000 + k * 32) & 0xFFF0)) << k;
  }
  // Words no message filled are silent, and a zero word follows the audio.
  EXPECT_EQ(target.left[2 * 100], 0);
  EXPECT_GE(target.left.size(), size_t(0x200 * 2 + 2));
  EXPECT_EQ(target.left[0x400], 0);
  EXPECT_EQ(target.left[0x401], 0);

  // Sample 2 runs on past the last word any message filled (the file's
  // last): it plays those words, then silence, to its full length.
  SampleRequest last{model, 2, 0, target, 16, std::string(), form, nullptr};
  f->sample_data.load(last);
  ASSERT_EQ(target.left_bytes, uint32_t(0x300 * 2));
  for (int k = 0; k < 0x300; ++k) {
    const int16_t v = int16_t(target.left[2 * k] | (target.left[2 * k + 1] << 8));
    ASSERT_EQ(v, k < 64 ? int16_t((-16 * k) & 0xFFF0) : 0) << k;
  }
}

// Each bank read from a sound plays its own sound's memory, whatever sound
// was read after it.
TEST(SoltonReader, TwoBanksReadFromTwoSoundsEachPlayTheirOwnSamples) {
  const vrlp::formats::FormatDescriptor* f = vrlp::formats::find_format(SOURCE_SOLTON);
  ASSERT_TRUE(f && f->read && f->sample_data.load);
  TForm1State form;
  vrlp::test::RecordingReporter report;
  auto sound = [](int start, int step) {
    std::vector<uint8_t> file;
    append(file, data_message(0, reader_ramp(64, step, start)));
    Region r;
    r.high = 127, r.name = "ONE", r.start = 0, r.loop_start = 0, r.end = 0x100;
    append(file, parameter_message("One", {r}));
    return file;
  };
  const std::vector<uint8_t> first_file = sound(-8000, 48), second_file = sound(9000, -64);
  SF2 first, second;
  for (auto [bank, file] : {std::pair{&first, &first_file}, std::pair{&second, &second_file}}) {
    vrlp::io::MemorySource src(*file);
    const vrlp::formats::ReadInputs in{*bank, &src, "sound.snd", 0, form, report};
    ASSERT_TRUE(f->read(in).ok);
    bank->source_format = SOURCE_SOLTON;
  }
  for (auto [bank, start, step] : {std::tuple{&first, -8000, 48}, std::tuple{&second, 9000, -64}}) {
    SAMPLEBUFFERS target;
    SampleRequest request{*bank, 0, 0, target, 16, std::string(), form, nullptr};
    f->sample_data.load(request);
    ASSERT_GE(target.left_bytes, 128u) << start;
    for (int k = 0; k < 64; ++k)
      ASSERT_EQ(int16_t(target.left[2 * k] | (target.left[2 * k + 1] << 8)), int16_t((start + k * step) & 0xFFF0))
          << start << " word " << k;
  }
}

// A sound keeps as much memory as its data messages fill, not the
// keyboard's whole 512 KB: banks read from many small sounds stay small
// (about 150 KB each, their zone and sample tables).
TEST(SoltonReader, ASmallSoundKeepsLittleMemory) {
  SoltonFixture fx;
  std::vector<uint8_t> file;
  append(file, data_message(0, reader_ramp(64, 48, -3000)));
  Region r;
  r.high = 127, r.name = "ONE", r.start = 0, r.loop_start = 0, r.end = 0x100;
  append(file, parameter_message("One", {r}));
  constexpr int kSounds = 100;
  const vrlp::test::ChildRun run = vrlp::test::run_in_child([&] {
    std::vector<SF2> banks(kSounds);
    for (SF2& bank : banks)
      if (!read(bank, file)) return std::string("not read");
    return std::string("read");
  });
  ASSERT_TRUE(run.ended_well()) << run.status;
  EXPECT_EQ(run.said, "read");
  EXPECT_LT(run.grown_kb, 32 * 1024) << kSounds << " banks grew the peak resident size by " << run.grown_kb << " KB";
}

TEST(SoltonReader, ShiftedRecordsAndTheLastMemoryBlock) {
  SoltonFixture fx;
  SF2 model;
  std::vector<uint8_t> f;
  // The memory's very last block: words 262,080 to 262,143.
  append(f, data_message(4095, reader_ramp(64, 16, -500)));
  Region r;
  r.base = 0x4C;  // every shifted field two bytes earlier
  r.start = 0x3FF00, r.loop_start = 0x3FF00, r.end = 0x3FF40 & ~0xFFu;
  r.coarse = 53 - 65;
  r.fine = 127;
  append(f, parameter_message("Edge", {r}));
  ASSERT_TRUE(read(model, f));
  ASSERT_EQ(model.zone_count, 1u);
  // 127 stands for a semitone; with the keyboard's 21 cents it lowers the root key by one.
  EXPECT_EQ(int(model.zones[0].gens[GEN_ROOT_KEY]), 64);
  EXPECT_FLOAT_EQ(model.zones[0].gens[GEN_FINE_TUNE], 21.0f);
  EXPECT_EQ(model.samples[0].root_key, 64);
  EXPECT_EQ(model.samples[0].data_offset, 0x3FF00);
  for (int k = 0; k < 64; ++k) ASSERT_EQ(SOLTON::of(model)->FSoltonMemory[262080 + k], int16_t((-500 + 16 * k) & 0xFFF0)) << k;
}

TEST(SoltonReader, EmptyAndDamagedFiles) {
  SoltonFixture fx;
  SF2 model;
  // Data only (every cut of a sound loses its parameter message, which comes
  // last): a read failure that names the cause, the loaded bank kept.
  ASSERT_TRUE(read(model, three_regions()));
  for (const std::vector<uint8_t>& data : {data_message(2, reader_ramp(64, 48)), [] {
         std::vector<uint8_t> cut = data_message(8, reader_ramp(64, 16, 400));
         cut.resize(100);
         return cut;
       }()}) {
    std::string error;
    EXPECT_FALSE(read(model, data, &error));
    EXPECT_NE(error.find("no parameter message"), std::string::npos) << error;
    EXPECT_EQ(model.zone_count, 4u);
  }
  // No cut of a sound reads as a success with less than the whole sound.
  const std::vector<uint8_t> whole = three_regions();
  for (size_t keep = 1; keep < whole.size(); ++keep) {
    std::string error;
    model.zone_count = 0;
    if (read(model, std::vector<uint8_t>(whole.begin(), whole.begin() + long(keep)), &error))
      ASSERT_EQ(model.zone_count, 4u) << keep;
    else
      ASSERT_FALSE(error.empty()) << keep;
  }

  // A parameter message alone, at the file's start, is read.
  Region r;
  ASSERT_TRUE(read(model, parameter_message("Only", {r})));
  EXPECT_EQ(model.preset_count, 1u);
  EXPECT_EQ(model.zone_count, 1u);

  // A damaged table leaves the loaded bank as it was.
  ASSERT_TRUE(read(model, three_regions()));
  const std::vector<uint8_t> good = three_regions();
  struct Damage {
    const char* what;
    size_t keep;  // bytes of the file kept
    std::string want;
  };
  const size_t param = good.size() - (15 + 120 * 4 + 1);
  for (const Damage& d : {Damage{"table cut", param + 20, "region table is cut short"},
                          Damage{"record cut", good.size() - 60, "region record 4 lies outside the file"}}) {
    std::vector<uint8_t> bad(good.begin(), good.begin() + long(d.keep));
    std::string error;
    EXPECT_FALSE(read(model, bad, &error)) << d.what;
    EXPECT_NE(error.find(d.want), std::string::npos) << d.what << ": " << error;
    EXPECT_EQ(model.zone_count, 4u) << d.what;
    EXPECT_EQ(model.sample_count, 3u) << d.what;
  }

  // A region whose end lies below its start is a sample of length 0 at 0;
  // a loop start outside the audio loops the whole sample.
  Region back, outside;
  back.start = 0x300, back.end = 0x100, back.high = 50;
  outside.start = 0x400, outside.loop_start = 0x100, outside.end = 0x500;
  ASSERT_TRUE(read(model, parameter_message("Odd", {back, outside})));
  EXPECT_EQ(model.samples[0].data_offset, 0);
  EXPECT_EQ(model.samples[0].data_bytes, 0);
  EXPECT_EQ(model.samples[1].loop_start, 0);
  EXPECT_EQ(model.samples[1].loop_end, 0x100);
}

TEST(SoltonReader, OnlySixtyFourRegionsAreRead) {
  SoltonFixture fx;
  SF2 model;
  std::vector<Region> many(70);
  for (size_t i = 0; i < many.size(); ++i) many[i].high = uint8_t(std::min<size_t>(i, 127));
  ASSERT_TRUE(read(model, parameter_message("Many", many)));
  EXPECT_EQ(model.zone_count, 64u);
  EXPECT_EQ(SOLTON::of(model)->FSoltonRegionCount, 64);
}

// The fuzz target's seeds are sounds: each reads as one preset.
TEST(SoltonReader, FuzzSeedsRead) {
  SoltonFixture fx;
  SF2 model;
  const std::filesystem::path corpus = std::filesystem::path(VRLP_SOURCE_DIR) / "fuzz/corpus/solton_read";
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(corpus)) {
    std::string error;
    EXPECT_TRUE(read(model, vrlp::test::read_file(e.path().string()), &error)) << e.path() << ": " << error;
    EXPECT_EQ(model.preset_count, 1u) << e.path();
    ++files;
  }
  EXPECT_GE(files, 3);
}

}  // namespace
