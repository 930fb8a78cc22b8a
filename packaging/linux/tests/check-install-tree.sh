#!/usr/bin/env bash
# Installs a build tree under a fresh prefix and checks what a desktop finds there: the program,
# its desktop entry, the icon in every size, the AppStream metadata, the man page and the package
# documents, every one that carries a version naming the version the program shows.
#   check-install-tree.sh BUILD_DIR APP_ID
set -euo pipefail
build=$1 id=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

for file in bin/velmora "share/applications/$id.desktop" "share/metainfo/$id.metainfo.xml" \
  share/man/man1/velmora.1.gz share/icons/hicolor/scalable/apps/velmora.svg \
  share/doc/velmora/copyright share/doc/velmora/changelog.gz; do
  [ -s "$prefix/$file" ] || fail "$file is not installed"
done
[ -x "$prefix/bin/velmora" ] || fail "bin/velmora is not executable"

# A PNG's width and height are the big-endian words at bytes 16 and 20.
png_word() { od -An -tu1 -j"$2" -N4 "$1" | awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4 }'; }
for size in 48 64 128 256; do
  png="$prefix/share/icons/hicolor/${size}x${size}/apps/velmora.png"
  [ -s "$png" ] || fail "no ${size}x${size} icon"
  shown="$(png_word "$png" 16)x$(png_word "$png" 20)"
  [ "$shown" = "${size}x${size}" ] || fail "the ${size}x${size} icon is $shown"
done

shown=$("$prefix/bin/velmora" --version)
version=${shown#velmora }
[ -n "$version" ] && [ "$version" != "$shown" ] || fail "--version shows '$shown'"
grep -q "<release version=\"$version\"" "$prefix/share/metainfo/$id.metainfo.xml" ||
  fail "the AppStream metadata does not name version $version"
zcat "$prefix/share/man/man1/velmora.1.gz" | grep -q "\"Velmora $version\"" ||
  fail "the man page does not name version $version"
zcat "$prefix/share/doc/velmora/changelog.gz" | head -n 1 | grep -q "^velmora ($version)" ||
  fail "the changelog does not start with version $version"
grep -qx "Exec=velmora" "$prefix/share/applications/$id.desktop" ||
  fail "the desktop entry does not start velmora"

desktop-file-validate "$prefix/share/applications/$id.desktop"
appstreamcli validate-tree --no-net "$prefix" >/dev/null ||
  { appstreamcli validate-tree --no-net "$prefix"; fail "appstreamcli refuses the tree"; }
echo "install tree of velmora $version: complete"
