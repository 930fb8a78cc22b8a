#!/usr/bin/env bash
# Builds an optimised, stripped Velmora with Debian's hardening flags and makes its Debian package,
# build-package/velmora_<version>_<architecture>.deb (printed on the last line). Install it with
#   sudo apt install ./build-package/velmora_<version>_amd64.deb
# scripts/check-package.sh checks the package and installs it into a fresh Debian 12 root.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --package
umask 022  # the package's files take their permissions from the build tree

build=build-package
# The flags Debian builds its own packages with, every hardening feature on; no debug
# information, since the package is stripped. CMake's Release flags (-O3) come after these.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CXXFLAGS_MAINT_STRIP=-g
CXXFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
export CXXFLAGS LDFLAGS

# cpack installs what the install rules name, without building everything first
# (CMAKE_SKIP_INSTALL_ALL_DEPENDENCY): the tests and the benchmarks are not built here.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_BUILD_BENCH=OFF \
  -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON
cmake --build "$build" -j "$(nproc)" --target velmora velmora_desktop_files
# Stripped as Debian strips its own programs: without the compiler's notes either.
strip --strip-unneeded --remove-section=.comment --remove-section=.note "$build/app/velmora"
rm -f "$build"/velmora_*.deb
(cd "$build" && cpack -G DEB)
ls "$PWD/$build"/velmora_*.deb
