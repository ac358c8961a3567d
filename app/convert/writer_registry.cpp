#include "app/convert/writer_registry.h"

#include "app/form_state.h"
#include "formats/dls_giga/giga.h"
#include "formats/format.h"
#include "formats/program_samples/conversion_files.h"
#include "formats/sfz/sfzet.h"
#include "formats/wiring.h"
#include "formats/wusik/wusik.h"

namespace vrlp::convert {
namespace {

class ProgramWriters : public IWriterRegistry {
 public:
  bool has(const std::string& key) const override {
    const formats::DestKey* k = formats::find_dest_key(key);
    return k && k->write;
  }
  formats::WriteResult write(TForm1State& form, WriterCall& call) override { return formats::run_writer(form, call); }
  void begin_conversion() override {
    sfzet.saved_files.clear();
    formats::conversion_sample_files().clear();
  }
  void new_dls_collection_id() override { giga.make_dls_id(); }
  // The status lines number the instruments over a whole conversion.
  void begin_bank(const std::string& key) override {
    if (key.rfind("gig", 0) == 0) giga.instrument_counter = 0;
  }
  void reset_wusik_run() override { wusik.reset_run(); }
  std::string wusik_data_directory(const TForm1State& form) override { return ::wusik_data_directory(form); }
};

}  // namespace

IWriterRegistry& program_writers() {
  static ProgramWriters writers;
  return writers;
}

}  // namespace vrlp::convert
