// A tuning plays once, whichever reader brought it and whichever writer
// takes it on. Some formats keep a sample's own tune apart from the zones
// that play it (a SoundFont's pitch correction); others repeat it in every
// zone (AKAI, STS, DS-404, Solton), so a writer that puts the sample's tune
// into its sample files, or adds it to the zones, must not count it twice.
// One small instrument, two zones, is made in every format whose reader
// sets a tune and converted by the driver to every program key; what each
// file plays at two keys is read back by sf2dump for a SoundFont and by our
// reader otherwise, and GigaStudio and SFZ files by gigdump and polyphone
// as well; DLS files are played by FluidSynth and the pitch of what it
// renders is measured. Zones sharing one sample at roots and loops of their
// own keep them through the formats that store them with the sample.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <tuple>

#include "app/convert/driver.h"
#include "app/convert/writer_registry.h"
#include "formats/format.h"
#include "formats/held_spans.h"
#include "formats/open_bank.h"
#include "model/bank_model.h"
#include "model/effective.h"
#include "model/io/endian.h"
#include "tests/convert/convert_fixture.h"
#include "tests/formats/akai_fixture.h"
#include "tests/formats/giga_peer.h"
#include "tests/formats/solton_fixture.h"
#include "tests/support/fakes.h"
#include "tests/support/pitch.h"
#include "tests/support/sf2_fixture.h"

