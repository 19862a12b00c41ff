#!/usr/bin/env bash
# Runs a command in a private network namespace with its own loopback, so a
# test host on the fixed port never meets another one (or a running app).
# Root gets a plain network namespace; anyone else one inside a user
# namespace, where the system allows those. Where no namespace can be made
# the command is not run: it would meet whatever else listens on the port.
set -euo pipefail
if [ "$#" = 0 ]; then
  echo "usage: scripts/netns.sh command [args...]" >&2
  exit 2
fi
fail() {
  local why=$1
  shift
  echo "netns.sh: cannot make a private network namespace ($why); not running: $*" >&2
  exit 1
}
command -v unshare >/dev/null || fail "unshare is not installed (util-linux)" "$@"
command -v ip >/dev/null || fail "ip is not installed (iproute2)" "$@"
flags=(--net)
[ "$(id -u)" = 0 ] || flags=(--user --map-root-user --net)
unshare "${flags[@]}" true 2>/dev/null ||
  fail "unshare ${flags[*]} is not allowed here" "$@"
exec unshare "${flags[@]}" bash -c '
  if ! ip link set lo up 2>/dev/null; then
    echo "netns.sh: cannot make a private network namespace (its loopback does not come up); not running: $*" >&2
    exit 1
  fi
  exec "$@"' netns "$@"
