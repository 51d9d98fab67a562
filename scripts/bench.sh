#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds the native preset (optimised,
# with debug information), runs the benchmarks, prints a short table with
# the verdict on each target, and writes BENCHMARKS.md from the run.
# Arguments are passed on to kiv-bench (--benchmark_filter=... to run some).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"
scripts/setup.sh

cmake --preset native >/dev/null
cmake --build --preset native -j "$(nproc)" --target kiv-bench kiv-bench-report \
    kiv-bench-instructions

bin=build/native/bin
results=build/native/bench_results.json
console=build/native/bench_console.txt
echo "== kiv-bench (about a minute and a half)"
if ! "$bin/kiv-bench" --benchmark_min_time=0.5 --benchmark_out="$results" \
        --benchmark_out_format=json "$@" >"$console" 2>&1; then
    tail -n 20 "$console"
    exit 1
fi

# Instructions are counted exactly under callgrind, whatever the shared
# machine's speed at the moment: each figure's stretch is dumped on its own.
counts_dir=build/native/callgrind
counts=build/native/instruction_counts.txt
echo "== kiv-bench-instructions under callgrind (about ten seconds)"
rm -rf "$counts_dir" && mkdir -p "$counts_dir"
if ! valgrind --tool=callgrind --callgrind-out-file="$counts_dir/out.%p" \
        "$bin/kiv-bench-instructions" >"$counts_dir/stdout" 2>"$counts_dir/valgrind.log"; then
    tail -n 20 "$counts_dir/valgrind.log"
    exit 1
fi
{
    cat "$counts_dir/stdout"
    for dump in "$counts_dir"/out.*.*; do
        name=$(sed -n 's/^desc: Trigger: Client Request: //p' "$dump")
        instructions=$(sed -n 's/^summary: //p' "$dump")
        if [ -n "$name" ]; then echo "$name $instructions"; fi
    done
} >"$counts"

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
echo
"$bin/kiv-bench-report" "$results" bench/BENCHMARKS.md.in BENCHMARKS.md \
    "${model:-unknown CPU}" "$cores" "$os" "$source_state" "scripts/bench.sh${*:+ $*}" \
    "$counts"
echo
echo "BENCHMARKS.md written; kiv-bench's own output is in $console"
