# Sourced by the build scripts.
#
# ensure_packages PACKAGE... installs those of the named Debian packages that
# dpkg does not report as installed, and nothing when all are there. A name
# with an architecture (libfoo-dev:arm64) enables that architecture first.
# It never removes a package: where installing would need apt to remove one
# (two packages that conflict), it stops with apt's message and changes
# nothing.
#
# unpack_packages ARCH FOLDER PACKAGE... downloads the named packages of
# another architecture and unpacks them into FOLDER, without installing them:
# for libraries whose architecture cannot be installed beside the machine's
# own. A package already unpacked there is left as it is.
#
# Both print every change to the machine before making it. They use apt-get
# and dpkg as root, sudo otherwise, and where neither is possible print the
# commands to run and stop.

# What the program builds and runs on; xcb for the frame that an X11 window
# manager reports, wayland-client for the roundtrip at the end of a run on
# Wayland (Qt 6.5 and later).
INKSTAT_BUILD_PACKAGES=(
    cmake ninja-build g++ pkgconf
    qt6-base-dev libdouble-conversion-dev libxcb1-dev libwayland-dev
    fonts-dejavu-extra
)

# KWin, for the typing cases run under a real Plasma compositor
# (tests/kwin): its Wayland compositor with Xwayland, the Breeze decoration
# without which no click reaches a window, and what the tests' fake-input
# client is built from. On a machine with the other test packages, about 140
# packages (28 MB to download, 144 MB on disk) on Debian 12 and about 120
# (26 MB, 132 MB) on Debian 13.
INKSTAT_KWIN_TEST_PACKAGES=(
    kwin-wayland kwin-style-breeze xwayland
    libwayland-dev plasma-wayland-protocols
)

# What its tests and benchmarks need besides: the test libraries, a virtual X
# server with a window manager and the X tools that the window's tests drive
# it with, a headless Wayland compositor with Qt's Wayland platform, and the
# two input-method frameworks with their table engines, Fcitx 5's Qt 6
# plugin (Qt's IBus plugin comes with Qt) and the D-Bus tools that the
# input-method tests run them with (and Python's GLib bindings, through
# which the session program waits on their buses), a CJK face for Chinese typed into the
# fields, and Qt's translations of its own texts. fcitx5 recommends the
# desktop's other front ends and configuration tools, which ensure_packages
# leaves out.
INKSTAT_TEST_PACKAGES=(
    libgtest-dev libbenchmark-dev fontconfig
    xvfb xauth xdotool x11-utils openbox
    weston qt6-wayland
    fcitx5 fcitx5-frontend-qt6 fcitx5-modules fcitx5-table libime-bin
    ibus ibus-table
    dbus-daemon dbus-bin libglib2.0-bin python3-gi
    fonts-wqy-microhei qt6-translations-l10n
    "${INKSTAT_KWIN_TEST_PACKAGES[@]}"
)

# The GNOME tests' desktop (tests/support/with-gnome-shell.sh): a headless
# GNOME Shell, with dconf behind GSettings. Without recommends, apt's
# simulation counts some 139 packages on Debian 12 and 187 on Debian 13 with
# IBus; a machine without them skips those tests with the reason.
INKSTAT_GNOME_TEST_PACKAGES=(
    gnome-shell dconf-service dconf-gsettings-backend
)
INKSTAT_TEST_PACKAGES+=("${INKSTAT_GNOME_TEST_PACKAGES[@]}")

# Prints a command, then runs it.
_inkstat_run() {
    echo "+ $*" >&2
    "$@"
}

# Sets _inkstat_sudo to what runs a command as root, or, where nothing can,
# prints the commands given and stops.
_inkstat_as_root() {
    _inkstat_sudo=()
    ((EUID == 0)) && return 0
    if command -v sudo >/dev/null 2>&1; then
        _inkstat_sudo=(sudo)
        return 0
    fi
    echo "Run these as root, then run this again:" >&2
    printf '  %s\n' "$@" >&2
    exit 1
}

