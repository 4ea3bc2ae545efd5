#!/usr/bin/env bash
# Installs the Debian packages the project needs that are missing (apt-get, without questions).
# Used by scripts/test.sh and scripts/demo.sh; further packages a script needs (scripts/fuzz.sh)
# may be named as arguments.
set -euo pipefail

packages=(cmake g++ libgtest-dev libgmock-dev libpng-dev zlib1g-dev libsdl2-dev libcli11-dev
  libgif-dev libjpeg62-turbo-dev console-data xvfb xdotool pkg-config libxtst-dev openbox
  x11-utils clang dpkg-dev file lintian bash-completion "$@")
# clang: CI's second compiler; dpkg-dev and file: cpack -G DEB; lintian: the package test;
# bash-completion: the completion test; libxtst-dev: the window benchmark; openbox and x11-utils:
# the window test with a window manager
missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
if ((${#missing[@]} > 0)); then
  echo "Installing: ${missing[*]}"
  sudo=()
  if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
    "${missing[@]}"
fi

