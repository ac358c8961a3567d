#include "model/text_printf.h"

#include <cstdio>
#include <vector>

namespace vrlp {

std::string text_vprintf(const char* fmt, va_list args) {
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, fmt, args);
  std::string out;
  if (n > 0) {
    std::vector<char> buf(size_t(n) + 1);
    std::vsnprintf(buf.data(), buf.size(), fmt, again);
    out.assign(buf.data(), size_t(n));
  }
  va_end(again);
  return out;
}

std::string text_printf(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string out = text_vprintf(fmt, args);
  va_end(args);
  return out;
}

const char* polish_count_noun(int64_t n, const char* one, const char* few, const char* many) {
  if (n < 0) n = -n;
  if (n == 1) return one;
  const int64_t last = n % 10, tens = n % 100;
  return last >= 2 && last <= 4 && !(tens >= 12 && tens <= 14) ? few : many;
}

}  // namespace vrlp
