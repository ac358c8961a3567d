// STS and Akai S1000/S3000 programs open with their sample files: the kind
// from the blocks, zones from the keygroup bytes, sample heads from WAV,
// AIFF and Akai files, and paths that never lead out of the program's folder.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "formats/akai/sts.h"
#include "tests/formats/akai_fixture.h"

namespace vrlp::test {
namespace {

using formats::ReadResult;
namespace STS = formats::STS;

ReadResult read_program(SF2& bank, const std::string& path, RecordingReporter& report) {
  FormOptions options;
  auto src = io::FileSource::open(path);
  EXPECT_TRUE(src) << path;
  if (!src) return {};
  return STS::read({bank, src.get(), path, 0, options, report});
}

float sts_gen(const ZONEDATA& z, int g) { return z.gen_set[g] ? z.gens[g] : NAN; }

TEST(StsReader, KindFromTheBlocks) {
  TempDir dir;
  StsKeygroup k;
  k.zones = {{.name = "A"}};
  std::vector<uint8_t> c_block(192, 0);
  c_block[0] = 'C';
  std::vector<uint8_t> odd(192, 0);
  odd[0] = 7;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* label;  // nullptr: refused
    uint32_t zones;
  };
  const Case cases[] = {
      {"192-byte blocks to the end", join({sts_header("P"), sts_keygroup(k), sts_keygroup(k)}), "Akai S3000 Program",
       2},
      {"a C block passed over", join({sts_header("P"), sts_keygroup(k), c_block, sts_keygroup(k)}),
       "Akai S3000 Program", 2},
      {"then CW records", join({sts_header("P"), sts_keygroup(k), cw_record({"A.wav"})}), "STS Program", 1},
      {"150-byte blocks",
       join({sts_header("P", 150), sts_keygroup(k, 150), sts_keygroup(k, 150), sts_keygroup(k, 150)}),
       "Akai S1000 Program", 3},
      {"a block of no kind", join({sts_header("P"), odd}), nullptr, 0},
  };
  for (const Case& c : cases) {
    SF2 bank;
    bank.allocate(1, 2, 1, 1);
    bank.sample_count = 1;
    set_text(bank.samples[0].name, "kept");
    ASSERT_TRUE(write_file(dir.file("p.p"), c.bytes));
    RecordingReporter report;
    const ReadResult r = read_program(bank, dir.file("p.p"), report);
    if (!c.label) {
      EXPECT_FALSE(r.ok) << c.what;
      EXPECT_FALSE(r.error.empty()) << c.what;
      EXPECT_STREQ(bank.samples[0].name, "kept") << c.what;
      continue;
    }
    ASSERT_TRUE(r.ok) << c.what << ": " << r.error;
    EXPECT_EQ(r.label, c.label) << c.what;
    EXPECT_EQ(bank.zone_count, c.zones) << c.what;
  }
}

TEST(StsReader, AkaiProgramWithItsSampleFiles) {
  TempDir dir;
  // PIANO: 22050 Hz class, 64 cents above plus one semitone, a loop point 80
  // with length 40. BELL: an exact rate of 32000 Hz (played as that, whatever
  // the rate class says) and a start marker.
  ASSERT_TRUE(write_file(dir.file("piano.S"), akai_sample_file({.rate_class = 0, .root = 62, .fraction = 64,
                                                                 .semitones = 1})));
  ASSERT_TRUE(write_file(dir.file("BELL.s"), akai_sample_file({.loops = 0, .samples = 200, .start = 20,
                                                                .exact_rate = 32000})));
  StsKeygroup a{.low = 36, .high = 59, .fraction = 128, .cutoff = 99, .attack = 50, .decay = 50, .sustain = 50,
                .release = 66, .mute = 3, .zones = {}};
  a.constant_pitch[1] = 1;
  a.start[0] = 1234;
  a.zones = {{.name = "PIANO", .vel_low = 1, .vel_high = 90, .semitones = 1, .loudness = -10, .pan = 20},
             {.name = "BELL", .playback = 3}};
  StsKeygroup b{.low = 60, .high = 127, .cutoff = 54, .zones = {}};
  b.resonance = 8;
  b.zones = {{}, {}, {.name = "PIANO", .filter = 7}};
  std::vector<uint8_t> header = sts_header("GRAND 1");
  header[21] = uint8_t(int8_t(-2));
  header[24] = 10;
  header[23] = 93;  // -3.6 dB
  ASSERT_TRUE(write_file(dir.file("grand.p"), join({header, sts_keygroup(a), sts_keygroup(b)})));

  SF2 bank;
  RecordingReporter report;
  const ReadResult r = read_program(bank, dir.file("grand.p"), report);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.label, "Akai S3000 Program");
  EXPECT_STREQ(bank.presets[1].name, "GRAND 1     ");
  EXPECT_STREQ(bank.layers[0].name, "Layer 1");
  EXPECT_EQ(bank.layers[0].gens[GEN_COARSE_TUNE], -2);
  EXPECT_EQ(bank.layers[0].gens[GEN_PAN], 100);
  EXPECT_EQ(bank.layers[0].gens[GEN_ATTENUATION], SF2::round_int(3.6 / 0.0385));
  ASSERT_EQ(bank.sample_count, 2u);
  ASSERT_EQ(bank.zone_count, 3u);

