// The pitch a sample file states, as every other program reads it: a WAV
// "smpl" chunk's unity note and pitch fraction say where the recording lies,
// an AIFF "INST" chunk's base note and detune give the correction to apply,
// as a SoundFont sample header's root key and pitch correction do. Every
// sample of TimGM6mb exported through the wav and aif keys states the pitch
// its sample header gives, as polyphone's own export does, and the WAV files
// read back with their root keys and corrections.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>

#include "app/convert/driver.h"
#include "app/convert/writer_registry.h"
#include "formats/audio/probes.h"
#include "formats/audio/wave_bank.h"
#include "model/bank_model.h"
#include "model/io/endian.h"
#include "tests/convert/convert_fixture.h"
#include "tests/support/fakes.h"
#include "tests/support/sf2_fixture.h"

namespace vrlp::test {
namespace {

using io::get_u16be;
using io::get_u32be;
using io::get_u32le;

using Tuning = SfTuning;

// Where a WAV file's "smpl" chunk puts the recording, in cents (unity note x
// 100 + the pitch fraction in cents); false without the chunk.
bool smpl_pitch_of(const std::vector<uint8_t>& f, int& unity, double& cents) {
  for (size_t at = 12; at + 8 <= f.size();) {
    const uint32_t size = get_u32le(&f[at + 4]);
    if (std::memcmp(&f[at], "smpl", 4) == 0 && size >= 36 && at + 8 + 36 <= f.size()) {
      unity = int(get_u32le(&f[at + 8 + 12]));
      cents = double(get_u32le(&f[at + 8 + 16])) * 100.0 / 4294967296.0;
      return true;
    }
    at += 8 + size_t(size) + (size & 1);
  }
  return false;
}

// An AIFF file's "INST" base note and detune; false without the chunk.
bool inst_of(const std::vector<uint8_t>& f, int& base, int& detune) {
  for (size_t at = 12; at + 8 <= f.size();) {
    const uint32_t size = get_u32be(&f[at + 4]);
    if (std::memcmp(&f[at], "INST", 4) == 0 && size >= 2 && at + 10 <= f.size()) {
      base = f[at + 8];
      detune = int8_t(f[at + 9]);
      return true;
    }
    at += 8 + size_t(size) + (size & 1);
  }
  return false;
}

std::string stem(const std::string& path) { return std::filesystem::path(path).stem().string(); }

TEST(WaveTuning, TimGM6mbExportsStateEachSamplesPitchAsPolyphoneDoesAndReadBack) {
  const std::string bank = "/usr/share/sounds/sf2/TimGM6mb.sf2";
  ASSERT_TRUE(file_installed(bank));
  ASSERT_TRUE(tool_installed("polyphone"));
  HostFixture host;
  SF2& sf2 = host.bank();
  TempDir tmp;
  const std::map<std::string, Tuning> source = sample_tunings(read_file(bank));
  ASSERT_EQ(source.size(), 520u);
  ASSERT_EQ(source.at("FluteG6").root, 79);
  ASSERT_EQ(source.at("FluteG6").correction, 43);

  const std::string wav = tmp.file("wav"), aif = tmp.file("aif"), poly = tmp.file("poly");
  for (const std::string& folder : {wav, aif, poly}) std::filesystem::create_directory(folder);
  for (const auto& [key, folder] : {std::pair{"wav", wav}, {"aif", aif}}) {
    const auto r = convert::convert_bank_headless(sf2, bank, key, folder, convert::program_writers(), convert::model_ops());
    ASSERT_TRUE(r.ran) << key;
    EXPECT_EQ(r.files_failed, 0) << key;
  }
  run_command("QT_QPA_PLATFORM=offscreen polyphone -3 -i '" + bank + "' -d '" + poly + "' -o tim 2>&1");

  // Every WAV file: where its recording lies. The files are named after the
  // samples, "(1)" and so on added where zones play a sample with other root
  // keys; the fraction states the sample's correction below the root key the
  // file names, in the same share of a semitone as polyphone's file of that
  // sample, and the AIFF file of the same name states the same pitch.
  const std::vector<std::string> wavs = files_in(wav, ".wav");
  ASSERT_GE(wavs.size(), source.size());
  std::map<std::string, Tuning> stated;  // by file name: the root key the file names, the correction
  int with_header_root = 0;
  for (const std::string& f : wavs) {
    SCOPED_TRACE(f);
    const std::string name = stem(f).substr(0, stem(f).find('('));
    ASSERT_TRUE(source.count(name));
    const Tuning t = source.at(name);
    int unity = 0;
    double cents = 0;
    ASSERT_TRUE(smpl_pitch_of(read_file(f), unity, cents));
    const double pitch = unity * 100 + cents;
    const int root = int(std::lround((pitch + t.correction) / 100.0));
    EXPECT_NEAR(pitch + t.correction, root * 100, 0.01);
    stated[stem(f)] = {root, t.correction};
    int their_unity = 0;
    double their_cents = 0;
    ASSERT_TRUE(smpl_pitch_of(read_file(poly + "/tim/samples/" + name + ".wav"), their_unity, their_cents));
    EXPECT_NEAR(cents, their_cents, 0.01);
    if (root == t.root) {
      ++with_header_root;
      EXPECT_EQ(unity, their_unity);
    }
    int base = 0, detune = 0;
    ASSERT_TRUE(inst_of(read_file(aif + "/" + stem(f) + ".aif"), base, detune));
    EXPECT_NEAR(base * 100 - detune, pitch, 0.01);
    EXPECT_GE(detune, -50);
    EXPECT_LE(detune, 50);
  }
  EXPECT_GE(with_header_root, int(source.size()) / 2);
  EXPECT_EQ(files_in(aif, ".aif").size(), wavs.size());
  int unity = 0;
  double cents = 0;
  ASSERT_TRUE(smpl_pitch_of(read_file(wav + "/FluteG6.wav"), unity, cents));
  EXPECT_EQ(unity, 78);
  EXPECT_NEAR(cents, 57, 0.01);

  // The WAV files read back as the samples of a bank of loose audio: every
  // sample keeps the root key its file names and its correction. Half a
  // semitone above the unity note reads as +50 cents to the note above, so a
  // correction of -50 comes back as +50 to the key above (the same pitch).
  TForm1State form;
  SF2 loose;
  loose.source_format = SOURCE_WAVE;
  std::vector<WaveListNode> nodes;
  for (const std::string& f : wavs) {
    formats::ProbeInputs in;
    in.path = f;
    in.name = stem(f) + ".wav";
    in.index = int(form.FPathList.size());
    const formats::ProbeResult p = formats::ProbeWave(in);
    ASSERT_TRUE(p.accepted) << f;
    form.FPathList.push_back({true, f});
    form.FWaveRecords += p.record;
    nodes.push_back(p.node);
  }
  build_wave_bank(loose, form, nodes);
  ASSERT_EQ(loose.sample_count, wavs.size());
  for (uint32_t i = 0; i < loose.sample_count; ++i) {
    const std::string name = stem(get_text(loose.samples[i].name));
    SCOPED_TRACE(name);
    ASSERT_TRUE(stated.count(name));
    const Tuning t = stated.at(name);
    const bool half_above = t.correction == -50;
    EXPECT_EQ(loose.samples[i].root_key, half_above ? t.root + 1 : t.root);
    EXPECT_EQ(loose.samples[i].fine_tune, half_above ? 50.0f : float(t.correction));
  }
}

}  // namespace
}  // namespace vrlp::test
