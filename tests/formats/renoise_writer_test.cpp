// The Renoise writer: file names per velocity point and part, overlapping
// zones, the values Renoise expresses differently, the split map, peers
// that open the output (zipinfo, xmllint, flac) and the round trip through
// our reader.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "app/form_state.h"
#include "formats/program_samples/conversion_files.h"
#include "formats/program_samples/encode_ahead.h"
#include "formats/renoise/renoise.h"
#include "formats/renoise/zip_archive.h"
#include "model/bank_model.h"
#include "model/io/byte_sink.h"
#include "model/io/byte_source.h"
#include "model/io/endian.h"
#include "model/sample_loader.h"
#include "tests/formats/renoise_support.h"
#include "tests/support/fakes.h"

using vrlp::test::rn::BankBuilder;
using vrlp::test::TempDir;

namespace {

struct RenoiseWriter : ::testing::Test {
  vrlp::test::HostFixture host;
  SF2 model;
  TempDir dir;
  vrlp::test::RecordingReporter report;
  vrlp::test::rn::RampSamples samples{model};
  TForm1State form;
  vrlp::formats::ConversionRun run;  // the writes of one test are one conversion
  RENOISE renoise;

  RENOISE::ExportResult write(const std::string& name = "Pad.xrni") {
    RENOISE::WriteEnv env{model, form, samples, report, 0, &run};
    return renoise.export_instrument(env, 1, dir.file(name));
  }
  std::vector<std::string> files() const { return vrlp::test::rn::file_names(dir.path()); }
  // An archive's document, read by unzip.
  std::string document(const std::string& name) {
    EXPECT_TRUE(vrlp::test::have_tool("unzip")) << "unzip is missing (scripts/deps.sh installs it)";
    return vrlp::test::run_command("unzip -p '" + dir.file(name) + "' Instrument.xml");
  }
  // The values of one element of a document, in order.
  static std::vector<std::string> values(const std::string& doc, const std::string& tag) {
    std::vector<std::string> out;
    const std::string open = "<" + tag + ">", close = "</" + tag + ">";
    for (size_t p = doc.find(open); p != std::string::npos; p = doc.find(open, p + 1)) {
      const size_t e = doc.find(close, p);
      out.push_back(doc.substr(p + open.size(), e - p - open.size()));
    }
    return out;
  }
  // A fresh copy of the bank the tests build, because reading replaces it.
  bool read_back(const std::string& name) {
    auto file = vrlp::io::FileSource::open(dir.file(name));
    return file && renoise.read(model, *file, dir.file(name), 0, nullptr);
  }
};

}  // namespace

TEST_F(RenoiseWriter, FilesPerVelocityPointAndPart) {
  struct Case {
    const char* what;
    std::vector<std::array<int, 4>> zones;  // key low, key high, velocity low, velocity high
    std::vector<std::string> files;
  } cases[] = {
      {"one layer, no overlap", {{0, 59, 0, 127}, {60, 127, 0, 127}}, {"Pad.xrni"}},
      {"two velocity layers", {{0, 127, 0, 63}, {0, 127, 64, 127}}, {"Pad_V063.xrni", "Pad_V127.xrni"}},
      {"two zones on the same keys", {{0, 127, 0, 127}, {0, 127, 0, 127}}, {"PadA.xrni", "PadB.xrni"}},
      {"both", {{0, 127, 0, 63}, {0, 127, 0, 63}, {0, 127, 64, 127}},
       {"Pad_V063A.xrni", "Pad_V063B.xrni", "Pad_V127.xrni"}},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(dir.path());
    std::filesystem::create_directory(dir.path());
    BankBuilder b(model, int(c.zones.size()));
    for (size_t i = 0; i < c.zones.size(); ++i) b.zone(0, int(i), c.zones[i][0], c.zones[i][1], c.zones[i][2], c.zones[i][3]);
    const RENOISE::ExportResult r = write();
    EXPECT_TRUE(r.ok) << c.what << ": " << r.error;
    EXPECT_EQ(files(), c.files) << c.what;
  }
  // An existing file keeps its name; the new one takes the first free number.
  EXPECT_TRUE(write().ok);
  EXPECT_EQ(files(), (std::vector<std::string>{"Pad(1)_V063A.xrni", "Pad(1)_V063B.xrni", "Pad(1)_V127.xrni",
                                               "Pad_V063A.xrni", "Pad_V063B.xrni", "Pad_V127.xrni"}));
}

TEST_F(RenoiseWriter, PresetWithoutUsableZonesWritesNothing) {
  BankBuilder b(model, 1);
  b.zone(0, 5, 0, 127);
  EXPECT_TRUE(write().ok);
  EXPECT_TRUE(files().empty());
}

