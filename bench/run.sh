#!/usr/bin/env bash
# Measures the installer's download+verify against `curl -o` + `md5sum` of the same files from the
# same loopback server, for 64 MiB and 1 GiB. Usage: bench/run.sh [build-dir]. Files live in /tmp
# and are removed at the end.
set -euo pipefail
build=${1:-build}
work=$(mktemp -d /tmp/qs-bench-XXXXXX)
server_pid=
cleanup() {
  if [[ -n $server_pid ]]; then kill "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

for tool in /usr/bin/time bc curl md5sum; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
done

mkdir -p "$work/served" "$work/out"
for size in 64 1024; do
  head -c $((size << 20)) /dev/urandom > "$work/served/f$size.bin"
  md5sum "$work/served/f$size.bin" | cut -d' ' -f1 > "$work/served/f$size.md5"
done
# Something already listening on the port answers a connection.
port_in_use() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# Serves the files on a random free port: a port something listens on is passed over, and a server
# that cannot bind its port (taken between the check and the start) ends and the next is tried.
start_server() {
  local attempt
  for attempt in $(seq 20); do
    port=$((20000 + RANDOM % 20000))
    port_in_use "$port" && continue
    "$build/bench/qs_bench_file_server" "$work/served" "$port" &
    server_pid=$!
    for _ in $(seq 50); do
      kill -0 "$server_pid" 2>/dev/null || break
      curl -s -o /dev/null "http://127.0.0.1:$port/f64.md5" && kill -0 "$server_pid" 2>/dev/null && return 0
      sleep 0.1
    done
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=
  done
  echo "bench: no free port for the file server after $attempt attempts" >&2
  return 1
}
start_server

base="http://127.0.0.1:$port"
for size in 64 1024; do
  for round in 1 2 3; do
    ours=$("$build/bench/qs_bench_download" "$base/f$size.bin" "$base/f$size.md5" "$work/out/ours.bin")
    rm -f "$work/out/ours.bin"
    t0=$(date +%s.%N)
    curl_mem=$(/usr/bin/time -f %M curl -s -o "$work/out/curl.bin" "$base/f$size.bin" 2>&1)
    md5_mem=$(/usr/bin/time -f %M md5sum "$work/out/curl.bin" 2>&1 >/dev/null)
    t1=$(date +%s.%N)
    rm -f "$work/out/curl.bin"
    ours_s=$(sed -E 's/.*seconds=([0-9.]+).*/\1/' <<<"$ours")
    ours_kib=$(sed -E 's/.*peak_rss_kib=([0-9]+).*/\1/' <<<"$ours")
    ref_s=$(echo "$t1 - $t0" | bc -l)
    printf 'size=%sMiB round=%s ours=%ss peak=%sKiB | curl+md5sum=%.3fs peak=%s/%sKiB | ratio=%.2f\n' \
      "$size" "$round" "$ours_s" "$ours_kib" "$ref_s" "$curl_mem" "$md5_mem" "$(echo "$ours_s / $ref_s" | bc -l)"
  done
done
