/*
 * Holds the one table of formats and audio kinds that the lookups here search. Lookups and
 * registrations go through ready, which registers the built-in formats on first use; registering a
 * code or kind again replaces its entry in place. Each format's sample rules are also installed
 * outside the table through set_sample_data, so whatever changes the formats must keep both in
 * step, as register_format and TableGuard do. Several lookups return pointers into the table's
 * vectors, which a later registration can leave dangling.
 */
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "formats/builtin.h"
#include "formats/format.h"
#include "model/file_names.h"

namespace vrlp::formats {
namespace {

struct Table {
  std::vector<FormatDescriptor> formats;
  std::vector<AudioKind> kinds;
  bool builtins = false;
};

// A function-local static is built on first use, so a registration made during the static
// initialization of another source file finds it constructed.
Table& table() {
  static Table t;
  return t;
}

// The program's own formats are in the table before anyone looks at it.
Table& ready() {
  Table& t = table();
  if (!t.builtins) {
    // Set before the call: register_format comes back through ready, and a flag still false would
    // make the two recurse without end.
    t.builtins = true;
    register_builtin_formats();
  }
  return t;
}

void install_sample_data(const FormatDescriptor& f) { set_sample_data(f.code, f.sample_data); }

// Builds the table when the library is linked in, so that the model's sample
// loader knows every format's rules before the first sample is read.
[[maybe_unused]] const bool g_registered = (ready(), true);

}  // namespace

std::string ui_text(const UiText& text, int32_t language, const TextLookup& texts) {
  // A slot wins over the fixed texts, and without a lookup function it gives an empty string, not
  // the English text.
  if (text.slot) return texts ? texts(text.slot) : std::string();
  if (language == 1 && text.pl) return text.pl;
  return text.en ? text.en : "";
}

bool Head::at(size_t pos, const char* magic) const {
  const size_t n = std::strlen(magic);
  // pos is tested first, so SIZE - pos cannot wrap and the comparison stays inside bytes.
  return pos <= SIZE && n <= SIZE - pos && std::memcmp(bytes + pos, magic, n) == 0;
}

Head make_head(const uint8_t* data, size_t n, const std::string& path) {
  Head h;
  h.size = std::min(n, Head::SIZE);
  if (data && h.size) std::memcpy(h.bytes, data, h.size);
  h.extension = lower_extension(path);
  return h;
}

void register_format(FormatDescriptor format) {
  Table& t = ready();
  // Must come before the moves below, which leave format emptied.
  install_sample_data(format);
  for (FormatDescriptor& f : t.formats)
    if (f.code == format.code) {
      f = std::move(format);
      return;
    }
  t.formats.push_back(std::move(format));
}

void register_audio_kind(AudioKind kind) {
  Table& t = ready();
  for (AudioKind& k : t.kinds)
    if (k.kind == kind.kind) {
      k = std::move(kind);
      return;
    }
  t.kinds.push_back(std::move(kind));
  std::stable_sort(t.kinds.begin(), t.kinds.end(), [](const AudioKind& a, const AudioKind& b) { return a.kind < b.kind; });
}

// The format must be registered already: an unknown code leaves the table unchanged. A key the
// format has is replaced, and one new to it is appended.
void register_destination(int32_t code, DestKey key) {
  Table& t = ready();
  for (FormatDescriptor& f : t.formats) {
    if (f.code != code) continue;
    for (DestKey& k : f.destinations)
      if (std::strcmp(k.key, key.key) == 0) {
        k = std::move(key);
        return;
      }
    f.destinations.push_back(std::move(key));
    return;
  }
}

void register_file_kind_loader(int16_t file_kind, SampleLoaderFn loader) { set_file_kind_loader(file_kind, std::move(loader)); }

const std::vector<FormatDescriptor>& formats() { return ready().formats; }

const FormatDescriptor* find_format(int32_t code) {
  for (const FormatDescriptor& f : formats())
    if (f.code == code) return &f;
  return nullptr;
}

const std::vector<AudioKind>& audio_kinds() { return ready().kinds; }

const AudioKind* find_audio_kind(int kind) {
  for (const AudioKind& k : audio_kinds())
    if (k.kind == kind) return &k;
  return nullptr;
}

std::vector<const DestKey*> dest_keys() {
  std::vector<const DestKey*> out;
  for (const FormatDescriptor& f : formats())
    for (const DestKey& k : f.destinations) out.push_back(&k);
  // Sorted by section, then by menu_order inside it; the stable sort leaves ties in table order.
  std::stable_sort(out.begin(), out.end(), [](const DestKey* a, const DestKey* b) {
    return a->section != b->section ? a->section < b->section : a->menu_order < b->menu_order;
  });
  return out;
}

const DestKey* find_dest_key(const std::string& key) {
  for (const FormatDescriptor& f : formats())
    for (const DestKey& k : f.destinations)
      if (key == k.key) return &k;
  return nullptr;
}

const DestKey* find_dest_item(const std::string& menu_item) {
  for (const FormatDescriptor& f : formats())
    for (const DestKey& k : f.destinations)
      if (menu_item == k.menu_item) return &k;
  return nullptr;
}

std::vector<const FormatDescriptor*> filter_formats() {
  std::vector<const FormatDescriptor*> out;
  for (const FormatDescriptor& f : formats())
    if (f.filter.item) out.push_back(&f);
  std::stable_sort(out.begin(), out.end(), [](const FormatDescriptor* a, const FormatDescriptor* b) {
    return a->filter.menu_order < b->filter.menu_order;
  });
  return out;
}

std::string tag_of(int32_t code) {
  const FormatDescriptor* f = find_format(code);
  return f ? f->tag : "unknown";
}

bool is_file_source(int32_t code) {
  const FormatDescriptor* f = find_format(code);
  return f && f->kind == SourceKind::File;
}

bool is_loose_audio(int32_t code) {
  const FormatDescriptor* f = find_format(code);
  return f && f->kind == SourceKind::LooseAudio;
}

bool lists_volumes(int32_t code) {
  const FormatDescriptor* f = find_format(code);
  return f && f->lists_volumes;
}

std::vector<const DestMenuExtra*> dest_menu_extras() {
  std::vector<const DestMenuExtra*> out;
  for (const FormatDescriptor& f : formats())
    for (const DestMenuExtra& e : f.menu_extras) out.push_back(&e);
  return out;
}

int32_t leading_int(const std::string& text) {
  const std::string t = text.substr(0, 64);
  size_t i = 0;
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
  bool negative = false;
  // Steps past one sign of either kind: "-12 dB" gives -12, and a text without leading digits
  // gives 0.
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) negative = t[i++] == '-';
  int64_t v = 0;
  // Clamping at each digit keeps v * 10 within 64 bits however many digits follow: 9999999999 ends
  // at 2147483647, and with a minus at -2147483647.
  for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) v = std::min<int64_t>(v * 10 + (t[i] - '0'), INT32_MAX);
  return int32_t(negative ? -v : v);
}

int32_t DialogCommand::edit(int control) const {
  auto it = edits.find(control);
  return it == edits.end() ? 0 : leading_int(it->second);
}

int32_t DialogCommand::check(int control) const {
  auto it = checks.find(control);
  return it != checks.end() && it->second ? 1 : 0;
}

// Goes through ready so that the saved copies include the built-in formats even if nothing has
// used the table yet.
TableGuard::TableGuard() : formats_(ready().formats), kinds_(ready().kinds) {}

TableGuard::~TableGuard() {
  Table& t = table();
  t.formats = std::move(formats_);
  t.kinds = std::move(kinds_);
  // Moving the table back does not undo the rules installed outside it, so they are cleared and
  // installed again from the restored formats.
  clear_sample_data();
  for (const FormatDescriptor& f : t.formats) install_sample_data(f);
}

}  // namespace vrlp::formats
