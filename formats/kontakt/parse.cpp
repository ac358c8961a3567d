// The Kontakt XML scanner: not a general XML parser but the tag walk the
// files are written for. Tags are recognised by their first characters,
// parameters are "<V name=... value=...>" tags, and a few flags say where
// in the document the walk is.
#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <locale.h>

#include "formats/kontakt/kontakt.h"
#include "model/core_service.h"
#include "model/file_names.h"
#include "model/heap_scope.h"

namespace {

// The limit on how much of a piece the rules look at. Attributes beyond it are not seen by them;
// the voice-group walk has its own, larger limit.
constexpr size_t MAX_TAG = 2000;

// Every tag is tested against many prefixes: most differ in their second
// character, which is looked at first.
bool starts(std::string_view s, std::string_view prefix) {
  // The length test comes first so that s[1] and the memcmp stay inside the view, which need not
  // end in a zero byte.
  if (s.size() < prefix.size()) return false;
  if (prefix.size() >= 2 && s[1] != prefix[1]) return false;
  return std::memcmp(s.data(), prefix.data(), prefix.size()) == 0;
}
bool starts_at(std::string_view s, size_t at, std::string_view prefix) {
  // substr throws when the position lies past the end, so that case is answered with false before
  // it is called.
  return at <= s.size() && starts(s.substr(at), prefix);
}
// Accepts a digit, or a sign with a digit right after it: "5" and "-3" pass, while ".5", " 5" and
// "yes" do not. Callers leave the number at zero when this fails.
bool number_start(std::string_view s, size_t i) {
  auto digit = [&](size_t k) { return k < s.size() && s[k] >= '0' && s[k] <= '9'; };
  return digit(i) || ((i < s.size() && (s[i] == '+' || s[i] == '-')) && digit(i + 1));
}
// An integer as C's "%i" reads it (leading 0 octal, "0x" hexadecimal),
// limited to 32 bits.
int32_t c_int(const char* p) {
  // strtoll stops at its own range for very long numbers, so the clamp still gives the nearest
  // 32-bit limit: "4294967295" becomes 2147483647.
  const long long v = std::strtoll(p, nullptr, 0);
  return int32_t(v > 0x7FFFFFFFLL ? 0x7FFFFFFFLL : v < -0x7FFFFFFFLL - 1 ? -0x7FFFFFFFLL - 1 : v);
}
// A float as "%f" reads it, in the C locale whatever the user's.
float c_float(const char* p) {
  // Created on the first call and kept from then on, so the cost is paid once. In a locale with a
  // decimal comma, plain strtod would stop at the point and read "0.5" as 0.
  static locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
  return float(strtod_l(p, nullptr, c));
}
// Limits a text to n bytes, not characters.
std::string cut(const std::string& s, size_t n) { return s.size() > n ? s.substr(0, n) : s; }

// The zone parameters the reader takes, by name: a zone has many parameters,
// and a text may hold hundreds of thousands of zones.
enum class ZoneField {
  None, LowVelocity, HighVelocity, LowKey, HighKey, RootKey, Volume, Tune, Pan, LoopStart, LoopLength, LoopCount,
  XfadeLength, LoopMode, File, EncodedFile, SampleStart, SampleEnd, FadeLowVelocity, FadeHighVelocity, FadeLowKey,
  FadeHighKey
};
// Maps a parameter name to its field with one hash lookup, exact in case. The keys are views of
// string literals, so they stay valid as long as the static table does. A name that is not in the
// table gives None, which the zone rule ignores.
ZoneField zone_field(std::string_view name, bool k2) {
  static const std::unordered_map<std::string_view, ZoneField> fields = {
      {"lowVelocity", ZoneField::LowVelocity},    {"highVelocity", ZoneField::HighVelocity},
      {"lowKey", ZoneField::LowKey},              {"highKey", ZoneField::HighKey},
      {"rootKey", ZoneField::RootKey},            {"zoneVolume", ZoneField::Volume},
      {"zoneTune", ZoneField::Tune},              {"zonePan", ZoneField::Pan},
      {"loopStart", ZoneField::LoopStart},        {"loopLength", ZoneField::LoopLength},
      {"loopCount", ZoneField::LoopCount},        {"xfadeLength", ZoneField::XfadeLength},
      {"mode", ZoneField::LoopMode},              {"file", ZoneField::File},
      {"file_ex", ZoneField::EncodedFile},        {"file_ex2", ZoneField::EncodedFile},
      {"sampleStart", ZoneField::SampleStart},    {"sampleEnd", ZoneField::SampleEnd},
      {"fadeLowVelo", ZoneField::FadeLowVelocity}, {"fadeHighVelo", ZoneField::FadeHighVelocity},
      {"fadeLowKey", ZoneField::FadeLowKey},      {"fadeHighKey", ZoneField::FadeHighKey}};
  const auto it = fields.find(name);
  if (it == fields.end()) return ZoneField::None;
  // "file_ex2" is a parameter of the later versions only.
  if (!k2 && name == "file_ex2") return ZoneField::None;
  return it->second;
}

}  // namespace

