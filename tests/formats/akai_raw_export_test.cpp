// Raw copies of Akai disc programs and samples ("akaip"): the ".p" file and
// the ".s" files hold the disc's bytes, fragmented files included, and names
// that are taken are skipped (samples) or numbered (programs).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "disks/akai_cd.h"
#include "formats/akai/sts.h"
#include "tests/disks/akai_fixture.h"
#include "platform/host.h"
#include "tests/support/fakes.h"

namespace {
using namespace vrlp::test::akai;
using vrlp::disks::AKAICD;
using vrlp::test::read_file;
using vrlp::test::RecordingReporter;
using vrlp::test::TempDir;

class NoSamples : public vrlp::formats::SampleSource {
 public:
  bool fetch(uint16_t, int, int, SAMPLEBUFFERS&) override { return false; }
};

// A volume of the image read into a bank, ready for the export.
struct Volume {
  vrlp::disks::DiscSource disc;
  AKAICD reader;
  SF2 bank;
  FormOptions options;
  RecordingReporter report;
  NoSamples samples;

  explicit Volume(std::vector<uint8_t> image) {
    disc.open_image_bytes(std::move(image), "akai.iso");
    disc.read_capacity();
    reader.list_akai_partitions(disc, options.settings);
    reader.list_volumes(0, options.settings);
    reader.current_volume = 0;
    EXPECT_EQ(reader.read_akai_volume_directory(disc), vrlp::disks::DISC_OK);
    reader.read_akai_volume_samples(bank);
    reader.read_akai_volume_programs(disc, bank, options.settings);
    reader.read_akai_programs(disc, bank, options.settings);
  }
  // Exports preset p with the samples its zones play marked, as the driver does.
  vrlp::formats::WriteResult export_preset(int32_t p, const std::string& path) {
    for (uint32_t s = 0; s < bank.sample_count; ++s) bank.samples[s].export_mark = 0;
    const int layer = reflist::layer_at(bank.presets[size_t(p)].layer_list, 0);
    for (int z : reflist::zones(bank.layers[size_t(layer)].zone_list)) bank.samples[bank.zones[size_t(z)].sample].export_mark = 1;
    vrlp::formats::WriteInputs in{bank, options, "akaip", path, 0, p, -1, false, 0, 0, "", "", false, samples, report};
    return vrlp::formats::STS::export_p_s(disc, reader, in);
  }
};

ProgramSpec program_of(bool s3000, const std::string& name, const std::vector<std::string>& samples) {
  ProgramSpec p;
  p.s3000 = s3000;
  p.name = name;
  for (const std::string& s : samples) {
    KeygroupSpec k;
    k.zones = {{s}};
    p.keygroups.push_back(k);
  }
  return p;
}

TEST(AkaiRawExport, ProgramAndSamplesAreTheDiscsBytes) {
  for (const bool s3000 : {false, true}) {
    SCOPED_TRACE(s3000 ? "S3000" : "S1000");
    DiscBuilder d;
    const int p = d.add_partition();
    const int v = d.add_volume(p, "V", s3000 ? 3 : 1);
    const uint8_t sample_type = s3000 ? TYPE_S3000_SAMPLE : TYPE_S1000_SAMPLE;
    SampleSpec big;
    big.s3000 = s3000;
    big.name = "BIG";
    big.words = ramp(100000, -30000, 1);  // 25 blocks, stored in two runs
    std::vector<uint16_t> blocks;
    for (uint16_t b = 0; b < 25; ++b) blocks.push_back(uint16_t(b < 10 ? 200 + b : 100 + b));
    d.reserve(p, 100, 150);
    const std::vector<uint8_t> big_file = sample_file(big);
    d.add_file(p, v, "BIG", sample_type, big_file, blocks);
    SampleSpec unit;  // 61,440 bytes in all on an S1000 volume
    unit.s3000 = s3000;
    unit.name = "UNIT";
    unit.words = ramp(30645, 5, 2);
    const std::vector<uint8_t> unit_file = sample_file(unit);
    d.add_file(p, v, "UNIT", sample_type, unit_file);
    const ProgramSpec prog = program_of(s3000, "DUO", {"BIG", "UNIT", "BIG"});
    const std::vector<uint8_t> prog_file = program_file(prog);
    d.add_file(p, v, "DUO", s3000 ? TYPE_S3000_PROGRAM : TYPE_S1000_PROGRAM, prog_file);
    Volume vol(d.build());
    ASSERT_EQ(vol.bank.preset_count, 1u);

    TempDir dir;
    const vrlp::formats::WriteResult r = vol.export_preset(1, dir.file("DUO.p"));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.path, dir.file("DUO.p"));
    const std::vector<uint8_t> p_bytes = read_file(dir.file("DUO.p"));
    EXPECT_EQ(p_bytes.size(), s3000 ? 768u : 600u);
    EXPECT_EQ(p_bytes, prog_file);
    const std::vector<uint8_t> big_bytes = read_file(dir.file("BIG.s"));
    EXPECT_EQ(big_bytes.size(), s3000 ? 200192u : 200150u);
    EXPECT_TRUE(big_bytes == big_file) << "the fragmented file is gathered along the block map";
    EXPECT_TRUE(read_file(dir.file("UNIT.s")) == unit_file);

    // Our ".p" reader takes the copy back with its sample files.
    SF2 back;
    const std::unique_ptr<vrlp::io::ByteSource> src = vrlp::io::open_source(dir.file("DUO.p"));
    ASSERT_TRUE(src);
    RecordingReporter quiet;
    const vrlp::formats::ReadResult read = vrlp::formats::STS::read({back, src.get(), dir.file("DUO.p"), 0, vol.options, quiet});
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(read.label, s3000 ? "Akai S3000 Program" : "Akai S1000 Program");
    EXPECT_EQ(back.zone_count, 3u);
    ASSERT_EQ(back.sample_count, 2u);
    EXPECT_EQ(back.samples[0].data_bytes, 200000);
    EXPECT_EQ(vol.report.lines,
              (std::vector<std::string>{"- Copying sample  \"BIG.s\"", "- Copying sample  \"UNIT.s\"",
                                        "Saved file  [" + dir.file("DUO.p") + "]  " +
                                            std::to_string(p_bytes.size()) + " bytes"}));
  }
}

