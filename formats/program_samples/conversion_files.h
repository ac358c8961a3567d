// The sample files one conversion has written, known by what they hold, so
// that a later program of the same conversion that needs the same file
// refers to it instead of writing a numbered copy. A conversion keeps its
// list as its ConversionRun's state (run.state<ConversionSampleFiles>()).
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class SF2;

namespace vrlp::formats {

// What a written sample file holds, as far as one conversion tells samples
// apart: the bank and sample the audio came from (a partner's too, for a
// pair written as one stereo file) and what the writer put around the audio.
struct SampleFileContent {
  int32_t bank_index = 0;  // the bank's place in the conversion's list
  int32_t sample = -1, partner = -1, channels = 1, bits = 16;
  int32_t rate = 0, root_key = 0;
  double fine_tune = 0;
  int32_t looped = 0, loop_start = 0, loop_end = 0;
  std::string extra;  // anything else a writer puts into the file
  // The bank's sample as it is stored (its data, name and length), so that
  // two banks of one place in the list never look alike.
  int32_t data_offset = 0, data_bytes = 0;
  std::string name;
};

// The content of sample index of bank with the sample's own rate, root,
// tuning and loop; a writer changes what it writes differently.
SampleFileContent sample_file_content(const SF2& bank, int32_t bank_index, int32_t index);

class ConversionSampleFiles {
 public:
  // Forgets every file and encoding.
  void clear() {
    files_.clear();
    encoded_.clear();
    encoded_bytes_ = 0;
  }
  // The path of the file in folder (ending in "/") written in this
  // conversion with this content and still there; "" when there is none.
  std::string find(const std::string& folder, const SampleFileContent& content);
  // Records a file written in this conversion.
  void add(const std::string& folder, const std::string& path, const SampleFileContent& content);

  // For writers that embed their samples: the sample encoded once in this
  // conversion (kind names the encoding), nullptr when it was not kept.
  const std::vector<uint8_t>* encoded(const std::string& kind, const SampleFileContent& content) const;
  // Keeps an encoding for later programs of the conversion, up to a memory
  // limit beyond which each program encodes its own again.
  void keep_encoded(const std::string& kind, const SampleFileContent& content, std::vector<uint8_t> bytes);
  static constexpr size_t ENCODED_LIMIT = size_t(512) << 20;

 private:
  std::unordered_map<std::string, std::string> files_;  // folder and content -> path
  std::unordered_map<std::string, std::vector<uint8_t>> encoded_;  // kind and content -> bytes
  size_t encoded_bytes_ = 0;
};

}  // namespace vrlp::formats
