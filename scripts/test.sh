#!/bin/bash
# Installs what is missing, builds and runs every test twice: the program's
# own build (build/, gcc) and a build with AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan/, clang), where any report fails the test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
export QT_QPA_PLATFORM=offscreen
status=0

bash scripts/build.sh
(cd build && ctest --output-on-failure -j"$(nproc)" --timeout 300) || status=1

CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DVRLP_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$(nproc)"
(cd build-asan && ctest --output-on-failure -j"$(nproc)" --timeout 600) || status=1
exit $status
