# shellcheck shell=bash
# Sourced by the scripts that run the Windows tests under Wine, in a prefix of
# the build tree, booted once before the tests (tests that create the prefix
# in parallel race). One Windows run per build tree at a time: start_wine ends
# any server of the prefix.
#
# The server is started persistent, and the prefix booted in it, before any
# test. A Wine process that finds its server not booted starts wineboot with
# its own stderr, and the service processes wineboot starts keep that stderr
# until the server has no other process left. Under ctest that stderr is the
# test's output pipe, and ctest waits for the pipe to close: a test that
# passed in 0.3 s timed out at 60 s while other tests kept the server busy.
# It needs none of our code: a mingw "hello" run with its output on a pipe
# while another program sleeps 20 s in the same server exited after 0.6 s and
# its pipe closed after 21.6 s; with the server booted first, both at 0.3 s.
# The server that `wineboot -i` starts by itself is not persistent: it exits,
# with its services, as soon as no process is left (right after wineboot, or
# during a build or any pause of the suite), and `wineserver -p` fails while
# it still runs. Hence this order.

# Never pipe wine into another command: its service processes would keep the
# pipe open after the program ends.
#
# start_wine [ROOT]: ROOT is the source tree, $here when not given.
start_wine() {
    local root=${1:-${here:?}}
    export WINEPREFIX="$root/build/windows/wineprefix"
    export WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml="
    mkdir -p "$WINEPREFIX"
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w
    # Its output goes nowhere: the server outlives this script's pipes.
    if ! wineserver -p >/dev/null 2>&1; then
        echo "start_wine: no persistent wineserver for $WINEPREFIX" >&2
        return 1
    fi
    wineboot -i >"$root/build/windows/wineboot.log" 2>&1
}

stop_wine() {
    wineserver -k >/dev/null 2>&1 || true
}
