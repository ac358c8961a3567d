/*
 * Remembers, for one conversion, which sample files were written and which encodings were made,
 * both looked up by a text built from SampleFileContent. find or encoded is asked first; after a
 * miss, add or keep_encoded records the new result. Encodings lie end to end in one temporary
 * file, the Store, and are known by offset and size. The Store only grows between calls of clear,
 * so these places stay valid until clear empties the maps and the file together.
 */
#include "formats/program_samples/conversion_files.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "model/bank_model.h"
#include "model/file_names.h"
#include "model/io/byte_sink.h"
#include "model/io/byte_source.h"
#include "model/temp_folder.h"

namespace vrlp::formats {

// Key layout: folder, a line of thirteen numbers, the name, then extra. A default content gives
// the number line "0 -1 -1 1 16 0 0 0.000000 0 0 0 0 0". A new field that makes files differ must
// be added here, or find would return a file with other content.
std::string content_key(const std::string& folder, const SampleFileContent& c) {
  std::string key;
  key.reserve(folder.size() + c.name.size() + c.extra.size() + 100);
  key += folder;
  key += '\n';
  // The numbers as "%d ... %.6f ... %d" would print them, one space apart.
  char text[400];
  // The largest double printed this way takes 317 characters (sign, 309 digits, point, six
  // decimals), so text holds every value and the result needs no error check.
  const auto put = [&](auto v) {
    std::to_chars_result r;
    if constexpr (std::is_same_v<decltype(v), double>)
      r = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, 6);
    else
      r = std::to_chars(text, text + sizeof text, v);
    key.append(text, r.ptr);
  };
  for (const int32_t v : {c.bank_index, c.sample, c.partner, c.channels, c.bits, c.rate, c.root_key}) put(v), key += ' ';
  put(c.fine_tune);
  for (const int32_t v : {c.looped, c.loop_start, c.loop_end, c.data_offset, c.data_bytes}) key += ' ', put(v);
  key += '\n';
  key += c.name;
  key += '\n';
  key += c.extra;
  return key;
}

// Partner, channels, bits and extra keep their defaults here; a caller that writes a stereo pair
// or another depth has to set them before it builds a key.
SampleFileContent sample_file_content(const SF2& bank, int32_t bank_index, int32_t index) {
  SampleFileContent c;
  c.bank_index = bank_index;
  c.sample = index;
  // An index outside the bank gives a content with just the two indices filled in.
  if (index < 0 || uint32_t(index) >= bank.sample_count || size_t(index) >= bank.samples.size()) return c;
  const SAMPLEDATA& s = bank.samples[size_t(index)];
  c.rate = SF2::round_int(s.rate);
  c.root_key = s.root_key;
  c.fine_tune = s.fine_tune;
  c.looped = s.loop_mode != 0;
  c.loop_start = s.loop_start;
  c.loop_end = s.loop_end;
  c.data_offset = s.data_offset;
  c.data_bytes = s.data_bytes;
  // The sample's name, and its edits, which change its audio.
  c.name = get_text(s.name) + '\n' + s.edit_script;
  return c;
}

std::string ConversionSampleFiles::find(const std::string& folder, const SampleFileContent& content) {
  auto it = files_.find(content_key(folder, content));
  if (it == files_.end()) return {};
  // A file removed before it is used again is written again; the first
  // reuse looks, the later ones trust that look.
  if (!it->second.looked) {
    if (!vrlp::name_taken(it->second.path)) {
      files_.erase(it);
      return {};
    }
    it->second.looked = true;
  }
  return it->second.path;
}

void ConversionSampleFiles::add(const std::string& folder, const std::string& path, const SampleFileContent& content) {
  // Assigning replaces an entry with the same key and resets looked, so a rewritten file is
  // checked again at its first reuse.
  files_[content_key(folder, content)] = Written{path, false};
}

