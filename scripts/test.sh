#!/usr/bin/env bash
# Installs what is needed, then builds and runs every test: a format check, bounded libFuzzer runs on
# the file reader and on the CSV and JSON imports, one build with warnings as errors whose tests include
# one smoke run of every benchmark and the random-input run, clang-tidy on the project's sources, the
# tests under AddressSanitizer + UBSan with leak detection, the suites that use threads under
# ThreadSanitizer, and the Debian package, made from the first build, with its checks.
# Each build is a preset of CMakePresets.json: `cmake --preset asan && cmake --build --preset asan &&
# ctest --preset asan` builds and runs exactly what this script does for that step.
# Each step prints its time; a summary of all steps ends the run.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
steps=()
total_start=$SECONDS

# step NAME COMMAND...: runs the command and records how long it took.
step() {
    local name=$1
    shift
    echo "== $name"
    local start=$SECONDS
    "$@"
    local took=$((SECONDS - start))
    steps+=("$(printf '%-44s %4d:%02d' "$name" $((took / 60)) $((took % 60)))")
    echo "== $name: $((took / 60)) min $((took % 60)) s (load $(cut -d' ' -f1-3 /proc/loadavg))"
}

# preset NAME: configures and builds one preset.
preset() {
    cmake --preset "$1" >/dev/null
    cmake --build --preset "$1" -j "$jobs"
}

step "Installing packages" bash scripts/install-deps.sh
step "Formatting" bash scripts/check-format.sh
step "Fuzzing the file reader and the text imports" bash scripts/fuzz.sh

step "Build (warnings as errors)" preset dev
step "Tests, benchmark smoke run, random-input run" ctest --preset dev -j "$jobs"
step "clang-tidy" bash scripts/tidy.sh build-dev

step "Build under AddressSanitizer + UBSan" preset asan
step "Tests under AddressSanitizer + UBSan" ctest --preset asan -j "$jobs"

step "Build the thread suites under ThreadSanitizer" preset tsan
step "Thread suites under ThreadSanitizer" ctest --preset tsan -j "$jobs"

step "Debian package and its checks" bash scripts/check-package.sh build-dev

echo "== Times"
printf '%s\n' "${steps[@]}"
took=$((SECONDS - total_start))
printf '%-44s %4d:%02d\n' "Total" $((took / 60)) $((took % 60))
