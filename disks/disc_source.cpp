/*
 * Reads a disc's 2048-byte sectors into one shared buffer, from an image held in a file or in
 * memory, or from a drive through SCSI requests. Opening an image settles its layout once (plain,
 * raw, Nero or index text), and sector reads then branch on that layout; an active image takes
 * precedence over the drive. A drive's block size comes from the capacity query, so detection
 * waits for the drive, asks its capacity and only then reads sector 0. Each sector read or drive
 * request reuses the same buffer, so a caller must take what it needs before the next one.
 */
#include "disks/disc_source.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "model/io/endian.h"
#include "model/source_format.h"

namespace vrlp::disks {

// disc_kind compares these with bytes 4 to 15 of the disc's first sector.
const uint8_t AKAI_DISC_SIGNATURE[12] = {0x05, 0x0D, 0x0A, 0x1A, 0x0F, 0x27, 0x14, 0x34, 0x19, 0x41, 0x1E, 0x4E};

DiscSource::DiscSource() : buffer_(SECTOR_BUFFER_SIZE, 0) {}

DiscSource::~DiscSource() = default;

// Both conditions matter: opening with an empty path clears only the path, and that alone sends
// later reads to the drive.
bool DiscSource::image_mode() const { return !image_.path.empty() && image_.active; }

bool DiscSource::open_image_file(const std::string& path, std::string* error) {
  image_.requested_path = path;
  return open_image_file(error);
}

// An empty requested path counts as success and selects the drive. The earlier image is closed
// only inside take_image, once the new source has opened.
bool DiscSource::open_image_file(std::string* error) {
  if (error) error->clear();
  if (image_.requested_path.empty()) {
    image_.path.clear();
    return true;
  }
  std::unique_ptr<io::ByteSource> file = io::open_source(image_.requested_path);
  if (!file) {
    image_.is_open = 0;
    if (error) *error = image_open_failed_text(0, image_.requested_path);
    return false;
  }
  const std::string path = image_.requested_path;
  if (!take_image(std::move(file), path)) {
    if (error) *error = image_open_failed_text(0, path);
    return false;
  }
  return true;
}

// The name must not be empty, because image_mode tests the path that take_image sets from it.
void DiscSource::open_image_bytes(std::vector<uint8_t> bytes, const std::string& name) {
  image_.requested_path = name;
  take_image(std::make_unique<io::MemorySource>(std::move(bytes)), name);
}

bool DiscSource::take_image(std::unique_ptr<io::ByteSource> source, const std::string& path) {
  // Closing first clears the active flag, so a source refused below as too short leaves image mode
  // off.
  close_image_file();
  source_ = std::move(source);
  image_.path = path;
  image_.is_open = 1;
  image_.index_loaded = 0;
  image_.index_count = 0;
  image_.footer_offset = 0;
  image_.file_length = source_->size();
  // A file too short to hold even the tail an image ends with is no disc.
  if (image_.file_length < NERO_TAIL_SIZE) {
    source_.reset();
    return false;
  }
  image_.data_start = 0;
  image_.data_length = image_.file_length;
  image_.sector_mode = SECTORS_PLAIN;
  image_.active = 1;

  // A Nero layout moves the data's start and length away from the whole-file defaults set just
  // above.
  const NeroLayout nero = read_nero_layout(*source_);
  if (nero.nero) {
    image_.sector_mode = SECTORS_NERO;
    image_.footer_offset = nero.footer_offset;
    image_.data_start = nero.data_start;
    image_.data_length = nero.data_length;
  }
  std::vector<uint8_t> head(RAW_TEST_SIZE);
  // This test comes after the Nero one and overrides its sector mode, while the data start and
  // length found there stay in force.
  if (source_->read_exact(0, head.data(), head.size()) && raw_sector_test(head.data(), head.size()))
    image_.sector_mode = SECTORS_RAW;
  if (image_.data_length < INDEX_TEXT_LIMIT && image_.sector_mode == SECTORS_PLAIN && has_index_text_extension(path))
    read_index_text();
  return true;
}

// Marks the index as loaded only after the whole text has been read and parsed; on an early return
// the file goes on being served as a plain image.
void DiscSource::read_index_text() {
  std::vector<uint8_t> text;
  if (source_->read_clamped(image_.data_start, image_.data_length, text) != image_.data_length) return;
  IndexText parsed;
  auto progress = [this](uint32_t made, uint32_t lines) {
    if (index_progress_) index_progress_(std::to_string(made) + " / " + std::to_string(lines));
  };
  if (!parse_index_text(text.data(), text.size(), parsed, progress)) return;
  if (index_progress_) index_progress_(std::to_string(parsed.lines));
  image_.index_loaded = 1;
  // The count is taken before the entries are moved out of parsed.
  image_.index_count = uint32_t(parsed.entries.size());
  index_entries_ = std::move(parsed.entries);
  index_capacity_ = parsed.capacity;
  if (index_progress_) index_progress_(std::string());
}

void DiscSource::close_image_file() {
  image_.active = 0;
  source_.reset();
}

int DiscSource::read_disc_sectors(uint32_t sector, uint32_t byte_count) {
  // Clearing the whole buffer first means that bytes an image read does not reach come out as
  // zeros, and that an oversized request leaves no old sector behind.
  std::fill(buffer_.begin(), buffer_.end(), uint8_t(0));
  if (byte_count > buffer_.size()) return DISC_ERROR;
  if (image_mode()) return read_image(sector, byte_count);
  return read_drive(sector, byte_count);
}

int DiscSource::read_image(uint32_t sector, uint32_t byte_count) {
  // Widened before multiplying: from sector 2097152 on, the byte offset no longer fits in 32 bits.
  const uint64_t first = uint64_t(sector) * SECTOR_SIZE;
  if (image_.index_loaded) {
    if (index_entries_.empty()) return DISC_ERROR;
    // The part of each entry's 32 bytes that falls inside the request.
    const uint64_t end = first + byte_count;
    for (const IndexEntry& e : index_entries_) {
      // For sector 1 (bytes 2048 to 4095), an entry at offset 2064 gives from 2064 and to 2096, so
      // its 32 bytes land at buffer position 16. Gaps between entries stay zero and the read still
      // succeeds; where entries overlap, the later one wins.
      const uint64_t from = std::max(e.offset, first);
      const uint64_t to = std::min(e.offset + e.data.size(), end);
      if (from >= to) continue;
      std::memcpy(buffer_.data() + (from - first), e.data.data() + (from - e.offset), size_t(to - from));
    }
    return DISC_OK;
  }
  if (!source_) return DISC_ERROR;
  if (image_.sector_mode == SECTORS_RAW) {
    // One 2048-byte piece per raw sector; the last piece may be shorter.
    bool all = true;
    for (uint32_t done = 0; done < byte_count; done += SECTOR_SIZE) {
      const uint32_t n = std::min<uint32_t>(SECTOR_SIZE, byte_count - done);
      const uint64_t raw = image_.data_start + (uint64_t(sector) + done / SECTOR_SIZE) * RAW_SECTOR_SIZE;
      const uint64_t end = image_.data_start + image_.data_length;
      const uint64_t pos = raw + RAW_USER_DATA_OFFSET;
      // The piece is clipped to the end of the image's data. A short piece makes the result an
      // error, yet the loop goes on, so whatever could be read is in the buffer.
      const size_t present = pos < end ? size_t(std::min<uint64_t>(n, end - pos)) : 0;
      if (source_->read_at(pos, buffer_.data() + done, present) != n) all = false;
    }
    return all ? DISC_OK : DISC_ERROR;
  }
  // Without this test the subtraction below would wrap around. In a 5000-byte plain image, reading
  // 2048 bytes at sector 2 starts at 4096 and finds 904 bytes: they are delivered, the rest stays
  // zero, and the status is an error.
  if (first >= image_.data_length) return DISC_ERROR;
  const uint64_t present = std::min<uint64_t>(byte_count, image_.data_length - first);
  const size_t got = source_->read_at(image_.data_start + first, buffer_.data(), size_t(present));
  return got == byte_count ? DISC_OK : DISC_ERROR;
}

// Replaces request_ as a whole, so callers must fill in the command bytes after this call. It
// returns false when there is no provider or the drive number is outside the list.
bool DiscSource::drive_request(uint8_t flags, uint32_t length, uint8_t sense, uint8_t cdb_length) {
  if (!provider_ || cur_drive_ < 0 || size_t(cur_drive_) >= drives_.size()) return false;
  request_ = execute_request(drives_[size_t(cur_drive_)], flags, buffer_.data(), length, sense, cdb_length);
  return true;
}

int DiscSource::read_drive(uint32_t sector, uint32_t byte_count) {
  if (block_size_ == 0) block_size_ = SECTOR_SIZE;
  const uint32_t bs = block_size_;
  if (bs > buffer_.size()) return DISC_ERROR;
  // The blocks that hold the bytes asked for: a request shorter than a
  // block reads the whole block, and a sector that starts inside a larger
  // block is moved down to the buffer's start.
  const uint64_t offset = uint64_t(sector) * SECTOR_SIZE;
  const uint64_t lba = offset / bs;
  const uint32_t skip = uint32_t(offset % bs);
  // With 4096-byte blocks, 2048 bytes at sector 3 start at offset 6144: block 1, skip 2048, one
  // block. With 512-byte blocks the same request is block 12, skip 0, four blocks.
  const uint64_t blocks = std::max<uint64_t>(1, (uint64_t(skip) + byte_count + bs - 1) / bs);
  const uint64_t length = blocks * bs;
  // The command carries a 16-bit block count and a 32-bit block address, and the rounded-up length
  // must still fit the buffer.
  if (length > buffer_.size() || blocks > 0xFFFF || lba > 0xFFFFFFFFu) return DISC_ERROR;
  if (!drive_request(REQUEST_DATA_IN | REQUEST_NOTIFY, uint32_t(length), 18, 10)) return DISC_ERROR;
  request_.cdb[0] = SCSI_READ_10;
  io::put_u32be(request_.cdb + 2, uint32_t(lba));
  io::put_u16be(request_.cdb + 7, uint16_t(blocks));
  const uint8_t status = submit_request(*provider_, request_, event_, DRIVE_WAIT_MS);
  if (skip && status == REQUEST_DONE) {
    std::memmove(buffer_.data(), buffer_.data() + skip, size_t(length - skip));
    // Zeroes the tail, where the move would otherwise leave a second copy of the block's last
    // bytes.
    std::fill(buffer_.begin() + std::ptrdiff_t(length - skip), buffer_.end(), uint8_t(0));
  }
  return status;
}

int DiscSource::test_unit_ready() {
  if (image_mode()) return DISC_OK;
  if (!drive_request(REQUEST_NOTIFY, 0, 16, 6)) return DISC_ERROR;
  request_.cdb[0] = SCSI_TEST_UNIT_READY;
  return submit_request(*provider_, request_, event_, DRIVE_WAIT_MS);
}

int DiscSource::wait_for_drive(bool startup) {
  // With neither an image nor a drive there is nothing to wait for.
  const bool drive = provider_ && cur_drive_ >= 0 && size_t(cur_drive_) < drives_.size();
  // Outside startup a drive gets up to four tries.
  const int tries = startup || (!image_mode() && !drive) ? 1 : 4;
  int status = DISC_ERROR;
  for (int k = 0; k < tries; ++k) {
    // The pause comes before each retry, so neither the first try nor a final failure waits.
    if (k > 0) {
      if (pause_)
        pause_(NOT_READY_PAUSE_MS);
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(NOT_READY_PAUSE_MS));
    }
    status = test_unit_ready();
    if (status == DISC_OK) break;
  }
  return status;
}