namespace vrlp::test {
namespace {

namespace fs = std::filesystem;

// The two keys asked of every file: one in each zone.
constexpr int kLowKey = 30, kHighKey = 90;

// What a key plays, in cents above the recording's own pitch: 100 x (key -
// root) + the tune, and what a rate other than the recording's (44100 Hz)
// adds, where a format keeps its tune in the rate; the instrument is judged
// by that at both keys.
struct Heard {
  double low = NAN, high = NAN;
};

// The instrument every source holds: "Low" on keys 0..59, root 60, a sample
// correction of -45 cents; "High" on 60..127, root 72, a correction of +29
// and a zone tune of +19. At key 30: -3000 - 45; at key 90: 1800 + 48.
constexpr double kLowPitch = 100.0 * (kLowKey - 60) - 45.0;
constexpr double kHighPitch = 100.0 * (kHighKey - 72) + 48.0;

// The recordings' tones: a period of 125 frames ("Low") and 100 ("High"),
// 8 and 10 periods in their 1,000-frame loops.
constexpr int kLowStep = 128, kHighStep = 160;

// A sawtooth of n frames whose period is 16000 / step frames: the loops
// below hold whole periods of it, so a note that plays them plays one pitch.
std::vector<int16_t> once_tone(int n, int step) {
  std::vector<int16_t> v;
  for (int i = 0; i < n; ++i) v.push_back(int16_t(((i * step) % 16000) - 8000));
  return v;
}

std::vector<uint8_t> soundfont_source() {
  SfBank b;
  b.name = "Tuned";
  SfSample low{"Low", once_tone(1200, kLowStep), 44100, 60, -45, 100, 1100};
  SfSample high{"High", once_tone(1200, kHighStep), 44100, 72, 29, 100, 1100};
  b.samples = {low, high};
  SfInstrument inst{"Tuned", {}, {}};
  inst.zones.push_back({{43, range(0, 59)}, {54, 1}, {53, 0}});
  inst.zones.push_back({{43, range(60, 127)}, {52, 19}, {54, 1}, {53, 1}});
  b.instruments = {inst};
  b.presets = {SfPreset{"Tuned", 0, 0, {{{41, 0}}}, {}}};
  return b.build();
}

// The same instrument as an AKAI program: the WAV files' "smpl" chunks hold
// the samples' tunes (where each recording lies: 45 cents above 60, 29 cents
// below 72), the second keygroup's zone adds 19 cents.
void write_akp_source(const std::string& folder) {
  // A fraction is the share of a semitone above the unity note, in 2^32ths.
  const uint32_t above_60 = uint32_t(std::llround(0.45 * 4294967296.0));
  const uint32_t above_71 = uint32_t(std::llround(0.71 * 4294967296.0));
  auto wav = [](int step, const std::vector<uint8_t>& smpl) {
    std::vector<uint8_t> data;
    for (int16_t v : once_tone(1200, step)) data.push_back(uint8_t(v)), data.push_back(uint8_t(uint16_t(v) >> 8));
    return riff_wave({{"fmt ", fmt_body(1, 1, 44100, 16)}, {"data", data}, {"smpl", smpl}});
  };
  ASSERT_TRUE(write_file(folder + "/Low.wav", wav(kLowStep, smpl_body(60, above_60, true, 100, 1099))));
  ASSERT_TRUE(write_file(folder + "/High.wav", wav(kHighStep, smpl_body(71, above_71, true, 100, 1099))));
  AkpKeygroup low{.low = 0, .high = 59, .zones = {}}, high{.low = 60, .high = 127, .zones = {}};
  low.zones = {{.name = "Low", .mode = 4}};
  high.zones = {{.name = "High", .fine = 19, .mode = 4}};
  ASSERT_TRUE(write_file(folder + "/Tuned.akp", akp_program({low, high})));
}

// The same as a Solton sound: a region's tune is in 1/128 semitone, so the
// two regions play -58/128 and 61/128 of a semitone, and 21 cents more, as
// the keyboard plays its memory (the pitches this source is judged by are
// those). Their tones have periods of 128 and 64 frames, two and four to
// their 256-frame loops.
constexpr int kSoltonLowFine = -58, kSoltonHighFine = 61;
constexpr int kSoltonLowStep = 125, kSoltonHighStep = 250;
void write_solton_source(const std::string& path) {
  std::vector<uint8_t> file;
  auto put = [&file](uint32_t first, const std::vector<int16_t>& words) {
    for (size_t w = 0; w < words.size(); w += 64) {
      std::vector<int16_t> block(words.begin() + long(w), words.begin() + long(std::min(w + 64, words.size())));
      for (int16_t& v : block) v = int16_t(v & 0xFFF0);
      snd::append(file, snd::data_message((first + uint32_t(w)) / 64, block));
    }
  };
  put(0, once_tone(512, kSoltonLowStep));
  put(0x200, once_tone(512, kSoltonHighStep));
  snd::Region a;
  a.high = 59, a.name = "LOW", a.start = 0, a.loop_start = 0x100, a.end = 0x200, a.coarse = 53 - 60;
  a.fine = kSoltonLowFine;
  snd::Region b;
  b.high = 127, b.name = "HIGH", b.start = 0x200, b.loop_start = 0x300, b.end = 0x400, b.coarse = 53 - 72;
  b.fine = kSoltonHighFine;
  snd::append(file, snd::parameter_message("Tuned", {a, b}));
  ASSERT_TRUE(write_file(path, file));
}

// The files of folder (and its subfolders) whose extension is ext, in any
// letter case.
std::vector<std::string> files_named(const std::string& folder, std::string ext) {
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    std::string x = e.path().extension().string();
    for (char& c : x) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (e.is_regular_file() && x == ext) out.push_back(e.path().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The formats whose readers keep a sample's own tune apart from its zones:
// there it plays on top of the zone's tune; elsewhere the zones hold it.
bool keeps_sample_tune_apart(int32_t source) {
  return source == SOURCE_SF2 || source == SOURCE_DLS || source == SOURCE_GIG || source == SOURCE_SFZ ||
         source == SOURCE_NEWFORMAT;
}

// What the loaded bank plays at key (velocity 100) relative to the
// recording's pitch, in cents; NAN when no zone or two zones that disagree
// play it.
double heard_at(const SF2& bank, int key) {
  double found = NAN;
  const BankGlobals globals(bank);
  for (uint32_t p = 1; p <= bank.preset_count; ++p)
    for (int l : reflist::layers(bank.presets[p].layer_list)) {
      if (l < 0 || uint32_t(l) >= bank.layer_count) continue;
      const LAYERDATA& layer = bank.layers[size_t(l)];
      if (layer.global) continue;
      int lo = 0, hi = 127, vlo = 0, vhi = 127;
      if (layer.gen_set[GEN_KEY_RANGE]) lo = layer.gens[GEN_KEY_RANGE] & 0x7F, hi = (layer.gens[GEN_KEY_RANGE] >> 8) & 0x7F;
      if (layer.gen_set[GEN_VEL_RANGE]) vlo = layer.gens[GEN_VEL_RANGE] & 0x7F, vhi = (layer.gens[GEN_VEL_RANGE] >> 8) & 0x7F;
      for (int z : reflist::zones(layer.zone_list)) {
        if (z < 0 || uint32_t(z) >= bank.zone_count) continue;
        const ZONEDATA& zone = bank.zones[size_t(z)];
        if (zone.global || zone.sample >= bank.sample_count) continue;
        const int keys = zone.gen_set[GEN_KEY_RANGE] ? SF2::round_int(zone.gens[GEN_KEY_RANGE]) : 0x7F00;
        const int vels = zone.gen_set[GEN_VEL_RANGE] ? SF2::round_int(zone.gens[GEN_VEL_RANGE]) : 0x7F00;
        if (key < std::max(lo, keys & 0x7F) || key > std::min(hi, keys >> 8)) continue;
        if (100 < std::max(vlo, vels & 0x7F) || 100 > std::min(vhi, vels >> 8)) continue;
        float v[EFFECTIVE_SLOTS];
        uint8_t f[EFFECTIVE_SLOTS];
        const ZoneGlobals g = globals.of(p, uint32_t(l));
        resolve_zone_parameters(bank, p, uint32_t(l), uint32_t(z), v, f, nullptr, true, &g);
        const SAMPLEDATA& s = bank.samples[zone.sample];
        const double root = zone.gen_set[GEN_ROOT_KEY] ? SF2::round_int(zone.gens[GEN_ROOT_KEY]) : s.root_key;
        double cents = 100.0 * (key - root);
        if (f[GEN_COARSE_TUNE]) cents += 100.0 * v[GEN_COARSE_TUNE];
        if (f[GEN_FINE_TUNE]) cents += v[GEN_FINE_TUNE];
        if (keeps_sample_tune_apart(bank.source_format)) cents += s.fine_tune;
        cents += 1200.0 * std::log2(s.rate / 44100.0);
        if (std::isnan(found)) found = cents;
        else if (std::abs(found - cents) > 0.5) return NAN;
      }
    }
  return found;
}

// The same as sf2dump reads a SoundFont: its instrument regions (sample,
// fine and coarse tune, overriding root key, key range) and the samples'
// pitch and pitch correction. The files made here have one instrument and
// no tuning in their global or preset regions, which sf2dump shows apart.
Heard heard_by_sf2dump(const std::string& path, std::string& dump) {
  dump = run_command("sf2dump '" + path + "'");
  struct Sample {
    int pitch = 60, correction = 0, rate = 44100;
  };
  std::map<std::string, Sample> samples;
  auto number_after = [](const std::string& line, const std::string& label, int& out) {
    const size_t at = line.find(label);
    if (at == std::string::npos) return false;
    out = std::atoi(line.c_str() + at + label.size());
    return true;
  };
  Heard h;
  std::istringstream in(dump);
  std::string line, sample;
  int fine = 0, coarse = 0, root = -1;
  bool in_instruments = false, global = false;
  for (; std::getline(in, line);) {
    if (line.rfind("Instruments", 0) == 0) in_instruments = true;
    if (line.rfind("Presets", 0) == 0) in_instruments = false;
    if (!in_instruments) {
      // "\tName (Depth: 16, SampleRate: 44100, Pitch: 60, Pitch Correction: -45"
      const size_t open = line.find(" (Depth: ");
      if (open != std::string::npos && line.size() > 1 && line[0] == '\t') {
        Sample s;
        number_after(line, "Pitch: ", s.pitch);
        number_after(line, "Pitch Correction: ", s.correction);
        number_after(line, "SampleRate: ", s.rate);
        s.correction = int8_t(uint8_t(s.correction));  // shown as the unsigned byte
        samples[line.substr(1, open - 1)] = s;
      }
      continue;
    }
    if (line.find("Global Region") != std::string::npos) global = true;
    if (line.find("Region ") != std::string::npos && line.find("Global") == std::string::npos) global = false;
    const size_t s = line.find("Sample: ");
    if (s != std::string::npos && !global) {
      const size_t end = line.find(',', s);
      sample = line.substr(s + 8, end == std::string::npos ? std::string::npos : end - s - 8);
      fine = coarse = 0, root = -1;
      number_after(line, "Fine Tune: ", fine);
      number_after(line, "Coarse Tune: ", coarse);
      number_after(line, "Overriding Root Key: ", root);
    }
    int lo = 0, hi = 0;
    const size_t k = line.find("Key range=");
    if (k != std::string::npos && !global && !sample.empty() && number_after(line, "Key range=", lo)) {
      const size_t dash = line.find('-', k);
      hi = dash == std::string::npos ? lo : std::atoi(line.c_str() + dash + 1);
      const Sample smp = samples.count(sample) ? samples[sample] : Sample{};
      const int r = root >= 0 ? root : smp.pitch;
      for (const auto& [key, out] : {std::pair{kLowKey, &h.low}, {kHighKey, &h.high}})
        if (key >= lo && key <= hi)
          *out = 100.0 * (key - r) + 100.0 * coarse + fine + smp.correction + 1200.0 * std::log2(smp.rate / 44100.0);
      sample.clear();
    }
  }
  return h;
}

// The same as gigdump reads a GigaStudio file: each dimension region of the
// region that holds the key plays its sample at 100 cents per key from its
// unity note, plus its fine tune and what the sample's rate adds; all of
// them must agree.
Heard heard_by_gigdump(const std::string& path, std::string& dump) {
  int status = 0;
  dump = run_tool("gigdump '" + path + "'", &status);
  Heard h;
  if (status != 0) return h;
  const gigdump::Dump d = gigdump::parse(dump);
  std::map<std::string, int> rates;
  for (const gigdump::Sample& s : d.samples) rates[s.name] = s.rate;
  for (const auto& [key, out] : {std::pair{kLowKey, &h.low}, {kHighKey, &h.high}}) {
    bool agree = true;
    for (const gigdump::Instrument& ins : d.instruments)
      for (const gigdump::Region& r : ins.regions) {
        if (key < r.key_low || key > r.key_high) continue;
        for (const gigdump::DimRegion& dr : r.regions) {
          if (dr.sample.empty()) continue;
          const int rate = rates.count(dr.sample) ? rates[dr.sample] : 0;
          const double cents = 100.0 * (key - dr.integer("UnityNote")) + dr.integer("FineTune") +
                               (rate > 0 ? 1200.0 * std::log2(rate / 44100.0) : NAN);
          if (std::isnan(*out)) *out = cents;
          else if (std::abs(*out - cents) > 0.5) agree = false;
        }
      }
    if (!agree) *out = NAN;
  }
  return h;
}

// The same as polyphone reads an SFZ instrument: the SoundFont it makes of
// it, read by sf2dump. work is a folder of the caller's own.
Heard heard_by_polyphone(const std::string& sfz, const std::string& work, std::string& dump) {
  fs::create_directories(work);
  int status = 0;
  dump = run_tool("QT_QPA_PLATFORM=offscreen polyphone -1 -i '" + sfz + "' -d '" + work + "' -o back", &status);
  if (status != 0) return {};
  return heard_by_sf2dump(work + "/back.sf2", dump);
}

// What FluidSynth plays of a DLS file at the two keys (bank 0, program 0),
// in cents above recordings whose periods are low_period and high_period
// frames at 44,100 Hz: the period of each note's steady stretch. FluidSynth
// plays a negative tune up to a cent lower than it is written, well inside
// what the judge allows. work is a path of the caller's own.
Heard heard_by_fluidsynth(const std::string& path, double low_period, double high_period, const std::string& work) {
  namespace pitch = vrlp::test::pitch;
  const std::vector<float> x = pitch::render_notes(path, 0, 0, {uint8_t(kLowKey), uint8_t(kHighKey)}, work);
  Heard h;
  for (const auto& [i, recording, out] : {std::tuple{0, low_period, &h.low}, {1, high_period, &h.high}}) {
    // 8,192 frames from 0.2 s into note i, long past the loop's first turn.
    const double period = pitch::period_of(x, size_t(44100 * i + 8820), 8192, 20, 2000);
    if (period > 0) *out = pitch::cents_between(recording, period);
  }
  return h;
}

struct Source {
  const char* name;
  std::string path;  // the file the driver converts
  double low, high;  // what it plays at the two keys
  double low_period = 16000.0 / kLowStep, high_period = 16000.0 / kHighStep;  // the recordings', in frames
};

// Adds a line to wrong when cell plays another pitch than source at either
// key: whole cents, as every writer rounds a tune to a cent (STS to 1/256
// semitone).
void judge_heard(std::string& wrong, const std::string& cell, const Heard& h, const Source& source) {
  constexpr double kCloseTo = 1.5;
  char line[200];
  if (!(std::abs(h.low - source.low) <= kCloseTo) || !(std::abs(h.high - source.high) <= kCloseTo)) {
    std::snprintf(line, sizeof line, "%s: key %d plays %+.1f (not %+.1f), key %d plays %+.1f (not %+.1f)\n",
                  cell.c_str(), kLowKey, h.low, source.low, kHighKey, h.high, source.high);
    wrong += line;
  }
}

TEST(TuneOnce, EverySourcesTuneIsPlayedOnceByEveryWriter) {
  ASSERT_TRUE(tool_installed("sf2dump"));
  ASSERT_TRUE(tool_installed("fluidsynth"));
  HostFixture host;
  SF2& sf2 = host.bank();
  TempDir tmp;
  auto folder = [&tmp](const std::string& name) {
    fs::create_directories(tmp.file(name));
    return tmp.file(name);
  };
  auto convert = [&](const std::string& from, const std::string& key, const std::string& out) {
    const auto r = convert::convert_bank_headless(sf2, from, key, out, convert::program_writers(), convert::model_ops());
    EXPECT_TRUE(r.ran) << key << " of " << from;
    EXPECT_EQ(r.files_failed, 0) << key << " of " << from;
  };
  auto only_file = [](const std::string& out, const std::string& key) {
    const std::vector<std::string> made = files_named(out, formats::find_dest_key(key)->extension);
    EXPECT_EQ(made.size(), 1u) << key << " in " << out;
    return made.empty() ? std::string() : made.front();
  };

  // The sources: a SoundFont, an AKAI program and a Solton sound built here
  // byte by byte; the other formats written from the SoundFont (each read
  // back below before it is used).
  std::vector<Source> sources;
  const std::string sf2_path = tmp.file("Tuned.sf2");
  ASSERT_TRUE(write_file(sf2_path, soundfont_source()));
  sources.push_back({"sf2", sf2_path, kLowPitch, kHighPitch});
  for (const char* key : {"dlsBank", "gig3Bank", "sfzet_wave", "newformat", "sts", "ds404"}) {
    const std::string out = folder(std::string("source_") + key);
    convert(sf2_path, key, out);
    sources.push_back({key, only_file(out, key), kLowPitch, kHighPitch});
  }
  write_akp_source(folder("source_akp"));
  sources.push_back({"akp", tmp.file("source_akp/Tuned.akp"), kLowPitch, kHighPitch});
  const std::string snd = folder("source_solton") + "/Tuned.snd";
  write_solton_source(snd);
  sources.push_back({"solton", snd, 100.0 * (kLowKey - 60) + kSoltonLowFine * 100.0 / 128.0 + 21,
                     100.0 * (kHighKey - 72) + kSoltonHighFine * 100.0 / 128.0 + 21, 16000.0 / kSoltonLowStep,
                     16000.0 / kSoltonHighStep});

  const char* const writers[] = {"sf2Bank", "dlsBank",   "gig3Bank",     "akp16",      "sts",
                                 "ds404",   "emulatorx", "halion",       "kontaktMode3", "sfzet_wave",
                                 "renoise", "stank",     "tyros",        "wusik",      "newformat"};
  // Every cell that plays another pitch, as one list.
  std::string wrong;
  auto judge = [&](const std::string& cell, const Heard& h, const Source& source) { judge_heard(wrong, cell, h, source); };
  for (const Source& source : sources) {
    SCOPED_TRACE(source.name);
    TForm1State form;
    form.FPathList = {{false, source.path}};
    form.FBankIndex = 0;
    // ".snd" is opened through its own filter (the AKAI MPC's samples share it).
    form.all_formats = source.name != std::string("solton");
    sf2.source_format = SOURCE_SOLTON;
    std::string error;
    ASSERT_TRUE(open_bank(host.document, form, 0, &error)) << source.path << ": " << error;
    form.all_formats = 1;
    judge(source.name, {heard_at(sf2, kLowKey), heard_at(sf2, kHighKey)}, source);

    for (const char* key : writers) {
      SCOPED_TRACE(key);
      const std::string out = folder(std::string(source.name) + "_to_" + key);
      convert(source.path, key, out);
      const std::string made = only_file(out, key);
      if (made.empty()) continue;
      Heard h;
      std::string dump;
      const std::string cell = std::string(source.name) + " to " + key;
      if (std::string(key) == "sf2Bank") {
        h = heard_by_sf2dump(made, dump);
      } else {
        form.FPathList = {{false, made}};
        EXPECT_TRUE(open_bank(host.document, form, 0, &error)) << made << ": " << error;
        h = {heard_at(sf2, kLowKey), heard_at(sf2, kHighKey)};
      }
      judge(cell, h, source);
      // A peer reads these as well (dlsdump prints no tuning: FluidSynth plays DLS).
      if (std::string(key) == "dlsBank") {
        judge(cell + " (fluidsynth)",
              heard_by_fluidsynth(made, source.low_period, source.high_period, out + "/fluidsynth"), source);
      } else if (std::string(key) == "gig3Bank") {
        judge(cell + " (gigdump)", heard_by_gigdump(made, dump), source);
      } else if (std::string(key) == "sfzet_wave") {
        judge(cell + " (polyphone)", heard_by_polyphone(made, out + "/polyphone", dump), source);
      }
    }
  }
  EXPECT_EQ(wrong, "");
}

// The GM whistle's zones share one sample: keys 0..78 play it from root 88
// and loop 300..800, keys 79..127 from root 109, 19 cents higher, looping its
// own loop 100..1100 until released (sample mode 3). Formats that keep the
// root, tune and loop with each stored sample (DS-404, Tyros; SampleTank the
// loop) store it once for each zone: every key plays at its own pitch with
// its own loop, in the file as our reader reads it and, converted back to a
// SoundFont, as sf2dump reads it.
TEST(TuneOnce, ZonesSharingASamplePlayItAtTheirOwnRootsAndLoops) {
  ASSERT_TRUE(tool_installed("sf2dump"));
  HostFixture host;
  SF2& sf2 = host.bank();
  TempDir tmp;
  SfBank b;
  b.name = "Whistle";
  b.samples = {{"Whistle", once_tone(1200, kLowStep), 44100, 60, 0, 100, 1100}};
  SfInstrument inst{"Whistle", {}, {}};
  inst.zones.push_back({{GEN_KEY_RANGE, range(0, 78)},
                        {GEN_LOOP_START_OFFSET, 200},
                        {GEN_LOOP_END_OFFSET, uint16_t(-300)},
                        {GEN_SAMPLE_MODES, 1},
                        {GEN_ROOT_KEY, 88},
                        {GEN_SAMPLE_ID, 0}});
  inst.zones.push_back({{GEN_KEY_RANGE, range(79, 127)},
                        {GEN_FINE_TUNE, 19},
                        {GEN_SAMPLE_MODES, 3},
                        {GEN_ROOT_KEY, 109},
                        {GEN_SAMPLE_ID, 0}});
  b.instruments = {inst};
  b.presets = {SfPreset{"Whistle", 0, 0, {{{GEN_INSTRUMENT, 0}}}, {}}};
  const std::string source = tmp.file("Whistle.sf2");
  ASSERT_TRUE(write_file(source, b.build()));
  const Source whistle{"whistle", source, 100.0 * (kLowKey - 88), 100.0 * (kHighKey - 109) + 19};

  // The loops a bank's zones play, by the zone's first key (-1, -1: none).
  auto loops = [&sf2] {
    std::map<int, std::pair<int32_t, int32_t>> out;
    for_each_playing_zone(sf2, [&](const ZONEDATA& z) {
      const int mode = z.gen_set[GEN_SAMPLE_MODES] ? SF2::round_int(z.gens[GEN_SAMPLE_MODES]) : 0;
      const formats::LoopPoints loop = formats::zone_loop_points(z, sf2.samples[z.sample]);
      out[SF2::round_int(z.gens[GEN_KEY_RANGE]) & 0x7F] =
          mode == 1 || mode == 3 ? std::pair{loop.start, loop.end} : std::pair{-1, -1};
    });
    return out;
  };
  const std::map<int, std::pair<int32_t, int32_t>> source_loops{{0, {300, 800}}, {79, {100, 1100}}};
  std::string wrong;
  for (const char* key : {"ds404", "tyros", "stank"}) {
    SCOPED_TRACE(key);
    const std::string out = tmp.file(key), back = tmp.file(std::string(key) + "_back");
    fs::create_directories(out);
    fs::create_directories(back);
    host.progress.status.clear();
    const auto r = convert::convert_bank_headless(sf2, source, key, out, convert::program_writers(), convert::model_ops());
    ASSERT_TRUE(r.ran);
    EXPECT_EQ(r.files_failed, 0);
    const std::vector<std::string> made = files_named(out, formats::find_dest_key(key)->extension);
    ASSERT_EQ(made.size(), 1u);
    // The sample is said once, with its two copies.
    EXPECT_EQ(std::count_if(host.progress.status.begin(), host.progress.status.end(),
                            [](const std::string& l) { return l.rfind("Sample 'Whistle' is stored 2 times (", 0) == 0; }),
              1);

    TForm1State form;
    form.FPathList = {{false, made.front()}};
    form.all_formats = 1;
    std::string error;
    ASSERT_TRUE(open_bank(host.document, form, 0, &error)) << error;
    judge_heard(wrong, std::string(key), {heard_at(sf2, kLowKey), heard_at(sf2, kHighKey)}, whistle);
    // Each zone keeps its loop; the loop-and-release zone's is a loop the
    // format holds.
    EXPECT_EQ(loops(), source_loops);

    ASSERT_TRUE(convert::convert_bank_headless(sf2, made.front(), "sf2Bank", back, convert::program_writers(),
                                               convert::model_ops())
                    .ran);
    const std::vector<std::string> round = files_named(back, ".sf2");
    ASSERT_EQ(round.size(), 1u);
    std::string dump;
    judge_heard(wrong, std::string(key) + " to sf2Bank (sf2dump)", heard_by_sf2dump(round.front(), dump), whistle);
  }
  EXPECT_EQ(wrong, "");
}

}  // namespace
}  // namespace vrlp::test
