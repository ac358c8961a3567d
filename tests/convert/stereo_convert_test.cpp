// Stereo samples through whole conversions: an SFZ instrument whose regions
// play stereo WAV files, one region panned, written as SoundFont banks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/convert/writer_registry.h"
#include "formats/open_bank.h"
#include "tests/convert/audio_check.h"
#include "tests/convert/convert_fixture.h"
#include "tests/support/audio_test_support.h"

namespace vrlp::test {
namespace {

// A stereo WAV whose channels hold the two tones.
std::vector<uint8_t> stereo_wave(const std::vector<int16_t>& left, const std::vector<int16_t>& right) {
  std::vector<int16_t> frames;
  for (size_t i = 0; i < left.size(); ++i) frames.push_back(left[i]), frames.push_back(right[i]);
  return riff_wave({{"fmt ", fmt_body(1, 2, 44100, 16)}, {"data", pcm16(frames)}});
}

// "<region> sample=s1.wav pan=100" / "<region> sample=s2.wav": the reader
// keeps the panned stereo sample as linked halves and the other whole, and
// the split for a SoundFont turns the other into halves before them. Every
// half must come out once, linked to its own other half, with its own channel
// and its side in its name once.
TEST(StereoConvert, SfzStereoSamplesWithAPanReachSoundFont) {
  ASSERT_TRUE(tool_installed("sf2dump"));
  HostFixture host;
  TempDir tmp;
  const std::vector<int16_t> tones[4] = {tone(600, 37), tone(600, 91), tone(600, 53), tone(600, 117)};
  ASSERT_TRUE(write_file(tmp.file("s1.wav"), stereo_wave(tones[0], tones[1])));
  ASSERT_TRUE(write_file(tmp.file("s2.wav"), stereo_wave(tones[2], tones[3])));
  for (const char* pan : {"100", "-100"}) {
    for (const char* key : {"sf2Bank", "sf2Instr"}) {
      SCOPED_TRACE(std::string(key) + " pan=" + pan);
      const std::string sfz = tmp.file("two.sfz"), out = tmp.file(std::string(key) + pan);
      const std::string text = "<region> sample=s1.wav pan=" + std::string(pan) + "\n<region> sample=s2.wav\n";
      ASSERT_TRUE(write_file(sfz, std::vector<uint8_t>(text.begin(), text.end())));
      std::filesystem::create_directory(out);
      const auto r =
          convert::convert_bank_headless(host.bank(), sfz, key, out, convert::program_writers(), convert::model_ops());
      ASSERT_TRUE(r.ran);
      EXPECT_EQ(r.files_failed, 0);
      const auto files = files_in(out, ".sf2");
      ASSERT_EQ(files.size(), 1u);

      // sf2dump sees four samples in the file, each named once after its side.
      const std::string dump = run_command("sf2dump '" + files[0] + "'");
      EXPECT_NE(dump.find("Samples (4)"), std::string::npos) << dump;
      for (const char* name : {"\ts1-L (", "\ts1-R (", "\ts2-L (", "\ts2-R ("})
        EXPECT_NE(dump.find(name), std::string::npos) << name << "\n" << dump;

      TForm1State form;
      form.FPathList = {{false, files[0]}};
      ASSERT_TRUE(open_bank(host.document, form, 0));
      SF2& back = host.bank();
      ASSERT_EQ(back.sample_count, 4u);
      // Each half is known by its audio: tones 0 and 1 are s1's channels, 2 and 3 s2's.
      int tone_of[4] = {-1, -1, -1, -1};
      for (uint32_t i = 0; i < 4; ++i)
        for (int t = 0; t < 4; ++t)
          if (fetched(back, form, uint16_t(i)) == bytes_of(tones[t])) tone_of[i] = t;
      int seen[4] = {};
      for (uint32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(get_text(back.samples[i].name));
        ASSERT_GE(tone_of[i], 0);
        ++seen[tone_of[i]];
        const SAMPLEDATA& s = back.samples[i];
        EXPECT_EQ(s.stereo_role, tone_of[i] % 2 ? SAMPLE_RIGHT : SAMPLE_LEFT);
        ASSERT_TRUE(s.has_partner(back.sample_count));
        EXPECT_EQ(tone_of[s.partner_index()], tone_of[i] ^ 1);
        EXPECT_EQ(back.samples[s.partner_index()].partner_index(), int(i));
      }
      EXPECT_EQ(std::vector<int>(seen, seen + 4), std::vector<int>(4, 1));
    }
  }
}

}  // namespace
}  // namespace vrlp::test
