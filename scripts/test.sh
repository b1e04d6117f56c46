#!/usr/bin/env bash
# The test command: installs what is missing, builds everything with warnings
# as errors in ./build-ci and runs every test through CTest; then builds the
# plug-in, the fuzzer and the extremes table again with AddressSanitizer and
# UndefinedBehaviorSanitizer in ./build-asan and runs those two there.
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

# ---- Sanitizers: the first report of either ends the program that made it.
# Leak checking is off here: the GL driver leaves one allocation made from a
# module it has already unloaded, which no suppression can name (see
# tests/sanitizers/lsan.supp for running with leaks checked).
cmake -S . -B build-asan -DVYR_WERROR=ON -DVYR_SANITIZE=address,undefined
cmake --build build-asan -j2 --target VyrLumiweave fuzz_host_interface test_extremes
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
build-asan/tests/fuzz_host_interface --seed 1 --calls 20000
build-asan/tests/test_extremes
