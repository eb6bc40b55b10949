#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR, checks the layout, the desktop entry, the file
# managers' menus, the AppStream metadata, the manual page and the package's documents, then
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
# The window starts the tag helper from beside its real path; by hand it only says what it is.
[ -x "$app/quavine-tag-reader" ] || fail "the tag helper is not beside the program"
set +e
"$app/quavine-tag-reader" 2>/dev/null
helper_status=$?
set -e
[ "$helper_status" = 2 ] || fail "the tag helper does not run (exit status $helper_status)"

# One id names the desktop entry, the icon and the AppStream component.
id=org.belvarn.Quavine
entry=$prefix/share/applications/$id.desktop
desktop-file-validate "$entry" || fail "desktop entry"
grep -qx 'Exec=quavine %F' "$entry" || fail "the desktop entry does not take files"
# Claiming folders could make the program the one that opens every folder.
! grep -q '^MimeType=' "$entry" || fail "the desktop entry claims types: $(grep '^MimeType=' "$entry")"
grep -qx "Icon=$id" "$entry" || fail "the desktop entry's icon is not $id"
for size in 16 32 48 256; do
    png=$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png
    file "$png" | grep -q "PNG image data, $size x $size" || fail "icon $size: $(file "$png")"
done
[ -f "$prefix/share/icons/hicolor/scalable/apps/$id.svg" ] || fail "scalable icon"

metainfo=$prefix/share/metainfo/$id.metainfo.xml
appstreamcli validate --no-net "$metainfo" || fail "AppStream metadata"
grep -q "<id>$id</id>" "$metainfo" || fail "AppStream id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" \
    || fail "AppStream launchable"
grep -q '<release version="1.2"' "$metainfo" || fail "AppStream release"

# The file managers' menus start the program on the selected files.
menu=$prefix/share/kio/servicemenus/$id.rename.desktop
action=$prefix/share/nemo/actions/$id.rename.nemo_action
for file in "$menu" "$action"; do
    grep -qx 'Name=Rename with Quavine' "$file" || fail "$file: no Rename with Quavine"
    grep -qx 'Exec=quavine %F' "$file" || fail "$file: not started on the selected files"
done
grep -qx 'MimeType=all/allfiles;' "$menu" || fail "the Dolphin menu is not for files"
grep -qx 'Extensions=nodirs;' "$action" || fail "the Nemo action is not for files"
# "Open with Quavine" on a folder comes from their menus as well.
menu=$prefix/share/kio/servicemenus/$id.open.desktop
action=$prefix/share/nemo/actions/$id.open.nemo_action
for file in "$menu" "$action"; do
    grep -qx 'Name=Open with Quavine' "$file" || fail "$file: no Open with Quavine"
    grep -q '^Exec=quavine %[fF]$' "$file" || fail "$file: not started on the folder"
done
grep -qx 'MimeType=inode/directory;' "$menu" || fail "the Dolphin menu is not for folders"
grep -qx 'Extensions=dir;' "$action" || fail "the Nemo action is not for folders"
# GNOME Files: the extension, loaded against the real bindings where they are installed.
extension=$prefix/share/nautilus-python/extensions/quavine.py
[ -f "$extension" ] || fail "no extension for GNOME Files"
if /usr/bin/python3 -c 'import gi; gi.require_version("Nautilus", "4.0")' 2>/dev/null; then
    /usr/bin/python3 "$here/NautilusExtensionTest.py" "$extension" \
        || fail "the extension for GNOME Files"
else
    echo "the nautilus-python bindings are not installed: the extension is not loaded"
fi
# bash-completion loads the completion by the command's name, and it completes an option.
completion=$prefix/share/bash-completion/completions/quavine
[ -f "$completion" ] || fail "no bash completion"
offered=$(bash -c 'source "$1"; COMP_WORDS=(quavine --dry); COMP_CWORD=1; _quavine
              printf "%s\n" "${COMPREPLY[@]}"' _ "$completion") || fail "bash completion"
[ "$offered" = "--dry-run" ] || fail "bash completion offers '$offered' for --dry"

man=$prefix/share/man/man1/quavine.1.gz
gzip -t "$man" || fail "manual page"
warnings=$(zcat "$man" | LC_ALL=C.UTF-8 MANWIDTH=80 groff -man -Tutf8 -ww -z 2>&1) \
    || fail "manual page: groff failed"
[ -z "$warnings" ] || fail "manual page: $warnings"
# Its files are where this install put them, with the run records and the trash.
files=$(zcat "$man" | sed -n '/^\.SH FILES/,/^\.SH EXAMPLES/p')
for path in /usr/bin/quavine /usr/lib/quavine/QuavinEn.hlp '$XDG_STATE_HOME/Belvarn/Quavine/' \
    '$XDG_DATA_HOME/Trash/'; do
    grep -qF -- "$path" <<<"$files" || fail "the manual page's FILES has no $path: $files"
done
grep -q '^License: MIT$' "$prefix/share/doc/quavine/copyright" || fail "copyright file"
zcat "$prefix/share/doc/quavine/changelog.gz" | head -n 1 | grep -q '^quavine (1\.2) ' \
    || fail "changelog"
[ "$("$prefix/bin/quavine" --version)" = "Quavine 1.2" ] || fail "--version"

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
# Installed elsewhere, the manual page names that prefix; an uninstall by the install manifest
# leaves nothing behind, the link in bin/ included.
rm -f "$build/install_manifest.txt"
DESTDIR=$work/local cmake --install "$build" --prefix /usr/local >"$work/install-local.log"
zcat "$work/local/usr/local/share/man/man1/quavine.1.gz" | grep -q '^\.I /usr/local/lib/quavine/QuavinEn.hlp$' \
    || fail "the manual page does not name /usr/local"
! zcat "$work/local/usr/local/share/man/man1/quavine.1.gz" | grep -q '/usr/lib/' \
    || fail "the manual page of /usr/local names /usr/lib"
# The manifest lists the paths without DESTDIR.
grep -qx "/usr/local/bin/quavine" "$build/install_manifest.txt" \
    || fail "the install manifest does not list bin/quavine"
sed "s|^|$work/local|" "$build/install_manifest.txt" | xargs -d '\n' rm -f
left=$(find "$work/local" \( -type f -o -type l \) -print)
[ -z "$left" ] || fail "left after the uninstall: $left"

echo "InstallTest: 1 passed, 0 failed"
