// Stereo samples through whole conversions: an SFZ instrument whose regions
// play stereo WAV files, one region panned, written as SoundFont banks; one
// stereo WAV written as a DLS collection; one stereo WAV through every
// program and bank key, both channels read back from what was written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/convert/writer_registry.h"
#include "formats/open_bank.h"
#include "formats/wiring.h"
#include "tests/convert/audio_check.h"
#include "tests/convert/convert_fixture.h"
#include "tests/formats/dls_fixture.h"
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

// "<region> sample=st.wav" of a stereo WAV made by sox, as a DLS collection:
// the split gives two waves, which must be told apart as two linked halves
// are: "(L)" and "(R)" in their names (dlsdump), the channel byte of their
// pair id, the channel each region's wave link plays, and each wave holding
// its own channel of the file (sox's remix).
TEST(StereoConvert, SfzStereoFileReachesDlsAsTwoHalves) {
  ASSERT_TRUE(tool_installed("sox"));
  ASSERT_TRUE(tool_installed("dlsdump"));
  HostFixture host;
  TempDir tmp;
  const std::string wav = tmp.file("st.wav"), sfz = tmp.file("st.sfz"), out = tmp.file("out");
  int status = 0;
  run_tool("sox -n -r 44100 -b 16 -c 2 '" + wav + "' synth 0.05 sine 300 sine 400", &status);
  ASSERT_EQ(status, 0);
  const std::string text = "<region> sample=st.wav lokey=48 hikey=72 pitch_keycenter=60\n";
  ASSERT_TRUE(write_file(sfz, std::vector<uint8_t>(text.begin(), text.end())));
  std::filesystem::create_directory(out);
  const auto r =
      convert::convert_bank_headless(host.bank(), sfz, "dlsBank", out, convert::program_writers(), convert::model_ops());
  ASSERT_TRUE(r.ran);
  const auto files = files_in(out, ".dls");
  ASSERT_EQ(files.size(), 1u);

  const std::string dump = run_tool("dlsdump '" + files[0] + "'", &status);
  ASSERT_EQ(status, 0) << dump;
  for (const char* line : {"Sample 1) \"st(L)\"", "Sample 2) \"st(R)\"",
                           "Region 1) Sample: \"st(L)\", 44100Hz, KeyRange=48-72",
                           "Region 2) Sample: \"st(R)\", 44100Hz, KeyRange=48-72"})
    EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << dump;

  // Per wave in pool order: its pair channel byte and its data; per region:
  // the channel its link plays (1 left, 2 right) and the wave it links.
  const std::vector<uint8_t> file = read_file(files[0]);
  std::vector<int> pair_channel;
  std::vector<std::vector<uint8_t>> data;
  std::vector<std::pair<uint32_t, uint32_t>> links;
  for (const auto& c : dls::chunks_of(file)) {
    if (c.id == "LIST" && c.type == "wave") pair_channel.push_back(-1), data.emplace_back();
    if (c.id == "wvst" && !pair_channel.empty()) pair_channel.back() = c.body[0];
    if (c.id == "data" && !data.empty()) data.back().assign(c.body, c.body + c.size);
    if (c.id == "wlnk") links.emplace_back(io::get_u32le(c.body + 4), io::get_u32le(c.body + 8));
  }
  ASSERT_EQ(pair_channel, (std::vector<int>{0, 1}));
  EXPECT_EQ(links, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 0}, {2, 1}}));
  for (int ch : {1, 2}) {
    SCOPED_TRACE(ch);
    const std::string raw = tmp.file("ch" + std::to_string(ch) + ".raw");
    run_tool("sox '" + wav + "' -t raw -e signed -b 16 -L '" + raw + "' remix " + std::to_string(ch), &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(data[size_t(ch - 1)], read_file(raw));
  }
}

