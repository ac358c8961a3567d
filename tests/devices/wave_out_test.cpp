// The wave player on the null device: the six-buffer ring played in order,
// refilled on completion, stopping when nothing is left queued; reset,
// close, pace and the result codes.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/audio/wave_out.h"
#include "tests/devices/device_support.h"

namespace {
using namespace vrlp::audio;
using namespace vrlp::devices;
using vrlp::test::Recording;

// With two channels a buffer takes 1024 bytes at 16 bits and 2048 at 32.
constexpr uint32_t kFrames = 256;  // frames per ring buffer

// Sample memory and headers of a six-buffer ring. The headers hold raw pointers into data and are
// recognised by their own addresses, so a Ring must stay in place while buffers are queued. The
// tests declare it before the WaveOut, which is therefore destroyed first.
struct Ring {
  explicit Ring(int bits) : bits(bits) {
    for (auto& d : data) d.assign(size_t(kFrames) * 2 * (bits / 8), 0);
  }
  // Every sample of buffer i becomes value.
  void fill(int i, int32_t value) {
    // Rewrites the memory in place, so the buffer must be out of the queue. The constructor leaves
    // the headers pointing at nothing; a buffer has to pass through here before its first write.
    uint8_t* p = data[size_t(i)].data();
    for (uint32_t s = 0; s < kFrames * 2; ++s) {
      if (bits == 16) {
        const int16_t v = int16_t(value);
        std::memcpy(p + s * 2, &v, 2);
      } else {
        std::memcpy(p + s * 4, &value, 4);
      }
    }
    headers[size_t(i)].data = p;
    headers[size_t(i)].bytes = uint32_t(data[size_t(i)].size());
  }
  // A completion event carries the address of the finished header in lparam. An address outside
  // the ring gives -1, which the caller must check before using it as an index.
  int index_of(intptr_t address) const {
    for (int i = 0; i < 6; ++i)
      if (reinterpret_cast<intptr_t>(&headers[size_t(i)]) == address) return i;
    return -1;
  }
  bool any_queued() const {
    for (const WaveHeader& h : headers)
      if (h.in_queue()) return true;
    return false;
  }
  int bits;
  std::array<std::vector<uint8_t>, 6> data;
  std::array<WaveHeader, 6> headers;
};

// Five buffers queued, one kept back; each completion refills the buffer
// before the one that finished; the player stops when no buffer is queued.
// The null device is stepped one buffer's worth at a time.
TEST(WaveOut, RingPlaysInOrderRefillsTheBufferBeforeTheFinishedOneAndRunsOut) {
  for (int bits : {16, 32}) {
    SCOPED_TRACE(bits);
    EventQueue events;
    Recording heard(bits);
    NullClock clock;
    Ring ring(bits);
    WaveOut out(events.sink());
    ASSERT_EQ(out.open(clock.device(heard.tap()), WaveFormat{44100, uint16_t(bits), 2}), MMSYSERR_NOERROR);

    constexpr int kBuffers = 20;
    int written = 0;
    // Buffer i starts with the value i + 1, and later refills go on counting, so each of the 20
    // writes can be told apart in what was heard.
    for (int i = 0; i < 5; ++i) {
      ring.fill(i, ++written);
      ASSERT_EQ(out.prepare(ring.headers[size_t(i)]), MMSYSERR_NOERROR);
      ASSERT_EQ(out.write(ring.headers[size_t(i)]), MMSYSERR_NOERROR);
    }
    std::vector<int> finished;
    bool stopped = false;
    // A step is 128 frames, half a buffer, so 20 buffers fill 40 steps. The limit of 100 makes a
    // stalled player fail the test instead of looping forever.
    for (int step = 0; step < 100 && !stopped; ++step) {
      ASSERT_TRUE(clock.advance(kFrames / 2));
      while (auto e = events.pop()) {
        ASSERT_EQ(e->msg, MM_WOM_DONE);
        EXPECT_EQ(e->wparam, out.id());
        const int i = ring.index_of(e->lparam);
        ASSERT_GE(i, 0);
        finished.push_back(i);
        // The first completion, i = 0, gives 5, the buffer kept back. The next, i = 1, gives 0,
        // which finished one event earlier and is free again.
        const int refill = (i + 5) % 6;
        // Five writes came before the loop, so fifteen completions refill and the last five only
        // drain the queue.
        if (written < kBuffers) {
          ASSERT_FALSE(ring.headers[size_t(refill)].in_queue());
          ring.fill(refill, ++written);
          // On the first refill this is buffer 5, which was never prepared; unprepare must accept
          // that as well.
          EXPECT_EQ(out.unprepare(ring.headers[size_t(refill)]), MMSYSERR_NOERROR);
          EXPECT_EQ(out.prepare(ring.headers[size_t(refill)]), MMSYSERR_NOERROR);
          ASSERT_EQ(out.write(ring.headers[size_t(refill)]), MMSYSERR_NOERROR);
        }
        if (!ring.any_queued()) stopped = true;  // run out: playback stops
      }
    }
    ASSERT_TRUE(stopped);
    ASSERT_EQ(finished.size(), size_t(kBuffers));
    // Writes went to 0..4, then 5, 0, 1 and so on, so the k-th write used buffer k % 6 and
    // completions must come in the same order.
    for (int k = 0; k < kBuffers; ++k) EXPECT_EQ(finished[size_t(k)], k % 6) << k;
    EXPECT_EQ(out.position(), uint64_t(kBuffers) * kFrames);
    // Each run pairs a value with its length. Twenty runs of 256 with values 1 to 20 mean that no
    // buffer was dropped, repeated, cut short or swapped.
    const auto played = vrlp::test::runs(heard.values());
    ASSERT_EQ(played.size(), size_t(kBuffers));
    for (int k = 0; k < kBuffers; ++k) {
      EXPECT_EQ(played[size_t(k)].first, k + 1);
      EXPECT_EQ(played[size_t(k)].second, kFrames);
    }
    for (const WaveHeader& h : ring.headers) EXPECT_EQ(h.flags.load() & (WHDR_DONE | WHDR_INQUEUE), uint32_t(WHDR_DONE));

    // With nothing queued the device plays silence and the position stands.
    ASSERT_TRUE(clock.advance(kFrames));
    EXPECT_EQ(out.position(), uint64_t(kBuffers) * kFrames);
    EXPECT_EQ(events.size(), 0u);
    EXPECT_EQ(out.close(), MMSYSERR_NOERROR);
    const auto closed = events.pop();
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->msg, MM_WOM_CLOSE);
    EXPECT_FALSE(clock.advance(kFrames));
  }
}

