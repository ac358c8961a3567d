// The AKAI disc reader against akaiextract (gigtools): on an S1000 image of
// contiguous samples both see the same partitions, volumes and samples, and
// the audio akaiextract writes is the audio our reader fetches; a sample
// header's fine tune, loop and rate read as akaiextract reads them. Tunes
// akaiextract does not state (a sample's semitones, a keygroup's tune) are
// read as libgig's AKAI classes read them (tests/disks/peer/akai_tunes.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <tuple>
#include <sstream>

#include "disks/akai_cd.h"
#include "formats/akai/sts.h"
#include "model/io/endian.h"
#include "tests/disks/akai_fixture.h"
#include "tests/support/fakes.h"
#include "tests/support/pattern.h"

namespace {
using namespace vrlp::test::akai;
using vrlp::disks::AKAICD;
using vrlp::disks::DISC_OK;
using vrlp::test::Match;
using vrlp::test::Pattern;

struct Listed {
  int partitions = -1;
  std::vector<std::string> volumes;
  std::vector<std::pair<std::string, std::string>> samples;  // name, "frames rate"
};

Listed parse_listing(const std::string& out) {
  Listed l;
  std::istringstream in(out);
  std::string line;
  const Pattern partitions(R"(^Partitions: (\d+))");
  const Pattern volume(R"(^  \d+ \(\d+\) '([^']*)'\s+\[start=)");
  const Pattern sample(R"(^    Sample \d+ \(\d+\) '([^']*)')");
  const Pattern frames(R"(^        Number of samples: (\d+) \((\d+) Hz\))");
  Match m;
  while (std::getline(in, line)) {
    if (partitions.search(line, &m)) l.partitions = std::stoi(m[1]);
    else if (volume.search(line, &m)) l.volumes.push_back(m[1]);
    else if (sample.search(line, &m)) l.samples.push_back({m[1], ""});
    else if (frames.search(line, &m) && !l.samples.empty())
      l.samples.back().second = std::string(m[1]) + " " + std::string(m[2]);
  }
  return l;
}

// The 16-bit words of a WAV file's data chunk.
std::vector<int16_t> wav_words(const std::vector<uint8_t>& f) {
  for (size_t p = 12; p + 8 <= f.size();) {
    const uint32_t size = vrlp::io::get_u32le(f.data() + p + 4);
    if (std::memcmp(f.data() + p, "data", 4) == 0) {
      std::vector<int16_t> w(std::min<size_t>(size, f.size() - p - 8) / 2);
      std::memcpy(w.data(), f.data() + p + 8, w.size() * 2);
      return w;
    }
    p += 8 + size + (size & 1);
  }
  return {};
}

// The tune bytes libgig's AKAI classes read from a disc image, by the peer
// program's line: "sample NAME", "keygroup PROGRAM K" (names with "_" for
// blanks); each the signed semitone and cents bytes.
struct LibgigTune {
  int semitones = 0, cents = 0;
};
std::map<std::string, LibgigTune> libgig_tunes(const std::string& image, std::string& out) {
  std::map<std::string, LibgigTune> tunes;
  int status = -1;
  out = vrlp::test::run_tool("'" + std::string(VRLP_AKAI_TUNES) + "' '" + image + "'", &status);
  EXPECT_EQ(status, 0) << out;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string kind, partition, volume, name, k, z;
    LibgigTune t;
    f >> kind >> partition >> volume >> name;
    if (kind == "sample") {
      f >> t.semitones >> t.cents;
      tunes[kind + " " + name] = t;
    } else if (kind == "keygroup") {
      f >> k >> t.semitones >> t.cents;
      tunes[kind + " " + name + " " + k] = t;
    }
  }
  return tunes;
}

// Opens the image as a disc and reads the directory of its one volume (of
// its first partition).
::testing::AssertionResult ap_open_only_volume(vrlp::disks::DiscSource& disc, AKAICD& reader, const SETTINGS& options,
                                               const std::vector<uint8_t>& image, const char* name) {
  disc.open_image_bytes(image, name);
  disc.read_capacity();
  reader.list_akai_partitions(disc, options);
  const size_t volumes = reader.list_volumes(0, options).size();
  if (volumes != 1) return ::testing::AssertionFailure() << name << " holds " << volumes << " volumes, not one";
  reader.current_volume = 0;
  if (reader.read_akai_volume_directory(disc) != DISC_OK)
    return ::testing::AssertionFailure() << "the volume directory of " << name << " could not be read";
  return ::testing::AssertionSuccess();
}

