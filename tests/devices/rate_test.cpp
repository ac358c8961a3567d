// Samples at any rate on a card that runs at one rate only: the stand-in
// card takes 48 kHz and nothing else, and what it is given sounds at the
// pitch of the sample, through the wave player and the looping buffer.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/audio/loop_buffer.h"
#include "platform/audio/wave_out.h"
#include "tests/devices/device_support.h"

namespace {
using namespace vrlp::audio;
using namespace vrlp::devices;
using vrlp::test::Recording;

constexpr uint32_t kCardRate = 48000;
constexpr double kRateTone = 440.0;

// Interleaved stereo frames of a sine of kRateTone at `rate`, both channels
// alike, as 16- or 32-bit words.
std::vector<uint8_t> stereo_sine(uint32_t rate, size_t frames, int bits) {
  std::vector<uint8_t> out(frames * 2 * size_t(bits / 8));
  for (size_t f = 0; f < frames; ++f) {
    const double v = 0.5 * std::sin(2 * M_PI * kRateTone * double(f) / rate);
    for (size_t c = 0; c < 2; ++c) {
      if (bits == 16) {
        const int16_t w = int16_t(std::lround(v * 32767));
        std::memcpy(&out[(f * 2 + c) * 2], &w, 2);
      } else {
        const int32_t w = int32_t(std::llround(v * 2147483647.0));
        std::memcpy(&out[(f * 2 + c) * 4], &w, 4);
      }
    }
  }
  return out;
}

// The frequency of a recording at `rate` from its rising zero crossings,
// from frame `from` on; and its level relative to full scale.
double rising_frequency(const std::vector<int32_t>& v, double rate, size_t from) {
  size_t first = 0, last = 0, count = 0;
  for (size_t f = from + 1; f < v.size(); ++f) {
    if (v[f - 1] < 0 && v[f] >= 0) {
      if (count++ == 0) first = f;
      last = f;
    }
  }
  return count > 1 ? double(count - 1) * rate / double(last - first) : 0.0;
}
double peak_level(const std::vector<int32_t>& v, size_t from, double full_scale) {
  int64_t p = 0;
  for (size_t f = from; f < v.size(); ++f) p = std::max<int64_t>(p, std::llabs(int64_t(v[f])));
  return double(p) / full_scale;
}

// The wave player opens the card at its own rate and the sample still sounds
// at its pitch, at both word sizes; the position counts the sample's frames.
TEST(RateMatching, ACardThatTakesOnly48kHzPlaysSamplesOfOtherRatesAtTheirPitch) {
  for (uint32_t rate : {22050u, 96000u}) {
    for (int bits : {16, 32}) {
      SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(bits) + " bits");
      NullClock clock(kCardRate);
      Recording heard(bits);
      EventQueue events;
      WaveOut out(events.sink());
      ASSERT_EQ(out.open(clock.device(heard.tap()), WaveFormat{rate, uint16_t(bits), 2}), MMSYSERR_NOERROR)
          << out.error_text(MMSYSERR_ERROR);
      EXPECT_EQ(clock.rate(), kCardRate);

      std::vector<uint8_t> sound = stereo_sine(rate, rate / 2, bits);  // half a second
      WaveHeader h;
      h.data = sound.data();
      h.bytes = uint32_t(sound.size());
      ASSERT_EQ(out.prepare(h), MMSYSERR_NOERROR);
      ASSERT_EQ(out.write(h), MMSYSERR_NOERROR);
      constexpr uint32_t kHeard = kCardRate * 2 / 5;  // 0.4 s at the card's rate
      for (uint32_t done = 0; done < kHeard; done += 480) ASSERT_TRUE(clock.advance(480));

      const std::vector<int32_t> v = heard.values();
      ASSERT_EQ(v.size(), kHeard);
      EXPECT_NEAR(rising_frequency(v, kCardRate, 1000), kRateTone, 0.5);
      EXPECT_NEAR(peak_level(v, 1000, bits == 16 ? 32767.0 : 2147483647.0), 0.5, 0.02);
      // The position is in the sample's frames: 0.4 s of them, give or take
      // what the converter has taken ahead.
      EXPECT_NEAR(double(out.position()), rate * 0.4, rate * 0.02);
      out.reset();
      EXPECT_EQ(out.close(), MMSYSERR_NOERROR);
    }
  }
}

// The looping buffer opens at 44,100 Hz and takes the sample's rate after:
// on the 48 kHz card it plays at the pitch of the sample's rate.
TEST(RateMatching, TheLoopingBufferFollowsTheSampleRateOnA48kHzCard) {
  NullClock clock(kCardRate);
  Recording heard(16);
  LoopBuffer buffer;
  constexpr uint32_t kRate = 22050, kHalf = 2205;  // ten cycles of the tone a half
  ASSERT_EQ(buffer.open(clock.device(heard.tap()), kHalf, 16, 44100), DS_OK);
  const std::vector<uint8_t> sound = stereo_sine(kRate, 2 * kHalf, 16);
  ASSERT_EQ(buffer.write_half(0, sound.data()), DS_OK);
  ASSERT_EQ(buffer.write_half(1, sound.data() + kHalf * 4), DS_OK);
  ASSERT_EQ(buffer.set_frequency(kRate), DS_OK);
  ASSERT_EQ(buffer.play(), DS_OK);
  EXPECT_EQ(clock.rate(), kCardRate);
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(clock.advance(480));
  EXPECT_NEAR(rising_frequency(heard.values(), kCardRate, 1000), kRateTone, 0.5);
  buffer.close();
}

}  // namespace
