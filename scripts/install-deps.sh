#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and run. Safe to run again.
# As root it installs directly; otherwise through sudo, and only a sudo that asks no password.
set -euo pipefail

# clang-format and clang-tidy at one fixed major version: another version formats and finds
# differently. The fuzzer's compiler runtime follows whatever clang is installed (see below).
llvm_tools=14

packages=(
    git cmake ninja-build g++ clang lld ccache "clang-format-$llvm_tools" "clang-tidy-$llvm_tools"
    qt6-base-dev qt6-base-dev-tools qt6-translations-l10n libgl-dev
    libbenchmark-dev
    libqt6svg6 qt6-serialport-dev
    qt6-httpserver-dev qt6-websockets-dev liblo-dev liblo-tools libsystemd-dev pkg-config curl
    chromium chromium-driver python3-selenium systemd
    libltc-dev libasound2-dev alsa-utils
    xvfb xauth openbox xdotool imagemagick x11-utils
    fonts-urw-base35
    dpkg-dev lintian desktop-file-utils appstream shared-mime-info xdg-utils file librsvg2-bin
    libglib2.0-bin bash-completion man-db
)

SUDO=()
if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
        SUDO=(sudo -n)
    else
        SUDO=(unavailable)
    fi
fi

installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

updated=false
install() {
    local missing=()
    for p in "$@"; do
        installed "$p" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "${SUDO[0]-}" = unavailable ]; then
        echo "install-deps: these packages are missing: ${missing[*]}" >&2
        echo "install-deps: not root and no sudo that works without a password; install them as root:" >&2
        echo "    apt-get install -y --no-install-recommends ${missing[*]}" >&2
        exit 1
    fi
    echo "Installing: ${missing[*]}"
    if [ "$updated" = false ]; then
        "${SUDO[@]}" apt-get update
        updated=true
    fi
    "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
}

install "${packages[@]}"

# libFuzzer and the sanitizers' runtime must come from the same major version as the clang that
# builds the fuzzer; that version is whatever the distribution's clang is today.
clang_major=$(clang++ --version | sed -n 's/.*clang version \([0-9][0-9]*\).*/\1/p' | head -n 1)
if [ -z "$clang_major" ]; then
    echo "install-deps: cannot tell the major version of clang++:" >&2
    clang++ --version >&2
    exit 1
fi
install "libclang-rt-$clang_major-dev"
