#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time, each from its
# seed corpus in fuzz/corpus/<name> (new inputs go to a scratch directory, so
# the committed corpus stays small). Fails on any crash, leak, undefined
# behaviour or time-out. Targets run side by side, one a core
# (KARVEL_FUZZ_JOBS), each for its whole time.
#   tools/fuzz-all.sh BUILD_DIR            (KARVEL_FUZZ_SECONDS per target, 60 by default)
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)"
seconds="${KARVEL_FUZZ_SECONDS:-60}"
jobs="${KARVEL_FUZZ_JOBS:-$(nproc)}"
# Undefined behaviour ends the run like a crash, whatever the build's flags
# (the fuzz build does not let it recover either).
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"

# One target in its scratch directory; its status in the directory's "status".
fuzz_one() {
    local bin="$1" scratch="$2" corpus="$3" status=0
    (cd "$scratch" && "$bin" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
        "$scratch" $corpus) >"$scratch/log" 2>&1 || status=$?
    # A report that did not end the run is a finding all the same.
    if [ "$status" -eq 0 ] && grep -qE "runtime error:|ERROR: (Address|UndefinedBehavior|Leak)Sanitizer" "$scratch/log"; then
        status=1
    fi
    echo "$status" >"$scratch/status"
}

names=() scratches=()
for bin in "$build"/fuzz/fuzz_*; do
    [ -x "$bin" ] || continue
    name=$(basename "$bin"); name=${name#fuzz_}
    scratch=$(mktemp -d)
    corpus="$top/fuzz/corpus/$name"
    [ -d "$corpus" ] || corpus=""
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
    fuzz_one "$bin" "$scratch" "$corpus" &
    names+=("$name") scratches+=("$scratch")
done
wait

failed=0
for i in "${!names[@]}"; do
    name=${names[$i]} scratch=${scratches[$i]}
    echo "--- fuzz $name (${seconds}s)"
    # A target that did not run prints no figures; its log below says why.
    grep -E "^(stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+ +DONE)" "$scratch/log" | tr '\n' ' ' || true
    echo
    if [ "$(cat "$scratch/status" 2>/dev/null || echo 1)" -ne 0 ]; then
        tail -n 40 "$scratch/log"
        echo "fuzz $name FAILED (inputs kept in $scratch)" >&2
        failed=1
        continue
    fi
    rm -rf "$scratch"
done
exit "$failed"
