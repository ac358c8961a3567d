// The core service object: chunk walkers and counters for several bank
// formats, 16-bit copies, AKAI names, E-mu directory entries, file versions
// and plain windows. The operations keep no state between calls. Callers reach
// them by slot through the table, or directly by name.
//
// Every walker advances in 64-bit arithmetic, reads only inside the bytes it
// was given and ends at their end, whatever sizes the data declares.
#pragma once
#include <cstddef>
#include <cstdint>

#include "model/io/byte_source.h"

class VRLP_CORE {
 public:
  // The AKAI character set: a byte's low six bits index it.
  static constexpr char AKAI_ALPHABET[] = "0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ#+-._______________________";
  static_assert(sizeof AKAI_ALPHABET == 65);

  // 0: copies n / 2 16-bit words (nothing for n below 2).
  static void copy_words(void* destination, int32_t n, const void* source);
  // 1: splits n / 4 interleaved 16-bit frames into left and right words.
  static void split_stereo_words(void* left, void* right, int32_t n, const void* source);
  // 2: walks a SoundFont file's top-level chunks from byte 12. Returns the
  // size of the bank image (12 plus size + 8 of every chunk but "LIST"
  // "sdta"), counted from the sizes the chunks declare, so it may exceed the
  // file; readers bound their reads. sample_data_pos is the "LIST" "sdta"
  // position + 20, 0 when there is none; odd_size tells whether any chunk has
  // an odd size.
  static uint64_t find_sample_data(bool& odd_size, uint64_t& sample_data_pos, const vrlp::io::ByteSource& file);
  // 3: the file's version text (at most 100 characters), empty when it has
  // none. text_size is the size of text, terminating zero included.
  static void get_file_version(const char* file_name, char* text, size_t text_size);
  // 4: counts the "LIST" "wave" chunks of a GigaStudio or DLS image whose data
  // chunks are stored as headers only; file_pos runs to end_pos while the
  // image position stays below image_limit (the bytes of image).
  static int32_t count_wave_chunks(uint64_t image_pos, uint64_t end_pos, uint64_t image_limit, const uint8_t* image);
  // 5: the 4-character id at pos, and the id followed by the 4 bytes at
  // pos + 8, both zero-terminated; bytes outside the image read as zero.
  static void read_chunk_ids(char id[5], char id_and_type[9], const uint8_t* image, uint64_t image_size,
                             uint64_t pos);
  // 6: size of a DS-404 patch header holding n entries.
  static uint64_t ds404_header_size(uint32_t n);
  // 7: STS / AKAI S1000 / S3000 block scan. The caller passes kind 255; kind
  // becomes 0 (STS, data_offset = first "CW" block), 3 (S3000), 1 (S1000) or
  // stays 255. Returns the counted blocks. Only blocks beginning inside the
  // file are looked at.
  static int32_t scan_sts_blocks(uint64_t size, int32_t& kind, const uint8_t* image, uint64_t& data_offset);
  // 8: counts the top-level "kgrp" chunks of an AKAI program image.
  static int32_t count_keygroups(uint64_t size, const uint8_t* image);
  // 9: counts the "HaSm" chunks of a HALION image; "HaPa" chunks add to
  // program_count. bank selects the bank-file steps.
  static int32_t scan_halion_chunks(uint64_t size, const uint8_t* image, bool bank, int32_t& program_count);
  // 10: adds the Kontakt program, group and zone start tags of the text to the counts.
  static void count_kontakt_tags(uint64_t length, const char* text, int32_t& program_count, int32_t& group_count,
                                 int32_t& zone_count);
  // 11: reads the first n bytes of the file into buffer; false (rest of the
  // buffer zeroed) when the file is shorter.
  static bool read_file_start(const vrlp::io::ByteSource& file, void* buffer, size_t n);
  // 12: 10 for ".bnk", 20 for ".wusikprst" (case-sensitive prefix), else 0.
  static int32_t wusik_file_kind(const char* extension);
  // 13: reads 12 bytes at position, which moves on past the bytes read; text
  // = bytes 0..3 and 8..11 ("RIFFWAVE"), empty when 12 bytes are not there.
  static void read_file_form(const vrlp::io::ByteSource& file, uint64_t& position, char text[9]);
  // 14: walks an Emulator X table of contents: form type (when a "FORM" is
  // met), preset and sample-list counts (incremented, not cleared).
  static void scan_exb_toc(uint64_t size, const uint8_t* image, char form_type[5], int32_t& preset_count,
                           int32_t& sample_list_count);
  // 15: decodes 12 AKAI-alphabet bytes in place.
  static void decode_akai_name(uint8_t name[12]);
  // 16: entry index of a directory of 32-byte entries (directory_size bytes):
  // the 16-bit value at 16 and the seven at 18..30. Outside the directory: zeros.
  static void read_emu_directory_entry(const uint8_t* directory, size_t directory_size, int32_t index,
                                       uint16_t& value, uint16_t values[7]);
  // 17: writes count 32-bit values from first (and second, for two channels,
  // interleaved) into destination from frame start on; frames outside
  // 0..frame_limit - 1 are skipped.
  static void copy_frames_at(const int32_t* first, const int32_t* second, int32_t channels, int32_t count,
                             int32_t start, int32_t frame_limit, int32_t* destination);
  // 18: a plain top-level window at 0, 0; its stable id, 0 when none was made.
  static uint32_t create_window(const char* class_name, const char* title, int32_t width, int32_t height,
                                uint32_t style);
  // 19: the AKAI alphabet, also stored through text when it is not null.
  static const char* akai_alphabet(const char** text);

  // The operations in slot order.
  struct Table {
    decltype(&copy_words) slot0_copy_words;
    decltype(&split_stereo_words) slot1_split_stereo_words;
    decltype(&find_sample_data) slot2_find_sample_data;
    decltype(&get_file_version) slot3_get_file_version;
    decltype(&count_wave_chunks) slot4_count_wave_chunks;
    decltype(&read_chunk_ids) slot5_read_chunk_ids;
    decltype(&ds404_header_size) slot6_ds404_header_size;
    decltype(&scan_sts_blocks) slot7_scan_sts_blocks;
    decltype(&count_keygroups) slot8_count_keygroups;
    decltype(&scan_halion_chunks) slot9_scan_halion_chunks;
    decltype(&count_kontakt_tags) slot10_count_kontakt_tags;
    decltype(&read_file_start) slot11_read_file_start;
    decltype(&wusik_file_kind) slot12_wusik_file_kind;
    decltype(&read_file_form) slot13_read_file_form;
    decltype(&scan_exb_toc) slot14_scan_exb_toc;
    decltype(&decode_akai_name) slot15_decode_akai_name;
    decltype(&read_emu_directory_entry) slot16_read_emu_directory_entry;
    decltype(&copy_frames_at) slot17_copy_frames_at;
    decltype(&create_window) slot18_create_window;
    decltype(&akai_alphabet) slot19_akai_alphabet;
  };
  static constexpr int SLOT_COUNT = 20;

  // The one table; the main window keeps a pointer to it.
  static const Table& table();
};
