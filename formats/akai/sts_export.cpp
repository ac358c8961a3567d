// Raw copies of Akai disc programs and samples: the program file and the
// sample files of a volume written byte for byte as the disc holds them, so
// that an Akai sampler (or our ".p" reader) reads them back unchanged.
#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <vector>

#include "disks/akai_cd.h"
#include "formats/akai/sts.h"
#include "formats/conversion_run.h"
#include "formats/program_samples/playable.h"
#include "formats/write_failure.h"
#include "model/file_names.h"
#include "model/io/byte_sink.h"
#include "model/io/endian.h"
#include "model/text_printf.h"
#include "platform/host.h"

namespace vrlp::formats::STS {
namespace {

using disks::AKAICD;

std::string lang(const WriteInputs& in, const char* en, const char* pl) {
  return in.options.FLanguage == 1 ? pl : en;
}

// The bytes of a file of the volume, block after block along its chain
// (disks::BlockWalk); the first block is read before its length is known.
class FileBlocks {
 public:
  FileBlocks(disks::DiscSource& disc, const AKAICD& reader, uint32_t first)
      : disc_(disc), reader_(reader), walk_(reader, first) {}

  // The next block's 8192 bytes; false when the chain has stopped or a read failed.
  bool next(uint8_t* out) {
    uint16_t block = 0;
    if (!walk_.next(block)) return false;
    read_failed_ = reader_.read_block(disc_, block, out) != disks::DISC_OK;
    return !read_failed_;
  }
  // The walk ended at a block that could not be read, not where the chain stops.
  bool read_failed() const { return read_failed_; }