  const SAMPLEDATA& piano = bank.samples[0];
  EXPECT_STREQ(piano.name, "PIANO");
  EXPECT_EQ(piano.source_path, dir.file("piano.S"));
  EXPECT_EQ(piano.file_kind, 3);
  EXPECT_EQ(piano.rate, 22050.0f);
  EXPECT_EQ(piano.root_key, 62);
  EXPECT_NEAR(piano.fine_tune, 164, 1e-4);
  EXPECT_EQ(piano.data_offset, 150);
  EXPECT_EQ(piano.data_bytes, 200);
  EXPECT_EQ(piano.loop_start, 40);
  EXPECT_EQ(piano.loop_end, 80);
  EXPECT_EQ(piano.loop_mode, 1);
  const SAMPLEDATA& bell = bank.samples[1];
  EXPECT_EQ(bell.rate, 32000.0f);
  EXPECT_EQ(bell.fine_tune, 0);
  EXPECT_EQ(bell.data_offset, 150 + 40);  // 20 frames after the start marker
  EXPECT_EQ(bell.data_bytes, 400 - 40);
  EXPECT_EQ(bell.loop_mode, 0);

  const ZONEDATA& z = bank.zones[0];
  EXPECT_EQ(sts_gen(z, GEN_KEY_RANGE), 36 + 256 * 59);
  EXPECT_EQ(sts_gen(z, GEN_VEL_RANGE), 1 + 256 * 90);
  // Sample 164 cents + keygroup -50 (-128/256 semitone) + one semitone: 214 cents.
  EXPECT_NEAR(sts_gen(z, GEN_FINE_TUNE), 14, 1e-3);
  EXPECT_EQ(sts_gen(z, GEN_COARSE_TUNE), 2);
  EXPECT_EQ(sts_gen(z, GEN_ROOT_KEY), 62);
  EXPECT_EQ(sts_gen(z, GEN_PAN), 200);
  EXPECT_NEAR(sts_gen(z, GEN_ATTENUATION), -10 * 0.6 * -25.974026, 1e-3);
  EXPECT_EQ(sts_gen(z, GEN_EXCLUSIVE_CLASS), 4);
  EXPECT_EQ(sts_gen(z, GEN_SAMPLE_MODES), 1);
  EXPECT_EQ(z.start_override, 1234);
  EXPECT_NEAR(sts_gen(z, GEN_FILTER_CUTOFF), 1200 * std::log2(20000.0) - 3638, 1e-2);
  EXPECT_TRUE(std::isnan(sts_gen(z, GEN_FILTER_Q)));
  EXPECT_NEAR(sts_gen(z, GEN_VOL_ENV_ATTACK), 1200 * std::log2(0.0512), 1e-2);
  EXPECT_NEAR(sts_gen(z, GEN_VOL_ENV_DECAY), 1200 * std::log2(0.161), 1e-2);
  EXPECT_NEAR(sts_gen(z, GEN_VOL_ENV_SUSTAIN), 295, 1e-3);
  EXPECT_NEAR(sts_gen(z, GEN_VOL_ENV_RELEASE), 0, 1e-3);
  EXPECT_TRUE(std::isnan(sts_gen(z, GEN_SCALE_TUNING)));
  // Zone 2 plays BELL without its loop and at constant pitch.
  EXPECT_FALSE(bank.zones[1].gen_set[GEN_SAMPLE_MODES]);
  EXPECT_EQ(sts_gen(bank.zones[1], GEN_SCALE_TUNING), 0);
  // Keygroup 2: cutoff byte 54 + filter offset 7 = 61 (300 Hz), resonance step 8 (500: 6 dB).
  EXPECT_NEAR(sts_gen(bank.zones[2], GEN_FILTER_CUTOFF), 1200 * std::log2(300.0) - 3638, 1e-2);
  EXPECT_NEAR(sts_gen(bank.zones[2], GEN_FILTER_Q), 60, 1e-3);
  EXPECT_EQ(bank.zones[2].sample, 0);
}

