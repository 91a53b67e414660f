#!/usr/bin/env bash
# scripts/run on a machine that lacks every package, with a stand-in package
# manager: it asks for what building and running need and nothing only the
# tests use, configures a build that needs none of the tests' packages, and
# builds the program alone. With no display it asks for nothing at all.
set -euo pipefail
source_dir=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/bin"
printf '#!/bin/sh\necho not-installed\n' >"$scratch/bin/dpkg-query"
printf '#!/bin/sh\necho "$*" >>"%s/requests"\n' "$scratch" >"$scratch/bin/apt-get"
# Runs the command after the VAR=value settings, as the caller.
printf '#!/bin/sh\nwhile [ "${1#*=}" != "$1" ]; do shift; done\nexec "$@"\n' >"$scratch/bin/sudo"
chmod +x "$scratch/bin"/*
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
run() { PATH="$scratch/bin:$PATH" ZORVANE_DRY_RUN=1 "$@" bash "$source_dir/scripts/run" >"$scratch/steps" 2>/dev/null; }

! run env -u DISPLAY -u WAYLAND_DISPLAY || fail "scripts/run went on without a display"
[[ ! -e "$scratch/requests" && ! -s "$scratch/steps" ]] || fail "scripts/run did something without a display"

run env DISPLAY=:99
requested=" $(sed -n 's/^install -y --no-install-recommends //p' "$scratch/requests") "
for package in build-essential cmake qt6-base-dev; do
    [[ "$requested" == *" $package "* ]] || fail "$package not asked for: $requested"
done
for package in libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth weston xdotool xclip python3 python3-pil \
    x11-apps poppler-utils cups cups-client cups-bsd printer-driver-cups-pdf file desktop-file-utils appstream; do
    [[ "$requested" != *" $package "* ]] || fail "test-only $package asked for"
done

build=$(grep '^cmake --build' "$scratch/steps") || fail "no build step"
others=${build/ --target zorvane/}
[[ "$others" != "$build" && "$others" != *" --target"* && "$others" != *" -t "* ]] ||
    fail "the build step does not build the program alone: $build"
grep -qx 'exec build/zorvane' "$scratch/steps" || fail "the program is not opened from build/zorvane"

# The configure step, into a folder of its own, as if no test package were there.
configure=$(grep '^cmake --preset' "$scratch/steps") || fail "no configure step"
(cd "$source_dir" && $configure -B "$scratch/build" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >"$scratch/configure.log" 2>&1) ||
    fail "the build does not configure without the tests' packages: $(tail -5 "$scratch/configure.log")"
