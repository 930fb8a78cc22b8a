#!/usr/bin/env bash
# Measures Velmora: a long streamed reply through `velmora --terminal` against two peers on the
# same stream (curl dumping the raw events, and a Node client over the eventsource-parser library
# writing the reply text as Velmora does), the Google Benchmark figures of the reply handler, the
# JSON event load, the program's code page to and from UTF-8 (against iconv) and the window's
# appends, and the window's figures: start-up, idle memory, the long reply against the
# terminal's, the delay to the window, and the UI thread's longest hold on a 1 MB paragraph.
#
#   scripts/bench.sh [--events N] [--rounds R] [--stream-only]
#
# It also measures the delay from the stand-in writing an event to Velmora writing its text, on a
# paced stream (one event per millisecond), by the stand-in's send log and a reader of Velmora's
# output on the same clock (bench/latency/output-delay.mjs).
#
# --events: events in the streamed reply (default 100000; about 200 bytes and 4 characters of
# text each). --rounds: how often the stream runs through each client; the median is reported
# (default 5; the clients take turns within each round). --stream-only: skip everything but the velmora/curl comparison. Builds in build/
# (VELMORA_BENCH_BUILD names another directory).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${VELMORA_BENCH_BUILD:-build}

events=100000
rounds=5
stream_only=0
while [ $# -gt 0 ]; do
  case $1 in
    --events) events=${2:?}; shift 2 ;;
    --rounds) rounds=${2:?}; shift 2 ;;
    --stream-only) stream_only=1; shift ;;
    *) echo "usage: scripts/bench.sh [--events N] [--rounds R] [--stream-only]" >&2; exit 2 ;;
  esac
done
chars=4

bash scripts/install-deps.sh
# The Node peer: Node.js and npm from Debian when the machine has no node, the parser from npm.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends nodejs npm
fi
(cd bench/peers && npm ci --silent --no-audit --no-fund)
# Figures mean something only from an optimised build: keep build/'s type when it is one.
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
case $build_type in Release | RelWithDebInfo) ;; *) build_type=RelWithDebInfo ;; esac
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" -DVELMORA_BUILD_BENCH=ON >/dev/null
gui=$(sed -n 's/^VELMORA_BUILD_GUI:BOOL=//p' "$build/CMakeCache.txt")
targets=(velmora velmora-standin bench_reply_stream bench_json_event bench_codec)
if [ "$gui" = ON ]; then
  targets+=(bench_window_append bench_window_stream bench_window_long_paragraph bench_window_startup)
fi
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

failed=0
workdir=$(mktemp -d)
standin=
paced=
cleanup() {
  for server in $standin $paced; do
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  done
  rm -rf "$workdir"
}
trap cleanup EXIT

"$build"/tools/velmora-standin --tls --ca-file "$workdir/ca.pem" --events "$events" \
  --chars "$chars" >"$workdir/url" &
standin=$!
for _ in $(seq 100); do [ -s "$workdir/url" ] && break; sleep 0.05; done
url=$(head -n 1 "$workdir/url")
[ -n "$url" ] || { echo "bench: the stand-in service did not start" >&2; exit 1; }

# The reply text the stand-in makes: its phrase repeated, events * chars characters.
expected="$workdir/expected"
awk -v n=$((events * chars)) 'BEGIN {
  text = "Velmora streams this reply. "
  while (length(text) < n) text = text text
  printf "%s", substr(text, 1, n)
}' >"$expected"

# Runs a command under /usr/bin/time; appends "wall user+sys maxrss_kb" to the named list.
measure() {
  local list=$1
  shift
  /usr/bin/time -f '%e %U %S %M' -o "$workdir/time" "$@"
  read -r wall user sys rss <"$workdir/time"
  echo "$wall $(awk -v u="$user" -v s="$sys" 'BEGIN {print u + s}') $rss" >>"$workdir/$list"
}

run_curl() {
  measure curl curl --silent --show-error --no-buffer --cacert "$workdir/ca.pem" -X POST \
    -H 'Authorization: Bearer stand-in-key' -H 'Content-Type: application/json' \
    --data '{"model":"gpt-3.5-turbo","stream":true,"messages":[{"role":"user","content":"hi"}]}' \
    -o "$workdir/curl.out" "$url"
  local got
  got=$(grep -c '^data: ' "$workdir/curl.out" || true)
  if [ "$got" -ne $((events + 2)) ]; then
    echo "bench: curl received $got events, not $((events + 2))" >&2
    exit 1
  fi
}

