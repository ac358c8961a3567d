#!/bin/bash
# Installs the Debian packages the build and the tests need, only those missing.
# "deps.sh bench" adds the large General MIDI bank the benchmark runs on
# (FluidR3_GM.sf2); the tests never need it.
set -euo pipefail
PACKAGES=(
  build-essential cmake ninja-build pkg-config lld
  clang libclang-rt-14-dev llvm-14
  libgtest-dev libgmock-dev
  qt6-base-dev
  qt6-translations-l10n
  librtaudio-dev librtmidi-dev libfluidsynth-dev libsamplerate0-dev
  libflac-dev libogg-dev libvorbis-dev zlib1g-dev libminizip-dev
  sox flac vorbis-tools sndfile-programs gigtools libgig-dev fluidsynth timgm6mb-soundfont
  libxml2-utils unzip
  polyphone
  libcdio-utils
  dpf-plugins-vst amsynth
  libsoxr-dev
  # A JACK server for the audio tests. jackd1, not jackd2: librtaudio-dev
  # brings JACK1's client library (libjack-dev), which speaks only to a JACK1
  # server, and jackd2 would replace that library.
  jackd1
  xvfb xauth
)
if [ "${1:-}" = bench ]; then PACKAGES+=(fluid-soundfont-gm); fi
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# node and npm run the tests' DLS peer (below); Debian's are taken only where
# the machine has none of its own.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then missing+=(nodejs npm); fi
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  # The JACK server the audio tests start asks whether to raise realtime
  # limits; it need not.
  echo "jackd1 jackd/tweak_rt_limits boolean false" | $SUDO debconf-set-selections
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# spessasynth_core, the SoundFont and DLS reader and writer the tests compare
# with, beside its scripts at the version tests/support/spessasynth/package-lock.json
# pins; installed again only when another version (or none) is there.
peer="$(cd "$(dirname "$0")/.." && pwd)/tests/support/spessasynth"
wanted=$(node -p "require('$peer/package-lock.json').packages['node_modules/spessasynth_core'].version")
have=$(node -p "require('$peer/node_modules/spessasynth_core/package.json').version" 2>/dev/null || true)
if [ "$have" != "$wanted" ]; then
  npm ci --prefix "$peer" --no-audit --no-fund --loglevel=error
fi
