/*
 * Finds folders and banks on the disc and copies sample bytes off it. read_volume must run first,
 * because the folder table, the directory blocks and bank_block all depend on the header fields it
 * stores. A tree position then becomes current_folder through folder_of_node, read_directory fills
 * the records for that folder, and list_directory names them. The object holds one directory at a
 * time, so reading another folder replaces the records.
 */
#include <algorithm>
#include <cstring>

#include "formats/emu/emu.h"
#include "formats/emu/emu_build.h"
#include "model/sample_loader.h"

using vrlp::disks::DiscSource;
using vrlp::disks::DISC_ERROR;
using vrlp::disks::DISC_OK;
using vrlp::disks::SECTOR_BUFFER_SIZE;
using vrlp::disks::SECTOR_SIZE;
using namespace emu_detail;

std::string emu_detail::name_at(const Bytes& d, uint64_t at, size_t n) {
  std::string s;
  // The bound on d is tested before the byte is read, so a name that runs past a short buffer ends
  // there.
  for (size_t i = 0; i < n && at + i < d.size() && d[at + i] != 0; ++i) s += char(d[at + i]);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

void EMU::reset() { *this = EMU{}; }

EMU& EMU::of_main_disc() {
  static EMU volume;
  return volume;
}

int EMU::read_sectors(DiscSource& disc, uint64_t block, uint32_t byte_count, uint64_t offset) {
  block += offset / BLOCK;
  offset %= BLOCK;
  // Block 5 with offset 600 becomes block 6 with offset 88, so p is 2 * 512 + 88 = 1112 within
  // sector 1. Asking for 512 bytes then reads one sector of 2048.
  const uint64_t p = (block % 4) * BLOCK + offset;
  // Whole sectors that hold the wanted bytes; the sector buffer must hold them all.
  const uint64_t count = (uint64_t(byte_count) + p + SECTOR_SIZE - 1) / SECTOR_SIZE * SECTOR_SIZE;
  // Without the second test a large block number would wrap in the 32-bit cast and read some other
  // sector.
  if (count > SECTOR_BUFFER_SIZE || block / 4 > 0xFFFFFFFFull) return DISC_ERROR;
  const int r = disc.read_disc_sectors(uint32_t(block / 4), uint32_t(count));
  if (p != 0) {
    uint8_t* buffer = disc.sector_buffer();
    std::memmove(buffer, buffer + p, size_t(count - p));
    // The tail still holds bytes that were just moved forward; zeros keep them from showing up
    // twice.
    std::memset(buffer + (count - p), 0, size_t(p));
  }
  return r;
}

int EMU::read_bytes(DiscSource& disc, uint64_t block, uint32_t byte_count, uint64_t offset, std::vector<uint8_t>& out) {
  const int r = read_sectors(disc, block, byte_count, offset);
  out.assign(byte_count, 0);
  if (r == DISC_OK && byte_count > 0) std::memcpy(out.data(), disc.sector_buffer(), byte_count);
  return r;
}

void EMU::read_volume(DiscSource& disc) {
  folder_table_block = folder_table_blocks = data_block = blocks_per_cluster = 0;
  folder_count = 0;
  folders.assign(MAX_FOLDERS, Folder{});
  current_folder = -1;

  Bytes header;
  if (read_bytes(disc, 0, SECTOR_SIZE, 0, header) != DISC_OK) return;
  folder_table_block = u32le(header, 8);
  folder_table_blocks = u8(header, 12);
  data_block = u32le(header, 32);
  static const uint32_t cluster_blocks[] = {128, 256, 512, 1024, 2048, 4096, 8192};
  const uint8_t code = u8(header, 40);
  // Codes 1 to 7 double from 128 blocks, so code 3 gives 512; any other code is taken as 1024.
  blocks_per_cluster = code >= 1 && code <= 7 ? cluster_blocks[code - 1] : 1024;
  // The table can name more folders than there are records: only the records are read.
  folder_count = int(std::min<uint32_t>(folder_table_blocks * ENTRIES_PER_BLOCK, MAX_FOLDERS));

  Bytes table;
  // The result needs no test: a failed read leaves zeros, so each type is 0 and no folder counts
  // as in use.
  read_bytes(disc, folder_table_block, uint32_t(folder_count) * 32, 0, table);
  for (int i = 0; i < folder_count; ++i) {
    Folder& f = folders[size_t(i)];
    f.name = name_at(table, uint64_t(i) * 32, 16);
    f.type = u16le(table, uint64_t(i) * 32 + 16);
    for (int k = 0; k < DIRECTORY_BLOCKS; ++k) f.blocks[size_t(k)] = u16le(table, uint64_t(i) * 32 + 18 + 2 * k);
    f.in_use = f.type == 0x8000 || f.type == 0x4000;
  }
  for (int i = 0; i < folder_count; ++i) {
    if (!folders[size_t(i)].in_use) continue;
    // read_directory takes its folder from current_folder. After the loop this is the last folder
    // in use, so a caller sets it again before listing another.
    current_folder = i;
    read_directory(disc);
    folders[size_t(i)].banks = directory_count;
  }
}

std::vector<EMU::FolderNode> EMU::list_banks() const {
  std::vector<FolderNode> nodes;
  for (int i = 0; i < folder_count; ++i)
    if (folders[size_t(i)].in_use) nodes.push_back({folders[size_t(i)].name, 14, 15});
  return nodes;
}

// With folders 0, 2 and 5 in use, position 1 gives folder 2. The skipping must match list_banks,
// or a node would open the wrong folder.
int EMU::folder_of_node(int position) const {
  int rank = 0;
  for (int i = 0; i < folder_count; ++i) {
    if (!folders[size_t(i)].in_use) continue;
    if (rank == position) return i;
    ++rank;
  }
  return -1;
}

void EMU::read_directory(DiscSource& disc) {
  directory_count = 0;
  directory.assign(MAX_DIRECTORY, DirectoryEntry{});
  if (current_folder < 0 || current_folder >= folder_count) return;
  for (uint16_t block : folders[size_t(current_folder)].blocks) {
    if (block == NO_BLOCK) continue;
    Bytes d;
    // An unreadable block loses only its own 16 entries; the folder's other blocks are still read.
    if (read_bytes(disc, block, BLOCK, 0, d) != DISC_OK) continue;
    for (int e = 0; e < ENTRIES_PER_BLOCK && directory_count < MAX_DIRECTORY; ++e) {
      const uint64_t at = uint64_t(e) * 32;
      DirectoryEntry r;
      r.name = name_at(d, at, 16);
      r.kept_byte = u8(d, at + 17);
      r.first_cluster = u16le(d, at + 18);
      r.value = u16le(d, at + 20);
      r.type = u8(d, at + 26);
      for (size_t k = 0; k < 4; ++k) r.kept[k] = u8(d, at + 28 + k);
      if ((u8(d, at) == 0 && u8(d, at + 1) == 0) || r.value == 0 || r.type != BANK_ENTRY) continue;
      // Kept records are packed without gaps, so an index counts banks and not the entries on the
      // disc.
      directory[size_t(directory_count++)] = std::move(r);
    }
  }
}

std::vector<std::string> EMU::list_directory() const {
  std::vector<std::string> names;
  for (int i = 0; i < directory_count; ++i) names.push_back(directory[size_t(i)].name);
  return names;
}

int64_t EMU::bank_block(uint16_t cluster) const {
  // Clusters count from 1: with 1024 blocks per cluster and data_block 500, cluster 3 starts at
  // block 2548.
  return (int64_t(cluster) - 1) * int64_t(blocks_per_cluster) + int64_t(data_block);
}

bool EMU::read_sample_data(DiscSource& disc, const SF2& bank, uint32_t s, int channel, SAMPLEBUFFERS& out) {
  if (s >= bank.sample_count || s >= bank.samples.size()) return false;
  if (channel != 0 && channel != 1) return false;
  std::vector<uint8_t>& target = channel == 0 ? out.left : out.right;
  uint32_t& target_bytes = channel == 0 ? out.left_bytes : out.right_bytes;
  target.clear();
  target_bytes = 0;
  // The cast to unsigned lets the 32-bit offset field reach positions from 2 to 4 GiB.
  const uint64_t d = uint32_t(bank.samples[s].data_offset);
  const uint64_t n = uint32_t(std::max(0, bank.samples[s].data_bytes));
  if (n == 0) return true;
  if (d + n > disc.bytes_present()) return false;
  // The sectors that hold the bytes (none past the last byte, so a sample
  // that ends on the disc's last sector is read).
  const uint64_t first = d / SECTOR_SIZE, last = (d + n - 1) / SECTOR_SIZE;
  // For d = 5000 and n = 3000 the bytes lie in sectors 2 and 3, and skip is 904.
  const uint64_t sectors = last - first + 1;
  std::vector<uint8_t> data(size_t(sectors * SECTOR_SIZE + 128), 0);
  const uint64_t piece_sectors = MAX_READ / SECTOR_SIZE;
  for (uint64_t done = 0; done < sectors; done += piece_sectors) {
    const uint64_t count = std::min(piece_sectors, sectors - done);
    if (disc.read_disc_sectors(uint32_t(first + done), uint32_t(count * SECTOR_SIZE)) != DISC_OK) return false;
    std::memcpy(data.data() + done * SECTOR_SIZE, disc.sector_buffer(), size_t(count * SECTOR_SIZE));
  }
  const size_t skip = size_t(d % SECTOR_SIZE);
  if (skip) std::memmove(data.data(), data.data() + skip, size_t(n));
  // Clears what follows the sample in its last sector and the 128 spare bytes. The buffer is
  // longer than the sample, so its length is target_bytes and not the vector's size.
  std::fill(data.begin() + ptrdiff_t(n), data.end(), uint8_t(0));
  target = std::move(data);
  target_bytes = uint32_t(n);
  return true;
}
