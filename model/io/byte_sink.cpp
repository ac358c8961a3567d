#include "model/io/byte_sink.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <random>
#include <set>

#include "model/file_names.h"
#include "model/io/endian.h"
#include "platform/host.h"

namespace vrlp::io {

void ByteSink::u16le(uint16_t v) {
  uint8_t b[2];
  put_u16le(b, v);
  raw(b, 2);
}
void ByteSink::u32le(uint32_t v) {
  uint8_t b[4];
  put_u32le(b, v);
  raw(b, 4);
}
void ByteSink::u16be(uint16_t v) {
  uint8_t b[2];
  put_u16be(b, v);
  raw(b, 2);
}
void ByteSink::u32be(uint32_t v) {
  uint8_t b[4];
  put_u32be(b, v);
  raw(b, 4);
}
void ByteSink::f32le(float v) {
  uint32_t u;
  std::memcpy(&u, &v, 4);
  u32le(u);
}
void ByteSink::zeros(size_t n) {
  static const uint8_t z[256] = {};
  while (n) {
    const size_t k = std::min(n, sizeof z);
    raw(z, k);
    n -= k;
  }
}
void ByteSink::fixed_text(const std::string& s, size_t n, bool zero_terminated) {
  const size_t limit = zero_terminated && n ? n - 1 : n;
  const size_t take = vrlp::fit_name(s, limit).size();
  raw(s.data(), take);
  zeros(n - take);
}
void ByteSink::patch_u32le(uint64_t pos, uint32_t v) {
  uint8_t b[4];
  put_u32le(b, v);
  patch(pos, b, 4);
}
void ByteSink::patch_u32be(uint64_t pos, uint32_t v) {
  uint8_t b[4];
  put_u32be(b, v);
  patch(pos, b, 4);
}

void ByteWriter::patch(uint64_t pos, const void* p, size_t n) {
  if (pos > buf_.size() || n > buf_.size() - pos) return;
  std::memcpy(buf_.data() + pos, p, n);
}
size_t ByteWriter::begin_chunk(const char (&id_)[5], Endian e) {
  id(id_);
  const size_t pos = buf_.size();
  e == Endian::Big ? u32be(0) : u32le(0);
  return pos;
}
void ByteWriter::end_chunk(size_t pos, Endian e, bool pad_even) {
  const uint64_t body = buf_.size() - (pos + 4);
  e == Endian::Big ? patch_u32be(pos, uint32_t(body)) : patch_u32le(pos, uint32_t(body));
  if (pad_even && (body & 1)) u8(0);
}

namespace {

// Output goes to the disk in blocks of this size, at offsets that are
// multiples of it.
constexpr size_t BLOCK = size_t(1) << 20;
// The most bytes held back ahead of a first kernel copy.
constexpr size_t HEAD = size_t(64) << 10;

// The blocks of the sinks this thread closed, for the next ones: a fresh
// block would be faulted in page by page for every file.
struct BlockCache {
  static constexpr int KEEP = 2;
  uint8_t* blocks[KEEP] = {};
  int count = 0;
  bool gone = false;
  ~BlockCache() {
    for (int i = 0; i < count; ++i) delete[] blocks[i];
    count = 0;
    gone = true;
  }
};
thread_local BlockCache t_blocks;

uint8_t* take_block() {
  if (!t_blocks.gone && t_blocks.count > 0) return t_blocks.blocks[--t_blocks.count];
  return new uint8_t[BLOCK];
}

void give_block(uint8_t* b) {
  if (!b) return;
  if (!t_blocks.gone && t_blocks.count < BlockCache::KEEP) t_blocks.blocks[t_blocks.count++] = b;
  else delete[] b;
}

// The temporary files of the sinks that are open, for the signal handler.
// Plain fixed arrays: the handler may only read them and call unlink.
constexpr int SLOTS = 512;  // the native bank writer keeps up to 256 files open
struct TempSlot {
  volatile sig_atomic_t used;
  char path[PATH_MAX];
};
TempSlot g_slots[SLOTS];
struct sigaction g_previous[NSIG];
constexpr int CLEANUP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

void remove_temporary_files(int sig) {
  for (TempSlot& s : g_slots)
    if (s.used) ::unlink(s.path);
  // The signal then does what it did before: usually end the program.
  ::sigaction(sig, &g_previous[sig], nullptr);
  ::raise(sig);
}

void install_cleanup() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int sig : CLEANUP_SIGNALS) {
      struct sigaction old {};
      if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
      g_previous[sig] = old;
      struct sigaction on {};
      on.sa_handler = remove_temporary_files;
      sigemptyset(&on.sa_mask);
      for (int other : CLEANUP_SIGNALS) sigaddset(&on.sa_mask, other);
      ::sigaction(sig, &on, nullptr);
    }
  });
}

