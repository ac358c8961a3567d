// What both kinds of E-mu bank share: the bank being built, the dispatch
// from a bank's head to the reader of its kind, and the clean-up steps every
// read ends with. The kinds' readers (e3.cpp, e4.cpp) depend on this file
// and not on each other.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "formats/emu/emu.h"
#include "formats/emu/emu_build.h"

using vrlp::disks::DiscSource;
using vrlp::disks::DISC_ERROR;
using vrlp::disks::DISC_OK;
using namespace emu_detail;

// ---- The bank being built

bool Build::grow_zones(uint64_t n) {
  // The sum is formed in 64 bits, so a huge n cannot wrap round below the limit. On refusal the
  // bank is unchanged and only error is set. The message halves the limit because zones take two
  // slots each, the second being for a right half.
  if (bank.zone_count + n > zone_limit) {
    error = "E-mu bank: its presets hold more than " + std::to_string(zone_limit / 2) +
            " zones, more than this program reads.";
    return false;
  }
  ZONEDATA empty;
  empty.reset();
  // A slot that is never filled must not look as if it played a real sample.
  empty.sample = NO_SAMPLE;
  bank.zones.resize(size_t(bank.zone_count + n), empty);
  bank.zone_count += uint32_t(n);
  return true;
}

// Measures the text first, then prints it into a string of that length. The format must hold one
// placeholder for a long long; a failed or empty print gives an empty string.
std::string emu_detail::numbered(const char* format, long long n) {
  // As long as the text is: a loss line is not cut short.
  const int length = std::snprintf(nullptr, 0, format, n);
  if (length <= 0) return std::string();
  std::string text(size_t(length) + 1, '\0');
  std::snprintf(text.data(), text.size(), format, n);
  text.resize(size_t(length));
  return text;
}

// One second is 0, two seconds 1200 and half a second -1200. The argument must be above zero, as
// the logarithm of zero is minus infinity.
double emu_detail::timecents(double seconds) { return 1200.0 * std::log2(seconds); }

void emu_detail::full_range_layer(LAYERDATA& layer, uint32_t index, const std::string& name) {
  layer.reset();
  set_text(layer.name, name);
  set_layer_gen(layer, GEN_KEY_RANGE, FULL_RANGE);
  set_layer_gen(layer, GEN_VEL_RANGE, FULL_RANGE);
  set_layer_gen(layer, GEN_INSTRUMENT, int(index));
}

uint32_t Build::new_layer() {
  const uint32_t l = bank.layer_count++;
  bank.ensure_layer(l);
  return l;
}

// Records where a sample's audio lies, cut to what the disc holds. On a disc of 1000 bytes, 200
// bytes at 900 are kept as 100, and the cut is noted as a loss.
void Build::place_data(SAMPLEDATA& s, uint64_t pos, uint64_t len) {
  // Positions are kept as 32-bit byte offsets on the disc.
  const uint64_t end = std::min<uint64_t>(disc_bytes, 0x7FFFFFFF);
  // Comparing with end - pos avoids the sum pos + len, which could overflow; the test before it
  // keeps the subtraction from wrapping.
  if (len > 0 && (pos >= end || len > end - pos)) {
    const uint64_t kept = pos >= end ? 0 : end - pos;
    losses.add("sample '" + get_text(s.name) + "': its data runs past the end of the disc; " +
               (kept ? "it is cut to the data present" : "it has no data"));
    len = kept;
  }
  s.data_offset = int32_t(uint32_t(len ? pos : 0));
  s.data_bytes = int32_t(uint32_t(len));
}

// ---- Dispatch

