#!/bin/bash
# Writes the HALION, Kontakt and AKAI disc fuzz targets' seeds, built from the same
# builders the tests use, into their corpus folders under fuzz/corpus/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh >/dev/null
cmake --build build --target vrlp_fuzz_seeds >/dev/null
build/tests/vrlp_fuzz_seeds fuzz/corpus/halion_program fuzz/corpus/kontakt_instrument fuzz/corpus/akai_disc
echo "seeds written into fuzz/corpus/halion_program, fuzz/corpus/kontakt_instrument and fuzz/corpus/akai_disc"
