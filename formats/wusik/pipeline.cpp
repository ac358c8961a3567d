/*
 * Turns the zones of one preset into sets of samples in which no two members overlap, and picks a
 * file path for each set. The work is done on the Export passed along: its bank is read, its
 * entries list is filled with flattened zones, and its sets then refer to those entries by index.
 * Collecting, with stereo pairing at its end, therefore has to come before grouping, since pairing
 * rebuilds the list and would make the indexes stale. Resolving parameters must precede measuring,
 * because the minima and maxima are taken from resolved values. Naming comes after measuring, as
 * it reads the pan extremes to choose the suffixes.
 */
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "formats/held_spans.h"
#include "formats/wusik/wusik.h"
#include "model/effective.h"
#include "model/file_names.h"
#include "model/text_printf.h"

namespace {

// An index must lie below the count in use as well as below the size of the vector, which can be
// allocated larger than the count. The sign is tested first because the cast would turn -1 into a
// huge number.
bool valid_layer(const SF2& bank, int l) { return l >= 0 && uint32_t(l) < bank.layer_count && uint32_t(l) < bank.layers.size(); }
bool valid_zone(const SF2& bank, int z) { return z >= 0 && uint32_t(z) < bank.zone_count && uint32_t(z) < bank.zones.size(); }

bool is_directory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
// Links count, dangling or not: a name is taken by any directory entry.
bool exists(const std::string& path) { return vrlp::name_taken(path); }

// strchr also finds the terminating zero of its string, so a zero character has to be excluded
// separately.
bool vowel(char c) { return std::strchr("aeiouAEIOU", c) != nullptr && c != 0; }

// A name from the settings or a bank used as one folder or file name: no
// separators, no control characters, never "." or "..".
std::string one_component(std::string s) {
  // sanitize_name edits a zero-terminated buffer in place, hence the copy. Reading the result back
  // stops at the first zero, so it may come out shorter or empty.
  std::vector<char> buf(s.begin(), s.end());
  buf.push_back(0);
  SF2::sanitize_name(buf.data());
  s = buf.data();
  if (s == "." || s == "..") s.clear();
  return s;
}

}  // namespace

// Presets count from 1, so preset 0 gives an empty list, as does a number past the end. Global
// layers and zones make no entries of their own; resolve_entry_parameters brings in their values
// later.
void WUSIK::collect_zone_entries(Export& x) {
  const SF2& bank = x.bank;
  x.entries.clear();
  if (x.preset < 1 || x.preset > bank.preset_count || x.preset >= bank.presets.size()) return;
  for (int l : reflist::layers(bank.presets[x.preset].layer_list)) {
    if (!valid_layer(bank, l) || bank.layers[size_t(l)].global) continue;
    const LAYERDATA& layer = bank.layers[size_t(l)];
    // Without a range of its own a layer spans everything. A range packs its low end in the low
    // byte and its high end in the next: 15396 is 60 * 256 + 36, so keys 36 to 60.
    int lk = 0, hk = 127, lv = 0, hv = 127;
    if (layer.gen_set[GEN_KEY_RANGE]) lk = layer.gens[GEN_KEY_RANGE] & 0x7F, hk = (layer.gens[GEN_KEY_RANGE] >> 8) & 0x7F;
    if (layer.gen_set[GEN_VEL_RANGE]) lv = layer.gens[GEN_VEL_RANGE] & 0x7F, hv = (layer.gens[GEN_VEL_RANGE] >> 8) & 0x7F;
    for (int zi : reflist::zones(layer.zone_list)) {
      if (!valid_zone(bank, zi) || bank.zones[size_t(zi)].global) continue;
      const ZONEDATA& z = bank.zones[size_t(zi)];
      SET_ENTRY e;
      e.key_low = 0, e.key_high = 127, e.vel_low = 0, e.vel_high = 127;
      if (z.gen_set[GEN_KEY_RANGE]) {
        const int32_t v = SF2::round_int(z.gens[GEN_KEY_RANGE]);
        // The high end is not masked here; taking the minimum with the layer's high end, at most
        // 127, bounds it below.
        e.key_low = v & 0x7F, e.key_high = v / 256;
      }
      if (z.gen_set[GEN_VEL_RANGE]) {
        const int32_t v = SF2::round_int(z.gens[GEN_VEL_RANGE]);
        e.vel_low = v & 0x7F, e.vel_high = v / 256;
      }
      // A zone sounds only where its range and its layer's overlap. Zone keys 36 to 60 under layer
      // keys 48 to 127 leave 48 to 60; when nothing is left, high falls below low and the zone is
      // dropped.
      e.key_low = std::max(e.key_low, lk), e.key_high = std::min(e.key_high, hk);
      e.vel_low = std::max(e.vel_low, lv), e.vel_high = std::min(e.vel_high, hv);
      if (e.key_high < e.key_low || e.vel_high < e.vel_low || z.sample >= bank.sample_count ||
          z.sample >= bank.samples.size())
        continue;
      e.layer = l, e.zone = zi, e.sample = z.sample;
      x.entries.push_back(e);
    }
  }
  for (SET_ENTRY& e : x.entries) {
    const ZONEDATA& z = bank.zones[size_t(e.zone)];
    if (z.gen_set[GEN_SAMPLE_MODES]) {
      const int32_t mode = SF2::round_int(z.gens[GEN_SAMPLE_MODES]);
      // Modes 1 and 3 are the SF2 modes that loop; with another mode the entry keeps its default
      // loop fields.
      if (mode == 1 || mode == 3) {
        // Held inside the frames when the chunk is written.
        const vrlp::formats::LoopPoints loop = vrlp::formats::zone_loop_points(z, bank.samples[size_t(e.sample)]);
        e.looped = 1;
        e.loop_start = loop.start;
        e.loop_end = loop.end;
      }
    }
    // A zone without a root key of its own plays its sample at the sample's
    // root, as the other writers do (an unpitched sample at 60).
    const int32_t sample_root = bank.samples[size_t(e.sample)].root_key;
    e.root = z.gen_set[GEN_ROOT_KEY] ? SF2::round_int(z.gens[GEN_ROOT_KEY])
                                     : sample_root >= 0 && sample_root <= 127 ? sample_root : 60;
  }
  // Pairing shortens the list, so it happens here, before anything holds an index into it. Other
  // exports keep left and right as separate entries.
  if (x.key == "wusikv4" || (x.real_mono >= 1 && x.real_mono <= 3)) pair_stereo_entries(x);
}

