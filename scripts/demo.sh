#!/usr/bin/env bash
# The main job: installs what is missing, builds the plug-in and vyr-render in
# ./build, and renders the demo clip through the plug-in into ./out/demo: an
# H.264 video and a contact sheet of evenly spaced frames, both over black.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/install-deps.sh
cmake --preset dev
cmake --build --preset dev --target vyr-render VyrLumiweave

out=out/demo
./build/vyr-render --frames 60 --size 1280x720 --output "$out/demo.mp4" --contact-sheet "$out/contact-sheet.png"

echo
echo "Plug-in: $(pwd)/build/VyrLumiweave.so"
echo "Demo video (H.264, over black): $(pwd)/$out/demo.mp4"
echo "Contact sheet (PNG, over black): $(pwd)/$out/contact-sheet.png"
