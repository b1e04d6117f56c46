#!/usr/bin/env bash
# The frame benchmark: builds build/ and runs vyr-frame-cost, the effect's
# frame against the pass-through fixture's at 1280x720 and 1920x1080, with
# the defaults and the heavy setting. Extra arguments go to the tool, e.g.
#   bash scripts/frame-cost.sh --size 1920x1080 --setting defaults --rounds 9
set -euo pipefail
cd -P "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/install-deps.sh
build=${VYR_BUILD_DIR:-build}  # another build tree, e.g. the test command's
cmake -S . -B "$build"
cmake --build "$build" -j2 --target vyr-frame-cost
"$build"/vyr-frame-cost "$@"
