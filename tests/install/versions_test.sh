#!/usr/bin/env bash
# versions_test.sh VERSION LIBKORVEL LIBPYRELLE LIBUTILITY KORVEL_CLI PYRELLE_CLI
set -uo pipefail
version=$1 major=${1%%.*}
shift
fail() { echo "FAIL: $*"; exit 1; }
for lib in "$1" "$2" "$3"; do
  name=$(basename "$lib"); name=${name%%.so*}
  soname=$(readelf -d "$lib" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  [ "$soname" = "$name.so.$major" ] || fail "$lib: SONAME '$soname', not $name.so.$major"
  dir=$(dirname "$lib")
  [ "$(readlink -f "$dir/$name.so")" = "$(readlink -f "$lib")" ] || fail "$dir/$name.so is not a link to $lib"
  [ "$(readlink -f "$dir/$soname")" = "$(readlink -f "$lib")" ] || fail "$dir/$soname is not a link to $lib"
done
for cli in "$4" "$5"; do
  out=$("$cli" --version) || fail "$cli --version failed"
  [ "$out" = "$(basename "$cli") $version" ] || fail "$cli --version: '$out'"
done
echo "ok"
