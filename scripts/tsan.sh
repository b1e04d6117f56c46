#!/usr/bin/env bash
# By hand, not part of the test command: the frei0r module's threaded tests
# (instances made, drawn and destroyed on different threads, two contexts)
# and the concurrent first use of the process-wide state, built with
# ThreadSanitizer in ./build-tsan. The GL driver's own frames are suppressed
# by name (tests/sanitizers/tsan.supp); a report in our code fails the run.
# FFmpeg and melt are not built with the sanitizer: their cases are left out.
set -euo pipefail
cd -P "$(dirname "${BASH_SOURCE[0]}")/.."

cmake -S . -B build-tsan -DVYR_WERROR=ON -DVYR_SANITIZE=thread
cmake --build build-tsan -j2 --target test_frei0r_module test_target_pool vyr_lumiweave vyr-render VyrPassthrough
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/sanitizers/tsan.supp"
build-tsan/tests/test_frei0r_module --gtest_brief=1 --gtest_filter='Frei0rModule.*'
build-tsan/tests/test_target_pool --gtest_brief=1 --gtest_filter='FreeAtUnloadThreads.*'