// The fine tunes an Akai sampler stores are signed: a sample's in cents, a
// keygroup's and a zone's in 256ths of a semitone (-128..127, -50..+50
// cents). An STS program's keygroup and zone fine tunes are the share of a
// semitone above its semitones (0..255), as its writer stores a tune below.
TEST(StsReader, FineTunesAreSignedOnTheAkaiSamplers) {
  TempDir dir;
  struct Case {
    const char* what;
    size_t block;  // 192: S3000 (or STS with its "CW" record), 150: S1000
    bool sts;
    uint8_t sample_fine, keygroup_fine, zone_fine;
    double cents;  // what the zone plays above its root key
  };
  const Case cases[] = {
      // +10 c, -10/256 semitone, -128/256 semitone.
      {"S3000", 192, false, 0x0A, 0xF6, 0x80, 10 - 1000.0 / 256 - 50},
      // -10 c, -128/256, +10/256 semitone (a zone's rounded to a cent).
      {"S1000", 150, false, 0xF6, 0x80, 0x0A, -10 - 50 + 4},
      // The sample file is Akai's all the same: +10 c, then 246/256 and 128/256 semitone.
      {"STS", 192, true, 0x0A, 0xF6, 0x80, 10 + 24600.0 / 256 + 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AkaiSample a{.loops = 0, .fraction = c.sample_fine};
    ASSERT_TRUE(write_file(dir.file("T.s"), akai_sample_file(a)));
    StsKeygroup k{.fraction = c.keygroup_fine, .zones = {}};
    k.zones = {{.name = "T", .fraction = c.zone_fine}};
    std::vector<uint8_t> program = join({sts_header("P", c.block), sts_keygroup(k, c.block)});
    if (c.sts) program = join({program, cw_record({"T.s"})});
    ASSERT_TRUE(write_file(dir.file("p.p"), program));
    SF2 bank;
    RecordingReporter report;
    const ReadResult r = read_program(bank, dir.file("p.p"), report);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(bank.zone_count, 1u);
    const ZONEDATA& z = bank.zones[0];
    const double coarse = z.gen_set[GEN_COARSE_TUNE] ? z.gens[GEN_COARSE_TUNE] : 0;
    const double fine = z.gen_set[GEN_FINE_TUNE] ? z.gens[GEN_FINE_TUNE] : 0;
    EXPECT_NEAR(100 * coarse + fine, c.cents, 1e-3);
  }
}

// A program read in part says in one line what it lost: keygroups its header
// counts and the file lacks, a keygroup cut by the end of the file, the "CW"
// records cut; a whole program says nothing.
TEST(StsReader, CutProgramsTellWhatTheyLost) {
  TempDir dir;
  StsKeygroup k;
  k.zones = {{.name = "A"}};
  std::vector<uint8_t> s3000 = join({sts_header("P"), sts_keygroup(k), sts_keygroup(k)});
  s3000[42] = 2;
  std::vector<uint8_t> counted = s3000;
  counted[42] = 4;
  std::vector<uint8_t> cut = join({sts_header("P", 150), sts_keygroup(k, 150), sts_keygroup(k, 150)});
  cut[42] = 2;
  cut.resize(cut.size() - 50);  // an S1000 program, its second keygroup cut
  std::vector<uint8_t> sts = join({sts_header("P"), sts_keygroup(k), sts_keygroup(k), cw_record({"A.wav"}),
                                   cw_record({"B.wav"})});
  sts[42] = 2;
  const std::vector<uint8_t> sts_cut(sts.begin(), sts.end() - 20);
  const std::string path = dir.file("p.p"), lost = path + ": ";
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    std::string line;  // "" none
  } cases[] = {
      {"whole", s3000, ""},
      {"whole STS", sts, ""},
      {"fewer keygroups than counted", counted,
       lost + "2 parts of the bank could not be read (the first: the program announces 4 keygroups, the file holds 2)."},
      {"a keygroup cut", cut,
       lost + "1 part of the bank could not be read (the first: keygroup 2 is cut by the end of the file)."},
      {"a CW record cut", sts_cut,
       lost + "1 part of the bank could not be read (the first: keygroup 2: its \"CW\" record (the names of its "
              "sample files) is cut or missing)."},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(write_file(path, c.bytes));
    SF2 bank;
    RecordingReporter report;
    const ReadResult r = read_program(bank, path, report);
    ASSERT_TRUE(r.ok) << c.what << ": " << r.error;
    std::vector<std::string> told;
    for (const std::string& l : report.lines)
      if (l.find("could not be read") != std::string::npos) told.push_back(l);
    EXPECT_EQ(told, c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line}) << c.what;
  }
  // Cut inside its header, a program no longer says what it holds: refused,
  // the loaded bank kept.
  for (const size_t size : {size_t(12), size_t(100)}) {
    ASSERT_TRUE(write_file(path, std::vector<uint8_t>(sts.begin(), sts.begin() + ptrdiff_t(size))));
    SF2 bank;
    bank.allocate(1, 2, 1, 1);
    bank.sample_count = 1;
    RecordingReporter report;
    const ReadResult r = read_program(bank, path, report);
    EXPECT_FALSE(r.ok) << size;
    EXPECT_EQ(r.error, "The program holds no keygroup: the file ends inside the program's header, at byte " +
                           std::to_string(size) + " of 150.");
    EXPECT_EQ(bank.sample_count, 1u);
  }
}

