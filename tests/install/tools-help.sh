#!/bin/sh
# Every program answers --help on standard output with exit code 0, without a display.
set -eu
for program in "$@"; do
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" --help 2>/dev/null) ||
        { echo "FAIL: $program --help"; exit 1; }
    [ -n "$out" ] || { echo "FAIL: $program --help printed nothing"; exit 1; }
    echo "$program: $(echo "$out" | head -1)"
done
echo ok
