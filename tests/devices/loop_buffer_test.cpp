// The looping two-half buffer: each half refilled once right after the cursor
// has left it, on the audio thread; played frames counted per wrap; volume,
// frequency, and a refill that stop_refill() waits out.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/audio/loop_buffer.h"
#include "tests/devices/device_support.h"

namespace {
using namespace vrlp::audio;
using vrlp::test::Recording;

constexpr uint32_t H = 100;

std::vector<int16_t> half_of(int16_t value) { return std::vector<int16_t>(H * 2, value); }

TEST(LoopBuffer, RefillsEachHalfOnceAfterTheCursorLeftItAndCountsWholePasses) {
  NullClock clock;
  Recording heard(16);
  LoopBuffer buffer;
  ASSERT_EQ(buffer.open(clock.device(heard.tap()), H, 16, 22050), DS_OK);
  EXPECT_EQ(buffer.frequency(), 22050u);
  ASSERT_EQ(buffer.write_half(0, half_of(1).data()), DS_OK);
  ASSERT_EQ(buffer.write_half(1, half_of(2).data()), DS_OK);

  struct Refill {
    int half;
    uint32_t cursor, played;
  };
  std::vector<Refill> refills;
  int16_t next = 3;
  buffer.start_refill([&](int half) {
    refills.push_back({half, buffer.play_cursor(), buffer.played_frames()});
    buffer.write_half(half, half_of(next++).data());
  });
  ASSERT_EQ(buffer.play(), DS_OK);

  // Nothing is refilled while the first half plays.
  ASSERT_TRUE(clock.advance(H - 1));
  EXPECT_TRUE(refills.empty());
  // Steps that never meet a half boundary exactly.
  for (uint32_t done = H - 1; done < 10 * H; done += 30) ASSERT_TRUE(clock.advance(std::min(30u, 10 * H - done)));

  ASSERT_EQ(refills.size(), 10u);
  for (size_t k = 0; k < refills.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(refills[k].half, int(k % 2));
    EXPECT_EQ(refills[k].cursor, k % 2 ? 0u : H);                  // right after leaving the half
    EXPECT_EQ(refills[k].played, uint32_t((k + 1) / 2) * 2 * H);  // grows at each wrap to half 0
  }
  EXPECT_EQ(buffer.played_frames(), 10 * H);
  const auto played = vrlp::test::runs(heard.values());
  ASSERT_EQ(played.size(), 10u);
  for (size_t k = 0; k < played.size(); ++k) {
    EXPECT_EQ(played[k].first, int32_t(k + 1));
    EXPECT_EQ(played[k].second, H);
  }

  // Without refill the buffer keeps looping over what it holds.
  buffer.stop_refill();
  ASSERT_TRUE(clock.advance(4 * H));
  EXPECT_EQ(refills.size(), 10u);
  const auto looped = vrlp::test::runs(heard.values());
  ASSERT_EQ(looped.size(), 14u);
  EXPECT_EQ(looped[10].first, 11);
  EXPECT_EQ(looped[11].first, 12);
  EXPECT_EQ(looped[12].first, 11);

  buffer.stop();
  EXPECT_FALSE(buffer.playing());
  EXPECT_FALSE(clock.advance(H));
}

TEST(LoopBuffer, VolumeFrequencyAndPosition) {
  NullClock clock;
  Recording heard(16);
  LoopBuffer buffer;
  ASSERT_EQ(buffer.open(clock.device(heard.tap()), H, 16, 44100), DS_OK);
  buffer.write_half(0, half_of(1000).data());
  buffer.write_half(1, half_of(1000).data());
  ASSERT_EQ(buffer.play(), DS_OK);
  const struct {
    int32_t centibels;
    int32_t heard;
  } levels[] = {{0, 1000}, {-600, 501}, {-10000, 0}};
  for (const auto& l : levels) {
    buffer.set_volume(l.centibels);
    const size_t before = heard.values().size();
    ASSERT_TRUE(clock.advance(10));
    EXPECT_EQ(heard.values()[before], l.heard) << l.centibels;
  }
  buffer.set_volume(0);

  // Another rate reopens the stream; the buffer, its cursor and the playing state stay.
  buffer.set_position(150);
  EXPECT_EQ(buffer.set_frequency(22050), DS_OK);
  EXPECT_EQ(buffer.frequency(), 22050u);
  EXPECT_TRUE(buffer.playing());
  EXPECT_EQ(buffer.play_cursor(), 150u);
  ASSERT_TRUE(clock.advance(60));
  EXPECT_EQ(buffer.play_cursor(), 10u);
  EXPECT_EQ(heard.values().back(), 1000);
  EXPECT_EQ(buffer.set_frequency(0), DSERR_INVALIDPARAM);
  EXPECT_EQ(buffer.frequency(), 22050u);

  buffer.zero();
  ASSERT_TRUE(clock.advance(10));
  EXPECT_EQ(heard.values().back(), 0);
}

TEST(LoopBuffer, OpenFailures) {
  LoopBuffer buffer;
  EXPECT_EQ(buffer.write_half(0, half_of(1).data()), DSERR_INVALIDPARAM);
  EXPECT_EQ(buffer.play(), DSERR_GENERIC);
  EXPECT_EQ(buffer.open(null_device(Pace::Fast), H, 24, 44100), DSERR_INVALIDPARAM);
  EXPECT_EQ(buffer.open(null_device(Pace::Fast), 0, 16, 44100), DSERR_INVALIDPARAM);
  EXPECT_EQ(buffer.open(100000, H, 16, 44100), DSERR_NODRIVER);
  EXPECT_EQ(buffer.open(OutputDevice{}, H, 16, 44100), DSERR_NODRIVER);
  EXPECT_FALSE(buffer.is_open());
}

// On a real audio thread: stop_refill() returns only after a refill in
// progress has finished, and none starts afterwards.
TEST(LoopBuffer, StopRefillWaitsOutARefillOnTheAudioThread) {
  LoopBuffer buffer;
  ASSERT_EQ(buffer.open(null_device(Pace::Fast), 64, 32, 44100), DS_OK);
  std::atomic<bool> inside{false};
  std::atomic<int> calls{0};
  std::atomic<bool> other_thread{false};
  const auto test_thread = std::this_thread::get_id();
  buffer.start_refill([&](int half) {
    inside = true;
    other_thread = std::this_thread::get_id() != test_thread;
    std::vector<int32_t> data(64 * 2, half + 1);
    buffer.write_half(half, data.data());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ++calls;
    inside = false;
  });
  ASSERT_EQ(buffer.play(), DS_OK);
  while (!inside) std::this_thread::yield();
  buffer.stop_refill();
  EXPECT_FALSE(inside);
  EXPECT_TRUE(other_thread);
  const int after = calls;
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(calls, after);
  buffer.close();
}

}  // namespace
