// The disc source: every reader of sampler discs sees the disc as 2048-byte
// sectors through one routine, read_disc_sectors, which lands the bytes at
// the start of the source's sector buffer. The source is a SCSI drive (by
// host adapter and target, through the SCSI provider) or an image file
// opened as a virtual disc: plain sectors, a Nero image, raw 2352-byte
// sectors or an index text. Without a provider or an image the source
// answers "not ready" and every read fails.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "disks/scsi.h"
#include "disks/virtual_disk.h"
#include "model/io/byte_source.h"

namespace vrlp::disks {

constexpr uint32_t SECTOR_SIZE = 2048;
constexpr size_t SECTOR_BUFFER_SIZE = 70000;

// Results of the sector reads and drive queries: 1 done, 4 error; a drive
// can answer other request states, and callers treat anything but 1 as a
// failure.
enum : int { DISC_OK = 1, DISC_ERROR = 4 };

// How long a drive command may stay pending, and the pause between two
// questions to a drive that is not ready yet.
constexpr uint32_t DRIVE_WAIT_MS = 10000;
constexpr uint32_t INQUIRY_WAIT_MS = 1000;
constexpr uint32_t NOT_READY_PAUSE_MS = 500;

// The 12 bytes at offset 4 of an AKAI disc's sector 0.
extern const uint8_t AKAI_DISC_SIGNATURE[12];

class DiscSource {
 public:
  // The image part of the source.
  struct Image {
    uint8_t active = 0;         // reads go to the image, not to a drive
    int32_t sector_mode = 0;    // SECTORS_PLAIN, SECTORS_NERO (read as plain) or SECTORS_RAW
    uint8_t is_open = 0;        // set by a successful open
    uint64_t file_length = 0;   // bytes of the image
    uint64_t data_start = 0;    // file offset of sector 0
    uint64_t data_length = 0;   // bytes of disc data from data_start
    uint64_t footer_offset = 0; // the Nero chunk table
    std::string path;           // the image in use
    std::string requested_path; // the image asked for; becomes path when it opens
    uint32_t index_count = 0;   // entries of an index-text image
    uint8_t index_loaded = 0;   // the image is an index text
  };

  DiscSource();
  ~DiscSource();
  DiscSource(const DiscSource&) = delete;
  DiscSource& operator=(const DiscSource&) = delete;

  // Opens image().requested_path as the disc and tells its kind from its
  // content. An empty request switches back to the drive (only the path in
  // use is emptied). A file that cannot be opened leaves the current image
  // as it was, clears the open flag and returns false with the reason in
  // error. A file too short to hold an image's tail closes the image before
  // it and is not used.
  bool open_image_file(std::string* error = nullptr);
  bool open_image_file(const std::string& path, std::string* error = nullptr);
  // A disc image held in memory, opened the same way; name stands for the
  // path (its ".txt" extension makes an index text).
  void open_image_bytes(std::vector<uint8_t> bytes, const std::string& name);
  // Leaves image mode and closes the image; safe when none is open.
  void close_image_file();
  // Reads go to an image.
  bool image_mode() const;

  // Reads byte_count bytes from the given 2048-byte sector into the sector
  // buffer, which is cleared first (bytes past what was read are zero).
  // Returns DISC_OK when every byte came; a count above the buffer, a read
  // past the end of an image or no source at all give DISC_ERROR; a drive
  // answers its request status (0 when it timed out).
  int read_disc_sectors(uint32_t sector, uint32_t byte_count);
  const uint8_t* sector_buffer() const { return buffer_.data(); }
  uint8_t* sector_buffer() { return buffer_.data(); }

