#!/usr/bin/env bash
# Builds inkstat and runs its tests, installing the Debian packages that are
# missing first. Each mode is the CMake workflow preset of its name
# (CMakePresets.json), which builds in a folder of its own, so that all of
# them live side by side.
#
#   ./test.sh            the modes that build for this machine alone: sanitize,
#                        clang, fuzz, release and package
#   ./test.sh cross      the cross modes, which add foreign architectures to
#                        dpkg (see CONTRIBUTING.md): x87, arm64 and s390x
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
#   ./test.sh recipes    the README's 嘸蝦米 command, run by a new user in fresh
#                        Debian 12 and 13 roots, then typed with under Fcitx 5
#                        and IBus; as root, with debootstrap and chroot, and
#                        in no group of modes
#
# INKSTAT_JOBS sets how many compilers and tests run at once (all processors
# otherwise).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
source tools/ensure-packages.sh

readonly JOBS="${INKSTAT_JOBS:-$(nproc)}"
readonly HOST_ARCH="$(dpkg --print-architecture)"
# A mode's workflow preset (configure, build, then test or package) says its
# build folder, toolchain and options; this script adds what a preset cannot:
# the packages to install, and for some modes a step before or checks after.
# cmake --build and ctest read the job counts from the environment, since a
# preset's are fixed numbers.
export CMAKE_BUILD_PARALLEL_LEVEL="$JOBS" CTEST_PARALLEL_LEVEL="$JOBS"

run_workflow() {
    echo "== $1" >&2
    cmake --workflow --preset "$1"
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
    run_workflow release
}

mode_sanitize() {
    ensure_packages "${INKSTAT_BUILD_PACKAGES[@]}" "${INKSTAT_TEST_PACKAGES[@]}"
    run_workflow sanitize
}

# 32-bit x86 with Debian's i686 cross compiler, which installs beside the
# other cross compilers (g++-multilib conflicts with them), GoogleTest's
# sources and Debian's i386 double-conversion. The tests run natively where
# the kernel runs 32-bit programs, under QEMU otherwise: the preset takes the
# emulator from INKSTAT_X87_EMULATOR.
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
    INKSTAT_X87_EMULATOR="$emulator" run_workflow x87
}

# Debian's arm64 Qt, GoogleTest and double-conversion installed beside the
# amd64 ones; Qt's amd64 tools generate the code.
mode_arm64() {
    ensure_packages g++-aarch64-linux-gnu qemu-user cmake ninja-build pkgconf qt6-base-dev \
        qt6-base-dev:arm64 libgtest-dev:arm64 libdouble-conversion-dev:arm64 libxcb1-dev:arm64 \
        libwayland-dev:arm64 \
        fonts-dejavu-extra fonts-wqy-microhei
    run_workflow arm64
}

# Debian's s390x C library must be the very version of the amd64 one to be
# installed beside it, and often is a security update behind. So nothing is
# installed for s390x, whether or not the versions match: double-conversion is
# unpacked into the build folder, GoogleTest built from its sources, and the
# tests link statically against the cross compiler's C library. The preset
# finds the unpacked packages in build-s390x/packages.
mode_s390x() {
    ensure_packages g++-s390x-linux-gnu qemu-user googletest cmake ninja-build
    unpack_packages s390x "$PWD/build-s390x/packages" libdouble-conversion-dev libdouble-conversion3
    run_workflow s390x
}

# Debian's Clang, any warning in our code an error (Qt's headers are the
# system's, whose warnings are not ours); the build goes on past a file that
# fails, so that a warning shows every one beside it.
mode_clang() {
    ensure_packages "${INKSTAT_BUILD_PACKAGES[@]}" "${INKSTAT_TEST_PACKAGES[@]}" clang
    run_workflow clang
}

# The package is built as a packager builds it, without the tests, and must
# pass lintian without an error or a warning, but for the maintainer address
# that a packager sets; its desktop files must validate as shipped, and it must
# hold exactly the expected files. reprotest checks that it reproduces, with
# disorderfs to shuffle directory entries, faketime to move the clock and
# every locale to build in another language.
readonly PACKAGE_TOOLS=(lintian desktop-file-utils appstream dpkg-dev file diffoscope-minimal
    reprotest disorderfs faketime locales-all)
