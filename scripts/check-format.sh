#!/usr/bin/env bash
# Checks that the C++ sources of src/, tests/, bench/ and examples/ are as
# clang-format 14 leaves them with the project's .clang-format; names each
# file that is not, with the change it would make, and fails.
#
#   check-format.sh           check
#   check-format.sh --fix     format those files in place
set -euo pipefail
cd "$(dirname "$0")/.."
tool=${CASELIFT_CLANG_FORMAT:-clang-format-14}
command -v "$tool" >/dev/null || { echo "check-format: $tool is missing (debian-packages/tests.txt)" >&2; exit 1; }

mapfile -d '' files < <(find src tests bench examples -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' \) -print0 | sort -z)
off=0
for f in "${files[@]}"; do
  if ! "$tool" --style=file "$f" | cmp -s - "$f"; then
    if [ "${1:-}" = --fix ]; then
      "$tool" --style=file -i "$f"
      echo "formatted: $f"
    else
      echo "not formatted: $f"
      "$tool" --style=file "$f" | diff -u "$f" - | head -n 20 || true
      off=$((off + 1))
    fi
  fi
done
if [ $off -gt 0 ]; then
  echo "check-format: $off of ${#files[@]} files differ from clang-format's layout (scripts/check-format.sh --fix)" >&2
  exit 1
fi
echo "check-format: ${#files[@]} files formatted"
