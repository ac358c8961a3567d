// Recording one note through the engine on the loopback driver: the take's
// length, where note-on and note-off fall, keys, clipping and the automatic end.
#include "tests/plugins/engine_fixture.h"

namespace vrlp::test {
namespace {

constexpr int32_t kTakeBlock = 256;

class TakeTest : public EngineTest {
 protected:
  FakeEffect synth;
  std::unique_ptr<SteppingPump> pump;
  std::vector<float> left, right;

  void SetUp() override {
    EngineTest::SetUp();
    asio::LoopbackConfig config;
    config.preferred_size = kTakeBlock;
    run(config);
    pump = std::make_unique<SteppingPump>(*driver);
    vc.take_pump = pump.get();
    vc.view = &view;
    vc.AutoTrim.store(0);
    synth.kind = FakeEffect::Kind::Instrument;
    synth.effect_flags = vst::effFlagsIsSynth | vst::effFlagsCanReplacing;
    synth.clock = driver.get();
    vc.effect.store(&synth);
    vrasioSetVstEffect(0, &synth, 0);
  }
  void TearDown() override {
    vc.effect.store(nullptr);
    EngineTest::TearDown();
  }
  void lengths(int32_t hold, int32_t release, int32_t tail) {
    vc.take_hold_frames.store(hold);
    vc.take_release_frames.store(release);
    vc.take_tail_frames.store(tail);
  }
  int32_t record(int32_t capacity, bool wait_for_start = false) {
    left.assign(size_t(capacity), -9.0f);
    right.assign(size_t(capacity), -9.0f);
    return vrasioGetNote(nullptr, 0x90, 60, 100, left.data(), right.data(), vc.asiomidiChannels, wait_for_start,
                         false, nullptr, 0, 0, capacity);
  }
  int32_t total() const {
    return vc.take_hold_frames.load() + vc.take_release_frames.load() + vc.take_tail_frames.load();
  }
  // Frames [from, to) of left hold x; everything else below end is silence.
  void expect_sound(int32_t from, int32_t to, int32_t end, float x) {
    for (int32_t i = 0; i < end; ++i) {
      const float want = (i >= from && i < to) ? x : 0.0f;
      ASSERT_EQ(left[size_t(i)], want) << "frame " << i;
      ASSERT_EQ(right[size_t(i)], want) << "frame " << i;
    }
  }
};

// Note-on goes out with the take's first buffer and sounds from the next one;
// note-off goes out with the first buffer that starts at or after the hold.
TEST_F(TakeTest, TakeHoldsHoldReleaseAndTail) {
  lengths(600, 300, 200);
  const int32_t steps_before = driver->steps();
  ASSERT_EQ(record(2000), 1);
  EXPECT_EQ(total(), 1100);
  ASSERT_EQ(synth.events.size(), 2u);
  // The tick is the first step; the take starts with the buffer after it.
  const int32_t first = steps_before + 2;
  EXPECT_EQ(synth.events[0].status, 0x90);
  EXPECT_EQ(synth.events[0].delta, 0);
  EXPECT_EQ(synth.events[0].step, first - 1);  // handed over during the take's first buffer
  EXPECT_EQ(synth.events[1].status, 0x80);
  EXPECT_EQ(synth.events[1].delta, 0);
  EXPECT_EQ(synth.events[1].step, first - 1 + 3);  // the buffer at 768, the first at or after 600
  expect_sound(kTakeBlock, 4 * kTakeBlock, 1100, 0.5f);
  EXPECT_EQ(left[1100], -9.0f);  // nothing past the take
  EXPECT_TRUE(view.boxes.empty());
}

TEST_F(TakeTest, NoDriverRecordsNothing) {
  vrasioExit();
  lengths(600, 300, 200);
  EXPECT_EQ(record(2000), 0);
  EXPECT_EQ(vc.take_note, 60);
  EXPECT_TRUE(synth.events.empty());
}

TEST_F(TakeTest, ClipAtFullScaleAsksToRepeat) {
  struct Case {
    float level;
    int answer;
    size_t boxes, attempts;
  };
  for (const Case c : {Case{1.0f, IDNO, 1, 1}, Case{1.0f, IDYES, 2, 2}, Case{0.99f, IDYES, 0, 1}}) {
    SCOPED_TRACE(testing::Message() << c.level << " " << c.answer);
    view.boxes.clear();
    view.answers = {c.answer, IDNO};
    synth.events.clear();
    synth.level = c.level;
    lengths(300, 0, 100);
    ASSERT_EQ(record(1000), 1);
    ASSERT_EQ(view.boxes.size(), c.boxes);
    if (c.boxes) {
      EXPECT_EQ(view.boxes[0].caption, "Clipped sample detected");
      EXPECT_EQ(view.boxes[0].text, "Repeat Sample ?");
      EXPECT_EQ(view.boxes[0].flags & 0xF, MB_YESNO);
    }
    size_t note_ons = 0;
    for (const auto& e : synth.events) note_ons += e.status == 0x90;
    EXPECT_EQ(note_ons, c.attempts);
    EXPECT_EQ(left[300], c.level);  // the take kept is the last one
  }
  vc.AutoClip = 0;
  view.boxes.clear();
  synth.level = 1.0f;
  ASSERT_EQ(record(1000), 1);
  EXPECT_TRUE(view.boxes.empty());
}

// 'N' during the hold ends the note at once: 100 more frames and the tail.
TEST_F(TakeTest, NextKeyEndsTheNoteAndSaysNextSample) {
  lengths(5000, 2000, 100);
  pump->press(4, 'N');
  ASSERT_EQ(record(8000), 1);
  EXPECT_LT(vc.take_hold_frames.load(), 5000);
  EXPECT_EQ(vc.take_hold_frames.load() % kTakeBlock, 0);
  EXPECT_EQ(vc.take_release_frames.load(), 100);
  EXPECT_EQ(vc.take_tail_frames.load(), 100);
  ASSERT_EQ(view.boxes.size(), 1u);
  EXPECT_EQ(view.boxes[0].text, "Next Sample");
  EXPECT_EQ(view.boxes[0].caption, "Sampling");
  EXPECT_EQ(vc.next_requested.load(), 0);
  // The instrument was silenced: note-off, all sound off, all notes off.
  ASSERT_GE(synth.events.size(), 3u);
  const auto& tail = synth.events;
  EXPECT_EQ(tail[tail.size() - 2].data1, 120);
  EXPECT_EQ(tail[tail.size() - 1].data1, 123);
}

// 'R' records the note again from the saved lengths, after "Repeat Sample".
TEST_F(TakeTest, RepeatKeyRecordsAgainFromTheSavedLengths) {
  vc.language = 1;
  lengths(2000, 500, 100);
  pump->press(4, 'R');
  ASSERT_EQ(record(4000), 1);
  ASSERT_EQ(view.boxes.size(), 1u);
  EXPECT_EQ(view.boxes[0].text, "Powtórz nagranie próbki");
  EXPECT_EQ(total(), 2600);
  EXPECT_EQ(vc.repeat_requested.load(), 0);
  size_t note_ons = 0;
  for (const auto& e : synth.events) note_ons += e.status == 0x90;
  EXPECT_EQ(note_ons, 2u);
  expect_sound(kTakeBlock, 9 * kTakeBlock, 2600, 0.5f);  // note-off at 2048 + ... the buffer at 2048
}

// With manual stop, Space after note-off ends the take one tail after the
// press; the take never outgrows the caller's arrays.
TEST_F(TakeTest, StopAfterNoteOffIsBoundedByTheCallersArrays) {
  vc.UseManualStop = 1;
  lengths(512, 100000, 300);
  pump->press(12, ' ');
  ASSERT_EQ(record(20000), 1);
  EXPECT_EQ(vc.take_hold_frames.load(), 512);
  const int32_t release = vc.take_release_frames.load();
  EXPECT_GT(release, 0);
  EXPECT_LT(release, 12 * kTakeBlock);
  EXPECT_EQ(total(), 512 + release + 300);
  // Pressed late with a small array: the take stops at the array's end.
  lengths(512, 100000, 300);
  pump->press(driver->steps() + 30, ' ');
  ASSERT_EQ(record(3000), 1);
  EXPECT_EQ(total(), 3000);
}

TEST_F(TakeTest, StartKeyWaitEndsOnSpaceOrEnter) {
  lengths(300, 0, 100);
  pump->press(driver->steps() + 5, 'A');
  pump->press(driver->steps() + 6, 0x0D);
  const int32_t before = driver->steps();
  ASSERT_EQ(record(1000, true), 1);
  ASSERT_FALSE(synth.events.empty());
  EXPECT_GE(synth.events[0].step, before + 6);
  EXPECT_EQ(vc.waiting_for_start_key, 0);
}

// Bypass silences the outputs but the take is recorded all the same; with
// only record left found the right take stays silent.
TEST_F(TakeTest, BypassAndMonoTakes) {
  vrasioBypass(1);
  vrasioUseChannels(0, 3, 0, 1);  // 3: an output, not an input
  lengths(600, 300, 200);
  ASSERT_EQ(record(2000), 1);
  EXPECT_EQ(driver->output(0), constant_f32(0.0f, kTakeBlock));
  EXPECT_EQ(left[300], 0.5f);
  for (int32_t i = 0; i < 1100; ++i) ASSERT_EQ(right[size_t(i)], 0.0f) << i;
}

// With no note-off yet, the automatic end moves the hold and drops the release.
TEST_F(TakeTest, AutomaticEndBeforeNoteOffCutsTheHold) {
  vc.AutoTrim.store(1);
  vc.VST_samplerate.store(10000.0f);
  vc.TrimTime.store(0.1f);
  // Silence from the start: the check at 2048 finds two silent windows and
  // sets hold = trunc(2000 + 1000) - 2000 = 1000, release 0.
  vrasioSetVstEffect(0, nullptr, 0);
  lengths(100000, 5000, 256);
  ASSERT_EQ(record(105256), 1);
  EXPECT_EQ(vc.take_hold_frames.load(), 1000);
  EXPECT_EQ(vc.take_release_frames.load(), 0);
  EXPECT_EQ(total(), 1256);
  // An instrument that sounds all the time: nothing is cut.
  synth.kind = FakeEffect::Kind::Constant;
  vrasioSetVstEffect(0, &synth, 0);
  lengths(100000, 5000, 256);
  ASSERT_EQ(record(105256), 1);
  EXPECT_EQ(vc.take_hold_frames.load(), 100000);
  EXPECT_EQ(vc.take_release_frames.load(), 5000);
}

TEST_F(TakeTest, CancelReturnsTheTakeSoFar) {
  lengths(300, 0, 100);
  vc.abort_requested.store(1);
  ASSERT_EQ(record(1000), 1);
  EXPECT_TRUE(view.boxes.empty());
}

// The automatic end: once two windows of 0.2 s stay below the thresholds the
// release is cut to the trim time after the last window with sound.
TEST_F(TakeTest, AutomaticEndCutsTheRelease) {
  vc.AutoTrim.store(1);
  vc.VST_samplerate.store(10000.0f);  // windows of 2000 frames
  vc.TrimTime.store(0.5f);
  lengths(3000, 100000, 512);
  ASSERT_EQ(record(103512), 1);
  // Windows end at 2000, 4000, 6000, 8000; the sound stops at 3328 (note-off
  // at the buffer of 3072), so the check at 8192 finds two silent windows and
  // sets release = trunc(8000 - 3000 + 5000) - 2000.
  EXPECT_EQ(vc.take_hold_frames.load(), 3000);
  EXPECT_EQ(vc.take_release_frames.load(), 8000);
  expect_sound(kTakeBlock, 13 * kTakeBlock, total(), 0.5f);
}

}  // namespace
}  // namespace vrlp::test