// An unnamed file in the program's private temporary folder: nothing is
// left behind, whatever ends the program.
class ConversionSampleFiles::Store : public io::ByteSource {
 public:
  ~Store() override {
    if (fd_ >= 0) ::close(fd_);
  }
  uint64_t size() const override { return size_; }
  int fd() const { return fd_; }
  // Reads stop at size_, so bytes of an encoding still being appended can't be seen. A short count
  // means the end of the kept data or a read error.
  size_t read_at(uint64_t pos, void* dst, size_t n) const override {
    if (fd_ < 0 || pos >= size_) return 0;
    n = size_t(std::min<uint64_t>(n, size_ - pos));
    size_t done = 0;
    while (done < n) {
      const ssize_t r = ::pread(fd_, static_cast<uint8_t*>(dst) + done, n - done, off_t(pos + done));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      done += size_t(r);
    }
    return done;
  }
  // A sink that writes past the end of the file, in blocks; it fails once
  // it holds more than limit bytes.
  class Appender : public io::ByteSink {
   public:
    // Positions in the sink count from the start of its own encoding; the place in the file is the
    // store's size_ plus that, and size_ stays put while the sink writes.
    Appender(Store& store, uint64_t limit) : store_(store), limit_(limit) {}
    void raw(const void* p, size_t n) override {
      const auto* b = static_cast<const uint8_t*>(p);
      while (n > 0 && ok_) {
        if (fill_ == sizeof buf_ && !flush()) return;
        const size_t take = std::min(n, sizeof buf_ - fill_);
        std::memcpy(buf_ + fill_, b, take);
        fill_ += take;
        b += take;
        n -= take;
      }
    }
    // Overwrites bytes already given to raw and can't extend them. Example: with 262144 bytes
    // flushed, a patch of 8 bytes at 262140 puts its last 4 at the start of the buffer and its
    // first 4 into the file.
    void patch(uint64_t pos, const void* p, size_t n) override {
      if (!ok_ || pos + n > position()) {
        ok_ = false;
        return;
      }
      const auto* b = static_cast<const uint8_t*>(p);
      // The part still in the buffer, then the part already in the file.
      if (pos + n > flushed_) {
        const uint64_t from = std::max(pos, flushed_);
        std::memcpy(buf_ + (from - flushed_), b + (from - pos), size_t(pos + n - from));
        n = size_t(from - pos);
      }
      if (n > 0 && ok_) ok_ = store_.write_at(store_.size_ + pos, b, n);
    }
    uint64_t position() const override { return flushed_ + fill_; }
    bool ok() const override { return ok_; }
    bool flush() {
      // The limit is tested before the block is written, so the file doesn't grow past it. raw may
      // hold up to one buffer more than the limit until this test runs.
      if (flushed_ + fill_ > limit_) ok_ = false;
      if (ok_ && fill_ > 0) ok_ = store_.write_at(store_.size_ + flushed_, buf_, fill_);
      flushed_ += fill_;
      fill_ = 0;
      return ok_;
    }

   private:
    Store& store_;
    const uint64_t limit_;
    uint8_t buf_[256 * 1024];
    size_t fill_ = 0;
    uint64_t flushed_ = 0;
    bool ok_ = true;
  };

  // Runs write into an Appender: the bytes it wrote, kept at the end of the
  // file, when it succeeded within limit; 0 (and the file as it was) otherwise.
  uint64_t append(const std::function<bool(io::ByteSink&)>& write, uint64_t limit) {
    if (fd_ < 0 && !open()) return 0;
    // On the heap because the sink carries a 256 KiB buffer.
    auto sink = std::make_unique<Appender>(*this, limit);
    // The last, partly filled block reaches the file only through this flush, which also makes the
    // final limit test.
    const bool wrote = write(*sink) && sink->flush();
    const uint64_t n = sink->position();
    if (!wrote || n == 0) {
      // size_ has not moved, so the next encoding starts at the same offset even if truncating
      // fails.
      if (::ftruncate(fd_, off_t(size_)) != 0) {}  // what was written of it is dropped
      return 0;
    }
    // From here on the new bytes can be read and belong to the store.
    size_ += n;
    return n;
  }
  // Closing the nameless file frees its disk space. A descriptor taken from encodings_fd earlier
  // is no longer valid; the next append opens a new file.
  void clear() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    size_ = 0;
  }

 private:
  bool write_at(uint64_t pos, const uint8_t* p, size_t n) {
    size_t done = 0;
    while (done < n) {
      const ssize_t w = ::pwrite(fd_, p + done, n - done, off_t(pos + done));
      if (w < 0 && errno == EINTR) continue;
      // Part of the block may be in the file by now; append cuts it off again.
      if (w <= 0) return false;
      done += size_t(w);
    }
    return true;
  }
  bool open() {
    const std::string folder = private_temp_folder();
    if (folder.empty()) return false;
    fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ < 0) {
      // File systems without unnamed files: a named one, removed at once.
      std::string name = folder + "encoded-XXXXXX";
      // mkostemp fills in the X characters within name itself, so the unlink below removes the
      // right file.
      fd_ = ::mkostemp(name.data(), O_CLOEXEC);
      if (fd_ >= 0) ::unlink(name.c_str());
    }
    return fd_ >= 0;
  }
  int fd_ = -1;
  uint64_t size_ = 0;
};