// Folds the two halves of a stereo sample into one entry. Of a pair, the half met first stays and
// is marked stereo, whichever side it is; the other is removed. An entry joins at most one pair,
// and one without a match stays as it is.
void WUSIK::pair_stereo_entries(Export& x) {
  const SF2& bank = x.bank;
  const size_t n = x.entries.size();
  std::vector<uint8_t> paired(n, 0);
  for (SET_ENTRY& e : x.entries) e.stereo = 0, e.keep = 1;
  // The two halves of one split stereo sample, each naming the other.
  auto halves = [&bank](uint32_t a, uint32_t b) {
    const SAMPLEDATA& s = bank.samples[a];
    const SAMPLEDATA& t = bank.samples[b];
    const bool roles = (s.stereo_role == SAMPLE_LEFT && t.stereo_role == SAMPLE_RIGHT) ||
                       (s.stereo_role == SAMPLE_RIGHT && t.stereo_role == SAMPLE_LEFT);
    // Partner numbers count from 1 while sample indexes count from 0: samples 4 and 5 belong
    // together when the first names 6 and the second names 5.
    return s.channels == 2 && t.channels == 2 && roles && s.partner == int16_t(b + 1) && t.partner == int16_t(a + 1);
  };
  for (size_t a = 0; a < n; ++a) {
    for (size_t b = 0; b < n; ++b) {
      if (a == b || paired[a] || paired[b]) continue;
      const SET_ENTRY& p = x.entries[a];
      const SET_ENTRY& q = x.entries[b];
      if (!halves(uint32_t(p.sample), uint32_t(q.sample))) continue;
      // One entry can stand for both halves only if they answer to the same keys and velocities
      // with the same root and loop. Otherwise both remain as separate entries.
      if (p.key_low != q.key_low || p.key_high != q.key_high || p.vel_low != q.vel_low || p.vel_high != q.vel_high ||
          p.root != q.root || p.looped != q.looped || p.loop_start != q.loop_start || p.loop_end != q.loop_end)
        continue;
      paired[a] = paired[b] = 1;
      x.entries[a].stereo = 1;
      x.entries[b].keep = 0;
    }
  }
  std::vector<SET_ENTRY> kept;
  for (const SET_ENTRY& e : x.entries)
    if (e.keep) kept.push_back(e);
  x.entries = std::move(kept);
}

