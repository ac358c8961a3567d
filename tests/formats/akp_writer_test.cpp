// An AKAI program written from a bank: its bytes where the format puts them,
// keygroups joining stereo halves, WAV files beside it that our reader and
// independent tools open, and the bank itself left as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <set>

#include "model/file_names.h"

#include "formats/akai/akp.h"
#include "formats/program_samples/conversion_files.h"
#include "tests/formats/akai_fixture.h"

namespace vrlp::test {
namespace {

using formats::WriteInputs;
using formats::WriteResult;
namespace AKP = formats::AKP;

struct Written {
  WriteResult result;
  RecordingReporter report;
  PatternSamples samples;
};

std::string walk_with_rifftree(const std::string& file) {
  EXPECT_TRUE(have_tool("rifftree")) << "rifftree (gigtools) is needed";
  int status = 0;
  const std::string out = run_tool("rifftree -s '" + file + "'", &status);
  EXPECT_EQ(status, 0) << out;
  return out;
}

// Every program written is walked by an independent RIFF reader too.
void write_program(const SF2& bank, const std::string& path, Written& w, const std::string& key = "akp16") {
  FormOptions options;
  const WriteInputs in{bank, options, key, path, 0, 1, -1, false, 0, 0, "", "", false, w.samples, w.report};
  w.result = AKP::write(in);
  if (w.result.ok) {
    const std::string tree = walk_with_rifftree(w.result.path);
    EXPECT_NE(tree.find("RIFF(APRG)"), std::string::npos) << tree;
  }
}

TEST(AkpWriter, BytesSitWhereTheFormatPutsThem) {
  TempDir dir;
  ProgramBank b;
  const uint16_t s = b.sample("Organ C3");
  ProgramBank::set(b.zone(s, 36, 59, 1, 90), GEN_SAMPLE_MODES, 1);
  b.zone(s, 60, 72).start_override = 1234;
  b.bank.zones[1].start_override_set = 1;
  b.zone(s, 73, 127).start_override = 12345;
  b.bank.zones[2].start_override_set = 1;
  Written w;
  write_program(b.bank, dir.file("Organ.akp"), w);
  ASSERT_TRUE(w.result.ok) << w.result.error;
  const std::vector<uint8_t> f = read_file(dir.file("Organ.akp"));
  ASSERT_EQ(f.size(), 164u + 3 * 352);
  EXPECT_EQ(io::get_u32le(&f[4]), f.size() - 8);
  EXPECT_EQ(std::string(&f[8], &f[12]), "APRG");

  // Chunk ids and lengths at the places of the layout table.
  struct At {
    size_t offset;
    const char* id;
    uint32_t length;
  };
  std::vector<At> places = {{12, "prg ", 6}, {26, "out ", 8},  {42, "tune", 24},
                            {74, "lfo ", 14}, {96, "lfo ", 14}, {118, "mods", 38}};
  for (size_t k = 0; k < 3; ++k) {
    const size_t g = 164 + 352 * k;
    for (const At& a : {At{0, "kgrp", 344}, At{8, "kloc", 16}, At{32, "env ", 18}, At{58, "env ", 18},
                        At{84, "env ", 18}, At{110, "filt", 10}, At{128, "zone", 48}, At{184, "zone", 48},
                        At{240, "zone", 48}, At{296, "zone", 48}})
      places.push_back({g + a.offset, a.id, a.length});
  }
  for (const At& a : places) {
    EXPECT_EQ(std::string(&f[a.offset], &f[a.offset + 4]), a.id) << a.offset;
    EXPECT_EQ(io::get_u32le(&f[a.offset + 4]), a.length) << a.offset;
  }

  // The template bytes, as the format lists them (index: value, all others 0).
  using Bytes = std::vector<std::pair<size_t, uint8_t>>;
  auto expect_data = [&](size_t data, size_t n, const Bytes& bytes, const char* what) {
    std::vector<uint8_t> want(n, 0);
    for (const auto& [i, v] : bytes) want[i] = v;
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + data, f.begin() + data + n), want) << what;
  };
  expect_data(20, 6, {{0, 2}, {2, 3}, {4, 2}}, "prg");
  expect_data(34, 8, {{0, 1}, {1, 85}, {7, 20}}, "out");
  expect_data(50, 24, {{0, 2}, {15, 2}, {16, 2}}, "tune");
  expect_data(82, 14, {{0, 2}, {1, 1}, {2, 43}, {5, 1}, {6, 1}, {7, 15}}, "lfo 1");
  expect_data(104, 14, {{0, 2}, {1, 1}, {2, 15}, {5, 1}, {6, 1}}, "lfo 2");
  expect_data(126, 38,
              {{0, 1},  {2, 17}, {4, 2},  {5, 6},  {6, 2},  {7, 3},  {8, 1},  {9, 8},  {10, 1}, {11, 6}, {12, 1},
               {13, 1}, {14, 4}, {15, 6}, {16, 5}, {17, 6}, {18, 3}, {19, 6}, {20, 7}, {22, 8}, {24, 6}, {27, 7},
               {29, 10}, {30, 2}, {31, 5}, {32, 9}, {33, 5}, {34, 9}, {35, 3}, {36, 9}, {37, 10}},
              "mods");
  const size_t g0 = 164;
  expect_data(g0 + 16, 16, {{0, 2}, {1, 3}, {2, 1}, {3, 4}, {4, 36}, {5, 59}}, "kloc");
  expect_data(g0 + 66, 18, {{0, 1}, {7, 100}}, "env 2");
  expect_data(g0 + 92, 18, {{0, 1}, {2, 50}, {3, 50}, {4, 15}, {5, 100}, {6, 100}, {7, 100}, {17, 133}}, "env 3");
  expect_data(g0 + 118, 10, {{0, 2}, {2, 100}, {9, 5}}, "filt");
  // Zones 2 to 4 receive no sample and keep the template.
  for (size_t z = 1; z < 4; ++z) expect_data(g0 + 136 + 56 * z, 48, {{0, 3}, {35, 127}, {40, 6}, {43, 1}}, "zone");

