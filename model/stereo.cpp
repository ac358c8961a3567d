#include "model/stereo.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "model/bank_model.h"
#include "platform/host.h"

namespace {

// Writes stem + suffix into a fixed field, cutting the stem (never the
// suffix) so that the whole name fits.
template <size_t N>
void put_with_suffix(char (&field)[N], const std::string& stem, const std::string& suffix) {
  const size_t room = N - 1 > suffix.size() ? N - 1 - suffix.size() : 0;
  set_text(field, stem.substr(0, std::min(stem.size(), room)) + suffix);
}

std::string trimmed(const char* text) {
  std::string s = text;
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

char lr(char c) { return c == 'l' ? 'L' : c == 'r' ? 'R' : c; }

}  // namespace

bool mutual_stereo_pair(const SF2& bank, uint32_t index) {
  if (index >= bank.sample_count || index >= bank.samples.size()) return false;
  const SAMPLEDATA& s = bank.samples[index];
  if (!s.has_partner(bank.sample_count)) return false;
  const uint32_t other = uint32_t(s.partner_index());
  if (other == index || other >= bank.samples.size()) return false;
  const SAMPLEDATA& o = bank.samples[other];
  const bool opposite = (s.stereo_role == SAMPLE_LEFT && o.stereo_role == SAMPLE_RIGHT) ||
                        (s.stereo_role == SAMPLE_RIGHT && o.stereo_role == SAMPLE_LEFT);
  return opposite && o.has_partner(bank.sample_count) && uint32_t(o.partner_index()) == index;
}

int32_t keep_mutual_stereo_pairs(SF2& bank) {
  const uint32_t n = std::min<uint32_t>(bank.sample_count, uint32_t(bank.samples.size()));
  std::vector<uint8_t> lone(n, 0);
  for (uint32_t i = 0; i < n; ++i) {
    const SAMPLEDATA& s = bank.samples[i];
    const bool half = s.stereo_role == SAMPLE_LEFT || s.stereo_role == SAMPLE_RIGHT;
    if ((s.partner != 0 || half) && !mutual_stereo_pair(bank, i)) lone[i] = 1;
  }
  int32_t unlinked = 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (!lone[i]) continue;
    SAMPLEDATA& s = bank.samples[i];
    s.partner = 0;
    if (s.stereo_role == SAMPLE_LEFT || s.stereo_role == SAMPLE_RIGHT) s.stereo_role = SAMPLE_MONO;
    if (!s.interleaved) s.channels = 1;
    ++unlinked;
  }
  return unlinked;
}

bool interleaved_stereo(const SAMPLEDATA& s) { return s.stereo_role == 0 && s.channels == 2 && s.interleaved; }

bool destination_keeps_stereo(const std::string& k) {
  static const char* const keys[] = {"sfzet_wave",   "sfzet_ogg80",  "sfzet_ogg96",  "sfzet_ogg112", "sfzet_ogg128",
                                     "sfzet_ogg160", "sfzet_ogg192", "sfzet_ogg224", "sfzet_ogg256", "sfzet_ogg320",
                                     "sfzet_ogg500", "kontaktStruct", "kontaktParam", "kontaktMode3", "halion",
                                     "akp16",        "akp24",        "emulatorx",    "newformat",    "renoise",
                                     "tyros"};
  for (const char* key : keys)
    if (k == key) return true;
  return false;
}

