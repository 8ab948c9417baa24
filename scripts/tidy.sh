#!/usr/bin/env bash
# Runs clang-tidy with the repository's .clang-tidy files (tests/ has its own) on every source of this
# tree that the build compiles (not the moc/uic/rcc output) on all cores and fails on any finding.
#   bash scripts/tidy.sh [BUILD_DIR] [FILE_REGEX]
# BUILD_DIR (default build-dev, the preset dev) is configured first when needed, and its moc and uic
# output generated (the sources include it); nothing is compiled. FILE_REGEX narrows the files, e.g.
# 'ui/grid/'. The sources of one target are read together, in batches (see Runs below): clang-tidy
# spends most of its time on the Qt headers a source includes, not on the source.
# clang-tidy reads each source without the build's precompiled Qt headers, so a source that does not
# include what it uses fails here. A file found clean is not read again while neither it, nor any
# header it includes (as the build's dependency records tell), nor its compile command, nor the
# settings change: the record lies in BUILD_DIR/tidy-cache. KADENZO_TIDY_CACHE=0 reads every file;
# KADENZO_TIDY_LIST=1 only lists the sources of each run.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

build=${1:-build-dev}
only=${2:-}
tidy=clang-tidy-14 # the version scripts/install-deps.sh installs; another finds differently
jobs=${KADENZO_TIDY_JOBS:-$(nproc)}
use_cache=${KADENZO_TIDY_CACHE:-1}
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
build_dir=$(cd "$build" && pwd)

# The moc and uic output the sources include, as the build makes it, without building the targets'
# dependencies first (ninja's autogen targets wait for the libraries a target links).
config=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
find "$build_dir" -path '*/CMakeFiles/*_autogen.dir/AutogenInfo.json' -print0 |
    xargs -0 -r -P "$jobs" -I{} sh -c 'cd "$(dirname "$(dirname "$(dirname "$1")")")" && cmake -E cmake_autogen "$1" "$2" >/dev/null' \
        _ {} "$config"

# The compile commands without the precompiled header (clang cannot read GCC's).
work=$build/tidy
mkdir -p "$work"
sed -E 's# -Winvalid-pch##g; s# -include [^ ]*/cmake_pch\.hxx##g' "$build/compile_commands.json" \
    >"$work/compile_commands.json"

