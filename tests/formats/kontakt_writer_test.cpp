// The Kontakt writer: the container's header and compressed text, the XML
// that xmllint accepts and our reader reads back for each of the three
// grouping keys, names and sample references escaped, the zone values.
#include <gtest/gtest.h>

#include <map>
#include <zlib.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <set>

#include "formats/kontakt/kontakt.h"
#include "formats/kontakt/text_deflater.h"
#include "tests/formats/program_writer_fixture.h"

namespace vrlp::test {
namespace {

std::string inflated(const std::vector<uint8_t>& file) {
  std::string out;
  if (file.size() <= 36) return out;
  z_stream zs{};
  inflateInit(&zs);
  zs.next_in = const_cast<Bytef*>(file.data() + 36);
  zs.avail_in = uInt(file.size() - 36);
  char buf[65536];
  int rc;
  do {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    out.append(buf, sizeof buf - zs.avail_out);
  } while (rc == Z_OK);
  inflateEnd(&zs);
  EXPECT_EQ(rc, Z_STREAM_END);
  return out;
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

struct KontaktWriter : WriterTest {
  KONTAKT k;
  RampSamples audio{b.bank};
  std::string write(int preset, const std::string& key, const std::string& name, bool expect_ok = true) {
    std::string path = dir.file(name);
    std::string error;
    EXPECT_EQ(k.write_nki(inputs(audio, key, path, preset), path, &error), expect_ok) << error;
    return path;
  }
  void xmllint(const std::string& text) {
    ASSERT_TRUE(have_tool("xmllint")) << "xmllint (libxml2-utils) is needed; scripts/deps.sh installs it";
    const std::string xml = dir.file("check.xml");
    write_file(xml, std::vector<uint8_t>(text.begin(), text.end()));
    int status = -1;
    const std::string said = run_tool("xmllint --noout '" + xml + "'", &status);
    EXPECT_EQ(status, 0) << said;
  }
};

TEST_F(KontaktWriter, ContainerHeaderAndCompressedText) {
  const int p = b.preset("Pad");
  b.zone(b.layer(p, "L"), b.sample("S"));
  write_file(dir.file("Pad.nki"), {1});
  write_file(dir.file("Pad(1).nki"), {1});
  const std::string path = write(p, "kontaktStruct", "Pad.nki");
  EXPECT_EQ(path, dir.file("Pad(2).nki"));
  EXPECT_EQ(report.panels[1], path);

  const std::vector<uint8_t> f = read_file(path);
  const std::vector<uint8_t> header = {0x5E, 0xE5, 0x6E, 0xB3, 0x24, 0, 0, 0, 0x50, 0, 2, 0, 0, 0, 0, 0, 0, 0,
                                       0,    0,    1,    0,    0,    0, 0x6D, 0x46, 0xA4, 0x3F, 0x8C, 0x0A, 1, 0, 0, 0, 0, 0};
  ASSERT_GT(f.size(), 36u);
  EXPECT_EQ(std::vector<uint8_t>(f.begin(), f.begin() + 36), header);
  const std::string text = inflated(f);
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\"?>\r\n<NiSS_Program index=\"0\" name=\"Pad\" version=\"0.50\">\r\n"
                       "  <Parameters>\r\n    <V name=\"midiChannel\" value=\"0\"/>\r\n",
                       0),
            0u);
  EXPECT_EQ(text.substr(text.size() - 17), "\r\n</NiSS_Program>");
  EXPECT_NE(text.find("      <V name=\"name\" value=\"&lt;instrument>\"/>\r\n"), std::string::npos);
  EXPECT_EQ(report.lines.back(), "Created NKI file '" + path + "' " + std::to_string(text.size()) + " bytes");
  xmllint(text);

