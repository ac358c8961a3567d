// vrlp_bench BANKFILE DESTKEY OUTFOLDER
// Converts every preset of a bank with the conversion driver, as the Convert
// button does with the whole bank selected, printing the time and the peak
// memory. DESTKEY "all" runs every destination key whose writer exists, each
// into its own sub-folder. For "sf2Bank" the bank is also opened and written
// directly first, timing the reader and the writer on their own. A bank that
// only its own source filter opens (a Solton MS sound) is read through it.
// A BANKFILE that is an E-mu disc image (sector 0 begins "EMU3") is opened as
// the disc source instead: every bank of every folder is read and written
// with the key's bank writer, one file per bank.
// DESTKEY "solton" writes every preset as a Solton MS sound the way the sound
// editor does when Enter and Save are pressed without changing anything.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/convert/driver.h"
#include "app/convert/writer_registry.h"
#include "disks/disc_source.h"
#include "formats/format.h"
#include "formats/open_bank.h"
#include "formats/solton/editor.h"
#include "formats/wiring.h"
#include "model/bank_model.h"
#include "model/file_names.h"
#include "model/io/byte_source.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

std::string base_name(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

long peak_rss_kib() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return long(ru.ru_maxrss);
}

// Chooses how the bank is opened: by its contents, or, when no format
// recognises it, through the source filter of a format whose head test takes it.
void choose_source(const std::string& bank) {
  sf2.all_formats = 1;
  auto file = vrlp::io::FileSource::open(bank);
  if (!file || SF2::identify_file(*file, bank) != SOURCE_NONE) return;
  uint8_t head[16] = {};
  if (file->read_at(0, head, sizeof head) < sizeof head) return;
  for (const vrlp::formats::FormatDescriptor& f : vrlp::formats::formats()) {
    if (f.kind != vrlp::formats::SourceKind::File || f.identify || !f.accepts || !f.read || !f.accepts(head)) continue;
    sf2.all_formats = 0;
    sf2.source_format = f.code;
    return;
  }
}

// Every preset written as a Solton MS sound with the editor's defaults.
int write_solton_sounds(const std::string& bank, const std::string& folder) {
  TForm1State form;
  form.FPathList.push_back({false, bank});
  form.FBankIndex = 0;
  choose_source(bank);
  auto t0 = std::chrono::steady_clock::now();
  std::string error;
  if (!open_bank(form, 0, &error)) {
    std::fprintf(stderr, "open failed: %s\n", error.empty() ? "no reader ran" : error.c_str());
    return 1;
  }
  const double t_open = seconds_since(t0);
  t0 = std::chrono::steady_clock::now();
  vrlp::formats::ModelSamples samples(form);
  int written = 0, skipped = 0;
  int64_t bytes = 0;
  for (uint32_t p = 1; p <= sf2.preset_count; ++p) {
    form.FCurPreset = int32_t(p);
    form.FCurLayer = -1;
    vrlp::formats::snd::SoltonStep1 step1;
    step1.ShowDefaults(form);
    if (!step1.FEnterEnabled) {
      ++skipped;
      continue;
    }
    vrlp::formats::snd::SoltonStep2 step2;
    step2.Prepare(form, step1, "Solton MS Sound Editor");
    std::string path = folder + "/" + step2.FSoundName + ".snd";
    if (vrlp::io::is_regular_file(path)) path = vrlp::free_numbered_path(folder + "/" + step2.FSoundName, ".snd");
    const auto r = step2.WriteSndFile({sf2, samples, nullptr, sf2.source_format, 0, path});
    if (!r.ok) {
      std::fprintf(stderr, "preset %u: %s\n", p, r.error.c_str());
      ++skipped;
      continue;
    }
    ++written;
    bytes += r.size;
  }
  const double t_write = seconds_since(t0);
  std::printf("bank     %s (%u presets, %u samples)\n", bank.c_str(), sf2.preset_count, sf2.sample_count);
  std::printf("open     %.3f s\n", t_open);
  std::printf("solton   %.3f s  -> %s (%d sounds, %lld bytes; %d presets do not fit)  peak rss %ld KiB\n", t_write,
              folder.c_str(), written, static_cast<long long>(bytes), skipped, peak_rss_kib());
  return written > 0 ? 0 : 1;
}