// Computes the final generator values of each entry from its zone, its layer and the preset's
// globals. Afterwards the first 80 slots of an entry are all marked as set, so later steps need
// not know any defaults.
void WUSIK::resolve_entry_parameters(Export& x) {
  PresetGlobals globals(x.bank, x.preset);
  for (SET_ENTRY& e : x.entries) {
    float values[EFFECTIVE_SLOTS];
    uint8_t flags[EFFECTIVE_SLOTS];
    ::resolve_zone_parameters(x.bank, x.preset, uint32_t(e.layer), uint32_t(e.zone), values, flags, nullptr, true,
                              &globals.of(uint32_t(e.layer)));
    for (int s = 0; s < EFFECTIVE_SLOTS; ++s) {
      e.values[s] = values[s];
      e.set[s] = flags[s];
    }
    // The defaults are in plain units, not SF2 ones: 8.176 Hz is an LFO at 0 cents, and a scale
    // tuning of 100 is one semitone per key.
    for (int s = 0; s < 80; ++s) {
      if (e.set[s]) continue;
      e.set[s] = 1;
      e.values[s] = s == GEN_FILTER_CUTOFF ? 21000.0f
                    : s == GEN_MOD_LFO_FREQ || s == GEN_VIB_LFO_FREQ ? 8.176f
                    : s == GEN_MOD_ENV_SUSTAIN || s == GEN_VOL_ENV_SUSTAIN || s == GEN_SCALE_TUNING ? 100.0f
                                                                                                   : 0.0f;
    }
    // The entry now carries both sides, so the pan of the surviving half would push the whole pair
    // to one side.
    if (e.stereo) e.values[GEN_PAN] = 0.0f;
    // With almost no key tracking the sample has nearly one pitch on all its keys. Taking the
    // lowest key as root makes it play at its own pitch there.
    if (e.values[GEN_SCALE_TUNING] < 10.0f) e.root = e.key_low;
  }
}

// Puts each entry into the first set where it overlaps no member, or opens a new set. With equal
// velocities, keys 36 to 47 and 48 to 59 share set 0, while 40 to 50 goes to set 1. Once MAX_SETS
// sets exist, an entry that fits none of them is left out.
void WUSIK::group_into_sets(Export& x) {
  x.sets.clear();
  auto apart = [](const SET_ENTRY& a, const SET_ENTRY& b) {
    // Being apart in either keys or velocities is enough. Both ends of a range belong to it, so
    // ranges that share a single key count as overlapping.
    return a.key_high < b.key_low || b.key_high < a.key_low || a.vel_high < b.vel_low || b.vel_high < a.vel_low;
  };
  for (uint32_t i = 0; i < x.entries.size(); ++i) {
    bool placed = false;
    for (SAMPLE_SET& set : x.sets) {
      bool fits = true;
      for (uint32_t m : set.members)
        if (!apart(x.entries[i], x.entries[m])) {
          fits = false;
          break;
        }
      if (fits) {
        set.members.push_back(i);
        placed = true;
        break;
      }
    }
    if (!placed && x.sets.size() < size_t(MAX_SETS)) {
      x.sets.emplace_back();
      x.sets.back().members.push_back(i);
    }
  }
}

void WUSIK::measure_sets(Export& x) {
  for (SAMPLE_SET& set : x.sets) {
    for (int s = 0; s < 80; ++s) {
      // The extremes start inverted so that the first member's value replaces both. A slot no
      // member sets keeps minimum above maximum and present at 0.
      set.present[s] = 0;
      set.minimum[s] = 9999999.0f;
      set.maximum[s] = -9999999.0f;
    }
    set.key_min = 127, set.key_max = 0, set.vel_min = 127, set.vel_max = 0;
    for (uint32_t m : set.members) {
      const SET_ENTRY& e = x.entries[m];
      for (int s = 0; s < 80; ++s) {
        if (!e.set[s]) continue;
        set.present[s] = 1;
        set.minimum[s] = std::min(set.minimum[s], e.values[s]);
        set.maximum[s] = std::max(set.maximum[s], e.values[s]);
      }
      set.key_min = std::min(set.key_min, e.key_low), set.key_max = std::max(set.key_max, e.key_high);
      set.vel_min = std::min(set.vel_min, e.vel_low), set.vel_max = std::max(set.vel_max, e.vel_high);
    }
  }
}