TEST(AkaiCdPeer, AkaiextractSeesTheSameDiscAndAudio) {
  DiscBuilder d;
  const int a = d.add_partition();
  const int one = d.add_volume(a, "VOLUME ONE", 1);
  SampleSpec piano;
  piano.name = "PIANO C3";
  piano.words = ramp(5000, -2000, 3);
  d.add_file(a, one, piano.name, TYPE_S1000_SAMPLE, sample_file(piano));
  SampleSpec bass;
  bass.name = "BASS";
  bass.words = ramp(300, 100, 7);
  bass.bandwidth = 0;
  bass.rate = 22050;
  d.add_file(a, one, bass.name, TYPE_S1000_SAMPLE, sample_file(bass));
  // Every volume holds a program (akaiextract lists the samples of a volume
  // without one over and over).
  auto add_program = [&](int p, int v, const std::string& name, const std::string& sample) {
    ProgramSpec prog;
    prog.name = name;
    KeygroupSpec k;
    k.zones = {{sample}};
    prog.keygroups = {k};
    d.add_file(p, v, name, TYPE_S1000_PROGRAM, program_file(prog));
  };
  add_program(a, one, "PIANO", "PIANO C3");
  const int two = d.add_volume(a, "VOLUME TWO", 1);
  SampleSpec pad;
  pad.name = "PAD";
  pad.words = ramp(9000, 4000, -1);
  pad.rate = 32000;
  d.add_file(a, two, pad.name, TYPE_S1000_SAMPLE, sample_file(pad));
  add_program(a, two, "STRINGS", "PAD");
  const int b = d.add_partition();
  const int drums = d.add_volume(b, "DRUMS", 1);
  SampleSpec kick;
  kick.name = "KICK";
  kick.words = ramp(1200, -9000, 11);
  d.add_file(b, drums, kick.name, TYPE_S1000_SAMPLE, sample_file(kick));
  add_program(b, drums, "KIT", "KICK");
  const std::vector<uint8_t> image = d.build();

  vrlp::test::TempDir dir;
  ASSERT_TRUE(vrlp::test::write_file(dir.file("s1000.iso"), image));
  int status = -1;
  const std::string out = vrlp::test::run_tool(
      "echo y | akaiextract '" + dir.file("s1000.iso") + "' '" + dir.file("out") + "'", &status);
  ASSERT_EQ(status, 0) << out;
  const Listed peer = parse_listing(out);

  // Ours: every partition, every volume, every sample with its frames and rate.
  vrlp::disks::DiscSource disc;
  disc.open_image_bytes(image, "s1000.iso");
  disc.read_capacity();
  AKAICD reader;
  const SETTINGS options;
  reader.list_akai_partitions(disc, options);
  Listed ours;
  ours.partitions = reader.partition_count;
  std::vector<std::pair<std::string, std::vector<int16_t>>> audio;
  for (int p = 0; p < reader.partition_count; ++p) {
    const std::vector<std::string> volumes = reader.list_volumes(p, options);
    for (size_t v = 0; v < volumes.size(); ++v) {
      ours.volumes.push_back(volumes[v]);
      SF2 bank;
      reader.current_volume = int32_t(v);
      ASSERT_EQ(reader.read_akai_volume_directory(disc), DISC_OK);
      reader.read_akai_volume_samples(bank);
      for (uint16_t s = 0; s < bank.sample_count; ++s) {
        SAMPLEBUFFERS buffers;
        reader.read_akai_cd_sample(disc, bank, s, 0, &buffers, std::string());
        const SAMPLEDATA& h = bank.samples[s];
        ours.samples.push_back({h.name, std::to_string(h.data_bytes / 2) + " " + std::to_string(int(h.rate))});
        std::vector<int16_t> w(buffers.left_bytes / 2);
        std::memcpy(w.data(), buffers.left.data(), w.size() * 2);
        audio.push_back({h.name, w});
      }
    }
  }
  EXPECT_EQ(ours.partitions, peer.partitions);
  EXPECT_EQ(ours.volumes, peer.volumes);
  EXPECT_EQ(ours.samples, peer.samples);
  ASSERT_EQ(audio.size(), 4u);
  for (const auto& [name, words] : audio) {
    SCOPED_TRACE(name);
    EXPECT_EQ(words, wav_words(vrlp::test::read_file(dir.file("out/" + name + ".wav"))));
  }
}

