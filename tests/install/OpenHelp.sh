#!/usr/bin/env bash
# Inside an X server: starts the program, presses Alt+H, waits for the help window titled by the
# installed help file, then ends the program with Alt+X.
set -euo pipefail
program=$1
"$program" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT

main=$(timeout 30 xdotool search --sync --name '^Quavine 1\.2 - ' | head -n 1)
xdotool windowfocus --sync "$main"
xdotool key alt+h
# "Quavine Help" is the title of the help file; a missing file gives a window titled "Help".
timeout 30 xdotool search --sync --name '^Quavine Help$' >/dev/null

xdotool windowfocus --sync "$main"
xdotool key alt+x
status=0
timeout 30 tail --pid="$pid" -f /dev/null || status=$?
trap - EXIT
[ "$status" -eq 0 ] && ! kill -0 "$pid" 2>/dev/null
