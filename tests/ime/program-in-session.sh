# Sourced by display-lost.sh and engines-order.sh, run in a session of
# with-ime-session.py: the program started on the X display with xdotool,
# taken into Edit1, and what they ask of the framework and wait for
# (ime-call.py). The script sets program (the program's path) first.

command -v xdotool >/dev/null || { echo "SKIP: xdotool is not installed" >&2; exit 77; }
helpers="$(dirname "$(realpath "${BASH_SOURCE[0]}")")"
ime_call="$helpers/ime-call.py"
# The input method on now; empty where there is none or the framework does
# not answer.
im() { "$ime_call" current 2>/dev/null || true; }
# Waits up to ten seconds for a command's output to be what is expected:
# the framework's input method (im) is asked over its bus as it changes,
# anything else (a function of the script too) run again until it is.
await() {
    local expected="$1"
    shift
    if [[ "$*" == im ]]; then
        "$ime_call" wait-current "$expected" 2>/dev/null
    else
        "$ime_call" await "$expected" bash -c "$(declare -p helpers ime_call; declare -f)"'
            "$@"' await "$@" 2>/dev/null
    fi
}

# Starts the program, its output into LOG, and gives its window the
# keyboard; program_pid is its process, stopped as the script ends.
start_program() {
    "$program" >"$1" 2>&1 &
    program_pid=$!
    trap 'kill $program_pid 2>/dev/null || true' EXIT
    window="$(xdotool search --sync --onlyvisible --pid "$program_pid" | head -n 1)"
    xdotool windowactivate --sync "$window"
}

# The window's first control is Button1; Edit1 is next. Tab until the
# framework shows 嘸蝦米, a key at a time, the window painted first.
tab_into_edit1() {
    for _ in $(seq 20); do
        [[ "$(im)" == "$INKSTAT_IME_WUBAXIAMI" ]] && break
        xdotool key Tab
        await "$INKSTAT_IME_WUBAXIAMI" im && break
        xdotool key shift+Tab
    done
}
