#!/usr/bin/env bash
# Measures brindlow (GET /, the older framework release, logging off) against
# nginx (one worker, `return 200 "Hello, World!"`) with the method and figures of
# bench/http_hello_run.sh, which it runs with brindlow as the server. Targets:
# requests per second at 64 keep-alive connections at least nginx's, p99 at
# most 1.5 times nginx's, no failed request at 1 000 connections.
#
#   bench/brindlow_run.sh [BUILD_DIR]      # default: build
#
# Environment: SERVER_CPU (13), CLIENT_CPUS (14,0), PORT (18480), NGINX_PORT
# (18481), SECONDS_PER_RUN (10).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
SERVER_CPU=${SERVER_CPU:-13} CLIENT_CPUS=${CLIENT_CPUS:-14,0} PORT=${PORT:-18480} \
  NGINX_PORT=${NGINX_PORT:-18481} SERVER_NAME=brindlow SERVER_BINARY=$build/brindlow/brindlow \
  SERVER_PORT_OPTION="-b 127.0.0.1 -p" exec bench/http_hello_run.sh "$build"