  // Zone 1: name, velocities, loop playback, keyboard tracking.
  const uint8_t* z1 = &f[g0 + 136];
  EXPECT_EQ(z1[1], 8);
  EXPECT_EQ(std::string(z1 + 2, z1 + 10), "Organ C3");
  EXPECT_EQ(z1[34], 1);
  EXPECT_EQ(z1[35], 90);
  EXPECT_EQ(z1[40], 2);
  EXPECT_EQ(z1[43], 1);
  // Start offsets 1234 and 12345 (limited to 9999) as units and hundreds.
  EXPECT_EQ(f[164 + 352 + 136 + 44], 34);
  EXPECT_EQ(f[164 + 352 + 136 + 45], 12);
  EXPECT_EQ(f[164 + 704 + 136 + 44], 99);
  EXPECT_EQ(f[164 + 704 + 136 + 45], 99);

  const std::string tree = walk_with_rifftree(dir.file("Organ.akp"));
  for (const char* id : {"prg ", "out ", "tune", "lfo ", "mods", "kgrp"})
    EXPECT_NE(tree.find(id), std::string::npos) << id << "\n" << tree;
  EXPECT_EQ(std::count(tree.begin(), tree.end(), '\n') >= 9, true) << tree;
}

TEST(AkpWriter, RoundTripKeepsRangesTuningAndJoinsStereoHalves) {
  TempDir dir;
  ProgramBank b;
  const uint16_t l = b.sample("Pad", SAMPLE_LEFT, 2);
  const uint16_t r = b.sample("Pad", SAMPLE_RIGHT, 1);
  const uint16_t m = b.sample("Bell");
  b.bank.samples[m].fine_tune = -30;
  for (uint16_t s : {l, r}) {
    ZONEDATA& z = b.zone(s, 0, 63, 0, 100);
    ProgramBank::set(z, GEN_SAMPLE_MODES, 1);
    ProgramBank::set(z, GEN_PAN, s == l ? -500.0f : 500.0f);
  }
  ZONEDATA& bell = b.zone(m, 64, 127, 20, 127);
  ProgramBank::set(bell, GEN_COARSE_TUNE, 2);
  ProgramBank::set(bell, GEN_FINE_TUNE, 70);  // + the sample's -30 = 40 cents
  const SF2 before = b.bank;

  // Organ.akp and Organ(1).akp are taken.
  ASSERT_TRUE(write_file(dir.file("Organ.akp"), {1}));
  ASSERT_TRUE(write_file(dir.file("Organ(1).akp"), {1}));
  Written w;
  write_program(b.bank, dir.file("Organ.akp"), w, "akp24");
  ASSERT_TRUE(w.result.ok) << w.result.error;
  EXPECT_EQ(w.result.path, dir.file("Organ(2).akp"));
  EXPECT_FALSE(w.report.said("optymalizing")) << "joined halves make no two-zone keygroups";
  EXPECT_TRUE(w.report.said("Saved file  '" + dir.file("Organ(2).akp") + "'"));
  // The stereo WAV takes the name without a half marker.
  EXPECT_TRUE(std::filesystem::exists(dir.file("Pad.wav")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("Pad-L.wav")));
  EXPECT_TRUE(std::filesystem::exists(dir.file("Bell.wav")));
  EXPECT_EQ(w.samples.asked.size(), 2u);
  EXPECT_EQ(w.samples.asked[0], std::make_pair(l, 2));

  // The writer only reads the bank.
  for (uint32_t z = 0; z < b.bank.zone_count; ++z) EXPECT_TRUE(b.bank.zones[z].same_bytes(before.zones[z]));
  EXPECT_EQ(b.bank.samples[l].root_key, before.samples[l].root_key);

  // Independent readers see the WAV files as written.
  ASSERT_TRUE(have_tool("soxi")) << "soxi (sox) is needed";
  EXPECT_EQ(run_command("soxi -c '" + dir.file("Pad.wav") + "'"), "2\n");
  EXPECT_EQ(run_command("soxi -b '" + dir.file("Pad.wav") + "'"), "24\n");
  EXPECT_EQ(run_command("soxi -s '" + dir.file("Bell.wav") + "'"), "40\n");
  ASSERT_TRUE(have_tool("sndfile-info")) << "sndfile-info is needed";
  const std::string info = run_tool("sndfile-info '" + dir.file("Bell.wav") + "'");
  EXPECT_NE(info.find("smpl"), std::string::npos) << info;
  // The loop of frames 4 to 29 is written as the WAV convention has it: its last frame.
  const std::string pad_info = run_tool("sndfile-info '" + dir.file("Pad.wav") + "'");
  EXPECT_NE(pad_info.find("Start :     4  End :    29"), std::string::npos) << pad_info;
  SF2 back;
  RecordingReporter report;
  FormOptions options;
  auto src = io::FileSource::open(w.result.path);
  ASSERT_TRUE(src);
  ASSERT_TRUE(AKP::read({back, src.get(), w.result.path, 0, options, report}).ok);
  EXPECT_STREQ(back.presets[1].name, "Organ(2)");
  ASSERT_EQ(back.zone_count, 2u);
  ASSERT_EQ(back.sample_count, 2u);
  const ZONEDATA& pad = back.zones[0];
  EXPECT_EQ(pad.gens[GEN_KEY_RANGE], 0 + 256 * 63);
  EXPECT_EQ(pad.gens[GEN_VEL_RANGE], 0 + 256 * 100);
  EXPECT_EQ(pad.gens[GEN_SAMPLE_MODES], 1);
  EXPECT_FALSE(pad.gen_set[GEN_PAN]) << "the two pans add up to the centre";
  EXPECT_EQ(back.samples[0].interleaved, 1);
  EXPECT_EQ(back.samples[0].bits, 24);
  EXPECT_EQ(back.samples[0].data_bytes, 40 * 2 * 3);
  EXPECT_EQ(back.samples[0].loop_start, 4);
  EXPECT_EQ(back.samples[0].loop_end, 30);
  const ZONEDATA& bz = back.zones[1];
  EXPECT_EQ(bz.gens[GEN_KEY_RANGE], 64 + 256 * 127);
  EXPECT_EQ(bz.gens[GEN_VEL_RANGE], 20 + 256 * 127);
  EXPECT_EQ(bz.gens[GEN_COARSE_TUNE], 2);
  EXPECT_EQ(bz.gens[GEN_FINE_TUNE], 40);
}

