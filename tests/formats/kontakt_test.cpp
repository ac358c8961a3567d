// The Kontakt reader on instruments the tests write: the container with its
// marks, the two XML dialects, encoded sample paths, the parameter
// conversions, the random split, where samples are found, damaged files.
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>

#include "app/form_state.h"
#include "formats/kontakt/kontakt.h"
#include "model/bank_model.h"
#include "model/pipeline.h"
#include "tests/support/audio_test_support.h"
#include "tests/support/fakes.h"
#include "tests/support/kontakt_bomb.h"
#include "tests/formats/kontakt_fixture.h"

namespace vrlp::test {
namespace {

using namespace vrlp::formats;

class KontaktTest : public ::testing::Test {
 protected:
  TempDir dir;
  HostFixture host;
  KONTAKT kontakt;
  SF2 bank;
  FormOptions options;

  ReadResult read_bytes(const std::vector<uint8_t>& bytes, const std::string& name = "inst.nki",
                        Reporter* report = nullptr) {
    const std::string path = dir.file(name);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    write_file(path, bytes);
    auto f = io::FileSource::open(path);
    ReadInputs in{bank, f.get(), path, 0, options, report ? *report : host_reporter()};
    return kontakt.read(in);
  }
  ReadResult read_text(const std::string& xml, const std::string& name = "inst.nki", Reporter* report = nullptr) {
    return read_bytes(std::vector<uint8_t>(xml.begin(), xml.end()), name, report);
  }
  float gen(size_t z, int g) const { return bank.zones[z].gens[g]; }
  bool has(size_t z, int g) const { return bank.zones[z].gen_set[g] != 0; }
};

TEST_F(KontaktTest, PlainXmlInTheFirstDialect) {
  write_file(dir.file("a.wav"), riff_wave({{"fmt ", fmt_body(1, 2, 48000, 16)}, {"data", std::vector<uint8_t>(400)}}));
  const std::string xml = niss(V("masterTune", "2"), niss_group(0, "Low") + niss_group(1, "High"),
                               niss_zone(0, keys(0, 59) + V("zonePan", "-0.25")) + niss_zone(1, keys(60, 127)) +
                                   niss_zone(0, keys(036, 0, "b.wav") + V("lowKey", "036") + V("highKey", "200")));
  ReadResult r = read_text(xml);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.label, "Kontakt 1.x");
  EXPECT_EQ(kontakt.version, 0);
  ASSERT_EQ(bank.preset_count, 1u);
  EXPECT_EQ(get_text(bank.presets[1].name), "inst");  // one program: named after the file
  EXPECT_EQ(bank.presets[1].layer_list, "0000 0001 ");
  EXPECT_EQ(get_text(bank.layers[0].name), "Low");
  EXPECT_EQ(bank.layers[0].zone_list, "00000000 00000002 ");
  ASSERT_EQ(bank.zone_count, 3u);
  ASSERT_EQ(bank.sample_count, 2u);
  EXPECT_EQ(get_text(bank.samples[0].name), "a");
  EXPECT_EQ(bank.samples[0].channels, 2);
  EXPECT_EQ(bank.samples[0].rate, 48000);
  EXPECT_EQ(get_text(bank.samples[1].name), "NOT FOUND [b.wav]");
  EXPECT_EQ(get_text(bank.samples[1].output_name), "b");
  EXPECT_EQ(gen(0, GEN_KEY_RANGE), 59 * 256);
  // The first dialect keeps the pan as written and takes the program's master tune.
  EXPECT_NEAR(gen(0, GEN_PAN), -750, 1e-3);
  EXPECT_EQ(gen(1, GEN_COARSE_TUNE), 12);
  // "036" is octal; 200 keeps its low seven bits.
  EXPECT_EQ(gen(2, GEN_KEY_RANGE), 72 * 256 + 30);
  // A frame count from the header: 400 bytes of 16-bit stereo.
  EXPECT_EQ(bank.zones[0].end_override, 100);
}

// A sample the lookup does not find is never opened by its stored path, which
// may name any file outside the bank's folder (or a device): neither the
// reader nor the sample loader touches the file it names.
TEST_F(KontaktTest, SampleNotFoundIsNeverOpenedByItsStoredPath) {
  std::filesystem::create_directories(dir.file("outside"));
  const std::string outside = dir.file("outside/secret.wav");
  write_file(outside, riff_wave({{"fmt ", fmt_body(1, 1, 44100, 16)}, {"data", std::vector<uint8_t>(400, 9)}}));
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, dir.file("outside").c_str(), IN_OPEN | IN_ACCESS), 0);

  for (const std::string& stored : {outside, std::string("nothere.wav")}) {
    SCOPED_TRACE(stored);
    // The bank lies in a folder of its own, beside "outside".
    ReadResult r = read_text(niss("", niss_group(0, "G"), niss_zone(0, keys(0, 127, stored))),
                             "bank/inst.nki");
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(bank.sample_count, 1u);
    SF2 loaded = bank;
    loaded.source_format = SOURCE_KONTAKT;
    TForm1State form;
    form.FBankPath = dir.file("bank/inst.nki");
    SAMPLEBUFFERS buffers;
    load_sample_audio(loaded, form, 0, 0, buffers, 16);
    EXPECT_EQ(buffers.left_bytes, 0u);
  }
  char events[4096];
  const ssize_t n = ::read(watch, events, sizeof events);
  ::close(watch);
  EXPECT_LE(n, 0) << "the file outside the bank's folder was opened";
}