run_node() {
  NODE_EXTRA_CA_CERTS="$workdir/ca.pem" VELMORA_API_KEY=stand-in-key \
    measure node node bench/peers/sse-client.mjs "$url" >"$workdir/node.out"
  if ! cmp -s "$workdir/node.out" "$expected"; then
    echo "bench: the Node client's reply is not the $((events * chars)) characters streamed" >&2
    exit 1
  fi
}

run_velmora() {
  SSL_CERT_FILE="$workdir/ca.pem" VELMORA_API_URL="$url" VELMORA_API_KEY=stand-in-key \
    measure velmora "$build"/app/velmora --terminal --message hi >"$workdir/velmora.out"
  # The reply is the last line that starts with "AI说：" (the greeting is the first): it must be
  # exactly the text streamed.
  local reply
  reply=$(grep '^AI说：' "$workdir/velmora.out" | tail -n 1)
  if [ "${reply#AI说：}" != "$(cat "$expected")" ]; then
    echo "bench: velmora's reply is not the $((events * chars)) characters streamed" \
      "(got ${#reply} characters)" >&2
    exit 1
  fi
}

echo
echo "== $events events over HTTPS on 127.0.0.1, $rounds rounds"
for _ in $(seq "$rounds"); do
  run_curl
  run_node
  run_velmora
done
echo "stream: $(awk '{printf "%.1f", $1 / 1e6}' <<<"$(wc -c <"$workdir/curl.out")") MB of events"

median() {  # median of column $2 of list $1
  sort -g -k"$2" "$workdir/$1" | awk -v c="$2" '{v[NR]=$c} END {print v[int((NR+1)/2)]}'
}
printf '%-8s %10s %12s %14s\n' client 'wall (s)' 'CPU (s)' 'peak RSS (MB)'
for client in curl node velmora; do
  printf '%-8s %10.2f %12.2f %14.1f\n' "$client" "$(median "$client" 1)" "$(median "$client" 2)" \
    "$(awk -v kb="$(median "$client" 3)" 'BEGIN {print kb / 1024}')"
done
ratio() { awk -v v="$(median velmora "$2")" -v c="$(median "$1" "$2")" 'BEGIN {print v / c}'; }
for peer in node curl; do
  printf 'velmora / %-4s: wall %.2fx, CPU %.2fx, peak RSS %.2fx\n' "$peer" "$(ratio "$peer" 1)" \
    "$(ratio "$peer" 2)" "$(ratio "$peer" 3)"
done
echo "(every round checked: curl got every event, node and velmora wrote every character of the reply)"

# Delay while streaming: a paced stream, so that what is measured is the path of one event, not a
# backlog.
paced_events=2000
"$build"/tools/velmora-standin --tls --ca-file "$workdir/paced-ca.pem" --events "$paced_events" \
  --chars "$chars" --pause-ms 1 --send-log "$workdir/sent" >"$workdir/paced-url" &
paced=$!
for _ in $(seq 100); do [ -s "$workdir/paced-url" ] && break; sleep 0.05; done
echo
echo "== delay from the service writing an event to velmora writing its text ($paced_events events, one per ms)"
for _ in 1 2 3; do
  : >"$workdir/sent"
  SSL_CERT_FILE="$workdir/paced-ca.pem" VELMORA_API_URL="$(head -n 1 "$workdir/paced-url")" \
    VELMORA_API_KEY=stand-in-key node bench/latency/output-delay.mjs "$workdir/sent" "$chars" \
    'AI说：' "$build"/app/velmora --terminal --message hi | tee -a "$workdir/delays"
done