TEST_F(RenoiseWriter, OverlapsSplitMapAndNormalisedValues) {
  BankBuilder b(model, 4);
  b.zone(0, 0, 36, 43);
  b.zone(0, 1, 40, 48);
  b.zone(0, 2, 60, 64);
  b.zone(0, 3, 65, 70);
  // Keys 36..40 / 40..43 would share a key: that pair stays, the first pair is split.
  ZONEDATA& z0 = model.zones[0];
  z0.gens[GEN_FINE_TUNE] = 50;
  z0.gens[GEN_COARSE_TUNE] = 1;
  z0.gen_set[GEN_FINE_TUNE] = z0.gen_set[GEN_COARSE_TUNE] = 1;
  z0.gens[GEN_ROOT_KEY] = 62;
  z0.gen_set[GEN_ROOT_KEY] = 1;
  ZONEDATA& z1 = model.zones[1];
  z1.gens[GEN_FINE_TUNE] = -150;
  z1.gen_set[GEN_FINE_TUNE] = 1;
  model.zones[2].gens[GEN_PAN] = -500;  // hard left: every pan becomes centred
  model.zones[2].gen_set[GEN_PAN] = 1;
  model.zones[3].gens[GEN_ATTENUATION] = float(6.0 / 0.0385);
  model.zones[3].gen_set[GEN_ATTENUATION] = 1;
  model.zones[3].gens[GEN_SAMPLE_MODES] = 1;
  model.zones[3].gen_set[GEN_SAMPLE_MODES] = 1;
  model.zones[3].loop_start = 10;
  model.zones[3].loop_end = 90;
  model.samples[2].fine_tune = -16;  // the sample's own pitch correction
  ASSERT_TRUE(write().ok);
  const std::string doc = document("Pad.xrni");
  std::vector<std::string> splits = values(doc, "Split");
  ASSERT_EQ(splits.size(), 120u);
  // 36..41 sample 0, 42..48 sample 1; below the lowest and above the highest repeat the ends.
  EXPECT_EQ(splits[0], "0");
  EXPECT_EQ(splits[41], "0");
  EXPECT_EQ(splits[42], "1");
  EXPECT_EQ(splits[48], "1");
  EXPECT_EQ(splits[55], "1");
  EXPECT_EQ(splits[64], "2");
  EXPECT_EQ(splits[65], "3");
  EXPECT_EQ(splits[119], "3");
  // 150 cents: fine 50 with the base note one lower; -150: fine -50, one
  // higher; the sample's own -16 cents.
  EXPECT_EQ(values(doc, "Finetune"), (std::vector<std::string>{"50", "-50", "-16", "0"}));
  EXPECT_EQ(values(doc, "BaseNote"), (std::vector<std::string>{"61", "61", "60", "60"}));
  EXPECT_EQ(values(doc, "Panning"), (std::vector<std::string>(4, "0.500000")));
  EXPECT_NEAR(std::stod(values(doc, "Volume")[3]), std::pow(10.0, -6.0 / 20), 1e-4);
  // The fifth loop mode is the volume envelope's.
  EXPECT_EQ(values(doc, "LoopMode"), (std::vector<std::string>{"Off", "Off", "Off", "Forward", "Off"}));
  EXPECT_EQ(values(doc, "LoopEnd")[3], "90");
}

// A sample entry holds one level and pan: zones sharing a sample at levels
// and pans of their own play a copy of it each, and the sample is said once
// with its count; zones alike share one.
TEST_F(RenoiseWriter, ZonesSharingASampleAtTheirOwnLevelsAndPansPlayCopiesOfIt) {
  BankBuilder b(model, 1);
  b.zone(0, 0, 0, 39);
  b.zone(0, 0, 40, 79);
  b.zone(0, 0, 80, 127);
  for (const int z : {1, 2}) {
    model.zones[size_t(z)].gens[GEN_PAN] = 200;
    model.zones[size_t(z)].gen_set[GEN_PAN] = 1;
  }
  model.zones[2].gens[GEN_ATTENUATION] = float(6.0 / 0.0385);
  model.zones[2].gen_set[GEN_ATTENUATION] = 1;
  ASSERT_TRUE(write().ok);
  const std::string doc = document("Pad.xrni");
  EXPECT_EQ(values(doc, "Panning"), (std::vector<std::string>{"0.500000", "0.700000", "0.700000"}));
  const std::vector<std::string> volumes = values(doc, "Volume");  // the samples', then the envelope's
  ASSERT_EQ(volumes.size(), 4u);
  EXPECT_EQ(volumes[0], "1.000000");
  EXPECT_EQ(volumes[1], "1.000000");
  EXPECT_NEAR(std::stod(volumes[2]), std::pow(10.0, -6.0 / 20), 1e-4);
  const std::vector<std::string> splits = values(doc, "Split");
  ASSERT_EQ(splits.size(), 120u);
  EXPECT_EQ(splits[39], "0");
  EXPECT_EQ(splits[40], "1");
  EXPECT_EQ(splits[80], "2");
  int stored = 0;
  for (const std::string& l : report.lines)
    stored += l.rfind("Sample 'S0' is stored 3 times (", 0) == 0 &&
              l.find("), once for each loop, pitch, pan and level its zones play it with.") != std::string::npos;
  EXPECT_EQ(stored, 1);
}

