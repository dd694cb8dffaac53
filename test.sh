#!/usr/bin/env bash
# Installs the build tools and every test peer, builds, and runs the whole test suite.
# The exit code is the tests' verdict.
set -euo pipefail
cd "$(dirname "$0")"
CORVALE_SOURCED=1 source ./run.sh

# Each test area lists the Debian packages of its peers in tests/<area>/packages.txt.
PEER_PACKAGES=(xvfb xauth)
for f in tests/*/packages.txt; do
    [ -f "$f" ] || continue
    while read -r pkg _; do
        case "$pkg" in ''|'#'*) continue ;; esac
        PEER_PACKAGES+=("$pkg")
    done < "$f"
done

install_packages "${BUILD_PACKAGES[@]}" "${PEER_PACKAGES[@]}"
build

export QT_QPA_PLATFORM=offscreen
cd build
ctest --output-on-failure -j"$(nproc)" "$@"
