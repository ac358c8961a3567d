// vrlp_bench [-v] BANKFILE JOB|all OUTFOLDER
// Times the main conversion jobs on one bank and, in the same process, the
// copy of a yardstick (the bank file, or a job's own output), printing for
// each job its time, the copy's time and their ratio:
//   direct      the bank opened and written back as one SoundFont ("sf2Bank")
//   KEY         a destination key through the conversion driver, as Convert
//               runs it with the whole bank selected ("sf2Bank", "wav", ...);
//               every key but sf2Bank is measured against copying its own output
//               (the floor), and each job's own peak resident size is shown;
//               the processor time (user and system) of the job and of the copy
//               follows, steadier than the clock on a busy machine; last the
//               copy of its output once more with every file made as the
//               program makes its own (an unnamed file, linked when complete)
//   tree        every preset through the double click as "sf2Instr", one file each
// "all" runs direct, sf2Bank, sf2Instr, tree, wav, aif and flac. Each job
// writes into OUTFOLDER/JOB, emptied first. The exit status is not 0 when a
// job failed or any file could not be written. A bank that only its own
// source filter opens (a Solton MS sound) is read through it.
// JOB "bigbank" writes OUTFOLDER/BANK-1GB.sf2: a SoundFont of at least 1 GB
// made of the bank with each sample's frames repeated (see make_big_bank),
// for the peak memory on a bank that no program keeps in memory whole.
// JOB "solton" writes every preset as a Solton MS sound the way the sound
// editor does when Enter and Save are pressed without changing anything,
// into OUTFOLDER/solton. A BANKFILE whose contents a bank format takes (a
// Solton MS sound is a ".snd" file, as MPC samples are) is a bank, whatever
// its extension.
// JOB "nkibomb" takes BANKFILE, a Kontakt 1 instrument, and writes
// OUTFOLDER/BANK-bomb.nki: its text followed by 2 GiB of blanks in one zlib
// stream (about 2 MB), and three texts near the limit: BANK-blanks.nki (250
// MiB of blanks after the text), BANK-attribute.nki (its first name
// attribute 200 MiB longer) and BANK-nested.nki (40 M "<a>" elements in the
// program); it opens each as a bank and prints the time, processor time and
// peak resident size the open took and what the reader said; the exit status
// is not 0 unless the bomb was refused and the other three opened.
// JOB "sfz" (BANKFILE is not read: give "-") makes SFZ texts in OUTFOLDER and
// opens each as a click on it does: 64,000 regions naming 64,000 distinct
// sample files that are there (one small WAV linked under every name), the
// same naming files that are not there, 2 MB of bare "<region>" headers and
// of bare "<group>" headers, 2 MB of regions naming one sample, and a
// "<global>" of 1 MB of opcodes over 1 MB of groups with a region each;
// per text the time, processor time, peak resident size and what opened.
// JOB "layers" (BANKFILE is not read: give "-") makes SFZ texts in OUTFOLDER
// of 2,500, 20,000 and 60,000 "<group><region>" pairs naming one sample, one
// layer each, and converts each text with every key that writes programs or
// banks; per text and key the time, processor time and peak resident size
// (opening the text included), and what was written. A key that takes more
// than 30 s of processor time is not run at the larger sizes. Each text is
// also written with "sfzet_wave" grouped by layer, the window's default
// grouping (the driver's headless run groups by velocity): row
// "sfzet_layer".
// JOB "nkizones" (BANKFILE is not read: give "-") makes in OUTFOLDER Kontakt
// 1 instruments of 32,497 and 135,422 zones (one group, one sample): the
// zone of an instrument written with "kontaktParam" from an SFZ text of one
// region, repeated; it opens each as a click on it does and converts it with
// "sf2Bank" (whose tables hold at most 65,535 entries); per instrument the
// size of its text, and for the open and the conversion the time, processor
// time, peak resident size and what opened or what the conversion said.
// VRLP_SECOND_THREADS=always or never makes the writers start their second
// threads always or never, instead of only where a processor is free.
// A BANKFILE that is an AKAI S1000/S3000 or E-mu disc image is opened as the
// disc source instead, as the window opens an image: every bank of every
// folder (an AKAI partition's volumes, an E-mu folder's banks) is read and
// written with each job's bank writer, one file per bank ("direct" and "tree"
// do not apply; the sample-file keys write one sample the window chose). A
// BANKFILE that is a loose audio file (WAV, AIFF, Ogg, FLAC, ...) is listed
// as the window's audio filter lists it and its sample exported with each
// sample-file key ("wav", "aif", "flac", "mpcsample"; the other jobs do not
// apply, as Convert refuses them for loose audio).
// With -v, each job (each bank of a disc image) prints the status lines it
// said, as the progress window's list shows them at its end, before its figures.
#include <fcntl.h>
#include <zlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/browser/disc_browser.h"
#include "app/browser/folder_browser.h"
#include "app/convert/driver.h"
#include "app/convert/writer_registry.h"
#include "app/form_state.h"
#include "disks/disc_source.h"
#include "formats/conversion_run.h"
#include "formats/format.h"
#include "formats/kontakt/kontakt.h"
#include "formats/open_bank.h"
#include "formats/side_task.h"
#include "formats/solton/editor.h"
#include "formats/wiring.h"
#include "formats/write_failure.h"
#include "model/bank_document.h"
#include "model/bank_model.h"
#include "model/file_names.h"
#include "model/io/byte_sink.h"
#include "model/io/byte_source.h"
#include "model/io/endian.h"
#include "platform/host.h"
#include "tests/support/kontakt_bomb.h"

namespace {

namespace fs = std::filesystem;

// The progress window's status list without a window (-v): the lines a job
// says, from any thread, emptied where a run empties the list.
class StatusList : public vrlp::IProgress {
 public:
  void set_bank_caption(const std::string&) override {}
  void set_item_caption(const std::string&) override {}
  void set_bank_progress(int) override {}
  void set_sample_progress(int) override {}
  void add_status(const std::string& line) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(line);
  }
  void clear_status() override {
    const std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
  }
  std::size_t status_count() const override {
    const std::lock_guard<std::mutex> lock(mutex_);
    return lines_.size();
  }
  bool cancelled() const override { return false; }
  void set_finished(bool) override {}
  // Prints the lines the list holds, one a line, and empties it.
  void print() {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const std::string& line : lines_) std::printf("%s\n", line.c_str());
    lines_.clear();
    std::fflush(stdout);
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// The status list of a run with -v; nullptr without.
StatusList* g_status = nullptr;

// Prints what the status list holds (with -v) ahead of a job's figures.
void print_status_lines() {
  if (g_status) g_status->print();
}

// The processor time (user and system) this process has spent so far.
double cpu_seconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

long peak_rss_kib() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return long(ru.ru_maxrss);
}

