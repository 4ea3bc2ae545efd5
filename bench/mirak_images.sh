#!/usr/bin/env bash
# Peak memory and speed of "mirak picture" and "mirak play", the inputs made on the spot in a
# temporary folder (bench/mirak_inputs.cpp). Needs ffmpeg, ImageMagick (apt-get install ffmpeg
# imagemagick; not among the project's dependencies), GNU time (/usr/bin/time, Debian's "time"
# package) and taskset.
#
#   bench/mirak_images.sh [BUILD_FOLDER]      (default build-release, configured as Release here)
#   BEFORE=BIN_FOLDER bench/mirak_images.sh   (also the mirak of another build, in the same runs)
#
# Memory: the maximum resident size (/usr/bin/time's %M) of mirak play on a 60 KB video (frames
# and GIF) and on a 900 KB one (GIF), and of mirak picture on a 30,000 x 30,000 PNG.
# Speed: RUNS (default 5) interleaved runs of mirak and of ffmpeg on the same PNG frames, medians
# and their ratio: 60 photograph-like PNGs of 640 x 480 mapped to the 16 colours (mirak picture
# --series --jobs 1; ffmpeg's paletteuse with the 16 colours, no dithering, into raw frames), and
# the frames of a 256 x 256 video made into a GIF (mirak play --gif from the video; ffmpeg from
# the PNG frames that mirak play --frames wrote). ffmpeg runs once on one thread, as mirak does
# here, and once with its own default threads.
# On the cores: 200 PNGs of 640 x 480 made a series by mirak picture on one core (taskset -c 0,
# --jobs 1) and on CORES cores (default 8: taskset -c 0-7, its default jobs), beside ffmpeg's
# paletteuse on its own threads and ImageMagick's convert -remap with the 16-colour palette
# picture, no dithering (+dither, its OpenMP threads), both on the same CORES cores.
set -euo pipefail
cd "$(dirname "$0")/.."

for tool in ffmpeg /usr/bin/convert /usr/bin/time bc taskset; do
  command -v "$tool" >/dev/null || { echo "bench/mirak_images.sh needs $tool" >&2; exit 2; }
done
build=${1:-build-release}
runs=${RUNS:-5}
if [ ! -f "$build/CMakeCache.txt" ]; then
  # GCC 12 gives false restrict and maybe-uninitialized warnings at -O3.
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_FLAGS="-Wno-restrict -Wno-maybe-uninitialized" >/dev/null
fi
cmake --build "$build" -j4 --target mirak mirak_bench_inputs >/dev/null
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
  (cd photos && seconds "$bin/mirak" picture --jobs 1 p*.png --series S) >>picture.m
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

echo "== mirak picture on the cores, medians of $runs interleaved runs (seconds)"
cores=${CORES:-8}
last=$(($(nproc) - 1))
((cores - 1 > last)) && cores=$((last + 1))
on_cores=(taskset -c "0-$((cores - 1))")
mkdir many
for i in $(seq -w 1 200); do cp photo.png "many/p0$i.png"; done
before=${BEFORE:+$(cd "$BEFORE" && pwd)}
: >one.m >all.m >all.b >all.f >all.c
series() {  # a mirak binary and its options, on the cores given before it, in a fresh folder
  rm -rf out && mkdir out
  (cd out && seconds "$@" ../many/p*.png --series S)
}
for run in $(seq "$runs"); do
  series taskset -c 0 "$bin/mirak" picture --jobs 1 >>one.m
  series "${on_cores[@]}" "$bin/mirak" picture >>all.m
  [ -n "$before" ] && series "${on_cores[@]}" "$before/mirak" picture >>all.b
  seconds "${on_cores[@]}" ffmpeg -v error -i many/p%04d.png -i palette.png -lavfi "${map16[0]}" \
    -f rawvideo -y out.raw >>all.f
  seconds "${on_cores[@]}" /usr/bin/convert many/p*.png +dither -remap palette.png null: >>all.c
done
one=$(median <one.m)
row() { printf '%-52s %6.3f s  (%.2f of mirak on one core)\n' "$1" "$2" "$(echo "$2 / $one" | bc -l)"; }
row "mirak picture, 1 core (--jobs 1)" "$one"
row "mirak picture, $cores cores" "$(median <all.m)"
[ -n "$before" ] && row "mirak picture of $before, $cores cores" "$(median <all.b)"
row "ffmpeg paletteuse, $cores cores (its threads)" "$(median <all.f)"
row "ImageMagick convert +dither -remap, $cores cores" "$(median <all.c)"
rm -rf out
echo "mirak picture, 200 PNGs of 640 x 480, peak memory: 1 core $(cd many && peak taskset -c 0 "$bin/mirak" picture --jobs 1 p*.png --series ../S) MiB, $cores cores $(cd many && peak "${on_cores[@]}" "$bin/mirak" picture p*.png --series ../S) MiB"
