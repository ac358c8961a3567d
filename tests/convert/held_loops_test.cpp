// A loop or play range the model holds backwards or past its sample's end
// is written inside the sample and in order (or not at all) by every
// writer, the status list names the sample, and the peers read each file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>

#include "app/convert/driver.h"
#include "app/convert/writer_registry.h"
#include "formats/halion/halion.h"
#include "formats/halion/params.h"
#include "formats/kontakt/kontakt.h"
#include "model/io/endian.h"
#include "tests/convert/convert_fixture.h"
#include "tests/support/audio_test_support.h"
#include "tests/support/fakes.h"
#include "tests/support/sf2dump_samples.h"

namespace vrlp::test {
namespace {

// An SFZ instrument of three samples of 1000 frames: "back" loops from 800
// back to 200 and plays to 5000, "past" loops 500..5000, "range" plays from
// 900 to 100.
std::string hl_instrument(const TempDir& dir) {
  std::vector<int16_t> tone(1000);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = int16_t((i % 50) * 600 - 15000);
  for (const char* name : {"back", "past", "range"})
    EXPECT_TRUE(write_file(dir.file(std::string(name) + ".wav"),
                           riff_wave({{"fmt ", fmt_body(1, 1, 44100, 16)}, {"data", pcm16(tone)}})));
  const std::string text =
      "<region> sample=back.wav key=60 loop_mode=loop_continuous loop_start=800 loop_end=199 end=4999\n"
      "<region> sample=past.wav key=62 loop_mode=loop_continuous loop_start=500 loop_end=4999\n"
      "<region> sample=range.wav key=64 offset=900 end=99\n";
  const std::string path = dir.file("Loops.sfz");
  EXPECT_TRUE(write_file(path, std::vector<uint8_t>(text.begin(), text.end())));
  return path;
}

// What a peer reads of a file: its frames, and each loop as first and last
// frame played.
struct HlPeerLoop {
  std::string where;
  long frames = 0, first = 0, last = 0;
};

// sndfile-info on a WAV or AIFF file: its frame count and its loops, those
// of the sampler chunk or the two markers (begin, and the end after the
// last frame looped).
void hl_sndfile_loops(const std::string& file, std::vector<HlPeerLoop>& out) {
  int status = -1;
  const std::string text = run_tool("sndfile-info '" + file + "'", &status);
  ASSERT_EQ(status, 0) << text;
  long frames = -1;
  std::vector<std::pair<long, long>> loops;
  std::vector<long> marks;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    long a = 0, b = 0, c = 0, d = 0;
    if (std::sscanf(line.c_str(), " Frames : %ld", &a) == 1) frames = a;
    if (std::sscanf(line.c_str(), " Cue ID : %ld Type : %ld Start : %ld End : %ld", &a, &b, &c, &d) == 4)
      loops.push_back({c, d});
    if (std::sscanf(line.c_str(), " Position : %ld", &a) == 1) marks.push_back(a);
  }
  if (marks.size() == 2) loops.push_back({marks[0], marks[1] - 1});
  ASSERT_GE(frames, 0) << text;
  for (const auto& [first, last] : loops) out.push_back({file, frames, first, last});
}

// Every loop a RIFF file holds, read chunk by chunk (lists descended): the
// records of each "wsmp" (start and length) and "smpl" (first and last
// frame) chunk, against frames, the length of every sample of the fixture.
void hl_riff_loops(const std::string& file, long frames, std::vector<HlPeerLoop>& out) {
  const std::vector<uint8_t> f = read_file(file);
  ASSERT_GE(f.size(), 12u);
  auto u32 = [&](size_t at) { return at + 4 <= f.size() ? long(vrlp::io::get_u32le(&f[at])) : -1L; };
  std::vector<std::pair<size_t, size_t>> spans{{12, f.size()}};
  while (!spans.empty()) {
    auto [at, end] = spans.back();
    spans.pop_back();
    while (at + 8 <= end) {
      const std::string id(reinterpret_cast<const char*>(&f[at]), 4);
      const size_t size = size_t(u32(at + 4));
      const size_t body = at + 8;
      if (id == "LIST" || id == "RIFF") spans.push_back({body + 4, std::min(body + size, end)});
      if (id == "wsmp") {
        const long header = u32(body), count = u32(body + 16);
        for (long k = 0; k < count; ++k) {
          const size_t r = body + size_t(header) + size_t(k) * 16;
          out.push_back({file + " wsmp", frames, u32(r + 8), u32(r + 8) + u32(r + 12) - 1});
        }
      }
      if (id == "smpl") {
        const long count = u32(body + 28);
        for (long k = 0; k < count; ++k) {
          const size_t r = body + 36 + size_t(k) * 24;
          out.push_back({file + " smpl", frames, u32(r + 8), u32(r + 12)});
        }
      }
      at = body + size + (size & 1);
    }
  }
}

// The loops and play ranges of an SFZ text's regions (last frames played
// inclusive), against frames.
void hl_sfz_spans(const std::string& file, long frames, std::vector<HlPeerLoop>& out) {
  const std::vector<uint8_t> bytes = read_file(file);
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  std::map<std::string, long> region;
  auto flush = [&] {
    if (region.count("loop_start") || region.count("loop_end"))
      out.push_back({file + " loop", frames, region["loop_start"], region["loop_end"]});
    if (region.count("offset") || region.count("end"))
      out.push_back({file + " range", frames, region["offset"], region.count("end") ? region["end"] : frames - 1});
    region.clear();
  };
  for (std::string token; in >> token;) {
    if (token.rfind("<region>", 0) == 0) flush();
    const size_t eq = token.find('=');
    if (eq != std::string::npos && std::isdigit(static_cast<unsigned char>(token[eq + 1])))
      region[token.substr(0, eq)] = std::stol(token.substr(eq + 1));
  }
  flush();
}

// The loops and play ranges of a Kontakt program's zones as its text holds
// them (read by our reader's unpacking), against frames.
void hl_nki_spans(const std::string& file, long frames, std::vector<HlPeerLoop>& out) {
  auto kontakt = std::make_unique<KONTAKT>();
  bool incomplete = false;
  ASSERT_EQ(kontakt->unpack(read_file(file), incomplete), 0);
  ASSERT_FALSE(incomplete);
  const std::string& xml = kontakt->xml_text;
  size_t zone = xml.find("<NiSS_Zone ");
  ASSERT_NE(zone, std::string::npos);
  for (; zone != std::string::npos;) {
    const size_t next = xml.find("<NiSS_Zone ", zone + 1);
    const std::string text = xml.substr(zone, next == std::string::npos ? std::string::npos : next - zone);
    const auto value = [&](const std::string& name) {
      const std::string tag = "<V name=\"" + name + "\" value=\"";
      const size_t at = text.find(tag);
      return at == std::string::npos ? -1L : std::stol(text.substr(at + tag.size()));
    };
    const long end = value("sampleEnd");
    out.push_back({file + " range", frames, value("sampleStart"), (end == 0 ? frames : end) - 1});
    if (value("loopStart") >= 0) out.push_back({file + " loop", frames, value("loopStart"), value("loopStart") + value("loopLength") - 1});
    zone = next;
  }
}

// The loops and play ranges of a HALION program's zones (the parameter
// block of each HaSm chunk, read by our reader's code), against frames.
void hl_fxp_spans(const std::string& file, long frames, std::vector<HlPeerLoop>& out) {
  const std::vector<uint8_t> f = read_file(file);
  int zones = 0;
  for (size_t a = 60; a + 16 <= f.size(); ++a) {
    if (std::string(reinterpret_cast<const char*>(&f[a]), 4) != "HaSm") continue;
    ++zones;
    // The block follows two texts.
    size_t p = a + 16;
    for (int k = 0; k < 2; ++k) p += std::string(reinterpret_cast<const char*>(&f[p])).size() + 1;
    formats::HalionParams z;
    std::string error;
    ASSERT_TRUE(formats::decode_halion_params(f.data(), f.size(), p, vrlp::io::get_u32be(&f[a + 8]), z, error)) << error;
    out.push_back({file + " range", frames, long(z.start), long(z.end) - 1});
    out.push_back({file + " loop", frames, long(z.loop_start), long(z.loop_end) - 1});
    a += 8 + vrlp::io::get_u32be(&f[a + 4]) - 1;
  }
  EXPECT_EQ(zones, 3);
}

// The status lines that name sample and say what.
int hl_lines(const HostFixture& host, const std::string& sample, const std::string& what) {
  return int(std::count_if(host.progress.status.begin(), host.progress.status.end(), [&](const std::string& l) {
    return l.find("'" + sample + "'") != std::string::npos && l.find(what) != std::string::npos;
  }));
}

// Puts the HALION and Kontakt writers' options back when a test ends.
struct HlProgramOptionsReset {
  ~HlProgramOptionsReset() {
    halion_module().reset();
    kontakt_module().reset();
  }
};

constexpr const char* kHlLoopLost = "runs backwards or past the sample's end";

// Each writer whose files carry loops: the peer reads every file, no loop
// runs backwards or past its audio, and both held loops are named once.
TEST(HeldLoops, NoWriterWritesALoopBackwardsOrPastTheSample) {
  const HlProgramOptionsReset reset;
  for (const char* tool : {"sf2dump", "dlsdump", "gigdump", "sndfile-info"}) ASSERT_TRUE(tool_installed(tool));
  TempDir src;
  const std::string sfz = hl_instrument(src);
  const struct {
    const char* key;
    const char* tool;  // the peer of the files that are not WAVs
    bool range;        // the file holds the zones' play ranges (GigaStudio: their starts)
  } cases[] = {{"sf2Bank", "sf2dump", true}, {"dlsBank", "dlsdump", false}, {"gigBank", "gigdump", true},
               {"gig3Bank", "gigdump", true}, {"sfzet_wave", "", true},  {"akp16", "", false},
               {"sts", "", false},             {"kontaktStruct", "", true}, {"halion", "", true},
               {"wav", "", false},             {"aif", "", false},
               {"emulatorx", "", false},       {"stank", "", false},     {"tyros", "", false},
               {"ds404", "", true},            {"newformat", "", false}, {"wusik", "", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    TempDir out;
    HostFixture host;
    const convert::RunResult r = convert::convert_bank_headless(host.bank(), sfz, c.key, out.path(),
                                                                convert::program_writers(), convert::model_ops());
    ASSERT_TRUE(r.ran);
    EXPECT_GT(r.files_written, 0);
    EXPECT_EQ(r.files_failed, 0);
    std::vector<HlPeerLoop> loops;
    for (const std::string& f : all_files_under(out.path())) {
      const std::string ext = std::filesystem::path(f).extension().string();
      if (ext == ".wav" || ext == ".aif") {
        ASSERT_NO_FATAL_FAILURE(hl_sndfile_loops(f, loops));
      } else if (ext == ".sfz") {
        hl_sfz_spans(f, 1000, loops);
      } else if (ext == ".nki") {
        ASSERT_NO_FATAL_FAILURE(hl_nki_spans(f, 1000, loops));
      } else if (ext == ".fxp") {
        ASSERT_NO_FATAL_FAILURE(hl_fxp_spans(f, 1000, loops));
      } else if (std::string(c.tool) == "sf2dump") {
        std::map<std::string, DumpedSample> samples;
        ASSERT_NO_FATAL_FAILURE(sf2dump_samples(f, samples));
        for (const auto& [name, s] : samples) loops.push_back({name, s.frames, s.loop_start, s.loop_end - 1});
      } else if (*c.tool) {
        // dlsdump and gigdump count the loops they read; the records are
        // read here.
        int status = -1;
        const std::string dump = run_tool(std::string(c.tool) + " '" + f + "'", &status);
        EXPECT_EQ(status, 0) << dump;
        EXPECT_NE(dump.find("\"past\""), std::string::npos) << dump;
        EXPECT_NE(dump.find("Loops=1"), std::string::npos) << dump;
        ASSERT_NO_FATAL_FAILURE(hl_riff_loops(f, 1000, loops));
      }
    }
    for (const HlPeerLoop& l : loops) {
      SCOPED_TRACE(l.where);
      // A loop of no frames (its last frame just before its first) loops
      // nothing; none runs backwards.
      EXPECT_LE(l.first, l.last + 1);
      EXPECT_GE(l.first, 0);
      EXPECT_LT(l.last, l.frames);
    }
    std::string said;
    for (const std::string& l : host.progress.status) said += l + "\n";
    for (const char* sample : {"back", "past"}) EXPECT_EQ(hl_lines(host, sample, kHlLoopLost), 1) << sample << "\n" << said;
    EXPECT_EQ(hl_lines(host, "range", kHlLoopLost), 0);
    EXPECT_EQ(hl_lines(host, "range", "starts past its end"), c.range ? 1 : 0);
  }
}

}  // namespace
}  // namespace vrlp::test
