#!/usr/bin/env bash
# The Debian package as a user gets it: built with CPack from the test
# command's build, checked with lintian, installed with apt-get, found by
# FFmpeg, melt and GStreamer with no FREI0R_PATH and by the shell's PATH, then
# removed, leaving no file behind.
#
#   bash scripts/test-packages.sh [build folder, default build-ci]
#
# Installing needs root (or sudo), as scripts/install-deps.sh does. A machine
# that already has the package installed keeps it: the install steps are then
# left out, with a message.
set -euo pipefail
cd -P "$(dirname "${BASH_SOURCE[0]}")/.."
build=$(cd "${1:-build-ci}" && pwd)
start=$SECONDS
step() { printf '\n== test-packages: %s\n' "$*"; }
fail() {
  printf 'test-packages: FAILED: %s\n' "$*" >&2
  exit 1
}
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
unset FREI0R_PATH

step "cmake --build $build --target package"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
arch=$(dpkg --print-architecture)
deb=$build/vyr-lumiweave_${version}_${arch}.deb
rm -f "$deb"
cmake --build "$build" --target package >/dev/null
[ -f "$deb" ] || fail "cpack made no $deb"
dpkg-deb --info "$deb" | sed -n 's/^ \(Package\|Version\|Depends\):/\1:/p'
dpkg-deb --contents "$deb" | awk '{print $NF}'

step "lintian"
# lintian warns that it runs as root, on standard error; its findings go to
# standard output. Errors fail; the kept warnings are listed in the README.
findings=$(lintian "$deb" 2>/dev/null || true)
printf '%s\n' "${findings:-no findings}"
if grep -q '^E:' <<<"$findings"; then
  fail "lintian reports errors"
fi

if dpkg-query -W -f='${Status}' vyr-lumiweave 2>/dev/null | grep -q 'install ok installed'; then
  echo "test-packages: vyr-lumiweave is installed on this machine already; it is left as it is," \
    "and the install and removal checks are left out"
  echo "test-packages: took $((SECONDS - start)) s"
  exit 0
fi

step "apt-get install ./$(basename "$deb")"
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$deb" </dev/null \
  >/dev/null
removed=0
remove() {
  [ "$removed" -eq 0 ] || return 0
  removed=1
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get purge -y vyr-lumiweave </dev/null >/dev/null
}
trap remove EXIT
files=$(dpkg -L vyr-lumiweave | while read -r f; do if [ -f "$f" ]; then printf '%s\n' "$f"; fi; done)

work=$(mktemp -d)
trap 'remove; rm -rf "$work"' EXIT
cd "$work"

step "vyr-render on the PATH"
[ "$(command -v vyr-render)" = /usr/bin/vyr-render ] || fail "vyr-render is not /usr/bin/vyr-render"
answer=$(vyr-render --version)
[ "$answer" = "vyr-render $version" ] || fail "vyr-render --version says '$answer', not 'vyr-render $version'"
echo "$answer"
# The installed tool finds the installed plug-in on its own.
vyr-render --quiet --size 64x36 --frames 3 --output demo >/dev/null
[ -f demo/frame_0002.png ] || fail "the installed vyr-render rendered no demo frames"

step "FFmpeg finds frei0r=vyr_lumiweave"
ffmpeg -v error -f lavfi -i testsrc2=s=64x36:r=30:d=0.1,format=rgba \
  -vf frei0r=vyr_lumiweave -f null - || fail "FFmpeg did not load the installed module"

step "melt finds frei0r.vyr_lumiweave"
# Read whole before grep: with pipefail, a grep -q that stops early fails melt.
melt -query filters >filters.txt 2>/dev/null
grep -qF frei0r.vyr_lumiweave filters.txt || fail "melt -query filters does not list it"
melt -query filter=frei0r.vyr_lumiweave >filter.txt 2>/dev/null
grep -qF 'title: Inertia' filter.txt || fail "melt does not describe its parameters"
# The module's own version, as MLT reads it from f0r_get_plugin_info (a number).
module_version=$(sed -n 's/^version: //p' filter.txt)
python3 -c 'import sys; sys.exit(float(sys.argv[1]) != float(sys.argv[2]))' "$module_version" "$version" ||
  fail "the frei0r module says version $module_version, the package $version"

step "GStreamer finds frei0r-filter-vyr-lumiweave"
gst-inspect-1.0 frei0r-filter-vyr-lumiweave >inspect.txt 2>&1 || fail "gst-inspect-1.0 does not find it"
grep -q 'inertia' inspect.txt || fail "gst-inspect-1.0 shows none of its parameters"

step "Kdenlive's descriptor, the FFGL plug-in and the man page are in place"
for f in /usr/share/kdenlive/effects/frei0r_vyr_lumiweave.xml /usr/lib/ffgl/VyrLumiweave.so \
  /usr/share/man/man1/vyr-render.1.gz; do
  grep -qxF "$f" <<<"$files" || fail "the package does not install $f"
done

step "apt-get purge vyr-lumiweave"
remove
if dpkg-query -W -f='${Status}' vyr-lumiweave 2>/dev/null | grep -q 'installed'; then
  fail "the package is still installed"
fi
left=$(while read -r f; do if [ -e "$f" ]; then printf '%s\n' "$f"; fi; done <<<"$files")
[ -z "$left" ] || fail "files left after removal: $left"
echo "removed; none of its $(wc -l <<<"$files") files is left"
echo "test-packages: took $((SECONDS - start)) s"
