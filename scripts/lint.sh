#!/usr/bin/env bash
# clang-tidy with the repository's checks (.clang-tidy) over our C++ sources, against the default
# build's compile_commands.json. Needs a configured default build (scripts/test.sh makes one).
set -euo pipefail
cd "$(dirname "$0")/.."

tidy=clang-tidy-19
[[ -f build/compile_commands.json ]] || { echo "lint: build/compile_commands.json is missing; configure first" >&2; exit 1; }

# Asio recognises clang's coroutine support only when told; the GCC-only warning flags of the
# build are unknown to clang and are not ours to check.
run-clang-tidy-19 -p build -quiet -j "$(nproc)" -clang-tidy-binary "$tidy" \
  -extra-arg=-DASIO_HAS_CO_AWAIT=1 -extra-arg=-DASIO_HAS_STD_COROUTINE=1 \
  -extra-arg=-Wno-unknown-warning-option \
  "^$PWD/(src|platform|tools|config)/" >build/clang-tidy.log 2>&1 || {
  grep -E 'error:|warning:' build/clang-tidy.log | sort -u >&2
  echo "lint: clang-tidy found the problems above (whole log: build/clang-tidy.log)" >&2
  exit 1
}
echo "lint: clang-tidy found nothing"
