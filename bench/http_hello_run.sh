#!/usr/bin/env bash
# Measures bench/http_hello against nginx (one worker, `return 200 "Hello, World!"`)
# and h2o (one thread, the same answer from an mruby handler) on loopback, in
# one run, and prints the figures beside their targets:
#   1. requests per second and p99 latency at 64 and at 512 keep-alive
#      connections (wrk, 2 threads; servers and client pinned to different
#      processors), the median of three rounds that alternate between servers;
#   2. system calls per keep-alive request at 64 and 512 connections (strace -c
#      -f over a short run);
#   3. resident memory per idle keep-alive connection, with 10 000 of them;
#   4. failed requests at 1 000 concurrent connections.
#
#   bench/http_hello_run.sh [BUILD_DIR]      # default: build
#
# Environment: SERVER_CPU (1), CLIENT_CPUS (2,3), PORT (18080), NGINX_PORT (18081),
# H2O_PORT (18082), SECONDS_PER_RUN (10). Another server is measured the same way with
# SERVER_NAME (the label, http_hello), SERVER_BINARY (BUILD_DIR/bench/http_hello) and
# SERVER_PORT_OPTION (the words before the port on its command line, none); it
# runs in an empty folder of its own. The helpers it shares with the other
# runners are in bench/lib.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/lib.sh
source bench/lib.sh
build=${1:-build}
name=${SERVER_NAME:-http_hello}
binary=${SERVER_BINARY:-$build/bench/http_hello}
read -ra port_option <<<"${SERVER_PORT_OPTION:-}"
require_built "$build" "$name" "$binary"
binary=$(realpath "$binary")
bash bench/http_hello_setup.sh

server_cpu=${SERVER_CPU:-1}
client_cpus=${CLIENT_CPUS:-2,3}
port=${PORT:-18080}
nginx_port=${NGINX_PORT:-18081}
h2o_port=${H2O_PORT:-18082}
duration=${SECONDS_PER_RUN:-10}
idle_connections=10000

# Both servers and the idle client need a descriptor per connection.
raise_descriptor_limit
require_descriptors $((idle_connections + 100))

make_prefix http_hello
write_hello_nginx_conf "$nginx_port"

cat > "$prefix/h2o.conf" <<CONF
num-threads: 1
pid-file: $prefix/h2o.pid
error-log: $prefix/h2o-error.log
listen:
  host: 127.0.0.1
  port: $h2o_port
hosts:
  default:
    paths:
      /:
        mruby.handler: |
          Proc.new do |env|
            [200, {"content-type" => "text/html"}, ["Hello, World!"]]
          end
CONF

mkdir "$prefix/run"
(cd "$prefix/run" && exec taskset -c "$server_cpu" "$binary" "${port_option[@]}" "$port") &
pids+=($!)
ours=$!
taskset -c "$server_cpu" nginx -p "$prefix" -c "$prefix/nginx.conf" &
pids+=($!)
taskset -c "$server_cpu" h2o -c "$prefix/h2o.conf" >"$prefix/h2o.out" 2>&1 &
pids+=($!)
wait_ready "$port"
wait_ready "$nginx_port"
wait_ready "$h2o_port"
nginx_worker=$(pgrep -P "$(cat "$prefix/nginx.pid")")

# A short warm-up, then three rounds that alternate between the servers, so that
# a burst of other work on the machine does not decide the comparison; the
# figures are the medians of the rounds.
servers=(ours nginx h2o)
declare -A server_port=([ours]=$port [nginx]=$nginx_port [h2o]=$h2o_port)
declare -A rps_rounds p99_rounds
for connections in 64 512; do
  for server in "${servers[@]}"; do run_wrk "${server_port[$server]}" "$connections" 2 >/dev/null; done
  for round in 1 2 3; do
    for server in "${servers[@]}"; do
      output=$(run_wrk "${server_port[$server]}" "$connections" "$duration")
      echo "== round $round: $server, $connections connections"; echo "$output"
      rps_rounds[$server,$connections]+="$(requests_per_second <<<"$output") "
      p99_rounds[$server,$connections]+="$(p99_microseconds <<<"$output") "
    done
  done
done

ours_calls=$(syscalls_per_request "$port" "$ours" 64)
ours_calls_512=$(syscalls_per_request "$port" "$ours" 512)
nginx_calls=$(syscalls_per_request "$nginx_port" "$nginx_worker" 64)

