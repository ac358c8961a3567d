// An STS program written from a bank: keygroups joining stereo halves, the
// tuning bytes, mono WAV files with their sampler block that independent
// tools open, the anti-pop lead-in, and a round trip through our reader.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "formats/akai/sts.h"
#include "tests/formats/akai_fixture.h"

namespace vrlp::test {
namespace {

using formats::WriteInputs;
using formats::WriteResult;
namespace STS = formats::STS;

std::vector<uint8_t> akai(const std::string& name) {
  const auto codes = STS::ascii_to_akai(name);
  return {codes.begin(), codes.end()};
}

struct Written {
  WriteResult result;
  RecordingReporter report;
  PatternSamples samples;
  std::vector<uint8_t> file;
  const uint8_t* keygroup(size_t k) const { return file.data() + 192 * (k + 1); }
};

void write_sts(const SF2& bank, const std::string& path, Written& w, FormOptions options = {}) {
  const WriteInputs in{bank, options, "sts", path, 0, 1, -1, false, 0, 0, "", "", false, w.samples, w.report};
  w.result = STS::write(in);
  if (w.result.ok) w.file = read_file(w.result.path);
}

TEST(StsWriter, OneKeygroupPerZoneAndFixedBytes) {
  TempDir dir;
  ProgramBank b("A Very Long Program Name");
  for (int i = 0; i < 10; ++i) b.zone(b.sample("Note" + std::to_string(i)), 10 * i, 10 * i + 9);
  Written w;
  write_sts(b.bank, dir.file("Long.sts"), w);
  ASSERT_TRUE(w.result.ok) << w.result.error;
  EXPECT_FALSE(w.report.said("optymalizing"));
  EXPECT_TRUE(w.report.said("Creating 10 keygroups."));
  {  // One keygroup, in the singular.
    TempDir other;
    ProgramBank one("One");
    one.zone(one.sample("Solo"), 0, 127);
    Written w1;
    write_sts(one.bank, other.file("One.sts"), w1);
    ASSERT_TRUE(w1.result.ok) << w1.result.error;
    EXPECT_TRUE(w1.report.said("Creating 1 keygroup.")) << w1.report.lines.back();
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 11);
  ASSERT_GE(w.file.size(), 11u * 192);
  const uint8_t* h = w.file.data();
  EXPECT_EQ(h[0], 1);
  EXPECT_EQ(io::get_u16le(h + 1), 192);
  EXPECT_EQ(std::vector<uint8_t>(h + 3, h + 15), akai("A VERY LONG "));
  EXPECT_EQ(h[42], 10);
  EXPECT_EQ(std::string(h + 160, h + 164), "CWDT");
  EXPECT_EQ(io::get_u16le(h + 164), 10);
  const std::vector<std::pair<size_t, uint8_t>> fixed = {
      {17, 31}, {18, 1}, {20, 127}, {22, 255}, {23, 99}, {25, 80}, {26, 20}, {29, 10}, {33, 10}, {39, 2},
      {62, 10}, {63, 10}, {64, 10}, {73, 2}, {76, 8}, {77, 6}, {78, 12}, {83, 6}, {88, 5},
      {169, 24}, {170, 1}, {172, 24}};
  for (const auto& [at, v] : fixed) EXPECT_EQ(h[at], v) << at;
  const uint8_t* k = w.keygroup(3);
  EXPECT_EQ(k[0], 2);
  EXPECT_EQ(io::get_u16le(k + 1), 5 * 192);
  EXPECT_EQ(k[3], 30);
  EXPECT_EQ(k[4], 39);
  for (const auto& [at, v] : std::vector<std::pair<size_t, uint8_t>>{
           {7, 99}, {14, 99}, {20, 25}, {21, 50}, {22, 99}, {23, 50}, {151, 12}, {156, 99}, {157, 50}, {160, 255}})
    EXPECT_EQ(k[at], v) << at;
  EXPECT_EQ(std::vector<uint8_t>(k + 34, k + 46), akai("Note3"));
  EXPECT_EQ(std::vector<uint8_t>(k + 58, k + 70), std::vector<uint8_t>(12, 10));  // empty zone
  EXPECT_EQ(k[58 + 13], 127);
  EXPECT_EQ(k[34 + 19], 4);  // no loop set by the zone
  // The "CW" records follow the blocks, one per keygroup.
  EXPECT_EQ(std::string(w.file.begin() + 11 * 192, w.file.begin() + 11 * 192 + 2), "CW");
  EXPECT_EQ(io::get_u32le(&w.file[11 * 192 + 2]), 9u);  // "Note0.wav"
}

TEST(StsWriter, StereoHalvesRootKeysAndTuning) {
  TempDir dir;
  ProgramBank b("Piano");
  const uint16_t l = b.sample("Pad", SAMPLE_LEFT, 2);
  const uint16_t r = b.sample("Pad", SAMPLE_RIGHT, 1);
  ProgramBank::set(b.zone(l, 0, 63), GEN_SAMPLE_MODES, 1);
  ProgramBank::set(b.zone(r, 0, 63), GEN_SAMPLE_MODES, 1);
  const uint16_t h = b.sample("Horn");
  ProgramBank::set(b.zone(h, 64, 80), GEN_ROOT_KEY, 62);
  ZONEDATA& last = b.zone(h, 81, 127);
  ProgramBank::set(last, GEN_ROOT_KEY, 60);
  ProgramBank::set(last, GEN_FINE_TUNE, -30);
  ProgramBank::set(last, GEN_EXCLUSIVE_CLASS, 4);
  const SF2 before = b.bank;
  ASSERT_TRUE(write_file(dir.file("Piano.sts"), {1}));
  Written w;
  write_sts(b.bank, dir.file("Piano.sts"), w);
  ASSERT_TRUE(w.result.ok) << w.result.error;
  EXPECT_EQ(w.result.path, dir.file("Piano(1).sts"));
  EXPECT_TRUE(w.report.said("Keygroups optymalizing 4 mono -> 3 stereo."));
  EXPECT_TRUE(std::filesystem::exists(dir.file("Pad -L.wav")));
  EXPECT_TRUE(std::filesystem::exists(dir.file("Pad -R.wav")));
  for (uint32_t z = 0; z < b.bank.zone_count; ++z) EXPECT_TRUE(b.bank.zones[z].same_bytes(before.zones[z]));

  // Keygroup 1 holds both halves; the horn's first zone is retuned to the
  // root key of its last (60): -2 semitones; the last zone's -30 cents are
  // one semitone down and 70 cents up.
  const uint8_t* k0 = w.keygroup(0);
  EXPECT_EQ(std::vector<uint8_t>(k0 + 34, k0 + 46), akai("Pad -L"));
  EXPECT_EQ(std::vector<uint8_t>(k0 + 58, k0 + 70), akai("Pad -R"));
  EXPECT_EQ(k0[34 + 19], 0);
  EXPECT_EQ(int8_t(w.keygroup(1)[34 + 15]), -2);
  EXPECT_EQ(w.keygroup(1)[34 + 14], 0);
  EXPECT_EQ(int8_t(w.keygroup(2)[34 + 15]), -1);
  EXPECT_EQ(w.keygroup(2)[34 + 14], 179);
  EXPECT_EQ(w.keygroup(2)[160], 3);

  // The WAV files, as independent tools and our reader see them.
  const std::string horn = dir.file("Horn.wav");
  ASSERT_TRUE(have_tool("soxi")) << "soxi (sox) is needed";
  EXPECT_EQ(run_command("soxi -c '" + horn + "'"), "1\n");
  EXPECT_EQ(run_command("soxi -b '" + horn + "'"), "32\n");  // the export depth when no option is set
  EXPECT_EQ(run_command("soxi -s '" + horn + "'"), "40\n");
  ASSERT_TRUE(have_tool("rifftree")) << "rifftree (gigtools) is needed";
  const std::string tree = run_tool("rifftree '" + horn + "'");
  for (const char* id : {"fmt ", "data", "LIST(INFO)", "INAM", "ICMT", "smpl"})
    EXPECT_NE(tree.find(id), std::string::npos) << id << "\n" << tree;

  SF2 back;
  RecordingReporter report;
  FormOptions options;
  auto src = io::FileSource::open(w.result.path);
  ASSERT_TRUE(STS::read({back, src.get(), w.result.path, 0, options, report}).ok);
  EXPECT_STREQ(back.presets[1].name, "PIANO       ");
  ASSERT_EQ(back.sample_count, 3u);
  EXPECT_STREQ(back.samples[0].name, "Pad");
  EXPECT_EQ(back.samples[0].stereo_role, SAMPLE_LEFT);
  EXPECT_EQ(back.samples[1].stereo_role, SAMPLE_RIGHT);
  EXPECT_EQ(back.samples[2].root_key, 60);
  EXPECT_EQ(back.samples[2].bits, 32);
  EXPECT_EQ(back.samples[2].loop_start, 4);
  ASSERT_EQ(back.zone_count, 4u);
  EXPECT_EQ(back.zones[0].gens[GEN_KEY_RANGE], 0 + 256 * 63);
  EXPECT_EQ(back.zones[1].sample, 1);
  EXPECT_EQ(back.zones[2].gens[GEN_COARSE_TUNE], -2);
  EXPECT_FALSE(back.zones[2].gen_set[GEN_FINE_TUNE]);
  EXPECT_NEAR(back.zones[3].gens[GEN_FINE_TUNE], -30, 0.5);  // 179/256 semitone: 69.9 cents above -1
  EXPECT_FALSE(back.zones[3].gen_set[GEN_COARSE_TUNE]);
  EXPECT_EQ(back.zones[3].gens[GEN_EXCLUSIVE_CLASS], 4);  // the mute group keeps its number
}

TEST(StsWriter, FilterAndEnvelopeBytes) {
  TempDir dir;
  ProgramBank b("Piano");
  ZONEDATA& z = b.zone(b.sample("Saw"), 0, 127);
  ProgramBank::set(z, GEN_FILTER_CUTOFF, float(1200 * std::log2(1000.0) - 3638));
  ProgramBank::set(z, GEN_FILTER_Q, 60);  // 6 dB: 500, step 8
  ProgramBank::set(z, GEN_MOD_ENV_TO_FILTER, 0);
  ProgramBank::set(z, GEN_VOL_ENV_DECAY, float(1200 * std::log2(0.161)));
  ProgramBank::set(z, GEN_VOL_ENV_SUSTAIN, 295);  // 70.5 %: -29.5 dB
  Written w;
  write_sts(b.bank, dir.file("Saw.sts"), w);
  ASSERT_TRUE(w.result.ok) << w.result.error;
  const uint8_t* k = w.keygroup(0);
  EXPECT_EQ(k[7], 82) << "a modulation amount of 0 leaves the cutoff where it is";
  EXPECT_EQ(k[149], 8);
  EXPECT_EQ(k[13], 50);
  EXPECT_EQ(k[14], 50);
  const size_t cw = 2 * 192;
  const size_t data = cw + 2 + 4 + 7 + 4 * 3 + 12;  // "CW", one path of 7 bytes, three empty, spare, E, tag
  EXPECT_EQ(std::string(w.file.begin() + long(data) - 4, w.file.begin() + long(data)), "STS1");
  EXPECT_EQ(io::get_u16le(&w.file[data + 36]), 500);
  EXPECT_EQ(w.file[data + 8], 99);
  EXPECT_EQ(w.file.size(), data + 82);

  // An amount of one octave opens the filter to twice the cutoff.
  ProgramBank::set(b.bank.zones[0], GEN_MOD_ENV_TO_FILTER, 1200);
  Written w2;
  write_sts(b.bank, dir.file("Saw2.sts"), w2);
  ASSERT_TRUE(w2.result.ok);
  EXPECT_EQ(w2.keygroup(0)[7], 91);
}

TEST(StsWriter, AntiPopLeadInOnlyWhereTheSampleStartsWithSound) {
  TempDir dir;
  ProgramBank b("Piano");
  b.zone(b.sample("Loud"), 0, 63);
  b.zone(b.sample("Quiet"), 64, 127);
  FormOptions options;
  options.FAntiPop = 1;
  options.FSampleBits = 16;
  Written w;
  // Sample 1 starts with ten silent frames.
  struct QuietStart : PatternSamples {
    bool fetch(uint16_t index, int mode, int depth, SAMPLEBUFFERS& out) override {
      PatternSamples::fetch(index, mode, depth, out);
      if (index == 1) std::fill_n(out.left.begin(), 20, 0);
      return true;
    }
  } samples;
  const WriteInputs in{b.bank, options, "sts", dir.file("Pop.sts"), 0, 1, -1, false, 0, 0, "", "", false,
                       samples, w.report};
  ASSERT_TRUE(STS::write(in).ok);
  auto data_of = [&](const std::string& file) {
    const std::vector<uint8_t> f = read_file(dir.file(file));
    const size_t at = 12 + 8 + 16;
    return std::vector<int16_t>(words16(std::vector<uint8_t>(f.begin() + at + 8, f.begin() + at + 8 +
                                                                                    io::get_u32le(&f[at + 4]))));
  };
  const std::vector<int16_t> loud = data_of("Loud.wav");
  ASSERT_EQ(loud.size(), 62u);
  for (int i = 0; i < 22; ++i) EXPECT_EQ(loud[i], 0);
  for (int k = 0; k < 10; ++k) EXPECT_EQ(loud[22 + k], PatternSamples::word(0, uint32_t(k), 0) * k / 10) << k;
  EXPECT_EQ(loud[32], PatternSamples::word(0, 10, 0));
  EXPECT_EQ(data_of("Quiet.wav").size(), 40u);
  // The loop moved with the audio; the WAV loop names its last frame, as an
  // independent reader sees it.
  SAMPLEDATA head;
  ASSERT_TRUE(STS::read_sample_file(dir.file("Loud.wav"), head));
  EXPECT_EQ(head.loop_start, 26);
  EXPECT_EQ(head.loop_end, 52);
  ASSERT_TRUE(have_tool("sndfile-info")) << "sndfile-info is needed";
  const std::string info = run_tool("sndfile-info '" + dir.file("Loud.wav") + "'");
  EXPECT_NE(info.find("Start :    26  End :    51"), std::string::npos) << info;
}

TEST(StsWriter, TuningFarOutsideTheFieldsIsHeldAtTheirEnds) {
  TempDir dir;
  ProgramBank b("Far");
  ZONEDATA& z = b.zone(b.sample("Up"), 0, 63);
  ProgramBank::set(z, GEN_COARSE_TUNE, 3e9f);
  ProgramBank::set(z, GEN_FINE_TUNE, 3e9f);
  ProgramBank::set(b.zone(b.sample("Down"), 64, 127), GEN_ROOT_KEY, -3e9f);
  Written w;
  write_sts(b.bank, dir.file("Far.sts"), w);
  ASSERT_TRUE(w.result.ok) << w.result.error;
  EXPECT_EQ(int8_t(w.keygroup(0)[34 + 15]), 127);
}

// A sample corrected 43 cents up to root 79 (TimGM6mb's FluteG6) plays so
// after the round trip, whether the source keeps that tune in the sample
// alone (a SoundFont) or, like an STS program or a DS-404 patch, repeats it
// in the zone; its WAV file says where the recording lies as polyphone's
// export of FluteG6 does, 57 cents above 78, where sndfile-info reads it.
TEST(StsWriter, SampleTuningSurvivesTheRoundTrip) {
  ASSERT_TRUE(tool_installed("sndfile-info"));
  struct Case {
    int32_t source;
    float zone_fine;
  };
  for (const Case c : {Case{SOURCE_SF2, 0.0f}, Case{SOURCE_STS, 43.0f}, Case{SOURCE_DS404, 43.0f}}) {
    SCOPED_TRACE(c.source);
    TempDir dir;
    ProgramBank b("Flute");
    b.bank.source_format = c.source;
    const uint16_t h = b.sample("FluteG6", SAMPLE_MONO, 0, 79);
    b.bank.samples[h].fine_tune = 43;
    ZONEDATA& z = b.zone(h, 0, 127);
    if (c.zone_fine != 0) ProgramBank::set(z, GEN_FINE_TUNE, c.zone_fine);
    Written w;
    write_sts(b.bank, dir.file("Flute.sts"), w);
    ASSERT_TRUE(w.result.ok) << w.result.error;

    SF2 back;
    RecordingReporter report;
    FormOptions options;
    auto src = io::FileSource::open(w.result.path);
    ASSERT_TRUE(STS::read({back, src.get(), w.result.path, 0, options, report}).ok);
    ASSERT_EQ(back.zone_count, 1u);
    const ZONEDATA& r = back.zones[0];
    const double cents = (r.gen_set[GEN_COARSE_TUNE] ? 100.0 * r.gens[GEN_COARSE_TUNE] : 0.0) +
                         (r.gen_set[GEN_FINE_TUNE] ? r.gens[GEN_FINE_TUNE] : 0.0);
    EXPECT_NEAR(cents + 100.0 * (79 - r.gens[GEN_ROOT_KEY]), 43, 0.5);

    // sndfile-info shows the unity note and its own figure of the fraction:
    // the same as it shows for polyphone's values, in a file made here.
    ASSERT_TRUE(write_file(dir.file("polyphone.wav"), wav_file(1, 44100, 16, 40, smpl_body(78, 2448131359u, false))));
    auto smpl_lines = [](const std::string& path) {
      const std::string info = run_tool("sndfile-info '" + path + "'");
      std::string lines;
      for (const char* label : {"Midi Note", "Pitch Fract."}) {
        const size_t at = info.find(label);
        lines += at == std::string::npos ? std::string("no ") + label : info.substr(at, info.find('\n', at) - at);
        lines += '\n';
      }
      return lines;
    };
    EXPECT_EQ(smpl_lines(dir.file("FluteG6.wav")), smpl_lines(dir.file("polyphone.wav")));
    EXPECT_NE(smpl_lines(dir.file("FluteG6.wav")).find("Midi Note    : 78\n"), std::string::npos);
  }
}

TEST(StsWriter, SampleFilesThatCannotBeWrittenAreReported) {
  TempDir dir;
  ProgramBank b("Piano");
  b.zone(b.sample("Snare"), 0, 127);
  Written w;
  w.samples.frames = 100000;
  {
    FileSizeLimit limit(50000);
    write_sts(b.bank, dir.file("Kit.sts"), w);
  }
  // The program is not written: it would name a file that is not there.
  EXPECT_FALSE(w.result.ok);
  EXPECT_EQ(w.result.error,
            "Can't write to file " + dir.file("Kit.sts") + " (not all of its sample files could be written)");
  EXPECT_TRUE(w.report.said("Can't write to file " + dir.file("Snare.wav") + " (the file is too large"));
  EXPECT_EQ(w.result.system_error, EFBIG);
  EXPECT_FALSE(w.report.said("Saved file"));
  EXPECT_FALSE(std::filesystem::exists(dir.file("Snare.wav")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("Kit.sts")));

  // A folder of the sample file's name stays; the sample takes a free name.
  std::filesystem::create_directory(dir.file("Snare.wav"));
  Written taken;
  write_sts(b.bank, dir.file("Kit2.sts"), taken);
  ASSERT_TRUE(taken.result.ok) << taken.result.error;
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("Snare.wav")));
  EXPECT_TRUE(std::filesystem::is_regular_file(dir.file("Snare(1).wav")));
  EXPECT_NE(std::search(taken.file.begin(), taken.file.end(), "Snare(1).wav", &"Snare(1).wav"[12]), taken.file.end());
  Written w2;
  write_sts(b.bank, dir.file("missing/Kit.sts"), w2);
  EXPECT_FALSE(w2.result.ok);
  EXPECT_TRUE(w2.samples.asked.empty());
}

}  // namespace
}  // namespace vrlp::test
