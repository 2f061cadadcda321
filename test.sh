#!/usr/bin/env bash
# Builds inkstat and runs its tests, installing the Debian packages that are
# missing first. Each mode builds in a folder of its own, so that all of them
# live side by side.
#
#   ./test.sh            the modes that build for this machine alone: sanitize,
#                        clang, fuzz, release and package
#   ./test.sh cross      the cross modes, which add foreign architectures to
#                        dpkg (see the README): x87, arm64 and s390x
#   ./test.sh all        every mode, those that do not fit this machine
#                        skipped and named (what CI runs)
#   ./test.sh release    the Release build (build/)
#   ./test.sh sanitize   with AddressSanitizer and UndefinedBehaviorSanitizer (build-sanitize/)
#   ./test.sh x87        the analysis and the sample files, 32-bit x86 with x87
#                        arithmetic (build-x87/)
#   ./test.sh arm64      the whole program for 64-bit Arm, tests under QEMU on
#                        the offscreen platform (build-arm64/)
#   ./test.sh s390x      the analysis and the sample files for big-endian IBM Z,
#                        under QEMU (build-s390x/)
#   ./test.sh clang      the whole program, tests and benchmarks with Clang,
#                        failing on any compiler warning (build-clang/)
#   ./test.sh package    the Debian package, built as a packager builds it and
#                        checked (build-package/)
#   ./test.sh fuzz       the analysis library's libFuzzer targets, built with
#                        Clang, each run over its seeds for a few thousand
#                        inputs (build-fuzz/)
#
# INKSTAT_JOBS sets how many compilers and tests run at once (all processors
# otherwise).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
source tools/ensure-packages.sh

readonly JOBS="${INKSTAT_JOBS:-$(nproc)}"
readonly HOST_ARCH="$(dpkg --print-architecture)"

build_and_test() {
    local dir="$1"
    shift
    echo "== $dir" >&2
    forget_other_toolchain "$dir" "$@"
    cmake -S . -B "$dir" -G Ninja "$@"
    cmake --build "$dir" --parallel "$JOBS"
    ctest --test-dir "$dir" --output-on-failure --no-tests=error --parallel "$JOBS"
}

# CMake reads a toolchain file only when it first configures a folder: one
# configured with another toolchain (or none) starts afresh.
forget_other_toolchain() {
    local dir="$1" argument toolchain=""
    shift
    for argument in "$@"; do
        [[ "$argument" == -DCMAKE_TOOLCHAIN_FILE=* ]] && toolchain="$(realpath -m "${argument#*=}")"
    done
    [[ -f "$dir/CMakeCache.txt" ]] || return 0
    # The cache holds the path as it was given, or made absolute.
    local cached
    cached="$(sed -n 's/^CMAKE_TOOLCHAIN_FILE:[A-Z]*=//p' "$dir/CMakeCache.txt")"
    [[ -z "$cached" ]] || cached="$(realpath -m "$cached")"
    if [[ "$cached" != "$toolchain" ]]; then
        echo "$dir was configured with another toolchain (${cached:-none}): configuring it afresh" >&2
        rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
    fi
}

# Why a mode cannot run on this machine; nothing where it can. The cross
# modes are written for an x86-64 build machine, with Debian's amd64 cross
# compilers and Qt's amd64 tools.
unfit_reason() {
    case "$1" in
        arm64)
            if [[ "$HOST_ARCH" == arm64 ]]; then
                echo "this machine is arm64 itself, so the release mode is the arm64 build"
            elif [[ "$HOST_ARCH" != amd64 ]]; then
                echo "it cross-compiles from an x86-64 (amd64) machine, and this one is $HOST_ARCH"
            fi
            ;;
        x87 | s390x)
            [[ "$HOST_ARCH" == amd64 ]] ||
                echo "it cross-compiles from an x86-64 (amd64) machine, and this one is $HOST_ARCH"
            ;;
    esac
}

mode_release() {
    ensure_packages "${INKSTAT_BUILD_PACKAGES[@]}" "${INKSTAT_TEST_PACKAGES[@]}"
    build_and_test build -DCMAKE_BUILD_TYPE=Release -DINKSTAT_ANALYSIS_ONLY=OFF \
        -DBUILD_TESTING=ON -DINKSTAT_BUILD_BENCHMARKS=ON
}

mode_sanitize() {
    ensure_packages "${INKSTAT_BUILD_PACKAGES[@]}" "${INKSTAT_TEST_PACKAGES[@]}"
    build_and_test build-sanitize -DCMAKE_BUILD_TYPE=Debug -DINKSTAT_ANALYSIS_ONLY=OFF \
        -DINKSTAT_SANITIZE=ON -DBUILD_TESTING=ON -DINKSTAT_BUILD_BENCHMARKS=OFF
}