TEST(AkaiRawExport, TakenNamesAreSkippedForSamplesAndNumberedForPrograms) {
  DiscBuilder d;
  const int p = d.add_partition();
  const int v = d.add_volume(p, "V", 1);
  for (const char* name : {"KICK", "SNARE"}) {
    SampleSpec s;
    s.name = name;
    s.words = ramp(100, 1, 1);
    d.add_file(p, v, name, TYPE_S1000_SAMPLE, sample_file(s));
  }
  d.add_file(p, v, "KIT", TYPE_S1000_PROGRAM, program_file(program_of(false, "KIT", {"KICK", "SNARE"})));
  ProgramSpec silent = program_of(false, "SILENT", {"KICK"});
  silent.keygroups[0].zones[0].low_velocity = silent.keygroups[0].zones[0].high_velocity = 0;  // no zone
  d.add_file(p, v, "SILENT", TYPE_S1000_PROGRAM, program_file(silent));
  Volume vol(d.build());
  ASSERT_EQ(vol.bank.preset_count, 2u);

  TempDir dir;
  ASSERT_TRUE(vrlp::test::write_file(dir.file("KICK.s"), {1, 2, 3}));
  ASSERT_TRUE(vrlp::test::write_file(dir.file("KIT.p"), {4}));
  ASSERT_TRUE(vrlp::test::write_file(dir.file("KIT(1).p"), {5}));
  const vrlp::formats::WriteResult r = vol.export_preset(1, dir.file("KIT.p"));
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.path, dir.file("KIT(2).p"));
  EXPECT_EQ(read_file(dir.file("KICK.s")), (std::vector<uint8_t>{1, 2, 3})) << "an existing sample file stays";
  EXPECT_EQ(read_file(dir.file("SNARE.s")).size(), 350u);
  EXPECT_EQ(read_file(dir.file("KIT.p")), (std::vector<uint8_t>{4}));
  EXPECT_EQ(read_file(dir.file("KIT(2).p")).size(), 450u);
  EXPECT_TRUE(vol.report.said("- Skipped \"KICK.s\". File with the same name exists in this directory !!!"));
  EXPECT_TRUE(vol.report.said("Saved file  [" + dir.file("KIT(2).p") + "]  450 bytes"));

  // Two samples of one output name: the second takes a name of its own, as
  // the first's file is a copy of another file.
  vol.report.lines.clear();
  vol.options.FLanguage = 1;
  std::memcpy(vol.bank.samples[1].output_name, "KICK        ", 12);
  ASSERT_TRUE(std::filesystem::remove(dir.file("KICK.s")));
  vol.export_preset(1, dir.file("KIT.p"));
  ASSERT_GE(vol.report.lines.size(), 2u);
  EXPECT_EQ(vol.report.lines[0], "- Kopiowanie sampla  \"KICK.s\"");
  EXPECT_EQ(vol.report.lines[1], "- Kopiowanie sampla  \"KICK-2.s\"");
  EXPECT_EQ(read_file(dir.file("KICK.s")).size(), 350u);
  EXPECT_EQ(read_file(dir.file("KICK-2.s")).size(), 350u);

  // A program whose zones play nothing: only its ".p" file.
  vol.report.lines.clear();
  vol.options.FLanguage = 0;
  for (uint32_t s = 0; s < vol.bank.sample_count; ++s) vol.bank.samples[s].export_mark = 0;
  vrlp::formats::WriteInputs in{vol.bank, vol.options, "akaip", dir.file("SILENT.p"), 0, 2, -1, false, 0, 0, "", "",
                                false, vol.samples, vol.report};
  ASSERT_TRUE(vrlp::formats::STS::export_p_s(vol.disc, vol.reader, in).ok);
  EXPECT_EQ(vol.report.lines, (std::vector<std::string>{"Saved file  [" + dir.file("SILENT.p") + "]  300 bytes"}));
}