bool split_stereo_for_destination(SF2& bank, const std::string& dest_key, uint8_t always_split, std::string* refusal) {
  if (!always_split && destination_keeps_stereo(dest_key)) return true;
  const uint32_t old_count = std::min<uint32_t>(bank.sample_count, uint32_t(bank.samples.size()));
  uint32_t stereo = 0;
  for (uint32_t i = 0; i < old_count; ++i) stereo += interleaved_stereo(bank.samples[i]);
  if (stereo == 0) return true;
  // Sample indexes are 16 bits, 0xFFFF meaning none.
  if (uint64_t(old_count) + stereo > 0xFFFF) {
    if (refusal)
      *refusal = "The bank is too large to split its " + std::to_string(stereo) +
                 " stereo samples into left and right halves: it would hold " + std::to_string(old_count + stereo) +
                 " samples, more than the 65535 a bank can number; nothing was saved.";
    return false;
  }

  std::vector<SAMPLEDATA> samples(size_t(old_count) + stereo + 8);
  uint32_t r = 0;
  for (uint32_t i = 0; i < old_count; ++i) {
    SAMPLEDATA& old = bank.samples[i];
    old.writer_scratch[5] = int32_t(r);
    if (interleaved_stereo(old)) {
      const std::string name = get_text(old.name);
      SAMPLEDATA& left = samples[r] = old;
      put_with_suffix(left.output_name, name, "-L");
      left.stereo_role = SAMPLE_LEFT;
      left.partner = int16_t(r + 2);
      left.interleaved = 1;
      SAMPLEDATA& right = samples[r + 1] = old;
      put_with_suffix(right.output_name, name, "-R");
      right.stereo_role = SAMPLE_RIGHT;
      right.partner = int16_t(r + 1);
      right.interleaved = 1;
      r += 2;
    } else {
      samples[r++] = old;
    }
  }
  // Halves that were linked before the split move with the samples around
  // them: their partners are renumbered as they are.
  for (uint32_t i = 0; i < old_count; ++i) {
    const SAMPLEDATA& old = bank.samples[i];
    if (interleaved_stereo(old) || !old.has_partner(old_count)) continue;
    SAMPLEDATA& moved = samples[uint32_t(old.writer_scratch[5])];
    moved.partner = int16_t(bank.samples[uint32_t(old.partner_index())].writer_scratch[5] + 1);
  }

  const uint32_t old_zones = std::min<uint32_t>(bank.zone_count, uint32_t(bank.zones.size()));
  uint32_t doubled = 0;
  for (uint32_t z = 0; z < old_zones; ++z)
    doubled += bank.zones[z].sample < old_count && interleaved_stereo(bank.samples[bank.zones[z].sample]);
  std::vector<ZONEDATA> zones(size_t(old_zones) + doubled + 8);
  std::vector<uint32_t> new_zone(old_zones);
  uint32_t z = 0;
  auto clamp_pan = [](float v) { return v < -490.0f ? -500.0f : v > 490.0f ? 500.0f : v; };
  for (uint32_t o = 0; o < old_zones; ++o) {
    ZONEDATA& old = bank.zones[o];
    old.new_index = int32_t(z);
    new_zone[o] = z;
    const uint32_t s = old.sample;
    if (s < old_count && interleaved_stereo(bank.samples[s])) {
      const uint32_t ns = uint32_t(bank.samples[s].writer_scratch[5]);
      const float pan = old.gen_set[GEN_PAN] ? old.gens[GEN_PAN] : 0.0f;
      for (int half = 0; half < 2; ++half) {
        ZONEDATA& n = zones[z + half] = old;
        n.sample = uint16_t(ns + half);
        n.gens[GEN_SAMPLE_ID] = float(ns + half);
        n.gen_set[GEN_SAMPLE_ID] = 1;
        n.gens[GEN_PAN] = clamp_pan(half ? pan + 500.0f : pan - 500.0f);
        n.gen_set[GEN_PAN] = 1;
      }
      if (always_split) zones[z + 1].gens[GEN_EXCLUSIVE_CLASS] += 50.0f;
      z += 2;
    } else if (s < old_count) {
      ZONEDATA& n = zones[z] = old;
      const uint32_t ns = uint32_t(bank.samples[s].writer_scratch[5]);
      n.sample = uint16_t(ns);
      n.gens[GEN_SAMPLE_ID] = float(ns);
      n.gen_set[GEN_SAMPLE_ID] = 1;
      ++z;
    } else {
      zones[z++] = old;
    }
  }

  for (uint32_t l = 0; l < bank.layer_count && l < bank.layers.size(); ++l) {
    std::string list;
    for (int t : reflist::zones(bank.layers[l].zone_list)) {
      if (t < 0 || uint32_t(t) >= old_zones) continue;  // names no zone: dropped
      reflist::append_zone(list, new_zone[t]);
      const uint32_t s = bank.zones[t].sample;
      if (s < old_count && interleaved_stereo(bank.samples[s])) reflist::append_zone(list, new_zone[t] + 1);
    }
    bank.layers[l].zone_list = std::move(list);
  }
  bank.samples = std::move(samples);
  bank.zones = std::move(zones);
  bank.sample_count = r;
  bank.zone_count = z;
  return true;
}