TEST(StsReader, StsPathsStayInTheProgramsFolder) {
  TempDir dir;
  namespace fs = std::filesystem;
  fs::create_directories(dir.file("prog/Drums"));
  const auto mono = wav_file(1, 44100, 16, 30, smpl_body(60, 0, false));
  ASSERT_TRUE(write_file(dir.file("secret.wav"), mono));
  // The kick's recording lies 75 cents above 60 (a pitch fraction of 3/4).
  ASSERT_TRUE(write_file(dir.file("prog/Drums/KICK.WAV"), wav_file(1, 44100, 16, 30, smpl_body(60, 0xC0000000u, false))));
  ASSERT_TRUE(write_file(dir.file("prog/Snare.wav"), mono));
  ASSERT_TRUE(write_file(dir.file("prog/Wide.wav"), wav_file(2, 48000, 16, 30, {})));
  // A "CWDT" block after the loop record: fine tune 64/256 semitone... as 1/256 units, root key 70.
  io::ByteWriter smpl;
  smpl.raw(smpl_body(61, 0, true, 3, 20).data(), 60);
  smpl.id("CWDT");
  smpl.u32le(0), smpl.u32le(0), smpl.u32le(0), smpl.u32le(29), smpl.u32le(64), smpl.u32le(70);
  ASSERT_TRUE(write_file(dir.file("prog/Tom.wav"), wav_file(1, 44100, 16, 30, smpl.bytes())));
  std::vector<uint8_t> fmt18 = fmt_body(1, 2, 96000, 24);
  fmt18.resize(18);
  ASSERT_TRUE(write_file(dir.file("prog/Odd.wav"), riff_wave({{"fmt ", fmt18}, {"data", std::vector<uint8_t>(12)}})));

  StsKeygroup k1, k2, k3;
  k1.zones = {{}, {}, {}, {}};
  k2.zones = k1.zones;
  k3.zones = k1.zones;
  const std::vector<uint8_t> program = join({
      sts_header("KIT"), sts_keygroup(k1), sts_keygroup(k2), sts_keygroup(k3),
      cw_record({"Drums/Kick.wav", "C:/Samples/Snare.wav", "../secret.wav", "/etc/hostname"}),
      cw_record({"Wide.wav", "Wide.wav", "Tom.wav"}, 255),
      cw_record({"Odd.wav"}),
  });
  ASSERT_TRUE(write_file(dir.file("prog/kit.sts"), program));
  SF2 bank;
  RecordingReporter report;
  const ReadResult r = read_program(bank, dir.file("prog/kit.sts"), report);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.label, "STS Program");
  ASSERT_EQ(bank.sample_count, 7u);
  EXPECT_EQ(bank.samples[0].source_path, dir.file("prog/Drums/KICK.WAV"));
  EXPECT_EQ(bank.samples[0].root_key, 61);  // raised 25 cents to 61
  EXPECT_NEAR(bank.samples[0].fine_tune, 25, 1e-4);
  EXPECT_EQ(bank.samples[1].source_path, dir.file("prog/Snare.wav"));  // the second candidate
  for (int i : {2, 3}) {
    EXPECT_EQ(bank.samples[i].own_file, 0) << bank.samples[i].name;
    EXPECT_EQ(bank.samples[i].data_bytes, 0);
  }
  EXPECT_TRUE(report.said("Sample file not found: '..\\secret.wav'"));
  EXPECT_STREQ(bank.samples[1].name, "Snare");

  // One stereo sample for the file two zones of a keygroup name; one zone.
  const SAMPLEDATA& wide = bank.samples[4];
  EXPECT_EQ(wide.interleaved, 1);
  EXPECT_EQ(wide.rate, 48000.0f);
  int wide_zones = 0;
  for (uint32_t z = 0; z < bank.zone_count; ++z) wide_zones += bank.zones[z].sample == 4;
  EXPECT_EQ(wide_zones, 1);
  // The sampler block's fine tune and root key replace the "smpl" head's.
  const SAMPLEDATA& tom = bank.samples[5];
  EXPECT_EQ(tom.root_key, 70);
  EXPECT_NEAR(tom.fine_tune, 25, 1e-4);
  // The WAV loop's end names its last frame: the model's end is the one after.
  EXPECT_EQ(tom.loop_start, 3);
  EXPECT_EQ(tom.loop_end, 21);
  // A "fmt " that is not 16 bytes long leaves the defaults.
  const SAMPLEDATA& odd = bank.samples[6];
  EXPECT_EQ(odd.rate, 44100.0f);
  EXPECT_EQ(odd.bits, 16);
  EXPECT_EQ(odd.channels, 1);
  // Cutoff 99 opens the filter fully even with filter type 255.
  for (uint32_t z = 0; z < bank.zone_count; ++z)
    EXPECT_NEAR(sts_gen(bank.zones[z], GEN_FILTER_CUTOFF), 1200 * std::log2(20000.0) - 3638, 1e-2);
}

