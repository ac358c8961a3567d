// SoundFont reader and writer details that a conversion between samplers
// must keep: ROM samples, loops outside the data, zone loop offsets, global
// zones, release samples, stereo links and the names written for them.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "formats/open_bank.h"
#include "formats/soundfont/writer.h"
#include "model/bank_document.h"
#include "model/bank_model.h"
#include "model/io/endian.h"
#include "app/form_state.h"
#include "tests/formats/own_bank.h"
#include "tests/support/fakes.h"
#include "tests/support/sf2_fixture.h"

namespace {
using namespace vrlp::test;
using vrlp::io::get_u16le;
using vrlp::io::get_u32le;

// Builds a rising test wave in steps of 37 that falls back before 30000, so the values stay inside
// int16_t. With the 300 frames used below the last value is 299 * 37 = 11063, so the wrap, first
// reached at frame 811, does not occur.
std::vector<int16_t> review_ramp(size_t n) {
  std::vector<int16_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = int16_t(i * 37 % 30000);
  return v;
}

// Loads a small bank built to hold the awkward cases and checks the model field by field. The
// indexes used below follow the order in which samples and instrument zones are declared here, so
// adding one in the middle shifts the expectations after it.
TEST(Sf2Review, ReaderKeepsRomSamplesLoopsGlobalsAndReleaseSamples) {
  HostFixture host;
  vrlp::BankDocument doc;
  SF2& model = doc.bank();
  TempDir dir;
  TForm1State form;
  SfBank b;
  // The last two fields are the linked sample and the sample type. 0x8001 is the mono type 1 with
  // the ROM bit 0x8000 set.
  b.samples = {{"Piano", review_ramp(300), 44100, 60, 0, 10, 20, 0, 0x8001},
               {"Wide", review_ramp(300), 44100, 60, 0, 250, 400, 0, 1},  // loop end beyond the data
               {"Loop", review_ramp(300), 44100, 62, 0, 100, 200, 0, 1},
               {"Rel", review_ramp(300), 44100, 64, 0, 10, 50, 0, 1}};
  // A first zone without GEN_SAMPLE_ID is the instrument's global zone. The model numbers zones
  // across instruments: 0 is the global zone of "Looped", 1 to 3 its sample zones, 4 and 5 those
  // of "Release". Generator amounts are 16-bit words, hence the casts on the negative ones.
  b.instruments = {
      {"Looped",
       {{{GEN_SAMPLE_MODES, 1}, {GEN_ROOT_KEY, 50}},
        {{GEN_KEY_RANGE, range(0, 40)}, {GEN_LOOP_START_OFFSET, 10}, {GEN_SAMPLE_MODES, 0}, {GEN_SAMPLE_ID, 2}},
        {{GEN_KEY_RANGE, range(41, 80)}, {GEN_LOOP_START_OFFSET, 99}, {GEN_LOOP_END_OFFSET, uint16_t(-100)},
         {GEN_ROOT_KEY, 70}, {GEN_SAMPLE_ID, 2}},
        {{GEN_KEY_RANGE, range(81, 127)}, {GEN_SAMPLE_ID, 1}}}, {}},
      {"Release", {{{GEN_SAMPLE_MODES, 3}, {GEN_SAMPLE_ID, 3}}, {{GEN_SAMPLE_ID, 0}}}, {}}};
  b.presets = {{"Looped", 0, 0, {{{GEN_INSTRUMENT, 0}}}, {}}, {"Release", 1, 0, {{{GEN_INSTRUMENT, 1}}}, {}}};
  ASSERT_TRUE(write_file(dir.file("a.sf2"), b.build()));
  std::string error;
  ASSERT_TRUE(load_into(doc, form, dir.file("a.sf2"), &error)) << error;
  EXPECT_EQ(model.sf2_version, 21);
  EXPECT_EQ(model.info_texts[10], "Fixture");

  const SAMPLEDATA& rom = model.samples[0];
  EXPECT_STREQ(rom.name, "ROM:Piano");
  // The fixture was handed 300 frames for this sample, yet none count as its data. The header
  // still takes slot 0, which keeps the sample numbers used by the zones valid.
  EXPECT_EQ(rom.data_bytes, 0);
  EXPECT_EQ(rom.data_offset, 0);
  EXPECT_EQ(rom.stereo_role, 1);
  EXPECT_EQ(model.samples[1].loop_start, 250);
  EXPECT_EQ(model.samples[1].loop_end, 300);  // the end is brought back to the data

  ASSERT_EQ(model.zone_count, 6u);
  // The global zone's sampleModes 1 holds for the zones that set none; zone
  // 1's own 0 supersedes it.
  for (int z = 0; z < 4; ++z) {
    // gen_set is 1 for an inherited value as well as for the zone's own, so it cannot tell the two
    // apart; the value in gens can.
    EXPECT_EQ(model.zones[z].gen_set[GEN_SAMPLE_MODES], 1) << z;
    EXPECT_EQ(model.zones[z].gens[GEN_SAMPLE_MODES], z == 1 ? 0.0f : 1.0f) << z;
  }
  // Zone offsets are added to the loop of the sample, here 100..200. Zone 1 gives 100 + 10 = 110
  // and leaves the end at 200; zone 2 gives 100 + 99 = 199 and 200 - 100 = 100, which are then
  // swapped.
  EXPECT_EQ(model.zones[1].loop_start, 110);
  EXPECT_EQ(model.zones[1].loop_end, 200);
  EXPECT_EQ(model.zones[2].loop_start, 100);  // 199..100: a loop that runs backwards is read in order
  EXPECT_EQ(model.zones[2].loop_end, 199);
  EXPECT_EQ(model.zones[1].gens[GEN_ROOT_KEY], 50.0f);  // from the global zone
  EXPECT_EQ(model.zones[2].gens[GEN_ROOT_KEY], 70.0f);  // its own
  // The offset of 10 is already part of loop_start 110, so the generator no longer counts as set;
  // otherwise code that applies both would shift the loop twice.
  EXPECT_EQ(model.zones[1].gen_set[GEN_LOOP_START_OFFSET], 0);
  // Zone 1 uses this sample with mode 0 and zone 2 with mode 1; the sample itself is marked as
  // looped.
  EXPECT_EQ(model.samples[2].loop_mode, 1);

  // A looped sample with a loop under 100 frames near its start is a release sample.
  EXPECT_EQ(model.zones[4].dim_count, 1);
  // The release zone gets one dimension row: the type, then the range 64..127. "Rel" qualifies
  // with its loop of 10..50, which is 40 frames long.
  EXPECT_EQ(model.zones[4].dims[0][0], DIM_RELEASE_TRIGGER);
  EXPECT_EQ(model.zones[4].dims[0][1], 64);
  EXPECT_EQ(model.zones[4].dims[0][2], 127);
  EXPECT_EQ(model.zones[4].dims[0][3], 1);
  // Zone 1 belongs to the other instrument and still carries a dimension. Its range ends at 63,
  // just below the 64 where the release range starts, so the two do not overlap.
  EXPECT_EQ(model.zones[1].dim_count, 1);
  EXPECT_EQ(model.zones[1].dims[0][2], 63);
  EXPECT_EQ(model.zones[0].dim_count, 0);  // the global zone
}

// A bank that uses what instruments of real libraries use: global zones,
// key and velocity splits, tuning, loop and play-range offsets, a stereo
// pair and a drum kit.
SfBank rich_bank() {
  // The loops below span whole periods so that they join without a step: the sine repeats after
  // 100 frames and loops over 1000..3000, the saw after 80 frames and over 400..2400. The hit has
  // no loop and an odd number of frames.
  SfBank b;
  std::vector<int16_t> sine(4000), saw(3000), hit(2001);
  for (size_t i = 0; i < sine.size(); ++i) sine[i] = int16_t(12000 * std::sin(double(i) * 2 * M_PI / 100.0));
  for (size_t i = 0; i < saw.size(); ++i) saw[i] = int16_t((int(i) % 80) * 300 - 12000);
  for (size_t i = 0; i < hit.size(); ++i) hit[i] = int16_t(20000 * std::exp(-double(i) / 400.0) * std::sin(i * 0.3));
  // The link field holds a sample index, so the two halves must name each other: SawL at index 1
  // links to 2, SawR at index 2 links to 1. Reordering the list means changing both links.
  b.samples = {{"Sine", sine, 44100, 69, -7, 1000, 3000, 0, 1},
               {"SawL", saw, 32000, 64, 3, 400, 2400, 2, SAMPLE_LEFT},
               {"SawR", saw, 32000, 64, 3, 400, 2400, 1, SAMPLE_RIGHT},
               {"Hit", hit, 22050, 38, 0, 0, 0, 0, 1}};
  // The first "Lead" split moves the sine's loop to 1500..2700, still twelve whole periods. The
  // second plays frames 100 to 3800 of the 4000. The third replaces the sample's root key 69 by
  // 60. All three inherit looping, release and attenuation from the global zone.
  b.instruments = {
      {"Lead",
       {{{GEN_SAMPLE_MODES, 1}, {GEN_VOL_ENV_RELEASE, uint16_t(-2000)}, {GEN_ATTENUATION, 30}},
        {{GEN_KEY_RANGE, range(0, 63)}, {GEN_VEL_RANGE, range(0, 100)}, {GEN_COARSE_TUNE, uint16_t(-1)},
         {GEN_FINE_TUNE, 12}, {GEN_LOOP_START_OFFSET, 500}, {GEN_LOOP_END_OFFSET, uint16_t(-300)}, {GEN_SAMPLE_ID, 0}},
        {{GEN_KEY_RANGE, range(0, 63)}, {GEN_VEL_RANGE, range(101, 127)}, {GEN_START_OFFSET, 100},
         {GEN_END_OFFSET, uint16_t(-200)}, {GEN_SAMPLE_ID, 0}},
        {{GEN_KEY_RANGE, range(64, 127)}, {GEN_ROOT_KEY, 60}, {GEN_SAMPLE_ID, 0}}}, {}},
      {"Pad",
       {{{GEN_KEY_RANGE, range(0, 127)}, {GEN_PAN, uint16_t(-500)}, {GEN_SAMPLE_MODES, 1}, {GEN_SAMPLE_ID, 1}},
        {{GEN_KEY_RANGE, range(0, 127)}, {GEN_PAN, 500}, {GEN_SAMPLE_MODES, 1}, {GEN_SAMPLE_ID, 2}}}, {}},
      {"Drum",
       {{{GEN_KEY_RANGE, range(36, 40)}, {GEN_START_OFFSET, 4}, {GEN_ROOT_KEY, 38}, {GEN_EXCLUSIVE_CLASS, 1},
         {GEN_SAMPLE_ID, 3}}}, {}}};
  // The number after the name is the program, the next one the bank; 128 is where FluidSynth looks
  // for drum kits. The first zone of "Lead" names no instrument and so is the preset's global
  // zone. "Pad" uses one instrument in two velocity layers, the louder one an octave higher.
  b.presets = {{"Lead", 0, 0,
                {{{GEN_PAN, 100}, {GEN_VOL_ENV_ATTACK, uint16_t(-1000)}},
                 {{GEN_KEY_RANGE, range(0, 127)}, {GEN_INSTRUMENT, 0}}}, {}},
               {"Pad", 1, 0,
                {{{GEN_VEL_RANGE, range(0, 80)}, {GEN_INSTRUMENT, 1}},
                 {{GEN_VEL_RANGE, range(81, 127)}, {GEN_COARSE_TUNE, 12}, {GEN_INSTRUMENT, 1}}}, {}},
               {"Kit", 0, 128, {{{GEN_ATTENUATION, 20}, {GEN_INSTRUMENT, 2}}}, {}}};
  return b;
}

// A type-0 MIDI file playing every split of the rich bank.
std::vector<uint8_t> rich_song() {
  // Events are collected first because the track header needs their total length in bytes.
  std::vector<uint8_t> ev;
  auto note = [&](uint8_t channel, uint8_t key, uint8_t velocity) {
    // 0x83 0x60 is a variable-length delta time: 3 * 128 + 96 = 480 ticks. The header sets 480
    // ticks per quarter note and no tempo is given, so at the default 120 beats per minute each
    // note lasts half a second.
    const uint8_t on[] = {0, uint8_t(0x90 | channel), key, velocity, 0x83, 0x60, uint8_t(0x80 | channel), key, 0};
    ev.insert(ev.end(), std::begin(on), std::end(on));
  };
  for (uint8_t program : {0, 1}) {
    const uint8_t change[] = {0, 0xC0, program};
    ev.insert(ev.end(), std::begin(change), std::end(change));
    // On "Lead" these notes hit the soft split, the loud split, the soft one again and the upper
    // key range. On "Pad" velocity 60 falls in the lower layer, 120 and 90 in the upper.
    for (auto [key, velocity] : {std::pair{50, 60}, {50, 120}, {60, 90}, {80, 90}}) note(0, uint8_t(key), uint8_t(velocity));
  }
  // Channel 9, counted from 0, is the percussion channel, and key 38 lies within the drum's
  // 36..40.
  note(9, 38, 100);
  // 0x87 0x40 is 7 * 128 + 64 = 960 ticks, one second for the last note to fade before the end of
  // the track.
  const uint8_t end[] = {0x87, 0x40, 0xFF, 0x2F, 0};
  ev.insert(ev.end(), std::begin(end), std::end(end));
  std::vector<uint8_t> f = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k'};
  const uint32_t n = uint32_t(ev.size());
  // MIDI chunk lengths are big-endian, so the highest byte goes first.
  for (int shift : {24, 16, 8, 0}) f.push_back(uint8_t(n >> shift));
  f.insert(f.end(), ev.begin(), ev.end());
  return f;
}

// Sends the bank through reader and writer, then has two outside programs judge the result:
// sf2dump for names and links, FluidSynth for the sound.
TEST(Sf2Review, WrittenBankSoundsTheSameInFluidSynthAndKeepsItsStereoLinks) {
  HostFixture host;
  vrlp::BankDocument doc;
  SF2& model = doc.bank();
  TempDir dir;
  TForm1State form;
  const std::string src = dir.file("rich.sf2"), song = dir.file("song.mid");
  ASSERT_TRUE(write_file(src, rich_bank().build()));
  ASSERT_TRUE(write_file(song, rich_song()));
  std::string error;
  ASSERT_TRUE(load_into(doc, form, src, &error)) << error;
  mark_all(model);
  std::string out = dir.file("out.sf2");
  ASSERT_TRUE(write_soundfont(model, form, 0, out, 0, 0, &error)) << error;

  ASSERT_TRUE(tool_installed("sf2dump"));
  const std::string dump = run_command("sf2dump '" + out + "' 2>&1");
  EXPECT_NE(dump.find("Saw-L"), std::string::npos) << dump;  // linked halves get the -L / -R names
  // The samples are written in their old order, with Sine at 0, so the halves keep the indexes 1
  // and 2 in their links.
  EXPECT_NE(dump.find("Sample Type: Left Sample, Sample Link: 2"), std::string::npos) << dump;
  EXPECT_NE(dump.find("Sample Type: Right Sample, Sample Link: 1"), std::string::npos) << dump;
  ASSERT_TRUE(tool_installed("fluidsynth"));
  const std::string a = dir.file("a.wav"), b = dir.file("b.wav");
  run_command("fluidsynth -n -i -q -r 44100 -F '" + a + "' '" + src + "' '" + song + "' 2>&1");
  run_command("fluidsynth -n -i -q -r 44100 -F '" + b + "' '" + out + "' '" + song + "' 2>&1");
  const std::vector<uint8_t> wa = read_file(a), wb = read_file(b);
  // The size and loudness checks come before the comparison because two renders that both failed
  // or stayed silent could also be equal.
  ASSERT_GT(wa.size(), 44100u);
  size_t loud = 0;
  // Skips the 44-byte WAV header and joins each pair of little-endian bytes into a signed sample.
  for (size_t i = 44; i + 1 < wa.size(); i += 2) loud += std::abs(int16_t(wa[i] | wa[i + 1] << 8)) > 1000;
  EXPECT_GT(loud, 1000u);  // the song is heard
  EXPECT_TRUE(wa == wb) << "the round trip renders differently";
}

// If the writer let the global zone's mode win, key 60 would hold for its full half second. Played
// once, the 2000 frames last about 45 ms at the root key, so the two renders would differ clearly.
TEST(Sf2Review, ZoneOwnLoopModeSupersedesTheGlobalZonesInTheModelAndInFluidSynth) {
  HostFixture host;
  vrlp::BankDocument doc;
  SF2& model = doc.bank();
  TempDir dir;
  TForm1State form;
  // A short looped sine under a looping global zone: keys 0..63 play it once
  // (the zone's own sampleModes 0), keys 64..127 loop it.
  std::vector<int16_t> sine(2000);
  for (size_t i = 0; i < sine.size(); ++i) sine[i] = int16_t(12000 * std::sin(double(i) * 2 * M_PI / 100.0));
  SfBank b;
  b.samples = {{"Sine", sine, 44100, 60, 0, 500, 1500, 0, 1}};
  b.instruments = {{"Bass",
                    {{{GEN_SAMPLE_MODES, 1}},
                     {{GEN_KEY_RANGE, range(0, 63)}, {GEN_SAMPLE_MODES, 0}, {GEN_SAMPLE_ID, 0}},
                     {{GEN_KEY_RANGE, range(64, 127)}, {GEN_SAMPLE_ID, 0}}}, {}}};
  b.presets = {{"Bass", 0, 0, {{{GEN_INSTRUMENT, 0}}}, {}}};
  const std::string src = dir.file("bass.sf2"), song = dir.file("song.mid");
  ASSERT_TRUE(write_file(src, b.build()));
  // Key 60, then key 80, half a second each.
  std::vector<uint8_t> f = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k', 0, 0, 0, 20,
                            0, 0xC0, 0, 0, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 0, 0, 0x90, 80, 100, 0x83, 0x60,
                            0x80, 80, 0, 0x00, 0xFF, 0x2F, 0};
  // The 20 in the literal is a placeholder. The track data starts after 14 header bytes and 8
  // bytes of track header, so the length is the size less 22, here 25. Setting one byte is enough
  // while the track stays under 256 bytes.
  f[21] = uint8_t(f.size() - 22);
  ASSERT_TRUE(write_file(song, f));
  std::string error;
  ASSERT_TRUE(load_into(doc, form, src, &error)) << error;
  ASSERT_EQ(model.zone_count, 3u);
  // Zone 0 is the global zone, so zone 1 is the low split with its own 0 and zone 2 the high split
  // that inherits 1.
  EXPECT_EQ(model.zones[1].gens[GEN_SAMPLE_MODES], 0.0f);
  EXPECT_EQ(model.zones[2].gens[GEN_SAMPLE_MODES], 1.0f);

