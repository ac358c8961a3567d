// One byte-source interface under every reader: a file or a memory block.
// Every read is bounded by the bytes present; a strict read fails on short input.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vrlp::io {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual uint64_t size() const = 0;
  // Reads up to n bytes at pos into dst; returns the bytes read (0 at or past the end).
  virtual size_t read_at(uint64_t pos, void* dst, size_t n) const = 0;

  // Strict read: true only when all n bytes were present.
  bool read_exact(uint64_t pos, void* dst, size_t n) const { return read_at(pos, dst, n) == n; }
  // True when [pos, pos + n) lies inside the source, without overflow.
  bool contains(uint64_t pos, uint64_t n) const { return pos <= size() && n <= size() - pos; }

  bool u8(uint64_t pos, uint8_t& v) const { return read_exact(pos, &v, 1); }
  bool u16le(uint64_t pos, uint16_t& v) const;
  bool u32le(uint64_t pos, uint32_t& v) const;
  bool u16be(uint64_t pos, uint16_t& v) const;
  bool u32be(uint64_t pos, uint32_t& v) const;
  // Reads n bytes as a text cut at the first zero byte.
  bool text(uint64_t pos, size_t n, std::string& out) const;
  // Reads [pos, pos + n) into out, clamped to the bytes present; returns the count read.
  size_t read_clamped(uint64_t pos, uint64_t n, std::vector<uint8_t>& out) const;
};

// A view of bytes the caller keeps alive, or an owned copy.
class MemorySource : public ByteSource {
 public:
  MemorySource(const void* data, size_t size) : data_(static_cast<const uint8_t*>(data)), size_(size) {}
  explicit MemorySource(std::vector<uint8_t> bytes)
      : owned_(std::move(bytes)), data_(owned_.data()), size_(owned_.size()) {}
  uint64_t size() const override { return size_; }
  size_t read_at(uint64_t pos, void* dst, size_t n) const override;
  const uint8_t* data() const { return data_; }

 private:
  std::vector<uint8_t> owned_;
  const uint8_t* data_;
  size_t size_;
};

// A regular file opened read-only. Anything but a regular file (a FIFO, a
// device, a folder) is refused, because bank files can name such paths.
class FileSource : public ByteSource {
 public:
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  // Returns nullptr and sets error when the file cannot be opened as a regular file.
  static std::unique_ptr<FileSource> open(const std::string& path, std::string* error = nullptr);
  uint64_t size() const override { return size_; }
  size_t read_at(uint64_t pos, void* dst, size_t n) const override;
  const std::string& path() const { return path_; }
  // The open file, for copies the kernel makes file to file.
  int fd() const { return fd_; }

 private:
  FileSource(int fd, uint64_t size, std::string path) : fd_(fd), size_(size), path_(std::move(path)) {}
  int fd_;
  uint64_t size_;
  std::string path_;
};

// A source read through one block of memory: reads that fall near one
// another (chunk headers, fields) cost one read of the source per block.
// The source must outlive it; it is not for several threads at once.
class BufferedSource : public ByteSource {
 public:
  explicit BufferedSource(const ByteSource& inner, size_t block = size_t(1) << 16)
      : inner_(inner), block_(block ? block : 1) {}
  uint64_t size() const override { return inner_.size(); }
  size_t read_at(uint64_t pos, void* dst, size_t n) const override;

 private:
  const ByteSource& inner_;
  size_t block_;
  mutable std::vector<uint8_t> buf_;
  mutable uint64_t start_ = 0;  // where buf_'s bytes lie in the source
};

// While one lives, the files opened through open_shared stay open, once per
// path: a conversion that reads thousands of samples out of one bank opens
// the bank once. Scopes nest; the files close when the outermost one ends.
class OpenFileScope {
 public:
  OpenFileScope();
  ~OpenFileScope();
  OpenFileScope(const OpenFileScope&) = delete;
  OpenFileScope& operator=(const OpenFileScope&) = delete;
};
// FileSource::open, or the file an open scope already holds for path.
std::shared_ptr<FileSource> open_shared(const std::string& path, std::string* error = nullptr);

// Opens an input file by path: a regular file as FileSource::open does it, or
// the bytes the MemoryFiles in use holds under that path. Readers and loaders
// open every input through it.
std::unique_ptr<ByteSource> open_source(const std::string& path, std::string* error = nullptr);

// open_source for inputs read over and over: the bytes of the MemoryFiles in
// use, or open_shared's file.
std::shared_ptr<ByteSource> open_shared_source(const std::string& path, std::string* error = nullptr);

// True when path names an existing regular file (or a file of the MemoryFiles in use).
bool is_regular_file(const std::string& path);
// Reads a whole input file (through open_source); false (with error) when it cannot.
bool read_whole_file(const std::string& path, std::vector<uint8_t>& out, std::string* error = nullptr);

// Byte blocks that stand for files while the set lives: open_source,
// is_regular_file and read_whole_file answer its paths from memory, so fuzz
// targets and tests feed readers and sample loaders without touching the
// disk. The set made last is the one in use; the one before is back when it
// is destroyed.
class MemoryFiles {
 public:
  MemoryFiles();
  ~MemoryFiles();
  MemoryFiles(const MemoryFiles&) = delete;
  MemoryFiles& operator=(const MemoryFiles&) = delete;
  // The bytes stay the caller's and must outlive every source opened on them.
  void add(const std::string& path, const void* data, size_t size);
  void clear() { files_.clear(); }

 private:
  friend std::unique_ptr<ByteSource> open_source(const std::string&, std::string*);
  friend bool is_regular_file(const std::string&);
  friend std::shared_ptr<ByteSource> open_shared_source(const std::string&, std::string*);
  struct Block {
    std::string path;
    const void* data;
    size_t size;
  };
  const Block* find(const std::string& path) const;
  std::vector<Block> files_;
  MemoryFiles* previous_;
};

}  // namespace vrlp::io
