#!/bin/sh
# What a user gets from an install and from the release packages, made from
# this build tree.
#   install: an install staged with DESTDIR holds the programs and the
#     README, decodes the bundled sample and writes the bundled blocks back
#     to sound that decodes to them again; the Debian package holds the
#     same files, for this machine's architecture.
#   zip: the zip holds the README and every program as an x86 and an x64
#     Windows image, the ones this tree built.
# Usage: release_test.sh install BUILD SOURCE "PROGRAMS"
#        release_test.sh zip BUILD SOURCE "PROGRAMS" X86_DIR X64_DIR
set -e
what=$1 build=$2 source=$3 programs=$4 x86_dir=$5 x64_dir=$6
scratch=$build/release-test/$what
rm -rf "$scratch"
mkdir -p "$scratch"
docdir=usr/share/doc/sigbin-hexlist

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# Compares the file list $1 with the sorted lines that follow.
expect_files() {
  list=$1
  shift
  printf '%s\n' "$@" | sort >"$list.expected"
  sort "$list" >"$list.sorted"
  diff -u "$list.expected" "$list.sorted" >&2 || fail "$list differs from what it should hold"
}

# Prints the machine field of a PE image's file header.
pe_machine() {
  pe=$(od -An -tu4 -j60 -N4 "$1" | tr -d ' ')
  od -An -tx2 -j$((pe + 4)) -N2 "$1" | tr -d ' '
}

case $what in
install)
  DESTDIR="$scratch/stage" cmake --install "$build" --prefix /usr >"$scratch/install.log"
  (cd "$scratch/stage" && find . -type f) >"$scratch/staged"
  set --
  for p in $programs; do set -- "$@" "./usr/bin/$p"; done
  set -- "$@" "./$docdir/README.md"
  installed="$*"
  expect_files "$scratch/staged" "$@"
  cmp "$source/README.md" "$scratch/stage/$docdir/README.md"

  bin=$scratch/stage/usr/bin
  "$bin/sigbin" -d "$source/samples/tape.wav" "$scratch/tape.bin" >"$scratch/sigbin.out" ||
    fail "the staged sigbin failed on the sample"
  "$bin/hexlist" -C800 "$scratch/tape.bin" "$scratch/tape.txt" || fail "the staged hexlist failed"
  cmp "$scratch/tape.bin" "$source/samples/tape.bin" || fail "the sample decodes to other bytes"
  size=$(wc -c <"$source/samples/tape.bin")
  [ "$(wc -l <"$scratch/tape.txt")" -eq $(((size + 15) / 16)) ] || fail "the listing has the wrong number of lines"
  [ "$(head -c 5 "$scratch/tape.txt")" = "C800 " ] || fail "the listing does not start at C800"
  # The rescue cycle: the bundled side's blocks back to sound and read again.
  "$bin/binsig" "$scratch/side.wav" "$source/samples/side01.bin" "$source/samples/side02.bin" \
    >"$scratch/binsig.out" || fail "the staged binsig failed on the bundled blocks"
  "$bin/sigscan" "$scratch/side.wav" "$scratch/side" >"$scratch/sigscan.out" ||
    fail "the staged sigscan failed on binsig's recording"
  cmp "$scratch/side01.bin" "$source/samples/side01.bin" || fail "block 1 came back changed"
  cmp "$scratch/side02.bin" "$source/samples/side02.bin" || fail "block 2 came back changed"

  cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/packages" >"$scratch/cpack.log" ||
    { cat "$scratch/cpack.log" >&2; fail "cpack -G DEB"; }
  set -- "$scratch"/packages/*.deb
  [ $# -eq 1 ] && [ -f "$1" ] || fail "not one Debian package: $*"
  deb=$1
  dpkg-deb -c "$deb" | awk '$1 ~ /^-/ { print $NF }' >"$scratch/deb-files"
  # shellcheck disable=SC2086 # the names hold no blanks
  expect_files "$scratch/deb-files" $installed
  [ "$(dpkg-deb -f "$deb" Architecture)" = "$(dpkg --print-architecture)" ] || fail "architecture"
  [ "$(dpkg-deb -f "$deb" Package)" = sigbin-hexlist ] || fail "package name"
  dpkg-deb -x "$deb" "$scratch/deb"
  cmp "$source/README.md" "$scratch/deb/$docdir/README.md"
  for p in $programs; do
    [ -x "$scratch/deb/usr/bin/$p" ] || fail "$p is not executable in the package"
  done
  ;;
zip)
  if [ -z "$x86_dir" ] || [ -z "$x64_dir" ]; then
    echo "skipped: this build tree has no Windows images (Windows tests off); scripts/release.sh builds them"
    exit 77
  fi
  cpack --config "$build/CPackConfig.cmake" -G ZIP -B "$scratch/packages" >"$scratch/cpack.log" ||
    { cat "$scratch/cpack.log" >&2; fail "cpack -G ZIP"; }
  set -- "$scratch"/packages/*.zip
  [ $# -eq 1 ] && [ -f "$1" ] || fail "not one zip: $*"
  zip=$1
  top=$(basename "$zip" .zip)
  (cd "$scratch" && cmake -E tar tf "$zip") | grep -v '/$' >"$scratch/zip-files"
  set --
  for p in $programs; do set -- "$@" "$top/x86/$p.exe" "$top/x64/$p.exe"; done
  expect_files "$scratch/zip-files" "$@" "$top/README.md"
  (cd "$scratch" && cmake -E tar xf "$zip")
  cmp "$source/README.md" "$scratch/$top/README.md"
  for p in $programs; do
    cmp "$x86_dir/$p.exe" "$scratch/$top/x86/$p.exe"
    cmp "$x64_dir/$p.exe" "$scratch/$top/x64/$p.exe"
    [ "$(pe_machine "$scratch/$top/x86/$p.exe")" = 014c ] || fail "x86/$p.exe is not an x86 image"
    [ "$(pe_machine "$scratch/$top/x64/$p.exe")" = 8664 ] || fail "x64/$p.exe is not an x64 image"
  done
  ;;
*)
  sed -n 's/^# Usage: //p' "$0" >&2
  exit 2
  ;;
esac
echo "release $what: ok"
