#!/usr/bin/env bash
# Installs what is missing, builds into build/, and runs the main job on the simulated
# unit: kv740-sim on a pseudo-terminal, then `kv740ctl info` and `kv740ctl preset`
# against it (the unit's state and firmware, then the preset loaded in it).
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target kv740-sim kv740ctl -j"$(nproc)"
bin=build/bin

work=$(mktemp -d)
sim_pid=
cleanup() {
  if [ -n "$sim_pid" ] && kill -0 "$sim_pid" 2>/dev/null; then
    kill -TERM "$sim_pid"
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

"$bin/kv740-sim" --link "$work/kv740" --control "$work/control" >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
# The first line of its output is the pty path; the link exists from then on.
for _ in $(seq 100); do
  [ -s "$work/sim.out" ] && break
  kill -0 "$sim_pid" 2>/dev/null || { cat "$work/sim.err" >&2; exit 1; }
  sleep 0.1
done
echo "Simulated KV740 on $(head -n1 "$work/sim.out") (link $work/kv740)"

"$bin/kv740ctl" --port "$work/kv740" info
echo
"$bin/kv740ctl" --port "$work/kv740" preset
