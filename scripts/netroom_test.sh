#!/usr/bin/env bash
# scripts/netroom.sh killed halfway, twice, then a whole run:
#   1. SIGTERM while the run waits for its next fault: the run must say so
#      within a second and leave nothing of its room.
#   2. SIGKILL once a participant is cut off (firewall rules, delay links,
#      brokers and participants all up): its room stays, and the next run
#      must remove every namespace, process and folder of it.
# The next run is netroom.sh with this script's arguments; its exit code is
# this script's, or 3 when a check above failed.
#
#   scripts/netroom_test.sh [netroom.sh options of the run after the kills]
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
netroom="$here/scripts/netroom.sh"
# shellcheck source=netroom/leftovers.sh
source "$here/scripts/netroom/leftovers.sh"

bin="$here/build/native/bin"
args=("$@")
for ((i = 0; i < ${#args[@]} - 1; i++)); do
    [ "${args[$i]}" = "--bin" ] && bin=${args[$((i + 1))]}
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() { echo "netroom_test: $*" >&2; failures=$((failures + 1)); }
now_ms() { date +%s%3N; }

# wait_line LOG PATTERN SECONDS: true once LOG has a line matching PATTERN.
wait_line() {
    local deadline=$(( $(now_ms) + $3 * 1000 ))
    until grep -q "$2" "$1" 2>/dev/null; do
        [ "$(now_ms)" -lt "$deadline" ] || return 1
        sleep 0.05
    done
}

# wait_gone PID SECONDS: true once the process has ended.
wait_gone() {
    local deadline=$(( $(now_ms) + $2 * 1000 ))
    while kill -0 "$1" 2>/dev/null; do
        [ "$(now_ms)" -lt "$deadline" ] || return 1
        sleep 0.05
    done
}

# start_run LOG PROFILE: a run in the background; its pid in run_pid, its
# tag in run_tag once its participants are up.
start_run() {
    "$netroom" --profile "$2" --participants 2 --duration 30 --bin "$bin" >"$1" 2>&1 &
    run_pid=$!
    if ! wait_line "$1" "participants started" 120; then
        cat "$1" >&2
        fail "the run of profile $2 did not start its participants"
        return 1
    fi
    run_tag=$(sed -n 's/.*(run \(kn[0-9]*\),.*/\1/p' "$1")
}

# The namespaces and folders of a tag that still exist, one a line.
remains_of() {
    {
        ip netns list | awk '{print $1}' | grep "^$1-" || true
        ls -d "$LEFTOVER_ROOT/netroom-$1".* 2>/dev/null || true
    } | paste -sd' ' -
}

# lives_on PID START: true while the process of that id and start time
# runs. A zombie has ended: it waits only for init to collect it, which
# some machines' init does only now and then.
lives_on() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
    stat=${stat##*) }
    echo "$stat" | awk -v start="$2" '{ exit !($1 != "Z" && $20 == start) }'
}

# The processes in a tag's namespaces as "pid start-time" lines.
processes_of() {
    local ns pid
    for ns in $(ip netns list | awk '{print $1}' | grep "^$1-" || true); do
        for pid in $(ip netns pids "$ns" 2>/dev/null); do echo "$pid $(process_start "$pid")"; done
    done
}

# 1. SIGTERM acts within a second and the run cleans up after itself.
if start_run "$work/term.log" partition; then
    sent=$(now_ms)
    kill -TERM "$run_pid"
    if wait_line "$work/term.log" "interrupted" 5; then
        took=$(( $(now_ms) - sent ))
        [ "$took" -le 1000 ] || fail "SIGTERM took $took ms to act"
    else
        fail "SIGTERM was not acted on within 5 s"
    fi
    wait_gone "$run_pid" 60 || fail "the run did not end within 60 s of SIGTERM"
    left=$(remains_of "$run_tag")
    [ -z "$left" ] || fail "SIGTERM left: $left"
    echo "netroom_test: SIGTERM acted in ${took:-?} ms and left nothing"
fi

# 2. SIGKILL once the first partition is in place; the next run cleans up.
killed_tag=
if start_run "$work/kill.log" all; then
    if wait_line "$work/kill.log" "cut from the brokers" 60; then
        killed_tag=$run_tag
        processes_of "$killed_tag" >"$work/killed.processes"
        kill -KILL "$run_pid"
        wait "$run_pid" 2>/dev/null || true
        echo "netroom_test: run $killed_tag killed with $(wc -l <"$work/killed.processes")" \
             "processes; left: $(remains_of "$killed_tag")"
    else
        fail "the run of profile all never cut a participant off"
        kill -KILL "$run_pid"
    fi
fi

rc=0
"$netroom" "$@" || rc=$?

if [ -n "$killed_tag" ]; then
    before=$failures
    left=$(remains_of "$killed_tag")
    [ -z "$left" ] || fail "the next run left of the killed run: $left"
    while read -r pid start; do
        if lives_on "$pid" "$start"; then
            fail "a process of the killed run lives on: $pid $(tr '\0' ' ' <"/proc/$pid/cmdline")"
        fi
    done <"$work/killed.processes"
    [ $failures -gt "$before" ] || echo "netroom_test: the next run removed everything of the killed run"
fi
[ $failures -eq 0 ] || exit 3
exit $rc
