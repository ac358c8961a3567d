// MIDI through the fake driver: lists, input posted once started, open and
// close messages, the in-use error apart from other refusals, short
// messages out with running status, and input routed on to an output.
#include <gtest/gtest.h>

#include "platform/midi/midi.h"
#include "tests/devices/device_support.h"

namespace {
using namespace vrlp::midi;
using namespace vrlp::devices;
using vrlp::test::FakeMidiFixture;
using vrlp::test::index_of;

using Bytes = std::vector<uint8_t>;

TEST(Midi, InputIsPostedOnlyWhileStartedBetweenOpenAndCloseMessages) {
  FakeMidiFixture midi({"Keys In", "Pads In"}, {"Synth Out"});
  EXPECT_EQ(Devices::instance().input_names(), (std::vector<std::string>{"Keys In", "Pads In"}));
  EventQueue events;
  MidiIn in(events.sink());
  ASSERT_EQ(in.open(1), MMSYSERR_NOERROR);
  auto e = events.pop();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->msg, MM_MIM_OPEN);
  EXPECT_EQ(e->wparam, in.id());

  EXPECT_TRUE(midi.fake->inject(1, {0x90, 60, 100}));  // not started yet: dropped
  EXPECT_EQ(events.size(), 0u);
  ASSERT_EQ(in.start(), MMSYSERR_NOERROR);
  const struct {
    Bytes bytes;
    intptr_t posted;  // 0: nothing posted
  } cases[] = {
      {{0x93, 60, 100}, 0x643C93},  // note-on, channel 4
      {{0x80, 60, 0}, 0x003C80},
      {{0xC2, 5}, 0x05C2},          // two-byte message
      {{0xF8}, 0xF8},               // real-time messages are short messages too
      {{0xF0, 1, 2, 3, 0xF7}, 0},   // system exclusive is no short message
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(midi.fake->inject(1, c.bytes));
    const auto got = events.pop();
    if (c.posted == 0) {
      EXPECT_FALSE(got);
      continue;
    }
    ASSERT_TRUE(got);
    EXPECT_EQ(got->msg, MM_MIM_DATA);
    EXPECT_EQ(got->lparam, c.posted);
  }
  EXPECT_TRUE(midi.fake->inject(0, {0x90, 1, 1}) == false);  // the other input is not open

  ASSERT_EQ(in.stop(), MMSYSERR_NOERROR);
  midi.fake->inject(1, {0x90, 61, 100});
  EXPECT_EQ(events.size(), 0u);
  ASSERT_EQ(in.close(), MMSYSERR_NOERROR);
  e = events.pop();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->msg, MM_MIM_CLOSE);
  EXPECT_FALSE(midi.fake->input_open(1));
  EXPECT_EQ(in.close(), MMSYSERR_INVALHANDLE);
}

