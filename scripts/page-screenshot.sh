#!/bin/sh
# Makes the user's guide's pictures of the page that `sigscan -p` draws,
# as headless Chromium shows them in a window 1100 pixels wide:
#   docs/sigscan-page.png          the bundled tape side (two ok blocks):
#                                  the overview and the first block
#   docs/sigscan-page-damaged.png  a synthesized side whose first block a
#                                  dropout of 5 ms made BAD: the overview
#                                  and that block, its suspect cells marked
#
#   scripts/page-screenshot.sh [BUILD-DIR]      (build by default)
set -e
cd "$(dirname "$0")/.."
build="${1:-build}"
scripts/setup.sh browser
cmake --build "$build" --target sigscan wavsynth >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

shoot() {  # page.html out.png height
  timeout 60 chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
    --disable-background-networking --disable-component-update --disable-sync \
    --user-data-dir="$work/profile" --hide-scrollbars --force-device-scale-factor=1 \
    --window-size=1100,"$3" --screenshot="$work/page.png" "file://$1" 2>/dev/null
  mkdir -p docs
  cp "$work/page.png" "$2"
  echo "$2: $(wc -c <"$2") bytes"
}

"$build/sigscan" -p"$work/side.html" samples/side.wav >/dev/null
shoot "$work/side.html" docs/sigscan-page.png 1060

# Two blocks at 44,100 samples a second, hiss and noise; 2.5 s into the
# tape the level sinks 40 dB for 5 ms, inside the first block.
"$build/tests/wavsynth" --seed 3 --snr 22 --hiss 30 --block 2048:300 --block 24576:200,gap=0.8 \
  --dip-at 2.5:0.005 --dip-depth 40 --dip-edge-ms 0.5 "$work/damaged.wav" >/dev/null
sigscan=$(cd "$build" && pwd)/sigscan
(cd "$work" && "$sigscan" -pdamaged.html damaged.wav >/dev/null) || true
shoot "$work/damaged.html" docs/sigscan-page-damaged.png 1060
