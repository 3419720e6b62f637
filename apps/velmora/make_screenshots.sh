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

# shoot DATA SCENE FILE SECONDS [SCRIPT [MORE OPTIONS...]] (an empty SCRIPT plays none). Windowed:
# the maps would otherwise go full screen at the virtual screen's 1920x1080.
shoot() {
    script=""
    [ $# -ge 5 ] && [ -n "$5" ] && script="--script $5"
    data=$1 scene=$2 file=$3 after=$4
    shift 4
    [ $# -ge 1 ] && shift
    # shellcheck disable=SC2086
    ALSOFT_DRIVERS=null timeout -k 5 120 xvfb-run -a -s "-screen 0 1920x1080x24" \
        "$exe" --data-dir "$data" --log-level warn --windowed --scene "$scene" --screenshot "$out/$file" \
        --after "$after" $script "$@"
    echo "wrote $out/$file"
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
# The car's parts on the test track: a hand-brake turn's skid marks; a hand-brake turn, then
# reversing at speed into the wall and driving off with the dented tail. DriveGround at night:
# the police bar switched on (E) and the head lights (the LIGHTS button).
printf '%s\n' '0.5 key down W' '3.5 key down D' '3.5 key down Space' '4.6 key up D' '5.2 key up Space' \
    '5.2 key up W' '5.3 key down S' '6.5 key up S' > "$work/skid.script"
shoot "$(returning skid)" 3 vehicle-skidmarks.png 7.5 "$work/skid.script"
printf '%s\n' '1.0 key down W' '1.5 key down D' '1.7 key up D' '7.5 key down Space' '7.5 key down D' '7.5 key up W' \
    '8.7 key up D' '9.1 key up Space' '9.1 key down S' '18.5 key up S' '18.8 key down W' '22.3 key up W' \
    > "$work/dent.script"
shoot "$(returning dent)" 3 vehicle-dented.png 23.5 "$work/dent.script"
d=$(returning police)
sed -i 's/"ints":{/"ints":{"SelectedCar":2,/' "$d/settings.json"
printf '%s\n' '2.5 key down E' '2.6 key up E' '2.8 pointer down 1195 662' '2.9 pointer up 1195 662' > "$work/police.script"
ALSOFT_DRIVERS=null timeout -k 5 120 xvfb-run -a -s "-screen 0 1920x1080x24" \
    "$exe" --data-dir "$d" --log-level warn --windowed --scene 1 --time-of-day 23 --screenshot "$out/vehicle-police-night.png" --after 4.5 \
    --script "$work/police.script"
echo "wrote $out/vehicle-police-night.png"
d=$(returning wheel)
sed -i 's/"ints":{/"ints":{"ControlType":1,/' "$d/settings.json"
printf '%s\n' '2.0 key down W' '2.5 key down D' > "$work/wheel.script"
shoot "$d" 1 vehicle-steering-wheel.png 3.2 "$work/wheel.script"

# Each car in the garage in two paints: open the garage, step to the car, tap a swatch
# (white and red, the two ends of the free row).
for car in 0 1 2; do
    for swatch in 0 2; do
        f="$work/garage-$car-$swatch.script"
        printf '%s\n' '0.5 pointer down 124 668' '0.6 pointer up 124 668' > "$f"
        k=0
        while [ "$k" -lt "$car" ]; do
            printf '%s\n' "1.$k pointer down 840 30" "1.${k}5 pointer up 840 30" >> "$f"
            k=$((k + 1))
        done
        x=$((367 + 78 * swatch))
        printf '%s\n' "2.0 pointer down $x 100" "2.1 pointer up $x 100" >> "$f"
        shoot "$(returning "garage-$car-$swatch")" 0 "garage-car$car-paint$swatch.png" 3 "$f"
    done
done
# Progress: the garage's car panel after buying an engine step, the score banner of the first
# box on DriveGround's west straight, the profile panel of a player at level score 1234.
rich() {
    d=$(returning "$1")
    sed -i "s/\"ints\":{/\"ints\":{$2,/" "$d/settings.json"
    echo "$d"
}
printf '%s\n' '0.5 pointer down 124 668' '0.6 pointer up 124 668' '1.5 pointer down 1186 491' '1.6 pointer up 1186 491' \
    > "$work/upgrade.script"
shoot "$(rich upgrade '"XP":5000')" 0 garage-upgrade.png 3 "$work/upgrade.script"
printf '%s\n' '1.5 key down W' > "$work/scorebox.script"
shoot "$(returning scorebox)" 1 score-box-banner.png 10 "$work/scorebox.script"
printf '%s\n' '1.0 pointer down 1094 654' '1.1 pointer up 1094 654' > "$work/profile.script"
shoot "$(rich profile '"PlayerLevel":1234,"XP":777')" 0 menu-profile.png 2 "$work/profile.script"
# The settings panel (the button beside the garage's), the pause panel (Escape) and the day-night
# cycle's dusk on DriveGround and night in CyberTown (--time-of-day).
printf '%s\n' '0.5 pointer down 325 668' '0.6 pointer up 325 668' > "$work/settings.script"
shoot "$(returning settings)" 0 menu-settings.png 2 "$work/settings.script"
printf '%s\n' '2.0 key down Escape' '2.2 key up Escape' > "$work/pause.script"
shoot "$(returning pause)" 1 map-pause.png 3 "$work/pause.script"
shoot "$(returning dusk)" 1 driveground-dusk.png 4 "" --time-of-day 20.5
shoot "$(returning night)" 2 cybertown-night.png 4 "" --time-of-day 22.5
# A car at rest with its lamps on (the brake lamps glow while it stands).
printf '%s\n' '1.0 pointer down 1195 662' '1.1 pointer up 1195 662' > "$work/lamps.script"
shoot "$(returning lamps)" 2 lamps-at-rest.png 4 "$work/lamps.script"
# Dusk, set by hand (the frame benchmark's picture modes): CyberTown's street and a car's head
# lamps from in front.
bench="$(dirname "$exe")/../../bench/bench_frame"
if [ -x "$bench" ]; then
    ALSOFT_DRIVERS=null timeout -k 5 120 xvfb-run -a -s "-screen 0 1280x720x24" \
        "$bench" --dusk-shot "$out/cybertown-dusk.png" --lamps-shot "$out/lamps-dusk.png"
fi

# A race of two route drivers (--race-driver): a host in a window and a headless guest meet online on their own
# port; the host announces from the start zone (its offer under the mini-map), the guest joins
# and the host starts (both under the report line, top centre). Clicks at 4.0 and 5.5 s close the
# interstitial that may come on the way into the map. Pointer places count from the bottom.
# race_shot MAP_X FILE SECONDS GUEST_SECONDS (MAP_X: the map button's x in reference units)
race_shot() {
    host=$(returning race-host)
    guest=$(returning race-guest)
    sed -i 's/"ints":{/"ints":{"PlayerLevel":2650,/' "$host/settings.json"
    sed -i 's/"ints":{/"ints":{"PlayerLevel":450,/; s/Road King/Nitro Nina/' "$guest/settings.json"
    printf '%s\n' '1.0 pointer down 520 460' '1.1 pointer up 520 460' "1.6 pointer down $1 318" "1.7 pointer up $1 318" \
        '4.0 pointer down 1180 670' '4.1 pointer up 1180 670' '7.0 pointer down 980 370' '7.1 pointer up 980 370' \
        '13.0 pointer down 640 418' '13.1 pointer up 640 418' > "$work/race-host.script"
    printf '%s\n' '2.5 pointer down 520 460' '2.6 pointer up 520 460' "3.1 pointer down $1 318" "3.2 pointer up $1 318" \
        '5.5 pointer down 1180 670' '5.6 pointer up 1180 670' '10.0 pointer down 640 418' '10.1 pointer up 640 418' \
        > "$work/race-guest.script"
    # A game given --server serves no rooms itself: the room server runs beside them.
    "$(dirname "$exe")/../velmora-server/velmora-server" --bind 127.0.0.1 --port 47781 --log-level warn &
    server=$!
    ALSOFT_DRIVERS=null timeout -k 5 300 xvfb-run -a -s "-screen 0 1920x1080x24" \
        "$exe" --data-dir "$host" --log-level warn --windowed --server 127.0.0.1:47781 --race-driver --script "$work/race-host.script" \
        --screenshot "$out/$2" --after "$3" &
    game=$!
    sleep 0.5
    ALSOFT_DRIVERS=null timeout -k 5 300 "$exe" --headless --data-dir "$guest" --log-level warn --windowed \
        --server 127.0.0.1:47781 --race-driver --script "$work/race-guest.script" --quit-after "$4" || true
    wait "$game" || true
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
    echo "wrote $out/$2"
}
race_shot 430 race-countdown.png 15.3 20
race_shot 850 race-winners.png 110 125

# The menu's services, seed 8 (its banner comes up): a rewarded advertisement on screen, then
# its reward collected by closing it after the countdown. (The picture of the update line
# needs a listing page served locally; see docs/services.md.)
# services_shot DATA FILE SECONDS SCRIPT
services_shot() {
    d=$(returning "$1")
    sed -i 's/"ints":{/"ints":{"XP":120,"PlayerLevel":250,/' "$d/settings.json"
    ALSOFT_DRIVERS=null timeout -k 5 120 xvfb-run -a -s "-screen 0 1920x1080x24" \
        "$exe" --data-dir "$d" --log-level warn --windowed --seed 8 --script "$4" --screenshot "$out/$2" --after "$3"
    echo "wrote $out/$2"
}
printf '%s\n' '3.0 pointer down 144 63' '3.1 pointer up 144 63' > "$work/reward.script"
services_shot reward ads-rewarded.png 5 "$work/reward.script"
printf '%s\n' '3.0 pointer down 144 63' '3.1 pointer up 144 63' '10.5 pointer down 1180 668' \
    '10.6 pointer up 1180 668' > "$work/collect.script"
services_shot collect menu-reward.png 11 "$work/collect.script"

# A late joiner sees a parked car where it stands: the owner (headless, police car) drives off
# its spawn place and stops; 18 s later a second player with the same seed (so the same spawn
# draw: he stands where the owner's car was made) joins in a window and looks down the road.
late_join_shot() {
    owner=$(returning late-owner)
    joiner=$(returning late-joiner)
    sed -i 's/"ints":{/"ints":{"SelectedCar":2,/; s/Road King/Parked Pat/' "$owner/settings.json"
    sed -i 's/Road King/Late Lou/' "$joiner/settings.json"
    printf '%s\n' '1.0 pointer down 520 460' '1.1 pointer up 520 460' '1.6 pointer down 430 318' '1.7 pointer up 430 318' \
        '4.0 pointer down 1180 670' '4.1 pointer up 1180 670' '7.0 key down W' '8.0 key up W' '8.0 key down S' \
        '9.6 key up S' '9.6 key down Space' > "$work/late-owner.script"
    printf '%s\n' '1.0 pointer down 520 460' '1.1 pointer up 520 460' '1.6 pointer down 430 318' '1.7 pointer up 430 318' \
        '4.0 pointer down 1180 670' '4.1 pointer up 1180 670' > "$work/late-joiner.script"
    ALSOFT_DRIVERS=null timeout -k 5 120 "$exe" --headless --seed 21 --data-dir "$owner" --log-level warn --windowed \
        --server 127.0.0.1:47783 --script "$work/late-owner.script" --quit-after 32 &
    sleep 18
    ALSOFT_DRIVERS=null timeout -k 5 120 xvfb-run -a -s "-screen 0 1920x1080x24" \
        "$exe" --seed 21 --data-dir "$joiner" --log-level warn --windowed --server 127.0.0.1:47783 \
        --script "$work/late-joiner.script" --screenshot "$out/late-join-parked-car.png" --after 7
    wait
    echo "wrote $out/late-join-parked-car.png"
}
late_join_shot
# Two players in DriveGround (docs/social.md): the host in a window, the guest headless on their
# own port. Both open the chat and talk (the guest with a quick message and a typed line with
# tags, shown as typed); the guest backs up beside the host (its name tag), or for the mini-map
# drives far up the road (its icon on the rim). Clicks at 4.0 / 5.5 s close a possible
# interstitial on the way into the map.
# social_shot FILE SECONDS GUEST_SECONDS EXTRA_HOST_EVENTS EXTRA_GUEST_EVENTS
social_shot() {
    host=$(returning social-host)
    guest=$(returning social-guest)
    sed -i 's/"ints":{/"ints":{"PlayerLevel":2650,/' "$host/settings.json"
    sed -i 's/"ints":{/"ints":{"PlayerLevel":450,/; s/Road King/Nitro <i>Nina<\/i>/' "$guest/settings.json"
    printf '%s\n' '1.0 pointer down 520 460' '1.1 pointer up 520 460' '1.6 pointer down 430 318' '1.7 pointer up 430 318' \
        '4.0 pointer down 1180 670' '4.1 pointer up 1180 670' '9.0 pointer down 339 683' '9.1 pointer up 339 683' \
        '9.5 pointer down 566 584' '9.6 pointer up 566 584' '10.0 text Anyone up for a race round the loop?' \
        '11.0 key down Return' '11.1 key up Return' '14.5 pointer down 339 683' '14.6 pointer up 339 683' "$4" \
        | sed "/^$/d" | sort -n > "$work/social-host.script"
    printf '%s\n' '2.5 pointer down 520 460' '2.6 pointer up 520 460' '3.1 pointer down 430 318' '3.2 pointer up 430 318' \
        '5.5 pointer down 1180 670' '5.6 pointer up 1180 670' '6.0 key down S' '8.2 key up S' \
        '7.0 pointer down 339 683' '7.1 pointer up 339 683' '7.5 pointer down 386 518' '7.6 pointer up 386 518' \
        '12.0 pointer down 566 584' '12.1 pointer up 566 584' '12.5 text Sure! <b>Meet</b> me at the start' \
        '13.5 key down Return' '13.6 key up Return' "$5" | sed "/^$/d" | sort -n > "$work/social-guest.script"
    ALSOFT_DRIVERS=null timeout -k 5 120 xvfb-run -a -s "-screen 0 1280x720x24" \
        "$exe" --data-dir "$host" --log-level warn --windowed --server 127.0.0.1:47791 --seed 3 --script "$work/social-host.script" \
        --screenshot "$out/$1" --after "$2" &
    sleep 0.5
    ALSOFT_DRIVERS=null timeout -k 5 120 "$exe" --headless --data-dir "$guest" --log-level warn --windowed \
        --server 127.0.0.1:47791 --seed 6 --script "$work/social-guest.script" --quit-after "$3" || true
    wait
    echo "wrote $out/$1"
}
social_shot social-chat.png 16.5 20 '' ''
social_shot social-players.png 16 20 '15.0 pointer down 339 635
15.1 pointer up 339 635' ''
social_shot social-minimap.png 17 21 '' '9.0 key down W
15.5 key up W'
