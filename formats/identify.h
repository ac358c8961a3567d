// Input-file identification: the first bytes and the extension of a file to
// a source-format code, by asking every format of the table how strongly it
// recognises the file. SF2::identify_file (model/bank_model.h) is defined
// here; this header offers the same test on bytes already in memory.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// head holds the first n bytes of the file (up to 2048 are looked at);
// SOURCE_NONE for fewer than 12 bytes or a file no format recognises.
int32_t identify_head(const uint8_t* head, size_t n, const std::string& path);
