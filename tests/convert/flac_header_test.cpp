// A FLAC file whose STREAMINFO disagrees with its frames (flac -t rejects
// each), exported as a WAV the way Convert exports a loose audio file: the
// WAV carries what the frames hold (soxi and sndfile-info read it, sox finds
// the source's audio), and a status line says what was wrong (no box: the
// stream was read). A file that gives no rate anywhere is refused with the
// reason in a status line, and nothing is written. The items of a Renoise archive are told
// alike, each by its own name.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/browser/folder_browser.h"
#include "app/convert/env.h"
#include "app/convert/writer_registry.h"
#include "formats/open_bank.h"
#include "formats/wiring.h"
#include "tests/convert/convert_fixture.h"
#include "tests/formats/renoise_support.h"

namespace vrlp::test {
namespace {

// Rewrites the rate, channel count or depth of a FLAC file's STREAMINFO
// (bytes 18..25: 20 bits of rate, 3 of channels - 1, 5 of depth - 1, then
// the 36-bit length); -1 keeps a field.
std::vector<uint8_t> patched_streaminfo(std::vector<uint8_t> b, int64_t rate, int channels, int bits) {
  uint64_t v = 0;
  for (int i = 18; i < 26; ++i) v = v << 8 | b[size_t(i)];
  uint64_t r = v >> 44 & 0xFFFFF, c = (v >> 41 & 7) + 1, d = (v >> 36 & 31) + 1;
  if (rate >= 0) r = uint64_t(rate);
  if (channels > 0) c = uint64_t(channels);
  if (bits > 0) d = uint64_t(bits);
  v = r << 44 | (c - 1) << 41 | (d - 1) << 36 | (v & ((uint64_t(1) << 36) - 1));
  for (int i = 25; i >= 18; --i, v >>= 8) b[size_t(i)] = uint8_t(v);
  return b;
}

// The file's 16-bit words as sox decodes them.
std::vector<uint8_t> sox_words(const std::string& file, const std::string& raw) {
  int status = 0;
  const std::string said = run_tool("sox '" + file + "' -t raw -e signed -b 16 -L '" + raw + "'", &status);
  EXPECT_EQ(status, 0) << said;
  return read_file(raw);
}

// Sets the 36-bit length of a FLAC file's STREAMINFO (the low 4 bits of
// byte 21 and bytes 22..25).
std::vector<uint8_t> patched_length(std::vector<uint8_t> b, uint64_t frames) {
  b[21] = uint8_t((b[21] & 0xF0) | ((frames >> 32) & 0x0F));
  for (int i = 25; i >= 22; --i, frames >>= 8) b[size_t(i)] = uint8_t(frames);
  return b;
}

// What soxi says of a file: one question a run ("-r", "-s", ...).
unsigned long soxi(const std::string& file, const char* option) {
  int status = 0;
  const std::string answer = run_tool("soxi " + std::string(option) + " '" + file + "'", &status);
  EXPECT_EQ(status, 0) << answer;
  return std::stoul("0" + answer);
}

// The status lines a run put out, one a line.
std::string lines(const HostFixture& host) {
  std::string all;
  for (const std::string& l : host.progress.status) all += l + "\n";
  return all;
}
bool told(const HostFixture& host, const std::string& part) { return lines(host).find(part) != std::string::npos; }

// Convert of the listed file to "wav" into out, as the window runs it.
convert::RunResult export_wav(const std::string& file, const std::string& out) {
  SF2 bank;
  TForm1State listing;
  if (!browser::list_audio_file(bank, listing, file, {})) return {};
  listing.FCurSample = 0;
  std::filesystem::create_directories(out);
  return convert::export_sample_headless(bank, listing, "wav", out, convert::program_writers(), convert::model_ops());
}

TEST(FlacStreamInfo, FramesWinOverAHeaderThatDisagreesAndNoRateIsRefused) {
  ASSERT_TRUE(tool_installed("flac"));
  ASSERT_TRUE(tool_installed("sox"));
  ASSERT_TRUE(tool_installed("soxi"));
  ASSERT_TRUE(tool_installed("sndfile-info"));
  TempDir dir;
  int status = -1;
  const std::string wav = dir.file("tone.wav"), flac = dir.file("tone.flac");
  std::string said = run_tool("sox -n -r 22050 -b 16 -c 1 '" + wav + "' synth 0.1 sine 440 vol 0.5", &status);
  ASSERT_EQ(status, 0) << said;
  said = run_tool("flac -s -f -o '" + flac + "' '" + wav + "'", &status);
  ASSERT_EQ(status, 0) << said;
  const std::vector<uint8_t> words = sox_words(wav, dir.file("words.raw"));
  ASSERT_EQ(words.size(), 2u * 2205);
  const std::vector<uint8_t> good = read_file(flac);

  const struct {
    const char* name;
    int64_t rate;
    int channels, bits;
    bool peer_rejects;  // flac -t takes a rate of 0 in STREAMINFO (the frames give one)
  } cases[] = {
      {"rate0", 0, -1, -1, false},   {"rate1", 1, -1, -1, true},   {"rate_max", 1048575, -1, -1, true},
      {"bits24", -1, -1, 24, true},  {"bits32", -1, -1, 32, true}, {"bits4", -1, -1, 4, true},
      {"stereo", -1, 2, -1, true},   {"all", 0, 2, 24, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HostFixture host;
    const std::string file = dir.file(std::string(c.name) + ".flac"), out = dir.file(std::string("out_") + c.name);
    ASSERT_TRUE(write_file(file, patched_streaminfo(good, c.rate, c.channels, c.bits)));
    run_tool("flac -t -s '" + file + "'", &status);
    EXPECT_EQ(status != 0, c.peer_rejects);

    const convert::RunResult r = export_wav(file, out);
    ASSERT_TRUE(r.ran) << r.said;
    EXPECT_EQ(r.files_written, 1);
    const std::string written = out + "/" + c.name + ".wav";
    ASSERT_TRUE(std::filesystem::exists(written));
    // soxi answers one question a run.
    auto soxi = [&](const char* option) {
      const std::string answer = run_tool("soxi " + std::string(option) + " '" + written + "'", &status);
      EXPECT_EQ(status, 0) << answer;
      return std::stoul("0" + answer);
    };
    EXPECT_EQ(soxi("-r"), 22050u);
    EXPECT_EQ(soxi("-c"), 1u);
    EXPECT_EQ(soxi("-b"), 16u);
    EXPECT_EQ(soxi("-s"), 2205u);
    const std::string info = run_tool("sndfile-info '" + written + "'", &status);
    EXPECT_NE(info.find("Sample Rate : 22050"), std::string::npos) << info;
    EXPECT_EQ(sox_words(written, dir.file("back.raw")), words);
    // A status line names the file and says the frames' values were used.
    EXPECT_TRUE(host.message_box.shown.empty()) << host.message_box.shown[0].text;
    EXPECT_TRUE(told(host, file + ": its STREAMINFO declares ")) << lines(host);
    EXPECT_TRUE(told(host, "; the frames' values are used.")) << lines(host);
  }

  // A rate that no frame header can code (700,001 Hz) leaves the frames
  // pointing at STREAMINFO: with 0 there, no rate is given anywhere.
  const std::string odd = dir.file("odd.wav"), odd_flac = dir.file("odd.flac"), zero = dir.file("zero.flac");
  said = run_tool("sox -n -r 700001 -b 16 -c 1 '" + odd + "' synth 0.01 sine 440", &status);
  ASSERT_EQ(status, 0) << said;
  said = run_tool("flac -s -f --lax -o '" + odd_flac + "' '" + odd + "'", &status);
  ASSERT_EQ(status, 0) << said;
  ASSERT_TRUE(write_file(zero, patched_streaminfo(read_file(odd_flac), 0, -1, -1)));
  HostFixture host;
  const convert::RunResult r = export_wav(zero, dir.file("out_zero"));
  EXPECT_EQ(r.files_written, 0);
  EXPECT_TRUE(all_files_under(dir.file("out_zero")).empty());
  // Told in the run's lines, with no box to stop it.
  EXPECT_TRUE(told(host, "The FLAC stream " + zero + " cannot be used: neither its STREAMINFO nor its frames give a "
                         "sample rate."))
      << lines(host);
  EXPECT_TRUE(host.message_box.shown.empty()) << host.message_box.shown[0].text;
}

// A length of 2^32 + 100 frames on a stream of 44,100 (metaflac shows the
// 36 bits, sox decodes 44,100): every frame is read and written, as a
// loose file and as the item of a Renoise instrument, and the length is
// told as a header the frames corrected.
TEST(FlacStreamInfo, ALengthPast32BitsIsOnlyAHint) {
  for (const char* tool : {"flac", "metaflac", "sox", "soxi"}) ASSERT_TRUE(tool_installed(tool));
  TempDir dir;
  int status = -1;
  const std::string wav = dir.file("tone.wav"), good = dir.file("good.flac"), flac = dir.file("long.flac");
  std::string said = run_tool("sox -n -r 44100 -b 16 -c 1 '" + wav + "' synth 1 sine 440 vol 0.5", &status);
  ASSERT_EQ(status, 0) << said;
  said = run_tool("flac -s -f -o '" + good + "' '" + wav + "'", &status);
  ASSERT_EQ(status, 0) << said;
  const uint64_t declared = (uint64_t(1) << 32) + 100;
  const std::vector<uint8_t> bytes = patched_length(read_file(good), declared);
  ASSERT_TRUE(write_file(flac, bytes));
  EXPECT_EQ(run_tool("metaflac --show-total-samples '" + flac + "'", &status), "4294967396\n");
  const std::vector<uint8_t> words = sox_words(wav, dir.file("words.raw"));
  ASSERT_EQ(words.size(), 2u * 44100);
  EXPECT_EQ(sox_words(flac, dir.file("peer.raw")), words);

  {
    SCOPED_TRACE("loose");
    HostFixture host;
    const convert::RunResult r = export_wav(flac, dir.file("loose"));
    ASSERT_TRUE(r.ran) << r.said;
    EXPECT_EQ(r.files_written, 1);
    const std::string written = dir.file("loose/long.wav");
    EXPECT_EQ(soxi(written, "-s"), 44100u);
    EXPECT_EQ(sox_words(written, dir.file("back.raw")), words);
    EXPECT_TRUE(told(host, flac + ": its STREAMINFO declares 4294967396 frames but its frames hold 44100 frames; "
                           "the frames' values are used."))
        << lines(host);
  }
  {
    SCOPED_TRACE("renoise");
    const std::string xrni = dir.file("Long.xrni"), out = dir.file("renoise");
    rn::make_zip(xrni, {{"Instrument.xml", rn::bytes_of(rn::instrument_doc("Long", std::vector<int>(120, 0),
                                                                          {{.name = "Tone", .base_note = 57}}))},
                        {"SampleData/Sample00 (Tone).flac", bytes}});
    std::filesystem::create_directories(out);
    HostFixture host;
    const convert::RunResult r =
        convert::convert_bank_headless(host.bank(), xrni, "wav", out, convert::program_writers(), convert::model_ops());
    ASSERT_TRUE(r.ran) << r.said;
    const std::vector<std::string> written = files_in(out, ".wav");
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(soxi(written[0], "-s"), 44100u);
    EXPECT_EQ(sox_words(written[0], dir.file("back2.raw")), words);
    EXPECT_TRUE(told(host, xrni + " (SampleData/Sample00 (Tone).flac): its STREAMINFO declares 4294967396 frames "
                           "but its frames hold 44100 frames; the frames' values are used."))
        << lines(host);
  }
}

// A Renoise instrument of four FLAC items: a whole one, one whose
// STREAMINFO rate is 1 Hz (metaflac says so; its frames hold 22,050), one cut
// in the middle of a frame, and one whose frames are noise. Converted, the
// second and third are told naming each item, in the window's language,
// with no box; written as WAV files, the fourth is named, not written, and
// the run fails for it.
TEST(FlacStreamInfo, RenoiseItemsAreToldAsLooseFilesAre) {
  for (const char* tool : {"flac", "metaflac", "sox", "soxi"}) ASSERT_TRUE(tool_installed(tool));
  TempDir dir;
  int status = -1;
  const std::string wav = dir.file("tone.wav"), flac = dir.file("tone.flac");
  std::string said = run_tool("sox -n -r 22050 -b 16 -c 1 '" + wav + "' synth 1 sine 440 vol 0.5", &status);
  ASSERT_EQ(status, 0) << said;
  said = run_tool("flac -s -f --no-padding -o '" + flac + "' '" + wav + "'", &status);
  ASSERT_EQ(status, 0) << said;
  const std::vector<uint8_t> good = read_file(flac);
  const std::vector<uint8_t> slow = patched_streaminfo(good, 1, -1, -1);
  ASSERT_TRUE(write_file(dir.file("slow.flac"), slow));
  EXPECT_EQ(run_tool("metaflac --show-sample-rate '" + dir.file("slow.flac") + "'", &status), "1\n");
  std::vector<uint8_t> cut = good;
  cut.resize(good.size() / 2);
  std::vector<uint8_t> noise = good;
  for (size_t i = 42; i < noise.size(); ++i) noise[i] = uint8_t(i * 151 + 7);
  const std::vector<std::string> names = {"Whole", "Slow", "Cut", "Noise"};
  std::vector<rn::DocSample> entries;
  for (const std::string& n : names) entries.push_back({.name = n, .base_note = 57});
  const std::string xrni = dir.file("Four.xrni");
  rn::make_zip(xrni, {{"Instrument.xml", rn::bytes_of(rn::instrument_doc("Four", {0, 1, 2, 3}, entries))},
                      {"SampleData/Sample00 (Whole).flac", good},
                      {"SampleData/Sample01 (Slow).flac", slow},
                      {"SampleData/Sample02 (Cut).flac", cut},
                      {"SampleData/Sample03 (Noise).flac", noise}});
  const std::string slow_line = xrni + " (SampleData/Sample01 (Slow).flac): its STREAMINFO declares 1 channel, 16 bits, "
                                       "1 Hz but its frames hold 1 channel, 16 bits, 22050 Hz; the frames' values are used.";
  const std::string cut_line = xrni + " (SampleData/Sample02 (Cut).flac): only part of its audio could be read (";
  {
    SCOPED_TRACE("sf2Bank");
    TempDir out;
    HostFixture host;
    const convert::RunResult r = convert::convert_bank_headless(host.bank(), xrni, "sf2Bank", out.path(),
                                                                convert::program_writers(), convert::model_ops());
    ASSERT_TRUE(r.ran) << r.said;
    EXPECT_TRUE(told(host, slow_line)) << lines(host);
    EXPECT_TRUE(told(host, cut_line)) << lines(host);
    EXPECT_TRUE(told(host, " of its 22050 frames of audio could be decoded).")) << lines(host);
    for (const auto& box : host.message_box.shown) EXPECT_EQ(box.text.find("(Slow)"), std::string::npos) << box.text;
  }
  {
    SCOPED_TRACE("wav");
    TempDir out;
    HostFixture host;
    const convert::RunResult r = convert::convert_bank_headless(host.bank(), xrni, "wav", out.path(),
                                                                convert::program_writers(), convert::model_ops());
    ASSERT_TRUE(r.ran) << r.said;
    EXPECT_EQ(r.files_written, 3);
    EXPECT_EQ(r.files_failed, 1);
    EXPECT_TRUE(told(host, "(the audio of sample 'Noise' could not be read)")) << lines(host);
    EXPECT_TRUE(told(host, slow_line)) << lines(host);
    EXPECT_TRUE(told(host, cut_line)) << lines(host);
    const std::vector<std::string> written = files_in(out.path(), ".wav");
    ASSERT_EQ(written.size(), 3u);
    for (const std::string& f : written) {
      SCOPED_TRACE(f);
      EXPECT_EQ(soxi(f, "-r"), 22050u);
      EXPECT_EQ(f.find("Noise"), std::string::npos);
    }
  }
  {
    SCOPED_TRACE("Polish");
    HostFixture host;
    SF2& bank = host.bank();
    TForm1State form;
    form.FLanguage = 1;
    form.FPathList = {{false, xrni}};
    form.all_formats = 1;
    ASSERT_TRUE(open_bank(host.document, form, 0));
    form.FBankIndex = 0;
    formats::ModelSamples samples(bank, form);
    std::vector<std::string> notes;
    for (uint16_t i = 0; i < bank.sample_count; ++i) {
      SAMPLEBUFFERS b;
      samples.fetch(i, 1, 16, b);
      notes.push_back(b.read_note);
    }
    ASSERT_EQ(notes.size(), 4u);
    EXPECT_EQ(notes[0], "");
    EXPECT_EQ(notes[1], xrni + " (SampleData/Sample01 (Slow).flac): jego STREAMINFO podaje 1 kanał, 16 bitów, 1 Hz, a "
                               "jego ramki zawierają 1 kanał, 16 bitów, 22050 Hz; użyto wartości ramek.");
    EXPECT_EQ(notes[2].rfind(xrni + " (SampleData/Sample02 (Cut).flac): odczytano tylko część dźwięku (zdekodowano ", 0),
              0u)
        << notes[2];
  }
}

}  // namespace
}  // namespace vrlp::test
