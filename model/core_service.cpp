/*
 * Provides stateless helpers for sound-file formats, many of them scans that count or locate
 * chunks in a file or in an image held in memory, and gathers them in one table of function
 * pointers. In the chunk scans a ChunkWalker steps from header to header, and the code moves it by
 * hand where a format's blocks do not follow their declared size. Some scans add to the counters
 * they are given instead of setting them, so the caller has to zero those first. Null images and
 * buffers are mostly answered with an early return, and table() lists the functions in a fixed
 * slot order.
 */
#include "model/core_service.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "model/io/chunks.h"
#include "model/io/endian.h"
#include "platform/version.h"
#include "platform/window_factory.h"

using vrlp::io::fourcc;
using vrlp::io::get_u16le;
using vrlp::io::get_u32be;
using vrlp::io::get_u32le;

namespace {

// Copies up to n bytes of image at pos into out and zero-fills the rest;
// returns the bytes that were present.
size_t peek(const uint8_t* image, uint64_t image_size, uint64_t pos, uint8_t* out, size_t n) {
  std::memset(out, 0, n);
  if (!image || pos >= image_size) return 0;
  // pos is below image_size here, so the subtraction cannot wrap.
  const size_t got = size_t(std::min<uint64_t>(n, image_size - pos));
  std::memcpy(out, image + pos, got);
  return got;
}

bool starts_with(const char* text, uint64_t n, const char* prefix) {
  // The length is tested first, so the comparison stays within the n bytes and text needs no
  // terminator.
  const size_t k = std::strlen(prefix);
  return k <= n && std::memcmp(text, prefix, k) == 0;
}

}  // namespace

void VRLP_CORE::copy_words(void* destination, int32_t n, const void* source) {
  // n counts bytes, and an odd last one is dropped: 7 copies 6.
  if (n < 2 || !destination || !source) return;
  std::memcpy(destination, source, size_t(n / 2) * 2);
}

void VRLP_CORE::split_stereo_words(void* left, void* right, int32_t n, const void* source) {
  if (n < 4 || !left || !right || !source) return;
  const uint8_t* s = static_cast<const uint8_t*>(source);
  uint8_t* l = static_cast<uint8_t*>(left);
  uint8_t* r = static_cast<uint8_t*>(right);
  // n is the source's size in bytes, four to a frame with the left word first. With n of 10, two
  // frames are split and the last two bytes are ignored; each output then receives 4 bytes.
  for (int32_t f = 0; f < n / 4; ++f) {
    std::memcpy(l + 2 * size_t(f), s + 4 * size_t(f), 2);
    std::memcpy(r + 2 * size_t(f), s + 4 * size_t(f) + 2, 2);
  }
}

uint64_t VRLP_CORE::find_sample_data(bool& odd_size, uint64_t& sample_data_pos, const vrlp::io::ByteSource& file) {
  odd_size = false;
  sample_data_pos = 0;
  // Starts with the 12 bytes of the RIFF header and form type, and the loop adds each chunk except
  // the sample data list. With chunks of 100 and 50 bytes around that list the result is 12 + 108
  // + 58 = 178.
  uint64_t image_size = 12;
  // The sizes are taken as written: chunks follow each other without pad
  // bytes. Bytes behind the RIFF form are no chunks of it; a form size too
  // small to hold its type (a file whose writing never finished) says nothing.
  uint64_t end = file.size();
  uint8_t head[8];
  // The form size counts from byte 8, hence the 8 added. The smaller end wins, so a size larger
  // than the file does not carry the walk past it.
  if (file.read_exact(0, head, 8) && vrlp::io::get_u32le(head + 4) >= 4)
    end = std::min<uint64_t>(end, 8 + uint64_t(vrlp::io::get_u32le(head + 4)));
  vrlp::io::ChunkWalker walk(file, 12, end, vrlp::io::Endian::Little, false);
  vrlp::io::Chunk c;
  while (walk.next(c)) {
    if (c.declared & 1) odd_size = true;
    if (c.id == fourcc("LIST") && vrlp::io::read_fourcc(file, c.body) == fourcc("sdta")) {
      // Steps over the list type (4 bytes) and the header of the first chunk inside the list (8
      // bytes), to where that chunk's data begins.
      sample_data_pos = c.body + 12;
    } else {
      image_size += uint64_t(c.declared) + 8;
    }
  }
  return image_size;
}

void VRLP_CORE::get_file_version(const char* file_name, char* text, size_t text_size) {
  if (!text || text_size == 0) return;
  text[0] = '\0';
  if (!file_name) return;
  const std::string version = vrlp::file_version(file_name);
  // At most 100 characters are copied, fewer when the buffer is smaller, with one byte kept for
  // the terminator.
  const size_t n = std::min({version.size(), size_t(100), text_size - 1});
  std::memcpy(text, version.data(), n);
  text[n] = '\0';
}

