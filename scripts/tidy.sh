#!/usr/bin/env bash
# Runs clang-tidy with the repository's .clang-tidy on the project's own sources (app, model, files,
# ui, cli, tests, bench; not the moc/uic output) and fails on any finding.
#   bash scripts/tidy.sh [BUILD_DIR] [FILE_REGEX]
# BUILD_DIR (default build-test) is configured and built first when needed: the sources include
# headers that the build generates. FILE_REGEX narrows the files, e.g. 'ui/grid/'.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

build=${1:-build-test}
only=${2:-}
tidy=clang-tidy-14 # the version scripts/install-deps.sh installs; another finds differently
jobs=${KADENZO_TIDY_JOBS:-$(nproc)}

if ! command -v "$tidy" >/dev/null 2>&1; then
    echo "tidy: $tidy is missing; run scripts/install-deps.sh" >&2
    exit 1
fi

if [ ! -f "$build/compile_commands.json" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKADENZO_WERROR=ON
fi
cmake --build "$build" -j "$jobs" >/dev/null

mapfile -t files < <(grep -o '"file": "[^"]*"' "$build/compile_commands.json" | sed 's/^"file": "//; s/"$//' |
    grep -E "^$root/(app|model|files|document|playback|ui|cli|tests|bench)/" | grep -v '_autogen/' |
    grep -E -- "${only:-.}" | sort -u)
if [ ${#files[@]} -eq 0 ]; then
    echo "tidy: no sources found in $build/compile_commands.json" >&2
    exit 1
fi

log=$(mktemp)
trap 'rm -f "$log"' EXIT
echo "== clang-tidy on ${#files[@]} files, $jobs at a time"
start=$SECONDS
status=0
printf '%s\0' "${files[@]}" |
    xargs -0 -P "$jobs" -n 1 "$tidy" -p "$build" --quiet --warnings-as-errors='*' \
        --header-filter="^$root/(app|model|files|document|playback|ui|cli|tests|bench)/" >"$log" 2>&1 || status=$?
# Only the findings, not clang-tidy's counts of the warnings it suppressed in system headers.
grep -v -E '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$|^Suppressed [0-9]+ warnings|^Use -header-filter|^Use -system-headers' \
    "$log" || true
if [ "$status" -ne 0 ]; then
    echo "tidy: FAILED: clang-tidy has findings (above); fix them or, for a check that is wrong for this" >&2
    echo "code base, disable it in .clang-tidy with a comment why" >&2
    exit 1
fi
echo "tidy: no findings in ${#files[@]} files ($((SECONDS - start)) s)"