  // A program that cannot be written says why, and nothing claims success.
  report.lines.clear();
  std::string busy = dir.file("no such folder/Busy.nki");
  std::string error;
  k.overwrite_mode = 0;
  EXPECT_FALSE(k.write_nki(inputs(audio, "kontaktStruct", busy, p), busy, &error));
  EXPECT_NE(error.find("Can't write to file"), std::string::npos) << error;
  for (const std::string& l : report.lines) EXPECT_EQ(l.find("Created NKI file"), std::string::npos) << l;
}

// The program's text compressed part by part, on a second thread or not,
// must be the bytes zlib's one-shot compression of the whole text gives,
// however the text is cut: long texts (past zlib's window and its blocks),
// cut at many sizes, and the empty text.
TEST(KontaktTextDeflater, PartsOnASecondThreadGiveWhatOneCompressionGives) {
  const std::vector<uint8_t> header = {'h', 'e', 'a', 'd'};
  auto one_shot = [&](const std::string& text) {
    uLongf n = compressBound(uLong(text.size()));
    std::vector<uint8_t> out(n);
    EXPECT_EQ(compress(out.data(), &n, reinterpret_cast<const Bytef*>(text.data()), uLong(text.size())), Z_OK);
    out.resize(n);
    out.insert(out.begin(), header.begin(), header.end());
    return out;
  };
  struct Case {
    size_t lines;
    std::vector<size_t> cuts;  // the spill sizes, taken in turn after each line
  } cases[] = {{0, {1}}, {1, {1}}, {60000, {1 << 18}}, {60000, {1, 7, 1000, 65537, 300000}}, {200000, {1 << 22}}};
  for (const bool thread : {true, false})
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.lines) + (thread ? " lines, second thread" : " lines, one thread"));
    uint32_t x = 12345;
    std::string whole, text;
    vrlp::formats::TextDeflater deflater(header, thread);
    for (size_t i = 0; i < c.lines; ++i) {
      x = x * 1103515245u + 12345u;
      const std::string line = std::string(i ? "\r\n" : "") + "    <V name=\"zone" + std::to_string(i % 97) +
                               "\" value=\"" + std::to_string(x >> 12) + "\"/>";
      whole += line;
      text += line;
      deflater.spill(text, c.cuts[i % c.cuts.size()]);
    }
    std::vector<uint8_t> file;
    int rc = -1;
    ASSERT_TRUE(deflater.finish(text, file, &rc));
    EXPECT_EQ(rc, Z_OK);
    EXPECT_EQ(deflater.text_size(), whole.size());
    EXPECT_TRUE(file == one_shot(whole)) << file.size() << " bytes against " << one_shot(whole).size();
  }
  // Abandoned halfway (the program failed), it ends its thread and keeps nothing.
  {
    vrlp::formats::TextDeflater deflater(header);
    std::string text(1 << 20, 'x');
    deflater.spill(text, 1);
  }
}

TEST_F(KontaktWriter, TheThreeGroupingsReadBack) {
  // Two layers of three zones; the zones marked Y decay differently from the others.
  const int p = b.preset("Grouped");
  const int A = b.layer(p, "Alpha"), B = b.layer(p, "Beta");
  const bool slow[6] = {false, false, true, false, true, false};
  for (int i = 0; i < 6; ++i) {
    const int z = b.zone(i < 3 ? A : B, b.sample("S" + std::to_string(i)), 20 * i, 20 * i + 19);
    if (slow[i]) b.gen(z, GEN_VOL_ENV_DECAY, 1200);
  }
  struct Case {
    const char* key;
    size_t groups;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"kontaktStruct", 2, {"Alpha", "Beta"}},
      {"kontaktParam", 2, {"Alpha", "Alpha"}},
      {"kontaktMode3", 6, {"Alpha1", "Alpha2", "Alpha3", "Beta4", "Beta5", "Beta6"}},
  };
  for (const Case& c : cases) {
    const std::string path = write(p, c.key, std::string(c.key) + ".nki");
    const std::string text = inflated(read_file(path));
    xmllint(text);
    EXPECT_EQ(count(text, "<NiSS_Group "), c.groups) << c.key;
    SF2 back;
    const formats::ReadResult r = read_back<KONTAKT>(path, back);
    ASSERT_TRUE(r.ok) << c.key << ": " << r.error;
    EXPECT_EQ(r.label, "Kontakt 1.x");
    ASSERT_EQ(back.layer_count, c.groups) << c.key;
    ASSERT_EQ(back.zone_count, 6u) << c.key;
    std::vector<std::string> names;
    for (uint32_t l = 0; l < back.layer_count; ++l) names.push_back(get_text(back.layers[l].name));
    EXPECT_EQ(names, c.names) << c.key;
    std::multiset<int> lows;
    for (uint32_t z = 0; z < back.zone_count; ++z) {
      const int range = SF2::round_int(back.zones[z].gens[GEN_KEY_RANGE]);
      EXPECT_EQ(range / 256 - (range & 0xFF), 19) << c.key;
      lows.insert(range & 0xFF);
      // A group's envelope is its first zone's: only the groupings that
      // never join different envelopes give every zone its own back.
      if (std::string(c.key) == "kontaktStruct") continue;
      const bool decays = back.zones[z].gen_set[GEN_VOL_ENV_DECAY] != 0;
      const int i = (range & 0xFF) / 20;
      EXPECT_NEAR(decays ? back.zones[z].gens[GEN_VOL_ENV_DECAY] : 0, slow[i] ? 1200 : 0, 2) << c.key << " zone " << i;
    }
    EXPECT_EQ(lows, std::multiset<int>({0, 20, 40, 60, 80, 100})) << c.key;
  }
}

