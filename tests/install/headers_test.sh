#!/usr/bin/env bash
# headers_test.sh PREFIX NAME_SUFFIX: every installed header stands alone:
# it compiles on its own with the flags of the installed pkg-config files,
# and it does not send the reader to documentation that is not installed.
set -uo pipefail
prefix=$1 suffix=$2
fail() { echo "FAIL: $*"; exit 1; }
pc=$(find "$prefix" -name "korvel$suffix.pc" -path '*/pkgconfig/*' | head -n 1)
[ -n "$pc" ] || fail "no korvel$suffix.pc below $prefix"
export PKG_CONFIG_PATH
PKG_CONFIG_PATH=$(dirname "$pc")
flags=$(pkg-config --cflags "korvel$suffix" "pyrelle$suffix" "vso_hwe$suffix") || fail "pkg-config"
root=$(pkg-config --variable=includedir "korvel$suffix")
mapfile -t headers < <(cd "$root" && find . -name '*.h' | sed 's|^\./||' | sort)
[ "${#headers[@]}" -gt 10 ] || fail "only ${#headers[@]} headers below $root"
if grep -ln 'README' "${headers[@]/#/$root/}"; then
  fail "headers that refer to the README, which is not installed"
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
for h in "${headers[@]}"; do
  # utility.h is reached through the logging package's own include path.
  name=$h
  case $h in korvel/private/utility.h) name=utility.h ;; esac
  printf '#include <%s>\n#include <%s>\n' "$name" "$name" >"$work/t.cpp"
  # shellcheck disable=SC2086
  if ! g++ -std=c++17 -fsyntax-only -Wall -Werror $flags "$work/t.cpp" 2>"$work/err"; then
    echo "$h does not compile on its own (or twice):"; cat "$work/err"; failed=1
  fi
done
[ "$failed" -eq 0 ] || exit 1
echo "ok: ${#headers[@]} headers"