int take_slot(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < SLOTS; ++i) {
    if (g_slots[i].used) continue;
    std::memcpy(g_slots[i].path, path.c_str(), path.size() + 1);
    g_slots[i].used = 1;
    return i;
  }
  return -1;  // the file is still never renamed when the program is ended
}

void release_slot(int slot) {
  if (slot >= 0) g_slots[slot].used = 0;
}

// A name for the temporary file beside the target: hidden, unpredictable.
std::string temporary_name(const std::string& folder, const std::string& name) {
  static std::mt19937_64 random(std::random_device{}() ^ uint64_t(::getpid()) << 32);
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string tail(8, 'x');
  for (char& c : tail) c = letters[random() % (sizeof letters - 1)];
  // The name part stays short enough for any file system's name limit.
  return folder + "." + name.substr(0, 200) + "." + tail + ".part";
}

// Whether name is one temporary_name makes: "." + a name + "." + eight
// letters or digits + ".part".
bool is_temporary_name(const char* name) {
  const size_t n = std::strlen(name);
  if (n < 16 || name[0] != '.' || std::memcmp(name + n - 5, ".part", 5) != 0) return false;
  const char* tail = name + n - 13;
  for (int i = 0; i < 8; ++i) {
    const char c = tail[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return tail[-1] == '.';
}

bool held_here(const std::string& path) {
  for (const TempSlot& s : g_slots)
    if (s.used && path == s.path) return true;
  return false;
}

int system_flock(int fd, int operation) { return ::flock(fd, operation); }
std::atomic<LockCall> g_lock{system_flock};

// Whether a lock was refused because the file system takes none (ENOLCK on
// a network share), rather than because another holds it.
bool locks_refused(int error) { return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL; }

// A temporary file is locked (flock) by its sink for as long as the sink
// writes it, so one that nobody locks was left by a program that ended
// without removing it (SIGKILL, a power cut). Such files of this user are
// removed from a folder: only names of the pattern above (of the target
// name, when one is given), only regular files, never one a sink of this or
// any other running program holds. Where the file system refuses locks, a
// file is known to be left over only when the caller keeps every other
// writer of the target out (others_kept_out).
void remove_stale_in(const std::string& folder, const std::string& target, bool others_kept_out) {
  const std::string head = target.empty() ? std::string() : "." + target.substr(0, 200) + ".";
  const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  const int listing = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
  DIR* d = listing >= 0 ? ::fdopendir(listing) : nullptr;
  if (!d) {
    if (listing >= 0) ::close(listing);
    ::close(dir);
    return;
  }
  while (const dirent* e = ::readdir(d)) {
    if (!is_temporary_name(e->d_name) || held_here(folder + e->d_name)) continue;
    // The target's own: its name part is the whole of it.
    if (!head.empty() && (std::strncmp(e->d_name, head.c_str(), head.size()) != 0 ||
                          std::strlen(e->d_name) != head.size() + 8 + 5))
      continue;
    const int fd = ::openat(dir, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {}, named {};
    const auto unheld = [&] {
      if (g_lock.load()(fd, LOCK_EX | LOCK_NB) == 0) return true;
      return others_kept_out && locks_refused(errno);
    };
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && unheld() &&
        ::fstatat(dir, e->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == st.st_dev &&
        named.st_ino == st.st_ino)
      ::unlinkat(dir, e->d_name, 0);
    ::close(fd);
  }
  ::closedir(d);
  ::close(dir);
}

// The first sink made in a folder removes its stale temporary files.
void remove_stale_temporaries(const std::string& folder) {
  static std::mutex mutex;
  static std::set<std::string> looked;
  {
    const std::lock_guard<std::mutex> lock(mutex);
    if (!looked.insert(folder).second) return;
  }
  remove_stale_in(folder, std::string(), false);
}

// Locks a temporary file just made for its sink, and tells whether it still
// has its name: one removed between its making and the lock (as stale, by
// another program) is made again.
bool lock_temporary(int fd, const std::string& temp) {
  while (g_lock.load()(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return true;  // a file system without locks: nothing removes it either
  }
  struct stat st {}, named {};
  return ::fstat(fd, &st) == 0 && ::lstat(temp.c_str(), &named) == 0 && st.st_dev == named.st_dev &&
         st.st_ino == named.st_ino;
}

// Gives the temporary file its final name without replacing one that is
// there (the folder may not support the atomic way: then link, then a last look).
int rename_keeping(const char* from, const char* to) {
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
  if (::link(from, to) == 0) {
    ::unlink(from);
    return 0;
  }
  if (errno == EEXIST) return EEXIST;
  struct stat st {};
  if (::lstat(to, &st) == 0) return EEXIST;
  return ::rename(from, to) == 0 ? 0 : errno;
}

std::atomic<bool> g_unnamed{true};

// An unnamed file is given its name through its entry in /proc (the way
// that needs no privilege); without /proc the named way is taken.
bool can_link_unnamed() {
  static const bool proc = ::access("/proc/self/fd", X_OK) == 0;
  return proc;
}

int system_open(const char* folder, int flags, unsigned mode) { return ::open(folder, flags, mode_t(mode)); }
std::atomic<UnnamedOpen> g_open_unnamed{system_open};

// An unnamed file in folder ("" for the current folder); -1 with errno set,
// EOPNOTSUPP where the file system makes none.
int open_unnamed(const std::string& folder) {
  const int fd = g_open_unnamed.load()(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  // Kernels that know no O_TMPFILE see a plain open of a folder for writing.
  if (fd < 0 && (errno == EISDIR || errno == EINVAL || errno == ENOTSUP)) errno = EOPNOTSUPP;
  return fd;
}

}  // namespace

void remove_stale_temporaries_of(const std::string& path, bool others_kept_out) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (!name.empty()) remove_stale_in(folder, name, others_kept_out);
}

void set_lock_call(LockCall call) { g_lock = call ? call : system_flock; }

void set_unnamed_files(bool on) { g_unnamed = on; }
bool unnamed_files() { return g_unnamed; }
void set_unnamed_open(UnnamedOpen call) { g_open_unnamed = call ? call : system_open; }

std::unique_ptr<FileSink> FileSink::create(const std::string& path, int* error, Existing existing) {
  install_cleanup();
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) {
    if (error) *error = EISDIR;
    return nullptr;
  }
  remove_stale_temporaries(folder);
  if (existing == Existing::Keep && g_unnamed && can_link_unnamed()) {
    const int fd = open_unnamed(folder);
    if (fd >= 0) return std::unique_ptr<FileSink>(new FileSink(fd, std::string(), path, existing));
    if (errno != EOPNOTSUPP) {
      if (error) *error = errno;
      return nullptr;
    }
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp = temporary_name(folder, name);
    // The file is made and registered for removal with the ending signals
    // held back, so no signal can end the program between the two and leave
    // the file behind.
    sigset_t ending, previous;
    sigemptyset(&ending);
    for (int sig : CLEANUP_SIGNALS) sigaddset(&ending, sig);
    ::pthread_sigmask(SIG_BLOCK, &ending, &previous);
    // Made new, never through a link; the umask decides the mode as for any
    // new file. Open for reading too, so that reader() can hand out its bytes.
    const int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    const int open_error = errno;
    std::unique_ptr<FileSink> sink;
    if (fd >= 0) sink.reset(new FileSink(fd, temp, path, existing));
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (sink && lock_temporary(fd, temp)) return sink;
    if (sink) continue;  // removed before it was locked: another name
    if (open_error != EEXIST) {
      if (error) *error = open_error;
      return nullptr;
    }
  }
  if (error) *error = EEXIST;
  return nullptr;
}

FileSink::FileSink(int fd, std::string temp, std::string path, Existing existing)
    : fd_(fd), temp_(std::move(temp)), path_(std::move(path)), existing_(existing) {
  if (!temp_.empty()) slot_ = take_slot(temp_);
}

FileSink::~FileSink() {
  if (fd_ >= 0) {
    ::close(fd_);
    if (!temp_.empty()) ::unlink(temp_.c_str());
  }
  release_slot(slot_);
  give_block(buf_);
}

uint8_t* FileSink::block() {
  if (!buf_) buf_ = take_block();
  return buf_;
}

void FileSink::fail(int err) {
  if (!error_) error_ = err ? err : EIO;
}

bool FileSink::write_at(const uint8_t* p, size_t n, uint64_t at) {
  while (n > 0) {
    const ssize_t w = ::pwrite(fd_, p, n, off_t(at));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      fail(w < 0 ? errno : ENOSPC);
      return false;
    }
    p += w;
    n -= size_t(w);
    at += uint64_t(w);
  }
  return true;
}

bool FileSink::write_out(const uint8_t* p, size_t n) {
  const bool ok = write_at(p, n, flushed_);
  // The position still counts what the writer meant to write.
  flushed_ += n;
  return ok;
}

bool FileSink::flush() {
  if (fill_ == 0 || error_) return !error_;
  const size_t n = fill_;
  fill_ = 0;
  return write_out(buf_ + head_, n);
}

bool FileSink::write_head() {
  if (head_ == 0 || error_) return !error_;
  const size_t n = head_;
  head_ = 0;
  return write_at(buf_, n, 0);
}

void FileSink::raw(const void* p, size_t n) {
  if (!n) return;
  if (error_ || fd_ < 0) {
    flushed_ += n;  // the position still counts what the writer meant to write
    return;
  }
  const auto* b = static_cast<const uint8_t*>(p);
  uint8_t* const tail = block() + head_;
  const size_t room = BLOCK - head_;
  // Fill the block, write whole blocks straight from the caller's memory,
  // keep the rest.
  if (fill_ > 0) {
    const size_t k = std::min(n, room - fill_);
    std::memcpy(tail + fill_, b, k);
    fill_ += k;
    b += k;
    n -= k;
    if (fill_ < room) return;
    if (!flush()) {
      flushed_ += n;
      return;
    }
  }
  const size_t direct = n - n % room;
  if (direct && !write_out(b, direct)) {
    flushed_ += n - direct;
    return;
  }
  std::memcpy(tail, b + direct, n - direct);
  fill_ = n - direct;
}

uint8_t* FileSink::append_space(size_t& n) {
  uint8_t* const tail = block() + head_;
  const size_t room = BLOCK - head_;
  if (fill_ == room) flush();
  if (error_ || fd_ < 0) {
    // Nothing more reaches the file: the block is scratch space.
    n = std::min(n, room);
    return tail;
  }
  n = std::min(n, room - fill_);
  return tail + fill_;
}

void FileSink::appended(size_t k) {
  if (error_ || fd_ < 0) flushed_ += k;  // the position still counts what the writer meant to write
  else fill_ += k;
}

void FileSink::patch(uint64_t pos, const void* p, size_t n) {
  if (error_ || fd_ < 0) return;
  const uint64_t end = position();
  if (pos > end || n > end - pos) return fail(EINVAL);
  const auto* b = static_cast<const uint8_t*>(p);
  // The part in the held head and the part still in the block are changed
  // there, the rest in the file.
  if (pos < head_) {
    const size_t k = size_t(std::min<uint64_t>(n, head_ - pos));
    std::memcpy(buf_ + pos, b, k);
    pos += k;
    b += k;
    n -= k;
  }
  if (pos + n > flushed_) {
    const uint64_t from = std::max(pos, flushed_);
    std::memcpy(buf_ + head_ + (from - flushed_), b + (from - pos), size_t(pos + n - from));
    n = size_t(from - pos);
  }
  if (n > 0) write_at(b, n, pos);
}

bool FileSink::copy_from(int in, uint64_t offset, uint64_t n) {
  if (error_ || fd_ < 0) {
    flushed_ += n;
    return true;
  }
  if (n == 0) return true;
  if (flushed_ == 0 && head_ == 0 && fill_ <= HEAD) {
    // Nothing is in the file yet: the bytes before the copy wait in the
    // block and go out last, so that the copy begins the file (the kernel
    // fills a file from its start faster than after a small write), and a
    // size patched into them later costs no write of its own.
    head_ = fill_;
    fill_ = 0;
    flushed_ = head_;
  } else if (!flush()) {
    return true;
  }
  loff_t from = loff_t(offset);
  bool kernel = true;
  while (n > 0 && kernel) {
    loff_t to = loff_t(flushed_);
    const ssize_t k =
        ::copy_file_range(in, &from, fd_, &to, size_t(std::min<uint64_t>(n, 1u << 30)), 0);
    if (k > 0) {
      flushed_ += uint64_t(k);
      n -= uint64_t(k);
    } else if (k == 0) {
      return false;  // the source ends early
    } else if (errno == EINTR) {
      continue;
    } else if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF ||
               errno == ETXTBSY || errno == EPERM) {
      kernel = false;  // refused between these files: read and write here
    } else {
      fail(errno);
      return true;
    }
  }
  // Read into the block past the head (empty now: the block was flushed).
  uint8_t* const tail = n ? block() + head_ : nullptr;
  const size_t room = BLOCK - head_;
  while (n > 0) {
    const size_t want = size_t(std::min<uint64_t>(n, room));
    const ssize_t r = ::pread(in, tail, want, off_t(from));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    from += r;
    n -= uint64_t(r);
    if (!write_out(tail, size_t(r))) return true;
  }
  return true;
}

