// Fixtures of the Renoise tests: archives written by minizip's own file
// functions, FLAC and Ogg Vorbis items made by the peer encoders, Renoise
// documents and a sample source of known audio.
#pragma once
#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "formats/format.h"
#include "model/bank_model.h"
#include "platform/reporter.h"
#include "tests/support/audio_test_support.h"
#include "tests/support/fakes.h"

namespace vrlp::test::rn {

using ZipItems = std::vector<std::pair<std::string, std::vector<uint8_t>>>;

inline std::vector<uint8_t> bytes_of(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// A ZIP archive at path with the items in order, deflated (or stored as
// they are, as Renoise stores its FLAC items).
inline void make_zip(const std::string& path, const ZipItems& items, bool stored = false) {
  zipFile z = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  ASSERT_NE(z, nullptr) << path;
  for (const auto& [name, data] : items) {
    zip_fileinfo info{};
    ASSERT_EQ(zipOpenNewFileInZip64(z, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, stored ? 0 : Z_DEFLATED,
                                    stored ? 0 : Z_DEFAULT_COMPRESSION, 0),
              ZIP_OK);
    if (!data.empty()) { ASSERT_EQ(zipWriteInFileInZip(z, data.data(), unsigned(data.size())), ZIP_OK); }
    ASSERT_EQ(zipCloseFileInZip(z), ZIP_OK);
  }
  ASSERT_EQ(zipClose(z, nullptr), ZIP_OK);
}

// Rewrites the sizes the ZIP archive's headers give item: its central
// directory record's ("PK\1\2": packed size at byte 20, unpacked at 24) and,
// with local set, its own header's ("PK\3\4": at 18 and 22). A packed size
// below 0 is kept. False when the item's record is not found.
inline bool set_item_sizes(std::vector<uint8_t>& zip, const std::string& item, int64_t packed, uint32_t unpacked,
                           bool local) {
  const auto put = [&zip](size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) zip[at + size_t(k)] = uint8_t(v >> (8 * k));
  };
  bool found = false;
  for (const bool central : {true, false}) {
    if (!central && !local) continue;
    const size_t name_at = central ? 46 : 30, sizes_at = central ? 20 : 18;
    for (size_t at = 0; at + name_at + item.size() <= zip.size(); ++at)
      if (zip[at] == 'P' && zip[at + 1] == 'K' && zip[at + 2] == (central ? 1 : 3) && zip[at + 3] == (central ? 2 : 4) &&
          std::equal(item.begin(), item.end(), zip.begin() + std::ptrdiff_t(at + name_at))) {
        if (packed >= 0) put(at + sizes_at, uint32_t(packed));
        put(at + sizes_at + 4, unpacked);
        found = found || central;
      }
  }
  return found;
}

// frames of a 16-bit ramp per channel (right channel negated).
inline std::vector<int16_t> ramp(int frames, int channels, int start = 0) {
  std::vector<int16_t> v;
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) v.push_back(int16_t(c ? -(start + i * 7) : start + i * 7));
  return v;
}

inline std::vector<uint8_t> wave16(const std::vector<int16_t>& pcm, int channels, uint32_t rate) {
  return riff_wave({{"fmt ", fmt_body(1, uint16_t(channels), rate, 16)}, {"data", pcm16(pcm)}});
}

// The bytes a peer encoder makes of a WAV: "flac" or "oggenc". A missing
// tool fails the test.
inline std::vector<uint8_t> encode_with(const char* tool, const TempDir& dir, const std::vector<uint8_t>& wav,
                                        const std::string& name) {
  EXPECT_TRUE(have_tool(tool)) << tool << " is missing (scripts/deps.sh installs it)";
  const std::string in = dir.file(name + ".wav"), out = dir.file(name + (std::string(tool) == "flac" ? ".flac" : ".ogg"));
  write_file(in, wav);
  const std::string cmd = std::string(tool) == "flac" ? "flac --silent --force -o '" + out + "' '" + in + "'"
                                                      : "oggenc --quiet -o '" + out + "' '" + in + "'";
  int status = 0;
  run_tool(cmd, &status);
  EXPECT_EQ(status, 0) << cmd;
  return read_file(out);
}

// One sample entry of a Renoise document.
struct DocSample {
  std::string name;
  std::string volume = "1.000000", panning = "0.500000";
  int finetune = 0, base_note = 48;
  std::string loop_mode = "Off";
  int loop_start = 0, loop_end = 0;
};

inline std::string doc_samples(const std::vector<DocSample>& samples) {
  std::string d = "  <Samples>\n";
  for (const DocSample& s : samples) {
    d += "    <Sample>\n      <Name>" + s.name + "</Name>\n      <Volume>" + s.volume + "</Volume>\n";
    d += "      <Panning>" + s.panning + "</Panning>\n      <Finetune>" + std::to_string(s.finetune) + "</Finetune>\n";
    d += "      <BaseNote>" + std::to_string(s.base_note) + "</BaseNote>\n";
    d += "      <BeatSyncIsActive>false</BeatSyncIsActive>\n      <BeatSyncLines>16</BeatSyncLines>\n";
    d += "      <NewNoteAction>Cut</NewNoteAction>\n      <InterpolationMode>Cubic</InterpolationMode>\n";
    d += "      <LoopMode>" + s.loop_mode + "</LoopMode>\n      <LoopStart>" + std::to_string(s.loop_start) +
         "</LoopStart>\n      <LoopEnd>" + std::to_string(s.loop_end) + "</LoopEnd>\n    </Sample>\n";
  }
  return d + "  </Samples>\n";
}