TEST_F(RenoiseWriter, EnvelopeOfTheFirstSample) {
  BankBuilder b(model, 1);
  ZONEDATA& z = b.zone(0, 0, 0, 127);
  z.gens[GEN_VOL_ENV_ATTACK] = 0;  // 1 s
  z.gens[GEN_VOL_ENV_DECAY] = 1200;  // 2 s
  z.gens[GEN_VOL_ENV_SUSTAIN] = 200;  // 20 dB down
  z.gens[GEN_VOL_ENV_RELEASE] = -1200;  // 0.5 s
  for (int g : {GEN_VOL_ENV_ATTACK, GEN_VOL_ENV_DECAY, GEN_VOL_ENV_SUSTAIN, GEN_VOL_ENV_RELEASE}) z.gen_set[g] = 1;
  ASSERT_TRUE(write().ok);
  const std::string doc = document("Pad.xrni");
  // (0, 0), (1 s, 1), (2 s, 0.1), (0.5 s, 0): x in ticks of 1/40 s, added up.
  EXPECT_EQ(values(doc, "Point"), (std::vector<std::string>{"0.000000,0.000000", "40.000000,1.000000",
                                                            "120.000000,0.100000", "140.000000,0.000000"}));
  EXPECT_EQ(values(doc, "SustainPos")[0], "120.000000");
  EXPECT_EQ(values(doc, "Length")[0], "150");
}

// The volume envelope the writer draws comes back as the values it was
// drawn from, in each of its shapes.
TEST_F(RenoiseWriter, TheEnvelopeComesBackThroughOurReader) {
  struct Case {
    const char* what;
    double attack, hold, decay, sustain, release;  // timecents; sustain in centibels, -1 none
  };
  const Case cases[] = {
      {"attack, hold, decay", -1200, 0, 1200, 200, -2400},
      {"attack and decay", 0, -1, 1200, 60, -1200},
      {"decay only", -1, -1, 2400, 600, 0},
      {"attack only", -3600, -1, -1, -1, 1200},
      {"release only", -1, -1, -1, -1, -600},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BankBuilder b(model, 1);
    ZONEDATA& z = b.zone(0, 0, 0, 127);
    const std::pair<int, double> gens[] = {{GEN_VOL_ENV_ATTACK, c.attack},
                                           {GEN_VOL_ENV_HOLD, c.hold},
                                           {GEN_VOL_ENV_DECAY, c.decay},
                                           {GEN_VOL_ENV_SUSTAIN, c.sustain},
                                           {GEN_VOL_ENV_RELEASE, c.release}};
    for (auto [g, v] : gens)
      if (v != -1) z.gens[g] = float(v), z.gen_set[g] = 1;
    const std::string name = "Pad" + std::to_string(++n) + ".xrni";
    ASSERT_TRUE(write(name).ok);
    ASSERT_TRUE(read_back(name));
    ASSERT_EQ(model.zone_count, 1u);
    const ZONEDATA& back = model.zones[0];
    for (auto [g, v] : gens) {
      SCOPED_TRACE(g);
      if (v == -1) {
        EXPECT_FALSE(back.gen_set[g]);
      } else {
        ASSERT_TRUE(back.gen_set[g]);
        EXPECT_NEAR(back.gens[g], v, g == GEN_VOL_ENV_SUSTAIN ? 0.1 : 1.0);
      }
    }
  }
}

