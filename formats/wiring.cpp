#include "formats/wiring.h"

#include "disks/disc_source.h"
#include "model/bank_model.h"
#include "model/pipeline.h"

namespace vrlp::formats {

ReadResult run_reader(TForm1State& form, const FormatDescriptor& f, const io::ByteSource* file,
                      const std::string& path, int32_t entry) {
  ReadResult r;
  if (!f.read) return r;
  ReadInputs in{sf2, file, path, entry, form, host_reporter()};
  if (f.kind == SourceKind::Disc) in.disc = &disks::main_disc();
  r = f.read(in);
  if (r.message_shown) form.FCurPreset = -1;
  return r;
}

bool ModelSamples::fetch(uint16_t index, int channel_mode, int depth, SAMPLEBUFFERS& out) {
  form_.FReadErrors = 0;
  fetch_sample(form_, index, channel_mode, depth, out);
  return form_.FReadErrors == 0;
}

std::string ModelSamples::source_file(uint16_t index) { return sample_source_file(form_, index); }

std::string sample_source_file(const TForm1State& form, uint16_t index) {
  if (index >= sf2.sample_count || index >= sf2.samples.size()) return std::string();
  if (sf2.source_format == SOURCE_WAVE) return form.path_of(index);
  const SAMPLEDATA& s = sf2.samples[index];
  return s.own_file ? s.source_path : std::string();
}

WriteResult run_writer(TForm1State& form, WriterCall& call) {
  WriteResult r;
  const DestKey* key = find_dest_key(call.key);
  if (!key || !key->write) return r;
  ModelSamples samples(form);
  WriteInputs in{sf2, form, call.key, call.path, call.bank_index, call.preset, call.sample, call.instrument,
                 call.version, call.partition, call.bank_name, call.source_path, call.temporary != 0,
                 samples, host_reporter()};
  in.tyros = call.tyros;
  in.replace_existing = call.replace_existing;
  if (call.sample >= 0) {
    in.audio = &sf2.writer_buffers;
    in.source_path = sample_source_file(form, uint16_t(call.sample));
  }
  r = key->write(in);
  if (!r.path.empty()) call.path = r.path;
  form.FWrittenSize = int32_t(std::min<int64_t>(r.written_size, 0x7FFFFFFF));
  // The audition's file shows its failures in a box of its own.
  if (!r.ok && !r.error.empty() && !call.temporary) host_reporter().status(r.error);
  return r;
}

}  // namespace vrlp::formats
