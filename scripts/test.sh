#!/bin/bash
# Installs what is missing, builds and runs every test twice: the program's
# own build (build/, gcc) and a build with AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan/, clang), where any report fails the test.
# Each phase ends with a line "phase NAME: N s (processor time: ...)"
# (scripts/ci_time.sh reads them).
set -euo pipefail
cd "$(dirname "$0")/.."
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)
status=0
started=$SECONDS
# The processor time of the finished child processes in seconds, user and
# system, into cpu_user and cpu_sys: the second line of the shell's "times",
# which must run in this shell (in a subshell it counts that one's children).
times_file=$(mktemp)
trap 'rm -f "$times_file"' EXIT
cpu_times() {
  times >"$times_file"
  read -r cpu_user cpu_sys < <(sed -n 2p "$times_file" | sed 's/m/ /g; s/s//g' |
    awk '{ printf "%.0f %.0f\n", $1 * 60 + $2, $3 * 60 + $4 }')
}
cpu_times
user_before=$cpu_user
sys_before=$cpu_sys
phase() {
  cpu_times
  echo "phase $1: $((SECONDS - started)) s (processor time: user $((cpu_user - user_before)) s, system $((cpu_sys - sys_before)) s)"
  started=$SECONDS
  user_before=$cpu_user
  sys_before=$cpu_sys
}

bash scripts/deps.sh
# The two builds and the tests' files take about 8 GB; a full disc shows
# here first.
df -h . | tail -n 1
phase install

bash scripts/build.sh
phase "build gcc"
(cd build && ctest --output-on-failure -j"$jobs" --timeout 300) || status=1
phase "tests gcc"

CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DVRLP_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$jobs"
phase "build asan"
(cd build-asan && ctest --output-on-failure -j"$jobs" --timeout 600) || status=1
phase "tests asan"
exit $status
