// Helpers of the device tests: what the null device played, the installed
// fake MIDI driver, a small DLS collection, and measures of rendered sound.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "model/io/chunks.h"
#include "platform/audio/output_stream.h"
#include "platform/midi/fake_driver.h"

namespace vrlp::test {

// Collects the first channel of every frame the null device played.
class Recording {
 public:
  explicit Recording(int bits) : bits_(bits) {}
  audio::Tap tap() {
    return [this](const void* data, uint32_t frames) {
      std::lock_guard<std::mutex> lock(mutex_);
      const auto* p = static_cast<const uint8_t*>(data);
      for (uint32_t f = 0; f < frames; ++f) {
        if (bits_ == 16) {
          int16_t v;
          std::memcpy(&v, p + f * 4, 2);
          values_.push_back(v);
        } else {
          int32_t v;
          std::memcpy(&v, p + f * 8, 4);
          values_.push_back(v);
        }
      }
    };
  }
  std::vector<int32_t> values() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return values_;
  }

 private:
  int bits_;
  mutable std::mutex mutex_;
  std::vector<int32_t> values_;
};

// Runs of equal non-zero values, in order: silence between buffers drops out.
inline std::vector<std::pair<int32_t, size_t>> runs(const std::vector<int32_t>& values) {
  std::vector<std::pair<int32_t, size_t>> out;
  for (int32_t v : values) {
    if (v == 0) continue;
    if (!out.empty() && out.back().first == v)
      ++out.back().second;
    else
      out.push_back({v, 1});
  }
  return out;
}

// Installs a fake MIDI driver for one test and puts the previous one back.
class FakeMidiFixture {
 public:
  FakeMidiFixture(std::vector<std::string> inputs, std::vector<std::string> outputs)
      : fake(std::make_shared<midi::FakeDriver>(std::move(inputs), std::move(outputs))) {
    saved_ = midi::Devices::instance().set_driver(fake);
  }
  ~FakeMidiFixture() { midi::Devices::instance().set_driver(saved_); }
  std::shared_ptr<midi::FakeDriver> fake;

 private:
  std::shared_ptr<midi::Driver> saved_;
};

// The number of a device in a list by its name, or -1.
inline int index_of(const std::vector<std::string>& names, const std::string& name) {
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return int(i);
  return -1;
}

// A sine of `hz` at `rate`, `frames` long, peak `amplitude`.
inline std::vector<int16_t> sine(double hz, uint32_t rate, size_t frames, double amplitude = 16000) {
  std::vector<int16_t> v(frames);
  for (size_t i = 0; i < frames; ++i) v[i] = int16_t(std::lround(amplitude * std::sin(2 * M_PI * hz * double(i) / rate)));
  return v;
}

// A DLS Level 1 collection with one instrument (bank 0, program 0) of one
// region over all keys, playing a looped mono 16-bit wave at unity note `root`.
inline std::vector<uint8_t> one_wave_dls(const std::vector<int16_t>& wave, uint32_t rate, uint16_t root,
                                         uint32_t loop_start, uint32_t loop_length) {
  using vrlp::io::ByteWriter;
  ByteWriter w;
  auto wsmp = [&](ByteWriter& b) {
    const size_t c = b.begin_chunk("wsmp");
    b.u32le(20);  // size of the fixed part
    b.u16le(root);
    b.u16le(0);   // fine tune
    b.u32le(0);   // attenuation
    b.u32le(0);   // options
    b.u32le(1);   // one loop
    b.u32le(16);  // loop record size
    b.u32le(0);   // forward loop
    b.u32le(loop_start);
    b.u32le(loop_length);
    b.end_chunk(c);
  };
  const size_t riff = w.begin_chunk("RIFF");
  w.id("DLS ");
  const size_t colh = w.begin_chunk("colh");
  w.u32le(1);
  w.end_chunk(colh);

  const size_t lins = w.begin_chunk("LIST");
  w.id("lins");
  const size_t ins = w.begin_chunk("LIST");
  w.id("ins ");
  const size_t insh = w.begin_chunk("insh");
  w.u32le(1);  // regions
  w.u32le(0);  // bank
  w.u32le(0);  // program
  w.end_chunk(insh);
  const size_t lrgn = w.begin_chunk("LIST");
  w.id("lrgn");
  const size_t rgn = w.begin_chunk("LIST");
  w.id("rgn ");
  const size_t rgnh = w.begin_chunk("rgnh");
  w.u16le(0);
  w.u16le(127);
  w.u16le(0);
  w.u16le(127);
  w.u16le(0);
  w.u16le(0);
  w.end_chunk(rgnh);
  wsmp(w);
  const size_t wlnk = w.begin_chunk("wlnk");
  w.u16le(0);
  w.u16le(0);
  w.u32le(1);  // left channel
  w.u32le(0);  // wave 0 of the pool table
  w.end_chunk(wlnk);
  w.end_chunk(rgn);
  w.end_chunk(lrgn);
  w.end_chunk(ins);
  w.end_chunk(lins);

  const size_t ptbl = w.begin_chunk("ptbl");
  w.u32le(8);
  w.u32le(1);
  w.u32le(0);  // the wave's offset inside the pool
  w.end_chunk(ptbl);

  const size_t wvpl = w.begin_chunk("LIST");
  w.id("wvpl");
  const size_t wave_list = w.begin_chunk("LIST");
  w.id("wave");
  const size_t fmt = w.begin_chunk("fmt ");
  w.u16le(1);
  w.u16le(1);
  w.u32le(rate);
  w.u32le(rate * 2);
  w.u16le(2);
  w.u16le(16);
  w.end_chunk(fmt);
  wsmp(w);
  const size_t data = w.begin_chunk("data");
  for (int16_t v : wave) w.u16le(uint16_t(v));
  w.end_chunk(data);
  w.end_chunk(wave_list);
  w.end_chunk(wvpl);
  w.end_chunk(riff);
  return w.bytes();
}

// Measures of the left channel of interleaved stereo floats.
inline double rms_left(const std::vector<float>& stereo, size_t from = 0) {
  double sum = 0;
  size_t n = 0;
  for (size_t i = from * 2; i + 1 < stereo.size(); i += 2, ++n) sum += double(stereo[i]) * stereo[i];
  return n ? std::sqrt(sum / double(n)) : 0.0;
}

// The frequency of the left channel, from its rising zero crossings.
inline double pitch_left(const std::vector<float>& stereo, double rate, size_t from = 0) {
  size_t first = 0, last = 0, count = 0;
  for (size_t f = from + 1; f * 2 < stereo.size(); ++f) {
    if (stereo[(f - 1) * 2] < 0 && stereo[f * 2] >= 0) {
      if (count == 0) first = f;
      last = f;
      ++count;
    }
  }
  return count > 1 ? (count - 1) * rate / double(last - first) : 0.0;
}

}  // namespace vrlp::test
