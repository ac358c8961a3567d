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

}  // namespace vrlp
