#!/usr/bin/env bash
# The conversion engine is loaded at run time, not linked: neither korvel-cli
# nor libkorvel.so needs FFmpeg or libconvert.so to start, the engine found
# beside libkorvel.so reads a stream, and a libkorvel.so without the engine
# beside it answers "cannot open" instead of failing to load.
# engine_absent_test.sh KORVEL_CLI LIBKORVEL MEDIA
set -uo pipefail
cli=$1
lib=$2
media=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

for f in "$cli" "$lib"; do
  needed=$(readelf -d "$f" | grep NEEDED) || fail "readelf $f"
  if grep -Eq 'libav|libsw|libconvert' <<<"$needed"; then
    fail "$f links the engine or FFmpeg: $needed"
  fi
done

out=$("$cli" subtitle show "$media" --stream 0 --size 320x240 2.0 2>&1) || fail "show with the engine: $out"
grep -q '^2 s: kind 2' <<<"$out" || fail "the engine did not read the stream: $out"

# The copy is found first (LD_LIBRARY_PATH precedes the run path) and has
# no libconvert.so beside it; it is copied under its SONAME, the name the
# loader looks for.
soname=$(readelf -d "$lib" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
cp "$lib" "$work/${soname:-$(basename "$lib")}"
out=$(LD_LIBRARY_PATH="$work" "$cli" subtitle show "$media" --stream 0 --size 320x240 2.0 2>&1)
rc=$?
[ "$rc" -eq 1 ] || fail "show without the engine: exit $rc, $out"
grep -q '^korvel-cli: cannot open ' <<<"$out" || fail "show without the engine: $out"
echo "ok"