// kontaktParam: each written zone compared with every later one in list
// order, a later zone taking the earlier one's group when their values match;
// dimension entries count only where both zones have some, so which group a
// zone ends in depends on the order. Worked through by hand:
//   zone 0 (entries X) keeps group 0; zone 1 (entries Y) keeps 1;
//   zone 2 (none) takes 0 from zone 0, then 1 from zone 1;
//   zone 3 (entries X) takes 0 from zone 0, then zone 2's 1;
//   zone 4 decays differently and keeps 4; zone 5 (none) ends in 1;
//   zone 6 is not written and keeps 6; zone 7 (entries Y) takes 1 from zone 1.
TEST(KontaktGrouping, EachZoneEndsInTheGroupOfTheLastEarlierZoneItMatches) {
  SF2 bank;
  bank.zones.resize(8);
  bank.zone_count = 8;
  const uint8_t X[10] = {DIM_KEYSWITCH, 20, 30}, Y[10] = {7, 0, 63};
  const std::vector<const uint8_t*> dims = {X, Y, nullptr, X, nullptr, nullptr, nullptr, Y};
  KONTAKT k;
  for (int i = 0; i < 8; ++i) {
    if (dims[size_t(i)]) {
      bank.zones[size_t(i)].dim_count = 1;
      std::memcpy(bank.zones[size_t(i)].dims[0], dims[size_t(i)], 10);
    }
    KONTAKT::EXPORT_ZONE e;
    e.zone = i;
    e.group = i;
    e.write = i == 6 ? 0 : 1;
    e.params[GEN_VOL_ENV_DECAY] = i == 4 ? 2.0f : 1.0f;
    e.params[GEN_FILTER_CUTOFF] = i == 5 ? -0.0f : 0.0f;  // -0 equals 0
    k.export_zones.push_back(e);
  }
  k.group_by_parameters(bank);
  std::vector<int> groups;
  for (const auto& e : k.export_zones) groups.push_back(e.group);
  EXPECT_EQ(groups, (std::vector<int>{0, 1, 1, 1, 4, 1, 6, 1}));
}

// Many zones: each pair of zones 2k and 2k + 1 shares an exclusive class and
// nothing else does, so zone 2k + 1 takes zone 2k's group and every other
// zone keeps its own. (The bench's layers job times the grouping.)
TEST(KontaktGrouping, ManyZonesGroupByWhatTheyShare) {
  constexpr int kZones = 2000;
  SF2 bank;
  bank.zones.resize(1);
  bank.zone_count = 1;
  KONTAKT k;
  k.export_zones.reserve(size_t(kZones));
  for (int i = 0; i < kZones; ++i) {
    KONTAKT::EXPORT_ZONE e;
    e.zone = 0;
    e.group = i;
    e.write = 1;
    e.exclusive_class = i / 2;
    k.export_zones.push_back(e);
  }
  k.group_by_parameters(bank);
  int wrong = 0;
  for (int i = 0; i < kZones; ++i) wrong += k.export_zones[size_t(i)].group != i - i % 2;
  EXPECT_EQ(wrong, 0);
}