void find_stereo_pairs(SF2& bank, const SETTINGS& settings) {
  if (!settings.AkaiLinkMono || bank.sample_count < 2) return;
  for (uint32_t i = 0; i + 1 < bank.sample_count; ++i) {
    for (uint32_t j = i + 1; j < bank.sample_count; ++j) {
      SAMPLEDATA& a = bank.samples[i];
      SAMPLEDATA& b = bank.samples[j];
      const size_t n = std::strlen(a.name);
      if (std::strlen(b.name) != n || n <= 3) continue;
      const char ca = a.name[n - 1], cb = b.name[n - 1];
      if (!((ca == 'L' && cb == 'R') || (ca == 'R' && cb == 'L'))) continue;
      if (std::memcmp(a.name, b.name, n - 1) != 0) continue;
      a.channels = b.channels = 2;
      SAMPLEDATA& left = ca == 'L' ? a : b;
      SAMPLEDATA& right = ca == 'L' ? b : a;
      left.stereo_role = SAMPLE_LEFT;
      right.stereo_role = SAMPLE_RIGHT;
      a.partner = int16_t(j + 1);
      b.partner = int16_t(i + 1);
      // A separator before the letter goes with it; a letter of the stem stays.
      const char before = a.name[n - 2];
      const size_t cut = before == '-' || before == ' ' || before == '_' || before == '.' ? n - 2 : n - 1;
      a.name[cut] = '\0';
      b.name[cut] = '\0';
    }
  }
}

int32_t pair_stereo_by_output_name(SF2& bank, std::string& report) {
  const uint32_t count = bank.sample_count;
  if (count < 2) return 0;
  for (uint32_t i = 0; i < count; ++i) bank.samples[i].in_preset = bank.samples[i].channels == 2 ? 1 : 0;
  int32_t pairs = 0;
  for (uint32_t i = 0; i + 1 < count; ++i) {
    if (bank.samples[i].in_preset) continue;
    for (uint32_t j = i + 1; j < count; ++j) {
      SAMPLEDATA& si = bank.samples[i];
      SAMPLEDATA& sj = bank.samples[j];
      if (sj.in_preset) continue;
      std::string A = trimmed(si.output_name), B = trimmed(sj.output_name);
      const int agreement = (SF2::round_int(si.rate) == SF2::round_int(sj.rate)) + (si.root_key == sj.root_key) +
                            (si.loop_mode == sj.loop_mode);
      if (agreement != 3 || A.size() != B.size()) continue;
      const size_t L = A.size();
      // The last, second-to-last and third-to-last characters; each is 0 unless
      // the name is longer than 1, 2 and 3 characters respectively.
      auto ch = [&](const std::string& s, size_t back) { return L > back + 1 ? s[L - 1 - back] : '\0'; };
      const char a1 = lr(ch(A, 0)), b1 = lr(ch(B, 0)), a2 = lr(ch(A, 1)), b2 = lr(ch(B, 1));
      const char a3 = ch(A, 2), b3 = ch(B, 2);
      const char araw1 = ch(A, 0), braw1 = ch(B, 0), araw2 = ch(A, 1), braw2 = ch(B, 1);
      size_t n = 0;
      int t = 0;
      auto test = [&](size_t cut, int direction) {
        n = cut;
        if (A.compare(0, n, B, 0, n) == 0) t = direction;
      };
      auto separator = [](char c) { return c == '-' || c == '.' || c == '_' || c == ' '; };
      const bool same_sep = araw2 == braw2 && separator(araw2);
      if (a1 == 'L' && b1 == 'R') test(same_sep ? L - 2 : L - 1, 1);
      if (a1 == 'R' && b1 == 'L') test(same_sep ? L - 2 : L - 1, 2);
      const bool brackets = L > 2 && ((a3 == '(' && araw1 == ')' && b3 == '(' && braw1 == ')') ||
                                      (a3 == '[' && araw1 == ']' && b3 == '[' && braw1 == ']'));
      if (L >= 2 && a2 == 'L' && b2 == 'R') test(brackets ? L - 3 : L - 2, 1);
      if (L >= 2 && a2 == 'R' && b2 == 'L') test(brackets ? L - 3 : L - 2, 2);
      if (!t) continue;
      A = trimmed(A.substr(0, n).c_str());
      B = trimmed(B.substr(0, n).c_str());
      set_text(si.name, A);
      set_text(sj.name, B);
      SF2::trim_right(si.output_name);
      SF2::trim_right(sj.output_name);
      si.channels = sj.channels = 2;
      si.in_preset = sj.in_preset = 1;
      si.stereo_role = t == 1 ? SAMPLE_LEFT : SAMPLE_RIGHT;
      sj.stereo_role = t == 1 ? SAMPLE_RIGHT : SAMPLE_LEFT;
      si.partner = int16_t(j + 1);
      sj.partner = int16_t(i + 1);
      ++pairs;
      report += A + "  ";
      // Sample i is paired now; pairing it again would leave j pointing at a
      // partner that no longer points back.
      break;
    }
  }
  return pairs;
}

