#!/usr/bin/env bash
# check_exports.sh LIBRARY LIST: the names LIBRARY defines in its dynamic
# table (nm -DC --defined-only, the linker's own section markers left out)
# must be exactly those of LIST (one name a line; '#' starts a comment).
# With UPDATE=1 the list is rewritten from the library instead, keeping its
# leading comment block.
set -euo pipefail
lib=$1 list=$2
actual=$(nm -DC --defined-only "$lib" | sed -E 's/^[0-9a-fA-F]+ [A-Za-z] //' \
  | grep -vxE '_edata|_end|__bss_start|_init|_fini' | LC_ALL=C sort -u)
if [ "${UPDATE:-0}" = 1 ]; then
  { sed -n '/^#/!q;p' "$list"; printf '%s\n' "$actual"; } > "$list.new" && mv "$list.new" "$list"
  exit 0
fi
expected=$(sed -e 's/#.*//' -e 's/[[:space:]]*$//' "$list" | grep -v '^$' | LC_ALL=C sort -u)
if ! out=$(diff <(printf '%s\n' "$expected") <(printf '%s\n' "$actual")); then
  echo "$lib exports differ from $list (< only in the list, > only in the library):"
  printf '%s\n' "$out" | grep '^[<>]'
  echo "A deliberate change of the interface updates the list (UPDATE=1 $0 $lib $list)."
  exit 1
fi
echo "$lib: $(printf '%s\n' "$actual" | wc -l) names, as listed"
