#include "app/convert/writer_registry.h"

#include "model/audio_writer.h"
#include "model/writers.h"
#include "platform/host.h"

namespace vrlp::convert {
namespace {

class ProgramWriters : public IWriterRegistry {
 public:
  bool has(const std::string& key) const override {
    if (key == "wav" || key == "aif" || key == "flac") return true;
    return find_writer(key) != nullptr;
  }
  void write(TForm1State& form, WriterCall& call) override {
    if (call.sample >= 0) {
      const uint16_t index = uint16_t(call.sample);
      if (call.key == "wav") audio.write_wave(form, call.path, index);
      else if (call.key == "aif") audio.write_aiff(form, call.path, index);
      else if (call.key == "flac") audio.write_flac(form, call.path, index);
      return;
    }
    const BankWriter* w = find_writer(call.key);
    if (!w) return;
    std::string error;
    if (!(*w)(form, call.bank_index, call.path, &error) && !error.empty()) progress_status(error);
  }
};

}  // namespace

IWriterRegistry& program_writers() {
  static ProgramWriters writers;
  return writers;
}

}  // namespace vrlp::convert
