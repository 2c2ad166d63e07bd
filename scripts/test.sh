#!/usr/bin/env bash
# Builds everything and runs every test suite. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

status=0
if [[ -f ui/package.json ]]; then
  # The runner loads vite.config.ts in place (the default loader writes below node_modules).
  (cd ui && npm run --silent typecheck && npm run --silent lint && npm run --silent format:check &&
    npm test --silent -- --configLoader runner) || status=1
fi

# The C++ sources in the repository's format (.clang-format).
git ls-files -z -- '*.cpp' '*.hpp' | xargs -0 clang-format --dry-run -Werror || status=1

cmake --preset default
cmake --build --preset default
ctest --preset default -j"$(nproc)" || status=1
scripts/lint.sh || status=1

# Every build type builds: the Release type too (optimised as shipped; the program only).
cmake --preset release >/dev/null
cmake --build --preset release || status=1

# Each build tree embeds a page built from its own settings: a second tree with another release
# store holds its own, and the default tree still holds the default one afterwards.
page_check=build-page-check
cmake -S . -B "$page_check" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQS_BUILD_BENCH=OFF \
  -DQS_RELEASE_STORE_BASE_URL=http://127.0.0.1:9 >/dev/null
cmake --build "$page_check" --target embedded_page_test
ctest --test-dir "$page_check" -R '^embedded_page_test$' --output-on-failure || status=1
cmake --build --preset default
ctest --preset default -R '^embedded_page_test$' || status=1

# The concurrency primitives and the shared state again under ThreadSanitizer.
tsan_tests=(runtime_test state_test command_table_test dispatcher_test)
cmake --preset tsan >/dev/null
cmake --build --preset tsan --target "${tsan_tests[@]}"
ctest --preset tsan -R "^($(IFS='|'; echo "${tsan_tests[*]}"))\$" || status=1

# --- Windows build (preset win64) -----------------------------------------------------------
# The platform layer cross-built with mingw-w64, its tests run through Wine in a fresh prefix in
# the build tree, without a display (the test preset sets WINEPREFIX, WINEDEBUG=-all and unsets
# DISPLAY). The prefix is made once before the tests so that they do not race to make it, and the
# Wine server is waited for at the end, so that nothing of Wine outlives the run.
win64_start=$SECONDS
cmake --preset win64 >/dev/null
cmake --build --preset win64
win64_prefix="$PWD/build-win64/wine-prefix"
rm -rf "$win64_prefix"
env -u DISPLAY -u WAYLAND_DISPLAY WINEPREFIX="$win64_prefix" WINEDEBUG=-all wineboot -i </dev/null >/dev/null 2>&1 || status=1
ctest --preset win64 -j"$(nproc)" || status=1
WINEPREFIX="$win64_prefix" wineserver -w || true
echo "win64 build and tests: $((SECONDS - win64_start)) s"
# --- end of the Windows build -----------------------------------------------------------------

if [[ -x e2e/run.sh ]]; then
  e2e/run.sh || status=1
fi

exit $status
