#!/usr/bin/env bash
# Runs clang-tidy (the checks of .clang-tidy) over every source file of ours; fails on any finding.
#   scripts/tidy.sh [build-dir]   the compile commands of build-dir (default build/, configured
#                                 here when it is not yet)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --tidy
build=${1:-build}
[ -f "$build/compile_commands.json" ] || cmake -S . -B "$build" -G Ninja >/dev/null
# Sources of ours only: not the build tree's generated files.
run-clang-tidy-14 -p "$build" -quiet -j "$(nproc)" \
  "^$PWD/(encoding|json|http|app|tools|tests|bench)/.*\\.cpp\$" >"$build/tidy.log" 2>&1 || true
if grep -q -E '(warning|error): ' "$build/tidy.log"; then
  grep -E -A3 '(warning|error): ' "$build/tidy.log"
  echo "clang-tidy: findings above" >&2
  exit 1
fi
if ! grep -q '^clang-tidy' "$build/tidy.log"; then
  cat "$build/tidy.log"
  echo "clang-tidy: nothing was checked" >&2
  exit 1
fi
echo "clang-tidy: $(grep -c '^clang-tidy' "$build/tidy.log") files, no findings"
