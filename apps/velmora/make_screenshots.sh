#!/bin/sh
# Writes the README's screenshots into docs/screenshots/ by running the game under a virtual
# X server. Usage: make_screenshots.sh path/to/velmora
set -eu
exe=${1:?usage: make_screenshots.sh path/to/velmora}
root=$(cd "$(dirname "$0")/../.." && pwd)
out="$root/docs/screenshots"
mkdir -p "$out"
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT

shoot() {
    ALSOFT_DRIVERS=null timeout -k 5 120 xvfb-run -a -s "-screen 0 1920x1080x24" \
        "$exe" --data-dir "$data" --log-level warn --scene "$1" --screenshot "$out/$2" --after "$3"
    echo "wrote $out/$2"
}

shoot 0 menu.png 2
shoot 90 render-test.png 1
