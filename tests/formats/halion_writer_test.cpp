// The HALION writer: free file names, one part per layer, the values of a
// zone as the format stores them, the program read back by our reader,
// a HALION program converted to HALION keeping its zones' own blocks, and
// a large program written whole or not at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <set>

#include "formats/halion/halion.h"
#include "formats/halion/params.h"
#include "tests/formats/halion_fixture.h"
#include "tests/formats/program_writer_fixture.h"

namespace vrlp::test {
namespace {

using formats::HalionParams;

// These tests write bank presets to HALION program files and check the result twice: on the raw
// bytes and by reading the file back into a second bank. The bytes go through a small walker that
// lists the chunks with their offsets. The checks then add fixed offsets to a chunk's start, or
// hand a sample chunk's parameter block to the reader's decoder. The fixture keeps one bank, one
// HALION object and one sample source for a whole test, so later writes see what earlier steps put
// into the bank and the folder.
struct Chunk {
  std::string id;
  size_t at;
  // Length of the body only; the 8 bytes of id and size come on top of it.
  uint32_t size;
};

// The chunks after the 60-byte header; the two zero bytes before the Harp
// chunk are stepped over.
std::vector<Chunk> chunks(const std::vector<uint8_t>& f) {
  std::vector<Chunk> out;
  size_t a = 60;
  while (a + 8 <= f.size()) {
    const std::string id(reinterpret_cast<const char*>(&f[a]), 4);
    // A chunk with another id is not skipped by its size but scanned byte by byte, so one of these
    // three ids inside its body would be taken for a chunk.
    if (id != "HaPa" && id != "HaSm" && id != "Harp") {
      ++a;
      continue;
    }
    const uint32_t size = io::get_u32be(&f[a + 4]);
    out.push_back({id, a, size});
    // The samples of a part show up in the list only if the part's size ends before them; a size
    // that covered its children would make this step jump over them. The size is not checked
    // against the file, so a too large one simply ends the walk.
    a += 8 + size_t(size);
  }
  return out;
}
// A space follows each id, the last one included, so the expected strings end in a space.
std::string ids(const std::vector<Chunk>& c) {
  std::string s;
  for (const Chunk& x : c) s += x.id + " ";
  return s;
}
// Reads up to the first zero byte, so at must lie inside the file and a zero byte must follow
// before its end.
std::string halion_text_at(const std::vector<uint8_t>& f, size_t at) { return std::string(reinterpret_cast<const char*>(&f[at])); }

// The parameter block of the HaSm chunk at a, decoded by the reader's code.
HalionParams block_of(const std::vector<uint8_t>& f, size_t a) {
  // The block has no fixed offset: the path and the name stand before it, each ended by a zero
  // byte, hence the + 1 after each length. A failed decode marks the test as failed but still
  // returns out, as far as it was filled.
  size_t p = a + 16;
  p += halion_text_at(f, p).size() + 1;
  p += halion_text_at(f, p).size() + 1;
  HalionParams out;
  std::string error;
  EXPECT_TRUE(formats::decode_halion_params(f.data(), f.size(), p, io::get_u32be(&f[a + 8]), out, error)) << error;
  return out;
}

// audio refers to the bank inside b, which the base class builds first.
struct HalionWriter : WriterTest {
  HALION halion;
  RampSamples audio{b.bank};
  // path goes in as the wished name and comes back as the one used, so callers must open the
  // returned path: a second "Piano.fxp" returns "Piano(1).fxp". A failed write is recorded without
  // stopping the test.
  std::string write(int preset, const std::string& name) {
    std::string path = dir.file(name);
    std::string error;
    HalionProgramWriter writer(halion);
    EXPECT_TRUE(writer.write_fxp(inputs(audio, "halion", path, preset), path, &error)) << error;
    return path;
  }
};

TEST_F(HalionWriter, FreeNamesAndOnePartPerLayer) {
  const int piano = b.preset("Piano");
  const int s = b.sample("Piano C4"), t = b.sample("Piano C5");
  const int L = b.layer(piano, "only");
  b.zone(L, s, 0, 60);
  b.zone(L, t, 61, 127);
  const std::string first = write(piano, "Piano.fxp");
  const std::string second = write(piano, "Piano.fxp");
  EXPECT_EQ(second, dir.file("Piano(1).fxp"));
  EXPECT_EQ(report.panels[1], second);
  for (const std::string& path : {first, second}) {
    const std::vector<uint8_t> f = read_file(path);
    EXPECT_EQ(halion_text_at(f, 28), "Piano") << path;
    const std::vector<Chunk> c = chunks(f);
    // A preset with a single layer gets no extra level: its one part holds the samples directly
    // and carries the preset's name.
    EXPECT_EQ(ids(c), "HaPa HaSm HaSm Harp ");
    EXPECT_EQ(halion_text_at(f, c[0].at + 368), "Piano");
    EXPECT_EQ(io::get_u32be(&f[c[0].at + 16]), 2u);
    EXPECT_EQ(io::get_u32be(&f[4]), f.size() - 8);
  }
  EXPECT_EQ(report.lines.back(),
            "Created FXP file '" + second + "' " + std::to_string(read_file(second).size()) + " bytes");

  const int strings = b.preset("Strings");
  const int A = b.layer(strings, "Violins"), B = b.layer(strings, "Cellos");
  b.zone(A, s);
  b.zone(B, s, 0, 50);
  b.zone(B, t, 51, 127);
  const std::string two = write(strings, "Strings.fxp");
  const std::vector<uint8_t> f = read_file(two);
  const std::vector<Chunk> c = chunks(f);
  ASSERT_EQ(ids(c), "HaPa HaPa HaSm HaPa HaSm HaSm Harp ");
  // With two layers the first part is only a parent: no samples of its own at offset 16, two child
  // parts at offset 20. The samples are counted in the children, two of them in "Cellos".
  EXPECT_EQ(io::get_u32be(&f[c[0].at + 16]), 0u);
  EXPECT_EQ(io::get_u32be(&f[c[0].at + 20]), 2u);
  EXPECT_EQ(halion_text_at(f, c[1].at + 368), "Violins");
  EXPECT_EQ(io::get_u32be(&f[c[3].at + 16]), 2u);
  std::string windows = two;
  std::replace(windows.begin(), windows.end(), '/', '\\');
  EXPECT_EQ(halion_text_at(f, c[6].at + 8), windows) << "the Harp chunk names where the program was written";

  SF2 back;
  const formats::ReadResult r = read_back<HALION>(two, back);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.label, "Halion 2.0");
  ASSERT_EQ(back.zone_count, 3u);
  const std::vector<int> layers = reflist::layers(back.presets[1].layer_list);
  ASSERT_EQ(layers.size(), 2u);
  EXPECT_EQ(get_text(back.layers[size_t(layers[0])].name), "Violins");
  EXPECT_EQ(reflist::zone_count(back.layers[size_t(layers[1])].zone_list), 2);
  // "Piano C4" is used in both layers but is read back as one sample, which puts "Piano C5" at
  // index 1. A sample file that was not found would have a "NOT FOUND" name here.
  EXPECT_EQ(get_text(back.samples[1].name), "Piano C5") << "the samples were found where the program says";