// Lengths whose last block holds fewer bytes than the first block's header
// (150 bytes on an S1000 volume): the tail lies in a block of its own, which
// must be read too.
TEST(AkaiCdPeer, SampleTailsInTheirOwnBlockAreRead) {
  // Words w give 2w bytes of audio: 2w mod 8192 lies above 8192 - 150.
  const std::vector<size_t> lengths = {4022, 4090, 4095, 8187};
  DiscBuilder d;
  const int a = d.add_partition();
  const int v = d.add_volume(a, "TAILS", 1);
  ProgramSpec prog;
  prog.name = "TAILS";
  KeygroupSpec k;
  std::vector<std::string> names;
  for (size_t n = 0; n < lengths.size(); ++n) {
    SampleSpec spec;
    spec.name = "TAIL " + std::to_string(n);
    spec.words = ramp(lengths[n], -4000 + int(n) * 100, 1);
    d.add_file(a, v, spec.name, TYPE_S1000_SAMPLE, sample_file(spec));
    names.push_back(spec.name);
    k.zones.push_back({spec.name});
  }
  prog.keygroups = {k};
  d.add_file(a, v, prog.name, TYPE_S1000_PROGRAM, program_file(prog));
  const std::vector<uint8_t> image = d.build();

  vrlp::test::TempDir dir;
  ASSERT_TRUE(vrlp::test::write_file(dir.file("tails.iso"), image));
  int status = -1;
  const std::string out = vrlp::test::run_tool(
      "echo y | akaiextract '" + dir.file("tails.iso") + "' '" + dir.file("out") + "'", &status);
  ASSERT_EQ(status, 0) << out;

  vrlp::disks::DiscSource disc;
  AKAICD reader;
  const SETTINGS options;
  ASSERT_TRUE(ap_open_only_volume(disc, reader, options, image, "tails.iso"));
  SF2 bank;
  reader.read_akai_volume_samples(bank);
  ASSERT_EQ(bank.sample_count, lengths.size());
  for (uint16_t n = 0; n < bank.sample_count; ++n) {
    SCOPED_TRACE(lengths[n]);
    SAMPLEBUFFERS buffers;
    reader.read_akai_cd_sample(disc, bank, n, 0, &buffers, std::string());
    ASSERT_EQ(buffers.left_bytes, 2 * lengths[n]);
    std::vector<int16_t> words(buffers.left_bytes / 2);
    std::memcpy(words.data(), buffers.left.data(), words.size() * 2);
    const std::vector<int16_t> peer = wav_words(vrlp::test::read_file(dir.file("out/" + names[n] + ".wav")));
    ASSERT_EQ(peer.size(), lengths[n]) << out;
    EXPECT_EQ(words, peer);
  }
  EXPECT_EQ(reader.read_errors, 0);
}

// What akaiextract writes of a sample's header into its WAV's "smpl" chunk:
// the unity note, the pitch fraction in cents, and per loop the two words it
// stores (the loop marker, then the loop length less one).
struct AkpeerSmpl {
  bool found = false;
  int64_t unity = 0;
  int cents = 0;
  std::vector<std::pair<uint32_t, uint32_t>> loops;
};

