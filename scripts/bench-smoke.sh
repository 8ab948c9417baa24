#!/usr/bin/env bash
# Runs every benchmark program under a build's bench/ folder once at its smallest size, so that a
# broken benchmark fails the tests; the figures themselves are not looked at.
#   bash scripts/bench-smoke.sh [BENCH_DIR]     (default build-test/bench)
# Every program is started with KADENZO_BENCH_SMOKE=1 in its environment: a program with data of its
# own to prepare makes it small then. A Google Benchmark program also runs only the cases with the
# smallest first argument of each benchmark, each for one short round; any other program is run as
# it is and must keep its run short itself under KADENZO_BENCH_SMOKE.
set -euo pipefail
cd "$(dirname "$0")/.."

dir=${1:-build-test/bench}
limit=${KADENZO_BENCH_SMOKE_TIMEOUT:-300}
if [ ! -d "$dir" ]; then
    echo "bench-smoke: no folder $dir; build the benchmarks first" >&2
    exit 1
fi

mapfile -t programs < <(find "$dir" -type f -perm -u+x ! -path '*/CMakeFiles/*' ! -name '*.so*' ! -name '*.sh' | sort)
if [ ${#programs[@]} -eq 0 ]; then
    echo "bench-smoke: no benchmark program under $dir" >&2
    exit 1
fi

is_google_benchmark() {
    grep -q -a -- '--benchmark_list_tests' "$1" || ldd "$1" 2>/dev/null | grep -q 'libbenchmark'
}

# The cases to run: per benchmark (the name before the first '/'), those whose first numeric argument
# is the smallest of that benchmark; cases without a numeric argument run as they are.
smallest_cases() {
    awk -F/ '
        {
            family = $1; size = ""
            for (i = 2; i <= NF; ++i) if ($i ~ /^[0-9]+$/) { size = $i; break }
            name[NR] = $0; fam[NR] = family; sz[NR] = size
            if (size != "" && (!(family in least) || size + 0 < least[family] + 0)) least[family] = size
        }
        END { for (i = 1; i <= NR; ++i) if (sz[i] == "" || sz[i] == least[fam[i]]) print name[i] }'
}

failed=0
for program in "${programs[@]}"; do
    start=$SECONDS
    args=()
    if is_google_benchmark "$program"; then
        if ! list=$(KADENZO_BENCH_SMOKE=1 "$program" --benchmark_list_tests=true 2>&1); then
            echo "bench-smoke: FAILED: $program cannot list its benchmarks:" >&2
            echo "$list" >&2
            failed=1
            continue
        fi
        mapfile -t cases < <(echo "$list" | grep -E '^[^ ]+$' | smallest_cases)
        if [ ${#cases[@]} -eq 0 ]; then
            echo "bench-smoke: FAILED: $program lists no benchmark" >&2
            failed=1
            continue
        fi
        # Regex metacharacters in a case name stand for themselves.
        filter=$(printf '%s\n' "${cases[@]}" | sed 's/[][\.*^$()+?{}|]/\\&/g' | paste -sd'|')
        args=(--benchmark_filter="^($filter)\$" --benchmark_min_time=0.001 --benchmark_repetitions=1)
    fi
    if ! out=$(KADENZO_BENCH_SMOKE=1 timeout "$limit" "$program" "${args[@]}" 2>&1); then
        echo "bench-smoke: FAILED: $program ${args[*]}" >&2
        echo "$out" | tail -n 40 >&2
        failed=1
        continue
    fi
    # Google Benchmark reports a case that gave up, or a filter that matched nothing, with exit code 0.
    if grep -q -E 'ERROR OCCURRED|Failed to match any benchmarks' <<<"$out"; then
        echo "bench-smoke: FAILED: $program ${args[*]}" >&2
        grep -E 'ERROR OCCURRED|Failed to match' <<<"$out" >&2
        failed=1
        continue
    fi
    echo "bench-smoke: $program ran ($((SECONDS - start)) s)"
done
exit "$failed"
