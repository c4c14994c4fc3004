#!/usr/bin/env bash
# Fails when a C++ file under src, tests, bench or tools is not formatted as .clang-format
# says, and names those files. With --fix it formats them in place instead.
# Uses the clang-format that scripts/install-deps.sh installs (CLANG_FORMAT overrides it):
# another version formats some constructs differently.
set -euo pipefail
cd "$(dirname "$0")/.."

clang_format=${CLANG_FORMAT:-clang-format-14}
if ! command -v "$clang_format" >/dev/null; then
  echo "check-format: $clang_format not found (scripts/install-deps.sh installs it)" >&2
  exit 2
fi

# Tracked and new files alike, never what the build or .gitignore leaves.
files=()
while IFS= read -r -d '' file; do
  [ -f "$file" ] && files+=("$file")
done < <(git ls-files -z --cached --others --exclude-standard -- src tests bench tools |
  grep -zE '\.(h|hpp|cpp|cc|cxx)$' || true)
if [ ${#files[@]} -eq 0 ]; then
  echo "check-format: no C++ files found" >&2
  exit 2
fi

if [ "${1:-}" = "--fix" ]; then
  "$clang_format" -i "${files[@]}"
  echo "check-format: formatted ${#files[@]} files"
  exit 0
fi

if report=$("$clang_format" --dry-run --Werror "${files[@]}" 2>&1); then
  echo "check-format: ${#files[@]} files formatted as .clang-format says"
  exit 0
fi
drifted=$(grep -oE '^[^:]+:[0-9]+:[0-9]+: error' <<<"$report" | cut -d: -f1 | sort -u || true)
if [ -z "$drifted" ]; then
  echo "$report" >&2
  exit 1
fi
echo "check-format: $(wc -l <<<"$drifted") of ${#files[@]} files differ from .clang-format:" >&2
sed 's/^/  /' <<<"$drifted" >&2
echo "Run scripts/check-format.sh --fix (or $clang_format -i FILE) and look at the diff." >&2
exit 1
