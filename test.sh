#!/usr/bin/env bash
# Installs what is missing, builds the tests and the fuzz targets with clang,
# AddressSanitizer and UBSan and runs the tests, builds the Release configuration (GCC)
# with tests and benchmarks, runs its tests and each benchmark once, then runs every fuzz
# target of the sanitizer build for a short fixed budget.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/common.sh
zorna_stage "packages" zorna_install_packages "${ZORNA_PACKAGES[@]}"
zorna_ccache_env
jobs="$(zorna_jobs)"

# One clang build for the tests and the fuzz targets. A folder configured earlier with
# another compiler starts afresh: CMake alone would drop the options given here.
sanitizer_build() {
  if [ -f build/test/CMakeCache.txt ] && ! grep -q '^CMAKE_CXX_COMPILER:.*clang++$' build/test/CMakeCache.txt; then
    rm -rf build/test/CMakeCache.txt build/test/CMakeFiles
  fi
  cmake -S . -B build/test -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=Debug -DZORNA_SANITIZE=ON -DCMAKE_CXX_FLAGS_DEBUG="-O1 -gline-tables-only" \
    -DCMAKE_C_FLAGS_DEBUG="-O1 -gline-tables-only" >/dev/null
  zorna_fresh_precompiled build/test
  cmake --build build/test -j "$jobs"
}
# intercept_tls_get_addr=0: clang 14's runtime takes a dynamic TLS block that starts 16
# bytes into a page for an old glibc's, reads a bogus range from before it, and the leak
# scan at exit crashes ("Tracer caught signal 11") now and then.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
sanitizer_tests() {
  rm -rf build/test/test-results
  ctest --test-dir build/test --output-on-failure -j "$jobs"
  zorna_test_counts build/test/test-results
}

# ThreadSanitizer over the tests whose code runs on several threads (ctest label
# "threaded"), in a folder of its own where only the target threaded_tests is built.
tsan_tests() {
  cmake -S . -B build/tsan -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=Debug -DZORNA_TSAN=ON -DCMAKE_CXX_FLAGS_DEBUG="-O1 -gline-tables-only" \
    -DCMAKE_C_FLAGS_DEBUG="-O1 -gline-tables-only" >/dev/null
  zorna_fresh_precompiled build/tsan
  cmake --build build/tsan --target threaded_tests -j "$jobs"
  TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build/tsan -L threaded --output-on-failure -j "$jobs"
}

# The Release configuration must compile and pass too (GCC warns differently at -O3),
# and every benchmark runs once so none of them rots.
release_build() {
  cmake -S . -B build/release-check -G Ninja -DCMAKE_BUILD_TYPE=Release -DZORNA_BENCH=ON >/dev/null
  zorna_fresh_precompiled build/release-check
  cmake --build build/release-check -j "$jobs"
}
release_tests() {
  rm -rf build/release-check/test-results
  ctest --test-dir build/release-check --output-on-failure -j "$jobs" >build/release-check/ctest.log 2>&1 \
    || {
      grep -v "Passed" build/release-check/ctest.log | tail -n 80
      # The cases themselves: the tail above may hold only the summary.
      grep -E '^\[  FAILED  \]|Failure$|^[^ ]+:[0-9]+: (error|Failure)' build/release-check/ctest.log | sort -u | head -n 40
      echo "the Release tests failed"
      return 1
    }
  echo "Release: $(zorna_test_counts build/release-check/test-results)"
}
# The benchmarks and fuzz targets, as the tests do, keep documents, settings, saves,
# caches (compiled shaders) and the runtime folder in the build tree's test home, never
# the user's.
own_folders() {
  local home="$PWD/$1/test-home"
  mkdir -p "$home/Documents" "$home/data" "$home/config" "$home/cache" "$home/run"
  chmod 700 "$home/run"
  export XDG_DOCUMENTS_DIR="$home/Documents" XDG_DATA_HOME="$home/data" \
    XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/run"
}

# A benchmark that errors or skips fails the stage as a crash does: Google Benchmark
# exits 0 then, and its row would pass for a figure.
benchmarks() (
  echo "running each benchmark once"
  own_folders build/release-check
  ZORNA_HEADLESS=1 SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy \
    python3 scripts/bench_once.py --log build/release-check/bench.log \
    --json build/release-check/bench.json build/release-check/bench/zorna_bench
)

# Fuzzing: the libFuzzer targets of the sanitizer build; each gets a fixed budget. The
# memory limit is small so that a size a file claims, honoured before it is checked,
# fails the run instead of passing slowly. ASan keeps 256 MiB of freed blocks by
# default, which would count against that limit.
export ZORNA_FUZZ_WORK=build/test/fuzz-work
export ZORNA_FUZZ_BUDGET="${ZORNA_FUZZ_SECONDS:-10}"
# One target per core, each with its own budget, corpus copy, limits and log.
fuzz_one() {
  local target="$1" name work
  name=$(basename "$target")
  work="$ZORNA_FUZZ_WORK/$name"
  rm -rf "$work" "$work"-* && mkdir -p "$work"
  cp -r "tests/fuzz/corpus/$name/." "$work/" 2>/dev/null || true
  echo "fuzzing $name for ${ZORNA_FUZZ_BUDGET}s"
  ASAN_OPTIONS="$ASAN_OPTIONS:quarantine_size_mb=64" \
    ZORNA_HEADLESS=1 ZORNA_QUIET=1 ZORNA_TRANSCRIPT=/dev/null "$target" -max_total_time="$ZORNA_FUZZ_BUDGET" \
    -timeout=10 -rss_limit_mb=512 -malloc_limit_mb=512 -artifact_prefix="$work-" -print_final_stats=0 "$work" \
    >"$ZORNA_FUZZ_WORK/$name.log" 2>&1 || touch "$ZORNA_FUZZ_WORK/$name.failed"
}
export -f fuzz_one
fuzzing() (
  own_folders build/test
  mkdir -p "$ZORNA_FUZZ_WORK" && rm -f "$ZORNA_FUZZ_WORK"/*.failed
  find build/test/tests/fuzz -maxdepth 1 -name '*_fuzz' -type l | sort \
    | xargs -r -P "$jobs" -I{} bash -c 'fuzz_one "$1"' _ {}
  local failed=0 mark name
  for mark in "$ZORNA_FUZZ_WORK"/*.failed; do
    [ -e "$mark" ] || continue
    name=$(basename "$mark" .failed)
    tail -n 60 "$ZORNA_FUZZ_WORK/$name.log"
    echo "fuzz target $name failed; reproducer: $(ls "$ZORNA_FUZZ_WORK/$name"-* 2>/dev/null || echo none written)"
    failed=1
  done
  [ "$failed" = 0 ] || return 1
  echo "fuzzing clean"
)

zorna_stage "sanitizer build" sanitizer_build
zorna_stage "sanitizer tests" sanitizer_tests
zorna_stage "ThreadSanitizer tests" tsan_tests
zorna_stage "Release build" release_build
zorna_stage "Release tests" release_tests
zorna_stage "benchmarks" benchmarks
zorna_stage "fuzzing" fuzzing
