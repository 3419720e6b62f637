#!/usr/bin/env bash
# Many bots in one process against a real velmora-server on a free loopback port: the bot
# process's resident memory (VmRSS) over the run, what a bot's frame costs (the log's last
# 30 s report: average and slowest frame, rounds of every bot a second), the bots the server
# dropped as silent, the spawns that waited for a free place, the cars the bots saw go, and
# how the process ended (a crash shows as its signal).
# Usage: bench/bots/bots_load.sh [build folder] [wall seconds per run] [bot counts ...]
#   e.g. bench/bots/bots_load.sh build 90 1 20 50 100 200
# Each run prints one line; `per extra bot` is the growth over the first count's run.
set -uo pipefail
build=${1:-build}
seconds=${2:-90}
shift 2 2>/dev/null || shift $#
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(1 20 50 100 200)
game="$build/apps/velmora/velmora"
server="$build/apps/velmora-server/velmora-server"
[ -x "$game" ] && [ -x "$server" ] || { echo "build velmora and velmora-server first ($build)"; exit 2; }

work=$(mktemp -d)
trap 'kill "${spid:-}" "${bpid:-}" 2>/dev/null; rm -rf "$work"' EXIT

free_port() { python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
rss_kib() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }

base_rss=""
base_n=""
printf '%6s %10s %10s %10s %10s %12s %9s %9s %8s %8s %8s %8s %8s %s\n' bots "RSS@30s" "RSS@half" "RSS@end" "peak MiB" "per extra" \
  "frame ms" "max ms" "rounds/s" dropped "in map" waited removed ended
for n in "${counts[@]}"; do
  port=$(free_port)
  cat > "$work/server.json" <<JSON
{"port": $port, "bindAddress": "127.0.0.1", "maxPeersPerAddress": 1000, "maxPeers": 4000}
JSON
  "$server" -c "$work/server.json" -l info > "$work/server-$n.log" 2>&1 &
  spid=$!
  sleep 0.5
  rm -rf "$work/data-$n"
  # Wall seconds, then SIGTERM (--quit-after counts game time, which a slow round stretches).
  "$game" --bots "$n" --server "127.0.0.1:$port" --data-dir "$work/data-$n" > "$work/bots-$n.out" 2>&1 &
  bpid=$!
  peak=0; at30=0; athalf=0; last=0; atend=0; t=0
  while kill -0 "$bpid" 2>/dev/null; do
    sleep 1; t=$((t + 1))
    r=$(rss_kib "$bpid"); [ -n "$r" ] || r=0
    [ "$r" -gt 0 ] && last=$r
    [ "$r" -gt "$peak" ] && peak=$r
    [ "$t" -eq 30 ] && at30=$r
    [ "$t" -eq $((seconds / 2)) ] && athalf=$r
    [ "$t" -eq "$seconds" ] && { atend=$r; kill -TERM "$bpid"; }
    [ "$t" -gt $((seconds + 90)) ] && { kill -KILL "$bpid"; echo "bots did not quit within 90 s of SIGTERM"; }
  done
  wait "$bpid"; rc=$?
  [ "$atend" -gt 0 ] || atend=$last  # it ended before the time was up
  ended="exit $rc"; [ "$rc" -gt 128 ] && ended="signal $((rc - 128))"
  kill "$spid" 2>/dev/null; wait "$spid" 2>/dev/null
  dropped=$(grep -c ': silent for' "$work/server-$n.log" 2>/dev/null); dropped=${dropped:-0}
  removed=$(grep -c 'removed the car of remote player' "$work/data-$n/velmora.log" 2>/dev/null); removed=${removed:-0}
  inmap=$(grep -c 'bot: in ' "$work/data-$n/velmora.log" 2>/dev/null); inmap=${inmap:-0}
  # "bots: a bot's frame A ms on average, M ms at most (...); R rounds a second"
  cost=$(grep "bots: a bot's frame" "$work/data-$n/velmora.log" 2>/dev/null | tail -1)
  frame=$(sed -n "s/.*frame \([0-9.]*\) ms on average.*/\1/p" <<<"$cost"); frame=${frame:--}
  slowest=$(sed -n "s/.*average, \([0-9.]*\) ms at most.*/\1/p" <<<"$cost"); slowest=${slowest:--}
  rounds=$(sed -n "s/.*; \([0-9.]*\) rounds a second.*/\1/p" <<<"$cost"); rounds=${rounds:--}
  waited=$(grep -c 'every place of the spawn row is taken' "$work/data-$n/velmora.log" 2>/dev/null); waited=${waited:-0}
  per="-"
  if [ -z "$base_rss" ]; then base_rss=$atend; base_n=$n
  elif [ "$n" -gt "$base_n" ]; then per=$(awk -v a="$atend" -v b="$base_rss" -v n="$n" -v m="$base_n" 'BEGIN {printf "%.2f MiB", (a-b)/1024/(n-m)}'); fi
  printf '%6d %8.1f M %8.1f M %8.1f M %10.1f %12s %9s %9s %8s %8d %8d %8d %8d %s\n' "$n" "$(awk -v k="$at30" 'BEGIN{print k/1024}')" \
    "$(awk -v k="$athalf" 'BEGIN{print k/1024}')" "$(awk -v k="$atend" 'BEGIN{print k/1024}')" "$(awk -v k="$peak" 'BEGIN{print k/1024}')" "$per" "$frame" "$slowest" \
    "$rounds" "$dropped" "$inmap" "$waited" "$removed" "$ended"
  [ -n "${KEEP_LOGS:-}" ] && cp -r "$work/server-$n.log" "$work/data-$n" "$KEEP_LOGS/" 2>/dev/null
done