// The peak resident size since the last reset_peak_rss, from the kernel's
// own account (VmHWM); the process's whole peak where it keeps none.
long job_peak_rss_kib() {
  if (FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, f))
      if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
    std::fclose(f);
    if (kib >= 0) return kib;
  }
  return peak_rss_kib();
}

// Starts a job's own peak: the kernel's mark falls back to what is resident now.
void reset_peak_rss() {
  if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

// Copies one file as cp does: in the kernel where it can, else read and write.
bool copy_file(const std::string& from, const std::string& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    ::close(in);
    return false;
  }
  bool ok = true;
  for (;;) {
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, size_t(1) << 30, 0);
    if (n > 0) continue;
    if (n == 0) break;
    std::vector<char> buf(size_t(1) << 20);
    for (ssize_t r; (r = ::read(in, buf.data(), buf.size())) > 0;)
      if (::write(out, buf.data(), size_t(r)) != r) {
        ok = false;
        break;
      }
    break;
  }
  ok = ::close(out) == 0 && ok;
  ::close(in);
  return ok;
}

// Copies one file as the program makes its output files: an unnamed file in
// the target's folder, filled by the kernel, then linked under its name.
bool copy_file_as_made(const std::string& from, const std::string& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st {};
  bool ok = ::fstat(in, &st) == 0;
  std::unique_ptr<vrlp::io::FileSink> out = ok ? vrlp::io::FileSink::create(to) : nullptr;
  ok = out && out->copy_from(in, 0, uint64_t(st.st_size)) && out->commit();
  ::close(in);
  return ok;
}

// The time of copying a file, or every file of a folder, to a fresh place
// beside it (removed again); as_made copies each file as the program makes
// its output files.
double copy_time(const std::string& source, const std::string& scratch, double* cpu = nullptr, bool as_made = false) {
  std::error_code ec;
  fs::remove_all(scratch, ec);
  fs::create_directories(scratch, ec);
  const double cpu0 = cpu_seconds();
  const auto t0 = std::chrono::steady_clock::now();
  if (fs::is_directory(source)) {
    for (const auto& e : fs::recursive_directory_iterator(source)) {
      const std::string to = scratch + "/" + e.path().lexically_relative(source).string();
      if (e.is_directory()) fs::create_directories(to, ec);
      else if (e.is_regular_file()) as_made ? copy_file_as_made(e.path().string(), to) : copy_file(e.path().string(), to);
    }
  } else {
    copy_file(source, scratch + "/" + fs::path(source).filename().string());
  }
  const double t = seconds_since(t0);
  if (cpu) *cpu = cpu_seconds() - cpu0;
  fs::remove_all(scratch, ec);
  return t;
}

struct Output {
  size_t files = 0;
  uintmax_t bytes = 0;
};
Output output_of(const std::string& folder) {
  Output o;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(folder, ec))
    if (e.is_regular_file()) {
      ++o.files;
      o.bytes += e.file_size();
    }
  return o;
}

// Chooses how the bank is opened: by its contents, or, when no format
// recognises it, through the source filter of a format whose head test takes it.
void choose_source(SF2& into, BankList& list, const std::string& bank) {
  vrlp::formats::choose_filter_for_file(into, list, bank);
}

// Whether a format recognises the file by its contents, or a source filter's
// head test takes it (as choose_source opens it).
bool opens_as_bank(const std::string& bank) {
  auto file = vrlp::io::FileSource::open(bank);
  if (!file) return false;
  if (SF2::identify_file(*file, bank) != SOURCE_NONE) return true;
  SF2 probe;
  BankList list;
  choose_source(probe, list, bank);
  return list.all_formats == 0;
}

// One file opened as the program opens it, timed from a fresh peak of
// resident memory.
struct TimedOpen {
  bool opened = false;
  std::string error;
  double seconds = 0, cpu = 0;
  long peak_kib = 0;
};
TimedOpen open_timed(vrlp::BankDocument& doc, const std::string& path) {
  TForm1State form;
  form.FPathList.push_back({false, path});
  form.FBankIndex = 0;
  choose_source(doc.bank(), form, path);
  reset_peak_rss();
  TimedOpen r;
  const double cpu0 = cpu_seconds();
  const auto t0 = std::chrono::steady_clock::now();
  r.opened = open_bank(doc, form, 0, &r.error);
  r.seconds = seconds_since(t0);
  r.cpu = cpu_seconds() - cpu0;
  r.peak_kib = job_peak_rss_kib();
  return r;
}

