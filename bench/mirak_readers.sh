#!/usr/bin/env bash
# Peak memory of mirak's readers of host files, and how each meets an input that is not a regular
# file, the inputs made on the spot in a temporary folder. Needs GNU time (/usr/bin/time, Debian's
# "time" package) and timeout.
#
#   bench/mirak_readers.sh [BIN_FOLDER]      (default build-release/bin, built here as Release)
#   RUNS=9 TEXT_MB=1000 BEFORE=/other/build/bin bench/mirak_readers.sh
#
# Memory: the maximum resident size (/usr/bin/time's %M, which takes in the tool mirak starts) of
# mirak type on a 200 MB text with LF line ends (and on a 201 MB UTF-8 text with tabs and characters
# that code page 850 lacks), mirak show --png of a 7-byte picture that declares
# 32767 x 32767 pixels, mirak play --gif of a 313 MB video and speka with a 100 MB MIRAK_MOUSE
# script. Each run is limited to LIMIT_MIB of address space (default 4096) and TIMEOUT seconds
# (default 120), so a reader that grows without end is stopped. Then each reader given a FIFO
# without a writer, /dev/zero and a folder: its exit status and time, stopped after 5 s. Between
# the two, the time to the first page of a large text that needs no copy (below).
set -uo pipefail
cd "$(dirname "$0")/.."

for tool in /usr/bin/time timeout bc; do
  command -v "$tool" >/dev/null || { echo "bench/mirak_readers.sh needs $tool" >&2; exit 2; }
done
if [ $# -ge 1 ]; then
  bin=$(cd "$1" && pwd)
  inputs=$bin/mirak_bench_inputs
else
  if [ ! -f build-release/CMakeCache.txt ]; then
    cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" >/dev/null
  fi
  cmake --build build-release -j"$(nproc)" --target mirak type speka mirak_bench_inputs >/dev/null
  bin=$(cd build-release/bin && pwd)
  inputs=$bin/mirak_bench_inputs
fi
[ -x "$inputs" ] || inputs=$(cd build-release/bin 2>/dev/null && pwd)/mirak_bench_inputs
limit=${LIMIT_MIB:-4096}
limit_seconds=${TIMEOUT:-120}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir drive folder
export MIRAK_DRIVE_C=$work/drive MIRAK_DISPLAY=none MIRAK_LINGER=0
unset MIRAK_MOUSE MIRAK_CONSOLE_FONT MIRAK_SCREENSHOT
"$bin/mirak" setup >/dev/null
printf '=\n0 0\n' >leave.mouse

# "PEAK MiB, status S, T s" of a command, within the address-space and time limits.
measure() {
  local start=$EPOCHREALTIME status
  (ulimit -v $((limit * 1024)); exec timeout "$limit_seconds" /usr/bin/time -f %M -o rss "$@") \
    >/dev/null 2>err
  status=$?
  local rss
  rss=$(tail -n 1 rss 2>/dev/null)
  case $rss in '' | *[!0-9]*) rss=0 ;; esac
  printf '%s MiB, status %s, %s s' "$(echo "scale=1; $rss / 1024" | bc)" "$status" \
    "$(echo "scale=1; ($EPOCHREALTIME - $start) / 1" | bc)"
}

echo "== peak memory (maximum resident size; limits ${limit} MiB, ${limit_seconds} s)"
yes 'Eine Zeile Text mit einem LF am Ende, wie ihn ein Editor unter Linux schreibt.' |
  head -c 200000000 >text200.txt
printf 'KZ7\177\377\177\377' >huge.kz7
"$inputs" zrq video313.zrq 313000000 65000
yes '100 100' | head -c 100000000 >mouse100.txt
echo "mirak type, 200 MB text with LF line ends:    $(measure env MIRAK_MOUSE=leave.mouse "$bin/mirak" type text200.txt)"
rm -f text200.txt
yes $'Gr\xc3\xbc\xc3\x9fe aus K\xc3\xb6ln \xe2\x80\x93 \xe2\x80\x9eZitat\xe2\x80\x9c und 5 \xe2\x82\xac f\xc3\xbcr \xe2\x80\xa6 alles\tmit Tab' |
  head -n 3000000 >utf8.txt
