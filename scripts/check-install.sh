#!/usr/bin/env bash
# Installs a build with a plain `cmake --install` into a scratch root, prints the installed files and
# checks that they are exactly these: both programs, the manual pages, the desktop entry, the V24 file
# type, the icons (SVG), the metainfo, v24's completion, the player's unit template and its page. A build configured with KADENZO_PACKAGE
# installs what the Debian package wants in their place or besides: compressed manual pages, PNG
# icons, the changelog and the copyright. The manual pages and the metainfo must name the version.
#   bash scripts/check-install.sh [BUILD_DIR]   (default build-dev; built before)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build-dev}
cache=$build/CMakeCache.txt
if [ ! -f "$cache" ]; then
    echo "check-install: $build ist kein CMake-Build (CMakeCache.txt fehlt)" >&2
    exit 1
fi
cached() { sed -n "s/^$1:[A-Z]*=//p" "$cache" | head -n 1; }
prefix=$(cached CMAKE_INSTALL_PREFIX)
# GNUInstallDirs leaves a folder empty in the cache when it is derived from another.
bindir=$(cached CMAKE_INSTALL_BINDIR)
bindir=${bindir:-bin}
datadir=$(cached CMAKE_INSTALL_DATAROOTDIR)
datadir=${datadir:-share}
mandir=$(cached CMAKE_INSTALL_MANDIR)
mandir=${mandir:-$datadir/man}
version=$(cached CMAKE_PROJECT_VERSION)
package=$(cached KADENZO_PACKAGE)

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
if ! DESTDIR="$scratch/root" cmake --install "$build" >"$scratch/install.log" 2>&1; then
    cat "$scratch/install.log" >&2
    echo "check-install: cmake --install $build ist gescheitert" >&2
    exit 1
fi
root=$scratch/root$prefix

icons=$datadir/icons/hicolor
expected=(
    "$bindir/kadenzo" "$bindir/v24"
    "$datadir/applications/de.orvande.kadenzo.desktop"
    "$datadir/metainfo/de.orvande.kadenzo.metainfo.xml"
    "$datadir/mime/packages/kadenzo-v24.xml"
    "$icons/scalable/apps/de.orvande.kadenzo.svg"
    "$icons/scalable/mimetypes/application-x-v24.svg"
    "$datadir/bash-completion/completions/v24"
    "lib/systemd/system/kadenzo-player@.service"
    "$datadir/doc/kadenzo/remote.md"
)
man=.1
if [ "$package" = ON ]; then
    man=.1.gz
    for size in 16 32 48 64 128 256; do
        expected+=("$icons/${size}x${size}/apps/de.orvande.kadenzo.png"
            "$icons/${size}x${size}/mimetypes/application-x-v24.png")
    done
    expected+=("$datadir/doc/kadenzo/changelog.gz" "$datadir/doc/kadenzo/copyright")
fi
expected+=("$mandir/man1/kadenzo$man" "$mandir/man1/v24$man")

echo "== Installiert unter $prefix (KADENZO_PACKAGE=${package:-OFF})"
(cd "$root" && find . ! -type d | sed 's#^\./##' | sort) >"$scratch/installed.txt"
cat "$scratch/installed.txt"

failures=0
fail() {
    echo "FEHLER $*" >&2
    failures=$((failures + 1))
}
printf '%s\n' "${expected[@]}" | sort >"$scratch/expected.txt"
while read -r f; do fail "fehlt: $f"; done < <(comm -23 "$scratch/expected.txt" "$scratch/installed.txt")
while read -r f; do fail "nicht erwartet: $f"; done < <(comm -13 "$scratch/expected.txt" "$scratch/installed.txt")
while read -r f; do
    [ -s "$root/$f" ] || fail "leer: $f"
done <"$scratch/installed.txt"
for f in "$bindir/kadenzo" "$bindir/v24"; do
    [ -x "$root/$f" ] || fail "nicht ausführbar: $f"
done

# The configured texts name the version of project(), with no placeholder left.
for page in kadenzo v24; do
    f=$root/$mandir/man1/$page$man
    [ -f "$f" ] || continue
    text=$(if [ "$man" = .1.gz ]; then zcat "$f"; else cat "$f"; fi)
    grep -q "^\.TH .*\"Kadenzo $version\"" <<<"$text" || fail "man $page nennt nicht Version $version"
    if grep -q '@PROJECT_VERSION@' <<<"$text"; then fail "man $page enthält @PROJECT_VERSION@"; fi
done
metainfo=$root/$datadir/metainfo/de.orvande.kadenzo.metainfo.xml
if [ -f "$metainfo" ] && ! grep -q "<release version=\"$version\"" "$metainfo"; then
    fail "Metainfo nennt nicht Version $version"
fi

if [ "$failures" -ne 0 ]; then
    echo "check-install: $failures Fehler" >&2
    exit 1
fi
echo "check-install: ${#expected[@]} Dateien wie erwartet"