// A SoundFont of at least min_bytes of sample data made of the bank: the
// same presets and instruments, each sample's frames repeated as often as it
// takes (its loop stays where it was, in the first round), so that the
// largest sample grows as much as the bank.
int make_big_bank(const std::string& bank, const std::string& target, uint64_t min_bytes) {
  std::vector<uint8_t> d;
  {
    auto f = vrlp::io::FileSource::open(bank);
    if (!f || f->size() > (uint64_t(1) << 31)) return std::fprintf(stderr, "cannot read %s\n", bank.c_str()), 1;
    d.resize(size_t(f->size()));
    if (!f->read_exact(0, d.data(), d.size())) return std::fprintf(stderr, "cannot read %s\n", bank.c_str()), 1;
  }
  auto u32 = [&](size_t at) { return uint32_t(d[at] | d[at + 1] << 8 | d[at + 2] << 16 | uint32_t(d[at + 3]) << 24); };
  // The chunks of the three lists, and where the lists lie.
  struct Part {
    size_t at = 0, size = 0;
  };
  std::map<std::string, Part> parts;
  for (size_t at = 12; at + 12 <= d.size();) {
    const size_t size = u32(at + 4);
    if (std::memcmp(&d[at], "LIST", 4) == 0) {
      parts[std::string(reinterpret_cast<const char*>(&d[at + 8]), 4)] = {at, std::min(size + 8, d.size() - at)};
      for (size_t c = at + 12; c + 8 <= at + 8 + size && c + 8 <= d.size();) {
        const size_t n = u32(c + 4);
        parts[std::string(reinterpret_cast<const char*>(&d[c]), 4)] = {c + 8, std::min(n, d.size() - c - 8)};
        c += 8 + n + (n & 1);
      }
    }
    at += 8 + size + (size & 1);
  }
  for (const char* id : {"INFO", "pdta", "smpl", "shdr"})
    if (!parts.count(id)) return std::fprintf(stderr, "%s: no %s chunk\n", bank.c_str(), id), 1;
  const Part smpl = parts["smpl"], shdr = parts["shdr"];
  const uint32_t rounds = uint32_t(std::max<uint64_t>(1, (min_bytes + smpl.size - 1) / std::max<size_t>(smpl.size, 2)));

  // New places for the samples: each its frames rounds times, then 46 silent frames.
  const size_t S = shdr.size / 46 - 1;
  std::vector<uint8_t> headers(d.begin() + ptrdiff_t(shdr.at), d.begin() + ptrdiff_t(shdr.at + shdr.size));
  std::vector<std::pair<uint64_t, uint64_t>> spans;  // bytes of the old data
  uint64_t frames = 0;
  for (size_t i = 0; i < S; ++i) {
    uint8_t* h = headers.data() + 46 * i;
    const uint32_t start = vrlp::io::get_u32le(h + 20), end = vrlp::io::get_u32le(h + 24);
    const bool rom = vrlp::io::get_u16le(h + 44) & 0x8000;
    if (rom || end <= start || uint64_t(end) * 2 > smpl.size) continue;
    const uint64_t length = end - start;
    if (frames + length * rounds + 46 > 0x7FFFFFFF) return std::fprintf(stderr, "the bank would be too large\n"), 1;
    const uint32_t moved = uint32_t(frames);
    vrlp::io::put_u32le(h + 20, moved);
    vrlp::io::put_u32le(h + 24, uint32_t(moved + length * rounds));
    for (int k = 28; k <= 32; k += 4) vrlp::io::put_u32le(h + k, vrlp::io::get_u32le(h + k) - start + moved);
    spans.push_back({smpl.at + 2 * uint64_t(start), 2 * length});
    frames += length * rounds + 46;
  }
  const uint64_t data = 2 * frames;

  vrlp::io::ByteWriter head, tail;
  const Part pdta = parts["pdta"], info = parts["INFO"];
  // The hydra as it was, but for the sample headers.
  tail.raw(&d[pdta.at], shdr.at - pdta.at);
  tail.raw(headers.data(), headers.size());
  tail.raw(&d[shdr.at + shdr.size], pdta.at + pdta.size - (shdr.at + shdr.size));
  const uint64_t riff = 4 + info.size + 12 + 8 + data + tail.size();
  if (riff > 0xFFFFFFFFu) return std::fprintf(stderr, "the bank would exceed 4 GB\n"), 1;
  head.raw("RIFF", 4);
  head.u32le(uint32_t(riff));
  head.raw("sfbk", 4);
  head.raw(&d[info.at], info.size);
  head.raw("LIST", 4);
  head.u32le(uint32_t(4 + 8 + data));
  head.raw("sdta", 4);
  head.raw("smpl", 4);
  head.u32le(uint32_t(data));

  const int in_fd = ::open(bank.c_str(), O_RDONLY | O_CLOEXEC);
  const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool ok = in_fd >= 0 && out >= 0;
  ok = ok && ::write(out, head.bytes().data(), head.size()) == ssize_t(head.size());
  const std::vector<uint8_t> silence(92, 0);
  for (const auto& [at, bytes] : spans) {
    for (uint32_t k = 0; ok && k < rounds; ++k) {
      off_t from = off_t(at);
      for (uint64_t left = bytes; ok && left > 0;) {
        ssize_t n = ::copy_file_range(in_fd, &from, out, nullptr, size_t(left), 0);
        if (n <= 0) {
          // Where the kernel will not copy: read and write here.
          std::vector<uint8_t> buf(size_t(std::min<uint64_t>(left, uint64_t(1) << 20)));
          n = ::pread(in_fd, buf.data(), buf.size(), from);
          ok = n > 0 && ::write(out, buf.data(), size_t(n)) == n;
          from += n > 0 ? n : 0;
        }
        left -= n > 0 ? uint64_t(n) : left;
      }
    }
    ok = ok && ::write(out, silence.data(), silence.size()) == ssize_t(silence.size());
  }
  ok = ok && ::write(out, tail.bytes().data(), tail.size()) == ssize_t(tail.size());
  if (out >= 0) ok = ::close(out) == 0 && ok;
  if (in_fd >= 0) ::close(in_fd);
  if (!ok) return std::fprintf(stderr, "cannot write %s\n", target.c_str()), 1;
  std::printf("bigbank  %s: each sample %u times, %zu samples, %llu bytes of sample data\n", target.c_str(), rounds, S,
              static_cast<unsigned long long>(data));
  return 0;
}

// Every preset written as a Solton MS sound with the editor's defaults.
int write_solton_sounds(const std::string& bank, const std::string& folder) {
  vrlp::BankDocument doc;
  SF2& model = doc.bank();
  TForm1State form;
  form.FPathList.push_back({false, bank});
  form.FBankIndex = 0;
  choose_source(model, form, bank);
  auto t0 = std::chrono::steady_clock::now();
  std::string error;
  if (!open_bank(doc, form, 0, &error)) {
    std::fprintf(stderr, "open failed: %s\n", error.empty() ? "no reader ran" : error.c_str());
    return 1;
  }
  const double t_open = seconds_since(t0);
  t0 = std::chrono::steady_clock::now();
  vrlp::formats::ModelSamples samples(model, form);
  int written = 0, skipped = 0;
  int64_t bytes = 0;
  for (uint32_t p = 1; p <= model.preset_count; ++p) {
    form.FCurPreset = int32_t(p);
    form.FCurLayer = -1;
    vrlp::formats::snd::SoltonStep1 step1;
    step1.ShowDefaults({model, form});
    if (!step1.FEnterEnabled) {
      ++skipped;
      continue;
    }
    vrlp::formats::snd::SoltonStep2 step2;
    step2.Prepare({model, form}, step1, "Solton MS Sound Editor");
    std::string path = folder + "/" + step2.FSoundName + ".snd";
    if (vrlp::name_taken(path)) path = vrlp::free_numbered_path(folder + "/" + step2.FSoundName, ".snd");
    const auto r = step2.WriteSndFile({model, samples, nullptr, model.source_format, 0, path});
    if (!r.ok) {
      std::fprintf(stderr, "preset %u: %s\n", p, r.error.c_str());
      ++skipped;
      continue;
    }
    ++written;
    bytes += r.size;
  }
  const double t_write = seconds_since(t0);
  std::printf("bank     %s (%u presets, %u samples)\n", bank.c_str(), model.preset_count, model.sample_count);
  std::printf("open     %.3f s\n", t_open);
  std::printf("solton   %.3f s  -> %s (%d sounds, %lld bytes; %d presets do not fit)  peak rss %ld KiB\n", t_write,
              folder.c_str(), written, static_cast<long long>(bytes), skipped, peak_rss_kib());
  return written > 0 ? 0 : 1;
}

