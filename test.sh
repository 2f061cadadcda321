#!/usr/bin/env bash
# Builds inkstat and runs every test, installing the Debian packages that are
# missing first.
#
#   ./test.sh            all three builds below, one after the other
#   ./test.sh release    the Release build (build/)
#   ./test.sh sanitize   with AddressSanitizer and UndefinedBehaviorSanitizer (build-sanitize/)
#   ./test.sh x87        the analysis alone, 32-bit with x87 arithmetic (build-x87/)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
source tools/ensure-packages.sh

readonly JOBS="$(nproc)"

# The x87 build: a 32-bit compiler, GoogleTest's sources and a 32-bit
# double-conversion.
readonly X87_PACKAGES=(g++-multilib googletest libdouble-conversion-dev:i386)

build_and_test() {
    local dir="$1"
    shift
    echo "== $dir" >&2
    cmake -S . -B "$dir" -G Ninja "$@"
    cmake --build "$dir" --parallel "$JOBS"
    ctest --test-dir "$dir" --output-on-failure --no-tests=error --parallel "$JOBS"
}

release() {
    ensure_packages "${INKSTAT_BUILD_PACKAGES[@]}"
    build_and_test build -DCMAKE_BUILD_TYPE=Release -DINKSTAT_ANALYSIS_ONLY=OFF
}

sanitize() {
    ensure_packages "${INKSTAT_BUILD_PACKAGES[@]}"
    build_and_test build-sanitize -DCMAKE_BUILD_TYPE=Debug -DINKSTAT_ANALYSIS_ONLY=OFF \
        -DINKSTAT_SANITIZE=ON -DINKSTAT_BUILD_BENCHMARKS=OFF
}

x87() {
    ensure_packages "${X87_PACKAGES[@]}" cmake ninja-build
    build_and_test build-x87 -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE=cmake/i386-x87.cmake \
        -DINKSTAT_ANALYSIS_ONLY=ON -DINKSTAT_BUILD_BENCHMARKS=OFF \
        -DINKSTAT_GTEST_SOURCE_DIR=/usr/src/googletest
}

case "${1:-all}" in
    all)
        sanitize
        x87
        release
        ;;
    release | sanitize | x87) "$1" ;;
    *)
        echo "usage: $0 [all|release|sanitize|x87]" >&2
        exit 2
        ;;
esac