// Leaves its result in the attr_ members, which the next call overwrites, so callers use them
// before parsing another tag. The name, text and numbers are reset first; a tag without a value
// therefore gives an empty text and zeros.
void KONTAKT::parse_attribute(std::string_view tag) {
  attr_name.clear();
  attr_text.clear();
  attr_index = attr_group_idx = attr_int = 0;
  attr_float = 0;
  const size_t len = tag.size();
  // The text of an attribute runs to its closing quote or the end of the tag.
  auto quoted = [&](size_t from, size_t max, std::string* into) {
    // Returns the position after the closing quote, so text inside a value is not searched for
    // attribute names. For name="a" the value starts at 6, the quote is at 7 and the scan goes on
    // at 8. max limits what is stored, not what is skipped. Without a closing quote the result
    // lies past the end and stops the loop.
    size_t end = tag.find('"', from);
    if (end == std::string_view::npos) end = len;
    if (end > from && into) into->assign(tag.substr(from, std::min(end - from, max)));
    return end + 1;
  };
  // A number is read from the rest of the tag, and no further.
  std::string& number = number_text_;
  auto number_at = [&](size_t from) -> const char* {
    // The C number functions need a terminated string, which a view does not promise, hence the
    // copy. Reusing one member string saves an allocation for each number. The pointer holds only
    // until the next call.
    number.assign(tag.substr(from));
    return number.c_str();
  };
  for (size_t i = 0; i + 1 < len;) {
    // Each attribute name begins with its own letter.
    const char c = tag[i];
    // A cheap filter: most characters cannot begin a known attribute and are passed over without
    // the prefix tests.
    if (c != 'n' && c != 'i' && c != 'g' && c != 'v' && c != 't') {
      ++i;
    } else if (starts_at(tag, i, "name=\"")) {
      i = quoted(i + 6, 256, &attr_name);
    } else if (starts_at(tag, i, "index=\"")) {
      if (number_start(tag, i + 7)) attr_index = c_int(number_at(i + 7));
      // Nothing is stored here; the call only moves i past the value.
      i = quoted(i + 7, 0, nullptr);
    } else if (starts_at(tag, i, "groupIdx=\"")) {
      if (number_start(tag, i + 10)) attr_group_idx = c_int(number_at(i + 10));
      i = quoted(i + 10, 0, nullptr);
    } else if (starts_at(tag, i, "value=\"")) {
      if (number_start(tag, i + 7)) {
        // The same text is read both ways, since the type wanted depends on the parameter name,
        // which only the caller judges. "0.5" gives 0 and 0.5, and "010" gives 8 as an integer but
        // 10 as a float. c_float relies on number having just been filled by number_at.
        attr_int = c_int(number_at(i + 7));
        attr_float = c_float(number.c_str());
      }
      i = quoted(i + 7, 8000, &attr_text);
    } else if (starts_at(tag, i, "type=\"")) {
      i = quoted(i + 6, 128, &attr_type);
    } else {
      ++i;
    }
  }
}

