#!/bin/bash
# Checks that compiling the test files in batches (eight files to an object)
# changes nothing a test calls: builds the test programs' objects twice with
# gcc, file by file and in batches, each function in a section of its own, and
# compares, function by function, the functions and data each one refers to
# (every call is relocated when each function has a section of its own).
# A helper of one file that a batch's other file picks up instead of its own
# (a name declared twice in an unnamed namespace, or hiding a header's) shows
# as a difference; the standard library's own code is left out. Exits 1 when
# anything differs. Not part of the test command; run it after adding test
# files or helpers.
#   bash scripts/batch_check.sh [FOLDER]   FOLDER for the two builds, default /tmp/vrlp-batch-check
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
out=${1:-/tmp/vrlp-batch-check}
jobs=$(nproc)
# Folder names of one length: paths the tests are given differ in no length.
for mode in ON OFF; do
  dir=$out/batch; [ $mode = OFF ] && dir=$out/apart
  cmake -S "$src" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVRLP_TEST_BATCHES=$mode \
    -DCMAKE_CXX_FLAGS=-ffunction-sections >/dev/null
  # The test programs' objects only: the libraries are the same in both.
  mapfile -t objects < <(ninja -C "$dir" -t targets all | sed -n 's#^\(tests/CMakeFiles/vrlp_[a-z_]*_tests\.dir/[^:]*\.o\): .*#\1#p')
  ninja -C "$dir" -j"$jobs" "${objects[@]}" >/dev/null
done
python3 - "$out/apart" "$out/batch" <<'PY'
import glob, re, subprocess, sys
from concurrent.futures import ThreadPoolExecutor

def refs(obj):
    """Each function defined in obj -> the symbols its code refers to."""
    text = subprocess.run(['objdump', '-dr', '--no-show-raw-insn', obj], capture_output=True, text=True).stdout
    found, cur = {}, None
    for line in text.splitlines():
        m = re.match(r'^[0-9a-f]+ <(.*)>:$', line)
        if m:
            cur = found.setdefault(m.group(1), set())
            continue
        if cur is None:
            continue
        m = re.match(r'^\s+[0-9a-f]+: R_X86_64_\w+\s+(.*)$', line)
        if m:
            target = re.sub(r'[-+]0x[0-9a-f]+$', '', m.group(1))
            if target.startswith('.text.'):
                target = target[len('.text.'):]  # a local function, named by its section
            elif target.startswith('.'):
                continue  # literals and tables, numbered apart in the two builds
            cur.add(target)
    return found

def program_refs(build, program):
    objs = glob.glob(f'{build}/tests/CMakeFiles/{program}.dir/**/*.o', recursive=True)
    merged = {}
    with ThreadPoolExecutor() as pool:
        for found in pool.map(refs, objs):
            for name, targets in found.items():
                merged.setdefault(name, set()).update(targets)
    return merged

def normal(targets):
    # Unnamed enumerations are numbered through the whole object.
    return {re.sub(r'\._anon_\d+', '._anon_', t) for t in demangle(sorted(targets))}

def demangle(names):
    out = subprocess.run(['c++filt'], input='\n'.join(names), capture_output=True, text=True).stdout
    return out.splitlines()

LIBRARY = ('_ZTh', '_ZTv', '_ZSt', '_ZNSt', '_ZNKSt', '_ZNSa', '_ZNKSa', '_ZN9__gnu_cxx', '_ZNK9__gnu_cxx')
apart, batched = sys.argv[1], sys.argv[2]
programs = sorted({p.split('/')[-1][:-4] for p in glob.glob(f'{apart}/tests/CMakeFiles/vrlp_*_tests.dir')})
differences = 0
for program in programs:
    a, b = program_refs(apart, program), program_refs(batched, program)
    for name in sorted(set(a) & set(b)):
        # Thunks, static constructors, the standard library's code and the
        # printers of unnamed enumerations (numbered through the whole object)
        # are none of a test's own.
        if a[name] == b[name] or 'static_initialization' in name or name.startswith(LIBRARY) or '._anon_' in name:
            continue
        if normal(a[name]) == normal(b[name]):
            continue
        differences += 1
        print(f'{program}: {demangle([name])[0]}')
        for label, extra in (('file by file only', a[name] - b[name]), ('batched only', b[name] - a[name])):
            for n in demangle(sorted(extra)):
                print(f'    {label}: {n}')
print(f'{differences} functions refer to something else when batched')
sys.exit(1 if differences else 0)
PY
