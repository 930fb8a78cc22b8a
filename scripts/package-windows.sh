#!/usr/bin/env bash
# Makes the Windows installer, build-windows/velmora-<version>-setup.exe, with NSIS: the program
# cross-built by scripts/build-windows.sh, stripped, with a Start-menu shortcut and an uninstaller.
# Prints the installer's path.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-windows
bash scripts/build-windows.sh velmora >&2

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "no project version in $build/CMakeCache.txt" >&2; exit 1; }
stage="$build/package"
rm -rf "$stage"
mkdir -p "$stage"
i686-w64-mingw32-strip -o "$stage/velmora.exe" "$build/app/velmora.exe"
installer="$build/velmora-$version-setup.exe"
makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DPROGRAM="$PWD/$stage/velmora.exe" \
  -DOUTFILE="$PWD/$installer" packaging/windows/velmora.nsi >&2
echo "$installer"
