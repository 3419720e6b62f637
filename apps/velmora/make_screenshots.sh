#!/bin/sh
# Writes the README's screenshots into docs/screenshots/ by running the game under a virtual
# X server. Usage: make_screenshots.sh path/to/velmora
set -eu
exe=${1:?usage: make_screenshots.sh path/to/velmora}
root=$(cd "$(dirname "$0")/../.." && pwd)
out="$root/docs/screenshots"
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A player who finished the first run: name set, guide dismissed.
returning() {
    d="$work/$1"
    mkdir -p "$d"
    printf '%s\n' '{"format":"velmora-settings","version":1,"ints":{"PlayerGuid":1},"strings":{"PlayerName":"Road King"}}' \
        > "$d/settings.json"
    echo "$d"
}

# shoot DATA SCENE FILE SECONDS [SCRIPT]
shoot() {
    script=""
    [ $# -ge 5 ] && script="--script $5"
    # shellcheck disable=SC2086
    ALSOFT_DRIVERS=null timeout -k 5 120 xvfb-run -a -s "-screen 0 1920x1080x24" \
        "$exe" --data-dir "$1" --log-level warn --scene "$2" --screenshot "$out/$3" --after "$4" $script
    echo "wrote $out/$3"
}

mkdir -p "$work/fresh"
shoot "$work/fresh" 0 menu-first-run.png 2
shoot "$(returning menu)" 0 menu-main.png 2
printf '%s\n' '0.5 pointer down 124 668' '0.6 pointer up 124 668' > "$work/garage.script"
shoot "$(returning garage)" 0 garage.png 3 "$work/garage.script"
shoot "$(returning track)" 3 testtrack-chase.png 4
shoot "$(returning drive)" 1 map-driveground.png 4
shoot "$(returning city)" 2 map-cybertown.png 4
# Driving off on DriveGround: the dial's needle, scale and units in use.
printf '%s\n' '1.5 key down W' > "$work/drive.script"
shoot "$(returning dial)" 1 dashboard-dial.png 4.5 "$work/drive.script"
shoot "$work/fresh" 90 render-test.png 1