// The instrument's text with 2 GiB of blanks behind it, and the texts near
// the limit (see JOB "nkibomb" above), each written and opened.
int open_kontakt_bomb(const std::string& instrument, const std::string& folder) {
  std::vector<uint8_t> file;
  {
    auto f = vrlp::io::FileSource::open(instrument);
    if (f && f->size() < (uint64_t(64) << 20)) {
      file.resize(size_t(f->size()));
      if (!f->read_exact(0, file.data(), file.size())) file.clear();
    }
  }
  KONTAKT kontakt;
  bool incomplete = false;
  if (file.empty() || kontakt.unpack(file, incomplete) != 0 || kontakt.xml_text.empty()) {
    std::fprintf(stderr, "%s holds no Kontakt instrument text\n", instrument.c_str());
    return 2;
  }
  const std::string& text = kontakt.xml_text;
  // Where the first name attribute's text begins, and the first tag after the program's.
  const size_t name = text.find("name=\"") + 6, inside = text.find('>', text.find("<NiSS_Program")) + 1;
  if (name < 6 || inside == 0) {
    std::fprintf(stderr, "%s holds no Kontakt 1 program\n", instrument.c_str());
    return 2;
  }
  const struct {
    const char* suffix;
    const char* what;
    std::vector<uint8_t> bytes;
    bool refused;
  } files[] = {
      {"-bomb", "2 GiB of blanks after it", vrlp::test::blank_bomb(text, 2048), true},
      {"-blanks", "250 MiB of blanks after it", vrlp::test::blank_bomb(text, 250), false},
      {"-attribute", "a name attribute of 200 MiB", vrlp::test::repeat_bomb(text.substr(0, name), "a", 200, text.substr(name)),
       false},
      {"-nested", "40 M nested elements in the program",
       vrlp::test::repeat_bomb(text.substr(0, inside), "<a>", 120, text.substr(inside)), false},
  };
  std::error_code ec;
  fs::create_directories(folder, ec);
  int rc = 0;
  for (const auto& f : files) {
    const std::string path = folder + "/" + fs::path(instrument).stem().string() + f.suffix + ".nki";
    if (f.bytes.empty() || !vrlp::io::write_file_atomically(path, f.bytes, nullptr, vrlp::io::Existing::Replace)) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 2;
    }
    vrlp::BankDocument doc;
    const TimedOpen r = open_timed(doc, path);
    std::printf("nkibomb  %s (%zu bytes: the text, %zu bytes, with %s)  open %.3f s  cpu %.3f s  peak rss %ld KiB  %s\n",
                path.c_str(), f.bytes.size(), text.size(), f.what, r.seconds, r.cpu, r.peak_kib,
                r.opened ? "OPENED" : ("refused: " + r.error).c_str());
    std::fflush(stdout);
    if (r.opened == f.refused) rc = 1;
  }
  return rc;
}

// A mono 16-bit WAV of 100 silent frames.
std::vector<uint8_t> silent_wave() {
  vrlp::io::ByteWriter w;
  w.raw("RIFF", 4);
  w.u32le(36 + 200);
  w.raw("WAVEfmt ", 8);
  for (uint32_t v : {16u, 0x00010001u, 44100u, 88200u, 0x00100002u}) w.u32le(v);
  w.raw("data", 4);
  w.u32le(200);
  w.zeros(200);
  return w.bytes();
}

// Opens SFZ texts of many regions, many samples and bare headers, one by one,
// through the bank opener (see JOB "sfz" above).
int open_sfz_texts(const std::string& folder) {
  std::error_code ec;
  fs::remove_all(folder + "/sfz", ec);
  for (const char* d : {"present", "missing", "hostile"}) fs::create_directories(folder + "/sfz/" + d, ec);
  const std::string root = folder + "/sfz/";
  const std::vector<uint8_t> wave = silent_wave();
  auto put = [](const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    const bool ok = f && std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (f) std::fclose(f);
    return ok;
  };
  if (!put(root + "present/s.wav", std::string(wave.begin(), wave.end()))) return 1;
  const int N = 64000;
  std::string many;
  char line[96];
  for (int i = 0; i < N; ++i) {
    std::snprintf(line, sizeof line, "<region> sample=s%05d.wav lokey=%d hikey=%d lovel=%d\n", i, i % 128, i % 128,
                  1 + i / 128 % 127);
    many += line;
    if (::link((root + "present/s.wav").c_str(), (root + "present/s" + std::string(line + 17, 5) + ".wav").c_str()) != 0)
      return std::fprintf(stderr, "cannot link the sample files\n"), 1;
  }
  const size_t MB2 = size_t(2) << 20;
  auto repeat = [&](const std::string& piece, size_t bytes) {
    std::string t;
    t.reserve(bytes + piece.size());
    while (t.size() + piece.size() <= bytes) t += piece;
    return t;
  };
  std::string global = "<global>";
  for (int i = 0; global.size() < MB2 / 2; ++i) global += i % 2 ? " ampeg_release=1.5" : " cutoff=1000 locc7=10";
  global += "\n" + repeat("<group>lokey=40<region>sample=s.wav\n", MB2 / 2);
  const std::vector<std::pair<std::string, std::string>> texts = {
      {"present/present.sfz", many},
      {"missing/missing.sfz", many},
      {"hostile/bare-regions.sfz", repeat("<region>", MB2)},
      {"hostile/bare-groups.sfz", repeat("<group>", MB2)},
      {"hostile/one-sample.sfz", repeat("<region>sample=s.wav\n", MB2)},
      {"present/big-global.sfz", global},
  };
  for (const auto& [name, text] : texts) {
    const std::string path = root + name;
    if (!put(path, text)) return std::fprintf(stderr, "cannot write %s\n", path.c_str()), 1;
    vrlp::BankDocument doc;
    const SF2& model = doc.bank();
    const TimedOpen r = open_timed(doc, path);
    std::printf("sfz %-26s %8zu bytes  open %7.3f s  cpu %7.3f s  peak rss %7ld KiB  ", name.c_str(), text.size(),
                r.seconds, r.cpu, r.peak_kib);
    if (r.opened)
      std::printf("%u layers, %u zones, %u samples\n", model.layer_count, model.zone_count, model.sample_count);
    else
      std::printf("refused: %s\n", r.error.c_str());
    std::fflush(stdout);
  }
  return 0;
}

std::string failure_detail(const vrlp::convert::RunResult& r);

// The SFZ text at path opened and written as one SFZ instrument into out,
// its regions grouped by layer.
bool write_sfz_by_layer(const std::string& path, const std::string& out, std::string& detail) {
  vrlp::BankDocument doc;
  SF2& model = doc.bank();
  TForm1State form;
  form.FPathList.push_back({false, path});
  form.FBankIndex = 0;
  choose_source(model, form, path);
  std::string error;
  if (!open_bank(doc, form, 0, &error)) {
    detail = "FAILED (open: " + error + ")";
    return false;
  }
  form.settings.SfzGroupBy = 2;
  vrlp::formats::WriterCall call;
  call.key = "sfzet_wave";
  call.preset = 1;
  call.path = out + "/" + fs::path(path).stem().string() + ".sfz";
  const vrlp::formats::WriteResult written = vrlp::formats::run_writer(model, form, call);
  if (!written.ok) detail = "FAILED (" + written.error + ")";
  return written.ok;
}

