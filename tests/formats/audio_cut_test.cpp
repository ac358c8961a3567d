// Loose audio files read in part: the sample-file writer says what the file
// could not give.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/form_state.h"
#include "formats/audio/probes.h"
#include "formats/audio/wave_bank.h"
#include "formats/format.h"
#include "formats/mpc/mpc.h"
#include "formats/wiring.h"
#include "model/bank_model.h"
#include "model/io/endian.h"
#include "tests/support/audio_test_support.h"
#include "tests/support/fakes.h"

using vrlp::formats::ProbeAiff;
using vrlp::formats::ProbeFlac;
using vrlp::formats::ProbeInputs;
using vrlp::formats::ProbeResult;
using vrlp::formats::ProbeWave;
using vrlp::formats::WaveListNode;
using namespace vrlp::test;

// A loose WAV, AIFF, FLAC or MPC file whose audio is cut short is written
// with the audio it holds, as a WAV or an MPC sample, and the conversion says
// so in one status line naming the file; a whole file says nothing.
TEST(LooseAudio, CutFilesSayTheyWereReadInPart) {
  HostFixture host;
  SF2 model;
  TempDir dir;
  TForm1State form;
  std::vector<WaveListNode> nodes;
  model.source_format = SOURCE_WAVE;
  ASSERT_TRUE(vrlp::test::tool_installed("sox"));
  ASSERT_TRUE(vrlp::test::tool_installed("flac"));
  std::vector<int16_t> ramp(20000);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = int16_t(int(i * 37 % 2000) - 1000);
  const std::vector<uint8_t> wav = riff_wave({{"fmt ", fmt_body(1, 1, 22050, 16)}, {"data", pcm16(ramp)}});
  ASSERT_TRUE(write_file(dir.file("whole.wav"), wav));
  for (const char* ext : {"aif", "flac"}) {
    int st = 0;
    run_tool(std::string(ext) == "flac" ? "flac -s -f --no-padding -o '" + dir.file("whole.flac") + "' '" + dir.file("whole.wav") + "'"
                                        : "sox '" + dir.file("whole.wav") + "' '" + dir.file("whole.aif") + "'",
             &st);
    ASSERT_EQ(st, 0) << ext;
  }
  struct Case {
    const char* name;
    const char* from;
    std::function<ProbeResult(const ProbeInputs&)> probe;
    const char* line;  // "" none
  } cases[] = {
      {"whole.wav", "whole.wav", ProbeWave, ""},
      {"cut.wav", "whole.wav", ProbeWave,
       ": only part of its audio could be read (the file ends inside its \"data\" chunk: 20000 of its 40000 bytes of "
       "audio are there)."},
      {"cut.aif", "whole.aif", ProbeAiff, ": only part of its audio could be read (its \"SSND\" chunk holds "},
      {"cut.flac", "whole.flac", ProbeFlac, ": only part of its audio could be read ("},
      {"head.flac", "whole.flac", ProbeFlac, ""},  // cut inside its metadata: no audio at all
      {"whole.snd", "whole.snd", vrlp::formats::read_mpc_sample_header, ""},
      {"cut.snd", "whole.snd", vrlp::formats::read_mpc_sample_header,
       ": only part of its audio could be read (the file holds 20000 of the 40000 bytes of audio its header "
       "announces)."},
  };
  // An MPC2000 sample (type 2): the 38-byte header with the frame count at
  // bytes 26 and 30, then the 16-bit words.
  std::vector<uint8_t> snd(38, 0);
  snd[0] = 1, snd[1] = 2, snd[19] = 100;
  for (int at : {26, 30}) vrlp::io::put_u32le(&snd[size_t(at)], uint32_t(ramp.size()));
  const std::vector<uint8_t> words = pcm16(ramp);
  snd.insert(snd.end(), words.begin(), words.end());
  ASSERT_TRUE(write_file(dir.file("whole.snd"), snd));
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = read_file(dir.file(c.from));
    const std::string name = c.name;
    if (name != c.from)
      bytes.resize(name == "cut.wav" ? 44 + 20000 : name == "cut.snd" ? 38 + 20000 : name == "head.flac" ? 60 : bytes.size() / 2);
    ASSERT_TRUE(write_file(dir.file(c.name), bytes));
    const ProbeResult r = c.probe({dir.file(c.name), c.name, int(form.FPathList.size()), false, {}});
    ASSERT_TRUE(r.accepted) << c.name;
    form.FPathList.push_back({true, dir.file(c.name)});
    form.FWaveRecords += r.record;
    nodes.push_back(r.node);
  }
  build_wave_bank(model, form, nodes);
  ASSERT_EQ(model.sample_count, 7u);
  vrlp::formats::ModelSamples samples(model, form);
  // The same lines whichever sample-file key writes the file.
  for (const std::string key : {"wav", "mpcsample"})
  for (uint32_t i = 0; i < model.sample_count; ++i) {
    const std::string source = form.path_of(uint16_t(i));
    const Case* c = nullptr;
    for (const Case& k : cases)
      if (source == dir.file(k.name)) c = &k;
    ASSERT_NE(c, nullptr) << source;
    SCOPED_TRACE(std::string(c->name) + " as " + key);
    RecordingReporter report;
    const vrlp::formats::WriteInputs in{model,    form, key, dir.file("out-" + key + "-" + c->name), 0, 0, int32_t(i),
                                        false,  0,    0,   "", source, false, samples, report};
    const vrlp::formats::WriteResult w = vrlp::formats::find_dest_key(key)->write(in);
    if (std::string(c->name) == "head.flac") {
      if (key != "wav") continue;
      // Nothing to write: a failure that says why.
      EXPECT_FALSE(w.ok);
      EXPECT_EQ(w.error, source + ": no audio could be read from it.");
      continue;
    }
    ASSERT_TRUE(w.ok) << w.error;
    if (*c->line == 0) {
      EXPECT_TRUE(report.lines.empty()) << report.lines.front();
      continue;
    }
    ASSERT_EQ(report.lines.size(), 1u);
    EXPECT_EQ(report.lines[0].rfind(source + c->line, 0), 0u) << report.lines[0];
    if (std::string(c->name) == "cut.flac") {
      EXPECT_NE(report.lines[0].find(" of its 20000 frames of audio could be decoded)."), std::string::npos)
          << report.lines[0];
    }
  }
}

