#!/usr/bin/env bash
# Runs every benchmark and prints its figures. Usage: bench/run_all.sh [build-dir]
set -euo pipefail
BUILD_DIR=${1:-build}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"

echo "== start-up and idle memory"
"$BUILD_DIR/bench/server_startup_bench"

echo "== GET / throughput at 64 connections (wrk, 10 s)"
WORK=$(mktemp -d)
trap 'kill $SERVER_PID 2>/dev/null || true; rm -rf "$WORK"' EXIT
PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
( cd "$WORK" && DATA_DIR="$WORK/data" HOME="$WORK" CORVANTA_PROMPT_INITIAL_PORT=0 CORVANTA_OPEN_BROWSER=0 \
    CORVANTA_PORT=$PORT DISPLAY= WAYLAND_DISPLAY= exec "$ROOT/$BUILD_DIR/OmbrixServer" > "$WORK/out.txt" 2> "$WORK/err.txt" ) &
SERVER_PID=$!
for _ in $(seq 1 200); do
  grep -q '^OMBRIX_PORT=' "$WORK/out.txt" 2>/dev/null && break
  sleep 0.05
done
PORT=$(sed -n 's/^OMBRIX_PORT=//p' "$WORK/out.txt")
for _ in $(seq 1 200); do curl -s -o /dev/null "http://127.0.0.1:$PORT/" && break; sleep 0.05; done
wrk -t2 -c64 -d10s --latency "http://127.0.0.1:$PORT/" | tee "$WORK/wrk.txt"
echo "get_root_requests_per_s $(awk '/Requests\/sec/ {print $2}' "$WORK/wrk.txt") (target > 20000)"
echo "get_root_p99 $(awk '$1 == "99%" {print $2}' "$WORK/wrk.txt")"
kill "$SERVER_PID"; wait "$SERVER_PID" 2>/dev/null || true

for bench in "$BUILD_DIR"/bench/*_bench; do
  case "$(basename "$bench")" in server_startup_bench) continue ;; esac
  echo "== $(basename "$bench")"
  "$bench"
done