TEST(AkpWriter, HalvesThatDifferShareAKeygroupAsTwoMonoZones) {
  TempDir dir;
  ProgramBank b;
  for (int k = 0; k < 4; ++k) {
    const uint16_t l = b.sample("Str" + std::to_string(k), SAMPLE_LEFT, int(b.bank.sample_count) + 2);
    const uint16_t r = b.sample("Str" + std::to_string(k), SAMPLE_RIGHT, int(l) + 1);
    b.zone(l, 30 * k, 30 * k + 29);
    ProgramBank::set(b.zone(r, 30 * k, 30 * k + 29), GEN_FINE_TUNE, 5);
  }
  Written w;
  write_program(b.bank, dir.file("Strings.akp"), w);
  ASSERT_TRUE(w.result.ok) << w.result.error;
  EXPECT_TRUE(w.report.said("Keygroups optymalizing 8 mono -> 4 stereo."));
  EXPECT_TRUE(std::filesystem::exists(dir.file("Str0-L.wav")));
  EXPECT_TRUE(std::filesystem::exists(dir.file("Str0-R.wav")));
  const std::vector<uint8_t> f = read_file(dir.file("Strings.akp"));
  ASSERT_EQ(f.size(), 164u + 4 * 352);
  const uint8_t* z1 = &f[164 + 136];
  const uint8_t* z2 = &f[164 + 192];
  EXPECT_EQ(std::string(z1 + 2, z1 + 2 + z1[1]), "Str0-L");
  EXPECT_EQ(std::string(z2 + 2, z2 + 2 + z2[1]), "Str0-R");
  EXPECT_EQ(int8_t(z2[36]), 5);
}

