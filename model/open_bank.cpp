/*
 * Opens one entry of the bank list with the reader registered for its source format. open_bank
 * takes the format from the global sf2, or identifies the file when all formats are allowed, then
 * hands the reader the open file and its first bytes; the two disc formats get no file at all. The
 * readers sit in one table keyed by format code. The end of the code works out the order of
 * presets by drum flag, bank and program.
 */
#include "model/open_bank.h"

#include <cstring>
#include <map>
#include <memory>

#include "model/bank_model.h"
#include "model/sf2_reader.h"
#include "platform/host.h"

namespace {

std::map<int32_t, BankReader>& readers() {
  static std::map<int32_t, BankReader> table;
  return table;
}

bool read_soundfont_entry(TForm1State& form, int32_t, const vrlp::io::ByteSource* file, const std::string&,
                          const uint8_t* head, size_t head_len, std::string* error) {
  if (!file || head_len < 12) return false;
  const bool riff_sfbk = std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "sfbk", 4) == 0;
  const bool sfp = std::memcmp(head, "sfp ", 4) == 0;
  // The header must fit the format already in sf2.source_format, so that has to be set before the
  // call. A mismatch leaves error untouched, and open_bank then fails without a message.
  if (!(sf2.source_format == SOURCE_SF2 ? riff_sfbk : sfp)) return false;
  return read_soundfont(form, *file, error);
}

// The readers this part of the program brings; format families register theirs.
void ensure_builtin_readers() {
  static bool done = false;
  if (done) return;
  done = true;
  auto& t = readers();
  t.emplace(SOURCE_SF2, BankReader{true, read_soundfont_entry});
  t.emplace(SOURCE_SFP, BankReader{true, read_soundfont_entry});
}

std::string format_tag(int32_t code) {
  return code >= 0 && code < SOURCE_TAG_ROWS ? std::string(source_format_tags[code]) : std::string("unknown");
}

bool report(std::string* error, const std::string& text) {
  vrlp::progress_status(text);
  if (error) *error = text;
  return false;
}

}  // namespace

void register_bank_reader(int32_t source_code, BankReader reader) {
  // The built-in readers go in first, so a reader registered for one of their codes replaces
  // theirs.
  ensure_builtin_readers();
  readers()[source_code] = std::move(reader);
}

const BankReader* find_bank_reader(int32_t source_code) {
  ensure_builtin_readers();
  const auto it = readers().find(source_code);
  return it == readers().end() || !it->second.read ? nullptr : &it->second;
}

bool open_bank(TForm1State& form, int32_t n, std::string* error) {
  if (error) error->clear();
  form.FBankPath.clear();
  // With all formats allowed, the format left by an earlier bank must not lead into the disc
  // branch.
  const int32_t code = sf2.all_formats ? SOURCE_NONE : sf2.source_format;
  if (code == SOURCE_WAVE || code == SOURCE_AUTODETECT_CD) return false;

  if (code == SOURCE_AKAI_CD || code == SOURCE_EMU_CD) {
    const BankReader* reader = find_bank_reader(code);
    if (!reader) return report(error, "Sampler discs of this kind can't be read by this version.");
    std::string why;
    const bool ok = reader->read(form, n, nullptr, std::string(), nullptr, 0, &why);
    if (!ok && !why.empty()) report(error, why);
    return ok;
  }

  // The path list holds the full path of every listed bank.
  const std::string path = form.path_of(n);
  if (path.empty()) return report(error, "The bank list has no file for entry " + std::to_string(n) + ".");
  form.FBankPath = path;
  std::string open_error;
  std::unique_ptr<vrlp::io::FileSource> file = vrlp::io::FileSource::open(path, &open_error);
  uint8_t head[12] = {};
  const size_t head_len = file ? file->read_at(0, head, sizeof head) : 0;
  // This comes before the check for a failed open, so that a failure leaves SOURCE_NONE and not
  // the earlier bank's format.
  if (sf2.all_formats) sf2.source_format = file ? SF2::identify_file(*file, path) : SOURCE_NONE;
  if (!file) return report(error, "Can't open file " + path + (open_error.empty() ? "" : ": " + open_error));

  const int32_t format = sf2.source_format;
  if (format == SOURCE_NONE) return report(error, "The format of " + path + " is not recognised.");
  const BankReader* reader = find_bank_reader(format);
  if (!reader)
    return report(error, "Can't read " + path + ": the " + format_tag(format) +
                             " format can't be read by this version.");
  std::string why;
  const bool ok = reader->read(form, n, file.get(), path, head, head_len, &why);
  if (!ok && !why.empty()) report(error, "Can't read " + path + ": " + why);
  return ok;
}

std::vector<uint32_t> sorted_preset_order() {
  struct Entry {
    uint32_t index, key;
  };
  std::vector<Entry> e;
  for (uint32_t i = 1; i <= sf2.preset_count && i < sf2.presets.size(); ++i) {
    const PRESETDATA& p = sf2.presets[i];
    // Bank 2, program 5 gives 2 * 256 + 5 = 517; a drum preset adds 2^27, which puts it behind the
    // others.
    e.push_back({i, (p.drum ? (1u << 27) : 0u) + uint32_t(p.bank) * 256u + (p.program & 0xFFu)});
  }
  // Equal keys need not keep their order: keys 5, 5, 3 at presets 1, 2, 3 come out as 3, 2, 1.
  for (size_t i = 0; i < e.size(); ++i)
    for (size_t j = i + 1; j < e.size(); ++j)
      if (e[i].key > e[j].key) std::swap(e[i], e[j]);
  std::vector<uint32_t> out;
  out.reserve(e.size());
  for (const Entry& x : e) out.push_back(x.index);
  return out;
}

void sort_presets(TForm1State& form) { form.RebuildPresetTree(); }
