// The SFZ text: comments, headers, opcodes and the values the headers hand
// down to their regions. Values stay in SFZ units here; the bank building
// turns them into generator units.
#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "formats/program_samples/paths.h"
#include "formats/sfz/sfzet.h"
#include "model/io/byte_source.h"
#include "model/path_lookup.h"

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
bool below_blank(char c) { return static_cast<unsigned char>(c) < 0x20; }
bool above_blank(char c) { return static_cast<unsigned char>(c) > 0x20; }

// "//" starts a comment that runs up to the next control character (a line
// end); a single slash belongs to the text, as in every path written with
// forward slashes. The comments are cut out where the text lies.
void strip_comments(std::string& t) {
  size_t out = 0, i = 0;
  const size_t n = t.size();
  while (i < n) {
    if (t[i] == '/' && i + 1 < n && t[i + 1] == '/') {
      while (i < n && !below_blank(t[i])) ++i;
      continue;
    }
    t[out++] = t[i++];
  }
  t.resize(out);
}

bool name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool blank(char c) { return c == ' ' || c == '\t'; }

// A file the text includes, as one name for every path that leads to it.
std::string file_identity(const std::string& path) {
  if (char* real = ::realpath(path.c_str(), nullptr)) {
    std::string r = real;
    std::free(real);
    return r;
  }
  return path;
}

// The text's directives, as a preprocessor reads them: "#define $NAME value"
// gives $NAME a value for the text below it (a value ends at a blank);
// "#include "file"" puts the file's text where the directive stands, its
// path taken from the folder of the file that includes it, or else from the
// instrument's folder; other "#" words at a line's start are not understood.
// Included files are opened only as regular files, and the text with every
// file it includes stays within SFZET::MAX_TEXT.
struct Directives {
  Directives(const std::string& folder, vrlp::formats::ReadLosses* told) : main_folder(folder), losses(told) {}
  const std::string& main_folder;
  vrlp::formats::ReadLosses* losses;
  // Included files found outside the instrument's folder tree.
  int outside = 0;
  std::string first_outside;
  std::unordered_map<std::string, std::string> defines;
  std::vector<std::string> chain;  // the files being read, the instrument's first
  std::string out;
  uint64_t defined_bytes = 0;  // the values of all names
  int includes = 0;
  SFZET::TextFault fault = SFZET::TextFault::None;
  std::string fault_file;

  bool failed() const { return fault != SFZET::TextFault::None; }
  bool stop(SFZET::TextFault f, const std::string& file) {
    if (!failed()) fault = f, fault_file = file;
    return false;
  }
  bool room_for(size_t more, const std::string& file) {
    return out.size() + more <= SFZET::MAX_TEXT || stop(SFZET::TextFault::TooLarge, file);
  }

  // The $NAME at t[i] (a "$" and the longest run of letters, digits and
  // "_" after it), its value appended to to; the name itself where no
  // "#define" above gave it one. Returns where the name ends.
  size_t name_at(std::string_view t, size_t i, std::string& to) {
    size_t e = i + 1;
    while (e < t.size() && name_char(t[e])) ++e;
    const std::string name(t.substr(i, e - i));
    const auto it = defines.find(name);
    if (it == defines.end()) {
      if (losses) losses->add("the name \"" + name + "\" (no #define above it gives it a value)");
      to += name;
    } else if (&to == &out ? to.size() + it->second.size() > SFZET::MAX_TEXT
                           : defined_bytes + to.size() + it->second.size() > SFZET::MAX_DEFINED) {
      stop(&to == &out ? SFZET::TextFault::TooLarge : SFZET::TextFault::TooMuchDefined, name);
    } else {
      to += it->second;
    }
    return e;
  }
  // t[i..] with its names replaced, appended to to, up to the end of t or,
  // with to_blank, the first character at or below the blank; returns where
  // it stopped.
  size_t expand_at(std::string_view t, size_t i, std::string& to, bool to_blank) {
    while (i < t.size() && (!to_blank || above_blank(t[i])) && !failed()) {
      if (t[i] == '$' && i + 1 < t.size() && name_char(t[i + 1])) i = name_at(t, i, to);
      else to += t[i++];
    }
    return i;
  }

