#!/bin/bash
# Runs two builds' mirak on the same set of command lines (every help, the usage errors, a few
# ordinary runs) and compares what each prints on standard output and standard error, its exit
# status and the files it leaves, byte for byte. Prints the lines that differ; exit status 1 if any.
#
#   bench/parser_outputs.sh BEFORE_BIN AFTER_BIN
#
# Each run starts in a fresh folder of the same name with drive C: in it, headless.
set -u
before=$(realpath "$1")
after=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

subcommands=(setup novar type speka zeiko command font picture play show)
lines=(
  ""
  "--help" "-h" "--version" "--verbose" "--verbose --help" "--verbose --version"
  "--verbose --verbose --version" "--help --verbose" "--version --verbose" "--help type"
  "--version setup" "-h picture" "--help nope" "--version --bogus" "--help --help"
  "help" "help nope" "help typr" "help a b" "help --help" "help -h" "--verbose help"
  "--bogus" "--version=1" "--help=1" "-x" "-" "--" "-- setup" "typr" "pictur" "setupp" "nonsense"
  "Setup" "setup extra" "setup --bogus" "setup picture" "setup -- x" "setup --help --verbose"
  "setup --version" "setup -h extra" "--verbose setup --help" "setup --verbose --help"
  "type" "type a b" "type --raw --encoding latin1 f" "type --encoding" "type -- --raw"
  "type --raw" "type --help --raw" "type --encoding x --help"
  "picture" "picture a.png" "picture a b c" "picture --jobs 0 a b --series A"
  "picture --jobs x a b --series A" "picture --background 16 a b" "picture --background x a b"
  "picture --series" "picture --dither=2 a b" "picture in.png OUT.KZ7 extra" "picture -- a b"
  "picture missing.png OUT.KZ7" "picture in.png OUT.KZ7" "picture in.png in.png --series S"
  "picture in.png --series" "picture --version in.png OUT.KZ7" "--verbose picture in.png O.KZ7"
  "play" "play v --rate 0" "play v --scale 9" "play --frames" "play v --rate x" "play v w"
  "zeiko" "zeiko a b" "font" "font a" "font a b c" "show" "show a b" "show --png"
  "novar extra" "speka --bogus" "speka extra" "speka"
  "command" "command --help" "command --verbose echo hi" "command echo hi" "command mem /c"
  "command -- echo x" "--verbose command echo hi" "command --version"
  "setup" "--verbose setup"
)
for sub in "${subcommands[@]}"; do
  lines+=("$sub --help" "$sub -h" "help $sub" "$sub --bogus" "$sub --help=x" "--verbose $sub --help")
done

run() {  # BIN LINE VERBOSE [STDOUT] -> a record of what the run did
  local bin=$1 line=$2 verbose=$3 out=${4:-$work/out} status
  rm -rf "$work/run" && mkdir -p "$work/run/drive"
  cp "$work/in.png" "$work/run/in.png"
  read -r -a words <<<"$line"
  (cd "$work/run" && MIRAK_DISPLAY=none MIRAK_LINGER=0 MIRAK_DRIVE_C="$work/run/drive" \
    MIRAK_VERBOSE=$verbose MIRAK_MOUSE=/dev/null PATH="$bin:$PATH" mirak "${words[@]}" \
    >"$out" 2>"$work/err" </dev/null)
  status=$?
  echo "status $status"
  echo "stdout:"; [ "$out" = /dev/full ] || cat "$out"
  echo "stderr:"; cat "$work/err"
  echo "files:"; (cd "$work/run" && find . -type f | sort | xargs -r md5sum)
}

# A 2 x 2 opaque PNG for the ordinary picture runs.
python3 - "$work/in.png" <<'PY'
import struct, sys, zlib
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
rows = b''.join(b'\0' + bytes([255, 0, 0, 0, 0, 255]) for _ in range(2))
png = (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 2, 2, 8, 2, 0, 0, 0))
       + chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b''))
open(sys.argv[1], 'wb').write(png)
PY

differ=0
count=0
for line in "${lines[@]}"; do
  for verbose in 0 1; do
    count=$((count + 1))
    run "$before" "$line" $verbose >"$work/before"
    run "$after" "$line" $verbose >"$work/after"
    if ! cmp -s "$work/before" "$work/after"; then
      echo "differs (MIRAK_VERBOSE=$verbose): mirak $line"
      diff "$work/before" "$work/after" | head -20
      differ=1
    fi
  done
done
# Standard output that takes nothing: the same message and status.
for line in "--version" "--verbose --version" "--help" "help" "help type" "type --help" \
  "command --help" "--help picture"; do
  count=$((count + 1))
  run "$before" "$line" 0 /dev/full >"$work/before"
  run "$after" "$line" 0 /dev/full >"$work/after"
  if ! cmp -s "$work/before" "$work/after"; then
    echo "differs (standard output full): mirak $line"
    diff "$work/before" "$work/after" | head -20
    differ=1
  fi
done
echo "$count runs compared"
exit $differ