int EMU::read_bank(DiscSource& disc, SF2& bank, int index, vrlp::Reporter& report, std::string& error,
                   int32_t language) {
  // The bank is built apart and moved into the caller's only at the end, so a failed read leaves
  // the caller's as it was. Trouble comes back in two ways: a status for disc errors, and the
  // error text, which may arrive together with DISC_OK. Callers must check both.
  error.clear();
  bank_type = "EMU ???";
  if (index < 0 || index >= directory_count) return DISC_ERROR;
  const int64_t block = bank_block(directory[size_t(index)].first_cluster);
  if (block < 0) return DISC_ERROR;
  Bytes head;
  int r = read_bytes(disc, uint64_t(block), HEAD_BYTES, 0, head);
  if (r != DISC_OK) return r;

  emulator_three = emulator_3x = false;
  preset_records.clear();
  sample_records.clear();
  auto b = std::make_unique<Build>(disc.bytes_present(), zone_slot_limit, report);
  b->bank.allocate(8, 8, 8, 0);

  if (!id_at(head, 0, "FORM")) {
    std::string name = name_at(head, 0, 16);
    // toupper is undefined for negative values, hence the cast to unsigned char.
    for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
    bank_type = name;
    bool printable = true;
    for (size_t i = 0; i < 16; ++i) printable = printable && head[i] >= 32 && head[i] <= 127;
    if (name == "EMULATOR THREE") {
      emulator_three = true;
    } else if (name == "EMULATOR 3X" || name == "EMU SI-32 V3" || printable) {
      emulator_3x = true;
    } else {
      bank_type = "EMU ***";
    }
    if (emulator_three || emulator_3x) {
      read_e3_bank(*this, disc, *b, uint64_t(block), head);
      // Stereo zones come before the loops, so that each new right zone gets the loop of its own
      // sample and not the left one's. Presets are numbered before the untitled ones are dropped,
      // so those kept hold their original program numbers, with gaps.
      make_stereo_zones(b->bank);
      copy_zone_loops(b->bank);
      number_presets(b->bank);
      number_duplicate_names(b->bank);
      drop_untitled_presets(b->bank);
    }
  } else {
    bank_type = "EMU E-IV";
    if (id_at(head, 12, "TOC1")) {
      const uint32_t length = u32be(head, 16) & 0xFFFF;
      // Rounds up past the table to whole 512-byte blocks: a length of 1000 gives 1024, and 8176
      // gives 8704, which is over the bound and makes the head be read again in full.
      const uint32_t wanted = (length + 16) / 512 * 512 + 512;
      if (wanted > 8192) {
        r = read_bytes(disc, uint64_t(block), wanted, 0, head);
        if (r != DISC_OK) return r;
      }
      read_toc_bank(*this, disc, *b, uint64_t(block), head, length);
    } else if (id_at(head, 12, "E4P1")) {
      read_single_preset_bank(*this, disc, *b, uint64_t(block), head);
    }
  }
  if (!b->error.empty()) {
    error = b->error;
    return r;
  }

  b->losses.tell(report, "E-mu bank '" + directory[size_t(index)].name + "'", language);
  for (std::string& t : bank.info_texts) t.clear();
  SF2& built = b->bank;
  // Presets are counted from 1, so the slot numbered preset_count must exist even when there are
  // none.
  built.ensure_preset(built.preset_count);
  bank.samples = std::move(built.samples);
  bank.presets = std::move(built.presets);
  bank.layers = std::move(built.layers);
  bank.zones = std::move(built.zones);
  bank.sample_count = built.sample_count;
  bank.preset_count = built.preset_count;
  bank.layer_count = built.layer_count;
  bank.zone_count = built.zone_count;
  return DISC_OK;
}

vrlp::formats::ReadResult EMU::read(const vrlp::formats::ReadInputs& in) {
  vrlp::formats::ReadResult r;
  if (!in.disc) return r;
  std::string error;
  EMU& emu = of_main_disc();
  const int status = emu.read_bank(*in.disc, in.bank, in.entry, in.report, error, in.options.FLanguage);
  // The status is tested first, since a disc error may come without any text; error then covers
  // banks that were read but refused.
  if (status != DISC_OK) {
    r.error = in.options.FLanguage == 1 ? "BŁĄD ODCZYTU DANYCH !" : "DATA READ ERROR !";
    return r;
  }
  if (!error.empty()) {
    r.error = error;
    return r;
  }
  r.ok = true;
  r.label = emu.bank_type;
  r.set_label4 = true;
  return r;
}

// ---- The shared clean-up

void EMU::make_stereo_zones(SF2& bank) {
  // Zones lie in pairs of slots: the even one is the reader's, the odd one waits for a right half.
  // When the even zone plays a left sample with a partner, the odd one becomes its copy with the
  // partner's sample, and the two are panned hard left and right.
  for (uint32_t z = 0; z + 1 < bank.zone_count; z += 2) {
    ZONEDATA& zone = bank.zones[z];
    if (!valid_sample(bank, zone.sample)) continue;
    const SAMPLEDATA& s = bank.samples[zone.sample];
    if (s.stereo_role != SAMPLE_LEFT || !s.has_partner(bank.sample_count)) continue;
    ZONEDATA& right = bank.zones[z + 1];
    right = zone;
    right.sample = uint16_t(s.partner_index());
    set_gen(right, GEN_SAMPLE_ID, right.sample);
    set_gen(zone, GEN_PAN, -500);
    set_gen(right, GEN_PAN, 500);
    const std::string token = reflist::zone_token(z), added = reflist::zone_token(z + 1);
    for (uint32_t l = 0; l < bank.layer_count; ++l) {
      std::string& list = bank.layers[l].zone_list;
      // Stepping by whole tokens keeps a match from starting in the middle of one.
      for (size_t at = 0; at + reflist::ZONE_TOKEN <= list.size(); at += reflist::ZONE_TOKEN) {
        if (list.compare(at, reflist::ZONE_TOKEN, token) != 0) continue;
        // The new token goes after the neighbour of the left one, or at the end of the list. For
        // zones 0 and 2, both stereo, the list grows from 0 2 to 0 2 1 and then to 0 2 1 3, so the
        // lefts stay together ahead of their rights.
        list.insert(std::min(at + 2 * reflist::ZONE_TOKEN, list.size()), added);
        break;
      }
    }
  }
}

