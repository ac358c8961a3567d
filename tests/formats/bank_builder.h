// Builds banks record by record for the writer tests, with made-up sample
// audio and a reporter that keeps what a writer said.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "formats/format.h"
#include "model/bank_model.h"
#include "tests/support/fakes.h"

namespace vrlp::test::bank {

// Audio made up for each sample: a ramp as long as the sample's data.
class FakeSamples : public vrlp::formats::SampleSource {
 public:
  explicit FakeSamples(const SF2& bank) : bank_(bank) {}
  std::function<void(uint16_t)> on_fetch;
  std::set<uint16_t> failing;
  // Frames a fetch brings of these samples, in place of what their data holds.
  std::map<uint16_t, uint32_t> frames_brought;
  int fetches = 0;
  // A ramp whose high byte starts at index * 16; for two channels of a
  // two-channel sample the right one starts at index * 16 + 8.
  bool fetch(uint16_t index, int channel_mode, int depth, SAMPLEBUFFERS& out) override {
    ++fetches;
    if (on_fetch) on_fetch(index);
    out.clear();
    if (failing.count(index)) return false;
    const SAMPLEDATA& s = bank_.samples[index];
    const auto brought = frames_brought.find(index);
    const uint32_t frames = brought != frames_brought.end()
                                ? brought->second
                                : uint32_t(s.data_bytes / 2 / (s.interleaved && s.channels == 2 ? 2 : 1));
    const int width = depth == 24 ? 3 : 2;
    out.bits = width * 8;
    auto ramp = [&](std::vector<uint8_t>& v, uint32_t& bytes, int start) {
      v.assign(size_t(frames) * width + 256, 0);
      for (uint32_t f = 0; f < frames; ++f) v[size_t(f) * width + width - 1] = uint8_t(start + f);
      bytes = frames * width;
    };
    ramp(out.left, out.left_bytes, index * 16);
    if (channel_mode == 2 && s.interleaved && s.channels == 2) ramp(out.right, out.right_bytes, index * 16 + 8);
    return true;
  }

 private:
  const SF2& bank_;
};

// True when a writer reported its file as saved.
inline bool saved(const RecordingReporter& report) {
  for (const auto& l : report.lines)
    if (l.rfind("Saved file", 0) == 0) return true;
  return false;
}

class QuietReporter : public vrlp::Reporter {
 public:
  void status(const std::string&) override {}
};

// Builds a bank record by record.
struct Model {
  std::unique_ptr<SF2> bank = std::make_unique<SF2>();
  Model() {
    bank->source_format = SOURCE_SFZ;
    bank->presets.resize(1);
  }
  uint32_t sample(const std::string& name, uint32_t frames, float rate, int root, int32_t loop_start = 0,
                  int32_t loop_end = 0, int mode = 0) {
    SAMPLEDATA s;
    set_text(s.name, name);
    set_text(s.output_name, name);
    s.data_bytes = int32_t(frames * 2);
    s.rate = rate;
    s.bits = 16;
    s.bytes_per_sample = 2;
    s.channels = 1;
    s.stereo_role = SAMPLE_MONO;
    s.root_key = int16_t(root);
    s.loop_start = loop_start;
    s.loop_end = loop_end;
    s.loop_mode = int16_t(mode);
    s.export_mark = 1;
    bank->samples.push_back(s);
    return bank->sample_count++;
  }
  uint32_t preset(const std::string& name, uint16_t bank_number, uint16_t program, bool drum = false) {
    PRESETDATA p;
    set_text(p.name, name);
    p.bank = bank_number;
    p.program = program;
    p.drum = drum;
    p.export_mark = 1;
    bank->presets.push_back(p);
    return ++bank->preset_count;
  }
  uint32_t layer(uint32_t preset, bool global = false) {
    LAYERDATA l;
    l.global = global;
    l.export_mark = 1;
    set_text(l.name, "layer");
    bank->layers.push_back(l);
    reflist::append_layer(bank->presets[preset].layer_list, bank->layer_count);
    return bank->layer_count++;
  }
  uint32_t zone(uint32_t layer, int sample, bool global = false) {
    ZONEDATA z{};
    z.global = global;
    z.sample = sample < 0 ? 0xFFFF : uint16_t(sample);
    if (sample >= 0) gen(z, GEN_SAMPLE_ID, float(sample));
    bank->zones.push_back(z);
    reflist::append_zone(bank->layers[layer].zone_list, bank->zone_count);
    return bank->zone_count++;
  }
  static void gen(ZONEDATA& z, int slot, float v) {
    z.gens[slot] = v;
    z.gen_set[slot] = 1;
  }
  ZONEDATA& z(uint32_t i) { return bank->zones[i]; }
  void layer_gen(uint32_t l, int slot, int16_t v) {
    bank->layers[l].gens[slot] = v;
    bank->layers[l].gen_set[slot] = 1;
  }
};

}  // namespace vrlp::test::bank
