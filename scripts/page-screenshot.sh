#!/bin/sh
# Makes the user's guide's pictures of the page that `sigscan -p` draws,
# as headless Chromium shows them in a window 1100 pixels wide:
#   docs/sigscan-page.png          the bundled tape side (two ok blocks):
#                                  the summary, the key, the overview and
#                                  the blocks, their zooms folded
#   docs/sigscan-page-takes.png    a synthesized side of three blocks read
#                                  twice: the signal is lost for 100 ms in
#                                  block 2 of the first take, so block 2
#                                  comes whole from the second, and in
#                                  block 3 of both (the tape's own damage),
#                                  which stays BAD; the summary says what
#                                  to play again, the section where the
#                                  signal was lost
#   docs/sigscan-page-long.png     a noisy side of 40 blocks, a few of them
#                                  damaged: the overview, each band a link
#                                  to its block, the ok blocks folded
#
#   scripts/page-screenshot.sh [BUILD-DIR]      (build by default)
set -e
cd "$(dirname "$0")/.."
build="${1:-build}"
scripts/setup.sh browser
cmake --build "$build" --target sigscan wavsynth >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sigscan=$(cd "$build" && pwd)/sigscan
wavsynth=$(cd "$build" && pwd)/tests/wavsynth

shoot() {  # page.html out.png height
  timeout 60 chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
    --disable-background-networking --disable-component-update --disable-sync \
    --user-data-dir="$work/profile" --hide-scrollbars --force-device-scale-factor=1 \
    --window-size=1100,"$3" --screenshot="$work/page.png" "file://$1" 2>/dev/null
  mkdir -p docs
  cp "$work/page.png" "$2"
  echo "$2: $(wc -c <"$2") bytes"
}

"$sigscan" -p"$work/side.html" samples/side.wav >/dev/null
shoot "$work/side.html" docs/sigscan-page.png 1000

# Three blocks at 44,100 samples a second, hiss and noise.  The signal
# is lost (60 dB down) for 100 ms in block 3 in every take; in the first
# take for 100 ms in block 2 too, in the second nowhere else.
side="--seed 3 --snr 24 --hiss 30 --block 2048:300 --block 24576:240,gap=0.8 --block 32768:200,gap=0.8
  --dip-depth 60 --dip-edge-ms 0.5 --dip-at 10.3:0.1"
# shellcheck disable=SC2086
"$wavsynth" $side --dip-at 6.7:0.1 "$work/take-1.wav" >/dev/null
# shellcheck disable=SC2086
"$wavsynth" $side --take 2 "$work/take-2.wav" >/dev/null
(cd "$work" && "$sigscan" -ptakes.html -ttake-2.wav take-1.wav >/dev/null) || true
shoot "$work/takes.html" docs/sigscan-page-takes.png 2300

# Forty blocks of 160 bytes in noise 14 dB under the signal; the tape
# fades for a while three times, the deck drifts in speed.
blocks=""
k=0
while [ $k -lt 40 ]; do
  blocks="$blocks --block $((4096 + 256 * k)):160,gap=0.3,leader=96"
  k=$((k + 1))
done
# shellcheck disable=SC2086
"$wavsynth" --seed 11 --snr 14 --hiss 24 $blocks --dip-depth 40 --dip-edge-ms 2 \
  --dip-at 9.1:0.08 --dip-at 21.4:0.2 --dip-at 33.3:0.05 --speed-drift 1 "$work/long.wav" >/dev/null
(cd "$work" && "$sigscan" -plong.html long.wav >/dev/null) || true
shoot "$work/long.html" docs/sigscan-page-long.png 1900
