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
# shellcheck source=bench/lib.sh
source bench/lib.sh
root=$PWD
build=${1:-build}
require_built "$build" "vellamy vellamy_bench" "$build/vellamy/vellamy" "$build/bench/vellamy_bench"
bash bench/http_hello_setup.sh

server_cpu=${SERVER_CPU:-7}
client_cpus=${CLIENT_CPUS:-8,9}
port=${PORT:-18280}
nginx_port=${NGINX_PORT:-18281}
duration=${SECONDS_PER_RUN:-10}

make_prefix vellamy INT

# vellamy in a folder of its own, laid out as `make run` does.
mkdir -p "$prefix/vellamy/public" "$prefix/vellamy/lib/corvane" "$prefix/www"
ln -s "$root/corvane/images" "$prefix/vellamy/lib/corvane/images"
(cd "$prefix/vellamy" &&
 exec taskset -c "$server_cpu" "$root/$build/vellamy/vellamy" -b 127.0.0.1 -p "$port" \
   >"$prefix/vellamy.log") &
pids+=($!)

wait_ready "$port"
curl -sf "http://127.0.0.1:$port/" >"$prefix/www/index.html"

# nginx's usual set-up for static files: no read per request, no open per request.
write_nginx_conf 1024 \
  "access_log $prefix/access.log; default_type text/html; sendfile on; open_file_cache max=16;" \
  "$nginx_port" "root $prefix/www; index index.html;"
taskset -c "$server_cpu" nginx -p "$prefix" -c "$prefix/nginx.conf" &
pids+=($!)
wait_ready "$nginx_port"
cmp -s "$prefix/www/index.html" <(curl -sf "http://127.0.0.1:$nginx_port/") ||
  { echo "nginx does not serve the same bytes" >&2; exit 1; }

run_wrk "$port" 64 2 >/dev/null
run_wrk "$nginx_port" 64 2 >/dev/null
ours=() theirs=()
for round in 1 2 3; do
  ours_wrk=$(run_wrk "$port" 64 "$duration")
  nginx_wrk=$(run_wrk "$nginx_port" 64 "$duration")
  echo "== round $round: vellamy"; echo "$ours_wrk"
  echo "== round $round: nginx"; echo "$nginx_wrk"
  ours+=("$(requests_per_second <<<"$ours_wrk")")
  theirs+=("$(requests_per_second <<<"$nginx_wrk")")
done
ours_rps=$(median "${ours[@]}")
nginx_rps=$(median "${theirs[@]}")
log_lines=$(wc -l <"$prefix/vellamy.log")
access_lines=$(wc -l <"$prefix/access.log")

echo
echo "== page builds (BM_HomePage against copying the finished page, CPU $server_cpu)"
taskset -c "$server_cpu" "$build/bench/vellamy_bench" --benchmark_min_time=1 2>/dev/null | grep BM_

echo
echo "== summary (target in brackets); the machine may be shared with other work"
printf 'GET / requests/s at 64 connections (median of 3 rounds): vellamy %s, nginx %s, ratio %s [>= 1.0]\n' \
  "$ours_rps" "$nginx_rps" "$(ratio "$ours_rps" "$nginx_rps")"
printf 'log lines written: vellamy %s, nginx access log %s; page size %s bytes\n' \
  "$log_lines" "$access_lines" "$(wc -c <"$prefix/www/index.html")"