void WUSIK::name_sets(Export& x, const std::string& destination, const FormOptions& options) {
  if (x.sets.empty()) return;
  const size_t slash = destination.rfind('/');
  x.folder = slash == std::string::npos ? std::string("./") : destination.substr(0, slash + 1);
  std::string base = vrlp::name_without_extension(destination);
  {
    std::vector<char> buf(base.begin(), base.end());
    buf.push_back(0);
    SF2::sanitize_name(buf.data());
    SF2::trim_right(buf.data());
    base = buf.data();
  }
  // Cut between characters: the name is also the sets' file names.
  if (x.key != "wusikprst") base = vrlp::fit_name(base, 24);
  x.base = base;
  const std::string data = wusik_data_directory(options);
  // The sets go to the data folder only if its SoundSets directory is already there; otherwise
  // they stay beside the destination. An empty category puts them directly into SoundSets.
  if (x.key != "dashsnd" && options.FCopyIntoWusik && !data.empty() && is_directory(data + "SoundSets")) {
    x.folder = data + "SoundSets/";
    const std::string category = one_component(get_text(options.FWusikCategory));
    if (!category.empty()) {
      x.folder += category + "/";
      ::mkdir(x.folder.c_str(), 0777);
    }
  }

  // A set is hard left or hard right only when all its members are, so both extremes must pass the
  // limit. One centred member is enough to lose the letter.
  auto left = [](const SAMPLE_SET& s) { return s.minimum[GEN_PAN] < -49.0f && s.maximum[GEN_PAN] < -49.0f; };
  auto right = [](const SAMPLE_SET& s) { return s.minimum[GEN_PAN] > 49.0f && s.maximum[GEN_PAN] > 49.0f; };
  std::vector<std::string> suffixes(x.sets.size());
  if (x.sets.size() == 2 && left(x.sets[0]) && right(x.sets[1])) {
    suffixes = {"-L", "-R"};
  } else if (x.sets.size() == 2 && right(x.sets[0]) && left(x.sets[1])) {
    // Three sets of which the first is hard left get " 1L", " 2" and " 3". The suffixes always
    // differ, which keeps the sets apart although none of their files exists yet to be found on
    // disk.
    suffixes = {"-R", "-L"};
  } else if (x.sets.size() > 1) {
    for (size_t i = 0; i < x.sets.size(); ++i)
      suffixes[i] = vrlp::text_printf(" %zu", i + 1) + (left(x.sets[i]) ? "L" : right(x.sets[i]) ? "R" : "");
  }
  for (size_t i = 0; i < x.sets.size(); ++i) {
    std::string name = base;
    unique_set_file_name(x, name, suffixes[i], x.sets[i].path);
    x.sets[i].name = name;
  }
}

// Finds a path that is not taken and returns it together with the name it gives the set. B is the
// part that may shrink; suffix and extension stay whole, so a set keeps its side letter or number.
void WUSIK::unique_set_file_name(const Export& x, std::string& name, const std::string& suffix, std::string& path) {
  const std::string ext = x.key == "dashsnd" ? ".DASHsnd" : ".WusikSND";
  std::string B = name;
  path = x.folder + B + suffix + ext;
  if (x.key != "wusikprst") {
    // A name that would grow past 20 characters with its number is shortened first and tried bare.
    while (exists(path)) {
      const std::string numbered = B + suffix + "(1)";
      // L is the length of B that leaves room for suffix and number within 20 characters. With B
      // of 22 and the suffix " 1" the numbered name has 27, so L is 22 + 20 - 27 = 15, and 15 + 2
      // + 3 makes 20.
      const long L = long(B.size()) + 20 - long(numbered.size());
      if (numbered.size() <= 20 || L <= 2) break;
      B = shorten_name(B, size_t(L));
      path = x.folder + B + suffix + ext;
    }
  }
  if (exists(path)) path = vrlp::free_numbered_path(x.folder + B + suffix, ext);
  name = vrlp::name_without_extension(path);
  if (x.key == "wusikprst") return;
  // A bank names the set in a field of 24 characters: the name, with its
  // suffix and number, must fit it whole, or the bank names a set that is
  // not there.
  const size_t field = WUSIK::SOUND_FIELD - 1;
  while (name.size() > field && B.size() > 1) {
    // B gives up as many characters as the name is over: a B of 20 in a name 3 too long is cut to
    // 17. The shorter path may need another number, so path and name are worked out again on each
    // pass.
    const size_t over = name.size() - field;
    const size_t room = B.size() > over ? B.size() - over : 1;
    std::string shorter = shorten_name(B, room);
    if (shorter.size() > room) shorter = vrlp::fit_name(shorter, room);
    while (!shorter.empty() && shorter.back() == ' ') shorter.pop_back();
    // If shortening leaves nothing or changes nothing, a plain cut is used, so that B keeps
    // shrinking and the loop ends.
    if (shorter.empty() || shorter == B) shorter = vrlp::fit_name(B, room);
    B = shorter;
    path = x.folder + B + suffix + ext;
    if (exists(path)) path = vrlp::free_numbered_path(x.folder + B + suffix, ext);
    name = vrlp::name_without_extension(path);
  }
}