TEST_F(RenoiseWriter, PeersOpenTheOutput) {
  BankBuilder b(model, 3);
  b.zone(0, 0, 0, 40);
  b.zone(0, 1, 41, 80);
  b.pair(1, 2);
  b.zone(0, 2, 41, 80);
  set_text(model.presets[1].name, "Keys & <Pads> \xe9t\xe9");
  set_text(model.samples[0].name, "Piano & Co");
  ASSERT_TRUE(write().ok);
  for (const char* tool : {"zipinfo", "xmllint", "flac", "unzip"})
    ASSERT_TRUE(vrlp::test::have_tool(tool)) << tool << " is missing (scripts/deps.sh installs it)";
  int status = 0;
  const std::string listing = vrlp::test::run_tool("zipinfo -1 '" + dir.file("Pad.xrni") + "'", &status);
  EXPECT_EQ(status, 0) << listing;
  EXPECT_EQ(listing, "SampleData/Sample00 (Piano & Co).flac\nSampleData/Sample01 (S1).flac\nInstrument.xml\n");
  const std::string xml = dir.file("Instrument.xml");
  vrlp::test::write_file(xml, vrlp::test::rn::bytes_of(document("Pad.xrni")));
  EXPECT_EQ(vrlp::test::run_tool("xmllint --noout '" + xml + "'", &status), "");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(values(document("Pad.xrni"), "Name")[0], "Keys &amp; &lt;Pads&gt; \xc3\xa9t\xc3\xa9");
  const std::string flacs = dir.file("x");
  vrlp::test::run_tool("unzip -q -o -d '" + flacs + "' '" + dir.file("Pad.xrni") + "'", &status);
  ASSERT_EQ(status, 0);
  const std::string out = vrlp::test::run_tool("flac -t '" + flacs + "/SampleData/Sample01 (S1).flac' && "
                                               "metaflac --show-channels --show-total-samples '" + flacs +
                                               "/SampleData/Sample01 (S1).flac'", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("2\n100\n"), std::string::npos) << out;  // the joined pair is one stereo sample
}

// Instruments of one conversion that share a sample embed the same FLAC
// data, encoded once and stored in the archive without deflating it again.
TEST_F(RenoiseWriter, EachSampleIsEncodedOncePerConversionAndStoredAsItIs) {
  BankBuilder b(model, 2);
  b.zone(0, 0, 0, 40);
  b.zone(0, 1, 41, 127);
  vrlp::test::rn::CountingRampSamples counting{model};
  RENOISE::WriteEnv env{model, form, counting, report, 0, &run};
  ASSERT_TRUE(renoise.export_instrument(env, 1, dir.file("One.xrni")).ok);
  EXPECT_EQ(counting.fetches, 2);
  ASSERT_TRUE(renoise.export_instrument(env, 1, dir.file("Two.xrni")).ok);
  EXPECT_EQ(counting.fetches, 2) << "the second instrument's samples come from the first's encoding";
  ASSERT_TRUE(vrlp::test::tool_installed("unzip"));
  for (const char* name : {"One.xrni", "Two.xrni"}) {
    int status = 0;
    const std::string listing = vrlp::test::run_tool("unzip -v '" + dir.file(name) + "'", &status);
    ASSERT_EQ(status, 0) << listing;
    size_t stored = 0;
    for (size_t at = listing.find("Stored"); at != std::string::npos; at = listing.find("Stored", at + 1)) ++stored;
    EXPECT_EQ(stored, 2u) << listing;
    EXPECT_NE(listing.find("Defl"), std::string::npos) << "the document is deflated";
  }
  const auto flac_of = [&](const char* name) {
    return vrlp::test::run_command("unzip -p '" + dir.file(name) + "' 'SampleData/Sample01 (S1).flac' | od -An -tx1");
  };
  EXPECT_FALSE(flac_of("One.xrni").empty());
  EXPECT_EQ(flac_of("Two.xrni"), flac_of("One.xrni"));
  // A new conversion encodes again.
  run.restart();
  ASSERT_TRUE(renoise.export_instrument(env, 1, dir.file("Three.xrni")).ok);
  EXPECT_EQ(counting.fetches, 4);
}

TEST_F(RenoiseWriter, RoundTripThroughOurReader) {
  BankBuilder b(model, 2);
  ZONEDATA& z0 = b.zone(0, 0, 0, 59);
  z0.gens[GEN_ROOT_KEY] = 48;
  z0.gen_set[GEN_ROOT_KEY] = 1;
  z0.gens[GEN_SAMPLE_MODES] = 1;
  z0.gen_set[GEN_SAMPLE_MODES] = 1;
  z0.loop_start = 20;
  z0.loop_end = 80;
  ZONEDATA& z1 = b.zone(0, 1, 60, 127);
  z1.gens[GEN_FINE_TUNE] = -30;
  z1.gen_set[GEN_FINE_TUNE] = 1;
  model.samples[1].rate = 22050;
  set_text(model.samples[0].name, "Low & Deep");
  ASSERT_TRUE(write().ok);
  ASSERT_TRUE(read_back("Pad.xrni"));
  ASSERT_EQ(model.preset_count, 1u);
  EXPECT_STREQ(model.presets[1].name, "Pad");
  ASSERT_EQ(model.zone_count, 2u);
  EXPECT_EQ(model.zones[0].gens[GEN_KEY_RANGE], 0 + 256 * 59);
  EXPECT_EQ(model.zones[1].gens[GEN_KEY_RANGE], 60 + 256 * 119);
  EXPECT_EQ(model.zones[0].gens[GEN_ROOT_KEY], 48);
  EXPECT_EQ(model.zones[1].gens[GEN_FINE_TUNE], -30);
  EXPECT_EQ(model.zones[0].gens[GEN_SAMPLE_MODES], 1);
  EXPECT_EQ(model.zones[0].loop_start, 20);
  EXPECT_EQ(model.zones[0].loop_end, 80);
  EXPECT_STREQ(model.samples[0].name, "Low & Deep");
  EXPECT_EQ(model.samples[1].rate, 22050);
  for (uint16_t i = 0; i < 2; ++i) {
    SAMPLEBUFFERS buf;
    SampleRequest r{model, i, 0, buf, 16, model.samples[i].source_path, form, {}};
    RENOISE::load_sample(r);
    EXPECT_EQ(vrlp::test::words16(std::vector<uint8_t>(buf.left.begin(), buf.left.begin() + buf.left_bytes)),
              vrlp::test::rn::ramp(100, 1, 1000 * i));
  }
  // Written again from the Renoise bank, the sample entries keep their beat-sync texts.
  model.source_format = SOURCE_RENOISE;
  ASSERT_TRUE(write("Again.xrni").ok);
  EXPECT_EQ(values(document("Again.xrni"), "NewNoteAction")[0], "None");
}

