#!/usr/bin/env bash
# What `cmake --install --strip` gives: a stripped program, a desktop entry and
# AppStream metadata that their validators pass, and the icon at every size.
set -euo pipefail
build_dir=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

cmake --install "$build_dir" --prefix "$prefix" --strip >/dev/null
[[ "$(file -b "$prefix/bin/zorvane")" == *", stripped"* ]] || fail "not stripped: $(file -b "$prefix/bin/zorvane")"
desktop-file-validate "$prefix/share/applications/zorvane.desktop"
metainfo=("$prefix"/share/metainfo/*.metainfo.xml)
[[ ${#metainfo[@]} -eq 1 && -f "${metainfo[0]}" ]] || fail "no single metainfo file"
appstreamcli validate --no-net "${metainfo[0]}"
for size in 16 24 32 48 64 128 256; do
    icon=$prefix/share/icons/hicolor/${size}x${size}/apps/zorvane.png
    [[ "$(file -b "$icon")" == "PNG image data, $size x $size,"* ]] || fail "$icon: $(file -b "$icon" 2>&1)"
done
