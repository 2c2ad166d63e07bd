#!/usr/bin/env bash
# Builds everything and runs every test suite.
#
# One rule for failures: every step runs, and a failed step is recorded with its exit status while
# the run goes on; a step that needs what a failed step makes (the tests of a tree that did not
# build, for example) is not run but reported as skipped, so no stale binary is tested. At the end
# the failures and the skipped steps are listed, and the exit status is 1 if there was any.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1

failed=()
skipped=()

# step <name> <command...>: runs the command; a failure is recorded under the name. Answers the
# command's success, so that dependent steps can be run only after it.
step() {
  local name=$1
  shift
  echo "==> $name"
  "$@"
  local status=$?
  ((status == 0)) && return 0
  failed+=("$name (exit $status)")
  echo "==> $name failed (exit $status)" >&2
  return 1
}

# quiet <command...>: the command without its standard output.
# shellcheck disable=SC2317 # called through step
quiet() { "$@" >/dev/null; }

# skip <name...>: steps not run because one they need failed.
skip() { skipped+=("$@"); }

summary() {
  echo
  if ((${#failed[@]} == 0 && ${#skipped[@]} == 0)); then
    echo "test.sh: every step passed"
    exit 0
  fi
  local s
  for s in "${failed[@]}"; do echo "test.sh: FAILED  $s"; done
  for s in "${skipped[@]}"; do echo "test.sh: SKIPPED $s (a step it needs failed)"; done
  exit 1
}

# Everything else needs the packages and the page's modules.
if ! step "install dependencies" scripts/install-deps.sh; then
  skip "everything else"
  summary
fi

if [[ -f ui/package.json ]]; then
  # The runner loads vite.config.ts in place (the default loader writes below node_modules).
  step "page: type check" bash -c 'cd ui && npm run --silent typecheck'
  step "page: lint" bash -c 'cd ui && npm run --silent lint'
  step "page: format check" bash -c 'cd ui && npm run --silent format:check'
  step "page: tests" bash -c 'cd ui && npm test --silent -- --configLoader runner'
fi

# The C++ sources in the repository's format (.clang-format).
step "C++ format check" bash -c "git ls-files -z -- '*.cpp' '*.hpp' | xargs -0 clang-format --dry-run -Werror"

default_built=0
if step "default: configure" cmake --preset default; then
  if step "default: build" cmake --build --preset default; then
    default_built=1
    step "default: tests" ctest --preset default -j"$(nproc)"
    # clang-tidy reads the tree's compile commands and the sources it generates.
    step "lint (clang-tidy)" scripts/lint.sh
  else
    skip "default: tests" "lint (clang-tidy)"
  fi
else
  skip "default: build" "default: tests" "lint (clang-tidy)"
fi

# Every build type builds: the Release type too (optimised as shipped; the program only).
if step "release: configure" quiet cmake --preset release; then
  step "release: build" cmake --build --preset release
else
  skip "release: build"
fi

# Each build tree embeds a page built from its own settings: a second tree with another release
# store holds its own, and the default tree still holds the default one afterwards.
page_check=build-page-check
if step "second store: configure" quiet cmake -S . -B "$page_check" -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug -DQS_BUILD_BENCH=OFF -DQS_RELEASE_STORE_BASE_URL=http://127.0.0.1:9; then
  if step "second store: build" cmake --build "$page_check" --target embedded_page_test; then
    step "second store: embedded page" \
      ctest --test-dir "$page_check" -R '^embedded_page_test$' --output-on-failure
  else
    skip "second store: embedded page"
  fi
else
  skip "second store: build" "second store: embedded page"
fi
if ((default_built)); then
  if step "default: rebuild after the second store" cmake --build --preset default; then
    step "default: embedded page" ctest --preset default -R '^embedded_page_test$'
  else
    skip "default: embedded page"
  fi
else
  skip "default: rebuild after the second store" "default: embedded page"
fi

# The concurrency primitives, the shared state and the crash client's upload thread again under
# ThreadSanitizer.
tsan_tests=(runtime_test state_test command_table_test dispatcher_test qs_crash_test)
if step "tsan: configure" quiet cmake --preset tsan; then
  if step "tsan: build" cmake --build --preset tsan --target "${tsan_tests[@]}"; then
    step "tsan: tests" ctest --preset tsan -R "^($(IFS='|'; echo "${tsan_tests[*]}"))\$"
  else
    skip "tsan: tests"
  fi
else
  skip "tsan: build" "tsan: tests"
fi

# --- Windows build (preset win64) -----------------------------------------------------------
# The platform layer cross-built with mingw-w64, its tests run through Wine in a fresh prefix in
# the build tree, without a display (the test preset sets WINEPREFIX, WINEDEBUG=-all and unsets
# DISPLAY). The prefix is made once before the tests so that they do not race to make it, and the
# Wine server is waited for at the end, so that nothing of Wine outlives the run.
win64_start=$SECONDS
win64_prefix="$PWD/build-win64/wine-prefix"
if ! step "win64: configure" quiet cmake --preset win64; then
  skip "win64: build" "win64: tests"
elif ! step "win64: build" cmake --build --preset win64; then
  skip "win64: tests"
else
  rm -rf "$win64_prefix"
  if step "win64: Wine prefix" env -u DISPLAY -u WAYLAND_DISPLAY WINEPREFIX="$win64_prefix" \
    WINEDEBUG=-all wineboot -i </dev/null >/dev/null 2>&1; then
    step "win64: tests" ctest --preset win64 -j"$(nproc)"
  else
    skip "win64: tests"
  fi
  WINEPREFIX="$win64_prefix" wineserver -w || true
fi
echo "win64 build and tests: $((SECONDS - win64_start)) s"
# --- end of the Windows build -----------------------------------------------------------------

# The end-to-end checks run the default tree's program (and build the demo tree themselves).
if [[ -x e2e/run.sh ]]; then
  if ((default_built)); then
    step "end-to-end" e2e/run.sh
  else
    skip "end-to-end"
  fi
fi

summary
