#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time, each from its
# seed corpus in fuzz/corpus/<name> (new inputs go to a scratch directory, so
# the committed corpus stays small). Fails on the first crash, leak, undefined
# behaviour or time-out.
#   tools/fuzz-all.sh BUILD_DIR            (KARVEL_FUZZ_SECONDS per target, 60 by default)
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)"
seconds="${KARVEL_FUZZ_SECONDS:-60}"
# Undefined behaviour ends the run like a crash, whatever the build's flags
# (the fuzz build does not let it recover either).
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
for bin in "$build"/fuzz/fuzz_*; do
    [ -x "$bin" ] || continue
    name=$(basename "$bin"); name=${name#fuzz_}
    scratch=$(mktemp -d)
    corpus="$top/fuzz/corpus/$name"
    [ -d "$corpus" ] || corpus=""
    echo "--- fuzz $name (${seconds}s)"
    status=0
    (cd "$scratch" && "$bin" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
        "$scratch" $corpus) >"$scratch/log" 2>&1 || status=$?
    # A target that did not run prints no figures; its log below says why.
    grep -E "^(stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+ +DONE)" "$scratch/log" | tr '\n' ' ' || true
    echo
    # A report that did not end the run is a finding all the same.
    if [ "$status" -eq 0 ] && grep -qE "runtime error:|ERROR: (Address|UndefinedBehavior|Leak)Sanitizer" "$scratch/log"; then
        status=1
    fi
    if [ "$status" -ne 0 ]; then
        tail -n 40 "$scratch/log"
        echo "fuzz $name FAILED (inputs kept in $scratch)" >&2
        exit 1
    fi
    rm -rf "$scratch"
done
