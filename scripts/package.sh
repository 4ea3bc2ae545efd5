#!/usr/bin/env bash
# Makes the Debian package mirak_VERSION_ARCH.deb in a build folder of its own, as Debian builds
# packages: Debian's build flags (hardening), libpng and zlib linked as shared libraries, only what
# is installed built, the files stripped by cpack. Then runs lintian on it where lintian is
# installed, and fails on any error or warning. Prints the package's path last.
# Usage: scripts/package.sh [BUILD_FOLDER] (default: build-package).
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$source_dir/build-package}
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

# Every hardening feature, immediate binding among them.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
flags() { dpkg-buildflags --get "$1" 2>/dev/null || true; }
cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=Release -DMIRAK_EMBED_LIBS=OFF \
  -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
  -DCMAKE_C_FLAGS="$(flags CFLAGS) $(flags CPPFLAGS)" \
  -DCMAKE_CXX_FLAGS="$(flags CXXFLAGS) $(flags CPPFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)" \
  -DCMAKE_SHARED_LINKER_FLAGS="$(flags LDFLAGS)" \
  -DCMAKE_MODULE_LINKER_FLAGS="$(flags LDFLAGS)" >/dev/null
# What is installed: mirak, the tools, the modules they load, the compressed documents.
cmake --build "$build" -j"$jobs" --target mirak novar type speka zeiko mirak_window \
  mirak_compressed_docs >/dev/null
rm -f "$build"/mirak_*.deb
(cd "$build" && cpack -G DEB >cpack.log 2>&1) || {
  cat "$build/cpack.log" >&2
  exit 1
}
package=$(ls "$build"/mirak_*.deb)
if command -v lintian >/dev/null; then
  # lintian refuses to run as root without this (CI runs as root).
  verdict=$(lintian --allow-root --fail-on error,warning "$package") || {
    echo "$verdict" >&2
    echo "lintian found errors or warnings in $package" >&2
    exit 1
  }
  [ -z "$verdict" ] || echo "$verdict" >&2
fi
echo "$package"