// Turns a path written as marked segments after '@' into a plain one; text without '@' is returned
// merely unescaped. Example: "@v001Dd003Libf000000a.wav" has volume "D", which gives "D:\", then a
// folder of 3 characters, "Lib\", then the file part, whose first 7 characters are skipped. The
// result is "D:\Lib\a.wav".
std::string KONTAKT::decode_file_ex(const std::string& raw) {
  const std::string text = cut(xml_unescape(cut(raw, 2047)), 2047);
  if (text.empty() || text[0] != '@') return text;
  std::string out;
  size_t r = 1;
  const size_t n = text.size();
  // Three decimal digits; -1 when they are not all there or not all digits.
  auto length_at = [&](size_t at) -> long {
    if (at + 3 > n) return -1;
    long v = 0;
    for (size_t k = at; k < at + 3; ++k) {
      if (text[k] < '0' || text[k] > '9') return -1;
      v = v * 10 + (text[k] - '0');
    }
    return v;
  };
  bool file_read = false;
  // One pass tries the segment kinds in the order volume, parent, folder, file, and repeats for
  // deeper paths. A pass that takes nothing has met an unknown mark, and progress then ends the
  // loop instead of letting it spin.
  for (bool progress = true; progress && r < n && !file_read;) {
    progress = false;
    if (r < n && (text[r] == 'v' || text[r] == 'V')) {
      const long len = length_at(r + 1);
      if (len < 0 || r + 4 >= n || r + 4 + size_t(len) > n) break;
      std::string volume = "C:\\";
      const std::string chars = text.substr(r + 4, size_t(len));
      // A volume of up to three characters is laid over "C:\", so "D" and "D:" both become "D:\".
      // A longer one replaces it whole.
      volume.replace(0, std::min<size_t>(chars.size(), volume.size()), chars);
      if (chars.size() > 3) volume = chars;
      // Assigned, not appended: a volume starts the path afresh and drops what was gathered before
      // it.
      out = volume;
      r += 4 + size_t(len);
      progress = true;
    }
    if (r < n && (text[r] == 'b' || text[r] == 'B')) {
      out += "..\\";
      ++r;
      progress = true;
    }
    if (r < n && (text[r] == 'd' || text[r] == 'D' || text[r] == '0')) {
      // A folder may come without its letter. The '0' is then already the first of the three
      // length digits, so the digits start at r and not one further on.
      const size_t digits = text[r] == '0' ? r : r + 1;
      const long len = length_at(digits);
      if (len < 0 || digits + 3 + size_t(len) > n) break;
      out += text.substr(digits + 3, size_t(len)) + "\\";
      r = digits + 3 + size_t(len);
      progress = true;
    }
    if (r < n && (text[r] == 'f' || text[r] == 'F')) {
      const bool small = text[r] == 'f';
      const size_t head = small ? 7 : 12;
      if (r + head > n) break;
      // The file name carries no length that is read here: it takes the whole rest of the text, so
      // it has to be the last segment.
      out += text.substr(r + head);
      file_read = true;
    }
  }
  // A path that breaks off or holds a bad length never reaches its file part. The undecoded text
  // is then returned rather than half a path.
  return file_read ? cut(out, 2047) : text;
}

// The walk runs over the tags as they come, in one pass: the counts of
// programs, groups and zones the tags announce (as VRLP_CORE counts them,
// both dialects anywhere) say how many records there are, and each record
// is made when its tag is counted, before a rule may fill it.
class KONTAKT::TextScan {
 public:
  explicit TextScan(KONTAKT& k) : k_(k) {}

