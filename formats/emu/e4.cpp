/*
 * Reads E4 banks into presets, layers, zones and samples. The chunks are found either from a table
 * of contents or, in a bank with a single preset, by walking the chunk headers on the disc; both
 * ways fill the same record lists and end in read_e4_records. That reads the presets first, whose
 * zones name samples by record, then the samples, and finally runs the passes over the whole bank.
 * A chunk that can't be read adds a loss and leaves a named placeholder, while failing to grow the
 * zones gives up the bank.
 */
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "formats/emu/emu.h"
#include "formats/emu/emu_build.h"
#include "model/io/chunks.h"

using vrlp::disks::DiscSource;
using vrlp::disks::DISC_ERROR;
using vrlp::disks::DISC_OK;
using namespace emu_detail;

namespace {


// A bank's bytes on the disc, from its first block on, as a source: every
// read goes through a window of 2048 bytes at its position and reads
// nothing when the disc cannot give the whole window.
class BankWindows : public vrlp::io::ByteSource {
 public:
  static constexpr uint32_t WINDOW = 2048;
  BankWindows(DiscSource& disc, uint64_t block) : disc_(disc), block_(block) {}
  // The bank's end is not known here, so a walk is stopped by its caller's limit or by a read that
  // fails.
  uint64_t size() const override { return UINT64_MAX; }
  size_t read_at(uint64_t pos, void* dst, size_t n) const override {
    Bytes window;
    // A read is all or nothing: more than a window, or a window the disc can't fill, yields 0
    // bytes and leaves dst untouched.
    if (n > WINDOW || EMU::read_bytes(disc_, block_, WINDOW, pos, window) != DISC_OK) return 0;
    std::memcpy(dst, window.data(), n);
    return n;
  }

 private:
  // Only borrowed: the disc has to outlive this source.
  DiscSource& disc_;
  uint64_t block_;
};

}  // namespace

// The records the table of contents (or the walk) found, read into the bank.
static bool read_e4_records(EMU& e, DiscSource& disc, Build& b);
static bool read_e4_preset(EMU& e, DiscSource& disc, Build& b, uint32_t k);
static void read_e4_sample(EMU& e, DiscSource& disc, Build& b, uint32_t k);

// ---- E4 banks

bool emu_detail::read_toc_bank(EMU& e, DiscSource& disc, Build& b, uint64_t block, const Bytes& head, uint32_t toc_length) {
  // The records are 32 bytes each from byte 20 on. The walk ends at the stated length or at the
  // first record that head doesn't hold in full, whichever comes first.
  for (uint64_t p = 20; p < 20 + uint64_t(toc_length) && has(head, p, 32); p += 32) {
    // In order: block, offset, size, number and name. Records with other ids are built but not
    // kept.
    EMU::ChunkRecord rec{block, u32be(head, p + 8), uint64_t(u32be(head, p + 4)) + 10, u16be(head, p + 12),
                    name_at(head, p + 14, 16)};
    if (id_at(head, p, "E4P1")) e.preset_records.push_back(std::move(rec));
    else if (id_at(head, p, "E3S1")) e.sample_records.push_back(std::move(rec));
  }
  return read_e4_records(e, disc, b);
}

bool emu_detail::read_single_preset_bank(EMU& e, DiscSource& disc, Build& b, uint64_t block, const Bytes& head) {
  const uint32_t preset_size = u32be(head, 16);
  // The preset's chunk starts at 12, and its 8 header bytes are added to the size. The next chunk
  // therefore starts at 20 plus the preset's size: 1020 for a size of 1000.
  e.preset_records.push_back({block, 12, uint64_t(preset_size) + 8, 0, name_at(head, 22, 16)});
  const uint64_t form_size = u32be(head, 4);
  // The chunks lie one after the other behind the preset, each header read
  // from the disc (big-endian sizes, no pad bytes); a header that starts
  // inside the form is read whole.
  const BankWindows bank_bytes(disc, block);
  vrlp::io::ChunkWalker walk(bank_bytes, 20 + uint64_t(preset_size), UINT64_MAX, vrlp::io::Endian::Big, false);
  vrlp::io::Chunk chunk;
  // Two limits hold the walk: the form's size, and a chunk count that ends it even if a damaged
  // bank declares endless tiny chunks.
  for (uint32_t chunks = 0; walk.position() < form_size && chunks < EMU::MAX_CHUNKS; ++chunks) {
    // A chunk that cannot be read ends the walk.
    if (!walk.next(chunk)) {
      b.losses.add(numbered("the chunk at byte %lld of the bank can't be read from the disc: the samples from it on "
                            "are missing",
                            (long long)walk.position()));
      break;
    }
    if (chunk.id != vrlp::io::fourcc("E3S1")) continue;
    // 26 bytes cover the 8 of the chunk header, the sample number and the 16-character name.
    Bytes c(26);
    bank_bytes.read_at(chunk.header, c.data(), c.size());
    e.sample_records.push_back({block, chunk.header, chunk.declared, u16be(c, 8), name_at(c, 10, 16)});
  }
  return read_e4_records(e, disc, b);
}

