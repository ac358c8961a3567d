// A Solton MS sound converted to a SoundFont: a peer (sf2dump) reads the key
// ranges, root keys, tuning and loops of the sound's region records, and our
// SoundFont reader finds the audio of its data messages, bank 2 included.
// A SoundFont written as a Solton MS sound and read back plays its notes at
// the source's pitch, as FluidSynth renders them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/form_state.h"
#include "formats/format.h"
#include "formats/open_bank.h"
#include "formats/solton/editor.h"
#include "formats/solton/solton.h"
#include "formats/wiring.h"
#include "model/bank_model.h"
#include "model/io/endian.h"
#include "model/text_printf.h"
#include "tests/formats/own_bank.h"
#include "tests/formats/solton_fixture.h"
#include "tests/support/fakes.h"
#include "tests/support/pitch.h"
#include "tests/support/sf2_fixture.h"

namespace {
using namespace vrlp::test;

std::vector<int16_t> solton_wave(int n, int step, int start) {
  std::vector<int16_t> v;
  for (int i = 0; i < n; ++i) v.push_back(int16_t((start + i * step) & 0xFFF0));
  return v;
}

// Words of a sample as data messages from word address first, 64 a message.
void put_words(std::vector<uint8_t>& file, uint32_t first, const std::vector<int16_t>& words) {
  for (size_t w = 0; w < words.size(); w += 64) {
    const std::vector<int16_t> block(words.begin() + long(w), words.begin() + long(std::min(w + 64, words.size())));
    snd::append(file, snd::data_message((first + uint32_t(w)) / 64, block));
  }
}

TEST(SoltonConvert, ASoundBecomesASoundFontWithItsKeyMapTuningLoopsAndAudio) {
  HostFixture host;
  SF2& sf2 = host.bank();
  TempDir dir;

  // Region 1: keys 0..59, 512 words in bank 1 looped over the second page,
  // root 48 (coarse 5), +50 cents (64/128 semitone). Region 2: keys 60..127,
  // 768 words in bank 2 looped over the last two pages, root 72 (coarse -19).
  // Both play 21 cents higher, as the keyboard plays its memory.
  const std::vector<int16_t> low = solton_wave(512, 48, -12000), high = solton_wave(768, -32, 11000);
  std::vector<uint8_t> file;
  put_words(file, 0, low);
  put_words(file, 0x20000, high);
  snd::Region a;
  a.high = 59, a.name = "LOW", a.start = 0, a.loop_start = 0x100, a.end = 0x200, a.coarse = 5, a.fine = 64;
  snd::Region b;
  b.high = 127, b.name = "HIGH", b.start = 0x20000, b.loop_start = 0x20100, b.end = 0x20300, b.coarse = -19;
  snd::append(file, snd::parameter_message("Split", {a, b}));
  const std::string path = dir.file("split.snd");
  ASSERT_TRUE(write_file(path, file));

  TForm1State form;
  form.FPathList = {{false, path}};
  form.FBankIndex = 0;
  form.all_formats = 0;  // ".snd" is opened through its own filter
  sf2.source_format = SOURCE_SOLTON;
  std::string error;
  ASSERT_TRUE(open_bank(host.document, form, 0, &error)) << error;
  ASSERT_EQ(sf2.sample_count, 2u);

  for (uint32_t i = 1; i <= sf2.preset_count; ++i) sf2.presets[i].export_mark = 1;
  for (uint32_t i = 0; i < sf2.layer_count; ++i) sf2.layers[i].export_mark = 1;
  for (uint32_t i = 0; i < sf2.sample_count; ++i) sf2.samples[i].export_mark = 1;
  vrlp::formats::WriterCall call;
  call.key = "sf2Bank";
  call.path = dir.file("split.sf2");
  ASSERT_TRUE(vrlp::formats::run_writer(sf2, form, call).ok);

  ASSERT_TRUE(have_tool("sf2dump")) << "sf2dump (gigtools) is needed";
  const std::string dump = run_command("sf2dump '" + call.path + "'");
  for (const char* want : {"Key range=0-59", "Key range=60-127",
                           "Sample: LOW, Fine Tune: 71, Overriding Root Key: 48, Loop Start: 256, Loop End: 512",
                           "Sample: HIGH, Fine Tune: 21, Overriding Root Key: 72, Loop Start: 256, Loop End: 768"})
    EXPECT_NE(dump.find(want), std::string::npos) << want << "\n" << dump.substr(0, 4000);

  // The words of both banks are the samples' audio in the SoundFont.
  sf2.source_format = SOURCE_SF2;
  form.FPathList = {{false, call.path}};
  ASSERT_TRUE(open_bank(host.document, form, 0, &error)) << error;
  const std::vector<uint8_t> sf = read_file(call.path);
  ASSERT_EQ(sf2.sample_count, 2u);
  for (uint32_t s = 0; s < 2; ++s) {
    const SAMPLEDATA& d = sf2.samples[s];
    const std::vector<int16_t>& want = get_text(d.name) == "LOW" ? low : high;
    ASSERT_EQ(size_t(d.data_bytes), 2 * want.size()) << get_text(d.name);
    for (size_t k = 0; k < want.size(); ++k)
      ASSERT_EQ(vrlp::io::get_i16le(&sf[size_t(d.data_offset) + 2 * k]), want[k]) << get_text(d.name) << " " << k;
  }
}

}  // namespace

