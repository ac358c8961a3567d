// One byte-sink interface under every writer: a memory block (ByteWriter) or
// a file (FileSink). Fields are written one by one through the named
// little- and big-endian helpers; sizes written ahead are patched later.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "model/io/endian.h"

namespace vrlp::io {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Appends n bytes.
  virtual void raw(const void* p, size_t n) = 0;
  // Overwrites n bytes already written at pos.
  virtual void patch(uint64_t pos, const void* p, size_t n) = 0;
  // Bytes written so far.
  virtual uint64_t position() const = 0;
  // False once a write or patch failed.
  virtual bool ok() const { return true; }

  void u8(uint8_t v) { raw(&v, 1); }
  void u16le(uint16_t v);
  void u32le(uint32_t v);
  void u16be(uint16_t v);
  void u32be(uint32_t v);
  void f32le(float v);
  void id(const char (&s)[5]) { raw(s, 4); }
  void zeros(size_t n);
  // A text in a fixed field of n bytes: cut to n - 1 bytes when zero_terminated, zero-filled.
  void fixed_text(const std::string& s, size_t n, bool zero_terminated = true);
  void patch_u32le(uint64_t pos, uint32_t v);
  void patch_u32be(uint64_t pos, uint32_t v);
};

// Builds a block in memory, for every writer.
class ByteWriter : public ByteSink {
 public:
  std::vector<uint8_t>& bytes() { return buf_; }
  const std::vector<uint8_t>& bytes() const { return buf_; }
  size_t size() const { return buf_.size(); }
  void raw(const void* p, size_t n) override;
  void patch(uint64_t pos, const void* p, size_t n) override;
  uint64_t position() const override { return buf_.size(); }
  // Writes a placeholder 32-bit size and returns its position for patch_u32*.
  size_t begin_chunk(const char (&id)[5], Endian e = Endian::Little);
  // Patches the size of the chunk begun at pos and pads the body to even length.
  void end_chunk(size_t pos, Endian e = Endian::Little, bool pad_even = true);

 private:
  std::vector<uint8_t> buf_;
};

// An output file. It is written as a temporary file made exclusively in the
// target folder and takes its name only when commit succeeds; a sink
// destroyed without commit removes it, so a failed or cancelled write leaves
// nothing behind and an existing file stays as it was until then.
class FileSink : public ByteSink {
 public:
  // nullptr, with the system's reason in error, when the folder takes no file.
  static std::unique_ptr<FileSink> create(const std::string& path, std::string* error = nullptr);
  ~FileSink() override;
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;

  void raw(const void* p, size_t n) override;
  void patch(uint64_t pos, const void* p, size_t n) override;
  uint64_t position() const override { return pos_; }
  bool ok() const override { return ok_; }
  // Writes everything out and gives the file its name (replacing a file of
  // that name). False, with the reason, when any write failed.
  bool commit(std::string* error = nullptr);

 private:
  FileSink(FILE* f, std::string temp, std::string path) : f_(f), temp_(std::move(temp)), path_(std::move(path)) {}
  FILE* f_;
  std::string temp_, path_;
  uint64_t pos_ = 0;
  bool ok_ = true;
  int error_ = 0;
};

// Writes a whole block as the file path through a FileSink.
bool write_file_atomically(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error = nullptr);

}  // namespace vrlp::io
