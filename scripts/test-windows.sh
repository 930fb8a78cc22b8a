#!/usr/bin/env bash
# Cross-builds the 32-bit Windows program (scripts/build-windows.sh) and runs its tests under
# Wine: headless (a private Xvfb through xvfb-run), in a Wine prefix made fresh for this run, with
# one wineserver kept up for all test programs.
#
# A test program passes only when GoogleTest's own summary says so: a 32-bit program under a Wine
# that cannot run it exits 0 having done nothing. Wine itself now and then dies of a segmentation
# fault (exit status 139) after the program has done its work; a test program whose Wine process
# died so, and only so, is run once more. A fault of ours inside the program ends it with a
# Windows exception code instead and is never retried.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-windows

if [ "${1:-}" != --under-xvfb ]; then
  bash scripts/build-windows.sh
  programs=$(find "$build" -name '*_tests.exe' -not -path "$build/wine-prefix/*")
  [ -n "$programs" ] || { echo "no test programs in $build" >&2; exit 1; }
  for program in $programs; do
    if ! file "$program" | grep -q 'PE32 executable (console) Intel 80386'; then
      echo "not a 32-bit x86 Windows program: $(file "$program")" >&2
      exit 1
    fi
  done
  exec xvfb-run -a bash "$0" --under-xvfb
fi

export WINEPREFIX="$PWD/$build/wine-prefix"
export WINEDEBUG=-all
# No Mono or Gecko prompts, and no crash debugger: with it a crashing program can end with
# status 0.
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
wineserver -p
trap 'wineserver -k 2>/dev/null || true' EXIT
wineboot -i >/dev/null 2>&1

log="$build/ctest-windows.log"
if ctest --test-dir "$build" --output-on-failure -j "$(nproc)" 2>&1 | tee "$log"; then
  exit 0
fi
failed=$(sed -n '/The following tests FAILED:/,$p' "$log" | grep -E '^\s+[0-9]+ - ' || true)
if [ -z "$failed" ] || echo "$failed" | grep -vq '(SEGFAULT)'; then
  exit 1
fi
echo "Wine itself crashed under:" >&2
echo "$failed" >&2
echo "running those once more" >&2
ctest --test-dir "$build" --output-on-failure --rerun-failed
