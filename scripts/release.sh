#!/bin/sh
# Makes the release in build-release/: a Debian package of the Linux
# programs and a zip of their x86 and x64 Windows images with the README.
# Usage: scripts/release.sh
set -e
cd "$(dirname "$0")/.."
scripts/setup.sh release
out=build-release
for arch in x86 x64; do
  cmake --preset "windows-$arch" -B "$out/windows-$arch" -DWARNINGS_AS_ERRORS=ON >/dev/null
  cmake --build "$out/windows-$arch"
done
cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release -DWARNINGS_AS_ERRORS=ON -DBUILD_TESTING=OFF \
  -DWINDOWS_X86_DIR="$PWD/$out/windows-x86" -DWINDOWS_X64_DIR="$PWD/$out/windows-x64" >/dev/null
cmake --build "$out"
(cd "$out" && cpack -G "DEB;ZIP" >cpack.log) || { cat "$out/cpack.log" >&2; exit 1; }
echo
for f in "$out"/*.deb "$out"/*.zip; do echo "$f"; done
