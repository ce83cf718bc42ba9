#!/usr/bin/env bash
# debian_packages.sh WORK HOST_SOURCE BUILD_DIR...: makes the Debian packages
# of each build (cpack -G DEB), checks their names, dependencies and files,
# asks apt whether all of them install together on this machine (a
# simulation: nothing is installed), unpacks them into one scratch root
# WORK/root (dpkg -x; the machine's own system is not touched) and runs what
# they install from there: the first build's command-line tools, and the
# installed-package hosts of HOST_SOURCE built against each build's
# development package with every build's packages present, through CMake
# and through pkg-config. Given a Qt 5 and a Qt 6 build, this shows that the
# two install side by side.
# SUBTITLE_MEDIA_MAKER (the build's make-subtitle-media), when set, gives a
# bitmap subtitle stream the installed korvel-cli reads through the
# conversion engine in the private folder.
set -euo pipefail
work=$(realpath -m "$1") hosts=$(realpath "$2")
shift 2
fail() { echo "FAIL: $*" >&2; exit 1; }
rm -rf "$work"
mkdir -p "$work/root"
# The programs' temporary files go to a folder of this run's own, so that
# runs at once never meet there.
mkdir "$work/tmp" && export TMPDIR="$work/tmp"
root=$work/root
export QT_QPA_PLATFORM=offscreen

