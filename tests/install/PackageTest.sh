#!/usr/bin/env bash
# Builds the Debian package from the build with cpack, checks that the files of a desktop
# program are in it, and runs lintian on it: any error fails, warnings are shown.
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

if ! command -v lintian >/dev/null; then
    echo "SKIP: lintian is not installed (scripts/setup installs it)"
    exit 77
fi

cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 \
    || { cat "$work/cpack.log" >&2; fail "cpack"; }
deb=$(ls "$work"/quavine_*.deb)
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/contents"
for file in /usr/bin/quavine /usr/lib/quavine/quavine /usr/lib/quavine/QuavinEn.hlp \
    /usr/lib/quavine/quavine-tag-reader \
    /usr/share/applications/org.belvarn.Quavine.desktop \
    /usr/share/metainfo/org.belvarn.Quavine.metainfo.xml \
    /usr/share/icons/hicolor/scalable/apps/org.belvarn.Quavine.svg \
    /usr/share/kio/servicemenus/org.belvarn.Quavine.rename.desktop \
    /usr/share/nemo/actions/org.belvarn.Quavine.rename.nemo_action \
    /usr/share/kio/servicemenus/org.belvarn.Quavine.open.desktop \
    /usr/share/nemo/actions/org.belvarn.Quavine.open.nemo_action \
    /usr/share/nautilus-python/extensions/quavine.py \
    /usr/share/man/man1/quavine.1.gz /usr/share/doc/quavine/copyright \
    /usr/share/doc/quavine/changelog.gz; do
    grep -qx "$file" "$work/contents" || fail "$file is not in the package"
done

status=0
lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1 || status=$?
cat "$work/lintian.log"
[ "$status" -eq 0 ] || fail "lintian found errors"
echo "PackageTest: 1 passed, 0 failed"
