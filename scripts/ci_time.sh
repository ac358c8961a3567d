#!/bin/bash
# Times the test command as CI runs it on a two-core machine: clones the
# committed state of this checkout into a fresh folder, runs scripts/test.sh
# there on processors 0 and 1 only, and prints the time of each phase
# (install, each build, each test run), the processor time of the whole
# command, and the ten slowest tests of each build.
#   bash scripts/ci_time.sh [CPUS]     CPUS as taskset takes them, default 0,1
# The clone and its log stay in the folder printed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
cpus=${1:-0,1}
work=$(mktemp -d "${TMPDIR:-/tmp}/vrlp-ci-time.XXXXXX")
git clone -q --no-hardlinks . "$work/clone"
log="$work/test.log"
start=$(date +%s)
status=0
TIMEFORMAT='processor time: user %U s, system %S s'
{ time taskset -c "$cpus" bash "$work/clone/scripts/test.sh" >"$log" 2>&1 || status=$?; } 2>"$work/cpu.txt"
end=$(date +%s)
# What follows only reads the log; a pipe closed early is no failure.
set +e +o pipefail

echo "test command on processors $cpus: $((end - start)) s, exit status $status"
grep -E '^phase ' "$log" | sed 's/^phase /  /'
sed 's/^/  /' "$work/cpu.txt"
grep -E '^(100%|[0-9]+%) tests passed' "$log" | sed 's/^/  /' || true
# ctest prints "N/M Test #K: NAME ....   Passed   T sec"; the first run's
# lines come before the "phase tests gcc" line, the second's after it.
slowest() {
  grep -E ' Test +#[0-9]+: ' | sed -E 's/^.* Test +#[0-9]+: ([^ ]+).* ([0-9.]+) sec$/\2 \1/' | sort -rn |
    awk 'NR <= 10 { printf "  %8.2f s  %s\n", $1, $2 }'
}
echo "slowest tests, gcc build:"
sed -n '/^phase build gcc/,/^phase tests gcc/p' "$log" | slowest
echo "slowest tests, sanitizer build:"
sed -n '/^phase build asan/,/^phase tests asan/p' "$log" | slowest
echo "log: $log"
exit $status
