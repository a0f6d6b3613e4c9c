# shellcheck shell=bash
# The measuring pieces the bench/*_run.sh scripts share, so that every script
# measures the same way. Sourced from the repository root after `set -euo pipefail`:
#
#   source bench/lib.sh
#   require_built "$build" http_hello "$build/bench/http_hello"
#   make_prefix http_hello                # $prefix, $pids, clean-up on exit
#   write_nginx_conf 1024 "access_log off;" "$nginx_port" 'location / { return 200 "Hi"; }'
#   taskset -c "$server_cpu" nginx -p "$prefix" -c "$prefix/nginx.conf" &
#   pids+=($!)
#   wait_ready "$nginx_port"
#   rps=$(run_wrk "$nginx_port" 64 10 | requests_per_second)
#
# The helpers read the caller's `client_cpus` (the processors wrk runs on) and
# `prefix`. Defining functions is all that sourcing does.

# Stops with "no BINARY: cmake --build BUILD --target TARGETS" unless every
# BINARY is an executable.
require_built() {  # build targets binary...
  local build=$1 targets=$2 binary
  shift 2
  for binary in "$@"; do
    [[ -x $binary ]] || { echo "no $binary: cmake --build $build --target $targets" >&2; exit 1; }
  done
}

# Makes the empty folder $prefix (/tmp/NAME_bench.XXXXXX) and an empty $pids;
# on exit every pid in $pids gets SIGNAL (TERM), is waited for, and the folder
# goes.
make_prefix() {  # name [signal]
  prefix=$(mktemp -d "/tmp/$1_bench.XXXXXX")
  pids=()
  stop_signal=${2:-TERM}
  trap cleanup EXIT
}
cleanup() {
  for pid in "${pids[@]}"; do kill -"$stop_signal" "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$prefix"
}

# Raises the descriptor limit to the hard one: servers and clients need one per
# connection.
raise_descriptor_limit() { ulimit -n "$(ulimit -Hn)"; }
# Stops unless the descriptor limit exceeds NEEDED.
require_descriptors() {  # needed
  (( $(ulimit -n) > $1 )) || { echo "fd limit too low: $(ulimit -n)" >&2; exit 1; }
}

# Writes $prefix/nginx.conf: one worker in the foreground, every file it writes
# under $prefix, WORKER_CONNECTIONS per worker, the http-level DIRECTIVES, and
# one server on 127.0.0.1:PORT per PORT SERVER_DIRECTIVES pair.
write_nginx_conf() {  # worker_connections directives port server_directives [port server_directives]...
  local worker_connections=$1 directives=$2
  shift 2
  (( $# % 2 == 0 )) || { echo "write_nginx_conf: a port without its server directives" >&2; exit 1; }
  {
    cat <<CONF
worker_processes 1;
daemon off;
error_log $prefix/error.log;
pid $prefix/nginx.pid;
events { worker_connections $worker_connections; }
http {
  $directives
  keepalive_requests 1000000;
  client_body_temp_path $prefix; proxy_temp_path $prefix; fastcgi_temp_path $prefix;
  uwsgi_temp_path $prefix; scgi_temp_path $prefix;
CONF
    while (( $# >= 2 )); do
      printf '  server {\n    listen 127.0.0.1:%s;\n    %s\n  }\n' "$1" "$2"
      shift 2
    done
    echo "}"
  } >"$prefix/nginx.conf"
}

# The configuration the "Hello, World!" servers are measured against.
write_hello_nginx_conf() {  # port
  write_nginx_conf 20000 "access_log off; default_type text/html;" \
    "$1" 'location / { return 200 "Hello, World!"; }'
}

# Waits (at most 10 s) until the server answers PATH (/) on its port; stops if
# it does not.
wait_ready() {  # port [path]
  for _ in $(seq 100); do
    curl -sf "http://127.0.0.1:$1${2:-/}" >/dev/null && return 0
    sleep 0.1
  done
  echo "nothing answers on port $1" >&2
  exit 1
}

# wrk on $client_cpus, two threads, with the latency distribution; HEADER is
# one "Name: value" line sent with every request.
# shellcheck disable=SC2154  # client_cpus is the caller's
run_wrk() {  # port connections seconds [path [header]]
  local header=()
  [[ -n ${5:-} ]] && header=(-H "$5")
  taskset -c "$client_cpus" wrk -t2 -c"$2" -d"$3"s --latency "${header[@]}" "http://127.0.0.1:$1${4:-/}"
}

# Figures read from wrk's output on standard input.
requests_per_second() { awk '/^Requests\/sec:/ {print $2}'; }
p99_microseconds() {
  awk '$1 == "99%" { v = $2; if (v ~ /us$/) { sub(/us$/, "", v); print v }
                      else if (v ~ /ms$/) { sub(/ms$/, "", v); print v * 1000 }
                      else { sub(/s$/, "", v); print v * 1000000 } }'
}
failures() {
  awk '/Socket errors:/ { gsub(/,/, ""); s += $4 + $6 + $8 + $10 } /Non-2xx/ { s += $NF } END { print s + 0 }'
}

# "total reads writes event-waits", each per request, of process PID over a
# 3-second wrk run with CONNECTIONS on PORT.
syscalls_per_request() {  # port pid connections
  strace -c -f -p "$2" -o "$prefix/strace.txt" &
  local tracer=$!
  sleep 0.5
  # wrk counts the answers it read; each connection also has one request in
  # flight when it stops, which the server has read and answered.
  local requests
  requests=$(run_wrk "$1" "$3" 3 | awk -v connections="$3" '/requests in/ {print $1 + connections}')
  kill -INT "$tracer"
  wait "$tracer" 2>/dev/null || true
  awk -v requests="$requests" '
    $NF == "total" { total = $4 }
    $NF ~ /^(read|recvfrom|recvmsg)$/ { reads += $4 }
    $NF ~ /^(write|writev|sendto|sendmsg)$/ { writes += $4 }
    $NF ~ /^epoll_(wait|pwait)$/ { waits += $4 }
    END { printf "%.2f %.2f %.2f %.3f", total / requests, reads / requests, writes / requests,
                 waits / requests }' "$prefix/strace.txt"
}

# The middle one of an odd number of figures.
median() { printf '%s\n' "$@" | sort -g | sed -n "$(( ($# + 1) / 2 ))p"; }
ratio() { awk "BEGIN { printf \"%.2f\", $1 / $2 }"; }
# "met" when the awk condition holds, else "MISSED".
verdict() { if awk "BEGIN { exit !($1) }"; then echo met; else echo MISSED; fi; }
