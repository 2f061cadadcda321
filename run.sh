#!/usr/bin/env bash
# Builds inkstat, installing the Debian packages that are missing first, and
# starts its window.
#
#   ./run.sh
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
source tools/ensure-packages.sh

ensure_packages "${INKSTAT_BUILD_PACKAGES[@]}"

# A new build folder leaves the tests out, which need packages of their own;
# one that ./test.sh has set up keeps them.
testing=()
[[ -f build/CMakeCache.txt ]] || testing=(-DBUILD_TESTING=OFF)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DINKSTAT_ANALYSIS_ONLY=OFF "${testing[@]}"
cmake --build build --parallel "$(nproc)" --target inkstat

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
    echo "There is no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set)." >&2
    echo "Run it on a desktop, or try it on a virtual X server:" >&2
    # The virtual server is one of the test tools, which this script leaves out.
    command -v xvfb-run >/dev/null || echo "  sudo apt-get install xvfb" >&2
    echo "  xvfb-run -a ./build/app/inkstat" >&2
    exit 1
fi
exec ./build/app/inkstat
