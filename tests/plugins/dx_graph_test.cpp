// The private filter graph and the player: blocks through the test filters,
// pin channels, rebuilds, partial and oversized renders, pins that do not
// connect, and property pages.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "plugins/dx_graph.h"
#include "tests/support/dx_filters.h"
#include "tests/support/fakes.h"

namespace vrlp {
namespace {

using namespace dshow;
namespace tdx = test::dx;

// Sample i is from + step * i, so neighbouring frames differ and a shifted, swapped or repeated
// frame fails a comparison. ramp(512, 1, 1) gives 1 to 512 and ramp(512, -1, -1) gives -1 to -512,
// all exact as floats.
std::vector<float> ramp(int n, float from, float step) {
  std::vector<float> v(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) v[size_t(i)] = from + step * float(i);
  return v;
}

// Brings the filter layer up before each test body; without that, creating a graph or a filter
// answers CO_E_NOTINITIALIZED. registry_ is declared before host_ and so is destroyed after it,
// and both outlive the graphs and players that are locals of a test body.
class DxGraphTest : public ::testing::Test {
 protected:
  tdx::RegistryFixture registry_;
  test::HostFixture host_;

  void SetUp() override { initialize(); }

  // EXPECT is used here because the ASSERT macros return from the function without a value and do
  // not compile where one is returned. A test goes on with whatever f then holds.
  FilterPtr make(const Guid& clsid) {
    FilterPtr f;
    EXPECT_EQ(filter_registry().create_filter(clsid, f), S_OK);
    return f;
  }
  // The result of SetFilter is dropped on purpose of use: filters whose pins do not connect come
  // through here too, and their tests read built() instead.
  std::unique_ptr<CDxFilterGraph> graph_with(const Guid& clsid) {
    std::unique_ptr<CDxFilterGraph> g;
    EXPECT_EQ(CDxFilterGraph::Create(g), S_OK);
    g->SetFilter(make(clsid));
    return g;
  }
  std::unique_ptr<CDXiPlayer> player_with(const Guid& clsid) {
    auto p = std::make_unique<CDXiPlayer>();
    EXPECT_EQ(p->CreateGraph(), S_OK);
    p->SetFilter(make(clsid));
    int in = 0, out = 0;
    p->GetChannels(in, out);
    return p;
  }
};

TEST_F(DxGraphTest, StereoBlockGoesThroughWithLeftOnEvenAndRightOnOddSamples) {
  auto g = graph_with(tdx::kStereoGain);
  ASSERT_TRUE(g->built());
  const auto l = ramp(512, 1, 1), r = ramp(512, -1, -1);
  std::vector<float> lo(512, 9), ro(512, 9);
  int32_t produced = 0;
  // The flag after the frame count chooses between replacing the outputs (false) and adding to
  // them (true).
  ASSERT_EQ(g->ProcessBlock(l.data(), r.data(), lo.data(), ro.data(), 512, false, produced), S_OK);
  EXPECT_EQ(produced, 512);
  for (int i = 0; i < 512; ++i) {
    ASSERT_FLOAT_EQ(lo[size_t(i)], 0.5f * l[size_t(i)]) << i;
    ASSERT_FLOAT_EQ(ro[size_t(i)], 0.5f * r[size_t(i)]) << i;
  }
  // A second block: stamped where the first ended, no longer a discontinuity.
  ASSERT_EQ(g->ProcessBlock(l.data(), r.data(), lo.data(), ro.data(), 512, false, produced), S_OK);
  auto f = tdx::last_filter();
  ASSERT_EQ(f->received.size(), 2u);
  EXPECT_EQ(f->received[0].channels, 2);
  EXPECT_EQ(f->received[0].frames, 512);
  EXPECT_EQ(f->received[0].start, 0);
  EXPECT_TRUE(f->received[0].discontinuity);
  // Times count in units of 100 ns: 512 frames at 44100 Hz are 5120000000 / 44100 = 116099, with
  // the fraction cut off. The LL keeps the product from overflowing a 32-bit int.
  EXPECT_EQ(f->received[1].start, 512LL * 10000000 / 44100);
  EXPECT_FALSE(f->received[1].discontinuity);
  // Index 1 tells the layouts apart: interleaved it is the first right sample, -1, while one
  // channel after the other would put the second left sample, 2, there.
  EXPECT_EQ(f->received[0].samples[1], -1.0f);  // interleaved left, right
  // The count is in frames, not samples: two stereo blocks of 512 make 1024, though 2048 floats
  // went through.
  EXPECT_EQ(g->frames_rendered(), 1024);
}

TEST_F(DxGraphTest, PinChannelsOfTheTestFilters) {
  // inputs and outputs are totals over the filter's pins, first_in and first_out belong to pin 0
  // alone. kTwoOutputs shows the difference: 4 output channels in all, 2 of them on the first pin.
  struct Case {
    Guid clsid;
    int inputs, outputs, first_in, first_out;
  } cases[] = {
      {tdx::kStereoGain, 2, 2, 2, 2},   {tdx::kMonoInStereoOut, 1, 2, 1, 2}, {tdx::kMonoIn, 1, 1, 1, 1},
      {tdx::kTwoOutputs, 2, 4, 2, 2},   {tdx::kTwoMonoInputs, 2, 1, 1, 1},  {tdx::kNoConnectIn, 0, 2, 0, 2},
  };
  for (const Case& c : cases) {
    auto g = graph_with(c.clsid);
    // Starting at -1 shows that the counts are written even where the answer is 0, as for the
    // inputs of kNoConnectIn.
    int in = -1, out = -1;
    EXPECT_EQ(g->QueryPinChannels(in, out), S_OK);
    EXPECT_EQ(in, c.inputs) << guid_text(c.clsid);
    EXPECT_EQ(out, c.outputs) << guid_text(c.clsid);
    EXPECT_EQ(g->input_channels(0), c.first_in);
    EXPECT_EQ(g->output_channels(0), c.first_out);
  }
  std::unique_ptr<CDxFilterGraph> empty;
  ASSERT_EQ(CDxFilterGraph::Create(empty), S_OK);
  int in = -1, out = -1;
  // A graph without a filter is no error: the answer is S_FALSE and the counts are set. Left at -1
  // each, they would add up to -2.
  EXPECT_EQ(empty->QueryPinChannels(in, out), S_FALSE);
  EXPECT_EQ(in + out, 0);
}

// A mono input fed two channels: each goes through on its own, with the same
// time stamp, and both results are kept, each on its own side.
TEST_F(DxGraphTest, MonoInputFedTwoChannelsKeepsBothResults) {
  // The two ranges, 1 to 256 and 1000 to 1255, do not overlap, so any sample shows which channel
  // it came from.
  const auto l = ramp(256, 1, 1), r = ramp(256, 1000, 1);
  {
    auto g = graph_with(tdx::kTwoMonoInputs);  // mono in, mono out, × 3
    std::vector<float> lo(256, 9), ro(256, 9);
    int32_t produced = 0;
    ASSERT_EQ(g->ProcessBlock(l.data(), r.data(), lo.data(), ro.data(), 256, false, produced), S_OK);
    // Two passes through the filter still make one block: the caller hears of 256 frames, not 512.
    EXPECT_EQ(produced, 256);
    for (int i = 0; i < 256; ++i) {
      ASSERT_FLOAT_EQ(lo[size_t(i)], 3 * l[size_t(i)]) << i;
      ASSERT_FLOAT_EQ(ro[size_t(i)], 3 * r[size_t(i)]) << i;
    }
    auto f = tdx::last_filter();
    ASSERT_EQ(f->received.size(), 2u);
    EXPECT_EQ(f->received[0].channels, 1);
    EXPECT_EQ(f->received[0].samples[0], 1.0f);
    EXPECT_EQ(f->received[1].samples[0], 1000.0f);
    EXPECT_EQ(f->received[0].start, f->received[1].start);
    // The position moves on once for the pair. Counting both passes would stamp the next block 256
    // frames too late.
    EXPECT_EQ(g->frames_rendered(), 256);
  }
  {
    // Each pass gives a stereo result, of which one side is kept: the left of the left channel's
    // pass and the right of the right channel's. At frame 10 that is 11 on the left and -1010 on
    // the right, the minus sign proving which output was taken.
    auto g = graph_with(tdx::kMonoInStereoOut);  // left x, right -x
    std::vector<float> lo(256, 9), ro(256, 9);
    int32_t produced = 0;
    ASSERT_EQ(g->ProcessBlock(l.data(), r.data(), lo.data(), ro.data(), 256, false, produced), S_OK);
    EXPECT_FLOAT_EQ(lo[10], l[10]);
    EXPECT_FLOAT_EQ(ro[10], -r[10]);
  }
}

TEST_F(DxGraphTest, SampleRateAndBlockSizeChangesRebuildOnce) {
  auto g = graph_with(tdx::kStereoGain);
  EXPECT_EQ(g->build_count(), 1);
  const auto l = ramp(512, 1, 1);
  std::vector<float> lo(512), ro(512);
  int32_t produced = 0;
  ASSERT_EQ(g->ProcessBlock(l.data(), l.data(), lo.data(), ro.data(), 512, false, produced), S_OK);

  EXPECT_EQ(g->SetSampleRate(48000), S_OK);
  EXPECT_EQ(g->build_count(), 2);
  // Setting the value already in force succeeds without a rebuild, so a host may repeat its
  // settings at no cost in discontinuities.
  EXPECT_EQ(g->SetSampleRate(48000), S_OK);
  EXPECT_EQ(g->build_count(), 2);
  // Refused values leave the graph as it is; the build count is still 2 after both.
  EXPECT_EQ(g->SetSampleRate(0), E_INVALIDARG);
  EXPECT_EQ(g->SetBlockSize(-5), E_INVALIDARG);
  // 2048 is the size the graph already has, so nothing is rebuilt here, unlike at 1024 below.
  EXPECT_EQ(g->SetBlockSize(2048), S_OK);
  EXPECT_EQ(g->build_count(), 2);
  EXPECT_EQ(g->SetBlockSize(1024), S_OK);
  EXPECT_EQ(g->build_count(), 3);
  EXPECT_TRUE(g->built());

  auto f = tdx::last_filter();
  Pin* in = find_pin(*f, PinDirection::Input, 0);
  ASSERT_TRUE(in->connection_type().format);
  // The connected pin's own format is read, which shows that the new rate was agreed between the
  // pins and not merely stored in the graph.
  EXPECT_EQ(in->connection_type().format->samples_per_sec, 48000u);
  // The rendered-frames count goes on over rebuilds; the new graph starts
  // with a discontinuity.
  ASSERT_EQ(g->ProcessBlock(l.data(), l.data(), lo.data(), ro.data(), 512, false, produced), S_OK);
  // The position is kept in frames and turned into time at the current rate. The 512 frames before
  // the change, 116099 units long at 44100 Hz, now count as 106666. back() picks the newest block,
  // as the same filter serves both builds.
  EXPECT_EQ(f->received.back().start, 512LL * 10000000 / 48000);
  EXPECT_TRUE(f->received.back().discontinuity);
}

TEST_F(DxGraphTest, AddFlagAddsTheRenderedSignalEachCall) {
  auto g = graph_with(tdx::kStereoGain);
  const auto l = ramp(64, 2, 2);
  std::vector<float> lo(64, 1), ro(64, 1);
  int32_t produced = 0;
  for (int call = 0; call < 2; ++call)
    ASSERT_EQ(g->ProcessBlock(l.data(), l.data(), lo.data(), ro.data(), 64, true, produced), S_OK);
  // produced is added to, not set: two calls of 64 frames leave 128. A caller that wants the count
  // of a single call must zero it first.
  EXPECT_EQ(produced, 128);
  // The buffers start at 1, so both the old content and each addition show: the first frame goes
  // from 1 to 2 to 3, with an input of 2 and a gain of one half.
  for (int i = 0; i < 64; ++i) ASSERT_FLOAT_EQ(lo[size_t(i)], 1 + 2 * 0.5f * l[size_t(i)]) << i;
}

TEST_F(DxGraphTest, BlockSizesOutsideTheGraphsAreRefusedAndWriteNothing) {
  auto g = graph_with(tdx::kStereoGain);
  const auto l = ramp(4096, 1, 1);
  std::vector<float> lo(4096, 7), ro(4096, 7);
  int32_t produced = 0;
  // One frame more than the graph's 2048. The buffers hold 4096, so the refusal is about the
  // graph's size and not the caller's memory.
  EXPECT_EQ(g->ProcessBlock(l.data(), l.data(), lo.data(), ro.data(), 2049, false, produced), E_INVALIDARG);
  EXPECT_EQ(g->ProcessBlock(l.data(), l.data(), lo.data(), ro.data(), 0, false, produced), E_INVALIDARG);
  EXPECT_EQ(produced, 0);
  EXPECT_EQ(lo[0], 7.0f);
  // The size is checked before anything is sent on, so a refused block leaves no trace in the
  // filter's stream either.
  EXPECT_TRUE(tdx::last_filter()->received.empty());
}

TEST_F(DxGraphTest, PlayerCompletesABlockRenderedInPartsWithinThreeCalls) {
  const auto l = ramp(2048, 1, 1);
  {
    auto p = player_with(tdx::kPartial);  // 1024 frames per call
    std::vector<float> lo(2048, 7), ro(2048, 7);
    ASSERT_EQ(p->Process(l.data(), l.data(), lo.data(), ro.data(), 2048, 0), S_OK);
    for (int i = 0; i < 2048; ++i) ASSERT_FLOAT_EQ(lo[size_t(i)], l[size_t(i)]) << i;
    auto f = tdx::last_filter();
    ASSERT_EQ(f->received.size(), 2u);
    EXPECT_EQ(f->received[1].frames, 1024);
    // Frame 1024 has the value 1025; a remainder wrongly taken from the start of the block would
    // begin with 1.
    EXPECT_EQ(f->received[1].samples[0], l[1024]);  // the remainder, from where the first part ended
    // The second part is stamped 10240000000 / 44100 = 232199, directly behind the first, so the
    // filter sees one unbroken stream.
    EXPECT_EQ(f->received[1].start, 1024LL * 10000000 / 44100);
  }
  {
    auto p = player_with(tdx::kPartialSmall);  // 512 frames per call
    std::vector<float> lo(2048, 7), ro(2048, 7);
    ASSERT_EQ(p->Process(l.data(), l.data(), lo.data(), ro.data(), 2048, 0), S_OK);
    // The whole block would take four calls of 512 frames. The player stops after the third at 3 *
    // 512 = 1536 and still answers S_OK, so the tail keeps what the caller had in it.
    EXPECT_EQ(tdx::last_filter()->received.size(), 3u);
    EXPECT_FLOAT_EQ(lo[1535], l[1535]);
    EXPECT_EQ(lo[1536], 7.0f);  // the third partial result ends the block
    EXPECT_EQ(p->graph()->frames_rendered(), 1536);
  }
}

TEST_F(DxGraphTest, MoreFramesThanAskedForAreCountedButNotWritten) {
  auto g = graph_with(tdx::kOverrun);  // 16 frames more than given
  const auto l = ramp(512, 1, 1);
  std::vector<float> lo(512, 7), ro(512, 7);
  int32_t produced = 0;
  ASSERT_EQ(g->ProcessBlock(l.data(), l.data(), lo.data(), ro.data(), 512, false, produced), S_OK);
  // 512 frames go in and 528 come out. The call succeeds with the outputs untouched, so a caller
  // can tell this case only by a count above what it asked for.
  EXPECT_EQ(produced, 528);
  EXPECT_EQ(g->frames_rendered(), 528);
  EXPECT_EQ(lo[0], 7.0f);
}

TEST_F(DxGraphTest, PlayerRunsABlockLongerThanTheGraphsInPieces) {
  auto p = player_with(tdx::kStereoGain);
  ASSERT_EQ(p->SetBlockSize(256), S_OK);
  const auto l = ramp(1000, 1, 1);
  std::vector<float> lo(1000, 7), ro(1000, 7);
  // A null right channel is accepted for input and output alike. The 1000 frames exceed the
  // graph's 256, so the player cuts them up: three pieces of 256 and a last one of 232.
  ASSERT_EQ(p->Process(l.data(), nullptr, lo.data(), nullptr, 1000, 0), S_OK);
  // Comparing every frame covers the seams at 256, 512 and 768, where a wrong offset would repeat
  // or skip samples.
  for (int i = 0; i < 1000; ++i) ASSERT_FLOAT_EQ(lo[size_t(i)], 0.5f * l[size_t(i)]) << i;
  EXPECT_EQ(ro[0], 7.0f);
  EXPECT_EQ(p->graph()->frames_rendered(), 1000);
}

TEST_F(DxGraphTest, PinsThatDoNotConnectLeaveTheGraphUnbuilt) {
  struct Case {
    Guid clsid;
    const char* message;
  } cases[] = {{tdx::kNoConnectIn, "Can't connect source PINS"},
               {tdx::kNoConnectOut, "Can't connect destination PINS"}};
  for (const Case& c : cases) {
    // host_ lives through the whole test, so the first case's message must go before the second
    // expects exactly one.
    host_.message_box.shown.clear();
    auto g = graph_with(c.clsid);
    EXPECT_FALSE(g->built());
    ASSERT_EQ(host_.message_box.shown.size(), 1u);
    EXPECT_EQ(host_.message_box.shown[0].text, c.message);
    EXPECT_EQ(host_.message_box.shown[0].caption, "DirectX Plugin Loader");
    EXPECT_EQ(host_.message_box.shown[0].flags, MB_OK | MB_ICONINFORMATION);
    // Torn down: nothing of the filter is left connected.
    auto f = tdx::last_filter();
    // Every pin is looked at, not just the refusing one, because one side may have been connected
    // before the other failed.
    for (int i = 0; i < f->GetPinCount(); ++i) EXPECT_EQ(f->GetPin(i)->connected(), nullptr);
    EXPECT_EQ(f->graph(), nullptr);
    const auto l = ramp(64, 1, 1);
    std::vector<float> lo(64, 7), ro(64, 7);
    int32_t produced = 0;
    // 64 frames is a valid size, so E_FAIL here comes from the unbuilt graph and differs from the
    // E_INVALIDARG of a bad size.
    EXPECT_EQ(g->ProcessBlock(l.data(), l.data(), lo.data(), ro.data(), 64, false, produced), E_FAIL);
    EXPECT_EQ(lo[0], 7.0f);
  }
}

TEST_F(DxGraphTest, OwnPinsTakeOnlyThirtyTwoBitFloatAudio) {
  std::shared_ptr<CDxNullSource> source;
  WaveFormatEx w16 = *float_audio_type(2, 44100).format;
  // Everything else in the copied format stays valid, so the bit depth alone causes the refusal.
  w16.bits_per_sample = 16;
  EXPECT_EQ(CDxNullSource::Create(w16, 1024, source), E_INVALIDARG);
  ASSERT_EQ(CDxNullSource::Create(*float_audio_type(2, 44100).format, 1024, source), S_OK);
  CDxBufRenderer sink;
  Pin* in = sink.GetPin(0);
  EXPECT_EQ(sink.GetPin(1), nullptr);

  // Starts from a fresh valid stereo type for each case and alters one thing, so a refusal can be
  // put down to that one field.
  auto with = [](auto change) {
    MediaType t = float_audio_type(2, 44100);
    change(t);
    return t;
  };
  struct Case {
    const char* what;
    MediaType type;
    // The two pins differ in one case: the renderer insists on the format type, while the source
    // goes by the format block itself. Neither objects to another subtype.
    bool source_takes, sink_takes;
  } cases[] = {
      {"stereo", float_audio_type(2, 48000), true, true},
      {"mono", float_audio_type(1, 44100), true, true},
      {"three channels", with([](MediaType& t) { t.format->channels = 3; }), false, false},
      {"16-bit", with([](MediaType& t) { t.format->bits_per_sample = 16; }), false, false},
      {"PCM tag", with([](MediaType& t) { t.format->format_tag = WAVE_FORMAT_PCM; }), false, false},
      {"no format block", with([](MediaType& t) { t.format.reset(); }), false, false},
      {"temporal compression", with([](MediaType& t) { t.temporal_compression = true; }), false, false},
      {"variable-size samples", with([](MediaType& t) { t.fixed_size_samples = false; }), false, false},
      {"other format type", with([](MediaType& t) { t.format_type = Guid{}; }), true, false},
      {"other subtype", with([](MediaType& t) { t.subtype = MEDIASUBTYPE_IEEE_FLOAT; }), true, true},
      {"not audio", with([](MediaType& t) { t.major_type = Guid{}; }), false, false},
  };
  for (const Case& c : cases) {
    // Any answer but S_OK counts as a refusal; which code a pin gives is left open.
    EXPECT_EQ(source->pin()->CheckMediaType(c.type) == S_OK, c.source_takes) << c.what;
    EXPECT_EQ(in->CheckMediaType(c.type) == S_OK, c.sink_takes) << c.what;
  }

  MediaType offered;
  // The source offers a single type at index 0. A negative index is an error, while an index past
  // the end is the normal finish of an enumeration.
  EXPECT_EQ(source->pin()->GetMediaType(-1, offered), E_INVALIDARG);
  EXPECT_EQ(source->pin()->GetMediaType(1, offered), VFW_S_NO_MORE_ITEMS);
  ASSERT_EQ(source->pin()->GetMediaType(0, offered), S_OK);
  EXPECT_EQ(offered.major_type, MEDIATYPE_Audio);
  // The subtype says PCM although a format block tagged PCM is refused above: the sample format is
  // told by the block, not by the subtype.
  EXPECT_EQ(offered.subtype, MEDIASUBTYPE_PCM);
  EXPECT_EQ(offered.format->channels, 2);

  MemAllocator stingy;
  // The source needs two buffers, so it must check what the allocator granted rather than what it
  // asked for.
  stingy.grant_limit = 1;
  EXPECT_EQ(source->pin()->DecideBufferSize(stingy), E_FAIL);
  MemAllocator enough;
  EXPECT_EQ(source->pin()->DecideBufferSize(enough), S_OK);
  EXPECT_EQ(enough.buffer_count(), 2);
  EXPECT_EQ(enough.buffer_size(), 1024);
}

TEST_F(DxGraphTest, FloatAudioTypeDescribesTheFormat) {
  const MediaType t = float_audio_type(2, 48000);
  ASSERT_TRUE(t.format);
  EXPECT_EQ(t.format_type, FORMAT_WaveFormatEx);
  EXPECT_TRUE(t.fixed_size_samples);
  EXPECT_FALSE(t.temporal_compression);
  // One frame of 2 channels at 4 bytes each is 8 bytes, the same as block_align. Times 48000
  // frames that gives 384000 bytes per second.
  EXPECT_EQ(t.sample_size, 8u);
  // 3 is the standard wave format tag for IEEE float.
  EXPECT_EQ(t.format->format_tag, 3);
  EXPECT_EQ(t.format->avg_bytes_per_sec, 4u * 2 * 48000);
  EXPECT_EQ(t.format->block_align, 8);
  EXPECT_EQ(t.format->bits_per_sample, 32);
  EXPECT_EQ(t.format->extra_size, 0);
}

TEST_F(DxGraphTest, ClosingThePlayerReleasesTheFilter) {
  auto p = player_with(tdx::kStereoGain);
  // A weak pointer watches the filter without keeping it alive; a shared one here would make the
  // release unobservable.
  std::weak_ptr<tdx::TestFilter> f = tdx::last_filter();
  ASSERT_FALSE(f.expired());
  p->Close();
  EXPECT_TRUE(f.expired());
  EXPECT_EQ(p->graph(), nullptr);
  int in = -1, out = -1;
  EXPECT_EQ(p->GetChannels(in, out), S_FALSE);
  EXPECT_EQ(in + out, 0);
  std::vector<float> lo(8, 7);
  // A closed player accepts blocks and passes over them, so a late call from the audio side does
  // no harm to the buffer. Input and output are the same memory here, and the filter's gain would
  // have turned 7 into 3.5.
  EXPECT_EQ(p->Process(lo.data(), nullptr, lo.data(), nullptr, 8, 0), S_OK);
  EXPECT_EQ(lo[0], 7.0f);
}

TEST_F(DxGraphTest, NothingIsCreatedWhileTheLayerIsDown) {
  uninitialize();
  std::unique_ptr<CDxFilterGraph> g;
  EXPECT_EQ(CDxFilterGraph::Create(g), CO_E_NOTINITIALIZED);
  FilterPtr f;
  EXPECT_EQ(filter_registry().create_filter(tdx::kStereoGain, f), CO_E_NOTINITIALIZED);
  // With the layer up again, the next failure can only be about the class, which nobody
  // registered, and not about the layer.
  initialize();
  EXPECT_EQ(filter_registry().create_filter(Guid{}, f), REGDB_E_CLASSNOTREG);
}

// The audio thread's blocks and the GUI thread's rebuilds take turns under
// the graph's lock: every block runs through a complete graph.
TEST_F(DxGraphTest, BlocksOnAnotherThreadWaitWhileTheGraphIsRebuilt) {
  auto p = player_with(tdx::kStereoGain);
  std::atomic<bool> stop{false};
  std::atomic<int> blocks{0}, wrong{0};
  std::thread audio([&] {
    std::vector<float> l(256, 1), lo(256), ro(256);
    while (!stop) {
      // Refilled before every block, so that a block which was not rendered shows 7 and not the
      // 0.5 left from the one before.
      std::fill(lo.begin(), lo.end(), 7.0f);
      p->Process(l.data(), l.data(), lo.data(), ro.data(), 256, 0);
      if (lo[0] != 0.5f || lo[255] != 0.5f) ++wrong;
      ++blocks;
    }
  });
  // The graph starts at 44100 and i = 0 asks for 48000, so each of the 40 calls is a real change.
  // With the first build that makes the 41 counted at the end.
  for (int i = 0; i < 40; ++i) p->SetSampleRate(i % 2 ? 44100 : 48000);
  // Waiting for 20 more blocks makes sure the audio thread has also rendered after the last
  // rebuild, even if it was hardly scheduled during the loop.
  const int seen = blocks;
  while (blocks < seen + 20) std::this_thread::yield();
  stop = true;
  // The thread uses p and the counters by reference, so it must have ended before they are judged
  // and before p goes away.
  audio.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(p->graph()->build_count(), 41);
}

// ---- property pages ----

TEST_F(DxGraphTest, PagesAreLoadedMeasuredShownAndReleased) {
  auto p = player_with(tdx::kTwoOutputs);  // pages 240 × 120 and 260 × 90
  CPropertyPagesView& view = p->pages();
  ASSERT_EQ(view.LoadPages(p->filter()), S_OK);
  EXPECT_EQ(view.page_count(), 2);
  EXPECT_EQ(tdx::page_log().live, 2);
  EXPECT_EQ(tdx::page_log().site_locale_answer, "ok");
  // The rectangle is large enough for every page: the greatest width, 260 from the second page,
  // with the greatest height, 120 from the first.
  EXPECT_EQ(view.page_rect().right, 260);
  EXPECT_EQ(view.page_rect().bottom, 120);
  EXPECT_EQ(view.LoadPages(p->filter()), S_OK);  // already loaded
  EXPECT_EQ(view.page_count(), 2);

  // Only the address matters: it stands for a window handle that the page passes on to its log.
  int window = 0;
  ASSERT_EQ(view.ShowPages(&window), S_OK);
  EXPECT_EQ(view.active_page(), 0);
  EXPECT_EQ(tdx::page_log().activated, 1);  // only the first page
  EXPECT_EQ(tdx::page_log().shown, 1);
  EXPECT_EQ(tdx::page_log().parent, &window);
  // The first page is 240 wide but is given the common width of 260.
  EXPECT_EQ(tdx::page_log().rect.right, 260);

  view.ClosePages();
  // One page was activated, so one is deactivated, while both are released.
  EXPECT_EQ(tdx::page_log().deactivated, 1);
  EXPECT_EQ(tdx::page_log().live, 0);
  EXPECT_FALSE(view.loaded());
  EXPECT_EQ(view.ShowPages(&window), S_FALSE);
}

TEST_F(DxGraphTest, PagesThatCannotBeLoadedLeaveNothingBehind) {
  CPropertyPagesView view;
  // No filter is answered with S_FALSE, nothing to show, and a filter without pages with a real
  // error.
  EXPECT_EQ(view.LoadPages(nullptr), S_FALSE);
  EXPECT_EQ(view.LoadPages(make(tdx::kNoPages)), E_NOINTERFACE);
  // The second page's class is gone: the first, made already, is released.
  filter_registry().add_page(tdx::kWidePage, [] { return PagePtr{}; });
  EXPECT_TRUE(failed(view.LoadPages(make(tdx::kTwoOutputs))));
  EXPECT_FALSE(view.loaded());
  EXPECT_EQ(tdx::page_log().live, 0);
}

TEST_F(DxGraphTest, PageSiteAnswers) {
  CPropertyPagesView view;
  void* object = nullptr;
  EXPECT_EQ(view.QueryInterface(IID_IUnknown, &object), S_OK);
  EXPECT_EQ(object, static_cast<IPropertyPageSite*>(&view));
  EXPECT_EQ(view.QueryInterface(IID_IPropertyPageSite, &object), S_OK);
  // Any Guid that names no supported interface will do. object still holds the view from the call
  // before, so the null below proves that a failed query clears it.
  EXPECT_EQ(view.QueryInterface(MEDIATYPE_Audio, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(view.OnStatusChange(1), S_OK);
  EXPECT_EQ(view.GetPageContainer(&object), E_NOTIMPL);
  // S_FALSE tells the page that its site did not handle the key, so the page can deal with it
  // itself.
  EXPECT_EQ(view.TranslateAccelerator(nullptr), S_FALSE);
}

}  // namespace
}  // namespace vrlp