// Shortens a name while keeping it readable: vowels of the last two words go first, then blanks
// from the right, and only then is the end cut off. "Grand Piano Soft" at 12 becomes "Grand Pn
// Sft". A single word loses no vowels and is cut at once.
std::string WUSIK::shorten_name(std::string text, size_t limit) {
  const size_t blanks = size_t(std::count(text.begin(), text.end(), ' '));
  // Vowels go first, from the end of the last word, then of the word before it.
  auto drop_vowels = [&](long from) {
    // Scanning leftwards keeps pos valid after an erase, since only characters to its right move.
    long pos = from;
    while (text.size() > limit && pos >= 0 && text[size_t(pos)] != ' ') {
      if (vowel(text[size_t(pos)])) text.erase(size_t(pos), 1);
      --pos;
    }
    return pos;  // the blank that ended the scan, or -1
  };
  if (blanks >= 1) {
    const long blank = drop_vowels(long(text.size()) - 1);
    if (blanks >= 2 && blank > 0) drop_vowels(blank - 1);
  }
  while (text.size() > limit) {
    const size_t last = text.rfind(' ');
    if (last == std::string::npos) {
      text = vrlp::fit_name(text, limit);
      break;
    }
    text.erase(last, 1);
  }
  return text;
}

// Joins members that play the same sample alike on touching ranges. q grows over r, and r is
// marked invalid rather than removed, so indexes held by the set stay good and users of the set
// must test valid. Beyond sample, root, loop, tuning and pan nothing is compared; q's values stand
// for both.
void WUSIK::merge_adjacent_entries(Export& x, SAMPLE_SET& set) {
  if (set.members.size() < 2) return;
  auto same = [](const SET_ENTRY& a, const SET_ENTRY& b, int slot) {
    return a.set[slot] == b.set[slot] && a.values[slot] == b.values[slot];
  };
  for (uint32_t qi : set.members) {
    for (uint32_t ri : set.members) {
      SET_ENTRY& q = x.entries[qi];
      SET_ENTRY& r = x.entries[ri];
      if (qi == ri || !q.valid || !r.valid) continue;
      if (q.sample != r.sample || q.root != r.root || q.looped != r.looped || q.loop_start != r.loop_start ||
          q.loop_end != r.loop_end ||
          !same(q, r, GEN_COARSE_TUNE) || !same(q, r, GEN_FINE_TUNE) || !same(q, r, GEN_SCALE_TUNING) ||
          !same(q, r, GEN_PAN))
        continue;
      // Two ranges form one rectangle only if they are equal in one direction and touch in the
      // other. At equal velocities, q on keys 48 to 59 and r on 60 to 71 give 2, and q becomes 48
      // to 71. The widened q can take in further members in the same pass.
      const bool vel_equal = q.vel_low == r.vel_low && q.vel_high == r.vel_high;
      const bool key_equal = q.key_low == r.key_low && q.key_high == r.key_high;
      int how = 0;
      if (vel_equal && r.key_high + 1 == q.key_low) how = 1;
      if (vel_equal && q.key_high + 1 == r.key_low) how = 2;
      if (key_equal && r.vel_high + 1 == q.vel_low) how = 3;
      if (key_equal && q.vel_high + 1 == r.vel_low) how = 4;
      if (how == 0) continue;
      if (how == 1) q.key_low = r.key_low;
      if (how == 2) q.key_high = r.key_high;
      if (how == 3) q.vel_low = r.vel_low;
      if (how == 4) q.vel_high = r.vel_high;
      r.valid = 0;
    }
  }
}
