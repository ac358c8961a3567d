#include "formats/program_samples/conversion_files.h"

#include <cstdio>

#include "model/bank_model.h"
#include "model/file_names.h"

namespace vrlp::formats {
namespace {

std::string key_of(const std::string& folder, const SampleFileContent& c) {
  char numbers[300];
  std::snprintf(numbers, sizeof numbers, "%d %d %d %d %d %d %d %.6f %d %d %d %d %d", c.bank_index, c.sample, c.partner,
                c.channels, c.bits, c.rate, c.root_key, c.fine_tune, c.looped, c.loop_start, c.loop_end,
                c.data_offset, c.data_bytes);
  std::string key = folder;
  key += '\n';
  key += numbers;
  key += '\n';
  key += c.name;
  key += '\n';
  key += c.extra;
  return key;
}

}  // namespace

SampleFileContent sample_file_content(const SF2& bank, int32_t bank_index, int32_t index) {
  SampleFileContent c;
  c.bank_index = bank_index;
  c.sample = index;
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
  // The bank's caption, and the sample's edits, which change its audio.
  c.name = get_text(s.name) + '\n' + get_text(bank.caption) + '\n' + s.edit_script;
  return c;
}

std::string ConversionSampleFiles::find(const std::string& folder, const SampleFileContent& content) {
  auto it = files_.find(key_of(folder, content));
  if (it == files_.end()) return {};
  // A file removed since is written again.
  if (!vrlp::name_taken(it->second)) {
    files_.erase(it);
    return {};
  }
  return it->second;
}

void ConversionSampleFiles::add(const std::string& folder, const std::string& path, const SampleFileContent& content) {
  files_[key_of(folder, content)] = path;
}

const std::vector<uint8_t>* ConversionSampleFiles::encoded(const std::string& kind,
                                                           const SampleFileContent& content) const {
  auto it = encoded_.find(key_of(kind, content));
  return it == encoded_.end() ? nullptr : &it->second;
}

void ConversionSampleFiles::keep_encoded(const std::string& kind, const SampleFileContent& content,
                                         std::vector<uint8_t> bytes) {
  if (bytes.empty() || encoded_bytes_ + bytes.size() > ENCODED_LIMIT) return;
  auto [it, added] = encoded_.emplace(key_of(kind, content), std::move(bytes));
  if (added) encoded_bytes_ += it->second.size();
}

}  // namespace vrlp::formats
