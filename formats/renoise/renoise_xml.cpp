// The document's tag scanner. Renoise documents are read as a stack of the
// tags met, not as a tree: a value is taken whenever an element closes at a
// known place of the stack, so documents of later versions are read as far
// as they keep the places of version 4.
#include <algorithm>
#include <charconv>
#include <cstring>

#include "formats/renoise/renoise.h"
#include "model/file_names.h"

namespace {

// Bounds the tag stack against runaway nesting. A tag met while the stack is full is not pushed,
// and parse_xml remembers this per tag so that it does not pop an entry that belongs to another
// one.
constexpr size_t MAX_DEPTH = 32;

// Tags are compared by their start only, so a tag that carries attributes still matches its name.
// A shorter name also matches longer ones that begin with it, which is why the order and the exact
// spelling of some tests below matter.
bool begins(const std::string& s, const char* prefix) { return s.compare(0, std::strlen(prefix), prefix) == 0; }

// Leading integer as atoi reads it, kept inside 32 bits.
int32_t to_int(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  // Clamping after each digit keeps the 64-bit product from overflowing however long the number
  // is: "99999999999" gives 2147483647. Text without digits gives 0, and reading stops at the
  // first other character, so "12.5" gives 12.
  int64_t v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    v = v * 10 + (s[i] - '0');
    if (v > INT32_MAX) v = INT32_MAX;
  }
  return int32_t(neg ? -v : v);
}

// A decimal number in the C locale, whatever the program's locale; 0 when none.
float to_float(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  // from_chars takes a leading minus but no plus, so the plus is passed over here.
  if (i < s.size() && s[i] == '+') ++i;
  double v = 0;
  const auto r = std::from_chars(s.data() + i, s.data() + s.size(), v);
  if (r.ec != std::errc()) return 0;
  // Limits the double to what a float can hold before the cast, since converting a value out of
  // range is undefined.
  if (v > 3.0e38) v = 3.0e38;
  if (v < -3.0e38) v = -3.0e38;
  return float(v);
}

// The five predefined entities in one pass, so that an escaped entity
// ("&amp;lt;") stays the text it stands for.
std::string decode_entities(const std::string& s) {
  static const struct {
    const char* entity;
    char c;
  } table[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    bool done = false;
    if (s[i] == '&') {
      for (const auto& e : table) {
        const size_t n = std::strlen(e.entity);
        if (s.compare(i, n, e.entity) == 0) {
          out += e.c;
          i += n;
          done = true;
          break;
        }
      }
    }
    // An ampersand that starts none of the five entities is copied as it stands, so numeric
    // references such as "&#65;" remain in the text.
    if (!done) out += s[i++];
  }
  return out;
}

// Cuts line breaks, tabs and other bytes below 32 from both ends but keeps spaces. The unsigned
// casts keep bytes of multibyte characters from counting as negative and being cut.
std::string strip_controls(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && static_cast<unsigned char>(s[a]) < 32) ++a;
  while (b > a && static_cast<unsigned char>(s[b - 1]) < 32) --b;
  return s.substr(a, b - a);
}

// Holds the state of one pass over the document. parse_xml pushes a tag, calls structure() to open
// a record where one begins, then values() to store an element's text in the current record. The
// two pointers lead into vectors that grow: each is set anew right after its vector is extended,
// and sample is cleared with every new instrument, so neither outlives a reallocation.
struct Scanner {
  explicit Scanner(RENOISE& owner) : m(owner) {}
  RENOISE& m;
  // Also the index in the stack of the instrument's own tag; its children stand at d + 1.
  int d = 0;  // 0 instrument document, 2 song
  size_t limit = 0;  // instrument records at most
  std::vector<std::string> stack;
  RENOISE::INSTRDATA* instrument = nullptr;
  RENOISE::RSAMPLE* sample = nullptr;
  RENOISE::RSAMPLE scratch;  // entries past the cap are read here and dropped

  // Reading past the top gives an empty string, so callers can ask for deep places without
  // checking the depth, and an empty entry shows that nothing is nested there yet.
  const std::string& entry(size_t k) const {
    static const std::string none;
    return k < stack.size() ? stack[k] : none;
  }
  bool at(size_t k, const char* tag) const { return begins(entry(k), tag); }

  // The stack's entries 0..d name the place of an instrument.
  bool in_instrument() const {
    if (!instrument) return false;
    if (d == 0) return at(0, "<RenoiseInstrument");
    return at(0, "<RenoiseSong") && at(1, "<Instruments") && at(2, "<Instrument");
  }

