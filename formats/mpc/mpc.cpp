// AKAI MPC2000 and MPC2000XL samples (.snd): a short little-endian header
// and 16-bit audio, all left frames before all right ones in a stereo file.
// Loose .snd files are listed with the other audio files; the "mpcsample"
// key writes the current sample as type 2 or type 4.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <soxr.h>

#include "formats/audio/probes.h"
#include "formats/audio/wave_bank.h"
#include "formats/builtin.h"
#include "formats/format.h"
#include "formats/mpc/mpc.h"
#include "formats/held_spans.h"
#include "formats/write_failure.h"
#include "model/io/byte_sink.h"
#include "model/file_names.h"
#include "model/io/byte_source.h"
#include "model/io/chunks.h"
#include "model/io/endian.h"

namespace vrlp::formats {

using io::get_u16le;
using io::get_u32le;

ProbeResult read_mpc_sample_header(const ProbeInputs& in) {
  WaveRecord r;
  r.index = uint16_t(in.index);
  r.kind = MPC_TYPE_2;
  r.tag = 1;
  r.channels = 1;
  r.rate = 44100;
  r.bits = 16;
  r.align = 2;
  r.root = 60;
  uint8_t h[1024] = {};
  uint64_t size = 0;
  if (auto src = io::open_source(in.path)) {
    src->read_at(0, h, sizeof h);
    size = src->size();
  }
  uint64_t offset = 38;
  if (h[1] == 0) {
    r.kind = MPC_TYPE_0;
    offset = 27;
  } else if (h[1] == 4) {
    r.kind = MPC_TYPE_4;
    offset = 42;
    if (h[38] == 1) {
      // The header keeps the loop's last frame and its length.
      const uint32_t last = get_u32le(h + 26), length = get_u32le(h + 34);
      r.loop = 1;
      r.loop_start = length <= last ? last - length : 0;
      r.loop_end = last == 0xFFFFFFFFu ? last : last + 1;
    }
    const uint16_t rate = get_u16le(h + 40);
    r.rate = rate < 20 ? 44100 : rate;
  }
  r.data_offset = uint32_t(offset);
  r.data_size = uint32_t(std::min<uint64_t>(size > offset ? size - offset : 0, 0xFFFFFFFFu));
  if (h[21] == 1) {
    r.channels = 2;
    r.align = 4;
  }
  ProbeResult res;
  res.accepted = true;
  res.record = format_wave_record(r);
  res.node.text = name_without_extension(in.name);
  res.node.image = res.node.selected_image = 34;
  return res;
}

namespace {

// One channel's 16-bit frames, resampled from one rate to another by
// libsoxr's high-quality converter; the length follows the rates. No dither:
// the same sample always gives the same file.
std::vector<int16_t> resampled(const std::vector<int16_t>& frames, double from, double to) {
  std::vector<int16_t> out(size_t(std::llround(double(frames.size()) * to / from)));
  if (frames.empty() || out.empty()) return out;
  soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
  io.flags |= SOXR_NO_DITHER;
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  size_t done = 0;
  if (soxr_oneshot(from, to, 1, frames.data(), frames.size(), nullptr, out.data(), out.size(), &done, &io, &quality,
                   nullptr))
    std::fill(out.begin(), out.end(), int16_t(0));
  return out;
}

std::vector<int16_t> words(const std::vector<uint8_t>& data, uint32_t frames) {
  std::vector<int16_t> out(frames);
  for (uint32_t i = 0; i < frames; ++i) out[i] = io::get_i16le(data.data() + size_t(i) * 2);
  return out;
}

}  // namespace

WriteResult write_mpc_sample(const WriteInputs& in) {
  WriteResult res;
  res.path = in.path;
  if (in.sample < 0 || uint32_t(in.sample) >= in.bank.sample_count || size_t(in.sample) >= in.bank.samples.size())
    return res;
  const SAMPLEDATA& s = in.bank.samples[size_t(in.sample)];
  SAMPLEBUFFERS fetched;
  const SAMPLEBUFFERS* audio = in.audio;
  if (!audio) {
    in.samples.fetch(uint16_t(in.sample), s.channels == 2 ? 2 : 1, 16, fetched);
    audio = &fetched;
  }
  if (audio->bits != 16 && (audio->left_bytes || audio->right_bytes)) {
    res.error = "MPC samples hold 16-bit audio; this sample came at another depth.";
    return res;
  }
  // A loose file read in part says so: the sample written holds less.
  tell_partial_read(in, *audio);
  std::vector<int16_t> left = words(audio->left, audio->left_bytes / 2);
  std::vector<int16_t> right = audio->right.empty() ? std::vector<int16_t>{} : words(audio->right, audio->right_bytes / 2);
  const int type = in.options.FMpcType == 4 ? 4 : 2;
  // Type 2 has no rate field: players take its audio as 44,100 Hz.
  if (type == 2 && s.rate > 0 && SF2::round_int(s.rate) != 44100) {
    left = resampled(left, s.rate, 44100.0);
    right = resampled(right, s.rate, 44100.0);
  }
  const uint32_t n = uint32_t(std::max(left.size(), right.size()));
  const bool stereo = !right.empty();

  std::string name = fit_name(name_without_extension(in.path), 16);
  name.resize(16, ' ');
  io::ByteWriter w;
  w.u8(1);
  w.u8(uint8_t(type));
  w.raw(name.data(), 16);
  w.u8(0);
  w.u8(100);
  w.u8(type == 4 ? 136 : 0);
  w.u8(stereo ? 1 : 0);
  w.zeros(4);
  if (type == 2) {
    w.u32le(n);
    w.u32le(n);
    w.zeros(4);
  } else {
    // The loop inside the frames written and in order; one with nothing
    // left inside them is not written.
    const HeldSpan loop = held_loop(s.loop_start, s.loop_end, n);
    const bool looped = s.loop_mode != 0 && !loop.empty();
    if (s.loop_mode != 0 && loop.held) in.report.status(loop_held_text(in.options.FLanguage, get_text(s.name), looped));
    const int64_t last = looped ? int64_t(loop.end) - 1 : 0;
    const int64_t length = looped ? last - loop.start : 0;
    w.u32le(uint32_t(last));
    w.u32le(n);
    w.u32le(uint32_t(length));
    w.u8(looped ? 1 : 0);
    w.u8(1);
    int64_t rate = SF2::round_int(s.rate);
    for (int i = 0; i < 4 && rate > 65535; ++i) rate >>= 1;
    w.u16le(uint16_t(std::clamp<int64_t>(rate, 0, 65535)));
  }
  // A shorter channel is padded with silence.
  auto channel = [&](const std::vector<int16_t>& frames) {
    for (int16_t v : frames) w.u16le(uint16_t(v));
    w.zeros(size_t(n - frames.size()) * 2);
  };
  channel(left);
  if (stereo) channel(right);

  int code = 0;
  if (!io::write_file_atomically(in.path, w.bytes(), &code,
                                 in.replace_existing ? io::Existing::Replace : io::Existing::Keep)) {
    res.error = cant_write(in.options, in.path, code);
    res.system_error = code;
    return res;
  }
  res.ok = true;
  res.written_size = int64_t(w.size());
  return res;
}

namespace {

// The "MPC_TEMPLATE" panel: the sample type.
void mpc_panel(const DialogValues& v, int32_t language, DialogPanel& p) {
  const bool pl = language == 1;
  p.checked[1201] = v.options.FMpcType == 2;
  p.checked[1202] = v.options.FMpcType == 4;
  p.text[1201] = pl ? "MPC Sample typ 2 (np. MPC-3000)" : "MPC Sample type 2 (ex. MPC-3000)";
  p.text[1202] = pl ? "MPC Sample typ 4 (np. MPC-2000) + informacje loop"
                    : "MPC Sample type 4 (ex. MPC-2000) + loop info included";
}

void mpc_command(const DialogValues& v, const DialogCommand& c) {
  if (c.code == 0 && c.id == 1201) v.options.FMpcType = 2;
  if (c.code == 0 && c.id == 1202) v.options.FMpcType = 4;
}

}  // namespace

void register_mpc_formats() {
  register_destination(SOURCE_WAVE,
      DestKey{.key = "mpcsample", .menu_item = "Menu_Dest_MPC_Sample", .caption = "SND - Akai MPC Sample", .extension = ".snd", .filter = "MPC - Akai MPC Sample", .pattern = "*.mpc", .dialog_template = "MPC_TEMPLATE", .output = Output::Samples, .menu_order = 30, .section = 1, .tree_filter = "SND - Akai MPC Sample", .tree_pattern = "*.snd", .sample_depth = 16, .write = write_mpc_sample, .dialog_init = mpc_panel, .dialog_command = mpc_command});
  AudioKind k;
  k.kind = 6;
  k.extensions = {".snd"};
  k.probe = read_mpc_sample_header;
  k.label = "Akai MPC Samples";
  k.search_slot = 63;
  k.item = "Menu_MPC_Sample";
  k.caption = "Akai MPC Sample   (*.snd)";
  k.key = "mpcsample";
  k.picture = 143;
  k.menu_order = 20;
  register_audio_kind(std::move(k));
}

}  // namespace vrlp::formats
