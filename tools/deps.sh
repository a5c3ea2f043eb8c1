# Installs the Debian packages the build and the tests need, only when missing.
# Sourced by ./run-sim and ./run-tests.

KARVEL_PACKAGES="build-essential clang libclang-rt-14-dev cmake ninja-build pkg-config googletest libgtest-dev libgmock-dev
libbenchmark-dev libpng-dev libfreetype-dev libasound2-dev libopus-dev libusb-1.0-0-dev libssl-dev
libglib2.0-dev fonts-dejavu-core fonts-dejavu-extra fonts-paratype"

karvel_install_deps() {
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

# Configures and builds one build directory: karvel_build DIR [cmake args...]
karvel_build() {
    local dir="$1"
    shift
    cmake -S "$KARVEL_TOP" -B "$KARVEL_TOP/$dir" -G Ninja "$@" >/dev/null && ninja -C "$KARVEL_TOP/$dir"
}