  mark_all(model);
  std::string out = dir.file("out.sf2");
  ASSERT_TRUE(write_soundfont(model, form, 0, out, 0, 0, &error)) << error;
  ASSERT_TRUE(tool_installed("fluidsynth"));
  const std::string a = dir.file("a.wav"), c = dir.file("b.wav");
  run_command("fluidsynth -n -i -q -r 44100 -F '" + a + "' '" + src + "' '" + song + "' 2>&1");
  run_command("fluidsynth -n -i -q -r 44100 -F '" + c + "' '" + out + "' '" + song + "' 2>&1");
  const std::vector<uint8_t> wa = read_file(a);
  ASSERT_GT(wa.size(), 44100u);
  EXPECT_TRUE(wa == read_file(c)) << "the written bank plays the unlooped zone differently";
}

// The same round trip on a full General MIDI bank. The song was written for the splits of
// rich_bank, but here it simply plays programs 0 and 1 and one drum note.
TEST(Sf2Review, TimGM6mbRoundTripSoundsTheSameInFluidSynth) {
  const std::string bank = "/usr/share/sounds/sf2/TimGM6mb.sf2";
  ASSERT_TRUE(vrlp::test::file_installed(bank));
  ASSERT_TRUE(vrlp::test::tool_installed("fluidsynth"));
  HostFixture host;
  vrlp::BankDocument doc;
  SF2& model = doc.bank();
  TempDir dir;
  TForm1State form;
  const std::string song = dir.file("song.mid");
  ASSERT_TRUE(write_file(song, rich_song()));
  std::string error;
  ASSERT_TRUE(load_into(doc, form, bank, &error)) << error;
  mark_all(model);
  std::string out = dir.file("tim.sf2");
  ASSERT_TRUE(write_soundfont(model, form, 0, out, 0, 0, &error)) << error;
  const std::string a = dir.file("a.wav"), b = dir.file("b.wav");
  run_command("fluidsynth -n -i -q -r 44100 -F '" + a + "' '" + bank + "' '" + song + "' 2>&1");
  run_command("fluidsynth -n -i -q -r 44100 -F '" + b + "' '" + out + "' '" + song + "' 2>&1");
  const std::vector<uint8_t> wa = read_file(a);
  ASSERT_GT(wa.size(), 44100u);
  EXPECT_TRUE(wa == read_file(b)) << "the round trip renders differently";
}

