#!/usr/bin/env bash
# Peak memory and speed of "mirak picture" and "mirak play", the inputs made on the spot in a
# temporary folder (bench/mirak_inputs.cpp). Needs ffmpeg (apt-get install ffmpeg; not one of the
# project's dependencies) and GNU time (/usr/bin/time, Debian's "time" package).
#
#   bench/mirak_images.sh [BUILD_FOLDER]      (default build-release, configured as Release here)
#
# Memory: the maximum resident size (/usr/bin/time's %M) of mirak play on a 60 KB video (frames
# and GIF) and on a 900 KB one (GIF), and of mirak picture on a 30,000 x 30,000 PNG.
# Speed: RUNS (default 5) interleaved runs of mirak and of ffmpeg on the same PNG frames, medians
# and their ratio: 60 photograph-like PNGs of 640 x 480 mapped to the 16 colours (mirak picture
# --series; ffmpeg's paletteuse with the 16 colours, no dithering, into raw frames), and the frames
# of a 256 x 256 video made into a GIF (mirak play --gif from the video; ffmpeg from the PNG
# frames that mirak play --frames wrote). ffmpeg runs once on one thread, as mirak does, and once
# with its own default threads.
set -euo pipefail
cd "$(dirname "$0")/.."

for tool in ffmpeg /usr/bin/time bc; do
  command -v "$tool" >/dev/null || { echo "bench/mirak_images.sh needs $tool" >&2; exit 2; }
done
build=${1:-build-release}
runs=${RUNS:-5}
if [ ! -f "$build/CMakeCache.txt" ]; then
  # GCC 12 gives false restrict and maybe-uninitialized warnings at -O3.
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_FLAGS="-Wno-restrict -Wno-maybe-uninitialized" >/dev/null
fi
cmake --build "$build" -j"$(nproc)" --target mirak mirak_bench_inputs >/dev/null
bin=$(cd "$build/bin" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

peak() {  # peak memory in MiB of a command
  /usr/bin/time -f %M -o rss "$@" >/dev/null 2>&1
  echo "scale=1; $(cat rss) / 1024" | bc
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
seconds() {  # wall-clock seconds of a command
  local start=$EPOCHREALTIME
  "$@" >/dev/null 2>&1
  echo "$EPOCHREALTIME - $start" | bc
}

echo "== peak memory (maximum resident size)"
"$bin/mirak_bench_inputs" zrq v60.zrq 60000 0
"$bin/mirak_bench_inputs" zrq v900.zrq 900000 30
"$bin/mirak_bench_inputs" png huge.png 30000 30000
echo "mirak play, 60 KB video (20,000 frames), --frames --gif: $(peak "$bin/mirak" play v60.zrq --frames f60 --gif v60.gif) MiB"
echo "mirak play, 900 KB video (9,600 frames), --gif:          $(peak "$bin/mirak" play v900.zrq --gif v900.gif) MiB"
echo "mirak picture, 30,000 x 30,000 PNG:                      $(peak "$bin/mirak" picture huge.png HUGE.KZ7) MiB"
rm -rf f60 v60.gif v900.gif huge.png HUGE.KZ7

echo "== speed beside ffmpeg, medians of $runs interleaved runs (seconds)"
"$bin/mirak_bench_inputs" palette palette.png
mkdir photos
"$bin/mirak_bench_inputs" png photo.png 640 480 6
for i in $(seq -w 1 60); do cp photo.png "photos/p00$i.png"; done
"$bin/mirak_bench_inputs" zrq clip.zrq 2000000 2000
"$bin/mirak" play clip.zrq --frames frames >/dev/null
map16=("[0][1]paletteuse=dither=none")
: >picture.m >picture.f1 >picture.f >gif.m >gif.f1 >gif.f
for run in $(seq "$runs"); do
  (cd photos && seconds "$bin/mirak" picture p*.png --series S) >>picture.m
  seconds ffmpeg -v error -threads 1 -filter_threads 1 -i photos/p%04d.png -i palette.png \
    -lavfi "${map16[0]}" -threads 1 -f rawvideo -y out.raw >>picture.f1
  seconds ffmpeg -v error -i photos/p%04d.png -i palette.png -lavfi "${map16[0]}" -f rawvideo \
    -y out.raw >>picture.f
  seconds "$bin/mirak" play clip.zrq --gif m.gif >>gif.m
  seconds ffmpeg -v error -threads 1 -filter_threads 1 -framerate 10 -i frames/frame%04d.png \
    -i palette.png -lavfi "${map16[0]}" -threads 1 -y f.gif >>gif.f1
  seconds ffmpeg -v error -framerate 10 -i frames/frame%04d.png -i palette.png \
    -lavfi "${map16[0]}" -y f.gif >>gif.f
done
report() {
  local m f1 f
  m=$(median <"$1.m")
  f1=$(median <"$1.f1")
  f=$(median <"$1.f")
  printf '%-46s mirak %6.3f  ffmpeg 1 thread %6.3f (ratio %.2f)  ffmpeg default %6.3f (ratio %.2f)\n' \
    "$2" "$m" "$f1" "$(echo "$m / $f1" | bc -l)" "$f" "$(echo "$m / $f" | bc -l)"
}
report picture "60 PNGs of 640 x 480 to the 16 colours"
report gif "$(ls frames | wc -l) frames of 256 x 256 to a GIF"
echo "GIF sizes: mirak $(stat -c %s m.gif) bytes, ffmpeg $(stat -c %s f.gif) bytes"