static bool read_e4_records(EMU& e, DiscSource& disc, Build& b) {
  SF2& bank = b.bank;
  const uint32_t presets = uint32_t(e.preset_records.size()), samples = uint32_t(e.sample_records.size());
  // Room for a right half to every sample. The halves go behind all the records, so a record's
  // index is also its sample's index, which read_e4_preset relies on.
  bank.allocate(2 * samples + 8, presets + 8, 8, 0);
  bank.preset_count = presets;
  // Needed before the presets, which get no zones while the count is 0, and before the samples,
  // which append right halves at this index.
  bank.sample_count = samples;
  for (uint32_t k = 0; k < presets; ++k) {
    bank.presets[k + 1].reset();
    if (!read_e4_preset(e, disc, b, k)) return false;
  }
  for (uint32_t k = 0; k < samples; ++k) read_e4_sample(e, disc, b, k);
  // These passes work on the finished bank, so they come after the last sample has set its stereo
  // role, partner and loop.
  EMU::make_stereo_zones(bank);
  EMU::pair_named_samples(bank);
  EMU::copy_zone_loops(bank);
  EMU::number_presets(bank);
  return true;
}

// False means only that the zones could not grow. An unreadable chunk is a loss and returns true,
// so the other presets are still read.
static bool read_e4_preset(EMU& e, DiscSource& disc, Build& b, uint32_t k) {
  SF2& bank = b.bank;
  const EMU::ChunkRecord& rec = e.preset_records[k];
  PRESETDATA& preset = bank.presets[k + 1];
  set_text(preset.name, numbered("untitled.%lld", k + 1));
  // At least 2048 bytes are read even for a smaller chunk, and bytes, not the chunk's size, bounds
  // the voices below.
  const uint32_t bytes = uint32_t(std::clamp<uint64_t>(rec.size, 2048, EMU::MAX_READ));
  Bytes c;
  if (EMU::read_bytes(disc, rec.block, bytes, rec.offset, c) != DISC_OK) {
    b.losses.add("preset '" + rec.name + "': its chunk can't be read from the disc");
    return true;
  }
  set_text(preset.name, name_at(c, 10, 16));

  struct Voice {
    uint64_t pos;
    uint32_t zones;
    uint8_t group;
  };
  std::vector<Voice> voices;
  uint64_t zone_sum = 0;
  const uint32_t voice_count = u8(c, 29);
  uint64_t pos = 92;
  // Voices are chained: the first lies at 92, and each begins with its own length, which leads to
  // the next. The count is one byte, so the walk ends even when a length is zero.
  for (uint32_t v = 1; v <= voice_count && pos < bytes && voices.size() < 1023; ++v) {
    // Only the zones that lie within the bytes read are taken.
    const uint64_t room = pos + 284 <= bytes ? (bytes - pos - 284) / 22 : 0;
    // A voice has 284 bytes of its own, then 22 per zone. In 2048 bytes a voice at 92 has room for
    // (2048 - 92 - 284) / 22 = 76 zones. Where the 284 bytes don't fit, room is 0, which avoids an
    // unsigned underflow.
    const uint32_t zones = uint32_t(std::min<uint64_t>(u8(c, pos + 2), room));
    if (zones < u8(c, pos + 2))
      b.losses.add("preset '" + get_text(preset.name) + "', voice " + std::to_string(v) + ": " +
                       std::to_string(u8(c, pos + 2) - zones) + " of its zones lie past the preset's chunk",
                   u8(c, pos + 2) - zones);
    // Six bits keep the group within the 64-element arrays below.
    voices.push_back({pos, zones, uint8_t(u8(c, pos + 3) & 0x3F)});
    zone_sum += zones;
    pos += u16be(c, pos);
  }
  if (zone_sum == 0 || bank.sample_count == 0) return true;

  const uint32_t first = bank.zone_count;
  // Two places per zone: the loop below fills the first of each pair and leaves the second free.
  if (!b.grow_zones(2 * zone_sum)) return false;
  uint32_t group_layer[64] = {};
  bool used[64] = {};
  // Voices of one group share a layer, and layers are made in group order, not voice order: groups
  // 5, 0, 5 give "Layer 1" and "Layer 6".
  for (const Voice& v : voices) used[v.group] = true;
  for (int g = 0; g < 64; ++g) {
    if (!used[g]) continue;
    const uint32_t l = b.new_layer();
    full_range_layer(bank.layers[l], l, numbered("Layer %lld", g + 1));
    reflist::append_layer(preset.layer_list, l);
    group_layer[g] = l;
  }

  std::unordered_map<uint16_t, uint32_t> sample_of_number;
  // If two samples bear the same number, emplace keeps the first.
  for (uint32_t s = 0; s < e.sample_records.size(); ++s) sample_of_number.emplace(e.sample_records[s].number, s);

  uint32_t z = first;
  for (const Voice& v : voices) {
    const uint64_t p = v.pos;
    const int key_low = u8(c, p + 12) & 0x7F, key_high = u8(c, p + 15) & 0x7F;
    const int vel_low = u8(c, p + 16) & 0x7F, vel_high = u8(c, p + 19) & 0x7F;
    const int coarse = s8(c, p + 32) + s8(c, p + 33);
    // Integer steps of 1/32 of 50 cents, with the fraction cut off: 50 gives 78 cents.
    const int voice_fine = s8(c, p + 34) * 50 / 32;
    const bool no_tracking = (u8(c, p + 36) & 1) != 0;
    const double attack = EMU::attack_time(u8(c, p + 108), u8(c, p + 109));
    const double release = EMU::release_time(u8(c, p + 116), u8(c, p + 117));
    const double hold = EMU::e4_time(u8(c, p + 112));
    const double decay = EMU::e4_time(u8(c, p + 114));
    const double sustain = EMU::e4_sustain(u8(c, p + 115));
    // Advancing z in the loop header keeps the pairs in step when a zone is skipped by continue.
    for (uint32_t j = 0; j < v.zones; ++j, z += 2) {
      const uint64_t q = p + 284 + 22 * uint64_t(j);
      const auto found = sample_of_number.find(u16be(c, q + 8));
      if (found == sample_of_number.end()) {
        b.losses.add("preset '" + get_text(preset.name) + "': a zone names sample " + std::to_string(u16be(c, q + 8)) +
                     ", which the bank lacks");
        continue;
      }
      ZONEDATA& zone = bank.zones[z];
      const uint32_t s = found->second;
      zone.sample = uint16_t(s);
      set_gen(zone, GEN_SAMPLE_ID, s);
      // A zone sounds only where its own range and the voice's overlap: keys 40-80 in a voice of
      // 60-100 give 60-80.
      const int zl = std::max(int(u8(c, q) & 0x7F), key_low), zh = std::min(int(u8(c, q + 3) & 0x7F), key_high);
      const int vl = std::max(int(u8(c, q + 4) & 0x7F), vel_low), vh = std::min(int(u8(c, q + 7) & 0x7F), vel_high);
      set_gen(zone, GEN_KEY_RANGE, zl + 256 * zh);
      set_gen(zone, GEN_VEL_RANGE, vl + 256 * vh);
      set_gen(zone, GEN_ROOT_KEY, u8(c, q + 12) & 0x7F);
      // The signed byte spans twice the scale, so -64 already gives -500 and lower values are held
      // there.
      const int pan = std::clamp(s8(c, q + 14) * 500 / 64, -500, 500);
      if (pan != 0) set_gen(zone, GEN_PAN, pan);
      if (no_tracking) set_gen(zone, GEN_SCALE_TUNING, 0);
      // Whole semitones are carried over until the cents lie within -99 to 99: 78 from the voice
      // and 78 from the zone make 156, which becomes 1 semitone and 56 cents.
      int cents = voice_fine + s8(c, q + 11) * 50 / 32, semitones = coarse;
      while (cents < -99) cents += 100, --semitones;
      while (cents > 99) cents -= 100, ++semitones;
      if (semitones != 0) set_gen(zone, GEN_COARSE_TUNE, semitones);
      if (cents != 0) set_gen(zone, GEN_FINE_TUNE, cents);
      // Times up to a millisecond are left unset, as SoundFont's default is already about that
      // short.
      if (attack > 0.001) set_gen(zone, GEN_VOL_ENV_ATTACK, timecents(attack));
      if (release > 0.001) set_gen(zone, GEN_VOL_ENV_RELEASE, timecents(release));
      if (hold > 0.001) set_gen(zone, GEN_VOL_ENV_HOLD, timecents(hold));
      // Full level means no attenuation; 81.3 percent gives 187.
      set_gen(zone, GEN_VOL_ENV_SUSTAIN, sustain >= 100 ? 0 : 1000 - 10 * sustain);
      if (decay > 0) set_gen(zone, GEN_VOL_ENV_DECAY, timecents(std::clamp(decay, 0.001, 60.0)));
      reflist::append_zone(bank.layers[group_layer[v.group]].zone_list, z);
    }
  }
  return true;
}