// Millions of groups in a small compressed file: the reader refuses the file
// with a message before it makes anything for them, so it never needs more
// memory than the file's own text (measured in a child process: its peak
// resident size beyond what it shared with the test at the fork).
TEST_F(KontaktTest, MillionsOfGroupsAreRefusedWithinBoundedMemory) {
  std::string groups;
  groups.reserve(size_t(3) << 25);
  for (int i = 0; i < 3000000; ++i) groups += "<NiSS_Group>";
  const std::vector<uint8_t> file = container(niss("", groups, niss_zone(0, keys(0, 127))), "xxxx", 36);
  groups = std::string();
  ASSERT_LT(file.size(), size_t(1) << 20);
  const vrlp::test::ChildRun run = vrlp::test::run_in_child([&] {
    const ReadResult r = read_bytes(file);
    return r.ok ? std::string("read") : r.error;
  });
  EXPECT_TRUE(run.ended_well()) << run.status;
  EXPECT_EQ(run.said, "The Kontakt file makes more than 262144 zones.");
  EXPECT_LT(run.grown_kb, 256 * 1024) << "peak resident size grew by " << run.grown_kb << " KB";
}

// A small file whose text would unpack past the limit is refused without
// holding the text (measured in a child process, as above); the same
// stream with fewer blanks reads as the instrument it holds.
TEST_F(KontaktTest, ACompressedBombIsRefusedWithinBoundedMemory) {
  const std::string text = niss("", niss_group(0, "G"), niss_zone(0, keys(0, 127)));
  const std::vector<uint8_t> small = blank_bomb(text, 2);
  ASSERT_FALSE(small.empty());
  ReadResult r = read_bytes(small);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(bank.zone_count, 1u);

  const std::vector<uint8_t> bomb = blank_bomb(text, (KONTAKT::MAX_XML >> 20) + 64);
  ASSERT_FALSE(bomb.empty());
  ASSERT_LT(bomb.size(), size_t(1) << 20);
  const vrlp::test::ChildRun run = vrlp::test::run_in_child([&] {
    const ReadResult refused = read_bytes(bomb, "bomb.nki");
    return refused.ok ? std::string("read") : refused.error;
  });
  EXPECT_TRUE(run.ended_well()) << run.status;
  EXPECT_EQ(run.said, "The XML text of this Kontakt file is larger than 256 MB.");
  EXPECT_LT(run.grown_kb, 64 * 1024) << "peak resident size grew by " << run.grown_kb << " KB";
}

