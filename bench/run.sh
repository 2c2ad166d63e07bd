#!/usr/bin/env bash
# Measures the installer's download+verify against `curl -o` + `md5sum` of the same files from the
# same loopback server, for 64 MiB and 1 GiB. Usage: bench/run.sh [build-dir]. Files live in /tmp
# and are removed at the end.
set -euo pipefail
build=${1:-build}
work=$(mktemp -d /tmp/qs-bench-XXXXXX)
port=$((20000 + RANDOM % 20000))
server_pid=
cleanup() {
  [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/served" "$work/out"
for size in 64 1024; do
  head -c $((size << 20)) /dev/urandom > "$work/served/f$size.bin"
  md5sum "$work/served/f$size.bin" | cut -d' ' -f1 > "$work/served/f$size.md5"
done
"$build/bench/qs_bench_file_server" "$work/served" "$port" &
server_pid=$!
for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$port/f64.md5" && break; sleep 0.1; done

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
