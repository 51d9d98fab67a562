#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds the native preset (optimised,
# with debug information), runs the benchmarks and prints a short table with
# the verdict on each target. The page of the run goes to
# build/native/BENCHMARKS.md; the tracked BENCHMARKS.md is replaced only
# with --write.
#
#   scripts/bench.sh [--write] [--before REV] [kiv-bench arguments...]
#
# --before REV also builds the library and the stand-in of commit REV with
# the benchmarks of this tree, and runs the figures that compare (the
# instruction counts, the receive and send paths, the codec) with them in
# the same run, before this tree's: the page shows both side by side.
# Other arguments are passed on to kiv-bench (--benchmark_filter=... to run
# some).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"

write=false
before=""
while [ $# -gt 0 ]; do
    case "$1" in
        --write) write=true; shift ;;
        --before) before=$(git rev-parse --short "$2^{commit}"); shift 2 ;;
        *) break ;;
    esac
done
scripts/setup.sh

cmake --preset native >/dev/null
cmake --build --preset native -j "$(nproc)" --target kiv-bench kiv-bench-report \
    kiv-bench-instructions kiv-paced-host kiv-demo kiv_signal

# runBench BIN RESULTS CONSOLE [kiv-bench arguments...]
runBench() {
    local bin=$1 results=$2 console=$3
    shift 3
    if ! "$bin" --benchmark_min_time=0.5 --benchmark_out="$results" \
            --benchmark_out_format=json "$@" >"$console" 2>&1; then
        tail -n 20 "$console"
        exit 1
    fi
}

# countInstructions BIN DIR COUNTS: kiv-bench-instructions under callgrind,
# where the count is exact whatever the shared machine's speed at the
# moment; each figure's stretch is dumped on its own.
countInstructions() {
    local bin=$1 dir=$2 counts=$3
    rm -rf "$dir" && mkdir -p "$dir"
    if ! valgrind --tool=callgrind --callgrind-out-file="$dir/out.%p" \
            "$bin" >"$dir/stdout" 2>"$dir/valgrind.log"; then
        tail -n 20 "$dir/valgrind.log"
        exit 1
    fi
    {
        cat "$dir/stdout"
        for dump in "$dir"/out.*.*; do
            name=$(sed -n 's/^desc: Trigger: Client Request: //p' "$dump")
            instructions=$(sed -n 's/^summary: //p' "$dump")
            if [ -n "$name" ]; then echo "$name $instructions"; fi
        done
    } >"$counts"
}

before_args=()
if [ -n "$before" ]; then
    # This tree with the library and the stand-in of REV in their place.
    tree=build/before-$before/tree
    rm -rf "$tree" && mkdir -p "$tree"
    git ls-files -z | tar --null -T - -c | tar -x -C "$tree"
    rm -rf "$tree/src" "$tree/standin"
    git archive "$before" src standin | tar -x -C "$tree"
    cmake -S "$tree" -B "build/before-$before/native" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DKIV_BUILD_TESTS=OFF -DKIV_GAP_WAIT_FROM_ENV=ON >/dev/null
    cmake --build "build/before-$before/native" -j "$(nproc)" --target kiv-bench \
        kiv-bench-instructions kiv_signal
    before_bin=build/before-$before/native/bin
    before_results=build/native/bench_results_before.json
    before_counts=build/native/instruction_counts_before.txt
    echo "== kiv-bench of $before, the figures that compare (about half a minute)"
    runBench "$before_bin/kiv-bench" "$before_results" build/native/bench_console_before.txt \
        --benchmark_filter='^(codec/|receive/|receive_paced/|send)'
    echo "== kiv-bench-instructions of $before under callgrind"
    countInstructions "$before_bin/kiv-bench-instructions" build/native/callgrind_before \
        "$before_counts"
    before_args=("$before_results" "$before_counts" "$before")
fi

bin=build/native/bin
results=build/native/bench_results.json
console=build/native/bench_console.txt
echo "== kiv-bench (about a minute and a half)"
runBench "$bin/kiv-bench" "$results" "$console" "$@"

counts=build/native/instruction_counts.txt
echo "== kiv-bench-instructions under callgrind (about ten seconds)"
countInstructions "$bin/kiv-bench-instructions" build/native/callgrind "$counts"

# The classroom under loss, each library in the same room beside the other.
echo "== kiv-demo under loss (about four minutes)"
loss_latency=build/native/loss_latency.md
libraries=()
if [ -n "$before" ]; then
    libraries+=(--library "$before=$(realpath "$before_bin/libkiv_signal.so")")
fi
libraries+=(--library "this tree=$(realpath "$bin/libkiv_signal.so")")
scripts/loss_latency.py "$bin/kiv-demo" --table "$loss_latency" "${libraries[@]}"

# The steady rate through the exports, the stand-in's delivery included.
echo "== kiv-paced-host at 5 000 and 50 000 signals a second (about ten seconds)"
paced_host=build/native/paced_host.md
{
    echo "| Rate | Process CPU per signal | Floor | Ratio |"
    echo "|---:|---:|---:|---:|"
    for rate in 5000 50000; do
        "$bin/kiv-paced-host" "$rate" 3 | awk '{printf "| %d a second | %.2f µs | %.2f µs | %s× |\n", $2, $6 / 1000, $8 / 1000, $10}'
    done
} >"$paced_host"

model=$(lscpu | sed -n 's/^Model name:[[:space:]]*//p' | head -n 1)
cores=$(nproc --all)
os=$(uname -sr)
# The code measured: the commit, and any files of the library or the
# stand-in that differ from it.
source_state="not a git checkout"
if git rev-parse --git-dir >/dev/null 2>&1; then
    source_state="commit $(git rev-parse --short HEAD)"
    changed=$(git status --porcelain -- src standin | awk '{print $NF}' | paste -sd ' ' -)
    if [ -n "$changed" ]; then source_state+=", with uncommitted changes to $changed"; fi
fi
command="scripts/bench.sh${before:+ --before $before}${*:+ $*}"
page=build/native/BENCHMARKS.md
echo
"$bin/kiv-bench-report" "$results" bench/BENCHMARKS.md.in "$page" \
    "${model:-unknown CPU}" "$cores" "$os" "$source_state" "$command" \
    "$counts" "${before_args[@]}"
# kiv-bench-report leaves these placeholders to the script.
awk -v paced="$paced_host" -v loss="$loss_latency" '
    $0 == "@PACED_HOST@" { while ((getline line < paced) > 0) print line; next }
    $0 == "@LOSS_LATENCY@" { while ((getline line < loss) > 0) print line; next }
    { print }' "$page" >"$page.tmp" && mv "$page.tmp" "$page"
echo
if $write; then
    cp "$page" BENCHMARKS.md
    echo "BENCHMARKS.md written; kiv-bench's own output is in $console"
else
    echo "The page of this run is $page (BENCHMARKS.md is replaced with --write);"
    echo "kiv-bench's own output is in $console"
fi
