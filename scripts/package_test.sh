#!/usr/bin/env bash
# Tests the release archives that scripts/package.sh writes, both of them,
# as a new host developer uses them: unpacks each into an empty folder,
# checks its SHA256SUMS, layout and file modes and that its library is
# stripped with the debug file it names beside it, then builds
# examples/minimal_host.c against the unpacked tree alone twice, with
# pkg-config and with the CMake package (find_package(kiv_signal)), and runs
# each build on the stand-in service of the archive: natively on Linux,
# under Wine on Windows. scripts/test.sh calls it.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"
source "$here/scripts/wine_env.sh"

scripts/package.sh
version=$(sed -n 's/^set(PACKAGE_VERSION "\(.*\)")$/\1/p' \
    build/release-linux/kiv_signalConfigVersion.cmake)

work=$(mktemp -d "$here/build/package_test.XXXXXX")
# Wine is started here unless the caller already runs it (scripts/test.sh).
own_wine=0
cleanup() {
    if [ $own_wine -eq 1 ]; then stop_wine; fi
    rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "$*"; exit 1; }
# prints() COMMAND... PATTERN: whether the command's output has the pattern
# (read whole: grep -q on a pipe would end the command early).
prints() {
    local pattern=${*: -1}
    "${@:1:$#-1}" >"$work/output.txt" 2>&1
    grep -q -- "$pattern" "$work/output.txt"
}
run_logged() { # LOG COMMAND...: runs the command, shows its log when it fails
    local log=$1; shift
    "$@" >"$log" 2>&1 || { cat "$log"; fail "failed: $*"; }
}

unpack() { # ARCHIVE -> the unpacked root on stdout
    local name
    name=$(basename "$1")
    name=${name%.zip}
    name=${name%.tar.gz}
    (cd "$work" && cmake -E tar xf "$1")
    echo "$work/$name"
}

check_layout() { # ROOT FILE...: checksums, the files, and their modes
    local root=$1; shift
    (cd "$root" && sha256sum --quiet -c SHA256SUMS) || fail "$root: checksums differ"
    for file in "$@" include/kiv_signal.h lib/cmake/kiv_signal/kiv_signalConfig.cmake \
            lib/pkgconfig/kiv_signal.pc lib/kiv_signal/devtools/README.md \
            share/doc/kiv_signal/docs/host-guide.md share/doc/kiv_signal/README.md \
            share/doc/kiv_signal/CHANGELOG.md share/doc/kiv_signal/examples/minimal_host.c \
            share/doc/kiv_signal/examples/consumer/CMakeLists.txt SHA256SUMS; do
        [ -e "$root/$file" ] || fail "missing from the archive: $file"
    done
    # Libraries and DLLs 0755, everything else 0644.
    local wrong
    wrong=$(cd "$root" && find . -type f \( \( \( -name '*.dll' -o -name '*.so*' \) \
            ! -name '*.debug' ! -perm 0755 \) -o \( ! -name '*.dll' ! -name '*.so*' \
            ! -perm 0644 \) -o \( -name '*.debug' ! -perm 0644 \) \) -printf '%m %p\n')
    [ -z "$wrong" ] || fail "files of unexpected mode: $wrong"
}

check_split_debug() { # OBJDUMP LIBRARY: stripped, and gdb finds its debug file in .debug/
    if prints "$1" -h "$2" '\.debug_info'; then fail "$2 still carries its debug information"; fi
    [ -f "$(dirname "$2")/.debug/$(basename "$2").debug" ] || fail "no debug file for $2"
    gdb -batch -nx -ex 'info line startWork' "$2" >"$work/gdb.txt" 2>&1
    grep -q '^Line [0-9]* of "src/api/exports.cpp"' "$work/gdb.txt" \
        || { cat "$work/gdb.txt"; fail "gdb finds no debug information for $2"; }
}

check_run() { # OUTPUT: the lines a successful run of minimal_host prints
    for line in 'event signal_enterRoomCallback {"code":0}' 'event signal_onMidOverCallback' \
            'sendCustomSignal returned 0' 'event onReceiptResult' 'done'; do
        grep -qF "$line" "$1" || { cat "$1"; fail "no line: $line"; }
    done
}

