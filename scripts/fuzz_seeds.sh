#!/bin/bash
# Writes the HALION and Kontakt fuzz targets' seeds, built from the same
# builders the tests use, into their corpus folders under fuzz/corpus/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh >/dev/null
build/tests/vrlp_fuzz_seeds fuzz/corpus/halion_program fuzz/corpus/kontakt_instrument
echo "seeds written into fuzz/corpus/halion_program and fuzz/corpus/kontakt_instrument"
