#!/usr/bin/env bash
# The full test command on a loaded machine: runs scripts/test.sh RUNS times
# in a row (10 unless told) while LOAD other processes (12 unless told) keep
# the cores busy, and stops at the first run that fails. Every run's output
# is kept in its own log, with a line per run (result and seconds) in
# summary.log beside them.
#
# The load and the run under way end with this script however it ends: on
# exit, Ctrl-C and SIGTERM its trap ends them; the kernel's parent-death
# signal ends them also when the script is killed with SIGKILL. The run's
# own trap removes what it made. A run is given at most RUN_LIMIT seconds
# (3600 unless told).
#
#   scripts/stress_test.sh [--runs N] [--load N] [--run-limit SECONDS] [--logs DIR]
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs=10
load=12
run_limit=3600
logs="$here/build/stress"

usage() {
    sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'
}

number() {
    if ! [[ $2 =~ ^[0-9]+$ ]] || [ "$2" -lt "$3" ] || [ "$2" -gt "$4" ]; then
        echo "stress_test: $1 takes a number from $3 to $4" >&2
        exit 2
    fi
}

while [ $# -gt 0 ]; do
    case $1 in
        --runs) number "$1" "${2:-}" 1 100; runs=$2; shift 2 ;;
        --load) number "$1" "${2:-}" 0 64; load=$2; shift 2 ;;
        --run-limit) number "$1" "${2:-}" 60 86400; run_limit=$2; shift 2 ;;
        --logs) [ -n "${2:-}" ] || { echo "stress_test: --logs takes a folder" >&2; exit 2; }
                logs=$2; shift 2 ;;
        -h|--help) usage; exit 0 ;;
        *) echo "stress_test: unknown argument $1 (see --help)" >&2; exit 2 ;;
    esac
done

mkdir -p "$logs"
summary="$logs/summary.log"
rm -f "$logs"/run-*.log
: >"$summary"

# Runs the rest of its command line with SIGNAL set as the kernel's
# parent-death signal (kept across exec), so that it gets SIGNAL the moment
# this script ends, also by SIGKILL:  python3 -c "$tied" SIGNAL $$ COMMAND...
# Started with & as a simple command, its parent is this script; when the
# script ended before the signal was set, the command does not start.
tied='
import ctypes, os, signal, sys
PR_SET_PDEATHSIG = 1
ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, getattr(signal, sys.argv[1]))
if os.getppid() != int(sys.argv[2]):
    sys.exit(1)
os.execvp(sys.argv[3], sys.argv[3:])
'
busy='while True: pass'

load_pids=()
run_pid=""
stop_everything() {
    if [ -n "$run_pid" ]; then
        kill -TERM "$run_pid" 2>/dev/null || true
        wait "$run_pid" 2>/dev/null || true
        run_pid=""
    fi
    if [ ${#load_pids[@]} -gt 0 ]; then
        kill -KILL "${load_pids[@]}" 2>/dev/null || true
        wait "${load_pids[@]}" 2>/dev/null || true
        load_pids=()
    fi
}
trap stop_everything EXIT
trap 'echo "stress_test: interrupted" | tee -a "$summary" >&2; exit 130' INT TERM

for ((i = 0; i < load; i++)); do
    python3 -c "$tied" SIGKILL $$ python3 -c "$busy" &
    load_pids+=("$!")
done
echo "stress_test: $runs run(s) of scripts/test.sh beside $load busy processes; logs in $logs" |
    tee -a "$summary"

rc=0
for ((run = 1; run <= runs; run++)); do
    log="$logs/run-$run.log"
    started=$(date +%s)
    # In the background and waited for, so that a signal to this script acts
    # at once; timeout gives the run its limit and passes a TERM on to it,
    # whose own trap removes what the run made.
    python3 -c "$tied" SIGTERM $$ timeout --kill-after=60 "$run_limit" "$here/scripts/test.sh" \
        >"$log" 2>&1 &
    run_pid=$!
    rc=0
    wait "$run_pid" || rc=$?
    run_pid=""
    seconds=$(( $(date +%s) - started ))
    if [ $rc -eq 0 ]; then
        echo "run $run: passed in ${seconds} s" | tee -a "$summary"
    else
        reason="exit $rc"
        [ $rc -eq 124 ] && reason="not done within $run_limit s"
        echo "run $run: FAILED ($reason) after ${seconds} s; its log is $log" | tee -a "$summary"
        sed -n '/^== summary$/,$p' "$log" | tee -a "$summary"
        exit 1
    fi
done
echo "stress_test: all $runs run(s) passed" | tee -a "$summary"