  // The files already read, by the folder they were looked up from and the
  // name the text gives: a file that many places include is read once.
  struct Read {
    std::string id, folder, text;
  };
  std::unordered_map<std::string, Read> read;

  void include(const std::string& written, const std::string& folder, int depth) {
    if (depth >= SFZET::MAX_INCLUDE_DEPTH) return void(stop(SFZET::TextFault::IncludeDepth, written));
    if (++includes > SFZET::MAX_INCLUDES) return void(stop(SFZET::TextFault::TooManyIncludes, written));
    const std::string key = folder + '\0' + written;
    if (const auto it = read.find(key); it != read.end()) return follow(it->second, written, depth);
    std::string found;
    if (!written.empty() && written[0] == '/') {
      if (vrlp::io::is_regular_file(written)) found = written;
    } else if (!written.empty()) {
      found = vrlp::formats::find_stored_path(folder, written);
      if (found.empty() && folder != main_folder) found = vrlp::formats::find_stored_path(main_folder, written);
    }
    if (found.empty()) {
      if (losses) {
        // An absolute path is looked at where it is, a path with a drive
        // letter under the folder, a relative one in the folder.
        const std::string why = written.empty()        ? std::string("is no file name")
                                : written[0] == '/'    ? SFZET::why_not_read(vrlp::formats::folder_part(written), written)
                                : vrlp::is_stored_path_absolute(written) ? SFZET::why_not_read(folder, written)
                                                                         : SFZET::why_not_read(folder, folder + written);
        losses->add("the included file \"" + written + "\" " + why);
      }
      return;
    }
    Read file{file_identity(found), vrlp::formats::folder_part(found), {}};
    if (std::find(chain.begin(), chain.end(), file.id) != chain.end())
      return void(stop(SFZET::TextFault::IncludeLoop, written));
    std::string why;
    std::unique_ptr<vrlp::io::ByteSource> src = vrlp::io::open_source(found, &why);
    if (!src) {
      const size_t colon = why.rfind(": ");
      if (losses)
        losses->add("the included file \"" + written + "\" could not be opened" +
                    (colon == std::string::npos ? std::string() : " (" + why.substr(colon + 2) + ")"));
      return;
    }
    if (!vrlp::formats::lies_within(found, main_folder) && outside++ == 0) first_outside = written;
    if (!room_for(src->size(), written)) return;
    file.text.resize(size_t(src->size()));
    file.text.resize(src->read_at(0, file.text.data(), file.text.size()));
    strip_comments(file.text);
    follow(read.emplace(key, std::move(file)).first->second, written, depth);
  }
  // The text of an included file, where the directive stood.
  void follow(const Read& file, const std::string& written, int depth) {
    if (std::find(chain.begin(), chain.end(), file.id) != chain.end())
      return void(stop(SFZET::TextFault::IncludeLoop, written));
    if (!room_for(file.text.size(), written)) return;
    chain.push_back(file.id);
    run(file.text, file.folder, depth + 1);
    chain.pop_back();
  }

