// Small banks for the native bank format's tests: a bank model built record
// by record, sample audio served from memory, and the writer and reader run
// on them.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/native/newformat.h"
#include "model/bank_model.h"
#include "model/io/byte_source.h"
#include "tests/support/fakes.h"

namespace vrlp::test {

// Audio by sample index. A stereo fetch of a left half gives its partner's
// audio as the right channel, as the writer pipeline does.
class MemorySamples : public formats::SampleSource {
 public:
  struct Audio {
    std::vector<uint8_t> bytes;
    int bits = 16;
  };
  std::map<uint16_t, Audio> audio;
  std::vector<int> depths_asked;
  const SF2* bank = nullptr;

  bool fetch(uint16_t index, int channel_mode, int depth, SAMPLEBUFFERS& out) override {
    depths_asked.push_back(depth);
    out.clear();
    auto it = audio.find(index);
    if (it == audio.end()) return false;
    out.left = it->second.bytes;
    out.left_bytes = uint32_t(out.left.size());
    out.bits = depth ? depth : it->second.bits;
    if (channel_mode == 2 && bank && index < bank->samples.size()) {
      const SAMPLEDATA& s = bank->samples[index];
      auto r = s.has_partner(bank->sample_count) ? audio.find(uint16_t(s.partner_index())) : audio.end();
      if (r != audio.end()) {
        out.right = r->second.bytes;
        out.right_bytes = uint32_t(out.right.size());
      }
    }
    return true;
  }
};

// Frames of 16-bit words counting up from first.
inline std::vector<uint8_t> ramp16(uint32_t frames, int first = 1) {
  std::vector<uint8_t> b(size_t(frames) * 2);
  for (uint32_t i = 0; i < frames; ++i) {
    const uint16_t v = uint16_t(first + int(i));
    b[2 * i] = uint8_t(v);
    b[2 * i + 1] = uint8_t(v >> 8);
  }
  return b;
}

struct ModelBuilder {
  SF2& m;
  explicit ModelBuilder(SF2& bank, int32_t source = SOURCE_NEWFORMAT) : m(bank) {
    m.reset();
    m.source_format = source;
    m.presets.resize(1);
  }
  uint32_t sample(const std::string& name, int bits = 16, int32_t bytes = 2000) {
    SAMPLEDATA& s = m.samples.emplace_back();
    set_text(s.name, name);
    set_text(s.output_name, name);
    s.bits = int16_t(bits);
    s.channels = 1;
    s.rate = 44100;
    s.root_key = 60;
    s.data_bytes = bytes;
    s.encoding = 1;
    return m.sample_count++;
  }
  // Links two samples as the left and right halves of a pair.
  void pair(uint32_t left, uint32_t right) {
    m.samples[left].stereo_role = SAMPLE_LEFT;
    m.samples[left].partner = int16_t(right + 1);
    m.samples[right].stereo_role = SAMPLE_RIGHT;
    m.samples[right].partner = int16_t(left + 1);
    m.samples[left].channels = m.samples[right].channels = 2;
  }
  uint32_t preset(const std::string& name, uint16_t bank = 0, uint16_t program = 0) {
    PRESETDATA& p = m.presets.emplace_back();
    set_text(p.name, name);
    p.bank = bank;
    p.program = program;
    p.export_mark = 1;
    return ++m.preset_count;
  }
  uint32_t layer(uint32_t preset, const std::string& name) {
    LAYERDATA& l = m.layers.emplace_back();
    set_text(l.name, name);
    reflist::append_layer(m.presets[preset].layer_list, m.layer_count);
    return m.layer_count++;
  }
  ZONEDATA& zone(uint32_t layer, uint16_t sample) {
    ZONEDATA& z = m.zones.emplace_back();
    z.reset();
    z.sample = sample;
    z.gens[GEN_SAMPLE_ID] = sample;
    z.gen_set[GEN_SAMPLE_ID] = 1;
    reflist::append_zone(m.layers[layer].zone_list, m.zone_count++);
    return z;
  }
};

inline void set_gen(ZONEDATA& z, int g, float v) {
  z.gens[g] = v;
  z.gen_set[g] = 1;
}

// Writes bank as a native bank at path through the writer.
inline formats::WriteResult write_native(const SF2& bank, const std::string& path, formats::SampleSource& samples,
                                         uint64_t limit = native::SAMPLE_FILE_LIMIT, bool replace_existing = false) {
  FormOptions options;
  formats::WriteInputs in{bank, options, "newformat", path, 0, 0, -1, false, 0, 0, "", "", false, samples,
                          host_reporter()};
  in.replace_existing = replace_existing;
  native::NEWFORMAT writer;
  writer.sample_file_limit = limit;
  return writer.export_bank(in);
}

// Reads the bank file at path into bank.
inline formats::ReadResult read_native(const std::string& path, SF2& bank) {
  native::NEWFORMAT reader;
  reader.source_path = path;
  auto file = io::FileSource::open(path);
  if (!file) return {};
  bank.source_format = SOURCE_NEWFORMAT;
  return reader.import_bank(*file, bank);
}

// Samples left and right of bank are the two halves of one linked pair.
inline ::testing::AssertionResult linked_pair(const SF2& bank, uint32_t left, uint32_t right) {
  const SAMPLEDATA& l = bank.samples[left];
  const SAMPLEDATA& r = bank.samples[right];
  if (l.stereo_role == SAMPLE_LEFT && l.partner == int16_t(right + 1) && r.stereo_role == SAMPLE_RIGHT &&
      r.partner == int16_t(left + 1) && l.channels == 2 && r.channels == 2 && !l.interleaved && !r.interleaved)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "roles " << l.stereo_role << "/" << r.stereo_role << ", partners "
                                       << l.partner << "/" << r.partner << ", channels " << l.channels << "/"
                                       << r.channels;
}

// The chunk ids of a RIFF-pattern file from offset 128 on, walked by their sizes.
inline std::vector<std::string> chunk_ids(const std::vector<uint8_t>& bytes) {
  std::vector<std::string> ids;
  size_t pos = 128;
  while (pos + 8 <= bytes.size()) {
    ids.emplace_back(reinterpret_cast<const char*>(bytes.data() + pos), 4);
    pos += 8 + (size_t(bytes[pos + 4]) | size_t(bytes[pos + 5]) << 8 | size_t(bytes[pos + 6]) << 16 |
                size_t(bytes[pos + 7]) << 24);
  }
  return ids;
}

}  // namespace vrlp::test
