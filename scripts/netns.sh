#!/usr/bin/env bash
# Runs a command in a private network namespace with its own loopback, so a
# test host on the fixed port never meets another one (or a running app).
# Falls back to running the command as is where namespaces are not allowed.
set -euo pipefail
if [ "$(id -u)" = 0 ] && command -v unshare >/dev/null && unshare -n true 2>/dev/null; then
  exec unshare -n bash -c 'ip link set lo up 2>/dev/null || true; exec "$@"' netns "$@"
fi
exec "$@"