// The files that can't be written: each is told to the conversion (which
// counts it), and the program, which would name a sample file that is not
// there, is not written.
TEST(AkaiRawExport, ASampleFileThatCannotBeWrittenLeavesNoProgram) {
  struct Failures : vrlp::IWriteFailures {
    std::vector<std::pair<std::string, int>> told;
    void file_failed(const std::string& path, const std::string&, int error) override { told.emplace_back(path, error); }
  } failures;
  vrlp::IWriteFailures* const before = vrlp::host().write_failures;
  vrlp::host().write_failures = &failures;
  struct Restore {
    vrlp::IWriteFailures* before;
    ~Restore() { vrlp::host().write_failures = before; }
  } restore{before};

  DiscBuilder d;
  const int p = d.add_partition();
  const int v = d.add_volume(p, "V", 1);
  SampleSpec s;
  s.name = "SHORT";
  s.words = ramp(100, 1, 1);
  d.add_file(p, v, "SHORT", TYPE_S1000_SAMPLE, sample_file(s));
  s.name = "LONG";
  s.words = ramp(6000, 1, 1);  // 12,150 bytes
  d.add_file(p, v, "LONG", TYPE_S1000_SAMPLE, sample_file(s));
  d.add_file(p, v, "PROG", TYPE_S1000_PROGRAM, program_file(program_of(false, "PROG", {"SHORT", "LONG"})));
  Volume vol(d.build());
  TempDir dir;
  vrlp::formats::WriteResult r;
  {
    vrlp::test::FileSizeLimit limit(8192);
    r = vol.export_preset(1, dir.file("PROG.p"));
  }
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "Can't write to file " + dir.file("PROG.p") + " (not all of its sample files could be written)");
  EXPECT_EQ(r.system_error, EFBIG);
  EXPECT_EQ(failures.told, (std::vector<std::pair<std::string, int>>{{dir.file("LONG.s"), EFBIG}}));
  EXPECT_FALSE(std::filesystem::exists(dir.file("PROG.p")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("LONG.s")));
  EXPECT_EQ(read_file(dir.file("SHORT.s")).size(), 350u);
}

