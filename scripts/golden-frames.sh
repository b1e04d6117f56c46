#!/usr/bin/env bash
# Writes the golden frames in tests/golden again from the current plug-in and
# demo clip. Only for a change that is meant to alter the picture; look at the
# new files before committing them.
set -euo pipefail
cd -P "$(dirname "${BASH_SOURCE[0]}")/.."

cmake -S . -B build
cmake --build build -j2 --target test_golden_frames
(cd build/tests && VYR_UPDATE_GOLDENS=1 ./test_golden_frames)
git status --short tests/golden