// A left half naming a mono sample that does not name it back (as
// FluidR3's "Alto(L)" names sample 0) is no stereo pair: each zone plays
// its own sample, as a mono file without a half marker.
TEST(AkpWriter, AHalfWhosePartnerDoesNotNameItBackPlaysAsMono) {
  TempDir dir;
  ProgramBank b;
  const uint16_t mono = b.sample("Alto");
  const uint16_t half = b.sample("AltoL", SAMPLE_LEFT, int(mono) + 1);
  b.zone(mono, 0, 63);
  b.zone(half, 0, 63);
  Written w;
  write_program(b.bank, dir.file("Alto.akp"), w);
  ASSERT_TRUE(w.result.ok) << w.result.error;
  const std::set<std::pair<uint16_t, int>> asked(w.samples.asked.begin(), w.samples.asked.end());
  EXPECT_EQ(asked, (std::set<std::pair<uint16_t, int>>{{mono, 1}, {half, 1}}));
  ASSERT_TRUE(have_tool("soxi")) << "soxi (sox) is needed";
  for (const char* name : {"Alto.wav", "AltoL.wav"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(std::filesystem::exists(dir.file(name)));
    EXPECT_EQ(run_command("soxi -c '" + dir.file(name) + "'"), "1\n");
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("AltoL-L.wav")));
}

