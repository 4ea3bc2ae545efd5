#!/usr/bin/env bash
# The installed tree: `cmake --install BUILD --prefix P` puts mirak in P/bin, the four tools in
# P/libexec/mirak (beside them only shared libraries they load), the gzipped manual page in
# P/share/man/man1, the copyright and changelog in P/share/doc/mirak, the bash completion in
# P/share/bash-completion/completions, and nothing of the tests or probes; the tree, moved elsewhere, still finds its
# tools relative to mirak, and `mirak setup && mirak speka` works from it; mirak maps no window
# library, and `mirak show` finds the window module beside the tools (or says that it is missing).
# Usage: installed_tree_test.sh BUILD_FOLDER [CMAKE]
set -euo pipefail
build=$1
cmake=${2:-cmake}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

"$cmake" --install "$build" --prefix "$work/prefix" >/dev/null
cd "$work/prefix"
for file in bin/mirak libexec/mirak/novar libexec/mirak/type libexec/mirak/speka \
  libexec/mirak/zeiko share/man/man1/mirak.1.gz share/doc/mirak/copyright \
  share/doc/mirak/changelog.gz share/bash-completion/completions/mirak; do
  [ -f "$file" ] || fail "$file is not installed"
done
extra=$(find . \( -type f -o -type l \) ! -path ./bin/mirak ! -path ./share/man/man1/mirak.1.gz \
  ! -path ./share/doc/mirak/copyright ! -path ./share/doc/mirak/changelog.gz \
  ! -path ./share/bash-completion/completions/mirak ! -path './libexec/mirak/*' | sort)
[ -z "$extra" ] || fail "installed beyond mirak, its tools and its manual: $extra"
for file in libexec/mirak/*; do
  case $(basename "$file") in
  novar | type | speka | zeiko | *.so | *.so.*) ;;
  *) fail "$file does not belong in libexec/mirak" ;;
  esac
done
cd "$work"

# Moved, the tree finds its tools from mirak's own place; no build folder is on the way.
mv prefix moved
version=$(moved/bin/mirak --version)
[ "$version" = "mirak $(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")" ] ||
  fail "mirak --version printed '$version'"
export MIRAK_DRIVE_C=$work/drive MIRAK_DISPLAY=none MIRAK_SCREENSHOT=$work/speka.png
unset MIRAK_MOUSE MIRAK_CONSOLE_FONT
moved/bin/mirak setup >setup.out 2>&1 || fail "mirak setup: $(cat setup.out)"
moved/bin/mirak speka >speka.out 2>&1 || fail "mirak speka: $(cat speka.out)"
grep -q '^Freier unterer Speicher: ' speka.out || fail "speka did not run: $(cat speka.out)"
[ -s speka.png ] || fail "speka left no screenshot"
[ ! -e z.zz ] || fail "speka left its work file"

# mirak maps no window library of its own: it loads the window module beside the tools for show
# and play alone. Without a display the module is loaded and says so; without the module, mirak
# says that it cannot load it.
if LD_TRACE_LOADED_OBJECTS=1 moved/bin/mirak | grep -i sdl; then
  fail "mirak links the window library"
fi
printf '\001\002\020' >CURSOR.CUR
status=0
env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER moved/bin/mirak show CURSOR.CUR 2>show.err ||
  status=$?
[ "$status" = 2 ] && [ "$(cat show.err)" = "mirak show: no window to show it in (neither DISPLAY nor \
WAYLAND_DISPLAY is set); use --png OUT.png" ] || fail "mirak show without a display: $status $(cat show.err)"
rm moved/libexec/mirak/mirak_window.so
status=0
DISPLAY=:0 moved/bin/mirak show CURSOR.CUR 2>show.err || status=$?
[ "$status" = 2 ] && grep -qx "mirak show: no window to show it in (cannot load the window module: \
$work/moved/libexec/mirak/mirak_window.so: cannot open shared object file: No such file or \
directory); use --png OUT.png" show.err || fail "mirak show without the module: $status $(cat show.err)"
echo "installed tree: layout, version, mirak setup && mirak speka from a moved tree, the window \
module found and missing"