// Runs the writer twice with Polish texts: first with samples that cannot be read, then with the
// bank loaded afresh. It checks the status lines as well as the return value.
TEST(Sf2Review, WriterTextsFollowTheLanguageAndAkaiNamesLoseTheirBlanksFirst) {
  HostFixture host;
  vrlp::BankDocument doc;
  SF2& model = doc.bank();
  TempDir dir;
  TForm1State form;
  ASSERT_TRUE(write_file(dir.file("rich.sf2"), rich_bank().build()));
  ASSERT_TRUE(load_into(doc, form, dir.file("rich.sf2")));
  mark_all(model);
  model.source_format = SOURCE_AKAI_CD;  // sample reads fail: no disc
  // Samples 1 and 2 are the linked halves. Both get the same 12-character name padded with blanks;
  // the blanks must go before the "LR" ending can be recognised and turned into "-L".
  set_text(model.samples[1].name, "STRINGS-LR  ");
  set_text(model.samples[2].name, "STRINGS-LR  ");
  form.FLanguage = 1;
  std::string out = dir.file("out.sf2");
  // None of the samples could be read: the SoundFont would play nothing and
  // is not written.
  ASSERT_FALSE(write_soundfont(model, form, 0, out, 0, 0));
  EXPECT_FALSE(std::filesystem::exists(out));
  // Looks for the text anywhere within a status line. The lines pile up over calls, so the list is
  // cleared before the second run; otherwise its checks could match messages of the first.
  auto has = [&](const std::string& line) {
    for (const std::string& s : host.progress.status)
      if (s.find(line) != std::string::npos) return true;
    return false;
  };
  // The left half is the second sample taken on, after Sine.
  EXPECT_TRUE(has("Zapisywanie sampla #2 'STRINGS-L'"));
  EXPECT_TRUE(has("===> ERROR: Nie można odczytać sampla 2  "));
  // Says that nothing was written because no sample of the file could be read. The success message
  // "Zapisano plik" must then be missing.
  EXPECT_TRUE(has("Nie zapisano: nie można odczytać żadnego sampla pliku \"" + out + "\"."));
  EXPECT_FALSE(has("Zapisano plik"));

  // The same bank with its samples readable is written, in Polish too.
  host.progress.status.clear();
  // Loading again replaces the Akai source format and the changed names, so the samples can be
  // read once more. The form keeps its language setting.
  ASSERT_TRUE(load_into(doc, form, dir.file("rich.sf2")));
  mark_all(model);
  out = dir.file("out2.sf2");
  ASSERT_TRUE(write_soundfont(model, form, 0, out, 0, 0));
  EXPECT_TRUE(has("Zapisywanie tabeli z samplami..."));
  EXPECT_TRUE(has("Zapisano plik"));
  // The English wording of this step must not show up among the Polish lines.
  EXPECT_FALSE(has("Saving wavepool data..."));
}

