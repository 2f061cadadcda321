#!/usr/bin/env bash
# Run as root inside a fresh Debian root by fresh-root.sh, with the source
# tree's files in /src: installs what the program's typing session needs,
# then, for a new user, runs the README's 嘸蝦米 command as each framework
# comes, in the order given, and types 嘸蝦米 with the table it made.
#
#   in-root.sh FRAMEWORK...    fcitx5, ibus
#
# Before any framework the command must refuse; a framework without libime's
# converter makes it refuse and name libime-bin; with the framework's
# packages it makes the table, and a second run does nothing more.
set -euo pipefail
shopt -s inherit_errexit
cd /src
source tools/ensure-packages.sh
export DEBIAN_FRONTEND=noninteractive

readonly user=ada
readonly user_home="/home/$user"

fail() {
    echo "in-root.sh: FAIL: $*" >&2
    exit 1
}

# What a user installs for each framework: the framework, its table engine,
# libime's converter and, for Fcitx 5, its Qt 6 plugin (Qt's IBus plugin
# comes with Qt).
packages_of() {
    case "$1" in
    fcitx5) echo fcitx5 fcitx5-table fcitx5-frontend-qt6 libime-bin ;;
    ibus) echo ibus ibus-table libime-bin ;;
    esac
}

# The typing session's own needs and the program's build, without either
# framework: those come as the recipe goes.
framework_packages=" $(packages_of fcitx5) $(packages_of ibus) fcitx5-modules "
session_packages=()
for package in "${INKSTAT_TEST_PACKAGES[@]}"; do
    [[ "$framework_packages" == *" $package "* ]] || session_packages+=("$package")
done
echo "Installing the program's build and its typing session's packages, without a framework" >&2
apt-get update -qq
ensure_packages "${INKSTAT_BUILD_PACKAGES[@]}" "${session_packages[@]}" >/var/log/inkstat-install.log 2>&1 ||
    { cat /var/log/inkstat-install.log >&2; fail "the packages did not install"; }
cmake -S /src -B /build -G Ninja -DCMAKE_BUILD_TYPE=Release -DINKSTAT_ANALYSIS_ONLY=OFF \
    -DBUILD_TESTING=ON -DINKSTAT_BUILD_BENCHMARKS=OFF >/var/log/inkstat-configure.log 2>&1 ||
    { cat /var/log/inkstat-configure.log >&2; fail "the build did not configure"; }
cmake --build /build --parallel "${INKSTAT_JOBS:-4}" --target ime_other_client >/dev/null
readonly client=/build/tests/ime/ime_other_client

# The README's command: the one line of its shell block that runs the tool,
# run as the user would, where the package's copy would be in the PATH.
command="$(awk '/^```sh$/ { block = 1; next } /^```$/ { block = 0 } block && /inkstat-boshiamy-table/' README.md)"
[[ -n "$command" && "$command" != *$'\n'* ]] || fail "the README has no one-line shell block running inkstat-boshiamy-table"
echo "The README's command: $command" >&2

useradd --create-home --shell /bin/bash "$user"
as_user() {
    (cd "$user_home" && runuser -u "$user" -- env -i HOME="$user_home" LANG=C.UTF-8 \
        PATH=/src/tools:/usr/local/bin:/usr/bin:/bin "$@")
}

# Runs the README's command as the user; its status in status, what it said
# in out, and the home's files before and after in before and after.
run_recipe() {
    before="$(find "$user_home" -printf '%p %s %T@\n' | sort)"
    status=0
    out="$(as_user sh -c "$command" 2>&1)" || status=$?
    printf '%s\n' "$out" | sed 's/^/    /' >&2
    after="$(find "$user_home" -printf '%p %s %T@\n' | sort)"
}
expect_refusal() {
    ((status == 1)) || fail "$1: the command's status is $status, not 1"
    [[ "$out" == *"$2"* ]] || fail "$1: the command did not say \"$2\""
    [[ "$before" == "$after" ]] || fail "$1: the command changed the home"
}

echo "No framework yet:" >&2
run_recipe
expect_refusal "no framework" "neither Fcitx 5 nor IBus is installed"

for framework in "$@"; do
    read -r -a packages <<<"$(packages_of "$framework")"
    if ! _inkstat_installed libime-bin; then
        echo "$framework without libime's converter:" >&2
        read -r -a without <<<"$(printf '%s\n' "${packages[@]}" | grep -vx libime-bin | xargs)"
        ensure_packages "${without[@]}" >>/var/log/inkstat-install.log 2>&1 ||
            { cat /var/log/inkstat-install.log >&2; fail "$framework did not install"; }
        run_recipe
        expect_refusal "$framework without libime-bin" "--no-install-recommends libime-bin"
    fi
    ensure_packages "${packages[@]}" >>/var/log/inkstat-install.log 2>&1 ||
        { cat /var/log/inkstat-install.log >&2; fail "$framework did not install"; }

    echo "$framework installed:" >&2
    run_recipe
    ((status == 0)) || fail "$framework: the command's status is $status"
    [[ "$out" == *"Made 嘸蝦米"* ]] || fail "$framework: the command did not say what it made"
    echo "$framework, again:" >&2
    run_recipe
    ((status == 0)) || fail "$framework, again: the command's status is $status"
    [[ "$out" == *"Nothing to do"* ]] || fail "$framework, again: the command did not say it had nothing to do"
    [[ "$before" == "$after" ]] || fail "$framework, again: the command changed the home"

    # The typing session has a home of its own: it starts with the tables
    # that the command made in the user's.
    echo "Typing 嘸蝦米 under $framework with the table the command made:" >&2
    # shellcheck disable=SC2016 # expanded in the session
    as_user env QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8 \
        /src/tests/support/with-xvfb.sh /src/tests/support/with-openbox.sh \
        /src/tests/ime/with-ime-session.py "$framework" \
        --setup='cp -a '"$user_home"'/.local/share/. "$XDG_DATA_HOME"/ && if [ -d '"$user_home"'/.ibus ]; then cp -a '"$user_home"'/.ibus "$HOME"/; fi' \
        --wubaxiami-name=boshiamy -- /src/tests/ime/smoke.sh "$client" oek=嘸 cfa=蝦 mn=米 ||
        fail "$framework did not type 嘸蝦米 with the table"
done
echo "in-root.sh: the README's command made 嘸蝦米 for $*, and each typed it" >&2
