// Raw copies of Akai disc programs and samples: the program file and the
// sample files of a volume written byte for byte as the disc holds them, so
// that an Akai sampler (or our ".p" reader) reads them back unchanged.
#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "disks/akai_cd.h"
#include "formats/akai/sts.h"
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
  for (uint32_t i = 0; i < samples; ++i) {
    const SAMPLEDATA& s = bank.samples[i];
    if (!s.export_mark) continue;
    std::string name(s.output_name, strnlen(s.output_name, 12));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    const std::string raw(s.output_name + AKAICD::RAW_NAME_AT, 12);
    const std::string file = folder + name + ".s";
    const bool exists = name_taken(file);
    if (!exists && s.data_bytes <= 0) {
      // Nothing of it plays (its header alone, or a start past its file):
      // no file, and the program goes without it.
      report.status(sample_left_out(language, i, get_text(s.name), in.path, LeftOut::Unreadable));
      said.insert(raw);
      ++j;
      continue;
    }
    if (exists)
      report.status(text_printf(lang(in, "- Skipped \"%s.s\". File with the same name exists in this directory !!!",
                                     "- Pominięto \"%s.s\". Plik z tą samą nazwą istnieje już w tym katalogu !!!")
                                    .c_str(),
                                name.c_str()));
    else
      report.status(text_printf(lang(in, "- Copying sample  \"%s.s\"", "- Kopiowanie sampla  \"%s.s\"").c_str(),
                                name.c_str()));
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
          why = copy_file(blocks, first, size, file, io::Existing::Keep, language, system_error);
      }
      if (!why.empty()) {
        report.status(text_printf(lang(in, "===> ERROR: sample \"%s.s\": %s", "===> BŁĄD: sampel \"%s.s\": %s").c_str(),
                                  name.c_str(), why.c_str()));
        if (system_error != 0) {
          // A file that could not be written is one the conversion counts.
          report_write_failure(file, cant_write_text(language, file, why), system_error);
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
    if (!bank.samples[i].export_mark) said.insert(std::string(bank.samples[i].output_name + AKAICD::RAW_NAME_AT, 12));
  std::set<std::string> named_files;
  bool plays = false, named = false;
  for (uint64_t at = b; at + b <= size; at += b)
    for (uint64_t z = 0; z < 4; ++z) {
      uint8_t* zone = program.data() + at + 34 + 24 * z;
      if (std::all_of(zone, zone + 12, [](uint8_t c) { return c == AKAI_BLANK; })) continue;
      named = true;
      const std::string raw(reinterpret_cast<const char*>(zone), 12);
      std::string shown = AKAICD::decode_name(zone);
      while (!shown.empty() && shown.back() == ' ') shown.pop_back();
      if (name_taken(folder + shown + ".s")) {
        plays = true;
        // Checked with every program's files once it is written.
        named_files.insert(folder + shown + ".s");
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
