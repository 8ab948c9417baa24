#!/usr/bin/env bash
# Builds the libFuzzer target on the V24 reader with clang and runs it for a bounded time on the
# committed seed corpus. Exits non-zero on any crash, hang, sanitizer report or broken property.
#   KADENZO_FUZZ_BUILD    build directory (default build-fuzz)
#   KADENZO_FUZZ_SECONDS  run time in seconds (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${KADENZO_FUZZ_BUILD:-build-fuzz}
seconds=${KADENZO_FUZZ_SECONDS:-60}

# libFuzzer comes with the compiler runtime of clang's own major version (scripts/install-deps.sh).
clang_major=$(clang++ --version | sed -n 's/.*clang version \([0-9][0-9]*\).*/\1/p' | head -n 1)
if ! dpkg-query -W -f='${Status}' "libclang-rt-$clang_major-dev" 2>/dev/null | grep -q "install ok installed"; then
    echo "fuzz: libclang-rt-$clang_major-dev (libFuzzer for clang $clang_major) is missing; run scripts/install-deps.sh" >&2
    exit 1
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DKADENZO_FUZZ=ON -DKADENZO_WERROR=ON
cmake --build "$build" --target fuzz_v24_reader -j "$(nproc)"

# New inputs go to a scratch folder; the committed seeds stay as they are.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

echo "== Fuzzing the V24 reader for ${seconds} s"
"$build/tests/fuzz/fuzz_v24_reader" -max_total_time="$seconds" -timeout=5 -max_len=8192 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/" "$scratch" tests/fuzz/corpus