// Leaves the cancel flag set after loading and writes the bank twice, as a temporary audition file
// and as a normal conversion. The number of sample headers shows whether the flag was obeyed.
TEST(Sf2Review, AuditionFileIgnoresACancelLeftFromAConversion) {
  HostFixture host;
  vrlp::BankDocument doc;
  SF2& model = doc.bank();
  TempDir dir;
  TForm1State form;
  ASSERT_TRUE(write_file(dir.file("rich.sf2"), rich_bank().build()));
  ASSERT_TRUE(load_into(doc, form, dir.file("rich.sf2")));
  host.progress.cancel = true;
  struct Case {
    // With 1 all four samples are written and the terminal record makes five headers. With 0 the
    // cancel takes effect before the first sample and the terminal record alone remains, though
    // the writer still returns true. The flag is set once before the loop, so the audition write
    // must not clear it either.
    int temporary;
    uint32_t headers;  // sample headers with the terminal record
  } cases[] = {{1, 5}, {0, 1}};
  for (const Case& c : cases) {
    mark_all(model);
    std::string out = dir.file("t" + std::to_string(c.temporary) + ".sf2");
    ASSERT_TRUE(write_soundfont(model, form, 0, out, 0, c.temporary));
    const std::vector<uint8_t> f = read_file(out);
    // The chunk size follows the four-byte id, and a sample header record takes 46 bytes: five
    // records give 230.
    EXPECT_EQ(get_u32le(f.data() + find_id(f, "shdr") + 4) / 46, c.headers) << c.temporary;
  }
}

