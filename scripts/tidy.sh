#!/usr/bin/env bash
# Runs clang-tidy with the repository's .clang-tidy files (tests/ has its own) on the project's own
# sources (app, model, files, document, playback, runs, remote, timecode, recovery, ui, cli, tests, bench; not the moc/uic output) on
# all cores and fails on any finding.
#   bash scripts/tidy.sh [BUILD_DIR] [FILE_REGEX]
# BUILD_DIR (default build-dev, the preset dev) is configured and built first when needed: the sources
# include headers that the build generates. FILE_REGEX narrows the files, e.g. 'ui/grid/'.
# clang-tidy reads each source without the build's precompiled Qt headers, so a source that does not
# include what it uses fails here. A file found clean is not read again while neither it, nor any
# header it includes (as the build's dependency records tell), nor its compile command, nor the
# settings change: the record lies in BUILD_DIR/tidy-cache. KADENZO_TIDY_CACHE=0 reads every file.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

build=${1:-build-dev}
only=${2:-}
tidy=clang-tidy-14 # the version scripts/install-deps.sh installs; another finds differently
jobs=${KADENZO_TIDY_JOBS:-$(nproc)}
use_cache=${KADENZO_TIDY_CACHE:-1}
rooms="app|model|files|document|playback|runs|remote|timecode|recovery|ui|cli|tests|bench"
header_filter="^$root/($rooms)/"
tab=$'\t'

if ! command -v "$tidy" >/dev/null 2>&1; then
    echo "tidy: $tidy is missing; run scripts/install-deps.sh" >&2
    exit 1
fi

if [ ! -f "$build/compile_commands.json" ]; then
    if [ "$build" = build-dev ]; then
        cmake --preset dev
    else
        cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKADENZO_WERROR=ON
    fi
fi
cmake --build "$build" -j "$jobs" >/dev/null

# The compile commands without the precompiled header (clang cannot read GCC's).
work=$build/tidy
mkdir -p "$work"
sed -E 's# -Winvalid-pch##g; s# -include [^ ]*/cmake_pch\.hxx##g' "$build/compile_commands.json" \
    >"$work/compile_commands.json"

# One line per source: file, object, compile command (CMake writes one field per line, the command
# before the file).
mapfile -t entries < <(awk -F'"' '
        /^ *"command":/ { cmd = $0; obj = ""; if (match(cmd, / -o [^ ]+/)) obj = substr(cmd, RSTART + 4, RLENGTH - 4) }
        /^ *"file":/ { print $4 "\t" obj "\t" cmd }' \
    "$work/compile_commands.json" | grep -E "^$root/($rooms)/" | grep -v -E "^[^$tab]*_autogen/" |
    grep -E -- "^[^$tab]*(${only:-.})" | sort -u -t "$tab" -k1,1)
if [ ${#entries[@]} -eq 0 ]; then
    echo "tidy: no sources found in $build/compile_commands.json" >&2
    exit 1
fi

# The key of a source: its compile command, the settings and the contents of every file the build
# recorded it to read. A source without such a record gets no key and is always read.
cache=$build/tidy-cache
mkdir -p "$cache"
# Every .clang-tidy of the sources counts (tests/ has one of its own).
settings=$({
    "$tidy" --version
    find . -name .clang-tidy ! -path './build*' | sort | xargs cat
    echo "$header_filter"
} | sha1sum | cut -d' ' -f1)
declare -A key=()
if [ "$use_cache" != 0 ]; then
    ninja -C "$build" -t deps >"$work/deps.txt" 2>/dev/null || true
    # object<TAB>dependency, only for records that are still valid
    awk '/^[^ ].*: #deps/ { obj = $1; sub(/:$/, "", obj); valid = ($0 ~ /\(VALID\)/); next }
         /^    / { if (valid) { sub(/^ +/, ""); print obj "\t" $0 } }' "$work/deps.txt" >"$work/deps.tsv"
    cut -f2 "$work/deps.tsv" | sort -u | (cd "$build" && xargs -r -d '\n' sha1sum 2>/dev/null) |
        awk '{ h = $1; $1 = ""; sub(/^ /, ""); print $0 "\t" h }' >"$work/hashes.tsv" || true
    while IFS=$'\t' read -r obj k; do
        key[$obj]=$k
    done < <(awk -F'\t' -v settings="$settings" '
        NR == FNR { hash[$1] = $2; next }
        { h = ($2 in hash) ? hash[$2] : "missing"; list[$1] = list[$1] " " h }
        END { for (o in list) print o "\t" settings list[o] }' "$work/hashes.tsv" "$work/deps.tsv" |
        while IFS=$'\t' read -r obj text; do printf '%s\t%s\n' "$obj" "$(printf '%s' "$text" | sha1sum | cut -d' ' -f1)"; done)
fi

files=()
keys=()
skipped=0
for entry in "${entries[@]}"; do
    IFS=$'\t' read -r file obj cmd <<<"$entry"
    k=
    if [ -n "${key[$obj]:-}" ]; then
        k=$(printf '%s\n%s\n' "${key[$obj]}" "$cmd" | sha1sum | cut -d' ' -f1)
        if [ -e "$cache/$k" ]; then
            skipped=$((skipped + 1))
            continue
        fi
    fi
    files+=("$file")
    keys+=("${k:--}")
done

echo "== clang-tidy on ${#files[@]} files, $jobs at a time ($skipped unchanged since a clean run)"
start=$SECONDS
status=0
if [ ${#files[@]} -gt 0 ]; then
    for i in "${!files[@]}"; do printf '%s\0%s\0' "${files[$i]}" "${keys[$i]}"; done |
        TIDY=$tidy WORK=$work CACHE=$cache FILTER=$header_filter xargs -0 -n 2 -P "$jobs" bash -c '
            status=0
            out=$("$TIDY" -p "$WORK" --quiet --warnings-as-errors="*" --header-filter="$FILTER" "$1" 2>&1) || status=$?
            # Only the findings, not the counts of the warnings suppressed in system headers.
            grep -v -E "^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$|^Suppressed [0-9]+ warnings|^Use -header-filter|^Use -system-headers" <<<"$out" || true
            if [ "$status" -eq 0 ] && [ "$2" != - ]; then touch "$CACHE/$2"; fi
            exit "$status"' _ || status=$?
fi
if [ "$status" -ne 0 ]; then
    echo "tidy: FAILED: clang-tidy has findings (above); fix them or, for a check that is wrong for this" >&2
    echo "code base, disable it in .clang-tidy with a comment why" >&2
    exit 1
fi
echo "tidy: no findings in ${#files[@]} files, $skipped unchanged ($((SECONDS - start)) s)"