TEST(AkaiRawExport, FilesThatCannotBeReadWholeAreNotWritten) {
  DiscBuilder d;
  const int p = d.add_partition();
  const int v = d.add_volume(p, "V", 1);
  SampleSpec s;
  s.name = "LONG";
  s.words = ramp(6000, 1, 1);  // two blocks
  d.add_file(p, v, "LONG", TYPE_S1000_SAMPLE, sample_file(s));
  d.add_file(p, v, "PROG", TYPE_S1000_PROGRAM, program_file(program_of(false, "PROG", {"LONG"})));
  const std::vector<uint8_t> whole = d.build();
  std::vector<uint8_t> image = whole;
  // The sample's chain ends after its first block.
  const uint16_t first = d.partitions[0].volumes[0].files[0].blocks[0];
  image[1802 + 2 * first] = 0x00;
  image[1802 + 2 * first + 1] = 0x80;
  Volume vol(image);
  TempDir dir;
  // Its one sample left out, the program plays nothing: it is not written either.
  const vrlp::formats::WriteResult r = vol.export_preset(1, dir.file("PROG.p"));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.system_error, vrlp::formats::SOURCE_LACKS);
  EXPECT_FALSE(std::filesystem::exists(dir.file("LONG.s")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("PROG.p")));
  EXPECT_TRUE(vol.report.said("===> ERROR: sample \"LONG.s\""));
  EXPECT_TRUE(vol.report.said("Sample #1 'LONG' is left out of \"" + dir.file("PROG.p") + "\": its audio could not be read."));

  // A chain that comes back on itself, and a length no sample has: no file.
  image[1802 + 2 * first] = uint8_t(first);
  image[1802 + 2 * first + 1] = uint8_t(first >> 8);
  Volume looped(image);
  looped.export_preset(1, dir.file("PROG.p"));
  EXPECT_FALSE(std::filesystem::exists(dir.file("LONG.s")));
  EXPECT_TRUE(looped.report.said("===> ERROR: sample \"LONG.s\""));
  EXPECT_FALSE(std::filesystem::exists(dir.file("PROG.p")));
  // A header whose count no file has: the file is as long as its directory
  // entry says, and copied so.
  std::vector<uint8_t> huge = whole;
  const size_t header = size_t(first) * 8192;
  huge[header + 26] = huge[header + 27] = huge[header + 28] = huge[header + 29] = 0xFF;
  Volume endless(huge);
  EXPECT_TRUE(endless.export_preset(1, dir.file("PROG.p")).ok);
  EXPECT_EQ(read_file(dir.file("LONG.s")).size(), 12150u);
  EXPECT_TRUE(std::filesystem::exists(dir.file("PROG.p")));

  // A program whose block lies past the disc's end.
  vol.bank.presets[1].disc_position = 4 * 60000;
  const vrlp::formats::WriteResult gone = vol.export_preset(1, dir.file("GONE.p"));
  EXPECT_FALSE(gone.ok);
  EXPECT_FALSE(gone.error.empty());
  EXPECT_FALSE(std::filesystem::exists(dir.file("GONE.p")));
}