namespace {

// A bank written as a Solton MS sound the way the editor writes a preset
// when Enter and Save are pressed without changing anything, read back and
// written as a SoundFont, plays its notes at the source's pitch: FluidSynth
// renders a note of each kind of region from both SoundFonts and the
// periods of their steady stretches are compared.
struct SpPitchCase {
  const char* what;
  uint8_t key;
};

// The SoundFont of preset p (1-based) of source, as the round trip gives it
// back (files named after name); losses: the writer's lines of what the sound
// cannot hold.
std::string sp_solton_round_trip(HostFixture& host, const std::string& source, uint32_t p, const TempDir& dir,
                                 const std::string& name = "round", std::vector<std::string>* losses = nullptr) {
  SF2& model = host.bank();
  TForm1State form;
  std::string error;
  if (!vrlp::test::load_into(host.document, form, source, &error)) return "open: " + error;
  form.FCurPreset = int32_t(p);
  form.FCurLayer = -1;
  vrlp::formats::snd::SoltonStep1 step1;
  step1.ShowDefaults({model, form});
  if (!step1.FEnterEnabled) return "step 1 refuses the preset";
  vrlp::formats::snd::SoltonStep2 step2;
  step2.Prepare({model, form}, step1, "Solton MS Sound Editor");
  vrlp::formats::ModelSamples samples(model, form);
  const std::string sound = dir.file(name + ".snd");
  const vrlp::formats::snd::SoltonWriteResult w = step2.WriteSndFile({model, samples, nullptr, model.source_format, 0, sound});
  if (!w.ok || !w.written) return "write: " + w.error;
  if (losses) *losses = w.losses;

  form.FPathList = {{false, sound}};
  form.FBankIndex = 0;
  form.all_formats = 0;
  model.source_format = SOURCE_SOLTON;
  if (!open_bank(host.document, form, 0, &error)) return "read: " + error;
  vrlp::test::mark_all(model);
  vrlp::formats::WriterCall call;
  call.key = "sf2Bank";
  call.path = dir.file(name + ".sf2");
  if (!vrlp::formats::run_writer(model, form, call).ok) return "sf2Bank failed";
  return call.path;
}

// The level of x[from .. from + n) in dB (RMS).
double sp_level(const std::vector<float>& x, size_t from, size_t n) {
  double sum = 0;
  for (size_t i = from; i < from + n && i < x.size(); ++i) sum += double(x[i]) * double(x[i]);
  return 10 * std::log10(sum / double(n) + 1e-30);
}

// The pitch table: per case the source's and the round trip's frequency and
// how many cents apart they are, and their levels; the worst difference of
// pitch (and, into worst_level, of level). The cases' notes are played in
// one run per bank, note i from i seconds on.
double sp_pitch_table(const std::string& source, uint8_t program, const std::string& back,
                      const std::vector<SpPitchCase>& cases, const TempDir& dir, std::string& table,
                      double* worst_level = nullptr) {
  namespace pitch = vrlp::test::pitch;
  std::vector<uint8_t> keys;
  for (const SpPitchCase& c : cases) keys.push_back(c.key);
  const std::vector<float> a = pitch::render_notes(source, 0, program, keys, dir.file("a"));
  const std::vector<float> b = pitch::render_notes(back, 0, 0, keys, dir.file("b"));
  double worst = 0;
  if (worst_level) *worst_level = 0;
  for (size_t i = 0; i < cases.size(); ++i) {
    // A stretch of 8,192 frames from 0.2 s into the note, before any delayed vibrato.
    const size_t from = 44100 * i + 8820;
    const double pa = pitch::period_of(a, from, 8192, 20, 2000);
    const double pb = pa > 0 ? pitch::period_of(b, from, 8192, 20, 2000, pa) : 0;
    const double cents = pa > 0 && pb > 0 ? pitch::cents_between(pa, pb) : 9999;
    const double la = sp_level(a, from, 8192), lb = sp_level(b, from, 8192);
    worst = std::max(worst, std::fabs(cents));
    if (worst_level) *worst_level = std::max(*worst_level, std::fabs(lb - la));
    table += vrlp::text_printf("%-30s key %3d  source %8.2f Hz %6.1f dB  round trip %8.2f Hz %6.1f dB  %+7.1f c %+5.1f dB\n",
                               cases[i].what, cases[i].key, pa > 0 ? 44100 / pa : 0.0, la, pb > 0 ? 44100 / pb : 0.0,
                               lb, cents, lb - la);
  }
  return worst;
}

// n frames of a tone of two partials whose period is period frames.
std::vector<int16_t> sp_tone(size_t n, double period) {
  std::vector<int16_t> v(n);
  for (size_t i = 0; i < n; ++i) {
    const double x = 2 * M_PI * double(i) / period;
    v[i] = int16_t(std::lround(12000 * std::sin(x) + 5000 * std::sin(2 * x + 0.3)));
  }
  return v;
}

TEST(SoltonConvert, RoundTripPlaysEveryKindOfRegionAtTheSourcesPitch) {
  ASSERT_TRUE(vrlp::test::tool_installed("fluidsynth"));
  HostFixture host;
  TempDir dir;
  // Three regions: a 273-frame loop that is unrolled and resampled to 2,048
  // frames (three periods of 91 frames, correction +38 c); a loop of two
  // whole pages starting off a page (period 128, correction -17 c, the zone
  // a semitone down and 20 c up); a sample at 22,050 Hz without a loop
  // (period 50, correction +25 c).
  SfBank b;
  b.samples = {{"Short", sp_tone(400 + 273 + 60, 91), 44100, 52, 38, 400, 673},
               {"Pages", sp_tone(300 + 512 + 60, 128), 44100, 64, -17, 300, 812},
               {"OneShot", sp_tone(33075, 50), 22050, 84, 25, 0, 0}};
  b.instruments = {{"Kinds",
                    {{{GEN_KEY_RANGE, range(0, 47)}, {GEN_SAMPLE_MODES, 1}, {GEN_SAMPLE_ID, 0}},
                     {{GEN_KEY_RANGE, range(48, 79)}, {GEN_COARSE_TUNE, uint16_t(-1)}, {GEN_FINE_TUNE, 20},
                      {GEN_SAMPLE_MODES, 1}, {GEN_SAMPLE_ID, 1}},
                     {{GEN_KEY_RANGE, range(80, 127)}, {GEN_SAMPLE_ID, 2}}},
                    {}}};
  b.presets = {{"Kinds", 0, 0, {{{GEN_INSTRUMENT, 0}}}, {}}};
  const std::string source = dir.file("kinds.sf2");
  ASSERT_TRUE(write_file(source, b.build()));
  const std::string back = sp_solton_round_trip(host, source, 1, dir);
  ASSERT_EQ(back, dir.file("round.sf2"));

  std::string table;
  const double worst = sp_pitch_table(
      source, 0, back,
      {{"loop 273 -> 2048, resampled", 40}, {"loop of two pages", 62}, {"no loop, 22,050 Hz", 86}}, dir, table);
  EXPECT_LE(worst, 5.0) << table;
  if (std::getenv("VRLP_PITCH_TABLE")) std::printf("%s", table.c_str());
}

// The Tuba of TimGM6mb (program 58): D1 (loop 273 frames, correction
// +38 c), A#1 (loop 172 frames, the zone +38 c) and C4 (loop 39 frames,
// root 85, the zone -31 c).
TEST(SoltonConvert, PeerBanksTubaComesBackAtItsPitch) {
  const std::string bank = "/usr/share/sounds/sf2/TimGM6mb.sf2";
  ASSERT_TRUE(vrlp::test::file_installed(bank));
  ASSERT_TRUE(vrlp::test::tool_installed("fluidsynth"));
  HostFixture host;
  TempDir dir;
  uint32_t tuba = 0;
  {
    TForm1State form;
    ASSERT_TRUE(vrlp::test::load_into(host.document, form, bank));
    for (uint32_t p = 1; p <= host.bank().preset_count; ++p)
      if (host.bank().presets[p].bank == 0 && host.bank().presets[p].program == 58) tuba = p;
  }
  ASSERT_NE(tuba, 0u);
  const std::string back = sp_solton_round_trip(host, bank, tuba, dir);
  ASSERT_EQ(back, dir.file("round.sf2"));
  std::string table;
  const double worst = sp_pitch_table(
      bank, 58, back, {{"Tuba D1, loop 273 -> 2048", 36}, {"Tuba A#1, loop 172", 48}, {"Tuba C4, loop 39", 72}}, dir,
      table);
  EXPECT_LE(worst, 5.0) << table;
  if (std::getenv("VRLP_PITCH_TABLE")) std::printf("%s", table.c_str());
}

// What a sound's fields hold comes back: a zone's attenuation as the
// region's volume, and the pitch the modulation envelope holds (-600 c at a
// sustain of 75 %: -450 c) as its tune; a zone without either keeps full
// volume and its pitch. What they cannot hold is named with the preset: a
// scale tuning, and a second layer on the same keys an octave up.
TEST(SoltonConvert, RoundTripCarriesLevelAndHeldPitchAndNamesWhatItCannot) {
  ASSERT_TRUE(vrlp::test::tool_installed("fluidsynth"));
  HostFixture host;
  TempDir dir;
  SfBank b;
  b.samples = {{"Tone", sp_tone(512 + 512 + 60, 128), 44100, 60, 0, 512, 1024}};
  b.instruments = {{"Carried",
                    {{{GEN_KEY_RANGE, range(0, 59)}, {GEN_MOD_ENV_TO_PITCH, uint16_t(-600)}, {GEN_MOD_ENV_SUSTAIN, 250},
                      {GEN_SAMPLE_MODES, 1}, {GEN_SAMPLE_ID, 0}},
                     {{GEN_KEY_RANGE, range(60, 127)}, {GEN_ATTENUATION, 200}, {GEN_SAMPLE_MODES, 1}, {GEN_SAMPLE_ID, 0}}},
                    {}},
                   {"Scaled", {{{GEN_SCALE_TUNING, 50}, {GEN_SAMPLE_MODES, 1}, {GEN_SAMPLE_ID, 0}}}, {}},
                   {"Octave", {{{GEN_COARSE_TUNE, 12}, {GEN_SAMPLE_MODES, 1}, {GEN_SAMPLE_ID, 0}}}, {}}};
  b.presets = {{"Carried", 0, 0, {{{GEN_INSTRUMENT, 0}}}, {}},
               {"Lost", 1, 0, {{{GEN_INSTRUMENT, 1}}, {{GEN_INSTRUMENT, 2}}}, {}}};
  const std::string source = dir.file("source.sf2");
  ASSERT_TRUE(write_file(source, b.build()));

  std::vector<std::string> losses;
  const std::string back = sp_solton_round_trip(host, source, 1, dir, "carried", &losses);
  ASSERT_EQ(back, dir.file("carried.sf2"));
  EXPECT_EQ(losses, std::vector<std::string>{});
  std::string table;
  double worst_level = 0;
  const double worst = sp_pitch_table(
      source, 0, back, {{"held mod. envelope pitch", 48}, {"attenuation 200 cB", 72}}, dir, table, &worst_level);
  EXPECT_LE(worst, 5.0) << table;
  EXPECT_LE(worst_level, 1.0) << table;
  if (std::getenv("VRLP_PITCH_TABLE")) std::printf("%s", table.c_str());

  ASSERT_EQ(sp_solton_round_trip(host, source, 2, dir, "lost", &losses), dir.file("lost.sf2"));
  EXPECT_EQ(losses,
            (std::vector<std::string>{
                "===> WARNING: Preset 'Lost', layer 1 'Scaled', keys 0 - 127: a scale tuning of 50 cents a key plays "
                "as 100: a Solton sound holds no scale tuning.",
                "===> WARNING: Preset 'Lost', layer 2 'Octave', keys 0 - 127: 1 zone(s) left out: a Solton sound "
                "plays one sample on a key."}));
}

}  // namespace
