/*
 * Turns the in-memory bank image into the bytes of a bank file, and supplies the header, name,
 * padding and interleaving helpers used for sample files. Parameters go out through put_params and
 * come back through apply_param; both follow one table, so the stored widths agree. The bank is
 * built in two steps: encode_bank_presets lays down a header with zero counts and the presets'
 * chunks, then finish_bank_file appends the sample chunks and patches size and counts. The second
 * step needs each sample's file number, offset and length, so it runs after the audio has been
 * placed.
 */
#include "formats/native/bank_image.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "formats/native/newformat.h"
#include "model/bank_model.h"
#include "model/io/endian.h"

namespace vrlp::native {

const std::vector<ParamRule>& params() {
  using Z = SYNTH_ZONE;
  // The row order is the order of the entries in the file, as put_params walks the table from the
  // top. The member pointer's type selects the stored form, so changing a field's type in
  // SYNTH_ZONE changes how its entry is written and read.
  static const std::vector<ParamRule> table = {
      {0, &Z::start_override, 0},
      {1, &Z::end_override, 0},
      {2, &Z::key_fade, 0},
      {3, &Z::vel_fade, 0},
      {5, &Z::mod_lfo_to_pitch, 0},
      {6, &Z::vib_lfo_to_pitch, 0},
      {7, &Z::mod_env_to_pitch, 0},
      {8, &Z::cutoff, 20000.0f},
      {9, &Z::resonance, 0},
      {10, &Z::mod_lfo_to_cutoff, 1.0f},
      {11, &Z::mod_env_to_cutoff, 1.0f},
      {13, &Z::mod_lfo_to_volume, 1.0f},
      {15, &Z::chorus, 0},
      {16, &Z::reverb, 0},
      {17, &Z::pan, 0},
      {21, &Z::mod_lfo_delay, 0},
      {22, &Z::mod_lfo_freq, 0},
      {23, &Z::vib_lfo_delay, 0},
      {24, &Z::vib_lfo_freq, OMITTED_VIB_LFO_FREQ},
      {25, &Z::mod_env_delay, 0},
      {26, &Z::mod_env_attack, 0},
      {27, &Z::mod_env_hold, 0},
      {28, &Z::mod_env_decay, 0},
      {29, &Z::mod_env_sustain, 1.0f},
      {30, &Z::mod_env_release, 0},
      {33, &Z::vol_env_delay, 0},
      {34, &Z::vol_env_attack, 0},
      {35, &Z::vol_env_hold, 0},
      {36, &Z::vol_env_decay, 0},
      {37, &Z::vol_env_sustain, 1.0f},
      {38, &Z::vol_env_release, 0},
      {48, &Z::volume, 0},
      {51, &Z::coarse_tune, 0},
      {52, &Z::fine_tune, 0},
      {56, &Z::scale_tuning, 100},
      {100, &Z::key_fade_inverted, 0},
      {101, &Z::vel_fade_inverted, 0},
      {102, &Z::round_robin, 0},
      {110, &Z::voice_group, 0},
      {111, &Z::voice_count, 0},
      {112, &Z::voice_kill_mode, 0},
      {113, &Z::voice_fade_time, 0},
  };
  return table;
}

namespace {

constexpr uint32_t CUTOFF_ID = 8, PAN_ID = 17;

using vrlp::io::bits_float;
using vrlp::io::float_bits;

// The 32 bits an entry stores, and whether the writer leaves it out.
uint32_t raw_value(const SYNTH_ZONE& zone, const ParamRule& p, bool& left_out) {
  if (auto f = std::get_if<uint32_t SYNTH_ZONE::*>(&p.field)) {
    left_out = zone.*(*f) == uint32_t(p.left_out_when);
    return zone.*(*f);
  }
  if (auto f = std::get_if<FadeWidths SYNTH_ZONE::*>(&p.field)) {
    const FadeWidths& w = zone.*(*f);
    left_out = w.in == 0 && w.out == 0;
    // The inner casts to 16 bits keep a negative width in its own half: in 5 and out -1 give
    // 0xFFFF0005, while an in of -1 without the cast would overwrite out.
    return uint32_t(uint16_t(w.in)) | (uint32_t(uint16_t(w.out)) << 16);
  }
  if (auto f = std::get_if<int16_t SYNTH_ZONE::*>(&p.field)) {
    left_out = zone.*(*f) == int16_t(p.left_out_when);
    return uint32_t(int32_t(zone.*(*f)));  // sign-extended
  }
  if (auto f = std::get_if<int32_t SYNTH_ZONE::*>(&p.field)) {
    left_out = zone.*(*f) == int32_t(p.left_out_when);
    return uint32_t(zone.*(*f));
  }
  const float v = zone.*std::get<float SYNTH_ZONE::*>(p.field);
  // Cutoff is compared after rounding, so a computed value a fraction of a hertz off 20000 is left
  // out too; other floats must match exactly.
  left_out = p.id == CUTOFF_ID ? SF2::round_int(v) == 20000 : v == p.left_out_when;
  return float_bits(v);
}

// Looks ids up in an array built once from params(). Ids in the table's gaps, such as 4, and those
// past the end give nullptr. The array has 114 places for a highest id of 113 and is filled
// without a bounds check, so a higher id in the table needs a larger array.
const ParamRule* find_param(uint32_t id) {
  static const std::array<const ParamRule*, 114> by_id = [] {
    std::array<const ParamRule*, 114> a{};
    for (const ParamRule& p : params()) a[p.id] = &p;
    return a;
  }();
  return id < by_id.size() ? by_id[id] : nullptr;
}

// Writes a preset as [PR] and its name, then the zones of no layer, then each layer's [LR] and
// name followed by its zones. A zone thus belongs to the last [LR] before it. layers and zones are
// running totals over the whole bank, added to and not reset.
void put_preset_chunks(io::ByteWriter& out, const SYNTH_PRESET& preset, uint32_t& layers, uint32_t& zones) {
  const int32_t layer_count = int32_t(preset.layers.size());
  uint32_t written_zones = 0;
  // Zones whose layer number is out of range are not written. This test must stay the same as the
  // one that fills by_layer, or the count in [PR] would disagree with the chunks that follow.
  for (const SYNTH_ZONE& z : preset.zones) written_zones += z.layer >= 0 && z.layer <= layer_count;
  out.id("[PR]");
  out.u32le(16);
  out.u32le(0);
  out.u32le(uint32_t(layer_count));
  out.u32le(written_zones);
  out.u8(uint8_t(preset.bank));
  out.u8(uint8_t(preset.bank >> 8));
  out.u8(uint8_t(preset.program));
  out.u8(uint8_t(preset.drum));
  NEWFORMAT::write_name_chunk(out, preset.name);
  // The zones of each layer (0: of none), in their order.
  std::vector<std::vector<const SYNTH_ZONE*>> by_layer(size_t(layer_count) + 1);
  for (const SYNTH_ZONE& z : preset.zones)
    if (z.layer >= 0 && z.layer <= layer_count) by_layer[size_t(z.layer)].push_back(&z);
  for (int32_t k = 0; k <= layer_count; ++k) {
    if (k > 0) {
      out.id("[LR]");
      out.u32le(8);
      out.u32le(0);
      out.u8(preset.layers[size_t(k - 1)].flag);
      out.zeros(3);
      NEWFORMAT::write_name_chunk(out, preset.layers[size_t(k - 1)].name);
      ++layers;
    }
    for (const SYNTH_ZONE* z : by_layer[size_t(k)]) {
      put_zone_chunks(out, *z);
      ++zones;
    }
  }
}

}  // namespace

uint32_t put_params(io::ByteWriter& out, const SYNTH_ZONE& zone) {
  uint32_t n = 0;
  for (const ParamRule& p : params()) {
    bool left_out = false;
    const uint32_t raw = raw_value(zone, p, left_out);
    if (left_out) continue;
    out.u32le(p.id);
    out.u32le(raw);
    ++n;
  }
  return n;
}

void apply_param(SYNTH_ZONE& zone, uint32_t id, uint32_t raw) {
  const ParamRule* p = find_param(id);
  if (!p) return;
  if (auto f = std::get_if<uint32_t SYNTH_ZONE::*>(&p->field)) {
    zone.*(*f) = raw;
  } else if (auto f = std::get_if<FadeWidths SYNTH_ZONE::*>(&p->field)) {
    // Undoes the packing of raw_value: in from the low half, out from the high half.
    zone.*(*f) = FadeWidths{int16_t(raw & 0xFFFF), int16_t(raw >> 16)};
  } else if (auto f = std::get_if<int16_t SYNTH_ZONE::*>(&p->field)) {
    zone.*(*f) = int16_t(raw & 0xFFFF);
  } else if (auto f = std::get_if<int32_t SYNTH_ZONE::*>(&p->field)) {
    zone.*(*f) = int32_t(raw);
  } else {
    float v = bits_float(raw);
    // Keeps the cutoff within 20 to 20000 Hz. The comparison is false for NaN, which therefore
    // becomes 20.
    if (id == CUTOFF_ID) v = v >= 20.0f ? std::min(v, 20000.0f) : 20.0f;  // NaN too
    // pan_rounded has no id of its own, so it is set here to stay in step with pan.
    if (id == PAN_ID) zone.pan_rounded = SF2::round_int(v);
    zone.*std::get<float SYNTH_ZONE::*>(p->field) = v;
  }
}

void put_header(io::ByteWriter& out, const char (&form)[5], uint32_t presets, uint32_t layers, uint32_t zones,
                uint32_t samples) {
  out.id("RIFF");
  out.u32le(HEADER_BYTES - 8);
  out.id("VRLP");
  out.id(form);
  out.u32le(HEADER_REST);
  out.zeros(12);
  out.u32le(presets);
  out.u32le(layers);
  out.u32le(zones);
  out.u32le(samples);
  // The counts end at byte 48; zeros fill the rest of the 128.
  out.zeros(HEADER_BYTES - 48);
}

void put_zone_chunks(io::ByteWriter& out, const SYNTH_ZONE& zone) {
  // The size and the count of parameters are known once the parameters are
  // written behind the fixed fields: filled in then.
  const size_t head = out.size();
  out.id("[ZN]");
  out.u32le(0);
  out.u32le(0);
  // Zero-extended: sample numbers of 32768 and above must read back as such.
  out.u32le(zone.sample_number);
  out.u8(uint8_t(zone.key_low));
  out.u8(uint8_t(zone.key_high));
  out.u8(uint8_t(zone.vel_low));
  out.u8(uint8_t(zone.vel_high));
  out.u8(uint8_t(zone.root_key));
  out.u8(uint8_t(zone.play_mode));
  out.u8(uint8_t(zone.exclusive_class));
  out.u8(0);
  out.u32le(uint32_t(zone.loop_start));
  out.u32le(uint32_t(zone.loop_end));
  const uint32_t n = put_params(out, zone);
  // The 24 bytes are the count, the sample number, eight single bytes and the two loop points;
  // each parameter adds 8. Three parameters give 48.
  out.patch_u32le(head + 4, 24 + 8 * n);
  out.patch_u32le(head + 8, n);
  if (zone.dim_count <= 0) return;
  const uint32_t count = uint32_t(std::min(zone.dim_count, MAX_DIMENSIONS));
  // Four bytes for the record length plus 10 per dimension, rounded up to a multiple of 4: one
  // dimension gives 14, stored as 16. The padding is at most 2 bytes, less than a record, so the
  // size still tells the number of dimensions.
  const uint32_t size = (10 * count + 4 + 3) & ~3u;
  out.id("DIMS");
  out.u32le(size);
  out.u32le(10);
  for (uint32_t k = 0; k < count; ++k) out.raw(zone.dims[k], 10);
  out.zeros(size - 4 - 10 * count);
}

void put_sample_chunk(io::ByteWriter& out, const SYNTH_SAMPLE& s) {
  out.id("[SL]");
  out.u32le(40);
  out.u32le(0);
  // A joined pair counts as two channels whatever its channels field says, since its audio is
  // written interleaved.
  out.u8(uint8_t(s.stereo_pair ? 2 : s.channels));
  out.u8(uint8_t(s.word_size));
  out.u8(uint8_t(s.byte_order));
  // Any loop mode but 0 means looped: one whose low byte is 0 must not read back as unlooped.
  out.u8(uint8_t(s.loop_mode == 0 ? 0 : (s.loop_mode & 0xFF) ? s.loop_mode : 1));
  out.u32le(s.file_number);
  out.u32le(s.file_offset);
  out.u32le(s.file_bytes);
  out.f32le(s.rate);
  out.f32le(s.fine_tune);
  out.u32le(s.loop_start);
  out.u32le(s.loop_end);
  out.u32le(s.partner);
}

BankFilePresets encode_bank_presets(const std::vector<SYNTH_PRESET>& presets) {
  BankFilePresets part;
  put_header(part.out, "BANK", 0, 0, 0, 0);
  for (const SYNTH_PRESET& p : presets) {
    const size_t before = part.out.size();
    put_preset_chunks(part.out, p, part.layers, part.zones);
    part.preset_bytes.push_back(uint32_t(part.out.size() - before));
  }
  part.presets = uint32_t(presets.size());
  return part;
}

std::vector<uint8_t> finish_bank_file(BankFilePresets part, const SYNTH_BANK& image) {
  io::ByteWriter& out = part.out;
  for (const SYNTH_SAMPLE& s : image.samples) {
    put_sample_chunk(out, s);
    NEWFORMAT::write_name_chunk(out, s.name);
  }
  // These offsets follow the layout of put_header: the RIFF size at 4, which excludes the first 8
  // bytes, and the four counts from 32 on.
  out.patch_u32le(4, uint32_t(out.size() - 8));
  out.patch_u32le(32, part.presets);
  out.patch_u32le(36, part.layers);
  out.patch_u32le(40, part.zones);
  out.patch_u32le(44, uint32_t(image.samples.size()));
  return std::move(out.bytes());
}

std::vector<uint8_t> encode_bank_file(const SYNTH_BANK& image, std::vector<uint32_t>* preset_bytes) {
  BankFilePresets part = encode_bank_presets(image.presets);
  // Copied before part is moved from in the next statement.
  if (preset_bytes) *preset_bytes = part.preset_bytes;
  return finish_bank_file(std::move(part), image);
}

uint32_t smpd_padding(uint64_t end) { return SMPD_ALIGN - uint32_t(end % SMPD_ALIGN); }

// Returns the header only; the caller writes the audio and then the padding already counted in the
// size. With a 5-letter name, 1000 audio bytes and pos 128, h is 128, the audio ends at 1256, the
// padding is 24 and the size field 1144, so the chunk ends at 1280.
std::vector<uint8_t> smpd_header(const std::string& name, uint32_t audio_bytes, uint64_t pos) {
  const uint32_t h = uint32_t((std::min(name.size(), MAX_TEXT) + 128) / 128 * 128);
  const uint32_t padding = smpd_padding(pos + h + audio_bytes);
  io::ByteWriter out;
  out.id("SMPD");
  out.u32le(h + audio_bytes + padding - 8);
  out.u32le(h);
  out.u32le(audio_bytes);
  // The name gets what the 16 bytes of fixed fields leave of h. A name of 120 bytes still has an h
  // of 128 and is cut to 112.
  out.fixed_text(name, h - 16, false);
  return std::move(out.bytes());
}

std::string sample_file_name(const std::string& base, uint32_t number, const char* extension) {
  if (number == 0) return base + extension;
  char digits[16];
  // At least two digits: 1 gives "01", 100 gives "100".
  std::snprintf(digits, sizeof digits, "%02u", number);
  return base + digits + extension;
}

void NEWFORMAT::write_name_chunk(io::ByteWriter& out, const std::string& text, size_t max_length) {
  // The text ends at its first zero byte, even if the string goes on behind it.
  const std::string t = text.substr(0, std::min(max_length, std::strlen(text.c_str())));
  const uint32_t size = std::max<uint32_t>((uint32_t(t.size()) + 3) & ~3u, 64);
  out.id("NAME");
  out.u32le(size);
  out.fixed_text(t, size, false);
}

void NEWFORMAT::interleave(uint8_t* out, const uint8_t* left, const uint8_t* right, int code, uint32_t out_bytes) {
  const uint32_t w = word_bytes(code);
  // Codes below 8 have no whole byte per word and would make the next division fail; out is left
  // untouched.
  if (w == 0) return;
  // Only whole frames are copied. With 16-bit words, 8 output bytes make 2 frames, and left and
  // right must each hold 4 bytes; write_files fills the shorter channel with zeros beforehand.
  const uint32_t frames = out_bytes / (2 * w);
  for (uint32_t i = 0; i < frames; ++i) {
    std::memcpy(out + size_t(i) * 2 * w, left + size_t(i) * w, w);
    std::memcpy(out + size_t(i) * 2 * w + w, right + size_t(i) * w, w);
  }
}

void NEWFORMAT::free_bank(SYNTH_BANK& image) {
  image.presets.clear();
  image.samples.clear();
}

}  // namespace vrlp::native
