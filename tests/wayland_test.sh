#!/usr/bin/env bash
# Runs the Wayland window test under a headless weston of its own.
# Usage: wayland_test.sh TEST-PROGRAM. Exits 77 (skipped) when weston is
# missing or cannot start.
set -uo pipefail
program=$1
if ! command -v weston >/dev/null; then
  echo "SKIP: weston is not installed (scripts/install-deps installs it)"
  exit 77
fi
runtime=$(mktemp -d /tmp/quillora-wayland-XXXXXX)
chmod 700 "$runtime"
socket=quillora-test
XDG_RUNTIME_DIR=$runtime weston --backend=headless-backend.so --socket="$socket" \
  --idle-time=0 --no-config >"$runtime/weston.log" 2>&1 &
weston=$!
cleanup() {
  kill "$weston" 2>/dev/null
  wait "$weston" 2>/dev/null
  rm -rf "$runtime"
}
trap cleanup EXIT
# The socket appears once weston listens.
for _ in $(seq 200); do
  [ -S "$runtime/$socket" ] && break
  kill -0 "$weston" 2>/dev/null || break
  sleep 0.05
done
if [ ! -S "$runtime/$socket" ]; then
  echo "SKIP: weston did not start:"
  tail -5 "$runtime/weston.log"
  exit 77
fi
XDG_RUNTIME_DIR=$runtime WAYLAND_DISPLAY=$socket QT_QPA_PLATFORM=wayland \
  QT_WAYLAND_DISABLE_WINDOWDECORATION=0 "$program"