TEST(WaveOut, ResetHandsBackEveryQueuedBufferAndCloseNeedsAnEmptyQueue) {
  EventQueue events;
  Ring ring(16);
  NullClock clock;
  WaveOut out(events.sink());
  ASSERT_EQ(out.open(clock.device(), WaveFormat{8000, 16, 2}), MMSYSERR_NOERROR);
  for (int i = 0; i < 3; ++i) {
    ring.fill(i, i + 1);
    out.prepare(ring.headers[size_t(i)]);
    ASSERT_EQ(out.write(ring.headers[size_t(i)]), MMSYSERR_NOERROR);
  }
  ASSERT_TRUE(clock.advance(100));  // the first buffer is part played
  EXPECT_EQ(out.position(), 100u);
  // Buffer 2 has not begun to play, yet being queued is enough to refuse unprepare, a second write
  // and close. The refused close leaves the player open.
  EXPECT_EQ(out.unprepare(ring.headers[2]), WAVERR_STILLPLAYING);
  EXPECT_EQ(out.write(ring.headers[2]), WAVERR_STILLPLAYING);
  EXPECT_EQ(out.close(), WAVERR_STILLPLAYING);
  EXPECT_TRUE(out.is_open());

  ASSERT_EQ(out.reset(), MMSYSERR_NOERROR);
  EXPECT_FALSE(ring.any_queued());
  EXPECT_EQ(out.position(), 0u);
  std::vector<int> handed_back;
  while (auto e = events.pop()) {
    EXPECT_EQ(e->msg, MM_WOM_DONE);
    handed_back.push_back(ring.index_of(e->lparam));
  }
  // The part-played buffer comes back too, and in the order of writing.
  EXPECT_EQ(handed_back, (std::vector<int>{0, 1, 2}));

  // Still open after a reset: the ring starts again.
  ASSERT_EQ(out.write(ring.headers[0]), MMSYSERR_NOERROR);
  ASSERT_TRUE(clock.advance(kFrames));
  ASSERT_TRUE(events.pop());
  // Counted from the reset: 256, not 356 with the 100 frames played before it.
  EXPECT_EQ(out.position(), kFrames);
  EXPECT_EQ(out.close(), MMSYSERR_NOERROR);
  EXPECT_EQ(out.write(ring.headers[0]), MMSYSERR_INVALHANDLE);
}

TEST(WaveOut, NullDeviceAtRealPaceNeverPlaysAheadOfTheClock) {
  EventQueue events;
  // One second of 16-bit stereo, far longer than the wait below, so the buffer is still queued at
  // the end.
  std::vector<uint8_t> second(8000 * 4, 0);
  WaveHeader h;
  h.data = second.data();
  h.bytes = uint32_t(second.size());
  WaveOut out(events.sink());
  // Taken before open, while the end time is read after the position. Elapsed time can thus only
  // come out too long, and a slow machine cannot break the upper limit. For 60 ms the limit is 480
  // + 512 = 992 frames.
  const auto opened = std::chrono::steady_clock::now();
  ASSERT_EQ(out.open(null_device(Pace::RealTime), WaveFormat{8000, 16, 2}), MMSYSERR_NOERROR);
  out.prepare(h);
  out.write(h);
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  const uint64_t played = out.position();
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - opened).count();
  // One block of 512 frames may be ahead of the clock.
  EXPECT_LE(double(played), 8000.0 * elapsed + 512.0);
  EXPECT_TRUE(h.in_queue());
  out.reset();
}

