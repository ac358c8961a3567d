// One byte-sink interface under every writer: a memory block (ByteWriter) or
// a file (FileSink). Fields are written one by one through the named
// little- and big-endian helpers; sizes written ahead are patched later.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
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
  // A text in a fixed field of n bytes: cut to n - 1 bytes when zero_terminated,
  // never inside a UTF-8 character (fit_name), zero-filled.
  void fixed_text(const std::string& s, size_t n, bool zero_terminated = true);
  void patch_u32le(uint64_t pos, uint32_t v);
  void patch_u32be(uint64_t pos, uint32_t v);
};

// Builds a block in memory, for every writer. Writers build large blocks
// field by field, so the fields are appended here without a virtual call.
class ByteWriter final : public ByteSink {
 public:
  std::vector<uint8_t>& bytes() { return buf_; }
  const std::vector<uint8_t>& bytes() const { return buf_; }
  size_t size() const { return buf_.size(); }
  void raw(const void* p, size_t n) override { append(p, n); }
  void u8(uint8_t v) { append(&v, 1); }
  void u16le(uint16_t v) {
    uint8_t b[2];
    put_u16le(b, v);
    append(b, 2);
  }
  void u32le(uint32_t v) {
    uint8_t b[4];
    put_u32le(b, v);
    append(b, 4);
  }
  void id(const char (&s)[5]) { append(s, 4); }
  void patch(uint64_t pos, const void* p, size_t n) override;
  uint64_t position() const override { return buf_.size(); }
  // Writes a placeholder 32-bit size and returns its position for patch_u32*.
  size_t begin_chunk(const char (&id)[5], Endian e = Endian::Little);
  // Patches the size of the chunk begun at pos and pads the body to even length.
  void end_chunk(size_t pos, Endian e = Endian::Little, bool pad_even = true);

 private:
  void append(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    if (n <= 4) {
      for (size_t i = 0; i < n; ++i) buf_.push_back(b[i]);
    } else {
      // Grown, then copied: an insert here makes gcc warn of a copy past the
      // end (-Warray-bounds) where it inlines the short path above as well.
      const size_t at = buf_.size();
      buf_.resize(at + n);
      std::memcpy(buf_.data() + at, b, n);
    }
  }
  std::vector<uint8_t> buf_;
};

// What an output file does when its name is already taken.
enum class Existing {
  Keep,     // the file there stays; the write fails ("File exists")
  Replace,  // the file there is replaced: a name the user chose and confirmed
            // in a save dialog, or a file of the program's own (the audition's
            // file, a file back from the audio editor, the settings)
};

// The one way every writer creates an output file. It is made as an unnamed
// file in the target folder (O_TMPFILE, with the mode the umask leaves),
// written in large blocks, and linked under its name only when commit finds
// every byte written; linking never replaces a name, and a sink destroyed
// without commit, or a program ended any way at all, leaves nothing. Where
// the file system makes no unnamed files, and for Existing::Replace, it is a
// temporary file made exclusively in the target folder (never through a
// symbolic link) and renamed; a sink destroyed without commit removes it, and
// so do SIGINT, SIGTERM and SIGHUP for the sinks that are open. So a failed,
// cancelled or interrupted write never leaves a partial file under a final
// name, and a name already taken is replaced only with Existing::Replace.
class FileSink : public ByteSink {
 public:
  // nullptr, with the errno of the failure in error, when the folder takes no file.
  static std::unique_ptr<FileSink> create(const std::string& path, int* error = nullptr,
                                          Existing existing = Existing::Keep);
  ~FileSink() override;
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;