// Two keygroups play one looped file: one without its loop, the other "as
// sample". The second loops whichever comes first.
// A damaged "CW" record whose paths are zeros or blanks: the line that says
// a file is missing shows what the record holds.
TEST(StsReader, MissingFilesAreShownAsStoredEvenWhenNothingIsPrintable) {
  TempDir dir;
  StsKeygroup k;
  k.zones = {{}, {}, {}, {}};
  ASSERT_TRUE(write_file(dir.file("kit.sts"), join({sts_header("KIT"), sts_keygroup(k),
                                                     cw_record({std::string(4, '\0'), "  ", "Gone.wav"})})));
  SF2 bank;
  RecordingReporter report;
  const ReadResult r = read_program(bank, dir.file("kit.sts"), report);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(report.said("Sample file not found: '\\x00\\x00\\x00\\x00'"));
  EXPECT_TRUE(report.said("Sample file not found: '  '"));
  EXPECT_TRUE(report.said("Sample file not found: 'Gone.wav'"));
}

TEST(StsReader, AKeygroupPlayingAsSampleFollowsTheFileWhateverAnotherPlays) {
  TempDir dir;
  ASSERT_TRUE(write_file(dir.file("Tri.wav"), wav_file(1, 44100, 16, 30, smpl_body(60, 0, true, 3, 20))));
  for (const bool unlooped_first : {true, false}) {
    SCOPED_TRACE(unlooped_first ? "unlooped first" : "as sample first");
    StsKeygroup plain, as_sample;
    plain.low = plain.high = 80;
    plain.zones = {{"", 0, 127, 0, 0, 0, 0, 0, 4}};
    as_sample.low = as_sample.high = 81;
    as_sample.zones = {{"", 0, 127, 0, 0, 0, 0, 0, 0}};
    const StsKeygroup& first = unlooped_first ? plain : as_sample;
    const StsKeygroup& second = unlooped_first ? as_sample : plain;
    ASSERT_TRUE(write_file(dir.file("kit.sts"), join({sts_header("KIT"), sts_keygroup(first), sts_keygroup(second),
                                                      cw_record({"Tri.wav"}), cw_record({"Tri.wav"})})));
    SF2 bank;
    RecordingReporter report;
    ASSERT_TRUE(read_program(bank, dir.file("kit.sts"), report).ok);
    ASSERT_EQ(bank.zone_count, 2u);
    ASSERT_EQ(bank.sample_count, 1u);
    for (uint32_t z = 0; z < 2; ++z) {
      const ZONEDATA& zone = bank.zones[z];
      const bool as_sample_zone = (int(sts_gen(zone, GEN_KEY_RANGE)) & 0x7F) == 81;
      if (as_sample_zone) {
        EXPECT_EQ(sts_gen(zone, GEN_SAMPLE_MODES), 1.0f);
        EXPECT_EQ(zone.loop_start, 3);
      } else {
        EXPECT_FALSE(zone.gen_set[GEN_SAMPLE_MODES]);
      }
    }
  }
}