  void tag(std::string_view piece) {
    // Once a count has gone over the limit the scan stays stopped: later pieces are dropped and
    // the records made so far are left as they are.
    if (too_many_) return;
    VRLP_CORE::count_kontakt_tags(piece.size(), piece.data(), program_count_, group_count_, zone_count_);
    // Checked before any record is made for this piece. The test for negative values must come
    // first, because the cast to size_t would turn them into huge numbers.
    for (const int32_t count : {program_count_, group_count_, zone_count_})
      if (count < 0 || size_t(count) > MAX_ZONES) {
        too_many_ = true;
        return;
      }
    while (k_.programs.size() < size_t(program_count_)) {
      make_room(k_.programs);
      k_.programs.emplace_back();
      // The size is taken after the record is added, so numbering starts at 1. The name remains
      // only if the rules do not take the program's start tag, for instance one outside the
      // container.
      k_.programs.back().name = "Empty " + std::to_string(k_.programs.size());
    }
    while (k_.groups.size() < size_t(group_count_)) {
      make_room(k_.groups);
      k_.groups.emplace_back();
      k_.groups.back().name = "Group " + std::to_string(k_.groups.size());
    }
    while (k_.zones.size() < size_t(zone_count_)) {
      make_room(k_.zones);
      k_.zones.emplace_back();
    }
    if (!started_) {
      started_ = true;
      // The version is read at the first piece, not in the constructor, which runs before
      // unpack_tags. The dialect then stays fixed for the whole scan.
      k2_ = k_.version != 0;
    }
    // The walk comes before the rules, which switch it on. The <Polyphony tag that starts a walk
    // is therefore not walked itself, and a second one ends the old walk here before the rules
    // start a new one.
    if (walking_) walk(piece);
    rules(piece);
  }
  // Called after the last tag. A program, or in the later dialect a container, that is still open
  // means the text ended too early.
  void finish() { k_.text_cut = in_program || (k2_ && in_container); }
  bool too_many() const { return too_many_; }

 private:
  KONTAKT& k_;
  bool too_many_ = false, started_ = false, k2_ = false;
  int32_t program_count_ = 0, group_count_ = 0, zone_count_ = 0;
  // The voice-group walk: the program it fills and the voice group being read.
  bool walking_ = false;
  // An index rather than a pointer, because the program list may move in memory when it grows
  // during the walk.
  size_t walk_program_ = 0;
  long voice_group_ = -1;
  // Where the rules are.
  bool in_container = false, in_program = false, in_group = false, in_zone = false, in_filter = false;
  bool in_mod = false, in_env = false, in_criteria = false;
  // Positions of the current records, -1 before the first. They advance on the start tags the
  // rules accept, while the lists grow by the separate tag count, so the accessors below check the
  // range.
  long prog = -1, grp = -1, zn = -1, crit = -1;
  // Collects one modulator until its end tag. Only then are both target and envelope type known,
  // whatever order they came in.
  KONTAKT_MODS mod;

  // Room for one more record: a full list doubles, asked to be backed by
  // huge pages (a text of many zones is faulted in 2 MB at a time).
  template <class T>
  static void make_room(std::vector<T>& records) {
    // Capacity runs 64, 128, 256 and so on. Growing moves the records, so pointers and references
    // into the list must not be kept from one tag to the next.
    if (records.size() < records.capacity()) return;
    records.reserve(std::max<size_t>(2 * records.capacity(), 64));
    // Has to follow reserve, which may give the list a new address. The hint covers the whole
    // capacity, including the part not yet filled.
    vrlp::hint_large_array(records.data(), records.capacity() * sizeof(T));
  }

  // Null before the first start tag or when the list has no such record, so each use tests the
  // result.
  KONTAKT_PROGRAM* program() {
    return prog >= 0 && size_t(prog) < k_.programs.size() ? &k_.programs[size_t(prog)] : nullptr;
  }
  KONTAKT_GROUP* group() { return grp >= 0 && size_t(grp) < k_.groups.size() ? &k_.groups[size_t(grp)] : nullptr; }
  KONTAKT_ZONE* zone() { return zn >= 0 && size_t(zn) < k_.zones.size() ? &k_.zones[size_t(zn)] : nullptr; }

