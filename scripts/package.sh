#!/usr/bin/env bash
# Builds the release archives into build/packages/:
#   kiv_signal-<version>-win32.zip and kiv_signal-<version>-linux-x86_64.tar.gz
# Each comes from a Release build of its own (the presets release-windows and
# release-linux), packed by CPack; see cmake/package.cmake for the layout.
# With preset names as arguments it packs those builds instead, as the
# packaging test does with the tested windows build.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"
out="$here/build/packages"
presets=("$@")
if [ ${#presets[@]} -eq 0 ]; then
    scripts/setup.sh
    presets=(release-windows release-linux)
fi

mkdir -p "$out"
for preset in "${presets[@]}"; do
    echo "== package: $preset"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$(nproc)" >/dev/null
    (cd "build/$preset" && cpack -B "$out" >"$here/build/$preset/cpack.log") \
        || { cat "$here/build/$preset/cpack.log"; exit 1; }
    grep -o 'package: .* generated' "build/$preset/cpack.log" || true
done