test_linux() {
    local archive="$here/build/packages/kiv_signal-$version-linux-x86_64.tar.gz" root run
    echo "== $(basename "$archive")"
    root=$(unpack "$archive")
    check_layout "$root" lib/libkiv_signal.so lib/libkiv_signal.so.1 \
        "lib/libkiv_signal.so.$version" lib/kiv_signal/devtools/libsignal_sdk.so
    prints readelf -d "$root/lib/libkiv_signal.so.$version" 'SONAME.*\[libkiv_signal\.so\.1\]' \
        || fail "libkiv_signal.so has no SONAME libkiv_signal.so.1"
    check_split_debug objdump "$root/lib/libkiv_signal.so.$version"
    run="$work/linux"
    mkdir -p "$run"

    echo "   build with pkg-config, run on the stand-in"
    # shellcheck disable=SC2046 # pkg-config's flags are words
    run_logged "$run/pc-build.log" gcc -std=c99 -Wall -Wextra -Werror -pthread \
        "$root/share/doc/kiv_signal/examples/minimal_host.c" \
        $(PKG_CONFIG_LIBDIR="$root/lib/pkgconfig" pkg-config --cflags --libs kiv_signal) \
        -o "$run/minimal_host_pc"
    prints readelf -d "$run/minimal_host_pc" 'NEEDED.*\[libkiv_signal\.so\.1\]' \
        || fail "the program does not record libkiv_signal.so.1"
    (cd "$run" && env -u LD_LIBRARY_PATH timeout 60 ./minimal_host_pc >pc-run.txt 2>&1) \
        || { cat "$run/pc-run.txt"; fail "minimal_host (pkg-config) failed"; }
    check_run "$run/pc-run.txt"

    echo "   build with find_package(kiv_signal), run on the stand-in"
    run_logged "$run/cmake.log" cmake -S "$root/share/doc/kiv_signal/examples/consumer" \
        -B "$run/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$root"
    run_logged "$run/cmake-build.log" cmake --build "$run/consumer"
    (cd "$run" && env -u LD_LIBRARY_PATH timeout 60 ./consumer/minimal_host >cmake-run.txt 2>&1) \
        || { cat "$run/cmake-run.txt"; fail "minimal_host (CMake) failed"; }
    check_run "$run/cmake-run.txt"
}

run_under_wine() { # FOLDER EXE OUTPUT: with the DLLs of the archive beside the program
    cp "$root/bin/kiv_signal.dll" "$root/lib/kiv_signal/devtools/signal_sdk.dll" "$1/"
    (cd "$1" && timeout 60 wine "$2" >"$3" 2>&1) || { cat "$3"; fail "$2 failed under Wine"; }
    check_run "$3"
}

test_windows() {
    local archive="$here/build/packages/kiv_signal-$version-win32.zip" run
    echo "== $(basename "$archive")"
    root=$(unpack "$archive")
    check_layout "$root" bin/kiv_signal.dll lib/kiv_signal.lib lib/libkiv_signal.dll.a \
        lib/kiv_signal.def lib/kiv_signal/devtools/signal_sdk.dll
    check_split_debug i686-w64-mingw32-objdump "$root/bin/kiv_signal.dll"
    run="$work/windows"
    mkdir -p "$run/pc" "$run/consumer"

    echo "   build with mingw-w64 and pkg-config, run under Wine on the stand-in"
    # shellcheck disable=SC2046 # pkg-config's flags are words
    run_logged "$run/pc-build.log" i686-w64-mingw32-gcc -std=c99 -Wall -Wextra -Werror \
        "$root/share/doc/kiv_signal/examples/minimal_host.c" \
        $(PKG_CONFIG_LIBDIR="$root/lib/pkgconfig" pkg-config --cflags --libs kiv_signal) \
        -o "$run/pc/minimal_host.exe"
    run_under_wine "$run/pc" minimal_host.exe "$run/pc-run.txt"

    echo "   build with find_package(kiv_signal), run under Wine on the stand-in"
    # The cross toolchain searches packages only below its system root, so
    # the package's folder is named directly.
    run_logged "$run/cmake.log" cmake -S "$root/share/doc/kiv_signal/examples/consumer" \
        -B "$run/consumer" -G Ninja --toolchain "$here/cmake/mingw-w64-i686.cmake" \
        -Dkiv_signal_DIR="$root/lib/cmake/kiv_signal"
    run_logged "$run/cmake-build.log" cmake --build "$run/consumer"
    prints i686-w64-mingw32-objdump -p "$run/consumer/minimal_host.exe" 'DLL Name: kiv_signal.dll' \
        || fail "the consumer does not import kiv_signal.dll"
    run_under_wine "$run/consumer" minimal_host.exe "$run/cmake-run.txt"
}

test_linux
if [ -z "${WINEPREFIX:-}" ]; then
    own_wine=1
    start_wine "$here"
fi
test_windows

echo "both archives of $version: checksums, layout, modes and split debug files OK;" \
    "the example built against each alone with pkg-config and with CMake and ran on the stand-in"
