#!/usr/bin/env bash
# Measures vellamy's GET / with its request log on (standard output to a file)
# against nginx (one worker, access_log to a file) serving the same page bytes
# as a static file, in one run: requests per second at 64 keep-alive
# connections (wrk, 2 threads; server and client pinned to different
# processors), the median of three alternating rounds; then BM_HomePage.
#
#   bench/vellamy_run.sh [BUILD_DIR]      # default: build
#
# Environment: SERVER_CPU (7), CLIENT_CPUS (8,9), PORT (18280), NGINX_PORT (18281),
# SECONDS_PER_RUN (10).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build}
for binary in "$build/vellamy/vellamy" "$build/bench/vellamy_bench"; do
  [[ -x $binary ]] || { echo "no $binary: cmake --build $build --target vellamy vellamy_bench" >&2; exit 1; }
done
bash bench/http_hello_setup.sh

server_cpu=${SERVER_CPU:-7}
client_cpus=${CLIENT_CPUS:-8,9}
port=${PORT:-18280}
nginx_port=${NGINX_PORT:-18281}
duration=${SECONDS_PER_RUN:-10}

prefix=$(mktemp -d /tmp/vellamy_bench.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -INT "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$prefix"
}
trap cleanup EXIT

# vellamy in a folder of its own, laid out as `make run` does.
mkdir -p "$prefix/vellamy/public" "$prefix/vellamy/lib/corvane" "$prefix/www"
ln -s "$root/corvane/images" "$prefix/vellamy/lib/corvane/images"
(cd "$prefix/vellamy" &&
 exec taskset -c "$server_cpu" "$root/$build/vellamy/vellamy" -b 127.0.0.1 -p "$port" \
   >"$prefix/vellamy.log") &
pids+=($!)

wait_ready() {  # port: waits (at most 10 s) until the server answers on it
  for _ in $(seq 100); do
    curl -sf "http://127.0.0.1:$1/" >/dev/null && return 0
    sleep 0.1
  done
  echo "nothing answers on port $1" >&2
  exit 1
}
wait_ready "$port"
curl -sf "http://127.0.0.1:$port/" >"$prefix/www/index.html"

cat >"$prefix/nginx.conf" <<CONF
worker_processes 1;
daemon off;
error_log $prefix/error.log;
pid $prefix/nginx.pid;
events { worker_connections 1024; }
http {
  access_log $prefix/access.log;
  default_type text/html;
  keepalive_requests 1000000;
  # nginx's usual set-up for static files: no read per request, no open per request.
  sendfile on;
  open_file_cache max=16;
  client_body_temp_path $prefix; proxy_temp_path $prefix; fastcgi_temp_path $prefix;
  uwsgi_temp_path $prefix; scgi_temp_path $prefix;
  server {
    listen 127.0.0.1:$nginx_port;
    root $prefix/www;
    index index.html;
  }
}
CONF
taskset -c "$server_cpu" nginx -p "$prefix" -c "$prefix/nginx.conf" &
pids+=($!)
wait_ready "$nginx_port"
cmp -s "$prefix/www/index.html" <(curl -sf "http://127.0.0.1:$nginx_port/") ||
  { echo "nginx does not serve the same bytes" >&2; exit 1; }

run_wrk() {  # port seconds
  taskset -c "$client_cpus" wrk -t2 -c64 -d"$2"s "http://127.0.0.1:$1/"
}
requests_per_second() { awk '/^Requests\/sec:/ {print $2}'; }
errors() { awk '/Socket errors:|Non-2xx/ { print }'; }

run_wrk "$port" 2 >/dev/null
run_wrk "$nginx_port" 2 >/dev/null
ours=() theirs=()
for round in 1 2 3; do
  ours_wrk=$(run_wrk "$port" "$duration")
  nginx_wrk=$(run_wrk "$nginx_port" "$duration")
  echo "== round $round: vellamy"; echo "$ours_wrk"
  echo "== round $round: nginx"; echo "$nginx_wrk"
  ours+=("$(requests_per_second <<<"$ours_wrk")")
  theirs+=("$(requests_per_second <<<"$nginx_wrk")")
done
median() { printf '%s\n' "$@" | sort -g | sed -n 2p; }
ours_rps=$(median "${ours[@]}")
nginx_rps=$(median "${theirs[@]}")
log_lines=$(wc -l <"$prefix/vellamy.log")
access_lines=$(wc -l <"$prefix/access.log")

echo
echo "== page builds (BM_HomePage against copying the finished page, CPU $server_cpu)"
taskset -c "$server_cpu" "$build/bench/vellamy_bench" --benchmark_min_time=1 2>/dev/null | grep BM_

echo
echo "== summary (target in brackets); the machine may be shared with other work"
printf 'GET / requests/s at 64 connections (median of 3 rounds): vellamy %s, nginx %s, ratio %.2f [>= 1.0]\n' \
  "$ours_rps" "$nginx_rps" "$(awk "BEGIN { print $ours_rps / $nginx_rps }")"
printf 'log lines written: vellamy %s, nginx access log %s; page size %s bytes\n' \
  "$log_lines" "$access_lines" "$(wc -c <"$prefix/www/index.html")"
