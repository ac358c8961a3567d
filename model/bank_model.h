// The bank model: the in-memory bank that a reader fills, a writer reads and
// the main window shows and edits (the bank document, model/bank_document.h,
// owns the one the window shows).
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "model/io/byte_source.h"
#include "model/reader_data.h"
#include "model/records.h"
#include "model/source_format.h"
#include "model/window_state.h"
#include "platform/reporter.h"

namespace vrlp {
struct BankExtras;
}

class SF2 {
 public:
  // Indices of the RIFF INFO texts in info_texts; 17 is the SoundFont "isng".
  static constexpr int INFO_COUNT = 18;
  static const char* const info_ids[INFO_COUNT];  // [0] unused ("")

  std::string info_texts[INFO_COUNT];
  int16_t sf2_version = 0;
  int32_t sample_data_offset = 0;
  int32_t source_format = 0;
  int32_t bank_image_size = 0;
  uint32_t sample_count = 0;
  uint32_t preset_count = 0;
  uint32_t layer_count = 0;
  uint32_t zone_count = 0;
  std::vector<uint8_t> bank_image;
  std::vector<SAMPLEDATA> samples;  // used from element 0
  std::vector<PRESETDATA> presets;  // used from element 1; element 0 is never a preset
  std::vector<LAYERDATA> layers;
  std::vector<ZONEDATA> zones;
  // The instrument zones' modulators of a SoundFont source, by zone index
  // (ZONEDATA stays plain bytes). Only a SoundFont or SampleFarm source fills
  // them; zone_modulators_of() gives nothing for any other source.
  std::vector<std::vector<SF2MODULATOR>> zone_modulators;
  ReaderData reader_data;

  // Back to the state at program start (tests use it to stay independent).
  void reset();
  // Replaces the four arrays by empty ones of the given sizes (records
  // cleared) and sets the counts to 0; readers then fill and count.
  void allocate(uint32_t samples_n, uint32_t presets_n, uint32_t layers_n, uint32_t zones_n);
  // Grows an array so that element index exists (appending code uses it).
  void ensure_sample(uint32_t index);
  void ensure_preset(uint32_t index);
  void ensure_layer(uint32_t index);
  void ensure_zone(uint32_t index);
  const std::vector<SF2MODULATOR>& zone_modulators_of(uint32_t zone) const;
  // Modulators of the presets that carry an export mark (their layers' and
  // those layers' zones', each zone counted once).
  uint32_t marked_modulator_count() const;

  // Helpers shared by the whole program.
  static int32_t round_int(double x);
  static void trim_right(char* text);
  static bool file_exists(const char* path);
  static bool ansi_file_exists(const std::string& path);
  static void sanitize_name(char* name);
  void strip_stereo_suffixes();
  void apply_global_values();

  // Input-file identification through the format table and the SoundFont
  // reader chain (formats/identify.cpp, formats/soundfont/reader.cpp). File
  // is any ByteSource; the reader reports through report, in the language
  // of options, and tells through message_shown that it showed a message box.
  static int32_t identify_file(const vrlp::io::ByteSource& file, const std::string& path);
  bool read_sample_chunk(const vrlp::io::ByteSource& file, std::string* error = nullptr);
  // Sample headers that reach outside the sample data are kept inside it and
  // told in one status line naming path. Loops that reach past their sample
  // (headers, zones' offsets) are read inside it, their samples named once
  // in extras' loops_moved; loops that run backwards are read with their
  // start and end swapped, their samples named in loops_reversed; a zone
  // that loops over a loop of no length plays without one, its sample named
  // in loops_empty.
  bool read_sample_headers(vrlp::Reporter& report, std::string* error = nullptr, const std::string& path = "",
                           int32_t language = 0, vrlp::BankExtras* extras = nullptr);
  bool read_presets(const FormOptions& options, vrlp::Reporter& report, bool& message_shown,
                    std::string* error = nullptr, vrlp::BankExtras* extras = nullptr);
  void propagate_layer_globals();
  void add_release_dimension();
};

