// vrlp_bench BANKFILE DESTKEY OUTFOLDER
// Converts every preset of a bank with the conversion driver, as the Convert
// button does with the whole bank selected, printing the time and the peak
// memory. DESTKEY "all" runs every destination key whose writer exists, each
// into its own sub-folder. For "sf2Bank" the bank is also opened and written
// directly first, timing the reader and the writer on their own.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/convert/driver.h"
#include "app/convert/writer_registry.h"
#include "formats/format.h"
#include "formats/open_bank.h"
#include "formats/wiring.h"
#include "model/bank_model.h"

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
  sf2.all_formats = 1;  // identify the file by its contents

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
  sf2.all_formats = 1;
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
  std::printf("convert  %-9s %.3f s  -> %s (%zu files, %ju bytes)%s  peak rss %ld KiB\n", key.c_str(), t,
              folder.c_str(), files, bytes, r.ran && r.banks_failed == 0 ? "" : "  FAILED", peak_rss_kib());
  return r.ran && r.banks_failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s BANKFILE DESTKEY|all OUTFOLDER\n", argv[0]);
    return 2;
  }
  const std::string bank = argv[1], key = argv[2], folder = argv[3];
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
  int rc = 0;
  if (key == "sf2Bank") rc = open_and_write(bank, key, folder);
  if (rc != 0) return rc;
  for (const std::string& k : keys) rc |= convert_with_driver(bank, k, keys.size() > 1 ? folder + "/" + k : folder);
  return rc;
}
