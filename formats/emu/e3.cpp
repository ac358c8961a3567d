/*
 * Builds presets, layers, zones and samples from the memory image of an Emulator III or 3X bank.
 * read_e3_bank gathers the filled slots of the preset and sample tables, reads the sample headers
 * and notes which slot became which sample. Only then can read_e3_preset turn runs of the key map
 * into zones, as its voices name samples by slot. Build carries the shared state: the growing
 * bank, the slot map, the losses and the error. A header or preset that can't be read adds a loss
 * and the work goes on, while an error ends it.
 */
#include <algorithm>
#include <cctype>
#include <cmath>

#include "formats/emu/emu.h"
#include "formats/emu/emu_build.h"

using vrlp::disks::DiscSource;
using vrlp::disks::DISC_OK;
using namespace emu_detail;

namespace {

// Marks a key without a map entry and a map entry without a voice: finish drops the one, the zone
// loop skips the other.
constexpr uint8_t NONE = 255;
// Each preset table has one 4-byte entry more than it has slots, to end the last preset: it lies
// at 108 + 4 * 100 = 508 or at 6090 + 4 * 256 = 7114.
constexpr uint64_t PRESET_TABLE_E3 = 108, SAMPLE_TABLE_E3 = 516;
constexpr uint64_t PRESET_TABLE_E3X = 6090, SAMPLE_TABLE_E3X = 7122;
constexpr uint32_t SAMPLE_MEMORY = 0x400000;  // where sample memory begins in the sampler's addresses

// A run of keys of the key map with its primary and secondary voice, each
// with key bounds of its own (merging moves them apart).
struct KeyRange {
  int primary_low = 0, primary_high = 0, secondary_low = 0, secondary_high = 0;
  uint8_t primary = NONE, secondary = NONE;
};

// The later of two neighbours keeps the voice and takes over the lower bound, so a chain collapses
// onto its last range: 21-40, 41-60 and 61-108 with one voice become 21-108 in the third. This
// needs the ranges in rising key order.
void merge(std::vector<KeyRange>& ranges, uint8_t KeyRange::*voice, int KeyRange::*low) {
  for (size_t i = 0; i + 1 < ranges.size(); ++i) {
    if (ranges[i].*voice == NONE || ranges[i].*voice != ranges[i + 1].*voice) continue;
    ranges[i].*voice = NONE;
    ranges[i + 1].*low = ranges[i].*low;
  }
}

}  // namespace

// One sample's header and one preset's data of the memory image.
static void read_e3_sample(EMU& e, Build& b, uint32_t k, uint64_t header_pos, const Bytes& h);
static void read_e3_preset(EMU& e, Build& b, uint32_t a, const Bytes& data);

