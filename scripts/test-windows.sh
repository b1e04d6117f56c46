#!/usr/bin/env bash
# The Windows tests: builds VyrLumiweave.dll with MinGW-w64 (the "windows"
# CMake preset), checks what the DLL imports and exports, runs the smoke test
# on it under Wine in a fresh prefix on a virtual X display, and compares the
# DLL's registration and parameter answers with the Linux build's.
#
# Installs what is missing. Exits non-zero on any failure.
#
# VYR_LINUX_BUILD_DIR: the Linux build to compare with (default build-ci, the
# test command's); configured and built here when it is not there yet.
set -euo pipefail
cd -P "$(dirname "${BASH_SOURCE[0]}")/.."
root=$(pwd)

windows_dir=$root/build-windows
linux_dir=$root/${VYR_LINUX_BUILD_DIR:-build-ci}
start=$SECONDS

step() { printf '\n== test-windows: %s\n' "$*"; }
fail() {
  printf 'test-windows: FAILED: %s\n' "$*" >&2
  exit 1
}

step "packages"
# Debian 12's wine runs 64-bit programs through its wine64 package; xauth is
# what xvfb-run needs to hand the display to its client.
bash scripts/install-deps.sh g++-mingw-w64-x86-64 wine wine64 xvfb xauth
# GLEW's source for the DLL, from Debian's own source package; the one step
# that may add apt's deb-src entries (as root). Configuring only finds it.
bash scripts/build-glew-mingw.sh "$windows_dir/glew-source" >/dev/null

step "build (cmake --preset windows)"
cmake --preset windows
cmake --build --preset windows
dll=$windows_dir/VyrLumiweave.dll
smoke=$windows_dir/wine_smoke.exe
[ -f "$dll" ] && [ -f "$smoke" ] || fail "the build made no $dll or $smoke"

step "import and export tables of VyrLumiweave.dll"
tables=$(x86_64-w64-mingw32-objdump -p "$dll")
imports=$(awk '/DLL Name:/ {print $3}' <<<"$tables" | sort -fu)
# A host's machine has Windows' own DLLs and nothing else of ours: no MinGW
# runtime (libstdc++-6, libgcc_s_seh-1, libwinpthread-1) and no glew32.
allowed='^(kernel32|user32|gdi32|opengl32|msvcrt|ucrtbase|advapi32|shell32|ole32|api-ms-win-[a-z0-9-]+)\.dll$'
printf 'imports: %s\n' "$(tr '\n' ' ' <<<"$imports")"
unexpected=$(grep -viE "$allowed" <<<"$imports" || true)
[ -z "$unexpected" ] || fail "the DLL needs DLLs that Windows does not have: $unexpected"
exports=$(awk '/\[Ordinal\/Name Pointer\] Table/ {on = 1; next} on && /^\t\[/ {print $NF; next} on {exit}' \
  <<<"$tables" | sort | tr '\n' ' ')
printf 'exports: %s\n' "$exports"
[ "$exports" = "SetLogCallback plugMain " ] || fail "the DLL must export plugMain and SetLogCallback only"

step "Linux build to compare with ($linux_dir)"
if [ ! -f "$linux_dir/CMakeCache.txt" ]; then
  cmake -S . -B "$linux_dir" -DVYR_WERROR=ON
fi
cmake --build "$linux_dir" -j2 --target VyrLumiweave wine_smoke

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/scratch-linux" "$work/scratch-windows" "$work/prefix"
answers=$windows_dir/smoke
mkdir -p "$answers"
rm -f "$answers/linux.txt" "$answers/windows.txt"

step "smoke test, Linux build"
"$linux_dir/wine_smoke" --dump "$answers/linux.txt" --scratch "$work/scratch-linux" \
  "$linux_dir/VyrLumiweave.so" || fail "the smoke test failed on the Linux build"