TEST(AkpWriter, SharedSampleTakesTheLastRootKeyAndRetunesTheOthers) {
  TempDir dir;
  ProgramBank b;
  const uint16_t s = b.sample("Horn");
  ProgramBank::set(b.zone(s, 0, 59), GEN_ROOT_KEY, 60);
  ProgramBank::set(b.zone(s, 60, 127), GEN_ROOT_KEY, 62);
  // A key range outside the layer's is not written.
  ProgramBank::set(b.zone(s, 100, 127), GEN_ROOT_KEY, 62);
  b.bank.layers[0].gens[GEN_KEY_RANGE] = 0 + 256 * 99;
  b.bank.layers[0].gen_set[GEN_KEY_RANGE] = 1;
  Written w;
  write_program(b.bank, dir.file("Horn.akp"), w);
  ASSERT_TRUE(w.result.ok) << w.result.error;
  const std::vector<uint8_t> f = read_file(dir.file("Horn.akp"));
  ASSERT_EQ(f.size(), 164u + 2 * 352);
  EXPECT_EQ(int8_t(f[164 + 136 + 37]), 2);
  EXPECT_EQ(int8_t(f[164 + 352 + 136 + 37]), 0);
  EXPECT_EQ(f[164 + 352 + 16 + 5], 99);
  const std::vector<uint8_t> wav = read_file(dir.file("Horn.wav"));
  SAMPLEDATA head;
  io::MemorySource src(wav.data(), wav.size());
  ASSERT_TRUE(AKP::read_wave_head(src, head));
  EXPECT_EQ(head.root_key, 62);
}

TEST(AkpWriter, NamesCutToTheirLastCharactersStayApart) {
  TempDir dir;
  ProgramBank b;
  // The same last 19 characters, and a name in another case.
  const uint16_t a = b.sample("Layer1 Soft Grand Piano C3");
  const uint16_t c = b.sample("Layer2 Soft Grand Piano C3");
  const uint16_t d = b.sample("soft grand piano c3");
  const uint16_t e = b.sample("Kick");
  for (uint16_t s : {a, c, d, e}) b.zone(s, 10 * s, 10 * s + 5);
  Written w;
  write_program(b.bank, dir.file("Piano.akp"), w);
  ASSERT_TRUE(w.result.ok) << w.result.error;
  const std::vector<uint8_t> f = read_file(dir.file("Piano.akp"));
  std::set<std::string> names;
  for (int k = 0; k < 4; ++k) {
    const uint8_t* z = &f[164 + 352 * k + 136];
    const std::string name(z + 2, z + 2 + z[1]);
    EXPECT_LE(name.size(), 19u);
    names.insert(ascii_lower(name));
    EXPECT_TRUE(std::filesystem::exists(dir.file(name + ".wav"))) << name;
  }
  EXPECT_EQ(names.size(), 4u);
  EXPECT_TRUE(names.count("kick"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 5);
}

// A conversion keeps the names one bank's samples claim for its next
// program; a bank whose samples differ claims anew (with the first bank's
// claims, its "Snare" would seem another sample's and become "Snare-2").
TEST(AkpWriter, EachBankOfAConversionClaimsItsOwnNames) {
  TempDir dir;
  formats::ConversionRun run;
  ProgramBank first, second;
  first.zone(first.sample("Kick"), 10, 20);
  first.zone(first.sample("Snare"), 30, 40);
  second.zone(second.sample("Snare"), 10, 20);
  second.zone(second.sample("Kick"), 30, 40);
  for (const auto& [bank, folder] : {std::pair{&first.bank, "A"}, std::pair{&first.bank, "A2"}, std::pair{&second.bank, "B"}}) {
    SCOPED_TRACE(folder);
    std::filesystem::create_directories(dir.file(folder));
    Written w;
    FormOptions options;
    WriteInputs in{*bank, options, "akp16", dir.file(std::string(folder) + "/P.akp"), 0, 1, -1, false, 0, 0, "", "",
                   false, w.samples, w.report};
    in.run = &run;
    w.result = AKP::write(in);
    ASSERT_TRUE(w.result.ok) << w.result.error;
    for (const char* name : {"Kick.wav", "Snare.wav"})
      EXPECT_TRUE(std::filesystem::exists(dir.file(std::string(folder) + "/" + name))) << name;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file(folder)), {}), 3);
  }
}