TEST(StsReader, MonoHalvesPairByName) {
  TempDir dir;
  const auto mono = wav_file(1, 44100, 16, 30, smpl_body(60, 0, false));
  const char* names[] = {"Piano-L", "Piano-R", "StrL1", "StrR2", "Str (L)", "Str (R)"};
  std::vector<std::string> paths;
  for (const char* n : names) {
    ASSERT_TRUE(write_file(dir.file(std::string(n) + ".wav"), mono));
    paths.push_back(std::string(n) + ".wav");
  }
  StsKeygroup k;
  const std::vector<uint8_t> program =
      join({sts_header("P"), sts_keygroup(k), sts_keygroup(k), cw_record({paths[0], paths[1], paths[2], paths[3]}),
            cw_record({paths[4], paths[5]})});
  ASSERT_TRUE(write_file(dir.file("p.sts"), program));
  SF2 bank;
  RecordingReporter report;
  ASSERT_TRUE(read_program(bank, dir.file("p.sts"), report).ok);
  ASSERT_EQ(bank.sample_count, 6u);
  const char* stems[] = {"Piano", "Piano", "Str", "Str", "Str", "Str"};
  for (uint32_t i = 0; i < 6; ++i) {
    EXPECT_STREQ(bank.samples[i].name, stems[i]);
    EXPECT_EQ(bank.samples[i].stereo_role, i % 2 ? SAMPLE_RIGHT : SAMPLE_LEFT);
    EXPECT_EQ(bank.samples[i].partner, int(i % 2 ? i : i + 2));
  }
}

