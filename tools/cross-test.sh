#!/usr/bin/env bash
# Cross-builds the controller for the board (armhf, or arm64 with the
# argument "arm64"), runs the unit tests under qemu-user and writes the board
# package. Installs the cross compilers and the target's -dev packages first.
#   tools/cross-test.sh [armhf|arm64]
set -euo pipefail
KARVEL_TOP="$(cd "$(dirname "$0")/.." && pwd)"
arch="${1:-armhf}"
case "$arch" in
    armhf) triple=arm-linux-gnueabihf qemu=qemu-arm ;;
    arm64) triple=aarch64-linux-gnu qemu=qemu-aarch64 ;;
    *) echo "usage: $0 [armhf|arm64]" >&2; exit 2 ;;
esac

dev="libpng-dev libfreetype-dev libasound2-dev libopus-dev libusb-1.0-0-dev libssl-dev libglib2.0-dev
libgtest-dev libgmock-dev libstdc++6"
want="crossbuild-essential-$arch qemu-user cmake ninja-build pkg-config"
for p in $dev; do want="$want $p:$arch"; done
missing=""
for p in $want; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
    [ "$(id -u)" -eq 0 ] || { echo "Missing packages and not root:$missing" >&2; exit 1; }
    dpkg --print-foreign-architectures | grep -qx "$arch" || dpkg --add-architecture "$arch"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q && apt-get install -y -q --no-install-recommends $missing
fi

build="$KARVEL_TOP/build-$arch"
cmake -S "$KARVEL_TOP" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$KARVEL_TOP/cmake/cross-linux.cmake" -DKARVEL_TRIPLE="$triple"
cmake --build "$build"

# The unit tests. The end-to-end suites and the tests that start other
# programs of the build (the password tool, the device emulators, the soak
# runs of the controller) are left out: without binfmt_misc the host cannot
# start a target executable by itself. `-L /` finds the target's libraries in
# the multiarch directories (a -L of the cross sysroot fails at the first
# thread). qemu-user keeps two real-time signals ignored for itself, which
# every child then inherits: the runner's test of a child's signals is left
# out too.
skip="FbSnap.*:RemotePass.Tool*:Soak.*:KillDuringSaves.*:CatLink.*:CatSerialLink.*"
skip="$skip:EditRemote.SwitchToRemoteProbesTheSimulatedTransceiver"
skip="$skip:ShellRunner.ACommandStartsWithDefaultSignalsAndAnEmptyMask"
failed=0
for t in "$build"/tests/test_*; do
    [ -x "$t" ] && [ -f "$t" ] || continue
    case "$(basename "$t")" in test_e2e) continue ;; esac
    echo "== $(basename "$t") under $qemu"
    (cd "$build" && "$qemu" -L / "$t" --gtest_brief=1 --gtest_filter="-$skip") || failed=1
done
(cd "$build" && cpack -B "$build/package" >/dev/null) && ls "$build"/package/karvel_*.deb
# The same checks as the normal build's: contents, no simulated device, the unit.
"$KARVEL_TOP/tests/packaging/check_package.sh" "$build" || failed=1
[ "$failed" -eq 0 ] && echo "cross tests passed ($arch)" || { echo "cross tests FAILED ($arch)" >&2; exit 1; }
