#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds, and runs every test suite:
# native with AddressSanitizer + UndefinedBehaviorSanitizer, native with
# ThreadSanitizer, and the 32-bit Windows DLL with its tests under Wine
# (the export table check runs in each), then a short run of every fuzz
# target. Ends with the counts of all suites;
# fails when any fails.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"
# shellcheck source=scripts/wine_env.sh
source scripts/wine_env.sh
scripts/setup.sh

jobs=$(nproc)
summary=()
failed=0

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

# The folders of src/ depend on each other in one direction; the checker's
# own tests show that it fails on a planted loop.
echo "== layering"
mkdir -p "$here/build"
if python3 scripts/check_layering_test.py 2>"$here/build/layering_test.log" \
        && python3 scripts/check_layering.py src; then
    summary+=("layering: src/ includes in one direction; checker: $(grep -m1 "^Ran" "$here/build/layering_test.log"), OK")
else
    cat "$here/build/layering_test.log"
    summary+=("layering: a folder loop in src/ or a failing checker test")
    failed=1
fi

run_suite asan
run_suite tsan
trap stop_wine EXIT
start_wine
run_suite windows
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