int32_t VRLP_CORE::count_wave_chunks(uint64_t image_pos, uint64_t end_pos, uint64_t image_limit,
                                     const uint8_t* image) {
  int32_t count = 0;
  if (!image) return count;
  // The image holds data chunks as their headers only, so the walk keeps
  // two positions: in the image and in the file the image stands for.
  const vrlp::io::MemorySource src(image, size_t(image_limit));
  uint64_t file_pos = image_pos;
  while (file_pos < end_pos && image_pos < image_limit) {
    vrlp::io::Chunk c;
    // A new walker reads just one chunk per turn, because image_pos moves by the rules below and
    // not by the walker's. The start is rounded down to an even position.
    if (!vrlp::io::ChunkWalker(src, image_pos & ~uint64_t(1), image_limit).next(c)) break;
    const uint64_t padded = uint64_t(c.declared) + (c.declared & 1);
    if (c.id == fourcc("LIST")) {
      if (vrlp::io::read_fourcc(src, c.body) == fourcc("wave")) ++count;
      // The list is entered, not skipped: 8 bytes of header and 4 of type, so the next turn reads
      // the first chunk inside it.
      image_pos += 12;
      file_pos += 12;
    } else if (c.id == fourcc("data")) {
      // A data chunk of 1001 bytes moves the image by its 8-byte header but the file by 1010: the
      // data, one pad byte and the header.
      image_pos += 8;
      file_pos += padded + 8;
    } else {
      image_pos += padded + 8;
      file_pos += padded + 8;
    }
  }
  return count;
}

void VRLP_CORE::read_chunk_ids(char id[5], char id_and_type[9], const uint8_t* image, uint64_t image_size,
                               uint64_t pos) {
  uint8_t head[4], type[4];
  peek(image, image_size, pos, head, 4);
  // The type follows the id and the size, 8 bytes in. Should pos + 8 wrap round, image_size is
  // passed instead, so peek() finds nothing and leaves the type as zeros.
  peek(image, image_size, pos + 8 < pos ? image_size : pos + 8, type, 4);
  std::memcpy(id, head, 4);
  id[4] = '\0';
  std::memcpy(id_and_type, head, 4);
  std::memcpy(id_and_type + 4, type, 4);
  id_and_type[8] = '\0';
}

// The product is taken in 64 bits, so a large n does not wrap; n of 10 gives 316.
uint64_t VRLP_CORE::ds404_header_size(uint32_t n) { return 276 + 4 * uint64_t(n); }

int32_t VRLP_CORE::scan_sts_blocks(uint64_t size, int32_t& kind, const uint8_t* image, uint64_t& data_offset) {
  data_offset = 0;
  if (!image) size = 0;
  int32_t count = 0;
  uint64_t offset = 192;
  // Only blocks that begin inside the file; a file whose length is not a
  // whole number of blocks ends the walk at its last block.
  while (offset < size) {
    const uint8_t first = image[offset];
    if (first != 2 && first != 'C') break;
    if (first == 2) {
      ++count;
    } else if (offset + 1 < size && image[offset + 1] == 'W') {
      data_offset = offset;
      kind = 0;
      break;
    }
    offset += 192;
  }
  // Ending exactly on size means that no block stopped the walk: 576 bytes with a 2 at 192 and at
  // 384 give a count of 2 and kind 3.
  if (offset == size) kind = 3;
  // kind is read as well as written. Only a caller that passed 255 gets the second try with blocks
  // of 150 bytes, and only if the first walk settled nothing; otherwise the first count stands.
  if (kind != 255) return count;

  kind = 1;
  count = 0;
  for (offset = 150; offset < size; offset += 150) {
    // One block that does not begin with 2 puts kind back to 255, yet the counting goes on to the
    // end.
    if (image[offset] == 2) ++count;
    else kind = 255;
  }
  return count;
}

int32_t VRLP_CORE::count_keygroups(uint64_t size, const uint8_t* image) {
  if (!image) return 0;
  int32_t count = 0;
  const vrlp::io::MemorySource src(image, size_t(size));
  // The walk starts at byte 12 and enters no chunk, so a "kgrp" nested in another chunk is not
  // counted.
  vrlp::io::ChunkWalker walk(src, 12, size, vrlp::io::Endian::Little, false);
  vrlp::io::Chunk c;
  while (walk.next(c))
    if (c.id == fourcc("kgrp")) ++count;
  return count;
}

