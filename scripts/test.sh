#!/usr/bin/env bash
# The test command: installs what is missing, builds everything with warnings
# as errors in ./build-ci and runs every test through CTest; builds and checks
# the Windows zip and the Debian package; then builds
# everything again with AddressSanitizer and UndefinedBehaviorSanitizer in
# ./build-asan and runs every test there, and runs the fuzzer of the release
# build under valgrind's memcheck.
set -euo pipefail
cd -P "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/install-deps.sh
cmake --preset ci
cmake --build --preset ci

# ---- Windows: the DLL cross-built with MinGW-w64 and run under Wine; its
# answers are compared with those of the Linux build above.
bash scripts/test-windows.sh
# ----

ctest --preset ci

# ---- The Debian package: built, checked with lintian, installed, found by
# FFmpeg, melt and GStreamer, removed.
bash scripts/test-packages.sh build-ci

# ---- Sanitizers: the whole suite again, built with AddressSanitizer and
# UndefinedBehaviorSanitizer in ./build-asan; the first report of either ends
# the program that made it, which fails its test. Leaks are checked at every
# program's exit, with only the GL driver's own libraries suppressed
# (tests/sanitizers/lsan.supp). intercept_tls_get_addr=0: this runtime guesses
# the bounds of a loaded module's thread-local block from a header that glibc
# no longer writes; when the block happens to start 16 bytes past a page the
# guess is garbage and the leak check crashes scanning it ("Tracer caught
# signal 11", test_debris_layer under CTest every time). Without the guess the
# blocks are still heap blocks of the dynamic linker's, reached from the
# thread's TLS vector, and the suite reports nothing more.
sanitizer_start=$(date +%s)
cmake -S . -B build-asan -DVYR_WERROR=ON -DVYR_SANITIZE=address,undefined
cmake --build build-asan -j2
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:intercept_tls_get_addr=0"
export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/lsan.supp"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
ctest --test-dir build-asan --output-on-failure --no-tests=error
# More seeds of the fuzzer than CTest runs, at another frame size and into
# an RGBA8 host framebuffer, which the driver draws and blits into by other
# code than the float one CTest's seeds use.
build-asan/tests/fuzz_host_interface --seed 3 --seeds 2 --calls 4000 --size 96x54 --host-colour rgba8
unset ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS

# ---- Memcheck: the release build's fuzzer under valgrind, which also sees
# writes made by code the sanitizers do not instrument (the GL driver reached
# through the plug-in's calls). Slow: one seed, a small frame, few calls.
LP_NUM_THREADS=0 valgrind --error-exitcode=1 --suppressions=tests/valgrind.supp --quiet \
  build-ci/tests/fuzz_host_interface --seed 5 --calls "${VYR_MEMCHECK_CALLS:-80}" --instances 2 --size 32x16 \
  --host-colour rgba8
echo "test.sh: sanitizer and memcheck steps took $(( $(date +%s) - sanitizer_start )) s"