// What stands between the tags, the part of a tag past what the reader reads
// of it, elements no rule reads and the parameters it reads, scanned as they
// are unpacked, cost no memory, however much of them a small compressed file
// unpacks into: each file opens as the instrument it holds, within bounded
// memory (measured in a child process, as above).
TEST_F(KontaktTest, LargeTextsOpenWithinBoundedMemory) {
  const std::string text = niss("", niss_group(0, "G"), niss_zone(0, keys(0, 127)));
  const size_t name = text.find("name=\"G") + 7, zones = text.find("<Zones>"), zone_end = text.find("</NiSS_Zone>");
  const struct {
    const char* what;
    std::string head, piece, tail;
    size_t mib;
    const char* layer;
  } cases[] = {
      {"blanks after the text", text, " ", "", 64, "G"},
      {"a group name of 64 MB", text.substr(0, name), "a", text.substr(name), 64, "Gaaa"},
      {"elements no rule reads", text.substr(0, zones), "<nested>", text.substr(zones), 32, "G"},
      {"parameters of a zone", text.substr(0, zone_end), V("zoneTune", "1.0"), text.substr(zone_end), 32, "G"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> file = repeat_bomb(c.head, c.piece, c.mib, c.tail);
    ASSERT_FALSE(file.empty());
    ASSERT_LT(file.size(), size_t(1) << 20);
    const ChildRun run = run_in_child([&] {
      const ReadResult r = read_bytes(file);
      if (!r.ok) return r.error;
      return std::to_string(bank.zone_count) + " zone, layer " + get_text(bank.layers[0].name).substr(0, 4);
    });
    EXPECT_TRUE(run.ended_well()) << run.status;
    EXPECT_EQ(run.said, std::string("1 zone, layer ") + c.layer);
    EXPECT_LT(run.grown_kb, 16 * 1024) << "peak resident size grew by " << run.grown_kb << " KB";
  }
}

// Programs the parse never reaches (outside the container) keep index 0 and
// list the groups of program 0: so many that the presets would list more
// layers than the reader makes zones are refused before they are made.
TEST_F(KontaktTest, ProgramsOutsideTheContainerListingTooManyLayersAreRefused) {
  std::string groups, outside;
  for (int i = 0; i < 12000; ++i) groups += "<K2_Group index=\"0\"/>";
  for (int i = 0; i < 12000; ++i) outside += "<K2_Program/>";
  const std::string xml = k2(k2_program("P", "<Groups>" + groups + "</Groups><Zones>" + k2_zone(0, keys(0, 127)) +
                                                  "</Zones>")) + outside;
  const ChildRun run = run_in_child([&] {
    const ReadResult r = read_bytes(container(xml, "Kon3", 170));
    return r.ok ? std::string("read") : r.error;
  });
  EXPECT_TRUE(run.ended_well()) << run.status;
  EXPECT_EQ(run.said, "The Kontakt file makes more than 262144 zones.");
  EXPECT_LT(run.grown_kb, 64 * 1024) << "peak resident size grew by " << run.grown_kb << " KB";
}

TEST_F(KontaktTest, ContainerMarksAndHeaderSizes) {
  const std::string one = niss("", niss_group(0, "G"), niss_zone(0, keys(0, 127)));
  const std::string two = k2(k2_program("P", "<Groups>" + k2_group(0) + "</Groups><Zones>" +
                                                  k2_zone(0, keys(0, 127) + V("zonePan", "-0.25")) + "</Zones>"));
  struct Case {
    const char* mark;
    size_t header;
    int version;
    const char* label;
  } cases[] = {{"Kon2", 170, 20, "Kontakt 2.0"}, {"2noK", 170, 20, "Kontakt 2.0"}, {"Kon3", 170, 30, "Kontakt 3.x"},
               {"3noK", 170, 30, "Kontakt 3.x"}, {"4noK", 170, 40, "Kontakt 4.x"}, {"Kon4", 36, 0, "Kontakt 1.x"},
               {"\0\0\0\0", 36, 0, "Kontakt 1.x"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mark);
    ReadResult r = read_bytes(container(c.version ? two : one, c.mark, c.header));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(kontakt.version, c.version);
    EXPECT_EQ(r.label, c.label);
    ASSERT_EQ(bank.zone_count, 1u);
    // The later dialect centres the pan on 0.5.
    if (c.version) { EXPECT_NEAR(gen(0, GEN_PAN), -250, 1e-3); }
  }
}

TEST_F(KontaktTest, ErrorCodesAndIncompleteStreams) {
  const std::string xml = niss("", niss_group(0, "G"), niss_zone(0, keys(0, 127)) + niss_zone(0, keys(1, 2, "b.wav")));
  std::vector<uint8_t> random(300);
  for (size_t i = 0; i < random.size(); ++i) random[i] = uint8_t(i * 37 + 11);
  struct Case {
    std::vector<uint8_t> bytes;
    const char* error;
  } cases[] = {
      {{}, "Unknown Kontakt File: ERROR 0 (the file holds no instrument text)"},
      {random, "Unknown Kontakt File: ERROR -3 (the compressed data is damaged, or the file is no Kontakt instrument)"},
      {std::vector<uint8_t>(30, 1),
       "Unknown Kontakt File: ERROR -3 (the compressed data is damaged, or the file is no Kontakt instrument)"},
  };
  for (const Case& c : cases) {
    bank.preset_count = 5;
    ReadResult r = read_bytes(c.bytes);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(bank.preset_count, 5u);
  }
  // A stream cut short: a warning, then what was inflated is read.
  std::vector<uint8_t> cut = container(xml, "xxxx", 36);
  cut.resize(cut.size() - 12);
  ReadResult r = read_bytes(cut);
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(host.message_box.shown.size(), 1u);
  EXPECT_EQ(host.message_box.shown[0].text,
            "Incomplete Kontakt File: ERROR -5 (the compressed data ends early: what came before it is loaded)");
  EXPECT_EQ(bank.preset_count, 1u);
}

TEST_F(KontaktTest, OnlyProgramsInsideAContainerAreParsed) {
  const std::string xml = k2_program("Outside", "") + k2(k2_program("Inside", "")) + k2_program("Also", "");
  ASSERT_TRUE(read_bytes(container(xml, "Kon2", 170)).ok);
  ASSERT_EQ(bank.preset_count, 3u);
  EXPECT_EQ(get_text(bank.presets[1].name), "Inside");
  EXPECT_EQ(get_text(bank.presets[2].name), "Empty 2");
  EXPECT_EQ(get_text(bank.presets[3].name), "Empty 3");
}

TEST(KontaktText, EntitiesDecodedOnce) {
  EXPECT_EQ(KONTAKT::xml_unescape("a &amp;lt; b &gt; &apos;&quot;&#65;&lt;"), "a &lt; b &gt; '\"&#65;<");
  EXPECT_EQ(KONTAKT::xml_unescape(""), "");
}

TEST(KontaktText, EncodedSamplePaths) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"@d005Drumsf0008xxkick.wav", "Drums\\kick.wav"},
      {"@v002D:d005Drumsf0008xxkick.wav", "D:\\Drums\\kick.wav"},
      {"@bd003Smpf0008xxkick.wav", "..\\Smp\\kick.wav"},
      {"@005DrumsF00000008xxxkick.wav", "Drums\\kick.wav"},
      {"plain\\path.wav", "plain\\path.wav"},
      {"a &amp; b.wav", "a & b.wav"},
      {"@d999short", "@d999short"},   // the length runs past the text: no file segment
      {"@d005Drums", "@d005Drums"},     // no file segment: the text stays
  };
  for (const Case& c : cases) EXPECT_EQ(KONTAKT::decode_file_ex(c.in), c.out) << c.in;
  EXPECT_LE(KONTAKT::decode_file_ex("@f0000x" + std::string(5000, 'a')).size(), 2047u);
}

