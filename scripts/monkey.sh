#!/usr/bin/env bash
# Runs the random-input test on the main window for any length: scripts/monkey.sh [seconds] [seed].
# Defaults: 600 seconds, a seed from the clock. A failure prints its seed and the shortest list of
# steps found; the same seed runs the same steps again.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-600}
seed=${2:-}
build=${KADENZO_MONKEY_BUILD:-build}

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKADENZO_WERROR=ON
fi
cmake --build "$build" --target tst_monkey

export QT_QPA_PLATFORM=offscreen KADENZO_MONKEY_SECONDS="$seconds"
[ -n "$seed" ] && export KADENZO_MONKEY_SEED="$seed"
# Qt Test stops a test function after its own timeout; give it the run and the shrinking after it.
export QTEST_FUNCTION_TIMEOUT=$(((seconds + 600) * 1000))
# Qt's offscreen platform warns on every window shown; -maxwarnings 0 keeps the summary line.
exec "$build/tests/main/tst_monkey" -maxwarnings 0 randomRun