std::string duplicate_letters(int32_t k) {
  std::string s;
  if (k < 24) {
    s += char('a' + k);
  } else if (k < 576) {
    s += char('a' + k / 24);
    s += char('a' + k % 24);
  } else {
    s += char('a' + k / 576);
    s += char('a' + (k % 576) / 24);
    s += char('a' + k % 24);
  }
  return s;
}

namespace {
// The first of name, name + "a", name + "b", ... that no earlier sample
// (its stereo partner aside) carries. The names already given are counted in
// a table, and for every stem the number of letters known to be taken is
// remembered, so a bank of thousands of equal names is not searched again
// and again from the start.
void make_names_unique(SF2& bank, bool selected_only) {
  const uint32_t count = bank.sample_count;
  if (count < 2) return;
  std::unordered_map<std::string, uint32_t> used;  // names of the samples before i
  std::unordered_map<std::string, int32_t> taken;  // stem -> letters known to be in use
  auto counts = [&](uint32_t j) { return !selected_only || bank.samples[j].export_mark; };
  if (counts(0)) ++used[bank.samples[0].name];
  for (uint32_t i = 1; i < count; ++i) {
    SAMPLEDATA& s = bank.samples[i];
    if (selected_only && !s.export_mark) continue;
    const std::string name = get_text(s.name);
    const std::string output = get_text(s.output_name);
    const std::string suffix = output.size() > name.size() ? output.substr(name.size()) : std::string();
    const int32_t p = s.partner - 1;
    // The partner may share the name; one occurrence of its name is not held against it.
    const std::string partner_name = p >= 0 && uint32_t(p) < i && counts(uint32_t(p)) ? bank.samples[p].name : "";
    const bool skip_partner = p >= 0 && uint32_t(p) < i && counts(uint32_t(p));
    auto in_use = [&](const std::string& c) {
      const auto it = used.find(c);
      uint32_t n = it == used.end() ? 0 : it->second;
      if (skip_partner && c == partner_name && n) --n;
      return n > 0;
    };
    auto candidate = [&](int32_t k) {
      const std::string letters = duplicate_letters(k);
      const size_t room = sizeof s.name - 1 - letters.size();
      return name.substr(0, std::min(name.size(), room)) + letters;
    };
    std::string c = name;
    if (in_use(c)) {
      int32_t& hint = taken[name];
      int32_t k = hint;
      // Below the hint every candidate is taken, unless it is the partner's
      // name held only by the partner: then that earlier one is the answer.
      if (skip_partner && partner_name != name && used[partner_name] == 1) {
        for (int32_t m = 0; m < hint; ++m)
          if (candidate(m) == partner_name) {
            k = m;
            break;
          }
      }
      if (k == hint) {
        while (in_use(candidate(k))) ++k;
        hint = k + 1;
      }
      c = candidate(k);
    }
    if (c != name) {
      set_text(s.name, c);
      put_with_suffix(s.output_name, c, suffix.substr(0, 16));
    }
    ++used[get_text(s.name)];
  }
}
}  // namespace

void make_sample_names_unique(SF2& bank) { make_names_unique(bank, false); }
void make_selected_names_unique(SF2& bank) { make_names_unique(bank, true); }