TEST(KontaktText, AttributesAndCutoffCurve) {
  KONTAKT k;
  k.parse_attribute("<V filename=\"x\" index=\"0x1F\" groupIdx=\"-07\" value=\"1.5e1\" type=\"ahdsr\">");
  EXPECT_EQ(k.attr_name, "x");
  EXPECT_EQ(k.attr_index, 31);
  EXPECT_EQ(k.attr_group_idx, -7);
  EXPECT_EQ(k.attr_int, 1);
  EXPECT_EQ(k.attr_float, 15.0f);
  EXPECT_EQ(k.attr_text, "1.5e1");
  k.parse_attribute("<V name=\"n\" value=\".5\">");
  EXPECT_EQ(k.attr_float, 0);
  EXPECT_EQ(k.attr_text, ".5");
  EXPECT_EQ(k.attr_type, "ahdsr");  // kept from tag to tag
  EXPECT_FLOAT_EQ(KONTAKT::map_curve(0.5f, false), 1200);
  EXPECT_FLOAT_EQ(KONTAKT::map_curve(0.76f, false), 5700);
  EXPECT_FLOAT_EQ(KONTAKT::map_curve(-1, false), 43.6f);
  EXPECT_FLOAT_EQ(KONTAKT::map_curve(2, false), 21800);
  EXPECT_FLOAT_EQ(KONTAKT::map_curve(1200, true), 0.5f);
}