// Converts texts of many one-region layers with every program and bank key
// (see JOB "layers" above).
int convert_layer_texts(const std::string& folder) {
  std::error_code ec;
  const std::string root = folder + "/layers/";
  fs::remove_all(root, ec);
  fs::create_directories(root, ec);
  const std::vector<uint8_t> wave = silent_wave();
  if (!vrlp::io::write_file_atomically(root + "s.wav", wave, nullptr, vrlp::io::Existing::Replace))
    return std::fprintf(stderr, "cannot write %s\n", (root + "s.wav").c_str()), 1;
  vrlp::convert::IWriterRegistry& writers = vrlp::convert::program_writers();
  const char* const keys[] = {"sfzet_wave", "sf2Bank",  "dlsBank",      "gigBank",      "gig3Bank",     "newformat",
                              "halion",     "emulatorx", "kontaktStruct", "kontaktParam", "kontaktMode3", "akp16",
                              "sts",        "tyros",    "ds404",        "stank",        "renoise",      "wusik"};
  vrlp::BankDocument document;
  int rc = 0;
  // A key that takes longer than this at one size is not run at the larger ones.
  constexpr double too_slow = 30;
  std::set<std::string> slow;
  for (const int pairs : {2500, 20000, 60000}) {
    std::string text;
    for (int i = 0; i < pairs; ++i) text += "<group>\n<region> sample=s.wav\n";
    const std::string path = root + "layers-" + std::to_string(pairs) + ".sfz";
    if (!vrlp::io::write_file_atomically(path, std::vector<uint8_t>(text.begin(), text.end()), nullptr,
                                         vrlp::io::Existing::Replace))
      return std::fprintf(stderr, "cannot write %s\n", path.c_str()), 1;
    for (const char* key : keys) {
      if (!writers.has(key)) continue;
      if (slow.count(key)) {
        std::printf("layers %6d pairs  %-13s not run (over %.0f s of processor time at fewer pairs)\n", pairs, key,
                    too_slow);
        continue;
      }
      const std::string out = root + key + "-" + std::to_string(pairs);
      fs::create_directories(out, ec);
      BankList filter;
      choose_source(document.bank(), filter, path);
      reset_peak_rss();
      const double cpu0 = cpu_seconds();
      const auto t0 = std::chrono::steady_clock::now();
      const vrlp::convert::RunResult r =
          vrlp::convert::convert_bank_headless(document.bank(), path, key, out, writers, vrlp::convert::model_ops());
      const double t = seconds_since(t0), cpu = cpu_seconds() - cpu0;
      const long rss = job_peak_rss_kib();
      const Output o = output_of(out);
      const bool ok = r.ran && r.banks_failed == 0 && r.files_failed == 0;
      std::printf("layers %6d pairs  %-13s %8.3f s  cpu %8.3f s  peak rss %7ld KiB  %zu files, %ju bytes  %s\n", pairs,
                  key, t, cpu, rss, o.files, o.bytes, ok ? "" : failure_detail(r).c_str());
      std::fflush(stdout);
      if (!ok) rc = 1;
      if (cpu > too_slow) slow.insert(key);
      fs::remove_all(out, ec);
    }
    {
      const std::string out = root + "sfzet_layer-" + std::to_string(pairs);
      fs::create_directories(out, ec);
      reset_peak_rss();
      const double cpu0 = cpu_seconds();
      const auto t0 = std::chrono::steady_clock::now();
      std::string detail;
      const bool ok = write_sfz_by_layer(path, out, detail);
      const double t = seconds_since(t0), cpu = cpu_seconds() - cpu0;
      const long rss = job_peak_rss_kib();
      const Output o = output_of(out);
      std::printf("layers %6d pairs  %-13s %8.3f s  cpu %8.3f s  peak rss %7ld KiB  %zu files, %ju bytes  %s\n", pairs,
                  "sfzet_layer", t, cpu, rss, o.files, o.bytes, detail.c_str());
      std::fflush(stdout);
      if (!ok) rc = 1;
      fs::remove_all(out, ec);
    }
  }
  return rc;
}

// The whole text of a Kontakt 1 instrument: its zlib stream after the
// 36-byte header, inflated. Empty if it cannot be read.
std::string kontakt1_text(const std::string& path) {
  std::vector<uint8_t> file;
  auto f = vrlp::io::FileSource::open(path);
  if (!f || f->size() <= 36) return {};
  file.resize(size_t(f->size()));
  if (!f->read_exact(0, file.data(), file.size())) return {};
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return {};
  zs.next_in = file.data() + 36;
  zs.avail_in = uInt(file.size() - 36);
  std::string text;
  int rc = Z_OK;
  while (rc == Z_OK) {
    char out[1 << 16];
    zs.next_out = reinterpret_cast<Bytef*>(out);
    zs.avail_out = sizeof out;
    rc = inflate(&zs, Z_NO_FLUSH);
    text.append(out, sizeof out - zs.avail_out);
  }
  inflateEnd(&zs);
  return rc == Z_STREAM_END ? text : std::string();
}

// A Kontakt 1 instrument of the pieces' text, compressed as it is given.
class Kontakt1Maker {
 public:
  Kontakt1Maker() : file_(36, 0) { ok_ = deflateInit(&zs_, Z_DEFAULT_COMPRESSION) == Z_OK; }
  ~Kontakt1Maker() { deflateEnd(&zs_); }
  void put(const std::string& piece) { run(piece, Z_NO_FLUSH); }
  // The file, or empty when zlib failed.
  std::vector<uint8_t> finish() {
    run({}, Z_FINISH);
    return ok_ ? std::move(file_) : std::vector<uint8_t>();
  }

 private:
  z_stream zs_{};
  std::vector<uint8_t> file_;
  bool ok_ = false;
  void run(const std::string& piece, int flush) {
    zs_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
    zs_.avail_in = uInt(piece.size());
    for (int rc = Z_OK; ok_ && (zs_.avail_in > 0 || (flush == Z_FINISH && rc != Z_STREAM_END));) {
      const size_t at = file_.size();
      file_.resize(at + (size_t(1) << 16));
      zs_.next_out = file_.data() + at;
      zs_.avail_out = uInt(size_t(1) << 16);
      rc = deflate(&zs_, flush);
      file_.resize(file_.size() - zs_.avail_out);
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) ok_ = false;
    }
  }
};

