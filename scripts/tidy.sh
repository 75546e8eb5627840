#!/usr/bin/env bash
# clang-tidy over the Qt-free core with the checks in .clang-tidy; any finding
# fails. Takes the build folder whose compile_commands.json to use.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/ci}"
if [ ! -f "$build/compile_commands.json" ]; then
  echo "tidy: $build/compile_commands.json is missing; configure the build first" >&2
  exit 2
fi
jobs="$(nproc)"
run-clang-tidy -p "$build" -j "$jobs" -quiet "$PWD/src/(cli|clocks|link|platform|settings|site|tftp)/[^/]*\\.cpp$"
