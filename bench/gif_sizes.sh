#!/usr/bin/env bash
# The size of the GIFs "mirak play --gif" writes beside what gifsicle -O3 makes of the same GIF,
# and the time to write them beside another build's mirak. Needs gifsicle (apt-get install
# gifsicle; not one of the project's dependencies) and bc.
#
#   bench/gif_sizes.sh [BEFORE_BIN_FOLDER]     (RUNS interleaved runs, default 11)
#
# The videos, made on the spot in a temporary folder: the demonstration's (scripts/demo.sh: 12
# generated pictures of 64 x 48 made into KZ7 pictures, novar's video of them), a busy one of 300
# frames of 256 x 256 (2,000 random changes a frame, mirak_bench_inputs), and one of 300 frames of
# 256 x 256 in which a square moves over still bars. For each: mirak's size, gifsicle -O3's size
# of mirak's GIF, their ratio; with a BEFORE_BIN_FOLDER the same for that build's mirak, and the
# medians of interleaved runs of both (the order turned each round) and their ratio.
set -euo pipefail
cd "$(dirname "$0")/.."

for tool in gifsicle bc python3; do
  command -v "$tool" >/dev/null || { echo "bench/gif_sizes.sh needs $tool" >&2; exit 2; }
done
before=${1:-}
[ -z "$before" ] || before=$(cd "$before" && pwd)
runs=${RUNS:-11}
build=build-release
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
    >/dev/null
fi
cmake --build "$build" -j4 --target mirak novar mirak_bench_inputs mirak-demo-images >/dev/null
bin=$(cd "$build/bin" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
seconds() {  # wall-clock seconds of a command
  local start=$EPOCHREALTIME
  "$@" >/dev/null 2>&1
  echo "$EPOCHREALTIME - $start" | bc
}

# The demonstration's video.
export MIRAK_DRIVE_C=$work/drive_c MIRAK_DISPLAY=none MIRAK_LINGER=0
"$bin/mirak" setup >/dev/null
mkdir -p drive_c/DEMO
"$bin/mirak-demo-images" images 12 >/dev/null
(cd drive_c/DEMO && "$bin/mirak" picture "$work"/images/frame*.png --series A >/dev/null &&
  printf 'clip\nA*.KZ7\n12\n' | "$bin/mirak" novar >/dev/null)
cp drive_c/DEMO/CLIP.ZRQ demo.zrq
# 300 frames: the first block and 299 more of 2,000 changes.
"$bin/mirak_bench_inputs" zrq busy.zrq $((9 + 299 * 6003)) 2000
# A square of 24 x 24 in colour 14 crossing bars 32 wide of colours 0-7, 300 frames.
python3 - <<'EOF'
def frame(n):
    x0, y0 = (n * 3) % 232, (n * 2) % 232
    return lambda x, y: 14 if x0 <= x < x0 + 24 and y0 <= y < y0 + 24 else (x // 32) % 8
out = bytearray(b"QM ")
previous = None
for n in range(300):
    now = frame(n)
    if previous is None:
        changes = [(x, y, now(x, y)) for y in range(256) for x in range(256) if now(x, y) != 0]
        if now(255, 255) == 0:
            changes.append((255, 255, 0))
    else:
        near = set()
        for m in (n - 1, n):
            x0, y0 = (m * 3) % 232, (m * 2) % 232
            near.update((x, y) for y in range(y0, y0 + 24) for x in range(x0, x0 + 24))
        changes = [(x, y, now(x, y)) for (x, y) in sorted(near) if now(x, y) != previous(x, y)]
    out += bytes([len(changes) // 255, len(changes) % 255, 0x20])
    for x, y, c in changes:
        out += bytes([x, y, c])
    previous = now
open("shape.zrq", "wb").write(out)
EOF

echo "== GIF sizes in bytes (gifsicle -O3 run on each mirak GIF)"
size() { stat -c %s "$1"; }
for video in demo busy shape; do
  for side in now before; do
    [ "$side" = now ] && program=$bin/mirak || program=$before/mirak
    [ "$side" = before ] && [ -z "$before" ] && continue
    "$program" play "$video.zrq" --gif "$video.$side.gif" >/dev/null
    gifsicle -O3 "$video.$side.gif" -o "$video.$side.o3.gif"
    mine=$(size "$video.$side.gif")
    optimised=$(size "$video.$side.o3.gif")
    printf '%-6s %-6s mirak %9d  gifsicle -O3 %9d  ratio %s\n' "$video" "$side" "$mine" \
      "$optimised" "$(echo "scale=3; $mine / $optimised" | bc)"
  done
done
[ -n "$before" ] || exit 0

echo "== mirak play --gif, medians of $runs interleaved runs (seconds)"
for video in demo busy shape; do
  : >now.times
  : >before.times
  for round in $(seq 1 "$runs"); do
    if [ $((round % 2)) -eq 0 ]; then order="now before"; else order="before now"; fi
    for side in $order; do
      [ "$side" = now ] && program=$bin/mirak || program=$before/mirak
      seconds "$program" play "$video.zrq" --gif "$video.timed.gif" >>"$side.times"
    done
  done
  now=$(median <now.times)
  was=$(median <before.times)
  printf '%-6s before %.4f  now %.4f  ratio %s\n' "$video" "$was" "$now" \
    "$(echo "scale=3; $now / $was" | bc)"
done
