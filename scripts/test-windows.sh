#!/usr/bin/env bash
# Cross-builds the 32-bit Windows program (scripts/build-windows.sh) and runs its tests under
# Wine: headless (a private Xvfb through xvfb-run), in a Wine prefix made fresh for this run, with
# one wineserver kept up for all test programs. Then makes the installer
# (scripts/package-windows.sh), installs it silently into that prefix, runs the installed
# velmora.exe against the stand-in service (windows_program_tests, a Linux test program built in
# build/) and uninstalls it again.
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
  bash scripts/package-windows.sh >/dev/null
  # The Linux side of the program's tests: the stand-in service, and Wine started from there.
  bash scripts/install-deps.sh
  cmake -S . -B build -G Ninja >/dev/null
  cmake --build build -j "$(nproc)" --target windows_program_tests
  programs=$(find "$build" -name '*_tests.exe' -not -path "$build/wine-prefix/*")
  [ -n "$programs" ] || { echo "no test programs in $build" >&2; exit 1; }
  for program in $programs; do
    if ! file "$program" | grep -q 'PE32 executable (console) Intel 80386'; then
      echo "not a 32-bit x86 Windows program: $(file "$program")" >&2
      exit 1
    fi
  done
  # The program itself is a GUI program: no console window of its own.
  file "$build/app/velmora.exe" | grep -q 'PE32 executable (GUI) Intel 80386' ||
    { echo "velmora.exe is not a 32-bit x86 GUI program: $(file "$build/app/velmora.exe")" >&2; exit 1; }
  # True colour: the window's picture (build-windows/artefacts/) shows it as a user sees it.
  exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" --under-xvfb
fi

# Test certificates, valid from now for a day: a CA, servers for localhost and other.example signed
# by it, and one for localhost signed by a CA nobody trusts. The HTTPS tests put the CA into the
# Wine prefix's Root store themselves.
export VELMORA_TEST_PKI="$PWD/$build/test-pki"
rm -rf "$VELMORA_TEST_PKI"
mkdir -p "$VELMORA_TEST_PKI"
(
  cd "$VELMORA_TEST_PKI"
  make_ca() {
    openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=$2" -keyout "$1.key" -out "$1.pem" \
      -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign
  }
  make_server() {  # file, host name, CA file
    openssl req -newkey rsa:2048 -nodes -subj "/CN=$2" -keyout "$1.key" -out "$1.csr"
    printf 'subjectAltName=DNS:%s\nextendedKeyUsage=serverAuth\n' "$2" >"$1.ext"
    openssl x509 -req -days 1 -in "$1.csr" -CA "$3.pem" -CAkey "$3.key" -CAcreateserial \
      -extfile "$1.ext" -out "$1.pem"
  }
  # Names of their own: the program's tests put a CA of the tests' process into the same prefix,
  # and Wine finds an issuer by its name alone, so two trusted CAs of one name would make either
  # one's servers fail at random.
  make_ca ca "Velmora HTTP Test CA"
  make_ca stranger "Unknown HTTP Test CA"
  make_server localhost localhost ca
  make_server other.example other.example ca
  make_server unknown-ca localhost stranger
) >/dev/null 2>&1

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
# Wine draws the windows' frames itself rather than leave them to a window manager there is none
# of: otherwise each window that closes waits two seconds for one to answer.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1

log="$build/ctest-windows.log"
if ! ctest --test-dir "$build" --output-on-failure -j "$(nproc)" 2>&1 | tee "$log"; then
  failed=$(sed -n '/The following tests FAILED:/,$p' "$log" | grep -E '^\s+[0-9]+ - ' || true)
  if [ -z "$failed" ] || echo "$failed" | grep -vq '(SEGFAULT)'; then
    exit 1
  fi
  echo "Wine itself crashed under:" >&2
  echo "$failed" >&2
  echo "running those once more" >&2
  ctest --test-dir "$build" --output-on-failure --rerun-failed
fi

# The installer, silently, into this prefix. Judged by what it left, not by Wine's exit status.
installer=$(ls "$build"/velmora-*-setup.exe)
wine "$installer" /S
installed_dir="$WINEPREFIX/drive_c/Program Files (x86)/Velmora"
installed="$installed_dir/velmora.exe"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Velmora'
shortcut="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Velmora.lnk"
[ -f "$installed" ] || { echo "the installer put no velmora.exe into Program Files" >&2; exit 1; }
[ -f "$shortcut" ] || { echo "the installer made no Start-menu shortcut" >&2; exit 1; }
wine reg query "$key" /v UninstallString | grep -q 'uninstall.exe' ||
  { echo "the uninstaller is not registered" >&2; exit 1; }

# The installed program against the stand-in service.
VELMORA_WINE=$(command -v wine) VELMORA_WINDOWS_PROGRAM="$installed" \
  VELMORA_TRUST_TEST_CA="$PWD/$build/tests/support/windows/trust-test-ca.exe" \
  build/app/tests/windows_program_tests --gtest_color=no

# The window's smoke test of the installed program (find the window "Velmora", close it) lives
# with the window and runs here, given the installed program, once it exists.
window_smoke=app/win32/tests/installed-window-smoke.sh
if [ -f "$window_smoke" ]; then
  bash "$window_smoke" "$installed"
fi

# Uninstalled silently: "_?=" makes it run in place and wait, one word per argument so that Wine
# does not quote the directory.
wine "$installed_dir/uninstall.exe" /S '_?=C:\Program' 'Files' '(x86)\Velmora'
[ ! -e "$installed" ] && [ ! -e "$shortcut" ] && ! wine reg query "$key" >/dev/null 2>&1 ||
  { echo "the uninstaller left the program, its shortcut or its registration" >&2; exit 1; }
echo "installed, ran and uninstalled $(basename "$installer")"