n=0
suffixes=() runtimes=() to_install=()
: >"$work/files"
for build in "$@"; do
  n=$((n + 1))
  out=$work/packages-$n
  cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$work/cpack-$n.log" 2>&1 \
    || { cat "$work/cpack-$n.log"; fail "cpack in $build"; }
  major=$(sed -n 's/^QT_MAJOR_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
  if [ "$major" = 5 ]; then suffix="" runtime=libkorvel${version%%.*} other_tools=korvel-qt6-tools
  else suffix=-qt$major runtime=libkorvel-qt$major-${version%%.*} other_tools=korvel-tools; fi
  suffixes+=("$suffix")
  runtimes+=("$runtime")
  dev=libkorvel$suffix-dev tools=korvel$suffix-tools
  for p in "$runtime" "$dev" "$tools"; do
    [ -f "$out/${p}_${version}_$(dpkg --print-architecture).deb" ] || fail "$build: no package $p in $(ls "$out")"
  done
  [ "$(ls "$out"/*.deb | wc -l)" -eq 3 ] || fail "$build: more than three packages: $(ls "$out")"
  deb() { echo "$out/${1}_${version}_$(dpkg --print-architecture).deb"; }
  # The libraries' dependencies come from dpkg-shlibdeps; the image tool
  # the burning engine runs is named; the other two need this runtime.
  depends=$(dpkg-deb -f "$(deb "$runtime")" Depends)
  for d in "libqt${major}core" libavformat libavcodec libswscale libburn4 libdvdread libuchardet0 genisoimage; do
    grep -q "$d" <<<"$depends" || fail "$runtime does not depend on $d: $depends"
  done
  for p in "$dev" "$tools"; do
    grep -q "^$runtime (= $version)" <<<"$(dpkg-deb -f "$(deb "$p")" Depends)" \
      || fail "$p does not depend on $runtime (= $version): $(dpkg-deb -f "$(deb "$p")" Depends)"
  done
  # The loader's cache learns the new SONAME links, wherever LIBDIR is.
  grep -qx 'activate-noawait ldconfig' <<<"$(dpkg-deb --ctrl-tarfile "$(deb "$runtime")" | tar -xO ./triggers)" \
    || fail "$runtime does not trigger ldconfig when it is installed"
  grep -qx "$other_tools" <<<"$(dpkg-deb -f "$(deb "$tools")" Conflicts)" || fail "$tools does not exclude $other_tools"
  for p in "$runtime" "$dev" "$tools"; do
    grep -q "/usr/share/doc/$p/copyright\$" <<<"$(dpkg-deb -c "$(deb "$p")")" || fail "$p has no copyright file"
  done
  grep -q '/usr/bin/korvel-cli$' <<<"$(dpkg-deb -c "$(deb "$tools")")" || fail "$tools lacks korvel-cli"
  grep -q "include/.*korvel/private/utility.h$" <<<"$(dpkg-deb -c "$(deb "$dev")")" || fail "$dev lacks the logging header"
  # Together the three hold every file the build installs, nothing less.
  cmake --install "$build" --prefix "$work/installed-$n" >/dev/null || fail "cmake --install $build"
  (cd "$work/installed-$n" && find . ! -type d | sed 's|^\./||' | sort) >"$work/installed-$n.list"
  for p in "$runtime" "$dev" "$tools"; do dpkg-deb -c "$(deb "$p")"; done \
    | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./usr/||' | sort >"$work/packaged-$n.list"
  diff "$work/installed-$n.list" "$work/packaged-$n.list" >"$work/diff-$n" \
    || fail "$build: the packages and cmake --install differ: $(cat "$work/diff-$n")"
  # The runtime and development packages of every build share no file.
  for p in "$runtime" "$dev"; do
    dpkg-deb -c "$(deb "$p")" | awk '$1 !~ /^d/ {print $6}' >>"$work/files"
    dpkg -x "$(deb "$p")" "$root"
    to_install+=("$(deb "$p")")
  done
  if [ "$n" -eq 1 ]; then
    dpkg -x "$(deb "$tools")" "$root"
    to_install+=("$(deb "$tools")")
  fi
done
dups=$(sort "$work/files" | uniq -d)
[ -z "$dups" ] || fail "files in two packages: $dups"

# apt resolves the packages' dependencies on this machine, all at once.
if command -v apt-get >/dev/null; then
  apt-get install -s "${to_install[@]}" >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt cannot install the packages"; }
fi

# The first build's tools, from the scratch root.
bin=$root/usr/bin
for cli in korvel-cli pyrelle-cli; do
  [ "$("$bin/$cli" --version)" = "$cli $version" ] || fail "$cli --version: $("$bin/$cli" --version)"
  loaded=$(ldd "$bin/$cli")
  grep -E "lib(korvel|pyrelle|Utility)" <<<"$loaded" | grep -v "$root/" && fail "$cli loads a library from outside the root"
done
printf '1\n00:00:01,000 --> 00:00:02,000\nHello\n' >"$work/a.srt"
"$bin/korvel-cli" subtitle show "$work/a.srt" 1.5 >"$work/show" 2>&1 || fail "subtitle show: $(cat "$work/show")"
grep -q Hello "$work/show" || fail "subtitle show: $(cat "$work/show")"
"$bin/pyrelle-cli" drives --simulate --sim-root "$work/machine" >"$work/drives" 2>&1 \
  || fail "drives on virtual writers: $(cat "$work/drives")"
grep -qi "burning engine" "$work/drives" && fail "the installed burner did not load its engine: $(cat "$work/drives")"
if [ -n "${SUBTITLE_MEDIA_MAKER:-}" ]; then
  "$SUBTITLE_MEDIA_MAKER" --codec dvd --container mkv --count 2 "$work/dvd.mkv" >/dev/null
  "$bin/korvel-cli" subtitle show "$work/dvd.mkv" --stream 1 --size 320x240 1.0 >"$work/bitmap" 2>&1 \
    || fail "a bitmap stream through the installed engine: $(cat "$work/bitmap")"
fi

# The hosts of each build, with every build installed.
for i in "${!suffixes[@]}"; do
  s=${suffixes[$i]}
  cmake -S "$hosts" -B "$work/host$s" -DCMAKE_PREFIX_PATH="$root/usr" -DNAME_SUFFIX="$s" \
    -DCMAKE_BUILD_TYPE=Release >"$work/host$s.log" 2>&1 || { cat "$work/host$s.log"; fail "configure the host$s"; }
  cmake --build "$work/host$s" --target korvel_host pyrelle_host >>"$work/host$s.log" 2>&1 \
    || { cat "$work/host$s.log"; fail "build the host$s"; }
  for h in korvel_host pyrelle_host; do
    "$work/host$s/$h" >"$work/run.log" 2>&1 || { cat "$work/run.log"; fail "$h$s"; }
    loaded=$(ldd "$work/host$s/$h")
    grep -q "$root/.*lib\(korvel\|pyrelle\)$s.so" <<<"$loaded" || fail "$h$s: not linked with the root's library: $loaded"
  done
  pc_dir=$(dirname "$(find "$root/usr/lib" -name "korvel$s.pc")")
  lib_dir=$(dirname "$(find "$root/usr/lib" -maxdepth 2 -name "libkorvel$s.so.0")")
  # shellcheck disable=SC2046
  g++ -fPIC "$hosts/korvel_host.cpp" $(PKG_CONFIG_PATH=$pc_dir pkg-config --cflags --libs "korvel$s") \
    -o "$work/host$s/korvel_host_pc" || fail "pkg-config korvel$s"
  LD_LIBRARY_PATH=$lib_dir "$work/host$s/korvel_host_pc" >"$work/run.log" 2>&1 || { cat "$work/run.log"; fail "korvel_host_pc$s"; }
done
echo "ok: ${runtimes[*]} and their development packages install side by side"