int32_t VRLP_CORE::scan_halion_chunks(uint64_t size, const uint8_t* image, bool bank, int32_t& program_count) {
  int32_t samples = 0;
  if (!image) return samples;
  // Chunks with big-endian sizes among fixed-size headers the Part passes
  // over by their length; the walker reads every header.
  const vrlp::io::MemorySource src(image, size_t(size));
  vrlp::io::ChunkWalker walk(src, 0, size, vrlp::io::Endian::Big, false);
  vrlp::io::Chunk c;
  while (walk.next(c)) {
    uint8_t head[4];
    src.read_exact(c.header, head, 4);
    if (c.id == fourcc("Harp")) break;
    // Zero leaves the walker to go on by the chunk's declared size. Any other step is taken from
    // the chunk's header and overrides that size.
    uint64_t step = 0;
    if (c.id == fourcc("CcnK") || c.id == fourcc("FPCh")) {
      step = 8;
    } else if (c.id == fourcc("VsSr")) {
      step = 44;
    } else if (head[0] == 'H' && head[1] == 'a' && head[2] == 'l' && head[3] >= '1' && head[3] <= '9') {
      // A plug-in identifier in the program header, where "VsSr" stands in
      // other files: passed over the same way, to the chunk list.
      step = 44;
    } else if (head[0] == 0 && head[1] == 0) {
      // Outside a bank, zeros where an id should stand are crossed two bytes at a time until
      // something else turns up.
      step = bank ? 68 : 2;
    } else {
      if (c.id == fourcc("HaSm")) ++samples;
      if (c.id == fourcc("HaPa")) {
        ++program_count;
        // In a bank the next header is looked for 2048 bytes after this one, whatever size the
        // program chunk declares.
        if (bank) step = 2048;
      }
    }
    if (step) walk.seek(c.header + step);
  }
  return samples;
}

void VRLP_CORE::count_kontakt_tags(uint64_t length, const char* text, int32_t& program_count, int32_t& group_count,
                                   int32_t& zone_count) {
  if (!text) return;
  for (uint64_t pos = 0; pos < length;) {
    // The tag runs to the next "<"; the end of the text ends the last one.
    const void* hit = std::memchr(text + pos + 1, '<', size_t(length - pos - 1));
    const uint64_t next = hit ? uint64_t(static_cast<const char*>(hit) - text) : length;
    // 20 characters are enough, as the longest prefix has 13. Only the start is compared, so a
    // longer name such as "<K2_Zones" counts too, while a closing "</K2_Zone" does not.
    const uint64_t n = std::min<uint64_t>(next - pos, 20);
    const char* tag = text + pos;
    if (starts_with(tag, n, "<K2_Program") || starts_with(tag, n, "<NiSS_Program")) ++program_count;
    else if (starts_with(tag, n, "<K2_Group") || starts_with(tag, n, "<NiSS_Group")) ++group_count;
    else if (starts_with(tag, n, "<K2_Zone") || starts_with(tag, n, "<NiSS_Zone")) ++zone_count;
    pos = next;
  }
}

bool VRLP_CORE::read_file_start(const vrlp::io::ByteSource& file, void* buffer, size_t n) {
  if (!buffer) return n == 0;
  const size_t got = file.read_at(0, buffer, n);
  // A file shorter than n still leaves the whole buffer defined; the false result tells the caller
  // that its tail is filler.
  if (got < n) std::memset(static_cast<uint8_t*>(buffer) + got, 0, n - got);
  return got == n;
}

int32_t VRLP_CORE::wusik_file_kind(const char* extension) {
  if (!extension) return 0;
  // Only the start is compared, and case matters: ".bnk2" gives 10 but ".BNK" gives 0.
  if (std::strncmp(extension, ".bnk", 4) == 0) return 10;
  if (std::strncmp(extension, ".wusikprst", 10) == 0) return 20;
  return 0;
}

void VRLP_CORE::read_file_form(const vrlp::io::ByteSource& file, uint64_t& position, char text[9]) {
  uint8_t head[12];
  const size_t got = file.read_at(position, head, sizeof head);
  // The position moves by what was read, so a short read advances it too, although text then comes
  // back empty.
  position += got;
  if (got < sizeof head) {
    text[0] = '\0';
    return;
  }
  std::memcpy(text, head, 4);
  // Bytes 4 to 7, the size, are left out, so a WAV file gives "RIFFWAVE".
  std::memcpy(text + 4, head + 8, 4);
  text[8] = '\0';
}

