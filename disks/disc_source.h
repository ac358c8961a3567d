// The disc source: every reader of sampler discs sees the disc as 2048-byte
// sectors through one routine, read_disc_sectors, which lands the bytes at
// the start of the source's sector buffer. The source is an image file opened
// as a virtual disc, or a disc image held in memory; a drive is not part of
// this build, so without an image the source answers "not ready" and every
// read fails.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/io/byte_source.h"

namespace vrlp::disks {

constexpr uint32_t SECTOR_SIZE = 2048;
constexpr size_t SECTOR_BUFFER_SIZE = 70000;

// Results of the sector reads and drive queries: 1 done, 4 error; a drive
// can answer other request states, and callers treat anything but 1 as a
// failure.
enum : int { DISC_OK = 1, DISC_ERROR = 4 };

class DiscSource {
 public:
  // The image part of the source.
  struct Image {
    uint8_t active = 0;         // reads go to the image, not to a drive
    int32_t sector_mode = 0;    // 0: plain 2048-byte sectors
    uint8_t is_open = 0;        // set by a successful open
    uint64_t file_length = 0;   // bytes of the image
    uint64_t data_start = 0;    // file offset of sector 0
    uint64_t data_length = 0;   // bytes of disc data from data_start
    std::string path;           // the image in use
    std::string requested_path; // the image asked for; becomes path when it opens
  };

  DiscSource();
  DiscSource(const DiscSource&) = delete;
  DiscSource& operator=(const DiscSource&) = delete;

  // Opens image().requested_path as the disc. An empty request switches back
  // to the drive (only the path in use is emptied). A file that cannot be
  // opened leaves the current image as it was, clears the open flag and
  // returns false with the reason in error.
  bool open_image_file(std::string* error = nullptr);
  bool open_image_file(const std::string& path, std::string* error = nullptr);
  // A disc image held in memory, opened the same way (tests, fuzzing).
  void open_image_bytes(std::vector<uint8_t> bytes, const std::string& name);
  // Leaves image mode and closes the image; safe when none is open.
  void close_image_file();
  // Reads go to an image.
  bool image_mode() const;

  // Reads byte_count bytes from the given 2048-byte sector into the sector
  // buffer, which is cleared first (bytes past what was read are zero).
  // Returns DISC_OK when every byte came; a count above the buffer, a read
  // past the end of the image or no source at all give DISC_ERROR.
  int read_disc_sectors(uint32_t sector, uint32_t byte_count);
  const uint8_t* sector_buffer() const { return buffer_.data(); }
  uint8_t* sector_buffer() { return buffer_.data(); }

  // TEST UNIT READY: an image is always ready; without one, DISC_ERROR.
  int test_unit_ready() const;
  // READ CAPACITY: the sector count of the disc (an image: its length / 2048).
  void read_capacity();
  uint32_t capacity() const { return capacity_; }
  uint32_t block_size() const { return block_size_; }
  // Bytes of disc data: an image's data length; a drive's capacity in sectors.
  uint64_t bytes_present() const;

  const Image& image() const { return image_; }
  Image& image() { return image_; }

  // Back to the start state: no image, empty buffer.
  void reset();

 private:
  bool take_image(std::unique_ptr<io::ByteSource> source, const std::string& path);

  Image image_;
  std::unique_ptr<io::ByteSource> source_;
  uint32_t capacity_ = 0;
  uint32_t block_size_ = SECTOR_SIZE;
  std::vector<uint8_t> buffer_;
};

// The program's disc source (the main window's).
DiscSource& main_disc();

// Texts of the disc source, English or Polish (language 1).
std::string drive_not_ready_text(int32_t language);    // "DRIVE NOT READY !"
std::string image_open_failed_text(int32_t language, const std::string& path);

}  // namespace vrlp::disks
