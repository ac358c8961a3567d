/*
 * Maps keys to byte ranges in files held open by descriptor. The entries of one file share one
 * Source, so closing it makes them all stale at once, and find drops a stale entry when it meets
 * one. A separate check on the bank tells whether audio can be reused.
 */
#include "formats/program_samples/written_runs.h"

#include <unistd.h>

#include "model/bank_model.h"
#include "model/window_state.h"

namespace vrlp::formats {

struct WrittenRuns::Source {
  explicit Source(int f) : fd(f) {}
  ~Source() { close(); }
  void close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  int fd;
};

WrittenRuns::~WrittenRuns() = default;

std::optional<WrittenRuns::Place> WrittenRuns::find(const std::string& key) {
  const auto it = runs_.find(key);
  if (it == runs_.end()) return std::nullopt;
  if (it->second.source->fd < 0) {
    runs_.erase(it);
    return std::nullopt;
  }
  return Place{it->second.source->fd, it->second.offset, it->second.bytes, it->second.values};
}

void WrittenRuns::keep(int reader, Pending&& runs) {
  if (reader < 0) return;
  // Made before the empty test, so that its destructor closes reader on the early return.
  auto source = std::make_shared<Source>(reader);
  if (runs.empty()) return;
  // A key already present now points into this newer file.
  for (Pending::Run& r : runs.runs_) runs_[std::move(r.key)] = Entry{source, r.offset, r.bytes, r.values};
  open_.push_back(std::move(source));
  while (open_.size() > OPEN_LIMIT) {
    open_.front()->close();
    open_.pop_front();
  }
}

void WrittenRuns::clear() {
  runs_.clear();
  open_.clear();
}

bool audio_repeats(const SF2& bank, const FormOptions& options, int32_t index, int32_t partner) {
  if (g_dither_switch) return false;
  if (!options.FDither) return true;
  // Dither only touches words whose depth changes.
  for (const int32_t i : {index, partner}) {
    if (i < 0) continue;
    // An index outside the bank gives false too.
    if (uint32_t(i) >= bank.sample_count || size_t(i) >= bank.samples.size() || bank.samples[size_t(i)].bits != 16)
      return false;
  }
  return true;
}

}  // namespace vrlp::formats
