#!/usr/bin/env bash
# The main job: installs what is missing, builds the plug-in and vyr-render in
# ./build, and renders the demo clip through the plug-in into ./out/demo: an
# H.264 video and a contact sheet of evenly spaced frames, both over black.
set -euo pipefail
cd -P "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/install-deps.sh
# VYR_BUILD_DIR names a build tree that already exists (the test command's);
# by default the developer build in ./build.
build=${VYR_BUILD_DIR:-build}
if [ "$build" = build ]; then
  cmake --preset dev
else
  cmake -S . -B "$build" > /dev/null
fi
cmake --build "$build" -j2 --target vyr-render VyrLumiweave

out=out/demo
"$build"/vyr-render --frames 60 --size 1280x720 --output "$out/demo.mp4" --contact-sheet "$out/contact-sheet.png"

echo
echo "Plug-in: $(cd "$build" && pwd)/VyrLumiweave.so"
echo "Demo video (H.264, over black): $(pwd)/$out/demo.mp4"
echo "Contact sheet (PNG, over black): $(pwd)/$out/contact-sheet.png"