idle_memory() {  # port pid: KiB of resident memory per idle connection
  python3 - "$1" "$2" "$idle_connections" <<'PY'
import socket, sys, time
port, pid, count = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
def rss():
    with open(f"/proc/{pid}/status") as status:
        return next(int(line.split()[1]) for line in status if line.startswith("VmRSS:"))
before = rss()
sockets = []
for _ in range(count):
    s = socket.create_connection(("127.0.0.1", port), timeout=10)
    s.sendall(b"GET / HTTP/1.1\r\nHost: bench\r\n\r\n")
    sockets.append(s)
for s in sockets:
    answer = b""
    while b"Hello, World!" not in answer:
        piece = s.recv(4096)
        if not piece:
            sys.exit("a connection closed early")
        answer += piece
time.sleep(1)
print(f"{(rss() - before) / count:.1f}")
PY
}
ours_idle=$(idle_memory "$port" "$ours")
nginx_idle=$(idle_memory "$nginx_port" "$nginx_worker")

ours_1000=$(run_wrk "$port" 1000 5)
nginx_1000=$(run_wrk "$nginx_port" 1000 5)
echo "== $name, 1000 connections"; echo "$ours_1000"
echo "== nginx, 1000 connections"; echo "$nginx_1000"

ours_failed=$(failures <<<"$ours_1000")
nginx_failed=$(failures <<<"$nginx_1000")

echo
echo "== summary (target in brackets; the machine may be shared with other work)"
# shellcheck disable=SC2086  # the rounds are words
for connections in 64 512; do
  ours_rps=$(median ${rps_rounds[ours,$connections]})
  nginx_rps=$(median ${rps_rounds[nginx,$connections]})
  h2o_rps=$(median ${rps_rounds[h2o,$connections]})
  ours_p99=$(median ${p99_rounds[ours,$connections]})
  nginx_p99=$(median ${p99_rounds[nginx,$connections]})
  h2o_p99=$(median ${p99_rounds[h2o,$connections]})
  printf 'requests/s at %d connections (median of 3 rounds): %s %s, nginx %s, h2o %s; ratio to nginx %s [>= 1.0] %s, to h2o %s\n' \
    "$connections" "$name" "$ours_rps" "$nginx_rps" "$h2o_rps" \
    "$(ratio "$ours_rps" "$nginx_rps")" "$(verdict "$ours_rps >= $nginx_rps")" \
    "$(ratio "$ours_rps" "$h2o_rps")"
  printf 'p99 latency at %d connections: %s %s us, nginx %s us, h2o %s us; ratio to nginx %s [<= 1.5] %s\n' \
    "$connections" "$name" "$ours_p99" "$nginx_p99" "$h2o_p99" \
    "$(ratio "$ours_p99" "$nginx_p99")" "$(verdict "$ours_p99 <= 1.5 * $nginx_p99")"
done
read -r ours_total_512 ours_reads_512 ours_writes_512 ours_waits_512 <<<"$ours_calls_512"
read -r ours_total ours_reads ours_writes ours_waits <<<"$ours_calls"
read -r nginx_total nginx_reads nginx_writes nginx_waits <<<"$nginx_calls"
printf 'system calls per request: %s %s (read %s, write %s, event wait %s), nginx %s (read %s, write %s, event wait %s) [read + write <= 2] %s\n' \
  "$name" "$ours_total" "$ours_reads" "$ours_writes" "$ours_waits" \
  "$nginx_total" "$nginx_reads" "$nginx_writes" "$nginx_waits" \
  "$(verdict "$ours_reads + $ours_writes <= 2.0")"
printf 'system calls per request at 512 connections: %s %s (read %s, write %s, event wait %s) [read + write <= 2] %s\n' \
  "$name" "$ours_total_512" "$ours_reads_512" "$ours_writes_512" "$ours_waits_512" \
  "$(verdict "$ours_reads_512 + $ours_writes_512 <= 2.0")"
printf 'resident memory per idle connection (%d held): %s %s KiB, nginx %s KiB [< 64] %s\n' \
  "$idle_connections" "$name" "$ours_idle" "$nginx_idle" "$(verdict "$ours_idle < 64")"
printf 'failed requests at 1000 connections: %s %s, nginx %s [0] %s\n' \
  "$name" "$ours_failed" "$nginx_failed" "$(verdict "$ours_failed == 0")"