// Kontakt instruments of many zones, opened and converted (see JOB
// "nkizones" above): an instrument of one zone is written from an SFZ text,
// and its zone repeated, numbered, in the text of each larger one.
int open_kontakt_zones(const std::string& folder) {
  std::error_code ec;
  const std::string root = folder + "/nkizones/";
  fs::remove_all(root, ec);
  fs::create_directories(root + "made", ec);
  const std::string one = "<group>\n<region> sample=s.wav\n", sfz = root + "one.sfz";
  if (!vrlp::io::write_file_atomically(root + "s.wav", silent_wave(), nullptr, vrlp::io::Existing::Replace) ||
      !vrlp::io::write_file_atomically(sfz, std::vector<uint8_t>(one.begin(), one.end()), nullptr,
                                       vrlp::io::Existing::Replace))
    return std::fprintf(stderr, "cannot write into %s\n", root.c_str()), 1;
  vrlp::convert::IWriterRegistry& writers = vrlp::convert::program_writers();
  vrlp::BankDocument document;
  {
    BankList filter;
    choose_source(document.bank(), filter, sfz);
    const vrlp::convert::RunResult w = vrlp::convert::convert_bank_headless(
        document.bank(), sfz, "kontaktParam", root + "made", writers, vrlp::convert::model_ops());
    if (!w.ran || w.files_failed) return std::fprintf(stderr, "cannot write the instrument of one zone\n"), 1;
  }
  std::string text;
  for (const auto& e : fs::directory_iterator(root + "made", ec))
    if (e.path().extension() == ".nki") text = kontakt1_text(e.path().string());
  const size_t zone = text.find("<NiSS_Zone "), closed = text.find("</NiSS_Zone>");
  const size_t after = closed == std::string::npos ? closed : text.find('<', closed + 1);
  if (zone == std::string::npos || after == std::string::npos || zone > closed)
    return std::fprintf(stderr, "the instrument of one zone has no zone\n"), 1;
  const std::string head = text.substr(0, zone), piece = text.substr(zone, after - zone), tail = text.substr(after);
  const size_t number = piece.find("index=\"") + 7, number_end = piece.find('"', number);
  if (number < 7 || number_end == std::string::npos) return std::fprintf(stderr, "the zone has no index\n"), 1;
  int rc = 0;
  for (const int zones : {32497, 135422}) {
    const std::string name = "zones-" + std::to_string(zones);
    // Beside the instrument of one zone, whose sample the zones name.
    const std::string nki = root + "made/" + name + ".nki";
    {
      Kontakt1Maker maker;
      maker.put(head);
      for (int i = 0; i < zones; ++i)
        maker.put(piece.substr(0, number) + std::to_string(i) + piece.substr(number_end));
      maker.put(tail);
      if (!vrlp::io::write_file_atomically(nki, maker.finish(), nullptr, vrlp::io::Existing::Replace))
        return std::fprintf(stderr, "cannot write %s\n", nki.c_str()), 1;
    }
    uint64_t text_size = 0;
    {
      KONTAKT kontakt;
      bool incomplete = false;
      auto f = vrlp::io::FileSource::open(nki);
      if (f && kontakt.unpack(*f, incomplete) == 0) text_size = kontakt.text_size;
    }
    {
      vrlp::BankDocument doc;
      const SF2& model = doc.bank();
      const TimedOpen r = open_timed(doc, nki);
      std::printf("nkizones %6d zones (%ju bytes of text)  open     %7.3f s  cpu %7.3f s  peak rss %7ld KiB  ", zones,
                  uintmax_t(text_size), r.seconds, r.cpu, r.peak_kib);
      if (r.opened)
        std::printf("%u layers, %u zones, %u samples\n", model.layer_count, model.zone_count, model.sample_count);
      else
        std::printf("refused: %s\n", r.error.c_str());
      if (!r.opened || model.zone_count != uint32_t(zones)) rc = 1;
    }
    std::fflush(stdout);
    const std::string out = root + name + "-sf2Bank";
    fs::create_directories(out, ec);
    BankList nki_filter;
    choose_source(document.bank(), nki_filter, nki);
    reset_peak_rss();
    const double cpu0 = cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    const vrlp::convert::RunResult r =
        vrlp::convert::convert_bank_headless(document.bank(), nki, "sf2Bank", out, writers, vrlp::convert::model_ops());
    const double t = seconds_since(t0), cpu = cpu_seconds() - cpu0;
    const long rss = job_peak_rss_kib();
    const Output o = output_of(out);
    const bool ok = r.ran && r.banks_failed == 0 && r.files_failed == 0;
    std::string said = ok ? std::string() : failure_detail(r);
    if (!r.said.empty() && r.ran) said += ": " + r.said;
    for (char& c : said)
      if (c == '\r' || c == '\n') c = ' ';
    std::printf("nkizones %6d zones  sf2Bank  %7.3f s  cpu %7.3f s  peak rss %7ld KiB  %zu files, %ju bytes  %s\n",
                zones, t, cpu, rss, o.files, o.bytes, said.c_str());
    std::fflush(stdout);
    fs::remove_all(out, ec);
  }
  return rc;
}

// The bank opened and written back with the key's bank writer, the two steps
// timed together (the copy is of the bank file).
bool open_and_write(const std::string& bank, const std::string& folder, double& seconds, std::string& detail) {
  const vrlp::formats::DestKey* writer = vrlp::formats::find_dest_key("sf2Bank");
  if (!writer || !writer->write) return false;
  vrlp::BankDocument doc;
  SF2& model = doc.bank();
  TForm1State form;
  form.FDestFormat = "sf2Bank";
  form.FPathList.push_back({false, bank});
  form.FBankIndex = 0;
  choose_source(model, form, bank);
  const auto t0 = std::chrono::steady_clock::now();
  std::string error;
  if (!open_bank(doc, form, 0, &error)) {
    detail = "open failed: " + (error.empty() ? std::string("no reader ran") : error);
    return false;
  }
  const double t_open = seconds_since(t0);
  for (uint32_t p = 1; p <= model.preset_count; ++p) model.presets[p].export_mark = 1;
  for (uint32_t l = 0; l < model.layer_count; ++l) model.layers[l].export_mark = 1;
  for (uint32_t s = 0; s < model.sample_count; ++s) model.samples[s].export_mark = 1;
  vrlp::formats::WriterCall call;
  call.key = "sf2Bank";
  call.path = folder + "/" + fs::path(bank).stem().string() + writer->extension;
  const vrlp::formats::WriteResult written = vrlp::formats::run_writer(model, form, call);
  seconds = seconds_since(t0);
  char text[200];
  std::snprintf(text, sizeof text, "(open %.3f s, write %.3f s; %u presets, %u samples)", t_open, seconds - t_open,
                model.preset_count, model.sample_count);
  detail = text;
  if (!written.ok) detail += "  write failed: " + written.error;
  return written.ok;
}