  // A layer without zones still gives a valid chain of chunks: the part and the Harp chunk, with
  // no sample between them.
  const int empty = b.preset("Empty");
  b.layer(empty, "none");
  EXPECT_EQ(ids(chunks(read_file(write(empty, "Empty.fxp")))), "HaPa Harp ");
}

TEST_F(HalionWriter, EveryZonePlaysItsOwnSampleWhateverTheHalvesLinkTo) {
  const std::vector<uint8_t> f = read_file(write(alto_and_pad(b), "Alto.fxp"));
  EXPECT_EQ(ids(chunks(f)), "HaPa HaSm HaSm HaSm Harp ");
  expect_own_audio_in_every_channel(dir.path());
}

TEST_F(HalionWriter, ZoneValuesAsTheFormatStoresThem) {
  const int p = b.preset("P");
  const int s = b.sample("S", 400);
  // With the sample's own fine tune at zero, the expected tuning comes from the zones' generators
  // alone.
  b.bank.samples[size_t(s)].fine_tune = 0;
  const int L = b.layer(p, "L");
  const int fine = b.zone(L, s, 10, 20);  // 150 cents: a semitone and 50 cents
  b.gen(fine, GEN_FINE_TUNE, 150);
  b.gen(fine, GEN_ROOT_KEY, 64);
  b.gen(fine, GEN_ATTENUATION, float(6.0 / 0.0385));  // -6 dB
  b.gen(fine, GEN_SAMPLE_MODES, 1);
  b.z(fine).loop_start = 100, b.z(fine).loop_end = 300;
  b.gen(fine, GEN_PAN, 250);
  const int low = b.zone(L, s, 30, 40);  // 13 semitones down
  b.gen(low, GEN_COARSE_TUNE, -13);
  b.gen(low, GEN_FILTER_CUTOFF, 6000);
  b.gen(low, GEN_FILTER_Q, 60);
  // The low velocity is in the low byte and the high one in the byte above: 20 + 256 * 90 is
  // 20..90.
  b.gen(low, GEN_VEL_RANGE, float(20 + 256 * 90));
  const int trig = b.zone(L, s, 50, 60);
  b.dim(trig, DIM_RELEASE_TRIGGER, 64, 127, 1);
  b.dim(trig, 1, 0, 63);
  b.dim(trig, DIM_KEYSWITCH, 24, 26, 0, 0);
  b.z(trig).end_override = 250, b.z(trig).end_override_set = 1;

  const std::vector<uint8_t> f = read_file(write(p, "P.fxp"));
  const std::vector<Chunk> c = chunks(f);
  ASSERT_EQ(ids(c), "HaPa HaSm HaSm HaSm Harp ");
  const HalionParams a = block_of(f, c[1].at), d = block_of(f, c[2].at), t = block_of(f, c[3].at);
  // Octave 5 means no shift, so 150 cents become octave 5, semitone 1 and 50 cents left over.
  // Those are stored around a middle of 0.5: 0.5 + 50 / 200 = 0.75. Pan works alike: 0.5 + 250 /
  // 1000 = 0.75.
  EXPECT_EQ(std::vector<int>({a.octave, a.semitone, a.root, a.key_low, a.key_high}), std::vector<int>({5, 1, 64, 10, 20}));
  EXPECT_FLOAT_EQ(float(a.fine), 0.75f);
  // The format halves the level for each 6 dB, so the value is exactly 0.5; the usual 10^(-6/20)
  // is 0.5012 and would miss this tolerance.
  EXPECT_NEAR(a.level, 0.5, 1e-6);
  EXPECT_NEAR(a.pan, 0.75, 1e-6);
  EXPECT_EQ(a.loop_mode, 1);
  EXPECT_EQ(std::vector<double>({a.loop_start, a.loop_end, a.end}), std::vector<double>({100, 300, 400}));
  EXPECT_FLOAT_EQ(float(a.cutoff), 1.0f) << "no filter below 19999 Hz: the default stays";

  // The split rounds toward zero: -13 is one octave down (4) and semitone -1, not octave 3 and
  // semitone 11.
  EXPECT_EQ(std::vector<int>({d.octave, d.semitone, d.vel_low, d.vel_high}), std::vector<int>({4, -1, 20, 90}));
  // 2^(9638 / 1200) is about 262 Hz. The stored cutoff is a position on the reader's curve, so it
  // is compared after mapping it to Hz.
  const double hz = std::pow(2.0, (6000 + 3638) / 1200.0);
  EXPECT_NEAR(formats::halion_map_curve(float(d.cutoff), false), hz, 1.0);
  EXPECT_NEAR(d.resonance, 0.5, 1e-6);

  EXPECT_EQ(t.trigger_mode, 2);
  // The release trigger goes into trigger_mode and leaves condition 0 empty; the other two
  // dimensions keep their own index, so they land in conditions 1 and 2.
  EXPECT_EQ(std::vector<int>({t.cond_kind[0], t.cond_kind[1], t.cond_kind[2]}), std::vector<int>({0, 6, 7}));
  EXPECT_EQ(std::vector<int>({t.controller[1], t.low[1], t.high[1]}), std::vector<int>({1, 0, 63}));
  EXPECT_EQ(std::vector<int>({t.controller[2], t.low[2], t.high[2]}), std::vector<int>({122, 24, 26}));
  EXPECT_EQ(t.end, 250);

  // Our reader takes the same values back into the model's units.
  SF2 back;
  ASSERT_TRUE(read_back<HALION>(dir.file("P.fxp"), back).ok);
  ASSERT_EQ(back.zone_count, 3u);
  const ZONEDATA& z = back.zones[0];
  // The 150 cents set as fine tune alone come back split, one semitone coarse and 50 cents fine.
  EXPECT_FLOAT_EQ(z.gens[GEN_COARSE_TUNE], 1);
  EXPECT_NEAR(z.gens[GEN_FINE_TUNE], 50, 1e-3);
  EXPECT_NEAR(z.gens[GEN_ATTENUATION], 6.0 / 0.0385, 1e-2);
  EXPECT_NEAR(z.gens[GEN_PAN], 250, 1e-3);
  EXPECT_EQ(std::vector<int>({z.loop_start, z.loop_end}), std::vector<int>({100, 300}));
  EXPECT_FLOAT_EQ(back.zones[1].gens[GEN_COARSE_TUNE], -13);
  EXPECT_NEAR(back.zones[1].gens[GEN_FILTER_CUTOFF], 6000, 5);
  EXPECT_EQ(back.zones[2].dim_count, 3);
  EXPECT_EQ(back.zones[2].dims[0][0], DIM_RELEASE_TRIGGER);
}

TEST_F(HalionWriter, AHalionProgramKeepsItsZonesOwnBlocks) {
  // A program whose zone block carries values the bank model has no place
  // for (a level factor, three L3 entries, the parts' channel values).
  HalionZone hz;
  hz.level = 0.8, hz.level_factor = 0.5, hz.l3_count = 3, hz.root = 62, hz.key_low = 40, hz.key_high = 70;
  hz.amp_env = {{0.1, 0.2, 0.3, 0}, {0, 1, 0.5, 0}, 2, 0};
  const std::string wave = dir.file("src/w.wav");
  std::filesystem::create_directories(dir.file("src"));
  write_file(wave, riff_wave({{"fmt ", fmt_body(1, 1, 22050, 16)}, {"data", std::vector<uint8_t>(200, 0)}}));
  HalionFile file;
  file.part("Source", 4111, {}, {16, 2, 3}).sample(wave, "w", 4111, halion_list_block(hz, 4111));
  const std::string source = dir.file("src/source.fxp");
  write_file(source, file.bytes());
  auto in_file = io::FileSource::open(source);
  formats::ReadInputs in{b.bank, in_file.get(), source, 0, options, host_reporter()};
  ASSERT_TRUE(halion.read(in).ok);
  // The reader is called directly here, so the test itself marks the bank as coming from HALION.
  // The writer gets the same halion object that did the reading.
  b.bank.source_format = SOURCE_HALION;
  b.bank.zones[0].gens[GEN_ROOT_KEY] = 65;  // the model's root key wins

  const std::vector<uint8_t> f = read_file(write(1, "Copy.fxp"));
  const std::vector<Chunk> c = chunks(f);
  ASSERT_EQ(ids(c), "HaPa HaSm Harp ");
  // The three values lie four bytes apart and are small enough to be compared through one byte
  // each.
  EXPECT_EQ(std::vector<int>({f[c[0].at + 307], f[c[0].at + 311], f[c[0].at + 315]}), std::vector<int>({16, 2, 3}));
  const HalionParams a = block_of(f, c[1].at);
  EXPECT_NEAR(a.level, 0.8, 1e-6);
  EXPECT_NEAR(a.level_factor, 0.5, 1e-6);
  EXPECT_EQ(a.amp_env.steps.size(), 4u);
  EXPECT_NEAR(a.amp_env.steps[1], 0.2, 1e-6);
  EXPECT_EQ(a.root, 65);
  EXPECT_EQ(std::vector<int>({a.key_low, a.key_high}), std::vector<int>({40, 70}));
  size_t p = c[1].at + 16;
  p += halion_text_at(f, p).size() + 1;
  p += halion_text_at(f, p).size() + 1;
  // The L3 count is read from the raw bytes, past two lists of varying length. Each has a 4-byte
  // count and 24 bytes per entry, so a count of 4 puts t1 100 bytes after l1. Fixed stretches of
  // 40 and 52 bytes follow the lists.
  const size_t l1 = p + 68, t1 = l1 + 4 + 24 * io::get_u32be(&f[l1]), l2 = t1 + 40;
  const size_t l3 = l2 + 4 + 24 * io::get_u32be(&f[l2]) + 52;
  EXPECT_EQ(io::get_u32be(&f[l3]), 3u);
}

// A program of many layers goes to its file as it is made, past the sink's
// blocks: the header's sizes still tell the whole file, and a write that
// fails midway (a file-size limit, as a full disk) leaves no program file.
TEST_F(HalionWriter, AProgramLargerThanAWriteBlockIsWrittenWholeOrNotAtAll) {
  const int p = b.preset("Big");
  const int s = b.sample("S");
  constexpr int kLayers = 400;
  for (int i = 0; i < kLayers; ++i) b.zone(b.layer(p, "L" + std::to_string(i)), s, i % 128, i % 128);
  const std::vector<uint8_t> f = read_file(write(p, "Big.fxp"));
  ASSERT_GT(f.size(), size_t(1) << 20);
  EXPECT_EQ(io::get_u32be(&f[4]), f.size() - 8);
  // Both sizes depend on the finished length: the one at 4 leaves out the first 8 bytes, the one
  // at 56 the whole 60-byte header.
  EXPECT_EQ(io::get_u32be(&f[56]), f.size() - 60);
  EXPECT_EQ(halion_text_at(f, 28), "Big");
  const std::vector<Chunk> c = chunks(f);
  // One parent part, then a part and a sample chunk for each of the 400 layers, then Harp: 802
  // chunks.
  ASSERT_EQ(c.size(), size_t(1 + 2 * kLayers + 1));
  EXPECT_EQ(c.back().id, "Harp");
  EXPECT_EQ(c.back().at + 8 + c.back().size, f.size());
  SF2 back;
  ASSERT_TRUE(read_back<HALION>(dir.file("Big.fxp"), back).ok);
  EXPECT_EQ(back.zone_count, uint32_t(kLayers));

  // Only names directly in the folder are compared, but that catches a leftover under whatever
  // name, not just "Cut.fxp".
  const auto names_in_dir = [&] {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.insert(e.path().filename().string());
    return names;
  };
  const std::set<std::string> before = names_in_dir();
  std::string path = dir.file("Cut.fxp"), error;
  // The fixture's write() expects success, so the failing write needs its own writer, which is
  // also asked for its error code afterwards.
  HalionProgramWriter writer(halion);
  {
    // Half of the size the same preset just took, so the write gets well under way before it
    // fails. The inner scope confines the limit to this one call.
    FileSizeLimit limit(f.size() / 2);
    EXPECT_FALSE(writer.write_fxp(inputs(audio, "halion", path, p), path, &error));
  }
  EXPECT_EQ(writer.write_error(), EFBIG);
  EXPECT_NE(error.find("too large for this file system"), std::string::npos) << error;
  EXPECT_EQ(names_in_dir(), before);
  EXPECT_EQ(std::count_if(report.lines.begin(), report.lines.end(),
                          [](const std::string& l) { return l.rfind("Created FXP file", 0) == 0; }),
            1)
      << "only the first program was written";
}

}  // namespace
}  // namespace vrlp::test