# One line per source: file, object, compile command, the source relative to this tree (the runs
# below may list several there), then the folder the command runs in. CMake
# writes one field per line, the folder and the command before the file; both are kept as written
# (JSON). The build's generated sources are not ours; a source that several targets compile is read
# once.
mapfile -t entries < <(awk -F'"' '
        /^ *"directory":/ { dir = $0 }
        /^ *"command":/ { cmd = $0; obj = ""; if (match(cmd, / -o [^ ]+/)) obj = substr(cmd, RSTART + 4, RLENGTH - 4) }
        /^ *"file":/ { print $4 "\t" obj "\t" cmd "\t" dir }' \
    "$work/compile_commands.json" |
    while IFS=$'\t' read -r file obj cmd dir; do
        case $file in
        "$build_dir"/* | *_autogen/*) continue ;;
        "$root"/*) sources=${file#"$root"/} ;;
        *) continue ;;
        esac
        [ -n "$sources" ] && printf '%s\t%s\t%s\t%s\t%s\n' "$file" "$obj" "$cmd" "$sources" "$dir"
    done | sort -u -t "$tab" -k4,4)
if [ ${#entries[@]} -eq 0 ]; then
    echo "tidy: no sources found in $build/compile_commands.json" >&2
    exit 1
fi
# Findings count in every folder of this tree that holds a source: their headers too.
rooms=$(printf '%s\n' "${entries[@]}" | cut -f4 | tr ' ' '\n' | sed -n 's#/.*##p' | sort -u | paste -sd '|')
header_filter="^$root/($rooms)/"
if [ -n "$only" ]; then
    mapfile -t entries < <(printf '%s\n' "${entries[@]}" | awk -F'\t' -v re="$only" '
        { n = split($4, s, " "); for (i = 1; i <= n; ++i) if (s[i] ~ re) { print; next } }')
    if [ ${#entries[@]} -eq 0 ]; then
        echo "tidy: no source matches '$only'" >&2
        exit 1
    fi
fi

if [ "${KADENZO_TIDY_LIST:-0}" != 0 ]; then
    echo "header filter: $header_filter"
    printf '%s\n' "${entries[@]}" | cut -f4
    exit 0
fi

# The settings of each source: clang-tidy looks for them from the file it reads, which for a batch
# lies in the build folder; each batch gets those of its first source's folder.
declare -A config_of=()
config_file() { # source (relative) -> sets cfg to the settings file of its folder
    local dir
    dir=$(dirname "$1")
    if [ -z "${config_of[$dir]:-}" ]; then
        config_of[$dir]=$work/config-$(printf '%s' "$dir" | sha1sum | cut -c1-12).yaml
        "$tidy" --dump-config "$root/$1" 2>/dev/null >"${config_of[$dir]}"
    fi
    cfg=${config_of[$dir]}
}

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

# What is to be read, and its settings; the runs below group these by compile command.
pending=()
sources=0
skipped=0
for entry in "${entries[@]}"; do
    IFS=$'\t' read -r file obj cmd list dir <<<"$entry"
    read -r -a these <<<"$list"
    sources=$((sources + ${#these[@]}))
    k=
    if [ -n "${key[$obj]:-}" ]; then
        k=$(printf '%s\n%s\n' "${key[$obj]}" "$cmd" | sha1sum | cut -d' ' -f1)
        if [ -e "$cache/$k" ]; then
            skipped=$((skipped + 1))
            continue
        fi
    fi
    config_file "${these[0]}"
    # The compile command without its file, object and dependency file: equal for the sources of a target.
    group=$(sed -E 's# -(o|c|MT|MF) [^ ]+##g' <<<"$cmd")
    pending+=("$cfg$tab$group$tab$file$tab${k:--}$tab$cmd$tab$dir")
done

# Runs: clang-tidy spends most of a run on the Qt and standard headers, so the sources of one target
# (one compile command and the same settings) are read together, up to KADENZO_TIDY_BATCH (default 8)
# in one run, through a file that includes them. A batch that does not compile as one file (names
# that clash between its sources) is read again one source at a time; so is a batch with findings,
# which then name their source as usual.
batch_size=${KADENZO_TIDY_BATCH:-8}
mkdir -p "$work/batches"
runs=$work/runs
batch_db=$work/batches.json
: >"$runs"
: >"$batch_db"
while IFS= read -r line; do
    IFS=$'\t' read -r cfg _ members keys cmd dir <<<"$line"
    read -r -a files <<<"$members"
    if [ ${#files[@]} -eq 1 ]; then
        printf '%s\0%s\0%s\0%s\0' "${files[0]}" "$keys" "$cfg" "${files[0]}" >>"$runs"
        continue
    fi
    batch=$work/batches/$(printf '%s\n' "${files[@]}" | sha1sum | cut -c1-16).cpp
    printf '#include "%s" // NOLINT(bugprone-suspicious-include)\n' "${files[@]}" >"$batch"
    # The first source's entry, its source replaced by the batch.
    printf '{\n%s\n%s\n  "file": "%s"\n},\n' "$dir" "${cmd//-c ${files[0]}/-c $batch}" "$batch" >>"$batch_db"
    printf '%s\0%s\0%s\0%s\0' "$batch" "$keys" "$cfg" "$members" >>"$runs"
done < <(printf '%s\n' "${pending[@]+"${pending[@]}"}" | sort -t "$tab" -k1,2 -s |
    awk -F'\t' -v size="$batch_size" '
        # config, group, files, keys, first command, first folder: one line per run
        /^$/ { next }
        function flush() { if (n) print cfg "\t" grp "\t" files "\t" keys "\t" cmd "\t" dir; n = 0 }
        $1 != cfg || $2 != grp || n == size { flush() }
        { if (!n) { cfg = $1; grp = $2; files = $3; keys = $4; cmd = $5; dir = $6 } else { files = files " " $3; keys = keys " " $4 }; ++n }
        END { flush() }')
# The batches join the compile commands of the build.
if [ -s "$batch_db" ]; then
    { sed '$d' "$work/compile_commands.json" | sed '$s/}$/},/'; sed '$s/},$/}/' "$batch_db"; echo ']'; } >"$work/db.json"
    mv "$work/db.json" "$work/compile_commands.json"
fi
count=$(tr -cd '\0' <"$runs" | wc -c)
count=$((count / 4))

echo "== clang-tidy: $sources sources; $skipped unchanged since a clean run, the rest in $count runs, $jobs at a time"
start=$SECONDS
status=0
if [ "$count" -gt 0 ]; then
    TIDY=$tidy WORK=$work CACHE=$cache FILTER=$header_filter xargs -0 -n 4 -P "$jobs" bash -c '
        # tidy FILE CONFIG: prints the findings only, not the counts of those suppressed in system headers.
        tidy() {
            local status=0 out
            out=$("$TIDY" -p "$WORK" --config-file="$2" --quiet --warnings-as-errors="*" --header-filter="$FILTER" "$1" 2>&1) ||
                status=$?
            grep -v -E "^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$|^Suppressed [0-9]+ warnings|^Use -header-filter|^Use -system-headers" <<<"$out" || true
            return "$status"
        }
        read -r -a keys <<<"$2"
        read -r -a files <<<"$4"
        status=0
        if [ ${#files[@]} -gt 1 ] && tidy "$1" "$3" >/dev/null; then
            :
        else
            for i in "${!files[@]}"; do
                if tidy "${files[$i]}" "$3"; then
                    [ "${keys[$i]}" = - ] || touch "$CACHE/${keys[$i]}"
                else
                    status=1
                fi
            done
            exit "$status"
        fi
        for k in "${keys[@]}"; do [ "$k" = - ] || touch "$CACHE/$k"; done' _ <"$runs" || status=$?
fi
if [ "$status" -ne 0 ]; then
    echo "tidy: FAILED: clang-tidy has findings (above); fix them or, for a check that is wrong for this" >&2
    echo "code base, disable it in .clang-tidy with a comment why" >&2
    exit 1
fi
echo "tidy: no findings in $sources sources ($count runs, $skipped unchanged; $((SECONDS - start)) s)"