echo "mirak type, 201 MB UTF-8 text, LF and tabs:   $(measure env MIRAK_MOUSE=leave.mouse "$bin/mirak" type utf8.txt)"
rm -f utf8.txt
echo "mirak show --png, 7 bytes for 32767 x 32767:  $(measure "$bin/mirak" show huge.kz7 --png huge.png)"
echo "mirak play --gif, 313 MB video:               $(measure "$bin/mirak" play video313.zrq --gif v.gif)"
echo "speka, 100 MB MIRAK_MOUSE script:             $(measure env MIRAK_MOUSE=mouse100.txt "$bin/speka")"
echo "speka, MIRAK_MOUSE=/dev/zero:                 $(measure env MIRAK_MOUSE=/dev/zero "$bin/speka")"
rm -f huge.png video313.zrq v.gif mouse100.txt

# The first page of a text that needs no copy (code page 850, CR LF line ends): mirak type scans
# it and hands it over as it is, so the run is one scan and the viewer's own run of --raw. RUNS
# (default 5) interleaved rounds of mirak type, mirak type --raw and wc -l (of BEFORE/mirak type
# as well, where BEFORE names the bin folder of another build), their medians, and mirak type's
# median beside the sum of the other two.
echo "== the first page of a ${TEXT_MB:-1000} MB text in code page 850 with CR LF line ends"
line=$'Gr\x81\xe1e aus K\x94ln und Z\x81rich, eine Zeile im Code 850 mit CR LF am Ende.\r'
yes "$line" | head -n $((${TEXT_MB:-1000} * 1000000 / (${#line} + 1))) >dos850.txt
# Seconds of a run, its output and status ignored (the mouse script ends the viewer at once).
seconds() {
  local start=$EPOCHREALTIME
  "$@" >/dev/null 2>&1
  echo "$EPOCHREALTIME - $start" | bc
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
: >t.type >t.raw >t.wc >t.before
for _ in $(seq "${RUNS:-5}"); do
  seconds env MIRAK_MOUSE=leave.mouse "$bin/mirak" type dos850.txt >>t.type
  seconds env MIRAK_MOUSE=leave.mouse "$bin/mirak" type --raw dos850.txt >>t.raw
  seconds wc -l dos850.txt >>t.wc
  if [ -n "${BEFORE:-}" ]; then
    seconds env MIRAK_MOUSE=leave.mouse "$BEFORE/mirak" type dos850.txt >>t.before
  fi
done
type_s=$(median <t.type) raw_s=$(median <t.raw) wc_s=$(median <t.wc)
echo "mirak type:          $type_s s"
echo "mirak type --raw:    $raw_s s"
echo "wc -l:               $wc_s s"
echo "ratio to --raw + wc: $(echo "scale=2; $type_s / ($raw_s + $wc_s)" | bc)"
if [ -n "${BEFORE:-}" ]; then
  before_s=$(median <t.before)
  echo "before, mirak type:  $before_s s, ratio $(echo "scale=2; $before_s / ($raw_s + $wc_s)" | bc)"
fi
rm -f dos850.txt t.type t.raw t.wc t.before

echo "== inputs that are not regular files (stopped after 5 s: status 124)"
mkfifo fifo
limit_seconds=5
for input in fifo /dev/zero folder; do
  echo "-- $input"
  echo "mirak type:          $(measure "$bin/mirak" type "$input")"
  echo "mirak show --png:    $(measure "$bin/mirak" show "$input" --png out.png)"
  echo "mirak play --gif:    $(measure "$bin/mirak" play "$input" --gif out.gif)"
  echo "mirak picture:       $(measure "$bin/mirak" picture "$input" OUT.KZ7)"
  echo "mirak font:          $(measure "$bin/mirak" font "$input" OUT.YMT)"
  echo "MIRAK_MOUSE:         $(measure env MIRAK_MOUSE="$input" "$bin/speka")"
  echo "MIRAK_CONSOLE_FONT:  $(measure env MIRAK_CONSOLE_FONT="$input" "$bin/speka")"
done
