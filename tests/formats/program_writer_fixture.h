// Small banks for the program writers (HALION, Kontakt and their shared
// zone list and sample export), built record by record, and sample audio
// made up per sample so that every written file can be told apart.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "formats/format.h"
#include "formats/kontakt/kontakt.h"
#include "model/bank_model.h"
#include "tests/support/audio_test_support.h"
#include "tests/support/fakes.h"

namespace vrlp::test {

// 16-bit ramps starting at 100 × the sample index (the right channel of
// interleaved data negated); a half of a linked pair whose channel count is
// 2 gives its partner's ramp as the right channel, a one-channel sample
// only the left, as the writer pipeline does.
class RampSamples : public formats::SampleSource {
 public:
  explicit RampSamples(const SF2& bank) : bank_(bank) {}
  std::vector<std::pair<int, int>> fetched;  // (index, channel mode)
  bool fail = false;
  bool fetch(uint16_t index, int mode, int depth, SAMPLEBUFFERS& out) override {
    (void)depth;
    fetched.push_back({index, mode});
    out.clear();
    if (fail) return false;
    const SAMPLEDATA& s = bank_.samples[index];
    const int frames = s.data_bytes / 2 / (s.interleaved ? 2 : 1);
    out.left = pcm16(ramp(index, frames, 1));
    out.left_bytes = uint32_t(out.left.size());
    if (mode == 2 && s.channels == 2) {
      if (s.interleaved) out.right = pcm16(ramp(index, frames, -1));
      else if (s.has_partner(bank_.sample_count)) out.right = pcm16(ramp(s.partner_index(), frames, 1));
      out.right_bytes = uint32_t(out.right.size());
    }
    out.bits = 16;
    return true;
  }
  std::string source_file(uint16_t index) override {
    const SAMPLEDATA& s = bank_.samples[index];
    return s.own_file ? s.source_path : std::string();
  }
  static std::vector<int16_t> ramp(int index, int frames, int sign) {
    std::vector<int16_t> v(size_t(std::max(frames, 0)));
    for (int i = 0; i < frames; ++i) v[size_t(i)] = int16_t(sign * (index * 100 + i));
    return v;
  }

 private:
  const SF2& bank_;
};

// The channels of a written WAV file as sox decodes them (empty when sox
// cannot read it).
inline std::vector<std::vector<int16_t>> sox_channels(const std::string& wav) {
  EXPECT_TRUE(tool_installed("sox"));
  int status = -1;
  const int n = std::atoi(run_tool("soxi -c '" + wav + "'", &status).c_str());
  if (status != 0 || n < 1) return {};
  const std::string raw = wav + ".raw";
  run_tool("sox '" + wav + "' -t raw -e signed -b 16 -L '" + raw + "'", &status);
  if (status != 0) return {};
  const std::vector<uint8_t> bytes = read_file(raw);
  std::remove(raw.c_str());
  std::vector<std::vector<int16_t>> out(static_cast<size_t>(n));
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) out[(i / 2) % size_t(n)].push_back(io::get_i16le(&bytes[i]));
  return out;
}

// A bank of presets, layers, zones and samples as the tests need them.
class WriterBank {
 public:
  SF2 bank;
  WriterBank() {
    bank.source_format = SOURCE_SF2;
    bank.presets.resize(1);
  }
  // A mono sample of frames 16-bit frames at 44100 Hz, root 60, no loop.
  int sample(const std::string& name, int frames = 100) {
    SAMPLEDATA s;
    set_text(s.name, name);
    set_text(s.output_name, name);
    s.rate = 44100;
    s.bits = 16;
    s.channels = 1;
    s.bytes_per_sample = 2;
    s.data_bytes = 2 * frames;
    s.root_key = 60;
    s.stereo_role = SAMPLE_MONO;
    bank.samples.push_back(s);
    bank.sample_count = uint32_t(bank.samples.size());
    return int(bank.sample_count) - 1;
  }
  // Makes sample s a half of the given role whose link names sample other,
  // which does not name it back (as some banks' halves do).
  void one_sided(int s, int16_t role, int other) {
    SAMPLEDATA& S = bank.samples[size_t(s)];
    S.stereo_role = role;
    S.partner = int16_t(other + 1);
    S.channels = 2;
  }
  // Links samples l and r as the left and right halves of a pair.
  void pair(int l, int r, int16_t channels) {
    SAMPLEDATA& L = bank.samples[size_t(l)];
    SAMPLEDATA& R = bank.samples[size_t(r)];
    L.stereo_role = SAMPLE_LEFT, R.stereo_role = SAMPLE_RIGHT;
    L.partner = int16_t(r + 1), R.partner = int16_t(l + 1);
    L.channels = R.channels = channels;
  }
  int preset(const std::string& name) {
    PRESETDATA p;
    set_text(p.name, name);
    bank.presets.push_back(p);
    bank.preset_count = uint32_t(bank.presets.size() - 1);
    return int(bank.preset_count);
  }
  int layer(int preset, const std::string& name) {
    LAYERDATA l;
    set_text(l.name, name);
    bank.layers.push_back(l);
    bank.layer_count = uint32_t(bank.layers.size());
    reflist::append_layer(bank.presets[size_t(preset)].layer_list, bank.layer_count - 1);
    return int(bank.layer_count) - 1;
  }
  void layer_gen(int layer, int slot, int16_t v) {
    bank.layers[size_t(layer)].gens[slot] = v;
    bank.layers[size_t(layer)].gen_set[slot] = 1;
  }
  // A zone of sample in layer over keys lo..hi, velocities 0..127, root 60.
  int zone(int layer, int sample, int lo = 0, int hi = 127) {
    ZONEDATA z;
    z.reset();
    z.sample = uint16_t(sample);
    bank.zones.push_back(z);
    bank.zone_count = uint32_t(bank.zones.size());
    const int i = int(bank.zone_count) - 1;
    gen(i, GEN_KEY_RANGE, float(lo + 256 * hi));
    gen(i, GEN_SAMPLE_ID, float(sample));
    gen(i, GEN_ROOT_KEY, 60);
    reflist::append_zone(bank.layers[size_t(layer)].zone_list, uint32_t(i));
    return i;
  }
  void gen(int zone, int slot, float v) {
    bank.zones[size_t(zone)].gens[slot] = v;
    bank.zones[size_t(zone)].gen_set[slot] = 1;
  }
  void dim(int zone, uint8_t id, uint8_t lo, uint8_t hi, uint8_t slot = 0, uint8_t link = 0) {
    ZONEDATA& z = bank.zones[size_t(zone)];
    uint8_t* e = z.dims[z.dim_count++];
    e[0] = id, e[1] = lo, e[2] = hi, e[3] = slot, e[4] = link;
  }
  ZONEDATA& z(int zone) { return bank.zones[size_t(zone)]; }
};

