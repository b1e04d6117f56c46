#!/usr/bin/env bash
# Installs the Debian packages that the build, the tools and the tests need,
# only those that are missing. Safe to run again: with everything present it
# changes nothing.
set -euo pipefail

# The one list of packages. Later features add theirs here.
VYR_PACKAGES=(
  cmake
  make
  g++
  pkg-config
  libglew-dev      # GL entry points, linked statically into the plug-in
  libgl-dev
  libopengl-dev
  libegl-dev       # the off-screen context of the test host and the tools
  libegl-mesa0
  libgl1-mesa-dri  # llvmpipe: OpenGL 4.5 core with no GPU and no display
  libpng-dev       # vyr-render's frames
  libavformat-dev  # vyr-render's video input and output (FFmpeg's libraries)
  libavcodec-dev
  libavfilter-dev  # vyr-render's --vf pre-filter and audio conversion
  libswscale-dev
  libavutil-dev
  frei0r-plugins-dev  # frei0r.h: the interface of the frei0r module
  ffmpeg           # the tests' clips with sound, ffprobe to read them back, and
  melt             # FFmpeg's frei0r filter, MLT's melt and GStreamer's frei0r element:
  gstreamer1.0-tools        # the frei0r module's real hosts (gst-launch-1.0, gst-inspect-1.0)
  gstreamer1.0-plugins-base # videoconvert
  gstreamer1.0-plugins-good # multifilesrc, pngdec, pngenc, multifilesink
  gstreamer1.0-plugins-bad  # the frei0r element
  libgtest-dev
  libbenchmark-dev
  valgrind         # the test command's memcheck run of the fuzzer
  python3          # runs the README's and the notes' commands as a test
  help2man         # vyr-render's man page in the Debian package
  dpkg-dev         # dpkg-shlibdeps: the Debian package's dependencies from its binaries
  lintian          # the test command's check of the Debian package
)
# A caller may name more (scripts/test-windows.sh: MinGW-w64, Wine, Xvfb).
VYR_PACKAGES+=("$@")

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

missing=()
for pkg in "${VYR_PACKAGES[@]}"; do
  installed "$pkg" || missing+=("$pkg")
done

if [ "${#missing[@]}" -eq 0 ]; then
  echo "install-deps: all ${#VYR_PACKAGES[@]} packages present"
  exit 0
fi

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "install-deps: missing packages (${missing[*]}) and not root; install them with apt-get" >&2
    exit 1
  fi
  as_root=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive

# A fresh machine may have no package lists, or old ones: refresh them when
# some missing package has no candidate to install.
needs_update=0
for pkg in "${missing[@]}"; do
  candidate=$(apt-cache policy "$pkg" 2>/dev/null | awk '/Candidate:/ {print $2}')
  if [ -z "$candidate" ] || [ "$candidate" = "(none)" ]; then
    needs_update=1
  fi
done
if [ "$needs_update" -eq 1 ]; then
  echo "install-deps: apt-get update"
  "${as_root[@]}" apt-get update </dev/null
fi

echo "install-deps: installing ${missing[*]}"
if ! "${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}" </dev/null; then
  # The lists may be stale even though every package had a candidate.
  "${as_root[@]}" apt-get update </dev/null
  "${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}" </dev/null
fi
