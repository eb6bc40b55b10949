#!/usr/bin/env bash
# scripts/run as a newcomer meets it: started from a folder, the program opens that folder,
# never its own build folder; with no display it says so before building anything. The script
# runs in a copy of the project whose setup, build and program only note that they ran.
set -euo pipefail
source_root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

root=$work/project
mkdir -p "$root/scripts" "$root/build/app/src/ui"
cp "$source_root/scripts/run" "$root/scripts/run"
for step in setup build; do
    printf '#!/bin/sh\necho %s >>"%s/ran"\n' "$step" "$work" >"$root/scripts/$step"
done
printf '#!/bin/sh\nprintf "%%s\\n" "$@" >"%s/args"\n' "$work" >"$root/build/app/src/ui/quavine"
chmod +x "$root/scripts/"* "$root/build/app/src/ui/quavine"

# Started from a folder of the user's own, with a blank and a dash in its name.
here="$work/my photos/-2026"
mkdir -p "$here"
(cd "$here" && DISPLAY=:99 "$root/scripts/run") || fail "scripts/run with a display ended $?"
[ "$(cat "$work/args")" = "$here" ] || fail "the program was given '$(cat "$work/args")'"
[ "$(tr '\n' ' ' <"$work/ran")" = "setup build " ] || fail "ran: $(cat "$work/ran")"

# No display at all: a sentence, no build, no program.
rm -f "$work/ran" "$work/args"
status=0
(cd "$here" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/scripts/run") \
    >"$work/out" 2>&1 || status=$?
[ "$status" -ne 0 ] || fail "scripts/run without a display succeeded"
grep -q "needs a display" "$work/out" || fail "said: $(cat "$work/out")"
[ ! -e "$work/ran" ] && [ ! -e "$work/args" ] || fail "built or started without a display"
echo "PASS"