# 32-bit x86 with Debian's i686 cross compiler, which installs beside the
# other cross compilers (g++-multilib conflicts with them), GoogleTest's
# sources and Debian's i386 double-conversion. The tests run natively where
# the kernel runs 32-bit programs, under QEMU otherwise.
mode_x87() {
    ensure_packages g++-i686-linux-gnu googletest libdouble-conversion-dev:i386 cmake ninja-build
    local emulator=""
    mkdir -p build-x87
    printf 'int main(void) { return 0; }\n' >build-x87/probe.c
    i686-linux-gnu-gcc build-x87/probe.c -o build-x87/probe
    if ! build-x87/probe 2>/dev/null; then
        echo "This kernel does not run 32-bit x86 programs: the x87 tests run under qemu-i386" >&2
        ensure_packages qemu-user
        emulator=qemu-i386
    fi
    build_and_test build-x87 -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE=cmake/i686-x87.cmake \
        -DCMAKE_CROSSCOMPILING_EMULATOR="$emulator" \
        -DINKSTAT_ANALYSIS_ONLY=ON -DBUILD_TESTING=ON -DINKSTAT_BUILD_BENCHMARKS=OFF \
        -DINKSTAT_GTEST_SOURCE_DIR=/usr/src/googletest
}

# Debian's arm64 Qt, GoogleTest and double-conversion installed beside the
# amd64 ones; Qt's amd64 tools generate the code.
mode_arm64() {
    ensure_packages g++-aarch64-linux-gnu qemu-user cmake ninja-build pkgconf qt6-base-dev \
        qt6-base-dev:arm64 libgtest-dev:arm64 libdouble-conversion-dev:arm64 libxcb1-dev:arm64 \
        fonts-dejavu-extra fonts-wqy-microhei
    build_and_test build-arm64 -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
        -DINKSTAT_ANALYSIS_ONLY=OFF -DBUILD_TESTING=ON -DINKSTAT_BUILD_BENCHMARKS=OFF
}

# Debian's s390x C library must be the very version of the amd64 one to be
# installed beside it, and often is a security update behind. So nothing is
# installed for s390x, whether or not the versions match: double-conversion is
# unpacked into the build folder, GoogleTest built from its sources, and the
# tests link statically against the cross compiler's C library.
mode_s390x() {
    ensure_packages g++-s390x-linux-gnu qemu-user googletest cmake ninja-build
    unpack_packages s390x "$PWD/build-s390x/packages" libdouble-conversion-dev libdouble-conversion3
    build_and_test build-s390x -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE=cmake/s390x-linux-gnu.cmake \
        -DINKSTAT_S390X_DEPS="$PWD/build-s390x/packages" \
        -DINKSTAT_ANALYSIS_ONLY=ON -DBUILD_TESTING=ON -DINKSTAT_BUILD_BENCHMARKS=OFF \
        -DINKSTAT_GTEST_SOURCE_DIR=/usr/src/googletest
}

# Debian's Clang, any warning in our code an error (Qt's headers are the
# system's, whose warnings are not ours); the build goes on past a file that
# fails, so that a warning shows every one beside it.
mode_clang() {
    ensure_packages "${INKSTAT_BUILD_PACKAGES[@]}" "${INKSTAT_TEST_PACKAGES[@]}" clang
    local dir=build-clang
    echo "== $dir" >&2
    forget_other_toolchain "$dir"
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DINKSTAT_ANALYSIS_ONLY=OFF \
        -DBUILD_TESTING=ON -DINKSTAT_BUILD_BENCHMARKS=ON -DCMAKE_CXX_COMPILER=clang++ \
        -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
    cmake --build "$dir" --parallel "$JOBS" -- -k 0
    ctest --test-dir "$dir" --output-on-failure --no-tests=error --parallel "$JOBS"
}

# The package is built as a packager builds it, without the tests, and must
# pass lintian without an error or a warning, but for the maintainer address
# that a packager sets; its desktop files must validate as shipped, and it must
# hold exactly the expected files.
readonly PACKAGE_TOOLS=(lintian desktop-file-utils appstream dpkg-dev file diffoscope-minimal)
readonly PACKAGE_ALLOWED_TAGS=bogus-mail-host,bogus-mail-host-in-debian-changelog

mode_package() {
    ensure_packages "${INKSTAT_BUILD_PACKAGES[@]}" "${PACKAGE_TOOLS[@]}"
    echo "== build-package" >&2
    local configure=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DINKSTAT_ANALYSIS_ONLY=OFF
        -DBUILD_TESTING=OFF -DINKSTAT_BUILD_BENCHMARKS=OFF)
    cmake -S . -B build-package "${configure[@]}"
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

    package_reproduces "$deb" "${configure[@]}"
}

