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
# Run in place, a program or library searches no empty run-path entry (the
# loader would read it as the folder the program is started from).
for f in "$1" "$2" "$3" "$4" "$5"; do
  runpath=$(readelf -d "$f" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
  case ":$runpath:" in *::*) fail "$f: run path '$runpath' has an empty entry" ;; esac
done
for cli in "$4" "$5"; do
  out=$("$cli" --version) || fail "$cli --version failed"
  [ "$out" = "$(basename "$cli") $version" ] || fail "$cli --version: '$out'"
done
echo "ok"
