#!/usr/bin/env bash
# The Debian package as scripts/package.sh makes it: its name mirak_VERSION_ARCH.deb, its programs
# stripped and linked to the shared libpng and zlib it depends on, SDL2 in the window module
# alone, the copyright file in the machine-readable format, the gzipped changelog and manual
# page, the completion, a maintainer address of a real form, a summary and an extended
# description; lintian finds no error and no warning in it (scripts/package.sh fails otherwise)
# where lintian is installed.
# Usage: package_test.sh SOURCE_FOLDER BUILD_FOLDER
set -euo pipefail
source_dir=$1
build=$2
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A test beside others: a few jobs, unless the run names its own.
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-4}
package=$("$source_dir/scripts/package.sh" "$build" | tail -n 1)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ "$(basename "$package")" = "mirak_${version}_$(dpkg --print-architecture).deb" ] ||
  fail "the package is named $(basename "$package")"

field() { dpkg-deb -f "$package" "$1"; }
maintainer=$(field Maintainer)
[[ $maintainer =~ ^[^\<]+\ \<[^@\ ]+@[a-z0-9-]+(\.[a-z0-9-]+)+\>$ ]] ||
  fail "maintainer '$maintainer' is not of the form 'Name <user@domain>'"
[[ $maintainer != *localhost* ]] || fail "maintainer on localhost: $maintainer"
summary=$(field Description | head -n 1)
[[ ! $summary =~ ^([Tt]he|[Aa]n?)\  ]] || fail "the summary starts with an article: $summary"
((${#summary} <= 80)) || fail "the summary is longer than 80 characters"
(($(field Description | wc -l) >= 3)) || fail "no extended description"

dpkg-deb -x "$package" "$work/root"
cd "$work/root/usr"
for file in bin/mirak libexec/mirak/novar libexec/mirak/type libexec/mirak/speka \
  libexec/mirak/zeiko share/man/man1/mirak.1.gz share/doc/mirak/copyright \
  share/doc/mirak/changelog.gz share/bash-completion/completions/mirak; do
  [ -f "$file" ] || fail "$file is not in the package"
done
for program in bin/mirak libexec/mirak/*; do
  file -b "$program" | grep -q ', stripped' || fail "$program is not stripped"
done
# The window library is the window module's alone: mirak and the tools load it for a window.
for program in bin/mirak libexec/mirak/novar libexec/mirak/type libexec/mirak/speka \
  libexec/mirak/zeiko; do
  ! objdump -p "$program" | awk '/NEEDED/ {print $2}' | grep -q SDL ||
    fail "$program links the window library"
done
[ -f libexec/mirak/mirak_window.so ] || fail "the window module is not in the package"
for tool in novar type speka zeiko; do
  needed=$(objdump -p "libexec/mirak/$tool" | awk '/NEEDED/ {print $2}')
  for library in libpng16.so.16 libz.so.1; do
    grep -qx "$library" <<<"$needed" || fail "$tool does not use the shared $library"
  done
done
gzip -t share/man/man1/mirak.1.gz share/doc/mirak/changelog.gz || fail "a document is not gzip"
zcat share/doc/mirak/changelog.gz | head -n 1 | grep -q "^mirak ($version) " ||
  fail "the changelog does not start with this version"
head -n 1 share/doc/mirak/copyright |
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not in the machine-readable format"
if ! command -v lintian >/dev/null; then
  echo "lintian is not installed: the package was not checked by it"
fi
echo "package: $(basename "$package")"