  // Must run after each push. A record begins only when its own tag is the top of the stack, seen
  // by the empty entry after it; child tags and the closing tag fill that entry and so do not
  // start it again.
  void structure() {
    // A new instrument record.
    const bool start = d == 0 ? at(0, "<RenoiseInstrument") && entry(1).empty()
                              : at(0, "<RenoiseSong") && at(1, "<Instruments") && at(2, "<Instrument") &&
                                    entry(3).empty();
    if (start) {
      if (m.instruments.size() < limit) {
        m.instruments.emplace_back();
        instrument = &m.instruments.back();
      } else {
        // With no current instrument, in_instrument() fails and values() drops all that follows,
        // instead of writing it over the last record.
        instrument = nullptr;
      }
      sample = nullptr;
      return;
    }
    if (!in_instrument()) return;
    const size_t r = size_t(d) + 1;
    if (at(r, "<Samples") && at(r + 1, "<Sample") && entry(r + 2).empty()) {
      if (instrument->samples.size() < size_t(RENOISE::MAX_SAMPLES)) {
        instrument->samples.emplace_back();
        sample = &instrument->samples.back();
      } else {
        // Cleared for each surplus sample; its values land here and leave the last kept sample
        // untouched.
        scratch = RENOISE::RSAMPLE{};
        sample = &scratch;
      }
    }
  }

  // The order of the names fixes the index in envelopes: volume 0, pan 1, pitch 2, cutoff 3,
  // resonance 4. It uses instrument unchecked, so call it only after in_instrument() has held.
  RENOISE::ENVELOPE* envelope(size_t r) {
    if (!at(r, "<Envelopes")) return nullptr;
    static const char* const names[5] = {"<Volume", "<Pan", "<Pitch", "<Cutoff", "<Resonance"};
    for (int e = 0; e < 5; ++e)
      if (at(r + 1, names[e])) return &instrument->envelopes[e];
    return nullptr;
  }

