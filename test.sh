#!/usr/bin/env bash
# Builds inkstat and runs every test, installing the Debian packages that are
# missing first.
#
#   ./test.sh            all the builds below, one after the other
#   ./test.sh release    the Release build (build/)
#   ./test.sh sanitize   with AddressSanitizer and UndefinedBehaviorSanitizer (build-sanitize/)
#   ./test.sh x87        the analysis alone, 32-bit with x87 arithmetic (build-x87/)
#   ./test.sh package    the Debian package, built and checked (build-package/)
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
    ensure_packages "${INKSTAT_BUILD_PACKAGES[@]}" "${INKSTAT_TEST_PACKAGES[@]}"
    build_and_test build -DCMAKE_BUILD_TYPE=Release -DINKSTAT_ANALYSIS_ONLY=OFF \
        -DBUILD_TESTING=ON -DINKSTAT_BUILD_BENCHMARKS=ON
}

sanitize() {
    ensure_packages "${INKSTAT_BUILD_PACKAGES[@]}" "${INKSTAT_TEST_PACKAGES[@]}"
    build_and_test build-sanitize -DCMAKE_BUILD_TYPE=Debug -DINKSTAT_ANALYSIS_ONLY=OFF \
        -DINKSTAT_SANITIZE=ON -DBUILD_TESTING=ON -DINKSTAT_BUILD_BENCHMARKS=OFF
}

x87() {
    ensure_packages "${X87_PACKAGES[@]}" cmake ninja-build
    build_and_test build-x87 -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE=cmake/i386-x87.cmake \
        -DINKSTAT_ANALYSIS_ONLY=ON -DBUILD_TESTING=ON -DINKSTAT_BUILD_BENCHMARKS=OFF \
        -DINKSTAT_GTEST_SOURCE_DIR=/usr/src/googletest
}

# The package is built as a packager builds it, without the tests, and must
# pass lintian without an error or a warning, but for the maintainer address
# that a packager sets; its desktop files must validate as shipped, and it must
# hold exactly the expected files.
readonly PACKAGE_TOOLS=(lintian desktop-file-utils appstream dpkg-dev file)
readonly PACKAGE_ALLOWED_TAGS=bogus-mail-host,bogus-mail-host-in-debian-changelog

package() {
    ensure_packages "${INKSTAT_BUILD_PACKAGES[@]}" "${PACKAGE_TOOLS[@]}"
    echo "== build-package" >&2
    cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=Release -DINKSTAT_ANALYSIS_ONLY=OFF \
        -DBUILD_TESTING=OFF -DINKSTAT_BUILD_BENCHMARKS=OFF
    cmake --build build-package --parallel "$JOBS"
    rm -f build-package/inkstat_*.deb
    (cd build-package && cpack -G DEB)
    local deb contents=build-package/contents
    deb="$(echo build-package/inkstat_*.deb)"

    echo "lintian $deb" >&2
    lintian --info --display-info --pedantic --fail-on error,warning \
        --suppress-tags "$PACKAGE_ALLOWED_TAGS" "$deb"

    rm -rf "$contents"
    dpkg-deb -x "$deb" "$contents"
    desktop-file-validate "$contents"/usr/share/applications/*.desktop
    appstreamcli validate --no-net "$contents"/usr/share/metainfo/*.metainfo.xml
    if readelf -d "$contents/usr/bin/inkstat" | grep -E 'RPATH|RUNPATH'; then
        echo "The installed program has a library search path." >&2
        return 1
    fi
    diff -u tests/package/files.txt <(dpkg-deb -c "$deb" | awk '{ print $6 }' | LC_ALL=C sort)
    echo "$deb: lintian-clean, desktop entry and AppStream metadata valid, files as expected" >&2
}

case "${1:-all}" in
    all)
        sanitize
        x87
        release
        package
        ;;
    release | sanitize | x87 | package) "$1" ;;
    *)
        echo "usage: $0 [all|release|sanitize|x87|package]" >&2
        exit 2
        ;;
esac
