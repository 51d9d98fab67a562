#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds, and runs every test suite:
# the library under clang's thread-safety analysis (about 15 s on two
# cores), native with AddressSanitizer + UndefinedBehaviorSanitizer, native
# with ThreadSanitizer, and the 32-bit Windows DLL with its tests under Wine
# (the export table check runs in each), a room of participant processes
# on nats-server, the two release archives as a new user would take them
# (scripts/package_test.sh), then a short run of every fuzz target. Ends
# with the counts of all suites; fails when any fails.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"
# shellcheck source=scripts/wine_env.sh
source scripts/wine_env.sh
scripts/setup.sh

# The sanitizer runtime of GCC 12 reads a thread's dynamically loaded TLS
# block as a pre-2.25 glibc header when it happens to start at that
# header's size past a page, and LeakSanitizer's tracer then dies at exit
# ("Tracer caught signal 11") although nothing leaked: a participant of the
# broker room, which loads the service, the library and TLS-using libraries
# at run time, did so once in 17 runs on a busy machine. Not intercepting
# __tls_get_addr avoids it; the blocks stay reachable through glibc's own
# table of them, which the thread's TLS holds.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}intercept_tls_get_addr=0"

jobs=$(nproc)
summary=()
failed=0

# The broker of the room test: ended, and its store removed, however the
# script ends.
broker_pid=""
broker_dir=""
stop_broker() {
    if [ -n "$broker_pid" ]; then
        kill "$broker_pid" 2>/dev/null || true
        wait "$broker_pid" 2>/dev/null || true
        broker_pid=""
    fi
    if [ -n "$broker_dir" ]; then rm -rf "$broker_dir"; broker_dir=""; fi
}

cleanup() {
    stop_broker
    stop_wine
}
trap cleanup EXIT

# A room of 4 participant processes on nats-server (free loopback port,
# temporary store) for 20 s, with 20% loss on both roads at every
# participant's edge and a 12 s outage of one participant. The ledgers must
# show no duplicate, nothing out of its sender's order but what its own
# copy made late, nothing lost that the library had, and every receipt
# settled within 6.5 s.
run_broker_room() {
    local bin="$here/build/asan/bin"
    local out="$here/build/asan/broker_room"
    echo "== broker room: 4 participant processes on nats-server"
    rm -rf "$out"
    mkdir -p "$out"
    broker_dir=$(mktemp -d)
    local port
    port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    nats-server -js -a 127.0.0.1 -p "$port" -sd "$broker_dir" -l "$out/server.log" \
        </dev/null >/dev/null 2>&1 &
    broker_pid=$!
    local tries=0
    until python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 1)" 2>/dev/null; do
        tries=$((tries + 1))
        if [ $tries -ge 50 ]; then break; fi
        sleep 0.2
    done
    local rc=0
    "$bin/kiv-demo" --nats "nats://127.0.0.1:$port" --participants 4 --duration 20 --loss 0.2 \
        --outage 4:12 --seed 16 --ledgers "$out/ledgers" --json >"$out/report.json" 2>"$out/demo.log" || rc=$?
    stop_broker
    local verdict
    verdict=$(python3 scripts/check_broker_room.py "$out/report.json" 2>&1) || rc=1
    if [ $rc -eq 0 ]; then
        summary+=("broker room: held ($verdict)")
    else
        tail -5 "$out/demo.log" || true
        summary+=("broker room: FAILED ($verdict; ledgers in $out)")
        failed=1
    fi
}

# The room on test hosts: 4 participants in network namespaces and a
# cluster of three brokers, one participant cut from the brokers for 12 s
# while a broker is killed and restarted; the report from the ledgers must
# hold the guarantee. Before it, scripts/netroom_test.sh kills two runs
# halfway (SIGTERM must act within a second and leave nothing; what SIGKILL
# leaves this run must remove), about 15 s more. Namespaces need root:
# otherwise it says so and counts as not run.
run_net_room() {
    local out="$here/build/asan/net_room"
    echo "== net room: 4 participants and 3 brokers on test hosts"
    if [ "$(id -u)" -ne 0 ]; then
        echo "net room: not run (network namespaces need root)"
        summary+=("net room: not run (network namespaces need root)")
        return
    fi
    rm -rf "$out"
    mkdir -p "$out"
    local rc=0
    scripts/netroom_test.sh --profile partition-broker --participants 4 --duration 20 \
        --bin "$here/build/asan/bin" --ledgers "$out/ledgers" --json "$out/report.json" \
        >"$out.log" 2>&1 || rc=$?
    local verdict
    verdict=$(python3 scripts/check_broker_room.py "$out/report.json" 2>&1) || rc=1
    if [ $rc -eq 0 ]; then
        summary+=("net room: held ($verdict)")
    else
        tail -20 "$out.log" || true
        summary+=("net room: FAILED ($verdict; ledgers in $out)")
        failed=1
    fi
}