int FileSink::reader() const { return fd_ < 0 ? -1 : ::fcntl(fd_, F_DUPFD_CLOEXEC, 0); }

bool FileSink::truncate(uint64_t pos) {
  if (error_ || fd_ < 0) return false;
  if (pos > position()) {
    fail(EINVAL);
    return false;
  }
  if (pos >= flushed_) {
    fill_ = size_t(pos - flushed_);
    return true;
  }
  fill_ = 0;
  if (pos < head_) head_ = size_t(pos);
  if (::ftruncate(fd_, off_t(pos)) != 0) {
    fail(errno);
    return false;
  }
  flushed_ = pos;
  return true;
}

bool FileSink::give_name() {
  if (temp_.empty()) {
    char proc[40];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd_);
    if (::linkat(AT_FDCWD, proc, AT_FDCWD, path_.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    fail(errno);
    return false;
  }
  if (existing_ == Existing::Replace) {
    if (::rename(temp_.c_str(), path_.c_str()) == 0) return true;
    fail(errno);
    return false;
  }
  if (const int e = rename_keeping(temp_.c_str(), path_.c_str()); e != 0) {
    fail(e);
    return false;
  }
  return true;
}

bool FileSink::commit(int* error) {
  if (fd_ < 0) {
    if (error) *error = error_ ? error_ : EBADF;
    return false;
  }
  flush();
  write_head();
  if (!error_ && durable_ && ::fsync(fd_) != 0) fail(errno);
  bool named = false;
  if (temp_.empty()) {
    // An unnamed file is linked while it is open; one whose close fails
    // loses the name again.
    named = !error_ && give_name();
    if (::close(fd_) != 0) fail(errno);
    if (named && error_) ::unlink(path_.c_str());
  } else {
    // The lock stays on through the renaming, so that the file is never
    // taken for one left behind.
    const int lock = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (::close(fd_) != 0) fail(errno);
    if (!error_) give_name();
    if (error_) ::unlink(temp_.c_str());
    if (lock >= 0) ::close(lock);
  }
  fd_ = -1;
  release_slot(slot_);
  slot_ = -1;
  if (error) *error = error_;
  if (error_ == 0) report_file_written(path_);
  return error_ == 0;
}

bool write_file_atomically(const std::string& path, const std::vector<uint8_t>& bytes, int* error, Existing existing) {
  std::unique_ptr<FileSink> sink = FileSink::create(path, error, existing);
  if (!sink) return false;
  sink->raw(bytes.data(), bytes.size());
  return sink->commit(error);
}

std::string failure_reason(int error, int32_t language) {
  const bool pl = language == 1;
  switch (error) {
    case ENOSPC: return pl ? "brak miejsca na dysku" : "no space left on the disk";
    case EDQUOT: return pl ? "przekroczony limit miejsca na dysku" : "disk quota exceeded";
    case EACCES:
    case EPERM: return pl ? "brak uprawnień do zapisu" : "permission denied";
    case EROFS: return pl ? "system plików tylko do odczytu" : "read-only file system";
    case ENOENT: return pl ? "nie ma takiego katalogu" : "no such folder";
    case ENOTDIR: return pl ? "część ścieżki nie jest katalogiem" : "a part of the path is not a folder";
    case EEXIST: return pl ? "plik o tej nazwie już istnieje" : "a file of that name already exists";
    case EISDIR: return pl ? "istnieje katalog o tej nazwie" : "a folder of that name is in the way";
    case ENAMETOOLONG: return pl ? "nazwa pliku jest za długa" : "the file name is too long";
    case EFBIG: return pl ? "plik jest za duży dla tego systemu plików" : "the file is too large for this file system";
    case EIO: return pl ? "błąd wejścia/wyjścia" : "input/output error";
    case EMFILE:
    case ENFILE: return pl ? "zbyt wiele otwartych plików" : "too many open files";
    case 0: return pl ? "błąd zapisu" : "write error";
    default: return std::strerror(error);
  }
}

}  // namespace vrlp::io
