#!/usr/bin/env bash
# Sets up a fresh machine and runs the whole suite: every test through CTest under the
# release preset and under the asan preset (AddressSanitizer + UndefinedBehaviorSanitizer).
#   bash scripts/test.sh
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh release asan

jobs=$(nproc 2>/dev/null || echo 2)
status=0

# Fuzz first, so that the test runner's summary closes the output.
if [ -f scripts/fuzz.sh ]; then
  echo "=== fuzz: bounded runs"
  bash scripts/fuzz.sh --ci || status=1
fi

for preset in release asan; do
  echo "=== tests: $preset"
  if ! ctest --preset "$preset" -j "$jobs"; then
    status=1
  fi
done
exit $status
