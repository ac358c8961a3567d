#!/bin/bash
# Fuzzes every target (or the ones named) for SECONDS each:
#   bash scripts/fuzz.sh SECONDS [TARGET...]
# Builds the libFuzzer programs into build-fuzz/ with clang, starts each from
# its saved inputs (fuzz/corpus/<target>/) and keeps what it learns in
# build-fuzz/corpus/<target>/. Crashes, leaks, sanitizer reports and inputs
# that run longer than 5 seconds land in build-fuzz/findings/<target>/; the
# line per target in build-fuzz/summary.txt gives executions, coverage and
# findings. FUZZ_JOBS (default 1) targets run side by side.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 1 ] || ! [[ "$1" =~ ^[0-9]+$ ]]; then
  echo "usage: $0 SECONDS [TARGET...]" >&2
  exit 2
fi
seconds=$1
shift
jobs=${FUZZ_JOBS:-1}

bash scripts/deps.sh
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DVRLP_FUZZ=ON -DVRLP_GUI=OFF -DVRLP_TESTS=OFF >/dev/null
cmake --build build-fuzz -j"$(nproc)"

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for f in build-fuzz/fuzz/*_fuzz; do targets+=("$(basename "$f" _fuzz)"); done
fi

run_one() {
  local t=$1 work=build-fuzz/corpus/$1 found=build-fuzz/findings/$1 log=build-fuzz/logs/$1.log
  mkdir -p "$work" "$found" build-fuzz/logs
  local dict=()
  [ -f "fuzz/$t.dict" ] && dict=(-dict="fuzz/$t.dict")
  # -timeout: an input that runs longer counts as a hang; stdout is closed
  # because the code under test may print status lines.
  "build-fuzz/fuzz/${t}_fuzz" "$work" "fuzz/corpus/$t" "${dict[@]}" \
    -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 -close_fd_mask=1 -print_final_stats=1 \
    -artifact_prefix="$found/" >"$log" 2>&1 || true
  local execs cov findings slow
  execs=$(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo 0)
  cov=$(grep -E '^#[0-9]+.*cov: ' "$log" | tail -1 | grep -o 'cov: [0-9]*' | grep -o '[0-9]*' || echo 0)
  findings=$(find "$found" -type f ! -name 'slow-unit-*' | wc -l)
  # An input over 5 seconds is a finding (timeout-*); a slow unit that the
  # timeout let through means the whole machine stalled: replay it to be sure.
  slow=$(find "$found" -type f -name 'slow-unit-*' | wc -l)
  printf '%-20s executions %-10s coverage %-6s findings %-3s slow units %s\n' "$t" "$execs" "$cov" "$findings" "$slow" |
    tee -a build-fuzz/summary.txt
}

: >build-fuzz/summary.txt
for t in "${targets[@]}"; do
  if [ ! -x "build-fuzz/fuzz/${t}_fuzz" ]; then
    echo "no fuzz target $t" >&2
    exit 2
  fi
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
  run_one "$t" &
done
wait
if grep -q 'findings [1-9]' build-fuzz/summary.txt; then
  echo "findings: see build-fuzz/findings/ and build-fuzz/logs/" >&2
  exit 1
fi
