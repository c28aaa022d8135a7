#!/bin/sh
# Makes the Wine prefix that the tests run the Windows images in, once per
# build tree: setting one up takes many seconds, a program started in a
# ready one a fraction of a second.
# Usage: wine-prefix.sh WINE64 PREFIX
set -e
wine=$1
prefix=$2
[ -f "$prefix/.ready" ] && exit 0

rm -rf "$prefix"
export WINEPREFIX="$prefix" WINEDEBUG=-all
# Console programs need neither .NET nor a browser engine: skip offering them.
export WINEDLLOVERRIDES="mscoree,mshtml="
# Wine's output goes to a file: the server it starts keeps its standard
# error open, and CTest would wait for that pipe to close.
if ! "$wine" wineboot --init >"$prefix.log" 2>&1 </dev/null; then
  cat "$prefix.log"
  exit 1
fi
# The registry is complete once the server has written it and gone.
server="$(dirname "$wine")/wineserver"
[ -x "$server" ] || server=wineserver
"$server" -w
touch "$prefix/.ready"
