// A loop or play range the model holds backwards or past its sample's end
// is written inside the sample and in order (or not at all) by every
// writer, the status list names the sample, and the peers read each file:
// also the loops of zones that share their sample, and a loop wholly past
// its sample, which is left out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <zlib.h>

#include "app/browser/folder_browser.h"
#include "app/convert/driver.h"
#include "app/convert/writer_registry.h"
#include "formats/emulatorx/emulatorx.h"
#include "formats/halion/halion.h"
#include "formats/halion/params.h"
#include "formats/kontakt/kontakt.h"
#include "model/io/endian.h"
#include "tests/convert/convert_fixture.h"
#include "tests/formats/akai_fixture.h"
#include "tests/formats/dls_fixture.h"
#include "tests/formats/ds404_fixture.h"
#include "tests/formats/emulatorx_fixture.h"
#include "tests/formats/giga_fixture.h"
#include "tests/formats/halion_fixture.h"
#include "tests/formats/kontakt_fixture.h"
#include "tests/formats/sampletank_fixture.h"
#include "tests/formats/wusik_fixture.h"
#include "tests/support/audio_test_support.h"
#include "tests/support/fakes.h"
#include "tests/support/pitch.h"
#include "tests/support/sf2_fixture.h"
#include "tests/support/sf2dump_samples.h"

