#!/usr/bin/env bash
# Fails when a C++ file of the tree is not formatted by the checked-in .clang-format; names the files.
# Run `scripts/format` to format them.
set -u
root=${1:?source tree}
formatter=${CLANG_FORMAT:-clang-format}
if ! command -v "$formatter" >/dev/null 2>&1; then
  echo "check_format: $formatter is not installed (scripts/setup installs it)"
  exit 1
fi
cd "$root" || exit 1
status=0
while IFS= read -r -d '' file; do
  if ! "$formatter" --dry-run --Werror "$file" >/dev/null 2>&1; then
    echo "not formatted: $file"
    status=1
  fi
done < <(find src tests bench -type f \( -name '*.cpp' -o -name '*.h' \) -not -path 'tests/data/*' -print0 | sort -z)
exit $status
