// The sample files of HALION and Kontakt programs: names unique within a
// program, the six folder layouts, WAV files that keep their source's
// chunks (checked by sndfile-info), stereo pairs, and files that cannot be
// written.
#include <gtest/gtest.h>

#include <filesystem>

#include "formats/program_samples/layout.h"
#include "model/io/byte_source.h"
#include "model/io/chunks.h"
#include "tests/formats/program_writer_fixture.h"
#include "tests/support/pattern.h"

namespace vrlp::test {
namespace {

namespace fs = std::filesystem;

TEST(ProgramSampleNames, UniqueWithoutRegardToCase) {
  std::vector<std::string> names = {"Piano", "piano", "PIANO", "Bass"};
  std::vector<std::string*> refs;
  for (auto& n : names) refs.push_back(&n);
  formats::make_names_unique(refs);
  EXPECT_EQ(names, std::vector<std::string>({"Piano", "pianoa", "pianob", "Bass"}));

  std::vector<std::string> many(578, "S");
  refs.clear();
  for (auto& n : many) refs.push_back(&n);
  formats::make_names_unique(refs);
  EXPECT_EQ(many[1], "sa");
  EXPECT_EQ(many[24], "sx");
  EXPECT_EQ(many[25], "sba") << "the 26th";
  EXPECT_EQ(many[577], "sbaa") << "the 578th";
}

struct SampleExport : WriterTest {
  KONTAKT& k = kontakt_module();
  // One preset playing each of the given samples in one zone; its samples
  // exported for the program named program under the test folder.
  bool export_preset(const std::vector<int>& samples, RampSamples& audio, const std::string& program = "Prog",
                     std::string* error = nullptr) {
    const int p = b.bank.preset_count ? 1 : b.preset("P");
    const int L = b.bank.layer_count ? 0 : b.layer(p, "L");
    for (int s : samples) b.zone(L, s);
    const formats::WriteInputs in = inputs(audio, "halion", dir.file(program + ".fxp"), p);
    k.clear_export();
    k.apply_zone_loops(b.bank, p);
    k.collect_preset_zones(b.bank, p);
    k.pair_stereo_zones(b.bank);
    return k.export_samples(in, dir.path() + "/", program, error);
  }
  std::vector<std::string> refs() const {
    std::vector<std::string> r;
    for (const auto& u : kontakt_module().unique_samples) r.push_back(u.ref_name);
    return r;
  }
};

TEST_F(SampleExport, NamesCleanedAndUniqueWithinTheProgram) {
  const int a = b.sample("Piano"), c = b.sample("piano"), d = b.sample("PIANO"), e = b.sample("A/B ");
  RampSamples audio(b.bank);
  ASSERT_TRUE(export_preset({a, c, d, e}, audio));
  EXPECT_EQ(refs(), std::vector<std::string>({"Piano.wav", "pianoa.wav", "pianob.wav", "A#B.wav"}));
  for (const char* f : {"Piano.wav", "pianoa.wav", "pianob.wav", "A#B.wav"}) EXPECT_TRUE(fs::exists(dir.file(f))) << f;
  EXPECT_EQ(k.export_slots[size_t(d)], 2);
}

TEST_F(SampleExport, FolderLayouts) {
  struct Case {
    int mode;
    bool absolute;
    std::string reference;  // the absolute folder is written as A
    std::string file;       // under the program's folder, or under A
  };
  const Case cases[] = {
      {1, false, "Violin.wav", "Violin.wav"},
      {2, false, "Samples\\Violin.wav", "Samples/Violin.wav"},
      {3, false, "Samples\\Strings\\Violin.wav", "Samples/Strings/Violin.wav"},
      {5, false, "Strings\\Violin.wav", "Strings/Violin.wav"},
      {6, false, "Waves\\Violin.wav", "Waves/Violin.wav"},
      {7, false, "Waves\\Strings\\Violin.wav", "Waves/Strings/Violin.wav"},
      {4, false, "Violin.wav", "Violin.wav"},
      {1, true, "AViolin.wav", "Violin.wav"},
      {3, true, "ASamples\\Strings\\Violin.wav", "Samples/Strings/Violin.wav"},
      {7, true, "AWaves\\Strings\\Violin.wav", "Waves/Strings/Violin.wav"},
  };
  for (const Case& c : cases) {
    TempDir out;
    b = WriterBank();
    const int s = b.sample("Violin");
    options.settings.FolderSetupMode = c.mode;
    options.settings.UseAbsolutePath = c.absolute;
    const std::string A = out.path() + "/abs/";
    fs::create_directories(A);
    set_text(options.settings.AbsolutePath, A);
    RampSamples audio(b.bank);
    const int p = b.preset("P");
    b.zone(b.layer(p, "L"), s);
    k.clear_export();
    k.collect_preset_zones(b.bank, p);
    ASSERT_TRUE(k.export_samples(inputs(audio, "kontaktStruct", out.file("Strings.nki"), p), out.path() + "/",
                                 "Strings", nullptr));
    std::string expected = c.reference;
    if (c.absolute) expected = A + expected.substr(1);
    EXPECT_EQ(refs(), std::vector<std::string>({expected})) << "layout " << c.mode << " absolute " << c.absolute;
    const std::string file = (c.absolute ? A : out.path() + "/") + c.file;
    EXPECT_TRUE(fs::is_regular_file(file)) << file;
    EXPECT_EQ(k.unique_samples[0].file_path, file);
  }
}

std::vector<std::string> chunk_ids(const std::string& path) {
  std::vector<std::string> ids;
  auto src = io::FileSource::open(path);
  if (!src) return ids;
  io::ChunkWalker w(*src, 12, src->size());
  io::Chunk c;
  while (w.next(c)) ids.push_back(c.id_text());
  return ids;
}

TEST_F(SampleExport, WaveFilesKeepTheirSourceChunksAndCarryTheZoneLoop) {
  ASSERT_TRUE(have_tool("sndfile-info")) << "sndfile-info (sndfile-programs) is needed; scripts/deps.sh installs it";
  const std::string source = dir.file("source.wav");
  std::vector<uint8_t> smpl(60, 0);
  write_file(source, riff_wave({{"fmt ", fmt_body(1, 1, 22050, 16)},
                                {"LIST", {'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M', 2, 0, 0, 0, 'x', 0}},
                                {"cue ", std::vector<uint8_t>(4, 0)},
                                {"smpl", smpl},
                                {"data", pcm16(std::vector<int16_t>(100, 1))}}));
  const int looped = b.sample("looped"), plain = b.sample("plain"), plain_loop = b.sample("plain loop");
  for (int s : {looped, plain}) {
    b.bank.samples[size_t(s)].own_file = 1;
    b.bank.samples[size_t(s)].source_path = source;
  }
  b.bank.samples[size_t(looped)].root_key = 64;
  b.bank.samples[size_t(looped)].rate = 22050;
  b.bank.samples[size_t(plain_loop)].rate = 0;  // a rate no file can play at
  RampSamples audio(b.bank);
  const int p = b.preset("P");
  const int L = b.layer(p, "L");
  const int z = b.zone(L, looped);
  b.gen(z, GEN_SAMPLE_MODES, 1);
  b.z(z).loop_start = 10, b.z(z).loop_end = 80;
  b.zone(L, plain);
  const int z3 = b.zone(L, plain_loop);
  b.gen(z3, GEN_SAMPLE_MODES, 1);
  b.z(z3).loop_start = 0, b.z(z3).loop_end = 50;
  ASSERT_TRUE(export_preset({}, audio));

  EXPECT_EQ(chunk_ids(dir.file("looped.wav")), std::vector<std::string>({"fmt ", "LIST", "smpl", "data"}));
  EXPECT_EQ(chunk_ids(dir.file("plain.wav")), std::vector<std::string>({"fmt ", "LIST", "smpl", "data"}))
      << "the source's smpl place keeps a sampler chunk";
  EXPECT_EQ(chunk_ids(dir.file("plain loop.wav")), std::vector<std::string>({"fmt ", "data", "smpl"}));

  const std::string info = run_tool("sndfile-info '" + dir.file("looped.wav") + "'");
  EXPECT_NE(info.find("Sample Rate : 22050"), std::string::npos) << info;
  EXPECT_NE(info.find("Frames      : 100"), std::string::npos) << info;
  EXPECT_TRUE(Pattern("Midi Note +: 64\n").search(info)) << info;
  EXPECT_TRUE(Pattern("Loop Count +: 1\n").search(info)) << info;
  EXPECT_TRUE(Pattern("Start : +10 +End : +79 ").search(info)) << info;
  const std::string zero_rate = run_tool("sndfile-info '" + dir.file("plain loop.wav") + "'");
  EXPECT_NE(zero_rate.find("Sample Rate : 44100"), std::string::npos) << zero_rate;
  EXPECT_TRUE(Pattern("Period +: 22675 nsec").search(zero_rate)) << zero_rate;
}

std::vector<int16_t> frames_of(const std::string& path, int* channels) {
  const std::vector<uint8_t> f = read_file(path);
  *channels = f.size() >= 24 ? io::get_u16le(&f[22]) : 0;
  const io::MemorySource src(f.data(), f.size());
  io::Chunk c;
  if (!io::find_chunk(src, 12, f.size(), io::Endian::Little, io::fourcc("data"), c)) return {};
  return words16(std::vector<uint8_t>(f.begin() + long(c.body), f.begin() + long(c.body + c.size)));
}

TEST_F(SampleExport, StereoPairsOneFileWithBothChannels) {
  // Halves of one channel each (as a pair the destination kept), halves of
  // two channels each, and a pair the Kontakt writer marks to go out as
  // two mono files.
  const int l1 = b.sample("one L"), r1 = b.sample("one R"), l2 = b.sample("two L"), r2 = b.sample("two R");
  const int l3 = b.sample("mono L"), r3 = b.sample("mono R");
  b.pair(l1, r1, 1);
  b.pair(l2, r2, 2);
  b.pair(l3, r3, 2);
  k.mono_halves.assign(b.bank.samples.size(), 0);
  RampSamples audio(b.bank);
  const int p = b.preset("P");
  b.layer(p, "L");
  k.mono_halves[size_t(l3)] = k.mono_halves[size_t(r3)] = 1;
  const int L = 0;
  for (int s : {l1, r1, l2, r2, l3}) b.zone(L, s);
  const formats::WriteInputs in = inputs(audio, "kontaktStruct", dir.file("Prog.nki"), p);
  k.apply_zone_loops(b.bank, p);
  k.collect_preset_zones(b.bank, p);
  k.export_samples(in, dir.path() + "/", "Prog", nullptr);
  EXPECT_EQ(refs(), std::vector<std::string>({"one L.wav", "two L.wav", "mono L.wav"}));
  for (auto [name, left, right] : {std::tuple{"one L.wav", l1, r1}, std::tuple{"two L.wav", l2, r2}}) {
    int channels = 0;
    const std::vector<int16_t> v = frames_of(dir.file(name), &channels);
    EXPECT_EQ(channels, 2) << name;
    ASSERT_EQ(v.size(), 200u) << name;
    EXPECT_EQ(v[0], left * 100);
    EXPECT_EQ(v[1], right * 100) << name << ": the right half's audio";
    EXPECT_EQ(v[199], right * 100 + 99);
  }
  int channels = 0;
  EXPECT_EQ(frames_of(dir.file("mono L.wav"), &channels).size(), 100u);
  EXPECT_EQ(channels, 1);
}

// Within one conversion a sample file is written once: a later program
// that plays the sample alike refers to the file again; one that loops it
// differently, or a later conversion, gets a file of its own.
TEST_F(SampleExport, EachSampleFileIsWrittenOncePerConversion) {
  const int s = b.sample("S"), t = b.sample("T");
  RampSamples audio(b.bank);
  ASSERT_TRUE(export_preset({s}, audio, "One"));
  const auto first_write = fs::last_write_time(dir.file("S.wav"));
  ASSERT_TRUE(export_preset({t}, audio, "Two"));
  EXPECT_EQ(refs(), std::vector<std::string>({"S.wav", "T.wav"})) << "the program of Two refers to One's file";
  EXPECT_FALSE(fs::exists(dir.file("S(1).wav")));
  EXPECT_EQ(fs::last_write_time(dir.file("S.wav")), first_write);
  const auto fetched = audio.fetched.size();
  ASSERT_TRUE(export_preset({}, audio, "Three"));
  EXPECT_EQ(audio.fetched.size(), fetched) << "nothing fetched again";

  // The same sample looped by its zone is another file.
  b.gen(0, GEN_SAMPLE_MODES, 1);
  b.z(0).loop_start = 10, b.z(0).loop_end = 90;
  ASSERT_TRUE(export_preset({}, audio, "Four"));
  EXPECT_EQ(refs(), std::vector<std::string>({"S(1).wav", "T.wav"}));

  // The next conversion never writes over what this one wrote.
  run.restart();
  ASSERT_TRUE(export_preset({}, audio, "Five"));
  EXPECT_EQ(refs(), std::vector<std::string>({"S(2).wav", "T(1).wav"}));
}

TEST_F(SampleExport, ExistingFilesAndFailures) {
  const int s = b.sample("S"), t = b.sample("T");
  RampSamples audio(b.bank);
  write_file(dir.file("S.wav"), {1, 2, 3});
  k.overwrite_mode = 2;
  ASSERT_TRUE(export_preset({s}, audio));
  EXPECT_EQ(read_file(dir.file("S.wav")).size(), 3u);
  EXPECT_EQ(report.lines.back(), "Skipped 'S.wav' (file exists)");
  k.overwrite_mode = 3;
  ASSERT_TRUE(export_preset({}, audio));
  EXPECT_EQ(read_file(dir.file("S.wav")).size(), 3u);
  k.overwrite_mode = 0;

  // A file or folder of the sample's name is never written over: the sample
  // takes the next free name, and the program refers to it.
  fs::create_directories(dir.file("T.wav"));
  ASSERT_TRUE(export_preset({s, t}, audio));
  EXPECT_EQ(refs(), std::vector<std::string>({"S(1).wav", "T(1).wav"}));
  EXPECT_EQ(read_file(dir.file("S.wav")).size(), 3u);
  EXPECT_GT(read_file(dir.file("S(1).wav")).size(), 3u);
  EXPECT_TRUE(fs::is_directory(dir.file("T.wav")));

  // A file that can't be written, in a conversion of its own: the reason
  // says so, and nothing is left.
  run.restart();
  std::string error;
  {
    FileSizeLimit limit(40);
    EXPECT_FALSE(export_preset({t}, audio, "Prog", &error));
  }
  EXPECT_EQ(error.rfind("Can't write to file " + dir.file(""), 0), 0u) << error;
  EXPECT_NE(error.find("(2).wav (the file is too large for this file system)"), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(dir.file("S(2).wav")));
  EXPECT_FALSE(fs::exists(dir.file("T(2).wav")));

  // A sample whose audio cannot be read has no file: the program may not name it.
  audio.fail = true;
  report.lines.clear();
  error.clear();
  EXPECT_FALSE(export_preset({}, audio, "Prog", &error));
  EXPECT_NE(std::find(report.lines.begin(), report.lines.end(), "===> ERROR: Reading sample 0  'S'"),
            report.lines.end());
  EXPECT_NE(error.find("(the audio of sample 'S' could not be read)"), std::string::npos) << error;
}

}  // namespace
}  // namespace vrlp::test
