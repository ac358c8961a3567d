// printf into a std::string, for messages and log lines (C locale numbers
// as the program sets them), and the Polish noun that goes with a count.
#pragma once
#include <cstdarg>
#include <cstdint>
#include <string>

namespace vrlp {

std::string text_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string text_vprintf(const char* fmt, va_list args);

// The Polish form of a noun that follows the count n: `one` for 1, `few` for
// counts ending in 2, 3 or 4 except 12, 13 and 14 ("2 pliki", "22 pliki"),
// `many` for every other count, 0 included ("5 plików", "12 plików").
const char* polish_count_noun(int64_t n, const char* one, const char* few, const char* many);

}  // namespace vrlp
