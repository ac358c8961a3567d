// The HALION writer: one preset as a program file of version 4111. The
// zones come from the program writers' zone list in physical units; each
// becomes a HaSm chunk whose parameter block starts from the format's
// defaults. A bank read from a HALION file gives each zone its own block
// back first, so that a HALION-to-HALION conversion keeps what the bank
// model has no place for.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "formats/halion/halion.h"
#include "formats/held_spans.h"
#include "model/io/byte_sink.h"
#include "formats/program_samples/paths.h"
#include "model/bank_model.h"
#include "model/file_names.h"
#include "model/io/endian.h"

namespace {

constexpr uint32_t kVersion = 4111;
constexpr uint32_t kAllBits = 0xFFFFFFFFu;

using vrlp::io::get_u32be;
using vrlp::io::put_u16be;
using vrlp::io::put_u32be;

constexpr auto put_f32 = vrlp::io::put_f32be;
constexpr auto put_f64 = vrlp::io::put_f64be;


// Works on its own copy, so the caller's path keeps its forward slashes for opening and committing
// the file.
std::string windows_form(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

}  // namespace

namespace {

// The parameter block of a new zone, made once.
std::vector<uint8_t> new_zone_template() {
  using W = HalionProgramWriter;
  // The block starts as zeros and only defaults other than zero are set below, so a field not
  // named here is written as 0. The two envelope lists also stay empty here; write_envelopes fills
  // them for each zone.
  std::vector<uint8_t> t(W::TEMPLATE_SIZE, 0);
  uint8_t* h = t.data();
  constexpr size_t T_T1 = W::T_T1, T_T2 = W::T_T2, T_L3 = W::T_L3, T_TAIL = W::T_TAIL, T_B = W::T_B, T_S = W::T_S;
  put_f64(h + 0, 1.0);
  put_f64(h + 8, 0.5);
  put_f32(h + 20, 1.0f);
  put_u32be(h + 24, 1);
  put_u32be(h + 32, kAllBits);
  put_u32be(h + 36, 60);
  // Octaves are stored with 5 added, so 5 is no shift; the 0.5 below is likewise a fine tune of
  // zero. write_sample computes both fields by the same rule.
  put_u32be(h + 40, 5);
  put_f32(h + 48, 0.5f);
  put_u32be(h + 60, 2);
  put_u32be(h + 64, 32);
  uint8_t* t1 = h + T_T1;
  put_u32be(t1 + 12, kAllBits);
  put_f32(t1 + 16, 0.5f);
  put_u32be(t1 + 32, 2);
  put_u32be(t1 + 36, 32);
  uint8_t* t2 = h + T_T2;
  put_u32be(t2 + 12, kAllBits);
  put_f32(t2 + 16, 1.0f);
  put_f32(t2 + 28, 0.5f);
  put_u32be(t2 + 36, 3);
  put_u32be(t2 + 40, 1);
  // A count followed by that many doubles. write_sample reads the count back to know how many
  // bytes to put out, so count and entries must change together.
  put_u32be(h + T_L3, 16);
  for (int i = 0; i < 16; ++i) put_f64(h + T_L3 + 4 + 8 * i, 0.5);
  uint8_t* tail = h + T_TAIL;
  put_u32be(tail, kAllBits);
  // Count of the first table: twelve entries of 12 bytes fill tail + 6 to tail + 149. The second
  // count follows at tail + 150, with its own twelve entries from tail + 152 to tail + 295.
  put_u16be(tail + 4, 12);
  put_u32be(tail + 6, 4), put_u32be(tail + 10, 22);
  put_u32be(tail + 18, 5), put_u32be(tail + 22, 1);
  put_u16be(tail + 150, 12);
  for (int i = 0; i < 12; ++i) {
    put_f32(tail + 152 + 12 * i, i == 0 ? 0.5833333f : 0.5f);
    put_f32(tail + 160 + 12 * i, 1.0f);
  }
  put_u32be(tail + 296, 7), put_u32be(tail + 300, 10), put_u32be(tail + 304, 74), put_u32be(tail + 308, 71);
  for (int i = 0; i < 8; ++i) {
    put_f32(tail + 312 + 12 * i, 0.5f);
    put_f32(tail + 316 + 12 * i, 1.0f);
  }
  uint8_t* B = h + T_B;
  put_f32(B + 0, 1.0f);
  put_u16be(B + 24, 4);
  // A placeholder for the play end; write_sample replaces it on both of its branches, as it does
  // the key and velocity limits below.
  put_f64(B + 226, 44099);
  put_u32be(B + 254, 60), put_u32be(B + 258, 60);
  put_u32be(B + 266, 127);
  put_f32(B + 270, 0.225667f);
  put_f32(B + 278, 0.5f), put_f32(B + 286, 0.25f), put_f32(B + 294, 0.5f);
  uint8_t* S = h + T_S;
  const uint32_t controllers[3] = {1, 2, 11};
  // Three condition slots of 12 bytes: low limit, high limit, controller number. With low 0 and
  // high 1 a slot spans the full range until write_sample narrows it.
  for (int k = 0; k < 3; ++k) {
    put_f32(S + 4 + 12 * k, 1.0f);
    put_u32be(S + 8 + 12 * k, controllers[k]);
  }
  put_u32be(S + 36, 1);
  put_f32(B + 386, 1.0f);
  put_u32be(B + 396, 1), put_u32be(B + 400, 1);
  put_u32be(B + 404, kAllBits), put_u32be(B + 408, kAllBits);
  return t;
}

}  // namespace

// The defaults are built on the first call and copied on each later one, which wipes what the
// previous zone left behind. The assignment may move the buffer, so take pointers into
// write_template only after this call.
void HalionProgramWriter::reset_template() {
  static const std::vector<uint8_t> fresh = new_zone_template();
  write_template.assign(fresh.begin(), fresh.end());
}

// Turns delay, attack, hold, decay, sustain and release into a list of points, once for the
// modulation envelope and once for the volume envelope. A point holds its level and the step that
// leads to the next point.
void HalionProgramWriter::write_envelopes(const KONTAKT::EXPORT_ZONE& z) {
  const auto envelope = [&](size_t list, size_t trailer, int first, bool amplitude) {
    const float* p = z.params;
    const double d = p[first], a = p[first + 1], h = p[first + 2], y = p[first + 3], r = p[first + 5];
    // The volume sustain is used as it stands, while the modulation sustain is a percentage: 40
    // becomes 0.4.
    const double s = amplitude ? p[first + 4] : std::clamp(p[first + 4] * 0.01, 0.0, 1.0);
    struct Point {
      double step, level;
      bool decay;
    };
    Point pts[6];
    size_t n = 0;
    const auto point = [&](double step, double level, bool decay) { pts[n++] = {step, level, decay}; };
    if (d > 0) point(d, 0, false);
    // The starting point at level 0 is dropped only when there is a hold but neither delay nor
    // attack, so the envelope then begins at full level. With all times zero it stays, which keeps
    // the list between four and six points.
    if (d > 0 || a > 0 || !(h > 0)) point(a, 0, false);
    if (h > 0) point(h, 1, false);
    point(y, 1, true);
    point(r, s, false);
    point(0, 0, false);
    // The sustain point is the one before the last, whose step is the release. Attack 5, decay 10,
    // sustain 0.5 and release 20 give (5, 0), (10, 1), (20, 0.5), (0, 0): four points with sustain
    // index 2, and 3 as the index after it.
    const uint32_t sustain = uint32_t(n) - 2;
    uint8_t* L = write_template.data() + list;
    put_u32be(L, uint32_t(n));
    for (size_t i = 0; i < n; ++i) {
      put_f64(L + 4 + 24 * i, pts[i].step * 0.1);
      put_f64(L + 12 + 24 * i, pts[i].level);
      // The amplitude envelope's decay bends, but not in the six-point case.
      put_f64(L + 20 + 24 * i, amplitude && pts[i].decay && n < 6 ? -0.5 : 0.0);
    }
    uint8_t* T = write_template.data() + trailer;
    put_u32be(T, sustain);
    put_u16be(T + 8, uint16_t(sustain));
    put_u16be(T + 10, uint16_t(sustain + 1));
  };
  envelope(T_L1, T_T1, GEN_MOD_ENV_DELAY, false);
  envelope(T_L2, T_T2, GEN_VOL_ENV_DELAY, true);
}

// Lays the zone's block from the source file over the template, walking the source by its own
// counts while writing to the template's fixed places. For a version below 4111 it does nothing,
// and the values write_sample derived remain.
void HalionProgramWriter::copy_source_parameters(uint32_t version, uint64_t pos) {
  if (version < kVersion) return;
  // Reads of the source past the end of the file give zeros.
  const uint64_t size = std::min<uint64_t>(source_.file_size, source_.file_image.size());
  const auto u8 = [&](uint64_t p) -> uint8_t { return p < size ? source_.file_image[size_t(p)] : 0; };
  const auto u32 = [&](uint64_t p) {
    return (uint32_t(u8(p)) << 24) | (uint32_t(u8(p + 1)) << 16) | (uint32_t(u8(p + 2)) << 8) | u8(p + 3);
  };
  uint8_t* t = write_template.data();
  const auto copy = [&](size_t to, uint64_t from, size_t n) {
    for (size_t i = 0; i < n; ++i) t[to + i] = u8(from + i);
  };
  // Bytes 36 to 39 are passed over: they hold the root key, which stays as the bank model has it.
  // Tuning, level and pan do come from the source.
  copy(0, pos, 36);
  copy(40, pos + 40, 28);
  // The envelope lists keep at most the template's room.
  const auto list = [&](size_t to, uint64_t from) {
    // The count is at most 63 after the mask and at most 32 entries are kept. The returned
    // position still steps over all of them: with 40 entries, 32 are copied but the next section
    // is sought 4 + 960 bytes on.
    const uint32_t n = u8(from + 3) & 0x3F;
    const uint32_t kept = std::min<uint32_t>(n, 32);
    put_u32be(t + to, kept);
    copy(to + 4, from + 4, 24 * size_t(kept));
    return from + 4 + 24 * uint64_t(n);
  };
  const uint64_t t1 = list(T_L1, pos + 68);
  copy(T_T1, t1, 40);
  const uint64_t t2 = list(T_L2, t1 + 40);
  copy(T_T2, t2, 52);
  const uint64_t l3 = t2 + 52;
  const uint32_t n3 = u32(l3);
  const uint32_t kept3 = std::min<uint32_t>(n3, 64);
  put_u32be(t + T_L3, kept3);
  copy(T_L3 + 4, l3 + 4, 8 * size_t(kept3));
  // Uses the full source count, not the kept one, or everything after a list longer than 64 would
  // be read from the wrong place.
  const uint64_t tail = l3 + 4 + 8 * uint64_t(n3);
  // The two tables keep their twelve places, so that B stays where the
  // written counts say it is.
  copy(T_TAIL, tail, 4);
  const uint64_t n4 = u8(tail + 5);
  // A source table shorter than twelve leaves the template's values in the remaining places; a
  // longer one loses its surplus, which t5 still steps over.
  copy(T_TAIL + 6, tail + 6, 12 * size_t(std::min<uint64_t>(n4, 12)));
  const uint64_t t5 = tail + 6 + 12 * n4;
  const uint64_t n5 = u8(t5 + 1);
  copy(T_TAIL + 152, t5 + 2, 12 * size_t(std::min<uint64_t>(n5, 12)));
  const uint64_t rest = t5 + 2 + 12 * n5;
  copy(T_TAIL + 296, rest, 112);
  // Sources from version 4112 on have 48 more bytes before B. They are skipped, since the chunk is
  // written in the 4111 layout.
  const uint64_t B = rest + 112 + (version >= 4112 ? 48 : 0);
  // The gaps between these copies are deliberate: B + 26 to 41, 66 to 89, 114 to 121 and 218 to
  // 233 hold the loop, its mode and the play range, which write_sample has fitted to the sample
  // being written. Closing a gap would bring back the positions of the source file.
  copy(T_B + 0, B + 0, 26);
  copy(T_B + 42, B + 42, 24);
  copy(T_B + 90, B + 90, 24);
  copy(T_B + 122, B + 122, 96);
  copy(T_B + 234, B + 234, 178);
}

// Appends one zone to o as a HaSm chunk. The template is reset, filled from the zone, overlaid
// with the source block if there is one, and then packed, so that the lists take only the room
// their counts ask for.
void HalionProgramWriter::write_sample(vrlp::io::ByteWriter& o, const SF2& bank, const KONTAKT::EXPORT_ZONE& e,
                                       const KONTAKT::KONTAKT_SAMPLE& record) {
  const ZONEDATA& z = bank.zones[size_t(e.zone)];
  const SAMPLEDATA& s = bank.samples[size_t(e.sample)];
  const float* p = e.params;
  reset_template();
  uint8_t* h = write_template.data();
  uint8_t* B = h + T_B;
  uint8_t* S = h + T_S;

  put_u32be(h + 36, uint32_t(SF2::round_int(p[GEN_ROOT_KEY])));
  // Every 6 units double or halve the gain: 0 gives 1.0, -6 gives 0.5, 6 gives 2.0.
  put_f64(h + 0, std::exp2(double(p[GEN_ATTENUATION]) / 6.0));
  // Pan runs from -50 to 50 and is stored as 0 to 1, with the centre at 0.5.
  put_f64(h + 8, std::clamp((double(p[GEN_PAN]) + 50.0) * 0.01, 0.0, 1.0));
  // Only a flag is stored; how far the scale tuning lies below 100 is not written here.
  if (SF2::round_int(p[GEN_SCALE_TUNING]) < 100) put_u32be(h + 52, 1);

  const int32_t src = bank.source_format;
  const bool own_fine_tune = sample_tune_is_separate(src);
  double fine = double(p[GEN_FINE_TUNE]) + (own_fine_tune ? s.fine_tune : 0.0);
  int32_t coarse = SF2::round_int(p[GEN_COARSE_TUNE]);
  // Whole semitones move from fine to coarse, at most 24 of them: fine 150 becomes 50 with coarse
  // one higher, -230 becomes -30 with coarse two lower. What is still out of range after that is
  // cut by the clamp below.
  for (int i = 0; i < 24; ++i) {
    if (fine >= 100) fine -= 100, ++coarse;
    else if (fine <= -100) fine += 100, --coarse;
  }
  // The division rounds toward zero, so octave and semitones share a sign: coarse -14 gives octave
  // -1, stored as 4, and semitones -2. The stored octave is held to 0 to 10; the semitones are not
  // adjusted when it is.
  const int32_t octaves = coarse / 12;
  put_u32be(h + 40, uint32_t(octaves < -5 ? 0 : std::min(octaves + 5, 10)));
  put_u32be(h + 44, uint32_t(coarse % 12));
  put_f32(h + 48, float(std::clamp(fine * 0.005 + 0.5, 0.0, 1.0)));

  put_u32be(B + 254, uint32_t(e.key_low)), put_u32be(B + 258, uint32_t(e.key_high));
  put_u32be(B + 262, uint32_t(e.vel_low)), put_u32be(B + 266, uint32_t(e.vel_high));
  put_u32be(B + 238, uint32_t(std::clamp(SF2::round_int(p[GEN_EXCLUSIVE_CLASS]), 0, 15)));

  // The loop and play range in order and inside the sample's file.
  const KONTAKT& k = export_;
  // A loop with nothing of it inside the sample is left out (no loop).
  const vrlp::formats::HeldSpan loop = k.zone_loop(z, s, e.sample), range = k.zone_range(z, e.sample, true);
  const bool lost = loop.held && loop.empty();
  // The same start and end go into two places, B + 26 and B + 74. Both must agree, and both are
  // zero when the loop is lost.
  put_f64(B + 26, lost ? 0 : loop.start), put_f64(B + 34, lost ? 0 : loop.end);
  put_f64(B + 74, lost ? 0 : loop.start), put_f64(B + 82, lost ? 0 : loop.end);
  const int32_t modes = SF2::round_int(z.gens[GEN_SAMPLE_MODES]);
  // A sample mode of 1 or 3 that was set on the zone takes precedence over play_mode. If its loop
  // is lost, play_mode is still looked at; with neither, the mode fields keep the template's 0.
  if (z.gen_set[GEN_SAMPLE_MODES] && (modes == 1 || modes == 3) && !lost) {
    put_u32be(B + 70, 1);
    put_u32be(B + 118, 1);
  } else if (z.play_mode == 2 || z.play_mode == 5 || z.play_mode == 6) {
    put_u32be(B + 70, z.play_mode == 2 ? 3 : z.play_mode == 5 ? 2 : 4);
  }

  if (z.start_override_set) put_f64(B + 218, range.start);
  // The computed range end applies when the zone sets one or when the sample was written anew,
  // since the frame count may then differ from the bank's.
  if (KONTAKT::range_end_set(z, true) || k.written_frames(e.sample) >= 0) {
    put_f64(B + 226, range.end);
  } else {
    // A file left as it was: its frames as the bank holds them.
    // A word narrower than a byte still takes one.
    const int bits = s.bits < 4 ? 16 : s.bits;
    // For example, 400000 bytes of interleaved 16-bit data make 200000 words and so 100000 frames.
    int64_t frames = int64_t(s.data_bytes) / std::max(1, bits / 8);
    if (s.interleaved) frames /= 2;
    put_f64(B + 226, double(frames));
  }

  if (z.bypass_flags[0]) {
    put_u32be(h + T_T1 + 24, uint32_t(z.bypass_flags[1]));
    put_u32be(h + T_T1 + 20, uint32_t(z.bypass_flags[2]));
    put_u32be(h + T_T2 + 20, uint32_t(z.bypass_flags[3]));
  }
  write_envelopes(e);
  // A cutoff at or above 19999 counts as an open filter: the template's 1.0 and zero resonance
  // stay, and the zone's Q is not written.
  if (p[GEN_FILTER_CUTOFF] < 19999.0f) {
    put_f32(B + 0, HALION::map_curve(p[GEN_FILTER_CUTOFF], true));
    put_f32(B + 4, float(double(p[GEN_FILTER_Q]) / 12.0));
  }
  const uint8_t* f = z.fades;
  // A pair of unequal fade values only switches the fade fields on; what goes into them is the
  // zone's own key or velocity range, not the fade values.
  if (f[0] != f[1] || f[2] != f[3]) put_u32be(B + 302, uint32_t(e.key_low)), put_u32be(B + 306, uint32_t(e.key_high));
  if (f[4] != f[5] || f[6] != f[7]) put_u32be(B + 310, uint32_t(e.vel_low)), put_u32be(B + 314, uint32_t(e.vel_high));

  // The trigger: the first release-trigger or pedal entry; then one
  // condition slot for each of the first three entries.
  const int dims = std::clamp(z.dim_count, 0, 20);
  // Remembers which entry became the trigger, so that the slot loop below does not write it a
  // second time as a condition.
  int used = -1;
  for (int d = 0; d < dims && used < 0; ++d) {
    const uint8_t* x = z.dims[d];
    if (x[0] == DIM_RELEASE_TRIGGER && x[1] > 63) put_u32be(S + 36, 2), used = d;
    else if (x[0] == 64 && x[1] != 0) put_u32be(S + 36, 3), used = d;
  }
  // Slots follow the entry's index and are not closed up: if entry 0 is the trigger, slot 0 keeps
  // its defaults and entry 1 still goes to slot 1.
  for (int k = 0; k < dims && k < 3; ++k) {
    const uint8_t* x = z.dims[k];
    if (k == used) continue;
    if (x[0] == 64) {
      put_u32be(S + 52 + 4 * k, x[4]);
      put_u32be(S + 40 + 4 * k, x[1] == 0 ? 4 : 3);
    } else if (x[0] == DIM_KEYSWITCH || x[0] < 128) {
      // Limits go from 0 to 127 into 0 to 1, so 64 becomes about 0.504. Each slot also gets its
      // own number, 5, 6 or 7, at S + 40. Entries of 128 and up that are not key switches are
      // ignored.
      put_f32(S + 12 * k, float(x[1] / 127.0));
      put_f32(S + 4 + 12 * k, float(x[2] / 127.0));
      put_u32be(S + 8 + 12 * k, x[0] == DIM_KEYSWITCH ? 122 : x[0]);
      put_u32be(S + 52 + 4 * k, x[4]);
      put_u32be(S + 40 + 4 * k, uint32_t(k + 5));
    }
  }

  // Has to come after all the fields above, because the source block is meant to win over them,
  // and before the counts are read below, because it can change them.
  if (bank.source_format == SOURCE_HALION && z.halion_params_pos >= 0 && uint32_t(z.halion_params_pos) < source_.file_size)
    copy_source_parameters(uint32_t(z.halion_version), uint64_t(z.halion_params_pos));

  const size_t start = o.size();
  o.id("HaSm");
  o.u32be(0);
  o.u32be(kVersion);
  o.u32be(0);
  // The sample's path in the Windows form, then its name, each with its zero.
  const size_t path_at = o.size();
  o.raw(record.file_path.c_str(), record.file_path.size() + 1);
  // Done before the sample name is appended, so a slash within the name itself is left alone.
  std::replace(o.bytes().begin() + ptrdiff_t(path_at), o.bytes().end(), '/', '\\');
  // The name may fill its array with no closing zero, so its length is bounded by the array and
  // the zero is added separately.
  const size_t name_length = strnlen(s.name, sizeof s.name);
  o.raw(s.name, name_length);
  o.u8(0);
  // The template keeps each list at full room, but the file has them packed. Each list is
  // therefore cut to its count, and the fixed blocks between them are put out one by one.
  const uint32_t n1 = get_u32be(h + T_L1), n2 = get_u32be(h + T_L2), n3 = get_u32be(h + T_L3);
  o.raw(h, 68);
  o.raw(h + T_L1, 4 + 24 * size_t(n1));
  o.raw(h + T_T1, 40);
  o.raw(h + T_L2, 4 + 24 * size_t(n2));
  o.raw(h + T_T2, 52);
  o.raw(h + T_L3, 4 + 8 * size_t(n3));
  o.raw(h + T_TAIL, 820);
  // The size leaves out the id and the size field itself: a chunk of 1500 bytes stores 1492.
  o.patch_u32be(start + 4, uint32_t(o.size() - start - 8));
}

// Fills the FXP header in front of the program data. file_size must be the finished length of the
// whole file, because the outer size leaves out the first 8 bytes and the data size the first 60.
void HalionProgramWriter::write_header(uint8_t (&header)[HEADER_SIZE], uint64_t file_size,
                                       const std::string& program_name) {
  uint8_t* h = header;
  const uint32_t size = uint32_t(file_size);
  std::memset(h, 0, HEADER_SIZE);
  std::memcpy(h, "CcnK", 4);
  put_u32be(h + 4, size - 8);
  std::memcpy(h + 8, "FPCh", 4);
  put_u32be(h + 12, 1);
  std::memcpy(h + 16, "VsSr", 4);
  put_u32be(h + 20, 1);
  put_u32be(h + 24, 3920);
  // At most 27 bytes of a 28-byte field, so the cleared header always leaves a closing zero.
  std::memcpy(h + 28, program_name.data(), vrlp::fit_name(program_name, 27).size());
  put_u32be(h + 56, size - 60);
}

// Writes a HaPa chunk of fixed size, 2048 bytes with 2040 after id and size. The part announces
// either zones or sub-parts, and the caller must then write exactly that many chunks after it.
void HalionProgramWriter::write_part(vrlp::io::ByteSink& out, const std::string& name, int32_t zones, int32_t sub_parts,
                        bool halion_source) const {
  uint8_t c[2048] = {};
  uint8_t* p = c;
  std::memcpy(p, "HaPa", 4);
  put_u32be(p + 4, 2040);
  put_u32be(p + 8, kVersion);
  put_u32be(p + 16, uint32_t(zones));
  put_u32be(p + 20, uint32_t(sub_parts));
  put_u32be(p + 28, 1);
  put_u16be(p + 36, 8);
  put_u16be(p + 38, 16);
  const double head[] = {0.25, 1.0, 0.5, 1.0};
  for (int i = 0; i < 4; ++i) put_f64(p + 48 + 8 * i, head[i]);
  put_f64(p + 88, 0.97), put_f64(p + 96, 0.005), put_f64(p + 104, 0.97);
  for (int at : {128, 136, 160, 168, 192, 200, 224, 232, 256, 264, 288, 296}) put_f64(p + at, 1.0);
  // The sixteen channel values are carried over from a HALION source; otherwise the first is 64
  // and the rest are 1.
  for (int i = 0; i < 16; ++i)
    put_u32be(p + 304 + 4 * i, halion_source ? uint32_t(source_.part_channel_values[i]) : i == 0 ? 64u : 1u);
  std::memcpy(p + 368, name.data(), vrlp::fit_name(name, 57).size());
  out.raw(c, sizeof c);
}

void HalionProgramWriter::write_end(vrlp::io::ByteSink& out, const std::string& path) {
  out.id("Harp");
  out.u32be(uint32_t(path.size() + 1));
  out.raw(path.c_str(), path.size() + 1);
}

// Exports the samples first, then writes the program that refers to them. path is changed if a
// numbered name is used instead. False is returned when samples are lost, the file cannot be
// opened or the commit fails.
bool HalionProgramWriter::write_fxp(const vrlp::formats::WriteInputs& in, std::string& path, std::string* error) {
  using namespace vrlp::formats;
  const SF2& bank = in.bank;
  const std::string folder = folder_part(path);
  const std::string stem = vrlp::name_without_extension(bare_name(path));
  // Taken from the name asked for, before any renumbering, so the program inside the file does not
  // carry the added number.
  const std::string program = KONTAKT::clean_name(stem);
  if (SF2::file_exists(path.c_str()) && path.size() > 4) {
    const std::string free = vrlp::free_numbered_path(folder + stem, ".fxp");
    if (!SF2::file_exists(free.c_str())) path = free;
    in.report.status_bar(1, path);
  }

  KONTAKT& k = export_;
  // export_ holds state from one export to the next, so the earlier results are cleared before
  // zones are collected.
  k.named_files.clear();
  k.write_error = 0;
  k.lost_samples = false;
  k.clear_export();
  k.apply_zone_loops(bank, in.preset);
  k.collect_preset_zones(bank, in.preset);
  k.pair_stereo_zones(bank);
  k.program_path = path;
  std::string sample_error;
  k.export_samples(in, folder, program, &sample_error);
  // Lost samples without a message end the export here. With a message the code goes on, and
  // open_program receives it.
  if (k.lost_samples && sample_error.empty()) {
    k.clear_export();
    return false;
  }
  k.tell_held_zones(bank, in.report, in.options.FLanguage, true);

  // Only zones whose sample was written are written; a sample's first record counts.
  std::map<int32_t, size_t> record_of;
  for (size_t r = 0; r < k.unique_samples.size(); ++r) record_of.emplace(k.unique_samples[r].sample_index, r);
  std::vector<const KONTAKT::EXPORT_ZONE*> zones;
  for (const KONTAKT::EXPORT_ZONE& e : k.export_zones)
    if (record_of.count(e.sample)) zones.push_back(&e);
  // The zones of each layer, layers in ascending order.
  std::map<int32_t, std::vector<const KONTAKT::EXPORT_ZONE*>> by_layer;
  // These pointers lead into export_zones, so that list must stay unchanged until the last zone is
  // written.
  for (const KONTAKT::EXPORT_ZONE* e : zones) by_layer[e->layer].push_back(e);

  const bool halion_source = bank.source_format == SOURCE_HALION;
  // The program goes to its file as it is made; the header, which holds its
  // size, is written over the room kept for it at the end.
  std::unique_ptr<vrlp::io::FileSink> file = k.open_program(in, path, sample_error, error);
  if (!file) {
    k.clear_export();
    return false;
  }
  vrlp::io::FileSink& o = *file;
  o.zeros(HEADER_SIZE);
  vrlp::io::ByteWriter chunk;
  const auto samples_of = [&](const std::vector<const KONTAKT::EXPORT_ZONE*>& list) {
    for (const KONTAKT::EXPORT_ZONE* e : list) {
      chunk.bytes().clear();
      write_sample(chunk, bank, *e, k.unique_samples[record_of[e->sample]]);
      o.raw(chunk.bytes().data(), chunk.size());
    }
  };
  // One layer or none gives a single part with its zones directly after it. Two layers of 3 and 5
  // zones give an outer part with 2 sub-parts, then a part and 3 zones, then a part and 5 zones.
  if (by_layer.size() <= 1) {
    write_part(o, program, int32_t(zones.size()), 0, halion_source);
    samples_of(zones);
  } else {
    write_part(o, program, 0, int32_t(by_layer.size()), halion_source);
    for (const auto& [l, list] : by_layer) {
      write_part(o, get_text(bank.layers[size_t(l)].name), int32_t(list.size()), 0, halion_source);
      samples_of(list);
    }
  }
  o.zeros(2);
  write_end(o, windows_form(path));
  // Read only after the end chunk, so both sizes in the header cover it.
  const uint64_t size = o.position();
  uint8_t header[HEADER_SIZE];
  write_header(header, size, program);
  o.patch(0, header, sizeof header);
  k.keep_named_files();
  k.clear_export();

  return k.commit_program(in, o, "FXP", size_t(size), error);
}

namespace vrlp::formats {

// Runs the writer and gathers its outcome. Lost samples are reported only when the write failed
// without an error text; the path handed back is the one used, which may be numbered.
WriteResult write_halion(const WriteInputs& in) {
  WriteResult r;
  std::string path = in.path;
  // A bank read from a HALION file takes its parameter blocks from the file read last.
  HalionProgramWriter writer(halion_module());
  r.ok = writer.write_fxp(in, path, &r.error);
  if (!r.ok) r.system_error = writer.write_error();
  r.lost_samples = !r.ok && writer.lost_samples() && r.error.empty();
  r.path = path;
  if (r.ok) r.named_files = writer.named_files();
  if (auto f = io::FileSource::open(path)) r.written_size = int64_t(f->size());
  return r;
}

}  // namespace vrlp::formats
