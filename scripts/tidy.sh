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
work=$build_dir/tidy # absolute: the batches are looked up in the compile commands by this path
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
IFS='|' read -r -a rooms_list <<<"$rooms"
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

# file_scope_names SOURCE: the names a source defines outside any class or function (written from
# the line's start: helpers, fixtures, aliases, constants) and the types it declares a Qt meta type
# of. Two sources that share one do not compile as one file; the runs below keep them apart. A clash
# this misses only costs a batch that is read again source by source.
file_scope_names() {
    sed -n -E '
        s/^Q_DECLARE_METATYPE\(([^)]+)\).*/metatype:\1/p
        /^[A-Z0-9_]+\(/d
        s/^(struct|class|union|enum( class)?) +([A-Za-z_][A-Za-z0-9_]*)[^;]*$/\3/p
        s/^using +([A-Za-z_][A-Za-z0-9_]*) *=.*/\1/p
        /^(namespace|return|template|typedef|#)/d
        /^[A-Za-z_].*[^:A-Za-z0-9_]([A-Za-z_][A-Za-z0-9_]*) *(\(|=|\[|\{|;)/!d
        /^[^(=]*::[A-Za-z_~][A-Za-z0-9_]* *\(/d
        s/^[^(=[{;]*[^:A-Za-z0-9_]([A-Za-z_][A-Za-z0-9_]*) *(\(|=|\[|\{|;).*/\1/p' "$1" |
        grep -v -x -E 'main|[A-Z0-9]*_[A-Z0-9_]*' | sort -u | paste -sd ' ' || true
}

# The headers of this tree by name (the sources include them by name alone).
declare -A header_path=() header_names=()
while IFS= read -r header; do
    header_path[${header##*/}]=$header
done < <(find "${rooms_list[@]}" -name '*.h')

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
    # The compile command without its file, object and dependency file, and without its include
    # folders and definitions: equal for the sources of a target, and for most test programs of a
    # folder, which differ in their moc output's folder and in a definition or a room. A batch is read
    # with the include folders and definitions of all its sources.
    group=$(sed -E 's# -(o|c|MT|MF) [^ ]+##g; s# -[ID][^ ]+##g' <<<"$cmd")
    flags=$(grep -o -E ' -[ID][^ ]+' <<<"$cmd" | tr -d ' ' | paste -sd ' ' || true)
    # Its own names, then those of the headers of this tree it includes: a header's name clashes
    # with another source's own, not with the same header included twice. What a source defines
    # for its headers is not its own.
    heads=
    while IFS= read -r header; do
        [ -n "${header_path[$header]:-}" ] || continue
        [ -n "${header_names[$header]+set}" ] || header_names[$header]=$(file_scope_names "${header_path[$header]}")
        heads+=" ${header_names[$header]}"
    done < <(sed -n -E 's/^#include "([^"/]+\.h)".*/\1/p' "$file")
    names="$(file_scope_names "$file" | tr ' ' '\n' | grep -v -x -F -f <(tr ' ' '\n' <<<"$heads" | grep .) | paste -sd ' ' || true) /$heads"
    pending+=("$cfg$tab$group$tab$file$tab${k:--}$tab$cmd$tab${flags:--}$tab$names$tab$dir")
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
    IFS=$'\t' read -r cfg _ members keys cmd flags dir <<<"$line"
    read -r -a files <<<"$members"
    if [ ${#files[@]} -eq 1 ]; then
        printf '%s\0%s\0%s\0%s\0' "${files[0]}" "$keys" "$cfg" "${files[0]}" >>"$runs"
        continue
    fi
    batch=$work/batches/$(printf '%s\n' "${files[@]}" | sha1sum | cut -c1-16).cpp
    # Each test program has its main(): one name per source, so that they do not clash.
    for i in "${!files[@]}"; do
        printf '#define main kadenzo_tidy_main_%d\n#include "%s" // NOLINT(bugprone-suspicious-include)\n#undef main\n' \
            "$i" "${files[$i]}"
    done >"$batch"
    # The include folders and definitions of the other sources; the first one's are in its command.
    extra=
    for flag in $flags; do
        [ "$flag" = - ] || [[ $cmd == *" $flag "* ]] || [[ $extra == *" $flag"* ]] || extra+=" $flag"
    done
    # (joined, not substituted: a substitution would read the definitions' backslashes)
    before=${cmd%% -c "${files[0]}"*}
    cmd=$before$extra${cmd#"$before"}
    # The first source's entry, its source replaced by the batch.
    printf '{\n%s\n%s\n  "file": "%s"\n},\n' "$dir" "${cmd//-c ${files[0]}/-c $batch}" "$batch" >>"$batch_db"
    printf '%s\0%s\0%s\0%s\0' "$batch" "$keys" "$cfg" "$members" >>"$runs"
done < <(printf '%s\n' "${pending[@]+"${pending[@]}"}" | sort -t "$tab" -k1,2 -s |
    awk -F'\t' -v size="$batch_size" '
        # In: config, group, file, key, command, flags, names, folder per source. Out: config, group,
        # files, keys, first command, flags, first folder per run. Each source joins the first open
        # batch of its group that has room and none of its names.
        /^$/ { next }
        function flush(  b) {
            for (b = 1; b <= nb; ++b)
                print cfg "\t" grp "\t" files[b] "\t" keys[b] "\t" cmd[b] "\t" flags[b] "\t" dir[b]
            nb = 0
        }
        # names: own names, a slash, the names of its headers. A source fits a batch when none of
        # its own names is in the batch and none of its headers names one a source there owns.
        function fits(b, list,  i, m, name, own) {
            if (count[b] == size) return 0
            m = split(list, name, " ")
            own = 1
            for (i = 1; i <= m; ++i) {
                if (name[i] == "/") { own = 0; continue }
                if (own && index(owned[b] headed[b], " " name[i] " ")) return 0
                if (!own && index(owned[b], " " name[i] " ")) return 0
            }
            return 1
        }
        function add(b, list,  i, m, name, own) {
            m = split(list, name, " ")
            own = 1
            for (i = 1; i <= m; ++i) {
                if (name[i] == "/") { own = 0; continue }
                if (own) owned[b] = owned[b] name[i] " "; else headed[b] = headed[b] name[i] " "
            }
        }
        $1 != cfg || $2 != grp { flush(); cfg = $1; grp = $2 }
        {
            for (b = 1; b <= nb && !fits(b, $7); ++b) {}
            if (b > nb) { nb = b; files[b] = $3; keys[b] = $4; cmd[b] = $5; flags[b] = $6; dir[b] = $8; owned[b] = " "; headed[b] = " "; count[b] = 0 }
            else { files[b] = files[b] " " $3; keys[b] = keys[b] " " $4; flags[b] = flags[b] " " $6 }
            add(b, $7); ++count[b]
        }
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
: >"$work/split"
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
            [ ${#files[@]} -eq 1 ] || echo "$4" >>"$WORK/split"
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
split=$(wc -l <"$work/split")
echo "tidy: no findings in $sources sources ($count runs, $split of them read again source by source, $skipped unchanged; $((SECONDS - start)) s)"