  // One file's text (without its comments), read from folder.
  void run(std::string_view t, const std::string& folder, int depth) {
    auto line_end = [&](size_t from) { return std::min(t.find('\n', from), t.size()); };
    size_t i = 0, line = 0;  // where the current line starts
    while (i < t.size() && !failed()) {
      const char c = t[i];
      if (c == '$' && i + 1 < t.size() && name_char(t[i + 1])) {
        i = name_at(t, i, out);
        continue;
      }
      // A directive starts a word: at the start of a line, after a blank or
      // right after a header.
      if (c != '#' || (i > 0 && above_blank(t[i - 1]) && t[i - 1] != '>')) {
        out += c;
        if (c == '\n') line = i + 1;
        ++i;
        continue;
      }
      size_t e = i + 1;
      while (e < t.size() && ((t[e] >= 'a' && t[e] <= 'z') || (t[e] >= 'A' && t[e] <= 'Z'))) ++e;
      const std::string_view word = t.substr(i + 1, e - i - 1);
      const bool word_ends = e >= t.size() || !above_blank(t[e]) || t[e] == '"';
      if (word == "define" && word_ends) {
        size_t p = e;
        while (p < t.size() && blank(t[p])) ++p;
        size_t q = p;
        while (q < t.size() && above_blank(t[q])) ++q;
        const std::string_view name = t.substr(p, q - p);
        if (name.size() < 2 || name[0] != '$' || !std::all_of(name.begin() + 1, name.end(), name_char)) {
          if (losses) losses->add("the directive \"#define " + std::string(name) + "\" (the name it defines does not start with \"$\")");
          i = line_end(q);
          continue;
        }
        while (q < t.size() && blank(t[q])) ++q;
        std::string value;
        i = expand_at(t, q, value, true);
        // The values held at once stay within what a text may hold.
        std::string& held = defines[std::string(name)];
        defined_bytes = defined_bytes - held.size() + value.size();
        if (defined_bytes > SFZET::MAX_DEFINED) return void(stop(SFZET::TextFault::TooMuchDefined, std::string(name)));
        held = std::move(value);
      } else if (word == "include" && word_ends) {
        size_t p = e;
        while (p < t.size() && blank(t[p])) ++p;
        std::string written;
        if (p < t.size() && t[p] == '"') {
          const size_t close = t.find('"', p + 1);
          if (close >= line_end(p)) {
            if (losses) losses->add("the directive \"#include\" (the file name has no closing quote)");
            i = line_end(p);
            continue;
          }
          expand_at(t.substr(0, close), p + 1, written, false);
          i = close + 1;
        } else {
          i = expand_at(t, p, written, true);
        }
        if (!failed()) include(written, folder, depth);
      } else if (!word.empty() && std::all_of(t.begin() + std::ptrdiff_t(line), t.begin() + std::ptrdiff_t(i), blank)) {
        if (losses) losses->add("the directive \"#" + std::string(word) + "\" (not understood)");
        i = line_end(e);
      } else {
        out += t[i++];
      }
    }
  }
};

// A decimal number at the start of s after blanks, as far as it goes; 0 when none.
int64_t leading_int(const char* s, const char* end) {
  while (s < end && (*s == ' ' || *s == '\t')) ++s;
  if (s < end && *s == '+') ++s;
  int64_t v = 0;
  const auto r = std::from_chars(s, end, v);
  if (r.ec == std::errc::result_out_of_range) return *s == '-' ? INT32_MIN : INT32_MAX;
  return r.ec == std::errc() ? std::clamp<int64_t>(v, INT32_MIN, INT32_MAX) : 0;
}

double leading_float(const char* s, const char* end) {
  while (s < end && (*s == ' ' || *s == '\t')) ++s;
  if (s < end && *s == '+') ++s;
  double v = 0;
  const auto r = std::from_chars(s, end, v, std::chars_format::general);
  if (r.ec != std::errc() || !std::isfinite(v)) return 0;
  return v;
}

// A key given as a number or as a note name (c4 = 60, d#4 = 63, eb4 = 63).
int key_value(const std::string& value_text, int64_t i) {
  int64_t k = i;
  if (!value_text.empty()) {
    const char c = lower(value_text[0]);
    int base = -1;
    switch (c) {
      case 'c': base = 12; break;
      case 'd': base = 14; break;
      case 'e': base = 16; break;
      case 'f': base = 17; break;
      case 'g': base = 19; break;
      case 'a': base = 21; break;
      case 'b': case 'h': base = 23; break;
      default: break;
    }
    if (base >= 0) {
      size_t p = 1;
      if (p < value_text.size() && value_text[p] == '#') base += 1, ++p;
      if (p < value_text.size() && value_text[p] == 'b') base -= 1, ++p;
      bool negative = false;
      if (p < value_text.size() && value_text[p] == '-') negative = true, ++p;
      int64_t o = 0;
      while (p < value_text.size() && value_text[p] >= '0' && value_text[p] <= '9' && o < 1000)
        o = o * 10 + (value_text[p++] - '0');
      k = (negative ? -o : o) * 12 + base;
    }
  }
  return int(std::clamp<int64_t>(k, 0, 127));
}