void emu_detail::read_e3_bank(EMU& e, DiscSource& disc, Build& b, uint64_t block, const Bytes& head) {
  SF2& bank = b.bank;
  const bool e3 = e.emulator_three;
  int64_t base = u32le(head, 48);
  // A missing base is worked out from the extent of the preset data: an end entry 50000 above the
  // first gives 51791. In signed 64 bits a bad table can go negative, and the test on base below
  // then skips the samples.
  if (e3 && base == 0) base = int64_t(u32le(head, 508)) - int64_t(u32le(head, PRESET_TABLE_E3)) + 1791;

  struct PresetSlot {
    int64_t start;  // bank offset of the data; negative: outside the bank
    uint32_t size;
  };
  struct SampleSlot {
    uint64_t header;  // bank offset of the header
    int32_t number;
  };
  std::vector<PresetSlot> presets;
  std::vector<SampleSlot> samples;
  const uint64_t preset_table = e3 ? PRESET_TABLE_E3 : PRESET_TABLE_E3X;
  const int preset_slots = e3 ? 100 : 256;
  const int64_t first_entry = u32le(head, preset_table);
  for (int j = 0; j < preset_slots; ++j) {
    const int64_t entry = u32le(head, preset_table + 4 * uint64_t(j));
    // A preset's size is the distance to the next entry, so an empty slot repeats the offset after
    // it: entries 5000, 5000 and 6200 make slot 0 empty and slot 1 1200 bytes long.
    const int64_t d = int64_t(u32le(head, preset_table + 4 * uint64_t(j + 1))) - entry;
    if (d < 1 || d > 65534) continue;
    presets.push_back({e3 ? entry - first_entry + 1866 : entry + 11122, uint32_t(d)});
  }
  if (base > 256) {
    const uint64_t sample_table = e3 ? SAMPLE_TABLE_E3 : SAMPLE_TABLE_E3X;
    const int sample_slots = e3 ? 99 : 999;
    for (int j = 0; j < sample_slots; ++j) {
      const uint32_t p = u32le(head, sample_table + 4 * uint64_t(j));
      if (p < SAMPLE_MEMORY || p >= 0x0FFFFFFF) continue;
      // With a base of 51791 the address 0x400100 becomes 256 + 51791 + 72 = 52119. The number is
      // the table index, so gaps between filled slots stay visible.
      samples.push_back({uint64_t(p - SAMPLE_MEMORY) + uint64_t(base) + 72, j});
    }
  }
  if (presets.empty() && samples.empty()) return;

  const uint32_t count = uint32_t(samples.size());
  // Twice the samples leaves room for a right half to each, which read_e3_sample appends without
  // growing the array. Presets are filled from index 1.
  bank.allocate(2 * count + 8, uint32_t(presets.size()) + 8, uint32_t(presets.size()) + 8, 0);
  // The spare places need the defaults too, since read_e3_sample sets neither bits nor root key
  // for a right half.
  for (uint32_t i = 0; i < 2 * count; ++i) {
    SAMPLEDATA& s = bank.samples[i];
    s.rate = 44100;
    s.bits = 16;
    s.root_key = 60;
    s.bytes_per_sample = 2;
    s.channels = 1;
    const std::string untitled = numbered("untitled.%lld", i + 1);
    set_text(s.name, untitled);
    set_text(s.output_name, untitled);
  }
  // Must be set before the headers are read: read_e3_sample puts the next right half at this
  // index.
  bank.sample_count = count;
  b.sample_slots = count;
  for (uint32_t k = 0; k < count; ++k) {
    // Numbered before the read, so that voices still find the sample when its header fails.
    bank.samples[k].output_number = samples[k].number;
    Bytes header;
    if (EMU::read_bytes(disc, block, 128, samples[k].header, header) == DISC_OK)
      read_e3_sample(e, b, k, block * EMU::BLOCK + samples[k].header, header);
    else
      b.losses.add("sample slot " + std::to_string(samples[k].number) + ": its header can't be read from the disc");
  }
  // With slots 0, 4 and 7 filled, number 4 leads to sample 1.
  for (uint32_t s = 0; s < bank.sample_count; ++s) b.sample_of_slot.emplace(bank.samples[s].output_number, s);

  bank.preset_count = uint32_t(presets.size());
  for (uint32_t l = 0; l < presets.size(); ++l) {
    bank.presets[l + 1].reset();
    full_range_layer(bank.layers[l], l, "layer");
    Bytes data;
    if (presets[l].start >= 0 &&
        EMU::read_bytes(disc, block, presets[l].size, uint64_t(presets[l].start), data) == DISC_OK) {
      read_e3_preset(e, b, l + 1, data);
    } else {
      set_text(bank.presets[l + 1].name, numbered("untitled.%lld", l + 1));
      b.losses.add("preset " + std::to_string(l + 1) + ": its data can't be read from the disc");
    }
    if (!b.error.empty()) return;
  }
}

