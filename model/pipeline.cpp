// Provisional pipeline: 16-bit PCM from the bank file only. Replaced by the
// full loader and writer pipeline.
#include "model/pipeline.h"

#include "model/io/byte_source.h"
#include "model/sf2.h"

void free_sample_buffer(TForm1State&, SAMPLEBUFFERS& b, int channel) {
  if (channel == 0) {
    b.left.clear();
    b.left_low.clear();
    b.left_bytes = 0;
  } else {
    b.right.clear();
    b.right_low.clear();
    b.right_bytes = 0;
  }
}

void load_sample_audio(TForm1State& form, uint16_t index, uint8_t, SAMPLEBUFFERS& target, int) {
  if (index >= sf2.sample_count) return;
  const SAMPLEDATA& s = sf2.samples[index];
  auto src = vrlp::io::FileSource::open(s.own_file ? s.source_path : form.FBankPath);
  if (!src || s.data_bytes <= 0 || s.data_offset < 0) return;
  std::vector<uint8_t> raw;
  src->read_clamped(uint64_t(s.data_offset), uint64_t(s.data_bytes), raw);
  target.left_bytes = uint32_t(raw.size());
  raw.resize(raw.size() + 256);
  target.left = std::move(raw);
  target.bits = 16;
}

void build_sample_buffers(TForm1State& form, uint16_t index, int channel_mode, uint8_t show_errors,
                          SAMPLEBUFFERS& target, int depth) {
  free_sample_buffer(form, target, 0);
  free_sample_buffer(form, target, 1);
  target.bits = 16;
  if (index >= sf2.sample_count) return;
  load_sample_audio(form, index, show_errors, target, depth);
  const SAMPLEDATA& s = sf2.samples[index];
  if (channel_mode == 2 && s.has_partner(sf2.sample_count)) {
    SAMPLEBUFFERS other;
    load_sample_audio(form, uint16_t(s.partner_index()), show_errors, other, depth);
    target.right = std::move(other.left);
    target.right_bytes = other.left_bytes;
  }
}

void fetch_sample_for_writer(TForm1State& form, uint16_t index, int channel_mode, int depth) {
  build_sample_buffers(form, index, channel_mode, 1, sf2.writer_buffers, depth);
}