// The parameter conversions, each case one group and one zone.
TEST_F(KontaktTest, ConversionTable) {
  const std::string ahdsr = "<K2_IntMod>" + V("target", "volume") + V("intensity", "0.5") +
                            "<Envelope type=\"ahdsr\">" + V("attack", "5000") + V("sustain", "0.8") +
                            V("decay", "0") + "</Envelope></K2_IntMod>";
  struct Case {
    std::string group, zone;
    int slot;
    double want;  // NAN: the slot stays unset
  } cases[] = {
      {"", V("zoneTune", "2.0"), GEN_COARSE_TUNE, 12},
      {"", V("zoneTune", "2.0"), GEN_FINE_TUNE, 0},
      {"", "", GEN_COARSE_TUNE, NAN},
      {"", V("zonePan", "0.5"), GEN_PAN, 500},
      {"", V("zoneVolume", "0.5"), GEN_ATTENUATION, 155.844},
      {"", V("zoneVolume", "4.0"), GEN_ATTENUATION, -311.688},
      {"", V("zoneVolume", "20"), GEN_ATTENUATION, -623.376},
      {ahdsr, "", GEN_VOL_ENV_ATTACK, 1200 * std::log2(5.0)},
      {ahdsr, "", GEN_VOL_ENV_SUSTAIN, -200 * std::log10(0.4)},
      {ahdsr, "", GEN_VOL_ENV_DECAY, NAN},
      {"<K2_IntMod>" + V("target", "volume") + "<Envelope type=\"ahdsr\">" + V("attack", "500000") +
           V("sustain", "0") + "</Envelope></K2_IntMod>", "", GEN_VOL_ENV_ATTACK, 1200 * std::log2(100.0)},
      {"<K2_IntMod>" + V("target", "volume") + "<Envelope type=\"ahdsr\">" + V("sustain", "0") + "</Envelope></K2_IntMod>",
       "", GEN_VOL_ENV_SUSTAIN, 1000},
      {"<K2_IntMod>" + V("target", "filterCutoff") + V("intensity", "0.5") + "<Envelope type=\"ahdsr\">" +
           V("sustain", "0.25") + "</Envelope></K2_IntMod>", "", GEN_MOD_ENV_TO_FILTER, 600},
      {"<K2_IntMod>" + V("target", "filterCutoff") + "<Envelope type=\"ahdsr\">" + V("sustain", "0.25") +
           "</Envelope></K2_IntMod>", "", GEN_MOD_ENV_SUSTAIN, 750},
      {"<Filter>" + V("type", "lp2pole") + V("cutoff", "0.5") + V("resonance", "0.5") + "</Filter>", "",
       GEN_FILTER_CUTOFF, 1200 * std::log2(1200.0) - 3638},
      {"<Filter>" + V("type", "lp2pole") + V("resonance", "0.5") + "</Filter>", "", GEN_FILTER_Q, 60},
      {"<Filter>" + V("type", "peak") + V("resonance", "0.5") + "</Filter>", "", GEN_FILTER_Q, NAN},
      {"<Filter>" + V("type", "lp4pole") + V("bypass", "yes") + V("resonance", "0.5") + "</Filter>", "",
       GEN_FILTER_CUTOFF, NAN},
      {"<Filter/>" + V("type", "lp4pole"), "", GEN_FILTER_CUTOFF, NAN},
      {V("keyTracking", "no"), "", GEN_SCALE_TUNING, 0},
      {"", V("loopStart", "10") + V("loopLength", "20") + V("mode", "until_release"), GEN_SAMPLE_MODES, 3},
      {"", V("loopStart", "10") + V("loopLength", "20") + V("mode", "oneshot"), GEN_SAMPLE_MODES, NAN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.group + " | " + c.zone);
    const std::string xml = k2(k2_program("P", "<Groups>" + k2_group(0, c.group) + "</Groups><Zones>" +
                                                    k2_zone(0, keys(0, 127) + c.zone) + "</Zones>"));
    ASSERT_TRUE(read_bytes(container(xml, "4noK", 170)).ok);
    ASSERT_EQ(bank.zone_count, 1u);
    if (std::isnan(c.want)) {
      EXPECT_FALSE(has(0, c.slot));
    } else {
      ASSERT_TRUE(has(0, c.slot));
      EXPECT_NEAR(gen(0, c.slot), c.want, 0.01);
    }
  }
}

