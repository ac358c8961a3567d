// Raw sample data of any byte count through the conversions of the sample
// loader: byte swapping, the float peak limit, the tripleDAT block
// interleaver, the channel split at every bits code and depth request, the
// view's 16-bit reduction and its waveform columns; the same bytes also go
// through the Ogg comment parser and, as text, the wave-record parsers.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/form_state.h"
#include "formats/audio/audio_writer.h"
#include "formats/audio/probes.h"
#include "formats/audio/wave_bank.h"
#include "model/bank_model.h"
#include "model/pipeline.h"
#include "model/sample_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  static const int codes[] = {8, 16, 24, 32, BITS_FLOAT32, BITS_FLOAT64, 12, 0};
  static const int depths[] = {0, 16, 24, 32};
  const int bits = codes[data[0] & 7];
  const uint8_t interleaved = (data[0] >> 3) & 1;
  const int depth = depths[(data[0] >> 4) & 3];
  const int swap_width = data[1] & 31;
  const int channels = (data[1] >> 5) & 3;
  TForm1State form;
  form.FDither = (data[0] & 0x40) ? 1 : 0;
  SF2 bank;
  form.settings.MME24bitPlayback = data[2] & 1;
  const uint32_t claimed = data[3];  // a byte count the caller may get wrong, by a little

  std::vector<uint8_t> raw(data + 4, data + size);
  uint32_t bytes = uint32_t(raw.size());
  reverse_words(raw.data(), bytes, swap_width);
  if (data[2] & 2) {
    interleave_blocks(raw, bytes, channels, 16);
  }
  limit_float_peak(raw.data(), bytes, bits);
  ensure_room(raw, bytes, RAW_SLACK);
  SAMPLEBUFFERS b;
  deinterleave_stereo_pcm(form, interleaved, bits, raw, (data[2] & 4) ? bytes + claimed : bytes, b, depth);
  if (b.left_bytes > b.left.size() || b.right_bytes > b.right.size()) __builtin_trap();
  prepare_display_pcm(form.settings, b);
  const int32_t frames = int32_t(b.left_bytes / 2);
  compute_waveform_points(b, form, 0, 64 + data[3] * 32, int32_t(claimed) % (frames + 1), frames + 1, frames);
  compute_waveform_points(b, form, 1, 4096, 0, 1 + frames / 2, frames);

  const std::string text(reinterpret_cast<const char*>(data), size);
  OggTags tags;
  parse_ogg_comment(text, tags);
  if (tags.root < 0 || tags.root > 127) __builtin_trap();
  vrlp::formats::WaveRecord rec;
  vrlp::formats::parse_wave_record(text, 0, rec);
  form.FWaveRecords = text;
  std::vector<WaveListNode> nodes(text.size() / 100 + 1);
  build_wave_bank(bank, form, nodes);
  return 0;
}
