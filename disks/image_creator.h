// The image creator's work, without its window: the state of the chosen
// drive (readiness, capacity, AKAI partitions), copying a disc (whole or
// chosen partitions) to an .iso or .nrg image, and writing an image back
// onto a removable disk. It sends its own SCSI commands with its own request
// block and buffer; it never uses the main window's disc source. The window
// (TForm_Image) shows what it reports and asks through the host's boxes.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "disks/scsi.h"

namespace vrlp::disks {

// The creator's texts C1 .. C36, English or Polish (language 1).
std::string image_creator_text(int id, int32_t language);

class ImageCreator {
 public:
  static constexpr size_t MAX_PARTITIONS = 16;
  static constexpr uint32_t READ_WAIT_MS = 3000;

  struct Partition {
    uint32_t start = 0;  // in device blocks
    uint32_t size = 0;   // in device blocks
    bool present = false;
    std::vector<uint8_t> header;  // the partition's first 2048 bytes
  };
  struct Range {
    uint32_t start = 0;
    uint32_t count = 0;
  };
  // What the window shows while a job runs.
  struct Report {
    std::function<void(int per_mille)> progress;
    std::function<void(const std::string& text, bool error)> counter;  // Panel5
    std::function<void(const std::string& text)> speed;                 // status panel 1
    std::function<void(const std::string& text)> remaining;             // Panel6 (copy mode)
    std::function<void(bool running)> clock;                            // Timer1 runs or stops
    std::function<void(uint64_t cell)> block_written;                   // a 512 KB cell of the map
  };

  ImageCreator(ScsiProvider* provider, std::vector<DRIVE_ENTRY> drives, int32_t language = 0);

  // The drives the form lists: all of them, or in copy mode those that are no CD-ROM.
  static std::vector<DRIVE_ENTRY> drives_for(const std::vector<DRIVE_ENTRY>& all, bool copy_mode);

  // ---- the chosen drive
  void choose_drive(int index);
  int drive_index() const { return drive_index_; }
  int test_unit_ready();
  void read_capacity();
  // READ(10) of byte_count bytes at block into the buffer (cleared first).
  int read_blocks(uint32_t block, uint32_t byte_count);
  int write_blocks(uint32_t block, uint32_t byte_count);
  // TEST UNIT READY, then up to extra_tries more, 500 ms apart, while not ready.
  int wait_ready(int extra_tries);
  // When READ CAPACITY gave nothing: the last readable block, by halving steps.
  void probe_capacity();
  // The AKAI partitions: up to 16 headers, the first one's size as the step.
  void scan_partitions();
  // Refresh: not ready gives the drive's status and a message; ready reads
  // the capacity (probing when it is 0) and the partitions, all selected.
  // A block larger than a transfer is refused with a message (DISC_ERROR).
  int refresh(int extra_tries, std::string* message);

  uint32_t capacity() const { return capacity_; }  // the last block's address
  uint32_t block_size() const { return block_size_; }
  const std::vector<Partition>& partitions() const { return partitions_; }
  std::array<uint8_t, MAX_PARTITIONS>& selected() { return selected_; }
  // The ranges a create job copies: the whole disc, or the selected
  // partitions (cut at the disc's end); empty when partitions are known but
  // none is selected.
  std::vector<Range> ranges_to_copy() const;

  // ---- options and job state
  std::string caption;  // the caption of the boxes the job asks with
  bool sector_read = false;
  bool sector_write = false;
  bool ignore_errors = false;
  bool abort = false;
  bool busy = false;
  uint32_t failed_blocks = 0;
  int progress = 0;

  // Copies the ranges to path (nothing is written in a test run): an
  // ".nrg" gets its trailer. The file is made beside its final name and
  // takes it only when the job ends without a stop; mounted_image (the main
  // window's disc source) is never written. Returns an empty text when done,
  // else the message to show; stopped is set after a stop.
  std::string create(const std::string& path, bool test_only, const std::string& mounted_image, const Report& report,
                     bool* stopped = nullptr);

  // Copy mode: the data area of the source image (Nero footer and "DAOX"
  // as when opening a virtual disc, else the whole file).
  bool read_image_area(const std::string& path);
  uint64_t image_start() const { return image_start_; }
  uint64_t image_length() const { return image_length_; }
  // Writes the image onto the chosen drive, which must report a removable
  // medium; confirm is asked with the drive's name and size first. Returns
  // an empty text when done, else the message to show.
  std::string copy_to_drive(const std::string& path, const std::function<bool(const std::string&)>& confirm,
                            const Report& report);

  void set_pause(std::function<void(uint32_t)> pause) { pause_ = std::move(pause); }
  const std::vector<uint8_t>& buffer() const { return buffer_; }

 private:
  bool request(uint8_t flags, uint32_t length, uint8_t sense, uint8_t cdb_length);
  void pause(uint32_t ms);

  ScsiProvider* provider_;
  std::vector<DRIVE_ENTRY> drives_;
  int32_t language_;
  int drive_index_ = -1;
  uint32_t capacity_ = 0;
  uint32_t block_size_ = 2048;
  bool capacity_known_ = false;
  uint32_t refused_block_size_ = 0;  // a block no transfer can hold
  std::vector<Partition> partitions_;
  std::array<uint8_t, MAX_PARTITIONS> selected_{};
  uint64_t image_start_ = 0;
  uint64_t image_length_ = 0;
  std::vector<uint8_t> buffer_;
  ScsiRequest request_;
  CompletionEvent event_;
  std::function<void(uint32_t)> pause_;
};

// The data-block map's size marks: the sizes in MB they are labelled with,
// the cell (of 512 KB) each stands at, and which one matches a disk of the
// given size in bytes (-1 for a disk larger than the last).
constexpr int SIZE_MARK_LABELS[4] = {100, 250, 350, 640};
constexpr int SIZE_MARK_CELLS[4] = {96 * 2, 240 * 2, 350 * 2, 640 * 2};
int size_mark_for(uint64_t disk_bytes);

}  // namespace vrlp::disks
