// The fill routines on a fake sink: buffer after buffer is filled from a
// small sample and decoded back into what each output channel carries and
// which frame every output frame recorded. Expected values are worked out
// here from the sample data and the stated rules (loop wrap, fade-in ramp,
// level, 32-bit words, crossfade blend).
#include "app/play/playback.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "model/dither.h"

namespace {

using namespace vrlp::play;

std::vector<uint8_t> words(const std::vector<int16_t>& w) {
  std::vector<uint8_t> b(w.size() * 2 + 256, 0);  // spare room behind the data, as the loader leaves
  std::memcpy(b.data(), w.data(), w.size() * 2);
  return b;
}

// A bank and the audio of its current sample (sample 0) as the view holds it.
struct ShownBank : SF2 {
  SAMPLEBUFFERS view;
};

// A bank of one mono sample, or of a left sample with its right partner.
std::unique_ptr<ShownBank> bank(const std::vector<int16_t>& left, const std::vector<int16_t>& right = {}) {
  auto b = std::make_unique<ShownBank>();
  const uint32_t n = right.empty() ? 1 : 2;
  b->samples.assign(n, SAMPLEDATA{});
  b->sample_count = n;
  b->samples[0].data_bytes = int32_t(left.size() * 2);
  if (n == 2) {
    b->samples[0].partner = 2;
    b->samples[1].partner = 1;
    b->samples[1].data_bytes = int32_t(right.size() * 2);
  }
  b->view.left = words(left);
  b->view.left_bytes = uint32_t(left.size() * 2);
  b->view.right = right.empty() ? std::vector<uint8_t>() : words(right);
  b->view.right_bytes = uint32_t(right.size() * 2);
  return b;
}

std::vector<int16_t> ramp(size_t n, int16_t first = 1) {
  std::vector<int16_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = int16_t(first + int(i));
  return v;
}

// A playback ready to fill from the start, with no fade-in.
struct Player {
  PlaybackState st;
  FormOptions form;
  Player() {
    st.FLoopActive[0] = st.FLoopActive[1] = 1;
    st.FFadeInCount = 0;
  }
};

// What the sink received: both output channels (16-bit values, or 32-bit
// words) and the position entries of every output frame.
struct Heard {
  std::vector<int32_t> left, right;
  std::vector<uint32_t> entry_left, entry_right;
  int buffers = 0;        // buffers filled
  bool finished = false;  // a fill found the sample played out
};

Heard play(Player& p, const ShownBank& b, FillKind kind, uint32_t frames, int max_buffers, bool use_low = false,
           FillTarget target = FillTarget::WaveOut) {
  Heard h;
  std::vector<uint8_t> out(kRingBytes);
  std::vector<uint32_t> entries(kRingEntries);
  const bool stereo = is_stereo(kind);
  const bool wide = output_bits(kind) == 32;
  for (int i = 0; i < max_buffers; ++i) {
    const FillInput in = fill_input(b, b.view, 0, p.form, use_low);
    if (!fill_buffer(p.st, in, kind, target, frames, out.data(), entries.data())) {
      h.finished = true;
      break;
    }
    ++h.buffers;
    for (uint32_t k = 0; k < frames; ++k) {
      for (int side = 0; side < 2; ++side) {
        int32_t v;
        if (wide) {
          std::memcpy(&v, out.data() + k * 8 + side * 4, 4);
        } else {
          int16_t w;
          std::memcpy(&w, out.data() + k * 4 + side * 2, 2);
          v = w;
        }
        (side ? h.right : h.left).push_back(v);
      }
      h.entry_left.push_back(entries[stereo ? 2 * k : k]);
      if (stereo) h.entry_right.push_back(entries[2 * k + 1]);
    }
  }
  return h;
}

TEST(Fill, MonoGoesToBothChannelsAndAPairPlaysThePartnerOnTheRight) {
  const auto left = ramp(50, 100), right = ramp(50, -300);
  for (FillKind kind : {FillKind::Mono16, FillKind::Mono32}) {
    SCOPED_TRACE(int(kind));
    Player p;
    auto b = bank(left);
    const Heard h = play(p, *b, kind, 32, 10);
    EXPECT_TRUE(h.finished);
    ASSERT_EQ(h.buffers, 2);
    for (size_t k = 0; k < 64; ++k) {
      const int32_t want = k < 50 ? (kind == FillKind::Mono16 ? left[k] : left[k] * 65536) : 0;
      EXPECT_EQ(h.left[k], want) << k;
      EXPECT_EQ(h.right[k], want) << k;
      EXPECT_EQ(h.entry_left[k], k < 50 ? uint32_t(k) : 49u) << k;  // the rest points at the last frame
    }
  }
  Player p;
  auto b = bank(left, right);
  const Heard h = play(p, *b, FillKind::Stereo16, 64, 3);
  ASSERT_EQ(h.buffers, 1);
  for (size_t k = 0; k < 50; ++k) {
    EXPECT_EQ(h.left[k], left[k]);
    EXPECT_EQ(h.right[k], right[k]);
    EXPECT_EQ(h.entry_left[k], k);
    EXPECT_EQ(h.entry_right[k], k);
  }
}

TEST(Fill, LoopModeOneWrapsAtTheLoopEndWhichIsNeverPlayedOtherModesPlayThrough) {
  // Each frame's value is its index + 1, so the output names the frames played.
  const auto v = ramp(40);
  for (int16_t mode : {1, 3}) {
    SCOPED_TRACE(mode);
    Player p;
    auto b = bank(v);
    b->samples[0].loop_start = 10;
    b->samples[0].loop_end = 20;
    b->samples[0].loop_mode = mode;
    const Heard h = play(p, *b, FillKind::Mono16, 16, 4);
    ASSERT_EQ(h.buffers, mode == 1 ? 4 : 3);
    for (size_t k = 0; k < h.left.size(); ++k) {
      size_t frame = k;
      if (mode == 1 && k >= 20) frame = 10 + (k - 20) % 10;  // 0..19, then 10..19 over and over
      if (mode != 1 && k >= 40) {
        EXPECT_EQ(h.left[k], 0);
        continue;
      }
      EXPECT_EQ(h.left[k], int32_t(frame + 1)) << k;
      EXPECT_EQ(h.entry_left[k], frame) << k;
    }
  }
  // A start at or after the loop end does not loop.
  Player p;
  auto b = bank(v);
  b->samples[0].loop_start = 10;
  b->samples[0].loop_end = 20;
  b->samples[0].loop_mode = 1;
  p.st.FPlayPos[0] = 25;
  set_loop_flags(p.st, *b, 0);
  const Heard h = play(p, *b, FillKind::Mono16, 16, 4);
  EXPECT_TRUE(h.finished);
  EXPECT_EQ(h.left[0], 26);
  EXPECT_EQ(h.left[14], 40);
  EXPECT_EQ(h.left[15], 0);
}

TEST(Fill, FadeInRampsOverTwentyFramesFromSilence) {
  for (FillKind kind : {FillKind::Mono16, FillKind::Stereo16, FillKind::Mono32}) {
    SCOPED_TRACE(int(kind));
    Player p;
    p.st.FFadeInCount = p.st.FFadeInLength;
    auto b = is_stereo(kind) ? bank(std::vector<int16_t>(40, 999), std::vector<int16_t>(40, -999))
                             : bank(std::vector<int16_t>(40, 999));
    const Heard h = play(p, *b, kind, 40, 1);
    for (int k = 0; k < 40; ++k) {
      const double gain = k < 20 ? k / 20.0 : 1.0;
      if (kind == FillKind::Mono32) {
        EXPECT_EQ(h.left[size_t(k)], int32_t(std::lround(999 * gain * 65536))) << k;
      } else {
        EXPECT_EQ(h.left[size_t(k)], int32_t(999 * k / 20 * (k < 20) + 999 * (k >= 20))) << k;
        if (is_stereo(kind)) {
          EXPECT_EQ(h.right[size_t(k)], -h.left[size_t(k)]) << k;
        }
      }
    }
    EXPECT_EQ(p.st.FFadeInCount, 0);
  }
}

TEST(Fill, PlaybackLevelFromTheVolumeSetting) {
  const struct {
    int32_t db;
    int32_t heard;  // of a full-scale 1000 at 16 bits
  } cases[] = {{0, 1000}, {-6, 501}, {6, 501}, {-20, 100}, {-60, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.db);
    Player p;
    p.form.settings.AudioVol = c.db;
    auto b = bank(std::vector<int16_t>(8, 1000));
    EXPECT_EQ(play(p, *b, FillKind::Mono16, 8, 1).left[0], c.heard);
    Player q;
    q.form.settings.AudioVol = c.db;
    const double level = 1000.0 / std::pow(10.0, std::abs(c.db) / 20.0);
    EXPECT_EQ(play(q, *b, FillKind::Mono32, 8, 1).left[0], int32_t(std::lround(1000 * level * 0.001 * 65536)));
  }
}

TEST(Fill, ThirtyTwoBitWordsCarryTheLowerWordAndRoundNegativeValues) {
  // (upper word, lower word) of a frame; the output word is the frame with its two lowest bits dropped.
  const struct {
    int16_t word;
    uint16_t low;
  } frames[] = {{0, 0}, {1, 0x8000}, {-2, 0x8000}, {-1, 0xFFFF}, {-32768, 3}, {32767, 0xFFFF}, {-5, 0x4001}};
  std::vector<int16_t> upper;
  std::vector<uint16_t> lower;
  for (const auto& f : frames) {
    upper.push_back(f.word);
    lower.push_back(f.low);
  }
  auto b = bank(upper);
  b->view.left_low = lower;
  for (bool use_low : {true, false}) {
    SCOPED_TRACE(use_low);
    Player p;
    const Heard h = play(p, *b, FillKind::Mono32, 8, 1, use_low);
    for (size_t k = 0; k < std::size(frames); ++k) {
      const int64_t whole = int64_t(frames[k].word) * 65536 + (use_low ? frames[k].low : 0);
      const int64_t want = whole >= 0 ? whole / 4 * 4 : -((-whole + 3) / 4) * 4;  // floor to a multiple of 4
      EXPECT_EQ(h.left[k], want) << k;
      EXPECT_EQ(h.right[k], want) << k;
    }
  }
  // Values beyond the 16-bit range saturate instead of wrapping.
  EXPECT_EQ(pack_32(-1.5), -98304);
  EXPECT_EQ(pack_32(40000.0), INT32_MAX);
  EXPECT_EQ(pack_32(-40000.0), INT32_MIN);
}

TEST(Fill, CrossfadeBlendsTheMaterialBeforeTheLoopStartIntoTheLoopEnd) {
  // A falling ramp before the loop and a rising one inside it, so the blend is visible.
  std::vector<int16_t> v(300);
  for (int i = 0; i < 300; ++i) v[size_t(i)] = int16_t(i < 100 ? 20000 - i * 100 : i * 50);
  const int32_t LS = 100, LE = 200, X = 10;
  for (FillKind kind : {FillKind::Mono16, FillKind::Stereo16}) {
    for (int curve : {0, 50}) {
      SCOPED_TRACE(int(kind) * 1000 + curve);
      Player p;
      p.form.FXFadeEqualPower = curve;
      auto b = is_stereo(kind) ? bank(v, v) : bank(v);
      for (SAMPLEDATA& s : b->samples) {
        s.loop_start = LS;
        s.loop_end = LE;
        s.loop_mode = 1;
      }
      b->samples[0].xfade_length = X;
      const Heard h = play(p, *b, kind, 250, 1);
      for (int k = 0; k < 250; ++k) {
        const int frame = k < LE ? k : LS + (k - LE);
        double want = v[size_t(frame)];
        const int d = frame - LE;
        if (std::abs(d) <= X) {
          const double w = double(X - std::abs(d)) / X;
          want = v[size_t(LS + d)] * w + v[size_t(frame)] * (1 - w);
          if (!is_stereo(kind) && curve) want *= std::pow(0.04 * curve, w > 0.5 ? 1 - w : w);
        }
        EXPECT_NEAR(h.left[size_t(k)], std::trunc(want), 1.0) << k;
        if (is_stereo(kind)) {
          EXPECT_EQ(h.right[size_t(k)], h.left[size_t(k)]) << k;
        }
      }
    }
  }
  // The equal-power curve can lift a loud blend past full scale: it saturates.
  std::vector<int16_t> loud(300, 30000);
  Player p;
  p.form.FXFadeEqualPower = 100;
  auto b = bank(loud);
  b->samples[0].loop_start = LS;
  b->samples[0].loop_end = LE;
  b->samples[0].loop_mode = 1;
  b->samples[0].xfade_length = 20;
  const Heard h = play(p, *b, FillKind::Mono16, 250, 1);
  EXPECT_EQ(h.left[190], 32767);
}

TEST(Fill, UnequalStereoHalvesTheShorterFallsSilentUntilTheLongerEnds) {
  auto b = bank(std::vector<int16_t>(100, 7), std::vector<int16_t>(60, 9));
  Player p;
  const Heard h = play(p, *b, FillKind::Stereo16, 64, 5);
  EXPECT_EQ(h.buffers, 2);
  EXPECT_TRUE(h.finished);
  for (size_t k = 0; k < 128; ++k) {
    EXPECT_EQ(h.left[k], k < 100 ? 7 : 0) << k;
    EXPECT_EQ(h.right[k], k < 60 ? 9 : 0) << k;
    if (k < 100) {
      EXPECT_EQ(h.entry_right[k], k < 60 ? k : 60u) << k;  // the ended channel stays at its end
    }
  }
}

TEST(Fill, EndMarkerEndsTheSampleAndAFinishedFillGivesTheLoopingBufferSilence) {
  auto b = bank(ramp(50));
  b->samples[0].end_marker = 30;
  Player p;
  const Heard h = play(p, *b, FillKind::Mono16, 16, 4, false, FillTarget::DirectSound);
  EXPECT_EQ(h.buffers, 2);
  EXPECT_EQ(h.left[29], 30);
  EXPECT_EQ(h.left[30], 0);
  // The finished fill still hands the looping buffer a whole half: silence at the last frame.
  std::vector<uint8_t> out(kRingBytes, 0xAB);
  std::vector<uint32_t> entries(kRingEntries, 7);
  EXPECT_FALSE(fill_buffer(p.st, fill_input(*b, b->view, 0, p.form, false), FillKind::Mono16, FillTarget::DirectSound, 16,
                           out.data(), entries.data()));
  for (int i = 0; i < 16 * 4; ++i) EXPECT_EQ(out[size_t(i)], 0) << i;
  EXPECT_EQ(entries[0], 49u);
  EXPECT_EQ(entries[15], 49u);
}

TEST(Fill, LeadInIsSilenceThatHoldsThePosition) {
  auto b = bank(std::vector<int16_t>(100, 500));
  Player p;
  p.st.FLeadInCount = 30;
  p.st.FPlayPos[0] = 5;
  const Heard h = play(p, *b, FillKind::Mono16, 20, 2);
  for (size_t k = 0; k < 40; ++k) {
    EXPECT_EQ(h.left[k], k < 30 ? 0 : 500) << k;
    EXPECT_EQ(h.entry_left[k], k < 30 ? 5u : uint32_t(5 + k - 30)) << k;
  }
}

// A loop dragged during playback: the saved window steps toward the new
// loop by its length less 10 frames at every pass, then playback continues
// in the new loop; a step never takes the window before frame 0.
TEST(Fill, SavedLoopWindowStepsTowardTheEditedLoopAndStaysInsideTheSample) {
  const auto v = ramp(500, 0);  // value = frame
  struct Case {
    uint32_t saved_start, saved_end, start_at;
    std::vector<int32_t> heard;  // frames, as runs [from, to)
  };
  auto runs = [](std::initializer_list<std::pair<int, int>> r) {
    std::vector<int32_t> out;
    for (auto [a, e] : r)
      for (int f = a; f < e; ++f) out.push_back(f);
    return out;
  };
  const Case cases[] = {
      // window 300..400, edited loop 10..50: 300, 210, 120, then 30 lies inside the new loop
      {300, 400, 390, runs({{390, 400}, {300, 310}, {210, 220}, {120, 130}, {30, 50}, {10, 50}, {10, 20}})},
      // window 50..250 longer than its start: it moves to 0..200, not below frame 0
      {50, 250, 240, runs({{240, 250}, {50, 200}, {0, 50}, {10, 50}, {10, 30}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.saved_start);
    auto b = bank(v);
    b->samples[0].loop_start = 10;
    b->samples[0].loop_end = 50;
    b->samples[0].loop_mode = 1;
    Player p;
    p.st.FPlayPos[0] = c.start_at;
    p.st.FPlayLoopSaved[0] = SavedLoop{1, c.saved_start, c.saved_end};
    const Heard h = play(p, *b, FillKind::Mono16, uint32_t(c.heard.size()), 1);
    ASSERT_EQ(h.left.size(), c.heard.size());
    for (size_t k = 0; k < c.heard.size(); ++k) ASSERT_EQ(h.left[k], c.heard[k]) << k;
    EXPECT_EQ(p.st.FPlayLoopSaved[0].flag, 0);
  }
}

TEST(Fill, RingFramesAreKeptInsideWhatABufferHolds) {
  EXPECT_EQ(ring_capacity(16), 50000u);
  EXPECT_EQ(ring_capacity(32), 25000u);
  EXPECT_EQ(ring_frames(8192, 16), 8192u);
  EXPECT_EQ(ring_frames(32768, 16), 32768u);
  EXPECT_EQ(ring_frames(32768, 32), 25000u);
  EXPECT_EQ(ring_frames(65536, 16), 50000u);
  EXPECT_EQ(ring_frames(-5, 16), 256u);
  // A whole buffer of the largest size fills without leaving its storage.
  auto b = bank(std::vector<int16_t>(60000, 3), std::vector<int16_t>(60000, 4));
  Player p;
  const Heard h = play(p, *b, FillKind::Stereo32, ring_frames(65536, 32), 1);
  EXPECT_EQ(h.left.size(), 25000u);
}

TEST(Fill, StartPositionsAndTheStartPastTheEnd) {
  auto b = bank(ramp(100), ramp(80));
  b->samples[0].start_marker = 20;
  b->samples[1].start_marker = 500;  // beyond the partner's data: held at its length
  uint32_t pos[2];
  start_positions(*b, b->view, 0, pos);
  EXPECT_EQ(pos[0], 20u);
  EXPECT_EQ(pos[1], 80u);
  EXPECT_FALSE(nothing_to_play(*b, b->view, 0, pos));
  b->samples[0].end_marker = 20;  // start marker at the end marker
  EXPECT_TRUE(nothing_to_play(*b, b->view, 0, pos));
  // The loop restart: the smaller loop start, one past the data counting as 0.
  b->samples[0].loop_start = 30;
  b->samples[1].loop_start = 12;
  EXPECT_EQ(loop_start_position(*b, 0), 12u);
  b->samples[1].loop_start = 81;  // past the partner's 160 bytes / 2
  EXPECT_EQ(loop_start_position(*b, 0), 0u);
}

}  // namespace
