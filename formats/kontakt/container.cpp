// The Kontakt file container: plain XML text, or a header of 36 bytes
// (Kontakt 1) or 170 bytes (the later versions, marked at bytes 20..23)
// followed by a zlib stream holding the XML text.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

#include "formats/kontakt/kontakt.h"
#include "model/heap_scope.h"

namespace {

// The file is read at most PIECE at a time (a small program in one read,
// into a buffer its own size), and its stream inflated OUT_PIECE at a time.
constexpr size_t PIECE = size_t(1) << 20;
constexpr size_t OUT_PIECE = size_t(1) << 16;

// Inflates the zlib stream of file from offset through a sink that takes
// each piece of output, until the stream ends, fails, or its output would
// pass limit. Returns zlib's result (Z_BUF_ERROR when the file ends before
// the stream does), or KONTAKT::TOO_LARGE.
template <class Sink>
int inflate_stream(const vrlp::io::ByteSource& file, uint64_t offset, size_t limit, Sink&& sink) {
  z_stream zs;
  std::memset(&zs, 0, sizeof zs);
  int rc = inflateInit(&zs);
  if (rc != Z_OK) return rc;
  const uint64_t rest = offset < file.size() ? file.size() - offset : 0;
  const size_t in_size = size_t(std::min<uint64_t>(PIECE, std::max<uint64_t>(rest, 1)));
  const std::unique_ptr<uint8_t[]> in(new uint8_t[in_size]), out(new uint8_t[OUT_PIECE]);
  uint64_t at = offset;
  bool more = true;
  size_t total = 0;
  for (;;) {
    if (zs.avail_in == 0 && more) {
      const size_t got = file.read_at(at, in.get(), in_size);
      at += got;
      more = got == in_size;
      zs.next_in = in.get();
      zs.avail_in = uInt(got);
    }
    zs.next_out = out.get();
    zs.avail_out = uInt(OUT_PIECE);
    rc = inflate(&zs, Z_NO_FLUSH);
    const size_t got = OUT_PIECE - zs.avail_out;
    if (got > limit - total) {
      rc = KONTAKT::TOO_LARGE;
      break;
    }
    total += got;
    sink(reinterpret_cast<const char*>(out.get()), got);
    // Out of input with more of the file to come: go on with it.
    if (rc == Z_BUF_ERROR && zs.avail_in == 0 && more) continue;
    if (rc != Z_OK) break;
  }
  inflateEnd(&zs);
  return rc;
}

}  // namespace

// What the scanners read of the text: each tag from its '<' up to the last
// '>' before the next '<', at most KEPT_TAG characters of it (the tag scanner
// reads up to its first '>' and at most 2000 characters, the voice-group walk
// up to any '>' within 8191 characters), and of the tags only those that
// some rule of the parse or the count looks at. What follows a tag's last
// '>' up to the next '<' (the character content, blanks mostly) is read by
// no rule, nor are the tags of other names that carry no name attribute; a
// text made of them, however large, costs neither memory nor parsing.
class KONTAKT::TagFilter {
 public:
  static constexpr size_t KEPT_TAG = 8192;
  // The kept tags appended to out, one after another.
  explicit TagFilter(std::string& out) : out_(&out) {}
  // Each kept tag given to take as it comes, none kept.
  explicit TagFilter(const TagSink& take) : sink_(&take) {}

  void feed(const char* p, size_t n) {
    seen_ += n;
    const char* const end = p + n;
    while (p < end) {
      if (state_ == State::Skip) {
        const void* lt = std::memchr(p, '<', size_t(end - p));
        if (!lt) return;
        p = static_cast<const char*>(lt);
        state_ = State::Start;
      } else if (state_ == State::Start) {
        // A tag runs from here to the next '<' after it, at most KEPT_TAG characters.
        const size_t most = std::min(size_t(end - p), KEPT_TAG);
        const char* lt = most > 1 ? static_cast<const char*>(std::memchr(p + 1, '<', most - 1)) : nullptr;
        if (lt) {
          take(std::string_view(p, size_t(lt - p)));
          p = lt;
        } else if (most == KEPT_TAG) {
          take(std::string_view(p, most));
          p += most;
          state_ = State::Skip;
        } else {
          tag_.assign(p, end);
          p = end;
          state_ = State::Partial;
        }
      } else {
        // A tag begun in an earlier piece.
        const size_t most = std::min(size_t(end - p), KEPT_TAG - tag_.size());
        const char* lt = static_cast<const char*>(std::memchr(p, '<', most));
        const size_t k = lt ? size_t(lt - p) : most;
        tag_.append(p, k);
        p += k;
        if (lt || tag_.size() == KEPT_TAG) {
          take(tag_);
          tag_.clear();
          state_ = lt ? State::Start : State::Skip;
        }
      }
    }
  }
  // The tag the text ends in.
  void finish() {
    if (state_ == State::Partial) take(tag_);
    tag_.clear();
    state_ = State::Skip;
  }
  // Characters of the text fed, kept or not.
  uint64_t seen() const { return seen_; }

 private:
  // Skip: up to the next '<'; Start: a tag begins here (at a '<', or the
  // text's first character); Partial: tag_ holds the start of a tag.
  enum class State { Skip, Start, Partial };
  std::string* out_ = nullptr;
  const TagSink* sink_ = nullptr;
  std::string tag_;
  State state_ = State::Start;
  uint64_t seen_ = 0;

