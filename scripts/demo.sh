#!/usr/bin/env bash
# The main job on a fresh Debian machine: installs the packages that are missing, builds the tools
# and the mirak command, prepares a demonstration drive C: in the build folder and runs every tool
# on it — pictures made with "mirak picture" from generated images, a video made by novar from
# them and written out as frames and an animated GIF, a cursor made by zeiko, and speka and type
# showing their windows. In the window when there is a display, headless with screenshots
# otherwise. Usage: scripts/demo.sh [BUILD_FOLDER] (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

build=${1:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target mirak novar type speka zeiko mirak-demo-images

bin=$(cd "$build/bin" && pwd)
demo=$(cd "$build" && pwd)/demo
rm -rf "$demo"
mkdir -p "$demo/screenshots"
export MIRAK_DRIVE_C=$demo/drive_c
work=$MIRAK_DRIVE_C/DEMO

if [ -z "${MIRAK_DISPLAY:-}" ]; then
  if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then export MIRAK_DISPLAY=window; else export MIRAK_DISPLAY=none; fi
fi
echo "== drive C: in $MIRAK_DRIVE_C (display: $MIRAK_DISPLAY)"
"$bin/mirak" setup
mkdir -p "$work"

echo "== pictures: 12 generated images turned into A1.KZ7 ... A12.KZ7"
"$bin/mirak-demo-images" "$demo/images" 12
(cd "$work" && "$bin/mirak" picture "$demo"/images/frame*.png --series A)

echo "== novar: the video CLIP.ZRQ from A*.KZ7"
(cd "$work" && printf 'clip\nA*.KZ7\n12\n' |
  MIRAK_SCREENSHOT="$demo/screenshots/novar.png" "$bin/mirak" novar)

# The same series once more with one picture too many: novar stops at the missing picture in
# graphics mode, so its screen shows the last picture drawn (row 0 lowest, as novar draws it).
# mirak says that the video is short and ends with 1, as it should here.
status=0
(cd "$work" && printf 'drawing\nA*.KZ7\n13\n' |
  MIRAK_SCREENSHOT="$demo/screenshots/novar-drawing.png" MIRAK_LINGER=0 "$bin/mirak" novar >/dev/null) ||
  status=$?
if [ "$status" -ne 1 ]; then
  echo "demo: novar with a picture too many ended with $status, not 1" >&2
  exit 1
fi

echo "== the video played back to frames and a GIF"
"$bin/mirak" play "$work/CLIP.ZRQ" --frames "$demo/frames" --gif "$demo/clip.gif"

echo "== zeiko: the cursor of user 1 from A1.KZ7"
(cd "$work" && "$bin/mirak" zeiko A1.KZ7)
MIRAK_SCREENSHOT="$demo/screenshots/zeiko.png" MIRAK_LINGER=0 "$bin/zeiko"
echo "   $(stat -c %s "$MIRAK_DRIVE_C/MIRAK/DATEN/USER/U1/CURSOR.CUR") bytes in C:\\MIRAK\\DATEN\\USER\\U1\\CURSOR.CUR"

echo "== speka: the free lower memory"
MIRAK_SCREENSHOT="$demo/screenshots/speka.png" "$bin/mirak" speka

echo "== type: a text file outside drive C:, paged once"
notes=$demo/notes.txt
{
  printf 'MIRAK tools demonstration\r\n\r\n'
  for i in $(seq 1 40); do printf 'Line %d of the notes: novar, type, speka, zeiko\r\n' "$i"; done
} >"$notes"
if [ "$MIRAK_DISPLAY" = none ]; then
  # The window is 600 x 270, centred: "Weiter" lies at screen x 121-171, y 109-129.
  printf '=\n140 120 L\n140 120\n=\n5 240\n' >"$demo/type-mouse.txt"
  MIRAK_MOUSE="$demo/type-mouse.txt" MIRAK_SCREENSHOT="$demo/screenshots/type.png" "$bin/mirak" type "$notes"
else
  echo "   (click \"Weiter\" and \"Zurück\" to page; move the pointer out of the window to end)"
  MIRAK_SCREENSHOT="$demo/screenshots/type.png" "$bin/mirak" type "$notes"
fi

echo
echo "Results in $demo:"
echo "  screenshots/   the final screens of novar (and novar-drawing: a picture on its screen),
                 speka, type, and zeiko started without a picture"
echo "  drive_c/DEMO/  A1.KZ7 ... A12.KZ7, CLIP.ZRQ, COL1, COL2"
echo "  frames/        every frame of the video as an indexed PNG"
echo "  clip.gif       the video as an animated GIF"
