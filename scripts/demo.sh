#!/usr/bin/env bash
# The main job: installs what is missing, builds the plug-in and vyr-render in
# ./build, and renders the demo clip through the plug-in into ./out/demo.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/install-deps.sh
cmake -S . -B build
cmake --build build -j2 --target vyr-render VyrLumiweave

out=out/demo
rm -f "$out"/frame_*.png
./build/vyr-render --frames 60 --size 1280x720 --output "$out"

echo
echo "Plug-in: $(pwd)/build/VyrLumiweave.so"
echo "Demo frames (PNG, straight alpha): $(pwd)/$out/frame_0000.png .. frame_0059.png"
