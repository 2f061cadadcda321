# Sourced by the test scripts. test_folder NAME VARIABLE makes a temporary
# folder of the script's own, /tmp/inkstat-test-NAME-XXXXXX, and sets
# VARIABLE to its path, by the rule of TestFolder.h: the script holds a lock
# on the folder while it runs (flock; what it starts inherits the lock), and
# a folder that nothing holds and that was last changed over a minute ago is
# left over from a run killed before its clean-up (CTest kills a test past
# its timeout, with everything it started), which test_folder removes first.
# The caller still removes its own folder at its end.
test_folder() {
    # Local names of their own: the caller's variable may be called anything.
    local _test_folder_old _test_folder_new
    for _test_folder_old in /tmp/inkstat-test-*; do
        [[ -d "$_test_folder_old" && ! -L "$_test_folder_old" && -O "$_test_folder_old" &&
            -n "$(find "$_test_folder_old" -maxdepth 0 -mmin +1 2>/dev/null)" ]] || continue
        flock -n "$_test_folder_old" rm -rf "$_test_folder_old" 2>/dev/null || true
    done
    _test_folder_new="$(mktemp -d "/tmp/inkstat-test-$1-XXXXXX")" || return 1
    exec {_inkstat_test_folder_lock}<"$_test_folder_new"
    flock -n "$_inkstat_test_folder_lock" || return 1
    printf -v "$2" '%s' "$_test_folder_new"
}