# The figures the targets are set on, in one table: the stream's medians and ratios, the reply
# handler's cost per event (the dearest way of cutting the body into chunks) and the delay.
summary() {
  echo
  echo "== summary ($events events, median of $rounds rounds; load average $(cut -d' ' -f1-3 /proc/loadavg))"
  printf '%-40s %10s   %s\n' figure value target
  row() { printf '%-40s %10s   %s\n' "$1" "$2" "$3"; }
  row "velmora / node peer, wall" "$(printf '%.2fx' "$(ratio node 1)")" "<= 0.7x"
  row "velmora / node peer, CPU" "$(printf '%.2fx' "$(ratio node 2)")" "<= 0.7x"
  row "velmora / curl, wall" "$(printf '%.2fx' "$(ratio curl 1)")" "<= 3x"
  row "velmora / curl, CPU" "$(printf '%.2fx' "$(ratio curl 2)")" "<= 3x"
  row "velmora peak RSS" "$(awk -v kb="$(median velmora 3)" 'BEGIN {printf "%.1f MB", kb / 1024}')" \
    "<= 25 MB"
  row "delay to the output, median of the runs" \
    "$(awk '{print $4}' "$workdir/delays" | sort -g | awk '{v[NR]=$1} END {printf "%.2f ms", v[int((NR+1)/2)]}')" \
    "< 5 ms"
  if [ -s "$workdir/window-stream" ]; then
    row "window / terminal, wall (per round)" \
      "$(awk '/window \/ terminal:/ {print $4}' "$workdir/window-stream")" "<= 1.2x"
    row "delay to the window, median of the runs" \
      "$(awk '/^  shown/ {print $6}' "$workdir/window-stream" | sort -g |
        awk '{v[NR]=$1} END {printf "%.2f ms", v[int((NR+1)/2)]}')" "< 5 ms"
  fi
  if [ -s "$workdir/long-paragraph" ]; then
    row "longest UI thread event, 1 MB paragraph" \
      "$(awk '/longest single event/ {if ($8 > m) m = $8} END {printf "%.1f ms", m}' \
        "$workdir/long-paragraph")" "<= 50 ms"
  fi
  if [ -s "$workdir/reply.csv" ]; then
    row "reply handler per event, English" "$(per_event 0)" "<= 0.5 us"
    row "reply handler per event, Chinese" "$(per_event 1)" ""
  fi
}
# The dearest per-event CPU time over the chunk sizes, for English (0) or Chinese (1) text.
per_event() {
  awk -F, -v chinese="$1" '/^"ReplyHandlerPerEvent\// && $1 ~ ("chinese:" chinese "\"") {
    if ($4 > worst) worst = $4
  } END {printf "%.2f us", worst / 1000 / 1000}' "$workdir/reply.csv"
}

if [ "$stream_only" = 1 ]; then
  summary
  exit 0
fi

echo
echo "== reply handler, per event (CPU)"
"$build"/bench/bench_reply_stream --benchmark_out="$workdir/reply.csv" --benchmark_out_format=csv
echo
echo "== delta read of one event: one pass, and the strict JSON load it falls back on"
"$build"/bench/bench_json_event
echo
echo "== the program's code page to and from UTF-8: our codec against iconv, 64 KB texts"
"$build"/bench/bench_codec --benchmark_out="$workdir/codec.csv" --benchmark_out_format=csv
# CPU time of each conversion by the codec over iconv's, text by text.
awk -F, '/^"(Utf8ToText|TextToUtf8)(Codec|Iconv)\// {
  split($1, part, "/"); name = substr(part[1], 2); text = (part[2] ~ /:1/) ? "chinese" : "english"
  kind = substr(name, length(name) - 4); direction = substr(name, 1, length(name) - 5)
  cpu[direction " " text " " kind] = $4
} END {
  for (d = 1; d <= 2; d++) for (t = 1; t <= 2; t++) {
    direction = d == 1 ? "Utf8ToText" : "TextToUtf8"; text = t == 1 ? "chinese" : "english"
    printf "codec / iconv, %s, %s text: CPU %.2fx\n", direction, text, \
      cpu[direction " " text " Codec"] / cpu[direction " " text " Iconv"]
  }
}' "$workdir/codec.csv"
if [ "$gui" = ON ]; then
  export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
  echo
  echo "== window ($QT_QPA_PLATFORM): AppendEditText from a worker thread as the transcript grows"
  "$build"/bench/bench_window_append --benchmark_report_aggregates_only=true
  echo
  # A failure of a window benchmark still lets the rest run and the summary print; the script
  # then fails.
  echo "== window ($QT_QPA_PLATFORM): a long reply, terminal against window, and the delay to the window"
  # A round of it lasts a fraction of a second, so it runs at least 11 of them for a steady median.
  "$build"/bench/bench_window_stream "$events" "$((rounds > 11 ? rounds : 11))" |
    tee "$workdir/window-stream" || failed=1
  echo
  echo "== window ($QT_QPA_PLATFORM): how long the UI thread is held while a 1 MB paragraph streams in"
  "$build"/bench/bench_window_long_paragraph 1024 | tee "$workdir/long-paragraph" || failed=1
  echo
  echo "== window ($QT_QPA_PLATFORM): start-up"
  "$build"/bench/bench_window_startup "$(date +%s%N)" 2>/dev/null
  # The program itself, standing idle with its greeting.
  "$build"/app/velmora 2>/dev/null &
  window=$!
  sleep 1.5
  echo "velmora idle RSS: $(awk '/^VmRSS/ {print $2}' /proc/$window/status) KB"
  kill "$window"
  wait "$window" 2>/dev/null || true
fi
summary
exit "$failed"