TEST_F(RenoiseWriter, UnwritableFolderIsAFailure) {
  BankBuilder b(model, 1);
  b.zone(0, 0, 0, 127);
  RENOISE::WriteEnv env{model, form, samples, report};
  const RENOISE::ExportResult r = renoise.export_instrument(env, 1, dir.file("missing/Pad.xrni"));
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("Can't write to file"), std::string::npos) << r.error;
  EXPECT_TRUE(r.paths.empty());
}

// A preset of thousands of one-zone layers on every key makes a file per
// layer; where none of them can be written, each is said once. (The bench's
// layers job times many more.)
TEST_F(RenoiseWriter, ManyLayersEachSayTheirFile) {
  constexpr int kLayers = 3000;
  BankBuilder b(model, 1, kLayers);
  model.zones.reserve(size_t(kLayers));
  for (int l = 0; l < kLayers; ++l) b.zone(l, 0, 0, 127);
  // Counts the files said to be refused, keeping no lines.
  struct Refusals : vrlp::test::RecordingReporter {
    size_t refused = 0;
    void status(const std::string& line) override { refused += line.find("Can't write to file") != std::string::npos; }
  } refusals;
  RENOISE::WriteEnv env{model, form, samples, refusals};
  const RENOISE::ExportResult r = renoise.export_instrument(env, 1, dir.file("missing/Pad.xrni"));
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.paths.empty());
  EXPECT_EQ(refusals.refused, size_t(kLayers));
}

// Parts past the 26th take two letters (AA, AB, ...): every part is written
// under a name of its own, printable and in the folder asked for, at one
// velocity point and at several. 240 parts reach where one letter counted on
// would have been '/'.
TEST_F(RenoiseWriter, PartsPastTheAlphabetTakeTwoLetters) {
  auto letters_upto = [](int parts) {
    std::vector<std::string> out;
    for (char a = 'A'; a <= 'Z'; ++a) out.push_back(std::string(1, a));
    for (char a = 'A'; a <= 'Z'; ++a)
      for (char b = 'A'; b <= 'Z'; ++b) out.push_back(std::string{a, b});
    out.resize(size_t(parts));
    return out;
  };
  struct Case {
    int parts;
    bool second_velocity;  // one more zone over velocities 64..127 alone
  } cases[] = {{240, false}, {28, true}};
  for (const Case& c : cases) {
    std::filesystem::remove_all(dir.path());
    std::filesystem::create_directory(dir.path());
    BankBuilder b(model, 1, c.parts + (c.second_velocity ? 1 : 0));
    for (int l = 0; l < c.parts; ++l) b.zone(l, 0, 0, 127, 0, c.second_velocity ? 63 : 127);
    if (c.second_velocity) b.zone(c.parts, 0, 0, 127, 64, 127);
    const RENOISE::ExportResult r = write();
    ASSERT_TRUE(r.ok) << c.parts << ": " << r.error;
    std::vector<std::string> expected;
    for (const std::string& l : letters_upto(c.parts))
      expected.push_back(c.second_velocity ? "Pad_V063" + l + ".xrni" : "Pad" + l + ".xrni");
    if (c.second_velocity) expected.push_back("Pad_V127.xrni");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files(), expected) << c.parts;
    EXPECT_EQ(r.paths.size(), expected.size());
    // The last part is an archive unzip lists whole.
    const std::string last = c.second_velocity ? "Pad_V063AB.xrni" : "PadIF.xrni";
    EXPECT_NE(vrlp::test::run_command("unzip -l '" + dir.file(last) + "'").find("Instrument.xml"), std::string::npos)
        << last;
  }
}