// Called for every slot of every zone a writer resolves: inline.
inline int32_t SF2::round_int(double x) {
  if (x > -0.5 && x < 0.5) return 0;
  if (x <= -2147483647.0) return -2147483647;
  if (x >= 2147483647.0) return 2147483647;
  if (std::isnan(x)) return 0;
  const double t = std::trunc(x);
  const double r = x - t;
  const int32_t i = static_cast<int32_t>(t);
  if (r >= 0.5) return i + 1;
  if (r <= -0.5) return i - 1;
  return i;
}

// Reference lists: a preset lists its layers as "%04x " tokens, a layer its
// zones as "%08x " tokens.
namespace reflist {
constexpr int LAYER_TOKEN = 5;
constexpr int ZONE_TOKEN = 9;
inline int layer_count(const std::string& list) { return int(list.size() / LAYER_TOKEN); }
inline int zone_count(const std::string& list) { return int(list.size() / ZONE_TOKEN); }
// Entry i parsed as hexadecimal; -1 when i is outside the list or the token is not hexadecimal.
int layer_at(const std::string& list, int i);
int zone_at(const std::string& list, int i);
void append_layer(std::string& list, uint32_t index);
void append_zone(std::string& list, uint32_t index);
std::string layer_token(uint32_t index);
std::string zone_token(uint32_t index);
// Removes entry i (no change when i is outside the list).
void remove_layer_at(std::string& list, int i);
void remove_zone_at(std::string& list, int i);
std::vector<int> layers(const std::string& list);
std::vector<int> zones(const std::string& list);

// The hexadecimal value of the token at p, of width - 1 digits read up to
// the first that is not one; -1 when it has none or it is past 0x7FFFFFFF.
inline int parse_token(const char* p, int width) {
  unsigned v = 0;
  int digits = 0;
  for (; digits < width - 1; ++digits) {
    const char c = p[digits];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else break;
    v = v * 16 + unsigned(d);
  }
  if (digits == 0) return -1;
  return v > 0x7FFFFFFFu ? -1 : int(v);
}

// A list's entries read where they lie, each as layer_at / zone_at reads it,
// with no vector built: for (int z : reflist::zones_in(layer.zone_list)).
// The list must outlive the range and keep its length while it is read.
template <int WIDTH>
class Entries {
 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = int;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = int;
    explicit iterator(const char* p = nullptr) : p_(p) {}
    int operator*() const { return parse_token(p_, WIDTH); }
    iterator& operator++() {
      p_ += WIDTH;
      return *this;
    }
    iterator operator++(int) {
      iterator before = *this;
      p_ += WIDTH;
      return before;
    }
    bool operator==(const iterator& o) const { return p_ == o.p_; }
    bool operator!=(const iterator& o) const { return p_ != o.p_; }

   private:
    const char* p_;
  };
  explicit Entries(const std::string& list) : first_(list.data()), count_(list.size() / WIDTH) {}
  iterator begin() const { return iterator(first_); }
  iterator end() const { return iterator(first_ + count_ * WIDTH); }
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // Entry i, which must lie inside the list.
  int operator[](size_t i) const { return parse_token(first_ + i * WIDTH, WIDTH); }
  int front() const { return (*this)[0]; }
  int back() const { return (*this)[count_ - 1]; }

 private:
  const char* first_;
  size_t count_;
};
inline Entries<LAYER_TOKEN> layers_in(const std::string& list) { return Entries<LAYER_TOKEN>(list); }
inline Entries<ZONE_TOKEN> zones_in(const std::string& list) { return Entries<ZONE_TOKEN>(list); }
// A range over a temporary would outlive its text.
Entries<LAYER_TOKEN> layers_in(const std::string&& list) = delete;
Entries<ZONE_TOKEN> zones_in(const std::string&& list) = delete;
}  // namespace reflist