static void read_e3_sample(EMU& e, Build& b, uint32_t k, uint64_t header_pos, const Bytes& h) {
  SF2& bank = b.bank;
  uint32_t at[8];
  // Start, end, loop start and loop end, each as a left and right pair, hence the steps of two in
  // channel.
  for (int i = 0; i < 8; ++i) at[i] = u32le(h, 24 + 4 * uint64_t(i));
  auto channel = [&](int ch, uint64_t& length, int32_t& loop_start, int32_t& loop_end) {
    const uint32_t start = at[ch];
    length = uint32_t(at[2 + ch] - start);
    // An end shortly before the start wraps to a huge unsigned value and is caught here as well.
    if (length > 0xFFFFFF) length = 255;
    // The 2 bytes move the loop end past the frame it names. Start 100, end 1100 and loop 300 to
    // 898 give a length of 1000 and a loop from frame 100 to 400.
    uint64_t ls = uint32_t(at[4 + ch] - start), le = uint64_t(uint32_t(at[6 + ch] - start)) + 2;
    if (ls >= length) ls = 0;
    if (le >= length) le = length;
    loop_start = int32_t(ls / 2);
    loop_end = int32_t(le / 2);
  };

  SAMPLEDATA& s = bank.samples[k];
  std::string name = name_at(h, 4, 16);
  if (name.empty()) name = numbered("untitled.%lld", k + 1);
  set_text(s.name, name);
  set_text(s.output_name, name);
  s.rate = float(std::clamp<uint32_t>(u32le(h, 56), 50, 192000));
  const uint8_t flags = u8(h, 62);
  s.loop_mode = flags & 1;
  // Both bits mean two channels; 0x40 alone means that only the right channel's words are used.
  const bool stereo = (flags & 0x60) == 0x60, right_only = (flags & 0x60) == 0x40;
  const uint64_t data_pos = header_pos + 4;
  uint64_t length = 0;
  const int ch = right_only ? 1 : 0;
  channel(ch, length, s.loop_start, s.loop_end);
  b.place_data(s, data_pos + at[ch], length);
  if (!stereo) return;

  const uint32_t r = bank.sample_count;
  SAMPLEDATA& right = bank.samples[r];
  set_text(right.name, name);
  set_text(right.output_name, name + "-R");
  set_text(s.output_name, name + "-L");
  right.rate = s.rate;
  right.bytes_per_sample = s.bytes_per_sample = 2;
  right.channels = s.channels = 2;
  right.loop_mode = flags & 1;
  // The right half is no slot of its own: no voice may find it by slot number.
  right.output_number = -1;
  channel(1, length, right.loop_start, right.loop_end);
  b.place_data(right, data_pos + at[1], length);
  s.stereo_role = SAMPLE_LEFT;
  right.stereo_role = SAMPLE_RIGHT;
  // Partners are stored as index plus one, each half naming the other.
  s.partner = int16_t(uint16_t(r + 1));
  right.partner = int16_t(uint16_t(k + 1));
  ++bank.sample_count;
}