// Zones of an exclusive class play in a voice group of their own that the
// program's head defines, so they choke each other and read back as that class.
TEST_F(KontaktWriter, ExclusiveClassesBecomeVoiceGroupsThatChoke) {
  const int p = b.preset("Kit");
  const int L = b.layer(p, "Hats");
  const int closed = b.zone(L, b.sample("Closed"), 42, 42);
  const int open = b.zone(L, b.sample("Open"), 46, 46);
  const int crash = b.zone(L, b.sample("Crash"), 49, 49);
  b.zone(L, b.sample("Kick"), 36, 36);
  b.gen(closed, GEN_EXCLUSIVE_CLASS, 1);
  b.gen(open, GEN_EXCLUSIVE_CLASS, 1);
  b.gen(crash, GEN_EXCLUSIVE_CLASS, 3);
  const std::string path = write(p, "kontaktMode3", "Kit.nki");
  const std::string text = inflated(read_file(path));
  xmllint(text);
  EXPECT_EQ(count(text, "<VoiceGroup "), 4u) << "the program's own and one per class up to 3";
  EXPECT_NE(text.find("<V name=\"exclusionGroup\" value=\"2\"/>"), std::string::npos);
  SF2 back;
  ASSERT_TRUE(read_back<KONTAKT>(path, back).ok);
  std::map<int, int> classes;  // key -> class
  for (uint32_t z = 0; z < back.zone_count; ++z) {
    const ZONEDATA& Z = back.zones[z];
    classes[SF2::round_int(Z.gens[GEN_KEY_RANGE]) & 0x7F] =
        Z.gen_set[GEN_EXCLUSIVE_CLASS] ? SF2::round_int(Z.gens[GEN_EXCLUSIVE_CLASS]) : 0;
  }
  EXPECT_EQ(classes, (std::map<int, int>{{36, 0}, {42, 1}, {46, 1}, {49, 3}}));
}

TEST_F(KontaktWriter, NamesEscapedAndZoneValues) {
  const int p = b.preset("Odd & \"quoted\"");
  const int L = b.layer(p, "Str \"A\" & <B>");
  const int amp = b.sample("Rock & Roll");
  b.bank.samples[size_t(amp)].loop_mode = 1;
  b.bank.samples[size_t(amp)].loop_end = 80;
  const int right = b.zone(L, amp, 0, 9);
  b.gen(right, GEN_PAN, 500);
  b.gen(right, GEN_SAMPLE_MODES, 1);
  b.z(right).play_mode = 2;
  b.z(right).loop_start = 10, b.z(right).loop_end = 80;
  for (int i = 0; i < 5; ++i) b.dim(right, uint8_t(i + 1), 0, 63, 0, 1);
  const int far = b.zone(L, amp, 10, 19);
  b.gen(far, GEN_PAN, 600);
  b.gen(far, GEN_SAMPLE_MODES, 3);
  b.z(far).loop_start = 5, b.z(far).loop_end = 50;
  const int left = b.zone(L, amp, 20, 29);
  b.gen(left, GEN_PAN, -500);
  b.gen(left, GEN_COARSE_TUNE, 12);

  const std::string path = write(p, "kontaktMode3", "Odd.nki");
  const std::string text = inflated(read_file(path));
  xmllint(text);
  EXPECT_NE(text.find("<NiSS_Program index=\"0\" name=\"Odd &amp; &quot;quoted&quot;\""), std::string::npos);
  EXPECT_NE(text.find("name=\"Str &quot;A&quot; &amp; &lt;B-1\""), std::string::npos);
  EXPECT_EQ(count(text, "<V name=\"file\" value=\"Rock &amp; Roll.wav\"/>"), 3u);
  EXPECT_EQ(count(text, "<V name=\"zonePan\" value=\"1.00000\"/>"), 2u);
  EXPECT_EQ(count(text, "<V name=\"zonePan\" value=\"0.00000\"/>"), 1u);
  EXPECT_EQ(count(text, "<V name=\"zoneTune\" value=\"2.00000000\"/>"), 1u);
  EXPECT_EQ(count(text, "<V name=\"mode\" value=\"oneshot\"/>"), 1u);
  EXPECT_EQ(count(text, "<V name=\"mode\" value=\"until_release\"/>"), 1u);
  EXPECT_EQ(count(text, "      <Loops/>"), 1u);
  EXPECT_EQ(count(text, "<V name=\"mode\" value=\"on_controller\"/>"), 4u) << "at most four criteria";
  EXPECT_EQ(count(text, "<V name=\"nextCriteria\" value=\"or\"/>"), 4u);
  EXPECT_EQ(count(text, "<StartCriteria index=\"3\" version=\"0.70\"/>"), 2u) << "the zones without criteria";

  SF2 back;
  ASSERT_TRUE(read_back<KONTAKT>(path, back).ok);
  EXPECT_EQ(get_text(back.presets[1].name), "Odd");
  EXPECT_EQ(get_text(back.layers[0].name), "Str \"A\" & <B-1");
  ASSERT_EQ(back.sample_count, 1u);
  EXPECT_EQ(get_text(back.samples[0].name), "Rock & Roll") << "the sample file was found through its reference";
  EXPECT_EQ(back.zones[0].dim_count, 4);
  EXPECT_EQ(back.zones[1].play_mode, 4);
  EXPECT_EQ(std::vector<int>({back.zones[1].loop_start, back.zones[1].loop_end}), std::vector<int>({5, 50}));
  EXPECT_NEAR(back.zones[2].gens[GEN_COARSE_TUNE], 12, 1e-3);
}

