#!/usr/bin/env bash
# Installs everything the build and the test suites need on Debian 12, and
# fetches JsonCpp's source for the Windows build. Safe to run again: it only
# installs what is missing.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
third_party="$here/build/third_party"

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
apt_get() { "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "$@"; }

native_packages=(cmake ninja-build g++ clang libclang-rt-14-dev libjsoncpp-dev libgtest-dev libgmock-dev
                 libbenchmark-dev uuid-dev pkg-config dpkg-dev nats-server libnats-dev libssl-dev openssl
                 python3 iproute2 nftables vde-switch vde-wirefilter valgrind gdb libcli11-dev
                 librsvg2-bin)
windows_packages=(g++-mingw-w64-i686-posix binutils-mingw-w64-i686 wine wine32:i386)

missing=()
for p in "${native_packages[@]}" "${windows_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

sources=/etc/apt/sources.list.d/debian.sources
need_update=0
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${sudo_cmd[@]}" dpkg --add-architecture i386
    need_update=1
fi
if [ -f "$sources" ] && grep -q '^Types: deb$' "$sources"; then
    "${sudo_cmd[@]}" sed -i 's/^Types: deb$/Types: deb deb-src/' "$sources"
    need_update=1
fi
if [ ${#missing[@]} -gt 0 ] || [ ! -d "$third_party/jsoncpp-src" ]; then
    need_update=1
fi
if [ $need_update -eq 1 ]; then
    apt_get update -q
fi
if [ ${#missing[@]} -gt 0 ]; then
    apt_get install -y -q --no-install-recommends "${missing[@]}"
fi

# JsonCpp for the Windows build is compiled from Debian's own source package.
if [ ! -d "$third_party/jsoncpp-src" ]; then
    mkdir -p "$third_party"
    tmp=$(mktemp -d "$third_party/fetch.XXXXXX")
    (cd "$tmp" && apt-get source -q --download-only libjsoncpp >/dev/null \
        && dpkg-source -x --no-check ./*.dsc src >/dev/null)
    mv "$tmp/src" "$third_party/jsoncpp-src"
    rm -rf "$tmp"
fi