AkpeerSmpl akpeer_smpl(const std::vector<uint8_t>& f) {
  AkpeerSmpl out;
  for (size_t p = 12; p + 8 <= f.size();) {
    const uint32_t size = vrlp::io::get_u32le(f.data() + p + 4);
    const uint8_t* c = f.data() + p + 8;
    if (std::memcmp(f.data() + p, "smpl", 4) == 0 && size >= 36 && p + 8 + size <= f.size()) {
      out.found = true;
      out.unity = int32_t(vrlp::io::get_u32le(c + 12));
      out.cents = int(std::lround(double(vrlp::io::get_u32le(c + 16)) * 100.0 / 4294967296.0));
      const uint32_t n = vrlp::io::get_u32le(c + 28);
      for (uint32_t l = 0; l < n && 36 + 24 * (l + 1) <= size; ++l)
        out.loops.push_back({vrlp::io::get_u32le(c + 36 + 24 * l + 8), vrlp::io::get_u32le(c + 36 + 24 * l + 12)});
      return out;
    }
    p += 8 + size + (size & 1);
  }
  return out;
}

// A sample header's tune, loop marker and bandwidth byte, read by us and by
// akaiextract. akaiextract states the fine tune as the pitch fraction (a
// negative one taken upward from the note below, the unity note kept at the
// root), keeps the root key as the unity note, applies no correction for the
// bandwidth byte (the rate it lists is the header's), and writes the loop
// marker with the loop's length: the loop ends at the marker and begins that
// many words before it. The semitone byte it leaves out: libgig reads it, and
// the whole tune is its semitones and cents. Our audio begins at the play
// start, akaiextract's at the file's first word. The same sample files read
// loose (".s", as a program beside them names them) give the same.
TEST(AkaiCdPeer, SampleTuneLoopAndRateAsAkaiextractReadsThem) {
  struct Row {
    const char* name;
    bool s3000;
    uint8_t fine;
    int8_t semitone;
    uint8_t bandwidth;
    uint16_t rate;
    uint8_t root;
    uint32_t at, length;
    int32_t start;
  };
  const Row rows[] = {
      {"FINE UP", false, 0x0A, 0, 1, 44100, 60, 0, 0, 0},
      {"FINE 80", false, 0x80, 0, 1, 44100, 60, 0, 0, 0},
      {"FINE DOWN", false, 0xF6, 0, 1, 44100, 48, 0, 0, 0},
      {"SEMI DOWN", false, 0xF6, -3, 1, 44100, 60, 0, 0, 0},
      {"SEMI UP", false, 0x0A, 12, 1, 44100, 60, 0, 0, 0},
      {"LOOP", false, 0, 0, 1, 44100, 60, 3000, 1000, 0},
      {"LOOP START", false, 0, 0, 1, 44100, 60, 3000, 1000, 100},
      {"LOOP S3000", true, 0, 0, 1, 44100, 60, 3007, 1000, 0},
      {"SEMI S3000", true, 0x14, -7, 1, 44100, 60, 0, 0, 0},
      {"BW0 44K", false, 0, 0, 0, 44100, 60, 0, 0, 0},
      {"BW1 44K", false, 0, 0, 1, 44100, 60, 0, 0, 0},
      {"BW0 22K", false, 0, 0, 0, 22050, 60, 0, 0, 0},
      {"BW1 22K", false, 0, 0, 1, 22050, 60, 0, 0, 0},
  };
  DiscBuilder d;
  const int a = d.add_partition();
  const int s1000 = d.add_volume(a, "S1000", 1);
  // akaiextract knows the S1000's file types only: the S3000 volume's sample
  // is typed so, its header (192 bytes) is the S3000's.
  const int s3000 = d.add_volume(a, "S3000", 3);
  std::vector<std::string> s1000_names, s3000_names;
  std::vector<std::vector<uint8_t>> loose_files;
  for (const Row& row : rows) {
    SampleSpec s;
    s.s3000 = row.s3000;
    s.name = row.name;
    s.words = ramp(5000, -2500, 1);
    s.fine = row.fine;
    s.semitone = row.semitone;
    s.bandwidth = row.bandwidth;
    s.rate = row.rate;
    s.root = row.root;
    s.loops = row.length ? 1 : 0;
    s.loop_at = row.at;
    s.loop_length = row.length;
    s.start = row.start;
    loose_files.push_back(sample_file(s));
    d.add_file(a, row.s3000 ? s3000 : s1000, s.name, TYPE_S1000_SAMPLE, sample_file(s));
    (row.s3000 ? s3000_names : s1000_names).push_back(s.name);
  }
  for (const auto& [v, names, prog_name] : {std::tuple{s1000, s1000_names, "ONE"}, {s3000, s3000_names, "THREE"}}) {
    ProgramSpec prog;
    prog.name = prog_name;
    KeygroupSpec k;
    for (size_t n = 0; n < names.size() && n < 4; ++n) k.zones.push_back({names[n]});
    prog.keygroups = {k};
    d.add_file(a, v, prog.name, TYPE_S1000_PROGRAM, program_file(prog));
  }
  const std::vector<uint8_t> image = d.build();

  vrlp::test::TempDir dir;
  ASSERT_TRUE(vrlp::test::write_file(dir.file("tune.iso"), image));
  int status = -1;
  const std::string out = vrlp::test::run_tool(
      "echo y | akaiextract '" + dir.file("tune.iso") + "' '" + dir.file("out") + "'", &status);
  ASSERT_EQ(status, 0) << out;
  const Listed listed = parse_listing(out);
  ASSERT_NE(std::string(VRLP_AKAI_TUNES), "") << "libgig's AKAI library (libgig-dev, scripts/deps.sh) is needed";
  std::string said;
  std::map<std::string, LibgigTune> libgig = libgig_tunes(dir.file("tune.iso"), said);

  vrlp::disks::DiscSource disc;
  disc.open_image_bytes(image, "tune.iso");
  disc.read_capacity();
  AKAICD reader;
  const SETTINGS options;
  reader.list_akai_partitions(disc, options);
  std::map<std::string, SAMPLEDATA> ours;
  ASSERT_EQ(reader.list_volumes(0, options).size(), 2u);
  for (int32_t v = 0; v < 2; ++v) {
    reader.current_volume = v;
    ASSERT_EQ(reader.read_akai_volume_directory(disc), DISC_OK);
    SF2 bank;
    reader.read_akai_volume_samples(bank);
    for (uint16_t s = 0; s < bank.sample_count; ++s) {
      reader.read_akai_cd_sample(disc, bank, s, 5, nullptr, std::string());
      ours[bank.samples[s].name] = bank.samples[s];
    }
  }
  ASSERT_EQ(ours.size(), std::size(rows));

  for (size_t r = 0; r < std::size(rows); ++r) {
    const Row& row = rows[r];
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(ours.count(row.name));
    ASSERT_EQ(ours[row.name].disc_header_read, 1);
    const std::string loose_path = dir.file("loose" + std::to_string(r) + ".s");
    ASSERT_TRUE(vrlp::test::write_file(loose_path, loose_files[r]));
    SAMPLEDATA loose;
    ASSERT_TRUE(vrlp::formats::STS::read_sample_file(loose_path, loose));
    const auto peer_rate = std::find_if(listed.samples.begin(), listed.samples.end(),
                                        [&](const auto& s) { return s.first == row.name; });
    ASSERT_NE(peer_rate, listed.samples.end()) << out;
    const AkpeerSmpl peer = akpeer_smpl(vrlp::test::read_file(dir.file("out/" + std::string(row.name) + ".wav")));
    ASSERT_TRUE(peer.found) << out;
    ASSERT_EQ(peer.loops.size(), row.length ? 1u : 0u);

    for (const auto& [what, h] : {std::pair<const char*, const SAMPLEDATA&>{"disc", ours[row.name]}, {"loose", loose}}) {
      SCOPED_TRACE(what);
      EXPECT_EQ(std::to_string(int(h.rate)), peer_rate->second.substr(peer_rate->second.find(' ') + 1));
      EXPECT_EQ(h.root_key, peer.unity);
      const int cents = int(std::lround(h.fine_tune));
      EXPECT_EQ(((cents % 100) + 100) % 100, peer.cents) << cents;
      if (peer.cents == 0 && row.semitone == 0) {
        EXPECT_EQ(cents, 100 * (peer.unity - row.root)) << "a sample played at its root and rate";
      }
      std::string key = std::string("sample ") + row.name;
      std::replace(key.begin() + 7, key.end(), ' ', '_');
      ASSERT_EQ(libgig.count(key), 1u) << said;
      EXPECT_EQ(cents, 100 * libgig[key].semitones + libgig[key].cents);
      if (peer.loops.empty()) {
        EXPECT_EQ(h.loop_mode, 0);
        continue;
      }
      EXPECT_NE(h.loop_mode, 0);
      const int64_t end = int64_t(peer.loops[0].first) - row.start;
      EXPECT_EQ(h.loop_end, end);
      EXPECT_EQ(h.loop_start, end - (int64_t(peer.loops[0].second) + 1));
    }
  }
}

