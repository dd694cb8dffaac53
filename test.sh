#!/usr/bin/env bash
# Installs the build tools and every test peer, builds, and runs the whole test suite.
# Under CI (CI=true), or with CV_DEEP_CHECKS=1, the suite then runs once more built with
# AddressSanitizer and UndefinedBehaviorSanitizer, and every fuzz target runs for a bounded time.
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
passed=0
failed=0
stage() {
    local name=$1 start=$SECONDS
    shift
    if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
    timings+=("$name: $((SECONDS - start)) s")
}
timings=()
stage "test suite" bash -c 'cd build && ctest --output-on-failure -j"$(nproc)" "$@"' _ "$@"
if [ "${CI:-}" = true ] || [ "${CV_DEEP_CHECKS:-}" = 1 ]; then
    stage "sanitizer suite" tests/fuzz/run_sanitized.sh "$@"
    stage "fuzz targets" tests/fuzz/run_fuzz.sh -t 25
fi
printf '%s\n' "${timings[@]}"
echo "checks: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