// Why a conversion job failed: the files it lost, or why it did not run
// (the first message it showed, on one line).
std::string failure_detail(const vrlp::convert::RunResult& r) {
  std::string said = r.said;
  for (char& c : said)
    if (c == '\r' || c == '\n') c = ' ';
  said.erase(std::unique(said.begin(), said.end(), [](char a, char b) { return a == ' ' && b == ' '; }), said.end());
  if (!r.ran) return "FAILED (not run" + (said.empty() ? std::string() : ": " + said) + ")";
  return "FAILED (" + std::to_string(r.files_failed) + " files not written" +
         (r.samples_left_out ? ", " + std::to_string(r.samples_left_out) + " samples left out" : std::string()) +
         (r.banks_failed ? ", " + std::to_string(r.banks_failed) + " banks not read" : std::string()) + ")";
}

// The failures the writers tell of while it lives (a file given up, a
// program left out of a bank file), each printed; samples left out of the
// files written are not counted.
class CountedFailures : public vrlp::IWriteFailures {
 public:
  CountedFailures() : outer_(vrlp::host().write_failures) { vrlp::host().write_failures = this; }
  ~CountedFailures() override { vrlp::host().write_failures = outer_; }
  CountedFailures(const CountedFailures&) = delete;
  CountedFailures& operator=(const CountedFailures&) = delete;
  void file_failed(const std::string& path, const std::string& message, int error) override {
    (void)path;
    if (error == vrlp::formats::SAMPLE_LEFT_OUT) return;
    ++count;
    std::fprintf(stderr, "failed: %s\n", message.c_str());
  }
  std::atomic<int> count{0};

 private:
  vrlp::IWriteFailures* outer_;
};

