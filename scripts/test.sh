#!/bin/bash
# Installs what is missing, builds and runs every test twice: the program's
# own build (build/, gcc) and a build with AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan/, clang), where any report fails the test.
# Each phase ends with a line "phase NAME: N s" (scripts/ci_time.sh reads them).
set -euo pipefail
cd "$(dirname "$0")/.."
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)
status=0
started=$SECONDS
phase() {
  echo "phase $1: $((SECONDS - started)) s"
  started=$SECONDS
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
