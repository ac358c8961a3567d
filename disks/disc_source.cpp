#include "disks/disc_source.h"

#include <algorithm>
#include <cstring>

namespace vrlp::disks {

DiscSource::DiscSource() : buffer_(SECTOR_BUFFER_SIZE, 0) {}

bool DiscSource::image_mode() const { return !image_.path.empty() && image_.active && source_ != nullptr; }

bool DiscSource::open_image_file(const std::string& path, std::string* error) {
  image_.requested_path = path;
  return open_image_file(error);
}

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

void DiscSource::open_image_bytes(std::vector<uint8_t> bytes, const std::string& name) {
  image_.requested_path = name;
  take_image(std::make_unique<io::MemorySource>(std::move(bytes)), name);
}

bool DiscSource::take_image(std::unique_ptr<io::ByteSource> source, const std::string& path) {
  close_image_file();
  image_.path = path;
  image_.is_open = 1;
  image_.file_length = source->size();
  // A file too short to hold even the tail an image ends with is no disc.
  if (image_.file_length < 20) return false;
  source_ = std::move(source);
  image_.data_start = 0;
  image_.data_length = image_.file_length;
  image_.sector_mode = 0;
  image_.active = 1;
  return true;
}

void DiscSource::close_image_file() {
  image_.active = 0;
  source_.reset();
}

int DiscSource::read_disc_sectors(uint32_t sector, uint32_t byte_count) {
  std::fill(buffer_.begin(), buffer_.end(), uint8_t(0));
  if (byte_count > buffer_.size()) return DISC_ERROR;
  if (!image_mode()) return DISC_ERROR;
  const uint64_t pos = uint64_t(sector) * SECTOR_SIZE;
  if (pos >= image_.data_length) return DISC_ERROR;
  const uint64_t present = std::min<uint64_t>(byte_count, image_.data_length - pos);
  const size_t got = source_->read_at(image_.data_start + pos, buffer_.data(), size_t(present));
  return got == byte_count ? DISC_OK : DISC_ERROR;
}

int DiscSource::test_unit_ready() const { return image_mode() ? DISC_OK : DISC_ERROR; }

void DiscSource::read_capacity() {
  if (image_mode()) {
    capacity_ = uint32_t(std::min<uint64_t>(image_.file_length >> 11, 0xFFFFFFFFu));
    return;
  }
  capacity_ = 0;
  block_size_ = SECTOR_SIZE;
}

uint64_t DiscSource::bytes_present() const {
  return image_mode() ? image_.data_length : uint64_t(capacity_) * SECTOR_SIZE;
}

void DiscSource::reset() {
  close_image_file();
  image_ = Image{};
  capacity_ = 0;
  block_size_ = SECTOR_SIZE;
  std::fill(buffer_.begin(), buffer_.end(), uint8_t(0));
}

DiscSource& main_disc() {
  static DiscSource disc;
  return disc;
}

std::string drive_not_ready_text(int32_t language) {
  return language == 1 ? "NAPĘD NIE GOTOWY !" : "DRIVE NOT READY !";
}

std::string image_open_failed_text(int32_t language, const std::string& path) {
  if (language == 1) return "Nie można załadować lub odnaleźć pliku (wirtualnego dysku) !\r\n\"" + path + "\"";
  return "Unable to load or find image file (virtual disk) !\r\n\"" + path + "\"";
}

}  // namespace vrlp::disks
