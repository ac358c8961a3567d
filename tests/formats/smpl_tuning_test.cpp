// WAV files that another program wrote, their "smpl" chunks saying how far
// above the unity note each recording lies: the loose-audio probe takes the
// root key and the correction that brings the recording to it, and the SFZ
// reader the correction, as polyphone reads the same files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>

#include "app/form_state.h"
#include "formats/audio/probes.h"
#include "model/bank_document.h"
#include "model/bank_model.h"
#include "model/io/chunks.h"
#include "model/io/endian.h"
#include "tests/formats/own_bank.h"
#include "tests/support/fakes.h"
#include "tests/support/sf2_fixture.h"

namespace {
using namespace vrlp::test;
using Tuning = SfTuning;

TEST(SmplTuning, WavFilesOfAnotherProgramReadAsPolyphoneReadsThem) {
  ASSERT_TRUE(tool_installed("sox"));
  ASSERT_TRUE(tool_installed("polyphone"));
  HostFixture host;
  TempDir dir;
  struct Case {
    const char* name;
    uint32_t unity;
    double above;  // cents above the unity note
    int root, correction;
  } cases[] = {{"sharp", 69, 30, 69, -30}, {"flat", 69, 70, 70, 30}, {"plain", 57, 0, 57, 0}};
  std::string sfz;
  for (const Case& c : cases) {
    // sox makes the audio; the "smpl" chunk follows it, with one loop.
    const std::string path = dir.file(std::string(c.name) + ".wav");
    run_command("sox -n -r 44100 -b 16 -c 1 '" + path + "' synth 0.2 sine 440 2>&1");
    std::vector<uint8_t> f = read_file(path);
    ASSERT_GT(f.size(), 44u) << c.name;
    vrlp::io::ByteWriter smpl;
    smpl.id("smpl");
    smpl.u32le(60);
    for (uint32_t v : {0u, 0u, 22675u, c.unity, uint32_t(std::llround(c.above / 100.0 * 4294967296.0)), 0u, 0u, 1u,
                       0u, 0u, 0u, 100u, 7999u, 0u, 0u})
      smpl.u32le(v);
    f.insert(f.end(), smpl.bytes().begin(), smpl.bytes().end());
    const uint32_t riff = uint32_t(f.size() - 8);
    std::memcpy(&f[4], &riff, 4);
    ASSERT_TRUE(write_file(path, f));
    sfz += "<region> sample=" + std::string(c.name) + ".wav\n";

    // The loose-audio probe.
    vrlp::formats::ProbeInputs in;
    in.path = path;
    in.name = std::string(c.name) + ".wav";
    const vrlp::formats::ProbeResult p = vrlp::formats::ProbeWave(in);
    ASSERT_TRUE(p.accepted);
    vrlp::io::WaveRecord r;
    ASSERT_TRUE(vrlp::io::parse_wave_record(p.record, 0, r));
    EXPECT_EQ(r.root, c.root) << c.name;
    EXPECT_EQ(r.fine_tune, c.correction) << c.name;
  }
  ASSERT_TRUE(write_file(dir.file("tones.sfz"), std::vector<uint8_t>(sfz.begin(), sfz.end())));

  // The SFZ reader's samples, against polyphone's sample headers.
  run_command("cd '" + dir.path() + "' && QT_QPA_PLATFORM=offscreen polyphone -1 -i tones.sfz -d . -o peer 2>&1");
  const std::map<std::string, Tuning> theirs = sample_tunings(read_file(dir.file("peer.sf2")));
  ASSERT_EQ(theirs.size(), 3u);
  vrlp::BankDocument doc;
  SF2& model = doc.bank();
  TForm1State form;
  std::string error;
  ASSERT_TRUE(load_into(doc, form, dir.file("tones.sfz"), &error)) << error;
  ASSERT_EQ(model.sample_count, 3u);
  for (uint32_t i = 0; i < model.sample_count; ++i) {
    const SAMPLEDATA& s = model.samples[i];
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(theirs.count(c.name));
    EXPECT_EQ(theirs.at(c.name).root, c.root);
    EXPECT_EQ(theirs.at(c.name).correction, c.correction);
    // The region's pitch_keycenter (60 when it names none) is the root key
    // it plays the sample at; the correction is the file's.
    EXPECT_NEAR(s.fine_tune, c.correction, 0.01);
  }
}

}  // namespace
