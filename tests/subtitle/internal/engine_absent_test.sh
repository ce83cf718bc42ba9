#!/usr/bin/env bash
# The conversion engine is loaded at run time, not linked: neither korvel-cli
# nor libkorvel.so needs FFmpeg or libconvert.so to start; the engine found
# beside the real libkorvel.so reads a stream, also when the library is
# reached through a link in another folder; a libkorvel.so without the engine
# beside it says so (the library in one level-2 line, korvel-cli in its
# message) instead of failing to load or answering "cannot open".
# engine_absent_test.sh KORVEL_CLI LIBKORVEL MEDIA INTERNAL_SUBTITLE_TEST
set -uo pipefail
cli=$1
lib=$2
media=$3
tests=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The programs' temporary files go to a folder of this run's own, so that
# runs at once never meet there.
mkdir "$work/tmp" && export TMPDIR="$work/tmp"
fail() { echo "FAIL: $*"; exit 1; }

for f in "$cli" "$lib"; do
  needed=$(readelf -d "$f" | grep NEEDED) || fail "readelf $f"
  if grep -Eq 'libav|libsw|libconvert' <<<"$needed"; then
    fail "$f links the engine or FFmpeg: $needed"
  fi
done
if nm -D --defined-only "$lib" | grep -q 'korvel_internal_convert'; then
  fail "$lib exports the host's engine entries"
fi

out=$("$cli" subtitle show "$media" --stream 0 --size 320x240 2.0 2>&1) || fail "show with the engine: $out"
grep -q '^2 s: kind 2' <<<"$out" || fail "the engine did not read the stream: $out"

# The loader looks for the library by its SONAME.
soname=$(readelf -d "$lib" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
soname=${soname:-$(basename "$lib")}

# Reached through a link: the engine is beside the real file.
mkdir "$work/linked"
ln -s "$(realpath "$lib")" "$work/linked/$soname"
out=$(LD_LIBRARY_PATH="$work/linked" "$cli" subtitle show "$media" --stream 0 --size 320x240 2.0 2>&1) \
  || fail "show through a linked library: $out"
grep -q '^2 s: kind 2' <<<"$out" || fail "show through a linked library: $out"

# The copy is found first (LD_LIBRARY_PATH precedes the run path) and has
# no libconvert.so beside it.
mkdir "$work/alone"
cp "$lib" "$work/alone/$soname"
out=$(LD_LIBRARY_PATH="$work/alone" "$cli" subtitle show "$media" --stream 0 --size 320x240 2.0 2>&1)
rc=$?
[ "$rc" -eq 1 ] || fail "show without the engine: exit $rc, $out"
grep -q "the conversion engine could not be loaded: .*libconvert.so.* $work/alone/: .*No such file" <<<"$out" \
  || fail "show without the engine: $out"

out=$(KORVEL_TEST_NO_ENGINE_IN="$work/alone" LD_LIBRARY_PATH="$work/alone" "$tests" \
        --gtest_filter='EngineAbsent.*' 2>&1) || fail "the library without the engine: $out"
grep -q '\[  PASSED  \] 1 test' <<<"$out" || fail "the library's check did not run: $out"
echo "ok"