// A program names only sample files that are in place beside it: a sample
// with nothing to play (its header alone, a start past its file, an end
// before its start) or not on the disc at all is not copied, left out of
// the program (its zones name no sample) and named once; the program is
// written with the rest, and read back every sample it names is there.
TEST(AkaiRawExport, TheProgramNamesOnlySampleFilesInPlace) {
  DiscBuilder d;
  const int p = d.add_partition();
  const int v = d.add_volume(p, "V", 1);
  const auto add = [&](const char* name, size_t words, int32_t start, int32_t end) {
    SampleSpec s;
    s.name = name;
    s.words = ramp(words, 1, 1);
    s.start = start;
    if (end != SampleSpec::LAST) s.end = end;
    d.add_file(p, v, name, TYPE_S1000_SAMPLE, sample_file(s));
  };
  add("GOOD", 100, 0, SampleSpec::LAST);
  add("ENDLESS", 5000, 0, int32_t(0xFFFFFFFFu));
  add("HEADER", 0, 0, int32_t(0xFFFFFFFFu));
  add("LATE", 100, 5000, 6000);
  add("BACKWARDS", 100, 50, 49);
  ProgramSpec prog = program_of(false, "KIT", {"GOOD", "HEADER", "LATE", "ENDLESS"});
  prog.keygroups[0].zones.push_back({"BACKWARDS"});
  prog.keygroups[1].zones.push_back({"MISSING"});
  d.add_file(p, v, "KIT", TYPE_S1000_PROGRAM, program_file(prog));
  Volume vol(d.build());
  // The headers are read before a conversion, as the volume's reader does.
  for (uint16_t i = 0; i < vol.bank.sample_count; ++i)
    vol.reader.read_akai_cd_sample(vol.disc, vol.bank, i, 5, nullptr, std::string());
  ASSERT_EQ(vol.bank.preset_count, 1u);

  TempDir dir;
  const vrlp::formats::WriteResult r = vol.export_preset(1, dir.file("KIT.p"));
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(read_file(dir.file("GOOD.s")).size(), 350u);
  EXPECT_EQ(read_file(dir.file("ENDLESS.s")).size(), 10150u) << "the file's own length, not its blocks'";
  for (const char* gone : {"HEADER", "LATE", "BACKWARDS", "MISSING"}) {
    SCOPED_TRACE(gone);
    EXPECT_FALSE(std::filesystem::exists(dir.file(std::string(gone) + ".s")));
    int told = 0;
    for (const std::string& l : vol.report.lines)
      told += l.find("'" + std::string(gone) + "' is left out of \"" + dir.file("KIT.p") + "\": ") != std::string::npos;
    EXPECT_EQ(told, 1);
  }
  // Each zone of the copy names a file beside it, or twelve Akai blanks.
  const std::vector<uint8_t> bytes = read_file(dir.file("KIT.p"));
  ASSERT_EQ(bytes.size(), 750u);
  std::vector<std::string> named;
  for (size_t g = 1; g <= 4; ++g)
    for (size_t z = 0; z < 4; ++z) {
      const uint8_t* zone = bytes.data() + g * 150 + 34 + 24 * z;
      std::string name = AKAICD::decode_name(zone);
      while (!name.empty() && name.back() == ' ') name.pop_back();
      if (name.empty()) continue;
      named.push_back(name);
      EXPECT_TRUE(std::filesystem::exists(dir.file(name + ".s"))) << name;
    }
  EXPECT_EQ(named, (std::vector<std::string>{"GOOD", "ENDLESS"}));

  // Our ".p" reader finds every sample the copy names.
  SF2 back;
  const std::unique_ptr<vrlp::io::ByteSource> src = vrlp::io::open_source(dir.file("KIT.p"));
  ASSERT_TRUE(src);
  RecordingReporter quiet;
  const vrlp::formats::ReadResult read = vrlp::formats::STS::read({back, src.get(), dir.file("KIT.p"), 0, vol.options, quiet});
  ASSERT_TRUE(read.ok) << read.error;
  EXPECT_TRUE(read.notice.empty()) << read.notice;
  EXPECT_EQ(back.sample_count, 2u);
  EXPECT_EQ(back.zone_count, 2u);
}

}  // namespace