ConversionSampleFiles::ConversionSampleFiles() : store_(std::make_unique<Store>()) {}
ConversionSampleFiles::~ConversionSampleFiles() = default;

// All parts must go together: the next encoding starts at offset 0 again, and a CRC left in crcs_
// would be returned for the wrong bytes.
void ConversionSampleFiles::clear() {
  files_.clear();
  encoded_.clear();
  crcs_.clear();
  store_->clear();
}

std::string ConversionSampleFiles::encoding_key(const std::string& kind, const SampleFileContent& content) {
  return content_key(kind, content);
}

std::optional<ConversionSampleFiles::Encoding> ConversionSampleFiles::encoded(const std::string& kind,
                                                                              const SampleFileContent& content) const {
  return encoded(content_key(kind, content));
}

std::optional<ConversionSampleFiles::Encoding> ConversionSampleFiles::encoded(const std::string& key) const {
  auto it = encoded_.find(key);
  if (it == encoded_.end()) return std::nullopt;
  return it->second;
}

// An empty vector keeps nothing, since append takes zero bytes as a failure.
std::optional<ConversionSampleFiles::Encoding> ConversionSampleFiles::keep_encoded(const std::string& kind,
                                                                                   const SampleFileContent& content,
                                                                                   const std::vector<uint8_t>& bytes) {
  return keep_encoded(kind, content, [&](io::ByteSink& sink) {
    sink.raw(bytes.data(), bytes.size());
    return sink.ok();
  });
}

std::optional<ConversionSampleFiles::Encoding> ConversionSampleFiles::keep_encoded(
    const std::string& kind, const SampleFileContent& content, const std::function<bool(io::ByteSink&)>& write) {
  const std::string key = content_key(kind, content);
  // An encoding already kept is returned as it is, without calling write.
  if (auto it = encoded_.find(key); it != encoded_.end()) return it->second;
  // The min stops the unsigned subtraction from wrapping. With 3 GiB stored, 1 GiB is left; at 4
  // GiB or more, room is 0.
  const uint64_t room = ENCODED_LIMIT - std::min(ENCODED_LIMIT, store_->size());
  if (room == 0) return std::nullopt;
  // Must be read before append, which moves the size past the new encoding.
  const uint64_t offset = store_->size();
  const uint64_t size = store_->append(write, room);
  if (size == 0) return std::nullopt;
  const Encoding e{offset, size};
  encoded_.emplace(key, e);
  return e;
}

const io::ByteSource& ConversionSampleFiles::encodings() const { return *store_; }

int ConversionSampleFiles::encodings_fd() const { return store_->fd(); }

bool ConversionSampleFiles::encoding_crc(const Encoding& e, uint32_t& crc) {
  // The offset alone is enough as a key, because kept encodings are never empty and don't overlap.
  if (auto it = crcs_.find(e.offset); it != crcs_.end()) {
    crc = it->second;
    return true;
  }
  if (!store_->contains(e.offset, e.size)) return false;
  // Reads at most 1 MiB at a time, whatever the encoding's size: 2.5 MiB takes two full blocks and
  // a half one.
  std::vector<uint8_t> block(size_t(std::min<uint64_t>(e.size, uint64_t(1) << 20)));
  uLong c = crc32(0, nullptr, 0);
  for (uint64_t done = 0; done < e.size;) {
    const size_t n = size_t(std::min<uint64_t>(e.size - done, block.size()));
    if (!store_->read_exact(e.offset + done, block.data(), n)) return false;
    c = crc32(c, block.data(), uInt(n));
    done += n;
  }
  crc = uint32_t(c);
  // Stored only after a complete read, so a failed attempt is tried afresh at the next call.
  crcs_.emplace(e.offset, crc);
  return true;
}

}  // namespace vrlp::formats
