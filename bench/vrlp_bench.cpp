// vrlp_bench BANKFILE DESTKEY OUTFOLDER
// Opens a bank as the browser would and writes it with the writer of a
// destination key, printing the time of each step and the peak memory.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "model/open_bank.h"
#include "model/sf2.h"
#include "model/writers.h"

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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s BANKFILE DESTKEY OUTFOLDER\n", argv[0]);
    return 2;
  }
  const std::string bank = argv[1], key = argv[2], folder = argv[3];
  const BankWriter* writer = find_writer(key);
  if (!writer) {
    std::fprintf(stderr, "no writer for the destination key \"%s\"\n", key.c_str());
    return 2;
  }

  TForm1State form;
  main_state() = &form;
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

  std::string out = folder + "/" + base_name(bank) + ".sf2";
  t0 = std::chrono::steady_clock::now();
  const bool ok = (*writer)(form, 0, out, &error);
  const double t_write = seconds_since(t0);
  if (!ok) {
    std::fprintf(stderr, "write failed: %s\n", error.c_str());
    return 1;
  }

  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  std::printf("bank     %s (%u presets, %u layers, %u zones, %u samples)\n", bank.c_str(), sf2.preset_count,
              sf2.layer_count, sf2.zone_count, sf2.sample_count);
  std::printf("open     %.3f s\n", t_open);
  std::printf("write    %.3f s  -> %s (%d bytes)\n", t_write, out.c_str(), int(form.FWrittenSize));
  std::printf("total    %.3f s\n", t_open + t_write);
  std::printf("peak rss %ld KiB\n", long(ru.ru_maxrss));
  return 0;
}
