#!/usr/bin/env bash
# Measures bench/framework_static (the framework's static files) against nginx
# on loopback, in one run: a 20 480-byte ".css" file from the public folder,
# 64 keep-alive connections (wrk, 2 threads; server and client pinned to
# different processors), the median of three rounds that alternate between
# the servers:
#   1. plain: ours against nginx with `sendfile on`;
#   2. "Accept-Encoding: gzip": ours (zlib's default level, every request
#      compressed) against nginx with `gzip_comp_level 6` (also every request).
# The method and the helpers (bench/lib.sh) are those of bench/http_hello_run.sh.
#
#   bench/framework_static_run.sh [BUILD_DIR]      # default: build
#
# Environment: SERVER_CPU (4), CLIENT_CPUS (5,6), PORT (18180), NGINX_PORT
# (18181, and the next one for gzip), SECONDS_PER_RUN (10).
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/lib.sh
source bench/lib.sh
build=${1:-build}
binary=$build/bench/framework_static
require_built "$build" framework_static "$binary"
bash bench/http_hello_setup.sh

server_cpu=${SERVER_CPU:-4}
client_cpus=${CLIENT_CPUS:-5,6}
port=${PORT:-18180}
nginx_port=${NGINX_PORT:-18181}
nginx_gzip_port=$((nginx_port + 1))
duration=${SECONDS_PER_RUN:-10}

make_prefix framework_static

# A stylesheet of 20 480 bytes, rules that differ as real ones do.
mkdir -p "$prefix/public/css"
python3 - "$prefix/public/css/site.css" <<'PY'
import sys
rules, n = [], 0
while sum(map(len, rules)) < 20480:
    rules.append(f".c{n} {{ margin: {n % 17}px {n % 5}px; color: #{(n * 2654435761) % 0xffffff:06x}; }}\n")
    n += 1
open(sys.argv[1], "w").write("".join(rules)[:20480])
PY
css=/css/site.css

write_nginx_conf 4096 "access_log off; sendfile on; types { text/css css; }" \
  "$nginx_port" "root $prefix/public;" \
  "$nginx_gzip_port" "root $prefix/public; gzip on; gzip_comp_level 6; gzip_types text/css; gzip_min_length 861;"

taskset -c "$server_cpu" "$binary" "$port" "$prefix/public" &
pids+=($!)
taskset -c "$server_cpu" nginx -p "$prefix" -c "$prefix/nginx.conf" &
pids+=($!)
wait_ready "$port" "$css"
wait_ready "$nginx_port" "$css"
wait_ready "$nginx_gzip_port" "$css"

# Both servers answer what is measured: the file, and with gzip the file compressed.
for p in "$port" "$nginx_port" "$nginx_gzip_port"; do
  cmp -s <(curl -sf "http://127.0.0.1:$p$css") "$prefix/public$css" || { echo "port $p: wrong body" >&2; exit 1; }
done
for p in "$port" "$nginx_gzip_port"; do
  curl -sfD "$prefix/head" -H "Accept-Encoding: gzip" "http://127.0.0.1:$p$css" | gunzip | cmp -s - "$prefix/public$css" \
    || { echo "port $p: wrong gzip body" >&2; exit 1; }
  grep -qi '^content-encoding: gzip' "$prefix/head" || { echo "port $p: not compressed" >&2; exit 1; }
done

gzip_header="Accept-Encoding: gzip"
run_wrk "$port" 64 2 "$css" >/dev/null
run_wrk "$nginx_port" 64 2 "$css" >/dev/null
ours_plain=() nginx_plain=() ours_gzip=() nginx_gzip=()
for round in 1 2 3; do
  for run in "ours_plain $port" "nginx_plain $nginx_port" \
             "ours_gzip $port gzip" "nginx_gzip $nginx_gzip_port gzip"; do
    read -r name p coding <<<"$run"
    out=$(run_wrk "$p" 64 "$duration" "$css" ${coding:+"$gzip_header"})
    echo "== round $round: $name, 64 connections"; echo "$out"
    eval "$name+=(\"$(requests_per_second <<<"$out")\")"
  done
done

op=$(median "${ours_plain[@]}") np=$(median "${nginx_plain[@]}")
og=$(median "${ours_gzip[@]}") ng=$(median "${nginx_gzip[@]}")
echo
echo "== summary (target in brackets; the machine is shared with other work)"
printf 'plain, requests/s (median of 3 rounds): framework_static %s, nginx sendfile %s, ratio %s [>= 1.0] %s\n' \
  "$op" "$np" "$(ratio "$op" "$np")" "$(verdict "$op >= $np")"
printf 'gzip, requests/s (median of 3 rounds): framework_static %s, nginx level 6 %s, ratio %s [>= 1.0] %s\n' \
  "$og" "$ng" "$(ratio "$og" "$ng")" "$(verdict "$og >= $ng")"