// Two halves whose links name a third sample instead of each other
// ("Alto L", "Alto R", both naming "Piano"), and a pair whose halves name
// each other ("Pad L", "Pad R"), in one preset "Alto"; returns the preset.
inline int alto_and_pad(WriterBank& b) {
  const int p = b.preset("Alto");
  const int L = b.layer(p, "only");
  const int piano = b.sample("Piano");
  const int al = b.sample("Alto L"), ar = b.sample("Alto R"), pl = b.sample("Pad L"), pr = b.sample("Pad R");
  b.one_sided(al, SAMPLE_LEFT, piano);
  b.one_sided(ar, SAMPLE_RIGHT, piano);
  b.pair(pl, pr, 2);
  b.gen(b.zone(L, al, 0, 59), GEN_PAN, -500);
  b.gen(b.zone(L, ar, 0, 59), GEN_PAN, 500);
  b.gen(b.zone(L, pl, 60, 127), GEN_PAN, -500);
  b.gen(b.zone(L, pr, 60, 127), GEN_PAN, 500);
  return p;
}

// What alto_and_pad's preset must leave in folder: each half of Alto a mono
// file with its own audio, Pad one stereo file of its two halves.
inline void expect_own_audio_in_every_channel(const std::string& folder) {
  const auto ramp = [](int index) { return RampSamples::ramp(index, 100, 1); };
  using Channels = std::vector<std::vector<int16_t>>;
  EXPECT_EQ(sox_channels(folder + "/Alto L.wav"), Channels{ramp(1)});
  EXPECT_EQ(sox_channels(folder + "/Alto R.wav"), Channels({ramp(2)}));
  EXPECT_EQ(sox_channels(folder + "/Pad L.wav"), Channels({ramp(3), ramp(4)}));
  EXPECT_FALSE(std::filesystem::exists(folder + "/Piano.wav"));
  EXPECT_FALSE(std::filesystem::exists(folder + "/Pad R.wav"));
}

// Everything one writer call needs, with the Kontakt module's export state
// cleared before and after; the calls of one test are one conversion.
struct WriterTest : ::testing::Test {
  HostFixture host;
  TempDir dir;
  WriterBank b;
  FormOptions options;
  RecordingReporter report;
  formats::ConversionRun run;
  void SetUp() override {
    kontakt_module().reset();
    options.settings.FolderSetupMode = 1;  // sample files beside the program
  }
  void TearDown() override { kontakt_module().reset(); }
  // Reads a written program back into bank with a reader of its format.
  template <class Reader>
  formats::ReadResult read_back(const std::string& path, SF2& bank) {
    auto f = io::FileSource::open(path);
    Reader reader;
    const formats::ReadInputs in{bank, f.get(), path, 0, options, host_reporter()};
    return reader.read(in);
  }
  formats::WriteInputs inputs(formats::SampleSource& samples, const std::string& key, const std::string& path, int preset) {
    formats::WriteInputs in{b.bank, options, key, path, 0, preset, -1, false, 0, 0, "", "", false, samples, report};
    in.run = &run;
    return in;
  }
};

}  // namespace vrlp::test