// The direct open + write of a bank with the key's bank writer.
int open_and_write(const std::string& bank, const std::string& key, const std::string& folder) {
  const vrlp::formats::DestKey* writer = vrlp::formats::find_dest_key(key);
  if (!writer || !writer->write) {
    std::fprintf(stderr, "no writer for the destination key \"%s\"\n", key.c_str());
    return 2;
  }

  TForm1State form;
  form.FDestFormat = key;
  form.FPathList.push_back({false, bank});
  form.FBankIndex = 0;
  choose_source(bank);

  auto t0 = std::chrono::steady_clock::now();
  std::string error;
  if (!open_bank(form, 0, &error)) {
    std::fprintf(stderr, "open failed: %s\n", error.empty() ? "no reader ran" : error.c_str());
    return 1;
  }
  const double t_open = seconds_since(t0);

  // The whole bank, as the conversion driver marks it for a bank destination.
  for (uint32_t p = 1; p <= sf2.preset_count; ++p) sf2.presets[p].export_mark = 1;
  for (uint32_t l = 0; l < sf2.layer_count; ++l) sf2.layers[l].export_mark = 1;
  for (uint32_t s = 0; s < sf2.sample_count; ++s) sf2.samples[s].export_mark = 1;

  vrlp::formats::WriterCall call;
  call.key = key;
  call.path = folder + "/" + base_name(bank) + writer->extension;
  t0 = std::chrono::steady_clock::now();
  const vrlp::formats::WriteResult written = vrlp::formats::run_writer(form, call);
  const double t_write = seconds_since(t0);
  const std::string out = call.path;
  if (!written.ok) {
    std::fprintf(stderr, "write failed: %s\n", written.error.c_str());
    return 1;
  }

  std::printf("bank     %s (%u presets, %u layers, %u zones, %u samples)\n", bank.c_str(), sf2.preset_count,
              sf2.layer_count, sf2.zone_count, sf2.sample_count);
  std::printf("open     %.3f s\n", t_open);
  std::printf("write    %.3f s  -> %s (%d bytes)\n", t_write, out.c_str(), int(form.FWrittenSize));
  std::printf("total    %.3f s\n", t_open + t_write);
  std::printf("peak rss %ld KiB\n", peak_rss_kib());
  return 0;
}

// One run of the conversion driver over the whole bank.
int convert_with_driver(const std::string& bank, const std::string& key, const std::string& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  choose_source(bank);
  const auto t0 = std::chrono::steady_clock::now();
  const auto r = vrlp::convert::convert_bank_headless(bank, key, folder, vrlp::convert::program_writers(),
                                                      vrlp::convert::model_ops());
  const double t = seconds_since(t0);
  size_t files = 0;
  uintmax_t bytes = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder, ec))
    if (e.is_regular_file()) {
      ++files;
      bytes += e.file_size();
    }
  // A run that lost a file is a failed run, whatever else it wrote.
  const bool ok = r.ran && r.banks_failed == 0 && r.files_failed == 0;
  std::printf("convert  %-9s %.3f s  -> %s (%zu files, %ju bytes)%s  peak rss %ld KiB\n", key.c_str(), t,
              folder.c_str(), files, bytes,
              ok ? "" : ("  FAILED (" + std::to_string(r.files_failed) + " files not written)").c_str(), peak_rss_kib());
  return ok ? 0 : 1;
}

// True when path is a disc image whose sector 0 begins "EMU3".
bool is_emu_disc(const std::string& path) {
  vrlp::disks::DiscSource disc;
  if (!disc.open_image_file(path) || disc.read_disc_sectors(0, 2048) != vrlp::disks::DISC_OK) return false;
  const uint8_t* b = disc.sector_buffer();
  return b[0] == 'E' && b[1] == 'M' && b[2] == 'U' && b[3] == '3';
}

