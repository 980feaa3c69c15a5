#!/usr/bin/env bash
# scripts/install-deps while another apt holds the package database: it says who holds it,
# waits, and installs once the holder has finished; it gives up at its bound with a message.
# It runs in a mount namespace of its own, over empty lock directories, with apt-get and
# dpkg-query stood in for: the machine's own apt is never touched.
#
#   tests/install_deps_test.sh SOURCE_DIRECTORY
set -euo pipefail
if ((EUID != 0)) || ! unshare --mount true 2>/dev/null; then
  echo "SKIP: needs root and a mount namespace"
  exit 0
fi
repo=$(realpath "$1")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/bin"
# Everything is installed but ccache.
cat >"$scratch/bin/dpkg-query" <<'EOF'
#!/bin/sh
for last; do :; done
[ "$last" = ccache ] || printf 'install ok installed'
EOF
cat >"$scratch/bin/apt-get" <<'EOF'
#!/bin/sh
echo "apt-get $*" >>"$LOG"
EOF
chmod +x "$scratch/bin/"*

# In the namespace: a holder takes the dpkg lock as dpkg does and holds it, until
# install-deps says that it waits (HOLD "until-waiting") or until it is killed (HOLD
# empty), and writes down when it lets go.
case_in_namespace() { # HOLD WAIT_BOUND
  unshare --mount --propagation private bash -c '
    set -euo pipefail
    hold=$1 bound=$2 repo=$3 scratch=$4
    mount -t tmpfs tmpfs /var/lib/dpkg
    mount -t tmpfs tmpfs /var/lib/apt/lists
    export LOG=$scratch/log
    : >"$LOG"
    rm -f "$scratch/release"
    python3 - "$scratch/release" <<PY &
import fcntl, os, sys, time
fd = os.open("/var/lib/dpkg/lock-frontend", os.O_RDWR | os.O_CREAT, 0o640)
fcntl.lockf(fd, fcntl.LOCK_EX)
open(os.environ["LOG"], "a").write("held\n")
while not os.path.exists(sys.argv[1]):
    time.sleep(0.05)
open(os.environ["LOG"], "a").write("released\n")
PY
    holder=$!
    until grep -q held "$LOG"; do sleep 0.05; done
    PATH=$scratch/bin:$PATH QUILLORA_APT_WAIT=$bound "$repo/scripts/install-deps" --run &
    deps=$!
    if [[ $hold == until-waiting ]]; then
      # Bounded by install-deps itself, which gives up at its bound.
      until grep -q "waiting for another apt" "$scratch/out" || ! kill -0 "$deps" 2>/dev/null; do
        sleep 0.05
      done
      touch "$scratch/release"
    fi
    status=0
    wait "$deps" || status=$?
    kill "$holder" 2>/dev/null || true
    wait "$holder" || true
    exit "$status"
  ' _ "$1" "$2" "$repo" "$scratch" >"$scratch/out" 2>&1
}

fail() {
  echo "FAIL: $1"
  cat "$scratch/out"
  echo "-- calls:"
  cat "$scratch/log"
  exit 1
}

# Held until it waits: it names the holder, then installs what is missing.
case_in_namespace until-waiting 60 || fail "install-deps failed behind a lock held for a while"
grep -q '^install-deps: waiting for another apt or dpkg, [0-9]* (python3), holding /var/lib/dpkg/lock-frontend$' \
  "$scratch/out" || fail "no message naming the holder"
[[ $(grep -v '^held$' "$scratch/log" | head -1) == released ]] || fail "apt-get ran while the lock was held"
grep -q '^apt-get .* install .*ccache$' "$scratch/log" || fail "ccache was not installed"

# Held for good: it gives up at its bound, installs nothing and says why.
if case_in_namespace "" 2; then fail "install-deps went on behind a lock that was never released"; fi
grep -q '^install-deps: /var/lib/dpkg/lock-frontend is still held by [0-9]* (python3); try again when it has finished$' \
  "$scratch/out" || fail "no message at the bound"
grep -q apt-get "$scratch/log" && fail "apt-get ran behind a lock that was never released"
echo "install-deps waits for the holder of the dpkg lock, and stops at its bound"