void VRLP_CORE::scan_exb_toc(uint64_t size, const uint8_t* image, char form_type[5], int32_t& preset_count,
                             int32_t& sample_list_count) {
  if (!image) return;
  // A table of contents: entries of fixed length after a chunk header of
  // their own, inside chunks with big-endian sizes.
  const vrlp::io::MemorySource src(image, size_t(size));
  vrlp::io::ChunkWalker walk(src, 0, size, vrlp::io::Endian::Big, false);
  uint64_t end = size;
  vrlp::io::Chunk c;
  // end starts as the whole image and is cut back once the table's header is met, so the walk does
  // not run on into the chunks behind the table.
  while (walk.position() < end && walk.next(c)) {
    if (c.id == fourcc("EXSL") || c.id == fourcc("E5SL")) {
      ++sample_list_count;
      // An entry takes 78 bytes, its 8-byte header and 70 more; the size it declares is not used
      // for the step.
      walk.seek(c.body + 70);
    } else if (c.id == fourcc("E5P1")) {
      ++preset_count;
      walk.seek(c.body + 70);
    } else if (c.id == fourcc("FORM")) {
      uint8_t type[4];
      if (form_type && src.read_exact(c.body, type, 4)) {
        // Each FORM met overwrites the type, so the last one read stands.
        std::memcpy(form_type, type, 4);
        form_type[4] = '\0';
      }
      walk.enter(c);
    } else if (c.id == fourcc("TOC2")) {
      end = c.body + uint64_t(c.declared);  // its entries follow its header
      walk.seek(c.body);
    } else if (c.id == fourcc("E6P1") || c.id == fourcc("E6SL")) {
      // Only the header is passed over, so what follows it is read as the next chunk.
      walk.seek(c.body);
    }
  }
}

void VRLP_CORE::decode_akai_name(uint8_t name[12]) {
  // The mask limits the index to 0 to 63, so 0x41 reads as 0x01. The name is replaced in place and
  // gets no terminator, and decoding it twice would garble it.
  for (int i = 0; i < 12; ++i) name[i] = uint8_t(AKAI_ALPHABET[name[i] & 0x3F]);
}

void VRLP_CORE::read_emu_directory_entry(const uint8_t* directory, size_t directory_size, int32_t index,
                                         uint16_t& value, uint16_t values[7]) {
  value = 0;
  std::fill(values, values + 7, uint16_t(0));
  // The entry must lie wholly inside the directory: index 2 takes bytes 64 to 95 and needs a size
  // of at least 96. Otherwise the outputs stay zero.
  if (!directory || index < 0 || (uint64_t(index) + 1) * 32 > directory_size) return;
  const uint8_t* entry = directory + size_t(index) * 32;
  value = get_u16le(entry + 16);
  for (int i = 0; i < 7; ++i) values[i] = get_u16le(entry + 18 + 2 * i);
}

void VRLP_CORE::copy_frames_at(const int32_t* first, const int32_t* second, int32_t channels, int32_t count,
                               int32_t start, int32_t frame_limit, int32_t* destination) {
  if (!destination || !first || (channels == 2 && !second)) return;
  if (channels != 1 && channels != 2) return;
  for (int32_t i = 0; i < count; ++i) {
    // The sum is taken in 64 bits so that it cannot overflow. Frames outside the destination are
    // skipped while the source index goes on: with start at -2, first[2] lands in frame 0.
    const int64_t frame = int64_t(start) + i;
    if (frame < 0 || frame >= frame_limit) continue;
    if (channels == 1) {
      destination[frame] = first[i];
    } else {
      destination[2 * frame] = first[i];
      destination[2 * frame + 1] = second[i];
    }
  }
}

uint32_t VRLP_CORE::create_window(const char* class_name, const char* title, int32_t width, int32_t height,
                                  uint32_t style) {
  vrlp::WindowRequest request;
  request.class_name = class_name ? class_name : "";
  request.title = title ? title : "";
  request.width = width;
  request.height = height;
  request.style = style;
  return vrlp::create_window(request);
}

const char* VRLP_CORE::akai_alphabet(const char** text) {
  if (text) *text = AKAI_ALPHABET;
  return AKAI_ALPHABET;
}

const VRLP_CORE::Table& VRLP_CORE::table() {
  // The entries are matched to the slots by position. The compiler catches a swap only where the
  // signatures differ.
  static const Table t = {
      &copy_words,       &split_stereo_words, &find_sample_data, &get_file_version,      &count_wave_chunks,
      &read_chunk_ids,   &ds404_header_size,  &scan_sts_blocks,  &count_keygroups,       &scan_halion_chunks,
      &count_kontakt_tags, &read_file_start,  &wusik_file_kind,  &read_file_form,        &scan_exb_toc,
      &decode_akai_name, &read_emu_directory_entry, &copy_frames_at, &create_window,     &akai_alphabet,
  };
  return t;
}

// A slot added to Table without raising SLOT_COUNT stops the build here.
static_assert(sizeof(VRLP_CORE::Table) == VRLP_CORE::SLOT_COUNT * sizeof(void (*)()),
              "one function pointer per slot");
static_assert(offsetof(VRLP_CORE::Table, slot19_akai_alphabet) == 19 * sizeof(void (*)()), "slot order");
