/*
 * Bounded reads by position over files, memory blocks and a one-block buffer, plus the functions
 * that choose a source for a path. The field and text helpers go through read_exact to each
 * source's read_at, so a short read comes back as false. open_source asks the MemoryFiles set in
 * use before the disk; open_shared_source does too, but takes disk files from the table that
 * OpenFileScope keeps alive. That table and the pointer to the set are process-wide and take no
 * lock.
 */
#include "model/io/byte_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <unordered_map>

#include "model/io/endian.h"

namespace vrlp::io {

// v is assigned only after a full read, so a caller's default survives a short one; the three
// helpers below do the same.
bool ByteSource::u16le(uint64_t pos, uint16_t& v) const {
  uint8_t b[2];
  if (!read_exact(pos, b, 2)) return false;
  v = get_u16le(b);
  return true;
}
bool ByteSource::u32le(uint64_t pos, uint32_t& v) const {
  uint8_t b[4];
  if (!read_exact(pos, b, 4)) return false;
  v = get_u32le(b);
  return true;
}
bool ByteSource::u16be(uint64_t pos, uint16_t& v) const {
  uint8_t b[2];
  if (!read_exact(pos, b, 2)) return false;
  v = get_u16be(b);
  return true;
}
bool ByteSource::u32be(uint64_t pos, uint32_t& v) const {
  uint8_t b[4];
  if (!read_exact(pos, b, 4)) return false;
  v = get_u32be(b);
  return true;
}

bool ByteSource::text(uint64_t pos, size_t n, std::string& out) const {
  std::string buf(n, '\0');
  if (!read_exact(pos, buf.data(), n)) return false;
  // With n = 4, the bytes "ab", 0, "c" give "ab"; four non-zero bytes stay whole, as the string's
  // own terminator ends the count.
  buf.resize(std::strlen(buf.c_str()));
  out = std::move(buf);
  return true;
}

size_t ByteSource::read_clamped(uint64_t pos, uint64_t n, std::vector<uint8_t>& out) const {
  // Checked first so that size() - pos cannot wrap. With size 100, pos 90 and n 50, avail is 10
  // and out ends with at most 10 bytes.
  if (pos >= size()) {
    out.clear();
    return 0;
  }
  const uint64_t avail = size() - pos;
  if (n > avail) n = avail;
  out.resize(static_cast<size_t>(n));
  const size_t got = n ? read_at(pos, out.data(), static_cast<size_t>(n)) : 0;
  out.resize(got);
  return got;
}

size_t MemorySource::read_at(uint64_t pos, void* dst, size_t n) const {
  if (pos >= size_) return 0;
  const uint64_t avail = size_ - pos;
  const size_t take = n < avail ? n : static_cast<size_t>(avail);
  if (take) std::memcpy(dst, data_ + pos, take);
  return take;
}

size_t BufferedSource::read_at(uint64_t pos, void* dst, size_t n) const {
  const uint64_t total = inner_.size();
  if (pos >= total) return 0;
  if (n > total - pos) n = static_cast<size_t>(total - pos);
  if (n == 0) return 0;
  // n is already clamped to the source, so pos + n cannot overflow. A read that straddles the
  // block's end refills from pos itself: with 65536 bytes held from 0, 8 bytes at 65532 move
  // start_ to 65532.
  if (pos < start_ || pos + n > start_ + buf_.size()) {
    // Large reads bypass the block and leave its contents valid for later small ones.
    if (n >= block_) return inner_.read_at(pos, dst, n);
    buf_.resize(block_);
    // Cut to what arrived, so the test above never counts bytes that were not read.
    buf_.resize(inner_.read_at(pos, buf_.data(), block_));
    start_ = pos;
    if (n > buf_.size()) n = buf_.size();
  }
  if (n) std::memcpy(dst, buf_.data() + (pos - start_), n);
  return n;
}

FileSource::~FileSource() {
  if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<FileSource> FileSource::open(const std::string& path, std::string* error) {
  // O_NONBLOCK keeps a FIFO from blocking the open; it is refused just after.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (error) *error = "Cannot open '" + path + "': " + std::strerror(errno);
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    if (error) *error = "'" + path + "' is not a regular file";
    return nullptr;
  }
  // The flag was needed only for the open; the descriptor goes back to blocking mode for the
  // reads.
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return std::unique_ptr<FileSource>(new FileSource(fd, static_cast<uint64_t>(st.st_size), path));
}

namespace {

struct OpenFiles {
  int depth = 0;
  std::unordered_map<std::string, std::shared_ptr<FileSource>> files;
};
OpenFiles& open_files() {
  static OpenFiles f;
  return f;
}
// A run over a folder of loose files opens each once: the oldest are let go
// before the process runs short of descriptors.
constexpr size_t MAX_OPEN_FILES = 64;

}  // namespace

OpenFileScope::OpenFileScope() { ++open_files().depth; }

OpenFileScope::~OpenFileScope() {
  OpenFiles& f = open_files();
  // This drops only the table's references: a file a caller still holds closes with its last
  // shared_ptr.
  if (--f.depth == 0) f.files.clear();
}

std::shared_ptr<FileSource> open_shared(const std::string& path, std::string* error) {
  OpenFiles& f = open_files();
  if (f.depth == 0) return FileSource::open(path, error);
  if (auto it = f.files.find(path); it != f.files.end()) return it->second;
  std::shared_ptr<FileSource> file = FileSource::open(path, error);
  if (!file) return nullptr;
  // The whole table is emptied at once: the 65th distinct path clears 64 entries and is then the
  // only one.
  if (f.files.size() >= MAX_OPEN_FILES) f.files.clear();
  f.files.emplace(path, file);
  return file;
}

size_t FileSource::read_at(uint64_t pos, void* dst, size_t n) const {
  if (pos >= size_) return 0;
  const uint64_t avail = size_ - pos;
  if (n > avail) n = static_cast<size_t>(avail);
  size_t done = 0;
  auto* out = static_cast<uint8_t*>(dst);
  while (done < n) {
    ssize_t r = ::pread(fd_, out + done, n - done, static_cast<off_t>(pos + done));
    // An interrupted read is retried. Any other error, or an end reached early because the file
    // shrank after opening, returns the bytes read so far.
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    done += static_cast<size_t>(r);
  }
  return done;
}

namespace {
MemoryFiles* memory_files = nullptr;
}  // namespace

MemoryFiles::MemoryFiles() : previous_(memory_files) { memory_files = this; }

// Puts back whatever was in use when this set was made, so sets must be destroyed in reverse order
// of their making.
MemoryFiles::~MemoryFiles() { memory_files = previous_; }

void MemoryFiles::add(const std::string& path, const void* data, size_t size) {
  for (Block& b : files_) {
    if (b.path == path) {
      // A path added again replaces its block; sources opened before keep reading the old bytes.
      b = {path, data, size};
      return;
    }
  }
  files_.push_back({path, data, size});
}

// Paths match as exact text, so "a.wav" and "./a.wav" differ. A later add or clear can invalidate
// the pointer returned.
const MemoryFiles::Block* MemoryFiles::find(const std::string& path) const {
  for (const Block& b : files_)
    if (b.path == path) return &b;
  return nullptr;
}

std::unique_ptr<ByteSource> open_source(const std::string& path, std::string* error) {
  if (memory_files) {
    if (const MemoryFiles::Block* b = memory_files->find(path)) return std::make_unique<MemorySource>(b->data, b->size);
  }
  return FileSource::open(path, error);
}

std::shared_ptr<ByteSource> open_shared_source(const std::string& path, std::string* error) {
  // Memory files are cheap to open and must not outlive their set: never held.
  if (memory_files && memory_files->find(path)) return open_source(path, error);
  return open_shared(path, error);
}

bool is_regular_file(const std::string& path) {
  if (memory_files && memory_files->find(path)) return true;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool read_whole_file(const std::string& path, std::vector<uint8_t>& out, std::string* error) {
  auto f = open_source(path, error);
  if (!f) return false;
  out.resize(static_cast<size_t>(f->size()));
  // An empty file succeeds with out empty. After a failed read out keeps its full size, so callers
  // must go by the result.
  if (!out.empty() && !f->read_exact(0, out.data(), out.size())) {
    if (error) *error = "Cannot read '" + path + "'";
    return false;
  }
  return true;
}

}  // namespace vrlp::io