struct Opcode {
  std::string name;  // lower case, without its number suffix
  int64_t n = 0;     // the number suffix
  int64_t i = 0;
  double x = 0;
  std::string value_text;  // lower case
  std::string path;        // the path value ("sample", "default_path")
  bool path_ok = false;
};

// Calls f for every opcode of a segment text, in the order of the text.
template <typename F>
void scan_opcodes(std::string_view t, F f) {
  const size_t len = t.size();
  size_t pos = 0;
  while (pos < len) {
    const size_t eq = t.find('=', pos);
    if (eq == std::string_view::npos || eq + 1 >= len) break;
    // The name runs back to a blank, another "=" or the ">" of a header
    // written right before it ("<region>sample=...").
    size_t b = eq;
    while (b > 0 && above_blank(t[b - 1]) && t[b - 1] != '=' && t[b - 1] != '>') --b;
    const size_t name_len = eq - b;
    pos = eq + 2;
    if (name_len < 1 || name_len > 63) continue;
    Opcode op;
    std::string name(t.substr(b, name_len));
    size_t digits = name.size();
    while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9') --digits;
    for (size_t k = digits; k < name.size() && op.n < 100000; ++k) op.n = op.n * 10 + (name[k] - '0');
    name.resize(digits);
    for (char& c : name) c = lower(c);
    op.name = std::move(name);

    const char* v = t.data() + eq + 1;
    const char* end = t.data() + len;
    if (op.name == "sample" || op.name == "default_path") {
      size_t e = eq + 1;
      while (e < len && !below_blank(t[e]) && t[e] != '=') ++e;
      std::string p(t.substr(eq + 1, e - eq - 1));
      if (e < len && t[e] == '=') {
        // The last word is the next opcode's name, however short the path
        // before it ("sample=dd key=60" names "dd").
        const size_t blank = p.find_last_of(' ');
        if (blank != std::string::npos) p.resize(blank);
      }
      while (!p.empty() && p.back() == ' ') p.pop_back();
      op.path_ok = !p.empty() && p.size() <= SFZET::MAX_SAMPLE_PATH;
      op.path = std::move(p);
    } else {
      op.i = leading_int(v, end);
      op.x = leading_float(v, end);
      size_t e = eq + 1;
      while (e < len && e - eq - 1 < 256 && above_blank(t[e]) && t[e] != '=') ++e;
      op.value_text = std::string(t.substr(eq + 1, e - eq - 1));
      for (char& c : op.value_text) c = lower(c);
    }
    f(op);
  }
}

void set_slot(SFZET::REGION_GROUP& r, int slot, double v) {
  r.values[slot] = float(v);
  r.value_set[slot] = 1;
}

// The range entry with id among the used ones, or a new one; nullptr when all
// twenty are taken.
uint8_t* range_entry(SFZET::REGION_GROUP& r, int id) {
  for (int k = 0; k < r.range_count && k < SFZET::MAX_RANGES; ++k)
    if (r.ranges[k][0] == id) return r.ranges[k];
  if (r.range_count >= SFZET::MAX_RANGES) return nullptr;
  uint8_t* e = r.ranges[r.range_count++];
  std::memset(e, 0, 10);
  e[0] = uint8_t(id);
  return e;
}