// Every bank of the disc image the disc source holds (opened as the window
// opens an image, browser::open_disc_image; source is its kind, AKAI or
// E-mu) read and written with the key's bank writer.
int convert_disc(const std::string& image, int32_t source, const std::string& key, const std::string& folder) {
  const vrlp::formats::DestKey* writer = vrlp::formats::find_dest_key(key);
  const vrlp::formats::FormatDescriptor* f = vrlp::formats::find_format(source);
  if (!writer || !writer->write || !f || !f->disc_tree || !f->disc_listing) {
    std::fprintf(stderr, "no writer for the destination key \"%s\"\n", key.c_str());
    return 2;
  }
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  vrlp::disks::DiscSource& disc = vrlp::disks::main_disc();
  std::string error;
  disc.read_capacity(&error);
  if (!error.empty()) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  vrlp::BankDocument doc;
  SF2& model = doc.bank();
  TForm1State form;
  form.FDestFormat = key;
  form.all_formats = 0;
  model.source_format = source;
  double t_open = 0, t_write = 0;
  int banks = 0, failed = 0, empty = 0;
  CountedFailures failures;
  const auto folders = f->disc_tree(disc, form.settings);
  for (size_t node = 0; node < folders.size(); ++node) {
    const std::vector<std::string> names = f->disc_listing(disc, int(node), form.settings);
    for (size_t n = 0; n < names.size(); ++n) {
      auto t0 = std::chrono::steady_clock::now();
      if (!open_bank(doc, form, int32_t(n), &error)) {
        std::fprintf(stderr, "open failed: %s / %s: %s\n", folders[node].text.c_str(), names[n].c_str(), error.c_str());
        ++failed;
        continue;
      }
      t_open += seconds_since(t0);
      // A bank of nothing (an empty AKAI volume) the window shows empty, with nothing to write.
      if (model.preset_count == 0 && model.sample_count == 0) {
        std::printf("bank     %s / %s: empty\n", folders[node].text.c_str(), names[n].c_str());
        ++empty;
        continue;
      }
      for (uint32_t p = 1; p <= model.preset_count; ++p) model.presets[p].export_mark = 1;
      for (uint32_t l = 0; l < model.layer_count; ++l) model.layers[l].export_mark = 1;
      for (uint32_t s = 0; s < model.sample_count; ++s) model.samples[s].export_mark = 1;
      // A key that writes a file a preset is given each preset in turn, as
      // Convert gives them (one file each, named after the preset); a bank
      // key the whole volume at once.
      const bool per_preset = writer->output == vrlp::formats::Output::EachPreset ||
                              writer->output == vrlp::formats::Output::MarkedPresets;
      const std::string base = folder + "/" + folders[node].text + " - " + names[n];
      bool ok = true;
      const int failed_before = failures.count;
      const uint32_t calls = per_preset ? model.preset_count : 1;
      // The volume's calls are one conversion: a key that gathers its
      // presets into one bank file (Wusikstation's) adds each to the same.
      vrlp::formats::ConversionRun run;
      for (uint32_t p = 1; p <= calls; ++p) {
        vrlp::formats::WriterCall call;
        call.key = key;
        call.bank_index = int32_t(n);
        call.preset = per_preset ? int32_t(p) : 0;
        call.run = &run;
        call.path = (per_preset && !writer->one_file_per_bank ? base + " - " + get_text(model.presets[p].name) : base) +
                    writer->extension;
        t0 = std::chrono::steady_clock::now();
        const vrlp::formats::WriteResult written = vrlp::formats::run_writer(model, form, call);
        t_write += seconds_since(t0);
        if (!written.ok) {
          std::fprintf(stderr, "write failed: %s\n", written.error.c_str());
          ok = false;
          continue;
        }
        print_status_lines();
        std::printf("bank     %s / %s (%u presets, %u zones, %u samples) -> %s (%d bytes)\n",
                    folders[node].text.c_str(), names[n].c_str(), model.preset_count, model.zone_count,
                    model.sample_count, call.path.c_str(), int(call.written_size));
      }
      if (failures.count > failed_before) ok = false;
      if (ok) ++banks;
      else ++failed;
    }
  }
  print_status_lines();
  std::printf("disc     %s: %d banks written, %d failed, %d empty\n", image.c_str(), banks, failed, empty);
  std::printf("open     %.3f s\n", t_open);
  std::printf("write    %.3f s\n", t_write);
  std::printf("peak rss %ld KiB\n", peak_rss_kib());
  return failed == 0 && banks > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const bool verbose = argc == 5 && std::strcmp(argv[1], "-v") == 0;
  if (argc != 4 && !verbose) {
    std::fprintf(stderr, "usage: %s [-v] BANKFILE JOB|all OUTFOLDER\n  JOB: direct, tree, solton, sfz, layers, nkizones, or a destination key\n  -v: the status lines of each job before its figures\n", argv[0]);
    return 2;
  }
  if (verbose) ++argv;
  const std::string bank = argv[1], job = argv[2], folder = argv[3];
  static StatusList status_list;  // outlives every job, to the program's exit
  if (verbose) {
    g_status = &status_list;
    vrlp::host().progress = &status_list;
  }
  if (const char* rule = std::getenv("VRLP_SECOND_THREADS")) {
    const std::string r = rule;
    if (r == "always") vrlp::formats::set_second_threads(vrlp::formats::SecondThreads::Always);
    if (r == "never") vrlp::formats::set_second_threads(vrlp::formats::SecondThreads::Never);
  }
  if (job == "bigbank") {
    std::error_code ec;
    fs::create_directories(folder, ec);
    return make_big_bank(bank, folder + "/" + fs::path(bank).stem().string() + "-1GB.sf2", uint64_t(1000000000));
  }
  if (job == "nkibomb") return open_kontakt_bomb(bank, folder);
  if (job == "solton") {
    // Into OUTFOLDER/solton, emptied first, as every other job writes.
    const std::string out = folder + "/solton";
    std::error_code ec;
    fs::remove_all(out, ec);
    fs::create_directories(out, ec);
    return write_solton_sounds(bank, out);
  }
  if (job == "sfz") return open_sfz_texts(folder);
  if (job == "layers") return convert_layer_texts(folder);
  if (job == "nkizones") return open_kontakt_zones(folder);
  vrlp::convert::IWriterRegistry& writers = vrlp::convert::program_writers();
  std::vector<std::string> jobs;
  if (job == "all") {
    for (const char* j : {"direct", "sf2Bank", "sf2Instr", "tree", "wav", "aif", "flac"})
      if (std::string(j) == "direct" || std::string(j) == "tree" || writers.has(j)) jobs.push_back(j);
  } else if (job == "direct" || job == "tree" || writers.has(job)) {
    jobs.push_back(job);
  } else {
    std::fprintf(stderr, "no writer for the destination key \"%s\"\n", job.c_str());
    return 2;
  }

  // A disc image becomes the disc source, as the window opens it (a file
  // that is no sampler disc leaves the disc source as it was).
  const vrlp::browser::ImageOpen image = vrlp::browser::open_disc_image(bank, 0);
  if (image.opened) {
    int rc = 0;
    for (const std::string& j : jobs) {
      const vrlp::formats::DestKey* d = vrlp::formats::find_dest_key(j);
      if (!d || d->output == vrlp::formats::Output::Samples) continue;
      const std::string out = folder + "/" + j;
      std::error_code ec;
      fs::create_directories(out, ec);
      rc |= convert_disc(bank, image.source_format, j, out);
    }
    return rc;
  }
  // A loose audio file converts to the sample-file keys only. The contents
  // decide first: a ".snd" file may be a Solton MS sound as well as an MPC
  // sample, and one that a bank format takes is a bank.
  const bool loose = vrlp::browser::audio_kind_of_extension(vrlp::lower_extension(bank)) >= 0 && !opens_as_bank(bank);
  if (loose) {
    std::erase_if(jobs, [](const std::string& j) {
      const vrlp::formats::DestKey* d = vrlp::formats::find_dest_key(j);
      return !d || d->output != vrlp::formats::Output::Samples;
    });
    if (jobs.empty()) {
      std::fprintf(stderr, "%s is a loose audio file: it converts to the sample-file keys only\n", bank.c_str());
      return 2;
    }
  }

  // The bank is read once before the first timing, so that neither the first
  // job nor the first copy pays for reading it from the disk.
  copy_time(bank, folder + "/copy");

  // The headless conversions open the bank into the bench's own document,
  // one for all jobs, as the window keeps one for all its conversions.
  vrlp::BankDocument document;
  int rc = 0;
  for (const std::string& j : jobs) {
    const std::string out = folder + "/" + j;
    std::error_code ec;
    fs::remove_all(out, ec);
    fs::create_directories(out, ec);
    if (g_status) g_status->clear_status();
    // Every key is measured against copying what it made (cp -r of its own
    // output); the SoundFont jobs against copying the bank. Each timing
    // starts with the disk cache written out, so that no step pays for the
    // writes of the one before.
    const bool own_output = j != "direct" && j != "sf2Bank";
    double c = 0, c_cpu = 0;
    if (!own_output) {
      ::sync();
      c = copy_time(bank, folder + "/copy", &c_cpu);
    }
    ::sync();
    reset_peak_rss();
    double t = 0;
    const double cpu0 = cpu_seconds();
    bool ok = true;
    std::string detail;
    if (j == "direct") {
      ok = open_and_write(bank, out, t, detail);
    } else if (loose) {
      // Listed as the audio filter lists it, its one sample picked and exported.
      const auto t0 = std::chrono::steady_clock::now();
      TForm1State listing;
      vrlp::convert::RunResult r;
      if (vrlp::browser::list_audio_file(document.bank(), listing, bank, {})) {
        listing.FCurSample = 0;
        r = vrlp::convert::export_sample_headless(document.bank(), listing, j, out, writers, vrlp::convert::model_ops());
      } else {
        r.said = "no audio kind takes the file";
      }
      t = seconds_since(t0);
      ok = r.ran && r.files_failed == 0 && r.files_written == 1;
      if (!ok) detail = failure_detail(r);
    } else {
      BankList filter;
      choose_source(document.bank(), filter, bank);
      const auto t0 = std::chrono::steady_clock::now();
      const vrlp::convert::RunResult r =
          j == "tree"
              ? vrlp::convert::convert_presets_headless(document.bank(), bank, "sf2Instr", out, writers,
                                                        vrlp::convert::model_ops())
              : vrlp::convert::convert_bank_headless(document.bank(), bank, j, out, writers,
                                                     vrlp::convert::model_ops());
      t = seconds_since(t0);
      // A run that lost a file is a failed run, whatever else it wrote.
      ok = r.ran && r.banks_failed == 0 && r.files_failed == 0 && r.samples_left_out == 0;
      if (!ok) detail = failure_detail(r);
    }
    const double t_cpu = cpu_seconds() - cpu0;
    const long job_rss = job_peak_rss_kib();
    const Output o = output_of(out);
    // The same copy once more with each file made as the program makes its
    // own: what making the file that way costs on top of cp.
    double m = 0, m_cpu = 0;
    if (own_output) {
      ::sync();
      c = copy_time(out, folder + "/copy", &c_cpu);
      ::sync();
      m = copy_time(out, folder + "/copy", &m_cpu, true);
    }
    print_status_lines();
    std::printf("%-9s %8.3f s   copy %8.3f s (%s)   ratio %6.2f   %zu files, %ju bytes  %s  peak rss %ld KiB  cpu %.3f s / %.3f s",
                j.c_str(), t, c, own_output ? "its output" : "the bank", c > 0 ? t / c : 0.0, o.files, o.bytes,
                detail.c_str(), job_rss, t_cpu, c_cpu);
    if (own_output) std::printf("   copy as made here %.3f s, cpu %.3f s", m, m_cpu);
    std::printf("\n");
    std::fflush(stdout);
    if (!ok) rc = 1;
  }
  return rc;
}
