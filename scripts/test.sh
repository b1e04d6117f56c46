#!/usr/bin/env bash
# The test command: installs what is missing, builds everything with warnings
# as errors in ./build-ci and runs every test through CTest.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/install-deps.sh
cmake --preset ci
cmake --build --preset ci

# ---- Windows: the DLL cross-built with MinGW-w64 and run under Wine; its
# answers are compared with those of the Linux build above.
bash scripts/test-windows.sh
# ----

ctest --preset ci
