#!/usr/bin/env bash
# The test command: installs what is missing, builds everything with warnings
# as errors in ./build-ci and runs every test through CTest.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/install-deps.sh
cmake -S . -B build-ci -DVYR_WERROR=ON
cmake --build build-ci -j2

# ---- Windows: the DLL cross-built with MinGW-w64 and run under Wine; its
# answers are compared with those of the Linux build above.
bash scripts/test-windows.sh
# ----

cd build-ci
ctest --output-on-failure --no-tests=error