  // A Polyphony element's voice groups, from the tag after it on: within
  // each tag, every '>' ends a tag of its own (up to 8191 characters) that
  // may set a field of the voice group being read.
  void walk(std::string_view piece) {
    if (starts(piece, "</Polyphony>") || starts(piece, "</NiSS_Program>") || starts(piece, "</K2_Program>") ||
        starts(piece, "</Programs>") || starts(piece, "</K2_Container>") || starts(piece, "<Polyphony")) {
      walking_ = false;
      return;
    }
    // Closing the voice group first keeps parameters that follow it from being written into it.
    if (starts(piece, "</VoiceGroup>")) voice_group_ = -1;
    // In range because the rules start a walk only for an existing program, and the list does not
    // shrink during a scan.
    KONTAKT_PROGRAM& program = k_.programs[walk_program_];
    for (size_t p = 1; p < piece.size(); ++p) {
      if (piece[p] != '>') continue;
      if (p > 8191) break;
      // Each candidate begins at the first character of the piece, so a second '>' gives a longer
      // tag that contains the first one.
      const std::string_view tag = piece.substr(0, p);
      k_.parse_attribute(tag);
      if (voice_group_ >= 0) {
        KONTAKT_VOICE_GROUP& current = program.voice_groups[size_t(voice_group_)];
        // Compared in lower case here, unlike the names in the rules, which must match exactly.
        const std::string name = vrlp::ascii_lower(k_.attr_name);
        if (name == "name") current.name = k_.attr_text;
        else if (name == "mode") current.mode = k_.attr_text;
        else if (name == "preferreleased") current.prefer_released = k_.attr_text == "yes";
        else if (name == "maxnumvoices") current.max_voices = k_.attr_int;
        else if (name == "msfadetime") current.fade_time = k_.attr_int;
        else if (name == "exclusiongroup") current.exclusion_group = k_.attr_int;
      } else if (starts(tag, "<VoiceGroup") && program.voice_groups.size() < 128) {
        // Reached only while no voice group is open. After 128 of them voice_group_ stays at -1,
        // so the parameters of further ones are dropped.
        KONTAKT_VOICE_GROUP v;
        v.index = k_.attr_index;
        program.voice_groups.push_back(v);
        voice_group_ = long(program.voice_groups.size() - 1);
      }
    }
  }

  void rules(std::string_view piece);
};

// Reads a whole text into the three lists. They must be empty at the start, because TextScan
// compares their sizes with counts that begin at 0. The return value is that of unpack_tags alone,
// so a caller has to look at too_many as well.
int KONTAKT::scan_text(const vrlp::io::ByteSource& file, bool& incomplete, bool& too_many) {
  programs.clear();
  groups.clear();
  zones.clear();
  TextScan scan(*this);
  const int rc = unpack_tags(file, [&scan](std::string_view t) { scan.tag(t); }, incomplete);
  scan.finish();
  too_many = scan.too_many();
  return rc;
}

