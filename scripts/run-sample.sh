#!/bin/sh
# Decodes the bundled sample recording with sigbin and lists the result
# with hexlist, then checks the bytes against the ones that were recorded.
set -e
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target sigbin hexlist >/dev/null
mkdir -p build/sample
build/sigbin -d samples/tape.wav build/sample/tape.bin
build/hexlist -C800 build/sample/tape.bin build/sample/tape.txt
echo
cat build/sample/tape.txt
cmp build/sample/tape.bin samples/tape.bin
echo "build/sample/tape.bin holds exactly the recorded bytes (samples/tape.bin)."
