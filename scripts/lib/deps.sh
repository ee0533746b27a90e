# SPDX-License-Identifier: GPL-3.0-or-later
# What the scripts need to build: the Debian packages, and the one way a build is configured.

# Installs the Debian packages named in its arguments that are missing; nothing when all are there.
velmar_install() {
    local missing=()
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update -q
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q "${missing[@]}"
}

# What every build needs; libqt6svg6 holds the SVG icon engine that draws the window icon, and
# libqrencode draws the browser gateway's invite. The gateway speaks its WebSocket itself: Qt
# WebSockets is there for the tests, whose pages are its clients, and for the benchmark's plain Qt
# bridge that the gateway is measured against. iproute2's ss tells the scripts which process
# listens on a port, and its ip sets up their networks.
VELMAR_BUILD_PACKAGES=(cmake ninja-build g++ qt6-base-dev qt6-websockets-dev libgl-dev fonts-dejavu-core
    libqt6svg6 libqrencode-dev iproute2)
# What building the Debian package needs: dpkg-buildpackage and debhelper; the rest of
# debian/control's Build-Depends comes through velmar_install_build_deps.
VELMAR_PACKAGE_PACKAGES=(dpkg-dev debhelper)
# What configuring the tests needs on top.
VELMAR_TEST_BUILD_PACKAGES=(libgtest-dev libgmock-dev)
# What running them needs on top: they validate the menu entries and the AppStream metadata, and
# hold the sources to the naming rule and checks of .clang-tidy; the browser tests put the page
# behind nginx with a certificate of their own, and read the invite's QR code with zbarimg.
VELMAR_TEST_PACKAGES=("${VELMAR_TEST_BUILD_PACKAGES[@]}" desktop-file-utils appstream
    qt6-translations-l10n
    clang-tidy
    nodejs chromium nginx openssl zbar-tools)
# What scripts/screenshots needs on top: a virtual display, a window manager for the title bars,
# ways to type, click and measure windows, and a way to take the pictures; chromium for the page.
VELMAR_SCREENSHOT_PACKAGES=(xvfb xauth openbox xdotool x11-utils imagemagick nodejs chromium)
# What the fuzz targets need on top.
VELMAR_FUZZ_PACKAGES=(clang libclang-rt-14-dev)
# What the benchmarks need on top: ENet is the game-networking library they compare with, Google
# Benchmark times the computer's choice of move, websockify is the bridge the gateway is held
# against, gnuplot draws the pictures.
VELMAR_BENCH_PACKAGES=(libenet-dev pkg-config libbenchmark-dev websockify gnuplot-nox python3)

# Installs what the Build-Depends of the source tree in $1 name and is missing.
velmar_install_build_deps() {
    local unmet
    unmet=$(dpkg-checkbuilddeps "$1/debian/control" 2>&1) && return 0
    # One package a word, without its versions.
    # shellcheck disable=SC2046
    velmar_install $(sed -n 's/.*Unmet build dependencies: //p' <<<"$unmet" | sed 's/([^)]*)//g')
}

# Configures a Ninja build of this tree in the folder $1, of the build type $2; the arguments after
# them go to cmake.
velmar_configure() {
    cmake -S "$(dirname "${BASH_SOURCE[0]}")/../.." -B "$1" -G Ninja -DCMAKE_BUILD_TYPE="$2" "${@:3}"
}

# The browser tests' own packages, from the npm registry as the committed lockfile pins them;
# playwright-core drives Debian's chromium and never downloads a browser of its own.
velmar_install_browser_tests() {
    command -v npm >/dev/null || velmar_install npm
    (cd "$1/tests/browser" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)
}

# Runs a command in a network namespace of its own, with nothing but a loopback: whatever it
# starts on the game's ports meets no other program on this machine, and reaches nothing outside.
# A normal user gets the namespace inside a user namespace of its own, so no sudo is needed.
velmar_isolated() {
    local unshare=(unshare --net)
    [ "$(id -u)" -eq 0 ] || unshare=(unshare --user --map-root-user --net)
    "${unshare[@]}" bash -c 'ip link set lo up && exec "$@"' velmar_isolated "$@"
}