struct SlotOpcode {
  const char* name;
  int slot;
  bool integer;  // the integer reading of the value rather than the float one
};
// Opcodes that set one value slot.
constexpr SlotOpcode kSlotOpcodes[] = {
    {"transpose", 51, true},       {"tune", 52, false},          {"pitch_keytrack", 56, true},
    {"volume", 48, false},         {"pan", 17, false},           {"pitcheg_delay", 25, false},
    {"fileg_delay", 25, false},    {"pitcheg_attack", 26, false}, {"fileg_attack", 26, false},
    {"pitcheg_hold", 27, false},   {"fileg_hold", 27, false},    {"pitcheg_decay", 28, false},
    {"fileg_decay", 28, false},    {"pitcheg_sustain", 29, false}, {"fileg_sustain", 29, false},
    {"pitcheg_release", 30, false}, {"fileg_release", 30, false}, {"pitcheg_depth", 7, true},
    {"fileg_depth", 11, true},     {"pitchlfo_delay", 23, false}, {"pitchlfo_freq", 24, false},
    {"pitchlfo_depth", 6, true},   {"fillfo_delay", 21, false},  {"amplfo_delay", 21, false},
    {"fillfo_freq", 22, false},    {"amplfo_freq", 22, false},   {"fillfo_depth", 10, true},
    {"amplfo_depth", 13, false},    {"cutoff", 8, false},         {"resonance", 9, false},
    {"ampeg_delay", 33, false},    {"amp_delay", 33, false},     {"ampeg_attack", 34, false},
    {"amp_attack", 34, false},     {"ampeg_hold", 35, false},    {"amp_hold", 35, false},
    {"ampeg_decay", 36, false},    {"amp_decay", 36, false},     {"ampeg_sustain", 37, false},
    {"amp_sustain", 37, false},    {"ampeg_release", 38, false}, {"amp_release", 38, false},
};

// The headers, as written between their angle brackets (in any letter case).
struct HeaderName {
  std::string_view name;
  SFZET::Header kind;
};
constexpr HeaderName kHeaders[] = {
    {"<group>", SFZET::Header::Group},   {"<region>", SFZET::Header::Region}, {"<control>", SFZET::Header::Control},
    {"<global>", SFZET::Header::Global}, {"<master>", SFZET::Header::Master}, {"<curve>", SFZET::Header::Curve},
    {"<effect>", SFZET::Header::Effect}, {"<midi>", SFZET::Header::Midi},
};

// The header whose name stands at p, if any.
const HeaderName* header_at(const std::string& t, size_t p) {
  for (const HeaderName& h : kHeaders) {
    if (t.size() - p < h.name.size()) continue;
    size_t k = 0;
    while (k < h.name.size() && lower(t[p + k]) == h.name[k]) ++k;
    if (k == h.name.size()) return &h;
  }
  return nullptr;
}

}  // namespace

std::string SFZET::source_folder() const {
  const size_t cut = source_path.find_last_of("/\\");
  return cut == std::string::npos ? std::string() : source_path.substr(0, cut + 1);
}

std::string_view SFZET::segment_text(size_t i) const {
  const size_t end = i + 1 < segments.size() ? segments[i + 1].begin : source_text.size();
  return std::string_view(source_text).substr(segments[i].begin, end - segments[i].begin);
}

bool SFZET::parse_text(std::string t, vrlp::formats::ReadLosses* losses) {
  text_fault = TextFault::None;
  fault_file.clear();
  outside_includes = 0;
  first_outside.clear();
  strip_comments(t);
  if (t.find_first_of("#$") != std::string::npos) {
    const std::string folder = source_folder();
    Directives d(folder, losses);
    if (!source_path.empty()) d.chain.push_back(file_identity(source_path));
    d.out.reserve(t.size());
    d.run(t, folder, 0);
    outside_includes = d.outside;
    first_outside = d.first_outside;
    if (d.failed()) {
      text_fault = d.fault;
      fault_file = d.fault_file;
      return false;
    }
    std::string().swap(t);
    t = std::move(d.out);
  }
  t.append(16, ' ');
  source_text = std::move(t);
  const std::string& text = source_text;
  group_count = region_count = 0;
  // Each header's segment runs from its "<" to the next header's; text
  // before the first header belongs to nothing. Any other text in angle
  // brackets belongs to the segment it stands in. The headers are counted
  // first, so that their list takes no more room than they need.
  size_t headers = 0;
  for (size_t p = text.find('<'); p != std::string::npos; p = text.find('<', p + 1)) headers += header_at(text, p) != nullptr;
  segments.clear();
  segments.reserve(headers);
  for (size_t p = text.find('<'); p != std::string::npos; p = text.find('<', p + 1)) {
    const HeaderName* h = header_at(text, p);
    if (!h) continue;
    segments.push_back({uint32_t(p), h->kind});
    group_count += h->kind == Header::Group;
    region_count += h->kind == Header::Region;
  }
  if (group_count == 0 && region_count == 0) return false;
  // The last control header that another header closes gives the control
  // text; it holds for every sample path, so it is read first.
  size_t control = segments.size();
  for (size_t i = 0; i + 1 < segments.size(); ++i)
    if (segments[i].kind == Header::Control) control = i;
  if (control < segments.size()) parse_control(segment_text(control));
  return true;
}