static void read_e3_preset(EMU& e, Build& b, uint32_t a, const Bytes& data) {
  SF2& bank = b.bank;
  PRESETDATA& preset = bank.presets[a];
  std::string name = name_at(data, 0, 16);
  if (name.empty()) name = numbered("untitled.%lld", a);
  set_text(preset.name, name);
  // Without map entries the preset keeps its name but gets no layer.
  const uint32_t n = u8(data, 53) & 0x7F;
  if (n == 0) return;

  const uint32_t h = bank.layer_count++;
  std::string lower = name;
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  set_text(bank.layers[h].name, lower);
  preset.layer_list = reflist::layer_token(h);

  // The key map's runs of one entry, from A0 (key 21) up.
  std::vector<KeyRange> ranges;
  // A map entry is 4 bytes long and its last two name the voices. Once there are as many ranges as
  // entries, further runs are dropped.
  auto finish = [&](int entry, int first, int last) {
    if (entry == NONE || ranges.size() >= n) return;
    KeyRange r;
    r.primary_low = r.secondary_low = first + 21;
    r.primary_high = r.secondary_high = last + 21;
    r.primary = u8(data, 142 + 4 * uint64_t(entry) + 2, NONE);
    r.secondary = u8(data, 142 + 4 * uint64_t(entry) + 3, NONE);
    ranges.push_back(r);
  };
  // The map is 88 bytes, one per key, from 54 to 141. Entry 0 on the first 12 keys and entry 1 on
  // the others give the ranges 21-32 and 33-108; the last run has no change after it and is closed
  // behind the loop.
  int run_entry = u8(data, 54, NONE), run_first = 0;
  for (int key = 1; key < 88; ++key) {
    const int entry = u8(data, 54 + uint64_t(key), NONE);
    if (entry == run_entry) continue;
    finish(run_entry, run_first, key - 1);
    run_entry = entry;
    run_first = key;
  }
  finish(run_entry, run_first, 87);
  merge(ranges, &KeyRange::primary, &KeyRange::primary_low);
  merge(ranges, &KeyRange::secondary, &KeyRange::secondary_low);

  // The 48-byte voices follow the map entries: with 3 entries they start at 154, and voice 2 lies
  // at 250.
  const uint64_t voices = 142 + 4 * uint64_t(n);
  const bool named_3x = e.bank_type == "EMULATOR 3X";
  // All primary zones come before the secondary ones. Each range owns two zone places per pass and
  // fills the first, so a skipped voice doesn't shift the others.
  for (int pass = 0; pass < 2; ++pass) {
    const uint32_t first = bank.zone_count;
    if (!b.grow_zones(2 * ranges.size())) return;
    for (size_t l = 0; l < ranges.size(); ++l) {
      const KeyRange& range = ranges[l];
      const uint8_t v = pass == 0 ? range.primary : range.secondary;
      const int low = pass == 0 ? range.primary_low : range.secondary_low;
      const int high = pass == 0 ? range.primary_high : range.secondary_high;
      const uint64_t p = voices + 48 * uint64_t(v);
      if (v == NONE) continue;
      if (!has(data, p, 48)) {
        b.losses.add("preset '" + name + "': voice " + std::to_string(v + 1) + " lies past the preset's data");
        continue;
      }

      int32_t number = int32_t(u8(data, p + 1)) - 1;
      // One byte can't reach past slot 254, so larger banks keep the upper part elsewhere: as two
      // bits that add up, or as a whole byte with three known values. A byte of 10 with both bits
      // set gives 9 + 256 + 512 = 777 if there are over 511 samples.
      if (e.emulator_3x && b.sample_slots > 255) {
        if (named_3x) {
          if (u8(data, p + 45) & 0x40) number += 256;
          if (b.sample_slots > 511 && (u8(data, p + 45) & 0x80)) number += 512;
        } else {
          const uint8_t bank_byte = u8(data, p + 2);
          if (bank_byte == 0x40) number += 256;
          if (bank_byte == 0x80 && b.sample_slots > 511) number += 512;
          if (bank_byte == 0xC0 && b.sample_slots > 767) number += 768;
        }
      }
      const auto found = b.sample_of_slot.find(number);
      if (found == b.sample_of_slot.end()) {
        b.losses.add("preset '" + name + "': a voice names sample slot " + std::to_string(number) +
                     ", which the bank lacks");
        continue;
      }

      const uint32_t z = first + 2 * uint32_t(l);
      ZONEDATA& zone = bank.zones[z];
      zone.sample = uint16_t(found->second);
      set_gen(zone, GEN_SAMPLE_ID, zone.sample);
      set_gen(zone, GEN_KEY_RANGE, low + 256 * high);
      set_gen(zone, GEN_VEL_RANGE, FULL_RANGE);
      // Root keys count from A0 like the key map, so 39 becomes 60.
      set_gen(zone, GEN_ROOT_KEY, std::min(u8(data, p) + 21, 127));
      reflist::append_zone(bank.layers[h].zone_list, z);

      const int fine = s8(data, p + 41);
      if (fine != 0) {
        // A step is 1/32 of 50 cents. For 100 steps that is 156.25 cents, split into 1 semitone
        // and 56.25 cents; the division truncates toward zero, so both parts keep the same sign.
        const double cents = fine * 50.0 / 32.0;
        const int semitones = SF2::round_int(cents) / 100;
        set_gen(zone, GEN_FINE_TUNE, cents - 100.0 * semitones);
        if (semitones != 0) set_gen(zone, GEN_COARSE_TUNE, semitones);
      }
      const int pan = u8(data, p + 44);
      if (pan != 64 && pan < 129) set_gen(zone, GEN_PAN, (pan - 64) * 500.0 / 64.0);
      const double attack = EMU::e3_attack(u8(data, p + 4)), decay = EMU::e3_decay(u8(data, p + 6));
      const double sustain = EMU::e3_sustain(u8(data, p + 7)), release = EMU::e3_decay(u8(data, p + 8));
      // A zero time has no logarithm, so the generator is left unset.
      if (attack > 0) set_gen(zone, GEN_VOL_ENV_ATTACK, timecents(attack));
      if (decay > 0) set_gen(zone, GEN_VOL_ENV_DECAY, timecents(std::max(decay, 0.00001)));
      // Percent of level becomes tenths of a percent below full: 58.4 gives 416.
      set_gen(zone, GEN_VOL_ENV_SUSTAIN, 1000 - 10 * sustain);
      if (release > 0) set_gen(zone, GEN_VOL_ENV_RELEASE, timecents(release));
      // Subtracting 3638 turns 1200 * log2(Hz) into SoundFont's absolute cents: 440 Hz gives about
      // 6900. A byte of 255 leaves the cutoff unset.
      if (u8(data, p + 12) != 255)
        set_gen(zone, GEN_FILTER_CUTOFF, timecents(std::max(EMU::e3_cutoff(u8(data, p + 12)), 10.0)) - 3638);
      // Every key then sounds at one pitch. This has to follow the root key set above, which it
      // replaces.
      if (u8(data, p + 47) & 4) {
        set_gen(zone, GEN_SCALE_TUNING, 0);
        set_gen(zone, GEN_ROOT_KEY, low);
      }
    }
  }
}
