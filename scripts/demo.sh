#!/usr/bin/env bash
# Installs what is missing, builds with the demo preset, starts the loopback demo backend
# and opens Merchant Desk against it. The backend stops when the app closes.
#   --proxy  the app goes through a loopback squid on 127.0.0.1:8471 that asks for
#            user "demo", password "demo-proxy" (see "Networks and proxies" in the README)
set -euo pipefail
cd "$(dirname "$0")/.."

proxy=false
for argument in "$@"; do
  case "$argument" in
    --proxy) proxy=true ;;
    *) echo "usage: $0 [--proxy]" >&2; exit 2 ;;
  esac
done

scripts/install-deps.sh
cmake --preset demo
cmake --build --preset demo --parallel "$(nproc)" --target merchant-desk md-demo-backend

build=build/demo
"$build/tools/demo-backend/md-demo-backend" --port 8470 &
backend=$!
squid_pid=
cleanup() {
  kill "$backend" 2>/dev/null || true
  wait "$backend" 2>/dev/null || true
  if [ -n "$squid_pid" ]; then
    kill "$squid_pid" 2>/dev/null || true
    wait "$squid_pid" 2>/dev/null || true
    echo "The proxy's access log:"
    cat "$proxy_dir/access.log"
    rm -rf "$proxy_dir"
  fi
}
trap cleanup EXIT

if $proxy; then
  # A squid of its own that asks for a password; it resolves nothing but loopback names.
  proxy_dir=$(mktemp -d)
  chmod 0777 "$proxy_dir"
  printf 'demo:%s\n' "$(openssl passwd -apr1 demo-proxy)" >"$proxy_dir/passwd"
  : >"$proxy_dir/access.log"
  chmod 0666 "$proxy_dir/access.log"
  cat >"$proxy_dir/squid.conf" <<SQUID
http_port 127.0.0.1:8471
pid_filename $proxy_dir/squid.pid
cache_log $proxy_dir/cache.log
access_log stdio:$proxy_dir/access.log
coredump_dir $proxy_dir
cache deny all
visible_hostname localhost
shutdown_lifetime 0 seconds
icp_port 0
htcp_port 0
snmp_port 0
pinger_enable off
dns_nameservers 127.0.0.1
auth_param basic program /usr/lib/squid/basic_ncsa_auth $proxy_dir/passwd
auth_param basic realm Merchant Desk demo proxy
acl authed proxy_auth REQUIRED
http_access allow authed
http_access deny all
SQUID
  chmod 0644 "$proxy_dir/squid.conf" "$proxy_dir/passwd"
  squid -N -f "$proxy_dir/squid.conf" &
  squid_pid=$!
  for _ in $(seq 100); do
    (exec 3<>/dev/tcp/127.0.0.1/8471) 2>/dev/null && break
    sleep 0.1
  done
  export http_proxy=http://127.0.0.1:8471 https_proxy=http://127.0.0.1:8471
  # The browser engine takes loopback through a proxy only when told so.
  export no_proxy='<-loopback>'
  echo "Behind the proxy 127.0.0.1:8471: user demo, password demo-proxy."
fi

# The embedded browser talks to nothing but the demo site.
QTWEBENGINE_CHROMIUM_FLAGS=$(cat "$build/webengine-flags.txt")
export QTWEBENGINE_CHROMIUM_FLAGS

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  "$build/src/merchant-desk"
else
  echo "No display found: running on a virtual one (Xvfb). Set DISPLAY to see the window."
  xvfb-run -a -s "-screen 0 1920x1080x24" "$build/src/merchant-desk"
fi
