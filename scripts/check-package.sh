#!/usr/bin/env bash
# Checks the Debian package that scripts/package.sh made, then installs it as a user would into a
# fresh Debian 12 root made here from Debian's packages, runs it there against the local stand-in
# service and removes it again. Needs root (debootstrap, chroot) and Debian's package mirror.
#   scripts/check-package.sh [PACKAGE]   default: the package in build-package/
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --package

if [ $# -gt 0 ]; then
  deb=$(realpath "$1")
else
  shopt -s nullglob
  debs=("$PWD"/build-package/velmora_*.deb)
  [ ${#debs[@]} -eq 1 ] || { echo "expected one package in build-package/, run scripts/package.sh" >&2; exit 1; }
  deb=${debs[0]}
fi
version=$(dpkg-deb --field "$deb" Version)
start=$(date +%s)
step() { echo "== $* ($(( $(date +%s) - start )) s)"; }
fail() { echo "check-package: $*" >&2; exit 1; }

work=$(mktemp -d /var/tmp/velmora-package.XXXXXX)
root="$work/root"
standin=
cleanup() {
  [ -n "$standin" ] && { kill "$standin" 2>/dev/null; wait "$standin" 2>/dev/null || true; }
  # Never remove through a mount point into the host's /proc, /sys or /dev.
  findmnt --list --noheadings --output TARGET | grep -e "^$root/" -e "^$root\$" | sort -r |
    xargs -r -n1 umount -l
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM  # stopped: clean up all the same

step "lintian $(basename "$deb")"
# Errors fail the check; the remaining warnings and notes are listed.
lintian --fail-on error --pedantic --display-info "$deb"

step "desktop entry, AppStream metadata, man page"
tree="$work/tree"
dpkg-deb --extract "$deb" "$tree"
desktop-file-validate "$tree"/usr/share/applications/*.desktop
appstreamcli validate-tree --no-net "$tree"
grep -q "<release version=\"$version\"" "$tree"/usr/share/metainfo/*.metainfo.xml ||
  fail "the AppStream metadata does not name version $version"
zcat "$tree/usr/share/man/man1/velmora.1.gz" | grep -q "Velmora $version" ||
  fail "the man page does not name version $version"

step "a fresh Debian 12 root"
# The Debian mirror and suites that apt uses here; Debian's own when apt has none.
mapfile -t sources < <(apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' \
  'Created-By: Packages' | grep -E '^[^ ]+ bookworm(-[a-z]+)? ' | sort -u)
mirror=http://deb.debian.org/debian/
for line in "${sources[@]}"; do
  read -r uri suite _ <<<"$line"
  [ "$suite" = bookworm ] && mirror=$uri
done
[ ${#sources[@]} -gt 0 ] || sources=("$mirror bookworm main")
# In memory: unpacking is quicker, and removing it is one unmount.
mkdir "$root"
mount -t tmpfs -o size=4g,mode=0755 velmora-root "$root"
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$work/debootstrap.log" 2>&1 ||
  { tail -n 30 "$work/debootstrap.log" >&2; fail "debootstrap failed"; }
printf 'deb %s\n' "${sources[@]}" >"$root/etc/apt/sources.list"
mount -t proc proc "$root/proc"
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }

# Without the recommended packages: what the package depends on must be enough to run it.
step "apt-get install --no-install-recommends ./$(basename "$deb")"
cp "$deb" "$root/tmp/"
apt_get() { in_root env DEBIAN_FRONTEND=noninteractive apt-get -q -o Dpkg::Use-Pty=0 "$@"; }
apt_get update >/dev/null
apt_get install -y --no-install-recommends "./tmp/$(basename "$deb")" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; fail "the package did not install"; }
grep -E '^(Need to get|Setting up velmora)' "$work/install.log"
in_root test -s /etc/ssl/certs/ca-certificates.crt || fail "no certificate authorities installed"
in_root dpkg-query -W velmora
in_root test -f "/usr/share/applications/$(basename "$tree"/usr/share/applications/*.desktop)"

step "velmora --version"
shown=$(in_root velmora --version)
echo "$shown"
[ "$shown" = "velmora $version" ] || fail "--version shows '$shown', the package is $version"

step "velmora --terminal --message hi, against the stand-in service"
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)" --target velmora-standin >/dev/null
build/tools/velmora-standin --tls --ca-file "$root/tmp/standin-ca.pem" >"$work/standin-url" &
standin=$!
for _ in $(seq 100); do [ -s "$work/standin-url" ] && break; sleep 0.05; done
url=$(head -n 1 "$work/standin-url")
[ -n "$url" ] || fail "the stand-in service did not start"
transcript=$(in_root env SSL_CERT_FILE=/tmp/standin-ca.pem VELMORA_API_URL="$url" \
  VELMORA_API_KEY=stand-in-key velmora --terminal --message hi) || fail "velmora exited with $?"
echo "$transcript"
grep -qx 'AI说：hi' <<<"$transcript" || fail "the stand-in's reply is not in the transcript"

step "the window starts"
# Qt's offscreen platform: no display here. A window that started stays open until stopped.
status=0
in_root env QT_QPA_PLATFORM=offscreen timeout 5 velmora >"$work/window.log" 2>&1 || status=$?
[ "$status" -eq 124 ] || { cat "$work/window.log" >&2; fail "the window ended with $status"; }

step "apt-get remove velmora"
apt_get remove -y velmora >/dev/null
in_root test ! -e /usr/bin/velmora || fail "/usr/bin/velmora is left after removal"

step "the package passed"