  // Runs while the closing tag still lies on the stack above its opening tag. For
  // "<Name>Bass</Name>" in an instrument document the stack is root, "<Name>", "</Name>", so the
  // name is found at place 1. An empty element arrives with empty text and sets its field to an
  // empty string, 0 or false.
  void values(const std::string& v) {
    if (!in_instrument()) return;
    RENOISE::INSTRDATA& I = *instrument;
    const size_t r = size_t(d) + 1;
    if (at(r, "<Name")) I.name = v;
    // Asking for the closing tag makes an empty Split element add nothing. The order of arrival
    // matters, as build_key_zones takes the position in the list as the key.
    if (at(r, "<SplitMap") && at(r + 1, "<Split") && at(r + 2, "</Split") && I.splits.size() < size_t(RENOISE::MAX_SPLITS))
      I.splits.push_back(to_int(v));
    if (at(r, "<NewNoteAction")) I.new_note_action = v;

    if (at(r, "<Samples") && at(r + 1, "<Sample") && sample) {
      RENOISE::RSAMPLE& S = *sample;
      const size_t k = r + 2;
      if (at(k, "<Name")) S.name = v;
      if (at(k, "<Volume")) S.volume = to_float(v);
      if (at(k, "<Panning")) S.panning = to_float(v);
      if (at(k, "<Finetune")) S.finetune = to_int(v);
      if (at(k, "<BaseNote")) S.base_note = to_int(v);
      if (at(k, "<BeatSyncIsActive")) S.beat_sync = RENOISE::parse_bool(v);
      if (at(k, "<BeatSyncLines")) S.beat_sync_lines = to_int(v);
      if (at(k, "<NewNoteAction")) S.new_note_action = v;
      if (at(k, "<InterpolationMode")) S.interpolation = v;
      if (at(k, "<LoopMode")) S.loop_mode = vrlp::ascii_lower(v);
      if (at(k, "<LoopStart")) S.loop_start = to_int(v);
      if (at(k, "<LoopEnd")) S.loop_end = to_int(v);
    }

    if (at(r, "<Envelopes") && at(r + 1, "<FilterType")) I.filter_type = to_int(v);
    if (RENOISE::ENVELOPE* E = envelope(r)) {
      const size_t k = r + 2;
      if (at(k, "<IsActive")) E->active = RENOISE::parse_bool(v);
      if (at(k, "<InterpolationMode")) E->interpolation = vrlp::ascii_lower(v);
      if (at(k, "<SustainIsActive")) E->sustain_active = RENOISE::parse_bool(v);
      if (at(k, "<SustainPos")) E->sustain_pos = to_int(v);
      if (at(k, "<LoopStart")) E->loop_start = to_int(v);
      if (at(k, "<LoopEnd")) E->loop_end = to_int(v);
      if (at(k, "<LoopMode")) E->loop_mode = vrlp::ascii_lower(v);
      if (at(k, "<Decay")) E->decay = to_float(v);
      if (at(k, "<Nodes")) {
        RENOISE::ENVELOPE::NODES& N = E->nodes;
        if (at(k + 1, "<PlayMode")) N.play_mode = vrlp::ascii_lower(v);
        if (at(k + 1, "<Length")) N.length = to_float(v);
        if (at(k + 1, "<ValueQuantum")) N.value_quantum = to_float(v);
        if (at(k + 1, "<numPoints")) N.point_count = to_int(v);
        // The closing tag of Points itself begins with "</" and so adds no point. points_read
        // counts what is stored and is the index into x and y; point_count is only what the
        // document claims and must not be used as that bound.
        if (at(k + 1, "<Points") && at(k + 2, "<Point") && N.points_read < RENOISE::MAX_POINTS) {
          // "12,0.5" gives x 12 and y 0.5. Without a comma the whole text is x and y is 0.
          const size_t comma = v.find(',');
          N.x[size_t(N.points_read)] = to_float(v.substr(0, comma));
          N.y[size_t(N.points_read)] = comma == std::string::npos ? 0.0f : to_float(v.substr(comma + 1));
          ++N.points_read;
        }
      }
      // "<Lfo>" is tested with its bracket because a bare "<Lfo" would also match "<Lfo2".
      RENOISE::ENVELOPE::LFO* L = at(k, "<Lfo1") || at(k, "<Lfo>") ? &E->lfo : at(k, "<Lfo2") ? &E->lfo2 : nullptr;
      if (L) {
        if (at(k + 1, "<Mode")) L->mode = vrlp::ascii_lower(v);
        if (at(k + 1, "<Frequency")) L->frequency = to_float(v);
        if (at(k + 1, "<Amplitude")) L->amplitude = to_float(v);
        if (at(k + 1, "<Dephase")) L->dephase = to_float(v);
      }
    }

    if (at(r, "<MidiProperties")) {
      const size_t k = r + 1;
      if (at(k, "<IsActive")) I.midi.active = RENOISE::parse_bool(v);
      if (at(k, "<Channel")) I.midi.channel = to_int(v);
      if (at(k, "<Delay")) I.midi.delay = to_float(v);
      if (at(k, "<Program")) I.midi.program = to_int(v);
      if (at(k, "<Bank")) I.midi.bank = to_int(v);
      if (at(k, "<BaseNote")) I.midi.base_note = to_int(v);
      if (at(k, "<Length")) I.midi.length = to_int(v);
    }
    if (at(r, "<PluginProperties")) {
      const size_t k = r + 1;
      if (at(k, "<Channel")) I.plugin.channel = to_int(v);
      if (at(k, "<BaseNote")) I.plugin.base_note = to_int(v);
      if (at(k, "<Volume")) I.plugin.volume = to_float(v);
      if (at(k, "<AutoAssignTrack")) I.plugin.auto_assign_track = RENOISE::parse_bool(v);
      if (at(k, "<AutoAssignedTrack")) I.plugin.auto_assigned_track = to_int(v);
      if (at(k, "<AutoSuspend")) I.plugin.auto_suspend = RENOISE::parse_bool(v);
      if (at(k, "<AliasInstrumentIndex")) I.plugin.alias_instrument_index = to_int(v);
    }
  }
};

// Where the markup that is not an element ends: comments, processing
// instructions and declarations are passed over whole.
size_t skip_special(const std::string& t, size_t lt) {
  // Comments and CDATA come before the general "<!" case, which would end at the first '>' inside
  // them. The result is the position after the markup, the text's size when it is never closed,
  // which ends the scan, or npos for an ordinary tag.
  if (t.compare(lt, 4, "<!--") == 0) {
    const size_t e = t.find("-->", lt + 4);
    return e == std::string::npos ? t.size() : e + 3;
  }
  if (t.compare(lt, 9, "<![CDATA[") == 0) {
    const size_t e = t.find("]]>", lt + 9);
    return e == std::string::npos ? t.size() : e + 3;
  }
  if (t.compare(lt, 2, "<?") == 0) {
    const size_t e = t.find("?>", lt + 2);
    return e == std::string::npos ? t.size() : e + 2;
  }
  if (t.compare(lt, 2, "<!") == 0) {
    const size_t e = t.find('>', lt + 2);
    return e == std::string::npos ? t.size() : e + 1;
  }
  return std::string::npos;
}

}  // namespace

// Looks for the words anywhere in the lowercased text, so surrounding blanks do no harm. Empty
// text and "0" are false.
bool RENOISE::parse_bool(const std::string& text) {
  const std::string t = vrlp::ascii_lower(text);
  for (const char* w : {"on", "true", "ok", "1", "-1"})
    if (t.find(w) != std::string::npos) return true;
  return false;
}

