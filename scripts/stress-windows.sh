#!/usr/bin/env bash
# Runs the whole Windows suite under Wine again and again, with more test
# processes at once than the machine has cores, and counts the runs that
# fail. A test that fails once in many runs shows up here.
#
#   scripts/stress-windows.sh [runs]     (30 when not given)
#
# KIV_STRESS_JOBS sets how many tests run at once (twice the cores when not
# set). A failing run's ctest output stays in build/windows/stress/run-<n>.log
# and its failed tests are printed; the logs of passing runs are removed.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"
# shellcheck source=scripts/wine_env.sh
source scripts/wine_env.sh

runs=${1:-30}
jobs=${KIV_STRESS_JOBS:-$(($(nproc) * 2))}
if ! [[ $runs =~ ^[1-9][0-9]*$ && $jobs =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: $0 [runs]  (runs and KIV_STRESS_JOBS are positive numbers)" >&2
    exit 2
fi

cmake --preset windows >/dev/null
cmake --build --preset windows -j "$(nproc)"

logs="$here/build/windows/stress"
rm -rf "$logs"
mkdir -p "$logs"
trap stop_wine EXIT
start_wine

failed=0
for ((run = 1; run <= runs; run++)); do
    log="$logs/run-$run.log"
    start=$SECONDS
    if ctest --preset windows -j "$jobs" >"$log" 2>&1; then
        echo "run $run/$runs: passed in $((SECONDS - start)) s ($(grep -oE 'out of [0-9]+' "$log"))"
        rm -f "$log"
    else
        failed=$((failed + 1))
        echo "run $run/$runs: FAILED in $((SECONDS - start)) s; log: $log"
        grep -E '\*\*\*|Not Run|\((Failed|Timeout)\)|tests passed' "$log" || true
    fi
done
echo "== $failed of $runs runs failed, $jobs tests at once, load average $(cut -d' ' -f1-3 /proc/loadavg)"
[ "$failed" -eq 0 ]
