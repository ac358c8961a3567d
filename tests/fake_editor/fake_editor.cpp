// A stand-in for the external audio editor. For every WAV file it is given it
// sets the first loop of the "smpl" chunk to 1000 .. 2999 (inclusive end),
// negates the 16-bit sound data, and then creates "<file>.done". When
// FAKE_EDITOR_LOG is set, its arguments are written there, one a line.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

bool edit(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  if (f.size() < 12 || std::memcmp(f.data(), "RIFF", 4) != 0) return false;
  uint16_t bits = 0;
  size_t pos = 12;
  while (pos + 8 <= f.size()) {
    const uint32_t size = le32(&f[pos + 4]);
    uint8_t* body = &f[pos + 8];
    const size_t avail = f.size() - pos - 8;
    if (!std::memcmp(&f[pos], "fmt ", 4) && avail >= 16) bits = uint16_t(body[14] | body[15] << 8);
    if (!std::memcmp(&f[pos], "data", 4) && bits == 16) {
      for (size_t k = 0; k + 1 < size && k + 1 < avail; k += 2) {
        const int16_t v = int16_t(body[k] | body[k + 1] << 8);
        const uint16_t n = uint16_t(int16_t(-v));
        body[k] = uint8_t(n);
        body[k + 1] = uint8_t(n >> 8);
      }
    }
    if (!std::memcmp(&f[pos], "smpl", 4) && size >= 60 && avail >= 60) {
      put32(body + 28, 1);
      put32(body + 44, 1000);
      put32(body + 48, 2999);
    }
    pos += 8 + size + (size & 1);
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(f.data()), std::streamsize(f.size()));
  return bool(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* log = std::getenv("FAKE_EDITOR_LOG")) {
    std::ofstream l(log);
    for (int i = 1; i < argc; ++i) l << argv[i] << "\n";
  }
  int failures = 0;
  for (int i = 1; i < argc; ++i) {
    if (!edit(argv[i])) ++failures;
    std::ofstream(std::string(argv[i]) + ".done") << "ok\n";
  }
  return failures ? 1 : 0;
}
