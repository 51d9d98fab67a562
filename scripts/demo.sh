#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds the library, and runs kiv-demo:
# an example host that loads the library by name and enters a room on the
# stand-in service.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"
scripts/setup.sh
cmake --preset native >/dev/null
cmake --build --preset native -j "$(nproc)" --target kiv-demo kiv_signal
exec build/native/bin/kiv-demo "$@"
