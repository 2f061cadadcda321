#!/usr/bin/env bash
# Runs tools/inkstat-boshiamy-table against a home of its own, as a user
# would: where a framework or the converter is missing it refuses, names what
# to install and leaves the home empty; with everything there it makes the
# table of each framework installed, and a second run changes nothing and
# downloads nothing. The frameworks are hidden from it by a PATH without
# their programs.
#
#   boshiamy-table.sh TOOL
# Exits 77 (skip) where the machine lacks the packages the tool needs, or
# apt does not know Debian's old table.
set -euo pipefail

(($# == 1)) || { echo "usage: boshiamy-table.sh TOOL" >&2; exit 2; }
readonly tool="$1"
skip() {
    echo "boshiamy-table.sh: SKIP: $*" >&2
    exit 77
}
for program in fcitx5 ibus-daemon libime_migrate_fcitx4_table libime_tabledict ibus-table-createdb; do
    command -v "$program" >/dev/null || skip "$program is not installed"
done
[[ -e /usr/share/fcitx5/addon/table.conf ]] || skip "fcitx5-table is not installed"
apt-cache show fcitx-table-boshiamy >/dev/null 2>&1 || skip "apt does not know fcitx-table-boshiamy"

source "$(dirname "$(realpath "$0")")/../support/test-folder.sh"
test_folder boshiamy-table work
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# path_without CASE PROGRAM... prints a PATH of every program of the
# system's but those named.
path_without() {
    local bin="$work/bin-$1" program
    shift
    mkdir "$bin"
    ln -sf /usr/sbin/* /usr/bin/* "$bin/"
    for program in "$@"; do
        rm -f "$bin/$program"
    done
    echo "$bin"
}

# Runs the tool in a home of the name given, with the PATH given; its
# status in status, what it said in out.
run() {
    local home="$work/$1" path="$2"
    shift 2
    mkdir -p "$home"
    status=0
    out="$(env -u XDG_DATA_HOME HOME="$home" PATH="$path" "$tool" "$@" 2>&1)" || status=$?
    printf '%s\n' "$out" | sed 's/^/    /' >&2
}

expect_refusal() {
    local case="$1" says="$2"
    ((status == 1)) || fail "$case: the tool's status is $status, not 1"
    [[ "$out" == *"$says"* ]] || fail "$case: the tool did not say \"$says\""
    [[ "$out" == *"Nothing was changed."* ]] || fail "$case: the tool did not say that nothing changed"
    [[ -z "$(find "$work/$case" -mindepth 1 -print -quit)" ]] || fail "$case: the home is not empty: $(find "$work/$case")"
}

echo "Without a framework:" >&2
run none "$(path_without none fcitx5 ibus-daemon)"
expect_refusal none "neither Fcitx 5 nor IBus is installed"

echo "Without libime's converter:" >&2
run noconverter "$(path_without noconverter libime_migrate_fcitx4_table)"
expect_refusal noconverter "sudo apt-get install --no-install-recommends libime-bin"

echo "Asked for IBus where only Fcitx 5 is:" >&2
run onlyfcitx "$(path_without onlyfcitx ibus-daemon)" --framework=ibus
expect_refusal onlyfcitx "ibus is not installed here"

readonly files=(.local/share/fcitx5/table/boshiamy.main.dict .local/share/fcitx5/inputmethod/boshiamy.conf
    .local/share/ibus-table/byo-tables/boshiamy.db .ibus/byo-tables/boshiamy.db)
echo "With both frameworks:" >&2
run both "$PATH"
((status == 0)) || fail "both: the tool's status is $status"
for file in "${files[@]}"; do
    [[ -s "$work/both/$file" ]] || fail "both: the tool did not make ~/$file"
done
[[ "$out" == *"fcitx5 -r"* && "$out" == *"ibus restart"* ]] || fail "both: the tool did not say to restart both"
first="$(cd "$work/both" && find . -type f -printf '%p %s %T@\n' | sort)"

echo "Again:" >&2
run both "$PATH"
((status == 0)) || fail "again: the tool's status is $status"
[[ "$out" == *"Nothing to do"* ]] || fail "again: the tool did not say that it had nothing to do"
[[ "$out" != *Downloading* ]] || fail "again: the tool downloaded the old table again"
[[ "$(cd "$work/both" && find . -type f -printf '%p %s %T@\n' | sort)" == "$first" ]] ||
    fail "again: the home changed"

# One file gone: that one alone is made again, and the other left as it is.
rm "$work/both/.ibus/byo-tables/boshiamy.db"
echo "With one of IBus's two copies gone:" >&2
run both "$PATH"
((status == 0)) || fail "one gone: the tool's status is $status"
[[ -s "$work/both/.ibus/byo-tables/boshiamy.db" ]] || fail "one gone: the tool did not make it again"
[[ "$out" == *"Fcitx 5: 嘸蝦米 is already there"* ]] || fail "one gone: the tool did not say Fcitx 5's was there"
[[ "$(cd "$work/both" && find . -type f ! -path './.ibus/*' -printf '%p %s %T@\n' | sort)" == \
    "$(grep -v '^\./\.ibus/' <<<"$first")" ]] || fail "one gone: the tool changed another file"

((failures == 0)) || exit 1
echo "boshiamy-table.sh: the tool refused three times, made both tables, and did nothing more after" >&2
