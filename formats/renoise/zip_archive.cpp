#include "formats/renoise/zip_archive.h"

#include <unzip.h>
#include <zip.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <limits>

#include "model/io/endian.h"

namespace vrlp::formats {

// ---- Reading: minizip's file functions over a ByteSource

struct ZipReader::Stream {
  const io::ByteSource* src = nullptr;
  uint64_t pos = 0;
  // minizip reads the directory and each item's header a few bytes at a
  // time, and an item's data in small blocks: they come from windows of
  // the source read at once. Two: going to an item reads its directory
  // entry, then its header and data elsewhere, and the directory's window
  // is wanted again for the next item.
  static constexpr size_t kWindow = 64 * 1024;
  struct Window {
    std::unique_ptr<uint8_t[]> bytes;  // kWindow, of which size hold the source's
    size_t size = 0;
    uint64_t pos = 0;
    bool holds(uint64_t at, size_t n) const { return bytes && at >= pos && at - pos <= size && n <= size - (at - pos); }
  };
  Window windows[2];
  int last = 0;  // the window read from last
};

namespace {

// minizip's seek on a position within size bytes; a seek past the end fails
// when reading and grows the buffer when writing.
long seek_in(uint64_t& pos, uint64_t size, ZPOS64_T offset, int origin, bool may_grow) {
  uint64_t base = 0;
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
    case ZLIB_FILEFUNC_SEEK_CUR: base = pos; break;
    case ZLIB_FILEFUNC_SEEK_END: base = size; break;
    default: return -1;
  }
  if (offset > std::numeric_limits<uint64_t>::max() - base) return -1;
  if (base + offset > size && !may_grow) return -1;
  pos = base + offset;
  return 0;
}

// The "file name" minizip passes to open is the stream itself.
voidpf stream_open(voidpf, const void* filename, int) { return const_cast<void*>(filename); }
int stream_close(voidpf, voidpf) { return 0; }
int stream_error(voidpf, voidpf) { return 0; }

uLong read_read(voidpf, voidpf stream, void* buf, uLong size) {
  auto* s = static_cast<ZipReader::Stream*>(stream);
  size_t got = 0;
  if (size >= ZipReader::Stream::kWindow) {
    got = s->src->read_at(s->pos, buf, size_t(size));
  } else {
    int w = s->windows[s->last].holds(s->pos, size) ? s->last : 1 - s->last;
    ZipReader::Stream::Window& win = s->windows[w];
    if (!win.holds(s->pos, size)) {
      // The other window than the one read from last is read anew: from
      // here on, or, where the reads go backwards (minizip looks for the
      // directory's end block by block back from the file's end), ending
      // where this read ends.
      const ZipReader::Stream::Window& prev = s->windows[s->last];
      uint64_t start = s->pos;
      if (prev.bytes && s->pos < prev.pos) {
        const uint64_t end = s->pos + size;
        start = end > ZipReader::Stream::kWindow ? end - ZipReader::Stream::kWindow : 0;
      }
      w = 1 - s->last;
      ZipReader::Stream::Window& fresh = s->windows[w];
      if (!fresh.bytes) fresh.bytes = std::make_unique<uint8_t[]>(ZipReader::Stream::kWindow);
      fresh.size = s->src->read_at(start, fresh.bytes.get(), ZipReader::Stream::kWindow);
      fresh.pos = start;
    }
    const ZipReader::Stream::Window& from = s->windows[w];
    s->last = w;
    const size_t at = size_t(s->pos - from.pos);
    got = at <= from.size ? std::min(size_t(size), from.size - at) : 0;
    if (got) std::memcpy(buf, from.bytes.get() + at, got);
  }
  s->pos += got;
  return uLong(got);
}

uLong read_write(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T read_tell(voidpf, voidpf stream) { return static_cast<ZipReader::Stream*>(stream)->pos; }

long read_seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* s = static_cast<ZipReader::Stream*>(stream);
  return seek_in(s->pos, s->src->size(), offset, origin, false);
}


bool same_name(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

ZipReader::ZipReader(const io::ByteSource& src) : stream_(std::make_unique<Stream>()) {
  stream_->src = &src;
  zlib_filefunc64_def f{};
  f.zopen64_file = stream_open;
  f.zread_file = read_read;
  f.zwrite_file = read_write;
  f.ztell64_file = read_tell;
  f.zseek64_file = read_seek;
  f.zclose_file = stream_close;
  f.zerror_file = stream_error;
  f.opaque = nullptr;
  handle_ = unzOpen2_64(stream_.get(), &f);
  if (!handle_) return;
  unzFile z = static_cast<unzFile>(handle_);
  unz_global_info64 global{};
  if (unzGetGlobalInfo64(z, &global) == UNZ_OK) announced_ = global.number_entry;
  for (int r = unzGoToFirstFile(z); r == UNZ_OK && items_.size() < MAX_ITEMS; r = unzGoToNextFile(z)) {
    unz_file_info64 info{};
    char name[1024];
    if (unzGetCurrentFileInfo64(z, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) break;
    Item it;
    it.name.assign(name, strnlen(name, sizeof name));
    it.size = info.uncompressed_size;
    it.position = unzGetOffset64(z);
    items_.push_back(std::move(it));
  }
  if (items_.size() < MAX_ITEMS && announced_ > items_.size()) unlisted_ = announced_ - items_.size();
}

ZipReader::~ZipReader() {
  if (handle_) unzClose(static_cast<unzFile>(handle_));
}

int ZipReader::find(const std::string& name) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (same_name(items_[i].name, name)) return int(i);
  return -1;
}

bool ZipReader::read_item(int i, uint64_t want, size_t step, const std::function<uint8_t*(uint64_t done)>& into,
                          uint64_t& done, bool& closed_ok) const {
  done = 0;
  closed_ok = false;
  if (!handle_ || i < 0 || size_t(i) >= items_.size()) return false;
  unzFile z = static_cast<unzFile>(handle_);
  if (unzSetOffset64(z, items_[size_t(i)].position) != UNZ_OK) return false;
  if (unzOpenCurrentFile(z) != UNZ_OK) return false;
  bool ok = true;
  while (done < want) {
    const unsigned n = unsigned(std::min<uint64_t>(want - done, step));
    const int got = unzReadCurrentFile(z, into(done), n);
    if (got < 0) {
      ok = false;
      break;
    }
    if (got == 0) break;
    done += uint64_t(got);
  }
  // Only a complete read lets minizip check the item's checksum.
  closed_ok = unzCloseCurrentFile(z) == UNZ_OK;
  return ok;
}

bool ZipReader::extract(int i, std::vector<uint8_t>& out, uint64_t limit, bool whole) const {
  out.clear();
  if (i < 0 || size_t(i) >= items_.size()) return false;
  const Item& it = items_[size_t(i)];
  if (whole && it.size > limit) return false;
  // The declared size bounds the buffer; minizip never returns more than it.
  out.resize(size_t(std::min(it.size, limit)));
  uint64_t done = 0;
  bool closed_ok = false;
  const bool ok =
      read_item(i, out.size(), 1u << 20, [&](uint64_t at) { return out.data() + at; }, done, closed_ok);
  out.resize(size_t(done));
  if (whole) return ok && done == it.size && closed_ok;
  return ok && (done > 0 || it.size == 0);
}

bool ZipReader::intact(int i, uint64_t limit) const {
  if (!handle_ || i < 0 || size_t(i) >= items_.size()) return false;
  const Item& it = items_[size_t(i)];
  unzFile z = static_cast<unzFile>(handle_);
  unz_file_info64 info{};
  if (unzSetOffset64(z, it.position) != UNZ_OK ||
      unzGetCurrentFileInfo64(z, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
      unzOpenCurrentFile(z) != UNZ_OK)
    return false;
  const uint64_t start = unzGetCurrentFileZStreamPos64(z), end = stream_->src->size();
  unzCloseCurrentFile(z);
  if (start > end || info.compressed_size > end - start) return false;
  if (it.size > limit) return true;
  std::vector<uint8_t> block(size_t(std::clamp<uint64_t>(it.size, 1, 1u << 16)));
  uint64_t done = 0;
  bool closed_ok = false;
  return read_item(i, it.size, block.size(), [&](uint64_t) { return block.data(); }, done, closed_ok) &&
         done == it.size && closed_ok;
}

// ---- Writing: minizip's file functions over a ByteSink

struct ZipWriter::Sink {
  io::ByteSink* out = nullptr;
  uint64_t pos = 0;
  std::vector<uint8_t>* seen = nullptr;  // where set, a copy of every write
  uint64_t seen_from = 0;                 // the position of the first write seen
  bool keep_written = false;              // where set, writes over written bytes are left out
};

namespace {

// minizip only writes a new archive; what it wrote is never read back.
uLong sink_read(voidpf, voidpf, void*, uLong) { return 0; }

// Appends at the sink's end, or overwrites what is already there (minizip
// goes back to fill in each item's sizes and checksum).
uLong sink_write(voidpf, voidpf stream, const void* buf, uLong size) {
  auto* s = static_cast<ZipWriter::Sink*>(stream);
  const uint64_t end = s->out->position();
  if (s->pos > end) s->out->zeros(size_t(s->pos - end));
  const auto* b = static_cast<const uint8_t*>(buf);
  size_t n = size_t(size);
  if (s->seen) {
    if (s->seen->empty()) s->seen_from = s->pos;
    s->seen->insert(s->seen->end(), b, b + n);
  }
  if (s->pos < end) {
    const size_t over = size_t(std::min<uint64_t>(n, end - s->pos));
    if (!s->keep_written) s->out->patch(s->pos, b, over);
    b += over;
    n -= over;
    s->pos += over;
  }
  if (n > 0) s->out->raw(b, n);
  s->pos += n;
  return s->out->ok() ? size : 0;
}

ZPOS64_T sink_tell(voidpf, voidpf stream) { return static_cast<ZipWriter::Sink*>(stream)->pos; }

long sink_seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* s = static_cast<ZipWriter::Sink*>(stream);
  return seek_in(s->pos, s->out->position(), offset, origin, true);
}

bool is_ascii(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

ZipWriter::ZipWriter(io::ByteSink& out) : sink_(std::make_unique<Sink>()) {
  sink_->out = &out;
  zlib_filefunc64_def f{};
  f.zopen64_file = stream_open;
  f.zread_file = sink_read;
  f.zwrite_file = sink_write;
  f.ztell64_file = sink_tell;
  f.zseek64_file = sink_seek;
  f.zclose_file = stream_close;
  f.zerror_file = stream_error;
  f.opaque = nullptr;
  handle_ = zipOpen2_64(sink_.get(), APPEND_STATUS_CREATE, nullptr, &f);
  failed_ = handle_ == nullptr;
}

ZipWriter::~ZipWriter() {
  if (handle_) zipClose(static_cast<zipFile>(handle_), nullptr);
}

bool ZipWriter::open_item(const std::string& name, size_t size, bool deflate, bool raw) {
  if (failed_ || !handle_) return false;
  zipFile z = static_cast<zipFile>(handle_);
  zip_fileinfo info{};
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  info.tmz_date.tm_sec = uInt(t.tm_sec);
  info.tmz_date.tm_min = uInt(t.tm_min);
  info.tmz_date.tm_hour = uInt(t.tm_hour);
  info.tmz_date.tm_mday = uInt(t.tm_mday);
  info.tmz_date.tm_mon = uInt(t.tm_mon);
  info.tmz_date.tm_year = uInt(t.tm_year + 1900);
  // Bit 11 of the flags tells readers the name is UTF-8.
  const uLong flags = is_ascii(name) ? 0 : (1u << 11);
  const int zip64 = size >= 0xFFFFFFFFu ? 1 : 0;
  // The items deflated are small documents; the fastest level packs them
  // nearly as tight (a few percent) at a third of the time, which counts when
  // a preset splits into thousands of archives.
  if (zipOpenNewFileInZip4_64(z, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, deflate ? Z_DEFLATED : 0,
                              deflate ? Z_BEST_SPEED : 0, raw ? 1 : 0, -MAX_WBITS, DEF_MEM_LEVEL,
                              Z_DEFAULT_STRATEGY, nullptr, 0, 0, flags, zip64) != ZIP_OK) {
    failed_ = true;
    return false;
  }
  ++items_;
  return true;
}

bool ZipWriter::write_item(const uint8_t* data, size_t size) {
  zipFile z = static_cast<zipFile>(handle_);
  for (size_t done = 0; done < size;) {
    const unsigned step = unsigned(std::min<size_t>(size - done, 1u << 30));
    if (zipWriteInFileInZip(z, data + done, step) != ZIP_OK) {
      failed_ = true;
      return false;
    }
    done += step;
  }
  return true;
}

bool ZipWriter::close_item() {
  if (zipCloseFileInZip(static_cast<zipFile>(handle_)) != ZIP_OK) failed_ = true;
  return !failed_;
}

bool ZipWriter::add(const std::string& name, const uint8_t* data, size_t size, bool deflate) {
  if (!open_item(name, size, deflate)) return false;
  write_item(data, size);
  return close_item();
}

bool ZipWriter::add_stored(const std::string& name, const io::ByteSource& src, uint64_t offset, uint64_t size) {
  if (!src.contains(offset, size) || size > std::numeric_limits<size_t>::max()) {
    failed_ = true;
    return false;
  }
  if (!open_item(name, size_t(size), false)) return false;
  constexpr size_t BLOCK = size_t(1) << 20;
  std::vector<uint8_t> block(size_t(std::min<uint64_t>(size, BLOCK)));
  for (uint64_t done = 0; done < size && !failed_;) {
    const size_t n = size_t(std::min<uint64_t>(size - done, BLOCK));
    if (!src.read_exact(offset + done, block.data(), n)) {
      failed_ = true;
      break;
    }
    write_item(block.data(), n);
    done += n;
  }
  return close_item();
}

bool ZipWriter::add_stored(const std::string& name, const io::ByteSource& src, int fd, uint64_t offset, uint64_t size,
                           uint32_t crc) {
  auto* file = dynamic_cast<io::FileSink*>(sink_->out);
  // minizip is told the size and checksum; it must see a size it would
  // write without a ZIP64 field, as it would for the bytes themselves.
  if (!file || fd < 0 || size >= 0xFFFFFFFFu || !src.contains(offset, size) || failed_ || !handle_ ||
      sink_->pos != file->position())
    return add_stored(name, src, offset, size);
  const uint64_t header = sink_->pos;
  if (!open_item(name, size_t(size), false, true)) return false;
  // minizip goes back to put the checksum and sizes into the local header,
  // one field a write, and takes the compressed size for 0: the three are
  // known, so they go into the header while it is still in the sink's block.
  uint8_t fields[12];
  io::put_u32le(fields, crc);
  io::put_u32le(fields + 4, uint32_t(size));
  io::put_u32le(fields + 8, uint32_t(size));
  file->patch(header + 14, fields, sizeof fields);
  if (!file->copy_from(fd, offset, size)) {
    // Fewer bytes than the source holds could be read: the archive fails,
    // as when they are read here.
    failed_ = true;
    return false;
  }
  sink_->pos += size;
  // Its own writes into the header are left out.
  sink_->keep_written = true;
  if (zipCloseFileInZipRaw64(static_cast<zipFile>(handle_), size, uLong(crc)) != ZIP_OK) failed_ = true;
  sink_->keep_written = false;
  copied_.push_back({items_ - 1, uint32_t(size)});
  return !failed_ && file->ok();
}

bool ZipWriter::finish() {
  if (!handle_) return false;
  std::vector<uint8_t> central;
  if (!copied_.empty()) sink_->seen = &central;
  const bool closed = zipClose(static_cast<zipFile>(handle_), nullptr) == ZIP_OK;
  sink_->seen = nullptr;
  handle_ = nullptr;
  // The central directory's records, one per item in order: the compressed
  // size of each copied item (offset 20) set to its size.
  bool mended = true;
  size_t at = 0, item = 0, next = 0;
  while (next < copied_.size()) {
    if (at + 46 > central.size() || io::get_u32le(central.data() + at) != 0x02014b50u) {
      mended = false;
      break;
    }
    const size_t length = 46 + size_t(io::get_u16le(central.data() + at + 28)) +
                          io::get_u16le(central.data() + at + 30) + io::get_u16le(central.data() + at + 32);
    if (copied_[next].item == item) {
      uint8_t le[4];
      io::put_u32le(le, copied_[next].size);
      sink_->out->patch(sink_->seen_from + at + 20, le, 4);
      ++next;
    }
    at += length;
    ++item;
  }
  return !failed_ && closed && mended && sink_->out->ok();
}

}  // namespace vrlp::formats
