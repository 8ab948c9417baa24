#!/usr/bin/env bash
# Builds the Debian package of the editor and v24 into build-pkg/ (kadenzo_<version>_<arch>.deb).
# Dependencies come from the shared libraries the programs link; Debian's hardening flags apply.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

export DEB_BUILD_MAINT_OPTIONS="hardening=+all"
eval "$(dpkg-buildflags --export=sh)"
export CXXFLAGS="$CXXFLAGS $CPPFLAGS"

# Only the installed programs and files are built; the install step must not build everything else.
cmake -S . -B build-pkg -G Ninja -DCMAKE_BUILD_TYPE=Release -DKADENZO_WERROR=ON -DKADENZO_BENCH=OFF \
    -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON
cmake --build build-pkg -j "$(nproc)" --target kadenzo v24 kadenzo_desktop_files
rm -f build-pkg/*.deb
(cd build-pkg && cpack -G DEB)
ls build-pkg/*.deb
