#!/usr/bin/env bash
# Fails when a C++ file of the repository differs from what the repo's .clang-format makes of it.
# One fixed clang-format version (installed by scripts/install-deps.sh): another formats differently.
set -euo pipefail
cd "$(dirname "$0")/.."
format=clang-format-14
if ! command -v "$format" >/dev/null 2>&1; then
    echo "check-format: $format is missing; run scripts/install-deps.sh" >&2
    exit 1
fi
git ls-files -z '*.cpp' '*.h' | xargs -0 "$format" --dry-run --Werror
echo "Formatting: every C++ file follows .clang-format ($format)"