TEST_F(KontaktTest, LoopsCrossfadesAndStartEnd) {
  const std::string xml = niss("", niss_group(0, "G"),
                               niss_zone(0, keys(10, 20) + V("loopStart", "100") + V("loopLength", "50") +
                                                V("xfadeLength", "7") + V("fadeLowKey", "3") +
                                                V("fadeHighVelo", "27") + V("sampleStart", "-5") +
                                                V("sampleEnd", "42")));
  ASSERT_TRUE(read_text(xml).ok);
  const ZONEDATA& z = bank.zones[0];
  EXPECT_EQ(z.loop_start, 100);
  EXPECT_EQ(z.loop_end, 150);
  EXPECT_EQ(bank.samples[0].xfade_length, 7);
  EXPECT_EQ(std::vector<int>(z.fades, z.fades + 8), (std::vector<int>{10, 13, 0, 0, 0, 0, 100, 127}));
  EXPECT_EQ(z.start_override_set, 1);
  EXPECT_EQ(z.start_override, 0);
  EXPECT_EQ(z.start_override_at_load, -5);
  EXPECT_EQ(z.end_override, 42);
  EXPECT_EQ(z.end_override_set, 1);
}

// Crossfade widths at the ends of the integer range: the crossfades' ends
// are bytes, the sums taken modulo 256 (2147483648 is read as 2147483647,
// whose low byte is 255; -2147483649 as -2^31, whose low byte is 0).
TEST_F(KontaktTest, CrossfadeWidthsOfAnySizeWrapAsBytes) {
  const std::string xml =
      niss("", niss_group(0, "G"),
           niss_zone(0, keys(10, 20) + V("fadeLowKey", "2147483648") + V("fadeHighKey", "-2147483649") +
                            V("fadeLowVelo", "2147483648") + V("fadeHighVelo", "2147483648")));
  ASSERT_TRUE(read_text(xml).ok);
  const ZONEDATA& z = bank.zones[0];
  // Key fade-in 10..(10 + 255), fade-out (20 + 0)..20; velocity fade-in
  // 0..255, fade-out (127 - 255 + 256)..127.
  EXPECT_EQ(std::vector<int>(z.fades, z.fades + 8), (std::vector<int>{10, 9, 20, 20, 0, 255, 128, 127}));
}