  void raw(const void* p, size_t n) override;
  void patch(uint64_t pos, const void* p, size_t n) override;
  uint64_t position() const override { return flushed_ + fill_; }
  bool ok() const override { return error_ == 0; }
  // The errno of the first failure, 0 while every write succeeded.
  int error() const { return error_; }
  const std::string& path() const { return path_; }
  // Appends n bytes of the open file fd from offset: copied file to file in
  // the kernel where it can (copy_file_range), else read and written here.
  // False when fewer than n bytes could be read (the sink stays usable and
  // keeps what it copied); a failed write fails the sink.
  bool copy_from(int fd, uint64_t offset, uint64_t n);
  // Room for up to n bytes after what was written, in the block itself, for
  // a writer that makes its bytes there (reads them, or converts them on the
  // way) instead of copying them in: n becomes the room given (at least one
  // byte for n > 0); appended(k) then takes the first k bytes made there.
  uint8_t* append_space(size_t& n);
  void appended(size_t k);
  // A descriptor of its own (closed by the caller) that reads the file at
  // any offset, also once it took its name; -1 after commit or when none
  // could be made. Bytes still in the block are not in the file yet.
  int reader() const;
  // Drops every byte written from pos on (pos not past the position), so
  // that the next write lands at pos. False when the file could not be cut:
  // the sink has then failed.
  bool truncate(uint64_t pos);
  // The data reaches the disk before the file takes its name (fsync); for
  // files that must survive a crash of the machine, like the settings.
  void set_durable(bool on) { durable_ = on; }
  // Writes everything out and gives the file its name. False, with the errno
  // in error, when any write failed, or when the name was taken meanwhile and
  // may not be replaced; the temporary file is then removed.
  bool commit(int* error = nullptr);

 private:
  FileSink(int fd, std::string temp, std::string path, Existing existing);
  bool give_name();
  bool flush();
  bool write_head();
  void fail(int err);
  bool write_at(const uint8_t* p, size_t n, uint64_t at);
  bool write_out(const uint8_t* p, size_t n);
  uint8_t* block();
  int fd_;
  std::string temp_, path_;  // temp_ is empty for an unnamed file
  Existing existing_;
  int slot_ = -1;  // entry in the list of temporary files removed on a signal
  // The block: first the head (bytes 0 to head_ of the file, held back when
  // the first kernel copy comes before anything was written, and written
  // last), then fill_ bytes that go to the file at flushed_.
  uint8_t* buf_ = nullptr;
  size_t head_ = 0;
  size_t fill_ = 0;
  uint64_t flushed_ = 0;  // the end of the bytes in the file (or held in the head)
  int error_ = 0;
  bool durable_ = false;
};

// Whether sinks make unnamed files where the file system can (the default).
// Off, every sink takes the named temporary way, as on a file system without
// unnamed files: for tests of that way.
void set_unnamed_files(bool on);
bool unnamed_files();

// The call that makes an unnamed file (open of the folder with O_TMPFILE),
// for tests: one that fails as a file system without unnamed files fails
// (vfat, exFAT: EOPNOTSUPP; kernels without O_TMPFILE: EISDIR) drives the
// sinks down the way they take there. nullptr puts the system's call back.
using UnnamedOpen = int (*)(const char* folder, int flags, unsigned mode);
void set_unnamed_open(UnnamedOpen call);

// Removes now what sinks of path left beside it when their program ended
// before they were done (the temporary files of the named way), but none a
// running sink still writes. The first sink made in a folder does so for
// every name there; a file written again and again by several programs (the
// settings) asks for its own at each write. A sink's file is told from a
// leftover by its lock, which a file system may refuse (a network share):
// there the leftovers are known as such, and removed, only when the caller
// holds a lock of its own that keeps every other writer of path out
// (others_kept_out).
void remove_stale_temporaries_of(const std::string& path, bool others_kept_out = false);

// The call that locks the sinks' temporary files (flock), for tests: one
// that fails with ENOLCK shows a file system that refuses locks. nullptr
// puts the system's call back.
using LockCall = int (*)(int fd, int operation);
void set_lock_call(LockCall call);

// Writes a whole block as the file path through a FileSink.
bool write_file_atomically(const std::string& path, const std::vector<uint8_t>& bytes, int* error = nullptr,
                           Existing existing = Existing::Keep);

// Why a file could not be written, from the errno of the failure, in the
// program's language (1 Polish): "No space left on the disk" and the like.
std::string failure_reason(int error, int32_t language = 0);

}  // namespace vrlp::io