TEST_F(KontaktWriter, StereoHalvesWithEqualZoneCountsShareOneFile) {
  const int p = b.preset("Stereo");
  const int L = b.layer(p, "L");
  const int al = b.sample("A L"), ar = b.sample("A R"), bl = b.sample("B L"), br = b.sample("B R");
  b.pair(al, ar, 2);
  b.pair(bl, br, 2);
  b.gen(b.zone(L, al, 0, 59), GEN_PAN, -500);
  b.gen(b.zone(L, ar, 0, 59), GEN_PAN, 500);
  b.zone(L, bl, 60, 69);
  b.zone(L, bl, 70, 79);
  b.zone(L, br, 60, 79);
  const std::string text = inflated(read_file(write(p, "kontaktStruct", "Stereo.nki")));
  EXPECT_EQ(count(text, "<NiSS_Zone "), 4u) << "the right half of A plays through its left half";
  EXPECT_EQ(count(text, "value=\"A L.wav\""), 1u);
  EXPECT_EQ(count(text, "value=\"A R.wav\""), 0u);
  EXPECT_EQ(count(text, "value=\"B R.wav\""), 1u);
  EXPECT_EQ(count(text, "<V name=\"zonePan\" value=\"0.50000\"/>"), 4u) << "A's two pans summed";
  const auto channels = [&](const char* name) {
    const std::vector<uint8_t> f = read_file(dir.file(name));
    return f.size() > 24 ? io::get_u16le(&f[22]) : 0;
  };
  EXPECT_EQ(channels("A L.wav"), 2);
  EXPECT_EQ(channels("B L.wav"), 1) << "halves with different zone counts go out as mono files";
  EXPECT_EQ(channels("B R.wav"), 1);
  EXPECT_FALSE(std::filesystem::exists(dir.file("A R.wav")));
}

TEST_F(KontaktWriter, EveryZonePlaysItsOwnSampleWhateverTheHalvesLinkTo) {
  const int p = alto_and_pad(b);
  for (const char* key : {"kontaktStruct", "kontaktParam", "kontaktMode3"}) {
    SCOPED_TRACE(key);
    std::filesystem::create_directories(dir.file(key));
    const std::string text = inflated(read_file(write(p, key, std::string(key) + "/Alto.nki")));
    EXPECT_EQ(count(text, "<NiSS_Zone "), 3u);
    for (const char* file : {"Alto L.wav", "Alto R.wav", "Pad L.wav"})
      EXPECT_EQ(count(text, std::string("value=\"") + file + "\""), 1u) << file;
    expect_own_audio_in_every_channel(dir.file(key));
  }
}

}  // namespace
}  // namespace vrlp::test