TEST_F(KontaktTest, CriteriaVoiceGroupsAndTheRandomSplit) {
  const std::string crit = [] {
    std::string s;
    for (int i = 0; i < 4; ++i)
      s += "<StartCriteria>" + V("mode", i == 3 ? "on_controller" : "on_key") + V("key_min", std::to_string(30 + i)) +
           V("key_max", std::to_string(20 + i)) + V("controller", "7") + V("nextCriteria", "or") + "</StartCriteria>";
    return s + "<StartCriteria/><StartCriteria/>";
  }();
  const std::string random = "<StartCriteria>" + V("mode", "cycle_random") + "</StartCriteria>";
  std::string voices = "<Polyphony>";
  for (int i = 0; i < 130; ++i)
    voices += "<VoiceGroup index=\"" + std::to_string(i) + "\">" + V("maxNumVoices", "4") +
              V("ExclusionGroup", "2") + V("Mode", "kill_highest") + "</VoiceGroup>";
  voices += "</Polyphony>";
  const std::string program1 = k2_program(
      "One", voices + "<Groups>" + k2_group(0, crit + V("voiceGroup", "129") + V("releaseTrigger", "yes")) +
                 k2_group(1, random + V("voiceGroup", "3")) + k2_group(2, random) + "</Groups><Zones>" +
                 k2_zone(0, keys(0, 127)) + k2_zone(1, keys(0, 127)) + k2_zone(2, keys(0, 127)) + "</Zones>");
  const std::string program2 = k2_program("Two", "<Groups>" + k2_group(0, random) + k2_group(1, random) +
                                                     k2_group(2, random) + "</Groups><Zones>" + k2_zone(0, keys(0, 1)) +
                                                     k2_zone(1, keys(0, 1)) + k2_zone(2, keys(0, 1)) + "</Zones>");
  ASSERT_TRUE(read_bytes(container(k2(program1 + program2), "Kon3", 170)).ok);
  ASSERT_EQ(bank.zone_count, 6u);
  // Four criteria with their ranges in order; the placeholders after them change nothing.
  const ZONEDATA& a = bank.zones[0];
  ASSERT_EQ(a.dim_count, 5);
  EXPECT_EQ(std::vector<int>(a.dims[0], a.dims[0] + 5), (std::vector<int>{DIM_RELEASE_TRIGGER, 64, 127, 1, 0}));
  EXPECT_EQ(std::vector<int>(a.dims[1], a.dims[1] + 5), (std::vector<int>{DIM_KEYSWITCH, 20, 30, 0, 1}));
  EXPECT_EQ(std::vector<int>(a.dims[4], a.dims[4] + 5), (std::vector<int>{7, 23, 33, 0, 1}));
  EXPECT_EQ(bank.presets[1].has_keyswitch, 1);
  EXPECT_EQ(bank.presets[1].keyswitch_low, 20);
  EXPECT_EQ(bank.presets[1].keyswitch_high, 32);
  // Voice group 129 lies past the 128 kept; group 3 is one of them.
  EXPECT_FALSE(a.gen_set[GEN_EXCLUSIVE_CLASS]);
  const ZONEDATA& b = bank.zones[1];
  EXPECT_EQ(b.gens[GEN_EXCLUSIVE_CLASS], 3);
  EXPECT_EQ(b.voice_group, 3);
  EXPECT_EQ(b.voice_count, 4);
  EXPECT_EQ(b.voice_kill_mode, 3);
  // The random range is shared among each preset's layers on its own.
  EXPECT_EQ(std::vector<int>(b.dims[0], b.dims[0] + 4), (std::vector<int>{DIM_RANDOM, 0, 63, 0}));
  EXPECT_EQ(std::vector<int>(bank.zones[2].dims[0], bank.zones[2].dims[0] + 4),
            (std::vector<int>{DIM_RANDOM, 64, 127, 1}));
  EXPECT_EQ(std::vector<int>(bank.zones[5].dims[0], bank.zones[5].dims[0] + 4),
            (std::vector<int>{DIM_RANDOM, 85, 127, 2}));
}

