#!/usr/bin/env bash
# The installed program's window: starts it as the Start menu does (no options), waits for its
# window "Velmora", closes it and checks that the program ended. Run by scripts/test-windows.sh
# inside its Wine prefix and display:
#   installed-window-smoke.sh <installed velmora.exe>
# Judged by what the helper printed, never by Wine's exit status.
set -euo pipefail
installed=${1:?"the installed velmora.exe"}
build=build-windows
log="$build/artefacts/installed-window-smoke.log"
mkdir -p "$(dirname "$log")"

wine "$installed" >/dev/null 2>&1 &
program=$!
wine "$build/app/win32/tests/close-velmora-window.exe" >"$log" 2>&1 || true
wait "$program" || true
cat "$log"
grep -q '^found the window "Velmora", 547 x 446' "$log" &&
  grep -q '^ended with status 0' "$log" ||
  { echo "the installed program's window did not open and close as it should" >&2; exit 1; }
