/*
 * Copies a disc from a drive into an image file, and an image file onto a removable disk, in
 * chunks of blocks sent as SCSI commands. refresh has to come first: it waits for the drive,
 * learns the block size and last address and scans for partitions, and both jobs take their chunk
 * sizes and limits from that. All commands share one request block and one data buffer, so what a
 * command brought must be used before the next is sent. The jobs report through callbacks and
 * return a message when something prevented them, or an empty text.
 */
#include "disks/image_creator.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "disks/disc_source.h"
#include "disks/virtual_disk.h"
#include "model/io/byte_sink.h"
#include "model/io/byte_source.h"
#include "model/io/endian.h"
#include "platform/host.h"

namespace vrlp::disks {

namespace {

// A text's id is its place in this table counted from 1, and the code below asks for texts by bare
// number. A row added or removed anywhere but at the end shifts the ids after it: row 24, for
// example, must stay the request to select a partition.
const char* const kTexts[][2] = {
    {"Virtual DISK Creator (ZIP, MO, CD-ROM)...", "Tworzenie wirtualnego dysku... (ZIP, MO, CD-ROM)"},
    {"Virtual DISK Copier (ZIP, MO)", "Kopiowanie wirtualnego dysku... (ZIP, MO)"},
    {"Source Drive: / Destination Path:", "Napęd źródłowy: / Ścieżka docelowa:"},
    {"Destination Drive: / Source Image File:", "Napęd docelowy: / Źródłowy plik obrazu:"},
    {"Create", "Twórz"},
    {"Copy", "Kopiuj"},
    {"Stop", "Przerwij"},
    {"Sector by sector reading (slower method).", "Czytaj sektor po sektorze (metoda bardzo wolna)."},
    {"Sector by sector writing (slower method).", "Zapisuj sektor po sektorze (metoda bardzo wolna)."},
    {"Ignore messages about problems with reading sectors.", "Ignoruj komunikaty o nieodczytanych sektorach."},
    {"This file is mounted as virtual disk!\r\n\r\nPlease change name of output file.",
     "Ten plik jest już zamontowany jako wirtualny dysk!\r\n\r\nProszę zmienić nazwę wyjściowego pliku obrazu na "
     "inną."},
    {"Can't create such file (maybe this file is using by another application) !\r\n\r\nPlease change name of "
     "filename.",
     "Błąd w tworzeniu pliku (może być używany przez inny program) !\r\n\r\nProszę zmienić nazwę dla tego pliku."},
    {"CD-ROM drives or SCSI devices not found in your system !",
     "Nie znaleziono żadnych napędów CD-ROM lub urządzeń SCSI w twoim systemie !"},
    {"ZIP or MO drives not found!", "Nie znaleziono żadnych napędów ZIP lub MO !"},
    {"Please choose image file to copy !", "Proszę wybrać plik obrazu do skopiowania !"},
    {"Please select destination path & filename for Image !",
     "Proszę określić docelową ścieżkę i nazwę dla pliku obrazu !"},
    {"Please select drive !", "Nie wybrano napędu !"},
    {"Specified directory doesn't exist.\r\nPlease choose another directory.",
     "Wybrany katalog nie istnieje.\r\nProszę go najpierw utworzyć lub wybrać inny."},
    {"Size of DISK: %i MB", "Rozmiar nośnika: %i MB"},
    {"NO DISK", "Brak dysku !"},
    {"DRIVE NOT READY !\r\n\r\nPlease insert CD or DISK into drive.",
     "NAPĘD NIE GOTOWY !\r\n\r\nProszę włożyć płytę lub dysk do napędu."},
    {"DRIVE NOT READY !\r\n\r\nUnknown status = %i.", "NAPĘD NIE GOTOWY !\r\n\r\nNieznany status = %i."},
    {"Unable to open file !", "Nie można otworzyć pliku !"},
    {"Please select any partition !", "Proszę zaznaczyć przynajmniej jedną partycję !"},
    {"Transfer: OK", "Transfer: OK"},
    {"UnReadable sectors: %i  (%i Kb)", "Nieodczytanych sektorów: %i  (%i Kb)"},
    {"Problem with reading data !!!", "Problem z odczytem danych !!!"},
    {"Sectors", "Sektory"},
    {"Reading Speed:", "Prędkość odczytu:"},
    {"Cancel", "Anuluj"},
    {"The creating of virtual disk finished.", "Tworzenie wirtualnego dysku zakończone."},
    {"UnWritten Sectors: %i  (%i Kb)", "Niezapisanych sektorów: %i  (%i Kb)"},
    {"Writing Speed:", "Prędkość zapisu:"},
    {"Remaining time:   %02i:%02i", "Pozostały czas:  %02i:%02i"},
    {"The writing of virtual disk finished.", "Kopiowanie wirtualnego dysku zakończone."},
    {"Elapsed time:  %02i:%02i", "Czas:  %02i:%02i"},
};

// Texts of the checks this program adds before a disk is written.
std::string not_removable_text(int32_t language) {
  return language == 1 ? "Napęd nie zgłasza wymiennego nośnika: nic nie zostało zapisane."
                       : "The drive does not report a removable disk: nothing was written.";
}
std::string mounted_disk_text(int32_t language) {
  return language == 1 ? "Dysk w tym napędzie jest zamontowany: nic nie zostało zapisane."
                       : "The disk in this drive is mounted: nothing was written.";
}
std::string confirm_text(int32_t language, const std::string& name, uint64_t megabytes) {
  char text[256];
  std::snprintf(text, sizeof text,
                language == 1 ? "Wszystkie dane na dysku w napędzie \"%s\" (%llu MB) zostaną zastąpione. Kontynuować?"
                              : "Everything on the disk in \"%s\" (%llu MB) will be overwritten. Go on?",
                name.c_str(), static_cast<unsigned long long>(megabytes));
  return text;
}

// Both values are passed as int whatever the text uses. A text with a single %i ignores the
// second, so a caller with one value passes 0.
std::string format_int2(const std::string& f, long long a, long long b) {
  char text[256];
  std::snprintf(text, sizeof text, f.c_str(), int(a), int(b));
  return text;
}

// equivalent compares the files themselves, so two spellings of one path match. It fails for a
// file that does not exist, and then the plain string comparison decides. An empty path matches
// nothing, so having no mounted image blocks no target.
bool same_file(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  std::error_code ec;
  if (std::filesystem::equivalent(a, b, ec)) return true;
  return a == b;
}

bool has_nrg_extension(const std::string& path) {
  if (path.size() < 4) return false;
  std::string ext = path.substr(path.size() - 4);
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".nrg";
}

using Clock = std::chrono::steady_clock;

}  // namespace

std::string image_creator_text(int id, int32_t language) {
  if (id < 1 || id > int(std::size(kTexts))) return std::string();
  return kTexts[id - 1][language == 1 ? 1 : 0];
}

ImageCreator::ImageCreator(ScsiProvider* provider, std::vector<DRIVE_ENTRY> drives, int32_t language)
    : provider_(provider), drives_(std::move(drives)), language_(language), buffer_(SECTOR_BUFFER_SIZE, 0) {
  selected_.fill(1);
}

// Type 5 is a CD-ROM drive, which copy mode leaves out. Positions in the result can therefore
// differ from those in all, while choose_drive counts in the list given to the constructor.
std::vector<DRIVE_ENTRY> ImageCreator::drives_for(const std::vector<DRIVE_ENTRY>& all, bool copy_mode) {
  std::vector<DRIVE_ENTRY> out;
  for (const DRIVE_ENTRY& d : all)
    if (!copy_mode || d.device_type != 5) out.push_back(d);
  return out;
}

// An index of -1 stands for no drive and makes request fail, so the command methods need no check
// of their own.
void ImageCreator::choose_drive(int index) {
  drive_index_ = index >= 0 && size_t(index) < drives_.size() ? index : -1;
}

void ImageCreator::pause(uint32_t ms) {
  if (pause_)
    pause_(ms);
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Fills request_ for the chosen drive with buffer_ as its data area; the caller then sets opcode
// and operands and submits it. On false, request_ still holds the previous command.
bool ImageCreator::request(uint8_t flags, uint32_t length, uint8_t sense, uint8_t cdb_length) {
  if (!provider_ || drive_index_ < 0) return false;
  request_ = execute_request(drives_[size_t(drive_index_)], flags, buffer_.data(), length, sense, cdb_length);
  return true;
}

// No opcode is set because TEST UNIT READY is opcode 0; this counts on execute_request handing
// back a zeroed descriptor.
int ImageCreator::test_unit_ready() {
  if (!request(REQUEST_NOTIFY, 0, 16, 6)) return DISC_ERROR;
  return submit_request(*provider_, request_, event_, DRIVE_WAIT_MS);
}

// The defaults are restored first, so a failed or refused answer leaves the capacity unknown and
// keeps nothing of the previous disc.
void ImageCreator::read_capacity() {
  capacity_ = 0;
  block_size_ = SECTOR_SIZE;
  capacity_known_ = false;
  refused_block_size_ = 0;
  if (!request(REQUEST_DATA_IN | REQUEST_NOTIFY, 8, 32, 10)) return;
  request_.cdb[0] = SCSI_READ_CAPACITY;
  if (submit_request(*provider_, request_, event_, DRIVE_WAIT_MS) != REQUEST_DONE) return;
  // The mask drops the low nine bits, leaving a multiple of 512: a drive that reports 2352 (0x930)
  // is handled as 2048 (0x800). A result of 0 falls back to SECTOR_SIZE below.
  const uint32_t bs = io::get_u32be(buffer_.data() + 4) & 0xFFFE00u;
  // Blocks must fit a transfer of either job; larger ones cannot be copied.
  if (bs > 61440) {
    refused_block_size_ = bs;
    return;
  }
  capacity_ = io::get_u32be(buffer_.data());
  block_size_ = bs ? bs : SECTOR_SIZE;
  // The value is the address of the last block, not a count. Zero is taken as no usable answer,
  // and refresh then probes the disc instead.
  capacity_known_ = capacity_ != 0;
}

// byte_count must be a multiple of block_size_, since the command carries a number of blocks:
// 61440 bytes at 2048 give 30. Clearing the buffer first keeps the previous chunk from passing as
// the data of a failed read.
int ImageCreator::read_blocks(uint32_t block, uint32_t byte_count) {
  std::fill(buffer_.begin(), buffer_.end(), uint8_t(0));
  if (byte_count > buffer_.size() || !request(REQUEST_DATA_IN | REQUEST_NOTIFY, byte_count, 18, 10)) return DISC_ERROR;
  request_.cdb[0] = SCSI_READ_10;
  io::put_u32be(request_.cdb + 2, block);
  io::put_u16be(request_.cdb + 7, uint16_t(byte_count / block_size_));
  return submit_request(*provider_, request_, event_, READ_WAIT_MS);
}

int ImageCreator::write_blocks(uint32_t block, uint32_t byte_count) {
  if (byte_count > buffer_.size() || !request(REQUEST_DATA_OUT | REQUEST_NOTIFY, byte_count, 18, 10)) return DISC_ERROR;
  request_.cdb[0] = SCSI_WRITE_10;
  io::put_u32be(request_.cdb + 2, block);
  io::put_u16be(request_.cdb + 7, uint16_t(byte_count / block_size_));
  return submit_request(*provider_, request_, event_, DRIVE_WAIT_MS);
}

// extra_tries counts the questions after the first, so 3 means at most four questions with three
// pauses.
int ImageCreator::wait_ready(int extra_tries) {
  int status = test_unit_ready();
  for (int k = 0; k < extra_tries && status != DISC_OK; ++k) {
    pause(NOT_READY_PAUSE_MS);
    status = test_unit_ready();
  }
  return status;
}

// The halving assumes that readable blocks run without a gap from 0 upwards. The span shrinks from
// 1048576 to 1 in 20 reads, after the two that test its ends. The result is a last address, like
// the drive's own answer; if block 0 does not read, the capacity stays unknown.
void ImageCreator::probe_capacity() {
  // The last readable block below 0x100000, found by halving: a read at
  // 0x100000 that works ends the search there.
  constexpr uint32_t TOP = 0x100000;
  if (read_blocks(TOP, SECTOR_SIZE) == DISC_OK) {
    capacity_ = TOP;
    capacity_known_ = true;
    return;
  }
  if (read_blocks(0, SECTOR_SIZE) != DISC_OK) return;
  uint32_t lo = 0, hi = TOP;  // lo reads, hi does not
  while (hi - lo > 1) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (read_blocks(mid, SECTOR_SIZE) == DISC_OK)
      lo = mid;
    else
      hi = mid;
  }
  capacity_ = lo;
  capacity_known_ = true;
}

void ImageCreator::scan_partitions() {
  partitions_.clear();
  // The step for slots without a header is 30720 blocks, until a header in slot 0 replaces it with
  // that partition's size. Such slots are still recorded, which keeps the indexes of partitions_
  // and selected_ in line.
  uint32_t pos = 0, step = 30720;
  for (size_t n = 0; n < MAX_PARTITIONS; ++n) {
    Partition p;
    p.start = pos;
    const bool read = read_blocks(pos, SECTOR_SIZE) == DISC_OK;
    const uint8_t* h = buffer_.data();
    static const uint8_t sig[8] = {0x05, 0x0D, 0x0A, 0x1A, 0x0F, 0x27, 0x14, 0x34};
    // A size of 7680 gives 7680 * 8192 / 2048 = 30720 blocks. The nonzero high byte means at least
    // 256 units of 8 KB, or 2 MB, so a present partition is never of size 0 and the walk always
    // moves on.
    if (read && h[1] != 0 && std::memcmp(h + 4, sig, 8) == 0) {
      // The whole 16-bit size, in 8 KB blocks of the disc.
      p.size = uint32_t(uint64_t(io::get_u16le(h)) * 8192 / block_size_);
      p.present = true;
      p.header.assign(h, h + SECTOR_SIZE);
      if (n == 0) step = p.size;
      partitions_.push_back(p);
      pos += p.size;
    } else {
      partitions_.push_back(p);
      pos += step;
    }
    if (capacity_known_ && pos > capacity_) break;
  }
  selected_.fill(1);
}

// The order matters: the scan needs the block size to turn partition sizes into blocks, and the
// capacity to know where to stop. Old partitions and capacity are dropped before the first
// question, so a drive that is not ready leaves no stale range for create.
int ImageCreator::refresh(int extra_tries, std::string* message) {
  if (message) message->clear();
  partitions_.clear();
  capacity_ = 0;
  capacity_known_ = false;
  const int status = wait_ready(extra_tries);
  if (status != DISC_OK) {
    if (message)
      *message = status == DISC_ERROR ? image_creator_text(21, language_)
                                      : format_int2(image_creator_text(22, language_), status, 0);
    return status;
  }
  test_unit_ready();
  read_capacity();
  if (refused_block_size_) {
    if (message) *message = block_size_refused_text(language_, refused_block_size_);
    return DISC_ERROR;
  }
  if (!capacity_known_) probe_capacity();
  scan_partitions();
  return status;
}

// With three partitions present, choosing all gives one range over the whole disc, blocks outside
// the partitions included; choosing two gives a range for each that starts on the disc; choosing
// none gives an empty list. A disc without partitions is taken whole, and if its capacity is
// unknown the range has count 0, which create refuses.
std::vector<ImageCreator::Range> ImageCreator::ranges_to_copy() const {
  const uint64_t blocks = capacity_known_ ? uint64_t(capacity_) + 1 : 0;  // the capacity is the last address
  size_t present = 0, chosen = 0;
  for (size_t k = 0; k < partitions_.size(); ++k)
    if (partitions_[k].present) {
      ++present;
      if (selected_[k]) ++chosen;
    }
  if (present == 0 || chosen == present) return {Range{0, uint32_t(std::min<uint64_t>(blocks, 0xFFFFFFFFu))}};
  std::vector<Range> out;
  for (size_t k = 0; k < partitions_.size(); ++k) {
    const Partition& p = partitions_[k];
    if (!p.present || !selected_[k]) continue;
    // Without this test blocks - p.start would wrap round. A partition that runs past the end is
    // cut: start 900 and size 200 on a disc of 1000 blocks copies 100.
    if (p.start >= blocks) continue;
    out.push_back({p.start, uint32_t(std::min<uint64_t>(p.size, blocks - p.start))});
  }
  return out;
}

std::string ImageCreator::create(const std::string& path, bool test_only, const std::string& mounted_image,
                                 const Report& report, bool* stopped) {
  if (stopped) *stopped = false;
  const std::vector<Range> ranges = ranges_to_copy();
  if (ranges.empty()) return image_creator_text(24, language_);
  const uint32_t chunk_limit = 61440 / block_size_;
  if (chunk_limit == 0) return block_size_refused_text(language_, block_size_);
  // A full chunk is 30 blocks of 2048 bytes. One unreadable block fails its whole chunk, so up to
  // 60 KB are given up at once; sector_read trades speed for losing only the block itself.
  const uint32_t chunk = sector_read ? 1 : chunk_limit;
  uint64_t total = 0;
  for (const Range& r : ranges) total += r.count;
  // A disc of no readable sector gives no image.
  if (total == 0) return image_creator_text(21, language_);

  std::unique_ptr<io::FileSink> file;
  if (!test_only) {
    // The image in use as the virtual disc is never written over.
    if (same_file(path, mounted_image)) return image_creator_text(11, language_);
    file = io::FileSink::create(path, nullptr, io::Existing::Replace);
    if (!file) return image_creator_text(12, language_);
  }
  // Set after the last check that returns early, so a refused job does not leave busy on.
  busy = true;
  abort = false;
  failed_blocks = 0;
  progress = 0;
  if (report.progress) report.progress(0);
  if (report.counter) report.counter(image_creator_text(25, language_), false);
  if (report.clock) report.clock(true);

  auto count_failed = [&](uint32_t n) {
    failed_blocks += n;
    if (report.counter)
      report.counter(format_int2(image_creator_text(26, language_), failed_blocks,
                                 int64_t(uint64_t(failed_blocks) * block_size_ / 1024)),
                     true);
  };
  uint64_t done = 0;
  auto shown = Clock::now();
  uint64_t shown_done = 0;
  for (const Range& r : ranges) {
    for (uint32_t at = 0; at < r.count && !abort;) {
      const uint32_t n = std::min(chunk, r.count - at);
      const uint32_t first = r.start + at;
      bool clock_stopped = false;
      // The job's last chunk is not asked about: the run-out sectors at a
      // disc's end often do not read. Every failed chunk is counted.
      const bool last_chunk = done + n >= total;
      while (read_blocks(first, n * block_size_) != DISC_OK) {
        if (ignore_errors || last_chunk) {
          count_failed(n);
          break;
        }
        if (report.clock) report.clock(false);
        clock_stopped = true;
        const std::string text = image_creator_text(27, language_) + "\r\n\r\n" + image_creator_text(28, language_) +
                                 ": " + std::to_string(first) + "-" + std::to_string(first + n - 1) + "  (" +
                                 std::to_string(uint64_t(n) * block_size_ / 1024) + " Kb)";
        // Answers count the buttons from 1: 1 reads the chunk again, 2 stops the job, 3 gives up
        // this chunk, and 4 also gives up later failing chunks without asking.
        const int answer = choice_box(text, caption, {"&Retry", "&Cancel", "&Ignore", "Ignore &all"});
        if (answer == 1) continue;
        count_failed(n);
        if (answer == 2) abort = true;
        if (answer == 4) ignore_errors = true;
        std::fill(buffer_.begin(), buffer_.end(), uint8_t(0));
        break;
      }
      if (clock_stopped && report.clock) report.clock(true);
      done += n;
      const int p = int(done * 1000 / total);
      if (p != progress) {
        progress = p;
        if (report.progress) report.progress(p);
      }
      // A chunk that was given up is written too, at full length, so that the blocks after it keep
      // their offsets in the image.
      if (file) file->raw(buffer_.data(), size_t(n) * block_size_);
      const auto now = Clock::now();
      const double ms = double(std::chrono::duration_cast<std::chrono::milliseconds>(now - shown).count());
      if (ms > 1000) {
        // The speed covers only the stretch since it was last shown. Single CD speed is 150 KB a
        // second, so 3000 KB in 2000 ms shows 10.0x and 1.46 Mb/sec.
        const double kb = double(done - shown_done) * block_size_ / 1024.0;
        char text[128];
        std::snprintf(text, sizeof text, "%s %.1fx (%.2f Mb/sec.)", image_creator_text(29, language_).c_str(),
                      kb / 150.0 / (ms / 1000.0), kb / 1024.0 / (ms / 1000.0));
        if (report.speed) report.speed(text);
        shown = now;
        shown_done = done;
      }
      wait_for_messages(5);
      at += n;
    }
    if (abort) break;
  }
  busy = false;
  if (report.clock) report.clock(false);
  if (stopped) *stopped = abort;
  if (!file) return std::string();
  // A stopped job leaves no file behind.
  if (abort) return std::string();
  // The trailer has to follow whole 2048-byte sectors and is built for the padded length: three
  // blocks of 512 bytes make 1536, which zeros fill up to 2048.
  if (has_nrg_extension(path)) {
    const uint64_t length = file->position();
    const uint64_t padded = (length + SECTOR_SIZE - 1) / SECTOR_SIZE * SECTOR_SIZE;
    file->zeros(size_t(padded - length));
    const auto trailer = nero_trailer(padded);
    file->raw(trailer.data(), trailer.size());
  }
  if (!file->commit()) return image_creator_text(12, language_);
  return std::string();
}

// Finds where the disc data lies: the area named by the layout in a Nero image, the whole file
// otherwise. A file that does not open leaves an empty area, not the previous one.
bool ImageCreator::read_image_area(const std::string& path) {
  image_start_ = image_length_ = 0;
  std::unique_ptr<io::ByteSource> file = io::open_source(path);
  if (!file) return false;
  const NeroLayout nero = read_nero_layout(*file);
  image_start_ = nero.nero ? nero.data_start : 0;
  image_length_ = nero.nero ? nero.data_length : file->size();
  return true;
}

std::string ImageCreator::copy_to_drive(const std::string& path,
                                        const std::function<bool(const std::string&)>& confirm,
                                        const Report& report) {
  if (drive_index_ < 0) return image_creator_text(17, language_);
  std::unique_ptr<io::ByteSource> file = io::open_source(path);
  if (!file || !read_image_area(path)) return image_creator_text(23, language_);
  const uint32_t chunk_limit = 63488 / block_size_;
  if (chunk_limit == 0) return block_size_refused_text(language_, block_size_);

  // Only a drive that says its medium is removable is written, and only
  // after the user has seen its name and size.
  std::vector<uint8_t> inquiry(36, 0);
  if (!request(REQUEST_DATA_IN | REQUEST_NOTIFY, 36, 32, 6)) return image_creator_text(17, language_);
  request_.cdb[0] = SCSI_INQUIRY;
  request_.cdb[4] = 36;
  const bool asked = submit_request(*provider_, request_, event_, INQUIRY_WAIT_MS) == REQUEST_DONE;
  // Bit 0x80 of INQUIRY byte 1 is the removable flag. A drive that does not answer in time counts
  // as not removable.
  if (!asked || (buffer_[1] & 0x80) == 0) return not_removable_text(language_);
  const DRIVE_ENTRY& drive = drives_[size_t(drive_index_)];
  if (provider_->device_mounted(drive.host_adapter, drive.target)) return mounted_disk_text(language_);
  const uint64_t blocks = capacity_known_ ? uint64_t(capacity_) + 1 : 0;
  if (!confirm || !confirm(confirm_text(language_, drive.name, blocks * block_size_ / (1024 * 1024)))) return std::string();
  if (!provider_->begin_writing(drive.host_adapter, drive.target)) return mounted_disk_text(language_);

  const uint32_t chunk = sector_write ? 1 : chunk_limit;
  // The smaller of disk and image decides, and a tail shorter than one block is dropped: 5000
  // bytes in blocks of 512 give 9. A count of 0 skips the loop and with it the divisions by count.
  const uint64_t count = std::min<uint64_t>(blocks, image_length_ / block_size_);
  busy = true;
  abort = false;
  failed_blocks = 0;
  progress = 0;
  if (report.counter) report.counter(image_creator_text(25, language_), false);
  const auto start = Clock::now();
  auto shown = start;
  uint64_t shown_done = 0, done = 0;
  uint64_t last_cell = ~uint64_t(0);
  for (uint64_t p = 0; p < count && !abort; p += chunk) {
    const uint32_t n = uint32_t(std::min<uint64_t>(chunk, count - p));
    std::fill(buffer_.begin(), buffer_.end(), uint8_t(0));
    file->read_at(image_start_ + p * block_size_, buffer_.data(), size_t(n) * block_size_);
    // A failed write is counted and passed over without a question; the job goes on with the next
    // chunk.
    if (write_blocks(uint32_t(p), n * block_size_) != DISC_OK) {
      failed_blocks += n;
      if (report.counter)
        report.counter(format_int2(image_creator_text(32, language_), failed_blocks,
                                   int64_t(uint64_t(failed_blocks) * block_size_ / 1024)),
                       true);
    }
    done += n;
    const int pm = int(done * 1000 / count);
    if (pm != progress) {
      progress = pm;
      if (report.progress) report.progress(pm);
    }
    const auto now = Clock::now();
    const double ms = double(std::chrono::duration_cast<std::chrono::milliseconds>(now - shown).count());
    if (ms > 1000) {
      const double kb = double(done - shown_done) * block_size_ / 1024.0;
      char text[128];
      std::snprintf(text, sizeof text, "%s %.1fx (%.2f Mb/sec.)", image_creator_text(33, language_).c_str(),
                    kb / 150.0 / (ms / 1000.0), kb / 1024.0 / (ms / 1000.0));
      if (report.speed) report.speed(text);
      const double elapsed = double(std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count());
      // The estimate assumes the average pace so far: 1000 of 4000 blocks in 20 s leave 20 * 3000
      // / 1000 = 60 s, shown as 01:00. done already includes this chunk, so it is not 0.
      const long long left = std::llround(elapsed * double(count - done) / double(done) * 0.001);
      if (report.remaining) report.remaining(format_int2(image_creator_text(34, language_), left / 60, left % 60));
      shown = now;
      shown_done = done;
    }
    wait_for_messages(5);
    // A cell is 512 KB of the disk. With 2048-byte blocks in chunks of 31, the chunk at block 248
    // still falls in cell 0 and the one at 279 in cell 1. The all-ones start value of last_cell
    // lets cell 0 be reported too.
    const uint64_t cell = (p * block_size_) >> 19;
    if (cell != last_cell && report.block_written) report.block_written(cell);
    last_cell = cell;
  }
  // The loop has no early return, so a successful begin_writing is matched by this call after an
  // abort as well.
  provider_->end_writing();
  busy = false;
  return std::string();
}

// The bounds are whole megabytes: mark 0 below 201, 1 below 301, 2 below 601, 3 below 1400, and -1
// from there up. A disk of 250 MB gets 1.
int size_mark_for(uint64_t disk_bytes) {
  if (disk_bytes < 0xC900000u) return 0;
  if (disk_bytes <= 0x12CFFFFFu) return 1;
  if (disk_bytes <= 0x258FFFFFu) return 2;
  if (disk_bytes <= 0x577FFFFFu) return 3;
  return -1;
}

}  // namespace vrlp::disks
