// Opening bank n of the browser's bank list without user interaction, with a
// registry of readers keyed by source-format code, and the preset order of
// the preset tree.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "model/io/byte_source.h"
#include "model/window_state.h"

// A reader of one source format. file is the open bank file (nullptr for
// the disc sources, which read through the disc layer); head holds the first
// head_len (at most 12) bytes of the file. A reader that finds the magic
// bytes of its format missing returns false and leaves error empty: such a
// file is not read, silently. Any other failure returns false with a message.
struct BankReader {
  bool needs_file = true;
  std::function<bool(TForm1State& form, int32_t n, const vrlp::io::ByteSource* file, const std::string& path,
                     const uint8_t* head, size_t head_len, std::string* error)>
      read;
};

// Registers (or replaces) the reader of a source-format code.
void register_bank_reader(int32_t source_code, BankReader reader);
// The reader of a code, or nullptr when no reader of that format exists yet.
const BankReader* find_bank_reader(int32_t source_code);

// Opens entry n of the bank list (FPathList) and runs the reader of its
// format. True when a reader ran and read the bank; otherwise the model is
// unchanged, and a failure that deserves a message puts it into error and
// into the progress window's status list.
bool open_bank(TForm1State& form, int32_t n, std::string* error = nullptr);

// Preset indices 1..preset_count in the preset tree's order: drum presets
// last, then by bank and by the low 8 bits of the program.
std::vector<uint32_t> sorted_preset_order();
// Rebuilds the preset tree (its builder takes the order from sorted_preset_order).
void sort_presets(TForm1State& form);
