#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR, checks the layout and the desktop entry, then
# starts the installed program through its link in bin/: once on the offscreen platform, where
# it must come up, end on SIGTERM and remember its own folder as the first folder; once in a
# real X server, where Alt+H must open the help window on the installed help file.
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR=$work/root cmake --install "$build" --prefix /usr >"$work/install.log"
prefix=$work/root/usr
app=$prefix/lib/quavine

[ -L "$prefix/bin/quavine" ] || fail "bin/quavine is not a link"
[ "$(readlink -f "$prefix/bin/quavine")" = "$(readlink -f "$app/quavine")" ] \
    || fail "bin/quavine does not lead to lib/quavine/quavine"
[ -f "$app/QuavinEn.hlp" ] || fail "the help file is not beside the program"
desktop-file-validate "$prefix/share/applications/quavine.desktop" || fail "desktop entry"
for size in 16 32 48 256; do
    png=$prefix/share/icons/hicolor/${size}x${size}/apps/quavine.png
    file "$png" | grep -q "PNG image data, $size x $size" || fail "icon $size: $(file "$png")"
done
[ -f "$prefix/share/icons/hicolor/scalable/apps/quavine.svg" ] || fail "scalable icon"

# Leak reports of the platform libraries are not what this test is about.
export ASAN_OPTIONS=detect_leaks=0

# Offscreen, through the link: the first run's folder is the real program's folder.
export XDG_CONFIG_HOME=$work/config
QT_QPA_PLATFORM=offscreen "$prefix/bin/quavine" &
pid=$!
conf=$XDG_CONFIG_HOME/Belvarn/Quavine.conf
sleep 3
kill -0 "$pid" 2>/dev/null || fail "the installed program did not stay up"
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
[ "$status" -eq 0 ] || fail "the program ended with $status on SIGTERM"
grep -qx "Folder=$(readlink -f "$app")" "$conf" || fail "Folder is not the program's folder: $(cat "$conf")"

# A real window: the Help command finds the help file beside the real program.
rm -rf "$XDG_CONFIG_HOME"
unset QT_QPA_PLATFORM
xvfb-run -a -s "-screen 0 1280x1024x24" bash "$here/OpenHelp.sh" "$prefix/bin/quavine" \
    || fail "the help window did not open on the installed help file"
echo "InstallTest: 1 passed, 0 failed"
