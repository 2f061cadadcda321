#!/usr/bin/env bash
# Runs the README's 嘸蝦米 recipe in a fresh Debian root of each release
# named, as a new user would, and types 嘸蝦米 with the table it made under
# each framework (tests/recipes/in-root.sh, run inside the root). Run as root
# by ./test.sh recipes.
#
#   fresh-root.sh SUITE...    bookworm (Debian 12), trixie (Debian 13)
#
# A minimal root of each release (debootstrap --variant=minbase) is made
# once and kept under INKSTAT_RECIPES_ROOTS (/var/tmp/inkstat-recipes by
# default); each run works in a copy of it, removed after a run that passes
# and kept for a look after one that fails. The root gets a copy of the
# source tree's files, the frameworks' packages are installed in it as the
# recipe goes, and its mounts (proc, dev, sys) live in a mount namespace of
# the run's own, so that they end with it.
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "${BASH_SOURCE[0]}")/../.."

(($# > 0)) || { echo "usage: fresh-root.sh SUITE..." >&2; exit 2; }
((EUID == 0)) || { echo "fresh-root.sh: it makes Debian roots with debootstrap and chroot: run it as root" >&2; exit 1; }
readonly roots="${INKSTAT_RECIPES_ROOTS:-/var/tmp/inkstat-recipes}"

# The frameworks in the order each release installs them: the second finds
# libime's converter there already, so each release tries the other way.
order_of() {
    case "$1" in
    bookworm) echo fcitx5 ibus ;;
    trixie) echo ibus fcitx5 ;;
    *) echo "fresh-root.sh: SUITE is bookworm or trixie, not '$1'" >&2; return 1 ;;
    esac
}

mirror() {
    local mirror
    mirror="$(awk '/^URIs:/ { print $2; exit }' /etc/apt/sources.list.d/debian.sources 2>/dev/null)"
    [[ -n "$mirror" ]] || mirror="$(awk '/^deb / { print $2; exit }' /etc/apt/sources.list 2>/dev/null)"
    echo "${mirror:-http://deb.debian.org/debian}"
}

base_root() {
    local suite="$1" base="$roots/$1"
    if [[ ! -x "$base/usr/bin/apt-get" ]]; then
        echo "Making a minimal Debian $suite root in $base (once)" >&2
        rm -rf "$base.new"
        mkdir -p "$roots"
        debootstrap --variant=minbase "$suite" "$base.new" "$(mirror)" >"$roots/$suite-debootstrap.log" 2>&1 || {
            echo "fresh-root.sh: debootstrap failed: see $roots/$suite-debootstrap.log" >&2
            return 1
        }
        mv "$base.new" "$base"
    fi
    echo "$base"
}

# Nothing may be mounted under a root that is about to be removed.
remove_root() {
    if findmnt -rn -o TARGET | grep -q "^$1\(/\|$\)"; then
        echo "fresh-root.sh: something is still mounted under $1: it is left there" >&2
        return 1
    fi
    rm -rf "$1"
}

run_suite() {
    local suite="$1" order base run started status=0
    read -r -a order <<<"$(order_of "$suite")"
    started="$(date +%s)"
    base="$(base_root "$suite")"
    run="$roots/$suite-run"
    [[ ! -e "$run" ]] || remove_root "$run"
    cp -a "$base" "$run"
    cp /etc/resolv.conf "$run/etc/resolv.conf"
    chmod 1777 "$run/tmp"
    # The files that a checkout holds, as they are in the working tree.
    mkdir "$run/src"
    git ls-files -z --cached --others --exclude-standard |
        while IFS= read -r -d '' file; do
            [[ -f "$file" ]] && printf '%s\0' "$file"
        done | xargs -0 -r cp --parents -p -t "$run/src"

    echo "== Debian $suite, in $run: the frameworks installed in the order ${order[*]}" >&2
    # shellcheck disable=SC2016 # expanded by the shell in the namespace
    unshare --mount --propagation private bash -c '
        set -e
        root="$1"
        shift
        mount -t proc proc "$root/proc"
        mount --rbind /dev "$root/dev"
        mount -t sysfs sys "$root/sys"
        exec chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb \
            PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
            INKSTAT_JOBS="$INKSTAT_JOBS" bash /src/tests/recipes/in-root.sh "$@"
    ' fresh-root "$run" "${order[@]}" || status=$?
    local seconds=$(($(date +%s) - started))
    if ((status == 0)); then
        remove_root "$run"
        echo "Debian $suite: the recipe made 嘸蝦米 and typed it under ${order[*]}, in ${seconds} s" >&2
    else
        echo "Debian $suite: the recipe failed (status $status) after ${seconds} s; the root is kept in $run" >&2
    fi
    return "$status"
}

export INKSTAT_JOBS="${INKSTAT_JOBS:-$(nproc)}"
for suite in "$@"; do
    order_of "$suite" >/dev/null
done
# The first release that fails ends the run.
for suite in "$@"; do
    run_suite "$suite"
done