  void take(std::string_view t) {
    const size_t last = t.rfind('>');
    if (last != std::string_view::npos) t = t.substr(0, last + 1);
    if (!read_by_a_rule(t)) return;
    if (sink_) {
      (*sink_)(t);
      return;
    }
    if (out_->size() + t.size() > out_->capacity()) grow(t.size());
    out_->append(t);
  }
  // Room for the kept text to double, asked to be backed by huge pages: a
  // text of many tags is faulted in 2 MB at a time rather than a page at a time.
  void grow(size_t more) {
    std::string bigger;
    bigger.reserve(std::max({out_->size() + more, 2 * out_->capacity(), size_t(1) << 20}));
    vrlp::hint_large_array(bigger.data(), bigger.capacity());
    bigger.assign(*out_);
    out_->swap(bigger);
  }
  static bool read_by_a_rule(std::string_view t) {
    if (t.size() < 2 || t[0] != '<') return false;
    static const std::string_view names[] = {"K2_",         "NiSS_",     "/K2_",       "/NiSS_",
                                             "V name",      "Polyphony", "/Polyphony", "VoiceGroup",
                                             "/VoiceGroup", "/Programs", "Filter",     "/Filter",
                                             "Envelope",    "/Envelope", "StartCriteria", "/StartCriteria"};
    switch (t[1]) {
      case 'K': case 'N': case '/': case 'V': case 'P': case 'F': case 'E': case 'S': {
        const std::string_view name = t.substr(1);
        for (const std::string_view n : names)
          if (name.substr(0, n.size()) == n) return true;
        break;
      }
      default:
        break;
    }
    // Inside a voice group any tag with a name attribute sets a field.
    return std::memchr(t.data(), '=', t.size()) && t.find("name=\"") != std::string_view::npos;
  }
};

int KONTAKT::inflate_nki(const uint8_t* data, size_t n, bool& incomplete) {
  const vrlp::io::MemorySource source(data, n);
  TagFilter filter(xml_text);
  return inflate_into(source, 0, filter, incomplete);
}

int KONTAKT::inflate_into(const vrlp::io::ByteSource& file, uint64_t offset, TagFilter& filter, bool& incomplete) {
  incomplete = false;
  xml_text.clear();
  xml_text.shrink_to_fit();
  int rc = inflate_stream(file, offset, MAX_XML, [&](const char* piece, size_t got) { filter.feed(piece, got); });
  filter.finish();
  text_size = filter.seen();
  if (rc == Z_BUF_ERROR) {
    incomplete = true;
    rc = Z_STREAM_END;
  }
  if (rc == Z_STREAM_END) return 0;
  xml_text.clear();
  return rc;
}

int KONTAKT::unpack(const vrlp::io::ByteSource& file, bool& incomplete) {
  xml_text.clear();
  xml_text.shrink_to_fit();
  TagFilter filter(xml_text);
  return unpack_through(file, filter, incomplete);
}

int KONTAKT::unpack_tags(const vrlp::io::ByteSource& file, const TagSink& take, bool& incomplete) {
  xml_text.clear();
  xml_text.shrink_to_fit();
  TagFilter filter(take);
  return unpack_through(file, filter, incomplete);
}

int KONTAKT::unpack_through(const vrlp::io::ByteSource& file, TagFilter& filter, bool& incomplete) {
  incomplete = false;
  version = 0;
  text_size = 0;
  const uint64_t size = file.size();
  uint8_t head[24] = {};
  const size_t got = file.read_at(0, head, sizeof head);
  if (got >= 24) {
    const char* mark = reinterpret_cast<const char*>(head + 20);
    if (std::memcmp(mark, "Kon2", 4) == 0 || std::memcmp(mark, "2noK", 4) == 0) version = 20;
    if (std::memcmp(mark, "Kon3", 4) == 0 || std::memcmp(mark, "3noK", 4) == 0) version = 30;
    if (std::memcmp(mark, "4noK", 4) == 0) version = 40;
  }
  if (got >= 6 && std::memcmp(head, "<?xml ", 6) == 0) {
    if (size > MAX_XML) return TOO_LARGE;
    std::vector<char> piece(std::min<uint64_t>(size, PIECE));
    for (uint64_t at = 0; at < size;) {
      const size_t n = file.read_at(at, piece.data(), piece.size());
      if (n == 0) break;
      filter.feed(piece.data(), n);
      at += n;
    }
    filter.finish();
    text_size = filter.seen();
    return 0;
  }
  if (got == 0) return 0;
  const size_t skip = version ? 170 : 36;
  // A file too short for its header and a body holds no stream.
  if (size <= skip) return Z_DATA_ERROR;
  return inflate_into(file, skip, filter, incomplete);
}

int KONTAKT::unpack(const std::vector<uint8_t>& file, bool& incomplete) {
  return unpack(vrlp::io::MemorySource(file.data(), file.size()), incomplete);
}

std::string KONTAKT::xml_unescape(const std::string& text) {
  static const struct {
    const char* entity;
    char plain;
  } entities[] = {{"&apos;", '\''}, {"&amp;", '&'}, {"&quot;", '"'}, {"&lt;", '<'}};
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    bool replaced = false;
    if (text[i] == '&') {
      for (const auto& e : entities) {
        const size_t n = std::strlen(e.entity);
        if (text.compare(i, n, e.entity) == 0) {
          out += e.plain;
          i += n;
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += text[i++];
  }
  return out;
}
