// Input-file identification: magic bytes and extension to a SOURCE_FORMAT
// code. The entry point is SF2::identify_file (model/bank_model.h); this header
// offers the same test on bytes already in memory.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// head holds the first n bytes of the file (up to 2048 are looked at).
int32_t identify_head(const uint8_t* head, size_t n, const std::string& path);

// The extension of path from its last '.', lower-cased ("" when none).
std::string lower_extension(const std::string& path);
