#!/bin/sh
# What a user gets from an install and from the release packages, made from
# this build tree.
#   install: an install staged with DESTDIR holds the programs, their
#     manual pages, the user's guide as README.md beside its pictures, and
#     the copyright file; it decodes the bundled sample and writes the
#     bundled blocks back to sound that decodes to them again; the Debian
#     package is named for the set of programs, holds the same files, for
#     this machine's architecture, and says who maintains it and what it is.
#   zip: the zip holds the guide, its pictures, the licence and every
#     program as an x86 and an x64 Windows image, the ones this tree built.
#   man: every staged manual page renders without a warning.
# Usage: release_test.sh install|man BUILD SOURCE "PROGRAMS"
#        release_test.sh zip BUILD SOURCE "PROGRAMS" X86_DIR X64_DIR
set -e
what=$1 build=$2 source=$3 programs=$4 x86_dir=$5 x64_dir=$6
scratch=$build/release-test/$what
rm -rf "$scratch"
mkdir -p "$scratch"
package=tape-rescue
docdir=usr/share/doc/$package
mandir=usr/share/man/man1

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

stage() {
  DESTDIR="$scratch/stage" cmake --install "$build" --prefix /usr >"$scratch/install.log"
}

# The copyright file in Debian's machine-readable form: the licence is
# LICENSE's, every line of its text there.
check_copyright() {
  copyright=$1
  [ "$(head -n 1 "$copyright")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
    fail "$copyright is not in the machine-readable format"
  grep -qx "Upstream-Name: $package" "$copyright" || fail "$copyright names another upstream"
  grep -qx "License: Expat" "$copyright" || fail "$copyright names no licence"
  grep -qx "Copyright: $(sed -n 's/^Copyright (c) //p' "$source/LICENSE")" "$copyright" ||
    fail "$copyright's copyright is not LICENSE's"
  sed -n '/^Permission/,$p' "$source/LICENSE" | while IFS= read -r line; do
    grep -qxF " ${line:-.}" "$copyright" || fail "$copyright lacks the licence's line: $line"
  done
}

case $what in
install)
  stage
  (cd "$scratch/stage" && find . -type f) >"$scratch/staged"
  set --
  for p in $programs; do set -- "$@" "./usr/bin/$p" "./$mandir/$p.1.gz"; done
  set -- "$@" "./$docdir/README.md" "./$docdir/sigscan-page.png" "./$docdir/sigscan-page-takes.png" \
    "./$docdir/sigscan-page-long.png" "./$docdir/copyright"
  installed="$*"
  expect_files "$scratch/staged" "$@"
  cmp "$source/docs/user-guide.md" "$scratch/stage/$docdir/README.md"
  check_copyright "$scratch/stage/$docdir/copyright"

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
  case $(basename "$deb") in "$package"_*) ;; *) fail "the package file is not named for $package: $deb" ;; esac
  dpkg-deb -c "$deb" | awk '$1 ~ /^-/ { print $NF }' >"$scratch/deb-files"
  # shellcheck disable=SC2086 # the names hold no blanks
  expect_files "$scratch/deb-files" $installed
  [ "$(dpkg-deb -f "$deb" Package)" = "$package" ] || fail "package name"
  [ "$(dpkg-deb -f "$deb" Architecture)" = "$(dpkg --print-architecture)" ] || fail "architecture"
  # A project address, not a made-up host or a person.
  dpkg-deb -f "$deb" Maintainer | grep -qx "$package maintainers <[^@ ]*@$package[.][a-z]*>" ||
    fail "maintainer: $(dpkg-deb -f "$deb" Maintainer)"
  # A summary line and a description beneath it that names every program.
  dpkg-deb -f "$deb" Description >"$scratch/description"
  [ "$(wc -l <"$scratch/description")" -ge 3 ] || fail "no description beneath the summary"
  for p in $programs; do
    grep -qw "$p" "$scratch/description" || fail "the description does not name $p"
  done
  dpkg-deb -x "$deb" "$scratch/deb"
  cmp "$source/docs/user-guide.md" "$scratch/deb/$docdir/README.md"
  check_copyright "$scratch/deb/$docdir/copyright"
  for p in $programs; do
    [ -x "$scratch/deb/usr/bin/$p" ] || fail "$p is not executable in the package"
    gzip -dc "$scratch/deb/$mandir/$p.1.gz" | cmp - "$source/$p/$p.1" || fail "$p's manual page in the package"
  done
  ;;
man)
  if ! command -v man >/dev/null; then
    echo "skipped: no man here (scripts/setup.sh man installs it)"
    exit 77
  fi
  stage
  for p in $programs; do
    page=$scratch/stage/$mandir/$p.1.gz
    [ -f "$page" ] || fail "$p has no manual page installed"
    # Every kind of warning groff has, at a fixed width.
    LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings=w -E UTF-8 -l "$page" >"$scratch/$p.txt" 2>"$scratch/$p.warnings" ||
      { cat "$scratch/$p.warnings" >&2; fail "man could not render $p's page"; }
    [ ! -s "$scratch/$p.warnings" ] || { cat "$scratch/$p.warnings" >&2; fail "warnings in $p's page"; }
    # A page says what the program does, every way it ends, and shows it used.
    for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" EXAMPLES; do
      grep -qx "$section" "$scratch/$p.txt" || fail "$p's page has no $section"
    done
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
  case $top in "$package"-*-windows) ;; *) fail "the zip is not named for $package: $zip" ;; esac
  (cd "$scratch" && cmake -E tar tf "$zip") | grep -v '/$' >"$scratch/zip-files"
  set --
  for p in $programs; do set -- "$@" "$top/x86/$p.exe" "$top/x64/$p.exe"; done
  expect_files "$scratch/zip-files" "$@" "$top/README.md" "$top/sigscan-page.png" \
    "$top/sigscan-page-takes.png" "$top/sigscan-page-long.png" "$top/LICENSE"
  (cd "$scratch" && cmake -E tar xf "$zip")
  cmp "$source/docs/user-guide.md" "$scratch/$top/README.md"
  cmp "$source/LICENSE" "$scratch/$top/LICENSE"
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