step "smoke test, Windows build under Wine"
# Wine sees the whole file system as drive Z:.
winpath() { printf 'Z:%s' "${1//\//\\}"; }
export WINEPREFIX=$work/prefix
export WINEDEBUG=-all
# No .NET or HTML engine to install into the fresh prefix: nothing needs them,
# and the installers would only ask for downloads.
export WINEDLLOVERRIDES="mscoree,mshtml="
# A user whose folder name is not ASCII: the fresh prefix makes
# C:\users\<USER>, and the plug-in must write its performance log into the
# Documents folder under it, which the shell names. The prefix links that
# Documents folder to $HOME, here a folder of the test's own.
export USER="Zoë Привет"
export VYR_SMOKE_USER=$USER
mkdir -p "$work/home"
export HOME=$work/home
# Xvfb's GLX is Mesa's llvmpipe; Wine's opengl32 builds WGL on it and gives a
# 4.5 core context, so no version override is needed. The smoke test refuses
# anything older than 4.1 core.
wine_status=0
timeout 300 xvfb-run -a bash -c '
  set -u
  prefix_start=$SECONDS
  # A missing 32-bit half only costs the prefix its 32-bit tools, which
  # nothing here uses; its complaints go to a log.
  wine wineboot --init >"$WINEPREFIX/wineboot.log" 2>&1 || { cat "$WINEPREFIX/wineboot.log"; exit 1; }
  echo "fresh Wine prefix: $((SECONDS - prefix_start)) s"
  wine "$@"
  status=$?
  wineserver -k 2>/dev/null
  exit $status
' wine-smoke "$smoke" --dump "$(winpath "$answers/windows.txt")" \
  --scratch "$(winpath "$work/scratch-windows")" "$(winpath "$dll")" || wine_status=$?
[ "$wine_status" -eq 0 ] || fail "the smoke test failed under Wine (exit status $wine_status)"
perf_log=$(find "$work/home" "$WINEPREFIX/drive_c/users" -path '*VyrFX/perf.log' -print -quit 2>/dev/null || true)
[ -n "$perf_log" ] || fail "the DLL wrote no VyrFX/perf.log into the user's documents folder"
echo "performance log written by the DLL: $perf_log"

step "registration and parameter answers, Linux against Windows"
[ -s "$answers/windows.txt" ] || fail "the Windows run wrote no answers"
if ! diff -u "$answers/linux.txt" "$answers/windows.txt"; then
  fail "the DLL answers differently from the Linux build (lines above; files in $answers)"
fi
echo "identical: $(wc -l <"$answers/linux.txt") lines ($answers)"

step "the zip a VJ downloads (cmake --build --preset windows --target package)"
cmake --build --preset windows --target package >/dev/null
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$windows_dir/CMakeCache.txt")
zip=$windows_dir/VyrLumiweave-$version-win64.zip
[ -f "$zip" ] || fail "the package target made no $zip"
top=VyrLumiweave-$version-win64
listing=$(python3 -c 'import sys, zipfile; print("\n".join(sorted(zipfile.ZipFile(sys.argv[1]).namelist())))' "$zip")
printf '%s\n' "$listing"
expected=$(printf '%s\n' "$top/README.txt" "$top/VyrLumiweave.dll" "$top/licences/" "$top/licences/GCC-runtime.txt" \
  "$top/licences/GLEW.txt" "$top/licences/MinGW-w64-runtime.txt" | sort)
[ "$listing" = "$expected" ] || fail "the zip holds other files than the DLL, its README and the licences"
# The README lists the parameters exactly as the Linux build's vyr-render does.
python3 -c 'import sys, zipfile; sys.stdout.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]).decode().replace("\r\n", "\n"))' \
  "$zip" "$top/README.txt" >"$work/README.txt"
"$linux_dir/vyr-render" --plugin "$linux_dir/VyrLumiweave.so" --list-params >"$work/params.txt"
python3 -c 'import sys; sys.exit(open(sys.argv[1]).read() not in open(sys.argv[2]).read())' \
  "$work/params.txt" "$work/README.txt" ||
  fail "the README's parameter list is not what vyr-render --list-params prints (packaging/parameters.txt)"

step "the DLL's version resource"
resource=$(x86_64-w64-mingw32-windres -i "$dll" -O rc)
for value in '"ProductName", "Vyr Lumiweave"' "\"ProductVersion\", \"$version\"" "\"FileVersion\", \"$version\""; do
  grep -qF "VALUE $value" <<<"$resource" || fail "the version resource has no $value"
done
grep -qx "version $version" "$answers/windows.txt" ||
  fail "the plug-in's own version ($(grep '^version' "$answers/windows.txt")) is not the resource's $version"
grep -F 'VALUE' <<<"$resource" | sed 's/^ *//'

printf '\ntest-windows: all passed in %d s\n' "$((SECONDS - start))"
