#!/usr/bin/env bash
# Builds everything and runs every test suite. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

status=0
if [[ -f ui/package.json ]]; then
  (cd ui && npm run --silent typecheck && npm run --silent lint && npm test --silent) || status=1
fi

cmake --preset default
cmake --build --preset default
ctest --preset default -j"$(nproc)" || status=1

# The concurrency primitives and the shared state again under ThreadSanitizer.
tsan_tests=(runtime_test state_test command_table_test)
cmake --preset tsan >/dev/null
cmake --build --preset tsan --target "${tsan_tests[@]}"
ctest --preset tsan -R "^($(IFS='|'; echo "${tsan_tests[*]}"))\$" || status=1

if [[ -x e2e/run.sh ]]; then
  e2e/run.sh || status=1
fi

exit $status
