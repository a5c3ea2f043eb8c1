# Installs the Debian packages the build and the tests need, only when missing.
# Sourced by ./run-sim and ./run-tests.

KARVEL_PACKAGES="build-essential clang libclang-rt-14-dev cmake ninja-build pkg-config googletest libgtest-dev libgmock-dev
libbenchmark-dev libpng-dev libfreetype-dev libasound2-dev libopus-dev libusb-1.0-0-dev libssl-dev
libglib2.0-dev libfftw3-dev libhamlib-utils python3-websocket fonts-dejavu-core fonts-dejavu-extra fonts-paratype chromium"
# Node and npm drive the browser tests: Debian's, unless the machine has an npm
# already (a Node of another origin brings its own, which Debian's would clash with).
command -v npm >/dev/null 2>&1 || KARVEL_PACKAGES="$KARVEL_PACKAGES nodejs npm"

karvel_install_deps() {
    karvel_install_packages && karvel_install_browser_driver
}

karvel_install_packages() {
    local missing=""
    for p in $KARVEL_PACKAGES; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
    done
    [ -z "$missing" ] && return 0
    echo "Installing:$missing"
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing packages and not root: install them with apt-get:$missing" >&2
        return 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q && apt-get install -y -q --no-install-recommends $missing
}

# The browser driver of the tests (playwright-core, which drives the installed
# chromium and downloads no browser) into tools/browser/node_modules, from the
# committed lock file, when it is missing or not the locked version.
karvel_install_browser_driver() {
    local dir="$KARVEL_TOP/tools/browser" want have
    want=$(cd "$dir" && node -p "require('./package-lock.json').packages['node_modules/playwright-core'].version") || return 1
    have=$(cd "$dir" && node -p "require('./node_modules/playwright-core/package.json').version" 2>/dev/null) || have=""
    [ "$want" = "$have" ] && return 0
    echo "Installing playwright-core $want into $dir/node_modules"
    (cd "$dir" && npm ci --no-audit --no-fund --ignore-scripts)
}

# Configures and builds one build directory: karvel_build DIR [cmake args...]
# (the targets in KARVEL_TARGETS, all when it is empty).
karvel_build() {
    local dir="$1"
    shift
    cmake -S "$KARVEL_TOP" -B "$KARVEL_TOP/$dir" -G Ninja "$@" >/dev/null && ninja -C "$KARVEL_TOP/$dir" ${KARVEL_TARGETS:-}
}