// An archive goes to its file as it is built: items larger than the file's
// write block, stored from a source and deflated, come out whole.
TEST(ZipWriterToFile, ItemsAcrossTheWriteBlocksComeOutWhole) {
  TempDir dir;
  std::vector<uint8_t> noise(size_t(3) << 20);
  uint32_t x = 12345;
  for (uint8_t& b : noise) b = uint8_t((x = x * 1103515245u + 12345u) >> 24);
  const vrlp::io::MemorySource source(noise.data(), noise.size());
  auto file = vrlp::io::FileSink::create(dir.file("a.zip"));
  ASSERT_TRUE(file);
  {
    vrlp::formats::ZipWriter zip(*file);
    ASSERT_TRUE(zip.add_stored("stored.bin", source, 1000, noise.size() - 1000));
    ASSERT_TRUE(zip.add("deflated.bin", noise.data(), noise.size()));
    EXPECT_FALSE(zip.add_stored("short.bin", source, 10, noise.size())) << "the source holds fewer bytes";
    EXPECT_FALSE(zip.finish());
  }
  file.reset();

  file = vrlp::io::FileSink::create(dir.file("b.zip"));
  ASSERT_TRUE(file);
  {
    vrlp::formats::ZipWriter zip(*file);
    ASSERT_TRUE(zip.add_stored("stored.bin", source, 1000, noise.size() - 1000));
    ASSERT_TRUE(zip.add("deflated.bin", noise.data(), noise.size()));
    ASSERT_TRUE(zip.finish());
  }
  ASSERT_TRUE(file->commit());
  ASSERT_TRUE(vrlp::test::tool_installed("unzip"));
  int status = 0;
  const std::string tested = vrlp::test::run_tool("unzip -t '" + dir.file("b.zip") + "'", &status);
  EXPECT_EQ(status, 0) << tested;
  const std::string sums = vrlp::test::run_command("unzip -p '" + dir.file("b.zip") + "' stored.bin | cksum; unzip -p '" +
                                                   dir.file("b.zip") + "' deflated.bin | tail -c +1001 | cksum");
  const size_t cut = sums.find('\n');
  ASSERT_NE(cut, std::string::npos) << sums;
  EXPECT_EQ(sums.substr(0, cut + 1), sums.substr(cut + 1)) << "both items hold the source's bytes";
}

// Two instruments read one after the other, each into a bank of its own: a
// write of the first copies the first's envelopes, whatever was read since.
TEST_F(RenoiseWriter, EachBankIsWrittenWithItsOwnEnvelopes) {
  using namespace vrlp::test::rn;
  auto make = [&](const std::string& name, const std::string& decay) {
    const std::string envelopes = "  <Envelopes>\n    <Volume>\n      <Decay>" + decay +
                                  "</Decay>\n    </Volume>\n  </Envelopes>\n  <PluginProperties>\n"
                                  "    <Channel>3</Channel>\n  </PluginProperties>\n";
    make_zip(dir.file(name),
             {{"Instrument.xml", bytes_of(instrument_doc(name, std::vector<int>(120, 0), {{.name = "S"}}, envelopes))},
              {"SampleData/Sample00 (S).wav", wave16(ramp(100, 1), 1, 22050)}});
  };
  make("First.xrni", "7");
  make("Second.xrni", "9");
  auto read_instrument = [&](SF2& bank, const std::string& name) {
    auto file = vrlp::io::FileSource::open(dir.file(name));
    vrlp::formats::ReadResult r = vrlp::formats::read_renoise({bank, file.get(), dir.file(name), 0, form, report});
    bank.source_format = SOURCE_RENOISE;
    return r;
  };
  SF2 second;
  const vrlp::formats::ReadResult first_read = read_instrument(model, "First.xrni");
  const vrlp::formats::ReadResult second_read = read_instrument(second, "Second.xrni");
  ASSERT_TRUE(first_read.ok && second_read.ok);
  ASSERT_EQ(model.preset_count, 1u);

  vrlp::formats::WriteInputs in{.bank = model, .options = form, .key = "renoise", .path = dir.file("Out.xrni"),
                                .preset = 1, .samples = samples, .report = report, .extras = &first_read.extras};
  ASSERT_TRUE(vrlp::formats::write_renoise(in).ok);
  const std::string doc = document("Out.xrni");
  EXPECT_EQ(values(doc, "Decay"), (std::vector<std::string>{"7"}));
  EXPECT_EQ(values(doc, "Channel"), (std::vector<std::string>{"3"}));
}

