#!/usr/bin/env bash
# Installs what bench/http_hello_run.sh needs: wrk, nginx, h2o, strace and python3.
set -euo pipefail
missing=()
for tool in wrk:wrk nginx:nginx-light h2o:h2o strace:strace python3:python3 taskset:util-linux; do
  command -v "${tool%%:*}" >/dev/null || missing+=("${tool#*:}")
done
if ((${#missing[@]})); then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
fi
