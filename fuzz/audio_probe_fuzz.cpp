// Loose audio files end to end: the input, served from memory as a file of
// the kind its first byte picks, is probed, made a one-sample bank from the
// probe's record, loaded at a depth the second byte picks (with the view's
// 16-bit reduction and waveform columns) and written back as WAV, which
// copies the chunks of the fuzzed source file.
#include <stdlib.h>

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
#include "model/pipeline.h"
#include "model/sample_loader.h"

using namespace vrlp::formats;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static const char* const exts[] = {".wav", ".aif", ".ogg", ".s", ".flac", ".tds", ".tdm", ".scl"};
  const uint8_t pick = data[0], opts = data[1];
  const std::string path = std::string("/fuzz-input/in") + exts[pick % 8];
  vrlp::io::MemoryFiles files;
  files.add(path, data + 2, size - 2);

  SF2 bank;
  AUDIO audio;
  TForm1State form;
  form.settings.WaveShowCompressed = (opts & 0x40) != 0;
  form.FDither = (opts & 0x80) ? 1 : 0;
  static const int depths[] = {0, 16, 24, 32};
  const int depth = depths[opts & 3];

  ProbeInputs in;
  in.path = path;
  in.show_compressed = form.settings.WaveShowCompressed != 0;
  ProbeResult r;
  switch (pick % 8) {
    case 0: case 7: in.name = "in.wav"; r = ProbeWave(in); break;
    case 1: in.name = "in.aif"; r = ProbeAiff(in); break;
    case 2: in.name = "in.ogg"; r = ProbeOgg(in); break;
    case 3: in.name = "in.s"; r = ProbeRaw(in); break;
    case 4: in.name = "in.flac"; r = ProbeFlac(in); break;
    default: in.name = "in.tds"; r = ProbeTripleDat(in); break;
  }
  if (r.accepted) {
    form.FWaveRecords += r.record;
    WaveRecord rec;
    if (!parse_wave_record(form.FWaveRecords, 0, rec)) abort();  // a probe's own record must parse
    form.FPathList.push_back({true, path});
    std::vector<WaveListNode> nodes{r.node};
    bank.source_format = SOURCE_WAVE;
    build_wave_bank(bank, form, nodes);
    if (bank.sample_count == 1) {
      SAMPLEBUFFERS view;
      build_sample_buffers(bank, form, 0, 2, 1, view, 32);
      prepare_display_pcm(form.settings, view);
      const int32_t frames = int32_t(view.left_bytes / 2);
      if (frames > 0) {
        compute_waveform_points(view, form, 0, 800, 0, frames, frames);
        compute_waveform_points(view, form, 1, 5000, frames / 3, frames / 2 + 1, frames);
      }
      SAMPLEBUFFERS writer_buffers;
      fetch_sample_for_writer(bank, form, 0, (opts & 4) ? 1 : 2, depth, writer_buffers);
      audio.write_wave(bank, writer_buffers, form, vrlp::fuzz::temp_folder() + "/out.wav", 0);
      if (opts & 8) audio.write_aiff(bank, writer_buffers, vrlp::fuzz::temp_folder() + "/out.aif", 0);
    }
  }
  return 0;
}
