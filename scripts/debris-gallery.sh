#!/usr/bin/env bash
# The debris gallery of the README: for every material, a contact sheet of the
# demo clip's first two seconds (the stride right and the stop) through the
# plug-in with that material and every other parameter at its default, over
# black. Builds vyr-render and the plug-in in ./build if needed.
#
#   bash scripts/debris-gallery.sh [output folder, default docs/debris] [frames, default 60]
set -euo pipefail
cd -P "$(dirname "${BASH_SOURCE[0]}")/.."

out=${1:-docs/debris}
frame_count=${2:-60}
build=${VYR_BUILD_DIR:-build}  # another build tree, e.g. the test command's
cmake -S . -B "$build" > /dev/null
cmake --build "$build" -j2 --target vyr-render VyrLumiweave > /dev/null
mkdir -p "$out"
frames=$(mktemp -d)
trap 'rm -rf "$frames"' EXIT

for material in "Fragment" "Solid" "Leaf Paper" "Water" "Viscous" "Gas Fire" "Light" "Sparks" \
                "Sand Dust" "Digital"; do
  name=$(echo "$material" | tr 'A-Z ' 'a-z-')
  echo "$material -> $out/$name.png"
  "$build"/vyr-render --quiet --size 320x180 --fps 30 --frames "$frame_count" --param "Material=$material" \
      --output "$frames/$name" --contact-sheet "$out/$name.png"
done
