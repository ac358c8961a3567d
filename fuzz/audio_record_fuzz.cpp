// Wave records of any field values over a file of any content: the bank
// builder and the loose-audio loader must cope with whatever a probe of a
// damaged file could have recorded (channels, bits, block align, data kind,
// offsets and loops), at every depth request, through the writer pipeline and
// the WAV writer.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/form_state.h"
#include "formats/audio/audio_writer.h"
#include "formats/audio/flac_codec.h"
#include "formats/audio/probes.h"
#include "formats/audio/wave_bank.h"
#include "fuzz/fuzz_temp.h"
#include "model/bank_model.h"
#include "model/io/byte_source.h"
#include "model/io/endian.h"
#include "model/pipeline.h"
#include "model/sample_loader.h"

using namespace vrlp::formats;
using namespace vrlp::io;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t HEAD = 28;
  if (size < HEAD) return 0;
  const uint8_t opts = data[0];
  WaveRecord r;
  r.kind = uint16_t(data[1] % 12);
  r.tag = (data[2] & 1) ? 3 : 1;
  r.channels = uint16_t(data[3] % 4);
  r.rate = get_u32le(data + 4);
  r.bits = uint16_t(data[8] % 72);
  r.align = get_u16le(data + 9) % 24;
  r.data_offset = get_u32le(data + 11) & ((opts & 0x20) ? 0xFFFFFFFFu : 0xFFFu);
  r.data_size = get_u32le(data + 15) & ((opts & 0x10) ? 0xFFFFFFFFu : 0xFFFFu);
  r.loop = data[19] & 1;
  r.loop_start = get_u32le(data + 20) & 0xFFFF;
  r.loop_end = get_u32le(data + 24) & 0x1FFFF;
  r.fine_tune = int16_t(get_u16le(data + 2));
  r.root = data[9];

  const std::string path = "/fuzz-input/in.bin";
  MemoryFiles files;
  files.add(path, data + HEAD, size - HEAD);
  SF2 bank;
  AUDIO audio;
  TForm1State form;
  form.FDither = (opts & 0x80) ? 1 : 0;
  bank.source_format = SOURCE_WAVE;
  form.FWaveRecords = format_wave_record(r);
  form.FPathList.push_back({true, path});
  std::vector<WaveListNode> nodes{{"in.wav", 0, 0, -1}};
  build_wave_bank(bank, form, nodes);
  static const int depths[] = {0, 16, 24, 32};
  const int depth = depths[opts & 3];
  if (bank.sample_count == 1) {
    if (opts & 0x40) bank.samples[0].xfade_length = int32_t(data[5]) * 4;
    SAMPLEBUFFERS writer_buffers;
    fetch_sample_for_writer(bank, form, 0, (opts & 4) ? 1 : 2, depth, writer_buffers);
    audio.write_wave(bank, writer_buffers, form, vrlp::fuzz::temp_folder() + "/out.wav", 0);
    if (opts & 8) audio.write_aiff(bank, writer_buffers, vrlp::fuzz::temp_folder() + "/out.aif", 0);
  }
  return 0;
}
