// A volume of an AKAI S1000 disc image converted by every key that writes
// presets, as Convert does with the volume selected in the bank list: what
// the disc does not hold is written by none of them, and each says so.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>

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
    for (const std::string& key : keys) {
      SCOPED_TRACE(key);
      TempDir out;
      HostFixture host;
      const convert::RunResult r = convert_akai_volume(host, volumes, key, out.path());
      ASSERT_TRUE(r.ran) << r.said;
      EXPECT_EQ(r.files_written, 0);
      EXPECT_GE(r.files_failed, 1);
      EXPECT_EQ(akai_said_count(host, "Not written: none of the samples of"), 1) << akai_all_said(host);
      EXPECT_EQ(akai_unreadable_count(host, "Sample #1 'SMP'", out.path()), 1)
          << akai_all_said(host);
      EXPECT_EQ(akai_said_count(host, "Can't write to file"), 0) << akai_all_said(host);
      EXPECT_TRUE(all_files_under(out.path()).empty()) << akai_all_said(host);
    }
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
  for (const std::string key : {"stank", "sf2Bank", "wusikbank"}) {
    SCOPED_TRACE(key);
    TempDir out;
    HostFixture host;
    const convert::RunResult r = convert_akai_volume(host, volumes, key, out.path());
    ASSERT_TRUE(r.ran) << r.said;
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
  }
}

// A sample whose chain of blocks breaks, coming back to a block it passed
// or leaving the partition, holds the words its blocks hold up to there:
// every key writes those and nothing past them (the same block again, what
// lies beyond the partition), the reader naming the sample as cut, once.
// The raw copy refuses a file it cannot copy whole.
TEST(AkaiDiscConvert, ASampleIsHeldWhereItsChainOfBlocksBreaks) {
  const AkaiVolumeReset reset;
  const std::string back = "before its block map comes back to a block already passed";
  const std::string out_of = "before its block map leaves the partition";
  const struct {
    const char* what;
    uint16_t from, to;   // the map entry changed: block from (counted in the file) names block to
    bool every_key;
    int64_t blocks;      // the file's blocks up to the break
    const std::string& why;
    bool disc_goes_on;   // a second partition follows, whose blocks can be read
  } cases[] = {
      {"its first block names itself", 0, 0, true, 1, back, false},
      {"its third block names its second", 2, 1, false, 3, back, false},
      {"its first block names a block past the partition", 0, 300, true, 1, out_of, false},
      {"its second block names a block past the partition", 1, 300, false, 2, out_of, false},
      {"its second block names a block of the next partition", 1, 300, false, 2, out_of, true},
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
    const std::vector<uint16_t>& blocks = d.disc.partitions[0].volumes[0].files[0].blocks;
    ASSERT_EQ(blocks.size(), 5u);
    set_akai_next_block(image, blocks[c.from], c.to < 256 ? blocks[c.to] : c.to);
    ASSERT_EQ(image.size(), (c.disc_goes_on ? 512u : 256u) * BLOCK);
    // The map's entries past the partition go on as a file's would.
    if (c.disc_goes_on)
      for (uint16_t b = 300; b < 303; ++b) set_akai_next_block(image, b, uint16_t(b + 1));
    // The words past the 150-byte header that the blocks up to the break hold.
    const int64_t kept = (c.blocks * BLOCK - 150) / 2;
    const std::string cut = "V: sample 'SMP' reaches past its file (words 0 to 19999, the file on the disc holds " +
                            std::to_string(kept) + " words " + c.why + "): cut to " + std::to_string(kept) + " words.";
    std::vector<std::string> volumes;
    ASSERT_NO_FATAL_FAILURE(open_akai_image(dir, image, volumes));
    if (c.from == 0 && c.to == 0) {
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
    for (const std::string& key : keys) {
      SCOPED_TRACE(key);
      TempDir out;
      HostFixture host;
      const convert::RunResult r = convert_akai_volume(host, volumes, key, out.path());
      ASSERT_TRUE(r.ran) << r.said;
      EXPECT_EQ(akai_said_count(host, cut), 1) << akai_all_said(host);
      if (key == "akaip") {
        EXPECT_EQ(r.files_written, 0);
        EXPECT_EQ(akai_said_count(host, "===> ERROR: sample \"SMP.s\": the file on the disc is shorter"), 1)
            << akai_all_said(host);
        continue;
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
    }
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
  for (const std::string& key : volume_keys()) {
    SCOPED_TRACE(key);
    TempDir out;
    HostFixture host;
    const convert::RunResult r = convert_akai_volume(host, volumes, key, out.path());
    ASSERT_TRUE(r.ran) << r.said;
    EXPECT_EQ(akai_said_count(host, "V: program 'ONE': sample 'MISSING' is not on the disc: the zones that play it "
                                    "are left out."),
              1)
        << akai_all_said(host);
    EXPECT_EQ(r.files_failed, 0) << akai_all_said(host);
    const std::vector<std::string> written = akai_written(out.path(), key);
    ASSERT_EQ(written.size(), 1u) << akai_all_said(host);
    const std::vector<uint32_t> frames = akai_frames_played(written[0]);
    ASSERT_EQ(frames.size(), 1u) << "the good sample's zone";
  }
  TempDir out;
  HostFixture host;
  ASSERT_TRUE(convert_akai_volume(host, volumes, "sf2Bank", out.path(), 1).ran);
  EXPECT_EQ(akai_said_count(host, "V: program 'ONE': sampla 'MISSING' nie ma na dysku: strefy, które go grają, "
                                  "pominięto."),
            1)
      << akai_all_said(host);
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

}  // namespace
}  // namespace vrlp::test
