// Pitch of notes as FluidSynth plays them: a MIDI file of notes one after
// another, the render (reverb and chorus off), and the period of its steady stretch estimated
// from the difference function (YIN), refined over several periods.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/fakes.h"

namespace vrlp::test::pitch {

// A type-0 MIDI file at 480 ticks a beat and 120 beats a minute: bank
// select (MSB), program change, then the keys one after another, note i
// sounding from i seconds for 0.6 s.
inline std::vector<uint8_t> notes_song(uint8_t bank, uint8_t program, const std::vector<uint8_t>& keys) {
  std::vector<uint8_t> ev = {0, 0xB0, 0, bank, 0, 0xC0, program};
  uint8_t rest[2] = {0, 0};  // the ticks since the last event, as a variable-length number
  for (uint8_t key : keys) {
    const uint8_t on[] = {rest[0], rest[1], 0x90, key, 100, 0x84, 0x40, 0x80, key, 0};  // 576 ticks
    ev.insert(ev.end(), on + (rest[0] ? 0 : 1), std::end(on));
    rest[0] = 0x83, rest[1] = 0x00;  // 384 ticks
  }
  const uint8_t end[] = {0x83, 0x00, 0xFF, 0x2F, 0};
  ev.insert(ev.end(), std::begin(end), std::end(end));
  std::vector<uint8_t> f = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k'};
  const uint32_t n = uint32_t(ev.size());
  for (int shift : {24, 16, 8, 0}) f.push_back(uint8_t(n >> shift));
  f.insert(f.end(), ev.begin(), ev.end());
  return f;
}

// The left channel of a 16-bit PCM WAV file, as -1..1; empty when the file is not one.
inline std::vector<float> wav_left(const std::vector<uint8_t>& f) {
  auto u32 = [&](size_t p) { return uint32_t(f[p] | f[p + 1] << 8 | f[p + 2] << 16 | uint32_t(f[p + 3]) << 24); };
  auto u16 = [&](size_t p) { return uint16_t(f[p] | f[p + 1] << 8); };
  if (f.size() < 12 || std::string(f.begin(), f.begin() + 4) != "RIFF") return {};
  int channels = 0, bits = 0;
  for (size_t p = 12; p + 8 <= f.size();) {
    const std::string id(f.begin() + long(p), f.begin() + long(p + 4));
    const size_t size = u32(p + 4), body = p + 8;
    if (id == "fmt " && body + 16 <= f.size()) channels = u16(body + 2), bits = u16(body + 14);
    if (id == "data" && channels > 0 && bits == 16) {
      const size_t end = std::min(f.size(), body + size), step = 2 * size_t(channels);
      std::vector<float> out;
      for (size_t q = body; q + step <= end; q += step) out.push_back(float(int16_t(u16(q))) / 32768.0f);
      return out;
    }
    p = body + size + (size & 1);
  }
  return {};
}

// The notes of notes_song played by a preset of a SoundFont, as FluidSynth
// renders them at 44,100 Hz.
inline std::vector<float> render_notes(const std::string& bank_file, uint8_t bank, uint8_t program,
                                       const std::vector<uint8_t>& keys, const std::string& work) {
  const std::string song = work + ".mid", wav = work + ".wav";
  if (!write_file(song, notes_song(bank, program, keys))) return {};
  run_command("fluidsynth -n -i -q -R 0 -C 0 -r 44100 -F '" + wav + "' '" + bank_file + "' '" + song + "' 2>&1");
  return wav_left(read_file(wav));
}

// The difference function of x[from .. from + n) at lag tau.
inline double difference(const std::vector<float>& x, size_t from, size_t n, size_t tau) {
  double d = 0;
  for (size_t i = from; i < from + n; ++i) {
    const double e = double(x[i]) - double(x[i + tau]);
    d += e * e;
  }
  return d;
}

// The lag of least difference in lo..hi, refined between its neighbours by a parabola.
inline double least_difference(const std::vector<float>& x, size_t from, size_t n, size_t lo, size_t hi) {
  std::vector<double> d(hi + 2, 0.0);
  size_t best = lo;
  for (size_t t = lo > 0 ? lo - 1 : 0; t <= hi + 1; ++t) {
    d[t] = difference(x, from, n, t);
    if (t >= lo && t <= hi && d[t] < d[best]) best = t;
  }
  if (best == 0) return 0;
  const double a = d[best - 1], b = d[best], c = d[best + 1];
  const double den = a - 2 * b + c;
  return double(best) + (den > 0 ? 0.5 * (a - c) / den : 0.0);
}

// The period, in frames, of the stretch x[from .. from + n): the first lag
// whose cumulative-mean normalised difference falls below 0.15 (else the
// least one) between min_lag and max_lag; then, when near_period is given,
// the least difference within 7 % of it instead (about 120 cents either
// way). The period found is refined over as many whole periods as fit in
// 2,000 frames. 0 when the stretch is too short.
inline double period_of(const std::vector<float>& x, size_t from, size_t n, size_t min_lag, size_t max_lag,
                        double near_period = 0) {
  if (from + n + 2 * max_lag + 2 > x.size()) return 0;
  double tau = 0;
  if (near_period > 0) {
    tau = least_difference(x, from, n, size_t(near_period * 0.93), size_t(near_period * 1.07) + 1);
  } else {
    std::vector<double> d(max_lag + 1, 0.0);
    double sum = 0;
    size_t pick = 0;
    double least = 1e300;
    for (size_t t = 1; t <= max_lag; ++t) {
      d[t] = difference(x, from, n, t);
      sum += d[t];
      const double norm = sum > 0 ? d[t] * double(t) / sum : 1.0;
      if (t < min_lag) continue;
      if (norm < least) least = norm, pick = t;
      if (norm < 0.15) {
        // The bottom of this dip.
        for (double next; t < max_lag && (next = difference(x, from, n, t + 1)) < d[t];) d[++t] = next;
        pick = t;
        break;
      }
    }
    tau = least_difference(x, from, n, pick > 1 ? pick - 1 : 1, pick + 1);
  }
  if (tau <= 0) return 0;
  const int k = std::max(1, int(2000.0 / tau));
  if (k == 1 || from + n + size_t(k * tau) + 4 > x.size()) return tau;
  const double many = k * tau;
  return least_difference(x, from, n, size_t(many - 0.25 * tau), size_t(many + 0.25 * tau) + 1) / k;
}

inline double cents_between(double period_a, double period_b) { return 1200.0 * std::log2(period_a / period_b); }

}  // namespace vrlp::test::pitch
