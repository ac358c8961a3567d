// vrlp_fidelity_bench BANK.sf2 KEY|all WORKFOLDER [FAULTS_LISTED]
// Converts the SoundFont to each destination key through the conversion
// driver, reads what was written back and prints, per key, how much of what
// the bank plays survived: notes whose samples are the same, notes that
// render alike through FluidSynth, and each value the key can hold, with the
// key's named losses beside them and every other difference as a fault.
// The exit status is not 0 when a key has a fault.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include "app/fidelity/fidelity.h"
#include "model/bank_document.h"

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: %s BANK.sf2 KEY|all WORKFOLDER [FAULTS_LISTED]\n", argv[0]);
    return 2;
  }
  const std::string bank = argv[1], job = argv[2], folder = argv[3];
  std::vector<std::string> keys;
  if (job == "all")
    keys = vrlp::fidelity::checked_keys();
  else
    keys.push_back(job);
  vrlp::fidelity::Options options;
  if (argc == 5) options.max_faults_listed = std::max(1, std::atoi(argv[4]));
  // Each key's banks are read into the bench's own document.
  vrlp::BankDocument document;
  int rc = 0;
  for (const std::string& key : keys) {
    const auto t0 = std::chrono::steady_clock::now();
    const vrlp::fidelity::Report r =
        vrlp::fidelity::check_key(document, bank, key, folder + "/" + key, options);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%s    (%.1f s)\n", vrlp::fidelity::format_report(r).c_str(), s);
    std::fflush(stdout);
    if (!r.converted || r.fault_count) rc = 1;
  }
  return rc;
}