void EMU::pair_named_samples(SF2& bank) {
  for (uint32_t i = 0; i + 1 < bank.sample_count; ++i) {
    SAMPLEDATA& a = bank.samples[i];
    SAMPLEDATA& b = bank.samples[i + 1];
    // A sample paired in the previous step has its role set and is passed over, so none joins two
    // pairs.
    if (a.stereo_role != 0 || b.stereo_role != 0 || a.channels != 1 || b.channels != 1) continue;
    std::string na = get_text(a.name), nb = get_text(b.name);
    while (!na.empty() && na.back() == ' ') na.pop_back();
    while (!nb.empty() && nb.back() == ' ') nb.pop_back();
    const size_t n = na.size();
    // The names must have equal length and differ only in the closing L and R, with at least two
    // characters before it: "PIANO-L" and "PIANO-R" pair up, and the mark and its dash are
    // blanked.
    if (n != nb.size() || n <= 2 || na[n - 1] != 'L' || nb[n - 1] != 'R' || na.compare(0, n - 1, nb, 0, n - 1) != 0)
      continue;
    na[n - 1] = nb[n - 1] = ' ';
    if (na[n - 2] == '-') na[n - 2] = nb[n - 2] = ' ';
    set_text(a.name, na);
    set_text(b.name, nb);
    a.stereo_role = SAMPLE_LEFT;
    b.stereo_role = SAMPLE_RIGHT;
    // Partner numbers count from 1: for the first two samples, the left stores 2 and the right 1.
    a.partner = int16_t(uint16_t(i + 2));
    b.partner = int16_t(uint16_t(i + 1));
    a.channels = b.channels = 2;
  }
}

void EMU::copy_zone_loops(SF2& bank) {
  for (uint32_t z = 0; z < bank.zone_count; ++z) {
    ZONEDATA& zone = bank.zones[z];
    if (!valid_sample(bank, zone.sample)) continue;
    const SAMPLEDATA& s = bank.samples[zone.sample];
    zone.loop_start = s.loop_start;
    zone.loop_end = s.loop_end;
    // Every loop mode other than 0 becomes 1. Without a loop the positions are still copied, but
    // the generator counts as not set.
    zone.gens[GEN_SAMPLE_MODES] = s.loop_mode != 0 ? 1.0f : 0.0f;
    zone.gen_set[GEN_SAMPLE_MODES] = s.loop_mode != 0;
  }
}

void EMU::number_presets(SF2& bank) {
  for (uint32_t i = 0; i < bank.preset_count; ++i) {
    // Slot 0 is passed over. Each bank takes 128 programs, so i = 130 becomes bank 1, program 2.
    PRESETDATA& p = bank.presets[i + 1];
    p.program = uint16_t(i % 128);
    p.bank = uint16_t(i / 128);
    p.drum = 0;
  }
}

// ---- Names and empty presets

void EMU::number_duplicate_names(SF2& bank) {
  for (uint32_t i = 0; i < bank.sample_count; ++i) {
    const std::string name = get_text(bank.samples[i].name);
    int next = 1;
    // The first sample keeps its name and later ones become "Kick(1)", "Kick(2)". Renamed samples
    // are compared again in their turn, so one already called "Kick(1)" further on becomes
    // "Kick(1)(1)".
    for (uint32_t j = i + 1; j < bank.sample_count; ++j)
      if (get_text(bank.samples[j].name) == name)
        set_text(bank.samples[j].name, name + "(" + std::to_string(next++) + ")");
  }
}

// Closes the gaps by moving kept presets down, in order. A preset goes only if it has no layers
// and still bears the default name; an empty one with another name stays.
void EMU::drop_untitled_presets(SF2& bank) {
  uint32_t kept = 0;
  for (uint32_t p = 1; p <= bank.preset_count; ++p) {
    PRESETDATA& preset = bank.presets[p];
    if (preset.layer_list.empty() && get_text(preset.name) == "Untitled Preset") continue;
    ++kept;
    // The test spares a preset already in its place from being moved onto itself.
    if (kept != p) bank.presets[kept] = std::move(preset);
  }
  bank.preset_count = kept;
}
