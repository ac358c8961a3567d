/*
 * Reads a DS-404 patch or multi into the program's bank. The first eight bytes choose the path,
 * and either path parses and checks the file into a Parsed struct before it touches the bank, so a
 * file that is refused leaves the bank as it was. Samples are then filled in and paired, stereo
 * suffixes stripped, presets and zones built, and play ranges moved from samples to zones. That
 * order matters, because zones copy values and partners from finished samples. Repairs made on the
 * way collect in one ReadLosses, which is reported at the end.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "formats/ds404/ds404.h"
#include "formats/read_losses.h"
#include "model/stereo.h"
#include "model/io/endian.h"

using vrlp::formats::ReadInputs;
using vrlp::formats::ReadResult;
using vrlp::io::ByteSource;

namespace {

bool magic_at(const ByteSource& file, uint64_t pos, const char* magic) {
  uint8_t b[8];
  // A file too short to hold the mark counts as not having it, so callers need no length check of
  // their own.
  return file.read_exact(pos, b, 8) && std::memcmp(b, magic, 8) == 0;
}

// Both arguments travel as unsigned long long, so a format string may use only %llu; arguments it
// does not name are ignored, and text beyond the buffer is cut.
std::string format(const char* fmt, unsigned long long a = 0, unsigned long long b = 0) {
  char buf[300];
  std::snprintf(buf, sizeof buf, fmt, a, b);
  return buf;
}

// A zero-terminated name field, of which the reader keeps the first 60 characters.
std::string name_field(const uint8_t* p) {
  std::string s(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), DS404::NAME_FIELD));
  if (s.size() > DS404::NAME_CHARS) s.resize(DS404::NAME_CHARS);
  return s;
}

// Layer entries at pos, checked against the bytes after pos.
bool read_entries(const ByteSource& file, uint64_t& pos, uint64_t count, std::vector<DS404::LayerEntry>& out,
                  std::string& error) {
  // Dividing the bytes left, instead of multiplying the count, cannot overflow, and it keeps the
  // buffer below from growing larger than the file. At 20 bytes an entry, 50 bytes left admit two
  // entries. A pos beyond the end leaves nothing.
  const uint64_t left = pos <= file.size() ? file.size() - pos : 0;
  if (count > left / DS404::LAYER_ENTRY_SIZE) {
    error = format("its %llu layer entries run past the end of the file.", count);
    return false;
  }
  std::vector<uint8_t> bytes(size_t(count) * DS404::LAYER_ENTRY_SIZE);
  if (!bytes.empty() && !file.read_exact(pos, bytes.data(), bytes.size())) {
    error = "the file could not be read.";
    return false;
  }
  out.reserve(size_t(count));
  for (uint64_t e = 0; e < count; ++e) out.push_back(DS404::LayerEntry::decode(bytes.data() + e * DS404::LAYER_ENTRY_SIZE));
  // pos moves only on success and then stands at the sample block, where the callers go on
  // reading.
  pos += bytes.size();
  return true;
}

// The sample block at pos: S headers, each followed by its 16-bit data.
bool read_sample_block(const ByteSource& file, uint64_t pos, uint32_t count, DS404::Parsed& out,
                       vrlp::formats::ReadLosses& losses, std::string& error) {
  if (count > DS404::MAX_SAMPLES) {
    error = format("it declares %llu samples; a bank holds at most %llu.", count, DS404::MAX_SAMPLES);
    return false;
  }
  const uint64_t left = pos <= file.size() ? file.size() - pos : 0;
  // This counts the headers alone, which is enough to bound the two reserves; the data lengths are
  // known only once a header is read and are checked in the loop.
  if (count > left / DS404::SAMPLE_HEADER_SIZE) {
    error = format("its %llu sample headers run past the end of the file.", count);
    return false;
  }
  out.samples.reserve(count);
  out.data_pos.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t h[DS404::SAMPLE_HEADER_SIZE];
    if (!file.read_exact(pos, h, sizeof h)) {
      error = format("the file ends inside the header of sample %llu of %llu.", i + 1ull, count);
      return false;
    }
    DS404::SampleHeader header = DS404::SampleHeader::decode(h);
    pos += sizeof h;
    // The sum is done in 64 bits because a words value of 0xFFFFFFFF would wrap when doubled in
    // 32.
    const uint64_t bytes = 2 * uint64_t(header.words);
    const uint64_t present = pos <= file.size() ? file.size() - pos : 0;
    if (bytes > present) {
      // The next header is found by skipping the declared length, so a wrong length is fatal
      // except in the last sample, which has nothing after it. That one is shortened to whole
      // words: 1001 bytes present give 500 words and the odd byte is dropped.
      if (i + 1 < count) {
        error = format("the data of sample %llu of %llu runs past the end of the file.", i + 1ull, count);
        return false;
      }
      losses.add("sample #" + std::to_string(i + 1) + " '" + header.name +
                 "': its data runs past the end of the file; it is cut to the data present");
      header.words = uint32_t(present / 2);
    }
    // Sample positions and byte counts of the bank model are 32-bit.
    if (pos + 2 * uint64_t(header.words) > 0xFFFFFFFFull || header.words > 0x3FFFFFFFu) {
      error = format("sample %llu lies beyond the first 4 GB of the file, which this program cannot address.",
                     i + 1ull);
      return false;
    }
    out.data_pos.push_back(pos);
    out.samples.push_back(std::move(header));
    pos += bytes;
  }
  // emplace leaves an existing key alone, so when sample numbers repeat, layer entries get the
  // first sample with that number.
  for (uint32_t i = 0; i < count; ++i) out.first_with_number.emplace(out.samples[i].number, i);
  return true;
}

// Layer entries that name a sample number the sample block lacks: their zones play nothing.
void count_unknown_samples(const DS404::Parsed& file, size_t first, size_t count, vrlp::formats::ReadLosses& losses) {
  // first and count pick out one patch's run in the shared entry list. The entries are only
  // reported, not removed: make_zones still builds a zone for them, with 0xFFFF as its sample.
  for (size_t e = first; e < first + count && e < file.entries.size(); ++e)
    if (!file.first_with_number.count(file.entries[e].sample))
      losses.add("a layer entry names sample number " + std::to_string(file.entries[e].sample) +
                 ", which the file lacks");
}

// The flag is what separates a generator set to 0 from one left unset, so value and flag have to
// be written together.
void set_gen(ZONEDATA& z, int slot, double v) {
  z.gens[slot] = float(v);
  z.gen_set[slot] = 1;
}

// Milliseconds of an envelope time as timecents, never below 1 ms.
double timecents(double ms) {
  // The negated test also catches NaN. One second gives 0, 1 ms gives about -11959, and an
  // infinite time is taken as 100 seconds.
  if (!(ms >= 1.0)) ms = 1.0;
  if (!std::isfinite(ms)) ms = 100000.0;
  return 1200.0 * std::log2(ms / 1000.0);
}

// The header's level as the attenuation of the format's 10 x log2 scale; a
// level of 0 or below counts as the -96 dB the writer stores at the least.
double level_to_scale(double level) {
  // A level of 1 gives 0, 0.5 gives -10 and 2 gives +10; a level that is not finite is treated as
  // 1.
  if (!std::isfinite(level)) return 0.0;
  if (level <= 0.0) return -96.0;
  return 10.0 * std::log2(level);
}

// What a zone takes from its sample and the sample's header.
void sample_values_to_zone(const SAMPLEDATA& s, const DS404::SampleHeader& h, ZONEDATA& z, bool pan_always) {
  set_gen(z, GEN_ROOT_KEY, s.root_key);
  // Zero values are left unset here. make_zones later adds the patch's fine tuning to whatever
  // this stored.
  if (s.fine_tune != 0) set_gen(z, GEN_FINE_TUNE, s.fine_tune);
  if (h.key_tracking == 0) set_gen(z, GEN_SCALE_TUNING, 0);
  if (s.loop_mode != 0) {
    z.loop_start = s.loop_start;
    z.loop_end = s.loop_end;
    set_gen(z, GEN_SAMPLE_MODES, 1);
  }
  // The header's 0 to 1 becomes -500 to 500, so 0.25 gives -250 and 0.5 the centre. A centred pan
  // is written only when pan_always asks for it, as it does for the second zone of a stereo pair.
  const double pan = std::isfinite(h.pan) ? h.pan * 1000.0 - 500.0 : 0.0;
  if (pan_always || pan != 0) set_gen(z, GEN_PAN, pan);
  // The factor is negative because the generator counts attenuation upwards: level 0.5 gives -10
  // and is stored as about 260, level 0 as about 2493.
  const double w = level_to_scale(h.level);
  if (w != 0) set_gen(z, GEN_ATTENUATION, w * -25.974026);
}

// The one layer of a patch: all keys and velocities, instrument 0.
void new_layer(LAYERDATA& layer) {
  layer.reset();
  set_text(layer.name, "Layer 1");
  for (int slot : {GEN_KEY_RANGE, GEN_VEL_RANGE}) {
    layer.gens[slot] = int16_t(FULL_RANGE);
    layer.gen_set[slot] = 1;
  }
  layer.gens[GEN_INSTRUMENT] = 0;
  layer.gen_set[GEN_INSTRUMENT] = 1;
}

}  // namespace

ReadResult DS404::read(const ReadInputs& in) {
  if (in.file && magic_at(*in.file, 0, MULTI_MAGIC)) return read_multi(in);
  return read_patch(in);
}

ReadResult DS404::read_patch(const ReadInputs& in) {
  ReadResult r;
  // A file without the mark comes back with no error text, unlike a marked file that is damaged,
  // which goes through fail.
  if (!in.file || !magic_at(*in.file, 0, PATCH_MAGIC)) return r;
  const ByteSource& file = *in.file;
  auto fail = [&r](const std::string& why) {
    r.error = "DS-404 patch: " + why;
    return r;
  };

  uint32_t n = 0;
  if (!file.u32le(8, n)) return fail("the file ends inside the patch header.");
  const uint64_t size = header_size(n);
  // The name and the parameter record lie within the first 416 bytes.
  uint8_t head[PATCH_HEADER_SIZE] = {};
  // The buffer is zeroed first because the outcome of this read is not checked; a file that ends
  // early is refused at the sample block's mark below.
  file.read_at(0, head, sizeof head);
  Parsed parsed;
  parsed.name = name_field(head + NAME_OFFSET);
  parsed.record = ParameterRecord::decode(head + RECORD_OFFSET);

  if (!magic_at(file, size, PATCH_SAMPLES_MAGIC)) {
    // The 16 bytes are the mark and the two counts after it. Testing them here tells a file that
    // is too short from one with a wrong mark.
    if (size + 16 > file.size())
      return fail(format("its header declares %llu entries (%llu bytes), more than the file holds.", n, size));
    return fail("the sample block does not start with \"Ms10100R\".");
  }
  uint32_t layer_count = 0, sample_count = 0;
  file.u32le(size + 8, layer_count);
  file.u32le(size + 12, sample_count);
  if (layer_count > MAX_LAYER_ENTRIES)
    return fail(format("it declares %llu layer entries; a patch holds at most %llu.", layer_count, MAX_LAYER_ENTRIES));
  uint64_t pos = size + 16;
  std::string why;
  vrlp::formats::ReadLosses losses;
  if (!read_entries(file, pos, layer_count, parsed.entries, why)) return fail(why);
  if (!read_sample_block(file, pos, sample_count, parsed, losses, why)) return fail(why);
  count_unknown_samples(parsed, 0, parsed.entries.size(), losses);

  // Nothing fails from here on, so the bank may now be overwritten.
  SF2& bank = in.bank;
  for (std::string& t : bank.info_texts) t.clear();
  // Each layer entry owns two zones, the second for a stereo partner, whether or not it has one.
  bank.allocate(sample_count + 16, 8, 8, 2 * layer_count + 16);
  read_samples(bank, parsed, losses);
  strip_stereo_suffixes(bank);
  build_patch_preset(bank, parsed);
  markers_to_zone_overrides(bank);
  losses.tell(in.report, in.path, in.options.FLanguage);
  losses.hand_on(r.extras);
  r.ok = true;
  r.label = "DS-404 Patch";
  return r;
}

ReadResult DS404::read_multi(const ReadInputs& in) {
  ReadResult r;
  if (!in.file || !magic_at(*in.file, 0, MULTI_MAGIC)) return r;
  const ByteSource& file = *in.file;
  auto fail = [&r](const std::string& why) {
    r.error = "DS-404 multi: " + why;
    return r;
  };

  std::vector<uint8_t> head(MULTI_HEADER_SIZE);
  if (!file.read_exact(0, head.data(), head.size())) return fail("the file ends inside the multi header.");
  if (std::memcmp(head.data() + MULTI_SECOND_MAGIC, MULTI_MAGIC, 8) != 0)
    return fail("the second \"Ms10100B\" mark (at byte 19756) is missing.");
  if (!magic_at(file, MULTI_HEADER_SIZE, MULTI_SAMPLES_MAGIC))
    return fail("the sample block does not start with \"Ms10100A\".");

  Parsed parsed;
  for (int i = 0; i < PARTS; ++i) {
    const float v = vrlp::io::get_f32le(head.data() + MULTI_PART_VALUES + 4 * i);
    // A value that is not finite becomes 0, which later selects slot 0. Part values belong to
    // parts, while names and records belong to the slots the parts choose.
    parsed.part_values[i] = std::isfinite(v) ? v : 0.0f;
    parsed.slot_names[i] = name_field(head.data() + MULTI_SLOT_NAMES + NAME_FIELD * i);
    parsed.slot_records[i] = ParameterRecord::decode(head.data() + MULTI_SLOT_RECORDS + RECORD_SIZE * i);
  }

  uint32_t table_count = 0, sample_count = 0;
  file.u32le(MULTI_HEADER_SIZE + 8, table_count);
  file.u32le(MULTI_HEADER_SIZE + 12, sample_count);
  uint64_t pos = MULTI_HEADER_SIZE + 16;
  const uint64_t left = pos <= file.size() ? file.size() - pos : 0;
  if (table_count > left / PATCH_TABLE_ENTRY)
    return fail(format("its patch table of %llu entries runs past the end of the file.", table_count));
  uint64_t total = 0;
  parsed.patch_table.reserve(table_count);
  for (uint32_t t = 0; t < table_count; ++t) {
    uint8_t e[PATCH_TABLE_ENTRY];
    // The check before the loop has already shown that the whole table lies inside the file.
    file.read_exact(pos + uint64_t(t) * PATCH_TABLE_ENTRY, e, sizeof e);
    Parsed::PatchTableEntry entry{vrlp::io::get_i32le(e), vrlp::io::get_i32le(e + 4)};
    // Negative and oversized counts are refused before they are added, so the 64-bit total cannot
    // wrap; read_entries then holds it against the file size.
    if (entry.layer_entries < 0 || uint32_t(entry.layer_entries) > MAX_LAYER_ENTRIES)
      return fail("patch-table entry " + std::to_string(t + 1) + " declares " +
                  std::to_string(entry.layer_entries) + " layer entries.");
    total += uint64_t(entry.layer_entries);
    parsed.patch_table.push_back(entry);
  }
  pos += uint64_t(table_count) * PATCH_TABLE_ENTRY;
  std::string why;
  vrlp::formats::ReadLosses losses;
  if (!read_entries(file, pos, total, parsed.entries, why)) return fail(why);
  if (!read_sample_block(file, pos, sample_count, parsed, losses, why)) return fail(why);

  // Each part plays the first patch of the table carrying its slot's patch
  // number; room is made for the entries those patches really use.
  int slots[PARTS];
  int32_t patches[PARTS];
  int tables[PARTS];
  uint64_t used = 0;
  for (int i = 0; i < PARTS; ++i) {
    // Slot and patch numbers are stored as fractions of 15: 0.2 gives 3 and 1.0 gives 15. The slot
    // is clamped because it indexes arrays, but the patch number is not, since one that matches
    // nothing just leaves tables at -1.
    slots[i] = std::clamp(SF2::round_int(double(parsed.part_values[i]) * 15.0), 0, PARTS - 1);
    patches[i] = SF2::round_int(double(parsed.slot_records[slots[i]].at(REC_PATCH_NUMBER)) * 15.0);
    tables[i] = -1;
    for (size_t t = 0; t < parsed.patch_table.size(); ++t)
      if (parsed.patch_table[t].patch == patches[i]) {
        // The first match wins, as it does in build_multi_part. The two searches must agree,
        // because the zones allocated are counted from this one.
        tables[i] = int(t);
        break;
      }
    // A patch counts once for each part that plays it, since every such part builds zones of its
    // own: 10 entries played by three parts add 30 here and need 60 zones.
    if (tables[i] >= 0)
      used += uint64_t(parsed.patch_table[size_t(tables[i])].layer_entries);
    else
      losses.add("part " + std::to_string(i + 1) + " plays patch " + std::to_string(patches[i]) +
                 ", which the patch table lacks");
  }
  // The entries of the patches the parts play (each patch once).
  {
    // The table holds counts and no offsets, so a patch's entries start at the sum of the counts
    // before it. Patches that are not played still move this index on.
    uint64_t first = 0;
    for (size_t t = 0; t < parsed.patch_table.size(); ++t) {
      bool played = false;
      for (int i = 0; i < PARTS; ++i) played = played || tables[i] == int(t);
      if (played) count_unknown_samples(parsed, size_t(first), size_t(parsed.patch_table[t].layer_entries), losses);
      first += uint64_t(parsed.patch_table[t].layer_entries);
    }
  }

  SF2& bank = in.bank;
  for (std::string& t : bank.info_texts) t.clear();
  bank.allocate(sample_count + 16, 20, 20, uint32_t(2 * used + 128));
  read_samples(bank, parsed, losses);
  strip_stereo_suffixes(bank);
  // With no layer entries at all no presets are built. build_multi_part appends at the bank's
  // counts, so it relies on those being zero after allocate.
  if (table_count != 0 && total != 0)
    for (int i = 0; i < PARTS; ++i)
      if (tables[i] >= 0) build_multi_part(bank, parsed, slots[i], patches[i]);
  markers_to_zone_overrides(bank);
  losses.tell(in.report, in.path, in.options.FLanguage);
  losses.hand_on(r.extras);
  r.ok = true;
  r.label = "DS-404 Multi";
  return r;
}

// Bank samples keep the file's order, so one index serves both file.samples and bank.samples;
// make_zones depends on this.
void DS404::read_samples(SF2& bank, const Parsed& file, vrlp::formats::ReadLosses& losses) {
  const uint32_t count = uint32_t(file.samples.size());
  bank.sample_count = count;
  for (uint32_t i = 0; i < count; ++i) {
    const SampleHeader& h = file.samples[i];
    SAMPLEDATA& s = bank.samples[i];
    s.reset();
    set_text(s.name, h.name);
    set_text(s.output_name, h.name);
    const int64_t words = h.words;
    // An offset above 0x7FFFFFFF turns negative in this signed field and has to be read back as
    // unsigned. The byte count stays positive, because read_sample_block limits words to
    // 0x3FFFFFFF.
    s.data_offset = int32_t(uint32_t(file.data_pos[i]));
    s.data_bytes = int32_t(2 * words);
    double rate = h.rate;
    // The negated test turns NaN as well as negative rates into 0, and an infinite rate falls to
    // the cap.
    if (!(rate >= 0)) rate = 0;
    if (rate > 999999) rate = 999999;
    s.rate = float(rate);
    s.bits = 16;
    s.bytes_per_sample = 2;
    s.channels = 1;
    s.stereo_role = SAMPLE_MONO;
    // A loop reaching past the words (a start of 0xffffffff among them) is
    // read inside them, one running backwards in order, and either said. Its
    // end names the last word looped (0: none given). One of no length is
    // left out: the sample plays without a loop.
    const vrlp::formats::ReadLosses::Loop loop =
        losses.read_loop(h.name, h.loop_start, h.loop_end, words, h.loop_on != 0, h.loop_end != 0);
    s.loop_start = loop.start;
    s.loop_end = loop.end;
    // Looping needs both a usable loop and type 4. With any other type the loop points are stored,
    // but zones do not take them.
    s.loop_mode = loop.loops && h.loop_type == 4 ? 1 : 0;
    s.root_key = int16_t(h.root_key & 0x7F);
    s.fine_tune = float(h.fine_tune);
    // Play positions outside the sample mean its whole length.
    const int32_t start = h.play_start >= 0 && h.play_start <= words ? h.play_start : 0;
    const int32_t end = h.play_end >= 0 && h.play_end <= words ? h.play_end : int32_t(words);
    s.start_marker = s.start_marker_at_load = start;
    s.end_marker = s.end_marker_at_load = end;
  }

  // Stereo halves name each other's number. Every unpaired half with that
  // number becomes the right half of sample i (the last one i's partner);
  // a half is looked at again only while it is unpaired, so a file of many
  // halves naming one number is paired in linear time.
  std::vector<uint8_t> paired(count, 0);
  // Maps a sample number to the halves carrying it, so a partner is looked up without scanning the
  // samples.
  std::unordered_map<int32_t, std::vector<uint32_t>> halves;
  for (uint32_t i = 0; i < count; ++i)
    if (file.samples[i].stereo == 1) halves[file.samples[i].number].push_back(i);
  for (uint32_t i = 0; i < count; ++i) {
    if (file.samples[i].stereo != 1 || paired[i]) continue;
    auto it = halves.find(file.samples[i].partner);
    if (it == halves.end()) continue;
    std::vector<uint32_t>& list = it->second;
    for (uint32_t j : list) {
      // A half that names its own number must not be paired with itself.
      if (j == i || paired[j]) continue;
      SAMPLEDATA& left = bank.samples[i];
      SAMPLEDATA& right = bank.samples[j];
      left.stereo_role = SAMPLE_LEFT;
      // Partners are stored one-based in 16 bits. Index 40000 is held as -25535, and make_zones
      // gets it back by subtracting 1 and casting to uint16_t.
      left.partner = int16_t(uint16_t(j + 1));
      right.stereo_role = SAMPLE_RIGHT;
      right.partner = int16_t(uint16_t(i + 1));
      left.channels = right.channels = 2;
      paired[i] = paired[j] = 1;
    }
    // Paired halves are removed after the loop, since erasing inside it would invalidate its
    // iterators.
    list.erase(std::remove_if(list.begin(), list.end(), [&paired](uint32_t j) { return paired[j] != 0; }),
               list.end());
  }
}

// Works on the roles and partners set by read_samples, so it has to run after it. Only name is
// shortened; output_name keeps the suffix.
void DS404::strip_stereo_suffixes(SF2& bank) {
  for (uint32_t i = 0; i < bank.sample_count; ++i) {
    SAMPLEDATA& s = bank.samples[i];
    if ((s.stereo_role != SAMPLE_LEFT && s.stereo_role != SAMPLE_RIGHT) || s.channels != 2) continue;
    if (!mutual_stereo_pair(bank, i)) continue;  // a lone half keeps its marker
    std::string name = get_text(s.name);
    if (name.size() > NAME_CHARS) name.resize(NAME_CHARS);
    const size_t n = name.size();
    if (n <= 2) continue;
    const char last = name[n - 1], before = name[n - 2];
    // strchr also finds the string's closing zero, hence the separate test for it. "Piano-L"
    // becomes "Piano" and "Pad(L)" becomes "Pad", while a name that is nothing but a suffix is
    // kept, so none ends up empty.
    if ((last == 'L' || last == 'R') && std::strchr(" -._", before) && before != '\0') {
      name.resize(n - 2);
    } else if (n > 3 && (name.compare(n - 3, 3, "(L)") == 0 || name.compare(n - 3, 3, "(R)") == 0)) {
      name.resize(n - 3);
    }
    set_text(s.name, name);
  }
}

void DS404::build_patch_preset(SF2& bank, const Parsed& file) {
  // Presets are filled from index 1 but layers from 0, here and in build_multi_part.
  PRESETDATA& p = bank.presets[1];
  p.reset();
  set_text(p.name, file.name);
  p.layer_list = reflist::layer_token(0);
  bank.preset_count = 1;

  new_layer(bank.layers[0]);
  bank.layer_count = 1;

  bank.zone_count = uint32_t(2 * file.entries.size());
  // Entry e owns zones 2e and 2e + 1, so entry 3 gets zones 6 and 7.
  for (size_t e = 0; e < file.entries.size(); ++e) make_zones(bank, file, 0, uint32_t(2 * e), file.entries[e], file.record);
}

// Name and sound parameters come from the slot, the layer entries from the patch. Parts that share
// a slot therefore still get a preset, a layer and zones of their own.
void DS404::build_multi_part(SF2& bank, const Parsed& file, int slot, int32_t patch) {
  const uint32_t p = bank.preset_count + 1;
  const uint32_t l = bank.layer_count;
  PRESETDATA& preset = bank.presets[p];
  preset.reset();
  set_text(preset.name, file.slot_names[slot]);
  preset.layer_list = reflist::layer_token(l);
  new_layer(bank.layers[l]);
  ++bank.preset_count;
  ++bank.layer_count;

  uint64_t first = 0;
  for (const Parsed::PatchTableEntry& t : file.patch_table) {
    if (t.patch == patch) {
      for (int32_t e = 0; e < t.layer_entries; ++e) {
        const uint32_t z = bank.zone_count;
        bank.zone_count += 2;
        make_zones(bank, file, l, z, file.entries[size_t(first) + size_t(e)], file.slot_records[slot]);
      }
      return;
    }
    first += uint64_t(t.layer_entries);
  }
}

// Builds the zone pair of one layer entry: the first zone plays the named sample and the second
// its stereo partner. Both get the patch's parameters, but the second joins the layer's zone list
// only when the sample is stereo.
void DS404::make_zones(SF2& bank, const Parsed& file, uint32_t layer, uint32_t zone, const LayerEntry& entry,
                       const ParameterRecord& record) {
  LAYERDATA& L = bank.layers[layer];
  reflist::append_zone(L.zone_list, zone);
  ZONEDATA& a = bank.zones[zone];
  ZONEDATA& b = bank.zones[zone + 1];
  a.reset();
  b.reset();
  // 0xFFFF means no sample. It stays in the second zone of a mono entry, and
  // markers_to_zone_overrides passes over such zones.
  a.sample = b.sample = 0xFFFF;

  // A range packs its low end in the low byte and its high end in the next: keys 36 to 60 give 36
  // + 256 * 60 = 15396.
  const double keys = (entry.key_low & 0x7F) + 256 * (entry.key_high & 0x7F);
  const double vels = (entry.vel_low & 0x7F) + 256 * (entry.vel_high & 0x7F);
  set_gen(a, GEN_KEY_RANGE, keys);
  set_gen(a, GEN_VEL_RANGE, vels);
  const auto found = file.first_with_number.find(entry.sample);
  const uint32_t index = found == file.first_with_number.end() ? 0xFFFF : found->second;
  a.sample = uint16_t(index);
  set_gen(a, GEN_SAMPLE_ID, index);

  if (index < bank.sample_count) {
    const SAMPLEDATA& s = bank.samples[index];
    sample_values_to_zone(s, file.samples[index], a, false);
    if (s.channels == 2) {
      reflist::append_zone(L.zone_list, zone + 1);
      set_gen(b, GEN_KEY_RANGE, keys);
      set_gen(b, GEN_VEL_RANGE, vels);
      const uint32_t partner = uint16_t(s.partner - 1);
      b.sample = uint16_t(partner);
      set_gen(b, GEN_SAMPLE_ID, partner);
      if (partner < bank.sample_count) sample_values_to_zone(bank.samples[partner], file.samples[partner], b, true);
    }
  }

  // Envelopes, filter and tuning are the patch's, for both zones.
  auto square = [](float v) { return double(v) * double(v); };
  // Times grow with the square of the stored value: an attack of 0 is 1 ms, 0.5 about 1251 ms and
  // 1 is 5000 ms. Decay and release reach 8000 ms.
  const double amp_attack = timecents(square(record.at(REC_AMP_ATTACK)) * 4999 + 1);
  const double amp_decay = timecents(square(record.at(REC_AMP_DECAY)) * 7999 + 1);
  const double amp_release = timecents(square(record.at(REC_AMP_RELEASE)) * 7999 + 1);
  const double s = record.at(REC_AMP_SUSTAIN);
  // The amplitude sustain becomes tenths of a decibel below full level: 1 gives 0, 0.5 about 60
  // and 0.1 gives 200. The small limit keeps zero and negative values out of the logarithm.
  const double sustain = s < 1e-9 ? 1000.0 : std::clamp(-200.0 * std::log10(s), 0.0, 1000.0);
  const double mod_attack = timecents(square(record.at(REC_MOD_ATTACK)) * 4999 + 1);
  const double mod_decay = timecents(square(record.at(REC_MOD_DECAY)) * 7999 + 1);
  const double mod_release = timecents(square(record.at(REC_MOD_RELEASE)) * 7999 + 1);
  // The modulation sustain is linear instead: 0.75 gives 250.
  const double mod_sustain = std::clamp(1000.0 - 1000.0 * record.at(REC_MOD_SUSTAIN), 0.0, 1000.0);
  for (ZONEDATA* z : {&a, &b}) {
    set_gen(*z, GEN_VOL_ENV_ATTACK, amp_attack);
    set_gen(*z, GEN_VOL_ENV_DECAY, amp_decay);
    set_gen(*z, GEN_VOL_ENV_SUSTAIN, sustain);
    set_gen(*z, GEN_VOL_ENV_RELEASE, amp_release);
    set_gen(*z, GEN_MOD_ENV_ATTACK, mod_attack);
    set_gen(*z, GEN_MOD_ENV_DECAY, mod_decay);
    set_gen(*z, GEN_MOD_ENV_SUSTAIN, mod_sustain);
    set_gen(*z, GEN_MOD_ENV_RELEASE, mod_release);
  }

  // The type is stored in tenths, so 0.1 is 1 and 0.5 is 5. These two are the types turned into a
  // filter, and only with a cutoff below 1.
  const int filter = SF2::round_int(double(record.at(REC_FILTER_TYPE)) * 10.0);
  const float cutoff = record.at(REC_CUTOFF);
  if ((filter == 1 || filter == 5) && cutoff < 1.0f) {
    const double hertz = cutoff_to_hertz(cutoff);
    const double r = std::max(0.0, double(record.at(REC_RESONANCE)));
    // Resonance 0 gives a Q of 0.7071, stored as about -30, and 1 gives 200, stored as about 460.
    // Raising negative values to 0 first keeps the logarithm's argument positive.
    const double q = 0.70710677 + r * r * r * (200.0 - 0.70710677);
    for (ZONEDATA* z : {&a, &b}) {
      set_gen(*z, GEN_FILTER_CUTOFF, 1200.0 * std::log2(hertz) - 3638.0);
      set_gen(*z, GEN_FILTER_Q, 200.0 * std::log10(q));
    }
  } else {
    set_gen(a, GEN_FILTER_CUTOFF, 1200.0 * std::log2(20000.0) - 3638.0);
  }

  // 0.5 is no change; 0.75 is 6 semitones up in the coarse value and 50 cents up in the fine one.
  const double coarse = (double(record.at(REC_COARSE)) - 0.5) * 24.0;
  const double fine = (double(record.at(REC_FINE)) - 0.5) * 200.0;
  for (ZONEDATA* z : {&a, &b}) {
    if (coarse != 0) set_gen(*z, GEN_COARSE_TUNE, coarse);
    // The patch's fine tuning adds to the sample's, so this has to come after
    // sample_values_to_zone. A header value of 10 and a record value of 0.6 give 10 + 20 = 30.
    if (fine != 0) set_gen(*z, GEN_FINE_TUNE, (z->gen_set[GEN_FINE_TUNE] ? z->gens[GEN_FINE_TUNE] : 0.0) + fine);
  }
}

void DS404::markers_to_zone_overrides(SF2& bank) {
  // Every zone of a sample plays the sample's play range, not only the first.
  std::vector<uint8_t> used(bank.sample_count, 0);
  for (uint32_t z = 0; z < bank.zone_count; ++z) {
    ZONEDATA& zone = bank.zones[z];
    if (zone.sample >= bank.sample_count) continue;
    const SAMPLEDATA& s = bank.samples[zone.sample];
    used[zone.sample] = 1;
    if (s.start_marker != 0) {
      zone.start_override_set = 1;
      zone.start_override = s.start_marker;
      zone.start_override_at_load = s.start_marker_at_load;
    }
    zone.end_override = s.end_marker;
    zone.end_override_at_load = s.end_marker_at_load;
    // The division needs bits of at least 8; read_samples sets 16. With 1000 frames an end of 800
    // sets the override, while an end of 1000 is the sample's natural end and sets none.
    const int32_t frames = s.data_bytes / (s.bits / 8);
    // An end of 0 is the model's "none", not an empty play range.
    zone.end_override_set = s.end_marker != 0 && frames != s.end_marker ? 1 : 0;
  }
  // Markers are cleared in a second pass because several zones may share a sample and each has to
  // see them first. Samples that no zone uses keep theirs, so their play range is not lost.
  for (uint32_t i = 0; i < bank.sample_count; ++i) {
    if (!used[i]) continue;
    SAMPLEDATA& s = bank.samples[i];
    s.start_marker = s.start_marker_at_load = 0;
    s.end_marker = s.end_marker_at_load = 0;
  }
}