// The reader lengthens decay five times and release twice; the writer scales
// them back, so an AKAI program read and written again keeps its envelope
// bytes (it used to drift: decay 50 became 66, release 60 became 67).
TEST(AkpWriter, EnvelopeBytesSurviveAReadAndWrite) {
  for (const uint8_t b : {uint8_t(10), uint8_t(50), uint8_t(60), uint8_t(85)}) {
    SCOPED_TRACE(int(b));
    TempDir dir;
    AkpKeygroup k{.decay = b, .release = b, .sustain = 100, .zones = {}};
    k.zones = {{.name = "Tone"}};
    ASSERT_TRUE(write_file(dir.file("Tone.wav"), wav_file(1, 44100, 16, 40, smpl_body(60, 0, false))));
    ASSERT_TRUE(write_file(dir.file("Env.akp"), akp_program({k})));
    SF2 bank;
    RecordingReporter report;
    FormOptions options;
    auto src = io::FileSource::open(dir.file("Env.akp"));
    ASSERT_TRUE(AKP::read({bank, src.get(), dir.file("Env.akp"), 0, options, report}).ok);
    std::filesystem::create_directory(dir.file("out"));
    Written w;
    write_program(bank, dir.file("out/Env.akp"), w);
    ASSERT_TRUE(w.result.ok) << w.result.error;
    const std::vector<uint8_t> f = read_file(dir.file("out/Env.akp"));
    EXPECT_EQ(f[164 + 40 + 3], b);
    EXPECT_EQ(f[164 + 40 + 4], b);
    EXPECT_EQ(f[164 + 40 + 7], 100);
  }
}

// Byte 0 of a time reads back as none (1 ms), though the decay curve puts
// it at 5 ms: a short decay is written as the byte whose reading is nearest.
TEST(AkpWriter, AShortDecayTakesTheByteThatReadsBackNearest) {
  // Byte 1 reads as 1.5 ms x 5 = 7.5 ms (-8651 timecents).
  const struct {
    float timecents;
    uint8_t byte;
  } cases[] = {{-8857, 1} /* 6 ms */, {-11000, 0} /* 1.8 ms */, {-8651, 1}, {-12000, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.timecents);
    TempDir dir;
    ProgramBank b;
    ZONEDATA& z = b.zone(b.sample("Tone"), 0, 127);
    ProgramBank::set(z, GEN_VOL_ENV_DECAY, c.timecents);
    Written w;
    write_program(b.bank, dir.file("Short.akp"), w);
    ASSERT_TRUE(w.result.ok) << w.result.error;
    EXPECT_EQ(read_file(dir.file("Short.akp"))[164 + 40 + 3], c.byte);
  }
}

TEST(AkpWriter, TuningFarOutsideTheFieldsIsHeldAtTheirEnds) {
  TempDir dir;
  ProgramBank b;
  ZONEDATA& up = b.zone(b.sample("Up"), 0, 63);
  ProgramBank::set(up, GEN_COARSE_TUNE, 2e9f);
  ProgramBank::set(up, GEN_FINE_TUNE, 3e9f);
  ZONEDATA& down = b.zone(b.sample("Down"), 64, 127);
  ProgramBank::set(down, GEN_ROOT_KEY, -3e9f);
  Written w;
  write_program(b.bank, dir.file("Far.akp"), w);
  ASSERT_TRUE(w.result.ok) << w.result.error;
  const std::vector<uint8_t> f = read_file(dir.file("Far.akp"));
  EXPECT_EQ(int8_t(f[164 + 136 + 37]), 127);
  EXPECT_LE(std::abs(int8_t(f[164 + 136 + 36])), 50);
}