void DiscSource::read_capacity(std::string* error, int32_t language) {
  if (error) error->clear();
  if (image_mode()) {
    uint64_t sectors = image_.data_length / SECTOR_SIZE;
    if (image_.index_loaded)
      sectors = index_capacity_;
    else if (image_.sector_mode == SECTORS_RAW)
      sectors = image_.data_length / RAW_SECTOR_SIZE;
    capacity_ = uint32_t(std::min<uint64_t>(sectors, 0xFFFFFFFFu));
    return;
  }
  // Defaults go in before the request, so a failed query leaves capacity 0 and a block size that
  // read_drive can divide by.
  capacity_ = 0;
  block_size_ = SECTOR_SIZE;
  if (!drive_request(REQUEST_DATA_IN | REQUEST_NOTIFY, 8, 32, 10)) return;
  request_.cdb[0] = SCSI_READ_CAPACITY;
  const uint8_t status = submit_request(*provider_, request_, event_, DRIVE_WAIT_MS);
  if (status != REQUEST_DONE) return;
  const uint32_t last = io::get_u32be(buffer_.data());
  // The mask rounds the size down to a multiple of 512: 2352 becomes 2048. A size under 512
  // becomes 0 and falls back to SECTOR_SIZE below.
  const uint32_t bs = io::get_u32be(buffer_.data() + 4) & 0xFFFE00u;
  // A block the sector buffer cannot hold cannot be read at all.
  if (bs > buffer_.size()) {
    if (error) *error = block_size_refused_text(language, bs);
    return;
  }
  capacity_ = last;
  block_size_ = bs ? bs : SECTOR_SIZE;
}