  // TEST UNIT READY: an image is always ready; without an image and a
  // drive, DISC_ERROR.
  int test_unit_ready();
  // Asks TEST UNIT READY until the drive is ready: once at start-up, else up
  // to four times with a pause between. An image answers at once.
  int wait_for_drive(bool startup);
  // READ CAPACITY: the sector count of the disc and the drive's block size.
  // A drive whose block size the sector buffer cannot hold is refused: the
  // capacity is 0 and error says why.
  void read_capacity(std::string* error = nullptr, int32_t language = 0);
  uint32_t capacity() const { return capacity_; }
  uint32_t block_size() const { return block_size_; }
  // Bytes of disc data: an image's (the sectors an index text spans, the user
  // data of raw sectors); a drive's capacity in sectors.
  uint64_t bytes_present() const;

  const Image& image() const { return image_; }
  Image& image() { return image_; }
  // The entries of an index-text image and the sectors they span.
  const std::vector<IndexEntry>& index_entries() const { return index_entries_; }
  uint32_t index_capacity() const { return index_capacity_; }

  // The drive part: the provider (none when raw access is impossible), the
  // drive table the device scan filled, and the drive in use.
  void set_provider(ScsiProvider* provider) { provider_ = provider; }
  ScsiProvider* provider() const { return provider_; }
  void set_drives(std::vector<DRIVE_ENTRY> drives) { drives_ = std::move(drives); }
  const std::vector<DRIVE_ENTRY>& drives() const { return drives_; }
  void select_drive(int index) { cur_drive_ = index; }
  int current_drive() const { return cur_drive_; }
  // The request block of the last drive command.
  const ScsiRequest& last_request() const { return request_; }

  // The pause between questions to a drive (tests make it instant), and the
  // progress of an index text being loaded: a caption text, empty when done.
  void set_pause(std::function<void(uint32_t ms)> pause) { pause_ = std::move(pause); }
  void set_index_progress(std::function<void(const std::string&)> progress) { index_progress_ = std::move(progress); }

  // Back to the start state: no image, no drive, empty buffer.
  void reset();

 private:
  bool take_image(std::unique_ptr<io::ByteSource> source, const std::string& path);
  void read_index_text();
  int read_image(uint32_t sector, uint32_t byte_count);
  int read_drive(uint32_t sector, uint32_t byte_count);
  // The request block for the current drive, zeroed and addressed.
  bool drive_request(uint8_t flags, uint32_t length, uint8_t sense, uint8_t cdb_length);

  Image image_;
  std::unique_ptr<io::ByteSource> source_;
  std::vector<IndexEntry> index_entries_;
  uint32_t index_capacity_ = 0;
  uint32_t capacity_ = 0;
  uint32_t block_size_ = SECTOR_SIZE;
  std::vector<uint8_t> buffer_;

  ScsiProvider* provider_ = nullptr;
  std::vector<DRIVE_ENTRY> drives_;
  int cur_drive_ = 0;
  ScsiRequest request_;
  CompletionEvent event_;
  std::function<void(uint32_t)> pause_;
  std::function<void(const std::string&)> index_progress_;
};

// The program's disc source (the main window's).
DiscSource& main_disc();

// The kind of disc by its sector 0: SOURCE_AKAI_CD when it carries the AKAI
// signature (which wins over E-mu), SOURCE_EMU_CD when it begins "EMU3",
// else SOURCE_AUTODETECT_CD (unknown).
int32_t disc_kind(const uint8_t* sector0, size_t size);
// detect_cd_format: waits for the drive, reads the capacity and sector 0,
// and answers the kind (SOURCE_AUTODETECT_CD when unknown); status gets the
// drive's answer.
int32_t detect_cd_format(DiscSource& disc, bool startup, int* status = nullptr);

// Texts of the disc source, English or Polish (language 1).
std::string drive_not_ready_text(int32_t language);    // "DRIVE NOT READY !"
std::string unknown_cd_format_text();                   // "UNKNOWN CD FORMAT"
std::string image_open_failed_text(int32_t language, const std::string& path);
std::string block_size_refused_text(int32_t language, uint32_t block_size);
// An image that opened but is neither an AKAI nor an E-mu disc.
std::string no_sampler_disc_text(int32_t language, const std::string& path);

}  // namespace vrlp::disks