namespace vrlp::test {
namespace {

// An SFZ instrument of five samples of 1000 frames: "back" loops from 800
// back to 199 and plays to 5000, "past" loops 500..5000, "range" plays from
// 900 to 100; three zones share "shared", looping it 100..500, from 900
// back to 199 and 300..5000; "gone" loops 2000..3000, wholly past its audio.
// The reader puts the loops stated backwards in order (199..800 and
// 199..900, the last frames looped included) and the others inside their
// samples, and names their samples (HlPastLoops puts the latter back).
std::string hl_instrument(const TempDir& dir) {
  std::vector<int16_t> tone(1000);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = int16_t((i % 50) * 600 - 15000);
  for (const char* name : {"back", "past", "range", "shared", "gone"})
    EXPECT_TRUE(write_file(dir.file(std::string(name) + ".wav"),
                           riff_wave({{"fmt ", fmt_body(1, 1, 44100, 16)}, {"data", pcm16(tone)}})));
  const std::string text =
      "<region> sample=back.wav key=60 loop_mode=loop_continuous loop_start=800 loop_end=199 end=4999\n"
      "<region> sample=past.wav key=62 loop_mode=loop_continuous loop_start=500 loop_end=4999\n"
      "<region> sample=range.wav key=64 offset=900 end=99\n"
      "<region> sample=shared.wav key=66 loop_mode=loop_continuous loop_start=100 loop_end=499\n"
      "<region> sample=shared.wav key=67 loop_mode=loop_continuous loop_start=900 loop_end=199\n"
      "<region> sample=shared.wav key=68 loop_mode=loop_continuous loop_start=300 loop_end=4999\n"
      "<region> sample=gone.wav key=70 loop_mode=loop_continuous loop_start=2000 loop_end=2999\n";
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
  // It corrects a sampler chunk whose size disagrees with its loop count;
  // it takes sampler data behind the loops (STS's "CWDT" block) for one more.
  if (text.find("Cue ID : 1413764931") == std::string::npos) {
    EXPECT_EQ(text.find("should have been"), std::string::npos) << text;
  }
  long frames = -1;
  std::vector<std::pair<long, long>> loops;
  std::vector<long> marks;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    long a = 0, b = 0, c = 0, d = 0;
    if (std::sscanf(line.c_str(), " Frames : %ld", &a) == 1) frames = a;
    // (Not the "CWDT" block it reads as one more loop.)
    if (std::sscanf(line.c_str(), " Cue ID : %ld Type : %ld Start : %ld End : %ld", &a, &b, &c, &d) == 4 &&
        a != 1413764931)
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
// Each chunk's size agrees with its loop count (a GigaStudio dimension
// region's "wsmp" is 36 bytes whatever it holds, as GigaStudio's own files).
void hl_riff_loops(const std::string& file, long frames, std::vector<HlPeerLoop>& out) {
  const std::vector<uint8_t> f = read_file(file);
  ASSERT_GE(f.size(), 12u);
  auto u32 = [&](size_t at) { return at + 4 <= f.size() ? long(vrlp::io::get_u32le(&f[at])) : -1L; };
  // A GigaStudio wave's "smpl" is 60 bytes whatever it holds, as libgig writes it.
  const bool giga = std::filesystem::path(file).extension() == ".gig";
  struct Span {
    size_t at, end;
    bool dimension;  // inside a dimension region's "3ewl" list
  };
  std::vector<Span> spans{{12, f.size(), false}};
  while (!spans.empty()) {
    auto [at, end, dimension] = spans.back();
    spans.pop_back();
    while (at + 8 <= end) {
      const std::string id(reinterpret_cast<const char*>(&f[at]), 4);
      const size_t size = size_t(u32(at + 4));
      const size_t body = at + 8;
      if ((id == "LIST" || id == "RIFF") && body + 4 <= end)
        spans.push_back({body + 4, std::min(body + size, end),
                         std::string(reinterpret_cast<const char*>(&f[body]), 4) == "3ewl"});
      if (id == "wsmp") {
        const long header = u32(body), count = u32(body + 16);
        if (!dimension) {
          EXPECT_EQ(long(size), header + 16 * count) << file << ": the wsmp at " << at;
        }
        for (long k = 0; k < count; ++k) {
          const size_t r = body + size_t(header) + size_t(k) * 16;
          out.push_back({file + " wsmp", frames, u32(r + 8), u32(r + 8) + u32(r + 12) - 1});
        }
      }
      if (id == "smpl") {
        const long count = u32(body + 28);
        if (!giga) {
          EXPECT_EQ(long(size), 36 + 24 * count + u32(body + 32)) << file << ": the smpl at " << at;
        }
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

// The XML text of a Kontakt program, inflated here by zlib from the bytes
// behind its header (170 bytes behind a "Kon2"/"Kon3"/"4noK" mark at byte
// 20, else 36), or the file itself when it is plain XML.
std::string hl_nki_text(const std::vector<uint8_t>& f) {
  if (f.size() >= 6 && std::memcmp(f.data(), "<?xml ", 6) == 0) return std::string(f.begin(), f.end());
  bool marked = false;
  for (const char* mark : {"Kon2", "2noK", "Kon3", "3noK", "4noK"})
    marked |= f.size() >= 24 && std::memcmp(&f[20], mark, 4) == 0;
  const size_t skip = marked ? 170 : 36;
  if (f.size() <= skip) return std::string();
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::string();
  z.next_in = const_cast<Bytef*>(f.data() + skip);
  z.avail_in = uInt(f.size() - skip);
  std::string out;
  char piece[16384];
  int status = Z_OK;
  while (status == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(piece);
    z.avail_out = sizeof piece;
    status = inflate(&z, Z_NO_FLUSH);
    out.append(piece, sizeof piece - z.avail_out);
  }
  inflateEnd(&z);
  EXPECT_EQ(status, Z_STREAM_END);
  return out;
}

// The loops and play ranges of a Kontakt program's zones as its text holds
// them, against frames.
void hl_nki_spans(const std::string& file, long frames, std::vector<HlPeerLoop>& out) {
  const std::string xml = hl_nki_text(read_file(file));
  size_t zone = xml.find("<NiSS_Zone ");
  ASSERT_NE(zone, std::string::npos) << xml.substr(0, 200);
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

// The loops and play ranges of a HALION program's zones, read here from the
// bytes of each HaSm chunk: the parameter block behind its two texts, of
// version 4111 and later, holds three lists (of 24, 24 and 8 bytes an
// entry, their counts at 3, at the first's end + 43 and at the second's
// end + 52) and two tables behind them (of 12 bytes an entry), then the
// fixed fields: the loop start and end at 26 and 34 (big-endian doubles),
// the loop mode at 73, the play start and end at 218 and 226.
void hl_fxp_spans(const std::string& file, long frames, int zone_count, std::vector<HlPeerLoop>& out) {
  const std::vector<uint8_t> f = read_file(file);
  auto be32 = [&](size_t at) { return at + 4 <= f.size() ? uint32_t(f[at]) << 24 | uint32_t(f[at + 1]) << 16 | uint32_t(f[at + 2]) << 8 | f[at + 3] : 0u; };
  auto f64 = [&](size_t at) {
    uint64_t bits = 0;
    for (size_t k = 0; k < 8; ++k) bits = bits << 8 | (at + k < f.size() ? f[at + k] : 0);
    double d = 0;
    std::memcpy(&d, &bits, 8);
    return d;
  };
  int zones = 0;
  for (size_t a = 60; a + 16 <= f.size(); ++a) {
    if (std::string(reinterpret_cast<const char*>(&f[a]), 4) != "HaSm") continue;
    ++zones;
    const uint32_t version = be32(a + 8);
    ASSERT_GE(version, 4111u) << file;
    size_t p = a + 16;
    for (int k = 0; k < 2; ++k) p += std::string(reinterpret_cast<const char*>(&f[p])).size() + 1;
    const size_t t1 = p + 68 + 4 + 24 * size_t(f[p + 68 + 3] & 0x3F);
    const size_t t2 = t1 + 40 + 4 + 24 * size_t(f[t1 + 40 + 3] & 0x3F);
    const size_t tail = t2 + 52 + 4 + 8 * size_t(be32(t2 + 52));
    ASSERT_LT(tail + 8, f.size()) << file;
    const size_t n4 = f[tail + 5], n5 = f[tail + 6 + 12 * n4 + 1];
    const size_t b = tail + 4 + 2 + 12 * n4 + 2 + 12 * n5 + 112 + (version >= 4112 ? 48 : 0);
    ASSERT_LT(b + 234, f.size()) << file;
    out.push_back({file + " range", frames, std::lround(f64(b + 218)), std::lround(f64(b + 226)) - 1});
    if (f[b + 73] != 0) out.push_back({file + " loop", frames, std::lround(f64(b + 26)), std::lround(f64(b + 34)) - 1});
    a += 8 + be32(a + 4) - 1;
  }
  EXPECT_EQ(zones, zone_count);
}

// The loops of a SoundFont's instrument zones as sf2dump lists them (in the
// frames of their samples), against the frames of the samples' headers.
void hl_sf2dump_zone_loops(const std::string& file, const std::map<std::string, DumpedSample>& samples,
                           std::vector<HlPeerLoop>& out) {
  int status = -1;
  const std::string dump = run_tool("sf2dump '" + file + "'", &status);
  ASSERT_EQ(status, 0) << dump;
  std::istringstream in(dump.substr(dump.find("Instruments (")));
  for (std::string line; std::getline(in, line);) {
    const size_t name = line.find("Sample: "), loop = line.find("Loop Start: ");
    if (name == std::string::npos || loop == std::string::npos) continue;
    const std::string sample = line.substr(name + 8, line.find(',', name) - name - 8);
    long a = 0, b = 0;
    ASSERT_EQ(std::sscanf(line.c_str() + loop, "Loop Start: %ld, Loop End: %ld", &a, &b), 2) << line;
    ASSERT_TRUE(samples.count(sample)) << line;
    out.push_back({file + " zone of " + sample, samples.at(sample).frames, a, b - 1});
  }
}

// A source converted by sf2Bank into one SoundFont: what was said, the file,
// and the zone loops sf2dump lists in it.
struct HlToSf2 {
  std::string said, file;
  std::vector<HlPeerLoop> loops;
};
void hl_to_sf2(HostFixture& host, const std::string& source, const TempDir& out, HlToSf2& got) {
  const convert::RunResult r = convert::convert_bank_headless(host.bank(), source, "sf2Bank", out.path(),
                                                              convert::program_writers(), convert::model_ops());
  for (const std::string& l : host.progress.status) got.said += l + "\n";
  ASSERT_TRUE(r.ran) << got.said;
  ASSERT_EQ(r.files_written, 1) << got.said;
  const std::vector<std::string> files = all_files_under(out.path());
  ASSERT_EQ(files.size(), 1u);
  got.file = files[0];
  std::map<std::string, DumpedSample> samples;
  ASSERT_NO_FATAL_FAILURE(sf2dump_samples(got.file, samples));
  ASSERT_NO_FATAL_FAILURE(hl_sf2dump_zone_loops(got.file, samples, got.loops));
}

// The play ranges and loops of a DS-404 patch's sample headers (353 bytes
// after the 432 of the head and the 20 of each layer entry, the 16-bit words
// behind each), against the words each holds.
void hl_ds404_spans(const std::string& file, std::vector<HlPeerLoop>& out) {
  const std::vector<uint8_t> b = read_file(file);
  ASSERT_GE(b.size(), 432u);
  size_t pos = 432 + 20 * size_t(get32(b, 424));
  for (uint32_t k = 0, n = get32(b, 428); k < n; ++k) {
    ASSERT_LE(pos + 353, b.size());
    const long words = long(get32(b, pos + 260));
    out.push_back({file + " range", words, geti32(b, pos + 292), long(geti32(b, pos + 296)) - 1});
    if (geti32(b, pos + 300) != 0) out.push_back({file + " loop", words, geti32(b, pos + 308), geti32(b, pos + 312)});
    pos += 353 + 2 * size_t(words);
  }
}

// The loops of a Tyros voice's wave chunks ("NWDT", big-endian): a looped
// wave (flag 0) loops from its start for its length, inside its frames.
void hl_tyros_loops(const std::string& file, std::vector<HlPeerLoop>& out) {
  const std::vector<uint8_t> b = read_file(file);
  auto be = [&](size_t at) { return long(vrlp::io::get_u32be(&b[at])); };
  for (size_t at = 0; at + 60 <= b.size(); ++at) {
    if (std::memcmp(&b[at], "NWDT", 4) != 0) continue;
    const size_t body = at + 8;
    const bool two = b[body] == 1;
    const long frames = be(body + 4) / 2;
    if (b[body + (two ? 22 : 18)] != 0) continue;  // not looped
    const long start = be(body + (two ? 28 : 20)), length = be(body + (two ? 36 : 28));
    out.push_back({file + " wave", frames, start, start + length - 1});
  }
}

// The loops of Emulator X sample files ("E5S1": byte positions of the
// channels' first and last words and of the loops, the looped byte and the
// word size behind them).
void hl_emulatorx_loops(const std::string& file, std::vector<HlPeerLoop>& out) {
  const std::vector<uint8_t> b = read_file(file);
  for (size_t at = 0; at + 8 + 118 <= b.size(); ++at) {
    if (std::memcmp(&b[at], "E5S1", 4) != 0) continue;
    const size_t p = at + 8 + 74;  // the eight positions, behind the word 11521
    if (b[p - 2] != 0x01 || b[p - 1] != 0x2D) continue;  // the table of contents' entry
    const long word = b[p + 43];
    ASSERT_GT(word, 0) << file;
    const long left = long(get32(b, p)), last = long(get32(b, p + 8)), loop_start = long(get32(b, p + 16)),
               loop_end = long(get32(b, p + 24));
    if (b[p + 38] != 0)
      out.push_back({file + " left", (last - left) / word + 1, (loop_start - left) / word, (loop_end - left) / word});
  }
}

// The loops of a SampleTank instrument's sample entries (32 bytes each at its
// end): a loop start of -1 is none, the end frame is the loop's end.
void hl_sampletank_loops(const std::string& file, std::vector<HlPeerLoop>& out) {
  const StWritten w(read_file(file));
  ASSERT_GT(w.samples, 0u) << file;
  for (uint32_t i = 0; i < w.samples; ++i) {
    const long frames = long(uint32_t(w.entry_i(i, 12))) / (2 * std::max(1, w.entry_i(i, 4)));
    if (w.entry_i(i, 20) != -1) out.push_back({file + " entry", frames, w.entry_i(i, 20), w.entry_i(i, 16) - 1});
  }
}

// The loops of a native bank's sample records ("[SL]") and of its zones
// ("[ZN]") that loop over a loop of their own, against the frames of the
// sample each names; the chunks follow the 128-byte head.
void hl_native_loops(const std::string& file, std::vector<HlPeerLoop>& out) {
  const std::vector<uint8_t> b = read_file(file);
  std::vector<long> frames;
  std::vector<std::pair<uint32_t, std::pair<long, long>>> zones;
  for (size_t pos = 128; pos + 8 <= b.size();) {
    const std::string id(reinterpret_cast<const char*>(&b[pos]), 4);
    const size_t size = get32(b, pos + 4), body = pos + 8;
    if (id == "[SL]" && body + 40 <= b.size()) {
      const long channels = b[body + 4] ? b[body + 4] : 1, word = (b[body + 5] ? b[body + 5] : 16) / 8;
      frames.push_back(long(get32(b, body + 16)) / word / channels);
      if (b[body + 7] != 0) out.push_back({file + " sample", frames.back(), geti32(b, body + 28), geti32(b, body + 32) - 1});
    }
    if (id == "[ZN]" && body + 24 <= b.size() && b[body + 13] >= 3 && b[body + 13] <= 5 &&
        get32(b, body + 16) != get32(b, body + 20))
      zones.push_back({get32(b, body + 4) & 0xFFFF, {geti32(b, body + 16), geti32(b, body + 20) - 1}});
    pos = body + size;
  }
  for (const auto& [sample, loop] : zones) {
    ASSERT_LT(sample, frames.size()) << file;
    out.push_back({file + " zone", frames[sample], loop.first, loop.second});
  }
}

// The loops of a Wusikstation sample set's chunks (the last frame looped is
// inclusive), against each chunk's frames.
void hl_wusik_loops(const std::string& file, std::vector<HlPeerLoop>& out) {
  const WsFile set = ws_parse(read_file(file));
  ASSERT_FALSE(set.chunks.empty()) << file;
  for (const WsChunk& c : set.chunks)
    if (c.loop_start >= 0) out.push_back({file + " chunk", c.channels == 2 ? c.length / 2 : c.length, c.loop_start, c.loop_end});
}

// The loops of a Renoise instrument's samples ("Forward" loops, the end
// exclusive), against the frames of the FLAC stream of each as metaflac
// reads it.
void hl_renoise_loops(const std::string& file, const std::string& work, std::vector<HlPeerLoop>& out) {
  int status = -1;
  const std::string said = run_tool("unzip -q -o -d '" + work + "' '" + file + "'", &status);
  ASSERT_EQ(status, 0) << said;
  std::vector<std::string> flacs;
  for (const auto& e : std::filesystem::directory_iterator(work + "/SampleData")) flacs.push_back(e.path().string());
  std::sort(flacs.begin(), flacs.end());
  const std::vector<uint8_t> bytes = read_file(work + "/Instrument.xml");
  const std::string xml(bytes.begin(), bytes.end());
  size_t at = 0;
  for (const std::string& flac : flacs) {
    at = xml.find("<LoopMode>", at);
    ASSERT_NE(at, std::string::npos) << xml;
    const auto value = [&](const std::string& tag) {
      const size_t v = xml.find("<" + tag + ">", at) + tag.size() + 2;
      return xml.substr(v, xml.find('<', v) - v);
    };
    const long frames = std::stol(run_tool("metaflac --show-total-samples '" + flac + "'", &status));
    ASSERT_EQ(status, 0) << flac;
    if (value("LoopMode") != "Off")
      out.push_back({flac, frames, std::stol(value("LoopStart")), std::stol(value("LoopEnd")) - 1});
    ++at;
  }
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
constexpr const char* kHlLoopKept = "written inside the sample, in order";
constexpr const char* kHlLoopLeftOut = "the sample is written without it";
constexpr const char* kHlLoopReversed = "runs backwards: read with its start and end swapped";

// The loudness (RMS, its mean taken off) of x between from and to seconds.
double hl_level(const std::vector<float>& x, double from, double to) {
  const size_t a = size_t(from * 44100), b = std::min(x.size(), size_t(to * 44100));
  if (b <= a) return 0;
  double mean = 0, sum = 0;
  for (size_t i = a; i < b; ++i) mean += x[i];
  mean /= double(b - a);
  for (size_t i = a; i < b; ++i) sum += (x[i] - mean) * (x[i] - mean);
  return std::sqrt(sum / double(b - a));
}

// The loops of "shared" a file keeps: each zone's own (All; a format with
// one loop per stored sample stores the sample once for each), or none
// (None: the sample's own, where the file holds only that).
enum class HlShared { All, None };

// A writer whose files carry loops.
struct HlWriter {
  const char* key;
  const char* tool;  // the peer of the files that are not WAVs
  bool range;        // the file holds the zones' play ranges (GigaStudio: their starts)
  HlShared shared;
  // The records a zone that loops its sample's loop leaves in the files: the
  // sample's, and the zone's where the file keeps both (a Kontakt or HALION
  // zone and its sample file; a GigaStudio region and its dimension region
  // each hold one).
  int records;
};
void PrintTo(const HlWriter& w, std::ostream* os) { *os << w.key; }

const HlWriter kHlWriters[] = {
    {"sf2Bank", "sf2dump", true, HlShared::All, 2}, {"dlsBank", "dlsdump", false, HlShared::All, 2},
    {"gigBank", "gigdump", true, HlShared::All, 3}, {"gig3Bank", "gigdump", true, HlShared::All, 3},
    {"sfzet_wave", "", true, HlShared::All, 1}, {"akp16", "", false, HlShared::All, 1},
    {"sts", "", false, HlShared::All, 1}, {"kontaktStruct", "", true, HlShared::All, 2},
    {"halion", "", true, HlShared::All, 2}, {"wav", "", false, HlShared::None, 1},
    {"aif", "", false, HlShared::None, 1}, {"emulatorx", "", false, HlShared::All, 1},
    {"stank", "", false, HlShared::All, 1}, {"tyros", "", false, HlShared::All, 1},
    {"ds404", "", true, HlShared::All, 1}, {"newformat", "", false, HlShared::All, 1},
    {"wusik", "", false, HlShared::All, 1}, {"renoise", "", false, HlShared::All, 1}};

// Every loop and play range the files under out keep, read by the writer's
// peer or from the file's own layout (halion_zones: the zones of its
// program); checks each RIFF chunk's size against its loop count, and that
// dlsdump and gigdump read the sample named (when given).
void hl_written_loops(const HlWriter& c, const std::string& out, const std::string& work, int halion_zones,
                      const char* named, std::vector<HlPeerLoop>& loops) {
  for (const std::string& f : all_files_under(out)) {
    const std::string ext = std::filesystem::path(f).extension().string();
    if (ext == ".wav" || ext == ".aif") {
      ASSERT_NO_FATAL_FAILURE(hl_sndfile_loops(f, loops));
      std::vector<HlPeerLoop> again;  // the sizes of its chunks only
      if (ext == ".wav") {
        ASSERT_NO_FATAL_FAILURE(hl_riff_loops(f, 1000, again));
      }
    } else if (ext == ".sfz") {
      hl_sfz_spans(f, 1000, loops);
    } else if (ext == ".nki") {
      ASSERT_NO_FATAL_FAILURE(hl_nki_spans(f, 1000, loops));
    } else if (ext == ".fxp") {
      ASSERT_NO_FATAL_FAILURE(hl_fxp_spans(f, 1000, halion_zones, loops));
    } else if (ext == ".404") {
      ASSERT_NO_FATAL_FAILURE(hl_ds404_spans(f, loops));
    } else if (ext == ".tvn") {
      ASSERT_NO_FATAL_FAILURE(hl_tyros_loops(f, loops));
    } else if (ext == ".ebl") {
      ASSERT_NO_FATAL_FAILURE(hl_emulatorx_loops(f, loops));
    } else if (ext == ".sti") {
      ASSERT_NO_FATAL_FAILURE(hl_sampletank_loops(f, loops));
    } else if (ext == ".bank") {
      ASSERT_NO_FATAL_FAILURE(hl_native_loops(f, loops));
    } else if (ext == ".WusikSND") {
      ASSERT_NO_FATAL_FAILURE(hl_wusik_loops(f, loops));
    } else if (ext == ".xrni") {
      ASSERT_NO_FATAL_FAILURE(hl_renoise_loops(f, work, loops));
    } else if (std::string(c.tool) == "sf2dump") {
      std::map<std::string, DumpedSample> samples;
      ASSERT_NO_FATAL_FAILURE(sf2dump_samples(f, samples));
      for (const auto& [name, s] : samples) loops.push_back({name, s.frames, s.loop_start, s.loop_end - 1});
      ASSERT_NO_FATAL_FAILURE(hl_sf2dump_zone_loops(f, samples, loops));
    } else if (*c.tool) {
      // dlsdump and gigdump read the file and count the loops they read;
      // the records are read here.
      int status = -1;
      const std::string dump = run_tool(std::string(c.tool) + " '" + f + "'", &status);
      EXPECT_EQ(status, 0) << dump;
      if (named) {
        EXPECT_NE(dump.find("\"" + std::string(named) + "\""), std::string::npos) << dump;
      }
      EXPECT_NE(dump.find("Loops=1"), std::string::npos) << dump;
      ASSERT_NO_FATAL_FAILURE(hl_riff_loops(f, 1000, loops));
    }
  }
}

// The model's own operations, but the loops of the instrument of
// hl_instrument that its reader read inside their samples are put back past
// them, as the model may hold them (a loop edit, a sample cut short): the
// writers hold them.
class HlPastLoops : public convert::ForwardingModelOps {
 public:
  HlPastLoops() : ForwardingModelOps(convert::model_ops()) {}
  bool open_bank(SF2& bank, TForm1State& form, int n, BankExtras& extras, std::string* error) override {
    if (!ops_.open_bank(bank, form, n, extras, error)) return false;
    const auto past = [](int32_t& start, int32_t& end, const std::string& name) {
      if (name == "past" && start == 500 && end == 1000) end = 5000;
      if (name == "shared" && start == 300 && end == 1000) end = 5000;
      if (name == "gone" && start == 0 && end == 1000) start = 2000, end = 3000;
    };
    for (uint32_t z = 0; z < bank.zone_count; ++z)
      if (bank.zones[z].sample < bank.sample_count)
        past(bank.zones[z].loop_start, bank.zones[z].loop_end, get_text(bank.samples[bank.zones[z].sample].name));
    for (uint32_t s = 0; s < bank.sample_count; ++s)
      past(bank.samples[s].loop_start, bank.samples[s].loop_end, get_text(bank.samples[s].name));
    return true;
  }
};

class HeldLoopsByWriter : public ::testing::TestWithParam<HlWriter> {
 protected:
  HlProgramOptionsReset reset_;
};

std::string hl_writer_name(const ::testing::TestParamInfo<HlWriter>& info) { return info.param.key; }

// Each writer: the peer (or the file's own layout, read here) gives every
// loop each file keeps, none runs backwards or past its audio, the zones
// sharing a sample keep their own loops, the loop wholly past its sample is
// left out, and each sample is named once of each kind. FluidSynth plays
// the shared sample's backwards loop held from the SoundFont, and the DLS
// collection with its loop left out at its pitch.
TEST_P(HeldLoopsByWriter, NoLoopBackwardsOrPastTheSample) {
  const HlWriter& c = GetParam();
  for (const char* tool : {"sf2dump", "dlsdump", "gigdump", "sndfile-info", "fluidsynth", "metaflac", "unzip"})
    ASSERT_TRUE(tool_installed(tool));
  TempDir src, out, work;
  const std::string sfz = hl_instrument(src);
  HostFixture host;
  HlPastLoops ops;
  const convert::RunResult r =
      convert::convert_bank_headless(host.bank(), sfz, c.key, out.path(), convert::program_writers(), ops);
  ASSERT_TRUE(r.ran);
  EXPECT_GT(r.files_written, 0);
  EXPECT_EQ(r.files_failed, 0);
  std::vector<HlPeerLoop> loops;
  ASSERT_NO_FATAL_FAILURE(hl_written_loops(c, out.path(), work.path(), 7, "past", loops));
  ASSERT_FALSE(loops.empty());
  std::set<std::pair<long, long>> kept;
  for (const HlPeerLoop& l : loops) {
    SCOPED_TRACE(l.where);
    // Every loop holds a frame at least, inside the audio.
    EXPECT_LE(l.first, l.last);
    EXPECT_GE(l.first, 0);
    EXPECT_LT(l.last, l.frames);
    kept.insert({l.first, l.last});
  }
  // "back" read in order and "past" held inside its sample, and those of
  // "shared" the file keeps (first and last frames looped).
  std::vector<std::pair<long, long>> wanted{{199, 800}, {500, 999}};
  if (c.shared == HlShared::All) wanted.insert(wanted.end(), {{100, 499}, {199, 900}, {300, 999}});
  for (const auto& w : wanted) EXPECT_TRUE(kept.count(w)) << w.first << ".." << w.second;
  std::string said;
  for (const std::string& l : host.progress.status) said += l + "\n";
  EXPECT_EQ(hl_lines(host, "past", kHlLoopKept), 1) << said;
  // The reader read the loops past their samples inside them, and named them.
  for (const char* sample : {"past", "shared", "gone"})
    EXPECT_EQ(hl_lines(host, sample, "lies outside the sample: read inside it"), 1) << sample << "\n" << said;
  // The loops stated backwards reach the writers in order, named by the reader.
  EXPECT_EQ(hl_lines(host, "back", kHlLoopKept), 0) << said;
  for (const char* sample : {"back", "shared"})
    EXPECT_EQ(hl_lines(host, sample, kHlLoopReversed), 1) << sample << "\n" << said;
  EXPECT_EQ(hl_lines(host, "shared", kHlLoopKept), c.shared == HlShared::All ? 1 : 0) << said;
  EXPECT_EQ(hl_lines(host, "shared", kHlLoopLeftOut), 0) << said;
  EXPECT_EQ(hl_lines(host, "gone", kHlLoopLeftOut), 1) << said;
  EXPECT_EQ(hl_lines(host, "gone", kHlLoopKept), 0) << said;
  EXPECT_EQ(hl_lines(host, "range", kHlLoopLost), 0);
  EXPECT_EQ(hl_lines(host, "range", "starts past its end"), c.range ? 1 : 0);

  // Held 1.5 s, keys 67 and 60 go on sounding through their loops: from
  // the SoundFont (a one-frame loop at frame 0 stops at once), and from
  // the DLS at the tone's pitch (50 frames a period; a "wsmp" whose size
  // disagrees with its loop count plays the whole instrument off pitch).
  if (c.key == std::string("sf2Bank") || c.key == std::string("dlsBank")) {
    const std::vector<std::string> files = all_files_under(out.path());
    ASSERT_EQ(files.size(), 1u);
    const std::vector<float> x = pitch::render_notes(files[0], 0, 0, {67, 60}, work.file("r"));
    ASSERT_GT(x.size(), size_t(2.0 * 44100)) << files[0];
    for (const double at : {0.0, 1.0}) EXPECT_GT(hl_level(x, at + 0.3, at + 0.55), 0.01) << at;
    const double period = pitch::period_of(x, size_t(1.3 * 44100), 4000, 20, 200);
    EXPECT_NEAR(period, 50.0, 0.5);
  }
}

// The model's own operations, but every zone of the bank opened takes the
// loop given (0..0: none of its own, it plays its sample's loop).
class HlZoneLoops : public convert::ForwardingModelOps {
 public:
  HlZoneLoops(int32_t start, int32_t end) : ForwardingModelOps(convert::model_ops()), start_(start), end_(end) {}
  bool open_bank(SF2& bank, TForm1State& form, int n, BankExtras& extras, std::string* error) override {
    if (!ops_.open_bank(bank, form, n, extras, error)) return false;
    for (uint32_t z = 0; z < bank.zone_count; ++z) bank.zones[z].loop_start = start_, bank.zones[z].loop_end = end_;
    return true;
  }

 private:
  int32_t start_, end_;
};

// One looping zone over "plain", a sample of 1000 frames whose WAV loops
// 250..749, its zone given the loop start..end, converted by c: the loops
// the files keep, play ranges left out.
void hl_plain_loops(const HlWriter& c, int32_t start, int32_t end, HostFixture& host,
                    std::vector<HlPeerLoop>& loops) {
  TempDir src, out, work;
  std::vector<int16_t> tone(1000);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = int16_t((i % 50) * 600 - 15000);
  std::vector<uint8_t> smpl(60, 0);
  vrlp::io::put_u32le(&smpl[12], 60);   // unity note
  vrlp::io::put_u32le(&smpl[28], 1);    // one loop
  vrlp::io::put_u32le(&smpl[44], 250);  // from frame 250
  vrlp::io::put_u32le(&smpl[48], 749);  // to frame 749
  ASSERT_TRUE(write_file(src.file("plain.wav"),
                         riff_wave({{"fmt ", fmt_body(1, 1, 44100, 16)}, {"data", pcm16(tone)}, {"smpl", smpl}})));
  const std::string text = "<region> sample=plain.wav key=60 loop_mode=loop_continuous\n";
  ASSERT_TRUE(write_file(src.file("Plain.sfz"), std::vector<uint8_t>(text.begin(), text.end())));
  HlZoneLoops ops(start, end);
  const convert::RunResult r = convert::convert_bank_headless(host.bank(), src.file("Plain.sfz"), c.key, out.path(),
                                                              convert::program_writers(), ops);
  ASSERT_TRUE(r.ran);
  EXPECT_GT(r.files_written, 0);
  EXPECT_EQ(r.files_failed, 0);
  std::vector<HlPeerLoop> all;
  ASSERT_NO_FATAL_FAILURE(hl_written_loops(c, out.path(), work.path(), 1, nullptr, all));
  for (const HlPeerLoop& l : all)
    if (l.where.size() < 6 || l.where.compare(l.where.size() - 6, 6, " range") != 0) loops.push_back(l);
}

// A zone that loops without a loop of its own plays its sample's loop:
// every loop each file keeps is that one, in the sample's record and in the
// zone's where the file holds zones' loops.
TEST_P(HeldLoopsByWriter, AZoneWithoutALoopOfItsOwnPlaysItsSamples) {
  const HlWriter& c = GetParam();
  HostFixture host;
  std::vector<HlPeerLoop> loops;
  ASSERT_NO_FATAL_FAILURE(hl_plain_loops(c, 0, 0, host, loops));
  for (const HlPeerLoop& l : loops) {
    EXPECT_EQ(l.first, 250) << l.where;
    EXPECT_EQ(l.last, 749) << l.where;
  }
  EXPECT_EQ(int(loops.size()), c.records);
  EXPECT_EQ(hl_lines(host, "plain", kHlLoopLost), 0);
}

// A zone's own loop that starts before its sample (-100..400) is held from
// the first frame and the sample named, where the file holds the zone's
// loop; the files that hold only samples' loops keep the sample's.
TEST_P(HeldLoopsByWriter, AZoneLoopStartingBeforeItsSampleIsHeldAndNamed) {
  const HlWriter& c = GetParam();
  HostFixture host;
  std::vector<HlPeerLoop> loops;
  ASSERT_NO_FATAL_FAILURE(hl_plain_loops(c, -100, 400, host, loops));
  std::set<std::pair<long, long>> kept;
  for (const HlPeerLoop& l : loops) kept.insert({l.first, l.last});
  const bool zones = c.shared != HlShared::None;
  EXPECT_EQ(kept.count({0, 399}), zones ? 1u : 0u);
  if (!zones) {
    EXPECT_EQ(kept.count({250, 749}), 1u);
  }
  std::string said;
  for (const std::string& l : host.progress.status) said += l + "\n";
  EXPECT_EQ(hl_lines(host, "plain", kHlLoopKept), zones ? 1 : 0) << said;
}

INSTANTIATE_TEST_SUITE_P(Writers, HeldLoopsByWriter, ::testing::ValuesIn(kHlWriters), hl_writer_name);

// Source files whose loops reach past their samples ("Wrap" starting at
// 0xffffffff, "Past" ending beyond the audio; "Fine" inside it): each reader
// reads them inside the sample and names the sample once. (The DLS "Wrap"
// loop's length of 10 wraps past 2^32 to end at frame 9, as players read
// it: its start, before the sample, is read at the first frame.)
std::string hl_sf2_source(const TempDir& dir) {
  SfBank b;
  const std::vector<int16_t> tone = saw_tone(100, 300);
  b.samples = {{"Wrap", tone, 44100, 60, 0, 0xFFFFFFFFu, 50}, {"Past", tone, 44100, 60, 0, 10, 5000},
               {"Fine", tone, 44100, 60, 0, 10, 50}};
  SfInstrument inst{"Loops", {}, {}};
  for (uint16_t k = 0; k < 3; ++k) inst.zones.push_back({{43, range(60 + k, 60 + k)}, {54, 1}, {53, k}});
  b.instruments = {inst};
  b.presets = {{"Loops", 0, 0, {{{41, 0}}}, {}}};
  const std::string path = dir.file("Loops.sf2");
  EXPECT_TRUE(write_file(path, b.build()));
  return path;
}

std::string hl_dls_source(const TempDir& dir) {
  using namespace dls;
  const Loop wrap{0xFFFFFFFFu, 10}, past{80, 100}, fine{10, 40};
  std::vector<Ck> waves{wave("Wrap", {fmt(1, 44100), wsmp(60, 0, 0, &wrap), data(100)}),
                        wave("Past", {fmt(1, 44100), wsmp(60, 0, 0, &past), data(100)}),
                        wave("Fine", {fmt(1, 44100), wsmp(60, 0, 0, &fine), data(100)})};
  std::vector<Ck> regions;
  for (uint16_t k = 0; k < 3; ++k) regions.push_back(region({rgnh(60 + k, 60 + k), wlnk(k)}));
  const std::vector<Ck> top{colh(1), list("lins", {instrument("Loops", insh(3, 0, 0), regions)}), ptbl(3),
                            list("wvpl", waves)};
  const std::string path = dir.file("Loops.dls");
  EXPECT_TRUE(write_file(path, riff(top)));
  return path;
}

std::string hl_giga_source(const TempDir& dir) {
  gig::File f = gig::simple(false);
  f.waves[0].name = "Past";
  const gig::Loop past{50, 100}, wrap{0xFFFFFFF0u, 10};
  gig::Region& first = f.instruments[0].regions[0];
  first.key_low = first.key_high = 60;
  first.regions[0].wsmp = gig::wsmp(60, 0, 0, &past);
  gig::Region second = first;
  second.key_low = second.key_high = 61;
  second.table = {1};
  second.regions[0].wsmp = gig::wsmp(60, 0, 0, &wrap);
  f.instruments[0].regions.push_back(second);
  gig::Wave w = f.waves[0];
  w.name = "Wrap";
  f.waves.push_back(w);
  const std::string path = dir.file("Loops.gig");
  EXPECT_TRUE(write_file(path, gig::file(f)));
  return path;
}

std::string hl_ds404_source(const TempDir& dir) {
  Ds404Patch p;
  const int32_t loops[3][2] = {{-1, 49}, {10, 4999}, {10, 49}};
  const char* names[3] = {"Wrap", "Past", "Fine"};
  for (int k = 0; k < 3; ++k) {
    Ds404Sample s;
    s.name = names[k];
    s.number = k;
    s.frames = ds404_wave(100, 300);
    s.loop_on = 1, s.loop_type = 4, s.loop_start = loops[k][0], s.loop_end = loops[k][1];
    p.samples.push_back(s);
    p.entries.push_back({k, 60 + k, 60 + k, 0, 127});
  }
  const std::string path = dir.file("Loops.404");
  EXPECT_TRUE(write_file(path, p.build()));
  return path;
}

constexpr const char* kHlLoopOutside = "lies outside the sample";

// The loops of the SoundFont written from each source, as sf2dump lists
// its zones: a start past the sample is read at its first frame, an end past
// it at its last (all samples are 100 frames long), and the writer keeps
// every loop.
TEST(HeldLoops, ReadersNameALoopOutsideItsSample) {
  struct Wanted {
    const char* sample;
    long first, last;  // frames looped, the last included
  };
  const struct {
    const char* source;
    std::string (*make)(const TempDir&);
    std::vector<const char*> named;
    std::vector<Wanted> loops;
  } cases[] = {{"SoundFont", hl_sf2_source, {"Wrap", "Past"}, {{"Wrap", 0, 49}, {"Past", 10, 99}, {"Fine", 10, 49}}},
               {"DLS", hl_dls_source, {"Wrap", "Past"}, {{"Wrap", 0, 8}, {"Past", 80, 99}, {"Fine", 10, 49}}},
               {"GigaStudio", hl_giga_source, {"Past", "Wrap"}, {{"Past", 50, 99}, {"Wrap", 0, 99}}},
               {"DS-404", hl_ds404_source, {"Wrap", "Past"}, {{"Wrap", 0, 49}, {"Past", 10, 99}, {"Fine", 10, 49}}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    TempDir src, out;
    HostFixture host;
    const convert::RunResult r = convert::convert_bank_headless(host.bank(), c.make(src), "sf2Bank", out.path(),
                                                                convert::program_writers(), convert::model_ops());
    ASSERT_TRUE(r.ran);
    EXPECT_EQ(r.files_written, 1);
    std::string said;
    for (const std::string& l : host.progress.status) said += l + "\n";
    for (const char* sample : c.named) EXPECT_EQ(hl_lines(host, sample, kHlLoopOutside), 1) << sample << "\n" << said;
    EXPECT_EQ(hl_lines(host, "Fine", kHlLoopOutside), 0) << said;
    EXPECT_EQ(said.find(kHlLoopLeftOut), std::string::npos) << said;
    const std::vector<std::string> files = all_files_under(out.path());
    ASSERT_EQ(files.size(), 1u);
    std::map<std::string, DumpedSample> samples;
    ASSERT_NO_FATAL_FAILURE(sf2dump_samples(files[0], samples));
    std::vector<HlPeerLoop> loops;
    ASSERT_NO_FATAL_FAILURE(hl_sf2dump_zone_loops(files[0], samples, loops));
    for (const Wanted& w : c.loops) {
      SCOPED_TRACE(w.sample);
      int zones = 0;
      for (const HlPeerLoop& l : loops) {
        if (l.where != files[0] + " zone of " + w.sample) continue;
        ++zones;
        EXPECT_EQ(l.first, w.first);
        EXPECT_EQ(l.last, w.last);
      }
      EXPECT_EQ(zones, 1);
    }
  }
}

// Sources of two 100-frame samples whose loops hold nothing inside them:
// "AtEnd" starts at the sample's end, "Beyond" far past it.
std::string hl_outside_sf2(const TempDir& dir) {
  SfBank b;
  const std::vector<int16_t> tone = saw_tone(100, 300);
  b.samples = {{"AtEnd", tone, 44100, 60, 0, 100, 150}, {"Beyond", tone, 44100, 60, 0, 0x7FFFFFFFu, 0x80000020u}};
  SfInstrument inst{"Loops", {}, {}};
  for (uint16_t k = 0; k < 2; ++k) inst.zones.push_back({{43, range(60 + k, 60 + k)}, {54, 1}, {53, k}});
  b.instruments = {inst};
  b.presets = {{"Loops", 0, 0, {{{41, 0}}}, {}}};
  const std::string path = dir.file("Loops.sf2");
  EXPECT_TRUE(write_file(path, b.build()));
  return path;
}

std::string hl_outside_dls(const TempDir& dir) {
  using namespace dls;
  const Loop at_end{100, 50}, beyond{0x7FFFFFFFu, 10};
  std::vector<Ck> waves{wave("AtEnd", {fmt(1, 44100), wsmp(60, 0, 0, &at_end), data(100)}),
                        wave("Beyond", {fmt(1, 44100), wsmp(60, 0, 0, &beyond), data(100)})};
  std::vector<Ck> regions;
  for (uint16_t k = 0; k < 2; ++k) regions.push_back(region({rgnh(60 + k, 60 + k), wlnk(k)}));
  const std::vector<Ck> top{colh(1), list("lins", {instrument("Loops", insh(2, 0, 0), regions)}), ptbl(2),
                            list("wvpl", waves)};
  const std::string path = dir.file("Loops.dls");
  EXPECT_TRUE(write_file(path, riff(top)));
  return path;
}

std::string hl_outside_ds404(const TempDir& dir) {
  Ds404Patch p;
  const int32_t loops[2][2] = {{100, 149}, {0x7FFFFFFF, 0x7FFFFFFF}};  // the end: the last word looped
  const char* names[2] = {"AtEnd", "Beyond"};
  for (int k = 0; k < 2; ++k) {
    Ds404Sample s;
    s.name = names[k];
    s.number = k;
    s.frames = ds404_wave(100, 300);
    s.loop_on = 1, s.loop_type = 4, s.loop_start = loops[k][0], s.loop_end = loops[k][1];
    p.samples.push_back(s);
    p.entries.push_back({k, 60 + k, 60 + k, 0, 127});
  }
  const std::string path = dir.file("Loops.404");
  EXPECT_TRUE(write_file(path, p.build()));
  return path;
}

// A loop with nothing of it inside its sample, whether it starts at the
// sample's end or far past it, has one outcome: the whole sample, named
// once as lying outside it (never also as having no length), and sf2dump
// lists that loop in the SoundFont written.
TEST(HeldLoops, ALoopWhollyOutsideItsSampleIsTheWholeSampleToldOnce) {
  const struct {
    const char* source;
    std::string (*make)(const TempDir&);
  } cases[] = {{"SoundFont", hl_outside_sf2}, {"DLS", hl_outside_dls}, {"DS-404", hl_outside_ds404}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    TempDir src, out;
    HostFixture host;
    HlToSf2 got;
    ASSERT_NO_FATAL_FAILURE(hl_to_sf2(host, c.make(src), out, got));
    for (const char* sample : {"AtEnd", "Beyond"}) {
      SCOPED_TRACE(sample);
      EXPECT_EQ(hl_lines(host, sample, kHlLoopOutside), 1) << got.said;
      EXPECT_EQ(hl_lines(host, sample, "has no length"), 0) << got.said;
      int zones = 0;
      for (const HlPeerLoop& l : got.loops) {
        if (l.where != got.file + " zone of " + sample) continue;
        ++zones;
        EXPECT_EQ(l.first, 0);
        EXPECT_EQ(l.last, 99);
      }
      EXPECT_EQ(zones, 1);
    }
  }
}

// ---- Loops that run backwards

// 22,050 frames of a 441 Hz sine at 44,100 Hz: 100 frames a period, so
// that a loop of whole periods (10000..20000) joins without a seam.
std::vector<int16_t> hl_sine() {
  std::vector<int16_t> v(22050);
  for (size_t i = 0; i < v.size(); ++i) v[i] = int16_t(std::lround(16000 * std::sin(2 * M_PI * double(i % 100) / 100)));
  return v;
}

// A WAV of the sine, with a "smpl" loop from first to last (included) when
// looped.
std::vector<uint8_t> hl_sine_wave(bool looped, uint32_t first = 0, uint32_t last = 0) {
  std::vector<RawChunk> chunks{{"fmt ", fmt_body(1, 1, 44100, 16)}, {"data", pcm16(hl_sine())}};
  if (looped) chunks.push_back({"smpl", smpl_body(60, 0, true, first, last)});
  return riff_wave(chunks);
}

// Sources of one sample "Back" of the sine played at key 60 whose loop runs
// backwards over frames 10000..19999, as each format states it: from 19999
// back to 10000 where the end names the last frame looped (WAV, DLS "smpl",
// DS-404, Emulator X, SFZ), from 20000 back to 10000 where it names the
// frame after the loop (SoundFont, HALION), a negative length (Kontakt), a
// length that wraps past 2^32 (DLS and GigaStudio "wsmp").
std::string hl_back_sf2(const TempDir& dir) {
  SfBank b;
  b.samples = {{"Back", hl_sine(), 44100, 60, 0, 20000, 10000}};
  b.instruments = {{"Loops", {{{43, range(60, 60)}, {54, 1}, {53, 0}}}, {}}};
  b.presets = {{"Loops", 0, 0, {{{41, 0}}}, {}}};
  const std::string path = dir.file("Loops.sf2");
  EXPECT_TRUE(write_file(path, b.build()));
  return path;
}

// A DLS collection of one instrument playing one wave of the sine at key
// 60: its name, and its chunks before its data.
std::string hl_one_wave_dls(const TempDir& dir, const std::string& name, std::vector<dls::Ck> head) {
  using namespace dls;
  head.push_back(chunk("data", pcm16(hl_sine())));
  const std::vector<Ck> waves{wave(name, std::move(head))};
  const std::vector<Ck> top{colh(1),
                            list("lins", {instrument("Loops", insh(1, 0, 0), {region({rgnh(60, 60), wlnk(0)})})}),
                            ptbl(1), list("wvpl", waves)};
  const std::string path = dir.file("Loops.dls");
  EXPECT_TRUE(write_file(path, riff(top)));
  return path;
}

std::string hl_back_dls(const TempDir& dir) {
  const dls::Loop back{19999, uint32_t(-9998)};  // the last frame looped: 10000
  return hl_one_wave_dls(dir, "Back", {dls::fmt(1, 44100), dls::smpl(60, &back)});
}

// A "wsmp" loop from 20000 whose length wraps past 2^32 to end at 10000
// (0xFFFFD8F0): how DLS and GigaStudio state a loop running backwards.
std::string hl_back_dls_wsmp(const TempDir& dir) {
  const dls::Loop back{20000, 0xFFFFD8F0u};
  return hl_one_wave_dls(dir, "Back", {dls::fmt(1, 44100), dls::wsmp(60, 0, 0, &back)});
}

std::string hl_back_giga_wsmp(const TempDir& dir) {
  gig::File f = gig::simple(false, pcm16(hl_sine()));
  f.waves[0].name = "Back";
  const gig::Loop back{20000, 0xFFFFD8F0u};
  gig::Region& r = f.instruments[0].regions[0];
  r.key_low = r.key_high = 60;
  r.regions[0].wsmp = gig::wsmp(60, 0, 0, &back);
  const std::string path = dir.file("Loops.gig");
  EXPECT_TRUE(write_file(path, gig::file(f)));
  return path;
}

// Programs of one zone playing the sine file "<name>.wav" with a loop as
// each states it, in a playback mode that loops: an AKAI zone over the
// file's "smpl" loop (first and last frame), a Kontakt zone (start and
// length), a HALION zone (start and end).
std::string hl_loop_akp(const TempDir& dir, const std::string& name, uint32_t first, uint32_t last) {
  EXPECT_TRUE(write_file(dir.file(name + ".wav"), hl_sine_wave(true, first, last)));
  AkpKeygroup k;
  k.zones = {AkpZone{.name = name, .mode = 2}};
  const std::string path = dir.file("Loops.akp");
  EXPECT_TRUE(write_file(path, akp_program({k})));
  return path;
}

std::string hl_loop_kontakt(const TempDir& dir, const std::string& name, const char* start, const char* length) {
  EXPECT_TRUE(write_file(dir.file(name + ".wav"), hl_sine_wave(false)));
  const std::string zone = keys(0, 127, name + ".wav") + V("loopStart", start) + V("loopLength", length);
  const std::string xml = niss("", niss_group(0, "G"), niss_zone(0, zone));
  const std::string path = dir.file("Loops.nki");
  EXPECT_TRUE(write_file(path, std::vector<uint8_t>(xml.begin(), xml.end())));
  return path;
}

std::string hl_loop_halion(const TempDir& dir, const std::string& name, int start, int end) {
  EXPECT_TRUE(write_file(dir.file(name + ".wav"), hl_sine_wave(false)));
  HalionZone z;
  z.key_low = 0, z.key_high = 127;
  z.loop_start = start, z.loop_end = end, z.loop_mode = 1;
  z.end = 22049;
  HalionFile f;
  f.part("P", 4111).sample(name + ".wav", name, 4111, halion_list_block(z, 4111));
  const std::string path = dir.file("Loops.fxp");
  EXPECT_TRUE(write_file(path, f.bytes()));
  return path;
}

std::string hl_back_akp(const TempDir& dir) { return hl_loop_akp(dir, "Back", 19999, 10000); }

std::string hl_back_kontakt(const TempDir& dir) { return hl_loop_kontakt(dir, "Back", "20000", "-10000"); }

std::string hl_back_halion(const TempDir& dir) { return hl_loop_halion(dir, "Back", 20000, 10000); }

std::string hl_back_emulatorx(const TempDir& dir) {
  emx::SampleFile s;
  s.name = "Back";
  s.left = pcm16(hl_sine());
  s.loop = true, s.loop_start = 19999, s.loop_end = 10001;  // the last word: 10000
  std::filesystem::create_directories(dir.file("SamplePool"));
  const std::string file = "SamplePool/" + formats::EMULATORX::sample_file_name("Loops", 1);
  EXPECT_TRUE(write_file(dir.file(file), emx::sample_file(s)));
  emx::Voice v;
  v.zones = {emx::Zone{}};
  emx::Preset p = emx::preset("Loops");
  p.voices = {v};
  const std::string path = dir.file("Loops.exb");
  EXPECT_TRUE(write_file(path, emx::bank_file({p}, {1})));
  return path;
}

std::string hl_back_ds404(const TempDir& dir) {
  Ds404Patch p;
  Ds404Sample s;
  s.name = "Back";
  s.frames = hl_sine();
  s.loop_on = 1, s.loop_type = 4, s.loop_start = 19999, s.loop_end = 10000;
  p.samples.push_back(s);
  p.entries.push_back({0, 60, 60, 0, 127});
  const std::string path = dir.file("Loops.404");
  EXPECT_TRUE(write_file(path, p.build()));
  return path;
}

std::string hl_back_sfz(const TempDir& dir) {
  EXPECT_TRUE(write_file(dir.file("Back.wav"), hl_sine_wave(false)));
  const std::string text =
      "<region> sample=Back.wav key=60 loop_mode=loop_continuous loop_start=19999 loop_end=10000\n";
  const std::string path = dir.file("Loops.sfz");
  EXPECT_TRUE(write_file(path, std::vector<uint8_t>(text.begin(), text.end())));
  return path;
}

// Each reader reads the loop that runs backwards in order, 10000..20000 (the
// end the frame after the loop), and names the sample once: sf2dump lists
// that loop in the SoundFont written from it, and FluidSynth plays it with no
// seam, a period of 100 frames across the jump back (a loop two frames
// short, 10001..19999, jumps two frames ahead: a period of 99.9 frames over
// twenty periods, 441.4 Hz).
TEST(HeldLoops, ReadersReadALoopThatRunsBackwardsInOrder) {
  const HlProgramOptionsReset reset;
  ASSERT_TRUE(tool_installed("fluidsynth"));
  const struct {
    const char* source;
    std::string (*make)(const TempDir&);
  } cases[] = {{"SoundFont", hl_back_sf2}, {"DLS", hl_back_dls},         {"AKAI", hl_back_akp},
               {"Kontakt", hl_back_kontakt}, {"HALION", hl_back_halion}, {"Emulator X", hl_back_emulatorx},
               {"DS-404", hl_back_ds404}, {"SFZ", hl_back_sfz}, {"DLS wsmp", hl_back_dls_wsmp},
               {"GigaStudio wsmp", hl_back_giga_wsmp}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    TempDir src, out, work;
    HostFixture host;
    const convert::RunResult r = convert::convert_bank_headless(host.bank(), c.make(src), "sf2Bank", out.path(),
                                                                convert::program_writers(), convert::model_ops());
    std::string said;
    for (const std::string& l : host.progress.status) said += l + "\n";
    ASSERT_TRUE(r.ran) << said;
    ASSERT_EQ(r.files_written, 1) << said;
    EXPECT_EQ(hl_lines(host, "Back", kHlLoopReversed), 1) << said;
    EXPECT_EQ(hl_lines(host, "Back", kHlLoopLost), 0) << said;
    const std::vector<std::string> files = all_files_under(out.path());
    ASSERT_EQ(files.size(), 1u);
    std::map<std::string, DumpedSample> samples;
    ASSERT_NO_FATAL_FAILURE(sf2dump_samples(files[0], samples));
    ASSERT_TRUE(samples.count("Back")) << said;
    EXPECT_EQ(samples["Back"].frames, 22050);
    std::vector<HlPeerLoop> loops;
    for (const auto& [name, s] : samples) loops.push_back({name, s.frames, s.loop_start, s.loop_end - 1});
    ASSERT_NO_FATAL_FAILURE(hl_sf2dump_zone_loops(files[0], samples, loops));
    for (const HlPeerLoop& l : loops) {
      SCOPED_TRACE(l.where);
      EXPECT_EQ(l.first, 10000);
      EXPECT_EQ(l.last, 19999);
    }
    const std::vector<float> x = pitch::render_notes(files[0], 0, 0, {60}, work.file("r"));
    ASSERT_GT(x.size(), size_t(22000)) << files[0];
    // Frames 18500..19500 against those 2000 frames on, past the jump.
    EXPECT_NEAR(pitch::period_of(x, 18500, 1000, 80, 120, 100.0), 100.0, 0.02);
  }
}

// ---- Loops of no length

// Sources of one sample "Empty" of the sine at key 60 whose loop has no
// length: a DLS "wsmp" loop of length 0 at 10025, one of length 0xFFFFFFFF
// (players: no loop), a GigaStudio "wsmp" of length 0, and a SoundFont
// sample header looping 10025..10025 under a looping zone.
std::string hl_empty_dls(const TempDir& dir, uint32_t length) {
  const dls::Loop none{10025, length};
  return hl_one_wave_dls(dir, "Empty", {dls::fmt(1, 44100), dls::wsmp(60, 0, 0, &none)});
}
std::string hl_empty_dls_zero(const TempDir& dir) { return hl_empty_dls(dir, 0); }
std::string hl_empty_dls_all_ones(const TempDir& dir) { return hl_empty_dls(dir, 0xFFFFFFFFu); }

std::string hl_empty_giga(const TempDir& dir) {
  gig::File f = gig::simple(false, pcm16(hl_sine()));
  f.waves[0].name = "Empty";
  const gig::Loop none{10025, 0};
  gig::Region& r = f.instruments[0].regions[0];
  r.key_low = r.key_high = 60;
  r.regions[0].wsmp = gig::wsmp(60, 0, 0, &none);
  const std::string path = dir.file("Loops.gig");
  EXPECT_TRUE(write_file(path, gig::file(f)));
  return path;
}

std::string hl_empty_sf2(const TempDir& dir) {
  SfBank b;
  b.samples = {{"Empty", hl_sine(), 44100, 60, 0, 10025, 10025}};
  b.instruments = {{"Loops", {{{43, range(60, 60)}, {54, 1}, {53, 0}}}, {}}};
  b.presets = {{"Loops", 0, 0, {{{41, 0}}}, {}}};
  const std::string path = dir.file("Loops.sf2");
  EXPECT_TRUE(write_file(path, b.build()));
  return path;
}

// A loop of no length at 10025 in the programs whose playback mode loops
// whatever their loop: an AKAI zone that loops over a "smpl" loop whose
// last frame is one before its first, a Kontakt zone of loop length 0, a
// HALION zone whose loop ends where it starts, a DS-404 sample whose last
// word looped is one before its first.
std::string hl_empty_akp(const TempDir& dir) { return hl_loop_akp(dir, "Empty", 10025, 10024); }

std::string hl_empty_kontakt(const TempDir& dir) { return hl_loop_kontakt(dir, "Empty", "10025", "0"); }

std::string hl_empty_halion(const TempDir& dir) { return hl_loop_halion(dir, "Empty", 10025, 10025); }

std::string hl_empty_ds404(const TempDir& dir) {
  Ds404Patch p;
  Ds404Sample s;
  s.name = "Empty";
  s.frames = hl_sine();
  s.loop_on = 1, s.loop_type = 4, s.loop_start = 10025, s.loop_end = 10024;
  p.samples.push_back(s);
  p.entries.push_back({0, 60, 60, 0, 127});
  const std::string path = dir.file("Loops.404");
  EXPECT_TRUE(write_file(path, p.build()));
  return path;
}

// The instrument zones of a SoundFont that loop, read from its "igen"
// chunk: the sampleModes generators (54) of 1 or 3.
int hl_sf2_looping_generators(const std::string& file) {
  const std::vector<uint8_t> f = read_file(file);
  int looping = 0;
  for (size_t at = 12; at + 8 <= f.size(); ++at) {
    if (std::memcmp(&f[at], "igen", 4) != 0) continue;
    const size_t size = vrlp::io::get_u32le(&f[at + 4]);
    for (size_t r = at + 8; r + 4 <= std::min(f.size(), at + 8 + size); r += 4)
      if (vrlp::io::get_u16le(&f[r]) == 54 && (vrlp::io::get_u16le(&f[r + 2]) == 1 || vrlp::io::get_u16le(&f[r + 2]) == 3))
        ++looping;
    break;
  }
  return looping;
}

// Whatever the source states it as, a loop of no length is read as no loop
// (also where the zone's playback mode loops whatever its loop) and its
// sample named once for it, and every writer writes the sample without a
// loop: no SoundFont zone loops (its generators), no "wsmp" or
// "smpl" holds a loop record (dlsdump reads the collection), no Renoise
// sample loops, no SFZ region or WAV file names a loop.
TEST(HeldLoops, ALoopOfNoLengthIsLeftOutAndNamed) {
  for (const char* tool : {"dlsdump", "sndfile-info", "metaflac", "unzip"}) ASSERT_TRUE(tool_installed(tool));
  const struct {
    const char* source;
    std::string (*make)(const TempDir&);
  } sources[] = {{"DLS length 0", hl_empty_dls_zero},
                 {"DLS length 0xFFFFFFFF", hl_empty_dls_all_ones},
                 {"GigaStudio length 0", hl_empty_giga},
                 {"SoundFont 10025..10025", hl_empty_sf2},
                 {"AKAI", hl_empty_akp},
                 {"Kontakt", hl_empty_kontakt},
                 {"HALION", hl_empty_halion},
                 {"DS-404", hl_empty_ds404}};
  for (const auto& c : sources) {
    for (const char* key : {"sf2Bank", "dlsBank", "renoise", "sfzet_wave"}) {
      SCOPED_TRACE(std::string(c.source) + " to " + key);
      TempDir src, out, work;
      HostFixture host;
      const convert::RunResult r = convert::convert_bank_headless(host.bank(), c.make(src), key, out.path(),
                                                                  convert::program_writers(), convert::model_ops());
      std::string said;
      for (const std::string& l : host.progress.status) said += l + "\n";
      ASSERT_TRUE(r.ran) << said;
      EXPECT_GT(r.files_written, 0) << said;
      EXPECT_EQ(r.files_failed, 0) << said;
      EXPECT_EQ(hl_lines(host, "Empty", "has no length"), 1) << said;
      EXPECT_EQ(hl_lines(host, "Empty", kHlLoopLost), 0) << said;
      EXPECT_EQ(hl_lines(host, "Empty", kHlLoopReversed), 0) << said;
      std::vector<HlPeerLoop> loops;
      for (const std::string& f : all_files_under(out.path())) {
        const std::string ext = std::filesystem::path(f).extension().string();
        if (ext == ".sf2") {
          EXPECT_EQ(hl_sf2_looping_generators(f), 0) << f;
        } else if (ext == ".dls") {
          int status = -1;
          const std::string dump = run_tool("dlsdump '" + f + "'", &status);
          EXPECT_EQ(status, 0) << dump;
          EXPECT_EQ(dump.find("Loops=1"), std::string::npos) << dump;
          ASSERT_NO_FATAL_FAILURE(hl_riff_loops(f, 22050, loops));
        } else if (ext == ".xrni") {
          ASSERT_NO_FATAL_FAILURE(hl_renoise_loops(f, work.path(), loops));
        } else if (ext == ".sfz") {
          hl_sfz_spans(f, 22050, loops);
        } else if (ext == ".wav") {
          ASSERT_NO_FATAL_FAILURE(hl_sndfile_loops(f, loops));
        }
      }
      for (const HlPeerLoop& l : loops)
        if (l.where.size() < 6 || l.where.compare(l.where.size() - 6, 6, " range") != 0)
          ADD_FAILURE() << l.where << " loops " << l.first << ".." << l.last;
    }
  }
}

// A loose WAV file's "smpl" loop is read as the readers read theirs: one
// that runs backwards in order, one past the end inside the sample, one of
// no length left out, each named once when the file is exported
// (sndfile-info reads the loop the WAV written keeps).
TEST(HeldLoops, ALooseWavesLoopIsReadAsTheReadersRead) {
  ASSERT_TRUE(tool_installed("sndfile-info"));
  std::vector<int16_t> sine(30000);
  for (size_t i = 0; i < sine.size(); ++i)
    sine[i] = int16_t(std::lround(16000 * std::sin(2 * M_PI * double(i % 100) / 100)));
  const struct {
    const char* name;
    uint32_t first, last;  // as the "smpl" chunk states them
    const char* said;
    long kept_first, kept_last;  // -1: no loop kept
  } cases[] = {{"Back", 20000, 10000, kHlLoopReversed, 10000, 20000},
               {"Past", 20000, 40000, "lies outside the sample: read inside it", 20000, 29999},
               {"Empty", 15000, 14999, "has no length", -1, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir src, out;
    const std::string file = src.file(std::string(c.name) + ".wav");
    ASSERT_TRUE(write_file(file, riff_wave({{"fmt ", fmt_body(1, 1, 44100, 16)},
                                            {"data", pcm16(sine)},
                                            {"smpl", smpl_body(60, 0, true, c.first, c.last)}})));
    HostFixture host;
    SF2 bank;
    TForm1State listing;
    ASSERT_TRUE(browser::list_audio_file(bank, listing, file, {}));
    listing.FCurSample = 0;
    const convert::RunResult r = convert::export_sample_headless(bank, listing, "wav", out.path(),
                                                                 convert::program_writers(), convert::model_ops());
    std::string said;
    for (const std::string& l : host.progress.status) said += l + "\n";
    ASSERT_TRUE(r.ran) << said;
    EXPECT_EQ(r.files_written, 1) << said;
    // A loose file's sample is named by its file.
    const std::string sample = std::string(c.name) + ".wav";
    EXPECT_EQ(hl_lines(host, sample, c.said), 1) << said;
    EXPECT_EQ(hl_lines(host, sample, kHlLoopLost), 0) << said;
    const std::vector<std::string> files = all_files_under(out.path());
    ASSERT_EQ(files.size(), 1u);
    std::vector<HlPeerLoop> loops;
    ASSERT_NO_FATAL_FAILURE(hl_sndfile_loops(files[0], loops));
    if (c.kept_first < 0) {
      EXPECT_TRUE(loops.empty()) << loops.size();
    } else {
      ASSERT_EQ(loops.size(), 1u);
      EXPECT_EQ(loops[0].frames, 30000);
      EXPECT_EQ(loops[0].first, c.kept_first);
      EXPECT_EQ(loops[0].last, c.kept_last);
    }
  }
}

// ---- A loop's head: the loops counted against the records held

// A "wsmp" body (a header of header bytes) or a "smpl" body that counts
// count loops and holds the records of the first records of them: loop k
// from frame 10 + 10k to 49 + 10k.
std::vector<uint8_t> hl_wsmp_body(uint32_t count, int records, uint32_t header) {
  io::ByteWriter w;
  w.u32le(header), w.u16le(60), w.u16le(0), w.u32le(0), w.u32le(0), w.u32le(count);
  w.zeros(header - 20);
  for (int k = 0; k < records; ++k) w.u32le(16), w.u32le(0), w.u32le(uint32_t(10 + 10 * k)), w.u32le(40);
  return w.bytes();
}
std::vector<uint8_t> hl_smpl_body(uint32_t count, int records) {
  io::ByteWriter w;
  w.zeros(12), w.u32le(60), w.zeros(12), w.u32le(count), w.u32le(0);
  for (int k = 0; k < records; ++k) w.zeros(8), w.u32le(uint32_t(10 + 10 * k)), w.u32le(uint32_t(49 + 10 * k)), w.zeros(8);
  return w.bytes();
}

// 100 frames of a tone of its own for sample n.
std::vector<int16_t> hl_count_tone(size_t n) {
  std::vector<int16_t> tone(100);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = int16_t(int((i + n) % 20) * 1500 - 15000);
  return tone;
}

// The WAV files "R1.wav", "R2.wav"... of 100 frames in dir, each with its
// "smpl" body.
void hl_count_waves(const TempDir& dir, const std::vector<std::vector<uint8_t>>& smpl) {
  for (size_t n = 0; n < smpl.size(); ++n)
    EXPECT_TRUE(write_file(dir.file("R" + std::to_string(n + 1) + ".wav"),
                           riff_wave({{"fmt ", fmt_body(1, 1, 44100, 16)},
                                      {"data", pcm16(hl_count_tone(n))},
                                      {"smpl", smpl[n]}})));
}

// Sources of samples "R1", "R2"... of 100 frames, each with a loop chunk
// of the bodies given and played by an instrument of its own: a DLS wave's
// "wsmp" (its region without one), a DLS region's "wsmp", a GigaStudio
// wave's "smpl" (its dimension region plays it without a loop, as the
// dimension region's own "wsmp" says), a GigaStudio dimension region's
// "wsmp"; and WAV files with the "smpl" bodies named by an STS program (its
// zones playing the samples as they loop), an AKAI program (its zones
// looping), an SFZ instrument (its regions stating no loop of their own).
std::string hl_count_dls(const TempDir& dir, const std::vector<std::vector<uint8_t>>& bodies, bool in_region) {
  using namespace dls;
  std::vector<Ck> waves, instruments;
  for (size_t n = 0; n < bodies.size(); ++n) {
    const std::string name = "R" + std::to_string(n + 1);
    std::vector<Ck> head{fmt(1, 44100)};
    if (!in_region) head.push_back(chunk("wsmp", bodies[n]));
    head.push_back(chunk("data", pcm16(hl_count_tone(n))));
    waves.push_back(wave(name, head));
    std::vector<Ck> rgn{rgnh(0, 127), wlnk(uint32_t(n))};
    if (in_region) rgn.push_back(chunk("wsmp", bodies[n]));
    instruments.push_back(instrument(name, insh(1, 0, uint8_t(n)), {region(rgn)}));
  }
  const std::vector<Ck> top{colh(uint32_t(bodies.size())), list("lins", instruments), ptbl(uint32_t(bodies.size())),
                            list("wvpl", waves)};
  const std::string path = dir.file("Loops.dls");
  EXPECT_TRUE(write_file(path, riff(top)));
  return path;
}
std::string hl_count_dls_wave(const TempDir& dir, const std::vector<std::vector<uint8_t>>& bodies) {
  return hl_count_dls(dir, bodies, false);
}
std::string hl_count_dls_region(const TempDir& dir, const std::vector<std::vector<uint8_t>>& bodies) {
  return hl_count_dls(dir, bodies, true);
}

std::string hl_count_giga(const TempDir& dir, const std::vector<std::vector<uint8_t>>& bodies, bool in_region) {
  gig::File f = gig::simple(false);
  const gig::Wave wave = f.waves[0];
  const gig::Instrument instrument = f.instruments[0];
  f.waves.clear();
  f.instruments.clear();
  for (size_t n = 0; n < bodies.size(); ++n) {
    gig::Wave w = wave;
    w.name = "R" + std::to_string(n + 1);
    w.data = pcm16(hl_count_tone(n));
    gig::Instrument i = instrument;
    i.name = w.name;
    i.program = uint16_t(n);
    i.regions[0].table = {uint32_t(n)};
    if (in_region) i.regions[0].regions[0].wsmp = dls::chunk("wsmp", bodies[n]);
    else w.smpl = bodies[n];
    f.waves.push_back(w);
    f.instruments.push_back(i);
  }
  const std::string path = dir.file("Loops.gig");
  EXPECT_TRUE(write_file(path, gig::file(f)));
  return path;
}
std::string hl_count_giga_wave(const TempDir& dir, const std::vector<std::vector<uint8_t>>& bodies) {
  return hl_count_giga(dir, bodies, false);
}
std::string hl_count_giga_region(const TempDir& dir, const std::vector<std::vector<uint8_t>>& bodies) {
  return hl_count_giga(dir, bodies, true);
}

std::string hl_count_sts(const TempDir& dir, const std::vector<std::vector<uint8_t>>& bodies) {
  hl_count_waves(dir, bodies);
  std::vector<std::vector<uint8_t>> parts{sts_header("LOOPS")};
  parts[0][42] = uint8_t(bodies.size());
  for (size_t n = 0; n < bodies.size(); ++n) {
    StsKeygroup k;
    k.zones = {{.name = "R" + std::to_string(n + 1)}};
    parts.push_back(sts_keygroup(k));
  }
  for (size_t n = 0; n < bodies.size(); ++n) parts.push_back(cw_record({"R" + std::to_string(n + 1) + ".wav"}));
  const std::string path = dir.file("Loops.sts");
  EXPECT_TRUE(write_file(path, join(parts)));
  return path;
}

std::string hl_count_akp(const TempDir& dir, const std::vector<std::vector<uint8_t>>& bodies) {
  hl_count_waves(dir, bodies);
  std::vector<AkpKeygroup> keygroups(bodies.size());
  for (size_t n = 0; n < bodies.size(); ++n) keygroups[n].zones = {AkpZone{.name = "R" + std::to_string(n + 1), .mode = 2}};
  const std::string path = dir.file("Loops.akp");
  EXPECT_TRUE(write_file(path, akp_program(keygroups)));
  return path;
}

std::string hl_count_sfz(const TempDir& dir, const std::vector<std::vector<uint8_t>>& bodies) {
  hl_count_waves(dir, bodies);
  std::string text;
  for (size_t n = 0; n < bodies.size(); ++n) text += "<region> sample=R" + std::to_string(n + 1) + ".wav\n";
  const std::string path = dir.file("Loops.sfz");
  EXPECT_TRUE(write_file(path, std::vector<uint8_t>(text.begin(), text.end())));
  return path;
}

// The sampleModes (generator 54) of the instrument zones of a SoundFont,
// by the name of the sample each plays, read from its "inst", "ibag",
// "igen" and "shdr" chunks (0 where a zone sets none).
std::map<std::string, int> hl_sf2_zone_modes(const std::string& file) {
  const std::vector<uint8_t> f = read_file(file);
  std::map<std::string, std::pair<size_t, size_t>> at;  // chunk: body, size
  for (const dls::Found& c : dls::chunks_of(f)) at[c.id] = {size_t(c.body - f.data()), c.size};
  auto u16 = [&](const char* id, size_t record, size_t n, size_t off) {
    const auto [body, size] = at[id];
    return (n + 1) * record <= size ? io::get_u16le(&f[body + n * record + off]) : uint16_t(0);
  };
  std::map<std::string, int> modes;
  const size_t instruments = at["inst"].second / 22;
  for (size_t i = 0; i + 1 < instruments; ++i)
    for (size_t b = u16("inst", 22, i, 20); b < u16("inst", 22, i + 1, 20); ++b) {
      int sample = -1, mode = 0;
      for (size_t g = u16("ibag", 4, b, 0); g < u16("ibag", 4, b + 1, 0); ++g) {
        if (u16("igen", 4, g, 0) == 53) sample = u16("igen", 4, g, 2);
        if (u16("igen", 4, g, 0) == 54) mode = u16("igen", 4, g, 2);
      }
      if (sample < 0) continue;
      const char* name = reinterpret_cast<const char*>(&f[at["shdr"].first + 46 * size_t(sample)]);
      modes[std::string(name, strnlen(name, 20))] = mode;
    }
  return modes;
}

// However a loop chunk's count and the records it holds disagree, the file
// is read and plays the loops held (none, or the first: 10..49), whether
// it is a DLS wave's or region's "wsmp", a GigaStudio wave's "smpl" or
// dimension region's "wsmp", or the "smpl" of a WAV file that an STS, AKAI
// or SFZ program names or that is opened alone: the count is 32 bits, the
// records stand behind the header the "wsmp" states. A count its records
// do not hold is said once in the run, in the same words whatever the
// source, and never as a part of the bank that could not be read. sf2dump
// reads the loops of the SoundFont written from each source (its zones'
// sample modes read here), sndfile-info those of the WAV file written from
// the loose one.
TEST(HeldLoops, ALoopCountItsRecordsDoNotHoldPlaysTheLoopsHeldAndIsSaidOnce) {
  for (const char* tool : {"sf2dump", "sndfile-info"}) ASSERT_TRUE(tool_installed(tool));
  const struct {
    const char* what;
    uint32_t count;
    int records;
    uint32_t header;  // of a "wsmp" (a "smpl"'s head is 36 bytes: a row of another is for "wsmp" alone)
    bool loops;
    const char* said;  // what is said of the chunk, nullptr nothing
  } rows[] = {
      {"counting 1, holding none", 1, 0, 20, false,
       "counts 1 loop and holds no loop record: the sample is read without a loop."},
      {"counting 1, holding it", 1, 1, 20, true, nullptr},
      {"counting 2, holding 1", 2, 1, 20, true, "counts 2 loops and holds the record of 1: its first loop is read."},
      {"counting 2, holding both", 2, 2, 20, true, nullptr},
      {"counting none, holding 1", 0, 1, 20, false, nullptr},
      {"counting 65536 (none in its low 16 bits), holding 1", 0x10000, 1, 20, true,
       "counts 65536 loops and holds the record of 1: its first loop is read."},
      {"counting 1 behind a header of 24 bytes", 1, 1, 24, true, nullptr},
  };
  const struct {
    const char* source;
    const char* chunk;
    std::string (*make)(const TempDir&, const std::vector<std::vector<uint8_t>>&);  // nullptr: loose WAV files
    bool zone_plays_it;  // the zone plays the chunk's loop
  } paths[] = {
      {"DLS wave", "wsmp", hl_count_dls_wave, true},
      {"DLS region", "wsmp", hl_count_dls_region, true},
      {"GigaStudio wave", "smpl", hl_count_giga_wave, false},
      {"GigaStudio dimension region", "wsmp", hl_count_giga_region, true},
      {"STS", "smpl", hl_count_sts, true},
      {"AKAI", "smpl", hl_count_akp, true},
      {"SFZ", "smpl", hl_count_sfz, true},
      {"loose WAV files", "smpl", nullptr, true},
  };
  for (const auto& path : paths) {
    SCOPED_TRACE(path.source);
    const bool wsmp = std::string(path.chunk) == "wsmp";
    // Sample n + 1 holds the chunk of row n.
    std::vector<size_t> row_of;
    std::vector<std::vector<uint8_t>> bodies;
    for (size_t r = 0; r < std::size(rows); ++r) {
      if (!wsmp && rows[r].header != 20) continue;
      row_of.push_back(r);
      bodies.push_back(wsmp ? hl_wsmp_body(rows[r].count, rows[r].records, rows[r].header)
                            : hl_smpl_body(rows[r].count, rows[r].records));
    }
    TempDir src, out;
    HostFixture host;
    // Each sample's loop as the peer reads it, by the sample's name in the bank.
    std::map<std::string, HlPeerLoop> played;
    std::string said;
    if (path.make) {
      HlToSf2 got;
      ASSERT_NO_FATAL_FAILURE(hl_to_sf2(host, path.make(src, bodies), out, got));
      said = got.said;
      const std::map<std::string, int> modes = hl_sf2_zone_modes(got.file);
      for (const HlPeerLoop& l : got.loops) {
        const std::string sample = l.where.substr(l.where.rfind(' ') + 1);
        ASSERT_TRUE(modes.count(sample)) << l.where;
        if (modes.at(sample) == 1 || modes.at(sample) == 3) played[sample] = l;
      }
    } else {
      hl_count_waves(src, bodies);
      for (size_t n = 0; n < bodies.size(); ++n) {
        const std::string file = src.file("R" + std::to_string(n + 1) + ".wav");
        SF2 bank;
        TForm1State listing;
        ASSERT_TRUE(browser::list_audio_file(bank, listing, file, {}));
        listing.FCurSample = 0;
        TempDir one;
        const convert::RunResult r = convert::export_sample_headless(bank, listing, "wav", one.path(),
                                                                     convert::program_writers(), convert::model_ops());
        ASSERT_TRUE(r.ran);
        ASSERT_EQ(r.files_written, 1);
        const std::vector<std::string> files = all_files_under(one.path());
        ASSERT_EQ(files.size(), 1u);
        std::vector<HlPeerLoop> loops;
        ASSERT_NO_FATAL_FAILURE(hl_sndfile_loops(files[0], loops));
        ASSERT_LE(loops.size(), 1u);
        if (!loops.empty()) played["R" + std::to_string(n + 1) + ".wav"] = loops[0];
      }
      for (const std::string& l : host.progress.status) said += l + "\n";
    }
    for (size_t n = 0; n < row_of.size(); ++n) {
      const auto& row = rows[row_of[n]];
      const std::string sample = "R" + std::to_string(n + 1) + (path.make ? "" : ".wav");
      SCOPED_TRACE(sample + ", " + row.what);
      if (row.loops && path.zone_plays_it) {
        ASSERT_EQ(played.count(sample), 1u) << said;
        EXPECT_EQ(played[sample].first, 10);
        EXPECT_EQ(played[sample].last, 49);
      } else {
        EXPECT_EQ(played.count(sample), 0u) << played[sample].first << ".." << played[sample].last;
      }
      const std::string note = std::string("The \"") + path.chunk + "\" chunk of sample '" + sample + "' ";
      EXPECT_EQ(std::count_if(host.progress.status.begin(), host.progress.status.end(),
                              [&](const std::string& l) { return l.find(note) != std::string::npos; }),
                row.said ? 1 : 0)
          << said;
      if (row.said) {
        EXPECT_NE(said.find(note + row.said), std::string::npos) << said;
      }
    }
    EXPECT_EQ(said.find("could not be read"), std::string::npos) << said;
  }
}

// In a Polish run the count is said in Polish, whole: the chunk's name is
// the only word of the file's.
TEST(HeldLoops, ALoopCountIsSaidInPolishInAPolishRun) {
  TempDir src, out;
  HostFixture host;
  const std::string path = hl_count_dls_wave(src, {hl_wsmp_body(1, 0, 20), hl_wsmp_body(2, 1, 20)});
  TForm1State form;
  form.FLanguage = 1;
  form.all_formats = 1;
  form.FDestFormat = "sf2Bank";
  form.FPathList = {{false, path}};
  form.FLastDir = out.path() + "/";
  FakeBankList banks{{"Loops.dls"}};
  banks.sel[0] = true;
  FakeDialog dialog;
  dialog.folder = out.path() + "/";
  FakeClock clock;
  convert::ConvertEnv env{form, host.bank(), convert::program_writers(), convert::model_ops(), &banks, &dialog, &clock,
                          nullptr, {}, nullptr, {}};
  const convert::RunResult r = convert::convert_selected_banks(env);
  std::string said;
  for (const std::string& l : host.progress.status) said += l + "\n";
  ASSERT_EQ(r.files_written, 1) << said;
  EXPECT_NE(said.find("Fragment „wsmp” sampla 'R1' liczy 1 pętlę, a nie zawiera zapisu żadnej: odczytano sampel bez "
                      "pętli.\n"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("Fragment „wsmp” sampla 'R2' liczy 2 pętle, a zawiera zapis tylko 1 z nich: odczytano "
                      "pierwszą.\n"),
            std::string::npos)
      << said;
  EXPECT_EQ(said.find(" chunk "), std::string::npos) << said;
  EXPECT_EQ(said.find("nie odczytano"), std::string::npos) << said;
}

}  // namespace
}  // namespace vrlp::test