uint64_t DiscSource::bytes_present() const {
  if (!image_mode()) return uint64_t(capacity_) * SECTOR_SIZE;
  // The disc's own bytes: the sectors an index text spans, the user data of raw sectors.
  if (image_.index_loaded) return index_entries_.empty() ? 0 : (uint64_t(index_capacity_) + 1) * SECTOR_SIZE;
  if (image_.sector_mode == SECTORS_RAW) {
    const uint64_t whole = image_.data_length / RAW_SECTOR_SIZE;
    const uint64_t rest = image_.data_length % RAW_SECTOR_SIZE;
    // A cut last raw sector counts only the bytes past its user data offset, capped at 2048 so
    // that what follows the user data is left out.
    return whole * SECTOR_SIZE + (rest > RAW_USER_DATA_OFFSET ? std::min<uint64_t>(rest - RAW_USER_DATA_OFFSET, SECTOR_SIZE) : 0);
  }
  return image_.data_length;
}

void DiscSource::reset() {
  close_image_file();
  image_ = Image{};
  index_entries_.clear();
  index_capacity_ = 0;
  capacity_ = 0;
  block_size_ = SECTOR_SIZE;
  // With no provider and an empty drive list, drive reads return an error until both are set
  // again.
  provider_ = nullptr;
  drives_.clear();
  cur_drive_ = 0;
  request_ = ScsiRequest{};
  pause_ = nullptr;
  index_progress_ = nullptr;
  std::fill(buffer_.begin(), buffer_.end(), uint8_t(0));
}