inline std::string doc_splits(const std::vector<int>& splits) {
  std::string d = "  <SplitMap>\n";
  for (int v : splits) d += "    <Split>" + std::to_string(v) + "</Split>\n";
  return d + "  </SplitMap>\n";
}

// An Instrument.xml of document version 4.
inline std::string instrument_doc(const std::string& name, const std::vector<int>& splits,
                                  const std::vector<DocSample>& samples, const std::string& more = "") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<RenoiseInstrument doc_version=\"4\">\n  <Name>" + name +
         "</Name>\n" + doc_splits(splits) + doc_samples(samples) + more + "</RenoiseInstrument>\n";
}

// The names of the files in a folder, sorted.
inline std::vector<std::string> file_names(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Whether the reporter's status list holds the line.
inline bool said(const RecordingReporter& report, const std::string& line) {
  for (const std::string& l : report.lines)
    if (l == line) return true;
  return false;
}

// 16-bit audio of a sample: 100 frames of ramp(100, channels, 1000 * index),
// stereo when two channels are asked of a sample that has two.
class RampSamples : public formats::SampleSource {
 public:
  explicit RampSamples(const SF2& bank) : bank_(bank) {}
  bool fetch(uint16_t index, int channel_mode, int, SAMPLEBUFFERS& out) override {
    out.clear();
    const SAMPLEDATA& s = bank_.samples[index];
    const bool two = channel_mode == 2 && s.channels == 2;
    std::vector<int16_t> left, right;
    for (int16_t v : ramp(100, 1, 1000 * index)) {
      left.push_back(v);
      right.push_back(int16_t(-v));
    }
    out.left = pcm16(left);
    out.left_bytes = uint32_t(out.left.size());
    if (two) {
      out.right = pcm16(right);
      out.right_bytes = uint32_t(out.right.size());
    }
    out.bits = 16;
    return true;
  }

 private:
  const SF2& bank_;
};

// The same audio, counting the fetches a writer makes.
struct CountingRampSamples : RampSamples {
  using RampSamples::RampSamples;
  int fetches = 0;
  bool fetch(uint16_t index, int mode, int depth, SAMPLEBUFFERS& out) override {
    ++fetches;
    return RampSamples::fetch(index, mode, depth, out);
  }
};

// A bank built zone by zone: preset 1 with layers 0, 1, ... and mono
// 16-bit samples of 100 frames at 44100 Hz, root 60, named "S<i>".
struct BankBuilder {
  SF2& bank;
  BankBuilder(SF2& into, int samples, int layers = 1) : bank(into) {
    bank.source_format = SOURCE_SF2;
    bank.samples.assign(size_t(samples) + 4, SAMPLEDATA{});
    bank.sample_count = uint32_t(samples);
    for (int i = 0; i < samples; ++i) {
      SAMPLEDATA& s = bank.samples[size_t(i)];
      set_text(s.name, "S" + std::to_string(i));
      s.rate = 44100;
      s.bits = 16;
      s.channels = 1;
      s.bytes_per_sample = 2;
      s.data_bytes = 200;
      s.root_key = 60;
      s.stereo_role = SAMPLE_MONO;
    }
    bank.presets.assign(3, PRESETDATA{});
    bank.preset_count = 1;
    set_text(bank.presets[1].name, "Pad");
    bank.layers.assign(size_t(layers), LAYERDATA{});
    bank.layer_count = uint32_t(layers);
    for (int l = 0; l < layers; ++l) reflist::append_layer(bank.presets[1].layer_list, uint32_t(l));
    bank.zones.clear();
    bank.zone_count = 0;
  }
  // A zone of layer l playing sample s over keys and velocities; returns its index.
  ZONEDATA& zone(int l, int s, int key_low, int key_high, int vel_low = 0, int vel_high = 127) {
    ZONEDATA z;
    z.reset();
    z.sample = uint16_t(s);
    z.gens[GEN_KEY_RANGE] = float(key_low + 256 * key_high);
    z.gens[GEN_VEL_RANGE] = float(vel_low + 256 * vel_high);
    z.gen_set[GEN_KEY_RANGE] = z.gen_set[GEN_VEL_RANGE] = 1;
    reflist::append_zone(bank.layers[size_t(l)].zone_list, uint32_t(bank.zones.size()));
    bank.zones.push_back(z);
    bank.zone_count = uint32_t(bank.zones.size());
    return bank.zones.back();
  }
  // Samples a and b as the left and right halves of one stereo pair.
  void pair(int a, int b) {
    SAMPLEDATA& l = bank.samples[size_t(a)];
    SAMPLEDATA& r = bank.samples[size_t(b)];
    l.channels = r.channels = 2;
    l.stereo_role = SAMPLE_LEFT;
    r.stereo_role = SAMPLE_RIGHT;
    l.partner = int16_t(b + 1);
    r.partner = int16_t(a + 1);
  }
};

}  // namespace vrlp::test::rn
