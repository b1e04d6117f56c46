#!/usr/bin/env bash
# The test command: installs what is missing, builds everything with warnings
# as errors in ./build-ci and runs every test through CTest; then builds it all
# again with AddressSanitizer and UndefinedBehaviorSanitizer in ./build-asan
# and runs every test there too.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/install-deps.sh
cmake -S . -B build-ci -DVYR_WERROR=ON
cmake --build build-ci -j2

# ---- Windows: the DLL cross-built with MinGW-w64 and run under Wine; its
# answers are compared with those of the Linux build above.
bash scripts/test-windows.sh
# ----

(cd build-ci && ctest --output-on-failure --no-tests=error)

# ---- Sanitizers: the first report of either ends the test that made it. The
# leak suppressions name the GL driver's own allocations, none of ours.
cmake -S . -B build-asan -DVYR_WERROR=ON -DVYR_SANITIZE=address,undefined
cmake --build build-asan -j2
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:abort_on_error=0"
export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
(cd build-asan && ctest --output-on-failure --no-tests=error)
