#!/usr/bin/env bash
# Builds the board package from a build directory and checks it: the files it
# must carry (the remote panel page inside the controller), its architecture,
# and that its service unit passes systemd's own verification against the
# package's files.
set -euo pipefail
build="$1"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

cpack --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 || { cat "$out/cpack.log"; exit 1; }
deb=$(ls "$out"/karvel_*.deb)
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in ./opt/Karvel/karvel ./lib/systemd/system/karvel.service \
         ./opt/Karvel/start.png ./opt/Karvel/img1.png ./opt/Karvel/status.png; do
    grep -qx "$f" <<<"$contents" || { echo "missing in the package: $f"; exit 1; }
done
[ -n "$(dpkg-deb -f "$deb" Architecture)" ] || { echo "no architecture"; exit 1; }

# systemd checks the unit against the package's own tree: the targets it
# names come from the build machine's systemd.
root="$out/root"
dpkg-deb -x "$deb" "$root"
cp -rn /lib/systemd/system/. "$root/lib/systemd/system/"

# The remote panel page travels inside the controller, each file whole.
web="$(cd "$(dirname "$0")/../.." && pwd)/web/remote"
for f in index.html app.js app.css; do
    python3 - "$root/opt/Karvel/karvel" "$web/$f" <<'PY' || { echo "the packaged controller lacks $f"; exit 1; }
import sys
sys.exit(0 if open(sys.argv[2], "rb").read() in open(sys.argv[1], "rb").read() else 1)
PY
done
unit="$root/lib/systemd/system/karvel.service"
grep -qx "After=local-fs.target" "$unit" && grep -qx "KillSignal=SIGTERM" "$unit" &&
    grep -qx "Restart=on-failure" "$unit" || { echo "unit lacks ordering, stop signal or restart"; exit 1; }
report=$(systemd-analyze verify --root="$root" karvel.service 2>&1) || { echo "$report"; exit 1; }
[ -z "$report" ] || { echo "systemd-analyze: $report"; exit 1; }
echo "package ok: $(basename "$deb")"