// Every bank of an E-mu disc image read and written with the key's bank writer.
int convert_disc(const std::string& image, const std::string& key, const std::string& folder) {
  const vrlp::formats::DestKey* writer = vrlp::formats::find_dest_key(key);
  const vrlp::formats::FormatDescriptor* f = vrlp::formats::find_format(SOURCE_EMU_CD);
  if (!writer || !writer->write || !f || !f->disc_tree || !f->disc_listing) {
    std::fprintf(stderr, "no writer for the destination key \"%s\"\n", key.c_str());
    return 2;
  }
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  vrlp::disks::DiscSource& disc = vrlp::disks::main_disc();
  std::string error;
  if (!disc.open_image_file(image, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  disc.read_capacity();
  TForm1State form;
  form.FDestFormat = key;
  sf2.all_formats = 0;
  sf2.source_format = SOURCE_EMU_CD;
  double t_open = 0, t_write = 0;
  int banks = 0, failed = 0;
  const auto folders = f->disc_tree(disc);
  for (size_t node = 0; node < folders.size(); ++node) {
    const std::vector<std::string> names = f->disc_listing(disc, int(node));
    for (size_t n = 0; n < names.size(); ++n) {
      auto t0 = std::chrono::steady_clock::now();
      if (!open_bank(form, int32_t(n), &error)) {
        std::fprintf(stderr, "open failed: %s / %s: %s\n", folders[node].text.c_str(), names[n].c_str(), error.c_str());
        ++failed;
        continue;
      }
      t_open += seconds_since(t0);
      for (uint32_t p = 1; p <= sf2.preset_count; ++p) sf2.presets[p].export_mark = 1;
      for (uint32_t l = 0; l < sf2.layer_count; ++l) sf2.layers[l].export_mark = 1;
      for (uint32_t s = 0; s < sf2.sample_count; ++s) sf2.samples[s].export_mark = 1;
      vrlp::formats::WriterCall call;
      call.key = key;
      call.bank_index = int32_t(n);
      call.path = folder + "/" + folders[node].text + " - " + names[n] + writer->extension;
      t0 = std::chrono::steady_clock::now();
      const vrlp::formats::WriteResult written = vrlp::formats::run_writer(form, call);
      t_write += seconds_since(t0);
      if (!written.ok) {
        std::fprintf(stderr, "write failed: %s\n", written.error.c_str());
        ++failed;
        continue;
      }
      ++banks;
      std::printf("bank     %s / %s (%u presets, %u zones, %u samples) -> %s (%d bytes)\n", folders[node].text.c_str(),
                  names[n].c_str(), sf2.preset_count, sf2.zone_count, sf2.sample_count, call.path.c_str(),
                  int(form.FWrittenSize));
    }
  }
  std::printf("disc     %s: %d banks written, %d failed\n", image.c_str(), banks, failed);
  std::printf("open     %.3f s\n", t_open);
  std::printf("write    %.3f s\n", t_write);
  std::printf("peak rss %ld KiB\n", peak_rss_kib());
  return failed == 0 && banks > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s BANKFILE DESTKEY|all|solton OUTFOLDER\n", argv[0]);
    return 2;
  }
  const std::string bank = argv[1], key = argv[2], folder = argv[3];
  if (key == "solton") {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return write_solton_sounds(bank, folder);
  }
  vrlp::convert::IWriterRegistry& writers = vrlp::convert::program_writers();
  std::vector<std::string> keys;
  if (key == "all") {
    for (const char* k : {"sf2Bank", "sf2Instr", "wav", "aif", "flac"})
      if (writers.has(k)) keys.push_back(k);
  } else if (writers.has(key)) {
    keys.push_back(key);
  } else {
    std::fprintf(stderr, "no writer for the destination key \"%s\"\n", key.c_str());
    return 2;
  }
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (is_emu_disc(bank)) {
    // Bank writers only: the sample-file keys write one sample the window chose.
    int rc = 0;
    for (const std::string& k : keys) {
      const vrlp::formats::DestKey* d = vrlp::formats::find_dest_key(k);
      if (d && d->family == vrlp::formats::DestFamily::SampleFile) continue;
      rc |= convert_disc(bank, k, keys.size() > 1 ? folder + "/" + k : folder);
    }
    return rc;
  }
  int rc = 0;
  if (key == "sf2Bank") rc = open_and_write(bank, key, folder);
  if (rc != 0) return rc;
  for (const std::string& k : keys) rc |= convert_with_driver(bank, k, keys.size() > 1 ? folder + "/" + k : folder);
  return rc;
}