// A keygroup's tune bytes as libgig's AKAI classes read them: the semitones
// and the cents byte, signed, -128..127 spanning -50..+50 cents (256ths of a
// semitone). Each keygroup here plays one zone of no tune of its own on keys
// of its own, so the zone's tune is the keygroup's: whole cents, to the
// nearest. (libgig does not read the velocity zones' tune bytes, and reads
// the program's one byte early: those it cannot judge; akai_cd_test holds
// them to the layout's signed 256ths.)
TEST(AkaiCdPeer, KeygroupTunesAsLibgigReadsThem) {
  ASSERT_NE(std::string(VRLP_AKAI_TUNES), "") << "libgig's AKAI library (libgig-dev, scripts/deps.sh) is needed";
  const struct {
    uint8_t fine;
    int8_t semitone;
  } rows[] = {{0x0A, 0}, {0xF6, 0}, {0x80, 1}, {0x7F, -2}, {0xCD, 3}, {0x33, -12}, {0x00, 7}, {0xFF, -1}};
  DiscBuilder d;
  const int a = d.add_partition();
  const int v = d.add_volume(a, "TUNES", 1);
  SampleSpec tone;
  tone.name = "TONE";
  tone.words = ramp(2000, -1000, 1);
  d.add_file(a, v, tone.name, TYPE_S1000_SAMPLE, sample_file(tone));
  ProgramSpec prog;
  prog.name = "TUNED";
  for (size_t k = 0; k < std::size(rows); ++k) {
    KeygroupSpec g;
    g.low_key = uint8_t(10 * k), g.high_key = uint8_t(10 * k + 9);
    g.fine = rows[k].fine, g.semitone = rows[k].semitone;
    g.zones = {{"TONE"}};
    prog.keygroups.push_back(g);
  }
  d.add_file(a, v, prog.name, TYPE_S1000_PROGRAM, program_file(prog));
  const std::vector<uint8_t> image = d.build();
  vrlp::test::TempDir dir;
  ASSERT_TRUE(vrlp::test::write_file(dir.file("tunes.iso"), image));
  std::string said;
  std::map<std::string, LibgigTune> libgig = libgig_tunes(dir.file("tunes.iso"), said);

  vrlp::disks::DiscSource disc;
  AKAICD reader;
  const SETTINGS options;
  ASSERT_TRUE(ap_open_only_volume(disc, reader, options, image, "tunes.iso"));
  SF2 bank;
  reader.read_akai_volume_samples(bank);
  reader.read_akai_volume_programs(disc, bank, options);
  reader.read_akai_programs(disc, bank, options);
  ASSERT_EQ(bank.zone_count, std::size(rows));
  for (size_t k = 0; k < std::size(rows); ++k) {
    SCOPED_TRACE(k);
    const std::string key = "keygroup TUNED " + std::to_string(k);
    ASSERT_EQ(libgig.count(key), 1u) << said;
    const LibgigTune t = libgig[key];
    EXPECT_EQ(t.semitones, rows[k].semitone) << "libgig reads the keygroup's semitone byte";
    const int expected = 100 * t.semitones + int(std::lround(t.cents * 100.0 / 256.0));
    const ZONEDATA* zone = nullptr;
    for (uint32_t z = 0; z < bank.zone_count; ++z)
      if (int(bank.zones[z].gens[GEN_KEY_RANGE]) == int(10 * k) + 256 * int(10 * k + 9)) zone = &bank.zones[z];
    ASSERT_NE(zone, nullptr);
    const int ours = int(zone->gens[GEN_COARSE_TUNE]) * 100 + int(zone->gens[GEN_FINE_TUNE]);
    EXPECT_EQ(ours, expected) << "fine byte " << int(rows[k].fine);
    EXPECT_EQ(zone->gen_set[GEN_COARSE_TUNE] != 0, expected != 0);
  }
}

}  // namespace
