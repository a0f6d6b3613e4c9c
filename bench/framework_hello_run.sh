#!/usr/bin/env bash
# Measures bench/framework_hello (the framework's default chain, logging off)
# against nginx (one worker, `return 200 "Hello, World!"`) and against the bare
# HTTP layer (bench/http_hello) on loopback, in one run, with the method,
# helpers and nginx configuration of bench/http_hello_run.sh (bench/lib.sh):
#   1. requests per second and p99 latency at 64 keep-alive connections (wrk, 2
#      threads; servers and client pinned to different processors), the median
#      of three rounds alternating between the three servers;
#   2. system calls per keep-alive request (strace -c -f over a short run);
#   3. heap allocations (operator new) per request of framework_hello.
#
#   bench/framework_hello_run.sh [BUILD_DIR]      # default: build
#
# Environment: SERVER_CPU (1), CLIENT_CPUS (2,3), PORT (18380), HTTP_PORT (18381),
# NGINX_PORT (18382), SECONDS_PER_RUN (10).
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/lib.sh
source bench/lib.sh
build=${1:-build}
require_built "$build" "framework_hello http_hello" "$build/bench/framework_hello" "$build/bench/http_hello"
bash bench/http_hello_setup.sh

server_cpu=${SERVER_CPU:-1}
client_cpus=${CLIENT_CPUS:-2,3}
port=${PORT:-18380}
http_port=${HTTP_PORT:-18381}
nginx_port=${NGINX_PORT:-18382}
duration=${SECONDS_PER_RUN:-10}

# nginx's configuration asks for a descriptor per connection it may hold.
raise_descriptor_limit
make_prefix framework_hello
write_hello_nginx_conf "$nginx_port"

# framework_hello runs in an empty folder: no public folder, no images.
mkdir "$prefix/run"
framework_binary=$(realpath "$build/bench/framework_hello")
(cd "$prefix/run" && exec taskset -c "$server_cpu" "$framework_binary" "$port" \
   2>"$prefix/allocations.txt") &
pids+=($!)
ours=$!
taskset -c "$server_cpu" "$build/bench/http_hello" "$http_port" &
pids+=($!)
bare=$!
taskset -c "$server_cpu" nginx -p "$prefix" -c "$prefix/nginx.conf" &
pids+=($!)
wait_ready "$port"
wait_ready "$http_port"
wait_ready "$nginx_port"
nginx_worker=$(pgrep -P "$(cat "$prefix/nginx.pid")")

for p in "$port" "$http_port" "$nginx_port"; do run_wrk "$p" 64 2 >/dev/null; done
declare -A rps p99
for round in 1 2 3; do
  for server in framework:$port http_hello:$http_port nginx:$nginx_port; do
    name=${server%%:*}
    out=$(run_wrk "${server#*:}" 64 "$duration")
    echo "== round $round: $name, 64 connections"; echo "$out"
    rps[$name]+="$(requests_per_second <<<"$out") "
    p99[$name]+="$(p99_microseconds <<<"$out") "
  done
done

# Allocations per request over one measured stretch: the program's counters
# (allocations, requests) before and after it.
allocation_counters() {
  kill -USR1 "$ours"
  sleep 0.2
  tail -n 1 "$prefix/allocations.txt"
}
read -r allocations_before requests_before <<<"$(allocation_counters)"
run_wrk "$port" 64 3 >/dev/null
read -r allocations_after requests_after <<<"$(allocation_counters)"
allocations_per_request=$(ratio "$((allocations_after - allocations_before))" "$((requests_after - requests_before))")

ours_calls=$(syscalls_per_request "$port" "$ours" 64)
bare_calls=$(syscalls_per_request "$http_port" "$bare" 64)
nginx_calls=$(syscalls_per_request "$nginx_port" "$nginx_worker" 64)

# shellcheck disable=SC2086 # the rounds are blank-separated on purpose
{
  ours_rps=$(median ${rps[framework]}) bare_rps=$(median ${rps[http_hello]})
  nginx_rps=$(median ${rps[nginx]})
  ours_p99=$(median ${p99[framework]}) bare_p99=$(median ${p99[http_hello]})
  nginx_p99=$(median ${p99[nginx]})
}

echo
echo "== summary (target in brackets; the machine is shared with other work)"
printf 'requests/s at 64 connections (median of 3 rounds): framework_hello %s, nginx %s, ratio %s [>= 1.0] %s\n' \
  "$ours_rps" "$nginx_rps" "$(ratio "$ours_rps" "$nginx_rps")" "$(verdict "$ours_rps >= $nginx_rps")"
printf 'p99 latency: framework_hello %s us, nginx %s us, ratio %s [<= 1.5] %s\n' \
  "$ours_p99" "$nginx_p99" "$(ratio "$ours_p99" "$nginx_p99")" "$(verdict "$ours_p99 <= 1.5 * $nginx_p99")"
printf 'framework/platform: requests/s framework_hello %s, http_hello %s, ratio %s [>= 0.9] %s; p99 %s us against %s us\n' \
  "$ours_rps" "$bare_rps" "$(ratio "$ours_rps" "$bare_rps")" "$(verdict "$ours_rps >= 0.9 * $bare_rps")" \
  "$ours_p99" "$bare_p99"
read -r ours_total ours_reads ours_writes ours_waits <<<"$ours_calls"
read -r bare_total bare_reads bare_writes bare_waits <<<"$bare_calls"
read -r nginx_total nginx_reads nginx_writes nginx_waits <<<"$nginx_calls"
printf 'system calls per request: framework_hello %s (read %s, write %s, event wait %s), http_hello %s (read %s, write %s, event wait %s), nginx %s (read %s, write %s, event wait %s)\n' \
  "$ours_total" "$ours_reads" "$ours_writes" "$ours_waits" \
  "$bare_total" "$bare_reads" "$bare_writes" "$bare_waits" \
  "$nginx_total" "$nginx_reads" "$nginx_writes" "$nginx_waits"
printf 'heap allocations (operator new) per request: framework_hello %s\n' "$allocations_per_request"
