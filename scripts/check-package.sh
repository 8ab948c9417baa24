#!/usr/bin/env bash
# Builds the Debian package and checks it: lintian reports no error; unpacked into a scratch root,
# both programs answer --version, the V24 file type is known by content and by name, the desktop
# entry and the metainfo validate, the manual pages render cleanly and v24's completion answers.
# As root on a machine without the package it is also installed and purged again.
#   bash scripts/check-package.sh [BUILD_DIR]   (see scripts/package.sh; default: the preset release)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-"build-pkg"}
bash scripts/package.sh "${1:-}"
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
deb=$build/kadenzo_${version}_$(dpkg --print-architecture).deb
test -f "$deb" || { echo "Paket fehlt: $deb" >&2; exit 1; }

failures=0
check() { # description, command...
    local what=$1
    shift
    if "$@"; then
        echo "ok   $what"
    else
        echo "FEHLER $what" >&2
        failures=$((failures + 1))
    fi
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
root=$scratch/root
dpkg -x "$deb" "$root"

echo "== lintian"
lintian_ok() {
    local status=0
    lintian --fail-on error --display-info "$deb" >"$scratch/lintian.txt" 2>&1 || status=$?
    cat "$scratch/lintian.txt"
    return "$status"
}
check "lintian ohne Fehler" lintian_ok

echo "== Inhalt"
for f in usr/bin/kadenzo usr/bin/v24 usr/share/applications/de.orvande.kadenzo.desktop \
    usr/share/metainfo/de.orvande.kadenzo.metainfo.xml usr/share/mime/packages/kadenzo-v24.xml \
    usr/share/icons/hicolor/scalable/apps/de.orvande.kadenzo.svg \
    usr/share/icons/hicolor/scalable/mimetypes/application-x-v24.svg \
    usr/share/man/man1/kadenzo.1.gz usr/share/man/man1/v24.1.gz \
    usr/share/bash-completion/completions/v24 usr/share/doc/kadenzo/copyright \
    usr/share/doc/kadenzo/changelog.gz; do
    check "$f" test -s "$root/$f"
done
for size in 16 32 48 64 128 256; do
    for png in apps/de.orvande.kadenzo mimetypes/application-x-v24; do
        f=$root/usr/share/icons/hicolor/${size}x${size}/$png.png
        check "${size}x${size}/$png.png ist ${size}x${size}" \
            sh -c "identify -format '%wx%h' '$f' | grep -qx '${size}x${size}'"
    done
done

echo "== Programme"
check "kadenzo --version" sh -c "env -u DISPLAY -u WAYLAND_DISPLAY '$root/usr/bin/kadenzo' --version | grep -qx 'ORVANDE Kadenzo, Version $version'"
check "v24 --version" sh -c "'$root/usr/bin/v24' --version | grep -q 'Version $version\$'"

check "Metainfo nennt Version $version" grep -q "<release version=\"$version\"" "$root/usr/share/metainfo/de.orvande.kadenzo.metainfo.xml"
for page in kadenzo v24; do
    check "man $page nennt Version $version" sh -c "zcat '$root/usr/share/man/man1/$page.1.gz' | grep -q '^\.TH .*\"Kadenzo $version\"'"
done
check "changelog nennt Version $version" sh -c "zcat '$root/usr/share/doc/kadenzo/changelog.gz' | head -n 1 | grep -q '^kadenzo ($version) '"

echo "== Dateityp"
XDG_DATA_DIRS="$root/usr/share:/usr/share" update-mime-database "$root/usr/share/mime"
printf 'V24-FILE V2.0\r\n\032' > "$scratch/show.v24"
head -c 496 /dev/zero >> "$scratch/show.v24"
cp "$scratch/show.v24" "$scratch/ohne-endung"
printf 'V24-FILE V2.0\r\nX' > "$scratch/fast-v24"
head -c 496 /dev/zero >> "$scratch/fast-v24"
filetype() {
    XDG_CURRENT_DESKTOP=GNOME XDG_DATA_DIRS="$root/usr/share:/usr/share" XDG_DATA_HOME="$scratch/home" \
        xdg-mime query filetype "$1" 2>/dev/null
}
check "show.v24 ist application/x-v24" test "$(filetype "$scratch/show.v24")" = application/x-v24
check "ohne Endung an der Kennung erkannt" test "$(filetype "$scratch/ohne-endung")" = application/x-v24
check "fast gleiche Kennung ist keine V24-Datei" test "$(filetype "$scratch/fast-v24")" != application/x-v24

echo "== Desktop, AppStream, Handbuch"
check "desktop-file-validate" desktop-file-validate "$root/usr/share/applications/de.orvande.kadenzo.desktop"
check "appstreamcli validate --no-net" \
    appstreamcli validate --no-net "$root/usr/share/metainfo/de.orvande.kadenzo.metainfo.xml"
for page in kadenzo v24; do
    check "man $page ohne Warnung" sh -c "LC_ALL=C.UTF-8 man --warnings -E UTF-8 -l '$root/usr/share/man/man1/$page.1.gz' 2>&1 >/dev/null | (! grep .)"
done

echo "== Vervollständigung"
complete_v24() { # words...; prints the completions of the last word
    bash -c 'source /usr/share/bash-completion/bash_completion
             source "$0"
             COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
             COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
             _v24 v24 "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
             printf "%s\n" "${COMPREPLY[@]}"' \
        "$root/usr/share/bash-completion/completions/v24" "$@"
}
completes() { # expected words, then the command line split into words
    local expected=$1
    shift
    test "$(complete_v24 "$@" | sort | tr '\n' ' ')" = "$expected"
}
check "v24 <Tab>: Befehle" completes "--help --version check dump export import info play record scale serve shift show " v24 ""
check "v24 check -<Tab>" completes "--help --timing -h " v24 check -
check "v24 export a.v24 -<Tab>" completes "--csv --help --output --sep -h -o " v24 export a.v24 -
check "v24 play a.v24 --<Tab>" completes "--chase --fps --freewheel --from --help --loop --port --send-tc --tc-offset --to " v24 play a.v24 --
check "v24 record --<Tab>" completes "--baud --databits --duration --end --gap --help --output --parity --port --recover --stopbits --zero " v24 record --
check "v24 record --parity <Tab>" completes "even none odd " v24 record --parity ""
check "v24 record --zero <Tab>" completes "first start " v24 record --zero ""
mkdir -p "$scratch/c" && touch "$scratch/c/a.v24" "$scratch/c/b.json" "$scratch/c/c.txt"
completes_in() { # folder, then as completes
    local dir=$1
    shift
    (cd "$dir" && completes "$@")
}
check "v24 info <Tab>: nur V24-Dateien" completes_in "$scratch/c" "a.v24 " v24 info ""
check "v24 import b.json -o <Tab>: V24-Dateien" completes_in "$scratch/c" "a.v24 " v24 import b.json -o ""
check "v24 record --port x -o <Tab>: V24-Dateien" completes_in "$scratch/c" "a.v24 " v24 record --port x -o ""

if [ "$(id -u)" -eq 0 ] && ! dpkg-query -W -f='${Status}' kadenzo 2>/dev/null | grep -q "install ok"; then
    echo "== Installieren und entfernen"
    check "dpkg -i" dpkg -i "$deb"
    check "/usr/bin/kadenzo --version" sh -c "env -u DISPLAY /usr/bin/kadenzo --version | grep -q '$version'"
    check "Dateityp im System bekannt" sh -c "XDG_CURRENT_DESKTOP=GNOME xdg-mime query filetype '$scratch/ohne-endung' | grep -qx application/x-v24"
    check "dpkg --purge" dpkg --purge kadenzo
    check "nichts bleibt zurück" sh -c "! test -e /usr/bin/kadenzo && ! test -e /usr/share/doc/kadenzo && ! grep -q x-v24 /usr/share/mime/types"
fi

if [ "$failures" -ne 0 ]; then
    echo "Paketprüfung: $failures Fehler" >&2
    exit 1
fi
echo "Paketprüfung: alles in Ordnung ($deb)"