void SFZET::inherit_group_values(const std::function<bool(const REGION_GROUP&)>& each) {
  // The values in force at each level: a header starts from those of the
  // level above it and never changes a region above it.
  REGION_GROUP global, master, group, region;
  int32_t g = -1, groups_met = 0;
  for (size_t i = 0; i < segments.size(); ++i) {
    const std::string_view seg = segment_text(i);
    switch (segments[i].kind) {
      case Header::Global:
        global = REGION_GROUP{};
        parse_opcode(seg, global);
        master = group = global;
        g = -1;
        break;
      case Header::Master:
        master = global;
        parse_opcode(seg, master);
        group = master;
        g = -1;
        break;
      case Header::Group:
        group = master;
        parse_opcode(seg, group);
        g = groups_met++;
        break;
      case Header::Region:
        region = group;
        region.in_use = 1;
        region.group_index = g;
        parse_opcode(seg, region);
        if (!each(region)) return;
        break;
      default:
        break;
    }
  }
}

void SFZET::parse_control(std::string_view t) {
  scan_opcodes(t, [&](const Opcode& op) {
    if (op.name == "default_path" && op.path_ok) default_path = op.path;
  });
}

void SFZET::parse_opcode(std::string_view t, REGION_GROUP& r) {
  // The first "sw_last" of a header sets its key whatever the headers above
  // said; a later one in the same header moves only the low key.
  bool sw_last_met = false;
  scan_opcodes(t, [&](const Opcode& op) {
    const std::string& n = op.name;
    const int32_t i = int32_t(op.i);
    if (n == "sample") {
      if (!op.path_ok) {
        if (op.path.size() > MAX_SAMPLE_PATH) r.long_sample_path = uint32_t(std::min<size_t>(op.path.size(), UINT32_MAX));
        return;
      }
      r.long_sample_path = 0;
      // An absolute path (or one made absolute by default_path) stands for
      // itself; only a relative one starts in the instrument's folder.
      if (vrlp::is_stored_path_absolute(op.path)) r.sample_path = op.path;
      else if (vrlp::is_stored_path_absolute(default_path)) r.sample_path = default_path + op.path;
      else r.sample_path = source_folder() + default_path + op.path;
      return;
    }
    for (const SlotOpcode& s : kSlotOpcodes) {
      if (n == s.name) {
        set_slot(r, s.slot, s.integer ? double(op.i) : op.x);
        return;
      }
    }
    if (n == "lovel") r.vel_low = i;
    else if (n == "hivel") r.vel_high = i;
    else if (n == "lokey") r.key_low = key_value(op.value_text, op.i);
    else if (n == "hikey") r.key_high = key_value(op.value_text, op.i);
    else if (n == "key") r.key_low = r.key_high = r.root_key = key_value(op.value_text, op.i);
    else if (n == "pitch_keycenter") r.root_key = op.value_text == "sample" ? ROOT_FROM_SAMPLE : key_value(op.value_text, op.i);
    else if (n == "group") r.exclusive_class = i;
    else if (n == "off_by") r.off_by = i;
    else if (n == "offset") r.offset = i;
    // The file's end is the last frame played (inclusive); the model's is
    // one past it (the last frame a 32-bit end holds stays). Its loop end
    // stays the last frame looped until the region's loop is whole: a loop
    // stated backwards is put in order first (build_zone_parameters).
    else if (n == "end") r.end = i >= 0 && i < INT32_MAX ? i + 1 : i;
    else if (n == "loopstart" || n == "loop_start") r.loop_start = i;
    else if (n == "loopend" || n == "loop_end") r.loop_end = i;
    else if (n == "loop_mode" || n == "loopmode") {
      const std::string& v = op.value_text;
      if (v == "no_loop") r.loop_mode = 1;
      else if (v == "one_shot") r.loop_mode = 2;
      else if (v == "loop_continuous" || v == "loopcontinuous") r.loop_mode = 3;
      else if (v == "loop_sustain" || v == "loopsustain") r.loop_mode = 4;
    } else if (n == "effect") {
      if (op.n == 1) set_slot(r, 16, op.x);
      else if (op.n == 2) set_slot(r, 15, op.x);
    } else if (n == "locc" || n == "hicc") {
      // Controller 0 cannot carry a range (an id of 0 marks an empty entry)
      // and numbers from 128 up have no place in the entry's id byte.
      if (op.n < 1 || op.n > 127) return;
      if (uint8_t* e = range_entry(r, int(op.n))) e[n == "locc" ? 1 : 2] = uint8_t(i);
    } else if (n == "lochanaft" || n == "hichanaft") {
      if (uint8_t* e = range_entry(r, 131)) e[n == "lochanaft" ? 1 : 2] = uint8_t(i);
    } else if (n == "lopolyaft" || n == "hipolyaft") {
      if (uint8_t* e = range_entry(r, 160)) e[n == "lopolyaft" ? 1 : 2] = uint8_t(i);
    } else if (n == "trigger") {
      const bool attack = op.value_text == "attack", release = op.value_text == "release";
      if (!attack && !release) return;
      if (uint8_t* e = range_entry(r, DIM_RELEASE_TRIGGER)) {
        e[1] = attack ? 0 : 64;
        e[2] = attack ? 63 : 127;
        e[3] = attack ? 0 : 1;
      }
    } else if (n == "lorand") {
      if (uint8_t* e = range_entry(r, DIM_RANDOM)) e[1] = uint8_t(SF2::round_int(op.x * 128));
    } else if (n == "hirand") {
      if (uint8_t* e = range_entry(r, DIM_RANDOM)) e[2] = uint8_t(SF2::round_int(op.x * 128) - 1);
    } else if (n == "sw_last") {
      if (uint8_t* e = range_entry(r, DIM_KEYSWITCH)) {
        e[1] = uint8_t(i);
        if (!sw_last_met) e[2] = uint8_t(i);
        sw_last_met = true;
      }
    } else if (n == "sw_lokey") r.sw_low = int16_t(i & 127);
    else if (n == "sw_hikey") r.sw_high = int16_t(i & 127);
    else if (n == "robin") r.seq_position = int32_t(std::min<int64_t>(op.i + 1, INT32_MAX));
    else if (n == "seq_position") r.seq_position = i;
    else if (n == "seq_length") r.seq_length = i;
    else if (n == "xfin_lokey") r.xfin_lokey = int16_t(i & 127);
    else if (n == "xfin_hikey") r.xfin_hikey = int16_t(i & 127);
    else if (n == "xfout_lokey") r.xfout_lokey = int16_t(i & 127);
    else if (n == "xfout_hikey") r.xfout_hikey = int16_t(i & 127);
    else if (n == "xfin_lovel") r.xfin_lovel = int16_t(i & 127);
    else if (n == "xfin_hivel") r.xfin_hivel = int16_t(i & 127);
    else if (n == "xfout_lovel") r.xfout_lovel = int16_t(i & 127);
    else if (n == "xfout_hivel") r.xfout_hivel = int16_t(i & 127);
    else if (n == "xfin_locc" || n == "xfin_hicc" || n == "xfout_locc" || n == "xfout_hicc") {
      if (op.n < 0 || op.n > 127) return;
      const int column = n == "xfin_locc" ? 0 : n == "xfin_hicc" ? 1 : n == "xfout_locc" ? 2 : 3;
      r.cc_xfade[op.n][column] = int16_t(i & 127);
      if (op.n == 0) return;
      bool found = false;
      for (int k = 0; k < r.range_count && k < MAX_RANGES; ++k) found |= r.ranges[k][0] == op.n;
      if (!found && r.range_count < MAX_RANGES) {
        uint8_t* e = range_entry(r, int(op.n));
        e[1] = 0;
        e[2] = 127;
      }
    }
  });
}
