#!/bin/sh
# Makes docs/sigscan-page.png, the README's picture of the page that
# `sigscan -p` draws for the bundled tape side: the overview and the first
# block, as headless Chromium shows them in a window 1040 pixels wide.
#
#   scripts/page-screenshot.sh [BUILD-DIR]      (build by default)
set -e
cd "$(dirname "$0")/.."
build="${1:-build}"
scripts/setup.sh browser
cmake --build "$build" --target sigscan >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/sigscan" -p"$work/side.html" samples/side.wav >/dev/null
timeout 60 chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
  --disable-background-networking --disable-component-update --disable-sync \
  --user-data-dir="$work/profile" --hide-scrollbars --force-device-scale-factor=1 \
  --window-size=1040,680 --screenshot="$work/page.png" "file://$work/side.html" 2>/dev/null
mkdir -p docs
cp "$work/page.png" docs/sigscan-page.png
echo "docs/sigscan-page.png: $(wc -c <docs/sigscan-page.png) bytes"
