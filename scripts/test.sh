#!/usr/bin/env bash
# Installs what is needed, then builds and runs every test: a normal build with warnings as errors,
# the same under AddressSanitizer + UBSan, a format check, bounded libFuzzer runs on the file reader
# and on the CSV and JSON imports, and the Debian package with its checks.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)

echo "== Formatting"
bash scripts/check-format.sh

echo "== Fuzz the file reader and the text imports"
bash scripts/fuzz.sh

echo "== Build and test (warnings as errors)"
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKADENZO_WERROR=ON
cmake --build build-test -j "$jobs"
ctest --test-dir build-test --output-on-failure -j "$jobs"

echo "== Build and test under AddressSanitizer + UBSan"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKADENZO_WERROR=ON -DKADENZO_SANITIZE=ON \
    -DKADENZO_BENCH=OFF
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --output-on-failure -j "$jobs"

echo "== Debian package"
bash scripts/check-package.sh
