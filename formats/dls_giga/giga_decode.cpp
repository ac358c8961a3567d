// Compressed GigaStudio wave data: blocks of up to N frames, each either
// stored or delta-coded per channel. Every value is produced only when all
// of its bytes lie inside the data, and block lengths taken from the file are
// never trusted past its end, so damaged data gives short or odd audio but
// never a read or write outside the buffers.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "formats/dls_giga/giga.h"
#include "model/io/endian.h"

using vrlp::io::get_u16le;
using vrlp::io::put_u16le;

void GIGA::decode_compressed(std::vector<uint8_t>& buffer, uint32_t& bytes, uint32_t frames_per_block,
                             int16_t channels) {
  const uint64_t n = std::min<uint64_t>(bytes, buffer.size());
  const uint8_t* in = buffer.data();
  const uint64_t N = frames_per_block;
  std::vector<uint8_t> out(size_t(2 * n + 2048), 0);
  const uint64_t capacity = out.size() / 2;
  uint64_t values = 0;
  auto put = [&](uint16_t v) {
    if (values < capacity) put_u16le(&out[size_t(2 * values++)], v);
  };
  auto word_at = [&](uint64_t pos) -> uint16_t { return pos + 2 <= n ? get_u16le(in + pos) : 0; };

  if (channels != 2) {
    uint64_t p = 0;
    while (p < n) {
      const uint8_t mode = in[p];
      if (mode == 1) {
        uint16_t v = word_at(p + 1);
        const uint16_t b = word_at(p + 3);
        int16_t s = 0;
        const uint64_t first = p + 5;
        const uint64_t count = first < n ? std::min(N, n - first) : 0;
        for (uint64_t j = 0; j < count; ++j) {
          s = int16_t(s + int8_t(in[first + j]));
          v = uint16_t(v + s - b);
          put(v);
        }
        p = first + N;
      } else {
        const uint64_t first = p + 1;
        const uint64_t count = first < n ? std::min(N, (n - first) / 2) : 0;
        for (uint64_t j = 0; j < count; ++j) put(get_u16le(in + first + 2 * j));
        p = first + 2 * N;
      }
    }
  } else {
    const uint64_t words = n / 2;
    uint64_t w = 0;
    while (w < words) {
      const uint16_t mode = get_u16le(in + 2 * w);
      if (mode == 0x0001 || mode == 0x0100) {
        // One channel delta-coded (one byte a frame), the other stored.
        const bool left_coded = mode == 0x0001;
        uint16_t v = word_at(2 * (w + 1));
        const uint16_t b = word_at(2 * (w + 2));
        int16_t s = 0;
        const uint64_t first = 2 * (w + 3);
        for (uint64_t j = 0; j < N && first + 3 * j + 3 <= n; ++j) {
          const uint8_t* f = in + first + 3 * j;
          const uint8_t delta = left_coded ? f[0] : f[2];
          s = int16_t(s + int8_t(delta));
          v = uint16_t(v + s - b);
          if (left_coded) {
            put(v);
            put(get_u16le(f + 1));
          } else {
            put(get_u16le(f));
            put(v);
          }
        }
        w += 3 + (3 * N) / 2;
      } else if (mode == 0x0101) {
        uint16_t lv = word_at(2 * (w + 1)), rv = word_at(2 * (w + 3));
        const uint16_t lb = word_at(2 * (w + 2)), rb = word_at(2 * (w + 4));
        int16_t ls = 0, rs = 0;
        const uint64_t first = 2 * (w + 5);
        for (uint64_t j = 0; j < N && first + 2 * j + 2 <= n; ++j) {
          ls = int16_t(ls + int8_t(in[first + 2 * j]));
          rs = int16_t(rs + int8_t(in[first + 2 * j + 1]));
          lv = uint16_t(lv + ls - lb);
          rv = uint16_t(rv + rs - rb);
          put(lv);
          put(rv);
        }
        w += 5 + N;
      } else {
        const uint64_t first = 2 * (w + 1);
        for (uint64_t j = 0; j < N && first + 4 * j + 4 <= n; ++j) {
          put(get_u16le(in + first + 4 * j));
          put(get_u16le(in + first + 4 * j + 2));
        }
        w += 1 + 2 * N;
      }
    }
  }
  buffer = std::move(out);
  bytes = uint32_t(std::min<uint64_t>(2 * values, 0xFFFFFFFFu));
}

