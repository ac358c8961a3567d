// A volume of an AKAI S1000 disc image converted by every key that writes
// presets, as Convert does with the volume selected in the bank list: what
// the disc does not hold is written by none of them, and each says so.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "app/browser/disc_browser.h"
#include "app/convert/driver.h"
#include "app/convert/writer_registry.h"
#include "app/form_state.h"
#include "disks/akai_cd.h"
#include "disks/disc_source.h"
#include "formats/format.h"
#include "formats/open_bank.h"
#include "formats/wiring.h"
#include "model/pipeline.h"
#include "tests/convert/akai_volume.h"
#include "tests/convert/convert_fixture.h"
#include "tests/disks/akai_fixture.h"
#include "tests/support/fakes.h"
#include "tests/support/pattern.h"
#include "tests/support/sf2dump_samples.h"

namespace vrlp::test {
namespace {

using namespace akai;

// Every key that writes presets (all but the sample-file keys).
std::vector<std::string> volume_keys() {
  std::vector<std::string> keys;
  for (const formats::FormatDescriptor& f : formats::formats())
    for (const formats::DestKey& k : f.destinations)
      if (k.output != formats::Output::Samples) keys.push_back(k.key);
  std::sort(keys.begin(), keys.end());
  return keys;
}

// Converts the first volume listed through each key in turn, handing each
// run to check(key, result, host, output folder); a run that did not start
// fails there.
template <class Check>
void akai_each_key(const std::vector<std::string>& volumes, const std::vector<std::string>& keys, Check check) {
  for (const std::string& key : keys) {
    SCOPED_TRACE(key);
    TempDir out;
    HostFixture host;
    const convert::RunResult r = convert_akai_volume(host, volumes, key, out.path());
    ASSERT_TRUE(r.ran) << r.said;
    check(key, r, host, out);
  }
}

// How often a sample is named as left out of a file in the output folder
// because its audio could not be read.
int akai_unreadable_count(const HostFixture& host, const std::string& sample, const std::string& folder) {
  const std::string head = sample + " is left out of \"" + folder + "/", tail = "\": its audio could not be read.";
  return int(std::count_if(host.progress.status.begin(), host.progress.status.end(), [&](const std::string& l) {
    return l.size() > head.size() + tail.size() && l.compare(0, head.size(), head) == 0 &&
           l.compare(l.size() - tail.size(), tail.size(), tail) == 0;
  }));
}

// The frames each zone of the bank or program file at path plays, opened as
// the browser opens it and each zone's sample fetched as a writer fetches it.
std::vector<uint32_t> akai_frames_played(const std::string& path) {
  HostFixture host;
  return frames_played(host, path);
}

// The written files of the key's own extension.
std::vector<std::string> akai_written(const std::string& folder, const std::string& key) {
  const std::string ext = formats::find_dest_key(key)->extension;
  std::vector<std::string> out;
  for (const std::string& f : all_files_under(folder)) {
    std::string e = std::filesystem::path(f).extension().string();
    std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    std::string want = ext;
    std::transform(want.begin(), want.end(), want.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (e == want) out.push_back(f);
  }
  return out;
}

// The 24-bit length of file f of the first volume, as its directory entry gives it.
void set_akai_stated_size(std::vector<uint8_t>& image, const DiscBuilder& d, size_t f, uint32_t bytes) {
  const size_t e = size_t(d.partitions[0].volumes[0].first_block) * BLOCK + 24 * f;
  put16(image, e + 17, bytes & 0xFFFF);
  image[e + 19] = uint8_t(bytes >> 16);
}

// The block that follows block b of the first partition, as its map gives it.
void set_akai_next_block(std::vector<uint8_t>& image, uint16_t b, uint16_t next) { put16(image, 1802 + 2 * size_t(b), next); }

// A sample whose header plays nothing of its file (an end before its start,
// a start past its file, no words at all with or without a count of words)
// or whose directory entry gives it no words past its 150-byte header is
// left out by every key: a program of it alone is written by none, each
// saying that none of its samples could be read; beside a sample that
// plays, it is left out and named, and what is written plays the other.
TEST(AkaiDiscConvert, ASampleThatPlaysNothingIsWrittenByNoKey) {
  const AkaiVolumeReset reset;
  struct Case {
    const char* what;
    int32_t start = 0, end = SampleSpec::LAST;
    size_t words = 100;
    int64_t count = -1;       // the header's count of words; -1: the words'
    int64_t stated = -1;      // the directory entry's length; -1: the file's
  };
  std::vector<Case> cases = {{"end before start", 20, 19},
                             {"start past the file", 6000, 7000},
                             {"no words", 0, SampleSpec::LAST, 0},
                             {"no words, a count of 5,000", 0, 4999, 0, 5000}};
  for (const int64_t stated : {0, 1, 149, 150, 151}) {
    Case c{"directory size", 0, SampleSpec::LAST, 100, -1, stated};
    cases.push_back(c);
  }
  const std::vector<std::string> every_key = volume_keys();
  ASSERT_EQ(every_key.size(), 38u);
  for (size_t n = 0; n < cases.size(); ++n) {
    const Case& c = cases[n];
    SCOPED_TRACE(std::string(c.what) + (c.stated >= 0 ? " " + std::to_string(c.stated) : std::string()));
    TempDir dir;
    AkaiOneProgram d;
    SampleSpec s = akai_tone("SMP", c.words);
    s.start = c.start;
    s.end = c.end;
    d.sample(s);
    d.program({"SMP"});
    std::vector<uint8_t> image = d.disc.build();
    const size_t header = d.disc.partitions[0].volumes[0].files[0].blocks[0] * size_t(BLOCK);
    if (c.count >= 0) put32(image, header + 26, uint32_t(c.count));
    if (c.stated >= 0) set_akai_stated_size(image, d.disc, 0, uint32_t(c.stated));
    std::vector<std::string> volumes;
    ASSERT_NO_FATAL_FAILURE(open_akai_image(dir, image, volumes));
    // Every key for the first case, the keys that wrote it for the others.
    const std::vector<std::string> keys =
        n == 0 ? every_key : std::vector<std::string>{"stank", "wusikbank", "sf2Bank", "akaip"};
    akai_each_key(volumes, keys, [&](const std::string& key, const convert::RunResult& r,
                                     HostFixture& host, const TempDir& out) {
      EXPECT_EQ(r.files_written, 0);
      EXPECT_GE(r.files_failed, 1);
      EXPECT_EQ(akai_said_count(host, "Not written: none of the samples of"), 1) << akai_all_said(host);
      EXPECT_EQ(akai_unreadable_count(host, "Sample #1 'SMP'", out.path()), 1)
          << akai_all_said(host);
      EXPECT_EQ(akai_said_count(host, "Can't write to file"), 0) << akai_all_said(host);
      EXPECT_TRUE(all_files_under(out.path()).empty()) << akai_all_said(host);
    });
  }

  // Beside a sample that plays: the good one alone is written, the other named.
  TempDir dir;
  AkaiOneProgram d;
  d.sample(akai_tone("GOOD", 1000));
  SampleSpec bad = akai_tone("BAD", 100);
  bad.start = 20;
  bad.end = 19;
  d.sample(bad);
  d.program({"GOOD", "BAD"});
  std::vector<std::string> volumes;
  ASSERT_NO_FATAL_FAILURE(open_akai_image(dir, d.disc.build(), volumes));
  const std::vector<std::string> some_keys = {"stank", "sf2Bank", "wusikbank"};
  akai_each_key(volumes, some_keys, [&](const std::string& key, const convert::RunResult& r, HostFixture& host,
                                        const TempDir& out) {
    EXPECT_EQ(r.files_failed, 0) << akai_all_said(host);
    EXPECT_EQ(r.samples_left_out, 1) << akai_all_said(host);
    EXPECT_EQ(akai_unreadable_count(host, "Sample #2 'BAD'", out.path()), 1)
        << akai_all_said(host);
    const std::vector<std::string> written = akai_written(out.path(), key);
    ASSERT_EQ(written.size(), 1u) << akai_all_said(host);
    const std::vector<uint32_t> frames = akai_frames_played(written[0]);
    ASSERT_EQ(frames.size(), 1u) << "only the good sample's zone";
    EXPECT_GE(frames[0], 1000u);
    EXPECT_LE(frames[0], 1200u);
    if (key == "sf2Bank") {
      std::map<std::string, DumpedSample> dumped;
      ASSERT_NO_FATAL_FAILURE(sf2dump_samples(written[0], dumped));
      ASSERT_EQ(dumped.size(), 1u);
      EXPECT_EQ(dumped.begin()->second.frames, 1000);
    }
  });
}

// A sample whose chain of blocks stops before its file ends (at a block it
// passed, outside the partition or past the image, at a free or reserved
// block, the volume directory or another file, or at its end mark) holds
// the words its blocks hold up to there: every key writes those and nothing
// past them, the reader naming the sample as cut and why, once. The raw
// copy refuses a file it cannot copy whole.
TEST(AkaiDiscConvert, ASampleIsHeldWhereItsChainOfBlocksBreaks) {
  const AkaiVolumeReset reset;
  const std::string back = "before its block map comes back to a block already passed";
  const std::string out_of = "before its block map leaves the partition";
  // The sample lies in blocks 8-12, its program in block 13.
  const struct {
    const char* what;
    uint16_t from, to;   // the map entry changed: block from names block to
    bool every_key;
    int64_t blocks;      // the file's blocks up to the break
    std::string why;
    bool disc_goes_on;   // a second partition follows, whose blocks can be read
    size_t image_blocks; // the image cut to so many blocks (0: whole)
  } cases[] = {
      {"its first block names itself", 8, 8, true, 1, back, false, 0},
      {"its third block names its second", 10, 9, false, 3, back, false, 0},
      {"its first block names a block past the partition", 8, 300, true, 1, out_of, false, 0},
      {"its second block names a block past the partition", 9, 300, false, 2, out_of, false, 0},
      {"its second block names a block of the next partition", 9, 300, false, 2, out_of, true, 0},
      {"its first block's entry is 0", 8, 0, false, 1, "before its block map names a free block", false, 0},
      {"its first block names the volume directory", 8, 4, false, 1,
       "before its block map runs into the volume directory", false, 0},
      {"its second block names the program", 9, 13, false, 2, "before its block map runs into another file", false, 0},
      {"its second block has the end mark", 9, 0x8000, false, 2, "before its block map marks its end", false, 0},
      {"its third block names a block past the image", 10, 200, true, 3,
       "before its block map runs past the end of the disc image", false, 150},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    AkaiOneProgram d;
    const SampleSpec smp = akai_tone("SMP", 20000);
    d.sample(smp);
    d.program({"SMP"});
    if (c.disc_goes_on) {
      // Loud words where the chain goes astray.
      const int next = d.disc.add_partition();
      const int v = d.disc.add_volume(next, "W", 1);
      d.disc.reserve(next, 8, 36);  // from its block 44, block 300 of the disc's first partition
      SampleSpec loud;
      loud.name = "LOUD";
      loud.words = std::vector<int16_t>(20000, 0x7000);
      d.disc.add_file(next, v, "LOUD", TYPE_S1000_SAMPLE, sample_file(loud));
    }
    std::vector<uint8_t> image = d.disc.build();
    ASSERT_EQ(d.disc.partitions[0].blocks, 256);
    ASSERT_EQ(d.disc.partitions[0].volumes[0].files[0].blocks, (std::vector<uint16_t>{8, 9, 10, 11, 12}));
    ASSERT_EQ(d.disc.partitions[0].volumes[0].files[1].blocks, (std::vector<uint16_t>{13}));
    set_akai_next_block(image, c.from, c.to);
    ASSERT_EQ(image.size(), (c.disc_goes_on ? 512u : 256u) * BLOCK);
    // The map's entries past the partition go on as a file's would.
    if (c.disc_goes_on)
      for (uint16_t b = 300; b < 303; ++b) set_akai_next_block(image, b, uint16_t(b + 1));
    if (c.image_blocks) image.resize(c.image_blocks * BLOCK);
    // The words past the 150-byte header that the blocks up to the break hold.
    const int64_t kept = (c.blocks * BLOCK - 150) / 2;
    const std::string cut = "V: sample 'SMP' reaches past its file (words 0 to 19999, the file on the disc holds " +
                            std::to_string(kept) + " words " + c.why + "): cut to " + std::to_string(kept) + " words.";
    std::vector<std::string> volumes;
    ASSERT_NO_FATAL_FAILURE(open_akai_image(dir, image, volumes));
    if (c.from == 8 && c.to == 8) {
      TempDir out;
      HostFixture host;
      ASSERT_TRUE(convert_akai_volume(host, volumes, "sf2Bank", out.path(), 1).ran);
      EXPECT_EQ(akai_said_count(host, "V: sampel 'SMP' sięga poza swój plik (słowa 0 do 19999, plik na dysku ma 4021 "
                                      "słów, zanim mapa bloków wraca do bloku już przebytego): obcięto go do 4021 "
                                      "słów."),
                1)
          << akai_all_said(host);
    }
    const std::vector<std::string> keys =
        c.every_key ? volume_keys() : std::vector<std::string>{"sf2Bank", "sfzet_wave", "wusikbank", "akaip"};
    akai_each_key(volumes, keys, [&](const std::string& key, const convert::RunResult& r,
                                     HostFixture& host, const TempDir& out) {
      EXPECT_EQ(akai_said_count(host, cut), 1) << akai_all_said(host);
      if (key == "akaip") {
        EXPECT_EQ(r.files_written, 0);
        EXPECT_EQ(akai_said_count(host, "===> ERROR: sample \"SMP.s\": the file on the disc is shorter"), 1)
            << akai_all_said(host);
        return;
      }
      EXPECT_EQ(r.files_failed, 0) << akai_all_said(host);
      EXPECT_EQ(r.samples_left_out, 0) << akai_all_said(host);
      EXPECT_EQ(akai_said_count(host, "could not be read"), 0) << akai_all_said(host);
      const std::vector<std::string> written = akai_written(out.path(), key);
      ASSERT_EQ(written.size(), 1u) << akai_all_said(host);
      // What our own readers play of it (the Wusik sets add frames of their own after it).
      const std::vector<uint32_t> frames = akai_frames_played(written[0]);
      ASSERT_EQ(frames.size(), 1u);
      EXPECT_GE(int64_t(frames[0]), kept);
      EXPECT_LE(int64_t(frames[0]), kept + 200);
      if (key == "sf2Bank") {
        std::map<std::string, DumpedSample> dumped;
        ASSERT_NO_FATAL_FAILURE(sf2dump_samples(written[0], dumped));
        ASSERT_EQ(dumped.size(), 1u);
        EXPECT_EQ(dumped.begin()->second.frames, kept);
        // The file's own words, not its first block again.
        HostFixture reading;
        TForm1State form;
        form.FPathList = {{false, written[0]}};
        ASSERT_TRUE(open_bank(reading.document, form, 0));
        form.FBankIndex = 0;
        SAMPLEBUFFERS b;
        fetch_sample(reading.bank(), form, 0, 1, 16, b);
        ASSERT_EQ(int64_t(b.left_bytes), 2 * kept);
        const auto* w = reinterpret_cast<const int16_t*>(b.left.data());
        EXPECT_TRUE(std::equal(w, w + kept - 1, smp.words.begin()));
      }
      if (key == "sfzet_wave") {
        const std::vector<std::string> waves = files_in(out.path(), ".wav");
        ASSERT_EQ(waves.size(), 1u);
        ASSERT_TRUE(tool_installed("soxi"));
        EXPECT_EQ(run_command("soxi -s '" + waves[0] + "'"), std::to_string(kept) + "\n");
      }
    });
  }
}

// A keygroup's zone naming a sample that is not on the disc is named by
// every key as the volume is read; the rest of the program is written.
TEST(AkaiDiscConvert, AZoneNamingASampleNotOnTheDiscIsNamedByEveryKey) {
  const AkaiVolumeReset reset;
  TempDir dir;
  AkaiOneProgram d;
  d.sample(akai_tone("GOOD", 1000));
  d.program({"GOOD", "MISSING", "MISSING"});
  std::vector<std::string> volumes;
  ASSERT_NO_FATAL_FAILURE(open_akai_image(dir, d.disc.build(), volumes));
  akai_each_key(volumes, volume_keys(), [&](const std::string& key, const convert::RunResult& r,
                                            HostFixture& host, const TempDir& out) {
    EXPECT_EQ(akai_said_count(host, "V: program 'ONE': sample 'MISSING' is not on the disc: the zones that play it "
                                    "are left out."),
              1)
        << akai_all_said(host);
    EXPECT_EQ(r.files_failed, 0) << akai_all_said(host);
    const std::vector<std::string> written = akai_written(out.path(), key);
    ASSERT_EQ(written.size(), 1u) << akai_all_said(host);
    const std::vector<uint32_t> frames = akai_frames_played(written[0]);
    ASSERT_EQ(frames.size(), 1u) << "the good sample's zone";
  });
  TempDir out;
  HostFixture host;
  ASSERT_TRUE(convert_akai_volume(host, volumes, "sf2Bank", out.path(), 1).ran);
  EXPECT_EQ(akai_said_count(host, "V: program 'ONE': sampla 'MISSING' nie ma na dysku: strefy, które go grają, "
                                  "pominięto."),
            1)
      << akai_all_said(host);

  // Two programs: each names each sample of its own that is missing once,
  // whatever the other names.
  TempDir dir2;
  AkaiOneProgram two;
  two.sample(akai_tone("GOOD", 1000));
  two.program({"GOOD", "MISSING"}, "ONE");
  two.program({"MISSING", "GOOD", "GONE TOO", "MISSING"}, "TWO");
  ASSERT_NO_FATAL_FAILURE(open_akai_image(dir2, two.disc.build(), volumes));
  akai_each_key(volumes, {"sf2Bank"}, [&](const std::string&, const convert::RunResult& r, HostFixture& host,
                                           const TempDir&) {
    EXPECT_EQ(r.files_failed, 0) << akai_all_said(host);
    for (const char* line : {"V: program 'ONE': sample 'MISSING' is not on the disc",
                             "V: program 'TWO': sample 'MISSING' is not on the disc",
                             "V: program 'TWO': sample 'GONE TOO' is not on the disc"})
      EXPECT_EQ(akai_said_count(host, line), 1) << line << "\n" << akai_all_said(host);
    EXPECT_EQ(akai_said_count(host, "is not on the disc"), 3) << akai_all_said(host);
  });
}

// The raw copy's programs are checked as every program is: a folder or a
// link to nothing in a sample file's place is no sample file, no line says
// a file is there, and the programs that name it fail the run and are not
// left in the folder.
TEST(AkaiDiscConvert, RawProgramsNamingAFolderFailTheRun) {
  const AkaiVolumeReset reset;
  TempDir dir;
  AkaiOneProgram d;
  d.sample(akai_tone("HITR", 1000));
  d.program({"HITR"}, "FIRST");
  d.program({"HITR"}, "SECOND");
  std::vector<std::string> volumes;
  ASSERT_NO_FATAL_FAILURE(open_akai_image(dir, d.disc.build(), volumes));
  for (const bool folder : {true, false}) {
    SCOPED_TRACE(folder ? "a folder" : "a link to nothing");
    TempDir out;
    const std::string sample = out.file("HITR.s");
    if (folder)
      std::filesystem::create_directory(sample);
    else
      std::filesystem::create_symlink(out.file("gone"), sample);
    HostFixture host;
    const convert::RunResult r = convert_akai_volume(host, volumes, "akaip", out.path());
    ASSERT_TRUE(r.ran) << r.said;
    EXPECT_EQ(r.files_written, 0) << akai_all_said(host);
    EXPECT_EQ(r.files_failed, 2) << akai_all_said(host);
    for (const char* program : {"FIRST.p", "SECOND.p"}) {
      const std::string line = "\"" + out.file(program) + "\" names \"" + sample + "\", but " +
                               (folder ? "a folder" : "a link to nothing") + " is in its place.";
      EXPECT_EQ(akai_said_count(host, line), 1) << akai_all_said(host);
    }
    EXPECT_EQ(akai_said_count(host, "Skipped"), 0) << akai_all_said(host);
    EXPECT_EQ(akai_written(out.path(), "akaip"), std::vector<std::string>{}) << akai_all_said(host);
  }
}

// The names the zones of the raw S1000 program at path give, read from its
// bytes: each 12 codes of the Akai alphabet, trailing blanks removed.
std::vector<std::string> raw_program_names(const std::string& path) {
  static const char alphabet[] = "0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ#+-.";
  const std::vector<uint8_t> b = read_file(path);
  std::vector<std::string> names;
  for (size_t at = 150; at + 150 <= b.size(); at += 150)
    for (size_t z = 0; z < 4; ++z) {
      std::string name;
      for (size_t c = 0; c < 12; ++c) {
        const uint8_t code = b[at + 34 + 24 * z + c];
        name += code < 41 ? alphabet[code] : '?';
      }
      while (!name.empty() && name.back() == ' ') name.pop_back();
      if (!name.empty()) names.push_back(name);
    }
  return names;
}

// The words of the raw S1000 sample file at path past its 150-byte header,
// as many as the header's count says.
std::vector<int16_t> raw_sample_words(const std::string& path) {
  const std::vector<uint8_t> b = read_file(path);
  if (b.size() < 150) return {};
  const uint32_t count = uint32_t(b[26]) | uint32_t(b[27]) << 8 | uint32_t(b[28]) << 16 | uint32_t(b[29]) << 24;
  std::vector<int16_t> words;
  for (size_t i = 0; i < count && 151 + 2 * i < b.size(); ++i)
    words.push_back(int16_t(uint16_t(b[150 + 2 * i] | b[151 + 2 * i] << 8)));
  return words;
}

// Two volumes of one disc whose samples share names, copied raw into one
// folder in one run: a name a sample file of the run took is given to the
// other volume's sample as a new name that fits its 12 Akai characters, and
// its program names it; a program of the same volume names the copy made
// already. A file the folder held before the run is named as it is.
TEST(AkaiDiscConvert, RawSamplesOfTwoVolumesKeepTheirOwnNames) {
  const AkaiVolumeReset reset;
  TempDir dir;
  DiscBuilder d;
  const int p = d.add_partition();
  const auto sample = [&](int v, const std::string& name, const std::vector<int16_t>& words) {
    SampleSpec s;
    s.name = name;
    s.words = words;
    d.add_file(p, v, name, TYPE_S1000_SAMPLE, sample_file(s));
  };
  const auto program = [&](int v, const std::string& name, const std::vector<std::string>& samples) {
    ProgramSpec prog;
    prog.name = name;
    for (const std::string& s : samples) {
      KeygroupSpec k;
      k.zones = {{s}};
      prog.keygroups.push_back(k);
    }
    d.add_file(p, v, name, TYPE_S1000_PROGRAM, program_file(prog));
  };
  const std::vector<int16_t> smp1 = ramp(20000, -2000, 1), smp2 = ramp(12000, 3000, -2);
  const std::vector<int16_t> long1 = ramp(500, 100, 7), long2 = ramp(700, -100, -5);
  const int v1 = d.add_volume(p, "VOL1", 1);
  sample(v1, "SMP", smp1);
  sample(v1, "ABCDEFGHIJKL", long1);
  program(v1, "FIRST", {"SMP", "ABCDEFGHIJKL"});
  program(v1, "AGAIN", {"SMP"});
  const int v2 = d.add_volume(p, "VOL2", 1);
  sample(v2, "SMP", smp2);
  sample(v2, "ABCDEFGHIJKL", long2);
  program(v2, "SECOND", {"SMP", "ABCDEFGHIJKL"});
  std::vector<std::string> volumes;
  ASSERT_NO_FATAL_FAILURE(open_akai_image(dir, d.build(), volumes));
  ASSERT_EQ(volumes.size(), 2u);
  for (const bool held_before : {false, true}) {
    SCOPED_TRACE(held_before ? "SMP.s held before the run" : "an empty folder");
    TempDir out;
    const std::vector<uint8_t> users = {1, 2, 3};
    if (held_before) ASSERT_TRUE(write_file(out.file("SMP.s"), users));
    HostFixture host;
    const convert::RunResult r = convert_akai_volume(host, volumes, "akaip", out.path(), 0, 2);
    ASSERT_TRUE(r.ran) << r.said;
    EXPECT_EQ(r.files_failed, 0) << akai_all_said(host);
    EXPECT_EQ(r.files_written, 3) << akai_all_said(host);
    const std::string second_smp = held_before ? "SMP" : "SMP-2";
    // The names the programs give, each resolving to the right volume's words.
    EXPECT_EQ(raw_program_names(out.file("FIRST.p")), (std::vector<std::string>{"SMP", "ABCDEFGHIJKL"}));
    EXPECT_EQ(raw_program_names(out.file("AGAIN.p")), std::vector<std::string>{"SMP"});
    EXPECT_EQ(raw_program_names(out.file("SECOND.p")), (std::vector<std::string>{second_smp, "CDEFGHIJKL-2"}));
    EXPECT_EQ(files_in(out.path(), ".s").size(), held_before ? 3u : 4u);
    if (held_before) {
      EXPECT_EQ(read_file(out.file("SMP.s")), users) << "a file the folder held is kept";
      EXPECT_EQ(akai_said_count(host, "- Skipped \"SMP.s\". File with the same name exists in this directory !!!"), 3)
          << akai_all_said(host);
    } else {
      EXPECT_EQ(raw_sample_words(out.file("SMP.s")), smp1);
      EXPECT_EQ(raw_sample_words(out.file("SMP-2.s")), smp2);
      EXPECT_EQ(akai_said_count(host, "- Copying sample  \"SMP-2.s\""), 1) << akai_all_said(host);
      // Our own reader plays each program's words.
      EXPECT_EQ(akai_frames_played(out.file("FIRST.p")), (std::vector<uint32_t>{20000, 500}));
      EXPECT_EQ(akai_frames_played(out.file("SECOND.p")), (std::vector<uint32_t>{12000, 700}));
    }
    EXPECT_EQ(raw_sample_words(out.file("ABCDEFGHIJKL.s")), long1);
    EXPECT_EQ(raw_sample_words(out.file("CDEFGHIJKL-2.s")), long2);
  }
}

// A program whose chain of blocks stops before its keygroups end (60
// keygroups of 150 bytes whose second block lies past the partition) keeps
// the keygroups its blocks hold whole: every key writes those 53, the raw
// copy too (a program of 53 keygroups beside the sample file it names),
// and the reader names the program as cut, once.
TEST(AkaiDiscConvert, AProgramIsHeldWhereItsChainOfBlocksStops) {
  const AkaiVolumeReset reset;
  TempDir dir;
  AkaiOneProgram d;
  d.sample(akai_tone("FIRST", 1000));
  d.sample(akai_tone("SECOND", 1000));
  ProgramSpec prog;
  prog.name = "SPLIT";
  for (int k = 0; k < 60; ++k) {
    KeygroupSpec g;
    g.low_key = g.high_key = uint8_t(20 + k);
    g.zones = {{k < 54 ? "FIRST" : "SECOND"}};
    prog.keygroups.push_back(g);
  }
  d.disc.add_file(d.partition, d.volume, "SPLIT", TYPE_S1000_PROGRAM, program_file(prog));
  std::vector<uint8_t> image = d.disc.build();
  const std::vector<uint16_t>& blocks = d.disc.partitions[0].volumes[0].files[2].blocks;
  ASSERT_EQ(blocks.size(), 2u);
  set_akai_next_block(image, blocks[0], 300);
  std::vector<std::string> volumes;
  ASSERT_NO_FATAL_FAILURE(open_akai_image(dir, image, volumes));
  const std::string cut = "V: program 'SPLIT' reaches past its file (60 keygroups, the file on the disc holds 53 before "
                          "its block map leaves the partition): cut to 53 keygroups.";
  akai_each_key(volumes, volume_keys(), [&](const std::string& key, const convert::RunResult& r,
                                            HostFixture& host, const TempDir& out) {
    EXPECT_EQ(r.files_failed, 0) << akai_all_said(host);
    EXPECT_EQ(akai_said_count(host, cut), 1) << akai_all_said(host);
    const std::vector<std::string> written = akai_written(out.path(), key);
    ASSERT_EQ(written.size(), 1u) << akai_all_said(host);
    if (key == "sf2Bank" || key == "sfzet_wave" || key == "akaip")
      EXPECT_EQ(akai_frames_played(written[0]).size(), 53u);
    if (key == "akaip") {
      const std::vector<uint8_t> p = read_file(written[0]);
      EXPECT_EQ(p.size(), 54u * 150u);
      EXPECT_EQ(p[42], 53);
      EXPECT_EQ(files_in(out.path(), ".s"), std::vector<std::string>{out.file("FIRST.s")});
    }
  });
  TempDir out;
  HostFixture host;
  ASSERT_TRUE(convert_akai_volume(host, volumes, "sf2Bank", out.path(), 1).ran);
  EXPECT_EQ(akai_said_count(host, "V: program 'SPLIT' sięga poza swój plik (grup klawiszy: 60, plik na dysku ma ich 53, "
                                  "zanim mapa bloków wychodzi poza partycję): obcięto go do 53."),
            1)
      << akai_all_said(host);
}

// The keys that write one file of a bank's presets, those a player reaches
// by number first, and the peer that lists each one's presets.
const struct {
  const char* key;
  const char* peer;
} akai_bank_keys[] = {{"sf2Bank", "sf2dump"}, {"dlsBank", "dlsdump"}, {"gigBank", "gigdump"},
                      {"gig3Bank", "gigdump"}, {"emulatorx", nullptr}, {"newformat", nullptr}};

std::vector<std::string> akai_bank_key_names() {
  std::vector<std::string> keys;
  for (const auto& bank : akai_bank_keys) keys.push_back(bank.key);
  return keys;
}

// The peer that lists the presets of key's files, nullptr when none does.
const char* akai_bank_peer(const std::string& key) {
  for (const auto& bank : akai_bank_keys)
    if (key == bank.key) return bank.peer;
  return nullptr;
}

// The presets the peer lists in file, as "name bank program", in its order.
std::vector<std::string> akai_peer_presets(const std::string& peer, const std::string& file) {
  EXPECT_TRUE(tool_installed(peer.c_str()));
  int status = 0;
  const std::string text = run_tool(peer + " '" + file + "'", &status);
  EXPECT_EQ(status, 0) << text;
  const Pattern sf2(R"re(^\t(.*) \(Preset: (\d+), Bank: (\d+), Preset bag)re");
  const Pattern dls(R"re(^\s*Instrument \d+\) "(.*)",\s*MIDIBank=(\d+), MIDIProgram=(\d+))re");
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    Match m;
    if (peer == "sf2dump" && sf2.search(line, &m)) out.push_back(m[1] + " " + m[3] + " " + m[2]);
    if (peer != "sf2dump" && dls.search(line, &m)) out.push_back(m[1] + " " + m[2] + " " + m[3]);
  }
  return out;
}

// A program that plays nothing beside one that plays (its one sample not on
// the disc, playing nothing of its file, or whose first block lies outside
// the partition) is not empty: every key writes the good program, leaves
// the other out naming it, and the run fails as for any program not
// written; the bank files hold the good one alone, as their peers read
// them. A program naming no sample at all is empty: not read, not named.
TEST(AkaiDiscConvert, AProgramThatPlaysNothingIsLeftOutAndNamedByEveryKey) {
  const AkaiVolumeReset reset;
  const struct {
    const char* what;
    const char* sample;     // the sample the program plays, "" none on the disc
    bool plays_nothing;     // its header's end lies before its start
    uint16_t first_block;   // its directory entry's first block (0: as built)
    const char* said;       // the reader's line of it
    bool every_key;
  } cases[] = {
      {"its sample is not on the disc", "", false, 0, "V: program 'BAD': sample 'GONE' is not on the disc", true},
      {"its sample plays nothing", "BAD", true, 0, "V: sample 'BAD' plays nothing of its file", true},
      {"its sample's first block lies outside the partition", "FAR", false, 300,
       "V: sample 'FAR' cannot be read: its first block (300) lies outside the partition: left out.", false},
  };
  const std::vector<std::string> every_key = volume_keys();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    AkaiOneProgram d;
    d.sample(akai_tone("GOOD", 1000));
    const std::string played = *c.sample ? c.sample : "GONE";
    if (*c.sample) {
      SampleSpec s = akai_tone(c.sample, 100);
      if (c.plays_nothing) {
        s.start = 20;
        s.end = 19;
      }
      d.sample(s);
    }
    d.program({"GOOD"}, "GOOD");
    d.program({played}, "BAD");
    d.program({""}, "EMPTY");
    std::vector<uint8_t> image = d.disc.build();
    const size_t second_entry = size_t(d.disc.partitions[0].volumes[0].first_block) * BLOCK + 24;
    if (c.first_block) put16(image, second_entry + 20, c.first_block);
    std::vector<std::string> volumes;
    ASSERT_NO_FATAL_FAILURE(open_akai_image(dir, image, volumes));
    const std::vector<std::string> keys =
        c.every_key ? every_key : std::vector<std::string>{"sf2Bank", "gigBank", "akaip", "wusikbank"};
    akai_each_key(volumes, keys, [&](const std::string& key, const convert::RunResult& r,
                                     HostFixture& host, const TempDir& out) {
      EXPECT_EQ(r.files_failed, 1) << akai_all_said(host);
      EXPECT_EQ(akai_said_count(host, c.said), 1) << akai_all_said(host);
      EXPECT_EQ(akai_said_count(host, "Not written") + akai_said_count(host, "Preset #2 'BAD' is left out of"), 1)
          << akai_all_said(host);
      EXPECT_EQ(akai_said_count(host, "EMPTY"), 0) << akai_all_said(host);
      const std::vector<std::string> written = akai_written(out.path(), key);
      ASSERT_EQ(written.size(), 1u) << akai_all_said(host);
      // The good sample (the Wusik sets add frames of their own after it).
      const std::vector<uint32_t> frames = akai_frames_played(written[0]);
      ASSERT_EQ(frames.size(), 1u);
      EXPECT_GE(frames[0], 1000u);
      EXPECT_LE(frames[0], 1200u);
      if (const char* peer = akai_bank_peer(key); peer && c.every_key)
        EXPECT_EQ(akai_peer_presets(peer, written[0]), std::vector<std::string>{"GOOD 0 0"});
    });
  }
}

// 100 programs of program number 0 beside one of number 3: in each bank
// file whose presets a player reaches by number, every program after the
// first of a number takes the next number no other holds (the program of
// number 3 keeps it), each named once; the peers read the numbers. A bank
// of distinct numbers keeps them, untold.
TEST(AkaiDiscConvert, ProgramsOfOneNumberTakeTheNextFreeNumbersInABankFile) {
  const AkaiVolumeReset reset;
  TempDir dir;
  AkaiOneProgram d;
  d.sample(akai_tone("HIT", 100));
  const auto add = [&](const std::string& name, uint8_t number) {
    ProgramSpec p;
    p.name = name;
    p.program = number;
    KeygroupSpec k;
    k.zones = {{"HIT"}};
    p.keygroups = {k};
    d.disc.add_file(d.partition, d.volume, name, TYPE_S1000_PROGRAM, program_file(p));
  };
  char name[16];
  std::vector<std::string> expected;  // "name bank program"
  for (int i = 0; i < 100; ++i) {
    std::snprintf(name, sizeof name, "P%03d", i);
    add(name, 0);
    // P000 keeps 0, P001 and P002 take 1 and 2, the rest skip THREE's 3.
    expected.push_back(std::string(name) + " 0 " + std::to_string(i < 3 ? i : i + 1));
    if (i == 49) {
      add("THREE", 3);
      expected.push_back("THREE 0 3");
    }
  }
  std::vector<std::string> volumes;
  ASSERT_NO_FATAL_FAILURE(open_akai_image(dir, d.disc.build(), volumes));
  akai_each_key(volumes, akai_bank_key_names(), [&](const std::string& key, const convert::RunResult& r,
                                                    HostFixture& host, const TempDir& out) {
    EXPECT_EQ(r.files_failed, 0) << akai_all_said(host);
    const std::vector<std::string> written = akai_written(out.path(), key);
    ASSERT_EQ(written.size(), 1u) << akai_all_said(host);
    const bool numbered = key != "newformat";
    EXPECT_EQ(akai_said_count(host, " is written to "), numbered ? 99 : 0) << akai_all_said(host);
    if (numbered) {
      // Each line names the file (the bank's, where a key writes it into a folder of its own).
      EXPECT_EQ(akai_said_count(host, "Preset #2 'P001' is written to \"" + out.path() + "/V."), 1)
          << akai_all_said(host);
      EXPECT_EQ(akai_said_count(host, "\" as bank 0, program 1: bank 0, program 0 is preset #1 'P000'."), 1)
          << akai_all_said(host);
      EXPECT_EQ(akai_said_count(host, "\" as bank 0, program 5: bank 0, program 0 is preset #1 'P000'."), 1)
          << akai_all_said(host);
    }
    if (const char* peer = akai_bank_peer(key)) {
      std::vector<std::string> listed = akai_peer_presets(peer, written[0]), want = expected;
      std::sort(listed.begin(), listed.end());
      std::sort(want.begin(), want.end());
      EXPECT_EQ(listed, want);
    }
  });
  // In Polish.
  TempDir out;
  HostFixture host;
  ASSERT_TRUE(convert_akai_volume(host, volumes, "sf2Bank", out.path(), 1).ran);
  EXPECT_EQ(akai_said_count(host, "Preset #2 'P001' zapisano w pliku \"" + out.file("V.sf2") +
                                      "\" jako bank 0, program 1: bank 0, program 0 ma już preset #1 'P000'."),
            1)
      << akai_all_said(host);

  // Programs of distinct numbers keep them, and nothing is said of them.
  TempDir dir2;
  AkaiOneProgram e;
  e.sample(akai_tone("HIT", 100));
  for (int i = 0; i < 3; ++i) {
    ProgramSpec p;
    p.name = "Q" + std::to_string(i);
    p.program = uint8_t(7 - i);
    KeygroupSpec k;
    k.zones = {{"HIT"}};
    p.keygroups = {k};
    e.disc.add_file(e.partition, e.volume, p.name, TYPE_S1000_PROGRAM, program_file(p));
  }
  ASSERT_NO_FATAL_FAILURE(open_akai_image(dir2, e.disc.build(), volumes));
  TempDir out2;
  HostFixture host2;
  ASSERT_TRUE(convert_akai_volume(host2, volumes, "sf2Bank", out2.path()).ran);
  EXPECT_EQ(akai_said_count(host2, "is written to"), 0) << akai_all_said(host2);
  std::vector<std::string> listed = akai_peer_presets("sf2dump", out2.file("V.sf2"));
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{"Q0 0 7", "Q1 0 6", "Q2 0 5"}));
}

}  // namespace
}  // namespace vrlp::test