// With nothing queued the null device's thread sleeps instead of making
// silent blocks; a write wakes it. A thread that kept running would make a
// block every 11.6 ms (512 frames at 44100 Hz) while the test waits.
TEST(WaveOut, NullDeviceSleepsWhileNothingPlays) {
  EventQueue events;
  // Atomic because the device's thread counts while the test reads.
  std::atomic<int> blocks{0};
  // 1024 frames of 16-bit stereo, which is two blocks of 512.
  std::vector<uint8_t> bytes(4096, 1);
  WaveHeader h;
  h.data = bytes.data();
  h.bytes = uint32_t(bytes.size());
  WaveOut out(events.sink());
  ASSERT_EQ(out.open(null_device(Pace::RealTime, [&](const void*, uint32_t) { ++blocks; }), WaveFormat{44100, 16, 2}),
            MMSYSERR_NOERROR);
  // The second round shows that a write wakes a thread already asleep.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(out.prepare(h), MMSYSERR_NOERROR);
    ASSERT_EQ(out.write(h), MMSYSERR_NOERROR);
    const auto done = events.wait(std::chrono::seconds(5));
    ASSERT_TRUE(done.has_value());
    EXPECT_EQ(done->msg, MM_WOM_DONE);
    const int after = blocks.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    // One block may already be under way when the completion arrives; a thread that never slept
    // would add about five in 60 ms.
    EXPECT_LE(blocks.load(), after + 1) << "silent blocks made while nothing plays";
  }
  // The position adds up over both rounds, since there is no reset between them, and leaves out
  // silent blocks.
  EXPECT_EQ(out.position(), 2u * 1024u);
  out.reset();
  EXPECT_EQ(out.close(), MMSYSERR_NOERROR);
}

// A stream that refuses to open, with the backend's own words.
class RefusingStream final : public OutputStream {
 public:
  explicit RefusingStream(StreamError e) : error_(e) {}
  StreamError open(const StreamConfig&, RenderFn) override { return error_; }
  bool start() override { return false; }
  void stop() override {}
  void close() override {}
  bool is_open() const override { return false; }
  const std::string& error_detail() const override { return detail_; }

 private:
  StreamError error_;
  std::string detail_ = "rate not supported by hw:0";
};

TEST(WaveOut, OpenFailuresAndMisuseGiveTheirCodes) {
  EventQueue events;
  WaveOut out(events.sink());
  WaveHeader h;
  std::vector<uint8_t> bytes(64);
  h.data = bytes.data();
  h.bytes = 64;
  // The header is unprepared here as well, but the closed player is reported first; the same write
  // after a successful open gives WAVERR_UNPREPARED.
  EXPECT_EQ(out.write(h), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(out.open(null_device(Pace::Fast), WaveFormat{44100, 24, 2}), WAVERR_BADFORMAT);
  EXPECT_EQ(out.open(null_device(Pace::Fast), WaveFormat{0, 16, 2}), WAVERR_BADFORMAT);
  EXPECT_EQ(out.open(100000, WaveFormat{44100, 16, 2}), MMSYSERR_BADDEVICEID);

  const struct {
    StreamError error;
    uint32_t code;
  } refusals[] = {{StreamError::BadFormat, WAVERR_BADFORMAT},
                  {StreamError::NoDevice, MMSYSERR_BADDEVICEID},
                  {StreamError::NoMemory, MMSYSERR_NOMEM},
                  {StreamError::Driver, MMSYSERR_ERROR}};
  for (const auto& r : refusals) {
    OutputDevice refusing{"Refusing", false, [e = r.error] { return std::make_unique<RefusingStream>(e); }};
    const uint32_t code = out.open(refusing, WaveFormat{8000, 16, 2});
    EXPECT_EQ(code, r.code);
    // The text for the code must include the stream's own detail, so the player has to keep it
    // after the failed open.
    EXPECT_NE(out.error_text(code).find("rate not supported by hw:0"), std::string::npos) << out.error_text(code);
    EXPECT_FALSE(out.is_open());
  }

  ASSERT_EQ(out.open(null_device(Pace::Fast), WaveFormat{44100, 16, 2}), MMSYSERR_NOERROR);
  EXPECT_EQ(out.write(h), WAVERR_UNPREPARED);
  // The refused second open leaves the first one intact, so the close below still succeeds.
  EXPECT_EQ(out.open(null_device(Pace::Fast), WaveFormat{44100, 16, 2}), MMSYSERR_ALLOCATED);
  EXPECT_EQ(out.close(), MMSYSERR_NOERROR);
}

}  // namespace