DiscSource& main_disc() {
  static DiscSource disc;
  return disc;
}

// The size tests keep both comparisons inside the buffer: the signature ends at byte 16 (4 + 12).
// A sector matching neither gives the autodetect value, which here means not recognised.
int32_t disc_kind(const uint8_t* sector0, size_t size) {
  if (size >= 16 && std::memcmp(sector0 + 4, AKAI_DISC_SIGNATURE, sizeof AKAI_DISC_SIGNATURE) == 0)
    return SOURCE_AKAI_CD;
  if (size >= 4 && std::memcmp(sector0, "EMU3", 4) == 0) return SOURCE_EMU_CD;
  return SOURCE_AUTODETECT_CD;
}

// The status reports only the wait for the drive: if sector 0 then cannot be read, the answer is
// autodetect although the status is DISC_OK.
int32_t detect_cd_format(DiscSource& disc, bool startup, int* status) {
  const int answer = disc.wait_for_drive(startup);
  if (status) *status = answer;
  if (answer != DISC_OK) return SOURCE_AUTODETECT_CD;
  disc.read_capacity();
  if (disc.read_disc_sectors(0, SECTOR_SIZE) != DISC_OK) return SOURCE_AUTODETECT_CD;
  return disc_kind(disc.sector_buffer(), SECTOR_SIZE);
}

std::string drive_not_ready_text(int32_t language) {
  return language == 1 ? "NAPĘD NIE GOTOWY !" : "DRIVE NOT READY !";
}

std::string unknown_cd_format_text() { return "UNKNOWN CD FORMAT"; }

// open_image_file passes language 0, so the errors it hands back are in English.
std::string image_open_failed_text(int32_t language, const std::string& path) {
  if (language == 1) return "Nie można załadować lub odnaleźć pliku (wirtualnego dysku) !\r\n\"" + path + "\"";
  return "Unable to load or find image file (virtual disk) !\r\n\"" + path + "\"";
}

std::string no_sampler_disc_text(int32_t language, const std::string& path) {
  if (language == 1)
    return "To nie jest obraz płyty AKAI S1000/S3000 ani E-mu.\r\n\"" + path + "\"";
  return "This is not an image of an AKAI S1000/S3000 or E-mu disc.\r\n\"" + path + "\"";
}

std::string block_size_refused_text(int32_t language, uint32_t block_size) {
  // snprintf cuts the text to this array, so longer wording needs a larger one.
  char text[160];
  if (language == 1)
    std::snprintf(text, sizeof text, "Napęd podaje blok %u bajtów, większy niż bufor sektorów (%zu bajtów).", block_size,
                  SECTOR_BUFFER_SIZE);
  else
    std::snprintf(text, sizeof text, "The drive reports blocks of %u bytes, more than the sector buffer holds (%zu bytes).",
                  block_size, SECTOR_BUFFER_SIZE);
  return text;
}

}  // namespace vrlp::disks
