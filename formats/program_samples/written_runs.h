// Byte runs that the output files of one conversion already hold, known by
// what they hold, so that a later file of the same conversion that needs the
// same bytes (a sample's words in the byte order of a format that embeds its
// samples) has the kernel copy them from there (FileSink::copy_from) instead
// of fetching and turning them again. A conversion keeps them as its
// ConversionRun's state (run.state<WrittenRuns>()).
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class SF2;
struct FormOptions;

namespace vrlp::formats {

class WrittenRuns {
 public:
  WrittenRuns() = default;
  ~WrittenRuns();
  WrittenRuns(const WrittenRuns&) = delete;
  WrittenRuns& operator=(const WrittenRuns&) = delete;

  // Where a file of this conversion that took its name holds the bytes
  // known by key: read them from fd (open for as long as the run keeps it).
  // values: what the writer worked out from the bytes and keeps with them.
  using Values = std::array<uint64_t, 2>;
  struct Place {
    int fd = -1;
    uint64_t offset = 0, bytes = 0;
    Values values{};
  };
  std::optional<Place> find(const std::string& key);

  // The runs of one file while it is written; they are found only once the
  // file took its name and keep() got them.
  class Pending {
   public:
    void add(std::string key, uint64_t offset, uint64_t bytes, Values values = {}) {
      runs_.push_back({std::move(key), offset, bytes, values});
    }
    bool empty() const { return runs_.empty(); }

   private:
    friend class WrittenRuns;
    struct Run {
      std::string key;
      uint64_t offset, bytes;
      Values values;
    };
    std::vector<Run> runs_;
  };
  // Takes over reader (FileSink::reader() of the file, taken before its
  // commit; closed here when -1 or not needed) and the file's runs. Each key
  // is found in the newest file that holds it; past OPEN_LIMIT open files
  // the oldest is closed and its runs forgotten.
  void keep(int reader, Pending&& runs);
  // Closes every file and forgets every run.
  void clear();
  static constexpr size_t OPEN_LIMIT = 32;

 private:
  struct Source;
  struct Entry {
    std::shared_ptr<Source> source;
    uint64_t offset = 0, bytes = 0;
    Values values{};
  };
  std::deque<std::shared_ptr<Source>> open_;
  std::unordered_map<std::string, Entry> runs_;
};

// True when fetching sample index (with its partner, -1 none) gives the same
// words each time: nothing dithers them with fresh noise.
bool audio_repeats(const SF2& bank, const FormOptions& options, int32_t index, int32_t partner);

}  // namespace vrlp::formats
