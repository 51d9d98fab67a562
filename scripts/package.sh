#!/usr/bin/env bash
# Builds the release archives into build/packages/:
#   kiv_signal-<version>-win32.zip and kiv_signal-<version>-linux-x86_64.tar.gz
# Each comes from a build of its own (the presets release-windows and
# release-linux: optimised, the library stripped with its debug information
# in a separate file), packed by CPack; see cmake/package.cmake for the
# layout. scripts/package_test.sh tests these very files.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"
out="$here/build/packages"
scripts/setup.sh

mkdir -p "$out"
for preset in release-windows release-linux; do
    echo "== package: $preset"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$(nproc)" >/dev/null
    (cd "build/$preset" && cpack -B "$out" >"$here/build/$preset/cpack.log") \
        || { cat "$here/build/$preset/cpack.log"; exit 1; }
    grep -o 'package: .* generated' "build/$preset/cpack.log" || true
done
