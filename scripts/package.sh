#!/usr/bin/env bash
# Builds the Debian package of the editor and v24 (kadenzo_<version>_<arch>.deb) with the preset
# release into build-pkg/, or, given a build folder configured with KADENZO_PACKAGE=ON (such as the
# preset dev's build-dev, which scripts/test.sh tests), from that build's programs without building
# anything again. Dependencies come from the shared libraries the programs link; the programs are
# built with Debian's hardening flags (KADENZO_HARDENING) and stripped in the package.
#   bash scripts/package.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

build=${1:-}
if [ -z "$build" ]; then
    build="build-pkg"
    cmake --preset release
    cmake --build --preset release -j "$(nproc)"
elif ! grep -q '^KADENZO_PACKAGE:BOOL=ON$' "$build/CMakeCache.txt" 2>/dev/null; then
    echo "package: $build is not a build configured with KADENZO_PACKAGE=ON" >&2
    exit 1
else
    cmake --build "$build" -j "$(nproc)" --target kadenzo v24 kadenzo_desktop_files
fi
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB)
ls "$build"/*.deb
