#include "app/convert/listing.h"

#include "app/form_state.h"
#include "formats/key_regions.h"

#include <cctype>
#include <cstring>
#include <vector>

#include "app/convert/names.h"
#include "app/convert/texts.h"
#include "formats/format.h"
#include "model/io/byte_sink.h"
#include "platform/host.h"

namespace vrlp::convert {
namespace {

const char* const kNames[LISTING_KINDS] = {"-", "Sample Path", "Sample Name", "Root", "Root Name", "Low Key",
                                            "Low Key Name", "High Key", "High Key Name", "Low Velocity",
                                            "High Velocity", "Loop Start", "Loop End", "Sample Start", "Sample End",
                                            "Size", "Frames", "Samplerate", "Bit Depth", "Channels"};
const char* const kHeadings[LISTING_KINDS] = {"", "Path", "Name", "Root", "Root", "LoKey", "LoKey", "HiKey", "HiKey",
                                               "LoVel", "HiVel", "LoopS", "LoopE", "Start", "End", "Size", "Frames",
                                               "Rate", "Bits", "Chn"};

// Column kinds come from the settings file: anything outside 0..19 is "off".
int kind_of(int32_t v) { return v >= 0 && v < LISTING_KINDS ? v : 0; }

std::string note(const TForm1State& form, int32_t key) {
  const int64_t i = int64_t(key) + form.settings.MiddleC - 48;
  if (i < 0 || i > 255) return std::string();
  return std::string(form.FNoteNames[i], strnlen(form.FNoteNames[i], sizeof form.FNoteNames[i]));
}

const std::string& text_of(const ListingRow& r, int kind) {
  switch (kind) {
    case 1: return r.path;
    case 2: return r.name;
    case 4: return r.root_name;
    case 6: return r.low_name;
    default: return r.high_name;
  }
}

int32_t value_of(const ListingRow& r, int kind) {
  switch (kind) {
    case 3: return r.root;
    case 5: return r.low;
    case 7: return r.high;
    case 9: return r.low_vel;
    case 10: return r.high_vel;
    case 11: return r.loop_start;
    case 12: return r.loop_end;
    case 13: return r.start;
    case 14: return r.end;
    case 15: return r.size;
    case 16: return r.frames;
    case 17: return r.rate;
    case 18: return r.bits;
    case 19: return r.channels;
    default: return 0;
  }
}

int compare(const ListingRow& a, const ListingRow& b, int kind) {
  if (kind == 1 || kind == 2 || kind == 4 || kind == 6 || kind == 8) {
    const std::string& x = text_of(a, kind);
    const std::string& y = text_of(b, kind);
    const size_t n = std::min(x.size(), y.size());
    for (size_t i = 0; i < n; ++i) {
      const signed char cx = static_cast<signed char>(std::tolower(static_cast<unsigned char>(x[i])));
      const signed char cy = static_cast<signed char>(std::tolower(static_cast<unsigned char>(y[i])));
      if (cx != cy) return cx < cy ? -1 : 1;
    }
    return x.size() == y.size() ? 0 : x.size() < y.size() ? -1 : 1;
  }
  if (kind == 3 || kind == 5 || kind == 7 || (kind >= 9 && kind <= 19)) {
    const int32_t x = value_of(a, kind), y = value_of(b, kind);
    if (x != y) return x < y ? -1 : 1;
    if (kind == 3 || kind == 5 || kind == 7) {
      const int32_t ma = (a.low_vel + a.high_vel) / 2, mb = (b.low_vel + b.high_vel) / 2;
      if (ma != mb) return ma < mb ? -1 : 1;
    }
  }
  return 0;
}

}  // namespace

const char* listing_kind_name(int kind) { return kNames[kind_of(kind)]; }
const char* listing_kind_heading(int kind) { return kHeadings[kind_of(kind)]; }
bool zone_listing_available() { return true; }

namespace {

// The values of sample i alone, as both listings show them.
ListingRow sample_values(const SF2& m, uint32_t i) {
  ListingRow r;
  r.sample = int32_t(i);
  const SAMPLEDATA& s = m.samples[i];
  r.name = get_text(s.output_name);
  r.path = s.source_path;
  if (s.loop_mode != 0) {
    r.loop_start = s.loop_start;
    r.loop_end = s.loop_end;
  }
  r.root = r.low = r.high = s.root_key;
  r.low_vel = 0;
  r.high_vel = 127;
  r.size = s.data_bytes;
  // A word size below 8 bits has no byte count per frame: no frames.
  const uint32_t unit = s.bits > 0 ? uint32_t(s.bits) / 8 : 0;
  r.frames = unit ? int32_t(uint32_t(s.data_bytes) / unit) : 0;
  if (s.interleaved) r.frames /= 2;
  r.rate = SF2::round_int(s.rate);
  r.bits = s.bits;
  r.channels = s.interleaved ? 2 : 1;
  r.format = s.encoding;
  r.start = s.start_marker ? s.start_marker : s.start_marker_at_load ? s.start_marker_at_load : 0;
  r.end = s.end_marker ? s.end_marker : s.end_marker_at_load ? s.end_marker_at_load : r.frames;
  return r;
}

}  // namespace

std::vector<ListingRow> per_sample_rows(const SF2& m) {
  const uint32_t ns = std::min<uint32_t>(m.sample_count, uint32_t(m.samples.size()));
  std::vector<ListingRow> rows(ns);
  for (uint32_t i = 0; i < ns; ++i) rows[i] = sample_values(m, i);
  for (uint32_t z = 0; z < m.zone_count && z < m.zones.size(); ++z)
    if (m.zones[z].sample < ns) rows[m.zones[z].sample].zone = int32_t(z);
  for (ListingRow& r : rows) {
    if (r.zone >= 0 && uint32_t(r.zone) < m.zone_count) {
      const ZONEDATA& z = m.zones[size_t(r.zone)];
      if (z.gen_set[GEN_ROOT_KEY]) r.root = SF2::round_int(z.gens[GEN_ROOT_KEY]) & 127;
      if (z.gen_set[GEN_KEY_RANGE]) {
        const int32_t v = SF2::round_int(z.gens[GEN_KEY_RANGE]);
        r.low = v & 127;
        r.high = (v & 0x7F00) / 256;
      }
      if (z.gen_set[GEN_VEL_RANGE]) {
        const int32_t v = SF2::round_int(z.gens[GEN_VEL_RANGE]);
        r.low_vel = v & 127;
        r.high_vel = (v & 0x7F00) / 256;
      }
      if (z.gen_set[GEN_SAMPLE_MODES]) {
        const int32_t mode = SF2::round_int(z.gens[GEN_SAMPLE_MODES]);
        r.loop_start = mode == 1 || mode == 3 ? z.loop_start : 0;
        r.loop_end = mode == 1 || mode == 3 ? z.loop_end : 0;
      }
      r.start = z.start_override_set ? z.start_override : z.start_override_at_load;
      r.end = z.end_override_set ? z.end_override : z.end_override_at_load;
    }
  }
  return rows;
}

std::vector<ListingRow> zone_rows(SF2& m, uint32_t preset) {
  std::vector<ListingRow> rows;
  for (const formats::KeyRegion& g : formats::key_regions(m, preset)) {
    if (g.sample < 0 || uint32_t(g.sample) >= m.sample_count) continue;
    ListingRow r = sample_values(m, uint32_t(g.sample));
    r.preset = int32_t(preset) - 1;
    r.zone = g.zone;
    r.root = g.root_key;
    r.low = g.key_low;
    r.high = g.key_high;
    r.low_vel = g.vel_low;
    r.high_vel = g.vel_high;
    if (g.offset >= 0) r.start = g.offset;
    if (g.end >= 0) r.end = g.end;
    r.loop_start = g.looped ? g.loop_start : 0;
    r.loop_end = g.looped ? g.loop_end : 0;
    rows.push_back(std::move(r));
  }
  return rows;
}

std::string listing_block(const TForm1State& form, const SF2& m, const ListingOptions& o, std::vector<ListingRow> rows) {
  for (ListingRow& r : rows) {
    r.root_name = note(form, r.root);
    r.low_name = note(form, r.low);
    r.high_name = note(form, r.high);
  }
  const int sort = kind_of(o.SortColumn);
  if (sort != 0 && rows.size() > 1) {
    bool swapped = true;
    while (swapped) {
      swapped = false;
      for (size_t j = 0; j + 1 < rows.size(); ++j) {
        const int c = compare(rows[j], rows[j + 1], sort);
        if (o.SortDescColumn ? c < 0 : c > 0) {
          std::swap(rows[j], rows[j + 1]);
          swapped = true;
        }
      }
    }
  }
  std::vector<int> active;
  for (int i = 0; i < LISTING_COLUMNS; ++i)
    if (kind_of(o.Column[i]) != 0) active.push_back(kind_of(o.Column[i]));
  std::string out;
  auto pad32 = [&](size_t len) {
    if (len < 32) out.append(32 - len, ' ');
  };
  if (o.Headings) {
    for (size_t c = 0; c < active.size(); ++c) {
      const bool last = c + 1 == active.size();
      out += kHeadings[active[c]];
      if (o.COMMA && !last) out += ",";
      if (active[c] == 2) pad32(std::strlen(kHeadings[2]));
      if (o.TAB && !last) out += "\t";
    }
    out += "\r\n";
  }
  const char* q = o.QuoteStrings ? "\"" : "";
  for (const ListingRow& r : rows) {
    for (size_t c = 0; c < active.size(); ++c) {
      const int k = active[c];
      const bool last = c + 1 == active.size();
      switch (k) {
        case 1: case 2:
          out += q;
          out += k == 1 ? r.path : r.name;
          out += q;
          break;
        case 3: case 5: case 7: case 9: case 10:
          out += format(o.ThreeDigits ? "%03i" : "%i", value_of(r, k));
          break;
        case 4: case 6: case 8:
          out += q;
          out += text_of(r, k);
          out += q;
          break;
        default:
          out += format("%i", value_of(r, k));
          if (k == 18 && r.format == 3) out += "F";
          break;
      }
      if (o.COMMA && !last) out += ",";
      if (k == 2) pad32(r.name.size());
      else if (!o.COMMA && !o.TAB) out += " ";
      if (o.TAB && !last) out += "\t";
    }
    out += "\r\n";
  }
  out += "\r\n";
  return out;
}

std::string listing_of_model(const TForm1State& form, SF2& m, const ListingOptions& o) {
  if (!o.ZoneListing) return listing_block(form, m, o, per_sample_rows(m));
  if (const formats::FormatDescriptor* f = formats::find_format(m.source_format); f && f->apply_globals)
    m.apply_global_values();
  std::string out;
  for (uint32_t p = 1; p <= m.preset_count && p < m.presets.size(); ++p) out += listing_block(form, m, o, zone_rows(m, p));
  return out;
}

std::string build_sample_listing(ConvertEnv& env, const ListingOptions& o) {
  TForm1State& form = env.form;
  form.StopPlayback();
  env.ops.release_audition(form);
  const int items = env.banks ? env.banks->count() : 0;
  int n = 0;
  for (int i = 0; i < items; ++i) n += env.banks->selected(i) ? 1 : 0;
  std::vector<uint8_t> flag(size_t(items), 0), was_selected(size_t(items), 0);
  for (int i = 0; i < items; ++i) {
    was_selected[size_t(i)] = env.banks->selected(i) ? 1 : 0;
    flag[size_t(i)] = env.banks->selected(i) || n == 0 || n == items;
    env.banks->set_selected(i, false);
  }
  const int32_t cur_preset = form.FCurPreset, cur_layer = form.FCurLayer, cur_zone = form.FCurZone;
  const int16_t cur_sample = form.FCurSample;
  const int32_t bank_index = form.FBankIndex;
  const std::string bank_path = form.FBankPath;
  // The listing works on a bank of its own: a copy of the user's bank, into
  // which the banks it lists are opened.
  SF2 own = env.user_bank;
  SF2& m = own;
  env.pump();

  std::string out;
  if (formats::is_loose_audio(m.source_format)) {
    for (uint32_t i = 0; i < m.sample_count && i < m.samples.size(); ++i) {
      const bool wave = i < form.FPathList.size() && form.FPathList[i].wave;
      m.samples[i].source_path = wave ? form.path_of(int32_t(i)) : std::string();
    }
    out += listing_of_model(form, m, o);
  } else if (n >= 2) {
    for (int i = 0; i < items; ++i) {
      if (!flag[size_t(i)]) continue;
      std::string title = form.path_of(i);
      if (title.empty()) {
        const int32_t code = m.source_format;
        const formats::FormatDescriptor* f = formats::find_format(code);
        title = with_slash(form.FFolder) + cut_extension(env.banks->text(i), code) + (f ? f->tag : "");
      }
      form.FBankIndex = i;
      // A bank that cannot be read is left out: its title never heads
      // another bank's rows.
      if (!env.ops.open_bank(m, form, i, env.extras, nullptr)) {
        progress_status(format(lang_text(form, "Could not read bank  [%s]: skipped", "Nie można odczytać banku  [%s]: pominięty").c_str(),
                               env.banks->text(i).c_str()));
        continue;
      }
      out += title + "\r\n\r\n";
      out += listing_of_model(form, m, o);
    }
  } else {
    out += form.FBankPath + "\r\n\r\n";
    out += listing_of_model(form, m, o);
  }
  form.FCurPreset = cur_preset;
  form.FCurLayer = cur_layer;
  form.FCurZone = cur_zone;
  form.FCurSample = cur_sample;
  form.FBankIndex = bank_index;
  form.FBankPath = bank_path;
  // The bank list shows the banks picked before the listing again, so the
  // loaded bank stays highlighted and CONVERT still has its banks.
  for (int i = 0; i < items; ++i) env.banks->set_selected(i, was_selected[size_t(i)] != 0);
  return out;
}

std::array<bool, 4> listing_order_ticks(const SETTINGS& s) {
  std::array<bool, 4> t{true, false, false, false};
  if (s.SortSamples) t[0] = false, t[1] = true;
  if (s.SortMoreSamples == 1) t[0] = false, t[2] = true;
  if (s.SortMoreSamples == 2) t[0] = false, t[3] = true;
  return t;
}

void set_listing_order(SETTINGS& s, int n) {
  s.SortSamples = n == 1 ? 1 : 0;
  s.SortMoreSamples = n == 2 ? 1 : n == 3 ? 2 : 0;
}

std::string& listing_last_dir() {
  static std::string dir;
  return dir;
}

void remember_listing_dir(const std::string& chosen_path) { listing_last_dir() = with_slash(folder_part(chosen_path)); }

bool save_sample_listing(ConvertEnv& env, const ListingOptions& o, const std::string& path) {
  const std::string text = build_sample_listing(env, o);
  // The listing's save dialog asked before a file of that name is replaced.
  return io::write_file_atomically(path, std::vector<uint8_t>(text.begin(), text.end()), nullptr,
                                   io::Existing::Replace);
}

}  // namespace vrlp::convert
