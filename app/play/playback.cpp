#include "app/play/playback.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "model/dither.h"

namespace vrlp::play {

namespace {

uint32_t channel_frames(const std::vector<uint8_t>& data, uint32_t bytes) {
  return uint32_t(std::min<size_t>(bytes / 2, data.size() / 2));
}

const SAMPLEDATA* partner_of(const SF2& bank, uint16_t current) {
  const SAMPLEDATA& s = bank.samples[current];
  if (!s.has_partner(bank.sample_count) || size_t(s.partner_index()) >= bank.samples.size()) return nullptr;
  return &bank.samples[size_t(s.partner_index())];
}

int16_t word_at(const FillChannel& c, uint32_t p) {
  int16_t w;
  std::memcpy(&w, c.words + size_t(p) * 2, 2);
  return w;
}

// The frame as a value in 16-bit units with the lower word's fraction,
// the two lowest bits dropped.
double value_32(const FillChannel& c, uint32_t p) {
  const int32_t low = c.low ? int32_t(c.low[p]) : 0;
  const int32_t v = (int32_t(word_at(c, p)) * 65536 + low) >> 2;
  return double(v) * (1.0 / 16384.0);
}

int16_t saturate_16(int32_t v) { return int16_t(std::clamp<int32_t>(v, -32768, 32767)); }

void put_16(uint8_t* out, uint32_t frame, int side, int16_t v) {
  std::memcpy(out + size_t(frame) * 4 + side * 2, &v, 2);
}
void put_32(uint8_t* out, uint32_t frame, int side, int32_t v) {
  std::memcpy(out + size_t(frame) * 8 + side * 4, &v, 4);
}

// Silence from frame k to the end, every entry at the channel's last frame.
void silence_rest(const FillInput& in, bool stereo, int bits, uint32_t k, uint32_t frames, uint8_t* out,
                  uint32_t* positions) {
  const size_t frame_bytes = bits == 32 ? 8 : 4;
  if (k < frames) std::memset(out + size_t(k) * frame_bytes, 0, size_t(frames - k) * frame_bytes);
  for (; k < frames; ++k) {
    if (stereo) {
      store_entry(positions[2 * size_t(k)], in.ch[0].frames - 1);
      store_entry(positions[2 * size_t(k) + 1], in.ch[1].frames - 1);
    } else {
      store_entry(positions[k], in.ch[0].frames - 1);
    }
  }
}

}  // namespace

PlaybackState::PlaybackState() {
  for (auto& d : FPlayData) d.assign(kRingBytes, 0);
  for (auto& p : FPlayPositions) p.assign(kRingEntries, 0);
}

uint32_t ring_capacity(int bits) { return uint32_t(kRingBytes / (bits == 32 ? 8 : 4)); }

uint32_t ring_frames(int32_t requested, int bits) {
  return uint32_t(std::clamp<int64_t>(requested, 256, ring_capacity(bits)));
}

FillKind fill_kind(const SAMPLEBUFFERS& view, int bits) {
  const bool stereo = view.left_bytes >= 2 && view.right_bytes >= 2;
  if (bits == 32) return stereo ? FillKind::Stereo32 : FillKind::Mono32;
  return stereo ? FillKind::Stereo16 : FillKind::Mono16;
}

uint32_t loop_start_position(const SF2& bank, uint16_t current) {
  const SAMPLEDATA& s = bank.samples[current];
  uint32_t a = uint32_t(s.loop_start);
  if (a > uint32_t(s.data_bytes) / 2) a = 0;
  if (const SAMPLEDATA* p = partner_of(bank, current)) {
    uint32_t b = uint32_t(p->loop_start);
    if (b > uint32_t(p->data_bytes) / 2) b = 0;
    a = std::min(a, b);
  }
  return a;
}

FillInput fill_input(const SF2& bank, const SAMPLEBUFFERS& vb, uint16_t current, const FormOptions& form,
                     bool use_low) {
  FillInput in;
  const SAMPLEDATA& s = bank.samples[current];
  const SAMPLEDATA* partner = partner_of(bank, current);
  const SAMPLEDATA& r = partner ? *partner : s;

  FillChannel& L = in.ch[0];
  L.words = vb.left.data();
  L.frames = channel_frames(vb.left, vb.left_bytes);
  L.low = use_low && vb.left_low.size() >= L.frames ? vb.left_low.data() : nullptr;
  L.loop_start = uint32_t(s.loop_start);
  L.loop_end = uint32_t(s.loop_end);
  L.loop_mode = s.loop_mode;
  L.end = std::min(s.end_marker != 0 ? uint32_t(s.end_marker) : L.frames, L.frames);

  FillChannel& R = in.ch[1];
  R.words = vb.right.data();
  R.frames = channel_frames(vb.right, vb.right_bytes);
  R.low = use_low && vb.right_low.size() >= R.frames ? vb.right_low.data() : nullptr;
  R.loop_start = uint32_t(r.loop_start);
  R.loop_end = uint32_t(r.loop_end);
  R.loop_mode = r.loop_mode;
  uint32_t er = s.end_marker != 0 ? uint32_t(s.end_marker) : R.frames;
  if (partner && partner->end_marker != 0) er = uint32_t(partner->end_marker);
  R.end = std::min(er, R.frames);

  in.xfade = s.xfade_length;
  in.audio_vol = form.settings.AudioVol;
  in.curve = &form;
  in.loop_restart = loop_start_position(bank, current);
  return in;
}

int32_t level_16(int32_t audio_vol) { return int32_t(1000.0 / std::pow(10.0, std::abs(double(audio_vol)) / 20.0)); }

double level_32(int32_t audio_vol) { return 1000.0 / std::pow(10.0, std::abs(double(audio_vol)) / 20.0); }

int32_t pack_32(double v) {
  const double w = std::round(v * 65536.0);
  if (w >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (w <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return int32_t(w);
}

bool fill_buffer(PlaybackState& st, const FillInput& in, FillKind kind, FillTarget target, uint32_t frames,
                 uint8_t* out, uint32_t* positions) {
  const bool stereo = is_stereo(kind);
  const bool wide = output_bits(kind) == 32;
  const int channels = stereo ? 2 : 1;
  uint32_t* pos = st.FPlayPos;
  const FillChannel* ch = in.ch;

  const bool finished =
      stereo ? (pos[0] >= ch[0].frames && pos[1] >= ch[1].frames) || (pos[0] >= ch[0].end && pos[1] >= ch[1].end)
             : pos[0] >= ch[0].frames || pos[0] >= ch[0].end;
  if (finished) {
    if (target == FillTarget::DirectSound) silence_rest(in, stereo, output_bits(kind), 0, frames, out, positions);
    return false;
  }

  int16_t mode[2] = {0, 0};
  uint32_t ws[2] = {0, 0}, we[2] = {0, 0};
  int64_t xfade[2] = {0, 0};
  for (int c = 0; c < channels; ++c) {
    const SavedLoop& saved = st.FPlayLoopSaved[c];
    ws[c] = saved.flag ? saved.start : ch[c].loop_start;
    we[c] = saved.flag ? saved.end : ch[c].loop_end;
    mode[c] = !st.FLoopActive[c] || pos[c] >= ch[c].end ? 0 : ch[c].loop_mode;
    // A loop that ends at or before its start would hold one frame forever.
    if (ch[c].loop_end <= ch[c].loop_start) mode[c] = 0;
    if (mode[c] != 0) {
      xfade[c] = std::min<int64_t>(in.xfade, int64_t(ch[c].loop_end) - int64_t(ch[c].loop_start));
      if (xfade[c] < 0) xfade[c] = 0;
    }
  }
  const int32_t level16 = level_16(in.audio_vol);
  const double level32 = level_32(in.audio_vol);

  auto entry = [&](uint32_t k, int c, uint32_t v) {
    store_entry(positions[stereo ? 2 * size_t(k) + size_t(c) : size_t(k)], v);
  };

  // Lead-in: silence that holds the positions where they are.
  uint32_t k = 0;
  while (st.FLeadInCount > 0 && k < frames) {
    if (wide) {
      put_32(out, k, 0, 0);
      put_32(out, k, 1, 0);
    } else {
      put_16(out, k, 0, 0);
      put_16(out, k, 1, 0);
    }
    for (int c = 0; c < channels; ++c) entry(k, c, pos[c]);
    --st.FLeadInCount;
    ++k;
  }

  const int32_t cursor_mode = stereo ? 2 : 1;
  if (st.FCursorMode != cursor_mode) st.FCursorMode = cursor_mode;

  // Plain loop, or a saved window stepping toward the edited loop.
  auto wrap = [&](int c) {
    SavedLoop& saved = st.FPlayLoopSaved[c];
    const uint32_t ls = ch[c].loop_start, le = ch[c].loop_end;
    if (saved.flag && pos[c] <= le) {
      saved.flag = 0;
      ws[c] = ls;
      we[c] = le;
    }
    if (pos[c] < we[c]) return;
    pos[c] = ws[c];
    if (!saved.flag || pos[c] < le) return;
    int64_t d = int64_t(we[c]) - int64_t(ws[c]) - 10;
    // The step never takes the window before the sample's first frame.
    if (d > int64_t(ws[c])) d = int64_t(ws[c]);
    if (d > 10) {
      ws[c] -= uint32_t(d);
      we[c] -= uint32_t(d);
      saved.start = ws[c];
      saved.end = we[c];
    } else {
      saved.flag = 0;
      ws[c] = ls;
      we[c] = le;
      if (stereo) pos[0] = pos[1] = in.loop_restart;
    }
  };

  auto ended = [&] {
    if (!stereo) return pos[0] >= ch[0].end || pos[0] >= ch[0].frames;
    return (pos[0] >= ch[0].end && pos[1] >= ch[1].end) || (pos[0] >= ch[0].frames && pos[1] >= ch[1].frames);
  };

  for (; k < frames; ++k) {
    for (int c = 0; c < channels; ++c)
      if (mode[c] == 1) wrap(c);
    if (ended()) break;

    double s[2] = {0, 0};
    for (int c = 0; c < channels; ++c) {
      const FillChannel& h = ch[c];
      const uint32_t p = pos[c];
      entry(k, c, p);
      if (p >= h.end) {  // this channel has ended before the other
        s[c] = 0;
        entry(k, c, h.end);
        mode[c] = 0;
        continue;
      }
      double v = wide ? value_32(h, p) : double(word_at(h, p));
      if (xfade[c] > 0) {
        const int64_t d = int64_t(p) - int64_t(h.loop_end);
        const int64_t m = int64_t(h.loop_start) + d;
        if (std::llabs(d) <= xfade[c] && m >= 0 && m < int64_t(h.frames)) {
          const double w = double(xfade[c] - std::llabs(d)) / double(xfade[c]);
          const double from = wide ? value_32(h, uint32_t(m)) : double(word_at(h, uint32_t(m)));
          v = from * w + v * (1.0 - w);
          if (!stereo && in.curve) v *= double(fade_curve_value(*in.curve, float(w)));
        }
      }
      s[c] = wide ? v : double(int32_t(v));
    }
    // The wave player fills on the window's thread; the looping buffer's
    // start clears the flag there itself (Play), so no refill touches it.
    if (target == FillTarget::WaveOut) st.FPlayFromPending = 0;

    if (st.FFadeInCount > 0) {
      const int32_t done = st.FFadeInLength - st.FFadeInCount, len = st.FFadeInLength;
      for (int c = 0; c < channels; ++c)
        s[c] = wide ? s[c] * double(done) / double(len) : double(int32_t(s[c]) * done / len);
      --st.FFadeInCount;
    }

    for (int side = 0; side < 2; ++side) {
      const double v = s[stereo ? side : 0];
      if (wide)
        put_32(out, k, side, pack_32(v * level32 * 0.001));
      else
        put_16(out, k, side, saturate_16(int32_t(v) * level16 / 1000));
    }
    for (int c = 0; c < channels; ++c) ++pos[c];
  }

  silence_rest(in, stereo, output_bits(kind), k, frames, out, positions);
  return true;
}

void start_positions(const SF2& bank, const SAMPLEBUFFERS& vb, uint16_t current, uint32_t pos[2]) {
  const SAMPLEDATA& s = bank.samples[current];
  const SAMPLEDATA* partner = partner_of(bank, current);
  const int32_t left = std::max(s.start_marker, 0);
  const int32_t right = partner ? std::max(partner->start_marker, 0) : left;
  pos[0] = std::min(uint32_t(left), channel_frames(vb.left, vb.left_bytes));
  pos[1] = std::min(uint32_t(right), channel_frames(vb.right, vb.right_bytes));
}

bool nothing_to_play(const SF2& bank, const SAMPLEBUFFERS& vb, uint16_t current, const uint32_t pos[2]) {
  const SAMPLEDATA& s = bank.samples[current];
  const SAMPLEDATA* partner = partner_of(bank, current);
  const uint32_t el = s.end_marker != 0 ? uint32_t(s.end_marker) : channel_frames(vb.left, vb.left_bytes);
  uint32_t er = channel_frames(vb.right, vb.right_bytes);
  if (partner && partner->end_marker != 0) er = uint32_t(partner->end_marker);
  return el <= pos[0] && pos[1] >= er;
}

void set_loop_flags(PlaybackState& st, const SF2& bank, uint16_t current) {
  const SAMPLEDATA& s = bank.samples[current];
  const SAMPLEDATA* partner = partner_of(bank, current);
  st.FLoopActive[0] = st.FLoopActive[1] = 1;
  if (uint32_t(s.loop_end) <= st.FPlayPos[0]) st.FLoopActive[0] = 0;
  if (uint32_t((partner ? *partner : s).loop_end) <= st.FPlayPos[1]) st.FLoopActive[1] = 0;
}

}  // namespace vrlp::play