# Builds the package once more, from a copy of the tree in a longer folder,
# with the other of the two usual umasks, another locale and later file times
# on every source, and fails unless it is the same bytes as the first. The
# copy lives on from run to run, and a file is copied again only where it
# changed, so that the build is as quick as the first one the second time.
# Without git the copy gets the first tree's commit time from the
# environment, as a packager's tarball would from its release.
package_reproduces() {
    local deb="$1"
    shift
    local copy=build-package/reproduce/a-folder-longer-than-the-first/inkstat
    echo "== $copy" >&2

    local file now
    now="$(date +%s)"
    mkdir -p "$copy"
    # The files that the first build saw: the tracked ones as they are in the
    # working tree, with those not yet added.
    local files=()
    while IFS= read -r -d '' file; do
        [[ -f "$file" ]] && files+=("$file")
    done < <(git ls-files -z --cached --others --exclude-standard)
    for file in "${files[@]}"; do
        if ! cmp -s "$file" "$copy/$file" || [[ ! "$copy/$file" -nt "$file" ]]; then
            mkdir -p "$(dirname "$copy/$file")"
            cp "$file" "$copy/$file"
            # Group-writable, as a checkout under umask 0002 makes them.
            chmod g+w "$copy/$file"
            touch -d "@$now" "$copy/$file"
        fi
    done
    # A file that the tree no longer holds is gone from the copy too.
    (cd "$copy" && find . -path ./build-package -prune -o -type f -printf '%P\0') |
        while IFS= read -r -d '' file; do
            [[ -f "$file" ]] || rm "$copy/$file"
        done

    local mask=0002
    [[ "$(umask)" == 0002 ]] && mask=0022
    # Another of this machine's locales: German where it is generated, which
    # writes numbers and sorts otherwise; C.UTF-8 or C where it is not.
    local current="${LC_ALL:-${LC_CTYPE:-${LANG:-C}}}" available candidate locale=C
    current="${current,,}"
    available="$(locale -a)"
    for candidate in de_DE.utf8 C.utf8; do
        if grep -qx "$candidate" <<<"$available" && [[ "${candidate,,}" != "${current//-/}" ]]; then
            locale="$candidate"
            break
        fi
    done
    echo "building it again with umask $mask and LC_ALL=$locale, from sources dated later than the first tree's" >&2
    local epoch="${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}"
    (
        umask "$mask"
        export LC_ALL="$locale" SOURCE_DATE_EPOCH="$epoch"
        cmake -S "$copy" -B "$copy/build-package" "$@"
        cmake --build "$copy/build-package" --parallel "$JOBS"
        rm -f "$copy"/build-package/inkstat_*.deb
        cd "$copy/build-package" && cpack -G DEB
    )
    local again
    again="$(echo "$copy"/build-package/inkstat_*.deb)"
    if cmp -s "$deb" "$again"; then
        echo "$deb: built again in $copy, the same bytes" >&2
        return 0
    fi
    echo "$deb and $again differ:" >&2
    if command -v diffoscope >/dev/null; then
        diffoscope "$deb" "$again" >&2 || true
    else
        local unpacked=build-package/reproduce/unpacked
        rm -rf "$unpacked"
        dpkg-deb -R "$deb" "$unpacked/first"
        dpkg-deb -R "$again" "$unpacked/again"
        diff <(ar tv "$deb") <(ar tv "$again") >&2 || true
        diff <(dpkg-deb -c "$deb") <(dpkg-deb -c "$again") >&2 || true
        (cd "$unpacked/first" && find . -type f -print0) | while IFS= read -r -d '' file; do
            cmp "$unpacked/first/$file" "$unpacked/again/$file" >&2 || true
        done
    fi
    return 1
}

readonly NATIVE_MODES=(sanitize clang fuzz release package)
readonly CROSS_MODES=(x87 arm64 s390x)

# The library and its tests are built for the fuzzer (coverage, AddressSanitizer
# and UndefinedBehaviorSanitizer), so this build holds nothing else.
mode_fuzz() {
    ensure_packages cmake ninja-build clang libclang-rt-14-dev libdouble-conversion-dev libgtest-dev
    build_and_test build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
        -DINKSTAT_ANALYSIS_ONLY=ON -DBUILD_TESTING=ON -DINKSTAT_BUILD_BENCHMARKS=OFF \
        -DINKSTAT_BUILD_FUZZERS=ON
}

SKIPPED=()

# Runs a mode where it fits this machine. Asked for by name, a mode that does
# not fit fails; as one of a group, it is skipped and named at the end.
run_mode() {
    local mode="$1" reason
    reason="$(unfit_reason "$mode")"
    if [[ -z "$reason" ]]; then
        "mode_$mode"
    elif [[ "${2:-}" == --skip-unfit ]]; then
        SKIPPED+=("$mode: $reason")
    else
        echo "$0 $mode: $reason" >&2
        exit 1
    fi
}

run_modes() {
    local mode
    for mode in "$@"; do
        run_mode "$mode" --skip-unfit
    done
    if ((${#SKIPPED[@]} > 0)); then
        echo "Skipped on this $HOST_ARCH machine:" >&2
        printf '  %s\n' "${SKIPPED[@]}" >&2
    fi
}

case "${1:-}" in
    "") run_modes "${NATIVE_MODES[@]}" ;;
    cross) run_modes "${CROSS_MODES[@]}" ;;
    all) run_modes sanitize "${CROSS_MODES[@]}" clang fuzz release package ;;
    release | sanitize | x87 | arm64 | s390x | clang | fuzz | package) run_mode "$1" ;;
    *)
        echo "usage: $0 [cross|all|release|sanitize|x87|arm64|s390x|clang|fuzz|package]" >&2
        exit 2
        ;;
esac
