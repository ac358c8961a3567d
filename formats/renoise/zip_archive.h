// ZIP archives through minizip: reading items of an archive held by any
// ByteSource (a file or memory), and writing a new archive through any
// ByteSink (a file or memory) as it is built.
// Every extraction is bounded: an item's declared size is capped before
// anything is allocated, and nothing beyond that size is ever read.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/io/byte_sink.h"
#include "model/io/byte_source.h"

namespace vrlp::formats {

class ZipReader {
 public:
  struct Item {
    std::string name;       // as stored (either separator)
    uint64_t size = 0;      // uncompressed size the archive declares
    uint64_t position = 0;  // minizip's handle of the item
  };

  // Items beyond this count are not listed; no archive of ours comes near it.
  static constexpr size_t MAX_ITEMS = 65536;

  explicit ZipReader(const io::ByteSource& src);
  struct Stream;  // minizip's view of the source
  ~ZipReader();
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

  bool is_open() const { return handle_ != nullptr; }
  const std::vector<Item>& items() const { return items_; }
  // The items the archive's directory announces that could not be listed
  // (a damaged directory ends the list early); 0 when all were.
  uint64_t unlisted() const { return unlisted_; }
  uint64_t announced() const { return announced_; }
  // The first item whose name equals name, ignoring letter case; -1 none.
  int find(const std::string& name) const;
  // Extracts at most limit bytes of item i from its start into out. With
  // whole set the item must be complete and intact (its size at most limit
  // and its checksum right); otherwise the first bytes are enough.
  bool extract(int i, std::vector<uint8_t>& out, uint64_t limit, bool whole) const;
  // Whether item i's data agrees with what the archive's directory gives it:
  // the item opens (its own header agrees with the directory), its packed
  // bytes lie inside the archive and, for an item of at most limit bytes,
  // they unpack to its size with its checksum (read through a block at a
  // time, nothing kept).
  bool intact(int i, uint64_t limit) const;

 private:
  // Opens item i and reads at most want bytes of it, each read into the
  // place `into` gives for the bytes read so far (room for step bytes), then
  // closes it; done: the bytes read; closed_ok: the close found nothing
  // wrong (after the item's last byte: its checksum is right). False when
  // the item did not open or a read failed.
  bool read_item(int i, uint64_t want, size_t step, const std::function<uint8_t*(uint64_t done)>& into,
                 uint64_t& done, bool& closed_ok) const;
  std::unique_ptr<Stream> stream_;
  void* handle_ = nullptr;
  std::vector<Item> items_;
  uint64_t announced_ = 0, unlisted_ = 0;
};

// A new archive written through out, which must outlive the writer; the
// archive is complete once finish() succeeded.
class ZipWriter {
 public:
  explicit ZipWriter(io::ByteSink& out);
  ~ZipWriter();
  struct Sink;  // minizip's view of the sink
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Adds an item, deflated or (deflate false) stored as it is; names use
  // "/" between folders.
  bool add(const std::string& name, const uint8_t* data, size_t size, bool deflate = true);
  // Adds an item stored as it is: size bytes of src from offset, read a
  // block at a time. False when they could not all be read.
  bool add_stored(const std::string& name, const io::ByteSource& src, uint64_t offset, uint64_t size);
  // The same for bytes that src reads from its open file fd at the same
  // offsets, whose CRC-32 is crc: where the archive goes to a file they are
  // copied file to file by the kernel, not read and written here; the
  // archive's bytes are the same either way.
  bool add_stored(const std::string& name, const io::ByteSource& src, int fd, uint64_t offset, uint64_t size,
                  uint32_t crc);
  // Closes the archive; false when anything failed.
  bool finish();

 private:
  bool open_item(const std::string& name, size_t size, bool deflate, bool raw = false);
  bool write_item(const uint8_t* data, size_t size);
  bool close_item();
  std::unique_ptr<Sink> sink_;
  void* handle_ = nullptr;
  bool failed_ = false;
  size_t items_ = 0;
  // Items whose bytes did not pass through minizip: it took their size as
  // 0, which finish() puts right in the central directory.
  struct Copied {
    size_t item;
    uint32_t size;
  };
  std::vector<Copied> copied_;
};

}  // namespace vrlp::formats
