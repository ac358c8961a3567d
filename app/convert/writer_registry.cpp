/*
 * Answers whether a destination key has a writer and runs it, both through the format table,
 * behind one shared object without state.
 */
#include "app/convert/writer_registry.h"

#include "app/form_state.h"
#include "formats/format.h"
#include "formats/wiring.h"

namespace vrlp::convert {
namespace {

class ProgramWriters : public IWriterRegistry {
 public:
  bool has(const std::string& key) const override {
    // Null means an unknown key; a known key may still lack a writer.
    const formats::DestKey* k = formats::find_dest_key(key);
    return k && k->write;
  }
  formats::WriteResult write(SF2& bank, TForm1State& form, WriterCall& call) override {
    return formats::run_writer(bank, form, call);
  }
};

}  // namespace

IWriterRegistry& program_writers() {
  static ProgramWriters writers;
  return writers;
}

}  // namespace vrlp::convert
