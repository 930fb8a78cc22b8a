#!/usr/bin/env bash
# Installs every Debian package Velmora needs to build, run, test and benchmark.
# The one list of packages: the run command, the test command and CI all call this.
#   scripts/install-deps.sh          what building, running, testing and benchmarking need
#   scripts/install-deps.sh --fuzz   and clang with its sanitizer runtimes, for scripts/fuzz.sh
#   scripts/install-deps.sh --tidy   and clang-tidy, for scripts/tidy.sh
#   scripts/install-deps.sh --package  and the tools that make and check the Debian package, for
#                                      scripts/package.sh and scripts/check-package.sh
#   scripts/install-deps.sh --windows and the 32-bit Windows cross-compiler, Wine (32-bit too),
#                                    Duktape's and GoogleTest's sources and NSIS, for
#                                    scripts/build-windows.sh and scripts/test-windows.sh
set -euo pipefail

packages=(
  # toolchain
  g++ make cmake ninja-build pkg-config
  # window; rsvg-convert renders the icon's PNG sizes from its SVG
  qt6-base-dev qt6-qpa-plugins fonts-wqy-microhei librsvg2-bin
  # HTTP and TLS
  libboost-dev libssl-dev openssl ca-certificates
  # JSON script engine, callback trampolines
  duktape-dev libffi-dev
  # tests and benchmarks (openbox: the window manager the window's smoke test runs under)
  libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth openbox libxcb1-dev curl time
  # the install tree's desktop entry and AppStream metadata are validated
  desktop-file-utils appstream
)
windows=false
if [ "${1:-}" = "--fuzz" ]; then
  packages+=(clang libclang-rt-14-dev)
elif [ "${1:-}" = "--windows" ]; then
  windows=true
  # posix threads: the default mingw compiler has no std::thread or std::mutex. wine32 runs the
  # 32-bit program; xvfb gives Wine a display; the fonts draw Chinese text in a Wine window;
  # openssl makes the test certificates and socat puts TLS in front of the tests' loopback server;
  # file checks that the test programs are 32-bit x86.
  packages+=(g++-mingw-w64-i686-posix wine wine64 wine32:i386 googletest duktape-dev
    fonts-wqy-microhei nsis openssl socat file)
fi
if [ "${1:-}" = "--tidy" ]; then
  packages+=(clang-tidy)
fi
if [ "${1:-}" = "--package" ]; then
  # dpkg-shlibdeps and dpkg-buildflags; the package's checks; the fresh root to install it into
  packages+=(dpkg-dev lintian debootstrap)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
if $windows && ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${sudo_cmd[@]}" dpkg --add-architecture i386
fi
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