TEST(StsReader, AiffWithMarkersInstrumentAndApplChunks) {
  auto be16 = [](io::ByteWriter& w, uint16_t v) { w.u16be(v); };
  io::ByteWriter comm;
  be16(comm, 1);
  comm.u32be(50);
  be16(comm, 16);
  for (uint8_t b : {0x40, 0x0D, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}) comm.u8(b);
  io::ByteWriter ssnd;
  ssnd.u32be(4);  // 4 bytes before the audio
  ssnd.u32be(0);
  ssnd.zeros(4 + 100);
  io::ByteWriter mark;
  be16(mark, 2);
  be16(mark, 1), mark.u32be(10), mark.u8(3), mark.raw("beg", 3);   // name padded to even: no pad
  be16(mark, 2), mark.u32be(40), mark.u8(2), mark.raw("en", 2), mark.u8(0);
  io::ByteWriter inst;
  inst.u8(65), inst.u8(uint8_t(int8_t(-7))), inst.zeros(6);
  be16(inst, 1), be16(inst, 1), be16(inst, 2);  // sustain loop: forward, markers 1 and 2
  inst.zeros(8);
  io::ByteWriter appl;
  appl.id("CWDT");
  appl.zeros(28);
  appl.u32be(uint32_t(-128));  // offset 40 of the chunk: -128/256 semitone
  const std::vector<uint8_t> file = aiff_file({{"COMM", comm.bytes()}, {"SSND", ssnd.bytes()}, {"MARK", mark.bytes()},
                                               {"INST", inst.bytes()}, {"APPL", appl.bytes()}});
  io::MemorySource src(file.data(), file.size());
  SAMPLEDATA s;
  s.bytes_per_sample = 2;
  ASSERT_TRUE(STS::read_sample_head(src, s));
  EXPECT_EQ(s.file_kind, 1);
  EXPECT_EQ(s.channels, 1);
  EXPECT_EQ(s.bits, 16);
  EXPECT_EQ(s.rate, 22050.0f);
  EXPECT_EQ(s.data_offset, 12 + 8 + 18 + 8 + 8 + 4);
  EXPECT_EQ(s.data_bytes, 100);
  EXPECT_EQ(s.root_key, 65);
  EXPECT_EQ(s.loop_start, 10);
  EXPECT_EQ(s.loop_end, 39);
  EXPECT_EQ(s.loop_mode, 1);
  EXPECT_NEAR(s.fine_tune, -50, 1e-4);  // the APPL block's, not the INST detune

  // Marker positions beyond the signed range of the loop fields are held at its end.
  io::ByteWriter far;
  far.u16be(2);
  far.u16be(1), far.u32be(0x90000000u), far.u8(0), far.u8(0);
  far.u16be(2), far.u32be(0x80000000u), far.u8(0), far.u8(0);
  const std::vector<uint8_t> file2 =
      aiff_file({{"COMM", comm.bytes()}, {"SSND", ssnd.bytes()}, {"MARK", far.bytes()}, {"INST", inst.bytes()}});
  io::MemorySource src2(file2.data(), file2.size());
  SAMPLEDATA t;
  ASSERT_TRUE(STS::read_sample_head(src2, t));
  EXPECT_EQ(t.loop_start, 0x7FFFFFFF);
  EXPECT_EQ(t.loop_end, 0x7FFFFFFF);
}

}  // namespace
}  // namespace vrlp::test
