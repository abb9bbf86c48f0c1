#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz preset: clang 14, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each one for a bounded time.
#   bash scripts/fuzz.sh            300 seconds per target
#   bash scripts/fuzz.sh --ci       45 seconds per target
#   bash scripts/fuzz.sh 600        the given number of seconds per target
# Exits non-zero when a target crashes, leaks, times out or fails to build. Inputs that
# found a fault are kept in build/fuzz/artifacts/; corpora grow in build/fuzz/corpus/
# (seeds are read from fuzz/corpus/<target>/ when that exists).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=300
case "${1:-}" in
  --ci) seconds=45 ;;
  '') ;;
  *[!0-9]*) echo "usage: $0 [--ci | seconds]" >&2; exit 2 ;;
  *) seconds=$1 ;;
esac

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j2

status=0
mkdir -p build/fuzz/artifacts
for target in build/fuzz/bin/*_fuzz; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus=build/fuzz/corpus/$name
  mkdir -p "$corpus"
  dirs=("$corpus")
  if [ -d "fuzz/corpus/$name" ]; then
    dirs+=("fuzz/corpus/$name")
  fi
  echo "=== $name: ${seconds}s"
  if ! "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="build/fuzz/artifacts/$name-" "${dirs[@]}"; then
    echo "=== $name: FAILED" >&2
    status=1
  fi
done
exit $status