// Moves the position flags and fills the record the tag belongs to. Rule 1 comes first, so a start
// tag is already judged inside the element it opens and an end tag outside the one it closes. The
// later rules then read parameters according to those flags.
void KONTAKT::TextScan::rules(std::string_view piece) {
  const bool k2 = k2_;
  using sv = std::string_view;
  static constexpr sv niss[] = {"<NiSS_Program", "</NiSS_Program", "<NiSS_Group", "</NiSS_Group",
                                "<NiSS_Zone",    "</NiSS_Zone",    "<NiSS_IntMod", "</NiSS_IntMod"};
  static constexpr sv later[] = {"<K2_Program", "</K2_Program", "<K2_Group",  "</K2_Group",
                                 "<K2_Zone",    "</K2_Zone",    "<K2_IntMod", "</K2_IntMod"};
  // Both tables hold the same eight roles in the same order, so the fixed indexes below serve
  // either dialect.
  const sv* names = k2 ? later : niss;
  const sv program_start = names[0], program_end = names[1], group_start = names[2], group_end = names[3];
  const sv zone_start = names[4], zone_end = names[5], mod_start = names[6], mod_end = names[7];
  // Added to group and zone pans of the later dialect: a value of 0 is stored as 0.5, the same
  // middle value a new record starts with.
  const float pan_offset = k2 ? 0.5f : 0.0f;
  KONTAKT& k = k_;
  std::string& attr_name = k.attr_name;
  std::string& attr_text = k.attr_text;
  std::string& attr_type = k.attr_type;
  int32_t& attr_index = k.attr_index;
  int32_t& attr_group_idx = k.attr_group_idx;
  int32_t& attr_int = k.attr_int;
  float& attr_float = k.attr_float;
  const auto parse_attribute = [&k](std::string_view t) { k.parse_attribute(t); };

  {
    std::string_view tag = piece.substr(0, std::min(piece.size(), MAX_TAG));
    const size_t close = tag.find('>');
    // The '>' is kept, since the tests for "/>" and "</StartCriteria>" need it.
    if (close != std::string_view::npos) tag = tag.substr(0, close + 1);

    if (k2 && starts(tag, "<K2_Container")) in_container = true;
    if (k2 && starts(tag, "</K2_Container")) in_container = false;
    // In the later dialect nothing outside a container is read. The start tag has set the flag
    // just above, so it passes, while the end tag already returns here.
    if (k2 && !in_container) return;
    const bool parameter = starts(tag, "<V name");
    // Rule 1: structure.
    if (starts(tag, program_start)) {
      in_program = true;
      // Cleared so that an element left open in the previous program cannot claim tags of this
      // one.
      in_group = in_zone = in_filter = in_mod = false;
      parse_attribute(tag);
      ++prog;
      if (KONTAKT_PROGRAM* p = program()) {
        p->index = int32_t(prog);
        p->name = cut(xml_unescape(attr_name), 250);
        p->volume = 1, p->pan = 0.5f, p->tune = 1;
      }
      crit = -1;
      in_criteria = false;
    }
    if (starts(tag, program_end)) in_program = in_group = in_zone = in_filter = in_mod = in_criteria = false;
    if (starts(tag, group_start)) {
      in_group = true;
      in_filter = in_mod = false;
      ++grp;
      parse_attribute(tag);
      if (KONTAKT_GROUP* g = group()) {
        *g = KONTAKT_GROUP{};
        g->program = int32_t(prog);
        g->index = attr_index;
        g->volume = 1, g->pan = 0.5f, g->tune = 1;
        // No voice group until a voiceGroup parameter names one; 0 would be a valid position.
        g->voice_group = -1;
        g->cutoff = 1, g->resonance = 0;
        g->name = cut(xml_unescape(attr_name), 271);
      }
      crit = -1;
      in_criteria = false;
    }
    if (starts(tag, group_end)) in_group = in_filter = in_mod = in_criteria = false;
    if (starts(tag, zone_start)) {
      in_zone = true;
      ++zn;
      parse_attribute(tag);
      if (KONTAKT_ZONE* z = zone()) {
        *z = KONTAKT_ZONE{};
        z->program = int32_t(prog);
        // A zone names its group by number and is not tied to the group being read. The number is
        // stored as it stands, without a check that such a group exists.
        z->group_idx = attr_group_idx;
        z->volume = 1, z->pan = 0.5f, z->tune = 1;
      }
    }
    if (starts(tag, zone_end)) in_zone = false;

    // Rule 2: program level.
    if (in_program && !in_group && !in_zone) {
      if (parameter) {
        parse_attribute(tag);
        // masterTune is taken in the older dialect only; in the later one the tune set at the
        // program's start stays.
        if (!k2 && attr_name == "masterTune")
          if (KONTAKT_PROGRAM* p = program()) p->tune = attr_float;
      }
      if (starts(tag, "<Polyphony"))
        if (program()) {
          walking_ = true;
          walk_program_ = size_t(prog);
          voice_group_ = -1;
          // A second Polyphony element in the same program replaces the voice groups of the first
          // instead of adding to them.
          program()->voice_groups.clear();
        }
    }

    // Rule 3: group level.
    if (in_program && in_group) {
      KONTAKT_GROUP* g = group();
      // A self-closing filter tag has no end tag to follow. Opening it would leave in_filter set,
      // and the group's own parameters after it would be missed.
      if (starts(tag, "<Filter") && !(tag.size() >= 2 && tag.substr(tag.size() - 2) == "/>")) in_filter = true;
      if (starts(tag, "</Filter")) in_filter = false;
      if (starts(tag, mod_start)) {
        in_mod = true;
        in_env = false;
        mod = KONTAKT_MODS{};
      }
      bool parsed = false;
      if (starts(tag, mod_end)) {
        in_mod = in_env = false;
        // Only envelopes of type "ahdsr" reach the group. If several share a target, the last one
        // to close wins.
        if (g && mod.envelope_type == "ahdsr") {
          const bool bypassed = mod.bypass == "yes";
          if (mod.target == "volume") {
            g->vol_env_on = 1;
            g->vol_attack = mod.attack, g->vol_hold = mod.hold, g->vol_decay = mod.decay, g->vol_release = mod.release;
            // The volume envelope has its intensity worked into the sustain: 0.8 at intensity 0.5
            // is stored as 0.4. The filter and pitch envelopes keep the two apart, as sustain and
            // amount.
            g->vol_sustain = mod.sustain * mod.intensity;
            g->vol_env_bypassed = bypassed;
          } else if (mod.target == "filterCutoff") {
            g->filter_env_on = 1;
            g->filter_attack = mod.attack, g->filter_hold = mod.hold, g->filter_decay = mod.decay;
            g->filter_release = mod.release, g->filter_sustain = mod.sustain;
            g->filter_env_amount = mod.intensity;
            g->filter_env_bypassed = bypassed;
          } else if (mod.target == "pitch") {
            g->pitch_env_on = 1;
            g->pitch_attack = mod.attack, g->pitch_hold = mod.hold, g->pitch_decay = mod.decay;
            g->pitch_release = mod.release, g->pitch_sustain = mod.sustain;
            g->pitch_env_amount = mod.intensity;
            g->pitch_env_bypassed = bypassed;
          }
        }
      }
      // Filters and modulators have parameters of their own, which must not be taken for the
      // group's.
      if (parameter && !in_filter && !in_mod) {
        parse_attribute(tag);
        parsed = true;
        if (g) {
          if (attr_name == "volume") g->volume = attr_float;
          else if (attr_name == "pan") g->pan = attr_float + pan_offset;
          else if (attr_name == "tune") g->tune = attr_float;
          else if (attr_name == "keyTracking") g->key_tracking = cut(attr_text, 11);
          else if (attr_name == "voiceGroup") g->voice_group = attr_int;
          else if (attr_name == "releaseTrigger" && attr_text == "yes") g->release_trigger = 1;
        }
      }
      if (in_mod) {
        if (starts(tag, "<Envelope")) in_env = true;
        if (starts(tag, "</Envelope")) in_env = false;
        if (parameter) {
          parse_attribute(tag);
          parsed = true;
          if (attr_name == "target") mod.target = attr_text;
          else if (attr_name == "intensity") mod.intensity = attr_float;
          else if (attr_name == "bypass") mod.bypass = attr_text;
          else if (attr_name == "retrigger") mod.retrigger = attr_text;
          if (in_env) {
            if (attr_name == "attack") mod.attack = attr_float;
            else if (attr_name == "decay") mod.decay = attr_float;
            else if (attr_name == "hold") mod.hold = attr_float;
            else if (attr_name == "release") mod.release = attr_float;
            else if (attr_name == "sustain") mod.sustain = attr_float;
          }
        }
        // The envelope's type is an attribute of this tag itself, not a parameter inside it, so
        // the tag needs its own parse.
        if (starts(tag, "<Envelope")) {
          parse_attribute(tag);
          mod.envelope_type = attr_type;
        }
      }
      // A modulator inside a filter is left to the block above. The filter's start tag alone is
      // enough to mark the filter as on, even if no parameter follows.
      if (in_filter && !in_mod && g) {
        g->filter_on = 1;
        if (parameter) {
          parse_attribute(tag);
          parsed = true;
          if (attr_name == "type") g->filter_type = cut(attr_text, 31);
          else if (attr_name == "bypass") g->filter_bypass = cut(attr_text, 31);
          else if (attr_name == "cutoff") g->cutoff = attr_float;
          else if (attr_name == "resonance") g->resonance = attr_float;
        }
      }
      if (starts(tag, "<StartCriteria")) {
        in_criteria = true;
        // Steps from -1 to 0 for a group's first criterion and keeps the index within four slots;
        // a fifth would use slot 0 again.
        crit = (crit + 1) % 4;
      }
      if (starts(tag, "</StartCriteria>")) in_criteria = false;
      // parsed shows that attr_name comes from this very tag. Without it, a tag that was not
      // parsed would apply the previous parameter a second time.
      if (in_criteria && parsed && g && crit >= 0) {
        const size_t c = size_t(crit);
        if (attr_name == "mode") {
          // The count follows the slot whose mode was read last: a mode in slot 1 makes it 2.
          g->criteria_count = int32_t(c + 1);
          if (attr_text == "on_key") g->criteria_mode[c] = 1;
          else if (attr_text == "on_controller") g->criteria_mode[c] = 2;
          else if (attr_text == "cycle_round_robin") g->criteria_mode[c] = 3;
          else if (attr_text == "cycle_random") g->criteria_mode[c] = 4;
          else if (attr_text == "slice_trigger") g->criteria_mode[c] = 5;
        } else if (attr_name == "controller") {
          g->criteria_controller[c] = attr_int;
        } else if (attr_name == "cc_min" || attr_name == "key_min") {
          g->criteria_low[c] = attr_int;
        } else if (attr_name == "cc_max" || attr_name == "key_max") {
          g->criteria_high[c] = attr_int;
        } else if (attr_name == "cycleClass") {
          // A cycle class is a single number, so it fills both ends of the range.
          g->criteria_low[c] = g->criteria_high[c] = attr_int;
        } else if (attr_name == "nextCriteria") {
          if (attr_text == "and") g->criteria_next[c] = 0;
          else if (attr_text == "or") g->criteria_next[c] = 1;
          else if (attr_text == "and_not") g->criteria_next[c] = 2;
        }
      }
    }

    // Rule 4: zone level.
    if (in_program && in_zone && parameter) {
      // Needs no open group, so zones listed outside the groups are read as well.
      parse_attribute(tag);
      if (KONTAKT_ZONE* z = zone()) {
        switch (zone_field(attr_name, k2)) {
          // The mask keeps velocities and keys within 0 to 127 by wrapping, not clamping: 128
          // becomes 0 and -1 becomes 127.
          case ZoneField::LowVelocity: z->low_velocity = attr_int & 0x7F; break;
          case ZoneField::HighVelocity: z->high_velocity = attr_int & 0x7F; break;
          case ZoneField::LowKey: z->low_key = attr_int & 0x7F; break;
          case ZoneField::HighKey: z->high_key = attr_int & 0x7F; break;
          case ZoneField::RootKey: z->root_key = attr_int & 0x7F; break;
          case ZoneField::Volume: z->volume = attr_float; break;
          case ZoneField::Tune: z->tune = attr_float; break;
          case ZoneField::Pan: z->pan = attr_float + pan_offset; break;
          // The presence of a loop start is what marks the zone as looped, even when its value is
          // 0.
          case ZoneField::LoopStart: z->loop_start = attr_int, z->looped = 1; break;
          case ZoneField::LoopLength: z->loop_length = attr_int; break;
          case ZoneField::LoopCount: z->loop_count = attr_int; break;
          case ZoneField::XfadeLength: z->xfade_length = attr_int; break;
          case ZoneField::LoopMode: z->loop_mode = cut(attr_text, 31); break;
          case ZoneField::File: z->file = cut(xml_unescape(attr_text), 2047); break;
          // Writes the same field as the plain file parameter, so whichever comes later in the
          // zone decides the path.
          case ZoneField::EncodedFile: z->file = decode_file_ex(attr_text); break;
          case ZoneField::SampleStart: z->sample_start = attr_int; break;
          case ZoneField::SampleEnd: z->sample_end = attr_int; break;
          case ZoneField::FadeLowVelocity: z->fade_low_velocity = attr_int; break;
          case ZoneField::FadeHighVelocity: z->fade_high_velocity = attr_int; break;
          case ZoneField::FadeLowKey: z->fade_low_key = attr_int; break;
          case ZoneField::FadeHighKey: z->fade_high_key = attr_int; break;
          case ZoneField::None: break;
        }
      }
    }
  }
}
