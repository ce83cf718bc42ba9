#!/usr/bin/env bash
# simulation_host.sh WORK_DIR: runs the installed-package simulation host
# (built by the installed_package_host test) on a fresh DVD-Video folder and
# a fresh simulation root. Exit 77: the burner did not see the simulated
# machine (skipped).
set -euo pipefail
work=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# The programs' temporary files go to a folder of this run's own, so that
# runs at once never meet there.
mkdir "$tmp/tmp" && export TMPDIR="$tmp/tmp"
VIDEO_FORMAT=PAL ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc=size=720x576:rate=25 \
  -f lavfi -i sine=frequency=440 -t 2 -target pal-dvd -y "$tmp/title.mpg"
VIDEO_FORMAT=PAL dvdauthor -o "$tmp/dvd" -t "$tmp/title.mpg" >/dev/null 2>&1
VIDEO_FORMAT=PAL dvdauthor -o "$tmp/dvd" -T >/dev/null 2>&1
rm -f "$tmp/title.mpg"
exec "$work/host/pyrelle_sim_host" "$tmp/dvd" "$tmp/root"
