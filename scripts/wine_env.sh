# Sourced by the scripts that run Windows programs: Wine runs in a prefix of
# the build tree, started once before the programs run (programs that
# create the prefix in parallel race), and stopped at the end.
# Never pipe wine into another command: its service processes would keep
# the pipe open after the program ends.

start_wine() {
    local root=$1
    export WINEPREFIX="$root/build/windows/wineprefix"
    export WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml="
    mkdir -p "$WINEPREFIX"
    wineboot -i >"$root/build/windows/wineboot.log" 2>&1
    # Keeps one server for all programs; answers non-zero when it already runs.
    wineserver -p >/dev/null 2>&1 || true
}

stop_wine() {
    wineserver -k >/dev/null 2>&1 || true
}