void number_duplicate_names(const SF2& bank, const FormOptions& options, std::vector<std::string>& names,
                            const std::vector<int32_t>& values, int32_t max_len) {
  const uint32_t count = std::min<uint32_t>({bank.sample_count, uint32_t(names.size()), uint32_t(values.size())});
  if (count < 2) return;
  auto group_of = [&](uint32_t i) {
    std::vector<uint32_t> g{i};
    for (uint32_t k = i + 1; k < count; ++k)
      if (names[k] == names[i] && values[k] == values[i]) g.push_back(k);
    return g;
  };
  auto digits = [](size_t g) { return g < 100 ? 2 : g < 1000 ? 3 : g < 10000 ? 4 : g < 100000 ? 5 : 6; };
  bool found = false;
  for (uint32_t i = 0; i < count; ++i) {
    if (!bank.samples[i].export_mark) continue;
    const std::vector<uint32_t> g = group_of(i);
    if (g.size() < 2) continue;
    found = true;
    for (uint32_t m : g) {
      const int32_t keep = max_len - digits(g.size()) - (values[m] == 4 || values[m] == 2 ? 2 : 0);
      if (int32_t(names[m].size()) > std::max(keep, 0)) names[m].resize(size_t(std::max(keep, 0)));
    }
  }
  if (!found) return;
  vrlp::progress_status(options.FLanguage == 1
                            ? "POWTÓRZONE NAZWY: Do nazw tych sampli zostanie dodana numeracja."
                            : "DUPLICATED NAMES: Prefix will be added to duplicated names of the samples.");
  for (uint32_t i = 0; i < count; ++i) {
    if (!bank.samples[i].export_mark) continue;
    const std::vector<uint32_t> g = group_of(i);
    if (g.size() < 2) continue;
    const char* fmt = g.size() <= 99 ? "%s%02i" : g.size() <= 999 ? "%s%03i" : g.size() <= 9999 ? "%s%04i" : "%s%i";
    for (size_t q = 0; q < g.size(); ++q) {
      char buf[1024];
      std::snprintf(buf, sizeof buf, fmt, names[g[q]].substr(0, 1000).c_str(), int(q + 1));
      names[g[q]] = buf;
    }
  }
}

void name_stereo_halves(SF2& bank) {
  for (uint32_t i = 0; i < bank.sample_count; ++i) {
    SAMPLEDATA& s = bank.samples[i];
    if (!s.export_mark || s.interleaved || s.channels != 2 || s.stereo_role != SAMPLE_LEFT) continue;
    const uint32_t p = uint16_t(s.partner - 1);
    if (s.partner == 0 || p >= bank.sample_count) continue;
    SAMPLEDATA& o = bank.samples[p];
    if (s.loop_mode == o.loop_mode && s.loop_start == o.loop_start && s.loop_end == o.loop_end) continue;
    s.channels = o.channels = 1;
    s.stereo_role = o.stereo_role = 0;
    s.partner = o.partner = 0;
    put_with_suffix(s.name, get_text(s.name), "-L");
    put_with_suffix(o.name, get_text(o.name), "-R");
  }
}

void sort_samples_by_zone_key(SF2& bank, int32_t setting) {
  if (setting != 1 && setting != 2) return;
  for (uint32_t i = 0; i < bank.sample_count; ++i) {
    bank.samples[i].sort_key = bank.samples[i].root_key;
    bank.samples[i].velocity_sort_key = 63;
  }
  for (uint32_t z = 0; z < bank.zone_count; ++z) {
    const ZONEDATA& zone = bank.zones[z];
    if (zone.sample >= bank.sample_count) continue;
    SAMPLEDATA& s = bank.samples[zone.sample];
    if (zone.gen_set[GEN_KEY_RANGE]) {
      const int32_t v = SF2::round_int(zone.gens[GEN_KEY_RANGE]);
      s.sort_key = int16_t(setting == 1 ? v / 256 : v & 127);
    }
    if (zone.gen_set[GEN_VEL_RANGE]) {
      const int32_t v = SF2::round_int(zone.gens[GEN_VEL_RANGE]);
      s.velocity_sort_key = ((v & 127) + v / 256) / 2;
    }
  }
}

void sort_sample_group(const SF2& bank, std::vector<int32_t>& idx, int32_t setting) {
  if (setting != 1 && setting != 2) return;
  auto sample = [&bank](int32_t i) -> const SAMPLEDATA* {
    return i >= 0 && uint32_t(i) < bank.sample_count ? &bank.samples[i] : nullptr;
  };
  bool swapped = true;
  while (swapped) {
    swapped = false;
    for (size_t k = 0; k + 1 < idx.size(); ++k) {
      const SAMPLEDATA* a = sample(idx[k]);
      const SAMPLEDATA* b = sample(idx[k + 1]);
      if (!a || !b) continue;
      const uint16_t ka = uint16_t(a->sort_key), kb = uint16_t(b->sort_key);
      bool exchange;
      if (ka != kb) exchange = setting == 1 ? kb < ka : kb > ka;
      else exchange = a->velocity_sort_key < b->velocity_sort_key;
      if (exchange) {
        std::swap(idx[k], idx[k + 1]);
        swapped = true;
      }
    }
  }
}
