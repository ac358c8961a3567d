#include "plugins/program_file.h"

#include <cmath>
#include <cstring>

#include "model/io/byte_source.h"
#include "model/io/endian.h"
#include "platform/host.h"
#include "plugins/vst_host.h"

namespace vrlp::vst {

namespace {

std::string four_chars(const uint8_t* p) {
  size_t n = 0;
  while (n < 4 && p[n]) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

enum class Kind { Program, ProgramChunk, Bank, BankChunk, Other };

Kind kind_at(const uint8_t* p) {
  if (std::memcmp(p, "CcnK", 4) != 0) return Kind::Other;
  if (std::memcmp(p + 8, "FxCk", 4) == 0) return Kind::Program;
  if (std::memcmp(p + 8, "FPCh", 4) == 0) return Kind::ProgramChunk;
  if (std::memcmp(p + 8, "FxBk", 4) == 0) return Kind::Bank;
  if (std::memcmp(p + 8, "FBCh", 4) == 0) return Kind::BankChunk;
  return Kind::Other;
}

// One chunk of the walk: where it starts, what it is and where the next one
// starts; false when the chunk runs past the end of the data.
struct Chunk {
  Kind kind = Kind::Other;
  uint64_t pos = 0, next = 0;
  uint64_t count = 0;  // parameter values present (program) or chunk size (opaque chunks)
};

bool read_chunk(const std::vector<uint8_t>& d, uint64_t pos, Chunk& c) {
  const uint64_t size = d.size();
  c.pos = pos;
  if (size - pos < 12) return false;
  const uint8_t* p = d.data() + pos;
  c.kind = kind_at(p);
  auto fits = [&](uint64_t n) { return n <= size - pos; };
  switch (c.kind) {
    case Kind::Bank:
      c.next = pos + 156;
      return fits(156);
    case Kind::Program:
      if (!fits(56)) return false;
      c.count = io::get_u32be(p + 24);
      c.next = pos + 56 + 4 * c.count;
      return fits(56 + 4 * c.count);
    case Kind::ProgramChunk:
      if (!fits(60)) return false;
      c.count = io::get_u32be(p + 56);
      c.next = pos + 60 + c.count;
      return fits(60 + c.count);
    case Kind::BankChunk:
      if (!fits(160)) return false;
      c.count = io::get_u32be(p + 156);
      c.next = pos + 160 + c.count;
      return fits(160 + c.count);
    case Kind::Other:
      // The byte count follows the magic; the step is at least 8 bytes.
      if (!fits(8)) return false;
      c.next = pos + 8 + uint64_t(io::get_u32be(p + 4));
      return c.next <= size;
  }
  return false;
}

float clamp_value(float v) {
  if (std::isnan(v) || v < 0.0f) return 0.0f;
  return v > 1.0f ? 1.0f : v;
}

}  // namespace

ProgramFileStatus apply_program_file(VstHost& host, const std::vector<uint8_t>& data, const std::string& caption) {
  AEffect* effect = host.plugin.effect;
  if (!effect) return ProgramFileStatus::Unreadable;
  if (data.size() < 24 || std::memcmp(data.data(), "CcnK", 4) != 0) {
    message_box("This file cannot be loaded.\r\n\r\nIt is not a VST program or bank file.", caption,
                MB_OK | MB_ICONWARNING);
    return ProgramFileStatus::Damaged;
  }
  // Made for this plug-in? The first chunk's id speaks for the file.
  uint8_t own[4];
  io::put_u32be(own, uint32_t(effect->uniqueID));
  const std::string file_id = four_chars(data.data() + 16), plugin_id = four_chars(own);
  if (file_id != plugin_id) {
    message_box("This file cannot be loaded.\r\n\r\nNot compatible chunk ID found [" + file_id +
                    "].\r\nIt should be [" + plugin_id + "]",
                caption, MB_OK | MB_ICONWARNING);
    return ProgramFileStatus::WrongPlugin;
  }
  // Every chunk must lie inside the data before the plug-in hears of any.
  std::vector<Chunk> chunks;
  for (uint64_t pos = 0; pos < data.size();) {
    Chunk c;
    if (!read_chunk(data, pos, c)) {
      message_box("This file cannot be loaded.\r\n\r\nThe file is damaged: a chunk runs past its end.", caption,
                  MB_OK | MB_ICONWARNING);
      return ProgramFileStatus::Damaged;
    }
    chunks.push_back(c);
    pos = c.next;
  }

  bool in_bank = false;
  int32_t program = 0;
  // The program the file leaves selected: the last one a bank selected.
  int32_t selected = host.plugin.current_program;
  for (const Chunk& c : chunks) {
    const uint8_t* p = data.data() + c.pos;
    AEffect* e = host.plugin.effect;
    if (!e) break;  // closed meanwhile
    switch (c.kind) {
      case Kind::Bank:
        in_bank = true;
        break;
      case Kind::Program: {
        if (in_bank) {
          if (program < e->numPrograms) {
            host.dispatch(effSetProgram, 0, program);
            selected = program;
          }
          ++program;
        }
        for (uint64_t j = 0; j < c.count && j < uint64_t(std::max(e->numParams, 0)); ++j) {
          uint32_t bits = io::get_u32be(p + 56 + 4 * j);
          float v;
          std::memcpy(&v, &bits, 4);
          if (e->setParameter) e->setParameter(e, int32_t(j), clamp_value(v));
        }
        char name[29] = {};
        std::memcpy(name, p + 28, 28);
        host.dispatch(effSetProgramName, 0, 0, name);
        break;
      }
      case Kind::BankChunk:
        host.dispatch(effSetChunk, 0, intptr_t(c.count), const_cast<uint8_t*>(p + 160));
        break;
      case Kind::ProgramChunk: {
        host.dispatch(effSetChunk, 1, intptr_t(c.count), const_cast<uint8_t*>(p + 60));
        char name[29] = {};
        std::memcpy(name, p + 28, 28);
        host.dispatch(effSetProgramName, 0, 0, name);
        break;
      }
      case Kind::Other:
        break;
    }
  }
  // The plug-in now holds the file's values: they are read back as they
  // are. Selecting a program again would make some plug-ins load their own
  // stored program over them.
  host.show_loaded_program(selected);
  return ProgramFileStatus::Loaded;
}

ProgramFileStatus load_program_file(VstHost& host, bool bank, std::string& last_dir, const std::string& caption) {
  if (!host.dialogs || !host.plugin.effect) return ProgramFileStatus::Cancelled;
  FileDialogRequest request;
  request.kind = FileDialogRequest::Open;
  request.title = bank ? "Load FXB Bank" : "Load FXP Program";
  request.filter = bank ? "FXB Bank (*.fxb)|*.fxb|" : "FXP Program (*.fxp)|*.fxp|";
  request.initial_path = last_dir;
  request.owner = host.plugin.window.get();
  std::vector<std::string> chosen;
  if (!host.dialogs->run(request, chosen) || chosen.empty()) return ProgramFileStatus::Cancelled;
  last_dir = path_folder(chosen[0]);

  std::string error;
  auto file = io::FileSource::open(chosen[0], &error);
  std::vector<uint8_t> data;
  if (!file || file->read_clamped(0, file->size(), data) != file->size()) {
    message_box("This file cannot be loaded.\r\n\r\n" + (error.empty() ? chosen[0] : error), caption,
                MB_OK | MB_ICONWARNING);
    return ProgramFileStatus::Unreadable;
  }
  return apply_program_file(host, data, caption);
}

}  // namespace vrlp::vst
