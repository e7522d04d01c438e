#!/usr/bin/env bash
# Installs what is missing, builds everything into build/, starts the simulated unit
# kv740-sim on a pseudo-terminal and opens the editor on it. Without a display the same
# editor runs on a virtual X display: once the hand-shake is over and the loaded preset
# is shown, a picture of the window is saved and its path printed.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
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
export KV740_PORT="$work/kv740"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  "$bin/OrrelLibrarian"
else
  shot="${KV740_SCREENSHOT:-$PWD/build/OrrelLibrarian.png}"
  # The update server is not part of this demonstration: a closed local port answers at once.
  KV740_UPDATE_URL="${KV740_UPDATE_URL:-http://127.0.0.1:9/updater/common/config/UpdateTargets.xml}" \
  KV740_SCREENSHOT="$shot" \
    timeout 300 xvfb-run -a -s "-screen 0 1400x900x24" "$bin/OrrelLibrarian" 2>/dev/null | tail -n 1
fi
