#!/usr/bin/env bash
# Installs what is needed, then builds and runs every test: a format check, bounded libFuzzer runs on
# the file reader and on the CSV and JSON imports, one build under AddressSanitizer + UBSan with leak
# detection and warnings as errors, clang-tidy on the project's sources, an optimised build with
# warnings as errors, the suites that use threads under ThreadSanitizer, and the Debian package, made
# from the optimised build, with its checks.
# Every test runs once in full: the suites held to wall-clock budgets, those on a real X server and the
# smoke run of every benchmark in the optimised build (labels timing, x11, bench), every other test,
# the random-input run and the check of a plain install among them, under AddressSanitizer + UBSan.
# Each build is a preset of CMakePresets.json: `cmake --preset asan && cmake --build --preset asan &&
# ctest --preset asan` builds and runs exactly what this script does for that step.
# Each step prints its time and the CPU time it took (user + system, which the machine's other load
# changes less); a summary of all steps ends the run.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
steps=()
total_start=$SECONDS

# cpu_seconds: sets cpu to the CPU time (user + system) in seconds of every finished child process so
# far. `times` must run in this shell, not in a subshell of $(...) or a pipe, which has no children.
times_file=$(mktemp)
trap 'rm -f "$times_file"' EXIT
cpu=0
cpu_seconds() {
    times >"$times_file"
    cpu=$(awk 'NR == 2 { t = 0; for (i = 1; i <= 2; ++i) { split($i, a, /[ms]/); t += a[1] * 60 + a[2] } printf "%d", t }' \
        "$times_file")
}

# step NAME COMMAND...: runs the command and records how long it took, and its CPU time.
step() {
    local name=$1
    shift
    echo "== $name"
    local start=$SECONDS cpu_start
    cpu_seconds
    cpu_start=$cpu
    "$@"
    cpu_seconds
    local took=$((SECONDS - start)) used=$((cpu - cpu_start))
    steps+=("$(printf '%-44s %4d:%02d  CPU %4d:%02d' "$name" $((took / 60)) $((took % 60)) $((used / 60)) $((used % 60)))")
    echo "== $name: $((took / 60)) min $((took % 60)) s, CPU $((used / 60)) min $((used % 60)) s (load $(cut -d' ' -f1-3 /proc/loadavg))"
}

# preset NAME: configures and builds one preset.
preset() {
    cmake --preset "$1" >/dev/null
    cmake --build --preset "$1" -j "$jobs"
}

step "Installing packages" bash scripts/install-deps.sh
step "Formatting" bash scripts/check-format.sh
step "Fuzzing the file reader and the text imports" bash scripts/fuzz.sh

step "Build under AddressSanitizer + UBSan" preset asan

step "Tests under AddressSanitizer + UBSan" ctest --preset asan -j "$jobs"

step "Build (warnings as errors)" preset dev
step "Timing, X11 and benchmark smoke suites" ctest --preset dev -j "$jobs"
# clang-tidy reads every source with the optimised build's compile commands, the benchmarks' too
# (the sanitizer build has none); it needs only the build's moc and uic output, not its objects. It
# runs on its own: beside the suites, the load it adds has made window tests miss their waits.
step "clang-tidy" bash scripts/tidy.sh build-dev

step "Build the thread suites under ThreadSanitizer" preset tsan
step "Thread suites under ThreadSanitizer" ctest --preset tsan -j "$jobs"

step "Debian package and its checks" bash scripts/check-package.sh build-dev

echo "== Times"
printf '%s\n' "${steps[@]}"
took=$((SECONDS - total_start))
cpu_seconds
printf '%-44s %4d:%02d  CPU %4d:%02d\n' "Total" $((took / 60)) $((took % 60)) $((cpu / 60)) $((cpu % 60))