readonly PACKAGE_ALLOWED_TAGS=bogus-mail-host,bogus-mail-host-in-debian-changelog

mode_package() {
    ensure_packages "${INKSTAT_BUILD_PACKAGES[@]}" "${PACKAGE_TOOLS[@]}"
    rm -f build-package/inkstat_*.deb
    run_workflow package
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

    package_reproduces
}

# reprotest builds the package twice more, each time from a fresh copy of the
# tree in a folder of its own, the second time with all it can vary on this
# machine changed (the time, the folder, the locale, the umask, the time zone,
# the home, the kernel's version, the order of directory entries, the host name,
# the processors, ...), and fails unless the two .deb files are the same
# bytes, showing with diffoscope where they differ. The copies have no git
# history, so both take the commit's time from SOURCE_DATE_EPOCH, as a
# packager's release tarball would.
package_reproduces() {
    local work=build-package/reprotest
    echo "== $work" >&2
    local source="$work/source" results="$work/results" passed="$work/passed"
    rm -rf "$source"
    mkdir -p "$source"
    # The files that the first build saw: the tracked ones as they are in the
    # working tree, with those not yet added.
    git ls-files -z --cached --others --exclude-standard |
        while IFS= read -r -d '' file; do
            [[ -f "$file" ]] && printf '%s\0' "$file"
        done | xargs -0 -r cp --parents -p -t "$source"

    local variations=() left_out=() path="$PATH"
    choose_variations "$work"
    if ((${#left_out[@]} > 0)); then
        echo "reprotest varies all it can on this machine but:" >&2
        printf '  %s\n' "${left_out[@]}" >&2
    fi
    # Under umask 0002 a checkout makes its files group-writable: the build
    # with that umask gets its sources so, as it would from such a checkout.
    # The builds inherit this script's environment, the job count with it.
    local build
    build="if [ \"\$(umask)\" = 0002 ]; then chmod -R g+w .; fi
        cmake --workflow --preset package"
    # The first build runs on half of the processors, the second on more.
    local cpus=$(($(nproc) / 2)) epoch="${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}"
    ((cpus > 0)) || cpus=1

    # All that the outcome depends on: the sources, the build, the variations,
    # the installed packages and the environment. Where they are as they were
    # when the package last reproduced, nothing is built again.
    local inputs
    inputs="$({
        tar -C "$source" --sort=name --mtime=@0 --owner=0 --group=0 --numeric-owner -cf - . | sha256sum
        printf '%s\n' "$build" "${variations[@]}" "$cpus" "$epoch" "$path"
        dpkg-query -W -f '${binary:Package} ${Version}\n'
        env -u PWD -u OLDPWD -u SHLVL -u _ | LC_ALL=C sort
    } | sha256sum)"
    if [[ -f "$passed" && "$(<"$passed")" == "$inputs" ]]; then
        echo "The package reproduced under reprotest from these very sources, packages and" \
            "environment, so it is not built again; remove $passed to check it anew" >&2
    else
        rm -rf "$results" "$passed"
        local status=0
        PATH="$path" SOURCE_DATE_EPOCH="$epoch" \
            reprotest --verbosity 1 --min-cpus "$cpus" "${variations[@]}" \
            --store-dir "$results" -c "$build" "$source" 'build-package/inkstat_*.deb' || status=$?
        if ((status == 1)); then
            echo "The package does not reproduce: diffoscope shows where above, and in" \
                "$results/experiment-1.diffoscope.out beside the two builds' files" >&2
            return 1
        elif ((status != 0)); then
            echo "reprotest failed (status $status), for the reason above" >&2
            return 1
        fi
        echo "$inputs" >"$passed"
    fi
    if ((${#left_out[@]} > 0)); then
        echo "The package reproduces under reprotest's variations, but for those left out:" >&2
        printf '  %s\n' "${left_out[@]}" >&2
    else
        echo "The package reproduces under every variation of reprotest" >&2
    fi
}

# choose_variations FOLDER sets variations to reprotest's options for all it
# can vary here, left_out to those it cannot, each with its reason, and path
# to the PATH that reprotest needs, with what it makes for that in FOLDER.
# Every variation that needs more than a process of its own is tried first:
# FUSE for the order of directory entries, a namespace for the host name, the
# kernel's personalities for its version and for address randomisation.
choose_variations() {
    local work="$1"
    variations=("--variations=+all,-user_group")
    left_out=("user_group: it would build as another user, whose account this script does not make")
    local probe="$work/probe" error
    rm -rf "$probe"
    mkdir -p "$probe/tree" "$probe/mount"
    if ! error="$(disorderfs -q --shuffle-dirents=yes "$probe/tree" "$probe/mount" 2>&1 &&
        fusermount -u "$probe/mount" 2>&1)"; then
        variations+=(--vary=-fileordering)
        left_out+=("fileordering: disorderfs cannot mount a FUSE file system here: $error")
    fi
    rmdir "$probe/mount" "$probe/tree" "$probe"
    # Root makes the host's namespace without a user namespace, which a chroot
    # forbids. reprotest does it through "sudo -h localhost", which Debian 12's
    # sudo refuses, and which root does not need: a sudo of our own, first in
    # the PATH, runs the command as it is.
    if ((EUID == 0)) && error="$(unshare --uts true 2>&1)"; then
        variations+=(--vary=domain_host.use_sudo=1)
        mkdir -p "$work/bin"
        cat >"$work/bin/sudo" <<'EOF'
#!/bin/sh
while [ $# -gt 0 ]; do
    case $1 in
        -h | -u | -g) shift 2 ;;
        -E) shift ;;
        *) break ;;
    esac
done
exec "$@"
EOF
        chmod +x "$work/bin/sudo"
        path="$PWD/$work/bin:$PATH"
    elif ! error="$(unshare --user --map-root-user --uts true 2>&1)"; then
        variations+=(--vary=-domain_host)
        left_out+=("domain_host: no namespace of its own for another host name: $error")
    fi
    if ! error="$(setarch linux64 --uname-2.6 true 2>&1)"; then
        variations+=(--vary=-kernel)
        left_out+=("kernel: setarch cannot change the kernel's version: $error")
    fi
    if ! error="$(setarch "$(uname -m)" --addr-no-randomize true 2>&1)"; then
        variations+=(--vary=-aslr)
        left_out+=("aslr: setarch cannot turn address randomisation off for the first build: $error")
    fi
    if (($(nproc) < 2)); then
        variations+=(--vary=-num_cpus)
        left_out+=("num_cpus: this machine has one processor")
    fi
}

readonly NATIVE_MODES=(sanitize clang fuzz release package)
readonly CROSS_MODES=(x87 arm64 s390x)

# The library and its tests are built for the fuzzer (coverage, AddressSanitizer
# and UndefinedBehaviorSanitizer), so this build holds nothing else. The
# fuzzer's and the sanitizers' runtime libraries are not among clang's
# dependencies; libclang-rt-dev is the release's own choice of them, made by
# the same Debian source package as clang, so the two are of the same Clang
# on every release.
mode_fuzz() {
    ensure_packages cmake ninja-build clang libclang-rt-dev libdouble-conversion-dev libgtest-dev
    run_workflow fuzz
}

# The README's recipe for 嘸蝦米 in fresh roots (tests/recipes/fresh-root.sh),
# which it makes with debootstrap and enters with chroot.
mode_recipes() {
    if ((EUID != 0)); then
        echo "$0 recipes makes Debian roots with debootstrap and chroot: run it as root" >&2
        exit 1
    fi
    ensure_packages cmake ninja-build g++ libdouble-conversion-dev libgtest-dev debootstrap
    run_workflow recipes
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
    release | sanitize | x87 | arm64 | s390x | clang | fuzz | package | recipes) run_mode "$1" ;;
    *)
        echo "usage: $0 [cross|all|release|sanitize|x87|arm64|s390x|clang|fuzz|package|recipes]" >&2
        exit 2
        ;;
esac