namespace {

// An archive's bytes with the time stamps of its items (local and central
// headers) set to zero, found through its central directory.
std::vector<uint8_t> without_times(std::vector<uint8_t> zip) {
  if (zip.size() < 22) return zip;
  const size_t end = zip.size() - 22;
  EXPECT_EQ(vrlp::io::get_u32le(zip.data() + end), 0x06054b50u);
  size_t at = vrlp::io::get_u32le(zip.data() + end + 16);
  for (unsigned n = vrlp::io::get_u16le(zip.data() + end + 10); n > 0 && at + 46 <= end; --n) {
    EXPECT_EQ(vrlp::io::get_u32le(zip.data() + at), 0x02014b50u);
    std::fill_n(zip.begin() + long(at + 12), 4, 0);
    const size_t local = vrlp::io::get_u32le(zip.data() + at + 42);
    if (local + 30 <= zip.size()) std::fill_n(zip.begin() + long(local + 10), 4, 0);
    at += 46 + vrlp::io::get_u16le(zip.data() + at + 28) + vrlp::io::get_u16le(zip.data() + at + 30) +
          vrlp::io::get_u16le(zip.data() + at + 32);
  }
  return zip;
}

}  // namespace

// Stored items copied file to file by the kernel make the same archive as
// items read and written here: the local and central headers carry their
// sizes and checksums (unzip checks them), between and after other items.
TEST(ZipWriterToFile, ItemsCopiedFileToFileMakeTheSameArchive) {
  TempDir dir;
  std::vector<uint8_t> noise(size_t(3) << 20);
  uint32_t x = 777;
  for (uint8_t& b : noise) b = uint8_t((x = x * 1103515245u + 12345u) >> 24);
  vrlp::test::write_file(dir.file("encodings"), noise);
  auto source = vrlp::io::FileSource::open(dir.file("encodings"));
  ASSERT_TRUE(source);
  auto crc = [&](size_t from, size_t n) { return uint32_t(crc32(0, noise.data() + from, uInt(n))); };
  struct Item {
    const char* name;
    size_t from, size;
  } items[] = {{"SampleData/Sample00 (a).flac", 1000, noise.size() - 1000},
               {"SampleData/Sample01 (żółw).flac", 5, 70000},
               {"SampleData/Sample02 (b).flac", 0, 1}};
  for (const bool kernel : {false, true}) {
    auto file = vrlp::io::FileSink::create(dir.file(kernel ? "kernel.zip" : "read.zip"));
    ASSERT_TRUE(file);
    vrlp::formats::ZipWriter zip(*file);
    for (const Item& i : items) {
      ASSERT_TRUE(kernel ? zip.add_stored(i.name, *source, source->fd(), i.from, i.size, crc(i.from, i.size))
                         : zip.add_stored(i.name, *source, i.from, i.size));
      ASSERT_TRUE(zip.add(std::string(i.name) + ".xml", noise.data(), 5000));
    }
    ASSERT_TRUE(zip.finish());
    ASSERT_TRUE(file->commit());
  }
  EXPECT_TRUE(without_times(vrlp::test::read_file(dir.file("kernel.zip"))) ==
              without_times(vrlp::test::read_file(dir.file("read.zip"))));
  ASSERT_TRUE(vrlp::test::tool_installed("unzip"));
  int status = 0;
  const std::string tested = vrlp::test::run_tool("unzip -t '" + dir.file("kernel.zip") + "'", &status);
  EXPECT_EQ(status, 0) << tested;

  // Bytes the file no longer holds fail the archive, as when they are read here.
  ASSERT_EQ(::truncate(dir.file("encodings").c_str(), 4000), 0);
  auto file = vrlp::io::FileSink::create(dir.file("short.zip"));
  ASSERT_TRUE(file);
  vrlp::formats::ZipWriter zip(*file);
  EXPECT_FALSE(zip.add_stored("short.flac", *source, source->fd(), 1000, 70000, crc(1000, 70000)));
  EXPECT_FALSE(zip.finish());
}

namespace {

// Audio of a length of its own per sample (so that workers finish out of
// order), counted; sample 6 cannot be read (what came is kept) and sample 7
// comes at a depth the encoder refuses.
class UnevenSamples : public vrlp::formats::SampleSource {
 public:
  explicit UnevenSamples(const SF2& bank) : bank_(bank) {}
  int fetches = 0;
  bool fetch(uint16_t index, int channel_mode, int, SAMPLEBUFFERS& out) override {
    ++fetches;
    out.clear();
    const int frames = 3000 + 40000 * ((index * 5) % 7);
    const bool two = channel_mode == 2 && bank_.samples[index].channels == 2;
    uint32_t x = 99u + index;
    std::vector<int16_t> left, right;
    for (int i = 0; i < frames; ++i) {
      x = x * 1103515245u + 12345u;
      left.push_back(int16_t(i * (index + 3) + int(x >> 28)));
      right.push_back(int16_t(-i * 5 + int(x >> 27)));
    }
    out.left = vrlp::test::pcm16(left);
    out.left_bytes = uint32_t(out.left.size());
    if (two) {
      out.right = vrlp::test::pcm16(right);
      out.right_bytes = uint32_t(out.right.size());
    }
    out.bits = index == 7 ? 12 : 16;
    return index != 6;
  }

