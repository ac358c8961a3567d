// Feeds one input, served from memory as a file, to the MPC sample probe and
// loads the audio its record describes.
#include <cstdint>
#include <string>

#include "app/form_state.h"
#include "formats/audio/probes.h"
#include "formats/audio/wave_bank.h"
#include "formats/mpc/mpc.h"
#include "model/io/byte_source.h"

// Sends the input through three stages: the probe turns it into a record, the record is parsed
// into wave fields, and those fields fill one sample for the audio loader; a record that does not
// parse ends the run early.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = "/fuzz-input/input.snd";
  vrlp::io::MemoryFiles files;
  files.add(path, data, size);
  vrlp::formats::ProbeInputs in;
  in.path = path;
  in.name = "input.snd";
  const vrlp::formats::ProbeResult r = vrlp::formats::read_mpc_sample_header(in);
  vrlp::formats::WaveRecord w;
  if (!vrlp::formats::parse_wave_record(r.record, 0, w)) return 0;
  static SF2 bank;
  // The bank outlives each call, so assigning fresh samples clears what the previous input left in
  // both slots.
  bank.samples.assign(2, SAMPLEDATA{});
  bank.sample_count = 1;
  SAMPLEDATA& s = bank.samples[0];
  s.file_kind = int16_t(w.kind);
  s.encoding = int16_t(w.tag);
  s.channels = int16_t(w.channels);
  s.interleaved = w.channels == 2;
  s.bits = int16_t(w.bits);
  s.data_offset = int32_t(w.data_offset);
  s.data_bytes = int32_t(w.data_size);
  TForm1State form;
  SAMPLEBUFFERS b;
  SampleRequest req{bank, 0, 0, b, 16, path, form, {}};
  load_audio_file(req);
  return 0;
}