TEST(Sf2Review, OddChunkWarningFollowsTheLanguage) {
  HostFixture host;
  vrlp::BankDocument doc;
  SF2& model = doc.bank();
  TempDir dir;
  TForm1State form;
  SfBank b = rich_bank();
  std::vector<uint8_t> f = b.build();
  // A 3-byte "ICMT" chunk with its pad byte: well formed, but of odd size.
  const size_t at = find_id(f, "sdta") - 8;
  const uint8_t odd[] = {'I', 'C', 'M', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0};
  f.insert(f.begin() + ptrdiff_t(at), std::begin(odd), std::end(odd));
  // Both enclosing sizes must grow with the insertion. Offset 16 holds the size of the INFO list,
  // which gains all 12 bytes including the pad; offset 4 holds the RIFF size, the file length less
  // 8. Doing this after the insert matters, since that changes the length and may move the buffer.
  vrlp::io::put_u32le(f.data() + 16, get_u32le(f.data() + 16) + sizeof odd);
  vrlp::io::put_u32le(f.data() + 4, uint32_t(f.size() - 8));
  ASSERT_TRUE(write_file(dir.file("odd.sf2"), f));
  form.FLanguage = 1;
  ASSERT_TRUE(load_into(doc, form, dir.file("odd.sf2")));
  ASSERT_FALSE(host.progress.status.empty());
  // rfind with position 0 tests whether the line starts with this text, the Polish for an improper
  // file format.
  EXPECT_EQ(host.progress.status.front().rfind("Niewłaściwy format pliku.", 0), 0u) << host.progress.status.front();
  // The text has its three characters without the pad byte, and the chunks after it are still
  // found: the warning does not stop the load.
  EXPECT_EQ(model.info_texts[3], "abc");
  EXPECT_EQ(model.preset_count, 3u);

  // With no progress window the warning is a message box, and the window
  // then forgets its current preset.
  vrlp::host().progress = nullptr;
  // Any value other than -1 would do; it makes the reset visible.
  form.FCurPreset = 5;
  ASSERT_TRUE(load_into(doc, form, dir.file("odd.sf2")));
  // The count covers the whole test, so it also proves that the first load, with a progress
  // window, opened no message box.
  ASSERT_EQ(host.message_box.shown.size(), 1u);
  EXPECT_EQ(host.message_box.shown[0].text.rfind("Niewłaściwy format pliku.", 0), 0u);
  EXPECT_EQ(form.FCurPreset, -1);
}

}  // namespace