TEST(Midi, APortInUseAnswersAllocatedOtherRefusalsTheirOwnCode) {
  FakeMidiFixture midi({"Keys In"}, {"Synth Out"});
  EventQueue events;
  MidiIn first(events.sink()), second(events.sink());
  ASSERT_EQ(first.open(0), MMSYSERR_NOERROR);
  EXPECT_EQ(second.open(0), MMSYSERR_ALLOCATED);
  EXPECT_FALSE(second.is_open());
  first.close();
  EXPECT_EQ(second.open(0), MMSYSERR_NOERROR);
  second.close();

  const int synth = index_of(Devices::instance().output_names(), "Synth Out");
  ASSERT_GE(synth, 0);
  MidiOut a, b;
  ASSERT_EQ(a.open(uint32_t(synth)), MMSYSERR_NOERROR);
  EXPECT_EQ(b.open(uint32_t(synth)), MMSYSERR_ALLOCATED);
  a.close();

  midi.fake->fail_next_open(MMSYSERR_ERROR);
  const uint32_t refused = b.open(uint32_t(synth));
  EXPECT_EQ(refused, MMSYSERR_ERROR);
  EXPECT_NE(b.error_text(refused).find("refused by the fake driver"), std::string::npos);
  EXPECT_EQ(b.open(uint32_t(synth)), MMSYSERR_NOERROR);  // the refusal held nothing
  EXPECT_EQ(b.open(1000), MMSYSERR_ALLOCATED);          // this object is open already
  b.close();
  EXPECT_EQ(b.open(1000), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(first.open(1000), MMSYSERR_BADDEVICEID);
  EXPECT_NE(std::string(result_text(MMSYSERR_ALLOCATED)), result_text(MMSYSERR_ERROR));
}

TEST(Midi, ShortMessagesGoOutWithTheirLengthAndRunningStatus) {
  FakeMidiFixture midi({}, {"Synth Out"});
  const int synth = index_of(Devices::instance().output_names(), "Synth Out");
  MidiOut out;
  EXPECT_EQ(out.short_msg(0x7F3C90), MMSYSERR_INVALHANDLE);
  ASSERT_EQ(out.open(uint32_t(synth)), MMSYSERR_NOERROR);
  EXPECT_EQ(out.short_msg(0x643C05), MMSYSERR_INVALPARAM);  // running status before any status
  const uint32_t sent[] = {
      0x7800B0,  // bank select 120
      0xC0,      // program change 0
      0xFF3CC0,  // program change: the third byte is not sent
      0x7F3C90,  // note-on
      0x00403E,  // running status: note 0x3E, velocity 0x40
      0xF8,      // a real-time message keeps the running status
      0x00003F,  // running status again
      0xFFC090,  // data bytes go out 7-bit
  };
  for (uint32_t m : sent) EXPECT_EQ(out.short_msg(m), MMSYSERR_NOERROR) << std::hex << m;
  EXPECT_EQ(out.short_msg(0xF0), MMSYSERR_INVALPARAM);
  EXPECT_EQ(midi.fake->sent(0),
            (std::vector<Bytes>{{0xB0, 0x00, 0x78},
                                {0xC0, 0x00},
                                {0xC0, 0x3C},
                                {0x90, 0x3C, 0x7F},
                                {0x90, 0x3E, 0x40},
                                {0xF8},
                                {0x90, 0x3F, 0x00},
                                {0x90, 0x40, 0x7F}}));
}

// What the window does with input: the posted message, handled on the
// window's thread, goes on to an output unchanged.
TEST(Midi, InputRoutedThroughThePostedMessagesToAnOutput) {
  FakeMidiFixture midi({"Keys In"}, {"Synth Out", "Other Out"});
  const auto outputs = Devices::instance().output_names();
  const int other = index_of(outputs, "Other Out");
  EventQueue events;
  MidiIn in(events.sink());
  MidiOut out;
  ASSERT_EQ(in.open(0), MMSYSERR_NOERROR);
  ASSERT_EQ(out.open(uint32_t(other)), MMSYSERR_NOERROR);
  for (const Bytes& b : std::vector<Bytes>{{0x91, 64, 90}, {0xB1, 7, 100}, {0x81, 64, 0}}) midi.fake->inject(0, b);
  while (auto e = events.pop()) {
    if (e->msg == MM_MIM_OPEN) in.start();
    if (e->msg == MM_MIM_DATA) out.short_msg(uint32_t(e->lparam));
  }
  // Sent before the open message was handled: not started, nothing arrives.
  EXPECT_TRUE(midi.fake->sent(1).empty());
  for (const Bytes& b : std::vector<Bytes>{{0x91, 64, 90}, {0xB1, 7, 100}, {0x81, 64, 0}}) midi.fake->inject(0, b);
  while (auto e = events.pop())
    if (e->msg == MM_MIM_DATA) out.short_msg(uint32_t(e->lparam));
  EXPECT_EQ(midi.fake->sent(1), (std::vector<Bytes>{{0x91, 64, 90}, {0xB1, 7, 100}, {0x81, 64, 0}}));
  EXPECT_TRUE(midi.fake->sent(0).empty());
}

}  // namespace
