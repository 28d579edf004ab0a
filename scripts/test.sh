#!/usr/bin/env bash
# Installs what the build needs, checks the formatting, builds everything with clang under
# AddressSanitizer and UndefinedBehaviorSanitizer (warnings are errors), and runs the whole suite,
# fuzz runs included. JOBS limits the parallel build and test jobs on a shared machine. Each step
# says what it is doing first, as the first build takes a while.
set -euo pipefail
cd "$(dirname "$0")/.."
step() { echo "== $*"; }
step "Installing the packages the build needs (those missing)"
bash scripts/install-deps.sh
step "Checking the formatting"
bash scripts/check-format.sh
BUILD=${BUILD_DIR:-build-test}
step "Configuring $BUILD (clang, AddressSanitizer and UndefinedBehaviorSanitizer)"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DBRIVELL_WERROR=ON -DBRIVELL_SANITIZE=ON -DBRIVELL_FUZZ=ON >/dev/null
step "Building everything in $BUILD (the first time takes many minutes)"
cmake --build "$BUILD" ${JOBS:+-j"$JOBS"}

# The resource cache and its loader thread, and the console that every thread writes to, once more
# under ThreadSanitizer, which cannot share a build with AddressSanitizer: a second build of the
# core tests only.
step "Configuring and building $BUILD-tsan (ThreadSanitizer, the core tests)"
cmake -S . -B "$BUILD-tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DBRIVELL_WERROR=ON -DBRIVELL_TSAN=ON >/dev/null
cmake --build "$BUILD-tsan" --target core_tests ${JOBS:+-j"$JOBS"}
step "Running the resource cache and console tests under ThreadSanitizer"
if ! TSAN_OPTIONS=halt_on_error=1 "$BUILD-tsan/tests/core/core_tests" \
        --gtest_filter='ResourceManager.*:Ani.*:AniInstance.*:Console.*' >"$BUILD-tsan/cache-tests.log" 2>&1; then
    cat "$BUILD-tsan/cache-tests.log"
    echo "Resource cache and console tests failed under ThreadSanitizer"
    exit 1
fi
echo "Resource cache and console tests passed under ThreadSanitizer"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
step "Running every test"
ctest --test-dir "$BUILD" --output-on-failure -j"${JOBS:-$(nproc)}" || status=$?

# ctest names skipped tests without the reason they gave; their output, kept in its log, has it.
log="$BUILD/Testing/Temporary/LastTest.log"
if [ -f "$log" ]; then
    awk '/^ *[0-9]+\/[0-9]+ Test: / { name = $3 }
         /: Skipped$/ { reason = ""
                        while ((getline line) > 0 && line !~ /^\[  SKIPPED \]/)
                            reason = reason (reason == "" ? "" : " ") line
                        print "Skipped " name ": " reason }' "$log"
fi
exit "$status"
