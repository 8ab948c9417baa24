#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time on its committed seed
# corpus: the V24 reader, the cue-line reader (clipboard text and CSV) and the JSON import of v24.
# Exits non-zero on any crash, hang, sanitizer report or broken property.
#   KADENZO_FUZZ_BUILD         build directory (default build-fuzz)
#   KADENZO_FUZZ_SECONDS       run time of the V24 reader in seconds (default 60)
#   KADENZO_FUZZ_TEXT_SECONDS  run time of each text import (CSV, JSON) in seconds (default 30)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${KADENZO_FUZZ_BUILD:-build-fuzz}
seconds=${KADENZO_FUZZ_SECONDS:-60}
text_seconds=${KADENZO_FUZZ_TEXT_SECONDS:-30}

# libFuzzer comes with the compiler runtime of clang's own major version (scripts/install-deps.sh).
clang_major=$(clang++ --version | sed -n 's/.*clang version \([0-9][0-9]*\).*/\1/p' | head -n 1)
if ! dpkg-query -W -f='${Status}' "libclang-rt-$clang_major-dev" 2>/dev/null | grep -q "install ok installed"; then
    echo "fuzz: libclang-rt-$clang_major-dev (libFuzzer for clang $clang_major) is missing; run scripts/install-deps.sh" >&2
    exit 1
fi

# The preset fuzz of CMakePresets.json, in the folder asked for.
cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" --target fuzz_v24_reader fuzz_cue_lines fuzz_cue_json -j "$(nproc)"

# New inputs go to a scratch folder; the committed seeds stay as they are.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# fuzz NAME SECONDS MAX_LEN CORPUS
fuzz() {
    mkdir -p "$scratch/$1"
    "$build/tests/fuzz/$1" -max_total_time="$2" -timeout=5 -max_len="$3" -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$build/" "$scratch/$1" "$4"
}

# Each fuzzer runs on one core: with two or more, the V24 reader runs beside the two text imports
# (one after the other), each for its full time; its output follows theirs.
reader() {
    echo "== Fuzzing the V24 reader for ${seconds} s"
    fuzz fuzz_v24_reader "$seconds" 8192 tests/fuzz/corpus
}
texts() {
    echo "== Fuzzing the cue-line reader (clipboard, CSV) for ${text_seconds} s"
    fuzz fuzz_cue_lines "$text_seconds" 16384 tests/fuzz/corpus-lines || return
    echo "== Fuzzing the JSON import for ${text_seconds} s"
    fuzz fuzz_cue_json "$text_seconds" 16384 tests/fuzz/corpus-json
}
if [ "$(nproc)" -lt 2 ]; then
    reader
    texts
    exit 0
fi
reader >"$scratch/reader.log" 2>&1 &
reader_pid=$!
status=0
texts || status=$?
reader_status=0
wait "$reader_pid" || reader_status=$?
cat "$scratch/reader.log"
if [ "$reader_status" -ne 0 ]; then
    echo "fuzz: the V24 reader's fuzzer failed (exit $reader_status)" >&2
    status=1
fi
exit "$status"
