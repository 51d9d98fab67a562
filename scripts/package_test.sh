#!/usr/bin/env bash
# Tests the Windows release zip as a new host developer uses it: packs it
# from the windows build, unpacks it into an empty folder, checks its
# SHA256SUMS and layout, builds examples/minimal_host.c against the unpacked
# tree alone with mingw-w64 and runs it under Wine on the stand-in from
# devtools/, then builds the example's CMake project, which finds the
# library with find_package(kiv_signal) in the unpacked tree.
# Run after the windows suite has been built; scripts/test.sh calls it.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"
source "$here/scripts/wine_env.sh"

scripts/package.sh windows
version=$(sed -n 's/^set(PACKAGE_VERSION "\(.*\)")$/\1/p' build/windows/kiv_signalConfigVersion.cmake)
zip="$here/build/packages/kiv_signal-$version-win32.zip"

work=$(mktemp -d "$here/build/package_test.XXXXXX")
# Wine is started here unless the caller already runs it (scripts/test.sh).
own_wine=0
cleanup() {
    if [ $own_wine -eq 1 ]; then stop_wine; fi
    rm -rf "$work"
}
trap cleanup EXIT
if [ -z "${WINEPREFIX:-}" ]; then
    own_wine=1
    start_wine "$here"
fi

echo "== unpack $zip"
(cd "$work" && cmake -E tar xf "$zip")
root="$work/kiv_signal-$version-win32"
(cd "$root" && sha256sum --quiet -c SHA256SUMS)
for file in bin/kiv_signal.dll lib/kiv_signal.lib lib/libkiv_signal.dll.a include/kiv_signal.h \
        lib/cmake/kiv_signal/kiv_signalConfig.cmake devtools/signal_sdk.dll devtools/README.md \
        docs/host-guide.md examples/minimal_host.c README.md CHANGELOG.md SHA256SUMS; do
    [ -f "$root/$file" ] || { echo "missing from the zip: $file"; exit 1; }
done

echo "== build the example with mingw-w64 against the unpacked tree"
run="$work/run"
mkdir -p "$run"
i686-w64-mingw32-gcc -std=c99 -Wall -Wextra -Werror -I"$root/include" \
    "$root/examples/minimal_host.c" "$root/lib/libkiv_signal.dll.a" -o "$run/minimal_host.exe"
cp "$root/bin/kiv_signal.dll" "$root/devtools/signal_sdk.dll" "$run/"

echo "== run it under Wine on the stand-in"
(cd "$run" && timeout 60 wine minimal_host.exe >"$run/output.txt" 2>&1) \
    || { cat "$run/output.txt"; echo "minimal_host failed"; exit 1; }
for line in 'event signal_enterRoomCallback {"code":0}' 'event signal_onMidOverCallback' \
        'sendCustomSignal returned 0' 'event onReceiptResult' 'done'; do
    grep -qF "$line" "$run/output.txt" || { cat "$run/output.txt"; echo "no line: $line"; exit 1; }
done

echo "== build the CMake consumer with find_package(kiv_signal)"
# The cross toolchain searches packages only below its system root, so the
# package's folder is named directly.
cmake -S "$root/examples/consumer" -B "$work/consumer" -G Ninja \
    --toolchain "$here/cmake/mingw-w64-i686.cmake" \
    -Dkiv_signal_DIR="$root/lib/cmake/kiv_signal" >"$work/consumer.log" 2>&1 \
    || { cat "$work/consumer.log"; exit 1; }
cmake --build "$work/consumer" >>"$work/consumer.log" 2>&1 || { cat "$work/consumer.log"; exit 1; }
i686-w64-mingw32-objdump -p "$work/consumer/minimal_host.exe" >"$work/consumer.imports"
grep -q 'DLL Name: kiv_signal.dll' "$work/consumer.imports" \
    || { echo "the consumer does not import kiv_signal.dll"; exit 1; }

echo "kiv_signal-$version-win32.zip: checksums and layout OK;" \
    "the example built against it alone and ran under Wine; find_package(kiv_signal) found it"
