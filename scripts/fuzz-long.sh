#!/usr/bin/env bash
# Runs every libFuzzer target for at least ten million inputs, one after the other on
# one core, and prints one line per target: inputs, time, findings.
#   scripts/fuzz-long.sh [RUNS] [TARGET...]      (RUNS defaults to 10000000)
# Builds build-fuzz (clang) first. Corpora grow in build-fuzz/corpus/TARGET, findings
# (crash-*, leak-*, timeout-*, oom-*) land in build-fuzz/findings/TARGET; the summary
# is added to build-fuzz/fuzz-long.txt as well as printed. A target's seed inputs
# (Tests/Fuzz/seeds/TARGET) and dictionary (Tests/Fuzz/TARGET.dict) are used when present.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-10000000}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(fuzz_iaplink fuzz_messagecutter fuzz_presetobject fuzz_presetfile fuzz_backupfile
           fuzz_updatetargets fuzz_firmwareimage)
fi

scripts/install-deps.sh --fuzz
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_FUZZ=ON >/dev/null
cmake --build build-fuzz --target fuzzers -j"$(nproc)"

# Appended to, so runs of single targets keep the lines of earlier ones.
summary=build-fuzz/fuzz-long.txt
printf '%s\n%-20s %12s %10s %10s  %s\n' "$(date -u '+%F %T UTC')" target inputs seconds inputs/s findings \
  | tee -a "$summary"
for target in "${targets[@]}"; do
  corpus=build-fuzz/corpus/$target
  findings=build-fuzz/findings/$target
  mkdir -p "$corpus" "$findings"
  log=build-fuzz/$target.log
  options=(-runs="$runs" -max_len=4096 -print_final_stats=1 -artifact_prefix="$findings/")
  [ -f "Tests/Fuzz/$target.dict" ] && options+=(-dict="Tests/Fuzz/$target.dict")
  seeds=()
  [ -d "Tests/Fuzz/seeds/$target" ] && seeds=("Tests/Fuzz/seeds/$target")
  start=$(date +%s)
  status=0
  # One process on one core; a finding ends the run and is counted below. New inputs go
  # to the first folder only, so the seeds stay as they are.
  "build-fuzz/bin/$target" "${options[@]}" "$corpus" "${seeds[@]}" >"$log" 2>&1 || status=$?
  seconds=$(( $(date +%s) - start ))
  done_runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  count=$(find "$findings" -type f | wc -l)
  rate=$(( ${done_runs:-0} / (seconds > 0 ? seconds : 1) ))
  printf '%-20s %12s %10s %10s  %s\n' "$target" "${done_runs:-0}" "$seconds" "$rate" \
    "$count$([ "$status" -ne 0 ] && echo " (exit $status, see $log)")" | tee -a "$summary"
done