 private:
  disks::DiscSource& disc_;
  const AKAICD& reader_;
  disks::BlockWalk walk_;
  bool read_failed_ = false;
};

// Writes size bytes of the file that starts with first (already read) and
// goes on along the map. Returns "" when written, else why not.
std::string copy_file(FileBlocks& blocks, const uint8_t* first, uint64_t size, const std::string& file,
                      io::Existing existing, int32_t language, int& system_error) {
  int error = 0;
  std::unique_ptr<io::FileSink> sink = io::FileSink::create(file, &error, existing);
  if (!sink) {
    system_error = error;
    return io::failure_reason(error, language);
  }
  uint8_t block[AKAICD::BLOCK_BYTES];
  uint64_t done = std::min<uint64_t>(size, AKAICD::BLOCK_BYTES);
  sink->raw(first, size_t(done));
  while (done < size) {
    if (!blocks.next(block))
      return language == 1 ? "plik na dysku jest krótszy niż jego nagłówek lub nie można go odczytać"
                           : "the file on the disc is shorter than its header says, or cannot be read";
    const uint64_t n = std::min<uint64_t>(size - done, AKAICD::BLOCK_BYTES);
    sink->raw(block, size_t(n));
    done += n;
  }
  if (!sink->commit(&error)) {
    system_error = error;
    return io::failure_reason(error, language);
  }
  return std::string();
}

// The bytes of a program file: size bytes from first (already read) along
// its chain, fewer where the chain stops or a read fails.
void gather_file(FileBlocks& blocks, const uint8_t* first, uint64_t size, std::vector<uint8_t>& out) {
  out.assign(first, first + std::min<uint64_t>(size, AKAICD::BLOCK_BYTES));
  uint8_t block[AKAICD::BLOCK_BYTES];
  while (out.size() < size && blocks.next(block))
    out.insert(out.end(), block, block + std::min<uint64_t>(size - out.size(), AKAICD::BLOCK_BYTES));
}

constexpr uint8_t AKAI_BLANK = 10;

using Codes = std::array<uint8_t, 12>;

// The 12 name codes at p, and those of a sample as the disc spells them.
Codes codes_at(const uint8_t* p) {
  Codes codes;
  std::copy(p, p + codes.size(), codes.begin());
  return codes;
}
Codes raw_codes(const SAMPLEDATA& s) {
  return codes_at(reinterpret_cast<const uint8_t*>(s.output_name + AKAICD::RAW_NAME_AT));
}

// A sample's output name as its file takes it: its 12 characters, trailing
// blanks removed.
std::string trimmed_output_name(const SAMPLEDATA& s) {
  std::string name(s.output_name, strnlen(s.output_name, 12));
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

// A name as a file beside the program takes it: decoded, trailing blanks removed.
std::string file_name_of(const Codes& codes) {
  std::string name = AKAICD::decode_name(codes.data());
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

// The sample files this conversion copied, each known by the disc sector
// its sample's file starts at: a later program that plays the same file
// names the same copy, and a sample of another file whose name a copy took
// gets a name of its own.
struct RawCopies {
  struct Copy {
    std::string path;
    Codes codes{};  // the name as the program names it
  };
  std::map<std::string, uint32_t> holds;                  // path -> the sector its copy came from
  std::map<std::pair<std::string, uint32_t>, Copy> copy;  // (folder, sector) -> its copy
};

// The codes of text, whose first keep characters are name's from `from` on:
// as the disc spells them (raw, with codes the alphabet lacks) where it
// spells name so, the rest in the Akai alphabet.
Codes spell(const std::string& text, const std::string& name, size_t from, size_t keep, const Codes& raw) {
  Codes codes = ascii_to_akai(text);
  const std::string spelled = AKAICD::decode_name(raw.data());
  for (size_t c = 0; c < keep && from + c < raw.size(); ++c)
    if (spelled[from + c] == name[from + c]) codes[c] = raw[from + c];
  return codes;
}

// A name for the sample named name (spelled raw on the disc) when a copy of
// another file took its own: the first free "-2", "-3", ... (the Akai
// alphabet has no brackets), the name cut to its last characters to leave
// the number room in its 12. Free means no entry of the folder, no copy of
// this conversion and no other sample of the volume (names) has it.
Codes numbered_name(const std::string& name, const Codes& raw, const std::string& folder, const RawCopies& copies,
                    const std::set<std::string>& names) {
  for (uint64_t n = 2;; ++n) {
    const std::string mark = "-" + std::to_string(n);
    const size_t keep = std::min(name.size(), raw.size() - mark.size()), from = name.size() - keep;
    const Codes codes = spell(name.substr(from) + mark, name, from, keep, raw);
    const std::string numbered = file_name_of(codes);
    const std::string path = folder + numbered + ".s";
    if (!names.count(numbered) && !copies.holds.count(path) && !name_taken(path)) return codes;
  }
}

}  // namespace

WriteResult export_p_s(disks::DiscSource& disc, const AKAICD& reader, const WriteInputs& in) {
  WriteResult r;
  const SF2& bank = in.bank;
  Reporter& report = in.report;
  const int32_t language = in.options.FLanguage;
  const uint64_t b = (reader.current_kind() & 3) == 3 ? BLOCK : S1000_BLOCK;
  if (in.preset < 1 || uint32_t(in.preset) > bank.preset_count || uint32_t(in.preset) >= bank.presets.size()) {
    r.error = lang(in, "No such program.", "Nie ma takiego programu.");
    return r;
  }
  const uint32_t samples = std::min<uint32_t>(bank.sample_count, uint32_t(bank.samples.size()));
  uint32_t n = 0;
  for (uint32_t i = 0; i < samples; ++i) n += bank.samples[i].export_mark ? 1 : 0;

  const size_t slash = in.path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string() : in.path.substr(0, slash + 1);
  uint8_t first[AKAICD::BLOCK_BYTES];
  uint32_t j = 0;
  bool samples_failed = false;  // a sample file could not be written
  std::set<std::string> said;  // the names (as the disc spells them) said as left out
  RunOfCall conversion(in.run);
  RawCopies& copies = conversion->state<RawCopies>();
  // The volume's sample names, which no new name takes.
  std::set<std::string> names;
  for (uint32_t i = 0; i < samples; ++i) names.insert(trimmed_output_name(bank.samples[i]));
  // The file each sample copied or found is in, and its name as the program names it.
  std::map<uint32_t, RawCopies::Copy> placed;
  for (uint32_t i = 0; i < samples; ++i) {
    const SAMPLEDATA& s = bank.samples[i];
    if (!s.export_mark) continue;
    const Codes raw_name = raw_codes(s);
    const std::string raw(raw_name.begin(), raw_name.end());
    const uint32_t sector = uint32_t(s.data_offset);
    std::string name = trimmed_output_name(s);
    RawCopies::Copy file{folder + name + ".s", spell(name, name, 0, name.size(), raw_name)};
    const auto earlier = copies.copy.find({folder, sector});
    if (earlier != copies.copy.end()) {
      file = earlier->second;
      name = file_name_of(file.codes);
    } else if (copies.holds.count(file.path)) {
      // A copy this conversion made of another file has the name: this one takes a new one.
      file.codes = numbered_name(name, raw_name, folder, copies, names);
      name = file_name_of(file.codes);
      file.path = folder + name + ".s";
    }
    // A file of that name: this conversion's copy of this very file, or one
    // the folder held before (kept as it is); a folder or anything else in
    // its place is named all the same, and the check of the files the
    // program names fails it.
    const bool exists = name_taken(file.path);
    if (!exists && s.data_bytes <= 0) {
      // Nothing of it plays (its header alone, or a start past its file):
      // no file, and the program goes without it.
      report.status(sample_left_out(language, i, get_text(s.name), in.path, LeftOut::Unreadable));
      said.insert(raw);
      ++j;
      continue;
    }
    if (exists && std::filesystem::is_regular_file(file.path))
      report.status(text_printf(lang(in, "- Skipped \"%s.s\". File with the same name exists in this directory !!!",
                                     "- Pominięto \"%s.s\". Plik z tą samą nazwą istnieje już w tym katalogu !!!")
                                    .c_str(),
                                name.c_str()));
    else if (!exists)
      report.status(text_printf(lang(in, "- Copying sample  \"%s.s\"", "- Kopiowanie sampla  \"%s.s\"").c_str(),
                                name.c_str()));
    placed[i] = file;
    if (!exists) {
      FileBlocks blocks(disc, reader, s.akai_first_block);
      std::string why;
      int system_error = 0;
      if (!blocks.next(first)) {
        why = lang(in, "cannot be read from the disc", "nie można odczytać z dysku");
      } else {
        // The file is as long as its directory entry says, never as its
        // header's count alone.
        const uint64_t size =
            s.akai_file_bytes > 0 ? uint64_t(s.akai_file_bytes) : b + 2 * uint64_t(io::get_u32le(first + 26));
        // No sample is longer than the reader takes (60,000,000 bytes of data).
        if (size > b + uint64_t(AKAICD::MAX_SAMPLE_BYTES))
          why = lang(in, "its header gives an impossible length", "jego nagłówek podaje niemożliwą długość");
        else
          why = copy_file(blocks, first, size, file.path, io::Existing::Keep, language, system_error);
      }
      if (why.empty()) {
        copies.holds[file.path] = sector;
        copies.copy[{folder, sector}] = file;
      } else {
        placed.erase(i);
        report.status(text_printf(lang(in, "===> ERROR: sample \"%s.s\": %s", "===> BŁĄD: sampel \"%s.s\": %s").c_str(),
                                  name.c_str(), why.c_str()));
        if (system_error != 0) {
          // A file that could not be written is one the conversion counts.
          report_write_failure(file.path, cant_write_text(language, file.path, why), system_error);
          if (!samples_failed) r.system_error = system_error;
          samples_failed = true;
        } else {
          // What the disc does not give is left out of the program.
          report.status(sample_left_out(language, i, get_text(s.name), in.path, LeftOut::Unreadable));
          said.insert(raw);
        }
      }
    }
    ++j;
    report.sample_progress(int(1000 * j / n));
    report.pump();
  }

  // The program: its own name, else the first free numbered one.
  const PRESETDATA& p = bank.presets[size_t(in.preset)];
  std::string file = in.path;
  io::Existing existing = io::Existing::Keep;
  if (name_taken(file)) {
    if (in.replace_existing) {
      existing = io::Existing::Replace;
    } else {
      const std::string stem = file.size() >= 2 ? file.substr(0, file.size() - 2) : file;
      for (int k = 1; k <= 999 && name_taken(file); ++k) file = stem + "(" + std::to_string(k) + ").p";
      if (name_taken(file)) {
        r.error = in.path + ": " + io::failure_reason(EEXIST, language);
        r.system_error = EEXIST;
        return r;
      }
    }
  }
  // A program naming sample files that are not there is not written.
  if (samples_failed) {
    r.error = program_without_samples(language, file);
    return r;
  }
  const int64_t first_block = (int64_t(uint32_t(p.disc_position)) - int64_t(reader.volume_start)) /
                              int64_t(AKAICD::SECTORS_PER_BLOCK);
  FileBlocks blocks(disc, reader, first_block < 0 ? AKAICD::BLOCK_MAP_ENTRIES : uint32_t(first_block));
  if (!blocks.next(first)) {
    r.error = in.path + ": " + lang(in, "cannot be read from the disc", "nie można odczytać z dysku");
    return r;
  }
  uint64_t size = (uint64_t(first[42]) + 1) * b;
  std::vector<uint8_t> program;
  gather_file(blocks, first, size, program);
  if (blocks.read_failed()) {
    r.error = file + ": " + lang(in, "the file on the disc is shorter than its header says, or cannot be read",
                                 "plik na dysku jest krótszy niż jego nagłówek lub nie można go odczytać");
    return r;
  }
  // A program whose chain of blocks stops before its keygroups end keeps
  // the keygroups it holds whole, as the volume's reader read (and named) it.
  if (program.size() < size) {
    const uint32_t kept = AKAICD::keygroups_in(first[42], program.size(), reader.current_kind());
    size = (uint64_t(kept) + 1) * b;
    program.resize(size_t(size));
    program[42] = uint8_t(kept);
  }
  // Every zone names a sample file that is in place beside it, or none
  // (twelve blanks): a sample the disc does not give is left out and named.
  // One the conversion left out before (its audio could not be read) is
  // named already.
  for (uint32_t i = 0; i < samples; ++i)
    if (!bank.samples[i].export_mark) {
      const Codes raw = raw_codes(bank.samples[i]);
      said.insert(std::string(raw.begin(), raw.end()));
    }
  std::set<std::string> named_files;
  bool plays = false, named = false;
  for (uint64_t at = b; at + b <= size; at += b)
    for (uint64_t z = 0; z < 4; ++z) {
      uint8_t* zone = program.data() + at + 34 + 24 * z;
      if (std::all_of(zone, zone + 12, [](uint8_t c) { return c == AKAI_BLANK; })) continue;
      named = true;
      const Codes codes = codes_at(zone);
      const std::string raw(codes.begin(), codes.end());
      const std::string shown = file_name_of(codes);
      // The sample the zone plays, as the volume's reader found it: the
      // first of its name. Its file is the one copied or found for it now,
      // or a copy an earlier program of the conversion made of it.
      const std::string decoded = AKAICD::decode_name(zone);
      const RawCopies::Copy* copy = nullptr;
      for (uint32_t i = 0; i < samples; ++i) {
        if (std::memcmp(bank.samples[i].output_name, decoded.data(), 12) != 0) continue;
        const auto now = placed.find(i);
        const auto earlier = copies.copy.find({folder, uint32_t(bank.samples[i].data_offset)});
        copy = now != placed.end() ? &now->second : earlier != copies.copy.end() ? &earlier->second : nullptr;
        break;
      }
      if (copy) {
        // A copy under a name of its own is named so; checked with every
        // program's files once the program is written.
        if (copy->path != folder + shown + ".s") std::copy(copy->codes.begin(), copy->codes.end(), zone);
        plays = true;
        named_files.insert(copy->path);
        continue;
      }
      // A file the folder held before the conversion.
      const std::string path = folder + shown + ".s";
      if (name_taken(path) && !copies.holds.count(path)) {
        plays = true;
        named_files.insert(path);
        continue;
      }
      if (said.insert(raw).second) {
        report.status(sample_left_out(language, -1, shown, file, LeftOut::NotOnDisc));
      }
      std::fill(zone, zone + 12, AKAI_BLANK);
    }
  // Nothing is written where nothing plays.
  if (named && !plays) {
    r.error = no_sample_read(language, file);
    r.system_error = SOURCE_LACKS;
    return r;
  }
  int error = 0;
  std::unique_ptr<io::FileSink> sink = io::FileSink::create(file, &error, existing);
  if (sink) sink->raw(program.data(), program.size());
  if (!sink || !sink->commit(&error)) {
    r.system_error = error;
    r.error = cant_write(in.options, file, error);
    r.error_said = false;
    return r;
  }
  if (report.status_count() > 20000) report.clear_status();
  report.status(text_printf(lang(in, "Saved file  [%s]  %i bytes", "Zapisano plik  [%s]  %i bajtów").c_str(),
                            file.c_str(), int(size)));
  r.ok = true;
  r.path = file;
  r.written_size = int64_t(size);
  r.named_files.assign(named_files.begin(), named_files.end());
  return r;
}

}  // namespace vrlp::formats::STS