run_suite() {
    local preset=$1
    shift
    local log="$here/build/$preset/ctest.log"
    echo "== $preset: configure and build"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
    echo "== $preset: test"
    # ctest's output goes to a file: Wine's service processes would hold a
    # pipe open after the tests end.
    local rc=0
    ctest --preset "$preset" -j "$jobs" "$@" >"$log" 2>&1 || rc=$?
    grep -E '\*\*\*|Not Run|\((Failed|Timeout)\)' "$log" || true
    local line
    line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" || echo "no test results")
    summary+=("$preset: $line")
    if [ $rc -ne 0 ]; then failed=1; fi
}

# Runs a checker script's own tests, their output in build/LOG; leaves
# their "Ran N tests" line in checker_ran, or prints the log on a failure.
checker_ran=""
run_checker_tests() {
    local log="$here/build/$2"
    if ! python3 "$1" 2>"$log"; then
        cat "$log"
        return 1
    fi
    checker_ran=$(grep -m1 "^Ran" "$log")
}

# The folders of src/ include only folders below them in the order of
# src/README.md; the checker's own tests show that it fails on a planted
# upward include, a loop, or a folder missing from the order.
echo "== layering"
mkdir -p "$here/build"
if run_checker_tests scripts/check_layering_test.py layering_test.log \
        && python3 scripts/check_layering.py src; then
    summary+=("layering: src/ includes down the order of src/README.md; checker: $checker_ran, OK")
else
    summary+=("layering: an include up the order of src/README.md or a failing checker test")
    failed=1
fi

# The room checker's own tests: a late wake of a loaded machine passes,
# what the library did wrong fails.
echo "== room checker"
if run_checker_tests scripts/check_broker_room_test.py room_check_test.log; then
    summary+=("room checker: $checker_ran, OK")
else
    summary+=("room checker: its tests failed (build/room_check_test.log)")
    failed=1
fi

# clang's thread-safety analysis over the library's static core (no
# tests): every member marked GUARDED_BY is touched only under its lock.
echo "== thread-safety: clang -Wthread-safety -Werror"
if cmake --preset thread-safety >/dev/null \
        && cmake --build --preset thread-safety -j "$jobs" >"$here/build/thread_safety.log" 2>&1; then
    summary+=("thread-safety: the library's lock annotations hold under clang")
else
    grep -E 'error' "$here/build/thread_safety.log" || tail -20 "$here/build/thread_safety.log"
    summary+=("thread-safety: clang found an access without its lock (build/thread_safety.log)")
    failed=1
fi

run_suite asan
run_broker_room
run_net_room
run_suite tsan
start_wine "$here"
run_suite windows

# The release archives that scripts/package.sh ships, built and used as a new
# host developer would: unpacked alone, the example built and run on it.
echo "== package"
if scripts/package_test.sh >"$here/build/package_test.log" 2>&1; then
    summary+=("package: $(tail -n 1 "$here/build/package_test.log")")
else
    cat "$here/build/package_test.log"
    summary+=("package: a release archive failed its test (build/package_test.log)")
    failed=1
fi

# The 32-bit DLL under a flood no room sends (about a minute): it stays up,
# within its memory ceiling, and delivers the area query's result.
echo "== windows: kiv-demo --flood"
flood_log="$here/build/windows/flood.log"
if (cd "$here/build/windows/bin" && wine ./kiv-demo.exe --flood >"$flood_log" 2>&1); then
    summary+=("windows flood: $(grep -m1 'the bounds held' "$flood_log" | sed 's/^ *//')")
else
    cat "$flood_log"
    summary+=("windows flood: failed (build/windows/flood.log)")
    failed=1
fi
stop_wine

# The fuzz targets, each for a short fixed budget with a fixed seed.
echo "== fuzz: build and run"
fuzz_rc=0
scripts/fuzz.sh --runs 5000 --seed 1 || fuzz_rc=$?
if [ $fuzz_rc -ne 0 ]; then
    summary+=("fuzz: findings or failures (each target's log is in build/fuzz/runs)")
    failed=1
else
    summary+=("fuzz: every target ran 5000 inputs without a finding")
fi

echo
echo "== summary"
printf '%s\n' "${summary[@]}"
exit $failed
