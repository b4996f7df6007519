#!/usr/bin/env bash
# Runs every fuzz target (or the ones named) for a budget of seconds each, several at a time,
# and prints per target the executions, executions per second and findings. Findings (crashes,
# sanitizer reports, failed checks, hangs) are kept in build/fuzz/work/<target>/findings; copy a
# finding into fuzz/corpus/<target>/ so that the test command replays it from then on.
#   tools/fuzz.sh [SECONDS] [TARGET...]      FUZZ_JOBS=N targets at once (default 4)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
seconds=${1:-60}
shift || true
jobs=${FUZZ_JOBS:-4}

tools/setup.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc 2>/dev/null || echo 2)" >/dev/null

if [ $# -gt 0 ]; then
    targets=("$@")
else
    mapfile -t targets < <(ls fuzz/corpus)
fi

# Inputs as long as the target needs: a stuck line is longer than the largest frame.
max_len() {
    case $1 in
    receiver) echo 20000 ;;
    hex_reader | hex_update) echo 12000 ;;
    *) echo 4096 ;;
    esac
}

# One target for the budget: libFuzzer stops at a finding, so it is started again for the time
# that is left, until the budget is spent.
run_target() {
    local target=$1 work="build/fuzz/work/$1" executions=0 findings=0 start now left log
    mkdir -p "$work/corpus" "$work/findings"
    start=$(date +%s)
    log="$work/last.log"
    while :; do
        now=$(date +%s)
        left=$((seconds - (now - start)))
        [ "$left" -gt 0 ] || break
        if "build/fuzz/fuzz/fuzz_$target" -max_total_time="$left" -print_final_stats=1 \
            -max_len="$(max_len "$target")" -timeout=20 -artifact_prefix="$work/findings/" \
            "$work/corpus" "fuzz/corpus/$target" >"$log" 2>&1; then
            :
        else
            findings=$((findings + 1))
            cp "$log" "$work/findings/log-$findings.txt"
        fi
        executions=$((executions + $(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1 || echo 0)))
        # A finding in the first input would be found again at once.
        [ "$findings" -lt 20 ] || break
    done
    local elapsed=$(($(date +%s) - start))
    [ "$elapsed" -gt 0 ] || elapsed=1
    echo "$target $executions $((executions / elapsed)) $findings" >"$work/result"
}

for target in "${targets[@]}"; do
    [ -x "build/fuzz/fuzz/fuzz_$target" ] || { echo "fuzz: no target $target" >&2; exit 2; }
    run_target "$target" &
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
done
wait

total_findings=0
printf '%-16s %14s %10s %9s\n' target executions exec/s findings
for target in "${targets[@]}"; do
    read -r name executions rate findings <"build/fuzz/work/$target/result"
    printf '%-16s %14s %10s %9s\n' "$name" "$executions" "$rate" "$findings"
    total_findings=$((total_findings + findings))
done
[ "$total_findings" -eq 0 ] || { echo "fuzz: findings in build/fuzz/work/*/findings" >&2; exit 1; }