# The architectures among those given that dpkg does not take yet.
_inkstat_new_architectures() {
    local architecture
    for architecture in "$@"; do
        [[ "$architecture" == "$(dpkg --print-architecture)" ]] && continue
        dpkg --print-foreign-architectures | grep -qx "$architecture" || echo "$architecture"
    done
}

# Enables the architectures given, then updates apt's lists.
_inkstat_enable_architectures() {
    local architecture
    for architecture in "$@"; do
        echo "Enabling the Debian architecture $architecture" >&2
        _inkstat_run "${_inkstat_sudo[@]}" dpkg --add-architecture "$architecture"
    done
    echo "Updating apt's package lists" >&2
    _inkstat_run "${_inkstat_sudo[@]}" apt-get update -qq
}

# Whether the package is installed for the architecture it names, or for the
# machine's own (or for all) where it names none. dpkg-query alone would also
# answer for a copy of another architecture: libfoo-dev:arm64 installed would
# pass for libfoo-dev.
_inkstat_installed() {
    local name="${1%%:*}" architecture
    architecture="$(dpkg --print-architecture)"
    [[ "$1" == *:* ]] && architecture="${1#*:}"
    dpkg-query -W -f='${Architecture} ${db:Status-Abbrev}\n' "$name" 2>/dev/null |
        grep -Eq "^($architecture|all) ii"
}

ensure_packages() {
    local missing=() package
    for package in "$@"; do
        _inkstat_installed "$package" || missing+=("$package")
    done
    ((${#missing[@]} == 0)) && return 0

    # Packages of another architecture need it enabled first.
    local new_architectures
    mapfile -t new_architectures < <(_inkstat_new_architectures \
        $(printf '%s\n' "${missing[@]}" | sed -n 's/^[^:]*:\(.*\)$/\1/p' | sort -u))

    echo "These Debian packages are missing: ${missing[*]}" >&2
    local commands=() architecture
    for architecture in "${new_architectures[@]}"; do
        commands+=("dpkg --add-architecture $architecture")
    done
    _inkstat_as_root "${commands[@]}" "apt-get update" \
        "apt-get install -y --no-remove --no-install-recommends ${missing[*]}"
    _inkstat_enable_architectures "${new_architectures[@]}"
    # --no-remove makes apt refuse, with its own explanation, an installation
    # that would take another package away.
    echo "Installing: ${missing[*]}" >&2
    if ! _inkstat_run "${_inkstat_sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y -q --no-remove --no-install-recommends "${missing[@]}"; then
        echo "apt-get did not install ${missing[*]} (its reason is above), and removed nothing." >&2
        exit 1
    fi
}

unpack_packages() {
    local architecture="$1" folder="$2"
    shift 2
    local missing=() package
    for package in "$@"; do
        [[ -e "$folder/.unpacked/$package" ]] || missing+=("$package")
    done
    ((${#missing[@]} == 0)) && return 0

    if [[ -n "$(_inkstat_new_architectures "$architecture")" ]]; then
        _inkstat_as_root "dpkg --add-architecture $architecture" "apt-get update"
        _inkstat_enable_architectures "$architecture"
    fi

    # apt downloads as its own user where it can write to the folder; the
    # folder is ours, so as root it downloads as root.
    local downloads="$folder/.downloads" as_root=()
    ((EUID == 0)) && as_root=(-o APT::Sandbox::User=root)
    mkdir -p "$downloads" "$folder/.unpacked"
    echo "Downloading into $folder, without installing: ${missing[*]/%/:$architecture}" >&2
    (cd "$downloads" && _inkstat_run apt-get download -q "${as_root[@]}" "${missing[@]/%/:$architecture}")
    for package in "${missing[@]}"; do
        _inkstat_run dpkg-deb -x "$downloads/${package}_"*"_$architecture.deb" "$folder"
        rm "$downloads/${package}_"*"_$architecture.deb"
        touch "$folder/.unpacked/$package"
    done
}