// Needs is_song set beforehand, and instruments empty, because records already there count towards
// the limit. The first pass counts instruments, the second reads them.
void RENOISE::parse_xml(const std::string& text) {
  // How many instruments the document holds bounds the records made.
  size_t count = 0;
  bool inside = false;
  for (size_t p = text.find('<'); p != std::string::npos; p = text.find('<', p + 1)) {
    const size_t skip = skip_special(text, p);
    if (skip != std::string::npos) {
      // The loop searches on from p + 1, which is then the first character after the skipped
      // markup.
      p = skip - 1;
      continue;
    }
    if (is_song) {
      // The longer name is tested first, since "<Instrument" is also the start of "<Instruments".
      if (text.compare(p, 12, "<Instruments") == 0) inside = true;
      else if (text.compare(p, 13, "</Instruments") == 0) inside = false;
      else if (inside && text.compare(p, 11, "<Instrument") == 0) ++count;
    } else if (text.compare(p, 18, "<RenoiseInstrument") == 0) {
      ++count;
    }
  }

  Scanner sc(*this);
  sc.d = is_song ? 2 : 0;
  sc.limit = count;
  size_t after_gt = 0;  // the position after the previous '>'
  for (size_t lt = text.find('<'); lt != std::string::npos; lt = text.find('<', lt)) {
    const size_t skip = skip_special(text, lt);
    if (skip != std::string::npos) {
      lt = skip;
      continue;
    }
    const size_t gt = text.find('>', lt);
    if (gt == std::string::npos) break;
    const std::string tag = text.substr(lt, gt - lt + 1);
    const bool closing = tag.size() >= 2 && tag[1] == '/';
    const bool empty_element = tag.size() >= 2 && tag[tag.size() - 2] == '/';

    // Only a tag met on an empty stack is asked, so a doc_version attribute deeper in the document
    // is not taken.
    if (doc_version.empty() && sc.stack.empty() && !closing) {
      const size_t at = tag.find("doc_version=");
      if (at != std::string::npos) {
        // The 12 is the length of "doc_version=". From doc_version="14"> this takes "14"> with its
        // quote, drops the opening quote and cuts at the next one, leaving 14.
        std::string v = tag.substr(at + 12, 20);
        if (!v.empty() && (v[0] == '"' || v[0] == '\'')) v.erase(0, 1);
        v.resize(std::min(v.size(), v.find_first_of("\"'<>")));
        doc_version = v;
      }
    }

    const bool pushed = sc.stack.size() < MAX_DEPTH;
    // Closing tags are pushed too, for as long as structure() and values() run; both rely on
    // seeing the current tag at its place.
    if (pushed) sc.stack.push_back(tag);
    sc.structure();
    if (closing || empty_element) {
      // An element's text is what lies between the previous tag's end and this closing tag.
      const std::string content =
          closing ? strip_controls(text.substr(after_gt, lt > after_gt ? lt - after_gt : 0)) : std::string();
      sc.values(content);
    }
    if (closing) {
      if (pushed) sc.stack.pop_back();
      // An opening tag without attributes ends with its closing tag.
      if (!sc.stack.empty() && sc.stack.back().compare(1, std::string::npos, tag, 2, std::string::npos) == 0)
        sc.stack.pop_back();
    } else if (empty_element && pushed) {
      sc.stack.pop_back();
    }
    after_gt = gt + 1;
    lt = gt + 1;
  }
  // Names are stored raw and decoded once here. Decoding a second time would turn an escaped
  // "&amp;lt;" into "<".
  for (INSTRDATA& I : instruments) {
    I.name = decode_entities(I.name);
    for (RSAMPLE& s : I.samples) s.name = decode_entities(s.name);
  }
}

// Joins runs of equal splits into zones of first key, last key and value. Splits 0, 0, 1, 1, 1
// give {0, 1, 0} and {2, 4, 1}; an empty list gives no zones.
void RENOISE::build_key_zones(INSTRDATA& instrument) {
  instrument.key_zones.clear();
  std::vector<int32_t> s = instrument.splits;
  // A zone is written only when the value changes, so this end mark is what closes the last run.
  s.push_back(0xFFFF);
  size_t first = 0;
  for (size_t i = 1; i < s.size(); ++i) {
    if (s[i] == s[first]) continue;
    instrument.key_zones.push_back({int32_t(first), int32_t(i - 1), s[first]});
    first = i;
  }
}

// Cuts the raw text from the document's first "<Envelopes>" up to, but not including, the first
// "</PluginProperties>". The result is empty when either is absent or they stand in the other
// order.
std::string RENOISE::envelope_section() const {
  const size_t a = document.find("<Envelopes>");
  const size_t b = document.find("</PluginProperties>");
  if (a == std::string::npos || b == std::string::npos || b <= a) return std::string();
  return document.substr(a, b - a);
}
