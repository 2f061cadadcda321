# Sourced by the build scripts.
#
# ensure_packages PACKAGE... installs those of the named Debian packages that
# dpkg does not report as installed, and nothing when all are there. It uses
# apt-get as root, sudo otherwise, and where neither is possible prints the
# command to run and stops.

# What the program builds and runs on.
INKSTAT_BUILD_PACKAGES=(
    cmake ninja-build g++ pkgconf
    qt6-base-dev libdouble-conversion-dev
    fonts-dejavu-extra
)

# What its tests and benchmarks need besides: the test libraries, and a
# virtual X server that the window's tests drive.
INKSTAT_TEST_PACKAGES=(
    libgtest-dev libbenchmark-dev
    libx11-dev xvfb xauth xdotool
)

ensure_packages() {
    local missing=() package
    for package in "$@"; do
        if [[ "$(dpkg-query -W -f='${db:Status-Abbrev}' "$package" 2>/dev/null)" != ii* ]]; then
            missing+=("$package")
        fi
    done
    ((${#missing[@]} == 0)) && return 0

    local sudo=()
    if ((EUID != 0)); then
        if command -v sudo >/dev/null 2>&1; then
            sudo=(sudo)
        else
            echo "These Debian packages are missing: ${missing[*]}" >&2
            echo "Install them as root, then run this again:" >&2
            echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
            exit 1
        fi
    fi

    # Packages of another architecture need it enabled first.
    local foreign
    for foreign in $(printf '%s\n' "${missing[@]}" | sed -n 's/^[^:]*:\(.*\)$/\1/p' | sort -u); do
        if ! dpkg --print-foreign-architectures | grep -qx "$foreign"; then
            echo "Enabling the Debian architecture $foreign" >&2
            "${sudo[@]}" dpkg --add-architecture "$foreign"
        fi
    done

    echo "Installing missing Debian packages: ${missing[*]}" >&2
    "${sudo[@]}" apt-get update -qq
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