namespace {

// Bytes of one 24-bit sample in a block mode, in half bytes (mode 4 packs
// two samples in three bytes); 0 for a mode that carries no samples.
uint64_t half_bytes(uint8_t mode) {
  switch (mode) {
    case 2: return 6;
    case 3: return 4;
    case 4: return 3;
    case 5: return 2;
    default: return 0;
  }
}

int32_t sext24(uint32_t v) { return int32_t(v << 8) >> 8; }
int32_t sext12(uint32_t v) { return int32_t(v << 20) >> 20; }

// The predictor of one delta-coded channel: four signed 24-bit numbers.
struct Predictor {
  uint32_t x1 = 0, x2 = 0, c = 0, e = 0;
  void load(const uint8_t* s) {
    x1 = uint32_t(sext24(vrlp::io::get_u24le(s)));
    x2 = uint32_t(sext24(vrlp::io::get_u24le(s + 3)));
    c = uint32_t(sext24(vrlp::io::get_u24le(s + 6)));
    e = uint32_t(sext24(vrlp::io::get_u24le(s + 9)));
  }
  uint32_t step(int32_t d) {
    e -= uint32_t(d);
    c -= e;
    const uint32_t v = x2 - c;
    x2 = x1;
    x1 = v;
    return v;
  }
};

// Decodes `count` samples of one channel in `mode` from in[p..n) into out at
// out_index, out_index + stride, ...; a sample whose bytes are not all there
// is not produced.
void decode_run24(const uint8_t* in, uint64_t n, uint64_t p, uint8_t mode, Predictor& pr, uint64_t count,
                  uint8_t shift, std::vector<uint32_t>& out, uint64_t out_index, uint64_t stride) {
  auto put = [&](uint64_t j, uint32_t word) {
    const uint64_t at = out_index + j * stride;
    if (at < out.size()) out[size_t(at)] = word;
  };
  const unsigned s = shift & 31u;
  for (uint64_t j = 0; j < count; ++j) {
    switch (mode) {
      case 2:
        if (p + 3 * j + 3 > n) return;
        put(j, (vrlp::io::get_u24le(in + p + 3 * j) << 8) << s);
        break;
      case 3:
        if (p + 2 * j + 2 > n) return;
        put(j, pr.step(int16_t(get_u16le(in + p + 2 * j))) << ((s + 8) & 31u));
        break;
      case 5:
        if (p + j + 1 > n) return;
        put(j, pr.step(int8_t(in[p + j])) << ((s + 8) & 31u));
        break;
      case 4: {
        const uint64_t g = p + 3 * (j / 2);
        if (g + 3 > n) return;
        const uint32_t group = vrlp::io::get_u24le(in + g);
        const int32_t d = j % 2 == 0 ? sext12(group & 0xFFF) : sext12(group >> 12);
        put(j, pr.step(d) << ((s + 8) & 31u));
        break;
      }
      default:
        return;
    }
  }
}

}  // namespace

void GIGA::decode_compressed_ex(std::vector<uint8_t>& buffer, uint32_t& bytes, uint32_t frames_per_block,
                                int16_t channels, uint8_t shift) {
  const uint64_t n = std::min<uint64_t>(bytes, buffer.size());
  const uint8_t* in = buffer.data();
  const uint64_t N = frames_per_block;
  // 32-bit work words, 4 x the input + 4096 bytes: never outgrown by data
  // whose channels both carry samples.
  std::vector<uint32_t> work(size_t(n + 1024), 0);
  const int ch = channels == 2 ? 2 : 1;
  uint64_t frames = 0;
  uint64_t p = 0;
  if (ch == 1) {
    while (p < n) {
      const uint8_t mode = in[p++];
      const uint64_t hb = half_bytes(mode);
      if (hb == 0) {
        ++p;
        continue;
      }
      Predictor pr;
      if (mode != 2) {
        if (p + 12 > n) break;
        pr.load(in + p);
        p += 12;
      }
      const uint64_t avail = n - std::min(n, p);
      const uint64_t fit = mode == 4 ? 2 * (avail / 3) : avail / (hb / 2);
      const uint64_t count = std::min(N, fit);
      decode_run24(in, n, p, mode, pr, count, shift, work, frames, 1);
      frames = std::min<uint64_t>(frames + count, work.size());
      p += (N * hb) / 2;
    }
  } else {
    while (p + 2 <= n) {
      const uint8_t modes[2] = {in[p], in[p + 1]};
      p += 2;
      Predictor pr[2];
      bool short_state = false;
      for (int c = 0; c < 2; ++c) {
        if (modes[c] < 3 || modes[c] > 5) continue;
        if (p + 12 > n) {
          short_state = true;
          break;
        }
        pr[c].load(in + p);
        p += 12;
      }
      if (short_state) break;
      const uint64_t sum = half_bytes(modes[0]) + half_bytes(modes[1]);
      uint64_t count = N;
      if (p + (N * sum) / 2 > n) count = sum ? ((n - p) * 2) / sum : 0;
      for (int c = 0; c < 2; ++c) {
        const uint64_t hb = half_bytes(modes[c]);
        if (hb == 0) {
          ++p;
          continue;
        }
        decode_run24(in, n, p, modes[c], pr[c], count, shift, work, 2 * frames + uint64_t(c), 2);
        p += (count * hb) / 2;
      }
      // The right channel's samples move the output on.
      if (half_bytes(modes[1])) frames = std::min<uint64_t>(frames + count, work.size() / 2);
    }
  }
  const uint64_t words = frames * uint64_t(ch);
  std::vector<uint8_t> out(size_t(4 * n + 4096), 0);
  for (uint64_t i = 0; i < words && 3 * i + 3 <= out.size(); ++i) {
    const uint32_t w = work[size_t(i)];
    out[size_t(3 * i)] = uint8_t(w >> 8);
    out[size_t(3 * i + 1)] = uint8_t(w >> 16);
    out[size_t(3 * i + 2)] = uint8_t(w >> 24);
  }
  buffer = std::move(out);
  bytes = uint32_t(std::min<uint64_t>(3 * words, 0xFFFFFFFFu));
}
