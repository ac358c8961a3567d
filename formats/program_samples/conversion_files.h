// The sample files one conversion has written, known by what they hold, so
// that a later program of the same conversion that needs the same file
// refers to it instead of writing a numbered copy. A conversion keeps its
// list as its ConversionRun's state (run.state<ConversionSampleFiles>()).
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class SF2;

namespace vrlp::io {
class ByteSink;
class ByteSource;
}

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

// The content as one text, after prefix (a folder, a kind of data): equal
// texts for equal contents.
std::string content_key(const std::string& prefix, const SampleFileContent& content);

class ConversionSampleFiles {
 public:
  ConversionSampleFiles();
  ~ConversionSampleFiles();
  ConversionSampleFiles(const ConversionSampleFiles&) = delete;
  ConversionSampleFiles& operator=(const ConversionSampleFiles&) = delete;

  // Forgets every file and encoding.
  void clear();
  // The path of the file in folder (ending in "/") written in this
  // conversion with this content; "" when there is none, or when it was
  // gone at its first reuse (once there then, it is taken to stay).
  std::string find(const std::string& folder, const SampleFileContent& content);
  // Records a file written in this conversion.
  void add(const std::string& folder, const std::string& path, const SampleFileContent& content);

  // For writers that embed their samples: each encoding kept goes into one
  // unnamed temporary file of the conversion, so that memory stays the same
  // however many there are. Where the sample encoded once in this conversion
  // (kind names the encoding) lies in encodings(); none when it was not kept.
  struct Encoding {
    uint64_t offset = 0, size = 0;
  };
  std::optional<Encoding> encoded(const std::string& kind, const SampleFileContent& content) const;
  // What tells one kept encoding from another: kind and content as one text.
  static std::string encoding_key(const std::string& kind, const SampleFileContent& content);
  // The same as encoded, by that text.
  std::optional<Encoding> encoded(const std::string& key) const;
  // Keeps an encoding for later programs of the conversion, up to a limit
  // beyond which (or when the temporary file cannot be written) each
  // program encodes its own again.
  std::optional<Encoding> keep_encoded(const std::string& kind, const SampleFileContent& content,
                                       const std::vector<uint8_t>& bytes);
  // The same for an encoding that write makes straight into the temporary
  // file through the sink it is given; false from write (or a failed sink)
  // keeps nothing.
  std::optional<Encoding> keep_encoded(const std::string& kind, const SampleFileContent& content,
                                       const std::function<bool(io::ByteSink&)>& write);
  const io::ByteSource& encodings() const;
  // The open file encodings() reads, at the same offsets; -1 while there is none.
  int encodings_fd() const;
  // The CRC-32 of a kept encoding's bytes, worked out at the first asking;
  // false when they could not be read.
  bool encoding_crc(const Encoding& e, uint32_t& crc);
  static constexpr uint64_t ENCODED_LIMIT = uint64_t(4) << 30;

 private:
  class Store;  // the temporary file
  struct Written {
    std::string path;
    bool looked = false;  // found still there at a reuse
  };
  std::unordered_map<std::string, Written> files_;  // folder and content -> the file
  std::unordered_map<std::string, Encoding> encoded_;   // kind and content -> place in the store
  std::unique_ptr<Store> store_;
  std::map<uint64_t, uint32_t> crcs_;  // by offset in the store
};

}  // namespace vrlp::formats
