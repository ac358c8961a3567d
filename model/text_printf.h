// printf into a std::string, for messages and log lines (C locale numbers
// as the program sets them).
#pragma once
#include <cstdarg>
#include <string>

namespace vrlp {

std::string text_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string text_vprintf(const char* fmt, va_list args);

}  // namespace vrlp
