// Every sample of a real SoundFont bank written as WAV, AIFF and FLAC; sox
// and flac read the files back with the bank's own sample data.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "app/form_state.h"
#include "formats/audio/audio_writer.h"
#include "formats/open_bank.h"
#include "model/bank_document.h"
#include "model/bank_model.h"
#include "model/io/byte_source.h"
#include "model/pipeline.h"
#include "tests/support/audio_test_support.h"
#include "tests/support/fakes.h"

using namespace vrlp::test;

TEST(BankSampleExport, TimGM6mbSamplesAsWavAiffAndFlac) {
  const std::string bank = "/usr/share/sounds/sf2/TimGM6mb.sf2";
  ASSERT_TRUE(vrlp::test::file_installed(bank));
  ASSERT_TRUE(vrlp::test::tool_installed("sox"));
  ASSERT_TRUE(vrlp::test::tool_installed("flac"));
  HostFixture host;
  vrlp::BankDocument doc;
  SF2& model = doc.bank();
  TempDir dir;
  TForm1State form;
  form.FPathList = {{false, bank}};
  form.FBankIndex = 0;
  form.all_formats = 1;
  std::string error;
  ASSERT_TRUE(open_bank(doc, form, 0, &error)) << error;
  ASSERT_GT(model.sample_count, 0u);

  const auto file = vrlp::io::FileSource::open(bank);
  ASSERT_TRUE(file);
  std::vector<uint32_t> written;
  std::map<uint32_t, std::vector<uint8_t>> expected;
  std::string wavs, aifs, flacs;
  SAMPLEBUFFERS writer_buffers;
  for (uint32_t i = 0; i < model.sample_count; ++i) {
    const SAMPLEDATA& s = model.samples[i];
    if (s.data_bytes < 4) continue;
    std::vector<uint8_t> want;
    file->read_clamped(uint32_t(s.data_offset), uint32_t(s.data_bytes), want);
    fetch_sample_for_writer(model, form, uint16_t(i), 1, 16, writer_buffers);
    const std::string base = dir.file(std::to_string(i));
    AUDIO audio;
    ASSERT_TRUE(audio.write_wave(model, writer_buffers, form, base + ".wav", uint16_t(i))) << i;
    ASSERT_TRUE(audio.write_aiff(model, writer_buffers, base + ".aif", uint16_t(i))) << i;
    ASSERT_TRUE(audio.write_flac(form, model, writer_buffers, base + ".flac", uint16_t(i))) << i;
    written.push_back(i);
    expected[i] = want;
    wavs += " '" + base + ".wav'";
    aifs += " '" + base + ".aif'";
    flacs += " '" + base + ".flac'";
  }
  ASSERT_FALSE(written.empty());

  // Lengths of every file, as sox sees them.
  std::ostringstream lengths;
  for (uint32_t i : written) lengths << expected[i].size() / 2 << "\n";
  for (const std::string* list : {&wavs, &aifs, &flacs}) EXPECT_EQ(run_tool("soxi -s" + *list), lengths.str());
  int status = 1;
  const std::string msg = run_tool("flac -t -s" + flacs, &status);
  EXPECT_EQ(status, 0) << msg;

  // The audio itself, for a spread of samples in each format: sox decodes
  // them all in one shell, each file to raw data of its own.
  std::string decode;
  for (size_t k = 0; k < written.size(); k += 7)
    for (const char* ext : {".wav", ".aif", ".flac"}) {
      const std::string in = dir.file(std::to_string(written[k]) + ext);
      decode += "sox '" + in + "' -t raw -e signed -b 16 -L '" + in + ".raw' || exit 1; ";
    }
  const std::string said = run_tool(decode, &status);
  ASSERT_EQ(status, 0) << said;
  for (size_t k = 0; k < written.size(); k += 7) {
    const uint32_t i = written[k];
    for (const char* ext : {".wav", ".aif", ".flac"}) {
      const std::string raw = dir.file(std::to_string(i) + ext + ".raw");
      EXPECT_EQ(read_file(raw), expected[i]) << raw;
    }
  }
}
