#!/usr/bin/env bash
# Builds the Debian package with cpack and checks it:
#   - dpkg-deb -c holds exactly Packaging/install-manifest.txt under /usr, with its modes;
#   - the desktop entry and the AppStream data pass their validators;
#   - lintian reports no error.
#   scripts/check-package.sh [--install] [BUILD_DIR]
# --install (CI, as root on a throw-away machine) also installs the package with apt,
# starts the editor from its desktop entry on the simulated unit until it shows the
# loaded preset, runs `kv740ctl --version`, purges the package and checks that none of
# its files is left.
set -euo pipefail
cd "$(dirname "$0")/.."

install=0
if [ "${1:-}" = "--install" ]; then install=1; shift; fi
build=${1:-build}

scripts/install-deps.sh --package
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
rm -f "$build"/orrel-librarian_*.deb
(cd "$build" && cpack -G DEB >/dev/null)

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb="$build/orrel-librarian_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { echo "check-package: $deb was not built" >&2; exit 1; }
echo "Package: $deb ($(stat -c %s "$deb") bytes)"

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

# Contents: "path mode" of every file, against the table.
grep -v '^#' Packaging/install-manifest.txt | awk 'NF == 2 { print "usr/" $1, $2 }' | sort >"$work/expected"
dpkg-deb -c "$deb" | awk '
  function octal(p,   i, v, digit) {
    v = ""
    for (i = 2; i <= 10; i += 3) {
      digit = (substr(p, i, 1) == "r") * 4 + (substr(p, i + 1, 1) == "w") * 2 + (substr(p, i + 2, 1) == "x")
      v = v digit
    }
    return v
  }
  $1 !~ /^d/ { path = $6; sub(/^\.\//, "", path); print path, octal($1) }' | sort >"$work/contents"
if ! diff -u "$work/expected" "$work/contents"; then
  echo "check-package: the package differs from Packaging/install-manifest.txt (- table, + package)" >&2
  exit 1
fi

mkdir "$work/root"
dpkg-deb -x "$deb" "$work/root"
desktop-file-validate "$work/root/usr/share/applications/com.vantric.OrrelLibrarian.desktop"
appstreamcli validate --no-net "$work/root/usr/share/metainfo/com.vantric.OrrelLibrarian.metainfo.xml"
lintian --fail-on error "$deb"
echo "check-package: contents, validators and lintian passed"

[ "$install" -eq 1 ] || exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "check-package: installing the package needs root; that part is skipped"
  exit 0
fi
export DEBIAN_FRONTEND=noninteractive
apt-get install -y -qq "$(realpath "$deb")" >/dev/null
kv740ctl --version

# The editor as the desktop starts it, on the simulated unit: it saves a picture of its
# window once the loaded preset is shown.
exec_line=$(sed -n 's/^Exec=//p' /usr/share/applications/com.vantric.OrrelLibrarian.desktop)
"$build/bin/kv740-sim" --link "$work/kv740" --control "$work/control" >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
for _ in $(seq 100); do [ -s "$work/sim.out" ] && break; sleep 0.1; done
mkdir "$work/home"
HOME="$work/home" KV740_PORT="$work/kv740" KV740_SCREENSHOT="$work/editor.png" \
  KV740_UPDATE_URL=http://127.0.0.1:9/updater/common/config/UpdateTargets.xml \
  timeout 300 xvfb-run -a -s "-screen 0 1400x900x24" $exec_line >/dev/null 2>&1 || true
[ -s "$work/editor.png" ] || { echo "check-package: the installed editor did not show the unit's preset" >&2; exit 1; }
echo "check-package: the installed editor started from its desktop entry"

apt-get purge -y -qq orrel-librarian >/dev/null
left=0
while read -r path _; do
  if [ -e "/$path" ]; then echo "check-package: left behind: /$path" >&2; left=1; fi
done <"$work/expected"
for dir in /usr/share/orrel-librarian /usr/share/doc/orrel-librarian; do
  if [ -e "$dir" ]; then echo "check-package: left behind: $dir" >&2; left=1; fi
done
[ "$left" -eq 0 ]
echo "check-package: installed, started and removed without a trace"
