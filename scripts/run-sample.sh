#!/bin/sh
# Decodes the bundled sample recording with sigbin and lists the result
# with hexlist, then checks the bytes against the ones that were recorded;
# then decodes the bundled tape side with sigscan and checks its blocks.
set -e
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target sigbin hexlist sigscan >/dev/null
mkdir -p build/sample
build/sigbin -d samples/tape.wav build/sample/tape.bin
build/hexlist -C800 build/sample/tape.bin build/sample/tape.txt
echo
cat build/sample/tape.txt
cmp build/sample/tape.bin samples/tape.bin
echo "build/sample/tape.bin holds exactly the recorded bytes (samples/tape.bin)."

# A tape side: hiss, a block at 0800, more hiss, a block at 2000 recorded
# 4 % fast with reversed polarity (samples/make-side.sh made it).
echo
build/sigscan samples/side.wav build/sample/side
cmp build/sample/side01.bin samples/side01.bin
cmp build/sample/side02.bin samples/side02.bin
echo "build/sample/side01.bin and side02.bin hold exactly the recorded blocks (samples/side*.bin)."
