#!/usr/bin/env bash
# The tree's format (.clang-format: Google style at 120 columns). Without an
# argument it checks every C++ file git knows and names the ones that differ;
# --fix rewrites them in place.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
if ! clang-format --dry-run -Werror "${files[@]}" 2>/tmp/marindo-format.$$; then
  grep -o '^[^:]*:' /tmp/marindo-format.$$ | sort -u | sed 's/:$//; s/^/format: differs from .clang-format: /' >&2
  rm -f /tmp/marindo-format.$$
  echo "format: run scripts/format.sh --fix" >&2
  exit 1
fi
rm -f /tmp/marindo-format.$$
