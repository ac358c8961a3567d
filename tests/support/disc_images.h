// Disc images the tests build around a disc's bytes, written from the image
// layouts themselves (not through the program's image code): a Nero image
// with the image creator's trailer or with a "DAOX" track, raw 2352-byte
// Mode 1 sectors, and an index text.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace vrlp::test {

// The data padded with zeros to whole 2048-byte sectors, then the 84-byte
// trailer: "ETN2" track, "SINF", "MTYP", "END!", "NER5" footer.
std::vector<uint8_t> nero_image(const std::vector<uint8_t>& data);
// pregap junk bytes, the data, then a chunk table of "CUEX" (skipped),
// "DAOX" whose first track runs from pregap to pregap + data size (or to
// track_end when it is not 0), "END!" and the "NER5" footer.
std::vector<uint8_t> nero_daox_image(const std::vector<uint8_t>& data, uint32_t pregap, uint64_t track_end = 0);
// Every 2048-byte sector (the last padded) as a raw Mode 1 sector: sync,
// BCD address from 00:02:00 on, mode 1, user data, zero EDC/ECC.
std::vector<uint8_t> raw_image(const std::vector<uint8_t>& data);
// One line per 32 bytes that are not all zero: "%08x" offset and sixteen
// "%04x" words, CR LF.
std::string index_text(const std::vector<uint8_t>& data);

// A disc whose byte i is (i / 2048 + i) & 0xFF: every sector differs.
std::vector<uint8_t> numbered_disc(size_t bytes);

}  // namespace vrlp::test