// The fields match those of an Emulator III header, each 6 bytes further on: name at 10, offsets
// at 30, rate at 62, flags at 68. Only the rate is narrower, with 16 bits.
static void read_e4_sample(EMU& e, DiscSource& disc, Build& b, uint32_t k) {
  SF2& bank = b.bank;
  const EMU::ChunkRecord& rec = e.sample_records[k];
  SAMPLEDATA& s = bank.samples[k];
  // Reset and named before the read, so that a failed sample is still a valid target for the zones
  // that already point at it.
  s.reset();
  const std::string untitled = numbered("untitled.%lld", k + 1);
  set_text(s.name, untitled);
  set_text(s.output_name, untitled);
  Bytes h;
  if (EMU::read_bytes(disc, rec.block, EMU::BLOCK, rec.offset, h) != DISC_OK) {
    b.losses.add("sample '" + rec.name + "': its chunk can't be read from the disc");
    return;
  }

  uint32_t at[8];
  for (int i = 0; i < 8; ++i) at[i] = u32le(h, 30 + 4 * uint64_t(i));
  // Lengths in bytes and loops in 16-bit frames of one channel (0 left, 1 right).
  auto channel = [&](int ch, uint64_t& length, int32_t& loop_start, int32_t& loop_end) {
    const uint32_t start = at[ch];
    // The chunk's size caps the length, also when an end before the start wraps to a huge value.
    length = std::min<uint64_t>(uint32_t(at[2 + ch] - start), rec.size);
    // Offsets are taken relative to the channel's start, and the 2 bytes move the loop end past
    // the frame it names.
    uint64_t ls = uint32_t(at[4 + ch] - start), le = uint64_t(uint32_t(at[6 + ch] - start)) + 2;
    if (ls >= length) ls = 0;
    if (le >= length) le = length;
    loop_start = int32_t(ls / 2);
    loop_end = int32_t(le / 2);
  };

  std::string name = name_at(h, 10, 16);
  bool all_used = true, leading_blanks = true;
  for (uint64_t i = 0; i < 16; ++i) all_used = all_used && u8(h, 10 + i) != 0;
  for (uint64_t i = 0; i < 8; ++i) leading_blanks = leading_blanks && u8(h, 10 + i) == ' ';
  // A name with no zero byte whose first half is blank counts as no name, though name_at may
  // return text for it.
  if (all_used && leading_blanks) name = numbered("unnamed(%lld)", k + 1);
  if (name.empty()) name = untitled;
  set_text(s.name, name);
  set_text(s.output_name, name);
  s.rate = float(u16le(h, 62));
  s.bits = 16;
  s.bytes_per_sample = 2;
  s.channels = 1;
  s.root_key = 60;
  s.interleaved = 0;
  const uint8_t flags = u8(h, 68);
  s.loop_mode = flags & 1;
  // The header's offsets count from 10 bytes into the chunk, where the name begins.
  const uint64_t chunk_pos = rec.block * EMU::BLOCK + rec.offset + 10;
  const bool stereo = (flags & 0x60) == 0x60, right_only = (flags & 0x60) == 0x40;
  uint64_t length = 0;
  const int ch = right_only ? 1 : 0;
  channel(ch, length, s.loop_start, s.loop_end);
  b.place_data(s, chunk_pos + at[ch], length);
  if (!stereo) return;

  const uint32_t r = bank.sample_count;
  // Growing the array could move it, so both halves are looked up afterwards and s is not used
  // again.
  bank.ensure_sample(r);
  SAMPLEDATA& right = bank.samples[r];
  SAMPLEDATA& left = bank.samples[k];
  right.reset();
  set_text(right.name, name);
  set_text(right.output_name, name + "-R");
  set_text(left.output_name, name + "-L");
  right.rate = left.rate;
  right.bits = 16;
  right.bytes_per_sample = 2;
  right.channels = left.channels = 2;
  right.root_key = 60;
  right.loop_mode = flags & 1;
  channel(1, length, right.loop_start, right.loop_end);
  b.place_data(right, chunk_pos + at[1], length);
  left.stereo_role = SAMPLE_LEFT;
  right.stereo_role = SAMPLE_RIGHT;
  left.partner = int16_t(uint16_t(r + 1));
  right.partner = int16_t(uint16_t(k + 1));
  // Raised last, once the right half is complete. read_e4_records loops over its own copy of the
  // count, so it doesn't take the appended halves for records.
  ++bank.sample_count;
}
