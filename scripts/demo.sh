#!/usr/bin/env bash
# Installs what is missing, builds, creates the demo database when it is missing, points the
# client's configuration at it and starts the client. Extra arguments go to the client
# (for example: LOGIN IVANOVA 123).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
build=${VESK_BUILD_DIR:-build}
data=${XDG_DATA_HOME:-$HOME/.local/share}/VESK
"$build/tools/demo/vesk-demo" "$data/demo/vesk-demo.fdb" --config "$build/vesk.ini"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "Нет графического дисплея: клиент запускается в виртуальном дисплее Xvfb."
    exec xvfb-run -a -s "-screen 0 1280x800x24" "$build/vesk" "$@"
fi
exec "$build/vesk" "$@"
