// AKAI programs open as one preset with one zone per named keygroup zone,
// their samples taken from the WAV files beside them; damaged programs never
// crash the reader.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "formats/akai/akp.h"
#include "tests/formats/akai_fixture.h"

namespace vrlp::test {
namespace {

using formats::ReadInputs;
using formats::ReadResult;

ReadResult read_program(SF2& bank, const std::string& path, RecordingReporter& report) {
  FormOptions options;
  auto src = io::FileSource::open(path);
  EXPECT_TRUE(src) << path;
  if (!src) return {};
  const ReadInputs in{bank, src.get(), path, 0, options, report};
  return formats::AKP::read(in);
}

const SAMPLEDATA* sample_named(const SF2& bank, const std::string& name) {
  for (uint32_t i = 0; i < bank.sample_count; ++i)
    if (get_text(bank.samples[i].name) == name) return &bank.samples[i];
  return nullptr;
}

float akp_gen(const ZONEDATA& z, int g) { return z.gen_set[g] ? z.gens[g] : NAN; }

TEST(AkpReader, PairsHalvesByNameAndTakesEachWavOnce) {
  TempDir dir;
  const auto mono = wav_file(1, 44100, 16, 30, smpl_body(60, 0, false));
  // The halves of four stereo samples, in the spellings programs use; a
  // stereo file, and one named in another letter case than its file.
  const char* files[] = {"Str-L", "Str-R", "Pad(L)", "Pad(R)", "HornL1", "HornR2", "Bass L", "Bass R"};
  for (const char* f : files) ASSERT_TRUE(write_file(dir.file(std::string(f) + ".wav"), mono));
  ASSERT_TRUE(write_file(dir.file("WideL.wav"), wav_file(2, 48000, 24, 30, smpl_body(64, 0, false))));
  ASSERT_TRUE(write_file(dir.file("WideR.wav"), mono));
  ASSERT_TRUE(write_file(dir.file("PIANO C3.WAV"), mono));

  AkpKeygroup a{.low = 0, .high = 59, .zones = {}}, b{.low = 60, .high = 127, .zones = {}};
  a.zones = {{.name = "Str-L"}, {.name = "Str-R"}, {.name = "Pad(L)"}, {.name = "Pad(R)"}};
  b.zones = {{.name = "HornL1"}, {.name = "HornR2"}, {.name = "Bass L"}, {.name = "Bass R"}};
  AkpKeygroup c{.low = 10, .high = 20, .zones = {}}, d{.low = 30, .high = 40, .zones = {}};
  c.zones = {{.name = "WideL"}, {.name = "WideR"}, {.name = "Piano C3"}};
  d.zones = {{.name = "Piano C3"}};
  ASSERT_TRUE(write_file(dir.file("MyProg.AKP"), akp_program({a, b, c, d})));

  SF2 bank;
  RecordingReporter report;
  ASSERT_TRUE(read_program(bank, dir.file("MyProg.AKP"), report).ok);
  ASSERT_EQ(bank.preset_count, 1u);
  EXPECT_STREQ(bank.presets[1].name, "MyProg");
  EXPECT_STREQ(bank.layers[0].name, "myprog");
  EXPECT_EQ(bank.sample_count, 11u);
  EXPECT_EQ(bank.zone_count, 12u);

  struct Pair {
    const char* name;
    int left, right;  // sample indices in the order the keygroups name them
  };
  for (const Pair& p : {Pair{"Str", 0, 1}, Pair{"Pad", 2, 3}, Pair{"Horn", 4, 5}, Pair{"Bass", 6, 7}}) {
    const SAMPLEDATA& l = bank.samples[p.left];
    const SAMPLEDATA& r = bank.samples[p.right];
    EXPECT_STREQ(l.name, p.name);
    EXPECT_STREQ(r.name, p.name);
    EXPECT_EQ(l.stereo_role, SAMPLE_LEFT) << p.name;
    EXPECT_EQ(r.stereo_role, SAMPLE_RIGHT) << p.name;
    EXPECT_EQ(l.partner, p.right + 1);
    EXPECT_EQ(r.partner, p.left + 1);
    EXPECT_EQ(l.channels, 2);
    EXPECT_EQ(l.interleaved, 0);
  }
  EXPECT_STREQ(bank.samples[0].output_name, "Str-L");  // output names stay

  // A stereo WAV stays one interleaved sample, never paired by name.
  const SAMPLEDATA* wide = sample_named(bank, "WideL");
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(wide->interleaved, 1);
  EXPECT_EQ(wide->stereo_role, 0);
  EXPECT_EQ(wide->rate, 48000.0f);
  EXPECT_EQ(wide->bits, 24);
  EXPECT_EQ(wide->root_key, 64);
  EXPECT_EQ(sample_named(bank, "WideR")->stereo_role, 0);

  // One sample for the name two keygroups use, its file found ignoring case.
  const SAMPLEDATA* piano = sample_named(bank, "Piano C3");
  ASSERT_NE(piano, nullptr);
  EXPECT_EQ(piano->source_path, dir.file("PIANO C3.WAV"));
  EXPECT_EQ(piano->own_file, 1);
  EXPECT_EQ(piano->data_bytes, 60);
  int piano_zones = 0;
  for (uint32_t z = 0; z < bank.zone_count; ++z)
    if (bank.zones[z].sample == uint16_t(piano - bank.samples.data())) ++piano_zones;
  EXPECT_EQ(piano_zones, 2);
  EXPECT_EQ(bank.layers[0].zone_list.size(), 12u * 9);
}

TEST(AkpReader, ZoneValuesFromKeygroupAndZoneBytes) {
  TempDir dir;
  ASSERT_TRUE(write_file(dir.file("Loop.wav"), wav_file(1, 22050, 16, 100, smpl_body(57, 0x40000000, true, 10, 90))));
  ASSERT_TRUE(write_file(dir.file("Plain.wav"), wav_file(1, 44100, 16, 100, smpl_body(60, 0, false))));

  AkpKeygroup k{.low = 36, .high = 48, .semitones = 0, .fine = 30, .mute = 3, .attack = 50, .decay = 50,
                .release = 66, .sustain = 50, .cutoff = 67, .resonance = 4, .level_offset = 6, .zones = {}};
  // The recording lies 25 cents (a quarter of 2^32) above its unity note:
  // sample correction -25 + keygroup 30 + zone 60 = 65 cents.
  k.zones = {{.name = "Loop", .vel_low = 10, .vel_high = 100, .fine = 60, .pan = -25, .level = 10, .mode = 4,
              .tracking = 0, .start_units = 34, .start_hundreds = 12},
             {.name = "Plain", .mode = 4},
             {.name = "Loop", .mode = 1}};
  ASSERT_TRUE(write_file(dir.file("Values.akp"), akp_program({k}, 1, 0)));
  SF2 bank;
  RecordingReporter report;
  ASSERT_TRUE(read_program(bank, dir.file("Values.akp"), report).ok);
  ASSERT_EQ(bank.zone_count, 3u);
  const ZONEDATA& z = bank.zones[0];
  EXPECT_EQ(akp_gen(z, GEN_KEY_RANGE), 36 + 256 * 48);
  EXPECT_EQ(akp_gen(z, GEN_VEL_RANGE), 10 + 256 * 100);
  EXPECT_EQ(akp_gen(z, GEN_ROOT_KEY), 57);
  // 65 cents stay fine; the coarse tune is the program's one semitone.
  EXPECT_NEAR(akp_gen(z, GEN_FINE_TUNE), 65.0, 1e-4);
  EXPECT_EQ(akp_gen(z, GEN_COARSE_TUNE), 1);
  EXPECT_EQ(akp_gen(z, GEN_SCALE_TUNING), 0);
  EXPECT_EQ(z.start_override_set, 1);
  EXPECT_EQ(z.start_override, 1234);
  EXPECT_EQ(akp_gen(z, GEN_PAN), -250);
  EXPECT_EQ(akp_gen(z, GEN_EXCLUSIVE_CLASS), 3);
  // Level 10 x 0.3 dB + keygroup offset (6 - 5) x 6 dB = 9 dB.
  EXPECT_NEAR(akp_gen(z, GEN_ATTENUATION), 9 * -25.974026, 1e-3);
  // Cutoff byte 67: 1100 Hz in absolute cents.
  EXPECT_NEAR(akp_gen(z, GEN_FILTER_CUTOFF), 1200 * std::log2(1100.0) - 3638, 1e-2);
  EXPECT_EQ(akp_gen(z, GEN_FILTER_Q), 40);
  EXPECT_NEAR(akp_gen(z, GEN_VOL_ENV_ATTACK), 1200 * std::log2(0.0512), 1e-2);
  EXPECT_NEAR(akp_gen(z, GEN_VOL_ENV_DECAY), 1200 * std::log2(0.161 * 5), 1e-2);
  EXPECT_NEAR(akp_gen(z, GEN_VOL_ENV_RELEASE), 1200 * std::log2(1.0 * 2), 1e-2);
  EXPECT_NEAR(akp_gen(z, GEN_VOL_ENV_SUSTAIN), 295, 1e-3);  // -29.5 dB
  // Playback mode 4 over a looping sample loops, with the sample's loop.
  EXPECT_EQ(akp_gen(z, GEN_SAMPLE_MODES), 1);
  EXPECT_EQ(z.play_mode, 3);
  EXPECT_EQ(z.loop_start, 10);
  EXPECT_EQ(z.loop_end, 91);  // the WAV's loop ends on frame 90, inclusive
  // The same mode over a sample without a loop does not loop.
  EXPECT_TRUE(std::isnan(akp_gen(bank.zones[2], GEN_SAMPLE_MODES)));
  EXPECT_EQ(bank.zones[2].play_mode, 1);
  // One-shot (1) doesn't loop either; the looping zone's sample keeps its loop.
  EXPECT_EQ(bank.zones[1].play_mode, 2);
  EXPECT_EQ(bank.samples[0].loop_mode, 1);
  EXPECT_EQ(bank.samples[1].loop_mode, 0);
}

TEST(AkpReader, LoopOfASampleOnlyNonLoopingZonesPlayIsDropped) {
  TempDir dir;
  ASSERT_TRUE(write_file(dir.file("Hit.wav"), wav_file(1, 44100, 16, 100, smpl_body(60, 0, true, 5, 50))));
  AkpKeygroup k;
  k.zones = {{.name = "Hit", .mode = 1}};
  ASSERT_TRUE(write_file(dir.file("Prog.wav.akp"), akp_program({k})));
  SF2 bank;
  RecordingReporter report;
  ASSERT_TRUE(read_program(bank, dir.file("Prog.wav.akp"), report).ok);
  EXPECT_STREQ(bank.presets[1].name, "Prog.wav");
  EXPECT_EQ(bank.samples[0].loop_mode, 0);
  EXPECT_EQ(bank.samples[0].loop_end, 0);
}

TEST(AkpReader, SampleNamesNeverLeadOutOfTheProgramsFolder) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("prog"));
  const auto wav = wav_file(1, 44100, 16, 30, smpl_body(60, 0, false));
  ASSERT_TRUE(write_file(dir.file("secret.wav"), wav));
  ASSERT_TRUE(write_file(dir.file("prog/ok.wav"), wav));
  AkpKeygroup k;
  k.zones = {{.name = "../secret"}, {.name = "..\\secret"}, {.name = "ok"}, {.name = "missing"}};
  ASSERT_TRUE(write_file(dir.file("prog/p.akp"), akp_program({k})));
  SF2 bank;
  RecordingReporter report;
  ASSERT_TRUE(read_program(bank, dir.file("prog/p.akp"), report).ok);
  ASSERT_EQ(bank.sample_count, 4u);
  for (int i : {0, 1, 3}) {
    EXPECT_EQ(bank.samples[i].data_bytes, 0) << bank.samples[i].name;
    EXPECT_EQ(bank.samples[i].rate, 44100.0f);
    EXPECT_EQ(bank.samples[i].root_key, 60);
  }
  EXPECT_EQ(bank.samples[2].data_bytes, 60);
  EXPECT_TRUE(report.said("\"../secret\" is not a file name in the program's folder"));
  EXPECT_TRUE(report.said("missing or not a WAV file: " + dir.file("prog/missing.wav")));
}