TEST_F(KontaktTest, SampleLocations) {
  write_file(dir.file("smp/x.wav"), {});
  std::filesystem::create_directories(dir.file("smp"));
  write_file(dir.file("smp/x.wav"), riff_wave({{"fmt ", fmt_body(1, 1, 44100, 16)}, {"data", {0, 0}}}));
  std::filesystem::create_directories(dir.file("inst/Samples"));
  write_file(dir.file("inst/Samples/Y.WAV"), riff_wave({{"fmt ", fmt_body(1, 1, 44100, 16)}, {"data", {0, 0}}}));
  const std::string zones = niss_zone(0, keys(0, 1, "..\\smp\\x.wav")) + niss_zone(0, keys(0, 1, "..\\Samples\\y.wav")) +
                            niss_zone(0, keys(0, 1, "E:\\Lib\\lost.wav"));
  ASSERT_TRUE(read_text(niss("", niss_group(0, "G"), zones), "inst/i.nki").ok);
  EXPECT_EQ(std::filesystem::weakly_canonical(bank.samples[0].source_path), dir.file("smp/x.wav"));
  // "..\" that leads nowhere is tried again without it.
  EXPECT_EQ(bank.samples[1].source_path, dir.file("inst/Samples/Y.WAV"));
  EXPECT_EQ(get_text(bank.samples[2].name), "NOT FOUND [E:\\Lib\\lost.wav]");
}

TEST_F(KontaktTest, HostileContainersAreBounded) {
  // A small file that would inflate past the limit.
  std::string big(KONTAKT::MAX_XML + 4096, ' ');
  std::memcpy(big.data(), "<?xml ", 6);
  ReadResult r = read_bytes(container(big, "xxxx", 36));
  big.clear();
  big.shrink_to_fit();
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("larger than 256 MB"), std::string::npos) << r.error;
  // Zones that pair with thousands of groups each.
  std::string groups, zones;
  for (int i = 0; i < 600; ++i) groups += "<NiSS_Group index=\"0\"/>";
  for (int i = 0; i < 600; ++i) zones += "<NiSS_Zone groupIdx=\"0\"/>";
  r = read_text(niss("", groups, zones));
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("more than"), std::string::npos) << r.error;
  // Long and unterminated tags, stray entities, every cut of a valid text.
  const std::string xml = niss(V("masterTune", std::string(3000, '9')), niss_group(0, "&amp;&amp;&lt;"),
                               niss_zone(0, keys(0, 127) + V("file_ex", "@v999") + "<Polyphony><VoiceGroup"));
  r = read_text(xml);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(bank.zone_count, 1u);
  // Each cut: refused with a reason, or read with one line telling that the
  // text ends early (whole only once its program is closed); never a silent
  // empty or partial bank.
  const size_t closed = xml.find("</NiSS_Program") + 14;
  for (size_t n = 6; n < xml.size(); n += 7) {
    SCOPED_TRACE(n);
    bank.preset_count = 9;
    RecordingReporter said;
    r = read_text(xml.substr(0, n), "inst.nki", &said);
    if (!r.ok) {
      EXPECT_NE(r.error, "");
      EXPECT_EQ(bank.preset_count, 9u);
      continue;
    }
    EXPECT_EQ(bank.zone_count, 1u);
    ASSERT_EQ(said.lines.size(), n >= closed ? 0u : 1u);
    if (n >= closed) continue;
    EXPECT_NE(said.lines[0].find("could not be read (the first: the instrument text ends inside its program"),
              std::string::npos) << said.lines[0];
  }
  // A zone naming a group its program lacks is told, and with no other zone the file is refused.
  RecordingReporter said;
  r = read_text(niss("", niss_group(0, "G"), niss_zone(0, keys(0, 1)) + niss_zone(7, keys(2, 3))), "inst.nki", &said);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(bank.zone_count, 1u);
  ASSERT_EQ(said.lines.size(), 1u);
  EXPECT_NE(said.lines[0].find("1 part of the bank could not be read (the first: a zone names group 7"),
            std::string::npos) << said.lines[0];
  r = read_text(niss("", niss_group(0, "G"), niss_zone(7, keys(2, 3))));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "The Kontakt file holds no zone: a zone names group 7, which its program lacks.");
  r = read_text("<?xml version=\"1.0\"?>\n<NiSS_Bank>\n");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "The Kontakt file's text holds no program (it may be cut short).");
}

}  // namespace
}  // namespace vrlp::test
