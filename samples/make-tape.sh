#!/bin/sh
# Makes samples/tape.wav, the bundled recording that sigbin decodes, from
# the bytes it holds, samples/tape.bin: a leader of 32 bytes, 44,100 Hz
# mono, the cells 2 % longer by the end, edges rounded over 3 samples, a
# DC offset of 400 and white noise of 1,200 (the signal's peak is 12,000).
#
#   samples/make-tape.sh [BUILD-DIR]      (build by default)
set -e
cd "$(dirname "$0")/.."
build="${1:-build}"
cmake --build "$build" --target wavsynth >/dev/null
"$build/tests/wavsynth" --payload samples/tape.bin --leader 32 --drift 0.02 --smooth 3 \
  --dc 400 --noise 1200 --seed 7 samples/tape.wav