 private:
  const SF2& bank_;
};

// The number of workers a conversion starts while it lives.
struct Workers {
  explicit Workers(int n) { vrlp::formats::EncodeAhead::set_workers_to_start(n); }
  ~Workers() { vrlp::formats::EncodeAhead::set_workers_to_start(-1); }
};

}  // namespace

// Presets written in turn, a jump back, shared samples, a stereo pair, parts
// and velocity points, a sample that cannot be read and one the encoder
// refuses: with samples encoded ahead on workers, every archive, every error
// line and the number of fetches are what the writer gives alone, and a write
// that fails for want of room fails the same way.
TEST_F(RenoiseWriter, SamplesEncodedAheadGiveWhatEncodingEachInTurnGives) {
  BankBuilder b(model, 8, 4);
  b.zone(0, 0, 0, 59, 0, 63);
  b.zone(0, 1, 60, 127, 0, 63);
  b.zone(0, 2, 0, 127, 64, 127);
  b.pair(3, 4);
  b.zone(1, 3, 0, 127);
  b.zone(1, 4, 0, 127);
  b.zone(2, 0, 0, 40);
  b.zone(2, 5, 30, 80);
  b.zone(2, 1, 81, 127);
  b.zone(2, 2, 0, 127);
  b.zone(3, 6, 0, 60);
  b.zone(3, 7, 61, 127);
  b.zone(3, 5, 0, 127, 0, 20);
  model.presets.assign(6, PRESETDATA{});
  model.preset_count = 5;
  const std::vector<std::vector<uint32_t>> layers = {{0}, {1}, {2}, {0, 2}, {3}};
  for (size_t p = 0; p < layers.size(); ++p) {
    set_text(model.presets[p + 1].name, "P" + std::to_string(p + 1));
    for (uint32_t l : layers[p]) reflist::append_layer(model.presets[p + 1].layer_list, l);
  }

  struct Outcome {
    std::vector<std::vector<uint8_t>> archives;
    std::vector<std::string> errors;
    std::vector<bool> ok;
    int fetches = 0;
  };
  const auto convert = [&](int workers, const std::string& folder, uint64_t size_limit) {
    Workers set(workers);
    std::filesystem::create_directories(dir.file(folder));
    vrlp::formats::ConversionRun conversion;
    vrlp::test::RecordingReporter lines;
    UnevenSamples uneven(model);
    RENOISE::WriteEnv env{model, form, uneven, lines, 0, &conversion};
    Outcome o;
    {
      std::unique_ptr<vrlp::test::FileSizeLimit> limit;
      if (size_limit) limit = std::make_unique<vrlp::test::FileSizeLimit>(size_limit);
      for (const int32_t preset : {1, 2, 3, 4, 5, 3}) {
        RENOISE writer;
        o.ok.push_back(writer.export_instrument(env, preset, dir.file(folder + "/P" + std::to_string(preset) + ".xrni")).ok);
      }
    }
    for (const std::string& name : vrlp::test::rn::file_names(dir.file(folder)))
      o.archives.push_back(without_times(vrlp::test::read_file(dir.file(folder + "/" + name))));
    for (std::string l : lines.lines) {
      if (l.find("ERROR") == std::string::npos && l.find("Can't") == std::string::npos) continue;
      if (const size_t at = l.find(dir.file(folder)); at != std::string::npos) l.replace(at, dir.file(folder).size(), "F");
      o.errors.push_back(l);
    }
    o.fetches = uneven.fetches;
    return o;
  };

  for (const uint64_t limit : {uint64_t(0), uint64_t(150000)}) {
    SCOPED_TRACE(limit ? "files limited" : "no limit");
    const std::string tag = std::to_string(limit);
    const Outcome alone = convert(0, "alone" + tag, limit);
    EXPECT_GE(alone.archives.size(), limit ? 1u : 9u);
    EXPECT_FALSE(alone.errors.empty());
    for (const int workers : {1, 3}) {
      SCOPED_TRACE(workers);
      const Outcome ahead = convert(workers, "ahead" + tag + "-" + std::to_string(workers), limit);
      EXPECT_EQ(ahead.ok, alone.ok);
      EXPECT_EQ(ahead.errors, alone.errors);
      // A full disk keeps fewer encodings for later archives, and which ones
      // depends on the order they are made in.
      if (!limit) { EXPECT_EQ(ahead.fetches, alone.fetches); }
      ASSERT_EQ(ahead.archives.size(), alone.archives.size());
      for (size_t i = 0; i < alone.archives.size(); ++i) EXPECT_TRUE(ahead.archives[i] == alone.archives[i]) << i;
    }
  }
}