TEST(AkpWriter, FailuresAreReportedAndNeverFollowedBySuccess) {
  TempDir dir;
  ProgramBank b;
  b.zone(b.sample("Snare"), 0, 127);
  {
    Written w;
    write_program(b.bank, dir.file("no such folder/Snare.akp"), w);
    EXPECT_FALSE(w.result.ok);
    EXPECT_NE(w.result.error.find("Can't write to file"), std::string::npos) << w.result.error;
    EXPECT_TRUE(w.samples.asked.empty()) << "no sample is written without its program";
  }
  {
    // The disk fills up while the sample is written; the program is small
    // enough, but it is not written: it would name a file that is not there.
    Written w;
    w.samples.frames = 100000;
    {
      FileSizeLimit limit(50000);
      write_program(b.bank, dir.file("Snare.akp"), w);
    }
    EXPECT_FALSE(w.result.ok);
    EXPECT_EQ(w.result.error,
              "Can't write to file " + dir.file("Snare.akp") + " (not all of its sample files could be written)");
    EXPECT_TRUE(w.report.said("Can't write to file " + dir.file("Snare.wav") + " (the file is too large"));
    EXPECT_EQ(w.result.system_error, EFBIG);
    EXPECT_FALSE(w.report.said("Saved file"));
    EXPECT_FALSE(std::filesystem::exists(dir.file("Snare.wav")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("Snare.akp")));
  }
}

TEST(AkpWriter, ANameTakenInTheFolderIsNeverWrittenOver) {
  TempDir dir;
  ProgramBank b;
  b.zone(b.sample("Snare"), 0, 127);
  // A folder and a dangling link where the sample's file would go.
  std::filesystem::create_directory(dir.file("Snare.wav"));
  std::filesystem::create_symlink(dir.file("elsewhere.wav"), dir.file("Snare-2.wav"));
  Written w;
  write_program(b.bank, dir.file("Kit.akp"), w);
  ASSERT_TRUE(w.result.ok) << w.result.error;
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("Snare.wav")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("elsewhere.wav")));
  EXPECT_TRUE(std::filesystem::is_regular_file(dir.file("Snare-3.wav")));
  const std::vector<uint8_t> program = read_file(w.result.path);
  EXPECT_NE(std::search(program.begin(), program.end(), "Snare-3", &"Snare-3"[7]), program.end());
}

// The same program written again and again into one folder: each run finds
// its names taken and numbers on, readable and within the 19 characters,
// where a run used to give up once its padding filled the whole name.
TEST(AkpWriter, ACrowdedFolderNeverStopsTheConversion) {
  TempDir dir;
  ProgramBank b;
  b.zone(b.sample("Grand Piano Soft Layer"), 0, 127);
  for (int run = 1; run <= 25; ++run) {
    SCOPED_TRACE(run);
    // Each write is a conversion of its own.
    Written w;
    write_program(b.bank, dir.file("Kit.akp"), w);
    ASSERT_TRUE(w.result.ok) << w.result.error;
  }
  size_t wavs = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    if (e.path().extension() != ".wav") continue;
    ++wavs;
    const std::string stem = e.path().stem().string();
    EXPECT_LE(stem.size(), 19u) << stem;
    EXPECT_EQ(stem.find("__"), std::string::npos) << stem;
  }
  EXPECT_EQ(wavs, 25u);
  EXPECT_TRUE(std::filesystem::exists(dir.file("nd Piano Soft Layer.wav")));
  EXPECT_TRUE(std::filesystem::exists(dir.file("Piano Soft Layer-25.wav")));
}

}  // namespace
}  // namespace vrlp::test
