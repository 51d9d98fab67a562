#!/usr/bin/env bash
# Builds the fuzz targets (the `fuzz` preset) and runs each of them for the
# given number of seconds (default 60), all at once, each from its seed
# corpus in fuzz/corpus/<target>. Prints the executions and the findings per
# target; findings are written to build/fuzz/findings/<target>/. Fails when
# any target finds something.
#   scripts/fuzz.sh [seconds]          a timed run
#   scripts/fuzz.sh --runs N [--seed S]  N inputs per target with a fixed seed
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"

seconds=60
runs=""
seed=""
while [ $# -gt 0 ]; do
    case $1 in
        --runs) runs=$2; shift 2 ;;
        --seed) seed=$2; shift 2 ;;
        *) seconds=$1; shift ;;
    esac
done

scripts/setup.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

targets=(service_road other_road history_reply last_signal_time host_requests notifications
         service_mapping participant_intake)
bin=build/fuzz/bin
work=build/fuzz/runs
findings=build/fuzz/findings
budget=(-max_total_time="$seconds")
if [ -n "$runs" ]; then budget=(-runs="$runs"); fi
if [ -n "$seed" ]; then budget+=(-seed="$seed"); fi

for target in "${targets[@]}"; do
    # Each run grows its own copy of the seeds; the tree keeps only the seeds.
    rm -rf "${work:?}/$target" "${findings:?}/$target"
    mkdir -p "$work/$target/corpus" "$findings/$target"
    cp fuzz/corpus/"$target"/* "$work/$target/corpus/"
    # Leaks are checked once, when the run ends: the library keeps state
    # from input to input by design, which defeats the per-input check.
    "$bin/${target}_fuzzer" "${budget[@]}" -detect_leaks=0 -print_final_stats=1 \
        -rss_limit_mb=4096 -artifact_prefix="$findings/$target/" \
        "$work/$target/corpus" >"$work/$target/log.txt" 2>&1 &
    echo $! >"$work/$target/pid"
done

failed=0
printf '%-18s %12s %9s  %s\n' target executions findings result
for target in "${targets[@]}"; do
    rc=0
    wait "$(cat "$work/$target/pid")" || rc=$?
    log="$work/$target/log.txt"
    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    found=$(find "$findings/$target" -type f | wc -l)
    result=clean
    if [ $rc -ne 0 ] || [ "$found" -ne 0 ]; then
        result="FAILED (exit $rc, see $log)"
        failed=1
    fi
    printf '%-18s %12s %9s  %s\n' "$target" "${executions:-?}" "$found" "$result"
done
exit $failed