namespace vrlp::test {
namespace {

// The filter and pitch modulators are written on the modulation envelope's
// times, so both depths come back; an intensity holds one octave at most.
TEST_F(KontaktWriter, BothDepthsOfTheModulationEnvelopeComeBack) {
  const int p = b.preset("Brass");
  const int L = b.layer(p, "Brass");
  struct Row {
    float to_filter, to_pitch;
    float filter_back, pitch_back;  // 0: not set
  } rows[] = {{600, 300, 600, 300}, {3000, -1500, 1200, -1200}, {0, 50, 0, 50}, {-900, 0, -900, 0}};
  for (int i = 0; i < 4; ++i) {
    const int z = b.zone(L, b.sample("S" + std::to_string(i)), 10 * i, 10 * i + 9);
    b.gen(z, GEN_MOD_ENV_ATTACK, -1200);
    b.gen(z, GEN_MOD_ENV_DECAY, 0);
    b.gen(z, GEN_MOD_ENV_SUSTAIN, 500);
    if (rows[i].to_filter != 0) b.gen(z, GEN_MOD_ENV_TO_FILTER, rows[i].to_filter);
    if (rows[i].to_pitch != 0) b.gen(z, GEN_MOD_ENV_TO_PITCH, rows[i].to_pitch);
  }
  const std::string path = write(p, "kontaktMode3", "Brass.nki");
  SF2 back;
  ASSERT_TRUE(read_back<KONTAKT>(path, back).ok);
  ASSERT_EQ(back.zone_count, 4u);
  for (int i = 0; i < 4; ++i) {
    const ZONEDATA& z = back.zones[i];
    SCOPED_TRACE(i);
    EXPECT_NEAR(z.gen_set[GEN_MOD_ENV_TO_FILTER] ? z.gens[GEN_MOD_ENV_TO_FILTER] : 0, rows[i].filter_back, 0.01);
    EXPECT_NEAR(z.gen_set[GEN_MOD_ENV_TO_PITCH] ? z.gens[GEN_MOD_ENV_TO_PITCH] : 0, rows[i].pitch_back, 0.01);
    EXPECT_NEAR(z.gens[GEN_MOD_ENV_ATTACK], -1200, 2);
  }
}

// A program written, read back, written again and read again keeps what the
// first reading gave: envelopes, filter and level come back within the
// format's resolution, so Kontakt to Kontakt never drifts.
TEST_F(KontaktWriter, AProgramReadAndWrittenAgainKeepsItsValues) {
  const int p = b.preset("Keys");
  const int L = b.layer(p, "Keys");
  struct Row {
    float attack, hold, decay, sustain, release, cutoff, q, attenuation, mod_attack, mod_decay, mod_sustain, to_filter;
  } rows[] = {{-7973, -12000, 1200, 200, -1200, 9000, 60, 40, -2400, 0, 300, 2400},
              {-12000, -3986, -2400, 960, 2400, 5000, 0, 0, -1200, 1200, 0, -900},
              {1200, -12000, 5000, 0, -5000, 13500, 150, 120, -12000, -1200, 1000, 0}};
  for (int i = 0; i < 3; ++i) {
    const int z = b.zone(L, b.sample("K" + std::to_string(i)), 20 * i, 20 * i + 19);
    const Row& r = rows[i];
    const std::pair<int, float> values[] = {
        {GEN_VOL_ENV_ATTACK, r.attack},   {GEN_VOL_ENV_HOLD, r.hold},         {GEN_VOL_ENV_DECAY, r.decay},
        {GEN_VOL_ENV_SUSTAIN, r.sustain}, {GEN_VOL_ENV_RELEASE, r.release},   {GEN_FILTER_CUTOFF, r.cutoff},
        {GEN_FILTER_Q, r.q},              {GEN_ATTENUATION, r.attenuation},   {GEN_MOD_ENV_ATTACK, r.mod_attack},
        {GEN_MOD_ENV_DECAY, r.mod_decay}, {GEN_MOD_ENV_SUSTAIN, r.mod_sustain}, {GEN_MOD_ENV_TO_FILTER, r.to_filter}};
    for (const auto& [slot, v] : values) b.gen(z, slot, v);
  }
  const int slots[] = {GEN_VOL_ENV_ATTACK, GEN_VOL_ENV_HOLD,    GEN_VOL_ENV_DECAY,   GEN_VOL_ENV_SUSTAIN,
                       GEN_VOL_ENV_RELEASE, GEN_FILTER_CUTOFF,  GEN_FILTER_Q,        GEN_ATTENUATION,
                       GEN_MOD_ENV_ATTACK,  GEN_MOD_ENV_DECAY,  GEN_MOD_ENV_SUSTAIN, GEN_MOD_ENV_TO_FILTER};
  for (const char* key : {"kontaktMode3", "kontaktParam", "kontaktStruct"}) {
    SCOPED_TRACE(key);
    SF2 first;
    ASSERT_TRUE(read_back<KONTAKT>(write(p, key, std::string(key) + "-1.nki"), first).ok);
    ASSERT_EQ(first.zone_count, 3u);
    ASSERT_GE(first.preset_count, 1u);
    // The first reading carries the values (a 10 ms attack, a 0.5 s release).
    EXPECT_NEAR(first.zones[0].gens[GEN_VOL_ENV_ATTACK], -7973, 30);
    EXPECT_NEAR(first.zones[0].gens[GEN_FILTER_CUTOFF], 9000, 20);
    EXPECT_NEAR(first.zones[0].gens[GEN_VOL_ENV_RELEASE], -1200, 30);
    RampSamples again{first};
    std::string path = dir.file(std::string(key) + "-2.nki");
    formats::WriteInputs in{first, options, key, path, 0, 1, -1, false, 0, 0, "", "", false, again, report};
    in.run = &run;
    std::string error;
    ASSERT_TRUE(k.write_nki(in, path, &error)) << error;
    SF2 second;
    ASSERT_TRUE(read_back<KONTAKT>(path, second).ok);
    ASSERT_EQ(second.zone_count, 3u);
    for (uint32_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      for (const int slot : slots) {
        const ZONEDATA& a = first.zones[i];
        const ZONEDATA& c = second.zones[i];
        EXPECT_EQ(a.gen_set[slot], c.gen_set[slot]) << "generator " << slot;
        // Times are whole milliseconds and levels tenths of a decibel:
        // a value read back once is written back to the same step.
        EXPECT_NEAR(a.gens[slot], c.gens[slot], 2) << "generator " << slot;
      }
    }
  }
}

// A preset whose program text would be larger than the reader takes (256 MB)
// is refused before any sample file is written, with advice that fits: zones
// of equal values fit in fewer groups under the grouping of equal values;
// zones whose values are all their own do not.
TEST_F(KontaktWriter, AProgramTooLargeToOpenAgainIsRefusedBeforeAnyFileIsWritten) {
  constexpr int kLayers = 60000;
  const int p = b.preset("Huge");
  const int s = b.sample("S");
  std::vector<int> zones;
  for (int i = 0; i < kLayers; ++i) zones.push_back(b.zone(b.layer(p, "L"), s));
  const std::string refused = ": the preset \"Huge\" makes a Kontakt instrument whose text would be larger than "
                              "256 MB (60000 groups, 60000 zones), more than this program opens; nothing was saved. ";
  const std::string fewer_groups =
      "Choose \"Optimal Convert (one group = repeated zones)\", which makes fewer groups, give the preset fewer "
      "layers, or convert it to another format, such as SFZ.";
  const std::string fewer_layers = "Give the preset fewer layers, or convert it to another format, such as SFZ.";
  struct Case {
    bool apart;  // every zone of an exclusive class of its own
    const char* key;
    int language;
    std::string error;
  } cases[] = {
      {false, "kontaktMode3", 0, refused + fewer_groups},
      {false, "kontaktStruct", 1,
       ": preset \"Huge\" daje instrument Kontakt, którego tekst miałby ponad 256 MB (60000 grup, 60000 stref), "
       "więcej niż ten program otwiera; nic nie zapisano. Wybierz \"Optymalna konwersja (jedna grupa = "
       "powtarzające się strefy)\", która tworzy mniej grup, daj presetowi mniej warstw albo przekonwertuj go do "
       "innego formatu, np. SFZ."},
      {true, "kontaktMode3", 0, refused + fewer_layers},
      {true, "kontaktParam", 0, refused + fewer_layers},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    for (int z : zones)
      if (c.apart) b.gen(z, GEN_EXCLUSIVE_CLASS, float(z + 1));
    options.FLanguage = c.language;
    std::string path = dir.file(std::string(c.key) + ".nki");
    std::string error;
    EXPECT_FALSE(k.write_nki(inputs(audio, c.key, path, p), path, &error));
    EXPECT_EQ(error, path + c.error);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "no program and no sample file";
  }
}

}  // namespace
}  // namespace vrlp::test