TEST(AkpReader, DamagedProgramsNeitherCrashNorTouchTheBankWhenNotPrograms) {
  TempDir dir;
  AkpKeygroup k;
  k.zones = {{.name = "A"}, {.name = "B"}};
  const std::vector<uint8_t> good = akp_program({k, k});

  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool ok;
    uint32_t zones;
    std::string told;  // the error, or the status line of what was lost ("" none)
  };
  std::vector<uint8_t> cut = good;
  cut.resize(good.size() - 30);  // inside the last zone
  std::vector<uint8_t> huge = good;
  io::put_u32le(&huge[12 + 4], 0xFFFFFFF0);  // "prg " runs far past the end
  // A "kgrp" nested at the end of a keygroup is one the count did not see:
  // it has no place, and the keygroup before it keeps its zones.
  std::vector<AkpChunk> nested = keygroup_chunks(k);
  nested.front().declared = 344 + 8;
  nested.push_back({"kgrp", {}, 0});
  std::vector<uint8_t> wrong_form = good;
  std::memcpy(&wrong_form[8], "WAVE", 4);
  // The header counts three keygroups; the file holds two.
  std::vector<uint8_t> fewer = good;
  fewer[12 + 8 + 2] = 3;
  const std::string path = dir.file("damaged.akp");
  const std::string lost = path + ": ";
  const Case cases[] = {
      {"cut inside a zone", cut, true, 4,
       lost + "1 part of the bank could not be read (the first: the file ends inside its \"kgrp\" chunk)."},
      {"cut in a chunk's header", std::vector<uint8_t>(good.begin(), good.begin() + 12 + 14 + 5), false, 0,
       "The program holds no keygroup: the file ends inside a chunk's header."},
      {"chunk length past the end", huge, false, 0,
       "The program holds no keygroup: the file ends inside its \"prg \" chunk."},
      {"fewer keygroups than counted", fewer, true, 4,
       lost + "1 part of the bank could not be read (the first: the program announces 3 keygroups, the file holds 2)."},
      {"nested keygroup", akp_file(nested), true, 2,
       lost + "1 part of the bank could not be read (the first: a \"kgrp\" chunk lies inside another keygroup)."},
      {"no keygroups", akp_file({{"prg ", std::vector<uint8_t>(6)}}), true, 0, ""},
      {"another RIFF form", wrong_form, false, 0, ""},
      {"shorter than a head", std::vector<uint8_t>(good.begin(), good.begin() + 10), false, 0, ""},
  };
  for (const Case& c : cases) {
    SF2 bank;
    bank.allocate(1, 2, 1, 1);
    bank.sample_count = 1;
    set_text(bank.samples[0].name, "kept");
    ASSERT_TRUE(write_file(path, c.bytes));
    RecordingReporter report;
    const ReadResult r = read_program(bank, path, report);
    EXPECT_EQ(r.ok, c.ok) << c.what;
    std::vector<std::string> told;
    for (const std::string& l : report.lines)
      if (l.find("could not be read") != std::string::npos) told.push_back(l);
    if (!c.ok) {
      EXPECT_EQ(r.error, c.told) << c.what;
      EXPECT_TRUE(told.empty()) << c.what;
      EXPECT_EQ(bank.sample_count, 1u) << c.what;
      EXPECT_STREQ(bank.samples[0].name, "kept") << c.what;
      continue;
    }
    EXPECT_EQ(bank.preset_count, 1u) << c.what;
    EXPECT_EQ(bank.zone_count, c.zones) << c.what;
    EXPECT_EQ(told, c.told.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.told}) << c.what;
  }
}

}  // namespace
}  // namespace vrlp::test