// The channels a loaded bank's samples hold: a linked half or a mono
// sample its own, a stereo sample both.
std::vector<std::vector<uint8_t>> channels_held(SF2& bank, TForm1State& form) {
  std::vector<std::vector<uint8_t>> out;
  formats::ModelSamples samples(bank, form);
  for (uint32_t i = 0; i < bank.sample_count; ++i) {
    const SAMPLEDATA& s = bank.samples[i];
    const bool whole_stereo = s.channels == 2 && s.interleaved && s.stereo_role == 0;
    SAMPLEBUFFERS b;
    samples.fetch(uint16_t(i), whole_stereo ? 2 : 1, 16, b);
    out.emplace_back(b.left.begin(), b.left.begin() + std::min<size_t>(b.left_bytes, b.left.size()));
    if (whole_stereo) out.emplace_back(b.right.begin(), b.right.begin() + std::min<size_t>(b.right_bytes, b.right.size()));
  }
  return out;
}

// One region playing a stereo WAV, through every key that writes programs or
// banks: the keys that take linked halves get the file split, the others keep
// it whole (Wusikstation writes a sound set of each half). Either way both
// channels are in what was written, each whole (a format may pad the end),
// and nothing is said to be left out.
TEST(StereoConvert, AStereoFileKeepsBothChannelsThroughEveryKey) {
  HostFixture host;
  TempDir tmp;
  const std::vector<int16_t> left = tone(800, 41), right = tone(800, 67);
  ASSERT_TRUE(write_file(tmp.file("st.wav"), stereo_wave(left, right)));
  const std::string sfz = tmp.file("st.sfz");
  const std::string text = "<region> sample=st.wav lokey=48 hikey=72 pitch_keycenter=60\n";
  ASSERT_TRUE(write_file(sfz, std::vector<uint8_t>(text.begin(), text.end())));
  const struct {
    const char* key;
    const char* ext;
  } keys[] = {{"sf2Bank", ".sf2"},   {"dlsBank", ".dls"},        {"gigBank", ".gig"},    {"gig3Bank", ".gig"},
              {"ds404", ".404"},     {"stank", ".sth"},          {"sts", ".sts"},        {"wusik", ".WusikSND"},
              {"akp16", ".akp"},     {"sfzet_wave", ".sfz"},     {"kontaktStruct", ".nki"}, {"halion", ".fxp"},
              {"emulatorx", ".exb"}, {"renoise", ".xrni"},       {"tyros", ".tvn"},      {"newformat", ".bank"},
              {"dashsnd", ".DASHsnd"}};
  for (const auto& k : keys) {
    SCOPED_TRACE(k.key);
    const std::string out = tmp.file(std::string("out-") + k.key);
    std::filesystem::create_directory(out);
    const auto r =
        convert::convert_bank_headless(host.bank(), sfz, k.key, out, convert::program_writers(), convert::model_ops());
    ASSERT_TRUE(r.ran);
    EXPECT_EQ(r.files_failed, 0);
    EXPECT_EQ(r.samples_left_out, 0);
    std::vector<std::string> written;
    for (const std::string& f : all_files_under(out))
      if (std::filesystem::path(f).extension() == k.ext) written.push_back(f);
    ASSERT_FALSE(written.empty());
    std::vector<std::vector<uint8_t>> held;
    for (const std::string& f : written) {
      TForm1State form;
      std::string error;
      ASSERT_TRUE(load(host.document, form, f, &error)) << f << ": " << error;
      for (auto& c : channels_held(host.bank(), form)) held.push_back(std::move(c));
    }
    // A format that keeps its audio as floats gives it back within a step.
    auto holds = [](const std::vector<uint8_t>& c, const std::vector<int16_t>& want) {
      if (c.size() < want.size() * 2) return false;
      for (size_t i = 0; i < want.size(); ++i)
        if (std::abs(int(io::get_i16le(&c[2 * i])) - int(want[i])) > 1) return false;
      return true;
    };
    for (const auto* channel : {&left, &right})
      EXPECT_TRUE(std::any_of(held.begin(), held.end(), [&](const auto& c) { return holds(c, *channel); }))
          << (channel == &left ? "left" : "right") << " channel missing among " << held.size() << " read back";
  }
}

}  // namespace
}  // namespace vrlp::test
