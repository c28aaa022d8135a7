#!/bin/sh
# Makes samples/side.wav, a short tape side for sigscan, and the two block
# files it holds: two seconds of hiss, a block of 64 bytes at 0800, a
# second and a half of hiss, a block of 40 bytes at 2000 recorded 4 %
# fast and with reversed polarity, and a second of hiss; 22,050 Hz, mono,
# with white noise 24 dB and hiss 40 dB below the signal.
#
#   samples/make-side.sh [BUILD-DIR]      (build by default)
set -e
cd "$(dirname "$0")/.."
build="${1:-build}"
cmake --build "$build" --target wavsynth >/dev/null
"$build/tests/wavsynth" --rate 22050 --half-period 8 --seed 1986 \
  --block 0x0800:64,gap=2 --block 0x2000:40,gap=1.5,speed=1.04,invert --end-gap 1 \
  --hiss 40 --snr 24 --write-blocks samples/side samples/side.wav
